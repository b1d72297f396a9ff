// Beachball symbols: the process-wide cache of compression-area outlines,
// one per distinct tensor, and their drawing.
#include "VexPolypoint.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "KeyedMap.h"
#include "gx_error.h"
#include "gxmoment.h"
#include "gxvector.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"

// Turns a moment tensor into a filled outline that points can share, and paints it.
// makeBeachballPoint looks the tensor up by a text key, computes the outline on a miss and makes
// the point a holder of the path. A use table beside the cache counts holders, so discarding the
// cache leaves a path alive until its last point lets go. Painting converts world coordinates to
// plot-world, builds the circle in pixels and maps the shared unit outline onto it.
KeyedMap* VexPolypoint::beachball_arr = nullptr;
int VexPolypoint::beachball_cache_limit = 100000;

namespace {

// Points hold cached paths by plain pointer, so a path leaves memory only
// when it is neither cached nor held by a point.
struct PathUse {
    // Points whose P_nodes refers to the path. Each hold() needs one matching let_go(), or the
    // path leaks or goes too early.
    int holders = 0;
    bool cached = true;
};

std::unordered_map<const QPainterPath*, PathUse>& uses()
{
    static std::unordered_map<const QPainterPath*, PathUse> table;
    return table;
}

long computations = 0;

// A path without a table entry is ignored, so the entry must exist before the first hold.
void hold(QPainterPath* path)
{
    auto it = uses().find(path);
    if (it != uses().end())
        ++it->second.holders;
}

void let_go(QPainterPath* path)
{
    auto it = uses().find(path);
    if (it == uses().end())
        return;
    // The count drops even while the path is cached; a cached path with no holders stays for the
    // next point with the same tensor.
    if (--it->second.holders <= 0 && !it->second.cached) {
        uses().erase(it);
        delete path;
    }
}

// Cache entry release: the path goes now unless a point still holds it.
void release_entry(void* value)
{
    auto* path = static_cast<QPainterPath*>(value);
    if (!path)
        return;
    auto it = uses().find(path);
    if (it == uses().end() || it->second.holders <= 0) {
        if (it != uses().end())
            uses().erase(it);
        delete path;
        return;
    }
    // From here the last let_go() deletes the path.
    it->second.cached = false;
}

// Entries are released before the map goes, because the map is the way to reach paths that no
// point holds. The null pointer afterwards makes ensure_cache() build a new map.
void discard_cache()
{
    if (!VexPolypoint::beachball_arr)
        return;
    for (const auto& entry : *VexPolypoint::beachball_arr)
        release_entry(entry.second);
    delete VexPolypoint::beachball_arr;
    VexPolypoint::beachball_arr = nullptr;
}

bool ensure_cache()
{
    if (VexPolypoint::beachball_arr)
        return true;
    VexPolypoint::beachball_arr = new (std::nothrow) KeyedMap();
    return VexPolypoint::beachball_arr != nullptr;
}

// Handles start as empty strings, so one that was not filled in is skipped.
void free_vector(const char* handle)
{
    if (handle && *handle)
        gxvector_free(handle);
}

// The compression areas from the service's fill vectors (either handle may
// be empty or null), each vertex negated as the drawing transform expects.
void nodal_path(const char* fill1, const char* fill2, QPainterPath* path)
{
    for (const char* handle : {fill1, fill2}) {
        if (!handle || !*handle)
            continue;
        int nx = 0, ny = 0, xsize = 0, ysize = 0;
        double* x = nullptr;
        double* y = nullptr;
        if (gxvector2_get_points(handle, 0, &nx, &ny, &x, &xsize, &y, &ysize, nullptr) < 0) {
            gx_clear_register(0);
        } else if (nx > 1) {
            // Each vector becomes its own subpath. It needs no explicit closing, since Qt closes
            // open subpaths when it fills them.
            path->moveTo(-x[0], -y[0]);
            for (int j = 1; j < nx; ++j)
                path->lineTo(-x[j], -y[j]);
        }
        std::free(x);
        std::free(y);
    }
}

}  // namespace

