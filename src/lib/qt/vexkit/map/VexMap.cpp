// The map widget: its record, option table, layer definitions, layer lists,
// templates, the map taskbar, and drawing of the map layers.
#include "VexMap.h"

#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KeyedMap.h"
#include "ParamTree.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "VexMapData.h"
#include "VexPicker.h"
#include "VexTaskbar.h"
#include "gx_error.h"
#include "gx_names.h"
#include "gx_text.h"
#include "vexkit_draw.h"
#include "vexkit_names.h"
#include "vexkit_polydraw.h"
#include "vexkit_transform.h"

// These definitions are the default of the maplayer_definitions option and go through the same
// parser as a user's. The entries coasts, political and rivers name the same vex_layer, so they
// fill one pixmap in turn. A levels line is a width, a colour and an optional resolution: "0
// \#8000a000 3" has width 0 and resolution 3, and a line without a third word gets -1.
const char* const VEXMAP_DEFAULT_MAPLAYER_DEFINITIONS =
    "maplayer_definitions &Arr{\n"
    "\tbluemarble &Arr{\n"
    "\t\tmapdata_source_file\t/opt/quarry/data/maps/gxm/bluemarble.world.200407.v01.grid.gxm\n"
    "\t\tvisibility\t1\n"
    "\t\topacity\t1.0\n"
    "\t\tantialias\t0\n"
    "\t\ttype\tgrid\n"
    "\t\tvex_layer\timage\n"
    "\t}\n"
    "\tdem_srtm30 &Arr{\n"
    "\t\tmapdata_source_file\t/opt/quarry/data/maps/gxm/srtm30.dem.world.v01.grid.gxm\n"
    "\t\tvisibility\t0\n"
    "\t\topacity\t1.0\n"
    "\t\tantialias\t0\n"
    "\t\ttype\tgrid\n"
    "\t\tvex_layer\timage\n"
    "\t}\n"
    "\twater_mask &Arr{\n"
    "\t\tmapdata_source_file\tcoasts.vector.gxm\n"
    "\t\tvisibility\t0\n"
    "\t\topacity\t1.0\n"
    "\t\tantialias\t0\n"
    "\t\ttype\tvector_fill\n"
    "\t\tvex_layer\twater\n"
    "\t\toutline_linewidth\t-1\n"
    "\t\tbackground_color\t$FILL_WATER\n"
    "\t\tfill_color\t$FILL_LAND\n"
    "\t\ttransparent_color\t$FILL_LAND\n"
    "\t}\n"
    "\tcoasts &Arr{\n"
    "\t\tmapdata_source_file\tcoasts.vector.gxm\n"
    "\t\tvisibility\t0\n"
    "\t\topacity\t1.0\n"
    "\t\tantialias\t1\n"
    "\t\ttype\tvector_fill\n"
    "\t\tvex_layer\tvector\n"
    "\t\toutline_linewidth\t1\n"
    "\t\toutline_color\t\\#000000\n"
    "\t\tbackground_color\t$FILL_WATER\n"
    "\t\tfill_color\t$FILL_LAND\n"
    "\t}\n"
    "\tpolitical &Arr{\n"
    "\t\tmapdata_source_file\tpolitical.vector.gxm\n"
    "\t\tvisibility\t1\n"
    "\t\topacity\t1.0\n"
    "\t\tantialias\t1\n"
    "\t\ttype\tvector\n"
    "\t\tvex_layer\tvector\n"
    "\t\tlevels &Tbl{\n"
    "\t\t\t1\t\\#ff0000\n"
    "\t\t\t0\t\\#8000a000\t3\n"
    "\t\t\t0\t\\#80ff00ff\n"
    "\t\t}\n"
    "\t}\n"
    "\trivers &Arr{\n"
    "\t\tmapdata_source_file\trivers.vector.gxm\n"
    "\t\tvisibility\t1\n"
    "\t\topacity\t1.0\n"
    "\t\tantialias\t1\n"
    "\t\ttype\tvector\n"
    "\t\tvex_layer\tvector\n"
    "\t\tlevels &Tbl{\n"
    "\t\t\t1\t\\#c0c0ff\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

// The order is the painting order, so entries that share a pixmap cover those before them. Being
// listed is not enough to be seen: an entry whose visibility is 0 is skipped until it is switched
// on.
const char* const VEXMAP_DEFAULT_MAPLAYERS =
    "maplayers &Tbl{\n"
    "\tbluemarble\n"
    "\tdem_srtm30\n"
    "\twater_mask\n"
    "\tcoasts\n"
    "\tpolitical\n"
    "\trivers\n"
    "}\n";

