// The event map: construction, option table and option procedures, the two
// taskbars and the event layers, and tear-down.
#include "VexMapEvents.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "VexMapEventsReader_p.h"
#include "PtrList.h"
#include "VexGraticule.h"
#include "VexLayer.h"
#include "VexPicker.h"
#include "VexTaskbar.h"
#include "gx_error.h"
#include "gx_names.h"
#include "gx_text.h"
#include "gxvector.h"
#include "vexkit_names.h"

namespace {

// Selectors of the custom rows (their offset).
enum {
    OPT_MAP_TASKBAR_DEFINITIONS,
    OPT_MAP_TASKBAR_BUTTONS,
    OPT_EVENTS_TASKBAR_DEFINITIONS,
    OPT_EVENTS_TASKBAR_BUTTONS,
    OPT_LAYER_EVENTS,
    OPT_LAYER_EVENT,
    // The nine coding selectors from here to OPT_EVENT_DETECTIONS_CODING must stay together and in
    // the order of the codings[] array in setCoding(), which is indexed by the distance from this
    // one.
    OPT_EVENTS_CODING,
    OPT_EVENTS_FALLBACK_CODING,
    OPT_EVENT_CODING,
    OPT_EVENT_FALLBACK_CODING,
    OPT_STATIONS_CODING_DEFINING,
    OPT_STATIONS_CODING_ASSOCIATED,
    OPT_STATIONS_CODING_OTHER,
    OPT_EVENTS_DETECTIONS_CODING,
    OPT_EVENT_DETECTIONS_CODING,
    OPT_SHOW_NAV,
    OPT_SHOW_NAV_REFRESH,
    OPT_UPDATE_INTERVAL,
    // The six window selectors from here to OPT_EVENTS_CAP must stay contiguous: setWindowOption()
    // and printWindowOption() receive only the distance from this one, 0 to 5.
    OPT_EVENTS_FROM,
    OPT_EVENTS_TO,
    OPT_EVENTS_REGION,
    OPT_EVENTS_DEPTH,
    OPT_EVENTS_MIN_MAG,
    OPT_EVENTS_CAP,
    OPT_READ_IN_BACKGROUND,
    OPT_EVENTS_LARGEST_FIRST,
    OPT_GRATICULE,
};

// The class name under which the event map registers the layers it makes.
constexpr const char* kLayerClass = "Vex_MapEvents";

const char* const kEventsCoding =
    "sy=circle,sz=5,szg=1.0,cl=depth,fd=1.0,fdg=1.0,ot=#60000000,fi=#a0a0a0,lw=0\n";
const char* const kEventCoding = "sy=bb,sz=15,szg=1.0,cl=depth,fd=1.0,fdg=1.0\n";
const char* const kStationsDefining =
    "sy=triangle,sz=8,szg=1.0,cl=constant,fd=1.0,fdg=1.0,ot=#60000000,fi=blue,lw=0\n";
const char* const kStationsAssociated =
    "sy=triangle,sz=8,szg=1.0,cl=constant,fd=1.0,fdg=1.0,ot=#60000000,fi=orange,lw=0\n";
const char* const kStationsOther =
    "sy=triangle,sz=8,szg=1.0,cl=constant,fd=1.0,fdg=1.0,ot=#60000000,fi=red,lw=0\n";
const char* const kEventsDetectionsCoding =
    "sy=triangle,sz=age:0:25:1800:12:12:25,szg=1.0,cl=constant,fd=age:0:1:7200:0:0:1,"
    "ot=#60000000,fdg=1.00,fi=magenta,lw=0\n";
const char* const kEventDetectionsCoding =
    "sy=triangle,sz=ageresid:5:16:5.001:12:12:16,szg=1.0,cl=constant,"
    "fd=ageresid:5:1:5.001:0.5:0.5:1,fdg=1.0,ot=#60000000,fi=cyan,lw=0\n";

// All custom rows share this one record, so parseOption() and printOption() tell the options apart
// by the row's offset alone.
Gx_CustomOption mapeventsOption = {nullptr, nullptr, nullptr};  // procedures set in init

// Rows without a default are never applied: binding the table again to a
// taskbar's engine must not discard the stored taskbar texts.
constexpr int kCommand = GX_CONFIGURE_NULL_OK | GX_CONFIGURE_NO_DEFAULT;

// In custom rows the offset column holds a selector from the enum above; in boolean and double
// rows it is a real byte offset into VexmapeventsItem, where the value is stored directly.
Gx_ConfigureSpec mapeventsTable[] = {
    {"custom", "map_taskbar_buttons_definitions", nullptr, OPT_MAP_TASKBAR_DEFINITIONS, kCommand,
     &mapeventsOption},
    {"custom", "map_taskbar_buttons", nullptr, OPT_MAP_TASKBAR_BUTTONS, kCommand, &mapeventsOption},
    {"custom", "events_taskbar_buttons_definitions", nullptr, OPT_EVENTS_TASKBAR_DEFINITIONS,
     kCommand, &mapeventsOption},
    {"custom", "events_taskbar_buttons", nullptr, OPT_EVENTS_TASKBAR_BUTTONS, kCommand,
     &mapeventsOption},
    {"custom", "layer_events", nullptr, OPT_LAYER_EVENTS, kCommand, &mapeventsOption},
    {"custom", "layer_event", nullptr, OPT_LAYER_EVENT, kCommand, &mapeventsOption},
    {"custom", "events_coding", kEventsCoding, OPT_EVENTS_CODING, GX_CONFIGURE_NULL_OK,
     &mapeventsOption},
    {"custom", "events_fallback_coding", kEventsCoding, OPT_EVENTS_FALLBACK_CODING,
     GX_CONFIGURE_NULL_OK, &mapeventsOption},
    {"custom", "event_coding", kEventCoding, OPT_EVENT_CODING, GX_CONFIGURE_NULL_OK,
     &mapeventsOption},
    {"custom", "event_fallback_coding", kEventsCoding, OPT_EVENT_FALLBACK_CODING,
     GX_CONFIGURE_NULL_OK, &mapeventsOption},
    {"custom", "event_stations_coding_defining", kStationsDefining, OPT_STATIONS_CODING_DEFINING,
     GX_CONFIGURE_NULL_OK, &mapeventsOption},
    {"custom", "event_stations_coding_associated", kStationsAssociated,
     OPT_STATIONS_CODING_ASSOCIATED, GX_CONFIGURE_NULL_OK, &mapeventsOption},
    {"custom", "event_stations_coding_other", kStationsOther, OPT_STATIONS_CODING_OTHER,
     GX_CONFIGURE_NULL_OK, &mapeventsOption},
    {"custom", "events_detections_coding", kEventsDetectionsCoding, OPT_EVENTS_DETECTIONS_CODING,
     GX_CONFIGURE_NULL_OK, &mapeventsOption},
    {"custom", "event_detections_coding", kEventDetectionsCoding, OPT_EVENT_DETECTIONS_CODING,
     GX_CONFIGURE_NULL_OK, &mapeventsOption},
    {"boolean", "show_detections", "yes", offsetof(VexmapeventsItem, show_detections), 0, nullptr},
    {"boolean", "auto_center", "no", offsetof(VexmapeventsItem, auto_center), 0, nullptr},
    {"boolean", "selected_on_top", "no", offsetof(VexmapeventsItem, selected_on_top), 0, nullptr},
    {"boolean", "events_mechanism_beachballs", "no",
     offsetof(VexmapeventsItem, events_mechanism_beachballs), 0, nullptr},
    {"custom", "show_nav", "auto", OPT_SHOW_NAV, GX_CONFIGURE_NULL_OK, &mapeventsOption},
    {"custom", "show_nav_refresh", nullptr, OPT_SHOW_NAV_REFRESH, kCommand, &mapeventsOption},
    {"custom", "update_interval", "10.0", OPT_UPDATE_INTERVAL, GX_CONFIGURE_NULL_OK,
     &mapeventsOption},
    {"double", "max_age_detections", "86400", offsetof(VexmapeventsItem, max_age_detections), 0,
     nullptr},
    // The window on the catalogue and the reader thread: without them the
    // whole database is read on the map's thread.
    {"custom", "events_from", nullptr, OPT_EVENTS_FROM, kCommand, &mapeventsOption},
    {"custom", "events_to", nullptr, OPT_EVENTS_TO, kCommand, &mapeventsOption},
    {"custom", "events_region", nullptr, OPT_EVENTS_REGION, kCommand, &mapeventsOption},
    {"custom", "events_depth", nullptr, OPT_EVENTS_DEPTH, kCommand, &mapeventsOption},
    {"custom", "events_min_mag", nullptr, OPT_EVENTS_MIN_MAG, kCommand, &mapeventsOption},
    {"custom", "events_cap", nullptr, OPT_EVENTS_CAP, kCommand, &mapeventsOption},
    {"custom", "read_in_background", nullptr, OPT_READ_IN_BACKGROUND, kCommand,
     &mapeventsOption},
    // Off: events drawn in the list's order (newest last).
    {"custom", "events_largest_first", nullptr, OPT_EVENTS_LARGEST_FIRST, kCommand,
     &mapeventsOption},
    {"custom", "graticule", nullptr, OPT_GRATICULE, kCommand, &mapeventsOption},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

std::set<const void*>& liveMaps()
{
    // Addresses of the maps between init() and teardown(). Being local to the function, the set is
    // built at first use, whatever the order in which other statics are set up.
    static std::set<const void*> maps;
    return maps;
}

// The built-in taskbar, layer definitions and templates of a map; the
// vector-only map has no base-map button and no raster layers.
struct BuiltinSet {
    const char* map_taskbar;
    const char* map_placement;
    const char* definitions;
    // A set may fill fewer than four slots. The vector set names one template, the rest are null
    // by aggregate initialization, and init() skips them.
    const char* templates[4];
    // Name of the template that init() selects once the definitions and templates are in place.
    const char* shown;
};

const BuiltinSet kFullSet = {
    VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS,
    VEXMAPEVENTS_MAP_TASKBAR_BUTTONS,
    VEXMAPEVENTS_MAPLAYER_DEFINITIONS,
    {VEXMAPEVENTS_TEMPLATE_VECTOR, VEXMAPEVENTS_TEMPLATE_BLUEMARBLE, VEXMAPEVENTS_TEMPLATE_DEM,
     VEXMAPEVENTS_TEMPLATE_DEMW},
    "bluemarble",
};
const BuiltinSet kVectorSet = {
    VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS_VECTOR,
    VEXMAPEVENTS_MAP_TASKBAR_BUTTONS_VECTOR,
    VEXMAPEVENTS_MAPLAYER_DEFINITIONS_VECTOR,
    {VEXMAPEVENTS_TEMPLATE_VECTOR},
    "vector",
};

void storeText(char** field, const char* value)
{
    // The old text is freed before the new one is copied, so `value` must not point into *field.
    // parseOption() ensures this by passing its own copy of the value.
    free(*field);
    *field = value ? gx_strdup(value) : nullptr;
}

char* copyOrNull(const char* text)
{
    // The option engine receives a copy, so the text held by the item stays the item's own. Unset
    // text stays null.
    return text ? gx_strdup(text) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and tear-down

VexMapEvents::VexMapEvents(VexViewport* viewport, int vector_only) : VexMap(viewport)
{
    // The destructor does not run for an object whose constructor throws, so what init() had built
    // is taken down here. The thrown literal is caught as a const char*, like the errors of the
    // other widgets.
    if (init(vector_only) < 0) {
        teardown();
        throw "VexMapEvents::VexMapEvents: init() error.";
    }
}

int VexMapEvents::init(int vector_only)
{
    // The procedures must be in the shared record before setConfigureSpecs() binds the table
    // below. Each new map writes the same two pointers again.
    mapeventsOption.parseProc = &VexMapEvents::parseOption;
    mapeventsOption.printProc = &VexMapEvents::printOption;

    // Zeroing gives the item null texts, null widgets and empty vector handles, which storeText(),
    // freeVector() and teardown() rely on. It must come before createNav(), whose failure leads
    // straight to teardown().
    std::memset(static_cast<void*>(&mapevents), 0, sizeof mapevents);
    mapevents.object_ptr = this;
    // Zero would be the index of the first event, so -1 stands for no event.
    mapevents.events_ipt = -1;
    liveMaps().insert(this);

    if (createNav() < 0)
        return gx_register_error(0, "VexMapEvents::init: createNav() error.\n");

    // object_ptr has to be set by now: parseOption() finds the map through it and refuses a record
    // without one.
    setConfigureSpecs(mapeventsTable, &mapevents, "VexMapEvents");
    bindDensityOptions();

    const BuiltinSet& builtin = vector_only ? kVectorSet : kFullSet;

    // The results are not examined: a missing map-data file or a bad
    // button shows up in the register and on screen, not as a dead widget.
    configure("map_taskbar_buttons_definitions", builtin.map_taskbar, nullptr);
    configure("events_taskbar_buttons_definitions", VEXMAPEVENTS_EVENTS_TASKBAR_DEFINITIONS, nullptr);
    // The placements follow both sets of definitions, because setMapTaskbarButtons() and
    // setEventsTaskbarButtons() fail until the definitions have created their taskbars.
    configure("map_taskbar_buttons", builtin.map_placement, "events_taskbar_buttons",
              VEXMAPEVENTS_EVENTS_TASKBAR_BUTTONS, "process_mouse_events", "1", nullptr);
    configure("maplayer_definitions", builtin.definitions, nullptr);
    for (const char* text : builtin.templates)
        if (text)
            configure("define_maplayers_template", text, nullptr);
    // Selected last, since the name refers to one of the templates defined in the loop above.
    configure("maplayers_template", builtin.shown, nullptr);

    debug = 0;
    free(class_name);
    class_name = gx_strdup("VexMapEvents");
    return 0;
}

VexMapEvents::~VexMapEvents()
{
    // The owned widgets go first, and the codings and texts after them: an item such as
    // VexEventPoints keeps a pointer to its coding and must not outlive it.
    teardown();
    for (VexpolypointCoding* coding :
         {&mapevents.events_coding, &mapevents.events_fallback_coding, &mapevents.event_coding,
          &mapevents.event_fallback_coding, &mapevents.event_stations_coding_defining,
          &mapevents.event_stations_coding_associated, &mapevents.event_stations_coding_other,
          &mapevents.events_detections_coding, &mapevents.event_detections_coding})
        vexkit_clear_coding(coding);
    free(mapevents.map_taskbar_buttons_definitions_string);
    free(mapevents.map_taskbar_buttons_string);
    free(mapevents.events_taskbar_buttons_definitions_string);
    free(mapevents.events_taskbar_buttons_string);
    std::memset(static_cast<void*>(&mapevents), 0, sizeof mapevents);
}

void VexMapEvents::teardown()
{
    // Runs from the destructor and after a failed init(), so it has to cope with a map that is
    // only partly built. The timers stop first, so that none fires while the rest is taken apart.
    stopTimers();
    // Before the view goes: the reader posts nothing once it is gone.
    reader_.reset();
    // Nothing may call back into this map once it is gone: the paint
    // callback (the viewport, which may be going too, is not touched), the
    // navigator's picker, the taskbars' option engines.
    liveMaps().erase(this);
    // A main viewport that stays must not keep calling a map that is gone (or
    // a new one made at the same address). One being deleted itself is no
    // VexViewport any more by now, and is left alone.
    if (auto* vp = dynamic_cast<VexViewport*>(parentWidget());
        vp && vp->viewport.paint_callback_clientdata == this)
        vp->registerPaintCallback(nullptr, nullptr);
    // Deleted in the reverse order of creation, so that a widget made later goes before those it
    // may depend on. The list is then emptied, which leaves nothing to delete twice.
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it)
        delete it->data();
    owned_.clear();

    // freeVector() skips empty handles and blanks those it releases, so vectors never created, or
    // already released, do no harm here.
    for (char* handle : {mapevents.vec, mapevents.vecd_events, mapevents.vecd_event})
        freeVector(handle);
    dropView();
    free(mapevents.dbname);
    mapevents.dbname = nullptr;
}

bool VexMapEvents::isLive(const void* map)
{
    // The address is only looked up, never followed, so a callback may ask about a map that has
    // already been deleted. Null is never live.
    return map && liveMaps().count(map) != 0;
}

void VexMapEvents::freeVector(char* handle)
{
    // An empty string means that no vector is held. Blanking the handle after the release makes a
    // second call harmless.
    if (handle[0] != '\0')
        gxvector_free(handle);
    handle[0] = '\0';
}

bool VexMapEvents::newEventPositions()
{
    VexmapeventsItem& me = mapevents;
    // The old vector is released first, as its handle is about to be overwritten. On return me.vec
    // names a filled vector or is empty, never one that is half set up.
    freeVector(me.vec);
    if (!gxvector_create(nullptr, 1, nullptr, me.vec)) {
        // Whatever a failed creation left in the handle is blanked, so that a later freeVector()
        // does not release a vector that was never made.
        me.vec[0] = '\0';
        return false;
    }
    // A missing list counts as an empty one: the vector is still created and given zero points.
    const int n = me.events ? me.events->size() : 0;
    std::vector<double> lon(static_cast<size_t>(n)), lat(static_cast<size_t>(n));
    // Positions are stored in the order of the list, so point i of the vector belongs to event i.
    for (int i = 0; i < n; ++i) {
        const GXEVOrigin* o = static_cast<const GXEVEvent*>(me.events->get(i))->pref_origin;
        lon[static_cast<size_t>(i)] = o->lon;
        lat[static_cast<size_t>(i)] = o->lat;
    }
    // Zero means success here, unlike gxvector_create() above. On failure the new vector is
    // dropped again, so that no vector without positions stays behind.
    if (gxvector_set_points(me.vec, n, lon.data(), lat.data(), nullptr) == 0)
        return true;
    freeVector(me.vec);
    return false;
}

// ---------------------------------------------------------------------------
// Option procedures

int VexMapEvents::parseOption(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                              int offset)
{
    // widgRec is the address of `mapevents`, given to setConfigureSpecs() both by the map and by
    // its taskbars. An option set by a taskbar button therefore ends up in the same map, through
    // object_ptr.
    auto* item = reinterpret_cast<VexmapeventsItem*>(widgRec);
    auto* self = static_cast<VexMapEvents*>(item->object_ptr);
    if (!self)
        return gx_register_error(0, "VexMapEvents: option %s on a record without an event map.\n",
                                 spec->name);
    // A procedure may release the stored text that `value` points at.
    const std::string copy = value ? value : "";
    // Null and empty text stay distinct: the setters take null as no value given, while an empty
    // string is still passed on to them.
    const char* text = value ? copy.c_str() : nullptr;
    switch (offset) {
    case OPT_MAP_TASKBAR_DEFINITIONS:
        return self->setMapTaskbarDefinitions(text);
    case OPT_MAP_TASKBAR_BUTTONS:
        return self->setMapTaskbarButtons(text);
    case OPT_EVENTS_TASKBAR_DEFINITIONS:
        return self->setEventsTaskbarDefinitions(text);
    case OPT_EVENTS_TASKBAR_BUTTONS:
        return self->setEventsTaskbarButtons(text);
    case OPT_LAYER_EVENTS:
        return self->setLayerEvents(text);
    case OPT_LAYER_EVENT:
        return self->setLayerEvent(text);
    case OPT_SHOW_NAV:
        return self->setShowNav(text);
    case OPT_SHOW_NAV_REFRESH:
        return self->setShowNavRefresh(text);
    case OPT_UPDATE_INTERVAL:
        return self->setUpdateInterval(text);
    case OPT_READ_IN_BACKGROUND:
        return self->setReadInBackground(text);
    case OPT_EVENTS_LARGEST_FIRST:
        return self->setLargestFirst(text);
    case OPT_GRATICULE:
        return self->setGraticule(text);
    default:
        // Passes the position within the window options: OPT_EVENTS_MIN_MAG arrives as 4.
        if (offset >= OPT_EVENTS_FROM && offset <= OPT_EVENTS_CAP)
            return self->setWindowOption(offset - OPT_EVENTS_FROM, text);
        // setCoding() gets the whole selector, not the distance, because it also chooses the
        // follow-up work by it.
        if (offset >= OPT_EVENTS_CODING && offset <= OPT_EVENT_DETECTIONS_CODING)
            return self->setCoding(offset, text);
        return gx_register_error(0, "VexMapEvents: option %s has no procedure.\n", spec->name);
    }
}

char* VexMapEvents::printOption(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    const auto* item = reinterpret_cast<const VexmapeventsItem*>(widgRec);
    switch (offset) {
    case OPT_MAP_TASKBAR_DEFINITIONS:
        return copyOrNull(item->map_taskbar_buttons_definitions_string);
    case OPT_MAP_TASKBAR_BUTTONS:
        return copyOrNull(item->map_taskbar_buttons_string);
    case OPT_EVENTS_TASKBAR_DEFINITIONS:
        return copyOrNull(item->events_taskbar_buttons_definitions_string);
    case OPT_EVENTS_TASKBAR_BUTTONS:
        return copyOrNull(item->events_taskbar_buttons_string);
    case OPT_LAYER_EVENTS:
    case OPT_LAYER_EVENT: {
        // Only the layer's pointer is stored in the item, so its name is looked up from the
        // viewport's named objects.
        VexLayer* layer = offset == OPT_LAYER_EVENTS ? item->layer_events : item->layer_event;
        return gx_strdup(vexkit_viewport_object_name(layer).c_str());
    }
    case OPT_SHOW_NAV:
        // The automatic mode prints as the word that setShowNav() accepts, so a printed value can
        // be given back to the option.
        return gx_strdup(item->show_nav == VEXMAPEVENTS_NAV_ON     ? "1"
                         : item->show_nav == VEXMAPEVENTS_NAV_AUTO ? "auto"
                                                                   : "0");
    case OPT_UPDATE_INTERVAL: {
        char buf[64];
        // An interval of 10 prints as 10.000000, which setUpdateInterval() reads back with
        // strtod(). snprintf() cuts an extremely large value to the buffer.
        snprintf(buf, sizeof buf, "%f", item->update_interval);
        return gx_strdup(buf);
    }
    case OPT_READ_IN_BACKGROUND:
        // This switch and the next are members of the map, not fields of the item, so they are
        // reached through object_ptr.
        return gx_strdup(static_cast<const VexMapEvents*>(item->object_ptr)->readInBackground_
                             ? "1"
                             : "0");
    case OPT_EVENTS_LARGEST_FIRST:
        return gx_strdup(static_cast<const VexMapEvents*>(item->object_ptr)->largestFirst_ ? "1"
                                                                                          : "0");
    case OPT_GRATICULE: {
        const VexGraticule* g = static_cast<const VexMapEvents*>(item->object_ptr)->graticule_;
        // A graticule that was never made prints the same as a hidden one.
        return gx_strdup(g && g->graticule.visible ? "1" : "0");
    }
    default:
        if (offset >= OPT_EVENTS_FROM && offset <= OPT_EVENTS_CAP && item->object_ptr)
            return static_cast<const VexMapEvents*>(item->object_ptr)
                ->printWindowOption(offset - OPT_EVENTS_FROM);
        return nullptr;  // codings and commands print nothing
    }
}

// ---------------------------------------------------------------------------
// Taskbars

VexTaskbar* VexMapEvents::makeTaskbar(const char* fn, bool with_map_table)
{
    VexTaskbar* taskbar = nullptr;
    try {
        // The taskbar reports a failed construction by throwing a string. It is turned into a
        // register message under the caller's name `fn`, and a null result.
        taskbar = new VexTaskbar(map.vp);
    } catch (const char* message) {
        gx_register_error(1, "%s: new VexTaskbar error: %s.\n", fn, message);
        return nullptr;
    }
    // Owned from the moment it exists, so teardown() deletes it even if configuring it fails
    // later.
    owned_.emplace_back(taskbar);
    taskbar->configure("taskbar_picker_name", map.picker_name, nullptr);
    // Button actions "configure OPTION VALUE" reach the options bound here.
    if (with_map_table) {
        // Buttons of the map taskbar can set the base map's options as well as the event map's,
        // each table with its own record. The events taskbar is bound to the event map's table
        // alone.
        taskbar->setConfigureSpecs(map.configSpecs, &map, "VexMap");
        taskbar->setConfigureSpecs(mapeventsTable, &mapevents, "VexMapEvents");
    } else {
        taskbar->setConfigureSpecs(mapeventsTable, &mapevents, "VexMap");
    }
    return taskbar;
}

int VexMapEvents::setMapTaskbarDefinitions(const char* value)
{
    const char* fn = "mapevents_parse_map_buttons_definitions";
    // The stored text is dropped before anything can fail, so after an error the option prints as
    // unset rather than as definitions that are no longer in force. A null value does only this
    // and leaves an existing taskbar alone.
    storeText(&mapevents.map_taskbar_buttons_definitions_string, nullptr);
    if (!value)
        return 0;
    // The taskbar is made by the first definitions and reused by later ones. makeTaskbar() has
    // already registered the reason when it returns null.
    if (!mapevents.map_taskbar && !(mapevents.map_taskbar = makeTaskbar(fn, true)))
        return -1;
    if (mapevents.map_taskbar->configure("taskbar_buttons_definitions", value, nullptr) != 0)
        return gx_register_error(0, "%s: item->map_taskbar->configure() error.\n", fn);
    gx_clear_register(0);
    // Stored only once the taskbar has accepted the text.
    storeText(&mapevents.map_taskbar_buttons_definitions_string, value);
    return 0;
}

int VexMapEvents::setMapTaskbarButtons(const char* value)
{
    const char* fn = "mapevents_parse_map_buttons";
    storeText(&mapevents.map_taskbar_buttons_string, nullptr);
    if (!value)
        return 0;
    // Unlike the definitions, a placement does not create the taskbar, since there would be no
    // buttons to place.
    if (!mapevents.map_taskbar)
        return gx_register_error(1, "%s: Must define map_taskbar object with "
                                    "map_taskbar_buttons_definitions configuration first\n", fn);
    if (mapevents.map_taskbar->configure("taskbar_buttons", value, nullptr) != 0)
        return gx_register_error(0, "%s: item->map_taskbar->configure() error.\n", fn);
    gx_clear_register(0);
    storeText(&mapevents.map_taskbar_buttons_string, value);
    return 0;
}

int VexMapEvents::setEventsTaskbarDefinitions(const char* value)
{
    const char* fn = "mapevents_parse_events_buttons_definitions";
    // Follows the steps of setMapTaskbarDefinitions(): drop the old text, make the taskbar if
    // needed, configure it, and store the new text on success only.
    storeText(&mapevents.events_taskbar_buttons_definitions_string, nullptr);
    if (!value)
        return 0;
    if (!mapevents.events_taskbar && !(mapevents.events_taskbar = makeTaskbar(fn, false)))
        return -1;
    if (mapevents.events_taskbar->configure("taskbar_buttons_definitions", value, nullptr) != 0)
        return gx_register_error(0, "%s: item->events_taskbar->configure() error.\n", fn);
    gx_clear_register(0);
    storeText(&mapevents.events_taskbar_buttons_definitions_string, value);
    return 0;
}

int VexMapEvents::setEventsTaskbarButtons(const char* value)
{
    const char* fn = "mapevents_parse_events_buttons";
    // Works as setMapTaskbarButtons() does, for the events taskbar: the text is forgotten first
    // and kept again only if the placement is accepted.
    storeText(&mapevents.events_taskbar_buttons_string, nullptr);
    if (!value)
        return 0;
    if (!mapevents.events_taskbar)
        return gx_register_error(1, "%s: Must define events_taskbar object with "
                                    "events_taskbar_buttons_definitions configuration first\n", fn);
    if (mapevents.events_taskbar->configure("taskbar_buttons", value, nullptr) != 0)
        return gx_register_error(0, "%s: item->events_taskbar->configure() error.\n", fn);
    gx_clear_register(0);
    storeText(&mapevents.events_taskbar_buttons_string, value);
    return 0;
}

// ---------------------------------------------------------------------------
// Event layers

VexLayer* VexMapEvents::findOrMakeLayer(const char* fn, const char* name)
{
    // Only layers of this viewport may be taken: any other named object
    // would be misread, and another viewport's layer is not ours to draw on.
    void* other = nullptr;
    // A name is taken if the lookup returns a widget or fills `other`. A VexLayer is reused,
    // anything else under that name is an error, and only a free name leads to a new layer.
    if (QWidget* named = vexkit_viewport_object(map.vp, name, &other); named || other) {
        if (auto* layer = dynamic_cast<VexLayer*>(named); layer && !other)
            return layer;
        gx_register_error(1, "%s: '%s' names an object that is not a layer.\n", fn, name);
        return nullptr;
    }
    VexLayer* layer = nullptr;
    try {
        layer = new VexLayer(map.vp);
    } catch (const char* message) {
        gx_register_error(1, "%s: new VexLayer(%s) error: %s.\n", fn, name, message);
        return nullptr;
    }
    // Registered by name, so the next call with this name returns the same layer instead of making
    // another. The events and event layers can share one layer in this way.
    vexkit_set_viewport_object(map.vp, name, kLayerClass, layer);
    // The new layer is stacked over the pickers, which must keep the mouse.
    raisePickers();
    return layer;
}

int VexMapEvents::setLayerEvents(const char* value)
{
    // Null or empty text keeps the current layer; the option cannot be used to remove it.
    if (!value || !*value)
        return 0;
    VexLayer* layer = findOrMakeLayer("mapevents_parse_layer_events", value);
    if (!layer)
        return -1;
    mapevents.layer_events = layer;
    // A layer is added to the extra map layers once only, so giving the same name again does not
    // list it twice. A null list means that none has been added yet.
    if (!map.maplayers_extra || !std::count(map.maplayers_extra->begin(),
                                            map.maplayers_extra->end(), static_cast<void*>(layer)))
        extraMaplayer(layer);
    // An events item that already exists moves to the new layer. Before it is made, only
    // layer_events is recorded.
    if (mapevents.ppe)
        mapevents.ppe->setLayer(layer);
    layer->setStale();
    return 0;
}

int VexMapEvents::setLayerEvent(const char* value)
{
    if (!value || !*value)
        return 0;
    VexLayer* layer = findOrMakeLayer("mapevents_parse_layer_event", value);
    if (!layer)
        return -1;
    // The layer is hidden here whether it was just created or found under its name.
    layer->hide();
    mapevents.layer_event = layer;
    if (!map.maplayers_extra || !std::count(map.maplayers_extra->begin(),
                                            map.maplayers_extra->end(), static_cast<void*>(layer)))
        extraMaplayer(layer);
    // Three items draw on the event layer, and any of them may not exist yet.
    for (VexPolypoint* item : {mapevents.ppp, mapevents.pps, mapevents.ppo})
        if (item)
            item->setLayer(layer);
    layer->setStale();
    return 0;
}

// The graticule is made at the first "yes" and kept (hidden) after a "no",
// so a host's styling of it survives switching it off and on.
int VexMapEvents::setGraticule(const char* value)
{
    if (!value)
        return 0;
    int on = 0;
    if (Gx_ParseBoolean(value, &on) != 0)
        return gx_register_error(1, "VexMapEvents: graticule '%s' is not a boolean.\n", value);
    // A "no" before the first "yes" has nothing to hide, so no graticule is made for it.
    if (!graticule_ && !on)
        return 0;
    if (!graticule_) {
        try {
            graticule_ = new VexGraticule(map.vp);
        } catch (const char*) {
            return -1;
        }
        owned_.emplace_back(graticule_);
        // Over the base map, under the lowest of the event items made so far
        // (those made later are stacked over it anyway).
        const VexmapeventsItem& me = mapevents;
        // Qt keeps sibling widgets in stacking order in children(), the bottom one first, so the
        // smallest index is the lowest item. The contains() test matters: indexOf() gives -1 for a
        // widget that is not a direct child, and that would win as the lowest.
        QWidget* lowest = nullptr;
        const QObjectList& stack = map.vp->children();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 me.layer_events, me.layer_event, me.ppe, me.ppd_events, me.ppd_event, me.pps,
                 me.ppo, me.ppp})
            if (w && stack.contains(w) &&
                (!lowest || stack.indexOf(w) < stack.indexOf(lowest)))
                lowest = w;
        if (lowest)
            graticule_->stackUnder(lowest);
        // A new widget starts on top of its siblings, and stackUnder() is skipped when no event
        // item exists, so the pickers are raised again to keep the mouse.
        raisePickers();
    }
    graticule_->graticule.visible = on;
    graticule_->update();
    return 0;
}

