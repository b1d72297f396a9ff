// Which tile and pixel a point falls in: tile edges, the date line, the poles,
// regional grids and points that have no pixel.
#include <cmath>
#include <limits>

#include "gxmap_fixtures.h"
#include "gxmap_format.h"

namespace {

// NaN compares false with everything, so a range test written as "below the minimum or above the
// maximum" would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity cannot be brought into range by adding or subtracting full turns.
const double kInf = std::numeric_limits<double>::infinity();

// A point on resolution 0 and the pixel it must land in. A negative row alone marks "no pixel";
// the column is not looked at then.
struct PointCase {
    const char* label;
    double lat, lon;
    long row, col;  // expected pixel, -1 for none
};

// Runs each point through lookup and compares both the position and the stored bytes. The file
// must have been made with the RGB pattern.
void checkPoints(GxMapData& reader, const PointCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const PointCase& c = cases[i];
        SCOPED_TRACE(c.label);
        long row = -1, col = -1;
        std::vector<unsigned char> value;
        const bool found = lookup(reader, 0, c.lat, c.lon, &row, &col, &value);
        if (c.row < 0) {
            EXPECT_FALSE(found) << "row " << row << " col " << col;
            continue;
        }
        // In a helper, a failed ASSERT leaves only this function: the remaining cases are skipped,
        // but the calling test carries on.
        ASSERT_TRUE(found);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
        unsigned char want[3];
        // The pattern is computed from row and column, so matching bytes show that the right tile
        // and offset were read, not just that the right indices were reported.
        patternRGB(c.row, c.col, want);
        EXPECT_EQ(value, std::vector<unsigned char>(want, want + 3));
    }
}

TEST(GxMapLookup, WorldGridEdgesDateLineAndPoles) {
    // One-degree pixels in 64 x 64 tiles: 6 x 3 tiles, the last column and row partial.
    OpenFile f(gridFile({360, 180, 64, 64, GXMAP_CONTENT_RGB, true}));
    // A pixel owns its north and west edges: row = floor(90 - lat), col = floor(lon + 180).
    // Longitude -116 gives column 64, the first of tile column 1, and latitude 26 gives row 64.
    // Longitudes are wrapped first, so 190.5 becomes -169.5 and column 10. The south pole would
    // give row 180 and is held at 179.
    const PointCase cases[] = {
        {"centre", 0.5, 0.5, 89, 180},
        {"tile column edge belongs east", 0.5, -116.0, 89, 64},
        {"just west of the edge", 0.5, -116.000001, 89, 63},
        {"tile row edge belongs south", 26.0, 0.5, 64, 180},
        {"just north of the row edge", 26.000001, 0.5, 63, 180},
        {"last partial tile", -89.5, 179.5, 179, 359},
        {"date line east side", 10.5, 180.0, 79, 0},
        {"date line west side", 10.5, -180.0, 79, 0},
        {"just west of the date line", 10.5, 179.999999, 79, 359},
        {"longitude beyond 180", 10.5, 190.5, 79, 10},
        {"longitude below -180", 10.5, -190.5, 79, 349},
        {"two turns", 10.5, 540.5, 79, 0},
        {"north pole", 90.0, 12.3, 0, 192},
        {"south pole", -90.0, -12.3, 179, 167},
        {"beyond the north pole", 90.000001, 0.0, -1, -1},
        {"beyond the south pole", -90.5, 0.0, -1, -1},
        {"nan latitude", kNaN, 0.0, -1, -1},
        {"nan longitude", 0.0, kNaN, -1, -1},
        {"infinite longitude", 0.0, kInf, -1, -1},
    };
    checkPoints(f.reader, cases, sizeof cases / sizeof cases[0]);
}

