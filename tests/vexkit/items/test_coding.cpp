/*
 * Coding texts such as "sz=7,szg=2" are parsed into a coding record, and VexPolypoint::makeSymbol
 * applies that record to a point's data values. The tests build a Coding from texts, set the
 * values of a Point, call makeSymbol and read size, opacity, symbol and colours back from the
 * point. Texts given to one Coding act on the same record in order, so a later text builds on what
 * earlier ones left. Both wrappers zero their record first and release its contents at the end of
 * the scope, which makes zero or null the mark of a property that was not touched.
 */
#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "gx_error.h"
#include "vexkit_fixture.h"

using vexkit_test::ErrorCapture;

namespace {

// A coding record as its owner keeps it: zeroed once, then fed texts.
class Coding {
public:
    // The parser leaves fields that a text does not name as they were, so without the zeroing they
    // would hold garbage, and the destructor would release garbage pointers. The cast to void*
    // keeps compilers from warning about clearing a class type.
    Coding() { std::memset(static_cast<void*>(&c), 0, sizeof c); }
    // Delegating to the default constructor zeroes the record before the first text is parsed.
    explicit Coding(const std::vector<const char*>& texts) : Coding()
    {
        for (const char* t : texts)
            EXPECT_EQ(vexkit_parse_coding(t, &c), 0);
    }
    ~Coding() { vexkit_clear_coding(&c); }
    // The record holds pointers to colours that the destructor releases; a member-wise copy would
    // release them twice.
    Coding(const Coding&) = delete;
    Coding& operator=(const Coding&) = delete;

    VexpolypointCoding c;
};

// A point record with its data values, released afterwards.
class Point {
public:
    Point() { std::memset(static_cast<void*>(&p), 0, sizeof p); }
    ~Point() { VexPolypoint::freePoint(&p); }
    Point(const Point&) = delete;
    Point& operator=(const Point&) = delete;

