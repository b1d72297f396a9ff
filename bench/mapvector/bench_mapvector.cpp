// Vector map layers at 1920 x 1080: the GSHHG intermediate shorelines with
// land and lake fills and the intermediate borders, on the whole-globe edp
// map and the world Mercator map, on the fast path and the reference path
// (a new path builder, paths, pen and clip per segment), and painted on the
// calling thread only instead of in bands on the workers; and the same with
// the resolution the map picks for the view. Times a frame's drawVector
// calls on a painter made for the frame (the image is cleared untimed),
// counts the heap allocations inside them per frame after the first, and
// prints the fast path's ratio to the reference. Also the regional base's
// shorelines on views 2, 20 and 60 degrees across, and the world frames on
// an image of device pixel ratio 2 (3840 x 2160 device pixels), in bands and
// on the calling thread only (how that ratio was painted before bands took it).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "VexMapData.h"
#include "VexViewport.h"
#include "alloc_counter.h"
#include "bench_figures.h"
#include "gx_error.h"
#include "gx_reference_p.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The GSHHG intermediate resolution of the bundled files.
constexpr int kIntermediate = 2;

struct Layer {
    std::unique_ptr<VexMapData> data;
    Vex_Color outline[VEXMAPDATA_MAX_LEVELS] = {};
    int linewidth[VEXMAPDATA_MAX_LEVELS];
    Vex_Color water = {}, land = {};
};

std::unique_ptr<Layer> layer(const char* file, bool fills)
{
    auto l = std::make_unique<Layer>();
    try {
        l->data = std::make_unique<VexMapData>(file, 1);
    } catch (const char* message) {
        std::fprintf(stderr, "bench_mapvector: %s\n%s", message, gx_error_text().c_str());
        std::exit(1);
    }
    for (int i = 0; i < VEXMAPDATA_MAX_LEVELS; ++i) {
        l->linewidth[i] = i < 4 ? 1 : -1;
        if (i < 4)
            Vex_ParseColor(fills ? "#404040" : "#a00000", &l->outline[i]);
    }
    if (fills) {
        Vex_ParseColor("#e0e0ff", &l->water);
        Vex_ParseColor("#fff2e5", &l->land);
    }
    return l;
}

// A 1920 x 1080 map viewport, on an image of `ratio` device pixels per
// logical one.
struct Scene {
    QWidget host;
    VexViewport* vp;
    QImage image;

    Scene(int tran, int ratio)
        : image(kWidth * ratio, kHeight * ratio, QImage::Format_ARGB32_Premultiplied)
    {
        image.setDevicePixelRatio(ratio);
        host.resize(kWidth, kHeight);
        vp = new VexViewport(&host);
        vp->resize(kWidth, kHeight);
        if (tran == VEX_WTRAN_EDP)
            vp->configure("wtran", "edp", "latr", "20", "lonr", "10", "xleft", "-320", "xright",
                          "320", "ybottom", "-180", "ytop", "180", nullptr);
        else
            vp->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-101.25",
                          "ytop", "101.25", nullptr);
        QPainter painter(&image);
        vp->viewport.w = kWidth;
        vp->viewport.h = kHeight;
        vp->draw(painter);
        vp->computeMapBB();
    }
};

struct Key {
    int projection, picked, reference, bands;
    bool operator<(const Key& o) const
    {
        return std::tie(projection, picked, reference, bands) <
               std::tie(o.projection, o.picked, o.reference, o.bands);
    }
};

struct Figures {
    double ms = 0.0;
    double allocations = 0.0;  // per frame after the first
};

std::map<Key, Figures>& results()
{
    static std::map<Key, Figures> r;
    return r;
}

// Times the frames of the world's coasts and borders, as the switches stand.
void time_frames(benchmark::State& state, int tran, bool picked, int ratio)
{
    Scene scene(tran, ratio);
    VexviewportItem* vp = &scene.vp->viewport;
    std::vector<std::unique_ptr<Layer>> layers;
    layers.push_back(layer("coasts.vector.gxm", true));
    layers.push_back(layer("political.vector.gxm", false));
    for (auto& l : layers) {
        if (picked)
            l->data->setResolution((vp->xright - vp->xleft) / kWidth);
        else
            l->data->setResolution(std::min<int>(kIntermediate, int(l->data->frame.nresolutions) - 1));
    }
    // One frame: a painter on the cleared image, as a map layer gets it, and
    // the layers drawn. Allocations are counted inside drawVector only.
    long allocations = 0;
    auto frame = [&] {
        QPainter painter(&scene.image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const long before = bench_allocations();
        for (auto& l : layers)
            l->data->drawVector(painter, vp, 0xfu, l->outline, l->linewidth, nullptr, l->water,
                                l->land);
        allocations += bench_allocations() - before;
    };
    scene.image.fill(Qt::transparent);
    frame();  // the first frame makes what later frames reuse
    allocations = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.image.fill(Qt::transparent);
        state.ResumeTiming();
        frame();
        ++frames;
    }
    state.counters["allocs_frame"] = frames ? double(allocations) / double(frames) : 0.0;
    for (auto& l : layers) {
        for (Vex_Color& c : l->outline)
            Vex_ClearColor(&c);
        Vex_ClearColor(&l->water);
        Vex_ClearColor(&l->land);
    }
}

