// Grid image rendering of the bundled world image (bluemarble.grid.gxm, or a
// synthetic 2048 x 1024 grid when the bundled data are missing) at
// 1920 x 1080 pixels, by projection, view (whole globe or regional) and worker
// count, on the fast path and on the per-pixel reference path. Prints the
// speed-up of the worker pool over one thread and of the fast path over the
// reference, and counts heap allocations per frame after the first (the
// renderer should reuse its image, buffer and tiles).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "GxMapDataWriter.h"
#include "VexMapData.h"
#include "VexViewport.h"
#include "gx_error.h"
#include "gx_reference_p.h"
#include "alloc_counter.h"
#include "bench_figures.h"


namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// What the map widget trims the tile cache to after every image.
constexpr long kCacheMaxSize = 500000000;

struct Source {
    std::string path;
    std::string label;
    bool temporary = false;
};

// A world grid of smooth colours in zlib tiles of 256 x 256, like the
// bundled image.
Source syntheticWorld()
{
    const long nlon = 2048, nlat = 1024;
    std::vector<unsigned char> rgb(size_t(nlon * nlat * 3));
    for (long r = 0; r < nlat; ++r)
        for (long c = 0; c < nlon; ++c) {
            unsigned char* p = &rgb[size_t(r * nlon + c) * 3];
            p[0] = static_cast<unsigned char>(c / 8);
            p[1] = static_cast<unsigned char>(r / 4);
            p[2] = static_cast<unsigned char>((c + r) / 12);
        }
    GxMapGridInput g;
    g.name = "synthetic";
    g.resolution = "2048x1024";
    g.dlon = 360.0 / nlon;
    g.dlat = 180.0 / nlat;
    g.nlon = nlon;
    g.nlat = nlat;
    g.rgb = rgb.data();
    GxMapDataWriter w;
    char path[] = "/tmp/bench_mapimage_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || w.addGrid(g) != 0 || w.write(path) != 0) {
        std::fprintf(stderr, "bench_mapimage: cannot write a synthetic grid: %s",
                     gx_error_text().c_str());
        std::exit(1);
    }
    close(fd);
    return {path, "synthetic 2048x1024", true};
}

const Source& source()
{
    static const Source s = [] {
        const std::string bundled = GxMapData::resolvePath("bluemarble.grid.gxm");
        return bundled.empty() ? syntheticWorld() : Source{bundled, bundled, false};
    }();
    return s;
}

// One renderer per thread count and path, so that each keeps its own tiles.
VexMapData& renderer(int nthreads, bool reference)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<VexMapData>> renderers;
    std::unique_ptr<VexMapData>& r = renderers[{nthreads, reference}];
    if (!r) {
        try {
            r = std::make_unique<VexMapData>(source().path.c_str(), nthreads);
        } catch (const char* message) {
            std::fprintf(stderr, "bench_mapimage: %s\n%s", message, gx_error_text().c_str());
            std::exit(1);
        }
    }
    return *r;
}

struct View {
    int tran;
    double xleft, xright, ybottom, ytop, lonr, latr;
};

enum { kWorld = 0, kRegional = 1 };

// The whole globe at the screen's aspect, or a region of about 2500 km.
View view(int tran, int extent)
{
    if (extent == kRegional) {
        switch (tran) {
        case VEX_WTRAN_EDP:
            return {tran, -20, 20, -11.25, 11.25, 140, 36};
        default:
            return {tran, 120, 160, 20, 42.5, 0, 0};
        }
    }
    switch (tran) {
    case VEX_WTRAN_EDP:
        return {tran, -320, 320, -180, 180, 10, 20};
    case VEX_WTRAN_MERC:
        return {tran, -180, 180, -101.25, 101.25, 0, 0};
    default:
        return {tran, -180, 180, -101.25, 101.25, 0, 0};
    }
}

struct Key {
    int projection, extent, threads, reference;
    bool operator<(const Key& o) const
    {
        return std::tie(projection, extent, threads, reference) <
               std::tie(o.projection, o.extent, o.threads, o.reference);
    }
};

