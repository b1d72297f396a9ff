// The event list that refreshEvents keeps up to date must be the list a walk
// over every event gives and the list a fresh view of the same files gives,
// after random appends: new events, origins arriving before or after their
// event, events whose preferred origin changes, events without one yet,
// events preferring an origin filed under another event.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "KeyedMap.h"
#include "PtrList.h"
#include "css_test_util.h"
#include "gx_error.h"

namespace {

std::vector<long> evids(const PtrList* list)
{
    std::vector<long> out;
    for (void* p : *list)
        out.push_back(static_cast<const GXEVEvent*>(p)->evid);
    return out;
}

// Each event's preferred origin and magnitude, as ids.
std::vector<std::pair<long, long>> preferred(const PtrList* list)
{
    std::vector<std::pair<long, long>> out;
    for (void* p : *list) {
        const auto* e = static_cast<const GXEVEvent*>(p);
        out.emplace_back(e->pref_origin ? e->pref_origin->orid : -1,
                         e->pref_magnitude ? e->pref_magnitude->magid : -1);
    }
    return out;
}

TEST(EventViewRefresh, KeptListEqualsAFullWalkAfterRandomAppends)
{
    ScratchDir dir;
    const std::string db = dir.file("db");
    std::string events, origins;
    for (long e = 1; e <= 50; ++e) {
        events += eventRow(e, e);
        origins += originRow(e, e, 1.5e9 + e, 10, 20);
    }
    writeFile(db + ".event", events);
    writeFile(db + ".origin", origins);
    writeFile(db + ".netmag", "");

    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
    PtrList* kept = nullptr;
    PtrList* walked = nullptr;
    KeyedMap* changes = nullptr;
    ASSERT_EQ(view.refreshEvents(&kept), 0);

    std::mt19937 random(11);
    long next_evid = 51, next_orid = 1000;
    std::vector<std::pair<long, long>> waiting;  // events and the origins they wait for
    std::vector<long> mags;                      // origins whose magnitude is still to come
    long next_magid = 1;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::string ev, org;
        const int n = 1 + int(random() % 8);
        for (int i = 0; i < n; ++i) {
            switch (random() % 6) {
            case 0:  // a new event with its origin
                ev += eventRow(next_evid, next_orid);
                org += originRow(next_orid++, next_evid++, 1.6e9, 1, 2);
                break;
            case 1:  // a new event whose origin comes in a later round
                waiting.push_back({next_evid, next_orid});
                ev += eventRow(next_evid++, next_orid++);
                break;
            case 2:  // a late origin
                if (!waiting.empty()) {
                    const size_t k = random() % waiting.size();
                    org += originRow(waiting[k].second, waiting[k].first, 1.7e9, 3, 4);
                    waiting.erase(waiting.begin() + long(k));
                }
                break;
            case 3: {  // an old event now prefers a new origin, or one not there yet
                const long evid = 1 + long(random() % (next_evid - 1));
                ev += eventRow(evid, random() % 2 ? next_orid : 999999);
                org += originRow(next_orid++, evid, 1.8e9, 5, 6);
                break;
            }
            case 4: {  // an event preferring an origin filed under another event,
                       // arriving now or later, with a magnitude arriving later
                const long other = 1 + long(random() % 50);
                ev += eventRow(next_evid++, next_orid);
                if (random() % 2)
                    org += originRow(next_orid, other, 1.65e9, 9, 9);
                else
                    waiting.push_back({other, next_orid});
                mags.push_back(next_orid++);
                break;
            }
            default:  // an origin row of an event read again
                const long e = 1 + long(random() % 50);
                org += originRow(e, e, 1.9e9, 7, 8);
                break;
            }
        }
        if (!mags.empty() && random() % 3 == 0) {
            appendFile(db + ".netmag", netmagRow(next_magid++, mags.front(), "mb", 4.5));
            mags.erase(mags.begin());
        }
        appendFile(db + ".event", ev);
        appendFile(db + ".origin", org);
        ASSERT_GE(view.checkChanges(&changes), 0) << gx_error_text();
        // Sorting the list in between makes the next refresh start again.
        if (round % 7 == 3)
            view.sortEvents(kept, 2);
        ASSERT_EQ(view.refreshEvents(&kept), 0);
        ASSERT_EQ(view.refreshEventsByWalk(&walked), 0);
        ASSERT_EQ(evids(kept), evids(walked));
        for (int i = 0; i < kept->size(); ++i)
            ASSERT_EQ(kept->get(i), walked->get(i));
    }

    GxEventView fresh(nullptr);
    ASSERT_EQ(fresh.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
    PtrList* reloaded = nullptr;
    ASSERT_EQ(fresh.refreshEvents(&reloaded), 0);
    EXPECT_EQ(evids(kept), evids(reloaded));
    EXPECT_EQ(preferred(kept), preferred(reloaded));
    const auto linked = preferred(reloaded);
    EXPECT_TRUE(std::any_of(linked.begin(), linked.end(), [](const auto& p) { return p.second >= 0; }));
    EXPECT_GT(kept->size(), 100);
    delete changes;
}

}  // namespace
