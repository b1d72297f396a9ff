/*
 * Draws tick and grid lines by turning axis values into plot fractions and stroking a line across
 * the plot at each. Both public functions pack their arguments into two line sets and meet in one
 * shared routine, which reads the viewport's scales and then chooses the logarithmic, equidistant
 * or linear path. The logarithmic and linear paths collect segments in the process-wide stroke
 * buffer and flush it after each set, because the pen in force at drawing time colours what is
 * collected. The equidistant path hands whole lon/lat polylines to vexkit_poly_draw instead, which
 * clips and flushes by itself.
 */
#include "vexkit_axis.h"

#include <QColor>
#include <QPainter>

#include <cmath>

#include "VexViewport.h"
#include "vexkit_draw.h"
#include "vexkit_polydraw.h"
#include "vexkit_ticks.h"
#include "vexkit_transform.h"

namespace {

// Values this close outside the plot (as a fraction of it) are still drawn.
constexpr double kEdgeSlack = 0.00001;
// Decades a logarithmic axis of doubles can span, with room to spare.
constexpr int kMaxDecades = 700;

enum class Axis { X, Y };

struct LineSet {
    const QColor* color;
    int width;
    int style;
    double incr;
    double from, to;  // extent across the plot
    // Width 0 counts as on: QPen draws it as a one-pixel cosmetic line.
    bool on() const { return color && width >= 0; }
};

// One axis of the viewport as the drawing sees it.
struct AxisFrame {
    Axis axis;
    VexviewportItem* vp;
    int w, h;
    double start;  // axis value at the near edge (log10 on log axes)
    // Negative when values fall from the near edge to the far one; drawAxisStuff rejects zero and
    // non-finite scales before any drawing.
    double scale;  // plot fraction per axis unit
    int mode;
    double length() const { return axis == Axis::X ? w : h; }
};

void setPen(QPainter& painter, const LineSet& set)
{
    vexkit_setup_line(painter, *set.color, set.width, set.style, -1);
}

void segment(QPainter& painter, const AxisFrame& frame, const LineSet& set, double f)
{
    if (frame.axis == Axis::X)
        vexkit_buffer_draws(painter, 0, 0, frame.vp, frame.w, frame.h, f, set.from, f, set.to, 0);
    else
        vexkit_buffer_draws(painter, 0, 0, frame.vp, frame.w, frame.h, set.from, f, set.to, f, 0);
}

// Must follow the last segment of a set and precede the next setPen, or the tail of the set would
// be drawn with the wrong pen.
void flush(QPainter& painter, const AxisFrame& frame)
{
    vexkit_buffer_draws(painter, 0, 1, frame.vp, frame.w, frame.h, 0, 0, 0, 0, 0);
}

// First decade of a logarithmic axis: the log start truncated towards zero,
// nudged into the axis direction.
double firstDecade(const AxisFrame& frame)
{
    // For a rising axis, start 2.3 gives 2 and start 3 gives 2, as 2.999 is truncated. Start -1.5
    // gives -1, which already lies past the near edge, so drawLogSmall steps back one more decade
    // to find the multiples before it.
    return std::trunc(frame.scale > 0.0 ? frame.start - 0.001 : frame.start + 0.001);
}

void drawLogSmall(QPainter& painter, const AxisFrame& frame, const LineSet& set)
{
    const bool increasing = frame.scale > 0.0;
    const double step = increasing ? 1.0 : -1.0;
    double d = firstDecade(frame) - step;
    setPen(painter, set);
    bool done = false;
    for (int decade = 0; decade < kMaxDecades && !done; ++decade, d += step) {
        const double D = std::pow(10.0, d);
        for (int i = 1; i <= 9; ++i) {
            // Nine values per decade in drawing order: with D 1000 a rising axis gets 1000, 2000
            // to 9000, a falling one 1000, 900 down to 200. The next decade's own power then
            // follows without a duplicate.
            const double value = increasing ? i * D : (11 - i) * D * 0.1;
            const double f = (std::log10(value) - frame.start) * frame.scale;
            if (f < -kEdgeSlack)
                continue;
            // The values move steadily along the axis, so the first one past the far edge ends
            // both loops; break alone would leave only the inner one.
            if (f > 1.0 + kEdgeSlack) {
                done = true;
                break;
            }
            segment(painter, frame, set, f);
        }
    }
    flush(painter, frame);
}

void drawLogBig(QPainter& painter, const AxisFrame& frame, const LineSet& set)
{
    const double step = frame.scale > 0.0 ? 1.0 : -1.0;
    double d = firstDecade(frame);
    int guard = 0;
    auto fraction = [&] { return (d - frame.start) * frame.scale; };
    // Skips decades before the near edge. guard runs on into the drawing loop, so both together
    // stay within kMaxDecades steps.
    while (fraction() < -kEdgeSlack && ++guard < kMaxDecades)
        d += step;
    setPen(painter, set);
    for (; fraction() <= 1.0 + kEdgeSlack && guard < kMaxDecades; ++guard, d += step)
        segment(painter, frame, set, fraction());
    flush(painter, frame);
}

// Nice values of one set: its start, count and increment.
struct Values {
    double start;
    int n;
    double incr;
};

bool niceValues(double from, double to, double length, double mindist, const LineSet& small,
                const LineSet& big, Values* vsmall, Values* vbig)
{
    double incr_big = big.incr, incr_sml = small.incr;
    double start_big, start_sml;
    int n_big, n_sml;
    if (!vexkit_get_nice_fvals(from, to, length, mindist, &start_big, &n_big, &incr_big, &start_sml,
                               &n_sml, &incr_sml))
        return false;
    *vsmall = {start_sml, n_sml, incr_sml};
    *vbig = {start_big, n_big, incr_big};
    return true;
}

// Meridians (x) or parallels (y) of an equidistant map, clipped by the
// projection.
void drawGraticule(QPainter& painter, const AxisFrame& frame, const LineSet& set,
                   const Values& values)
{
    setPen(painter, set);
    if (frame.axis == Axis::X) {
        double lon[181], lat[181];
        for (int i = 0; i < values.n; ++i) {
            // A meridian as 180 steps of one degree from pole to pole; vexkit_poly_draw adds
            // points between them where the projected steps are long.
            for (int k = 0; k < 181; ++k) {
                lon[k] = values.start + i * values.incr;
                lat[k] = -90.0 + k;
            }
            vexkit_poly_draw(painter, frame.vp, 181, lon, lat, 0, 0, 0);
        }
    } else {
        double lon[361], lat[361];
        for (int i = 0; i < values.n; ++i) {
            for (int k = 0; k < 361; ++k) {
                lon[k] = k;
                lat[k] = values.start + i * values.incr;
            }
            vexkit_poly_draw(painter, frame.vp, 361, lon, lat, 0, 0, 0);
        }
    }
}

void drawLinear(QPainter& painter, const AxisFrame& frame, const LineSet& set,
                const Values& values)
{
    const bool mercator = frame.axis == Axis::Y && frame.vp->wtran == VEX_WTRAN_MERC;
    setPen(painter, set);
    for (int i = 0; i < values.n; ++i) {
        double v = values.start + i * values.incr;
        // Values are spaced in degrees of latitude, while the axis start and scale are in
        // projected units.
        if (mercator)
            v = vexkit_merc_lat2y(v);
        const double f = (v - frame.start) * frame.scale;
        if (f < -kEdgeSlack)
            continue;
        if (f > 1.0 + kEdgeSlack)
            break;
        segment(painter, frame, set, f);
    }
    flush(painter, frame);
}

void drawAxisStuff(QPainter& painter, Axis axis, VexviewportItem* vp, const LineSet& big,
                   const LineSet& small, double mindist)
{
    if (!vp)
        return;
    int w, h;
    double xstart, xend, xscale, ystart, yend, yscale;
    if (vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) < 0)
        return;
    const bool isX = axis == Axis::X;
    const AxisFrame frame{axis, vp, w, h, isX ? xstart : ystart, isX ? xscale : yscale,
                          isX ? vp->xmode : vp->ymode};
    // A zero scale would put each value at the same fraction, and a NaN fraction would pass both
    // range tests and be drawn.
    if (!std::isfinite(frame.scale) || frame.scale == 0.0 || !std::isfinite(frame.start))
        return;

