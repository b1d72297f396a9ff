/*
 * Turns raster grids and polyline sets into one map-data file image. An add call validates its
 * input, splits it into tiles, encodes it and appends a finished Resolution to the shared
 * resolutions_ list; a call that fails leaves the list as it was. What an add cannot know is where
 * its pieces will land, so file offsets stay zero until bytes() places the pieces in the order of
 * the add calls and patches the offsets into the output. write() builds that image in memory
 * first, then puts it on disk under a temporary name and renames it.
 */
#include "GxMapDataWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "gx_error.h"
#include "gxmap_format.h"

using namespace gxm;

// One encoded resolution, independent of its place in the file. bytes() reads it without changing
// it, so the same writer can produce the image repeatedly and take further resolutions in between.
struct GxMapDataWriter::Resolution {
    std::vector<unsigned char> record = std::vector<unsigned char>(kResRecordSize, 0);
    int map_type = 0;
    // Grid: block header, then per tile its stored bytes and value range.
    std::vector<unsigned char> header;
    struct GridTile {
        // A zlib stream or, for uncompressed grids, the raw tile; its length goes into the tile
        // table because compressed tiles differ in size.
        std::vector<unsigned char> bytes;
        int32_t zmin = 0, zmax = 0;
    };
    std::vector<GridTile> gridTiles;
    // Vector: tile and segment tables (offsets patched on layout) and the points.
    std::vector<unsigned char> tileTable;
    std::vector<unsigned char> segmentTable;
    std::vector<unsigned char> points;
};

