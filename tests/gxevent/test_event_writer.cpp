// The event database writer: id allocation, torn tails, refused batches,
// replace, permissions, temporary names, the writer lock and its messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CssEventWriter.h"
#include "gxev_batch.h"
#include "gxev_fileio.h"
#include "writer_test_util.h"

namespace {

using EventWriterTest = WriterTest;

// Three id sources disagree on purpose: the event table stops at evid 3, the origin table reaches
// evid 40 and orid 50, and one origin's mbid holds 70. Ids taken from the event table alone would
// collide with rows already on disk.
TEST_F(EventWriterTest, IdsContinueAfterTheLargestInEveryTable)
{
    // An orphan origin (a writer died before its event row) carries the
    // largest evid and orid; a magnitude id only an origin's mbid carries.
    writeFile(prefix + ".event", eventRow(3, 3));
    writeFile(prefix + ".origin", originRow(3, 3, 1.6e9, 1, 1) + originRow(50, 40, 1.6e9, 2, 2));
    CssRecord o("origin");
    o.set("orid", 4.0).set("evid", 3.0).set("mbid", 70.0).set("time", 1.6e9);
    appendFile(prefix + ".origin", formatRow(o));
    auto w = writer();
    GxEventIds next, first;
    std::string why;
    ASSERT_EQ(w->nextIds(&next, &why), 0) << why;
    // Each next id is the largest one found plus one: 40 gives 41, 50 gives 51 and 70 gives 71. No
    // row carries an mtid, so that count starts at 1.
    EXPECT_EQ(next.evid, 41);
    EXPECT_EQ(next.orid, 51);
    EXPECT_EQ(next.magid, 71);
    EXPECT_EQ(next.mtid, 1);
    ASSERT_EQ(w->append(tokenEvents({"a", "b"}), &first, &why), 0) << why;
    EXPECT_EQ(first.evid, 41);
    EXPECT_EQ(first.orid, 51);
    ASSERT_EQ(w->nextIds(&next, &why), 0) << why;
    // Two events were appended from evid 41, so 43 is free. The magnitude and tensor ids also
    // moved by two, from 71 to 73 and from 1 to 3.
    EXPECT_EQ(next.evid, 43);
    EXPECT_EQ(next.magid, 73);
    EXPECT_EQ(next.mtid, 3);
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0);
    PtrList* events = nullptr;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    std::map<long, std::string> names;
    for (void* p : *events) {
        const GXEVEvent* e = static_cast<GXEVEvent*>(p);
        ASSERT_EQ(gx_db_get_text(e->pref_origin->dborigin, "auth", &names[e->evid]), 0);
    }
    // Event 3 shows "-" because its origin row was written without an auth. Evid 40 is absent: it
    // has an origin but no event row, so it uses up an id without becoming an event.
    EXPECT_EQ(names, (std::map<long, std::string>{{3, "-"}, {41, "a"}, {42, "b"}}));
}

TEST_F(EventWriterTest, RevisionKeepsTheEvidAndGetsNewOtherIds)
{
    auto w = writer();
    std::string why;
    GxEventIds first;
    ASSERT_EQ(w->append(tokenEvents({"a", "b"}), &first, &why), 0) << why;
    // A feed revises event "a": a new origin, magnitude and tensor for its evid.
    GxEventBatch revision = tokenEvents({"a2"});
    // With keepEvids set, append leaves the evid of the rows alone and still gives out new origin,
    // magnitude and tensor ids. The evids must therefore already be those of the database, which
    // the loop below sees to.
    revision.keepEvids = true;
    for (auto& [table, rows] : revision.rows)
        for (CssRecord& r : rows)
            if (r.schema().fieldIndex("evid") >= 0)
                r.set("evid", static_cast<double>(first.evid));
    GxEventIds revised;
    ASSERT_EQ(w->append(revision, &revised, &why), 0) << why;
    // The first append used orids 1 and 2, so the revision's origin becomes 3 although its event
    // is an old one.
    EXPECT_EQ(revised.orid, 3);
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0);
    PtrList* events = nullptr;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    // Still two events: the revision shares the evid of "a", so the reader folds it into that
    // event. The preferred origin, checked below, must then be the new one, 3.
    ASSERT_EQ(events->size(), 2u);
    const GXEVEvent* a = static_cast<GXEVEvent*>(events->get(0));
    EXPECT_EQ(a->evid, first.evid);
    EXPECT_EQ(a->prefor, 3);
    std::string auth;
    ASSERT_EQ(gx_db_get_text(a->pref_origin->dborigin, "auth", &auth), 0);
    EXPECT_EQ(auth, "a2");
    ASSERT_EQ(gx_db_get_text(a->pref_magnitude->dbnetmag, "auth", &auth), 0);
    EXPECT_EQ(auth, "a2");
}

