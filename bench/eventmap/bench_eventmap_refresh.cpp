// What one appended event costs an event map of a large catalogue (1M
// events; BENCH_EVENTS=N for another size), on the map's thread:
//  - the old path: the check, the reading and every symbol coded again on
//    the map's thread (read_in_background off);
//  - the reader thread: the map's thread only takes the new view over and
//    codes the one new symbol (read_in_background on).
// Both paths in the same run, twice, five appends each: the median CPU time
// of the map's thread per append, and the time until the event is shown;
// then the same for the viewer's window (map, event list, title), whose
// list follows an append row by row.
// The database is written under the temporary directory and removed after.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CssTable.h"
#include "EventListPanel.h"
#include "EventTableModel.h"
#include "MapPane.h"
#include "ViewerOptions.h"
#include "ViewerWindow.h"
#include "PtrList.h"
#include "VexMapEvents.h"
#include "VexViewport.h"
#include "css30_schema.h"
#include "gx_error.h"

namespace {

constexpr double kT0 = 1500000000.0;

std::string line(const CssRecord& r)
{
    std::string text, why;
    if (!r.format(&text, &why)) {
        std::fprintf(stderr, "bench_eventmap_refresh: %s\n", why.c_str());
        std::exit(1);
    }
    return text + "\n";
}

std::string eventText(long evid)
{
    CssRecord e("event");
    e.set("evid", evid).set("prefor", evid).set("auth", "bench");
    return line(e);
}

std::string originText(long evid)
{
    CssRecord o("origin");
    o.set("lat", -80.0 + (evid % 1600) * 0.1).set("lon", -179.0 + (evid % 3580) * 0.1);
    o.set("depth", (evid % 700) * 1.0).set("time", kT0 + evid * 30.0).set("orid", evid);
    o.set("evid", evid).set("jdate", css_jdate(kT0 + evid * 30.0)).set("auth", "bench");
    return line(o);
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Database {
    explicit Database(long n) : next(n + 1)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/eventmap-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::exit(1);
        dir = pattern;
        prefix = dir + "/big";
        std::ofstream ev(prefix + ".event"), org(prefix + ".origin");
        for (long i = 1; i <= n; ++i) {
            ev << eventText(i);
            org << originText(i);
        }
    }
    ~Database()
    {
        for (const char* t : {"event", "origin"})
            std::remove((prefix + "." + t).c_str());
        ::rmdir(dir.c_str());
    }
    void append()
    {
        std::ofstream(prefix + ".origin", std::ios::app) << originText(next);
        std::ofstream(prefix + ".event", std::ios::app) << eventText(next);
        ++next;
    }
    std::string dir, prefix;
    long next;
};

// Until the reader is idle, sleeping between looks.
void settle(VexMapEvents& map)
{
    while (map.readerBusy()) {
        QApplication::processEvents();
        usleep(20000);
    }
    QApplication::processEvents();
}

struct Figures {
    double cpu_ms, shown_ms;
};

// Five appends on one map; the medians.
Figures measure(Database& db, bool background)
{
    QWidget host;
    host.resize(1200, 700);
    auto* vp = new VexViewport(&host);
    vp->resize(1200, 700);
    vp->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-80", "ytop",
                  "80", nullptr);
    auto map = std::make_unique<VexMapEvents>(vp, 1);
    map->configure("maplayers", "maplayers &Tbl{\n}\n", "update_interval", "0",
                   "read_in_background", background ? "yes" : "no", nullptr);
    if (map->setDatabase(db.prefix.c_str()) != 0) {
        std::fprintf(stderr, "bench_eventmap_refresh: %s\n", gx_error_text().c_str());
        std::exit(1);
    }
    const auto count = [&] { return map->mapevents.events ? map->mapevents.events->size() : 0; };
    // The reader's own view is read once, before anything is timed.
    QElapsedTimer opening;
    opening.start();
    settle(*map);
    if (background)
        std::printf("  the reader's own view read in %.0f ms\n", opening.nsecsElapsed() / 1e6);
    std::vector<double> cpu, shown;
    for (int k = 0; k < 5; ++k) {
        db.append();
        const int before = count();
        QElapsedTimer wall;
        wall.start();
        const double c0 = threadCpuMs();
        map->animatorCallback();
        // Waits in the event loop (not polling it), as a window does.
        QEventLoop loop;
        map->setEventsChangedCallback([&] { loop.quit(); });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (count() == before)
            loop.exec();
        map->setEventsChangedCallback(nullptr);
        cpu.push_back(threadCpuMs() - c0);
        shown.push_back(wall.nsecsElapsed() / 1e6);
        settle(*map);
    }
    return {median(cpu), median(shown)};
}

// The same with the viewer's window, until its list has the new row.
Figures measureViewer(Database& db, bool background)
{
    ViewerArguments args;
    args.db = db.prefix;
    args.vector_only = true;
    args.select = "newest";
    args.background = background;
    args.width = 1200;
    args.height = 700;
    args.options = {{"update_interval", "0"}, {"maplayers", "maplayers &Tbl{\n}\n"}};
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    if (pane->open(&error) != 0) {
        std::fprintf(stderr, "bench_eventmap_refresh: %s\n", error.c_str());
        std::exit(1);
    }
    MapPane* p = pane.get();
    ViewerWindow window(pane.release(), args);
    VexMapEvents* map = p->map();
    const EventTableModel* model = window.eventList()->model();
    settle(*map);
    std::vector<double> cpu, shown;
    for (int k = 0; k < 5; ++k) {
        db.append();
        const int before = model->rowCount();
        QElapsedTimer wall;
        wall.start();
        const double c0 = threadCpuMs();
        map->animatorCallback();
        QEventLoop loop;
        const auto done = [&] {
            if (model->rowCount() != before)
                loop.quit();
        };
        const auto a = QObject::connect(model, &QAbstractItemModel::rowsInserted, done);
        const auto b = QObject::connect(model, &QAbstractItemModel::modelReset, done);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (model->rowCount() == before)
            loop.exec();
        QObject::disconnect(a);
        QObject::disconnect(b);
        cpu.push_back(threadCpuMs() - c0);
        shown.push_back(wall.nsecsElapsed() / 1e6);
        settle(*map);
    }
    return {median(cpu), median(shown)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const char* size = std::getenv("BENCH_EVENTS");
    const long n = size && std::atol(size) > 0 ? std::atol(size) : 1000000;
    Database db(n);
    std::printf("event map refresh after one appended event, %ld events, %ld cores\n", n,
                sysconf(_SC_NPROCESSORS_ONLN));
    for (int round = 1; round <= 2; ++round) {
        const Figures old = measure(db, false);
        const Figures now = measure(db, true);
        std::printf("round %d: map's thread: old path %.1f ms CPU (shown after %.1f ms), "
                    "reader thread %.2f ms CPU (shown after %.1f ms); ratio %.0fx\n",
                    round, old.cpu_ms, old.shown_ms, now.cpu_ms, now.shown_ms,
                    now.cpu_ms > 0 ? old.cpu_ms / now.cpu_ms : 0.0);
    }
    for (int round = 1; round <= 2; ++round) {
        const Figures old = measureViewer(db, false);
        const Figures now = measureViewer(db, true);
        std::printf("round %d: viewer window (map, list, title): old path %.1f ms CPU (shown "
                    "after %.1f ms), reader thread %.2f ms CPU (shown after %.1f ms); ratio %.0fx\n",
                    round, old.cpu_ms, old.shown_ms, now.cpu_ms, now.shown_ms,
                    now.cpu_ms > 0 ? old.cpu_ms / now.cpu_ms : 0.0);
    }
    return 0;
}
