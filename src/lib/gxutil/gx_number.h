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

// The short paths are inline: table readers call these for every field.
namespace gx_number_detail {
GxNumber parse_long_slowly(std::string_view text, long* out);
GxNumber parse_double_slowly(std::string_view text, double* out);
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace gx_number_detail

// [+-]digits, within the range of a long. *out is set only when Ok.
inline GxNumber gx_parse_long(std::string_view text, long* out)
{
    // Up to 18 digits cannot overflow: most fields end here.
    const size_t n = text.size();
    const size_t from = n > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (from == n || n - from > 18)
        return gx_number_detail::parse_long_slowly(text, out);
    long v = 0;
    for (size_t i = from; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return GxNumber::Malformed;
        v = v * 10 + (text[i] - '0');
    }
    *out = text[0] == '-' ? -v : v;
    return GxNumber::Ok;
}

// [+-] digits [. digits] [e|E [+-] digits], with digits on at least one side
// of the point ("5.", ".5"). Correctly rounded. *out is set when Ok, and
// when TooSmall to the nearest value a double holds (a subnormal or zero).
inline GxNumber gx_parse_double(std::string_view text, double* out)
{
    // Plain decimals of up to 15 significant digits are exact as an integer,
    // and one division by an exact power of ten rounds correctly.
    const size_t n = text.size();
    const bool negative = n > 0 && text[0] == '-';
    size_t i = n > 0 && (negative || text[0] == '+') ? 1 : 0;
    long long mantissa = 0;
    int significant = 0, fraction = 0;
    bool dot = false, any = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            significant += significant > 0 || c != '0';
            if (significant > 15)
                break;
            mantissa = mantissa * 10 + (c - '0');
            fraction += dot;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (i < n || !any || fraction > 22)
        return gx_number_detail::parse_double_slowly(text, out);
    double d = static_cast<double>(mantissa);
    if (fraction > 0)
        d /= gx_number_detail::kPow10[fraction];
    *out = negative ? -d : d;
    return GxNumber::Ok;
}

// True when the text reads as a number (Ok above).
inline bool gx_read_long(std::string_view text, long* out)
{
    return gx_parse_long(text, out) == GxNumber::Ok;
}

inline bool gx_read_double(std::string_view text, double* out)
{
    return gx_parse_double(text, out) == GxNumber::Ok;
}

// The same, but a value too small to hold reads as the nearest one held
// (a subnormal or zero), as a plain C reader gives it.
inline bool gx_read_double_nearest(std::string_view text, double* out)
{
    const GxNumber r = gx_parse_double(text, out);
    return r == GxNumber::Ok || r == GxNumber::TooSmall;
}
