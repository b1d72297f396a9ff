// The feed follower against a local feed server whose files change between
// polls: new, revised and deleted events, conditional requests, broken
// servers, restarts and refused URLs.
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "feed_test_support.h"

using namespace feedtest;

namespace {

const FeedEvent kA{"us1000aaaa", 1700000000.0, 10.0, 20.0, 10.0, 5.0, 1700000100.0};
const FeedEvent kB{"us1000bbbb", 1700000300.0, -30.0, 140.0, 35.0, 4.5, 1700000400.0};
const FeedEvent kC{"us1000cccc", 1700000600.0, 40.0, -120.0, 5.0, 3.2, 1700000700.0};

FeedEvent revised(FeedEvent e, double lat, double updatedBy)
{
    e.lat = lat;
    e.updated += updatedBy;
    return e;
}

FeedEvent deleted(FeedEvent e)
{
    e.status = "deleted";
    e.updated += 1000;
    return e;
}

// The event with this origin time, by value (the lists are temporaries).
std::optional<ViewEvent> byTime(const std::vector<ViewEvent>& events, double time)
{
    for (const ViewEvent& e : events)
        if (std::fabs(e.time - time) < 0.01)
            return e;
    return std::nullopt;
}

}  // namespace

// One follower over changing GeoJSON: a new event appears after the next poll,
// a revision moves its event under the same evid, a deletion hides it.
TEST_F(FeedTest, NewRevisedAndDeletedEventsReachTheView)
{
    server.put("all_hour.geojson", geojson({kA, kB}));
    Process follower;
    ASSERT_TRUE(follow(&follower, server.url("all_hour.geojson"), {"--poll", "0.2"}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 2; })) << err();
    const long evidA = byTime(viewEvents(prefix), kA.time)->evid;
    const long evidB = byTime(viewEvents(prefix), kB.time)->evid;
    EXPECT_NE(evidA, evidB);

    server.put("all_hour.geojson", geojson({revised(kA, 11.5, 60), kB, kC}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 3; })) << err();
    ASSERT_TRUE(waitUntil(5, [&] {
        const auto a = byTime(viewEvents(prefix), kA.time);
        return a && std::fabs(a->lat - 11.5) < 1e-6;
    })) << err();
    EXPECT_EQ(byTime(viewEvents(prefix), kA.time)->evid, evidA);
    EXPECT_EQ(byTime(viewEvents(prefix), kB.time)->evid, evidB);

    // The same content again with an older update time changes nothing.
    server.put("all_hour.geojson", geojson({revised(kA, 12.0, 30), kB, kC}));
    ASSERT_TRUE(waitUntil(5, [&] { return countOf(err(), "0 new, 0 revised, 0 deleted, 3") >= 1; }))
        << err();
    EXPECT_NEAR(byTime(viewEvents(prefix), kA.time)->lat, 11.5, 1e-6);

    server.put("all_hour.geojson", geojson({revised(kA, 11.5, 60), deleted(kB), kC}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 2; })) << err();
    EXPECT_EQ(byTime(viewEvents(prefix), kB.time), std::nullopt);
    EXPECT_NE(byTime(viewEvents(prefix), kC.time), std::nullopt);

    // An agency may take a deletion back: the event returns under its evid.
    server.put("all_hour.geojson", geojson({revised(kA, 11.5, 60), revised(kB, -31.0, 2000), kC}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 3; })) << err();
    ASSERT_NE(byTime(viewEvents(prefix), kB.time), std::nullopt);
    EXPECT_EQ(byTime(viewEvents(prefix), kB.time)->evid, evidB);
    follower.stop();

    const std::string log = err();
    EXPECT_GE(countOf(log, "poll: 2 new, 0 revised, 0 deleted, 0 unchanged"), 1) << log;
    EXPECT_GE(countOf(log, "poll: 1 new, 1 revised, 0 deleted, 1 unchanged"), 1) << log;
    EXPECT_GE(countOf(log, "poll: 0 new, 0 revised, 1 deleted, 2 unchanged"), 1) << log;
    EXPECT_GE(countOf(log, "poll: 0 new, 1 revised, 0 deleted, 2 unchanged"), 1) << log;
    // Appended, never rewritten: one event row per write, origins for each version.
    EXPECT_EQ(countOf(readFile(prefix + ".event"), "\n"), 6);
    EXPECT_EQ(countOf(readFile(prefix + ".origin"), "\n"), 5);
}

