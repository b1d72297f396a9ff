// Counting points per screen cell on the worker pool: see vexkit_density.h.
//
// A frame touches every point once, so the per-point work is kept to a few
// multiplications over compact arrays: the projection's constants are worked
// out once per frame, the Mercator ordinates and the unit vectors of the
// equidistant projection once per point set, and each worker counts into a
// grid of its own that is summed at the end.
#include "vexkit_density.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "GxWorkerPool.h"
#include "VexViewport.h"
#include "vexkit_transform.h"

namespace {

constexpr size_t kChunk = 1 << 16;        // points a worker takes at a time
constexpr size_t kParallel = 1 << 17;     // fewer points are counted on this thread
constexpr double kD2r = M_PI / 180.0;
constexpr float kR2d = static_cast<float>(180.0 / M_PI);

// Calls work(begin, end) over [0, n) in chunks, on the pool when n is large.
template <class Work>
void for_chunks(size_t n, const Work& work)
{
    GxWorkerPool::shared().forChunks(n, kChunk, kParallel, work);
}

// atan2(y, x) for y >= 0, to a few 1e-7 radians: plenty for cells of a
// few pixels, and cheaper than the library's.
inline float fast_atan2_upper(float y, float x)
{
    const float ax = std::fabs(x);
    const float mn = ax < y ? ax : y, mx = ax < y ? y : ax;
    const float a = mx > 0.0f ? mn / mx : 0.0f;
    const float s = a * a;
    float r = a * (0.99997726f +
                   s * (-0.33262347f + s * (0.19354346f + s * (-0.11643287f +
                                                                 s * (0.05265332f + s * -0.01172120f)))));
    r = y > ax ? static_cast<float>(M_PI_2) - r : r;
    return x < 0.0f ? static_cast<float>(M_PI) - r : r;
}

struct RampStop {
    double t;
    int r, g, b;
    double a;
};
const RampStop kRamp[] = {
    {0.0, 50, 20, 110, 0.50},  {0.3, 140, 30, 130, 0.65}, {0.6, 235, 80, 50, 0.80},
    {0.85, 250, 180, 40, 0.88}, {1.0, 255, 250, 170, 0.95},
};

}  // namespace

// The viewport's transform reduced to cells: plane coordinates (cx, cy)
// become cells by cx' = (cx - x0) * ax, cy' = (y0 - cy) * ay.
struct VexDensityCounter::Frame {
    double x0, ax, y0, ay;
    double wc, hc;   // the plot's width and height in cells
    double period;   // cells per 360 degrees on cylindrical maps, else 0
    int cols, rows;
};

void VexDensityCounter::setPoints(std::vector<float> x, std::vector<float> y)
{
    x_ = std::move(x);
    y_ = std::move(y);
    y_.resize(x_.size(), NAN);
    merc_.clear();
    ux_.clear();
    uy_.clear();
    uz_.clear();
}

void VexDensityCounter::prepare(int wtran)
{
    const size_t n = x_.size();
    if (wtran == VEX_WTRAN_MERC && merc_.size() != n) {
        merc_.resize(n);
        for_chunks(n, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i)
                merc_[i] = static_cast<float>(vexkit_merc_lat2y(y_[i]));
        });
    } else if (wtran == VEX_WTRAN_EDP && ux_.size() != n) {
        ux_.resize(n);
        uy_.resize(n);
        uz_.resize(n);
        for_chunks(n, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) {
                const double phi = y_[i] * kD2r, lam = x_[i] * kD2r;
                ux_[i] = static_cast<float>(std::cos(phi) * std::cos(lam));
                uy_[i] = static_cast<float>(std::cos(phi) * std::sin(lam));
                uz_[i] = static_cast<float>(std::sin(phi));
            }
        });
    }
}

bool VexDensityCounter::frameFor(VexviewportItem* vp, int cell, Frame* f) const
{
    int w = 0, h = 0;
    double xstart, xend, xscale, ystart, yend, yscale;
    if (!vp || vp->xmode == VEX_MODE_LOG || vp->ymode == VEX_MODE_LOG ||
        vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) != 0 ||
        !(xscale > 0.0) || !(yscale > 0.0) || !std::isfinite(xscale) || !std::isfinite(yscale))
        return false;
    *f = Frame{};
    f->x0 = xstart;
    f->ax = w * xscale / cell;
    f->y0 = ystart + 1.0 / yscale;
    f->ay = h * yscale / cell;
    f->wc = static_cast<double>(w) / cell;
    f->hc = static_cast<double>(h) / cell;
    f->cols = (w + cell - 1) / cell;
    f->rows = (h + cell - 1) / cell;
    const bool cylindrical = vp->wtran == VEX_WTRAN_MERC || vp->wtran == VEX_WTRAN_GEOG;
    f->period = cylindrical ? 360.0 * f->ax : 0.0;
    // Whole turns off the origin change no cell of a wrapped map; within a
    // turn of the longitudes' range it keeps the per-point reduction short.
    if (cylindrical)
        f->x0 -= 360.0 * std::floor((f->x0 + 180.0) / 360.0);
    return true;
}

