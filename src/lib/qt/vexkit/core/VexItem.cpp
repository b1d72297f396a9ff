/*
 * Carries an item widget from construction to painting. Setup reparents it, binds its options and
 * places it in the viewport, in that order; failures on the way are thrown as const char* texts,
 * which construct turns into the frame's init_error. Painting then goes to the widget itself, to a
 * stale layer's pixmap, or, in a direct paint, to the painter the layer hands over.
 */
#include "VexItem.h"

#include <QGridLayout>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

#include "VexLayer.h"
#include "gx_error.h"
#include "gx_names.h"
#include "gx_text.h"

const char* const VEX_ITEM_BIND_ERROR = "VexItem::init: setConfigureSpecs() error.";

VexItem::VexItem(const VexItemFrame& frame) : VexConfigure(), QWidget(nullptr, Qt::WindowFlags()), frame_(frame)
{
}

VexItem::~VexItem()
{
    Gx_RemoveObject(this);
    free(class_name);
}

void VexItem::setLayer(VexLayer* layer)
{
    // The link points at the record's own layer field, so this changes what the item's code reads
    // there.
    if (layerLink_)
        *layerLink_ = layer;
}

const char* VexItem::debugName(void* object)
{
    const char* name = object ? Gx_GetName(object, nullptr) : nullptr;
    return name ? name : "(null)";
}

void VexItem::reparent(VexViewport* vp)
{
    if (!vp)
        throw frame_.setparent_error;
    setParent(vp);
    if (parentWidget() != vp)
        throw frame_.setparent_error;
}

void VexItem::bindAndPlace(VexViewport* vp, Gx_ConfigureSpec* table, void* record)
{
    if (table && setConfigureSpecs(table, record, frame_.class_name) != 0) {
        gx_register_error(1, "%s::init: setConfigureSpecs() error.\n", frame_.class_name);
        throw VEX_ITEM_BIND_ERROR;
    }
    switch (frame_.placement) {
    case VEX_ITEM_REGISTER:
        vp->registerItem(this);
        break;
    case VEX_ITEM_GRID:
        if (vp->layout)
            vp->layout->addWidget(this, 0, 0, 1, 1);
        // Raising moves the widget to the end of the parent's children, the order VexLayer reads
        // as stacking.
        raise();
        break;
    case VEX_ITEM_NONE:
        break;
    }
    setAutoFillBackground(false);
}

void VexItem::setClassName()
{
    // A repeated init would otherwise leak the earlier copy; on the first one this frees null.
    free(class_name);
    class_name = gx_strdup(frame_.class_name);
}

void VexItem::failConstruction()
{
    gx_clear_register(1);
    throw frame_.init_error;
}

bool VexItem::viewportPaintsDirect() const
{
    const auto* vp = dynamic_cast<const VexViewport*>(parentWidget());
    return vp && vp->paintsDirect();
}

void VexItem::paintLayerDirect(QPainter& painter, VexLayer*)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, frame_.antialias_layer);
    draw(painter);
    painter.restore();
}

void VexItem::paintEvent(QPaintEvent*)
{
    if (VexLayer* layer = itemLayer()) {
        if (viewportPaintsDirect() && !layer->layer.mask_color)
            return;  // the layer has it paint onto the render's painter
        paintIntoLayer(layer, frame_.antialias_layer, [this](QPainter& painter) { draw(painter); });
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, frame_.antialias_widget);
    if (debug)
        printf("Painting %s %s.\n", frame_.debug_word, debugName(this));
    draw(painter);
}

bool VexItem::paintIntoLayer(VexLayer* layer, bool antialias,
                             const std::function<void(QPainter&)>& paint)
{
    VexviewportItem* viewport = itemViewport();
    if (!layer || !viewport)
        return false;
    // Must precede the stale test: going from 800 to 1000 wide replaces the pixmap and marks the
    // layer stale, so the item repaints at once.
    layer->setSize(viewport->w, viewport->h);
    if (!layer->layer.stale || !layer->layer.pixmap || layer->layer.pixmap->isNull())
        return false;
    // The layer's pixmap may be empty while the callback runs, so paint through the painter only.
    layer->paintPixels([&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing, antialias);
        if (debug)
            printf("Painting %s %s to layer %s.\n", frame_.debug_word, debugName(this),
                   debugName(layer));
        paint(painter);
    });
    // Clears the stale mark only if this is the layer's topmost visible painter, so items below it
    // have their turn first.
    layer->itemDrew(this);
    return true;
}
