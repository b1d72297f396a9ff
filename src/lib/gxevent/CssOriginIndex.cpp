// The origin table's side index: scanning the table into blocks, checking a
// stored index against the table, and storing it through a temporary file and
// a rename, so that a reader killed at any moment leaves the old index, the
// new one, or a temporary file the next open removes.
#include "CssOriginIndex_p.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GxWorkerPool.h"
#include "gxev_fileio.h"
#include "gxev_validate.h"

namespace {

// A stored index opens with these three values and load refuses a file that differs in one of
// them. Header and blocks are written as raw memory, so a change to CssOriginBlock that keeps its
// size needs a new kVersion: the stored blockSize only shows a change of size.
constexpr char kMagic[8] = {'G', 'X', 'E', 'V', 'I', 'D', 'X', '1'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kByteOrder = 0x01020304;
constexpr size_t kTailBytes = 256;
constexpr uint64_t kMaxLine = 1 << 20;  // longer lines are malformed rows anyway
std::atomic<uint64_t> blockBytesSetting{512 << 10};

// Xors in each byte, then multiplies, wrapping at 64 bits. Results are kept in index files
// (checksum, tail hashes) and in cache file names, so a change here makes stored indexes fail
// their checksum and moves the cached ones to other names.
uint64_t fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

int64_t mtimeOf(const struct stat& st)
{
    // The cast comes before the product so that it is taken in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string hex(uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Hash of the last bytes of a block, as stored with it.
bool tailHashOf(int fd, const CssOriginBlock& b, uint64_t* hash)
{
    // A block shorter than kTailBytes is hashed whole. For from 0 and to 600 the bytes hashed are
    // 344 to 599, the closing newline included.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(b.to - b.from, kTailBytes));
    std::string tail(n, '\0');
    if (gxev::pread_full(fd, tail.data(), n, b.to - n) != static_cast<int64_t>(n))
        return false;
    *hash = fnv(tail.data(), n);
    return true;
}

// Fields of a row the index keeps: the row's id, the origin it points at,
// and for origins the place bounds.
struct IndexFields {
    // The place fields stay -1 for event and netmag tables; scanBlock takes time < 0 as the sign
    // to keep no place bounds.
    int key, link, time = -1, lat = -1, lon = -1, depth = -1;
    IndexFields(const CssSchema& s, CssIndexKind kind)
        : key(s.fieldIndex(kind == CssIndexKind::Origin ? "orid"
                           : kind == CssIndexKind::Event ? "evid"
                                                         : "magid")),
          link(s.fieldIndex(kind == CssIndexKind::Event ? "prefor" : "orid"))
    {
        if (kind == CssIndexKind::Origin) {
            time = s.fieldIndex("time");
            lat = s.fieldIndex("lat");
            lon = s.fieldIndex("lon");
            depth = s.fieldIndex("depth");
        }
    }
};

// Scans the lines that start in [a, b) (a is a line start, or the line that
// runs across it belongs to the block before) up to `end`, the end of the
// last complete line. Returns false when the file cannot be read.
bool scanBlock(int fd, const CssSchema& schema, CssIndexKind kind, uint64_t a, uint64_t b,
               uint64_t end, bool aIsLineStart, CssOriginBlock* out)
{
    const IndexFields f(schema, kind);
    std::string text;
    // Starting one byte early shows whether a itself starts a line. With a = 1024 and a newline at
    // byte 1023, nl is 0, s becomes 1 and the first line taken starts at 1024. Without that byte
    // the line would be skipped here, and the block before leaves it out too.
    const uint64_t from = aIsLineStart ? a : a - 1;
    // The 4096 bytes past b are for the last line of the block, which starts before b but may end
    // after it. If they do not suffice, the loop below doubles the span and reads it again from
    // the start.
    uint64_t to = std::min(b + 4096, end);
    for (;;) {
        text.resize(static_cast<size_t>(to - from));
        if (gxev::pread_full(fd, text.data(), text.size(), from) !=
            static_cast<int64_t>(text.size()))
            return false;
        // Enough once the line that starts last before b has its newline.
        const size_t lastStart = text.rfind('\n', static_cast<size_t>(b - from) - 1);
        const size_t probe = lastStart == std::string::npos ? 0 : lastStart + 1;
        // The size limit keeps one huge line from pulling the rest of the table into memory; such
        // a line is then followed to its newline in small pieces further down.
        if (to == end || text.find('\n', probe) != std::string::npos || to - from > b - a + kMaxLine)
            break;
        to = std::min(end, to + (to - from));
    }
    size_t s = 0;
    if (!aIsLineStart) {
        const size_t nl = text.find('\n');
        if (nl == std::string::npos || from + nl + 1 >= b) {
            out->from = out->to = std::min(b, end);
            return true;  // no line starts here
        }
        s = nl + 1;
    }
    CssOriginBlock k;
    k.from = from + s;
    k.plain = 1;
    // The bounds start inverted, so the first good row sets both ends. A block without good rows
    // keeps them inverted; markPlain therefore looks at rows before it uses the id bounds.
    k.timeMin = k.latMin = k.lonMin = k.depthMin = HUGE_VAL;
    k.timeMax = k.latMax = k.lonMax = k.depthMax = -HUGE_VAL;
    k.oridMin = k.linkMin = LONG_MAX;
    k.oridMax = k.linkMax = LONG_MIN;
    CssRow row;
    std::string why;
    // The test is on where a line starts, so k.to can end up past b when the last line runs across
    // the boundary.
    while (from + s < b && from + s < end) {
        size_t e = text.find('\n', s);
        if (e == std::string::npos) {
            // A line longer than what was read: skip to its newline.
            uint64_t at = from + text.size();
            std::string scan(64 << 10, '\0');
            for (bool found = false; !found && at < end;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(scan.size(), end - at));
                if (gxev::pread_full(fd, scan.data(), n, at) != static_cast<int64_t>(n))
                    return false;
                const void* nl = std::memchr(scan.data(), '\n', n);
                found = nl != nullptr;
                at += nl ? static_cast<uint64_t>(static_cast<const char*>(nl) - scan.data()) : n;
            }
            ++k.lines;
            k.plain = 0;
            k.to = at + 1;
            s = static_cast<size_t>(k.to - from);
            // What was read already reached past b, so the line after this one starts beyond the
            // block and there is nothing more to take.
            break;
        }
        const std::string_view line(text.data() + s, e - s);
        ++k.lines;
        k.to = from + e + 1;
        s = e + 1;
        // A line that fails here counts in lines but not in rows, so record numbers run over good
        // rows only. It also clears plain, which keeps the block from being skipped.
        if (line.size() >= kMaxLine || css_parse_row(schema, line, &row, &why) != 0 ||
            css_check_values(row, &why) != 0) {
            k.plain = 0;
            continue;
        }
        ++k.rows;
        // A good row of another length breaks the rule that row n of a plain block starts at from
        // + n * (width + 1).
        if (line.size() != static_cast<size_t>(schema.width))
            k.plain = 0;
        const long key = row.integer(f.key), link = row.integer(f.link);
        // Ids must rise strictly: with 5, 7, 7 the second 7 is not above oridMax and clears plain.
        // The test has to come before oridMax is updated, or every row would fail it.
        if (key <= k.oridMax)
            k.plain = 0;  // rows of one id must be read together
        k.oridMin = std::min<int64_t>(k.oridMin, key);
        k.oridMax = std::max<int64_t>(k.oridMax, key);
        k.linkMin = std::min<int64_t>(k.linkMin, link);
        k.linkMax = std::max<int64_t>(k.linkMax, link);
        if (f.time < 0)
            continue;
        const double t = row.number(f.time), la = row.number(f.lat), lo = row.number(f.lon),
                     d = row.number(f.depth);
        k.timeMin = std::min(k.timeMin, t);
        k.timeMax = std::max(k.timeMax, t);
        k.latMin = std::min(k.latMin, la);
        k.latMax = std::max(k.latMax, la);
        k.lonMin = std::min(k.lonMin, lo);
        k.lonMax = std::max(k.lonMax, lo);
        k.depthMin = std::min(k.depthMin, d);
        k.depthMax = std::max(k.depthMax, d);
    }
    // Hashed only now because k.to is final once the loop is done. trueTo compares this value when
    // the table has grown.
    if (k.lines > 0 && !tailHashOf(fd, k, &k.tailHash))
        return false;
    *out = k;
    return true;
}

// Whether the interval lo..hi of longitudes meets the window's.
bool lonMeets(const GxEventWindow& w, double lo, double hi)
{
    // A window of the full circle takes every block, whatever longitudes its rows hold.
    if (w.west <= -180.0 && w.east >= 180.0)
        return true;
    if (w.west <= w.east)
        return hi >= w.west && lo <= w.east;
    // Here west > east, a window across the date line. For west 170 and east -170 a block of
    // 160..175 meets it, since 175 >= 170, while one of -100..100 fails both tests.
    return hi >= w.west || lo <= w.east;
}

}  // namespace

// The file is this header, the blocks, then 8 bytes of checksum. With 8-byte alignment the header
// takes 88 bytes and a block 152, so an index of 3 blocks has 88 + 456 + 8 = 552 bytes. The field
// pad fills the gap before the 64-bit fields, so no byte is left undefined. tableSize can exceed
// end: the difference is an unfinished last line.
struct CssOriginIndex::Stored {
    char magic[8];
    uint32_t version, byteOrder, width, blockSize, kind, pad;
    uint64_t blockBytes, dev, ino, end, tableSize;
    int64_t mtimeNs;
    uint64_t blocks;
};

void CssOriginIndex::setBlockBytes(uint64_t bytes)
{
    // The floor of 1024 also keeps scan from dividing by zero. A new size takes effect at the next
    // open, where load turns away indexes stored with another one.
    blockBytesSetting = std::max<uint64_t>(bytes, 1024);
}

namespace {
std::mutex cacheMutex;
std::string cacheDirectory;  // set by the host; none by default
}  // namespace

// Any string is taken here; storePath later ignores one that is empty or does not start with a
// slash. The lock is needed because storePath may read the string on another thread.
void gxev_set_index_cache_directory(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    cacheDirectory = dir;
}

std::string CssOriginIndex::storePath(const std::string& prefix)
{
    const std::string dir = gxev::dir_of(prefix), name = gxev::base_of(prefix);
    // Both rights are needed, since store creates a temporary file in the directory and renames
    // it.
    if (::access(dir.c_str(), W_OK | X_OK) == 0)
        return prefix + ".gxindex";
    std::string cache;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        cache = cacheDirectory;
    }
    // With an empty result, open neither loads from nor stores to a cache, and the index lives in
    // memory unless one beside the table can be used.
    if (cache.empty() || cache[0] != '/')
        return "";
    ::mkdir(cache.c_str(), 0700);
    // The resolved path is hashed so that a directory reached through different links shares one
    // cache file, while databases of the same name in different directories get different ones. If
    // it cannot be resolved, the path is hashed as given.
    char* real = ::realpath(dir.c_str(), nullptr);
    const std::string where = std::string(real ? real : dir.c_str()) + "/" + name;
    std::free(real);
    return cache + "/" + name + "-" + hex(fnv(where.data(), where.size())) + ".gxindex";
}