template <class Body>
void VexDensityCounter::withProjection(const VexviewportItem* vp, const Body& body)
{
    prepare(vp->wtran);
    const float* xs = x_.data();
    if (vp->wtran == VEX_WTRAN_EDP) {
        // The point's unit vector in the frame of the reference point:
        // east, north and up.
        const double p0 = vp->latr * kD2r, l0 = vp->lonr * kD2r;
        const float e0 = static_cast<float>(-std::sin(l0)), e1 = static_cast<float>(std::cos(l0));
        const float n0 = static_cast<float>(-std::sin(p0) * std::cos(l0));
        const float n1 = static_cast<float>(-std::sin(p0) * std::sin(l0));
        const float n2 = static_cast<float>(std::cos(p0));
        const float r0 = static_cast<float>(std::cos(p0) * std::cos(l0));
        const float r1 = static_cast<float>(std::cos(p0) * std::sin(l0));
        const float r2 = static_cast<float>(std::sin(p0));
        const float* ux = ux_.data();
        const float* uy = uy_.data();
        const float* uz = uz_.data();
        body([=](size_t i, auto* cx, auto* cy) {
            const float a = ux[i] * e0 + uy[i] * e1;
            const float v = ux[i] * n0 + uy[i] * n1 + uz[i] * n2;
            const float u = ux[i] * r0 + uy[i] * r1 + uz[i] * r2;
            const float r = std::sqrt(a * a + v * v);
            const float del = fast_atan2_upper(r, u) * kR2d;
            // At the reference point and its antipode: straight up.
            const bool away = r > 1e-12f;
            const float scale = del / (away ? r : 1.0f);
            // A point without a position stays without one (NaN).
            const float none = u - u;
            *cx = (away ? a * scale : 0.0f) + none;
            *cy = (away ? v * scale : del) + none;
        });
    } else {
        const float* ys = vp->wtran == VEX_WTRAN_MERC ? merc_.data() : y_.data();
        body([=](size_t i, auto* cx, auto* cy) {
            *cx = xs[i];
            *cy = ys[i];
        });
    }
}

bool VexDensityCounter::count(VexviewportItem* vp, int cell, int want, VexDensityGrid* grid)
{
    cell = std::clamp(cell, 1, 256);
    Frame f;
    if (!grid || !frameFor(vp, cell, &f))
        return false;
    want = std::max(want, 0);
    grid->cell = cell;
    grid->cols = f.cols;
    grid->rows = f.rows;
    grid->left = vp->x + vp->mleft;
    grid->top = vp->y + vp->mtop;
    withProjection(vp, [&](const auto& project) { countWith(f, want, project); });
    reduce(grid, want);
    return true;
}

long long VexDensityCounter::mark(VexviewportItem* vp, double margin, const int* ids,
                                  uint64_t* marks)
{
    Frame f;
    if (!marks || !frameFor(vp, 1, &f))
        return -1;
    const double m = std::isfinite(margin) ? std::max(margin, 0.0) : 0.0;
    const size_t n = x_.size();
    std::atomic<long long> marked{0};
    withProjection(vp, [&](const auto& project) {
        for_chunks(n, [&](size_t b, size_t e) {
            long long mine = 0;
            for (size_t i = b; i < e; ++i) {
                double px, py;
                project(i, &px, &py);
                const double cy = (f.y0 - py) * f.ay;
                if (!(cy >= -m && cy < f.hc + m))
                    continue;
                double cx = (px - f.x0) * f.ax;
                bool in = false;
                if (f.period > 0.0) {
                    // The first copy at or right of the margin's edge, then
                    // the copies a turn apart.
                    cx += m;
                    cx -= std::floor(cx / f.period) * f.period;
                    cx -= m;
                    in = cx < f.wc + m;
                } else {
                    in = cx >= -m && cx < f.wc + m;
                }
                if (!in)
                    continue;
                const size_t id = ids ? static_cast<size_t>(ids[i]) : i;
                __atomic_fetch_or(&marks[id / 64], uint64_t(1) << (id % 64), __ATOMIC_RELAXED);
                ++mine;
            }
            marked += mine;
        });
    });
    return marked.load();
}

