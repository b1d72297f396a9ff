// The point item: its options (data vectors, labels with attributes,
// outlines handed over as pointers, symbol names), its point records and
// what they own. Drawing lives in VexPolypointDraw.cpp, coding in
// VexPolypointCoding.cpp, hit-testing in VexPolypointHit.cpp.
#include "VexPolypoint.h"

#include <QList>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VexPolypointSprites_p.h"
#include "gx_error.h"
#include "gx_text.h"
#include "gxvector.h"
#include "vexkit_util.h"
#include "vexkit_xy.h"

namespace {

// Symbol sizes (pixels) are kept in this range, whatever a label or data says.
constexpr int kMaxSymbolSize = 10000;
// Label texts are read up to this many characters.
constexpr size_t kMaxLabel = 8191;

// The index is the VEX_SYMBOL_* code, so the order must follow that enum: "triangle" sits at 4 and
// "beachball" at 9. Slot 0 is a placeholder for "use the item's symbol", and code 10 (path) has no
// name here, so code that indexes this table has to check its range first.
const char* const kSymbolNames[] = {"",       "point", "cross", "x",       "triangle", "square",
                                    "circle", "star",  "diamond", "beachball"};

// The custom rows that use this have offset 0, so their callbacks get the whole item record as
// bytes and pick the fields themselves.
VexpolypointItem* item_of(char* widgRec)
{
    return reinterpret_cast<VexpolypointItem*>(widgRec);
}


// Takes a long so that a strtol result is clamped before it is narrowed to int. "sz=20000" becomes
// 10000, and "sz=-4" becomes 0, which in a point means the item's size.
int clamp_size(long v)
{
    return static_cast<int>(std::clamp<long>(v, 0, kMaxSymbolSize));
}

// Contents go first, then the array that holds them. Pointer and count are reset together, so a
// second call finds nothing to do and no loop runs over a freed array.
void free_points(VexpolypointItem* p)
{
    for (int i = 0; i < p->npts; ++i)
        VexPolypoint::freePoint(&p->point[i]);
    std::free(p->point);
    p->point = nullptr;
    p->npts = 0;
}

// Sets up raw memory, such as a record fresh from realloc. Zero means "use the item's" for symbol,
// size, color and fader; only visibility and opacity need another start value. Never call it on a
// record that already owns a label, path or colour, since the pointers would be wiped without
// being released.
void init_point(VexpolypointPoint* point)
{
    std::memset(static_cast<void*>(point), 0, sizeof *point);
    point->visibility = 1;
    point->opacity = 1.0;
}

// Searches codes 1 to 8 only. A beachball needs a tensor and a path needs an outline, so neither
// can be chosen by name; "beachball" gives 0 like an unknown word.
int symbol_code(const std::string& name)
{
    for (int code = VEX_SYMBOL_POINT; code <= VEX_SYMBOL_DIAMOND; ++code)
        if (name == kSymbolNames[code])
            return code;
    return 0;
}

// "bb,Mxx,Myy,Mzz,Mxy,Mxz,Myz": six numbers make the point a beachball.
void parse_beachball(const std::string& value, VexpolypointPoint* point)
{
    // Numbers are collected here first, so a text that breaks off or holds a bad number leaves the
    // point's tensor and symbol as they were.
    double m[6];
    // Skips "bb" and stops at the first comma. Each round expects a comma, reads the number after
    // it and moves s to where strtod stopped: with "bb,1,2,..." s points at ",1", then at ",2".
    // Text after the sixth number is ignored.
    const char* s = value.c_str() + 2;
    for (double& component : m) {
        if (*s != ',')
            return;
        char* end = nullptr;
        component = std::strtod(s + 1, &end);
        // end == s + 1 means strtod found no number, as in "bb,,2". Infinities and NaN, which
        // strtod also accepts, are turned away too.
        if (end == s + 1 || !std::isfinite(component))
            return;
        s = end;
    }
    // makeBeachballPoint reads the tensor from the point, so m has to be filled in before the
    // call.
    std::memcpy(point->m, m, sizeof m);
    VexPolypoint::makeBeachballPoint(point);
}

// Label text: "label", "label {key=value ...}" or "{key=value ...}". Colours
// given here switch the point to its own colours, starting from the item's.
void parse_label(const char* text, VexpolypointPoint* point, VexpolypointItem* item)
{
    const std::string s(text, strnlen(text, kMaxLabel));
    size_t label_end = s.size(), open = std::string::npos, close = std::string::npos;
    // A brace after a blank is tried first, so the blank stays out of the label: "P01 {sz=10}" has
    // blank = 3, giving label "P01" and open = 4. It also lets a label hold a brace of its own, as
    // in "A{b {sz=3}", which gives "A{b".
    const size_t blank = s.find(" {");
    if (blank != std::string::npos && (close = s.find('}', blank + 2)) != std::string::npos) {
        label_end = blank;
        open = blank + 1;
    } else {
        // Reached when no blank-and-brace pair is closed. "P01{sz=10}" splits at 3, and "{sz=10}"
        // has label_end 0 and so sets no label. Without a closing brace, label_end keeps the full
        // length and the whole text is the label.
        const size_t brace = s.find('{');
        if (brace != std::string::npos && (close = s.find('}', brace + 1)) != std::string::npos) {
            label_end = brace;
            open = brace;
        }
    }
    if (label_end > 0) {
        std::free(point->label);
        point->label = gx_strdup(s.substr(0, label_end).c_str());
    }
    if (open == std::string::npos)
        return;

    std::vector<std::string> words;
    gx_split_list(s.substr(open + 1, close - open - 1).c_str(), &words);
    bool own_fill = false, own_outline = false;
    for (const std::string& word : words) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "f") {
            vexkit_polypoint_parse_color(value.c_str(), &point->fill);
            own_fill = true;
        } else if (key == "n") {
            vexkit_polypoint_parse_color(value.c_str(), &point->fill_nodes);
        } else if (key == "o") {
            vexkit_polypoint_parse_color(value.c_str(), &point->outline);
            own_outline = true;
        } else if (key == "sz") {
            // A value that is not a number reads as 0, so the point falls back to the item's size.
            point->size = clamp_size(std::strtol(value.c_str(), nullptr, 10));
        } else if (key == "sy") {
            if (value.compare(0, 3, "bb,") == 0)
                parse_beachball(value, point);
            else
                point->symbol = symbol_code(value);
        }
    }
    // The color switch covers fill and outline together, so giving just one would lose the item's
    // other colour; that one is copied in. With "{f=red}" the point gets a red fill and the item's
    // present outline. It is a copy: a later change of the item's outline does not reach this
    // point.
    if (own_fill || own_outline) {
        if (!own_fill)
            Vex_CopyColor(&item->fill, &point->fill);
        if (!own_outline)
            Vex_CopyColor(&item->outline, &point->outline);
        point->color = VEX_COLOR_CONSTANT;
    }
}

