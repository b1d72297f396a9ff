// The map graticule: intervals and label texts, lines at the world positions
// the viewport's own transforms give (and hand-worked ones) on geog, merc and
// edp, labels on the frame, vector output, and the event map's option.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <string>

#include "VexGraticule.h"
#include "test_mapevents_support.h"
#include "vexkit_fixture.h"
#include "vexkit_transform.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

// A viewport of the given projection with no margins and an opaque red
// graticule, lines only unless labels are asked for.
struct GraticuleView : TestViewport {
    GraticuleView(const char* wtran, int w, int h, double xl, double xr, double yb, double yt)
        : TestViewport(w, h)
    {
        set("margin", "0 0 0 0");
        set("wtran", wtran);
        setBounds(xl, xr, yb, yt);
        graticule = new VexGraticule(vp);
        graticule->configure("fill", "#ff0000", "labels", "no", nullptr);
        image = paint();
    }
    // Red at or beside a pixel (lines are antialiased over two pixels).
    bool redNear(double x, double y) const
    {
        const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = image.pixelColor(px + dx, py + dy);
                if (c.alpha() > 60 && c.red() > 200 && c.green() < 60)
                    return true;
            }
        return false;
    }
    QPointF pixelOf(double lon, double lat)
    {
        double x = 0, y = 0;
        vp->pcoords(lon, lat, &x, &y, 0);
        return QPointF(x, y);
    }
    VexGraticule* graticule = nullptr;
    QImage image;
    ErrorCapture errors;
};

bool holds(const std::vector<double>& values, double v)
{
    return std::any_of(values.begin(), values.end(),
                       [v](double x) { return std::fabs(x - v) < 1e-9; });
}

const VexGraticuleLabel* labelOf(const VexGraticuleLayout& lay, int kind, double value)
{
    for (const VexGraticuleLabel& l : lay.labels)
        if (l.kind == kind && std::fabs(l.value - value) < 1e-9)
            return &l;
    return nullptr;
}

}  // namespace

