// Navigation steps of common map viewers (zoom about a pixel, pan by pixels),
// kept apart from the map's own navigation callback so that hosts can bind
// them to the wheel, keys and drags as they choose.
#include "VexMap.h"

#include <cmath>
#include <cstdio>

#include "vexkit_transform.h"

int VexMap::zoomAbout(int x, int y, double factor)
{
    if (!map.vp || !std::isfinite(factor) || factor <= 0.0)
        return -1;
    if (factor == 1.0)
        return 0;
    double xw, yw;
    if (map.vp->wcoords(x, y, &xw, &yw, 0) != 0)
        return -1;
    char command[256];
    snprintf(command, sizeof command, "%.17g %.17g %.17g %.17g", xw, yw, 1.0 / factor,
             1.0 / factor);
    if (map.vp->configure("zoom", command, nullptr) != 0)
        return -1;
    // The bounds in effect follow at once, so that a second step before the
    // next paint starts from this one.
    VexviewportItem& r = map.vp->viewport;
    vexkit_translate_and_gain(&r, r.xoffset, r.yoffset, r.xgain_anchor, r.ygain_anchor, r.xgain,
                              r.ygain);
    repaintView();
    map.vp->setPaintStale();
    return 0;
}

int VexMap::panBy(int dx, int dy)
{
    if (!map.vp)
        return -1;
    if (dx == 0 && dy == 0)
        return 0;
    char xs[32], ys[32];
    snprintf(xs, sizeof xs, "%d", -dx);
    snprintf(ys, sizeof ys, "%d", -dy);
    if (map.vp->configure("xtranslate", xs, "ytranslate", ys, nullptr) != 0)
        return -1;
    map.vp->configure("xtranslate", "apply", "ytranslate", "apply", nullptr);
    repaintView();
    map.vp->setPaintStale();
    return 0;
}
