// The event view and the importer on the tests' PostgreSQL server: change
// detection by change sequence and change log, LISTEN/NOTIFY, two importers
// and two views at once, a server restart, a statement timeout and hostile
// database names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <libpq-fe.h>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "gxev_source.h"
#include "pg_test_util.h"
#include "spawn_util.h"

namespace {

const std::string kImporter = std::string(VEXKIT_BUILD_DIR) + "/src/tools/gxevimport/gxevimport";

// One event (batch ids 1) with its origin at 1N 2E, for the writer to place.
GxEventBatch oneEvent(const char* evname = nullptr)
{
    GxEventBatch batch;
    CssRecord o("origin");
    o.set("orid", 1).set("evid", 1).set("time", 1.6e9).set("lat", 1.0).set("lon", 2.0);
    batch.rows["origin"].push_back(o);
    CssRecord e("event");
    e.set("evid", 1).set("prefor", 1);
    if (evname)
        e.set("evname", evname);
    batch.rows["event"].push_back(e);
    return batch;
}

// Events a fresh view of the database shows, or -1.
int eventCount(const std::string& uri)
{
    GxEventView v(nullptr);
    PtrList* list = nullptr;
    if (v.configure("dbname", uri.c_str(), nullptr) != 0 || v.refreshEvents(&list) != 0)
        return -1;
    return list->size();
}

std::map<std::string, long> codes(const KeyedMap* changes)
{
    std::map<std::string, long> out;
    for (const auto& [name, value] : *changes)
        out[name] = static_cast<long>(reinterpret_cast<intptr_t>(value));
    return out;
}

// Runs SQL of the test itself (fixed text) on its own connection.
struct Sql {
    explicit Sql(const std::string& uri)
    {
        std::string why;
        c = gxpg::Connection::open(uri, &why);
        EXPECT_TRUE(c) << why;
    }
    bool run(const char* sql)
    {
        std::string why;
        const bool ok = c->command(sql, {}, &why);
        EXPECT_TRUE(ok) << sql << ": " << why;
        return ok;
    }
    // The first value of a query's first row.
    std::string value(const std::string& sql)
    {
        std::string why;
        gxpg::Result r = c->exec(sql.c_str(), &why);
        EXPECT_TRUE(r) << sql << ": " << why;
        return r && PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : std::string();
    }
    std::unique_ptr<gxpg::Connection> c;
};

pid_t startImporter(const std::vector<std::string>& args, const std::string& errFile)
{
    return startProgram(kImporter, args, errFile);
}

int finish(pid_t pid)
{
    return finishProgram(pid);
}

class ServerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PG_SERVER_OR_SKIP(pg);
        gx_set_complaints_quiet(true);
        gx_clear_register(0);
        uri = newServerDatabase(*pg);
        ASSERT_FALSE(uri.empty());
        ASSERT_TRUE(copyToServer(std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo", uri));
        ASSERT_EQ(view.configure("dbname", uri.c_str(), nullptr), 0) << gx_error_text();
        ASSERT_EQ(view.refreshEvents(&events), 0);
        ASSERT_EQ(events->size(), 4);
    }
    void TearDown() override
    {
        delete changes;
        gx_set_complaints_quiet(false);
    }
    std::map<std::string, long> check()
    {
        EXPECT_GE(view.checkChanges(&changes), 0) << gx_error_text();
        return changes ? codes(changes) : std::map<std::string, long>();
    }
    GXEVEvent* find(long evid)
    {
        EXPECT_EQ(view.refreshEvents(&events), 0);
        for (void* p : *events)
            if (static_cast<GXEVEvent*>(p)->evid == evid)
                return static_cast<GXEVEvent*>(p);
        return nullptr;
    }
    PgServer* pg = nullptr;
    std::string uri;
    GxEventView view{nullptr};
    PtrList* events = nullptr;
    KeyedMap* changes = nullptr;
};

}  // namespace

