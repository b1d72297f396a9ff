// Catalogues of 100,000 and 1,000,000 events (and 10,000,000 with --big),
// made in a temporary directory and deleted after, on flat files and, when
// the private PostgreSQL server of the tests can be started, on a server:
//  - open to first frame and resident bytes per event of an event map with
//    the density view on (no base map: the events are measured);
//  - the event view's window queries (a day, a year, a region);
//  - refresh after 1 and after 100 appended events, to the next frame, in the
//    library's default configuration and in the viewer's (the reader thread,
//    the density view), each against the kept full recode, twice;
//  - pan/zoom frame times with the whole catalogue in view (median, p95),
//    with the density view and, for comparison, every symbol drawn (the
//    view off), alternating twice;
//  - the density view alone on the same points (the count and the cells);
//  - the event map opened with a one-year window, to the first frame;
//  - the floors: reading the table files from the page cache, and the bare
//    server query through psql for the same windows.
// One line per measure. The event map runs in a child process per
// catalogue, so its memory is its own.
//
//   bench_scale [--sizes N,N,...] [--big] [--no-pg] [--no-map] [--frames N]
//
// --no-map leaves out the event map (for catalogues whose event map would
// not fit the machine's memory).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_memory.h"
#include "GxEventView.h"
#include "GxEventWindow.h"
#include "GxEventWriter.h"
#include "GxWorkerPool.h"
#include "PtrList.h"
#include "VexMapEvents.h"
#include "VexViewport.h"
#include "css30_schema.h"
#include "gx_error.h"
#include "gx_reference_p.h"
#include "pg_test_util.h"
#include "vexkit_density.h"
#include "vexkit_transform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kT0 = 1262304000.0;          // 2010-01-01
constexpr double kSpan = 10 * 365.25 * 86400;  // ten years of events
constexpr long kGenChunk = 100000;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - 1);
    return v[k];
}

// ---------------------------------------------------------------------------
// The synthetic catalogue: most events in clusters, the rest anywhere,
// magnitudes after Gutenberg-Richter (b = 1) from 2, origin times spread
// evenly over ten years in evid order.

struct Quake {
    double lat, lon, depth, time, mag;
};

Quake quake(long evid, long n)
{
    std::mt19937_64 rng(static_cast<uint64_t>(evid) * 0x9e3779b97f4a7c15ULL);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Quake q{};
    if (u(rng) < 0.7) {
        // One of 60 clusters, fixed by its number.
        const long c = static_cast<long>(u(rng) * 60);
        std::mt19937_64 crng(static_cast<uint64_t>(c) + 17);
        std::uniform_real_distribution<double> cu(0.0, 1.0);
        const double clat = -60 + 120 * cu(crng), clon = -180 + 360 * cu(crng);
        std::normal_distribution<double> g(0.0, 2.5);
        q.lat = std::clamp(clat + g(rng), -89.0, 89.0);
        q.lon = std::remainder(clon + g(rng), 360.0);
    } else {
        q.lat = std::asin(2 * u(rng) - 1) * 180 / M_PI;
        q.lon = -180 + 360 * u(rng);
    }
    q.depth = std::min(-std::log(1 - u(rng) * 0.999) * 40.0, 690.0);
    q.time = kT0 + kSpan * (static_cast<double>(evid) / (n + 1));
    q.mag = std::min(2.0 - std::log10(1.0 - u(rng) * 0.9999999), 9.5);
    return q;
}

// Writes rows by patching the numbers of a template row at their columns:
// no formatting of whole rows per event.
class RowPatcher {
public:
    explicit RowPatcher(const CssRecord& templ)
        : schema_(templ.schema())
    {
        std::string why;
        if (!templ.format(&line_, &why)) {
            std::fprintf(stderr, "bench_scale: %s\n", why.c_str());
            std::exit(1);
        }
        line_ += '\n';
    }
    void set(const char* field, double value)
    {
        const CssField& f = schema_.fields[static_cast<size_t>(schema_.fieldIndex(field))];
        char buf[64];
        const int n = f.type == CssType::Long
                          ? snprintf(buf, sizeof buf, f.format.c_str(), static_cast<long>(value))
                          : snprintf(buf, sizeof buf, f.format.c_str(), value);
        if (n != f.width) {
            std::fprintf(stderr, "bench_scale: %s=%g does not fit\n", field, value);
            std::exit(1);
        }
        std::memcpy(&line_[static_cast<size_t>(f.column)], buf, static_cast<size_t>(n));
    }
    const std::string& line() const { return line_; }

private:
    const CssSchema& schema_;
    std::string line_;
};

