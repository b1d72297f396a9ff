// The event database writer under faults: writers killed at random moments,
// writes failing with ENOSPC and EIO at chosen byte offsets, replaces killed
// at every step, and two or four writers appending at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CssEventWriter.h"
#include "gxev_fileio.h"
#include "writer_test_util.h"

namespace {

// Puts an event writer through injected write faults, kill signals, file size limits and
// concurrent appends, then checks the database left behind. Anything that may die runs in a forked
// child, so its faults, signal settings and limits stay out of the test process, which reaps the
// child with waitpid before judging the files. Tokens tie the steps together: each event carries
// one, appenders report theirs through a pipe, and checkedTokens reads them back. A lost, doubled
// or mixed event therefore shows up as a difference between token lists.
std::vector<std::string> tokensNamed(const std::string& stem, int n)
{
    std::vector<std::string> t;
    for (int i = 0; i < n; ++i)
        t.push_back(stem + "-" + std::to_string(i));
    return t;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// A child process that opens a writer on `prefix` and exits with what `body`
// returns (3 when the writer does not open).
pid_t forkWriter(const std::string& prefix, const std::function<int(GxEventWriter&)>& body)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    gx_set_complaints_quiet(true);
    std::string why;
    // The writer is opened after the fork, so its whole life lies in the child. _exit ends the
    // child without destructors or exit handlers, so it neither runs the parent's test teardown
    // nor flushes a copy of its stdio buffers.
    auto w = GxEventWriter::open(prefix, GxEventWriterOptions(), &why);
    ::_exit(w ? body(*w) : 3);
}

// A child process that appends batches of events and reports each batch's
// tokens on `out` once append() has returned 0. Exits 0 after `batches`
// batches (never, for -1), 3 when an append fails. With `large` one batch in
// four has hundreds of events, so that a kill can land inside one write().
pid_t spawnAppender(const std::string& prefix, const std::string& stem, long batches, bool sync,
                    bool large, int out, unsigned seed)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    gx_set_complaints_quiet(true);
    GxEventWriterOptions o;
    o.sync = sync;
    // Up to four appenders share one database, so each may have to wait for the others; the wait
    // is long so that a busy machine does not fail the test.
    o.lockTimeoutSeconds = 60;
    std::string why;
    auto w = GxEventWriter::open(prefix, o, &why);
    if (!w)
        ::_exit(3);
    std::mt19937 rng(seed);
    // About half of the large appenders get this fault; the rest depend on the parent's SIGKILL
    // alone.
    if (large && rng() % 2 == 0) {
        // Die inside a write(), as a kill during a large write does.
        gxev::WriteFaults f;
        // Falls between 0 and 19999, so some children die in their first batch and others after
        // several.
        f.failAfterBytes = static_cast<int64_t>(rng() % 20000);
        f.killInWrite = true;
        gxev::set_write_faults(f);
    }
    // With batches = -1 the first half of the condition stays true, so only a signal or a failure
    // ends the loop.
    for (long b = 0; batches < 0 || b < batches; ++b) {
        // Tokens read stem-batch-event, such as k7-0-3, so they stay unique as long as the stems
        // differ. A large batch has 50 to 399 events, any other 1 to 6.
        const std::vector<std::string> tokens =
            tokensNamed(stem + "-" + std::to_string(b),
                        large && rng() % 4 == 0 ? 50 + static_cast<int>(rng() % 350)
                                                : 1 + static_cast<int>(rng() % 6));
        if (w->append(tokenEvents(tokens), nullptr, &why) != 0)
            ::_exit(3);
        // The report is written after append() has returned and in one write(). A kill between the
        // two loses a report but never reports an event that was not appended. Short reports from
        // several appenders do not interleave, as a pipe keeps writes up to PIPE_BUF whole.
        std::string line;
        for (const std::string& t : tokens)
            line += t + "\n";
        if (::write(out, line.data(), line.size()) < 0)
            ::_exit(4);
    }
    ::_exit(0);
}