namespace {

constexpr size_t kBlock = 256;

// Cells of a block of points, for a view that shows each point at most
// once, in single precision and apart from the counting (which then runs
// without waiting on the arithmetic). A point off the view gets `off`; one
// whose longitude lies over a turn from the origin gets `slow` (the caller
// places it the exact way).
template <class Project>
void blockCells(const Project& project, size_t first, float x0, float ax, float y0, float ay,
                float wc, float hc, float period, uint32_t cols, uint32_t off, uint32_t slow,
                uint32_t* cells)
{
    const bool wraps = period > 0.0f;
    for (size_t k = 0; k < kBlock; ++k) {
        float px, py;
        project(first + k, &px, &py);
        const float cy = (y0 - py) * ay;
        float cx = (px - x0) * ax;
        cx += cx < 0.0f ? period : 0.0f;
        const bool turn = wraps & !((cx >= 0.0f) & (cx < period));
        const bool in = (cy >= 0.0f) & (cy < hc) & (cx >= 0.0f) & (cx < wc);
        // Clamped first, so that the conversions are defined for every
        // point (NaN included) before the choice.
        const float ry = cy > 0.0f ? (cy < hc ? cy : 0.0f) : 0.0f;
        const float rx = cx > 0.0f ? (cx < wc ? cx : 0.0f) : 0.0f;
        const uint32_t cell = static_cast<uint32_t>(static_cast<int32_t>(ry)) * cols +
                              static_cast<uint32_t>(static_cast<int32_t>(rx));
        cells[k] = turn ? slow : in ? cell : off;
    }
}

// One point the exact way: in double precision, every copy across the
// seam counted.
template <class FrameT, class Project>
void countOne(const FrameT& f, const Project& project, size_t i, uint32_t* counts,
              std::vector<int>& first, size_t wanted)
{
    double px, py;
    project(i, &px, &py);
    const double cy = (f.y0 - py) * f.ay;
    if (!(cy >= 0.0 && cy < f.hc))
        return;
    double cx = (px - f.x0) * f.ax;
    if (f.period > 0.0) {
        cx += cx < 0.0 ? f.period : 0.0;
        if (!(cx < f.period) || cx < 0.0)
            cx -= std::floor(cx / f.period) * f.period;
    }
    if (!(cx >= 0.0 && cx < f.wc))
        return;
    uint32_t* row = counts + static_cast<size_t>(cy) * static_cast<size_t>(f.cols);
    do {
        ++row[static_cast<size_t>(cx)];
        cx += f.period;
    } while (f.period > 0.0 && cx < f.wc);
    if (first.size() < wanted)
        first.push_back(static_cast<int>(i));
}

}  // namespace

template <class Project>
void VexDensityCounter::countWith(const Frame& f, int want, const Project& project)
{
    const size_t n = x_.size();
    const size_t cells = static_cast<size_t>(f.cols) * static_cast<size_t>(f.rows);
    GxWorkerPool& pool = GxWorkerPool::shared();
    const bool parallel = n >= kParallel && pool.size() > 1;
    const size_t workers = parallel ? static_cast<size_t>(pool.size()) : 1;
    if (partial_.size() < workers)
        partial_.resize(workers);
    chunks_ = (n + kChunk - 1) / kChunk;
    if (firsts_.size() < chunks_)
        firsts_.resize(chunks_);
    std::atomic<size_t> next{0};
    auto job = [&](int worker, int) {
        std::vector<uint32_t>& g = partial_[static_cast<size_t>(worker)];
        // Two more cells: where points off the view and points for the
        // exact way go.
        g.assign(cells + 2, 0u);
        uint32_t* counts = g.data();
        const uint32_t off = static_cast<uint32_t>(cells), slow = off + 1;
        const size_t wanted = static_cast<size_t>(want);
        // The view shows each point at most once: blocks of points at a time.
        const bool once = f.period == 0.0 || f.period >= f.wc;
        uint32_t block[kBlock];
        for (size_t c = next.fetch_add(1); c < chunks_; c = next.fetch_add(1)) {
            std::vector<int>& first = firsts_[c];
            first.clear();
            const size_t end = std::min((c + 1) * kChunk, n);
            size_t i = c * kChunk;
            for (; once && i + kBlock <= end; i += kBlock) {
                blockCells(project, i, static_cast<float>(f.x0), static_cast<float>(f.ax),
                           static_cast<float>(f.y0), static_cast<float>(f.ay),
                           static_cast<float>(f.wc), static_cast<float>(f.hc),
                           static_cast<float>(f.period), static_cast<uint32_t>(f.cols), off, slow,
                           block);
                for (size_t k = 0; k < kBlock; ++k)
                    ++counts[block[k]];
                for (size_t k = 0; k < kBlock; ++k) {
                    if (block[k] == slow) {
                        --counts[slow];
                        countOne(f, project, i + k, counts, first, wanted);
                    } else if (block[k] != off && first.size() < wanted) {
                        first.push_back(static_cast<int>(i + k));
                    }
                }
            }
            for (; i < end; ++i)
                countOne(f, project, i, counts, first, wanted);
        }
        // Only the cells of the view count.
        g.resize(cells);
    };
    if (parallel)
        pool.run(job);
    else
        job(0, 1);
    // A grid no worker filled (the pool ran fewer) counts nothing.
    for (size_t k = 0; k < workers; ++k)
        if (partial_[k].size() != cells)
            partial_[k].assign(cells, 0u);
    partial_.resize(workers);
}

