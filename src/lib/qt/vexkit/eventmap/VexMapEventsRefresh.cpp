// The event map's database side: opening the event view, turning its events
// and detections into data vectors and point items, and symbol coding.
#include "VexMapEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "GxWorkerPool.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "VexMapEventsReader_p.h"
#include "VexPicker.h"
#include "gx_error.h"
#include "gx_text.h"
#include "gx_time.h"
#include "gxev_source.h"
#include "gxmoment.h"
#include "gxvector.h"

namespace {

// A new, empty one-dimensional vector in `handle`. False (handle empty)
// when it cannot be made.
bool newVector(char* handle)
{
    // The handle is an empty string until a vector exists, and it is emptied again on failure, so
    // a caller never keeps a half-made name.
    handle[0] = '\0';
    if (gxvector_create(nullptr, 1, nullptr, handle))
        return true;
    handle[0] = '\0';
    return false;
}

void appendPosition(const char* handle, double lon, double lat)
{
    // The vectors have one dimension, so each point is the longitude as x and a single y value,
    // the latitude, passed by address.
    gxvector_append(handle, -1, lon, &lat, nullptr);
}

// One point per detection, at its station.
void appendDetections(const char* handle, const PtrList* detections)
{
    // A null list counts as no detections and leaves the vector empty.
    if (!detections)
        return;
    for (void* p : *detections) {
        // Points are appended in list order with none skipped, so point i belongs to detection i.
        // The coding methods below pair them by that index.
        const auto* d = static_cast<const GXEVDetection*>(p);
        appendPosition(handle, d->station.lon, d->station.lat);
    }
}

// The value an age mode reads; other modes keep the point's value.
double codedValue(int* mode, double value, double now, double tepoch, bool has_time, double time,
                  double resid_value)
{
    // With now = 1000, tepoch = 900 and time = 400, the age mode gives 600 and the relative age
    // mode gives 500. Without a time both leave the point's value as it was.
    switch (*mode) {
    case VEX_CODING_AGE:
        return has_time ? now - time : value;
    case VEX_CODING_AGEREL:
        return has_time ? tepoch - time : value;
    case VEX_CODING_VALUE:
        return tepoch;
    // The mode is rewritten as well, so the symbol code takes the residual as a plain value. This
    // is why callers pass the mode of a private copy of the coding, never the shared one.
    case VEX_CODING_AGERESID:
        *mode = VEX_CODING_VALUE;
        return resid_value;
    default:
        return value;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The event view

int VexMapEvents::setDatabase(char* dbname)
{
    // The cast selects the const char* overload; without it this method would call itself without
    // end.
    return setDatabase(static_cast<const char*>(dbname));
}

// The new view is built and opened on the side, and the current one is dropped only once that has
// worked. A null name changes nothing and returns 0.
int VexMapEvents::setDatabase(const char* dbname)
{
    if (!dbname)
        return 0;
    GxEventView* view = nullptr;
    try {
        view = new GxEventView(nullptr);
    } catch (const char* message) {
        return gx_register_error(0, "VexMapEvents::setDatabase: new GxEventView(%s) error: %s.\n",
                                 gxev_display_name(dbname).c_str(), message);
    }
    // Opened with the window, the view reads only what falls in it. A
    // database that cannot be opened leaves the current one in place.
    view->setWindow(window_);
    if (view->openDatabase(dbname) != 0) {
        delete view;
        return gx_register_error(0, "VexMapEvents::setDatabase: configure(dbname='%s') error.\n",
                                 gxev_display_name(dbname).c_str());
    }
    // The displayed event is hidden while its records still exist; dropView then clears the event
    // pointer and the display mode.
    if (mapevents.display_mode)
        hideEvent();
    dropView();
    shownKeys_.reset();  // another catalogue: its symbols are made anew
    mapevents.evv = view;
    // A successful open counts as a good check.
    lastGoodCheck_ = gx_now();
    free(mapevents.dbname);
    mapevents.dbname = gx_strdup(dbname);

    // No events are read into points here. The old timer is retired and the pending flag set
    // before the new timer starts, so the load is already marked when it first fires.
    retireTimer();
    loadPending_ = true;
    runNewTimer();
    return 0;
}

// Forgets everything borrowed from the view, then deletes it. The point items and their vectors
// are not touched, so the map's points outlast the records they were made from. Calling it without
// a view is harmless, as deleting null does nothing.
void VexMapEvents::dropView()
{
    // Every list and record below belongs to the view.
    mapevents.events = nullptr;
    mapevents.events_detections = nullptr;
    mapevents.event_detections = nullptr;
    mapevents.event = nullptr;
    mapevents.events_ipt = -1;
    mapevents.display_mode = 0;
    delete mapevents.evv;
    mapevents.evv = nullptr;
}

// ---------------------------------------------------------------------------
// Point items

VexPolypoint* VexMapEvents::makePoints(VexViewport* vp, const char* fn)
{
    // Without a viewport there is no item and no error; callers have to cope with a null result.
    if (!vp)
        return nullptr;
    VexPolypoint* item = nullptr;
    try {
        item = new VexPolypoint(vp);
    } catch (const char* message) {
        gx_register_error(0, "%s: new VexPolypoint() error: %s.\n", fn, message);
        return nullptr;
    }
    // The item is recorded in owned_ and the caller gets the plain pointer to work with.
    owned_.emplace_back(item);
    return item;
}

// Called from rebuildEventPoints while there is no events item yet. Each item is made on its own:
// one that fails stays null and is skipped by the layer loops, and the others still appear.
void VexMapEvents::createEventItems()
{
    const char* fn = "VexMapEvents::refreshEvents";
    VexmapeventsItem& me = mapevents;
    if ((me.ppp = makePoints(map.vp, fn)))
        me.ppp->configure("outline_path", "#a0ff0000", "linewidth_path", "2", nullptr);
    if ((me.pppn = makePoints(me.nav_vp, fn)))
        me.pppn->configure("outline_path", "#80ff0000", "linewidth_path", "1", nullptr);
    // The detection refreshes may have made this item already through createDetectionItem; the
    // test keeps that one instead of adding a second.
    if (!me.ppd_event && (me.ppd_event = makePoints(map.vp, fn)))
        me.ppd_event->configure("symbol", "triangle", "size", "4", "fill", "yellow", "linewidth",
                                "-1", nullptr);
    if ((me.pps = makePoints(map.vp, fn)))
        me.pps->configure("symbol", "triangle", "outline", "#60000000", "fill", "yellow", "size",
                          "8", "linewidth", "0", nullptr);
    if ((me.ppo = makePoints(map.vp, fn)))
        me.ppo->configure("symbol", "circle", "outline", "#60000000", "fill", "#a0a0a0",
                          "linewidth", "0", nullptr);
    if ((me.ppsn = makePoints(me.nav_vp, fn)))
        me.ppsn->configure("symbol", "triangle", "outline", "#60000000", "fill", "yellow", "size",
                           "4", "linewidth", "0", nullptr);
    // The item is bound to me.vec as it is created, so the positions must be in place before this
    // method runs.
    if ((me.ppe = makeEventsItem(fn)))
        me.ppe->configure("vector", me.vec, "symbol", "circle", "outline", "#60000000", "fill",
                          "#a0a0a0", "linewidth", "0", nullptr);
    // Coding writes into the item's points, which exist only after the vector has been attached.
    setEventsCoding();

    for (VexPolypoint* item : {me.ppp, me.ppd_event, me.pps, me.ppo})
        if (item && me.layer_event)
            item->setLayer(me.layer_event);
    if (me.ppe && me.layer_events)
        me.ppe->setLayer(me.layer_events);
    for (VexPolypoint* item : {me.pppn, me.ppsn})
        if (item && me.layer_nav)
            item->setLayer(me.layer_nav);
    if (me.layer_nav)
        me.layer_nav->raise();
    // The new items are stacked over both pickers.
    raisePickers();
}

// A null handle makes an item without points, to be given its vector later. When creation fails,
// *item is left null and a later refresh tries again.
void VexMapEvents::createDetectionItem(VexPolypoint** item, const char* handle)
{
    if (!(*item = makePoints(map.vp, "VexMapEvents::refreshEventsDetections")))
        return;
    if (handle)
        (*item)->configure("vector", handle, nullptr);
    (*item)->configure("symbol", "triangle", "size", "4", "fill", "yellow", "linewidth", "-1",
                       nullptr);
    if (mapevents.layer_events)
        (*item)->setLayer(mapevents.layer_events);
    raisePickers();
}

// ---------------------------------------------------------------------------
// Refresh

int VexMapEvents::refreshEvents()
{
    VexmapeventsItem& me = mapevents;
    if (!me.evv)
        return 0;
    // The view is told about a window only when it differs from its own. If that fails, the points
    // and keys on screen stay as they are.
    if (me.evv->window() != window_ && me.evv->setWindow(window_) != 0)
        return -1;
    // The keys of the symbols shown now, as they were made (the view has
    // changed or, after a reset, emptied the records since).
    std::shared_ptr<const VexMapEventsKeys> before = shownKeys_;
    // After a reset there are no stored keys, so they are taken from the current records, and only
    // if list and points still have the same length. This has to come before the refresh below,
    // which replaces me.events.
    if (!before && me.events && me.ppe && me.events->size() == me.ppe->polypoint.npts)
        before = shownKeys();
    // The match yields indices into the points on screen. Keys that do not number the same as
    // those points would send symbols to the wrong events, so they are dropped and everything is
    // rebuilt.
    if (before && (!me.ppe || static_cast<int>(before->size()) != me.ppe->polypoint.npts))
        before.reset();
    // Every event needs a position: the points follow the list one to one.
    GxWorkerPool* pool = &GxWorkerPool::shared();
    const int rc = vexmapevents_shown_events(*me.evv, &me.events, pool);
    if (rc < 0) {
        gx_register_error(0, "VexMapEvents::refreshEvents: evv->refreshEvents() error.\n");
        return rc;
    }
    windowTotal_ = me.evv->windowTotal();
    shownKeys_ = vexmapevents_keys(me.events, pool);
    if (!before) {
        // -1 marks a full rebuild, as opposed to an update of the points already there.
        lastAppended_ = -1;
        return rebuildEventPoints();
    }
    // With A, B, C shown and A, B, C, D now, from is 0, 1, 2, -1 and appended is true. If B
    // changed instead, from is 0, -1, 2 and appended is false. Only the entries with -1 need a new
    // symbol.
    std::vector<int> from;
    const bool appended = vexmapevents_match(*before, *shownKeys_, &from);
    applyEventPoints(from, appended);
    return 0;
}

// Makes all positions and symbols anew, for when nothing on screen can be matched. The vector
// comes first because both branches attach it to the item.
int VexMapEvents::rebuildEventPoints()
{
    VexmapeventsItem& me = mapevents;
    if (!newEventPositions())
        return gx_register_error(0, "VexMapEvents::refreshEvents: gxvector_create(vec) error.\n");

    if (me.ppe) {
        me.ppe->configure("vector", me.vec, nullptr);
        // Attaching the vector comes first, as coding fills the points the item then holds. The
        // other branch needs no such call: createEventItems codes its points itself.
        setEventsCoding();
    } else {
        createEventItems();
    }
    return 0;
}

int VexMapEvents::refreshEventsDetections()
{
    VexmapeventsItem& me = mapevents;
    if (!me.evv || !me.show_detections)
        return 0;
    freeVector(me.vecd_events);
    if (!newVector(me.vecd_events))
        return gx_register_error(
            0, "VexMapEvents::refreshEventsDetections: gxvector_create(vecd_events) error.\n");
    const double now = gx_now();
    // With max_age_detections at 600 and now at 100000, detections from 99400 to 100010 are read.
    // The ten seconds beyond now let in detections stamped slightly ahead of this clock.
    const int rc =
        me.evv->refreshDetections(&me.events_detections, now - me.max_age_detections, now + 10.0);
    if (rc < 0) {
        gx_register_error(0, "VexMapEvents::refreshEventsDetections: evv->refreshDetections() error.\n");
        return rc;
    }
    // An empty result still gives a vector, and attaching it below clears the points of the
    // previous refresh.
    appendDetections(me.vecd_events, me.events_detections);

    if (!me.ppd_events)
        createDetectionItem(&me.ppd_events, me.vecd_events);
    else
        me.ppd_events->configure("vector", me.vecd_events, nullptr);
    // The selected event's item is prepared here without a vector; refreshEventDetections attaches
    // one later.
    if (!me.ppd_event)
        createDetectionItem(&me.ppd_event, nullptr);
    // Has to follow the attachment of the vector, since the number of points coded is read from
    // the item.
    setEventsDetectionsCoding();
    return 0;
}

int VexMapEvents::refreshEventDetections()
{
    // Needs a displayed event with a preferred origin and detections switched on; otherwise there
    // is nothing to do, which is not an error.
    VexmapeventsItem& me = mapevents;
    if (!me.evv || !me.show_detections || !me.event || !me.display_mode || !me.event->pref_origin)
        return 0;
    freeVector(me.vecd_event);
    if (!newVector(me.vecd_event))
        return gx_register_error(
            0, "VexMapEvents::refreshEventDetections: gxvector_create(vecd_event) error.\n");
    GXEVOrigin* origin = me.event->pref_origin;
    const int rc = me.evv->refreshDetections(origin, 0);
    if (rc < 0) {
        gx_register_error(0, "VexMapEvents::refreshDetections: evv->refreshDetections() error.\n");
        return rc;
    }
    // The list is the origin's own and is only borrowed here, so it must not be used once the view
    // is dropped.
    me.event_detections = origin->detections;
    appendDetections(me.vecd_event, me.event_detections);

    if (!me.ppd_event)
        createDetectionItem(&me.ppd_event, me.vecd_event);
    else
        me.ppd_event->configure("vector", me.vecd_event, nullptr);
    // Null stands for the selected event's preferred origin, the same origin whose detections were
    // just read.
    setEventDetectionsCoding(nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Coding

void VexMapEvents::setEventsCoding()
{
    VexmapeventsItem& me = mapevents;
    if (!me.evv || !me.events || !me.ppe)
        return;
    const double now = gx_now();
    // Point i shows event i. The smaller count keeps the loop inside both when list and item
    // differ in length.
    const int n = std::min(me.events->size(), me.ppe->polypoint.npts);
    symbolsCoded_ += n;
    for (int i = 0; i < n; ++i) {
        auto* ev = static_cast<GXEVEvent*>(me.events->get(i));
        // Every event gets the same reference time, while the plain age mode reads the clock again
        // inside makeSymbols. Events without a preferred origin were left out when the list was
        // made.
        makeSymbols(&me.events_coding, ev->pref_origin, ev->pref_moment, now,
                    &me.ppe->polypoint.point[i]);
    }
}

void VexMapEvents::setEventCoding(GXEVEvent* event)
{
    VexmapeventsItem& me = mapevents;
    // The selected event is drawn as a single point, so the item must already hold one before it
    // can be coded.
    if (!me.evv || !event || !event->pref_origin || !me.ppo || me.ppo->polypoint.npts < 1)
        return;
    makeSymbols(&me.event_coding, event->pref_origin, event->pref_moment, gx_now(),
                &me.ppo->polypoint.point[0]);
}

void VexMapEvents::setEventsDetectionsCoding()
{
    VexmapeventsItem& me = mapevents;
    if (!me.evv || !me.events_detections || !me.ppd_events)
        return;
    const double now = gx_now();
    const int n = std::min(me.events_detections->size(), me.ppd_events->polypoint.npts);
    for (int i = 0; i < n; ++i)
        makeSymbols(&me.events_detections_coding,
                    static_cast<GXEVDetection*>(me.events_detections->get(i)), now,
                    &me.ppd_events->polypoint.point[i]);
}

void VexMapEvents::setEventDetectionsCoding(GXEVOrigin* origin)
{
    VexmapeventsItem& me = mapevents;
    if (!me.evv || !me.event_detections || !me.ppd_event)
        return;
    // For an origin at 10000 the reference time is 11800, so a detection at 10300 has a relative
    // age of 1500 however long ago the event was. Without any origin the current time serves.
    if (!origin && me.event)
        origin = me.event->pref_origin;
    // The selected event's detections are aged from half an hour after it.
    const double tepoch = origin ? origin->time + 1800.0 : gx_now();
    const int n = std::min(me.event_detections->size(), me.ppd_event->polypoint.npts);
    for (int i = 0; i < n; ++i)
        makeSymbols(&me.event_detections_coding,
                    static_cast<GXEVDetection*>(me.event_detections->get(i)), tepoch,
                    &me.ppd_event->polypoint.point[i]);
}

namespace {

// The beachball tensor (pp, tt, rr, -tp, -rp, rt) of the double couple of
// the origin's preferred mechanism, from its first nodal plane that is whole.
bool mechanismTensor(const GXEVOrigin* origin, double out[6])
{
    // A missing origin or mechanism leaves m null, the loop does not run and out is untouched.
    const GXEVMechanism* m = origin ? origin->pref_mechanism : nullptr;
    for (int i = 0; m && i < 2; ++i) {
        const double s = m->strike[i], d = m->dip[i], r = m->rake[i];
        // -999.0 marks an angle that is not set. One NaN or infinite angle makes the sum
        // non-finite, so a single test covers all three.
        if (s == -999.0 || d == -999.0 || r == -999.0 || !std::isfinite(s + d + r))
            continue;
        double t[6];  // rr tt pp rt rp tp
        // The moment is fixed at 1.0, as only the shape of the mechanism is wanted. If t came out
        // as 1, 2, 3, 4, 5, 6, the reordered tensor would be 3, 2, 1, -6, -5, 4.
        double_couple(s, d, r, 1.0, t);
        const double shown[6] = {t[2], t[1], t[0], -t[5], -t[4], t[3]};
        std::memcpy(out, shown, sizeof shown);
        return true;
    }
    return false;
}

}  // namespace

int VexMapEvents::makeSymbols(VexpolypointCoding* coding, GXEVOrigin* origin, GXEVMoment* moment,
                              double tepoch, VexpolypointPoint* point)
{
    if (!coding || !point)
        return 0;
    if (moment) {
        // The order the beachball drawing takes: pp, tt, rr, -tp, -rp, rt.
        static const char* const fields[] = {"tmpp", "tmtt", "tmrr", "tmtp", "tmrp", "tmrt"};
        static const double signs[] = {1, 1, 1, -1, -1, 1};
        double m[6];
        bool ok = true;
        // The loop stops at the first component that is missing or not finite; a tensor is used
        // whole or not at all.
        for (int k = 0; k < 6 && ok; ++k) {
            ok = gx_db_get_double(moment->dbmt, fields[k], &m[k]) == 0 && std::isfinite(m[k]);
            m[k] *= signs[k];
        }
        if (ok)
            return makeSymbols(coding, origin, m, tepoch, point);
        // An unreadable tensor row: drawn like an event without one.
        gx_clear_register(0);
    }
    // The cast is needed: a bare nullptr would match this overload better, because origin is not
    // const, and the call would recurse without end.
    return makeSymbols(coding, origin, static_cast<const double*>(nullptr), tepoch, point);
}

int VexMapEvents::makeSymbols(VexpolypointCoding* coding, const GXEVOrigin* origin,
                              const double* moment, double tepoch, VexpolypointPoint* point)
{
    if (!coding || !point)
        return 0;
    if (moment)
        std::memcpy(point->m, moment, sizeof point->m);
    // A measured tensor wins. The mechanism is tried only without one and only when the option is
    // on, and it writes straight into the point.
    const bool tensor = moment || (mapevents.events_mechanism_beachballs &&
                                   mechanismTensor(origin, point->m));

    VexpolypointCoding copy = *coding;  // shares the colours; only read
    if (copy.symbol == VEX_SYMBOL_BEACHBALL && !tensor) {
        // The coding is recognised by its address, so callers must pass the member itself for the
        // fallback to apply. A copy, or any other coding, keeps the beachball symbol even without
        // a tensor.
        const VexpolypointCoding* fallback =
            coding == &mapevents.events_coding  ? &mapevents.events_fallback_coding
            : coding == &mapevents.event_coding ? &mapevents.event_fallback_coding
                                                : nullptr;
        if (fallback) {
            // Only symbol and size come from the fallback; colour and fader stay those of the
            // coding asked for.
            copy.symbol = fallback->symbol;
            copy.size = fallback->size;
            copy.size_constant = fallback->size_constant;
        }
    }
    if (copy.color == VEX_COLOR_DEPTH && origin)
        point->color_value = origin->depth;

    const double now = gx_now();
    const bool has_time = origin != nullptr;
    const double time = origin ? origin->time : 0.0;
    // An origin has no residual, so the reference time is passed in its place. Both calls may
    // change the modes in the copy, and the magnitude tests below look at the modes as they then
    // stand.
    point->size_value =
        codedValue(&copy.size, point->size_value, now, tepoch, has_time, time, tepoch);
    point->fader_value =
        codedValue(&copy.fader, point->fader_value, now, tepoch, has_time, time, tepoch);
    // The magnitude mode reads the preferred magnitude; NaN without one.
    const double magnitude =
        origin && origin->pref_magnitude ? origin->pref_magnitude->magnitude : std::nan("");
    // NaN is written too, so a point that is coded again does not keep the magnitude of an earlier
    // origin.
    if (copy.size == VEX_CODING_MAG)
        point->size_value = magnitude;
    if (copy.fader == VEX_CODING_MAG)
        point->fader_value = magnitude;
    VexPolypoint::makeSymbol(&copy, point);
    return 0;
}

int VexMapEvents::makeSymbols(VexpolypointCoding* coding, GXEVDetection* detection, double tepoch,
                              VexpolypointPoint* point)
{
    if (!coding || !point || !detection)
        return 0;
    VexpolypointCoding copy = *coding;
    const double now = gx_now();
    // The sign of the residual is dropped, so -2.5 and 2.5 are coded alike.
    const double resid = std::fabs(detection->residual);
    point->size_value =
        codedValue(&copy.size, point->size_value, now, tepoch, true, detection->time, resid);
    point->fader_value =
        codedValue(&copy.fader, point->fader_value, now, tepoch, true, detection->time, resid);
    VexPolypoint::makeSymbol(&copy, point);
    return 0;
}

int VexMapEvents::setEventsBackground(int background_type)
{
    VexmapeventsItem& me = mapevents;
    // Nothing happens without an events item, for a negative type or for the type already set,
    // which spares a needless repaint.
    if (!me.ppe || background_type < 0 || background_type == me.events_background)
        return 0;
    // A type outside the three known ones gives no gain string and is ignored, leaving the stored
    // background as it was.
    const char* gain = background_type == VEXMAPEVENTS_BACKGROUND_HIDDEN   ? "fdg=0.0"
                       : background_type == VEXMAPEVENTS_BACKGROUND_FAINT  ? "fdg=0.2"
                       : background_type == VEXMAPEVENTS_BACKGROUND_NORMAL ? "fdg=1.0"
                                                                           : nullptr;
    if (!gain)
        return 0;
    configure("events_coding", gain, nullptr);
    markStale(me.layer_events);
    update();
    // Stored only after the gain has been passed on, since the test at the top skips any type
    // recorded here.
    me.events_background = background_type;
    return 0;
}
