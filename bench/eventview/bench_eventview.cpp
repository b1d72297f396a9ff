// Event view refresh: checkChanges + refreshEvents after 100 appended events
// on databases of 100,000 and 1,000,000 events, with the kept event list and
// with the reference walk over every event (refreshEventsByWalk), side by
// side. Prints how the refresh grows with the database and the ratio to the
// walk at 1,000,000 events.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GxEventView.h"
#include "KeyedMap.h"
#include "PtrList.h"
#include "bench_figures.h"
#include "css30_schema.h"
#include "gx_error.h"

namespace {

// Times one refresh of an open event view after its database on disk has grown by a hundred
// events. The row builders format the table lines, a scratch database writes them to an event and
// an origin file, and the benchmark body appends rows with the clock paused before timing
// checkChanges and one of the two refreshes. The cases of one size share a database that keeps
// growing. The reporter callback in main collects the times, so the summary can be computed only
// after all the benchmarks have run.
constexpr double kT0 = 1500000000.0;

std::string row(const CssRecord& r)
{
    std::string line, why;
    if (!r.format(&line, &why)) {
        std::fprintf(stderr, "bench_eventview: %s\n", why.c_str());
        std::abort();
    }
    return line + "\n";
}

std::string eventText(long evid)
{
    CssRecord e("event");
    // prefor points at the origin with the same number, because originText sets both orid and evid
    // to evid.
    e.set("evid", evid).set("evname", "synthetic").set("prefor", evid).set("auth", "bench");
    return row(e);
}

std::string originText(long evid)
{
    CssRecord o("origin");
    // The remainders keep every position on the globe however large evid grows: latitude runs from
    // -80 to 79.9 and longitude from -179 to 178.9. Event 1601, for instance, lies at latitude
    // -79.9 and longitude -18.9.
    o.set("lat", -80.0 + (evid % 1600) * 0.1).set("lon", -179.0 + (evid % 3580) * 0.1);
    o.set("depth", (evid % 700) * 1.0).set("time", kT0 + evid * 30.0).set("orid", evid);
    o.set("evid", evid).set("nass", 12).set("ndef", 10).set("auth", "bench");
    return row(o);
}

// A database of n events with one origin each, made once per run.
class Database {
public:
    explicit Database(long n) : next(n + 1)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gxeventview-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real directory name only after
        // this call.
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        prefix = dir_ + "/db";
        std::ofstream ev(prefix + ".event"), org(prefix + ".origin");
        for (long i = 1; i <= n; ++i) {
            ev << eventText(i);
            org << originText(i);
        }
    }
    ~Database()
    {
        // rmdir removes only an empty directory, so both table files have to go first.
        for (const char* t : {"event", "origin"})
            std::remove((prefix + "." + t).c_str());
        ::rmdir(dir_.c_str());
    }

    void appendHundred()
    {
        std::string ev, org;
        for (int i = 0; i < 100; ++i, ++next) {
            ev += eventText(next);
            org += originText(next);
        }
        // Origins are written before the events whose prefor names them. Each temporary stream
        // closes at the end of its statement, so the rows have left the program's buffers before
        // the timed check begins.
        std::ofstream(prefix + ".origin", std::ios::app) << org;
        std::ofstream(prefix + ".event", std::ios::app) << ev;
    }

    std::string prefix;
    long next;

private:
    std::string dir_;
};

Database& database(long n)
{
    // A database is built on the first request for its size and lives until the program exits,
    // when its destructor deletes the files.
    static std::map<long, std::unique_ptr<Database>> dbs;
    std::unique_ptr<Database>& db = dbs[n];
    if (!db)
        db = std::make_unique<Database>(n);
    return *db;
}

// (events, reference) -> milliseconds per refresh, filled by the reporter.
std::map<std::pair<long, int>, double>& results()
{
    static std::map<std::pair<long, int>, double> r;
    return r;
}

void RefreshAfterAppend(benchmark::State& state)
{
    const long n = state.range(0);
    const bool reference = state.range(1) != 0;
    Database& db = database(n);
    GxEventView view(nullptr);
    if (view.configure("dbname", db.prefix.c_str(), nullptr) != 0) {
        state.SkipWithError(gx_error_text().c_str());
        return;
    }
    PtrList* list = nullptr;
    KeyedMap* changes = nullptr;
    // The first refresh stays outside the loop, so the iterations time only refreshes that follow
    // an append.
    view.refreshEvents(&list);
    for (auto _ : state) {
        state.PauseTiming();
        db.appendHundred();
        state.ResumeTiming();
        const int changed = view.checkChanges(&changes);
        const int refreshed = reference ? view.refreshEventsByWalk(&list) : view.refreshEvents(&list);
        // Both tables must be reported as changed and the refresh must return 0, or the case ends
        // as an error instead of giving a time for the wrong work.
        if (changed != 2 || refreshed != 0) {
            state.SkipWithError("checkChanges did not see both tables grow");
            break;
        }
    }
    delete changes;
    state.counters["events"] = static_cast<double>(list ? list->size() : 0);
}
// Fixing 30 iterations bounds the growth: a case appends 3,000 events, so a second case at 100,000
// starts from 103,000.
BENCHMARK(RefreshAfterAppend)
    ->ArgNames({"events", "reference"})
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchFigures reporter([](const benchmark::BenchmarkReporter::Run& run, bool) {
        long events = 0;
        int reference = 0;
        // The pattern has to match the names given to ArgNames, as in "events:100000/reference:0".
        // The stored time is in the benchmark's own unit, milliseconds.
        if (std::sscanf(run.run_name.args.c_str(), "events:%ld/reference:%d", &events,
                        &reference) == 2)
            results()[{events, reference}] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto get = [](long n, int reference) {
        const auto it = results().find({n, reference});
        // A case left out by a filter yields 0.0, and the lines below that need it are then not
        // printed.
        return it == results().end() ? 0.0 : it->second;
    };
    const double small = get(100000, 0), large = get(1000000, 0), walk = get(1000000, 1);
    if (small > 0.0 && large > 0.0)
        std::printf("refresh after 100 appended events: %.3f ms at 100k, %.3f ms at 1M (%.2fx)\n",
                    small, large, large / small);
    if (large > 0.0 && walk > 0.0)
        std::printf("refresh at 1M: %.3f ms, walk over every event %.3f ms: %.1fx less\n", large,
                    walk, walk / large);
    return 0;
}
