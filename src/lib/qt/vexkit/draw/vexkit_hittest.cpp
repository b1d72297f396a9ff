/*
 * Answers which drawn symbol lies nearest to a pixel and which outlines hold it, by scanning the
 * whole list each time. Both searches rank by centre distance, while the outline test is separate,
 * so the nearest symbol need not contain the pixel.
 */
#include "vexkit_hittest.h"

#include <QPainterPath>
#include <QPointF>

#include <algorithm>
#include <cmath>

double VexkitPolypointDistance::distance(int i) const
{
    const VexpolypointPointPath& entry = (*paths)[i];
    const double dx = xc - entry.xpixel, dy = yc - entry.ypixel;
    return dx * dx + dy * dy;
}

namespace {

bool holds(const VexpolypointPointPath& entry, int x, int y)
{
    // An entry without an outline never counts as a hit.
    return entry.path && entry.path->contains(QPointF(x, y));
}

}  // namespace

int vexkit_findclosest_polypoint(QList<VexpolypointPointPath>* paths, int x, int y, int* imin,
                                 double* dmin, int* inside)
{
    *imin = -1;
    if (inside)
        *inside = 0;
    if (!paths)
        return 0;
    const VexkitPolypointDistance dist{paths, double(x), double(y), x, y};
    double best = 0.0;
    for (int i = 0; i < paths->size(); ++i) {
        const double d = dist.distance(i);
        // Strictly less, so the first of several equally near entries wins.
        if (*imin == -1 || d < best) {
            best = d;
            *imin = i;
        }
    }
    if (*imin < 0)
        return 0;
    *dmin = std::sqrt(best);
    if (inside)
        *inside = holds((*paths)[*imin], x, y) ? 1 : 0;
    return 0;
}

QList<int>* vexkit_findinside_polypoint(QList<VexpolypointPointPath>* paths, int x, int y)
{
    auto* found = new QList<int>();
    if (!paths)
        return found;
    for (int i = 0; i < paths->size(); ++i)
        if (holds((*paths)[i], x, y))
            found->append(i);
    const VexkitPolypointDistance dist{paths, double(x), double(y), x, y};
    // Stable, so entries at equal distance keep their list order.
    std::stable_sort(found->begin(), found->end(), VexkitPolypointDistanceCompare{&dist});
    return found;
}
