#include "vexkit_wrap.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

#include "VexPolyDraw.h"
#include "VexScalemap.h"
#include "VexViewport.h"

namespace {

constexpr double kPoleLatitude = 89.9999;

bool is_gap(double lon, double lat)
{
    return lon == VexScalemap::gap_marker || lat == VexScalemap::gap_marker ||
           !std::isfinite(lon) || !std::isfinite(lat);
}

// The offset that brings lon within 180 degrees of lon_last.
double unwrap_offset(double lon, double offset, double lon_last)
{
    double dx = lon + offset - lon_last;
    if (dx > 180.0)
        offset -= 360.0 * std::ceil((dx - 180.0) / 360.0);
    else if (dx < -180.0)
        offset += 360.0 * std::ceil((-180.0 - dx) / 360.0);
    // Rounding of very large values: settle with single turns.
    for (int i = 0; i < 4; ++i) {
        dx = lon + offset - lon_last;
        if (dx > 180.0)
            offset -= 360.0;
        else if (dx < -180.0)
            offset += 360.0;
        else
            break;
    }
    return offset;
}

struct Outline {
    std::vector<double> lons, lats;
    double lon_min = 0.0, lon_max = 0.0;
    int first = -1, last = -1;  // indices of the first and last real points

    void shift(double turns)
    {
        if (turns == 0.0)
            return;
        for (size_t i = 0; i < lons.size(); ++i)
            if (lons[i] != VexScalemap::gap_marker)
                lons[i] += turns;
        lon_min += turns;
        lon_max += turns;
    }
};

// Copies the points, turning unusable ones into gap markers, and unwraps the
// longitudes. False when no point is usable.
bool unwrap(int npts, const double* lons, const double* lats, Outline& o)
{
    o.lons.assign(lons, lons + npts);
    o.lats.assign(lats, lats + npts);
    double offset = 0.0, lon_last = 0.0;
    for (int i = 0; i < npts; ++i) {
        double& lon = o.lons[i];
        if (is_gap(lon, o.lats[i])) {
            lon = o.lats[i] = VexScalemap::gap_marker;
            continue;
        }
        if (o.first < 0) {
            o.first = i;
            o.lon_min = o.lon_max = lon;
        } else {
            offset = unwrap_offset(lon, offset, lon_last);
            lon += offset;
            o.lon_min = std::min(o.lon_min, lon);
            o.lon_max = std::max(o.lon_max, lon);
        }
        lon_last = lon;
        o.last = i;
    }
    return o.first >= 0;
}

}  // namespace

QPainterPath* vexkit_wrap_longitudes(VexviewportItem* viewport, int npts, double* lons,
                                     double* lats, int np, int sp)
{
    QPainterPath* path = new QPainterPath();
    Outline o;
    if (npts <= 0 || !unwrap(npts, lons, lats, o))
        return path;

    // Ends far apart: the outline circles a pole; walk it eastwards.
    int wrap = 0;
    if (std::fabs(o.lons[o.first] - o.lons[o.last]) > 0.1) {
        wrap = 1;
        if (o.lons[o.first] > o.lons[o.last]) {
            std::reverse(o.lons.begin(), o.lons.end());
            std::reverse(o.lats.begin(), o.lats.end());
            const int first = npts - 1 - o.last;
            o.last = npts - 1 - o.first;
            o.first = first;
        }
    }

    const double lo = std::min(viewport->xleft, viewport->xright);
    const double hi = std::max(viewport->xleft, viewport->xright);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return path;

    // The leftmost turn whose largest longitude lies right of the left edge.
    double turns = 360.0 * (std::floor((lo - o.lon_max) / 360.0) + 1.0);
    for (int i = 0; i < 4 && o.lon_max + turns <= lo; ++i)
        turns += 360.0;
    for (int i = 0; i < 4 && o.lon_max + turns - 360.0 > lo; ++i)
        turns -= 360.0;
    o.shift(turns);

    const double lon0 = o.lons[o.first];
    const double lat0 = o.lats[o.first];
    VexPolyDraw draw(viewport, 0);

    // Both poles inside an ordinary outline: its region is the rest of the map.
    int subtract = 0;
    if (!wrap && np && sp) {
        path->addRect(0.0, 0.0, viewport->w - viewport->mleft - viewport->mright,
                      viewport->h - viewport->mbottom - viewport->mtop);
        subtract = 1;
    }

    // Copies less than a pixel apart show nothing new.
    const int max_copies = std::max(draw.w, 1) + 2;
    int copies = 0;
    while (o.lon_max >= lo && hi >= o.lon_min && copies < max_copies) {
        draw.addPoints(path, npts, o.lons.data(), o.lats.data(), 1, subtract);
        ++copies;
        if (o.lon_max + 360.0 < lo || o.lon_min + 360.0 > hi)
            break;
        o.shift(360.0);
    }

    if (copies > 0 && wrap && (np != 0) != (sp != 0)) {
        const double pole = np ? kPoleLatitude : -kPoleLatitude;
        double xs[3] = {o.lons[o.last], lon0, lon0};
        double ys[3] = {pole, pole, lat0};
        draw.addPoints(path, 3, xs, ys, 0, 0);
    }
    return path;
}
