// The viewport widget: the plot's geometry record and the widget on which
// every item is stacked.
#pragma once

#include <QWidget>

#include "Vex.h"
#include "VexConfigure.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"

class QGridLayout;
class QPainter;
class QPaintEvent;
class QResizeEvent;

// A bound or coordinate that is not given; in a sequence of world points a
// coordinate equal to it ends the current line.
constexpr double VEX_UNSET = 2e30;

// An item's pixel box in the widget; x2 and y2 lie one pixel past the box.
struct Vexheader {
    int x1;
    int y1;
    int x2;
    int y2;
};

// Which point of a box a position names.
typedef enum {
    VEX_ANCHOR_N = 0,
    VEX_ANCHOR_NE = 1,
    VEX_ANCHOR_E = 2,
    VEX_ANCHOR_SE = 3,
    VEX_ANCHOR_S = 4,
    VEX_ANCHOR_SW = 5,
    VEX_ANCHOR_W = 6,
    VEX_ANCHOR_NW = 7,
    VEX_ANCHOR_CENTER = 8
} Vex_Anchor;

// Axis modes (xmode, ymode).
enum { VEX_MODE_LIN = 0, VEX_MODE_LOG = 1, VEX_MODE_TIME = 2 };
// Map transformations (wtran).
enum { VEX_WTRAN_NONE = 0, VEX_WTRAN_EDP = 1, VEX_WTRAN_MERC = 2, VEX_WTRAN_GEOG = 3 };

// The viewport's option and state record, read by every transform and item.
struct VexviewportItem {
    Vexheader header;  // pixel box computed by computeBB
    int x, y;          // position of the box (options "x", "y")
    int w, h;          // current size in pixels, set at each paint
    int spc_w, spc_h;  // specified size; 0: the widget's own size
    int last_w, last_h;  // w, h at the previous paint; 0 before the first
    int mleft, mright, mbottom, mtop;  // margins between the box and the plot area
    int xoffset, yoffset;              // pixel translation
    int xgain_anchor, ygain_anchor;    // pixel about which the gains scale
    double xgain, ygain;               // 1.0: no gain
    Vex_EventCallbackProc paint_callback_proc;  // called after drawing; null: none
    Gx_ClientData paint_callback_clientdata;
    int paint_stale;               // code for the next callback: 0, VEX_RESIZE or VEX_PAINT_STALE
    QResizeEvent* resize_event;    // copy of the last resize event, owned here
    Vex_Anchor anchor;             // always VEX_ANCHOR_NW
    Vex_Color background;          // plot-area fill ("fill")
    Vex_Color background_frame;    // whole-box fill ("fill_frame")
    double opacity;                // painter opacity of the two fills
    double x0, y0;                 // reference values, not used by the viewport
    double latr, lonr;             // reference point of edp, degrees
    double bblatmin, bblatmax, bblonmin, bblonmax;  // filled by computeMapBB
    double xleft, xright, ybottom, ytop;            // bounds in effect (plane units)
    double spc_xleft, spc_xright, spc_ybottom, spc_ytop;  // specified bounds; VEX_UNSET if not given
    int preserve_xscale, preserve_yscale;  // keep the pixel scale on resize
    double constant_aspect;  // > 0: x world units per y world unit per pixel
    int center_yscale;       // with constant_aspect: adjust y about its centre
    int xmode, ymode;        // VEX_MODE_*
    int wtran;               // VEX_WTRAN_*
    double xmin, xmax, ymin, ymax;  // fallback data bounds; VEX_UNSET at start
    char* name;       // null unless a host sets it
    QWidget* parent;  // the parent given at construction
    void* layer;      // a VexLayer to paint into, or null
};

class VexViewport : public VexConfigure, public QWidget {
public:
    // Throws "VexViewport::VexViewport: init() error" when init fails.
    explicit VexViewport(QWidget* parent);
    ~VexViewport() override;

    VexViewport(const VexViewport&) = delete;
    VexViewport& operator=(const VexViewport&) = delete;

    // Throws "VexViewport::init: setParent() error" when reparenting fails.
    void init(QWidget* parent);

    // Puts an item in grid cell 0,0 (covering the viewport) and raises it.
    void registerItem(QWidget* item);
    void setLayer(void* layer);
    void registerPaintCallback(Vex_EventCallbackProc proc, Gx_ClientData clientData);
    // The next draw calls the paint callback with VEX_PAINT_STALE.
    void setPaintStale();
    // Calls the paint callback when a code is pending, then clears the code.
    virtual void paintCallback();

    // Typed forms of the zoom, center and translate options, which read their
    // text and call these. None repaints; the host asks for the repaint.
    // Zooms by the factors (below 1 zooms in) about world point (xw, yw), which
    // keeps its place on screen; 0, or -1 before the first draw.
    int zoomAbout(double xw, double yw, double xfactor, double yfactor);
    // Centres the view on world point (xwc, ywc), keeping the ranges; under
    // edp the projection centre moves there. 0, or -1 for a non-finite point.
    int centerOn(double xwc, double ywc);
    // Shifts the view by pixel offsets (as "xtranslate", "ytranslate"); the
    // bounds in effect follow at once.
    void setTranslation(int xoffset, int yoffset);
    // Makes the shifted view the specified bounds and the offsets 0 (as "apply").
    void applyTranslation();
    // Brings the bounds in effect up to date as the next draw will, so that a
    // second step before that draw starts from the first; 0, or -1 for an empty plot.
    int updateBounds();

    void computeBB();
    void draw(QPainter& painter);
    // Fills bblatmin, bblatmax, bblonmin, bblonmax from the bounds in effect.
    void computeMapBB();

    // Pixel <-> world through the viewport record; 0, or -1 when the plot
    // area is too small.
    int wcoords(double pixelx, double pixely, double* wcoordx, double* wcoordy, int no_wtran);
    int pcoords(double wcoordx, double wcoordy, double* pixelx, double* pixely, int no_wtran);
    // 1 when the pixel lies in the plot area (edges included), else 0.
    int isInsideViewport(int x, int y);
    // Outline of the view in world coordinates, 4*nside+1 points; the caller
    // deletes the result and its path. Null for an empty view.
    VexPolypointPath* getWcoordsBB(int nside);

    // While true (a VexDirectPaint is alive), the layers show no cached
    // pixmaps: each has the items that fill it paint straight onto the
    // painter the viewport is rendered with, so that a PDF or SVG page gets
    // their lines, shapes and text, and a raster layer its image alone. A
    // layer with a colour made transparent (VexLayer::maskColorTransparent)
    // still shows its masked pixmap.
    bool paintsDirect() const { return directPaint_ > 0; }

    VexviewportItem viewport;
    int debug;
    QGridLayout* layout;
    char* class_name;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class VexDirectPaint;
    int directPaint_ = 0;
};

// Switches a viewport to direct painting for its lifetime (scopes nest).
// Render the viewport (QWidget::render onto a PDF, SVG or printer painter)
// while one is alive.
class VexDirectPaint {
public:
    explicit VexDirectPaint(VexViewport* vp) : vp_(vp)
    {
        if (vp_)
            ++vp_->directPaint_;
    }
    ~VexDirectPaint()
    {
        if (vp_)
            --vp_->directPaint_;
    }
    VexDirectPaint(const VexDirectPaint&) = delete;
    VexDirectPaint& operator=(const VexDirectPaint&) = delete;

private:
    VexViewport* vp_;
};
