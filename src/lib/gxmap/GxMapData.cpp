/*
 * Maps a map-data file read-only, checks its tables before anything points into them, and serves
 * tile lookups and decoded pixels from the result. setInput runs openMapped, then Parser::parse
 * into local vectors, and only then publishes to the Impl and the public frame. A renderer calls
 * findTile for a tile number, getTileGrid or tileGrid for its bytes, and findPixelWithinTile for
 * the offset in them. Resolution index, frame entry and ResolutionStore share one numbering, which
 * also forms the cache keys. Between images, cleanCache unpins streams and trims, so pointers from
 * getTileGrid must not be used past it.
 */
#include "GxMapData.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "GxMapTileCache.h"
#include "gx_error.h"
#include "gxmap_format.h"

namespace {

// A read-only mapping of one whole file.
class MappedFile {
public:
    // Takes over a mapping that mmap already made. An empty file is passed as a null base with
    // size 0.
    MappedFile(const unsigned char* base, size_t size) : base_(base), size_(size) {}
    ~MappedFile() {
        // munmap needs the full length that was mapped. The null test covers the empty file, for
        // which no mapping was made.
        if (base_) ::munmap(const_cast<unsigned char*>(base_), size_);
    }
    // Two copies would both unmap the same range, so ownership moves only through the unique_ptr
    // that holds this object.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const unsigned char* base() const { return base_; }
    size_t size() const { return size_; }

private:
    const unsigned char* base_;
    size_t size_;
};

// Records of one resolution that the frame points into.
struct ResolutionStore {
    // The resolution's data pointer addresses this member or vector below, so a store must stay at
    // one heap address for as long as the frame refers to it.
    GxMapDataGrid grid{};
    std::vector<GxMapDataGridTile> gridTiles;
    GxMapDataVector vector{};
    // The segments pointer of each non-empty tile here leads into the segments vector, which
    // therefore must not be resized after parsing.
    std::vector<GxMapDataVectorTile> vectorTiles;
    std::vector<GxMapDataVectorSegment> segments;
    std::vector<GxMapDataXY> hostPoints;  // little-endian points swapped on big-endian hosts
    // This is also the exact length a compressed tile must inflate to, and the length a raw tile
    // must have in the file.
    size_t tileBytes = 0;                 // decoded bytes of one grid tile
    int bytesPerPixel = 0;
    // Streams pinned in the cache since the last cleanCache, so that repeated
    // requests from the render threads need no lock.
    std::unique_ptr<std::atomic<const unsigned char*>[]> pinned;
    // When each pinned stream was last asked for, to keep the cache's
    // least-recently-used order right without taking its lock.
    std::unique_ptr<std::atomic<uint64_t>[]> lastUse;
};

bool isFinite(double x) { return std::isfinite(x); }

// count elements of elemSize at offset lie inside a file of fileSize bytes.
bool inFile(uint64_t offset, uint64_t count, uint64_t elemSize, uint64_t fileSize) {
    // Dividing the space that is left avoids the overflow that count * elemSize could have with
    // values read from a file. With offset 60, size 100 and 4-byte elements there is room for 40 /
    // 4 = 10, so a count of 10 passes and 11 fails. This first test keeps fileSize - offset from
    // wrapping below zero.
    if (offset > fileSize) return false;
    return elemSize == 0 || count <= (fileSize - offset) / elemSize;
}

// The text fields have a fixed width in the file and may fill it without a terminator. The last
// byte is overwritten with zero, so a field that uses all n bytes loses its final character. n
// must be at least 1.
void copyText(char* dst, size_t n, const unsigned char* src) {
    std::memcpy(dst, src, n);
    dst[n - 1] = '\0';
}

using gxmap::cell_index;
using gxmap::east_of;
using gxmap::grid_pixel;
using gxmap::is_global;

}  // namespace

struct GxMapData::Impl {
    // The mappings stay open while resolutions from them are in the frame, because tile buffers,
    // and vector points on little-endian hosts, point straight into them.
    std::vector<std::unique_ptr<MappedFile>> files;
    std::vector<GxMapDataResolution> resolutions;
    // Entry i belongs to resolutions[i]. The stores are held by pointer so that growing this
    // vector on an append leaves the grid and vector records where the resolutions' data pointers
    // expect them.
    std::vector<std::unique_ptr<ResolutionStore>> stores;
    GxMapTileCache cache;
    // Counts pinned requests rather than time. The value stored is the count plus one, so a tile
    // that has been used is never marked 0, the initial value of lastUse.
    std::atomic<uint64_t> useClock{0};
    std::string fname;
    std::vector<std::pair<uint64_t, uint64_t>> uses;  // cleanCache's scratch: (when, cache key)

    std::shared_ptr<const GxMapDataTile> decode(int resolution, int itile);
    int tileStream(int resolution, int itile, const unsigned char** stream,
                   std::shared_ptr<const GxMapDataTile>* shared, bool pin);
};

namespace {

// Reads and checks one file into resolution records.
class Parser {
public:
    // base is borrowed, not owned: the mapping must outlive the parser and the records it
    // produces.
    Parser(const std::string& path, const unsigned char* base, uint64_t size)
        : path_(path), base_(base), size_(size) {}