// Reads until end of file or, on a non-blocking descriptor, until the pipe is empty, since read()
// then returns -1. Both tests that use a pipe rely on one of these.
std::vector<std::string> drain(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        // An appender killed while reporting can leave a line without its newline. That piece is
        // dropped, as it may be only part of a token.
        if (nl == std::string::npos)
            break;
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

using WriterFaultTest = WriterTest;

TEST_F(WriterFaultTest, WritersKilledAtRandomMomentsLoseAndMixNothing)
{
    int pipeFd[2];
    ASSERT_EQ(::pipe2(pipeFd, O_CLOEXEC), 0);
    // The parent keeps the write end open for later children, so a blocking read would never see
    // end of file. The flag is set on the read end only; a child's write still waits when the pipe
    // is full.
    ASSERT_EQ(::fcntl(pipeFd[0], F_SETFL, O_NONBLOCK), 0);
    std::mt19937 rng(14);
    GxEventView reader(nullptr);  // polls all the while, never resets needlessly
    std::vector<std::string> committed;
    long kills = 0, resets = 0, torn = 0;
    while (kills < 300) {
        // The stem holds the kill count, so no two children share a token. Syncing alternates,
        // which covers both modes over the 300 rounds.
        const pid_t pid = spawnAppender(prefix, "k" + std::to_string(kills), -1, kills % 2 == 0,
                                        true, pipeFd[1], static_cast<unsigned>(rng()));
        // Has to come before kill(): a failed fork gives -1, and kill(-1, SIGKILL) signals every
        // process the user may signal.
        ASSERT_GT(pid, 0);
        ::usleep(300 + rng() % 8000);
        ::kill(pid, SIGKILL);
        int status = 0;
        // A child that already died inside its write() stays a zombie until this call, so its pid
        // cannot have passed to another process when kill() used it.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // An endless appender exits by itself only when something failed, so a normal exit is an
        // error here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the appender failed: exit " << WEXITSTATUS(status);
        ++kills;
        for (const char* t : {"origin", "netmag", "mt", "origerr", "event"}) {
            const std::string text = readFile(prefix + "." + std::string(t));
            // A last byte other than a newline means the kill cut a row. Such tails are expected
            // and only counted; the count shows whether the kills really landed inside writes.
            torn += !text.empty() && text.back() != '\n';
        }
        const std::vector<std::string> more = drain(pipeFd[0]);
        committed.insert(committed.end(), more.begin(), more.end());

        struct stat st {};
        if (::stat((prefix + ".event").c_str(), &st) != 0)
            continue;  // killed before its first event
        if (!reader.dbname()) {
            ASSERT_EQ(reader.configure("dbname", prefix.c_str(), nullptr), 0);
        } else {
            // The same reader lives through all rounds and has to follow the files as they are
            // left by each kill. Code 3 makes it reset; one reset serves all tables, so the loop
            // stops there and goes on to free the map.
            KeyedMap* changes = nullptr;
            ASSERT_GE(reader.checkChanges(&changes), 0);
            for (const auto& [table, code] : *changes)
                if (reinterpret_cast<intptr_t>(code) == 3) {
                    ++resets;
                    ASSERT_EQ(reader.reset(), 0);
                    break;
                }
            delete changes;
        }
        PtrList* events = nullptr;
        ASSERT_EQ(reader.refreshEvents(&events), 0);
        // A torn last row must not be taken for a damaged one while the reader polls.
        ASSERT_EQ(reader.malformedRows(), 0) << "after kill " << kills;
        for (void* p : *events)
            ASSERT_NE(static_cast<GXEVEvent*>(p)->pref_origin, nullptr);
        // The full check reloads the whole growing database, so it runs only at kills 100, 200 and
        // 300.
        if (kills % 100 == 0) {
            const std::vector<std::string> seen = checkedTokens(prefix);
            ASSERT_FALSE(HasFailure()) << "after kill " << kills;
            // More events may be visible than reported, because a child can die after its append
            // but before its report.
            EXPECT_LE(committed.size(), seen.size());
        }
    }
    ::close(pipeFd[1]);
    // A kill at the start of a write() changes a table's modification time
    // but not its size, which a reader takes for a rewrite: a reset, rarely.
    EXPECT_LE(resets, kills / 10);
    // The next writer continues; every event an append reported is there once.
    auto w = writer();
    std::string why;
    ASSERT_EQ(w->append(tokenEvents({"last"}), nullptr, &why), 0) << why;
    committed.push_back("last");
    const std::vector<std::string> seen = checkedTokens(prefix);
    std::vector<std::string> missing;
    // Only reported tokens are looked up; extra visible ones are allowed. Collecting the missing
    // ones makes a failure print them all.
    std::set<std::string> seenSet(seen.begin(), seen.end());
    for (const std::string& t : committed)
        if (!seenSet.count(t))
            missing.push_back(t);
    EXPECT_EQ(missing, std::vector<std::string>());
    std::printf("[ info ] %ld kills, %ld torn tails, %ld reader resets, %zu events reported, "
                "%zu visible\n", kills, torn, resets, committed.size(), seen.size());
    ::close(pipeFd[0]);
}

TEST_F(WriterFaultTest, FailingWritesAtAnyOffsetLeaveTheDatabaseAsItWas)
{
    auto w = writer();
    std::string why;
    ASSERT_EQ(w->append(tokenEvents(tokensNamed("old", 3)), nullptr, &why), 0) << why;
    const std::map<std::string, std::string> before = snapshot();
    const GxEventBatch batch = tokenEvents(tokensNamed("new", 4));
    // The length of all formatted rows bounds the offsets: a fault placed at or past the end of
    // the batch would not stop it.
    long bytes = 0;
    for (const auto& [table, rows] : batch.rows)
        for (const CssRecord& r : rows)
            bytes += static_cast<long>(formatRow(r).size());
    std::vector<long> offsets;
    // Spreads the offsets evenly over the batch. With 3737 bytes the step is 101 and the loop
    // gives 0, 101, ... 3636, which is 37 offsets; the last byte, 3736, is then added by hand.
    for (long off = 0; off < bytes; off += bytes / 37)
        offsets.push_back(off);
    offsets.push_back(bytes - 1);
    for (const int error : {ENOSPC, EIO, EFBIG}) {
        for (const long off : offsets) {
            gxev::WriteFaults f;
            f.failAfterBytes = off;
            f.error = error;
            gxev::set_write_faults(f);
            // The same writer takes every failure in turn, so each one must also leave it fit for
            // the next append.
            ASSERT_EQ(w->append(batch, nullptr, &why), -1) << "offset " << off;
            gxev::set_write_faults({});
            EXPECT_NE(why.find(std::strerror(error)), std::string::npos) << why;
            ASSERT_EQ(snapshot(), before) << strerror(error) << " at byte " << off;
        }
    }
    gxev::WriteFaults f;
    // Here the rows can all be written and only the sync fails, which must undo the append just as
    // a failed write does.
    f.failSync = true;
    gxev::set_write_faults(f);
    EXPECT_EQ(w->append(batch, nullptr, &why), -1);
    gxev::set_write_faults({});
    // rfind with position 0 tests for a prefix, so the message may go on with the name of
    // whichever table failed first.
    EXPECT_EQ(why.rfind("cannot sync " + prefix + ".", 0), 0u) << why;
    EXPECT_EQ(snapshot(), before);
    // The next append succeeds and shows everything once.
    ASSERT_EQ(w->append(batch, nullptr, &why), 0) << why;
    EXPECT_EQ(sorted(checkedTokens(prefix)),
              sorted({"old-0", "old-1", "old-2", "new-0", "new-1", "new-2", "new-3"}));
}

TEST_F(WriterFaultTest, FileSizeLimitFailsOrKillsAndTheNextWriterContinues)
{
    {
        // The block destroys this writer before the children open theirs on the same database.
        auto w = writer();
        std::string why;
        ASSERT_EQ(w->append(tokenEvents(tokensNamed("old", 3)), nullptr, &why), 0) << why;
    }
    const std::map<std::string, std::string> before = snapshot();
    struct stat st {};
    ASSERT_EQ(::stat((prefix + ".origin").c_str(), &st), 0);
    // ulimit -f: the origin table may grow by `room` bytes. Ignoring SIGXFSZ
    // the write fails with EFBIG; by default the signal kills the writer.
    for (const bool ignore : {true, false}) {
        for (const off_t room : {0L, 100L, 700L, 2000L}) {
            const pid_t pid = forkWriter(prefix, [&](GxEventWriter& w) {
                if (ignore)
                    ::signal(SIGXFSZ, SIG_IGN);
                // The limit is an absolute size and holds for every file the child writes, not
                // just origin. Lowering the hard limit cannot be undone without privilege, so it
                // must happen in the child.
                const rlimit limit{static_cast<rlim_t>(st.st_size + room),
                                   static_cast<rlim_t>(st.st_size + room)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                std::string why;
                const int r = w.append(tokenEvents(tokensNamed("new", 8)), nullptr, &why);
                // Exit status 0 stands for the expected failure: append returned -1 and named
                // EFBIG. Anything else, success included, gives 4.
                return r == -1 && why.find(std::strerror(EFBIG)) != std::string::npos ? 0 : 4;
            });
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // A writer that ignores the signal lives to undo its append, so the files must match
            // byte for byte. One that is killed may leave partial rows behind, so there only the
            // visible events are compared.
            if (ignore) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << room;
                EXPECT_EQ(snapshot(), before) << room;
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << room;
            }
            EXPECT_EQ(sorted(checkedTokens(prefix)), sorted(tokensNamed("old", 3))) << room;
        }
    }
    auto w = writer();
    std::string why;
    ASSERT_EQ(w->append(tokenEvents({"next"}), nullptr, &why), 0) << why;
    // Three old events and the new one; none of the eight from the failed appends may come back.
    EXPECT_EQ(checkedTokens(prefix).size(), 4u);
}

TEST_F(WriterFaultTest, FailingReplaceLeavesTheOldDatabaseAndNoFiles)
{
    auto w = writer();
    std::string why;
    ASSERT_EQ(w->append(tokenEvents(tokensNamed("old", 3)), nullptr, &why), 0) << why;
    const std::map<std::string, std::string> before = snapshot();
    const GxEventBatch batch = tokenEvents(tokensNamed("new", 5));
    // Offset 0 fails on the first byte and the later ones further into the new files. Each must
    // lie below what the replace writes, or it would succeed and the assertion would stop the
    // test.
    for (const long off : {0L, 1L, 500L, 1500L, 2500L, 4000L}) {
        for (const int error : {ENOSPC, EIO}) {
            gxev::WriteFaults f;
            f.failAfterBytes = off;
            f.error = error;
            gxev::set_write_faults(f);
            ASSERT_EQ(w->replace(batch, &why), -1) << off;
            gxev::set_write_faults({});
            EXPECT_EQ(snapshot(), before) << off;
            EXPECT_EQ(strayFiles(dir, "db"), std::vector<std::string>()) << off;
        }
    }
    ASSERT_EQ(w->replace(batch, &why), 0) << why;
    EXPECT_EQ(sorted(checkedTokens(prefix)), sorted(tokensNamed("new", 5)));
}

TEST_F(WriterFaultTest, ReplaceKilledAtEveryStepIsOldOrNew)
{
    {
        auto w = writer();
        std::string why;
        GxEventBatch old = tokenEvents(tokensNamed("old", 3));
        CssRecord sm("stamag");
        sm.set("magid", 1.0).set("sta", "XX").set("magnitude", 4.0);
        old.rows["stamag"].push_back(sm);  // a table the new database lacks
        ASSERT_EQ(w->append(old, nullptr, &why), 0) << why;
    }
    const std::map<std::string, std::string> before = snapshot();
    const std::vector<std::string> oldTokens = sorted(tokensNamed("old", 3));
    const std::vector<std::string> newTokens = sorted(tokensNamed("new", 4));
    long finished = 0, sawOld = 0, sawNew = 0;
    // Each round kills the replace one step later, until a child gets through without reaching its
    // step. The limit of 100 only keeps the loop from running on for good.
    for (long step = 1; step < 100 && !finished; ++step) {
        ASSERT_EQ(snapshot(), before);
        GxEventView reader(nullptr);  // open on the old database throughout
        ASSERT_EQ(reader.configure("dbname", prefix.c_str(), nullptr), 0);
        const pid_t pid = forkWriter(prefix, [&](GxEventWriter& w) {
            gxev::WriteFaults f;
            f.killAtStep = step;
            gxev::set_write_faults(f);
            std::string why;
            return w.replace(tokenEvents(tokensNamed("new", 4)), &why) == 0 ? 0 : 3;
        });
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            // This is the first step number the replace never reached, so it ends the loop after
            // the checks below.
            finished = step;
        }
        // A reader that was open keeps the old events until the replace is
        // complete, then resets to the new ones.
        KeyedMap* changes = nullptr;
        ASSERT_GE(reader.checkChanges(&changes), 0);
        // The journal has to be looked for before the next writer opens the database, because that
        // writer settles the unfinished replace. While it exists, the reader must report no
        // changes.
        const bool pending = ::access(css_journal_path(prefix).c_str(), F_OK) == 0;
        if (pending) {
            EXPECT_EQ(changes->size(), 0) << "step " << step;
        }
        delete changes;
        // The next writer to open it finishes or rolls back; no files are left.
        writer();
        EXPECT_EQ(strayFiles(dir, "db"), std::vector<std::string>()) << "step " << step;
        const std::vector<std::string> seen = sorted(checkedTokens(prefix));
        struct stat st {};
        const bool stamag = ::stat((prefix + ".stamag").c_str(), &st) == 0;
        // The stamag table exists only in the old database, so it must be there with the old
        // events and gone with the new ones. A mix of the two states fails one of these checks.
        if (seen == oldTokens) {
            ++sawOld;
            EXPECT_TRUE(stamag) << "step " << step;
        } else {
            ++sawNew;
            EXPECT_EQ(seen, newTokens) << "a mix after a kill at step " << step;
            EXPECT_FALSE(stamag) << "step " << step;
        }
        // Back to the old database for the next step.
        if (seen != oldTokens) {
            // Rewriting the saved tables is not enough: a table that was not in the snapshot is
            // removed too, or the comparison at the top of the next round would fail.
            for (const auto& [table, text] : before)
                writeFile(prefix + "." + table, text);
            for (const std::string& t : css_table_names())
                if (!before.count(t))
                    ::unlink((prefix + "." + t).c_str());
        }
    }
    std::printf("[ info ] replace finished at step %ld; old after %ld kills, new after %ld\n",
                finished, sawOld, sawNew);
    // These bounds show that the kills took effect; if none did, the first child would finish at
    // step 1. The final, unkilled run counts once in sawNew, so more than 1 needs a kill that
    // still ended in the new database.
    EXPECT_GT(finished, 5);
    EXPECT_GT(sawOld, 3);
    EXPECT_GT(sawNew, 1);
}

