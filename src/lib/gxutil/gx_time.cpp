/*
 * Converts between time texts and epoch seconds and picks round steps for a time range. Parsing
 * trims the text, then tries a plain number and after it a calendar date; formatting splits the
 * epoch into whole milliseconds, days and date fields and expands the format one conversion at a
 * time. Step selection walks a table of ascending steps, goes on to years, and then aligns the
 * first step. The day-number helpers serve all three, and their floor division keeps times before
 * 1970 correct.
 */
#include "gx_time.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Beyond this the calendar fields stop being meaningful for display.
constexpr double kMaxCalendarEpoch = 1e14;

// Floor division and modulo for possibly negative values.
int64_t floor_div(int64_t a, int64_t b)
{
    // C++ division truncates toward zero, which is one too high for a negative inexact quotient:
    // -1 / 86400 gives 0 and is lowered to -1. floor_mod then yields 86399, the last second of the
    // previous day.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t floor_mod(int64_t a, int64_t b)
{
    return a - floor_div(a, b) * b;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int m, int d)
{
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the end of the counting year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and
    // doe 135080, so 584388 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = (m + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    int64_t year;
    int month;  // 1..12
    int day;    // 1..31
};

// Inverse of days_from_civil, using the same years that start in March; January and February get
// their calendar year back in the return statement.
CivilDate civil_from_days(int64_t z)
{
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. On the last day of an era,
    // doe = 146096 becomes 146096 - 100 + 4 - 1 = 145999, giving year 399 and not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool is_leap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int64_t y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && is_leap(y)) ? 29 : days[m - 1];
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads minw..maxw decimal digits.
bool read_int(const char*& p, const char* end, int minw, int maxw, int& value)
{
    // Callers pass a maxw of at most 4, so v cannot overflow. On failure `value` is untouched, but
    // p may already have moved.
    int n = 0;
    int v = 0;
    while (p < end && n < maxw && is_digit(*p)) {
        v = v * 10 + (*p - '0');
        ++p;
        ++n;
    }
    // A further digit means the number is too long: "20245" is refused as a year instead of
    // leaving a 5 behind.
    if (n < minw || (p < end && is_digit(*p)))
        return false;
    value = v;
    return true;
}

// A plain decimal number: sign, digits with an optional point, optional exponent.
// No hex, no "inf"/"nan": those are not times.
bool parse_number(const char* p, const char* end, double& value)
{
    // The shape is checked by hand first because from_chars alone would also take "inf" and "nan".
    // The start is kept for the conversion afterwards.
    const char* s = p;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    int mantissa = 0;
    while (p < end && is_digit(*p)) {
        ++p;
        ++mantissa;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && is_digit(*p)) {
            ++p;
            ++mantissa;
        }
    }
    // Digits on either side of the point will do, so "5." and ".5" pass while "." and "-" do not.
    if (mantissa == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        int exponent = 0;
        while (p < end && is_digit(*p)) {
            ++p;
            ++exponent;
        }
        if (exponent == 0)
            return false;
    }
    if (p != end)
        return false;
    // from_chars takes no leading '+' and ignores the locale.
    if (*s == '+')
        ++s;
    double v = 0.0;
    const auto r = std::from_chars(s, end, v);
    // A well-formed number can still be out of range, such as "1e999", and is then refused.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// "HH:MM[:SS[.fff]]" up to `end`.
bool parse_clock(const char*& p, const char* end, double& seconds)
{
    int h = 0;
    int mi = 0;
    int s = 0;
    double frac = 0.0;
    if (!read_int(p, end, 1, 2, h) || p >= end || *p != ':')
        return false;
    ++p;
    if (!read_int(p, end, 1, 2, mi))
        return false;
    if (p < end && *p == ':') {
        ++p;
        if (!read_int(p, end, 1, 2, s))
            return false;
        if (p < end && *p == '.') {
            ++p;
            // A point must be followed by a digit, so "12:00:00." is not a time.
            if (p >= end || !is_digit(*p))
                return false;
            double scale = 0.1;
            while (p < end && is_digit(*p)) {
                frac += (*p - '0') * scale;
                scale *= 0.1;
                ++p;
            }
        }
    }
    // Leap seconds are not accepted: 23:59:60 fails here.
    if (h > 23 || mi > 59 || s > 59)
        return false;
    seconds = h * 3600.0 + mi * 60.0 + s + frac;
    return true;
}

// Reads a date, an optional clock and an optional Z, and must end exactly at `end`. The epoch is
// written only after everything has matched.
bool parse_calendar(const char* p, const char* end, double& epoch)
{
    int year = 0;
    if (!read_int(p, end, 4, 4, year) || p >= end)
        return false;
    int64_t days = 0;
    if (*p == '-' || *p == '/') {
        const char sep = *p++;
        int first = 0;
        // Three digits are allowed only after '/', where the number may turn out to be a day of
        // the year.
        if (!read_int(p, end, 1, sep == '/' ? 3 : 2, first))
            return false;
        // A second separator of the same kind makes `first` a month. Without one, "2024/031" is
        // day 31 of the year: 1 January plus 30 days.
        if (p < end && *p == sep) {
            ++p;
            int day = 0;
            if (!read_int(p, end, 1, 2, day))
                return false;
            if (first < 1 || first > 12 || day < 1 || day > days_in_month(year, first))
                return false;
            days = days_from_civil(year, first, day);
        } else {
            // Day of year: only with '/'.
            if (sep != '/' || first < 1 || first > (is_leap(year) ? 366 : 365))
                return false;
            days = days_from_civil(year, 1, 1) + first - 1;
        }
    } else {
        return false;
    }

    double seconds = 0.0;
    // Once a T or blank is seen a clock must follow, so "2024-01-31T" is refused.
    if (p < end && (*p == 'T' || is_blank(*p))) {
        if (*p == 'T')
            ++p;
        else
            while (p < end && is_blank(*p))
                ++p;
        if (!parse_clock(p, end, seconds))
            return false;
    }
    if (p < end && *p == 'Z')
        ++p;
    if (p != end)
        return false;
    epoch = static_cast<double>(days) * kSecondsPerDay + seconds;
    return true;
}

locale_t c_locale()
{
    // Created once and kept for the life of the process. If creation fails, append_strftime falls
    // back to the current locale.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Shortest text that reads back as the same double, independent of the locale.
std::string number_text(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// One strftime conversion (flags and width already bounded) into `out`.
void append_strftime(std::string& out, const std::string& spec, const std::tm& tm)
{
    // strftime returns 0 both when the buffer is too small and when the result is empty. The two
    // cannot be told apart, so the buffer doubles from 128 to 8192 before the conversion is taken
    // as empty.
    std::vector<char> buf(128);
    while (buf.size() <= 8192) {
        const locale_t loc = c_locale();
        const size_t n = loc ? strftime_l(buf.data(), buf.size(), spec.c_str(), &tm, loc)
                             : std::strftime(buf.data(), buf.size(), spec.c_str(), &tm);
        if (n > 0) {
            out.append(buf.data(), n);
            return;
        }
        buf.resize(buf.size() * 2);
    }
    // Conversions that legitimately print nothing end here.
}

// Null when memory runs out, which gx_epoch2str passes on to its caller.
char* to_malloc(const std::string& s)
{
    char* text = static_cast<char*>(std::malloc(s.size() + 1));
    if (text)
        std::memcpy(text, s.c_str(), s.size() + 1);
    return text;
}

// Widths beyond this make no sense for a label and would only bloat the text.
constexpr int kMaxFieldWidth = 256;

}  // namespace

double gx_now()
{
    using namespace std::chrono;
    // This is wall-clock time, so it can jump when the system clock is set.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

int gx_str2epoch(const char* text, double* epoch)
{
    if (!text || !epoch)
        return -1;
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end && is_blank(*p))
        ++p;
    while (end > p && is_blank(end[-1]))
        --end;
    if (p == end)
        return -1;
    double value = 0.0;
    // The number goes first, so "2024" means 2024 seconds and not a year. "2024-01-31" fails as a
    // number at its first '-' and is then read as a date.
    if (parse_number(p, end, value) || parse_calendar(p, end, value)) {
        *epoch = value;
        return 0;
    }
    return -1;
}

char* gx_epoch2str(double epoch, const char* format)
{
    if (!format)
        format = "";
    // The limit also keeps the conversion to milliseconds within 64 bits: 1e14 s is 1e17 ms.
    if (!std::isfinite(epoch) || std::fabs(epoch) > kMaxCalendarEpoch)
        return to_malloc(number_text(epoch));

    // Round once to whole milliseconds so that seconds and milliseconds agree.
    const int64_t total_ms = static_cast<int64_t>(std::floor(epoch * 1000.0 + 0.5));
    // Flooring keeps the milliseconds at 0..999 for negative times too. An epoch of -0.5 is -500
    // ms, hence second -1 and 500 ms, which prints as 23:59:59 and 500 on 1969-12-31.
    const int64_t secs = floor_div(total_ms, 1000);
    const int millis = static_cast<int>(floor_mod(total_ms, 1000));
    const int64_t days = floor_div(secs, 86400);
    const int64_t sod = floor_mod(secs, 86400);
    const CivilDate date = civil_from_days(days);

    std::tm tm{};
    tm.tm_year = static_cast<int>(date.year - 1900);
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = static_cast<int>(sod / 3600);
    tm.tm_min = static_cast<int>((sod / 60) % 60);
    tm.tm_sec = static_cast<int>(sod % 60);
    // Weekdays count from Sunday = 0, so day 0 gives 4.
    tm.tm_wday = static_cast<int>(floor_mod(days + 4, 7));  // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - days_from_civil(date.year, 1, 1));
    tm.tm_isdst = 0;
#ifdef __USE_MISC
    tm.tm_gmtoff = 0;
    tm.tm_zone = "UTC";
#endif

    char millis_text[8];
    std::snprintf(millis_text, sizeof millis_text, "%03d", millis);
    char date_text[40];
    std::snprintf(date_text, sizeof date_text, "%04lld-%02d-%02d",
                  static_cast<long long>(date.year), date.month, date.day);

    std::string out;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        std::string spec = "%";
        // The test for the end of the text is needed because strchr also finds the terminating
        // null character.
        while (*p && std::strchr("_-0^#", *p))
            spec += *p++;
        int width = 0;
        bool has_width = false;
        while (is_digit(*p)) {
            has_width = true;
            // Digits past the limit are skipped, not added, so width never exceeds 2569 and cannot
            // overflow however long the number is.
            if (width <= kMaxFieldWidth)
                width = width * 10 + (*p - '0');
            ++p;
        }
        if (has_width)
            spec += std::to_string(width > kMaxFieldWidth ? kMaxFieldWidth : width);
        if (*p == 'E' || *p == 'O')
            spec += *p++;
        // `start` still points at the '%', so a format ending in "%5" prints those two characters.
        if (!*p) {
            // A lone or unfinished '%' at the end is kept as it stands.
            out.append(start);
            break;
        }
        const char conversion = *p++;
        // These three are handled here because their meaning differs from strftime's or needs no
        // call. Flags and width gathered before them have no effect.
        switch (conversion) {
        case 's': out += millis_text; break;
        case 'G': out += date_text; break;
        case '%': out += '%'; break;
        default:
            spec += conversion;
            append_strftime(out, spec, tm);
        }
    }
    return to_malloc(out);
}

namespace {

enum class StepKind { Fixed, Months, Years };

struct Step {
    double seconds;
    StepKind kind;
    // Zero for fixed steps, and for year steps too long to align to the calendar.
    int64_t count;  // months or years for calendar steps
};

// Steps from seconds to months, ascending; years follow in 1-2-5 steps.
const std::vector<Step>& fixed_steps()
{
    // The order matters: gx_nice_time_steps takes the first entry that fits, so the entries must
    // stay ascending.
    static const std::vector<Step> steps = [] {
        std::vector<Step> s;
        for (int e = 9; e >= 1; --e) {
            const double p = std::pow(10.0, e);
            for (double m : {1.0, 2.0, 5.0})
                s.push_back({m / p, StepKind::Fixed, 0});
        }
        for (double v : {1, 2, 5, 10, 15, 30})
            s.push_back({v, StepKind::Fixed, 0});
        for (double v : {1, 2, 5, 10, 15, 30})
            s.push_back({v * 60.0, StepKind::Fixed, 0});
        for (double v : {1, 2, 3, 6, 12})
            s.push_back({v * 3600.0, StepKind::Fixed, 0});
        for (double v : {1, 2, 5, 10, 15})
            s.push_back({v * kSecondsPerDay, StepKind::Fixed, 0});
        // 30.436875 days is a twelfth of the mean Gregorian year of 365.2425 days. Rounding to
        // whole days keeps the steps on midnight.
        for (int64_t n : {1, 2, 3, 6})
            s.push_back({std::round(n * 30.436875) * kSecondsPerDay, StepKind::Months, n});
        return s;
    }();
    return steps;
}

Step year_step(double years)
{
    // The limit keeps the cast within range. The 0 used beyond it makes calendar_anchor refuse,
    // and first_step then uses plain multiples of the step.
    const int64_t count = years < 1e12 ? static_cast<int64_t>(years) : 0;
    return {std::round(years * 365.2425) * kSecondsPerDay, StepKind::Years, count};
}

// First multiple of step at or after lo.
double first_multiple(double lo, double step)
{
    double start = std::ceil(lo / step) * step;
    // Rounding in the division can leave the product just below lo; one more step restores the
    // promise.
    if (start < lo)
        start += step;
    return start;
}

// Start of the first month (year) at or after lo whose number is a multiple of
// the step's count; false when the times are beyond the calendar.
bool calendar_anchor(const Step& step, double lo, double hi, double& anchor)
{
    if (step.count <= 0 || std::fabs(lo) > kMaxCalendarEpoch ||
        std::fabs(hi) > kMaxCalendarEpoch)
        return false;
    const int64_t day = static_cast<int64_t>(std::floor(lo / kSecondsPerDay));
    const CivilDate d = civil_from_days(day);
    if (step.kind == StepKind::Months) {
        // Numbering months straight through the years lets one modulo find the multiples. A count
        // that divides 12 gives the same months each year, such as January, April, July and
        // October for 3.
        int64_t index = d.year * 12 + (d.month - 1);
        // A month that began before lo is already too early, so the search starts at the next one.
        if (static_cast<double>(days_from_civil(d.year, d.month, 1)) * kSecondsPerDay < lo)
            ++index;
        // The modulo of the negated index is the distance up to the next multiple. March 2024 is
        // 24290; with a count of 3 the distance is 1, giving 24291, April.
        index += floor_mod(-index, step.count);
        anchor = static_cast<double>(
                     days_from_civil(floor_div(index, 12), static_cast<int>(floor_mod(index, 12)) + 1, 1)) *
                 kSecondsPerDay;
    } else {
        int64_t year = d.year;
        if (static_cast<double>(days_from_civil(year, 1, 1)) * kSecondsPerDay < lo)
            ++year;
        // Likewise for years: 2023 with a count of 5 moves up by 2 to 2025.
        year += floor_mod(-year, step.count);
        anchor = static_cast<double>(days_from_civil(year, 1, 1)) * kSecondsPerDay;
    }
    return true;
}

// Months differ in length while the step is fixed, so the aligned month can lie past hi although a
// step would fit. With a 30-day step from 01:00 on 1 January to 25 January, the anchor is 1
// February, and one step back gives 2 January.
double first_step(const Step& step, double lo, double hi)
{
    double anchor = 0.0;
    if (step.kind == StepKind::Fixed || !calendar_anchor(step, lo, hi, anchor))
        return first_multiple(lo, step.seconds);
    if (anchor <= hi)
        return anchor;
    // The aligned start lies past the range: count back from it so that a step
    // still falls inside when one can.
    double start = anchor - std::floor((anchor - lo) / step.seconds) * step.seconds;
    if (start < lo)
        start += step.seconds;
    return start;
}

}  // namespace

// The outputs are written only on success. nstart can lie past the later time when no step falls
// in the range: 0.1 to 0.9 with maxincs 1 gives a step of 1 and a start of 1.
int gx_nice_time_steps(double t0, double t1, int maxincs, double* nstart, double* ninc)
{
    if (!nstart || !ninc || !std::isfinite(t0) || !std::isfinite(t1))
        return -1;
    const double lo = std::fmin(t0, t1);
    const double hi = std::fmax(t0, t1);
    const double range = hi - lo;
    // Two finite times can still be too far apart, as -1e308 and 1e308 are.
    if (!std::isfinite(range))
        return -1;
    const double most = maxincs < 1 ? 1.0 : static_cast<double>(maxincs);

    // A step must move the time by many units in the last place, or a caller
    // stepping through the range would stall.
    const double magnitude = std::fmax(std::fabs(lo), std::fabs(hi));
    // The spacing of doubles near 1.7e9 is about 2.4e-7, so the limit there is about 1.5e-5 s and
    // the finest step offered is 2e-5 s.
    const double finest =
        64.0 * (std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude);

    // An empty range passes the count test with every step, so the precision limit alone decides.
    auto fits = [&](const Step& s) { return s.seconds >= finest && range / s.seconds <= most; };

    Step chosen{0.0, StepKind::Fixed, 0};
    bool found = false;
    // An hour with maxincs 10 rejects 300 s, which needs 12 steps, and takes 600 s, which needs 6.
    for (const Step& s : fixed_steps()) {
        if (fits(s)) {
            chosen = s;
            found = true;
            break;
        }
    }
    // Runs only when no table entry fits. It ends at the latest when the step overflows to
    // infinity, which is reported as failure.
    for (double years = 1.0; !found; years *= 10.0) {
        for (double m : {1.0, 2.0, 5.0}) {
            const Step s = year_step(m * years);
            if (!std::isfinite(s.seconds))
                return -1;
            if (fits(s)) {
                chosen = s;
                found = true;
                break;
            }
        }
    }
    *ninc = chosen.seconds;
    *nstart = first_step(chosen, lo, hi);
    return 0;
}