void Frame(benchmark::State& state)
{
    const bool reference = state.range(0) != 0;
    const bool bands = state.range(3) != 0;
    const GxReferenceScope plain(GxReference::MapVector, reference);
    const GxReferenceScope one_painter(GxReference::MapVectorOnePainter, !bands);
    time_frames(state, static_cast<int>(state.range(1)), state.range(2) != 0, 1);
}
BENCHMARK(Frame)
    // The reference first, so that each frame and its reference run one
    // after the other.
    // bands:0 paints on the calling thread only, as before bands.
    ->ArgNames({"reference", "projection", "picked", "bands"})
    ->ArgsProduct({{0, 1}, {VEX_WTRAN_EDP, VEX_WTRAN_MERC}, {0, 1}, {1}})
    ->Args({0, VEX_WTRAN_EDP, 0, 0})
    ->Args({0, VEX_WTRAN_MERC, 0, 0})
    ->Args({0, VEX_WTRAN_EDP, 1, 0})
    ->Args({0, VEX_WTRAN_MERC, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The GSHHG-i world frame at device pixel ratio 2, in bands and on one
// thread, one after the other.
void RatioTwoFrame(benchmark::State& state)
{
    const GxReferenceScope one_painter(GxReference::MapVectorOnePainter, state.range(1) == 0);
    time_frames(state, static_cast<int>(state.range(0)), false, 2);
}
BENCHMARK(RatioTwoFrame)
    ->ArgNames({"projection", "bands"})
    ->ArgsProduct({{VEX_WTRAN_EDP, VEX_WTRAN_MERC}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::map<std::pair<int, int>, double>& ratio_two_results()
{
    static std::map<std::pair<int, int>, double> r;
    return r;
}

// The regional base's shorelines (coasts-regional.vector.gxm, down to GSHHG
// high, which the build makes) filled at the resolution the map picks, on
// Mercator views of a given width in degrees around Taiwan: what a zoomed-in
// frame of the viewer's image layer costs besides the image.
void RegionalFrame(benchmark::State& state)
{
    const double width = static_cast<double>(state.range(0));
    if (GxMapData::resolvePath("coasts-regional.vector.gxm").empty()) {
        state.SkipWithError(
            "no coasts-regional.vector.gxm (the build makes it with gmt-gshhg-high)");
        return;
    }
    QWidget host;
    host.resize(kWidth, kHeight);
    auto* view = new VexViewport(&host);
    view->resize(kWidth, kHeight);
    const std::string left = std::to_string(121.0 - width / 2),
                      right = std::to_string(121.0 + width / 2);
    view->configure("wtran", "merc", "constant_aspect", "1.0", "center_yscale", "1", "xleft",
                    left.c_str(), "xright", right.c_str(), "ybottom", "20", "ytop", "27", nullptr);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        view->viewport.w = kWidth;
        view->viewport.h = kHeight;
        view->draw(painter);
        view->computeMapBB();
    }
    VexviewportItem* vp = &view->viewport;
    const std::unique_ptr<Layer> coasts = layer("coasts-regional.vector.gxm", true);
    for (int& w : coasts->linewidth)
        w = -1;
    coasts->data->setResolution((vp->xright - vp->xleft) / kWidth);
    for (auto _ : state) {
        state.PauseTiming();
        image.fill(Qt::transparent);
        state.ResumeTiming();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        coasts->data->drawVector(painter, vp, 0u, coasts->outline, coasts->linewidth, nullptr,
                                 coasts->water, coasts->land);
    }
    state.counters["resolution"] = coasts->data->resolution;
    for (Vex_Color& c : coasts->outline)
        Vex_ClearColor(&c);
    Vex_ClearColor(&coasts->water);
    Vex_ClearColor(&coasts->land);
}
BENCHMARK(RegionalFrame)
    ->ArgName("degrees_across")
    ->Arg(2)
    ->Arg(20)
    ->Arg(60)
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
    BenchFigures reporter([](const benchmark::BenchmarkReporter::Run& run, bool) {
        Key key{};
        if (std::sscanf(run.run_name.args.c_str(),
                        "reference:%d/projection:%d/picked:%d/bands:%d", &key.reference,
                        &key.projection, &key.picked, &key.bands) == 4)
            results()[key] = {run.GetAdjustedRealTime(), run.counters.at("allocs_frame").value};
        int projection = 0, bands = 0;
        if (std::sscanf(run.run_name.args.c_str(), "projection:%d/bands:%d", &projection,
                        &bands) == 2 &&
            run.run_name.function_name == "RatioTwoFrame")
            ratio_two_results()[{projection, bands}] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* names[] = {"", "edp", "merc", "geog"};
    std::printf("machine: %u cores\n", std::thread::hardware_concurrency());
    for (const auto& [key, fast] : results()) {
        if (key.reference || !key.bands)
            continue;
        const auto old = results().find({key.projection, key.picked, 1, 1});
        const auto one = results().find({key.projection, key.picked, 0, 0});
        if (old != results().end() && one != results().end())
            std::printf("%s, %s: fast %.1f ms, reference %.1f ms: %.2fx; painted on one "
                        "thread %.1f ms: %.2fx; allocations per frame after the first: fast "
                        "%.0f, one thread %.0f, reference %.0f\n",
                        names[key.projection],
                        key.picked ? "resolution picked for the view" : "GSHHG-i world frame",
                        fast.ms, old->second.ms, old->second.ms / fast.ms, one->second.ms,
                        one->second.ms / fast.ms, fast.allocations, one->second.allocations,
                        old->second.allocations);
    }
    for (const int projection : {VEX_WTRAN_EDP, VEX_WTRAN_MERC}) {
        const auto one = ratio_two_results().find({projection, 0});
        const auto banded = ratio_two_results().find({projection, 1});
        if (one != ratio_two_results().end() && banded != ratio_two_results().end())
            std::printf("%s, GSHHG-i world frame at device pixel ratio 2: in bands %.1f ms, on "
                        "one thread %.1f ms: %.2fx\n",
                        names[projection], banded->second, one->second, one->second / banded->second);
    }
    return 0;
}
