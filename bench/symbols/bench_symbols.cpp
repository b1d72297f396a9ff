// Point-symbol benchmarks.
//
// CodedCircles: one paint of 100,000 circles coded like the event map's
// events (colour by depth, opacity by age, outline #60000000) on a 1600 x
// 1000 world map, on the fast paths and on the reference paths (points
// coded one after another, depth colours through text, symbols through
// QPainter, the symbol image cache emptied when full). Reports the time
// per paint, of the coding and of the first paint, and how many symbol
// images the first paint rendered.
//
// SizeCodedCircles: the same with sizes 3 to 14 coded by age, whose colour
// x size x position images outgrow the symbol image cache; also reports the
// images each repaint renders again. SizeCodedCirclesImagesInTurn: its fast
// paint with the first paint's new images made one by one as their points
// are queued. SizeCodedFirstPaints: both cold first paints and the repaint
// in turn, their medians over the repaint's in the summary.
//
// Beachballs: 10,000 beachball points made from 1,000 distinct tensors and
// painted; reports how many tensors the moment-tensor service computed
// (tensors_computed: 1,000 when the cache is reused), the time to make the
// points and the time per paint.
//
// TensorComputation: one new tensor through the moment-tensor service and
// into a cached outline.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <memory>
#include <random>
#include <string>

#include "VexPolypoint.h"
#include "VexViewport.h"
#include "bench_figures.h"
#include "gx_reference_p.h"

namespace {

// A world map of the given size with one point item.
struct Scene {
    QWidget host;
    VexViewport* vp;
    VexPolypoint* points;
    QImage image;

    Scene(int width, int height) : image(width, height, QImage::Format_ARGB32_Premultiplied)
    {
        host.resize(width, height);
        vp = new VexViewport(&host);
        vp->resize(width, height);
        vp->configure("wtran", "geog", "xleft", "-180", "xright", "180", "ybottom", "-90", "ytop",
                      "90", nullptr);
        points = new VexPolypoint(vp);
        points->configure("symbol", "circle", "fill", "#a0a0a0", "outline", "#60000000", nullptr);
        // The viewport settles its bounds and size when painted once.
        paintViewport();
    }

    void paintViewport()
    {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        vp->viewport.w = image.width();
        vp->viewport.h = image.height();
        vp->draw(painter);
    }

    void paintPoints()
    {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        points->draw(painter);
    }

    // n zeroed point records at random world positions.
    void makePoints(int n, unsigned seed)
    {
        points->freePoints();
        auto* records = static_cast<VexpolypointPoint*>(std::calloc(n, sizeof(VexpolypointPoint)));
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> lon(-180, 180), lat(-80, 80);
        for (int i = 0; i < n; ++i) {
            records[i].x = static_cast<float>(lon(random));
            records[i].y = static_cast<float>(lat(random));
            records[i].visibility = 1;
            records[i].opacity = 1.0;
        }
        points->polypoint.point = records;
        points->polypoint.npts = n;
    }