    VexpolypointPoint p;
};

// Building a std::string from a null pointer is undefined, so a colour that was not set compares
// as "".
std::string name_of(const Vex_Color& c)
{
    return c.color_name ? c.color_name : "";
}

TEST(Coding, SizeAndOpacityFollowTheText)
{
    struct Case {
        const char* what;
        std::vector<const char*> texts;
        // A mode of 0 or more replaces the parsed one but keeps the parsed scaling, which lets the
        // residual cases run their scaling under VEX_CODING_VALUE.
        int size_mode_override;  // -1: as parsed
        double size_value, fader_value;
        int size;
        int fader;
        double opacity;
    };
    // A scaled size is coding1 + (value - value1) * (coding2 - coding1) / (value2 - value1), then
    // clamped, multiplied by the gain and cut to an integer. For age:0:25:1800:12 at 900 that is
    // 25 - 6.5 = 18.5, giving 18. With gain 1.5, agerel:0:10:100:20 at 50 gives 15 * 1.5 = 22.5,
    // giving 22. The residual anchors lie 0.001 apart, so the line is nearly a step: 3 overshoots
    // to 8016 and is clamped to 16, while 6 falls far below and is clamped to 12.
    const Case cases[] = {
        {"constant times gain", {"sz=7,szg=2"}, -1, 123, 0, 14, 0, 1.0},
        {"default keeps an earlier constant", {"sz=7,szg=2", "sz=default"}, -1, 0, 0, 14, 0, 1.0},
        {"default on a fresh record: the widget's size", {"sz=default,szg=1"}, -1, 0, 0, 0, 0, 1.0},
        {"unset clamps of a fresh record clamp to 0", {"sz=age:0:25:1800:12,szg=1"}, -1, 900, 0, 0, 0, 1.0},
        {"no-clamp marks scale freely", {"sz=age:0:25:1800:12:2e30:2e30,szg=1"}, -1, 900, 0, 18, 0, 1.0},
        {"beyond the anchors without clamps", {"sz=age:0:25:1800:12:2e30:2e30,szg=1"}, -1, -1800, 0, 38, 0, 1.0},
        {"clamped below", {"sz=age:0:25:1800:12:12:25,szg=1"}, -1, 3600, 0, 12, 0, 1.0},
        {"clamped above", {"sz=age:0:25:1800:12:12:25,szg=1"}, -1, -100, 0, 25, 0, 1.0},
        {"gain after scaling", {"sz=agerel:0:10:100:20:0:100,szg=1.5"}, -1, 50, 0, 22, 0, 1.0},
        {"equal anchors give the first coding", {"sz=age:10:5:10:8:0:100,szg=1"}, -1, 99999, 0, 5, 0, 1.0},
        {"residual step, small residual", {"sz=ageresid:5:16:5.001:12:12:16,szg=1.0"}, VEX_CODING_VALUE, 3, 0, 16, 0, 1.0},
        {"residual step, large residual", {"sz=ageresid:5:16:5.001:12:12:16,szg=1.0"}, VEX_CODING_VALUE, 6, 0, 12, 0, 1.0},
        {"residual mode itself is not scaled", {"sz=ageresid:5:16:5.001:12:12:16,szg=1.0"}, -1, 3, 0, 0, 0, 1.0},
        {"constant opacity times gain", {"fd=0.3,fdg=2"}, -1, 0, 0, 0, 1, 0.6},
        {"age opacity", {"fd=age:0:1:7200:0:0:1,fdg=1"}, -1, 0, 3600, 0, 3, 0.5},
        {"age opacity clamped", {"fd=age:0:1:7200:0:0:1,fdg=1"}, -1, 0, 99999, 0, 3, 0.0},
        {"default opacity leaves the value", {"fd=default"}, -1, 0, 0, 0, 0, 1.0},
        {"unknown words change nothing", {"lw=3,xx=1,nonsense"}, -1, 50, 50, 0, 0, 1.0},
        {"trailing newline of the built-in texts", {"sz=9,szg=1.0\n"}, -1, 0, 0, 9, 0, 1.0},
    };
    for (const Case& c : cases) {
        Coding coding(c.texts);
        if (c.size_mode_override >= 0)
            coding.c.size = c.size_mode_override;
        Point point;
        // Starting at 1 rather than 0 lets a case tell an opacity that was left alone from one
        // that was computed as 0.
        point.p.opacity = 1.0;
        point.p.size_value = c.size_value;
        point.p.fader_value = c.fader_value;
        EXPECT_EQ(VexPolypoint::makeSymbol(&coding.c, &point.p), 0);
        EXPECT_EQ(point.p.size, c.size) << c.what;
        EXPECT_EQ(point.p.fader, c.fader) << c.what;
        EXPECT_NEAR(point.p.opacity, c.opacity, 1e-12) << c.what;
    }
}

TEST(Coding, ParsesEntriesIntoScalings)
{
    Coding coding({"sy=triangle,sz=age:0:25:1800:12:12:25,szg=1.0,cl=constant,"
                   "fd=age:0:1:7200:0:0:1,ot=#60000000,fdg=1.00,fi=magenta,lw=0\n"});
    const VexpolypointCoding& c = coding.c;
    EXPECT_EQ(c.symbol, VEX_SYMBOL_TRIANGLE);
    EXPECT_EQ(c.size, VEX_CODING_AGE);
    const VexpolypointCodingScaling& s = c.size_scaling;
    EXPECT_EQ(std::vector<double>({s.value1, s.coding1, s.value2, s.coding2, s.coding_min, s.coding_max}),
              std::vector<double>({0, 25, 1800, 12, 12, 25}));
    // The slope is worked out while parsing: (12 - 25) / (1800 - 0).
    EXPECT_DOUBLE_EQ(s.scale, -13.0 / 1800.0);
    EXPECT_EQ(c.fader, VEX_CODING_AGE);
    EXPECT_DOUBLE_EQ(c.fader_scaling.scale, -1.0 / 7200.0);
    EXPECT_EQ(c.color, VEX_COLOR_CONSTANT);
    EXPECT_DOUBLE_EQ(c.size_gain, 1.0);
    EXPECT_DOUBLE_EQ(c.fader_gain, 1.0);
    EXPECT_EQ(name_of(c.ot), "#60000000");
    EXPECT_EQ(name_of(c.fi), "magenta");

    // Missing fields keep what an earlier entry gave; "default" gains are 1.
    Coding later({"sz=age:0:25:1800:12:12:25,szg=3", "sz=age:100,szg=default"});
    EXPECT_EQ(later.c.size_scaling.value1, 100);
    EXPECT_EQ(later.c.size_scaling.coding2, 12);
    // The second text changes only value1, yet the slope must follow the merged fields: (12 - 25)
    // / (1800 - 100).
    EXPECT_DOUBLE_EQ(later.c.size_scaling.scale, -13.0 / 1700.0);
    EXPECT_DOUBLE_EQ(later.c.size_gain, 1.0);

    // The mode comes back as a C string that the caller owns and releases with std::free.
    char* mode = nullptr;
    VexpolypointCodingScaling scaling{};
    EXPECT_EQ(vexkit_parse_coding_entry("agerel:1:2:3:4:5:6:7:8", &mode, &scaling), 0);
    EXPECT_STREQ(mode, "agerel");
    // The sixth number is the last one used; the surplus 7 and 8 are dropped without an error.
    EXPECT_EQ(scaling.coding_max, 6);
    std::free(mode);
}

TEST(Coding, SymbolNamesAndColourModes)
{
    struct Case {
        const char* text;
        int symbol, color;
    };
    const Case cases[] = {
        {"sy=circle", 6, 0},   {"sy=triangle", 4, 0}, {"sy=square", 5, 0},
        {"sy=diamond", 8, 0},  {"sy=star", 7, 0},     {"sy=default", 0, 0},
        {"sy=point", 4, 0},    // not a coding name: the earlier symbol stays
        {"sy=Circle", 4, 0},   {"cl=constant", 4, 1}, {"cl=depth", 4, 2},
        {"cl=rainbow", 4, 0},
    };
    for (const Case& c : cases) {
        // The triangle comes first so that a refused name shows as 4, the earlier symbol, while
        // "default" shows as 0. Names are case-sensitive, hence "Circle" is refused.
        Coding coding({"sy=triangle", c.text});
        EXPECT_EQ(coding.c.symbol, c.symbol) << c.text;
        EXPECT_EQ(coding.c.color, c.color) << c.text;
    }
}

TEST(Coding, ColoursAreCopiedIntoThePoint)
{
    ErrorCapture errors;
    Coding coding({"cl=constant,fi=#a0a0a0,fin=#808080,ot=#60000000"});
    EXPECT_EQ(errors.text(), "");

    Point point;
    VexPolypoint::makeSymbol(&coding.c, &point.p);
    EXPECT_EQ(point.p.color, VEX_COLOR_CONSTANT);
    EXPECT_EQ(name_of(point.p.fill), "#a0a0a0");
    EXPECT_EQ(name_of(point.p.fill_nodes), "#808080");
    EXPECT_EQ(name_of(point.p.outline), "#60000000");
    // The point owns copies: parsing the coding again leaves it intact.
    vexkit_parse_coding("fi=red,ot=blue", &coding.c);
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(point.p.fill.color, nullptr);
    EXPECT_EQ(point.p.fill.color->name(), "#a0a0a0");
    EXPECT_NE(point.p.outline.color, coding.c.ot.color);
}

// Points coded alike share their colours (one name and value for all, not
// two allocations each): freeing one, copying one out or setting one anew
// leaves the others as they were.
TEST(Coding, PointsCodedAlikeShareColoursSafely)
{
    Coding coding({"cl=constant,fi=#a0a0a0,ot=#60000000"});
    Coding depth({"cl=depth"});
    Point a, b, c;
    VexPolypoint::makeSymbol(&coding.c, &a.p);
    VexPolypoint::makeSymbol(&coding.c, &b.p);
    a.p.color_value = b.p.color_value = 325;
    // The depth has to be set before makeSymbol, which turns it into a colour during the call.
    c.p.color_value = 325;
    VexPolypoint::makeSymbol(&depth.c, &c.p);
    ASSERT_NE(a.p.outline.color, nullptr);
    // Addresses are compared here, not colour values: equal pointers prove the sharing, which
    // equal colours would not.
    EXPECT_EQ(a.p.outline.color, b.p.outline.color);
    EXPECT_EQ(a.p.fill.color_name, b.p.fill.color_name);
    EXPECT_NE(a.p.outline.color, coding.c.ot.color);  // not the coding's own
    {
        Point d;
        d.p.color_value = 325;
        VexPolypoint::makeSymbol(&depth.c, &d.p);
        EXPECT_EQ(d.p.fill.color, c.p.fill.color);  // one value per depth colour
    }  // d freed: c's colour stays
    ASSERT_NE(c.p.fill.color, nullptr);
    EXPECT_TRUE(c.p.fill.color->isValid());

    // A copy out of a point is its own; clearing or re-parsing a point's
    // colour leaves its sharers alone.
    Vex_Color own = {nullptr, nullptr};
    Vex_CopyColor(&a.p.outline, &own);
    EXPECT_NE(own.color, a.p.outline.color);
    EXPECT_EQ(*own.color, *a.p.outline.color);
    Vex_ClearColor(&own);
    Vex_ParseColor("blue", &a.p.outline);
    Vex_ClearColor(&a.p.fill);
    EXPECT_EQ(name_of(b.p.outline), "#60000000");
    // HexArgb is needed to see the alpha of 60; the plain name() would give only "#000000".
    EXPECT_EQ(b.p.outline.color->name(QColor::HexArgb), "#60000000");
    EXPECT_EQ(name_of(b.p.fill), "#a0a0a0");
    EXPECT_EQ(b.p.fill.color->name(), "#a0a0a0");
    EXPECT_EQ(a.p.outline.color->name(), "#0000ff");
}

TEST(Coding, DepthHueRamp)
{
    struct Case {
        double depth;
        double hue, lightness;
    };
    // Hue falls from 240 to 0 and lightness from 0.8 to 0.5 over 650 km, and both run on beyond
    // it. At 700 the hue is 240 - 258.5 = -18.5, which wraps to 341.5, and the lightness is 0.8 -
    // 0.323 = 0.477.
    const Case cases[] = {{0, 240, 0.8}, {325, 120, 0.65}, {650, 0, 0.5}, {700, 341.5, 0.477}};
    for (const Case& c : cases) {
        Coding coding({"cl=depth"});
        Point point;
        point.p.color_value = c.depth;
        VexPolypoint::makeSymbol(&coding.c, &point.p);
        EXPECT_EQ(point.p.color, VEX_COLOR_DEPTH);
        ASSERT_NE(point.p.fill.color, nullptr) << c.depth;
        const QColor hsl = point.p.fill.color->toHsl();
        EXPECT_NEAR(hsl.hslHueF() * 360.0, c.hue, 0.6) << c.depth;
        // The colour's text carries two decimals of lightness, an error of up to 0.005, which the
        // tolerance admits.
        EXPECT_NEAR(hsl.lightnessF(), c.lightness, 0.006) << c.depth;
        EXPECT_NEAR(hsl.hslSaturationF(), 1.0, 0.01) << c.depth;
        // An ordinary symbol gets its depth colour in fill alone; beachballs use fill_nodes as
        // well.
        EXPECT_EQ(point.p.fill_nodes.color, nullptr);
    }

    // A depth beyond the ramp's lightness range still gives its colour text;
    // Qt makes it an invalid colour, as it does any HSL part out of range.
    ErrorCapture errors;
    // Qt prints a warning for HSL parts out of range; nothing is asserted about it.
    vexkit_test::QtMessageCapture qt;
    Coding coding({"cl=depth"});
    Point deep;
    // A fill set beforehand shows that the depth colour replaces it even when the result is
    // invalid.
    Vex_ParseColor("#123456", &deep.p.fill);
    deep.p.color_value = 3000;
    VexPolypoint::makeSymbol(&coding.c, &deep.p);
    // The hue is 240 - 1107.7 = -867.7, plus three turns 212.3; the lightness is 0.8 - 1.385 =
    // -0.58.
    EXPECT_EQ(name_of(deep.p.fill), "212.3,1.00,-0.58");
    ASSERT_NE(deep.p.fill.color, nullptr);
    EXPECT_FALSE(deep.p.fill.color->isValid());
    EXPECT_EQ(errors.text(), "");
}

TEST(Coding, BeachballsTakeTheirTensor)
{
    ErrorCapture errors;
    Coding coding({"sy=bb,sz=15,szg=1.0,cl=depth,fd=1.0,fdg=1.0"});
    Point ball;
    const double m[6] = {0.3, -0.7, 0.4, 0.2, -0.1, 0.6};
    // The tensor must be in place before makeSymbol, which derives the beachball's P_nodes from
    // it.
    std::memcpy(ball.p.m, m, sizeof m);
    ball.p.color_value = 0;
    VexPolypoint::makeSymbol(&coding.c, &ball.p);
    EXPECT_EQ(ball.p.symbol, VEX_SYMBOL_BEACHBALL);
    EXPECT_NE(ball.p.P_nodes, nullptr);
    EXPECT_EQ(ball.p.size, 15);
    // A beachball gets the light tone as fill and the full one for its areas.
    ASSERT_TRUE(ball.p.fill.color && ball.p.fill_nodes.color);
    // Depth 0 has the ramp lightness 0.8, kept for fill_nodes; the fill lies half-way from there
    // to white, at 0.9.
    EXPECT_NEAR(ball.p.fill.color->toHsl().lightnessF(), 0.9, 0.006);
    EXPECT_NEAR(ball.p.fill_nodes.color->toHsl().lightnessF(), 0.8, 0.006);

    // No usable tensor: the symbol stays.
    Point plain;
    plain.p.symbol = VEX_SYMBOL_TRIANGLE;
    // The point's tensor is still zero, so the coding's "bb" is not applied, and no error is
    // reported.
    VexPolypoint::makeSymbol(&coding.c, &plain.p);
    EXPECT_EQ(plain.p.symbol, VEX_SYMBOL_TRIANGLE);
    EXPECT_EQ(plain.p.P_nodes, nullptr);
    EXPECT_EQ(errors.text(), "");
}

TEST(Coding, UnchangedMarkerLeavesProperties)
{
    Coding coding({"sy=circle,sz=7,szg=1,cl=constant,fi=red,fd=0.5,fdg=1"});
    // The markers are written straight into the parsed record, whose constants, gains and colours
    // stay filled in; makeSymbol has to ignore those.
    coding.c.symbol = VEX_CODING_UNCHANGED;
    coding.c.size = VEX_CODING_UNCHANGED;
    coding.c.color = VEX_CODING_UNCHANGED;
    coding.c.fader = VEX_CODING_UNCHANGED;
    Point point;
    // The preset values differ both from zero and from what the coding would give (circle, 7,
    // 0.5), so an unwanted write would show.
    point.p.symbol = VEX_SYMBOL_STAR;
    point.p.size = 3;
    point.p.opacity = 0.25;
    point.p.fader = 1;
    VexPolypoint::makeSymbol(&coding.c, &point.p);
    EXPECT_EQ(point.p.symbol, VEX_SYMBOL_STAR);
    EXPECT_EQ(point.p.size, 3);
    EXPECT_EQ(point.p.color, 0);
    EXPECT_EQ(point.p.fill.color, nullptr);
    EXPECT_DOUBLE_EQ(point.p.opacity, 0.25);
}

}  // namespace
