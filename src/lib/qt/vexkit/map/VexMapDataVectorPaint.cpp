// How the fast vector path of VexMapData paints a frame's built pieces: on
// the caller's painter in order, or, on a raster image, in rectangles of the
// plot area on the shared workers, each with painters of its own on the
// image's memory, giving the same pixels.
#include <QBrush>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

#include "GxWorkerPool.h"
#include "VexMapData.h"
#include "VexMapDataVector_p.h"
#include "VexViewport.h"

using namespace vexmapdata;

namespace {

// Bands per worker, and the fewest plot rows a band has.
constexpr size_t kBandsPerWorker = 2;
constexpr size_t kBandColumns = 4;
constexpr int kMinBandRows = 16;

// The sub-paths [first, first + n) of `runs` as the QPainterPath they stand for.
void runs_to_path(const VexPointRuns& runs, int first, int n, QPainterPath* path)
{
    for (int r = first; r < first + n; ++r) {
        const QPointF* p = runs.points.data() + runs.starts[size_t(r)];
        const int size = runs.runSize(size_t(r));
        path->moveTo(p[0]);
        for (int i = 1; i < size; ++i)
            path->lineTo(p[i]);
    }
}

}  // namespace

// Paints the built jobs in order in plot pixels, each piece as the reference
// path paints its paths: the fill first (pen off), then the line; fills with
// `fill`, lines with `line`, pieces whose box meets plot rows [top, bottom)
// and columns [left, right) (widened by what the pen and antialiasing
// reach). With `wait`, waits for
// each chunk to be built and stops at one that failed, returning false.
//
// Lines drawn from points stroke as the path would when the painter does not
// scale: a pen of at most one pixel, antialiased, takes each sub-path on its
// own (an aliased one closes gaps between points in polylines that paths
// keep); a wider one strokes one sub-path of three or more points alike,
// closed as a polygon where it ends where it began. A closed sub-path both
// filled and stroked that way is one polygon, filled and then outlined, when
// one painter does both. The rest go as a path.
bool vexmapdata::paint_jobs(const VexMapData::VectorScratch& scratch, const Paint& f,
                            const Style& style, QPainter& fill, QPainter& line, QPainterPath& path,
                            const QRect& area, bool wait)
{
    const bool one_painter = &fill == &line;
    int built = -1;  // the chunk known to be built
    for (size_t j = 0; j < f.end_job; ++j) {
        const VexMapData::VectorScratch::Job& job = scratch.jobs[j];
        const VexMapData::VectorScratch::Chunk& ch = *scratch.chunks[size_t(job.chunk)];
        if (wait && job.chunk != built) {
            if (scratch.waitChunk(ch) < 0)
                return false;  // memory ran out on the way: drawing stops here
            built = job.chunk;
        }
        const VexPointRuns& runs = ch.runs;
        const QPen* pen = job.line >= 0 ? style.pens[job.line] : nullptr;
        const double width = pen ? style.widths[job.line] : 0.0;
        // A piece whose box lies beyond the plot area by more than its pen
        // and antialiasing reach paints no pixel there.
        const double reach = 2.0 + (pen ? std::max(1.0, width) : 0.0);
        const double x0 = area.left() - reach, x1 = area.right() + 1 + reach;
        const double y0 = area.top() - reach, y1 = area.bottom() + 1 + reach;
        if (job.x1 < x0 || job.y1 < y0 || job.x0 > x1 || job.y0 > y1)
            continue;
        const bool thin = pen && width <= 1.0;
        const bool as_points = pen && f.unscaled && (f.antialiased || !thin);
        const QBrush* brush = job.fill >= 0 ? style.brushes[job.fill] : nullptr;
        for (int i = 0; i < job.npieces; ++i) {
            const Piece& p = ch.pieces[size_t(job.first_piece + i)];
            if (p.x1 < x0 || p.y1 < y0 || p.x0 > x1 || p.y0 > y1)
                continue;
            const QPointF* fill_pts = nullptr;
            int fill_n = 0;
            if (brush && !p.fill_as_path && p.fill_runs == 1) {
                fill_pts = runs.points.data() + runs.starts[size_t(p.fill_first)];
                fill_n = runs.runSize(size_t(p.fill_first));
            }
            if (one_painter && pen && as_points && fill_n > 2 && p.line_runs == 1 &&
                p.line_first == p.fill_first && fill_pts[0].x() == fill_pts[fill_n - 1].x() &&
                fill_pts[0].y() == fill_pts[fill_n - 1].y()) {
                fill.setPen(*pen);
                fill.setBrush(*brush);
                fill.drawPolygon(fill_pts, fill_n - 1, Qt::OddEvenFill);
                continue;
            }
            if (brush) {
                fill.setPen(*style.no_pen);
                fill.setBrush(*brush);
                if (p.fill_as_path) {
                    path.clear();
                    if (p.fill_inside_out)
                        turn_inside_out(&path, f.w, f.h);
                    runs_to_path(runs, p.fill_first, p.fill_runs, &path);
                    fill.drawPath(path);
                } else if (fill_n > 1) {
                    fill.drawPolygon(fill_pts, fill_n, Qt::OddEvenFill);
                }
            }
            if (!pen)
                continue;
            line.setPen(*pen);
            const QPointF* pts = runs.points.data();
            if (as_points && thin) {
                for (int r = p.line_first; r < p.line_first + p.line_runs; ++r) {
                    const int n = runs.runSize(size_t(r));
                    if (n > 1)
                        line.drawPolyline(pts + runs.starts[size_t(r)], n);
                }
                continue;
            }
            const int n = p.line_runs == 1 ? runs.runSize(size_t(p.line_first)) : 0;
            line.setBrush(*style.no_brush);
            if (as_points && n > 2) {
                pts += runs.starts[size_t(p.line_first)];
                if (pts[0].x() == pts[n - 1].x() && pts[0].y() == pts[n - 1].y())
                    line.drawPolygon(pts, n - 1);
                else
                    line.drawPolyline(pts, n);
                continue;
            }
            path.clear();
            runs_to_path(runs, p.line_first, p.line_runs, &path);
            line.drawPath(path);
        }
    }
    return true;
}

