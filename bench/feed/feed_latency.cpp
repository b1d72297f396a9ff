// Latency from a feed change to the event on the event map: a local feed
// that gains one event at uneven times, the follower polling it, and an event
// map (offscreen) refreshing on its own timer every update_interval seconds.
//
//   feed_latency [--changes N] [--poll S] [--interval S] [--phase S]
//
// The follower and the view tick with their own periods; --phase delays the
// view's first tick after the follower's start, as the arbitrary offset of
// two independent timers does.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "VexMapEvents.h"
#include "VexViewport.h"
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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QWidget window;
    auto* vp = new VexViewport(&window);
    vp->resize(720, 400);
    vp->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-80", "ytop",
                  "80", nullptr);
    auto* map = new VexMapEvents(vp, 1);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", interval);
    map->configure("maplayers", "maplayers &Tbl{\n}\n", "update_interval", seconds, nullptr);
    QThread::msleep(static_cast<unsigned long>(phase * 1000));
    if (map->setDatabase(prefix.c_str()) != 0) {
        std::fprintf(stderr, "feed_latency: %s", gx_error_text().c_str());
        return 1;
    }
    std::vector<double> seen(static_cast<size_t>(changes), -1.0);
    int found = 0;
    // The map's list is looked at often; the map itself refreshes on its timer.
    while (found < changes && now() < 10.0 + changes * 3.0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double t = now();
        for (int k = 0; map->mapevents.events && k < map->mapevents.events->size(); ++k) {
            const auto* e = static_cast<GXEVEvent*>(map->mapevents.events->get(k));
            const long i = std::lround((e->pref_origin->time - 1700000000.0) / 10.0);
            if (i >= 0 && i < changes && seen[static_cast<size_t>(i)] < 0) {
                seen[static_cast<size_t>(i)] = t;
                ++found;
            }
        }
        QThread::msleep(2);
    }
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
    std::printf("feed_latency: %zu of %d changes on the map, --poll %g, update_interval %g, phase %g s: "
                "median %.3f s, p90 %.3f s, min %.3f s, max %.3f s\n",
                latency.size(), changes, poll, interval, phase, at(0.5), at(0.9), latency.front(),
                latency.back());
    return latency.size() == static_cast<size_t>(changes) ? 0 : 1;
}
