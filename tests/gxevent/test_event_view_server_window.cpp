// The event view's window on a PostgreSQL server: the windowed read gives
// what filtering a full read gives (random windows, the date line, edges,
// empty windows, appends and revisions moving events in and out), its query
// walks the indexes, and a stalled server, a cancel or a replace in progress
// never hold a read for long.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <signal.h>
#include <thread>

#include <libpq-fe.h>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "gxev_pgsource.h"
#include "pg_test_util.h"
#include "view_dump_util.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The detections a window shows: its time span to 30 minutes after it.
std::string dumpWindow(GxEventView& v, const GxEventWindow& w)
{
    return dump(v, std::isinf(w.time_from) ? -1e300 : w.time_from,
                std::isinf(w.time_to) ? 1e300 : w.time_to + 1800.0);
}

// One database twice: flat files (read whole, filtered by the view) and the
// server (read by window).
struct Twin {
    explicit Twin(PgServer& pg, const std::string& source)
    {
        prefix = dir.file("db");
        for (const std::string& t : css_table_names()) {
            std::error_code ec;
            std::filesystem::copy_file(source + "." + t, prefix + "." + t, ec);
        }
        uri = newServerDatabase(pg);
        EXPECT_FALSE(uri.empty());
        EXPECT_TRUE(copyToServer(prefix, uri));
        EXPECT_EQ(files.configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
        EXPECT_EQ(server.configure("dbname", uri.c_str(), nullptr), 0) << gx_error_text();
    }
    void setWindow(const GxEventWindow& w)
    {
        window = w;
        ASSERT_EQ(files.setWindow(w), 0) << gx_error_text();
        ASSERT_EQ(server.setWindow(w), 0) << gx_error_text();
    }
    // The same rows to both, ids as given.
    void append(GxEventBatch batch)
    {
        batch.assignIds = false;
        for (const std::string& name : {prefix, uri}) {
            std::string why;
            auto w = GxEventWriter::open(name, GxEventWriterOptions(), &why);
            ASSERT_TRUE(w) << why;
            ASSERT_EQ(w->append(batch, nullptr, &why), 0) << why;
        }
        follow(files);
        follow(server);
    }
    static void follow(GxEventView& v)
    {
        KeyedMap* changes = nullptr;
        ASSERT_GE(v.checkChanges(&changes), 0) << gx_error_text();
        bool reset = false;
        for (const auto& kv : *changes)
            reset = reset || reinterpret_cast<intptr_t>(kv.second) == 3;
        delete changes;
        if (reset) {
            ASSERT_EQ(v.reset(), 0) << gx_error_text();
        }
    }
    void expectSame()
    {
        EXPECT_EQ(dumpWindow(server, window), dumpWindow(files, window));
        PtrList* a = nullptr;
        PtrList* b = nullptr;
        ASSERT_EQ(files.refreshEvents(&a), 0);
        ASSERT_EQ(server.refreshEvents(&b), 0);
        EXPECT_EQ(server.windowTotal(), files.windowTotal());
        EXPECT_EQ(b->size(), a->size());
    }
    long serverRows(const char* table) const
    {
        for (const GXEV_Table& t : server.tables())
            if (t.name == table)
                return t.rows;
        return -1;
    }
    ScratchDir dir;
    std::string prefix, uri;
    GxEventView files{nullptr}, server{nullptr};
    GxEventWindow window;
};

std::vector<GXEVEvent*> listed(GxEventView& v)
{
    PtrList* list = nullptr;
    EXPECT_EQ(v.refreshEvents(&list), 0);
    std::vector<GXEVEvent*> out;
    for (int i = 0; list && i < list->size(); ++i)
        out.push_back(static_cast<GXEVEvent*>(list->get(i)));
    return out;
}

GXEVEvent* listedEvent(GxEventView& v, long evid)
{
    for (GXEVEvent* e : listed(v))
        if (e->evid == evid)
            return e;
    return nullptr;
}

CssRecord originRecord(long orid, long evid, double time, double lat, double lon)
{
    CssRecord o("origin");
    o.set("orid", orid).set("evid", evid).set("time", time).set("lat", lat).set("lon", lon);
    o.set("depth", 10.0);
    return o;
}

// A new origin of `evid` that becomes its preferred one.
GxEventBatch revision(long evid, long orid, double time, double lat, double lon)
{
    GxEventBatch b;
    b.rows["origin"].push_back(originRecord(orid, evid, time, lat, lon));
    CssRecord e("event");
    e.set("evid", evid).set("prefor", orid);
    b.rows["event"].push_back(e);
    CssRecord m("netmag");
    m.set("magid", orid).set("orid", orid).set("evid", evid).set("magtype", "mb");
    m.set("magnitude", 4.5);
    b.rows["netmag"].push_back(m);
    return b;
}

class ServerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PG_SERVER_OR_SKIP(pg);
        gx_set_complaints_quiet(true);
        gx_clear_register(0);
    }
    void TearDown() override { gx_set_complaints_quiet(false); }
    PgServer* pg = nullptr;
};

