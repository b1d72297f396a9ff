/*
 * Projects, clips and draws a polyline or polygon given in world coordinates. vexkit_poly_draw
 * runs one PolyDraw per call, which reads the scales, stores the points as plot fractions with
 * extra ones on equidistant maps, and then strokes or fills them. Strokes are clipped segment by
 * segment and broken at stored gap markers; fills are clipped as a whole polygon in four passes
 * that alternate between two array pairs. Both send their segments through the shared buffer of
 * vexkit_buffer_draws and flush after the last one, so the pen or brush must be set before the
 * call.
 */
#include "vexkit_polydraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VexViewport.h"
#include "vexkit_draw.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"

namespace {

constexpr double kGap = 2e30;
constexpr double kNoPoint = -900000000.0;
// Stands for a value of zero or less on a logarithmic axis. It is finite, so the line is clipped
// there rather than broken.
constexpr double kFarOutside = -1e10;
// Densification step: one hundredth of the plot area.
constexpr double kStep = 0.01;
// At most this many steps per segment, so that an extreme zoom cannot
// exhaust memory; the visible part is then still many steps long.
constexpr int kMaxSteps = 10000;

// The coordinate arrays of one call in a single block: xp, yp and, for
// polygon clipping, the second pair xp2, yp2. All arrays share one capacity.
class PointBuffers {
public:
    PointBuffers() = default;
    ~PointBuffers() { std::free(block_); }
    // The destructor frees the block, so a copy would free it twice.
    PointBuffers(const PointBuffers&) = delete;
    PointBuffers& operator=(const PointBuffers&) = delete;

    bool allocate(size_t size, int pairs)
    {
        pairs_ = pairs;
        return reallocate(size, 0, 0);
    }

    // Grows by factors of 1.2 until the capacity reaches `need`, keeping the
    // first count[p] points of each pair.
    bool grow(size_t need, size_t count0, size_t count1)
    {
        if (size_ >= need)
            return true;
        size_t size = size_;
        // Adding at least one keeps tiny sizes moving, as 4 * 1.2 truncates back to 4.
        while (size < need)
            size = std::max(size + 1, static_cast<size_t>(size * 1.2));
        return reallocate(size, count0, count1);
    }

    size_t size() const { return size_; }
    // Growing moves the arrays, so pointers taken before a grow() must be fetched again.
    double* x(int pair) const { return arrays_[2 * pair]; }
    double* y(int pair) const { return arrays_[2 * pair + 1]; }

private:
    bool reallocate(size_t size, size_t count0, size_t count1)
    {
        const size_t narrays = 2 * static_cast<size_t>(pairs_);
        if (size > static_cast<size_t>(-1) / sizeof(double) / narrays)
            return false;
        // The old block is released only after the copy, so a failure leaves the stored points
        // intact.
        double* block = static_cast<double*>(std::malloc(size * narrays * sizeof(double)));
        if (!block)
            return false;
        double* arrays[4] = {};
        for (size_t a = 0; a < narrays; ++a) {
            arrays[a] = block + a * size;
            const size_t keep = a < 2 ? count0 : count1;
            if (keep > 0)
                std::memcpy(arrays[a], arrays_[a], keep * sizeof(double));
        }
        std::free(block_);
        block_ = block;
        std::copy(arrays, arrays + 4, arrays_);
        size_ = size;
        return true;
    }

    double* block_ = nullptr;
    double* arrays_[4] = {};
    size_t size_ = 0;
    int pairs_ = 1;
};

// Projection and normalisation to plot fractions with y upwards.
struct Normaliser {
    const VexviewportItem* vp;
    int wtran;
    double xstart, xscale, ystart, yscale;

    static double axis(double v, int mode, double start, double scale)
    {
        // With start 2 and scale 0.5, the value 1000 becomes (3 - 2) * 0.5 = 0.5.
        if (mode == VEX_MODE_LOG)
            return v > 0.0 ? (std::log10(v) - start) * scale : kFarOutside;
        return (v - start) * scale;
    }

