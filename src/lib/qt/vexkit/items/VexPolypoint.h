// An item that draws a set of points as symbols (point, cross, x, triangle,
// square, circle, star, diamond), focal-mechanism beachballs or free-form
// world outlines, each optionally labelled. Points come from data vectors
// (each label may carry attributes: "P01 {sz=10 sy=triangle}"), from outlines
// handed over as pointers ("path", "path_add<...>"), or are filled in by a
// host and styled through symbol codings (makeSymbol).
//
// Point records own their label, world outline and colours; beachball
// outlines belong to a process-wide cache that keeps a path alive while a
// point refers to it. Painting thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

#include "VexItem.h"
#include "vexkit_hittest.h"
#include "vexkit_transform.h"
#include "vexkit_xy.h"

class KeyedMap;
class QBrush;
class QPainterPath;
class QRect;
class QRectF;
class QPen;

// Symbol codes shared by the item, its points and symbol codings.
enum {
    VEX_SYMBOL_ITEM = 0,  // in a point: use the item's symbol
    VEX_SYMBOL_POINT = 1,
    VEX_SYMBOL_CROSS = 2,
    VEX_SYMBOL_X = 3,
    VEX_SYMBOL_TRIANGLE = 4,
    VEX_SYMBOL_SQUARE = 5,
    VEX_SYMBOL_CIRCLE = 6,
    VEX_SYMBOL_STAR = 7,
    VEX_SYMBOL_DIAMOND = 8,
    VEX_SYMBOL_BEACHBALL = 9,
    VEX_SYMBOL_PATH = 10
};

// The colours a coding gives points may be shared among them: set a point's
// colour with Vex_ParseColor or Vex_CopyColor, not by writing the QColor.
struct VexpolypointPoint {
    float x, y;             // world position
    char* label;            // owned; null: none
    int symbol;             // VEX_SYMBOL_*; 0 = the item's
    VexPolypointPath ppath; // world outline of a path point (path owned)
    int visibility;         // 0 hides the symbol (not the label)
    int size;               // pixels; 0 = the item's
    int xshift, yshift;     // label offset in pixels, set while drawing
    int nwrap;              // extra copies drawn 360 degrees apart, set while drawing
    int color;              // 0: item's fill and outline; otherwise the point's own
    double size_value, color_value;  // data behind size and colour (codings)
    Vex_Color fill, outline, text_foreground;
    int fader;              // 0: item's opacity; otherwise `opacity`
    double fader_value;     // data behind the opacity (codings)
    double opacity;
    Vex_Font font;          // not used for drawing
    double m[6];            // moment tensor of a beachball: Mxx, Myy, Mzz, Mxy, Mxz, Myz
    QPainterPath* P_nodes;  // compression areas in unit coordinates, from the cache
    Vex_Color fill_nodes, fill_path, outline_DC, outline_path;
};

