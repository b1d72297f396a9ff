// The depth cross-section view.
#include "VexCrossSection.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "GxWorkerPool.h"
#include "VexAxes.h"

// Calls rebuild() itself because the base constructor cannot reach this override. Until setProfile
// is called the section is an empty frame 100 km long.
VexCrossSection::VexCrossSection(QWidget* parent) : VexAnalysisView(parent)
{
    axes()->configure("xlabel", "Distance along profile (km)", "ylabel", "Depth (km)", nullptr);
    setWindowTitle(QStringLiteral("Cross-section"));
    rebuild();
}

void VexCrossSection::setProfile(const VexProfile& profile)
{
    profile_ = profile;
    hasProfile_ = true;
    rebuild();
    invalidate();
}

// Tests the swath in parallel, then collects the marks serially, since push_back on one vector
// cannot be shared among workers. `deepest` starts at 10 km, so shallow events or none still give
// a usable axis.
void VexCrossSection::rebuild()
{
    marks_.clear();
    const double length = hasProfile_ ? vex_profile_length_km(profile_) : 100.0;
    double deepest = 10.0;
    if (hasProfile_) {
        // The positions on the worker pool (a million events take a while
        // one after another), kept in event order.
        std::vector<double> along(events_.size(), std::nan(""));
        const size_t n = events_.size();
        GxWorkerPool::shared().run([&](int worker, int workers) {
            for (size_t i = n * worker / workers; i < n * (worker + 1) / workers; ++i) {
                const VexProfilePosition pos = vex_profile_position(profile_, events_[i].lat, events_[i].lon);
                if (vex_profile_contains(profile_, pos))
                    along[i] = pos.along_km;
            }
        });
        for (size_t i = 0; i < n; ++i) {
            // Without a depth an event has no place in a section.
            if (std::isnan(along[i]) || !vex_usable_depth(events_[i].depth))
                continue;
            const double depth = events_[i].depth;
            marks_.push_back({along[i], depth, static_cast<int>(i)});
            deepest = std::max(deepest, depth);
        }
    }
    // Depth grows downwards: the bottom bound is the deeper one.
    const double bottom = std::ceil(deepest * 1.05 / 10.0) * 10.0;
    // The top lies 2 % above zero (-0.8 for a bottom of 40), so symbols at depth 0 are not cut in
    // half. A profile with both ends at one point still gets an axis 1 km long.
    setBounds(0.0, std::max(length, 1.0), bottom, std::min(0.0, -bottom * 0.02));
}

// The title comes after paintMarks, which has restored its clip by then; it lies above the plot
// and would otherwise be cut off. The number shown counts the marks, including those hidden behind
// a larger symbol at the same pixel.
void VexCrossSection::paintData(QPainter& painter)
{
    paintMarks(painter);
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(QFont(QStringLiteral("Helvetica"), 10));
    const QRect plot = plotRect();
    QString title = QStringLiteral("no profile");
    if (hasProfile_)
        title = QStringLiteral("(%1, %2) to (%3, %4), half-width %5 km: %6 events")
                    .arg(profile_.lat1, 0, 'f', 2).arg(profile_.lon1, 0, 'f', 2)
                    .arg(profile_.lat2, 0, 'f', 2).arg(profile_.lon2, 0, 'f', 2)
                    .arg(profile_.half_width_km, 0, 'g', 4).arg(marks_.size());
    painter.drawText(QRect(plot.left(), 0, plot.width(), plot.top() - 4),
                     Qt::AlignLeft | Qt::AlignBottom, title);
    painter.restore();
}