// Inserts and updates that keep a row's key reach the view as new rows
// (code 1, read alone); deletions, key changes and truncation ask for a reset.
TEST_F(ServerViewTest, ChangeSequenceAndChangeLog)
{
    EXPECT_TRUE(check().empty());
    GXEVEvent* e1 = find(1);
    ASSERT_NE(e1, nullptr);
    GXEVOrigin* o11 = e1->pref_origin;
    Sql sql(uri);
    const long originRows = view.tables()[1].rows;

    sql.run("UPDATE origin SET lat = 25.5 WHERE orid = 11");
    EXPECT_EQ(check(), (std::map<std::string, long>{{"origin", 1}}));
    EXPECT_EQ(find(1)->pref_origin, o11);  // the same record, updated in place
    EXPECT_DOUBLE_EQ(o11->lat, 25.5);
    EXPECT_EQ(view.tables()[1].rows, originRows + 1);  // only that row was read

    sql.run("INSERT INTO origin (orid, evid, time, lat, lon, depth) "
            "VALUES (61, 6, 1517932242.4, -6.9, 147.2, 10)");
    sql.run("INSERT INTO event (evid, prefor) VALUES (6, 61)");
    EXPECT_EQ(check(), (std::map<std::string, long>{{"event", 1}, {"origin", 1}}));
    ASSERT_NE(find(6), nullptr);
    EXPECT_DOUBLE_EQ(find(6)->pref_origin->lon, 147.2);

    const struct {
        const char* sql;
        const char* table;
    } resets[] = {
        {"DELETE FROM netmag WHERE magid = 101", "netmag"},
        {"UPDATE event SET evid = 77 WHERE evid = 6", "event"},
        {"UPDATE stamag SET magnitude = 1.5", "stamag"},
        {"TRUNCATE detection", "detection"},
    };
    for (const auto& c : resets) {
        SCOPED_TRACE(c.sql);
        sql.run(c.sql);
        EXPECT_EQ(check(), (std::map<std::string, long>{{c.table, 3}}));
        EXPECT_EQ(check(), (std::map<std::string, long>{{c.table, 3}}));  // until reset
        ASSERT_EQ(view.reset(), 0);
        EXPECT_TRUE(check().empty());
    }
    EXPECT_EQ(find(6), nullptr);
    EXPECT_NE(find(77), nullptr);
    // A statement that deletes nothing is no change.
    sql.run("DELETE FROM mt WHERE mtid = 999999");
    EXPECT_TRUE(check().empty());
}

