// The flat-file event database writer: the writer lock, id allocation from
// every table that carries ids, crash-safe appends (referenced rows first,
// the event rows last, fsync at the commit points, torn tails cut back), a
// replace installed through a journal, and the recovery of what a writer
// that died left behind.
#include "CssEventWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "gxev_batch.h"
#include "gxev_fileio.h"
#include "gxev_validate.h"

using gxev::Fd;

namespace {

using gxev::IdField;
using gxev::Kind;
using gxev::kKinds;
using gxev::kMember;
// Pairs of table and field with the id kind stored there; idColumns() turns them into byte
// positions for the id scan.
const std::vector<IdField>& kIdFields = gxev::id_fields();

// Where an id sits in a row of one table, as byte column and width, so that the scan can pick it
// out without parsing the whole row.
struct IdColumn {
    const char* field;
    int column, width;
    Kind kind;
};

// Empty for a table without ids, which lets scanTable() return before it opens the file. The field
// lookup is not checked, so a field named in kIdFields must exist in its table's schema.
std::vector<IdColumn> idColumns(const std::string& table)
{
    std::vector<IdColumn> out;
    const CssSchema* s = css_schema(table);
    for (const IdField& f : kIdFields) {
        if (table != f.table)
            continue;
        const CssField& field = s->fields[static_cast<size_t>(s->fieldIndex(f.field))];
        out.push_back({f.field, field.column, field.width, f.kind});
    }
    return out;
}

// Rows that others refer to first; the event rows, the commit point, last.
const std::vector<std::string>& appendOrder()
{
    // append() writes just the tables named here, so a new table has to be added to this list, and
    // ahead of "event", or its rows are formatted but never reach a file.
    static const std::vector<std::string> order = {"site",   "origin", "origerr", "netmag",
                                                   "stamag", "mt",     "fmech",   "arrival",
                                                   "assoc",  "detection", "remark", "event"};
    return order;
}

// Reads a right-justified number: with column 3 and width 5, the bytes "  -12" give -12. A short
// line, a blank field, a lone minus sign or a space after the digits gives false and leaves *value
// alone.
bool parseId(std::string_view line, const IdColumn& c, long* value)
{
    if (line.size() < static_cast<size_t>(c.column + c.width))
        return false;
    std::string_view v = line.substr(static_cast<size_t>(c.column), static_cast<size_t>(c.width));
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    if (v.empty())
        return false;
    long n = 0;
    bool negative = false;
    size_t i = 0;
    if (v[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i == v.size())
        return false;
    for (; i < v.size(); ++i) {
        // The bound is tested before the multiplication, so n ends at 1000000000000009 at most and
        // cannot overflow a 64-bit long.
        if (v[i] < '0' || v[i] > '9' || n > 100000000000000L)
            return false;
        n = n * 10 + (v[i] - '0');
    }
    *value = negative ? -n : n;
    return true;
}

// Returns -1 so that a caller can report and leave in one statement. why must not be null here;
// the entry points put a local string in its place. reason may be *why itself, as in
// Replacement::add().
int failWith(std::string* why, const std::string& reason)
{
    *why = reason;
    return -1;
}

std::string linkRefusal(const std::string& path)
{
    return path + " is a symbolic link: tables are written only as regular files, never "
                  "through a link";
}

// First line of a journal. parseJournal() compares it exactly, so after a change to this text a
// journal already pending on disk counts as uncommitted and is dropped.
const char* const kJournalHeader = "gxevent-journal 1";

// What a replace has to do to the tables: rename a temporary file over each table in puts and
// delete each table in removes.
struct Journal {
    std::vector<std::pair<std::string, std::string>> puts;  // table, temp suffix
    std::vector<std::string> removes;
};

bool knownTable(const std::string& t)
{
    return css_table_index(t) >= 0;
}

// Parses a journal; false for one that is not complete or not ours.
bool parseJournal(const std::string& text, Journal* j)
{
    // On false, *j may already hold the entries before the bad line, so a caller must not use it.
    size_t pos = 0;
    std::vector<std::string> lines;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            return false;  // no complete last line
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // The closing "end" proves that the text was written out in full. A header followed directly
    // by "end" is a valid journal with nothing to do.
    if (lines.size() < 2 || lines.front() != kJournalHeader || lines.back() != "end")
        return false;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind("put ", 0) == 0) {
            // In "put event .tmp-ab12cd34" the search from 4 finds the space at 9, which gives the
            // table "event" and the suffix ".tmp-ab12cd34". The checks below keep the rename
            // source beside its table: a known table name, a fixed start and no slash.
            const size_t sp = l.find(' ', 4);
            if (sp == std::string::npos)
                return false;
            const std::string table = l.substr(4, sp - 4), suffix = l.substr(sp + 1);
            if (!knownTable(table) || suffix.rfind(".tmp-", 0) != 0 ||
                suffix.find('/') != std::string::npos)
                return false;
            j->puts.emplace_back(table, suffix);
        } else if (l.rfind("remove ", 0) == 0) {
            const std::string table = l.substr(7);
            if (!knownTable(table))
                return false;
            j->removes.push_back(table);
        } else {
            return false;
        }
    }
    return true;
}

