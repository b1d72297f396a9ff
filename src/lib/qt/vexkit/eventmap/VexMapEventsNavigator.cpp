// The navigator inset, the refresh timer and the periodic check of the
// event view for changed tables.
#include "VexMapEvents.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "KeyedMap.h"
#include "VexLayer.h"
#include "VexPicker.h"
#include "gx_error.h"
#include "vexkit_transform.h"

namespace {

// configure() takes its values as text; this gives six decimals and no exponent, so 12.5 becomes
// "12.500000".
std::string formatDouble(double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// Navigator

int VexMapEvents::createNav()
{
    VexmapeventsItem& me = mapevents;
    // A second call succeeds without building anything, so the paint callback and the picker
    // bindings are not registered twice.
    if (me.nav_vp)
        return 0;
    // A sibling of the main viewport; a main viewport without parent has a
    // navigator without parent. Never the main viewport's own child: its
    // items and pickers would cover it.
    try {
        me.nav_vp = new VexViewport(map.vp->parentWidget());
    } catch (const char* message) {
        return gx_register_error(0, "VexMapEvents::createNav: new VexViewport(nav) error: %s.\n",
                                 message);
    }
    owned_.emplace_back(me.nav_vp);
    me.nav_vp->configure("wtran", "merc", "xleft", "-300.0", "xright", "75.0", "ybottom", "-75.0",
                         "ytop", "75.0", "mleft", "2", "mright", "2", "mbottom", "2", "mtop", "2",
                         "constant_aspect", "1.0", "center_yscale", "yes", "fill", "",
                         "fill_frame", "darkgray", nullptr);

    map.vp->registerPaintCallback(&VexMapEvents::paintCallback, this);

    try {
        me.nav = new VexMap(me.nav_vp);
    } catch (const char* message) {
        return gx_register_error(0, "VexMapEvents::createNav: new VexMap(nav) error: %s.\n",
                                 message);
    }
    me.nav->configure("picker_name", "nav_mappicker", nullptr);
    me.nav->configure("maplayer_definitions", VEXMAPEVENTS_NAV_MAPLAYER_DEFINITIONS, nullptr);
    me.nav->configure("define_maplayers_template", VEXMAPEVENTS_NAV_TEMPLATE_VECTOR, nullptr);
    me.nav->configure("maplayers_template", "vector", nullptr);
    me.nav->createPicker();

    // What the navigator map made under those names.
    const VexMapLayerParams* coasts = me.nav->maplayerParams("coasts");
    // The layer and the picker belong to the navigator map. Only pointers are kept here, and both
    // are checked before use because the bindings and the outline below depend on them.
    me.layer_nav = coasts ? coasts->vex_layer : nullptr;
    me.pickern = me.nav->map.picker;
    if (!me.layer_nav || !me.pickern)
        return gx_register_error(0, "VexMapEvents::createNav: the navigator has no %s.\n",
                                 me.layer_nav ? "picker" : "layer");

    try {
        me.ppb = new VexPolypoint(me.nav_vp);
    } catch (const char* message) {
        return gx_register_error(
            0, "VexMapEvents::createNav: new VexPolypoint(nav) error: %s.\n", message);
    }
    owned_.emplace_back(me.ppb);
    me.ppb->configure("fill_path", "#20ff0000", "outline_path", "#40000000", nullptr);
    me.ppb->setLayer(me.layer_nav);

    // The picker is raised after the layer so that it ends on top and gets the mouse events.
    me.layer_nav->raise();
    me.pickern->raise();
    for (const char* event : {"mousePressEvent", "mouseMoveEvent", "mouseReleaseEvent"})
        me.pickern->bind(event, &VexMapEvents::navigatorCallback, this);
    return 0;
}

bool VexMapEvents::navShown() const
{
    return mapevents.nav_vp && !mapevents.nav_vp->isHidden();
}

// The layer, the picker and the viewport are switched together, since hiding the viewport alone
// would not cover widgets that are not its children. A layer or picker not made yet is skipped.
void VexMapEvents::setNavVisible(bool visible)
{
    VexmapeventsItem& me = mapevents;
    if (!me.nav_vp)
        return;
    for (QWidget* widget : {static_cast<QWidget*>(me.layer_nav), static_cast<QWidget*>(me.pickern),
                            static_cast<QWidget*>(me.nav_vp)})
        if (widget)
            widget->setVisible(visible);
}

// The order matters: the main map's picker comes up first, then the navigator's above it, or
// clicks on the inset would go to the main map.
void VexMapEvents::raisePickers()
{
    raisePicker();
    if (mapevents.pickern)
        mapevents.pickern->raise();
}

// A resize first gives the inset its new geometry and then goes on to the visibility step; a stale
// paint does that second step alone. Other events are ignored.
int VexMapEvents::paintCallback(int event, Gx_ClientData clientData, QEvent* qevent)
{
    // The client data may name a map that is already gone, so this test has to come before the
    // cast and any access.
    if (!isLive(clientData))
        return 0;
    auto* self = static_cast<VexMapEvents*>(clientData);
    if (!self->mapevents.nav_vp)
        return 0;
    VexmapeventsItem& me = self->mapevents;
    if (event == VEX_RESIZE) {
        const int width = qevent ? static_cast<QResizeEvent*>(qevent)->size().width()
                                 : self->map.vp->width();
        // The inset takes a fifth of the width, at most 400 pixels, at a ratio of 4 to 3. A width
        // of 1200 gives 240 by 180, and 3000 gives 400 by 300. A width of 499 gives 99, which is
        // under the minimum of 100, so the inset is hidden.
        const int nw = std::min(static_cast<int>(width * 0.2), 400);
        if (nw < 100) {
            self->setNavVisible(false);
            return 0;
        }
        const int nh = static_cast<int>(nw * 0.75);
        // The top-left corner of the window.
        me.nav_vp->setGeometry(0, 0, nw, nh);
    } else if (event != VEX_PAINT_STALE) {
        return 0;
    }
    switch (me.show_nav) {
    case VEXMAPEVENTS_NAV_ON:
        self->setNavVisible(true);
        self->showEvent(-2, -1, 0);
        self->refreshNav();
        break;
    case VEXMAPEVENTS_NAV_AUTO:
        self->refreshNavVisibility();
        self->refreshNav();
        break;
    default:
        self->setNavVisible(false);
        break;
    }
    return 0;
}

// Makes the same choice as paintCallback() but leaves the outline alone; refreshNav() must follow
// where the main map's extent has changed.
void VexMapEvents::refreshNavVisibility()
{
    VexmapeventsItem& me = mapevents;
    if (!me.nav_vp)
        return;
    switch (me.show_nav) {
    case VEXMAPEVENTS_NAV_ON:
        setNavVisible(true);
        showEvent(-2, -1, 0);
        break;
    case VEXMAPEVENTS_NAV_AUTO: {
        int w, h;
        double xstart, xend, xscale, ystart, yend, yscale;
        // When the scales cannot be read, the navigator keeps the visibility it had.
        if (vexkit_get_scales(&map.vp->viewport, &w, &h, &xstart, &xend, &xscale, &ystart, &yend,
                              &yscale) != 0)
            break;
        // Zoomed out to half the globe or more, the main map shows it all.
        if (std::fabs(xend - xstart) >= 180.0) {
            setNavVisible(false);
        } else {
            setNavVisible(true);
            showEvent(-2, -1, 0);
        }
        break;
    }
    default:
        setNavVisible(false);
        break;
    }
}

// Redraws the outline of the main map's extent on the navigator. It does nothing until createNav()
// has made both the viewport and the outline item.
void VexMapEvents::refreshNav()
{
    VexmapeventsItem& me = mapevents;
    if (!me.nav_vp || !me.ppb)
        return;
    // The point item takes over the outline's path; the record is ours.
    if (const std::unique_ptr<VexPolypointPath> outline{map.vp->getWcoordsBB(100)}) {
        // A refused path was not taken over, so it is freed here; the unique_ptr frees just the
        // record around it.
        if (me.ppb->configurePointer("path", outline.get()) != 0)
            delete outline->path;
    }
    // A hidden navigator gets the new outline but no repaint.
    if (navShown()) {
        markStale(me.layer_nav);
        me.nav_vp->update();
    }
}

int VexMapEvents::navigatorCallback(int event, Gx_ClientData clientData, QEvent* qevent)
{
    if (auto* self = static_cast<VexMapEvents*>(clientData))
        self->navigatorEvent(event, qevent);
    return 0;
}

// Turns a pixel of the navigator into longitude and latitude and centres the main map there. A
// point that cannot be converted, in either viewport, leaves the main map where it is. The caller
// must make sure that the navigator viewport exists.
void VexMapEvents::moveMainMapTo(int x, int y)
{
    VexViewport* nav_vp = mapevents.nav_vp;
    VexViewport* vp = map.vp;
    double lon, lat;
    if (nav_vp->wcoords(x, y, &lon, &lat, 0) != 0)
        return;
    const VexviewportItem& r = vp->viewport;
    // This projection is moved by setting its reference point; the others are shifted by pixels.
    if (r.wtran == VEX_WTRAN_EDP) {
        vp->configure("latr", formatDouble(lat).c_str(), "lonr", formatDouble(lon).c_str(),
                      nullptr);
    } else {
        double px, py;
        if (vp->pcoords(lon, lat, &px, &py, 0) != 0)
            return;
        const int pw = r.w - r.mleft - r.mright;
        const int ph = r.h - r.mbottom - r.mtop;
        // The shift is the distance from the centre of the plot area, margins excluded. With a
        // width of 800 and margins of 20 and 30, the area is 750 wide and its centre is at 20 +
        // 375 = 395, so a target at 500 gives a shift of 105.
        const double xshift = px - (r.mleft + pw / 2);
        const double yshift = py - (r.mtop + ph / 2);
        vp->configure("xtranslate", formatDouble(xshift).c_str(), "ytranslate",
                      formatDouble(yshift).c_str(), nullptr);
        // The shift has to be set before it is applied, hence two calls in this order.
        vp->configure("xtranslate", "apply", "ytranslate", "apply", nullptr);
    }
    setMaplayersStale();
    vp->setPaintStale();
    vp->update();
}

// Runs one drag at a time through navState_: 0 is idle, 3 pans the navigator itself, 4 moves the
// main map. A left press starts a drag, with Shift choosing the pan, and a release ends it.
int VexMapEvents::navigatorEvent(int event, QEvent* qevent)
{
    VexmapeventsItem& me = mapevents;
    if (!qevent || !me.nav_vp || !me.nav)
        return 0;
    auto* e = static_cast<QMouseEvent*>(qevent);
    const int x = e->pos().x();
    const int y = e->pos().y();
    switch (event) {
    case VEX_MOUSE_PRESS:
        // A press during a drag is ignored, so a second button cannot change the mode or the start
        // point.
        if (navState_ != 0 || e->button() != Qt::LeftButton)
            break;
        if (e->modifiers() & Qt::ShiftModifier) {
            navPanX_ = x;
            navState_ = 3;
        } else {
            moveMainMapTo(x, y);
            navState_ = 4;
        }
        break;
    case VEX_MOUSE_MOVE:
        if (navState_ == 3) {
            char shift[32];
            // The shift is counted from the press, not from the last move: pressed at 120 and now
            // at 100, it is 20. navPanX_ therefore stays fixed during the drag.
            snprintf(shift, sizeof shift, "%d", navPanX_ - x);
            me.nav_vp->configure("xtranslate", shift, nullptr);
            map.vp->setPaintStale();
            me.nav->setMaplayersStale();
            me.nav_vp->update();
        } else if (navState_ == 4) {
            moveMainMapTo(x, y);
        }
        break;
    case VEX_MOUSE_RELEASE:
        if (navState_ == 3) {
            // The moves set a provisional shift; the release applies it, so the next drag starts
            // from the new position.
            me.nav_vp->configure("xtranslate", "apply", nullptr);
            me.nav->setMaplayersStale();
            map.vp->setPaintStale();
            me.nav_vp->update();
        } else if (navState_ == 4) {
            moveMainMapTo(x, y);
        }
        // A release of any button ends the drag, since the button is not looked at.
        navState_ = 0;
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Refresh timer

MapeventsTimer::MapeventsTimer(void* mapevents_, double interval_)
    : mapevents(mapevents_), maptimer(this), interval(interval_ < 0.0 ? 0.0 : interval_)
{
}

// Unlike the constructor, this does not raise a negative value to 0: retireTimer() needs -1 to
// mark a timer as ended.
void MapeventsTimer::setInterval(double interval_)
{
    interval = interval_;
}

// Copies of a timer keep maptimer pointing at the object the map holds, so a pending copy sees an
// interval changed in the meantime. A negative interval skips the check, 0 runs it once, and a
// positive one repeats it until a check fails. The interval is read again after the check, because
// the check may itself retire the timer.
void MapeventsTimer::operator()()
{
    auto* timer = static_cast<MapeventsTimer*>(maptimer);
    auto* map = static_cast<VexMapEvents*>(timer->mapevents);
    if (timer->interval >= 0.0 && map->animatorCallback() == 0 && timer->interval > 0.0) {
        // The limit keeps the cast to int in range for very long intervals; 2.5 seconds gives 2500
        // ms.
        const double ms = std::min(timer->interval * 1000.0, static_cast<double>(INT_MAX));
        // The map is the timer's context: a pending run dies with the map.
        QTimer::singleShot(static_cast<int>(ms), map, MapeventsTimer(*this));
        return;
    }
    map->timerFinished(timer);
}

// The first check runs inside this call, before any waiting. Afterwards mapevents.timer may be
// null again, for instance with an interval of 0.
void VexMapEvents::runNewTimer()
{
    mapevents.timer = new MapeventsTimer(this, mapevents.update_interval);
    // Run a copy: the run may delete the object it points to.
    MapeventsTimer run = *mapevents.timer;
    run();
}

// The object is not deleted here because a pending run may still point to it. That run finds the
// negative interval, skips its check and has timerFinished() delete the object.
void VexMapEvents::retireTimer()
{
    if (!mapevents.timer)
        return;
    mapevents.timer->setInterval(-1.0);
    retired_.push_back(mapevents.timer);
    mapevents.timer = nullptr;
}

void VexMapEvents::timerFinished(MapeventsTimer* timer)
{
    // Only the timers this map made are its to delete.
    const auto retired = std::find(retired_.begin(), retired_.end(), timer);
    if (retired != retired_.end()) {
        retired_.erase(retired);
    } else if (mapevents.timer == timer) {
        mapevents.timer = nullptr;
    } else {
        // A pointer found in neither place is left untouched.
        return;
    }
    delete timer;
}

// Deletes the timers without waiting for their pending runs, which still hold pointers to them, so
// no such run may fire after this call.
void VexMapEvents::stopTimers()
{
    for (MapeventsTimer* timer : retired_)
        delete timer;
    retired_.clear();
    delete mapevents.timer;
    mapevents.timer = nullptr;
}

// ---------------------------------------------------------------------------
// The periodic check

namespace {

// The first line of the first pending message (the cause); the register is
// emptied.
std::string firstPendingError()
{
    const std::vector<GxErrorMessage>& pending = gx_pending_errors();
    // The text is copied before the register is cleared, as the reference into it would not
    // outlive that.
    std::string why = pending.empty() ? std::string() : pending.front().text;
    gx_clear_register(0);
    // Without a line break, find() gives npos and substr() keeps the whole text.
    return why.substr(0, why.find('\n'));
}

}  // namespace

// The result steers the timer: 0 lets it go on, -1 ends it.
int VexMapEvents::animatorCallback()
{
    VexmapeventsItem& me = mapevents;
    if (!me.evv) {
        gx_complain(0, "VexMapEvents::animatorCallback: no event view.\n");
        return -1;
    }
    // The first check of a newly opened view stays on this thread, as loadPending_ is still set
    // then. So does a check whose reader cannot be started.
    if (readInBackground_ && !loadPending_ && startReader()) {
        // The reader checks and hands what changed over when it is read;
        // ages move on meanwhile.
        askReader(false);
        setEventsDetectionsCoding();
        setEventDetectionsCoding(nullptr);
        markStale(me.layer_events);
        update();
        return 0;
    }
    KeyedMap* found = nullptr;
    if (me.evv->checkChanges(&found) < 0) {
        // No unique_ptr holds the map yet on this path, so it is deleted by hand.
        delete found;
        noteFailure(firstPendingError());
        gx_complain(0, "VexMapEvents::animatorCallback: GxEventView::checkChanges() error.\n");
        return -1;
    }
    noteGoodCheck();
    // An empty map stands in for a null one, so the code below needs no null test.
    const std::unique_ptr<KeyedMap> changes(found ? found : new KeyedMap);

    bool reset = false;
    // A single table with the value 3 is enough to have the whole view read again.
    for (const auto& entry : *changes)
        if (reinterpret_cast<intptr_t>(entry.second) == 3)
            reset = true;
    const auto changed = [&](const char* table) { return changes->contains(table); };

    if (reset) {
        // The view frees every record it gave: forget them first.
        me.event = nullptr;
        me.event_detections = nullptr;
        if (me.evv->reset() != 0) {
            noteFailure(firstPendingError());
            gx_complain(0, "VexMapEvents::animatorCallback: Unable to reset event views.\n");
            return -1;
        }
        refreshEvents();
        refreshEventsDetections();
        hideEvent();
        showEvent(-1, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    } else {
        // A new view was read whole when it was opened: its first check
        // shows everything as new.
        if (loadPending_ || changed("event") || changed("origin") || changed("mt") ||
            changed("fmech")) {
            refreshEvents();
            refreshEventsDetections();
            hideEvent();
            showEvent(-1, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
        }
        if (changed("detection")) {
            refreshEventsDetections();
            // The event on show is drawn again for new detections only in this display mode;
            // otherwise just the detections are refreshed.
            if (me.event && me.display_mode == 1) {
                hideEvent();
                showEvent(-1, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
            }
        }
    }
    // Cleared only after success: the failure returns above leave it set, so the next check again
    // treats everything as new.
    loadPending_ = false;
    // The reader's own view starts reading now, so that its first check
    // finds the changes only.
    if (readInBackground_)
        askReader(false);

    // Ages move on even without changes.
    setEventsDetectionsCoding();
    setEventDetectionsCoding(nullptr);
    markStale(me.layer_events);
    // The items were given new points; nothing else asks for the repaint.
    update();
    return 0;
}