TEST(GxMapLookup, RegionalGridHasNoPixelsOutside) {
    // 10 x 10 one-degree pixels over 10E..20E, 40N..50N, in 4 x 4 tiles.
    GridShape shape{10, 10, 4, 4, GXMAP_CONTENT_RGB, false, 10.0, 50.0, 10.0, 10.0};
    // 10 pixels in tiles of 4 make 3 x 3 tiles, with 2 pixels used in the last row and column.
    OpenFile f(gridFile(shape));
    // The far edges belong to the grid here: 40N 20E would be row 10, column 10 and is held at 9,
    // 9. On a world grid, 180E wraps round to column 0 instead. Wrapping still applies to the
    // input, so 375.5 is 15.5 and column 5.
    const PointCase cases[] = {
        {"north-west corner", 50.0, 10.0, 0, 0},
        {"south-east corner is the last pixel", 40.0, 20.0, 9, 9},
        {"inside", 45.5, 15.5, 4, 5},
        {"longitude a turn away", 45.5, 375.5, 4, 5},
        {"east of the grid", 45.0, 20.5, -1, -1},
        {"west of the grid", 45.0, 9.99, -1, -1},
        {"south of the grid", 39.9, 15.0, -1, -1},
        {"north of the grid", 50.1, 15.0, -1, -1},
    };
    checkPoints(f.reader, cases, sizeof cases / sizeof cases[0]);
}

TEST(GxMapLookup, PixelOutsideTheGivenTileHasNoOffset) {
    OpenFile f(gridFile({360, 180, 64, 64, GXMAP_CONTENT_RGB, true}));
    GxMapDataResolution* res = &f.reader.frame.resolutions[0];
    long br = 0, bc = 0, off = 0;
    // The point lies in tile (1, 2); asking within tile (0, 0) gives no pixel.
    ASSERT_EQ(f.reader.findPixelWithinTile(res, gxmap_grid(res), 0, 0, 0.5, 0.5, &br, &bc, &off), 0);
    EXPECT_LT(off, 0);
    ASSERT_EQ(f.reader.findPixelWithinTile(res, gxmap_grid(res), 1, 2, 0.5, 0.5, &br, &bc, &off), 0);
    EXPECT_EQ(br, 89 - 64);
    EXPECT_EQ(bc, 180 - 128);
    // Offsets count bytes within the decoded tile: row 25, column 52 gives (25 * 64 + 52) * 3 =
    // 4956.
    EXPECT_EQ(off, (br * 64 + bc) * 3);
    // Without a grid the call does fail, and the offset is negative here too, so a caller that
    // looks only at the offset does not index with an old value.
    EXPECT_EQ(f.reader.findPixelWithinTile(res, nullptr, 1, 2, 0.5, 0.5, &br, &bc, &off), -1);
    EXPECT_LT(off, 0);
}

TEST(GxMapLookup, ForeignResolutionIsRefused) {
    OpenFile f(gridFile({360, 180, 64, 64, GXMAP_CONTENT_RGB, true}));
    // The contents are equal but the address is not one of the reader's own resolutions, and that
    // alone is enough for a refusal.
    GxMapDataResolution copy = f.reader.frame.resolutions[0];
    // Starts at a plausible index so that the -1 below proves findTile sets it even when it fails.
    int itile = 5;
    long tr, tc;
    EXPECT_EQ(f.reader.findTile(&copy, 0.5, 0.5, &itile, &tr, &tc), -1);
    EXPECT_EQ(itile, -1);
    EXPECT_EQ(f.reader.findTile(nullptr, 0.5, 0.5, &itile, &tr, &tc), -1);
}