    // Random depths and ages (the age also as the size value) for codings.
    void fillCodingValues()
    {
        std::mt19937 random(2);
        std::uniform_real_distribution<double> depth(0, 700), age(0, 3.0e7);
        for (int i = 0; i < points->polypoint.npts; ++i) {
            VexpolypointPoint* p = &points->polypoint.point[i];
            p->color_value = depth(random);
            p->fader_value = p->size_value = age(random);
        }
    }
};

Scene& scene()
{
    static Scene s(1600, 1000);
    return s;
}

// Codes 100,000 points with `text` (depth, age and, for a size coding,
// size from the age) and paints them.
void paint_coded(benchmark::State& state, const char* text, bool imagesInTurn = false)
{
    const GxReferenceScope reference(GxReference::Symbols, state.range(0) != 0);
    const GxReferenceScope inTurn(GxReference::SymbolImagesInTurn, imagesInTurn);
    // Each path renders its own symbol images in its first paint.
    VexPolypoint::resetSymbolImages();
    Scene& s = scene();
    s.makePoints(100000, 1);
    VexpolypointCoding coding{};
    vexkit_parse_coding(text, &coding);
    s.fillCodingValues();
    const long rendered = VexPolypoint::symbolImagesRendered();
    const auto start = std::chrono::steady_clock::now();
    VexPolypoint::makeSymbols(&coding, s.points->polypoint.point, s.points->polypoint.npts);
    const auto coded = std::chrono::steady_clock::now();
    // The first paint also renders the symbol images and allocates the
    // outlines that later paints reuse.
    s.paintPoints();
    const auto painted = std::chrono::steady_clock::now();
    const long firstRendered = VexPolypoint::symbolImagesRendered() - rendered;
    using ms = std::chrono::duration<double, std::milli>;
    long repaints = 0;
    for (auto _ : state) {
        s.paintPoints();
        ++repaints;
    }
    state.counters["symbols"] = static_cast<double>(s.points->polypoint.paths->size());
    state.counters["images_rendered"] = static_cast<double>(firstRendered);
    // Images rendered again in a repaint: those the cache could not keep.
    state.counters["repaint_images"] =
        static_cast<double>(VexPolypoint::symbolImagesRendered() - rendered - firstRendered) /
        static_cast<double>(std::max(repaints, 1L));
    state.counters["code_ms"] = ms(coded - start).count();
    state.counters["first_paint_ms"] = ms(painted - coded).count();
    state.counters["code_first_paint_ms"] = ms(painted - start).count();
    vexkit_clear_coding(&coding);
    s.points->freePoints();
}
void CodedCircles(benchmark::State& state)
{
    paint_coded(state, "sy=circle,sz=5,szg=1.0,cl=depth,fd=age:0:1:31536000:0:0:1,fdg=1.0,"
                       "ot=#60000000,fi=#a0a0a0,lw=0");
}
BENCHMARK(CodedCircles)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void SizeCodedCircles(benchmark::State& state)
{
    paint_coded(state, "sy=circle,sz=age:0:3:31536000:14:3:14,szg=1.0,cl=depth,"
                       "fd=age:0:1:31536000:0:0:1,fdg=1.0,ot=#60000000,lw=0");
}
BENCHMARK(SizeCodedCircles)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The fast paint with the first paint's new images made one by one as
// their points are queued, as it was before they were made all at once.
void SizeCodedCirclesImagesInTurn(benchmark::State& state)
{
    paint_coded(state, "sy=circle,sz=age:0:3:31536000:14:3:14,szg=1.0,cl=depth,"
                       "fd=age:0:1:31536000:0:0:1,fdg=1.0,ot=#60000000,lw=0", true);
}
BENCHMARK(SizeCodedCirclesImagesInTurn)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The size-coded circles' cold first paints, with their images made at
// once and in turn, and their repaint, alternately in each iteration; the
// medians go to the summary (one first paint alone varies a lot on a busy
// machine).
void SizeCodedFirstPaints(benchmark::State& state)
{
    VexPolypoint::resetSymbolImages();
    Scene& s = scene();
    s.makePoints(100000, 1);
    VexpolypointCoding coding{};
    vexkit_parse_coding("sy=circle,sz=age:0:3:31536000:14:3:14,szg=1.0,cl=depth,"
                        "fd=age:0:1:31536000:0:0:1,fdg=1.0,ot=#60000000,lw=0",
                        &coding);
    s.fillCodingValues();
    VexPolypoint::makeSymbols(&coding, s.points->polypoint.point, s.points->polypoint.npts);
    s.paintPoints();
    using ms = std::chrono::duration<double, std::milli>;
    auto timed = [&s](bool cold, bool inTurn) {
        const GxReferenceScope path(GxReference::SymbolImagesInTurn, inTurn);
        if (cold)
            VexPolypoint::resetSymbolImages();
        const auto start = std::chrono::steady_clock::now();
        s.paintPoints();
        return ms(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> atOnce, inTurn, repaint;
    for (auto _ : state) {
        atOnce.push_back(timed(true, false));
        repaint.push_back(timed(false, false));
        inTurn.push_back(timed(true, true));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["first_paint_ms"] = median(atOnce);
    state.counters["in_turn_first_paint_ms"] = median(inTurn);
    state.counters["repaint_ms"] = median(repaint);
    vexkit_clear_coding(&coding);
    s.points->freePoints();
}
BENCHMARK(SizeCodedFirstPaints)->Iterations(15)->Unit(benchmark::kMillisecond);

void Beachballs(benchmark::State& state)
{
    Scene& s = scene();
    VexPolypoint::resetBeachballCache();
    const long before = VexPolypoint::beachballComputations();
    s.makePoints(10000, 3);
    std::mt19937 random(4);
    std::uniform_real_distribution<double> component(-1, 1);
    double tensors[1000][6];
    for (auto& t : tensors)
        for (double& c : t)
            c = component(random);
    s.points->configure("fill", "#ffffff", "fill_nodes", "#ff0000", "outline", "#000000", nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < s.points->polypoint.npts; ++i) {
        VexpolypointPoint* p = &s.points->polypoint.point[i];
        std::copy(tensors[i % 1000], tensors[i % 1000] + 6, p->m);
        p->size = 12;
        VexPolypoint::makeBeachballPoint(p);
    }
    const double makeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state)
        s.paintPoints();
    state.counters["tensors_computed"] =
        static_cast<double>(VexPolypoint::beachballComputations() - before);
    state.counters["make_ms"] = makeMs;
    s.points->freePoints();
    s.points->configure("fill", "#a0a0a0", "outline", "#60000000", nullptr);
}
BENCHMARK(Beachballs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One beachball computation through the moment-tensor service, as the
// cache does it for each new tensor: create, compute, read, release.
void TensorComputation(benchmark::State& state)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> component(-1, 1);
    for (auto _ : state) {
        VexpolypointPoint p{};
        for (double& c : p.m)
            c = component(random);
        VexPolypoint::resetBeachballCache();
        VexPolypoint::makeBeachballPoint(&p);
        benchmark::DoNotOptimize(p.P_nodes);
        VexPolypoint::freePoint(&p);
    }
}
BENCHMARK(TensorComputation)->Unit(benchmark::kMicrosecond);

// The coded circles' figures by path (reference 0 / 1), for the ratios.
struct CircleFigures {
    double repaint = 0.0, code_first_paint = 0.0;
};

// The size-coded circles' fast paints: images made at once / in turn.
struct FirstPaintFigures {
    double repaint = 0.0, first_paint = 0.0, in_turn_first_paint = 0.0;
};

double counter(const benchmark::BenchmarkReporter::Run& run, const char* name)
{
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::map<int, CircleFigures> circles;
    FirstPaintFigures sized;
    BenchFigures reporter([&circles, &sized](const benchmark::BenchmarkReporter::Run& run, bool) {
        const std::string name = run.run_name.str();
        if (name.rfind("SizeCodedFirstPaints", 0) == 0) {
            sized.repaint = counter(run, "repaint_ms");
            sized.first_paint = counter(run, "first_paint_ms");
            sized.in_turn_first_paint = counter(run, "in_turn_first_paint_ms");
        }
        int reference = 0;
        if (std::sscanf(run.run_name.str().c_str(), "CodedCircles/reference:%d", &reference) != 1)
            return;
        CircleFigures& f = circles[reference];
        f.repaint = run.GetAdjustedRealTime();
        const auto it = run.counters.find("code_first_paint_ms");
        if (it != run.counters.end())
            f.code_first_paint = it->second;
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto fast = circles.find(0), reference = circles.find(1);
    if (fast != circles.end() && reference != circles.end() &&
        fast->second.repaint > 0.0 && fast->second.code_first_paint > 0.0)
        std::printf("100k coded circles: repaint %.1f ms (reference %.1f ms, %.2fx); code + first "
                    "paint %.1f ms (reference %.1f ms, %.2fx)\n",
                    fast->second.repaint, reference->second.repaint,
                    reference->second.repaint / fast->second.repaint,
                    fast->second.code_first_paint, reference->second.code_first_paint,
                    reference->second.code_first_paint / fast->second.code_first_paint);
    if (sized.repaint > 0.0 && sized.first_paint > 0.0)
        std::printf("100k size-coded circles (medians): first paint %.1f ms, repaint %.1f ms "
                    "(%.2fx); images made in turn: first paint %.1f ms (%.2fx); first paints "
                    "%.2fx\n",
                    sized.first_paint, sized.repaint, sized.first_paint / sized.repaint,
                    sized.in_turn_first_paint, sized.in_turn_first_paint / sized.repaint,
                    sized.in_turn_first_paint / sized.first_paint);
    return 0;
}
