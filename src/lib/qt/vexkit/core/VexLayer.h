// A cached drawing surface: a transparent pixmap the size of the viewport into
// which items (and the viewport itself) paint only while the layer is stale,
// and which the layer widget shows.
#pragma once

#include "VexItem.h"

#include <functional>

class QColor;
class QPixmap;

struct VexlayerItem {
    QWidget* parent;     // null
    int stale;           // 1 while the pixmap waits for the items that use it
    double opacity;      // option "opacity"; stored, not applied by the layer
    QPixmap* pixmap;     // the cache, owned; null until the first setSize
    QColor* mask_color;  // made transparent when shown; borrowed; null = none
    VexViewport* vp;
    VexviewportItem* viewport;
};

class VexLayer : public VexItem {
public:
    // Throws "VexLayer::VexLayer: init() error." when init fails.
    explicit VexLayer(VexViewport* vp);
    ~VexLayer() override;

    // Throws "VexLayer::init: setParent() error." when reparenting fails.
    void init(VexViewport* vp);

    // Creates a transparent w x h pixmap (and marks the layer stale) when
    // there is none or its size differs.
    void setSize(int w, int h);
    // Marks the layer for redrawing and empties the pixmap (unless it is
    // still empty from the last call).
    void setStale();
    bool isStale() const { return layer.stale != 0; }
    // Nothing changed the pixmap since setStale cleared it.
    bool isClear() const;

    // No mask colour / make `color` transparent when shown (not copied).
    void maskColorTransparent();
    void maskColorTransparent(QColor* color);

    // Runs `paint` with a painter on the pixmap's pixels. The pixels are
    // lent to a raster image for the time of the paint, so that drawing
    // code sees an image it may write into directly (symbols blended
    // straight into rows, shapes painted in bands on several threads); the
    // pixmap holds them again afterwards, with the same bytes as painting
    // on the pixmap itself would leave. Nothing happens without a pixmap.
    void paintPixels(const std::function<void(QPainter&)>& paint);

    // Shows the pixmap (applying the mask colour to freshly drawn content).
    void draw(QPainter& painter) override;

    // Among the layer widget and the visible items painting into it, the one
    // stacked highest: it paints last in a repaint, so it ends the stale
    // period. Qt paints siblings bottom to top; if the layer cleared the flag
    // when shown, items stacked above it would never redraw after setStale.
    QWidget* lastPainter() const;
    // Told by an item after it drew into the pixmap. An item above the layer
    // drew after the pixmap was shown: the layer shows it at its next paint,
    // and the last such item clears the stale flag and asks for that paint.
    void itemDrew(QWidget* item);

    VexlayerItem layer{};

protected:
    // Shows the pixmap, then clears the stale flag unless items stacked above
    // still have to draw into it.
    void paintEvent(QPaintEvent* event) override;

private:
    bool stackedAbove(const QWidget* item) const;
    void clearPixmap();
    // In a direct paint: the viewport (when it paints into this layer) and
    // then, bottom to top, every shown item that fills this layer, onto
    // `painter`.
    void paintItemsDirect(QPainter& painter);

    bool showPending_ = false;  // drawn into after it was last shown
    bool cleared_ = false;      // the pixmap was cleared while its key was clearedKey_
    qint64 clearedKey_ = 0;
};
