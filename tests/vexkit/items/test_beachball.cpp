// Beachball symbols: painted compression areas against the radiation
// pattern, turning by local north, and the tensor cache.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KeyedMap.h"
#include "VexPolypoint.h"
#include "polypoint_test_support.h"
#include "vexkit_projection.h"

using polypoint_test::near_colour;
using polypoint_test::Scene;
using polypoint_test::Vectors;

namespace {

constexpr double kPi = 3.14159265358979323846;
const QColor kRed(255, 0, 0), kWhite(255, 255, 255), kBlack(0, 0, 0);

struct Tensor {
    const char* name;
    double m[6];  // Mxx, Myy, Mzz, Mxy, Mxz, Myz; x east, y north, z down
};

// Radiation of the ray plotted at unit-disk point (x east, y north).
double radiation(const double* m, double x, double y)
{
    // The distance from the centre gives the ray's dip: at r = 0 nz is 1, straight down, and at
    // the rim nz is 0, horizontal. This is the equal-area projection of the lower hemisphere.
    // Rounding could push 1 - nz * nz below zero, hence the max.
    const double r2 = x * x + y * y, r = std::sqrt(r2);
    const double nz = 1.0 - r2, s = std::sqrt(std::max(0.0, 1.0 - nz * nz));
    const double nx = r > 0 ? x / r * s : 0, ny = r > 0 ? y / r * s : 0;
    // This is the product n M n, with each off-diagonal element counted twice. Positive means
    // compression: the thrust tensor gives +1 at the centre and -1 at the west rim.
    return m[0] * nx * nx + m[1] * ny * ny + m[2] * nz * nz + 2 * m[3] * nx * ny +
           2 * m[4] * nx * nz + 2 * m[5] * ny * nz;
}

bool near_nodal(const double* m, double x, double y, double radius)
{
    const bool sign = radiation(m, x, y) > 0;
    // The sign is compared at 24 points, 15 degrees apart, on a circle round the point. Those
    // outside the unit disk are pulled back to the rim, where the pattern is still defined.
    for (int k = 0; k < 24; ++k) {
        const double a = 2 * kPi * k / 24;
        double qx = x + radius * std::cos(a), qy = y + radius * std::sin(a);
        const double r = std::hypot(qx, qy);
        if (r > 1) {
            qx /= r;
            qy /= r;
        }
        if ((radiation(m, qx, qy) > 0) != sign)
            return true;
    }
    return false;
}

// "%g %g ..." label text of a tensor.
std::string label_of(const double* m)
{
    char text[256];
    // 17 significant digits carry a double through text without loss, so the widget computes with
    // the same tensor as the check. Six such numbers fit well within the buffer.
    std::snprintf(text, sizeof text, "{sy=bb,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g}", m[0], m[1], m[2],
                  m[3], m[4], m[5]);
    return text;
}

// Checks every pixel well inside the ball: red exactly where the ray of
// its local (east, north) direction is compressional. `north` is the
// screen angle of local north, clockwise from up.
void expect_pattern(const QImage& image, const double* m, double xc, double yc, double radius,
                    double north, const char* name)
{
    int checked = 0, wrong = 0;
    // With north = 90, pointing right on the screen, sn is 1 and cn is 0, so a pixel to the right
    // of the centre (ux = 1, uy = 0) becomes east 0, north 1.
    const double sn = std::sin(north * kPi / 180), cn = std::cos(north * kPi / 180);
    for (int j = static_cast<int>(yc - radius); j <= yc + radius; ++j) {
        for (int i = static_cast<int>(xc - radius); i <= xc + radius; ++i) {
            // Pixels are judged at their centres, and uy changes sign because rows count
            // downwards. The outermost 5 percent is left out, where the edge of the ball blends
            // with its surroundings.
            const double ux = (i + 0.5 - xc) / radius, uy = -(j + 0.5 - yc) / radius;
            if (std::hypot(ux, uy) > 0.95)
                continue;
            // Screen (right, up) to local (east, north).
            const double east = ux * cn - uy * sn, northc = ux * sn + uy * cn;
            // Pixels within 2.5 px of a change of sign may hold a mix of both colours and are not
            // judged.
            if (near_nodal(m, east, northc, 2.5 / radius))
                continue;
            ++checked;
            const bool compression = radiation(m, east, northc) > 0;
            const QColor c = image.pixelColor(i, j);
            if (!near_colour(c, compression ? kRed : kWhite, 30))
                ++wrong;
        }
    }
    // At least 60 percent of the disk must have been judged, otherwise the exclusions above could
    // make the check pass without testing much.
    EXPECT_GT(checked, 0.6 * kPi * radius * radius) << name;
    EXPECT_EQ(wrong, 0) << name << ": " << wrong << " of " << checked << " pixels";
}

// The explosion is positive in all directions, so it has no nodal line and its whole ball must be
// red; the others have areas of both signs.
const Tensor kTensors[] = {
    {"thrust", {-1, 0, 1, 0, 0, 0}},
    {"strike_slip_oblique", {0.8, -0.8, 0, 0.6, 0, 0}},
    {"normal_tilted", {0.5, 0.2, -0.7, 0.1, 0.4, -0.3}},
    {"clvd", {-1, -1, 2, 0, 0, 0}},
    {"explosion", {1, 1, 1, 0, 0, 0}},
    // Global CMT, Tohoku 2011: (tmpp, tmtt, tmrr, -tmtp, -tmrp, tmrt).
    {"tohoku", {-1.450, -0.281, 1.730, 0.657, -4.550, 2.120}},
};

TEST(Beachball, PaintedAreasFollowTheRadiation)
{
    for (const Tensor& t : kTensors) {
        Scene s;
        Vectors v;
        const std::string label = label_of(t.m);
        const std::string h = v.points({100}, {100}, {label.c_str()});
        // The outline is left empty so that no dark ring mixes with the two colours being checked.
        ASSERT_EQ(s.points->configure("vector", h.c_str(), "fill", "#ffffff", "fill_nodes",
                                      "#ff0000", "outline", "", nullptr),
                  0);
        // The label carries no size, so it is set on the parsed point before painting. For a
        // beachball this is the radius in pixels, the same 60 that goes to the check.
        s.points->polypoint.point[0].size = 60;
        ASSERT_EQ(s.points->polypoint.point[0].symbol, VEX_SYMBOL_BEACHBALL) << t.name;
        const QImage image = s.paint();
        expect_pattern(image, t.m, 100, 100, 60, 0.0, t.name);
    }
}

TEST(Beachball, TurnedByLocalNorthOnEquidistantMaps)
{
    struct Case {
        const char* wtran;
        double lon, lat;
        bool turned;
    };
    const Case cases[] = {
        {"edp", 60, 60, true},
        {"edp", -70, 30, true},
        {"geog", 60, 60, false},
    };
    // The strike-slip tensor alternates in four quadrants, so a wrong turn shows clearly. The
    // explosion would look the same at any angle.
    const Tensor& t = kTensors[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wtran) + " " + std::to_string(c.lon));
        Scene s(300, 300);
        ASSERT_EQ(s.t.set("wtran", c.wtran), 0);
        s.t.setBounds(-120, 120, -120, 120);
        if (std::string(c.wtran) == "geog")
            s.t.setBounds(0, 120, 0, 120);
        Vectors v;
        const std::string label = label_of(t.m);
        const std::string h = v.points({c.lon}, {c.lat}, {label.c_str()});
        ASSERT_EQ(s.points->configure("vector", h.c_str(), "fill", "#ffffff", "fill_nodes",
                                      "#ff0000", "outline", "", nullptr),
                  0);
        s.points->polypoint.point[0].size = 50;
        const QImage image = s.paint();
        ASSERT_EQ(s.points->polypoint.paths->size(), 1);
        // The centre is taken from the painted path, because the projection decides where the
        // point lands.
        const QRectF circle = (*s.points->polypoint.paths)[0].path->boundingRect();
        double north = 0;
        if (c.turned) {
            double dx, dy;
            vexkit_latlon2edp2(0, 0, c.lat, c.lon, &dx, &dy, &north);
            // A turn close to zero would let an unturned ball pass, so the chosen places must give
            // more than 5 degrees.
            EXPECT_GT(std::fabs(north), 5.0);
        }
        expect_pattern(image, t.m, circle.center().x(), circle.center().y(), 50, north, c.wtran);
    }
}

