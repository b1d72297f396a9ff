// Throughput of the map-data reader on the bundled Blue Marble, walking the
// pixels of a 1024 x 512 world view in row order as an image renderer does.
// Prints each path's time per pixel against a plain array lookup of the same
// decoded image (the floor any reader can reach).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "GxMapData.h"
#include "GxMapDataWriter.h"
#include "gx_error.h"

namespace {

// Walks the centres of the view's pixels, finding for each the tile that holds it, the tile's
// decoded bytes and the pixel's offset in them, and times this with warm tiles, emptied tiles and
// raw tiles. The benchmarks share two readers that live as long as the process. RatioReporter
// keeps each run's time per item, so the ratios can be printed only after the benchmarks have run.
// The thread scaling is then timed by hand, outside the benchmark library, on the same compressed
// reader.
constexpr int kWidth = 1024, kHeight = 512;

GxMapData& reader(bool raw) {
    // Both readers are set up on the first call: the last resolution of the compressed file is
    // decoded into one array, written out with raw tiles and opened again. This cost falls before
    // the timed loops, as they fetch the reader first.
    static GxMapData compressed, uncompressed;
    static bool ready = false;
    if (!ready) {
        ready = true;
        if (compressed.setInput("bluemarble.grid.gxm", 0) != 0) {
            std::fprintf(stderr, "%s", gx_error_text().c_str());
            std::exit(1);
        }
        // The same pixels with raw tiles, which the reader serves from the mapping.
        const GxMapDataResolution& r = compressed.frame.resolutions[compressed.frame.nresolutions - 1];
        const GxMapDataGrid* g = gxmap_grid(&r);
        std::vector<unsigned char> rgb(size_t(g->nlon * g->nlat * 3));
        for (long row = 0; row < g->nlat; ++row)
            for (long col = 0; col < g->nlon; ++col) {
                // Tiles are numbered along each row of tiles. With 256 x 256 tiles, 8 to a row,
                // row 300 and column 600 fall in tile 1 * 8 + 2 = 10, at byte offset (44 * 256 +
                // 88) * 3 = 34056.
                const long t = (row / g->nlat_per_tile) * r.nlon_tiles + col / g->nlon_per_tile;
                unsigned char* s = nullptr;
                compressed.getTileGrid(int(compressed.frame.nresolutions - 1), int(t), &s);
                const long off = ((row % g->nlat_per_tile) * g->nlon_per_tile + col % g->nlon_per_tile) * 3;
                std::copy(s + off, s + off + 3, &rgb[size_t(row * g->nlon + col) * 3]);
            }
        GxMapDataWriter w;
        GxMapGridInput in;
        in.compressed = false;
        in.dlon = g->dlon;
        in.dlat = g->dlat;
        in.nlon = g->nlon;
        in.nlat = g->nlat;
        in.rgb = rgb.data();
        w.addGrid(in);
        const std::string path = "/tmp/bench_mapdata_raw.gxm";
        w.write(path.c_str());
        // The file must be opened before its name is removed below; POSIX keeps the contents of an
        // unlinked file for existing mappings.
        uncompressed.setInput(path.c_str(), 0);
        ::unlink(path.c_str());
        compressed.cleanCache(0, 1);
    }
    return raw ? uncompressed : compressed;
}

int finest(GxMapData& r) { return int(r.frame.nresolutions - 1); }

// One image of the world through the reader; returns a checksum.
unsigned renderView(GxMapData& r, int ires, int rowBegin, int rowEnd) {
    GxMapDataResolution* res = &r.frame.resolutions[ires];
    GxMapDataGrid* grid = gxmap_grid(res);
    unsigned sum = 0;
    // Neighbouring pixels mostly share a tile, so the stream is fetched again only when the tile
    // number changes. The start value -1 matches no tile, as negative numbers are skipped.
    int lastTile = -1;
    unsigned char* stream = nullptr;
    for (int y = rowBegin; y < rowEnd; ++y) {
        // The half pixel samples centres, so latitude runs from about 89.82 to -89.82 and never
        // touches a pole. Longitude likewise stays clear of 180 degrees.
        const double lat = 90.0 - (y + 0.5) * 180.0 / kHeight;
        for (int x = 0; x < kWidth; ++x) {
            const double lon = -180.0 + (x + 0.5) * 360.0 / kWidth;
            int itile;
            long tr, tc, br, bc, off;
            r.findTile(res, lat, lon, &itile, &tr, &tc);
            if (itile < 0) continue;
            if (itile != lastTile) {
                if (r.getTileGrid(ires, itile, &stream) != 0) continue;
                lastTile = itile;
            }
            r.findPixelWithinTile(res, grid, tr, tc, lat, lon, &br, &bc, &off);
            // The sum cannot wrap: 1024 * 512 pixels of at most 765 give 401080320, well within 32
            // bits.
            if (off >= 0) sum += stream[off] + stream[off + 1] + stream[off + 2];
        }
    }
    return sum;
}

void BM_FindTile(benchmark::State& state) {
    GxMapData& r = reader(false);
    GxMapDataResolution* res = &r.frame.resolutions[finest(r)];
    long n = 0;
    for (auto _ : state) {
        // Every fourth row is enough here: 128 rows of 1024 make 131072 lookups per iteration, and
        // no tile is fetched.
        for (int y = 0; y < kHeight; y += 4)
            for (int x = 0; x < kWidth; ++x) {
                int itile;
                long tr, tc;
                r.findTile(res, 90.0 - (y + 0.5) * 180.0 / kHeight, -180.0 + (x + 0.5) * 360.0 / kWidth, &itile, &tr,
                           &tc);
                benchmark::DoNotOptimize(itile);
                ++n;
            }
    }
    state.SetItemsProcessed(n);
}

void BM_PixelFetch(benchmark::State& state, bool raw, bool cold) {
    GxMapData& r = reader(raw);
    const int ires = finest(r);
    renderView(r, ires, 0, kHeight);  // warm
    const int nthreads = state.threads();
    // Each thread takes its own band of rows: with 8 threads a band has 64 rows, and thread 3
    // renders rows 192 to 255. A thread count that does not divide 512 would leave the last rows
    // out.
    const int rows = kHeight / nthreads;
    for (auto _ : state) {
        // Pausing keeps the emptying of the cache out of the time. The cold case is registered
        // with one thread, so no other thread is reading tiles meanwhile.
        if (cold && state.thread_index() == 0) {
            state.PauseTiming();
            r.cleanCache(0, 1);
            state.ResumeTiming();
        }
        const int begin = state.thread_index() * rows;
        benchmark::DoNotOptimize(renderView(r, ires, begin, begin + rows));
    }
    // Each thread counts only its own rows and the library adds the threads up, so the rate is for
    // the whole view.
    state.SetItemsProcessed(int64_t(state.iterations()) * rows * kWidth);
}

void BM_PixelFetchWarm(benchmark::State& s) { BM_PixelFetch(s, false, false); }
void BM_PixelFetchCold(benchmark::State& s) { BM_PixelFetch(s, false, true); }
void BM_PixelFetchRawTiles(benchmark::State& s) { BM_PixelFetch(s, true, false); }

// The floor: the same view from a flat decoded array.
void BM_FlatArray(benchmark::State& state) {
    GxMapData& r = reader(false);
    const GxMapDataGrid* g = gxmap_grid(&r.frame.resolutions[finest(r)]);
    std::vector<unsigned char> flat(size_t(g->nlon * g->nlat * 3), 1);
    for (auto _ : state) {
        unsigned sum = 0;
        for (int y = 0; y < kHeight; ++y) {
            // Maps pixel centres to grid rows, staying below nlat: with 1024 rows, y = 0 reads row
            // 1 and y = 511 reads row 1023.
            const long row = long((y + 0.5) * g->nlat / kHeight);
            for (int x = 0; x < kWidth; ++x) {
                const long col = long((x + 0.5) * g->nlon / kWidth);
                const unsigned char* p = &flat[size_t(row * g->nlon + col) * 3];
                sum += p[0] + p[1] + p[2];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeight * kWidth);
}

BENCHMARK(BM_FindTile);
BENCHMARK(BM_FlatArray);
BENCHMARK(BM_PixelFetchWarm)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PixelFetchRawTiles)->Threads(1)->UseRealTime();
BENCHMARK(BM_PixelFetchCold)->Threads(1)->Iterations(20)->UseRealTime();

// Keeps each run's time per item to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            // Turns a rate into nanoseconds: 5e8 items per second gives 2 ns. Runs without the
            // counter, such as failed ones, are left out, which also avoids a division by zero.
            // For threaded runs this is elapsed time per pixel over all threads together.
            if (it != run.counters.end() && it->second.value > 0) nsPerItem_[run.benchmark_name()] = 1e9 / it->second.value;
        }
    }
    void printRatios() const {
        auto base = nsPerItem_.find("BM_FlatArray");
        // When a filter leaves the flat array out there is nothing to divide by, so no table is
        // printed.
        if (base == nsPerItem_.end()) return;
        std::printf("\nTime per pixel against the flat array (%.2f ns):\n", base->second);
        for (const auto& [name, ns] : nsPerItem_)
            std::printf("  %-45s %8.2f ns  ratio %6.2f\n", name.c_str(), ns, ns / base->second);
    }

