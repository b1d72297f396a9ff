// A window on the catalogue must list what filtering a full read lists: on
// random windows, across the date line, on the edges, empty, with a cap, and
// after appends that bring events into the window, move them out or delete
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "GxEventWindow.h"
#include "KeyedMap.h"
#include "PtrList.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "window_test_util.h"

namespace {

// A catalogue of `n` events with one or two origins each (the preferred one
// the second when there are two), positions anywhere on the globe and on a
// few repeated values (edges), some without magnitude.
std::string makeCatalogue(const ScratchDir& dir, int n, unsigned seed)
{
    // The seed fixes the whole sequence of draws, so a failure can be repeated. Each draw shifts
    // all later ones: adding or reordering one changes the catalogue from that point on.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180), depth(0, 700),
        mag(0, 9), time(9.0e8, 1.6e9), unit(0, 1);
    // The moduli 5 and 6 used below are the lengths of these two arrays, so a value added here is
    // only picked once its modulus grows too. Longitudes -180 and 180 are the same meridian
    // written in two ways.
    const double lats[] = {-90, -45.5, 0, 12.25, 90};
    const double lons[] = {-180, -170, 0, 170, 180, 179.999};
    std::string events, origins, netmags;
    long orid = 0, magid = 0;
    for (long evid = 1; evid <= n; ++evid) {
        const int norigins = unit(rng) < 0.3 ? 2 : 1;
        for (int k = 0; k < norigins; ++k) {
            ++orid;
            const double la = unit(rng) < 0.1 ? lats[rng() % 5] : std::round(lat(rng) * 100) / 100;
            const double lo = unit(rng) < 0.1 ? lons[rng() % 6] : std::round(lon(rng) * 100) / 100;
            const double t = std::round(time(rng));
            origins += originRow(orid, evid, t, la, lo, std::round(depth(rng)));
            // The magid only advances when a row is written. About 15 in 100 origins get no netmag
            // row, which gives a magnitude floor events without any magnitude to deal with.
            if (unit(rng) < 0.85)
                netmags += netmagRow(++magid, orid, "mb", std::round(mag(rng) * 10) / 10);
        }
        // After the inner loop orid is the last origin written. If event 1 gets origins 1 and 2,
        // its row names 2, and origin 1 must not decide whether the event is in a window.
        events += eventRow(evid, orid);
    }
    const std::string db = dir.file("cat");
    writeFile(db + ".event", events);
    writeFile(db + ".origin", origins);
    writeFile(db + ".netmag", netmags);
    return db;
}

// Each criterion is drawn on its own and otherwise keeps its default, so windows range from
// unrestricted to narrowed in every way at once. Each one is valid: pairs that must be ordered are
// ordered here.
GxEventWindow randomWindow(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0, 1);
    GxEventWindow w;
    if (unit(rng) < 0.7) {
        // The bounds span 9.0e8 to 1.6e9, the same range the catalogue times are drawn from.
        const double a = 9.0e8 + unit(rng) * 7e8, b = 9.0e8 + unit(rng) * 7e8;
        w.time_from = std::min(a, b);
        w.time_to = std::max(a, b);
    }
    if (unit(rng) < 0.7) {
        // West > east crosses the date line.
        w.west = std::round(-180 + unit(rng) * 360);
        // Whole degrees can fall exactly on the repeated longitudes such as -170 or 0, so events
        // lying on a bound turn up in the comparison.
        w.east = std::round(-180 + unit(rng) * 360);
    }
    if (unit(rng) < 0.5) {
        const double a = std::round(-90 + unit(rng) * 180), b = std::round(-90 + unit(rng) * 180);
        w.south = std::min(a, b);
        w.north = std::max(a, b);
    }
    if (unit(rng) < 0.3) {
        w.depth_min = std::round(unit(rng) * 300);
        // Adding a non-negative span keeps depth_max at or above depth_min. The largest pair is
        // 300 and 700, and 700 is also the deepest the catalogue goes.
        w.depth_max = w.depth_min + std::round(unit(rng) * 400);
    }
    if (unit(rng) < 0.4)
        w.min_magnitude = std::round(unit(rng) * 80) / 10;
    // The cast drops the fraction, so 0.99 * 50 = 49.5 gives 49 and a cap of 50, while the
    // smallest draw gives 1. A drawn cap is thus never 0, which means no limit.
    if (unit(rng) < 0.3)
        w.cap = 1 + static_cast<long>(unit(rng) * 50);
    return w;
}

// A new fixture is made for each test, so every test reads its own files, with the same 1500
// events because the seed is fixed.
class EventViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override { db = makeCatalogue(dir, 1500, 20270105); }
    ScratchDir dir;
    std::string db;
};

TEST_F(EventViewWindowTest, RandomWindowsEqualFilteringAFullRead)
{
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
    std::mt19937 rng(7);
    // One view takes all the windows in turn, so anything left over from the previous window would
    // show in the next comparison.
    for (int i = 0; i < 60; ++i) {
        const GxEventWindow w = randomWindow(rng);
        ASSERT_EQ(view.setWindow(w), 0);
        expectSame(view, db, "window " + std::to_string(i));
    }
    // Back to the whole catalogue.
    ASSERT_EQ(view.setWindow(GxEventWindow{}), 0);
    expectSame(view, db, "whole");
}