    void operator()(double lon, double lat, double* x, double* y) const
    {
        double px = lon, py = lat;
        if (wtran == VEX_WTRAN_EDP)
            vexkit_latlon2edp(vp->latr, vp->lonr, lat, lon, &px, &py);
        else if (wtran == VEX_WTRAN_MERC)
            py = vexkit_merc_lat2y(lat);
        *x = axis(px, vp->xmode, xstart, xscale);
        *y = axis(py, vp->ymode, ystart, yscale);
    }
};

// Cohen-Sutherland outcodes on the unit square.
enum { OUT_TOP = 8, OUT_BOTTOM = 4, OUT_RIGHT = 2, OUT_LEFT = 1 };

int outcode(double x, double y)
{
    int code = 0;
    if (y > 1.0)
        code |= OUT_TOP;
    else if (y < 0.0)
        code |= OUT_BOTTOM;
    if (x > 1.0)
        code |= OUT_RIGHT;
    else if (x < 0.0)
        code |= OUT_LEFT;
    return code;
}

// Clips in place; c1 and c2 must be the outcodes of the two ends. Returns false when nothing is
// visible.
bool clip_segment(double& x1, double& y1, int c1, double& x2, double& y2, int c2)
{
    // Each step puts one end on a boundary; rounding cannot make it cycle for long.
    for (int iter = 0; iter < 16; ++iter) {
        if (c1 & c2)
            return false;
        if ((c1 | c2) == 0)
            return true;
        const bool moveFirst = c2 == 0;
        const int code = moveFirst ? c1 : c2;
        double x, y;
        if (code & OUT_TOP) {
            // From (0, 0.5) to (1, 1.5) this gives x = 0.5 at y = 1. The divisor is not zero,
            // because the ends were found not to lie beyond the same side.
            x = x1 + (x2 - x1) * (1.0 - y1) / (y2 - y1);
            // Assigned rather than computed, so that rounding cannot leave the end outside this
            // side.
            y = 1.0;
        } else if (code & OUT_BOTTOM) {
            x = x1 + (x2 - x1) * (0.0 - y1) / (y2 - y1);
            y = 0.0;
        } else if (code & OUT_RIGHT) {
            y = y1 + (y2 - y1) * (1.0 - x1) / (x2 - x1);
            x = 1.0;
        } else {
            y = y1 + (y2 - y1) * (0.0 - x1) / (x2 - x1);
            x = 0.0;
        }
        if (moveFirst) {
            x1 = x;
            y1 = y;
            c1 = outcode(x1, y1);
        } else {
            x2 = x;
            y2 = y;
            c2 = outcode(x2, y2);
        }
    }
    return false;
}

// One Sutherland-Hodgman pass against c >= limit (lower) or c <= limit.
// onX selects the clipped coordinate. Returns the number of points written.
size_t clip_pass(const double* xin, const double* yin, size_t n, double* xout, double* yout,
                 bool onX, double limit, bool lower)
{
    const double* cin = onX ? xin : yin;
    const double* oin = onX ? yin : xin;
    double* cout = onX ? xout : yout;
    double* oout = onX ? yout : xout;
    auto inside = [&](double c) { return lower ? c >= limit : c <= limit; };
    size_t out = 0;
    // Starts from the last point, so the closing edge is clipped too. With n 0 the value wraps but
    // the loop never reads it.
    size_t q = n - 1;
    for (size_t p = 0; p < n; ++p) {
        const double cp = cin[p], cq = cin[q];
        const bool pin = inside(cp), qin = inside(cq);
        // An edge parallel to the limit keeps its end point even beyond the limit; fill() clamps
        // such points afterwards.
        if (cp == cq || (pin && qin)) {
            cout[out] = cp;
            oout[out++] = oin[p];
        } else if (pin != qin) {
            // With limit 1, cq 0.5 and cp 1.5, t is 0.5, the middle of the edge. Leaving writes
            // the crossing alone, entering writes the crossing and then the point.
            const double t = (limit - cq) / (cp - cq);
            cout[out] = limit;
            oout[out++] = oin[q] + t * (oin[p] - oin[q]);
            if (pin) {
                cout[out] = cp;
                oout[out++] = oin[p];
            }
        }
        q = p;
    }
    return out;
}

double clamp01(double v)
{
    return std::min(1.0, std::max(0.0, v));
}

bool in01(double v)
{
    return v >= 0.0 && v <= 1.0;
}

class PolyDraw {
public:
    PolyDraw(QPainter& painter, VexviewportItem* vp, int fill) : painter_(painter), vp_(vp), fill_(fill) {}

