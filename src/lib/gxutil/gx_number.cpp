// The strict number reader's long way, for the texts its inline short paths
// do not settle (exponents, long mantissas, malformed texts): the grammar is
// checked here and the digits converted by std::from_chars (correctly
// rounded, locale-free).
#include "gx_number.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a text is a decimal number by the grammar, and the decimal
// exponent of its leading digit (which tells too large from too small).
struct Shape {
    bool ok = false;
    bool negative = false;
    long scale = 0;
};

Shape shapeOf(std::string_view t)
{
    Shape s;
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        s.negative = t[i++] == '-';
    long digits = 0, leading = -1, point = -1;
    for (; i < n; ++i) {
        if (isDigit(t[i])) {
            if (leading < 0 && t[i] != '0')
                leading = digits;
            ++digits;
        } else if (t[i] == '.' && point < 0) {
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

GxNumber gx_number_detail::parse_double_slowly(std::string_view text, double* out)
{
    const Shape s = shapeOf(text);
    if (!s.ok)
        return GxNumber::Malformed;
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

GxNumber gx_number_detail::parse_long_slowly(std::string_view text, long* out)
{
    const size_t n = text.size();
    const size_t at = n > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (at == n || !isDigit(text[at]))
        return GxNumber::Malformed;
    // from_chars takes a '-' but no '+'.
    const size_t from = text[0] == '+' ? 1 : 0;
    long v = 0;
    const char* end = text.data() + n;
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