CssRecord originTemplate()
{
    CssRecord o("origin");
    o.set("lat", 0.0).set("lon", 0.0).set("depth", 0.0).set("time", kT0).set("orid", 1);
    o.set("evid", 1).set("jdate", css_jdate(kT0)).set("nass", 12).set("ndef", 10);
    o.set("auth", "bench").set("lddate", css_lddate_text(kT0));
    return o;
}
CssRecord eventTemplate()
{
    CssRecord e("event");
    e.set("evid", 1).set("evname", "synthetic").set("prefor", 1).set("auth", "bench");
    e.set("lddate", css_lddate_text(kT0));
    return e;
}
CssRecord netmagTemplate()
{
    CssRecord m("netmag");
    m.set("magid", 1).set("orid", 1).set("evid", 1).set("magtype", "ml").set("magnitude", 2.0);
    m.set("auth", "bench").set("lddate", css_lddate_text(kT0));
    return m;
}

// Events first..last (inclusive) as the three tables' text.
void formatEvents(long first, long last, long n, std::string out[3])
{
    RowPatcher ev(eventTemplate()), org(originTemplate()), mag(netmagTemplate());
    for (std::string* s = out; s != out + 3; ++s)
        s->reserve(static_cast<size_t>(last - first + 1) * 300);
    for (long evid = first; evid <= last; ++evid) {
        const Quake q = quake(evid, n);
        ev.set("evid", evid);
        ev.set("prefor", evid);
        org.set("lat", q.lat);
        org.set("lon", q.lon);
        org.set("depth", q.depth);
        org.set("time", q.time);
        org.set("orid", evid);
        org.set("evid", evid);
        org.set("jdate", css_jdate(q.time));
        mag.set("magid", evid);
        mag.set("orid", evid);
        mag.set("evid", evid);
        mag.set("magnitude", q.mag);
        out[0] += ev.line();
        out[1] += org.line();
        out[2] += mag.line();
    }
}

const char* const kTables[3] = {"event", "origin", "netmag"};

// Writes a catalogue of n events at prefix, chunks formatted on the pool.
void writeCatalogue(const std::string& prefix, long n)
{
    FILE* files[3];
    for (int t = 0; t < 3; ++t)
        if (!(files[t] = std::fopen((prefix + "." + kTables[t]).c_str(), "w"))) {
            std::perror("bench_scale");
            std::exit(1);
        }
    GxWorkerPool& pool = GxWorkerPool::shared();
    const long chunks = (n + kGenChunk - 1) / kGenChunk;
    const long wave = pool.size();
    std::vector<std::array<std::string, 3>> text(static_cast<size_t>(wave));
    for (long c0 = 0; c0 < chunks; c0 += wave) {
        pool.run([&](int w, int) {
            const long c = c0 + w;
            if (c >= chunks)
                return;
            formatEvents(c * kGenChunk + 1, std::min(n, (c + 1) * kGenChunk), n,
                         text[static_cast<size_t>(w)].data());
        });
        for (long w = 0; w < wave && c0 + w < chunks; ++w)
            for (int t = 0; t < 3; ++t) {
                std::string& s = text[static_cast<size_t>(w)][static_cast<size_t>(t)];
                std::fwrite(s.data(), 1, s.size(), files[t]);
                s.clear();
            }
    }
    for (FILE* f : files)
        std::fclose(f);
}

// A batch of `count` events from evid `first` on, for the writers.
GxEventBatch batchOf(long first, long count, long n)
{
    GxEventBatch b;
    b.assignIds = false;
    for (long evid = first; evid < first + count; ++evid) {
        const Quake q = quake(evid, n);
        CssRecord o = originTemplate();
        o.set("lat", q.lat).set("lon", q.lon).set("depth", q.depth).set("time", q.time);
        o.set("orid", evid).set("evid", evid).set("jdate", css_jdate(q.time));
        CssRecord e = eventTemplate();
        e.set("evid", evid).set("prefor", evid);
        CssRecord m = netmagTemplate();
        m.set("magid", evid).set("orid", evid).set("evid", evid).set("magnitude", q.mag);
        b.rows["origin"].push_back(o);
        b.rows["event"].push_back(e);
        b.rows["netmag"].push_back(m);
    }
    return b;
}

