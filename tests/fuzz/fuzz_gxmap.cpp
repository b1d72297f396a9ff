// Fuzzes the map-data reader: arbitrary files, and a valid file with patches.
// Input byte 0 chooses: even = the rest is the whole file; odd = the rest is a
// list of (offset high, offset low, value) patches applied to a valid sample,
// which reaches the inner tables far more often.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GxMapData.h"
#include "GxMapDataWriter.h"
#include "GxMapSegments.h"
#include "gx_error.h"

namespace {

std::vector<unsigned char> makeSample() {
    std::vector<unsigned char> rgb(24 * 12 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
    std::vector<int16_t> elev(24 * 12);
    for (size_t i = 0; i < elev.size(); ++i) elev[i] = int16_t(i * 13 - 1000);
    GxMapDataWriter w;
    GxMapGridInput g;
    g.dlon = 15.0;
    g.dlat = 15.0;
    g.nlon = 24;
    g.nlat = 12;
    g.nlon_per_tile = 8;
    g.nlat_per_tile = 8;
    g.rgb = rgb.data();
    w.addGrid(g);
    g.content = GXMAP_CONTENT_ELEVATION;
    g.compressed = false;
    g.rgb = nullptr;
    g.elevation = elev.data();
    w.addGrid(g);
    GxMapVectorInput v;
    v.nlon_tiles = 4;
    v.nlat_tiles = 2;
    v.dlon_tiles = 90.0;
    v.dlat_tiles = 90.0;
    GxMapSegmentInput s;
    s.fill = 1;
    s.pts = {{0, 0}, {10000000, 0}, {10000000, 10000000}, {0, 0}};
    v.segments = {s, s};
    v.segments[1].level = 2;
    v.segments[1].pts[1].lon_microdegrees = 179000000;
    w.addVector(v);
    v.big_endian = false;
    w.addVector(v);
    return w.bytes();
}

const std::string& scratchPath() {
    static const std::string path = "/tmp/fuzz_gxmap_" + std::to_string(::getpid()) + ".gxm";
    return path;
}

void exercise(GxMapData& reader) {
    volatile unsigned sink = 0;
    const double probes[][2] = {{0, 0}, {89.9, -179.9}, {-90, 180}, {45, 45}, {-30, 100}, {90, 0}};
    for (long i = 0; i < reader.frame.nresolutions; ++i) {
        GxMapDataResolution* res = &reader.frame.resolutions[i];
        if (GxMapDataGrid* grid = gxmap_grid(res)) {
            const size_t bpp = grid->content == GXMAP_CONTENT_ELEVATION ? 2 : 3;
            const size_t tileBytes = size_t(grid->nlon_per_tile) * size_t(grid->nlat_per_tile) * bpp;
            for (long t = 0; t < res->ntiles && t < 64; ++t) {
                unsigned char* stream = nullptr;
                if (reader.getTileGrid(int(i), int(t), &stream) == 0)
                    for (size_t k = 0; k < tileBytes; k += 97) sink += stream[k];
            }
            for (const auto& p : probes) {
                int itile;
                long tr, tc, br, bc, off;
                reader.findTile(res, p[0], p[1], &itile, &tr, &tc);
                if (itile < 0) continue;
                unsigned char* stream = nullptr;
                if (reader.getTileGrid(int(i), itile, &stream) != 0) continue;
                reader.findPixelWithinTile(res, grid, tr, tc, p[0], p[1], &br, &bc, &off);
                if (off >= 0)
                    for (size_t k = 0; k < bpp; ++k) sink += stream[size_t(off) + k];
            }
        } else if (GxMapDataVector* v = gxmap_vector(res)) {
            for (long t = 0; t < res->ntiles; ++t) {
                const GxMapDataVectorTile& tile = v->tiles[t];
                for (long s = 0; s < tile.nsegments; ++s) {
                    const GxMapDataVectorSegment& seg = tile.segments[s];
                    for (long k = 0; k < seg.npts; ++k)
                        sink += unsigned(gxmap_host_point(res->data_type, seg.pts[k]).lat_microdegrees);
                    sink += gxmap_point_in_segment(res, &seg, 5.0, 5.0);
                }
            }
            int itile;
            long tr, tc;
            reader.findTile(res, 10.0, 10.0, &itile, &tr, &tc);
        }
    }
    reader.cleanCache(0, 1);
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<unsigned char> sample = makeSample();
    if (size < 1) return 0;
    std::vector<unsigned char> file;
    if (data[0] % 2 == 0) {
        file.assign(data + 1, data + size);
    } else {
        file = sample;
        for (size_t i = 1; i + 2 < size; i += 3) {
            const size_t at = (size_t(data[i]) << 8 | data[i + 1]) % file.size();
            file[at] = data[i + 2];
        }
    }
    FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) return 0;
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    GxMapData reader;
    if (reader.setInput(scratchPath().c_str(), 0) == 0) exercise(reader);
    gx_clear_register(0);
    return 0;
}
