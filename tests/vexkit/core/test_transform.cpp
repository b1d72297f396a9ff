// World/pixel transforms, translation and gain, outlines and longitude
// unwrapping.
#include <gtest/gtest.h>

#include <QPainterPath>

#include <cmath>
#include <memory>
#include <vector>

#include "VexViewport.h"
#include "vexkit_fixture.h"

using vexkit_test::TestViewport;

namespace {

// Exercises the conversions between box pixels and world values for linear, log, time and map
// axes, and the changes of bounds that pan and zoom a view. World values pass through the map
// projection or the logarithm to plane values, which are then scaled into the plot area; the
// reverse call undoes these steps. The first tests feed the axis table as option text through
// drawnViewport(), while later ones write fields of the viewport record directly to reach states
// such as tiny plots and invalid log bounds. The last tests cover the world outline of a view and
// the unwrapping of longitudes along it.
struct AxisCase {
    const char* label;
    const char* xmode;
    const char* ymode;
    const char* wtran;
    const char* xleft;
    const char* xright;
    const char* ybottom;
    const char* ytop;
};

// A viewport painted once, with margins and a box offset, so every term of
// the pixel arithmetic takes part.
std::unique_ptr<TestViewport> drawnViewport(const AxisCase& c)
{
    auto t = std::make_unique<TestViewport>(420, 330);
    // Order is left, right, bottom, top. All four differ, so a swapped pair shows up; they leave a
    // plot area of 372 x 296.
    EXPECT_EQ(0, t->set("margin", "31 17 23 11"));
    EXPECT_EQ(0, t->set("xmode", c.xmode));
    EXPECT_EQ(0, t->set("ymode", c.ymode));
    EXPECT_EQ(0, t->set("wtran", c.wtran));
    EXPECT_EQ(0, t->set("xleft", c.xleft));
    EXPECT_EQ(0, t->set("xright", c.xright));
    EXPECT_EQ(0, t->set("ybottom", c.ybottom));
    EXPECT_EQ(0, t->set("ytop", c.ytop));
    t->paint();
    // The box position enters the transforms, not the widget paint.
    t->record().x = 7;
    // Set after painting, so x and y shift just the conversions that follow.
    t->record().y = 5;
    return t;
}

// The "lin" row has its y axis upside down, from 100 at the bottom to -40 at the top. The "time"
// row spans 36 hours and writes its dates both with a T and with a blank.
const AxisCase kAxisCases[] = {
    {"lin", "lin", "lin", "none", "-3.5", "12", "100", "-40"},
    {"log", "log", "log", "none", "0.01", "1000", "1", "1e6"},
    {"time", "time", "lin", "none", "2024-01-31T12:00:00", "2024-02-02 00:00:00", "0", "1"},
    {"merc", "lin", "lin", "merc", "-30", "60", "-70", "80"},
    {"edp", "lin", "lin", "edp", "-120", "120", "-90", "90"},
    {"geog", "lin", "lin", "geog", "-180", "180", "-90", "90"},
};

}  // namespace

TEST(Transform, PixelToWorldToPixelRoundTrips)
{
    for (const AxisCase& c : kAxisCases) {
        SCOPED_TRACE(c.label);
        auto t = drawnViewport(c);
        VexviewportItem* vp = &t->record();
        // The grid also covers the margins, so the conversions must extrapolate beyond the bounds
        // without clipping. In the "edp" row this reaches about 175 degrees from the centre, still
        // short of 180, past which two plane points can share one place and the round trip would
        // fail.
        for (double px = 0.5; px < 420; px += 37.25) {
            for (double py = 1.0; py < 330; py += 29.5) {
                double wx, wy, bx, by;
                ASSERT_EQ(0, vexkit_get_wcoords(vp, px, py, &wx, &wy, 0, 0));
                ASSERT_EQ(0, vexkit_get_pcoords(vp, wx, wy, &bx, &by, 0, 0));
                EXPECT_NEAR(px, bx, 1e-6) << "at " << px << "," << py;
                EXPECT_NEAR(py, by, 1e-6) << "at " << px << "," << py;
            }
        }
    }
}

