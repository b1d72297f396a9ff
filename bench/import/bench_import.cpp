// Catalogue import benchmarks: reading speed (MB/s) and peak resident memory
// of the streaming readers against the importer's former GeoJSON reader (the
// whole file in a QJsonDocument, reference_geojson.cpp), on synthetic USGS-
// style catalogues generated under /tmp and deleted afterwards:
//  - GeoJSON, 64 MB: streaming and reference, in the same run;
//  - GeoJSON, 1 GB: streaming only (the reference cannot hold it);
//  - QuakeML, 64 MB: streaming;
//  - the gxevimport program (reader, sort by origin time, writer) on the 64 MB
//    and 1 GB GeoJSON files, writing a database: streaming in batches, and its
//    former path that held the whole catalogue and wrote one batch (the hidden
//    option --whole-catalogue), in the same run.
// Each measurement runs in a child process, so its peak resident memory is
// its own; "baseline" is the peak of a child that reads nothing.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "catalogue.h"
#include "css30_schema.h"

// Each benchmark first has its catalogue file written, then hands a piece of work to a common
// reporter, which forks a child to run it and gets the time and event count back through a pipe
// and the memory peak from the kernel. The figures go to the benchmark library and also into a map
// kept under a text key. After all the runs, main deletes the generated files and compares entries
// of that map, so the keys used there must match those the benchmarks pass. Input files must be
// generated in the parent, since their names contain the process id.
bool reference_read_geojson(const QByteArray& data, const std::string& file, Catalogue* out,
                            std::string* error);

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// The name depends on the calling process: main can rebuild the catalogue paths to delete them
// because it runs in the process that wrote them, while a call made inside a measuring child gives
// a name of that child's own.
std::string scratch(const std::string& name)
{
    return "/tmp/vexkit_bench_import_" + std::to_string(::getpid()) + "_" + name;
}

// One USGS-style feature, about 900 bytes, varied by its index.
std::string feature(long i)
{
    char text[1200];
    // The steps of 37 and 53 hundredths of a degree scatter the points while the remainders keep
    // longitude in -180 to 179.99 and latitude in -60 to 59.99. Index 100 gives longitude -180 +
    // 37 = -143 and latitude -60 + 53 = -7.
    const double lon = -180.0 + (i * 37 % 36000) * 0.01, lat = -60.0 + (i * 53 % 12000) * 0.01;
    // Origin times are in milliseconds and one second apart, so the events are written in time
    // order. Magnitudes cycle from -0.5 to 6.4, so negative values are read too. The text depends
    // on the index alone, which makes every run's catalogue the same.
    std::snprintf(text, sizeof text,
                  "{\"type\":\"Feature\",\"properties\":{\"mag\":%.2f,\"place\":\"%ldkm NNW of "
                  "Somewhere, Region %ld\",\"time\":%ld,\"updated\":%ld,\"tz\":-480,\"url\":"
                  "\"https://earthquake.usgs.gov/earthquakes/eventpage/bx%08ld\",\"detail\":"
                  "\"https://earthquake.usgs.gov/earthquakes/feed/v1.0/detail/bx%08ld.geojson\","
                  "\"felt\":null,\"cdi\":null,\"mmi\":null,\"alert\":null,\"status\":\"reviewed\","
                  "\"tsunami\":0,\"sig\":%ld,\"net\":\"bx\",\"code\":\"%08ld\",\"ids\":\",bx%08ld,\","
                  "\"sources\":\",bx,\",\"types\":\",geoserve,origin,phase-data,\",\"nst\":%ld,"
                  "\"dmin\":0.05,\"rms\":0.21,\"gap\":71,\"magType\":\"ml\",\"type\":\"earthquake\","
                  "\"title\":\"M %.1f - Somewhere\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":"
                  "[%.4f,%.4f,%.2f]},\"id\":\"bx%08ld\"}",
                  (i % 70) * 0.1 - 0.5, i % 97, i % 13, 1500000000000L + i * 1000L,
                  1500000000000L + i * 1000L + 5000L, i, i, i % 900, i, i, 10 + i % 50,
                  (i % 70) * 0.1 - 0.5, lon, lat, (i % 7000) * 0.1, i);
    return text;
}