// Best milliseconds per frame, filled by the reporter.
std::map<Key, double>& results()
{
    static std::map<Key, double> r;
    return r;
}

int hardwareThreads()
{
    return std::max(1, std::min(16, int(std::thread::hardware_concurrency())));
}

void Frame(benchmark::State& state)
{
    const View v = view(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int nthreads = static_cast<int>(state.range(2));
    const bool reference = state.range(3) != 0;
    const GxReferenceScope exact(GxReference::MapImage, reference);
    VexMapData& data = renderer(nthreads, reference);
    data.setResolution((v.xright - v.xleft) / kWidth);
    // Allocations are counted apart for the image and for the cache trim
    // the map widget runs after it.
    long image_allocations = 0, trim_allocations = 0;
    auto frame = [&] {
        const long before = bench_allocations();
        QImage* image = data.drawImage(kWidth, kHeight, v.tran, v.xleft, v.xright, v.ybottom,
                                       v.ytop, v.lonr, v.latr, 1.0, 0.0);
        benchmark::DoNotOptimize(image);
        const long between = bench_allocations();
        data.cleanCache(kCacheMaxSize, 0);
        image_allocations += between - before;
        trim_allocations += bench_allocations() - between;
    };
    frame();  // the first frame makes the image and decodes the tiles
    image_allocations = trim_allocations = 0;

    long frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    const double n = frames ? double(frames) : 1.0;
    state.counters["allocs_image"] = double(image_allocations) / n;
    state.counters["allocs_trim"] = double(trim_allocations) / n;
    state.counters["threads"] = nthreads;
}

void frameArgs(benchmark::internal::Benchmark* b)
{
    const int all = hardwareThreads();
    for (int projection : {VEX_WTRAN_EDP, VEX_WTRAN_MERC, VEX_WTRAN_GEOG})
        for (int extent : {kWorld, kRegional})
            for (int reference : {0, 1}) {
                std::vector<int> threads{1, all};
                if (projection == VEX_WTRAN_EDP && extent == kWorld && !reference)
                    threads = {1, 2, 4, 8, all, 16};
                for (int n : threads)
                    b->Args({projection, extent, n, reference});
            }
}
BENCHMARK(Frame)
    ->ArgNames({"projection", "extent", "threads", "reference"})
    ->Apply(frameArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("map image: %s, %d x %d pixels\n", source().label.c_str(), kWidth, kHeight);
    BenchFigures reporter([](const benchmark::BenchmarkReporter::Run& run, bool median) {
        Key key{};
        if (std::sscanf(run.run_name.args.c_str(), "projection:%d/extent:%d/threads:%d/reference:%d",
                        &key.projection, &key.extent, &key.threads, &key.reference) != 4)
            return;
        const double ms = run.GetAdjustedRealTime();
        auto [it, added] = results().emplace(key, ms);
        if (!added)
            it->second = median ? ms : std::min(it->second, ms);
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const char* names[] = {"", "edp", "merc", "geog"};
    const char* extents[] = {"whole globe", "regional"};
    auto find = [](Key key) {
        const auto it = results().find(key);
        return it == results().end() ? 0.0 : it->second;
    };
    std::printf("machine: %u hardware threads\n", std::thread::hardware_concurrency());
    for (const auto& [key, ms] : results()) {
        if (key.reference || key.threads == 1)
            continue;
        const double one = find({key.projection, key.extent, 1, 0});
        if (one > 0.0)
            std::printf("%s %s: %2d threads %7.2f ms/frame, %5.2fx faster than 1 thread (%.2f ms)\n",
                        names[key.projection], extents[key.extent], key.threads, ms, one / ms, one);
    }
    for (const auto& [key, ms] : results()) {
        if (key.reference)
            continue;
        const double old = find({key.projection, key.extent, key.threads, 1});
        if (old > 0.0)
            std::printf("%s %s, %2d threads: fast %7.2f ms, reference %7.2f ms: %5.2fx\n",
                        names[key.projection], extents[key.extent], key.threads, ms, old, old / ms);
    }
    if (source().temporary)
        unlink(source().path.c_str());
    return 0;
}