    int run(int npts, const double* xpts, const double* ypts, int complete, int wtran)
    {
        double xend, yend;
        Normaliser norm{vp_, wtran, 0.0, 0.0, 0.0, 0.0};
        if (vexkit_get_scales(vp_, &w_, &h_, &norm.xstart, &xend, &norm.xscale, &norm.ystart,
                              &yend, &norm.yscale) < 0)
            return -1;
        if (npts < 1)
            return 0;
        if (!buf_.allocate(std::max<size_t>(2 * static_cast<size_t>(npts), 20), fill_ ? 2 : 1))
            return -1;
        if (!store_points(npts, xpts, ypts, norm, wtran))
            return -1;
        if (!fill_)
            return stroke(complete);
        return fill();
    }

private:
    bool push(double x, double y)
    {
        if (k_ >= buf_.size() && !buf_.grow(2 * k_ + 1, k_, 0))
            return false;
        buf_.x(0)[k_] = x;
        buf_.y(0)[k_] = y;
        ++k_;
        return true;
    }

    bool store_points(int npts, const double* xpts, const double* ypts, const Normaliser& norm,
                      int wtran)
    {
        if (fill_ == 2) {
            // The plot frame from the middle of the top edge: with the
            // odd-even rule frame plus polygon cover the outside of the polygon.
            static const double fx[6] = {0.5, 1.0, 1.0, 0.0, 0.0, 0.5};
            static const double fy[6] = {1.0, 1.0, 0.0, 0.0, 1.0, 1.0};
            for (int i = 0; i < 6; ++i)
                if (!push(fx[i], fy[i]))
                    return false;
        }
        const bool edp = wtran == VEX_WTRAN_EDP;
        double xp_last = kNoPoint, yp_last = 0.0, xpts_last = 0.0, ypts_last = 0.0;
        for (int i = 0; i < npts; ++i) {
            const double lon = xpts[i], lat = ypts[i];
            double x = 0.0, y = 0.0;
            bool gap = lon == kGap || lat == kGap;
            if (!gap) {
                norm(lon, lat, &x, &y);
                // Unusable input breaks the line like a gap marker.
                gap = !std::isfinite(x) || !std::isfinite(y);
            }
            if (gap) {
                // A stroke stores the break and forgets the previous point, so no points are
                // interpolated across it. A fill skips the gap and the polygon continues from the
                // last usable point.
                if (!fill_) {
                    if (!push(kGap, kGap))
                        return false;
                    xp_last = kNoPoint;
                }
                continue;
            }
            if (edp && xp_last != kNoPoint) {
                const double dx = x - xp_last, dy = y - yp_last;
                const double d2 = dx * dx + dy * dy;
                if (d2 > kStep * kStep) {
                    // A distance of 0.25 gives 25.5 and so 25 steps, with 24 points between the
                    // ends. Comparing before the cast keeps a huge count from overflowing int.
                    const double steps = std::sqrt(d2) / kStep + 0.5;
                    const int n = steps < kMaxSteps ? static_cast<int>(steps) : kMaxSteps;
                    if (n > 1) {
                        // Takes the short way over the date line: from 170 to -170 the difference
                        // -340 becomes 20.
                        double dlon = lon - xpts_last;
                        if (dlon > 180.0)
                            dlon -= 360.0;
                        if (dlon < -180.0)
                            dlon += 360.0;
                        const double dlat = lat - ypts_last;
                        for (int j = 1; j < n; ++j) {
                            double xi, yi;
                            // Interpolates in lon/lat and projects each point, which is what bends
                            // the line.
                            norm(xpts_last + j * dlon / n, ypts_last + j * dlat / n, &xi, &yi);
                            if (!push(xi, yi))
                                return false;
                        }
                    }
                }
            }
            if (!push(x, y))
                return false;
            if (edp) {
                xp_last = x;
                yp_last = y;
                xpts_last = lon;
                ypts_last = lat;
            }
        }
        return true;
    }

