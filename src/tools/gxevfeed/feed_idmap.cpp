// The id map file: written ahead, checked against the event table on load.
#include "feed_idmap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CssTable.h"
#include "gx_number.h"

namespace {

// Times are written with three decimals, so 1700000000.12345 becomes 1700000000.123, and NaN or
// infinity becomes "-", which parseNumber() reads back as NaN.
std::string numberText(double v)
{
    if (!std::isfinite(v))
        return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

bool parseNumber(const std::string& t, double* v)
{
    // Only a lone "-" means unknown; a time before 1970 such as -5.000 goes on to the number
    // reader.
    if (t == "-") {
        *v = NAN;
        return true;
    }
    return gx_read_double_nearest(t, v);
}

// "evid prefor updated origintime fingerprint publicid": the id is the rest.
bool parseLine(const std::string& line, std::string* id, IdEntry* e)
{
    // Each of the five fields must be followed by a blank, and the public id may hold blanks
    // itself because it takes all that is left. In "12 34 - 1699999990.500 ab us 1" the evid is
    // 12, the prefor 34, the update time unknown, the fingerprint "ab" and the id "us 1". An empty
    // fingerprint or id makes the line malformed.
    std::string f[5];
    size_t pos = 0;
    for (std::string& field : f) {
        const size_t blank = line.find(' ', pos);
        if (blank == std::string::npos)
            return false;
        field = line.substr(pos, blank - pos);
        pos = blank + 1;
    }
    *id = line.substr(pos);
    e->fingerprint = f[4];
    return !id->empty() && !f[4].empty() && gx_read_long(f[0], &e->evid) &&
           gx_read_long(f[1], &e->prefor) && parseNumber(f[2], &e->updated) &&
           parseNumber(f[3], &e->originTime);
}

std::string readAll(int fd)
{
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

// The reason an open of the id map failed; a link there is refused, since
// following it would let another user choose the file this follower writes.
std::string openFailure(const std::string& path)
{
    // errno must still be the one open() left, so this is called before any other system call.
    // O_NOFOLLOW makes open() fail with ELOOP on a link.
    if (errno == ELOOP)
        return path + " is a symbolic link: the id map is written only as a regular file, "
                      "never through a link";
    return path + ": " + std::strerror(errno);
}
}  // namespace

FeedIdMap::~FeedIdMap()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool FeedIdMap::lock(const std::string& prefix, std::string* error)
{
    const std::string path = prefix + ".idmap";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = openFailure(path);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = path + ": another follower is writing this database";
        ::close(fd);
        return false;
    }
    // The old descriptor goes only once the new lock is held, so a failed call leaves an earlier
    // lock in place. Closing the descriptor is what gives the lock up.
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = fd;
    return true;
}

bool FeedIdMap::load(const std::string& prefix, std::string* error)
{
    prefix_ = prefix;
    path_ = prefix + ".idmap";
    map_.clear();
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        *error = openFailure(path_);
        return false;
    }
    std::string text = readAll(fd);
    // A line cut short by a crash was never confirmed by its rows: drop it.
    const size_t complete = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    // The cut is made in the file too, not just in memory: the next append() would otherwise
    // continue the torn line and make one malformed line of the two. With no newline at all,
    // complete is 0 and the file is emptied.
    if (complete != text.size() && ::ftruncate(fd, static_cast<off_t>(complete)) != 0) {
        *error = path_ + ": cannot cut the torn last line: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::close(fd);
    text.resize(complete);

    // The last event row of each evid decides which lines were committed.
    std::unordered_map<long, long> prefor;
    const CssSchema& schema = *css_schema("event");
    const int fEvid = schema.fieldIndex("evid"), fPrefor = schema.fieldIndex("prefor");
    CssTable events(schema, prefix + ".event");
    if (events.readNew([&](const CssRow& row, long) {
            prefor[row.integer(fEvid)] = row.integer(fPrefor);
        }) < 0) {
        *error = prefix + ".event: cannot read";
        return false;
    }
    // And the time of the origin it names: a line written ahead with ids
    // another writer's rows took (a crash before its correction) names an
    // event row of another event, whose origin is at another time.
    std::unordered_map<long, double> originTime;
    // NAN stays for an origin that has no row, and a comparison with NaN is false, so a line
    // naming such an origin is not confirmed. Deletions have no origin to look up.
    for (const auto& [evid, orid] : prefor)
        if (orid >= 0)
            originTime[orid] = NAN;
    const CssSchema& origins = *css_schema("origin");
    const int fOrid = origins.fieldIndex("orid"), fTime = origins.fieldIndex("time");
    CssTable originTable(origins, prefix + ".origin");
    if (originTable.readNew([&](const CssRow& row, long) {
            const auto it = originTime.find(row.integer(fOrid));
            if (it != originTime.end())
                it->second = row.number(fTime);
        }) < 0) {
        *error = prefix + ".origin: cannot read";
        return false;
    }
    // Rounding to three decimals moves a time by up to 0.0005 s, and 0.0006 leaves room for
    // floating-point error: a row at .1234 matches a line at .123. A deletion needs only the evid
    // and the negative prefor to agree.
    auto confirmed = [&](const IdEntry& e) {
        const auto it = prefor.find(e.evid);
        if (it == prefor.end() || it->second != e.prefor)
            return false;
        // Lines hold the time to the millisecond.
        return e.deleted() || std::fabs(originTime[e.prefor] - e.originTime) < 0.0006;
    };
    size_t start = 0;
    long lineNo = 0;
    // The text is empty or ends in a newline after the cut, so find() succeeds on each pass.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        std::string id;
        IdEntry e;
        if (!parseLine(line, &id, &e)) {
            *error = path_ + ":" + std::to_string(lineNo) + ": malformed line";
            return false;
        }
        // Later lines replace earlier ones, but only if confirmed. If an event has a line with
        // prefor 34 and a crash came after the line for 35 but before its row, the table still
        // says 34, so the older line is kept and the newer dropped.
        if (confirmed(e))
            map_[id] = e;
    }
    return true;
}

