// The origin table's side index: a view opened with a window reads only the
// blocks that can hold its events and lists what a full read lists; a stored
// index is used only while it is whole and true to the table; a reader killed
// at any step of storing it leaves a next open that is right; a read-only
// database directory keeps it in the cache directory. The event and netmag
// tables' indexes leave out the rows of origins left unread, under the same
// rules.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CssOriginIndex_p.h"
#include "CssTable.h"
#include "GxWorkerPool.h"
#include "GxEventView.h"
#include "KeyedMap.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "gxev_fileio.h"
#include "view_dump_util.h"
#include "window_test_util.h"

namespace {

constexpr double kYear = 365.25 * 86400;
constexpr double kStart = 1.0e9;

// Events in time order (as the importer writes them) over 20 years, one
// origin and one magnitude each.
void writeCatalogue(const std::string& db, long first, long n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180), depth(0, 700),
        mag(1, 8);
    std::string events, origins, netmags;
    for (long id = first; id < first + n; ++id) {
        const double t = kStart + static_cast<double>(id) * (20 * kYear / 6000);
        origins += originRow(id, id, std::round(t), std::round(lat(rng) * 100) / 100,
                             std::round(lon(rng) * 100) / 100, std::round(depth(rng)));
        netmags += netmagRow(id, id, "mb", std::round(mag(rng) * 10) / 10);
        events += eventRow(id, id);
    }
    appendFile(db + ".origin", origins);
    appendFile(db + ".netmag", netmags);
    appendFile(db + ".event", events);
}

GxEventWindow year(int k)
{
    GxEventWindow w;
    w.time_from = kStart + k * kYear;
    w.time_to = kStart + (k + 1) * kYear;
    return w;
}

std::vector<std::string> indexTemps(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.find(".gxindex.") != std::string::npos)
            out.push_back(n);
    }
    return out;
}

class OriginIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gx_set_complaints_quiet(true);
        gxev::set_write_faults({});
        CssOriginIndex::setBlockBytes(16 << 10);
        db = dir.file("cat");
        writeCatalogue(db, 1, 6000, 5);
    }
    void TearDown() override
    {
        CssOriginIndex::setBlockBytes(512 << 10);
        gxev::set_write_faults({});
        gx_set_complaints_quiet(false);
    }
    // Opens a view on the window; its index state.
    std::string openWith(GxEventView& view, const GxEventWindow& w)
    {
        EXPECT_EQ(view.setWindow(w), 0);
        EXPECT_EQ(view.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
        return view.originIndexState();
    }
    std::string stateOfNextOpen(const GxEventWindow& w)
    {
        GxEventView view(nullptr);
        const std::string state = openWith(view, w);
        expectSame(view, db, "next open");
        return state;
    }
    ScratchDir dir;
    std::string db;
};

TEST_F(OriginIndexTest, AWindowReadsOnlyItsBlocksAndListsWhatAFullReadLists)
{
    GxEventView view(nullptr);
    EXPECT_EQ(openWith(view, year(7)), "built");
    EXPECT_EQ(view.originIndexPath(), db + ".gxindex");
    // One year of twenty: most rows are left unread.
    EXPECT_GT(view.originRowsUnread(), 5000);
    expectSame(view, db, "year 7");
    EXPECT_EQ(stateOfNextOpen(year(7)), "loaded");

    // Other windows read the blocks they need, and only those.
    const long before = view.originRowsUnread();
    ASSERT_EQ(view.setWindow(year(12)), 0);
    EXPECT_LT(view.originRowsUnread(), before);
    EXPECT_GT(view.originRowsUnread(), 4000);
    expectSame(view, db, "year 12");
    GxEventWindow box = year(12);
    box.west = 170;
    box.east = -170;
    ASSERT_EQ(view.setWindow(box), 0);
    expectSame(view, db, "year 12 across the date line");
    ASSERT_EQ(view.setWindow(GxEventWindow{}), 0);
    EXPECT_EQ(view.originRowsUnread(), 0);
    expectSame(view, db, "whole");

    // Appended rows are read as always and extend the stored index at the
    // next open.
    GxEventView live(nullptr);
    EXPECT_EQ(openWith(live, year(20)), "loaded");
    PtrList* list = nullptr;
    ASSERT_EQ(live.refreshEvents(&list), 0);
    const int before20 = list->size();
    EXPECT_LE(before20, 1);
    writeCatalogue(db, 6001, 300, 9);  // years 20 and 21
    KeyedMap* changes = nullptr;
    ASSERT_GE(live.checkChanges(&changes), 1);
    delete changes;
    expectSame(live, db, "after appends");
    ASSERT_EQ(live.refreshEvents(&list), 0);
    EXPECT_GT(list->size(), before20 + 100);
    EXPECT_EQ(stateOfNextOpen(year(20)), "extended");
    EXPECT_EQ(stateOfNextOpen(year(20)), "loaded");
}

