// The event map's window on the catalogue (options events_*) and its
// reading on a thread of its own (read_in_background): appended events and
// revisions cost only the symbols they touch, a stalled server leaves the
// map answering with its catalogue on screen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "event_loop_limit.h"
#include "PtrList.h"
#include "gx_error.h"
#include "gx_reference_p.h"
#include "gxvector.h"
#include "GxEventWriter.h"
#include "pg_test_util.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;

namespace {

// Runs the event loop until `done` holds or `ms` passed.
bool runUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::string epochText(double t)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.3f", t);
    return buf;
}

}  // namespace

TEST(MapEventsWindow, OptionsNarrowTheEventsAndPrintBack)
{
    EventDb db;
    EventMapView view;
    ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
    ASSERT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));
    // Events: 1 at (0, 0) 10 km, 4 at (-30, -120) 0 km, 2 at (20, 100) 650 km;
    // origin times t0, t0 + 50, t0 + 100; no magnitudes.
    const struct {
        const char* option;
        std::string value;
        std::vector<long> evids;
        std::string printed;
    } cases[] = {
        {"events_region", "-10/10/-10/10", {1}, "-10/10/-10/10"},
        {"events_region", "90/-110/-60/60", {4, 2}, "90/-110/-60/60"},  // across the date line
        {"events_region", "100/100/20/20", {2}, "100/100/20/20"},        // on the edges
        {"events_region", "0/360/-90/90", {1, 4, 2}, ""},
        {"events_depth", "100/", {2}, "100/"},
        {"events_depth", "/10", {1, 4}, "/10"},
        {"events_from", epochText(db.t0 + 50), {4, 2}, ""},
        {"events_to", epochText(db.t0 + 50), {1, 4}, ""},
        {"events_min_mag", "1", {}, "1"},  // no event has a magnitude
        {"events_cap", "2", {4, 2}, "2"},  // equal magnitudes: the newer stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + "=" + c.value);
        ASSERT_EQ(view.set(c.option, c.value), 0) << gx_error_text();
        EXPECT_EQ(view.evids(), c.evids);
        ASSERT_NE(view.map->mapevents.ppe, nullptr);
        EXPECT_EQ(view.map->mapevents.ppe->polypoint.npts, static_cast<int>(c.evids.size()));
        if (!c.printed.empty()) {
            EXPECT_EQ(view.get(c.option), c.printed);
        }
        if (std::string(c.option) == "events_cap") {
            EXPECT_EQ(view.map->eventsWindowTotal(), 3);
        }
        ASSERT_EQ(view.set(c.option, ""), 0);
        EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));
    }
    EXPECT_EQ(view.get("events_from"), "");
    ASSERT_EQ(view.set("events_from", "1970-01-01T00:01:40"), 0);
    EXPECT_EQ(view.get("events_from"), "1970-01-01T00:01:40");

    // Bad values are refused with a message; the window stays as it was.
    ASSERT_EQ(view.set("events_region", "-10/10/-10/10"), 0);
    for (const auto& bad : std::vector<std::pair<const char*, const char*>>{
             {"events_region", "1/2/3"}, {"events_region", "0/10/20/10"},
             {"events_from", "yesterday"}, {"events_depth", "deep"},
             {"events_min_mag", "5x"}, {"events_cap", "-1"}, {"events_cap", "2.5"},
             {"read_in_background", "maybe"}}) {
        SCOPED_TRACE(std::string(bad.first) + "=" + bad.second);
        EXPECT_NE(view.set(bad.first, bad.second), 0);
        EXPECT_FALSE(view.errors.take().empty());
        EXPECT_EQ(view.evids(), (std::vector<long>{1}));
        EXPECT_EQ(view.get("events_region"), "-10/10/-10/10");
    }
}

