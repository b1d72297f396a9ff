// A map frame's clears, fills and blits (the layer cleared, the frame and
// plot filled, the image layer and the layer pixmaps blended) shared out in
// bands over the workers: the same pictures as on the painting thread alone,
// rendered into an image and shown in a window, where a repaint of part of
// it leaves the rest as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <string>
#include <vector>

#include "GxWorkerPool.h"
#include "VexLayer.h"
#include "gx_reference_p.h"
#include "test_map_support.h"

using namespace vexmap_test;

namespace {

constexpr int kWidth = 620, kHeight = 410;

struct FrameScene : MapView {
    FrameScene() : MapView(kWidth, kHeight)
    {
        const std::string defs =
            gridBlock("world", MapFiles::get().grid(), "t_blits") +
            vectorBlock("lines", MapFiles::get().lines(), "t_blits",
                        "\t\t\t2 \\#ff0000\n\t\t\t2 \\#ff0000\n");
        EXPECT_EQ(setMap("maplayer_definitions", definitions(defs)), 0);
        EXPECT_EQ(setMap("maplayers", layerList({"world", "lines"})), 0);
        set("fill_frame", "#80406080");  // a translucent frame fill blends
        set("mleft", "37");
        set("mtop", "21");
        set("mright", "11");
        set("mbottom", "29");
    }

    // The pictures of a few views: rendered into an image, then shown in the
    // window, whole and (for the last) only `part` of it.
    std::vector<QImage> session(bool reference, const QRect& part)
    {
        const GxReferenceScope blits(GxReference::FrameBlits, reference);
        std::vector<QImage> images;
        const char* const wtrans[] = {"merc", "edp"};
        for (const char* wtran : wtrans) {
            set("wtran", wtran);
            setBounds(-150, 110, -70, 60);
            map->setMaplayersStale();
            images.push_back(paint());
        }
        QWidget* window = vp->window();
        window->setAttribute(Qt::WA_DontShowOnScreen, false);
        window->show();
        QApplication::processEvents();
        auto grab = [&] {
            return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        };
        map->setMaplayersStale();
        window->repaint();
        images.push_back(grab());
        setBounds(-120, 140, -60, 70);
        map->setMaplayersStale();
        vp->repaint(part);
        images.push_back(grab());
        window->hide();
        return images;
    }
};

long differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST(MapFrameBlits, BandsPaintThePicturesOfThePaintingThread)
{
    ASSERT_GE(GxWorkerPool::shared().size(), 2) << "bands need two workers";
    const QRect part(101, 63, 287, 199);
    FrameScene fastScene, referenceScene;
    const std::vector<QImage> fast = fastScene.session(false, part);
    const std::vector<QImage> reference = referenceScene.session(true, part);
    ASSERT_EQ(fast.size(), reference.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(differingPixels(fast[i], reference[i]), 0);
    }
    // The views differ, so a band left unpainted would show.
    EXPECT_GT(differingPixels(reference[0], reference[1]), 10000);
    const QImage& whole = fast[2];
    const QImage& partly = fast[3];
    EXPECT_GT(differingPixels(whole, partly), 0);
    long outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            outside += !part.contains(x, y) && whole.pixel(x, y) != partly.pixel(x, y);
    EXPECT_EQ(outside, 0);
}

// A layer cleared in place is all transparent, whatever was painted into it
// and whoever else holds its pixels.
TEST(MapFrameBlits, ClearingALayerInPlaceLeavesOthersCopiesAlone)
{
    MapView view(kWidth, kHeight);
    auto* layer = new VexLayer(view.vp);
    layer->setSize(kWidth, kHeight);
    const QImage empty = layer->layer.pixmap->toImage();
    EXPECT_EQ(empty.format(), QImage::Format_ARGB32_Premultiplied);
    layer->setStale();
    layer->layer.pixmap->fill(QColor(200, 10, 10, 128));
    const QPixmap held = *layer->layer.pixmap;  // shares the pixels
    layer->setStale();
    EXPECT_TRUE(layer->layer.pixmap->toImage() == empty);
    EXPECT_EQ(layer->layer.pixmap->toImage().format(), QImage::Format_ARGB32_Premultiplied);
    const QColor kept = held.toImage().pixelColor(kWidth - 1, kHeight - 1);
    EXPECT_EQ(kept.alpha(), 128);
    EXPECT_GT(kept.red(), 150);
    EXPECT_TRUE(layer->isClear());
}

}  // namespace