TEST(Transform, BoundsMapToPlotAreaCorners)
{
    for (const AxisCase& c : kAxisCases) {
        SCOPED_TRACE(c.label);
        auto t = drawnViewport(c);
        VexviewportItem* vp = &t->record();
        const int W = 420 - 31 - 17;
        const int H = 330 - 23 - 11;
        double x, y;
        // Plane bounds: no_wtran, so edp and merc corners are the bounds themselves.
        ASSERT_EQ(0, vexkit_get_pcoords(vp, vp->xleft, vp->ybottom, &x, &y, 1, 0));
        EXPECT_NEAR(7 + 31, x, 1e-6);
        // Pixel y grows downward: the bottom bound is at 5 + 11 + 296 = 312 and the top bound at
        // 16.
        EXPECT_NEAR(5 + 11 + H, y, 1e-6);
        ASSERT_EQ(0, vexkit_get_pcoords(vp, vp->xright, vp->ytop, &x, &y, 1, 0));
        EXPECT_NEAR(7 + 31 + W, x, 1e-6);
        EXPECT_NEAR(5 + 11, y, 1e-6);
    }
}

TEST(Transform, WorldValuesOfKnownPixels)
{
    TestViewport t(210, 110, 0, 10, 1, 1000);
    ASSERT_EQ(0, t.set("margin", "10 0 10 0"));
    ASSERT_EQ(0, t.set("ymode", "log"));
    t.paint();
    double wx, wy;
    // Plot area 200 x 100 at (10, 0); the middle pixel is the middle value
    // on x and the geometric middle on the log axis.
    ASSERT_EQ(0, t.vp->wcoords(110, 50, &wx, &wy, 0));
    EXPECT_NEAR(5.0, wx, 1e-12);
    EXPECT_NEAR(std::sqrt(1000.0), wy, 1e-9);
    double s[6];
    int w, h;
    // For a log axis the bounds and the scale come back in decades, not in world values.
    ASSERT_EQ(0, vexkit_get_scales(&t.record(), &w, &h, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]));
    EXPECT_EQ(200, w);
    EXPECT_EQ(100, h);
    EXPECT_DOUBLE_EQ(0.1, s[2]);      // fraction per x unit
    EXPECT_DOUBLE_EQ(0.0, s[3]);      // log10(1)
    EXPECT_DOUBLE_EQ(3.0, s[4]);      // log10(1000)
    EXPECT_DOUBLE_EQ(1.0 / 3, s[5]);  // fraction per decade
}

TEST(Transform, MercatorOrdinates)
{
    struct Case {
        // The ordinate grows without limit towards a pole, so latitudes of 90 and beyond are held
        // at 100000, with the sign of the latitude.
        double lat;
        double y;
    } cases[] = {{0, 0}, {90, 100000}, {95, 100000}, {-90, -100000}, {-1e300, -100000}};
    TestViewport t(100, 100);
    ASSERT_EQ(0, t.set("wtran", "merc"));
    for (const Case& c : cases) {
        double x, y;
        // With the last argument 1 the result is the plane value, before any scaling to pixels.
        ASSERT_EQ(0, vexkit_get_pcoords(&t.record(), 3, c.lat, &x, &y, 0, 1));
        EXPECT_EQ(3, x);
        EXPECT_NEAR(c.y, y, 1e-12) << c.lat;
    }
    // 45 degrees: ln(tan(67.5 deg)) in degrees.
    EXPECT_NEAR(std::log(std::tan(67.5 * M_PI / 180)) * 180 / M_PI, vexkit_merc_lat2y(45), 1e-12);
    EXPECT_NEAR(45.0, vexkit_merc_y2lat(vexkit_merc_lat2y(45)), 1e-12);
}

TEST(Transform, NonPositiveValuesStayOnLogAxes)
{
    TestViewport t(100, 100);
    ASSERT_EQ(0, t.set("xmode", "log"));
    double x, y;
    // The value passes through unchanged and the call still succeeds, so a caller gets no error to
    // tell it from a logged one.
    ASSERT_EQ(0, vexkit_get_pcoords(&t.record(), -5, 100, &x, &y, 1, 1));
    EXPECT_EQ(-5, x);   // not logged
    EXPECT_EQ(100, y);  // y axis is linear
    ASSERT_EQ(0, vexkit_get_pcoords(&t.record(), 100, 0, &x, &y, 1, 1));
    // log10(100), showing that the same axis does take the logarithm of a positive value.
    EXPECT_EQ(2, x);
}

