#include "vexkit_ticks.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gx_error.h"

namespace {

// Number of values first + k * incr (k = 0, 1, ...) on the near side of
// `last`, counted in the direction of `sign` (+1: values <= last, -1: values
// >= last). Computed rather than stepped, so that it ends for any increment,
// and checked with the same arithmetic callers use to make the values.
int countValues(double first, double incr, double last, double sign)
{
    const double slack = 1e-7 * incr;
    auto inside = [&](double k) { return sign * (last - (first + sign * k * incr)) >= -slack; };
    const double span = sign * (last - first) / incr;
    if (!std::isfinite(span) || span < -1.0)
        return 0;
    double n = std::floor(span) + 1.0;
    if (n > VEXKIT_MAX_TICK_VALUES)
        return VEXKIT_MAX_TICK_VALUES;
    if (n < 0.0)
        n = 0.0;
    while (n > 0.0 && !inside(n - 1.0))
        n -= 1.0;
    while (n < VEXKIT_MAX_TICK_VALUES && inside(n))
        n += 1.0;
    return static_cast<int>(n);
}

// First multiple of incr at or above (increasing) or at or below
// (decreasing) start, with the historic tolerances.
double firstValue(double start, double incr, bool increasing)
{
    if (increasing) {
        double count = std::floor(start / incr + 0.99999);
        if (start < 0.0) {
            count -= 1.0;
            if (incr * count < start)
                count += 1.0;
        }
        return count * incr;
    }
    double count = std::floor(start / incr + 0.00001);
    if (start < 0.0) {
        count += 1.0;
        if (incr * count > start)
            count -= 1.0;
    }
    return count * incr;
}

// One printf conversion, parsed from the character after '%'.
struct Conversion {
    char letter = 0;
    bool long_modifier = false;
    const char* next = nullptr;  // character after the conversion
};

bool parseConversion(const char* p, Conversion* out)
{
    while (*p && strchr("-+ #0", *p))
        ++p;
    for (int digits = 0; isdigit(static_cast<unsigned char>(*p)); ++digits, ++p)
        if (digits == 3)
            return false;
    if (*p == '.') {
        ++p;
        for (int digits = 0; isdigit(static_cast<unsigned char>(*p)); ++digits, ++p)
            if (digits == 3)
                return false;
    }
    if (*p == 'l') {
        out->long_modifier = true;
        ++p;
    }
    if (!*p)
        return false;
    out->letter = *p;
    out->next = p + 1;
    return true;
}

enum class FormatKind { Invalid, Literal, Int, Double };

// What a printf format takes: none (the text is printed as it stands), or
// exactly one conversion, an int one for formats ending in 'd', a floating one
// otherwise.
FormatKind printfKind(const char* format)
{
    const size_t len = strlen(format);
    const bool wantsInt = len > 0 && format[len - 1] == 'd';
    int conversions = 0;
    Conversion conv;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        if (!parseConversion(p + 1, &conv))
            return FormatKind::Invalid;
        ++conversions;
        p = conv.next;
    }
    if (conversions == 0)
        return FormatKind::Literal;
    if (conversions != 1)
        return FormatKind::Invalid;
    if (wantsInt)
        return (conv.letter == 'd' || conv.letter == 'i') && !conv.long_modifier
                   ? FormatKind::Int
                   : FormatKind::Invalid;
    return strchr("fFeEgGaA", conv.letter) ? FormatKind::Double : FormatKind::Invalid;
}

// A format without conversions as printf prints it: "%%" becomes "%".
void printLiteral(const char* format, char* string)
{
    size_t n = 0;
    for (const char* p = format; *p && n + 1 < static_cast<size_t>(VEXKIT_NUMBER_TEXT_SIZE); ++p) {
        if (p[0] == '%' && p[1] == '%')
            ++p;
        string[n++] = *p;
    }
    string[n] = '\0';
}

