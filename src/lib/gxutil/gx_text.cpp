/*
 * Splits text at white space in one pass over the characters and makes C-style copies that are
 * released with free().
 */
#include "gx_text.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

int gx_split_list(const char* text, std::vector<std::string>* fields)
{
    if (!text)
        return -1;
    if (fields)
        fields->clear();
    int count = 0;
    const char* p = text;
    while (*p) {
        while (is_blank(*p))
            ++p;
        // Trailing blanks end here; without this test "a " would count a second, empty field.
        if (!*p)
            break;
        const char* start = p;
        while (*p && !is_blank(*p))
            ++p;
        if (fields)
            fields->emplace_back(start, static_cast<size_t>(p - start));
        ++count;
    }
    return count;
}

char* gx_strdup(const char* text)
{
    if (!text)
        return nullptr;
    // The extra byte carries the terminator along in the copy.
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}
