// Parameter text: nested maps ("&Arr{") and lists ("&Tbl{") of text lines.
//
//   key value with blanks        text entry; value = rest of line, leading blanks removed
//   key &Arr{ ... }              map; keys unique, listed in ascending byte order
//   key &Tbl{ ... }              list; each line is one entry, inner blanks and tabs kept
//   \#                           a literal '#'; a bare '#' starts a comment
//
// Malformed text (unclosed block, stray '}', duplicate key, line without value)
// fails to compile with a message naming the line.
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
    // Parses `text`. On failure returns null and registers
    // "ParamTree::compile: <reason> at line N.\n" (flag 0).
    static ParamTree* compile(const char* text);

    ParamKind kind() const { return kind_; }
    ParamKind kind(const char* key) const;      // kind of a map entry; PARAM_ABSENT when missing

    // Typed lookups in a map. Return 0 with the result stored; an absent key
    // leaves the result untouched and returns 0 unless `required`, then -1;
    // a value of the wrong kind (or not fitting the buffer) returns -1.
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

    ParamTree() = default;
    ParamTree(const ParamTree&) = delete;
    ParamTree& operator=(const ParamTree&) = delete;

private:
    friend class ParamParser;
    ParamKind kind_ = PARAM_MAP;
    std::string text_;
    std::vector<std::string> entries_;
    std::map<std::string, std::unique_ptr<ParamTree>> map_;
};
