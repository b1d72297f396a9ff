// Runs of path points (an origin's great-circle paths to its stations): a
// few hundred long antialiased strokes per frame. Their pixel paths are
// built on the worker pool; on a raster image the strokes are then painted
// in bands of rows on the pool, each band painting every path that reaches
// it in point order, so the picture is the one a single painter leaves.
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "GxWorkerPool.h"
#include "VexPolypoint.h"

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
    GxWorkerPool& pool = GxWorkerPool::shared();
    if (reference_path || run.size() < kParallelPaths || pool.size() < 2) {
        for (int i : run)
            drawPathPoint(painter, i, noPen, noBrush);
        return end;
    }

    const PathClip clip = pathClip(painter);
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
    // A plain 32-bit raster image, placed by whole pixels, blended over,
    // clipped to one rectangle: an image painted on, or the one a widget's
    // paint goes to (its window's backing store).
    const QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || engine->type() != QPaintEngine::Raster)
        return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if ((format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32 &&
         format != QImage::Format_RGB32) ||
        image->devicePixelRatioF() != 1.0 || image->height() > kBandRange)
        return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || !painter.hasClipping())
        return false;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
        t.dy() != std::floor(t.dy()) || std::fabs(t.dx()) > kBandRange ||
        std::fabs(t.dy()) > kBandRange)
        return false;
    const QRegion region = painter.clipRegion();
    if (region.rectCount() != 1)
        return false;
    QRect clip = t.mapRect(region.boundingRect()) & image->rect();
    // A widget paints only inside the region being repainted.
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() != 1)
            return false;
        clip &= system.boundingRect();
    }
    if (clip.isEmpty())
        return true;  // nothing shows
    // Pens of a pixel or less go through Qt's cosmetic stroker, which
    // starts its lines where the clip cuts them: those stay on one painter.
    const double width = polypoint.linewidth_path >= 0 ? polypoint.linewidth_path : 1.0;
    const double margin = width + 4.0;
    const QPointF origin = t.map(QPointF(polypoint.viewport->mleft, polypoint.viewport->mtop));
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

    GxWorkerPool& pool = GxWorkerPool::shared();
    const int bands = std::clamp(clip.height() / kMinBandRows, 1, 2 * pool.size());
    if (bands < 2)
        return false;
    const int rows = (clip.height() + bands - 1) / bands;
    // The painter writes into the image's current buffer; so do the bands.
    uchar* bits = const_cast<uchar*>(image->constBits());
    const qsizetype bpl = image->bytesPerLine();
    const QPainter::RenderHints hints = painter.renderHints();
    std::atomic<int> next{0};
    pool.run([&](int, int) {
        for (int b = next++; b < bands; b = next++) {
            const int top = clip.top() + b * rows;
            const int height = std::min(rows, clip.bottom() + 1 - top);
            if (height <= 0)
                continue;
            QImage band(bits + top * bpl, image->width(), height, static_cast<int>(bpl), format);
            QPainter bp(&band);
            bp.setRenderHints(hints);
            bp.setClipRect(QRect(clip.left(), 0, clip.width(), height));
            bp.setTransform(QTransform::fromTranslate(t.dx(), t.dy() - top));
            for (size_t k = 0; k < paints.size(); ++k) {
                const PathPaint& pp = paints[k];
                if (!pp.path || pp.path->elementCount() == 0 || boxes[k].bottom() < top ||
                    boxes[k].top() > top + height)
                    continue;
                // A path of its own: drawing fills caches inside it, and
                // the bands draw at once.
                QPainterPath own(*pp.path);
                own.setElementPositionAt(0, own.elementAt(0).x, own.elementAt(0).y);
                paintPathPoint(bp, pp, &own, noPen, noBrush);
            }
        }
    });
    // The painter's state as drawing each point on it leaves it.
    for (const PathPaint& pp : paints)
        paintPathPoint(painter, pp, nullptr, noPen, noBrush);
    return true;
}