std::string quakemlEvent(long i)
{
    char text[1400];
    // The origin's publicID must equal the preferredOriginID and the magnitude's originID, which
    // tie the three together. The day is 1 to 28, so every date is valid in February; index 100
    // gives 2018-02-17T04:40:01.100Z. Unlike the GeoJSON features, these events are not in time
    // order: index 27 falls on day 28 and index 28 on day 1. Depths are in metres, as QuakeML has
    // them, up to 699000.
    std::snprintf(text, sizeof text,
                  "<event publicID=\"smi:bx/ev%ld\"><preferredOriginID>smi:bx/or%ld</preferredOriginID>"
                  "<type>earthquake</type><description><type>region name</type><text>Region %ld"
                  "</text></description><origin publicID=\"smi:bx/or%ld\"><time><value>"
                  "2018-02-%02ldT%02ld:%02ld:%02ld.%03ldZ</value></time><latitude><value>%.4f</value>"
                  "</latitude><longitude><value>%.4f</value></longitude><depth><value>%ld</value>"
                  "</depth><quality><associatedPhaseCount>%ld</associatedPhaseCount><usedPhaseCount>"
                  "%ld</usedPhaseCount></quality><creationInfo><agencyID>bx</agencyID></creationInfo>"
                  "</origin><magnitude publicID=\"smi:bx/mag%ld\"><mag><value>%.2f</value></mag>"
                  "<type>ML</type><originID>smi:bx/or%ld</originID><stationCount>%ld</stationCount>"
                  "</magnitude></event>\n",
                  i, i, i % 13, i, 1 + i % 28, i % 24, i % 60, (i / 60) % 60, i % 1000,
                  -60.0 + (i * 53 % 12000) * 0.01, -180.0 + (i * 37 % 36000) * 0.01,
                  (i % 700) * 1000, 10 + i % 50, 8 + i % 40, i, (i % 70) * 0.1, i, 5 + i % 30);
    return text;
}

// Writes a catalogue of at least `bytes` bytes; returns its size.
size_t writeCatalogue(const std::string& path, size_t bytes, bool quakeml)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        std::abort();
    // Static because the stream uses this buffer until fclose, and 1 MB is large for the stack.
    // setvbuf has to come before the first write.
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    const std::string head =
        quakeml ? "<?xml version=\"1.0\"?>\n<q:quakeml xmlns=\"http://quakeml.org/xmlns/bed/1.2\" "
                  "xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\"><eventParameters>\n"
                : "{\"type\":\"FeatureCollection\",\"metadata\":{\"title\":\"synthetic\"},\"features\":[";
    size_t written = std::fwrite(head.data(), 1, head.size(), f);
    // The size is tested before each event, so events are written whole and the file passes the
    // requested size by less than one event plus the closing text.
    for (long i = 0; written < bytes; ++i) {
        // The comma goes before each feature but the first, so the JSON array has no trailing
        // comma when the loop ends.
        const std::string item = quakeml ? quakemlEvent(i) : (i ? "," : "") + feature(i);
        written += std::fwrite(item.data(), 1, item.size(), f);
    }
    const std::string tail = quakeml ? "</eventParameters></q:quakeml>\n" : "]}\n";
    written += std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
    return written;
}

// The defaults are zeros; a negative event count is what marks a failed measurement.
struct Measured {
    double seconds = 0;
    double peakMB = 0;
    long events = 0;
};

// Runs `work` in a child: its time, its event count and its peak resident
// memory. `work` returns the number of events, or -1 on failure.
Measured inChild(const std::function<long()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The clock starts inside the child, so the cost of the fork is left out. It covers the
        // whole of the work, which for the importer program includes starting it and removing its
        // tables.
        const auto t0 = std::chrono::steady_clock::now();
        const long events = work();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The count travels as a double so that one write carries both figures; whole numbers up
        // to 2^53 survive this exactly.
        const double out[2] = {seconds, static_cast<double>(events)};
        if (write(fds[1], out, sizeof out) != sizeof out)
            _exit(2);
        // _exit skips the exit handlers and the flushing of stdio buffers inherited from the
        // parent, whose pending output would otherwise be printed twice.
        _exit(events < 0 ? 1 : 0);
    }
    // The parent must close its own write end: otherwise the read below would never see end of
    // file and would hang if the child died before writing.
    close(fds[1]);
    double in[2] = {0, -1};
    // A child that crashed leaves a short read, which is turned into the failure count -1.
    if (read(fds[0], in, sizeof in) != sizeof in)
        in[1] = -1;
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 rather than waitpid, because it also returns this one child's resource usage.
    // getrusage for children would give the largest peak of all children so far, and a small run
    // after a large one would be hidden.
    wait4(pid, &status, 0, &usage);
    Measured m;
    m.seconds = in[0];
    m.events = static_cast<long>(in[1]);
    // Linux gives ru_maxrss in kilobytes. The figure also covers descendants the child has waited
    // for, which is how the importer program's peak gets here.
    m.peakMB = usage.ru_maxrss / 1024.0;
    return m;
}