// ---------------------------------------------------------------------------
// Measures

struct Window {
    const char* name;
    GxEventWindow window;
};

std::vector<Window> windows(long n)
{
    // A day and a year in the middle of the span, and a region.
    const double mid = kT0 + kSpan / 2;
    Window day{"a day", {}}, year{"a year", {}}, region{"a region (120/150/20/50)", {}};
    day.window.time_from = mid;
    day.window.time_to = mid + 86400;
    year.window.time_from = mid;
    year.window.time_to = mid + 365.25 * 86400;
    std::string why;
    gxev_parse_region("120/150/20/50", &region.window, &why);
    (void)n;
    return {day, year, region};
}

void windowQueries(const char* backend, long n, const std::string& db)
{
    GxEventView view(nullptr);
    auto t = Clock::now();
    if (view.configure("dbname", db.c_str(), nullptr) != 0) {
        std::printf("%s %ld: cannot open %s\n", backend, n, gx_error_text().c_str());
        gx_clear_register(0);
        return;
    }
    PtrList* list = nullptr;
    view.refreshEvents(&list);
    std::printf("%-11s %9ld events: event view, whole catalogue read     %10.1f ms (%d events)\n",
                backend, n, msSince(t), list ? list->size() : 0);
    for (const Window& w : windows(n)) {
        t = Clock::now();
        if (view.setWindow(w.window) != 0) {
            std::printf("%s %ld: setWindow failed: %s\n", backend, n, gx_error_text().c_str());
            gx_clear_register(0);
            continue;
        }
        view.refreshEvents(&list);
        std::printf("%-11s %9ld events: window query, %-26s %8.1f ms (%d events)\n", backend, n,
                    w.name, msSince(t), list ? list->size() : 0);
    }
}

// The resident bytes per event of an event view alone after a whole read
// (the --view child: a process of its own, so that the figure is its own).
int viewMemoryChild(const char* backend, long n, const std::string& db)
{
    GxWorkerPool::shared();  // its threads are not the view's
    const long before = statusKb("VmRSS");
    GxEventView view(nullptr);
    if (view.configure("dbname", db.c_str(), nullptr) != 0) {
        std::printf("%s %ld: cannot open: %s\n", backend, n, gx_error_text().c_str());
        return 1;
    }
    PtrList* list = nullptr;
    view.refreshEvents(&list);
    const int events = list ? list->size() : 0;
    const long kb = statusKb("VmRSS") - before;
    std::printf("%-11s %9ld events: event view, resident bytes per event  %10.0f B (%.0f MB; "
                "peak %.0f MB)\n",
                backend, n, kb * 1024.0 / std::max(events, 1), kb / 1024.0,
                (statusKb("VmHWM") - before) / 1024.0);
    return 0;
}

// Runs this program again as a child in `mode` (its memory is its own) and
// says when it failed.
void runChild(const char* mode, const char* what, const char* backend, long n,
              const std::string& db, const char* extra = nullptr)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string count = std::to_string(n);
        execl("/proc/self/exe", "bench_scale", mode, backend, count.c_str(), db.c_str(), extra,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%-11s %9ld events: %s failed (status %d)\n", backend, n, what, status);
}

void viewMemory(const char* backend, long n, const std::string& db)
{
    runChild("--view", "event view memory", backend, n, db);
}