// Two importers append at once while two views follow: every event reaches
// both views once, each view is woken by NOTIFY long before its fallback
// timer of 60 s, and no view has to reset.
TEST_F(ServerViewTest, TwoImportersAndTwoViewsAtOnce)
{
    if (::access(kImporter.c_str(), X_OK) != 0)
        GTEST_SKIP() << "importer not built: " << kImporter;
    const std::string data = std::string(VEXKIT_TEST_DATA_DIR) + "/css/import/";
    const std::string target = newServerDatabase(*pg);
    ASSERT_FALSE(target.empty());
    ScratchDir dir;
    // --init on a database that has the tables already is harmless.
    ASSERT_EQ(finish(startImporter({"--init", "-q", "-o", target}, dir.file("init.err"))), 0)
        << readFile(dir.file("init.err"));

    // What the two sources hold, imported to flat files for comparison.
    const std::vector<std::string> sources = {data + "small.geojson", data + "small.csv"};
    size_t expected = 0;
    std::map<std::string, int> names;  // the same event may come from both sources
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string prefix = dir.file("flat" + std::to_string(i));
        ASSERT_EQ(finish(startImporter({"-q", "-o", prefix, sources[i]}, dir.file("f.err"))), 0)
            << readFile(dir.file("f.err"));
        GxEventView flat(nullptr);
        ASSERT_EQ(flat.configure("dbname", prefix.c_str(), nullptr), 0);
        PtrList* list = nullptr;
        ASSERT_EQ(flat.refreshEvents(&list), 0);
        expected += static_cast<size_t>(list->size());
        for (void* p : *list) {
            std::string name;
            gx_db_get_text(static_cast<GXEVEvent*>(p)->dbevent, "evname", &name);
            ++names[name];
        }
    }
    ASSERT_GT(expected, 4u);

    struct Seen {
        std::map<std::string, int> names;
        std::set<long> evids;
        int wakes = 0, notified = 0, resets = 0, size = 0;
    };
    Seen seen[2];
    std::atomic<int> ready{0};
    auto follow = [&](Seen* s) {
        gx_set_complaints_quiet(true);
        GxEventView v(nullptr);
        ASSERT_EQ(v.configure("dbname", target.c_str(), nullptr), 0) << gx_error_text();
        ++ready;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        PtrList* list = nullptr;
        KeyedMap* found = nullptr;
        while (s->size < static_cast<int>(expected) &&
               std::chrono::steady_clock::now() < deadline) {
            const int w = v.waitForChange(60.0);
            ASSERT_GE(w, 0);
            ++s->wakes;
            s->notified += w;
            ASSERT_GE(v.checkChanges(&found), 0) << gx_error_text();
            for (const auto& [table, code] : codes(found))
                s->resets += code == 3;
            ASSERT_EQ(v.refreshEvents(&list), 0);
            s->size = list->size();
        }
        for (void* p : *list) {
            std::string name;
            EXPECT_EQ(gx_db_get_text(static_cast<GXEVEvent*>(p)->dbevent, "evname", &name), 0);
            ++s->names[name];
            s->evids.insert(static_cast<GXEVEvent*>(p)->evid);
        }
        // Each event row was read once.
        EXPECT_EQ(v.tables()[0].rows, static_cast<long>(expected));
        delete found;
    };
    std::thread a(follow, &seen[0]), b(follow, &seen[1]);
    while (ready < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto started = std::chrono::steady_clock::now();
    pid_t importers[2];
    for (size_t i = 0; i < 2; ++i)
        importers[i] = startImporter({"--follow", "--interval", "30", "-q", "-o", target,
                                      sources[i]},
                                     dir.file("imp" + std::to_string(i) + ".err"));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(finish(importers[i]), 0) << readFile(dir.file("imp" + std::to_string(i) + ".err"));
    a.join();
    b.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const Seen& s : seen) {
        EXPECT_EQ(s.size, static_cast<int>(expected));
        EXPECT_EQ(s.names, names);
        EXPECT_EQ(s.evids.size(), expected);
        EXPECT_EQ(s.evids, seen[0].evids);
        EXPECT_EQ(s.resets, 0);
        EXPECT_EQ(s.notified, s.wakes);  // every wake came from NOTIFY
    }
    EXPECT_LT(seconds, 60.0);
}

// The server restarts under a running view: the view connects again, asks
// for a reset, and has everything committed meanwhile.
TEST_F(ServerViewTest, ServerRestartAndOutage)
{
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    auto appendEvent = [&](const char* name) {
        GxEventBatch b = oneEvent(name);
        b.rows["origin"][0].set("depth", 5.0);
        EXPECT_EQ(writer->append(b, nullptr, &why), 0) << why;
    };
    appendEvent("before");
    ASSERT_TRUE(pg->restart());
    appendEvent("after");  // the writer connects again too

    const std::map<std::string, long> all = check();
    EXPECT_EQ(all.size(), css_table_names().size());
    for (const auto& [table, code] : all)
        EXPECT_EQ(code, 3) << table;
    ASSERT_EQ(view.reset(), 0);
    ASSERT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(events->size(), 6);
    EXPECT_TRUE(check().empty());

    // While the server is down the check fails and says so; afterwards the
    // view resets and goes on.
    ASSERT_TRUE(pg->stop());
    gx_clear_register(0);
    EXPECT_EQ(view.checkChanges(&changes), -1);
    EXPECT_NE(gx_error_text().find("cannot be reached"), std::string::npos) << gx_error_text();
    EXPECT_EQ(view.waitForChange(0.01), -1);
    ASSERT_TRUE(pg->startAgain());
    EXPECT_EQ(check().size(), css_table_names().size());
    ASSERT_EQ(view.reset(), 0);
    ASSERT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(events->size(), 6);
}

// A statement that outlasts the timeout fails with the server's reason; the
// view keeps its connection and goes on once the table is free.
TEST_F(ServerViewTest, StatementTimeout)
{
    GxEventView impatient(nullptr);
    const std::string quick = uri + "&options=-c%20statement_timeout%3D300";
    ASSERT_EQ(impatient.configure("dbname", quick.c_str(), nullptr), 0) << gx_error_text();
    Sql locker(uri);
    locker.run("BEGIN");
    locker.run("LOCK TABLE origin IN ACCESS EXCLUSIVE MODE");
    KeyedMap* found = nullptr;
    gx_clear_register(0);
    EXPECT_EQ(impatient.checkChanges(&found), -1);
    EXPECT_NE(gx_error_text().find("statement timeout"), std::string::npos) << gx_error_text();
    locker.run("ROLLBACK");
    EXPECT_EQ(impatient.checkChanges(&found), 0) << gx_error_text();
    delete found;
}

