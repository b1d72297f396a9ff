// The scene builder of vexplot: a viewport with items from a description in
// parameter text (the format is described in main.cpp).
#include "scene.h"

#include <QColor>
#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ParamTree.h"
#include "PtrList.h"
#include "gx_error.h"
#include "gx_names.h"
#include "gx_text.h"
#include "VexPicker.h"
#include "VexTaskbar.h"
#include "vexkit.h"

// Turns a description in parameter text into a viewport with items, and drives it; the text below
// is the built-in demo. SceneBuilder compiles the text, makes the items in their listed order
// through the kItemTypes table, and applies options in a second pass, so that an item may name one
// listed after it. Mistakes take two routes: fail() throws and ends the build, while
// Reporter::refuse() files a complaint and the build goes on. The finished scene is painted by
// render(), clicked by click() and altered by set(), which taskbar buttons reach through a command
// table. Scene just forwards to the builder.
const char* const kDemoScene = R"(
viewport &Arr{
    fill_frame  \#eef2f7
    fill        white
    margin      40 20 40 20
}
items &Tbl{
    canvas
    title
    note
    stamp
}
canvas &Arr{
    type    layer
}
title &Arr{
    type    text
    text    vexplot
    xpos    0.5v
    ypos    0.5v
    justification c
    font    Helvetica 24 Bold
    fill    \#1e2d46
}
note &Arr{
    type    text
    text    item frame, layers and logo
    xpos    0r
    ypos    -1r-4
    relative    title
    justification n
    font    Helvetica 12
    fill    \#50607a
    layer   canvas
}
stamp &Arr{
    type    logo
}
)";

namespace {

// Throws a Failure that carries the message and, on the lines after it, whatever the error
// register still holds.
[[noreturn]] void fail(const std::string& message)
{
    std::string text = message;
    std::string pending = gx_error_text();
    // The program adds its own line end when it prints the failure, so trailing ones are dropped
    // here.
    while (!pending.empty() && pending.back() == '\n')
        pending.pop_back();
    if (!pending.empty())
        text += "\n" + pending;
    // The pending text now travels in the exception; left in the register, it would be attached to
    // the next failure as well.
    gx_clear_register(0);
    throw Failure{text};
}

// A text entry of a block, or null when absent; lists and maps are refused.
const char* blockText(const ParamTree& block, const char* key, const std::string& where)
{
    const ParamTree* entry = block.find(key);
    if (!entry)
        return nullptr;
    if (entry->kind() != PARAM_TEXT)
        fail(where + ": '" + key + "' must be a single line");
    return entry->text().c_str();
}

// Where values the scene leaves out are reported: "vexplot: FILE:LINE:
// LABEL: WHAT; ignored" as a complaint, so that the rest of the scene still
// draws and the program then exits non-zero.
struct Reporter {
    // The name shown in reports. SceneBuilder puts "scene" here when the description has no file
    // name.
    std::string file;