TEST_F(EventWriterTest, TornLastLinesAreCutBackAndReadersDoNotReset)
{
    auto w = writer();
    std::string why;
    ASSERT_EQ(w->append(tokenEvents({"a"}), nullptr, &why), 0) << why;
    // A writer died in the middle of rows of two tables.
    const std::string torn = originRow(99, 99, 1.6e9, 5, 5).substr(0, 100);
    // The piece is a row cut off after 100 characters, so the file now ends inside a row, just as
    // it would after an interrupted write.
    appendFile(prefix + ".origin", torn);
    appendFile(prefix + ".event", eventRow(99, 99).substr(0, 20));
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0);
    PtrList* events = nullptr;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    // The view reads the files while both torn tails are still there, and must see just the one
    // complete event. It then stays open across the repair, which is what the checks after the
    // append are about.
    ASSERT_EQ(events->size(), 1u);

    ASSERT_EQ(w->append(tokenEvents({"b"}), nullptr, &why), 0) << why;
    KeyedMap* changes = nullptr;
    ASSERT_GE(view.checkChanges(&changes), 0);
    for (const auto& [table, code] : *changes)
        EXPECT_EQ(reinterpret_cast<intptr_t>(code), 1) << table;
    // The caller frees the map that checkChanges hands out. The list from refreshEvents is not
    // freed in these tests and is passed in again for the next refresh.
    delete changes;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(events->size(), 2u);
    // An unfinished last line does not count as a malformed row, even though this view read the
    // files while the torn pieces were in place.
    EXPECT_EQ(view.malformedRows(), 0);
    EXPECT_EQ(checkedTokens(prefix), (std::vector<std::string>{"a", "b"}));
    // The torn bytes must be gone from the file. Ending them with a newline and writing on would
    // leave a broken row in the middle of the table.
    EXPECT_EQ(readFile(prefix + ".origin").find(torn), std::string::npos);
    // The torn rows' ids were never complete rows: nothing to skip past.
    GxEventIds next;
    ASSERT_EQ(w->nextIds(&next, &why), 0);
    EXPECT_EQ(next.evid, 3);
}

