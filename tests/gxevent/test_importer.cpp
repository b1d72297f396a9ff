// The catalogue importer program on small GeoJSON, QuakeML and CSV files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CssDatabase.h"
#include "CssTable.h"
#include "GxEventView.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "spawn_util.h"

extern char** environ;

namespace {

const std::string kImporter = std::string(VEXKIT_BUILD_DIR) + "/src/tools/gxevimport/gxevimport";

std::string input(const std::string& name)
{
    return std::string(VEXKIT_TEST_DATA_DIR) + "/css/import/" + name;
}

struct Outcome {
    int status = -1;
    std::string err;
};

// Starts the importer without a shell; standard error goes to `errFile`.
pid_t spawnImporter(const std::string& errFile, const std::vector<std::string>& args)
{
    return startProgram(kImporter, args, errFile);
}

int exitStatus(pid_t pid)
{
    return finishProgram(pid);
}

// Runs the importer and waits for it.
Outcome runImporter(const ScratchDir& dir, const std::vector<std::string>& args)
{
    Outcome r;
    const std::string errFile = dir.file("stderr.txt");
    r.status = exitStatus(spawnImporter(errFile, args));
    r.err = readFile(errFile);
    return r;
}

class ImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(kImporter.c_str(), X_OK) != 0)
            GTEST_SKIP() << "importer not built: " << kImporter;
        gx_set_complaints_quiet(true);
        prefix = dir.file("db");
    }
    void TearDown() override { gx_set_complaints_quiet(false); }

    // Events of the database, in origin-time order.
    std::vector<GXEVEvent*> load()
    {
        view = std::make_unique<GxEventView>(nullptr);
        EXPECT_EQ(view->configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
        PtrList* list = nullptr;
        view->refreshEvents(&list);
        view->sortEvents(list, 2);
        std::vector<GXEVEvent*> out;
        for (void* p : *list)
            out.push_back(static_cast<GXEVEvent*>(p));
        EXPECT_EQ(view->malformedRows(), 0);
        return out;
    }
    static std::string text(const DbRef& ref, const char* field)
    {
        std::string t;
        EXPECT_EQ(gx_db_get_text(ref, field, &t), 0);
        return t;
    }

    ScratchDir dir;
    std::string prefix;
    std::unique_ptr<GxEventView> view;
};

}  // namespace

