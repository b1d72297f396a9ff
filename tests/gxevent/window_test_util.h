// Helpers of the window tests: the list a view gives against a full read of
// the same files filtered through the window by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "GxEventWindow.h"
#include "PtrList.h"
#include "gx_error.h"

// One line per event: evid, preferred orid and magid, magnitude.
inline std::string describe(const std::vector<const GXEVEvent*>& events)
{
    std::ostringstream s;
    for (const GXEVEvent* e : events) {
        s << e->evid << " or " << (e->pref_origin ? e->pref_origin->orid : -1) << " mag "
          << (e->pref_magnitude ? e->pref_magnitude->magid : -1) << " "
          << (e->pref_magnitude ? e->pref_magnitude->magnitude : 0.0) << "\n";
    }
    return s.str();
}

// Empty when equal, else the first line that differs (whole lists are too
// long to print).
inline std::string firstDifference(const std::string& got, const std::string& want)
{
    std::istringstream g(got), w(want);
    std::string a, b;
    for (long line = 1;; ++line) {
        const bool moreG = static_cast<bool>(std::getline(g, a));
        const bool moreW = static_cast<bool>(std::getline(w, b));
        if (!moreG && !moreW)
            return "";
        if (!moreG || !moreW || a != b)
            return "line " + std::to_string(line) + ": got '" + (moreG ? a : "<end>") +
                   "', want '" + (moreW ? b : "<end>") + "'";
    }
}

inline std::vector<const GXEVEvent*> listed(const PtrList* list)
{
    std::vector<const GXEVEvent*> out;
    for (void* p : *list)
        out.push_back(static_cast<const GXEVEvent*>(p));
    return out;
}

inline double magnitudeOf(const GXEVEvent* e)
{
    return e->pref_magnitude ? e->pref_magnitude->magnitude : -HUGE_VAL;
}

// The window applied by hand to a full read: the events in it, cut to the
// cap by magnitude, newer origin time and higher evid, in reading order.
struct Expected {
    std::string events;  // describe() of them: the records die with the view
    long total = 0;
};
inline Expected filterFullRead(const std::string& db, const GxEventWindow& w)
{
    GxEventView full(nullptr);
    EXPECT_EQ(full.configure("dbname", db.c_str(), nullptr), 0) << gx_error_text();
    PtrList* all = nullptr;
    EXPECT_EQ(full.refreshEvents(&all), 0);
    std::vector<const GXEVEvent*> in;
    for (const GXEVEvent* e : listed(all)) {
        const GXEVOrigin* o = e->pref_origin;
        const bool lonIn = (w.west <= -180 && w.east >= 180) ||
                           (w.west <= w.east ? o->lon >= w.west && o->lon <= w.east
                                             : o->lon >= w.west || o->lon <= w.east);
        const bool magIn = w.min_magnitude == -HUGE_VAL ||
                           (e->pref_magnitude && e->pref_magnitude->magnitude >= w.min_magnitude);
        if (w.whole() || (o->time >= w.time_from && o->time <= w.time_to && o->lat >= w.south &&
            o->lat <= w.north && o->depth >= w.depth_min && o->depth <= w.depth_max && lonIn &&
            magIn))
            in.push_back(e);
    }
    Expected x;
    x.total = static_cast<long>(in.size());
    if (w.cap > 0 && x.total > w.cap) {
        std::vector<const GXEVEvent*> ranked(in);
        std::sort(ranked.begin(), ranked.end(), [](const GXEVEvent* a, const GXEVEvent* b) {
            if (magnitudeOf(a) != magnitudeOf(b))
                return magnitudeOf(a) > magnitudeOf(b);
            if (a->pref_origin->time != b->pref_origin->time)
                return a->pref_origin->time > b->pref_origin->time;
            return a->evid > b->evid;
        });
        ranked.resize(static_cast<size_t>(w.cap));
        std::vector<const GXEVEvent*> kept;
        for (const GXEVEvent* e : in)
            if (std::find(ranked.begin(), ranked.end(), e) != ranked.end())
                kept.push_back(e);
        in.swap(kept);
    }
    x.events = describe(in);
    return x;
}

// The windowed view's list against the hand-filtered full read.
inline void expectSame(GxEventView& view, const std::string& db, const std::string& what)
{
    SCOPED_TRACE(what);
    PtrList* list = nullptr;
    ASSERT_EQ(view.refreshEvents(&list), 0);
    const std::string got = describe(listed(list));
    const long total = view.windowTotal();
    PtrList* walked = nullptr;
    ASSERT_EQ(view.refreshEventsByWalk(&walked), 0);
    EXPECT_EQ(firstDifference(describe(listed(walked)), got), "");
    EXPECT_EQ(view.windowTotal(), total);

    const Expected want = filterFullRead(db, view.window());
    EXPECT_EQ(firstDifference(got, want.events), "");
    EXPECT_EQ(total, want.total);
}
