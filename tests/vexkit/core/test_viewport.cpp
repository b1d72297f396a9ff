// The viewport widget: options, the bounds each paint computes, fills and
// the paint callback.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QResizeEvent>

#include <cmath>
#include <string>
#include <vector>

#include "VexLayer.h"
#include "VexViewport.h"
#include "gx_names.h"
#include "gx_time.h"
#include "vexkit_fixture.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;
using vexkit_test::captureOutput;

namespace {

// Compares the bounds in effect, which a paint computes, and not the specified spc_ bounds. The
// tolerance is relative with a floor: 1e-9 for an expected 0, about 1e-6 for an expected 1000. The
// checks are non-fatal, so callers in a loop use SCOPED_TRACE to tell which case failed.
void expectBounds(const VexviewportItem& vp, double xl, double xr, double yb, double yt)
{
    EXPECT_NEAR(xl, vp.xleft, 1e-9 * (1 + std::fabs(xl)));
    EXPECT_NEAR(xr, vp.xright, 1e-9 * (1 + std::fabs(xr)));
    EXPECT_NEAR(yb, vp.ybottom, 1e-9 * (1 + std::fabs(yb)));
    EXPECT_NEAR(yt, vp.ytop, 1e-9 * (1 + std::fabs(yt)));
}

// std::stod throws on text that does not start with a number, so this suits options whose
// read-back is numeric. An unset bound should be checked through the record instead.
double readBack(TestViewport& t, const char* name) { return std::stod(t.get(name)); }

// One callback invocation. The size is copied out while the callback runs, so later checks need
// only compare the event pointer and do not read through it.
struct Call {
    int event;
    QResizeEvent* qevent;
    QSize size;
};

// The client data must be the address of a std::vector<Call> that outlives the registration. The
// tests declare the vector before the viewport, so it is destroyed after it.
int recordCall(int event, Gx_ClientData clientData, QEvent* qevent)
{
    auto* calls = static_cast<std::vector<Call>*>(clientData);
    // The cast is unchecked and relies on the event being a resize event or null. A null event
    // stays null and is recorded with the invalid QSize().
    auto* resize = static_cast<QResizeEvent*>(qevent);
    calls->push_back({event, resize, resize ? resize->size() : QSize()});
    return 0;
}

}  // namespace

TEST(Viewport, DefaultsAndReadBack)
{
    TestViewport t(300, 200);
    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        {"x", "0"},           {"width", "0"},         {"xtranslate", "0"},
        {"xgain", "1.000"},   {"ygain", "1.000"},     {"wtran", "none"},
        {"xmode", "lin"},     {"ymode", "lin"},       {"margin", "0 0 0 0"},
        {"opacity", ""},      {"preserve_xscale", ""}, {"x0", "0.000000000000000e+00"},
        {"y0", "0.000000000000000e+00"},
    };
    for (const auto& r : rows) {
        // Rows with an empty text do not pin down a read-back value; they check just that the
        // option exists.
        if (*r.text) {
            EXPECT_EQ(r.text, t.get(r.name)) << r.name;
        } else {
            EXPECT_TRUE(t.vp->hasOption(r.name)) << r.name;
        }
    }
    // Unset bounds hold the marker VEX_UNSET and not 0, which would be a legitimate bound.
    EXPECT_EQ(VEX_UNSET, t.record().spc_xleft);
    EXPECT_EQ(VEX_UNSET, t.record().xmin);
    EXPECT_EQ(VEX_ANCHOR_NW, t.record().anchor);
    EXPECT_EQ(1.0, t.record().opacity);
    EXPECT_STREQ("VexViewport", t.vp->class_name);
    // Commands have no read-back.
    EXPECT_EQ("", t.get("zoom"));
    EXPECT_EQ("", t.get("center"));
    // The display size is read-only.
    ErrorCapture errors;
    EXPECT_EQ(-1, t.set("display_width", "10"));
}

