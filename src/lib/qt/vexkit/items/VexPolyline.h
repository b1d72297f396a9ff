// An item that draws one sequence of world points as a connected line (filled
// too when a fill colour is set). The points come from a data vector
// ("vector", "vector2"), a time history ("thistory"), an in-memory list
// ("qlist", a QList<Vex_XY>* passed as the value) or a built-in test curve
// ("test"). Nothing is drawn without an outline colour.
#pragma once

#include "DbRef.h"
#include "VexItem.h"
#include "vexkit_xy.h"

struct VexpolylineItem {
    Vexheader header;   // not used
    QWidget* parent;    // not set
    Vex_Color fill;     // empty: no fill
    Vex_Color outline;  // empty: nothing is drawn
    int linewidth;
    int linestyle;      // Qt pen style; 1 (solid), no option changes it
    double xmin, xmax, ymin, ymax;  // reserved, zero
    char* label;        // stored and printed back, never drawn
    int npts;
    double* xpts;       // owned (malloc), npts values each
    double* ypts;
    int xpts_size, ypts_size;  // capacities of xpts and ypts in elements
    char* vechandle;    // last "vector" or "vector2" value, index suffix included
    char* thandle;      // last "thistory" value
    DbRef tr;           // invalid; not read
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

class VexPolyline : public VexItem {
public:
    // Throws "VexPolyline::VexPolyline: init() error." when init fails.
    explicit VexPolyline(VexViewport* viewport);
    ~VexPolyline() override;

    // Throws "VexPolyline::init: setParent() error." when reparenting fails.
    void init(VexViewport* viewport);

    // Draws the held points in plot-area pixels of the viewport.
    void draw(QPainter& painter) override;

    VexpolylineItem polyline{};
};
