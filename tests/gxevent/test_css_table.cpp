// Incremental reading of table files and change detection.
#include <gtest/gtest.h>

#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CssTable.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "gxev_fileio.h"

namespace {

// Gathers what a table hands to its sink: the event ids and the record numbers, in the order of
// delivery.
struct Collected {
    std::vector<long> evids;
    std::vector<long> records;
    CssTable::Sink sink()
    {
        // The sink holds a pointer to this object, so the object must stay in place and outlive
        // each read that uses the sink.
        return [this](const CssRow& row, long record) {
            evids.push_back(row.integer(0));
            records.push_back(record);
        };
    }
};

// Sets the access and modification times to whole seconds. The assertion returns from this helper
// only; the calling test goes on, though it is marked as failed.
void setMtime(const std::string& path, time_t sec)
{
    const struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives each test a path in a scratch directory of its own. The file is not created here, so a
// test can also begin with a missing table.
class CssTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gx_set_complaints_quiet(true);
        // Drops complaints left by earlier tests, since the tests here compare the whole list.
        gx_take_complaints();
        path = dir.file("db.event");
    }
    void TearDown() override { gx_set_complaints_quiet(false); }
    ScratchDir dir;
    std::string path;
};

}  // namespace

// Follows one table through two rounds of check() and readNew(). A row is 76 characters and a
// newline, so bytesRead() goes from 3 * 77 = 231 to 5 * 77 = 385, which shows that old rows are
// not read again.
TEST_F(CssTableTest, ReadsOnlyAppendedBytes)
{
    const std::string first = eventRow(1, 11) + eventRow(2, 21) + eventRow(3, 31);
    writeFile(path, first);
    CssTable t(*css_schema("event"), path);
    Collected c;
    // A file with rows of which none has been read yet counts as grown.
    EXPECT_EQ(t.check(), CssTableChange::Grown);
    EXPECT_EQ(t.readNew(c.sink()), 3);
    EXPECT_EQ(t.bytesRead(), first.size());
    EXPECT_EQ(t.check(), CssTableChange::None);

    const std::string more = eventRow(4, 41) + eventRow(5, 51);
    appendFile(path, more);
    EXPECT_EQ(t.check(), CssTableChange::Grown);
    EXPECT_EQ(t.readNew(c.sink()), 2);
    EXPECT_EQ(t.bytesRead(), first.size() + more.size());
    EXPECT_EQ(t.bytesChecked(), eventRow(3, 31).size());  // the last line, re-read once
    EXPECT_EQ(c.evids, (std::vector<long>{1, 2, 3, 4, 5}));
    // Record numbers start at 0 and run on across reads.
    EXPECT_EQ(c.records, (std::vector<long>{0, 1, 2, 3, 4}));

    std::string line;
    // Rows are fetched by record number, so 3 is the fourth row, and the newline is left off.
    // Number 5 is one past the end.
    ASSERT_TRUE(t.readRow(3, &line));
    EXPECT_EQ(line + "\n", eventRow(4, 41));
    EXPECT_FALSE(t.readRow(5, &line));
}

TEST_F(CssTableTest, PartialLastLineIsLeftForTheNextRead)
{
    const std::string row = eventRow(7, 71);
    // The first 30 characters of a row with no newline, as when a reader comes by while a writer
    // is at work.
    writeFile(path, eventRow(6, 61) + row.substr(0, 30));
    CssTable t(*css_schema("event"), path);
    Collected c;
    EXPECT_EQ(t.readNew(c.sink()), 1);
    EXPECT_EQ(c.evids, std::vector<long>{6});
    // Still half a row: nothing new, and no complaint about a short line.
    EXPECT_EQ(t.check(), CssTableChange::None);
    appendFile(path, row.substr(30, 10));
    EXPECT_EQ(t.check(), CssTableChange::Grown);
    // Grown speaks of bytes, not rows: 40 characters of the row are there, and the read still
    // delivers nothing.
    EXPECT_EQ(t.readNew(c.sink()), 0);
    appendFile(path, row.substr(40));
    EXPECT_EQ(t.check(), CssTableChange::Grown);
    EXPECT_EQ(t.readNew(c.sink()), 1);
    EXPECT_EQ(c.evids, (std::vector<long>{6, 7}));
    EXPECT_TRUE(gx_take_complaints().empty());
    // An unfinished row is not a malformed one; only a line closed by its newline is judged.
    EXPECT_EQ(t.malformedRows(), 0);
}

