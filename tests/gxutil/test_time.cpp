/*
 * Tests the conversion between time text and UTC epoch seconds, the current time, and the choice
 * of round steps for a time axis. Tables fix single results, while the round-trip test sends
 * formatted text back through the parser. The step tests do more than compare numbers:
 * expect_step_rule checks each result against a separate list of candidate steps, to show that no
 * smaller one would do. The parser and the step routine return 0 on success and -1 on failure.
 */
#include "gx_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kDay = 86400.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes ownership of the text from gx_epoch2str and releases it with free, not delete. A null
// result becomes a visible marker, since building a std::string from a null pointer is undefined.
std::string format(double epoch, const char* fmt)
{
    std::unique_ptr<char, decltype(&std::free)> text(gx_epoch2str(epoch, fmt), &std::free);
    return text ? std::string(text.get()) : std::string("<null>");
}

// ---------------------------------------------------------------- parsing

struct ParseCase {
    const char* text;
    bool ok;
    double epoch;
};

TEST(TimeParse, AcceptsTheDocumentedFormsAndRejectsEverythingElse)
{
    // 2024-01-31 is day 19753 after 1970-01-01, and 19753 * 86400 = 1706659200; noon adds 43200.
    // After a slash, one field is a day of the year and two are month and day, so 2024/31 and
    // 2024/1/31 agree. A hyphen takes only the month and day form, which is why 2024-031 fails.
    // 1900 is no leap year but 2000 is.
    const ParseCase cases[] = {
        {"2024-01-31T12:00:00.5", true, 1706702400.5},
        {"2024-01-31 12:00:00", true, 1706702400.0},
        {"2024-01-31   12:00:00", true, 1706702400.0},
        {"2024-01-31", true, 1706659200.0},
        {"2024-01-31Z", true, 1706659200.0},
        {"2024-01-31T12:00:00.5Z", true, 1706702400.5},
        {"2024-01-31T12:00", true, 1706702400.0},
        {"2024/031 12:00", true, 1706702400.0},
        {"2024/31", true, 1706659200.0},
        {"2024/01/31 12:00:00", true, 1706702400.0},
        {"2024/1/31", true, 1706659200.0},
        {"2024-2-9 3:4:5", true, 1707447845.0},
        {"  2024-01-31 12:00:00  ", true, 1706702400.0},
        {"2024-02-29", true, 1709164800.0},
        {"2024/366", true, 1735603200.0},
        {"2000-02-29", true, 951782400.0},
        {"1970-01-01T00:00:00", true, 0.0},
        {"1900-01-01", true, -2208988800.0},
        {"1969-12-31T23:59:59.25", true, -0.75},
        {"2100-12-31T23:59:59.999", true, 4133980799.999},
        {"2024-01-31T12:00:00.123456789", true, 1706702400.123456789},
        {"1706702400", true, 1706702400.0},
        {"1706702400.25", true, 1706702400.25},
        {"-12.5", true, -12.5},
        {"+3", true, 3.0},
        {"1.5e9", true, 1.5e9},
        {".5", true, 0.5},
        {"2024", true, 2024.0},  // a plain number is an epoch
        // Out-of-range fields.
        {"2024-13-01", false, 0},
        {"2024-00-10", false, 0},
        {"2024-01-32", false, 0},
        {"2024-01-00", false, 0},
        {"2024-04-31", false, 0},
        {"2023-02-29", false, 0},
        {"1900-02-29", false, 0},
        {"2024-01-31T24:00", false, 0},
        {"2024-01-31 12:60", false, 0},
        {"2024-01-31 12:00:60", false, 0},
        {"2024/367", false, 0},
        {"2023/366", false, 0},
        {"2024/000", false, 0},
        // Malformed or trailing junk.
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"2024-01-31x", false, 0},
        {"2024-01-31T", false, 0},
        {"2024-01-31T12", false, 0},
        {"2024-01-31 12:", false, 0},
        {"2024-01-31 12:00:00.", false, 0},
        {"2024-01-31 12:00:00.5.5", false, 0},
        {"2024-01-31 12:00:00 junk", false, 0},
        {"2024-01-31ZZ", false, 0},
        {"2024-01-31 Z", false, 0},
        {"2024-031", false, 0},
        {"2024-01/31", false, 0},
        {"202-01-31", false, 0},
        {"12024-01-31", false, 0},
        {"2024-001-31", false, 0},
        {"2024-01-031", false, 0},
        {"2024-01-31T123:00", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
        {"1e999", false, 0},
        {"1.5e", false, 0},
        {"--1", false, 0},
        {"1 2", false, 0},
        {"-", false, 0},
        {".", false, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        // This value is in no row's expected result, so the exact comparison below shows whether a
        // failed parse touched the output.
        double epoch = -1234.0;
        const int rc = gx_str2epoch(c.text, &epoch);
        if (c.ok) {
            // A failed ASSERT leaves the whole test, so later rows are not run; the EXPECT checks
            // let the loop go on.
            ASSERT_EQ(rc, 0);
            EXPECT_NEAR(epoch, c.epoch, 1e-6);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(epoch, -1234.0) << "output written on failure";
        }
    }
}

TEST(TimeParse, NullArgumentsFail)
{
    double epoch = 0.0;
    // Null text and a null output are both reported as -1, even when the other argument is valid.
    EXPECT_EQ(gx_str2epoch(nullptr, &epoch), -1);
    EXPECT_EQ(gx_str2epoch("2024-01-31", nullptr), -1);
}

// Every prefix of a full time text is read without running past its end, and
// only the prefixes that end on a complete field are times.
TEST(TimeParse, PrefixesOfAFullTimeAreReadSafely)
{
    const std::string full = "2024-01-31T12:34:56.789Z";
    // The first four prefixes pass as plain epoch numbers, not as years. A one-digit last field is
    // complete too: 2024-01-3 is the third of January and 12:3 is minute three. Prefixes that stop
    // at a separator, or before the day or the minutes, are refused.
    const std::vector<std::string> accepted = {
        "2",          "20",          "202",          "2024",          "2024-01-3",
        "2024-01-31", "2024-01-31T12:3", "2024-01-31T12:34", "2024-01-31T12:34:5",
        "2024-01-31T12:34:56", "2024-01-31T12:34:56.7", "2024-01-31T12:34:56.78",
        "2024-01-31T12:34:56.789", "2024-01-31T12:34:56.789Z"};
    // The bound is inclusive, so both the empty text and the full text are tried.
    for (size_t n = 0; n <= full.size(); ++n) {
        const std::string prefix = full.substr(0, n);
        SCOPED_TRACE(prefix);
        // Copy into an exact-size heap block so a read past the end is caught by ASan.
        std::unique_ptr<char[]> text(new char[prefix.size() + 1]);
        // The extra character copied is the terminating null, which is the last byte the parser
        // may read.
        std::copy(prefix.c_str(), prefix.c_str() + prefix.size() + 1, text.get());
        double epoch = 0.0;
        const bool ok = gx_str2epoch(text.get(), &epoch) == 0;
        const bool expected =
            std::find(accepted.begin(), accepted.end(), prefix) != accepted.end();
        EXPECT_EQ(ok, expected);
    }
}

// ---------------------------------------------------------------- formatting

struct FormatCase {
    double epoch;
    const char* format;
    const char* expected;
};

TEST(TimeFormat, StrftimeCodesInUtcWithMillisecondsAndDate)
{
    // %G yields the full date and %s the three-digit milliseconds, unlike strftime codes of the
    // same letters. The epoch is rounded to whole milliseconds before it is split into fields:
    // 0.9995 becomes 1000 ms and so 00:00:01.000, while -0.0006 becomes -1 ms, which is second -1
    // plus 999 ms. Values that are not finite or are far too large come out as plain numbers,
    // whatever the format.
    const FormatCase cases[] = {
        {0.0, "%G %T.%s", "1970-01-01 00:00:00.000"},
        {1706702400.5, "%G %T.%s", "2024-01-31 12:00:00.500"},
        {1706702400.5, "%Y/%j %H:%M", "2024/031 12:00"},
        {1709164800.0, "%a %b %d %Y", "Thu Feb 29 2024"},
        {1709164800.0, "%A, %B %e", "Thursday, February 29"},
        {1706702400.0, "%Z %z", "UTC +0000"},
        {1706702400.0, "%D %r", "01/31/24 12:00:00 PM"},
        {1706702400.0, "%-d/%-m", "31/1"},
        {1706702400.0, "%10Y|", "0000002024|"},
        {-2208988800.0, "%G %T %A", "1900-01-01 00:00:00 Monday"},
        {4133980799.999, "%G %T.%s", "2100-12-31 23:59:59.999"},
        {951782400.0, "%G", "2000-02-29"},
        // Rounding to whole milliseconds carries into the seconds and beyond.
        {0.9995, "%T.%s", "00:00:01.000"},
        {0.9994, "%T.%s", "00:00:00.999"},
        {59.9996, "%T.%s", "00:01:00.000"},
        {1704067199.9996, "%G %T.%s", "2024-01-01 00:00:00.000"},
        {12.3456, "%s", "346"},
        // Negative epochs count back from 1970 with positive milliseconds.
        {-0.5, "%G %T.%s", "1969-12-31 23:59:59.500"},
        {-0.0004, "%G %T.%s", "1970-01-01 00:00:00.000"},
        {-0.0006, "%G %T.%s", "1969-12-31 23:59:59.999"},
        {-86400.25, "%G %T.%s", "1969-12-30 23:59:59.750"},
        // Literal text and percent signs.
        {0.0, "", ""},
        {0.0, "plain", "plain"},
        {0.0, "%%s=%s", "%s=000"},
        {0.0, "100%", "100%"},
        {0.0, "%", "%"},
        {0.0, "%-", "%-"},
        // Not times at all.
        {kNaN, "%G", "nan"},
        {kInf, "%G", "inf"},
        {-kInf, "%G", "-inf"},
        {1e300, "%G", "1e+300"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string("format '") + c.format + "' epoch " + std::to_string(c.epoch));
        EXPECT_EQ(format(c.epoch, c.format), c.expected);
    }
}

TEST(TimeFormat, NullFormatGivesEmptyText)
{
    EXPECT_EQ(format(1706702400.0, nullptr), "");
}

// The process time zone must not leak into the UTC fields.
TEST(TimeFormat, IgnoresTheLocalTimeZone)
{
    const char* old = std::getenv("TZ");
    // The text is copied before setenv runs, because that call may invalidate the pointer from
    // getenv. Afterwards old only tells whether TZ was set.
    const std::string saved = old ? old : "";
    // POSIX counts TZ offsets westward, so -05:30 means five and a half hours ahead of UTC. A leak
    // of local time would show 17:30 instead of 12:00.
    setenv("TZ", "XYZ-05:30", 1);
    tzset();
    const std::string text = format(1706702400.25, "%G %T.%s %Z %z %H");
    // The zone is put back before the result is checked. TZ is removed if it was absent, since an
    // empty TZ is not the same as an unset one, and tzset must follow for the change to take
    // effect.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(text, "2024-01-31 12:00:00.250 UTC +0000 12");
}

TEST(TimeFormat, LongFormatsAndWidthsStayBounded)
{
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "%G|";
    const std::string text = format(1706702400.0, many.c_str());
    // Each %G| expands to 11 characters, so nothing may be cut from the 55000 in total.
    EXPECT_EQ(text.size(), 5000u * 11u);
    EXPECT_EQ(text.substr(0, 22), "2024-01-31|2024-01-31|");

    // An absurd field width is capped instead of building a huge text.
    const std::string wide = format(1706702400.0, "%99999999999999999999Y");
    // The width has twenty digits and does not fit a 64-bit integer. The test leaves the exact cap
    // open, up to 1024 characters, but the year must survive at the end, after the padding.
    EXPECT_LE(wide.size(), 1024u);
    EXPECT_GE(wide.size(), 4u);
    EXPECT_EQ(wide.substr(wide.size() - 4), "2024");
}

// Formatting with milliseconds and parsing back gives the rounded epoch for
// every year the plots may show.
TEST(TimeFormat, RoundTripsThroughTheParser)
{
    for (int year = 1900; year <= 2100; year += 3) {
        // The offsets are the start of the year, a fraction of a second, the last millisecond of
        // the first day, and 01:02:03.5 on a day 200 days later. Years before 1970 make the same
        // checks run on negative epochs.
        for (double offset : {0.0, 59.25, 86399.999, 200.0 * kDay + 3723.5}) {
            double base = 0.0;
            const std::string jan1 = std::to_string(year) + "-01-01";
            ASSERT_EQ(gx_str2epoch(jan1.c_str(), &base), 0) << jan1;
            const double t = base + offset;
            const std::string text = format(t, "%G %T.%s");
            SCOPED_TRACE(text);
            double back = 0.0;
            ASSERT_EQ(gx_str2epoch(text.c_str(), &back), 0);
            // Adding a half and taking floor rounds to the nearest millisecond for negative epochs
            // as well, where a cast to integer would cut towards zero.
            EXPECT_NEAR(back, std::floor(t * 1000.0 + 0.5) / 1000.0, 1e-6);
            EXPECT_EQ(format(back, "%j"), format(t, "%j"));
        }
    }
}

TEST(TimeNow, IsTheCurrentUtcEpoch)
{
    const double now = gx_now();
    // 1.7e9 falls in November 2023, so the test fails on a machine whose clock is set earlier. The
    // next check allows 5 seconds because the two clocks are read one after the other.
    EXPECT_GT(now, 1.7e9);
    EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 5.0);
}

