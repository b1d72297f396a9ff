// The strict number reader: what a whole field must look like to be a
// number, and how the ones out of range are told apart from malformed ones.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <string>

#include "gx_number.h"

namespace {

// One row: the field, the result gx_parse_long must give and the number it must store. The value
// counts only when the result is Ok, so refused rows hold a 0 that is not looked at.
struct LongCase {
    const char* text;
    GxNumber result;
    long value;
};

TEST(NumberTest, LongsAreWholeDecimalFields)
{
    // LONG_MAX and LONG_MIN are written out as 64-bit numbers, so the rows need a 64-bit long. The
    // row of twenty nines and an x is both too big and badly formed. It must come out Malformed,
    // so a reader may not report TooLarge before it has seen the whole field.
    const LongCase cases[] = {
        {"0", GxNumber::Ok, 0},
        {"42", GxNumber::Ok, 42},
        {"+42", GxNumber::Ok, 42},
        {"-42", GxNumber::Ok, -42},
        {"007", GxNumber::Ok, 7},
        {"-0", GxNumber::Ok, 0},
        {"9223372036854775807", GxNumber::Ok, LONG_MAX},
        {"-9223372036854775808", GxNumber::Ok, LONG_MIN},
        {"9223372036854775808", GxNumber::TooLarge, 0},
        {"-9223372036854775809", GxNumber::TooLarge, 0},
        {"99999999999999999999x", GxNumber::Malformed, 0},
        {"", GxNumber::Malformed, 0},
        {"+", GxNumber::Malformed, 0},
        {"-", GxNumber::Malformed, 0},
        {"+-1", GxNumber::Malformed, 0},
        {"-+1", GxNumber::Malformed, 0},
        {"--1", GxNumber::Malformed, 0},
        {" 1", GxNumber::Malformed, 0},
        {"1 ", GxNumber::Malformed, 0},
        {"1x", GxNumber::Malformed, 0},
        {"1.0", GxNumber::Malformed, 0},
        {"1e3", GxNumber::Malformed, 0},
        {"0x10", GxNumber::Malformed, 0},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // No row expects 12345, so a store on a refused field shows up as a changed value.
        long v = 12345;
        EXPECT_EQ(gx_parse_long(c.text, &v), c.result);
        EXPECT_EQ(v, c.result == GxNumber::Ok ? c.value : 12345);  // untouched on failure
        // The bool reader comes after the check of v, because it is given the same variable and
        // may change it.
        EXPECT_EQ(gx_read_long(c.text, &v), c.result == GxNumber::Ok);
    }
}

// Unlike the whole numbers, the value here counts for TooSmall as well as for Ok.
struct DoubleCase {
    const char* text;
    GxNumber result;
    double value;
};

TEST(NumberTest, DoublesAreWholeDecimalFields)
{
    // Too small starts below DBL_MIN, not at zero: 1e-310 still has a nonzero double and is
    // TooSmall all the same. A zero mantissa is Ok whatever its exponent, as in 0e999999.
    const DoubleCase cases[] = {
        {"0", GxNumber::Ok, 0.0},
        {"1.5", GxNumber::Ok, 1.5},
        {"+1.5", GxNumber::Ok, 1.5},
        {"-1.5", GxNumber::Ok, -1.5},
        {"5.", GxNumber::Ok, 5.0},
        {".5", GxNumber::Ok, 0.5},
        {"-.5", GxNumber::Ok, -0.5},
        {"0.1", GxNumber::Ok, 0.1},
        {"-33.4567", GxNumber::Ok, -33.4567},
        {"1700000000.125", GxNumber::Ok, 1700000000.125},
        {"0.000000000000000000001", GxNumber::Ok, 1e-21},
        {"12345678901234567890", GxNumber::Ok, 12345678901234567890.0},
        {"3.14159265358979323846", GxNumber::Ok, 3.14159265358979323846},
        {"1e3", GxNumber::Ok, 1000.0},
        {"1E3", GxNumber::Ok, 1000.0},
        {"1.5e+2", GxNumber::Ok, 150.0},
        {"-2.5E-3", GxNumber::Ok, -0.0025},
        {"0e999999", GxNumber::Ok, 0.0},
        {"1.7976931348623157e308", GxNumber::Ok, DBL_MAX},
        {"2.2250738585072014e-308", GxNumber::Ok, DBL_MIN},
        {"1e309", GxNumber::TooLarge, 0.0},
        {"-1e309", GxNumber::TooLarge, 0.0},
        {"1e-310", GxNumber::TooSmall, 1e-310},
        {"1e-400", GxNumber::TooSmall, 0.0},
        {"0.0000001e-400", GxNumber::TooSmall, 0.0},
        {"", GxNumber::Malformed, 0.0},
        {".", GxNumber::Malformed, 0.0},
        {"-", GxNumber::Malformed, 0.0},
        {"+.", GxNumber::Malformed, 0.0},
        {"e5", GxNumber::Malformed, 0.0},
        {"1e", GxNumber::Malformed, 0.0},
        {"1e+", GxNumber::Malformed, 0.0},
        {"1.2.3", GxNumber::Malformed, 0.0},
        {"1,5", GxNumber::Malformed, 0.0},
        {" 1.5", GxNumber::Malformed, 0.0},
        {"1.5 ", GxNumber::Malformed, 0.0},
        {"\t1", GxNumber::Malformed, 0.0},
        {"1.5x", GxNumber::Malformed, 0.0},
        {"1-2", GxNumber::Malformed, 0.0},
        {"++1", GxNumber::Malformed, 0.0},
        {"inf", GxNumber::Malformed, 0.0},
        {"-infinity", GxNumber::Malformed, 0.0},
        {"nan", GxNumber::Malformed, 0.0},
        {"NaN", GxNumber::Malformed, 0.0},
        {"0x1p3", GxNumber::Malformed, 0.0},
        {"1e5.0", GxNumber::Malformed, 0.0},
    };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        double v = 12345.0;
        EXPECT_EQ(gx_parse_double(c.text, &v), c.result);
        // A TooSmall field still stores its nearest double, 1e-310 or 0, while TooLarge and
        // Malformed leave v alone. The comparison is exact, so the reader must round to the same
        // double as the compiler does for the literal.
        if (c.result == GxNumber::Ok || c.result == GxNumber::TooSmall)
            EXPECT_EQ(v, c.value);
        else
            EXPECT_EQ(v, 12345.0);
        EXPECT_EQ(gx_read_double(c.text, &v), c.result == GxNumber::Ok);
        // The two bool readers differ only on TooSmall: 1e-310 is refused by gx_read_double and
        // accepted here, while 1e309 is refused by both.
        EXPECT_EQ(gx_read_double_nearest(c.text, &v),
                  c.result == GxNumber::Ok || c.result == GxNumber::TooSmall);
    }
    // Zeros of either sign compare equal, so the table cannot tell -0.0 from 0.0; the sign bit has
    // to be looked at by itself.
    double v = 0.0;
    ASSERT_EQ(gx_parse_double("-1e-400", &v), GxNumber::TooSmall);
    EXPECT_TRUE(std::signbit(v));
    ASSERT_EQ(gx_parse_double("-0.0", &v), GxNumber::Ok);
    EXPECT_TRUE(std::signbit(v));
}