struct VexpolypointItem {
    Vexheader header;    // not read
    QWidget* parent;     // not set
    int symbol;          // default symbol (1-8)
    int size;            // default size in pixels
    int show_symbols;
    int show_text;
    Vex_Color fill;
    Vex_Color fill_nodes;    // beachball compression areas
    Vex_Color fill_path;
    Vex_Color outline;
    Vex_Color outline_DC;    // stored, not drawn
    Vex_Color outline_path;
    Vex_Color text_foreground;
    Vex_Font font;
    KeyedMap* beachball_arr; // not used: the cache is VexPolypoint::beachball_arr
    int linewidth;
    int linewidth_path;
    int linestyle;           // 1, no option
    double opacity;
    double xmin, xmax, ymin, ymax;  // zero, not computed
    char* vechandle;         // last "vector"/"vector2" value
    int npts;
    VexpolypointPoint* point;                 // npts records (malloc)
    QList<VexpolypointPointPath>* paths;      // drawn symbols of the last paint
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

// A linear map from a data value to a coded quantity, clamped.
struct VexpolypointCodingScaling {
    double value1, coding1;
    double value2, coding2;
    double coding_min;  // 2e30: no lower clamp
    double coding_max;  // 2e30: no upper clamp
    double scale;       // (coding2 - coding1) / (value2 - value1), 0 for equal values
};

// Size and opacity modes of a coding.
enum {
    VEX_CODING_DEFAULT = 0,
    VEX_CODING_CONSTANT = 1,
    VEX_CODING_VALUE = 2,     // a value supplied by the caller
    VEX_CODING_AGE = 3,       // now - event time
    VEX_CODING_AGEREL = 4,    // reference epoch - event time
    VEX_CODING_AGERESID = 5,  // turned into VEX_CODING_VALUE by the caller
    VEX_CODING_MAG = 6,       // the preferred magnitude ("mag"); an extension
    VEX_CODING_UNCHANGED = -999999999  // leaves that property of the point alone
};

// Colour modes of a coding.
enum { VEX_COLOR_DEFAULT = 0, VEX_COLOR_CONSTANT = 1, VEX_COLOR_DEPTH = 2 };

struct VexpolypointCoding {
    int symbol;         // 0, 4-9
    int size;           // size mode
    int size_constant;
    double size_gain;
    VexpolypointCodingScaling size_scaling;
    int color;          // colour mode
    int fader;          // opacity mode
    double fader_constant;
    double fader_gain;
    VexpolypointCodingScaling fader_scaling;
    Vex_Color fi;       // fill for colour modes 0 and 1
    Vex_Color fin;      // beachball compression colour for colour modes 0 and 1
    Vex_Color ot;       // outline
    int linewidth;      // not set, not read
    // Depth colours beyond the classic ramp ("pal=", "dr="); zero: the classic
    // hue ramp over 0..650 km.
    int palette;        // VEX_PALETTE_* (vexkit_palette.h)
    double depth_min, depth_max;  // colours span these depths, clamped; max <= min: unset
    double depth_step;  // km per colour band; 0: continuous
};

// Parses a coding text ("sy=circle,sz=5,cl=depth,fd=age:0:1:7200:0:0:1,...")
// into a coding record that its owner zeroed once; words set only what they
// name. Unknown words, names and unreadable colours are skipped. Returns 0.
int vexkit_parse_coding(const char* text, VexpolypointCoding* coding);
// For programs that would rather refuse a mistyped coding than have it
// skipped: true when every word of `text` is key=value with a key the parser
// reads (sy, sz, szg, fd, fdg, cl, ot, fi, fin, pal, dr, and lw, which the
// built-in texts carry), else false with the first other word in *word.
bool vexkit_coding_words_known(const char* text, std::string* word);
// The fill colour the depth coding of `coding` gives a plain symbol at
// `depth` km (for legends); invalid for a non-finite depth.
QColor vexkit_coding_depth_color(const VexpolypointCoding* coding, double depth);

// Parses a size or opacity entry "mode:value1:coding1:value2:coding2:min:max"
// into `scaling` (missing fields keep their values) and returns its first
// field in `mode` when that is not null. Returns 0.
int vexkit_parse_coding_entry(const char* entry, char** mode, VexpolypointCodingScaling* scaling);

// Parses a colour into `colour`; an unreadable text leaves it as it was and
// the error register clean. Returns 0.
int vexkit_polypoint_parse_color(const char* text, Vex_Color* colour);

// Releases the colours a coding record holds.
void vexkit_clear_coding(VexpolypointCoding* coding);

// The size in pixels that the coding's size mode gives for a data value
// (the point's size_value), as makeSymbol sets it: 0 means the widget's size.
// A magnitude mode without a magnitude (a NaN value) gives the lower clamp,
// or the first anchor's size without one.
int vexkit_coded_size(const VexpolypointCoding* coding, double value);

class VexPolypoint : public VexItem {
public:
    // Throws "VexPolypoint::VexPolypoint: init() error." when init fails.
    explicit VexPolypoint(VexViewport* viewport);
    ~VexPolypoint() override;

    // Throws "VexPolypoint::init: setParent() error." when reparenting fails.
    void init(VexViewport* viewport);

    // Paints all points and labels and rebuilds `paths`.
    void draw(QPainter& painter) override;

    // Opacity point i is drawn with.
    double getOpacity(int i) const;

