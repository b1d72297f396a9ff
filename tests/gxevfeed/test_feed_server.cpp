// The feed follower into a PostgreSQL database on the tests' private server:
// new, revised and deleted events, restarts, kills at random moments (also
// into flat files, for comparison), one follower per database, and the viewer
// following a feed into the server without showing its password.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <set>

#include <libpq-fe.h>

#include "feed_test_support.h"
#include "pg_test_util.h"

using namespace feedtest;

namespace {

const FeedEvent kA{"us1000aaaa", 1700000000.0, 10.0, 20.0, 10.0, 5.0, 1700000100.0};
const FeedEvent kB{"us1000bbbb", 1700000300.0, -30.0, 140.0, 35.0, 4.5, 1700000400.0};
const FeedEvent kC{"us1000cccc", 1700000600.0, 40.0, -120.0, 5.0, 3.2, 1700000700.0};

const std::string kViewer = std::string(VEXKIT_BUILD_DIR) + "/src/apps/vexeventmap/vexeventmap";

using Rows = std::vector<std::vector<std::string>>;

// A statement of the test's own against the server; rows as text.
Rows query(const std::string& uri, const std::string& sql)
{
    Rows rows;
    PGconn* c = PQconnectdb(uri.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); ++i) {
            rows.emplace_back();
            for (int f = 0; f < PQnfields(r); ++f)
                rows.back().emplace_back(PQgetvalue(r, i, f));
        }
    } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
    }
    PQclear(r);
    PQfinish(c);
    return rows;
}

long count(const std::string& uri, const std::string& table)
{
    const Rows r = query(uri, "SELECT count(*) FROM " + table);
    return r.empty() ? -1 : std::atol(r[0][0].c_str());
}

FeedEvent revised(FeedEvent e, double lat, double updatedBy)
{
    e.lat = lat;
    e.updated += updatedBy;
    return e;
}

FeedEvent deleted(FeedEvent e, double updatedBy = 1000)
{
    e.status = "deleted";
    e.updated += updatedBy;
    return e;
}

std::optional<ViewEvent> byTime(const std::vector<ViewEvent>& events, double time)
{
    for (const ViewEvent& e : events)
        if (std::fabs(e.time - time) < 0.01)
            return e;
    return std::nullopt;
}

// Which evids the origins of each origin time (whole seconds) carry.
using EvidsByTime = std::map<long, std::set<long>>;

// Flat files: the origins some event row names (a killed append may leave
// origins no event row names; they are invisible and not the event's).
EvidsByTime flatEvidsByTime(const std::string& prefix)
{
    std::set<long> named;
    const CssSchema& ev = *css_schema("event");
    CssTable(ev, prefix + ".event").readNew([&](const CssRow& row, long) {
        named.insert(row.integer(ev.fieldIndex("prefor")));
    });
    EvidsByTime out;
    const CssSchema& o = *css_schema("origin");
    CssTable(o, prefix + ".origin").readNew([&](const CssRow& row, long) {
        if (named.count(row.integer(o.fieldIndex("orid"))))
            out[std::lround(row.number(o.fieldIndex("time")))].insert(
                row.integer(o.fieldIndex("evid")));
    });
    return out;
}

// A server: every origin (a transaction leaves all of an append or none).
EvidsByTime serverEvidsByTime(const std::string& uri)
{
    EvidsByTime out;
    for (const auto& r : query(uri, "SELECT round(time), evid FROM origin"))
        out[std::atol(r[0].c_str())].insert(std::atol(r[1].c_str()));
    return out;
}

// The arguments of process `pid` and of its children.
std::vector<std::string> argumentsOf(pid_t pid)
{
    std::vector<std::string> out{readFile("/proc/" + std::to_string(pid) + "/cmdline")};
    DIR* proc = ::opendir("/proc");
    while (dirent* d = proc ? ::readdir(proc) : nullptr) {
        if (!std::isdigit(static_cast<unsigned char>(d->d_name[0])))
            continue;
        const std::string status = readFile(std::string("/proc/") + d->d_name + "/status");
        if (status.find("\nPPid:\t" + std::to_string(pid) + "\n") != std::string::npos)
            out.push_back(readFile(std::string("/proc/") + d->d_name + "/cmdline"));
    }
    if (proc)
        ::closedir(proc);
    return out;
}

}  // namespace

