// The event map's item of all events: see VexEventPoints.h.
#include "VexEventPoints.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "GxEventView.h"
#include "GxWorkerPool.h"
#include "PtrList.h"

namespace {

// Magnitudes are ranked in hundredths from -3 to 11; events without one
// come last.
constexpr double kMagLow = -3.0;
constexpr int kMagSteps = 1400;
// Finite magnitudes take ranks 0 to 1400, so 1401 sorts after them all and still fits the uint16_t
// ranks in rebuild().
constexpr int kNoMagnitude = kMagSteps + 1;
constexpr size_t kChunk = 1 << 15;
constexpr int kSamples = 4096;

// Calls work(begin, end) over [0, n) in chunks, on the pool when n is large.
template <class Work>
void for_chunks(size_t n, const Work& work)
{
    GxWorkerPool::shared().forChunks(n, kChunk, 4 * kChunk, work);
}

double magnitudeOf(const GXEVEvent* ev)
{
    // The preferred magnitude of the preferred origin wins over the event's own. A null event or
    // one without a magnitude gives NAN, which rankOf() puts last.
    if (!ev)
        return NAN;
    if (ev->pref_origin && ev->pref_origin->pref_magnitude)
        return ev->pref_origin->pref_magnitude->magnitude;
    return ev->pref_magnitude ? ev->pref_magnitude->magnitude : NAN;
}

// Rank of a magnitude, 0 for the largest.
int rankOf(double magnitude)
{
    if (!std::isfinite(magnitude))
        return kNoMagnitude;
    // Magnitude 5.25 gives q = 825 and rank 575. The clamp gives 11 and above rank 0, and -3 and
    // below rank 1400.
    const long q = std::lround((magnitude - kMagLow) * 100.0);
    return kMagSteps - static_cast<int>(std::clamp<long>(q, 0, kMagSteps));
}

uint64_t mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

uint64_t bitsOf(float f)
{
    // Comparing bits rather than values lets a NAN coordinate hash the same at each paint, so it
    // does not force a rebuild by itself.
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

static_assert(std::is_trivially_copyable<VexpolypointPoint>::value,
              "point records are lent to the drawing as plain copies");

VexEventPoints::VexEventPoints(VexViewport* viewport, const VexmapeventsDensity* settings,
                               PtrList* const* events, const VexpolypointCoding* coding)
    : VexPolypoint(viewport), settings_(settings), events_(events), coding_(coding)
{
}

// Enough to notice a reload (new records, a new count) and most changes in
// place, for a few thousand reads.
VexEventPoints::Signature VexEventPoints::signature() const
{
    Signature s;
    s.points = polypoint.point;
    s.npts = polypoint.npts;
    const PtrList* events = events_ ? *events_ : nullptr;
    s.events = events;
    s.nevents = events ? events->size() : 0;
    const int n = polypoint.npts;
    uint64_t h = 0;
    auto take = [&](int i) {
        const VexpolypointPoint& p = polypoint.point[i];
        h = mix(h, bitsOf(p.x) << 32 | bitsOf(p.y));
        h = mix(h, static_cast<uint64_t>(p.size) << 40 ^ static_cast<uint64_t>(p.symbol) << 8 ^
                       static_cast<uint64_t>(p.visibility));
        // The event's address is hashed too, so a record replaced at the same index is noticed
        // even when its point looks the same.
        h = mix(h, reinterpret_cast<uintptr_t>(events ? events->get(i) : nullptr));
    };
    if (n > 0) {
        // The samples run evenly from point 0 to point n - 1; short lists are simply read more
        // than once. The product needs 64 bits, since 4095 * (n - 1) passes the int range beyond
        // about 524,000 points.
        for (int k = 0; k < kSamples; ++k)
            take(static_cast<int>(static_cast<long long>(k) * (n - 1) / (kSamples - 1)));
        for (int i = std::max(0, n - 64); i < n; ++i)
            take(i);
    }
    s.sample = h;
    return s;
}

void VexEventPoints::rebuild()
{
    signature_ = signature();
    const size_t n = static_cast<size_t>(std::max(polypoint.npts, 0));
    const PtrList* events = events_ ? *events_ : nullptr;
    const int nevents = events ? events->size() : 0;
    std::vector<uint16_t> rank(n);
    for_chunks(n, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i)
            rank[i] = static_cast<uint16_t>(
                static_cast<int>(i) < nevents
                    ? rankOf(magnitudeOf(static_cast<const GXEVEvent*>(events->get(static_cast<int>(i)))))
                    : kNoMagnitude);
    });
    // A counting sort: stable, so equal magnitudes keep the list's order.
    std::vector<size_t> start(kNoMagnitude + 2, 0);
    // Counts go one slot up, so that after the running sum start[r] is the first place of rank r.
    // Ranks 5, 3, 5 give start[3] = 0 and start[5] = 1, and order_ becomes 1, 0, 2.
    for (size_t i = 0; i < n; ++i)
        ++start[rank[i] + 1];
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    order_.resize(n);
    for (size_t i = 0; i < n; ++i)
        order_[start[rank[i]]++] = static_cast<int>(i);
    std::vector<float> xs(n), ys(n);
    std::atomic<int> largest{std::max(polypoint.size, 0)};
    for_chunks(n, [&](size_t b, size_t e) {
        int mine = 0;
        for (size_t j = b; j < e; ++j) {
            const VexpolypointPoint& p = polypoint.point[order_[j]];
            const bool shown = p.visibility != 0;
            // A hidden point keeps its slot with NAN coordinates, so position j in the counter
            // still pairs with order_[j].
            xs[j] = shown ? p.x : NAN;
            ys[j] = shown ? p.y : NAN;
            mine = std::max(mine, p.size);
        }
        // A failed exchange reloads `seen`, so the loop ends as soon as this chunk's maximum is
        // stored or another chunk has stored one at least as large.
        for (int seen = largest.load(); mine > seen && !largest.compare_exchange_weak(seen, mine);)
            ;
    });
    counter_.setPoints(std::move(xs), std::move(ys));
    // Sizes are radii; outlines and beachball rims add a little.
    margin_ = 2.0 * largest.load() + std::max(polypoint.linewidth, 0) + 8.0;
}