TEST_F(ImporterTest, GeoJsonFeed)
{
    const Outcome r = runImporter(dir, {"-o", prefix, input("small.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<GXEVEvent*> events = load();
    ASSERT_EQ(events.size(), 3u);
    const struct {
        const char* id;
        double lat, lon, depth, time;
        const char* magtype;
        double mag;
        const char* etype;
    } cases[] = {
        {"us9000expl", 19.43, -99.13, 0.0, 1517900000.0, nullptr, 0, "ex"},
        {"us1000chhc", 24.1737, 121.653, 10.64, 1517932242.4, "mww", 6.4, "eq"},
        {"ci37868143", 34.4945, -118.6672, 26.49, 1517966773.84, "ml", 2.0, "eq"},
    };
    for (size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.id);
        const GXEVEvent* e = events[i];
        EXPECT_EQ(e->evid, static_cast<long>(i + 1));  // ids follow origin time
        EXPECT_EQ(text(e->dbevent, "evname"), c.id);
        EXPECT_DOUBLE_EQ(e->pref_origin->lat, c.lat);
        EXPECT_DOUBLE_EQ(e->pref_origin->lon, c.lon);
        EXPECT_DOUBLE_EQ(e->pref_origin->depth, c.depth);
        EXPECT_NEAR(e->pref_origin->time, c.time, 1e-5);
        EXPECT_EQ(text(e->pref_origin->dborigin, "etype"), c.etype);
        if (c.magtype) {
            ASSERT_NE(e->pref_magnitude, nullptr);
            EXPECT_STREQ(e->pref_magnitude->magtype, c.magtype);
            EXPECT_DOUBLE_EQ(e->pref_magnitude->magnitude, c.mag);
        } else {
            EXPECT_EQ(e->pref_magnitude, nullptr);
        }
    }
    // Origin rows carry ML in their ml field; names are folded to ASCII.
    double ml = 0;
    ASSERT_EQ(gx_db_get_double(events[2]->pref_origin->dborigin, "ml", &ml), 0);
    EXPECT_DOUBLE_EQ(ml, 2.0);
    EXPECT_EQ(text(events[0]->dbevent, "auth"), "us");
}

TEST_F(ImporterTest, QuakeMlWithOriginsMagnitudesPicksAndMomentTensor)
{
    const Outcome r = runImporter(dir, {"-o", prefix, input("small.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<GXEVEvent*> events = load();
    ASSERT_EQ(events.size(), 1u);
    GXEVEvent* e = events[0];
    EXPECT_EQ(e->origins->size(), 2);
    const GXEVOrigin* o = e->pref_origin;
    EXPECT_DOUBLE_EQ(o->lat, 24.1737);
    EXPECT_DOUBLE_EQ(o->depth, 10.64);  // metres to km
    EXPECT_NEAR(o->time, 1517932242.4, 1e-5);
    EXPECT_EQ(o->nass, 2);
    EXPECT_EQ(o->ndef, 1);
    ASSERT_NE(e->pref_magnitude, nullptr);
    EXPECT_STREQ(e->pref_magnitude->magtype, "Mww");
    ASSERT_NE(e->pref_moment, nullptr);
    const struct {
        const char* field;
        double value;
    } tensor[] = {{"tmrr", 2.52e18}, {"tmtt", -3.34e18}, {"tmpp", 8.2e17},
                  {"tmrt", 1.1e18},  {"tmrp", -2.6e18},  {"tmtp", 3.57e18}, {"scm", 5.0e18}};
    for (const auto& t : tensor) {
        double v = 0;
        ASSERT_EQ(gx_db_get_double(e->pref_moment->dbmt, t.field, &v), 0);
        EXPECT_DOUBLE_EQ(v, t.value) << t.field;
    }
    ASSERT_EQ(view->refreshAssociations(e), 0);
    ASSERT_EQ(o->associations->size(), 2);
    const auto* a0 = static_cast<GXEVAssociation*>(o->associations->get(0));
    const auto* a1 = static_cast<GXEVAssociation*>(o->associations->get(1));
    EXPECT_EQ(a0->defining, 0);
    EXPECT_EQ(a1->defining, 1);  // time weight 0: associated, not defining
    double res = 0;
    ASSERT_EQ(gx_db_get_double(a0->dbassoc, "timeres", &res), 0);
    EXPECT_DOUBLE_EQ(res, 1.25);
    EXPECT_EQ(text(a0->dbarrival, "sta"), "ANMO");
    double t = 0;
    ASSERT_EQ(gx_db_get_double(a1->dbarrival, "time", &t), 0);
    EXPECT_NEAR(t, 1517932262.7, 1e-5);
}

TEST_F(ImporterTest, CsvThenAppendContinuesIds)
{
    Outcome r = runImporter(dir, {"-o", prefix, input("small.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = runImporter(dir, {"-o", prefix, input("small.geojson")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gxevimport: " + prefix +
                         ": a database exists there; use --replace or --append\n");
    r = runImporter(dir, {"--append", "-o", prefix, input("small.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<GXEVEvent*> events = load();
    ASSERT_EQ(events.size(), 5u);
    std::vector<long> evids;
    for (const GXEVEvent* e : events)
        evids.push_back(e->evid);
    // CSV rows 1, 2 (by time: Hualien, Castaic); appended 3, 4, 5.
    EXPECT_EQ(evids, (std::vector<long>{3, 1, 4, 2, 5}));
    EXPECT_EQ(text(events[3]->dbevent, "evname"), "ci37868143");
    EXPECT_EQ(text(events[3]->pref_origin->dborigin, "auth"), "ci");
}

TEST_F(ImporterTest, FollowModeAppendsOneEventAtATime)
{
    const Outcome r = runImporter(dir, {"--follow", "--interval", "0", "--count", "2", "-o", prefix,
                                    input("small.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<GXEVEvent*> events = load();
    ASSERT_EQ(events.size(), 2u);  // the two oldest
    EXPECT_EQ(text(events[0]->dbevent, "evname"), "us9000expl");
    EXPECT_EQ(text(events[1]->dbevent, "evname"), "us1000chhc");
}

TEST_F(ImporterTest, ImportersAppendingAtOnceTakeTurns)
{
    const std::vector<std::string> args{"--follow", "--interval", "0", "-o", prefix,
                                        input("small.geojson")};
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i)
        pids.push_back(spawnImporter(dir.file("err" + std::to_string(i)), args));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exitStatus(pids[static_cast<size_t>(i)]), 0)
            << readFile(dir.file("err" + std::to_string(i)));
    const std::vector<GXEVEvent*> events = load();
    std::map<std::string, int> copies;
    std::set<long> orids;
    for (const GXEVEvent* e : events) {
        ++copies[text(e->dbevent, "evname")];
        EXPECT_TRUE(orids.insert(e->pref_origin->orid).second);
        double evid = 0;
        ASSERT_EQ(gx_db_get_double(e->pref_origin->dborigin, "evid", &evid), 0);
        EXPECT_EQ(static_cast<long>(evid), e->evid);
    }
    ASSERT_EQ(copies.size(), 3u);
    for (const auto& [name, n] : copies)
        EXPECT_EQ(n, 3) << name;
}

TEST_F(ImporterTest, FollowKilledAtRandomMomentsMixesNothing)
{
    // A feed of 150 events; event fN lies at latitude -60 + N/2.
    std::string feed = R"({"type":"FeatureCollection","features":[)";
    for (int i = 0; i < 150; ++i) {
        char f[320];
        std::snprintf(f, sizeof f,
                      R"(%s{"type":"Feature","id":"f%d","properties":{"mag":%.1f,"magType":"ml",)"
                      R"("time":%lld},"geometry":{"type":"Point","coordinates":[10.0,%.1f,5]}})",
                      i ? "," : "", i, 3.0 + (i % 10) * 0.1, 1517900000000LL + i * 1000LL,
                      -60.0 + i * 0.5);
        feed += f;
    }
    writeFile(dir.file("feed.geojson"), feed + "]}");
    const std::vector<std::string> args{"--follow", "--interval", "0", "-o", prefix,
                                        dir.file("feed.geojson")};
    std::mt19937 rng(25);
    for (int kill = 0; kill < 25; ++kill) {
        const pid_t pid = spawnImporter(dir.file("err"), args);
        ASSERT_GT(pid, 0);
        ::usleep(5000 + rng() % 150000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    EXPECT_EQ(runImporter(dir, {"--follow", "--interval", "0", "--count", "5", "-o", prefix,
                                dir.file("feed.geojson")})
                  .status,
              0);
    std::map<long, int> origins, netmags;
    for (const char* t : {"origin", "netmag"}) {
        const CssSchema& s = *css_schema(t);
        CssTable table(s, prefix + "." + t);
        const int field = s.fieldIndex("evid");
        table.readNew([&](const CssRow& row, long) {
            ++(std::string(t) == "origin" ? origins : netmags)[row.integer(field)];
        });
    }
    const std::vector<GXEVEvent*> events = load();
    EXPECT_GE(events.size(), 5u);
    for (const GXEVEvent* e : events) {
        const std::string name = text(e->dbevent, "evname");
        const double lat = -60.0 + std::stoi(name.substr(1)) * 0.5;
        EXPECT_DOUBLE_EQ(e->pref_origin->lat, lat) << name << " has another event's origin";
        EXPECT_EQ(origins[e->evid], 1) << name;
        EXPECT_EQ(netmags[e->evid], 1) << name;
    }
}

TEST_F(ImporterTest, NumbersNoLongCanHoldAreUnknownCountsOrRefused)
{
    // A station count no integer can hold is unknown, not an overflowing cast.
    writeFile(dir.file("huge.geojson"),
              R"({"type":"FeatureCollection","features":[{"type":"Feature","id":"big1",)"
              R"("properties":{"time":1517932242400,"mag":6.4,"magType":"mww","nst":1e300},)"
              R"("geometry":{"type":"Point","coordinates":[121.653,24.1737,10.64]}}]})");
    const Outcome r = runImporter(dir, {"-o", prefix, dir.file("huge.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<GXEVEvent*> events = load();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->pref_origin->nass, -1);

    for (const char* option : {"--interval", "--count"}) {
        SCOPED_TRACE(option);
        const Outcome usage =
            runImporter(dir, {"--follow", option, "1e300", "-o", prefix, dir.file("huge.geojson")});
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.err.rfind(std::string("gxevimport: ") + option +
                                      " needs a whole number >= 0\n",
                                  0),
                  0u);
    }
}

TEST_F(ImporterTest, MalformedInputIsRejectedWithFileAndPosition)
{
    const struct {
        const char* file;
        const char* message;  // after "gxevimport: <path>"
    } cases[] = {
        {"bad-syntax.geojson", ":3:71: JSON error: Missing a comma or '}' after an object member.\n"},
        {"bad-latitude.geojson", ":3:106: feature 2 (id bad2): latitude 95 is outside -90..90\n"},
        {"bad-time.geojson", ":2:61: feature 1 (id t1): properties.time is not a number\n"},
        {"bad-xml.xml",
         ":6:12: XML error: Opening and ending tag mismatch.\n"},
        {"bad-origin.xml", ":5:28: origin o1 has no time\n"},
        {"bad-latitude.csv", ":3: latitude 'north' is not a decimal number\n"},
        {"bad-header.csv", ":1: header must name the columns time, latitude and longitude\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome r = runImporter(dir, {"-o", prefix, input(c.file)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "gxevimport: " + input(c.file) + c.message);
        struct stat st {};
        EXPECT_NE(::stat((prefix + ".event").c_str(), &st), 0);  // nothing written
    }
    const Outcome usage = runImporter(dir, {input("small.csv")});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("gxevimport: no output database (-o PREFIX)\n", 0), 0u);
    writeFile(dir.file("catalogue.dat"), "x");
    const Outcome format = runImporter(dir, {"-o", prefix, dir.file("catalogue.dat")});
    EXPECT_EQ(format.status, 1);
    EXPECT_EQ(format.err, "gxevimport: " + dir.file("catalogue.dat") +
                              ": unknown format (use --format)\n");
}

namespace {

// A GeoJSON catalogue of `n` events whose times go down and up again (not in
// time order, two pairs with equal times), ids "sN".
std::string unsortedGeoJson(int n, int badAt = -1)
{
    std::string text = R"({"type":"FeatureCollection","features":[)";
    for (int i = 0; i < n; ++i) {
        const long ms = 1517900000000L + ((i * 7919) % n) * 60000L - (i % 5 == 4 ? 60000L : 0);
        const double lat = i == badAt ? 95.0 : -40.0 + i;
        char f[400];
        std::snprintf(f, sizeof f,
                      R"(%s{"type":"Feature","id":"s%d","properties":{"time":%ld,"mag":%.1f,)"
                      R"("magType":"ml","place":"Place %d","type":"earthquake","net":"xx"},)"
                      R"("geometry":{"type":"Point","coordinates":[%.1f,%.1f,%d]}})",
                      i ? "," : "", i, ms, 2.0 + i % 5, i, 10.0 + i, lat, i % 30);
        text += f;
    }
    return text + "]}\n";
}

// The files of a database directory (lock file aside), name -> contents.
std::map<std::string, std::string> databaseFiles(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("db", 0) == 0 && name != "db.lock")
            files[name] = readFile(e.path().string());
    }
    return files;
}

const std::vector<std::string> kSmallBatches{"--batch-events", "2", "--sort-run-bytes", "1"};

}  // namespace

// Streamed in small batches with the sort spilling every event, an import
// writes the same files as the former whole-catalogue path.
TEST_F(ImporterTest, StreamedImportEqualsWholeCatalogueImport)
{
    const std::string src = std::string(VEXKIT_SOURCE_DIR) + "/data/sources/";
    writeFile(dir.file("unsorted.geojson"), unsortedGeoJson(11));
    const std::vector<std::string> sample{"--lddate", "2018-02-07T01:49:14Z", "--stations",
                                          src + "stations-gsn.csv", "--moment-tensors",
                                          src + "mechanisms-approx.csv", "--arrivals-min-mag",
                                          "5.5", "--detections-min-mag", "6.0",
                                          src + "usgs-earthquakes-2018-02.geojson"};
    const struct {
        const char* name;
        std::vector<std::string> before;  // makes the database the import meets
        std::vector<std::string> args;
        std::vector<std::string> streamed;  // batch and run options of the streamed run
    } cases[] = {
        {"new database", {}, {"--lddate", "2020-01-01", dir.file("unsorted.geojson")},
         kSmallBatches},
        {"replace", {input("small.csv")},
         {"--replace", "--lddate", "2020-01-01", dir.file("unsorted.geojson")}, kSmallBatches},
        {"append", {input("small.csv")},
         {"--append", "--lddate", "2020-01-01", dir.file("unsorted.geojson"),
          input("small.geojson")},
         kSmallBatches},
        {"sample with extras", {}, sample, {"--batch-events", "97", "--sort-run-bytes", "60000"}},
        {"quakeml with picks and tensors", {}, {"--lddate", "2020-01-01", input("small.xml"),
                                                 input("small.csv")}, kSmallBatches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files[2];
        for (int streamed = 0; streamed < 2; ++streamed) {
            ScratchDir out;
            const std::string db = out.file("db");
            if (!c.before.empty()) {
                std::vector<std::string> first{"-q", "--lddate", "2019-01-01", "-o", db};
                first.insert(first.end(), c.before.begin(), c.before.end());
                ASSERT_EQ(runImporter(out, first).status, 0);
            }
            std::vector<std::string> args{"-q", "-o", db};
            if (streamed)
                args.insert(args.end(), c.streamed.begin(), c.streamed.end());
            else
                args.push_back("--whole-catalogue");
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Outcome r = runImporter(out, args);
            ASSERT_EQ(r.status, 0) << r.err;
            std::filesystem::remove(out.file("stderr.txt"));
            files[streamed] = databaseFiles(out.path());
            // Nothing of the sort or the writer is left beside the tables.
            for (const auto& e : std::filesystem::directory_iterator(out.path()))
                EXPECT_TRUE(files[streamed].count(e.path().filename().string()) ||
                            e.path().filename() == "db.lock")
                    << e.path();
        }
        EXPECT_FALSE(files[0].empty());
        EXPECT_TRUE(files[0] == files[1]);
        for (const auto& [name, text] : files[0])
            EXPECT_EQ(text, files[1][name]) << name;
    }
}

TEST_F(ImporterTest, UnsortedInputGetsIdsInTimeOrder)
{
    writeFile(dir.file("unsorted.geojson"), unsortedGeoJson(11));
    std::vector<std::string> args{"-o", prefix};
    args.insert(args.end(), kSmallBatches.begin(), kSmallBatches.end());
    args.push_back(dir.file("unsorted.geojson"));
    const Outcome r = runImporter(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<GXEVEvent*> events = load();  // by origin time
    ASSERT_EQ(events.size(), 11u);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]->evid, static_cast<long>(i + 1));
        EXPECT_EQ(events[i]->pref_origin->orid, static_cast<long>(i + 1));
        if (i > 0) {
            EXPECT_LE(events[i - 1]->pref_origin->time, events[i]->pref_origin->time);
        }
    }
}

// A write that fails in the second batch (a file-size limit, SIGXFSZ
// ignored): appends keep the first batch whole and say so; a replace leaves
// the old database. A bad event anywhere stops the import before any write.
TEST_F(ImporterTest, FailurePartWayLeavesAConsistentDatabaseAndSaysWhat)
{
    if (::access("/bin/sh", X_OK) != 0)
        GTEST_SKIP() << "no /bin/sh to set a file-size limit";
    writeFile(dir.file("five.geojson"), unsortedGeoJson(5));
    writeFile(dir.file("bad.geojson"), unsortedGeoJson(9, 6));
    ASSERT_EQ(
        runImporter(dir, {"-q", "--lddate", "2019-01-01", "-o", prefix, input("small.csv")}).status,
        0);
    const std::map<std::string, std::string> before = databaseFiles(dir.path());
    const long row = static_cast<long>(before.at("db.origin").size() / 2);
    const struct {
        const char* name;
        std::vector<std::string> args;
        long fit;             // origin rows a file may hold (0: no limit)
        size_t events;        // in the database afterwards
        const char* message;  // part of the message
    } cases[] = {
        {"append", {"--append", dir.file("five.geojson")}, 4, 4,
         "; 2 of the 5 events were appended before and stay in "},
        {"replace", {"--replace", dir.file("five.geojson")}, 2, 2, " is left as it was\n"},
        {"bad event", {"--append", dir.file("bad.geojson")}, 0, 2,
         ": feature 7 (id s6): latitude 95 is outside -90..90\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for `fit` origin rows, not for the two more of the next batch.
        const long blocks = (c.fit * row + 511) / 512;
        ASSERT_LT(blocks * 512, (c.fit + 2) * row);
        std::string command = "trap '' XFSZ; ";
        if (c.fit > 0)
            command += "ulimit -f " + std::to_string(blocks) + "; ";
        command += "exec \"$0\" \"$@\"";
        std::vector<std::string> args{"-c", command, kImporter, "-q", "--batch-events", "2",
                                      "-o", prefix};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r;
        r.status = exitStatus(startProgram("/bin/sh", args, dir.file("stderr.txt")));
        r.err = readFile(dir.file("stderr.txt"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(load().size(), c.events);
        if (c.events == 2) {
            EXPECT_TRUE(databaseFiles(dir.path()) == before);
        }
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos) << e.path();
        // Put the database back as it was for the next case.
        for (const auto& [name, text] : before)
            writeFile(dir.file(name), text);
    }
}

// Station lists give elevations in metres; the site table holds them in km.
TEST_F(ImporterTest, StationElevationsAreStoredInKilometres)
{
    writeFile(dir.file("stations.csv"),
              "net,sta,lat,lon,elev_m,ondate,name\n"
              "IU,ANMO,34.9459,-106.4572,1850,2002-06-09,Albuquerque\n"
              "XX,LOW,31.5,35.5,-350,,Dead Sea\n"
              "XX,SEA,0,0,0,,At sea level\n");
    const Outcome r = runImporter(dir, {"-q", "-o", prefix, "--stations", dir.file("stations.csv"),
                                        input("small.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const CssSchema& schema = *css_schema("site");
    const int sta = schema.fieldIndex("sta"), elev = schema.fieldIndex("elev");
    ASSERT_GE(sta, 0);
    ASSERT_GE(elev, 0);
    std::map<std::string, double> got;
    CssTable site(schema, prefix + ".site");
    ASSERT_EQ(site.readNew([&](const CssRow& row, long) {
        got[std::string(row.text(sta))] = row.number(elev);
    }), 3);
    EXPECT_EQ(got, (std::map<std::string, double>{{"ANMO", 1.85}, {"LOW", -0.35}, {"SEA", 0.0}}));
}
