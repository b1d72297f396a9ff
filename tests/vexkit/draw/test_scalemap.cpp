/*
 * Feeds points one at a time into a VexScalemap and checks the normalised plot coordinates and
 * dispositions that come back, with 0,0 at the left top. The helper feed pushes a point and pops
 * until the map reports noInput or notUsed, so nothing is left over when the next point goes in;
 * points then strips that closing entry. The map carries state from point to point, so the order
 * of feeds matters: what came before decides between moveTo and lineTo and, under the equidistant
 * projection, where interpolation begins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "VexScalemap.h"
#include "engine_test_support.h"

using engine_test::makeViewport;

namespace {

constexpr double kGap = 2e30;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Out {
    int disposition;
    double x, y;
};

// Pushes one point and drains the pipeline; the last entry is the
// disposition that ended the drain (noInput or notUsed).
std::vector<Out> feed(VexScalemap& map, double x, double y)
{
    map.pushPoint(x, y);
    std::vector<Out> outs;
    // The bound keeps a pipeline that never reports an end from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        // Starting from NaN shows whether popPoint wrote a position; the gap test relies on this
        // for the notUsed entry.
        Out o{0, kNaN, kNaN};
        o.disposition = map.popPoint(&o.x, &o.y);
        outs.push_back(o);
        if (o.disposition == VexScalemap::disposition_noInput ||
            o.disposition == VexScalemap::disposition_notUsed)
            break;
    }
    return outs;
}

// The output points of one drain, without the closing disposition.
std::vector<Out> points(const std::vector<Out>& outs)
{
    // Stepping back from end() is valid because feed stores at least one entry before it can stop.
    return std::vector<Out>(outs.begin(), outs.end() - 1);
}

TEST(Scalemap, EmptyPipelineReportsNoInput)
{
    VexviewportItem vp = makeViewport(100, 50, 0, 10, 0, 5);
    VexScalemap map(&vp, 0);
    double x = kNaN, y = kNaN;
    EXPECT_EQ(map.popPoint(&x, &y), VexScalemap::disposition_noInput);
    EXPECT_TRUE(std::isnan(x) && std::isnan(y));
}

TEST(Scalemap, CornersAndDispositionsInEveryProjection)
{
    struct Case {
        const char* name;
        int wtran;
        double xleft, xright, ybottom, ytop;
        double lon, lat;  // input
        double xn, yn;    // expected normalised output
    };
    // Equals the value that pole latitudes are clamped to, so a clamped pole lands exactly on the
    // plot edge, at 0 or 1.
    const double mercTop = 100000.0;
    // Normalised y runs from ytop to ybottom. In "geog reversed y" ytop is -90, so latitude 90
    // gives (-90 - 90) / (-90 - 90) = 1, while longitude 90 gives (90 + 180) / 360 = 0.75.
    const Case cases[] = {
        {"none left-top", VEX_WTRAN_NONE, 0, 10, 0, 5, 0, 5, 0, 0},
        {"none right-bottom", VEX_WTRAN_NONE, 0, 10, 0, 5, 10, 0, 1, 1},
        {"geog centre", VEX_WTRAN_GEOG, -180, 180, -90, 90, 0, 0, 0.5, 0.5},
        {"geog reversed y", VEX_WTRAN_GEOG, -180, 180, 90, -90, 90, 90, 0.75, 1},
        {"merc equator", VEX_WTRAN_MERC, -180, 180, -180, 180, 90, 0, 0.75, 0.5},
        {"merc north pole clamp", VEX_WTRAN_MERC, -180, 180, -mercTop, mercTop, 0, 90, 0.5, 0},
        {"merc south pole clamp", VEX_WTRAN_MERC, -180, 180, -mercTop, mercTop, 0, -95, 0.5, 1},
        {"edp reference point", VEX_WTRAN_EDP, -50, 50, -50, 50, 0, 0, 0.5, 0.5},
        {"edp east", VEX_WTRAN_EDP, -50, 50, -50, 50, 25, 0, 0.75, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VexviewportItem vp = makeViewport(100, 50, c.xleft, c.xright, c.ybottom, c.ytop, c.wtran);
        VexScalemap map(&vp, 0);
        const auto first = feed(map, c.lon, c.lat);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].disposition, VexScalemap::disposition_moveTo);
        EXPECT_NEAR(first[0].x, c.xn, 1e-9);
        EXPECT_NEAR(first[0].y, c.yn, 1e-9);
        EXPECT_EQ(first[1].disposition, VexScalemap::disposition_noInput);
        // The same point again has no length, so even the equidistant case adds no steps, but it
        // now continues a sub-path.
        const auto second = feed(map, c.lon, c.lat);
        EXPECT_EQ(second[0].disposition, VexScalemap::disposition_lineTo);
    }
}

TEST(Scalemap, MercatorClampsPolesBeforeScaling)
{
    // The plot reaches to 200000, twice the clamp, so a yptp of 100000 can't come from the plot
    // edge.
    VexviewportItem vp = makeViewport(100, 50, -180, 180, -200000, 200000, VEX_WTRAN_MERC);
    VexScalemap map(&vp, 0);
    feed(map, 0, 90);
    EXPECT_EQ(map.yptp, 100000.0);
    feed(map, 0, -90);
    EXPECT_EQ(map.yptp, -100000.0);
    feed(map, 0, 45);
    // The Mercator ordinate is expressed in degrees: latitude 45 gives about 50.5.
    EXPECT_NEAR(map.yptp, std::log(std::tan(M_PI / 4 + M_PI / 8)) * 180 / M_PI, 1e-12);
}

TEST(Scalemap, IgnoretranUsesPlaneCoordinates)
{
    VexviewportItem vp = makeViewport(100, 100, -50, 50, -50, 50, VEX_WTRAN_EDP);
    VexScalemap map(&vp, 1);
    EXPECT_EQ(map.wtran, VEX_WTRAN_NONE);
    EXPECT_EQ(map.tran, nullptr);
    const auto out = points(feed(map, 25, 25));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].x, 0.75, 1e-12);
    EXPECT_NEAR(out[0].y, 0.25, 1e-12);
}

TEST(Scalemap, LogAxisTakesValuesInLogDomain)
{
    // Axis limits are plain values but points arrive as base-10 logarithms. On x, 1.0 is halfway
    // along 0..2; on y, 2.0 lies (3 - 2) / 3 below the top of 0..3.
    VexviewportItem vp = makeViewport(100, 50, 1, 100, 1, 1000);
    vp.xmode = VEX_MODE_LOG;
    vp.ymode = VEX_MODE_LOG;
    VexScalemap map(&vp, 0);
    const auto out = points(feed(map, 1.0, 2.0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].x, 0.5, 1e-12);
    EXPECT_NEAR(out[0].y, 1.0 / 3.0, 1e-12);
}

TEST(Scalemap, GapMarkersStartNewSubpathsInEveryProjection)
{
    for (int wtran : {VEX_WTRAN_NONE, VEX_WTRAN_EDP, VEX_WTRAN_MERC, VEX_WTRAN_GEOG}) {
        SCOPED_TRACE(wtran);
        VexviewportItem vp = makeViewport(100, 100, -50, 50, -50, 50, wtran);
        VexScalemap map(&vp, 0);
        EXPECT_EQ(points(feed(map, 0, 0))[0].disposition, VexScalemap::disposition_moveTo);

        // A marker in either coordinate is enough to make the gap, whatever the other one holds.
        for (const auto& gap : {std::pair<double, double>{kGap, 0}, {0, kGap}}) {
            const auto marker = feed(map, gap.first, gap.second);
            ASSERT_EQ(marker.size(), 1u);
            EXPECT_EQ(marker[0].disposition, VexScalemap::disposition_notUsed);
            EXPECT_TRUE(std::isnan(marker[0].x) && std::isnan(marker[0].y));
            // 30 pixels from the point before the gap: no interpolation under edp.
            const auto after = points(feed(map, 30, 0));
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(after[0].disposition, VexScalemap::disposition_moveTo);
            // Puts a drawn point before the next gap again, at the same place as in the first
            // round.
            feed(map, 0, 0);
        }
    }
}

TEST(Scalemap, EquidistantDensifiesAboutOnePointPerPixel)
{
    // One pixel is one degree of arc near the reference point.
    struct Case {
        const char* name;
        double lonr;
        double lon1, lon2;
        int interpolated;
    };
    // The length is rounded to whole steps and the end point takes the last one: 10.4 pixels make
    // 10 steps, so 9 points are interpolated. From 170 to -170 is 20 degrees the short way, hence
    // 19; lonr 180 puts the date line in the middle of the plot.
    const Case cases[] = {
        {"under a pixel", 0, 0, 0.9, 0},
        {"under 1.5 pixels", 0, 0, 1.4, 0},
        {"1.6 pixels rounds to 2 steps", 0, 0, 1.6, 1},
        {"10.4 pixels", 0, 0, 10.4, 9},
        {"westwards", 0, 0, -10.4, 9},
        {"across the date line", 180, 170, -170, 19},
        {"across the date line westwards", 180, -170, 170, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VexviewportItem vp = makeViewport(100, 100, -50, 50, -50, 50, VEX_WTRAN_EDP);
        vp.lonr = c.lonr;
        VexScalemap map(&vp, 0);
        const auto start = points(feed(map, c.lon1, 0));
        ASSERT_EQ(start.size(), 1u);
        const auto out = points(feed(map, c.lon2, 0));
        ASSERT_EQ(out.size(), static_cast<size_t>(c.interpolated + 1));
        const double x1 = start[0].x, x2 = out.back().x;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].disposition, VexScalemap::disposition_lineTo);
            // The short way: every step lies between the two end points.
            EXPECT_GE(out[i].x, std::min(x1, x2) - 1e-9);
            EXPECT_LE(out[i].x, std::max(x1, x2) + 1e-9);
            EXPECT_NEAR(out[i].y, 0.5, 1e-9);
        }
        // Steps are even, about one pixel each.
        if (c.interpolated > 0) {
            // For 10.4 pixels this is 0.104 / 10 = 0.0104 of the width, or 1.04 pixels.
            const double step = (x2 - x1) / (c.interpolated + 1);
            EXPECT_NEAR(out[0].x - x1, step, 1e-6);
        }
        // Once the segment is drained no steps may be pending, or they would leak into the next
        // one.
        EXPECT_EQ(map.ndelta, 0);
    }
}

TEST(Scalemap, NoDensificationOutsideEquidistant)
{
    for (int wtran : {VEX_WTRAN_NONE, VEX_WTRAN_MERC, VEX_WTRAN_GEOG}) {
        VexviewportItem vp = makeViewport(100, 100, -50, 50, -50, 50, wtran);
        VexScalemap map(&vp, 0);
        feed(map, -40, 0);
        // The jump is 80 pixels long, yet just its end point comes out.
        EXPECT_EQ(points(feed(map, 40, 0)).size(), 1u);
    }
}

TEST(Scalemap, HugeZoomDoesNotStall)
{
    // A tenth of a degree across 100 pixels: a 170-degree segment would be
    // 170000 pixels long.
    VexviewportItem vp = makeViewport(100, 100, -0.05, 0.05, -0.05, 0.05, VEX_WTRAN_EDP);
    VexScalemap map(&vp, 0);
    feed(map, 0, 0);
    const auto out = points(feed(map, 170, 0));
    // The cap counts output points, the end of the segment included.
    EXPECT_EQ(out.size(), static_cast<size_t>(VexScalemap::max_steps));
}

TEST(Scalemap, UnprojectedPointSettlesAsIfFedNormally)
{
    VexviewportItem vp = makeViewport(100, 100, -50, 50, -50, 50, VEX_WTRAN_EDP);
    vp.latr = 20;
    vp.lonr = 175;
    VexScalemap fed(&vp, 0), skipped(&vp, 0);
    feed(fed, 170, 10);
    feed(skipped, 170, 10);
    // Across the date line, the short way.
    EXPECT_NEAR(skipped.stepLength(-178, 13), 12 + 3, 1e-12);
    feed(fed, -178, 13);
    skipped.acceptUnprojected(-178, 13);
    // The fields are compared directly below, so the accepted point has to be settled first; there
    // is no popPoint in between to do it.
    skipped.settle();
    for (const auto& f : {&VexScalemap::xp_last, &VexScalemap::yp_last, &VexScalemap::xpts_last,
                          &VexScalemap::ypts_last, &VexScalemap::xpt, &VexScalemap::ypt})
        EXPECT_EQ(fed.*f, skipped.*f);

    // popPoint settles by itself: the next segment densifies identically.
    feed(fed, -170, 20);
    skipped.acceptUnprojected(-170, 20);
    const auto a = points(feed(fed, -160, 25)), b = points(feed(skipped, -160, 25));
    ASSERT_EQ(a.size(), b.size());
    // With a single point the comparison would say nothing about where interpolation started.
    ASSERT_GT(a.size(), 1u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].disposition, b[i].disposition);
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
    }
}

}  // namespace
