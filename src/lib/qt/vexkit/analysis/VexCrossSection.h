// A depth cross-section: the events with a depth within a great-circle
// profile's swath by distance along the profile (km) against depth (km,
// increasing downwards), coded as on the map.
#pragma once

#include "VexAnalysisView.h"

class VexCrossSection : public VexAnalysisView {
public:
    explicit VexCrossSection(QWidget* parent = nullptr);

    void setProfile(const VexProfile& profile);
    const VexProfile& profile() const { return profile_; }
    // Events in the swath (those drawn).
    long shownCount() const { return static_cast<long>(marks_.size()); }

protected:
    void rebuild() override;
    void paintData(QPainter& painter) override;

private:
    VexProfile profile_;
    bool hasProfile_ = false;
};
