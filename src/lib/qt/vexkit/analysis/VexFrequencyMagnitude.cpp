// The frequency-magnitude view.
#include "VexFrequencyMagnitude.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "VexAxes.h"
#include "VexViewport.h"

const QColor VexFrequencyMagnitude::incrementalColour(40, 90, 200);
const QColor VexFrequencyMagnitude::cumulativeColour(20, 20, 20);
const QColor VexFrequencyMagnitude::lineColour(220, 40, 40);
const QColor VexFrequencyMagnitude::mcColour(0, 150, 60);

// linearY_ is cleared before rebuild(), or setBounds would put evenly spaced ticks on the
// logarithmic axis.
VexFrequencyMagnitude::VexFrequencyMagnitude(QWidget* parent) : VexAnalysisView(parent)
{
    viewport()->configureValue("ymode", "log");
    axes()->configure("xlabel", "Magnitude", "ylabel", "Number of events", nullptr);
    setWindowTitle(QStringLiteral("Frequency-magnitude distribution"));
    linearY_ = false;
    rebuild();
}

// The fit depends on the options, so it is computed again from the stored events, not just
// redrawn.
void VexFrequencyMagnitude::setOptions(const VexGrOptions& options)
{
    options_ = options;
    rebuild();
    invalidate();
}

// Leaves marks_ empty: this view draws from result_ and never calls paintMarks, so a click finds
// no symbol to select.
void VexFrequencyMagnitude::rebuild()
{
    result_ = vex_gutenberg_richter(events_, options_);
    const VexMagnitudeBins& bins = result_.bins;
    double m0 = 0.0, m1 = 5.0;
    if (!bins.counts.empty()) {
        m0 = bins.centre(0);
        m1 = bins.centre(bins.counts.size() - 1);
    }
    // The 0.3 leaves about a factor of two above the largest count before rounding up to a power
    // of ten: 500 events give a top of 1000, 600 give 10000. Taking at least 1 keeps log10 finite
    // without events.
    const double top = std::pow(10.0, std::ceil(std::log10(std::max<double>(result_.count, 1.0)) + 0.3));
    // The lower bound is 0.5 because a logarithmic axis has no zero and a count of 1 should stand
    // clear of the frame. Bins from 2.1 to 6.3 give magnitudes from 1.5 to 7.5.
    setBounds(std::floor(m0) - 0.5, std::ceil(m1) + 0.5, 0.5, std::max(top, 10.0));
}

// Built up in stages: the count is written in each case, Mc when it is finite, and then either the
// fitted values or the note when there is no valid fit.
QString VexFrequencyMagnitude::figures() const
{
    const VexGrResult& r = result_;
    QString text = QStringLiteral("N %1, magnitude types %2\n").arg(r.count)
                       .arg(QString::fromStdString(r.magtype.empty() ? "none" : r.magtype));
    if (std::isfinite(r.mc))
        text += QStringLiteral("Mc %1 (%2)\n").arg(r.mc, 0, 'f', 1).arg(QString::fromStdString(r.mc_method));
    if (!r.valid())
        return text + QString::fromStdString(r.note);
    return text + QStringLiteral("b %1 [%2, %3] (95 %)\na %4, %5 events at or above Mc")
                      .arg(r.b, 0, 'f', 2).arg(r.b_lo, 0, 'f', 2).arg(r.b_hi, 0, 'f', 2)
                      .arg(r.a, 0, 'f', 2).arg(r.above);
}

void VexFrequencyMagnitude::paintData(QPainter& painter)
{
    const QRect plot = plotRect();
    const VexMagnitudeBins& bins = result_.bins;
    painter.save();
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing);
    long above = result_.count;  // the cumulative count, from the smallest bin up
    // Subtracts a bin only after it is drawn, so each dot includes its own bin: counts of 5, 3 and
    // 1 give 9, 4 and 1. The subtraction must stand before ++i.
    for (size_t i = 0; i < bins.counts.size(); above -= bins.counts[i], ++i) {
        double x, yi, yc;
        const double m = bins.centre(i);
        // An empty bin gets no square, as zero has no place on the logarithmic axis; its
        // cumulative dot is still drawn.
        if (bins.counts[i] > 0 && toPixel(m, bins.counts[i], &x, &yi)) {
            painter.setPen(QPen(incrementalColour, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(x - 3.5, yi - 3.5, 7, 7));
        }
        if (toPixel(m, above, &x, &yc)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(cumulativeColour);
            painter.drawEllipse(QPointF(x, yc), 3.5, 3.5);
        }
    }
    const VexGrResult& r = result_;
    double x0, y0, x1, y1;
    // Only x0 is used. The 1.0 is there because the conversion needs a positive count on this
    // axis.
    if (std::isfinite(r.mc) && toPixel(r.mc, 1.0, &x0, &y0)) {
        painter.setPen(QPen(mcColour, 2.0, Qt::DashLine));
        painter.drawLine(QPointF(x0, plot.top()), QPointF(x0, plot.bottom()));
        painter.drawText(QPointF(x0 + 4, plot.bottom() - 6), QStringLiteral("Mc"));
    }
    if (r.valid() && !bins.counts.empty()) {
        // log10 N(>= M) = a - b M, from Mc to the largest magnitude.
        const double m1 = bins.centre(bins.counts.size() - 1);
        // The relation is straight on a logarithmic axis, so two ends suffice: with a = 5 and b =
        // 1 it runs from 1000 at magnitude 2 to 1 at magnitude 5.
        if (toPixel(r.mc, std::pow(10.0, r.a - r.b * r.mc), &x0, &y0) &&
            toPixel(m1, std::pow(10.0, r.a - r.b * m1), &x1, &y1)) {
            painter.setPen(QPen(lineColour, 2.0));
            painter.drawLine(QPointF(x0, y0), QPointF(x1, y1));
        }
    }
    // The clip ends here, so the figures are written whole even when the plot is smaller than the
    // text.
    painter.setClipping(false);
    painter.setPen(Qt::black);
    painter.setFont(QFont(QStringLiteral("Helvetica"), 10));
    painter.drawText(plot.adjusted(0, 6, -8, 0), Qt::AlignRight | Qt::AlignTop, figures());
    painter.restore();
}
