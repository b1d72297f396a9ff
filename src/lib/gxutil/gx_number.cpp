// The strict number reader: the grammar is checked here, the digits are
// converted by std::from_chars (correctly rounded, locale-free), with a short
// exact path for the plain decimals that fill most tables.
#include "gx_number.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                         1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                         1e18, 1e19, 1e20, 1e21, 1e22};

// The shape of a decimal text, found in one pass.
struct Shape {
    bool ok = false;
    bool negative = false;
    bool exponent = false;
    int significant = 0;   // mantissa digits from the first non-zero one
    int fraction = 0;      // digits after the point
    long long mantissa = 0;  // the digits as an integer, while significant <= 15
    long scale = 0;        // decimal exponent of the leading digit (for range errors)
};

Shape shapeOf(std::string_view t)
{
    Shape s;
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        s.negative = t[i++] == '-';
    int digits = 0, leading = -1, point = -1;
    for (; i < n; ++i) {
        const char c = t[i];
        if (isDigit(c)) {
            if (s.significant > 0 || c != '0') {
                if (s.significant == 0)
                    leading = digits;
                ++s.significant;
            }
            if (s.significant <= 15)
                s.mantissa = s.mantissa * 10 + (c - '0');
            if (point >= 0)
                ++s.fraction;
            ++digits;
        } else if (c == '.' && point < 0) {
            point = digits;
        } else {
            break;
        }
    }
    if (digits == 0)
        return s;
    long exp = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            expNegative = t[i++] == '-';
        const size_t from = i;
        for (; i < n && isDigit(t[i]); ++i)
            if (exp < 100000)
                exp = exp * 10 + (t[i] - '0');
        if (i == from)
            return s;
        s.exponent = true;
        exp = expNegative ? -exp : exp;
    }
    if (i != n)
        return s;
    s.ok = true;
    if (point < 0)
        point = digits;
    if (leading >= 0)
        s.scale = exp + point - leading - 1;
    return s;
}

}  // namespace

GxNumber gx_parse_long(std::string_view text, long* out)
{
    // from_chars takes a '-' but no '+'.
    const size_t from = !text.empty() && text[0] == '+' ? 1 : 0;
    const size_t digitsAt = !text.empty() && text[0] == '-' ? 1 : from;
    if (digitsAt >= text.size() || !isDigit(text[digitsAt]))
        return GxNumber::Malformed;
    long v = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data() + from, end, v, 10);
    if (r.ptr != end)
        return GxNumber::Malformed;
    if (r.ec == std::errc::result_out_of_range)
        return GxNumber::TooLarge;
    if (r.ec != std::errc())
        return GxNumber::Malformed;
    *out = v;
    return GxNumber::Ok;
}

GxNumber gx_parse_double(std::string_view text, double* out)
{
    const Shape s = shapeOf(text);
    if (!s.ok)
        return GxNumber::Malformed;
    // Up to 15 significant digits are exact as an integer, and one division
    // by an exact power of ten rounds correctly.
    if (!s.exponent && s.significant <= 15 && s.fraction <= 22) {
        double d = static_cast<double>(s.mantissa);
        if (s.fraction > 0)
            d /= kPow10[s.fraction];
        *out = s.negative ? -d : d;
        return GxNumber::Ok;
    }
    const size_t from = !text.empty() && text[0] == '+' ? 1 : 0;
    double d = 0.0;
    const std::from_chars_result r =
        std::from_chars(text.data() + from, text.data() + text.size(), d);
    if (r.ptr != text.data() + text.size())
        return GxNumber::Malformed;
    if (r.ec == std::errc::result_out_of_range) {
        if (s.scale > 0)
            return GxNumber::TooLarge;
        *out = s.negative ? -0.0 : 0.0;
        return GxNumber::TooSmall;
    }
    if (r.ec != std::errc())
        return GxNumber::Malformed;
    *out = d;
    return d != 0.0 && std::fabs(d) < DBL_MIN ? GxNumber::TooSmall : GxNumber::Ok;
}

bool gx_read_long(std::string_view text, long* out)
{
    return gx_parse_long(text, out) == GxNumber::Ok;
}

bool gx_read_double(std::string_view text, double* out)
{
    return gx_parse_double(text, out) == GxNumber::Ok;
}
