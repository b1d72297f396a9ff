#include "CssTable.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GxWorkerPool.h"
#include "gx_error.h"
#include "gxev_fileio.h"
#include "gxev_store.h"
#include "gxev_validate.h"

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kMaxLastLine = 4096;
// Bytes of a chunk parsed on a worker: small, so the chunks in flight cost
// little memory; large, so that handing one over costs little next to it.
constexpr uint64_t kChunkBytes = 256 << 10;
// Less than this is left to the one-thread reader.
constexpr uint64_t kMinPool = 256 << 10;
static_assert(kMinPool > kMaxLastLine, "the pool reads more than the last line kept");

// A line without a newline within kChunk bytes of its start.
std::string overlongText(uint64_t length, int width)
{
    return "line too long (" + std::to_string(length) + " characters, at most " +
           std::to_string(width) + ")";
}

int64_t mtimeOf(const struct stat& st)
{
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

using gxev::Fd;

int formatRows(const std::vector<CssRecord>& rows, std::string* text, std::string* why)
{
    std::string line;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string reason;
        if (!rows[i].format(&line, &reason)) {
            if (why)
                *why = rows[i].schema().table + " row " + std::to_string(i + 1) + ": " + reason;
            return -1;
        }
        text->append(line).push_back('\n');
    }
    return 0;
}

}  // namespace

// One chunk of lines, as a worker parsed it: where each line starts, whether
// it is good (its prepared bytes are the next ones in `prepared`) or not (its
// reason is the next one in `whys`). A chunk owns the lines that start in it.
// Its buffers go back to the system when the read ends.
struct CssTable::Chunk {
    struct Line {
        uint64_t offset;
        bool good;
    };
    template <class T>
    using Buffer = std::vector<T, GxevMapAllocator<T>>;
    Buffer<char> text;
    Buffer<unsigned char> prepared;
    Buffer<Line> lines;
    std::vector<std::string> whys;
    uint64_t finish = 0;  // offset after its last line
    int error = 0;        // errno of a failed read
    // The worker that fills the slot and the caller that takes it wait on it.
    std::mutex mutex;
    std::condition_variable changed;
    size_t tag = 0;  // index + 1 of the chunk parsed into this slot
};

// The chunks of one read in flight: workers parse chunk k into slot k % slots
// once the caller has taken chunk k - slots; the caller takes them in order.
struct CssTable::Pipeline {
    Pipeline(const CssSchema& s, const Handler& h, int file, uint64_t from, uint64_t to,
             size_t nslots)
        : schema(s), handler(h), fd(file), base(from), end(to),
          chunks(static_cast<size_t>((to - from + kChunkBytes - 1) / kChunkBytes)), slots(nslots)
    {
    }
    const CssSchema& schema;
    const Handler& handler;
    int fd;
    uint64_t base, end;  // complete lines from base to end
    size_t chunks;
    std::vector<Chunk> slots;
    std::atomic<size_t> next{0};
    // Chunks taken, and whether the read stops: changed under the mutex of the
    // slot whose waiters they wake.
    std::atomic<size_t> taken{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::exception_ptr error;

    Chunk& slotOf(size_t k) { return slots[k % slots.size()]; }

    void fail(std::exception_ptr e)
    {
        {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (!error)
                error = e;
        }
        for (Chunk& c : slots) {
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                stop = true;
            }
            c.changed.notify_all();
        }
    }