// Kills at random moments while the feed gains, revises and deletes events;
// then one clean poll. Nothing may be lost, nothing added twice, and every
// origin of an event carries the one evid the event has.
class FeedKillTest : public FeedTest {
protected:
    static FeedEvent feedEvent(int next)
    {
        FeedEvent e{"us" + std::to_string(5000000 + next), 1600000000.0 + 60.0 * next,
                    -60.0 + next % 120, -170.0 + next % 340};
        e.updated = 1700000000.0;
        return e;
    }

    void killAtRandom(const std::function<EvidsByTime()>& evidsByTime)
    {
        constexpr int kKills = 40;
        // The bound on a kill's moment follows the follower's speed: it grows
        // after a kill that came before the first poll was written and shrinks
        // after one that came later, so that kills land before, in and after
        // the writes however fast the build (sanitizers) or loaded the machine.
        double bound = 10.0, largest = bound;
        int wroteBefore = 0;
        std::mt19937 random(17);
        std::vector<FeedEvent> feed;
        int next = 0;
        for (int kill = 0; kill < kKills; ++kill) {
            for (int i = 0; i < (kill == 0 ? 150 : 15); ++i, ++next)
                feed.push_back(feedEvent(next));
            for (int i = 0; i < 10; ++i) {
                FeedEvent& e = feed[random() % feed.size()];
                if (e.status == "deleted") {  // taken back
                    e.status = "reviewed";
                    e.updated += 10;
                } else if (random() % 4 == 0) {
                    e = deleted(e, 10);
                } else {
                    e = revised(e, std::fmod(e.lat + 91.25, 180) - 90, 10);
                }
            }
            server.put("feed.geojson", geojson(feed));
            Process follower;
            ASSERT_TRUE(follow(&follower, server.url("feed.geojson"), {"--poll", "0.05"}));
            std::this_thread::sleep_for(
                std::chrono::milliseconds(random() % static_cast<unsigned>(bound)));
            ::kill(follower.pid(), SIGKILL);
            follower.wait(10);
            const int wroteNow = countOf(err(), " unchanged; ");
            bound = wroteNow > wroteBefore ? std::max(10.0, bound * 0.8) : bound * 1.4 + 6.0;
            largest = std::max(largest, bound);
            wroteBefore = wroteNow;
        }
        std::printf("[ info ] kill moments up to %.0f ms\n", largest);
        // Each follower's first poll writes (the feed changed), later ones are 304s.
        const int wrote = countOf(err(), " unchanged; ");
        std::printf("[ info ] %d kills, %d after the follower's first poll was written\n", kKills,
                    wrote);
        EXPECT_GE(wrote, kKills / 8) << "too few followers got as far as writing";
        EXPECT_LE(wrote, kKills - kKills / 8) << "too few kills before a poll was written";
        ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();

        const std::vector<ViewEvent> view = viewEvents(prefix);
        const EvidsByTime evids = evidsByTime();
        for (const auto& [time, set] : evids)
            EXPECT_EQ(set.size(), 1u) << "the event at " << time << " has several evids";
        size_t live = 0;
        for (const FeedEvent& e : feed) {
            SCOPED_TRACE(e.id);
            const auto seen = byTime(view, e.time);
            if (e.status == "deleted") {
                EXPECT_EQ(seen, std::nullopt);
                continue;
            }
            ++live;
            ASSERT_NE(seen, std::nullopt);
            EXPECT_NEAR(seen->lat, e.lat, 1e-6);
            EXPECT_EQ(evids.count(std::lround(e.time)), 1u);
        }
        EXPECT_EQ(view.size(), live);
        // The clean poll found nothing left to do.
        ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
        EXPECT_GE(countOf(err(), "poll: 0 new, 0 revised, 0 deleted"), 1) << err();
    }
};

