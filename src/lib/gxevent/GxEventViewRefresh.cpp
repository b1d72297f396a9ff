// What the event view hands out: the event list (through the window), its
// orders, and the associations and detections of an origin or a time span.
#include "GxEventView_p.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "gx_error.h"
#include "gx_sphere.h"
#include "gxev_traveltime.h"

using namespace gxev_view;

namespace {

constexpr double kDeg = M_PI / 180.0;

}  // namespace

// Picks the station row valid on the day of `time`; a negative offdate means still open. Example:
// with rows 1990001 to 1999365 and 2000001 to -1, a day in 2003 takes the second. If no row covers
// the day, or the time is null, the row read last is used, so a known station still gets a
// position.
const SiteRow* GxEventView::State::site(const char* sta, double time) const
{
    const auto it = sites.find(sta);
    if (it == sites.end() || it->second.empty())
        return nullptr;
    const long jdate = time > kNullTime ? css_jdate(time) : -1;
    for (const SiteRow& s : it->second)
        if (jdate >= 0 && s.ondate <= jdate && (s.offdate < 0 || jdate <= s.offdate))
            return &s;
    return &it->second.back();
}


// The extras are held by pointer, so the returned reference stays good when the map grows. Origins
// handed out point into them until clear().
OriginExtras& GxEventView::State::extrasOf(GXEVOrigin* origin)
{
    std::unique_ptr<OriginExtras>& x = extras[origin];
    if (!x)
        x = std::make_unique<OriginExtras>();
    return *x;
}


// The sphere routine works in radians; positions and the result here are in degrees.
double GxEventView::State::distance(const GXEVOrigin* o, double lat, double lon)
{
    double delta = 0.0, az = 0.0;
    gx_sphere_dist_az(o->lat * kDeg, o->lon * kDeg, lat * kDeg, lon * kDeg, &delta, &az);
    return delta / kDeg;
}


// Gives the absolute arrival time, or -1.0 if the distance is negative or there is no travel time.
// Origin time 1000.0 plus a travel time of 62.5 gives 1062.5. A null depth of -999.0 counts as the
// surface.
double GxEventView::State::predictedP(const GXEVOrigin* o, double delta)
{
    const double tt = delta >= 0.0 ? gxev_p_traveltime(delta, o->depth > 0 ? o->depth : 0.0)
                                   : -1.0;
    return tt >= 0.0 ? o->time + tt : -1.0;
}

// Whether the detection table exists decides, not whether it has rows. The store and its table
// number are returned together because a pick's record number means something only within its own
// table.
GxEventView::State::PickSource GxEventView::State::pickSource()
{
    if (db->table(T_DETECTION).exists())
        return {detections, T_DETECTION};
    return {arrivals, T_ARRIVAL};
}


bool GxEventView::State::makeDetection(const PickRow& p, long table, GXEVDetection* d) const
{
    const SiteRow* s = site(p.sta, p.time);
    if (!s || s->lat < -90.0 || s->lon < -360.0)
        return false;
    *d = GXEVDetection{};
    d->time = p.time;
    d->lddate = p.lddate;
    copyText(d->phase, p.phase);
    d->dbdetection = db->ref(table, p.record);
    GXEVDetectionStachan& st = d->station;
    copyText(st.sta, p.sta);
    copyText(st.chan, p.chan);
    st.lat = s->lat;
    st.lon = s->lon;
    st.elev = s->elev;
    st.distance = st.predicted_P_time = st.predicted_S_time = -1.0;
    st.dbsite = db->ref(T_SITE, s->record);
    return true;
}

namespace {

// True when a ranks above b for the cap: larger magnitude, then newer, then
// the higher evid.
bool ranksAbove(const GXEVEvent* a, const GXEVEvent* b)
{
    // An event without a magnitude ranks below any that has one. The final comparison by evid
    // leaves no ties between different events, which keepLargest() needs to cut at exactly the
    // cap. Both events must have a preferred origin.
    const double ma = a->pref_magnitude ? a->pref_magnitude->magnitude : -HUGE_VAL;
    const double mb = b->pref_magnitude ? b->pref_magnitude->magnitude : -HUGE_VAL;
    if (ma != mb)
        return ma > mb;
    if (a->pref_origin->time != b->pref_origin->time)
        return a->pref_origin->time > b->pref_origin->time;
    return a->evid > b->evid;
}

// Keeps the `cap` events that rank highest for the cap, in the order given.
void keepLargest(std::vector<GXEVEvent*>* events, long cap)
{
    // nth_element reorders what it works on, so it gets a copy and the caller's order is kept for
    // the output.
    std::vector<GXEVEvent*> kept(*events);
    // Puts the event of rank cap at index cap - 1, so cap must lie between 1 and the number of
    // events. Example: for magnitudes 4.0, 6.1, 3.3, 5.2 and cap 2, `last` is the 5.2 event, and
    // the loop below keeps 6.1 and 5.2 in that order.
    std::nth_element(kept.begin(), kept.begin() + (cap - 1), kept.end(), ranksAbove);
    const GXEVEvent* last = kept[static_cast<size_t>(cap - 1)];
    std::vector<GXEVEvent*> out;
    out.reserve(static_cast<size_t>(cap));
    for (GXEVEvent* e : *events)
        if (e == last || ranksAbove(e, last))
            out.push_back(e);
    events->swap(out);
}

}  // namespace