TEST_F(EventViewWindowTest, EdgesDateLineAndEmptyWindows)
{
    struct Case {
        const char* what;
        double west, east, south, north;
        double from, to;
    };
    // West 170 with east -170 means the 20 degrees through the date line, not the other 340. West
    // 180 with east -180 shrinks to the meridian itself. The infinite times leave the time range
    // open.
    const Case cases[] = {
        {"across the date line", 170, -170, -90, 90, -HUGE_VAL, HUGE_VAL},
        {"exactly the date line", 180, -180, -90, 90, -HUGE_VAL, HUGE_VAL},
        {"on the repeated edges", -170, 170, -45.5, 12.25, -HUGE_VAL, HUGE_VAL},
        {"a pole", -180, 180, 90, 90, -HUGE_VAL, HUGE_VAL},
        {"empty: no time", -180, 180, -90, 90, 1.0e8, 2.0e8},
        {"empty: a degenerate box in the ocean", 1.234, 1.234, 5.678, 5.678, -HUGE_VAL,
         HUGE_VAL},
    };
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
    for (const Case& c : cases) {
        GxEventWindow w;
        w.west = c.west;
        w.east = c.east;
        w.south = c.south;
        w.north = c.north;
        w.time_from = c.from;
        w.time_to = c.to;
        ASSERT_EQ(view.setWindow(w), 0) << c.what;
        expectSame(view, db, c.what);
    }
    // The edges hold events, and empty is empty.
    GxEventWindow w;
    w.west = 170;
    w.east = -170;
    ASSERT_EQ(view.setWindow(w), 0);
    PtrList* list = nullptr;
    ASSERT_EQ(view.refreshEvents(&list), 0);
    // This guards against a comparison that passes because no event lies there: at least one
    // listed event must sit exactly at 170, 180 or -180.
    bool on180 = false;
    for (const GXEVEvent* e : listed(list))
        on180 = on180 || std::fabs(e->pref_origin->lon) == 180.0 || e->pref_origin->lon == 170.0;
    EXPECT_TRUE(on180);
    // Starting from a default window drops the box set above, so only the time range can empty the
    // list. It ends at 2.0e8, before the earliest catalogue time of 9.0e8.
    w = GxEventWindow{};
    w.time_from = 1.0e8;
    w.time_to = 2.0e8;
    ASSERT_EQ(view.setWindow(w), 0);
    ASSERT_EQ(view.refreshEvents(&list), 0);
    EXPECT_EQ(list->size(), 0);
    EXPECT_EQ(view.windowTotal(), 0);
}

TEST_F(EventViewWindowTest, AWindowSetBeforeOpeningAppliesToTheLoad)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 5; ++i) {
        GxEventView view(nullptr);
        // The window is set while no database is open, and a new view is made each time, so the
        // first load itself has to apply it.
        ASSERT_EQ(view.setWindow(randomWindow(rng)), 0);
        ASSERT_EQ(view.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
        expectSame(view, db, "window " + std::to_string(i));
    }
}

TEST_F(EventViewWindowTest, InvalidWindowsAreRefusedAndTheWindowKept)
{
    // No database is configured in this test, so the validity check has to work without one.
    GxEventView view(nullptr);
    GxEventWindow good;
    good.min_magnitude = 3;
    ASSERT_EQ(view.setWindow(good), 0);
    GxEventWindow crossed;
    crossed.south = 10;
    crossed.north = -10;
    GxEventWindow nan;
    // NaN compares false with every number, so an ordering test such as west > limit does not
    // catch it.
    nan.west = std::nan("");
    GxEventWindow negative;
    negative.cap = -1;
    GxEventWindow backwards;
    backwards.time_from = 2;
    backwards.time_to = 1;
    for (const GxEventWindow& w : {crossed, nan, negative, backwards}) {
        EXPECT_EQ(view.setWindow(w), -1);
        EXPECT_NE(gx_error_text().find("invalid window"), std::string::npos);
        // Clearing the register makes the text found in the next round come from that round's own
        // refusal.
        gx_clear_register(0);
        // A refusal must change nothing, so a window that is checked field by field while it is
        // being stored would fail here.
        EXPECT_TRUE(view.window() == good);
    }
}