// False for empty text, so a bare "event.tmp" without a number is not taken for a temporary file.
bool allOf(std::string_view s, bool (*pred)(char))
{
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

// TABLE.tmp-XXXXXXXX (ours) or TABLE.tmpPID (older writers).
bool isTempName(std::string_view rest, const std::string& table)
{
    if (rest.substr(0, table.size() + 4) != table + ".tmp")
        return false;
    rest.remove_prefix(table.size() + 4);
    if (allOf(rest, [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    // For "event.tmp-ab12cd34" the rest is now "-ab12cd34": a dash and eight lower-case letters or
    // digits, nine characters in all. Names of another shape are left alone, since removeTemps()
    // deletes what matches.
    return rest.size() == 9 && rest[0] == '-' && allOf(rest.substr(1), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// The inverse of parseJournal(); the two must change together. "end" comes last so that a text cut
// short is not accepted.
std::string journalText(const Journal& j)
{
    std::string t = std::string(kJournalHeader) + "\n";
    for (const auto& [table, suffix] : j.puts)
        t += "put " + table + " " + suffix + "\n";
    for (const std::string& table : j.removes)
        t += "remove " + table + "\n";
    return t + "end\n";
}

// Writes to one database under a lock that is taken for each operation and not kept between them.
// Each operation therefore first settles a journal that another writer may have left, and trusts
// its cached id scans only as far as scanTable() can confirm them against the file.
class CssEventWriter final : public GxEventWriter {
public:
    CssEventWriter(const std::string& prefix, const GxEventWriterOptions& options)
        : GxEventWriter(prefix), options_(options), dir_(gxev::dir_of(prefix)),
          base_(gxev::base_of(prefix))
    {
    }

    // Must succeed before any other call, because it opens lockFd_, which each operation locks.
    int start(std::string* why);
    int append(const GxEventBatch& batch, GxEventIds* first, std::string* why) override;
    int replace(const GxEventBatch& batch, std::string* why) override;
    std::unique_ptr<GxEventReplacement> beginReplace(std::string* why) override;
    int nextIds(GxEventIds* next, std::string* why) override;

private:
    class Replacement;

    // The writer lock, held for the life of one of these.
    class Hold {
    public:
        // Takes no lock yet, since a constructor could not return the reason for a failure; take()
        // does that. The lock belongs to the open file behind lockFd_ and is not counted, so Holds
        // on one writer must not overlap.
        explicit Hold(CssEventWriter* w) : w_(w) {}
        ~Hold()
        {
            // After a failed take() there is nothing to release.
            if (held_)
                w_->unlock();
        }
        int take(std::string* why)
        {
            if (w_->lock(why) != 0)
                return -1;
            held_ = true;
            return 0;
        }

    private:
        CssEventWriter* w_;
        bool held_ = false;
    };

    // What the id scan has read of one table.
    struct Scan {
        // dev and ino tell whether the path still names the file that was scanned; offset is the
        // first byte not yet consumed.
        uint64_t dev = 0, ino = 0, offset = 0;
        // Starts at 0, so a kind without any id in the tables is numbered from 1, and negative ids
        // never raise it.
        long max[kKinds] = {0, 0, 0, 0, 0};
    };

    std::string path(const std::string& table) const { return name() + "." + table; }
    int lock(std::string* why);
    void unlock();
    int recover(std::string* why);
    int recoverIfNeeded(std::string* why);
    int install(const Journal& j, std::string* why);
    void removeTemps();
    int scanTable(const std::string& table, Scan* scan, std::string* why);
    int scanIds(GxEventIds* next, std::string* why);
    int checkBatch(const GxEventBatch& batch, std::string* why) const;
    int formatRows(const GxEventBatch& batch, const GxEventIds& base,
                   std::map<std::string, std::string>* texts, std::string* why) const;
    const struct stat* referenceTable(struct stat* st) const;

    GxEventWriterOptions options_;
    std::string dir_, base_;
    Fd lockFd_;
    std::map<std::string, Scan> scans_;
};

int CssEventWriter::start(std::string* why)
{
    struct stat st {};
    if (::stat(dir_.c_str(), &st) != 0)
        return failWith(why, gxev::errno_text("cannot open directory", dir_));
    if (!S_ISDIR(st.st_mode))
        return failWith(why, dir_ + " is not a directory");
    // A table that is a link could make this writer append to a file of
    // someone else's choosing (in a shared directory, one they may not write).
    for (const std::string& t : css_table_names()) {
        // A missing table is fine: append() creates it when it has rows for it.
        if (::lstat(path(t).c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            return failWith(why, linkRefusal(path(t)));
        if (!S_ISREG(st.st_mode))
            return failWith(why, path(t) + " is not a regular file");
    }
    struct stat ref {};
    // The lock file takes the read and write bits of an existing table, so that users who share
    // the tables can share the lock too. Other bits are dropped: 0775 becomes 0664.
    const mode_t mode = referenceTable(&ref) ? (ref.st_mode & 0666) : 0644;
    const std::string lockPath = css_lock_path(name());
    // O_CLOEXEC matters for the lock: a program started from this process would otherwise inherit
    // the open file and could keep the lock held after this writer has closed it.
    lockFd_ = Fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
    if (lockFd_.get() < 0)
        return failWith(why, gxev::errno_text("cannot open the writer lock", lockPath));
    Hold hold(this);
    if (hold.take(why) != 0)
        return -1;
    return recover(why);
}

// Polls for the lock with pauses of 1, 2, 4, 8, 16 and then 20 ms until the timeout has passed. A
// timeout of 0 still makes one attempt, because the deadline is checked after it.
int CssEventWriter::lock(std::string* why)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(options_.lockTimeoutSeconds));
    const auto tellAt = Clock::now() + std::chrono::seconds(1);
    bool told = false;
    char secs[32];
    std::snprintf(secs, sizeof secs, "%g", options_.lockTimeoutSeconds);
    // "DIR/NAME is being written by another program (pid N)"
    auto held = [&]() {
        char pid[32] = {0};
        const int64_t n = gxev::pread_full(lockFd_.get(), pid, sizeof pid - 1, 0);
        std::string holder = n > 0 ? std::string(pid, static_cast<size_t>(n)) : "";
        // Keeps the leading digits only: "4711\n" becomes "4711", and a file that starts with
        // anything else yields no pid. When all characters are digits the search gives npos, and
        // min() keeps the full size.
        holder.resize(std::min(holder.size(), holder.find_first_not_of("0123456789")));
        return name() + " is being written by another program" +
               (holder.empty() ? std::string() : " (pid " + holder + ")");
    };
    int waitMs = 1;
    for (;;) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // An open file description lock also conflicts between two writers in the same process,
        // which a classic per-process fcntl lock would not. The zeroed l_start and l_len cover the
        // whole file, and l_pid has to be 0 for this command.
        if (::fcntl(lockFd_.get(), F_OFD_SETLK, &fl) == 0)
            break;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return failWith(why, gxev::errno_text("cannot lock", css_lock_path(name())));
        const auto now = Clock::now();
        if (now >= deadline)
            return failWith(why, held() + "; gave up waiting for " + css_lock_path(name()) +
                                     " after " + secs + " s");
        // The callback runs at most once per call, and only after a second of waiting, so short
        // waits stay silent.
        if (!told && now >= tellAt && options_.waiting) {
            options_.waiting(held() + "; waiting up to " + secs + " s");
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        waitMs = std::min(waitMs * 2, 20);
    }
    // Who holds it, for the message another writer gives when it gives up.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lockFd_.get(), 0) == 0 &&
        ::pwrite(lockFd_.get(), pid.data(), pid.size(), 0) < 0) {
        // Only the message suffers.
    }
    return 0;
}

void CssEventWriter::unlock()
{
    // The lock file itself stays in place. If it were deleted, a writer that still had the old
    // file open and one that created a new file would lock different files and both go ahead.
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(lockFd_.get(), F_OFD_SETLK, &fl);
}

// Finds the first existing regular table in css_table_names() order, as a model for the
// permissions of new files. The result points at the caller's own struct, so that must live as
// long as the pointer is used; null when the database has no table yet.
const struct stat* CssEventWriter::referenceTable(struct stat* st) const
{
    for (const std::string& t : css_table_names())
        if (::lstat(path(t).c_str(), st) == 0 && S_ISREG(st->st_mode))
            return st;
    return nullptr;
}

// Needs the lock, since a journal seen without it may belong to a writer that is still at work.
// Without a journal the cost is one lstat(), and stray temporary files wait for the next full
// recover().
int CssEventWriter::recoverIfNeeded(std::string* why)
{
    struct stat st {};
    if (::lstat(css_journal_path(name()).c_str(), &st) != 0)
        return 0;
    return recover(why);
}

// Call with the lock held. A complete journal means that the replace was committed and is carried
// through; an incomplete one means that it was not, and it is deleted.
int CssEventWriter::recover(std::string* why)
{
    const std::string jpath = css_journal_path(name());
    Fd fd(::open(jpath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) {
        std::string text;
        char buf[4096];
        int64_t n = 0;
        while ((n = gxev::pread_full(fd.get(), buf, sizeof buf, text.size())) > 0 &&
               text.size() < (1 << 20))
            text.append(buf, static_cast<size_t>(n));
        fd.reset();
        Journal j;
        if (parseJournal(text, &j)) {
            if (install(j, why) != 0)
                return -1;
        } else {
            // Not committed: the old tables stand.
            gxev::step();
            if (::unlink(jpath.c_str()) != 0 && errno != ENOENT)
                return failWith(why, gxev::errno_text("cannot remove", jpath));
        }
    } else if (errno != ENOENT) {
        if (errno != ELOOP)
            return failWith(why, gxev::errno_text("cannot read", jpath));
        ::unlink(jpath.c_str());  // a symlink is not a journal of ours
    }
    // Only after the journal is settled: the files that it names are temporary files too, and
    // deleting them first would lose the new tables.
    removeTemps();
    scans_.clear();
    return 0;
}

// Can be run again after a crash at any step. If a writer died after renaming event but before mt,
// the second run finds no temporary file for event, passes over it on ENOENT and goes on with mt.
int CssEventWriter::install(const Journal& j, std::string* why)
{
    for (const auto& [table, suffix] : j.puts) {
        const std::string to = path(table), from = to + suffix;
        gxev::step();
        if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
            return failWith(why, gxev::errno_text("cannot rename " + from + " to", to));
    }
    for (const std::string& table : j.removes) {
        gxev::step();
        if (::unlink(path(table).c_str()) != 0 && errno != ENOENT)
            return failWith(why, gxev::errno_text("cannot remove", path(table)));
    }
    gxev::step();
    // The renames must be on disk before the journal goes. Otherwise a crash could keep the
    // deletion of the journal but lose some renames, leaving a mix that nobody would finish.
    if (options_.sync && gxev::sync_dir(dir_) != 0)
        return failWith(why, gxev::errno_text("cannot sync directory", dir_));
    gxev::step();
    if (::unlink(css_journal_path(name()).c_str()) != 0 && errno != ENOENT)
        return failWith(why, gxev::errno_text("cannot remove", css_journal_path(name())));
    gxev::step();
    // Makes the deletion of the journal last. A journal that came back after a crash would be
    // replayed, and its "remove mt" would delete an mt table appended since.
    if (options_.sync && gxev::sync_dir(dir_) != 0)
        return failWith(why, gxev::errno_text("cannot sync directory", dir_));
    // The tables are new files, and an inode number can be reused, so the old scan positions must
    // not be carried over.
    scans_.clear();
    return 0;
}

// Temporary files of this database (ours, or of an older writer that named
// them TABLE.tmpPID), left by a writer that died. Call with the lock held and
// no journal pending.
void CssEventWriter::removeTemps()
{
    DIR* d = ::opendir(dir_.c_str());
    if (!d)
        return;
    std::vector<std::string> names = css_table_names();
    // The journal is also written through a temporary file, so its leftovers are looked for as
    // well.
    names.push_back("journal");
    // The dot keeps neighbours apart: for the base name "ab" the start is "ab.", which does not
    // match "abc.event.tmp-ab12cd34".
    const std::string start = base_ + ".";
    // Names are gathered first and unlinked after closedir(), so the directory does not change
    // while it is being read.
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.compare(0, start.size(), start) != 0)
            continue;
        const std::string rest = n.substr(start.size());
        for (const std::string& t : names) {
            if (isTempName(rest, t)) {
                doomed.push_back(dir_ + "/" + n);
                break;
            }
        }
    }
    ::closedir(d);
    for (const std::string& p : doomed)
        ::unlink(p.c_str());  // never follows a symlink
    if (!doomed.empty() && options_.sync)
        gxev::sync_dir(dir_);
}

// Raises scan->max by the rows added since the last call and moves scan->offset past them. The
// cost thus follows the growth of the table: with offset 800 and size 1000 only 200 bytes are
// read.
int CssEventWriter::scanTable(const std::string& table, Scan* scan, std::string* why)
{
    const std::vector<IdColumn> columns = idColumns(table);
    if (columns.empty())
        return 0;
    const std::string p = path(table);
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT)
            return failWith(why, gxev::errno_text("cannot open", p));
        *scan = Scan();
        return 0;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return failWith(why, gxev::errno_text("cannot stat", p));
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Another file under this name, or one shorter than what was read, cannot be continued, so its
    // scan starts again at 0 with the maxima cleared. A fresh Scan normally lands here too, as its
    // dev and ino are 0.
    if (static_cast<uint64_t>(st.st_dev) != scan->dev ||
        static_cast<uint64_t>(st.st_ino) != scan->ino || size < scan->offset) {
        *scan = Scan();
        scan->dev = static_cast<uint64_t>(st.st_dev);
        scan->ino = static_cast<uint64_t>(st.st_ino);
    }
    // Complete lines up to the size seen now; a partial last line waits.
    constexpr uint64_t kChunk = 1 << 20;
    if (size <= scan->offset)
        return 0;
    // Not empty, because the case of nothing new has returned above. At most 1 MiB is held,
    // whatever the size of the table.
    std::vector<char> buf(static_cast<size_t>(std::min(size - scan->offset, kChunk)));
    uint64_t pos = scan->offset;  // file offset of buf[0]
    size_t have = 0;
    while (pos + have < size) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(buf.size() - have, size - pos - have));
        const int64_t n = gxev::pread_full(fd.get(), buf.data() + have, want, pos + have);
        if (n < 0)
            return failWith(why, gxev::errno_text("cannot read", p));
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
        // Moves past each complete line. What remains after start is an unfinished line, which is
        // shifted to the front so that the next read completes it.
        size_t start = 0;
        while (const void* nl = std::memchr(buf.data() + start, '\n', have - start)) {
            const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - buf.data());
            const std::string_view line(buf.data() + start, end - start);
            for (const IdColumn& c : columns) {
                long v = 0;
                if (parseId(line, c, &v) && v > scan->max[c.kind])
                    scan->max[c.kind] = v;
            }
            start = end + 1;
        }
        // The buffer is full without a newline. If it is smaller than a chunk it already held all
        // that was unread, so this is an unfinished last line and stays unconsumed.
        if (start == 0 && have == buf.size()) {
            if (buf.size() < kChunk)
                break;  // the rest is one partial line
            start = have;  // no newline in a whole chunk: not a row, no ids
        }
        pos += start;
        std::memmove(buf.data(), buf.data() + start, have - start);
        have -= start;
    }
    // Bytes of an unfinished line are not counted. With 300 new bytes holding two lines of 120 and
    // 60 bytes of a third, offset grows by 240 and the 60 are read again next time.
    scan->offset = pos;
    return 0;
}

