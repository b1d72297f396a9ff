// The event map's timed refresh through the real Qt event loop: re-arming,
// stopping by update_interval 0 and by a new database, a failed check or
// reset that is reported and stops the timer, and deleting the map while a
// run is pending.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;

namespace {

// Runs the event loop until `done` holds or `ms` milliseconds passed.
bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return done();
}

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

class MapEventsTimer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0); }

    VexmapeventsItem& me() { return view.map->mapevents; }
    void addEvent(const EventDb& to, long evid, double lon)
    {
        to.append("origin", {EventDb::originRow(evid * 10 + 1, evid, to.t0 + 300 + evid, 10, lon, 10)});
        to.append("event", {EventDb::eventRow(evid, evid * 10 + 1)});
    }
    bool hasEvent(long evid)
    {
        const std::vector<long> ids = view.evids();
        return std::find(ids.begin(), ids.end(), evid) != ids.end();
    }

    EventDb db;
    EventMapView view;
};

TEST_F(MapEventsTimer, RearmsUntilStoppedByAZeroInterval)
{
    ASSERT_EQ(view.set("update_interval", "0.02"), 0);
    ASSERT_NE(me().timer, nullptr);
    // Every run arms the next: two changes some runs apart are both seen.
    addEvent(db, 5, 50);
    EXPECT_TRUE(runUntil([&] { return hasEvent(5); }, 3000));
    addEvent(db, 6, 60);
    EXPECT_TRUE(runUntil([&] { return hasEvent(6); }, 3000));
    EXPECT_NE(me().timer, nullptr);

    ASSERT_EQ(view.set("update_interval", "0"), 0);
    EXPECT_EQ(me().timer, nullptr);
    addEvent(db, 7, 70);
    runFor(150);
    EXPECT_FALSE(hasEvent(7));
    EXPECT_TRUE(view.errors.complaints().empty());
}

TEST_F(MapEventsTimer, ANewDatabaseStopsTheRunningTimer)
{
    ASSERT_EQ(view.set("update_interval", "0.02"), 0);
    runFor(60);
    // The new database is read once (its interval is 0 now); the old
    // timer's pending run must not go on refreshing it.
    me().update_interval = 0.0;
    EventDb other;
    ASSERT_EQ(view.map->setDatabase(other.prefix.c_str()), 0);
    EXPECT_EQ(me().timer, nullptr);
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));
    addEvent(other, 5, 50);
    runFor(150);
    EXPECT_FALSE(hasEvent(5));
    // A periodic timer on the new database picks it up.
    ASSERT_EQ(view.set("update_interval", "0.02"), 0);
    EXPECT_TRUE(hasEvent(5));
}

TEST_F(MapEventsTimer, DeletingTheMapWithARunPending)
{
    ASSERT_EQ(view.set("update_interval", "0.02"), 0);
    runFor(30);
    ASSERT_NE(me().timer, nullptr);
    delete view.map;
    view.map = nullptr;
    addEvent(db, 5, 50);
    runFor(100);
    view.vp->setPaintStale();
    view.paint();
}

TEST_F(MapEventsTimer, AFailedCheckOrResetIsReportedAndStopsTheTimer)
{
    const struct {
        const char* what;
        const char* message;
        std::function<void()> damage;
    } cases[] = {
        {"change check", "VexMapEvents::animatorCallback: GxEventView::checkChanges() error.\n",
         [this] {
             // A view without a database cannot check for changes.
             // The old view's records go with it.
             me().events = me().events_detections = me().event_detections = nullptr;
             me().event = nullptr;
             delete me().evv;
             me().evv = new GxEventView(nullptr);
         }},
        {"reset", "VexMapEvents::animatorCallback: Unable to reset event views.\n",
         [this] {
             // A table replaced by something that cannot be read: a reset.
             std::filesystem::remove(db.table("origin"));
             std::filesystem::create_directory(db.table("origin"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(view.set("update_interval", "0"), 0);
        ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
        c.damage();
        view.errors.complaints();
        ASSERT_EQ(view.set("update_interval", "0.02"), 0);
        EXPECT_EQ(me().timer, nullptr);  // the first run failed and took the timer with it
        const std::vector<std::string> complaints = view.errors.complaints();
        ASSERT_FALSE(complaints.empty());
        EXPECT_EQ(complaints.back(), c.message);
        // No further runs.
        runFor(100);
        EXPECT_TRUE(view.errors.complaints().empty());
        view.errors.take();
    }
}

}  // namespace

TEST_F(MapEventsTimer, AnOutageNamesItsReasonAndTheLastGoodCheckOnce)
{
    ASSERT_EQ(view.set("update_interval", "0"), 0);
    ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(view.map->readerStatus(), "");

    // A table replaced by something that cannot be read.
    std::filesystem::rename(db.table("origin"), db.table("origin") + ".away");
    std::filesystem::create_directory(db.table("origin"));
    view.errors.complaints();
    EXPECT_EQ(view.map->animatorCallback(), -1);
    const std::vector<std::string> complaints = view.errors.complaints();
    const std::string reason = view.map->readerError();
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(std::count(complaints.begin(), complaints.end(), "VexMapEvents: " + reason + "\n"), 1)
        << "the reason once per outage";

    runFor(1100);
    const std::string status = view.map->readerStatus();
    EXPECT_EQ(status.rfind("waiting for the database for 1 s: " + reason + " (last good check ", 0), 0u)
        << status;
    EXPECT_EQ(status.substr(status.size() - 5), " UTC)") << status;

    std::filesystem::remove(db.table("origin"));
    std::filesystem::rename(db.table("origin") + ".away", db.table("origin"));
    EXPECT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(view.map->readerStatus(), "");
}