namespace {

// Device pixels per logical pixel of the image `painter` paints on, when
// that is a whole number bands can take; 0 otherwise.
int band_scale(QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || !engine->paintDevice())
        return 0;
    const qreal ratio = engine->paintDevice()->devicePixelRatioF();
    const long scale = std::lround(ratio);
    return scale >= 1 && scale <= 4 && ratio == scale ? int(scale) : 0;
}

// Sets `f` up for painting in bands when the painter's pixels can be: a
// raster image of 32-bit pixels without a system clip, painted over at full
// opacity, scaled by nothing but the image's whole device pixel ratio and
// moved by whole device pixels only. The same shapes painted on an image of
// that ratio over some of the target's rows, moved by whole device pixels,
// cover the same pixels.
bool band_target(QPainter& painter, const VexviewportItem& vp, Paint& f)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image || !engine->systemClip().isEmpty())
        return false;
    if (painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const auto* image = static_cast<const QImage*>(engine->paintDevice());
    const QImage::Format format = image->format();
    const int scale = band_scale(painter);
    if ((format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32 &&
         format != QImage::Format_ARGB32) ||
        !scale)
        return false;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != scale || t.m22() != scale ||
        std::fabs(t.dx()) > 1e6 || std::fabs(t.dy()) > 1e6 || t.dx() != std::round(t.dx()) ||
        t.dy() != std::round(t.dy()))
        return false;
    // The painter writes where the image's pixels were when it began.
    f.target = {const_cast<uchar*>(image->constBits()), image->width(), image->height(),
                image->bytesPerLine(), format, scale};
    f.ox = int(t.dx()) + scale * vp.mleft;
    f.oy = int(t.dy()) + scale * vp.mtop;
    f.hints = painter.renderHints();
    return f.target.bits != nullptr;
}

