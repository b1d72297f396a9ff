// A text item placed by two position expressions, optionally in a filled and
// outlined box. After each paint it keeps the box it drew so that other texts
// can be placed relative to it (the "r" unit of position expressions).
#pragma once

#include "VexItem.h"

class QPainterPath;
class QPixmap;

struct VextextItem {
    Vexheader header;       // (0, 0, 5000, 5000); not read
    QWidget* parent;        // not set
    Vex_Color foreground;   // text colour ("fill")
    Vex_Color outline;      // box outline ("outline"); empty: none
    Vex_Color background;   // box fill ("background"); empty: none
    double opacity;         // painter opacity of the whole text
    int select;             // while non-zero the opacity is not applied
    char* text;             // owned copy
    Vex_Font font;
    double fxbb, fybb;      // plot-pixel position of the last drawn box
    int wbb, hbb;           // size of the last drawn box
    double x, y;            // not used
    double angle;           // degrees
    char* justification;    // justification code, "b" third for box justification
    void* relative;         // the VexText that "r" units refer to
    char* xpos, *ypos;      // position expressions (owned), set at construction
    int width, height;      // fixed box size; <= 0: automatic
    int show_not_symbol;    // strike the box through
    QPainterPath* path;     // outline of the last drawn box (owned), or null
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

// A cached special-symbol pixmap: a size x size image for a name.
struct VexTextSpecialSymbol {
    char* name;  // owned copy
    int size, width, height;  // all equal to the requested size
    QPixmap* pixmap;          // owned
};

class VexText : public VexItem {
public:
    // Throws "VexText::VexText: init() error." when init fails.
    VexText(VexViewport* vp, char* text, char* xpos, char* ypos);
    VexText(VexViewport* vp, const char* text, const char* xpos, const char* ypos);
    ~VexText() override;

    // Throws "VexText::init: setParent() error." when reparenting fails.
    void init(VexViewport* vp, const char* text, const char* xpos, const char* ypos);

    // Position and size of the box drawn at the last paint.
    void getBB(double* fx, double* fy, int* w, int* h);

    // The pixmap of a special symbol, made on first use and kept for the
    // rest of the process (GUI thread only); null after a registered error.
    // The only name is "not_symbol": a red ring with a bar from upper left
    // to lower right. The pixmap belongs to the cache.
    static QPixmap* specialSymbol(const char* name, int size);

    void draw(QPainter& painter) override;

    VextextItem text{};
};
