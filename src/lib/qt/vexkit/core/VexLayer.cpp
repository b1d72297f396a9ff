#include "VexLayer.h"

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "gx_reference_p.h"
#include "vexkit_bands.h"

namespace {

Gx_ConfigureSpec layerTable[] = {
    {"double", "opacity", "1.0", offsetof(VexlayerItem, opacity), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame layerFrame = {
    "VexLayer", "layer", false, false, VEX_ITEM_GRID,
    "VexLayer::VexLayer: init() error.", "VexLayer::init: setParent() error.",
};

}  // namespace

VexLayer::VexLayer(VexViewport* vp) : VexItem(layerFrame)
{
    construct([&] { init(vp); });
}

VexLayer::~VexLayer()
{
    delete layer.pixmap;
}

void VexLayer::init(VexViewport* vp)
{
    // initItem zeroes the whole record, pointer included, so the pixmap must be released before
    // that call or it would leak.
    delete layer.pixmap;  // a repeated init starts over
    initItem(vp, layer, layerTable);
}

void VexLayer::setSize(int w, int h)
{
    // On a high-density screen the pixmap holds the device's own pixels:
    // w x h logical pixels of ratio r are (w r) x (h r) of its pixels.
    const qreal ratio = devicePixelRatioF();
    const int pw = ratio == 1.0 ? w : int(std::ceil(w * ratio));
    const int ph = ratio == 1.0 ? h : int(std::ceil(h * ratio));
    if (layer.pixmap && layer.pixmap->width() == pw && layer.pixmap->height() == ph &&
        layer.pixmap->devicePixelRatioF() == ratio)
        return;
    if (debug)
        printf("Clearing layer %s.\n", debugName(this));
    delete layer.pixmap;
    layer.pixmap = new QPixmap(pw, ph);
    layer.pixmap->setDevicePixelRatio(ratio);
    layer.pixmap->fill(Qt::transparent);
    setStale();
}

void VexLayer::setStale()
{
    layer.stale = 1;
    if (!layer.pixmap)
        return;
    // Several map layers share one pixmap and each marks it stale: a pixmap
    // nobody drew into since it was cleared is still clear. Any painting,
    // fill or mask detaches the pixmap and so changes its cache key.
    if (!gx_reference(GxReference::LayerPaint) && cleared_ && layer.pixmap->cacheKey() == clearedKey_)
        return;
    clearPixmap();
    // A pixmap being painted on is not filled.
    cleared_ = !layer.pixmap->paintingActive();
    clearedKey_ = layer.pixmap->cacheKey();
}

void VexLayer::clearPixmap()
{
    QPixmap* pixmap = layer.pixmap;
    if (gx_reference(GxReference::FrameBlits) || pixmap->paintingActive() ||
        pixmap->toImage().format() != QImage::Format_ARGB32_Premultiplied) {
        pixmap->fill(Qt::transparent);
        return;
    }
    // Transparent is all zero bytes premultiplied. Handed over as in
    // paintPixels, the image is the pixels' only owner and clears them in
    // place.
    QImage image = pixmap->toImage();
    *pixmap = QPixmap();
    vexkit_clear_image(image);
    *pixmap = QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
}

bool VexLayer::isClear() const
{
    return layer.pixmap && cleared_ && layer.pixmap->cacheKey() == clearedKey_;
}

void VexLayer::maskColorTransparent()
{
    layer.mask_color = nullptr;
}

void VexLayer::maskColorTransparent(QColor* color)
{
    layer.mask_color = color;
}

QWidget* VexLayer::lastPainter() const
{
    const QWidget* parent = parentWidget();
    if (!parent)
        return const_cast<VexLayer*>(this);
    const QObjectList& siblings = parent->children();
    // Children are listed bottom to top, so the search runs from the top down and stops at the
    // layer itself. With children grid, layer, map, logo, where only the map uses the layer, the
    // logo is skipped and the map is returned. Hidden items are passed over because they would
    // never paint and the layer would stay stale.
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        if (*it == this)
            return const_cast<VexLayer*>(this);
        auto* item = dynamic_cast<VexItem*>(*it);
        if (item && !item->isHidden() && item->usesLayer(this))
            return item;
    }
    return const_cast<VexLayer*>(this);
}

bool VexLayer::stackedAbove(const QWidget* item) const
{
    const QWidget* parent = parentWidget();
    // Stacking order exists only among siblings, so an item with another parent does not count as
    // above.
    if (!parent || item->parentWidget() != parent)
        return false;
    const QObjectList& siblings = parent->children();
    return siblings.indexOf(const_cast<QWidget*>(item)) > siblings.indexOf(const_cast<VexLayer*>(this));
}

void VexLayer::itemDrew(QWidget* item)
{
    // An item below the layer paints before it in the same repaint, so the layer's own paint
    // already shows the result.
    if (!item || !stackedAbove(item))
        return;
    // Keeps the mask step in draw active for the next paint, even though the stale flag may be
    // cleared just below.
    showPending_ = true;
    if (lastPainter() == item) {
        layer.stale = 0;
        update();
    }
}

void VexLayer::paintItemsDirect(QPainter& painter)
{
    auto* vp = dynamic_cast<VexViewport*>(parentWidget());
    if (!vp)
        return;
    if (vp->viewport.layer == this) {
        painter.save();
        vp->draw(painter);
        painter.restore();
    }
    for (QObject* child : vp->children()) {
        auto* item = dynamic_cast<VexItem*>(child);
        if (item && item != this && !item->isHidden() && item->usesLayer(this))
            item->paintLayerDirect(painter, this);
    }
}

void VexLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A colour made transparent is a property of the pixels: such a layer
    // goes onto a page as its masked pixmap.
    if (auto* vp = dynamic_cast<VexViewport*>(parentWidget()); vp && vp->paintsDirect() && !layer.mask_color) {
        paintItemsDirect(painter);
        return;
    }
    if (debug)
        printf("Painting layer %s.\n", debugName(this));
    draw(painter);
    showPending_ = false;
    if (lastPainter() == this)
        layer.stale = 0;
}

void VexLayer::paintPixels(const std::function<void(QPainter&)>& paint)
{
    QPixmap* pixmap = layer.pixmap;
    if (!pixmap || pixmap->isNull())
        return;
    if (gx_reference(GxReference::LayerPaint) || pixmap->paintingActive()) {
        QPainter painter(pixmap);
        paint(painter);
        return;
    }
    // With the pixmap emptied the image is the pixels' only owner, so
    // painting does not copy them; on raster pixmaps neither hand-over
    // copies them either.
    QImage image = pixmap->toImage();
    *pixmap = QPixmap();
    {
        QPainter painter(&image);
        paint(painter);
    }
    // As it was: without a conversion, which would scan the pixels and
    // make an opaque picture an RGB pixmap.
    *pixmap = QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
}

void VexLayer::draw(QPainter& painter)
{
    if (!layer.viewport || !layer.pixmap)
        return;
    // Blending a transparent pixmap over the picture changes nothing.
    if (!gx_reference(GxReference::LayerPaint) && painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
        isClear())
        return;
    if ((layer.stale || showPending_) && layer.mask_color) {
        if (debug)
            printf("Masking layer %s.\n", debugName(this));
        layer.pixmap->setMask(layer.pixmap->createMaskFromColor(*layer.mask_color, Qt::MaskInColor));
    }
    if (!gx_reference(GxReference::FrameBlits) && !layer.mask_color &&
        vexkit_draw_image_bands(painter, QPoint(0, 0), layer.pixmap->toImage()))
        return;
    painter.drawPixmap(0, 0, *layer.pixmap);
}