// Counts the events and drops each one as it arrives, so the peak shows what the reader itself
// holds and not a stored catalogue. Returns -1 when the file can't be opened or read.
long streamFile(const std::string& path, bool quakeml)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long events = 0;
    std::string error;
    const EventSink sink{[&](ImpEvent&&, std::string*) {
                             ++events;
                             return true;
                         },
                         nullptr, nullptr};
    const bool ok = quakeml ? read_quakeml(f, path, sink, &error) : read_geojson(f, path, sink, &error);
    if (!ok)
        std::fprintf(stderr, "bench_import: %s\n", error.c_str());
    return ok ? events : -1;
}

long referenceFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The raw bytes stay alive until the function returns, so the peak includes them together with
    // whatever the parser builds and the finished catalogue.
    const QByteArray data = f.readAll();
    Catalogue c;
    std::string error;
    if (!reference_read_geojson(data, path, &c, &error)) {
        std::fprintf(stderr, "bench_import: %s\n", error.c_str());
        return -1;
    }
    return static_cast<long>(c.events.size());
}

// Runs inside the measuring child and forks again, so the program is a grandchild of the
// benchmark. It returns 0 for success, not a count, so the events counter of the importer
// benchmarks reads 0.
long importerProgram(const std::string& path, bool whole)
{
    const std::string importer = std::string(VEXKIT_BUILD_DIR) + "/src/tools/gxevimport/gxevimport";
    const std::string prefix = scratch("db");
    const pid_t pid = fork();
    if (pid == 0) {
        if (whole)
            execl(importer.c_str(), importer.c_str(), "-q", "--whole-catalogue", "-o",
                  prefix.c_str(), path.c_str(), static_cast<char*>(nullptr));
        else
            execl(importer.c_str(), importer.c_str(), "-q", "-o", prefix.c_str(), path.c_str(),
                  static_cast<char*>(nullptr));
        // Reached only when execl fails; the exit status 127 then makes the function return -1.
        _exit(127);
    }
    int status = 0;
    // Waiting here is needed for the measurement as well as the status: only a waited-for process
    // is counted in the usage the parent reads.
    waitpid(pid, &status, 0);
    // The database's tables and the writer's lock file beside them.
    for (const std::string& t : css_table_names())
        std::remove((prefix + "." + t).c_str());
    std::remove((prefix + ".lock").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// Holds the last successful measurement for each key; a benchmark with two iterations overwrites
// its first, so the closing summary compares the second ones.
std::map<std::string, Measured> results;

// One measurement per benchmark run, reported with its throughput and peak.
void report(benchmark::State& state, const std::string& key, size_t bytes,
            const std::function<long()>& work)
{
    for (auto _ : state) {
        const Measured m = inChild(work);
        if (m.events < 0) {
            // Nothing is stored for a failed run, so unless an earlier one succeeded its key stays
            // absent and main leaves out the comparisons that need it.
            state.SkipWithError("the reading failed");
            return;
        }
        // The time comes from the child's own clock, so each benchmark must be registered with
        // UseManualTime for it to be used.
        state.SetIterationTime(m.seconds);
        results[key] = m;
        // For example, 64 MB read in 0.5 s gives 128. The counters are assigned, not summed, so
        // they show the last iteration.
        state.counters["MB_per_s"] = bytes / kMB / m.seconds;
        state.counters["peak_MB"] = m.peakMB;
        state.counters["events"] = static_cast<double>(m.events);
    }
}

struct File {
    std::string path;
    size_t bytes = 0;
};

const File& catalogue(const std::string& name, size_t bytes, bool quakeml)
{
    // The file is written on the first request for a name and shared by later benchmarks; this
    // happens before their timed loops. Entries of a std::map don't move, so the returned
    // reference stays valid as others are added.
    static std::map<std::string, File> files;
    File& f = files[name];
    if (f.path.empty()) {
        f.path = scratch(name);
        f.bytes = writeCatalogue(f.path, bytes, quakeml);
    }
    return f;
}

void BM_Baseline(benchmark::State& state)
{
    // The size of 1 byte only fills the parameter; the throughput shown for this run has no
    // meaning, and just its peak is used.
    report(state, "baseline", 1, [] { return 0L; });
}

void BM_GeoJson64Reference(benchmark::State& state)
{
    const File& f = catalogue("64.geojson", 64u << 20, false);
    report(state, "geojson64_reference", f.bytes, [&] { return referenceFile(f.path); });
}

void BM_GeoJson64Streaming(benchmark::State& state)
{
    const File& f = catalogue("64.geojson", 64u << 20, false);
    report(state, "geojson64_streaming", f.bytes, [&] { return streamFile(f.path, false); });
}

void BM_GeoJson64Importer(benchmark::State& state)
{
    const File& f = catalogue("64.geojson", 64u << 20, false);
    report(state, "geojson64_importer", f.bytes, [&] { return importerProgram(f.path, false); });
}

void BM_GeoJson64ImporterWhole(benchmark::State& state)
{
    const File& f = catalogue("64.geojson", 64u << 20, false);
    report(state, "geojson64_importer_whole", f.bytes,
           [&] { return importerProgram(f.path, true); });
}

void BM_GeoJson1GImporter(benchmark::State& state)
{
    const File& f = catalogue("1g.geojson", size_t(1) << 30, false);
    report(state, "geojson1g_importer", f.bytes, [&] { return importerProgram(f.path, false); });
}

void BM_GeoJson1GImporterWhole(benchmark::State& state)
{
    const File& f = catalogue("1g.geojson", size_t(1) << 30, false);
    report(state, "geojson1g_importer_whole", f.bytes,
           [&] { return importerProgram(f.path, true); });
}

void BM_GeoJson1GStreaming(benchmark::State& state)
{
    const File& f = catalogue("1g.geojson", size_t(1) << 30, false);
    report(state, "geojson1g_streaming", f.bytes, [&] { return streamFile(f.path, false); });
}

void BM_QuakeMl64Streaming(benchmark::State& state)
{
    const File& f = catalogue("64.xml", 64u << 20, true);
    report(state, "quakeml64_streaming", f.bytes, [&] { return streamFile(f.path, true); });
    std::remove(f.path.c_str());
}

}  // namespace

// The iteration counts are fixed so that the library doesn't repeat these long runs until it
// reaches its minimum time.
BENCHMARK(BM_Baseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoJson64Reference)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoJson64Streaming)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoJson64Importer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoJson64ImporterWhole)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoJson1GStreaming)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoJson1GImporter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoJson1GImporterWhole)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuakeMl64Streaming)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::remove(scratch("64.geojson").c_str());
    std::remove(scratch("1g.geojson").c_str());
    std::remove(scratch("64.xml").c_str());
    // Looks a key up with count because operator[] would insert an empty entry. Keys can be
    // missing when a command-line filter selects only some benchmarks.
    const auto has = [](const char* k) { return results.count(k) != 0; };
    if (has("geojson64_reference") && has("geojson64_streaming") && has("baseline")) {
        const Measured& r = results["geojson64_reference"];
        const Measured& s = results["geojson64_streaming"];
        const double base = results["baseline"].peakMB;
        // The speed is the reference's time over the streaming time: 2.0 s against 0.8 s prints
        // 2.50x. The baseline peak is subtracted to leave out what a child occupies without
        // reading anything.
        std::printf("GeoJSON 64 MB, %u cores: streaming reads %.2fx as fast as the reference; "
                    "memory above baseline %.0f MB against %.0f MB",
                    std::thread::hardware_concurrency(), r.seconds / s.seconds, s.peakMB - base,
                    r.peakMB - base);
        if (has("geojson1g_streaming"))
            std::printf("; 1 GB streaming %.0f MB", results["geojson1g_streaming"].peakMB - base);
        std::printf("\n");
    }
    // The program: streaming against the whole-catalogue path, same run.
    for (const char* size : {"64", "1g"}) {
        // Builds the same keys the importer benchmarks report under, such as geojson1g_importer
        // and geojson1g_importer_whole. A size is skipped unless both of its runs succeeded.
        const std::string key = std::string("geojson") + size + "_importer";
        if (!has(key.c_str()) || !has((key + "_whole").c_str()))
            continue;
        const Measured& s = results[key];
        const Measured& w = results[key + "_whole"];
        // The two ratios point opposite ways: a speed ratio above 1 means streaming was faster, a
        // memory ratio below 1 means it needed less. Peaks of 100 MB and 400 MB give 0.250. The
        // baseline is not subtracted here.
        std::printf("gxevimport on GeoJSON %s, %u cores: streaming %.1f s, peak %.0f MB; whole "
                    "catalogue %.1f s, peak %.0f MB; speed ratio %.2f, memory ratio %.3f\n",
                    std::strcmp(size, "64") == 0 ? "64 MB" : "1 GB",
                    std::thread::hardware_concurrency(), s.seconds, s.peakMB, w.seconds, w.peakMB,
                    w.seconds / s.seconds, s.peakMB / w.peakMB);
    }
    benchmark::Shutdown();
    return 0;
}
