// The fast vector path of VexMapData: the segments a frame draws, their
// sub-paths built into chunks on the shared workers while the caller's
// thread (or the workers, in bands) paints them, with the scratch kept from
// frame to frame. The painting itself is in VexMapDataVectorPaint.cpp, the
// plain reference in VexMapDataVectorReference.cpp.
#include <QBrush>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GxWorkerPool.h"
#include "VexMapData.h"
#include "VexMapDataVector_p.h"
#include "VexPolyDraw.h"
#include "VexViewport.h"
#include "gx_error.h"
#include "gx_reference_p.h"
#include "vexkit_draw.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"

using namespace vexmapdata;

namespace {

// The shift by whole turns that brings `value` within 180 degrees of `ref`.
double turns_towards(double value, double ref)
{
    return -360.0 * std::round((value - ref) / 360.0);
}

// Off-screen coordinates up to this many pixels reach the rasteriser as
// they are; the painter clips paths beyond it first.
constexpr double kRasterCoordinates = 16000.0;

// The polygon that fills what the plot rectangle with the shape's one
// sub-path fills: the rectangle, then along its top edge and straight down
// to the shape, round the shape and back up the same way. The edges added
// are horizontal or run both ways along one vertical, so the rasteriser's
// coverage of them cancels exactly; the fill is the same pixels. False where
// the shape reaches far off the plot area (the painter clips such polygons
// as a whole first).
bool add_inside_out(VexPointRuns& runs, int run, int w, int h)
{
    const int first = runs.starts[size_t(run)];
    const int n = runs.runSize(size_t(run));
    for (int i = first; i < first + n; ++i) {
        const QPointF& p = runs.points[size_t(i)];
        if (!(std::fabs(p.x()) < kRasterCoordinates && std::fabs(p.y()) < kRasterCoordinates))
            return false;
    }
    std::vector<QPointF>& pts = runs.points;
    pts.reserve(pts.size() + size_t(n) + 9);
    const QPointF start = pts[size_t(first)];
    const QPointF last = pts[size_t(first + n - 1)];
    runs.starts.push_back(int(pts.size()));
    pts.insert(pts.end(), {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h),
                           QPointF(0, 0), QPointF(start.x(), 0)});
    for (int i = first; i < first + n; ++i)
        pts.push_back(pts[size_t(i)]);
    if (last.x() != start.x() || last.y() != start.y())
        pts.push_back(start);  // the edge that closes the shape
    pts.push_back(QPointF(start.x(), 0));
    return true;
}

// Frames with fewer segments are built on the calling thread.
constexpr size_t kJobsForWorkers = 256;
// Chunks per worker: enough to even out segments of very different sizes.
constexpr size_t kChunksPerWorker = 4;

// Builds the sub-paths of one segment's pieces, as the reference path's
// builders would give them, into the worker's runs.
void build_job(VexMapData::VectorScratch::Worker& wk, VexMapData::VectorScratch::Chunk& chunk,
               VexMapData::VectorScratch::Job& job, const View& v)
{
    const GxMapDataVectorSegment& seg = *job.seg;
    const int npts = static_cast<int>(seg.npts);
    job.first_piece = static_cast<int>(chunk.pieces.size());
    const bool fill = job.fill >= 0, line = job.line >= 0;
    VexPointRuns& runs = chunk.runs;
    double* lons = wk.lons.data();
    double* lats = wk.lats.data();
    for_each_piece(seg, v, fill, npts, lons, lats, [&](bool pole_points, bool inside_out) {
        Piece p;
        const size_t from = runs.points.size();
        int shape_first = 0, shape_runs = 0;
        if (fill || !pole_points) {
            runs.newPath();
            shape_first = static_cast<int>(runs.starts.size());
            wk.draw->reset(v.vp);
            wk.draw->addPoints(&runs, npts, lons, lats, 0);
            shape_runs = static_cast<int>(runs.runs());
        }
        if (fill) {
            p.fill_first = shape_first;
            p.fill_runs = shape_runs;
            if (inside_out && shape_runs == 1 && add_inside_out(runs, shape_first, v.w, v.h)) {
                p.fill_first = static_cast<int>(runs.starts.size()) - 1;
            } else {
                p.fill_inside_out = inside_out;
                p.fill_as_path = inside_out || shape_runs > 1;
            }
        }
        if (line && pole_points) {
            runs.newPath();
            p.line_first = static_cast<int>(runs.starts.size());
            wk.draw->reset(v.vp);
            add_line_points(*wk.draw, &runs, npts, lons, lats);
            p.line_runs = static_cast<int>(runs.runs());
        } else if (line) {
            p.line_first = shape_first;
            p.line_runs = shape_runs;
        }
        p.x0 = p.y0 = HUGE_VAL;
        p.x1 = p.y1 = -HUGE_VAL;
        if (p.fill_inside_out) {
            p.x0 = p.y0 = 0.0;
            p.x1 = v.w;
            p.y1 = v.h;
        }
        for (size_t i = from; i < runs.points.size(); ++i) {
            const QPointF& q = runs.points[i];
            p.x0 = std::min(p.x0, q.x());
            p.x1 = std::max(p.x1, q.x());
            p.y0 = std::min(p.y0, q.y());
            p.y1 = std::max(p.y1, q.y());
        }
        chunk.pieces.push_back(p);
    });
    job.npieces = static_cast<int>(chunk.pieces.size()) - job.first_piece;
    job.x0 = job.y0 = HUGE_VAL;
    job.x1 = job.y1 = -HUGE_VAL;
    for (int i = job.first_piece; i < job.first_piece + job.npieces; ++i) {
        const Piece& p = chunk.pieces[size_t(i)];
        job.x0 = std::min(job.x0, p.x0);
        job.y0 = std::min(job.y0, p.y0);
        job.x1 = std::max(job.x1, p.x1);
        job.y1 = std::max(job.y1, p.y1);
    }
}

}  // namespace

