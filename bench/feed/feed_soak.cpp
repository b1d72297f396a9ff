// The follower's memory over a long run against a local feed that changes
// every second: one new event and one revised event a second, the feed
// listing the newest --window events (as a USGS "past day" feed does).
//
//   feed_soak [--seconds N] [--window N] [--poll S]
#include <cstring>
#include <fstream>
#include <random>

#include "feed_fixture.h"

using namespace feedtest;

namespace {

// VmRSS and VmHWM of a process in kB.
bool memoryOf(pid_t pid, long* rss, long* hwm)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    *rss = *hwm = -1;
    // Reading word by word leaves the colon on the key and makes the number the next word. The
    // unit and all the other fields pass through as keys that match nothing.
    while (in >> key) {
        if (key == "VmRSS:")
            in >> *rss;
        else if (key == "VmHWM:")
            in >> *hwm;
    }
    // Without a VmRSS entry the value is still -1. That happens when the process is gone and the
    // file cannot be opened, and also when it has exited but has not been waited for.
    return *rss >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    long seconds = 600, window = 300;
    double poll = 1.0;
    // Options are taken in pairs, so an unknown name is skipped along with its value and a last
    // name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--window"))
            window = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--poll"))
            poll = std::atof(argv[i + 1]);
    }
    ScratchDir dir;
    FeedServer server(dir);
    if (!server.start()) {
        std::fprintf(stderr, "feed_soak: cannot start the feed server (python3?)\n");
        return 1;
    }
    const std::string prefix = dir.file("db");
    // An empty feed is in place before the follower starts, so its first poll finds a document.
    server.put("feed.geojson", geojson({}));
    Process follower;
    if (!follower.start({kFollower, server.url("feed.geojson"), "-o", prefix, "--poll",
                         std::to_string(poll)},
                        "/dev/null", dir.file("follower.err"))) {
        std::fprintf(stderr, "feed_soak: cannot start %s\n", kFollower.c_str());
        return 1;
    }
    // The fixed seed makes the positions and the choice of revised events repeat from run to run.
    std::mt19937 random(7);
    std::vector<FeedEvent> events;  // newest first
    long first = -1, peak = 0, rss = 0, hwm = 0;
    for (long s = 0; s < seconds; ++s) {
        FeedEvent e;
        e.id = "us" + std::to_string(5000000 + s);
        e.time = 1700000000.0 + 60.0 * s;
        e.updated = e.time + 60.0;
        e.lat = std::uniform_real_distribution<double>(-80, 80)(random);
        e.lon = std::uniform_real_distribution<double>(-180, 180)(random);
        events.insert(events.begin(), e);
        // With a window of 300, the round with s = 300 brings the list to 301 and drops us5000000,
        // the oldest.
        if (static_cast<long>(events.size()) > window)
            events.pop_back();
        // The pick may fall on the event just added, and in the first round it must.
        FeedEvent& r = events[std::uniform_int_distribution<size_t>(0, events.size() - 1)(random)];
        // The clamp keeps an event that is revised many times from drifting past the pole.
        r.lat = std::max(-89.0, std::min(89.0, r.lat + 0.01));
        r.updated += 1.0;
        server.put("feed.geojson", geojson(events));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Besides sampling memory, this notices in each round whether the follower is still
        // running.
        if (!memoryOf(follower.pid(), &rss, &hwm)) {
            std::fprintf(stderr, "feed_soak: the follower is gone\n%s",
                         readFile(dir.file("follower.err")).c_str());
            return 1;
        }
        // Taken in the eleventh round, once start-up is over; a run of ten rounds or fewer reports
        // -1 here.
        if (s == 10)
            first = rss;
        peak = std::max(peak, rss);
        // A run of 600 prints at 1, 61 and so on up to 541, then at 600 for the last round.
        if (s % 60 == 0 || s + 1 == seconds)
            std::printf("feed_soak: %5ld s  RSS %6ld kB  peak %6ld kB\n", s + 1, rss, hwm);
        std::fflush(stdout);
    }
    follower.stop();
    const std::string log = readFile(dir.file("follower.err"));
    std::printf("feed_soak: %ld s, window %ld events, --poll %g: RSS after 10 s %ld kB, at the "
                "end %ld kB, peak %ld kB; %d polls, %d errors; %d event rows\n",
                seconds, window, poll, first, rss, hwm, countOf(log, " poll: "),
                countOf(log, " error: "), countOf(readFile(prefix + ".event"), "\n"));
    return 0;
}