TEST(Beachball, WithoutFillOnlyAreasAndOutline)
{
    Scene s;
    Vectors v;
    const std::string h = v.points({100}, {100}, {"{sy=bb,-1,0,1,0,0,0}"});  // thrust
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "fill", "", "outline", "#000000",
                                  "fill_nodes", "#ff0000", nullptr),
              0);
    s.points->polypoint.point[0].size = 40;
    // The item has an outline colour, so symbols are drawn.
    const QImage image = s.paint();
    EXPECT_TRUE(near_colour(image.pixelColor(100, 100), kRed, 20));   // centre: compression
    // Column 65 is 35 px from the centre of a ball of radius 40, inside it but in the dilatational
    // part. Without a fill, that part leaves the background untouched.
    EXPECT_TRUE(near_colour(image.pixelColor(65, 100), kWhite, 0));    // west: background
    // The one-pixel ring straddles two pixels.
    auto dark = [&](int x, int y) { return image.pixelColor(x, y).value() < 170; };
    EXPECT_TRUE(dark(139, 100) || dark(140, 100));
    EXPECT_TRUE(dark(100, 139) || dark(100, 140));
    EXPECT_FALSE(dark(145, 100));
}

TEST(Beachball, CacheSharesPathsPerKey)
{
    VexPolypoint::resetBeachballCache();
    // The counter is compared with its value at the start, so other tests' computations do not
    // matter.
    const long before = VexPolypoint::beachballComputations();
    VexpolypointPoint a{}, b{}, c{};
    // The key is the tensor printed with few digits: 1.0000001 becomes "1", so b shares a's
    // outline, while 0.01 survives in c's key. Three points therefore cost two computations.
    const double ma[6] = {1, -1, 0, 0, 0, 0}, mb[6] = {1.0000001, -1, 0, 0, 0, 0},
                 mc[6] = {1, -1, 0.01, 0, 0, 0};
    std::memcpy(a.m, ma, sizeof ma);
    std::memcpy(b.m, mb, sizeof mb);
    std::memcpy(c.m, mc, sizeof mc);
    EXPECT_EQ(VexPolypoint::makeBeachballPoint(&a), 0);
    EXPECT_EQ(VexPolypoint::makeBeachballPoint(&b), 0);
    EXPECT_EQ(VexPolypoint::makeBeachballPoint(&c), 0);
    EXPECT_EQ(a.symbol, VEX_SYMBOL_BEACHBALL);
    EXPECT_EQ(a.P_nodes, b.P_nodes);
    EXPECT_NE(a.P_nodes, c.P_nodes);
    EXPECT_EQ(VexPolypoint::beachballComputations() - before, 2);
    ASSERT_NE(VexPolypoint::beachball_arr, nullptr);
    EXPECT_TRUE(VexPolypoint::beachball_arr->contains("1 -1 0 0 0 0"));
    EXPECT_EQ(VexPolypoint::beachball_arr->get("1 -1 0 0 0 0"), a.P_nodes);
    // Remade from the cache, the point keeps its one reference.
    EXPECT_EQ(VexPolypoint::makeBeachballPoint(&a), 0);
    EXPECT_EQ(VexPolypoint::beachballComputations() - before, 2);
    // Each point gives back its own reference to the shared outline, and its pointer is cleared.
    for (VexpolypointPoint* p : {&a, &b, &c})
        VexPolypoint::freePoint(p);
    EXPECT_EQ(a.P_nodes, nullptr);
}

