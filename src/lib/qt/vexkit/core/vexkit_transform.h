// World/pixel transforms through the viewport record.
//
// Plot area: W = w - mleft - mright by H = h - mbottom - mtop pixels, top-left
// at (x + mleft, y + mtop). Plane coordinates are the units of the bounds:
// world coordinates under none and geog, (longitude, Mercator ordinate) under
// merc, equidistant offsets in degrees under edp.
#pragma once

class QPainterPath;
struct VexviewportItem;

// An outline in world coordinates with its transformation and pole flags.
struct VexPolypointPath {
    int wtran;
    int np;  // 1 when the north pole lies inside the view
    int sp;  // 1 when the south pole lies inside the view
    QPainterPath* path;
};

// Per-axis start, end and scale; the scale is the fraction of the plot area
// per axis unit. 0, or -1 when W < 3 or H < 3 or a log axis has a
// non-positive bound.
int vexkit_get_scales(VexviewportItem* vp, int* w, int* h, double* xstart, double* xend,
                      double* xscale, double* ystart, double* yend, double* yscale);

// Widget pixel -> world (or plane with no_wtran; or axis units unchanged with
// no_pscale). 0, or -1 when the scales fail.
int vexkit_get_wcoords(VexviewportItem* vp, double x, double y, double* xcoord, double* ycoord,
                       int no_wtran, int no_pscale);

// World -> widget pixel (not rounded); with no_pscale the transformed axis
// values. 0, or -1 when the scales fail.
int vexkit_get_pcoords(VexviewportItem* vp, double xcoord, double ycoord, double* x, double* y,
                       int no_wtran, int no_pscale);

// Recomputes the bounds in effect from the specified (or fallback) bounds, a
// pixel translation and gains about an anchor pixel. 0, or -1 when the scales
// fail.
int vexkit_translate_and_gain(VexviewportItem* vp, double dx_translate, double dy_translate,
                              int xgain_anchor, int ygain_anchor, double xgain, double ygain);

// Mercator ordinate in degrees of a latitude, clamped to +-100000 at the poles,
// and its inverse.
double vexkit_merc_lat2y(double lat);
double vexkit_merc_y2lat(double y);

// Unwraps a sequence of longitudes so that consecutive ones differ by at most
// 180 degrees.
class ViewportWrapLongitude {
public:
    explicit ViewportWrapLongitude(double lon) : lon_last(lon), offset(0.0) {}
    double wrapLongitude(double lon);

    double lon_last;
    double offset;
};
