// Event map widget: built-in texts, construction of the full and vector-only
// maps, taskbars and their option engines, event layers, option messages and
// the navigator mode option.
#include <gtest/gtest.h>

#include <QPainterPath>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KeyedMap.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "VexTaskbar.h"
#include "VexText.h"
#include "gx_names.h"
#include "test_mapevents_support.h"
#include "paramtext_fixture.h"

using namespace mapevents_test;

namespace {

std::string fixture(const char* name)
{
    return vexkit_test::paramTextFixture(name);
}

// Reads an option back as text. The returned buffer is the caller's to free, so it is copied
// first. A null result becomes an empty string, which means that a test expecting "" accepts both.
std::string info(GxConfigure* engine, const char* name)
{
    char* text = engine->configureInfo(name);
    std::string out = text ? text : "";
    free(text);
    return out;
}

TEST(MapEventsTexts, BuiltInTextsMatchTheFixtures)
{
    // Three of the map texts exist in a full and a vector form, while the events taskbar has one
    // form for both kinds of map. A change to a built-in text needs the same change in its fixture
    // file.
    const struct {
        const char* text;
        const char* file;
    } cases[] = {
        {VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS, "mapevents_map_taskbar_definitions.txt"},
        {VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS_VECTOR, "mapevents_map_taskbar_definitions_vector.txt"},
        {VEXMAPEVENTS_MAP_TASKBAR_BUTTONS, "mapevents_map_taskbar_buttons.txt"},
        {VEXMAPEVENTS_MAP_TASKBAR_BUTTONS_VECTOR, "mapevents_map_taskbar_buttons_vector.txt"},
        {VEXMAPEVENTS_EVENTS_TASKBAR_DEFINITIONS, "mapevents_events_taskbar_definitions.txt"},
        {VEXMAPEVENTS_EVENTS_TASKBAR_BUTTONS, "mapevents_events_taskbar_buttons.txt"},
        {VEXMAPEVENTS_MAPLAYER_DEFINITIONS, "mapevents_maplayer_definitions.txt"},
        {VEXMAPEVENTS_MAPLAYER_DEFINITIONS_VECTOR, "mapevents_maplayer_definitions_vector.txt"},
        {VEXMAPEVENTS_TEMPLATE_VECTOR, "mapevents_template_vector.txt"},
        {VEXMAPEVENTS_TEMPLATE_BLUEMARBLE, "mapevents_template_bluemarble.txt"},
        {VEXMAPEVENTS_TEMPLATE_DEM, "mapevents_template_dem.txt"},
        {VEXMAPEVENTS_TEMPLATE_DEMW, "mapevents_template_demw.txt"},
    };
    // The fixture side is a std::string, so this compares characters, not pointers. EXPECT lets
    // the loop go on, so one run names each file that differs.
    for (const auto& c : cases)
        EXPECT_EQ(c.text, fixture(c.file)) << c.file;
}

TEST(MapEventsConstruction, FullMapHasItsTaskbarsLayersAndDefaults)
{
    // Declared before the viewport and the map so that complaints made during construction are
    // caught too; the last line of the test checks that there were none.
    vexkit_test::ErrorCapture errors;
    vexkit_test::TestViewport view(720, 400);
    // The second argument picks the kind of map: 0 builds the full one, which starts with the blue
    // marble template, and 1 the vector-only one used in the next test.
    auto* map = new VexMapEvents(view.vp, 0);
    // A reference to the live record, not a copy, so the checks see the map's current state.
    const VexmapeventsItem& me = map->mapevents;

    EXPECT_STREQ(map->class_name, "VexMapEvents");
    EXPECT_EQ(me.object_ptr, map);
    EXPECT_EQ(me.events_ipt, -1);
    EXPECT_EQ(me.evv, nullptr);
    EXPECT_EQ(me.timer, nullptr);
    EXPECT_EQ(info(map, "maplayers"), fixture("mapevents_template_bluemarble.txt"));
    EXPECT_EQ(info(map, "maplayer_definitions"), fixture("mapevents_maplayer_definitions.txt"));
    // Binding the table again to the second taskbar keeps the first one's texts.
    EXPECT_EQ(info(map, "map_taskbar_buttons_definitions"),
              fixture("mapevents_map_taskbar_definitions.txt"));
    EXPECT_EQ(info(map, "map_taskbar_buttons"), fixture("mapevents_map_taskbar_buttons.txt"));
    EXPECT_EQ(info(map, "events_taskbar_buttons_definitions"),
              fixture("mapevents_events_taskbar_definitions.txt"));
    EXPECT_EQ(info(map, "events_taskbar_buttons"), fixture("mapevents_events_taskbar_buttons.txt"));
    EXPECT_EQ(info(map, "show_nav"), "auto");
    // Options come back as printed text, so an interval has six decimals while the age is a plain
    // integer. Comparing with "10" would fail.
    EXPECT_EQ(info(map, "update_interval"), "10.000000");
    EXPECT_EQ(info(map, "max_age_detections"), "86400");
    EXPECT_EQ(me.show_detections, 1);
    EXPECT_EQ(me.auto_center, 0);
    EXPECT_EQ(info(map, "layer_events"), "");
    EXPECT_EQ(info(map, "layer_event"), "");

    // Default codings.
    EXPECT_EQ(me.events_coding.symbol, VEX_SYMBOL_CIRCLE);
    EXPECT_EQ(me.events_coding.size, VEX_CODING_CONSTANT);
    EXPECT_EQ(me.events_coding.size_constant, 5);
    EXPECT_EQ(me.events_coding.color, VEX_COLOR_DEPTH);
    EXPECT_EQ(me.event_coding.symbol, VEX_SYMBOL_BEACHBALL);
    EXPECT_EQ(me.event_coding.size_constant, 15);
    EXPECT_EQ(me.events_detections_coding.size, VEX_CODING_AGE);
    EXPECT_DOUBLE_EQ(me.events_detections_coding.size_scaling.coding1, 25.0);
    EXPECT_EQ(me.event_detections_coding.size, VEX_CODING_AGERESID);
    // Stops the test before the next line dereferences the pointer. The colours are then compared
    // by value, as each QColor is a separate object.
    ASSERT_NE(me.event_stations_coding_defining.fi.color, nullptr);
    EXPECT_EQ(*me.event_stations_coding_defining.fi.color, QColor("blue"));

    // Both taskbars share the map's picker; navigation is on.
    ASSERT_NE(me.map_taskbar, nullptr);
    ASSERT_NE(me.events_taskbar, nullptr);
    ASSERT_NE(map->map.picker, nullptr);
    EXPECT_EQ(Gx_GetObject("mappicker", "VexPicker"), map->map.picker);
    EXPECT_TRUE(me.map_taskbar->taskbar.buttons_definitions->contains("basemap"));

    // The navigator: a sibling viewport with its own map, layer and picker.
    ASSERT_NE(me.nav_vp, nullptr);
    // As a sibling, the navigator is not destroyed by Qt along with the main viewport. The
    // deletion test below checks that the map takes it along. It also does not appear among
    // view.vp's children, which later tests count.
    EXPECT_EQ(me.nav_vp->parentWidget(), view.vp->parentWidget());
    // The navigator's layer and picker are registered under names starting with "nav_", which
    // keeps them apart from the main map's "vector" and "mappicker" in the same name lookup.
    EXPECT_EQ(me.layer_nav, Gx_GetObject("nav_vector", "VexLayer"));
    EXPECT_EQ(me.pickern, Gx_GetObject("nav_mappicker", "VexPicker"));
    // Compared with the constant itself, as this template is not among those checked against
    // fixture files above.
    EXPECT_EQ(info(me.nav, "maplayers"), VEXMAPEVENTS_NAV_TEMPLATE_VECTOR);
    // The callback sits in the viewport's record and not in the map, so it has to be taken out
    // when the map is deleted first.
    EXPECT_EQ(view.vp->viewport.paint_callback_proc, &VexMapEvents::paintCallback);
    EXPECT_TRUE(errors.complaints().empty());
}

TEST(MapEventsConstruction, VectorOnlyMapHasNoBaseMapButton)
{
    vexkit_test::ErrorCapture errors;
    vexkit_test::TestViewport view(720, 400);
    auto* map = new VexMapEvents(view.vp, 1);
    const VextaskbarItem& bar = map->mapevents.map_taskbar->taskbar;
    EXPECT_FALSE(bar.buttons_definitions->contains("basemap"));
    // The cast is unchecked and relies on the list holding button parameters. An unknown name
    // gives a null pointer, which the assertion below catches.
    auto* projection =
        static_cast<VexTaskbarButtonParams*>(bar.buttons_definitions->get("projection"));
    ASSERT_NE(projection, nullptr);
    // current is the index of the button's state, so the expected number depends on the order of
    // states in the taskbar definitions.
    EXPECT_EQ(projection->current, 1);  // merc
    EXPECT_EQ(info(map, "maplayers"), fixture("mapevents_template_vector.txt"));
    EXPECT_EQ(info(map, "map_taskbar_buttons"), fixture("mapevents_map_taskbar_buttons_vector.txt"));
}

TEST(MapEventsConstruction, DeletingTheMapLeavesNoCallbacksBehind)
{
    vexkit_test::ErrorCapture errors;
    EventDb db;
    vexkit_test::TestViewport view(720, 400);
    auto* map = new VexMapEvents(view.vp, 1);
    // The map gets a database and a nonzero interval first, so that the deletion has more to undo
    // than on a freshly made map.
    ASSERT_EQ(map->setDatabase(db.prefix.c_str()), 0);
    map->configure("update_interval", "5", nullptr);
    // QPointer turns null when the widget is destroyed; a plain pointer would be left dangling and
    // could not be tested. It has to be taken before the delete, while the map can still be read.
    QPointer<VexViewport> nav = map->mapevents.nav_vp;
    delete map;
    // The navigator went with it; the main viewport still paints (and
    // resizes), its paint callback finding no map.
    EXPECT_TRUE(nav.isNull());
    EXPECT_EQ(Gx_GetObject("nav_mappicker", nullptr), nullptr);
    EXPECT_EQ(view.vp->viewport.paint_callback_proc, nullptr);
    // Drives the viewport through the paths that would call back into the map. There is nothing to
    // compare afterwards: the test holds if these calls return normally.
    view.resize(500, 300);
    view.vp->setPaintStale();
    view.paint();
}

TEST(MapEventsTaskbars, ButtonCommandsReachBothOptionTables)
{
    EventMapView view(0);
    VexMapEvents* map = view.map;
    // The map taskbar's engine reaches the map's and the event map's options,
    // the events taskbar's engine the event map's.
    ASSERT_EQ(map->mapevents.map_taskbar->configureCommand("configure maplayers_template vector"), 0);
    EXPECT_EQ(view.get("maplayers"), fixture("mapevents_template_vector.txt"));
    ASSERT_EQ(map->mapevents.map_taskbar->configureCommand("configure show_nav off"), 0);
    // Booleans are normalised when stored: "off" reads back as "0", not as the word that was
    // given.
    EXPECT_EQ(view.get("show_nav"), "0");
    ASSERT_EQ(map->mapevents.events_taskbar->configureCommand("configure auto_center yes"), 0);
    EXPECT_EQ(map->mapevents.auto_center, 1);
    // One option value carries several comma-separated fields. Here sy=bb selects the beachball
    // and sz=15 the constant size, which the two checks below read from the record.
    ASSERT_EQ(map->mapevents.events_taskbar->configureCommand(
                  "configure events_coding sy=bb,sz=15,fin=#808080,fi=#d0d0d0"),
              0);
    EXPECT_EQ(map->mapevents.events_coding.symbol, VEX_SYMBOL_BEACHBALL);
    EXPECT_EQ(map->mapevents.events_coding.size_constant, 15);
    // The reverse direction is closed: an events button cannot run a command that sets a map layer
    // option.
    EXPECT_FALSE(map->mapevents.events_taskbar->hasOption("maplayers_template"));
}

// Both taskbars keep their row at the top right when the window grows (or is
// large from the start): right to left, clear of each other, inside the plot.
TEST(MapEventsTaskbars, ButtonRowsStayInPlaceAtLargeWindowSizes)
{
    struct Case {
        const char* name;
        std::vector<QSize> sizes;  // painted in turn, the last one checked
    };
    const Case cases[] = {
        {"resized from 640x480", {QSize(640, 480), QSize(1600, 1000)}},
        {"made at 1600x1000", {QSize(1600, 1000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view is made at the first size, so in the second case the resize in the loop changes
        // nothing and the buttons are placed for the large size from the start.
        EventMapView view(1, c.sizes.front().width(), c.sizes.front().height());
        // The buttons paint into the layer of the vector map layers, shown
        // only while one of those is.
        ASSERT_EQ(view.set("maplayers", "maplayers &Tbl{\n\tcoasts\n}\n"), 0) << view.errors.take();
        QImage image;
        // Each size is painted twice and the image is overwritten each time, so the checks below
        // see the second picture at the last size.
        for (const QSize& size : c.sizes) {
            view.resize(size.width(), size.height());
            view.paint();
            image = view.paint();
        }
        const VexviewportItem& vp = view.record();
        // The plot area in widget pixels: the header rectangle less the margins on all four sides.
        const QRect plot(vp.header.x1 + vp.mleft, vp.header.y1 + vp.mtop,
                         vp.header.x2 - vp.header.x1 - vp.mleft - vp.mright,
                         vp.header.y2 - vp.header.y1 - vp.mtop - vp.mbottom);
        // Confirms that the last resize has reached the record and that the plot ends at the
        // window's right edge, 1600. The expected positions below are derived from that edge.
        ASSERT_EQ(plot.x() + plot.width(), c.sizes.back().width());
        struct Row {
            VexTaskbar* taskbar;
            std::vector<const char*> order;
            int top;
        };
        // Names are listed from right to left, the order in which the loop walks a row. The second
        // row starts 28 pixels below the first, at 30 instead of 2 from the top of the plot.
        const Row rows[] = {
            {view.map->mapevents.map_taskbar,
             {"projection", "political", "rivers", "nav", "zoomin", "zoomout"}, plot.y() + 2},
            {view.map->mapevents.events_taskbar, {"rt", "symbol", "color", "fader", "autoc"}, plot.y() + 30},
        };
        for (const Row& row : rows) {
            // The first button ends 2 pixels inside the plot, at 1598 in a 1600 wide window. Each
            // further one ends 1 pixel before its neighbour's left edge: if the first were 24 wide
            // it would start at 1574, and the next would have to end at 1573.
            int right = plot.x() + plot.width() - 2;
            // Starts as a null rectangle, which intersects nothing, so the first button of a row
            // passes the overlap check.
            QRect previous;
            for (const char* name : row.order) {
                SCOPED_TRACE(name);
                auto* params = static_cast<VexTaskbarButtonParams*>(
                    row.taskbar->taskbar.buttons_definitions->get(name));
                ASSERT_NE(params, nullptr);
                ASSERT_NE(params->vex_text, nullptr);
                ASSERT_NE(params->vex_text->text.path, nullptr);
                // The path holds the box from the last paint, so this is the button's real place
                // and not the one asked for in the placement text.
                const QRect r = params->vex_text->text.path->boundingRect().toRect();
                // Uses x() + width() because QRect::right() is one less than that sum.
                EXPECT_EQ(r.x() + r.width(), right);
                EXPECT_EQ(r.y(), row.top);
                EXPECT_TRUE(plot.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
                EXPECT_FALSE(r.intersects(previous));
                // The picture shows the box where the read-back says: its
                // bottom-left pixel is painted (the strike-through of a "not"
                // state starts at the top left).
                EXPECT_GT(image.pixelColor(r.left() + 1, r.bottom() - 1).alpha(), 100);
                previous = r;
                right = r.x() - 1;
            }
        }
    }
}

TEST(MapEventsTaskbars, AClickOnAnEventsButtonRecodesTheEvents)
{
    EventDb db;
    EventMapView view;
    VexMapEvents* map = view.map;
    // The buttons paint into the map's vector layer: show it again.
    ASSERT_EQ(view.set("maplayers_template", "vector"), 0);
    ASSERT_EQ(map->setDatabase(db.prefix.c_str()), 0);
    // Needed before the button can be found: its path, from which the click position is taken, is
    // expected to exist only after a paint.
    view.paint();
    auto* color = static_cast<VexTaskbarButtonParams*>(
        map->mapevents.events_taskbar->taskbar.buttons_definitions->get("color"));
    ASSERT_NE(color, nullptr);
    ASSERT_NE(color->vex_text->text.path, nullptr);
    EXPECT_EQ(color->current, 1);  // depth
    // The centre of the drawn box, so the test does not depend on the button's exact size or
    // placement.
    const QPoint at = color->vex_text->text.path->boundingRect().center().toPoint();

    // Hover selects the button, the press runs "configure events_coding
    // cl=constant" and is not seen by the event map or the map.
    view.mouse(QEvent::MouseMove, at);
    view.mouse(QEvent::MouseButtonPress, at);
    view.mouse(QEvent::MouseButtonRelease, at);
    // The click takes the button from state 1, depth, to state 0, constant. The next two checks
    // follow the change onwards, to the event map's coding and to the first point of the drawn
    // item, which is recoloured without another paint.
    EXPECT_EQ(color->current, 0);
    EXPECT_EQ(map->mapevents.events_coding.color, VEX_COLOR_CONSTANT);
    EXPECT_EQ(map->mapevents.ppe->polypoint.point[0].color, VEX_COLOR_CONSTANT);
    EXPECT_EQ(map->map.mouse_state, VEXMAP_MOUSE_IDLE);
}

TEST(MapEventsOptions, MalformedValuesFailWithTheirMessages)
{
    // Without an argument the view holds a vector-only map, as the definitions fixture compared
    // near the end of this test shows.
    EventMapView view;
    // The picker's name is used for both layer options because it is registered already, but as an
    // object that is not a layer. The two button rows fail at different stages: "zoomin neb" has
    // two fields and fails the count, while "nosuch neb 0 0" has four and fails only when the name
    // is looked up. Both give two messages, the taskbar's own and then that of the event map that
    // called it.
    const struct {
        const char* option;
        const char* value;
        const char* message;
    } cases[] = {
        {"show_nav", "maybe", "mapevents_parse_show_nav: Vex_ParseBoolean(maybe) error.\n"},
        {"update_interval", "soon", "mapevents_parse_update_interval: Cannot parse 'soon'.\n"},
        {"layer_events", "mappicker",
         "mapevents_parse_layer_events: 'mappicker' names an object that is not a layer.\n"},
        {"layer_event", "mappicker",
         "mapevents_parse_layer_event: 'mappicker' names an object that is not a layer.\n"},
        {"map_taskbar_buttons", "buttons &Tbl{\n\tzoomin neb\n}\n",
         "taskbar_parse_buttons: Cannot parse 'zoomin neb' from buttons: Need four or five fields\n"
         "mapevents_parse_map_buttons: item->map_taskbar->configure() error.\n"},
        {"events_taskbar_buttons", "buttons &Tbl{\n\tnosuch neb 0 0\n}\n",
         "taskbar_parse_buttons: Cannot find taskbar buttons definition for 'nosuch'\n"
         "mapevents_parse_events_buttons: item->events_taskbar->configure() error.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view.set(c.option, c.value), -1) << c.option;
        // Each row is compared with its own text alone, so the messages are taken out after each
        // failure instead of piling up.
        EXPECT_EQ(view.errors.take(), c.message) << c.option;
    }
    // A failed placement keeps no text; the definitions stay.
    EXPECT_EQ(view.get("map_taskbar_buttons"), "");
    EXPECT_EQ(view.get("map_taskbar_buttons_definitions"),
              fixture("mapevents_map_taskbar_definitions_vector.txt"));
    // Absent values change nothing.
    EXPECT_EQ(view.map->configure("update_interval", nullptr, "show_nav", nullptr, nullptr), 0);
    EXPECT_EQ(view.get("update_interval"), "0.000000");
    EXPECT_EQ(view.get("show_nav"), "auto");
}

TEST(MapEventsOptions, EventLayersAreFoundOrMadeAndHandedToTheItems)
{
    EventDb db;
    EventMapView view;
    VexMapEvents* map = view.map;
    ASSERT_EQ(map->setDatabase(db.prefix.c_str()), 0);
    // Counted after the database is set, so that later differences come from the layer options
    // alone.
    const int children = view.vp->children().size();

    ASSERT_EQ(view.set("layer_events", "events"), 0);
    // A layer made through layer_events is registered under the class "Vex_MapEvents", whereas the
    // map's own "vector" layer below is found under "VexLayer".
    auto* events = static_cast<VexLayer*>(Gx_GetObject("events", "Vex_MapEvents"));
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(view.vp->children().size(), children + 1);
    EXPECT_EQ(view.get("layer_events"), "events");
    EXPECT_EQ(view.get("layer_event"), "");  // not set, even with layer_events set
    // The item has to be moved to the new layer, or it would go on drawing into its former one.
    EXPECT_EQ(map->mapevents.ppe->itemLayer(), events);

    // A registered layer is reused, never made again.
    ASSERT_EQ(view.set("layer_event", "vector"), 0);
    EXPECT_EQ(view.vp->children().size(), children + 1);
    auto* vector = static_cast<VexLayer*>(Gx_GetObject("vector", "VexLayer"));
    EXPECT_EQ(map->mapevents.layer_event, vector);
    // Choosing a layer for the event does not by itself make it visible.
    EXPECT_TRUE(vector->isHidden());
    // These three items follow layer_event, while ppe was given the layer_events layer above. The
    // two options therefore act on separate sets of items.
    for (VexPolypoint* item : {map->mapevents.ppp, map->mapevents.pps, map->mapevents.ppo})
        EXPECT_EQ(item->itemLayer(), vector);
    EXPECT_EQ(view.get("layer_event"), "vector");

    // Navigation marks the event layers stale with the map's own.
    events->layer.stale = 0;
    map->setMaplayersStale();
    EXPECT_TRUE(events->isStale());
    // The new layer did not take the mouse from the picker.
    const QObjectList& stack = view.vp->children();
    EXPECT_GT(stack.indexOf(map->map.picker), stack.indexOf(events));
}

TEST(MapEventsOptions, MapLayerDefinitionsDrawIntoTheEventLayers)
{
    // A layer made by layer_events is a pixmap layer like any other: a map
    // layer may name it and is drawn into it, no second layer is made.
    EventMapView view;
    ASSERT_EQ(view.set("layer_events", "events"), 0);
    auto* events = static_cast<VexLayer*>(Gx_GetObject("events", "Vex_MapEvents"));
    ASSERT_NE(events, nullptr);
    // Taken after layer_events has made its layer, so the expected count stays the same instead of
    // growing by one.
    const int children = view.vp->children().size();
    const std::string definitions =
        "maplayer_definitions &Arr{\n\tshore &Arr{\n\t\ttype vector\n"
        "\t\tmapdata_source_file coasts.vector.gxm\n\t\tvex_layer events\n"
        "\t\tlevels &Tbl{\n\t\t\t1 \\#000000\n\t\t}\n\t}\n}\n";
    // EXPECT rather than ASSERT, so that on failure the next line still runs and prints the
    // complaint that explains it.
    EXPECT_EQ(view.set("maplayer_definitions", definitions), 0);
    EXPECT_EQ(view.errors.take(), "");
    ASSERT_NE(view.map->maplayerParams("shore"), nullptr);
    EXPECT_EQ(view.map->maplayerParams("shore")->vex_layer, events);
    EXPECT_EQ(view.vp->children().size(), children);
    EXPECT_EQ(view.get("layer_events"), "events");
}

TEST(MapEventsDrawing, ARenderOfTheEventMapGivesNoQtWarnings)
{
    // Comes first, so warnings from building the map are caught as well as those from painting.
    // The messages are taken before the objects are destroyed, so teardown is not covered.
    vexkit_test::QtMessageCapture messages;
    EventDb db;
    EventMapView view(0);
    ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
    ASSERT_EQ(view.set("layer_events", "events"), 0);
    ASSERT_EQ(view.set("layer_event", "event"), 0);
    // Paints once before an event is selected, then again after showEvent(), so both states of the
    // drawing code run.
    view.paint();
    view.map->showEvent(0, VEXMAPEVENTS_BACKGROUND_FAINT, 0);  // stations, paths, detections
    view.vp->setPaintStale();
    view.paint();
    // Compared with an empty list instead of testing for emptiness, so a failure prints the
    // warnings themselves.
    EXPECT_EQ(messages.take(), std::vector<std::string>{});
}

TEST(MapEventsOptions, ShowNavModesAndPrinting)
{
    EventMapView view;
    VexViewport* nav = view.map->mapevents.nav_vp;
    // The rows run in order on one view, and each depends on the state left by the one before.
    // "toggle" is the clearest case: it leaves auto alone, turns 1 into 0 and then 0 into 1. The
    // final "auto" finds the navigator shown by "yes" and leaves it shown. Inserting a row changes
    // what the following ones should expect.
    const struct {
        const char* value;
        const char* printed;
        bool hidden;
    } steps[] = {
        {"toggle", "auto", false},  // auto stays auto; nothing drawn yet, nothing hidden
        {"on", "1", false},
        {"toggle", "0", true},
        {"toggle", "1", false},
        {"no", "0", true},
        {"yes", "1", false},
        {"auto", "auto", false},  // not drawn yet: visibility is left as it was
    };
    for (const auto& s : steps) {
        ASSERT_EQ(view.set("show_nav", s.value), 0) << s.value;
        EXPECT_EQ(view.get("show_nav"), s.printed) << s.value;
        // isHidden() reports an explicit hide. isVisible() would not do here, as it is also false
        // while a parent window has not been shown.
        EXPECT_EQ(nav->isHidden(), s.hidden) << s.value;
        // The navigator's picker must follow its viewport in each mode.
        EXPECT_EQ(view.map->mapevents.pickern->isHidden(), s.hidden) << s.value;
    }
    EXPECT_EQ(view.get("show_nav_refresh"), "");
}

}  // namespace