TEST_F(EventWriterTest, RefusedBatchesWriteNothing)
{
    auto w = writer();
    std::string why;
    ASSERT_EQ(w->append(tokenEvents({"a"}), nullptr, &why), 0) << why;
    const std::string before = readFile(prefix + ".origin");
    // Each case spoils one field in the second row of one table. Messages count rows from 1 and
    // name the ids of the batch: "y" would become evid 3 in this database, yet the message says
    // evid 2. The prefor case names origin 1, which exists in the batch but belongs to the other
    // event.
    struct Case {
        const char* what;
        const char* table;
        const char* field;
        double value;
        const char* message;
    } cases[] = {
        {"latitude", "origin", "lat", 95.0, "origin row 2: lat 95 outside -90..90"},
        {"depth", "origin", "depth", 7100.0, "origin row 2: depth 7100 outside -10..7000"},
        {"magnitude", "netmag", "magnitude", 12.5, "netmag row 2: magnitude 12.5 outside -10..12"},
        {"prefor", "event", "prefor", 1.0,
         "event row 2 (evid 2): its prefor 1 is no origin of this event in the batch"},
        {"width", "origin", "nass", 1e12, "origin row 2: "},
    };
    for (const Case& c : cases) {
        GxEventBatch b = tokenEvents({"x", "y"});
        b.rows[c.table][1].set(c.field, c.value);
        EXPECT_EQ(w->append(b, nullptr, &why), -1) << c.what;
        // Only the start of the message is compared, so a case may give just the beginning, as the
        // width case does with the row it blames.
        EXPECT_EQ(why.substr(0, std::string(c.message).size()), c.message) << why;
        EXPECT_EQ(readFile(prefix + ".origin"), before) << c.what;
    }
    // Null values pass.
    GxEventBatch b = tokenEvents({"n"});
    // These values stand for "not known" and must get past the limits: a depth of -999 lies
    // outside -10..7000 and a magnitude of -999 outside -10..12, yet neither may be refused.
    b.rows["origin"][0].set("depth", -999.0).set("ml", -999.0).set("ms", -1.0);
    b.rows["netmag"][0].set("magnitude", -999.0);
    EXPECT_EQ(w->append(b, nullptr, &why), 0) << why;
}

TEST_F(EventWriterTest, ValuesNoColumnCanHoldAreSkippedOnRead)
{
    // The row is well formed and only its latitude is impossible; in the next one only the
    // longitude is. The reader has to judge the values, as the layout gives it no reason to
    // complain.
    std::string bad = originRow(2, 2, 1.6e9, 95.0, 10.0);
    std::string bad2 = originRow(3, 3, 1.6e9, 10.0, 400.0);
    std::string nulls = originRow(4, 4, -9999999999.999, -999.0, -999.0, -999.0);
    writeFile(prefix + ".origin", originRow(1, 1, 1.6e9, 10, 10) + bad + bad2 + nulls);
    writeFile(prefix + ".event", eventRow(1, 1) + eventRow(2, 2) + eventRow(3, 3) + eventRow(4, 4));
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0);
    PtrList* events = nullptr;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    // Events 2 and 3 have good event rows, but each loses its only origin when that row is
    // skipped, and so drops out of the result.
    EXPECT_EQ(events->size(), 2u);  // evid 1 and the one with null values
    EXPECT_EQ(view.malformedRows(), 2);
    const std::vector<std::string> complaints = gx_take_complaints();
    ASSERT_EQ(complaints.size(), 2u);
    // A complaint gives the file, the line counted from 1, and the first value found out of range,
    // and ends with a newline.
    EXPECT_EQ(complaints[0], prefix + ".origin:2: lat 95 outside -90..90\n");
    EXPECT_EQ(complaints[1], prefix + ".origin:3: lon 400 outside -360..360\n");
}

