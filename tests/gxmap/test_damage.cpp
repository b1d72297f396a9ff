// Truncated and corrupted files are refused with a clear message, never read
// out of bounds (the sanitizer builds run these too).
#include <climits>
#include <functional>

#include "gxmap_fixtures.h"
#include "gxmap_format.h"

namespace {

using Bytes = std::vector<unsigned char>;
using namespace gxm;

// A file with a compressed grid resolution (4 tiles) and a vector resolution.
Bytes sampleFile() {
    // These buffers are declared here rather than inside the call, so the pixel storage handed to
    // makeGrid lives until the function returns.
    std::vector<unsigned char> rgb;
    std::vector<int16_t> elev;
    GxMapDataWriter w;
    // 64 x 32 pixels in 32 x 16 tiles give 2 x 2 tiles, each 32 * 16 * 3 = 1536 bytes once
    // inflated. Several expected messages below quote these numbers.
    EXPECT_EQ(w.addGrid(makeGrid({64, 32, 32, 16, GXMAP_CONTENT_RGB, true}, rgb, elev)), 0);
    GxMapVectorInput v;
    // Two tiles of 180 x 180 degrees, one per hemisphere west and east of Greenwich.
    v.nlon_tiles = 2;
    v.nlat_tiles = 1;
    v.dlon_tiles = 180.0;
    v.dlat_tiles = 180.0;
    GxMapSegmentInput s;
    s.level = 1;
    s.fill = 1;
    // Points are in microdegrees, longitude first. The ring runs from 10W to 9W and repeats its
    // first point to close, so it counts as 4 points.
    s.pts = {{-10000000, 0}, {-9000000, 0}, {-9000000, 1000000}, {-10000000, 0}};
    // Using the segment twice gives 8 points, and both copies lie in the western tile 0. Segment 1
    // therefore starts at point 4, which is where the "4..9 exceed the 8 points" case gets its
    // range.
    v.segments = {s, s};
    EXPECT_EQ(w.addVector(v), 0);
    return w.bytes();
}

// Offset of resolution i's record, taking the resolution table to start right behind the header.
// It does not read the table offset from the header, so it still works on bytes where that field
// has been damaged.
uint64_t resRecord(int i) { return kHeaderSize + uint64_t(i) * kResRecordSize; }
// Follows the record's data offset to the resolution's own block: 0 is the grid and 1 the vector
// data, in the order sampleFile adds them. The offset is read from b at the time of the call, so b
// must still hold a valid one.
uint64_t block(const Bytes& b, int i) { return get_u64(&b[resRecord(i) + kResDataOffset]); }
// Takes two hops, from record to grid block and from there to the tile table, so both stored
// offsets must still be intact in b. It applies to resolution 0 only.
uint64_t gridTileEntry(const Bytes& b, int t) {
    return get_u64(&b[block(b, 0) + kGridTileTable]) + uint64_t(t) * kGridTileEntrySize;
}
// The same walk for resolution 1, whose block keeps its table offset under a different field than
// a grid block does.
uint64_t vecTileEntry(const Bytes& b, int t) {
    return get_u64(&b[block(b, 1) + kVecTileTable]) + uint64_t(t) * kVecTileEntrySize;
}
// Segments are numbered through the whole resolution, not per tile; each tile refers to a run of
// them by first index and count.
uint64_t segEntry(const Bytes& b, int s) {
    return get_u64(&b[block(b, 1) + kVecSegmentTable]) + uint64_t(s) * kSegmentEntrySize;
}
// Cuts the file and keeps the header's size field consistent, so that the
// damage is found by the table checks rather than by the size check.
void cutTo(Bytes& b, size_t n) {
    b.resize(n);
    // With fewer bytes than a header the size field may be gone, and writing it would run past the
    // end of the vector.
    if (n >= kHeaderSize) put_u64(&b[kHdrFileSize], n);
}

// One way to damage the sample file, with the message it must produce.
struct Damage {
    const char* label;
    // Edits a private copy of the good file in place, and may also change its length.
    std::function<void(Bytes&)> apply;
    // May hold keys such as %FULL% or %OFF0% for numbers known only once the sample is built;
    // expand fills them in before the comparison.
    const char* message;  // text after "GxMapData::setInput: <path>: "
};

TEST(GxMapDamage, DamagedFilesAreRefusedWithAClearMessage) {
    // Each case leaves the rest of the file valid, so that the check it is aimed at is the one
    // that reports. The message is compared in full, which also pins down which check that was.
    const Damage cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }, "file has 0 bytes, too short for the 64-byte header"},
        {"header cut", [](Bytes& b) { b.resize(40); }, "file has 40 bytes, too short for the 64-byte header"},
        {"bad magic", [](Bytes& b) { b[0] = 'X'; }, "not a map-data file (bad magic)"},
        {"newer version", [](Bytes& b) { put_u32(&b[kHdrVersion], 7); }, "unsupported format version 7"},
        // Version 1's header is exactly 64 bytes: a larger one needs a new version.
        {"header size too small", [](Bytes& b) { put_u32(&b[kHdrHeaderSize], 32); },
         "header size 32, not the 64 bytes of format version 1"},
        {"header size too large", [](Bytes& b) { put_u32(&b[kHdrHeaderSize], 128); },
         "header size 128, not the 64 bytes of format version 1"},
        {"body cut", [](Bytes& b) { b.resize(b.size() - 100); },
         "header gives a file size of %FULL% bytes but the file has %CUT% (truncated or damaged)"},
        {"resolution count too large", [](Bytes& b) { put_u32(&b[kHdrNResolutions], 1000000); },
         "resolution table (1000000 records at offset 64) lies outside the file"},
        {"resolution table past end", [](Bytes& b) { put_u64(&b[kHdrResTableOffset], b.size() - 10); },
         "resolution table (2 records at offset %END10%) lies outside the file"},
        {"unknown map type", [](Bytes& b) { put_i32(&b[resRecord(0) + kResMapType], 9); },
         "resolution 0: unknown map type 9"},
        {"tile count inconsistent", [](Bytes& b) { put_i64(&b[resRecord(0) + kResNTiles], 5); },
         "resolution 0: tile counts 2 x 2 do not give 5 tiles"},
        {"tile count overflow", [](Bytes& b) {
             // 2^40 x 2^40 is 2^80, which wraps to 0 in 64 bits. The tile count itself stays 4, so
             // the message must name the two factors and the untouched total.
             put_i64(&b[resRecord(0) + kResNlonTiles], int64_t(1) << 40);
             put_i64(&b[resRecord(0) + kResNlatTiles], int64_t(1) << 40);
         }, "resolution 0: tile counts 1099511627776 x 1099511627776 do not give 4 tiles"},
        {"grid block past end", [](Bytes& b) { put_u64(&b[resRecord(0) + kResDataOffset], b.size() - 8); },
         "resolution 0: grid header at offset %END8% lies outside the file"},
        {"zero tile width", [](Bytes& b) { put_i64(&b[block(b, 0) + kGridNlonPerTile], 0); },
         "resolution 0: bad tile size 0 x 16"},
        {"huge tiles", [](Bytes& b) {
             // 2^31 x 2^31 pixels still fit in 64 bits, but at 3 bytes per pixel the tile would
             // take 3 * 2^62 bytes, more than a signed 64-bit number holds. The size has to be
             // refused before such a product is relied on.
             put_i64(&b[block(b, 0) + kGridNlonPerTile], int64_t(1) << 31);
             put_i64(&b[block(b, 0) + kGridNlatPerTile], int64_t(1) << 31);
         }, "resolution 0: bad tile size 2147483648 x 2147483648"},
        {"pixels do not fit the tiles", [](Bytes& b) { put_i64(&b[block(b, 0) + kGridNlon], 200); },
         "resolution 0: grid of 200 x 32 pixels does not fit 2 x 2 tiles"},
        {"pixel count at the integer limit", [](Bytes& b) { put_i64(&b[block(b, 0) + kGridNlat], INT64_MAX); },
         "resolution 0: grid of 64 x 9223372036854775807 pixels does not fit 2 x 2 tiles"},
        {"negative pixel size", [](Bytes& b) { put_f64(&b[block(b, 0) + kGridDlat], -1.0); },
         "resolution 0: bad grid geometry"},
        {"content against data type", [](Bytes& b) { put_i32(&b[block(b, 0) + kGridContent], 1); },
         "resolution 0: grid content 1 does not match data type 1"},
        {"tile table past end", [](Bytes& b) { put_u64(&b[block(b, 0) + kGridTileTable], b.size() - 40); },
         "resolution 0: tile table (4 entries at offset %END40%) lies outside the file"},
        {"tile offset past end", [](Bytes& b) { put_u64(&b[gridTileEntry(b, 2) + kGridTileOffset], b.size() - 4); },
         "resolution 0: tile 2 data (%NBUF2% bytes at offset %END4%) lies outside the file"},
        {"tile offset wraps around", [](Bytes& b) { put_u64(&b[gridTileEntry(b, 1) + kGridTileOffset], ~uint64_t(0) - 2); },
         "resolution 0: tile 1 data (%NBUF1% bytes at offset 18446744073709551613) lies outside the file"},
        {"tile size too large", [](Bytes& b) { put_u64(&b[gridTileEntry(b, 0) + kGridTileNbuf], ~uint64_t(0)); },
         "resolution 0: tile 0 data (18446744073709551615 bytes at offset %OFF0%) lies outside the file"},
        {"tile cannot inflate that far", [](Bytes& b) { put_u64(&b[gridTileEntry(b, 3) + kGridTileNbuf], 1); },
         "resolution 0: tile 3 cannot expand from 1 to 1536 bytes"},
        {"raw tile of wrong size", [](Bytes& b) {
             // Only the flag changes: the tiles keep their deflated bytes, whose count is now
             // taken for a raw size and differs from the 1536 bytes a raw tile needs.
             put_i32(&b[block(b, 0) + kGridCompressed], 0);
         }, "resolution 0: tile 0 has %NBUF0% bytes, expected 1536"},
        {"vector data type", [](Bytes& b) { put_i32(&b[resRecord(1) + kResDataType], 2); },
         "resolution 1: vector data type 2 unknown"},
        {"vector tile size", [](Bytes& b) { put_f64(&b[resRecord(1) + kResDlonTiles], 0.0); },
         "resolution 1: bad tile geometry"},
        {"segment count too large", [](Bytes& b) { put_u64(&b[block(b, 1) + kVecNSegments], uint64_t(1) << 60); },
         "resolution 1: segment table (1152921504606846976 entries at offset %SEGS%) lies outside the file"},
        {"point count too large", [](Bytes& b) { put_u64(&b[block(b, 1) + kVecNPoints], 1000); },
         "resolution 1: 1000 points at offset %PTS% lie outside the file"},
        {"points unaligned", [](Bytes& b) {
             // The shift alone would push the last point past the end of the file and trigger the
             // range check instead. With the count cut to 7, the points take 2 + 7 * 8 = 58 of the
             // original 64 bytes, so only the alignment is wrong.
             put_u64(&b[block(b, 1) + kVecPoints], get_u64(&b[block(b, 1) + kVecPoints]) + 2);
             put_u64(&b[block(b, 1) + kVecNPoints], 7);
         }, "resolution 1: points are not aligned"},
        {"segment points exceed the points", [](Bytes& b) { put_u64(&b[segEntry(b, 1) + kSegNPoints], 5); },
         "resolution 1: segment 1 points 4..9 exceed the 8 points"},
        {"segment first point wraps", [](Bytes& b) { put_u64(&b[segEntry(b, 0) + kSegFirstPoint], ~uint64_t(0)); },
         "resolution 1: segment 0 points 18446744073709551615..3 exceed the 8 points"},
        {"segment level INT32_MIN", [](Bytes& b) { put_i32(&b[segEntry(b, 1) + kSegLevel], INT32_MIN); },
         "resolution 1: segment 1 has level -2147483648, not 0..1000"},
        {"segment level 1001", [](Bytes& b) { put_i32(&b[segEntry(b, 0) + kSegLevel], 1001); },
         "resolution 1: segment 0 has level 1001, not 0..1000"},
        {"tile segments overlap", [](Bytes& b) { put_u64(&b[vecTileEntry(b, 1) + kVecTileFirstSegment], 0); },
         "resolution 1: tile 1 segments 0..0 do not follow the previous tile's"},
        {"segments left over", [](Bytes& b) {
             // Tile 0 gives up its second segment, and the empty tile 1 must then start at 1 or
             // the "do not follow" check would report first. The tiles now account for 1 of the 2
             // segments, leaving one over.
             put_u64(&b[vecTileEntry(b, 0) + kVecTileNSegments], 1);
             put_u64(&b[vecTileEntry(b, 1) + kVecTileFirstSegment], 1);
         },
         "resolution 1: 1 segments belong to no tile"},
        {"cut inside the points", [](Bytes& b) { cutTo(b, b.size() - 16); },
         "resolution 1: 8 points at offset %PTS% lie outside the file"},
    };

    // Stays unmodified throughout: every case copies it, and the expected numbers are read from
    // it.
    const Bytes good = sampleFile();
    // Sanity: the tile layout the cases rely on.
    ASSERT_EQ(get_i64(&good[resRecord(0) + kResNTiles]), 4);
    // Tile 0 owns both segments, so the empty tile 1 has to start at 2. That is why setting its
    // start to 0 counts as an overlap although it holds nothing.
    ASSERT_EQ(get_u64(&good[vecTileEntry(good, 0) + kVecTileNSegments]), 2u);
    ASSERT_EQ(get_u64(&good[vecTileEntry(good, 1) + kVecTileNSegments]), 0u);
    // Substitutions for values that depend on the layout.
    auto expand = [&good](std::string text, const Bytes& damaged) {
        // Replaces the first occurrence of a key and leaves texts without it alone, so every key
        // can be tried on every message.
        auto sub = [&text](const std::string& key, unsigned long long v) {
            const size_t at = text.find(key);
            if (at != std::string::npos) text.replace(at, key.size(), std::to_string(v));
        };
        sub("%FULL%", good.size());
        // The one value taken from the damaged bytes; the others describe the good file.
        sub("%CUT%", damaged.size());
        // The closing percent sign is part of each key, which keeps %END4% from matching inside
        // %END40%.
        sub("%END10%", good.size() - 10);
        sub("%END8%", good.size() - 8);
        sub("%END40%", good.size() - 40);
        sub("%END4%", good.size() - 4);
        for (int t = 0; t < 4; ++t) {
            // Read from the good file because the damaged one may have a table offset that points
            // outside it, and following that here would make the test itself read out of bounds.
            sub("%NBUF" + std::to_string(t) + "%", get_u64(&good[gridTileEntry(good, t) + kGridTileNbuf]));
            sub("%OFF" + std::to_string(t) + "%", get_u64(&good[gridTileEntry(good, t) + kGridTileOffset]));
        }
        sub("%SEGS%", get_u64(&good[block(good, 1) + kVecSegmentTable]));
        sub("%PTS%", get_u64(&good[block(good, 1) + kVecPoints]));
        return text;
    };

    TempDir dir;
    const std::string goodPath = dir.file("good.gxm");
    writeBytes(goodPath, good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy per case, so damage does not add up from one case to the next.
        Bytes b = good;
        c.apply(b);
        const std::string path = dir.file(std::string("damaged.gxm"));
        writeBytes(path, b);
        GxMapData reader;
        // A valid file is opened first so that the failed call below has something it could
        // wrongly discard.
        ASSERT_EQ(reader.setInput(goodPath.c_str(), 0), 0);
        // The whole error text is compared below, so nothing from earlier calls may be left in it.
        gx_clear_register(0);
        EXPECT_EQ(reader.setInput(path.c_str(), 0), -1);
        // The text carries the path of the refused file, not of the one still open.
        EXPECT_EQ(gx_error_text(), "GxMapData::setInput: " + path + ": " + expand(c.message, b) + "\n");
        // The previous file stays open and usable.
        EXPECT_EQ(reader.frame.nresolutions, 2);
        EXPECT_EQ(reader.fileName(), goodPath);
        unsigned char* stream = nullptr;
        // Tile 3 is the last of the 4 grid tiles. Reading it shows that the old file's data is
        // still reachable, not just its header fields.
        EXPECT_EQ(reader.getTileGrid(0, 3, &stream), 0);
        gx_clear_register(0);
    }
}