    // The drawn symbol nearest to widget pixel (x, y): its point index in
    // *imin (-1, with *dmin unchanged, when nothing is drawn), its distance
    // in *dmin and in *inside (may be null) whether its outline holds the
    // pixel.
    void findClosest(int x, int y, int* imin, double* dmin, int* inside);
    // New list (the caller's) of the point indices of all drawn symbols whose
    // outline holds the pixel, the nearest centre last.
    QList<int>* findInside(int x, int y);

    // Releases every point and its contents; npts becomes 0.
    void freePoints();
    // Releases what one point record owns (label, outline, colours, font,
    // beachball reference) and nulls those fields.
    static void freePoint(VexpolypointPoint* point);

    // Applies a coding to a point whose data values are filled in. Returns 0.
    static int makeSymbol(VexpolypointCoding* coding, VexpolypointPoint* point);
    // Applies a coding to `n` points as makeSymbol does to each, large sets
    // on the worker pool (beachball codings, which share the outline cache,
    // and the reference path one point after another). Returns 0.
    static int makeSymbols(VexpolypointCoding* coding, VexpolypointPoint* points, int n);

    // Rendered symbol images, reused across paints and items, keyed by
    // symbol, size, line width, colours and half-pixel position. Past this
    // many bytes (48 MiB) the least recently used ones are dropped (the
    // reference path drops all of them).
    static size_t symbol_image_budget;
    // Forgets them all.
    static void resetSymbolImages();
    // Symbol images rendered so far.
    static long symbolImagesRendered();

    // Makes the point a beachball of its tensor `m` (symbol 9, P_nodes set)
    // through the cache. 0 also when the tensor gives no beachball (the
    // point is then unchanged); -1 when the cache cannot be made.
    static int makeBeachballPoint(VexpolypointPoint* point);

    // The beachball cache: key "%g %g %g %g %g %g" of the tensor -> its
    // QPainterPath* (null when no beachball could be made). Created on first
    // use; discarded when a new tensor would exceed beachball_cache_limit.
    static KeyedMap* beachball_arr;
    static int beachball_cache_limit;  // 100000
    // Tensors computed through the moment-tensor service so far.
    static long beachballComputations();
    // Discards the cache; paths still used by points stay alive until freed.
    static void resetBeachballCache();

    // Off (the default): points are drawn in index order. On: the largest
    // symbols first and points of one size in index order, so small symbols
    // stay visible over large ones. Items with path points keep index order
    // (a path's points are drawn as one run).
    void setLargestFirst(bool on) { largestFirst_ = on; }
    bool largestFirst() const { return largestFirst_; }

    VexpolypointItem polypoint{};

private:
    class PathRecorder;
    class Placer;
    struct SymbolPass;
    // What each entry of `paths` holds, so that a repaint can move an
    // outline instead of building it again.
    struct PathStamp {
        int symbol, size;  // symbol -1: anything else
        double x, y;       // centre pixel
    };