void pageCacheFloor(long n, const std::string& prefix)
{
    std::vector<char> buf(1 << 20);
    long long bytes = 0;
    double ms = 0;
    for (int pass = 0; pass < 2; ++pass) {
        bytes = 0;
        const auto t = Clock::now();
        for (const char* table : kTables) {
            const int fd = open((prefix + "." + table).c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            for (ssize_t r; (r = read(fd, buf.data(), buf.size())) > 0;)
                bytes += r;
            close(fd);
        }
        ms = msSince(t);  // the second pass reads from the page cache
    }
    std::printf("%-11s %9ld events: floor, read the tables from the page cache %5.1f ms (%.0f MB)\n",
                "flat files", n, ms, bytes / 1e6);
}

// The bare server query for each window, through psql, output discarded.
void psqlFloor(long n, const std::string& uri)
{
    for (const Window& w : windows(n)) {
        const GxEventWindow& x = w.window;
        char sql[512];
        if (x.west <= x.east && x.south > -90)
            snprintf(sql, sizeof sql,
                     "SELECT o.* FROM origin o JOIN event e ON e.prefor = o.orid "
                     "WHERE o.lat BETWEEN %g AND %g AND o.lon BETWEEN %g AND %g",
                     x.south, x.north, x.west, x.east);
        else
            snprintf(sql, sizeof sql,
                     "SELECT o.* FROM origin o JOIN event e ON e.prefor = o.orid "
                     "WHERE o.time BETWEEN %.3f AND %.3f",
                     x.time_from, x.time_to);
        const auto t = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execlp("psql", "psql", "-X", "-q", "-A", "-t", "-d", uri.c_str(), "-c", sql,
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-11s %9ld events: floor, psql query failed (status %d)\n", "postgresql",
                        n, status);
            return;
        }
        std::printf("%-11s %9ld events: floor, psql query, %-24s %8.1f ms\n", "postgresql", n,
                    w.name, msSince(t));
    }
}

// The density view alone on n points of the catalogue: count and cells for
// a 1600x1000 world view panned and zoomed frame by frame.
void densityAlone(long n, int frames)
{
    std::vector<float> x(static_cast<size_t>(n)), y(x.size());
    GxWorkerPool::shared().run([&](int w, int nw) {
        for (long i = w; i < n; i += nw) {
            const Quake q = quake(i + 1, n);
            x[static_cast<size_t>(i)] = static_cast<float>(q.lon);
            y[static_cast<size_t>(i)] = static_cast<float>(q.lat);
        }
    });
    VexDensityCounter counter;
    counter.setPoints(std::move(x), std::move(y));
    // The whole world on a Mercator and on an equidistant map.
    const struct {
        const char* wtran;
        const char *xleft, *xright, *ybottom, *ytop;
    } views[] = {{"merc", "-180", "180", "-80", "80"}, {"edp", "-180", "180", "-180", "180"}};
    for (const auto& v : views) {
        QWidget host;
        VexViewport vp(&host);
        host.resize(1600, 1000);
        vp.resize(1600, 1000);
        vp.configure("wtran", v.wtran, "latr", "20", "lonr", "140", "xleft", v.xleft, "xright",
                     v.xright, "ybottom", v.ybottom, "ytop", v.ytop, "center_yscale", "yes", nullptr);
        QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
        image.fill(0u);
        vp.render(&image);
        VexDensityGrid grid;
        counter.count(&vp.viewport, 4, 2000, &grid);  // the projection's arrays are made once
        std::vector<double> ms, countMs;
        for (int k = 0; k < frames; ++k) {
            const double gain = k % 4 == 0 ? 1.05 : k % 4 == 2 ? 1 / 1.05 : 1.0;
            vexkit_translate_and_gain(&vp.viewport, k % 2 ? 8 : -8, 0, 800, 500, gain, gain);
            const auto t = Clock::now();
            counter.count(&vp.viewport, 4, 2000, &grid);
            countMs.push_back(msSince(t));
            QPainter painter(&image);
            vexkit_density_draw(painter, &vp.viewport, grid, 1.0);
            painter.end();
            ms.push_back(msSince(t));
        }
        std::printf("%-11s %9ld events: density view alone (%s), frame median %6.2f ms, p95 %6.2f "
                    "ms (%lld in view, %d threads)\n",
                    "points", n, v.wtran, percentile(ms, 0.5), percentile(ms, 0.95), grid.total,
                    GxWorkerPool::shared().size());
        std::printf("%-11s %9ld events: density view alone (%s), the count of it: median %6.2f ms, "
                    "p95 %6.2f ms\n",
                    "points", n, v.wtran, percentile(countMs, 0.5), percentile(countMs, 0.95));
    }
}

// ---------------------------------------------------------------------------
// The event map in a child process: bench_scale --map BACKEND N DB FRAMES