int VexMapData::isInside(double lat, double lon, int npts, const double* latpts,
                         const double* lonpts)
{
    if (npts < 1 || !std::isfinite(lat) || !std::isfinite(lon))
        return 0;
    int crossings = 0;
    for (int i = 0; i < npts; ++i) {
        const int j = i + 1 < npts ? i + 1 : 0;
        double lat1 = latpts[i], lon1 = lonpts[i];
        double lat2 = latpts[j], lon2 = lonpts[j];
        if (lat > lat1 && lat > lat2)
            continue;  // the ray goes north
        if (!std::isfinite(lon1) || !std::isfinite(lon2))
            continue;
        lon2 += turns_towards(lon2, lon1);
        const double shift = turns_towards(lon1, lon);
        lon1 += shift;
        lon2 += shift;
        if (lon1 == lon2)
            continue;
        if (lon1 > lon2) {
            std::swap(lon1, lon2);
            std::swap(lat1, lat2);
        }
        // Half-open, so a ray through a vertex counts the two edges there once.
        if (lon < lon1 || lon >= lon2)
            continue;
        if ((lat1 >= lat && lat2 >= lat) ||
            lat1 + (lat2 - lat1) * (lon - lon1) / (lon2 - lon1) >= lat)
            ++crossings;
    }
    return crossings % 2;
}

void vexmapdata::turn_inside_out(QPainterPath* outside, int w, int h)
{
    outside->moveTo(0, 0);
    outside->lineTo(w, 0);
    outside->lineTo(w, h);
    outside->lineTo(0, h);
    outside->lineTo(0, 0);
}

bool vexmapdata::vector_view(const VexMapData& data, VexviewportItem* vp, View* view,
                             const GxMapDataResolution** res)
{
    if (!vp || data.resolution < 0 || data.resolution >= data.frame.nresolutions)
        return false;
    *res = &data.frame.resolutions[data.resolution];
    const GxMapDataVector* vec = gxmap_vector(*res);
    if (!vec || !vec->tiles)
        return false;
    int sw, sh;
    double xs, xe, xsc, ys, ye, ysc;
    if (vexkit_get_scales(vp, &sw, &sh, &xs, &xe, &xsc, &ys, &ye, &ysc) < 0)
        return false;

    View& v = *view;
    v.vp = vp;
    v.w = sw;
    v.h = sh;
    v.big_endian = (*res)->data_type == GXMAP_DATA_POINTS_BIG_ENDIAN;
    v.edp = vp->wtran == VEX_WTRAN_EDP;
    v.antipode_lat = -vp->latr;
    v.antipode_lon = fold_longitude(vp->lonr + 180.0);
    v.view_left = std::min(vp->xleft, vp->xright);
    v.view_right = std::max(vp->xleft, vp->xright);
    if (!v.edp && (!std::isfinite(v.view_left) || !std::isfinite(v.view_right)))
        return false;
    // Copies less than a pixel apart show nothing new.
    v.max_copies = sw + 2;
    return true;
}

