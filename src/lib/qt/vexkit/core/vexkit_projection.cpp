/*
 * Converts between latitude/longitude and plane offsets in degrees about a reference point, and
 * turns a plane box into a latitude/longitude box. GxMapTransform works the trigonometry out
 * itself from the cached sine and cosine of the reference latitude, while the free functions hand
 * it to the gx_sphere routines and convert degrees and radians around them. The box function
 * samples the box edges through vexkit_edp2latlon and shifts each longitude by whole turns, so
 * that minimum and maximum are taken on one continuous range.
 */
#include "vexkit_projection.h"

#include <algorithm>
#include <cmath>

#include "gx_sphere.h"

namespace {

constexpr double kD2r = 0.017453292519943295;
constexpr double kR2d = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

double plane_distance(double delx, double dely) { return std::sqrt(delx * delx + dely * dely); }

// Whole turns that bring lon down to at most limit, or up to at least it;
// computed at once so that a far-off value cannot spin a loop.
double turns_down_to(double lon, double limit)
{
    // The negated test also returns NaN unchanged. Otherwise 725 with limit 180 gives ceil(545 /
    // 360) = 2 turns, hence 5.
    if (!(lon > limit) || !std::isfinite(lon - limit))
        return lon;
    return lon - 360.0 * std::ceil((lon - limit) / 360.0);
}

double turns_up_to(double lon, double limit)
{
    if (!(lon < limit) || !std::isfinite(limit - lon))
        return lon;
    return lon + 360.0 * std::ceil((limit - lon) / 360.0);
}

// Brings a longitude next to the centre, on the side given by the plane x.
double lon_near_centre(double lon, double x, double lonc)
{
    // Positive x is east, so the longitude must not be below the centre's: with the centre at 170,
    // a point at -175 becomes 185. Near x = 0 either side is possible, and the nearest turn is
    // taken instead.
    if (x < -0.0001)
        return turns_down_to(lon, lonc);
    if (x > 0.0001)
        return turns_up_to(lon, lonc);
    return turns_up_to(turns_down_to(lon, lonc + 180.0), lonc - 180.0);
}

}  // namespace

// clat and slat are computed only here, so assigning latr later would leave them stale.
GxMapTransform::GxMapTransform(double latr_, double lonr_)
    : latr(latr_), lonr(lonr_), clat(std::cos(latr_ * kD2r)), slat(std::sin(latr_ * kD2r))
{
}

void GxMapTransform::edpDelxy2latlon(double delx, double dely, double* lat, double* lon) const
{
    const double del = plane_distance(delx, dely);
    // Avoids 0/0 in the azimuth terms below.
    if (del == 0.0) {
        *lat = latr;
        *lon = lonr;
        return;
    }
    const double sdel = std::sin(del * kD2r);
    const double cdel = std::cos(del * kD2r);
    const double cazi = dely / del;
    const double sazi = delx / del;
    // x0 and x1 are the horizontal components with their signs reversed, which turns the atan2
    // angle by half a turn; the 180 added to lonr at the end undoes it.
    const double x0 = slat * sdel * cazi - clat * cdel;
    const double x1 = -sdel * sazi;
    const double x2 = slat * cdel + clat * sdel * cazi;
    double la, lo;
    if (x0 != 0.0 || x1 != 0.0) {
        lo = std::atan2(x1, x0);
        la = std::atan2(x2, std::sqrt(x0 * x0 + x1 * x1));
    } else {
        // Exactly on the axis the longitude is undefined, and atan2 is bypassed for a fixed
        // choice.
        lo = 0.0;
        la = x2 > 0.0 ? kPi / 2.0 : (x2 < 0.0 ? -kPi / 2.0 : 0.0);
    }
    *lat = la * kR2d;
    *lon = turns_up_to(turns_down_to(lonr + 180.0 + lo * kR2d, 180.0), -180.0);
}

void GxMapTransform::edpLatlon2delxy(double lat, double lon, double* delx, double* dely) const
{
    const double phi = lat * kD2r;
    const double lam = (lon - lonr) * kD2r;
    // a, b and c are the point minus the reference point on the unit sphere: east, outward along
    // the reference meridian, and polar. Rotating by the reference latitude gives u, radial, and
    // v, north.
    const double a = std::sin(lam) * std::cos(phi);
    const double b = std::cos(lam) * std::cos(phi) - clat;
    const double c = std::sin(phi) - slat;
    const double u = slat * c + clat * b;
    const double v = clat * c - slat * b;
    const double s = v * v + a * a;
    // Chord between the two points on the unit sphere, as an angle.
    const double half_chord = std::min(1.0, std::sqrt(u * u + s) / 2.0);
    // A chord is 2 sin(del / 2): points 90 degrees apart have half chord 0.7071, whose arcsine is
    // 45, doubled to 90. The cap at 1 keeps rounding near the antipode from making asin return
    // NaN.
    const double del = 2.0 * std::asin(half_chord) * kR2d;
    // At the reference point and its antipode the azimuth is undefined; a
    // rounding residue there (sin(pi) is not 0) must not pick a direction.
    const double r = std::sqrt(s);
    if (r > 1e-12) {
        *delx = del * a / r;
        *dely = del * v / r;
    } else {
        *delx = 0.0;
        *dely = del;
    }
}