// Replaces the points by npts records made from fetched arrays; false when
// the records cannot be allocated (the item is then left without points).
bool install_points(VexpolypointItem* p, const char* value, int npts, const double* x,
                    const double* y, char** labels)
{
    std::free(p->vechandle);
    p->vechandle = gx_strdup(value);
    // The old points go before the new count is looked at, so an empty vector clears the item and
    // still counts as success.
    free_points(p);
    if (npts <= 0)
        return true;
    auto* records = static_cast<VexpolypointPoint*>(std::calloc(npts, sizeof(VexpolypointPoint)));
    if (!records)
        return false;
    // Pointer and count are set only once the allocation has succeeded, so the item never claims
    // records it does not have.
    p->point = records;
    p->npts = npts;
    for (int i = 0; i < npts; ++i) {
        VexpolypointPoint* point = &records[i];
        init_point(point);
        // Records hold floats, so a position keeps about seven significant digits of the fetched
        // double.
        point->x = static_cast<float>(x[i]);
        point->y = static_cast<float>(y[i]);
        // Both the label array and single entries in it may be null; such points keep a null label
        // and the item's style.
        if (labels && labels[i])
            parse_label(labels[i], point, p);
    }
    return true;
}

// Accepts a null array, which stands for a vector without labels, and null entries within one.
void free_labels(char** labels, int n)
{
    if (!labels)
        return;
    for (int i = 0; i < n; ++i)
        std::free(labels[i]);
    std::free(labels);
}

