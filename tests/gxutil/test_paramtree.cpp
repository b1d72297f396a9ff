// Parameter text: the shipped default texts, the syntax rules, malformed text
// and the typed lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ParamTree.h"
#include "PtrList.h"
#include "gx_error.h"
#include "gx_text.h"
#include "paramtext_fixture.h"

namespace {

using Tree = std::unique_ptr<ParamTree>;
using Strings = std::vector<std::string>;

std::string read_fixture(const std::string& name)
{
    return vexkit_test::paramTextFixture(name);
}

// Compiles text that must be accepted; no message may be left behind.
Tree compile_ok(const std::string& text)
{
    // Leftovers from an earlier check would otherwise be blamed on this text.
    gx_clear_register(0);
    Tree tree(ParamTree::compile(text.c_str()));
    EXPECT_TRUE(tree) << gx_error_text();
    EXPECT_TRUE(gx_pending_errors().empty()) << gx_error_text();
    // The tree may be null here, because EXPECT records a failure without stopping. Callers
    // therefore assert the result before they use it.
    return tree;
}

// Copies the entries into strings that stay valid after the list is deleted. A null list gives an
// empty result, so a failed lookup shows up as a mismatch and not as a crash.
Strings to_strings(const PtrList* list)
{
    Strings out;
    if (list) {
        for (void* p : *list)
            out.emplace_back(static_cast<const char*>(p));
    }
    return out;
}

// keys() hands over a new list that the caller has to delete. It returns null for a node that is
// not a map, which is reported here as a failure.
Strings keys_of(const ParamTree* tree)
{
    std::unique_ptr<PtrList> keys(tree->keys());
    EXPECT_TRUE(keys);
    return to_strings(keys.get());
}

// getList gives the caller a list of its own; the owner is set up before the entries are copied,
// so the list is deleted on return. If the lookup fails, list stays null and the result is empty.
Strings list_of(const ParamTree* tree, const char* key)
{
    PtrList* list = nullptr;
    EXPECT_EQ(tree->getList(key, true, &list), 0) << key;
    std::unique_ptr<PtrList> owned(list);
    return to_strings(list);
}

// A value of 512 bytes or more does not fit with its null. The lookup then fails, leaves the
// buffer alone and the result is an empty text.
std::string text_of(const ParamTree* tree, const char* key)
{
    char buf[512] = "";
    EXPECT_EQ(tree->getText(key, true, buf, sizeof buf), 0) << key;
    return buf;
}

// The result points into the tree and is not the caller's to delete, so it may be used only while
// the root tree lives.
const ParamTree* map_of(const ParamTree* tree, const char* key)
{
    const ParamTree* sub = nullptr;
    EXPECT_EQ(tree->getMap(key, true, &sub), 0) << key;
    return sub;
}

// ---------------------------------------------------------------------------
// Shipped default texts

struct LayerDef {
    // Opacity has no field here, because expect_layers demands 1.0 of whatever layer it checks.
    const char* name;
    const char* type;
    const char* file;
    int visibility;
    int antialias;
    const char* vex_layer;
    std::map<std::string, std::string> colours;  // further text keys
    Strings levels;                               // empty: no levels key
};

const char* const kBluemarble = "/opt/quarry/data/maps/gxm/bluemarble.world.200407.v01.grid.gxm";
const char* const kSrtm = "/opt/quarry/data/maps/gxm/srtm30.dem.world.v01.grid.gxm";

// The rows must stay in byte order of their names: expect_layers compares them with the keys as
// read and does not sort them first. Values such as '$FILL_WATER' are expected literally, since
// reading the text does not replace them.
const std::vector<LayerDef>& map_default_layers()
{
    static const std::vector<LayerDef> layers = {
        {"bluemarble", "grid", kBluemarble, 1, 0, "image", {}, {}},
        {"coasts", "vector_fill", "coasts.vector.gxm", 0, 1, "vector",
         {{"outline_linewidth", "1"}, {"outline_color", "#000000"}, {"background_color", "$FILL_WATER"},
          {"fill_color", "$FILL_LAND"}},
         {}},
        {"dem_srtm30", "grid", kSrtm, 0, 0, "image", {}, {}},
        {"political", "vector", "political.vector.gxm", 1, 1, "vector", {},
         {"1\t#ff0000", "0\t#8000a000\t3", "0\t#80ff00ff"}},
        {"rivers", "vector", "rivers.vector.gxm", 1, 1, "vector", {}, {"1\t#c0c0ff"}},
        {"water_mask", "vector_fill", "coasts.vector.gxm", 0, 0, "water",
         {{"outline_linewidth", "-1"}, {"background_color", "$FILL_WATER"}, {"fill_color", "$FILL_LAND"},
          {"transparent_color", "$FILL_LAND"}},
         {}},
    };
    return layers;
}

// Event map definitions, in key order.
const std::vector<LayerDef>& mapevents_layers()
{
    // The repeated level lines of the two river layers are intended: a list keeps its duplicates
    // and its order. The '#' of a colour stands bare here, but the fixture has to write it as
    // '\#', or the rest of the line would be a comment.
    static const std::vector<LayerDef> layers = {
        {"bluemarble", "grid", kBluemarble, 1, 0, "image", {}, {}},
        {"coasts", "vector_fill", "coasts.vector.gxm", 1, 1, "vector",
         {{"outline_linewidth", "1"}, {"outline_color", "#000000"}, {"background_color", "$FILL_WATER"},
          {"fill_color", "$FILL_LAND"}},
         {}},
        {"dem", "grid", kSrtm, 1, 0, "image", {}, {}},
        {"political", "vector", "political.vector.gxm", 1, 1, "vector", {},
         {"1\t#ff0000", "0\t#8000a000\t3", "-1\t#80ff00ff", "0\t#80ff00ff"}},
        {"rivers", "vector", "rivers.vector.gxm", 1, 1, "vector", {},
         {"1\t#c0c0ff", "1\t#c0c0ff\t3", "1\t#c0c0ff\t3"}},
        {"rivers_image", "vector", "rivers.vector.gxm", 1, 1, "vector", {},
         {"1\t#800000ff", "1\t#800000ff\t3", "1\t#800000ff\t3"}},
        {"water", "vector_fill", "coasts.vector.gxm", 1, 0, "water",
         {{"outline_linewidth", "-1"}, {"background_color", "#4040a0"}, {"fill_color", "$FILL_LAND"},
          {"transparent_color", "$FILL_LAND"}},
         {}},
    };
    return layers;
}

// The result follows the order of the full table and not that of the names, so it stays in key
// order. Asking for rivers_image before rivers still gives rivers first.
std::vector<LayerDef> select_layers(const std::vector<LayerDef>& all, const Strings& names)
{
    std::vector<LayerDef> out;
    for (const LayerDef& def : all) {
        for (const std::string& n : names) {
            // Comparing a std::string with the char pointer compares the characters. A name that
            // matches no row is passed over without a failure.
            if (n == def.name)
                out.push_back(def);
        }
    }
    return out;
}

// Checks a fixture in both directions: expected keys must be there with their values, and the full
// key lists are compared, so an additional layer or an additional key in a layer fails as well.
void expect_layers(const std::string& fixture, const std::vector<LayerDef>& expected)
{
    SCOPED_TRACE(fixture);
    Tree tree = compile_ok(read_fixture(fixture));
    ASSERT_TRUE(tree);
    EXPECT_EQ(keys_of(tree.get()), Strings{"maplayer_definitions"});
    const ParamTree* defs = map_of(tree.get(), "maplayer_definitions");
    ASSERT_TRUE(defs);

    Strings names;
    for (const LayerDef& def : expected)
        names.push_back(def.name);
    EXPECT_EQ(keys_of(defs), names);

    for (const LayerDef& def : expected) {
        SCOPED_TRACE(def.name);
        const ParamTree* layer = map_of(defs, def.name);
        ASSERT_TRUE(layer);
        // These six keys are expected in whatever layer is checked. Colour keys and levels are
        // added only where the row has them, and the sort below then brings the list into the
        // order in which keys() returns it.
        Strings keys = {"antialias", "mapdata_source_file", "opacity", "type", "vex_layer", "visibility"};
        for (const auto& [key, value] : def.colours) {
            keys.push_back(key);
            EXPECT_EQ(text_of(layer, key.c_str()), value);
        }
        if (!def.levels.empty()) {
            keys.push_back("levels");
            EXPECT_EQ(list_of(layer, "levels"), def.levels);
        }
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys_of(layer), keys);

        EXPECT_EQ(text_of(layer, "type"), def.type);
        char* file = nullptr;
        // getString hands over a copy that has to be released with free.
        ASSERT_EQ(layer->getString("mapdata_source_file", true, &file), 0);
        EXPECT_STREQ(file, def.file);
        std::free(file);
        // An optional lookup returns 0 even if the key is missing and then leaves the variable
        // alone. The presets are values that no row expects, so a missing key is still noticed.
        int visibility = -5, antialias = -5;
        double opacity = -5.0;
        EXPECT_EQ(layer->getInt("visibility", false, &visibility), 0);
        EXPECT_EQ(visibility, def.visibility);
        EXPECT_EQ(layer->getInt("antialias", false, &antialias), 0);
        EXPECT_EQ(antialias, def.antialias);
        EXPECT_EQ(layer->getDouble("opacity", false, &opacity), 0);
        EXPECT_EQ(opacity, 1.0);
        char vex_layer[256] = "";
        EXPECT_EQ(layer->getText("vex_layer", true, vex_layer, sizeof vex_layer), 0);
        EXPECT_STREQ(vex_layer, def.vex_layer);
    }
}