    void refuse(const ParamTree& entry, const std::string& where, const std::string& what) const
    {
        const std::string prefix = "vexplot: ";
        // Callers pass a label such as "vexplot: item 'title'". The program name is cut off
        // because the report puts the file and line between the two: "vexplot: a.vxp:12: item
        // 'title': ...; ignored".
        const std::string label =
            where.compare(0, prefix.size(), prefix) == 0 ? where.substr(prefix.size()) : where;
        gx_complain(0, "vexplot: %s:%d: %s: %s; ignored\n", file.c_str(), entry.line(),
                    label.c_str(), what.c_str());
    }
};

// A colour the parser knows (it keeps names it does not know as no colour).
bool knownColour(const char* text)
{
    Vex_Color colour{nullptr, nullptr};
    const bool known =
        Vex_ParseColor(text, &colour) >= 0 && colour.color && colour.color->isValid();
    // The colour was parsed just to test it, so what the parser stored is released again, after
    // `known` has been worked out from it.
    Vex_ClearColor(&colour);
    // A failed parse is an expected answer here; its error text must not turn up in a later
    // fail().
    gx_clear_register(0);
    return known;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Why a value of a colour, font, justification or opacity option is a
// mistake that its parser would take without a word (an empty colour or
// font clears it, a size or weight without digits gives 0, an unknown
// justification letter gives bottom left, an opacity is clamped), or empty.
std::string suspectValue(const Gx_ConfigureSpec* spec, const std::string& option, const char* value)
{
    // An option without a spec or a type gets an empty type, which matches none of the checks
    // below. They may therefore use spec without testing it again.
    const std::string type = spec && spec->type ? spec->type : "";
    const std::string v = value;
    // Options are matched by the end of their name, so one with a prefix before "justification" or
    // "opacity" is checked as well.
    auto ends = [&](const char* tail) {
        const size_t n = strlen(tail);
        return option.size() >= n && option.compare(option.size() - n, n, tail) == 0;
    };
    // An empty colour is a mistake just where the option's flags do not allow null; elsewhere it
    // is a valid way to ask for no colour.
    if (type == "color" && v.empty() && !(spec->specFlags & GX_CONFIGURE_NULL_OK))
        return option + " is empty, it needs a colour";
    if (type == "font") {
        std::vector<std::string> f;
        if (gx_split_list(value, &f) < 0 || f.empty())
            return option + " '" + v + "' names no font";
        // The first character decides: "12" passes and "-12" is refused. An empty element reads as
        // '\0' here, which is no digit, so it is refused too.
        if (f.size() > 1 && !isDigit(f[1][0]))
            return option + " '" + v + "': size '" + f[1] + "' is not a number";
        static const std::set<std::string> weights = {"Light", "Normal", "DemiBold", "Bold",
                                                      "Black"};
        // The weight is optional. "Helvetica 24 Bold" and "Helvetica 24 75" pass, while "Helvetica
        // 24 bold" is refused because the names are compared with their case.
        if (f.size() > 2 && !isDigit(f[2][0]) && !weights.count(f[2]))
            return option + " '" + v + "': weight '" + f[2] +
                   "' is not Light, Normal, DemiBold, Bold, Black or a number";
    }
    if (type == "string" && ends("justification")) {
        const std::string compass = "nsewc";
        // One or two compass letters, with an optional closing 'b': "n", "nw", "nb" and "nwb"
        // pass. "b" alone fails on its first letter, and "nbb" fails because a 'b' in second place
        // must be the last character.
        const bool code = !v.empty() && v.size() <= 3 && compass.find(v[0]) != std::string::npos &&
                          (v.size() < 2 || compass.find(v[1]) != std::string::npos ||
                           (v[1] == 'b' && v.size() == 2)) &&
                          (v.size() < 3 || v[2] == 'b');
        if (!code)
            return option + " '" + v +
                   "' is not a justification code (n, s, e, w, c, two of them, b)";
    }
    if (type == "double" && ends("opacity")) {
        char* end = nullptr;
        const double o = strtod(value, &end);
        // Text that is not wholly a number is left to the option's own parser. The range test is
        // written as a negation so that "nan", for which both comparisons are false, is refused as
        // well.
        if (end != value && !*end && !(o >= 0.0 && o <= 1.0))
            return option + " '" + v + "' is outside 0..1";
    }
    return "";
}

// A colour given to an object while it is made (map land and water, taskbar
// background), checked as ordinary options are: known, and not empty where
// a colour is needed.
bool colourOk(VexConfigure& object, const char* key, const ParamTree& entry,
              const std::string& where, const Reporter& report)
{
    // A list or nested block is not judged as a colour; the caller goes on with it.
    if (entry.kind() != PARAM_TEXT)
        return true;
    char* record = nullptr;
    const Gx_ConfigureSpec* spec = object.findSpec(key, &record);
    // The check for an empty value comes first. An empty text that passes it is one the option
    // allows, so the test for a known colour is skipped for it.
    std::string why = suspectValue(spec, key, entry.text().c_str());
    if (why.empty() && !entry.text().empty() && !knownColour(entry.text().c_str()))
        why = std::string(key) + " '" + entry.text() + "' is not a colour";
    if (why.empty())
        return true;
    report.refuse(entry, where, why);
    return false;
}

// A nested block written back as parameter text, under `key`: how a map
// takes its layer definitions and layer list from a description.
void writeParamText(const ParamTree& tree, const std::string& key, int depth, std::string* out)
{
    // Parameter text needs '#' written as "\#", as in the demo scene. The tree holds the plain
    // character, so it is escaped again before the text is parsed a second time: "#1e2d46" goes
    // out as "\#1e2d46".
    auto escaped = [](const std::string& text) {
        std::string s;
        for (char c : text)
            s += c == '#' ? std::string("\\#") : std::string(1, c);
        return s;
    };
    const std::string indent(static_cast<size_t>(depth), '\t');
    switch (tree.kind()) {
    case PARAM_TEXT:
        *out += indent + key + "\t" + escaped(tree.text()) + "\n";
        break;
    case PARAM_LIST:
        *out += indent + key + " &Tbl{\n";
        for (const std::string& entry : tree.entries())
            *out += indent + "\t" + escaped(entry) + "\n";
        *out += indent + "}\n";
        break;
    case PARAM_MAP: {
        *out += indent + key + " &Arr{\n";
        // The caller owns the list that keys() returns, hence the unique_ptr. Each name comes from
        // the map itself, so the find() below has an entry to return.
        std::unique_ptr<PtrList> keys(tree.keys());
        for (void* k : *keys) {
            const char* name = static_cast<const char*>(k);
            // Each level of nesting adds one tab and its own closing brace, so a map inside a map
            // comes out as a block inside a block.
            writeParamText(*tree.find(name), name, depth + 1, out);
        }
        *out += indent + "}\n";
        break;
    }
    case PARAM_ABSENT:
        break;
    }
}

// The picker's name and the background come first: the buttons are read
// with them.
VexItem* makeTaskbar(VexViewport* vp, const ParamTree& block, const std::string& where,
                     const Reporter& report)
{
    auto* taskbar = new VexTaskbar(vp);
    for (const char* option : {"taskbar_picker_name", "taskbar_background"}) {
        const char* value = blockText(block, option, where);
        // A refused background is skipped before it is set, so the taskbar keeps the one it was
        // made with. A value that passes this check but cannot be set ends the build.
        if (value && strcmp(option, "taskbar_background") == 0 &&
            !colourOk(*taskbar, option, *block.find(option), where, report))
            continue;
        if (value && taskbar->configureValue(option, value) != 0)
            fail(where + ": cannot set " + option + " to '" + value + "'");
    }
    // Each pair holds the key used in the description and the taskbar option that takes it. The
    // definitions are set before the buttons.
    const char* const texts[][2] = {{"buttons_definitions", "taskbar_buttons_definitions"},
                                    {"buttons", "taskbar_buttons"}};
    for (const auto& text : texts) {
        const ParamTree* entry = block.find(text[0]);
        if (!entry)
            continue;
        std::string value;
        // The block is written back under its key in the description, "buttons" for example,
        // although it is then set through the option "taskbar_buttons".
        writeParamText(*entry, text[0], 0, &value);
        if (taskbar->configureValue(text[1], value.c_str()) != 0)
            fail(where + ": cannot set " + text[1]);
    }
    return taskbar;
}

// Items built from the viewport alone; their block is applied as options.
template <class Item>
VexItem* makePlain(VexViewport* vp, const ParamTree&, const std::string&, const Reporter&)
{
    return new Item(vp);
}

// How each item type is built; later item classes add a row here.
struct ItemType {
    const char* name;
    std::vector<std::string> construction_keys;  // read by make, not applied as options
    // Returns a new item. `where` starts the messages of failures, and `report` takes values that
    // are to be left out. A constructor may throw a plain string, which buildItems() turns into a
    // Failure.
    VexItem* (*make)(VexViewport* vp, const ParamTree& block, const std::string& where,
                     const Reporter& report);
};

// A key that make reads must also stand in the second column. Otherwise applyOptions() would apply
// it a second time or, for a key such as "buttons" that is no option of the object, reject it as
// unknown.
const ItemType kItemTypes[] = {
    {"layer", {}, makePlain<VexLayer>},
    {"axes", {}, makePlain<VexAxes>},
    {"grid", {}, makePlain<VexGrid>},
    {"logo", {}, makePlain<VexLogo>},
    {"picker", {}, makePlain<VexPicker>},
    {"taskbar", {"taskbar_picker_name", "taskbar_background", "buttons_definitions", "buttons"},
     makeTaskbar},
    {"text", {"text", "xpos", "ypos"},
     [](VexViewport* vp, const ParamTree& block, const std::string& where,
        const Reporter&) -> VexItem* {
         // All three keys may be absent: the text is then empty and the position 0. They are
         // listed as construction keys, so the second pass does not set them again.
         const char* text = blockText(block, "text", where);
         const char* xpos = blockText(block, "xpos", where);
         const char* ypos = blockText(block, "ypos", where);
         return new VexText(vp, text ? text : "", xpos ? xpos : "0", ypos ? ypos : "0");
     }},
    // "points x0 y0 x1 y1 ..." gives the polyline's points in world units,
    // in decimal; "qlist" (the points as a list object) has no text form.
    {"polyline", {"points", "qlist"},
     [](VexViewport* vp, const ParamTree& block, const std::string& where,
        const Reporter& report) -> VexItem* {
         auto* polyline = new VexPolyline(vp);
         // This is reported and the polyline is still made, so a block with both keys is drawn
         // from its "points".
         if (const ParamTree* qlist = block.find("qlist"))
             report.refuse(*qlist, where, "qlist cannot be given in a scene, use points");
         if (const char* text = blockText(block, "points", where)) {
             std::vector<std::string> fields;
             gx_split_list(text, &fields);
             // An odd count would leave an x without its y, and the loop below reads fields[i + 1]
             // without a check of its own.
             if (fields.size() % 2 != 0)
                 fail(where + ": 'points' needs x y pairs");
             QList<Vex_XY> points;
             for (size_t i = 0; i < fields.size(); i += 2) {
                 char* end_x = nullptr;
                 char* end_y = nullptr;
                 const double x = strtod(fields[i].c_str(), &end_x);
                 const double y = strtod(fields[i + 1].c_str(), &end_y);
                 const std::string point = fields[i] + " " + fields[i + 1];
                 // strtod stops at the first character it cannot use, so "12a" leaves `end_x` on
                 // the 'a'. "inf" and "nan" do parse, and the finite test catches them. Either
                 // case ends the build.
                 if (*end_x || *end_y || !std::isfinite(x) || !std::isfinite(y))
                     fail(where + ": bad point '" + point + "'");
                 // strtod also reads hexadecimal ("0x10", "0x1p4").
                 if (point.find_first_not_of("0123456789+-.eE ") != std::string::npos) {
                     // The numbers are valid but in the wrong notation, so this point alone is
                     // dropped and reported. The pair goes as a whole, which keeps the remaining x
                     // and y values in step.
                     report.refuse(*block.find("points"), where,
                                   "point '" + point + "' is not in decimal");
                     continue;
                 }
                 points.append(Vex_XY{x, y});
             }
             if (polyline->configurePointer("qlist", &points) != 0)
                 fail(where + ": cannot set its points");
         }
         return polyline;
     }},
    // A map: "maplayer_definitions" and "maplayers" may be nested blocks,
    // applied (after the land and water colours they refer to) before the
    // map's other options.
    {"map", {"fill_land", "fill_water", "maplayer_definitions", "maplayers"},
     [](VexViewport* vp, const ParamTree& block, const std::string& where,
        const Reporter& report) -> VexItem* {
         auto* map = new VexMap(vp);
         for (const char* key : {"fill_land", "fill_water", "maplayer_definitions", "maplayers"}) {
             // An absent key and a refused colour are treated alike: the map keeps its own setting
             // for that option.
             const ParamTree* entry = block.find(key);
             if (!entry ||
                 (strncmp(key, "fill_", 5) == 0 && !colourOk(*map, key, *entry, where, report)))
                 continue;
             std::string value;
             // A single line is passed on unchanged, while a block or list is first written back
             // as parameter text headed by its key.
             if (entry->kind() == PARAM_TEXT)
                 value = entry->text();
             else
                 writeParamText(*entry, key, 0, &value);
             if (map->configureValue(key, value.c_str()) != 0)
                 fail(where + ": cannot set " + key);
         }
         return map;
     }},
};

const ItemType* findType(const char* name)
{
    // A null name matches no row, so a block without "type" ends in the same "unknown type"
    // failure as a misspelt one.
    for (const ItemType& type : kItemTypes)
        if (name && strcmp(type.name, name) == 0)
            return &type;
    return nullptr;
}

// Keys every block may hold besides the options of its object.
const std::set<std::string> kFrameKeys = {"type", "layer", "debug"};

// Owns the compiled tree and the viewport, and does all its building in the constructor. It cannot
// be copied: a copy would delete the same viewport again, and the taskbars hold on to the address
// of commands_.
class SceneBuilder {
public:
    SceneBuilder(const char* description, int width, int height, const std::string& file)
        : report_{file.empty() ? "scene" : file}
    {
        tree_.reset(ParamTree::compile(description));
        if (!tree_)
            fail("vexplot: cannot read the description");
        if (tree_->kind() != PARAM_MAP)
            fail("vexplot: the description must be a map of blocks");
        // Made without a parent widget, so the destructor has to delete it.
        viewport_ = new VexViewport(nullptr);
        viewport_->resize(width, height);
        Gx_SetName("viewport", "VexViewport", viewport_);
        buildItems();
        configureAll();
    }
    // The body runs before the members are destroyed, so the tree and commands_ still exist while
    // the viewport is taken down.
    ~SceneBuilder() { delete viewport_; }
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    VexViewport* viewport() const { return viewport_; }

    // A button command "set NAME:OPTION=VALUE": sets an option of the
    // viewport or of an item and redraws the scene. 0 or -1.
    int set(const char* command)
    {
        const std::string text = command ? command : "";
        const size_t colon = text.find(':');
        // The search for '=' starts at the colon and takes the first one, so the value may hold
        // more of both characters: "title:text=a=b" sets option "text" of "title" to "a=b".
        const size_t equals = text.find('=', colon == std::string::npos ? 0 : colon);
        if (colon == std::string::npos || equals == std::string::npos)
            return gx_register_error(0, "vexplot: set: expected NAME:OPTION=VALUE, not '%s'\n", text.c_str());
        const std::string name = text.substr(0, colon);
        const std::string option = text.substr(colon + 1, equals - colon - 1);
        // "viewport" cannot also be an item, because buildItems() refuses it as a reserved name.
        VexConfigure* object = name == "viewport" ? static_cast<VexConfigure*>(viewport_) : nullptr;
        for (const Item& item : items_)
            if (item.name == name)
                object = item.item;
        if (!object)
            return gx_register_error(0, "vexplot: set: no item named '%s'\n", name.c_str());
        if (object->configureValue(option.c_str(), text.c_str() + equals + 1) != 0)
            return -1;
        // The changed object may be painted into a layer instead of straight onto the viewport, so
        // the layers are marked stale before the repaint is asked for.
        for (QObject* child : viewport_->children())
            if (auto* layer = dynamic_cast<VexLayer*>(child))
                layer->setStale();
        viewport_->update();
        return 0;
    }

    // Hovers and presses the topmost picker at (x, y), as a user clicks.
    // False when no picker lies there.
    bool click(int x, int y, bool shift)
    {
        // Geometry must be up to date before the hit test below; a pending layout would otherwise
        // leave the pickers at their old places.
        if (viewport_->layout)
            viewport_->layout->activate();
        const QObjectList& children = viewport_->children();
        // Qt keeps child widgets in stacking order with the topmost last, so walking backwards
        // meets the upper picker first. Other items are passed over, even when they lie above the
        // picker.
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            auto* picker = dynamic_cast<VexPicker*>(*it);
            if (!picker || !picker->geometry().contains(x, y))
                continue;
            const QPointF at = picker->mapFromParent(QPoint(x, y));
            const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
            // The move comes first and without a button, so the picker sees the pointer arrive
            // before it is pressed, as with a real mouse.
            QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, mods);
            QCoreApplication::sendEvent(picker, &move);
            QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, mods);
            QCoreApplication::sendEvent(picker, &press);
            // Qt's button state describes the moment after the event: a press includes the left
            // button, a release no longer does.
            QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, mods);
            QCoreApplication::sendEvent(picker, &release);
            return true;
        }
        return false;
    }

    QImage render(int width, int height) const
    {
        // Items stacked above a layer show their drawing at the layer's next
        // paint, so the scene is painted twice.
        QImage image(width, height, QImage::Format_ARGB32);
        for (int pass = 0; pass < 2; ++pass) {
            // Both passes use the same image. Without a fresh fill, translucent and antialiased
            // drawing would be laid over that of the first pass and come out too strong.
            image.fill(Qt::white);
            viewport_->render(&image);
            // Repaint requests posted during the pass are handled here, before the next one
            // starts.
            QCoreApplication::processEvents();
        }
        return image;
    }

