// Path points: free-form world outlines (an origin's great-circle paths to
// its stations), a few hundred long antialiased strokes per frame. A run of
// them has its pixel paths built on the worker pool, each trimmed to the
// painter's clip; on a raster image the strokes are then painted in bands
// of rows on the pool, each band painting every path that reaches it in
// point order, so the picture is the one a single painter leaves.
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "GxWorkerPool.h"
#include "VexPolyDraw.h"
#include "VexPolypoint_p.h"
#include "VexScalemap.h"
#include "vexkit_bands.h"
#include "vexkit_wrap.h"

using vexkit_polypoint::setOutlineWidth;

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


// Values on a logarithmic axis become axis units for the path builder; a
// value that cannot lie on it breaks the line.
double axis_units(bool log, double v)
{
    if (!log || v == VexScalemap::gap_marker)
        return v;
    return v > 0.0 ? std::log10(v) : VexScalemap::gap_marker;
}

// Device pixels within which the raster engine strokes a path as it is;
// beyond, it first cuts the outline to its coordinate range (well inside its
// limit, which leaves room for the pen).
constexpr double kRasterRange = 16000.0;

// Whether two boxes share a point; unlike QRectF::intersects, a box of no
// width or height (a level or upright line) counts.
bool boxesMeet(const QRectF& a, const QRectF& b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

// The lines of `path` whose segments come into `reach`, as sub-paths of the
// kept runs. A dropped segment, and the cap at a cut (its point lies beyond
// the reach), paint nothing inside it; a stroke fills the union of its
// segments, so what it paints there is the same. Sub-paths that close
// on themselves (a join, not caps, where they meet) and curves are kept
// whole. False when nothing is left.
bool near_part(const QPainterPath& path, const QRectF& reach, QPainterPath* out)
{
    out->clear();
    const int n = path.elementCount();
    for (int start = 0; start < n;) {
        int end = start + 1;
        bool lines = true;
        while (end < n && !path.elementAt(end).isMoveTo()) {
            lines = lines && path.elementAt(end).isLineTo();
            ++end;
        }
        const QPointF first = path.elementAt(start);
        const QPointF last = path.elementAt(end - 1);
        if (!lines || (end - start > 2 && first == last)) {
            for (int i = start; i < end; ++i) {
                const QPainterPath::Element e = path.elementAt(i);
                if (i == start)
                    out->moveTo(e);
                else if (e.isLineTo())
                    out->lineTo(e);
                else if (e.type == QPainterPath::CurveToElement && i + 2 < end) {
                    out->cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
                    i += 2;
                }
            }
            start = end;
            continue;
        }
        if (end - start == 1 && boxesMeet(QRectF(first, first), reach))
            out->moveTo(first);
        // Segment k ends at element k. A kept run takes one dropped segment
        // more at either side: its lines then end in the same joins as
        // before, for a cap moves a line's end and so how it is rasterised.
        auto near = [&](int k) {
            return boxesMeet(QRectF(path.elementAt(k - 1), path.elementAt(k)).normalized(), reach);
        };
        int drawn_to = -1;  // the last element of this sub-path put out
        for (int k = start + 1; k < end; ++k) {
            if (!near(k))
                continue;
            int from = std::max(k - 1, start + 1);
            int to = k;
            while (to + 1 < end && near(to + 1))
                ++to;
            to = std::min(to + 1, end - 1);
            // Runs one dropped segment apart share their extra segment.
            if (drawn_to >= from - 1)
                from = drawn_to + 1;
            else
                out->moveTo(path.elementAt(from - 1));
            for (int i = from; i <= to; ++i)
                out->lineTo(path.elementAt(i));
            drawn_to = to;
            k = to;
        }
        start = end;
    }
    return out->elementCount() > 0;
}
}  // namespace

int VexPolypoint::pathRun(int first, std::vector<int>* run) const
{
    int end = first;
    for (; end < polypoint.npts; ++end) {
        bool path = false;
        if (!visible_path_point(polypoint, end, &path))
            continue;
        if (!path)
            break;
        run->push_back(end);
    }
    return end;
}

void VexPolypoint::paintPathsInTurn(QPainter& painter, const std::vector<int>& run,
                                    const PathClip& clip, const QPen& noPen, const QBrush& noBrush)
{
    for (int i : run) {
        PathPaint pp;
        preparePathPoint(i, clip, pathXs_, pathYs_, &pp);
        paintPathPoint(painter, pp, pp.path.get(), noPen, noBrush);
    }
}