int GxEventView::setWindow(const GxEventWindow& window)
{
    // The comparisons are negated so that a NaN bound is refused too, since any comparison with
    // NaN is false. West and east are not compared with each other, so a west greater than east is
    // accepted.
    if (!(window.time_from <= window.time_to) || !(window.south <= window.north) ||
        !(window.depth_min <= window.depth_max) || window.cap < 0 ||
        std::isnan(window.west) || std::isnan(window.east) || std::isnan(window.min_magnitude))
        return gx_register_error(0, "GxEventView::setWindow: empty or invalid window.\n");
    if (window == window_)
        return 0;
    // A source that reads only the window (a server) reads a new one anew.
    if (db_ && db_->setWindow(window)) {
        window_ = window;
        return reset();
    }
    // The blocks the new window needs are read before window_ changes. If that fails, the old
    // window and the events shown for it stay in force.
    if (readWindowBlocks(window) != 0)
        return gx_register_error(0, "GxEventView::setWindow: cannot read the origins of the "
                                    "window.\n");
    window_ = window;
    state_->refilter();
    return 0;
}

// Fills the list with the events in the window, at most `cap` of them. windowTotal_ is set before
// the cap is applied, so a caller can tell how many events were left out.
int GxEventView::refreshEvents(PtrList** events)
{
    if (!events)
        return gx_register_error(0, "GxEventView::refreshEvents: no event list.\n");
    State& s = *state_;
    // A source that read only the largest of the window knows how many it
    // holds; the view holds those and what came in since, so it keeps the
    // largest of what it holds.
    const long counted = db_ ? db_->windowTotal() : -1;
    windowTotal_ = counted >= 0 ? counted : static_cast<long>(s.shown.size());
    if (window_.cap > 0 && static_cast<long>(s.shown.size()) > window_.cap) {
        std::vector<GXEVEvent*> in;
        in.reserve(s.shown.size());
        for (EventNode* e : s.shown)
            in.push_back(&e->rec);
        keepLargest(&in, window_.cap);
        PtrList* list = s.handOut(events);
        for (GXEVEvent* e : in)
            list->append(e);
        s.handedId = 0;  // a capped list is made anew each time
        return 0;
    }
    PtrList* list = *events;
    // The list left as the last refresh filled it, and events only added
    // after those: add the new ones.
    const bool extend = list && list->id() == s.handedId && list->version() == s.handedVersion &&
                        !s.shownEdited && s.handedCount <= s.shown.size();
    // Example: if the last refresh left 500 events and 3 came in since, only indexes 500 to 502
    // are appended. Otherwise the list is emptied and filled from 0.
    size_t from = s.handedCount;
    if (!extend) {
        list = s.handOut(events);
        from = 0;
    }
    for (size_t i = from; i < s.shown.size(); ++i)
        list->append(&s.shown[i]->rec);
    // Noted after the appends, so that the next call compares with the list as it is left here and
    // sees a change made to it in between.
    s.handedId = list->id();
    s.handedVersion = list->version();
    s.handedCount = s.shown.size();
    s.shownEdited = false;
    return 0;
}

// Tests each event against the window itself instead of relying on the `shown` list kept up to
// date by the state. The total is its own count, without asking the source.
int GxEventView::refreshEventsByWalk(PtrList** events)
{
    if (!events)
        return gx_register_error(0, "GxEventView::refreshEvents: no event list.\n");
    std::vector<GXEVEvent*> in;
    for (EventNode* e : state_->events)
        if (e->rec.pref_origin && (window_.whole() || gxev_in_window(window_, e->rec)))
            in.push_back(&e->rec);
    windowTotal_ = static_cast<long>(in.size());
    if (window_.cap > 0 && windowTotal_ > window_.cap)
        keepLargest(&in, window_.cap);
    PtrList* list = state_->handOut(events);
    for (GXEVEvent* e : in)
        list->append(e);
    return 0;
}

