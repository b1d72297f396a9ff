// The map's opt-in navigation steps: zoom about a pixel and pan by pixels,
// on every projection, and what they refuse.
#include <gtest/gtest.h>

#include <QPointF>

#include <cmath>
#include <string>

#include "VexMap.h"
#include "test_map_support.h"

using namespace vexmap_test;

namespace {

// Maps without layers are zoomed and panned, and a world point is followed through the viewport's
// conversions to see which pixel it lands on. The map is painted once on construction, because
// zoomAbout refuses a map that has never been drawn. Later steps may be chained without painting
// in between, and a pan is fully applied once the map is painted again.
struct GestureMap : MapView {
    GestureMap(const char* wtran, double xleft, double xright, double ybottom, double ytop)
        : MapView(500, 300)
    {
        EXPECT_EQ(setMap("maplayers", layerList({})), 0);
        set("center_yscale", "1");
        set("wtran", wtran);
        setBounds(xleft, xright, ybottom, ytop);
        paint();
    }
    QPointF world(QPointF p)
    {
        double lon = 0, lat = 0;
        vp->wcoords(p.x(), p.y(), &lon, &lat, 0);
        return {lon, lat};
    }
    QPointF pixel(QPointF w)
    {
        double x = 0, y = 0;
        vp->pcoords(w.x(), w.y(), &x, &y, 0);
        return {x, y};
    }
    // Zooming in shrinks this span: a factor of 2 halves it.
    double xspan() const { return vp->viewport.xright - vp->viewport.xleft; }
};

}  // namespace

TEST(MapGestures, ZoomKeepsThePointUnderThePixelOnEveryProjection)
{
    const struct {
        const char* wtran;
        double bounds[4];
    } views[] = {{"merc", {-180, 180, -60, 60}}, {"edp", {-60, 60, -40, 40}}, {"geog", {-100, 40, -30, 50}}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.wtran);
        GestureMap m(v.wtran, v.bounds[0], v.bounds[1], v.bounds[2], v.bounds[3]);
        // Several steps before the next paint add up, each about its pixel.
        for (const auto& step : {std::make_pair(QPointF(120, 80), 1.5), std::make_pair(QPointF(400, 220), 2.0),
                                 std::make_pair(QPointF(250, 150), 0.25)}) {
            // The world point must be read before the zoom, as the same pixel maps through new
            // bounds afterwards.
            const QPointF w = m.world(step.first);
            const double before = m.xspan();
            ASSERT_EQ(m.map->zoomAbout(static_cast<int>(step.first.x()), static_cast<int>(step.first.y()),
                                       step.second),
                      0);
            // The factors 1.5, 2.0 and 0.25 multiply to 0.75, so the span goes from 1 to 0.667,
            // 0.333 and finally 1.333 times its start.
            EXPECT_NEAR(before / m.xspan(), step.second, 1e-9);
            const QPointF back = m.pixel(w);
            EXPECT_NEAR(back.x(), step.first.x(), 1.0);
            EXPECT_NEAR(back.y(), step.first.y(), 1.0);
        }
        m.paint();
    }
}

TEST(MapGestures, PanMovesTheContentByWholePixels)
{
    GestureMap m("merc", -180, 180, -60, 60);
    const QPointF w = m.world(QPointF(200, 120));
    ASSERT_EQ(m.map->panBy(37, -21), 0);
    ASSERT_EQ(m.map->panBy(3, 1), 0);
    m.paint();
    // The pans add up to 37 + 3 = 40 and -21 + 1 = -20, taking the point from (200, 120) to (240,
    // 100): positive x moves content right, negative y moves it up.
    const QPointF moved = m.pixel(w);
    EXPECT_NEAR(moved.x(), 240, 1.0);
    EXPECT_NEAR(moved.y(), 100, 1.0);
    EXPECT_EQ(m.vp->viewport.xoffset, 0);  // the shift is applied, not pending
    EXPECT_EQ(m.map->panBy(0, 0), 0);
}

TEST(MapGestures, BadFactorsAndUndrawnMapsAreRefused)
{
    GestureMap m("merc", -180, 180, -60, 60);
    const double span = m.xspan();
    for (double f : {0.0, -2.0, double(NAN), double(INFINITY)})
        EXPECT_EQ(m.map->zoomAbout(100, 100, f), -1) << f;
    EXPECT_EQ(m.map->zoomAbout(100, 100, 1.0), 0);
    // Exact equality covers both the refused factors and the accepted factor 1.0: none may touch
    // the bounds.
    EXPECT_EQ(m.xspan(), span);

    // The arguments are valid here, so the refusal can only come from the map not having been
    // painted.
    MapView undrawn;
    EXPECT_EQ(undrawn.map->zoomAbout(10, 10, 2.0), -1);
}

// Hosts that keep the view on the world: zooming out stops at 360 degrees
// of longitude, a pan stops at the map's edge (north and south; east and
// west only on edp's disc), and a view on the map is left alone.
TEST(MapGestures, KeepOnWorldStopsZoomAndPanAtTheMapsEdge)
{
    const struct {
        const char* wtran;
        double bounds[4];
        double ymax;  // the map's edge in plane units
    } views[] = {{"merc", {-90, 90, -40, 40}, 179.4},
                 {"geog", {-90, 90, -40, 40}, 90.0},
                 {"edp", {-60, 60, -40, 40}, 180.0}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.wtran);
        GestureMap m(v.wtran, v.bounds[0], v.bounds[1], v.bounds[2], v.bounds[3]);
        EXPECT_EQ(m.map->keepOnWorld(), 0);
        EXPECT_DOUBLE_EQ(m.vp->viewport.xleft, v.bounds[0]);
        // Zoomed far out: back to the whole world, centred where it was.
        ASSERT_EQ(m.map->zoomAbout(250, 150, 1.0 / 64), 0);
        EXPECT_GT(m.xspan(), 360.0);
        EXPECT_EQ(m.map->keepOnWorld(), 1);
        m.paint();
        const VexviewportItem& r = m.vp->viewport;
        EXPECT_NEAR(m.xspan(), 360.0, 1e-6);
        EXPECT_GE(r.xleft, -180.0 - 1e-6);
        EXPECT_LE(r.xright, 180.0 + 1e-6);
        // 120 drags north of 50 pixels from a zoomed view: it stops at the top.
        ASSERT_EQ(m.map->zoomAbout(250, 150, 8.0), 0);
        for (int i = 0; i < 120; ++i) {
            ASSERT_EQ(m.map->panBy(0, 50), 0);
            m.map->keepOnWorld();
        }
        m.paint();
        EXPECT_NEAR(r.ytop, v.ymax, 0.05);
        EXPECT_LT(r.ybottom, r.ytop);
        // East: the disc's edge under edp; elsewhere longitudes wrap and go on.
        const double span = m.xspan();
        for (int i = 0; i < 120; ++i) {
            ASSERT_EQ(m.map->panBy(-50, 0), 0);
            m.map->keepOnWorld();
        }
        if (std::string(v.wtran) == "edp") {
            EXPECT_NEAR(r.xright, 180.0, 1e-6);
        } else {
            EXPECT_NEAR(r.xright - r.xleft, span, 1e-6);
            EXPECT_GT(r.xright, 180.0);
        }
        EXPECT_EQ(m.map->keepOnWorld(), 0);
    }
}
