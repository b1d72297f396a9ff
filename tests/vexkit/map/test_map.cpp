// Map widget: default texts, layer definitions and their messages, layer
// lists, templates and layer visibility.
#include <gtest/gtest.h>

#include <QColor>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "KeyedMap.h"
#include "PtrList.h"
#include "test_map_support.h"
#include "paramtext_fixture.h"

using vexkit_test::ErrorCapture;
using namespace vexmap_test;

namespace {

std::string fixture(const char* name)
{
    return vexkit_test::paramTextFixture(name);
}

// Gives the names in list order. A missing list and a list without entries both come back empty,
// so tests that need the difference look at the pointer itself.
std::vector<std::string> listedLayers(const VexMap* map)
{
    std::vector<std::string> names;
    if (map->map.maplayers)
        for (void* p : *map->map.maplayers)
            names.emplace_back(static_cast<const char*>(p));
    return names;
}

// The name carries alpha first, as #AARRGGBB, so comparisons cover opacity too: "#8000a000" is a
// green with alpha 128. A colour that was not set reads "none".
std::string colorName(const Vex_Color& color)
{
    return color.color ? color.color->name(QColor::HexArgb).toStdString() : "none";
}

// Qt keeps child widgets in stacking order, so a larger index means nearer the top. The widget
// must have a parent.
int childIndex(QWidget* w)
{
    return w->parentWidget()->children().indexOf(w);
}

TEST(MapDefaults, TextsMatchTheFixturesAndBuildTheLayerStack)
{
    MapView view;
    VexMap* map = view.map;
    EXPECT_EQ(view.getMap("maplayer_definitions"), fixture("map_maplayer_definitions.txt"));
    EXPECT_EQ(view.getMap("maplayers"), fixture("map_maplayers.txt"));
    EXPECT_EQ(listedLayers(map), (std::vector<std::string>{"bluemarble", "dem_srtm30", "water_mask",
                                                           "coasts", "political", "rivers"}));
    EXPECT_EQ(view.getMap("nthreads"), "16");
    EXPECT_EQ(view.getMap("cache_maxsize"), "500000000");
    EXPECT_EQ(view.getMap("picker_name"), "mappicker");
    EXPECT_EQ(view.get("constant_aspect"), "1");
    // From here on the test reads the map's record directly, for values it does not fetch as
    // option text.
    EXPECT_EQ(map->map.linestyle, 1);
    EXPECT_EQ(colorName(map->map.fill_black), "#ff000000");

    // Three pixmap layers, all shown (water because water_mask is listed),
    // stacked above the map in the key order of the definitions.
    VexLayer* image = MapView::layerNamed("image");
    VexLayer* vector = MapView::layerNamed("vector");
    VexLayer* water = MapView::layerNamed("water");
    // The checks below dereference all three pointers, so a missing layer has to end the test
    // here.
    ASSERT_TRUE(image && vector && water);
    EXPECT_FALSE(image->isHidden());
    EXPECT_FALSE(vector->isHidden());
    EXPECT_FALSE(water->isHidden());
    // The three comparisons form a chain: map, image, vector, water, from the bottom up.
    EXPECT_LT(childIndex(map), childIndex(image));
    EXPECT_LT(childIndex(image), childIndex(vector));
    EXPECT_LT(childIndex(vector), childIndex(water));

    const VexMapLayerParams* bluemarble = map->maplayerParams("bluemarble");
    ASSERT_NE(bluemarble, nullptr);
    EXPECT_EQ(bluemarble->type, VEXMAP_GRID);
    EXPECT_EQ(bluemarble->visibility, 1);
    EXPECT_EQ(bluemarble->antialias, 0);
    // The definition points to the very object that the lookup by name returns, not to a second
    // layer of that name.
    EXPECT_EQ(bluemarble->vex_layer, image);
    EXPECT_EQ(bluemarble->map, map);

    const VexMapLayerParams* mask = map->maplayerParams("water_mask");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->type, VEXMAP_VECTOR_FILL);
    // The definition's visibility is 0 although its pixmap layer was found shown above: the two
    // are separate states, and being listed decides the second.
    EXPECT_EQ(mask->visibility, 0);
    EXPECT_EQ(mask->levels, 1u);
    // The mask names no outline width, which reads as -1, yet the definition still counts one
    // level.
    EXPECT_EQ(mask->linewidth[0], -1);
    EXPECT_EQ(colorName(mask->background_color), "#ffe0e0ff");
    EXPECT_EQ(colorName(mask->fill_color), "#fffff2e5");
    // The pointers are compared, not the colours: the pixmap layer borrows the definition's colour
    // object. Whoever drops the definition must therefore clear the layer's pointer as well.
    EXPECT_EQ(water->layer.mask_color, mask->transparent_color.color);

