// The event map's item of all events. While more events fall in view than
// a threshold, it draws how many there are per cell of a screen-space grid
// and the largest of them as symbols on top; with fewer in view, or with the
// density view off, it is a plain point item. Point i is event i of the
// event map's list, and the hit tests give event indices either way (only
// the symbols drawn are found: density cells are not).
#pragma once

#include <cstdint>
#include <vector>

#include "VexPolypoint.h"
#include "vexkit_density.h"

class PtrList;

// Options of the density view (see the event map's density options).
struct VexmapeventsDensity {
    int view;       // density_view: on or off
    int threshold;  // density_threshold: events in view from which the density shows
    int symbols;    // density_symbols: the largest events drawn on top
    int cell;       // density_cell: pixels per side of a cell
};

class VexEventPoints : public VexPolypoint {
public:
    // The settings, the event map's list field and its events coding are
    // the event map's and outlive the item.
    VexEventPoints(VexViewport* viewport, const VexmapeventsDensity* settings,
                   PtrList* const* events, const VexpolypointCoding* coding);

    void draw(QPainter& painter) override;

    // The points or magnitudes changed in place: read them again at the
    // next paint that needs them. Reloads are noticed without it.
    void pointsChanged() { signature_ = Signature{}; }

    // The grid the last paint drew, or null when it drew symbols only.
    const VexDensityGrid* densityShown() const { return shown_ ? &grid_ : nullptr; }

private:
    struct Signature {
        const void* points = nullptr;
        int npts = -1;
        const void* events = nullptr;
        int nevents = -1;
        uint64_t sample = 0;
        bool operator==(const Signature& o) const
        {
            return points == o.points && npts == o.npts && events == o.events &&
                   nevents == o.nevents && sample == o.sample;
        }
    };
    Signature signature() const;
    // The counted points, largest magnitude first.
    void rebuild();
    // The largest events in view, drawn as the plain item would draw them.
    void drawLargest(QPainter& painter);
    // With few of many events in view, only those (and any whose symbol may
    // reach into the view) are handed to the drawing, in their order: the
    // same picture without a pass over every record. False when most are in
    // view (the plain drawing is no slower then).
    bool drawInView(QPainter& painter);
    // Draws copies of the records `lentIndex_` names, in that order, and
    // makes the hit list name the events.
    void drawLent(QPainter& painter);

    const VexmapeventsDensity* settings_;
    PtrList* const* events_;
    const VexpolypointCoding* coding_;
    Signature signature_;
    VexDensityCounter counter_;
    std::vector<int> order_;  // point index of each counted point
    VexDensityGrid grid_;
    bool shown_ = false;
    std::vector<VexpolypointPoint> lent_;  // copies of the records drawn on top
    std::vector<int> lentIndex_;           // their point indices
    std::vector<uint64_t> marks_;          // events in view, a bit each
    double margin_ = 0.0;                  // pixels a symbol may reach beyond its point
};
