// Outlines on the cylindrical maps (merc, geog), where longitude is periodic
// but the x axis is not.
#pragma once

class QPainterPath;
struct VexviewportItem;

// Turns one outline of longitudes and latitudes (degrees) into a new path in
// plot-area pixels (the caller translates the painter by the left and top
// margins, and owns the path). Removes +-360 jumps, repeats the outline at
// every visible whole turn, closes an outline circling a pole along that pole
// when exactly one of np, sp says its region holds that pole, and with both
// set (an outline not circling a pole) cuts the outline out of the plot
// rectangle. Points with a coordinate equal to 2e30, or not finite, break
// the line. The caller's arrays are not changed. The viewport's scales must
// be valid.
QPainterPath* vexkit_wrap_longitudes(VexviewportItem* viewport, int npts, double* lons,
                                     double* lats, int np, int sp);
