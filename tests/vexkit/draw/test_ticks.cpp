// Nice tick values of linear axes and the number texts at the ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "vexkit_fixture.h"
#include "vexkit_ticks.h"

using vexkit_test::ErrorCapture;

namespace {

// One call of vexkit_get_nice_fvals: the arguments first, then the starts, counts and increments
// it must hand back. The two incr_*_in values travel through the same pointers as the resulting
// increments, and 0 there asks for an automatic choice.
struct TickCase {
    const char* what;
    double start, end, width, minbigwidth;
    double incr_big_in, incr_sml_in;
    double start_big;
    int n_big;
    double incr_big;
    double start_sml;
    int n_sml;
    double incr_sml;
};

TEST(NiceTickValues, MatchTheWorkedExamples)
{
    // Starts are the first multiples of the increment inside the range, and counts include both
    // ends. In the first case 2.5 fits as 0, 2.5, 5, 7.5, 10, so 5 values, and 0.5 gives 10 / 0.5
    // + 1 = 21. From -7.3 to 12 a step of 5 yields -5, 0, 5, 10. Results take their sign from the
    // axis direction, not from the caller. In the last case no multiple of 0.25 lies in 0.1..0.2,
    // so the big count is 0 while the call still succeeds.
    const TickCase cases[] = {
        {"0..10 automatic", 0, 10, 500, 200, 0, 0, 0, 5, 2.5, 0, 21, 0.5},
        {"caller's big increment above the candidate", 0, 10, 500, 200, 4, 0, 0, 3, 4, 0, 26, 0.4},
        {"decreasing axis", 10, 0, 500, 200, 0, 0, 10, 5, -2.5, 10, 21, -0.5},
        {"negative start, caller's 5 wins", -7.3, 12, 1000, 200, 5, 0, -5, 4, 5, -7, 39, 0.5},
        {"minbigwidth 0 becomes width / 10", 0, 10, 1000, 0, 0, 0, 0, 11, 1, 0, 101, 0.1},
        {"decreasing through negatives", -2, -12, 500, 200, 0, 0, -2.5, 4, -2.5, -2, 21, -0.5},
        {"decreasing from zero", 0, -10, 500, 200, 0, 0, 0, 5, -2.5, 0, 21, -0.5},
        {"caller's small increment kept", 0, 10, 500, 200, 5, 1, 0, 3, 5, 0, 11, 1},
        {"caller's increment below the candidate is replaced", 0, 10, 500, 200, 1, 0.3, 0, 5, 2.5,
         0, 21, 0.5},
        {"sign of a caller's increment ignored", 10, 0, 500, 200, -4, 0, 8, 3, -4, 10, 26, -0.4},
        // 0.1 * 3 is 0.30000000000000004: the end value still counts.
        {"end value reached through rounding", 0, 0.3, 500, 200, 0, 0, 0, 4, 0.1, 0, 31, 0.01},
        {"window narrower than one increment", 0.1, 0.2, 500, 200, 0.25, 0, 0.25, 0, 0.25, 0.1, 5,
         0.025},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects these values, so an output the call fails to write shows up as a
        // mismatch.
        double start_big = -99, start_sml = -99;
        int n_big = -1, n_sml = -1;
        // The increments are both input and output, so each case needs fresh copies.
        double incr_big = c.incr_big_in, incr_sml = c.incr_sml_in;
        ASSERT_EQ(vexkit_get_nice_fvals(c.start, c.end, c.width, c.minbigwidth, &start_big, &n_big,
                                        &incr_big, &start_sml, &n_sml, &incr_sml),
                  1);
        // The tolerance absorbs rounding in values built from steps such as 0.1, which doubles
        // cannot hold exactly.
        EXPECT_NEAR(start_big, c.start_big, 1e-12);
        EXPECT_EQ(n_big, c.n_big);
        EXPECT_NEAR(incr_big, c.incr_big, 1e-12);
        EXPECT_NEAR(start_sml, c.start_sml, 1e-12);
        EXPECT_EQ(n_sml, c.n_sml);
        EXPECT_NEAR(incr_sml, c.incr_sml, 1e-12);
    }
}

TEST(NiceTickValues, BigValuesOfTheFirstExample)
{
    double start_big, start_sml, incr_big = 0, incr_sml = 0;
    int n_big, n_sml;
    ASSERT_EQ(vexkit_get_nice_fvals(0, 10, 500, 200, &start_big, &n_big, &incr_big, &start_sml,
                                    &n_sml, &incr_sml),
              1);
    const double want[] = {0, 2.5, 5, 7.5, 10};
    // Stops the test before the loop could index past the five entries of want.
    ASSERT_EQ(n_big, 5);
    // A tick is start plus i times the increment, the way a caller rebuilds the values, since the
    // function returns no list.
    for (int i = 0; i < n_big; ++i)
        EXPECT_DOUBLE_EQ(start_big + i * incr_big, want[i]);
}

TEST(NiceTickValues, NoValuesLeaveTheOutputsAlone)
{
    const struct {
        const char* what;
        double start, end, width, minbigwidth;
    } cases[] = {
        {"empty range", 5, 5, 500, 200},
        {"axis shorter than one big interval", 0, 10, 100, 200},
        {"no pixels", 0, 10, 0, 0},
        {"not-a-number bound", std::nan(""), 10, 500, 200},
        {"infinite bound", 0, std::numeric_limits<double>::infinity(), 500, 200},
        {"range below any nice step", 0, 1e-300, 500, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Big and small outputs get different markers, so writing one through the other's pointer
        // is noticed too. Only starts and counts are checked below; the increments are not.
        double start_big = -99, start_sml = -98, incr_big = 0, incr_sml = 0;
        int n_big = -1, n_sml = -2;
        EXPECT_EQ(vexkit_get_nice_fvals(c.start, c.end, c.width, c.minbigwidth, &start_big, &n_big,
                                        &incr_big, &start_sml, &n_sml, &incr_sml),
                  0);
        EXPECT_EQ(start_big, -99);
        EXPECT_EQ(start_sml, -98);
        EXPECT_EQ(n_big, -1);
        EXPECT_EQ(n_sml, -2);
    }
}

// A caller's increment far below the pixel spacing, or below the spacing of
// doubles at the start value, must not make the count run away.
TEST(NiceTickValues, CountsAreBoundedForTinyIncrements)
{
    // Uncapped, the first case would count 10 / 1e-12 = 1e13 values, more than an int holds. In
    // the second, doubles near 1e15 lie 0.125 apart, so adding 1e-10 does not move the value at
    // all.
    const struct {
        const char* what;
        double start, end, incr_sml;
    } cases[] = {
        {"tiny increment", 0, 10, 1e-12},
        {"increment below the spacing of doubles", 1e15, 1e15 + 100, 1e-10},
        {"decreasing, tiny increment", 10, 0, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A big increment of 1e9 is above the automatic candidate. In the table of worked examples
        // a smaller one is replaced, and the caller's small increment with it, which would defeat
        // this test.
        double start_big, start_sml, incr_big = 1e9, incr_sml = c.incr_sml;
        int n_big, n_sml;
        ASSERT_EQ(vexkit_get_nice_fvals(c.start, c.end, 500, 200, &start_big, &n_big, &incr_big,
                                        &start_sml, &n_sml, &incr_sml),
                  1);
        // The count must land exactly on the cap, which shows that the tiny increment was really
        // used.
        EXPECT_EQ(n_sml, VEXKIT_MAX_TICK_VALUES);
        // With 1e9 as step at most one multiple lies in each range: 0 in 0..10, and 1e15 itself in
        // the other.
        EXPECT_LE(n_big, 1);
    }
}

// Formats v and returns the text. The call must return 0 even for formats it rejects; those show
// only in the empty text and the complaint.
std::string number(double v, const char* format)
{
    char text[VEXKIT_NUMBER_TEXT_SIZE];
    // The buffer starts without a zero byte, so the terminator has to come from the call.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(vexkit_nice_number(v, format, text), 0);
    EXPECT_LT(std::strlen(text), sizeof text);
    return text;
}

TEST(NumberText, FormatsAndAutomaticText)
{
    ErrorCapture errors;
    // With %d the value is rounded first, halves away from zero (2.5 to 3, -2.5 to -3), and
    // clamped to the int range. Automatic text keeps 13 significant digits, so 12345678901234
    // becomes 12345678901230 and 0.1 + 0.2 prints as 0.3. Tiny values collapse to 0, though a
    // negative one keeps its sign as "-0".
    const struct {
        double value;
        const char* format;
        const char* want;
    } cases[] = {
        {2.5, "none", ""},
        {3.14159, "%.2f", "3.14"},
        {-2.5, "%d", "-3"},
        {2.5, "%d", "3"},
        {2.49, "%d", "2"},
        {2.5, "%.1f", "2.5"},
        {1500, "%g", "1500"},
        {7.25, "%5.1lf km", "  7.2 km"},
        {12, "%+04d", "+012"},
        {50, "%.0f%%", "50%"},
        {1e20, "%d", "2147483647"},
        {-1e20, "%d", "-2147483648"},
        {2.5, "auto", "2.5"},
        {100, "auto", "100"},
        {0, "auto", "0"},
        {-0.25, "auto", "-0.25"},
        {0.1 + 0.2, "auto", "0.3"},
        {123.456, "auto", "123.456"},
        {-1e-12, "auto", "-0"},
        {1e-11, "auto", "0"},
        {12345678901234.0, "auto", "12345678901230"},
        {0.000012345, "auto", "0.000012345"},
        {7.5 - 2.5 * 3, "auto", "0"},
        {1e6, "auto", "1000000"},
        {-1234.5, "auto", "-1234.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number(c.value, c.format), c.want) << c.format << " of " << c.value;
    EXPECT_TRUE(errors.complaints().empty());
}

TEST(NumberText, HugeAutomaticNumbersStayInTheBuffer)
{
    ErrorCapture errors;
    const std::string text = number(1e300, "auto");
    EXPECT_LT(text.size(), static_cast<size_t>(VEXKIT_NUMBER_TEXT_SIZE));
    // Fixed-point would take 301 digits here, so the text is judged by the value it reads back as,
    // not by its form.
    EXPECT_DOUBLE_EQ(std::atof(text.c_str()), 1e300);
    // Below the limit the fixed-point form is kept, 13 digits then zeros.
    const std::string fixed = number(1.2345678901234567e20, "auto");
    EXPECT_EQ(fixed, "123456789012300000000");
}

TEST(NumberText, NotANumberIsReportedCharacterByCharacter)
{
    ErrorCapture errors;
    // The text for not-a-number falls back to "0", while its letters are reported one at a time.
    EXPECT_EQ(number(std::nan(""), "auto"), "0");
    const auto complaints = errors.complaints();
    ASSERT_EQ(complaints.size(), 3u);
    EXPECT_EQ(complaints[0], "Got char 'n'\n");
    EXPECT_EQ(complaints[1], "Got char 'a'\n");
}

// Option texts reach printf only when they take exactly the one number
// passed; anything else would read or write memory that is not there.
TEST(NumberText, UnusableFormatsGiveAnEmptyTextAndAComplaint)
{
    // %s and %n expect pointers, %*d and %.*f take an extra int, and %ld and %Lf expect another
    // argument type than the one passed.
    const char* formats[] = {"%s",  "%n",   "%d%d", "%f and %s", "%*d", "%.*f", "%x d",
                             "%ld", "%.2fd", "%Lf",  "%x",        "%",   "%1000f"};
    for (const char* format : formats) {
        // A new capture for each format keeps the complaint count below to this format alone.
        ErrorCapture errors;
        EXPECT_EQ(number(1.5, format), "") << format;
        EXPECT_EQ(vexkit_number_format_ok(format), 0) << format;
        const auto complaints = errors.complaints();
        // One complaint after both calls means that vexkit_number_format_ok itself reports
        // nothing.
        ASSERT_EQ(complaints.size(), 1u) << format;
        EXPECT_EQ(complaints[0],
                  std::string("vexkit_nice_number: unusable number format '") + format + "'\n");
    }
    for (const char* format : {"none", "auto", "%d", "%i d", "%.3e", "%G", "%10.4lf", "%% %f"})
        EXPECT_EQ(vexkit_number_format_ok(format), 1) << format;
    EXPECT_EQ(vexkit_number_format_ok(nullptr), 0);
}

// A format without conversions takes no argument: printf prints it as it stands.
TEST(NumberText, FormatsWithoutConversionsArePrintedLiterally)
{
    // "%%d" is an escaped percent sign followed by a plain d, so it counts as no conversion. The
    // empty format gives the same text as a rejected one and differs only in causing no complaint.
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"|", "|"}, {"val", "val"}, {"", ""}, {"abc", "abc"}, {"50%%", "50%"},
        {"%%d", "%d"}, {"end d", "end d"}, {"a %% b %%", "a % b %"},
    };
    for (const auto& c : cases) {
        ErrorCapture errors;
        EXPECT_EQ(number(1.5, c.format), c.text) << c.format;
        // A second value with the same expected text shows that the number has no influence.
        EXPECT_EQ(number(-7, c.format), c.text) << c.format;
        EXPECT_EQ(vexkit_number_format_ok(c.format), 1) << c.format;
        EXPECT_TRUE(errors.complaints().empty()) << c.format;
    }
    // A long literal is cut to the buffer like any printed text.
    const std::string longer(400, 'x');
    // One byte of the buffer is left for the terminator, hence the size minus 1.
    EXPECT_EQ(number(1.0, longer.c_str()), std::string(VEXKIT_NUMBER_TEXT_SIZE - 1, 'x'));
}

}  // namespace