std::unique_ptr<CssOriginIndex> CssOriginIndex::open(const std::string& prefix,
                                                     const std::string& tablePath,
                                                     const CssSchema& schema, GxWorkerPool* pool,
                                                     CssIndexKind kind)
{
    struct stat st {};
    if (::stat(tablePath.c_str(), &st) != 0)
        return nullptr;
    std::unique_ptr<CssOriginIndex> x(new CssOriginIndex());
    x->kind_ = kind;
    // The origins' index is named after the database, the others after
    // their table.
    const std::string name = kind == CssIndexKind::Origin ? prefix : tablePath;
    const std::string file = storePath(name), beside = name + ".gxindex";
    std::string why;
    // The order matters: trueTo compares the table with the size, time, inode and blocks that load
    // has just filled in.
    bool loaded = !file.empty() && x->load(file, schema, &why) && x->trueTo(tablePath, &why);
    // In a directory that cannot be written, an index left there by someone
    // who could is used as long as it holds.
    std::string from = file;
    if (!loaded && file != beside && ::access(beside.c_str(), R_OK) == 0) {
        std::string whyBeside;
        loaded = x->load(beside, schema, &whyBeside) && x->trueTo(tablePath, &whyBeside);
        if (loaded)
            from = beside;
        else if (why.empty())
            why = whyBeside;
    }
    // A refused index may have filled blocks_ and end_ before it failed. Both are cleared so that
    // scan starts at byte 0 instead of extending it.
    if (!loaded) {
        x->blocks_.clear();
        x->end_ = 0;
    }
    const size_t before = x->blocks_.size();
    const uint64_t endBefore = x->end_;
    // Run for a loaded index too: it picks up appended rows and returns early when there is no new
    // complete line.
    if (!x->scan(tablePath, schema, pool))
        return nullptr;
    // A table that gained only part of a line still counts as "loaded", because end_ and the
    // blocks are unchanged, and so it is not stored again.
    if (loaded)
        x->how_ = x->end_ == endBefore && x->blocks_.size() == before ? "loaded" : "extended";
    else
        x->how_ = why.empty() ? "built" : "rebuilt: " + why;
    x->markPlain();
    if (x->how_ == "loaded")
        x->path_ = from;
    else if (!file.empty() && x->store(file, tablePath, file == beside))
        x->path_ = file;
    return x;
}

