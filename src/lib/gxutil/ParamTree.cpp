/*
 * Turns parameter text into a tree of maps, lists and text values, and reads typed values back out
 * of it. ParamParser::run() cleans each line, then hands it to the innermost open block, which it
 * tracks on a stack whose bottom is the root map. An error drops the whole tree, so callers get a
 * complete tree or null. The typed getters share lookup() for the absent and wrong-kind cases,
 * then convert the stored text on each call and write the result only on success.
 */
#include "ParamTree.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "PtrList.h"
#include "gx_error.h"
#include "gx_names.h"
#include "gx_text.h"

namespace {

const char kMapOpen[] = "&Arr{";
const char kListOpen[] = "&Tbl{";

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool starts_with(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// One line with "\#" unescaped, the comment cut off and the ends trimmed.
std::string clean_line(const char* begin, const char* end)
{
    // Unescaping and comment cutting share one pass, so a '#' made from an escape is not taken for
    // a comment: "a\#b # c" becomes "a#b". The check for p + 1 < end keeps a backslash at the end
    // of a line from reading into the next one.
    std::string out;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '\\' && p + 1 < end && p[1] == '#') {
            out += '#';
            ++p;
        } else if (*p == '#') {
            break;
        } else {
            out += *p;
        }
    }
    size_t first = 0;
    while (first < out.size() && is_white(out[first]))
        ++first;
    size_t last = out.size();
    while (last > first && is_white(out[last - 1]))
        --last;
    return out.substr(first, last - first);
}

// Optional sign and decimal digits with blanks around, within int's range.
bool parse_int(const char* s, int* value)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    if (*s < '0' || *s > '9')
        return false;
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        // One past INT_MAX is let through because the sign is applied later: "-2147483648" needs
        // the magnitude 2147483648. The final range check refuses the same digits without the
        // minus. Stopping here also keeps v far below the limit of long long, however many digits
        // follow.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s)
        return false;
    v = negative ? -v : v;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// strtod in the C locale: a host that set a locale with a decimal comma must
// still read "0.5".
bool parse_double(const char* s, double* value)
{
    // Created once on first use and kept for the life of the process; strtod_l takes it as an
    // argument, so the host's own locale is left alone.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!c_locale)
        return false;
    char* end = nullptr;
    const double v = strtod_l(s, &end, c_locale);
    if (end == s)
        return false;
    // strtod skips leading white space itself, but trailing blanks have to be stepped over before
    // the end test.
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end)
        return false;
    *value = v;
    return true;
}

}  // namespace

class ParamParser {
public:
    static ParamTree* run(const char* text);

private:
    // An open block: the node that receives lines, plus the key and line where it was opened, kept
    // for the "unclosed block" message.
    struct Frame {
        ParamTree* node;
        std::string key;
        int line;
    };
};

ParamTree* ParamParser::run(const char* text)
{
    if (!text) {
        gx_register_error(0, "ParamTree::compile: null text.\n");
        return nullptr;
    }
    auto root = std::make_unique<ParamTree>();
    // Frames hold plain pointers. Each node is owned by its parent's map and the root by `root`,
    // so an early return frees everything built so far.
    std::vector<Frame> open{{root.get(), std::string(), 0}};
    int line = 0;
    const char* p = text;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\n')
            ++end;
        ++line;
        const std::string s = clean_line(p, end);
        p = *end ? end + 1 : end;
        if (s.empty())
            continue;

        ParamTree* node = open.back().node;
        // Inside a list this branch comes before the map checks, so "&Arr{" or "} x" is stored as
        // an ordinary entry.
        if (node->kind_ == PARAM_LIST) {
            if (s == "}")
                open.pop_back();
            else
                node->entries_.push_back(s);
            continue;
        }

        if (s == "}") {
            // Only the root frame is left, and it has no closing brace of its own.
            if (open.size() == 1) {
                gx_register_error(0, "ParamTree::compile: stray '}' at line %d.\n", line);
                return nullptr;
            }
            open.pop_back();
            continue;
        }
        if (s[0] == '}') {
            gx_register_error(0, "ParamTree::compile: text after '}' at line %d.\n", line);
            return nullptr;
        }

        // The line is already trimmed and not empty, so the key has at least one character. For
        // "size  10 20" the key is "size" and the value "10 20".
        size_t key_end = 0;
        while (key_end < s.size() && !is_white(s[key_end]))
            ++key_end;
        std::string key = s.substr(0, key_end);
        size_t value_start = key_end;
        while (value_start < s.size() && is_white(s[value_start]))
            ++value_start;
        std::string value = s.substr(value_start);

        for (const char* opener : {kMapOpen, kListOpen}) {
            if (starts_with(key, opener)) {
                gx_register_error(0, "ParamTree::compile: '%s' without a key at line %d.\n", opener, line);
                return nullptr;
            }
            // The test is on the prefix, so both "k &Arr{ x" and "k &Arr{x" are refused; a value
            // equal to the opener passes.
            if (starts_with(value, opener) && value.size() > std::strlen(opener)) {
                gx_register_error(0, "ParamTree::compile: text after '%s' at line %d.\n", opener, line);
                return nullptr;
            }
        }
        if (node->map_.count(key)) {
            gx_register_error(0, "ParamTree::compile: duplicate key '%s' at line %d.\n", key.c_str(), line);
            return nullptr;
        }

        auto child = std::make_unique<ParamTree>();
        child->line_ = line;
        ParamTree* block = nullptr;
        if (value == kMapOpen || value == kListOpen) {
            // open also counts the root, so its size is one more than the number of open blocks.
            // With 256 blocks open the size is 257, and one more is refused.
            if (static_cast<int>(open.size()) > ParamTree::kMaxDepth) {
                gx_register_error(0, "ParamTree::compile: nesting deeper than %d levels at line %d.\n",
                                  ParamTree::kMaxDepth, line);
                return nullptr;
            }
            child->kind_ = value == kMapOpen ? PARAM_MAP : PARAM_LIST;
            block = child.get();
        } else {
            child->kind_ = PARAM_TEXT;
            child->text_ = std::move(value);
        }
        // The frame copies the key before the emplace below moves it away. Moving child into the
        // map transfers ownership but leaves the node at the same address, so block stays valid.
        if (block)
            open.push_back({block, key, line});
        node->map_.emplace(std::move(key), std::move(child));
    }
    if (open.size() > 1) {
        const Frame& inner = open.back();
        gx_register_error(0, "ParamTree::compile: unclosed block '%s' opened at line %d.\n",
                          inner.key.c_str(), inner.line);
        return nullptr;
    }
    return root.release();
}

