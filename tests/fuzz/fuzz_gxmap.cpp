// Fuzzes the map-data reader: arbitrary files, and a valid file with patches
// (gxm_sample.h).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GxMapData.h"
#include "gxm_sample.h"
#include "GxMapSegments.h"
#include "gx_error.h"

namespace {

// The process id in the name keeps fuzzing processes that run side by side from overwriting each
// other's file.
const std::string& scratchPath() {
    static const std::string path = "/tmp/fuzz_gxmap_" + std::to_string(::getpid()) + ".gxm";
    return path;
}

// Reads back what the opened reader hands out. The sums go into a volatile so the compiler cannot
// drop the loads, and a bad pointer or length shows up as a faulting read.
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
                // The stream is read only after a return of 0. Every 97th byte is touched: a 10 by
                // 10 elevation tile has 200 bytes, read at 0, 97 and 194.
                if (reader.getTileGrid(int(i), int(t), &stream) == 0)
                    for (size_t k = 0; k < tileBytes; k += 97) sink += stream[k];
            }
            for (const auto& p : probes) {
                int itile;
                long tr, tc, br, bc, off;
                reader.findTile(res, p[0], p[1], &itile, &tr, &tc);
                // A negative tile number means the probe hit no tile, so it must not reach
                // getTileGrid.
                if (itile < 0) continue;
                unsigned char* stream = nullptr;
                if (reader.getTileGrid(int(i), itile, &stream) != 0) continue;
                reader.findPixelWithinTile(res, grid, tr, tc, p[0], p[1], &br, &bc, &off);
                // A negative offset is skipped as well; otherwise the whole cell of bpp bytes is
                // read from there.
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
    if (size < 1) return 0;
    const std::vector<unsigned char> file = gxm_sample::gxmFile(data, size);
    FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) return 0;
    // An empty vector may have a null data pointer, so the write is skipped; the file still
    // exists, with length zero.
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    // Closing flushes the buffered bytes, which has to happen before setInput opens the path.
    std::fclose(f);

    GxMapData reader;
    if (reader.setInput(scratchPath().c_str(), 0) == 0) exercise(reader);
    gx_clear_register(0);
    return 0;
}
