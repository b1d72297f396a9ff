// Loading a flat-file database of 1,000,000 events (one origin each; set
// GXEV_BENCH_EVENTS for another size) into an event view: the one-thread
// reference reader against the load on 1, 2, 4, 8 and all workers of the
// shared pool. A load is timed from the view's configure to the first list
// refreshEvents gives back, and the configure alone beside it. The loads
// alternate round by round in one run, so machine noise falls on every path
// alike; the table gives the median time of each path, its ratio to the
// reference and the peak resident memory the load added (each load runs in a
// child process of its own).
// GXEV_BENCH_ROUNDS sets the number of rounds (5).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_memory.h"
#include "GxEventView.h"
#include "gx_reference_p.h"
#include "GxWorkerPool.h"
#include "PtrList.h"
#include "css30_schema.h"
#include "gx_error.h"

namespace {

constexpr double kT0 = 1500000000.0;
using Clock = std::chrono::steady_clock;

long envNumber(const char* name, long fallback)
{
    const char* n = std::getenv(name);
    return n && *n && std::atol(n) >= 0 ? std::atol(n) : fallback;
}

std::string row(const CssRecord& r)
{
    std::string line, why;
    if (!r.format(&line, &why)) {
        std::fprintf(stderr, "bench_eventload: %s\n", why.c_str());
        std::abort();
    }
    line += '\n';
    return line;
}

// A database of n events with one origin each in a temporary directory.
class Database {
public:
    explicit Database(long n)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gxeventload-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        prefix = dir_ + "/db";
        std::ofstream ev(prefix + ".event"), org(prefix + ".origin");
        for (long evid = 1; evid <= n; ++evid) {
            const double t = kT0 + evid * 30.0;
            CssRecord o("origin");
            o.set("lat", -80.0 + (evid % 1600) * 0.1).set("lon", -179.0 + (evid % 3580) * 0.1);
            o.set("depth", (evid % 700) * 1.0).set("time", t).set("orid", evid);
            o.set("evid", evid).set("jdate", css_jdate(t)).set("nass", 12).set("ndef", 10);
            o.set("ml", 1.0 + (evid % 50) * 0.1).set("auth", "bench");
            o.set("lddate", css_lddate_text(t + 60.0));
            org << row(o);
            CssRecord e("event");
            e.set("evid", evid).set("evname", "synthetic").set("prefor", evid);
            e.set("auth", "bench").set("lddate", css_lddate_text(t + 60.0));
            ev << row(e);
        }
    }
    ~Database()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string prefix;

private:
    std::string dir_;
};

// Restarts the peak (VmHWM) from the current resident size.
bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

struct Path {
    const char* name;
    int threads;  // 0: the reference reader
    std::vector<double> ms;
    std::vector<double> configureMs;
    long peakKb = 0;
    long events = 0;
};

std::string uptime()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return "load average " + a + ", " + b + ", " + c;
}

struct Sample {
    double ms = 0;           // to the first refreshed list
    double configureMs = 0;  // the configure alone
    long peakKb = 0;
    long events = 0;
    bool peakOk = false;
};

// One load in a child process, so that every load starts from the same heap
// and its peak memory is its own: the child starts the worker pool, loads,
// and reports through a pipe.
bool loadInChild(const std::string& prefix, int threads, Sample* out)
{
    return measureInChild(
        [&] {
            Sample s;
            GxWorkerPool::shared();
            const long before = statusKb("VmRSS");
            s.peakOk = resetPeak();
            const auto t = Clock::now();
            GxEventView view(nullptr);
            gx_set_reference(GxReference::EventLoad, threads == 0);
            view.setLoadThreads(threads);
            if (view.configure("dbname", prefix.c_str(), nullptr) != 0) {
                std::fprintf(stderr, "bench_eventload: %s", gx_error_text().c_str());
                _exit(1);
            }
            s.configureMs = std::chrono::duration<double>(Clock::now() - t).count() * 1e3;
            PtrList* list = nullptr;
            view.refreshEvents(&list);
            s.ms = std::chrono::duration<double>(Clock::now() - t).count() * 1e3;
            s.events = list ? list->size() : 0;
            s.peakKb = statusKb("VmHWM") - before;
            return s;
        },
        out);
}

}  // namespace

int main()
{
    const long n = envNumber("GXEV_BENCH_EVENTS", 1000000);
    const long rounds = envNumber("GXEV_BENCH_ROUNDS", 5);
    const auto made = Clock::now();
    const Database db(n);
    // The pool's size, without starting it here: the loads run in children.
    const int all = GxWorkerPool::sharedThreads();
    std::printf("bench_eventload: %ld events + origins written in %.1f s; machine %ld cores, "
                "shared pool %d workers\n",
                n, std::chrono::duration<double>(Clock::now() - made).count(),
                sysconf(_SC_NPROCESSORS_ONLN), all);
    std::vector<Path> paths = {{"reference", 0, {}, {}, 0, 0}, {"1 thread", 1, {}, {}, 0, 0},
                               {"2 threads", 2, {}, {}, 0, 0}, {"4 threads", 4, {}, {}, 0, 0},
                               {"8 threads", 8, {}, {}, 0, 0}};
    paths.push_back({"all threads", all, {}, {}, 0, 0});
    // GXEV_BENCH_PATH=k keeps only path k (0 the reference), for profiling.
    if (const long only = envNumber("GXEV_BENCH_PATH", -1); only >= 0 && only < 6)
        paths = {paths[static_cast<size_t>(only)]};
    bool peakOk = true;
    for (long round = 0; round < rounds; ++round) {
        for (Path& p : paths) {
            Sample got;
            if (!loadInChild(db.prefix, p.threads, &got))
                return 1;
            p.ms.push_back(got.ms);
            p.configureMs.push_back(got.configureMs);
            p.peakKb = std::max(p.peakKb, got.peakKb);
            p.events = got.events;
            peakOk = peakOk && got.peakOk;
        }
    }
    std::printf("load of %ld events to the first refreshed list, configure alone beside it "
                "(%s after the run):\n",
                n, uptime().c_str());
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ref = median(paths[0].ms);
    for (const Path& p : paths) {
        const double m = median(p.ms);
        std::printf("  %-12s %8.1f ms (min %7.1f)  %5.2fx  configure %7.1f ms  peak +%.1f MB  "
                    "%ld events\n",
                    p.name, m, *std::min_element(p.ms.begin(), p.ms.end()), ref / m,
                    median(p.configureMs), static_cast<double>(p.peakKb) / 1024.0, p.events);
    }
    if (!peakOk)
        std::printf("  (peak memory could not be reset between loads: figures are maxima)\n");
    return 0;
}