private:
    std::map<std::string, double> nsPerItem_;
};

// Whole-view time with the rows split over n threads, as the image renderer
// does, warm cache.
void printThreadScaling() {
    GxMapData& r = reader(false);
    const int ires = finest(r);
    std::printf("\nWhole %dx%d view, warm cache, rows split over threads:\n", kWidth, kHeight);
    double single = 0.0;
    // The count 1 must come first, because its time is the base of every speed-up below.
    for (int n : {1, 2, 4, 8, 16}) {
        const int images = 20;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < images; ++i) {
            std::vector<std::thread> threads;
            for (int t = 0; t < n; ++t) {
                // The last thread takes any rows left over from the division, so the view is
                // complete for any count.
                const int begin = t * (kHeight / n), end = t == n - 1 ? kHeight : begin + kHeight / n;
                threads.emplace_back([&r, ires, begin, end] { benchmark::DoNotOptimize(renderView(r, ires, begin, end)); });
            }
            for (auto& th : threads) th.join();
        }
        // The time includes starting and joining the threads for each of the 20 views, a cost that
        // weighs more as n grows.
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / images;
        if (n == 1) single = ms;
        std::printf("  %2d threads: %7.2f ms per view, %5.2f ns per pixel, speed-up %5.2f\n", n, ms,
                    ms * 1e6 / (kWidth * kHeight), single / ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    printThreadScaling();
    benchmark::Shutdown();
    return 0;
}