// Events held back with their origins left unread keep their place: a
// revision that moves one into the window shows it where a full read lists
// it, one that moves an event out takes it out; another window then finds
// both where they belong.
TEST_F(OriginIndexTest, RevisionsOfEventsLeftUnreadMoveThemIn)
{
    // An event and a magnitude whose origin comes only later.
    appendFile(db + ".netmag", netmagRow(8000, 8000, "mb", 4.4));
    appendFile(db + ".event", eventRow(8000, 8000));
    GxEventView view(nullptr);
    EXPECT_EQ(openWith(view, year(7)), "built");
    const double inYear7 = kStart + 7.5 * kYear, inYear13 = kStart + 13.5 * kYear;
    appendFile(db + ".origin", originRow(7001, 4000, inYear7, 5, 5) +
                                   originRow(7002, 2200, inYear13, 5, 5));
    appendFile(db + ".netmag", netmagRow(7001, 7001, "mb", 6.5));
    appendFile(db + ".event", eventRow(4000, 7001) + eventRow(2200, 7002));
    KeyedMap* changes = nullptr;
    ASSERT_GE(view.checkChanges(&changes), 1);
    delete changes;
    changes = nullptr;
    expectSame(view, db, "after the revisions");
    PtrList* list = nullptr;
    ASSERT_EQ(view.refreshEvents(&list), 0);
    bool has4000 = false, has2200 = false;
    for (const GXEVEvent* e : listed(list)) {
        has4000 = has4000 || e->evid == 4000;
        has2200 = has2200 || e->evid == 2200;
    }
    EXPECT_TRUE(has4000);
    EXPECT_FALSE(has2200);
    ASSERT_EQ(view.setWindow(year(13)), 0);
    expectSame(view, db, "year 13");
    ASSERT_EQ(view.sortEvents(list, 0), 0);
    ASSERT_EQ(view.setWindow(GxEventWindow{}), 0);
    EXPECT_EQ(view.originRowsUnread(), 0);
    expectSame(view, db, "whole");
    // Its origin arrives: the event shows, with the magnitude read before.
    appendFile(db + ".origin", originRow(8000, 8000, inYear7, 1, 1));
    ASSERT_GE(view.checkChanges(&changes), 1);
    delete changes;
    expectSame(view, db, "the late origin");
    ASSERT_EQ(view.refreshEvents(&list), 0);
    const GXEVEvent* late = nullptr;
    for (const GXEVEvent* e : listed(list))
        late = e->evid == 8000 ? e : late;
    ASSERT_NE(late, nullptr);
    ASSERT_NE(late->pref_magnitude, nullptr);
    EXPECT_EQ(late->pref_magnitude->magid, 8000);
}

TEST_F(OriginIndexTest, ATornOrGarbledIndexIsRebuilt)
{
    EXPECT_EQ(stateOfNextOpen(year(3)), "built");
    const std::string index = db + ".gxindex";
    const std::string good = readFile(index);
    ASSERT_GT(good.size(), 1000u);
    struct Case {
        const char* what;
        std::string contents;
    };
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    const Case cases[] = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"cut to a few bytes", good.substr(0, 10)},
        {"empty", ""},
        {"a byte flipped", flipped},
        {"garbage after it", good + "xyz"},
    };
    for (const Case& c : cases) {
        writeFile(index, c.contents);
        EXPECT_EQ(stateOfNextOpen(year(3)), "rebuilt: torn or not an index") << c.what;
        EXPECT_EQ(readFile(index), good) << c.what;
    }
}

