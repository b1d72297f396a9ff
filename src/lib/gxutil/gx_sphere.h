// Distance, azimuth and destination on the unit sphere. Angles in radians;
// azimuths clockwise from north. Both routines use atan2 forms only, so they
// stay accurate for tiny distances and near antipodes.
#pragma once

// Great-circle distance (0..pi) and azimuth (-pi..pi] from point 1 to point 2.
// Coincident points give azimuth 0; from a pole the azimuth is measured against
// the meridian of lon1. Null outputs are skipped.
void gx_sphere_dist_az(double lat1, double lon1, double lat2, double lon2, double* delta,
                       double* azimuth);

// Point reached from (lat, lon) after `delta` along `azimuth`; lon2 in -pi..pi.
void gx_sphere_destination(double lat, double lon, double delta, double azimuth, double* lat2,
                           double* lon2);