TEST(Transform, TinyPlotAreaFailsEveryConversion)
{
    // In all four rows one side of the plot area comes out at 2 pixels, either from the box itself
    // or from the margins: 100 - 50 - 48 and 100 - 60 - 38.
    struct Case {
        int w, h;
        const char* margin;
    } cases[] = {{2, 100, "0 0 0 0"}, {100, 2, "0 0 0 0"}, {100, 100, "50 48 0 0"},
                 {100, 100, "0 0 60 38"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margin);
        TestViewport t(100, 100, 0, 10, 0, 10);
        // Painted at full size first, so that bounds of 0..10 are in effect before the record is
        // shrunk.
        t.paint();
        VexviewportItem* vp = &t.record();
        vp->w = c.w;
        vp->h = c.h;
        ASSERT_EQ(0, t.set("margin", c.margin));
        double a, b, d[6];
        int w, h;
        EXPECT_EQ(-1, vexkit_get_scales(vp, &w, &h, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]));
        EXPECT_EQ(-1, vexkit_get_wcoords(vp, 1, 1, &a, &b, 0, 0));
        EXPECT_EQ(-1, vexkit_get_pcoords(vp, 1, 1, &a, &b, 0, 0));
        // The shift and the gain of 2 would both move the bounds, so the checks below show that
        // the call fails before writing them.
        EXPECT_EQ(-1, vexkit_translate_and_gain(vp, 5, 5, 0, 0, 2, 2));
        EXPECT_EQ(0, vp->xleft);  // bounds untouched
        EXPECT_EQ(10, vp->xright);
    }
}

TEST(Transform, LogAxisWithNonPositiveBoundCannotBeScaled)
{
    TestViewport t(100, 100);
    VexviewportItem* vp = &t.record();
    vp->w = vp->h = 100;
    // Fields are written directly, putting a negative bound into effect on a log axis, where it
    // has no logarithm.
    vp->xmode = VEX_MODE_LOG;
    vp->xleft = -1;
    vp->xright = 10;
    vp->ybottom = 0;
    vp->ytop = 1;
    double a, b;
    EXPECT_EQ(-1, vexkit_get_wcoords(vp, 1, 1, &a, &b, 0, 0));
    EXPECT_EQ(-1, vexkit_get_pcoords(vp, 1, 1, &a, &b, 0, 0));
    // The bounds in effect still recover from the specified ones.
    vp->spc_xleft = 1;
    vp->spc_xright = 100;
    // Without a shift and with gain 1 the call just puts the specified bounds into effect,
    // replacing the unusable ones.
    EXPECT_EQ(0, vexkit_translate_and_gain(vp, 0, 0, 0, 0, 1, 1));
    EXPECT_EQ(1, vp->xleft);
    EXPECT_EQ(100, vp->xright);
}