class ConcurrentAppenders : public WriterFaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConcurrentAppenders, EveryEventIsSeenExactlyOnce)
{
    const int writers = GetParam();
    int pipeFd[2];
    ASSERT_EQ(::pipe2(pipeFd, O_CLOEXEC), 0);
    std::vector<pid_t> pids;
    // Without large batches no child arms a fault, so all must exit with 0. Appenders with and
    // without sync are mixed on one database.
    for (int i = 0; i < writers; ++i)
        pids.push_back(spawnAppender(prefix, "w" + std::to_string(i), 30, i % 2 == 0, false, pipeFd[1],
                                     static_cast<unsigned>(i + 1)));
    // The pipe is read only after all children have ended, so the reports must fit in it. Four
    // writers with 30 batches of at most 6 tokens of 8 bytes give at most 5760 bytes, well below
    // the usual 64 KiB on Linux.
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::close(pipeFd[1]);
    const std::vector<std::string> committed = drain(pipeFd[0]);
    ::close(pipeFd[0]);
    // Each batch has at least one event, so two writers report 60 or more and four report 120 or
    // more. This keeps the comparison below from passing on two empty lists.
    EXPECT_GE(committed.size(), static_cast<size_t>(writers * 30));
    EXPECT_EQ(sorted(checkedTokens(prefix)), sorted(committed));
}

INSTANTIATE_TEST_SUITE_P(Writers, ConcurrentAppenders, ::testing::Values(2, 4));

}  // namespace
