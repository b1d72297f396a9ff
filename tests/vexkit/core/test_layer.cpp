// Layers: the pixmap's life cycle, the stale protocol seen from items below
// and above the layer, and the mask colour.
#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>
#include <QPixmap>

#include <cstddef>

#include "VexItem.h"
#include "VexLayer.h"
#include "vexkit_fixture.h"

using vexkit_test::TestViewport;

namespace {

struct VexswatchItem {
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

Gx_ConfigureSpec swatchTable[] = {
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame swatchFrame = {
    "VexSwatch", "swatch", false, false, VEX_ITEM_REGISTER,
    "VexSwatch::VexSwatch: init() error.", "VexSwatch::init: setParent() error.",
};

const QColor kRed(255, 0, 0);
const QColor kNearRed(254, 0, 0);
const QColor kBlue(0, 0, 255);

// Paints three squares: exact red at x 10, nearly red at x 40, blue at x 70.
class VexSwatch : public VexItem {
public:
    explicit VexSwatch(VexViewport* vp) : VexItem(swatchFrame)
    {
        construct([&] { initItem(vp, swatch, swatchTable); });
    }
    void draw(QPainter& painter) override
    {
        ++draws;
        painter.fillRect(10, 10, 20, 20, kRed);
        painter.fillRect(40, 10, 20, 20, kNearRed);
        painter.fillRect(70, 10, 20, 20, kBlue);
    }
    VexswatchItem swatch{};
    int draws = 0;
};

bool allTransparent(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

TEST(Layer, SetSizeCreatesAndRecreatesATransparentPixmap)
{
    TestViewport view(200, 100);
    auto* layer = new VexLayer(view.vp);
    EXPECT_EQ(layer->layer.pixmap, nullptr);
    EXPECT_EQ(layer->layer.stale, 0);
    EXPECT_DOUBLE_EQ(layer->layer.opacity, 1.0);
    EXPECT_EQ(layer->layer.viewport, &view.vp->viewport);

    layer->setSize(200, 100);
    QPixmap* first = layer->layer.pixmap;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(200, 100));
    EXPECT_TRUE(allTransparent(*first));
    EXPECT_EQ(layer->layer.stale, 1);

    // Same size: the same pixmap, and the stale flag left as it was.
    layer->layer.stale = 0;
    layer->setSize(200, 100);
    EXPECT_EQ(layer->layer.pixmap, first);
    EXPECT_EQ(layer->layer.stale, 0);

    // setStale empties what was drawn.
    {
        QPainter painter(layer->layer.pixmap);
        painter.fillRect(0, 0, 50, 50, kBlue);
    }
    layer->setStale();
    EXPECT_EQ(layer->layer.stale, 1);
    EXPECT_TRUE(allTransparent(*layer->layer.pixmap));

    layer->layer.stale = 0;
    layer->setSize(300, 50);
    ASSERT_NE(layer->layer.pixmap, nullptr);
    EXPECT_EQ(layer->layer.pixmap->size(), QSize(300, 50));
    EXPECT_TRUE(allTransparent(*layer->layer.pixmap));
    EXPECT_EQ(layer->layer.stale, 1);
}

// An item stacked below its layer draws into it before the layer is shown.
TEST(Layer, ItemBelowRedrawsOnlyWhileStale)
{
    TestViewport view(200, 100);
    auto* item = new VexSwatch(view.vp);
    auto* layer = new VexLayer(view.vp);
    item->setLayer(layer);

    QImage image = view.paint();
    EXPECT_EQ(item->draws, 1);
    EXPECT_EQ(image.pixelColor(15, 15), kRed);
    EXPECT_EQ(layer->layer.stale, 0);

    image = view.paint();
    EXPECT_EQ(item->draws, 1);
    EXPECT_EQ(image.pixelColor(75, 15), kBlue);  // shown from the cache

    layer->setStale();
    image = view.paint();
    EXPECT_EQ(item->draws, 2);
    EXPECT_EQ(image.pixelColor(15, 15), kRed);

    // A resize recreates the pixmap at the new size and redraws.
    view.resize(250, 120);
    image = view.paint();
    EXPECT_EQ(item->draws, 3);
    EXPECT_EQ(layer->layer.pixmap->size(), QSize(250, 120));
    EXPECT_EQ(image.pixelColor(15, 15), kRed);
    view.paint();
    EXPECT_EQ(item->draws, 3);
}

// An item stacked above its layer draws after the layer was shown; its
// drawing appears at the layer's next paint, also after setStale.
TEST(Layer, ItemAboveDrawsAfterSetStaleAndShowsNextPaint)
{
    TestViewport view(200, 100);
    auto* layer = new VexLayer(view.vp);
    auto* item = new VexSwatch(view.vp);
    item->setLayer(layer);

    view.paint();
    EXPECT_EQ(item->draws, 1);
    QImage image = view.paint();
    EXPECT_EQ(item->draws, 1);
    EXPECT_EQ(image.pixelColor(15, 15), kRed);

    layer->setStale();
    view.paint();
    EXPECT_EQ(item->draws, 2);
    image = view.paint();
    EXPECT_EQ(item->draws, 2);
    EXPECT_EQ(image.pixelColor(15, 15), kRed);
    EXPECT_EQ(layer->layer.stale, 0);

    // A hidden item above does not hold the layer stale.
    item->hide();
    layer->setStale();
    view.paint();
    EXPECT_EQ(layer->layer.stale, 0);
    EXPECT_EQ(item->draws, 2);
}

TEST(Layer, MaskColourMakesExactlyThatColourTransparent)
{
    TestViewport view(200, 100);
    ASSERT_EQ(view.set("fill_frame", "white"), 0);
    auto* below = new VexSwatch(view.vp);
    auto* layer = new VexLayer(view.vp);
    auto* above = new VexSwatch(view.vp);
    below->setLayer(layer);
    above->setLayer(layer);
    QColor mask = kRed;
    layer->maskColorTransparent(&mask);

    // Red drawn by either item is masked, including what the item above
    // drew after the layer was shown.
    for (int pass = 0; pass < 2; ++pass) {
        const QImage image = view.paint();
        if (pass == 1) {
            EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::white)) << "masked red";
            EXPECT_EQ(image.pixelColor(45, 15), kNearRed);
            EXPECT_EQ(image.pixelColor(75, 15), kBlue);
        }
    }
    EXPECT_EQ(below->draws, 1);
    EXPECT_EQ(above->draws, 1);

    // Without a mask colour the red is shown again after a redraw.
    layer->maskColorTransparent();
    layer->setStale();
    view.paint();
    const QImage image = view.paint();
    EXPECT_EQ(image.pixelColor(15, 15), kRed);
    EXPECT_EQ(image.pixelColor(45, 15), kNearRed);
}

}  // namespace