void VexDensityCounter::reduce(VexDensityGrid* grid, int want)
{
    const size_t cells = static_cast<size_t>(grid->cols) * static_cast<size_t>(grid->rows);
    grid->counts.resize(cells);
    const size_t workers = partial_.size();
    GxWorkerPool& pool = GxWorkerPool::shared();
    const int slices = workers > 1 ? pool.size() : 1;
    std::vector<uint32_t> maxima(static_cast<size_t>(slices), 0u);
    std::vector<long long> totals(static_cast<size_t>(slices), 0);
    auto job = [&](int slice, int nslices) {
        const size_t b = cells * static_cast<size_t>(slice) / static_cast<size_t>(nslices);
        const size_t e = cells * static_cast<size_t>(slice + 1) / static_cast<size_t>(nslices);
        uint32_t mx = 0;
        long long total = 0;
        for (size_t i = b; i < e; ++i) {
            uint32_t sum = 0;
            for (size_t k = 0; k < workers; ++k)
                sum += partial_[k][i];
            grid->counts[i] = sum;
            mx = std::max(mx, sum);
            total += sum;
        }
        maxima[static_cast<size_t>(slice)] = mx;
        totals[static_cast<size_t>(slice)] = total;
    };
    if (slices > 1)
        pool.run(job);
    else
        job(0, 1);
    grid->max = *std::max_element(maxima.begin(), maxima.end());
    grid->total = 0;
    for (long long t : totals)
        grid->total += t;

    grid->first.clear();
    const size_t wanted = static_cast<size_t>(std::max(want, 0));
    for (size_t c = 0; c < chunks_ && grid->first.size() < wanted; ++c)
        for (int i : firsts_[c]) {
            if (grid->first.size() >= wanted)
                break;
            grid->first.push_back(i);
        }
}

QColor vexkit_density_color(double t)
{
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    size_t k = 1;
    while (k + 1 < std::size(kRamp) && kRamp[k].t < t)
        ++k;
    const RampStop& a = kRamp[k - 1];
    const RampStop& b = kRamp[k];
    const double f = (t - a.t) / (b.t - a.t);
    auto mix = [f](double u, double v) { return u + (v - u) * f; };
    QColor c;
    c.setRgbF(mix(a.r, b.r) / 255.0, mix(a.g, b.g) / 255.0, mix(a.b, b.b) / 255.0, mix(a.a, b.a));
    return c;
}

double vexkit_density_fraction(double count, double max)
{
    if (!(count >= 1.0))
        return 0.0;
    if (!(max > 1.0))
        return 1.0;
    return std::clamp(std::log(count) / std::log(max), 0.0, 1.0);
}

QImage vexkit_density_image(const VexDensityGrid& grid, double opacity)
{
    QImage image(std::max(grid.cols, 1), std::max(grid.rows, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(0u);
    if (grid.counts.size() != static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows))
        return image;
    opacity = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    QRgb lut[256];
    for (int k = 0; k < 256; ++k) {
        QColor c = vexkit_density_color(k / 255.0);
        c.setAlphaF(c.alphaF() * opacity);
        lut[k] = qPremultiply(c.rgba());
    }
    const float scale = grid.max > 1 ? 255.0f / std::log(static_cast<float>(grid.max)) : 0.0f;
    for (int r = 0; r < grid.rows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        const uint32_t* counts = grid.counts.data() + static_cast<size_t>(r) * grid.cols;
        for (int c = 0; c < grid.cols; ++c) {
            const uint32_t n = counts[c];
            if (n == 0)
                continue;
            const int k = grid.max > 1
                              ? std::clamp(static_cast<int>(std::log(static_cast<float>(n)) * scale + 0.5f), 0, 255)
                              : 255;
            line[c] = lut[k];
        }
    }
    return image;
}

void vexkit_density_draw(QPainter& painter, const VexviewportItem* vp, const VexDensityGrid& grid,
                         double opacity)
{
    if (!vp || grid.cols <= 0 || grid.rows <= 0 || !(opacity > 0.0))
        return;
    const QImage image = vexkit_density_image(grid, opacity);
    painter.save();
    painter.setClipRect(QRect(vp->mleft, vp->mtop, vp->w - vp->mleft - vp->mright,
                              vp->h - vp->mtop - vp->mbottom),
                        Qt::IntersectClip);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Where the symbols go too: pixels as the transforms give them.
    painter.drawImage(QRect(grid.left, grid.top, grid.cols * grid.cell, grid.rows * grid.cell),
                      image);
    painter.restore();
}
