// Drawing-engine benchmarks.
//
// PathBuild: one VexPolyDraw path of 1,000,000 world points on a zoomed-in
// map where nearly all of them lie off screen. Reports points per second
// (items_per_second), the path size as a share of the input (path_pct) and
// the share of points skipped as provably hidden (skipped_pct, edp only).
//
// RimFill: vexkit_poly_draw of a 361-point globe rim in fill mode 2 (the
// area outside the rim), counting heap allocations per call: on a paint
// engine that draws nothing (the engine's own allocations) and on a QImage.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "VexPolyDraw.h"
#include "VexScalemap.h"
#include "VexViewport.h"
#include "vexkit_draw.h"
#include "vexkit_polydraw.h"
#include "alloc_counter.h"
#include "engine_test_support.h"

using engine_test::makeViewport;


namespace {

constexpr double kGap = 2e30;
constexpr int kPoints = 1000000;


struct Outline {
    std::vector<double> lons, lats;
};

// One long coast winding once round the globe.
Outline coast()
{
    Outline o;
    o.lons.resize(kPoints);
    o.lats.resize(kPoints);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (int i = 0; i < kPoints; ++i) {
        const double t = static_cast<double>(i) / (kPoints - 1);
        o.lons[i] = -180.0 + 360.0 * t;
        o.lats[i] = 20.0 * std::sin(7 * 2 * M_PI * t) + 5.0 * std::sin(131 * 2 * M_PI * t) +
                    noise(rng);
    }
    return o;
}

// A thousand islands of a thousand points each, scattered over the globe
// and separated by gap markers.
Outline islands()
{
    Outline o;
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-70, 70), radius(0.2, 3.0);
    const int perIsland = kPoints / 1000;
    for (int k = 0; k < 1000; ++k) {
        const double clon = lon(rng), clat = lat(rng), r = radius(rng);
        for (int i = 0; i < perIsland - 1; ++i) {
            const double a = 2 * M_PI * i / (perIsland - 2);
            o.lons.push_back(clon + r * std::cos(a) * (1 + 0.1 * std::sin(17 * a)));
            o.lats.push_back(clat + r * std::sin(a));
        }
        o.lons.push_back(kGap);
        o.lats.push_back(kGap);
    }
    return o;
}

const Outline& dataset(int which)
{
    static const Outline c = coast();
    static const Outline i = islands();
    return which == 0 ? c : i;
}

// A 1000 x 800 pixel map showing about 5 degrees near (lon 10, lat 15).
VexviewportItem zoomedMap(int wtran)
{
    switch (wtran) {
    case VEX_WTRAN_EDP: {
        VexviewportItem vp = makeViewport(1000, 800, -2.5, 2.5, -2.0, 2.0, VEX_WTRAN_EDP);
        vp.latr = 15;
        vp.lonr = 10;
        return vp;
    }
    case VEX_WTRAN_MERC:
        return makeViewport(1000, 800, 7.5, 12.5, 13.0, 17.0, VEX_WTRAN_MERC);
    default:
        return makeViewport(1000, 800, 7.5, 12.5, 13.0, 17.0, VEX_WTRAN_GEOG);
    }
}

void PathBuild(benchmark::State& state)
{
    const int wtran = static_cast<int>(state.range(0));
    const Outline& o = dataset(static_cast<int>(state.range(1)));
    VexviewportItem vp = zoomedMap(wtran);
    const int n = static_cast<int>(o.lons.size());
    int elements = 0;
    long skipped = 0;
    for (auto _ : state) {
        QPainterPath path;
        VexPolyDraw draw(&vp, 0);
        draw.addPoints(&path, n, const_cast<double*>(o.lons.data()),
                       const_cast<double*>(o.lats.data()), 1, 0);
        elements = path.elementCount();
        skipped = draw.skipped;
        benchmark::DoNotOptimize(elements);
    }
    // Input points that provably could not show and bypassed the pipeline.
    state.counters["skipped_pct"] = 100.0 * skipped / n;
    // Points the pipeline produced per input point (densification under edp).
    VexScalemap map(&vp, 0);
    long outputs = 0;
    for (int i = 0; i < n; ++i) {
        map.pushPoint(o.lons[i], o.lats[i]);
        double x, y;
        int ret;
        while ((ret = map.popPoint(&x, &y)) > 0)
            ++outputs;
    }
    state.counters["pipeline_pts_per_input"] = static_cast<double>(outputs) / n;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["path_elements"] = elements;
    state.counters["path_pct"] = 100.0 * elements / n;
}
// Args: projection (1 edp, 2 merc, 3 geog), data (0 coast, 1 islands).
BENCHMARK(PathBuild)
    ->ArgNames({"wtran", "data"})
    ->Args({VEX_WTRAN_GEOG, 0})
    ->Args({VEX_WTRAN_MERC, 0})
    ->Args({VEX_WTRAN_EDP, 0})
    ->Args({VEX_WTRAN_GEOG, 1})
    ->Args({VEX_WTRAN_MERC, 1})
    ->Args({VEX_WTRAN_EDP, 1})
    ->Unit(benchmark::kMillisecond);

// A paint engine that draws nothing, to count the engine's own allocations.
class NullEngine : public QPaintEngine {
public:
    NullEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    Type type() const override { return QPaintEngine::User; }
};

class NullDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 1000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 100;
        }
    }

private:
    mutable NullEngine engine_;
};

void RimFill(benchmark::State& state)
{
    const bool raster = state.range(0) != 0;
    // The rim of an equidistant globe: radius 180 in plane coordinates.
    std::vector<double> xs(361), ys(361);
    for (int i = 0; i <= 360; ++i) {
        xs[i] = 180.0 * std::sin(i * M_PI / 180);
        ys[i] = 180.0 * std::cos(i * M_PI / 180);
    }
    VexviewportItem vp = makeViewport(800, 800, -200, 200, -200, 200, VEX_WTRAN_EDP);
    QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);
    NullDevice null;
    QPainter painter;
    if (raster)
        painter.begin(&image);
    else
        painter.begin(&null);
    vexkit_setup_fill(painter, Qt::black);
    long allocations = 0;
    for (auto _ : state) {
        const long before = bench_allocations();
        vexkit_poly_draw(painter, &vp, 361, xs.data(), ys.data(), 2, 0, 1);
        allocations = bench_allocations() - before;
    }
    painter.end();
    state.counters["allocs_per_call"] = static_cast<double>(allocations);
}
// Arg: 0 engine only, 1 drawing into a QImage.
BENCHMARK(RimFill)->ArgName("raster")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