// ---------------------------------------------------------------- nice steps

// The candidate steps in ascending order (months and years in whole days).
std::vector<double> candidate_steps()
{
    // The order matters: expect_step_rule takes the entry before a match as the next smaller step.
    std::vector<double> s;
    // Runs from 1e-9 up to 0.5, with e = 1 giving 0.1, 0.2 and 0.5. The steps are later looked up
    // by exact equality, so they must be the very doubles that gx_nice_time_steps returns.
    for (int e = 9; e >= 1; --e)
        for (double m : {1.0, 2.0, 5.0})
            s.push_back(m / std::pow(10.0, e));
    for (double v : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600,
                     43200})
        s.push_back(v);
    // From 30 on, the day counts stand for 1, 2, 3 and 6 months, then 1, 2, 5, 10, 20, 50 and 100
    // years. Five years of 365.25 days would be 1826.25, held here as 1826.
    for (double d : {1, 2, 5, 10, 15, 30, 61, 91, 183, 365, 730, 1826, 3652, 7305, 18262, 36524})
        s.push_back(d * kDay);
    return s;
}

struct StepCheck {
    double t0;
    double t1;
    int maxincs;
};

// Checks one result against the rule: the step is a candidate, fits into the range at most maxincs
// times, and the next smaller candidate would not. For 3600 seconds and a count of 6, 600 fits 6
// times but 300 would need 12. The function returns void because ASSERT macros require it, and a
// failed ASSERT ends only this call, not the loops of the caller.
void expect_step_rule(const StepCheck& c)
{
    double nstart = 0.0;
    double ninc = 0.0;
    ASSERT_EQ(gx_nice_time_steps(c.t0, c.t1, c.maxincs, &nstart, &ninc), 0);
    // The two times may come in either order, so all checks use the sorted pair.
    const double lo = std::fmin(c.t0, c.t1);
    const double hi = std::fmax(c.t0, c.t1);
    const double range = hi - lo;
    // A count below 1 is treated as 1.
    const double most = c.maxincs < 1 ? 1 : c.maxincs;

    ASSERT_GT(ninc, 0.0);
    const std::vector<double> steps = candidate_steps();
    const auto it = std::find(steps.begin(), steps.end(), ninc);
    ASSERT_NE(it, steps.end()) << "step " << ninc << " is not a nice step";
    EXPECT_LE(range / ninc, most) << "too many steps";
    // The smallest candidate has no predecessor to compare with.
    if (it != steps.begin()) {
        EXPECT_GT(range / *(it - 1), most) << "a smaller step " << *(it - 1) << " would do";
    }

    EXPECT_GE(nstart, lo);
    // When the range is shorter than the step, the first aligned time may lie past the end. From
    // 1706745601.37 over 7 seconds with a count of 1, the step is 10 and the start 1706745610,
    // beyond 1706745608.37.
    if (range >= ninc) {
        EXPECT_LE(nstart, hi) << "a step fits but none is inside";
    }
    // Steps of 30 days or more start on calendar boundaries, which are not exactly ninc apart.
    // Just after 1 January the next month start is 1 February, and 30 days before that is 2
    // January, still inside the range.
    if (ninc < 30 * kDay) {
        EXPECT_LT(nstart - ninc, lo) << "not the first step";
    }
    // Steps of a day or more need only start at midnight, not on a multiple of ninc. Steps below
    // one second get no alignment check, as fractions such as 0.2 have no exact binary form. For
    // negative times fmod can give -0.0, which still equals 0.0.
    if (ninc >= kDay) {
        EXPECT_EQ(std::fmod(nstart, kDay), 0.0) << "not at midnight";
        EXPECT_EQ(std::fmod(ninc, kDay), 0.0);
    } else if (ninc >= 1.0) {
        EXPECT_EQ(std::fmod(nstart, ninc), 0.0) << "not aligned";
    }
}

