// Latency from a feed change to the event in the event view: a local feed
// that gains one event at uneven times, the follower polling it and a view
// refreshed on a fixed interval as the event map's timer does.
//
//   feed_latency [--changes N] [--poll S] [--interval S] [--phase S]
//
// The follower and the view tick with their own periods; --phase delays the
// view's first tick after the follower's start, as the arbitrary offset of
// two independent timers does.
#include <algorithm>
#include <cstring>

#include "feed_fixture.h"

using namespace feedtest;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    int changes = 40;
    double poll = 1.0, interval = 1.0, phase = 0.5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--changes"))
            changes = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--poll"))
            poll = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--interval"))
            interval = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--phase"))
            phase = std::atof(argv[i + 1]);
    }
    ScratchDir dir;
    FeedServer server(dir);
    if (!server.start()) {
        std::fprintf(stderr, "feed_latency: cannot start the feed server (python3?)\n");
        return 1;
    }
    gx_set_complaints_quiet(true);
    const std::string prefix = dir.file("db");
    server.put("feed.geojson", geojson({}));
    writeFile(prefix + ".event", "");
    Process follower;
    if (!follower.start({kFollower, server.url("feed.geojson"), "-o", prefix, "--poll",
                         std::to_string(poll), "-q"},
                        "/dev/null", dir.file("follower.err"))) {
        std::fprintf(stderr, "feed_latency: cannot start %s\n", kFollower.c_str());
        return 1;
    }
    const Clock::time_point t0 = Clock::now();
    auto now = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    std::vector<double> added(static_cast<size_t>(changes), -1.0);
    std::thread feeder([&] {
        std::vector<FeedEvent> events;
        for (int i = 0; i < changes; ++i) {
            // Uneven gaps, so changes fall at every phase of the poll and refresh.
            std::this_thread::sleep_for(std::chrono::milliseconds(700 + (i * 379) % 900));
            FeedEvent e;
            e.id = "us" + std::to_string(4000000 + i);
            e.time = 1700000000.0 + 10.0 * i;
            events.insert(events.begin(), e);
            server.put("feed.geojson", geojson(events));
            added[static_cast<size_t>(i)] = now();
        }
    });
    GxEventView view(nullptr);
    if (view.configure("dbname", prefix.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "feed_latency: %s", gx_error_text().c_str());
        return 1;
    }
    std::vector<double> seen(static_cast<size_t>(changes), -1.0);
    int found = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(phase * 1000)));
    PtrList* list = nullptr;
    KeyedMap* changed = nullptr;
    while (found < changes && now() < 10.0 + changes * 3.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(interval * 1000)));
        view.checkChanges(&changed);
        view.refreshEvents(&list);
        const double t = now();
        for (void* p : *list) {
            const auto* e = static_cast<GXEVEvent*>(p);
            const long i = std::lround((e->pref_origin->time - 1700000000.0) / 10.0);
            if (i >= 0 && i < changes && seen[static_cast<size_t>(i)] < 0) {
                seen[static_cast<size_t>(i)] = t;
                ++found;
            }
        }
    }
    delete changed;
    feeder.join();
    follower.stop();
    std::vector<double> latency;
    for (int i = 0; i < changes; ++i)
        if (seen[static_cast<size_t>(i)] >= 0)
            latency.push_back(seen[static_cast<size_t>(i)] - added[static_cast<size_t>(i)]);
    if (latency.empty()) {
        std::fprintf(stderr, "feed_latency: no event reached the view\n");
        return 1;
    }
    std::sort(latency.begin(), latency.end());
    auto at = [&](double q) { return latency[static_cast<size_t>(q * (latency.size() - 1))]; };
    std::printf("feed_latency: %zu of %d changes seen, --poll %g, update interval %g s, phase %g s: "
                "median %.3f s, p90 %.3f s, min %.3f s, max %.3f s\n",
                latency.size(), changes, poll, interval, phase, at(0.5), at(0.9), latency.front(),
                latency.back());
    return latency.size() == static_cast<size_t>(changes) ? 0 : 1;
}
