// Files written by GxMapDataWriter read back through GxMapData unchanged.
#include <cmath>
#include <cstring>
#include <map>

#include "gxmap_fixtures.h"

namespace {

// A grid layout together with the label shown when it fails.
struct GridCase {
    const char* label;
    GridShape shape;
};

// Writes each layout, checks the header fields against values worked out from the shape, then
// looks up every pixel by its coordinates.
TEST(GxMapRoundTrip, GridPixelsComeBackAtEveryPixelCentre) {
    // 100 x 50 pixels do not divide into the 32 x 16 tiles: edge tiles are partial.
    const GridCase cases[] = {
        {"rgb compressed", {100, 50, 32, 16, GXMAP_CONTENT_RGB, true}},
        {"rgb raw", {100, 50, 32, 16, GXMAP_CONTENT_RGB, false}},
        {"int16 compressed", {100, 50, 32, 16, GXMAP_CONTENT_ELEVATION, true}},
        {"int16 raw", {100, 50, 32, 16, GXMAP_CONTENT_ELEVATION, false}},
        {"single tile", {40, 20, 64, 64, GXMAP_CONTENT_RGB, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("grid.gxm");
        writeBytes(path, gridFile(c.shape));
        GxMapData reader;
        ASSERT_EQ(reader.setInput(path.c_str(), 0), 0) << gx_error_text();
        ASSERT_EQ(reader.frame.nresolutions, 1);
        const GxMapDataResolution& res = reader.frame.resolutions[0];
        const bool elev = c.shape.content == GXMAP_CONTENT_ELEVATION;
        EXPECT_EQ(res.map_type, GXMAP_MAP_GRID);
        EXPECT_EQ(res.data_type, elev ? GXMAP_DATA_INT16 : GXMAP_DATA_RGB8);
        EXPECT_STREQ(res.name, "pattern");
        EXPECT_DOUBLE_EQ(res.degrees_per_pixel, 360.0 / c.shape.nlon);
        // Rounds up so that a partial tile counts: (100 + 31) / 32 = 4 columns and (50 + 15) / 16
        // = 4 rows, 16 tiles in all.
        const long ntlon = (c.shape.nlon + c.shape.tlon - 1) / c.shape.tlon;
        const long ntlat = (c.shape.nlat + c.shape.tlat - 1) / c.shape.tlat;
        EXPECT_EQ(res.nlon_tiles, ntlon);
        EXPECT_EQ(res.nlat_tiles, ntlat);
        EXPECT_EQ(res.ntiles, ntlon * ntlat);
        // This is the width of a full tile, also where the edge tile is partly empty: 3.6 * 32 =
        // 115.2 degrees, so 4 tiles nominally reach beyond 360.
        EXPECT_DOUBLE_EQ(res.dlon_tiles, 360.0 / c.shape.nlon * c.shape.tlon);
        const GxMapDataGrid* grid = gxmap_grid(&res);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->content, c.shape.content);
        EXPECT_EQ(grid->compressed, c.shape.compressed ? 1 : 0);
        EXPECT_EQ(grid->nlon, c.shape.nlon);
        EXPECT_EQ(grid->nlat, c.shape.nlat);
        EXPECT_EQ(grid->nlon_per_tile, c.shape.tlon);
        // The elevation range is computed from the data by the time it is read back, so it must
        // equal the pattern's extremes exactly.
        if (elev) {
            // patternElevation is largest at the last row, first column.
            EXPECT_EQ(grid->zmax, patternElevation(c.shape.nlat - 1, 0));
            EXPECT_EQ(grid->zmin, patternElevation(0, c.shape.nlon - 1));
        }

        const double dlon = 360.0 / c.shape.nlon, dlat = 180.0 / c.shape.nlat;
        // Mismatches are counted and checked once; an expectation per pixel could print thousands
        // of failures for a single fault.
        long mismatches = 0;
        for (long r = 0; r < c.shape.nlat; ++r) {
            for (long col = 0; col < c.shape.nlon; ++col) {
                // Pixel centres are half a pixel away from any edge, so rounding in the degrees
                // cannot move a point to a neighbour. With 100 x 50 pixels, row 0 is at 88.2 and
                // column 0 at -178.2.
                const double lat = 90.0 - (r + 0.5) * dlat, lon = -180.0 + (col + 0.5) * dlon;
                long gr, gc;
                std::vector<unsigned char> v;
                if (!lookup(reader, 0, lat, lon, &gr, &gc, &v)) {
                    ++mismatches;
                    continue;
                }
                // Sized for RGB and shrunk to 2 bytes for elevations. Comparing vectors also
                // compares their lengths, so a wrong pixel size counts as a mismatch.
                std::vector<unsigned char> want(3);
                if (elev) {
                    const int16_t z = patternElevation(r, col);
                    want.resize(2);
                    std::memcpy(want.data(), &z, 2);  // host order in decoded tiles
                } else {
                    patternRGB(r, col, want.data());
                }
                if (gr != r || gc != col || v != want) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Three resolutions in one file must come back in the order they were added, each with its own
// labels and source details.
TEST(GxMapRoundTrip, ResolutionsKeepTheirOrderAndLabels) {
    GxMapDataWriter w;
    // One buffer pair per resolution, so that building a later grid does not overwrite the pixels
    // of an earlier one.
    std::vector<std::vector<unsigned char>> rgb(3);
    std::vector<std::vector<int16_t>> elev(3);
    const long widths[] = {32, 64, 128};
    for (int i = 0; i < 3; ++i) {
        GxMapGridInput g = makeGrid({widths[i], widths[i] / 2, 16, 16, GXMAP_CONTENT_RGB, true}, rgb[i], elev[i]);
        // Gives 4, 2 and 1 for widths 32, 64 and 128: how many source pixels one grid pixel stands
        // for along an axis.
        g.decimation_factor = 128 / widths[i];
        std::snprintf(g.source.fname, sizeof g.source.fname, "%s", "world.jpg");
        g.source.nlon = 128;
        ASSERT_EQ(w.addGrid(g), 0);
    }
    TempDir dir;
    const std::string path = dir.file("multi.gxm");
    ASSERT_EQ(w.write(path.c_str()), 0) << gx_error_text();
    GxMapData reader;
    ASSERT_EQ(reader.setInput(path.c_str(), 0), 0) << gx_error_text();
    ASSERT_EQ(reader.frame.nresolutions, 3);
    // Compares exactly 8 bytes, since the magic need not end in a null character.
    EXPECT_EQ(std::memcmp(reader.frame.magic, "GXMAPDAT", 8), 0);
    for (int i = 0; i < 3; ++i) {
        const GxMapDataResolution& r = reader.frame.resolutions[i];
        EXPECT_DOUBLE_EQ(r.degrees_per_pixel, 360.0 / widths[i]);
        EXPECT_EQ(std::string(r.resolution), std::to_string(widths[i]) + "x" + std::to_string(widths[i] / 2));
        EXPECT_STREQ(r.source.fname, "world.jpg");
        EXPECT_EQ(r.source.nlon, 128);
        EXPECT_EQ(gxmap_grid(&r)->decimation_factor, 128 / widths[i]);
    }
    EXPECT_EQ(reader.fileName(), path);
}

// Segment as read back, points in host order.
struct ReadSegment {
    // allSegments fills this by position, so the order of these fields must match its initializer.
    int level, fill, lonmin, lonmax, latmin, latmax;
    std::vector<std::pair<int, int>> pts;
};

// Collects the segments tile by tile. The result follows the tile order, which can differ from the
// order in which the segments were added.
std::vector<ReadSegment> allSegments(const GxMapDataResolution& res) {
    std::vector<ReadSegment> out;
    const GxMapDataVector* v = gxmap_vector(&res);
    for (long t = 0; t < res.ntiles; ++t) {
        const GxMapDataVectorTile& tile = v->tiles[t];
        for (long s = 0; s < tile.nsegments; ++s) {
            const GxMapDataVectorSegment& seg = tile.segments[s];
            ReadSegment r{seg.level, seg.fill, seg.lonmin, seg.lonmax, seg.latmin, seg.latmax, {}};
            for (long i = 0; i < seg.npts; ++i) {
                // Points are stored in the byte order named by the resolution's data type;
                // converting here lets both kinds of file be compared with the same expected
                // values.
                const GxMapDataXY p = gxmap_host_point(res.data_type, seg.pts[i]);
                r.pts.emplace_back(p.lon_microdegrees, p.lat_microdegrees);
            }
            out.push_back(r);
        }
    }
    return out;
}

// Builds a segment from (longitude, latitude) pairs in degrees.
GxMapSegmentInput segment(int level, int fill, std::vector<std::pair<double, double>> lonlat) {
    GxMapSegmentInput s;
    s.level = level;
    s.fill = fill;
    // Rounds instead of truncating, because a product such as 48.7 * 1e6 may fall just below the
    // whole number and would lose a microdegree. The largest value, 180 degrees, is 180000000 and
    // fits in 32 bits.
    for (auto [lon, lat] : lonlat) s.pts.push_back({int32_t(std::lround(lon * 1e6)), int32_t(std::lround(lat * 1e6))});
    return s;
}

TEST(GxMapRoundTrip, VectorSegmentsKeepLevelsFillsBoxesAndPoints) {
    GxMapVectorInput in;
    in.name = "coasts";
    in.resolution = "c";
    in.degrees_per_pixel = 0.2;
    // This ring lies within one 30-degree tile and is the one looked up by position further down.
    // Every segment in the list starts at a different point, which the matching below depends on.
    in.segments.push_back(segment(1, 1, {{2.0, 48.0}, {3.0, 48.0}, {3.0, 49.5}, {2.0, 49.5}, {2.0, 48.0}}));
    in.segments.push_back(segment(2, 1, {{2.2, 48.5}, {2.4, 48.5}, {2.3, 48.7}, {2.2, 48.5}}));
    // An open line with fill 0, so segments that are not closed rings are covered as well.
    in.segments.push_back(segment(3, 0, {{-70.0, -30.0}, {-60.5, -20.25}}));
    // Crosses the date line: stored as given, unwrapped by the renderer.
    in.segments.push_back(segment(4, 0, {{179.9, -17.0}, {-179.9, -17.5}}));
    // Touches the limits of the coordinate range, -90 and both -180 and 180, which must be stored
    // as given and not wrapped.
    in.segments.push_back(segment(1, 1, {{-180.0, -90.0}, {180.0, -90.0}, {0.0, -70.0}}));

    // The same segments are written once in each byte order; apart from the data type and the raw
    // values, the results must not differ.
    for (bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "big-endian points" : "host-order points");
        in.big_endian = bigEndian;
        GxMapDataWriter w;
        ASSERT_EQ(w.addVector(in), 0) << gx_error_text();
        TempDir dir;
        const std::string path = dir.file("coasts.vector.gxm");
        ASSERT_EQ(w.write(path.c_str()), 0);
        GxMapData reader;
        ASSERT_EQ(reader.setInput(path.c_str(), 0), 0) << gx_error_text();
        ASSERT_EQ(reader.frame.nresolutions, 1);
        const GxMapDataResolution& res = reader.frame.resolutions[0];
        EXPECT_EQ(res.map_type, GXMAP_MAP_VECTOR);
        EXPECT_EQ(res.data_type, bigEndian ? GXMAP_DATA_POINTS_BIG_ENDIAN : GXMAP_DATA_POINTS_HOST);
        // The default layout of 12 x 6 tiles.
        EXPECT_EQ(res.ntiles, 72);
        EXPECT_DOUBLE_EQ(res.degrees_per_pixel, 0.2);

        std::vector<ReadSegment> got = allSegments(res);
        // With equal counts and every input found below, no segment can have been dropped or
        // stored twice.
        ASSERT_EQ(got.size(), in.segments.size());
        // Tiles regroup the segments; match them by their first point.
        std::map<std::pair<int, int>, const ReadSegment*> byFirst;
        // Keeps pointers into got, which must therefore stay unchanged while the map is in use.
        // Two segments with the same first point would overwrite each other here.
        for (const auto& s : got) byFirst[s.pts.front()] = &s;
        for (const auto& want : in.segments) {
            const auto key = std::make_pair(want.pts[0].lon_microdegrees, want.pts[0].lat_microdegrees);
            // Checked first because operator[] would insert a null pointer for an unknown key, and
            // the next line dereferences it.
            ASSERT_TRUE(byFirst.count(key));
            const ReadSegment& s = *byFirst[key];
            EXPECT_EQ(s.level, want.level);
            EXPECT_EQ(s.fill, want.fill);
            ASSERT_EQ(s.pts.size(), want.pts.size());
            // Recomputes the box as plain minimum and maximum of the points. For the segment
            // crossing the date line this gives -179.9 to 179.9, nearly the whole globe, and the
            // stored box is expected to be just that.
            int lonmin = INT32_MAX, lonmax = INT32_MIN, latmin = INT32_MAX, latmax = INT32_MIN;
            for (size_t i = 0; i < want.pts.size(); ++i) {
                EXPECT_EQ(s.pts[i], std::make_pair(want.pts[i].lon_microdegrees, want.pts[i].lat_microdegrees));
                lonmin = std::min(lonmin, want.pts[i].lon_microdegrees);
                lonmax = std::max(lonmax, want.pts[i].lon_microdegrees);
                latmin = std::min(latmin, want.pts[i].lat_microdegrees);
                latmax = std::max(latmax, want.pts[i].lat_microdegrees);
            }
            EXPECT_EQ(s.lonmin, lonmin);
            EXPECT_EQ(s.lonmax, lonmax);
            EXPECT_EQ(s.latmin, latmin);
            EXPECT_EQ(s.latmax, latmax);
        }

        // Type 4 really stores network byte order; type 3 host order.
        const GxMapDataVectorSegment* paris = nullptr;
        int itile;
        long tr, tc;
        // 48.85N 2.35E lies inside the first ring, so its tile must hold that segment.
        ASSERT_EQ(reader.findTile(&res, 48.85, 2.35, &itile, &tr, &tc), 0);
        ASSERT_GE(itile, 0);
        const GxMapDataVectorTile& tile = gxmap_vector(&res)->tiles[itile];
        // The tile sums up its segments: a filled one makes its fill nonzero, and its latitude
        // range must cover the ring's 48 to 49.5 degrees.
        EXPECT_NE(tile.fill, 0);
        EXPECT_LE(tile.latmin, 48.0);
        EXPECT_GE(tile.latmax, 49.5);
        for (long s = 0; s < tile.nsegments; ++s)
            if (tile.segments[s].level == 1) paris = &tile.segments[s];
        ASSERT_NE(paris, nullptr);
        // Read directly, without gxmap_host_point, so the byte order actually stored can be
        // checked. The helper would hide a file whose label and contents were both wrong.
        const int32_t raw = paris->pts[0].lon_microdegrees;
        // 2000000 microdegrees is the ring's first longitude, 2 degrees east.
        EXPECT_EQ(bigEndian ? gx_int32_from_network(raw) : raw, 2000000);

        const GxMapDataVector* v = gxmap_vector(&res);
        // These limits are in degrees, unlike the segment boxes, which are in microdegrees.
        EXPECT_DOUBLE_EQ(v->latmin, -90.0);
        EXPECT_DOUBLE_EQ(v->lonmax, 180.0);
    }
}

TEST(GxMapRoundTrip, NetworkByteOrderHelper) {
    const unsigned char bytes[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t v;
    // Copying the bytes fixes their order in memory, so the expected result is the same on
    // little-endian and big-endian hosts.
    std::memcpy(&v, bytes, 4);
    EXPECT_EQ(gx_uint32_from_network(v), 0x12345678u);
    // Read with the highest byte first this is 0xfffffffe, which is -2 in two's complement; it
    // checks that the sign survives the conversion.
    const unsigned char neg[4] = {0xff, 0xff, 0xff, 0xfe};
    int32_t n;
    std::memcpy(&n, neg, 4);
    EXPECT_EQ(gx_int32_from_network(n), -2);
    EXPECT_EQ(gx_uint32_from_network(gx_uint32_to_network(0xdeadbeefu)), 0xdeadbeefu);
}

TEST(GxMapRoundTrip, SegmentsFarOffTheTileGridGoToTheNearestTile) {
    // Tiles so thin that the segment's row number is beyond any integer: it
    // belongs to the southern row, not to whatever an overflowing cast gives.
    GxMapVectorInput in;
    in.nlon_tiles = 1;
    in.nlat_tiles = 2;
    in.dlon_tiles = 360.0;
    // The segment lies some 90 degrees south of the top edge, so its row comes out near 9e301.
    // Converting a floating-point number that large to an integer is undefined in C++, so it has
    // to be limited to the valid rows before the cast.
    in.dlat_tiles = 1e-300;
    in.segments.push_back(segment(1, 0, {{10.0, 0.0}, {11.0, 1.0}}));
    GxMapDataWriter w;
    ASSERT_EQ(w.addVector(in), 0) << gx_error_text();
    TempDir dir;
    const std::string path = dir.file("thin.vector.gxm");
    ASSERT_EQ(w.write(path.c_str()), 0);
    GxMapData reader;
    ASSERT_EQ(reader.setInput(path.c_str(), 0), 0) << gx_error_text();
    const GxMapDataVector* v = gxmap_vector(&reader.frame.resolutions[0]);
    ASSERT_NE(v, nullptr);
    // Tile 0 is the northern row and tile 1 the southern, so the segment must be held at the last
    // row.
    EXPECT_EQ(v->tiles[0].nsegments, 0);
    EXPECT_EQ(v->tiles[1].nsegments, 1);
}

// Each case spoils one field of an otherwise valid grid, so the message can come only from that
// field.
TEST(GxMapRoundTrip, WriterRejectsBadInput) {
    struct Case {
        const char* label;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*damage)(GxMapGridInput&);
        const char* message;
    };
    // In the "wider than the globe" case, 64 pixels of 10 degrees would span 640 degrees.
    const Case cases[] = {
        {"no pixels", [](GxMapGridInput& g) { g.rgb = nullptr; }, "GxMapDataWriter::addGrid: no pixels given\n"},
        {"zero width", [](GxMapGridInput& g) { g.nlon = 0; }, "GxMapDataWriter::addGrid: bad grid geometry\n"},
        {"wider than the globe", [](GxMapGridInput& g) { g.dlon = 10.0; },
         "GxMapDataWriter::addGrid: bad grid geometry\n"},
        {"zero tile", [](GxMapGridInput& g) { g.nlat_per_tile = 0; },
         "GxMapDataWriter::addGrid: bad tile size 16 x 0\n"},
        {"content", [](GxMapGridInput& g) { g.content = 7; }, "GxMapDataWriter::addGrid: unknown content 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<unsigned char> rgb;
        std::vector<int16_t> elev;
        GxMapGridInput g = makeGrid({64, 32, 16, 16, GXMAP_CONTENT_RGB, true}, rgb, elev);
        c.damage(g);
        gx_clear_register(0);
        GxMapDataWriter w;
        EXPECT_EQ(w.addGrid(g), -1);
        EXPECT_EQ(gx_error_text(), c.message);
        // A refused grid must leave nothing behind in the writer, or a later write would include a
        // half-described resolution.
        EXPECT_EQ(w.resolutionCount(), 0);
    }
    gx_clear_register(0);
    GxMapDataWriter w;
    GxMapVectorInput v;
    // Zero columns would leave the segments no tile to go to, so the geometry is refused even
    // though the input has no segments.
    v.nlon_tiles = 0;
    EXPECT_EQ(w.addVector(v), -1);
    EXPECT_EQ(gx_error_text(), "GxMapDataWriter::addVector: bad tile geometry\n");
    gx_clear_register(0);
    // The parent directory does not exist, so no output file can be created there. The writer is
    // also empty at this point, yet the message expected is the one about creating the file.
    EXPECT_EQ(w.write("/nonexistent-dir/x.gxm"), -1);
    // Searches for the fixed part of the message only, leaving whatever follows it unchecked.
    EXPECT_NE(gx_error_text().find("GxMapDataWriter::write: cannot create a file beside '/nonexistent-dir/x.gxm'"),
              std::string::npos);
    gx_clear_register(0);
}

}  // namespace