namespace {

// Compares rather than subtracts: a difference of two longs can overflow or lose its sign when cut
// down to int.
int compareLong(long a, long b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
int compareDouble(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
const GXEVEvent* ev(const void* p)
{
    return static_cast<const GXEVEvent*>(p);
}
double originTime(const GXEVEvent* e)
{
    return e->pref_origin ? e->pref_origin->time : kNullTime;
}
double magnitudeOf(const GXEVEvent* e)
{
    return e->pref_magnitude ? e->pref_magnitude->magnitude : -1e30;
}

int byOrder(const void* a, const void* b)
{
    return compareLong(ev(a)->order, ev(b)->order);
}
int byEvid(const void* a, const void* b)
{
    return compareLong(ev(a)->evid, ev(b)->evid);
}
// Equal times fall back to evid, as do equal magnitudes and load dates below, so the order does
// not depend on how the list was arranged before.
int byTime(const void* a, const void* b)
{
    const int c = compareDouble(originTime(ev(a)), originTime(ev(b)));
    return c ? c : byEvid(a, b);
}
int byMagnitude(const void* a, const void* b)
{
    const int c = compareDouble(magnitudeOf(ev(a)), magnitudeOf(ev(b)));
    return c ? c : byEvid(a, b);
}
int byLddate(const void* a, const void* b)
{
    const int c = compareDouble(ev(a)->lddate, ev(b)->lddate);
    return c ? c : byEvid(a, b);
}

}  // namespace

int GxEventView::sortEvents(PtrList* events, long mode)
{
    // The mode is the index into this table: 0 order, 1 evid, 2 time, 3 magnitude, 4 lddate.
    // Moving an entry changes what callers get for a mode; new orders belong at the end.
    static int (*const compare[])(const void*, const void*) = {byOrder, byEvid, byTime,
                                                              byMagnitude, byLddate};
    if (!events)
        return gx_register_error(0, "GxEventView::sortEvents: no event list.\n");
    if (mode < 0 || mode >= static_cast<long>(std::size(compare)))
        return gx_register_error(0, "GxEventView::sortEvents: unknown mode %ld.\n", mode);
    events->sort(compare[mode]);
    return 0;
}

// Builds the associations and stations of the preferred origin anew on each call. Those handed out
// by an earlier call for the same origin are no longer valid, so callers must not keep pointers to
// them.
int GxEventView::refreshAssociations(GXEVEvent* event)
{
    if (!db_)
        return gx_register_error(0, "GxEventView::refreshAssociations: no database.\n");
    if (!event || !event->pref_origin)
        return gx_register_error(0,
                                 "GxEventView::refreshAssociations: event without preferred "
                                 "origin.\n");
    State& s = *state_;
    GXEVOrigin* origin = event->pref_origin;
    OriginExtras& x = s.extrasOf(origin);
    // The list and the map point into the two containers cleared after them, so they are emptied
    // first.
    x.assocList.clear();
    x.stationMap.clear();
    x.assocs.clear();
    x.stations.clear();
    const auto it = s.assocByOrid.find(origin->orid);
    if (it != s.assocByOrid.end()) {
        for (uint32_t i : it->second) {
            const AssocRow& a = s.assocs[i];
            // Associations at the same station share one station record, made at the first of
            // them. Its distance comes from that first row's delta, or is computed if the delta is
            // null.
            GXEVOriginStation* st = static_cast<GXEVOriginStation*>(x.stationMap.get(a.sta));
            if (!st) {
                const SiteRow* site = s.site(a.sta, origin->time);
                if (site && site->lat >= -90.0 && site->lon >= -360.0) {
                    x.stations.emplace_back();
                    // This pointer is kept in the map while further stations are added, so the
                    // container must not move its elements as it grows. The same holds for
                    // x.assocs below.
                    st = &x.stations.back();
                    st->origin = origin;
                    copyText(st->sta, a.sta);
                    st->lat = site->lat;
                    st->lon = site->lon;
                    st->elev = site->elev;
                    st->distance = a.delta >= 0.0 ? a.delta
                                                  : State::distance(origin, st->lat, st->lon);
                    st->predicted_P_time = State::predictedP(origin, st->distance);
                    st->predicted_S_time = -1.0;
                    st->dbsite = db_->ref(T_SITE, site->record);
                    x.stationMap.set(a.sta, st);
                }
            }
            x.assocs.emplace_back();
            GXEVAssociation& r = x.assocs.back();
            r.arid = a.arid;
            // 'd' gives 0, 'n' gives 1 and anything else gives 2, including the '-' that onAssoc()
            // sets for an empty field.
            r.defining = a.timedef == 'd' ? 0 : (a.timedef == 'n' ? 1 : 2);
            r.dbassoc = db_->ref(T_ASSOC, a.record);
            const PickRow* arrival = s.arrivals.find(a.arid);
            r.dbarrival = arrival ? db_->ref(T_ARRIVAL, arrival->record) : DbRef::invalid();
            // Null if the station has no usable site row. The association is listed all the same,
            // so readers must check the station.
            r.station = st;
            x.assocList.append(&r);
        }
    }
    origin->associations = &x.assocList;
    origin->stations = &x.stationMap;
    return 0;
}

// Lists the picks associated with the origin. A mode other than 0 adds the remaining picks from
// the 1800 seconds after the origin time.
int GxEventView::refreshDetections(GXEVOrigin* origin, int mode)
{
    if (!db_)
        return gx_register_error(0, "GxEventView::refreshDetections: no database.\n");
    if (!origin)
        return gx_register_error(0, "GxEventView::refreshDetections: no origin.\n");
    State& s = *state_;
    OriginExtras& x = s.extrasOf(origin);
    x.detectionList.clear();
    x.detections.clear();
    std::unordered_set<long> taken;
    const State::PickSource source = s.pickSource();
    const bool haveDetections = source.table == T_DETECTION;
    auto finish = [&](GXEVDetection& d) {
        GXEVDetectionStachan& st = d.station;
        st.distance = State::distance(origin, st.lat, st.lon);
        st.predicted_P_time = State::predictedP(origin, st.distance);
    };
    const auto it = s.assocByOrid.find(origin->orid);
    if (it != s.assocByOrid.end()) {
        for (uint32_t i : it->second) {
            const AssocRow& a = s.assocs[i];
            // Looks in the detections first and falls back to the arrivals for each association.
            // `table` follows the choice, so that the reference made from the record number leads
            // to the right table.
            const PickRow* p = haveDetections ? s.detections.find(a.arid) : nullptr;
            long table = T_DETECTION;
            if (!p) {
                p = s.arrivals.find(a.arid);
                table = T_ARRIVAL;
            }
            GXEVDetection d;
            if (!p || !s.makeDetection(*p, table, &d))
                continue;
            finish(d);
            // A distance given in the association replaces the computed one, and the predicted P
            // time must then be worked out again to match it.
            if (a.delta >= 0.0) {
                d.station.distance = a.delta;
                d.station.predicted_P_time = State::predictedP(origin, a.delta);
            }
            d.residual = a.timeres;
            if (a.phase[0])
                copyText(d.phase, a.phase);
            taken.insert(a.arid);
            x.detections.push_back(d);
        }
    }
    if (mode != 0) {
        State::forEachPick(source.store, origin->time, origin->time + 1800.0,
                           [&](const PickRow& p) {
                               // Skips picks already listed through an association. Picks without
                               // an arid cannot be matched that way and are not skipped.
                               if (p.arid >= 0 && taken.count(p.arid))
                                   return;
                               GXEVDetection d;
                               if (!s.makeDetection(p, source.table, &d))
                                   return;
                               finish(d);
                               // Observed minus predicted: a pick at 1065.0 with a predicted P of
                               // 1062.5 gives 2.5. Without a prediction (-1.0) the residual is
                               // 0.0.
                               d.residual = d.station.predicted_P_time > 0.0
                                                ? d.time - d.station.predicted_P_time
                                                : 0.0;
                               x.detections.push_back(d);
                           });
    }
    // Pointers are taken only when the last detection has been added, so growth of the container
    // cannot leave the list with stale ones.
    for (GXEVDetection& d : x.detections)
        x.detectionList.append(&d);
    origin->detections = &x.detectionList;
    return 0;
}

// Lists the picks of a time span without reference to an origin, so distance and predicted times
// stay at -1.0. The detections belong to the state and last only until the next call of this
// function or a clear().
int GxEventView::refreshDetections(PtrList** detections, double t0, double t1)
{
    if (!detections)
        return gx_register_error(0, "GxEventView::refreshDetections: no detection list.\n");
    if (!db_)
        return gx_register_error(0, "GxEventView::refreshDetections: no database.\n");
    State& s = *state_;
    PtrList* list = s.handOut(detections);
    s.windowDetections.clear();
    const State::PickSource source = s.pickSource();
    State::forEachPick(source.store, t0, t1, [&](const PickRow& p) {
        GXEVDetection d;
        if (!s.makeDetection(p, source.table, &d))
            return;
        d.residual = 0.0;
        // If several origins use the pick, the association read first supplies the residual and
        // the phase. A pick with no association keeps residual 0.0 and its own phase.
        const auto a = s.assocByArid.find(p.arid);
        if (p.arid >= 0 && a != s.assocByArid.end() && !a->second.empty()) {
            const AssocRow& r = s.assocs[a->second.front()];
            d.residual = r.timeres;
            if (r.phase[0])
                copyText(d.phase, r.phase);
        }
        s.windowDetections.push_back(d);
    });
    for (GXEVDetection& d : s.windowDetections)
        list->append(&d);
    return 0;
}