// A window set before the database is opened with it (the view reads by
// the side index, not every row first), on the map's thread and on the
// reader's.
TEST(MapEventsWindow, ADatabaseOpensWithTheWindow)
{
    EventDb db;
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "loadDatabase" : "setDatabase");
        EventMapView view;
        ASSERT_EQ(view.set("events_region", "170/175/80/85"), 0);  // no event
        if (background) {
            ASSERT_EQ(view.map->loadDatabase(db.prefix.c_str()), 0);  // on the reader
            ASSERT_TRUE(runUntil([&] { return view.map->mapevents.evv != nullptr; }));
        } else {
            ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
        }
        EXPECT_TRUE(view.evids().empty());
        ASSERT_NE(view.map->mapevents.evv, nullptr);
        if (!background) {  // the reader reads row by row, without the index
            EXPECT_NE(view.map->mapevents.evv->originIndexState(), "");
        }
        ASSERT_EQ(view.set("events_region", "-10/10/-10/10"), 0);  // event 1 alone
        EXPECT_TRUE(runUntil([&] { return view.evids() == std::vector<long>{1}; }));
    }
}

// A map that reads on its thread; each test appends to the fixture database.
class MapEventsBackground : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(view.set("read_in_background", "yes"), 0);
        EXPECT_EQ(view.get("read_in_background"), "1");
        // The first load is read at once, as without the option.
        ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
        ASSERT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));
        ASSERT_TRUE(settled());
    }
    // The reader has done what it was asked.
    bool settled() { return runUntil([&] { return !view.map->readerBusy(); }); }
    // One refresh check, as the timer runs it, and its handover.
    bool check(const std::function<bool()>& done)
    {
        EXPECT_EQ(view.map->animatorCallback(), 0);
        return runUntil([&] { return done() && !view.map->readerBusy(); });
    }
    void appendEvent(long evid, long orid, double dt, double lat, double lon)
    {
        db.append("origin", {EventDb::originRow(orid, evid, db.t0 + dt, lat, lon, 33)});
        db.append("event", {EventDb::eventRow(evid, orid)});
    }

    EventDb db;
    EventMapView view;
};

TEST_F(MapEventsBackground, AnAppendedEventIsCodedAloneAndDrawnAsAFullRefreshWould)
{
    const long coded = view.map->symbolsCoded();
    appendEvent(5, 51, 300, 40, 30);
    ASSERT_TRUE(check([&] { return view.evids().size() == 4; }));
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2, 5}));
    EXPECT_EQ(view.map->lastAppended(), 1);
    EXPECT_EQ(view.map->symbolsCoded() - coded, 1);
    // The newest is selected, as after a refresh on the map's thread.
    ASSERT_NE(view.map->mapevents.event, nullptr);
    EXPECT_EQ(view.map->mapevents.event->evid, 5);
    // The positions' vector follows.
    int n = 0;
    double* x = nullptr;
    double* y = nullptr;
    ASSERT_EQ(gxvector_get_points(view.map->mapevents.vec, &n, nullptr, &x, &y, nullptr), 0);
    ASSERT_EQ(n, 4);
    EXPECT_DOUBLE_EQ(x[3], 30);
    EXPECT_DOUBLE_EQ(y[3], 40);
    free(x);
    free(y);

    // Symbol for symbol what a map reading the same database at once draws.
    EventMapView fresh;
    ASSERT_EQ(fresh.map->setDatabase(db.prefix.c_str()), 0);
    EXPECT_TRUE(drawn(fresh.map) == drawn(view.map));

    // The kept reference codes every symbol again, with the same result.
    GxReferenceScope reference(GxReference::EventRefresh);
    const long before = view.map->symbolsCoded();
    appendEvent(6, 61, 400, -40, -30);
    ASSERT_TRUE(check([&] { return view.evids().size() == 5; }));
    EXPECT_EQ(view.map->symbolsCoded() - before, 5);
    EXPECT_EQ(view.map->lastAppended(), -1);
}