TEST_F(OriginIndexTest, AnEditedReplacedOrShrunkTableIsDetected)
{
    // The origin of event 4000 (year 13) moved into year 3 by hand: an index
    // trusted as it was would never read its block for year 3.
    const std::string origin = db + ".origin";
    const std::string text = readFile(origin);
    const size_t width = text.find('\n') + 1;
    auto moved = [&](const std::string& table, long row) {
        std::string t = table;
        const std::string line = t.substr(static_cast<size_t>(row) * width, width);
        CssRow r;
        std::string why;
        EXPECT_EQ(css_parse_row(*css_schema("origin"), line.substr(0, width - 1), &r, &why), 0);
        const std::string edited = originRow(r.integer(r.schema()->fieldIndex("orid")),
                                             r.integer(r.schema()->fieldIndex("evid")),
                                             kStart + 3.5 * kYear, 1, 2);
        t.replace(static_cast<size_t>(row) * width, width, edited);
        return t;
    };
    struct Case {
        const char* what;
        std::string state;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"a row edited in place", "rebuilt: the table was edited",
         [&] {
             std::string t = moved(text, 3999);
             std::FILE* f = std::fopen(origin.c_str(), "r+");
             std::fwrite(t.data(), 1, t.size(), f);
             std::fclose(f);
         }},
        {"a block's last row edited, rows appended", "rebuilt: the table was edited",
         [&] {
             // The last row of a block: the one that starts last before a
             // block boundary.
             std::string t = moved(text, (40L * (16 << 10) - 1) / static_cast<long>(width));
             t += originRow(9999, 9999, kStart, 0, 0);
             std::FILE* f = std::fopen(origin.c_str(), "r+");
             std::fwrite(t.data(), 1, t.size(), f);
             std::fclose(f);
         }},
        {"the table replaced", "rebuilt: the table was replaced",
         [&] {
             writeFile(origin + ".new", moved(text, 3999));
             std::rename((origin + ".new").c_str(), origin.c_str());
         }},
        {"the table shrunk", "rebuilt: the table shrank",
         [&] { ::truncate(origin.c_str(), static_cast<off_t>(text.size() - width)); }},
    };
    for (const Case& c : cases) {
        writeFile(origin, text);
        ::unlink((db + ".gxindex").c_str());
        EXPECT_EQ(stateOfNextOpen(year(3)), "built") << c.what;
        c.edit();
        EXPECT_EQ(stateOfNextOpen(year(3)), c.state) << c.what;
        EXPECT_EQ(stateOfNextOpen(year(3)), "loaded") << c.what;
    }
}

// Blocks that are not plain (a malformed line, a short row, orids that fall
// back) are always read: their complaints come as on a full read and their
// rows count.
TEST_F(OriginIndexTest, BlocksThatAreNotPlainAreAlwaysRead)
{
    const std::string origin = db + ".origin";
    std::string text = readFile(origin);
    const size_t width = text.find('\n') + 1;
    // Row 1000 made malformed, row 2000 cut of its trailing blanks, and an
    // origin of event 3000 written again after row 3000 (the later row wins).
    text.replace(999 * width, 3, "xyz");
    const size_t end2000 = 2000 * width - 1;
    size_t cut = end2000;
    while (text[cut - 1] == ' ')
        --cut;
    text.erase(cut, end2000 - cut);
    text += originRow(3000, 3000, kStart + 1.5 * kYear, 45, 45);
    // And a line of megabytes after row 5000.
    text.insert(text.find('\n', 4999 * width - 100) + 1, std::string(3 << 20, 'x') + "\n");
    writeFile(origin, text);
    gx_take_complaints();
    GxEventView full(nullptr);
    ASSERT_EQ(full.configure("dbname", db.c_str(), nullptr), 0);
    const std::vector<std::string> want = gx_take_complaints();
    ASSERT_EQ(want.size(), 2u);
    for (int k : {1, 6, 10, 17}) {
        gx_take_complaints();
        GxEventView view(nullptr);
        openWith(view, year(k));
        EXPECT_EQ(gx_take_complaints(), want) << "year " << k;
        expectSame(view, db, "year " + std::to_string(k));
    }
    // The block of the first row of orid 3000, read for another window,
    // does not undo the later row.
    GxEventView view(nullptr);
    openWith(view, year(1));
    ASSERT_EQ(view.setWindow(year(10)), 0);
    expectSame(view, db, "year 10 after year 1");
}