// Unchanged answers come back as 304, by ETag or, without one, by
// Last-Modified; nothing is written for them.
TEST_F(FeedTest, NotModifiedAnswersWriteNothing)
{
    for (const std::string mode : {"", "noetag"}) {
        SCOPED_TRACE("mode '" + mode + "'");
        const std::string name = "feed" + mode + ".geojson";
        server.put(name, geojson({kA, kB}));
        server.mode(name, mode);
        Process follower;
        ASSERT_TRUE(follow(&follower, server.url(name), {"--poll", "0.1"}));
        ASSERT_TRUE(waitUntil(10, [&] { return countOf(server.requests(), name + " 304") >= 1; }));
        const auto before = databaseFiles(prefix);
        ASSERT_TRUE(waitUntil(10, [&] { return countOf(server.requests(), name + " 304") >= 4; }));
        follower.stop();
        EXPECT_EQ(databaseFiles(prefix), before);
        EXPECT_EQ(countOf(server.requests(), name + " 200"), 1);
        EXPECT_GE(countOf(err(), "poll: not modified"), 3);
    }
}

// A server that hangs, resets the connection, fails or sends garbage leaves
// the database as it was; the follower keeps trying and takes the next good
// answer.
TEST_F(FeedTest, BrokenServersLeaveTheDatabaseAndTheFollowerRetries)
{
    server.put("feed.geojson", geojson({kA}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    int round = 0;
    for (const std::string mode : {"hang", "reset", "500", "garbage"}) {
        SCOPED_TRACE(mode);
        // New events each round, so every round has something to add.
        FeedEvent b = kB, c = kC;
        b.id += std::to_string(round);
        c.id += std::to_string(round);
        const auto before = databaseFiles(prefix);
        server.put("feed.geojson", geojson({kA, b, c}));
        server.mode("feed.geojson", mode);
        const int errorsBefore = countOf(err(), " error: ");
        Process follower;
        ASSERT_TRUE(follow(&follower, server.url("feed.geojson"),
                           {"--poll", "0.2", "--timeout", "0.5", "--retries", "2"}));
        ASSERT_TRUE(waitUntil(20, [&] { return countOf(err(), " error: ") >= errorsBefore + 4; }))
            << err();
        EXPECT_EQ(databaseFiles(prefix), before);
        EXPECT_EQ(viewEvents(prefix).size(), 1u);

        server.mode("feed.geojson", "");
        ASSERT_TRUE(waitUntil(20, [&] { return viewEvents(prefix).size() == 3; })) << err();
        follower.stop();
        server.put("feed.geojson", geojson({kA, deleted(b), deleted(c)}));
        ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
        ASSERT_EQ(viewEvents(prefix).size(), 1u);
        ++round;
    }
    const std::string log = err();
    EXPECT_GE(countOf(log, "retry 1 of 2"), 4) << log;
    EXPECT_GE(countOf(log, "HTTP status 500"), 1) << log;
    EXPECT_GE(countOf(log, "JSON error"), 1) << log;
    EXPECT_EQ(round, 4);
}

// Restarts resume from the id map: nothing is added twice, and a line the
// map wrote ahead of rows that never arrived (a crash) does not hide the event.
TEST_F(FeedTest, RestartsAddNothingTwice)
{
    server.put("feed.geojson", geojson({kA, kB}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    EXPECT_EQ(countOf(readFile(prefix + ".event"), "\n"), 2);
    EXPECT_GE(countOf(err(), "0 new, 0 revised, 0 deleted, 2 unchanged"), 1) << err();

    // A crash after the id map line of C and before its rows; and one in the
    // middle of a further id map line.
    appendFile(prefix + ".idmap", "3 3 1700000700.000 1700000600.000 0123456789abcdef " + kC.id +
                                      "\n4 4 17000");
    server.put("feed.geojson", geojson({kA, kB, kC}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    EXPECT_EQ(viewEvents(prefix).size(), 3u);
    EXPECT_EQ(countOf(readFile(prefix + ".event"), "\n"), 3);
    EXPECT_EQ(readFile(prefix + ".idmap").back(), '\n');

    // A malformed id map is refused rather than guessed at.
    appendFile(prefix + ".idmap", "not a line\n");
    EXPECT_EQ(once(server.url("feed.geojson")), 1);
    EXPECT_GE(countOf(err(), ".idmap:"), 1) << err();
}

// Only http and https are followed, also after a redirect; answers beyond the
// size limit are refused whole.
TEST_F(FeedTest, RefusesOtherSchemesRedirectsAndOversizedAnswers)
{
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/feed", "gopher://x/",
                                  "127.0.0.1/feed", "https//x"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(once(url), 2);
        EXPECT_GE(countOf(err(), "only http:// and https:// URLs are followed"), 1);
        ::unlink(errFile.c_str());
    }
    // A server that cannot be reached is named without its password.
    EXPECT_EQ(once(server.url("feed.geojson"), {"-o", "postgresql://u:hunter2@127.0.0.1:1/db"}), 1);
    EXPECT_GE(countOf(err(), "postgresql://u@127.0.0.1:1/db"), 1) << err();
    EXPECT_EQ(countOf(err(), "hunter2"), 0) << err();
    ::unlink(errFile.c_str());

    writeFile(dir.file("secret.geojson"), geojson({kA}));
    server.put("moved.geojson", geojson({kB}));
    server.mode("moved.geojson", "redirect file://" + dir.file("secret.geojson"));
    EXPECT_EQ(once(server.url("moved.geojson"), {"--retries", "0"}), 1);
    EXPECT_TRUE(viewEvents(prefix).empty());

    std::vector<FeedEvent> many;
    for (int i = 0; i < 50; ++i) {
        FeedEvent e = kA;
        e.id = "us" + std::to_string(2000000 + i);
        e.time += i;
        many.push_back(e);
    }
    server.put("big.geojson", geojson(many));
    EXPECT_EQ(once(server.url("big.geojson"), {"--max-bytes", "4096", "--retries", "0"}), 1);
    EXPECT_GE(countOf(err(), "answer larger than 4096 bytes"), 1) << err();
    EXPECT_TRUE(viewEvents(prefix).empty());
    EXPECT_EQ(once(server.url("big.geojson")), 0) << err();
    EXPECT_EQ(viewEvents(prefix).size(), 50u);
}

// FDSN event services in text and QuakeML: later polls ask with
// updatedafter, deletions come as type "not existing", an empty answer (204)
// is a good poll.
TEST_F(FeedTest, FdsnServicesInTextAndQuakeml)
{
    struct Case {
        std::string format;
        std::string (*make)(const std::vector<FeedEvent>&);
    };
    for (const Case& c : {Case{"text", fdsnText}, Case{"xml", quakeml}}) {
        SCOPED_TRACE(c.format);
        const std::string db = dir.file("fdsn_" + c.format);
        const std::string file = "fdsnws_event_1_query." + c.format;
        server.put(file, c.make({kA, kB}));
        const std::string url =
            server.url("fdsnws/event/1/query?format=" + c.format + "&starttime=2023-11-14");
        Process follower;
        ASSERT_TRUE(follower.start({kFollower, url, "-o", db, "--poll", "0.2"}, "/dev/null",
                                   errFile));
        ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(db).size() == 2; })) << err();
        const long evidA = byTime(viewEvents(db), kA.time)->evid;
        server.put(file, c.make({revised(kA, -5.0, 60), kC}));
        ASSERT_TRUE(waitUntil(10, [&] {
            const auto events = viewEvents(db);
            const auto a = byTime(events, kA.time);
            return events.size() == 3 && a && std::fabs(a->lat + 5.0) < 1e-6;
        })) << err();
        EXPECT_EQ(byTime(viewEvents(db), kA.time)->evid, evidA);
        server.put(file, c.make({deleted(kC)}));
        ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(db).size() == 2; })) << err();
        EXPECT_EQ(byTime(viewEvents(db), kC.time), std::nullopt);
        server.put(file, "");  // the service's 204: nothing new
        ASSERT_TRUE(waitUntil(10, [&] { return countOf(server.requests(), " 204 ") >= 1; }));
        follower.stop();
        EXPECT_EQ(viewEvents(db).size(), 2u);
        EXPECT_GE(countOf(server.requests(), "&updatedafter="), 2) << server.requests();
        ::unlink((dir.file("feeds/") + "requests.log").c_str());
    }
}