// Runs SQL of the test itself on a connection of its own.
struct Sql {
    explicit Sql(const std::string& uri)
    {
        std::string why;
        c = gxpg::Connection::open(uri, &why);
        EXPECT_TRUE(c) << why;
    }
    std::string value(const std::string& sql)
    {
        std::string why;
        gxpg::Result r = c->exec(sql.c_str(), &why);
        EXPECT_TRUE(r) << sql << ": " << why;
        return r && PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    }
    bool run(const std::string& sql)
    {
        std::string why;
        const bool ok = c->command(sql.c_str(), {}, &why);
        EXPECT_TRUE(ok) << sql << ": " << why;
        return ok;
    }
    std::unique_ptr<gxpg::Connection> c;
};

// The server backend of a view: the only other client of the database.
pid_t viewBackend(Sql& sql)
{
    return static_cast<pid_t>(std::atol(
        sql.value("SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                  "pid <> pg_backend_pid() AND backend_type = 'client backend'")
            .c_str()));
}

// Stops a server process until the end of the scope.
struct Stopped {
    explicit Stopped(pid_t p) : pid(p) { ok = pid > 0 && ::kill(pid, SIGSTOP) == 0; }
    ~Stopped() { resume(); }
    void resume()
    {
        if (ok)
            ::kill(pid, SIGCONT);
        ok = false;
    }
    pid_t pid;
    bool ok = false;
};

}  // namespace

// Random windows (boxes across the date line among them), windows whose
// edges are an event's own values, and empty ones: the windowed server read
// equals the flat files read whole and filtered, and reads fewer rows.
TEST_F(ServerWindowTest, WindowedReadEqualsTheFilteredFullRead)
{
    for (const char* source : {"/css/demo", "/sample"}) {
        SCOPED_TRACE(source);
        const std::string prefix = std::string(source) == "/sample"
                                       ? std::string(VEXKIT_SOURCE_DIR) + "/data/sample/quakes"
                                       : std::string(VEXKIT_TEST_DATA_DIR) + source;
        Twin twin(*pg, prefix);
        const std::vector<GXEVEvent*> all = listed(twin.files);
        ASSERT_FALSE(all.empty());
        double t0 = HUGE_VAL, t1 = -HUGE_VAL;
        for (const GXEVEvent* e : all) {
            t0 = std::min(t0, e->pref_origin->time);
            t1 = std::max(t1, e->pref_origin->time);
        }
        std::vector<GxEventWindow> windows;
        const GXEVOrigin* edge = all[all.size() / 2]->pref_origin;
        GxEventWindow w;
        w.time_from = w.time_to = edge->time;  // one instant, on the event
        windows.push_back(w);
        w = GxEventWindow{};
        w.west = w.east = edge->lon;
        w.south = w.north = edge->lat;  // one point
        windows.push_back(w);
        w = GxEventWindow{};
        w.west = 170;
        w.east = -170;  // across the date line
        windows.push_back(w);
        w.time_to = t0 - 1;  // before every event: empty, inside the one before
        windows.push_back(w);
        w = GxEventWindow{};
        w.min_magnitude = 3.0;
        w.cap = 5;  // the largest of the window
        windows.push_back(w);
        std::mt19937 rng(25);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < 25; ++i) {
            w = GxEventWindow{};
            const double a = t0 + (t1 - t0) * u(rng), b = t0 + (t1 - t0) * u(rng);
            if (i % 2)
                w.time_from = std::min(a, b), w.time_to = std::max(a, b);
            if (i % 3) {
                w.west = -180 + 360 * u(rng);
                w.east = -180 + 360 * u(rng);  // west > east crosses the date line
                const double s = -90 + 180 * u(rng), n = -90 + 180 * u(rng);
                w.south = std::min(s, n);
                w.north = std::max(s, n);
            }
            if (i % 4 == 1)
                w.depth_min = 5 + 20 * u(rng), w.depth_max = w.depth_min + 100 * u(rng);
            if (i % 5 == 2)
                w.min_magnitude = 1 + 4 * u(rng);
            if (i % 6 == 3)
                w.cap = 1 + i % 4;
            windows.push_back(w);
        }
        w = GxEventWindow{};
        w.cap = 2;  // the largest of the whole catalogue
        windows.push_back(w);
        w.cap = 1;  // fewer of the same: nothing read again
        windows.push_back(w);
        const long allOrigins = twin.serverRows("origin");
        long rowsBefore = 0;
        for (size_t i = 0; i < windows.size(); ++i) {
            SCOPED_TRACE("window " + std::to_string(i));
            twin.setWindow(windows[i]);
            twin.expectSame();
            if (i == 0) {
                EXPECT_GE(listed(twin.server).size(), 1u);
                EXPECT_LT(twin.serverRows("origin"), allOrigins);
            }
            if (i == 3 || i + 1 == windows.size()) {  // inside the one before: nothing read
                EXPECT_EQ(twin.serverRows("origin"), rowsBefore);
            }
            if (i + 2 == windows.size()) {  // the cap read on the server
                EXPECT_LT(twin.serverRows("origin"), allOrigins);
            }
            rowsBefore = twin.serverRows("origin");
        }
        // Back to the whole catalogue.
        twin.setWindow(GxEventWindow{});
        twin.expectSame();
        EXPECT_EQ(twin.serverRows("origin"), allOrigins);
    }
}

