// An event map on a PostgreSQL database, woken by the database's
// announcement: a new event shows without the refresh timer.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>

#include "VexMapEventsWake.h"
#include "pg_test_util.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;

TEST(MapEventsWake, AnnouncedEventShowsWithoutTheTimer)
{
    PgServer* pg = PgServer::shared();
    if (!pg)
        GTEST_SKIP() << PgServer::whyNot();
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    EventDb db;
    ASSERT_TRUE(copyToServer(db.prefix, uri));

    EventMapView view;  // update_interval 0: no timed refresh
    ASSERT_EQ(view.map->setDatabase(const_cast<char*>(uri.c_str())), 0);
    ASSERT_EQ(view.evids().size(), 3u);
    VexMapEventsWake wake(view.map);

    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    GxEventBatch batch;
    batch.rows["origin"].push_back(
        row("origin", {{"orid", 1}, {"evid", 1}, {"time", db.t0 + 300}, {"lat", 5}, {"lon", 6},
                       {"depth", 10}}));
    batch.rows["event"].push_back(row("event", {{"evid", 1}, {"prefor", 1}}));
    GxEventIds first;
    ASSERT_EQ(writer->append(batch, &first, &why), 0) << why;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (view.evids().size() < 4 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(view.evids().size(), 4u);
    EXPECT_GE(wake.wakes(), 1);
    // The newest event is shown selected, as after a timed refresh.
    ASSERT_NE(view.map->mapevents.event, nullptr);
    EXPECT_EQ(view.map->mapevents.event->evid, first.evid);
}

// The map's timer stops after a failed check (the server is down); the wake
// starts it again, so the map has the events once the server is back.
TEST(MapEventsWake, RefreshGoesOnAfterAServerOutage)
{
    PgServer* pg = PgServer::shared();
    if (!pg)
        GTEST_SKIP() << PgServer::whyNot();
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    EventDb db;
    ASSERT_TRUE(copyToServer(db.prefix, uri));
    EventMapView view;
    ASSERT_EQ(view.map->setDatabase(const_cast<char*>(uri.c_str())), 0);
    VexMapEventsWake wake(view.map);
    ASSERT_EQ(view.set("update_interval", "0.2"), 0);
    auto runFor = [](const std::function<bool()>& done, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    };

    ASSERT_TRUE(pg->stop());
    EXPECT_TRUE(runFor([&] { return view.map->mapevents.timer == nullptr; }, 20));
    ASSERT_TRUE(pg->startAgain());
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    GxEventBatch batch;
    batch.rows["origin"].push_back(
        row("origin", {{"orid", 1}, {"evid", 1}, {"time", db.t0 + 300}, {"lat", 5}, {"lon", 6}}));
    batch.rows["event"].push_back(row("event", {{"evid", 1}, {"prefor", 1}}));
    ASSERT_EQ(writer->append(batch, nullptr, &why), 0) << why;
    EXPECT_TRUE(runFor([&] { return view.evids().size() == 4; }, 20));
    EXPECT_NE(view.map->mapevents.timer, nullptr);
    view.errors.take();
}