    // Caller: waits for chunk k; false when the read stops.
    bool waitParsed(size_t k)
    {
        Chunk& c = slotOf(k);
        std::unique_lock<std::mutex> lock(c.mutex);
        c.changed.wait(lock, [&] { return stop || c.tag == k + 1; });
        return !stop;
    }
    // Caller: chunk k is taken, its slot is free for chunk k + slots.
    void taken1(size_t k)
    {
        Chunk& c = slotOf(k);
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            taken = k + 1;
        }
        c.changed.notify_all();
    }

    // Worker: parses chunks until none is left.
    void work()
    {
        CssRow row;
        std::string why;
        std::vector<char> scan;
        try {
            for (;;) {
                const size_t k = next.fetch_add(1);
                if (k >= chunks)
                    return;
                Chunk& c = slotOf(k);
                {
                    std::unique_lock<std::mutex> lock(c.mutex);
                    c.changed.wait(lock, [&] { return stop || taken + slots.size() > k; });
                    if (stop)
                        return;
                }
                const int error = parse(k, c, row, why, scan);
                {
                    std::lock_guard<std::mutex> lock(c.mutex);
                    c.tag = k + 1;
                    c.error = error;
                }
                c.changed.notify_all();
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Reads `n` bytes at `at` onto the end of the chunk's text; errno or 0.
    int readMore(Chunk& c, uint64_t at, size_t n) const
    {
        const size_t old = c.text.size();
        c.text.resize(old + n);
        const int64_t got = gxev::pread_full(fd, c.text.data() + old, n, at);
        if (got < 0)
            return errno;
        return static_cast<size_t>(got) == n ? 0 : EIO;  // cut while we read
    }

    int parse(size_t k, Chunk& c, CssRow& row, std::string& why, std::vector<char>& scan) const
    {
        c.text.clear();
        c.prepared.clear();
        c.lines.clear();
        if (c.lines.capacity() == 0) {
            // Room for a chunk of good rows, so that the buffers seldom grow.
            const size_t rows = kChunkBytes / (static_cast<size_t>(schema.width) + 1) + 64;
            c.text.reserve(kChunkBytes + 2 * 4096);  // and the end of its last line
            c.lines.reserve(rows);
            c.prepared.reserve(rows * handler.size);
        }
        c.whys.clear();
        const uint64_t a = base + k * kChunkBytes;
        const uint64_t b = std::min(a + kChunkBytes, end);
        // One byte before the chunk tells whether a line starts at its first.
        const uint64_t from = a == base ? a : a - 1;
        if (const int e = readMore(c, from, static_cast<size_t>(b - from)))
            return e;
        size_t s = 0;
        if (a != base) {
            const void* nl = std::memchr(c.text.data(), '\n', c.text.size());
            if (!nl)
                return 0;  // inside a line that started before
            s = static_cast<size_t>(static_cast<const char*>(nl) - c.text.data()) + 1;
        }
        size_t searched = s;
        while (from + s < b) {
            const void* nl =
                std::memchr(c.text.data() + searched, '\n', c.text.size() - searched);
            if (!nl) {
                // The last line goes on past the chunk (it ends before `end`).
                const uint64_t at = from + c.text.size();
                if (c.text.size() - s >= kChunk) {
                    const uint64_t nl = scanToNewline(at, scan);
                    c.lines.push_back({from + s, false});
                    c.whys.push_back(overlongText(nl - (from + s), schema.width));
                    c.finish = nl + 1;
                    return errno;
                }
                searched = c.text.size();
                const size_t more = static_cast<size_t>(
                    std::min<uint64_t>(std::max<size_t>(4096, c.text.size() - s), end - at));
                if (const int e = readMore(c, at, more))
                    return e;
                continue;
            }
            const size_t e = static_cast<size_t>(static_cast<const char*>(nl) - c.text.data());
            take(std::string_view(c.text.data() + s, e - s), from + s, c, row, why);
            s = searched = e + 1;
            c.finish = from + s;
        }
        return 0;
    }

    // Offset of the first newline at or after `at` (there is one before
    // `end`), read through a scratch buffer; errno is set when it fails.
    uint64_t scanToNewline(uint64_t at, std::vector<char>& scan) const
    {
        errno = 0;
        scan.resize(64 << 10);
        while (at < end) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(scan.size(), end - at));
            const int64_t got = gxev::pread_full(fd, scan.data(), n, at);
            if (got != static_cast<int64_t>(n)) {
                errno = got < 0 ? errno : EIO;
                return at;
            }
            if (const void* nl = std::memchr(scan.data(), '\n', n))
                return at + static_cast<uint64_t>(static_cast<const char*>(nl) - scan.data());
            at += n;
        }
        errno = EIO;
        return at;
    }

    void take(std::string_view line, uint64_t offset, Chunk& c, CssRow& row,
              std::string& why) const
    {
        if (line.size() >= kChunk) {
            c.lines.push_back({offset, false});
            c.whys.push_back(overlongText(line.size(), schema.width));
            return;
        }
        if (css_parse_row(schema, line, &row, &why) != 0 || css_check_values(row, &why) != 0) {
            c.lines.push_back({offset, false});
            c.whys.push_back(why);
            return;
        }
        c.lines.push_back({offset, true});
        const size_t at = c.prepared.size();
        c.prepared.resize(at + handler.size);
        handler.prepare(row, c.prepared.data() + at);
    }
};

