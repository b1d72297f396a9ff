// Event database backends in one run, flat files against PostgreSQL (a
// private server in a temporary directory, as the tests start it):
//  - loading a database of N events with one origin each (N = 1,000,000;
//    GXEV_BENCH_EVENTS sets another N);
//  - checkChanges + refreshEvents after 100 appended events;
//  - from an importer's append (one transaction) to the view's refreshed
//    event list, a view woken by NOTIFY (PostgreSQL) or polling every 10 ms
//    (flat files), on the large database and on one of 1,000 events (where
//    refreshEvents itself costs little).
// The databases are written once per run through GxEventWriter.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "GxEventView.h"
#include "GxEventWriter.h"
#include "gx_error.h"
#include "pg_test_util.h"

namespace {

constexpr double kT0 = 1500000000.0;
using Clock = std::chrono::steady_clock;

long eventCount()
{
    const char* n = std::getenv("GXEV_BENCH_EVENTS");
    return n && std::atol(n) > 0 ? std::atol(n) : 1000000;
}

// Events first..first+count-1 with one origin each, ids as given.
GxEventBatch events(long first, long count)
{
    GxEventBatch b;
    b.assignIds = false;
    for (long evid = first; evid < first + count; ++evid) {
        CssRecord o("origin");
        o.set("lat", -80.0 + (evid % 1600) * 0.1).set("lon", -179.0 + (evid % 3580) * 0.1);
        o.set("depth", (evid % 700) * 1.0).set("time", kT0 + evid * 30.0).set("orid", evid);
        o.set("evid", evid).set("jdate", css_jdate(kT0 + evid * 30.0)).set("nass", 12);
        o.set("ndef", 10).set("ml", 1.0 + (evid % 50) * 0.1).set("auth", "bench");
        o.set("lddate", "20170714 02:40:00");
        b.rows["origin"].push_back(o);
        CssRecord e("event");
        e.set("evid", evid).set("evname", "synthetic").set("prefor", evid).set("auth", "bench");
        e.set("lddate", "20170714 02:40:00");
        b.rows["event"].push_back(e);
    }
    return b;
}

struct Backend {
    std::string name;  // database name
    std::unique_ptr<GxEventWriter> writer;
    long next = 0;  // next evid to append
};

class Databases {
public:
    static Databases& get()
    {
        static Databases d;
        return d;
    }
    // 0 flat files, 1 server; small: the 1,000-event databases.
    Backend* backend(int i, bool small = false) { return ok_ ? &backends_[i + (small ? 2 : 0)] : nullptr; }
    const std::string& whyNot() const { return why_; }
    ~Databases()
    {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }

private:
    Databases()
    {
        PgServer* pg = PgServer::shared();
        if (!pg) {
            why_ = PgServer::whyNot();
            return;
        }
        char pattern[] = "/tmp/gxevent-bench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        dir_ = pattern;
        backends_[0].name = dir_ + "/bench";
        backends_[1].name = newServerDatabase(*pg);
        backends_[2].name = dir_ + "/small";
        backends_[3].name = newServerDatabase(*pg);
        GxEventWriterOptions options;
        options.sync = false;
        for (int i = 0; i < 4; ++i) {
            Backend& b = backends_[i];
            const long n = i < 2 ? eventCount() : 1000;
            const auto t = Clock::now();
            b.writer = GxEventWriter::open(b.name, options, &why_);
            if (!b.writer)
                return;
            constexpr long kChunk = 50000;
            for (long first = 1; first <= n; first += kChunk) {
                const GxEventBatch batch = events(first, std::min(kChunk, n - first + 1));
                if ((first == 1 ? b.writer->replace(batch, &why_)
                                : b.writer->append(batch, nullptr, &why_)) != 0)
                    return;
            }
            b.next = n + 1;
            std::fprintf(stderr, "bench_eventdb: wrote %ld events + origins to %s in %.1f s\n", n,
                         gxev_display_name(b.name).c_str(),
                         std::chrono::duration<double>(Clock::now() - t).count());
        }
        ok_ = true;
    }
    Backend backends_[4];
    std::string dir_, why_;
    bool ok_ = false;
};

Backend* setUp(benchmark::State& state, bool small = false)
{
    Backend* b = Databases::get().backend(static_cast<int>(state.range(0)), small);
    if (!b)
        state.SkipWithError(("no databases: " + Databases::get().whyNot()).c_str());
    else
        state.SetLabel(std::string(state.range(0) ? "postgresql" : "flat files") +
                       (small ? ", 1000 events" : ""));
    return b;
}

void BM_Load(benchmark::State& state)
{
    Backend* b = setUp(state);
    if (!b)
        return;
    for (auto _ : state) {
        GxEventView view(nullptr);
        if (view.configure("dbname", b->name.c_str(), nullptr) != 0) {
            state.SkipWithError(gx_error_text().c_str());
            return;
        }
        PtrList* list = nullptr;
        view.refreshEvents(&list);
        benchmark::DoNotOptimize(list->size());
    }
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AppendHundredThenRefresh(benchmark::State& state)
{
    Backend* b = setUp(state);
    if (!b)
        return;
    GxEventView view(nullptr);
    if (view.configure("dbname", b->name.c_str(), nullptr) != 0) {
        state.SkipWithError(gx_error_text().c_str());
        return;
    }
    PtrList* list = nullptr;
    KeyedMap* changes = nullptr;
    view.refreshEvents(&list);
    std::string why;
    for (auto _ : state) {
        state.PauseTiming();
        if (b->writer->append(events(b->next, 100), nullptr, &why) != 0) {
            state.SkipWithError(why.c_str());
            break;
        }
        b->next += 100;
        state.ResumeTiming();
        view.checkChanges(&changes);
        view.refreshEvents(&list);
    }
    state.counters["events"] = list->size();
    delete changes;
}
BENCHMARK(BM_AppendHundredThenRefresh)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// One event appended; the time from the start of the append until a view on
// another thread has it in its refreshed list. Counters: the append itself
// (its commit is its last step) and the time from its return.
void BM_AppendToViewLatency(benchmark::State& state)
{
    Backend* b = setUp(state, state.range(1) != 0);
    if (!b)
        return;
    std::atomic<long> wanted{0}, have{0};
    std::atomic<bool> stop{false}, ready{false};
    std::thread follower([&] {
        GxEventView view(nullptr);
        if (view.configure("dbname", b->name.c_str(), nullptr) != 0)
            std::abort();
        PtrList* list = nullptr;
        KeyedMap* changes = nullptr;
        view.refreshEvents(&list);
        have = list->size();
        ready = true;
        while (!stop) {
            // Flat files have no announcements: poll every 10 ms.
            view.waitForChange(b->name.rfind("postgres", 0) == 0 ? 0.5 : 0.01);
            view.checkChanges(&changes);
            view.refreshEvents(&list);
            have = list->size();
        }
        delete changes;
    });
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string why;
    double appendSeconds = 0, afterSeconds = 0;
    for (auto _ : state) {
        wanted = have + 1;
        const GxEventBatch one = events(b->next++, 1);
        const auto t = Clock::now();
        if (b->writer->append(one, nullptr, &why) != 0) {
            state.SkipWithError(why.c_str());
            break;
        }
        const auto appended = Clock::now();
        while (have < wanted)
            std::this_thread::yield();
        const auto seen = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(seen - t).count());
        appendSeconds += std::chrono::duration<double>(appended - t).count();
        afterSeconds += std::chrono::duration<double>(seen - appended).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["append_ms"] = n > 0 ? appendSeconds / n * 1000.0 : 0.0;
    state.counters["after_append_ms"] = n > 0 ? afterSeconds / n * 1000.0 : 0.0;
    stop = true;
    follower.join();
}
BENCHMARK(BM_AppendToViewLatency)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