TEST_F(EventWriterTest, ReplaceIsWholeKeepsPermissionsAndLeavesNothing)
{
    auto w = writer();
    std::string why;
    GxEventBatch old = tokenEvents({"a", "b"});
    CssRecord sm("stamag");
    // Only the old database gets a stamag row. The new one has none, so replace must remove that
    // table's file as well; a leftover would mix old rows into the new data.
    sm.set("magid", 1.0).set("sta", "XX").set("magnitude", 4.0);
    old.rows["stamag"].push_back(sm);
    ASSERT_EQ(w->append(old, nullptr, &why), 0) << why;
    // The two files get different modes, so a replace that gave every new file the same mode would
    // fail at least one of the checks below.
    ASSERT_EQ(::chmod((prefix + ".origin").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((prefix + ".event").c_str(), 0640), 0);
    ASSERT_EQ(w->replace(tokenEvents({"c"}), &why), 0) << why;
    EXPECT_EQ(checkedTokens(prefix), (std::vector<std::string>{"c"}));
    struct stat st {};
    ASSERT_EQ(::stat((prefix + ".origin").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits, along with
    // set-id and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((prefix + ".event").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(::stat((prefix + ".stamag").c_str(), &st), 0);  // not in the new database
    EXPECT_EQ(strayFiles(dir, "db"), std::vector<std::string>());
    // Appends continue after the replaced database's ids.
    GxEventIds first;
    ASSERT_EQ(w->append(tokenEvents({"d"}), &first, &why), 0) << why;
    // Event "c" has evid 1 in the new database, so "d" gets 2. Had the ids of the replaced events
    // "a" and "b" still counted, it would be 3.
    EXPECT_EQ(first.evid, 2);
}

// A replace fed in batches: readers keep the old database and other writers
// wait until it commits; abandoned (destroyed, or after a refused batch) it
// leaves the old database and no temporary file.
TEST_F(EventWriterTest, ReplaceFedInBatchesCommitsWholeOrLeavesTheOld)
{
    auto w = writer();
    std::string why;
    ASSERT_EQ(w->append(tokenEvents({"a", "b"}), nullptr, &why), 0) << why;
    // Batches of one replace carry ids that go on from batch to batch.
    auto batch = [](const std::vector<std::string>& tokens, long firstId) {
        const GxEventBatch b = tokenEvents(tokens);
        GxEventBatch moved;
        const GxEventIds base{firstId, firstId, firstId, firstId, firstId};
        for (const auto& [table, rows] : b.rows)
            for (const CssRecord& r : rows)
                moved.rows[table].push_back(gxev::move_ids(r, base, false));
        return moved;
    };
    // This writer is opened before the replace begins, so the refusal below comes from its append
    // and not from opening.
    const auto other = writer(0.05);
    {
        // The replacement object holds the writer lock from here until it commits or is destroyed.
        // The inner scope sets when that happens.
        const std::unique_ptr<GxEventReplacement> r = w->beginReplace(&why);
        ASSERT_TRUE(r) << why;
        ASSERT_EQ(r->add(batch({"c", "d"}, 1), &why), 0) << why;
        ASSERT_EQ(r->add(batch({"e"}, 3), &why), 0) << why;
        EXPECT_EQ(checkedTokens(prefix), (std::vector<std::string>{"a", "b"}));
        std::string busy;
        EXPECT_NE(other->append(tokenEvents({"x"}), nullptr, &busy), 0);
        EXPECT_NE(busy.find("is being written by another program"), std::string::npos) << busy;
        ASSERT_EQ(r->commit(&why), 0) << why;
    }
    EXPECT_EQ(checkedTokens(prefix), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(strayFiles(dir, "db"), std::vector<std::string>());
    const std::map<std::string, std::string> committed = snapshot();

    GxEventBatch refused = tokenEvents({"y"});
    refused.rows["origin"][0].set("lat", 95.0);
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused batch" : "destroyed uncommitted");
        {
            const std::unique_ptr<GxEventReplacement> r = w->beginReplace(&why);
            ASSERT_TRUE(r) << why;
            ASSERT_EQ(r->add(tokenEvents({"x"}), &why), 0) << why;
            if (refuse) {
                EXPECT_NE(r->add(refused, &why), 0);
                // One refused batch spoils the whole replace: commit fails too, although the batch
                // with "x" was accepted before it.
                EXPECT_NE(r->commit(&why), 0);
                EXPECT_NE(why.find("abandoned"), std::string::npos) << why;
            }
        }
        EXPECT_TRUE(snapshot() == committed);
        EXPECT_EQ(strayFiles(dir, "db"), std::vector<std::string>());
        GxEventIds next;
        EXPECT_EQ(w->nextIds(&next, &why), 0) << why;  // the lock is free again
        // The committed events have evids 1 to 3, so 4 is next; the abandoned "x" used up no id.
        EXPECT_EQ(next.evid, 4);
    }
}

TEST_F(EventWriterTest, SymlinkAtTheTemporaryNameIsNeverFollowed)
{
    auto w = writer();
    std::string why;
    ASSERT_EQ(w->append(tokenEvents({"a"}), nullptr, &why), 0) << why;
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious\n");
    // Where the writer will try first, and where the old writer wrote.
    ASSERT_EQ(::symlink(victim.c_str(), (prefix + ".origin.tmp-planted1").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (prefix + ".event.tmp" + std::to_string(getpid())).c_str()),
              0);
    gxev::WriteFaults f;
    // This fixes the letters of the temporary name, so the writer meets the planted link on its
    // first try. The replace must still succeed, which means it moves on to another name.
    f.tempLetters = "planted1";
    gxev::set_write_faults(f);
    ASSERT_EQ(w->replace(tokenEvents({"b"}), &why), 0) << why;
    // The faults are process-wide state. Left set, they would also steer the names used by later
    // writers and tests.
    gxev::set_write_faults({});
    EXPECT_EQ(readFile(victim), "precious\n");
    struct stat st {};
    // lstat looks at the name itself. stat would follow a link and report the regular file behind
    // it, hiding the very mistake this looks for.
    ASSERT_EQ(::lstat((prefix + ".origin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(checkedTokens(prefix), (std::vector<std::string>{"b"}));
    // The next writer to open the database clears what is left at such
    // names, and only there.
    writeFile(prefix + ".origin.tmpl", "a user's file\n");
    auto next = writer();
    // Both planted links are gone, including the one with the process id, while the file whose
    // name merely begins like a temporary one stays.
    EXPECT_EQ(strayFiles(dir, "db"), std::vector<std::string>{"db.origin.tmpl"});
    EXPECT_EQ(readFile(victim), "precious\n");
}

TEST_F(EventWriterTest, AJournalThatIsNotCompleteOrNotOursIsDropped)
{
    {
        auto w = writer();
        std::string why;
        ASSERT_EQ(w->append(tokenEvents({"a"}), nullptr, &why), 0) << why;
    }
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious\n");
    writeFile(prefix + ".event.tmp-abcdefgh", eventRow(7, 7));
    const std::string journals[] = {
        "gxevent-journal 1\nput event .tmp-abcdefgh\n",               // no end line
        "gxevent-journal 1\nput event /../../victim\nend\n",        // not a temporary name
        "gxevent-journal 1\nput nosuchtable .tmp-abcdefgh\nend\n",  // no such table
        "something else\n",
    };
    for (const std::string& j : journals) {
        // Opening a writer removes this file, so each round puts it back. Its row for event 7
        // would show up in the database if the journal were carried out.
        writeFile(prefix + ".event.tmp-abcdefgh", eventRow(7, 7));
        writeFile(css_journal_path(prefix), j);
        auto w = writer();
        EXPECT_EQ(strayFiles(dir, "db"), std::vector<std::string>()) << j;
        EXPECT_EQ(checkedTokens(prefix), std::vector<std::string>{"a"}) << j;
        EXPECT_EQ(readFile(victim), "precious\n");
    }
}

TEST_F(EventWriterTest, SecondWriterWaitsThenGivesUpWithAClearMessage)
{
    std::string why;
    {
        auto w = writer();
        ASSERT_EQ(w->append(tokenEvents({"a"}), nullptr, &why), 0) << why;
    }
    // This writer is opened while the lock is free, so that its append, and not its opening, runs
    // into the lock later.
    auto opened = writer(0.3);
    // Another program holds the lock.
    const int fd = ::open(css_lock_path(prefix).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Zeroed fields make the lock cover the whole file, and l_pid must be 0 for an F_OFD_SETLK
    // call. Such a lock belongs to the open file description, so it also blocks writers in this
    // same process; an ordinary fcntl lock would not.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    // The file is emptied first because a longer old pid would leave a tail: "4242\n" written over
    // "123456\n" leaves "6\n" behind it.
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::pwrite(fd, "4242\n", 5, 0), 5);
    GxEventWriterOptions o;
    o.lockTimeoutSeconds = 1.2;
    std::vector<std::string> told;
    o.waiting = [&](const std::string& m) { told.push_back(m); };
    EXPECT_EQ(GxEventWriter::open(prefix, o, &why), nullptr);
    const std::string held = prefix + " is being written by another program (pid 4242)";
    EXPECT_EQ(why, held + "; gave up waiting for " + prefix + ".lock after 1.2 s");
    // The callback must be told exactly once, however often the writer tries the lock while it
    // waits.
    EXPECT_EQ(told, std::vector<std::string>{held + "; waiting up to 1.2 s"});
    EXPECT_EQ(opened->append(tokenEvents({"x"}), nullptr, &why), -1);
    EXPECT_NE(why.find("gave up waiting"), std::string::npos) << why;
    ::close(fd);  // released
    auto later = writer(0.2);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->append(tokenEvents({"b"}), nullptr, &why), 0) << why;
    EXPECT_EQ(checkedTokens(prefix), (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventWriterTest, OpeningErrors)
{
    std::string why;
    const GxEventWriterOptions o;
    EXPECT_EQ(GxEventWriter::open(dir.file("nodir/db"), o, &why), nullptr);
    // rfind with position 0 tests for a prefix. The system's own error text follows and is left
    // out of the comparison.
    EXPECT_EQ(why.rfind("cannot open directory " + dir.file("nodir") + ":", 0), 0u) << why;
    EXPECT_EQ(GxEventWriter::open(dir.path() + "/", o, &why), nullptr);
    // A name of this form is taken as a database address and not as a file path, so the error is
    // about connecting.
    EXPECT_EQ(GxEventWriter::open("postgresql://localhost/events", o, &why), nullptr);
    EXPECT_EQ(why.rfind("cannot connect to postgresql://localhost/events: ", 0), 0u) << why;
    ASSERT_EQ(::mkdir((prefix + ".origin").c_str(), 0755), 0);
    EXPECT_EQ(GxEventWriter::open(prefix, o, &why), nullptr);
    EXPECT_EQ(why, prefix + ".origin is not a regular file");
}

TEST_F(EventWriterTest, TablesBeyondFourGibibytesAreAppendedAndRepaired)
{
    // A sparse site table: a complete row ending 5 GiB in, then a torn one.
    CssRecord s("site");
    s.set("sta", "OLD").set("lat", 1.0).set("lon", 2.0);
    const std::string row = formatRow(s);
    const std::string path = prefix + ".site";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The row starts just early enough to end exactly at 5 GiB. The LL suffix is needed, as 5
        // << 30 does not fit a 32-bit int.
        const off_t at = (5LL << 30) - static_cast<off_t>(row.size());
        // Writing far past the end of an empty file leaves a hole that reads as zeros, so the test
        // needs little real disk space where the file system supports sparse files.
        ASSERT_EQ(::pwrite(fd, row.data(), row.size(), at), static_cast<ssize_t>(row.size()));
        ASSERT_EQ(::pwrite(fd, row.data(), 40, 5LL << 30), 40);
        ::close(fd);
    }
    auto w = writer();
    GxEventBatch b;
    s.set("sta", "NEW");
    b.rows["site"].push_back(s);
    std::string why;
    ASSERT_EQ(w->append(b, nullptr, &why), 0) << why;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The 40 torn bytes are cut and one full row takes their place. Without the cut the file would
    // be 40 bytes longer, and an offset kept in 32 bits would put the row somewhere else.
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), (5ULL << 30) + row.size());
    std::string tail(2 * row.size(), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::pread(fd, tail.data(), tail.size(), (5LL << 30) - static_cast<off_t>(row.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
    // By now s holds "NEW", so the old row is rebuilt from a copy. The two rows must stand back to
    // back across the 5 GiB mark.
    EXPECT_EQ(tail, formatRow(CssRecord(s).set("sta", "OLD")) + formatRow(s));
}

}  // namespace
