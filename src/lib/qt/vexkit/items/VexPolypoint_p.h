// What the point item's files share: the placing and shape helpers, the pen
// cache, the list of drawn outlines a paint fills and the state of one
// paint's symbol pass. Internal.
#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "GxWorkerPool.h"
#include "VexPolypoint.h"
#include "VexPolypointSprites_p.h"

namespace vexkit_polypoint {

// Copies of a point across the date line are bounded for absurd x ranges.
constexpr int kMaxWraps = 1000;

// Qt takes no negative pen width: it warns and keeps its one-pixel default.
// A negative outline width is that one-pixel outline, without the warning.
Q_DECL_HIDDEN void setOutlineWidth(QPen& pen, int width);

// The pen symbols are outlined with.
Q_DECL_HIDDEN QPen symbol_pen(const QColor& colour, int width);

// A full ellipse from its 0 degree point, anticlockwise on screen, in four
// cubic segments (as QPainterPath::arcTo makes it, without its trigonometry).
Q_DECL_HIDDEN void add_ellipse(QPainterPath* path, double cx, double cy, double rx, double ry);

// The outline of a symbol centred at pixel (cx, cy), y down. Drawn symbols
// are built here in pixels: one plot-world pixel (xonepixel, yonepixel) is
// exactly one pixel on every axis mode, so this equals the outline made
// from plot-world vertices (vexkit_polypoint_shape), without its
// transforms.
Q_DECL_HIDDEN void append_symbol(QPainterPath* path, int symbol, int size, double cx, double cy);

// Where a symbol's label goes, from the point, in pixels (y up).
inline void label_shift(int symbol, int size, int* xshift, int* yshift)
{
    switch (symbol) {
    case VEX_SYMBOL_SQUARE:
        *xshift = 0;
        *yshift = size + 5;
        break;
    case VEX_SYMBOL_CIRCLE:
        *xshift = *yshift = static_cast<int>(0.8 * size);
        break;
    case VEX_SYMBOL_TRIANGLE:
    case VEX_SYMBOL_STAR:
    case VEX_SYMBOL_DIAMOND:
        *xshift = *yshift = static_cast<int>(0.5 * size);
        break;
    default:
        *xshift = *yshift = 1;
        break;
    }
}

// For a cylindrical map: moves the longitude *x to its first copy at or
// right of the left edge and returns how many more copies 360 degrees apart
// still fit left of the right edge.
inline int first_copy(const VexviewportItem* vp, double* x)
{
    double& xpt = *x;
    if (xpt < vp->xleft || xpt >= vp->xleft + 360.0) {
        double d = std::fmod(xpt - vp->xleft, 360.0);
        if (d < 0.0)
            d += 360.0;
        xpt = vp->xleft + (d >= 360.0 ? 0.0 : d);
    }
    const double span = (vp->xright - xpt) / 360.0;
    return span >= 1.0 ? static_cast<int>(std::min<double>(std::floor(span), kMaxWraps)) : 0;
}

// Whether a symbol of `size` centred at pixel (px, py) lies wholly beyond
// the plot.
inline bool outside_plot(const VexviewportItem* vp, int px, int py, int size)
{
    return px + size < vp->mleft || px - size > vp->w - vp->mright || py + size < vp->mtop ||
           py - size > vp->h - vp->mbottom;
}

// Calls work(begin, end) over [0, n) in chunks: on the worker pool from
// `parallel` items on, on this thread otherwise.
template <class Work>
void for_chunks(size_t n, size_t chunk, size_t parallel, const Work& work)
{
    GxWorkerPool& pool = GxWorkerPool::shared();
    if (n < parallel || pool.size() < 2) {
        work(size_t(0), n);
        return;
    }
    std::atomic<size_t> next{0};
    pool.run([&](int, int) {
        for (size_t begin = next.fetch_add(chunk); begin < n; begin = next.fetch_add(chunk))
            work(begin, std::min(begin + chunk, n));
    });
}

// Pen and brush of the symbol pass, changed only when a symbol needs other
// ones (most points of a coded set share them).
class Q_DECL_HIDDEN PenCache {
public:
    PenCache(const QPen& noPen, const QBrush& noBrush) : noPen_(noPen), noBrush_(noBrush) {}

    void set(QPainter& painter, const QColor* outline, int width, const QColor* fill)
    {
        const bool penSame = valid_ && hasOutline_ == (outline != nullptr) &&
                             (!outline || (outline->rgba() == outlineRgb_ && width == width_));
        if (!penSame) {
            if (outline) {
                painter.setPen(symbol_pen(*outline, width));
                outlineRgb_ = outline->rgba();
                width_ = width;
            } else {
                painter.setPen(noPen_);
            }
            hasOutline_ = outline != nullptr;
        }
        const bool brushSame = valid_ && hasFill_ == (fill != nullptr) &&
                               (!fill || fill->rgba() == fillRgb_);
        if (!brushSame) {
            if (fill) {
                painter.setBrush(QBrush(*fill, Qt::SolidPattern));
                fillRgb_ = fill->rgba();
            } else {
                painter.setBrush(noBrush_);
            }
            hasFill_ = fill != nullptr;
        }
        valid_ = true;
    }
    // Someone else changed the painter's pen or brush.
    void invalidate() { valid_ = false; }

private:
    const QPen& noPen_;
    const QBrush& noBrush_;
    bool valid_ = false;
    bool hasOutline_ = false, hasFill_ = false;
    QRgb outlineRgb_ = 0, fillRgb_ = 0;
    int width_ = 0;
};

}  // namespace vexkit_polypoint

