// Polyline engine for frames, axis and graticule lines and map backgrounds:
// one sequence of world points drawn through the segment buffer as a clipped
// line or a clipped filled polygon.
#pragma once

class QPainter;
struct VexviewportItem;

// Draws npts world points (longitude, latitude under a map projection).
// fill 0 strokes with the painter's pen; fill 1 fills the polygon and fill 2
// the plot area outside it, both with the painter's brush. complete closes a
// stroked line back through its first point. ignoretran non-zero ignores the
// viewport's projection. A coordinate equal to 2e30 breaks a stroked line
// (a filled polygon runs on across it). Returns -1 when the viewport cannot
// be scaled or memory runs out (nothing drawn), else 0.
int vexkit_poly_draw(QPainter& painter, VexviewportItem* viewport, int npts, double* xpts,
                     double* ypts, int fill, int complete, int ignoretran);