// Names that are not usable URIs, or name no event database, are refused
// with a reason, and no message shows the password.
TEST_F(ServerViewTest, HostileNamesAndUris)
{
    const std::string sock = "?host=" + pg->socketDir() + "&port=" + std::to_string(pg->port());
    const std::string bare = pg->createDatabase();
    const struct {
        std::string name;
        std::string reason;  // part of the message
    } cases[] = {
        {"postgresql://gxtest@/db\nDROP TABLE event", "control character in the URI"},
        {"postgresql://gxtest:s3cret@/nosuchdb" + sock, "does not exist"},
        {"postgresql:///x?password=s3cret&evil=1", "invalid URI query parameter"},
        {"postgresql://%zz/x", "not a valid connection URI"},
        {"postgresql://gxtest@/" + std::string(3000, 'a'), "longer than 2048 bytes"},
        {"postgresql://gxtest@/gxtest_1'; DROP TABLE event; --" + sock, "does not exist"},
        {"postgresql://gxtest@/" + bare + sock, "gxevimport --init"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 80));
        GxEventView v(nullptr);
        gx_clear_register(0);
        EXPECT_EQ(v.configure("dbname", c.name.c_str(), nullptr), -1);
        const std::string message = gx_error_text();
        EXPECT_EQ(message.rfind("GxEventView: Cannot open database '", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        std::string why;
        EXPECT_EQ(GxEventWriter::open(c.name, GxEventWriterOptions(), &why), nullptr);
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
    }
    gx_clear_register(0);
    EXPECT_EQ(view.checkChanges(&changes), 0);  // the real database is untouched
    EXPECT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(events->size(), 4);

    const struct {
        const char* name;
        const char* shown;
    } shown[] = {
        {"postgresql://ann:pw@db.example:5433/cat?sslmode=require",
         "postgresql://ann@db.example:5433/cat?sslmode=require"},
        {"postgresql:///cat?password=pw&user=ann", "postgresql:///cat?user=ann"},
        {"postgres://h/cat?pass%77ord=pw", "postgres://h/cat"},
        {"postgresql://ann@h/cat", "postgresql://ann@h/cat"},
        {"/data/events/quakes", "/data/events/quakes"},
    };
    for (const auto& c : shown)
        EXPECT_EQ(gxev_display_name(c.name), c.shown) << c.name;
}

// The viewer on a server database: it loads the sample and renders, and the
// name it prints has no password.
TEST(ServerViewer, VexeventmapRendersAServerDatabase)
{
    const std::string viewer = std::string(VEXKIT_BUILD_DIR) + "/src/apps/vexeventmap/vexeventmap";
    if (::access(viewer.c_str(), X_OK) != 0)
        GTEST_SKIP() << "viewer not built: " << viewer;
    PgServer* pg = nullptr;
    PG_SERVER_OR_SKIP(pg);
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    ASSERT_TRUE(copyToServer(std::string(VEXKIT_SOURCE_DIR) + "/data/sample/quakes", uri));
    ScratchDir dir;
    // Trust authentication ignores the password; it must not be printed.
    const std::string withPassword = "postgresql://gxtest:pw1234@" + uri.substr(uri.find('/', 13));
    const pid_t pid = startProgram(viewer,
                                   {"--db", withPassword, "--vector", "--size", "400x250",
                                    "--option", "update_interval=0", "--select", "none",
                                    "--render", dir.file("map.png")},
                                   dir.file("err.txt"), dir.file("out.txt"));
    ASSERT_EQ(finishProgram(pid), 0) << readFile(dir.file("err.txt"));
    const std::string out = readFile(dir.file("out.txt"));
    EXPECT_NE(out.find("1707 events from postgresql://gxtest@/"), std::string::npos) << out;
    EXPECT_EQ((out + readFile(dir.file("err.txt"))).find("pw1234"), std::string::npos);
    EXPECT_GT(readFile(dir.file("map.png")).size(), 1000u);
}

// A viewer on a read replica (hot standby): it opens without LISTEN (a
// standby takes none), and its checks find what writers commit on the
// primary once the standby has replayed it.
TEST(ServerReplica, ViewerOnAStandbySeesThePrimarysWrites)
{
    PgServer* pg = nullptr;
    PG_SERVER_OR_SKIP(pg);
    gx_set_complaints_quiet(true);
    ASSERT_TRUE(pg->startStandby());
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    ASSERT_TRUE(copyToServer(std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo", uri));
    const size_t name = uri.find("@/") + 2;
    const std::string replica = pg->standbyUri(uri.substr(name, uri.find('?') - name));

    auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    GxEventView view(nullptr);
    PtrList* events = nullptr;
    ASSERT_TRUE(waitFor([&] {
        gx_clear_register(0);
        return view.configure("dbname", replica.c_str(), nullptr) == 0 &&
               view.refreshEvents(&events) == 0 && events->size() == 4;
    })) << gx_error_text();
    EXPECT_EQ(view.notifySocket(), -1);

    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    const GxEventBatch batch = oneEvent();
    ASSERT_EQ(writer->append(batch, nullptr, &why), 0) << why;
    KeyedMap* changes = nullptr;
    int resets = 0;
    EXPECT_TRUE(waitFor([&] {
        if (view.checkChanges(&changes) < 0)
            return false;
        for (const auto& [table, code] : codes(changes))
            resets += code == 3;
        return view.refreshEvents(&events) == 0 && events->size() == 5;
    })) << gx_error_text();
    EXPECT_EQ(resets, 0);
    delete changes;
    gx_set_complaints_quiet(false);
}

// The importer on a server database: --init makes the tables, a second plain
// import is refused, --append adds with new ids, --replace starts again.
TEST(ServerImporter, InitImportAppendReplace)
{
    if (::access(kImporter.c_str(), X_OK) != 0)
        GTEST_SKIP() << "importer not built: " << kImporter;
    PgServer* pg = nullptr;
    PG_SERVER_OR_SKIP(pg);
    gx_set_complaints_quiet(true);
    const std::string db = pg->createDatabase();
    ASSERT_FALSE(db.empty());
    const std::string uri = pg->uri(db);
    const std::string source = std::string(VEXKIT_TEST_DATA_DIR) + "/css/import/small.geojson";
    ScratchDir dir;
    const std::string err = dir.file("err.txt");
    auto run = [&](std::vector<std::string> args) {
        return finishProgram(startProgram(kImporter, args, err));
    };
    auto count = [&]() { return eventCount(uri); };
    EXPECT_EQ(run({"-q", "-o", uri, source}), 1);  // no tables yet
    EXPECT_NE(readFile(err).find("gxevimport --init"), std::string::npos) << readFile(err);
    EXPECT_EQ(run({"--init", "-o", dir.file("flat")}), 2);
    ASSERT_EQ(run({"--init", "-q", "-o", uri, source}), 0) << readFile(err);
    const int n = count();
    ASSERT_GT(n, 0);
    // With a password in the URI (trust ignores it), which no message shows.
    const std::string withPassword = "postgresql://gxtest:pw1234@" + uri.substr(uri.find("@/") + 1);
    EXPECT_EQ(run({"-q", "-o", withPassword, source}), 1);
    EXPECT_NE(readFile(err).find("a database exists there"), std::string::npos) << readFile(err);
    EXPECT_EQ(readFile(err).find("pw1234"), std::string::npos) << readFile(err);
    // One event per batch: appends of their own, one replace transaction.
    ASSERT_EQ(run({"-q", "--append", "--batch-events", "1", "-o", uri, source}), 0)
        << readFile(err);
    EXPECT_EQ(count(), 2 * n);
    ASSERT_EQ(run({"-q", "--replace", "--batch-events", "1", "-o", uri, source}), 0)
        << readFile(err);
    EXPECT_EQ(count(), n);
    gx_set_complaints_quiet(false);
}

// Text values are data, whatever they hold: quotes, backslashes, commas,
// braces, the word NULL and SQL come back as written.
TEST_F(ServerViewTest, TextValuesComeBackAsWritten)
{
    const char* const texts[] = {"a\"b\\c,{d}", "NULL", "');DROP TABLE e", "-"};
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    GxEventBatch batch;
    for (size_t i = 0; i < std::size(texts); ++i) {
        CssRecord o("origin");
        o.set("orid", i + 1.0).set("evid", i + 1.0).set("time", 1.6e9).set("lat", 1.0);
        o.set("lon", 2.0).set("auth", texts[i]);
        batch.rows["origin"].push_back(o);
        CssRecord e("event");
        e.set("evid", i + 1.0).set("prefor", i + 1.0).set("evname", texts[i]);
        batch.rows["event"].push_back(e);
    }
    GxEventIds first;
    ASSERT_EQ(writer->append(batch, &first, &why), 0) << why;
    EXPECT_EQ(check(), (std::map<std::string, long>{{"event", 1}, {"origin", 1}}));
    for (size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        GXEVEvent* e = find(first.evid + static_cast<long>(i));
        ASSERT_NE(e, nullptr);
        std::string name, auth;
        EXPECT_EQ(gx_db_get_text(e->dbevent, "evname", &name), 0);
        EXPECT_EQ(gx_db_get_text(e->pref_origin->dborigin, "auth", &auth), 0);
        EXPECT_EQ(name, texts[i]);
        EXPECT_EQ(auth, texts[i]);
    }
    EXPECT_EQ(view.malformedRows(), 0);
}

// A writer waits for the writer lock at most its lock timeout, says once
// that it waits, and writes once the lock is free.
TEST_F(ServerViewTest, WriterLockTimeout)
{
    Sql holder(uri);
    holder.run("BEGIN");
    holder.run("SELECT pg_advisory_xact_lock(1736931702, 1)");  // as a writer would
    GxEventWriterOptions options;
    options.lockTimeoutSeconds = 0.3;
    std::vector<std::string> told;
    options.waiting = [&told](const std::string& m) { told.push_back(m); };
    std::string why;
    auto writer = GxEventWriter::open(uri, options, &why);
    ASSERT_TRUE(writer) << why;
    const GxEventBatch batch = oneEvent();
    EXPECT_EQ(writer->append(batch, nullptr, &why), -1);
    EXPECT_NE(why.find("cannot take the writer lock"), std::string::npos) << why;
    EXPECT_NE(why.find("lock timeout"), std::string::npos) << why;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("waiting up to 0.3 s"), std::string::npos) << told[0];
    holder.run("ROLLBACK");
    EXPECT_EQ(writer->append(batch, nullptr, &why), 0) << why;
    EXPECT_EQ(check(), (std::map<std::string, long>{{"event", 1}, {"origin", 1}}));
}

// A replace fed in batches is one transaction: a refused batch or no commit
// leaves the old events. (Viewers meanwhile read the old events: see
// ReplaceInProgressBlocksNoReader.)
TEST_F(ServerViewTest, StreamedReplaceIsOneTransaction)
{
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    auto count = [&]() { return eventCount(uri); };
    GxEventBatch second = oneEvent("r2");
    second.rows["origin"][0].set("orid", 2).set("evid", 2);
    second.rows["event"][0].set("evid", 2).set("prefor", 2);
    {
        const std::unique_ptr<GxEventReplacement> r = writer->beginReplace(&why);
        ASSERT_TRUE(r) << why;
        ASSERT_EQ(r->add(oneEvent("r1"), &why), 0) << why;
        ASSERT_EQ(r->add(second, &why), 0) << why;
        ASSERT_EQ(r->commit(&why), 0) << why;
    }
    EXPECT_EQ(count(), 2);
    GxEventBatch refused = oneEvent("bad");
    refused.rows["origin"][0].set("lat", 95.0);
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused batch" : "no commit");
        const std::unique_ptr<GxEventReplacement> r = writer->beginReplace(&why);
        ASSERT_TRUE(r) << why;
        ASSERT_EQ(r->add(oneEvent("x"), &why), 0) << why;
        if (refuse) {
            EXPECT_NE(r->add(refused, &why), 0);
            EXPECT_NE(r->commit(&why), 0);
        }
    }
    EXPECT_EQ(count(), 2);
    ASSERT_EQ(writer->append(oneEvent(), nullptr, &why), 0) << why;  // the lock is free again
    EXPECT_EQ(count(), 3);
}

// A database made before the mechanism and comment tables reads as one
// without them; --init adds the tables, and the view then follows their rows.
TEST_F(ServerViewTest, ADatabaseWithoutTheMechanismTableReadsAndInitAddsIt)
{
    if (::access(kImporter.c_str(), X_OK) != 0)
        GTEST_SKIP() << "importer not built: " << kImporter;
    Sql sql(uri);
    ASSERT_TRUE(sql.run("DROP TABLE fmech"));
    ASSERT_TRUE(sql.run("DROP TABLE remark"));
    GxEventView older(nullptr);
    PtrList* list = nullptr;
    ASSERT_EQ(older.configure("dbname", uri.c_str(), nullptr), 0) << gx_error_text();
    ASSERT_EQ(older.refreshEvents(&list), 0) << gx_error_text();
    EXPECT_EQ(list->size(), 4);
    KeyedMap* seen = nullptr;
    EXPECT_GE(older.checkChanges(&seen), 0) << gx_error_text();
    delete seen;
    seen = nullptr;

    ScratchDir dir;
    const std::string err = dir.file("err.txt");
    ASSERT_EQ(finish(startImporter({"--init", "-q", "-o", uri}, err)), 0) << readFile(err);
    ASSERT_TRUE(sql.run("INSERT INTO fmech (orid, evid, str1, dip1, rake1) VALUES (21, 2, 10, "
                        "20, 30)"));
    ASSERT_TRUE(sql.run("INSERT INTO remark (commid, lineno, remark) VALUES (2, 1, 'region: "
                        "here')"));
    ASSERT_GE(older.checkChanges(&seen), 0) << gx_error_text();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(codes(seen).count("fmech"), 1u) << gx_error_text();
    EXPECT_EQ(codes(seen).count("remark"), 1u) << gx_error_text();
    delete seen;
    ASSERT_EQ(older.refreshEvents(&list), 0) << gx_error_text();
    EXPECT_EQ(list->size(), 4);
}

// The server's netmag rows carry their commid to the view: a magnitude that
// names a comment is preferred there as in flat files, and an importer's
// comments go into the remark table beside the events.
TEST_F(ServerViewTest, AMagnitudeWithACommentIsPreferredOnTheServerToo)
{
    GXEVEvent* e1 = find(1);
    ASSERT_NE(e1, nullptr);
    EXPECT_STREQ(e1->pref_magnitude->magtype, "Mww");
    Sql sql(uri);
    ASSERT_TRUE(sql.run("UPDATE netmag SET commid = 1 WHERE magid = 101"));
    EXPECT_EQ(check(), (std::map<std::string, long>{{"netmag", 1}}));
    e1 = find(1);
    ASSERT_NE(e1, nullptr);
    EXPECT_STREQ(e1->pref_magnitude->magtype, "mb");

    if (::access(kImporter.c_str(), X_OK) != 0)
        GTEST_SKIP() << "importer not built: " << kImporter;
    ScratchDir dir;
    const std::string file = dir.file("one.csv");
    writeFile(file, "time,lat,lon,mag,id,place\n2018-02-07T00:00:00Z,10,20,4.5,x1,"
                    "\"Somewhere, Nowhere\"\n");
    ASSERT_EQ(finish(startImporter({"--append", "-q", "-o", uri, file}, dir.file("err"))), 0)
        << readFile(dir.file("err"));
    check();
    ASSERT_EQ(view.refreshEvents(&events), 0);
    ASSERT_EQ(events->size(), 5);
    const GXEVEvent* added = static_cast<GXEVEvent*>(events->get(events->size() - 1));
    double commid = -1;
    ASSERT_EQ(gx_db_get_double(added->dbevent, "commid", &commid), 0);
    EXPECT_EQ(commid, static_cast<double>(added->evid));
    EXPECT_EQ(sql.value("SELECT string_agg(rtrim(remark), '|' ORDER BY lineno) FROM remark "
                        "WHERE commid = " + std::to_string(added->evid)),
              "region: Somewhere, Nowhere");
}