TEST(ParamTreeDefaults, MapLayerDefinitionsReadAsDefined)
{
    expect_layers("map_maplayer_definitions.txt", map_default_layers());
    expect_layers("mapevents_maplayer_definitions.txt", mapevents_layers());
    // This fixture must define exactly the four named layers, with the same values as in the full
    // event map text.
    expect_layers("mapevents_maplayer_definitions_vector.txt",
                  select_layers(mapevents_layers(), {"coasts", "political", "rivers_image", "rivers"}));
}

TEST(ParamTreeDefaults, LayerListsAndTemplates)
{
    struct Case {
        const char* fixture;
        const char* name;  // null: no name key
        Strings layers;
    };
    // The layer lists are compared in the order of the text, unlike keys, which come back sorted.
    const Case cases[] = {
        {"map_maplayers.txt", nullptr,
         {"bluemarble", "dem_srtm30", "water_mask", "coasts", "political", "rivers"}},
        {"mapevents_template_vector.txt", "vector", {"coasts", "rivers", "political"}},
        {"mapevents_template_bluemarble.txt", "bluemarble", {"bluemarble", "rivers_image", "political"}},
        {"mapevents_template_dem.txt", "dem", {"dem", "rivers_image", "political"}},
        {"mapevents_template_demw.txt", "demw", {"dem", "water", "rivers_image", "political"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Tree tree = compile_ok(read_fixture(c.fixture));
        ASSERT_TRUE(tree);
        EXPECT_EQ(list_of(tree.get(), "maplayers"), c.layers);
        if (c.name) {
            EXPECT_EQ(keys_of(tree.get()), (Strings{"maplayers", "name"}));
            EXPECT_EQ(text_of(tree.get(), "name"), c.name);
        } else {
            EXPECT_EQ(keys_of(tree.get()), Strings{"maplayers"});
        }
    }
}

struct ButtonDef {
    const char* name;
    const char* description;
};

// One expected state of a button. The opacity of 0.5 is the same for the states checked and
// therefore stands in expect_state.
struct StateDef {
    const char* button;
    const char* state;  // null: the button block is its only state
    const char* label;
    const char* description;  // null: none
    Strings actions;          // one entry: a single text; more: a list
    const char* background;
    const char* fill;
    int order;                // -1: no order key
    bool show_not_symbol;
};

const char* const kCream = "#fff2e5";
const char* const kGreen = "#a0ffa0";

const std::vector<StateDef>& map_taskbar_states()
{
    // Rows of one button need not be sorted by state name, since expect_taskbar sorts the names it
    // collects. The two zoom rows have no state and carry their action on the button itself.
    static const std::vector<StateDef> states = {
        {"basemap", "bluemarble", "BaB", "NASA Bluemarble", {"configure maplayers_template bluemarble"}, "blue",
         "yellow", 0, false},
        {"basemap", "dem", "BaD", "SRTM30 DEM", {"configure maplayers_template dem"}, kCream, "black", 1, false},
        {"basemap", "demw", "BaW", "SRTM30 DEM with water masks", {"configure maplayers_template demw"}, kCream,
         "black", 2, false},
        {"basemap", "vector", "BaV", "vector shorelines", {"configure maplayers_template vector"}, kCream, "black",
         3, false},
        {"projection", "edp", "PrE", "equal distance projection", {"configure set_projection edp"}, kCream, "blue",
         0, false},
        {"projection", "merc", "PrM", "Mercator projection", {"configure set_projection merc"}, kCream, "blue", 1,
         false},
        {"political", "on", "P", nullptr, {"configure maplayer_show political"}, kCream, "red", 0, false},
        {"political", "off", "P", nullptr, {"configure maplayer_hide political"}, kCream, "red", 1, true},
        {"rivers", "on", "R", nullptr,
         {"configure maplayer_show rivers", "configure maplayer_show rivers_image"}, kCream, "blue", 0, false},
        {"rivers", "off", "R", nullptr,
         {"configure maplayer_hide rivers", "configure maplayer_hide rivers_image"}, kCream, "blue", 1, true},
        {"nav", "auto", "NaA", "auto", {"configure show_nav auto"}, kCream, "blue", 0, false},
        {"nav", "on", "Na", "on", {"configure show_nav on"}, kCream, "blue", 1, false},
        {"nav", "off", "Na", "off", {"configure show_nav off"}, kCream, "blue", 2, true},
        {"zoomin", nullptr, "+", nullptr, {"mod=shift configure zoom 2.0", "mod=notshift configure zoom 1.1"},
         kCream, "black", -1, false},
        {"zoomout", nullptr, "-", nullptr,
         {"mod=shift configure zoom 0.5", "mod=notshift configure zoom 0.9090909090909"}, kCream, "black", -1,
         false},
    };
    return states;
}

const std::vector<StateDef>& events_taskbar_states()
{
    // The action texts hold '=', ',', ':' and '#', and have to come through as plain text. None of
    // them is taken apart while the parameter text is read.
    static const std::vector<StateDef> states = {
        {"rt", "none", "Rt", "no real-time processing", {"configure update_interval 0"}, kGreen, "black", 0, true},
        {"rt", "rt", "Rt", "enable real-time processing", {"configure update_interval 10"}, kGreen, "black", 1,
         false},
        {"autoc", "none", "EvC", "no event automatic centering", {"configure auto_center no"}, kGreen, "black", 0,
         true},
        {"autoc", "depth", "EvC", "enable event automatic centering", {"configure auto_center yes"}, kGreen,
         "black", 1, false},
        {"symbol", "circle", "SyC", "circle", {"configure events_coding sy=circle,sz=5,fi=#a0a0a0"}, kGreen,
         "black", 0, false},
        {"symbol", "beachball", "SyBB", "beachballs",
         {"configure events_coding sy=bb,sz=15,fin=#808080,fi=#d0d0d0"}, kGreen, "black", 1, false},
        {"color", "none", "Cl", "no color coding", {"configure events_coding cl=constant"}, kGreen, "black", 0,
         true},
        {"color", "depth", "ClD", "depth coding", {"configure events_coding cl=depth"}, kGreen, "black", 1, false},
        {"fader", "none", "Fd", "no fader coding", {"configure events_coding fd=1.0"}, kGreen, "black", 0, true},
        {"fader", "ageyr", "FdAy", "fader age coding one year",
         {"configure events_coding fd=age:0:1:31536000:0:0:1"}, kGreen, "black", 1, false},
        {"fader", "agemo", "FdAm", "fader age coding one month",
         {"configure events_coding fd=age:0:1:2592000:0:0:1"}, kGreen, "black", 2, false},
        {"fader", "agewk", "FdAw", "fader age coding one week",
         {"configure events_coding fd=age:604800:1:604801:0:0:1"}, kGreen, "black", 3, false},
        {"fader", "ageda", "FdAd", "fader age coding one day",
         {"configure events_coding fd=age:86400:1:86401:0:0:1"}, kGreen, "black", 4, false},
    };
    return states;
}

// The block is either a state's own block or, for a button without states, the button itself; both
// keep these keys in the same form.
void expect_state(const ParamTree* block, const StateDef& s)
{
    char label[32] = "";
    EXPECT_EQ(block->getText("label", true, label, sizeof label), 0);
    EXPECT_STREQ(label, s.label);

    // One action is stored as a text and several as a list, so the kind is checked before the
    // value. A list with a single entry would fail here even though its content is right.
    if (s.actions.size() == 1) {
        EXPECT_EQ(block->kind("action"), PARAM_TEXT);
        EXPECT_EQ(text_of(block, "action"), s.actions[0]);
    } else {
        EXPECT_EQ(block->kind("action"), PARAM_LIST);
        EXPECT_EQ(list_of(block, "action"), s.actions);
    }
    // The preset differs from the expected 0.5, so a missing key cannot pass unnoticed.
    double opacity = 1.0;
    EXPECT_EQ(block->getDouble("opacity", false, &opacity), 0);
    EXPECT_EQ(opacity, 0.5);
    EXPECT_EQ(text_of(block, "background_color"), s.background);
    EXPECT_EQ(text_of(block, "fill_color"), s.fill);

    // The preset equals the table's marker for 'no order key'. One comparison thus covers both
    // cases: a missing key leaves -1, a present one replaces it.
    int order = -1;
    EXPECT_EQ(block->getInt("order", false, &order), 0);
    EXPECT_EQ(order, s.order);
    // A missing key and an explicit 'no' both end as 0 and count as the same.
    int show_not = 0;
    EXPECT_EQ(block->getBoolean("show_not_symbol", false, &show_not), 0);
    EXPECT_EQ(show_not, s.show_not_symbol ? 1 : 0);
    // Without states, the description in the block is the button's own and is checked by the
    // caller. For a state without one, the optional lookup returns 0 and leaves null, which
    // EXPECT_STREQ accepts as equal to a null expectation.
    if (s.state) {
        char* description = nullptr;
        EXPECT_EQ(block->getString("description", false, &description), 0);
        EXPECT_STREQ(description, s.description);
        std::free(description);
    }
}

void expect_taskbar(const std::string& fixture, const std::vector<ButtonDef>& buttons,
                    const std::vector<StateDef>& states)
{
    SCOPED_TRACE(fixture);
    Tree tree = compile_ok(read_fixture(fixture));
    ASSERT_TRUE(tree);
    EXPECT_EQ(keys_of(tree.get()), Strings{"buttons_definitions"});
    const ParamTree* defs = map_of(tree.get(), "buttons_definitions");
    ASSERT_TRUE(defs);

    Strings names;
    for (const ButtonDef& b : buttons)
        names.push_back(b.name);
    // The buttons arrive in the order chosen by the test, while keys() returns byte order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(keys_of(defs), names);

    for (const ButtonDef& b : buttons) {
        SCOPED_TRACE(b.name);
        const ParamTree* button = map_of(defs, b.name);
        ASSERT_TRUE(button);
        EXPECT_EQ(text_of(button, "description"), b.description);
        // With a preset of 0, a missing width and a width of 0 read the same; the height has to
        // come from the text, as it must become 26.
        int width = 0, height = 0;
        EXPECT_EQ(button->getInt("width", false, &width), 0);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(button->getInt("height", false, &height), 0);
        EXPECT_EQ(height, 26);
        char vex_layer[256] = "";
        EXPECT_EQ(button->getText("vex_layer", true, vex_layer, sizeof vex_layer), 0);
        EXPECT_STREQ(vex_layer, "vector");

        // This is null for a button without states, so it is asserted before its first use in the
        // loop below.
        const ParamTree* states_block = button->find("states");
        Strings state_names;
        for (const StateDef& s : states) {
            // Turning one side into a std::string compares the characters; two char pointers would
            // only compare their addresses.
            if (s.button != std::string(b.name))
                continue;
            if (!s.state) {
                EXPECT_EQ(button->kind("states"), PARAM_ABSENT);
                expect_state(button, s);
                continue;
            }
            SCOPED_TRACE(s.state);
            state_names.push_back(s.state);
            // On failure this leaves only the helper function, and the calling test goes on with
            // its next fixture.
            ASSERT_TRUE(states_block);
            const ParamTree* block = map_of(states_block, s.state);
            ASSERT_TRUE(block);
            expect_state(block, s);
        }
        // A button without states has no states block, so there are no names to compare and no
        // block to read.
        if (!state_names.empty()) {
            std::sort(state_names.begin(), state_names.end());
            EXPECT_EQ(keys_of(states_block), state_names);
        }
    }
}

TEST(ParamTreeDefaults, TaskbarDefinitionsReadAsDefined)
{
    const std::vector<ButtonDef> map_buttons = {
        {"basemap", "base map"}, {"projection", "map projection"}, {"political", "toggle political"},
        {"rivers", "toggle rivers"}, {"nav", "show/hide navigator window"}, {"zoomin", "zoom in"},
        {"zoomout", "zoom out"}};
    expect_taskbar("mapevents_map_taskbar_definitions.txt", map_buttons, map_taskbar_states());

    // The first entry is skipped by position, so basemap has to stay at the front of map_buttons.
    // The states are filtered by name below and do not depend on their order.
    const std::vector<ButtonDef> vector_buttons(map_buttons.begin() + 1, map_buttons.end());
    std::vector<StateDef> vector_states;
    for (const StateDef& s : map_taskbar_states()) {
        if (s.button != std::string("basemap"))
            vector_states.push_back(s);
    }
    expect_taskbar("mapevents_map_taskbar_definitions_vector.txt", vector_buttons, vector_states);

    expect_taskbar("mapevents_events_taskbar_definitions.txt",
                   {{"rt", "real-time processing"},
                    {"autoc", "automatic event centering"},
                    {"symbol", "symbol coding"},
                    {"color", "color coding"},
                    {"fader", "fader coding"}},
                   events_taskbar_states());
}

TEST(ParamTreeDefaults, TaskbarPlacementsKeepTabs)
{
    // Both map placements end with these five lines. They are appended below, which gives seven
    // lines in the first case and six in the second.
    const Strings map_tail = {"political\tneb\t-1r-1\t0r", "rivers\tneb\t-1r-1\t0r", "nav\tneb\t-1r-1\t0r",
                              "zoomin\tneb\t-1r-1\t0r", "zoomout\tneb\t-1r-1\t0r"};
    struct Case {
        const char* fixture;
        Strings lines;
    };
    // Not const, because the first two cases still receive their common lines; the indexes 0 and 1
    // below rely on this order.
    Case cases[] = {
        {"mapevents_map_taskbar_buttons.txt",
         {"basemap\tneb\t1.0v-2\t1.0v-2\t0", "projection\tneb\t-1r-1\t0r\t1"}},
        {"mapevents_map_taskbar_buttons_vector.txt", {"projection\tneb\t1.0v-2\t1.0v-2\t1"}},
        {"mapevents_events_taskbar_buttons.txt",
         {"rt\tneb\t1.0v-2\t1.0v-30\t1", "symbol\tneb\t-1r-1\t0r\t0", "color\tneb\t-1r-1\t0r\t1",
          "fader\tneb\t-1r-1\t0r\t0", "autoc\tneb\t-1r-1\t0r\t0"}},
    };
    cases[0].lines.insert(cases[0].lines.end(), map_tail.begin(), map_tail.end());
    cases[1].lines.insert(cases[1].lines.end(), map_tail.begin(), map_tail.end());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Tree tree = compile_ok(read_fixture(c.fixture));
        ASSERT_TRUE(tree);
        EXPECT_EQ(keys_of(tree.get()), Strings{"buttons"});
        const Strings lines = list_of(tree.get(), "buttons");
        EXPECT_EQ(lines, c.lines);
        for (const std::string& line : lines) {
            // With a null second argument only the number of elements is returned.
            // 'nav\tneb\t-1r-1\t0r' has four, and a line that ends with a further '\t1' has five.
            // Tabs lost while reading would change the comparison above.
            const int n = gx_split_list(line.c_str(), nullptr);
            EXPECT_TRUE(n == 4 || n == 5) << line;
        }
    }
}

// ---------------------------------------------------------------------------
// Syntax

TEST(ParamTreeSyntax, TextValues)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    // The key ends at the first run of blanks; the value loses blanks at both ends but keeps those
    // inside. A bare '#' starts a comment and '\#' stands for the character itself, so 'a\#b#c'
    // gives 'a#b'. Any other backslash stays, which is why two backslashes before '#' leave one
    // behind. A carriage return at the end of the line is dropped.
    const Case cases[] = {
        {"description\tmap projection", "description", "map projection"},
        {"description   map projection", "description", "map projection"},
        {"action \t configure set_projection edp", "action", "configure set_projection edp"},
        {"inner a \t b  c", "inner", "a \t b  c"},
        {"trailing value \t ", "trailing", "value"},
        {"    indented value", "indented", "value"},
        {"bare", "bare", ""},
        {"bare_blank   ", "bare_blank", ""},
        {"colour \\#000000", "colour", "#000000"},
        {"comment 1.5 # the rest is ignored", "comment", "1.5"},
        {"mixed a\\#b#c", "mixed", "a#b"},
        {"escaped_only \\#", "escaped_only", "#"},
        {"backslash C:\\dir \\n", "backslash", "C:\\dir \\n"},
        {"double_backslash \\\\#x", "double_backslash", "\\#x"},
        {"dollar $FILL_LAND", "dollar", "$FILL_LAND"},
        {"crlf value\r", "crlf", "value"},
        {"utf8 h\xc3\xa9llo w\xc3\xb6rld", "utf8", "h\xc3\xa9llo w\xc3\xb6rld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Tree tree = compile_ok(std::string(c.line) + "\n");
        ASSERT_TRUE(tree);
        EXPECT_EQ(keys_of(tree.get()), Strings{c.key});
        EXPECT_EQ(tree->kind(c.key), PARAM_TEXT);
        EXPECT_EQ(tree->find(c.key)->text(), c.value);
        // Also as the last line without a newline.
        Tree last = compile_ok(c.line);
        // The same line must give the same value when the text ends without a newline.
        ASSERT_TRUE(last);
        EXPECT_EQ(last->find(c.key)->text(), c.value);
    }
}

TEST(ParamTreeSyntax, ListEntries)
{
    // Inside a list, only a line that holds nothing but '}' and blanks closes it. 'looks &Arr{'
    // opens no block there and '}}' closes none: both are entries. Blank and comment lines add
    // nothing, blanks at the ends are cut, and tabs inside an entry stay.
    const char* text =
        "levels &Tbl{\n"
        "\t1\t\\#ff0000\n"
        "   0\t\\#8000a000\t3   \n"
        "\n"
        "    # a comment line is no entry\n"
        "mod=shift configure zoom 2.0\n"
        "looks &Arr{\n"
        "}}\n"
        "name\\#2 # note\n"
        "  }  \n"
        "after &Tbl{\r\n"
        "x\r\n"
        "}\r\n";
    Tree tree = compile_ok(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(keys_of(tree.get()), (Strings{"after", "levels"}));
    EXPECT_EQ(tree->kind("levels"), PARAM_LIST);
    EXPECT_EQ(list_of(tree.get(), "levels"),
              (Strings{"1\t#ff0000", "0\t#8000a000\t3", "mod=shift configure zoom 2.0", "looks &Arr{", "}}",
                       "name#2"}));
    // Six entries remain from the ten lines between the opening and closing ones, minus those that
    // are blank or only a comment, so nothing was swallowed or split.
    EXPECT_EQ(tree->find("levels")->entries().size(), 6u);
    EXPECT_EQ(list_of(tree.get(), "after"), Strings{"x"});

    // An empty list still counts as a list, so the key is present with no entries and is not
    // treated as absent.
    Tree empty = compile_ok("l &Tbl{\n}\n");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind("l"), PARAM_LIST);
    EXPECT_TRUE(list_of(empty.get(), "l").empty());
}

TEST(ParamTreeSyntax, KeysInByteOrder)
{
    struct Case {
        const char* text;
        Strings keys;
    };
    // Bytes are compared as unsigned values: '\x80' must come after '~' (0x7e), whereas signed
    // characters would put it first. Upper case comes before '_' and lower case, and a key comes
    // before a longer one that begins with it.
    const Case cases[] = {
        {"zoomout 1\nbasemap 2\nnav 3\n", {"basemap", "nav", "zoomout"}},
        {"b 1\nB 2\na 3\n_ 4\n0 5\n", {"0", "B", "_", "a", "b"}},
        {"\xc3\xa9 1\nz 2\n\x80x 3\n~ 4\n", {"z", "~", "\x80x", "\xc3\xa9"}},
        {"ab 1\na 2\nabc 3\n", {"a", "ab", "abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Tree tree = compile_ok(c.text);
        ASSERT_TRUE(tree);
        EXPECT_EQ(keys_of(tree.get()), c.keys);
    }
}

TEST(ParamTreeSyntax, NestedBlocksAndKinds)
{
    // The key x occurs at three places with the values 1, 2 and 3, so a lookup that strayed into
    // another map would return the wrong number.
    const char* text =
        "# header comment\n"
        "\n"
        "outer &Arr{\n"
        "    inner &Arr{\n"
        "        x 1\n"
        "    }\n"
        "    list &Tbl{\n"
        "        one\n"
        "    }\n"
        "    x 2\n"
        "    empty &Arr{\n"
        "    }\n"
        "}   # closing comment\n"
        "other &Arr{\n"
        "  x 3\n"
        "}\n"
        "plain text\n";
    Tree tree = compile_ok(text);
    ASSERT_TRUE(tree);
    // Without an argument, kind() tells what the node itself is; with a key, it tells what that
    // entry is, and a missing or null key is reported as absent.
    EXPECT_EQ(tree->kind(), PARAM_MAP);
    EXPECT_EQ(keys_of(tree.get()), (Strings{"other", "outer", "plain"}));
    EXPECT_EQ(tree->kind("outer"), PARAM_MAP);
    EXPECT_EQ(tree->kind("plain"), PARAM_TEXT);
    EXPECT_EQ(tree->kind("missing"), PARAM_ABSENT);
    EXPECT_EQ(tree->kind(nullptr), PARAM_ABSENT);

    const ParamTree* outer = map_of(tree.get(), "outer");
    ASSERT_TRUE(outer);
    EXPECT_EQ(keys_of(outer), (Strings{"empty", "inner", "list", "x"}));
    EXPECT_EQ(outer->kind("list"), PARAM_LIST);
    EXPECT_EQ(text_of(outer, "x"), "2");
    EXPECT_EQ(text_of(map_of(outer, "inner"), "x"), "1");
    EXPECT_TRUE(keys_of(map_of(outer, "empty")).empty());
    // The same key in different maps is fine.
    EXPECT_EQ(text_of(map_of(tree.get(), "other"), "x"), "3");

    // keys() is for maps only.
    EXPECT_EQ(outer->find("list")->keys(), nullptr);
    EXPECT_EQ(outer->find("x")->keys(), nullptr);
    // find on a text node returns null, so a chain of lookups has to check its steps before going
    // on.
    EXPECT_EQ(outer->find("x")->find("x"), nullptr);
}

TEST(ParamTreeSyntax, EventTextFromInput)
{
    // The form in which mouse events are rendered for hosts.
    const char* text =
        "event &Arr{\n"
        "type mousePressEvent\n"
        "buttons LeftButton RightButton\n"
        "keymods ShiftModifier ControlModifier\n"
        "x 10\n"
        "y -3\n"
        "}\n"
        "clientData my data\n";
    // The lines inside the block are not indented, which is allowed because indentation carries no
    // meaning.
    Tree tree = compile_ok(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(keys_of(tree.get()), (Strings{"clientData", "event"}));
    EXPECT_EQ(text_of(tree.get(), "clientData"), "my data");
    const ParamTree* event = map_of(tree.get(), "event");
    ASSERT_TRUE(event);
    EXPECT_EQ(keys_of(event), (Strings{"buttons", "keymods", "type", "x", "y"}));
    // Several words after a key are one text, so whoever needs single button names has to split
    // the value.
    EXPECT_EQ(text_of(event, "buttons"), "LeftButton RightButton");
    int x = 0, y = 0;
    EXPECT_EQ(event->getInt("x", true, &x), 0);
    EXPECT_EQ(event->getInt("y", true, &y), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -3);

    // An event without any details is still a map, so its presence can be told from a missing
    // event.
    Tree bare = compile_ok("event &Arr{\n}\n");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(keys_of(map_of(bare.get(), "event")).empty());
}

TEST(ParamTreeSyntax, EmptyTextsGiveEmptyMap)
{
    // The last text is the exception in this loop: it does contain a key and is therefore handled
    // apart.
    for (const char* text : {"", "\n\n", "   \t\n", "# only a comment\n", "\\#"}) {
        SCOPED_TRACE(text);
        if (std::string(text) == "\\#") {
            // "\#" alone is a key named "#", not a comment.
            Tree tree = compile_ok(text);
            ASSERT_TRUE(tree);
            EXPECT_EQ(keys_of(tree.get()), Strings{"#"});
            continue;
        }
        Tree tree = compile_ok(text);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->kind(), PARAM_MAP);
        EXPECT_TRUE(keys_of(tree.get()).empty());
        const ParamTree* sub = nullptr;
        // A text without content compiles successfully, so a missing key only shows when it is
        // looked up as required.
        EXPECT_EQ(tree->getMap("maplayers", true, &sub), -1);
    }
}

// Builds depth maps inside one another, with one text in the innermost. For depth 2 the text is 'k
// &Arr{', 'k &Arr{', 'leaf 1', '}', '}', so the line of an opening brace equals its level.
std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "k &Arr{\n";
    text += "leaf 1\n";
    for (int i = 0; i < depth; ++i)
        text += "}\n";
    return text;
}

TEST(ParamTreeSyntax, NestingLimit)
{
    // The limit itself is still accepted; one level more is refused below.
    Tree deepest = compile_ok(nested(ParamTree::kMaxDepth));
    ASSERT_TRUE(deepest);
    const ParamTree* node = deepest.get();
    for (int i = 0; i < ParamTree::kMaxDepth; ++i)
        node = node->find("k");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->find("leaf")->text(), "1");

    gx_clear_register(0);
    Tree too_deep(ParamTree::compile(nested(ParamTree::kMaxDepth + 1).c_str()));
    EXPECT_FALSE(too_deep);
    EXPECT_EQ(gx_error_text(), "ParamTree::compile: nesting deeper than 256 levels at line 257.\n");

    // Far deeper input fails the same way, without exhausting the stack.
    gx_clear_register(0);
    std::string huge;
    for (int i = 0; i < 200000; ++i)
        huge += "k &Tbl{\n";
    Tree refused(ParamTree::compile(huge.c_str()));
    EXPECT_FALSE(refused);
    EXPECT_EQ(gx_pending_errors().size(), 1u);
    gx_clear_register(0);
}

TEST(ParamTreeSyntax, MalformedTextNamesTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // An unclosed block is reported by the innermost one still open and the line where it was
    // opened. A duplicate is reported at its second occurrence. '} extra' is an entry inside a
    // list and so leaves 'l' open, while the same form in a map is text after '}'. In 'a 1'
    // followed by 'a &Tbl{x', the text after the brace is reported and not the repeated key.
    const Case cases[] = {
        {"a &Arr{\nb 1\n", "unclosed block 'a' opened at line 1."},
        {"a &Arr{\n b &Tbl{\n  x\n }\n", "unclosed block 'a' opened at line 1."},
        {"a &Arr{\n b &Arr{\n  x 1\n", "unclosed block 'b' opened at line 2."},
        {"# c\nl &Tbl{\nx\n  } extra\n", "unclosed block 'l' opened at line 2."},
        {"a 1\n}\n", "stray '}' at line 2."},
        {"a &Arr{\n}\n\n}\n", "stray '}' at line 4."},
        {"a 1\nb 2\na 3\n", "duplicate key 'a' at line 3."},
        {"m &Arr{\n x 1\n x &Tbl{\n }\n}\n", "duplicate key 'x' at line 3."},
        {"a &Arr{\n}\na &Arr{\n}\n", "duplicate key 'a' at line 3."},
        {"a &Arr{ b 1 }\n", "text after '&Arr{' at line 1."},
        {"a &Arr{}\n", "text after '&Arr{' at line 1."},
        {"a 1\na &Tbl{x\n}\n", "text after '&Tbl{' at line 2."},
        {"a &Arr{\n} b\n", "text after '}' at line 2."},
        {"a &Arr{\n}}\n", "text after '}' at line 2."},
        {"&Arr{\n}\n", "'&Arr{' without a key at line 1."},
        {"\n\n\t&Tbl{ x\n", "'&Tbl{' without a key at line 3."},
        {"a &Arr{\r\nb 1\r\n", "unclosed block 'a' opened at line 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gx_clear_register(0);
        Tree tree(ParamTree::compile(c.text));
        EXPECT_FALSE(tree);
        // Asserted, because the next lines read element 0. It also shows that a single fault does
        // not set off further messages.
        ASSERT_EQ(gx_pending_errors().size(), 1u);
        EXPECT_EQ(gx_pending_errors()[0].flag, 0);
        EXPECT_EQ(gx_pending_errors()[0].text, std::string("ParamTree::compile: ") + c.message + "\n");
    }

    gx_clear_register(0);
    // Null text is a failure with a message of its own, whereas an empty text is accepted and
    // gives an empty map.
    EXPECT_EQ(ParamTree::compile(nullptr), nullptr);
    EXPECT_EQ(gx_error_text(), "ParamTree::compile: null text.\n");
    gx_clear_register(0);
}

// ---------------------------------------------------------------------------
// Typed lookups

TEST(ParamTreeLookup, NumbersAndBooleans)
{
    // One text is read as int, real and boolean in turn. Where a status is -1, the value column
    // holds the preset, which must still be there afterwards.
    struct Case {
        const char* value;
        int int_status;
        int int_value;
        int real_status;
        double real_value;
        int bool_status;
        int bool_value;
    };
    const int kU = 99;         // preset int, must stay when refused
    const double kUd = -99.0;  // preset real
    // A number must use up the whole text, so '12abc' and '1 2' are refused. 2147483648 is one
    // more than an int holds: getInt refuses it while getDouble accepts it. The smallest int is
    // written as a subtraction because 2147483648 alone is not an int literal. As booleans, 0 and
    // 1 are accepted but 42 is not, and 'No' shows that capitals are allowed.
    const Case cases[] = {
        {"42", 0, 42, 0, 42.0, -1, kU},
        {"-7", 0, -7, 0, -7.0, -1, kU},
        {"+3", 0, 3, 0, 3.0, -1, kU},
        {"0", 0, 0, 0, 0.0, 0, 0},
        {"1", 0, 1, 0, 1.0, 0, 1},
        {"007", 0, 7, 0, 7.0, -1, kU},
        {"2147483647", 0, 2147483647, 0, 2147483647.0, -1, kU},
        {"-2147483648", 0, -2147483647 - 1, 0, -2147483648.0, -1, kU},
        {"2147483648", -1, kU, 0, 2147483648.0, -1, kU},
        {"-2147483649", -1, kU, 0, -2147483649.0, -1, kU},
        {"99999999999999999999", -1, kU, 0, 1e20, -1, kU},
        {"1.5", -1, kU, 0, 1.5, -1, kU},
        {"0.5", -1, kU, 0, 0.5, -1, kU},
        {"-2.5e-1", -1, kU, 0, -0.25, -1, kU},
        {"1e3", -1, kU, 0, 1000.0, -1, kU},
        {".5", -1, kU, 0, 0.5, -1, kU},
        {"12abc", -1, kU, -1, kUd, -1, kU},
        {"1 2", -1, kU, -1, kUd, -1, kU},
        {"- 5", -1, kU, -1, kUd, -1, kU},
        {"-", -1, kU, -1, kUd, -1, kU},
        {"1,5", -1, kU, -1, kUd, -1, kU},
        {"1.0v-2", -1, kU, -1, kUd, -1, kU},
        {"abc", -1, kU, -1, kUd, -1, kU},
        {"yes", -1, kU, -1, kUd, 0, 1},
        {"No", -1, kU, -1, kUd, 0, 0},
        {"off", -1, kU, -1, kUd, 0, 0},
        {"maybe", -1, kU, -1, kUd, -1, kU},
        {"", -1, kU, -1, kUd, -1, kU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("value '") + c.value + "'");
        // The empty value produces a key followed by a blank, that is, a present key with an empty
        // text, which none of the three lookups accepts.
        Tree tree = compile_ok(std::string("v ") + c.value + "\n");
        ASSERT_TRUE(tree);
        gx_clear_register(0);
        int i = kU;
        EXPECT_EQ(tree->getInt("v", true, &i), c.int_status);
        EXPECT_EQ(i, c.int_value);
        double d = kUd;
        EXPECT_EQ(tree->getDouble("v", true, &d), c.real_status);
        // Compares within a few units in the last place, so the result does not hinge on the final
        // rounding of the conversion.
        EXPECT_DOUBLE_EQ(d, c.real_value);
        int b = kU;
        EXPECT_EQ(tree->getBoolean("v", true, &b), c.bool_status);
        EXPECT_EQ(b, c.bool_value);
        EXPECT_TRUE(gx_pending_errors().empty()) << "lookups must not register errors";
    }
}

TEST(ParamTreeLookup, AbsentKeysAndWrongKinds)
{
    Tree tree = compile_ok("t 5\nl &Tbl{\n 1\n}\nm &Arr{\n a 1\n}\n");
    ASSERT_TRUE(tree);
    gx_clear_register(0);

    // Every lookup kind on every key: (key, required) -> expected status;
    // the result must be stored only on 0 from a present key of the right kind.
    struct Probe {
        const char* key;
        bool required;
        int text_status;  // int/real/boolean/text/string
        int list_status;
        int map_status;
    };
    // Being optional excuses only a missing key: 'l' read as text fails with -1 although it is not
    // required. A status of 0 for an optional key does not prove that a value was stored, so the
    // outputs are compared as well.
    const Probe probes[] = {
        {"absent", false, 0, 0, 0},
        {"absent", true, -1, -1, -1},
        {nullptr, true, -1, -1, -1},
        {"t", true, 0, -1, -1},
        {"t", false, 0, -1, -1},
        {"l", false, -1, 0, -1},
        {"m", false, -1, -1, 0},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::string(p.key ? p.key : "(null)") + (p.required ? " required" : " optional"));
        // The status alone cannot decide this, since an optional missing key also returns 0.
        const bool text_found = p.key && std::string(p.key) == "t";
        int i = -42;
        EXPECT_EQ(tree->getInt(p.key, p.required, &i), p.text_status);
        EXPECT_EQ(i, text_found ? 5 : -42);
        double d = 2.5;
        EXPECT_EQ(tree->getDouble(p.key, p.required, &d), p.text_status);
        EXPECT_EQ(d, text_found ? 5.0 : 2.5);
        int b = -42;
        // The text '5' is a number but no boolean. For 't' the lookup therefore fails on the
        // value, while for the other keys the common status applies.
        EXPECT_EQ(tree->getBoolean(p.key, p.required, &b), text_found ? -1 : p.text_status);
        EXPECT_EQ(b, -42);
        char buf[8] = "preset";
        EXPECT_EQ(tree->getText(p.key, p.required, buf, sizeof buf), p.text_status);
        EXPECT_STREQ(buf, text_found ? "5" : "preset");
        char* s = nullptr;
        EXPECT_EQ(tree->getString(p.key, p.required, &s), p.text_status);
        EXPECT_EQ(s != nullptr, text_found);
        std::free(s);

        PtrList* list = nullptr;
        EXPECT_EQ(tree->getList(p.key, p.required, &list), p.list_status);
        const bool list_found = p.key && std::string(p.key) == "l";
        EXPECT_EQ(list != nullptr, list_found);
        if (list) {
            EXPECT_EQ(to_strings(list), Strings{"1"});
        }
        // The list belongs to the caller even when it comes from a lookup; deleting null is
        // harmless for the keys that gave none.
        delete list;

        const ParamTree* sub = nullptr;
        EXPECT_EQ(tree->getMap(p.key, p.required, &sub), p.map_status);
        // getMap must return the very node that find returns, not a copy. The additional test for
        // 'm' is needed because an optional missing key also has status 0 but leaves sub null.
        EXPECT_EQ(sub, p.map_status == 0 && p.key && std::string(p.key) == "m" ? tree->find("m") : nullptr);
    }

    // A tree that is not a map has no keys at all.
    const ParamTree* list_node = tree->find("l");
    int i = 7;
    // The key 't' exists in the root, but a list node does not look there: the key counts as
    // missing, so optional gives 0 and required gives -1.
    EXPECT_EQ(list_node->getInt("t", false, &i), 0);
    EXPECT_EQ(list_node->getInt("t", true, &i), -1);
    EXPECT_EQ(i, 7);

    EXPECT_TRUE(gx_pending_errors().empty()) << "lookups must not register errors";
}

TEST(ParamTreeLookup, TextMustFitTheBuffer)
{
    Tree tree = compile_ok("v abcd\nempty\n");
    ASSERT_TRUE(tree);
    struct Case {
        size_t size;
        int status;
        const char* after;
    };
    // 'abcd' needs five bytes with its null. In the refused rows the seven '#' characters must all
    // survive, so a value that does not fit is not cut short and not even begun.
    const Case cases[] = {
        {16, 0, "abcd"},
        {5, 0, "abcd"},  // exactly fits with its null
        {4, -1, "#######"},
        {1, -1, "#######"},
        {0, -1, "#######"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buf[16];
        std::memset(buf, 0, sizeof buf);
        // The zeros set before this end the text after seven characters, which lets an untouched
        // buffer be compared as a string.
        std::memset(buf, '#', 7);
        // The buffer is larger than the size passed in, so writing beyond the stated size would
        // land in memory that the test can inspect.
        EXPECT_EQ(tree->getText("v", true, buf, c.size), c.status);
        EXPECT_STREQ(buf, c.after);
        EXPECT_EQ(buf[8], '\0') << "nothing written past the value";
    }
    char one[1] = {'x'};
    // An empty value still needs one byte for its null, and one byte is enough.
    EXPECT_EQ(tree->getText("empty", true, one, sizeof one), 0);
    EXPECT_EQ(one[0], '\0');
    // A null buffer is refused whatever size is given with it.
    EXPECT_EQ(tree->getText("v", true, nullptr, 16), -1);

    // A button label of 31 characters fits the 32-byte field; 32 do not.
    const std::string label31(31, 'L');
    // Both values differ only by the added X, so the 32-byte field alone decides: 31 characters
    // plus the null fit exactly.
    Tree labels = compile_ok("fits " + label31 + "\nlong " + label31 + "X\n");
    ASSERT_TRUE(labels);
    char label[32];
    EXPECT_EQ(labels->getText("fits", true, label, sizeof label), 0);
    EXPECT_EQ(label31, label);
    EXPECT_EQ(labels->getText("long", true, label, sizeof label), -1);
}

}  // namespace

// Each entry knows the line of its key, for messages about its value:
// comments, blank lines and nested blocks counted.
TEST(ParamTreeSyntax, EntriesKnowTheirLines)
{
    const std::unique_ptr<ParamTree> t(ParamTree::compile(
        "# comment\n\nfirst one\nblock &Arr{\n    inner  x\n    list &Tbl{\n        a\n    }\n}\n"
        "last 2\n"));
    ASSERT_TRUE(t);
    // The root has no key and therefore no line; 0 cannot be mistaken for a real one, because
    // lines count from 1.
    EXPECT_EQ(t->line(), 0);
    EXPECT_EQ(t->find("first")->line(), 3);
    // A block is known by the line that opens it, not by the one that closes it.
    EXPECT_EQ(t->find("block")->line(), 4);
    EXPECT_EQ(t->find("block")->find("inner")->line(), 5);
    EXPECT_EQ(t->find("block")->find("list")->line(), 6);
    EXPECT_EQ(t->find("last")->line(), 10);
}
