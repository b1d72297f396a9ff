// The importer's external sort: events by origin time in runs of bounded
// size, spilled to unlinked temporary files and merged k ways.
#include "event_sort.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <queue>
#include <unistd.h>

#include "gxev_fileio.h"

namespace {

// Runs merged at once; more are merged in passes, so open files stay few.
constexpr size_t kFanIn = 64;
// Size of a run's buffer for writing and for reading back. A merge of 64 runs therefore holds
// about 16 MiB of read buffers, besides the current record of each run.
constexpr size_t kIoBytes = 256 * 1024;
// Runs up to this size get their room at once, with some to spare for the
// event that crosses the size.
constexpr size_t kMaxReserve = size_t(1) << 30;
constexpr size_t kEventRoom = 64 * 1024;

// Appends values to a string in the machine's own byte order, without tags or field names. Such
// bytes can be read only by a Decoder that asks for the same types in the same order, which the
// shared field functions below see to.
class Encoder {
public:
    explicit Encoder(std::string* out) : out_(out) {}
    template <typename T>
    void raw(const T& v)
    {
        out_->append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void put(double v) { raw(v); }
    // Widened to 64 bits so that the stored size does not depend on the platform's long.
    void put(long v) { raw(static_cast<int64_t>(v)); }
    void put(bool v) { out_->push_back(v ? 1 : 0); }
    void put(const std::string& s)
    {
        // The length goes first, so text may hold any byte, NUL included; "abc" takes 4 + 3 bytes.
        raw(static_cast<uint32_t>(s.size()));
        out_->append(s);
    }

private:
    std::string* out_;
};

// Reads back what Encoder wrote, without going past the end. The first read that does not fit
// clears ok_, after which every later one fails too, so callers need not test each field: done()
// at the end tells whether all went well and no bytes were left over.
class Decoder {
public:
    Decoder(const char* data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return ok_ && p_ == end_; }
    template <typename T>
    void raw(T* v)
    {
        // take() has already moved p_ past the value, hence the copy from behind it. memcpy is
        // needed because values follow strings of any length and are not aligned.
        if (!take(sizeof *v))
            return;
        std::memcpy(v, p_ - sizeof *v, sizeof *v);
    }
    void get(double* v) { raw(v); }
    void get(long* v)
    {
        int64_t n = 0;
        raw(&n);
        *v = static_cast<long>(n);
    }
    void get(bool* v)
    {
        if (take(1))
            *v = p_[-1] != 0;
    }
    void get(std::string* s)
    {
        // Stays 0 when the length cannot be read; take then fails on ok_ and leaves the string
        // alone.
        uint32_t n = 0;
        raw(&n);
        if (take(n))
            s->assign(p_ - n, n);
    }
    // A count of items of at least one byte each: no more than the bytes left.
    size_t count()
    {
        uint32_t n = 0;
        raw(&n);
        // Tested before getList resizes its vector, so a damaged count cannot ask for far more
        // items than the data could hold.
        if (n > static_cast<size_t>(end_ - p_))
            ok_ = false;
        return ok_ ? n : 0;
    }

private:
    bool take(size_t n)
    {
        // Compares with the bytes left instead of advancing first, since a pointer moved beyond
        // the end would not be valid to compare.
        if (!ok_ || static_cast<size_t>(end_ - p_) < n) {
            ok_ = false;
            return false;
        }
        p_ += n;
        return true;
    }
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

// Every field of each part, in one order for both directions (const parts
// when encoding).
template <typename Io, typename Pick>
void pickFields(Io& io, Pick& p)
{
    // A field added to the struct must be added here too. Events pass through this encoding even
    // when nothing is spilled, so a field left out would come back with its default value.
    io(p.id, p.time, p.net, p.sta, p.chan, p.phase, p.auth, p.uncertainty, p.polarity, p.onset);
}
template <typename Io, typename Arrival>
void arrivalFields(Io& io, Arrival& a)
{
    io(a.pickId, a.phase, a.distance, a.azimuth, a.residual, a.defining);
}
template <typename Io, typename Origin>
void originFields(Io& io, Origin& o)
{
    // The arrivals are not among these fields; encode_event and decode_event handle them as a
    // nested list straight after each origin.
    io(o.id, o.time, o.lat, o.lon, o.depth, o.nass, o.ndef, o.auth, o.algorithm, o.smajax,
       o.sminax, o.strike, o.sdepth, o.stime, o.sdobs, o.slat, o.slon, o.conf, o.evaluationMode, o.evaluationStatus);
}
template <typename Io, typename Magnitude>
void magnitudeFields(Io& io, Magnitude& m)
{
    io(m.id, m.type, m.value, m.originId, m.nsta, m.auth, m.uncertainty);
}
template <typename Io, typename StationMagnitude>
void stationMagnitudeFields(Io& io, StationMagnitude& m)
{
    io(m.id, m.magnitudeId, m.originId, m.sta, m.type, m.phase, m.auth, m.value, m.uncertainty,
       m.pickId);
}
template <typename Io, typename Moment>
void momentFields(Io& io, Moment& m)
{
    // The components are named one by one because put and get take single values, not arrays.
    io(m.originId, m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5], m.scalar, m.auth);
}
template <typename Io, typename Mechanism>
void mechanismFields(Io& io, Mechanism& m)
{
    // Angles not given stay NaN, as doubles are copied byte by byte.
    io(m.originId, m.planes[0][0], m.planes[0][1], m.planes[0][2], m.planes[1][0],
       m.planes[1][1], m.planes[1][2], m.axes[0][0], m.axes[0][1], m.axes[1][0], m.axes[1][1],
       m.axes[2][0], m.axes[2][1], m.auth);
}
template <typename Io, typename Event>
void eventFields(Io& io, Event& e)
{
    io(e.where, e.id, e.shortId, e.name, e.type, e.preferredOriginId, e.preferredMagnitudeId,
       e.auth);
}

// The fold over the comma operator runs strictly from left to right, so the bytes follow the
// argument order. Get does the same, which is what keeps the two in step.
struct Put {
    Encoder& enc;
    template <typename... T>
    void operator()(const T&... v)
    {
        (enc.put(v), ...);
    }
};
struct Get {
    Decoder& dec;
    template <typename... T>
    void operator()(T&... v)
    {
        (dec.get(&v), ...);
    }
};

template <typename T, typename F>
void putList(Encoder& enc, const std::vector<T>& list, F each)
{
    // The item count precedes the items and is what Decoder::count reads back.
    enc.raw(static_cast<uint32_t>(list.size()));
    Put put{enc};
    for (const T& item : list)
        each(put, item);
}
template <typename T, typename F>
void getList(Decoder& dec, std::vector<T>* list, F each)
{
    // The list gets its full size first and is then filled in place. After a failed read the
    // remaining items keep their defaults, and decode_event reports the failure.
    list->resize(dec.count());
    Get get{dec};
    for (T& item : *list)
        each(get, item);
}

}  // namespace

// Appends to *out without clearing it, which is how add packs many events into one buffer. The
// order of the lists must be the same as in decode_event, as nothing in the bytes says which list
// comes next.
void encode_event(const ImpEvent& event, std::string* out)
{
    Encoder enc(out);
    Put put{enc};
    const ImpEvent& e = event;
    eventFields(put, e);
    putList(enc, e.origins, [&](Put& p, const ImpOrigin& o) {
        originFields(p, o);
        putList(enc, o.arrivals, [](Put& q, const ImpArrival& a) { arrivalFields(q, a); });
    });
    putList(enc, e.magnitudes, [](Put& p, const ImpMagnitude& m) { magnitudeFields(p, m); });
    putList(enc, e.stationMagnitudes,
            [](Put& p, const ImpStationMagnitude& m) { stationMagnitudeFields(p, m); });
    putList(enc, e.moments, [](Put& p, const ImpMoment& m) { momentFields(p, m); });
    putList(enc, e.mechanisms, [](Put& p, const ImpMechanism& m) { mechanismFields(p, m); });
    putList(enc, e.picks, [](Put& p, const ImpPick& k) { pickFields(p, k); });
}

// False when the data is too short, has bytes left over or holds an impossible count; *e may then
// be partly filled.
bool decode_event(const char* data, size_t size, ImpEvent* e)
{
    Decoder dec(data, size);
    Get get{dec};
    *e = ImpEvent();
    eventFields(get, *e);
    getList(dec, &e->origins, [&](Get& g, ImpOrigin& o) {
        originFields(g, o);
        getList(dec, &o.arrivals, [](Get& h, ImpArrival& a) { arrivalFields(h, a); });
    });
    getList(dec, &e->magnitudes, [](Get& g, ImpMagnitude& m) { magnitudeFields(g, m); });
    getList(dec, &e->stationMagnitudes,
            [](Get& g, ImpStationMagnitude& m) { stationMagnitudeFields(g, m); });
    getList(dec, &e->moments, [](Get& g, ImpMoment& m) { momentFields(g, m); });
    getList(dec, &e->mechanisms, [](Get& g, ImpMechanism& m) { mechanismFields(g, m); });
    getList(dec, &e->picks, [](Get& g, ImpPick& k) { pickFields(g, k); });
    return dec.done();
}

// The sort key. It must not be NaN, which would break the ordering std::sort and the merge heap
// rely on. An event without origins sorts as time 0.
double sort_time(const ImpEvent& e)
{
    const ImpOrigin* o = e.preferredOrigin();
    return o ? o->time : 0.0;
}

// A sorted run in a temporary file: records of time, seq, size and the
// encoded event, written once, then read from the start.
struct EventSorter::Run {
    // Written to the file as raw bytes ahead of each encoded event: three members of 8 bytes, so
    // there is no padding between them.
    struct Head {
        double time;
        int64_t seq;
        uint64_t size;
    };