// Takes the highest id of each kind over all tables, so an id that is only referred to in one
// table is not handed out again. Nothing is reserved: the result holds only while the lock is
// held.
int CssEventWriter::scanIds(GxEventIds* next, std::string* why)
{
    long max[kKinds] = {0, 0, 0, 0, 0};
    for (const std::string& t : css_table_names()) {
        Scan& s = scans_[t];
        if (scanTable(t, &s, why) != 0)
            return -1;
        for (int k = 0; k < kKinds; ++k)
            max[k] = std::max(max[k], s.max[k]);
    }
    // With 41 as the highest id of a kind, the next one is 42.
    for (int k = 0; k < kKinds; ++k)
        next->*kMember[k] = max[k] + 1;
    return 0;
}

int CssEventWriter::checkBatch(const GxEventBatch& batch, std::string* why) const
{
    return gxev::check_batch(batch, why);
}

// Turns the batch into one text per table without touching a file. A table without rows still gets
// an empty entry, which the callers skip.
int CssEventWriter::formatRows(const GxEventBatch& batch, const GxEventIds& base,
                               std::map<std::string, std::string>* texts,
                               std::string* why) const
{
    std::string line, reason;
    for (const auto& [table, rows] : batch.rows) {
        std::string& text = (*texts)[table];
        for (size_t i = 0; i < rows.size(); ++i) {
            const CssRecord* r = &rows[i];
            CssRecord moved(r->schema());
            // The ids are changed in a copy, so the caller's batch stays as it was.
            if (batch.assignIds) {
                moved = gxev::move_ids(*r, base, batch.keepEvids);
                r = &moved;
            }
            if (!r->format(&line, &reason))
                return failWith(why, table + " row " + std::to_string(i + 1) + ": " + reason);
            text.append(line).push_back('\n');
        }
    }
    return 0;
}

