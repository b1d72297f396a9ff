// The equidistant projection against PROJ's aeqd on a sphere whose radius
// makes one unit one degree of arc, and the view-box conversions.
#include <gtest/gtest.h>

#include <proj.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "VexViewport.h"
#include "vexkit_fixture.h"

using vexkit_test::TestViewport;

namespace {

// Holds two implementations of the equidistant projection, the free functions and GxMapTransform,
// to the same answers. PROJ supplies the reference at random points around a set of centres, and
// hand-worked points cover the date line, the pole and the antipode. Plane offsets are in degrees
// of arc, x to the east and y to the north of the centre. The later tests build on this mapping:
// they turn a rectangle of offsets into a latitude/longitude box, first by direct call and then
// through a painted viewport.
constexpr double kD2r = M_PI / 180.0;

// Angular separation of two points, degrees.
double separation(double lat1, double lon1, double lat2, double lon2)
{
    double del;
    const double a = std::sin((lat2 - lat1) * kD2r / 2);
    const double b = std::sin((lon2 - lon1) * kD2r / 2);
    const double h = a * a + std::cos(lat1 * kD2r) * std::cos(lat2 * kD2r) * b * b;
    // Haversine form, which keeps its digits for the tiny separations tested here, where an arc
    // cosine would lose them. Rounding can lift h just above 1 for opposite points, and asin would
    // then give NaN, so it is capped.
    del = 2 * std::asin(std::sqrt(std::min(1.0, h)));
    return del / kD2r;
}

// Difference of two angles in degrees, folded into -180..180.
double angleDiff(double a, double b) { return std::remainder(a - b, 360.0); }

// Owns a PROJ context and one projection made in it. Callers work in degrees with latitude first;
// the methods convert to PROJ's radians with longitude first.
class Aeqd {
public:
    Aeqd(double latr, double lonr) : ctx_(proj_context_create())
    {
        // R is 180 / pi, so a full circumference, 2 * pi * R, is 360 units.
        const std::string def = "+proj=aeqd +lat_0=" + TestViewport::num(latr) +
                                " +lon_0=" + TestViewport::num(lonr) + " +R=57.29577951308232";
        // The result is null when PROJ rejects the definition, so ok() has to be checked before
        // forward() or inverse().
        pj_ = proj_create(ctx_, def.c_str());
    }
    ~Aeqd()
    {
        // The projection goes before the context it was created in.
        proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    // A copy would hold the same two pointers and destroy them a second time.
    Aeqd(const Aeqd&) = delete;
    Aeqd& operator=(const Aeqd&) = delete;

    bool ok() const { return pj_ != nullptr; }

    void forward(double lat, double lon, double* x, double* y) const
    {
        const PJ_COORD out = proj_trans(pj_, PJ_FWD, proj_coord(lon * kD2r, lat * kD2r, 0, 0));
        *x = out.xy.x;
        *y = out.xy.y;
    }
    void inverse(double x, double y, double* lat, double* lon) const
    {
        const PJ_COORD out = proj_trans(pj_, PJ_INV, proj_coord(x, y, 0, 0));
        *lat = out.lp.phi / kD2r;
        *lon = out.lp.lam / kD2r;
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_;
};

struct Centre {
    double latr, lonr;
};

// Includes both poles exactly, a point one degree from a pole, and centres close enough to the
// date line that offsets cross it.
const Centre kCentres[] = {{0, 0},     {37.5, -122.25}, {-60, 170}, {89, 10},
                           {-33, -70}, {12, 179.5},     {90, 0},    {-90, 45}};

}  // namespace

TEST(Projection, AgreesWithProjWithin179DegreesOfTheCentre)
{
    // A fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 rng(20240131);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Centre& c : kCentres) {
        SCOPED_TRACE(::testing::Message() << "centre " << c.latr << "," << c.lonr);
        const Aeqd proj(c.latr, c.lonr);
        ASSERT_TRUE(proj.ok());
        const GxMapTransform tran(c.latr, c.lonr);
        for (int i = 0; i < 400; ++i) {
            // The square root spreads the points evenly over the disc instead of crowding them at
            // the centre: a draw of 0.25 gives r = 89.5, and a quarter of the points fall inside
            // half the radius. Stopping at 179 stays clear of the antipode, where the bearing is
            // undefined.
            const double r = 179.0 * std::sqrt(unit(rng));
            const double th = 2 * M_PI * unit(rng);
            // The angle runs clockwise from north, so sine goes with x and cosine with y.
            const double delx = r * std::sin(th);
            const double dely = r * std::cos(th);
            double plat, plon;
            proj.inverse(delx, dely, &plat, &plon);

            double lat, lon;
            vexkit_edp2latlon(c.latr, c.lonr, delx, dely, &lat, &lon);
            // Compared as a distance on the sphere, because close to a pole two nearly identical
            // places can have very different longitudes.
            ASSERT_LT(separation(lat, lon, plat, plon), 1e-6) << delx << "," << dely;
            tran.edpDelxy2latlon(delx, dely, &lat, &lon);
            ASSERT_LT(separation(lat, lon, plat, plon), 1e-6) << delx << "," << dely;
            // Applies to the class result, which has just overwritten that of the free function.
            ASSERT_LE(std::fabs(lon), 180.0);

            double px, py, x, y;
            proj.forward(plat, plon, &px, &py);
            vexkit_latlon2edp(c.latr, c.lonr, plat, plon, &x, &y);
            ASSERT_NEAR(px, x, 1e-6) << plat << "," << plon;
            ASSERT_NEAR(py, y, 1e-6) << plat << "," << plon;
            tran.edpLatlon2delxy(plat, plon, &x, &y);
            ASSERT_NEAR(px, x, 1e-6) << plat << "," << plon;
            ASSERT_NEAR(py, y, 1e-6) << plat << "," << plon;

            // North: the direction of a small step north, seen in PROJ's plane.
            if (std::fabs(plat) < 89.9) {
                double nx, ny, north;
                // The step is 0.001 radian, about 0.057 degrees. From below 89.9 it ends below
                // 89.96, so it cannot cross the pole and reverse direction.
                proj.forward((plat * kD2r + 0.001) / kD2r, plon, &nx, &ny);
                vexkit_latlon2edp2(c.latr, c.lonr, plat, plon, &x, &y, &north);
                ASSERT_NEAR(px, x, 1e-6);
                ASSERT_NEAR(py, y, 1e-6);
                // Arguments are x first, then y, which gives an angle clockwise from the plane's
                // upward axis.
                const double expected = std::atan2(nx - px, ny - py) / kD2r;
                ASSERT_LT(std::fabs(angleDiff(north, expected)), 1e-4) << plat << "," << plon;
            }
        }
    }
}

TEST(Projection, KnownPoints)
{
    struct Case {
        const char* label;
        double latr, lonr, delx, dely, lat, lon;
    } cases[] = {
        {"east of origin", 0, 0, 10, 0, 0, 10},
        {"north of origin", 0, 0, 0, 10, 10, 0},
        {"west of origin", 0, 0, -20, 0, 0, -20},
        {"the reference point", 40, -100, 0, 0, 40, -100},
        {"across the date line", 0, 175, 10, 0, 0, -175},
        {"over the pole", 80, 0, 0, 20, 80, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const GxMapTransform tran(c.latr, c.lonr);
        double lat, lon, x, y;
        tran.edpDelxy2latlon(c.delx, c.dely, &lat, &lon);
        EXPECT_NEAR(c.lat, lat, 1e-9);
        // Longitudes are compared modulo 360, since 180 and -180 are the same meridian. For "over
        // the pole", 20 degrees north from 80N passes the pole by 10 and comes down at 80N on the
        // opposite meridian.
        EXPECT_NEAR(0, angleDiff(c.lon, lon), 1e-9);
        EXPECT_LE(std::fabs(lon), 180.0);
        vexkit_edp2latlon(c.latr, c.lonr, c.delx, c.dely, &lat, &lon);
        EXPECT_NEAR(c.lat, lat, 1e-9);
        EXPECT_NEAR(0, angleDiff(c.lon, lon), 1e-9);
        tran.edpLatlon2delxy(c.lat, c.lon, &x, &y);
        EXPECT_NEAR(c.delx, x, 1e-9);
        EXPECT_NEAR(c.dely, y, 1e-9);
        vexkit_latlon2edp(c.latr, c.lonr, c.lat, c.lon, &x, &y);
        EXPECT_NEAR(c.delx, x, 1e-9);
        EXPECT_NEAR(c.dely, y, 1e-9);
    }
}

TEST(Projection, AntipodeAndReference)
{
    const GxMapTransform tran(0, 0);
    double x, y;
    // All bearings from the centre lead to the antipode, so a direction has to be chosen: the
    // expected one is straight up, with x exactly 0.
    tran.edpLatlon2delxy(0, 180, &x, &y);
    EXPECT_EQ(0, x);
    EXPECT_NEAR(180, y, 1e-9);
    tran.edpLatlon2delxy(0, 0, &x, &y);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    // Starts at a value other than the expected 0, so the call must really write it.
    double north = -1;
    vexkit_latlon2edp2(30, 40, 30, 40, &x, &y, &north);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    EXPECT_EQ(0, north);
    // Distances past the antipode fold back onto the sphere.
    double lat, lon;
    // Going north from 0,0 reaches the pole at 90 and the antipode at 180; the last 10 degrees
    // lead to 10S on the 180 meridian.
    tran.edpDelxy2latlon(0, 190, &lat, &lon);
    EXPECT_NEAR(-10, lat, 1e-9);
    EXPECT_NEAR(0, angleDiff(180, lon), 1e-9);
}

TEST(Projection, NorthOnTheEquator)
{
    double x, y, north;
    // The map is symmetric about the equator, so the meridian at 10E crosses the x axis at a right
    // angle and north points straight up.
    vexkit_latlon2edp2(0, 0, 0, 10, &x, &y, &north);
    EXPECT_NEAR(10, x, 1e-9);
    EXPECT_NEAR(0, y, 1e-9);
    EXPECT_NEAR(0, north, 0.01);
}

TEST(Projection, LongitudesOfTheClassStayInRange)
{
    std::mt19937 rng(7);
    // Offsets of up to 400 on both axes give distances beyond a full turn, and the reference 540
    // is itself out of range.
    std::uniform_real_distribution<double> any(-400.0, 400.0);
    for (double lonr : {-180.0, -179.0, 0.0, 179.0, 180.0, 540.0}) {
        const GxMapTransform tran(45, lonr);
        for (int i = 0; i < 200; ++i) {
            double lat, lon;
            tran.edpDelxy2latlon(any(rng), any(rng), &lat, &lon);
            ASSERT_GE(lon, -180.0) << lonr;
            ASSERT_LE(lon, 180.0) << lonr;
            ASSERT_LE(std::fabs(lat), 90.0);
        }
    }
    // A far-off reference longitude still comes back in range, at once.
    const GxMapTransform far(0, 1e15);
    double lat, lon;
    far.edpDelxy2latlon(10, 0, &lat, &lon);
    // Just the range is checked: doubles near 1e15 are 0.125 apart, so the longitude itself has no
    // useful precision.
    EXPECT_LE(std::fabs(lon), 180.0);
}

TEST(Projection, ViewBoxToLatLonBox)
{
    struct Case {
        const char* label;
        double latc, lonc, xmn, xmx, ymn, ymx;
        double latmn, latmx, lonmn, lonmx;  // NAN: checked separately
    } cases[] = {
        {"pole inside", 80, 20, -15, 15, -15, 15, NAN, 90, 0, 360},
        {"south pole inside", -85, 20, -10, 10, -10, 10, -90, NAN, 0, 360},
        {"both poles", 0, 0, -100, 100, -100, 100, -90, 90, 0, 360},
        {"equator box", 0, 0, -10, 10, -10, 10, -10, 10, NAN, NAN},
        {"across the date line", 0, 175, -10, 10, -5, 5, -5, 5, NAN, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        double latmn, latmx, lonmn, lonmx;
        vexkit_delbox2llbox(c.latc, c.lonc, c.xmn, c.xmx, c.ymn, c.ymx, &latmn, &latmx, &lonmn,
                            &lonmx);
        // NAN marks a bound this table leaves out; comparing against it would always fail.
        if (!std::isnan(c.latmn)) {
            EXPECT_NEAR(c.latmn, latmn, 1e-9);
        }
        if (!std::isnan(c.latmx)) {
            EXPECT_NEAR(c.latmx, latmx, 1e-9);
        }
        if (!std::isnan(c.lonmn)) {
            // Exact comparison, because a box holding a pole touches all meridians and gets the
            // full circle 0..360.
            EXPECT_EQ(c.lonmn, lonmn);
        }
        if (!std::isnan(c.lonmx)) {
            EXPECT_EQ(c.lonmx, lonmx);
        }
    }

    // North pole inside: the lowest latitude lies on the bottom edge.
    double latmn, latmx, lonmn, lonmx, lat, lon;
    vexkit_delbox2llbox(80, 20, -15, 15, -15, 15, &latmn, &latmx, &lonmn, &lonmx);
    vexkit_edp2latlon(80, 20, -15, -15, &lat, &lon);
    EXPECT_NEAR(lat, latmn, 1e-9);  // the corners are the farthest points
    // The middle of the bottom edge is at 80 - 15 = 65N, while the corner, about 21.2 degrees from
    // the centre, lies near 60.9N. Sampling edge midpoints alone would miss it.
    EXPECT_LT(latmn, 65.0);

    // The box round the date line keeps its longitudes next to the centre.
    vexkit_delbox2llbox(0, 175, -10, 10, -5, 5, &latmn, &latmx, &lonmn, &lonmx);
    EXPECT_NEAR(165, lonmn, 0.2);
    // The upper bound stays at about 185 and is not folded to -175, which keeps lonmn below lonmx.
    EXPECT_NEAR(185, lonmx, 0.2);
    EXPECT_GT(lonmx, 185.0);  // the corners reach a little farther than the axis

    vexkit_delbox2llbox(0, 0, -10, 10, -10, 10, &latmn, &latmx, &lonmn, &lonmx);
    vexkit_edp2latlon(0, 0, 10, 10, &lat, &lon);
    EXPECT_NEAR(lon, lonmx, 1e-9);
    EXPECT_NEAR(-lon, lonmn, 1e-9);
}

TEST(Projection, ViewportMapBox)
{
    struct Case {
        const char* wtran;
        double latmn, latmx, lonmn, lonmx;
    } cases[] = {
        {"edp", -90, 90, 0, 360},  // centred on 60N, the top edge reaches the pole
        {"geog", 10, 70, -20, 40},
        {"none", 10, 70, -20, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wtran);
        TestViewport t(200, 200);
        ASSERT_EQ(0, t.set("wtran", c.wtran));
        ASSERT_EQ(0, t.set("latr", "60"));
        // Bounds for "edp" are offsets from the centre, not latitudes: 60 + 30 reaches the north
        // pole, and the south pole, 150 below the centre, lies within -200.
        if (std::string(c.wtran) == "edp")
            t.setBounds(-30, 30, -200, 40);
        else
            t.setBounds(-20, 40, 10, 70);
        t.paint();
        t.vp->computeMapBB();
        const VexviewportItem& vp = t.record();
        EXPECT_NEAR(c.latmn, vp.bblatmin, 1e-9);
        EXPECT_NEAR(c.latmx, vp.bblatmax, 1e-9);
        EXPECT_NEAR(c.lonmn, vp.bblonmin, 1e-9);
        EXPECT_NEAR(c.lonmx, vp.bblonmax, 1e-9);
    }

    // Mercator boxes are in ordinates, as vector culling compares them so.
    TestViewport t(200, 200);
    ASSERT_EQ(0, t.set("wtran", "merc"));
    t.setBounds(-20, 40, 10, 70);
    t.paint();
    t.vp->computeMapBB();
    EXPECT_NEAR(vexkit_merc_lat2y(10), t.record().bblatmin, 1e-9);
    EXPECT_NEAR(vexkit_merc_lat2y(70), t.record().bblatmax, 1e-9);
    EXPECT_EQ(-20, t.record().bblonmin);
}