bool FeedIdMap::append(const IdEntries& entries, std::string* error)
{
    if (entries.empty())
        return true;
    std::string text;
    for (const auto& [id, e] : entries) {
        text += std::to_string(e.evid) + " " + std::to_string(e.prefor) + " " +
                numberText(e.updated) + " " + numberText(e.originTime) + " " + e.fingerprint +
                " " + id + "\n";
    }
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = openFailure(path_);
        return false;
    }
    // A write may take only part of the text, so the loop goes on from the first byte not yet
    // written, and a signal just repeats the call.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = path_ + ": write failed: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The lines must be on disk before write() lets the rows go out; a row that survived a crash
    // without its line would be an event the map does not know. A failed flush therefore counts as
    // a failed append.
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    if (!synced) {
        *error = path_ + ": cannot flush to disk: " + std::strerror(errno);
        return false;
    }
    for (const auto& [id, e] : entries)
        map_[id] = e;
    return true;
}

// If the row append fails, map_ already holds the entries written ahead of it, so the caller has
// to reload() before using the map again.
bool FeedIdMap::write(GxEventWriter* writer, const GxEventBatch& batch, const PlaceIds& place,
                      std::string* error)
{
    if (!batch.assignIds)  // no new ids: the lines are what is written
        return append(place(GxEventIds()), error) && writer->append(batch, nullptr, error) == 0;
    GxEventIds predicted, first;
    if (writer->nextIds(&predicted, error) != 0)
        return false;
    const IdEntries ahead = place(predicted);
    // The order matters: when the lines cannot be written, the || keeps the rows from being
    // written at all.
    if (!append(ahead, error) || writer->append(batch, &first, error) != 0)
        return false;
    // If evid 101 was predicted but another writer took it and the row got 102, the line for 101
    // names a foreign event. The whole batch is then appended again with the real ids, and these
    // later entries replace the first ones in map_.
    const IdEntries placed = place(first);
    for (size_t i = 0; i < placed.size(); ++i)
        if (placed[i].second.evid != ahead[i].second.evid ||
            placed[i].second.prefor != ahead[i].second.prefor)
            return append(placed, error);
    return true;
}