TEST(EventViewWindowCap, KeepsTheLargestThenTheNewestThenTheHighestEvid)
{
    ScratchDir dir;
    const std::string db = dir.file("cap");
    // evid: magnitude (none for 6), time.
    writeFile(db + ".event", eventRow(1, 1) + eventRow(2, 2) + eventRow(3, 3) + eventRow(4, 4) +
                                 eventRow(5, 5) + eventRow(6, 6));
    writeFile(db + ".origin", originRow(1, 1, 100, 0, 0) + originRow(2, 2, 200, 0, 0) +
                                  originRow(3, 3, 300, 0, 0) + originRow(4, 4, 300, 0, 0) +
                                  originRow(5, 5, 50, 0, 0) + originRow(6, 6, 999, 0, 0));
    writeFile(db + ".netmag", netmagRow(1, 1, "mb", 5.0) + netmagRow(2, 2, "mb", 4.0) +
                                  netmagRow(3, 3, "mb", 4.0) + netmagRow(4, 4, "mb", 4.0) +
                                  netmagRow(5, 5, "mb", 6.0));
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
    struct Case {
        long cap;
        std::vector<long> evids;
    };
    // 5 (6.0), 1 (5.0), then the 4.0s by time (3 and 4 at 300: the higher
    // evid first), then 2, and 6 without magnitude last. Listed in reading
    // order.
    const Case cases[] = {{1, {5}}, {2, {1, 5}}, {3, {1, 4, 5}}, {4, {1, 3, 4, 5}},
                          {5, {1, 2, 3, 4, 5}}, {6, {1, 2, 3, 4, 5, 6}}, {0, {1, 2, 3, 4, 5, 6}}};
    for (const Case& c : cases) {
        GxEventWindow w;
        w.cap = c.cap;
        ASSERT_EQ(view.setWindow(w), 0);
        PtrList* list = nullptr;
        ASSERT_EQ(view.refreshEvents(&list), 0);
        std::vector<long> got;
        // The ids are compared in listed order, without sorting. Cap 2 picks 5 before 1 by
        // magnitude, yet the list must read 1, 5.
        for (const GXEVEvent* e : listed(list))
            got.push_back(e->evid);
        EXPECT_EQ(got, c.evids) << "cap " << c.cap;
        // The total counts what matches before the cap cuts it, so it stays 6 even when one event
        // is listed.
        EXPECT_EQ(view.windowTotal(), 6) << "cap " << c.cap;
        expectSame(view, db, "cap " + std::to_string(c.cap));
    }
}

// Appends checked against a fresh filtered read after every step: events
// coming in, revisions moving an event in and out, a magnitude that falls
// below the floor, a deletion.
TEST(EventViewWindowAppend, AppendsRevisionsAndDeletionsFollowTheWindow)
{
    ScratchDir dir;
    const std::string db = dir.file("live");
    writeFile(db + ".event", eventRow(1, 1) + eventRow(2, 2));
    writeFile(db + ".origin", originRow(1, 1, 1000, 10, 10) + originRow(2, 2, 1000, 50, 50));
    writeFile(db + ".netmag", netmagRow(1, 1, "mb", 5) + netmagRow(2, 2, "mb", 5));
    GxEventWindow w;  // a box around 10/10 across the date line, mb >= 4
    w.west = 0;
    w.east = -170;
    w.south = 0;
    w.north = 20;
    w.min_magnitude = 4;
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
    ASSERT_EQ(view.setWindow(w), 0);

    struct Step {
        const char* what;
        std::string origin, netmag, event;
        std::vector<long> evids;
    };
    // Several steps sit on the bounds: origin 7 at latitude 0, longitude -170 with magnitude 4
    // touches three of them and must count as inside. Step five writes magid 3 again with 3.9, and
    // the later row replaces the 4.
    const Step steps[] = {
        {"a new event in the window", originRow(3, 3, 2000, 15, 179), netmagRow(3, 3, "mb", 4),
         eventRow(3, 3), {1, 3}},
        {"a new event outside", originRow(4, 4, 2000, 15, -100), netmagRow(4, 4, "mb", 6),
         eventRow(4, 4), {1, 3}},
        {"a revision moves 2 in", originRow(5, 2, 1000, 19.5, 1), netmagRow(5, 5, "mb", 5),
         eventRow(2, 5), {1, 2, 3}},
        {"a revision moves 1 out", originRow(6, 1, 1000, 21, 10), netmagRow(6, 6, "mb", 5),
         eventRow(1, 6), {2, 3}},
        {"a magnitude below the floor takes 3 out", "", netmagRow(3, 3, "mb", 3.9), "", {2}},
        {"a revision moves 1 back", originRow(7, 1, 1000, 0, -170), netmagRow(7, 7, "mb", 4),
         eventRow(1, 7), {1, 2}},
        {"a deletion", "", "", eventRow(2, -1), {1}},
    };
    KeyedMap* changes = nullptr;
    PtrList* list = nullptr;
    for (const Step& s : steps) {
        // All three tables grow before the one checkChanges call, so the view meets each step as a
        // whole. An empty string stands for a table the step leaves alone.
        appendFile(db + ".origin", s.origin);
        appendFile(db + ".netmag", s.netmag);
        appendFile(db + ".event", s.event);
        // At least one change is reported even when the list stays the same, as for event 4, which
        // lies outside the box.
        ASSERT_GE(view.checkChanges(&changes), 1) << s.what;
        ASSERT_EQ(view.refreshEvents(&list), 0);
        std::vector<long> got;
        for (const GXEVEvent* e : listed(list))
            got.push_back(e->evid);
        // Only membership counts in this check, so the ids are sorted before they are compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, s.evids) << s.what;
        expectSame(view, db, s.what);
    }
    delete changes;
}

}  // namespace
