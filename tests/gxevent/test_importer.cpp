// The catalogue importer program on small GeoJSON, QuakeML and CSV files.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CssDatabase.h"
#include "CssTable.h"
#include "GxEventView.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "importer_test_util.h"

extern char** environ;

TEST_F(ImporterTest, GeoJsonFeed)
{
    const Outcome r = runImporter(dir, {"-o", prefix, input("small.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The size is asserted before the events are indexed, since the loop below reads three entries
    // without checking.
    const std::vector<GXEVEvent*> events = load();
    ASSERT_EQ(events.size(), 3u);
    // A null magtype says that the event must have no preferred magnitude at all, which differs
    // from a magnitude of 0.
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
        // Near 1.5e9 neighbouring doubles are about 2.4e-7 apart. A tolerance of 1e-5 allows for
        // the time passing through text in the table and still notices a lost millisecond.
        EXPECT_NEAR(e->pref_origin->time, c.time, 1e-5);
        EXPECT_EQ(text(e->pref_origin->dborigin, "etype"), c.etype);
        if (c.magtype) {
            // The assertion has to come first, because the next two checks dereference the
            // pointer.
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
    // Both origins of the file must be kept, while the values checked next are those of the
    // preferred one.
    EXPECT_EQ(e->origins->size(), 2);
    const GXEVOrigin* o = e->pref_origin;
    EXPECT_DOUBLE_EQ(o->lat, 24.1737);
    EXPECT_DOUBLE_EQ(o->depth, 10.64);  // metres to km
    EXPECT_NEAR(o->time, 1517932242.4, 1e-5);
    // The two counts differ because one of the two arrivals carries no weight in the location: it
    // adds to nass but not to ndef.
    EXPECT_EQ(o->nass, 2);
    EXPECT_EQ(o->ndef, 1);
    ASSERT_NE(e->pref_magnitude, nullptr);
    EXPECT_STREQ(e->pref_magnitude->magtype, "Mww");
    ASSERT_NE(e->pref_moment, nullptr);
    // The file's tensor is already in N-m, so its components must arrive unscaled and with their
    // signs. The dyne-cm case is tested with the agency file further down.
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
    // The associations are filled in by this call, so it must come before the list is read. It
    // takes a pointer to a non-const event, which is why e is not const here.
    ASSERT_EQ(view->refreshAssociations(e), 0);
    ASSERT_EQ(o->associations->size(), 2);
    const auto* a0 = static_cast<GXEVAssociation*>(o->associations->get(0));
    const auto* a1 = static_cast<GXEVAssociation*>(o->associations->get(1));
    // One defining arrival out of two agrees with the ndef of 1 and the nass of 2 above.
    EXPECT_EQ(a0->defining, 0);
    EXPECT_EQ(a1->defining, 1);  // time weight 0: associated, not defining
    double res = 0;
    ASSERT_EQ(gx_db_get_double(a0->dbassoc, "timeres", &res), 0);
    EXPECT_DOUBLE_EQ(res, 1.25);
    EXPECT_EQ(text(a0->dbarrival, "sta"), "ANMO");
    double t = 0;
    ASSERT_EQ(gx_db_get_double(a1->dbarrival, "time", &t), 0);
    // This is 20.3 s after the origin time of 1517932242.4. Each pick keeps its own absolute time.
    EXPECT_NEAR(t, 1517932262.7, 1e-5);
}

TEST_F(ImporterTest, CsvThenAppendContinuesIds)
{
    Outcome r = runImporter(dir, {"-o", prefix, input("small.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --append or --replace an existing database stops the import. The whole error text is
    // compared, so nothing else may be printed.
    r = runImporter(dir, {"-o", prefix, input("small.geojson")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gxevimport: " + prefix +
                         ": a database exists there; use --replace or --append\n");
    r = runImporter(dir, {"--append", "-o", prefix, input("small.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<GXEVEvent*> events = load();
    ASSERT_EQ(events.size(), 5u);
    // The ids stay as first given while load() lists by time. The oldest event came with the
    // append and has id 3. The same two earthquakes are in both inputs, so 1 and 4 share a time,
    // as do 2 and 5, and the lower id is listed first.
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
    // The interval of 0 removes the wait between events, and the count ends a run that would
    // otherwise go on to the third event.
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
    // The arguments are the same for all three runs, without --append: in follow mode an importer
    // adds to the database it finds, or starts one.
    const std::vector<std::string> args{"--follow", "--interval", "0", "-o", prefix,
                                        input("small.geojson")};
    // All three are started before the first is waited for, so they really compete for the
    // database. Each has its own error file, so their messages do not mix.
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i)
        pids.push_back(spawnImporter(dir.file("err" + std::to_string(i)), args));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exitStatus(pids[static_cast<size_t>(i)]), 0)
            << readFile(dir.file("err" + std::to_string(i)));
    const std::vector<GXEVEvent*> events = load();
    // Three importers with three events each must give nine events, so each name has to be there
    // three times. Fewer would mean that one run overwrote another's rows.
    std::map<std::string, int> copies;
    std::set<long> orids;
    for (const GXEVEvent* e : events) {
        ++copies[text(e->dbevent, "evname")];
        // insert() returns false in second when the id is already in the set, which happens if two
        // importers took the same next id.
        EXPECT_TRUE(orids.insert(e->pref_origin->orid).second);
        // The origin row carries its event's id as well, and the two must agree. Otherwise rows of
        // different runs were joined.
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
    // The latitude encodes the number in the id, so each event can be checked against its name
    // alone: f12 must lie at -54.0. Half degrees survive the one decimal printed here, and f149 at
    // 14.5 is still a valid latitude.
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
    // The seed fixes the delays but not the place where a kill falls, since that also depends on
    // how fast the machine is.
    std::mt19937 rng(25);
    // The loop variable hides the function of the same name inside the loop, hence the :: in front
    // of the call below.
    for (int kill = 0; kill < 25; ++kill) {
        // Every round works on the same prefix, so each importer has to go on from whatever the
        // kill before it left behind.
        const pid_t pid = spawnImporter(dir.file("err"), args);
        ASSERT_GT(pid, 0);
        ::usleep(5000 + rng() % 150000);
        ::kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so the importer has no chance to tidy up. Waiting for it here
        // makes sure it is gone, with its locks, before the next one starts.
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    // After all the kills an undisturbed run must still work. It adds five events, so the check
    // for at least five below holds even if every killed run was stopped too early to add one.
    EXPECT_EQ(runImporter(dir, {"--follow", "--interval", "0", "--count", "5", "-o", prefix,
                                dir.file("feed.geojson")})
                  .status,
              0);
    // The two tables are read directly instead of through the view, so that each row is counted,
    // including a second one for the same event.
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
    // Only the ids of loaded events are looked up. Rows written for an event whose own row never
    // followed are counted above but not judged.
    for (const GXEVEvent* e : events) {
        const std::string name = text(e->dbevent, "evname");
        const double lat = -60.0 + std::stoi(name.substr(1)) * 0.5;
        EXPECT_DOUBLE_EQ(e->pref_origin->lat, lat) << name << " has another event's origin";
        // Two rows here would mean that an id from an interrupted write was given out again, and
        // zero that an event was written without its origin.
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
    // The status is 0 because the count is optional: the event comes in with its other values, and
    // only the count is marked unknown with -1.
    const Outcome r = runImporter(dir, {"-o", prefix, dir.file("huge.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<GXEVEvent*> events = load();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->pref_origin->nass, -1);

    // The same number is refused as an option value. Status 2 stands for a wrong command line,
    // where a failed import gives 1.
    for (const char* option : {"--interval", "--count"}) {
        SCOPED_TRACE(option);
        const Outcome usage =
            runImporter(dir, {"--follow", option, "1e300", "-o", prefix, dir.file("huge.geojson")});
        EXPECT_EQ(usage.status, 2);
        // Calling rfind with position 0 can only match at the very start, so this is a test for a
        // prefix. The usage help may follow the message.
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
        {"bad-origin.xml", ":5:28: event e1: origin o1 has no time\n"},  // with --strict
        {"bad-latitude.csv", ":3: latitude 'north' is not a decimal number\n"},
        {"bad-header.csv", ":1: header must name the columns time, latitude and longitude\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // With --strict an unusable record is an error. Without it, a record such as an origin
        // without a time is left out with a note, as the agency test shows. One prefix serves all
        // cases, since none of them may create a database.
        const Outcome r = runImporter(dir, {"--strict", "-o", prefix, input(c.file)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "gxevimport: " + input(c.file) + c.message);
        struct stat st {};
        EXPECT_NE(::stat((prefix + ".event").c_str(), &st), 0);  // nothing written
    }
    // The missing -o is a usage error with status 2. The unknown format below gives 1, because
    // there the command line itself is in order.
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
        // For n = 11 the remainder of 7919 is 10, so the minutes run 0, 10, 9, 8, 7, 6 and so on
        // down to 1. Events 4 and 9 are moved one minute earlier, from 7 to 6 and from 2 to 1,
        // which gives them the times of events 5 and 10.
        const long ms = 1517900000000L + ((i * 7919) % n) * 60000L - (i % 5 == 4 ? 60000L : 0);
        // With the default of -1 no event matches, so the feed is valid. Otherwise event badAt
        // gets latitude 95, which is out of range; badAt 6 is reported as feature 7, id s6.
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
        // Only names that start with "db" count, so inputs and error output in the same directory
        // are skipped. The callers' database prefix therefore has to end in a file name that
        // starts with "db".
        if (name.rfind("db", 0) == 0 && name != "db.lock")
            files[name] = readFile(e.path().string());
    }
    return files;
}

// One byte is less than any event takes, so no two events share a sort run. Eleven events give
// five full batches and a last one with a single event, so the partial batch is covered too.
const std::vector<std::string> kSmallBatches{"--batch-events", "2", "--sort-run-bytes", "1"};

}  // namespace

// Streamed in small batches with the sort spilling every event, an import
// writes the same files as the former whole-catalogue path.
TEST_F(ImporterTest, StreamedImportEqualsWholeCatalogueImport)
{
    const std::string src = std::string(VEXKIT_SOURCE_DIR) + "/data/sources/";
    writeFile(dir.file("unsorted.geojson"), unsortedGeoJson(11));
    // The load date is fixed here and in the other cases, because two runs at different moments
    // could otherwise differ in that column alone.
    const std::vector<std::string> sample{"--lddate", "2018-02-07T01:49:14Z", "--stations",
                                          src + "stations-gsn.csv", "--moment-tensors",
                                          src + "mechanisms-approx.csv", "--arrivals-min-mag",
                                          "5.5", "--detections-min-mag", "6.0",
                                          src + "usgs-earthquakes-2018-02.geojson"};
    // An empty before means that the import starts without a database. The append and replace
    // cases first load the small CSV file.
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
        // Index 0 holds the files of the whole-catalogue run and index 1 those of the streamed
        // run. The loop variable serves both as the index and as the switch between the two sets
        // of options.
        std::map<std::string, std::string> files[2];
        for (int streamed = 0; streamed < 2; ++streamed) {
            // Each run gets its own directory, so both start from the same state and the second
            // cannot meet what the first wrote.
            ScratchDir out;
            const std::string db = out.file("db");
            if (!c.before.empty()) {
                // The earlier database is built with the same options for both runs, so any
                // difference found later comes from the import under test.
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
            // The file of captured error output lies in the same directory and would otherwise be
            // reported below as a leftover.
            std::filesystem::remove(out.file("stderr.txt"));
            files[streamed] = databaseFiles(out.path());
            // Nothing of the sort or the writer is left beside the tables.
            for (const auto& e : std::filesystem::directory_iterator(out.path()))
                EXPECT_TRUE(files[streamed].count(e.path().filename().string()) ||
                            e.path().filename() == "db.lock")
                    << e.path();
        }
        // Without this, two runs that wrote nothing at all would compare as equal.
        EXPECT_FALSE(files[0].empty());
        // Comparing the maps also notices a table that only the streamed run wrote, which the loop
        // below cannot, as it walks the names of the other run. The loop is there to name the
        // table that differs.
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
    // Ids 1 to 11 must follow the time order although the feed is out of order and is read in
    // batches of two. Numbering each batch by itself would fail here.
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]->evid, static_cast<long>(i + 1));
        EXPECT_EQ(events[i]->pref_origin->orid, static_cast<long>(i + 1));
        // Two pairs of events have equal times, so neighbours may tie. A strict comparison would
        // reject a correct result.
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
    // The database every case starts from has two events.
    ASSERT_EQ(
        runImporter(dir, {"-q", "--lddate", "2019-01-01", "-o", prefix, input("small.csv")}).status,
        0);
    const std::map<std::string, std::string> before = databaseFiles(dir.path());
    // The table holds two origin rows of equal length, so half its size is the length of one row
    // with its line end.
    const long row = static_cast<long>(before.at("db.origin").size() / 2);
    // With batches of two, the append starts at 2 rows, reaches 4 with the first batch and fails
    // on the way to 6. The replace builds a new table, so it reaches 2 and fails on the way to 4,
    // and the two old events remain.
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
        // The shell counts the limit in blocks of 512 bytes, so the size is rounded up. For
        // example, rows of 240 bytes with a fit of 4 need 960 bytes, which makes 2 blocks, or 1024
        // bytes.
        SCOPED_TRACE(c.name);
        // Room for `fit` origin rows, not for the two more of the next batch.
        const long blocks = (c.fit * row + 511) / 512;
        // Rounding up must not make room for the next batch as well, or the write would succeed
        // and nothing would be tested. In the example above, six rows need 1440 bytes against the
        // 1024 allowed.
        ASSERT_LT(blocks * 512, (c.fit + 2) * row);
        // An ignored signal stays ignored across exec, so the importer sees a failed write that it
        // can report, where the default action of SIGXFSZ would end it.
        std::string command = "trap '' XFSZ; ";
        if (c.fit > 0)
            command += "ulimit -f " + std::to_string(blocks) + "; ";
        // After -c and the command, the shell puts the next argument in $0 and the rest in $@, so
        // these are the importer and its options. With exec the importer takes the place of the
        // shell, and its exit status comes through directly.
        command += "exec \"$0\" \"$@\"";
        std::vector<std::string> args{"-c", command, kImporter, "-q", "--batch-events", "2",
                                      "-o", prefix};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // This does by hand what runImporter does elsewhere, because here the program started is
        // the shell with the importer as its argument.
        Outcome r;
        r.status = exitStatus(startProgram("/bin/sh", args, dir.file("stderr.txt")));
        r.err = readFile(dir.file("stderr.txt"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The failure must be told in exactly one line, so a second message from cleaning up would
        // fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(load().size(), c.events);
        // In the cases that end with two events nothing may have been committed, so the tables
        // must match the earlier ones byte for byte and not just in number.
        if (c.events == 2) {
            EXPECT_TRUE(databaseFiles(dir.path()) == before);
        }
        // No file with "tmp" in its name may remain, even though the write was cut short.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos) << e.path();
        // Put the database back as it was for the next case.
        for (const auto& [name, text] : before)
            writeFile(dir.file(name), text);
    }
}

// In a shared directory another user may plant a table as a link to a file
// only the importer's user may write: appending or replacing through it would
// write catalogue text there, so the importer refuses and leaves it alone.
TEST_F(ImporterTest, TablesThatAreLinksAreRefused)
{
    ASSERT_EQ(runImporter(dir, {"-o", prefix, input("small.csv")}).status, 0);
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    // The table has to be removed first, since symlink() fails when the name already exists.
    ASSERT_EQ(::unlink((prefix + ".event").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (prefix + ".event").c_str()), 0);
    // Both modes run against the same link, so the first refusal must also leave the link in place
    // for the second.
    for (const char* mode : {"--append", "--replace"}) {
        SCOPED_TRACE(mode);
        const Outcome r = runImporter(dir, {mode, "-o", prefix, input("small.geojson")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(prefix + ".event is a symbolic link: tables are written only as "
                                      "regular files, never through a link"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(victim), "precious\n");
        // The permissions are compared as well as the text, because replacing the file could keep
        // its contents and still change its mode. The mask drops the file type bits of st_mode.
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// A single value or line longer than --max-field stops the import with its
// place, before the reader holds more than the limit; one just inside the
// limit is read. Nothing is written when the import is refused.
TEST_F(ImporterTest, ValuesAndLinesBeyondTheFieldLimitAreRefusedWithTheirPlace)
{
    const std::string csv = readFile(input("small.csv"));
    const std::string geojson = readFile(input("small.geojson"));
    const std::string quakeml = readFile(input("small.xml"));
    // The text is passed by value, so each case changes its own copy and the inputs read above
    // stay as they are. If the wanted text is missing, the expectation names it before replace()
    // throws on the invalid position.
    auto replaced = [](std::string text, const std::string& what, const std::string& with) {
        const size_t at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        return text.replace(at, what.size(), with);
    };
    const size_t mib = size_t(1) << 20;
    // For CSV the limit covers the whole line, so the 200 characters left free make room for the
    // other columns of that row. The longer string exceeds the limit by itself.
    const std::string inside(mib - 200, 'x'), beyond(mib + 10, 'x');
    // The case with blanks has only a short number as its value, but the run of spaces before it
    // must be held to find the number, so it counts against the limit too.
    const struct {
        const char* file;
        std::string text;
        const char* message;  // empty: read
    } cases[] = {
        {"inside.csv", replaced(csv, "4km W of Castaic, CA", inside), ""},
        {"beyond.csv", replaced(csv, "4km W of Castaic, CA", beyond),
         ":2: line longer than 1 MiB (the limit; --max-field raises it)"},
        {"inside.geojson", replaced(geojson, "4km W of Castaic, CA", inside), ""},
        {"beyond.geojson", replaced(geojson, "4km W of Castaic, CA", beyond),
         ": a value longer than 1 MiB (the limit; --max-field raises it)"},
        {"blanks.geojson", replaced(geojson, "\"mag\":2.0", "\"mag\":" + std::string(mib + 10, ' ') + "2.0"),
         ": a value longer than 1 MiB (the limit; --max-field raises it)"},
        {"inside.xml", replaced(quakeml, "Eastern Taiwan", inside), ""},
        {"beyond.xml", replaced(quakeml, "Eastern Taiwan", beyond),
         ":8:1048636: a text longer than 1 MiB (the limit; --max-field raises it)"},
        {"attribute.xml", replaced(quakeml, "smi:test/pick/a", beyond),
         ": an attribute longer than 1 MiB (the limit; --max-field raises it)"},
        // An attribute that never ends is noticed within a piece of the limit.
        {"endless.xml", quakeml.substr(0, quakeml.find("smi:test/pick/a")) + std::string(4 * mib, 'x'),
         ": a text or attribute longer than 1 MiB (the limit; --max-field raises it)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string source = dir.file(c.file);
        writeFile(source, c.text);
        // Each case has its own database, because those that succeed leave one behind, and a later
        // import into it would be refused without --append.
        const std::string out = dir.file(std::string("db-") + c.file);
        const Outcome r = runImporter(dir, {"-q", "--max-field", "1", "-o", out, source});
        // An empty message marks a value that must be accepted. The remaining checks are only
        // about refusals.
        if (!*c.message) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        // The path and a colon must open the message, so that a place in the file follows it. The
        // second check then looks for the reason.
        EXPECT_EQ(r.err.rfind("gxevimport: " + source + ":", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(::access((out + ".event").c_str(), F_OK), 0);
    }
    // Zero is just below the smallest limit allowed, so it is refused as a wrong option and does
    // not mean "no limit".
    const Outcome bad = runImporter(dir, {"--max-field", "0", "-o", prefix, input("small.csv")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--max-field needs a whole number of MiB from 1 to 4096"),
              std::string::npos);
}

namespace {

// QuakeML as agencies write it: a numeric time offset, an arrival naming a
// pick that is not in the file, a non-preferred origin with only a depth, an
// event without an origin, uncertainties, station magnitudes, pick polarity
// and onset, a quarry blast, and a tensor in dyne-cm.
const char* const kAgencyQuakeml = R"(<?xml version="1.0" encoding="UTF-8"?>
<q:quakeml xmlns="http://quakeml.org/xmlns/bed/1.2" xmlns:q="http://quakeml.org/xmlns/quakeml/1.2"
  xmlns:catalog="http://anss.org/xmlns/catalog/0.1">
 <eventParameters publicID="smi:local/params">
  <event publicID="quakeml:comcat.cr.usgs.gov/fdsnws/event/1/query?eventid=us7000abcd&amp;format=quakeml"
     catalog:eventsource="us" catalog:eventid="7000abcd">
   <preferredOriginID>smi:local/origin/1</preferredOriginID>
   <preferredMagnitudeID>smi:local/mag/mw</preferredMagnitudeID>
   <type>earthquake</type>
   <pick publicID="smi:local/pick/a">
    <time><value>2012-04-04T14:22:05.5+02:00</value><uncertainty>0.05</uncertainty></time>
    <waveformID networkCode="GE" stationCode="APE" channelCode="BHZ"/>
    <phaseHint>P</phaseHint><polarity>negative</polarity><onset>impulsive</onset>
   </pick>
   <origin publicID="smi:local/origin/1">
    <time><value>2012-04-04T14:21:42.3+00:00</value><uncertainty>0.4</uncertainty></time>
    <latitude><value>38.1</value><uncertainty>0.02</uncertainty></latitude>
    <longitude><value>22.5</value><uncertainty>0.03</uncertainty></longitude>
    <depth><value>12000</value><uncertainty>2500</uncertainty></depth>
    <quality><standardError>0.61</standardError></quality>
    <originUncertainty><minHorizontalUncertainty>1800</minHorizontalUncertainty>
     <maxHorizontalUncertainty>3200</maxHorizontalUncertainty>
     <azimuthMaxHorizontalUncertainty>71</azimuthMaxHorizontalUncertainty>
     <confidenceLevel>90</confidenceLevel></originUncertainty>
    <arrival publicID="smi:local/arr/1"><pickID>smi:local/pick/a</pickID><phase>P</phase></arrival>
    <arrival publicID="smi:local/arr/2"><pickID>smi:local/pick/gone</pickID><phase>S</phase></arrival>
   </origin>
   <origin publicID="smi:local/origin/depthonly">
    <depth><value>15000</value></depth>
   </origin>
   <magnitude publicID="smi:local/mag/mw">
    <mag><value>5.6</value><uncertainty>0.1</uncertainty></mag><type>Mw</type>
    <originID>smi:local/origin/1</originID>
    <stationMagnitudeContribution><stationMagnitudeID>smi:local/stamag/1</stationMagnitudeID></stationMagnitudeContribution>
   </magnitude>
   <stationMagnitude publicID="smi:local/stamag/1">
    <originID>smi:local/origin/1</originID><mag><value>5.5</value><uncertainty>0.2</uncertainty></mag>
    <type>Mw</type><waveformID networkCode="GE" stationCode="APE"/>
   </stationMagnitude>
   <focalMechanism publicID="smi:local/fm/1"><momentTensor publicID="smi:local/mt/1">
    <derivedOriginID>smi:local/origin/1</derivedOriginID>
    <scalarMoment><value>2.8e24</value></scalarMoment>
    <tensor><Mrr><value>1.0e24</value></Mrr><Mtt><value>-2.0e24</value></Mtt><Mpp><value>1.0e24</value></Mpp>
     <Mrt><value>0.5e24</value></Mrt><Mrp><value>-1.5e24</value></Mrp><Mtp><value>0.2e24</value></Mtp></tensor>
   </momentTensor></focalMechanism>
  </event>
  <event publicID="smi:local/event/noorigin">
   <magnitude publicID="smi:local/mag/lonely"><mag><value>3.0</value></mag></magnitude>
  </event>
  <event publicID="smi:local/event/20120404_0000041">
   <type>quarry blast</type>
   <origin publicID="smi:local/origin/q">
    <time><value>2012-04-04T10:00:00Z</value></time>
    <latitude><value>37.9</value></latitude><longitude><value>23.7</value></longitude>
   </origin>
  </event>
 </eventParameters>
</q:quakeml>
)";

}  // namespace

// Records the importer cannot use leave out just themselves, with a note each;
// an event without a usable origin is left out and counted; what agencies add
// (uncertainties, station magnitudes, pick polarity and onset) is kept.
TEST_F(ImporterTest, AgencyQuakemlComesInWhole)
{
    const std::string source = dir.file("agency.xml");
    writeFile(source, kAgencyQuakeml);
    const Outcome r = runImporter(dir, {"-o", prefix, source});
    // Status 3 says that the import went through but whole events are missing. A smaller record
    // left out with a note does not cause it: the mechanism test below ends with 0.
    EXPECT_EQ(r.status, 3) << r.err;
    // The unit is told from the size of the moment: 2.8e24 read as N-m gives Mw 10.2, far from the
    // event's 5.6, while 2.8e17 after the conversion gives about 5.6.
    for (const char* note :
         {"origin smi:local/origin/depthonly has no time; left out",
          "arrival of origin smi:local/origin/1 refers to unknown pick smi:local/pick/gone; left "
          "out",
          "event smi:local/event/noorigin has no origin with a time and a place; the event is "
          "left out",
          "moment tensor in dyne-cm (its moment gives Mw 10.2 against the event's Mw 5.6): "
          "converted to N-m",
          "1 event left out (the notes above say why)"})
        EXPECT_NE(r.err.find(note), std::string::npos) << note << "\n" << r.err;
    const std::vector<GXEVEvent*> events = load();
    // The file has three events, and the one without an origin is left out. The quarry blast at
    // 10:00 comes before the main event at 14:21, so it is first in time order.
    ASSERT_EQ(events.size(), 2u);
    const GXEVEvent* quarry = events[0];
    const GXEVEvent* main = events[1];
    EXPECT_EQ(text(quarry->dbevent, "evname"), "0120404_0000041");  // the tail, cut to 15
    EXPECT_EQ(text(quarry->pref_origin->dborigin, "etype"), "qb");
    EXPECT_EQ(quarry->pref_origin->nass, -1);  // unknown, not zero
    EXPECT_EQ(text(main->dbevent, "evname"), "us7000abcd");
    EXPECT_NEAR(main->pref_origin->time, 1333549302.3, 1e-5);  // 2012-04-04T14:21:42.3Z
    // The origin with only a depth is left out by itself, without taking its event along.
    EXPECT_EQ(main->origins->size(), 1);
    EXPECT_EQ(main->pref_origin->nass, 2);  // the arrivals the file lists

    // Lengths come in metres and are stored in km, so 3200 becomes 3.2, and the confidence of 90
    // percent becomes 0.9.
    const std::vector<CssRecord> err = tableRows(prefix, "origerr");
    ASSERT_EQ(err.size(), 1u);
    EXPECT_DOUBLE_EQ(err[0].number("smajax"), 3.2);
    EXPECT_DOUBLE_EQ(err[0].number("sminax"), 1.8);
    EXPECT_DOUBLE_EQ(err[0].number("strike"), 71.0);
    EXPECT_DOUBLE_EQ(err[0].number("sdepth"), 2.5);
    EXPECT_DOUBLE_EQ(err[0].number("stime"), 0.4);
    EXPECT_DOUBLE_EQ(err[0].number("sdobs"), 0.61);
    EXPECT_DOUBLE_EQ(err[0].number("conf"), 0.9);
    // The covariances are in square km: 0.02 degrees times 111.19 km per degree is 2.224 km,
    // squared about 4.946. For the depth it is 2.5 squared, or 6.25.
    EXPECT_NEAR(err[0].number("syy"), std::pow(0.02 * 111.19492664455873, 2), 1e-4);
    EXPECT_NEAR(err[0].number("szz"), 6.25, 1e-9);
    EXPECT_EQ(err[0].number("orid"), static_cast<double>(main->pref_origin->orid));

    // Only one row is expected, as the magnitude of the event without an origin must disappear
    // together with its event.
    const std::vector<CssRecord> netmag = tableRows(prefix, "netmag");
    ASSERT_EQ(netmag.size(), 1u);
    EXPECT_DOUBLE_EQ(netmag[0].number("uncertainty"), 0.1);
    const std::vector<CssRecord> stamag = tableRows(prefix, "stamag");
    ASSERT_EQ(stamag.size(), 1u);
    EXPECT_EQ(stamag[0].text("sta"), "APE");
    EXPECT_DOUBLE_EQ(stamag[0].number("magnitude"), 5.5);
    EXPECT_DOUBLE_EQ(stamag[0].number("uncertainty"), 0.2);
    // The station magnitude must point at the network magnitude it contributed to, through the id
    // the importer gave that row.
    EXPECT_EQ(stamag[0].number("magid"), netmag[0].number("magid"));

    const std::vector<CssRecord> arrival = tableRows(prefix, "arrival");
    ASSERT_EQ(arrival.size(), 1u);
    // The pick is written as 14:22:05.5 at an offset of +02:00, which is 12:22:05.5 UTC, so two
    // hours are taken off. Ignoring the offset would leave it 7200 s late.
    EXPECT_NEAR(arrival[0].number("time"), 1333549325.5 - 7200.0, 1e-5);  // +02:00
    EXPECT_DOUBLE_EQ(arrival[0].number("deltim"), 0.05);
    // Negative polarity is a downward first motion, written as "d" in the first place; the dot
    // leaves the second place open.
    EXPECT_EQ(arrival[0].text("fm"), "d.");
    EXPECT_EQ(arrival[0].text("qual"), "i");
    // Only the arrival whose pick is in the file gets a row, although nass above counts both that
    // the origin lists.
    EXPECT_EQ(tableRows(prefix, "assoc").size(), 1u);

    const std::vector<CssRecord> mt = tableRows(prefix, "mt");
    ASSERT_EQ(mt.size(), 1u);
    // One dyne-cm is 1e-7 N-m, so 1.0e24 becomes 1.0e17. The tolerance of 1e12 is one part in
    // 100000 and leaves room for the rounding of the stored text.
    EXPECT_NEAR(mt[0].number("tmrr"), 1.0e17, 1e12);
    EXPECT_NEAR(mt[0].number("tmrp"), -1.5e17, 1e12);
    EXPECT_NEAR(mt[0].number("scm"), 2.8e17, 1e12);

    // A tensor alone gives no mechanism row, and no table is written for none.
    EXPECT_NE(::access((prefix + ".fmech").c_str(), F_OK), 0);

    // --strict refuses the file at the first record it cannot use.
    const std::string strictDb = dir.file("strict");
    const Outcome strict = runImporter(dir, {"--strict", "-o", strictDb, source});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find("origin smi:local/origin/depthonly has no time"), std::string::npos)
        << strict.err;
    EXPECT_NE(::access((strictDb + ".event").c_str(), F_OK), 0);
}

// Byte-order marks and the column names other agencies use; FDSN event text.
TEST_F(ImporterTest, ByteOrderMarksColumnAliasesAndFdsnText)
{
    // These three bytes are U+FEFF in UTF-8. They come before the first column name, brace or hash
    // sign, so a reader that kept them would not recognise the start of any of the three files.
    const std::string bom = "\xEF\xBB\xBF";
    writeFile(dir.file("aliases.csv"),
              bom + "origintime,lat,lon,dep,magnitude,mag_type,eventid,region,event_type\n"
                    "2018-02-06T15:50:42.4Z,24.17,121.65,10.6,6.4,mww,us1000chhc,Taiwan,"
                    "quarry_blast\n");
    writeFile(dir.file("bom.geojson"), bom + readFile(input("small.geojson")));
    writeFile(dir.file("events.fdsn"),
              bom + "#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|"
                    "ContributorID|MagType|Magnitude|MagAuthor|EventLocationName\n"
                    "20120404_41|2012-04-04T14:21:42.3|38.1|22.5|12.0|EMSC|EMSC-RTS|EMSC|41|"
                    "mb|4.9|EMSC|GREECE\n");
    const struct {
        const char* file;
        size_t events;
        double depth;  // of the first event
    } cases[] = {{"aliases.csv", 1, 10.6}, {"bom.geojson", 3, 0.0}, {"events.fdsn", 1, 12.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // load() reads the database the fixture's prefix names, so the prefix itself is changed
        // for each case and set back to the first database after the loop.
        prefix = dir.file(std::string("db-") + c.file);
        const Outcome r = runImporter(dir, {"-q", "-o", prefix, dir.file(c.file)});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<GXEVEvent*> events = load();
        ASSERT_EQ(events.size(), c.events);
        EXPECT_DOUBLE_EQ(events[0]->pref_origin->depth, c.depth);
    }
    prefix = dir.file("db-aliases.csv");
    const std::vector<GXEVEvent*> events = load();
    // The type is written with an underscore here and must give the same code as "quarry blast"
    // with a space in the QuakeML test.
    EXPECT_EQ(text(events[0]->pref_origin->dborigin, "etype"), "qb");
    EXPECT_EQ(text(events[0]->dbevent, "evname"), "us1000chhc");
    ASSERT_NE(events[0]->pref_magnitude, nullptr);
    EXPECT_DOUBLE_EQ(events[0]->pref_magnitude->magnitude, 6.4);
}

// Station files as the FDSN station services give them, into the site table
// with elevations in km; an append writes only stations not there yet.
TEST_F(ImporterTest, StationXmlAndFdsnStationTextReachTheSiteTable)
{
    // The channel inside the first station has its own coordinates, all 0, which must not replace
    // those of the station. The two entries for ANMO are two periods of one station and must stay
    // two rows.
    writeFile(dir.file("stations.xml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<FDSNStationXML xmlns="http://www.fdsn.org/xml/station/1" schemaVersion="1.1">
 <Source>test</Source>
 <Network code="IU" startDate="1988-01-01T00:00:00">
  <Station code="ANMO" startDate="2002-11-19T21:07:00" endDate="2008-06-30T00:00:00">
   <Latitude>34.9459</Latitude><Longitude>-106.4572</Longitude><Elevation>1850.0</Elevation>
   <Site><Name>Albuquerque, New Mexico, USA</Name></Site>
   <Operator><Agency>USGS</Agency></Operator>
   <Channel code="BHZ" locationCode="00"><Latitude>0</Latitude><Longitude>0</Longitude>
    <Elevation>0</Elevation><Depth>100</Depth></Channel>
  </Station>
  <Station code="ANMO" startDate="2008-06-30T20:00:00">
   <Latitude>34.94591</Latitude><Longitude>-106.4572</Longitude><Elevation>1820</Elevation>
   <Site><Name>Albuquerque</Name></Site>
  </Station>
 </Network>
</FDSNStationXML>
)");
    // This format has one line per channel, so the two lines for APE describe one station and must
    // give a single row.
    writeFile(dir.file("stations.txt"),
              "#Network | Station | Location | Channel | Latitude | Longitude | Elevation | Depth | "
              "Azimuth | Dip | SensorDescription | Scale | ScaleFreq | ScaleUnits | SampleRate | "
              "StartTime | EndTime\n"
              "GE|APE||BHZ|37.0689|25.5306|620.0|0|0|-90|STS-2|6e8|1|M/S|20|2009-05-01T00:00:00|\n"
              "GE|APE||BHN|37.0689|25.5306|620.0|0|0|0|STS-2|6e8|1|M/S|20|2009-05-01T00:00:00|\n");
    const Outcome r = runImporter(dir, {"-q", "-o", prefix, "--stations", dir.file("stations.xml"),
                                        input("small.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    Outcome a = runImporter(dir, {"-q", "--append", "-o", prefix, "--stations",
                                  dir.file("stations.txt"), input("small.geojson")});
    ASSERT_EQ(a.status, 0) << a.err;
    // The same station file is given a second time. Both of its rows are already in the table, so
    // the append must recognise them and add neither.
    a = runImporter(dir, {"-q", "--append", "-o", prefix, "--stations", dir.file("stations.xml"),
                          input("small.geojson")});
    ASSERT_EQ(a.status, 0) << a.err;
    const std::vector<CssRecord> site = tableRows(prefix, "site");
    ASSERT_EQ(site.size(), 3u);  // the second XML append added nothing
    // Dates are stored as the year and the day of the year: 2002-11-19 is day 323, and 2008-06-30
    // in a leap year is day 182. An open end is -1. The network follows the name in brackets and
    // stands alone for APE, whose file gives no site name.
    const struct {
        const char* sta;
        double lat, lon, elev;
        long ondate, offdate;
        const char* name;
    } cases[] = {
        {"ANMO", 34.9459, -106.4572, 1.85, 2002323, 2008182, "Albuquerque, New Mexico, USA (IU)"},
        {"ANMO", 34.9459, -106.4572, 1.82, 2008182, -1, "Albuquerque (IU)"},
        {"APE", 37.0689, 25.5306, 0.62, 2009121, -1, "(GE)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(site[i].text("sta"), c.sta);
        EXPECT_NEAR(site[i].number("lat"), c.lat, 1e-4);
        EXPECT_NEAR(site[i].number("lon"), c.lon, 1e-4);
        EXPECT_DOUBLE_EQ(site[i].number("elev"), c.elev);
        EXPECT_EQ(site[i].number("ondate"), c.ondate);
        EXPECT_EQ(site[i].number("offdate"), c.offdate);
        EXPECT_EQ(site[i].text("staname"), c.name);
    }
    writeFile(dir.file("bad.xml"), "<FDSNStationXML><Network code=\"XX\"><Station code=\"TOOLONGCODE\">"
                                   "<Latitude>1</Latitude><Longitude>2</Longitude></Station>"
                                   "</Network></FDSNStationXML>");
    // The code has 11 characters against the 6 allowed. The import must stop on it although the
    // events themselves are fine, and cutting the code short would not do.
    const Outcome bad = runImporter(dir, {"-o", dir.file("bad"), "--stations", dir.file("bad.xml"),
                                          input("small.csv")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(dir.file("bad.xml") +
                           ":1:63: station code 'TOOLONGCODE' is not a code of 1 to 6 characters"),
              std::string::npos)
        << bad.err;
}

// Station lists give elevations in metres; the site table holds them in km.
TEST_F(ImporterTest, StationElevationsAreStoredInKilometres)
{
    // The three heights cover a station above the sea, one below it, whose sign must survive, and
    // one at 0, which is a real height and not a missing value.
    writeFile(dir.file("stations.csv"),
              "net,sta,lat,lon,elev_m,ondate,name\n"
              "IU,ANMO,34.9459,-106.4572,1850,2002-06-09,Albuquerque\n"
              "XX,LOW,31.5,35.5,-350,,Dead Sea\n"
              "XX,SEA,0,0,0,,At sea level\n");
    const Outcome r = runImporter(dir, {"-q", "-o", prefix, "--stations", dir.file("stations.csv"),
                                        input("small.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const CssSchema& schema = *css_schema("site");
    // The indexes are looked up once and checked before use, since the row reader below takes a
    // number and not a name.
    const int sta = schema.fieldIndex("sta"), elev = schema.fieldIndex("elev");
    ASSERT_GE(sta, 0);
    ASSERT_GE(elev, 0);
    std::map<std::string, double> got;
    CssTable site(schema, prefix + ".site");
    // readNew returns how many rows it passed on, so the comparison with 3 also notices a station
    // that was written twice, which the map alone would hide.
    ASSERT_EQ(site.readNew([&](const CssRow& row, long) {
        got[std::string(row.text(sta))] = row.number(elev);
    }), 3);
    EXPECT_EQ(got, (std::map<std::string, double>{{"ANMO", 1.85}, {"LOW", -0.35}, {"SEA", 0.0}}));
}

namespace {

// Focal mechanisms as a SeisComP export writes them: nodal planes and
// principal axes without a tensor, both with a tensor, a part of them, and one
// naming an origin that is not in the event.
const char* const kMechanismQuakeml = R"(<?xml version="1.0" encoding="UTF-8"?>
<q:quakeml xmlns="http://quakeml.org/xmlns/bed/1.2" xmlns:q="http://quakeml.org/xmlns/quakeml/1.2">
 <eventParameters publicID="smi:local/params">
  <event publicID="smi:org.gfz-potsdam.de/geofon/gfz2021abcd">
   <preferredOriginID>smi:local/o/1</preferredOriginID>
   <origin publicID="smi:local/o/1">
    <time><value>2021-03-04T13:27:36.0Z</value></time>
    <latitude><value>-29.7</value></latitude><longitude><value>-177.3</value></longitude>
   </origin>
   <origin publicID="smi:local/o/2">
    <time><value>2021-03-04T13:27:38.0Z</value></time>
    <latitude><value>-29.6</value></latitude><longitude><value>-177.2</value></longitude>
   </origin>
   <focalMechanism publicID="smi:local/fm/planes">
    <triggeringOriginID>smi:local/o/2</triggeringOriginID>
    <nodalPlanes>
     <nodalPlane1><strike><value>211.5</value></strike><dip><value>17.25</value></dip><rake><value>104.0</value></rake></nodalPlane1>
     <nodalPlane2><strike><value>16.0</value></strike><dip><value>73.5</value></dip><rake><value>-86.25</value></rake></nodalPlane2>
    </nodalPlanes>
    <principalAxes>
     <tAxis><azimuth><value>110.0</value></azimuth><plunge><value>62.0</value></plunge><length><value>1e20</value></length></tAxis>
     <pAxis><azimuth><value>284.5</value></azimuth><plunge><value>28.0</value></plunge><length><value>-1e20</value></length></pAxis>
     <nAxis><azimuth><value>15.0</value></azimuth><plunge><value>2.5</value></plunge><length><value>0</value></length></nAxis>
    </principalAxes>
    <creationInfo><agencyID>GFZ</agencyID></creationInfo>
   </focalMechanism>
   <focalMechanism publicID="smi:local/fm/withtensor">
    <nodalPlanes><nodalPlane1><strike><value>30</value></strike><dip><value>45</value></dip><rake><value>90</value></rake></nodalPlane1></nodalPlanes>
    <principalAxes><pAxis><azimuth><value>300</value></azimuth><plunge><value>0</value></plunge></pAxis></principalAxes>
    <momentTensor publicID="smi:local/mt/1"><derivedOriginID>smi:local/o/1</derivedOriginID>
     <tensor><Mrr><value>1e17</value></Mrr><Mtt><value>-1e17</value></Mtt><Mpp><value>0</value></Mpp>
      <Mrt><value>0</value></Mrt><Mrp><value>0</value></Mrp><Mtp><value>0</value></Mtp></tensor>
    </momentTensor>
   </focalMechanism>
   <focalMechanism publicID="smi:local/fm/elsewhere">
    <triggeringOriginID>smi:local/o/gone</triggeringOriginID>
    <nodalPlanes><nodalPlane1><strike><value>1</value></strike><dip><value>2</value></dip><rake><value>3</value></rake></nodalPlane1></nodalPlanes>
   </focalMechanism>
   <focalMechanism publicID="smi:local/fm/nothing"><triggeringOriginID>smi:local/o/1</triggeringOriginID></focalMechanism>
  </event>
 </eventParameters>
</q:quakeml>
)";

}  // namespace

// Nodal planes and principal axes come in with or without a tensor, each
// value in its column, what is not given null; a mechanism naming an unknown
// origin is left out with a note.
TEST_F(ImporterTest, FocalMechanismsWithoutTensorsAreStored)
{
    const std::string source = dir.file("mechanisms.xml");
    writeFile(source, kMechanismQuakeml);
    const Outcome r = runImporter(dir, {"-o", prefix, source});
    // A mechanism that is left out only causes a note; the event itself came in whole, so the
    // status stays 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("focal mechanism refers to unknown origin smi:local/o/gone; left out"),
              std::string::npos)
        << r.err;
    const std::vector<CssRecord> origins = tableRows(prefix, "origin");
    ASSERT_EQ(origins.size(), 2u);
    // Times serve as keys because the origin ids are chosen by the importer. Whole seconds are
    // exact in a double, so looking them up by equality works here.
    std::map<double, double> oridAt;  // origin time -> orid
    for (const CssRecord& o : origins)
        oridAt[o.number("time")] = o.number("orid");
    const std::vector<CssRecord> fm = tableRows(prefix, "fmech");
    // Two of the four mechanisms remain: one names an origin the event does not have, and one has
    // neither planes, axes nor a tensor to store.
    ASSERT_EQ(fm.size(), 2u);
    // The first mechanism belongs to the origin at 13:27:38, which it names, though the event
    // prefers the other one. The second names no triggering origin and gets the origin its tensor
    // was derived from, at 13:27:36. Where the file gives no value, -999 and "-" must stand in the
    // row.
    const struct {
        double orid;
        std::vector<double> values;  // str1 dip1 rake1 str2 dip2 rake2, then T, P, N axes
        const char* auth;
    } want[] = {
        {oridAt[1614864458.0],
         {211.5, 17.25, 104.0, 16.0, 73.5, -86.25, 110.0, 62.0, 284.5, 28.0, 15.0, 2.5},
         "GFZ"},
        {oridAt[1614864456.0],
         {30, 45, 90, -999, -999, -999, -999, -999, 300, 0, -999, -999},
         "-"},
    };
    // The order must match the values listed above, since the loop pairs them by position. Swapped
    // axes or planes would show up under the name of the wrong column.
    const char* const fields[] = {"str1",   "dip1",   "rake1",  "str2",   "dip2",   "rake2",
                                  "taxazm", "taxplg", "paxazm", "paxplg", "naxazm", "naxplg"};
    for (size_t i = 0; i < fm.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fm[i].number("orid"), want[i].orid);
        EXPECT_EQ(fm[i].number("evid"), origins[0].number("evid"));
        for (size_t f = 0; f < 12; ++f)
            EXPECT_DOUBLE_EQ(fm[i].number(fields[f]), want[i].values[f]) << fields[f];
        EXPECT_EQ(fm[i].text("auth"), want[i].auth);
    }
    // Only one mechanism has a tensor, and storing its planes in fmech must not keep the tensor
    // out of its own table.
    EXPECT_EQ(tableRows(prefix, "mt").size(), 1u);  // the tensor as before
}