void VexEventPoints::draw(QPainter& painter)
{
    // Cleared first, so that densityShown() returns null after each path below that draws symbols
    // only.
    shown_ = false;
    VexviewportItem* vp = polypoint.viewport;
    const VexmapeventsDensity* s = settings_;
    // A threshold below 1 counts as 1, which sends an item without points to the plain drawing
    // before any grid is counted.
    const int threshold = s ? std::max(s->threshold, 1) : 0;
    if (!vp || !s || !s->view || polypoint.npts < threshold) {
        VexPolypoint::draw(painter);
        return;
    }
    if (!(signature() == signature_))
        rebuild();
    if (!counter_.count(vp, s->cell, std::max(s->symbols, 0), &grid_)) {
        VexPolypoint::draw(painter);
        return;
    }
    // The total in view is known only after counting. Below the threshold the symbols are drawn,
    // restricted to the view if drawInView() finds that worthwhile.
    if (grid_.total < threshold) {
        if (!drawInView(painter))
            VexPolypoint::draw(painter);
        return;
    }
    shown_ = true;
    // The density fades with the symbols while another event is shown.
    double opacity = coding_ && std::isfinite(coding_->fader_gain) ? coding_->fader_gain : 1.0;
    opacity = std::clamp(opacity, 0.0, 1.0);
    vexkit_density_draw(painter, vp, grid_, opacity);
    drawLargest(painter);
}

void VexEventPoints::drawLargest(QPainter& painter)
{
    // Smallest first, so that the largest lie on top.
    const size_t k = grid_.first.size();
    lentIndex_.resize(k);
    // grid_.first holds positions in the counted order, largest magnitude first. Reading it
    // backwards puts the largest last, and order_ turns each position into a point index.
    for (size_t j = 0; j < k; ++j)
        lentIndex_[j] = order_[static_cast<size_t>(grid_.first[k - 1 - j])];
    drawLent(painter);
}

bool VexEventPoints::drawInView(QPainter& painter)
{
    const size_t n = static_cast<size_t>(polypoint.npts);
    // One bit per point, rounded up to whole words: 65 points take 2 words.
    marks_.assign((n + 63) / 64, 0);
    const long long marked = counter_.mark(polypoint.viewport, margin_, order_.data(), marks_.data());
    if (marked < 0 || static_cast<size_t>(marked) > n / 2)
        return false;
    lentIndex_.clear();
    lentIndex_.reserve(static_cast<size_t>(marked));
    // Each round takes the lowest set bit and clears it, so indices come out ascending, in the
    // list's order. Bits 1 and 3 of word 1 give points 65 and 67.
    for (size_t w = 0; w < marks_.size(); ++w)
        for (uint64_t bits = marks_[w]; bits; bits &= bits - 1)
            lentIndex_.push_back(static_cast<int>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    drawLent(painter);
    return true;
}

void VexEventPoints::drawLent(QPainter& painter)
{
    const size_t k = lentIndex_.size();
    lent_.resize(k);
    for (size_t j = 0; j < k; ++j)
        lent_[j] = polypoint.point[lentIndex_[j]];
    // The drawing sees only the copies; the item's own records come back
    // whatever happens, and the hit list then names the events.
    struct Lend {
        VexpolypointItem& item;
        VexpolypointPoint* point;
        int npts;
        ~Lend()
        {
            item.point = point;
            item.npts = npts;
        }
    } lend{polypoint, polypoint.point, polypoint.npts};
    polypoint.point = lent_.data();
    polypoint.npts = static_cast<int>(k);
    VexPolypoint::draw(painter);
    // The drawing numbered its hits by position among the copies. With lentIndex_ holding 65 and
    // 67, a hit on copy 1 becomes event 67; entries outside the copies stay as they are.
    if (polypoint.paths)
        for (VexpolypointPointPath& entry : *polypoint.paths)
            if (entry.ipt >= 0 && static_cast<size_t>(entry.ipt) < k)
                entry.ipt = lentIndex_[static_cast<size_t>(entry.ipt)];
}