    gxev::Fd fd;
    std::string path;  // for messages only: the name is gone
    int level = 0;     // merged from kFanIn runs of the level below
    // Collects output while the run is written and, after finish, holds the chunk being read.
    std::string io;
    // written is the length of the file so far; readAt is the offset of the next chunk to load,
    // and ioPos the position within the loaded one.
    uint64_t written = 0, readAt = 0;
    size_t ioPos = 0;
    // The record last read by next; the merge compares heads without decoding the events.
    Head head{};
    std::string event;

    bool create(const std::string& dir, std::string* error)
    {
        // mkostemp replaces the X's in place, so the string must be writable. The file is unlinked
        // once open: it lives on through the descriptor, and its space is freed when that closes,
        // even if the program dies.
        std::string name = dir + "/.gxevimport-sort-XXXXXX";
        fd = gxev::Fd(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.get() < 0)
            return fail(gxev::errno_text("cannot create a temporary file in", dir), error);
        ::unlink(name.c_str());
        path = name;
        return true;
    }
    bool put(double time, long seq, const char* data, size_t size, std::string* error)
    {
        const Head h{time, seq, size};
        io.append(reinterpret_cast<const char*>(&h), sizeof h).append(data, size);
        // Records are not split to fit, so the buffer may pass kIoBytes by part of one record
        // before it is flushed. What stays below that size waits for finish.
        return io.size() < kIoBytes || flush(error);
    }
    bool flush(std::string* error)
    {
        if (gxev::write_all(fd.get(), io) != 0)
            return fail(gxev::errno_text("cannot write the temporary file", path), error);
        written += io.size();
        io.clear();
        return true;
    }
    // The last write; the buffer's room goes back until the run is read.
    bool finish(std::string* error)
    {
        if (!flush(error))
            return false;
        // Swapping with an empty string releases the memory, which clear() would keep; many
        // finished runs may be waiting at once.
        std::string().swap(io);
        return true;
    }
    // Reads `n` bytes at the read position into *to; false at the end.
    bool read(char* to, size_t n, std::string* error, bool* failed)
    {
        // A request may span several chunks, so a record longer than the buffer is put together
        // piece by piece.
        while (n > 0) {
            if (ioPos == io.size()) {
                // The end of the run: false with *failed untouched, which is how callers tell it
                // from an error.
                if (readAt >= written)
                    return false;
                // The last chunk is cut to what was written: a file of 300 KiB is read as 256 and
                // then 44 KiB. Anything shorter than asked for is a failure.
                io.resize(static_cast<size_t>(std::min<uint64_t>(kIoBytes, written - readAt)));
                const int64_t got = gxev::pread_full(fd.get(), io.data(), io.size(), readAt);
                if (got != static_cast<int64_t>(io.size())) {
                    *failed = true;
                    return fail(gxev::errno_text("cannot read the temporary file", path), error);
                }
                readAt += io.size();
                ioPos = 0;
            }
            const size_t k = std::min(n, io.size() - ioPos);
            std::memcpy(to, io.data() + ioPos, k);
            to += k;
            n -= k;
            ioPos += k;
        }
        return true;
    }
    // The next record into head and event; false at the end or on failure.
    bool next(std::string* error, bool* failed)
    {
        // Running out of data is a normal end only here, between records. Once a head has been
        // read its event must follow, so below any shortfall sets *failed.
        if (!read(reinterpret_cast<char*>(&head), sizeof head, error, failed))
            return false;
        event.resize(static_cast<size_t>(head.size));
        if (read(event.data(), event.size(), error, failed))
            return true;
        *failed = true;
        return fail("the temporary file " + path + " ends inside a record", error);
    }
    static bool fail(const std::string& what, std::string* error)
    {
        *error = what;
        return false;
    }
};

EventSorter::EventSorter(std::string tempDir, size_t runBytes)
    : tempDir_(std::move(tempDir)), runBytes_(runBytes)
{
}

// Defined here, where Run is complete, because destroying the unique_ptrs in runs_ needs the full
// type.
EventSorter::~EventSorter() = default;

bool EventSorter::add(const ImpEvent& e, long seq, std::string* error)
{
    // Room for a whole run at once: a buffer that grew by doubling would
    // hold its old and new copies at the same moment.
    if (buffer_.capacity() < runBytes_ && runBytes_ <= kMaxReserve)
        buffer_.reserve(runBytes_ + kEventRoom);
    // An offset rather than a pointer, as the buffer may move when it grows.
    const size_t offset = buffer_.size();
    encode_event(e, &buffer_);
    entries_.push_back({sort_time(e), seq, offset, buffer_.size() - offset});
    // The event that crosses the limit still belongs to this run, so a run can exceed runBytes_ by
    // up to one event.
    return buffer_.size() < runBytes_ || spill(error);
}

namespace {

template <typename T>
bool earlier(const T& a, const T& b)
{
    // Equal times fall back to seq, so events of the same time keep the order of their sequence
    // numbers. Serves both the in-memory entries and the heads of runs.
    return a.time < b.time || (a.time == b.time && a.seq < b.seq);
}

}  // namespace

bool EventSorter::spill(std::string* error)
{
    // Only the small entries are sorted; the encoded events stay where they are and are written
    // out by offset.
    std::sort(entries_.begin(), entries_.end(), earlier<Entry>);
    auto run = std::make_unique<Run>();
    if (!run->create(tempDir_, error))
        return false;
    ++spilled_;
    for (const Entry& e : entries_)
        if (!run->put(e.time, e.seq, buffer_.data() + e.offset, e.size, error))
            return false;
    if (!run->finish(error))
        return false;
    runs_.push_back(std::move(run));
    entries_.clear();
    buffer_.clear();  // keeps its room for the next run
    // Merging as soon as a level fills bounds the number of open files while input is still
    // arriving.
    return mergeFullLevels(error);
}

bool EventSorter::mergeFullLevels(std::string* error)
{
    // Levels only fall towards the end of runs_, so the last kFanIn runs
    // share a level exactly when that level is full.
    while (runs_.size() >= kFanIn && runs_[runs_.size() - kFanIn]->level == runs_.back()->level) {
        std::vector<std::unique_ptr<Run>> group;
        for (size_t i = runs_.size() - kFanIn; i < runs_.size(); ++i)
            group.push_back(std::move(runs_[i]));
        runs_.resize(runs_.size() - kFanIn);
        auto out = std::make_unique<Run>();
        if (!out->create(tempDir_, error))
            return false;
        ++spilled_;
        out->level = group.back()->level + 1;
        // The empty callback is never called, because with an output run the records are copied
        // instead. The merged runs close their files when group goes out of scope.
        if (!mergeRuns(group, Each(), &out, error))
            return false;
        runs_.push_back(std::move(out));
    }
    return true;
}

// Merges sorted runs, either into *out as still encoded records or, when out is null, by decoding
// each event and handing it to each.
bool EventSorter::mergeRuns(std::vector<std::unique_ptr<Run>>& runs, const Each& each,
                            std::unique_ptr<Run>* out, std::string* error)
{
    bool failed = false;
    // The comparison is reversed because a priority_queue keeps its largest element on top, and
    // here the earliest record must be there.
    auto later = [&runs](size_t a, size_t b) {
        const Run::Head& x = runs[a]->head;
        const Run::Head& y = runs[b]->head;
        return earlier(y, x);
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i]->next(error, &failed))
            heads.push(i);
        else if (failed)
            return false;
    }
    ImpEvent e;
    while (!heads.empty()) {
        Run& r = *runs[heads.top()];
        const size_t i = heads.top();
        // The index leaves the heap before next() replaces the run's head, since changing a head
        // still in the heap would spoil its order. It is pushed back only if the run had another
        // record.
        heads.pop();
        if (out) {
            if (!(*out)->put(r.head.time, static_cast<long>(r.head.seq), r.event.data(),
                             r.event.size(), error))
                return false;
        } else {
            if (!decode_event(r.event.data(), r.event.size(), &e)) {
                *error = "the temporary file " + r.path + " holds a damaged record";
                return false;
            }
            // A callback that returns false ends the work early without an error: the result is
            // still true, and *error is not set.
            if (!each(std::move(e), static_cast<long>(r.head.seq)))
                return true;
        }
        if (r.next(error, &failed))
            heads.push(i);
        else if (failed)
            return false;
    }
    return !out || (*out)->finish(error);
}