void VexMapEvents::markStale(VexLayer* layer)
{
    if (layer)
        layer->setStale();
}

// ---------------------------------------------------------------------------
// Codings

int VexMapEvents::setCoding(int selector, const char* value)
{
    if (!value)
        return 0;
    // Same order as the selectors: OPT_EVENT_CODING lies 2 after OPT_EVENTS_CODING and so picks
    // event_coding. A new coding needs its place in both lists.
    VexpolypointCoding* codings[] = {
        &mapevents.events_coding,
        &mapevents.events_fallback_coding,
        &mapevents.event_coding,
        &mapevents.event_fallback_coding,
        &mapevents.event_stations_coding_defining,
        &mapevents.event_stations_coding_associated,
        &mapevents.event_stations_coding_other,
        &mapevents.events_detections_coding,
        &mapevents.event_detections_coding,
    };
    // The coding is rewritten in place, so items that hold its address keep a valid pointer. The
    // follow-up below comes after it in order to work with the new values.
    vexkit_parse_coding(value, codings[selector - OPT_EVENTS_CODING]);
    switch (selector) {
    case OPT_EVENTS_CODING:
        setEventsCoding();
        break;
    case OPT_EVENTS_DETECTIONS_CODING:
        setEventsDetectionsCoding();
        break;
    case OPT_EVENT_DETECTIONS_CODING:
        setEventDetectionsCoding(nullptr);
        break;
    // The other six codings are only stored here, without marking a layer stale.
    default:
        return 0;
    }
    markStale(mapevents.layer_events);
    return 0;
}