    // Logarithmic mode wins over the projection and uses neither the increments nor mindist.
    if (frame.mode == VEX_MODE_LOG) {
        if (small.on())
            drawLogSmall(painter, frame, small);
        if (big.on())
            drawLogBig(painter, frame, big);
        return;
    }

    Values vsmall{}, vbig{};
    if (vp->wtran == VEX_WTRAN_EDP) {
        // The lon/lat bounding box supplies the range here, since the scales of an equidistant map
        // are in projected units.
        const double from = isX ? vp->bblonmin : vp->bblatmin;
        const double to = isX ? vp->bblonmax : vp->bblatmax;
        if (!niceValues(from, to, frame.length(), mindist, small, big, &vsmall, &vbig))
            return;
        if (small.on())
            drawGraticule(painter, frame, small, vsmall);
        if (big.on())
            drawGraticule(painter, frame, big, vbig);
        return;
    }

    const double from = isX ? vp->xleft : vp->ybottom;
    const double to = isX ? vp->xright : vp->ytop;
    if (!niceValues(from, to, frame.length(), mindist, small, big, &vsmall, &vbig))
        return;
    if (small.on())
        drawLinear(painter, frame, small, vsmall);
    if (big.on())
        drawLinear(painter, frame, big, vbig);
}

}  // namespace

void vexkit_draw_xaxis_stuff(QPainter& painter, VexviewportItem* vp, const QColor* color,
                             int linewidth, int linestyle, double incr, double fy1, double fy2,
                             const QColor* color_small, int linewidth_small, int linestyle_small,
                             double incr_small, double fy1_small, double fy2_small, double mindx)
{
    // The braces fill LineSet in member order, so its fields and these lists must change together.
    drawAxisStuff(painter, Axis::X, vp, {color, linewidth, linestyle, incr, fy1, fy2},
                  {color_small, linewidth_small, linestyle_small, incr_small, fy1_small, fy2_small},
                  mindx);
}

void vexkit_draw_yaxis_stuff(QPainter& painter, VexviewportItem* vp, const QColor* color,
                             int linewidth, int linestyle, double incr, double fx1, double fx2,
                             const QColor* color_small, int linewidth_small, int linestyle_small,
                             double incr_small, double fx1_small, double fx2_small, double mindy)
{
    drawAxisStuff(painter, Axis::Y, vp, {color, linewidth, linestyle, incr, fx1, fx2},
                  {color_small, linewidth_small, linestyle_small, incr_small, fx1_small, fx2_small},
                  mindy);
}