void vexkit_edp2latlon(double latr, double lonr, double delx, double dely, double* lat, double* lon)
{
    if (delx == 0.0 && dely == 0.0) {
        *lat = latr;
        *lon = lonr;
        return;
    }
    const double del = plane_distance(delx, dely);
    // East comes first, so the angle runs clockwise from north: (1, 0) gives 90 degrees.
    const double az = std::atan2(delx, dely);
    double la, lo;
    gx_sphere_destination(latr * kD2r, lonr * kD2r, del * kD2r, az, &la, &lo);
    *lat = la * kR2d;
    *lon = lo * kR2d;
}

void vexkit_latlon2edp(double latr, double lonr, double lat, double lon, double* delx, double* dely)
{
    if (lat == latr && lon == lonr) {
        *delx = 0.0;
        *dely = 0.0;
        return;
    }
    double del, az;
    gx_sphere_dist_az(latr * kD2r, lonr * kD2r, lat * kD2r, lon * kD2r, &del, &az);
    del *= kR2d;
    *delx = std::sin(az) * del;
    *dely = std::cos(az) * del;
}

void vexkit_latlon2edp2(double latr, double lonr, double lat, double lon, double* delx,
                        double* dely, double* north)
{
    if (lat == latr && lon == lonr) {
        *delx = 0.0;
        *dely = 0.0;
        *north = 0.0;
        return;
    }
    vexkit_latlon2edp(latr, lonr, lat, lon, delx, dely);
    double delx2, dely2;
    // North is measured by projecting a second point 0.001 radian further north on the same
    // meridian and taking the direction of the displacement.
    vexkit_latlon2edp(latr, lonr, (lat * kD2r + 0.001) * kR2d, lon, &delx2, &dely2);
    *north = std::atan2(delx2 - *delx, dely2 - *dely) * 180.0 / kPi;
}

void vexkit_delbox2llbox(double xlatc, double xlonc, double xdelmn, double xdelmx, double ydelmn,
                         double ydelmx, double* xlatmn, double* xlatmx, double* xlonmn,
                         double* xlonmx)
{
    const double dx = (xdelmx - xdelmn) * 0.1;
    const double dy = (ydelmx - ydelmn) * 0.1;
    double lat, lon;

    // Latitude extreme along a horizontal edge, 11 points.
    auto edge_lat = [&](double y, bool want_min) {
        // The first sample replaces this zero, so it never competes as an extreme.
        double best = 0.0;
        for (int i = 0; i <= 10; ++i) {
            vexkit_edp2latlon(xlatc, xlonc, xdelmn + i * dx, y, &lat, &lon);
            if (i == 0 || (want_min ? lat < best : lat > best))
                best = lat;
        }
        return best;
    };

    // A box reaching the pole takes in all longitudes: centre 60 with ydelmx 40 reaches 100. Only
    // the opposite edge is then sampled for the other latitude limit.
    if (xlatc + ydelmx >= 90.0) {
        *xlatmx = 90.0;
        *xlonmn = 0.0;
        *xlonmx = 360.0;
        *xlatmn = xlatc + ydelmn <= -90.0 ? -90.0 : edge_lat(ydelmn, true);
        return;
    }
    if (xlatc + ydelmn <= -90.0) {
        *xlatmn = -90.0;
        *xlonmn = 0.0;
        *xlonmx = 360.0;
        *xlatmx = edge_lat(ydelmx, false);
        return;
    }

    double latmn = 0, latmx = 0, lonmn = 0, lonmx = 0;
    auto add = [&](double x, double y, bool first) {
        vexkit_edp2latlon(xlatc, xlonc, x, y, &lat, &lon);
        lon = lon_near_centre(lon, x, xlonc);
        if (first) {
            latmn = latmx = lat;
            lonmn = lonmx = lon;
            return;
        }
        latmn = std::min(latmn, lat);
        latmx = std::max(latmx, lat);
        lonmn = std::min(lonmn, lon);
        lonmx = std::max(lonmx, lon);
    };
    // This corner must come first, since it replaces the zero starting extremes. The loops start
    // at 1 because each edge's first corner is covered by another edge or by this call.
    add(xdelmn, ydelmn, true);
    for (int i = 1; i <= 10; ++i)
        add(xdelmn + i * dx, ydelmn, false);
    for (int i = 1; i <= 10; ++i)
        add(xdelmx, ydelmn + i * dy, false);
    for (int i = 1; i <= 10; ++i)
        add(xdelmn + i * dx, ydelmx, false);
    for (int i = 1; i <= 10; ++i)
        add(xdelmn, ydelmn + i * dy, false);
    *xlatmn = latmn;
    *xlatmx = latmx;
    *xlonmn = lonmn;
    *xlonmx = lonmx;
}