// ---------------------------------------------------------------------------
// Navigator and timer options

int VexMapEvents::setShowNav(const char* value)
{
    if (!value)
        return 0;
    // "toggle" and "auto" are tested before the boolean parse, which would reject them. Toggling
    // swaps on and off but leaves the automatic mode unchanged.
    if (strcmp(value, "toggle") == 0) {
        if (mapevents.show_nav == VEXMAPEVENTS_NAV_OFF) {
            mapevents.show_nav = VEXMAPEVENTS_NAV_ON;
            // The navigator's viewport may be missing; the mode is then only recorded.
            if (mapevents.nav_vp) {
                setNavVisible(true);
                showEvent(-2, -1, 0);
            }
        } else if (mapevents.show_nav == VEXMAPEVENTS_NAV_ON) {
            mapevents.show_nav = VEXMAPEVENTS_NAV_OFF;
            setNavVisible(false);
        }
        if (mapevents.nav_vp)
            mapevents.nav_vp->setPaintStale();
        return 0;
    }
    if (strcmp(value, "auto") == 0) {
        // The mode must be set first, because setShowNavRefresh() acts only in the automatic mode.
        // It needs the value merely to be non-null.
        mapevents.show_nav = VEXMAPEVENTS_NAV_AUTO;
        return setShowNavRefresh(value);
    }
    int on = 0;
    if (Gx_ParseBoolean(value, &on) != 0)
        return gx_register_error(1, "mapevents_parse_show_nav: Vex_ParseBoolean(%s) error.\n", value);
    if (on) {
        // Nothing is redrawn when the navigator is already on, so repeating the option costs
        // nothing.
        if (mapevents.show_nav != VEXMAPEVENTS_NAV_ON) {
            mapevents.show_nav = VEXMAPEVENTS_NAV_ON;
            if (mapevents.nav_vp) {
                setNavVisible(true);
                showEvent(-2, -1, 0);
                mapevents.nav_vp->setPaintStale();
            }
        }
    } else if (mapevents.show_nav != VEXMAPEVENTS_NAV_OFF) {
        mapevents.show_nav = VEXMAPEVENTS_NAV_OFF;
        setNavVisible(false);
    }
    return 0;
}

