// A one-year window on a flat-file catalogue of 1,000,000 events over 30
// years (one origin and one magnitude each, in time order as the importer
// writes them; GXEV_BENCH_EVENTS sets another size), in a temporary
// directory deleted after. Each measure runs in a child process of its own:
//   whole        open without a window (the old way to get a window: then filter)
//   build        open with the window, no side index yet (it is built)
//   index        open with the window and the stored indexes
//   index, ref   the same with the event and netmag tables read whole (the
//                kept reference: only origin blocks left out)
//   set window   setWindow + refreshEvents on a view holding everything,
//                against refreshEventsByWalk (the walk that filters every event)
//   another year setWindow to a year 12 years earlier on a view opened with
//                the window, and the same with the reference
//   widen        setWindow to the whole catalogue on a view opened with the
//                window (it reads the origin rows it left out), and the same
//                with the reference
// and gives the time, the resident memory the view added and that per event
// held. GXEV_BENCH_ROUNDS sets the rounds (2).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_memory.h"
#include "GxEventView.h"
#include "GxWorkerPool.h"
#include "PtrList.h"
#include "css30_schema.h"
#include "gx_error.h"
#include "gx_reference_p.h"

namespace {

constexpr double kT0 = 1.0e9;
constexpr double kYear = 365.25 * 86400;
using Clock = std::chrono::steady_clock;

long envNumber(const char* name, long fallback)
{
    const char* n = std::getenv(name);
    return n && *n && std::atol(n) > 0 ? std::atol(n) : fallback;
}

std::string row(const CssRecord& r)
{
    std::string line, why;
    if (!r.format(&line, &why)) {
        std::fprintf(stderr, "bench_eventwindow: %s\n", why.c_str());
        std::abort();
    }
    return line + '\n';
}

class Database {
public:
    explicit Database(long n)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gxeventwindow-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        prefix = dir_ + "/db";
        std::ofstream ev(prefix + ".event"), org(prefix + ".origin"), mag(prefix + ".netmag");
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> lat(-80, 80), lon(-180, 180), depth(0, 600),
            m(1, 8);
        for (long id = 1; id <= n; ++id) {
            const double t = std::round(kT0 + static_cast<double>(id) * (30 * kYear / n));
            CssRecord o("origin");
            o.set("lat", std::round(lat(rng) * 1000) / 1000)
                .set("lon", std::round(lon(rng) * 1000) / 1000);
            o.set("depth", std::round(depth(rng))).set("time", t).set("orid", id);
            o.set("evid", id).set("jdate", css_jdate(t)).set("nass", 12).set("ndef", 10);
            o.set("auth", "bench").set("lddate", css_lddate_text(t + 60.0));
            org << row(o);
            CssRecord nm("netmag");
            nm.set("magid", id).set("orid", id).set("evid", id).set("magtype", "mb");
            nm.set("magnitude", std::round(m(rng) * 10) / 10).set("auth", "bench");
            mag << row(nm);
            CssRecord e("event");
            e.set("evid", id).set("evname", "synthetic").set("prefor", id);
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

enum class Measure {
    Whole, Build, Index, IndexReference, SetWindow, Move, MoveReference, Widen, WidenReference
};

struct Sample {
    double ms = 0, refMs = 0;
    long rssKb = 0, events = 0, held = 0, unread = 0, linkedUnread = 0;
    char state[64] = {};
};

GxEventWindow oneYear()
{
    GxEventWindow w;
    w.time_from = kT0 + 15 * kYear;
    w.time_to = kT0 + 16 * kYear;
    return w;
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count() * 1e3;
}

void fail(const char* what)
{
    std::fprintf(stderr, "bench_eventwindow: %s: %s", what, gx_error_text().c_str());
    _exit(1);
}

Sample measure(const std::string& prefix, Measure m)
{
    Sample s;
    GxWorkerPool::shared();
    const long before = statusKb("VmRSS");
    GxReferenceScope reference(GxReference::LinkedBlocks,
                               m == Measure::IndexReference || m == Measure::WidenReference ||
                                   m == Measure::MoveReference);
    const bool widen = m == Measure::Widen || m == Measure::WidenReference;
    const bool move = m == Measure::Move || m == Measure::MoveReference;
    GxEventView view(nullptr);
    PtrList* list = nullptr;
    const auto t = Clock::now();
    if ((m == Measure::Build || m == Measure::Index || m == Measure::IndexReference || widen ||
         move) &&
        view.setWindow(oneYear()) != 0)
        fail("setWindow");
    if (view.configure("dbname", prefix.c_str(), nullptr) != 0)
        fail("open");
    if (view.refreshEvents(&list) != 0)
        fail("refreshEvents");
    s.ms = msSince(t);
    s.held = list->size();
    if (m == Measure::SetWindow) {
        const auto w = Clock::now();
        if (view.setWindow(oneYear()) != 0 || view.refreshEvents(&list) != 0)
            fail("setWindow");
        s.ms = msSince(w);
        PtrList* walked = nullptr;
        const auto r = Clock::now();
        view.refreshEventsByWalk(&walked);
        s.refMs = msSince(r);
    }
    if (move) {
        GxEventWindow other = oneYear();
        other.time_from -= 12 * kYear;
        other.time_to -= 12 * kYear;
        const auto w = Clock::now();
        if (view.setWindow(other) != 0 || view.refreshEvents(&list) != 0)
            fail("setWindow");
        s.ms = msSince(w);
    }
    if (widen) {
        const auto w = Clock::now();
        if (view.setWindow(GxEventWindow{}) != 0 || view.refreshEvents(&list) != 0)
            fail("setWindow");
        s.ms = msSince(w);
    }
    s.events = list->size();
    s.rssKb = statusKb("VmRSS") - before;
    s.unread = view.originRowsUnread();
    s.linkedUnread = view.eventRowsUnread();
    std::snprintf(s.state, sizeof s.state, "%s", view.originIndexState().c_str());
    return s;
}

bool inChild(const std::string& prefix, Measure m, Sample* out)
{
    return measureInChild([&] { return measure(prefix, m); }, out);
}

}  // namespace

int main()
{
    const long n = envNumber("GXEV_BENCH_EVENTS", 1000000);
    const long rounds = envNumber("GXEV_BENCH_ROUNDS", 2);
    std::printf("bench_eventwindow: %ld events over 30 years, a one-year window; %ld cores\n", n,
                static_cast<long>(std::thread::hardware_concurrency()));
    const Database db(n);
    for (long round = 1; round <= rounds; ++round) {
        for (const char* index : {".gxindex", ".event.gxindex", ".netmag.gxindex"})
            std::filesystem::remove(db.prefix + index);
        struct Row {
            const char* name;
            Measure m;
        };
        const Row rows[] = {{"whole (no window)", Measure::Whole},
                            {"window, index built", Measure::Build},
                            {"window, index stored", Measure::Index},
                            {"window, index stored, ref", Measure::IndexReference},
                            {"setWindow on a whole view", Measure::SetWindow},
                            {"windowed view, another year", Measure::Move},
                            {"another year, ref", Measure::MoveReference},
                            {"windowed view made whole", Measure::Widen},
                            {"made whole, ref", Measure::WidenReference}};
        std::printf("round %ld\n", round);
        double wholeMs = 0, indexMs = 0;
        for (const Row& r : rows) {
            Sample s;
            if (!inChild(db.prefix, r.m, &s)) {
                std::fprintf(stderr, "bench_eventwindow: %s failed\n", r.name);
                return 1;
            }
            if (r.m == Measure::Whole)
                wholeMs = s.ms;
            if (r.m == Measure::Index)
                indexMs = s.ms;
            std::printf("  %-26s %9.1f ms  %8ld events  %7.1f MB", r.name, s.ms, s.events,
                        s.rssKb / 1024.0);
            if (r.m == Measure::Whole)
                std::printf("  %.0f B per event held", s.rssKb * 1024.0 / s.held);
            if (r.m == Measure::Build || r.m == Measure::Index || r.m == Measure::IndexReference)
                std::printf("  (%s; %ld origin, %ld event and netmag rows unread; whole/this %.1f)",
                            s.state, s.unread, s.linkedUnread, wholeMs / s.ms);
            if (r.m == Measure::IndexReference)
                std::printf("  ref/index %.2f", s.ms / indexMs);
            if (r.m == Measure::SetWindow)
                std::printf("  (the walk: %.1f ms, ratio %.1f)", s.refMs, s.refMs / s.ms);
            std::printf("\n");
        }
    }
    return 0;
}