    int parse(std::vector<GxMapDataResolution>& out, std::vector<std::unique_ptr<ResolutionStore>>& stores);

private:
    // The implicit object is argument 1 of a member function, so the format is argument 2 and its
    // values start at 3.
    int fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int parseResolution(int index, const unsigned char* rec, GxMapDataResolution& r, ResolutionStore& s);
    int parseGrid(int index, uint64_t offset, GxMapDataResolution& r, ResolutionStore& s);
    int parseVector(int index, uint64_t offset, GxMapDataResolution& r, ResolutionStore& s);

    std::string path_;
    const unsigned char* base_;
    uint64_t size_;
};

int Parser::fail(const char* format, ...) {
    // A longer message is cut to 511 characters. The result of gx_register_error is passed back so
    // that callers can write return fail(...).
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return gx_register_error(0, "GxMapData::setInput: %s: %s\n", path_.c_str(), text);
}

// Works on local vectors and hands them over only when the whole file has passed, so a failure in
// the last resolution leaves out and stores as they were.
int Parser::parse(std::vector<GxMapDataResolution>& out, std::vector<std::unique_ptr<ResolutionStore>>& stores) {
    using namespace gxm;
    // This must come before any header field is read. It also turns away an empty file, whose base
    // is null.
    if (size_ < kHeaderSize)
        return fail("file has %llu bytes, too short for the %u-byte header", (unsigned long long)size_, kHeaderSize);
    if (std::memcmp(base_ + kHdrMagic, kMagic, sizeof kMagic) != 0) return fail("not a map-data file (bad magic)");
    const uint32_t version = get_u32(base_ + kHdrVersion);
    if (version != kVersion) return fail("unsupported format version %u", version);
    const uint64_t declared = get_u64(base_ + kHdrFileSize);
    // Requiring equality catches both a file cut short and one with bytes appended.
    if (declared != size_)
        return fail("header gives a file size of %llu bytes but the file has %llu (truncated or damaged)",
                    (unsigned long long)declared, (unsigned long long)size_);
    // A header that grows comes with a new version: version 1's is exactly 64 bytes.
    if (const uint32_t header = get_u32(base_ + kHdrHeaderSize); header != kHeaderSize)
        return fail("header size %u, not the %u bytes of format version %u", header, kHeaderSize, kVersion);
    if (get_u32(base_ + kHdrResRecordSize) != kResRecordSize) return fail("bad resolution record size");
    const uint32_t n = get_u32(base_ + kHdrNResolutions);
    const uint64_t table = get_u64(base_ + kHdrResTableOffset);
    // Checking the count against the file size before allocating keeps a damaged count from asking
    // for an enormous vector.
    if (!inFile(table, n, kResRecordSize, size_))
        return fail("resolution table (%u records at offset %llu) lies outside the file", n,
                    (unsigned long long)table);

    std::vector<GxMapDataResolution> res(n);
    std::vector<std::unique_ptr<ResolutionStore>> st;
    for (uint32_t i = 0; i < n; ++i) {
        st.push_back(std::make_unique<ResolutionStore>());
        std::memset(&res[i], 0, sizeof res[i]);
        if (parseResolution(int(i), base_ + table + uint64_t(i) * kResRecordSize, res[i], *st[i]) < 0) return -1;
    }
    for (uint32_t i = 0; i < n; ++i) {
        out.push_back(res[i]);
        // Moving the pointer leaves the store itself in place, so the data pointer already set in
        // the copied resolution still leads to it.
        stores.push_back(std::move(st[i]));
    }
    return 0;
}

// Copies the fixed fields, checks the tile counts, then hands over to the parser of the map type,
// which relies on r's counts and data type being set already.
int Parser::parseResolution(int index, const unsigned char* rec, GxMapDataResolution& r, ResolutionStore& s) {
    using namespace gxm;
    copyText(r.source.fname, sizeof r.source.fname, rec + kResSourceFname);
    r.source.data_type = get_i32(rec + kResSourceDataType);
    r.source.map_type = get_i32(rec + kResSourceMapType);
    r.source.lon_start = get_f64(rec + kResSourceLonStart);
    r.source.dlon = get_f64(rec + kResSourceDlon);
    r.source.lat_start = get_f64(rec + kResSourceLatStart);
    r.source.dlat = get_f64(rec + kResSourceDlat);
    r.source.nlon = long(get_i64(rec + kResSourceNlon));
    r.source.nlat = long(get_i64(rec + kResSourceNlat));
    r.data_type = get_i32(rec + kResDataType);
    r.map_type = get_i32(rec + kResMapType);
    copyText(r.name, sizeof r.name, rec + kResName);
    copyText(r.resolution, sizeof r.resolution, rec + kResResolution);
    r.degrees_per_pixel = get_f64(rec + kResDegreesPerPixel);
    r.lon_start_tiles = get_f64(rec + kResLonStartTiles);
    r.lat_start_tiles = get_f64(rec + kResLatStartTiles);
    r.dlon_tiles = get_f64(rec + kResDlonTiles);
    r.dlat_tiles = get_f64(rec + kResDlatTiles);
    const int64_t nlon = get_i64(rec + kResNlonTiles);
    const int64_t nlat = get_i64(rec + kResNlatTiles);
    const int64_t ntiles = get_i64(rec + kResNTiles);
    const uint64_t data = get_u64(rec + kResDataOffset);

    if (!isFinite(r.degrees_per_pixel)) return fail("resolution %d: bad degrees per pixel", index);
    int64_t product = 0;
    // The product is taken with an overflow check, so two huge counts cannot wrap round to a
    // matching total; 4 x 3 must come with 12. The INT32_MAX limit is needed because tile numbers
    // are passed as int and take 32 bits of a cache key. A count of zero gets through here, but
    // parseGrid refuses it.
    if (nlon < 0 || nlat < 0 || ntiles < 0 || __builtin_mul_overflow(nlon, nlat, &product) || product != ntiles ||
        ntiles > int64_t(INT32_MAX))
        return fail("resolution %d: tile counts %lld x %lld do not give %lld tiles", index, (long long)nlon,
                    (long long)nlat, (long long)ntiles);
    r.nlon_tiles = long(nlon);
    r.nlat_tiles = long(nlat);
    r.ntiles = long(ntiles);
    if (r.map_type == GXMAP_MAP_GRID) return parseGrid(index, data, r, s);
    if (r.map_type == GXMAP_MAP_VECTOR) return parseVector(index, data, r, s);
    return fail("resolution %d: unknown map type %ld", index, r.map_type);
}

int Parser::parseGrid(int index, uint64_t offset, GxMapDataResolution& r, ResolutionStore& s) {
    using namespace gxm;
    if (!inFile(offset, 1, kGridHeaderSize, size_))
        return fail("resolution %d: grid header at offset %llu lies outside the file", index,
                    (unsigned long long)offset);
    const unsigned char* h = base_ + offset;
    GxMapDataGrid& g = s.grid;
    g.decimation_factor = get_i32(h + kGridDecimation);
    g.compressed = get_i32(h + kGridCompressed);
    g.content = get_i32(h + kGridContent);
    g.zmin = long(get_i64(h + kGridZmin));
    g.zmax = long(get_i64(h + kGridZmax));
    g.lon_start = get_f64(h + kGridLonStart);
    g.dlon = get_f64(h + kGridDlon);
    g.lat_start = get_f64(h + kGridLatStart);
    g.dlat = get_f64(h + kGridDlat);
    const int64_t nlon = get_i64(h + kGridNlon), nlat = get_i64(h + kGridNlat);
    const int64_t tlon = get_i64(h + kGridNlonPerTile), tlat = get_i64(h + kGridNlatPerTile);
    const uint64_t table = get_u64(h + kGridTileTable);

    // The pixel size follows from content and data type together, and both must agree.
    // findPixelWithinTile later works it out from content alone, which this check makes valid.
    if (g.content == GXMAP_CONTENT_RGB && r.data_type == GXMAP_DATA_RGB8)
        s.bytesPerPixel = 3;
    else if (g.content == GXMAP_CONTENT_ELEVATION && r.data_type == GXMAP_DATA_INT16)
        s.bytesPerPixel = 2;
    else
        return fail("resolution %d: grid content %ld does not match data type %ld", index, g.content, r.data_type);
    // Writing the test as !(x > 0.0) also refuses NaN, for which every comparison is false.
    // Positive steps are what the later divisions by dlon and dlat depend on.
    if (!isFinite(g.lon_start) || !isFinite(g.lat_start) || !(g.dlon > 0.0) || !(g.dlat > 0.0) || !isFinite(g.dlon) ||
        !isFinite(g.dlat))
        return fail("resolution %d: bad grid geometry", index);
    // Each side is limited on its own first, so the product that follows is formed from factors
    // already bounded.
    if (tlon <= 0 || tlat <= 0 || uint64_t(tlon) > kMaxTileBytes || uint64_t(tlat) > kMaxTileBytes ||
        uint64_t(tlon) * uint64_t(tlat) * s.bytesPerPixel > kMaxTileBytes)
        return fail("resolution %d: bad tile size %lld x %lld", index, (long long)tlon, (long long)tlat);
    // Tiles needed, rounded up, in a form that cannot overflow near INT64_MAX.
    if (nlon <= 0 || nlat <= 0 || (nlon - 1) / tlon + 1 != r.nlon_tiles || (nlat - 1) / tlat + 1 != r.nlat_tiles)
        return fail("resolution %d: grid of %lld x %lld pixels does not fit %ld x %ld tiles", index,
                    (long long)nlon, (long long)nlat, r.nlon_tiles, r.nlat_tiles);
    // The small slack absorbs rounding when a step such as 1/120 degree is multiplied by 43200
    // columns. A wider grid would hold some longitudes twice, which the single column found by
    // grid_col could not express.
    if (double(nlon) * g.dlon > 360.0 + 1e-6 || double(nlat) * g.dlat > 180.0 + 1e-6)
        return fail("resolution %d: grid covers more than the globe", index);
    g.nlon = long(nlon);
    g.nlat = long(nlat);
    g.nlon_per_tile = long(tlon);
    g.nlat_per_tile = long(tlat);
    // For example, 256 x 256 elevations of 2 bytes give 131072 bytes. Tiles at the east and south
    // edges have this full size too, even where the grid ends inside them.
    s.tileBytes = size_t(tlon) * size_t(tlat) * size_t(s.bytesPerPixel);

    if (!inFile(table, uint64_t(r.ntiles), kGridTileEntrySize, size_))
        return fail("resolution %d: tile table (%ld entries at offset %llu) lies outside the file", index, r.ntiles,
                    (unsigned long long)table);
    s.gridTiles.resize(size_t(r.ntiles));
    for (long t = 0; t < r.ntiles; ++t) {
        const unsigned char* e = base_ + table + uint64_t(t) * kGridTileEntrySize;
        const uint64_t toff = get_u64(e + kGridTileOffset), nbuf = get_u64(e + kGridTileNbuf);
        GxMapDataGridTile& tile = s.gridTiles[size_t(t)];
        tile.zmin = get_i32(e + kGridTileZmin);
        tile.zmax = get_i32(e + kGridTileZmax);
        tile.nbuf = 0;
        tile.buf = nullptr;
        // The offset is not looked at for a missing tile, and buf stays null. findTile reports no
        // tile there, and tileStream refuses it before touching buf.
        if (nbuf == 0) continue;  // no data in this tile
        if (!inFile(toff, nbuf, 1, size_))
            return fail("resolution %d: tile %ld data (%llu bytes at offset %llu) lies outside the file", index, t,
                        (unsigned long long)nbuf, (unsigned long long)toff);
        if (g.compressed) {
            // Refuses a stream too short to yield a full tile even at the highest ratio allowed,
            // so decode does not allocate a large buffer for a few stored bytes.
            if (s.tileBytes > nbuf * kMaxInflateRatio + 64)
                return fail("resolution %d: tile %ld cannot expand from %llu to %zu bytes", index, t,
                            (unsigned long long)nbuf, s.tileBytes);
        } else if (nbuf != s.tileBytes) {
            // Raw tiles may be handed out or copied at full tile length without another check, so
            // the stored length must be exact.
            return fail("resolution %d: tile %ld has %llu bytes, expected %zu", index, t, (unsigned long long)nbuf,
                        s.tileBytes);
        } else if (s.bytesPerPixel == 2 && toff % 2 != 0) {
            // A mapping starts on a page boundary, so an even file offset gives an even address
            // and the elevations can be read in place as 16-bit values. Compressed tiles need no
            // such rule because they are inflated into their own buffer.
            return fail("resolution %d: tile %ld elevations are not aligned", index, t);
        }
        tile.nbuf = long(nbuf);
        tile.buf = base_ + toff;
    }
    g.tiles = s.gridTiles.data();
    // Atomics can be neither copied nor moved, so these are plain arrays sized once. The loop
    // below gives each entry a defined value before a render thread can read it.
    s.pinned.reset(new std::atomic<const unsigned char*>[size_t(r.ntiles)]);
    s.lastUse.reset(new std::atomic<uint64_t>[size_t(r.ntiles)]);
    for (long t = 0; t < r.ntiles; ++t) {
        s.pinned[size_t(t)].store(nullptr, std::memory_order_relaxed);
        s.lastUse[size_t(t)].store(0, std::memory_order_relaxed);
    }
    // The tile grid follows from the pixel grid.
    r.lon_start_tiles = g.lon_start;
    r.lat_start_tiles = g.lat_start;
    // With 0.25 degree pixels and 256 per tile a column spans 64 degrees. A 1440-pixel globe then
    // has 6 columns spanning 384 degrees, more than the grid itself, which is why findTile goes
    // through the pixel grid for raster tiles.
    r.dlon_tiles = g.dlon * double(g.nlon_per_tile);
    r.dlat_tiles = g.dlat * double(g.nlat_per_tile);
    r.data = &g;
    return 0;
}

// Checks the bounds of the three tables first, then builds points, segments and tiles in that
// order, because each level stores pointers into the one before it.
int Parser::parseVector(int index, uint64_t offset, GxMapDataResolution& r, ResolutionStore& s) {
    using namespace gxm;
    if (r.data_type != GXMAP_DATA_POINTS_HOST && r.data_type != GXMAP_DATA_POINTS_BIG_ENDIAN)
        return fail("resolution %d: vector data type %ld unknown", index, r.data_type);
    // There is no pixel grid to derive the tile geometry from, so the values in the resolution
    // record are used directly and must be checked here.
    if (!isFinite(r.lon_start_tiles) || !isFinite(r.lat_start_tiles) || !(r.dlon_tiles > 0.0) || !(r.dlat_tiles > 0.0) ||
        !isFinite(r.dlon_tiles) || !isFinite(r.dlat_tiles))
        return fail("resolution %d: bad tile geometry", index);
    if (!inFile(offset, 1, kVecHeaderSize, size_))
        return fail("resolution %d: vector header at offset %llu lies outside the file", index,
                    (unsigned long long)offset);
    const unsigned char* h = base_ + offset;
    GxMapDataVector& v = s.vector;
    v.lonmin = get_f64(h + kVecLonMin);
    v.lonmax = get_f64(h + kVecLonMax);
    v.latmin = get_f64(h + kVecLatMin);
    v.latmax = get_f64(h + kVecLatMax);
    const uint64_t tileTable = get_u64(h + kVecTileTable);
    const uint64_t segTable = get_u64(h + kVecSegmentTable), nseg = get_u64(h + kVecNSegments);
    const uint64_t points = get_u64(h + kVecPoints), npoints = get_u64(h + kVecNPoints);
    if (!inFile(tileTable, uint64_t(r.ntiles), kVecTileEntrySize, size_))
        return fail("resolution %d: tile table (%ld entries at offset %llu) lies outside the file", index, r.ntiles,
                    (unsigned long long)tileTable);
    if (!inFile(segTable, nseg, kSegmentEntrySize, size_))
        return fail("resolution %d: segment table (%llu entries at offset %llu) lies outside the file", index,
                    (unsigned long long)nseg, (unsigned long long)segTable);
    if (!inFile(points, npoints, kPointSize, size_))
        return fail("resolution %d: %llu points at offset %llu lie outside the file", index,
                    (unsigned long long)npoints, (unsigned long long)points);
    // The points are read in place as pairs of 32-bit integers, so their address in the
    // page-aligned mapping must be a multiple of 4.
    if (points % 4 != 0) return fail("resolution %d: points are not aligned", index);

    const GxMapDataXY* pts = reinterpret_cast<const GxMapDataXY*>(base_ + points);
    // Host-order points are little-endian in the file, so a big-endian host needs a swapped copy.
    // Points declared big-endian stay as stored on any host, and gxmap_host_point converts them
    // when they are read.
    if (r.data_type == GXMAP_DATA_POINTS_HOST && !kHostLittleEndian) {
        s.hostPoints.resize(size_t(npoints));
        for (uint64_t i = 0; i < npoints; ++i) {
            const unsigned char* p = base_ + points + i * kPointSize;
            s.hostPoints[size_t(i)] = {get_i32(p), get_i32(p + 4)};
        }
        pts = s.hostPoints.data();
    }

    s.segments.resize(size_t(nseg));
    for (uint64_t i = 0; i < nseg; ++i) {
        const unsigned char* e = base_ + segTable + i * kSegmentEntrySize;
        GxMapDataVectorSegment& seg = s.segments[size_t(i)];
        seg.level = get_i32(e + kSegLevel);
        if (seg.level < 0 || seg.level > kMaxSegmentLevel)
            return fail("resolution %d: segment %llu has level %d, not 0..%d", index, (unsigned long long)i,
                        seg.level, kMaxSegmentLevel);
        seg.fill = get_i32(e + kSegFill);
        seg.lonmin = get_i32(e + kSegLonMin);
        seg.lonmax = get_i32(e + kSegLonMax);
        seg.latmin = get_i32(e + kSegLatMin);
        seg.latmax = get_i32(e + kSegLatMax);
        const uint64_t first = get_u64(e + kSegFirstPoint), n = get_u64(e + kSegNPoints);
        // Testing first before the subtraction keeps npoints - first from wrapping. With 100
        // points, a segment starting at 90 may have 10 points but not 11. Only the bounds are
        // checked, so segments may share points.
        if (first > npoints || n > npoints - first)
            return fail("resolution %d: segment %llu points %llu..%llu exceed the %llu points", index,
                        (unsigned long long)i, (unsigned long long)first, (unsigned long long)(first + n),
                        (unsigned long long)npoints);
        seg.npts = long(n);
        seg.pts = n ? pts + first : nullptr;
    }

    // Tiles take consecutive runs of the segment table, in tile order.
    s.vectorTiles.resize(size_t(r.ntiles));
    // The first segment not yet given to a tile. Three tiles with 2, 0 and 3 segments must start
    // at 0, 2 and 2, leaving next at 5; an empty tile also has to carry the running start.
    uint64_t next = 0;
    for (long t = 0; t < r.ntiles; ++t) {
        const unsigned char* e = base_ + tileTable + uint64_t(t) * kVecTileEntrySize;
        GxMapDataVectorTile& tile = s.vectorTiles[size_t(t)];
        tile.lonmin = get_f64(e + kVecTileLonMin);
        tile.lonmax = get_f64(e + kVecTileLonMax);
        tile.latmin = get_f64(e + kVecTileLatMin);
        tile.latmax = get_f64(e + kVecTileLatMax);
        tile.fill = get_i32(e + kVecTileFill);
        const uint64_t first = get_u64(e + kVecTileFirstSegment), n = get_u64(e + kVecTileNSegments);
        // Once first equals next it is at most nseg, so the subtraction cannot wrap.
        if (first != next || n > nseg - first)
            return fail("resolution %d: tile %ld segments %llu..%llu do not follow the previous tile's", index, t,
                        (unsigned long long)first, (unsigned long long)(first + n));
        next = first + n;
        tile.nsegments = long(n);
        tile.segments = n ? s.segments.data() + first : nullptr;
    }
    // Leftover segments could not be reached through any tile and would silently not be drawn, so
    // the file is refused.
    if (next != nseg) return fail("resolution %d: %llu segments belong to no tile", index, (unsigned long long)(nseg - next));
    v.tiles = s.vectorTiles.empty() ? nullptr : s.vectorTiles.data();
    r.data = &v;
    return 0;
}

// On success *out owns the mapping; on failure it is left untouched. The descriptor is closed on
// each path after a successful open, since a mapping remains valid without it.
int openMapped(const std::string& path, std::unique_ptr<MappedFile>* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return gx_register_error(0, "GxMapData::setInput: cannot open '%s': %s\n", path.c_str(), std::strerror(errno));
    struct stat st;
    // Directories, pipes and devices are refused because st_size would not give a length that can
    // be mapped.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return gx_register_error(0, "GxMapData::setInput: '%s' is not a regular file\n", path.c_str());
    }
    const size_t size = size_t(st.st_size);
    const unsigned char* base = nullptr;
    // mmap fails for a length of zero, so an empty file keeps a null base and gets its message
    // from Parser::parse.
    if (size > 0) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            // close may change errno, so the reason for the mmap failure is saved first.
            const int err = errno;
            ::close(fd);
            return gx_register_error(0, "GxMapData::setInput: cannot map '%s': %s\n", path.c_str(), std::strerror(err));
        }
        base = static_cast<const unsigned char*>(p);
    }
    ::close(fd);
    *out = std::make_unique<MappedFile>(base, size);
    return 0;
}

}  // namespace