// "handle" or "handle:index".

int polypoint_parse_vector2(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    // A null or empty value, such as the row's null default, keeps the present points and handle.
    if (!value || !*value)
        return 0;
    std::string handle;
    int index = 0;
    vexkit_split_vector_handle(value, &handle, &index);
    int nx = 0, ny = 0, xsize = 0, ysize = 0;
    double* x = nullptr;
    double* y = nullptr;
    char** labels = nullptr;
    if (gxvector2_get_points(handle.c_str(), index, &nx, &ny, &x, &xsize, &y, &ysize, &labels) <
        0) {
        std::free(x);
        std::free(y);
        return gx_register_error(0, "polypoint_parse_vector2: gxvector2_get_points(%s) error.",
                                 handle.c_str());
    }
    // install_points copies what it needs, so the fetched arrays and labels are still this
    // function's to free, whether it succeeds or not.
    const bool ok = install_points(item_of(widgRec), value, nx, x, y, labels);
    free_labels(labels, nx);
    std::free(x);
    std::free(y);
    // Set even when ok is false: the old points are gone by then, so the item has changed either
    // way.
    spec->specFlags |= GX_CONFIGURE_CHANGED;
    if (!ok)
        return gx_register_error(1, "polypoint_parse_vector2: malloc() error.\n");
    return 0;
}

// Works for both kinds of vector: it asks for the handle's dimensions, passes 2 on to
// polypoint_parse_vector2, reports 0 as an unknown handle and reads anything else as a gxvector.
int polypoint_parse_vector(Gx_ConfigureSpec* spec, Gx_ClientData clientData, char* value,
                           char* widgRec, int offset)
{
    if (!value || !*value)
        return 0;
    const int dimensions = vexkit_vector_dimensions(value);
    if (dimensions == 2)
        return polypoint_parse_vector2(spec, clientData, value, widgRec, offset);
    if (dimensions == 0) {
        return gx_register_error(
            0, "polypoint_parse_vector: Cannot find gxvector or gxvector2 corresponding to handle '%s'.",
            value);
    }
    std::string handle;
    int index = 0;
    vexkit_split_vector_handle(value, &handle, &index);
    int npts = 0;
    double* x = nullptr;
    double* y = nullptr;
    char** labels = nullptr;
    if (gxvector_get_points(handle.c_str(), &npts, &index, &x, &y, &labels) < 0)
        return gx_register_error(0, "polypoint_parse_vector: gxvector_get_points(%s) error.",
                                 handle.c_str());
    const bool ok = install_points(item_of(widgRec), value, npts, x, y, labels);
    free_labels(labels, npts);
    std::free(x);
    std::free(y);
    spec->specFlags |= GX_CONFIGURE_CHANGED;
    if (!ok)
        return gx_register_error(1, "polypoint_parse_vector: malloc() error.\n");
    return 0;
}

// Serves both vector rows, since both parsers store their text in vechandle. The result is a fresh
// copy, index suffix included, or "" before any vector was given.
char* polypoint_print_vector(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int)
{
    const char* handle = item_of(widgRec)->vechandle;
    return gx_strdup(handle ? handle : "");
}