bool CssOriginIndex::load(const std::string& file, const CssSchema& schema, std::string* why)
{
    // O_NOFOLLOW makes the open fail when the index file itself is a symbolic link.
    gxev::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        // A missing file leaves why empty, which open reports as "built" and not as "rebuilt".
        if (errno != ENOENT)
            *why = gxev::errno_text("cannot open", file);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) < sizeof(Stored) + 8) {
        *why = "torn or not an index";
        return false;
    }
    std::string data(static_cast<size_t>(st.st_size), '\0');
    if (gxev::pread_full(fd.get(), data.data(), data.size(), 0) !=
        static_cast<int64_t>(data.size())) {
        *why = "cannot be read";
        return false;
    }
    Stored h;
    std::memcpy(&h, data.data(), sizeof h);
    uint64_t sum = 0;
    std::memcpy(&sum, data.data() + data.size() - 8, 8);
    // The size must match the block count exactly before blocks are copied out, and the checksum
    // covers everything except its own 8 bytes.
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion ||
        h.byteOrder != kByteOrder || h.blockSize != sizeof(CssOriginBlock) ||
        h.kind != static_cast<uint32_t>(kind_) ||
        data.size() != sizeof h + h.blocks * sizeof(CssOriginBlock) + 8 ||
        fnv(data.data(), data.size() - 8) != sum) {
        *why = "torn or not an index";
        return false;
    }
    if (h.width != static_cast<uint32_t>(schema.width) ||
        h.blockBytes != blockBytesSetting.load()) {
        *why = "made for another layout or block size";
        return false;
    }
    blocks_.resize(static_cast<size_t>(h.blocks));
    if (h.blocks)
        std::memcpy(blocks_.data(), data.data() + sizeof h, h.blocks * sizeof(CssOriginBlock));
    end_ = h.end;
    dev_ = h.dev;
    ino_ = h.ino;
    tableSize_ = h.tableSize;
    mtimeNs_ = h.mtimeNs;
    // The blocks follow each other and count the records.
    uint64_t at = 0;
    int64_t record = 0;
    // Each firstRecord must equal the good rows counted so far: blocks of 100 and 90 rows carry 0
    // and 100. Gaps between blocks are allowed, overlaps are not.
    for (const CssOriginBlock& b : blocks_) {
        if (b.from < at || b.to < b.from || b.to > end_ || b.firstRecord != record ||
            b.rows > b.lines) {
            *why = "torn or not an index";
            return false;
        }
        at = b.to;
        record += b.rows;
    }
    return true;
}