void vexmapdata::select_segments(const VexMapData& data, const GxMapDataResolution& res,
                                 const VexviewportItem& vp, const VectorLevels& asked,
                                 std::vector<Job>* jobs)
{
    jobs->clear();
    const GxMapDataVector* vec = gxmap_vector(&res);
    const bool merc = vp.wtran == VEX_WTRAN_MERC;
    for (long t = 0; t < res.ntiles; ++t) {
        const GxMapDataVectorTile& tile = vec->tiles[t];
        for (long s = 0; s < tile.nsegments; ++s) {
            const GxMapDataVectorSegment& seg = tile.segments[s];
            // Levels without per-level settings are not drawn.
            const long ilevel = long(seg.level) - 1;
            if (ilevel < 0 || ilevel >= VEXMAPDATA_MAX_LEVELS)
                continue;
            if (asked.min_resolution && asked.min_resolution[ilevel] > data.resolution)
                continue;

            double latmin = seg.latmin * 1e-6, latmax = seg.latmax * 1e-6;
            if (merc) {
                latmin = vexkit_merc_lat2y(latmin);
                latmax = vexkit_merc_lat2y(latmax);
            }
            if (latmin > vp.bblatmax || latmax < vp.bblatmin)
                continue;

            const bool line = (asked.levels >> ilevel & 1u) && asked.outline &&
                              asked.outline[ilevel].color && asked.linewidth &&
                              asked.linewidth[ilevel] >= 0;
            int fill = -1;
            if (seg.fill && seg.level % 2 == 0 && asked.water.color)
                fill = 0;
            else if (seg.fill && seg.level % 2 == 1 && asked.land.color)
                fill = 1;
            if ((!line && fill < 0) || seg.npts <= 0 || !seg.pts)
                continue;
            if (seg.npts > INT32_MAX - 2)
                continue;
            jobs->push_back({&seg, line ? int(ilevel) : -1, fill, 0, 0, 0});
        }
    }
}

VexMapData::VectorScratch::VectorScratch()
{
    build = [this](int worker, int) {
        Worker& wk = *workers[size_t(worker)];
        for (;;) {
            const size_t c = next_chunk.fetch_add(1, std::memory_order_relaxed);
            if (c + 1 >= bounds.size())
                return;
            int state = 1;
            try {
                for (size_t j = bounds[c]; j < bounds[c + 1]; ++j)
                    build_job(wk, *chunks[c], jobs[j], *view);
            } catch (const std::bad_alloc&) {
                state = -1;  // not painted, nor anything after it
            }
            chunkDone(*chunks[c], state);
        }
    };
    // Each worker builds chunks while any is left, then paints bands, waiting
    // for chunks still being built by others.
    paint_bands = [this](int worker, int nworkers) {
        build(worker, nworkers);
        for (;;) {
            const size_t b = next_band.fetch_add(1, std::memory_order_relaxed);
            if (b >= nbands)
                return;
            Band& band = *bands[b];
            if (band.ready)
                paint_jobs(*this, *paint, band.style, band.fill, band.line, band.path, band.area,
                           true);
        }
    };
}
VexMapData::VectorScratch::~VectorScratch()
{
    if (!helper.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(helper_mutex);
        stopping = true;
    }
    helper_wake.notify_all();
    helper.join();
}

void VexMapData::VectorScratch::startBuild(GxWorkerPool* pool, int nworkers)
{
    if (!helper.joinable()) {
        helper = std::thread([this] {
            std::unique_lock<std::mutex> lock(helper_mutex);
            for (;;) {
                helper_wake.wait(lock, [this] { return building || stopping; });
                if (stopping)
                    return;
                lock.unlock();
                try {
                    helper_pool->run(build, helper_workers);
                } catch (...) {
                    // Whatever was not built is not painted.
                }
                markUnbuilt();
                lock.lock();
                building = false;
                helper_wake.notify_all();
            }
        });
    }
    std::lock_guard<std::mutex> lock(helper_mutex);
    helper_pool = pool;
    helper_workers = nworkers;
    building = true;
    helper_wake.notify_all();
}

void VexMapData::VectorScratch::markUnbuilt()
{
    for (size_t c = 0; c + 1 < bounds.size(); ++c) {
        int unbuilt = 0;
        chunks[c]->state.compare_exchange_strong(unbuilt, -1, std::memory_order_seq_cst);
    }
    std::lock_guard<std::mutex> lock(built_mutex);
    built_wake.notify_all();
}

