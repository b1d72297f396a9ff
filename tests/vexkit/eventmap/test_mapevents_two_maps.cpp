// Two event maps side by side in one window, each on its own database: each
// has its own pickers, navigator and layers under the shared names, both
// navigate, select and refresh, and either can be deleted first.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "VexLayer.h"
#include "VexTaskbar.h"
#include "gx_names.h"
#include "test_map_support.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;
using vexmap_test::boundCallbacks;

namespace {

// Index i ties together viewport i, map i and database i. The viewports are children of host,
// which is declared first and so destroyed last, taking them with it.
class TwoEventMaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wide enough for two viewports of 720 by 400 side by side, the second starting at x =
        // 720.
        host.resize(1440, 400);
        // The second database has one more event.
        db[1].append("origin", {EventDb::originRow(51, 5, db[1].t0 + 300, 45, 150, 100)});
        db[1].append("event", {EventDb::eventRow(5, 51)});
        for (int i = 0; i < 2; ++i) {
            vp[i] = new VexViewport(&host);
            vp[i]->setGeometry(720 * i, 0, 720, 400);
            vp[i]->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-80",
                             "ytop", "80", "center_yscale", "yes", nullptr);
            map[i] = new VexMapEvents(vp[i], 0);
            // With interval 0 no timer refreshes the maps between steps, so exercise() decides
            // when new rows are read by calling animatorCallback() itself.
            map[i]->configure("maplayers", "maplayers &Tbl{\n}\n", "update_interval", "0",
                              nullptr);
            ASSERT_EQ(map[i]->setDatabase(db[i].prefix.c_str()), 0);
            map[i]->hideEvent();
        }
        paint();
    }

    // The image is thrown away; rendering only makes both viewports run their paint code. Host
    // need not be on screen for this.
    void paint()
    {
        for (VexViewport* v : vp)
            v->setPaintStale();
        QImage image(host.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }

    std::vector<long> evids(int i) const
    {
        std::vector<long> ids;
        for (void* p : *map[i]->mapevents.events)
            ids.push_back(static_cast<const GXEVEvent*>(p)->evid);
        return ids;
    }
    double width(int i) const { return vp[i]->viewport.xright - vp[i]->viewport.xleft; }

    // sendEvent() delivers at once, so the picker has handled the event when this returns. A move
    // carries no button, and a release names the left button but no longer counts it as held, as
    // in real Qt events.
    static void mouse(QWidget* picker, QEvent::Type type, QPoint pos)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), QPointF(pos), button,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(picker, &event);
    }
    static void key(QWidget* picker, const char* text)
    {
        // The key code is 0, so the character reaches the picker only through the event's text.
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(text));
        QCoreApplication::sendEvent(picker, &event);
    }
    // Fractions of a pixel are cut off. The result holds for the current window only, so it has to
    // be computed again after a zoom.
    QPoint pixelOf(int i, double lon, double lat) const
    {
        double px = 0, py = 0;
        vp[i]->pcoords(lon, lat, &px, &py, 0);
        return QPoint(static_cast<int>(px), static_cast<int>(py));
    }

    // Zooms map i in by two at its centre through its picker, clicks its
    // event 1 and refreshes it; checks that the other map did not move.
    void exercise(int i)
    {
        const int other = 1 - i;
        // The other map may already be deleted, in which case its slot is null and the check on
        // its width is skipped.
        const double before = map[other] ? width(other) : 0;
        const double w = width(i);
        VexPicker* picker = map[i]->map.picker;
        // (360, 200) is the middle of a 720 by 400 viewport. The pointer goes there before the key
        // is pressed.
        mouse(picker, QEvent::MouseMove, QPoint(360, 200));
        key(picker, "I");
        paint();
        EXPECT_NEAR(width(i), w / 2, 1e-6);
        if (map[other]) {
            // Exact equality is meant: the zoom of one map must not touch the other's window at
            // all, whereas the halved width above may be off by rounding.
            EXPECT_EQ(width(other), before);
        }

        const QPoint origin = pixelOf(i, 0, 0);
        mouse(picker, QEvent::MouseMove, origin);
        mouse(picker, QEvent::MouseButtonPress, origin);
        mouse(picker, QEvent::MouseButtonRelease, origin);
        // An assertion, as the next line dereferences the event. It ends only this function, not
        // the test that called it.
        ASSERT_NE(map[i]->mapevents.event, nullptr);
        EXPECT_EQ(map[i]->mapevents.event->evid, 1);

        // At t0 + 400 this event is later than event 5 at t0 + 300 and is expected last in the
        // list. The tests call this function at most once per map, so the ids 6 and 61 are new in
        // its database.
        db[i].append("origin", {EventDb::originRow(61, 6, db[i].t0 + 400, 10, 20, 30)});
        db[i].append("event", {EventDb::eventRow(6, 61)});
        ASSERT_EQ(map[i]->animatorCallback(), 0);
        EXPECT_EQ(evids(i).back(), 6);
        paint();
    }

    void deleteAndUseTheOther(int gone);

    QWidget host;
    EventDb db[2];
    VexViewport* vp[2] = {};
    VexMapEvents* map[2] = {};
    vexkit_test::ErrorCapture errors;
};