TEST(GraticuleSteps, DegreesThenMinutesThenSeconds)
{
    const struct {
        double least;
        bool rings;
        double step;
    } cases[] = {
        {45.0, false, 45.0},        {31.0, false, 45.0},          {7.0, false, 10.0},
        {1.0, false, 1.0},          {0.9, false, 1.0},            {0.4, false, 30.0 / 60},      {0.3, false, 20.0 / 60},
        {1.0 / 60, false, 1.0 / 60}, {0.01, false, 1.0 / 60},      {0.004, false, 15.0 / 3600},
        {200.0, false, 90.0},       {81.0, true, 30.0},           {12.0, true, 30.0},
        {6.0, true, 10.0},          {0.3, true, 20.0 / 60},       {0.0, false, 0.0},
        {-3.0, false, 0.0},         {NAN, true, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(VexGraticule::niceStep(c.least, c.rings), c.step) << c.least;
}

TEST(GraticuleSteps, AngleTexts)
{
    const struct {
        double value;
        bool latitude;
        bool hemisphere;
        const char* text;
    } cases[] = {
        {30, false, true, "30°E"},        {-30, false, true, "30°W"},
        {0, false, true, "0°"},           {180, false, true, "180°"},
        {-180, false, true, "180°"},      {210, false, true, "150°W"},
        {-15.5, true, true, "15°30'S"},   {45, true, true, "45°N"},
        {10 + 30.0 / 3600, true, true, "10°00'30\"N"},
        {90, true, false, "90°"},         {2.5, true, false, "2°30'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VexGraticule::angleText(c.value, c.latitude, c.hemisphere).toStdString(), c.text)
            << c.value;
}

// The whole world on geog, 720 x 360: two pixels a degree, so with lines
// at least 90 pixels apart the interval is 45 degrees.
TEST(Graticule, GeogLinesAtTheirWorldPositions)
{
    GraticuleView view("geog", 720, 360, -180, 180, -90, 90);
    const VexGraticuleLayout lay = view.graticule->layout();
    EXPECT_DOUBLE_EQ(lay.step, 45.0);
    ASSERT_EQ(lay.meridians.size(), 9u);
    for (double lat : {-90.0, -45.0, 0.0, 45.0, 90.0})
        EXPECT_TRUE(holds(lay.parallels, lat)) << lat;
    EXPECT_FALSE(holds(lay.parallels, 30.0));
    // Hand-worked: lon 45 at column 360 + 90, lat 45 at row 180 - 90.
    EXPECT_TRUE(view.redNear(450, 300));
    EXPECT_TRUE(view.redNear(610, 90));
    EXPECT_FALSE(view.redNear(420, 300));
    EXPECT_FALSE(view.redNear(610, 120));
    // And where the viewport's own transform puts those longitudes and latitudes.
    for (double lon : {-135.0, -90.0, 0.0, 90.0, 135.0})
        EXPECT_TRUE(view.redNear(view.pixelOf(lon, 10.0).x(), view.pixelOf(lon, 10.0).y())) << lon;
    for (double lat : {-45.0, 45.0})
        EXPECT_TRUE(view.redNear(view.pixelOf(100.0, lat).x(), view.pixelOf(100.0, lat).y()))
            << lat;
}

// Mercator: the parallel of 60 degrees lies at the ordinate
// (180 / pi) ln tan(75 deg) = 75.456 degrees of the plane.
TEST(Graticule, MercatorParallelsAtTheMercatorOrdinate)
{
    GraticuleView view("merc", 720, 400, -180, 180, -80, 80);
    view.graticule->configure("increment", "30", "mindx", "40", nullptr);
    view.image = view.paint();
    const VexGraticuleLayout lay = view.graticule->layout();
    EXPECT_DOUBLE_EQ(lay.step, 30.0);
    EXPECT_TRUE(holds(lay.parallels, 60.0));
    EXPECT_FALSE(holds(lay.parallels, 90.0));  // the pole lies at infinity
    EXPECT_NEAR(vexkit_merc_lat2y(60.0), 75.456, 1e-3);
    const VexviewportItem& r = view.record();
    const double row60 = (r.ytop - 75.456) / (r.ytop - r.ybottom) * 400.0;
    EXPECT_TRUE(view.redNear(100, row60));
    EXPECT_NEAR(view.pixelOf(-30.0, 60.0).y(), row60, 0.1);
    EXPECT_TRUE(view.redNear(view.pixelOf(-30.0, 30.0).x() + 50, view.pixelOf(-30.0, 30.0).y()));
    // Lat 45 is no line at a 30-degree interval.
    EXPECT_FALSE(view.redNear(100, view.pixelOf(0.0, 45.0).y()));
}

// Azimuthal equidistant about (0, 0): rings every 30 degrees of distance.
// The point 45N 90E is 90 degrees away at azimuth 45 (between spokes), so
// it lies on the 90-degree ring: plane (63.64, 63.64), pixel (270.7, 129.3).
TEST(Graticule, EdpRingsAtTheirDistancesWithSpokes)
{
    GraticuleView view("edp", 400, 400, -180, 180, -180, 180);
    const VexGraticuleLayout lay = view.graticule->layout();
    EXPECT_DOUBLE_EQ(lay.step, 30.0);
    for (double d : {30.0, 60.0, 90.0, 120.0, 150.0, 180.0})
        EXPECT_TRUE(holds(lay.rings, d)) << d;
    EXPECT_EQ(lay.spokes.size(), 12u);
    const QPointF p = view.pixelOf(90.0, 45.0);
    EXPECT_NEAR(p.x(), 270.7, 0.2);
    EXPECT_NEAR(p.y(), 129.3, 0.2);
    EXPECT_TRUE(view.redNear(p.x(), p.y()));
    // Between rings and away from spokes: nothing.
    const QPointF off = view.pixelOf(90.0, 30.0);  // 90 degrees at azimuth 60: a spoke
    EXPECT_TRUE(view.redNear(off.x(), off.y()));
    EXPECT_FALSE(view.redNear(200 + 75 * std::sin(0.26), 200 - 75 * std::cos(0.26)));
    // Zoomed in on 10 degrees of the plane the rings come every degree:
    // ring 46 crosses dely = -2.5 at delx = sqrt(46^2 - 2.5^2) = 45.932.
    GraticuleView near("edp", 400, 400, 40, 50, -5, 5);
    near.graticule->configure("mindx", "40", nullptr);
    near.image = near.paint();
    const VexGraticuleLayout fine = near.graticule->layout();
    EXPECT_DOUBLE_EQ(fine.step, 1.0);
    EXPECT_TRUE(holds(fine.rings, 46.0));
    EXPECT_FALSE(holds(fine.rings, 30.0));
    EXPECT_TRUE(near.redNear((45.932 - 40) * 40, 300));
    EXPECT_FALSE(near.redNear((46.5 - 40) * 40, 300));
}

TEST(Graticule, LabelsOnTheFrame)
{
    GraticuleView view("geog", 720, 360, -180, 180, -90, 90);
    view.graticule->configure("labels", "yes", nullptr);
    const VexGraticuleLayout lay = view.graticule->layout();
    const VexGraticuleLabel* east = labelOf(lay, VEXGRATICULE_MERIDIAN, 45.0);
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(east->text.toStdString(), "45°E");
    EXPECT_NEAR(east->box.center().x(), 450.0, 0.5);
    EXPECT_NEAR(east->box.bottom(), 357.0, 0.5);  // along the bottom edge
    const VexGraticuleLabel* north = labelOf(lay, VEXGRATICULE_PARALLEL, 45.0);
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(north->text.toStdString(), "45°N");
    EXPECT_NEAR(north->box.center().y(), 90.0, 0.5);
    EXPECT_NEAR(north->box.left(), 3.0, 0.5);  // along the left edge
    // Labels never overlap nor leave the plot.
    for (size_t i = 0; i < lay.labels.size(); ++i) {
        EXPECT_TRUE(QRectF(0, 0, 720, 360).contains(lay.labels[i].box));
        for (size_t j = i + 1; j < lay.labels.size(); ++j)
            EXPECT_FALSE(lay.labels[i].box.intersects(lay.labels[j].box)) << i << " " << j;
    }
    // Painted: label text pixels inside the box.
    const QImage image = view.paint();
    int dark = 0;
    for (int y = int(east->box.top()); y < int(east->box.bottom()); ++y)
        for (int x = int(east->box.left()); x < int(east->box.right()); ++x)
            dark += qGray(image.pixel(x, y)) < 100 && qAlpha(image.pixel(x, y)) > 200;
    EXPECT_GT(dark, 5);

    // Edp: ring distances and spoke azimuths.
    GraticuleView edp("edp", 400, 400, -180, 180, -180, 180);
    edp.graticule->configure("labels", "yes", nullptr);
    const VexGraticuleLayout elay = edp.graticule->layout();
    const VexGraticuleLabel* ring = labelOf(elay, VEXGRATICULE_RING, 90.0);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->text.toStdString(), "90°");
    EXPECT_NE(labelOf(elay, VEXGRATICULE_SPOKE, 90.0), nullptr);
}

// On a vector device the lines are paths and the labels text, no image.
TEST(Graticule, VectorOutputHoldsPathsAndText)
{
    GraticuleView view("geog", 720, 360, -180, 180, -90, 90);
    view.graticule->configure("labels", "yes", nullptr);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(720, 360));
    {
        QPainter painter(&svg);
        view.graticule->draw(painter);
    }
    const std::string text = buffer.data().toStdString();
    EXPECT_NE(text.find("45°E"), std::string::npos);
    EXPECT_TRUE(text.find("<path") != std::string::npos ||
                text.find("<polyline") != std::string::npos);
    EXPECT_EQ(text.find("<image"), std::string::npos);
}

TEST(Graticule, EventMapOptionIsOffUntilAsked)
{
    mapevents_test::EventMapView view;
    EXPECT_EQ(view.get("graticule"), "0");
    EXPECT_EQ(view.map->graticule(), nullptr);
    EXPECT_NE(view.set("graticule", "maybe"), 0);
    EXPECT_EQ(view.map->graticule(), nullptr);
    view.errors.take();
    ASSERT_EQ(view.set("graticule", "yes"), 0);
    ASSERT_NE(view.map->graticule(), nullptr);
    EXPECT_EQ(view.get("graticule"), "1");
    view.paint();
    EXPECT_FALSE(view.map->graticule()->layout().meridians.empty());
    ASSERT_EQ(view.set("graticule", "no"), 0);
    EXPECT_EQ(view.get("graticule"), "0");
    EXPECT_NE(view.map->graticule(), nullptr);
}

// Made after the events' items, the graticule still goes under them.
TEST(Graticule, EventMapPutsItUnderTheEvents)
{
    mapevents_test::EventMapView view;
    mapevents_test::EventDb db;
    ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
    VexPolypoint* events = view.map->mapevents.ppe;
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(view.set("graticule", "yes"), 0);
    const QObjectList& stack = view.vp->children();
    EXPECT_LT(stack.indexOf(view.map->graticule()), stack.indexOf(events));
}
