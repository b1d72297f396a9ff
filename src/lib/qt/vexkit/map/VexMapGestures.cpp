// Navigation steps of common map viewers (zoom about a pixel, pan by pixels),
// kept apart from the map's own navigation callback so that hosts can bind
// them to the wheel, keys and drags as they choose.
#include "VexMap.h"

#include <cmath>

#include "VexViewport.h"
#include "vexkit_transform.h"

namespace {

// How far a range [lo, hi] must move to lie within [min, max]; a range
// longer than that is centred on it.
double shiftInto(double lo, double hi, double min, double max)
{
    if (hi - lo > max - min)
        return (min + max) / 2.0 - (lo + hi) / 2.0;
    if (lo < min)
        return min - lo;
    if (hi > max)
        return max - hi;
    return 0.0;
}

}  // namespace

int VexMap::zoomAbout(int x, int y, double factor)
{
    if (!map.vp || !std::isfinite(factor) || factor <= 0.0)
        return -1;
    if (factor == 1.0)
        return 0;
    if (zoomAtPixel(x, y, 1.0 / factor, 1.0 / factor) != 0)
        return -1;
    map.vp->setPaintStale();
    return 0;
}

int VexMap::panBy(int dx, int dy)
{
    if (!map.vp)
        return -1;
    if (dx == 0 && dy == 0)
        return 0;
    map.vp->setTranslation(-dx, -dy);
    map.vp->applyTranslation();
    repaintView();
    map.vp->setPaintStale();
    return 0;
}

int VexMap::keepOnWorld()
{
    VexviewportItem* r = map.viewport;
    if (!map.vp || !r || r->xright == r->xleft || r->ytop == r->ybottom)
        return -1;
    const bool edp = r->wtran == VEX_WTRAN_EDP;
    const double ymax = edp ? 180.0 : r->wtran == VEX_WTRAN_MERC ? vexkit_merc_lat2y(85.0) : 90.0;
    bool changed = false;
    if (r->spc_xleft == VEX_UNSET || r->spc_xright == VEX_UNSET || r->spc_ybottom == VEX_UNSET ||
        r->spc_ytop == VEX_UNSET) {
        r->spc_xleft = r->xleft;
        r->spc_xright = r->xright;
        r->spc_ybottom = r->ybottom;
        r->spc_ytop = r->ytop;
    }
    // The bounds in effect may be wider than the specified ones (a kept
    // aspect): both are scaled and moved alike.
    const double width = std::fabs(r->xright - r->xleft);
    if (width > 360.0 * (1.0 + 1e-9)) {
        const double k = 360.0 / width;
        const double cx = (r->spc_xleft + r->spc_xright) / 2.0;
        const double cy = (r->spc_ybottom + r->spc_ytop) / 2.0;
        r->spc_xleft = cx + (r->spc_xleft - cx) * k;
        r->spc_xright = cx + (r->spc_xright - cx) * k;
        r->spc_ybottom = cy + (r->spc_ybottom - cy) * k;
        r->spc_ytop = cy + (r->spc_ytop - cy) * k;
        map.vp->updateBounds();
        changed = true;
    }
    // Longitudes wrap (the map repeats them), so only edp's disc has an
    // edge east and west.
    const double dx = edp ? shiftInto(std::min(r->xleft, r->xright),
                                      std::max(r->xleft, r->xright), -180.0, 180.0)
                          : 0.0;
    const double dy = shiftInto(std::min(r->ybottom, r->ytop), std::max(r->ybottom, r->ytop),
                                -ymax, ymax);
    if (std::fabs(dx) > 1e-9 * width || std::fabs(dy) > 1e-9 * std::fabs(r->ytop - r->ybottom)) {
        r->spc_xleft += dx;
        r->spc_xright += dx;
        r->spc_ybottom += dy;
        r->spc_ytop += dy;
        map.vp->updateBounds();
        changed = true;
    }
    if (!changed)
        return 0;
    repaintView();
    map.vp->setPaintStale();
    return 1;
}