int VexPolypoint::makeBeachballPoint(VexpolypointPoint* point)
{
    const double* m = point->m;
    char key[256];
    // %g keeps six significant digits, so nearly equal tensors share one outline: 1.0000001 and 1
    // both give "1". The first one computed supplies the path.
    std::snprintf(key, sizeof key, "%g %g %g %g %g %g", m[0], m[1], m[2], m[3], m[4], m[5]);
    if (!ensure_cache()) {
        gx_clear_register(0);
        return -1;
    }
    if (auto* cached = static_cast<QPainterPath*>(beachball_arr->get(key))) {
        // A point that already holds this path is left alone, so its hold is not counted twice.
        if (point->P_nodes != cached) {
            releaseBeachball(point);
            hold(cached);
            point->P_nodes = cached;
        }
        point->symbol = VEX_SYMBOL_BEACHBALL;
        return 0;
    }
    // contains() also finds a key stored with a null path, so only a new key can trigger the
    // discard. With the limit at 100000, a new tensor that finds 100000 entries empties the whole
    // cache before it is added.
    if (!beachball_arr->contains(key) && beachball_arr->size() >= beachball_cache_limit) {
        discard_cache();
        if (!ensure_cache()) {
            gx_clear_register(0);
            return -1;
        }
    }

    QPainterPath* path = nullptr;
    char handle[GXMOMENT_HANDLE_SIZE] = "";
    void* moment = gxmoment_create(nullptr, handle, m[0], m[1], m[2], m[3], m[4], m[5]);
    if (!moment) {
        gx_clear_register(0);
    } else {
        char outline1[GXMOMENT_HANDLE_SIZE] = "", outline2[GXMOMENT_HANDLE_SIZE] = "";
        char fill1[GXMOMENT_HANDLE_SIZE] = "", fill2[GXMOMENT_HANDLE_SIZE] = "";
        char dc1[GXMOMENT_HANDLE_SIZE] = "", dc2[GXMOMENT_HANDLE_SIZE] = "";
        ++computations;
        if (gxmoment_compute_bb(handle, outline1, outline2, fill1, fill2, dc1, dc2) == 0) {
            // Only the two fill vectors go into the path, so the other four are freed at once.
            for (const char* h : {outline1, outline2, dc1, dc2})
                free_vector(h);
            path = new QPainterPath();
            // Must come before hold(): without an entry the point's hold would go uncounted, and
            // discarding the cache would delete the path under the point.
            uses()[path] = PathUse{};
            nodal_path(fill1, fill2, path);
            free_vector(fill1);
            free_vector(fill2);
            // The old outline is given up only once the new one exists, so a failed computation
            // leaves the point as it was.
            releaseBeachball(point);
            hold(path);
            point->P_nodes = path;
            point->symbol = VEX_SYMBOL_BEACHBALL;
        } else {
            gx_clear_register(0);
        }
    }
    gxmoment_free_gxmoment(moment);
    beachball_arr->set(key, path);
    return 0;
}

void VexPolypoint::releaseBeachball(VexpolypointPoint* point)
{
    if (point->P_nodes)
        let_go(point->P_nodes);
    // Nulling the pointer keeps a second call from dropping the same hold twice.
    point->P_nodes = nullptr;
}

long VexPolypoint::beachballComputations()
{
    return computations;
}

// The count of computations is not reset.
void VexPolypoint::resetBeachballCache()
{
    discard_cache();
}

void VexPolypoint::drawBeachballCopy(QPainter& painter, QPainterPath* target, int ipt, double xpt,
                                     double ypt, double xonepixel, double yonepixel, int size,
                                     const QColor* fill, const QColor* outline)
{
    VexviewportItem* vp = polypoint.viewport;
    const VexpolypointPoint& p = polypoint.point[ipt];
    // The point's own compression colour wins over the item's; if both are null, the compression
    // areas are not painted.
    const QColor* nodes = p.fill_nodes.color ? p.fill_nodes.color : polypoint.fill_nodes.color;
    // Plot-world centre; on equidistant maps also the direction of north.
    double x = xpt, y = ypt, north = 0.0;
    if (vp->wtran == VEX_WTRAN_EDP)
        vexkit_latlon2edp2(vp->latr, vp->lonr, ypt, xpt, &x, &y, &north);
    else if (vp->wtran == VEX_WTRAN_MERC)
        y = vexkit_merc_lat2y(ypt);
    // Logarithms come after the projection because the circle is placed in plot-world units: on a
    // log axis a world x of 100 becomes 2.
    if (vp->xmode == VEX_MODE_LOG)
        x = std::log10(x);
    if (vp->ymode == VEX_MODE_LOG)
        y = std::log10(y);
    drawBeachball(painter, target, ipt, x, y, north, xonepixel, yonepixel, size, fill, nodes,
                  outline);
}

void VexPolypoint::drawBeachball(QPainter& painter, QPainterPath* target, int ipt, double xpt,
                                 double ypt, double north, double xonepixel, double yonepixel,
                                 int size, const QColor* fill, const QColor* fill_nodes,
                                 const QColor* outline)
{
    double xc = 0, yc = 0, xsc = 0, ysc = 0;
    // The circle is appended to `target` and the whole of `target` is then painted, so anything
    // already in it would be drawn too.
    vexkit_polypoint_circle(polypoint.viewport, target, size, xpt, ypt, xonepixel, yonepixel, &xc,
                            &yc, &xsc, &ysc);
    painter.setPen(Qt::NoPen);
    if (fill) {
        painter.setBrush(QBrush(*fill, Qt::SolidPattern));
        painter.drawPath(*target);
    }
    const QPainterPath* nodes = polypoint.point[ipt].P_nodes;
    if (fill_nodes && nodes) {
        // Qt composes right to left: rotate by the local north, then scale
        // the unit outline to the circle, then move it to the centre.
        QTransform transform;
        // With centre (100, 50), semi-axes 5 and -5 and no rotation, unit point (0, 1) lands on
        // pixel (100, 45).
        transform.translate(xc, yc);
        transform.scale(xsc, ysc);
        if (north != 0.0)
            transform.rotate(-north);
        painter.setBrush(QBrush(*fill_nodes, Qt::SolidPattern));
        // map() returns a transformed copy, so the cached outline shared with other points stays
        // in unit coordinates.
        painter.drawPath(transform.map(*nodes));
    }
    // Drawn last so that neither fill covers the line.
    if (outline) {
        painter.setPen(QPen(*outline, 1, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(*target);
    }
}