// All that can be refused without writing comes first: the batch is checked before waiting for the
// lock, and each row is formatted before a table is opened. Ids are scanned under the same lock
// that covers the writing, so two writers cannot pick the same ones.
int CssEventWriter::append(const GxEventBatch& batch, GxEventIds* first, std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    if (checkBatch(batch, why) != 0)
        return -1;
    Hold hold(this);
    if (hold.take(why) != 0 || recoverIfNeeded(why) != 0)
        return -1;
    GxEventIds base{1, 1, 1, 1, 1};
    if (batch.assignIds && scanIds(&base, why) != 0)
        return -1;
    std::map<std::string, std::string> texts;
    if (formatRows(batch, base, &texts, why) != 0)
        return -1;

    // A table this call has opened. before is its length once a torn last line is gone, the size
    // that a failure goes back to; the descriptor stays open for that and for the sync.
    struct Touched {
        std::string path;
        Fd fd;
        int64_t before;
    };
    std::vector<Touched> touched;
    // Index of the first file not yet synced. With three tables written before event, the first
    // syncAll() covers 0 to 2 and the last one only event.
    size_t synced = 0;
    bool created = false;
    // A table file that this call created is cut to its starting length but not deleted.
    auto fail = [&](const std::string& reason) {
        // Take the batch back out, the event rows first.
        for (auto it = touched.rbegin(); it != touched.rend(); ++it)
            if (::ftruncate(it->fd.get(), it->before) != 0) {
                // The next writer cuts back what is torn; complete rows of
                // this batch stay as rows no event refers to.
            }
        *why = reason;
        return -1;
    };
    auto syncAll = [&]() -> int {
        if (!options_.sync)
            return 0;
        for (; synced < touched.size(); ++synced) {
            gxev::step();
            if (gxev::sync_fd(touched[synced].fd.get()) != 0)
                return fail(gxev::errno_text("cannot sync", touched[synced].path));
        }
        gxev::step();
        // A new file's name lives in the directory, so syncing the file alone would not make it
        // survive a crash.
        if (created && gxev::sync_dir(dir_) != 0)
            return fail(gxev::errno_text("cannot sync directory", dir_));
        created = false;
        return 0;
    };
    struct stat ref {};
    const struct stat* like = nullptr;
    for (const std::string& table : appendOrder()) {
        const auto it = texts.find(table);
        // The rows that events refer to must be on disk before an event row is written, or a crash
        // could leave an event pointing at rows that were lost. This runs even when the batch has
        // no event rows.
        if (table == "event" && syncAll() != 0)
            return -1;
        if (it == texts.end() || it->second.empty())
            continue;
        const std::string p = path(table);
        Fd fd(::open(p.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0 && errno == ELOOP)
            return fail(linkRefusal(p));
        if (fd.get() < 0 && errno == ENOENT) {
            if (!like)
                like = referenceTable(&ref);
            gxev::step();
            // O_EXCL makes the call fail if something has appeared under the name since the first
            // open, instead of writing to it.
            fd = Fd(::open(p.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           like ? (like->st_mode & 0666) : 0644));
            // open() applies the umask: a wanted 0664 becomes 0644 under umask 022. This sets the
            // bits of the existing tables exactly.
            if (fd.get() >= 0 && like && ::fchmod(fd.get(), like->st_mode & 0666) != 0)
                return fail(gxev::errno_text("cannot set the permissions of", p));
            created = true;
        }
        if (fd.get() < 0)
            return fail(gxev::errno_text("cannot open", p));
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail(p + " is not a regular file");
        // Has to come before the write, or the first new row would be joined to the remains of an
        // unfinished one.
        const int64_t before = gxev::cut_torn_tail(fd.get());
        if (before < 0)
            return fail(gxev::errno_text("cannot repair the last line of", p));
        // Recorded before writing, so that fail() also takes back a write that stopped halfway.
        touched.push_back({p, std::move(fd), before});
        gxev::step();
        if (gxev::write_all(touched.back().fd.get(), it->second) != 0)
            return fail(gxev::errno_text("cannot write", p));
    }
    if (syncAll() != 0)
        return -1;
    // Left at all ones when the batch brings its own ids.
    if (first)
        *first = base;
    return 0;
}

// A replace streamed into temporary files beside the tables, installed
// through the journal at commit; the writer lock is held throughout.
class CssEventWriter::Replacement final : public GxEventReplacement {
public:
    explicit Replacement(CssEventWriter* w) : w_(w), hold_(w) {}
    // Dropping the object without a commit discards the replace. This body runs before hold_ is
    // destroyed, so the files go while the lock is still held. The writer must outlive the object.
    ~Replacement() override { removeTemps(); }

    int start(std::string* why)
    {
        // The full recover() and not just the journal check, so that a pending replace is finished
        // and old temporary files are gone before new ones are made.
        if (hold_.take(why) != 0 || w_->recover(why) != 0)
            return -1;
        like_ = w_->referenceTable(&ref_);
        return 0;
    }
    int add(const GxEventBatch& batch, std::string* why) override;
    int commit(std::string* why) override;

private:
    struct Temp {
        std::string path;
        Fd fd;
    };

    int fail(std::string* why, const std::string& reason)
    {
        removeTemps();
        failed_ = true;
        return failWith(why, reason);
    }
    void removeTemps()
    {
        for (const auto& [table, t] : temps_)
            ::unlink(t.path.c_str());
        temps_.clear();
        if (!journalTemp_.empty())
            ::unlink(journalTemp_.c_str());
        journalTemp_.clear();
    }

    CssEventWriter* w_;
    Hold hold_;
    struct stat ref_ {};
    const struct stat* like_ = nullptr;
    // Each file stays open from the first batch with rows for its table until the commit, so later
    // batches are added to the same file.
    std::map<std::string, Temp> temps_;  // by table
    std::string journalTemp_;
    bool failed_ = false;
};

// May be called repeatedly before commit(). Any failure deletes all that was gathered so far and
// makes later calls fail, so a partly written set cannot be committed.
int CssEventWriter::Replacement::add(const GxEventBatch& batch, std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    if (failed_)
        return failWith(why, "the replace of " + w_->name() + " was abandoned after a failure");
    std::map<std::string, std::string> texts;
    // The old tables are about to go, so their ids are not scanned. Each batch gets the same base
    // of 1.
    const GxEventIds one{1, 1, 1, 1, 1};
    if (w_->checkBatch(batch, why) != 0 || w_->formatRows(batch, one, &texts, why) != 0)
        return fail(why, *why);
    for (const auto& [table, text] : texts) {
        if (text.empty())
            continue;
        auto it = temps_.find(table);
        if (it == temps_.end()) {
            const std::string p = w_->path(table);
            struct stat st {};
            const bool exists = ::stat(p.c_str(), &st) == 0;
            if (exists && !S_ISREG(st.st_mode))
                return fail(why, p + " is not a regular file");
            Temp t;
            gxev::step();
            t.fd = Fd(gxev::create_temp(p, 0644, exists ? &st : like_, &t.path));
            if (t.fd.get() < 0)
                return fail(why, gxev::errno_text("cannot create a temporary file beside", p));
            it = temps_.emplace(table, std::move(t)).first;
        }
        gxev::step();
        if (gxev::write_all(it->second.fd.get(), text) != 0)
            return fail(why, gxev::errno_text("cannot write", it->second.path));
    }
    return 0;
}

int CssEventWriter::Replacement::commit(std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    if (failed_)
        return failWith(why, "the replace of " + w_->name() + " was abandoned after a failure");
    // Also stops add() from being called after a commit.
    failed_ = true;  // one commit only
    Journal j;
    for (const std::string& table : css_table_names()) {
        const std::string p = w_->path(table);
        struct stat st {};
        const bool exists = ::stat(p.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode))
            return fail(why, p + " is not a regular file");
        const auto it = temps_.find(table);
        // A table that received no rows must not survive from the old database: an existing mt
        // without new rows becomes "remove mt" in the journal.
        if (it == temps_.end()) {
            if (exists)
                j.removes.push_back(table);
            continue;
        }
        gxev::step();
        // The contents must be on disk before a journal names the file, or a recovery after a
        // crash could install a table with missing data.
        if (w_->options_.sync && gxev::sync_fd(it->second.fd.get()) != 0)
            return fail(why, gxev::errno_text("cannot sync", it->second.path));
        // Only the part after the table's path is kept: "/d/db.event.tmp-ab12cd34" gives
        // ".tmp-ab12cd34", the form that parseJournal() accepts and install() appends to the path
        // again.
        j.puts.emplace_back(table, it->second.path.substr(p.size()));
    }
    const std::string jpath = css_journal_path(w_->name());
    {
        gxev::step();
        // Written under a temporary name and renamed when complete, so the journal's own name
        // never shows a half-written text.
        Fd fd(gxev::create_temp(jpath, like_ ? (like_->st_mode & 0666) : 0644, nullptr,
                                &journalTemp_));
        if (fd.get() < 0)
            return fail(why, gxev::errno_text("cannot create a temporary file beside", jpath));
        gxev::step();
        if (gxev::write_all(fd.get(), journalText(j)) != 0)
            return fail(why, gxev::errno_text("cannot write", journalTemp_));
        gxev::step();
        if (w_->options_.sync && gxev::sync_fd(fd.get()) != 0)
            return fail(why, gxev::errno_text("cannot sync", journalTemp_));
        gxev::step();
        if (::rename(journalTemp_.c_str(), jpath.c_str()) != 0)
            return fail(why, gxev::errno_text("cannot rename " + journalTemp_ + " to", jpath));
    }
    // Committed: from here on the new database is the one, and a writer
    // that opens it after a failure finishes installing it. The journal's
    // name must last before any table is renamed.
    journalTemp_.clear();
    // Makes the destructor forget these files. Were they still listed after a failed install, it
    // would delete the tables that the next writer needs. Closing them is harmless, since
    // install() works by name.
    temps_.clear();
    gxev::step();
    const std::string& dir = w_->dir_;
    const int installed = w_->options_.sync && gxev::sync_dir(dir) != 0
                              ? failWith(why, gxev::errno_text("cannot sync directory", dir))
                              : w_->install(j, why);
    if (installed != 0) {
        *why = "the new database is committed but not yet installed (" + *why +
               "); the next writer installs it";
        return -1;
    }
    return 0;
}