namespace {

// Selectors of the custom rows (their offset).
enum {
    // In custom rows these numbers stand where other rows have a field offset. A new custom row
    // needs a case in parseOption, and one in printOption if its value is to be printed.
    OPT_MAPLAYER_DEFINITIONS,
    OPT_MAPLAYERS,
    OPT_DEFINE_TEMPLATE,
    OPT_TEMPLATE,
    OPT_SHOW,
    OPT_HIDE,
    OPT_TOGGLE,
    OPT_TASKBAR_DEFINITIONS,
    OPT_TASKBAR_BUTTONS,
    OPT_PROCESS_MOUSE_EVENTS,
    OPT_SET_PROJECTION,
    OPT_ZOOM,
};

const VexItemFrame mapFrame = {
    "VexMap", "map", true, true, VEX_ITEM_REGISTER,
    "VexMap::VexMap: init() error.", "VexMap::init: setParent() error.",
};

constexpr const char* kBlanks = " \t\r\n";

bool isBlank(const char* text)
{
    // strspn gives the index of the first character that is not a blank; if that is the
    // terminator, the text was empty or all blanks.
    return !text || text[strspn(text, kBlanks)] == '\0';
}

std::string trimmed(const char* text)
{
    const std::string s = text ? text : "";
    const size_t begin = s.find_first_not_of(kBlanks);
    if (begin == std::string::npos)
        return "";
    // The search from the end cannot fail here, because a character other than a blank was found
    // above.
    return s.substr(begin, s.find_last_not_of(kBlanks) + 1 - begin);
}

// Replaces a stored option text by a copy of `value` (null clears it).
void storeText(char** field, const char* value)
{
    // The old text is released before the copy is made, so `value` must not point into the field's
    // own text. The parsers meet this by working on the copy that parseOption makes.
    free(*field);
    *field = value ? gx_strdup(value) : nullptr;
}

// The custom rows' procedures are private members of VexMap: init sets them.
Gx_CustomOption mapOption = {nullptr, nullptr, nullptr};

// Rows depend on rows before them: getColor copies fill_land and fill_water while a definition is
// parsed, and setMaplayers keeps only names that have a definition by then. The colours, the
// definitions and the list have to stay in this order.
Gx_ConfigureSpec mapTable[] = {
    {"color", "fill_land", "#fff2e5", offsetof(VexmapItem, fill_land), GX_CONFIGURE_NULL_OK,
     nullptr},
    {"color", "fill_water", "#e0e0ff", offsetof(VexmapItem, fill_water), GX_CONFIGURE_NULL_OK,
     nullptr},
    {"custom", "maplayer_definitions", VEXMAP_DEFAULT_MAPLAYER_DEFINITIONS,
     OPT_MAPLAYER_DEFINITIONS, GX_CONFIGURE_NULL_OK, &mapOption},
    {"custom", "maplayers", VEXMAP_DEFAULT_MAPLAYERS, OPT_MAPLAYERS, GX_CONFIGURE_NULL_OK,
     &mapOption},
    {"custom", "define_maplayers_template", nullptr, OPT_DEFINE_TEMPLATE, GX_CONFIGURE_NULL_OK,
     &mapOption},
    {"custom", "maplayers_template", nullptr, OPT_TEMPLATE, GX_CONFIGURE_NULL_OK, &mapOption},
    {"custom", "maplayer_show", nullptr, OPT_SHOW, GX_CONFIGURE_NULL_OK, &mapOption},
    {"custom", "maplayer_hide", nullptr, OPT_HIDE, GX_CONFIGURE_NULL_OK, &mapOption},
    {"custom", "maplayer_visibility_toggle", nullptr, OPT_TOGGLE, GX_CONFIGURE_NULL_OK, &mapOption},
    {"custom", "maptaskbar_buttons_definitions", nullptr, OPT_TASKBAR_DEFINITIONS,
     GX_CONFIGURE_NULL_OK, &mapOption},
    {"custom", "maptaskbar_buttons", nullptr, OPT_TASKBAR_BUTTONS, GX_CONFIGURE_NULL_OK,
     &mapOption},
    {"custom", "process_mouse_events", nullptr, OPT_PROCESS_MOUSE_EVENTS, GX_CONFIGURE_NULL_OK,
     &mapOption},
    {"custom", "set_projection", nullptr, OPT_SET_PROJECTION, GX_CONFIGURE_NULL_OK, &mapOption},
    {"custom", "zoom", nullptr, OPT_ZOOM, GX_CONFIGURE_NULL_OK, &mapOption},
    {"int", "nthreads", "16", offsetof(VexmapItem, nthreads), 0, nullptr},
    {"int", "cache_maxsize", "500000000", offsetof(VexmapItem, cache_maxsize), 0, nullptr},
    {"string", "picker_name", "mappicker", offsetof(VexmapItem, picker_name), 0, nullptr},
    {"string", "debug", "", offsetof(VexmapItem, debug), 0, nullptr},
    {"boolean", "regional_base", "no", offsetof(VexmapItem, regional_base), 0, nullptr},
    {"string", "regional_base_source", "coasts.vector.gxm",
     offsetof(VexmapItem, regional_base_source), 0, nullptr},
    {"color", "regional_base_outline", "", offsetof(VexmapItem, regional_base_outline),
     GX_CONFIGURE_NULL_OK, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction

VexMap::VexMap(VexViewport* viewport) : VexItem(mapFrame)
{
    construct([&] { init(viewport); });
}

void VexMap::init(VexViewport* viewport)
{
    // Has to happen before the table is bound, because binding runs these procedures for the
    // custom rows.
    mapOption.parseProc = &VexMap::parseOption;
    mapOption.printProc = &VexMap::printOption;

    // The table is bound after the map is placed: the pixmap layers its
    // default definitions create must stack above the map, which fills them.
    initItem(
        viewport, map, nullptr,
        [&] {
            // parseOption finds its map through this pointer and refuses a record without one, so
            // it is set before the table is bound.
            map.object_ptr = static_cast<void*>(this);
            map.configSpecs = mapTable;
            map.mouse_state = VEXMAP_MOUSE_IDLE;
            // The black of the globe's edge is no option: it has no row in the table, and the
            // destructor clears it by itself.
            if (Vex_ParseColor("black", &map.fill_black) < 0) {
                gx_clear_register(0);
                throw "VexMap::init: Vex_Color(fill_black) error.";
            }
            map.linestyle = 1;
        },
        [&] {
            if (setConfigureSpecs(mapTable, &map, "VexMap") != 0) {
                gx_register_error(1, "VexMap::init: setConfigureSpecs() error.\n");
                throw VEX_ITEM_BIND_ERROR;
            }
            map.vp->configure("constant_aspect", "1.0", nullptr);
        });
}

VexMap::~VexMap()
{
    // Nothing may call into this map once it is gone. The pickers may be
    // gone already (a viewport deletes its children in creation order).
    if (map.picker && isSibling(map.picker))
        boundPickers_.emplace_back(map.picker);
    // A QPointer turns null when its picker is deleted, so the ones already gone are passed over.
    for (const QPointer<VexPicker>& picker : boundPickers_) {
        if (!picker)
            continue;
        // An event bound to navigationCallback but absent from this list would leave the picker
        // with a pointer to a deleted map.
        for (const char* event : {"mousePressEvent", "mouseMoveEvent", "mouseReleaseEvent",
                                  "keyPressEvent", "wheelEvent"})
            picker->unbind(event, &VexMap::navigationCallback, this);
    }
    // The taskbar, a sibling on the viewport, addresses this record.
    if (map.taskbar && isSibling(map.taskbar))
        delete map.taskbar;
    map.taskbar = nullptr;
    map.picker = nullptr;

    // Runs while the map is still a child of the viewport, as freeLayerParams looks there to see
    // which pixmap layers are alive.
    discardDefinitions();
    discardMaplayers();
    if (map.maplayers_templates) {
        // The templates are texts copied by defineMaplayersTemplate, and the map owns them.
        for (const auto& entry : *map.maplayers_templates)
            free(entry.second);
        delete map.maplayers_templates;
    }
    // Only the list goes: the layers in it were handed in by others and are not the map's to
    // delete.
    delete map.maplayers_extra;
    // Texts of custom rows are freed by hand, since those rows hold a selector and not the offset
    // of a field that freeRecord could find.
    free(map.maplayer_definitions_string);
    free(map.maplayers_string);
    free(map.taskbar_buttons_definitions_string);
    free(map.taskbar_buttons_string);
    Vex_ClearColor(&map.fill_black);
    VexConfigure::freeRecord(mapTable, &map);
}

bool VexMap::isSibling(const QObject* object) const
{
    // Looks for the address among the viewport's children and does not follow `object`, so it can
    // be asked about a pointer whose object may be gone. Without a parent the answer is false.
    const QObject* parent = parentWidget();
    return object && parent && parent->children().contains(const_cast<QObject*>(object));
}

// ---------------------------------------------------------------------------
// Option procedures

int VexMap::parseOption(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                        int offset)
{
    // The record comes as untyped memory, and its object_ptr leads back to the map it belongs to.
    auto* item = reinterpret_cast<VexmapItem*>(widgRec);
    auto* self = static_cast<VexMap*>(item->object_ptr);
    if (!self)
        return gx_register_error(0, "VexMap: option %s on a record without a map.\n", spec->name);
    // The procedure may release the stored text that `value` points at.
    const std::string copy = value ? value : "";
    // The two forms differ for blank input. With "  ", `text` is null and setMaplayers clears the
    // list; `given` is still a text, and maplayer_show reports that it cannot find a layer of that
    // name.
    const char* text = isBlank(value) ? nullptr : copy.c_str();
    // Commands that name something: only an absent value is no command, and
    // an empty name is one that is not recognised.
    const char* given = value ? copy.c_str() : nullptr;
    switch (offset) {
    case OPT_MAPLAYER_DEFINITIONS:
        return self->setMaplayerDefinitions(text);
    case OPT_MAPLAYERS:
        return self->setMaplayers(text);
    case OPT_DEFINE_TEMPLATE:
        return self->defineMaplayersTemplate(text);
    case OPT_TEMPLATE:
        return self->applyMaplayersTemplate(text);
    case OPT_SHOW:
    case OPT_HIDE:
    case OPT_TOGGLE:
        return self->maplayerVisibilityOption(given, offset);
    case OPT_TASKBAR_DEFINITIONS:
        return self->setTaskbarButtonsDefinitions(text);
    case OPT_TASKBAR_BUTTONS:
        return self->setTaskbarButtons(text);
    case OPT_PROCESS_MOUSE_EVENTS:
        return self->setProcessMouseEvents(text);
    case OPT_SET_PROJECTION:
        return self->setProjectionOption(given);
    case OPT_ZOOM:
        return self->zoomOption(given);
    default:
        return gx_register_error(0, "VexMap: option %s has no procedure.\n", spec->name);
    }
}

char* VexMap::printOption(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    // Returns a fresh copy, so the stored text remains the map's own. The setters drop the stored
    // text first and put it back only on success, so after a failed change there is none to print.
    const auto* item = reinterpret_cast<const VexmapItem*>(widgRec);
    const char* text = nullptr;
    switch (offset) {
    case OPT_MAPLAYER_DEFINITIONS:
        text = item->maplayer_definitions_string;
        break;
    case OPT_MAPLAYERS:
        text = item->maplayers_string;
        break;
    case OPT_TASKBAR_DEFINITIONS:
        text = item->taskbar_buttons_definitions_string;
        break;
    case OPT_TASKBAR_BUTTONS:
        text = item->taskbar_buttons_string;
        break;
    default:
        return nullptr;  // commands print nothing
    }
    return text ? gx_strdup(text) : nullptr;
}

// ---------------------------------------------------------------------------
// Layer definitions

void VexMap::freeLayerParams(VexMapLayerParams* params)
{
    // Also serves records that are half filled: they start as zeroed memory, so members not
    // reached yet are null or unset colours. The viewport's pixmap layer is not deleted, as others
    // may share it by name.
    if (!params)
        return;
    // The pixmap layer borrows the transparent colour.
    if (params->vex_layer && params->transparent_color.color && isSibling(params->vex_layer) &&
        params->vex_layer->layer.mask_color == params->transparent_color.color)
        params->vex_layer->maskColorTransparent();
    // The source text is released with free, the reader with delete: they were made by different
    // allocators.
    delete params->mapdata;
    free(params->mapdata_source);
    Vex_ClearColor(&params->fill_color);
    Vex_ClearColor(&params->background_color);
    Vex_ClearColor(&params->transparent_color);
    for (Vex_Color& color : params->outline)
        Vex_ClearColor(&color);
    // Matches the calloc in parseDefinition. No destructor runs, so a new member that owns
    // something needs its own release above.
    free(params);
}

void VexMap::discardDefinitions()
{
    if (!map.maplayer_definitions)
        return;
    // The pixmap layers stay on the viewport under their names, where the next set of definitions
    // finds them again.
    for (const auto& entry : *map.maplayer_definitions)
        freeLayerParams(static_cast<VexMapLayerParams*>(entry.second));
    delete map.maplayer_definitions;
    // The null pointer is what the lookups and paintEvent test for, so it must not be left
    // pointing at the deleted map.
    map.maplayer_definitions = nullptr;
}

void VexMap::discardMaplayers()
{
    if (!map.maplayers)
        return;
    // The names are copies made by setMaplayers and belong to the list.
    for (void* name : *map.maplayers)
        free(name);
    delete map.maplayers;
    map.maplayers = nullptr;
}

VexMapLayerParams* VexMap::maplayerParams(const char* name) const
{
    // Gives null for an unknown name, which callers treat as a layer to skip. The record is owned
    // by the definitions, so the pointer is good only until they are replaced.
    if (!map.maplayer_definitions || !name)
        return nullptr;
    return static_cast<VexMapLayerParams*>(map.maplayer_definitions->get(name));
}

int VexMap::getColor(const char* text, Vex_Color* color)
{
    // An empty text is no error: the colour stays unset, which is how optional colours are left
    // out.
    if (!text || !*text)
        return 0;
    // The fill colour is taken as it is at this moment, so fill_land and fill_water have to be set
    // before a definition that names them is parsed.
    if (strcmp(text, "$FILL_LAND") == 0) {
        Vex_CopyColor(&map.fill_land, color);
        return 0;
    }
    if (strcmp(text, "$FILL_WATER") == 0) {
        Vex_CopyColor(&map.fill_water, color);
        return 0;
    }
    if (Vex_ParseColor(text, color) < 0)
        return gx_register_error(0, "map_get_color: Illegal color specification \"%s\"\n", text);
    return 0;
}

int VexMap::setMaplayerDefinitions(const char* value)
{
    // The old definitions go first, whatever becomes of the new text. The list of layer names is
    // left alone; names that no longer have a definition are skipped when drawing.
    storeText(&map.maplayer_definitions_string, nullptr);
    discardDefinitions();
    if (!value)
        return 0;

    // The tree has to outlive the loop below, because `block` points into it.
    std::unique_ptr<ParamTree> tree(ParamTree::compile(value));
    if (!tree)
        return gx_register_error(0, "pfcompile(%s) error.\n", value);
    const ParamTree* block = nullptr;
    if (tree->getMap("maplayer_definitions", true, &block) != 0)
        return gx_register_error(
            1, "map_parse_maplayer_definitions: parse_param(maplayer_definitions) error.\n");
    map.maplayer_definitions = new KeyedMap;

    std::unique_ptr<PtrList> names(block->keys());
    // An empty block is accepted and leaves the map with no layers defined; its text is not
    // stored.
    if (!names || names->empty()) {
        gx_clear_register(0);
        return 0;
    }
    for (void* key : *names) {
        // Stops at the first bad definition. The ones before it remain in use, but the text is not
        // stored, so the option prints nothing.
        if (parseDefinition(static_cast<const char*>(key), block) != 0)
            return -1;
    }
    storeText(&map.maplayer_definitions_string, value);
    return 0;
}

namespace {

// One level line "width [colour [resolution]]": 1 with the fields, 0 when the
// first word is not an integer (the line is skipped), -1 for an empty line or
// a colour word too long to keep.
int scanLevelLine(const char* line, int* width, std::string* color, int* resolution)
{
    int pos = 0;
    char word[256] = "";
    // For "1 #ff0000" n is 2 and the resolution stays -1; a lone "3" gives n = 1 and no colour;
    // "abc" gives 0; an empty or blank line gives a negative count. %n fills `pos` only when both
    // fields were read, so `pos` is used only for n >= 2.
    const int n = sscanf(line, "%d %255s%n", width, word, &pos);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    *color = n >= 2 ? word : "";
    *resolution = -1;
    if (n >= 2) {
        // A word is cut after 255 characters. If the next character is not a blank, the rest of a
        // longer word is still there, and reading on would take it for the resolution.
        if (line[pos] != '\0' && !strchr(kBlanks, line[pos]))
            return -1;
        int r = 0;
        // A third word that is no integer is ignored, and the resolution stays -1.
        if (sscanf(line + pos, "%d", &r) == 1)
            *resolution = r;
    }
    return 1;
}

}  // namespace

// Fills one record and adds it to the definitions as the last step. Until then the record belongs
// to this method, and each failure after the calloc releases it, directly or through failKey and
// failColor.
int VexMap::parseDefinition(const char* name, const ParamTree* block)
{
    const ParamTree* entry = nullptr;
    if (block->getMap(name, true, &entry) != 0)
        return gx_register_error(1, "map_parse_maplayer_definitions: parse_param(%s) error.\n",
                                 name);

    char type_text[512] = "";
    // The type is settled before the record is allocated, so these failures have nothing to
    // release.
    if (entry->getText("type", true, type_text, sizeof type_text) != 0)
        return gx_register_error(
            1, "map_parse_maplayer_definitions: parse_param(%s->type) error.\n", name);
    int type;
    if (strcmp(type_text, "grid") == 0)
        type = VEXMAP_GRID;
    else if (strcmp(type_text, "vector") == 0)
        type = VEXMAP_VECTOR;
    else if (strcmp(type_text, "vector_fill") == 0)
        type = VEXMAP_VECTOR_FILL;
    else
        return gx_register_error(
            1, "map_parse_maplayer_definitions: %s->type = %s not recognized.\n", name, type_text);

    // Zeroed memory matters: freeLayerParams may run on the record at once, and the members not
    // yet read have to be null.
    auto* params = static_cast<VexMapLayerParams*>(calloc(1, sizeof(VexMapLayerParams)));
    if (!params)
        return gx_register_error(1, "map_parse_maplayer_definitions: malloc(params) error.\n");
    // Everything read so far belongs to params, released on any failure.
    auto failKey = [&](const char* key) {
        freeLayerParams(params);
        return gx_register_error(1, "map_parse_maplayer_definitions: parse_param(%s->%s) error.\n",
                                 name, key);
    };
    auto failColor = [&](const char* text) {
        freeLayerParams(params);
        return gx_register_error(0, "map_parse_maplayer_definitions: map_get_color(%s) error.\n",
                                 text);
    };
    params->map = this;
    params->type = type;
    // The defaults for keys that a definition leaves out: shown, opaque and smoothed.
    params->visibility = 1;
    params->opacity = 1.0;
    params->antialias = 1;
    for (int j = 0; j < VEXMAP_MAX_LEVELS; ++j) {
        // A negative width means no line: levelMask leaves such a level out.
        params->linewidth[j] = -1;
        params->resolution[j] = -1;
    }

    if (entry->getString("mapdata_source_file", true, &params->mapdata_source) != 0)
        return failKey("mapdata_source_file");
    if (entry->getInt("visibility", false, &params->visibility) != 0)
        return failKey("visibility");
    if (entry->getDouble("opacity", false, &params->opacity) != 0)
        return failKey("opacity");
    char layer_name[256] = "";
    // An empty name is refused as well, because the pixmap layer is looked up and shared by it.
    if (entry->getText("vex_layer", true, layer_name, sizeof layer_name) != 0 || !*layer_name)
        return failKey("vex_layer");
    if (entry->getInt("antialias", false, &params->antialias) != 0)
        return failKey("antialias");

    // Only plain vectors read levels. Without the key the count stays 0, and draw() paints nothing
    // for the layer.
    if (type == VEXMAP_VECTOR && entry->kind("levels") != PARAM_ABSENT) {
        PtrList* list = nullptr;
        if (entry->getList("levels", true, &list) != 0)
            return failKey("levels");
        const std::unique_ptr<PtrList> lines(list);
        for (void* p : *lines) {
            const char* line = static_cast<const char*>(p);
            if (!line)
                continue;
            int width = 0, resolution = -1;
            std::string color;
            const int scanned = scanLevelLine(line, &width, &color, &resolution);
            if (scanned < 0) {
                freeLayerParams(params);
                return gx_register_error(1, "map_parse_maplayer_definitions: Unable to scan %s.\n",
                                         name);
            }
            // A skipped line takes no slot, so the levels are numbered by accepted lines, not by
            // their place in the text.
            if (scanned == 0)
                continue;
            // The record holds ten levels; more would be silently lost.
            if (params->levels >= VEXMAP_MAX_LEVELS) {
                freeLayerParams(params);
                return gx_register_error(
                    1, "map_parse_maplayer_definitions: %s->levels: more than %d levels.\n", name,
                    VEXMAP_MAX_LEVELS);
            }
            // The index j ties the three arrays together: outline, linewidth and resolution of a
            // level share it, and levelMask turns it into bit j.
            const unsigned int j = params->levels;
            if (getColor(color.c_str(), &params->outline[j]) != 0)
                return failColor(color.c_str());
            params->linewidth[j] = width;
            params->resolution[j] = resolution;
            params->levels = j + 1;
        }
    }

    if (type == VEXMAP_VECTOR_FILL) {
        const struct {
            const char* key;
            Vex_Color* color;
        } colors[] = {
            {"fill_color", &params->fill_color},
            {"background_color", &params->background_color},
            {"transparent_color", &params->transparent_color},
            {"outline_color", &params->outline[0]},
        };
        // Each of these colours may be absent: the text is then empty and getColor leaves the
        // colour unset.
        for (const auto& c : colors) {
            char text[512] = "";
            if (entry->getText(c.key, false, text, sizeof text) != 0)
                return failKey(c.key);
            if (getColor(text, c.color) != 0)
                return failColor(text);
        }
        // Without this key the width stays -1, so the areas are filled but have no outline.
        if (entry->getInt("outline_linewidth", false, &params->linewidth[0]) != 0)
            return failKey("outline_linewidth");
        // A filled layer has a single level, slot 0. The count must not stay 0, or draw() would
        // pass the layer over.
        params->levels = 1;
    }

    // The pixmap layer: shared by name on this viewport (whoever made it,
    // the event map included), made on first use.
    void* other = nullptr;
    QWidget* named = vexkit_viewport_object(map.vp, layer_name, &other);
    VexLayer* layer = dynamic_cast<VexLayer*>(named);
    // A name taken by something that is no VexLayer is refused, rather than replaced under whoever
    // uses it.
    if (other || (named && !layer)) {
        freeLayerParams(params);
        return gx_register_error(
            1, "map_parse_maplayer_definitions: %s: '%s' names an object that is not a layer.\n",
            name, layer_name);
    }
    if (!layer) {
        try {
            layer = new VexLayer(map.vp);
        } catch (const char* message) {
            freeLayerParams(params);
            return gx_register_error(
                1, "map_parse_maplayer_definitions: %s: new VexLayer(%s) error: %s.\n", name,
                layer_name, message);
        }
        // Registered under its name, so that the next definition with the same vex_layer finds
        // this one and does not make a second.
        vexkit_set_viewport_object(map.vp, layer_name, "VexLayer", layer);
        // Hidden until setMaplayers shows the layers that the list uses.
        layer->hide();
    }
    params->vex_layer = layer;
    // The layer keeps a pointer to the colour inside this record, so freeLayerParams has to detach
    // it before the colour is cleared.
    if (params->transparent_color.color)
        layer->maskColorTransparent(params->transparent_color.color);

    // From here on the definitions own the record. No step that can fail may follow, or it would
    // have to take the record out again.
    map.maplayer_definitions->set(name, params);
    return 0;
}

// ---------------------------------------------------------------------------
// Layer lists and templates

int VexMap::setMaplayers(const char* value)
{
    // The old list is gone even if the new text turns out to be bad: the map then has no layers to
    // paint, and the option prints nothing.
    storeText(&map.maplayers_string, nullptr);
    discardMaplayers();
    if (!value)
        return 0;

    const std::unique_ptr<ParamTree> tree(ParamTree::compile(value));
    if (!tree)
        return gx_register_error(0, "pfcompile(%s) error.\n", value);
    PtrList* list = nullptr;
    if (tree->getList("maplayers", true, &list) != 0)
        return gx_register_error(1, "map_parse_maplayers: parse_param(maplayers) error.\n");
    const std::unique_ptr<PtrList> entries(list);

    // Hides the pixmap layers of all definitions, so that one used by the old list but not by the
    // new disappears. The loop further down shows those still needed.
    if (map.maplayer_definitions) {
        for (const auto& entry : *map.maplayer_definitions)
            static_cast<VexMapLayerParams*>(entry.second)->vex_layer->hide();
    }
    map.maplayers = new PtrList;
    for (void* p : *entries) {
        const std::string name = trimmed(static_cast<const char*>(p));
        // Names without a definition are dropped here without a message. The loop below relies on
        // this when it uses the looked-up record untested.
        if (maplayerParams(name.c_str()))
            map.maplayers->append(gx_strdup(name.c_str()));
    }
    // Last to first, so that a layer shared with an earlier entry ends up shown.
    for (int i = map.maplayers->size() - 1; i >= 0; --i) {
        VexLayer* layer =
            maplayerParams(static_cast<const char*>(map.maplayers->get(i)))->vex_layer;
        layer->show();
        // Marks the pixmap to be filled again, because its contents were drawn for the old list.
        layer->setStale();
    }
    storeText(&map.maplayers_string, value);
    return 0;
}

int VexMap::defineMaplayersTemplate(const char* value)
{
    if (!value)
        return 0;
    const std::unique_ptr<ParamTree> tree(ParamTree::compile(value));
    if (!tree)
        return gx_register_error(0, "map_parse_define_maplayers_template: pfcompile(%s) error.\n",
                                 value);
    char name[512] = "";
    if (tree->getText("name", true, name, sizeof name) != 0)
        return gx_register_error(0,
                                 "map_parse_define_maplayers_template: parse_param(name) error.\n");
    // Only the presence of the list is checked. Its names are matched with the definitions when
    // the template is applied, so a template may be defined before the layers it names.
    if (tree->kind("maplayers") != PARAM_LIST)
        return gx_register_error(
            0, "map_parse_define_maplayers_template: parse_param(maplayers) error.\n");
    if (!map.maplayers_templates)
        map.maplayers_templates = new KeyedMap;
    // The set call hands back the text stored before under this name, which is freed: defining a
    // template again replaces it.
    free(map.maplayers_templates->set(name, gx_strdup(value)));
    return 0;
}

int VexMap::applyMaplayersTemplate(const char* value)
{
    if (!value)
        return 0;
    if (!map.maplayers_templates || map.maplayers_templates->size() == 0)
        return gx_register_error(0,
                                 "map_parse_maplayers_template: No maplayers templates defined.\n");
    const std::string name = trimmed(value);
    // The name must match exactly once the blanks around it are removed.
    const char* text = static_cast<const char*>(map.maplayers_templates->get(name.c_str()));
    if (!text)
        return gx_register_error(
            0, "map_parse_maplayers_template: Cannot find maplayers template for '%s'.\n",
            name.c_str());
    // The stored text is compiled again in full; setMaplayers reads its maplayers list and has no
    // use for the name beside it.
    return setMaplayers(std::string(text).c_str());
}

int VexMap::maplayerVisibilityOption(const char* value, int selector)
{
    if (!value)
        return 0;
    const char* option = selector == OPT_SHOW   ? "map_parse_maplayer_show"
                         : selector == OPT_HIDE ? "map_parse_maplayer_hide"
                                                : "map_parse_maplayer_visibility_toggle";
    if (!map.maplayer_definitions || map.maplayer_definitions->size() == 0)
        return gx_register_error(0, "%s: No maplayer definitions defined.\n", option);
    const std::string name = trimmed(value);
    // The name alone decides: a layer that has a definition but is not in the list can be switched
    // too, and the setting counts once it is listed.
    const int rc = selector == OPT_TOGGLE ? toggleMaplayerVisible(name.c_str())
                                          : setMaplayerVisible(name.c_str(), selector == OPT_SHOW);
    if (rc != 0)
        return gx_register_error(0, "%s: Cannot find maplayer definition for '%s'.\n", option,
                                 name.c_str());
    return 0;
}

int VexMap::setMaplayerVisible(const char* name, bool visible)
{
    VexMapLayerParams* params = maplayerParams(name);
    if (!params)
        return -1;
    params->visibility = visible ? 1 : 0;
    // The pixmap has to be marked as well as the map updated: paintEvent skips pixmaps that are
    // not stale, so an update alone would change nothing.
    params->vex_layer->setStale();
    update();
    return 0;
}

int VexMap::toggleMaplayerVisible(const char* name)
{
    VexMapLayerParams* params = maplayerParams(name);
    if (!params)
        return -1;
    return setMaplayerVisible(name, params->visibility == 0);
}

int VexMap::extraMaplayer(VexLayer* layer)
{
    if (!map.maplayers_extra)
        map.maplayers_extra = new PtrList;
    // The list borrows the layer, which has to stay alive for as long as setMaplayersStale may
    // walk the list. A layer added twice is kept twice.
    map.maplayers_extra->append(layer);
    return 0;
}

void VexMap::setMaplayersStale()
{
    // A pixmap shared by several names is marked once for each, which does no harm. The extra
    // layers are not in the definitions and would otherwise keep their old contents.
    if (map.maplayers) {
        for (void* name : *map.maplayers) {
            if (VexMapLayerParams* params = maplayerParams(static_cast<const char*>(name)))
                params->vex_layer->setStale();
        }
    }
    if (map.maplayers_extra) {
        for (void* layer : *map.maplayers_extra)
            if (layer)
                static_cast<VexLayer*>(layer)->setStale();
    }
}

// ---------------------------------------------------------------------------
// The map taskbar

int VexMap::setTaskbarButtonsDefinitions(const char* value)
{
    storeText(&map.taskbar_buttons_definitions_string, nullptr);
    if (!value)
        return 0;
    // The taskbar is made on the first definitions and kept for later ones, so the picker name is
    // handed over only then.
    if (!map.taskbar) {
        try {
            map.taskbar = new VexTaskbar(map.vp);
        } catch (const char* message) {
            return gx_register_error(
                1, "map_parse_buttons_definitions: new VexTaskbar error: %s.\n", message);
        }
        map.taskbar->configure("taskbar_picker_name", map.picker_name, nullptr);
        // Button actions "configure OPTION VALUE" then reach the map's options.
        // Binding applies the map's defaults once more.
        map.taskbar->setConfigureSpecs(mapTable, &map, "VexMap");
    }
    if (map.taskbar->configure("taskbar_buttons_definitions", value, nullptr) != 0)
        return gx_register_error(
            0, "map_parse_buttons_definitions: item->taskbar->configure() error.\n");
    // Clears the whole register after a success, so messages that were pending before this call go
    // too.
    gx_clear_register(0);
    storeText(&map.taskbar_buttons_definitions_string, value);
    return 0;
}

int VexMap::setTaskbarButtons(const char* value)
{
    storeText(&map.taskbar_buttons_string, nullptr);
    if (!value)
        return 0;
    // The buttons pick from the definitions, and it is those that create the taskbar, so that
    // option has to be configured first.
    if (!map.taskbar)
        return gx_register_error(1, "map_parse_buttons: Must define taskbar object with "
                                    "taskbar_buttons_definitions configuration first\n");
    if (map.taskbar->configure("taskbar_buttons", value, nullptr) != 0)
        return gx_register_error(0, "map_parse_buttons: item->taskbar->configure() error.\n");
    gx_clear_register(0);
    storeText(&map.taskbar_buttons_string, value);
    return 0;
}

// ---------------------------------------------------------------------------
// Drawing

bool VexMap::usesLayer(const VexLayer* layer) const
{
    if (!layer || !map.maplayers)
        return false;
    for (void* name : *map.maplayers) {
        const VexMapLayerParams* params = maplayerParams(static_cast<const char*>(name));
        // The same conditions under which paintEvent fills a pixmap: listed, switched on and not
        // fully transparent. A layer counts as used if one of the map layers sharing it passes.
        if (params && params->vex_layer == layer && params->visibility && params->opacity > 0.0)
            return true;
    }
    return false;
}

// Paints nothing on the map's own widget: it fills the pixmaps of the layers stacked above it,
// each by the map layers that name it, in list order. Only pixmaps marked stale are filled, so an
// ordinary repaint costs little.
void VexMap::paintEvent(QPaintEvent*)
{
    VexviewportItem* viewport = map.viewport;
    if (!viewport || !map.maplayers || map.maplayers->empty() || !map.maplayer_definitions)
        return;
    const bool direct = viewportPaintsDirect();
    // Several map layers may fill one pixmap: each is told once, after all
    // of them drew, so that the stale period covers the whole list.
    std::vector<VexLayer*> filled;
    for (void* p : *map.maplayers) {
        char* name = static_cast<char*>(p);
        VexMapLayerParams* params = maplayerParams(name);
        if (!params || !params->visibility || params->opacity <= 0.0)
            continue;
        VexLayer* layer = params->vex_layer;
        // In a direct render only layers with a mask colour still go through their pixmap.
        if (direct && !layer->layer.mask_color)
            continue;  // the layer has it paint onto the render's painter
        // Comes before the tests below, so that they look at the pixmap for the viewport's present
        // size.
        layer->setSize(viewport->w, viewport->h);
        if (!layer->layer.stale || !layer->layer.pixmap || layer->layer.pixmap->isNull())
            continue;
        layer->paintPixels([&](QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing, params->antialias != 0);
            if (debug)
                printf("Painting map %s to layer %s.\n", name, debugName(layer));
            draw(painter, name, params);
        });
        // The default coasts, political and rivers all fill the layer "vector", which is entered
        // once. The list is as short as the set of pixmaps, so a plain search will do.
        if (std::find(filled.begin(), filled.end(), layer) == filled.end())
            filled.push_back(layer);
    }
    for (VexLayer* layer : filled)
        layer->itemDrew(this);
}

// Paints the whole list onto one painter, with no regard to pixmaps or the stale mark. Hidden
// layers are turned away by the draw() called for each. Saving and restoring keeps one layer's
// pen, brush and smoothing from reaching the next.
void VexMap::draw(QPainter& painter)
{
    if (!map.maplayers)
        return;
    for (void* p : *map.maplayers) {
        char* name = static_cast<char*>(p);
        VexMapLayerParams* params = maplayerParams(name);
        if (!params)
            continue;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, params->antialias != 0);
        draw(painter, name, params);
        painter.restore();
    }
}

VexMapData* VexMap::openMapData(const char* file, int nthreads)
{
    // The reader's messages have no caller to go to from a paint: they are
    // reported at once, and the register keeps only what was there before.
    const std::vector<GxErrorMessage> before = gx_pending_errors();
    try {
        return new VexMapData(file, nthreads);
    } catch (const char*) {
    }
    // Now holds the earlier messages followed by the reader's. With two pending before and one
    // added, entries 0 and 1 go back into the register and entry 2 is reported.
    const std::vector<GxErrorMessage> after = gx_pending_errors();
    gx_clear_register(0);
    for (size_t i = 0; i < after.size(); ++i) {
        // The text is passed through "%s", so that a percent sign in it is not taken for a format.
        if (i < before.size())
            gx_register_error(after[i].flag, "%s", after[i].text.c_str());
        else
            gx_complain(after[i].flag, "%s", after[i].text.c_str());
    }
    return nullptr;
}

void VexMap::makeRenderer(const char* maplayer, VexMapLayerParams* params, int nthreads)
{
    params->mapdata = openMapData(params->mapdata_source, nthreads);
    if (params->mapdata)
        return;
    // Keeps later paints from trying the file again and from opening another message box. A new
    // parse of the definitions starts with it cleared.
    params->nodata = 1;
    // Shown without waiting, since this runs inside a paint that must return. The box deletes
    // itself when it is closed.
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    char text[2048];
    // A long path is cut to fit the buffer, and an absent one is printed as an empty text.
    snprintf(text, sizeof text, "Cannot find layer %s map file %s\nDownload using ...", maplayer,
             params->mapdata_source ? params->mapdata_source : "");
    box->setText(QString::fromLocal8Bit(text));
    box->show();
}

void VexMap::drawMissingData(QPainter& painter, VexMapLayerParams* params, int w, int h, int x0,
                             int y0)
{
    // A page gets nothing for it: a clear image would still be an image.
    if (!viewportPaintsDirect()) {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(QColor(0, 0, 0, 0));
        painter.drawImage(x0, y0, image);
    }
    // Switches the layer off after the first attempt, so later paints pass it over. Switching it
    // on by option leads back here, with nodata still set and no second message.
    params->visibility = 0;
}

namespace {

// Runs `paint` with the viewport's projection switched off: world boxes and
// plane outlines are drawn as given.
template <class Paint>
void withoutProjection(VexviewportItem* viewport, Paint&& paint)
{
    // `paint` must not throw, as the projection would then not be put back. The change is made on
    // the shared viewport record, so it has to be undone before anything else draws.
    const int wtran = viewport->wtran;
    viewport->wtran = VEX_WTRAN_NONE;
    paint();
    viewport->wtran = wtran;
}

unsigned int levelMask(const VexMapLayerParams* params)
{
    unsigned int mask = 0;
    // With three levels of widths 1, -1 and 0 the mask is binary 101, or 5: width 0 is still a
    // line. The second limit keeps the shift and the array index in range.
    for (unsigned int j = 0; j < params->levels && j < VEXMAP_MAX_LEVELS; ++j)
        if (params->linewidth[j] >= 0)
            mask |= 1u << j;
    return mask;
}

}  // namespace

void VexMap::drawGlobeEdge(QPainter& painter)
{
    VexviewportItem* viewport = map.viewport;
    // Only the edp plane has an edge, a circle 180 degrees from the centre.
    if (viewport->wtran != VEX_WTRAN_EDP || !map.fill_black.color)
        return;
    constexpr int n = 361;
    double x[n], y[n];
    // One point for each degree. The last is copied from the first, because the sine of a full
    // turn is not exactly zero in floating point and the circle would not close.
    for (int i = 0; i < n - 1; ++i) {
        const double a = i * M_PI / 180.0;
        x[i] = 180.0 * sin(a);
        y[i] = 180.0 * cos(a);
    }
    x[n - 1] = x[0];
    y[n - 1] = y[0];
    vexkit_setup_fill(painter, *map.fill_black.color);
    // The points are already plane coordinates, and projecting them again would move them.
    withoutProjection(viewport, [&] { vexkit_poly_draw(painter, viewport, n, x, y, 2, 0, 0); });
}

// Paints one map layer onto the painter given, be it a pixmap's or a render's. The reader is
// opened on the first draw that needs it and kept in the record. After that either mapdata is set
// or nodata is 1, and the branches below rely on this when they use mapdata.
void VexMap::draw(QPainter& painter, char* maplayer, void* p)
{
    auto* params = static_cast<VexMapLayerParams*>(p);
    VexviewportItem* viewport = map.viewport;
    if (!viewport || !map.maplayer_definitions || !map.maplayers || map.maplayers->empty() ||
        !params || !params->visibility || params->opacity <= 0.0)
        return;
    int w, h;
    double xstart, xend, xscale, ystart, yend, yscale;
    if (vexkit_get_scales(viewport, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) < 0)
        return;
    if (map.debug && strstr(map.debug, "draw"))
        printf("map: draw: %d %d\n", w, h);
    map.vp->computeMapBB();
    // The top left corner of the plot inside the margins, where the images go.
    const int x0 = viewport->header.x1 + viewport->mleft;
    const int y0 = viewport->header.y1 + viewport->mtop;
    // The scale at which the reader picks its data: a view of 360 degrees on 1200 pixels has 0.3.
    const double degrees_per_pixel = (viewport->xright - viewport->xleft) / w;

    switch (params->type) {
    case VEXMAP_GRID:
        if (!params->mapdata && !params->nodata)
            makeRenderer(maplayer, params, map.nthreads);
        // A page, or a high-density device: the image at the target's own
        // resolution rather than the plot's logical pixels.
        if (!params->nodata && (viewportPaintsDirect() || vexkit_device_pixel_ratio(painter) != 1.0)) {
            drawImageDirect(painter, params, w, h, x0, y0, degrees_per_pixel);
            // Trimmed after the image is painted, not before, so that the data of this view is at
            // hand while it is drawn.
            params->mapdata->cleanCache(map.cache_maxsize, 0);
        } else if (!params->nodata) {
            // Must precede the opacity and the image, which are both meant for the resolution set
            // here.
            params->mapdata->setResolution(degrees_per_pixel);
            // Imagery coarser than the view fades out over a shoreline fill;
            // without the fill it stays as it is.
            const double opacity = imageryOpacity(*params->mapdata, degrees_per_pixel);
            // The fill is drawn only when the imagery is too coarse, and `faded` is true only if
            // it really was drawn.
            const bool faded = opacity < 1.0 && drawRegionalFill(painter, degrees_per_pixel);
            // Three cases: without a fill the image is painted in full, even if the opacity came
            // out as 0.4; with a fill and 0.4 it goes over the fill at 0.4; with a fill and 0 it
            // is not made at all.
            if (!faded || opacity > 0.0) {
                const QImage* image = params->mapdata->drawImage(
                    w, h, viewport->wtran, viewport->xleft, viewport->xright, viewport->ybottom,
                    viewport->ytop, viewport->lonr, viewport->latr, 1.0, 0.0);
                painter.save();
                if (faded)
                    painter.setOpacity(opacity);
                // The painter is restored either way, so the reduced opacity ends here even when
                // there was no image to paint.
                if (image)
                    params->mapdata->paintImage(painter, x0, y0);
                painter.restore();
            }
            params->mapdata->cleanCache(map.cache_maxsize, 0);
        } else {
            drawMissingData(painter, params, w, h, x0, y0);
        }
        break;
    case VEXMAP_VECTOR:
    case VEXMAP_VECTOR_FILL:
        // A vector layer without levels has no line to draw, so its file is not even opened.
        if (params->levels < 1)
            break;
        // Both colours have to be set: an unset fill_water turns this background off for every
        // filled layer, though the colour painted is the layer's own.
        if (params->type == VEXMAP_VECTOR_FILL && map.fill_water.color &&
            params->background_color.color) {
            // The corners of the view in plane coordinates, with the first repeated to close the
            // outline.
            double x[5] = {viewport->xleft, viewport->xleft, viewport->xright, viewport->xright,
                           viewport->xleft};
            double y[5] = {viewport->ybottom, viewport->ytop, viewport->ytop, viewport->ybottom,
                           viewport->ybottom};
            vexkit_setup_fill(painter, *params->background_color.color);
            withoutProjection(viewport,
                              [&] { vexkit_poly_draw(painter, viewport, 5, x, y, 1, 0, 0); });
        }
        // Vectors are read with one thread; only grids use the nthreads option.
        if (!params->mapdata && !params->nodata)
            makeRenderer(maplayer, params, 1);
        if (!params->nodata) {
            params->mapdata->setResolution(degrees_per_pixel);
            // Bit j of the mask goes with entry j of the colours, widths and resolutions. Filled
            // layers pass no resolutions, as their definition has no key for them.
            params->mapdata->drawVector(
                painter, viewport, levelMask(params), params->outline, params->linewidth,
                params->type == VEXMAP_VECTOR ? params->resolution : nullptr,
                params->background_color, params->fill_color);
        } else {
            drawMissingData(painter, params, w, h, x0, y0);
        }
        break;
    default:
        break;
    }
    // Drawn again after each map layer, since the next one painted on the same target may cover
    // it. It comes after the switch, so a layer that had nothing to paint still gets it.
    drawGlobeEdge(painter);
}