TEST(TimeSteps, SmallestNiceStepWithinTheCountForRangesFromMillisecondsToDecades)
{
    const double ranges[] = {1e-6,     1e-3,     0.25,      1.0,         7.0,
                             59.0,     60.0,     100.0,     3600.0,      5000.0,
                             kDay,     3 * kDay, 7 * kDay,  30 * kDay,   100 * kDay,
                             365 * kDay, 2 * 365 * kDay, 5 * 365.25 * kDay, 20 * 365.25 * kDay,
                             99 * 365.25 * kDay};
    // The third start is 1.37 seconds past midnight on 1 February 2024, so it has just missed the
    // minute, hour, day and month boundaries. 1e5 is not above the limit of the skip below, so it
    // also gets the 1e-6 range.
    const double starts[] = {0.0, 1706702400.0, 1706745601.37, -2208988800.0 + 12345.6, 1e5};
    const int counts[] = {1, 2, 3, 6, 10, 25};
    for (double range : ranges)
        for (double t0 : starts)
            for (int maxincs : counts) {
                // Sub-millisecond steps cannot be resolved at epoch-sized times.
                if (range < 1e-3 && std::fabs(t0) > 1e5)
                    continue;
                SCOPED_TRACE("t0 " + std::to_string(t0) + " range " + std::to_string(range) +
                             " maxincs " + std::to_string(maxincs));
                expect_step_rule({t0, t0 + range, maxincs});
            }
}