CssTable::CssTable(const CssSchema& schema, std::string path)
    : schema_(&schema), path_(std::move(path)),
      rowOffsets_(static_cast<uint64_t>(schema.width) + 1)
{
}

void CssRowOffsets::push(uint64_t offset)
{
    if (flat) {
        flat_.push_back(offset);
    } else if (n_ == 0 || offset != last_ + stride_) {
        runs_.push_back(Run{n_, offset});
        // Runs of a row or two cost more than offsets.
        if (runs_.size() > 1024 && runs_.size() * 4 > n_) {
            flat_.reserve(n_ + n_ / 8 + 1024);
            for (size_t r = 0; r < n_; ++r)
                flat_.push_back((*this)[r]);
            flat_.push_back(offset);
            std::vector<Run>().swap(runs_);
            flat = true;
        }
    }
    ++n_;
    last_ = offset;
}

void CssRowOffsets::pushRun(uint64_t offset, uint64_t n)
{
    if (n == 0)
        return;
    if (flat) {
        for (uint64_t r = 0; r < n; ++r)
            push(offset + r * stride_);
        return;
    }
    push(offset);
    n_ += n - 1;
    last_ = offset + (n - 1) * stride_;
}

uint64_t CssRowOffsets::operator[](size_t record) const
{
    if (flat)
        return flat_[record];
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), record,
                                     [](size_t r, const Run& run) { return r < run.first; });
    const Run& run = *(it - 1);
    return run.offset + (record - run.first) * stride_;
}

void CssRowOffsets::clear()
{
    std::vector<Run>().swap(runs_);
    std::vector<uint64_t>().swap(flat_);
    flat = false;
    n_ = 0;
    last_ = 0;
}

void CssTable::clear()
{
    exists_ = false;
    consumed_ = seen_ = 0;
    mtimeNs_ = 0;
    dev_ = ino_ = 0;
    lastLine_.clear();
    lines_ = malformed_ = 0;
    rowOffsets_.clear();
    skips_.clear();
    skipped_.clear();
}

void CssTable::skipOnNextRead(std::vector<CssSkip> ranges, uint64_t dev, uint64_t ino)
{
    skips_ = std::move(ranges);
    skipsDev_ = dev;
    skipsIno_ = ino;
}