void VexMapData::VectorScratch::chunkDone(Chunk& chunk, int state)
{
    // The state goes out before the waiters are counted, and a waiter is
    // counted before it looks at the state: one of the two sees the other.
    chunk.state.store(state, std::memory_order_seq_cst);
    if (built_waiters.load(std::memory_order_seq_cst) == 0)
        return;
    std::lock_guard<std::mutex> lock(built_mutex);
    built_wake.notify_all();
}

int VexMapData::VectorScratch::waitChunk(const Chunk& chunk) const
{
    // Most chunks are built by the time the painter comes to them; a few
    // more looks cost less than falling asleep.
    for (int spin = 0; spin < 64; ++spin)
        if (const int state = chunk.state.load(std::memory_order_acquire))
            return state;
    std::unique_lock<std::mutex> lock(built_mutex);
    built_waiters.fetch_add(1, std::memory_order_seq_cst);
    int state;
    while ((state = chunk.state.load(std::memory_order_seq_cst)) == 0)
        built_wake.wait(lock);
    built_waiters.fetch_sub(1, std::memory_order_relaxed);
    return state;
}

void VexMapData::VectorScratch::finishBuild()
{
    std::unique_lock<std::mutex> lock(helper_mutex);
    helper_wake.wait(lock, [this] { return !building; });
}

const QPen& VexMapData::VectorScratch::pen(int level, QPainter& painter, const QColor& color,
                                           int width)
{
    CachedPen& cached = pens[size_t(level)];
    const double ratio = vexkit_device_pixel_ratio(painter);
    if (!cached.made || cached.rgba != color.rgba64() || cached.width != width || cached.ratio != ratio) {
        // The library's line set-up, as drawn without the cache.
        const QPen before = painter.pen();
        vexkit_setup_line(painter, color, width, Qt::SolidLine, Qt::RoundJoin);
        vexkit_device_line_width(painter);
        cached.pen = painter.pen();
        painter.setPen(before);
        cached.rgba = color.rgba64();
        cached.width = width;
        cached.ratio = ratio;
        cached.made = true;
    }
    return cached.pen;
}

const QBrush& VexMapData::VectorScratch::brush(int kind, const QColor& color)
{
    CachedBrush& cached = brushes[size_t(kind)];
    if (!cached.made || cached.rgba != color.rgba64()) {
        cached.brush = QBrush(color, Qt::SolidPattern);
        cached.rgba = color.rgba64();
        cached.made = true;
    }
    return cached.brush;
}

