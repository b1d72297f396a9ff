// The cross-section's profile drawn over the map: the great circle from its
// start to its end, the swath's outline at the half-width on either side, and
// the ends marked A and A'. Transparent to the mouse.
#pragma once

#include <QWidget>

#include "VexSeismicityStats.h"

class VexViewport;

class ProfileOverlay : public QWidget {
public:
    explicit ProfileOverlay(VexViewport* map);

    void setProfile(const VexProfile& profile);
    void clearProfile();
    bool hasProfile() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A line at `offset_km` to the right of the profile, as map pixels.
    QPolygonF line(double offset_km) const;

    VexViewport* map_;
    VexProfile profile_;
    bool shown_ = false;
};
