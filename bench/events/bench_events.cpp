// Event database benchmarks:
//  - loading a synthetic database of 1,000,000 events with one origin each
//    (goal: < 5 s, < 500 MB peak resident memory);
//  - after 100 appended events, checkChanges + refreshEvents reads only the
//    appended bytes (goal: < 50 ms), with the events appended as plain bytes
//    and through GxEventWriter;
//  - GxEventWriter append throughput (lock, ids, fsync) in batches of 1 and
//    1000 events, with and without fsync.
// The database is generated once per run under the temporary directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "GxEventWriter.h"
#include "css30_schema.h"
#include "gx_error.h"

namespace {

constexpr long kEvents = 1000000;
constexpr double kT0 = 1500000000.0;

// Formats one record as a table row ended by a newline. A record that does not format aborts the
// run, so no benchmark works on a partly written table.
std::string row(const CssRecord& r)
{
    std::string line, why;
    if (!r.format(&line, &why)) {
        std::fprintf(stderr, "bench_events: %s\n", why.c_str());
        std::abort();
    }
    return line + "\n";
}

std::string eventText(long evid)
{
    CssRecord e("event");
    e.set("evid", evid).set("evname", "synthetic").set("prefor", evid).set("auth", "bench");
    e.set("lddate", "20170714 02:40:00");
    return row(e);
}

std::string originText(long evid)
{
    CssRecord o("origin");
    // All values derive from evid, so each run writes the same rows. The modulo keeps them in
    // range: latitude -80.0 to 79.9, longitude -179.0 to 178.9. For evid 1,000,000 the remainders
    // are 0 and 1180, giving latitude -80.0 and longitude -61.0.
    o.set("lat", -80.0 + (evid % 1600) * 0.1).set("lon", -179.0 + (evid % 3580) * 0.1);
    o.set("depth", (evid % 700) * 1.0).set("time", kT0 + evid * 30.0).set("orid", evid);
    o.set("evid", evid).set("jdate", css_jdate(kT0 + evid * 30.0)).set("nass", 12).set("ndef", 10);
    o.set("ml", 1.0 + (evid % 50) * 0.1).set("auth", "bench").set("lddate", "20170714 02:40:00");
    return row(o);
}

// The large database shared by the benchmarks that call get(). It is written on the first such
// call, which they make before their timed loop, and removed at program exit. Appends made by one
// benchmark stay visible to those that run after it.
class Database {
public:
    static Database& get()
    {
        static Database db;
        return db;
    }
    const std::string& prefix() const { return prefix_; }
    // First evid not yet used: the constructor writes 1 to kEvents. Each benchmark that appends
    // here must move it on, or later plain rows would repeat ids.
    long next = kEvents + 1;

    ~Database()
    {
        // Names that were never created just fail to be removed, which is ignored. The files must
        // go first because rmdir only removes an empty directory.
        for (const char* t : {"event", "origin", "netmag", "lock"})
            std::remove((prefix_ + "." + t).c_str());
        ::rmdir(dir_.c_str());
    }

private:
    Database()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X characters in place,
        // so it needs this writable string, which afterwards holds the real directory name.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gxevent-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        prefix_ = dir_ + "/big";
        {
            std::ofstream ev(prefix_ + ".event"), org(prefix_ + ".origin");
            for (long i = 1; i <= kEvents; ++i) {
                ev << eventText(i);
                org << originText(i);
            }
        }
        // On disk before anything is timed: a writer's first fsync would
        // otherwise write out the whole fresh database.
        ::sync();
    }
    std::string dir_, prefix_;
};

// Returns the number after key in the process status, or -1 when no line starts with key. For
// "VmHWM:   2048 kB" atol skips the blanks and stops at the unit, giving 2048.
long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

