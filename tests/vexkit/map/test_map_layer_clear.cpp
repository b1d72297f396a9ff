// Layers cleared only when drawn into since their last clear, and not shown
// while clear: the same pictures as clearing on every setStale and always
// showing, through pans, zooms, hiding and showing of map layers that share
// one pixmap.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QImage>
#include <QPainter>

#include <functional>
#include <string>
#include <vector>

#include "VexLayer.h"
#include "gx_reference_p.h"
#include "test_map_support.h"

using namespace vexmap_test;

namespace {

// The images a scripted session shows, with layers clearing on every
// setStale (reference) or only when needed.
std::vector<QImage> session(bool reference)
{
    MapView view(360, 180);
    const std::string defs =
        gridBlock("world", MapFiles::get().grid(), "t_clear") +
        vectorFillBlock("sea", MapFiles::get().square(), "t_clear",
                        "\t\tbackground_color \\#0000ff\n") +
        vectorBlock("lines", MapFiles::get().lines(), "t_clear_lines", "\t\t\t1 \\#ff0000\n\t\t\t1 \\#ff0000\n") +
        vectorBlock("lines2", MapFiles::get().lines(), "t_clear_lines", "\t\t\t3 \\#00ff00\n\t\t\t3 \\#00ff00\n");
    EXPECT_EQ(view.setMap("maplayer_definitions", definitions(defs)), 0);
    EXPECT_EQ(view.setMap("maplayers", layerList({"sea", "world", "lines", "lines2"})), 0);
    view.set("center_yscale", "1");
    view.set("wtran", "merc");
    // A pan or zoom moves the bounds and marks the map layers stale, as the
    // map's own navigation does.
    double left = -120, right = 40, bottom = -60, top = 30;
    auto move = [&](double dx, double dy, double scale) {
        const double cx = (left + right) / 2 + dx, cy = (bottom + top) / 2 + dy;
        const double hw = (right - left) / 2 * scale, hh = (top - bottom) / 2 * scale;
        left = cx - hw, right = cx + hw, bottom = cy - hh, top = cy + hh;
        view.setBounds(left, right, bottom, top);
        view.map->setMaplayersStale();
    };
    move(0, 0, 1);
    const GxReferenceScope layerReference(GxReference::LayerPaint, reference);

    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { move(20, 10, 1); },
        [&] { move(-30, 5, 1); view.map->setMaplayersStale(); },
        [&] { move(0, 0, 0.8); },
        [&] { move(5, -5, 1.25); view.map->setMaplayersStale(); },
        [&] { view.setMap("maplayer_hide", "sea"); },
        [&] { move(-10, 0, 1); },
        [&] { view.setMap("maplayer_show", "sea"); view.setMap("maplayer_hide", "lines2"); },
        [&] { view.set("wtran", "edp"); move(0, 0, 1); },
        [&] { view.setMap("maplayer_show", "lines2"); move(0, 0, 0.8); },
        // A layer with nothing left to draw is empty.
        [&] { view.setMap("maplayer_hide", "lines"); view.setMap("maplayer_hide", "lines2"); },
        [&] { move(10, 10, 1); },
        [&] { view.setMap("maplayer_show", "lines"); },
    };
    std::vector<QImage> images;
    for (const auto& step : steps) {
        step();
        images.push_back(view.paint());
    }
    return images;
}

TEST(MapLayerClear, PicturesMatchClearingOnEverySetStale)
{
    const std::vector<QImage> reference = session(true);
    const std::vector<QImage> fast = session(false);
    ASSERT_EQ(reference.size(), fast.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(fast[i] == reference[i]);
    }
    // The script moves the picture, so leftovers of an earlier frame would show.
    EXPECT_FALSE(reference[0] == reference[1]);
}

// Whatever changed the pixmap since it was cleared (painting, a fill, a
// mask, a new pixmap), setStale clears it; twice in a row it stays clear.
TEST(MapLayerClear, SetStaleClearsWhatChangedSinceTheLastClear)
{
    MapView view(100, 50);
    auto* layer = new VexLayer(view.vp);
    layer->setSize(100, 50);
    const QImage empty = layer->layer.pixmap->toImage();
    const std::vector<std::function<void(QPixmap&)>> changes = {
        [](QPixmap& p) { QPainter(&p).fillRect(0, 0, 10, 10, Qt::red); },
        [](QPixmap& p) { p.fill(Qt::blue); },
        [](QPixmap& p) {
            p.fill(Qt::green);
            p.setMask(p.createMaskFromColor(Qt::black));
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        layer->setStale();
        changes[i](*layer->layer.pixmap);
        EXPECT_FALSE(layer->layer.pixmap->toImage() == empty);
        EXPECT_FALSE(layer->isClear());
        layer->setStale();
        EXPECT_TRUE(layer->layer.pixmap->toImage() == empty);
        layer->setStale();
        EXPECT_TRUE(layer->layer.pixmap->toImage() == empty);
        EXPECT_TRUE(layer->isStale());
        EXPECT_TRUE(layer->isClear());
    }
    // A pixmap swapped in by hand is cleared too.
    layer->setStale();
    delete layer->layer.pixmap;
    layer->layer.pixmap = new QPixmap(100, 50);
    layer->layer.pixmap->fill(Qt::red);
    layer->setStale();
    EXPECT_TRUE(layer->layer.pixmap->toImage() == empty);
}

}  // namespace
