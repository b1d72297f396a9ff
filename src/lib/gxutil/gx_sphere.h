// Distance, azimuth and destination on the unit sphere. Angles in radians;
// azimuths clockwise from north.
#pragma once

// Great-circle distance (0..pi) and azimuth (-pi..pi] from point 1 to point 2.
void gx_sphere_dist_az(double lat1, double lon1, double lat2, double lon2, double* delta,
                       double* azimuth);

// Point reached from (lat, lon) after `delta` along `azimuth`; lon2 in -pi..pi.
void gx_sphere_destination(double lat, double lon, double delta, double azimuth, double* lat2,
                           double* lon2);
