// Strict number reading for the text of one field: the whole text is a
// decimal number or it is refused. No blanks, no hexadecimal, no "inf" or
// "nan", and no locale: a point is the decimal point everywhere.
#pragma once

#include <string_view>

enum class GxNumber {
    Ok,
    Malformed,  // empty, a blank, trailing junk, or not a decimal number at all
    TooLarge,   // beyond the type's range
    TooSmall,   // a double below the smallest normal one, but not zero
};

// [+-]digits, within the range of a long. *out is set only when Ok.
GxNumber gx_parse_long(std::string_view text, long* out);

// [+-] digits [. digits] [e|E [+-] digits], with digits on at least one side
// of the point ("5.", ".5"). Correctly rounded. *out is set when Ok, and
// when TooSmall to the nearest value a double holds (a subnormal or zero).
GxNumber gx_parse_double(std::string_view text, double* out);

// True when the text reads as a number (Ok above).
bool gx_read_long(std::string_view text, long* out);
bool gx_read_double(std::string_view text, double* out);
