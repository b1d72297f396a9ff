// What the viewer draws, read from pixels: symbol sizes by magnitude, the
// legend's colour ramp against the map's depth colours, the scale bar at
// the view's centre, and the beachballs' compressional quadrants against
// the sign of n.M.n.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../vexkit/polypoint_test_support.h"
#include "MapOverlay.h"
#include "MapPane.h"
#include "VexPolypoint.h"
#include "ViewerOptions.h"
#include "vexkit_density.h"
#include "vexkit_palette.h"
#include "VexMapEvents.h"
#include "GxEventView.h"
#include "viewer_test_support.h"

using namespace viewer_test;

namespace {

// A coding record parsed from texts in turn, released with it.
struct Coding {
    explicit Coding(std::initializer_list<const char*> texts)
    {
        for (const char* text : texts)
            vexkit_parse_coding(text, &c);
    }
    ~Coding() { vexkit_clear_coding(&c); }
    // Value-initialised before the constructor body runs, so the first parse starts from a zeroed
    // record.
    VexpolypointCoding c{};
};

// Horizontal extent of the non-white pixels on row y.
int inkWidth(const QImage& image, int y)
{
    // A pixel counts as ink when its lightness is below 128, which leaves out faint antialiased
    // edges. The width runs from the first such pixel to the last with gaps included, so a hollow
    // symbol measures the same as a filled one: ink from 42 to 58 gives 17.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).lightness() < 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    // Both ends are inclusive, hence the + 1; a row without ink gives 0.
    return first < 0 ? 0 : last - first + 1;
}

}  // namespace

// A colour-blind-safe palette over a set depth range in bands: the map's
// symbols and the legend's ramp take the same colours, and the legend is
// labelled at the band edges.
TEST(ViewerPixels, LegendFollowsThePaletteAndDepthRange)
{
    ViewerArguments args = sampleArguments();
    args.palette = "viridis";
    args.depth_range = "0:300:50";
    ShownMap m(QSize(900, 600), args);
    ASSERT_TRUE(m.opened);
    const VexpolypointCoding& coding = m.map()->mapevents.events_coding;
    EXPECT_EQ(coding.palette, VEX_PALETTE_VIRIDIS);
    const std::vector<double> depths = MapOverlay::legendDepths(&coding);
    EXPECT_EQ(depths, (std::vector<double>{0, 50, 100, 150, 200, 250, 300}));
    EXPECT_EQ(MapOverlay::legendDepths().back(), 600.0);  // the classic legend stays

    QImage image(m.vp()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        m.pane->overlay()->paintOverlay(painter, image.size());
    }
    const QRect ramp = m.pane->overlay()->rampRect();
    ASSERT_FALSE(ramp.isEmpty());
    for (double d : {25.0, 125.0, 275.0}) {
        SCOPED_TRACE(d);
        const int x = ramp.left() + static_cast<int>(std::lround(ramp.width() * d / 300.0));
        const QColor shown = image.pixelColor(x, ramp.center().y());
        const QColor map = vexkit_coding_depth_color(&coding, d);
        EXPECT_NEAR(shown.red(), map.red(), 6);
        EXPECT_NEAR(shown.green(), map.green(), 6);
        EXPECT_NEAR(shown.blue(), map.blue(), 6);
    }
    // The events drawn take the palette's colours.
    const VexmapeventsItem& me = m.map()->mapevents;
    int checked = 0;
    for (int i = 0; i < m.pane->eventCount() && checked < 50; ++i) {
        const GXEVEvent* ev = m.pane->eventAt(i);
        const VexpolypointPoint& p = me.ppe->polypoint.point[i];
        if (!ev->pref_origin || !p.fill.color || p.symbol == VEX_SYMBOL_BEACHBALL)
            continue;
        EXPECT_EQ(p.fill.color->name(), vexkit_coding_depth_color(&coding, ev->pref_origin->depth).name()) << i;
        ++checked;
    }
    EXPECT_EQ(checked, 50);
}