// With no bounds specified, the paint picks a range that suits the axis mode. A log axis cannot
// contain 0 or negative values, so it gets 0.1 to 10 where the other two modes get -10 to 10.
TEST(Viewport, UnsetBoundsDrawDefaultRanges)
{
    struct Case {
        const char* mode;
        double lo, hi;
    } cases[] = {{"lin", -10, 10}, {"log", 0.1, 10}, {"time", -10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestViewport t(300, 200);
        ASSERT_EQ(0, t.set("xmode", c.mode));
        ASSERT_EQ(0, t.set("ymode", c.mode));
        EXPECT_EQ(VEX_UNSET, t.record().xleft);  // nothing before the first draw
        t.paint();
        expectBounds(t.record(), c.lo, c.hi, c.lo, c.hi);
        EXPECT_EQ("300", t.get("display_width"));
        EXPECT_EQ("200", t.get("display_height"));
    }
}

// Equal bounds would give a zero range and no usable scale, so the paint widens them. The expected
// pair is v * 0.9 and v * 1.1: 5 gives 4.5 and 5.5, while -5 gives -4.5 and -5.5, so the first
// bound is then the larger one. Scaling cannot widen 0, which falls back to -10 and 10.
TEST(Viewport, DegenerateRangesGetWidth)
{
    struct Case {
        double v;
        double lo, hi;
    } cases[] = {{5, 4.5, 5.5}, {0, -10, 10}, {-5, -4.5, -5.5}};
    for (const Case& c : cases) {
        TestViewport t(200, 200, c.v, c.v, c.v, c.v);
        t.paint();
        expectBounds(t.record(), c.lo, c.hi, c.lo, c.hi);
        EXPECT_EQ(c.v, readBack(t, "xleft"));  // the specified bounds stay
    }
}

// Follows the specified bounds from option text to record and back. How a text is read depends on
// the mode and transformation in force at the moment it is set, so the order of the set calls
// matters throughout this test.
TEST(Viewport, BoundOptions)
{
    ErrorCapture errors;
    TestViewport t(200, 200);
    ASSERT_EQ(0, t.set("xleft", "-2.5"));
    EXPECT_EQ("-2.500000000000000e+00", t.get("xleft"));
    // Empty text is no parse error for a bound: it puts the bound back to unset.
    ASSERT_EQ(0, t.set("xleft", ""));
    EXPECT_EQ(VEX_UNSET, t.record().spc_xleft);

    // Time axes read time texts.
    ASSERT_EQ(0, t.set("xmode", "time"));
    ASSERT_EQ(0, t.set("xright", "2024-01-31T12:00:00"));
    double epoch = 0;
    ASSERT_EQ(0, gx_str2epoch("2024-01-31T12:00:00", &epoch));
    EXPECT_EQ(epoch, t.record().spc_xright);
    EXPECT_EQ(-1, t.set("xright", "yesterday"));
    EXPECT_EQ(epoch, t.record().spc_xright);
    // Drops the message left by "yesterday", so the next take() returns the ytop message alone.
    errors.take();

    // Mercator y bounds are latitudes outside and ordinates inside.
    ASSERT_EQ(0, t.set("wtran", "merc"));
    // wtran must already be "merc" here, because the latitude is converted to an ordinate when the
    // option is set. Reading the option back applies the inverse, so 60 returns as 60.
    ASSERT_EQ(0, t.set("ytop", "60"));
    EXPECT_NEAR(vexkit_merc_lat2y(60), t.record().spc_ytop, 1e-12);
    EXPECT_NEAR(60.0, readBack(t, "ytop"), 1e-12);
    ASSERT_EQ(0, t.set("ybottom", "-90"));
    EXPECT_EQ(-100000, t.record().spc_ybottom);

    // Text that is no number is an error and keeps the value.
    ASSERT_EQ(0, t.set("wtran", "none"));
    EXPECT_EQ(-1, t.set("ytop", "abc"));
    EXPECT_EQ("viewport_parse_ybound: Cannot parse 'abc' for ytop.\n", errors.take());
    // Going back to wtran "none" does not convert the stored number. The record still holds the
    // Mercator ordinate of 60, and the failed set has not touched it either.
    EXPECT_NEAR(vexkit_merc_lat2y(60), t.record().spc_ytop, 1e-12);
    // xmode is still "time" from above, and the next check needs xleft to be read as a plain
    // number. "nan" is refused although C number parsing accepts it.
    ASSERT_EQ(0, t.set("xmode", "lin"));
    EXPECT_EQ(-1, t.set("xleft", "nan"));
    EXPECT_EQ("viewport_parse_xbound: Cannot parse 'nan' for xleft.\n", errors.take());
}

TEST(Viewport, ModeTransformationAndMarginErrors)
{
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    } cases[] = {
        {"xmode", "logarithmic", "viewport_parse_mode: illegal value for mode: 'logarithmic'\n"},
        {"ymode", "", "viewport_parse_mode: illegal value for mode: ''\n"},
        {"wtran", "utm", "viewport_parse_tran: illegal value for tran: 'utm'\n"},
        {"margin", "1 2 3 4 5", "viewport_parse_margin: Unable to parse '1 2 3 4 5' - too many arguments.\n"},
        {"margin", "x", "viewport_parse_margin: Unable to parse 'x' for mleft.\n"},
        {"margin", "1 2x", "viewport_parse_margin: Unable to parse '2x' for mright.\n"},
        {"margin", "1 2 3.5", "viewport_parse_margin: Unable to parse '3.5' for mbottom.\n"},
        {"margin", "1 2 3 99999999999", "viewport_parse_margin: Unable to parse '99999999999' for mtop.\n"},
        {"xtranslate", "left", "viewport_parse_translate: Cannot parse 'left' for xtranslate.\n"},
        {"ygain", "big", "viewport_parse_gain: Cannot parse 'big' for ygain.\n"},
    };
    // A refused value must leave the whole record as it was. The margin, xmode and wtran start
    // from settings that differ from the defaults, so both a reset to the default and a partial
    // store would show up.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        ErrorCapture errors;
        TestViewport t(200, 200);
        ASSERT_EQ(0, t.set("margin", "7 8 9 10"));
        ASSERT_EQ(0, t.set("xmode", "log"));
        ASSERT_EQ(0, t.set("wtran", "edp"));
        EXPECT_EQ(-1, t.set(c.name, c.value));
        EXPECT_EQ(c.message, errors.take());
        // Several margin cases fail after earlier fields have parsed, such as "1 2x", where 1 is
        // valid. Reading back "7 8 9 10" shows that the four fields are stored together or not at
        // all. The value 99999999999 parses as digits but does not fit an int.
        EXPECT_EQ("7 8 9 10", t.get("margin"));
        EXPECT_EQ("log", t.get("xmode"));
        EXPECT_EQ("lin", t.get("ymode"));
        EXPECT_EQ("edp", t.get("wtran"));
        EXPECT_EQ("0", t.get("xtranslate"));
        EXPECT_EQ("1.000", t.get("ygain"));
    }
}

