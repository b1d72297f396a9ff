// The event map: a map that shows the seismic events of a CSS3.0 event
// database as coded point symbols, the selected event with its origin,
// stations, great-circle paths and detections, recent detections of all
// events, a navigator inset in the top-left corner, and a periodic check of
// the database for changes.
//
// A host creates it on a viewport and gives it a database:
//
//   auto* map = new VexMapEvents(viewport, 0);
//   map->setDatabase("data/sample/quakes");
//
// Everything else (taskbars, layer definitions and templates, codings) has
// built-in defaults that options replace. Point i of the events item is
// event i of `mapevents.events`, and likewise for the detection items: the
// coding and the selection rely on that correspondence. GUI thread only;
// with read_in_background the database is read on a thread of the map's
// own, which hands finished event views over (see loadDatabase).
#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GxEventWindow.h"
#include "VexEventPoints.h"
#include "VexMap.h"
#include "VexPolypoint.h"
#include "vexkit_xy.h"

class GxEventView;
class KeyedMap;
class PtrList;
class QEvent;
class VexLayer;
class VexPicker;
class VexGraticule;
class VexTaskbar;
class VexViewport;
struct GXEVDetection;
struct GXEVEvent;
struct GXEVMoment;
struct GXEVOrigin;

class MapeventsTimer;
class VexMapEventsReader;
struct VexMapEventsHandover;
struct VexMapEventsKey;

// Navigator modes (show_nav).
enum { VEXMAPEVENTS_NAV_OFF = 0, VEXMAPEVENTS_NAV_ON = 1, VEXMAPEVENTS_NAV_AUTO = 2 };

// Event selection states (mouse_state).
enum {
    VEXMAPEVENTS_MOUSE_NONE = 0,
    VEXMAPEVENTS_MOUSE_HOVER = 1,   // shown while Shift-hovering
    VEXMAPEVENTS_MOUSE_CLICKED = 2  // pinned by a click
};

// Fading of the other events while one is shown (events_background).
enum {
    VEXMAPEVENTS_BACKGROUND_UNSET = 0,
    VEXMAPEVENTS_BACKGROUND_NORMAL = 1,
    VEXMAPEVENTS_BACKGROUND_HIDDEN = 2,
    VEXMAPEVENTS_BACKGROUND_FAINT = 3
};

struct VexmapeventsItem {
    char* dbname;                 // owned copy of the database name
    GxEventView* evv;             // the event view, null until a database is set; owned
    PtrList* events;              // GXEVEvent*, owned by the view, sorted by origin time
    PtrList* events_detections;   // recent detections of all events (view's)
    PtrList* event_detections;    // detections of the selected event's preferred origin (view's)
    double max_age_detections;    // seconds
    int display_mode;             // 1 while an event is shown
    GXEVEvent* event;             // the selected event, or null
    int events_ipt;               // index of the selected event in `events`, -1 for none
    int show_detections;
    int auto_center;
    int selected_on_top;          // the selected event over every other event
    int events_mechanism_beachballs;  // a double couple from a mechanism where no tensor is
    double update_interval;       // seconds between refresh checks; 0: none
    MapeventsTimer* timer;        // the running refresh timer, or null
    KeyedMap* coding_templates;   // not used
    VexpolypointCoding events_coding;
    VexpolypointCoding events_fallback_coding;
    VexpolypointCoding event_coding;
    VexpolypointCoding event_fallback_coding;
    VexpolypointCoding event_stations_coding_defining;
    VexpolypointCoding event_stations_coding_associated;
    VexpolypointCoding event_stations_coding_other;
    VexpolypointCoding events_detections_coding;
    VexpolypointCoding event_detections_coding;
    int show_nav;                 // VEXMAPEVENTS_NAV_*
    int mouse_state;              // VEXMAPEVENTS_MOUSE_*
    int events_background;        // VEXMAPEVENTS_BACKGROUND_*
    char vec[32];                 // data vector of the event positions, "" for none
    char vecd_events[32];         // data vector of the recent detections
    char vecd_event[32];          // data vector of the selected event's detections
    VexViewport* nav_vp;          // the navigator's viewport
    VexPicker* pickern;           // the navigator's picker
    VexMap* nav;                  // the navigator's map
    VexTaskbar* map_taskbar;
    char* map_taskbar_buttons_definitions_string;
    char* map_taskbar_buttons_string;
    VexTaskbar* events_taskbar;
    char* events_taskbar_buttons_definitions_string;
    char* events_taskbar_buttons_string;
    VexLayer* layer_events;       // pixmap layer of all events (option layer_events)
    VexLayer* layer_event;        // pixmap layer of the selected event (option layer_event)
    VexLayer* layer_nav;          // the navigator's pixmap layer
    VexPolypoint* ppe;            // all events
    VexPolypoint* ppd_events;     // recent detections
    VexPolypoint* ppd_event;      // the selected event's detections
    VexPolypoint* pps;            // the selected event's stations
    VexPolypoint* ppo;            // the selected event's preferred origin
    VexPolypoint* ppsn;           // the stations in the navigator
    VexPolypoint* ppp;            // great-circle paths origin - stations
    VexPolypoint* pppn;           // the paths in the navigator
    VexPolypoint* ppb;            // outline of the main view in the navigator
    void* object_ptr;             // the VexMapEvents itself
};