// Bad lines of three kinds stand between good rows, which must all still arrive.
TEST_F(CssTableTest, MalformedRowsAreReportedOnceWithFileAndLineAndSkipped)
{
    std::string garbage = "\x01\x02\xff\xfe binary";
    std::string overlong(3 << 20, 'x');  // longer than any read buffer
    writeFile(path, eventRow(1, 11) + "       2 short\n" + garbage + "\n" + eventRow(3, 31) +
                        overlong + "\n" + eventRow(4, 41));
    CssTable t(*css_schema("event"), path);
    Collected c;
    // The result counts the complete lines taken in, good or bad: 3 + 3 = 6.
    EXPECT_EQ(t.readNew(c.sink()), 6);
    EXPECT_EQ(c.evids, (std::vector<long>{1, 3, 4}));
    EXPECT_EQ(c.records, (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(t.malformedRows(), 3);
    const std::vector<std::string> complaints = gx_take_complaints();
    ASSERT_EQ(complaints.size(), 3u);
    EXPECT_EQ(complaints[0], path + ":2: short line (14 characters, 76 expected)\n");
    EXPECT_EQ(complaints[1], path + ":3: binary data (byte 0x01 at column 1)\n");
    // 3 << 20 is 3145728: the full length is reported although no buffer holds the line at once.
    EXPECT_EQ(complaints[2], path + ":5: line too long (3145728 characters, at most 76)\n");

    // Reading on does not report them again.
    appendFile(path, eventRow(5, 51));
    EXPECT_EQ(t.readNew(c.sink()), 1);
    EXPECT_TRUE(gx_take_complaints().empty());
}

// A file of garbage names its first bad lines and then says once that the
// rest are only counted; appended good rows still read.
TEST_F(CssTableTest, MalformedLinesBeyondTheLimitAreCountedNotNamed)
{
    // The limit is static and so shared by all tables, which is why the test sets it back to -1
    // further down.
    CssTable::setNamedMalformedLimit(20);
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "not a row " + std::to_string(i) + "\n";
    writeFile(path, text + eventRow(1, 11));
    CssTable t(*css_schema("event"), path);
    Collected c;
    EXPECT_EQ(t.readNew(c.sink()), 501);
    EXPECT_EQ(c.evids, std::vector<long>{1});
    // The limit affects the messages only; the count goes on to the last bad line.
    EXPECT_EQ(t.malformedRows(), 500);
    const std::vector<std::string> complaints = gx_take_complaints();
    // 20 named lines and one closing message.
    ASSERT_EQ(complaints.size(), 21u);
    // rfind with position 0 tests for a prefix, so the rest of the message is left open.
    EXPECT_EQ(complaints[19].rfind(path + ":20: short line", 0), 0u) << complaints[19];
    EXPECT_EQ(complaints[20], path + ": more malformed lines from line 21 on are skipped without a "
                                     "word (malformedRows() counts them)\n");
    // By default every one is named.
    CssTable::setNamedMalformedLimit(-1);
    // A new object starts at the beginning of the file, so it meets all 500 bad lines afresh.
    CssTable all(*css_schema("event"), path);
    EXPECT_EQ(all.readNew(c.sink()), 501);
    EXPECT_EQ(gx_take_complaints().size(), 500u);
}

// Only rows added behind unchanged ones count as growth. Anything else is a Reset, which tells the
// caller that the rows it has read no longer stand.
TEST_F(CssTableTest, ChangeCodes)
{
    const std::string base = eventRow(1, 11) + eventRow(2, 21);
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything and get the path and
        // the original content as arguments.
        void (*change)(const std::string& path, const std::string& base);
        CssTableChange expected;
    } cases[] = {
        {"untouched", [](const std::string&, const std::string&) {}, CssTableChange::None},
        {"appended",
         [](const std::string& p, const std::string&) { appendFile(p, eventRow(3, 31)); },
         CssTableChange::Grown},
        {"rewritten, same size",
         [](const std::string& p, const std::string&) {
             // Two rows as before, so the size gives nothing away.
             writeFile(p, eventRow(8, 81) + eventRow(9, 91));
         },
         CssTableChange::Reset},
        {"touched only",
         [](const std::string& p, const std::string&) { setMtime(p, 1000000000); },
         CssTableChange::Reset},
        {"shrunk",
         [](const std::string& p, const std::string&) { writeFile(p, eventRow(1, 11)); },
         CssTableChange::Reset},
        {"rewritten larger in place",
         [](const std::string& p, const std::string&) {
             // The file is larger and its first row is the same, but the second, the last one read
             // before, now has prefor 22 instead of 21. Looking at the size alone would take this
             // for an append.
             writeFile(p, eventRow(1, 11) + eventRow(2, 22) + eventRow(3, 31));
         },
         CssTableChange::Reset},
        {"replaced by rename",
         [](const std::string& p, const std::string& b) {
             // The new file begins with the very rows already read and has one more, so only its
             // being another file tells it from an append.
             writeFile(p + ".new", b + eventRow(3, 31));
             ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
         },
         CssTableChange::Reset},
        {"removed", [](const std::string& p, const std::string&) { ::unlink(p.c_str()); },
         CssTableChange::Reset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, base);
        // A fixed time in the past makes sure that a rewrite moves the modification time; two
        // writes in quick succession could otherwise share one.
        setMtime(path, 1500000000);
        CssTable t(*css_schema("event"), path);
        // With a null sink the rows are only counted and marked as read.
        ASSERT_EQ(t.readNew(nullptr), 2);
        c.change(path, base);
        EXPECT_EQ(t.check(), c.expected);
    }
}

// A table that was never there is no error and no change. One that disappears after it was read is
// a Reset, as the cases above show.
TEST_F(CssTableTest, MissingTableCountsAsEmptyUntilItAppears)
{
    CssTable t(*css_schema("event"), path);
    EXPECT_EQ(t.check(), CssTableChange::None);
    EXPECT_EQ(t.readNew(nullptr), 0);
    EXPECT_FALSE(t.exists());
    writeFile(path, eventRow(1, 11));
    // Nothing had been read before, so there is nothing to throw away and this is growth rather
    // than a Reset.
    EXPECT_EQ(t.check(), CssTableChange::Grown);
    EXPECT_EQ(t.readNew(nullptr), 1);
    EXPECT_TRUE(t.exists());
}

TEST_F(CssTableTest, WritersAppendAndReplaceWholeTables)
{
    std::vector<CssRecord> rows;
    for (long i = 1; i <= 3; ++i) {
        CssRecord r("event");
        r.set("evid", static_cast<double>(i)).set("prefor", static_cast<double>(10 * i));
        rows.push_back(r);
    }
    std::string why;
    ASSERT_EQ(css_append_rows(path, rows, &why), 0) << why;
    // Appending does not look for duplicates: event 1 is in the file twice afterwards.
    ASSERT_EQ(css_append_rows(path, {rows[0]}, &why), 0) << why;
    EXPECT_EQ(readFile(path),
              eventRow(1, 10) + eventRow(2, 20) + eventRow(3, 30) + eventRow(1, 10));

    CssTable t(*css_schema("event"), path);
    ASSERT_EQ(t.readNew(nullptr), 4);
    ASSERT_EQ(css_write_table(path, {rows[2]}, &why), 0) << why;
    EXPECT_EQ(readFile(path), eventRow(3, 30));
    // The table shrank from four rows to one under a reader that had read all four.
    EXPECT_EQ(t.check(), CssTableChange::Reset);

    // A row that cannot be written leaves the file as it was.
    CssRecord bad("event");
    bad.set("evid", 1e12);
    // The first row is good and is still not written: one bad row stops the whole call. The reason
    // counts rows from 1.
    EXPECT_EQ(css_append_rows(path, {rows[0], bad}, &why), -1);
    EXPECT_EQ(why, "event row 2: value 1000000000000 does not fit field evid (8 characters)");
    EXPECT_EQ(readFile(path), eventRow(3, 30));
    // The directory does not exist, so this failure comes from the file system and not from a row.
    EXPECT_EQ(css_write_table(dir.file("nodir/x.event"), rows, &why), -1);
}

// A writer that died in a row leaves half a line; the next writer cuts it
// back to where the complete lines end. Cut back to exactly the rows read,
// the table has not changed; cut into those rows, it has been rewritten.
TEST_F(CssTableTest, ATornTailCutBackToTheRowsReadIsNoChange)
{
    const std::string rows = eventRow(1, 11) + eventRow(2, 21);
    for (const bool intoRowsRead : {false, true}) {
        SCOPED_TRACE(intoRowsRead ? "cut into the rows read" : "cut back to the rows read");
        writeFile(path, rows);
        CssTable t(*css_schema("event"), path);
        ASSERT_EQ(t.readNew(nullptr), 2);
        // The file grows from 154 to 179 bytes without completing a row.
        appendFile(path, eventRow(3, 31).substr(0, 25));
        EXPECT_EQ(t.check(), CssTableChange::Grown);
        EXPECT_EQ(t.readNew(nullptr), 0);  // seen, not read
        {
            // The descriptor lives in a block of its own, so it is closed before the table looks
            // at the file again.
            gxev::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_GE(fd.get(), 0);
            // Returns the length that is left, here the 154 bytes of the two complete rows.
            ASSERT_EQ(gxev::cut_torn_tail(fd.get()), static_cast<int64_t>(rows.size()));
            if (intoRowsRead) {
                // One byte less takes the newline off row 2, which the table has already read.
                ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(rows.size() - 1)), 0);
            }
        }
        EXPECT_EQ(t.check(), intoRowsRead ? CssTableChange::Reset : CssTableChange::None);
        if (intoRowsRead)
            continue;
        // And the row written whole afterwards is the next one read.
        appendFile(path, eventRow(3, 32));
        EXPECT_EQ(t.check(), CssTableChange::Grown);
        Collected c;
        EXPECT_EQ(t.readNew(c.sink()), 1);
        EXPECT_EQ(c.evids, std::vector<long>{3});
        // The numbering goes on after records 0 and 1, because the cut did not reset the table.
        EXPECT_EQ(c.records, std::vector<long>{2});
    }
}

