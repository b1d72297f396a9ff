/*
 * Tests gx_sphere_dist_az and gx_sphere_destination, which take and return angles in radians, with
 * azimuth counted from north and positive to the east. Tables fix the results for poles, the date
 * line, antipodes and tiny distances. Grid tests then compare distances with an independently
 * computed chord, and feed the output of each routine into the other. End points are judged by the
 * chord between them, so a longitude that means nothing at a pole, or is off by a full turn, does
 * not fail a correct result.
 */
#include "gx_sphere.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kD2r = kPi / 180.0;

using Vec3 = std::array<double, 3>;

Vec3 unit_vector(double lat, double lon)
{
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// Straight-line distance between two points on the unit sphere. It stays accurate for close
// points, since it subtracts coordinates and takes no arc cosine.
double chord(double lat1, double lon1, double lat2, double lon2)
{
    const Vec3 a = unit_vector(lat1, lon1);
    const Vec3 b = unit_vector(lat2, lon2);
    return std::hypot(a[0] - b[0], std::hypot(a[1] - b[1], a[2] - b[2]));
}

struct DistCase {
    const char* name;
    double lat1, lon1, lat2, lon2;  // degrees
    double delta;                   // radians
    double azimuth;                 // radians; NaN: not defined
};

TEST(Sphere, DistanceAndAzimuthOfKnownPairs)
{
    // Marks antipodal pairs, where every direction leads to the target. Their azimuth is not
    // compared, but must still lie in the permitted range.
    const double nan = std::nan("");
    const DistCase cases[] = {
        {"east along the equator", 0, 0, 0, 90, kPi / 2, kPi / 2},
        {"west along the equator", 0, 0, 0, -90, kPi / 2, -kPi / 2},
        {"equator to north pole", 0, 0, 90, 0, kPi / 2, 0},
        {"north pole to equator", 90, 0, 0, 0, kPi / 2, kPi},
        {"south pole to equator", -90, 0, 0, 0, kPi / 2, 0},
        {"due south is +pi", 10, 0, 0, 0, 10 * kD2r, kPi},
        {"across the date line", 0, 179, 0, -179, 2 * kD2r, kPi / 2},
        {"antipodes on the equator", 0, 0, 0, 180, kPi, nan},
        {"antipodes off the equator", 30, 10, -30, -170, kPi, nan},
        {"pole to pole", 90, 0, -90, 0, kPi, nan},
        {"same point", 12.5, 45, 12.5, 45, 0, 0},
        {"one degree north-east", 0, 0, 1, 1, 0.024682056391766436, 0.7853220051761581},
        // Lat 45, lon 0 to lat 45, lon 90: cos(d) = 0.5 -> 60 degrees.
        {"quarter turn at 45N", 45, 0, 45, 90, kPi / 3, 0.955316618124509},
    };
    for (const DistCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start values lie outside the permitted ranges, so an output that is never written
        // fails the checks below.
        double delta = -1;
        double az = -100;
        gx_sphere_dist_az(c.lat1 * kD2r, c.lon1 * kD2r, c.lat2 * kD2r, c.lon2 * kD2r, &delta, &az);
        EXPECT_NEAR(delta, c.delta, 1e-9);
        if (!std::isnan(c.azimuth)) {
            EXPECT_NEAR(az, c.azimuth, 1e-5);
        }
        // The lower bound is open and the upper one closed, so due south has the single value +pi.
        EXPECT_GT(az, -kPi);
        EXPECT_LE(az, kPi);
        EXPECT_GE(delta, 0.0);
        EXPECT_LE(delta, kPi);
    }
}

// acos-based formulas lose everything below about 1e-8 rad and near pi.
TEST(Sphere, TinyAndNearAntipodalDistancesKeepTheirPrecision)
{
    // Unlike DistCase, these angles are already in radians, so offsets such as 1e-9 reach the call
    // without a conversion.
    struct Case {
        double lat1, lon1, lat2, lon2;  // radians
        double delta;
        double azimuth;
    };
    // The third row computes its expected distance by the same subtraction as its input, because
    // 0.7 - 1e-12 is itself rounded and the true gap is not exactly 1e-12.
    const Case cases[] = {
        {0, 0, 1e-9, 0, 1e-9, 0},
        {0, 0, 0, 1e-9, 1e-9, kPi / 2},
        {0.7, 2.0, 0.7 - 1e-12, 2.0, 0.7 - (0.7 - 1e-12), kPi},
        {kPi / 3, 0, kPi / 3, 2e-9, 1e-9, kPi / 2},  // cos(60 deg) * 2e-9
        {0, 0, 0, kPi - 1e-9, kPi - 1e-9, kPi / 2},
        {1e-9, 0, 0, kPi, kPi - 1e-9, 0},  // over the north pole
    };
    for (const Case& c : cases) {
        double delta = 0;
        double az = 0;
        gx_sphere_dist_az(c.lat1, c.lon1, c.lat2, c.lon2, &delta, &az);
        // Small distances are compared as a ratio, since an absolute tolerance of 1e-9 would
        // accept 0 for 1e-12. Near pi the absolute bound of 1e-15 is only about two steps between
        // neighbouring doubles.
        if (c.delta < 1) {
            EXPECT_NEAR(delta / c.delta, 1.0, 1e-6) << c.delta;
        } else {
            EXPECT_NEAR(delta, c.delta, 1e-15);
        }
        EXPECT_NEAR(az, c.azimuth, 1e-6);
    }
}

TEST(Sphere, DistanceIsSymmetricAndMatchesTheChord)
{
    // The grid holds both poles and both -180 and 180, so it also yields coincident and antipodal
    // pairs written with different coordinates.
    const double lats[] = {-90, -89.999, -45, -3, 0, 17, 60, 89.9999, 90};
    const double lons[] = {-180, -179.5, -30, 0, 0.001, 95, 180};
    for (double la1 : lats)
        for (double lo1 : lons)
            for (double la2 : lats)
                for (double lo2 : lons) {
                    double d12 = 0, d21 = 0, az = 0;
                    gx_sphere_dist_az(la1 * kD2r, lo1 * kD2r, la2 * kD2r, lo2 * kD2r, &d12, &az);
                    gx_sphere_dist_az(la2 * kD2r, lo2 * kD2r, la1 * kD2r, lo1 * kD2r, &d21, &az);
                    EXPECT_NEAR(d12, d21, 1e-14);
                    // An angle d spans a chord of 2 * sin(d / 2): pi / 2 gives sqrt(2), pi gives
                    // 2.
                    EXPECT_NEAR(2 * std::sin(d12 / 2),
                                chord(la1 * kD2r, lo1 * kD2r, la2 * kD2r, lo2 * kD2r), 1e-14);
                }
}

struct DestCase {
    const char* name;
    double lat, lon, delta, azimuth;  // radians
    double lat2, lon2;
};

TEST(Sphere, DestinationOfKnownMoves)
{
    // In the date line row 3.0 + 1.0 = 4.0 exceeds pi, so the longitude wraps to 4.0 - 2 * pi,
    // about -2.28. A move of pi ends at the antipode whatever the azimuth, hence the arbitrary
    // 1.1.
    const DestCase cases[] = {
        {"north to the pole", 0, 0, kPi / 2, 0, kPi / 2, 0},
        {"east a quarter", 0, 0, kPi / 2, kPi / 2, 0, kPi / 2},
        {"south from the pole along lon 0", kPi / 2, 0, kPi / 2, kPi, 0, 0},
        {"over the date line", 0, 3.0, 1.0, kPi / 2, 0, 4.0 - 2 * kPi},
        {"half way round", 0.3, 0.2, kPi, 1.1, -0.3, 0.2 - kPi},
        {"no move", -0.4, -2.5, 0, 0.7, -0.4, -2.5},
    };
    for (const DestCase& c : cases) {
        SCOPED_TRACE(c.name);
        double lat2 = 0, lon2 = 0;
        gx_sphere_destination(c.lat, c.lon, c.delta, c.azimuth, &lat2, &lon2);
        EXPECT_LT(chord(lat2, lon2, c.lat2, c.lon2), 1e-12);
        EXPECT_GE(lon2, -kPi);
        EXPECT_LE(lon2, kPi);
        // Longitude is compared directly only away from the poles; the row that ends at latitude
        // pi / 2, about 1.571, is left to the chord.
        if (std::fabs(c.lat2) < 1.5) {
            EXPECT_NEAR(lon2, c.lon2, 1e-12);
        }
    }
}

// destination(p1, dist_az(p1, p2)) lands on p2, and dist_az of a destination
// gives back the move, for short, long and near-antipodal pairs.
TEST(Sphere, DestinationAndDistanceAreInverse)
{
    const double lats[] = {-89.9, -60, -1e-7, 0, 33.3, 75, 89.99};
    const double lons[] = {-179.999, -90, 0, 1e-8, 120, 180};
    const double moves[] = {1e-9, 1e-5, 0.01, 1.0, 2.5, kPi - 1e-6};
    const double azimuths[] = {-3.0, -kPi / 2, 0.0, 0.3, kPi / 2, 2.9, kPi};
    for (double la : lats)
        for (double lo : lons) {
            const double lat = la * kD2r;
            const double lon = lo * kD2r;
            for (double delta : moves)
                for (double az : azimuths) {
                    SCOPED_TRACE(std::to_string(la) + " " + std::to_string(lo) + " d " +
                                 std::to_string(delta) + " az " + std::to_string(az));
                    double lat2 = 0, lon2 = 0;
                    gx_sphere_destination(lat, lon, delta, az, &lat2, &lon2);
                    double d = 0, a = 0;
                    gx_sphere_dist_az(lat, lon, lat2, lon2, &d, &a);
                    EXPECT_NEAR(d, delta, 1e-12);
                    // The azimuth is only defined well away from the antipode.
                    if (delta < 3.0) {
                        // Wraps the difference into [-pi, pi], so that azimuths just either side
                        // of due south count as close and not as a full turn apart.
                        const double diff = std::remainder(a - az, 2 * kPi);
                        // A fixed position error turns the direction more the shorter the move, so
                        // the tolerance grows as 1 / delta: about 1e-3 for a move of 1e-9, but
                        // 2e-12 from 1 radian up.
                        EXPECT_NEAR(diff, 0.0, 1e-12 / std::fmin(1.0, delta) + 1e-12);
                    }
                    // Repeating the move with the measured values must reach the same point, even
                    // near the antipode where the azimuth itself is not compared.
                    double lat3 = 0, lon3 = 0;
                    gx_sphere_destination(lat, lon, d, a, &lat3, &lon3);
                    EXPECT_LT(chord(lat3, lon3, lat2, lon2), 1e-12);
                }
        }
}

TEST(Sphere, NullOutputsAreSkipped)
{
    double delta = -1;
    gx_sphere_dist_az(0, 0, 0, 1, &delta, nullptr);
    EXPECT_NEAR(delta, 1.0, 1e-15);
    double az = -100;
    gx_sphere_dist_az(0, 0, 1, 0, nullptr, &az);
    EXPECT_NEAR(az, 0.0, 1e-15);
    double lat2 = -1;
    gx_sphere_destination(0, 0, 0.5, 0, &lat2, nullptr);
    EXPECT_NEAR(lat2, 0.5, 1e-15);
}

}  // namespace
