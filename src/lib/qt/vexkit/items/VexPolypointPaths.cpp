// Runs of path points (an origin's great-circle paths to its stations): a
// few hundred long antialiased strokes per frame. Their pixel paths are
// built on the worker pool; on a raster image the strokes are then painted
// in bands of rows on the pool, each band painting every path that reaches
// it in point order, so the picture is the one a single painter leaves.
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "GxWorkerPool.h"
#include "VexPolypoint.h"
#include "vexkit_bands.h"

namespace {

// Fewer paths than this are drawn on the painting thread alone.
constexpr size_t kParallelPaths = 8;
// Rows per band at least: a band's painter costs about as much as a few
// rows of strokes.
constexpr int kMinBandRows = 24;
// Device pixels within which the raster engine takes a path as it is, with
// room left for moving it by a band's top (its coordinate limit is 2^15).
constexpr double kBandRange = 16000.0;

bool visible_path_point(const VexpolypointItem& item, int i, bool* path)
{
    const VexpolypointPoint& p = item.point[i];
    const double opacity = p.fader ? p.opacity : item.opacity;
    *path = (p.symbol ? p.symbol : item.symbol) == VEX_SYMBOL_PATH;
    return p.visibility && opacity > 0.0;
}

}  // namespace

int VexPolypoint::drawPaths(QPainter& painter, int first, const QPen& noPen, const QBrush& noBrush)
{
    std::vector<int> run;
    int end = first;
    for (; end < polypoint.npts; ++end) {
        bool path = false;
        if (!visible_path_point(polypoint, end, &path))
            continue;
        if (!path)
            break;
        run.push_back(end);
    }
    // The painter's clip is the same for the whole run.
    const PathClip clip = pathClip(painter);
    GxWorkerPool& pool = GxWorkerPool::shared();
    if (reference_path || run.size() < kParallelPaths || pool.size() < 2) {
        for (int i : run) {
            PathPaint pp;
            preparePathPoint(i, clip, pathXs_, pathYs_, &pp);
            paintPathPoint(painter, pp, pp.path.get(), noPen, noBrush);
        }
        return end;
    }

    std::vector<PathPaint> paints(run.size());
    std::atomic<size_t> next{0};
    pool.run([&](int, int) {
        std::vector<double> xs, ys;
        for (size_t k = next++; k < run.size(); k = next++) {
            try {
                preparePathPoint(run[k], clip, xs, ys, &paints[k]);
            } catch (const std::bad_alloc&) {
                paints[k].path.reset();  // out of memory: not drawn
            }
        }
    });
    if (!paintPathBands(painter, paints, noPen, noBrush))
        for (const PathPaint& pp : paints)
            paintPathPoint(painter, pp, pp.path.get(), noPen, noBrush);
    return end;
}

bool VexPolypoint::paintPathBands(QPainter& painter, const std::vector<PathPaint>& paints,
                                  const QPen& noPen, const QBrush& noBrush) const
{
    VexBandTarget target;
    if (!vexkit_band_target(painter, kBandRange, &target))
        return false;
    if (target.clip.isEmpty())
        return true;  // nothing shows
    // Pens of a pixel or less go through Qt's cosmetic stroker, which
    // starts its lines where the clip cuts them: those stay on one painter.
    const double width = polypoint.linewidth_path >= 0 ? polypoint.linewidth_path : 1.0;
    const double margin = width + 4.0;
    const QPointF origin =
        target.device.map(QPointF(polypoint.viewport->mleft, polypoint.viewport->mtop));
    std::vector<QRectF> boxes(paints.size());
    for (size_t k = 0; k < paints.size(); ++k) {
        const PathPaint& pp = paints[k];
        if (!pp.path)
            continue;
        if (pp.outline && width <= 1.0)
            return false;
        const QRectF box = pp.path->controlPointRect().translated(origin);
        if (!(box.left() > -kBandRange && box.right() < kBandRange && box.top() > -kBandRange &&
              box.bottom() < kBandRange))
            return false;
        boxes[k] = box.adjusted(-margin, -margin, margin, margin);
    }
    const bool painted = vexkit_paint_bands(target, kMinBandRows, [&](QPainter& band, int top, int rows) {
        for (size_t k = 0; k < paints.size(); ++k) {
            const PathPaint& pp = paints[k];
            if (!pp.path || pp.path->elementCount() == 0 || boxes[k].bottom() < top ||
                boxes[k].top() > top + rows)
                continue;
            // A path of its own: drawing fills caches inside it, and the
            // bands draw at once.
            QPainterPath own(*pp.path);
            own.setElementPositionAt(0, own.elementAt(0).x, own.elementAt(0).y);
            paintPathPoint(band, pp, &own, noPen, noBrush);
        }
    });
    if (!painted)
        return false;
    // The painter's state as drawing each point on it leaves it.
    for (const PathPaint& pp : paints)
        paintPathPoint(painter, pp, nullptr, noPen, noBrush);
    return true;
}
