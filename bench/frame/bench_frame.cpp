// Frame times of the event map `make demo` opens: Blue Marble, coasts,
// borders and rivers, the bundled sample events with the largest selected
// (its stations and paths shown), at 1920 x 1080 (--size WxH). A scripted
// sequence of 50 pans and 20 zooms is driven through the viewport's centre
// command and the map's own zoom command, each followed by one repaint of
// the window, on Mercator and on edp (--proj), with 1 thread and with all of
// them (--threads N). N is every thread the frame uses: each case runs in a
// process of its own whose shared worker pool has N threads. Prints a line
// "frame PROJ WxH threads N p50 X p95 Y p99 Z ms" per case and path, each
// figure the median over the repeats (--repeats), for today's paths and for
// the reference, run alternately. --dpr R runs the window on a screen of
// device pixel ratio R (Qt's scale factor; the lines then end "dpr R"). The reference takes
// every path kept for comparison: layers painted on as pixmaps, clearing
// them on every setStale and always shown, and cleared, filled and blended
// on the painting thread alone, images computed per pixel in
// fixed slices and blended with Qt's per-pixel conversion, vectors and
// symbols drawn and coded the old way on the painting thread, every station
// path built and stroked whole there.
#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GxEventView.h"
#include "GxWorkerPool.h"
#include "gx_cpus.h"
#include "gx_reference_p.h"
#include "GxMapData.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "VexMapData.h"
#include "VexMapEvents.h"
#include "VexPolypoint.h"
#include "VexViewport.h"
#include "gx_error.h"
#include "gx_reference_p.h"

namespace {

int kWidth = 1920, kHeight = 1080;
constexpr int kPans = 50, kZooms = 20;
const char* const kInstalledImage = "/opt/quarry/data/maps/gxm/bluemarble.world.200407.v01.grid.gxm";
const char* const kBundledImage = "bluemarble.grid.gxm";

// The demo's map layers: the bundled image where the installed one is missing.
void useBundledImage(VexMapEvents* map)
{
    struct stat st;
    if (stat(kInstalledImage, &st) == 0 || GxMapData::resolvePath(kBundledImage).empty())
        return;
    std::string text = VEXMAPEVENTS_MAPLAYER_DEFINITIONS;
    const size_t at = text.find(kInstalledImage);
    if (at == std::string::npos)
        return;
    text.replace(at, std::strlen(kInstalledImage), kBundledImage);
    map->configure("maplayer_definitions", text.c_str(), nullptr);
    map->configure("maplayers_template", "bluemarble", nullptr);
    gx_clear_register(0);
}

int largestEvent(const PtrList* events)
{
    int best = -1;
    double magnitude = 0.0;
    for (int i = 0; events && i < events->size(); ++i) {
        const auto* ev = static_cast<const GXEVEvent*>(events->get(i));
        if (ev->pref_magnitude && (best < 0 || ev->pref_magnitude->magnitude > magnitude)) {
            best = i;
            magnitude = ev->pref_magnitude->magnitude;
        }
    }
    return best;
}

struct Figures {
    double p50, p95, p99, max;
    int frames;
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - 1);
    return v[i];
}

// One run of the script on a fresh demo map.
bool run(const char* projection, int nthreads, bool reference, Figures* out)
{
    // Symbols are coded when the events load.
    const GxReferenceScope symbols(GxReference::Symbols, reference);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    VexViewport* vp = nullptr;
    VexMapEvents* map = nullptr;
    try {
        vp = new VexViewport(&window);
        layout->addWidget(vp);
        vp->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-80", "ytop",
                      "80", "center_yscale", "yes", "fill_frame", "#202830", nullptr);
        map = new VexMapEvents(vp, 0);
    } catch (const char* message) {
        std::fprintf(stderr, "bench_frame: %s\n%s", message, gx_error_text().c_str());
        return false;
    }
    useBundledImage(map);
    map->configure("nthreads", std::to_string(nthreads).c_str(), "update_interval", "0", nullptr);
    const std::string db = std::string(VEXKIT_SOURCE_DIR) + "/data/sample/quakes";
    if (map->setDatabase(db.c_str()) != 0) {
        std::fprintf(stderr, "bench_frame: cannot open %s\n%s", db.c_str(), gx_error_text().c_str());
        return false;
    }
    map->hideEvent();
    map->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
    const int largest = largestEvent(map->mapevents.events);
    if (largest >= 0)
        map->showEvent(largest, VEXMAPEVENTS_BACKGROUND_NORMAL, 1);

    const GxReferenceScope layerReference(GxReference::LayerPaint, reference);
    window.resize(kWidth, kHeight);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::processEvents();
    window.repaint();
    if (std::strcmp(projection, "merc") != 0) {
        map->configure("set_projection", projection, nullptr);
        QApplication::processEvents();
        window.repaint();
    }
    // The map layers' reference paths from here on (the first frames are
    // not timed).
    for (GxReference r : {GxReference::MapImage, GxReference::MapImageBlend, GxReference::MapVector,
                        GxReference::FrameBlits})
        gx_set_reference(r, reference);
    gx_clear_register(0);

    using clock = std::chrono::steady_clock;
    std::vector<double> ms;
    // A command, then the repaint that shows it. A pan through the viewport
    // marks the map layers stale as the map's own drag does; the map's zoom
    // command marks them itself.
    auto frame = [&](auto&& command, bool mark_stale) {
        const auto start = clock::now();
        command();
        if (mark_stale)
            map->setMaplayersStale();
        window.repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
    };
    // Pans of an eighth of the view round a circle; zooms in and back out.
    const VexviewportItem& r = vp->viewport;
    int pans = 0, zooms = 0;
    for (int step = 0; pans < kPans || zooms < kZooms; ++step) {
        if (step % 7 < 5 && pans < kPans) {
            const double a = 2.0 * M_PI * pans / 12.0;
            const int x = r.mleft + (r.w - r.mleft - r.mright) / 2 + int(std::lround(kWidth / 8 * std::cos(a)));
            const int y = r.mtop + (r.h - r.mtop - r.mbottom) / 2 + int(std::lround(kHeight / 8 * std::sin(a)));
            frame([&] {
                double xw, yw;
                if (vp->wcoords(x, y, &xw, &yw, 0) == 0) {
                    char command[128];
                    std::snprintf(command, sizeof command, "%f %f", xw, yw);
                    vp->configure("center", command, nullptr);
                }
            }, true);
            ++pans;
        } else if (zooms < kZooms) {
            const char* factor = zooms % 4 < 2 ? "1.25" : "0.8";
            frame([&] { map->configure("zoom", factor, nullptr); }, false);
            ++zooms;
        } else {
            continue;
        }
    }
    gx_clear_register(0);
    for (GxReference r : {GxReference::MapImage, GxReference::MapImageBlend, GxReference::MapVector,
                        GxReference::FrameBlits})
        gx_set_reference(r, false);
    *out = {percentile(ms, 0.50), percentile(ms, 0.95), percentile(ms, 0.99),
            *std::max_element(ms.begin(), ms.end()), static_cast<int>(ms.size())};
    return true;
}