    const VexMapLayerParams* coasts = map->maplayerParams("coasts");
    ASSERT_NE(coasts, nullptr);
    EXPECT_EQ(coasts->linewidth[0], 1);
    EXPECT_EQ(colorName(coasts->outline[0]), "#ff000000");

    const VexMapLayerParams* political = map->maplayerParams("political");
    ASSERT_NE(political, nullptr);
    EXPECT_EQ(political->type, VEXMAP_VECTOR);
    // Stops the test if there are fewer levels than the indexes read below.
    ASSERT_EQ(political->levels, 3u);
    EXPECT_EQ(political->linewidth[0], 1);
    EXPECT_EQ(colorName(political->outline[0]), "#ffff0000");
    // A level without a resolution of its own holds -1; the next one names 3.
    EXPECT_EQ(political->resolution[0], -1);
    EXPECT_EQ(colorName(political->outline[1]), "#8000a000");
    EXPECT_EQ(political->resolution[1], 3);
    EXPECT_EQ(colorName(political->outline[2]), "#80ff00ff");
    // Index 3 is one past the last of the three levels, and its width of -1 marks the end.
    EXPECT_EQ(political->linewidth[3], -1);
}

TEST(MapDefinitions, BadDefinitionsFailWithTheirMessages)
{
    // The two lines a definition needs besides its type. Adding them to a case leaves one thing
    // wrong with it, so the message can be pinned to that fault. The cases about a missing file or
    // layer write their lines out instead.
    const std::string ok = "\t\tmapdata_source_file f.gxm\n\t\tvex_layer image\n";
    // The message is the full expected output, innermost report first: a bad colour gives one line
    // from the colour parser, one from the map's colour reader and one from the definitions'
    // parser.
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"block missing", "other &Arr{\n}\n",
         "map_parse_maplayer_definitions: parse_param(maplayer_definitions) error.\n"},
        {"entry not a block", definitions("\ta 1\n"),
         "map_parse_maplayer_definitions: parse_param(a) error.\n"},
        {"type missing", definitions("\ta &Arr{\n" + ok + "\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->type) error.\n"},
        {"type unknown", definitions("\ta &Arr{\n\t\ttype raster\n" + ok + "\t}\n"),
         "map_parse_maplayer_definitions: a->type = raster not recognized.\n"},
        {"file missing", definitions("\ta &Arr{\n\t\ttype grid\n\t\tvex_layer image\n\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->mapdata_source_file) error.\n"},
        {"bad visibility",
         definitions("\ta &Arr{\n\t\ttype grid\n\t\tvisibility on\n" + ok + "\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->visibility) error.\n"},
        {"bad opacity", definitions("\ta &Arr{\n\t\ttype grid\n\t\topacity half\n" + ok + "\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->opacity) error.\n"},
        {"layer missing", definitions("\ta &Arr{\n\t\ttype grid\n\t\tmapdata_source_file f\n\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->vex_layer) error.\n"},
        {"bad antialias", definitions("\ta &Arr{\n\t\ttype grid\n\t\tantialias x\n" + ok + "\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->antialias) error.\n"},
        {"levels not a list",
         definitions("\ta &Arr{\n\t\ttype vector\n\t\tlevels 1\n" + ok + "\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->levels) error.\n"},
        {"bad level colour",
         definitions("\ta &Arr{\n\t\ttype vector\n\t\tlevels &Tbl{\n\t\t\t1 1,2\n\t\t}\n" + ok +
                     "\t}\n"),
         "Vex_ParseColor: Cannot create new color object.\n"
         "map_get_color: Illegal color specification \"1,2\"\n"
         "map_parse_maplayer_definitions: map_get_color(1,2) error.\n"},
        {"bad fill colour",
         definitions("\ta &Arr{\n\t\ttype vector_fill\n\t\tfill_color x,1,0.5\n" + ok + "\t}\n"),
         "Vex_ParseColor: Cannot parse color 'x,1,0.5'\n"
         "map_get_color: Illegal color specification \"x,1,0.5\"\n"
         "map_parse_maplayer_definitions: map_get_color(x,1,0.5) error.\n"},
        {"fill colour a block",
         definitions("\ta &Arr{\n\t\ttype vector_fill\n\t\tbackground_color &Arr{\n\t\t}\n" + ok +
                     "\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->background_color) error.\n"},
        {"bad outline width",
         definitions("\ta &Arr{\n\t\ttype vector_fill\n\t\toutline_linewidth thin\n" + ok +
                     "\t}\n"),
         "map_parse_maplayer_definitions: parse_param(a->outline_linewidth) error.\n"},
        {"eleven levels",
         definitions("\ta &Arr{\n\t\ttype vector\n\t\tlevels &Tbl{\n" +
                     std::string("\t\t\t1\n\t\t\t1\n\t\t\t1\n\t\t\t1\n\t\t\t1\n\t\t\t1\n\t\t\t1\n"
                                 "\t\t\t1\n\t\t\t1\n\t\t\t1\n\t\t\t1\n") +
                     "\t\t}\n" + ok + "\t}\n"),
         "map_parse_maplayer_definitions: a->levels: more than 10 levels.\n"},
    };
    // A new view for each case starts from the default definitions, so a failure in one case
    // cannot colour the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapView view;
        // Capturing begins once the view is built, so that the text taken below is what the bad
        // definitions report.
        ErrorCapture errors;
        EXPECT_EQ(view.setMap("maplayer_definitions", c.text), -1);
        // Equality of the whole text also catches a surplus message, or the same one given twice.
        EXPECT_EQ(errors.take(), c.message);
        // The view had the default text before the call. A failed set does not bring it back: the
        // option reads empty.
        EXPECT_EQ(view.getMap("maplayer_definitions"), "");
        EXPECT_EQ(view.map->maplayerParams("a"), nullptr);
    }
}

TEST(MapDefinitions, TextThatIsNotParameterTextNamesItself)
{
    MapView view;
    ErrorCapture errors;
    // The closing brace is missing, so the text fails before any definition can be looked at.
    EXPECT_EQ(view.setMap("maplayer_definitions", "maplayer_definitions &Arr{\n"), -1);
    const std::string text = errors.take();
    // A search rather than an equality, which leaves room for lines from the parameter parser
    // itself. The message repeats the whole rejected text, line break included.
    EXPECT_NE(text.find("pfcompile(maplayer_definitions &Arr{\n) error.\n"), std::string::npos)
        << text;
    // There is no array at all here, whereas a well-formed block without entries leaves an array
    // of size 0.
    EXPECT_EQ(view.map->map.maplayer_definitions, nullptr);
}

TEST(MapDefinitions, AFailureKeepsTheLayersReadBeforeIt)
{
    MapView view;
    ErrorCapture errors;
    // Keys are read in byte order: "good" before "lame".
    const std::string text = definitions(gridBlock("good", "f.gxm", "t_keep") +
                                         "\tlame &Arr{\n\t\ttype none\n\t}\n");
    // A failure is not undone as a whole. The call returns -1 and the option's text reads empty,
    // yet the definition parsed before the bad one can still be looked up. Code that sees -1 must
    // not conclude that there are no definitions.
    EXPECT_EQ(view.setMap("maplayer_definitions", text), -1);
    EXPECT_NE(view.map->maplayerParams("good"), nullptr);
    EXPECT_EQ(view.map->maplayerParams("lame"), nullptr);
    EXPECT_EQ(view.getMap("maplayer_definitions"), "");
}

TEST(MapDefinitions, LevelLines)
{
    // A level line is a width, a colour and a resolution, parted by tabs or spaces. Parts left out
    // read "none" for the colour and -1 for the resolution. For example "2\t\#00ff00\t4" gives
    // width 2, colour #ff00ff00 and resolution 4; the backslash is not part of the colour.
    struct Case {
        const char* line;
        int width;
        const char* color;
        int resolution;
    } cases[] = {
        {"-1", -1, "none", -1},
        {"1", 1, "none", -1},
        {"2\t\\#00ff00\t4", 2, "#ff00ff00", 4},
        {"3   blue", 3, "#ff0000ff", -1},
        {"0 $FILL_WATER 2", 0, "#ffe0e0ff", 2},
    };
    std::string levels = "\t\t\tnot-a-width \\#ff0000\n";  // skipped, takes no level
    // Six lines go in, but five levels are expected. Were the bad first line given a level, each
    // case below would be compared with the level before its own.
    for (const Case& c : cases)
        levels += std::string("\t\t\t") + c.line + "\n";
    MapView view;
    ASSERT_EQ(view.setMap("maplayer_definitions",
                          definitions(vectorBlock("v", "f.gxm", "t_levels", levels))),
              0);
    const VexMapLayerParams* v = view.map->maplayerParams("v");
    ASSERT_NE(v, nullptr);
    // The loop indexes by case, so the counts must agree first.
    ASSERT_EQ(v->levels, std::size(cases));
    for (size_t j = 0; j < std::size(cases); ++j) {
        SCOPED_TRACE(cases[j].line);
        EXPECT_EQ(v->linewidth[j], cases[j].width);
        EXPECT_EQ(colorName(v->outline[j]), cases[j].color);
        EXPECT_EQ(v->resolution[j], cases[j].resolution);
    }
    // Index 5 is one past the last level and holds the end mark -1. The first case shows that a
    // real level may have width -1 too, so the number of levels has to come from the count and not
    // from a search for -1.
    EXPECT_EQ(v->linewidth[std::size(cases)], -1);
}

TEST(MapDefinitions, FillWordsTakeTheMapColoursWhenParsed)
{
    MapView view;
    const std::string text = definitions(vectorFillBlock(
        "land", "f.gxm", "t_fill",
        "\t\tfill_color $FILL_LAND\n\t\tbackground_color $FILL_WATER\n"
        "\t\ttransparent_color \\#fff2e5\n\t\toutline_color $FILL_LAND\n"));
    // This has to come before the definitions: $FILL_LAND is replaced by the colour the map has at
    // the time of parsing. $FILL_WATER is left alone and gives the default, #ffe0e0ff.
    ASSERT_EQ(view.setMap("fill_land", "#102030"), 0);
    ASSERT_EQ(view.setMap("maplayer_definitions", text), 0);
    const VexMapLayerParams* land = view.map->maplayerParams("land");
    ASSERT_NE(land, nullptr);
    EXPECT_EQ(colorName(land->fill_color), "#ff102030");
    EXPECT_EQ(colorName(land->outline[0]), "#ff102030");
    EXPECT_EQ(colorName(land->background_color), "#ffe0e0ff");
    EXPECT_EQ(colorName(land->transparent_color), "#fffff2e5");
    // Naming an outline colour does not give the outline a width: it stays at -1 until
    // outline_linewidth is set.
    EXPECT_EQ(land->linewidth[0], -1);
    // With its own colour object, the definition does not depend on how long the map's colour
    // lives.
    EXPECT_NE(land->fill_color.color, view.map->map.fill_land.color);  // a copy

    // A later colour change reaches the layer only with new definitions.
    ASSERT_EQ(view.setMap("fill_land", "#405060"), 0);
    EXPECT_EQ(colorName(view.map->maplayerParams("land")->fill_color), "#ff102030");
    // The text is the same as before, so this also shows that setting an unchanged text parses it
    // again.
    ASSERT_EQ(view.setMap("maplayer_definitions", text), 0);
    // The definition is looked up anew, because the one that land points to was replaced by the
    // call above.
    EXPECT_EQ(colorName(view.map->maplayerParams("land")->fill_color), "#ff405060");
}

TEST(MapDefinitions, RedefiningKeepsPixmapLayersAndReleasesTheirMask)
{
    MapView view;
    VexLayer* water = MapView::layerNamed("water");
    ASSERT_NE(water, nullptr);
    // Without a mask colour at the start, the check for null further down would pass without
    // proving anything.
    ASSERT_NE(water->layer.mask_color, nullptr);
    // Definitions without a transparent colour: the old mask colour is gone
    // with its definition and must not stay borrowed.
    ASSERT_EQ(view.setMap("maplayer_definitions", definitions(gridBlock("g", "f.gxm", "water"))),
              0);
    // The pixmap layer is found by name and used again, not made anew, so pointers to it outlive a
    // change of definitions.
    EXPECT_EQ(MapView::layerNamed("water"), water);
    EXPECT_EQ(water->layer.mask_color, nullptr);
    EXPECT_EQ(view.map->maplayerParams("water_mask"), nullptr);

    ErrorCapture errors;
    // A block without entries is valid: it returns 0 and replaces the definitions by an empty
    // array.
    ASSERT_EQ(view.setMap("maplayer_definitions", "maplayer_definitions &Arr{\n}\n"), 0);
    EXPECT_EQ(view.map->map.maplayer_definitions->size(), 0);
    EXPECT_EQ(view.getMap("maplayer_definitions"), "");
    // A null value goes one step further than the empty block and leaves no array, which later
    // commands report as having no definitions.
    ASSERT_EQ(view.map->configure("maplayer_definitions", nullptr, nullptr), 0);
    EXPECT_EQ(view.map->map.maplayer_definitions, nullptr);
    // One check covers both calls above, as neither may report anything.
    EXPECT_EQ(errors.text(), "");
}

TEST(MapDefinitions, ALayerNameHeldByAnotherKindOfObjectIsRefused)
{
    MapView view;
    // The address of this local stands for an object of another class, registered under the layer
    // name used below.
    int other = 0;
    Gx_SetName("t_not_a_layer", "Something", &other);
    ErrorCapture errors;
    // EXPECT lets the test go on after a mismatch, so the removal at its end still runs.
    EXPECT_EQ(
        view.setMap("maplayer_definitions", definitions(gridBlock("g", "f", "t_not_a_layer"))), -1);
    EXPECT_EQ(errors.take(), "map_parse_maplayer_definitions: g: 't_not_a_layer' names an object "
                             "that is not a layer.\n");
    // The name must be gone before the local goes out of scope, or the registry would keep a
    // pointer to dead stack memory.
    Gx_RemoveObject(&other);
}

TEST(MapLayers, ListKeepsDefinedNamesAndShowsTheirPixmapLayers)
{
    MapView view;
    ErrorCapture errors;
    // The list has one name with blanks round it, one without a definition and one plain. The
    // blanks are trimmed and the unknown name is dropped without a message, so the call succeeds
    // with two layers.
    const std::string text = "maplayers &Tbl{\n\t  coasts  \n\tnowhere\n\tpolitical\n}\n";
    ASSERT_EQ(view.setMap("maplayers", text), 0);
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(listedLayers(view.map), (std::vector<std::string>{"coasts", "political"}));
    // The option gives back the text as it was set, with the blanks and the unknown name, so it
    // can differ from the list in use.
    EXPECT_EQ(view.getMap("maplayers"), text);
    // None of the layers drawn into image or water is listed any longer, so both pixmap layers are
    // hidden. Both names kept belong to vector.
    EXPECT_TRUE(MapView::layerNamed("image")->isHidden());
    EXPECT_TRUE(MapView::layerNamed("water")->isHidden());
    EXPECT_FALSE(MapView::layerNamed("vector")->isHidden());
    // A new list must also mark the pixmap layer it shows, as its picture was made for the old
    // list.
    EXPECT_TRUE(MapView::layerNamed("vector")->isStale());
    // Listing does not change visibility.
    EXPECT_EQ(view.map->maplayerParams("coasts")->visibility, 0);
}

TEST(MapLayers, BadListsLeaveNoList)
{
    // The three ways to fail: the wrong key, a block of the wrong kind and a text that does not
    // compile.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"layers &Tbl{\n\tcoasts\n}\n", "map_parse_maplayers: parse_param(maplayers) error.\n"},
        {"maplayers &Arr{\n}\n", "map_parse_maplayers: parse_param(maplayers) error.\n"},
        {"maplayers &Tbl{\n", "pfcompile(maplayers &Tbl{\n) error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The view starts with the six default layers, so the null pointer below shows that a bad
        // list also drops the one before it.
        MapView view;
        ErrorCapture errors;
        EXPECT_EQ(view.setMap("maplayers", c.text), -1);
        const std::string text = errors.take();
        // A search, because a text that does not compile may bring further lines from the parser.
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(view.map->map.maplayers, nullptr);
        EXPECT_EQ(view.getMap("maplayers"), "");
    }
}

TEST(MapOptions, EmptyValuesOfTheNamingCommandsAreErrors)
{
    // An empty text is a value, not an absent one: zoom, set_projection and
    // the three visibility commands refuse it with their messages.
    const struct {
        const char* command;
        const char* value;
        const char* message;
    } cases[] = {
        {"zoom", "", "map_parse_zoom: Error parsing ''\n"},
        {"zoom", " \t", "map_parse_zoom: Error parsing ' \t'\n"},
        {"set_projection", "", "map_parse_set_projection: projection '' not recognized.\n"},
        {"set_projection", " ", "map_parse_set_projection: projection ' ' not recognized.\n"},
        {"maplayer_show", "", "map_parse_maplayer_show: Cannot find maplayer definition for ''.\n"},
        {"maplayer_hide", "", "map_parse_maplayer_hide: Cannot find maplayer definition for ''.\n"},
        {"maplayer_visibility_toggle", "",
         "map_parse_maplayer_visibility_toggle: Cannot find maplayer definition for ''.\n"},
        {"maplayer_show", " \t", "map_parse_maplayer_show: Cannot find maplayer definition for ''.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " '" + c.value + "'");
        MapView view;
        view.paint();
        ErrorCapture errors;
        // The projection and two edges are joined into one string, so a single comparison after
        // the command shows whether it moved the view.
        const std::string before = view.get("wtran") + view.get("xleft") + view.get("ytop");
        EXPECT_EQ(view.setMap(c.command, c.value), -1);
        // The messages quote the value differently: zoom and set_projection repeat it with its
        // blanks, while maplayer_show trims it first, so " \t" appears there as ''.
        EXPECT_EQ(errors.take(), c.message);
        EXPECT_EQ(view.get("wtran") + view.get("xleft") + view.get("ytop"), before);
        // These are the default values, one shown and one hidden, so a refused command that had
        // reached either layer would be noticed.
        EXPECT_EQ(view.map->maplayerParams("political")->visibility, 1);
        EXPECT_EQ(view.map->maplayerParams("coasts")->visibility, 0);
    }
    // Absent values are still no command, and the viewport's own zoom and
    // center keep taking an empty value as nothing to do.
    MapView view;
    view.paint();
    ErrorCapture errors;
    const std::string before = view.get("xleft") + view.get("ytop");
    // The null pointer is what tells an absent value from an empty one: the same five commands
    // that refused "" return 0 here and do nothing.
    for (const char* command :
         {"zoom", "set_projection", "maplayer_show", "maplayer_hide", "maplayer_visibility_toggle"})
        EXPECT_EQ(view.map->configure(command, nullptr, nullptr), 0) << command;
    // These go to the viewport and not to the map. Both have a zoom option, but an empty text is
    // an error for the map's and accepted by the viewport's.
    for (const char* command : {"zoom", "center"})
        EXPECT_EQ(view.set(command, ""), 0) << command;
    EXPECT_EQ(errors.take(), "");
    EXPECT_EQ(view.get("xleft") + view.get("ytop"), before);
}

TEST(MapOptions, EmptyValuesOfTheOtherOptionsAreTakenAsAbsent)
{
    // An empty or blank text from a host form or a button is no command for
    // the options that are not names; the two texts are discarded.
    for (const char* empty : {"", " \t\n"}) {
        SCOPED_TRACE(std::string("'") + empty + "'");
        MapView view;
        ErrorCapture errors;
        // A template is defined first, so that an empty template name or definition has something
        // it could wrongly apply, replace or drop.
        ASSERT_EQ(view.setMap("define_maplayers_template",
                              "name t\nmaplayers &Tbl{\n\tcoasts\n}\n"),
                  0);
        const std::string before = view.get("wtran") + view.get("xleft");
        for (const char* command :
             {"maplayers_template", "define_maplayers_template", "process_mouse_events",
              "maptaskbar_buttons_definitions", "maptaskbar_buttons"}) {
            EXPECT_EQ(view.setMap(command, empty), 0) << command;
        }
        EXPECT_EQ(errors.take(), "");
        EXPECT_EQ(view.get("wtran") + view.get("xleft"), before);
        // An empty value must not create anything either: no picker from process_mouse_events, and
        // no taskbar from the two button options.
        EXPECT_EQ(view.map->map.picker, nullptr);
        EXPECT_EQ(view.map->map.taskbar, nullptr);
        EXPECT_EQ(view.map->maplayerParams("political")->visibility, 1);
        // Still the six default layers: the empty template name did not apply the template, which
        // lists one.
        EXPECT_EQ(listedLayers(view.map).size(), 6u);
        ASSERT_EQ(view.setMap("maplayers_template", "t"), 0);  // the template is still there

        // For the two options that hold a text, empty means none: the call succeeds and clears the
        // list, unlike the commands above, which leave the state alone. The definitions go last,
        // since applying the template needs them to resolve its layer.
        EXPECT_EQ(view.setMap("maplayers", empty), 0);
        EXPECT_EQ(view.map->map.maplayers, nullptr);
        EXPECT_EQ(view.getMap("maplayers"), "");
        EXPECT_EQ(view.setMap("maplayer_definitions", empty), 0);
        EXPECT_EQ(view.map->map.maplayer_definitions, nullptr);
        EXPECT_EQ(view.getMap("maplayer_definitions"), "");
        EXPECT_EQ(errors.take(), "");
    }
}

TEST(MapTemplates, DefineApplyAndTheirMessages)
{
    MapView view;
    ErrorCapture errors;
    // Asked before any template exists, which has its own message; an unknown name among existing
    // templates gives a different one further down.
    EXPECT_EQ(view.setMap("maplayers_template", "demw"), -1);
    EXPECT_EQ(errors.take(), "map_parse_maplayers_template: No maplayers templates defined.\n");

    const std::string first = "name vector\nmaplayers &Tbl{\n\tcoasts\n}\n";
    const std::string second = "name vector\nmaplayers &Tbl{\n\tcoasts\n\trivers\n\tpolitical\n}\n";
    ASSERT_EQ(view.setMap("define_maplayers_template", first), 0);
    // Both texts carry the name vector. The second replaces the first, as the three layers found
    // after applying it show.
    ASSERT_EQ(view.setMap("define_maplayers_template", second), 0);
    // The blanks round the name are trimmed before the lookup.
    ASSERT_EQ(view.setMap("maplayers_template", " vector "), 0);
    // Applying a template stores its whole text as the maplayers option, the name line included.
    EXPECT_EQ(view.getMap("maplayers"), second);
    EXPECT_EQ(listedLayers(view.map), (std::vector<std::string>{"coasts", "rivers", "political"}));

    EXPECT_EQ(view.setMap("maplayers_template", "dem"), -1);
    EXPECT_EQ(errors.take(),
              "map_parse_maplayers_template: Cannot find maplayers template for 'dem'.\n");

    // In turn: no name, no list, a list that is a plain value, and a text that does not compile.
    struct Case {
        const char* text;
        const char* message;
    } bad[] = {
        {"maplayers &Tbl{\n\tcoasts\n}\n",
         "map_parse_define_maplayers_template: parse_param(name) error.\n"},
        {"name x\n", "map_parse_define_maplayers_template: parse_param(maplayers) error.\n"},
        {"name x\nmaplayers coasts\n",
         "map_parse_define_maplayers_template: parse_param(maplayers) error.\n"},
        {"name x\nmaplayers &Tbl{\n",
         "map_parse_define_maplayers_template: pfcompile(name x\nmaplayers &Tbl{\n) error.\n"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(view.setMap("define_maplayers_template", c.text), -1);
        const std::string text = errors.take();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    // Three of the bad texts were named x. None of them may leave a template behind, so the name
    // is still unknown.
    EXPECT_EQ(view.setMap("maplayers_template", "x"), -1);
    errors.take();
}

TEST(MapVisibility, ShowHideToggleChangeOnlyTheDefinition)
{
    MapView view;
    VexLayer* vector = MapView::layerNamed("vector");
    const std::string list = view.getMap("maplayers");
    // The steps build on each other, so their order matters. From the default of 1: hide gives 0,
    // toggle 1, toggle 0, show 1, and a second show keeps 1.
    struct Step {
        const char* option;
        int visibility;
    } steps[] = {
        {"maplayer_hide", 0},
        {"maplayer_visibility_toggle", 1},
        {"maplayer_visibility_toggle", 0},
        {"maplayer_show", 1},
        {"maplayer_show", 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.option);
        // Cleared before each step, so the mark found afterwards comes from that step. The last
        // show changes nothing and is still expected to mark the layer.
        vector->layer.stale = 0;
        ASSERT_EQ(view.setMap(s.option, "political"), 0);
        EXPECT_EQ(view.map->maplayerParams("political")->visibility, s.visibility);
        EXPECT_TRUE(vector->isStale());
    }
    // Hiding a layer does not take it off the list, so the option's text is the same after all the
    // steps.
    EXPECT_EQ(view.getMap("maplayers"), list);

    ErrorCapture errors;
    for (const char* option : {"maplayer_show", "maplayer_hide", "maplayer_visibility_toggle"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(view.setMap(option, "atlantis"), -1);
        EXPECT_EQ(errors.take(), "map_parse_" + std::string(option) +
                                     ": Cannot find maplayer definition for 'atlantis'.\n");
    }
    // Dropping the definitions changes the error: even a name that worked above is now answered
    // with the lack of definitions, not with an unknown name.
    ASSERT_EQ(view.map->configure("maplayer_definitions", nullptr, nullptr), 0);
    for (const char* option : {"maplayer_show", "maplayer_hide", "maplayer_visibility_toggle"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(view.setMap(option, "political"), -1);
        EXPECT_EQ(errors.take(),
                  "map_parse_" + std::string(option) + ": No maplayer definitions defined.\n");
    }
}

TEST(MapLayers, StaleMarksListedAndExtraLayers)
{
    MapView view;
    auto* extra = new VexLayer(view.vp);
    // The extra layer appears in no definition and no list; this call is its one link to the map.
    ASSERT_EQ(view.map->extraMaplayer(extra), 0);
    ASSERT_EQ(view.setMap("maplayers", layerList({"political"})), 0);
    // Setting a list marks layers by itself, so the flags are cleared after it and before the call
    // under test.
    for (const char* name : {"image", "vector", "water"})
        MapView::layerNamed(name)->layer.stale = 0;
    extra->layer.stale = 0;
    // The list names political, which draws into vector, so that layer is marked while image and
    // water are left alone. The extra layer is marked without being listed.
    view.map->setMaplayersStale();
    EXPECT_TRUE(MapView::layerNamed("vector")->isStale());
    EXPECT_FALSE(MapView::layerNamed("image")->isStale());
    EXPECT_FALSE(MapView::layerNamed("water")->isStale());
    EXPECT_TRUE(extra->isStale());
}

}  // namespace