ParamTree* ParamTree::compile(const char* text)
{
    return ParamParser::run(text);
}

const ParamTree* ParamTree::find(const char* key) const
{
    if (kind_ != PARAM_MAP || !key)
        return nullptr;
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second.get();
}

ParamKind ParamTree::kind(const char* key) const
{
    const ParamTree* entry = find(key);
    return entry ? entry->kind_ : PARAM_ABSENT;
}

// A null return is not always an error: *status tells an optional key that is absent (0) from a
// missing required key or a wrong kind (-1). The getters pass that status straight on.
const ParamTree* ParamTree::lookup(const char* key, bool required, ParamKind kind, int* status) const
{
    const ParamTree* entry = find(key);
    if (!entry) {
        *status = required ? -1 : 0;
        return nullptr;
    }
    if (entry->kind_ != kind) {
        *status = -1;
        return nullptr;
    }
    *status = 0;
    return entry;
}

int ParamTree::getInt(const char* key, bool required, int* result) const
{
    int status = 0;
    const ParamTree* entry = lookup(key, required, PARAM_TEXT, &status);
    if (!entry)
        return status;
    // Parsed into a local first, so a malformed number leaves the caller's value as it was. An
    // empty text fails too, since it has no digit.
    int value = 0;
    if (!result || !parse_int(entry->text_.c_str(), &value))
        return -1;
    *result = value;
    return 0;
}

int ParamTree::getDouble(const char* key, bool required, double* result) const
{
    int status = 0;
    const ParamTree* entry = lookup(key, required, PARAM_TEXT, &status);
    if (!entry)
        return status;
    double value = 0.0;
    if (!result || !parse_double(entry->text_.c_str(), &value))
        return -1;
    *result = value;
    return 0;
}

int ParamTree::getBoolean(const char* key, bool required, int* result) const
{
    int status = 0;
    const ParamTree* entry = lookup(key, required, PARAM_TEXT, &status);
    if (!entry)
        return status;
    int value = 0;
    // Words that Gx_ParseBoolean rejects come back negative and count as a failed lookup.
    if (!result || Gx_ParseBoolean(entry->text_.c_str(), &value) < 0)
        return -1;
    *result = value;
    return 0;
}

int ParamTree::getText(const char* key, bool required, char* buf, size_t size) const
{
    int status = 0;
    const ParamTree* entry = lookup(key, required, PARAM_TEXT, &status);
    if (!entry)
        return status;
    const std::string& text = entry->text_;
    // Equal sizes are refused because the terminating null needs a byte: "abc" fits a buffer of 4,
    // not of 3. A size of 0 refuses even an empty text.
    if (!buf || text.size() >= size)
        return -1;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

int ParamTree::getString(const char* key, bool required, char** result) const
{
    int status = 0;
    const ParamTree* entry = lookup(key, required, PARAM_TEXT, &status);
    if (!entry)
        return status;
    if (!result)
        return -1;
    char* copy = gx_strdup(entry->text_.c_str());
    if (!copy)
        return -1;
    *result = copy;
    return 0;
}

int ParamTree::getList(const char* key, bool required, PtrList** result) const
{
    int status = 0;
    const ParamTree* entry = lookup(key, required, PARAM_LIST, &status);
    if (!entry)
        return status;
    if (!result)
        return -1;
    // The list holds pointers into this tree's strings, so it must not be used after the tree is
    // deleted, and its texts must not be modified.
    auto* list = new PtrList;
    for (const std::string& e : entry->entries_)
        list->append(const_cast<char*>(e.c_str()));
    *result = list;
    return 0;
}

int ParamTree::getMap(const char* key, bool required, const ParamTree** result) const
{
    int status = 0;
    const ParamTree* entry = lookup(key, required, PARAM_MAP, &status);
    if (!entry)
        return status;
    if (!result)
        return -1;
    *result = entry;
    return 0;
}

PtrList* ParamTree::keys() const
{
    if (kind_ != PARAM_MAP)
        return nullptr;
    auto* list = new PtrList;
    for (const auto& entry : map_)
        list->append(const_cast<char*>(entry.first.c_str()));
    return list;
}
