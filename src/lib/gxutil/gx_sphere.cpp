#include "gx_sphere.h"

#include <cmath>

void gx_sphere_dist_az(double lat1, double lon1, double lat2, double lon2, double* delta,
                       double* azimuth)
{
    const double s1 = std::sin(lat1);
    const double c1 = std::cos(lat1);
    const double c2 = std::cos(lat2);
    const double dlon = lon2 - lon1;
    const double h = std::sin(0.5 * dlon);
    const double hav = 2.0 * h * h;  // 1 - cos(dlon), without cancellation

    // Components of point 2 in the north/east/up frame at point 1, written so
    // that small differences are never formed by subtracting near-equal values.
    const double east = c2 * std::sin(dlon);
    const double north = std::sin(lat2 - lat1) + s1 * c2 * hav;
    const double up = std::cos(lat2 - lat1) - c1 * c2 * hav;

    if (delta)
        *delta = std::atan2(std::hypot(east, north), up);
    if (azimuth) {
        double az = std::atan2(east, north);
        if (az <= -M_PI)
            az = M_PI;
        *azimuth = az;
    }
}

void gx_sphere_destination(double lat, double lon, double delta, double azimuth, double* lat2,
                           double* lon2)
{
    const double sl = std::sin(lat);
    const double cl = std::cos(lat);
    const double so = std::sin(lon);
    const double co = std::cos(lon);
    const double sd = std::sin(delta);
    const double cd = std::cos(delta);
    const double sa = std::sin(azimuth);
    const double ca = std::cos(azimuth);

    // Start point P, unit north N and unit east E at P; the destination is
    // cos(delta) P + sin(delta) (cos(az) N + sin(az) E).
    const double dn = sd * ca;
    const double de = sd * sa;
    const double x = cd * cl * co - dn * sl * co - de * so;
    const double y = cd * cl * so - dn * sl * so + de * co;
    const double z = cd * sl + dn * cl;

    if (lat2)
        *lat2 = std::atan2(z, std::hypot(x, y));
    if (lon2)
        *lon2 = std::atan2(y, x);
}
