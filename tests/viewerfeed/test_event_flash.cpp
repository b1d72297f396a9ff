// The viewer's flash of new events: events that appear on the event map after
// the first look flash once as a fading ring, the others never.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "EventFlash.h"
#include "test_mapevents_support.h"

using mapevents_test::EventDb;
using mapevents_test::EventMapView;

namespace {

// A pixel of the ring's yellow (255, 230, 40) at nearly full strength.
bool ringYellow(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 180 && qBlue(c) < 120;
}

int ringPixelsAround(const QImage& image, QPoint centre)
{
    int n = 0;
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx) {
            const QPoint p = centre + QPoint(dx, dy);
            if (image.rect().contains(p) && ringYellow(image.pixel(p)))
                ++n;
        }
    return n;
}

}  // namespace

TEST(EventFlash, EventsThatAppearFlashOnce)
{
    EventDb db;
    EventMapView view;
    ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
    EventFlash flash(view.map, view.vp);
    EXPECT_EQ(flash.look(), 0) << "the events at the start are the starting picture";
    view.paint();  // settles the view, so pixel positions are those drawn

    db.append("origin", {EventDb::originRow(51, 5, db.t0 + 300, 40, 60, 10)});
    db.append("event", {EventDb::eventRow(5, 51)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(flash.look(), 1);
    EXPECT_EQ(flash.look(), 0) << "an event flashes once";
    EXPECT_EQ(flash.flashing(), 1);

    const QPoint at = view.pixelOf(60, 40);
    EXPECT_GT(ringPixelsAround(view.paint(), at), 10);
    EXPECT_EQ(ringPixelsAround(view.paint(), view.pixelOf(0, 0)), 0) << "an old event";

    QElapsedTimer wait;
    wait.start();
    while (flash.flashing() > 0 && wait.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(flash.flashing(), 0);
    EXPECT_EQ(ringPixelsAround(view.paint(), at), 0) << "the ring is gone";
}

// A fresh database gets its backlog with the feed's first poll: that is the
// starting picture, not hundreds of flashes.
TEST(EventFlash, TheFirstEventsOfAnEmptyDatabaseDoNotFlash)
{
    EventDb db;
    for (const char* table : {"event", "origin", "site", "arrival", "assoc", "detection", "mt"})
        db.write(table, {});
    EventMapView view;
    ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
    EventFlash flash(view.map, view.vp);
    EXPECT_EQ(flash.look(), 0);
    db.append("origin", {EventDb::originRow(51, 5, db.t0, 40, 60, 10),
                         EventDb::originRow(61, 6, db.t0 + 1, 41, 61, 10)});
    db.append("event", {EventDb::eventRow(5, 51), EventDb::eventRow(6, 61)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(flash.look(), 0);
    db.append("origin", {EventDb::originRow(71, 7, db.t0 + 2, 42, 62, 10)});
    db.append("event", {EventDb::eventRow(7, 71)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(flash.look(), 1);
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
