// An item that paints the library's small built-in logo in the bottom-right
// corner of its viewport.
#pragma once

#include "VexItem.h"

class QImage;

struct VexlogoItem {
    QWidget* parent;     // null
    int stale;           // not used
    double opacity;      // painter opacity when it is not 1.0
    QImage* logo_image;  // the shared image, not owned
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

class VexLogo : public VexItem {
public:
    // Throws "VexLogo::VexLogo: init() error." when init fails.
    explicit VexLogo(VexViewport* vp);
    ~VexLogo() override;

    // Throws "VexLogo::init: setParent() error." when reparenting fails.
    void init(VexViewport* vp);

    // The image's top-left corner lies 10 pixels in from the bottom-right
    // corner of the viewport box, less the image size.
    void draw(QPainter& painter) override;

    VexlogoItem logo{};
};

// The logo image, built on the first call from the data in logo.h and shared
// by every caller for the rest of the process (GUI thread only).
QImage* vexkit_get_logo();
