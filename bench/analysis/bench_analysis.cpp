// Frame times of the three analysis views at 1280 x 720 with 1,000,000
// events (a synthetic subduction zone: Gutenberg-Richter magnitudes of b 1
// from M0, depths down a dipping slab, a year of origin times). For each view:
//   redraw  - a repaint as brushing or a selection causes (the marks kept),
//   brush   - magnitude-time only: a moving brush, one repaint a step,
//   resize  - a repaint at a new size (the marks placed again),
//   events  - new events handed over and painted (marks, statistics rebuilt).
// Prints p50, p95 and max of each over its frames.
#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "VexCrossSection.h"
#include "VexFrequencyMagnitude.h"
#include "VexMagnitudeTime.h"

namespace {

constexpr int kEvents = 1000000;
constexpr int kWidth = 1280, kHeight = 720;

std::vector<VexSeismicEvent> catalogue(unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<VexSeismicEvent> out(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        VexSeismicEvent& e = out[i];
        const double along = u(rng);  // 0 at the trench, 1 inland
        e.lat = 56.0 + 6.0 * along + 0.3 * n(rng);
        e.lon = -150.0 + 4.0 * (u(rng) - 0.5);
        e.depth = std::max(0.0, 10.0 + 180.0 * along + 8.0 * n(rng));
        e.magnitude = std::round((-std::log10(1.0 - u(rng))) * 10.0) / 10.0;
        e.magtype = "ml";
        e.time = 1.7e9 + 365.0 * 86400.0 * u(rng);
        e.evid = i + 1;
    }
    return out;
}

struct Figures {
    double p50, p95, max;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.95), ms.back()};
}

void report(const char* view, const char* what, int frames, const std::function<void(int)>& frame)
{
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        frame(i);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const Figures f = figures(ms);
    std::printf("%-9s %-7s %3d frames: p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", view, what, frames,
                f.p50, f.p95, f.max);
}

void bench(const char* name, VexAnalysisView& view, const std::vector<VexSeismicEvent>& a,
           const std::vector<VexSeismicEvent>& b, const std::function<void(int)>& change)
{
    view.resize(kWidth, kHeight);
    view.setEvents(a);
    (void)view.renderImage();
    report(name, "redraw", 100, [&](int i) {
        change(i);
        (void)view.renderImage();
    });
    report(name, "resize", 20, [&](int i) {
        view.resize(kWidth - (i % 2) * 40, kHeight);
        (void)view.renderImage();
    });
    view.resize(kWidth, kHeight);
    report(name, "events", 10, [&](int i) {
        view.setEvents(i % 2 ? a : b);
        (void)view.renderImage();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::printf("analysis views, %d events, %dx%d, %u cores\n", kEvents, kWidth, kHeight,
                std::thread::hardware_concurrency());
    const std::vector<VexSeismicEvent> a = catalogue(1), b = catalogue(2);

    VexCrossSection section;
    section.setProfile(VexProfile{55.0, -150.0, 63.0, -150.0, 100.0});
    bench("xsection", section, a, b, [&](int i) { section.setSelectedEvid(1 + i); });

    VexMagnitudeTime magtime;
    bench("magtime", magtime, a, b, [&](int i) { magtime.setSelectedEvid(1 + i); });
    report("magtime", "brush", 100, [&](int i) {
        magtime.setBrush(1.7e9 + 86400.0 * i, 1.7e9 + 86400.0 * (i + 30));
        (void)magtime.renderImage();
    });

    VexFrequencyMagnitude fmd;
    bench("fmd", fmd, a, b, [&](int i) { fmd.setSelectedEvid(1 + i); });
    const VexGrResult& r = fmd.result();
    std::printf("fmd: Mc %.1f, b %.3f [%.3f, %.3f], %ld events above Mc\n", r.mc, r.b, r.b_lo, r.b_hi,
                r.above);
    return 0;
}