    int stroke(int complete)
    {
        const double* xp = buf_.x(0);
        const double* yp = buf_.y(0);
        const size_t k = k_;
        size_t n = k;
        // Close an open ring through point 0 and on to point 1, so that the
        // closing vertex gets a proper join.
        if (complete && k > 2 && (xp[k - 2] != xp[0] || yp[k - 2] != yp[0]))
            n = (xp[k - 1] != xp[0] || yp[k - 1] != yp[0]) ? k + 2 : k + 1;

        bool havePrev = false;
        double px = 0.0, py = 0.0;
        int pcode = 0;
        for (size_t i = 0; i < n; ++i) {
            // With 4 points of an open ring n is 6: i 4 maps to point 0 and i 5 to point 1. If the
            // last stored point repeats the first, n is 5 and i 4 goes straight to point 1.
            const size_t j = i < k ? i : (i == n - 1 ? 1 : 0);
            const double cx = xp[j], cy = yp[j];
            if (cx == kGap) {
                havePrev = false;
                continue;
            }
            if (havePrev && cx == px && cy == py)
                continue;
            const int ccode = outcode(cx, cy);
            if (havePrev) {
                double x1 = px, y1 = py, x2 = cx, y2 = cy;
                if (clip_segment(x1, y1, pcode, x2, y2, ccode))
                    vexkit_buffer_draws(painter_, 0, 0, vp_, w_, h_, x1, y1, x2, y2, 0);
            }
            // Keeps the unclipped end, since the next segment must start from the true point.
            px = cx;
            py = cy;
            pcode = ccode;
            havePrev = true;
        }
        vexkit_buffer_draws(painter_, 0, 1, vp_, w_, h_, 0.0, 0.0, 0.0, 0.0, 0);
        return 0;
    }

    int fill()
    {
        struct Pass {
            bool onX;
            double limit;
            bool lower;
        };
        static const Pass passes[4] = {{true, 0.0, true}, {false, 0.0, true},
                                       {true, 1.0, false}, {false, 1.0, false}};
        size_t count = k_;
        int in = 0;
        for (const Pass& pass : passes) {
            const int out = 1 - in;
            // A pass writes at most two points per input point. Only the source pair has to
            // survive the move, and its pointers are read after it.
            if (!buf_.grow(2 * count, in == 0 ? count : 0, in == 1 ? count : 0))
                return -1;
            count = clip_pass(buf_.x(in), buf_.y(in), count, buf_.x(out), buf_.y(out), pass.onX,
                              pass.limit, pass.lower);
            // Nothing of the polygon is left, and nothing has been buffered yet, so no flush is
            // needed.
            if (count == 0)
                return 0;
            in = out;
        }
        const double* xp = buf_.x(in);
        const double* yp = buf_.y(in);
        // Starting at the last point closes the polygon.
        double px = clamp01(xp[count - 1]), py = clamp01(yp[count - 1]);
        for (size_t i = 0; i < count; ++i) {
            if (!in01(xp[i]) && !in01(yp[i]))
                continue;
            // Moves points the passes left outside onto the frame, so that no segment leaves the
            // plot.
            const double x = clamp01(xp[i]), y = clamp01(yp[i]);
            vexkit_buffer_draws(painter_, fill_, 0, vp_, w_, h_, px, py, x, y, 0);
            px = x;
            py = y;
        }
        vexkit_buffer_draws(painter_, fill_, 1, vp_, w_, h_, 0.0, 0.0, 0.0, 0.0, 0);
        return 0;
    }

    QPainter& painter_;
    VexviewportItem* vp_;
    int fill_;
    int w_ = 0, h_ = 0;
    PointBuffers buf_;
    size_t k_ = 0;
};

}  // namespace

// Returns 0, also when npts is under 1, or -1 for a null viewport, unusable scales or lack of
// memory. fill 0 strokes, 2 fills the outside and other values the inside; complete matters to
// strokes only. The caller's arrays are only read.
int vexkit_poly_draw(QPainter& painter, VexviewportItem* viewport, int npts, double* xpts,
                     double* ypts, int fill, int complete, int ignoretran)
{
    if (!viewport)
        return -1;
    const int wtran = ignoretran ? VEX_WTRAN_NONE : viewport->wtran;
    PolyDraw draw(painter, viewport, fill);
    return draw.run(npts, xpts, ypts, complete, wtran);
}