TEST_F(MapEventsBackground, RevisionsMoveEventsIntoAndOutOfTheWindow)
{
    ASSERT_EQ(view.set("events_region", "-130/10/-40/10"), 0);
    ASSERT_TRUE(runUntil([&] { return view.evids() == std::vector<long>{1, 4}; }));
    ASSERT_TRUE(settled());

    // A new origin row for orid 41 moves event 4 north, out of the box.
    long coded = view.map->symbolsCoded();
    db.append("origin", {EventDb::originRow(41, 4, db.t0 + 50, 50, -120, 0)});
    ASSERT_TRUE(check([&] { return view.evids() == std::vector<long>{1}; }));
    EXPECT_EQ(view.map->symbolsCoded() - coded, 0);
    EXPECT_EQ(view.map->mapevents.ppe->polypoint.npts, 1);

    // Event 2 moves into it: only its symbol is made.
    coded = view.map->symbolsCoded();
    db.append("origin", {EventDb::originRow(21, 2, db.t0 + 100, 0, 5, 650)});
    ASSERT_TRUE(check([&] { return view.evids() == std::vector<long>{1, 2}; }));
    EXPECT_EQ(view.map->symbolsCoded() - coded, 1);
    EXPECT_FLOAT_EQ(view.map->mapevents.ppe->polypoint.point[1].x, 5);

    EventMapView fresh;
    ASSERT_EQ(fresh.set("events_region", "-130/10/-40/10"), 0);
    ASSERT_EQ(fresh.map->setDatabase(db.prefix.c_str()), 0);
    EXPECT_EQ(fresh.evids(), view.evids());
    EXPECT_TRUE(drawn(fresh.map) == drawn(view.map));
}

TEST_F(MapEventsBackground, ANewWindowKeepsTheSelectedEventWhenItStaysIn)
{
    view.map->hideEvent();
    view.map->showEvent(0, VEXMAPEVENTS_BACKGROUND_FAINT, 1);  // event 1
    ASSERT_EQ(view.map->mapevents.event->evid, 1);
    ASSERT_EQ(view.set("events_depth", "/100"), 0);
    ASSERT_TRUE(runUntil([&] { return view.evids() == std::vector<long>{1, 4}; }));
    ASSERT_NE(view.map->mapevents.event, nullptr);
    EXPECT_EQ(view.map->mapevents.event->evid, 1);
    // Out of the window, the newest of the window is shown.
    ASSERT_EQ(view.set("events_depth", "1/"), 0);
    ASSERT_TRUE(runUntil([&] { return view.evids() == std::vector<long>{1, 2}; }));
    ASSERT_EQ(view.set("events_depth", "100/"), 0);
    ASSERT_TRUE(runUntil([&] { return view.evids() == std::vector<long>{2}; }));
    ASSERT_NE(view.map->mapevents.event, nullptr);
    EXPECT_EQ(view.map->mapevents.event->evid, 2);
}