int polypoint_parse_symbol(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    if (!value)
        return 0;
    // Only the names for codes 1 to 8 pass. An unknown name is an error here and leaves the item's
    // symbol alone, whereas in a label it quietly becomes 0.
    const int code = symbol_code(value);
    if (!code)
        return gx_register_error(0, "polypoint_parse_symbol: Unrecognized symbol '%s'.\n", value);
    VexpolypointItem* p = item_of(widgRec);
    if (p->symbol != code)
        spec->specFlags |= GX_CONFIGURE_CHANGED;
    p->symbol = code;
    return 0;
}

char* polypoint_print_symbol(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int)
{
    const int code = item_of(widgRec)->symbol;
    // The range check keeps codes without a table entry, such as 10 for a path, from reading past
    // the names.
    return gx_strdup(code >= 0 && code <= VEX_SYMBOL_BEACHBALL ? kSymbolNames[code] : "");
}

// Acts as a command: any non-empty value, even "0", drops all points. vechandle is kept, so the
// vector option still prints its last value.
int polypoint_parse_points_free(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                                int)
{
    if (!value || !*value)
        return 0;
    free_points(item_of(widgRec));
    spec->specFlags |= GX_CONFIGURE_CHANGED;
    return 0;
}

// Appends a path point; its record comes back for the caller to fill.
VexpolypointPoint* add_path_point(VexpolypointItem* p)
{
    // realloc may move the array, so record pointers taken before this call are stale afterwards.
    // If it fails, the old array and npts are still valid and the item keeps its points.
    auto* grown = static_cast<VexpolypointPoint*>(
        std::realloc(p->point, static_cast<size_t>(p->npts + 1) * sizeof(VexpolypointPoint)));
    if (!grown)
        return nullptr;
    p->point = grown;
    VexpolypointPoint* point = &p->point[p->npts++];
    init_point(point);
    point->symbol = VEX_SYMBOL_PATH;
    // The path colours are copied as they stand now, so fill_path and outline_path must be set
    // before a path is added to show up in its record.
    Vex_CopyColor(&p->fill_path, &point->fill);
    Vex_CopyColor(&p->outline_path, &point->outline);
    return point;
}

bool is_path_option(const char* name)
{
    return std::strcmp(name, "path") == 0 || std::strncmp(name, "path_add<", 9) == 0;
}

// The pointer rows "path" and "path_add<...>": the option engine never sets
// a pointer from text, so a command line cannot make these read memory.
int polypoint_parse_path(Gx_ConfigureSpec* spec, char* value, char* widgRec)
{
    // Any other "ptr" row is left untouched and answered with 3.
    if (!is_path_option(spec->name))
        return 3;
    if (!value)
        return 0;
    VexpolypointItem* p = item_of(widgRec);
    // The 14 characters compared match both QList spellings in the table; "path" and
    // "path_add<VexPolypointPath>" take the struct branch below.
    const bool from_list = std::strncmp(spec->name, "path_add<QList", 14) == 0;
    // "path" replaces all points, those from a vector included, while the "path_add" rows append
    // to them.
    if (std::strcmp(spec->name, "path") == 0)
        free_points(p);
    spec->specFlags |= GX_CONFIGURE_CHANGED;

    if (from_list) {
        // The value must really point to a QList<Vex_XY>. It is only read, so the list stays with
        // the caller. An empty list still adds a point, with an empty path.
        const auto& list = *reinterpret_cast<const QList<Vex_XY>*>(value);
        // Held by a unique_ptr until a record exists to own it, so the early return on a failed
        // allocation frees the path. After release() the record owns it and freePoint deletes it.
        auto path = std::make_unique<QPainterPath>();
        for (int i = 0; i < list.size(); ++i) {
            if (i == 0)
                path->moveTo(list[i].x, list[i].y);
            else
                path->lineTo(list[i].x, list[i].y);
        }
        VexpolypointPoint* point = add_path_point(p);
        if (!point)
            return gx_register_error(1, "polypoint_parse_path: malloc() error.\n");
        point->ppath.wtran = p->viewport ? p->viewport->wtran : 0;
        point->ppath.path = path.release();
        return 0;
    }
    VexpolypointPoint* point = add_path_point(p);
    if (!point)
        return gx_register_error(1, "polypoint_parse_path: malloc() error.\n");
    // Here the path itself is handed over: freePoint will delete it, so it must have been made
    // with new and must have no other owner.
    point->ppath = *reinterpret_cast<const VexPolypointPath*>(value);
    return 0;
}