TEST(ViewerPixels, SymbolSizesFollowTheMagnitude)
{
    Coding coding({kViewerEventsCoding, "cl=constant,fi=black,ot=black"});
    // The expected radii fit 2 * magnitude - 2 with a floor of 2: 5.0 gives 8 and 11.0 gives 20,
    // while 1.0 would give 0 and is held at 2. NaN is expected to land on the same floor.
    const struct {
        double magnitude;
        int radius;
    } cases[] = {{2.0, 2}, {5.0, 8}, {8.0, 14}, {9.0, 16}, {1.0, 2}, {11.0, 20}, {NAN, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnitude);
        // The same radius is checked three ways: from the size function, in the point after
        // makeSymbol, and in the painted pixels.
        EXPECT_EQ(vexkit_coded_size(&coding.c, c.magnitude), c.radius);

        polypoint_test::Scene scene(100, 100);
        polypoint_test::Vectors vectors;
        scene.points->configure("vector", vectors.points({50}, {50}).c_str(), nullptr);
        VexpolypointPoint& point = scene.points->polypoint.point[0];
        // The vector supplies just the position; the magnitude is written into the point
        // afterwards and has to be there before makeSymbol turns it into a size.
        point.size_value = c.magnitude;
        VexPolypoint::makeSymbol(&coding.c, &point);
        EXPECT_EQ(point.size, c.radius);
        const QImage image = scene.paint();
        // A disc of radius r centred on a pixel covers 2r + 1 pixels across its middle row, 17 for
        // radius 8. The tolerance absorbs antialiasing at the two ends.
        EXPECT_NEAR(inkWidth(image, 50), 2 * c.radius + 1, 1.5);
    }
}

