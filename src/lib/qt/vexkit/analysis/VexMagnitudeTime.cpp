// The magnitude-time view with its cumulative count and time brush.
#include "VexMagnitudeTime.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "VexAxes.h"

namespace {

// 1, 2 or 5 times a power of ten, near a fifth of `span`.
double niceStep(double span)
{
    // At least 1, since the axis counts whole events. A total of 1234 gives raw 246.8, p 100 and a
    // step of 500.
    const double raw = std::max(span / 5.0, 1.0);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0})
        if (raw <= f * p)
            return f * p;
    return 10.0 * p;
}

const QColor kCumulative(200, 30, 30);

}  // namespace

// linearX_ is cleared before rebuild(), so that setBounds leaves the tick spacing of the time axis
// alone.
VexMagnitudeTime::VexMagnitudeTime(QWidget* parent) : VexAnalysisView(parent)
{
    axes()->configure("xformat", "time", "xtime_format", "%H:%M", "ylabel", "Magnitude", nullptr);
    setWindowTitle(QStringLiteral("Magnitude-time"));
    linearX_ = false;
    rebuild();
}

// An event with a time but no magnitude goes into times_ alone, so the curve can count more events
// than there are symbols.
void VexMagnitudeTime::rebuild()
{
    marks_.clear();
    times_.clear();
    marks_.reserve(events_.size());
    times_.reserve(events_.size());
    double t0 = HUGE_VAL, t1 = -HUGE_VAL, m0 = HUGE_VAL, m1 = -HUGE_VAL;
    for (size_t i = 0; i < events_.size(); ++i) {
        const VexSeismicEvent& e = events_[i];
        if (!vex_usable_time(e.time))
            continue;
        times_.push_back(e.time);
        t0 = std::min(t0, e.time);
        t1 = std::max(t1, e.time);
        if (!vex_usable_magnitude(e.magnitude))
            continue;
        marks_.push_back({e.time, e.magnitude, static_cast<int>(i)});
        m0 = std::min(m0, e.magnitude);
        m1 = std::max(m1, e.magnitude);
    }
    // paintCumulative searches this list by halves, so it must be sorted. Its order has no tie to
    // events_.
    std::sort(times_.begin(), times_.end());
    // True without events, when the limits are still infinite, and when the times are all equal.
    // Both get a window of two hours, centred on the time or on 0; t1 builds on the t0 already
    // moved.
    if (!(t0 < t1)) {
        t0 = (std::isfinite(t0) ? t0 : 0.0) - 3600.0;
        t1 = t0 + 7200.0;
    }
    // Fails only when no magnitude was found; a single one is widened by the rounding below, so
    // 4.0 gives 3.5 to 4.5.
    if (!(m0 <= m1)) {
        m0 = 0.0;
        m1 = 5.0;
    }
    const double pad = (t1 - t0) * 0.02;
    tmin_ = t0 - pad;
    tmax_ = t1 + pad;
    mmin_ = std::floor(m0) - 0.5;
    mmax_ = std::ceil(m1) + 0.5;
    setBounds(tmin_, tmax_, mmin_, mmax_);
}

// The brush is not part of the cached symbols, so repainting is enough and invalidate() is not
// called. The children are updated too, because the band is drawn on one of them.
void VexMagnitudeTime::setBrush(double from, double to)
{
    brushFrom_ = from;
    brushTo_ = to;
    update();
    viewport()->update();
    for (QWidget* child : viewport()->findChildren<QWidget*>())
        child->update();
}

// The brush follows the pointer during the drag, but the host is called only at its end. A drag to
// the left is swapped, since from > to stands for no brush.
void VexMagnitudeTime::dragged(QPoint from, QPoint to, bool finished)
{
    double t0, t1, y;
    if (!toWorld(from.x(), from.y(), &t0, &y) || !toWorld(to.x(), to.y(), &t1, &y))
        return;
    if (t0 > t1)
        std::swap(t0, t1);
    setBrush(t0, t1);
    if (finished && onTimeRangeBrushed)
        onTimeRangeBrushed(t0, t1);
}

void VexMagnitudeTime::clickedOnNothing(QPoint)
{
    // Without a brush there is nothing to clear, so the host hears only of real changes.
    if (brushFrom_ > brushTo_)
        return;
    clearBrush();
    if (onBrushCleared)
        onBrushCleared();
}

// The count of events up to each pixel column, one vertex a column, and its
// axis at the right.
void VexMagnitudeTime::paintCumulative(QPainter& painter)
{
    const QRect plot = plotRect();
    if (plot.width() <= 1 || plot.height() <= 1)
        return;
    const double total = std::max<double>(times_.size(), 1.0);
    const double step = niceStep(total);
    // The axis ends on a whole step: 1234 events with a step of 500 give a top of 1500. The total
    // is at least 1, so rowOf does not divide by zero.
    const double top = std::ceil(total / step) * step;
    const auto rowOf = [&](double n) { return plot.bottom() - n / top * plot.height(); };
    QPainterPath curve;
    curve.moveTo(plot.left(), rowOf(0));
    for (int c = 0; c <= plot.width(); ++c) {
        double t, y;
        toWorld(plot.left() + c, plot.top(), &t, &y);
        // upper_bound counts the times up to and including t. One search per column keeps the cost
        // tied to the plot's width rather than to the number of events.
        const double n = std::upper_bound(times_.begin(), times_.end(), t) - times_.begin();
        curve.lineTo(plot.left() + c, rowOf(n));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kCumulative, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);
    painter.setFont(QFont(QStringLiteral("Helvetica"), 10));
    const QFontMetrics fm(painter.font());
    // The 0.5 absorbs rounding in the repeated sums and cannot add a tick, as the step is at least
    // 1.
    for (double n = 0; n <= top + 0.5; n += step) {
        const int y = static_cast<int>(std::lround(rowOf(n)));
        painter.drawLine(plot.right(), y, plot.right() + 5, y);
        painter.drawText(plot.right() + 8, y + fm.ascent() / 2, QString::number(n, 'g', 10));
    }
    // Moves the origin to the right margin at mid-height and turns the axes, so the rectangle's
    // width runs along the plot's height and the label reads downwards.
    painter.translate(width() - 24, plot.center().y());
    painter.rotate(90);
    painter.setFont(QFont(QStringLiteral("Helvetica"), 12));
    painter.drawText(QRect(-plot.height() / 2, -20, plot.height(), 20), Qt::AlignCenter,
                     QStringLiteral("Cumulative number"));
    painter.restore();
}

// The band goes first, so that it tints the background and not the symbols. The curve comes after
// paintMarks has restored the clip, because its ticks and label lie outside the plot.
void VexMagnitudeTime::paintData(QPainter& painter)
{
    if (brushFrom_ <= brushTo_) {
        double x0, x1, y;
        const QRect plot = plotRect();
        // Only the x values matter here; mmin_ is just a magnitude known to be on the axis.
        if (toPixel(brushFrom_, mmin_, &x0, &y) && toPixel(brushTo_, mmin_, &x1, &y)) {
            const QRectF band(QPointF(x0, plot.top()), QPointF(x1, plot.bottom()));
            painter.fillRect(band.intersected(plot), QColor(70, 130, 220, 60));
        }
    }
    paintMarks(painter);
    paintCumulative(painter);
}