// Fills the item's list of drawn symbols for one paint. The list, its path
// objects and their outlines are reused: a symbol whose entry held the same
// shape is moved there (a repaint after a pan or zoom), any other outline
// is rebuilt in the cleared path, which keeps its memory.
class Q_DECL_HIDDEN VexPolypoint::PathRecorder {
public:
    PathRecorder(QList<VexpolypointPointPath>*& list, std::vector<PathStamp>& stamps);
    ~PathRecorder();
    PathRecorder(const PathRecorder&) = delete;
    PathRecorder& operator=(const PathRecorder&) = delete;

    // A new entry with an empty path to fill.
    QPainterPath* add(int ipt, double x, double y);

    // A new entry holding the symbol's outline.
    QPainterPath* addSymbol(int ipt, double x, double y, int symbol, int size);

    // The same for a symbol not drawn from its outline: the entry is filled
    // by finish(), which spreads large sets over the worker pool (each entry
    // is a record of its own, so their memory latency overlaps).
    void addSymbolLater(int ipt, double x, double y, int symbol, int size)
    {
        later_.push_back(Later{reserve(), ipt, symbol, size, x, y});
    }

    // Room for `count` entries left for later, in order: laterAt() fills
    // them from any thread. Returns the first's place among them and, in
    // *slot, its entry.
    size_t laterRoom(size_t count, int* slot);

    void laterAt(size_t at, int slot, int ipt, double x, double y, int symbol, int size)
    {
        later_[at] = Later{slot, ipt, symbol, size, x, y};
    }

    // Fills the entries left for later.
    void finish();

private:
    struct Later {
        int slot, ipt, symbol, size;
        double x, y;
    };
    static constexpr size_t kParallelEntries = 2000, kChunk = 512;

    static std::vector<Later>& kept_later();

    // The next entry's index; a new entry gets a path of its own.
    int reserve()
    {
        const int slot = used_++;
        grow(used_);
        return slot;
    }

    // Entries up to `size`; new ones get paths of their own.
    void grow(int size)
    {
        while (list_->size() < size) {
            list_->append({0, 0, 0, new QPainterPath()});
            stamps_.push_back(PathStamp{-1, 0, 0.0, 0.0});
        }
    }

    // Points the entry at point `ipt` and returns its path.
    static QPainterPath* enter(VexpolypointPointPath& entry, PathStamp& stamp, int ipt, double x,
                               double y);
    // Moves the outline the entry held there, or builds it.
    static QPainterPath* fillSymbol(VexpolypointPointPath& entry, PathStamp& stamp, int ipt,
                                    double x, double y, int symbol, int size);

    QList<VexpolypointPointPath>* list_;
    std::vector<PathStamp>& stamps_;
    // Kept across paints (painting thread only): a fresh one would take
    // its pages from the system again each paint.
    std::vector<Later>& later_ = kept_later();
    int used_ = 0;
};

// What the points of one paint's symbol pass share, and how it draws a
// symbol image and a run of path points: the fast ways, or the kept plain
// ones of the reference paint.
struct Q_DECL_HIDDEN VexPolypoint::SymbolPass {
    using ImageWay = void (SymbolSprites::*)(QPainter&, int symbol, int size, int linewidth,
                                             const QColor* fill, QRgb fillRgb, const QColor* outline,
                                             QRgb outlineRgb, double x, double y, double opacity);
    using PathsWay = int (VexPolypoint::*)(QPainter&, int first, const QPen&, const QBrush&);

    SymbolPass(QPainter& p, PathRecorder& r, const VexviewportItem* vp, double xone, double yone,
               ImageWay image, PathsWay paths)
        : painter(p), recorder(r), drawImage(image), drawPaths(paths), xonepixel(xone),
          yonepixel(yone), spritesUsable(SymbolSprites::usable(p)),
          spriteScale(SymbolSprites::scale_of(p)),
          cylindrical(vp->wtran == VEX_WTRAN_MERC || vp->wtran == VEX_WTRAN_GEOG)
    {
    }

    QPainter& painter;
    PathRecorder& recorder;
    const ImageWay drawImage;
    const PathsWay drawPaths;
    const double xonepixel, yonepixel;  // plot-world size of a pixel
    const QPen noPen{Qt::NoPen};
    const QBrush noBrush{Qt::NoBrush};
    vexkit_polypoint::PenCache pens{noPen, noBrush};
    SymbolSprites& sprites = SymbolSprites::instance();
    const bool spritesUsable;  // the painter takes symbol images
    const int spriteScale;     // at this many device pixels per logical one
    const bool cylindrical;
    double lastOpacity = -1.0;  // the painter's, when set by the pass
};