bool CssOriginIndex::trueTo(const std::string& tablePath, std::string* why)
{
    gxev::Fd fd(::open(tablePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        *why = "the table cannot be read";
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (static_cast<uint64_t>(st.st_dev) != dev_ || static_cast<uint64_t>(st.st_ino) != ino_) {
        *why = "the table was replaced";
        return false;
    }
    if (size < end_ || (size < tableSize_)) {
        *why = "the table shrank";
        return false;
    }
    // Same file, size and time: accepted without reading the table. An equal size with another
    // time is refused just below.
    if (size == tableSize_ && mtimeOf(st) == mtimeNs_)
        return true;
    if (size == tableSize_) {
        *why = "the table was edited";
        return false;
    }
    // Grown: appended to, unless a block no longer ends as it did.
    for (const CssOriginBlock& b : blocks_) {
        uint64_t hash = 0;
        if (b.lines > 0 && (!tailHashOf(fd.get(), b, &hash) || hash != b.tailHash)) {
            *why = "the table was edited";
            return false;
        }
    }
    return true;
}

bool CssOriginIndex::scan(const std::string& tablePath, const CssSchema& schema,
                          GxWorkerPool* pool)
{
    gxev::Fd fd(::open(tablePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The end of the last complete line.
    uint64_t end = size;
    {
        char c = 0;
        // Steps back from the end of the file to just after the last newline, but not below end_.
        // If the last newline of a 1000-byte table is byte 899, end is 900 and the other 100 bytes
        // wait for a later open.
        while (end > end_ && (gxev::pread_full(fd.get(), &c, 1, end - 1) != 1 || c != '\n'))
            --end;
    }
    blockBytes_ = blockBytesSetting.load();
    width_ = static_cast<uint32_t>(schema.width);
    dev_ = static_cast<uint64_t>(st.st_dev);
    ino_ = static_cast<uint64_t>(st.st_ino);
    tableSize_ = size;
    mtimeNs_ = mtimeOf(st);
    // The size and time above are set before this return, so they describe the table as it is now
    // even when no block changes.
    if (end <= end_)
        return true;
    // The last block may have grown: scanned again with the new rows.
    uint64_t start = 0;
    int64_t record = 0;
    if (!blocks_.empty()) {
        start = blocks_.back().from;
        record = blocks_.back().firstRecord;
        blocks_.pop_back();
    }
    // Block limits lie at fixed multiples of blockBytes_, wherever the scan resumes. With
    // 1024-byte blocks, start 2050 and end 5000, firstBlock is 2 and n is 4 - 2 + 1 = 3:
    // 2050..3072, 3072..4096 and 4096..5000.
    const uint64_t firstBlock = start / blockBytes_;
    const size_t n = static_cast<size_t>((end - 1) / blockBytes_ - firstBlock + 1);
    std::vector<CssOriginBlock> found(n);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    // Each worker draws the next block number from the shared counter and writes only found[k], so
    // the results need no lock. Only the first block starts at a known line start, hence a ==
    // start.
    const auto work = [&](int, int) {
        for (size_t k = next++; k < n && !failed; k = next++) {
            const uint64_t a = std::max(start, (firstBlock + k) * blockBytes_);
            const uint64_t b = std::min(end, (firstBlock + k + 1) * blockBytes_);
            if (!scanBlock(fd.get(), schema, kind_, a, b, end, a == start, &found[k]))
                failed = true;
        }
    };
    if (pool && !pool->onWorker() && n > 1)
        pool->run(work);
    else
        work(0, 1);
    if (failed)
        return false;
    // Done in file order after all blocks are scanned, because firstRecord depends on the rows
    // before it. Since blocks without lines are dropped, an index into blocks_ is not a byte
    // offset divided by the block size.
    for (CssOriginBlock& b : found) {
        if (b.lines == 0)
            continue;
        b.firstRecord = record;
        record += b.rows;
        blocks_.push_back(b);
    }
    end_ = end;
    return true;
}

void CssOriginIndex::markPlain()
{
    canSkip_.assign(blocks_.size(), 0);
    int64_t highest = LONG_MIN;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const CssOriginBlock& b = blocks_[i];
        // For ids 1..10, 11..20, 15..30, 31..40 and 41..50 the blocks marked are the first, second
        // and fourth: 15 is not above 20, and the last block is never marked.
        canSkip_[i] = b.plain && b.rows > 0 && b.oridMin > highest && i + 1 < blocks_.size();
        if (b.rows > 0)
            highest = std::max(highest, b.oridMax);
    }
    if (kind_ == CssIndexKind::Origin)
        return;
    // Event and netmag rows are left out whole: no later block may hold
    // another row of their ids.
    int64_t lowest = LONG_MAX;
    // Runs from the back, so lowest is the smallest id in the later blocks. In the example above
    // the second block loses its mark, as 20 is not below 15.
    for (size_t i = blocks_.size(); i-- > 0;) {
        const CssOriginBlock& b = blocks_[i];
        canSkip_[i] = canSkip_[i] && b.oridMax < lowest;
        if (b.rows > 0)
            lowest = std::min(lowest, b.oridMin);
    }
}

bool CssOriginIndex::linkUnread(size_t i,
                                const std::vector<std::pair<int64_t, int64_t>>& readOrids) const
{
    if (kind_ == CssIndexKind::Origin || i >= blocks_.size() || !canSkip_[i])
        return false;
    const CssOriginBlock& b = blocks_[i];
    // The first range that ends at or after the block's lowest link.
    const auto it = std::lower_bound(
        readOrids.begin(), readOrids.end(), b.linkMin,
        [](const std::pair<int64_t, int64_t>& r, int64_t v) { return r.second < v; });
    // With ranges 1..5 and 20..30, links 8..15 find 20..30, which starts above 15, so the block
    // stays unread; links 8..22 reach into it and must be read. With no ranges, every block marked
    // by markPlain can stay unread.
    return it == readOrids.end() || it->first > b.linkMax;
}

bool CssOriginIndex::skippable(size_t i, const GxEventWindow& w) const
{
    if (i >= blocks_.size() || !canSkip_[i])
        return false;
    const CssOriginBlock& b = blocks_[i];
    // One bound wholly outside the window is enough. Comparisons are strict, so a block that only
    // touches the window is read. Call this for an origin index: the other kinds keep no place
    // bounds, and their initial values would pass as outside.
    return b.timeMax < w.time_from || b.timeMin > w.time_to || b.latMax < w.south ||
           b.latMin > w.north || b.depthMax < w.depth_min || b.depthMin > w.depth_max ||
           !lonMeets(w, b.lonMin, b.lonMax);
}

bool CssOriginIndex::store(const std::string& file, const std::string& tablePath, bool inDir)
{
    const std::string dir = gxev::dir_of(file), name = gxev::base_of(file);
    // Temporary files of readers that died before their rename.
    if (DIR* d = ::opendir(dir.c_str())) {
        const std::string lead = name + ".";
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind(lead, 0) != 0 || n.find(".tmp-", lead.size()) == std::string::npos)
                continue;
            const long pid = std::strtol(n.c_str() + lead.size(), nullptr, 10);
            // Signal 0 only asks whether the process exists. Just ESRCH proves it gone; a live
            // process of another user gives EPERM, and its file stays. The pid is the number after
            // the lead: 4242 in NAME.gxindex.4242.tmp-x.
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                ::unlink((dir + "/" + n).c_str());
        }
        ::closedir(d);
    }
    Stored h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.byteOrder = kByteOrder;
    h.width = width_;
    h.blockSize = sizeof(CssOriginBlock);
    h.kind = static_cast<uint32_t>(kind_);
    h.blockBytes = blockBytes_;
    h.dev = dev_;
    h.ino = ino_;
    h.end = end_;
    h.tableSize = tableSize_;
    h.mtimeNs = mtimeNs_;
    h.blocks = blocks_.size();
    std::string data(reinterpret_cast<const char*>(&h), sizeof h);
    data.append(reinterpret_cast<const char*>(blocks_.data()),
                blocks_.size() * sizeof(CssOriginBlock));
    const uint64_t sum = fnv(data.data(), data.size());
    data.append(reinterpret_cast<const char*>(&sum), sizeof sum);

    struct stat like {};
    // The table's attributes are handed to create_temp only for an index kept beside the table;
    // one in the cache directory gets a null pointer there.
    const bool haveLike = inDir && ::stat(tablePath.c_str(), &like) == 0;
    gxev::step();
    std::string temp;
    gxev::Fd fd(gxev::create_temp(file + "." + std::to_string(::getpid()), 0600,
                                  haveLike ? &like : nullptr, &temp));
    if (fd.get() < 0)
        return false;
    gxev::step();
    bool ok = gxev::write_all(fd.get(), data) == 0;
    fd.reset();
    gxev::step();
    // The temporary name extends the final one, so both are in one directory and the rename
    // replaces the old index in one step. After a failed write it is not tried, and the old index
    // stays.
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    gxev::step();
    return ok;
}