TEST(Beachball, RejectedTensorsAreTriedAgain)
{
    const long before = VexPolypoint::beachballComputations();
    // A tensor without a usable pattern leaves the point's symbol alone. Its key is stored with a
    // null path, yet that entry does not count as a hit: the second round computes again.
    for (int round = 1; round <= 2; ++round) {
        VexpolypointPoint p{};
        p.symbol = VEX_SYMBOL_STAR;
        EXPECT_EQ(VexPolypoint::makeBeachballPoint(&p), 0);  // the zero tensor
        EXPECT_EQ(p.symbol, VEX_SYMBOL_STAR);
        EXPECT_EQ(p.P_nodes, nullptr);
        EXPECT_EQ(VexPolypoint::beachballComputations() - before, round);
    }
    EXPECT_TRUE(VexPolypoint::beachball_arr->contains("0 0 0 0 0 0"));
    EXPECT_EQ(VexPolypoint::beachball_arr->get("0 0 0 0 0 0"), nullptr);
}

TEST(Beachball, CacheResetKeepsPathsInUse)
{
    VexPolypoint::resetBeachballCache();
    // The limit is static and shared by all users of the class, so it is put back at the end.
    const int saved = VexPolypoint::beachball_cache_limit;
    VexPolypoint::beachball_cache_limit = 3;
    Scene s;
    Vectors v;
    std::vector<std::string> labels;
    for (int i = 0; i < 5; ++i) {
        // The first element differs for each i, which gives five separate keys.
        const double m[6] = {1.0 + i, -1, 0.2 * i, 0.1, 0, 0};
        labels.push_back(label_of(m));
    }
    std::vector<const char*> texts;
    for (const std::string& l : labels)
        texts.push_back(l.c_str());
    const std::string h = v.points({30, 60, 90, 120, 150}, {100, 100, 100, 100, 100}, texts);
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "fill", "#ffffff", "fill_nodes", "#ff0000",
                                  nullptr),
              0);
    // The fourth tensor reset the cache; the first three keep their outlines.
    EXPECT_EQ(VexPolypoint::beachball_arr->size(), 2);
    for (int i = 0; i < 5; ++i) {
        const VexpolypointPoint& p = s.points->polypoint.point[i];
        ASSERT_EQ(p.symbol, VEX_SYMBOL_BEACHBALL) << i;
        ASSERT_NE(p.P_nodes, nullptr);
        EXPECT_GT(p.P_nodes->elementCount(), 3) << i;
    }
    const QImage image = s.paint();
    EXPECT_EQ(s.points->polypoint.paths->size(), 5);
    for (int i = 0; i < 5; ++i) {
        int red = 0;
        // The windows are 13 px wide around centres 30 px apart, so each one sees only its own
        // ball.
        for (int y = 94; y <= 106; ++y)
            for (int x = 24 + 30 * i; x <= 36 + 30 * i; ++x)
                red += near_colour(image.pixelColor(x, y), kRed, 80) ? 1 : 0;
        EXPECT_GT(red, 3) << i;
    }
    ASSERT_EQ(s.points->configureValue("points_free", "1"), 0);  // releases the orphans
    VexPolypoint::beachball_cache_limit = saved;
    VexPolypoint::resetBeachballCache();
}

}  // namespace
