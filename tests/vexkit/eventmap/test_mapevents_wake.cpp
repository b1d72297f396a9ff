// An event map on a PostgreSQL database: woken by the database's
// announcement, a new event shows without the refresh timer; after a server
// outage the refresh goes on.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>

#include "VexMapEventsWake.h"
#include "pg_test_util.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;

namespace {

// The fixture database on the server, an event map on it (update_interval 0:
// no timed refresh) and a wake for that map.
class ServerMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PG_SERVER_OR_SKIP(pg);
        uri = newServerDatabase(*pg);
        ASSERT_FALSE(uri.empty());
        ASSERT_TRUE(copyToServer(db.prefix, uri));
        ASSERT_EQ(view.map->setDatabase(const_cast<char*>(uri.c_str())), 0);
        ASSERT_EQ(view.evids().size(), 3u);
        wake = std::make_unique<VexMapEventsWake>(view.map);
    }
    // Appends an event at t0 + 300 (the newest); its evid.
    long appendEvent()
    {
        std::string why;
        auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
        EXPECT_TRUE(writer) << why;
        GxEventBatch batch;
        batch.rows["origin"].push_back(row(
            "origin", {{"orid", 1}, {"evid", 1}, {"time", db.t0 + 300}, {"lat", 5}, {"lon", 6}}));
        batch.rows["event"].push_back(row("event", {{"evid", 1}, {"prefor", 1}}));
        GxEventIds first;
        EXPECT_TRUE(writer && writer->append(batch, &first, &why) == 0) << why;
        return first.evid;
    }
    // Runs the event loop until `done` or the time is up.
    static bool runFor(const std::function<bool()>& done, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }
    PgServer* pg = nullptr;
    std::string uri;
    EventDb db;
    EventMapView view;
    std::unique_ptr<VexMapEventsWake> wake;
};

}  // namespace

TEST_F(ServerMapTest, AnnouncedEventShowsWithoutTheTimer)
{
    const long evid = appendEvent();
    EXPECT_TRUE(runFor([&] { return view.evids().size() == 4; }, 20));
    EXPECT_GE(wake->wakes(), 1);
    // The newest event is shown selected, as after a timed refresh.
    ASSERT_NE(view.map->mapevents.event, nullptr);
    EXPECT_EQ(view.map->mapevents.event->evid, evid);
}

// The map's timer stops after a failed check (the server is down); the wake
// starts it again, so the map has the events once the server is back.
TEST_F(ServerMapTest, RefreshGoesOnAfterAServerOutage)
{
    ASSERT_EQ(view.set("update_interval", "0.2"), 0);
    ASSERT_TRUE(pg->stop());
    EXPECT_TRUE(runFor([&] { return view.map->mapevents.timer == nullptr; }, 20));
    ASSERT_TRUE(pg->startAgain());
    appendEvent();
    EXPECT_TRUE(runFor([&] { return view.evids().size() == 4; }, 20));
    EXPECT_NE(view.map->mapevents.timer, nullptr);
    view.errors.take();
}
