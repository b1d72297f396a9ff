// Maps on two viewports under the same names: each viewport has its own
// picker and pixmap layers, and deleting either map (in either order) leaves
// nothing of it bound or named while the other keeps navigating and drawing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <memory>
#include <string>

#include "VexPicker.h"
#include "test_map_support.h"
#include "vexkit_names.h"

using vexkit_test::ErrorCapture;
using namespace vexmap_test;

namespace {

// A geographic whole-world view of 360 x 180 pixels.
struct NavView : MapView {
    NavView() : MapView(360, 180)
    {
        set("wtran", "geog");
        setBounds(-180, 180, -90, 90);
    }
};

// Two maps with the default picker name "mappicker", each on its own
// viewport, navigating, with one filled vector layer in the pixmap layer
// "vector".
struct TwoMaps {
    TwoMaps()
    {
        for (int i = 0; i < 2; ++i) {
            views[i] = std::make_unique<NavView>();
            MapView& v = *views[i];
            EXPECT_EQ(v.setMap("maplayer_definitions",
                               definitions(vectorFillBlock("land", MapFiles::get().square(),
                                                           "vector",
                                                           "\t\tfill_color \\#00ff00\n"))),
                      0);
            EXPECT_EQ(v.setMap("maplayers", layerList({"land"})), 0);
            EXPECT_EQ(v.setMap("process_mouse_events", "1"), 0);
            v.paint();
            maps[i] = v.map;
        }
    }
    double width(int i) { return std::stod(views[i]->get("xright")) - std::stod(views[i]->get("xleft")); }

    static void send(VexPicker* picker, QEvent::Type type, QPoint pos)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(pos), button,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(picker, &event);
    }
    // A drag, then "I" (zoom in by two) at the mouse.
    void navigate(VexPicker* picker)
    {
        send(picker, QEvent::MouseButtonPress, QPoint(180, 90));
        send(picker, QEvent::MouseMove, QPoint(190, 95));
        send(picker, QEvent::MouseButtonRelease, QPoint(190, 95));
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("I"));
        QApplication::sendEvent(picker, &key);
    }

    std::unique_ptr<NavView> views[2];
    VexMap* maps[2] = {};
};

TEST(MapSharedNames, EachViewportHasItsOwnPickerAndLayers)
{
    TwoMaps two;
    VexPicker* pickers[2] = {two.maps[0]->map.picker, two.maps[1]->map.picker};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(pickers[i], nullptr);
        EXPECT_EQ(pickers[i]->parentWidget(), two.views[i]->vp);
        EXPECT_EQ(boundCallbacks(pickers[i], two.maps[i]), 4);
        EXPECT_EQ(boundCallbacks(pickers[i], two.maps[1 - i]), 0);
        const VexLayer* layer = two.maps[i]->maplayerParams("land")->vex_layer;
        EXPECT_EQ(layer->parentWidget(), two.views[i]->vp);
        EXPECT_EQ(vexkit_viewport_object(two.views[i]->vp, "vector"), layer);
        EXPECT_EQ(vexkit_viewport_object(two.views[i]->vp, "mappicker"), pickers[i]);
        EXPECT_EQ(vexkit_viewport_object_name(pickers[i]), "mappicker");
    }
    // Each map draws its own land into its own pixmap.
    for (int i = 0; i < 2; ++i) {
        const QImage image = two.views[i]->paint();
        EXPECT_TRUE(sameRgb(two.views[i]->at(image, 20, 20), QColor(0, 255, 0))) << i;
    }
    // Navigation on one viewport moves only that map.
    two.navigate(pickers[1]);
    EXPECT_NEAR(two.width(1), 180, 1e-3);
    EXPECT_NEAR(two.width(0), 360, 1e-3);
}

TEST(MapSharedNames, DeletingEitherMapLeavesTheOtherWorking)
{
    for (int gone : {0, 1}) {
        SCOPED_TRACE(gone);
        TwoMaps two;
        const int kept = 1 - gone;
        VexPicker* pickers[2] = {two.maps[0]->map.picker, two.maps[1]->map.picker};
        // The map's own picker stays on its viewport after the map is gone.
        void* const deleted = two.maps[gone];
        delete two.maps[gone];
        EXPECT_EQ(boundCallbacks(pickers[gone], deleted), 0);
        EXPECT_EQ(Gx_GetName(deleted, nullptr), nullptr);

        two.navigate(pickers[gone]);
        two.views[gone]->paint();
        two.navigate(pickers[kept]);
        EXPECT_NEAR(two.width(kept), 180, 1e-3);
        const QImage image = two.views[kept]->paint();
        EXPECT_TRUE(sameRgb(two.views[kept]->at(image, 20, 20), QColor(0, 255, 0)));
    }
}

TEST(MapSharedNames, APickerOfAnotherViewportIsLeftUnboundWhenTheMapGoes)
{
    // However a map came to navigate through a picker of another viewport,
    // that picker outlives the map and must not call into it.
    MapView first(360, 180), second(360, 180);
    ASSERT_EQ(first.setMap("process_mouse_events", "1"), 0);
    QPointer<VexPicker> picker = first.map->map.picker;
    second.map->map.picker = picker;
    ASSERT_EQ(second.setMap("process_mouse_events", "1"), 0);
    EXPECT_EQ(boundCallbacks(picker, second.map), 4);
    void* const deleted = second.map;
    delete second.map;
    ASSERT_FALSE(picker.isNull());
    EXPECT_EQ(boundCallbacks(picker, deleted), 0);
    EXPECT_EQ(boundCallbacks(picker, first.map), 4);
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("c"));
    QApplication::sendEvent(picker, &key);
}

TEST(MapSharedNames, MapsOfOneViewportShareThePickerAndEitherCanGo)
{
    for (int gone : {0, 1}) {
        SCOPED_TRACE(gone);
        NavView view;
        VexMap* maps[2] = {view.map, new VexMap(view.vp)};
        for (VexMap* m : maps) {
            ASSERT_EQ(m->configureValue("maplayers", layerList({}).c_str()), 0);
            ASSERT_EQ(m->configureValue("process_mouse_events", "1"), 0);
        }
        VexPicker* picker = maps[0]->map.picker;
        ASSERT_EQ(maps[1]->map.picker, picker);
        void* const deleted = maps[gone];
        delete maps[gone];
        EXPECT_EQ(boundCallbacks(picker, deleted), 0);
        EXPECT_EQ(boundCallbacks(picker, maps[1 - gone]), 4);
        view.paint();
        TwoMaps::send(picker, QEvent::MouseMove, QPoint(180, 90));
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("I"));
        QApplication::sendEvent(picker, &key);
        view.paint();
        EXPECT_NEAR(std::stod(view.get("xright")) - std::stod(view.get("xleft")), 180, 1e-3);
    }
}

TEST(MapSharedNames, ANameHeldOnAnotherViewportIsNotTaken)
{
    // A layer of that name on another viewport is not reused, and the other
    // viewport keeps its name when this one registers its own.
    MapView first, second;
    VexLayer* theirs = MapView::layerNamed("vector");
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(theirs->parentWidget(), first.vp);
    const VexLayer* ours = second.map->maplayerParams("political")->vex_layer;
    EXPECT_NE(ours, theirs);
    EXPECT_EQ(ours->parentWidget(), second.vp);
    EXPECT_EQ(MapView::layerNamed("vector"), theirs);
    EXPECT_EQ(vexkit_viewport_object(second.vp, "vector"), ours);
    EXPECT_EQ(vexkit_viewport_object_name(const_cast<VexLayer*>(ours)), "vector");
}

}  // namespace