void resetPeakRss()
{
    // On Linux, writing 5 here resets the peak resident size (VmHWM) to the current size. Without
    // it the peak would still include generating the database and earlier iterations.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_LoadMillionOrigins(benchmark::State& state)
{
    const std::string prefix = Database::get().prefix();
    long peakKb = 0, events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakRss();
        state.ResumeTiming();
        // Held by pointer so that the view can be destroyed at a chosen point, while the timer is
        // paused; freeing a million events is not part of the load time.
        auto view = std::make_unique<GxEventView>(nullptr);
        if (view->configure("dbname", prefix.c_str(), nullptr) != 0) {
            state.SkipWithError(gx_error_text().c_str());
            return;
        }
        PtrList* list = nullptr;
        view->refreshEvents(&list);
        events = list->size();
        state.PauseTiming();
        peakKb = std::max(peakKb, statusKb("VmHWM:"));
        view.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
}
BENCHMARK(BM_LoadMillionOrigins)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendHundredThenRefresh(benchmark::State& state)
{
    Database& db = Database::get();
    GxEventView view(nullptr);
    if (view.configure("dbname", db.prefix().c_str(), nullptr) != 0) {
        state.SkipWithError(gx_error_text().c_str());
        return;
    }
    PtrList* list = nullptr;
    KeyedMap* changes = nullptr;
    uint64_t appended = 0, read = 0, checked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string ev, org;
        for (int i = 0; i < 100; ++i, ++db.next) {
            ev += eventText(db.next);
            org += originText(db.next);
        }
        // The temporary stream is closed at the end of the statement, so the origins are written
        // out before the event rows that refer to them, and both before the timer resumes.
        std::ofstream(db.prefix() + ".origin", std::ios::app) << org;
        std::ofstream(db.prefix() + ".event", std::ios::app) << ev;
        appended += ev.size() + org.size();
        // The view's byte counts are running totals, so each iteration adds only the difference
        // from these starting values.
        const uint64_t before = view.bytesRead(), beforeChecked = view.bytesChecked();
        state.ResumeTiming();
        // A result of 2 is required, one for each of the two tables that grew. Anything else ends
        // the benchmark with an error rather than timing a refresh that missed rows.
        if (view.checkChanges(&changes) != 2 || view.refreshEvents(&list) != 0) {
            state.SkipWithError("checkChanges did not see both tables grow");
            break;
        }
        state.PauseTiming();
        read += view.bytesRead() - before;
        checked += view.bytesChecked() - beforeChecked;
        state.ResumeTiming();
    }
    delete changes;
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes_appended"] = static_cast<double>(appended) / n;
    state.counters["bytes_read"] = static_cast<double>(read) / n;
    state.counters["bytes_rechecked"] = static_cast<double>(checked) / n;
    // The list is still null when the very first checkChanges fails, because the || then skips
    // refreshEvents.
    state.counters["events"] = static_cast<double>(list ? list->size() : 0);
}
// The fixed 20 iterations add 2,000 events to the million, so the database stays nearly the same
// size throughout.
BENCHMARK(BM_AppendHundredThenRefresh)->Unit(benchmark::kMillisecond)->Iterations(20);

// A batch of n events (origin, netmag when asked, event rows) with
// batch-local ids.
GxEventBatch writerBatch(long n, bool netmag)
{
    // The loop index ties the rows of one event together: orid, evid, magid and prefor are all i.
    // Since these ids only have meaning within the batch, the same batch can be appended again and
    // again.
    GxEventBatch b;
    for (long i = 1; i <= n; ++i) {
        CssRecord o("origin");
        o.set("lat", -80.0 + (i % 1600) * 0.1).set("lon", -179.0 + (i % 3580) * 0.1);
        o.set("depth", 10.0).set("time", kT0 + i * 30.0).set("orid", i).set("evid", i);
        o.set("ml", 3.0).set("mlid", i).set("auth", "bench");
        b.rows["origin"].push_back(o);
        if (netmag) {
            CssRecord m("netmag");
            m.set("magid", i).set("orid", i).set("evid", i).set("magtype", "ml");
            m.set("magnitude", 3.0);
            b.rows["netmag"].push_back(m);
        }
        CssRecord e("event");
        e.set("evid", i).set("prefor", i).set("auth", "bench");
        b.rows["event"].push_back(e);
    }
    return b;
}