// A pen or brush of the same look with data of its own (a copy shares it).
QBrush own_brush(const QBrush& brush)
{
    if (brush.style() != Qt::SolidPattern)
        return brush;
    return QBrush(brush.color(), Qt::SolidPattern);
}

QPen own_pen(const QPen& pen)
{
    QPen own(own_brush(pen.brush()), pen.widthF(), pen.style(), pen.capStyle(), pen.joinStyle());
    own.setMiterLimit(pen.miterLimit());
    own.setCosmetic(pen.isCosmetic());
    if (pen.style() == Qt::CustomDashLine)
        own.setDashPattern(pen.dashPattern());
    own.setDashOffset(pen.dashOffset());
    return own;
}

// Points the band's style at its own copies of the frame's pens and
// brushes, made again only when they change.
void own_style(Band& b, const Paint& f)
{
    if (!b.style.no_pen) {
        b.no_pen = QPen(Qt::black);  // data of its own, then no line
        b.no_pen.setStyle(Qt::NoPen);
        b.no_brush = QBrush(Qt::black);
        b.no_brush.setStyle(Qt::NoBrush);
    }
    b.style.no_pen = &b.no_pen;
    b.style.no_brush = &b.no_brush;
    for (size_t l = 0; l < b.pens.size(); ++l) {
        b.style.pens[l] = f.pens[l] ? &b.pens[l] : nullptr;
        b.style.widths[l] = f.pens[l] ? f.pens[l]->widthF() : 0.0;
        if (f.pens[l] && !(b.pens_from[l] == *f.pens[l])) {
            b.pens_from[l] = *f.pens[l];
            b.pens[l] = own_pen(*f.pens[l]);
        }
    }
    for (size_t k = 0; k < b.brushes.size(); ++k) {
        b.style.brushes[k] = f.brushes[k] ? &b.brushes[k] : nullptr;
        if (f.brushes[k] && !(b.brushes_from[k] == *f.brushes[k])) {
            b.brushes_from[k] = *f.brushes[k];
            b.brushes[k] = own_brush(*f.brushes[k]);
        }
    }
}

// Readies band `b` for the plot rectangle `area` of the target in `f`:
// false when a painter cannot begin. A band off the target stays unready and
// paints nothing.
bool setup_band(Band& b, const Paint& f, const QRect& area)
{
    b.area = area;
    const RasterTarget& t = f.target;
    const int s = t.scale;
    const QRect device =
        QRect(area.x() * s + f.ox, area.y() * s + f.oy, area.width() * s, area.height() * s) &
        QRect(0, 0, t.width, t.height);
    if (device.isEmpty()) {
        b.ready = false;
        return true;
    }
    if (!b.ready || !(b.target == t) || b.device != device) {
        b.ready = false;
        if (b.fill.isActive())
            b.fill.end();
        if (b.line.isActive())
            b.line.end();
        b.part = QImage(t.bits + qsizetype(device.top()) * t.bpl + qsizetype(device.left()) * 4,
                        device.width(), device.height(), t.bpl, t.format);
        b.whole = QImage(t.bits, t.width, t.height, t.bpl, t.format);
        // Painters on images of the target's ratio draw as the target's does.
        b.part.setDevicePixelRatio(s);
        b.whole.setDevicePixelRatio(s);
        if (!b.fill.begin(&b.part) || !b.line.begin(&b.whole))
            return false;
        b.target = t;
        b.device = device;
        b.ready = true;
        // Clips are set once per painter (each setting allocates).
        if (s == 1) {
            b.fill.setClipRect(QRect(QPoint(0, 0), device.size()));
            b.line.setClipRect(device);
        } else {
            // Whole device pixels, whatever halves of logical ones they are.
            b.fill.setClipRect(QRectF(0, 0, double(device.width()) / s, double(device.height()) / s));
            b.line.setClipRect(QRectF(double(device.left()) / s, double(device.top()) / s,
                                      double(device.width()) / s, double(device.height()) / s));
        }
    }
    own_style(b, f);
    b.fill.setTransform(QTransform::fromTranslate(double(f.ox - device.left()) / s,
                                                  double(f.oy - device.top()) / s));
    b.line.setTransform(QTransform::fromTranslate(double(f.ox) / s, double(f.oy) / s));
    for (QPainter* p : {&b.fill, &b.line}) {
        p->setRenderHints(~f.hints, false);
        p->setRenderHints(f.hints, true);
    }
    return true;
}

}  // namespace