// A field is read alike wherever it comes from: a view of a longer text ends
// where the view ends.
TEST(NumberTest, ReadsOnlyTheViewItIsGiven)
{
    const std::string line = "12.5|7|x";
    double d = 0.0;
    long n = 0;
    EXPECT_TRUE(gx_read_double(std::string_view(line).substr(0, 4), &d));
    EXPECT_EQ(d, 12.5);
    // Three characters give "12.", a whole number field although a 5 follows in the line. Reading
    // on past the view would give 12.5.
    EXPECT_TRUE(gx_read_double(std::string_view(line).substr(0, 3), &d));
    EXPECT_EQ(d, 12.0);
    EXPECT_TRUE(gx_read_long(std::string_view(line).substr(5, 1), &n));
    EXPECT_EQ(n, 7);
    // The view is "7|", and the separator inside it makes the field malformed.
    EXPECT_FALSE(gx_read_long(std::string_view(line).substr(5, 2), &n));
}

// A host's locale with a decimal comma changes nothing.
TEST(NumberTest, TheLocaleHasNoSay)
{
    // Copied into a string, because the next setlocale call may overwrite the text the pointer
    // refers to.
    const std::string was = std::setlocale(LC_NUMERIC, nullptr);
    // A null return means the locale is not installed and the current one stays in force; the
    // checks below run either way.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    double d = 0.0;
    EXPECT_TRUE(gx_read_double("2.5e1", &d));
    EXPECT_EQ(d, 25.0);
    EXPECT_TRUE(gx_read_double("0.12345678901234567", &d));
    EXPECT_EQ(d, 0.12345678901234567);
    EXPECT_FALSE(gx_read_double("2,5", &d));
    // The locale belongs to the whole process, so it is put back before the skip, which returns
    // from the test.
    std::setlocale(LC_NUMERIC, was.c_str());
    if (!comma)
        GTEST_SKIP() << "no de_DE locale here; read in the C locale only";
}

}  // namespace