// One station of the selected origin's display.
struct VexmapeventsOriginStation {
    char sta[32];
    double lat, lon;   // degrees
    double distance;   // as the event view gives it
    int defining;      // association class: 0 defining, 1 associated, other
};

// The refresh timer: a copyable function object. Every copy points to the
// object the event map made (`maptimer`), whose interval rules: 0 runs once,
// a negative interval stops at the next run without refreshing.
class MapeventsTimer {
public:
    MapeventsTimer(void* mapevents, double interval);
    // One refresh check of the event map, then re-arms a single-shot timer
    // with a copy of itself while the interval is positive and the check
    // succeeded; otherwise the made object is deleted.
    void operator()();
    void setInterval(double interval);

    void* mapevents;  // the VexMapEvents it refreshes
    void* maptimer;   // the object made by the event map
    double interval;  // seconds
};

class VexMapEvents : public VexMap {
public:
    // Throws "VexMapEvents::VexMapEvents: init() error." when init fails.
    // With vector_only the base map is vector coastlines only.
    VexMapEvents(VexViewport* viewport, int vector_only);
    ~VexMapEvents() override;

    // Builds the navigator, binds the options and configures the built-in
    // taskbars, layer definitions and templates. 0, or -1 when the navigator
    // cannot be built.
    int init(int vector_only);

    // Opens the event view on a database and starts the refresh timer, whose
    // first run (inside this call) loads the events. A null name does nothing.
    int setDatabase(const char* dbname);
    int setDatabase(char* dbname);

    // Opens a database on the reader thread and shows it once it is read
    // whole; the events shown until then stay on screen. Turns on
    // read_in_background. A null name does nothing. 0, or -1 when the
    // reader cannot be started; a database that cannot be opened is reported
    // with gx_complain when the reader finds out, and the map keeps what it
    // shows.
    int loadDatabase(const char* dbname);

    // The window on the catalogue (options events_from, events_to,
    // events_region, events_depth, events_min_mag, events_cap): only the
    // events in it are listed and drawn. 0, or -1 for an invalid window
    // (message registered, window unchanged).
    int setEventsWindow(const GxEventWindow& window);
    const GxEventWindow& eventsWindow() const { return window_; }
    // Events in the window before the cap, as of the last refresh.
    long eventsWindowTotal() const { return windowTotal_; }

    // Reading on the reader thread (read_in_background): whether a read is
    // under way, and a line for a status bar while one has waited a second
    // or more ("waiting for the server for 12 s: checking ... for changes")
    // or reads have failed since (a lost server: "... 12 s: " and why),
    // else an empty text; the last failure of the reader, or empty.
    bool readerBusy() const;
    std::string readerStatus() const;
    const std::string& readerError() const { return readerError_; }
    // Called on the map's thread after the map took events from the
    // reader (its list and records are then new).
    void setEventsChangedCallback(std::function<void()> callback);
    // Events a refresh added at the end of the list while keeping every
    // other symbol (-1 when the last refresh was of another kind), and the
    // event symbols coded so far: for hosts that follow the list, and tests.
    long lastAppended() const { return lastAppended_; }
    long symbolsCoded() const { return symbolsCoded_; }

    // Event refresh (0, or negative with a message registered).
    int refreshEvents();
    int refreshEventsDetections();
    int refreshEventDetections();

    // Recoding of the point items from their records.
    void setEventsCoding();
    void setEventsDetectionsCoding();
    void setEventCoding(GXEVEvent* event);
    void setEventDetectionsCoding(GXEVOrigin* origin);

