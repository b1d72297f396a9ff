// What an event view answers, as text to compare between backends and
// between a windowed read and a filtered full read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "CssDatabase.h"
#include "GxEventView.h"

// Writes all that a view returns as lines of text, so that two views can be compared as strings.
// Lists pass through items, which casts each pointer unchecked to the type the caller names and
// gives an empty vector for a null list. The dump loads the events, orders copies of the lists by
// id, refreshes associations and detections event by event, and ends with the time sort and the
// detections of the window. Failed calls are reported by EXPECT and do not stop it.
template <class T>
std::vector<T*> items(const PtrList* list)
{
    std::vector<T*> out;
    for (int i = 0; list && i < list->size(); ++i)
        out.push_back(static_cast<T*>(list->get(i)));
    return out;
}

// Rows keep the order the view gave them, so that order is part of what is compared. The table
// name shows which table a detection came from, and the numbers use the precision set on the
// caller's stream.
inline void dumpDetections(std::ostream& out, const char* tag, const PtrList* list)
{
    for (const GXEVDetection* d : items<GXEVDetection>(list))
        out << "    " << tag << ' ' << d->station.sta << ' ' << d->station.chan << ' ' << d->time
            << ' ' << d->residual << ' ' << d->phase << ' ' << gx_db_table_name(d->dbdetection)
            << ' ' << d->station.lat << ' ' << d->station.lon << ' ' << d->station.distance
            << ' ' << d->station.predicted_P_time << '\n';
}

// Everything the view answers (detections of the time window t0..t1), in an order that does not depend on how the
// backend stores rows.
inline std::string dump(GxEventView& view, double t0 = -1e300, double t1 = 1e300)
{
    std::ostringstream out;
    // With 17 significant digits two different doubles never print alike, so equal text means
    // equal values; 0.1 prints as 0.10000000000000001.
    out.precision(17);
    PtrList* list = nullptr;
    EXPECT_EQ(view.refreshEvents(&list), 0);
    // A copy is sorted; the view's own list keeps its order until sortEvents is called on it
    // below.
    std::vector<GXEVEvent*> events = items<GXEVEvent>(list);
    std::sort(events.begin(), events.end(),
              [](const GXEVEvent* a, const GXEVEvent* b) { return a->evid < b->evid; });
    for (GXEVEvent* e : events) {
        std::string evname;
        EXPECT_EQ(gx_db_get_text(e->dbevent, "evname", &evname), 0);
        out << "E " << e->evid << ' ' << evname << ' ' << e->prefor << ' ' << e->lddate << '\n';
        std::vector<GXEVOrigin*> origins = items<GXEVOrigin>(e->origins);
        std::sort(origins.begin(), origins.end(),
                  [](const GXEVOrigin* a, const GXEVOrigin* b) { return a->orid < b->orid; });
        // All origins get an O line, with 1 or 0 for a valid dborigerr row; the preferred one is
        // told by comparing pointers.
        for (const GXEVOrigin* o : origins)
            out << "  O " << o->orid << ' ' << o->time << ' ' << o->lat << ' ' << o->lon << ' '
                << o->depth << ' ' << o->nass << ' ' << o->ndef << ' ' << o->lddate << ' '
                << o->dborigerr.isValid() << (o == e->pref_origin ? " preferred" : "") << '\n';
        // The lines from here on describe the preferred origin only.
        GXEVOrigin* o = e->pref_origin;
        std::vector<GXEVMagnitude*> mags = items<GXEVMagnitude>(o->magnitudes);
        std::sort(mags.begin(), mags.end(), [](const GXEVMagnitude* a, const GXEVMagnitude* b) {
            return a->magid < b->magid;
        });
        for (const GXEVMagnitude* m : mags)
            out << "  M " << m->magid << ' ' << m->magtype << ' ' << m->magnitude << ' '
                << (m->stamags ? m->stamags->size() : 0)
                << (m == e->pref_magnitude ? " preferred" : "") << '\n';
        // Without a moment tensor there is no T line at all, so a tensor known to one view only
        // shows up as a difference.
        if (e->pref_moment) {
            out << "  T " << e->pref_moment->mtid << ' ' << e->pref_moment->lddate;
            // The components are read by name from the database row, which tests field access as
            // well as the view's own structs.
            for (const char* f : {"tmrr", "tmtt", "tmpp", "tmrt", "tmrp", "tmtp"}) {
                double v = 0;
                EXPECT_EQ(gx_db_get_double(e->pref_moment->dbmt, f, &v), 0) << gx_error_text();
                out << ' ' << v;
            }
            out << '\n';
        }
        if (const GXEVMechanism* m = o->pref_mechanism) {
            out << "  F " << (o->mechanisms ? o->mechanisms->size() : 0) << ' ' << m->lddate;
            // Both nodal planes, each as strike, dip and rake.
            for (int i = 0; i < 2; ++i)
                out << ' ' << m->strike[i] << ' ' << m->dip[i] << ' ' << m->rake[i];
            double t = 0;
            EXPECT_EQ(gx_db_get_double(m->dbfmech, "taxazm", &t), 0) << gx_error_text();
            out << ' ' << t << '\n';
        }
        EXPECT_EQ(view.refreshAssociations(e), 0);
        for (const GXEVAssociation* a : items<GXEVAssociation>(o->associations)) {
            out << "    A " << a->arid << ' ' << a->defining << ' ' << a->dbarrival.isValid();
            // An association without a station ends after its arrival flag, so the line is shorter
            // but still there.
            if (a->station)
                out << ' ' << a->station->sta << ' ' << a->station->lat << ' ' << a->station->lon
                    << ' ' << a->station->distance << ' ' << a->station->predicted_P_time;
            out << '\n';
        }
        // Both calls leave their result in o->detections, so the D0 rows are written out before
        // the call with 1.
        EXPECT_EQ(view.refreshDetections(o, 0), 0);
        dumpDetections(out, "D0", o->detections);
        EXPECT_EQ(view.refreshDetections(o, 1), 0);
        dumpDetections(out, "D1", o->detections);
    }
    // Sorts the view's list in place, and comes after the event lines; only the ids are written,
    // as the order is what matters here.
    EXPECT_EQ(view.sortEvents(list, 2), 0);
    out << "by time:";
    for (const GXEVEvent* e : items<GXEVEvent>(list))
        out << ' ' << e->evid;
    out << '\n';
    // A list of its own, tied to no event. The default limits of -1e300 and 1e300 take in any real
    // time, so without arguments this is the full read.
    PtrList* window = nullptr;
    EXPECT_EQ(view.refreshDetections(&window, t0, t1), 0);
    dumpDetections(out, "W", window);
    return out.str();
}

