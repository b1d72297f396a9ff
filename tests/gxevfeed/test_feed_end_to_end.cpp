// Follower and event view together: a feed that grows by 100 events over a
// few seconds, read by a view refreshed like the event map's timer.
#include <atomic>

#include "feed_test_support.h"

using namespace feedtest;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

// Every event is seen once, in the order it was added, within one poll and
// one refresh of being added (with a margin for a loaded machine: this is not
// a speed check, the latency figures come from bench/feed).
TEST_F(FeedTest, EveryEventSeenOnceInOrderWithinAPollAndARefresh)
{
    constexpr int kEvents = 100;
    constexpr double kPoll = 0.2, kRefresh = 0.1, kMargin = 1.5;
    server.put("feed.geojson", geojson({}));
    writeFile(prefix + ".event", "");  // so the view can open the database at once
    Process follower;
    ASSERT_TRUE(follow(&follower, server.url("feed.geojson"), {"--poll", std::to_string(kPoll)}));

    const Clock::time_point t0 = Clock::now();
    std::vector<double> added(kEvents, -1.0);
    std::thread feeder([&] {
        std::vector<FeedEvent> events;
        for (int i = 0; i < kEvents; ++i) {
            FeedEvent e;
            e.id = "us" + std::to_string(3000000 + i);
            e.time = 1700000000.0 + 10.0 * i;
            e.lat = -60.0 + i;
            e.lon = -170.0 + 3.0 * i;
            events.insert(events.begin(), e);  // newest first, as the feeds list them
            server.put("feed.geojson", geojson(events));
            added[static_cast<size_t>(i)] = secondsSince(t0);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });

    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
    std::map<long, int> seenEvid;  // evid -> index of the event
    std::vector<double> seen(kEvents, -1.0);
    std::vector<int> order;
    PtrList* list = nullptr;
    KeyedMap* changes = nullptr;
    while (order.size() < static_cast<size_t>(kEvents) && secondsSince(t0) < 60.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kRefresh * 1000)));
        ASSERT_GE(view.checkChanges(&changes), 0);
        ASSERT_EQ(view.refreshEvents(&list), 0);
        view.sortEvents(list, 1);
        const double now = secondsSince(t0);
        for (void* p : *list) {
            const auto* e = static_cast<GXEVEvent*>(p);
            const int index = static_cast<int>(std::lround((e->pref_origin->time - 1700000000.0) / 10.0));
            ASSERT_TRUE(index >= 0 && index < kEvents);
            const auto it = seenEvid.find(e->evid);
            if (it != seenEvid.end()) {
                EXPECT_EQ(it->second, index) << "evid " << e->evid << " changed events";
                continue;
            }
            EXPECT_LT(seen[static_cast<size_t>(index)], 0) << "event " << index << " seen twice";
            seenEvid[e->evid] = index;
            seen[static_cast<size_t>(index)] = now;
            order.push_back(index);
        }
    }
    delete changes;
    feeder.join();
    follower.stop();
    ASSERT_EQ(order.size(), static_cast<size_t>(kEvents)) << err();
    for (int i = 0; i < kEvents; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i) << "out of order at " << i;
        EXPECT_LE(seen[static_cast<size_t>(i)] - added[static_cast<size_t>(i)],
                  kPoll + kRefresh + kMargin)
            << "event " << i;
    }
    EXPECT_EQ(countOf(readFile(prefix + ".event"), "\n"), kEvents);
}