TEST(Transform, TranslateAndGainFromSpecifiedOrFallbackBounds)
{
    // Bounds come from the specified pair, else from the data, else from a default of -10..10, or
    // 0.1..10 on a log axis. A single data value is widened so the range is not empty: 5 becomes
    // -5..15, or on a log axis a decade either way, 0.5..50.
    struct Case {
        const char* label;
        int mode;
        double spc_lo, spc_hi, dmin, dmax;
        double dx;    // pixels, plot width 100
        double gain;  // about the left edge pixel
        double lo, hi;
    } cases[] = {
        {"nothing given", VEX_MODE_LIN, VEX_UNSET, VEX_UNSET, VEX_UNSET, VEX_UNSET, 0, 1, -10, 10},
        {"data bounds", VEX_MODE_LIN, VEX_UNSET, VEX_UNSET, 2, 4, 0, 1, 2, 4},
        {"single data value", VEX_MODE_LIN, VEX_UNSET, VEX_UNSET, 5, 5, 0, 1, -5, 15},
        {"specified", VEX_MODE_LIN, 0, 10, 2, 4, 0, 1, 0, 10},
        {"shift one width", VEX_MODE_LIN, 0, 10, VEX_UNSET, VEX_UNSET, 100, 1, 10, 20},
        {"shift back half", VEX_MODE_LIN, 0, 10, VEX_UNSET, VEX_UNSET, -50, 1, -5, 5},
        {"gain 2 at left edge", VEX_MODE_LIN, 0, 10, VEX_UNSET, VEX_UNSET, 0, 2, 0, 20},
        {"log nothing given", VEX_MODE_LOG, VEX_UNSET, VEX_UNSET, VEX_UNSET, VEX_UNSET, 0, 1, 0.1, 10},
        {"log single data value", VEX_MODE_LOG, VEX_UNSET, VEX_UNSET, 5, 5, 0, 1, 0.5, 50},
        {"log shift one width", VEX_MODE_LOG, 1, 100, VEX_UNSET, VEX_UNSET, 100, 1, 100, 10000},
        {"log gain 2 at left edge", VEX_MODE_LOG, 1, 100, VEX_UNSET, VEX_UNSET, 0, 2, 1, 10000},
        {"time shift", VEX_MODE_TIME, 1e9, 1e9 + 60, VEX_UNSET, VEX_UNSET, 50, 1, 1e9 + 30, 1e9 + 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestViewport t(100, 100);
        VexviewportItem* vp = &t.record();
        vp->w = vp->h = 100;
        vp->xmode = c.mode;
        vp->spc_xleft = c.spc_lo;
        vp->spc_xright = c.spc_hi;
        vp->xmin = c.dmin;
        vp->xmax = c.dmax;
        // The shift is measured on the bounds in effect, so set them first.
        ASSERT_EQ(0, vexkit_translate_and_gain(vp, 0, 0, 0, 0, 1, 1));
        // With a width of 100, a pixel is one percent of the range: 50 pixels of a 60 second axis
        // shift it by 30 seconds. Log axes work in decades, so 1..100 shifted by a full width
        // becomes 100..10000, and gain 2 about the left edge stretches two decades to four,
        // 1..10000.
        ASSERT_EQ(0, vexkit_translate_and_gain(vp, c.dx, 0, 0, 0, c.gain, 1));
        // The relative part allows about one second on the time row; the absolute part is needed
        // where the expected bound is 0.
        EXPECT_NEAR(c.lo, vp->xleft, 1e-9 * std::fabs(c.lo) + 1e-12);
        EXPECT_NEAR(c.hi, vp->xright, 1e-9 * std::fabs(c.hi) + 1e-12);
        // The y axis has neither specified nor data bounds, and so keeps the default through both
        // calls.
        EXPECT_EQ(-10, vp->ybottom);
        EXPECT_EQ(10, vp->ytop);
    }
}

TEST(Transform, GainAboutCentreAndVerticalShift)
{
    TestViewport t(100, 100);
    VexviewportItem* vp = &t.record();
    vp->w = vp->h = 100;
    vp->spc_xleft = 0;
    vp->spc_xright = 10;
    vp->spc_ybottom = 0;
    vp->spc_ytop = 10;
    ASSERT_EQ(0, vexkit_translate_and_gain(vp, 0, 0, 0, 0, 1, 1));
    // A positive pixel offset lowers the y bounds by its share of the range;
    // the gain is about the centre pixel.
    ASSERT_EQ(0, vexkit_translate_and_gain(vp, 0, 25, 50, 50, 2, 1));
    EXPECT_DOUBLE_EQ(-5, vp->xleft);
    EXPECT_DOUBLE_EQ(15, vp->xright);
    EXPECT_DOUBLE_EQ(-2.5, vp->ybottom);
    EXPECT_DOUBLE_EQ(7.5, vp->ytop);
}

TEST(Transform, OutlineOfLinearView)
{
    TestViewport t(200, 200, 0, 10, -5, 5);
    t.paint();
    std::unique_ptr<VexPolypointPath> bb(t.vp->getWcoordsBB(4));
    ASSERT_TRUE(bb);
    // The path is released separately from the structure that points to it, so a caller has to
    // free both.
    std::unique_ptr<QPainterPath> path(bb->path);
    EXPECT_EQ(VEX_WTRAN_NONE, bb->wtran);
    EXPECT_EQ(0, bb->np);
    EXPECT_EQ(0, bb->sp);
    // Four steps on each of four sides, plus the closing point that repeats the start.
    ASSERT_EQ(17, path->elementCount());
    const QPointF expected[] = {{0, -5}, {10, -5}, {10, 5}, {0, 5}, {0, -5}};
    for (int corner = 0; corner < 5; ++corner) {
        // Corners are four elements apart, one side's worth of steps.
        const QPainterPath::Element e = path->elementAt(corner * 4);
        EXPECT_DOUBLE_EQ(expected[corner].x(), e.x) << corner;
        EXPECT_DOUBLE_EQ(expected[corner].y(), e.y) << corner;
    }
    EXPECT_DOUBLE_EQ(2.5, path->elementAt(1).x);  // anticlockwise: along the bottom first
    EXPECT_TRUE(path->elementAt(0).isMoveTo());
    EXPECT_TRUE(path->elementAt(1).isLineTo());
}

TEST(Transform, OutlineOfEquidistantViewUnwrapsAndFlagsPoles)
{
    struct Case {
        const char* label;
        // half is half the side of a square view, in degrees of arc. At 60N a half of 20 reaches
        // 80N and misses the pole; at 80N the pole is 10 up and inside.
        double latr, lonr, half;
        int np, sp;
    } cases[] = {
        {"small view at 60N", 60, 170, 20, 0, 0},
        {"north pole inside", 80, 170, 20, 1, 0},
        {"whole globe", 0, 0, 200, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestViewport t(200, 200, -c.half, c.half, -c.half, c.half);
        ASSERT_EQ(0, t.set("wtran", "edp"));
        ASSERT_EQ(0, t.set("latr", TestViewport::num(c.latr)));
        ASSERT_EQ(0, t.set("lonr", TestViewport::num(c.lonr)));
        t.paint();
        std::unique_ptr<VexPolypointPath> bb(t.vp->getWcoordsBB(50));
        ASSERT_TRUE(bb);
        std::unique_ptr<QPainterPath> path(bb->path);
        EXPECT_EQ(VEX_WTRAN_EDP, bb->wtran);
        EXPECT_EQ(c.np, bb->np);
        EXPECT_EQ(c.sp, bb->sp);
        // 4 * 50 steps and the closing point.
        ASSERT_EQ(201, path->elementCount());
        for (int i = 1; i < path->elementCount(); ++i)
            ASSERT_LE(std::fabs(path->elementAt(i).x - path->elementAt(i - 1).x), 180.0) << i;
        // Each point is the world place of its (clamped) plane point.
        const QPainterPath::Element first = path->elementAt(0);
        double lat, lon;
        // A corner more than 180 degrees out lies off the globe and is pulled in along its
        // direction. For half = 200 the corner is about 282.8 away, so s is about 0.64; for half =
        // 20 it is about 28.3 away and s stays 1.
        const double s = std::min(1.0, 180.0 / std::hypot(c.half, c.half));
        vexkit_edp2latlon(c.latr, c.lonr, -c.half * s, -c.half * s, &lat, &lon);
        EXPECT_NEAR(lat, first.y, 1e-9);
        EXPECT_NEAR(lon, first.x, 1e-9);
    }
}

TEST(Transform, EmptyViewHasNoOutline)
{
    TestViewport t(100, 100);
    // Equal left and right bounds leave a view of no width, for which the result is null and there
    // is nothing to free.
    t.record().xleft = t.record().xright = 3;
    t.record().ybottom = 0;
    t.record().ytop = 1;
    EXPECT_EQ(nullptr, t.vp->getWcoordsBB(10));
}

TEST(Transform, WrapLongitude)
{
    // The inputs of a row form one track. Each expected value is the input plus whole turns,
    // placed within 180 of the value before it: from 0, the inputs 90, 180, -90, 0 climb to 90,
    // 180, 270, 360.
    struct Case {
        double start;
        std::vector<double> in;
        std::vector<double> out;
    } cases[] = {
        {170, {-175}, {185}},
        {170, {-175, 175, -170, 170}, {185, 175, 190, 170}},
        {-170, {175, -175}, {-185, -175}},
        {0, {90, 180, -90, 0}, {90, 180, 270, 360}},
        {0, {1e12}, {1e12 - 360 * std::ceil((1e12 - 180) / 360)}},
    };
    for (const Case& c : cases) {
        // The object remembers where the last longitude ended up, so a row needs its own object
        // and the order of its inputs matters.
        ViewportWrapLongitude wrap(c.start);
        for (size_t i = 0; i < c.in.size(); ++i)
            EXPECT_DOUBLE_EQ(c.out[i], wrap.wrapLongitude(c.in[i])) << c.start << " step " << i;
    }
    ViewportWrapLongitude wrap(0);
    EXPECT_TRUE(std::isinf(wrap.wrapLongitude(INFINITY)));  // no endless loop
    // The infinite value must not have become the new reference: 10 is still unwrapped against a
    // finite one.
    EXPECT_DOUBLE_EQ(10, wrap.wrapLongitude(10));
}