int VexMapEvents::setShowNavRefresh(const char* value)
{
    // A command rather than a setting: the text itself is ignored, and with the navigator fixed on
    // or off the call succeeds without doing anything.
    if (value && mapevents.show_nav == VEXMAPEVENTS_NAV_AUTO)
        refreshNavVisibility();
    return 0;
}

int VexMapEvents::setUpdateInterval(const char* value)
{
    if (!value)
        return 0;
    char* end = nullptr;
    double seconds = strtod(value, &end);
    // strtod() leaves `end` at the start when it finds no number, and it accepts "inf" and "nan",
    // hence the second test. Text after a number is ignored: "5s" gives 5 seconds.
    if (end == value || !std::isfinite(seconds))
        return gx_register_error(1, "mapevents_parse_update_interval: Cannot parse '%s'.\n", value);
    // Negative intervals become 0, which means no periodic update.
    if (seconds < 0.0)
        seconds = 0.0;
    // Stored before the timer is restarted, as runNewTimer() is not given the interval as an
    // argument.
    mapevents.update_interval = seconds;
    // Without evv there is no timer to change, so the interval is only kept for later.
    if (!mapevents.evv)
        return 0;
    // The running timer is retired in either case. An interval of 0 then leaves none, and a
    // positive one starts a fresh timer.
    retireTimer();
    if (seconds > 0.0)
        runNewTimer();
    return 0;
}