    // Fill one point's coding values from an origin (with its moment tensor,
    // or null) or a detection and apply a copy of the coding. Return 0.
    int makeSymbols(VexpolypointCoding* coding, GXEVOrigin* origin, GXEVMoment* moment,
                    double tepoch, VexpolypointPoint* point);
    // The same from an origin and a tensor in the beachball order (pp, tt,
    // rr, -tp, -rp, rt), or null; for events that come from elsewhere than
    // the map's database.
    int makeSymbols(VexpolypointCoding* coding, const GXEVOrigin* origin, const double* tensor,
                    double tepoch, VexpolypointPoint* point);
    int makeSymbols(VexpolypointCoding* coding, GXEVDetection* detection, double tepoch,
                    VexpolypointPoint* point);

    // Fades the other events: 1 normal, 2 hidden, 3 faint. Returns 0.
    int setEventsBackground(int background_type);

    // Selects and shows event `index` of `events` (-1: the last, -2: the shown
    // one again), or deselects for an index outside the list.
    void showEvent(int index, int background_type, int nocenter);
    void hideEvent();
    // Rebuilds the stations and great-circle paths of an origin.
    void displayOriginStations(GXEVOrigin* origin);

    // Navigator.
    int createNav();
    void refreshNav();
    void refreshNavVisibility();
    // Raises the map's picker and then the navigator's, for hosts that add
    // items above the map.
    void raisePickers();

    // One refresh check: asks the view which tables changed and refreshes.
    // 0, or -1 after reporting with gx_complain.
    int animatorCallback();

    int mouseCallback(int type, void* clientData, QEvent* event) override;
    int postmouseCallback(int type, void* clientData, QEvent* event) override;

    // n + 1 points (x longitude, y latitude, degrees) from point 1 to point 2
    // along the shorter great circle; n below 1 counts as 1. The caller owns
    // the list.
    static QList<Vex_XY>* greatCirclePath(double lat1, double lon1, double lat2, double lon2,
                                          int n);
    // Station order of the display: (int)((a - b) * 1000), so distances less
    // than a thousandth apart compare equal.
    static int compareStationDistance(const VexmapeventsOriginStation* a,
                                      const VexmapeventsOriginStation* b);

    // Callbacks: the main viewport's paint callback and the navigator's
    // picker callback; clientData is the event map.
    static int paintCallback(int event, Gx_ClientData clientData, QEvent* qevent);
    static int navigatorCallback(int event, Gx_ClientData clientData, QEvent* qevent);

    VexmapeventsItem mapevents{};
    // The density view's options (density_view, density_threshold,
    // density_symbols, density_cell).
    VexmapeventsDensity density{};

    // The graticule item over the base map, made by the first
    // "graticule yes"; null until then.
    VexGraticule* graticule() const { return graticule_; }
    // Whether events are drawn largest first (option events_largest_first),
    // for items that draw events beside the map's own.
    bool largestFirst() const { return largestFirst_; }

    // The density grid the events item drew last, or null when it drew
    // symbols only (or is hidden).
    const VexDensityGrid* densityShown() const;
    // The events' positions or magnitudes changed in place: the density
    // view reads them again at its next paint.
    void densityPointsChanged();

protected:
    // The QWidget handlers keep their names beside the event operations.
    using QWidget::hideEvent;
    using QWidget::showEvent;

private:
    friend class MapeventsTimer;

    static int parseOption(Gx_ConfigureSpec* spec, Gx_ClientData clientData, char* value,
                           char* widgRec, int offset);
    static char* printOption(Gx_ConfigureSpec* spec, Gx_ClientData clientData, char* widgRec,
                             int offset);

    int setMapTaskbarDefinitions(const char* value);
    int setMapTaskbarButtons(const char* value);
    int setEventsTaskbarDefinitions(const char* value);
    int setEventsTaskbarButtons(const char* value);
    int setLayerEvents(const char* value);
    int setLayerEvent(const char* value);
    int setCoding(int selector, const char* value);
    int setShowNav(const char* value);
    int setShowNavRefresh(const char* value);
    int setUpdateInterval(const char* value);
    int setWindowOption(int selector, const char* value);
    char* printWindowOption(int selector) const;
    int setReadInBackground(const char* value);
    int setLargestFirst(const char* value);
    int setGraticule(const char* value);
    // With selected_on_top: the other events under the selected event's items.
    void stackSelectedOnTop();

    // A taskbar on the map's viewport whose option engine reaches this map.
    VexTaskbar* makeTaskbar(const char* fn, bool with_map_table);
    // The layer registered under `name`, or a new one registered there.
    VexLayer* findOrMakeLayer(const char* fn, const char* name);
    VexPolypoint* makePoints(VexViewport* vp, const char* fn);
    // The item of all events, which draws the density view.
    VexPolypoint* makeEventsItem(const char* fn);
    void bindDensityOptions();
    void configurePoints(VexPolypoint* item, const char* name, const char* value);