// The returned object keeps the writer lock until it is destroyed, so other writers wait for as
// long as the caller keeps it.
std::unique_ptr<GxEventReplacement> CssEventWriter::beginReplace(std::string* why)
{
    std::string ignored;
    auto r = std::make_unique<Replacement>(this);
    if (r->start(why ? why : &ignored) != 0)
        return nullptr;
    return r;
}

// The one-batch form of beginReplace(), add() and commit(). r is destroyed on each return, which
// drops the lock and any files that were not committed.
int CssEventWriter::replace(const GxEventBatch& batch, std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    const std::unique_ptr<GxEventReplacement> r = beginReplace(why);
    if (!r || r->add(batch, why) != 0)
        return -1;
    return r->commit(why);
}

// The lock is released on return, so the numbers are a forecast: another writer may use them
// before the caller does.
int CssEventWriter::nextIds(GxEventIds* next, std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    Hold hold(this);
    if (hold.take(why) != 0 || recoverIfNeeded(why) != 0)
        return -1;
    return scanIds(next, why);
}

}  // namespace

std::string css_lock_path(const std::string& prefix)
{
    return prefix + ".lock";
}

// CssDatabase::replacing() watches for this name, so readers and writers must agree on it.
std::string css_journal_path(const std::string& prefix)
{
    return prefix + ".journal";
}

// Returns a writer only once start() has succeeded, so a caller never gets one without an open
// lock file. The lock is not held on return.
std::unique_ptr<GxEventWriter> css_open_writer(const std::string& prefix,
                                               const GxEventWriterOptions& options,
                                               std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    if (prefix.empty()) {
        *why = "empty database name";
        return nullptr;
    }
    // With a trailing slash the table paths would become "DIR/.event", files without a database
    // name.
    if (prefix.back() == '/') {
        *why = "'" + prefix + "' names a directory, not a database";
        return nullptr;
    }
    auto w = std::make_unique<CssEventWriter>(prefix, options);
    if (w->start(why) != 0)
        return nullptr;
    return w;
}