TEST(ViewerPixels, LegendRampShowsTheMapsDepthColoursAtItsValues)
{
    ShownMap m(QSize(900, 600));
    ASSERT_TRUE(m.opened);
    QImage image(m.vp()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before any pixel is read back.
        QPainter painter(&image);
        m.pane->overlay()->paintOverlay(painter, image.size());
    }
    const QRect ramp = m.pane->overlay()->rampRect();
    ASSERT_FALSE(ramp.isEmpty());
    const std::vector<double> depths = MapOverlay::legendDepths();
    Coding coding({"cl=depth"});
    for (double d : depths) {
        SCOPED_TRACE(d);
        // Depth maps linearly onto the ramp, with the last legend depth at full width. That lands
        // one past QRect::right(), so it is clamped: with left 10 and width 200 the deepest value
        // gives 210, but the last column is 209.
        const int x = std::min(ramp.right(), ramp.left() + static_cast<int>(std::lround(ramp.width() * d / depths.back())));
        const QColor shown = image.pixelColor(x, ramp.center().y());
        // The colour the map gives an event of that depth.
        VexpolypointPoint point{};
        point.color_value = d;
        VexPolypoint::makeSymbol(&coding.c, &point);
        ASSERT_NE(point.fill.color, nullptr);
        // Copied by value because freePoint comes next and the comparison still needs the colour.
        const QColor map = point.fill.color->toRgb();
        VexPolypoint::freePoint(&point);
        EXPECT_NEAR(shown.red(), map.red(), 8);
        EXPECT_NEAR(shown.green(), map.green(), 8);
        EXPECT_NEAR(shown.blue(), map.blue(), 8);
    }
    const QRect legend = m.pane->overlay()->legendRect();
    EXPECT_TRUE(QRect(QPoint(0, 0), image.size()).contains(legend));

    // Each part can be switched off: nothing is drawn then.
    MapOverlay* overlay = m.pane->overlay();
    overlay->setShowLegend(false);
    overlay->setShowScale(false);
    overlay->setShowTitle(false);
    QImage blank(image.size(), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    {
        QPainter painter(&blank);
        overlay->paintOverlay(painter, blank.size());
    }
    EXPECT_TRUE(overlay->legendRect().isEmpty());
    QImage white(image.size(), QImage::Format_ARGB32);
    white.fill(Qt::white);
    // QImage equality compares the pixels, so a single stray mark from a part switched off fails
    // here.
    EXPECT_EQ(blank, white);
}

TEST(ViewerPixels, ScaleBarIsTrueAtTheViewCentre)
{
    ShownMap m(QSize(800, 600));
    ASSERT_TRUE(m.opened);
    const double kmPerDegree = 6371.0 * M_PI / 180.0;
    const struct {
        const char* name;
        const char* wtran;
        double latc;  // latitude at the centre
    } cases[] = {{"merc equator", "merc", 0.0}, {"merc 60N", "merc", 60.0}, {"edp 45S", "edp", -45.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VexViewport* vp = m.vp();
        if (std::string(c.wtran) == "merc") {
            const double y = c.latc;
            const double half = 10.0;  // degrees of latitude above and below
            vp->configure("wtran", "merc", "xleft", "-20", "xright", "20", "ybottom",
                          std::to_string(y - half).c_str(), "ytop", std::to_string(y + half).c_str(), nullptr);
        } else {
            vp->configure("wtran", "edp", "latr", std::to_string(c.latc).c_str(), "lonr", "30", "xleft", "-20",
                          "xright", "20", "ybottom", "-15", "ytop", "15", nullptr);
        }
        // The new projection has to be drawn before anything is measured: the layers are marked
        // stale, an update is requested, and settle() runs the event loop. The bounds below are
        // read after that.
        m.map()->setMaplayersStale();
        vp->update();
        m.settle();
        const VexviewportItem& r = vp->viewport;
        const double pw = r.w - r.mleft - r.mright;
        // World x units are degrees of longitude (merc) or of arc (edp).
        const double degreesPerPixel = (r.xright - r.xleft) / pw;
        double lon, lat;
        // The latitude is asked of the viewport because the middle row of a Mercator view is not
        // the mean of its limits. A window from 50 to 70 degrees has its middle near 61.6, where
        // the cosine is about 5% below that at 60, well outside the 1% tolerance.
        vp->wcoords(r.mleft + pw / 2.0, r.mtop + (r.h - r.mtop - r.mbottom) / 2.0, &lon, &lat, 0);
        const double expected = std::string(c.wtran) == "merc"
                                    ? degreesPerPixel * kmPerDegree * std::cos(lat * M_PI / 180.0)
                                    : degreesPerPixel * kmPerDegree;
        EXPECT_NEAR(MapOverlay::kmPerPixelAtCentre(vp) / expected, 1.0, 0.01);
    }
    // The arguments are km per pixel and the pixels available. The results are the largest round
    // length that fits: 1600 and 1200 km both give 1000, 900 gives 500, and 300 gives 200.
    EXPECT_EQ(MapOverlay::niceScaleLength(10.0, 160), 1000.0);
    EXPECT_EQ(MapOverlay::niceScaleLength(10.0, 120), 1000.0);
    EXPECT_EQ(MapOverlay::niceScaleLength(10.0, 90), 500.0);
    EXPECT_EQ(MapOverlay::niceScaleLength(3.0, 100), 200.0);
}

// Compressional first motions (n.M.n > 0) are black, the rest white, on the
// lower-hemisphere equal-area ball; x east, y north, z down.
TEST(ViewerPixels, BeachballCompressionalQuadrantsAreBlack)
{
    const struct {
        const char* name;
        double m[6];  // Mxx, Myy, Mzz, Mxy, Mxz, Myz
    } tensors[] = {
        {"strike-slip", {0, 0, 0, 1, 0, 0}},
        {"thrust", {-1, 0, 1, 0, 0, 0}},
        {"oblique", {0.3, -0.8, 0.5, 0.4, -0.6, 0.2}},
    };
    constexpr int kRadius = 40;
    for (const auto& t : tensors) {
        SCOPED_TRACE(t.name);
        Coding coding({kViewerEventCoding, "sz=40,szg=1"});
        polypoint_test::Scene scene(120, 120);
        polypoint_test::Vectors vectors;
        scene.points->configure("vector", vectors.points({60}, {60}).c_str(), nullptr);
        VexpolypointPoint& point = scene.points->polypoint.point[0];
        // The tensor must be in the point before makeSymbol, whose choice of symbol is asserted
        // next.
        std::copy(t.m, t.m + 6, point.m);
        VexPolypoint::makeSymbol(&coding.c, &point);
        ASSERT_EQ(point.symbol, VEX_SYMBOL_BEACHBALL);
        const QImage image = scene.paint();
        int checked = 0;
        for (int az = 0; az < 360; az += 15)
            for (double rho : {0.15, 0.45, 0.75}) {
                const double a = az * M_PI / 180.0;
                // Inverts the equal-area projection rho = sqrt(2) * sin(i / 2), where i is the
                // angle from straight down: rho 0 is the centre and rho 1 the horizontal rim at 90
                // degrees.
                const double i = 2.0 * std::asin(rho / std::sqrt(2.0));
                const double n[3] = {std::sin(i) * std::sin(a), std::sin(i) * std::cos(a), std::cos(i)};
                const double M[3][3] = {{t.m[0], t.m[3], t.m[4]}, {t.m[3], t.m[1], t.m[5]}, {t.m[4], t.m[5], t.m[2]}};
                double nmn = 0;
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q)
                        nmn += n[p] * M[p][q] * n[q];
                // For the strike-slip tensor n.M.n is 2 * n[0] * n[1]. Azimuth 0 gives 0 and is
                // skipped; azimuth 45 at rho 0.45 gives about 0.36 and is checked as black at
                // pixel (73, 47).
                if (std::fabs(nmn) < 0.15)
                    continue;  // too near a nodal line for a pixel
                const int x = 60 + static_cast<int>(std::lround(rho * kRadius * std::sin(a)));
                // Subtracted because image rows grow downwards while north is up.
                const int y = 60 - static_cast<int>(std::lround(rho * kRadius * std::cos(a)));
                const int light = image.pixelColor(x, y).lightness();
                if (nmn > 0)
                    EXPECT_LT(light, 60) << "azimuth " << az << " radius " << rho << " should be black";
                else
                    EXPECT_GT(light, 200) << "azimuth " << az << " radius " << rho << " should be white";
                ++checked;
            }
        // Guards against a pass in which the nodal-line skip discarded most of the 72 samples.
        EXPECT_GT(checked, 30);
        // A thin dark outline closes the ball.
        int edge = 255;
        // The rim is searched over three columns, 99 to 101, since rounding and antialiasing can
        // shift the outline by a pixel; the darkest one counts.
        for (int x = 60 + kRadius - 1; x <= 60 + kRadius + 1; ++x)
            edge = std::min(edge, image.pixelColor(x, 60).lightness());
        EXPECT_LT(edge, 128);
    }
}

// The viewer turns the density view on. With the sample's events over the
// threshold the legend gives the key: the density ramp from one event per
// cell to the most in one cell; under it there is no key.
TEST(ViewerPixels, LegendShowsTheDensityKeyWhileTheDensityShows)
{
    const auto overlayImage = [](ShownMap& m) {
        QImage image(m.vp()->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        m.pane->overlay()->paintOverlay(painter, image.size());
        painter.end();
        return image;
    };
    {
        ShownMap plain(QSize(900, 600));
        ASSERT_TRUE(plain.opened);
        char* on = plain.map()->configureInfo("density_view");
        EXPECT_STREQ(on, "1");
        std::free(on);
        EXPECT_EQ(plain.map()->densityShown(), nullptr);
        overlayImage(plain);
        EXPECT_TRUE(plain.pane->overlay()->densityRampRect().isEmpty());
    }
    ViewerArguments args = sampleArguments();
    args.options.emplace_back("density_threshold", "100");
    ShownMap m(QSize(900, 600), args);
    ASSERT_TRUE(m.opened);
    const VexDensityGrid* grid = m.map()->densityShown();
    ASSERT_NE(grid, nullptr);
    EXPECT_GE(grid->total, 100);
    const QImage image = overlayImage(m);
    const QRect ramp = m.pane->overlay()->densityRampRect();
    ASSERT_FALSE(ramp.isEmpty());
    EXPECT_TRUE(m.pane->overlay()->legendRect().contains(ramp));
    // The ramp's ends over the white panel: its colours with their opacity.
    for (double t : {0.0, 1.0}) {
        SCOPED_TRACE(t);
        const int x = t == 0.0 ? ramp.left() + 2 : ramp.right() - 2;
        const QColor shown = image.pixelColor(x, ramp.center().y());
        const QColor c = vexkit_density_color(t);
        const double a = c.alphaF();
        EXPECT_NEAR(shown.red(), c.red() * a + 255 * (1 - a), 10);
        EXPECT_NEAR(shown.green(), c.green() * a + 255 * (1 - a), 10);
        EXPECT_NEAR(shown.blue(), c.blue() * a + 255 * (1 - a), 10);
    }
}