size_t vexmapdata::setup_bands(QPainter& painter, const View& view,
                               VexMapData::VectorScratch& scratch, Paint& paint, size_t nworkers)
{
    const int sw = view.w, sh = view.h;
    // Wider pens stroke through curves that the painter flattens or not by
    // where they lie against the clip, so only thin ones (in device pixels)
    // are painted alike within bands.
    const int scale = band_scale(painter);
    bool thin_pens = scale != 0;
    for (const QPen* pen : paint.pens)
        thin_pens = thin_pens && (!pen || pen->widthF() * scale <= 1.0);
    if (!thin_pens || sh < 2 * kMinBandRows || !band_target(painter, *view.vp, paint))
        return 0;
    const size_t rows = std::min(nworkers * kBandsPerWorker, size_t(sh / kMinBandRows));
    const size_t columns = std::max<size_t>(1, std::min(kBandColumns, size_t(sw / kMinBandRows)));
    size_t nbands = rows * columns;
    try {
        while (scratch.bands.size() < nbands)
            scratch.bands.push_back(std::make_unique<Band>());
        for (size_t b = 0; b < nbands && nbands; ++b) {
            const size_t r = b / columns, c = b % columns;
            const int x0 = int(sw * c / columns), x1 = int(sw * (c + 1) / columns);
            const int y0 = int(sh * r / rows), y1 = int(sh * (r + 1) / rows);
            if (!setup_band(*scratch.bands[b], paint, QRect(x0, y0, x1 - x0, y1 - y0)))
                nbands = 0;
        }
    } catch (const std::bad_alloc&) {
        nbands = 0;
    }
    return nbands;
}

bool vexmapdata::paint_in_bands(VexMapData::VectorScratch& scratch, const Paint& paint,
                                GxWorkerPool& pool, size_t nworkers, size_t nbands)
{
    bool whole = true;
    scratch.paint = &paint;
    scratch.nbands = nbands;
    scratch.next_band.store(0, std::memory_order_relaxed);
    try {
        pool.run(scratch.paint_bands, int(nworkers));
    } catch (const std::exception&) {
        whole = false;
    }
    scratch.paint = nullptr;
    scratch.view = nullptr;
    for (size_t c = 0; c + 1 < scratch.bounds.size(); ++c)
        whole = whole && scratch.chunks[c]->state.load(std::memory_order_acquire) > 0;
    return whole;
}

bool vexmapdata::paint_here(QPainter& painter, VexMapData::VectorScratch& scratch,
                            const Paint& paint, GxWorkerPool* pool, size_t nworkers)
{
    if (pool) {
        scratch.startBuild(pool, int(nworkers));
    } else {
        scratch.build(0, 1);
        scratch.markUnbuilt();
    }
    // The workers read the view and the jobs until the build is over.
    struct Finish {
        VexMapData::VectorScratch& scratch;
        bool pool;
        ~Finish()
        {
            if (pool)
                scratch.finishBuild();
            scratch.view = nullptr;
        }
    } finish{scratch, pool != nullptr};
    const QPen no_pen(Qt::NoPen);
    const QBrush no_brush(Qt::NoBrush);
    Style style;
    std::copy(std::begin(paint.pens), std::end(paint.pens), std::begin(style.pens));
    for (size_t l = 0; l < VEXMAPDATA_MAX_LEVELS; ++l)
        style.widths[l] = paint.pens[l] ? paint.pens[l]->widthF() : 0.0;
    std::copy(std::begin(paint.brushes), std::end(paint.brushes), std::begin(style.brushes));
    style.no_pen = &no_pen;
    style.no_brush = &no_brush;
    return paint_jobs(scratch, paint, style, painter, painter, scratch.path,
                      QRect(0, 0, paint.w, paint.h), true);
}