bool EventSorter::drain(const Each& each, std::string* error)
{
    // Nothing was spilled, so the events are sorted and decoded straight from memory, without
    // touching the disk.
    if (runs_.empty()) {
        std::sort(entries_.begin(), entries_.end(), earlier<Entry>);
        ImpEvent e;
        for (const Entry& en : entries_) {
            if (!decode_event(buffer_.data() + en.offset, en.size, &e)) {
                *error = "an event did not survive sorting";
                return false;
            }
            if (!each(std::move(e), en.seq))
                return true;
        }
        return true;
    }
    // The events still in memory become a last run, so that the merge below has a single kind of
    // source.
    if (!entries_.empty() && !spill(error))
        return false;
    // Consecutive runs merged into one keep equal times in order of seq.
    while (runs_.size() > kFanIn) {
        std::vector<std::unique_ptr<Run>> merged;
        // Runs of different levels may together exceed the fan-in though no level is full. With 63
        // runs of level 1 and 37 of level 0, one pass makes groups of 64 and 36 and leaves two
        // runs.
        for (size_t i = 0; i < runs_.size(); i += kFanIn) {
            std::vector<std::unique_ptr<Run>> group;
            for (size_t k = i; k < std::min(runs_.size(), i + kFanIn); ++k)
                group.push_back(std::move(runs_[k]));
            auto out = std::make_unique<Run>();
            if (!out->create(tempDir_, error))
                return false;
            ++spilled_;
            // each is passed on but not called while there is an output run.
            if (!mergeRuns(group, each, &out, error))
                return false;
            merged.push_back(std::move(out));
        }
        runs_ = std::move(merged);
    }
    // At most kFanIn runs remain, and this last pass is the one that delivers the events.
    return mergeRuns(runs_, each, nullptr, error);
}
