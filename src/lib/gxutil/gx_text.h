// Small text helpers.
#pragma once

#include <string>
#include <vector>

// Splits at runs of blanks and tabs. Returns the number of fields, or -1 for a
// null text (no fields are stored then).
int gx_split_list(const char* text, std::vector<std::string>* fields);

// malloc'ed copy (null for null); never returns null for non-null input
// unless memory is exhausted.
char* gx_strdup(const char* text);
