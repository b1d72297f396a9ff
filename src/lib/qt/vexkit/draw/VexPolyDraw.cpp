#include "VexPolyDraw.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "VexScalemap.h"
#include "VexViewport.h"
#include "vexkit_transform.h"

namespace {

// What to emit when a point follows one in cell L (first index) and lies in
// cell Z (second index).
enum Emit : unsigned char { EMIT_NOTHING, EMIT_CURRENT, EMIT_BOTH };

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

// Runs of hidden points. An equidistant map stretches lengths across the
// direction to its centre by d/sin(d) at arc distance d from it, and not at
// all along it, so a lon/lat path of length s starting at Q, never farther
// than d from the centre, stays within s * d/sin(d) of Q's image. A run is
// skipped while that disc lies inside Q's cell with room to spare for
// rounding; it keeps a degree away from the antipode, where the stretch has
// no bound.
constexpr double kSafety = 2.0;
constexpr double kSlack = 1e-9;      // projected degrees, beyond any rounding of a point
constexpr double kFarthest = 179.0;  // degrees of arc from the centre
constexpr double kD2r = M_PI / 180.0;

// Normalised distance from v to the nearest edge of its band (0 below 0,
// 1 inside 0..1, 2 above 1); zero or less when on an edge.
double band_margin(double v, int band)
{
    if (band == 0)
        return -v;
    if (band == 2)
        return v - 1.0;
    return std::min(v, 1.0 - v);
}

template <class Target>
inline void emit_point(Target* target, int disposition, double x, double y, int w, int h)
{
    if (disposition == VexScalemap::disposition_moveTo)
        target->moveTo(x * w, y * h);
    else
        target->lineTo(x * w, y * h);
}

}  // namespace

void VexPointRuns::moveTo(double x, double y)
{
    if (runs() > 0 && runSize(starts.size() - 1) == 1) {
        points.back() = QPointF(x, y);
        return;
    }
    starts.push_back(int(points.size()));
    points.emplace_back(x, y);
}

void VexPointRuns::lineTo(double x, double y)
{
    if (runs() == 0)
        moveTo(0.0, 0.0);
    const QPointF p(x, y);
    if (p == points.back())  // QPainterPath's own (fuzzy) test
        return;
    points.push_back(p);
}

VexPolyDraw::VexPolyDraw(VexviewportItem* viewport, int ignoretran)
    : smap(new VexScalemap(viewport, ignoretran)),
      w(0), h(0), x_last(0.0), y_last(0.0), ret_last(0), zone_last(4), first(1),
      skip_hidden(1), skipped(0), run_left(-1.0), last_unprojected(false)
{
    double xstart, xend, xscale, ystart, yend, yscale;
    vexkit_get_scales(viewport, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale);
}

VexPolyDraw::~VexPolyDraw()
{
    delete smap;
}

void VexPolyDraw::reset(VexviewportItem* viewport)
{
    smap->reset(viewport);
    w = h = 0;
    x_last = y_last = 0.0;
    ret_last = 0;
    zone_last = 4;
    first = 1;
    skipped = 0;
    run_left = -1.0;
    last_unprojected = false;
    double xstart, xend, xscale, ystart, yend, yscale;
    vexkit_get_scales(smap->vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale);
}

int VexPolyDraw::zone(double x, double y)
{
    const int row = y < 0.0 ? 0 : (y > 1.0 ? 2 : 1);
    const int col = x < 0.0 ? 0 : (x > 1.0 ? 2 : 1);
    return row * 3 + col;
}

double VexPolyDraw::hiddenBudget() const
{
    const VexScalemap& m = *smap;
    const double xmargin = band_margin(x_last, zone_last % 3) * std::fabs(m.xend - m.xstart);
    const double ymargin = band_margin(y_last, zone_last / 3) * std::fabs(m.yend - m.ystart);
    const double margin = std::min(xmargin, ymargin) / kSafety - kSlack;
    if (!(margin > 0.0))
        return -1.0;
    const double from_centre = std::hypot(m.xp_last, m.yp_last);
    const double reach = std::min(from_centre + margin, kFarthest);
    if (!(reach > from_centre))
        return -1.0;
    const double stretch = reach * kD2r / std::sin(reach * kD2r);
    return std::min(reach - from_centre, margin / stretch);
}

void VexPolyDraw::settleLast()
{
    if (!last_unprojected)
        return;
    smap->settle();
    x_last = smap->xpt;
    y_last = smap->ypt;
    last_unprojected = false;
}

bool VexPolyDraw::skipHidden(double lon, double lat)
{
    if (!(run_left >= 0.0) || !std::isfinite(lon) || !std::isfinite(lat) ||
        lon == VexScalemap::gap_marker || lat == VexScalemap::gap_marker)
        return false;
    const double step = smap->stepLength(lon, lat);
    if (!(step <= run_left) && last_unprojected) {
        // Start the run afresh from the last point skipped.
        settleLast();
        run_left = hiddenBudget();
    }
    if (!(step <= run_left))
        return false;
    // Every point the pipeline would give lies in zone_last's cell, where
    // the rule adds nothing to the path.
    run_left -= step;
    smap->acceptUnprojected(lon, lat);
    last_unprojected = true;
    ret_last = VexScalemap::disposition_lineTo;
    ++skipped;
    return true;
}

template <class Target>
void VexPolyDraw::feed(Target* target, double lon, double lat, int& start)
{
    // A point that cannot be placed breaks the line like a gap marker.
    if (std::isfinite(lon) && std::isfinite(lat))
        smap->pushPoint(lon, lat);
    else
        smap->pushPoint(VexScalemap::gap_marker, VexScalemap::gap_marker);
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

template <class Target>
void VexPolyDraw::append(Target* target, int npts, const double* xpts, const double* ypts,
                         int start)
{
    if (skip_hidden && smap->wtran == VEX_WTRAN_EDP) {
        for (int i = 0; i < npts; ++i) {
            if (!start && skipHidden(xpts[i], ypts[i]))
                continue;
            settleLast();
            feed(target, xpts[i], ypts[i], start);
            // A run may follow a line point accepted in an outside cell.
            const bool outside = !first && zone_last != 4 && smap->start == 0 &&
                                 smap->xp_last != VexScalemap::no_point;
            run_left = outside ? hiddenBudget() : -1.0;
        }
        settleLast();
    } else {
        for (int i = 0; i < npts; ++i)
            feed(target, xpts[i], ypts[i], start);
    }
}

QPainterPath* VexPolyDraw::addPoints(QPainterPath* path, int npts, double* xpts, double* ypts,
                                     int start, int subtract)
{
    if (!subtract) {
        append(path, npts, xpts, ypts, start);
        return path;
    }
    QPainterPath local;
    append(&local, npts, xpts, ypts, start);
    *path -= local;
    return path;
}

void VexPolyDraw::addPoints(VexPointRuns* runs, int npts, const double* xpts, const double* ypts,
                            int start)
{
    append(runs, npts, xpts, ypts, start);
}
