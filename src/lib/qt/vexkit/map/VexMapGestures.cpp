// Navigation steps of common map viewers (zoom about a pixel, pan by pixels),
// kept apart from the map's own navigation callback so that hosts can bind
// them to the wheel, keys and drags as they choose.
#include "VexMap.h"

#include <cmath>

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