// The path rows store no value that could be printed back, so they give an empty text; null is the
// answer for rows that are not handled here.
char* polypoint_print_path(Gx_ConfigureSpec* spec, char*)
{
    return is_path_option(spec->name) ? gx_strdup("") : nullptr;
}

Gx_CustomOption vectorOption = {polypoint_parse_vector, polypoint_print_vector, nullptr};
Gx_CustomOption vector2Option = {polypoint_parse_vector2, polypoint_print_vector, nullptr};
Gx_CustomOption symbolOption = {polypoint_parse_symbol, polypoint_print_symbol, nullptr};
// Has no printer, because the option triggers an action and keeps no value.
Gx_CustomOption pointsFreeOption = {polypoint_parse_points_free, nullptr, nullptr};

// The path rows name `parent`, which stays null: the engine stores a null
// default there and nothing else.
Gx_ConfigureSpec polypointTable[] = {
    {"custom", "vector", nullptr, 0, GX_CONFIGURE_NULL_OK, &vectorOption},
    {"custom", "vector2", nullptr, 0, GX_CONFIGURE_NULL_OK, &vector2Option},
    {"custom", "symbol", "square", 0, 0, &symbolOption},
    {"color", "fill_path", nullptr, offsetof(VexpolypointItem, fill_path), GX_CONFIGURE_NULL_OK, nullptr},
    {"color", "outline_path", nullptr, offsetof(VexpolypointItem, outline_path), GX_CONFIGURE_NULL_OK, nullptr},
    {"int", "linewidth_path", "1", offsetof(VexpolypointItem, linewidth_path), 0, nullptr},
    {"ptr", "path", nullptr, offsetof(VexpolypointItem, parent), GX_CONFIGURE_NULL_OK, nullptr},
    {"ptr", "path_add<VexPolypointPath>", nullptr, offsetof(VexpolypointItem, parent), GX_CONFIGURE_NULL_OK, nullptr},
    {"ptr", "path_add<QList<Vex_XY>>", nullptr, offsetof(VexpolypointItem, parent), GX_CONFIGURE_NULL_OK, nullptr},
    {"ptr", "path_add<QList>", nullptr, offsetof(VexpolypointItem, parent), GX_CONFIGURE_NULL_OK, nullptr},
    {"custom", "points_free", nullptr, 0, GX_CONFIGURE_NULL_OK, &pointsFreeOption},
    {"color", "fill", nullptr, offsetof(VexpolypointItem, fill), GX_CONFIGURE_NULL_OK, nullptr},
    {"color", "fill_nodes", "#ff0000", offsetof(VexpolypointItem, fill_nodes), 0, nullptr},
    {"color", "outline", "#000000", offsetof(VexpolypointItem, outline), 0, nullptr},
    {"color", "outline_DC", nullptr, offsetof(VexpolypointItem, outline_DC), GX_CONFIGURE_NULL_OK, nullptr},
    {"color", "textforeground", "#000000", offsetof(VexpolypointItem, text_foreground), 0, nullptr},
    {"font", "font", "Helvetica 12", offsetof(VexpolypointItem, font), 0, nullptr},
    {"int", "showsymbols", "1", offsetof(VexpolypointItem, show_symbols), 0, nullptr},
    {"int", "showtext", "0", offsetof(VexpolypointItem, show_text), 0, nullptr},
    {"int", "linewidth", "1", offsetof(VexpolypointItem, linewidth), 0, nullptr},
    {"int", "size", "5", offsetof(VexpolypointItem, size), 0, nullptr},
    {"double", "opacity", "1.0", offsetof(VexpolypointItem, opacity), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame polypointFrame = {
    "VexPolypoint", "polypoint", true, true, VEX_ITEM_REGISTER,
    "VexPolypoint::VexPolypoint: init() error.", "VexPolypoint::init: setParent() error.",
};
}  // namespace

int vexkit_polypoint_parse_color(const char* text, Vex_Color* colour)
{
    Vex_Color parsed{nullptr, nullptr};
    if (Vex_ParseColor(text, &parsed) < 0) {
        // The failed parse left a message in the error register; it is cleared because a bad
        // colour is skipped here, not reported.
        gx_clear_register(0);
        return 0;
    }
    // The old colour is released only after the new text has parsed. The assignment then passes
    // what parsed holds to the caller's record, which is why parsed is not cleared.
    Vex_ClearColor(colour);
    *colour = parsed;
    return 0;
}

// 48 * 1,048,576 = 50,331,648 bytes. The value is static, so one budget covers all items together.
size_t VexPolypoint::symbol_image_budget = 48u << 20;

// The images are shared by all point items, so this empties the store for every one of them.
void VexPolypoint::resetSymbolImages()
{
    SymbolSprites::instance().reset();
}

long VexPolypoint::symbolImagesRendered()
{
    return SymbolSprites::instance().rendered();
}

VexPolypoint::VexPolypoint(VexViewport* viewport) : VexItem(polypointFrame)
{
    // Both handlers must be in place before construct() runs init, which goes through the table
    // with its "ptr" rows.
    addTypeParser("ptr", polypoint_parse_path);
    addTypePrinter("ptr", polypoint_print_path);
    construct([&] { init(viewport); });
}

VexPolypoint::~VexPolypoint()
{
    freePoints();
    // The list holds bare pointers, so each drawn outline is deleted before the list itself.
    if (polypoint.paths) {
        for (VexpolypointPointPath& entry : *polypoint.paths)
            delete entry.path;
        delete polypoint.paths;
    }
    // No table row gives the offset of vechandle, as the vector rows are custom ones with offset
    // 0, so it is freed by hand.
    std::free(polypoint.vechandle);
    VexConfigure::freeRecord(polypointTable, &polypoint);
}

void VexPolypoint::init(VexViewport* viewport)
{
    // linestyle has no row in the table and would stay 0, so it is set to 1 here.
    initItem(viewport, polypoint, polypointTable, [&] { polypoint.linestyle = 1; });
}

void VexPolypoint::freePoints()
{
    free_points(&polypoint);
}

// Releases the contents but neither the record nor its plain values. Owned pointers are nulled, so
// a second call on the same record does no harm.
void VexPolypoint::freePoint(VexpolypointPoint* point)
{
    if (!point)
        return;
    std::free(point->label);
    point->label = nullptr;
    delete point->ppath.path;
    point->ppath.path = nullptr;
    for (Vex_Color* c : {&point->fill, &point->outline, &point->text_foreground, &point->fill_nodes,
                         &point->fill_path, &point->outline_DC, &point->outline_path})
        Vex_ClearColor(c);
    Vex_ClearFont(&point->font);
    // The beachball outline belongs to the shared cache and other points may use it too, so the
    // point gives up its hold here and does not delete it.
    releaseBeachball(point);
}

// A point's own opacity counts only when its fader is set. With item opacity 0.5, a fresh point
// (fader 0, opacity 1.0) gives 0.5. An index out of range also gives the item's value.
double VexPolypoint::getOpacity(int i) const
{
    if (i < 0 || i >= polypoint.npts || !polypoint.point)
        return polypoint.opacity;
    const VexpolypointPoint& p = polypoint.point[i];
    return p.fader ? p.opacity : polypoint.opacity;
}