// Here every offset and size stays within the file, so setInput accepts it. The damage lies in the
// compressed bytes and shows only when getTileGrid inflates the tile.
TEST(GxMapDamage, CorruptCompressedTileFailsWhenRead) {
    struct Case {
        const char* label;
        // Receives the file offset and the stored byte count of tile 1, the only tile that gets
        // damaged.
        std::function<void(Bytes&, uint64_t off, uint64_t n)> apply;
        const char* reason;
    };
    // The three cases fail at different stages: the zlib header, the middle of the stream, and the
    // Adler-32 checksum at its very end, where all pixels have already been inflated.
    const Case cases[] = {
        {"garbage", [](Bytes& b, uint64_t off, uint64_t n) {
             // The first byte becomes 11, whose low four bits should hold 8 for deflate, so
             // inflating stops at the header.
             for (uint64_t i = 0; i < n; ++i) b[off + i] = static_cast<unsigned char>(i * 37 + 11);
         }, "data error"},
        {"stream cut short", [](Bytes& b, uint64_t off, uint64_t n) {
             // Keep a valid zlib header but drop the end of the stream.
             put_u64(&b[gridTileEntry(b, 1) + kGridTileNbuf], n / 2);
             (void)off;
         }, "data error"},
        {"checksum", [](Bytes& b, uint64_t off, uint64_t n) { b[off + n - 1] ^= 0x55; }, "data error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes b = sampleFile();
        const uint64_t e = gridTileEntry(b, 1);
        // The offset and count are read before apply runs, so they are the undamaged values even
        // for the case that rewrites the count.
        c.apply(b, get_u64(&b[e + kGridTileOffset]), get_u64(&b[e + kGridTileNbuf]));
        OpenFile f(b);
        // Confirms that the file was accepted, so that the failure below comes from reading the
        // tile and not from opening the file.
        ASSERT_EQ(f.reader.frame.nresolutions, 2);
        gx_clear_register(0);
        unsigned char* stream = nullptr;
        EXPECT_EQ(f.reader.getTileGrid(0, 1, &stream), -1);
        EXPECT_EQ(gx_error_text(),
                  std::string("GxMapData::getTileGrid: resolution 0 tile 1: corrupt compressed data (") + c.reason +
                      ")\n");
        // A tile that failed to inflate must not be handed out partly filled.
        EXPECT_EQ(f.reader.tileGrid(0, 1), nullptr);
        // Other tiles still read.
        EXPECT_EQ(f.reader.getTileGrid(0, 0, &stream), 0);
        gx_clear_register(0);
    }
}

TEST(GxMapDamage, MissingAndUnreadableFiles) {
    TempDir dir;
    // Holds std::string instead of const char* because some names and messages are put together
    // from the temporary directory's path at run time.
    struct Case {
        std::string name;
        std::string message;
    };
    // A directory gets the same message as a file that does not exist, while an empty name has a
    // message of its own.
    const Case cases[] = {
        {"no-such-map.gxm", "GxMapData::setInput: cannot find map-data file 'no-such-map.gxm'\n"},
        {dir.path() + "/absent.gxm", "GxMapData::setInput: cannot find map-data file '" + dir.path() + "/absent.gxm'\n"},
        {dir.path(), "GxMapData::setInput: cannot find map-data file '" + dir.path() + "'\n"},
        {"", "GxMapData::setInput: no file name given\n"},
    };
    for (const auto& c : cases) {
        GxMapData reader;
        gx_clear_register(0);
        EXPECT_EQ(reader.setInput(c.name.c_str(), 0), -1);
        EXPECT_EQ(gx_error_text(), c.message);
        // A reader that has not opened anything reports zero resolutions, so loops over them do
        // nothing.
        EXPECT_EQ(reader.frame.nresolutions, 0);
    }
    GxMapData reader;
    gx_clear_register(0);
    // Only the return value is checked for a null name; the message is cleared without being
    // compared.
    EXPECT_EQ(reader.setInput(nullptr, 0), -1);
    gx_clear_register(0);
}

}  // namespace
