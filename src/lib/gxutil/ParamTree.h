// Parameter text: nested maps ("&Arr{") and lists ("&Tbl{") of text lines.
//
//   key value with blanks        text entry; value = rest of line, leading blanks removed
//   key                          text entry with an empty value
//   key &Arr{ ... }              map; keys unique, listed in ascending byte order
//   key &Tbl{ ... }              list; each line is one entry, inner blanks and tabs kept
//   }                            alone on its line: closes the innermost open block
//   \#                           a literal '#'; a bare '#' starts a comment to end of line
//
// Reading rules:
// - The text is read line by line up to its terminating null. White space is
//   blanks and tabs (and a carriage return, so CRLF text reads like LF text).
// - On every line "\#" becomes '#' and a bare '#' cuts the rest of the line;
//   other backslashes are kept. Then leading and trailing white space is
//   removed; lines left empty (blank or comment-only) are skipped everywhere,
//   lists included.
// - In a map, a line is a key (up to the first white space) and a value (the
//   rest, inner blanks kept). "&Arr{" and "&Tbl{" must stand alone as the value.
// - In a list, each line is one entry; only a line that is exactly "}" closes
//   the list, so "}" cannot be a list entry and nothing nests inside a list.
// - The whole text is an unnamed top-level map.
//
// Malformed text fails to compile and registers (flag 0)
// "ParamTree::compile: <what> at line N.\n" naming the offending line:
// "unclosed block 'K' opened" (end of text inside a block; the innermost one),
// "stray '}'" (at top level), "duplicate key 'K'", "text after '&Arr{'" (or
// '&Tbl{', e.g. "k &Arr{ x"), "text after '}'" (a map line starting with '}'),
// "'&Arr{' without a key" (or '&Tbl{'), "nesting deeper than 256 levels".
// A null text gives "ParamTree::compile: null text.\n".
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PtrList;

enum ParamKind { PARAM_ABSENT = 0, PARAM_TEXT = 1, PARAM_LIST = 2, PARAM_MAP = 3 };

class ParamTree {
public:
    // Deepest nesting of blocks below the top level.
    static constexpr int kMaxDepth = 256;

    // Parses `text`. On failure returns null and registers the message above.
    // The caller owns (and deletes) the tree.
    static ParamTree* compile(const char* text);

    ParamKind kind() const { return kind_; }
    ParamKind kind(const char* key) const;      // kind of a map entry; PARAM_ABSENT when missing

    // Typed lookups in a map. Return 0 with the result stored; an absent key
    // leaves the result untouched and returns 0 unless `required`, then -1;
    // a value of the wrong kind (or not fitting the buffer) returns -1 with the
    // result untouched. Lookups register no errors: callers add their own.
    // On a tree that is not a map every key is absent.
    //
    // Integer: optional sign and decimal digits, blanks around allowed, within
    // the range of int. Real: the whole text as strtod reads it in the C locale.
    // Boolean: the words of Gx_ParseBoolean.
    int getInt(const char* key, bool required, int* result) const;
    int getDouble(const char* key, bool required, double* result) const;
    int getBoolean(const char* key, bool required, int* result) const;
    // Copies into buf (size bytes with the terminating null); a longer value is refused.
    int getText(const char* key, bool required, char* buf, size_t size) const;
    // malloc'ed copy, freed by the caller.
    int getString(const char* key, bool required, char** result) const;
    // New list of the entry texts (owned by this tree); the caller deletes the list.
    int getList(const char* key, bool required, PtrList** result) const;
    // Sub-map owned by this tree.
    int getMap(const char* key, bool required, const ParamTree** result) const;

    // Keys of a map in ascending byte order (texts owned by the tree); the caller
    // deletes the list. Null when this is not a map.
    PtrList* keys() const;

    // Direct access.
    const std::string& text() const { return text_; }                       // PARAM_TEXT
    const std::vector<std::string>& entries() const { return entries_; }    // PARAM_LIST
    const ParamTree* find(const char* key) const;                           // PARAM_MAP entry
    // Line of the text (from 1) whose key holds this entry; 0 for the top level.
    int line() const { return line_; }

    ParamTree() = default;
    ParamTree(const ParamTree&) = delete;
    ParamTree& operator=(const ParamTree&) = delete;

private:
    friend class ParamParser;
    // The entry under `key` when it is of `kind`; sets *status to the lookup's
    // return value otherwise (0 or -1) and gives null.
    const ParamTree* lookup(const char* key, bool required, ParamKind kind, int* status) const;

    ParamKind kind_ = PARAM_MAP;
    int line_ = 0;
    std::string text_;
    std::vector<std::string> entries_;
    std::map<std::string, std::unique_ptr<ParamTree>> map_;
};