TEST(GxMapLookup, MissingTileIsNoTile) {
    std::vector<unsigned char> bytes = gridFile({360, 180, 64, 64, GXMAP_CONTENT_RGB, true});
    // Mark tile 0 as holding no data.
    const uint64_t block = gxm::get_u64(&bytes[gxm::kHeaderSize + gxm::kResDataOffset]);
    const uint64_t table = gxm::get_u64(&bytes[block + gxm::kGridTileTable]);
    // A stored size of zero stands for a tile without data; the file still opens.
    gxm::put_u64(&bytes[table + gxm::kGridTileNbuf], 0);
    OpenFile f(bytes);
    GxMapDataResolution* res = &f.reader.frame.resolutions[0];
    int itile;
    long tr, tc;
    // Tile 0 spans 180W to 116W and 90N to 26N. findTile succeeds but gives a negative index, the
    // same answer as for a point off the map.
    ASSERT_EQ(f.reader.findTile(res, 89.5, -179.5, &itile, &tr, &tc), 0);
    EXPECT_LT(itile, 0);
    // Column 79 lies in tile column 1, so the neighbouring tile is unaffected.
    ASSERT_EQ(f.reader.findTile(res, 89.5, -100.5, &itile, &tr, &tc), 0);
    EXPECT_EQ(itile, 1);
    gx_clear_register(0);
    unsigned char* stream = nullptr;
    // Asking for the empty tile by number is an error, unlike finding it by position.
    EXPECT_EQ(f.reader.getTileGrid(0, 0, &stream), -1);
    EXPECT_EQ(gx_error_text(), "GxMapData::getTileGrid: resolution 0 tile 0 holds no data\n");
    gx_clear_register(0);
}

TEST(GxMapLookup, GetTileGridRefusesBadIndices) {
    OpenFile f(gridFile({360, 180, 64, 64, GXMAP_CONTENT_RGB, true}));
    struct Case {
        int res, tile;
        const char* message;
    };
    // The 6 x 3 tiles are numbered 0 to 17, so 18 is the first index past the end.
    const Case cases[] = {
        {1, 0, "GxMapData::getTileGrid: resolution 1 outside of 0..0\n"},
        {-1, 0, "GxMapData::getTileGrid: resolution -1 outside of 0..0\n"},
        {0, 18, "GxMapData::getTileGrid: tile 18 outside of 0..17\n"},
        {0, -2, "GxMapData::getTileGrid: tile -2 outside of 0..17\n"},
    };
    for (const auto& c : cases) {
        gx_clear_register(0);
        unsigned char* stream = nullptr;
        EXPECT_EQ(f.reader.getTileGrid(c.res, c.tile, &stream), -1);
        EXPECT_EQ(gx_error_text(), c.message);
        // The plain accessor must refuse the same indices with a null pointer.
        EXPECT_EQ(f.reader.tileGrid(c.res, c.tile), nullptr);
    }
    gx_clear_register(0);
    // The first and last tiles are inside.
    for (int tile : {0, 17}) {
        SCOPED_TRACE(tile);
        unsigned char* stream = nullptr;
        EXPECT_EQ(f.reader.getTileGrid(0, tile, &stream), 0) << gx_error_text();
        EXPECT_NE(stream, nullptr);
        EXPECT_NE(f.reader.tileGrid(0, tile), nullptr);
    }
}

TEST(GxMapLookup, VectorTilesCoverTheGlobe) {
    GxMapVectorInput in;  // 30-degree tiles, 12 x 6
    GxMapDataWriter w;
    ASSERT_EQ(w.addVector(in), 0);
    OpenFile f(w.bytes());
    GxMapDataResolution* res = &f.reader.frame.resolutions[0];
    // Expected tiles are written as row * 12 + column, counted from the north-west. For 48.85N
    // 2.35E, 41.15 / 30 gives row 1 and 182.35 / 30 gives column 6. Points on an edge go south and
    // east, so the equator is in row 3, and 180E wraps to column 0.
    struct Case {
        double lat, lon;
        int tile;
    } cases[] = {
        {48.85, 2.35, 1 * 12 + 6}, {90.0, -180.0, 0}, {-90.0, 179.99, 5 * 12 + 11},
        {0.0, 180.0, 3 * 12 + 0},  {60.0, -150.0, 1 * 12 + 1}, {91.0, 0.0, -1},
    };
    for (const auto& c : cases) {
        int itile;
        long tr, tc;
        // Latitude 91 also returns 0; only the index tells that no tile was found.
        ASSERT_EQ(f.reader.findTile(res, c.lat, c.lon, &itile, &tr, &tc), 0);
        EXPECT_EQ(itile, c.tile) << c.lat << " " << c.lon;
        if (itile >= 0) {
            EXPECT_EQ(tr * 12 + tc, itile);
        }
    }
}

}  // namespace