// Row offsets kept as runs of fixed-width rows give what a plain list of
// offsets gives, also for tables whose rows are not all of one width.
TEST(CssRowOffsets, RunsGiveEveryOffset)
{
    struct Case {
        const char* what;
        double irregular;  // share of rows that break the run
    };
    const Case cases[] = {{"fixed width", 0.0}, {"a few odd rows", 0.01}, {"all odd", 0.9}};
    for (const Case& c : cases) {
        // A fixed seed gives the same offsets on each run, so a failure can be repeated.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> unit(0, 1);
        // The nominal row width is 100 bytes, and offsets that far apart continue a run.
        CssRowOffsets got(100);
        std::vector<uint64_t> want;
        uint64_t at = 0;
        for (int i = 0; i < 20000; ++i) {
            // About one turn in twenty hands over a whole run, which mixes both ways of adding.
            if (unit(rng) < 0.05) {
                const uint64_t n = 1 + rng() % 50;  // a run given whole
                got.pushRun(at, n);
                for (uint64_t r = 0; r < n; ++r)
                    want.push_back(at + r * 100);
                // Seven stray bytes after some runs make the next offset break the pattern. With a
                // share of 0 this never happens, as the draw is never below 0.
                at += n * 100 + (unit(rng) < c.irregular ? 7 : 0);
                continue;
            }
            got.push(at);
            want.push_back(at);
            // An odd row moves on by 1 to 150 bytes, so the next offset may lie nearer or farther
            // than a regular one.
            at += unit(rng) < c.irregular ? 1 + rng() % 150 : 100;
        }
        // Stops before the loop if the counts differ, as indexing would then run past the shorter
        // list.
        ASSERT_EQ(got.size(), want.size()) << c.what;
        for (size_t r = 0; r < want.size(); ++r)
            ASSERT_EQ(got[r], want[r]) << c.what << " row " << r;
        // Rows of one width collapse into a single run, so tens of thousands of offsets fit in a
        // few bytes. Broken runs cost more, but at most twice a plain list of 8-byte offsets.
        if (c.irregular == 0.0)
            EXPECT_LT(got.bytes(), 64u) << c.what;
        else
            EXPECT_LE(got.bytes(), want.size() * 8 * 2) << c.what;
    }
}