struct StepCase {
    const char* name;
    double t0;
    double t1;
    int maxincs;
    double nstart;
    double ninc;
};

TEST(TimeSteps, KnownSteps)
{
    // A day in six steps needs at least 14400 seconds each, and the next candidate is 21600. The
    // months row spans 335 days, about 27.9 for each of 12 steps, so 30 days is chosen. The
    // decades row starts in 2040 because 20-year steps begin at multiples of 20.
    const StepCase cases[] = {
        {"hour in six", 0.0, 3600.0, 6, 0.0, 600.0},
        {"hour in six from 00:00:01", 1.0, 3601.0, 6, 600.0, 600.0},
        {"day in six", 1706659200.0, 1706659200.0 + kDay, 6, 1706659200.0, 21600.0},
        {"second in five", 100.0, 101.0, 5, 100.0, 0.2},
        {"millisecond in four", 0.0, 0.001, 4, 0.0, 0.0005},
        {"reversed", 3600.0, 0.0, 6, 0.0, 600.0},
        {"maxincs zero", 0.0, 3600.0, 0, 0.0, 3600.0},
        {"maxincs negative", 0.0, 3600.0, -5, 0.0, 3600.0},
        // Months start on the first of a month: 2024-01-15 .. 2024-12-15.
        {"months", 1705276800.0, 1734220800.0, 12, 1706745600.0, 30 * kDay},
        // Five-year steps start on 1 January of a multiple of five: 2001-06 .. 2021-06.
        {"years", 991353600.0, 1622505600.0, 5, 1104537600.0, 1826 * kDay},
        // 2024-01-01 .. 2044-01-01 in one step of 20 years from 2040.
        {"decades", 1704067200.0, 1704067200.0 + 20 * 365.25 * kDay, 1, 2208988800.0,
         7305 * kDay},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        double nstart = -1.0;
        double ninc = -1.0;
        ASSERT_EQ(gx_nice_time_steps(c.t0, c.t1, c.maxincs, &nstart, &ninc), 0);
        EXPECT_DOUBLE_EQ(ninc, c.ninc);
        EXPECT_DOUBLE_EQ(nstart, c.nstart);
    }
}

