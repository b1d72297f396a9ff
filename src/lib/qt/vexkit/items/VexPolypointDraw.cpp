// Drawing the point item: a paint's symbol pass point by point (beachballs,
// symbols larger than their images, path points, copies across the date
// line), its labels, and the hand-over of most symbols to the placing on
// the worker pool (VexPolypointPlace.cpp) when they are blended straight
// into the painter's image.
#include "VexPolypoint_p.h"

#include <QFont>

#include <algorithm>
#include <cmath>

#include "gx_reference_p.h"
#include "vexkit_text.h"
#include "vexkit_transform.h"
#include "vexkit_util.h"

using vexkit_polypoint::first_copy;
using vexkit_polypoint::label_shift;
using vexkit_polypoint::outside_plot;

namespace {

// Sprites may be queued for blending between its making and its end:
// whatever paints otherwise first lets them land, so the order of points
// holds.
class DirectBlend {
public:
    DirectBlend(SymbolSprites& cache, QPainter& painter, const QRect& clip, bool on) : cache_(cache)
    {
        if (on)
            cache_.begin(painter, clip);
    }
    // Unwinding or not, this must not throw: short of memory, the symbols
    // still queued are not drawn.
    ~DirectBlend()
    {
        try {
            cache_.end();
        } catch (...) {
            cache_.abandon();
        }
    }
    DirectBlend(const DirectBlend&) = delete;
    DirectBlend& operator=(const DirectBlend&) = delete;

private:
    SymbolSprites& cache_;
};

}  // namespace

// False means nothing can be drawn: there is no viewport, or its scales cannot be had. In the
// second case the painter's clip and antialiasing have already been changed. The two outputs are
// the size of one pixel in axis units: with w = 500 and xscale = 0.01, an x pixel is 1 / 5 = 0.2.
bool VexPolypoint::beginPaint(QPainter& painter, QRect* plot, double* xonepixel,
                              double* yonepixel) const
{
    VexviewportItem* vp = polypoint.viewport;
    if (!vp)
        return false;
    *plot = QRect(vp->mleft, vp->mtop, vp->w - vp->mleft - vp->mright, vp->h - vp->mtop - vp->mbottom);
    painter.setClipRect(*plot, Qt::ReplaceClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    int w = 0, h = 0;
    double xstart, xend, xscale, ystart, yend, yscale;
    if (vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) != 0)
        return false;
    *xonepixel = 1.0 / (w * xscale);
    *yonepixel = 1.0 / (h * yscale);
    return true;
}

// Decides on the item's own two colours alone; those of single points do not count here. When no
// symbols are shown the label shifts are zeroed, since those left by an earlier paint would keep
// the labels away from their points.
bool VexPolypoint::showsSymbols()
{
    if (polypoint.show_symbols && (polypoint.fill.color || polypoint.outline.color))
        return true;
    for (int i = 0; i < polypoint.npts; ++i)
        polypoint.point[i].xshift = polypoint.point[i].yshift = 0;
    return false;
}

void VexPolypoint::draw(QPainter& painter)
{
    if (gx_reference(GxReference::Symbols)) {
        drawReference(painter);
        return;
    }
    QRect plot;
    double xonepixel = 0.0, yonepixel = 0.0;
    if (!beginPaint(painter, &plot, &xonepixel, &yonepixel))
        return;
    // Built before the test for symbols: a paint that shows none still runs the recorder's
    // destructor, with no slot used, which empties the list and leaves no old outline to be hit.
    PathRecorder recorder(polypoint.paths, pathStamps_);
    if (showsSymbols()) {
        SymbolPass pass(painter, recorder, polypoint.viewport, xonepixel, yonepixel,
                        &SymbolSprites::draw, &VexPolypoint::drawPaths);
        // Ends with this block, so queued sprites have landed before drawLabels() paints over
        // them.
        const DirectBlend direct(pass.sprites, painter, plot, pass.spritesUsable);
        if (pass.sprites.direct()) {
            drawPlaced(pass);
        } else if (const std::vector<int>* order = drawOrder()) {
            // The returned index can be ignored: drawOrder() gives no order when there is a path
            // point, the one kind that consumes more than itself.
            for (const int i : *order)
                drawPoint(pass, i);
        } else {
            for (int i = 0; i < polypoint.npts;)
                i = drawPoint(pass, i);
        }
    }
    drawLabels(painter);
}

// Null means drawing by index. Otherwise the result is the drawOrder_ member, which the next call
// may rewrite. Sizes 5, 10, 5 have ranks 5, 0, 5, so the running sums start rank 0 at place 0 and
// rank 5 at place 1, giving the order 1, 0, 2.
const std::vector<int>* VexPolypoint::drawOrder()
{
    if (!largestFirst_ || polypoint.npts < 2)
        return nullptr;
    // A counting sort on the size: stable, so points of one size keep their
    // order, and linear, as it runs for every paint.
    int largest = 0;
    for (int i = 0; i < polypoint.npts; ++i) {
        const VexpolypointPoint& p = polypoint.point[i];
        if ((p.symbol ? p.symbol : polypoint.symbol) == VEX_SYMBOL_PATH)
            return nullptr;
        largest = std::max(largest, std::max(p.size ? p.size : polypoint.size, 0));
    }
    // Ranks run from 0 to `largest` and each is counted one place up, hence two elements more than
    // `largest`.
    std::vector<int> starts(static_cast<size_t>(largest) + 2, 0);
    auto rank = [&](const VexpolypointPoint& p) {
        return largest - std::max(p.size ? p.size : polypoint.size, 0);  // largest first
    };
    for (int i = 0; i < polypoint.npts; ++i)
        ++starts[static_cast<size_t>(rank(polypoint.point[i])) + 1];
    for (size_t k = 1; k < starts.size(); ++k)
        starts[k] += starts[k - 1];
    drawOrder_.resize(static_cast<size_t>(polypoint.npts));
    for (int i = 0; i < polypoint.npts; ++i)
        drawOrder_[static_cast<size_t>(starts[static_cast<size_t>(rank(polypoint.point[i]))]++)] = i;
    return &drawOrder_;
}