class FeedServerTest : public FeedKillTest {
protected:
    void SetUp() override
    {
        FeedKillTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        PG_SERVER_OR_SKIP(pg);
        prefix = newServerDatabase(*pg);  // the database the fixture's followers write
        ASSERT_FALSE(prefix.empty());
    }
    PgServer* pg = nullptr;
};

TEST_F(FeedKillTest, FlatFilesKilledAtRandomMomentsLoseNothingAndAddNothingTwice)
{
    killAtRandom([&] { return flatEvidsByTime(prefix); });
}

// Every state the server ever commits is one a kill could leave: an observer
// checks throughout that each event row has its id map row and each id map
// row its event row.
TEST_F(FeedServerTest, KilledAtRandomMomentsLosesNothingAndAddsNothingTwice)
{
    std::atomic<bool> done{false};
    std::atomic<long> checks{0}, mismatches{0};
    std::thread observer([&] {
        PGconn* c = PQconnectdb(prefix.c_str());
        while (!done) {
            PGresult* r = PQexec(
                c, "SELECT (SELECT count(*) FROM event e WHERE NOT EXISTS (SELECT 1 FROM "
                   "gxev_feed_idmap m WHERE m.evid = e.evid AND m.prefor = e.prefor)) + "
                   "(SELECT count(*) FROM gxev_feed_idmap m WHERE NOT EXISTS (SELECT 1 FROM "
                   "event e WHERE e.evid = m.evid AND e.prefor = m.prefor))");
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
                ++checks;
                mismatches += std::strcmp(PQgetvalue(r, 0, 0), "0") != 0;
            }
            PQclear(r);
        }
        PQfinish(c);
    });
    killAtRandom([&] { return serverEvidsByTime(prefix); });
    done = true;
    observer.join();
    EXPECT_GT(checks, 100);
    EXPECT_EQ(mismatches, 0) << "of " << checks << " looks, the rows and the id map disagreed";
    EXPECT_EQ(count(prefix, "gxev_feed_idmap"), count(prefix, "event"));
}

// New events appear, a revision moves its event under the same evid, a
// deletion hides it, and a deletion taken back brings it back; each id map
// row names the event row last written for it.
TEST_F(FeedServerTest, NewRevisedAndDeletedEventsReachTheView)
{
    server.put("all_hour.geojson", geojson({kA, kB}));
    Process follower;
    ASSERT_TRUE(follow(&follower, server.url("all_hour.geojson"), {"--poll", "0.2"}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 2; })) << err();
    const long evidA = byTime(viewEvents(prefix), kA.time)->evid;
    const long evidB = byTime(viewEvents(prefix), kB.time)->evid;

    server.put("all_hour.geojson", geojson({revised(kA, 11.5, 60), kB, kC}));
    ASSERT_TRUE(waitUntil(10, [&] {
        const auto events = viewEvents(prefix);
        const auto a = byTime(events, kA.time);
        return events.size() == 3 && a && std::fabs(a->lat - 11.5) < 1e-6;
    })) << err();
    EXPECT_EQ(byTime(viewEvents(prefix), kA.time)->evid, evidA);

    server.put("all_hour.geojson", geojson({revised(kA, 11.5, 60), deleted(kB), kC}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 2; })) << err();
    EXPECT_EQ(byTime(viewEvents(prefix), kB.time), std::nullopt);

    server.put("all_hour.geojson", geojson({revised(kA, 11.5, 60), revised(kB, -31.0, 2000), kC}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 3; })) << err();
    EXPECT_EQ(byTime(viewEvents(prefix), kB.time)->evid, evidB);
    follower.stop();

    const std::string log = err();
    EXPECT_GE(countOf(log, "poll: 2 new, 0 revised, 0 deleted, 0 unchanged"), 1) << log;
    EXPECT_GE(countOf(log, "poll: 1 new, 1 revised, 0 deleted, 1 unchanged"), 1) << log;
    EXPECT_GE(countOf(log, "poll: 0 new, 0 revised, 1 deleted, 2 unchanged"), 1) << log;
    EXPECT_GE(countOf(log, "poll: 0 new, 1 revised, 0 deleted, 2 unchanged"), 1) << log;
    EXPECT_EQ(count(prefix, "origin"), 5);
    const Rows map = query(prefix,
                           "SELECT m.public_id FROM gxev_feed_idmap m JOIN event e ON "
                           "e.evid = m.evid AND e.prefor = m.prefor ORDER BY m.public_id");
    EXPECT_EQ(map, (Rows{{kA.id}, {kB.id}, {kC.id}}));
}