private:
    // Ties a listed name to its row in kItemTypes, its block in the tree and the object made from
    // them. Nothing is deleted through these pointers.
    struct Item {
        std::string name;
        const ItemType* type;
        const ParamTree* block;
        VexItem* item;
    };

    // Bound to every taskbar so that its button commands reach the scene.
    struct Commands {
        SceneBuilder* scene;
    };
    // The record given to setConfigureSpecs() is a Commands object, so `widgRec` is cast back to
    // it to find the scene that the button belongs to.
    static int parseSet(Gx_ConfigureSpec*, Gx_ClientData, char* value, char* widgRec, int)
    {
        return reinterpret_cast<Commands*>(widgRec)->scene->set(value);
    }
    static Gx_ConfigureSpec* commandTable()
    {
        // Both tables are static and shared by all scenes. What differs from scene to scene is the
        // Commands record passed along with them.
        static Gx_CustomOption setOption = {parseSet, nullptr, nullptr};
        static Gx_ConfigureSpec table[] = {
            {"custom", "set", nullptr, 0, GX_CONFIGURE_NULL_OK | GX_CONFIGURE_NO_DEFAULT, &setOption},
            {"end", nullptr, nullptr, 0, 0, nullptr},
        };
        return table;
    }

    void buildItems()
    {
        // Serves two checks: a failed insert shows a name listed twice, and the loop at the end
        // uses the set to find blocks that the list leaves out.
        std::set<std::string> listed;
        const ParamTree* order = tree_->find("items");
        if (order && order->kind() != PARAM_LIST)
            fail("vexplot: 'items' must be a list (items &Tbl{ ... })");
        if (order) {
            for (const std::string& name : order->entries()) {
                const std::string where = "vexplot: item '" + name + "'";
                if (name == "viewport" || name == "items" || !listed.insert(name).second)
                    fail(where + " is listed twice or uses a reserved name");
                const ParamTree* block = tree_->find(name.c_str());
                if (!block || block->kind() != PARAM_MAP)
                    fail(where + " has no block (" + name + " &Arr{ ... })");
                const char* typeName = blockText(*block, "type", where);
                const ItemType* type = findType(typeName);
                if (!type)
                    fail(where + ": unknown type '" + (typeName ? typeName : "") + "'");
                VexItem* item = nullptr;
                try {
                    item = type->make(viewport_, *block, where, report_);
                } catch (const char* message) {
                    // The program catches Failure, not plain strings, so the constructor's message
                    // is rethrown as one, with the item's name in front.
                    fail(where + ": " + message);
                }
                Gx_SetName(name.c_str(), item->frame().class_name, item);
                items_.push_back({name, type, block, item});
            }
        }
        // An unlisted block would otherwise vanish without a word. With no "items" list at all,
        // any block but "viewport" is refused here.
        PtrList* keys = tree_->keys();
        for (void* key : *keys) {
            const std::string name = static_cast<const char*>(key);
            if (name != "viewport" && name != "items" && !listed.count(name)) {
                // fail() throws, so the list must be deleted first. The name is a copy and
                // outlives it.
                delete keys;
                fail("vexplot: block '" + name + "' is not listed in items");
            }
        }
        delete keys;
    }

    // Never returns null: an unknown name ends the build. It relies on items_ being complete,
    // which holds once buildItems() is done.
    VexItem* itemNamed(const std::string& name, const std::string& where) const
    {
        for (const Item& item : items_)
            if (item.name == name)
                return item.item;
        fail(where + ": no item named '" + name + "'");
    }

    VexLayer* layerNamed(const std::string& name, const std::string& where) const
    {
        auto* layer = dynamic_cast<VexLayer*>(itemNamed(name, where));
        if (!layer)
            fail(where + ": '" + name + "' is not a layer");
        return layer;
    }

    // Applies a block's options in the order of the object's option table.
    void applyOptions(VexConfigure& object, const ParamTree& block, const std::string& where,
                      const std::vector<std::string>& skip) const
    {
        std::set<std::string> reserved(kFrameKeys);
        reserved.insert(skip.begin(), skip.end());
        // Starts with the reserved keys and gains each option found in the block. A key of the
        // block that is still missing from it at the end is unknown to the object.
        std::set<std::string> used(reserved);
        for (const std::string& option : object.optionNames()) {
            if (reserved.count(option))
                continue;
            const char* value = blockText(block, option.c_str(), where);
            if (!value)
                continue;
            // Marked before the value is checked, so that a refused option is not rejected as
            // unknown afterwards.
            used.insert(option);
            char* record = nullptr;
            const Gx_ConfigureSpec* spec = object.findSpec(option.c_str(), &record);
            if (const std::string why = suspectValue(spec, option, value); !why.empty()) {
                report_.refuse(*block.find(option.c_str()), where, why);
                continue;
            }
            int rc;
            // The text of a "ptr" option is an item's name and must be turned into that item's
            // address. An empty value sets a null pointer.
            if (spec && spec->type && strcmp(spec->type, "ptr") == 0)
                rc = object.configurePointer(option.c_str(), *value ? itemNamed(value, where) : nullptr);
            else
                rc = object.configureValue(option.c_str(), value);
            if (rc != 0)
                fail(where + ": cannot set " + option + " to '" + value + "'");
            // The colour parser keeps names it does not know as no colour at
            // all; a description that names one has a typing error.
            if (spec && spec->type && strcmp(spec->type, "color") == 0 && *value) {
                // Reads back the value just stored: findSpec() set `record` to the structure that
                // holds the option, and the spec's offset leads to the field inside it.
                const auto* colour = reinterpret_cast<const Vex_Color*>(record + spec->offset);
                if (!colour->color || !colour->color->isValid())
                    fail(where + ": " + option + " '" + value + "' is not a colour");
            }
        }
        PtrList* keys = block.keys();
        std::string unknown;
        // Keeps the first unknown key as a copy and lets the loop finish, so that the list is
        // deleted before fail() throws.
        for (void* key : *keys)
            if (!used.count(static_cast<const char*>(key)) && unknown.empty())
                unknown = static_cast<const char*>(key);
        delete keys;
        if (!unknown.empty())
            fail(where + ": unknown option '" + unknown + "'");
    }

    // Returns 0 when the block has no "debug" key, so debugging is off unless it is asked for.
    int debugFlag(const ParamTree& block, const std::string& where) const
    {
        const char* text = blockText(block, "debug", where);
        int flag = 0;
        if (text && Gx_ParseBoolean(text, &flag) != 0)
            fail(where + ": debug must be yes or no");
        return flag;
    }

    void configureAll()
    {
        // The block is optional; without it the viewport keeps its defaults. Its "layer" can be
        // looked up here because the items have already been made.
        if (const ParamTree* block = tree_->find("viewport")) {
            const std::string where = "vexplot: viewport";
            if (block->kind() != PARAM_MAP)
                fail(where + " must be a block (viewport &Arr{ ... })");
            // "type" is a key of item blocks; the viewport has none.
            if (const ParamTree* type = block->find("type"))
                report_.refuse(*type, where, "the viewport takes no type ('" + type->text() + "')");
            // "type" is one of kFrameKeys, so applyOptions() passes over it and the refusal above
            // is the sole report of it.
            applyOptions(*viewport_, *block, where, {});
            if (const char* layer = blockText(*block, "layer", where))
                viewport_->setLayer(layerNamed(layer, where));
            viewport_->debug = debugFlag(*block, where);
        }
        for (const Item& item : items_) {
            const std::string where = "vexplot: item '" + item.name + "'";
            applyOptions(*item.item, *item.block, where, item.type->construction_keys);
            if (const char* layer = blockText(*item.block, "layer", where))
                item.item->setLayer(layerNamed(layer, where));
            item.item->debug = debugFlag(*item.block, where);
            // Gives each taskbar the "set" command together with this scene's record, through
            // which its buttons call set().
            if (auto* taskbar = dynamic_cast<VexTaskbar*>(item.item))
                taskbar->setConfigureSpecs(commandTable(), &commands_, "VexPlot");
        }
    }

    Reporter report_;
    std::unique_ptr<ParamTree> tree_;
    VexViewport* viewport_ = nullptr;
    std::vector<Item> items_;
    // Initialised before the constructor's body runs, so configureAll() can already hand out its
    // address. That address must stay valid as long as the taskbars do.
    Commands commands_{this};
};

}  // namespace

// Gives the builder, which is local to this file, a name that Scene can hold a pointer to; the
// constructor is inherited unchanged.
struct Scene::Impl : SceneBuilder {
    using SceneBuilder::SceneBuilder;
};

Scene::Scene(const char* description, int width, int height, const std::string& file)
    : impl_(std::make_unique<Impl>(description, width, height, file))
{
}

// Defined here because the unique_ptr needs the complete Impl type to delete it.
Scene::~Scene() = default;

VexViewport* Scene::viewport() const
{
    return impl_->viewport();
}

int Scene::set(const char* command)
{
    return impl_->set(command);
}

bool Scene::click(int x, int y, bool shift)
{
    return impl_->click(x, y, shift);
}

QImage Scene::render(int width, int height) const
{
    return impl_->render(width, height);
}