// Draws point i with its copies and returns the index to go on with: i + 1, or the end of the run
// for a path point. Placer::consume() also comes here, for points it cannot queue.
int VexPolypoint::drawPoint(SymbolPass& pass, int i)
{
    VexviewportItem* vp = polypoint.viewport;
    QPainter& painter = pass.painter;
    VexpolypointPoint& p = polypoint.point[i];
    const double opacity = p.fader ? p.opacity : polypoint.opacity;
    // The negated test also skips a NaN opacity.
    if (!p.visibility || !(opacity > 0.0))
        return i + 1;
    const int symbol = p.symbol ? p.symbol : polypoint.symbol;
    if (symbol == VEX_SYMBOL_PATH) {
        pass.sprites.flush();
        const int next = (this->*pass.drawPaths)(painter, i, pass.noPen, pass.noBrush);
        // drawPaths() sets pen, brush and opacity on the painter itself, so what the pass
        // remembers of them no longer holds. No opacity that gets past the test above equals -1,
        // which forces the next setOpacity().
        pass.pens.invalidate();
        pass.lastOpacity = -1.0;
        return next;
    }
    double xpt = p.x, ypt = p.y;
    if (!std::isfinite(xpt) || !std::isfinite(ypt))
        return i + 1;
    // nwrap counts the copies after the first. With nwrap = 2 and a first copy at -350, the loop
    // below goes through -350, 10 and 370.
    const int nwrap = pass.cylindrical ? first_copy(vp, &xpt) : 0;
    p.nwrap = nwrap;
    const int size = p.size ? p.size : polypoint.size;
    // A point with `color` set brings both colours: a null one means no fill or no outline and
    // does not fall back to the item's, unlike a size or symbol of 0.
    const QColor* fill = p.color ? p.fill.color : polypoint.fill.color;
    const QColor* outline = p.color ? p.outline.color : polypoint.outline.color;
    const bool beachball = symbol == VEX_SYMBOL_BEACHBALL;
    if (!beachball && !fill && !outline)
        return i + 1;
    const bool sprite =
        pass.spritesUsable && !beachball && size >= 0 && size <= SymbolSprites::kMaxSize;
    const QRgb fillRgb = sprite && fill ? fill->rgba() : 0u;
    const QRgb outlineRgb = sprite && outline ? outline->rgba() : 0u;

    for (int k = 0; k <= nwrap; ++k, xpt += 360.0) {
        double pixelx = 0.0, pixely = 0.0;
        vexkit_get_pcoords(vp, xpt, ypt, &pixelx, &pixely, 0, 0);
        const int px = vexkit_round(pixelx), py = vexkit_round(pixely);
        if (outside_plot(vp, px, py, size))
            break;
        // Queued sprites carry their own opacity.
        const bool queued = sprite && pass.sprites.direct();
        if (opacity != pass.lastOpacity && !queued) {
            painter.setOpacity(opacity);
            pass.lastOpacity = opacity;
        }
        if (beachball) {
            pass.sprites.flush();
            drawBeachballCopy(painter, pass.recorder.add(i, pixelx, pixely), i, xpt, ypt,
                              pass.xonepixel, pass.yonepixel, size, fill, outline);
            pass.pens.invalidate();
            continue;
        }
        if (k == 0)
            label_shift(symbol, size, &p.xshift, &p.yshift);
        if (queued) {
            // Nothing needs the outline yet, as the sprite draws the symbol, so building it waits
            // for PathRecorder::finish().
            pass.recorder.addSymbolLater(i, pixelx, pixely, symbol, size);
            pass.sprites.draw(painter, symbol, size, polypoint.linewidth, fill, fillRgb, outline,
                              outlineRgb, pixelx, pixely, opacity);
            continue;
        }
        QPainterPath* path = pass.recorder.addSymbol(i, pixelx, pixely, symbol, size);
        if (sprite) {
            (pass.sprites.*pass.drawImage)(painter, symbol, size, polypoint.linewidth, fill, fillRgb,
                                           outline, outlineRgb, pixelx, pixely, opacity);
        } else {
            // A symbol too large for a sprite may follow queued ones, which must be in the image
            // before it is painted on top.
            pass.sprites.flush();
            pass.pens.set(painter, outline, polypoint.linewidth, fill);
            painter.drawPath(*path);
        }
    }
    return i + 1;
}

// Reads the shifts that the symbol pass leaves in the points, so it has to run after that pass.
void VexPolypoint::drawLabels(QPainter& painter)
{
    if (!polypoint.show_text || !polypoint.text_foreground.color)
        return;
    const QFont font = polypoint.font.font ? *polypoint.font.font : QFont();
    // Labels are not faded with the last symbol drawn.
    painter.setOpacity(1.0);
    vexkit_setup_text(painter, *polypoint.text_foreground.color, font);
    for (int i = 0; i < polypoint.npts; ++i) {
        const VexpolypointPoint& p = polypoint.point[i];
        if (p.label)
            vexkit_scaletext_draw(painter, polypoint.viewport, p.x, p.y, p.xshift, p.yshift, font,
                                  "sw", 0.0, p.label);
    }
}
