// The event map's built-in texts read back as parameter text and compared,
// fact by fact, with the tables they were written from: buttons and their
// states, state orders and actions, placements, layer definitions and
// template members. A slip in a text (a wrong order, colour or layer name)
// shows here as one differing row.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ParamTree.h"
#include "PtrList.h"
#include "VexMapEvents.h"

namespace {

using Rows = std::vector<std::string>;

// The caller owns the tree. A text that does not compile fails the test here, yet the null still
// goes back to the caller, so the row builders below check for it and return no rows.
std::unique_ptr<ParamTree> parse(const char* text)
{
    std::unique_ptr<ParamTree> tree(ParamTree::compile(text));
    // EXPECT_NE is needed because ASSERT_NE returns without a value, which a function with a
    // return type cannot do.
    EXPECT_NE(tree, nullptr) << text;
    return tree;
}

// A null map gives no keys, so callers can loop over the result of a failed find() without a check
// of their own.
std::vector<std::string> keys(const ParamTree* map)
{
    std::vector<std::string> out;
    // The key list is owned here and freed at the end of the if statement; the names are copied
    // into strings before that.
    if (const std::unique_ptr<PtrList> list{map ? map->keys() : nullptr})
        for (void* key : *list)
            out.emplace_back(static_cast<const char*>(key));
    return out;
}

// Words of a line joined by single blanks.
std::string words(const std::string& line)
{
    // Extraction skips any run of blanks, so column alignment in the built-in texts does not
    // count: "1  #c0c0ff   3" becomes "1 #c0c0ff 3".
    std::istringstream in(line);
    std::string word, out;
    while (in >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// A value as text: a text entry, a list's lines joined by "; ", "-" when absent.
std::string value(const ParamTree* map, const char* key)
{
    // A null map is treated like a missing entry, so join() gives one "-" per field for it instead
    // of crashing.
    const ParamTree* entry = map ? map->find(key) : nullptr;
    if (!entry)
        return "-";
    // Text entries go back unchanged, so their inner blanks count in the comparison, unlike those
    // of list lines, which pass through words().
    if (entry->kind() == PARAM_TEXT)
        return entry->text();
    std::string out;
    // The lines keep their order. The action of rivers.off has two, which read "configure
    // maplayer_hide rivers; configure maplayer_hide rivers_image".
    for (const std::string& line : entry->entries())
        out += (out.empty() ? "" : "; ") + words(line);
    return out;
}

// The order of the fields fixes the columns of a row, so a changed field list means changing the
// expected rows too. For the political button, description, height and vex_layer give "toggle
// political | 26 | vector".
std::string join(const ParamTree* map, std::initializer_list<const char*> fields)
{
    std::string out;
    for (const char* f : fields)
        out += (out.empty() ? "" : " | ") + value(map, f);
    return out;
}

// One row per button (description, height, layer; a stateless button's
// look and actions) and one per state, buttons and states in key order.
Rows buttonRows(const char* text)
{
    Rows rows;
    const auto tree = parse(text);
    // Without a tree or a buttons table, keys() gets null and the result is empty, which then
    // differs from the expected rows.
    const ParamTree* buttons = tree ? tree->find("buttons_definitions") : nullptr;
    for (const std::string& name : keys(buttons)) {
        // The name comes from this map's own keys, so the entry exists and is used below without a
        // null check.
        const ParamTree* button = buttons->find(name.c_str());
        rows.push_back(name + ": " + join(button, {"description", "height", "vex_layer"}));
        const ParamTree* states = button->find("states");
        // A button without states adds a second row under the same name: zoomin has one "zoomin:"
        // row for its description and another for its label and actions.
        if (!states) {
            rows.push_back(name + ": " + join(button, {"label", "action", "opacity",
                                                       "background_color", "fill_color"}));
            continue;
        }
        // Rows come in key order, not in the order the states are numbered: nav gives auto, off,
        // on, while their order fields are 0, 2, 1. That is why order is the first column.
        for (const std::string& state : keys(states))
            rows.push_back(name + "." + state + ": " +
                           join(states->find(state.c_str()),
                                {"order", "label", "description", "action", "opacity",
                                 "background_color", "fill_color", "show_not_symbol"}));
    }
    return rows;
}

// Rows keep the order of the lines in the text, so two swapped placements or map layers make the
// comparison fail, even if each line is right.
Rows listRows(const char* text, const char* key)
{
    Rows rows;
    const auto tree = parse(text);
    if (const ParamTree* list = tree ? tree->find(key) : nullptr)
        for (const std::string& line : list->entries())
            rows.push_back(words(line));
    return rows;
}

// Each layer gives twelve columns, with "-" for what its definition leaves out, so a field that
// should not be there shows up as well as a missing one.
Rows layerRows(const char* text)
{
    Rows rows;
    const auto tree = parse(text);
    const ParamTree* layers = tree ? tree->find("maplayer_definitions") : nullptr;
    for (const std::string& name : keys(layers)) {
        const ParamTree* layer = layers->find(name.c_str());
        rows.push_back(name + ": " +
                       join(layer, {"type", "mapdata_source_file", "visibility", "opacity",
                                    "antialias", "vex_layer", "levels", "outline_linewidth",
                                    "outline_color", "background_color", "fill_color",
                                    "transparent_color"}));
    }
    return rows;
}

// The grid layers name their data by full path, whereas the vector layers give a bare file name
// such as coasts.vector.gxm.
const char* const kBlueMarble = "/opt/quarry/data/maps/gxm/bluemarble.world.200407.v01.grid.gxm";
const char* const kDem = "/opt/quarry/data/maps/gxm/srtm30.dem.world.v01.grid.gxm";

// These buttons are in both map taskbars. The rows must stay sorted by button and state, since the
// vectors are compared position by position. The zoom factors undo each other: 2.0 * 0.5 is 1, and
// 1.1 * 0.9090909090909 is 1 but for rounding.
const Rows kMapButtonsCommon = {
    "nav: show/hide navigator window | 26 | vector",
    "nav.auto: 0 | NaA | auto | configure show_nav auto | 0.5 | #fff2e5 | blue | -",
    "nav.off: 2 | Na | off | configure show_nav off | 0.5 | #fff2e5 | blue | yes",
    "nav.on: 1 | Na | on | configure show_nav on | 0.5 | #fff2e5 | blue | -",
    "political: toggle political | 26 | vector",
    "political.off: 1 | P | - | configure maplayer_hide political | 0.5 | #fff2e5 | red | yes",
    "political.on: 0 | P | - | configure maplayer_show political | 0.5 | #fff2e5 | red | -",
    "projection: map projection | 26 | vector",
    "projection.edp: 0 | PrE | equal distance projection | configure set_projection edp | 0.5 | "
    "#fff2e5 | blue | -",
    "projection.merc: 1 | PrM | Mercator projection | configure set_projection merc | 0.5 | "
    "#fff2e5 | blue | -",
    "rivers: toggle rivers | 26 | vector",
    "rivers.off: 1 | R | - | configure maplayer_hide rivers; configure maplayer_hide rivers_image "
    "| 0.5 | #fff2e5 | blue | yes",
    "rivers.on: 0 | R | - | configure maplayer_show rivers; configure maplayer_show rivers_image | "
    "0.5 | #fff2e5 | blue | -",
    "zoomin: zoom in | 26 | vector",
    "zoomin: + | mod=shift configure zoom 2.0; mod=notshift configure zoom 1.1 | 0.5 | #fff2e5 | "
    "black",
    "zoomout: zoom out | 26 | vector",
    "zoomout: - | mod=shift configure zoom 0.5; mod=notshift configure zoom 0.9090909090909 | 0.5 "
    "| #fff2e5 | black",
};

// Each state's action names one of the templates checked in LayerDefinitionsAndTemplates, so a
// renamed template has to change in both places. Only bluemarble has its own colours, yellow on
// blue.
const Rows kBaseMapButton = {
    "basemap: base map | 26 | vector",
    "basemap.bluemarble: 0 | BaB | NASA Bluemarble | configure maplayers_template bluemarble | 0.5 "
    "| blue | yellow | -",
    "basemap.dem: 1 | BaD | SRTM30 DEM | configure maplayers_template dem | 0.5 | #fff2e5 | black | "
    "-",
    "basemap.demw: 2 | BaW | SRTM30 DEM with water masks | configure maplayers_template demw | 0.5 "
    "| #fff2e5 | black | -",
    "basemap.vector: 3 | BaV | vector shorelines | configure maplayers_template vector | 0.5 | "
    "#fff2e5 | black | -",
};

TEST(MapEventsTexts, MapTaskbarButtonsAndStates)
{
    // The base map rows can simply go in front because "basemap" sorts before "nav". The vector
    // taskbar has no such button and must match the common rows alone.
    Rows full = kBaseMapButton;
    full.insert(full.end(), kMapButtonsCommon.begin(), kMapButtonsCommon.end());
    EXPECT_EQ(buttonRows(VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS), full);
    EXPECT_EQ(buttonRows(VEXMAPEVENTS_MAP_TASKBAR_DEFINITIONS_VECTOR), kMapButtonsCommon);
}

TEST(MapEventsTexts, EventsTaskbarButtonsAndStates)
{
    // Opacity and colours are the same for all states here. The string ends with a separator, so
    // that the show_not_symbol column, "-" or "yes", can be added directly.
    const std::string look = " | 0.5 | #a0ffa0 | black | ";
    // The fader ages are in seconds: 86400 is one day, 604800 is 7 days, 2592000 is 30 days and
    // 31536000 is 365 days. The day and week codings start at their age and have a second value
    // one higher, while month and year start at 0.
    const Rows expected = {
        "autoc: automatic event centering | 26 | vector",
        "autoc.depth: 1 | EvC | enable event automatic centering | configure auto_center yes" +
            look + "-",
        "autoc.none: 0 | EvC | no event automatic centering | configure auto_center no" + look +
            "yes",
        "color: color coding | 26 | vector",
        "color.depth: 1 | ClD | depth coding | configure events_coding cl=depth" + look + "-",
        "color.none: 0 | Cl | no color coding | configure events_coding cl=constant" + look + "yes",
        "fader: fader coding | 26 | vector",
        "fader.ageda: 4 | FdAd | fader age coding one day | configure events_coding "
        "fd=age:86400:1:86401:0:0:1" + look + "-",
        "fader.agemo: 2 | FdAm | fader age coding one month | configure events_coding "
        "fd=age:0:1:2592000:0:0:1" + look + "-",
        "fader.agewk: 3 | FdAw | fader age coding one week | configure events_coding "
        "fd=age:604800:1:604801:0:0:1" + look + "-",
        "fader.ageyr: 1 | FdAy | fader age coding one year | configure events_coding "
        "fd=age:0:1:31536000:0:0:1" + look + "-",
        "fader.none: 0 | Fd | no fader coding | configure events_coding fd=1.0" + look + "yes",
        "rt: real-time processing | 26 | vector",
        "rt.none: 0 | Rt | no real-time processing | configure update_interval 0" + look + "yes",
        "rt.rt: 1 | Rt | enable real-time processing | configure update_interval 10" + look + "-",
        "symbol: symbol coding | 26 | vector",
        "symbol.beachball: 1 | SyBB | beachballs | configure events_coding "
        "sy=bb,sz=15,fin=#808080,fi=#d0d0d0" + look + "-",
        "symbol.circle: 0 | SyC | circle | configure events_coding sy=circle,sz=5,fi=#a0a0a0" +
            look + "-",
    };
    EXPECT_EQ(buttonRows(VEXMAPEVENTS_EVENTS_TASKBAR_DEFINITIONS), expected);
}

TEST(MapEventsTexts, Placements)
{
    // These five lines end both map taskbars. They stand in placement order, which is not the key
    // order of the button rows.
    const Rows common = {"political neb -1r-1 0r", "rivers neb -1r-1 0r", "nav neb -1r-1 0r",
                         "zoomin neb -1r-1 0r", "zoomout neb -1r-1 0r"};
    Rows full = {"basemap neb 1.0v-2 1.0v-2 0", "projection neb -1r-1 0r 1"};
    full.insert(full.end(), common.begin(), common.end());
    // Without the basemap button, projection comes first and takes over its "1.0v-2 1.0v-2"
    // position, where the full list has "-1r-1 0r" for it.
    Rows vector = {"projection neb 1.0v-2 1.0v-2 1"};
    vector.insert(vector.end(), common.begin(), common.end());
    EXPECT_EQ(listRows(VEXMAPEVENTS_MAP_TASKBAR_BUTTONS, "buttons"), full);
    EXPECT_EQ(listRows(VEXMAPEVENTS_MAP_TASKBAR_BUTTONS_VECTOR, "buttons"), vector);
    EXPECT_EQ(listRows(VEXMAPEVENTS_EVENTS_TASKBAR_BUTTONS, "buttons"),
              (Rows{"rt neb 1.0v-2 1.0v-30 1", "symbol neb -1r-1 0r 0", "color neb -1r-1 0r 1",
                    "fader neb -1r-1 0r 0", "autoc neb -1r-1 0r 0"}));
}

TEST(MapEventsTexts, LayerDefinitionsAndTemplates)
{
    // Stands for the last six columns, from levels to transparent_color, which the grid layers do
    // not set.
    const std::string none = " | - | - | - | - | - | -";
    // The names $FILL_WATER and $FILL_LAND are expected as written, since parsing does not replace
    // them. The two river layers share one source file and differ only in the colours of their
    // levels.
    const Rows vector = {
        "coasts: vector_fill | coasts.vector.gxm | 1 | 1.0 | 1 | vector | - | 1 | #000000 | "
        "$FILL_WATER | $FILL_LAND | -",
        "political: vector | political.vector.gxm | 1 | 1.0 | 1 | vector | 1 #ff0000; "
        "0 #8000a000 3; -1 #80ff00ff; 0 #80ff00ff" + std::string(" | - | - | - | - | -"),
        "rivers: vector | rivers.vector.gxm | 1 | 1.0 | 1 | vector | 1 #c0c0ff; 1 #c0c0ff 3; "
        "1 #c0c0ff 3 | - | - | - | - | -",
        "rivers_image: vector | rivers.vector.gxm | 1 | 1.0 | 1 | vector | 1 #800000ff; "
        "1 #800000ff 3; 1 #800000ff 3 | - | - | - | - | -",
    };
    // The vector rows are slotted in by key order: coasts after bluemarble, then dem, then
    // political and the rivers, with water last. The water layer has $FILL_LAND both as fill_color
    // and as transparent_color.
    Rows full = {
        std::string("bluemarble: grid | ") + kBlueMarble + " | 1 | 1.0 | 0 | image" + none,
        vector[0],
        std::string("dem: grid | ") + kDem + " | 1 | 1.0 | 0 | image" + none,
        vector[1],
        vector[2],
        vector[3],
        "water: vector_fill | coasts.vector.gxm | 1 | 1.0 | 0 | water | - | -1 | - | #4040a0 | "
        "$FILL_LAND | $FILL_LAND",
    };
    EXPECT_EQ(layerRows(VEXMAPEVENTS_MAPLAYER_DEFINITIONS), full);
    EXPECT_EQ(layerRows(VEXMAPEVENTS_MAPLAYER_DEFINITIONS_VECTOR), vector);
    // The navigator's coasts differ from those of the main map in one column only, the layer
    // nav_vector in place of vector.
    EXPECT_EQ(layerRows(VEXMAPEVENTS_NAV_MAPLAYER_DEFINITIONS),
              (Rows{"coasts: vector_fill | coasts.vector.gxm | 1 | 1.0 | 1 | nav_vector | - | 1 | "
                    "#000000 | $FILL_WATER | $FILL_LAND | -"}));

    const char* const fullSet = VEXMAPEVENTS_MAPLAYER_DEFINITIONS;
    const char* const navSet = VEXMAPEVENTS_NAV_MAPLAYER_DEFINITIONS;
    // Two templates share the name "vector", one for the main map and one for the navigator, so
    // each entry also says which definitions its layers are looked up in.
    const struct {
        const char* text;
        const char* name;
        Rows layers;
        const char* definitions;  // of the map that uses the template
    } templates[] = {
        {VEXMAPEVENTS_TEMPLATE_VECTOR, "vector", {"coasts", "rivers", "political"}, fullSet},
        {VEXMAPEVENTS_TEMPLATE_BLUEMARBLE, "bluemarble", {"bluemarble", "rivers_image", "political"},
         fullSet},
        {VEXMAPEVENTS_TEMPLATE_DEM, "dem", {"dem", "rivers_image", "political"}, fullSet},
        {VEXMAPEVENTS_TEMPLATE_DEMW, "demw", {"dem", "water", "rivers_image", "political"},
         fullSet},
        {VEXMAPEVENTS_NAV_TEMPLATE_VECTOR, "vector", {"coasts"}, navSet},
    };
    for (const auto& t : templates) {
        SCOPED_TRACE(t.name);
        // The temporary tree lives until the end of the statement, and value() returns a copy, so
        // nothing points into a freed tree.
        EXPECT_EQ(value(parse(t.text).get(), "name"), t.name);
        EXPECT_EQ(listRows(t.text, "maplayers"), t.layers);
        const Rows defined = layerRows(t.definitions);
        // A template may only name layers its map defines. The other checks cannot show this, as
        // they compare each text on its own.
        for (const std::string& layer : t.layers) {
            bool found = false;
            // The colon keeps a name from matching a longer one: "rivers:" does not fit the row
            // "rivers_image: vector ...". Searching back from position 0 tests the start of the
            // row only.
            for (const std::string& row : defined)
                found = found || row.rfind(layer + ":", 0) == 0;
            EXPECT_TRUE(found) << layer;
        }
    }
}

}  // namespace
