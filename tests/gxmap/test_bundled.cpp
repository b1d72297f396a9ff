// The bundled map data open by their relative names and show real geography.
#include <set>

#include "GxMapSegments.h"
#include "gxmap_fixtures.h"

namespace {

// Plain ints, so that -1 can stand for "no pixel" next to the real values 0 to 255.
struct Rgb {
    int r, g, b;
};

// Reads a colour through the shared lookup. The grid must hold RGB data, because lookup returns
// just two bytes for an elevation grid and v[2] would not exist. A point without a pixel gives -1
// in all channels, which fails the strict comparisons in the test below, so a failed lookup cannot
// pass as a colour.
Rgb pixel(GxMapData& reader, int ires, double lat, double lon) {
    long row, col;
    std::vector<unsigned char> v;
    if (!lookup(reader, ires, lat, lon, &row, &col, &v)) return {-1, -1, -1};
    return {v[0], v[1], v[2]};
}

// Compares the channels with one another instead of with exact colours, because the value at a
// point may differ from one resolution to the next.
TEST(GxMapBundled, BlueMarbleShowsLandAndOcean) {
    GxMapData reader;
    ASSERT_EQ(reader.setInput("bluemarble.grid.gxm", 0), 0) << gx_error_text();
    ASSERT_GE(reader.frame.nresolutions, 3);
    for (int i = 0; i < reader.frame.nresolutions; ++i) {
        SCOPED_TRACE(reader.frame.resolutions[i].resolution);
        const GxMapDataResolution& r = reader.frame.resolutions[i];
        EXPECT_EQ(r.map_type, GXMAP_MAP_GRID);
        EXPECT_EQ(r.data_type, GXMAP_DATA_RGB8);
        if (i > 0) {
            // Resolutions must be stored from coarse to fine, with no two equal. The coastline
            // test depends on this order when it treats index 0 as the crudest data.
            EXPECT_LT(r.degrees_per_pixel, reader.frame.resolutions[i - 1].degrees_per_pixel);
        }
        const Rgb congo = pixel(reader, i, 0.0, 20.0);     // rain forest
        EXPECT_GT(congo.g, congo.b);
        const Rgb sahara = pixel(reader, i, 23.0, 10.0);   // desert
        EXPECT_GT(sahara.r, sahara.b + 40);
        const Rgb pacific = pixel(reader, i, 0.0, -150.0);  // ocean
        EXPECT_GT(pacific.b, pacific.r);
        EXPECT_GT(pacific.b, pacific.g);
        // Blue being the strongest channel is not enough, as a pale blue would pass too. A sum
        // below 200 means an average under 67 per channel, so the pixel must also be dark.
        EXPECT_LT(pacific.r + pacific.g + pacific.b, 200);
    }
}

// Levels of the closed polygons holding a point, at one resolution.
std::multiset<int> levelsAround(GxMapData& reader, int ires, double lat, double lon) {
    // A multiset keeps repeats. If a place were covered twice by polygons of level 1, the result
    // would be {1, 1} and not match an expected {1}.
    std::multiset<int> levels;
    const GxMapDataResolution* res = &reader.frame.resolutions[ires];
    const GxMapDataVector* v = gxmap_vector(res);
    for (long t = 0; t < res->ntiles; ++t)
        for (long s = 0; s < v->tiles[t].nsegments; ++s) {
            // The segment's latitude limits are in microdegrees, so 48.85 is compared as 48850000.
            // This cheap test comes first and spares the full point-in-polygon test for most
            // segments far to the north or south. Longitude is left to gxmap_point_in_segment.
            const GxMapDataVectorSegment* seg = &v->tiles[t].segments[s];
            if (seg->fill && lat * 1e6 >= seg->latmin && lat * 1e6 <= seg->latmax &&
                gxmap_point_in_segment(res, seg, lat, lon))
                levels.insert(seg->level);
        }
    return levels;
}

TEST(GxMapBundled, CoastlinePolygonsHoldTheRightPlaces) {
    GxMapData reader;
    ASSERT_EQ(reader.setInput("coasts.vector.gxm", 0), 0) << gx_error_text();
    ASSERT_GE(reader.frame.nresolutions, 3);
    struct Place {
        const char* name;
        double lat, lon;
        // The exact set of levels around the place. Lake Victoria expects {1, 2} because its own
        // outline lies within that of the land, and the open ocean expects none. An extra polygon
        // fails the test just as a missing one does.
        std::multiset<int> levels;
    } places[] = {
        {"Paris", 48.85, 2.35, {1}},
        {"mid Pacific", 0.0, -150.0, {}},
        {"Lake Victoria", -1.0, 33.0, {1, 2}},
        {"South Pole", -89.9, 45.0, {1}},
        {"Anadyr, east of the date line in Eurasia", 65.0, 177.5, {1}},
        {"Chukotka west of Alaska", 66.0, -172.5, {1}},
        {"Fiji, Vanua Levu across the date line", -16.5, 179.5, {1}},
    };
    for (int i = 0; i < reader.frame.nresolutions; ++i) {
        const GxMapDataResolution& r = reader.frame.resolutions[i];
        SCOPED_TRACE(r.resolution);
        EXPECT_EQ(r.map_type, GXMAP_MAP_VECTOR);
        EXPECT_EQ(r.data_type, GXMAP_DATA_POINTS_BIG_ENDIAN);
        if (i > 0) {
            EXPECT_LT(r.degrees_per_pixel, reader.frame.resolutions[i - 1].degrees_per_pixel);
        }
        for (const auto& p : places) {
            if (i == 0 && std::string(p.name).find("Fiji") == 0) continue;  // too small for crude data
            EXPECT_EQ(levelsAround(reader, i, p.lat, p.lon), p.levels) << p.name;
        }
    }
}

TEST(GxMapBundled, BordersAndRiversHaveTheirLevels) {
    struct File {
        const char* name;
        int minResolutions;
        std::set<int> required;  // levels that must occur
        int maxLevel;
    } files[] = {
        {"political.vector.gxm", 4, {1, 2, 3}, 3},
        {"rivers.vector.gxm", 3, {1, 2, 3}, 10},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        GxMapData reader;
        ASSERT_EQ(reader.setInput(f.name, 0), 0) << gx_error_text();
        ASSERT_GE(reader.frame.nresolutions, f.minResolutions);
        // Takes the last resolution alone, so the levels and jumps below are not checked for the
        // coarser ones.
        const GxMapDataResolution& r = reader.frame.resolutions[reader.frame.nresolutions - 1];
        std::set<int> seen;
        long jumps = 0;
        const GxMapDataVector* v = gxmap_vector(&r);
        for (long t = 0; t < r.ntiles; ++t)
            for (long s = 0; s < v->tiles[t].nsegments; ++s) {
                const GxMapDataVectorSegment& seg = v->tiles[t].segments[s];
                seen.insert(seg.level);
                // Borders and rivers are open lines, so none of them may be marked for filling.
                EXPECT_EQ(seg.fill, 0);
                for (long k = 1; k < seg.npts; ++k) {
                    // Points may be stored in a byte order other than the machine's, so they must
                    // go through gxmap_host_point before any arithmetic.
                    const auto a = gxmap_host_point(r.data_type, seg.pts[k - 1]);
                    const auto b = gxmap_host_point(r.data_type, seg.pts[k]);
                    // Counts steps of more than 180 degrees between neighbouring points. A line
                    // going from 179.9 to -179.9 would differ by 359800000 microdegrees and be
                    // drawn right across the map, so lines have to be split at the date line.
                    if (std::abs(a.lon_microdegrees - b.lon_microdegrees) > 180000000) ++jumps;
                }
            }
        for (int level : f.required) EXPECT_TRUE(seen.count(level)) << level;
        // The set is sorted, so its first and last elements are the lowest and highest levels
        // seen.
        EXPECT_GE(*seen.begin(), 1);
        EXPECT_LE(*seen.rbegin(), f.maxLevel);
        EXPECT_EQ(jumps, 0);
    }
}

}  // namespace