// A caller steps t += ninc from nstart to t1; that must always advance.
TEST(TimeSteps, StepsAlwaysAdvanceEvenForEmptyRanges)
{
    const double times[] = {0.0, 1.0, 1706702400.123, -2208988800.0, 4e12};
    for (double t : times) {
        SCOPED_TRACE(t);
        double nstart = 0.0;
        double ninc = 0.0;
        ASSERT_EQ(gx_nice_time_steps(t, t, 10, &nstart, &ninc), 0);
        EXPECT_GT(ninc, 0.0);
        EXPECT_GE(nstart, t);
        // An empty range would fit even a step of 1e-9, but doubles near 1.7e9 are about 2.4e-7
        // apart, so adding it would change nothing and the caller's loop would never end. The step
        // must therefore grow with the size of the time.
        EXPECT_GT(nstart + ninc, nstart);
    }
}

TEST(TimeSteps, UnusableRangesFail)
{
    const double max = std::numeric_limits<double>::max();
    // In the last entry both ends are finite, but their difference overflows to infinity, so
    // checking the ends alone is not enough. The outputs are not compared after a failure, so
    // nothing is fixed about their contents.
    const StepCheck bad[] = {
        {kNaN, 10.0, 5}, {0.0, kNaN, 5}, {kInf, 0.0, 5}, {0.0, -kInf, 5}, {-max, max, 5}};
    for (const StepCheck& c : bad) {
        double nstart = 7.0;
        double ninc = 7.0;
        EXPECT_EQ(gx_nice_time_steps(c.t0, c.t1, c.maxincs, &nstart, &ninc), -1);
    }
    double v = 0.0;
    // Each output pointer is required, in contrast to a count below 1, which is accepted.
    EXPECT_EQ(gx_nice_time_steps(0.0, 1.0, 5, nullptr, &v), -1);
    EXPECT_EQ(gx_nice_time_steps(0.0, 1.0, 5, &v, nullptr), -1);
}

}  // namespace
