// The frequency-magnitude distribution: incremental and cumulative counts of
// the binned preferred magnitudes on a logarithmic axis, the completeness
// magnitude marked, the Gutenberg-Richter line of the fitted a and b, and the
// figures written (or why there are none).
#pragma once

#include "VexAnalysisView.h"

class VexFrequencyMagnitude : public VexAnalysisView {
public:
    explicit VexFrequencyMagnitude(QWidget* parent = nullptr);

    void setOptions(const VexGrOptions& options);
    const VexGrOptions& options() const { return options_; }
    const VexGrResult& result() const { return result_; }
    const VexMagnitudeBins& bins() const { return result_.bins; }
    // The text of the figures as drawn.
    QString figures() const;

    static const QColor incrementalColour, cumulativeColour, lineColour, mcColour;

protected:
    void rebuild() override;
    void paintData(QPainter& painter) override;

private:
    VexGrOptions options_;
    VexGrResult result_;
};