TEST_F(MapEventsBackground, ARewrittenTableIsReadAgainWhileTheOldEventsStay)
{
    db.write("event", {EventDb::eventRow(1, 11), EventDb::eventRow(2, 21)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    // Until the reader hands the new view over, the old one is shown.
    EXPECT_EQ(view.evids().size(), 3u);
    ASSERT_TRUE(runUntil([&] { return view.evids() == std::vector<long>{1, 2}; }));
    EXPECT_TRUE(settled());
}

// A server that stops answering (its sessions stopped, the connections
// open) stalls the reader, not the map: the map's event loop answers, the
// catalogue stays on screen, the status counts the wait; once the server
// goes on, the appended event shows. A map whose reader is stuck closes in
// a bounded time.
TEST(MapEventsServer, AStalledServerLeavesTheMapAnsweringAndCatchesUp)
{
    PgServer* pg = nullptr;
    PG_SERVER_OR_SKIP(pg);
    EventDb db;
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    ASSERT_TRUE(copyToServer(db.prefix, uri));
    auto view = std::make_unique<EventMapView>();
    ASSERT_EQ(view->set("read_in_background", "yes"), 0);
    ASSERT_EQ(view->map->setDatabase(uri.c_str()), 0);
    ASSERT_EQ(view->evids().size(), 3u);
    ASSERT_TRUE(runUntil([&] { return !view->map->readerBusy(); }));

    auto stopped = std::make_unique<StoppedSessions>(uri);
    ASSERT_GE(stopped->count(), 1u);
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    GxEventBatch batch;
    batch.rows["origin"].push_back(
        row("origin", {{"orid", 1}, {"evid", 1}, {"time", db.t0 + 300}, {"lat", 5}, {"lon", 6}}));
    batch.rows["event"].push_back(row("event", {{"evid", 1}, {"prefor", 1}}));
    GxEventIds first;
    ASSERT_EQ(writer->append(batch, &first, &why), 0) << why;

    ASSERT_EQ(view->map->animatorCallback(), 0);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    std::string status;
    while (clock.elapsed() < 2300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
        status = view->map->readerStatus();
        // A check asked meanwhile waits for the one under way.
        EXPECT_EQ(view->map->animatorCallback(), 0);
    }
    EXPECT_LT(longest, kEventLoopAnswerMs);
    EXPECT_TRUE(view->map->readerBusy());
    EXPECT_EQ(status.rfind("waiting for the server for 2 s: checking ", 0), 0u) << status;
    EXPECT_NE(status.find(" (last good check "), std::string::npos) << status;
    EXPECT_EQ(status.substr(status.size() - 5), " UTC)") << status;
    EXPECT_EQ(view->evids().size(), 3u);

    stopped->resume();
    ASSERT_TRUE(runUntil([&] { return view->evids().size() == 4u; }, 20000));
    EXPECT_EQ(view->evids().back(), first.evid);
    EXPECT_EQ(view->map->lastAppended(), 1);
    ASSERT_TRUE(runUntil([&] { return !view->map->readerBusy(); }));
    EXPECT_EQ(view->map->readerStatus(), "");

    // Stuck again, the map goes within the reader's bounded wait.
    stopped = std::make_unique<StoppedSessions>(uri);
    ASSERT_EQ(view->map->animatorCallback(), 0);
    runUntil([] { return false; }, 200);
    ASSERT_TRUE(view->map->readerBusy());
    clock.restart();
    view.reset();
    EXPECT_LT(clock.elapsed(), 3000);
    stopped.reset();
}

// A server that goes away: the reads fail, the status line counts the
// outage with the reason, and the map catches up once the server is back.
TEST(MapEventsServer, ALostServerShowsInTheStatusUntilItIsBack)
{
    PgServer* pg = nullptr;
    PG_SERVER_OR_SKIP(pg);
    EventDb db;
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    ASSERT_TRUE(copyToServer(db.prefix, uri));
    EventMapView view;
    ASSERT_EQ(view.set("read_in_background", "yes"), 0);
    ASSERT_EQ(view.map->setDatabase(uri.c_str()), 0);
    ASSERT_TRUE(runUntil([&] { return !view.map->readerBusy(); }));
    ASSERT_EQ(view.set("update_interval", "0.2"), 0);

    ASSERT_TRUE(pg->stop());
    EXPECT_TRUE(runUntil([&] { return !view.map->readerError().empty(); }, 20000));
    runUntil([] { return false; }, 1500);
    const std::string status = view.map->readerStatus();
    EXPECT_EQ(status.rfind("waiting for the server for ", 0), 0u) << status;
    EXPECT_EQ(view.evids().size(), 3u);
    EXPECT_NE(view.map->mapevents.timer, nullptr);  // the checks go on

    ASSERT_TRUE(pg->startAgain());
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    GxEventBatch batch;
    batch.rows["origin"].push_back(
        row("origin", {{"orid", 1}, {"evid", 1}, {"time", db.t0 + 300}, {"lat", 5}, {"lon", 6}}));
    batch.rows["event"].push_back(row("event", {{"evid", 1}, {"prefor", 1}}));
    ASSERT_EQ(writer->append(batch, nullptr, &why), 0) << why;
    EXPECT_TRUE(runUntil([&] { return view.evids().size() == 4u; }, 30000));
    EXPECT_TRUE(runUntil([&] { return view.map->readerStatus().empty(); }));
    EXPECT_TRUE(view.map->readerError().empty());
    view.errors.take();
}