namespace {

// The shared workers, when a frame has enough segments to share out.
GxWorkerPool* build_pool(size_t njobs)
{
    if (njobs < kJobsForWorkers)
        return nullptr;
    try {
        return &GxWorkerPool::shared();
    } catch (const std::exception&) {
        return nullptr;  // built here instead
    }
}

// Makes the workers' builders and buffers and the chunks; false when memory
// runs out. `need_bytes`: the room for the largest segment's points.
bool size_scratch(VexMapData::VectorScratch& scratch, VexviewportItem* vp, size_t nworkers,
                  size_t nchunks, long* need_bytes)
{
    long most = 0;
    for (const Job& job : scratch.jobs)
        most = std::max(most, job.seg->npts);
    const size_t need = size_t(std::max(most + 2, 10L));  // points of the largest segment
    *need_bytes = static_cast<long>(need * sizeof(double));
    try {
        while (scratch.workers.size() < nworkers)
            scratch.workers.push_back(std::make_unique<VexMapData::VectorScratch::Worker>());
        while (scratch.chunks.size() < nchunks)
            scratch.chunks.push_back(std::make_unique<VexMapData::VectorScratch::Chunk>());
        for (auto& wk : scratch.workers) {
            if (!wk->draw)
                wk->draw = std::make_unique<VexPolyDraw>(vp, 0);
            // Room for any segment, so that no worker grows it on the way.
            if (wk->lons.size() < need) {
                wk->lons.resize(need);
                wk->lats.resize(need);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Shares the jobs out into `nchunks` chunks of about equal point counts,
// each left empty and unbuilt.
void split_chunks(VexMapData::VectorScratch& scratch, size_t nchunks)
{
    long total = 0;
    for (const Job& job : scratch.jobs)
        total += job.seg->npts;
    scratch.bounds.assign(nchunks + 1, scratch.jobs.size());
    scratch.bounds[0] = 0;
    for (size_t c = 0; c < nchunks; ++c) {
        scratch.chunks[c]->runs.clear();
        scratch.chunks[c]->pieces.clear();
        scratch.chunks[c]->state.store(0, std::memory_order_relaxed);
    }
    size_t chunk = 0;
    long sum = 0;
    for (size_t j = 0; j < scratch.jobs.size(); ++j) {
        while (chunk + 1 < nchunks && sum * long(nchunks) >= total * long(chunk + 1))
            scratch.bounds[++chunk] = j;
        scratch.jobs[j].chunk = int(chunk);
        sum += scratch.jobs[j].seg->npts;
    }
    scratch.next_chunk.store(0, std::memory_order_relaxed);
}

// The pens and brushes of the frame's jobs, and how the painter paints.
Paint frame_paint(QPainter& painter, VexMapData::VectorScratch& scratch, const View& view,
                  const VectorLevels& asked)
{
    Paint paint;
    paint.w = view.w;
    paint.h = view.h;
    paint.end_job = scratch.jobs.size();
    paint.unscaled = painter.deviceTransform().type() <= QTransform::TxTranslate;
    paint.antialiased = painter.testRenderHint(QPainter::Antialiasing);
    for (const Job& job : scratch.jobs) {
        if (job.line >= 0 && !paint.pens[job.line])
            paint.pens[job.line] = &scratch.pen(job.line, painter, *asked.outline[job.line].color,
                                                asked.linewidth[job.line]);
        if (job.fill >= 0 && !paint.brushes[job.fill])
            paint.brushes[job.fill] =
                &scratch.brush(job.fill, job.fill ? *asked.land.color : *asked.water.color);
    }
    return paint;
}

// The pen and brush the reference path leaves: those of the last segment's
// paint.
void leave_style(QPainter& painter, VexMapData::VectorScratch& scratch, const VectorLevels& asked)
{
    if (scratch.jobs.empty())
        return;
    const Job& last = scratch.jobs.back();
    if (last.line >= 0) {
        painter.setPen(scratch.pen(last.line, painter, *asked.outline[last.line].color,
                                   asked.linewidth[last.line]));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(scratch.brush(last.fill, last.fill ? *asked.land.color : *asked.water.color));
    }
}

}  // namespace

void VexMapData::drawVector(QPainter& painter, VexviewportItem* vp, unsigned int levels,
                            Vex_Color* outline, int* linewidth, int* min_resolution,
                            Vex_Color& water, Vex_Color& land)
{
    const VectorLevels asked{levels, outline, linewidth, min_resolution, water, land};
    if (gx_reference(GxReference::MapVector)) {
        draw_vector_reference(painter, *this, vp, asked);
        return;
    }
    const bool bands = !gx_reference(GxReference::MapVectorOnePainter);
    View view;
    const GxMapDataResolution* res = nullptr;
    if (!vector_view(*this, vp, &view, &res))
        return;
    VectorScratch& scratch = vector_scratch_;
    select_segments(*this, *res, *vp, asked, &scratch.jobs);

    // Build every segment's sub-paths, on the workers when there are many.
    GxWorkerPool* pool = build_pool(scratch.jobs.size());
    const size_t nworkers = pool ? size_t(pool->size()) : 1;
    const size_t nchunks = pool ? nworkers * kChunksPerWorker : 1;
    long need_bytes = 0;
    if (!size_scratch(scratch, vp, nworkers, nchunks, &need_bytes)) {
        gx_complain(1, "VexMapData::VexdrawVector: malloc(xplt,%ld) error.\n", need_bytes);
        return;
    }
    scratch.view = &view;
    split_chunks(scratch, nchunks);
    Paint paint = frame_paint(painter, scratch, view, asked);
    const size_t nbands = pool && bands ? setup_bands(painter, view, scratch, paint, nworkers) : 0;

    // Paint them in order, clipped to the plot area and in its pixels.
    painter.setClipRect(vp->mleft, vp->mtop, view.w, view.h, Qt::ReplaceClip);
    painter.translate(vp->mleft, vp->mtop);
    const bool whole = nbands ? paint_in_bands(scratch, paint, *pool, nworkers, nbands)
                              : paint_here(painter, scratch, paint, pool, nworkers);
    if (!whole)
        gx_complain(1, "VexMapData::VexdrawVector: malloc(xplt,%ld) error.\n", need_bytes);
    leave_style(painter, scratch, asked);
    painter.translate(-vp->mleft, -vp->mtop);
}