GxMapData::GxMapData() : impl_(std::make_unique<Impl>()) {
    // A new reader has zero resolutions and a null pointer, the same empty state that close
    // returns to and that findTile tests for.
    std::memset(&frame, 0, sizeof frame);
    std::memcpy(frame.magic, gxm::kMagic, sizeof frame.magic);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
GxMapData::~GxMapData() = default;

void GxMapData::close() {
    // Must come before the stores are cleared, since cleanCache walks them. It is also needed
    // because cache keys hold only resolution and tile numbers: the next file's resolution 0, tile
    // 0 would otherwise find the old file's pixels.
    cleanCache(0, 1);
    impl_->resolutions.clear();
    impl_->stores.clear();
    impl_->files.clear();
    impl_->fname.clear();
    frame.nresolutions = 0;
    frame.resolutions = nullptr;
}

const std::string& GxMapData::fileName() const { return impl_->fname; }

// With append, earlier resolutions keep their indices, so their cached tiles still match.
// Resolutions from the new file are numbered after them.
int GxMapData::setInput(const char* file, int append) {
    if (!file || !*file) return gx_register_error(0, "GxMapData::setInput: no file name given\n");
    const std::string path = resolvePath(file);
    if (path.empty())
        return gx_register_error(0, "GxMapData::setInput: cannot find map-data file '%s'\n", file);

    std::unique_ptr<MappedFile> mapped;
    if (openMapped(path, &mapped) < 0) return -1;
    std::vector<GxMapDataResolution> res;
    std::vector<std::unique_ptr<ResolutionStore>> stores;
    Parser parser(path, mapped->base(), mapped->size());
    if (parser.parse(res, stores) < 0) return -1;

    // The old file is closed only now, after the new one has opened and parsed, so a bad file
    // leaves the current map usable.
    if (!append) close();
    impl_->files.push_back(std::move(mapped));
    impl_->resolutions.insert(impl_->resolutions.end(), res.begin(), res.end());
    for (auto& s : stores) impl_->stores.push_back(std::move(s));
    if (impl_->fname.empty()) impl_->fname = path;
    frame.nresolutions = long(impl_->resolutions.size());
    // The insert may have moved the array, so the frame's pointer is refreshed.
    // GxMapDataResolution pointers a caller took from the frame before this call must be fetched
    // again.
    frame.resolutions = impl_->resolutions.empty() ? nullptr : impl_->resolutions.data();
    return 0;
}

int GxMapData::findTile(const GxMapDataResolution* res, double lat, double lon, int* itile, long* tilerow,
                        long* tilecol) const {
    // Set before any test, so a return of 0 without a tile and a return of -1 both leave a
    // negative tile number. Row and column are written only when a tile is found.
    if (itile) *itile = -1;
    // The pointer must lie within the frame's own array; a caller's copy of a resolution is
    // refused even if its contents are equal.
    if (!res || !itile || !tilerow || !tilecol || !frame.resolutions || res < frame.resolutions ||
        res >= frame.resolutions + frame.nresolutions)
        return -1;
    if (const GxMapDataGrid* g = gxmap_grid(res)) {
        long row, col;
        if (!grid_pixel(g, lat, lon, &row, &col)) return 0;
        // Pixel row 600 and column 300 with 256 x 256 tiles fall in tile row 2, column 1; with 4
        // tile columns that is tile 2 * 4 + 1 = 9.
        const long tr = row / g->nlat_per_tile, tc = col / g->nlon_per_tile;
        const long t = tr * res->nlon_tiles + tc;
        if (t < 0 || t >= res->ntiles || g->tiles[t].nbuf == 0) return 0;
        *tilerow = tr;
        *tilecol = tc;
        *itile = int(t);
        return 0;
    }
    if (!isFinite(lat) || !isFinite(lon) || res->ntiles == 0) return 0;
    // The north edge is exact, while the south edge has a small tolerance for rounding in the
    // product. A point on that edge is then put in the last row by cell_index.
    if (lat > res->lat_start_tiles || lat < res->lat_start_tiles - res->nlat_tiles * res->dlat_tiles - 1e-9) return 0;
    long tr, tc;
    // On a global map a longitude just west of the start can round to a distance of exactly 360,
    // one step past the last column. The wrapping flag puts it in the last column instead of
    // reporting no tile.
    const bool global = is_global(res->nlon_tiles * res->dlon_tiles);
    if (!cell_index(res->lat_start_tiles - lat, res->dlat_tiles, res->nlat_tiles, false, &tr) ||
        !cell_index(east_of(lon, res->lon_start_tiles), res->dlon_tiles, res->nlon_tiles, global, &tc))
        return 0;
    *tilerow = tr;
    *tilecol = tc;
    *itile = int(tr * res->nlon_tiles + tc);
    return 0;
}

int GxMapData::findPixelWithinTile(const GxMapDataResolution* res, const GxMapDataGrid* grid, long tilerow,
                                   long tilecol, double lat, double lon, long* brow, long* bcol,
                                   long* offset) const {
    if (offset) *offset = -1;
    // The tile sizes are tested as well as the pointers. res is only tested for null, and the
    // arithmetic uses grid alone, so the caller must pass the grid that belongs to it.
    if (!res || !grid || !brow || !bcol || !offset || grid->nlon_per_tile <= 0 || grid->nlat_per_tile <= 0) return -1;
    long row, col;
    if (!grid_pixel(grid, lat, lon, &row, &col)) return 0;
    // The pixel is found in the whole grid and then made relative to the tile. Row 600, column 300
    // in tile (2, 1) of 256 x 256 gives 88 and 44, and for elevations the offset (88 * 256 + 44) *
    // 2 = 45144. A point in another tile gives a value out of range and leaves the offset at -1.
    const long r = row - tilerow * grid->nlat_per_tile;
    const long c = col - tilecol * grid->nlon_per_tile;
    if (r < 0 || r >= grid->nlat_per_tile || c < 0 || c >= grid->nlon_per_tile) return 0;
    const long bpp = grid->content == GXMAP_CONTENT_ELEVATION ? 2 : 3;
    *brow = r;
    *bcol = c;
    *offset = (r * grid->nlon_per_tile + c) * bpp;
    return 0;
}

// Builds a new full-size tile from the stored bytes without touching shared state other than the
// error register. The indices must be valid and the tile must hold data, which tileStream has
// checked.
std::shared_ptr<const GxMapDataTile> GxMapData::Impl::decode(int resolution, int itile) {
    const ResolutionStore& s = *stores[size_t(resolution)];
    const GxMapDataGridTile& tile = s.gridTiles[size_t(itile)];
    auto out = std::make_shared<GxMapDataTile>();
    out->bytes.resize(s.tileBytes);
    if (s.grid.compressed) {
        // n goes in as the room in the buffer and comes back as the bytes written. A stream that
        // ends early can still return Z_OK, so the length is compared as well.
        uLongf n = uLongf(s.tileBytes);
        const int rc = ::uncompress(out->bytes.data(), &n, tile.buf, uLong(tile.nbuf));
        if (rc != Z_OK || n != s.tileBytes) {
            gx_register_error(0, "GxMapData::getTileGrid: resolution %d tile %d: corrupt compressed data (%s)\n",
                              resolution, itile, rc == Z_OK ? "wrong size" : zError(rc));
            return nullptr;
        }
    } else {
        // parseGrid accepted a raw tile only when its stored length equals tileBytes, so the copy
        // stays inside the mapping.
        std::memcpy(out->bytes.data(), tile.buf, s.tileBytes);
    }
    // Elevations are little-endian in the file, and callers expect host order. The swap works on
    // the private copy, since the mapping is read-only.
    if (s.bytesPerPixel == 2 && !gxm::kHostLittleEndian) {
        for (size_t i = 0; i + 1 < out->bytes.size(); i += 2) std::swap(out->bytes[i], out->bytes[i + 1]);
    }
    return out;
}

// Serves both public calls. getTileGrid passes stream with pin set and gets a bare pointer kept
// valid by the pin; tileGrid passes shared without a pin and gets ownership instead. When shared
// is null, stream must not be.
int GxMapData::Impl::tileStream(int resolution, int itile, const unsigned char** stream,
                                std::shared_ptr<const GxMapDataTile>* shared, bool pin) {
    if (resolution < 0 || size_t(resolution) >= resolutions.size())
        return gx_register_error(0, "GxMapData::getTileGrid: resolution %d outside of 0..%zu\n", resolution,
                                 resolutions.size() ? resolutions.size() - 1 : 0);
    const GxMapDataResolution& r = resolutions[size_t(resolution)];
    if (r.map_type != GXMAP_MAP_GRID)
        return gx_register_error(0, "GxMapData::getTileGrid: resolution %d is not a grid\n", resolution);
    if (itile < 0 || itile >= r.ntiles)
        return gx_register_error(0, "GxMapData::getTileGrid: tile %d outside of 0..%ld\n", itile, r.ntiles - 1);
    const ResolutionStore& s = *stores[size_t(resolution)];
    const GxMapDataGridTile& tile = s.gridTiles[size_t(itile)];
    if (tile.nbuf == 0)
        return gx_register_error(0, "GxMapData::getTileGrid: resolution %d tile %d holds no data\n", resolution, itile);

    // Raw tiles already in host layout are served straight from the mapping.
    if (!shared && !s.grid.compressed && (s.bytesPerPixel == 3 || gxm::kHostLittleEndian)) {
        *stream = tile.buf;
        return 0;
    }
    if (stream && pin) {
        // The acquire pairs with the release store at the end, so a thread that sees the pointer
        // also sees the decoded bytes behind it. Repeated requests end here and never reach the
        // cache.
        if (const unsigned char* p = s.pinned[size_t(itile)].load(std::memory_order_acquire)) {
            s.lastUse[size_t(itile)].store(useClock.fetch_add(1, std::memory_order_relaxed) + 1,
                                           std::memory_order_relaxed);
            *stream = p;
            return 0;
        }
    }
    // Resolution 2, tile 5 gives 2 * 2^32 + 5 = 8589934597. cleanCache builds the same key from
    // its loop indices, so the two layouts must change together.
    const uint64_t key = uint64_t(uint32_t(resolution)) << 32 | uint32_t(itile);
    std::shared_ptr<const GxMapDataTile> t = cache.find(key, pin);
    if (!t) {
        // Decode outside the lock; a concurrent decode of the same tile loses the race harmlessly.
        t = decode(resolution, itile);
        if (!t) return -1;
        t = cache.insert(key, t, pin);
    }
    if (stream) *stream = t->bytes.data();
    // The cache keeps a pinned tile until cleanCache, which clears this too.
    if (pin) {
        // The use is recorded before the pointer is published, so a pinned tile has a real use
        // mark when cleanCache reads it.
        s.lastUse[size_t(itile)].store(useClock.fetch_add(1, std::memory_order_relaxed) + 1,
                                       std::memory_order_relaxed);
        s.pinned[size_t(itile)].store(t->bytes.data(), std::memory_order_release);
    }
    if (shared) *shared = std::move(t);
    return 0;
}

int GxMapData::getTileGrid(int resolution, int itile, unsigned char** stream) {
    if (!stream) return gx_register_error(0, "GxMapData::getTileGrid: no stream pointer given\n");
    const unsigned char* p = nullptr;
    if (impl_->tileStream(resolution, itile, &p, nullptr, true) < 0) return -1;
    // The memory is read-only; the plain pointer type is what callers expect.
    *stream = const_cast<unsigned char*>(p);
    return 0;
}

std::shared_ptr<const GxMapDataTile> GxMapData::tileGrid(int resolution, int itile) {
    std::shared_ptr<const GxMapDataTile> t;
    // Passing shared skips the raw shortcut, so even an uncompressed tile is copied. The result
    // therefore does not depend on the mapping and can be held after the file is closed.
    if (impl_->tileStream(resolution, itile, nullptr, &t, false) < 0) return nullptr;
    return t;
}

void GxMapData::cleanCache(long maxsize, int clear_all) {
    // Replay the lock-free uses in order, so that trimming drops the tiles
    // used longest ago.
    // A member, so that trimming after every image allocates nothing.
    std::vector<std::pair<uint64_t, uint64_t>>& uses = impl_->uses;
    // clear keeps the capacity, which is what makes the reuse worthwhile.
    uses.clear();
    for (size_t r = 0; r < impl_->stores.size(); ++r) {
        ResolutionStore& s = *impl_->stores[r];
        // Vector resolutions have no pinned array and no decoded tiles.
        if (!s.pinned) continue;
        for (size_t t = 0; t < s.gridTiles.size(); ++t) {
            // Taking the pointer out makes the next getTileGrid go through the cache again, which
            // is needed because trim may free the bytes. Relaxed order is enough since this must
            // not run while other threads fetch tiles. Raw tiles served from the mapping were
            // never pinned and are not listed.
            if (s.pinned[t].exchange(nullptr, std::memory_order_relaxed))
                uses.emplace_back(s.lastUse[t].load(std::memory_order_relaxed), uint64_t(r) << 32 | t);
        }
    }
    // Pairs compare by their first member, the use count, so the oldest use is replayed first and
    // the latest ends up most recent.
    std::sort(uses.begin(), uses.end());
    for (const auto& u : uses) impl_->cache.find(u.second, false);
    // A negative size is treated as 0, since converting it to size_t would give a huge limit and
    // trim nothing.
    impl_->cache.trim(maxsize < 0 ? 0 : size_t(maxsize), clear_all != 0);
}

// Raw tiles that getTileGrid serves from the mapping take no cache memory and are not counted.
size_t GxMapData::cacheSize() const { return impl_->cache.bytes(); }

void GxMapData::setCacheLimit(size_t bytes) { impl_->cache.setLimit(bytes); }
