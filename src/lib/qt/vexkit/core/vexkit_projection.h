// Azimuthal equidistant ("edp") projection about a reference point. Plane
// coordinates (delx, dely) are the great-circle distance in degrees laid out
// along the azimuth: delx east, dely north. Angles are in degrees.
#pragma once

// The projection with cached trigonometry of the reference latitude.
class GxMapTransform {
public:
    GxMapTransform(double latr, double lonr);

    void edpDelxy2latlon(double delx, double dely, double* lat, double* lon) const;
    void edpLatlon2delxy(double lat, double lon, double* delx, double* dely) const;

    double latr;
    double lonr;
    double clat;
    double slat;
};

void vexkit_edp2latlon(double latr, double lonr, double delx, double dely, double* lat,
                       double* lon);
void vexkit_latlon2edp(double latr, double lonr, double lat, double lon, double* delx,
                       double* dely);
// Also the angle, clockwise from the plane's up direction, in which north
// points at the point.
void vexkit_latlon2edp2(double latr, double lonr, double lat, double lon, double* delx,
                        double* dely, double* north);

// Latitude/longitude box of the plane box [xdelmn, xdelmx] x [ydelmn, ydelmx]
// about (xlatc, xlonc). Longitudes may lie outside -180..180.
void vexkit_delbox2llbox(double xlatc, double xlonc, double xdelmn, double xdelmx, double ydelmn,
                         double ydelmx, double* xlatmn, double* xlatmx, double* xlonmn,
                         double* xlonmx);