// Margin text holds up to four integers in the order left, right, bottom, top. The base follows
// the C prefixes, so "0x10" is 16 and "010" is octal 8. Negative values are accepted, and runs of
// spaces and tabs count as one separator.
TEST(Viewport, MarginFields)
{
    struct Case {
        const char* text;
        int l, r, b, t;
    } cases[] = {{"10 20", 10, 20, 0, 0}, {"", 0, 0, 0, 0}, {"0x10 010 -3 4", 16, 8, -3, 4},
                 {"\t5   6 ", 5, 6, 0, 0}};
    for (const Case& c : cases) {
        TestViewport t(200, 200);
        // Starting from ones shows that fields missing from the new text become 0 and do not keep
        // their former value: "10 20" ends as 10 20 0 0.
        ASSERT_EQ(0, t.set("margin", "1 1 1 1"));
        ASSERT_EQ(0, t.set("margin", c.text)) << c.text;
        const VexviewportItem& vp = t.record();
        EXPECT_EQ(c.l, vp.mleft) << c.text;
        EXPECT_EQ(c.r, vp.mright) << c.text;
        EXPECT_EQ(c.b, vp.mbottom) << c.text;
        EXPECT_EQ(c.t, vp.mtop) << c.text;
    }
}

// With margins 10 20 5 15 on 100 x 80 pixels, the plot area covers x 10 to 79 and y 15 to 74,
// since 100 - 20 = 80 and 80 - 5 = 75 are the first pixels beyond it. The probes sit on both sides
// of these edges, so an error of one pixel fails.
TEST(Viewport, FillsFrameAndPlotArea)
{
    TestViewport t(100, 80, 0, 1, 0, 1);
    ASSERT_EQ(0, t.set("margin", "10 20 5 15"));
    ASSERT_EQ(0, t.set("fill_frame", "#ff0000"));
    ASSERT_EQ(0, t.set("fill", "#0000ff"));
    QImage image = t.paint();
    struct Probe {
        int x, y;
        QRgb rgb;
    } probes[] = {
        {0, 0, qRgb(255, 0, 0)},    {9, 40, qRgb(255, 0, 0)},   {10, 15, qRgb(0, 0, 255)},
        {79, 74, qRgb(0, 0, 255)},  {80, 40, qRgb(255, 0, 0)},  {50, 14, qRgb(255, 0, 0)},
        {50, 75, qRgb(255, 0, 0)},  {99, 79, qRgb(255, 0, 0)},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(p.rgb, image.pixel(p.x, p.y)) << p.x << "," << p.y;

    // Half opacity blends both fills; no colour paints nothing.
    ASSERT_EQ(0, t.set("opacity", "0.5"));
    ASSERT_EQ(0, t.set("fill_frame", ""));
    image = t.paint();
    EXPECT_EQ(0, qAlpha(image.pixel(0, 0)));
    // Half of 255 is 127.5, so either rounding is allowed. With the frame colour removed, the
    // corner is fully transparent and no red shows through the blue fill.
    EXPECT_NEAR(128, qAlpha(image.pixel(50, 40)), 1);
    EXPECT_EQ(0, qRed(image.pixel(50, 40)));
}

TEST(Viewport, TooSmallPlotAreaSkipsBoundsFillAndCallback)
{
    std::vector<Call> calls;
    TestViewport t(100, 100, 0, 1, 0, 1);
    // The left and right margins add up to the full width of 100, which leaves a plot area zero
    // pixels wide.
    ASSERT_EQ(0, t.set("margin", "60 40 0 0"));
    ASSERT_EQ(0, t.set("fill", "blue"));
    ASSERT_EQ(0, t.set("fill_frame", "red"));
    t.paint();  // takes the pending resize
    // The callback is registered after the first paint, so the initial resize is not recorded and
    // the stale code is the one left pending for the paints below.
    t.vp->registerPaintCallback(recordCall, &calls);
    t.vp->setPaintStale();
    const QImage image = t.paint();
    // Bounds 0 to 1 were specified, but the bounds in effect stay unset because neither paint so
    // far had a plot area to compute them for.
    EXPECT_EQ(VEX_UNSET, t.record().xleft);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(70, 50));  // the frame is still filled
    ASSERT_EQ(0, t.set("margin", "0 0 0 0"));
    t.paint();
    ASSERT_EQ(1u, calls.size());
    // The stale code set before the skipped paint is still pending. It is delivered by the first
    // paint that has a plot area, so a callback does not miss a change made while the widget was
    // too small.
    EXPECT_EQ(VEX_PAINT_STALE, calls[0].event);
}

// A callback runs when a paint has something to report: a resize or an explicit stale mark. The
// paint hands over the code and clears it, so repeating the paint without a new cause makes no
// further call.
TEST(Viewport, PaintCallbackCodes)
{
    std::vector<Call> calls;
    TestViewport t(200, 150, 0, 1, 0, 1);
    t.vp->registerPaintCallback(recordCall, &calls);
    t.paint();  // the first paint follows the initial resize
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(VEX_RESIZE, calls[0].event);
    // The event passed on is the one the record keeps, compared by address. The size was copied
    // during the callback.
    EXPECT_EQ(t.record().resize_event, calls[0].qevent);
    EXPECT_EQ(QSize(200, 150), calls[0].size);

    t.paint();  // nothing pending
    EXPECT_EQ(1u, calls.size());

    t.resize(300, 150);
    t.paint();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(VEX_RESIZE, calls[1].event);
    EXPECT_EQ(QSize(300, 150), calls[1].size);

    t.vp->setPaintStale();
    EXPECT_EQ(VEX_PAINT_STALE, t.record().paint_stale);
    t.paint();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(VEX_PAINT_STALE, calls[2].event);
    // If the flag were not cleared, the next paint would report the same change again.
    EXPECT_EQ(0, t.record().paint_stale);
    t.paint();
    EXPECT_EQ(3u, calls.size());

    // Without a callback the code is still consumed.
    t.vp->registerPaintCallback(nullptr, nullptr);
    t.vp->setPaintStale();
    t.paint();
    EXPECT_EQ(0, t.record().paint_stale);
}