int roundToInt(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

// Fixed point with at most 13 significant digits and no trailing zeros.
void automaticNumberText(double xnum, char* string)
{
    // The nudge lets values just below a round decimal print as that decimal.
    const double nudged = xnum * 1.00000000000001;
    char printed[400];
    snprintf(printed, sizeof printed, "%20.10lf", nudged);

    char out[sizeof printed];
    int len = 0;
    int digits = 0;
    for (const char* p = printed; *p; ++p) {
        const char c = *p;
        if (c == ' ')
            continue;
        if (c == '-' || c == '.') {
            out[len++] = c;
        } else if (isdigit(static_cast<unsigned char>(c))) {
            out[len++] = digits < 13 ? c : '0';
            ++digits;
        } else {
            gx_complain(0, "Got char '%c'\n", c);
        }
    }
    while (len > 1 && out[len - 1] == '0')
        --len;
    if (len > 1 && out[len - 1] == '.')
        --len;
    if (len == 0)
        out[len++] = '0';
    out[len] = '\0';

    // Magnitudes beyond about 1e244 have no room in fixed point.
    if (len >= VEXKIT_NUMBER_TEXT_SIZE) {
        snprintf(string, VEXKIT_NUMBER_TEXT_SIZE, "%.13g", xnum);
        return;
    }
    memcpy(string, out, len + 1);
}

}  // namespace

int vexkit_get_nice_fvals(double start, double end, double width, double minbigwidth,
                          double* start_big, int* n_big, double* incr_big, double* start_sml,
                          int* n_sml, double* incr_sml)
{
    const double window = std::fabs(end - start);
    if (window == 0.0 || !std::isfinite(window))
        return 0;
    double big = std::fabs(*incr_big);
    double sml = std::fabs(*incr_sml);

    if (minbigwidth <= 0.0)
        minbigwidth = width / 10.0;
    if (minbigwidth > 0.0) {
        const double ratio = width / minbigwidth;
        if (!(ratio >= 1.0))
            return 0;
        const double maxvals = ratio > 1e9 ? 1e9 : std::trunc(ratio);
        const double raw = window / maxvals;

        // Ranges near the limits of doubles have no nice steps.
        if (!(raw > 1e-290 && raw < 1e290))
            return 0;
        double exp = 1.0;
        while (exp > raw)
            exp *= 0.1;
        while (raw >= exp)
            exp *= 10.0;

        double candidate = 0.5 * exp;
        int kind = 5;
        if (candidate >= raw) {
            candidate = 0.25 * exp;
            kind = 2;
            if (candidate >= raw) {
                candidate = 0.1 * exp;
                kind = 1;
            }
        }
        if (candidate > big) {
            big = candidate;
            sml = (kind == 1 ? 0.1 : 0.2) * big;
        } else if (sml == 0.0) {
            sml = 0.1 * big;
        }
    } else if (sml == 0.0) {
        sml = 0.1 * big;
    }
    if (!(big > 0.0) || !(sml > 0.0) || !std::isfinite(big) || !std::isfinite(sml))
        return 0;

    const bool increasing = end > start;
    const double sign = increasing ? 1.0 : -1.0;
    const double first_big = firstValue(start, big, increasing);
    const double first_sml = firstValue(start, sml, increasing);
    *start_big = first_big;
    *start_sml = first_sml;
    *n_big = countValues(first_big, big, end, sign);
    *n_sml = countValues(first_sml, sml, end, sign);
    *incr_big = sign * big;
    *incr_sml = sign * sml;
    return 1;
}

int vexkit_number_format_ok(const char* format)
{
    if (!format)
        return 0;
    if (strcmp(format, "none") == 0 || strcmp(format, "auto") == 0)
        return 1;
    return printfKind(format) != FormatKind::Invalid;
}

int vexkit_nice_number(double number, const char* format, char* string)
{
    string[0] = '\0';
    if (!format) {
        gx_complain(0, "vexkit_nice_number: no format\n");
        return 0;
    }
    if (strcmp(format, "none") == 0)
        return 0;
    if (strcmp(format, "auto") == 0) {
        automaticNumberText(number, string);
        return 0;
    }
    // A format reaches printf only once it is known to take exactly the one
    // argument passed: option texts come from outside.
    switch (printfKind(format)) {
    case FormatKind::Literal:
        printLiteral(format, string);
        break;
    case FormatKind::Int:
        snprintf(string, VEXKIT_NUMBER_TEXT_SIZE, format, roundToInt(number));
        break;
    case FormatKind::Double:
        snprintf(string, VEXKIT_NUMBER_TEXT_SIZE, format, number);
        break;
    case FormatKind::Invalid:
        gx_complain(0, "vexkit_nice_number: unusable number format '%s'\n", format);
        break;
    }
    return 0;
}