long CssTable::readSkipped(const std::vector<CssSkip>& ranges,
                           const std::vector<int64_t>& firstRecords, const Handler& handler,
                           GxWorkerPool& pool, int nworkers)
{
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return gx_register_error(0, "CssTable::readSkipped: Cannot open %s: %s\n",
                                 path_.c_str(), std::strerror(errno));
    if (static_cast<uint64_t>(st.st_dev) != dev_ || static_cast<uint64_t>(st.st_ino) != ino_)
        return gx_register_error(0, "CssTable::readSkipped: %s was replaced; reset first\n",
                                 path_.c_str());
    // A range parsed: each line's prepared bytes, and whether it was good.
    // Rows left unread were good rows: one that no longer parses has changed
    // under the view, and the next check finds the table rewritten.
    struct Parsed {
        std::vector<unsigned char> prepared;
        std::vector<uint8_t> good;
        bool failed = false;
    };
    const bool inline1 = pool.onWorker();
    const int n = inline1 ? 1 : ((nworkers <= 0 || nworkers > pool.size()) ? pool.size() : nworkers);
    const size_t batch = static_cast<size_t>(4 * n);
    long rows = 0;
    std::vector<Parsed> parsed(batch);
    for (size_t first = 0; first < ranges.size(); first += batch) {
        const size_t count = std::min(batch, ranges.size() - first);
        std::atomic<size_t> next{0};
        const auto work = [&](int, int) {
            CssRow row;
            std::string why, text;
            for (size_t j = next++; j < count; j = next++) {
                const CssSkip& r = ranges[first + j];
                Parsed& p = parsed[j];
                p.prepared.clear();
                p.good.clear();
                text.resize(static_cast<size_t>(r.to - r.from));
                p.failed = gxev::pread_full(fd.get(), text.data(), text.size(), r.from) !=
                           static_cast<int64_t>(text.size());
                for (size_t s = 0; !p.failed && s < text.size();) {
                    size_t e = text.find('\n', s);
                    if (e == std::string::npos)
                        e = text.size();
                    const bool good =
                        css_parse_row(*schema_, std::string_view(text.data() + s, e - s), &row,
                                      &why) == 0 &&
                        css_check_values(row, &why) == 0;
                    p.good.push_back(good);
                    if (good) {
                        const size_t at = p.prepared.size();
                        p.prepared.resize(at + handler.size);
                        handler.prepare(row, p.prepared.data() + at);
                    }
                    s = e + 1;
                }
            }
        };
        if (inline1)
            work(0, 1);
        else
            pool.run(work, n);
        for (size_t j = 0; j < count; ++j) {
            const Parsed& p = parsed[j];
            if (p.failed)
                return gx_register_error(0, "CssTable::readSkipped: Cannot read %s\n",
                                         path_.c_str());
            bytesRead_ += ranges[first + j].to - ranges[first + j].from;
            size_t good = 0;
            for (size_t line = 0; line < p.good.size(); ++line) {
                if (!p.good[line])
                    continue;
                handler.take(p.prepared.data() + handler.size * good++,
                             static_cast<long>(firstRecords[first + j] + static_cast<int64_t>(line)));
                ++rows;
            }
        }
    }
    return rows;
}

CssTableChange CssTable::check()
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0)
        return exists_ ? CssTableChange::Reset : CssTableChange::None;
    if (!exists_)
        return st.st_size > 0 ? CssTableChange::Grown : CssTableChange::None;
    if (static_cast<uint64_t>(st.st_dev) != dev_ || static_cast<uint64_t>(st.st_ino) != ino_)
        return CssTableChange::Reset;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size == seen_ && mtimeOf(st) == mtimeNs_)
        return CssTableChange::None;
    // A partial last line was never read: a writer may complete it, or cut
    // it back (a writer died in it) and append, and neither is a rewrite.
    const bool partialTail = seen_ > consumed_;
    if (size < consumed_ || (size == seen_ && !partialTail))
        return CssTableChange::Reset;
    if (!lastLine_.empty()) {
        // An append leaves the last line we read where it was.
        Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0)
            return CssTableChange::Reset;
        std::string again(lastLine_.size(), '\0');
        const int64_t n = gxev::pread_full(fd.get(), again.data(), again.size(),
                                          consumed_ - lastLine_.size());
        bytesChecked_ += n > 0 ? static_cast<uint64_t>(n) : 0;
        if (n != static_cast<int64_t>(again.size()) || again != lastLine_)
            return CssTableChange::Reset;
    }
    return size == consumed_ ? CssTableChange::None : CssTableChange::Grown;
}

namespace {
std::atomic<long> namedMalformedLimit{-1};
}

