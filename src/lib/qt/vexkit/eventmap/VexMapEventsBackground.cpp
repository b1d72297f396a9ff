// The event map's window on the catalogue and its reading on a thread of
// its own: the window options, handing checks to the reader, and taking the
// views it hands back so that only what changed is coded again.
#include "VexMapEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "GxEventView.h"
#include "PtrList.h"
#include "VexMapEventsReader_p.h"
#include "gx_error.h"
#include "gx_names.h"
#include "gx_reference_p.h"
#include "gx_text.h"
#include "gx_time.h"
#include "gxev_source.h"
#include "gxvector.h"

namespace {

// The window options in table order (selector = row - events_from).
enum { W_FROM, W_TO, W_REGION, W_DEPTH, W_MIN_MAG, W_CAP };

// Indexed by the selector, so the order must match the W_ enum above. Each name must also keep its
// "events_" prefix, which setWindowOption skips by length.
const char* const kWindowNames[] = {"events_from", "events_to", "events_region",
                                    "events_depth", "events_min_mag", "events_cap"};

// Ten significant digits without trailing zeros, so 5.0 prints as "5" and 137.25 as "137.25".
std::string number(double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// For raw or fresh memory only: the memset overwrites whatever the point held without releasing
// it. Points that are already coded go through VexPolypoint::freePoint instead.
void initPoint(VexpolypointPoint* point, double lon, double lat)
{
    std::memset(static_cast<void*>(point), 0, sizeof *point);
    point->visibility = 1;
    point->opacity = 1.0;
    point->x = static_cast<float>(lon);
    point->y = static_cast<float>(lat);
}

}  // namespace

// ---------------------------------------------------------------------------
// The window

int VexMapEvents::setWindowOption(int selector, const char* value)
{
    if (!value)
        return 0;
    const char* name = kWindowNames[selector];
    // The bound is parsed into a copy, so a bad value leaves window_ untouched and setEventsWindow
    // can still compare the new window with the old one.
    GxEventWindow w = window_;
    std::string why;
    // The parser gets the name without its prefix: "events_min_mag" is passed as "min_mag".
    const bool ok = gxev_set_window_bound(name + strlen("events_"), value, &w, &why);
    if (!ok)
        return gx_register_error(1, "VexMapEvents: %s '%s': %s.\n", name, value, why.c_str());
    return setEventsWindow(w);
}

// Returns a newly allocated string in every case. A bound that does not limit anything prints as
// empty text, except the cap, which is printed even when it is 0.
char* VexMapEvents::printWindowOption(int selector) const
{
    const GxEventWindow& w = window_;
    const auto time = [](double t) -> std::string {
        if (!std::isfinite(t))
            return "";
        char* text = gx_epoch2str(t, "%Y-%m-%dT%H:%M:%S");
        std::string out = text ? text : "";
        std::free(text);
        return out;
    };
    std::string out;
    switch (selector) {
    case W_FROM:
        out = time(w.time_from);
        break;
    case W_TO:
        out = time(w.time_to);
        break;
    case W_REGION:
        // Printed as west/east/south/north, for example "5/15/45/55". A region that covers the
        // whole globe counts as no limit and stays empty.
        if (!(w.west <= -180.0 && w.east >= 180.0 && w.south <= -90.0 && w.north >= 90.0))
            out = number(w.west) + "/" + number(w.east) + "/" + number(w.south) + "/" +
                  number(w.north);
        break;
    case W_DEPTH:
        // The slash stays when only one side is bounded, which tells the two cases apart: a
        // minimum of 10 alone gives "10/", a maximum of 70 alone gives "/70".
        if (std::isfinite(w.depth_min) || std::isfinite(w.depth_max))
            out = (std::isfinite(w.depth_min) ? number(w.depth_min) : "") + "/" +
                  (std::isfinite(w.depth_max) ? number(w.depth_max) : "");
        break;
    case W_MIN_MAG:
        if (std::isfinite(w.min_magnitude))
            out = number(w.min_magnitude);
        break;
    case W_CAP:
        out = std::to_string(w.cap);
        break;
    default:
        break;
    }
    return gx_strdup(out.c_str());
}

int VexMapEvents::setEventsWindow(const GxEventWindow& window)
{
    // The comparisons are negated so that a NaN bound is refused too, since any comparison with
    // NaN is false. Equal bounds pass. West and east are not compared here.
    if (!(window.time_from <= window.time_to) || !(window.south <= window.north) ||
        !(window.depth_min <= window.depth_max) || window.cap < 0)
        return gx_register_error(1, "VexMapEvents::setEventsWindow: empty or invalid window.\n");
    if (window == window_)
        return 0;
    window_ = window;
    VexmapeventsItem& me = mapevents;
    if (!me.evv)
        return 0;  // the first refresh reads it
    // Returns before anything on screen changes: the events of the old window stay until
    // takeHandover receives the answer.
    if (readInBackground_ && reader_) {
        askReader(true);
        return 0;
    }
    // On this thread: a query of what the view holds, the selected event
    // kept when it stays in, else the newest shown.
    const long evid = me.event && me.display_mode == 1 ? me.event->evid : -1;
    // The selection is carried across the refresh by event id, because indexes shift with the
    // window: event 12 of the old list may be event 3 of the new one.
    hideEvent();
    if (refreshEvents() != 0)
        return -1;
    refreshEventsDetections();
    int kept = -1;
    for (int i = 0; evid >= 0 && i < me.events->size(); ++i)
        if (static_cast<const GXEVEvent*>(me.events->get(i))->evid == evid)
            kept = i;
    // An event that stays in the window is shown again without recentring (nocenter 1). When it
    // has dropped out, the last event in the list is shown with centring allowed.
    if (kept >= 0)
        showEvent(kept, -1, 1);
    else if (evid >= 0)
        showEvent(-1, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    markStale(me.layer_events);
    update();
    return 0;
}

// ---------------------------------------------------------------------------
// Reading on the reader thread

int VexMapEvents::setReadInBackground(const char* value)
{
    if (!value)
        return 0;
    int on = 0;
    if (Gx_ParseBoolean(value, &on) != 0)
        return gx_register_error(1, "VexMapEvents: read_in_background '%s' is not a boolean.\n",
                                 value);
    // With the reader gone, setEventsWindow takes its other path and queries on the calling
    // thread.
    if (!on) {
        readInBackground_ = false;
        reader_.reset();  // a read under way is dropped
        return 0;
    }
    readInBackground_ = true;
    return startReader() ? 0 : -1;
}

// Can be called repeatedly: a running reader is kept. The handover callback captures this map,
// which owns the reader.
bool VexMapEvents::startReader()
{
    if (reader_)
        return true;
    try {
        reader_ = std::make_unique<VexMapEventsReader>(
            [this](VexMapEventsHandover& h) { takeHandover(h); });
    } catch (const std::exception& e) {
        return gx_register_error(0, "VexMapEvents: cannot start the reader: %s.\n", e.what()) == 0;
    }
    return true;
}

// A return of 0 means that the request was passed to the reader, not that the database was opened.
// The result arrives later in takeHandover.
int VexMapEvents::loadDatabase(const char* dbname)
{
    if (!dbname)
        return 0;
    readInBackground_ = true;
    if (!startReader())
        return -1;
    // The keys describe the events on screen, so they are handed over only when the same database
    // is opened again. For another database the reader gets null.
    const bool same = mapevents.dbname && std::strcmp(mapevents.dbname, dbname) == 0;
    reader_->open(dbname, window_, same ? shownKeys() : nullptr);
    return 0;
}

// Built from the list on first use, then cached until takeHandover puts the new list's keys in its
// place. The shared pointer to const data lets the reader hold the keys while the map moves on to
// others.
std::shared_ptr<const std::vector<VexMapEventsKey>> VexMapEvents::shownKeys()
{
    if (!shownKeys_)
        shownKeys_ = vexmapevents_keys(mapevents.events);
    return shownKeys_;
}

// Routine checks are skipped while the reader is busy, so they cannot pile up behind a slow
// server. A window change goes through regardless, since the read under way is for the old window.
void VexMapEvents::askReader(bool window_changed)
{
    if (!reader_ || !mapevents.dbname || (!window_changed && reader_->busy()))
        return;
    reader_->check(mapevents.dbname, window_, shownKeys(), window_changed);
}

bool VexMapEvents::readerBusy() const
{
    return reader_ && reader_->busy();
}

std::string VexMapEvents::readerStatus() const
{
    const int64_t busy = reader_ ? reader_->busyMs() : 0;
    const int64_t failing =
        failingSince_ > 0 ? static_cast<int64_t>((gx_now() - failingSince_) * 1000.0) : 0;
    // The longer of the current wait and the outage counts. With a read 0.4 s old and failures for
    // 12 s, the line says 12 s and gives the last error, as the read is too young to report its
    // step.
    const int64_t ms = std::max(busy, failing);
    if (ms < 1000)
        return "";
    const bool server = gxev_is_server_name(mapevents.dbname);
    char head[96];
    snprintf(head, sizeof head, "waiting for the %s for %lld s", server ? "server" : "database",
             static_cast<long long>(ms / 1000));
    std::string why = busy >= 1000 ? reader_->step() : readerError_;
    // Keeps the first line only, for a one-line status bar. Without a newline, find returns npos
    // and substr keeps the whole text.
    why = why.substr(0, why.find('\n'));
    std::string line = why.empty() ? head : std::string(head) + ": " + why;
    if (lastGoodCheck_ > 0) {
        const time_t t = static_cast<time_t>(lastGoodCheck_);
        struct tm tm {};
        char when[48];
        if (gmtime_r(&t, &tm) && strftime(when, sizeof when, " (last good check %H:%M:%S UTC)", &tm))
            line += when;
    }
    return line;
}

// The text is updated at every failure, but the start time is set only by the first in a row. That
// keeps the complaint to one per outage and lets readerStatus count from its beginning.
void VexMapEvents::noteFailure(const std::string& why)
{
    // The substitute text also keeps readerError_ from being empty, which the call to back() below
    // requires.
    readerError_ = why.empty() ? "reading the database failed" : why;
    if (failingSince_ <= 0) {
        failingSince_ = gx_now();
        gx_complain(0, "VexMapEvents: %s%s", readerError_.c_str(),
                    readerError_.back() == '\n' ? "" : "\n");
    }
}

// Resetting failingSince_ ends the outage, so the next failure is reported again.
void VexMapEvents::noteGoodCheck()
{
    readerError_.clear();
    failingSince_ = 0;
    lastGoodCheck_ = gx_now();
}

void VexMapEvents::setEventsChangedCallback(std::function<void()> callback)
{
    eventsChanged_ = std::move(callback);
}

// Swaps the shown view for the one the reader finished. The order matters: drop all references to
// the old records, install the new view and list, update the symbols, select again, and only then
// give the old view back.
void VexMapEvents::takeHandover(VexMapEventsHandover& h)
{
    VexmapeventsItem& me = mapevents;
    if (!reader_)
        return;
    // A result for an outdated request is returned unused, view and list together, and counts
    // neither as a failure nor as a good check.
    if (h.generation != reader_->generation()) {
        reader_->giveBack(std::move(h.view), h.events);  // asked for something else since
        return;
    }
    if (h.kind == VexMapEventsHandover::Failed) {
        // Once per outage; the status line counts it.
        noteFailure(h.error);
        return;
    }
    noteGoodCheck();
    windowTotal_ = h.total;
    if (h.kind == VexMapEventsHandover::Unchanged || !h.view)
        return;

    // True for a first database, a different name or a map without a view. It leads to the newest
    // event being shown and the refresh timer being restarted.
    const bool opened = !me.dbname || !h.view->dbname() ||
                        std::strcmp(me.dbname, h.view->dbname()) != 0 || !me.evv;
    const bool wasShown = me.event && me.display_mode == 1;
    const long evid = wasShown ? me.event->evid : -1;
    // Nothing may point into the view that goes back to the reader.
    hideEvent();
    me.events_detections = nullptr;
    me.event_detections = nullptr;
    // Holds the old view until giveBack below takes it over, as me.evv is overwritten next.
    std::unique_ptr<GxEventView> old(me.evv);
    PtrList* oldList = me.events;
    me.evv = h.view.release();
    me.events = h.events;
    if (opened) {
        std::free(me.dbname);
        me.dbname = gx_strdup(me.evv->dbname());
    }
    // Needs the new list already in me.events, and must run before h.from is moved away below.
    applyEventPoints(h.from, h.appended);
    // The large blocks (the keys shown until now, the index map) are freed
    // on the reader's thread.
    reader_->discard(std::move(shownKeys_));
    reader_->discard(std::make_shared<std::vector<int>>(std::move(h.from)));
    shownKeys_ = h.keys;
    reader_->setShownRows(h.rows);
    refreshEventsDetections();
    int kept = -1;  // the selected event, where it is now
    // Searches from the end, so the last entry wins if an id occurs twice, as in setEventsWindow.
    for (int i = me.events->size() - 1; wasShown && i >= 0; --i)
        if (static_cast<const GXEVEvent*>(me.events->get(i))->evid == evid) {
            kept = i;
            break;
        }
    // New events select the newest, as a refresh does; a new window keeps
    // the selected event when it is still in, else shows the newest.
    const bool newest = opened ||
                        (!h.window_changed && (h.events_changed || (h.detections_changed && wasShown))) ||
                        (h.window_changed && wasShown && kept < 0);
    if (newest)
        showEvent(-1, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    else if (kept >= 0)
        showEvent(kept, -1, 1);
    reader_->giveBack(std::move(old), oldList);

    setEventsDetectionsCoding();
    setEventDetectionsCoding(nullptr);
    markStale(me.layer_events);
    update();
    if (opened) {
        // The new database's checks start now, as after setDatabase.
        retireTimer();
        runNewTimer();
    }
    // Called last, so the host finds the new list, symbols and selection in place.
    if (eventsChanged_)
        eventsChanged_();
}

// Brings the symbols in line with me.events in one of three ways: code all of them again, append
// at the end, or build a new array that takes over kept symbols. Point i must be event i
// afterwards. A failed allocation falls back to the full rebuild.
void VexMapEvents::applyEventPoints(const std::vector<int>& from, bool appended)
{
    VexmapeventsItem& me = mapevents;
    lastAppended_ = -1;
    // The kept reference codes every symbol again, as refreshes did before;
    // so does a coding that reads the clock, whose symbols all move on.
    if (!me.ppe || from.empty() || gx_reference(GxReference::EventRefresh) ||
        static_cast<int>(from.size()) != me.events->size() || codingReadsClock()) {
        rebuildEventPoints();
        return;
    }
    VexpolypointItem& pp = me.ppe->polypoint;
    const int n = me.events->size();
    const int old = pp.npts;
    // One time for the whole pass, so that all symbols coded in it refer to the same moment.
    const double now = gx_now();
    const auto code = [&](int j, VexpolypointPoint* point) {
        auto* ev = static_cast<GXEVEvent*>(me.events->get(j));
        initPoint(point, ev->pref_origin->lon, ev->pref_origin->lat);
        makeSymbols(&me.events_coding, ev->pref_origin, ev->pref_moment, now, point);
        ++symbolsCoded_;
    };
    if (appended && n >= old && me.vec[0]) {
        if (n > old) {
            // The result goes into a separate pointer because a failed realloc leaves the old
            // block valid, and pp.point must still refer to it for the rebuild.
            void* grown = std::realloc(pp.point, sizeof(VexpolypointPoint) * static_cast<size_t>(n));
            if (!grown) {
                rebuildEventPoints();
                return;
            }
            pp.point = static_cast<VexpolypointPoint*>(grown);
            for (int j = old; j < n; ++j) {
                code(j, &pp.point[j]);
                const GXEVOrigin* o = static_cast<GXEVEvent*>(me.events->get(j))->pref_origin;
                const double lat = o->lat;
                // Each new event adds one position, longitude as x and latitude as y, to keep the
                // vector parallel to the points.
                gxvector_append(me.vec, -1, o->lon, &lat, nullptr);
            }
            pp.npts = n;
        }
        // Going from 100 to 103 events gives 3. An unchanged list gives 0, which differs from the
        // -1 of the other paths.
        lastAppended_ = n - old;
        return;
    }
    // Asks for at least one element, since calloc of size zero may return null and would look like
    // a failure.
    auto* points = static_cast<VexpolypointPoint*>(
        std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(VexpolypointPoint)));
    if (!points) {
        rebuildEventPoints();
        return;
    }
    std::vector<char> kept(static_cast<size_t>(old), 0);
    for (int j = 0; j < n; ++j) {
        const int i = from[static_cast<size_t>(j)];
        // An old symbol is moved at most once, because two byte copies would share what it owns.
        // With four old symbols and from = {2, -1, 0}, new point 0 takes old 2, point 1 is coded,
        // point 2 takes old 0, and old 1 and 3 are freed below.
        if (i >= 0 && i < old && !kept[static_cast<size_t>(i)]) {
            std::memcpy(static_cast<void*>(&points[j]), &pp.point[i], sizeof *points);
            kept[static_cast<size_t>(i)] = 1;
        } else {
            code(j, &points[j]);
        }
    }
    // Only symbols that were not moved are released; the contents of the others now belong to the
    // new array.
    for (int i = 0; i < old; ++i)
        if (!kept[static_cast<size_t>(i)])
            VexPolypoint::freePoint(&pp.point[i]);
    std::free(pp.point);
    pp.point = points;
    pp.npts = n;
    // The positions' vector follows the list (cheap beside coding).
    newEventPositions();
}

// One clock-dependent size or fader mode, in the main or the fallback coding, is enough: symbols
// kept from the last refresh would then still show their old ages.
bool VexMapEvents::codingReadsClock() const
{
    const auto reads = [](int mode) {
        return mode == VEX_CODING_AGE || mode == VEX_CODING_AGEREL || mode == VEX_CODING_VALUE ||
               mode == VEX_CODING_AGERESID;
    };
    const VexmapeventsItem& me = mapevents;
    for (const VexpolypointCoding* c : {&me.events_coding, &me.events_fallback_coding})
        if (reads(c->size) || reads(c->fader))
            return true;
    return false;
}