// One follower per database: a second one (a cron --once beside a running
// follower) is refused instead of giving events a second evid.
TEST_F(FeedTest, OneFollowerPerDatabase)
{
    server.put("feed.geojson", geojson({kA}));
    Process follower;
    ASSERT_TRUE(follow(&follower, server.url("feed.geojson"), {"--poll", "0.2"}));
    ASSERT_TRUE(waitUntil(10, [&] { return viewEvents(prefix).size() == 1; })) << err();
    EXPECT_EQ(once(server.url("feed.geojson")), 1);
    EXPECT_GE(countOf(err(), "another follower is writing this database"), 1) << err();
    follower.stop();
    EXPECT_EQ(once(server.url("feed.geojson")), 0) << err();
    EXPECT_EQ(countOf(readFile(prefix + ".event"), "\n"), 1);
}

// A table or the id map planted as a link to another file is never written
// through: the follower refuses, names the file and leaves the target alone.
TEST_F(FeedTest, TablesAndIdMapThatAreLinksAreRefused)
{
    server.put("feed.geojson", geojson({kA}));
    ASSERT_EQ(once(server.url("feed.geojson")), 0) << err();
    const std::string victim = dir.file("victim");
    for (const std::string name : {".event", ".idmap"}) {
        SCOPED_TRACE(name);
        writeFile(victim, "precious\n");
        const std::string planted = prefix + name;
        const std::string kept = planted + ".kept";
        ASSERT_EQ(::rename(planted.c_str(), kept.c_str()), 0);
        ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
        server.put("feed.geojson", geojson({kA, kB}));
        EXPECT_EQ(once(server.url("feed.geojson")), 1) << err();
        EXPECT_GE(countOf(err(), planted + " is a symbolic link"), 1) << err();
        EXPECT_EQ(readFile(victim), "precious\n");
        ASSERT_EQ(::unlink(planted.c_str()), 0);
        ASSERT_EQ(::rename(kept.c_str(), planted.c_str()), 0);
    }
}