// After the windowed read, appends and revisions: events written into the
// window arrive, an event revised out of it leaves, events revised into it
// (also ones written before the view read the window) arrive with all their
// rows, on both backends alike; on the server also an origin moved in place
// and a magnitude that lifts an event over the floor.
TEST_F(ServerWindowTest, AppendsAndRevisionsMoveEventsInAndOut)
{
    Twin twin(*pg, std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo");
    GxEventWindow w;
    w.west = 100;
    w.east = -170;  // Taiwan and Fiji (events 1 and 3), across the date line
    w.south = -30;
    w.north = 40;
    twin.setWindow(w);
    twin.expectSame();
    ASSERT_NE(listedEvent(twin.server, 1), nullptr);
    ASSERT_EQ(listedEvent(twin.server, 2), nullptr);
    const double t = 1517950000.0;
    const struct {
        const char* what;
        GxEventBatch batch;
        long evid;
        bool in;
    } steps[] = {
        {"new in", revision(1001, 3001, t, 10.0, 150.0), 1001, true},
        {"new out", revision(1002, 3002, t, 10.0, 0.0), 1002, false},
        {"revised out", revision(1, 3003, t, 10.0, 0.0), 1, false},
        {"new revised in", revision(1002, 3004, t, -20.0, 179.0), 1002, true},
        {"old revised in", revision(2, 3005, t, 20.0, 120.0), 2, true},
        {"back in", revision(1, 3006, t, 24.0, 121.0), 1, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        twin.append(s.batch);
        twin.expectSame();
        EXPECT_EQ(listedEvent(twin.server, s.evid) != nullptr, s.in);
    }
    // Event 2 came in with its history: both origins and its magnitudes.
    GXEVEvent* two = listedEvent(twin.server, 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->origins->size(), 2);

    // Server only: changes in place.
    Sql sql(twin.uri);
    sql.run("UPDATE origin SET lat = 30, lon = 130 WHERE orid = 51");  // event 5 moves in
    Twin::follow(twin.server);
    EXPECT_NE(listedEvent(twin.server, 5), nullptr);
    w.min_magnitude = 5.0;
    twin.setWindow(w);
    EXPECT_EQ(listedEvent(twin.server, 1002), nullptr);  // mb 4.5
    sql.run("INSERT INTO netmag (magid, orid, evid, magtype, magnitude) "
            "VALUES (9001, 3004, 1002, 'Mw', 5.5)");
    Twin::follow(twin.server);
    EXPECT_NE(listedEvent(twin.server, 1002), nullptr);
}

// A capped window read on the server holds the largest only; appends and
// revisions that make an event larger, smaller, or move it out of the window
// lift others into the largest (also events unchanged and never read), as
// filtering a full read does.
TEST_F(ServerWindowTest, CappedWindowFollowsRevisions)
{
    const double t = 1517950000.0;
    GxEventWindow whole, box, floor;
    whole.cap = 2;
    box.west = 100;
    box.east = -170;  // across the date line
    box.south = -30;
    box.north = 40;
    box.cap = 1;
    floor.min_magnitude = 3.1;
    floor.cap = 2;
    for (const GxEventWindow& w : {whole, box, floor}) {
        SCOPED_TRACE("cap " + std::to_string(w.cap));
        Twin twin(*pg, std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo");
        twin.setWindow(w);
        twin.expectSame();
        const std::vector<GXEVEvent*> first = listed(twin.server);
        ASSERT_EQ(first.size(), static_cast<size_t>(w.cap));
        const long top = first.front()->evid;
        GxEventBatch larger = revision(1001, 3001, t, 10.0, 150.0);
        larger.rows["netmag"].front().set("magtype", "Mw").set("magnitude", 9.0);
        const struct {
            const char* what;
            GxEventBatch batch;
        } steps[] = {
            {"a new largest", larger},
            {"the largest made smaller", revision(1001, 3002, t, 10.0, 150.0)},
            {"one revised out", revision(top, 3003, t, 10.0, 0.0)},
            {"and back", revision(top, 3004, t, 24.0, 121.0)},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.what);
            twin.append(s.batch);
            twin.expectSame();
        }
    }
}

// The window query walks the indexes of time, position and magnitude on a
// catalogue large enough for the planner to care, and a schema made before
// those indexes gains them at the next set-up.
TEST_F(ServerWindowTest, WindowQueryUsesTheIndexes)
{
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    Sql sql(uri);
    sql.run("INSERT INTO origin (orid, evid, time, lat, lon, depth) SELECT g, g, "
            "1.5e9 + g * 600, -80 + (g::bigint * 7919 % 16000) / 100.0, "
            "-180 + (g::bigint * 104729 % 36000) / 100.0, 10 FROM generate_series(1, 50000) g");
    sql.run("INSERT INTO event (evid, prefor) SELECT g, g FROM generate_series(1, 50000) g");
    sql.run("INSERT INTO netmag (magid, orid, evid, magtype, magnitude) SELECT g, g, g, 'mb', "
            "(g % 700) / 100.0 FROM generate_series(1, 50000) g");
    sql.run("ANALYZE");
    GxEventWindow day, box, floor;
    day.time_from = 1.5e9 + 6e6;
    day.time_to = day.time_from + 86400;
    box.south = 10;
    box.north = 10.5;
    box.west = 20;
    box.east = 21;
    floor.min_magnitude = 6.98;
    GxEventWindow largest = day;
    largest.cap = 10;
    // A floor is driven from netmag: the planner may join its few hundred
    // rows to event through the prefor index or by one scan of event, at
    // nearly the same cost, and takes either from one ANALYZE to the next.
    const struct {
        const char* what;
        GxEventWindow window;
        const char* index;
        bool eventScanned;  // a scan of event is allowed
    } cases[] = {
        {"a day", day, "origin_time_idx", false},
        {"a box", box, "origin_lat_lon_idx", false},
        {"a floor", floor, "netmag_magnitude_idx", true},
        {"the largest of a day", largest, "origin_time_idx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> params;
        const std::string query = gxev_server_window_query(c.window, &params);
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        std::string why;
        gxpg::Result r = sql.c->exec(("EXPLAIN " + query).c_str(), values, false, &why);
        ASSERT_TRUE(r) << why;
        std::string plan;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            plan += std::string(PQgetvalue(r.get(), i, 0)) + "\n";
        EXPECT_NE(plan.find(c.index), std::string::npos) << plan;
        EXPECT_EQ(plan.find("Seq Scan on origin"), std::string::npos) << plan;
        if (!c.eventScanned) {
            EXPECT_EQ(plan.find("Seq Scan on event"), std::string::npos) << plan;
        }
    }
    sql.run("DROP INDEX origin_lat_lon_idx");
    std::string why;
    ASSERT_TRUE(gxpg::init_schema(*sql.c, &why)) << why;
    EXPECT_EQ(sql.value("SELECT to_regclass('origin_lat_lon_idx') IS NOT NULL"), "t");
}

// A backend that stops answering (SIGSTOP) holds a check, a read and a row
// read-back no longer than the time limit; meanwhile another thread sees the
// wait and its reason, and can cancel it. After SIGCONT the next check makes
// a new connection and the view catches up.
TEST_F(ServerWindowTest, StalledServerHoldsNoReadBeyondTheTimeLimit)
{
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    ASSERT_TRUE(copyToServer(std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo", uri));
    GxEventView view(nullptr);
    view.setTimeLimit(1.0);
    ASSERT_EQ(view.configure("dbname", uri.c_str(), nullptr), 0) << gx_error_text();
    const size_t before = listed(view).size();
    ASSERT_GT(before, 0u);
    EXPECT_EQ(view.waitingSince(), 0.0);
    Sql sql(uri);
    KeyedMap* changes = nullptr;
    {
        Stopped stop(viewBackend(sql));
        ASSERT_TRUE(stop.ok);
        std::atomic<bool> done{false};
        int result = 0;
        std::string message;  // the register is the thread's own
        const auto start = Clock::now();
        std::thread reader([&] {
            result = view.checkChanges(&changes);
            message = gx_error_text();
            done = true;
        });
        double since = 0;
        std::string reason;
        while (!done && since == 0) {
            since = view.waitingSince();
            reason = view.waitReason();
        }
        reader.join();
        EXPECT_LT(secondsSince(start), 3.0);
        EXPECT_EQ(result, -1) << gx_error_text();
        EXPECT_GT(since, 0.0);
        EXPECT_NE(reason.find("looking for changes in postgresql://"), std::string::npos) << reason;
        EXPECT_NE(message.find("no answer from the server within 1 s"), std::string::npos)
            << message;
        EXPECT_EQ(view.waitingSince(), 0.0);
    }
    // Caught up: a new connection, and a reset as after any outage.
    ASSERT_GE(view.checkChanges(&changes), 0) << gx_error_text();
    ASSERT_EQ(view.reset(), 0) << gx_error_text();
    EXPECT_EQ(listed(view).size(), before);

    // A cancel from another thread ends a wait long before its limit.
    view.setTimeLimit(60.0);
    {
        Stopped stop(viewBackend(sql));
        ASSERT_TRUE(stop.ok);
        int result = 0;
        std::string message;
        std::thread reader([&] {
            result = view.checkChanges(&changes);
            message = gx_error_text();
        });
        while (view.waitingSince() == 0)
            std::this_thread::yield();
        const auto start = Clock::now();
        view.cancel();
        reader.join();
        EXPECT_LT(secondsSince(start), 1.0);
        EXPECT_EQ(result, -1);
        EXPECT_NE(message.find("cancelled"), std::string::npos) << message;
    }
    // A read from scratch after a cancel (a new window) connects at once.
    ASSERT_EQ(view.reset(), 0) << gx_error_text();
    EXPECT_EQ(listed(view).size(), before);

    // A row read back (the details panel) is bounded too.
    view.setTimeLimit(1.0);
    GXEVEvent* e = listed(view).front();
    {
        Stopped stop(viewBackend(sql));
        ASSERT_TRUE(stop.ok);
        const auto start = Clock::now();
        double depth = 0;
        EXPECT_EQ(gx_db_get_double(e->pref_origin->dborigin, "depth", &depth), -1);
        EXPECT_LT(secondsSince(start), 3.0);
        gx_clear_register(0);
    }
    ASSERT_GE(view.checkChanges(&changes), 0) << gx_error_text();
    // And a whole read (a reset, a new window) of the tables.
    {
        Stopped stop(viewBackend(sql));
        ASSERT_TRUE(stop.ok);
        const auto start = Clock::now();
        EXPECT_EQ(view.reset(), -1);
        EXPECT_LT(secondsSince(start), 3.0);
        EXPECT_NE(gx_error_text().find("no answer from the server within 1 s (reading table"),
                  std::string::npos)
            << gx_error_text();
        gx_clear_register(0);
    }
    ASSERT_GE(view.checkChanges(&changes), 0) << gx_error_text();
    ASSERT_EQ(view.reset(), 0) << gx_error_text();
    EXPECT_EQ(listed(view).size(), before);
    delete changes;
}

// A streamed replace in progress (its transaction open, the old rows deleted
// and new ones written in it) blocks no reader: views read and check the old
// catalogue until the commit, then reset to the new one.
TEST_F(ServerWindowTest, ReplaceInProgressBlocksNoReader)
{
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    ASSERT_TRUE(copyToServer(std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo", uri));
    GxEventView view(nullptr);
    view.setTimeLimit(5.0);
    ASSERT_EQ(view.configure("dbname", uri.c_str(), nullptr), 0) << gx_error_text();
    const size_t old = listed(view).size();
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    std::unique_ptr<GxEventReplacement> r = writer->beginReplace(&why);
    ASSERT_TRUE(r) << why;
    ASSERT_EQ(r->add(revision(7, 70, 1.6e9, 1.0, 2.0), &why), 0) << why;
    KeyedMap* changes = nullptr;
    const auto start = Clock::now();
    EXPECT_EQ(view.checkChanges(&changes), 0) << gx_error_text();
    GxEventView other(nullptr);
    other.setTimeLimit(5.0);
    ASSERT_EQ(other.configure("dbname", uri.c_str(), nullptr), 0) << gx_error_text();
    EXPECT_EQ(listed(other).size(), old);
    EXPECT_LT(secondsSince(start), 2.0);
    ASSERT_EQ(r->commit(&why), 0) << why;
    Twin::follow(view);
    ASSERT_EQ(listed(view).size(), 1u);
    EXPECT_EQ(listed(view).front()->evid, 7);
    delete changes;
}