    void createEventItems();
    void createDetectionItem(VexPolypoint** item, const char* handle);
    void markStale(VexLayer* layer);
    bool navShown() const;
    void setNavVisible(bool visible);
    void moveMainMapTo(int x, int y);
    int navigatorEvent(int event, QEvent* qevent);
    // Event index under a widget pixel (the last of the hit list), or -1.
    static int hitIndex(VexPolypoint* item, int x, int y);

    // Whether an event map is alive: the main viewport may outlive the map
    // and still hold its paint callback.
    static bool isLive(const void* map);

    // The timer stopped by update_interval or setDatabase: its pending run
    // deletes it; the destructor deletes it when that run never comes.
    void retireTimer();
    void runNewTimer();
    void timerFinished(MapeventsTimer* timer);
    void stopTimers();

    // Deletes what this map made and releases the view and data vectors.
    void teardown();
    // Forgets the view's records and deletes the view (a new one replaces it).
    void dropView();
    void freeVector(char* handle);
    // Makes the events' positions vector anew from the list, in one go:
    // sized to the list (a vector grown point by point holds up to twice
    // that). False, vector left empty, when it cannot be made.
    bool newEventPositions();

    // Background reading.
    bool startReader();
    // Asks the reader for a check (a window change always, replacing a
    // check under way; otherwise only when it is idle).
    void askReader(bool window_changed);
    void takeHandover(VexMapEventsHandover& handover);
    // The event symbols after the list changed: those `from` keeps (per
    // event, its index among the symbols shown, or -1) are moved, only the
    // new and changed ones coded; `appended`: the shown ones in order, then
    // new ones.
    void applyEventPoints(const std::vector<int>& from, bool appended);
    // Whether the events' coding reads the clock (ages), so that every
    // symbol changes at a refresh.
    bool codingReadsClock() const;
    // Every event symbol made again from the list, and the vector of
    // positions.
    int rebuildEventPoints();
    std::shared_ptr<const std::vector<VexMapEventsKey>> shownKeys();

    bool loadPending_ = false;            // a new view: the next check loads everything
    std::vector<MapeventsTimer*> retired_;
    std::vector<QPointer<QWidget>> owned_;  // widgets this map made, deleted with it
    int navState_ = 0;                    // navigator pointer: 0 idle, 3 panning, 4 moving the map
    int navPanX_ = 0;
    Gx_CustomOption densityOption_{};
    Gx_ConfigureSpec densityTable_[5]{};

    GxEventWindow window_;
    long windowTotal_ = 0;
    bool readInBackground_ = false;
    bool largestFirst_ = false;  // events_largest_first
    std::unique_ptr<VexMapEventsReader> reader_;
    std::shared_ptr<const std::vector<VexMapEventsKey>> shownKeys_;  // per event of `events`
    std::string readerError_;
    double failingSince_ = 0;  // gx_now() of the first of failed reads in a row; 0: none
    double lastGoodCheck_ = 0;  // gx_now() of the last read or check that worked; 0: none
    // Counts a failed read or check: the reason on standard error once per outage.
    void noteFailure(const std::string& why);
    void noteGoodCheck();
    std::function<void()> eventsChanged_;
    long lastAppended_ = -1;
    long symbolsCoded_ = 0;
    VexGraticule* graticule_ = nullptr;  // in owned_
};

// Built-in texts (also written out as cross-checked fixtures).
extern const char* const VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS;
extern const char* const VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS_VECTOR;
extern const char* const VEXMAPEVENTS_MAP_TASKBAR_BUTTONS;
extern const char* const VEXMAPEVENTS_MAP_TASKBAR_BUTTONS_VECTOR;
extern const char* const VEXMAPEVENTS_EVENTS_TASKBAR_DEFINITIONS;
extern const char* const VEXMAPEVENTS_EVENTS_TASKBAR_BUTTONS;
extern const char* const VEXMAPEVENTS_MAPLAYER_DEFINITIONS;
extern const char* const VEXMAPEVENTS_MAPLAYER_DEFINITIONS_VECTOR;
extern const char* const VEXMAPEVENTS_TEMPLATE_VECTOR;
extern const char* const VEXMAPEVENTS_TEMPLATE_BLUEMARBLE;
extern const char* const VEXMAPEVENTS_TEMPLATE_DEM;
extern const char* const VEXMAPEVENTS_TEMPLATE_DEMW;
extern const char* const VEXMAPEVENTS_NAV_MAPLAYER_DEFINITIONS;
extern const char* const VEXMAPEVENTS_NAV_TEMPLATE_VECTOR;