// The options of one run: the cases to measure, or one case in a child.
struct Options {
    std::string projection;  // empty: merc and edp
    int threads = 0;         // 0: 1 and all
    int repeats = 1;
    std::string path;        // "new", "reference" or empty: both
    bool child = false;
    std::string dpr;  // device pixel ratio of the screen; empty: the platform's
};

bool parseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--size" && v && std::sscanf(v, "%dx%d", &kWidth, &kHeight) == 2 && kWidth > 0 &&
            kHeight > 0)
            ++i;
        else if (a == "--threads" && v && (o->threads = std::atoi(v)) > 0)
            ++i;
        else if (a == "--proj" && v && (std::strcmp(v, "merc") == 0 || std::strcmp(v, "edp") == 0))
            o->projection = argv[++i];
        else if (a == "--repeats" && v && (o->repeats = std::atoi(v)) > 0)
            ++i;
        else if (a == "--path" && v)
            o->path = argv[++i];
        else if (a == "--dpr" && v && std::atof(v) > 0.0)
            o->dpr = argv[++i];
        else if (a == "--child")
            o->child = true;
        else
            return false;
    }
    return true;
}

// Measures one case in this process and prints its lines.
int measure(const Options& o)
{
    GxWorkerPool::setSharedThreads(o.threads);
    std::vector<Figures> runs[2];  // today's, reference
    int status = 0;
    for (int r = 0; r < o.repeats; ++r)
        for (int reference = 0; reference < 2; ++reference) {
            if ((reference && o.path == "new") || (!reference && o.path == "reference"))
                continue;
            Figures f{};
            if (!run(o.projection.c_str(), o.threads, reference != 0, &f)) {
                status = 1;
                continue;
            }
            runs[reference].push_back(f);
        }
    for (int reference = 0; reference < 2; ++reference) {
        const std::vector<Figures>& v = runs[reference];
        if (v.empty())
            continue;
        auto median = [&](double Figures::*field) {
            std::vector<double> x;
            for (const Figures& f : v)
                x.push_back(f.*field);
            return percentile(x, 0.5);
        };
        std::printf("frame %s %dx%d threads %d p50 %.1f p95 %.1f p99 %.1f ms%s%s\n",
                    o.projection.c_str(), kWidth, kHeight, o.threads, median(&Figures::p50),
                    median(&Figures::p95), median(&Figures::p99),
                    reference ? " reference" : "", o.dpr.empty() ? "" : (" dpr " + o.dpr).c_str());
    }
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, &o)) {
        std::fprintf(stderr, "usage: bench_frame [--size WxH] [--threads N] [--proj merc|edp] "
                             "[--repeats R] [--path new|reference] [--dpr R]\n");
        return 2;
    }
    if (o.child) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (!o.dpr.empty())
            setenv("QT_SCALE_FACTOR", o.dpr.c_str(), 1);
        QApplication app(argc, argv);
        gx_set_complaints_quiet(true);
        return measure(o);
    }
    const int all = std::clamp(gx_usable_cpus(), 1, 16);
    std::printf("frame: demo event map %dx%d, %d pans and %d zooms; %d CPUs for this process\n",
                kWidth, kHeight, kPans, kZooms, gx_usable_cpus());
    std::fflush(stdout);
    // Each case in a child: the shared pool is made once per process.
    int status = 0;
    std::vector<int> counts{1};
    if (o.threads > 0)
        counts = {o.threads};
    else if (all > 1)
        counts.push_back(all);
    for (const char* projection : {"merc", "edp"})
        for (int nthreads : counts) {
            if (!o.projection.empty() && o.projection != projection)
                continue;
            const std::string command =
                std::string("'") + argv[0] + "' --child --proj " + projection + " --threads " +
                std::to_string(nthreads) + " --size " + std::to_string(kWidth) + "x" +
                std::to_string(kHeight) + " --repeats " + std::to_string(o.repeats) +
                (o.path.empty() ? "" : " --path " + o.path) + (o.dpr.empty() ? "" : " --dpr " + o.dpr);
            if (std::system(command.c_str()) != 0)
                status = 1;
        }
    return status;
}