void CssTable::setNamedMalformedLimit(long n)
{
    namedMalformedLimit = n;
}

void CssTable::complain(long lineNo, const std::string& what)
{
    ++malformed_;
    const long limit = namedMalformedLimit.load(std::memory_order_relaxed);
    if (limit < 0 || malformed_ <= limit)
        gx_complain(0, "%s:%ld: %s\n", path_.c_str(), lineNo, what.c_str());
    else if (malformed_ == limit + 1)
        gx_complain(0, "%s: more malformed lines from line %ld on are skipped without a word "
                       "(malformedRows() counts them)\n",
                    path_.c_str(), lineNo);
}

void CssTable::keepLastLine(std::string_view lineWithNewline)
{
    if (lineWithNewline.size() <= kMaxLastLine)
        lastLine_.assign(lineWithNewline.data(), lineWithNewline.size());
    else
        lastLine_.clear();
}

void CssTable::consumeLine(std::string_view line, const Sink& sink, uint64_t offset)
{
    ++lines_;
    if (css_parse_row(*schema_, line, &row_, &why_) != 0 || css_check_values(row_, &why_) != 0) {
        complain(lines_, why_);
        return;
    }
    const long record = static_cast<long>(rowOffsets_.size());
    rowOffsets_.push(offset);
    if (sink)
        sink(row_, record);
}

// Whether a line starts at `offset`: the file's start, or a newline before it.
bool CssTable::lineStartsAt(int fd, uint64_t offset)
{
    char c = 0;
    return offset == 0 || (gxev::pread_full(fd, &c, 1, offset - 1) == 1 && c == '\n');
}

int CssTable::runPipeline(int fd, uint64_t end, const Handler& handler, GxWorkerPool& pool,
                          int n)
{
    Pipeline p(*schema_, handler, fd, consumed_, end, static_cast<size_t>(n) + 2);
    int error = 0;
    pool.run([&p](int, int) { p.work(); }, n, [&] {
        try {
            for (size_t k = 0; k < p.chunks; ++k) {
                if (!p.waitParsed(k))
                    return;
                const Chunk& c = p.slotOf(k);
                if (c.error) {
                    error = c.error;
                    p.fail(nullptr);
                    return;
                }
                size_t good = 0, bad = 0;
                for (const Chunk::Line& line : c.lines) {
                    ++lines_;
                    if (!line.good) {
                        complain(lines_, c.whys[bad++]);
                        continue;
                    }
                    const long record = static_cast<long>(rowOffsets_.size());
                    rowOffsets_.push(line.offset);
                    handler.take(c.prepared.data() + handler.size * good++, record);
                }
                if (!c.lines.empty())
                    consumed_ = c.finish;
                p.taken1(k);
            }
        } catch (...) {
            p.fail(std::current_exception());
        }
    });
    bytesRead_ += consumed_ - p.base;
    if (p.error)
        std::rethrow_exception(p.error);
    if (error) {
        errno = error;
        return -1;
    }
    return 0;
}