// Ranges that do not lie where the read comes are not skipped.
TEST(CssTableSkip, RangesThatDoNotFitAreReadAfterAll)
{
    ScratchDir dir;
    const std::string path = dir.file("t.origin");
    std::string text;
    for (long i = 1; i <= 4000; ++i)
        text += originRow(i, i, kStart + i, 1, 2);
    writeFile(path, text);
    const size_t width = text.find('\n') + 1;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto dev = static_cast<uint64_t>(st.st_dev), ino = static_cast<uint64_t>(st.st_ino);
    struct Case {
        const char* what;
        CssSkip skip;
        uint64_t ino;
        long parsed;
    };
    const uint64_t w = width;
    const Case cases[] = {
        {"a range of whole rows", {100 * w, 200 * w, 100, 100}, ino, 3900},
        {"not at a line start", {100 * w + 3, 200 * w, 100, 100}, ino, 4000},
        {"past the end", {3900 * w, 4100 * w, 200, 200}, ino, 4000},
        {"found in another file", {100 * w, 200 * w, 100, 100}, ino + 1, 4000},
    };
    for (const Case& c : cases) {
        CssTable t(*css_schema("origin"), path);
        t.skipOnNextRead({c.skip}, dev, c.ino);
        long parsed = 0;
        CssTable::Handler h;
        h.size = 1;
        h.prepare = [](const CssRow&, void*) {};
        h.take = [&parsed](const void*, long) { ++parsed; };
        ASSERT_EQ(t.readNew(h, GxWorkerPool::shared(), 0), 4000) << c.what;
        EXPECT_EQ(parsed, c.parsed) << c.what;
        EXPECT_EQ(t.rowCount(), 4000) << c.what;
        std::string line;
        ASSERT_TRUE(t.readRow(3999, &line)) << c.what;
        EXPECT_EQ(line + "\n", originRow(4000, 4000, kStart + 4000, 1, 2)) << c.what;
        if (c.parsed == 3900) {
            std::vector<long> records;
            CssTable::Handler again = h;
            again.take = [&records](const void*, long r) { records.push_back(r); };
            EXPECT_EQ(t.readSkipped({c.skip}, {100}, again, GxWorkerPool::shared(), 0), 100);
            ASSERT_EQ(records.size(), 100u);
            for (size_t i = 0; i < records.size(); ++i)
                EXPECT_EQ(records[i], static_cast<long>(100 + i));
        }
    }
}

// The index of one table of `db`.
std::unique_ptr<CssOriginIndex> indexOf(const std::string& db, const std::string& table)
{
    const CssIndexKind kind = table == "origin"  ? CssIndexKind::Origin
                              : table == "event" ? CssIndexKind::Event
                                                 : CssIndexKind::Netmag;
    return CssOriginIndex::open(db, db + "." + table, *css_schema(table), nullptr, kind);
}

std::string indexFile(const std::string& db, const std::string& table)
{
    return table == "origin" ? db + ".gxindex" : db + "." + table + ".gxindex";
}

// A child that updates the index of `table` of `db` and is killed at `step`
// of it: true when it finished (no such step).
bool updateKilledAt(const std::string& db, long step, const std::string& table = "origin")
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        gxev::WriteFaults f;
        f.killAtStep = step;
        gxev::set_write_faults(f);
        const std::unique_ptr<CssOriginIndex> x = indexOf(db, table);
        _exit(x ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return true;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return false;
}

TEST_F(OriginIndexTest, AReaderKilledAtEveryStepOfStoringLeavesACorrectNextOpen)
{
    // Building it anew, then extending it after appends.
    for (const bool extend : {false, true}) {
        SCOPED_TRACE(extend ? "extending" : "building");
        long finished = 0;
        for (long step = 1; step < 20 && !finished; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            ::unlink((db + ".gxindex").c_str());
            if (extend) {
                EXPECT_EQ(stateOfNextOpen(year(2)), "built");
                writeCatalogue(db, 10000 + step * 10, 10, static_cast<unsigned>(step));
            }
            if (updateKilledAt(db, step))
                finished = step;
            const std::string state = stateOfNextOpen(year(2));
            if (finished)
                EXPECT_EQ(state, "loaded");
            else
                EXPECT_TRUE(state == "built" || state == "extended" || state == "loaded") << state;
            // The next open leaves no temporary file and a sound index.
            EXPECT_EQ(indexTemps(dir.path()), std::vector<std::string>());
            EXPECT_EQ(stateOfNextOpen(year(2)), "loaded");
        }
        EXPECT_GT(finished, 2);
    }
}

