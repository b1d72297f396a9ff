// Magnitude against origin time on a time axis, with the cumulative number of
// events on a second axis at the right. Dragging across the plot brushes a
// time range, which the view reports.
#pragma once

#include <functional>

#include "VexAnalysisView.h"

class VexMagnitudeTime : public VexAnalysisView {
public:
    explicit VexMagnitudeTime(QWidget* parent = nullptr);

    // Called when a brush is released, with the range in epoch seconds
    // (from <= to).
    std::function<void(double from, double to)> onTimeRangeBrushed;
    // Called when a click on an empty spot takes the brush away.
    std::function<void()> onBrushCleared;
    // The brush drawn (nothing when from > to).
    void setBrush(double from, double to);
    void clearBrush() { setBrush(1.0, 0.0); }
    double brushFrom() const { return brushFrom_; }
    double brushTo() const { return brushTo_; }

protected:
    void rebuild() override;
    void paintData(QPainter& painter) override;
    void dragged(QPoint from, QPoint to, bool finished) override;
    void clickedOnNothing(QPoint at) override;

private:
    void paintCumulative(QPainter& painter);
    std::vector<double> times_;  // sorted, for the cumulative curve
    double tmin_ = 0.0, tmax_ = 1.0, mmin_ = 0.0, mmax_ = 1.0;
    double brushFrom_ = 1.0, brushTo_ = 0.0;
};