// Restarts resume from the table: nothing is added twice, and a row that no
// event row confirms (the tables replaced since, say) does not hide the event.
TEST_F(FeedServerTest, RestartsAddNothingTwice)
{
    server.put("feed.geojson", geojson({kA, kB}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    EXPECT_EQ(count(prefix, "origin"), 2);
    EXPECT_GE(countOf(err(), "0 new, 0 revised, 0 deleted, 2 unchanged"), 1) << err();

    query(prefix, "INSERT INTO gxev_feed_idmap VALUES ('" + kC.id +
                      "', 77, 77, 1700000700, 1700000600, '0123456789abcdef')");
    server.put("feed.geojson", geojson({kA, kB, kC}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    EXPECT_EQ(viewEvents(prefix).size(), 3u);
    EXPECT_EQ(count(prefix, "origin"), 3);
    EXPECT_GE(countOf(err(), "0 new, 0 revised, 0 deleted, 3 unchanged"), 1) << err();
}

// An answer whose update time equals the one written is what was written:
// neither its changed values nor its deletion apply, also after a restart
// (each --once reads the map from the server). A millisecond newer does.
TEST_F(FeedServerTest, AnAnswerUpdatedAtTheSameTimeIsUnchanged)
{
    FeedEvent first = kA;
    first.updated = 1700000100.123;
    server.put("feed.geojson", geojson({first}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    FeedEvent moved = revised(first, 7.0, 0);
    for (const FeedEvent& same : {moved, deleted(first, 0)}) {
        SCOPED_TRACE(same.status);
        server.put("feed.geojson", geojson({same}));
        const int before = countOf(err(), "poll: 0 new, 0 revised, 0 deleted, 1 unchanged");
        ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
        EXPECT_EQ(countOf(err(), "poll: 0 new, 0 revised, 0 deleted, 1 unchanged"), before + 1)
            << err();
        ASSERT_EQ(viewEvents(prefix).size(), 1u);
        EXPECT_EQ(viewEvents(prefix)[0].lat, first.lat);
    }
    moved.updated += 0.001;
    server.put("feed.geojson", geojson({moved}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    ASSERT_EQ(viewEvents(prefix).size(), 1u);
    EXPECT_EQ(viewEvents(prefix)[0].lat, 7.0);
    server.put("feed.geojson", geojson({deleted(moved, 0.001)}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    EXPECT_TRUE(viewEvents(prefix).empty());
}

// One follower per database: a second one is refused, also after a server
// restart took the first one's lock along with its connection (it takes the
// lock again before it writes).
TEST_F(FeedServerTest, OneFollowerPerDatabase)
{
    server.put("feed.geojson", geojson({kA}));
    Process follower;
    ASSERT_TRUE(follow(&follower, server.url("feed.geojson"), {"--poll", "0.2"}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 1; })) << err();
    EXPECT_EQ(once(server.url("feed.geojson")), 1);
    EXPECT_GE(countOf(err(), "another follower is writing this database"), 1) << err();

    ASSERT_TRUE(pg->restart());
    server.put("feed.geojson", geojson({kA, kB}));
    ASSERT_TRUE(waitUntil(20, [&] { return viewEvents(prefix).size() == 2; })) << err();
    const int refusals = countOf(err(), "another follower is writing this database");
    server.put("feed.geojson", geojson({kA, kB, kC}));
    EXPECT_EQ(once(server.url("feed.geojson")), 1);
    EXPECT_EQ(countOf(err(), "another follower is writing this database"), refusals + 1) << err();
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 3; })) << err();
    follower.stop();
    EXPECT_EQ(once(server.url("feed.geojson")), 0) << err();
    EXPECT_EQ(count(prefix, "origin"), 3);
}

// The database may come through the environment ("-o -"); a database without
// the id map table is refused with what to do, its password unshown.
TEST_F(FeedServerTest, DatabaseFromTheEnvironmentAndAMissingTable)
{
    server.put("feed.geojson", geojson({kA}));
    const std::string uri = prefix;
    setenv("GXEVFEED_OUTPUT", uri.c_str(), 1);
    prefix = "-";
    EXPECT_EQ(once(server.url("feed.geojson")), 0) << err();
    unsetenv("GXEVFEED_OUTPUT");
    EXPECT_EQ(once(server.url("feed.geojson")), 2);
    EXPECT_GE(countOf(err(), "GXEVFEED_OUTPUT, which is not set"), 1) << err();
    prefix = uri;
    EXPECT_EQ(viewEvents(prefix).size(), 1u);

    query(prefix, "DROP TABLE gxev_feed_idmap");
    std::string withPassword = prefix;
    withPassword.replace(withPassword.find('@'), 1, ":hunter2@");
    prefix = withPassword;
    EXPECT_EQ(once(server.url("feed.geojson")), 1);
    EXPECT_GE(countOf(err(), "has no table gxev_feed_idmap"), 1) << err();
    EXPECT_EQ(countOf(err(), "hunter2"), 0) << err();
    // The schema set-up, run again (gxevimport --init), adds it.
    std::string why;
    const auto c = gxpg::Connection::open(uri, &why);
    ASSERT_TRUE(c && gxpg::init_schema(*c, &why)) << why;
    EXPECT_EQ(once(server.url("feed.geojson")), 0) << err();
}

// vexeventmap --feed URL --db postgresql://...: the feed's events reach the
// viewer, and the database's password is in no message and in no process's
// arguments (the follower gets the database through its environment).
TEST_F(FeedServerTest, ViewerFollowsAFeedIntoTheServer)
{
    if (::access(kViewer.c_str(), X_OK) != 0)
        GTEST_SKIP() << "viewer not built: " << kViewer;
    const std::string secret = "Sekr3tPw";
    std::string db = prefix;
    db.replace(db.find('@'), 1, ":" + secret + "@");
    server.put("feed.geojson", geojson({kA, kB}));
    const std::string out = dir.file("viewer.out"), viewerErr = dir.file("viewer.err");
    Process render;
    ASSERT_TRUE(render.start({kViewer, "--feed", server.url("feed.geojson"), "--db", db,
                              "--vector", "--size", "400x300", "--render", dir.file("feed.png")},
                             out, viewerErr));
    ASSERT_EQ(render.wait(60), 0) << readFile(viewerErr);
    const std::string said = readFile(out) + readFile(viewerErr);
    EXPECT_NE(said.find("vexeventmap: 2 events from " + prefix), std::string::npos) << said;
    EXPECT_NE(said.find(", 2 new, 0 errors"), std::string::npos) << said;
    EXPECT_EQ(said.find(secret), std::string::npos) << said;

    server.put("feed.geojson", geojson({kA, kB, kC}));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Process viewer;
    ASSERT_TRUE(viewer.start({kViewer, "--feed", server.url("feed.geojson"), "--feed-poll", "1",
                              "--db", db, "--vector", "--size", "400x300"},
                             out, viewerErr));
    ASSERT_TRUE(waitUntil(30, [&] { return viewEvents(prefix).size() == 3; }))
        << readFile(viewerErr);
    const std::vector<std::string> arguments = argumentsOf(viewer.pid());
    ASSERT_EQ(arguments.size(), 2u) << "the viewer and its follower";
    for (const std::string& a : arguments) {
        EXPECT_EQ(a.find(secret), std::string::npos) << a;
        // Hidden once read is not enough: the follower never has the URI in its arguments.
        EXPECT_EQ(a.find(std::string("-o\0postgresql://", 16)), std::string::npos) << a;
    }
    viewer.stop();
    EXPECT_EQ(readFile(out).find(secret), std::string::npos);
    EXPECT_EQ(readFile(viewerErr).find(secret), std::string::npos);
}
