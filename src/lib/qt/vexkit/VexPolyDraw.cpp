/*
 * Turns data points into a QPainterPath in pixels and leaves out points whose segments would lie
 * out of sight. Each point passes through the scale map, comes back as fractions of the plot area
 * and is classed into one of nine cells around that area; a table indexed by the previous and the
 * current cell then says what to emit. The last point, its cell and its disposition stay in the
 * object, so a later addPoints call carries on the same line.
 */
#include "VexPolyDraw.h"

#include <QPainterPath>

#include <cmath>

#include "VexScalemap.h"
#include "vexkit_transform.h"

namespace {

// What to emit when a point follows one in cell L (first index) and lies in
// cell Z (second index).
enum Emit : unsigned char { EMIT_NOTHING, EMIT_CURRENT, EMIT_BOTH };

// Cell 4 is the visible area. A step from 0 to 2 stays in row 0, so the new point alone is enough;
// a step from 3 to 5 crosses the middle, so the point held back must come first or the visible
// segment would start in the wrong place.
struct EmitRule {
    Emit rule[9][9];

    constexpr EmitRule() : rule()
    {
        for (int l = 0; l < 9; ++l) {
            for (int z = 0; z < 9; ++z) {
                const int lrow = l / 3, lcol = l % 3, zrow = z / 3, zcol = z % 3;
                // Both beyond one and the same edge: the segment cannot be seen.
                const bool sameSide = (lrow == zrow && lrow != 1) || (lcol == zcol && lcol != 1);
                if (l == 4)
                    rule[l][z] = EMIT_CURRENT;
                else if (z == l)
                    rule[l][z] = EMIT_NOTHING;
                else if (sameSide)
                    rule[l][z] = EMIT_CURRENT;
                else
                    rule[l][z] = EMIT_BOTH;
            }
        }
    }
};

constexpr EmitRule kEmit;

inline void emit_point(QPainterPath* target, int disposition, double x, double y, int w, int h)
{
    if (disposition == VexScalemap::disposition_moveTo)
        target->moveTo(x * w, y * h);
    else
        target->lineTo(x * w, y * h);
}

}  // namespace

VexPolyDraw::VexPolyDraw(VexviewportItem* viewport, int ignoretran)
    : smap(new VexScalemap(viewport, ignoretran)),
      w(0), h(0), x_last(0.0), y_last(0.0), ret_last(0), zone_last(4), first(1)
{
    double xstart, xend, xscale, ystart, yend, yscale;
    vexkit_get_scales(viewport, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale);
}

VexPolyDraw::~VexPolyDraw()
{
    delete smap;
}

// Points exactly on 0 or 1 count as inside. For example (0.5, -0.2) lies in row 0, column 1, which
// is cell 1.
int VexPolyDraw::zone(double x, double y)
{
    const int row = y < 0.0 ? 0 : (y > 1.0 ? 2 : 1);
    const int col = x < 0.0 ? 0 : (x > 1.0 ? 2 : 1);
    return row * 3 + col;
}

QPainterPath* VexPolyDraw::addPoints(QPainterPath* path, int npts, double* xpts, double* ypts,
                                     int start, int subtract)
{
    QPainterPath local;
    QPainterPath* target = subtract ? &local : path;

    for (int i = 0; i < npts; ++i) {
        // A point that cannot be placed breaks the line like a gap marker.
        if (std::isfinite(xpts[i]) && std::isfinite(ypts[i]))
            smap->pushPoint(xpts[i], ypts[i]);
        else
            smap->pushPoint(VexScalemap::gap_marker, VexScalemap::gap_marker);
        // One pushed point may give back none or several, so the map is drained before the next
        // push.
        for (;;) {
            double x, y;
            int ret = smap->popPoint(&x, &y);
            if (ret == VexScalemap::disposition_noInput || ret == VexScalemap::disposition_notUsed)
                break;
            const int z = zone(x, y);
            if (start)
                ret = VexScalemap::disposition_moveTo;
            if (start || first) {
                start = 0;
                first = 0;
                emit_point(target, ret, x, y, w, h);
            } else {
                switch (kEmit.rule[zone_last][z]) {
                case EMIT_NOTHING:
                    break;
                case EMIT_CURRENT:
                    emit_point(target, ret, x, y, w, h);
                    break;
                case EMIT_BOTH:
                    // The held-back point keeps its own disposition, so a line break that fell on
                    // it is not lost.
                    emit_point(target, ret_last, x_last, y_last, w, h);
                    emit_point(target, ret, x, y, w, h);
                    break;
                }
            }
            x_last = x;
            y_last = y;
            zone_last = z;
            ret_last = ret;
        }
    }

    if (subtract)
        *path -= local;
    return path;
}