TEST_F(TwoEventMaps, EachHasItsOwnTaskbarsPickersAndNavigator)
{
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const VexmapeventsItem& me = map[i]->mapevents;
        // The placement of the second map's taskbars went through.
        ASSERT_NE(me.map_taskbar_buttons_string, nullptr);
        ASSERT_NE(me.events_taskbar_buttons_string, nullptr);
        EXPECT_EQ(map[i]->map.picker->parentWidget(), vp[i]);
        // The counts show that callbacks are bound to the right map: four on the main picker for
        // its own map, and none for the neighbour.
        EXPECT_EQ(boundCallbacks(map[i]->map.picker, map[i]), 4);
        EXPECT_EQ(boundCallbacks(map[i]->map.picker, map[1 - i]), 0);
        EXPECT_EQ(me.pickern->parentWidget(), me.nav_vp);
        EXPECT_EQ(me.layer_nav->parentWidget(), me.nav_vp);
        EXPECT_EQ(me.nav->map.picker, me.pickern);
        EXPECT_EQ(boundCallbacks(me.pickern, map[i]), 3);
        EXPECT_EQ(boundCallbacks(me.pickern, map[1 - i]), 0);
        // Both maps call this layer "coasts", so its parent shows whether the name was resolved
        // inside the map's own viewport.
        EXPECT_EQ(map[i]->maplayerParams("coasts")->vex_layer->parentWidget(), vp[i]);
    }
    EXPECT_NE(map[0]->mapevents.nav_vp, map[1]->mapevents.nav_vp);
    EXPECT_EQ(evids(0), (std::vector<long>{1, 4, 2}));
    EXPECT_EQ(evids(1), (std::vector<long>{1, 4, 2, 5}));
    exercise(0);
    exercise(1);
}

// Deletes map `gone`, then uses its viewport and the other map.
void TwoEventMaps::deleteAndUseTheOther(int gone)
{
    const int kept = 1 - gone;
    // Picker, navigator and address are saved first, since they cannot be read from the map once
    // it is deleted. The picker is used again below and so must outlive the map.
    VexPicker* picker = map[gone]->map.picker;
    QPointer<VexViewport> nav = map[gone]->mapevents.nav_vp;
    // Only compared as an address and looked up by name from here on, never dereferenced.
    void* const deleted = map[gone];
    delete map[gone];
    // Tells exercise() to leave this map out of its checks.
    map[gone] = nullptr;
    // A QPointer turns null when its object is destroyed, so this shows that the navigator's
    // viewport went with the map.
    EXPECT_TRUE(nav.isNull());
    EXPECT_EQ(boundCallbacks(picker, deleted), 0);
    EXPECT_EQ(Gx_GetName(deleted, nullptr), nullptr);
    EXPECT_EQ(vp[gone]->viewport.paint_callback_proc, nullptr);
    EXPECT_EQ(vp[kept]->viewport.paint_callback_clientdata, map[kept]);

    // The deleted map's viewport still takes input and paints.
    mouse(picker, QEvent::MouseButtonPress, QPoint(100, 100));
    mouse(picker, QEvent::MouseButtonRelease, QPoint(100, 100));
    key(picker, "I");
    paint();

    exercise(kept);
    // The other moves through its own navigator as well.
    const VexmapeventsItem& me = map[kept]->mapevents;
    // A click in the navigator has to move the main window, which shows as a changed left edge
    // after the next paint.
    const double xleft = vp[kept]->viewport.xleft;
    mouse(me.pickern, QEvent::MouseButtonPress, QPoint(40, 40));
    mouse(me.pickern, QEvent::MouseButtonRelease, QPoint(40, 40));
    paint();
    EXPECT_NE(vp[kept]->viewport.xleft, xleft);
    delete map[kept];
    map[kept] = nullptr;
    // Both viewports now paint without a map, which would fail if a callback to either one were
    // left behind.
    paint();
}

// Both orders are tested because the maps share layer and widget names, and removing one must not
// take away what belongs to the other, whichever was created first.
TEST_F(TwoEventMaps, TheFirstCanBeDeletedFirst)
{
    deleteAndUseTheOther(0);
}

TEST_F(TwoEventMaps, TheSecondCanBeDeletedFirst)
{
    deleteAndUseTheOther(1);
}

}  // namespace
