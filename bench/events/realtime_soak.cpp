// Real-time soak: a writer appends one event every --write-ms (default 100)
// while the reader polls checkChanges every --poll-ms (default 50) for
// --seconds (default 60). Reports lost events, malformed (half-read) rows and
// how late the reader saw each event. Exit status 1 when anything was lost.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "CssTable.h"
#include "GxEventView.h"
#include "gx_error.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the number after the first argument equal to name, or fallback. The loop stops one short
// of the end, so a name given last, with no value after it, is ignored. Text that is not a number
// gives 0.
long argValue(int argc, char** argv, const char* name, long fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atol(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const long writeMs = argValue(argc, argv, "--write-ms", 100);
    const long pollMs = argValue(argc, argv, "--poll-ms", 50);
    const long seconds = argValue(argc, argv, "--seconds", 60);
    char dir[] = "/tmp/gxevent-soak-XXXXXX";
    if (!mkdtemp(dir))
        return 2;
    const std::string prefix = std::string(dir) + "/rt";
    {
        std::vector<CssRecord> none;
        std::string why;
        css_append_rows(prefix + ".event", none, &why);  // empty tables to open
    }
    GxEventView view(nullptr);
    if (view.configure("dbname", prefix.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "%s", gx_error_text().c_str());
        return 2;
    }
    std::mutex mutex;
    // Time just before each event's append, by evid. Both threads use it, so access takes the
    // mutex until the writer has been joined.
    std::map<long, Clock::time_point> writtenAt;
    std::atomic<bool> done{false};
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    std::thread writer([&] {
        for (long evid = 1; Clock::now() < end; ++evid) {
            std::vector<CssRecord> o(1, CssRecord("origin")), e(1, CssRecord("event"));
            // The modulo keeps coordinates in range: evid 200 gives latitude 20 - 89 = -69 and
            // longitude 200 - 179 = 21.
            o[0].set("orid", evid).set("evid", evid).set("time", 1.5e9 + evid);
            o[0].set("lat", (evid % 180) - 89.0).set("lon", (evid % 360) - 179.0);
            o[0].set("depth", 10.0);
            e[0].set("evid", evid).set("prefor", evid);
            std::string why;
            {
                // The stamp is stored before the rows are written, so an event the reader finds
                // already has one. If the append then fails, the event still counts as written and
                // shows up as lost unless it was seen.
                std::lock_guard<std::mutex> lock(mutex);
                writtenAt[evid] = Clock::now();
            }
            // The origin goes first, so a poll that falls between the two appends does not meet an
            // event whose origin is still to come.
            if (css_append_rows(prefix + ".origin", o, &why) != 0 ||
                css_append_rows(prefix + ".event", e, &why) != 0) {
                std::fprintf(stderr, "writer: %s\n", why.c_str());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(writeMs));
        }
        done = true;
    });
    std::map<long, double> lateMs;
    PtrList* events = nullptr;
    KeyedMap* changes = nullptr;
    long polls = 0;
    double worstPoll = 0;
    for (bool last = false; !last;) {
        // Read before polling, not after: once done is seen, one more full poll follows the
        // writer's last append. Testing it after the poll could miss rows appended in between and
        // report them as lost.
        last = done;
        const Clock::time_point t0 = Clock::now();
        // Only negative results are errors; a poll that finds nothing new carries on.
        if (view.checkChanges(&changes) < 0 || view.refreshEvents(&events) < 0) {
            std::fprintf(stderr, "reader: %s", gx_error_text().c_str());
            break;
        }
        const Clock::time_point t1 = Clock::now();
        worstPoll = std::max(worstPoll, std::chrono::duration<double, std::milli>(t1 - t0).count());
        ++polls;
        std::lock_guard<std::mutex> lock(mutex);
        for (void* p : *events) {
            const long evid = static_cast<GXEVEvent*>(p)->evid;
            // Each refresh lists the old events too, so only the first sighting sets the delay. An
            // event stamped at 1000 ms and listed by a poll ending at 1040 ms is 40 ms late.
            if (!lateMs.count(evid) && writtenAt.count(evid))
                lateMs[evid] =
                    std::chrono::duration<double, std::milli>(t1 - writtenAt[evid]).count();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    // After the join no other thread touches writtenAt, so its size is read below without the
    // mutex.
    writer.join();
    double worst = 0, sum = 0;
    for (const auto& [evid, ms] : lateMs) {
        worst = std::max(worst, ms);
        sum += ms;
    }
    const long written = static_cast<long>(writtenAt.size());
    const long seen = static_cast<long>(lateMs.size());
    std::printf("events written %ld, seen %ld, lost %ld, malformed rows %ld\n", written, seen,
                written - seen, view.malformedRows());
    std::printf("polls %ld, worst poll %.2f ms, mean delay %.1f ms, worst delay %.1f ms\n", polls,
                worstPoll, seen ? sum / static_cast<double>(seen) : 0.0, worst);
    std::printf("bytes read %llu\n", static_cast<unsigned long long>(view.bytesRead()));
    delete changes;
    for (const char* t : {"event", "origin"})
        std::remove((prefix + "." + t).c_str());
    ::rmdir(dir);
    // Success needs both every stamped event seen and no malformed row; status 2 above is kept for
    // a setup that failed.
    return written == seen && view.malformedRows() == 0 ? 0 : 1;
}