TEST_F(OriginIndexTest, AReadOnlyDatabaseDirectoryUsesTheCacheDirectory)
{
    ScratchDir cache;
    ASSERT_EQ(::chmod(cache.path().c_str(), 0777), 0);
    // An index left beside the tables is used while it holds; once the
    // table grows the extended one goes to the cache.
    EXPECT_EQ(stateOfNextOpen(year(1)), "built");
    const std::string beside = readFile(db + ".gxindex");
    writeCatalogue(db, 6001, 100, 3);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // As root the directory's mode stops nobody: the child runs as nobody.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(10);
        gxev_set_index_cache_directory(cache.path() + "/vexkit");
        const std::string want = cache.path() + "/vexkit/cat-";
        for (const char* state : {"extended", "loaded"}) {
            const std::unique_ptr<CssOriginIndex> x =
                CssOriginIndex::open(db, db + ".origin", *css_schema("origin"), nullptr);
            if (!x || x->how() != state) {
                std::fprintf(stderr, "index %s, not %s\n", x ? x->how().c_str() : "none", state);
                _exit(11);
            }
            if (x->path().rfind(want, 0) != 0 || x->path().size() < want.size() + 16)
                _exit(12);
            struct stat st {};
            if (::stat(x->path().c_str(), &st) != 0 || (st.st_mode & 0777) != 0600)
                _exit(13);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(dir.path().c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(indexTemps(dir.path()), std::vector<std::string>());
    EXPECT_EQ(readFile(db + ".gxindex"), beside);  // left as it was
}

TEST_F(OriginIndexTest, TheIndexTakesTheTablesPermissions)
{
    ASSERT_EQ(::chmod((db + ".origin").c_str(), 0640), 0);
    EXPECT_EQ(stateOfNextOpen(year(1)), "built");
    struct stat st {};
    ASSERT_EQ(::stat((db + ".gxindex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Reading places of a full read, by evid.
std::map<long, long> ordersOfFullRead(const std::string& db)
{
    GxEventView full(nullptr);
    EXPECT_EQ(full.configure("dbname", db.c_str(), nullptr), 0);
    PtrList* all = nullptr;
    EXPECT_EQ(full.refreshEvents(&all), 0);
    std::map<long, long> out;
    for (const GXEVEvent* e : listed(all))
        out[e->evid] = e->order;
    return out;
}

// The view's list as expectSame checks it, and every event in the place a
// full read gives it.
void expectSameWithOrders(GxEventView& view, const std::string& db, const std::string& what)
{
    expectSame(view, db, what);
    const std::map<long, long> want = ordersOfFullRead(db);
    PtrList* list = nullptr;
    ASSERT_EQ(view.refreshEvents(&list), 0);
    for (const GXEVEvent* e : listed(list)) {
        const auto it = want.find(e->evid);
        ASSERT_NE(it, want.end()) << what << ": evid " << e->evid;
        EXPECT_EQ(e->order, it->second) << what << ": evid " << e->evid;
    }
}

TEST_F(OriginIndexTest, EventAndNetmagRowsOfOriginsLeftUnreadAreLeftUnread)
{
    GxEventView view(nullptr);
    EXPECT_EQ(openWith(view, year(7)), "built");
    // One year of twenty: most of the 12,000 event and netmag rows.
    EXPECT_GT(view.eventRowsUnread(), 10000);
    for (const char* table : {"event", "netmag"})
        EXPECT_EQ(indexOf(db, table)->how(), "loaded") << table;
    expectSameWithOrders(view, db, "year 7");
    // Another window reads back those of its origins before them, and
    // only those; the whole catalogue reads back the rest.
    const long unreadAt7 = view.eventRowsUnread();
    ASSERT_EQ(view.setWindow(year(12)), 0);
    EXPECT_LT(view.eventRowsUnread(), unreadAt7 - 500);
    EXPECT_GT(view.eventRowsUnread(), 9000);
    expectSameWithOrders(view, db, "year 12");
    ASSERT_EQ(view.setWindow(year(5)), 0);
    expectSameWithOrders(view, db, "year 5");
    ASSERT_EQ(view.setWindow(GxEventWindow{}), 0);
    EXPECT_EQ(view.eventRowsUnread(), 0);
    GxEventView full(nullptr);
    ASSERT_EQ(full.configure("dbname", db.c_str(), nullptr), 0);
    EXPECT_EQ(dump(view), dump(full));

    // Appends read them back first: the revised event keeps its place.
    GxEventView live(nullptr);
    openWith(live, year(3));
    const long unread = live.eventRowsUnread();
    ASSERT_GT(unread, 10000);
    // Rows of other tables leave them out still.
    CssRecord origerr("origerr");
    origerr.set("orid", 4000.0);
    appendFile(db + ".origerr", formatRow(origerr));
    KeyedMap* changes = nullptr;
    ASSERT_GE(live.checkChanges(&changes), 1);
    EXPECT_EQ(live.eventRowsUnread(), unread);
    expectSameWithOrders(live, db, "year 3 after an origerr row");
    appendFile(db + ".origin", originRow(7001, 4000, kStart + 3.5 * kYear, 5, 5));
    appendFile(db + ".netmag", netmagRow(7001, 7001, "ML", 6.1));
    appendFile(db + ".event", eventRow(4000, 7001));
    ASSERT_GE(live.checkChanges(&changes), 1);
    delete changes;
    EXPECT_EQ(live.eventRowsUnread(), 0);
    expectSameWithOrders(live, db, "year 3 after a revision");
    EXPECT_EQ(indexOf(db, "event")->how(), "extended");
}

// Sameness on random windows: a windowed open, then another window, then
// the whole catalogue, each against a full read filtered by hand.
TEST_F(OriginIndexTest, RandomWindowsListWhatAFilteredFullReadLists)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    const auto randomWindow = [&] {
        GxEventWindow w;
        w.time_from = kStart + u(rng) * 20 * kYear;
        w.time_to = w.time_from + u(rng) * 3 * kYear;
        if (u(rng) < 0.5) {
            w.west = -180 + u(rng) * 360;
            w.east = -180 + u(rng) * 360;  // across the date line when east < west
            w.south = -90 + u(rng) * 90;
            w.north = w.south + u(rng) * 90;
        }
        if (u(rng) < 0.3)
            w.depth_max = u(rng) * 300;
        return w;
    };
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        GxEventView view(nullptr);
        openWith(view, randomWindow());
        expectSameWithOrders(view, db, "opened with it");
        ASSERT_EQ(view.setWindow(randomWindow()), 0);
        expectSameWithOrders(view, db, "then another");
    }
    // An empty window leaves out all but the last blocks.
    GxEventWindow none = year(0);
    none.time_to = none.time_from = kStart - kYear;
    GxEventView view(nullptr);
    openWith(view, none);
    EXPECT_GT(view.eventRowsUnread(), 11000);
    expectSame(view, db, "empty");
    ASSERT_EQ(view.setWindow(GxEventWindow{}), 0);
    expectSameWithOrders(view, db, "whole after empty");
}

// An event or netmag row edited by hand to point at an origin of another
// year: a trusted index would leave it out of that year.
TEST_F(OriginIndexTest, EditedEventAndNetmagTablesAreDetected)
{
    struct Case {
        const char* table;
        long row;  // 0-based, in year 13
        std::string edited;
    };
    const Case cases[] = {
        {"event", 3999, eventRow(4000, 1000)},
        {"netmag", 3999, netmagRow(4000, 1000, "Mw", 9.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string path = db + "." + c.table;
        const std::string text = readFile(path);
        EXPECT_EQ(stateOfNextOpen(year(3)), "built");
        EXPECT_EQ(indexOf(db, c.table)->how(), "loaded");
        const size_t width = text.find('\n') + 1;
        std::string t = text;
        t.replace(static_cast<size_t>(c.row) * width, width, c.edited);
        std::FILE* f = std::fopen(path.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        std::fwrite(t.data(), 1, t.size(), f);
        std::fclose(f);
        GxEventView view(nullptr);
        openWith(view, year(3));
        expectSameWithOrders(view, db, "edited");
        GxEventView full(nullptr);
        ASSERT_EQ(full.configure("dbname", db.c_str(), nullptr), 0);
        ASSERT_EQ(view.setWindow(GxEventWindow{}), 0);
        EXPECT_EQ(dump(view), dump(full));
        EXPECT_EQ(indexOf(db, c.table)->how(), "loaded");
        writeFile(path, text);
        ::unlink((db + ".gxindex").c_str());
    }
}

TEST_F(OriginIndexTest, AKillWhileStoringTheEventOrNetmagIndexLeavesACorrectNextOpen)
{
    for (const char* table : {"event", "netmag"}) {
        SCOPED_TRACE(table);
        long finished = 0;
        for (long step = 1; step < 20 && !finished; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            ::unlink(indexFile(db, table).c_str());
            if (step % 2 == 0) {
                ASSERT_NE(indexOf(db, table), nullptr);  // stored, then grown
                writeCatalogue(db, 10000 + step * 10, 10, static_cast<unsigned>(step));
            }
            if (updateKilledAt(db, step, table))
                finished = step;
            GxEventView view(nullptr);
            openWith(view, year(2));
            expectSameWithOrders(view, db, "next open");
            EXPECT_EQ(indexTemps(dir.path()), std::vector<std::string>());
            EXPECT_EQ(indexOf(db, table)->how(), "loaded");
        }
        EXPECT_GT(finished, 2);
    }
}

}  // namespace