// A kept scale holds the pixels per unit constant and changes the range about its centre. 400
// pixels for 10 units is 40 per unit, so 800 pixels show 20 units about 5, from -5 to 15. Halving
// the height from 300 to 150 leaves 5 units, from 2.5 to 7.5. Without the option the range stays
// and the scale stretches.
TEST(Viewport, PreserveScaleOnResize)
{
    struct Case {
        const char* label;
        bool keep_x, keep_y;
        int w2, h2;
        double xl, xr, yb, yt;
    } cases[] = {
        {"x kept, twice as wide", true, false, 800, 300, -5, 15, 0, 10},
        {"y kept, half as high", false, true, 400, 150, 0, 10, 2.5, 7.5},
        {"neither kept", false, false, 800, 150, 0, 10, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestViewport t(400, 300, 0, 10, 0, 10);
        ASSERT_EQ(0, t.set("preserve_xscale", c.keep_x ? "1" : "0"));
        ASSERT_EQ(0, t.set("preserve_yscale", c.keep_y ? "yes" : "no"));
        // This paint settles the scale at the first size; the resize that follows is measured
        // against it.
        t.paint();
        t.resize(c.w2, c.h2);
        t.paint();
        expectBounds(t.record(), c.xl, c.xr, c.yb, c.yt);
        // The adjusted range is also written to the specified bounds, which is what the option
        // reads back, so a later paint starts from the new range.
        EXPECT_NEAR(c.xl, readBack(t, "xleft"), 1e-9);
        EXPECT_NEAR(c.yt, readBack(t, "ytop"), 1e-9);
    }

    // With margins the scale is per plot pixel: 100 -> 300 plot pixels.
    TestViewport t(140, 100, 0, 10, 0, 10);
    ASSERT_EQ(0, t.set("margin", "30 10 0 0"));
    ASSERT_EQ(0, t.set("preserve_xscale", "1"));
    t.paint();
    t.resize(340, 100);
    t.paint();
    // The margins take 40 pixels at both widths. At first 100 plot pixels show 10 units, 10 pixels
    // per unit, so 300 plot pixels show 30 units about 5. Using the full widget widths would give
    // a different range.
    expectBounds(t.record(), -10, 20, 0, 10);
}

// The x range fixes the scale and the y range is recomputed from it: 400 pixels for 20 units is 20
// per unit, so 200 pixels of height hold 10 y units. At aspect 2 a y unit is as long as two x
// units, 40 pixels, which leaves 5. With center_yscale the middle of the old range, 50, is kept in
// place of the bottom.
TEST(Viewport, ConstantAspect)
{
    struct Case {
        const char* label;
        const char* aspect;
        const char* center;
        double yb, yt;
    } cases[] = {
        // 400 x 200 plot pixels, x range 20: y spans 10 units at aspect 1.
        {"bottom stays", "1", "0", 0, 10},
        {"about the centre", "1", "1", 45, 55},
        {"two x units per y unit", "2", "0", 0, 5},
        {"off", "0", "0", 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestViewport t(400, 200, 0, 20, 0, 100);
        ASSERT_EQ(0, t.set("constant_aspect", c.aspect));
        ASSERT_EQ(0, t.set("center_yscale", c.center));
        t.paint();
        expectBounds(t.record(), 0, 20, c.yb, c.yt);
        EXPECT_NEAR(c.yt, readBack(t, "ytop"), 1e-9);
        double x0, y0, x1, y1;
        ASSERT_EQ(0, t.vp->pcoords(0, c.yb, &x0, &y0, 0));
        ASSERT_EQ(0, t.vp->pcoords(1, c.yb + 1, &x1, &y1, 0));
        if (std::string(c.aspect) == "1") {
            // The y difference is taken the other way round because pixel y grows downwards while
            // world y grows upwards.
            EXPECT_NEAR(x1 - x0, y0 - y1, 1e-9);  // a unit spans as many pixels on both axes
        }
    }

    // It needs all four bounds.
    TestViewport t(400, 200);
    ASSERT_EQ(0, t.set("xleft", "0"));
    ASSERT_EQ(0, t.set("xright", "20"));
    ASSERT_EQ(0, t.set("constant_aspect", "1"));
    t.paint();
    // With y unset, the aspect is not applied and the option does not fill in the specified
    // bounds. The y axis draws its default range instead.
    EXPECT_EQ(VEX_UNSET, t.record().spc_ytop);
    expectBounds(t.record(), 0, 20, -10, 10);
}

TEST(Viewport, TranslateAndApply)
{
    // The plot area width: the widget is 30 pixels wider to make room for the margins of 20 and
    // 10. An offset of W therefore moves the view by one whole range, 10 units.
    const int W = 200;
    TestViewport t(W + 30, 100, 0, 10, 0, 10);
    ASSERT_EQ(0, t.set("margin", "20 10 0 0"));
    t.paint();
    ASSERT_EQ(0, t.set("xtranslate", std::to_string(W)));
    // The bounds follow at once, and again at the next draw.
    expectBounds(t.record(), 10, 20, 0, 10);
    t.paint();
    expectBounds(t.record(), 10, 20, 0, 10);
    // While an offset is pending the specified bounds keep their old values; just the bounds in
    // effect move.
    EXPECT_EQ(0, t.record().spc_xleft);

    // "apply" folds the pending offset into the specified bounds and sets it to 0. Both must
    // happen together, or the paint below would shift the view a second time.
    ASSERT_EQ(0, t.set("xtranslate", "apply"));
    EXPECT_EQ("0", t.get("xtranslate"));
    EXPECT_EQ(10, t.record().spc_xleft);
    EXPECT_EQ(20, t.record().spc_xright);
    t.paint();
    expectBounds(t.record(), 10, 20, 0, 10);

    // "%f" texts are read as whole pixels; a positive y offset lowers y.
    ASSERT_EQ(0, t.set("ytranslate", "50.9"));
    EXPECT_EQ("50", t.get("ytranslate"));
    t.paint();
    // The fraction is cut off, not rounded. 50 of the 100 plot pixels are half of the 10 unit
    // range, so 0 to 10 becomes -5 to 5.
    expectBounds(t.record(), 10, 20, -5, 5);
    ASSERT_EQ(0, t.set("ytranslate", "apply"));
    // Empty text means no offset. The shift has already been applied, so clearing the option does
    // not undo it.
    ASSERT_EQ(0, t.set("ytranslate", ""));
    t.paint();
    expectBounds(t.record(), 10, 20, -5, 5);
}

// A gain multiplies the range while the value under the anchor pixel stays put. With gain 2 the 10
// units become 20: anchored at pixel 120, the middle of the plot area, 5 stays in place and the
// bounds become 5 - 10 and 5 + 10. The anchor is a widget pixel, so it includes the left margin.
TEST(Viewport, GainAndApply)
{
    struct Case {
        const char* label;
        int anchor;  // x pixel; plot area starts at 20 and is 200 wide
        double xl, xr;
    } cases[] = {{"left edge", 20, 0, 20}, {"centre", 120, -5, 15}, {"right edge", 220, -10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestViewport t(230, 100, 0, 10, 0, 10);
        ASSERT_EQ(0, t.set("margin", "20 10 0 0"));
        ASSERT_EQ(0, t.set("xgain_anchor", std::to_string(c.anchor)));
        ASSERT_EQ(0, t.set("xgain", "2"));
        EXPECT_EQ("2.000", t.get("xgain"));
        EXPECT_EQ(VEX_UNSET, t.record().xleft);  // a gain waits for the draw
        t.paint();
        expectBounds(t.record(), c.xl, c.xr, 0, 10);
        ASSERT_EQ(0, t.set("xgain", "apply"));
        EXPECT_EQ("1.000", t.get("xgain"));
        t.paint();
        // The applied gain now lives in the specified bounds and the gain is back at 1, so the
        // view must not grow again.
        expectBounds(t.record(), c.xl, c.xr, 0, 10);
    }
}

// On a log axis a gain scales the decades about the anchor: out (gain 2) and
// in (gain 0.5) from the same anchor, and about the left edge, which stays.
TEST(Viewport, GainOnALogAxisScalesDecades)
{
    // 1 to 100 is two decades with 10 in the middle. Gain 2 makes four decades, from 10^-1 to
    // 10^3, and gain 0.5 makes one, from 10^0.5 to 10^1.5. Anchored at the left edge, 1 stays and
    // the upper exponent becomes 4 or 1.
    struct Case {
        const char* label;
        int anchor;
        const char* gain;
        double xl, xr;
    } cases[] = {
        {"out about the centre", 120, "2", 0.1, 1000},
        {"in about the centre", 120, "0.5", std::sqrt(10.0), std::pow(10.0, 1.5)},
        {"out about the left edge", 20, "2", 1, 10000},
        {"in about the left edge", 20, "0.5", 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestViewport t(230, 100, 1, 100, 0, 10);
        ASSERT_EQ(0, t.set("margin", "20 10 0 0"));
        ASSERT_EQ(0, t.set("xmode", "log"));
        ASSERT_EQ(0, t.set("xgain_anchor", std::to_string(c.anchor)));
        ASSERT_EQ(0, t.set("xgain", c.gain));
        t.paint();
        expectBounds(t.record(), c.xl, c.xr, 0, 10);
    }
}

// A zoom factor multiplies the distance from the given point to each bound, so factors below 1
// zoom in. About x 5 with factor 0.5, the left bound becomes 5 - 5 * 0.5 = 2.5. The two axes have
// separate factors, as the corner case shows.
TEST(Viewport, ZoomKeepsThePointInPlace)
{
    struct Case {
        const char* label;
        const char* zoom;
        double xl, xr, yb, yt;
    } cases[] = {
        {"halve about the centre", "5 50 0.5 0.5", 2.5, 7.5, 25, 75},
        {"about a corner", "0 0 0.5 2", 0, 5, 0, 200},
        {"empty does nothing", "", 0, 10, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestViewport t(200, 100, 0, 10, 0, 100);
        t.paint();
        ASSERT_EQ(0, t.set("zoom", c.zoom));
        t.paint();
        expectBounds(t.record(), c.xl, c.xr, c.yb, c.yt);
    }

    // On a Mercator map the point is a latitude and stays under its pixel.
    TestViewport t(200, 200);
    ASSERT_EQ(0, t.set("wtran", "merc"));
    t.setBounds(-20, 20, -60, 60);
    t.paint();
    double px, py, qx, qy;
    // The pixel position of the point is taken before the zoom and compared after it. This checks
    // the result in the space the user sees, without spelling out the Mercator bounds.
    ASSERT_EQ(0, t.vp->pcoords(10, 45, &px, &py, 0));
    ASSERT_EQ(0, t.set("zoom", "10 45 0.25 0.25"));
    t.paint();
    ASSERT_EQ(0, t.vp->pcoords(10, 45, &qx, &qy, 0));
    EXPECT_NEAR(px, qx, 1e-6);
    EXPECT_NEAR(py, qy, 1e-6);
}

// The number of arguments is checked as well as each field, and a message names the field that
// failed. Non-finite numbers such as "inf" and incomplete ones such as "0x" are refused like plain
// text.
TEST(Viewport, ZoomAndCenterErrors)
{
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    } cases[] = {
        {"zoom", "1 2 3", "viewport_parse_zoom: Unable to parse '1 2 3' - Need 4 arguments (xw, yw, xfactor, yfactor).\n"},
        {"zoom", "a 2 3 4", "viewport_parse_zoom: Unable to parse 'a' for xw.\n"},
        {"zoom", "1 2b 3 4", "viewport_parse_zoom: Unable to parse '2b' for yw.\n"},
        {"zoom", "1 2 x 4", "viewport_parse_zoom: Unable to parse 'x' for factor.\n"},
        {"zoom", "1 2 3 inf", "viewport_parse_zoom: Unable to parse 'inf' for factor.\n"},
        {"center", "1", "viewport_parse_center: Unable to parse '1' - Need 2 arguments (xwc, ywc).\n"},
        {"center", "1 2 3", "viewport_parse_center: Unable to parse '1 2 3' - Need 2 arguments (xwc, ywc).\n"},
        {"center", "q 2", "viewport_parse_center: Unable to parse 'q' for xwc.\n"},
        {"center", "1 0x", "viewport_parse_center: Unable to parse '0x' for ywc.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        ErrorCapture errors;
        TestViewport t(200, 100, 0, 10, 0, 100);
        // Zooming needs a drawn view, so without this paint the zoom cases could fail for that
        // reason and not for their text.
        t.paint();
        EXPECT_EQ(-1, t.set(c.name, c.value));
        EXPECT_EQ(c.message, errors.take());
        // Errors in a late field, such as the factor in "1 2 x 4", must not leave the bounds
        // partly changed.
        EXPECT_EQ(0, t.record().spc_xleft);
        EXPECT_EQ(100, t.record().spc_ytop);
    }

    // Before any draw there is no view to zoom.
    ErrorCapture errors;
    TestViewport t(200, 100);
    EXPECT_EQ(-1, t.set("zoom", "1 1 0.5 0.5"));
    EXPECT_EQ("viewport_parse_zoom: No drawn plot area to zoom in '1 1 0.5 0.5'.\n", errors.take());
}

// Centring moves the view and keeps its extent: 10 by 20 units about 100, -50 gives 95 to 105 and
// -60 to -40. The arguments are x then y, so longitude comes before latitude. For "edp" the
// reference point latr, lonr moves instead and the bounds become symmetric about 0.
TEST(Viewport, CenterKeepsTheRanges)
{
    struct Case {
        const char* wtran;
        const char* center;
        double xl, xr, yb, yt, latr, lonr;
    } cases[] = {
        {"none", "100 -50", 95, 105, -60, -40, 0, 0},
        {"edp", "20 45", -5, 5, -10, 10, 45, 20},
        {"geog", "20 45", 15, 25, 35, 55, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wtran);
        TestViewport t(200, 100);
        ASSERT_EQ(0, t.set("wtran", c.wtran));
        t.setBounds(0, 10, 0, 20);
        t.paint();
        ASSERT_EQ(0, t.set("center", c.center));
        t.paint();
        expectBounds(t.record(), c.xl, c.xr, c.yb, c.yt);
        EXPECT_EQ(c.latr, t.record().latr);
        EXPECT_EQ(c.lonr, t.record().lonr);
    }

    // Mercator: the latitude given comes to the middle of the view.
    TestViewport t(200, 200);
    ASSERT_EQ(0, t.set("wtran", "merc"));
    t.setBounds(-20, 20, -30, 30);
    t.paint();
    ASSERT_EQ(0, t.set("center", "10 60"));
    t.paint();
    double lon, lat;
    // Without margins, pixel 100, 100 is the middle of the 200 x 200 view. The middle is taken in
    // Mercator ordinates, so the mean of the two bounding latitudes would not be a valid check.
    ASSERT_EQ(0, t.vp->wcoords(100, 100, &lon, &lat, 0));
    EXPECT_NEAR(10, lon, 1e-9);
    EXPECT_NEAR(60, lat, 1e-9);
}

// The item's x and y give the position of the anchor point, and the box is placed around it. The
// sizes are odd on purpose of the arithmetic: half of 101 is taken as 50 and half of 77 as 38,
// while the far corner adds the full size, so no pixel is lost.
TEST(Viewport, ComputeBBFollowsTheAnchor)
{
    struct Case {
        Vex_Anchor anchor;
        int x1, y1;
    } cases[] = {
        {VEX_ANCHOR_N, 50 - 50, 40},       {VEX_ANCHOR_NE, 50 - 101, 40},
        {VEX_ANCHOR_E, 50 - 101, 40 - 38}, {VEX_ANCHOR_SE, 50 - 101, 40 - 77},
        {VEX_ANCHOR_S, 50 - 50, 40 - 77},  {VEX_ANCHOR_SW, 50, 40 - 77},
        {VEX_ANCHOR_W, 50, 40 - 38},       {VEX_ANCHOR_NW, 50, 40},
        {VEX_ANCHOR_CENTER, 50 - 50, 40 - 38},
    };
    TestViewport t(101, 77);
    t.record().w = 101;
    t.record().h = 77;
    t.record().x = 50;
    t.record().y = 40;
    for (const Case& c : cases) {
        t.record().anchor = c.anchor;
        t.vp->computeBB();
        const Vexheader& h = t.record().header;
        EXPECT_EQ(c.x1, h.x1) << c.anchor;
        EXPECT_EQ(c.y1, h.y1) << c.anchor;
        EXPECT_EQ(c.x1 + 101, h.x2) << c.anchor;
        EXPECT_EQ(c.y1 + 77, h.y2) << c.anchor;
    }
    // Before the first paint the size is taken as 2000.
    t.record().w = 0;
    t.record().anchor = VEX_ANCHOR_NW;
    t.vp->computeBB();
    EXPECT_EQ(2050, t.record().header.x2);
}

// The limits are inclusive at both ends: 80 = 100 - 20 and 75 = 80 - 5 still count as inside,
// although the last filled pixels of such a plot area are 79 and 74. Points on the closing edge of
// the frame therefore belong to the plot.
TEST(Viewport, IsInsideViewport)
{
    TestViewport t(100, 80);
    ASSERT_EQ(0, t.set("margin", "10 20 5 15"));
    t.paint();
    const struct {
        int x, y, inside;
    } cases[] = {{10, 15, 1}, {80, 75, 1}, {9, 40, 0}, {81, 40, 0}, {50, 14, 0}, {50, 76, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.inside, t.vp->isInsideViewport(c.x, c.y)) << c.x << "," << c.y;
}

// A width above 0 replaces the widget width for drawing, while the height left at its default 0
// still follows the widget. Pixel 119 is the last one filled, and the rest of the widget stays
// transparent.
TEST(Viewport, SpecifiedSizeOverridesTheWidget)
{
    TestViewport t(300, 200, 0, 1, 0, 1);
    ASSERT_EQ(0, t.set("width", "120"));
    ASSERT_EQ(0, t.set("fill", "#00ff00"));
    const QImage image = t.paint();
    EXPECT_EQ("120", t.get("display_width"));
    EXPECT_EQ("200", t.get("display_height"));
    EXPECT_EQ(qRgb(0, 255, 0), image.pixel(119, 100));
    EXPECT_EQ(0, qAlpha(image.pixel(120, 100)));
}

TEST(Viewport, ItemsStackInTheGridCell)
{
    TestViewport t(160, 120);
    auto* below = new QWidget();
    auto* above = new QWidget();
    // Registering reparents the widget to the viewport, which then deletes it as a Qt child, so
    // the test does not free either one.
    t.vp->registerItem(below);
    t.vp->registerItem(above);
    EXPECT_EQ(t.vp, below->parentWidget());
    EXPECT_EQ(2, t.vp->layout->count());
    // Forces the layout to assign geometries now; otherwise they would wait for event processing.
    // Both items get the full area because they share one cell.
    t.vp->layout->activate();
    EXPECT_EQ(QRect(0, 0, 160, 120), below->geometry());
    EXPECT_EQ(QRect(0, 0, 160, 120), above->geometry());
    const QObjectList& children = t.vp->children();
    // Qt stacks siblings in the order of the child list, with later ones on top, so the index
    // stands for the stacking order.
    EXPECT_LT(children.indexOf(below), children.indexOf(above));  // last registered on top
    EXPECT_EQ(above, children.back());
}

TEST(Viewport, ParentAndConstruction)
{
    QWidget host;
    // The host owns this viewport and deletes it on leaving the scope. The second one has no
    // parent and lives on the stack, so it must not be deleted by anyone else.
    auto* vp = new VexViewport(&host);
    EXPECT_EQ(&host, vp->parentWidget());
    EXPECT_EQ(&host, vp->viewport.parent);
    EXPECT_EQ(nullptr, vp->viewport.layer);
    EXPECT_EQ(0, vp->debug);
    VexViewport alone(nullptr);
    EXPECT_EQ(nullptr, alone.viewport.parent);
}

TEST(Viewport, PaintsIntoItsLayerOnlyWhileStale)
{
    std::vector<Call> calls;
    TestViewport t(120, 90, 0, 1, 0, 1);
    ASSERT_EQ(0, t.set("fill", "#00ff00"));
    auto* layer = new VexLayer(t.vp);
    t.vp->setLayer(layer);
    t.vp->registerPaintCallback(recordCall, &calls);

    QImage image = t.paint();
    ASSERT_NE(nullptr, layer->layer.pixmap);
    EXPECT_EQ(QSize(120, 90), layer->layer.pixmap->size());
    EXPECT_EQ(qRgb(0, 255, 0), layer->layer.pixmap->toImage().pixel(60, 45));
    EXPECT_EQ(qRgb(0, 255, 0), image.pixel(60, 45));  // shown by the layer widget
    EXPECT_FALSE(layer->isStale());
    ASSERT_EQ(1u, calls.size());

    // A clean layer keeps its pixmap: no draw, so no callback and old bounds.
    t.setBounds(5, 6, 5, 6);
    t.vp->setPaintStale();
    image = t.paint();
    EXPECT_EQ(1u, calls.size());
    EXPECT_EQ(0, t.record().xleft);
    EXPECT_EQ(qRgb(0, 255, 0), image.pixel(60, 45));

    layer->setStale();
    t.paint();
    ASSERT_EQ(2u, calls.size());
    // The viewport's stale code survived the paint that reused the pixmap and arrives with the
    // first real draw, together with the new bounds.
    EXPECT_EQ(VEX_PAINT_STALE, calls[1].event);
    EXPECT_EQ(5, t.record().xleft);
}

TEST(Viewport, DebugLines)
{
    TestViewport t(120, 90, 0, 1, 0, 1);
    // The debug lines print registered names, so the viewport needs one before the paint for the
    // expected text to match.
    ASSERT_EQ(0, Gx_SetName("plot", "VexViewport", t.vp));
    t.vp->debug = 1;
    std::string out = captureOutput(1, [&] { t.paint(); });
    EXPECT_NE(std::string::npos, out.find("Resize 120 x 90\n")) << out;
    // Matching both lines as one string also checks their order: the bounding box is computed
    // inside the paint, right after it is announced.
    EXPECT_NE(std::string::npos, out.find("Painting viewport plot.\nVexViewport::computeBB: 0 0 120 90\n"))
        << out;

    auto* layer = new VexLayer(t.vp);
    ASSERT_EQ(0, Gx_SetName("cache", "VexLayer", layer));
    t.vp->setLayer(layer);
    out = captureOutput(1, [&] { t.paint(); });
    EXPECT_NE(std::string::npos, out.find("Painting viewport plot to layer cache.\n")) << out;
    t.vp->debug = 0;
    EXPECT_EQ("", captureOutput(1, [&] { t.paint(); }));
    // Unregisters the names while both objects still exist; they are destroyed when the test ends.
    Gx_RemoveObject(layer);
    Gx_RemoveObject(t.vp);
}

TEST(Viewport, TypedCallsAgreeWithTheirOptions)
{
    // The options read their text and call the typed calls: the same numbers
    // give the same specified bounds, bit for bit.
    auto specified = [](const VexviewportItem& r) {
        // The vectors are compared element by element with exact equality and no tolerance, so the
        // two paths must do the same arithmetic in the same order.
        return std::vector<double>{r.spc_xleft, r.spc_xright, r.spc_ybottom, r.spc_ytop, r.latr,
                                   r.lonr};
    };
    struct Case {
        const char* wtran;
        double xw, yw, xf, yf;
    } cases[] = {
        {"none", 3.25, 71.5, 0.5, 0.25},
        {"merc", 10, 45, 1.0 / 1.2, 1.0 / 1.2},
        {"edp", -5, 12, 2.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wtran);
        TestViewport text(200, 100, 0, 10, 0, 100);
        TestViewport typed(200, 100, 0, 10, 0, 100);
        for (TestViewport* t : {&text, &typed}) {
            ASSERT_EQ(0, t->set("wtran", c.wtran));
            // The map cases need bounds that make sense as longitudes and latitudes; the plain
            // case keeps the range 0 to 100 in y.
            if (std::string(c.wtran) != "none")
                t->setBounds(-20, 20, -30, 30);
            t->paint();
        }
        char command[128];
        // Seventeen significant digits reproduce a double exactly, which matters for 1.0 / 1.2.
        // Four such numbers of at most 24 characters, with separators and the terminator, need 100
        // bytes and fit the buffer.
        snprintf(command, sizeof command, "%.17g %.17g %.17g %.17g", c.xw, c.yw, c.xf, c.yf);
        ASSERT_EQ(0, text.set("zoom", command));
        ASSERT_EQ(0, typed.vp->zoomAbout(c.xw, c.yw, c.xf, c.yf));
        EXPECT_EQ(specified(text.record()), specified(typed.record()));

        // Both viewports are painted so that the centring below starts from the zoomed view in
        // each.
        text.paint();
        typed.paint();
        snprintf(command, sizeof command, "%.17g %.17g", c.yw, c.xw);
        ASSERT_EQ(0, text.set("center", command));
        ASSERT_EQ(0, typed.vp->centerOn(c.yw, c.xw));
        EXPECT_EQ(specified(text.record()), specified(typed.record()));

        text.paint();
        typed.paint();
        // The option list is name and value pairs ended by a null pointer. The bounds in effect
        // are compared right after it, without a paint, since a translation takes effect at once.
        ASSERT_EQ(0, text.vp->configure("xtranslate", "17", "ytranslate", "-9", nullptr));
        typed.vp->setTranslation(17, -9);
        EXPECT_EQ(text.record().xleft, typed.record().xleft);
        EXPECT_EQ(text.record().ytop, typed.record().ytop);
        ASSERT_EQ(0, text.vp->configure("xtranslate", "apply", "ytranslate", "apply", nullptr));
        typed.vp->applyTranslation();
        EXPECT_EQ(specified(text.record()), specified(typed.record()));
        EXPECT_EQ(0, typed.record().xoffset);
        EXPECT_EQ(0, typed.record().yoffset);
    }
}

TEST(Viewport, TypedCallsRefuseWhatTheOptionsRefuse)
{
    // Before any draw there is no view to zoom; non-finite numbers are no point.
    TestViewport undrawn(200, 100, 0, 10, 0, 100);
    // The bounds were specified, but the zoom works on a drawn view, so it is refused and the
    // specified bounds stay.
    EXPECT_EQ(-1, undrawn.vp->zoomAbout(5, 50, 0.5, 0.5));
    EXPECT_EQ(0, undrawn.record().spc_xleft);

    TestViewport t(200, 100, 0, 10, 0, 100);
    t.paint();
    const double inf = INFINITY;
    EXPECT_EQ(-1, t.vp->zoomAbout(5, 50, inf, 0.5));
    EXPECT_EQ(-1, t.vp->zoomAbout(NAN, 50, 0.5, 0.5));
    EXPECT_EQ(-1, t.vp->centerOn(5, inf));
    // The refused calls include cases where a single argument was bad. Neither the bounds in
    // effect nor the specified ones may carry a partial result.
    expectBounds(t.record(), 0, 10, 0, 100);
    EXPECT_EQ(0, t.record().spc_xleft);
    EXPECT_EQ(100, t.record().spc_ytop);

    // updateBounds brings the bounds in effect up to date before a draw.
    ASSERT_EQ(0, t.vp->zoomAbout(5, 50, 0.5, 0.5));
    ASSERT_EQ(0, t.vp->updateBounds());
    // The values can be compared exactly: 5 - 5 * 0.5 = 2.5 and 50 + 50 * 0.5 = 75 have exact
    // binary forms.
    EXPECT_EQ(2.5, t.record().xleft);
    EXPECT_EQ(75, t.record().ytop);
}
