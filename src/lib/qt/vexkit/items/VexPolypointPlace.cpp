// Placing the point item's symbols on the worker pool: when they are
// blended straight into the painter's image, most points are placed and
// their images looked up in chunks on the pool, then queued in drawing order,
// long runs of them again on the pool; any other point is drawn in its turn
// by the symbol pass (VexPolypointDraw.cpp).
#include "VexPolypoint_p.h"

#include <cmath>

#include "gx_reference_p.h"
#include "vexkit_transform.h"
#include "vexkit_util.h"

using vexkit_polypoint::first_copy;
using vexkit_polypoint::for_chunks;
using vexkit_polypoint::label_shift;
using vexkit_polypoint::outside_plot;

namespace {

// A point of a paint that queues its sprites, as placed on the worker pool.
struct PreparedPoint {
    enum Kind : unsigned char { kSkip, kQueued, kOther };  // kOther: drawn in full later
    Kind kind;
    int symbol, size;
    double x, y;  // centre pixel
    SymbolSprites::Placed placed;
};

// Points per chunk, and from how many on the pool places them.
constexpr size_t kPrepareChunk = 2048, kParallelPrepare = 4096;

// Reused across paints (painting thread only): the placed points, whether
// each may be queued in a run on the pool, and the runs' counts per chunk.
std::vector<PreparedPoint>& prepared_points()
{
    static std::vector<PreparedPoint> points;
    return points;
}

std::vector<unsigned char>& runnable_points()
{
    static std::vector<unsigned char> runnable;
    return runnable;
}

std::vector<size_t>& run_counts()
{
    static std::vector<size_t> counts;
    return counts;
}

}  // namespace

class Q_DECL_HIDDEN VexPolypoint::Placer {
public:
    Placer(VexPolypoint& item, SymbolPass& pass)
        : item_(item), polypoint_(item.polypoint), pass_(pass), vp_(item.polypoint.viewport)
    {
    }

    // Places every point, then queues or draws them in drawing order.
    void run();

private:
    // The point drawn k-th.
    size_t at(size_t k) const { return order_ ? static_cast<size_t>((*order_)[k]) : k; }

    // Places points [begin, end): callable from many threads at once.
    void prepare(size_t begin, size_t end);
    // Makes the images the lookups did not find, all at once.
    void makeImages();
    // Queues or draws point i; returns the next point.
    size_t consume(size_t i);
    // Queues the points of [begin, end), whose images their lookups found
    // (or that draw nothing), on the pool: each chunk counts its symbols,
    // then fills its share of the queue and the list of drawn outlines.
    void queueRun(size_t begin, size_t end);

    VexPolypoint& item_;
    VexpolypointItem& polypoint_;
    SymbolPass& pass_;
    VexviewportItem* vp_;
    std::vector<PreparedPoint>& prepared_ = prepared_points();
    std::vector<unsigned char>& runnable_ = runnable_points();
    std::vector<size_t>& counts_ = run_counts();
    const std::vector<int>* order_ = item_.drawOrder();
};

void VexPolypoint::drawPlaced(SymbolPass& pass)
{
    Placer(*this, pass).run();
}

void VexPolypoint::Placer::run()
{
    prepared_.resize(static_cast<size_t>(std::max(polypoint_.npts, 0)));
    runnable_.resize(prepared_.size());
    const unsigned generation = pass_.sprites.generation();
    for_chunks(prepared_.size(), kPrepareChunk, kParallelPrepare,
               [this](size_t begin, size_t end) { prepare(begin, end); });
    if (!gx_reference(GxReference::SymbolImagesInTurn))
        makeImages();
    const size_t n = prepared_.size();
    for (size_t k = 0; k < n;) {
        size_t end = k;
        if (pass_.sprites.generation() == generation)
            while (end < n && runnable_[at(end)])
                ++end;
        if (end - k >= kParallelPrepare) {
            queueRun(k, end);
            k = end;
            continue;
        }
        // A drawing order holds no path points, whose runs consume more.
        for (end = std::max(end, k + 1); k < end;)
            k = order_ ? (consume(at(k)), k + 1) : consume(k);
    }
}