QImage frame(VexViewport& vp)
{
    QImage image(vp.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(0u);
    vp.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// What an event-map child measures on: its application, a 1600x1000
// Mercator world and an event map there (no base map: the events are
// measured).
struct MapScene {
    int argc = 1;
    char name[12] = "bench_scale";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    QWidget host;
    VexViewport* vp;
    VexMapEvents* map;

    MapScene()
    {
        host.resize(1600, 1000);
        vp = new VexViewport(&host);
        vp->resize(1600, 1000);
        vp->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-80", "ytop",
                      "80", "center_yscale", "yes", nullptr);
        map = new VexMapEvents(vp, 1);
    }

    // Opens the database and paints: ms to the first frame, or -1 after a
    // message.
    double open(const char* backend, long n, const std::string& db)
    {
        const auto t = Clock::now();
        if (map->setDatabase(db.c_str()) != 0) {
            std::printf("%s %ld: cannot open: %s\n", backend, n, gx_error_text().c_str());
            return -1.0;
        }
        frame(*vp);
        return msSince(t);
    }
};

int eventMap(const char* backend, long n, const std::string& db, int frames)
{
    MapScene scene;
    QApplication& app = scene.app;
    VexViewport* vp = scene.vp;
    VexMapEvents* map = scene.map;
    map->configure("maplayers", "maplayers &Tbl{\n}\n", "update_interval", "0", "density_view",
                   "yes", nullptr);
    gx_clear_register(0);
    frame(*vp);
    const long rss0 = statusKb("VmRSS");
    const double open = scene.open(backend, n, db);
    if (open < 0)
        return 1;
    Clock::time_point t;  // the timings below
    const long rss1 = statusKb("VmRSS");
    const int shown = map->mapevents.events ? map->mapevents.events->size() : 0;
    std::printf("%-11s %9ld events: event map, open to first frame        %10.1f ms (%d events%s)\n",
                backend, n, open, shown, map->densityShown() ? ", density view" : "");
    std::printf("%-11s %9ld events: event map, resident bytes per event   %10.0f B (%.0f MB)\n",
                backend, n, (rss1 - rss0) * 1024.0 / std::max(shown, 1), (rss1 - rss0) / 1024.0);

    // The density view, then every symbol drawn as without it, twice over.
    for (int round = 0; round < 4; ++round) {
        map->configure("density_view", round % 2 ? "no" : "yes", nullptr);
        std::vector<double> ms;
        for (int k = 0; k < frames; ++k) {
            if (k % 2)
                map->panBy(k % 4 == 1 ? 8 : -8, 0);
            else
                map->zoomAbout(800, 500, k % 4 == 0 ? 1.05 : 1 / 1.05);
            t = Clock::now();
            frame(*vp);
            ms.push_back(msSince(t));
        }
        const VexDensityGrid* grid = map->densityShown();
        std::printf("%-11s %9ld events: event map, pan/zoom frame median %6.2f ms, p95 %6.2f ms (%s%s)\n",
                    backend, n, percentile(ms, 0.5), percentile(ms, 0.95),
                    round % 2 ? "density_view=no" : "density_view=yes",
                    grid ? ", the density shown" : ", symbols shown");
    }

    // Zoomed in on a tenth of the world or so, fewer events than the
    // threshold in view: symbols either way, the density view handing only
    // those near the view to the drawing.
    map->zoomAbout(800, 500, 6.0);
    for (int round = 0; round < 4; ++round) {
        map->configure("density_view", round % 2 ? "no" : "yes", nullptr);
        std::vector<double> ms;
        for (int k = 0; k < frames / 2; ++k) {
            map->panBy(k % 2 ? 8 : -8, 0);
            t = Clock::now();
            frame(*vp);
            ms.push_back(msSince(t));
        }
        std::printf("%-11s %9ld events: event map zoomed in, pan frame median %6.2f ms, p95 %6.2f ms "
                    "(%s%s)\n",
                    backend, n, percentile(ms, 0.5), percentile(ms, 0.95),
                    round % 2 ? "density_view=no" : "density_view=yes",
                    map->densityShown() ? ", the density shown" : ", symbols shown");
    }
    map->zoomAbout(800, 500, 1 / 6.0);

    // What a reload costs the density view: reading the events' positions
    // and magnitudes again at the next frame.
    map->configure("density_view", "yes", nullptr);
    frame(*vp);
    t = Clock::now();
    frame(*vp);
    const double plain = msSince(t);
    map->densityPointsChanged();
    t = Clock::now();
    frame(*vp);
    std::printf("%-11s %9ld events: density view, frame after a reload %7.1f ms (a frame: %.1f ms)\n",
                backend, n, msSince(t), plain);

    // Refresh after appends in the library's default configuration (the
    // check on the window's thread, every symbol drawn) and in the viewer's
    // (the reader thread, the density view), each against the kept full
    // recode in the same run, twice.
    GxEventWriterOptions options;
    options.sync = false;
    std::string why;
    std::unique_ptr<GxEventWriter> writer = GxEventWriter::open(db, options, &why);
    long next = n + 1;
    struct Config {
        const char* name;
        const char* density;
        bool background;
    };
    const Config configs[] = {{"default (read_in_background=no, density_view=no)", "no", false},
                              {"viewer (read_in_background=yes, density_view=yes)", "yes", true}};
    for (const Config& config : configs) {
        map->configure("density_view", config.density, nullptr);
        if (config.background) {
            map->configure("read_in_background", "yes", nullptr);
            map->animatorCallback();  // the reader's first read of its own view
            while (map->readerBusy())
                app.processEvents(QEventLoop::AllEvents, 20);
            app.processEvents();
        }
        frame(*vp);
        t = Clock::now();
        frame(*vp);
        std::printf("%-11s %9ld events: %s, a frame %7.1f ms\n", backend, n, config.name,
                    msSince(t));
        for (int pass = 1; pass <= 2; ++pass) {
            for (bool reference : {false, true}) {
                GxReferenceScope scope(GxReference::EventRefresh, reference);
                for (long count : {1L, 100L}) {
                    if (!writer || writer->append(batchOf(next, count, n), nullptr, &why) != 0) {
                        std::printf("%s %ld: append failed: %s\n", backend, n, why.c_str());
                        _exit(1);
                    }
                    next += count;
                    const int before = map->mapevents.events->size();
                    const long coded = map->symbolsCoded();
                    t = Clock::now();
                    map->animatorCallback();
                    const double call = msSince(t);
                    // The reader hands the change over through the event loop.
                    while (config.background && map->mapevents.events->size() == before &&
                           msSince(t) < 60000.0)
                        app.processEvents(QEventLoop::AllEvents, 1);
                    frame(*vp);
                    std::printf("%-11s %9ld events: %s, pass %d, refresh after %3ld appended "
                                "events, to the frame %7.1f ms (the check %.1f ms; %s; %d "
                                "events, %ld symbols coded)\n",
                                backend, n, config.name, pass, count, msSince(t), call,
                                reference ? "full recode" : "incremental",
                                map->mapevents.events->size(), map->symbolsCoded() - coded);
                }
            }
        }
    }
    std::fflush(stdout);
    // The process ends here: tearing down millions of records is not measured.
    _exit(0);
}

// The event map opened with a one-year window (options set before the
// database): open to the first frame, the events listed, resident bytes.
// In a child process: bench_scale --map-year BACKEND N DB
int eventMapYear(const char* backend, long n, const std::string& db)
{
    MapScene scene;
    VexViewport* vp = scene.vp;
    VexMapEvents* map = scene.map;
    const GxEventWindow& year = windows(n)[1].window;
    const std::string from = std::to_string(year.time_from), to = std::to_string(year.time_to);
    map->configure("maplayers", "maplayers &Tbl{\n}\n", "update_interval", "0", "density_view",
                   "yes", "events_from", from.c_str(), "events_to", to.c_str(), nullptr);
    gx_clear_register(0);
    frame(*vp);
    const long rss0 = statusKb("VmRSS");
    const double open = scene.open(backend, n, db);
    if (open < 0)
        return 1;
    const int shown = map->mapevents.events ? map->mapevents.events->size() : 0;
    std::printf("%-11s %9ld events: event map, a year's window, open to first frame %8.1f ms (%d "
                "events, %.0f MB)\n",
                backend, n, open, shown, (statusKb("VmRSS") - rss0) / 1024.0);
    std::fflush(stdout);
    _exit(0);
}

void runEventMapYear(const char* backend, long n, const std::string& db)
{
    runChild("--map-year", "event map (a year)", backend, n, db);
}

void runEventMap(const char* backend, long n, const std::string& db, int frames)
{
    const std::string f = std::to_string(frames);
    runChild("--map", "event map", backend, n, db, f.c_str());
}

void loadServer(long n, const std::string& uri)
{
    GxEventWriterOptions options;
    options.sync = false;
    std::string why;
    const auto t = Clock::now();
    std::unique_ptr<GxEventWriter> writer = GxEventWriter::open(uri, options, &why);
    constexpr long kBatch = 50000;
    for (long first = 1; writer && first <= n; first += kBatch) {
        const GxEventBatch batch = batchOf(first, std::min(kBatch, n - first + 1), n);
        if ((first == 1 ? writer->replace(batch, &why) : writer->append(batch, nullptr, &why)) != 0)
            break;
    }
    if (!why.empty())
        std::printf("postgresql  %9ld events: load failed: %s\n", n, why.c_str());
    else
        std::printf("postgresql  %9ld events: catalogue written through the writer %7.1f s\n", n,
                    msSince(t) / 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 6 && std::strcmp(argv[1], "--map") == 0)
        return eventMap(argv[2], std::atol(argv[3]), argv[4], std::atoi(argv[5]));
    if (argc == 5 && std::strcmp(argv[1], "--map-year") == 0)
        return eventMapYear(argv[2], std::atol(argv[3]), argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "--view") == 0)
        return viewMemoryChild(argv[2], std::atol(argv[3]), argv[4]);

    std::vector<long> sizes{100000, 1000000};
    bool pg = true, withMap = true;
    int frames = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--big") {
            sizes.push_back(10000000);
        } else if (a == "--no-pg") {
            pg = false;
        } else if (a == "--no-map") {
            withMap = false;
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (char* s = std::strtok(argv[++i], ","); s; s = std::strtok(nullptr, ","))
                if (std::atol(s) > 0)
                    sizes.push_back(std::atol(s));
        } else if (a == "--frames" && i + 1 < argc) {
            frames = std::max(std::atoi(argv[++i]), 20);
        } else {
            std::fprintf(stderr,
                         "usage: bench_scale [--sizes N,N,...] [--big] [--no-pg] [--no-map] "
                         "[--frames N]\n");
            return 2;
        }
    }
    std::printf("bench_scale: %u cores, %d pool threads\n", std::thread::hardware_concurrency(),
                GxWorkerPool::shared().size());
    {
        int qargc = 1;
        char qname[] = "bench_scale";
        char* qargv[] = {qname, nullptr};
        QApplication app(qargc, qargv);
        densityAlone(10000000, frames);
        if (std::getenv("BENCH_SCALE_DENSITY_ONLY"))
            return 0;
    }
    PgServer* server = pg ? PgServer::shared() : nullptr;
    if (pg && !server)
        std::printf("postgresql: skipped (%s)\n", PgServer::whyNot().c_str());

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-scale-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("bench_scale");
        return 1;
    }
    const std::string dir = pattern;
    for (long n : sizes) {
        const std::string prefix = dir + "/cat" + std::to_string(n);
        auto t = Clock::now();
        writeCatalogue(prefix, n);
        std::printf("%-11s %9ld events: catalogue generated               %10.1f ms\n", "flat files",
                    n, msSince(t));
        pageCacheFloor(n, prefix);
        windowQueries("flat files", n, prefix);
        viewMemory("flat files", n, prefix);
        if (withMap) {
            runEventMapYear("flat files", n, prefix);
            runEventMap("flat files", n, prefix, frames);
        }
        if (server) {
            const std::string uri = newServerDatabase(*server);
            if (!uri.empty()) {
                loadServer(n, uri);
                psqlFloor(n, uri);
                windowQueries("postgresql", n, uri);
                if (withMap) {
                    runEventMapYear("postgresql", n, uri);
                    runEventMap("postgresql", n, uri, frames);
                }
                const size_t at = uri.find("@/") + 2;
                server->dropDatabase(uri.substr(at, uri.find('?', at) - at));
            }
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
            std::filesystem::remove_all(entry.path(), ec);
        std::fflush(stdout);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
