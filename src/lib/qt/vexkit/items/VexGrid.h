// An item that draws grid lines across the whole plot area: a major and a
// minor set in each direction, at the values the axes would tick.
#pragma once

#include "VexItem.h"

struct VexgridItem {
    Vexheader header;  // (0, 0, 5000, 5000); not read
    QWidget* parent;   // not set
    int xsml_visible, xbig_visible, ysml_visible, ybig_visible;
    Vex_Color foreground;        // major lines ("fill")
    Vex_Color foreground_small;  // minor lines ("fill_small")
    int width, width_small;      // negative: set off
    int style, style_small;      // Qt pen styles; 1
    int mindx, mindy;            // smallest pixel spacing of major lines
    double xincr_big, xincr_sml, yincr_big, yincr_sml;  // preferred increments; 0: automatic
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

class VexGrid : public VexItem {
public:
    // Throws "VexGrid::VexGrid: init() error." when init fails.
    explicit VexGrid(VexViewport* vp);
    ~VexGrid() override;

    // Throws "VexGrid::init: setParent() error." when reparenting fails.
    void init(VexViewport* vp);

    // Minor lines first, major lines on top, in each direction.
    void draw(QPainter& painter) override;

    VexgridItem grid{};
};
