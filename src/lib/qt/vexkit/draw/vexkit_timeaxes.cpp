#include "vexkit_timeaxes.h"

#include <QColor>
#include <QFont>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VexViewport.h"
#include "gx_time.h"
#include "vexkit_draw.h"
#include "vexkit_position.h"
#include "vexkit_text.h"
#include "vexkit_transform.h"

namespace {

// Times up to this are seconds, not epochs.
constexpr double kPlainSeconds = 100000.0;
// Bound on the steps walked, whatever the time service returns.
constexpr int kMaxSteps = 10000;

// Text of one step: plain seconds, or the epoch (rounded to milliseconds) in
// `format`. `blank` is the text for plain seconds when no number is wanted.
std::string stepText(double t, const char* format, const char* blank)
{
    if (t <= kPlainSeconds) {
        if (blank)
            return blank;
        char text[64];
        snprintf(text, sizeof text, "%.3f", t);
        return text;
    }
    char* formatted = gx_epoch2str(std::floor(t * 1000.0 + 0.5) / 1000.0, format);
    std::string text = formatted ? formatted : "";
    free(formatted);
    return text;
}

}  // namespace

int vexkit_make_xtime_axes(QPainter& painter, VexviewportItem* vp, const QFont& font,
                           const QColor& linecolor, int linewidth, int linestyle,
                           const QColor& fontcolor, const char* label_time_format,
                           const char* label_date_format)
{
    int w, h;
    double t0, t1, xscale, ystart, yend, yscale;
    if (!vp || vexkit_get_scales(vp, &w, &h, &t0, &t1, &xscale, &ystart, &yend, &yscale) != 0)
        return -1;

    int wf, hf, ascent, descent;
    vexkit_fontmetrics(font, "000:00:00.000", &wf, &hf, &ascent, &descent);
    const int maxincs = wf > 0 ? static_cast<int>(static_cast<double>(w) / wf + 0.1) : 1;

    double nstart, ninc;
    if (gx_nice_time_steps(t0, t1, maxincs, &nstart, &ninc) != 0 || !(ninc > 0.0))
        return 0;

    // The steps inside the range, either way round; a step on the far end
    // is still drawn.
    const double lo = std::fmin(t0, t1);
    const double hi = std::fmax(t0, t1);
    const double slack = 1e-9 * ninc;
    std::vector<double> steps;
    for (int k = 0; k < kMaxSteps; ++k) {
        const double t = nstart + k * ninc;
        if (t > hi + slack)
            break;
        if (t >= lo - slack)
            steps.push_back(t);
    }

    if (linewidth >= 0) {
        vexkit_setup_line(painter, linecolor, linewidth, linestyle, -1);
        for (double t : steps) {
            const double fx = (t - t0) * xscale;
            vexkit_buffer_draws(painter, 0, 0, vp, w, h, fx, 0, fx, 1, 0);
        }
        vexkit_buffer_draws(painter, 0, 1, vp, w, h, 0, 0, 0, 0, 0);
    }

    if (!label_time_format || !*label_time_format)
        return 0;
    const bool dates = label_date_format && *label_date_format;
    double x = 0.0, y = 0.0;
    vexkit_get_pixels(vp, "0", "bottom-10", &x, &y, nullptr);
    const double plotw = vp->w - vp->mleft - vp->mright;
    vexkit_setup_text(painter, fontcolor, font);
    for (double t : steps) {
        x = plotw * (t - vp->xleft) / (vp->xright - vp->xleft);
        vexkit_draw_text(painter, vp, font, x, y, "n", 0.0,
                         stepText(t, label_time_format, nullptr).c_str());
        if (dates)
            vexkit_draw_text(painter, vp, font, x, y - hf, "n", 0.0,
                             stepText(t, label_date_format, " ").c_str());
    }
    return 0;
}
