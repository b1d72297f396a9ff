// Event selection: the hooks into the map's navigation, showing and hiding
// an event, and the display of an origin's stations and great-circle paths.
#include "VexMapEvents.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "gx_error.h"
#include "gx_sphere.h"
#include "gx_time.h"
#include "gxvector.h"

namespace {

// Accepts null, so callers can pass items that were not created without testing each one.
void setShown(QWidget* widget, bool shown)
{
    if (widget)
        widget->setVisible(shown);
}

}  // namespace

// ---------------------------------------------------------------------------
// Navigation hooks

int VexMapEvents::hitIndex(VexPolypoint* item, int x, int y)
{
    if (!item)
        return -1;
    // The list that findInside() returns is owned here and freed on return. Of several points
    // under the pointer the last in the list is taken; a null or empty list gives -1.
    const std::unique_ptr<QList<int>> hits(item->findInside(x, y));
    return hits && !hits->isEmpty() ? hits->last() : -1;
}

// Runs a state machine kept in mouse_state. From NONE, a press on an event selects it (CLICKED)
// and a Shift-hover previews it (HOVER); a press during a preview turns it into a selection, and a
// press on the selected origin symbol goes back to NONE. The result is 2 when a press changed the
// state and 0 otherwise, also for a move that starts or ends a preview.
int VexMapEvents::mouseCallback(int type, void*, QEvent* event)
{
    VexmapeventsItem& me = mapevents;
    if (!me.evv || !event || type < 0 || type > VEX_KEY_PRESS)
        return 0;
    if (type != VEX_MOUSE_PRESS && type != VEX_MOUSE_MOVE)
        return 0;
    auto* e = static_cast<QMouseEvent*>(event);
    const int x = e->pos().x();
    const int y = e->pos().y();

    if (type == VEX_MOUSE_PRESS) {
        switch (me.mouse_state) {
        case VEXMAPEVENTS_MOUSE_HOVER:
            // The preview is already on display, so the press keeps it without a hit test or
            // another showEvent().
            me.mouse_state = VEXMAPEVENTS_MOUSE_CLICKED;
            return 2;
        case VEXMAPEVENTS_MOUSE_CLICKED:
            // While an event is selected, a press elsewhere is ignored, even one on another event;
            // the current one must be dismissed first.
            if (hitIndex(me.ppo, x, y) < 0)
                return 0;
            setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
            hideEvent();
            me.mouse_state = VEXMAPEVENTS_MOUSE_NONE;
            return 2;
        default: {
            const int index = hitIndex(me.ppe, x, y);
            if (index < 0)
                return 0;
            // Passing 0 for nocenter lets a click recentre the map when auto_center is set. The
            // preview below passes 1, so the map does not move under a hovering pointer.
            showEvent(index, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
            me.mouse_state = VEXMAPEVENTS_MOUSE_CLICKED;
            return 2;
        }
        }
    }

    // Mouse move: a preview ends when the pointer leaves the origin symbol;
    // Shift-hovering another event previews it.
    if (me.mouse_state == VEXMAPEVENTS_MOUSE_HOVER && hitIndex(me.ppo, x, y) < 0) {
        setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
        hideEvent();
        me.mouse_state = VEXMAPEVENTS_MOUSE_NONE;
    }
    if (me.mouse_state != VEXMAPEVENTS_MOUSE_CLICKED && (e->modifiers() & Qt::ShiftModifier)) {
        const int index = hitIndex(me.ppe, x, y);
        // Without the comparison with events_ipt, each move over the same symbol would build the
        // whole display again.
        if (index >= 0 && index != me.events_ipt) {
            showEvent(index, VEXMAPEVENTS_BACKGROUND_FAINT, 1);
            me.mouse_state = VEXMAPEVENTS_MOUSE_HOVER;
        }
    }
    return 0;
}

int VexMapEvents::postmouseCallback(int type, void*, QEvent*)
{
    // The navigator's outline follows every navigation step: the paint
    // callback runs after the next draw.
    if (type == VEX_MOUSE_PRESS || type == VEX_MOUSE_RELEASE || type == VEX_MOUSE_MOVE ||
        type == VEX_KEY_PRESS)
        map.vp->setPaintStale();
    return 0;
}

// ---------------------------------------------------------------------------
// Showing and hiding an event

void VexMapEvents::showEvent(int index, int background_type, int nocenter)
{
    // index is a position in the events list, or -1 for its last entry. Order matters below:
    // associations are refreshed before stations and paths are built from them, and events_ipt is
    // set once the items hold the new event.
    VexmapeventsItem& me = mapevents;
    if (!me.events)
        return;
    // A redisplay (-2) keeps the view where the user put it. After an index
    // outside the list nothing is selected but the display is still on:
    // the redisplay then shows the last event.
    if (index == -2) {
        if (me.display_mode != 1)
            return;
        index = me.events_ipt;
        nocenter = 1;
    }
    setEventsBackground(background_type);
    if (index == -1)
        index = me.events->size() - 1;
    auto* event = static_cast<GXEVEvent*>(me.events->get(index));
    // Cleared before the checks below, so an event without a preferred origin or a failed
    // gxvector_create() leaves no index selected.
    me.events_ipt = -1;
    me.event = event;
    if (!event || !event->pref_origin)
        return;

    me.display_mode = 1;
    me.evv->refreshAssociations(event);
    GXEVOrigin* origin = event->pref_origin;
    if (me.auto_center && !nocenter) {
        // The centre is passed as text with longitude first: lon 12.5 and lat 41.25 become
        // "12.500000 41.250000".
        char center[128];
        snprintf(center, sizeof center, "%f %f", origin->lon, origin->lat);
        map.vp->configure("center", center, nullptr);
        setMaplayersStale();
        map.vp->update();
    }
    displayOriginStations(origin);

    // The origin symbol is a vector with a single point, longitude as x and latitude as y. The
    // vector just hands the point over and is freed once ppo has been configured.
    char handle[GXVECTOR_HANDLE_SIZE] = "";
    if (!gxvector_create(nullptr, 1, nullptr, handle)) {
        gx_complain(0, "VexMapEvents::showEvent: gxvector_create() error.\n");
        return;
    }
    const double lat = origin->lat;
    gxvector_append(handle, -1, origin->lon, &lat, nullptr);
    if (me.ppo)
        me.ppo->configure("vector", handle, nullptr);
    gxvector_free(handle);
    setEventCoding(event);
    setShown(me.ppo, true);

    setShown(me.pps, true);
    setShown(me.ppp, true);
    setShown(me.ppd_event, true);
    setShown(me.ppd_events, false);
    stackSelectedOnTop();
    if (me.layer_event) {
        me.layer_event->show();
        me.layer_event->setStale();
    }
    me.events_ipt = index;
    update();

    // The navigator's items follow the display whether or not it is shown,
    // so that showing it later shows the right event.
    setShown(me.ppsn, true);
    setShown(me.pppn, true);
    if (navShown()) {
        markStale(me.layer_nav);
        me.nav_vp->update();
    }
}

void VexMapEvents::stackSelectedOnTop()
{
    VexmapeventsItem& me = mapevents;
    if (!me.selected_on_top || !me.ppe)
        return;
    // The events item goes just under the lowest of the selected event's
    // items (paths, detections, stations, origin); the rest keep their place.
    if (me.layer_events && me.layer_event && me.layer_events != me.layer_event &&
        me.layer_events->parentWidget() == me.layer_event->parentWidget())
        me.layer_events->stackUnder(me.layer_event);
    // stackUnder() works between siblings, so items with another parent are left out.
    QWidget* parent = me.ppe->parentWidget();
    if (!parent)
        return;
    const QObjectList& children = parent->children();
    // Children are listed from bottom to top, and the reference sees each restacking at once. With
    // the order ppp, ppd_event, ppe, pps, the first pass moves ppe below ppp; the later items then
    // lie above it and nothing more moves.
    for (QWidget* item : {static_cast<QWidget*>(me.ppp), static_cast<QWidget*>(me.ppd_event),
                          static_cast<QWidget*>(me.pps), static_cast<QWidget*>(me.ppo)})
        if (item && item->parentWidget() == parent &&
            children.indexOf(item) < children.indexOf(me.ppe))
            me.ppe->stackUnder(item);
}

void VexMapEvents::hideEvent()
{
    // Undoes the display made by showEvent() but leaves mouse_state and the background to the
    // caller; mouseCallback() sets both around this call.
    VexmapeventsItem& me = mapevents;
    for (QWidget* item : {static_cast<QWidget*>(me.pps), static_cast<QWidget*>(me.ppp),
                          static_cast<QWidget*>(me.ppd_event), static_cast<QWidget*>(me.ppo)})
        setShown(item, false);
    setShown(me.ppd_events, true);
    markStale(me.layer_events);
    if (me.layer_event) {
        me.layer_event->hide();
        me.layer_event->setStale();
    }
    // With display_mode at 0, a later showEvent(-2) returns at once instead of bringing the event
    // back.
    me.events_ipt = -1;
    me.event = nullptr;
    me.display_mode = 0;
    update();

    setShown(me.ppsn, false);
    setShown(me.pppn, false);
    if (navShown()) {
        markStale(me.layer_nav);
        me.nav_vp->update();
    }
}

// ---------------------------------------------------------------------------
// Stations and paths

int VexMapEvents::compareStationDistance(const VexmapeventsOriginStation* a,
                                         const VexmapeventsOriginStation* b)
{
    return static_cast<int>((a->distance - b->distance) * 1000.0);
}

QList<Vex_XY>* VexMapEvents::greatCirclePath(double lat1, double lon1, double lat2, double lon2,
                                             int n)
{
    // At least one step, since n is a divisor in the loop.
    if (n < 1)
        n = 1;
    constexpr double rad = M_PI / 180.0;
    lat1 *= rad;
    lon1 *= rad;
    lat2 *= rad;
    lon2 *= rad;
    double delta = 0.0, azimuth = 0.0;
    gx_sphere_dist_az(lat1, lon1, lat2, lon2, &delta, &azimuth);
    // The caller owns the list. It holds n + 1 points from the first place to the second, so n =
    // 100 gives 101 points, with longitude as x and latitude as y, in degrees again.
    auto* path = new QList<Vex_XY>;
    path->reserve(n + 1);
    for (int i = 0; i <= n; ++i) {
        double lat = lat1, lon = lon1;
        gx_sphere_destination(lat1, lon1, i * delta / n, azimuth, &lat, &lon);
        path->append(Vex_XY{lon / rad, lat / rad});
    }
    return path;
}

void VexMapEvents::displayOriginStations(GXEVOrigin* origin)
{
    VexmapeventsItem& me = mapevents;
    for (VexPolypoint* item : {me.ppp, me.pppn})
        if (item)
            item->configure("points_free", "1", nullptr);
    if (!origin)
        return;

    // One entry per station code; a defining association wins over any
    // other, an associated one over the rest.
    std::map<std::string, VexmapeventsOriginStation> entries;
    if (origin->associations) {
        for (void* p : *origin->associations) {
            const auto* assoc = static_cast<const GXEVAssociation*>(p);
            if (!assoc || !assoc->station)
                continue;
            const GXEVOriginStation* st = assoc->station;
            // Position and distance come from the first association found for a code; later ones
            // can change just the defining value.
            auto found = entries.find(st->sta);
            if (found == entries.end()) {
                VexmapeventsOriginStation entry{};
                snprintf(entry.sta, sizeof entry.sta, "%s", st->sta);
                entry.lat = st->lat;
                entry.lon = st->lon;
                entry.distance = st->distance;
                entry.defining = assoc->defining;
                entries.emplace(st->sta, entry);
                continue;
            }
            // Here 0 marks a defining association and 1 an associated one. Values 2, 1, 0 in turn
            // end at 0, and 0 followed by 1 stays at 0; any other value leaves the entry as it is.
            int& defining = found->second.defining;
            if (assoc->defining == 0)
                defining = 0;
            else if (assoc->defining == 1 && defining != 0)
                defining = 1;
        }
    }

    char handle[GXVECTOR_HANDLE_SIZE] = "";
    if (!gxvector_create(nullptr, 1, nullptr, handle))
        return;

    std::vector<VexmapeventsOriginStation> stations;
    stations.reserve(entries.size());
    for (const auto& entry : entries)
        stations.push_back(entry.second);
    // The map yields the stations in code order, and the stable sort keeps that order where the
    // comparison gives 0.
    std::stable_sort(stations.begin(), stations.end(),
                     [](const VexmapeventsOriginStation& a, const VexmapeventsOriginStation& b) {
                         return compareStationDistance(&a, &b) < 0;
                     });

    for (const VexmapeventsOriginStation& st : stations) {
        // Points enter the vector in sorted order, which the symbol coding at the end relies on:
        // point i of pps must belong to stations[i].
        gxvector_append(handle, -1, st.lon, &st.lat, nullptr);
        // The list is lent to both items and freed at the end of each round, so they must not keep
        // the pointer.
        const std::unique_ptr<QList<Vex_XY>> path(
            greatCirclePath(origin->lat, origin->lon, st.lat, st.lon, 100));
        for (VexPolypoint* item : {me.ppp, me.pppn})
            if (item)
                item->configurePointer("path_add<QList>", path.get());
    }

    refreshEventDetections();

    for (VexPolypoint* item : {me.pps, me.ppsn})
        if (item)
            item->configure("vector", handle, nullptr);
    gxvector_free(handle);

    if (!me.pps)
        return;
    const double now = gx_now();
    // Bounded by the points pps really holds, so the loop cannot run past them if it took fewer
    // than were sent.
    const int n = std::min(static_cast<int>(stations.size()), me.pps->polypoint.npts);
    for (int i = 0; i < n; ++i) {
        VexpolypointCoding* coding = stations[i].defining == 0 ? &me.event_stations_coding_defining
                                     : stations[i].defining == 1
                                         ? &me.event_stations_coding_associated
                                         : &me.event_stations_coding_other;
        makeSymbols(coding, static_cast<GXEVOrigin*>(nullptr), nullptr, now,
                    &me.pps->polypoint.point[i]);
    }
}
