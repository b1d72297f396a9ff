/*
 * Checks vexkit_wrap_longitudes(), which turns longitude and latitude arrays into a QPainterPath
 * in viewport pixels. Each test fills a viewport record with makeViewport(), builds an outline,
 * and gets the path, in all tests but one through wrap(). The result is then judged in one of two
 * ways: path elements are converted back to degrees and compared with expected positions, or the
 * path is filled into an image and single pixels are probed. No widget is involved, and the record
 * starts at pixel (0, 0) without margins, so the conversions back need no offset.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine_test_support.h"
#include "vexkit_transform.h"
#include "vexkit_wrap.h"

using engine_test::Element;
using engine_test::elements;
using engine_test::makeViewport;

namespace {

constexpr int W = 360, H = 180;
// Longitude that stands for a break in the outline, far outside any range of degrees used here.
constexpr double kGap = 2e30;

struct Outline {
    std::vector<double> lons, lats;
};

// A ring at one latitude from lon1 to lon2 in steps of 10 degrees.
Outline ring(double lon1, double lon2, double lat)
{
    Outline o;
    // The 0.5 rounds to the nearest count: a span of 360 gives 36 steps and so 37 points. The ends
    // must lie at least 5 degrees apart, else n is 0 and the division below yields NaN.
    const int n = static_cast<int>(std::abs(lon2 - lon1) / 10.0 + 0.5);
    for (int i = 0; i <= n; ++i) {
        // Multiplying before dividing puts the last point exactly on lon2: -180 + 360 * 36 / 36 is
        // 180.
        o.lons.push_back(lon1 + (lon2 - lon1) * i / n);
        o.lats.push_back(lat);
    }
    return o;
}

// The first corner is repeated as a fifth point, so the outline is closed in the data itself.
Outline box(double lon1, double lon2, double lat1, double lat2)
{
    return {{lon1, lon2, lon2, lon1, lon1}, {lat1, lat1, lat2, lat2, lat1}};
}

// Takes the outline by value because the function wants non-const pointers, while the case tables
// are const. The returned path belongs to the caller, hence the unique_ptr.
std::unique_ptr<QPainterPath> wrap(VexviewportItem& vp, Outline o, int np, int sp)
{
    return std::unique_ptr<QPainterPath>(vexkit_wrap_longitudes(
        &vp, static_cast<int>(o.lons.size()), o.lons.data(), o.lats.data(), np, sp));
}

// Element longitudes back in degrees on a geog viewport.
double lonOf(const VexviewportItem& vp, double px)
{
    // Linear in px, so it also serves a reversed axis and points beyond the plot: on -180..180, px
    // 720 gives 540, and on 200..150, px 108 gives 185.
    return vp.xleft + px / W * (vp.xright - vp.xleft);
}

// A MoveTo starts a new subpath, so the result has one entry for each drawn copy or piece of the
// outline.
std::vector<double> moveToLons(const VexviewportItem& vp, const QPainterPath& path)
{
    std::vector<double> out;
    for (const Element& e : elements(path))
        if (e.type == QPainterPath::MoveToElement)
            out.push_back(lonOf(vp, e.x));
    return out;
}

TEST(WrapLongitudes, CopiesAndUnwrapping)
{
    struct Case {
        const char* name;
        double xleft, xright;
        Outline outline;
        std::vector<double> starts;  // longitude of each copy's first point
        double lon_min, lon_max;     // extent of all path points
    };
    // Expected values follow from removing whole turns between neighbours, then repeating by 360.
    // In the date line case -175 becomes 185 and -170 becomes 190; in the last case 380 becomes 20
    // and -330 becomes 30, so the extent is 10 to 30. The box at 10 to 20 shows at -350, 10 and
    // 370 in a view three turns wide.
    const Case cases[] = {
        {"date line crossing drawn once", 150, 200,
         {{170, 175, -175, -170}, {0, 10, 10, 0}}, {170}, 170, 190},
        {"reversed x axis", 200, 150, {{170, 175, -175, -170}, {0, 10, 10, 0}}, {170}, 170, 190},
        {"three turns visible", -540, 540, box(10, 20, 0, 10), {-350, 10, 370}, -350, 380},
        {"several jumps of a turn", -180, 180, {{10, 380, -330, 20}, {0, 10, 20, 30}}, {10}, 10, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VexviewportItem vp = makeViewport(W, H, c.xleft, c.xright, -90, 90, VEX_WTRAN_GEOG);
        const auto path = wrap(vp, c.outline, 0, 0);
        const std::vector<double> starts = moveToLons(vp, *path);
        // Must stop the test on a mismatch, as the loop below indexes both vectors with the same
        // i.
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 1e-9);
        double lo = 1e9, hi = -1e9;
        for (const Element& e : elements(*path)) {
            lo = std::min(lo, lonOf(vp, e.x));
            hi = std::max(hi, lonOf(vp, e.x));
        }
        EXPECT_NEAR(lo, c.lon_min, 1e-9);
        EXPECT_NEAR(hi, c.lon_max, 1e-9);
    }
}

TEST(WrapLongitudes, OutlineOutsideTheViewGivesEmptyPath)
{
    // Shifting 150..200 by a turn gives -210..-160 or 510..560, so no copy meets 0..100. The other
    // two inputs have no points at all, or only gaps; the gaps stay empty even with both pole
    // flags set.
    VexviewportItem vp = makeViewport(W, H, 0, 100, -90, 90, VEX_WTRAN_GEOG);
    EXPECT_TRUE(wrap(vp, box(150, 200, 0, 10), 0, 0)->isEmpty());
    EXPECT_TRUE(wrap(vp, Outline{}, 0, 0)->isEmpty());
    EXPECT_TRUE(wrap(vp, Outline{{kGap, kGap}, {0, 0}}, 1, 1)->isEmpty());
}

TEST(WrapLongitudes, LeavesCallerArraysAlone)
{
    VexviewportItem vp = makeViewport(W, H, -180, 180, -90, 90, VEX_WTRAN_GEOG);
    // Calls the function directly, since wrap() would pass a copy and hide a change. A decreasing
    // ring with the north flag is the input that has to be reversed, so reversing in place would
    // show here.
    Outline o = ring(180, -180, 60);
    const Outline before = o;
    std::unique_ptr<QPainterPath> path(vexkit_wrap_longitudes(
        &vp, static_cast<int>(o.lons.size()), o.lons.data(), o.lats.data(), 1, 0));
    EXPECT_EQ(o.lons, before.lons);
    EXPECT_EQ(o.lats, before.lats);
}

TEST(WrapLongitudes, PoleClosure)
{
    struct Case {
        const char* name;
        Outline outline;
        int np, sp;
        bool closed;
        double pole;
    };
    const Case cases[] = {
        {"north, increasing", ring(-180, 180, 60), 1, 0, true, 89.9999},
        {"north, decreasing is reversed first", ring(180, -180, 60), 1, 0, true, 89.9999},
        {"south", ring(-180, 180, -60), 0, 1, true, -89.9999},
        {"both flags: no closure", ring(-180, 180, 60), 1, 1, false, 0},
        {"no flags: no closure", ring(-180, 180, 60), 0, 0, false, 0},
        {"ends 0.05 apart do not circle a pole",
         {{0, 10, 10, 0.05}, {50, 50, 60, 60}}, 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VexviewportItem vp = makeViewport(W, H, -180, 180, -90, 90, VEX_WTRAN_GEOG);
        const auto path = wrap(vp, c.outline, c.np, c.sp);
        const std::vector<Element> el = elements(*path);
        // Guards the unsigned size() - 3 below, which would wrap around on a shorter path.
        ASSERT_GE(el.size(), 3u);
        // Inverse of the geog y axis: pixel 0 is latitude 90 and pixel 180 is -90.
        const auto latOf = [&](double py) { return 90.0 - py / H * 180.0; };
        const Element& toPole = el[el.size() - 3];
        const Element& alongPole = el[el.size() - 2];
        const Element& down = el.back();
        if (!c.closed) {
            EXPECT_NE(latOf(alongPole.y), 89.9999);
            EXPECT_NE(latOf(alongPole.y), -89.9999);
            continue;
        }
        // Up to the pole at the last copy's end, back along it to the start
        // of the first copy, down to the first point.
        EXPECT_NEAR(latOf(toPole.y), c.pole, 1e-9);
        // The ring is drawn from -180 to 180 and again a turn further on, so the last copy ends at
        // 540, outside the view.
        EXPECT_NEAR(lonOf(vp, toPole.x), 540, 1e-9);
        EXPECT_NEAR(latOf(alongPole.y), c.pole, 1e-9);
        EXPECT_NEAR(lonOf(vp, alongPole.x), -180, 1e-9);
        EXPECT_NEAR(lonOf(vp, down.x), -180, 1e-9);
        EXPECT_NEAR(latOf(down.y), c.outline.lats[0], 1e-9);
    }
}

// Fills the path over the plot area; true where painted.
QImage fill(const QPainterPath& path)
{
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Without a pen only the filled area counts; an outline stroke would also blacken pixels along
    // the ring.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(path);
    return image;
}

// fx and fy are fractions of the image from the top left: 0.5, 0.5 reads pixel (179, 89). The
// exact match with black works because the painter does not antialias by default.
bool painted(const QImage& image, double fx, double fy)
{
    return image.pixel(static_cast<int>(fx * (W - 1)), static_cast<int>(fy * (H - 1))) ==
           qRgb(0, 0, 0);
}

TEST(WrapLongitudes, PolarCapsFillOnCylindricalMaps)
{
    struct Case {
        const char* name;
        int wtran;
        double lat;  // ring latitude
        int np, sp;
    };
    const Case cases[] = {
        {"geog north", VEX_WTRAN_GEOG, 60, 1, 0},
        {"geog south", VEX_WTRAN_GEOG, -60, 0, 1},
        {"merc north", VEX_WTRAN_MERC, 60, 1, 0},
        {"merc south", VEX_WTRAN_MERC, -60, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool merc = c.wtran == VEX_WTRAN_MERC;
        // Mercator y grows without bound towards the pole, so that map is cut at 80 degrees.
        const double top = merc ? vexkit_merc_lat2y(80) : 90;
        VexviewportItem vp = makeViewport(W, H, -180, 180, -top, top, c.wtran);
        // A wavy ring, walked westwards for the south cap.
        Outline o;
        for (int lon = -180; lon <= 180; lon += 5) {
            o.lons.push_back(c.sp ? -lon : lon);
            // The wave swings 5 degrees, so a ring at 60 stays within 55 to 65, clear of the probe
            // at 75. The sine is practically zero at both ends, which therefore meet at the same
            // latitude.
            o.lats.push_back(c.lat + 5 * std::sin(lon * M_PI / 45));
        }
        const QImage image = fill(*wrap(vp, o, c.np, c.sp));
        const auto fy = [&](double lat) {
            const double y = merc ? vexkit_merc_lat2y(lat) : lat;
            return (top - y) / (2 * top);
        };
        const double pole = c.np ? 75 : -75;
        // The outer two values lie close to the side edges, where a cap that is not carried across
        // the full width would leave white.
        for (double fx : {0.02, 0.3, 0.5, 0.77, 0.98}) {
            EXPECT_TRUE(painted(image, fx, fy(pole))) << fx;
            EXPECT_FALSE(painted(image, fx, fy(0))) << fx;
            EXPECT_FALSE(painted(image, fx, fy(-pole))) << fx;
        }
    }
}

TEST(WrapLongitudes, OutlineHoldingBothPolesBecomesAHole)
{
    for (int wtran : {VEX_WTRAN_GEOG, VEX_WTRAN_MERC}) {
        SCOPED_TRACE(wtran);
        VexviewportItem vp = makeViewport(W, H, -180, 180, -90, 90, wtran);
        // The box surrounds the map centre, so the centre pixel falls in the hole, while 0.3, 0.5
        // lies near longitude -72, outside it.
        const QImage image = fill(*wrap(vp, box(-20, 20, -20, 20), 1, 1));
        EXPECT_FALSE(painted(image, 0.5, 0.5));
        for (auto p : {std::pair<double, double>{0.05, 0.05}, {0.95, 0.95}, {0.3, 0.5}, {0.5, 0.2}})
            EXPECT_TRUE(painted(image, p.first, p.second)) << p.first << "," << p.second;
    }
}

TEST(WrapLongitudes, GapMarkersBreakTheLine)
{
    VexviewportItem vp = makeViewport(W, H, -180, 180, -90, 90, VEX_WTRAN_GEOG);
    // Only the longitude marks the gap; its latitude of 0 is a filler. A new subpath has to start
    // at 30 rather than a line running on from 20.
    const Outline o{{10, 20, kGap, 30, 40}, {0, 0, 0, 10, 10}};
    const auto path = wrap(vp, o, 0, 0);
    EXPECT_EQ(moveToLons(vp, *path), (std::vector<double>{10, 30}));
}

}  // namespace