namespace {

// Copies at most n - 1 bytes over a zeroed field, so the text stays NUL-terminated and the unused
// tail is zero. A 130-character name in a 128-byte field keeps its first 127. n must be at least
// 1, or n - 1 would wrap around.
void putText(unsigned char* dst, size_t n, const std::string& text) {
    std::memset(dst, 0, n);
    std::memcpy(dst, text.data(), std::min(text.size(), n - 1));
}

// Fills the fields that grids and vectors share. rec must already be kResRecordSize bytes long;
// the callers add the tile geometry, and the data offset waits for bytes().
void putRecordCommon(std::vector<unsigned char>& rec, const GxMapDataSource& src, const std::string& name,
                     const std::string& resolution, int data_type, int map_type, double dpp) {
    unsigned char* r = rec.data();
    // strnlen stops at the array's end, so a source name that fills fname without a terminator is
    // not read past.
    putText(r + kResSourceFname, sizeof src.fname, std::string(src.fname, strnlen(src.fname, sizeof src.fname)));
    put_i32(r + kResSourceDataType, int32_t(src.data_type));
    put_i32(r + kResSourceMapType, int32_t(src.map_type));
    put_f64(r + kResSourceLonStart, src.lon_start);
    put_f64(r + kResSourceDlon, src.dlon);
    put_f64(r + kResSourceLatStart, src.lat_start);
    put_f64(r + kResSourceDlat, src.dlat);
    put_i64(r + kResSourceNlon, src.nlon);
    put_i64(r + kResSourceNlat, src.nlat);
    put_i32(r + kResDataType, data_type);
    put_i32(r + kResMapType, map_type);
    putText(r + kResName, 128, name);
    putText(r + kResResolution, 64, resolution);
    put_f64(r + kResDegreesPerPixel, dpp);
}

// Rounds up to a multiple of 8: 8 stays 8, 13 becomes 16.
uint64_t align8(uint64_t x) { return (x + 7) & ~uint64_t(7); }

bool finitePositive(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

// Defaulted here, not in the header, because destroying the vector needs the complete Resolution
// type, which the header only declares.
GxMapDataWriter::GxMapDataWriter() = default;
GxMapDataWriter::~GxMapDataWriter() = default;

// An empty function turns reporting off, since addGrid tests it before calling.
void GxMapDataWriter::setProgress(std::function<void(double)> progress) { progress_ = std::move(progress); }

int GxMapDataWriter::resolutionCount() const { return int(resolutions_.size()); }

// Cuts the image into equal-sized tiles, row by row from the first pixel row, and encodes each
// into its own buffer. The result is built in a local Resolution and appended as the last step, so
// an early return discards it whole.
int GxMapDataWriter::addGrid(const GxMapGridInput& in) {
    const bool elev = in.content == GXMAP_CONTENT_ELEVATION;
    if (!elev && in.content != GXMAP_CONTENT_RGB)
        return gx_register_error(0, "GxMapDataWriter::addGrid: unknown content %d\n", in.content);
    if ((elev && !in.elevation) || (!elev && !in.rgb))
        return gx_register_error(0, "GxMapDataWriter::addGrid: no pixels given\n");
    // The 1e-6 slack admits whole-globe grids with a rounded pixel size: 4320 columns of
    // 0.08333333334 degrees add up to slightly more than 360.
    if (in.nlon <= 0 || in.nlat <= 0 || !finitePositive(in.dlon) || !finitePositive(in.dlat) ||
        !std::isfinite(in.lon_start) || !std::isfinite(in.lat_start) || in.nlon * in.dlon > 360.0 + 1e-6 ||
        in.nlat * in.dlat > 180.0 + 1e-6)
        return gx_register_error(0, "GxMapDataWriter::addGrid: bad grid geometry\n");
    const long bpp = elev ? 2 : 3;
    // The limit applies to the raw tile, before compression. The default 256 x 256 tile takes
    // 131072 bytes for elevation and 196608 for RGB.
    if (in.nlon_per_tile <= 0 || in.nlat_per_tile <= 0 ||
        uint64_t(in.nlon_per_tile) * uint64_t(in.nlat_per_tile) * bpp > kMaxTileBytes)
        return gx_register_error(0, "GxMapDataWriter::addGrid: bad tile size %ld x %ld\n", in.nlon_per_tile,
                                 in.nlat_per_tile);

    Resolution res;
    res.map_type = GXMAP_MAP_GRID;
    // Rounds up so a partial tile covers the remainder: 1000 columns at 256 per tile give 1255 /
    // 256 = 4 tiles, the last holding 232 real columns.
    const long ntlon = (in.nlon + in.nlon_per_tile - 1) / in.nlon_per_tile;
    const long ntlat = (in.nlat + in.nlat_per_tile - 1) / in.nlat_per_tile;
    const double dpp = in.degrees_per_pixel > 0.0 ? in.degrees_per_pixel : in.dlon;
    putRecordCommon(res.record, in.source, in.name, in.resolution, elev ? GXMAP_DATA_INT16 : GXMAP_DATA_RGB8,
                    GXMAP_MAP_GRID, dpp);
    unsigned char* r = res.record.data();
    put_f64(r + kResLonStartTiles, in.lon_start);
    put_f64(r + kResLatStartTiles, in.lat_start);
    // Tile extents are nominal: the last row and column of tiles may reach beyond the grid's own
    // edge.
    put_f64(r + kResDlonTiles, in.dlon * double(in.nlon_per_tile));
    put_f64(r + kResDlatTiles, in.dlat * double(in.nlat_per_tile));
    put_i64(r + kResNlonTiles, ntlon);
    put_i64(r + kResNlatTiles, ntlat);
    put_i64(r + kResNTiles, ntlon * ntlat);

    const size_t tileBytes = size_t(in.nlon_per_tile) * size_t(in.nlat_per_tile) * size_t(bpp);
    std::vector<unsigned char> raw(tileBytes);
    int64_t gzmin = INT64_MAX, gzmax = INT64_MIN;
    res.gridTiles.resize(size_t(ntlon * ntlat));
    for (long tr = 0; tr < ntlat; ++tr) {
        for (long tc = 0; tc < ntlon; ++tc) {
            // The buffer is reused, so without this the padding of an edge tile would carry pixels
            // of the tile before it.
            std::fill(raw.begin(), raw.end(), 0);
            // Rounding up the tile counts leaves at least one real pixel in each tile, so these
            // seeds are replaced for elevation. Padding is skipped by the breaks below and does
            // not pull the range towards 0.
            int32_t zmin = INT32_MAX, zmax = INT32_MIN;
            for (long br = 0; br < in.nlat_per_tile; ++br) {
                const long row = tr * in.nlat_per_tile + br;
                if (row >= in.nlat) break;
                for (long bc = 0; bc < in.nlon_per_tile; ++bc) {
                    const long col = tc * in.nlon_per_tile + bc;
                    if (col >= in.nlon) break;
                    unsigned char* dst = raw.data() + (br * in.nlon_per_tile + bc) * bpp;
                    const size_t src = size_t(row) * size_t(in.nlon) + size_t(col);
                    if (elev) {
                        const int16_t z = in.elevation[src];
                        // Low byte first whatever the host's byte order; the unsigned cast keeps
                        // the bit pattern, so -2 is stored as FE FF.
                        dst[0] = static_cast<unsigned char>(uint16_t(z));
                        dst[1] = static_cast<unsigned char>(uint16_t(z) >> 8);
                        zmin = std::min<int32_t>(zmin, z);
                        zmax = std::max<int32_t>(zmax, z);
                    } else {
                        std::memcpy(dst, in.rgb + src * 3, 3);
                    }
                }
            }
            // RGB pixels are not scanned; they get the full byte range.
            if (!elev) {
                zmin = 0;
                zmax = 255;
            }
            gzmin = std::min<int64_t>(gzmin, zmin);
            gzmax = std::max<int64_t>(gzmax, zmax);
            Resolution::GridTile& t = res.gridTiles[size_t(tr * ntlon + tc)];
            t.zmin = zmin;
            t.zmax = zmax;
            if (in.compressed) {
                // n goes in as the worst-case capacity and comes back as the compressed length, to
                // which the second resize trims the buffer.
                uLongf n = compressBound(uLong(tileBytes));
                t.bytes.resize(n);
                if (compress2(t.bytes.data(), &n, raw.data(), uLong(tileBytes), 9) != Z_OK)
                    return gx_register_error(0, "GxMapDataWriter::addGrid: compression failed\n");
                t.bytes.resize(n);
            } else {
                t.bytes = raw;
            }
            // The + 1 counts the tile just finished, so the last call reports exactly 1.0. The
            // callback runs synchronously, before the resolution is added to the list.
            if (progress_) progress_(double(tr * ntlon + tc + 1) / double(ntlon * ntlat));
        }
    }

    // The tile table's offset is left zero here and set by bytes().
    res.header.assign(kGridHeaderSize, 0);
    unsigned char* h = res.header.data();
    put_i32(h + kGridDecimation, int32_t(in.decimation_factor));
    put_i32(h + kGridCompressed, in.compressed ? 1 : 0);
    put_i32(h + kGridContent, in.content);
    put_i64(h + kGridZmin, gzmin);
    put_i64(h + kGridZmax, gzmax);
    put_f64(h + kGridLonStart, in.lon_start);
    put_f64(h + kGridDlon, in.dlon);
    put_f64(h + kGridLatStart, in.lat_start);
    put_f64(h + kGridDlat, in.dlat);
    put_i64(h + kGridNlon, in.nlon);
    put_i64(h + kGridNlat, in.nlat);
    put_i64(h + kGridNlonPerTile, in.nlon_per_tile);
    put_i64(h + kGridNlatPerTile, in.nlat_per_tile);
    resolutions_.push_back(std::move(res));
    return 0;
}

// Works in two passes: the first assigns each segment to one tile by the centre of its box, the
// second writes segments and points tile by tile. A tile's segments thereby form one contiguous
// run, which a first index and a count describe. Segments are not split at tile borders.
int GxMapDataWriter::addVector(const GxMapVectorInput& in) {
    if (!finitePositive(in.dlon_tiles) || !finitePositive(in.dlat_tiles) || in.nlon_tiles <= 0 ||
        in.nlat_tiles <= 0 || in.nlon_tiles > 100000 || in.nlat_tiles > 100000 ||
        !std::isfinite(in.lon_start_tiles) || !std::isfinite(in.lat_start_tiles))
        return gx_register_error(0, "GxMapDataWriter::addVector: bad tile geometry\n");
    const long ntiles = in.nlon_tiles * in.nlat_tiles;
    for (const GxMapSegmentInput& seg : in.segments)
        if (seg.level < 0 || seg.level > kMaxSegmentLevel)
            return gx_register_error(0, "GxMapDataWriter::addVector: segment level %d is not 0..%d\n", seg.level,
                                     kMaxSegmentLevel);

    // Bounding boxes and tiles of the segments.
    struct Box {
        int32_t lonmin, lonmax, latmin, latmax;
    };
    std::vector<Box> boxes(in.segments.size());
    // Input indexes per tile; within a tile the segments keep their input order.
    std::vector<std::vector<size_t>> members(static_cast<size_t>(ntiles));
    for (size_t i = 0; i < in.segments.size(); ++i) {
        const auto& pts = in.segments[i].pts;
        Box b{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
        for (const auto& p : pts) {
            b.lonmin = std::min(b.lonmin, p.lon_microdegrees);
            b.lonmax = std::max(b.lonmax, p.lon_microdegrees);
            b.latmin = std::min(b.latmin, p.lat_microdegrees);
            b.latmax = std::max(b.latmax, p.lat_microdegrees);
        }
        // A segment without points would otherwise keep the inverted seed box. It is filed under
        // longitude 0, latitude 0 and still gets a table entry, with a point count of 0.
        if (pts.empty()) b = {0, 0, 0, 0};
        boxes[i] = b;
        // Averages and converts microdegrees to degrees at once: 10000000 and 20000000 give 15.0.
        // Adding as doubles avoids int32 overflow.
        const double clon = (double(b.lonmin) + double(b.lonmax)) * 0.5e-6;
        const double clat = (double(b.latmin) + double(b.latmax)) * 0.5e-6;
        // fmod keeps the sign of its first argument, so western offsets are moved into 0..360.
        // With tiles starting at 0 and 30 degrees wide, a centre at -10 becomes 350 and falls in
        // column 11.
        double east = std::fmod(clon - in.lon_start_tiles, 360.0);
        if (east < 0.0) east += 360.0;
        // Clamped as doubles: a centre far outside the tile grid must not
        // overflow the conversion to an index.
        const long tc = long(std::clamp(std::floor(east / in.dlon_tiles), 0.0, double(in.nlon_tiles - 1)));
        // Rows count southwards from the northern edge: with a start of 90 and 30-degree tiles,
        // latitude 15 gives 75 / 30 = 2.5, so row 2.
        const long tr = long(std::clamp(std::floor((in.lat_start_tiles - clat) / in.dlat_tiles), 0.0,
                                        double(in.nlat_tiles - 1)));
        members[size_t(tr * in.nlon_tiles + tc)].push_back(i);
    }

    Resolution res;
    res.map_type = GXMAP_MAP_VECTOR;
    putRecordCommon(res.record, in.source, in.name, in.resolution,
                    in.big_endian ? GXMAP_DATA_POINTS_BIG_ENDIAN : GXMAP_DATA_POINTS_HOST, GXMAP_MAP_VECTOR,
                    in.degrees_per_pixel);
    unsigned char* r = res.record.data();
    put_f64(r + kResLonStartTiles, in.lon_start_tiles);
    put_f64(r + kResLatStartTiles, in.lat_start_tiles);
    put_f64(r + kResDlonTiles, in.dlon_tiles);
    put_f64(r + kResDlatTiles, in.dlat_tiles);
    put_i64(r + kResNlonTiles, in.nlon_tiles);
    put_i64(r + kResNlatTiles, in.nlat_tiles);
    put_i64(r + kResNTiles, ntiles);

    res.tileTable.assign(size_t(ntiles) * kVecTileEntrySize, 0);
    res.segmentTable.assign(in.segments.size() * kSegmentEntrySize, 0);
    size_t totalPoints = 0;
    for (const auto& s : in.segments) totalPoints += s.pts.size();
    res.points.reserve(totalPoints * kPointSize);

    double vlonmin = 1e30, vlonmax = -1e30, vlatmin = 1e30, vlatmax = -1e30;
    uint64_t segIndex = 0, pointIndex = 0;
    for (long t = 0; t < ntiles; ++t) {
        // Seeds far outside the range of degrees; if they survive the loop, the tile has no
        // points.
        double lonmin = 1e30, lonmax = -1e30, latmin = 1e30, latmax = -1e30;
        int fill = 0;
        const uint64_t firstSeg = segIndex;
        for (size_t i : members[size_t(t)]) {
            const GxMapSegmentInput& s = in.segments[i];
            const Box& b = boxes[i];
            unsigned char* e = res.segmentTable.data() + segIndex * kSegmentEntrySize;
            put_i32(e + kSegLevel, s.level);
            put_i32(e + kSegFill, s.fill);
            put_i32(e + kSegLonMin, b.lonmin);
            put_i32(e + kSegLonMax, b.lonmax);
            put_i32(e + kSegLatMin, b.latmin);
            put_i32(e + kSegLatMax, b.latmax);
            // Counted in points, not bytes, across the whole resolution: after segments of 5 and 3
            // points the next one starts at 8.
            put_u64(e + kSegFirstPoint, pointIndex);
            put_u64(e + kSegNPoints, s.pts.size());
            for (const auto& p : s.pts) {
                unsigned char buf[8];
                if (in.big_endian) {
                    const uint32_t x = uint32_t(p.lon_microdegrees), y = uint32_t(p.lat_microdegrees);
                    // Most significant byte first, longitude before latitude; the value 1 becomes
                    // 00 00 00 01.
                    for (int k = 0; k < 4; ++k) {
                        buf[k] = static_cast<unsigned char>(x >> (24 - 8 * k));
                        buf[4 + k] = static_cast<unsigned char>(y >> (24 - 8 * k));
                    }
                } else {
                    // Host order as the reader will present it; stored little-endian.
                    put_i32(buf, p.lon_microdegrees);
                    put_i32(buf + 4, p.lat_microdegrees);
                }
                res.points.insert(res.points.end(), buf, buf + 8);
            }
            pointIndex += s.pts.size();
            ++segIndex;
            // Skips the placeholder box of an empty segment, which would stretch the tile's bounds
            // to 0, 0. The bounds come from whole segments, so they can extend past the tile's
            // nominal area.
            if (!s.pts.empty()) {
                lonmin = std::min(lonmin, b.lonmin * 1e-6);
                lonmax = std::max(lonmax, b.lonmax * 1e-6);
                latmin = std::min(latmin, b.latmin * 1e-6);
                latmax = std::max(latmax, b.latmax * 1e-6);
            }
            if (s.fill) fill = 1;
        }
        if (lonmin > lonmax) {  // no points: the tile's nominal area
            // With the default layout, tile 14 is row 1, column 2 and spans longitude -120 to -90
            // and latitude 30 to 60.
            const long tr = t / in.nlon_tiles, tc = t % in.nlon_tiles;
            lonmin = in.lon_start_tiles + tc * in.dlon_tiles;
            lonmax = lonmin + in.dlon_tiles;
            latmax = in.lat_start_tiles - tr * in.dlat_tiles;
            latmin = latmax - in.dlat_tiles;
        }
        // Tiles without points contribute their nominal area too, so the overall bounds can be
        // wider than the data.
        vlonmin = std::min(vlonmin, lonmin);
        vlonmax = std::max(vlonmax, lonmax);
        vlatmin = std::min(vlatmin, latmin);
        vlatmax = std::max(vlatmax, latmax);
        unsigned char* e = res.tileTable.data() + size_t(t) * kVecTileEntrySize;
        put_f64(e + kVecTileLonMin, lonmin);
        put_f64(e + kVecTileLonMax, lonmax);
        put_f64(e + kVecTileLatMin, latmin);
        put_f64(e + kVecTileLatMax, latmax);
        put_i32(e + kVecTileFill, fill);
        put_u64(e + kVecTileFirstSegment, firstSeg);
        put_u64(e + kVecTileNSegments, segIndex - firstSeg);
    }

    res.header.assign(kVecHeaderSize, 0);
    unsigned char* h = res.header.data();
    put_f64(h + kVecLonMin, vlonmin);
    put_f64(h + kVecLonMax, vlonmax);
    put_f64(h + kVecLatMin, vlatmin);
    put_f64(h + kVecLatMax, vlatmax);
    put_u64(h + kVecNSegments, in.segments.size());
    put_u64(h + kVecNPoints, totalPoints);
    resolutions_.push_back(std::move(res));
    return 0;
}

// Rebuilds the image from scratch on each call. The record area is reserved as zeros up front and
// filled in later, once the offsets are known.
std::vector<unsigned char> GxMapDataWriter::bytes() const {
    // Layout: header, resolution records, then each resolution's block with its
    // tables and data, every piece 8-byte aligned.
    uint64_t pos = kHeaderSize + uint64_t(resolutions_.size()) * kResRecordSize;
    std::vector<unsigned char> out(pos, 0);
    // Returns an offset, not a pointer, because growing out may move its storage. Pointers into
    // out must therefore be taken again after each append. An empty piece adds no bytes of its own
    // but still gets an aligned offset.
    auto append = [&out, &pos](const std::vector<unsigned char>& piece) {
        const uint64_t at = align8(pos);
        out.resize(at, 0);
        out.insert(out.end(), piece.begin(), piece.end());
        pos = out.size();
        return at;
    };

    for (size_t i = 0; i < resolutions_.size(); ++i) {
        const Resolution& res = resolutions_[i];
        std::vector<unsigned char> record = res.record;
        std::vector<unsigned char> header = res.header;
        const uint64_t headerAt = append(header);
        put_u64(record.data() + kResDataOffset, headerAt);
        if (res.map_type == GXMAP_MAP_GRID) {
            // The table goes in as zeros ahead of the tiles, which fixes its position; each entry
            // is filled once its tile has been placed.
            std::vector<unsigned char> table(res.gridTiles.size() * kGridTileEntrySize, 0);
            const uint64_t tableAt = append(table);
            put_u64(out.data() + headerAt + kGridTileTable, tableAt);
            for (size_t t = 0; t < res.gridTiles.size(); ++t) {
                const auto& tile = res.gridTiles[t];
                const uint64_t at = append(tile.bytes);
                unsigned char* e = out.data() + tableAt + t * kGridTileEntrySize;
                put_u64(e + kGridTileOffset, at);
                put_u64(e + kGridTileNbuf, tile.bytes.size());
                put_i32(e + kGridTileZmin, tile.zmin);
                put_i32(e + kGridTileZmax, tile.zmax);
            }
        } else {
            const uint64_t tilesAt = append(res.tileTable);
            const uint64_t segsAt = append(res.segmentTable);
            const uint64_t ptsAt = append(res.points);
            // Taken after the three appends, since an earlier pointer could be stale.
            unsigned char* h = out.data() + headerAt;
            put_u64(h + kVecTileTable, tilesAt);
            put_u64(h + kVecSegmentTable, segsAt);
            put_u64(h + kVecPoints, ptsAt);
        }
        std::memcpy(out.data() + kHeaderSize + i * kResRecordSize, record.data(), kResRecordSize);
    }

    // The file header comes last because the total size is known only now.
    std::memcpy(out.data() + kHdrMagic, kMagic, sizeof kMagic);
    put_u32(out.data() + kHdrVersion, kVersion);
    put_u32(out.data() + kHdrHeaderSize, kHeaderSize);
    put_u64(out.data() + kHdrFileSize, out.size());
    put_u32(out.data() + kHdrNResolutions, uint32_t(resolutions_.size()));
    put_u32(out.data() + kHdrResRecordSize, kResRecordSize);
    put_u64(out.data() + kHdrResTableOffset, kHeaderSize);
    return out;
}

// The target is touched only by the final rename, so a failure before it leaves an existing file
// as it was.
int GxMapDataWriter::write(const char* path) const {
    if (!path || !*path) return gx_register_error(0, "GxMapDataWriter::write: no file name given\n");
    const std::vector<unsigned char> data = bytes();
    // A temporary in the target's own directory keeps the rename within one file system, where it
    // is atomic. mkstemp replaces the X characters in place, so tmp then holds the real name.
    std::string tmp = std::string(path) + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return gx_register_error(0, "GxMapDataWriter::write: cannot create a file beside '%s': %s\n", path,
                                 std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
        // write may accept fewer bytes than asked for, hence the loop; an interrupted call is
        // simply retried.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, because close and unlink may overwrite errno.
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return gx_register_error(0, "GxMapDataWriter::write: writing '%s' failed: %s\n", path, std::strerror(err));
        }
        done += size_t(n);
    }
    // mkstemp creates the file readable by its owner alone; this lets other users read the
    // finished map.
    const bool modeSet = ::fchmod(fd, 0644) == 0;
    // Closed even if the mode change failed, so the descriptor does not leak. The result matters
    // because close can report a delayed write error, and then the rename is skipped.
    const bool closed = ::close(fd) == 0;
    if (!modeSet || !closed || ::rename(tmp.c_str(), path) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return gx_register_error(0, "GxMapDataWriter::write: cannot finish '%s': %s\n", path, std::strerror(err));
    }
    return 0;
}