int VexPolypoint::drawPaths(QPainter& painter, int first, const QPen& noPen, const QBrush& noBrush)
{
    std::vector<int> run;
    const int end = pathRun(first, &run);
    // The painter's clip is the same for the whole run.
    const PathClip clip = pathClip(painter);
    GxWorkerPool& pool = GxWorkerPool::shared();
    if (run.size() < kParallelPaths || pool.size() < 2) {
        paintPathsInTurn(painter, run, clip, noPen, noBrush);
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
        // The band's rows in path pixels, with what a pen and antialiasing
        // reach beyond them.
        const QRectF reach(target.clip.left() - origin.x() - margin, top - origin.y() - margin,
                           target.clip.width() + 2.0 * margin, rows + 2.0 * margin);
        QPainterPath own;
        for (size_t k = 0; k < paints.size(); ++k) {
            const PathPaint& pp = paints[k];
            if (!pp.path || pp.path->elementCount() == 0 || boxes[k].bottom() < top ||
                boxes[k].top() > top + rows)
                continue;
            // A line strokes only its segments near the band, so that a
            // long path is not stroked whole by every band it crosses; a
            // fill takes its whole outline. A path of its own either way:
            // drawing fills caches inside it, and the bands draw at once.
            if (pp.fill || !near_part(*pp.path, reach, &own)) {
                if (pp.fill) {
                    own = *pp.path;
                    own.setElementPositionAt(0, own.elementAt(0).x, own.elementAt(0).y);
                } else {
                    continue;
                }
            }
            own.setFillRule(Qt::WindingFill);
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

QPainterPath* VexPolypoint::pixelPath(const VexPolypointPath& ppath, std::vector<double>& xs,
                                      std::vector<double>& ys) const
{
    VexviewportItem* vp = polypoint.viewport;
    if (!ppath.path || ppath.path->elementCount() == 0)
        return nullptr;
    const int n = ppath.path->elementCount();
    const bool xlog = vp->wtran == VEX_WTRAN_NONE && vp->xmode == VEX_MODE_LOG;
    const bool ylog = vp->wtran == VEX_WTRAN_NONE && vp->ymode == VEX_MODE_LOG;
    xs.clear();
    ys.clear();
    xs.reserve(static_cast<size_t>(n) + 8);
    ys.reserve(static_cast<size_t>(n) + 8);
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = ppath.path->elementAt(i);
        // A later sub-path starts a new line rather than joining the last one.
        if (i > 0 && e.isMoveTo()) {
            xs.push_back(VexScalemap::gap_marker);
            ys.push_back(VexScalemap::gap_marker);
        }
        xs.push_back(axis_units(xlog, e.x));
        ys.push_back(axis_units(ylog, e.y));
    }
    const int count = static_cast<int>(xs.size());
    if (vp->wtran == VEX_WTRAN_MERC || vp->wtran == VEX_WTRAN_GEOG)
        return vexkit_wrap_longitudes(vp, count, xs.data(), ys.data(), ppath.np, ppath.sp);
    auto* path = new QPainterPath();
    VexPolyDraw builder(vp, 0);
    builder.addPoints(path, count, xs.data(), ys.data(), 0, 0);
    return path;
}

VexPolypoint::PathClip VexPolypoint::pathClip(const QPainter& painter) const
{
    const VexviewportItem* vp = polypoint.viewport;
    PathClip clip;
    if (clipReach(painter, polypoint.linewidth_path, &clip.line_reach)) {
        clipReach(painter, 0, &clip.fill_reach);
        clip.reach = true;
    }
    clip.device_origin = painter.transform().map(QPointF(vp->mleft, vp->mtop));
    return clip;
}

void VexPolypoint::preparePathPoint(int i, const PathClip& clip, std::vector<double>& xs,
                                    std::vector<double>& ys, PathPaint* out) const
{
    const VexpolypointPoint& p = polypoint.point[i];
    out->fill = p.fill_path.color ? p.fill_path.color : polypoint.fill_path.color;
    out->outline = p.outline_path.color ? p.outline_path.color : polypoint.outline_path.color;
    out->path.reset(pixelPath(p.ppath, xs, ys));
    out->made = out->path != nullptr;
    if (!out->path)
        return;
    QPainterPath* path = out->path.get();
    path->setFillRule(Qt::WindingFill);
    out->opacity = getOpacity(i);
    if (!clip.reach)
        return;
    const QRectF& reach = out->outline ? clip.line_reach : clip.fill_reach;
    const QRectF bounds = path->controlPointRect();
    if (!boxesMeet(bounds, reach)) {
        out->path.reset();
        return;
    }
    // A fill takes the whole outline; a line only its parts near the
    // clip, unless the raster engine would cut the whole stroke to its
    // coordinate range first, in its own way.
    const QRectF device = bounds.translated(clip.device_origin);
    const bool cut = !out->fill && device.left() > -kRasterRange && device.right() < kRasterRange &&
                     device.top() > -kRasterRange && device.bottom() < kRasterRange;
    QPainterPath near;
    if (cut && !near_part(*path, reach, &near)) {
        out->path.reset();
        return;
    }
    if (cut && near.elementCount() < path->elementCount()) {
        near.setFillRule(Qt::WindingFill);
        path->swap(near);
    }
}

void VexPolypoint::paintPathPoint(QPainter& painter, const PathPaint& pp,
                                  const QPainterPath* path, const QPen& noPen,
                                  const QBrush& noBrush) const
{
    const VexviewportItem* vp = polypoint.viewport;
    if (pp.outline) {
        QPen pen(*pp.outline);
        setOutlineWidth(pen, polypoint.linewidth_path);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::BevelJoin);
        painter.setPen(pen);
    } else {
        painter.setPen(noPen);
    }
    painter.setBrush(pp.fill ? QBrush(*pp.fill, Qt::SolidPattern) : noBrush);
    if (!pp.made)
        return;
    painter.setOpacity(pp.opacity);
    if (!path)
        return;
    painter.translate(vp->mleft, vp->mtop);
    painter.drawPath(*path);
    painter.translate(-vp->mleft, -vp->mtop);
}

bool VexPolypoint::clipReach(const QPainter& painter, int linewidth, QRectF* reach) const
{
    const VexviewportItem* vp = polypoint.viewport;
    if (!painter.hasClipping() || painter.transform().type() > QTransform::TxTranslate)
        return false;
    // Square caps reach half the width along and across a line's end, and
    // antialiasing one pixel further: within a margin of the whole width and
    // two pixels lies everything the clip lets show.
    const double margin = std::max(linewidth, 1) + 2.0;
    *reach = painter.clipBoundingRect()
                 .translated(-vp->mleft, -vp->mtop)
                 .adjusted(-margin, -margin, margin, margin);
    return true;
}