// Times only the view's check and refresh, as the plain-bytes benchmark does. The append runs
// while the benchmark timer is paused and is measured with its own clock, to be reported in
// separate counters.
void BM_WriterAppendHundredThenRefresh(benchmark::State& state)
{
    Database& db = Database::get();
    std::string why;
    auto writer = GxEventWriter::open(db.prefix(), GxEventWriterOptions(), &why);
    GxEventView view(nullptr);
    if (!writer || view.configure("dbname", db.prefix().c_str(), nullptr) != 0) {
        state.SkipWithError(writer ? gx_error_text().c_str() : why.c_str());
        return;
    }
    PtrList* list = nullptr;
    KeyedMap* changes = nullptr;
    const GxEventBatch batch = writerBatch(100, false);  // as the plain-bytes case
    // A negative firstSeconds means that no append has been measured yet.
    double appendSeconds = 0, firstSeconds = -1;
    for (auto _ : state) {
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (writer->append(batch, nullptr, &why) != 0) {
            state.SkipWithError(why.c_str());
            break;
        }
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (firstSeconds < 0)
            firstSeconds = took;  // reads the ids of the whole database once
        else
            appendSeconds += took;
        state.ResumeTiming();
        if (view.checkChanges(&changes) != 2 || view.refreshEvents(&list) != 0) {
            state.SkipWithError("checkChanges did not see both tables grow");
            break;
        }
    }
    delete changes;
    // The writer added 100 events per iteration without touching next, so it is moved on here; 20
    // iterations advance it by 2,000.
    db.next += 100 * static_cast<long>(state.iterations());
    state.counters["first_append_ms"] = 1000.0 * firstSeconds;
    // The first append is reported on its own, so the mean covers one fewer: 19 appends for 20
    // iterations. The max keeps the divisor at 1 when there was a single iteration.
    state.counters["append_ms"] =
        1000.0 * appendSeconds / static_cast<double>(std::max<int64_t>(1, state.iterations() - 1));
    state.counters["events"] = static_cast<double>(list ? list->size() : 0);
}
BENCHMARK(BM_WriterAppendHundredThenRefresh)->Unit(benchmark::kMillisecond)->Iterations(20);

// Append throughput into a small database of its own: args batch size, fsync.
void BM_WriterAppend(benchmark::State& state)
{
    const long n = state.range(0);
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/gxevent-bench-XXXXXX";
    if (!mkdtemp(dir.data()))
        std::abort();
    GxEventWriterOptions options;
    options.sync = state.range(1) != 0;
    std::string why;
    {
        // The enclosing block destroys the writer before the files it works on are removed below.
        auto writer = GxEventWriter::open(dir + "/append", options, &why);
        if (!writer) {
            state.SkipWithError(why.c_str());
            return;
        }
        const GxEventBatch batch = writerBatch(n, true);
        for (auto _ : state) {
            if (writer->append(batch, nullptr, &why) != 0) {
                state.SkipWithError(why.c_str());
                break;
            }
        }
    }
    // kIsRate divides the total by the elapsed time: 30 iterations of a 1000-event batch in 2 s
    // give 15,000 events per second.
    state.counters["events_per_s"] = benchmark::Counter(
        static_cast<double>(n * static_cast<long>(state.iterations())), benchmark::Counter::kIsRate);
    for (const char* t : {"event", "origin", "netmag", "lock"})
        std::remove((dir + "/append." + t).c_str());
    ::rmdir(dir.c_str());
}
BENCHMARK(BM_WriterAppend)
    ->ArgNames({"batch", "fsync"})
    ->Args({1, 1})
    ->Args({1000, 1})
    ->Args({1, 0})
    ->Args({1000, 0})
    ->UseRealTime()  // the rate counts the time spent waiting for the disk
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