int CssTable::readOnPool(int fd, uint64_t size, const Handler& handler, GxWorkerPool& pool,
                         int nworkers)
{
    std::vector<CssSkip> skips;
    skips.swap(skips_);
    struct stat st {};
    if (consumed_ != 0 || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != skipsDev_ ||
        static_cast<uint64_t>(st.st_ino) != skipsIno_)
        skips.clear();  // ranges are for a whole read of the file they were found in
    if (size < consumed_ + kMinPool)
        return 0;
    // The end of the last complete line.
    uint64_t end = size;
    {
        std::vector<char> tail(64 << 10);
        while (end > consumed_) {
            const uint64_t at = end - std::min<uint64_t>(tail.size(), end - consumed_);
            const size_t n = static_cast<size_t>(end - at);
            if (gxev::pread_full(fd, tail.data(), n, at) != static_cast<int64_t>(n))
                return -1;
            if (const void* nl = memrchr(tail.data(), '\n', n)) {
                end = at + static_cast<uint64_t>(static_cast<const char*>(nl) - tail.data()) + 1;
                break;
            }
            end = at;
        }
    }
    if (end < consumed_ + kMinPool)
        return 0;
    const int n = (nworkers <= 0 || nworkers > pool.size()) ? pool.size() : nworkers;
    for (const CssSkip& k : skips) {
        if (k.from < consumed_ || k.to > end || k.to <= k.from || !lineStartsAt(fd, k.from) ||
            !lineStartsAt(fd, k.to))
            break;
        if (k.from > consumed_ && runPipeline(fd, k.from, handler, pool, n) != 0)
            return -1;
        if (consumed_ != k.from)
            break;  // the lines are not where the caller said: read the rest
        lines_ += k.lines;
        if (handler.skip)
            handler.skip(k, static_cast<long>(rowOffsets_.size()));
        rowOffsets_.pushRun(k.from, static_cast<uint64_t>(k.rows));
        consumed_ = k.to;
        skipped_.push_back(k);
    }
    if (consumed_ < end && runPipeline(fd, end, handler, pool, n) != 0)
        return -1;
    // The last line, for check() to see that later growth is an append (the
    // region is longer than any line kept).
    std::vector<char> last(kMaxLastLine + 1);
    if (gxev::pread_full(fd, last.data(), last.size(), end - last.size()) !=
        static_cast<int64_t>(last.size()))
        return -1;
    const char* before = static_cast<const char*>(memrchr(last.data(), '\n', last.size() - 1));
    if (before)
        keepLastLine(std::string_view(before + 1, static_cast<size_t>(last.data() + last.size() -
                                                                      before - 1)));
    else
        lastLine_.clear();
    return 0;
}

long CssTable::readNew(const Sink& sink)
{
    return read(sink, nullptr, nullptr, 0);
}

long CssTable::readNew(const Handler& handler, GxWorkerPool& pool, int nworkers)
{
    std::vector<unsigned char> scratch;
    return read(sinkOf(handler, &scratch), pool.onWorker() ? nullptr : &handler, &pool, nworkers);
}

CssTable::Sink CssTable::sinkOf(const Handler& handler, std::vector<unsigned char>* scratch)
{
    scratch->resize(handler.size);
    return [&handler, scratch](const CssRow& row, long record) {
        handler.prepare(row, scratch->data());
        handler.take(scratch->data(), record);
    };
}