// Certificates are verified: a server with a certificate no authority signed
// is refused and nothing is written, unless that certificate is trusted by
// --ca-file.
TEST_F(FeedTest, HttpsCertificatesAreVerified)
{
    const char* openssl = "/usr/bin/openssl";
    if (::access(openssl, X_OK) != 0)
        GTEST_SKIP() << "openssl not found: cannot make a test certificate";
    const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    Process make;
    ASSERT_TRUE(make.start({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days",
                            "1", "-keyout", key, "-out", cert},
                           "/dev/null", dir.file("openssl.err")));
    ASSERT_EQ(make.wait(60), 0) << readFile(dir.file("openssl.err"));
    ScratchDir tlsDir;
    FeedServer tls(tlsDir);
    ASSERT_TRUE(tls.start(cert, key));
    tls.put("feed.geojson", geojson({kA}));
    EXPECT_EQ(once(tls.url("feed.geojson"), {"--retries", "0"}), 1);
    EXPECT_GE(countOf(err(), "certificate"), 1) << err();
    EXPECT_TRUE(viewEvents(prefix).empty());
    EXPECT_EQ(once(tls.url("feed.geojson"), {"--ca-file", cert}), 0) << err();
    EXPECT_EQ(viewEvents(prefix).size(), 1u);
}
