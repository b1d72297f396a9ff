// Small text helpers.
#pragma once

#include <string>
#include <vector>

// Splits at runs of white space (blanks and tabs; carriage returns and
// newlines count as white space too); leading and trailing white space is
// ignored. The fields replace the contents of `fields`, which may be null to
// only count. Returns the number of fields, or -1 for a null text (no fields
// are stored then).
int gx_split_list(const char* text, std::vector<std::string>* fields);

// malloc'ed copy (null for null); never returns null for non-null input
// unless memory is exhausted.
char* gx_strdup(const char* text);