void VexPolypoint::Placer::prepare(size_t begin, size_t end)
{
    const SymbolSprites& sprites = pass_.sprites;
    for (size_t i = begin; i < end; ++i) {
        VexpolypointPoint& p = polypoint_.point[i];
        PreparedPoint& out = prepared_[i];
        out.kind = PreparedPoint::kOther;
        runnable_[i] = 0;
        const double opacity = p.fader ? p.opacity : polypoint_.opacity;
        if (!p.visibility || !(opacity > 0.0)) {
            out.kind = PreparedPoint::kSkip;
            runnable_[i] = 1;
            continue;
        }
        const int symbol = p.symbol ? p.symbol : polypoint_.symbol;
        const int size = p.size ? p.size : polypoint_.size;
        double xpt = p.x;
        const double ypt = p.y;
        if (symbol == VEX_SYMBOL_PATH || symbol == VEX_SYMBOL_BEACHBALL || !std::isfinite(xpt) ||
            !std::isfinite(ypt) || size < 0 || size > SymbolSprites::kMaxSize)
            continue;
        if (pass_.cylindrical && first_copy(vp_, &xpt) != 0)
            continue;
        const QColor* fill = p.color ? p.fill.color : polypoint_.fill.color;
        const QColor* outline = p.color ? p.outline.color : polypoint_.outline.color;
        p.nwrap = 0;
        out.kind = PreparedPoint::kSkip;
        runnable_[i] = 1;
        if (!fill && !outline)
            continue;
        vexkit_get_pcoords(vp_, xpt, ypt, &out.x, &out.y, 0, 0);
        if (outside_plot(vp_, vexkit_round(out.x), vexkit_round(out.y), size))
            continue;
        label_shift(symbol, size, &p.xshift, &p.yshift);
        out.kind = PreparedPoint::kQueued;
        out.symbol = symbol;
        out.size = size;
        out.placed = sprites.place(symbol, size, polypoint_.linewidth, fill, fill ? fill->rgba() : 0u,
                                   outline, outline ? outline->rgba() : 0u, out.x, out.y, opacity,
                                   pass_.spriteScale);
        runnable_[i] = out.placed.sprite >= 0;
    }
}

// A first paint finds few images: made one by one as their points are
// queued, they keep the queueing on the painting thread. Made here
// together instead, in drawing order, rendered on the pool and found
// again, the points run on the pool as a repaint's do. Where the cache
// would fill up they are left to be queued in turn, which keeps the
// most recently used images.
void VexPolypoint::Placer::makeImages()
{
    const size_t n = prepared_.size();
    auto missing = [this](size_t i) {
        return prepared_[i].kind == PreparedPoint::kQueued && !runnable_[i];
    };
    bool all = true, any = false;
    for (size_t k = 0; k < n && all; ++k) {
        const size_t i = at(k);
        if (!missing(i))
            continue;
        const VexpolypointPoint& p = polypoint_.point[i];
        any = true;
        all = pass_.sprites.reserve(prepared_[i].placed,
                                    p.color ? p.fill.color : polypoint_.fill.color,
                                    p.color ? p.outline.color : polypoint_.outline.color);
    }
    if (!any)
        return;
    pass_.sprites.renderReserved();
    if (!all)
        return;
    for_chunks(n, kPrepareChunk, kParallelPrepare, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            if (missing(i)) {
                pass_.sprites.refind(prepared_[i].placed);
                runnable_[i] = prepared_[i].placed.sprite >= 0;
            }
    });
}

size_t VexPolypoint::Placer::consume(size_t i)
{
    const PreparedPoint& q = prepared_[i];
    if (q.kind == PreparedPoint::kSkip)
        return i + 1;
    const int ipt = static_cast<int>(i);
    if (q.kind == PreparedPoint::kOther)
        return static_cast<size_t>(item_.drawPoint(pass_, ipt));
    pass_.recorder.addSymbolLater(ipt, q.x, q.y, q.symbol, q.size);
    if (pass_.sprites.ready(q.placed)) {
        pass_.sprites.queue(q.placed, nullptr, nullptr);
    } else {
        const VexpolypointPoint& p = polypoint_.point[i];
        pass_.sprites.queue(q.placed, p.color ? p.fill.color : polypoint_.fill.color,
                            p.color ? p.outline.color : polypoint_.outline.color);
    }
    return i + 1;
}

void VexPolypoint::Placer::queueRun(size_t begin, size_t end)
{
    const size_t chunks = (end - begin + kPrepareChunk - 1) / kPrepareChunk;
    auto first = [&](size_t c) { return begin + c * kPrepareChunk; };
    auto last = [&](size_t c) { return std::min(end, first(c + 1)); };
    counts_.assign(chunks + 1, 0);
    for_chunks(chunks, 1, 0, [&](size_t c0, size_t c1) {
        for (size_t c = c0; c < c1; ++c)
            for (size_t i = first(c); i < last(c); ++i)
                counts_[c + 1] += prepared_[at(i)].kind == PreparedPoint::kQueued;
    });
    for (size_t c = 0; c < chunks; ++c)
        counts_[c + 1] += counts_[c];
    int slot = 0;
    const size_t later = pass_.recorder.laterRoom(counts_[chunks], &slot);
    const size_t queued = pass_.sprites.queueRoom(counts_[chunks]);
    for_chunks(chunks, 1, 0, [&](size_t c0, size_t c1) {
        for (size_t c = c0; c < c1; ++c) {
            size_t k = counts_[c];
            for (size_t i = first(c); i < last(c); ++i) {
                const PreparedPoint& q = prepared_[at(i)];
                if (q.kind != PreparedPoint::kQueued)
                    continue;
                pass_.recorder.laterAt(later + k, slot + static_cast<int>(k),
                                       static_cast<int>(at(i)), q.x, q.y, q.symbol, q.size);
                pass_.sprites.queueAt(queued + k, q.placed);
                ++k;
            }
        }
    });
}