    // Drops the point's hold on its cached beachball outline.
    static void releaseBeachball(VexpolypointPoint* point);
    // One drawn copy of beachball point `ipt` at world (xpt, ypt).
    void drawBeachballCopy(QPainter& painter, QPainterPath* target, int ipt, double xpt, double ypt,
                           double xonepixel, double yonepixel, int size, const QColor* fill,
                           const QColor* outline);
    void drawBeachball(QPainter& painter, QPainterPath* target, int ipt, double xpt, double ypt,
                       double north, double xonepixel, double yonepixel, int size,
                       const QColor* fill, const QColor* fill_nodes, const QColor* outline);
    // The pixel path of a path point's world points (xs, ys: scratch).
    QPainterPath* pixelPath(const VexPolypointPath& ppath, std::vector<double>& xs,
                            std::vector<double>& ys) const;
    // A path point made ready to paint without a painter.
    struct PathPaint {
        const QColor* outline = nullptr;
        const QColor* fill = nullptr;
        double opacity = 1.0;
        bool made = false;                   // it has a pixel path: the opacity is set
        std::unique_ptr<QPainterPath> path;  // what to draw; null: nothing
    };
    // What preparing a path point needs of the painter.
    struct PathClip {
        bool reach = false;         // the painter clips: trim to the reaches
        QRectF line_reach, fill_reach;  // for outlined and for plain paths
        QPointF device_origin;      // device pixel of plot pixel (0, 0)
    };
    PathClip pathClip(const QPainter& painter) const;
    void preparePathPoint(int i, const PathClip& clip, std::vector<double>& xs,
                          std::vector<double>& ys, PathPaint* out) const;
    // Sets the pen, brush and opacity of the point and draws `path` (its
    // own or a copy; null: none).
    void paintPathPoint(QPainter& painter, const PathPaint& pp, const QPainterPath* path,
                        const QPen& noPen, const QBrush& noBrush) const;
    // Draws the run of path points from `first` (points that draw nothing
    // may lie between them) and returns the index after it: many at once
    // are prepared on the worker pool and, on a raster image, painted there
    // in bands of rows.
    int drawPaths(QPainter& painter, int first, const QPen& noPen, const QBrush& noBrush);
    bool paintPathBands(QPainter& painter, const std::vector<PathPaint>& paints,
                        const QPen& noPen, const QBrush& noBrush) const;
    // The box in plot pixels beyond which nothing stroked `linewidth` wide
    // shows through the painter's clip; false when the painter gives none.
    bool clipReach(const QPainter& painter, int linewidth, QRectF* reach) const;
    // The path points from `first` that make one run, in `run`; returns the
    // index after it.
    int pathRun(int first, std::vector<int>* run) const;
    // Prepares and paints the run's path points one after another.
    void paintPathsInTurn(QPainter& painter, const std::vector<int>& run, const PathClip& clip,
                          const QPen& noPen, const QBrush& noBrush);

    // Readies the painter (the plot as its clip, antialiasing) and gives
    // the plot-world size of a pixel; false when nothing can be painted.
    bool beginPaint(QPainter& painter, QRect* plot, double* xonepixel, double* yonepixel) const;
    // Whether symbols are drawn; without them labels sit on their points.
    bool showsSymbols();
    // Draws point i in the pass and returns the next point to draw: a run
    // of path points is drawn at once.
    int drawPoint(SymbolPass& pass, int i);
    // Draws the points of a pass whose symbols are blended into the
    // painter's image: most are placed on the worker pool.
    void drawPlaced(SymbolPass& pass);
    void drawLabels(QPainter& painter);

    // The kept plain paths (VexPolypointReference.cpp) that the fast ones
    // hand over to when GxReference::Symbols is on: depth colours through
    // their texts, many points coded one after another, symbol images
    // through QPainter one point at a time and their cache emptied when
    // full, path points whole and one by one.
    static int makeSymbolsReference(VexpolypointCoding* coding, VexpolypointPoint* points, int n);
    void drawReference(QPainter& painter);
    int drawPathsReference(QPainter& painter, int first, const QPen& noPen, const QBrush& noBrush);

    // The order the points are drawn in (see setLargestFirst): null for
    // index order, else the point indices, remade for each paint.
    const std::vector<int>* drawOrder();

    bool largestFirst_ = false;
    std::vector<int> drawOrder_;
    std::vector<PathStamp> pathStamps_;
    // The world points of the path being drawn, kept so that a frame of
    // many paths allocates them once.
    std::vector<double> pathXs_, pathYs_;
};

// Drawn symbol outlines: appends the closed polygon of a unit vertex table
// (x right, y up), or a circle, of `size` pixels about the plot-world point
// (x, y) to `path` in widget pixels. xonepixel, yonepixel: plot-world size
// of one pixel. The circle also gives its centre pixel and signed pixel
// semi-axes when asked (null to skip).
void vexkit_polypoint_shape(VexviewportItem* viewport, QPainterPath* path, int npts,
                            const double (*vertices)[2], int size, double x, double y,
                            double xonepixel, double yonepixel);
void vexkit_polypoint_circle(VexviewportItem* viewport, QPainterPath* path, int size, double x,
                             double y, double xonepixel, double yonepixel, double* xc, double* yc,
                             double* xsc, double* ysc);