long CssTable::read(const Sink& sink, const Handler* handler, GxWorkerPool* pool, int nworkers)
{
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT && !exists_)
            return 0;
        return gx_register_error(0, "CssTable::readNew: Cannot open %s: %s\n", path_.c_str(),
                                 std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return gx_register_error(0, "CssTable::readNew: %s is not a regular file\n",
                                 path_.c_str());
    if (exists_ && (static_cast<uint64_t>(st.st_dev) != dev_ ||
                    static_cast<uint64_t>(st.st_ino) != ino_))
        return gx_register_error(0, "CssTable::readNew: %s was replaced; reset first\n",
                                 path_.c_str());

    const long linesBefore = lines_;
    skipped_.clear();
    const int onPool = handler ? readOnPool(fd.get(), static_cast<uint64_t>(st.st_size),
                                            *handler, *pool, nworkers)
                               : 0;
    skips_.clear();
    if (onPool != 0)
        return gx_register_error(0, "CssTable::readNew: Cannot read %s: %s\n", path_.c_str(),
                                 std::strerror(errno));
    std::vector<char> buf(kChunk);
    size_t have = 0;          // bytes in buf, starting at file offset consumed_
    bool skipping = false;    // inside a line longer than the buffer
    uint64_t skipStart = 0;
    for (;;) {
        const size_t wanted = buf.size() - have;
        const int64_t n = gxev::pread_full(fd.get(), buf.data() + have, wanted, consumed_ + have);
        if (n < 0)
            return gx_register_error(0, "CssTable::readNew: Cannot read %s: %s\n", path_.c_str(),
                                     std::strerror(errno));
        bytesRead_ += static_cast<uint64_t>(n);
        have += static_cast<size_t>(n);
        size_t start = 0;
        for (;;) {
            const void* nl = std::memchr(buf.data() + start, '\n', have - start);
            if (!nl)
                break;
            const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - buf.data());
            if (skipping) {
                ++lines_;
                complain(lines_, overlongText(consumed_ + end - skipStart, schema_->width));
                skipping = false;
                lastLine_.clear();
            } else {
                consumeLine(std::string_view(buf.data() + start, end - start), sink,
                            consumed_ + start);
                keepLastLine(std::string_view(buf.data() + start, end + 1 - start));
            }
            start = end + 1;
        }
        consumed_ += start;
        std::memmove(buf.data(), buf.data() + start, have - start);
        have -= start;
        if (have == buf.size()) {
            // No newline in a whole buffer: not a row of any table. Drop it and
            // report the line once its end is found.
            if (!skipping)
                skipStart = consumed_;
            skipping = true;
            consumed_ += have;
            have = 0;
            continue;
        }
        if (static_cast<size_t>(n) < wanted) {
            // At the end: make sure the size we remember is the one we read up to,
            // or a write between the last read and the stat would look like a
            // rewrite next time.
            struct stat after {};
            if (::fstat(fd.get(), &after) != 0)
                return gx_register_error(0, "CssTable::readNew: Cannot stat %s: %s\n",
                                         path_.c_str(), std::strerror(errno));
            if (static_cast<uint64_t>(after.st_size) > consumed_ + have)
                continue;
            st = after;
            break;
        }
    }
    if (skipping) {
        // The overlong line has no end yet; read it again next time from its start.
        consumed_ = skipStart;
        have = 0;
    }
    exists_ = true;
    seen_ = consumed_ + have;
    mtimeNs_ = mtimeOf(st);
    dev_ = static_cast<uint64_t>(st.st_dev);
    ino_ = static_cast<uint64_t>(st.st_ino);
    return lines_ - linesBefore;
}

bool CssTable::readRow(long record, std::string* line) const
{
    if (record < 0 || record >= rowCount())
        return false;
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    std::string buf(static_cast<size_t>(schema_->width) + 2, '\0');
    const int64_t n = gxev::pread_full(fd.get(), buf.data(), buf.size(),
                                rowOffsets_[static_cast<size_t>(record)]);
    if (n <= 0)
        return false;
    buf.resize(static_cast<size_t>(n));
    const size_t nl = buf.find('\n');
    if (nl == std::string::npos)
        return false;
    buf.resize(nl);
    *line = std::move(buf);
    return true;
}

int css_append_rows(const std::string& path, const std::vector<CssRecord>& rows,
                    std::string* why)
{
    std::string text;
    if (formatRows(rows, &text, why) != 0)
        return -1;
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        if (why)
            *why = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (gxev::write_all(fd.get(), text) != 0) {
        if (why)
            *why = "cannot write " + path + ": " + std::strerror(errno);
        return -1;
    }
    return 0;
}

int css_write_table(const std::string& path, const std::vector<CssRecord>& rows,
                    std::string* why)
{
    std::string text;
    if (formatRows(rows, &text, why) != 0)
        return -1;
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string tmp;
    Fd fd(gxev::create_temp(path, 0644, replacing ? &old : nullptr, &tmp));
    if (fd.get() < 0) {
        if (why)
            *why = gxev::errno_text("cannot create a temporary file beside", path);
        return -1;
    }
    if (gxev::write_all(fd.get(), text) != 0 || gxev::sync_fd(fd.get()) != 0) {
        if (why)
            *why = gxev::errno_text("cannot write", tmp);
        ::unlink(tmp.c_str());
        return -1;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        if (why)
            *why = gxev::errno_text("cannot rename " + tmp + " to", path);
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}
