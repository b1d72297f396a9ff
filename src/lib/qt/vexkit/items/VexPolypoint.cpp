#include "VexPolypoint.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GxWorkerPool.h"
#include "VexPolyDraw.h"
#include "VexScalemap.h"
#include "gx_error.h"
#include "gx_text.h"
#include "gxvector.h"
#include "vexkit_hittest.h"
#include "vexkit_sprite_blend.h"
#include "vexkit_text.h"
#include "vexkit_wrap.h"
#include "vexkit_xy.h"
#include "vexkit_util.h"

namespace {

// Symbol sizes (pixels) are kept in this range, whatever a label or data says.
constexpr int kMaxSymbolSize = 10000;
// Copies of a point across the date line are bounded for absurd x ranges.
constexpr int kMaxWraps = 1000;
// Label texts are read up to this many characters.
constexpr size_t kMaxLabel = 8191;

const char* const kSymbolNames[] = {"",       "point", "cross", "x",       "triangle", "square",
                                    "circle", "star",  "diamond", "beachball"};

// Unit vertex tables, x right and y up, first vertex repeated at the end.
const double kTriangle[][2] = {{0, 1}, {0.866025403, -0.5}, {-0.866025403, -0.5}, {0, 1}};
const double kSquare[][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
const double kDiamond[][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}};
const double kStar[][2] = {{0, 1},           {0.22451, 0.30902},   {0.95106, 0.30902},
                           {0.36327, -0.11803}, {0.58779, -0.80902}, {0, -0.38197},
                           {-0.58779, -0.80902}, {-0.36327, -0.11803}, {-0.95106, 0.30902},
                           {-0.22451, 0.30902}, {0, 1}};

VexpolypointItem* item_of(char* widgRec)
{
    return reinterpret_cast<VexpolypointItem*>(widgRec);
}


int clamp_size(long v)
{
    return static_cast<int>(std::clamp<long>(v, 0, kMaxSymbolSize));
}

void free_points(VexpolypointItem* p)
{
    for (int i = 0; i < p->npts; ++i)
        VexPolypoint::freePoint(&p->point[i]);
    std::free(p->point);
    p->point = nullptr;
    p->npts = 0;
}

void init_point(VexpolypointPoint* point)
{
    std::memset(static_cast<void*>(point), 0, sizeof *point);
    point->visibility = 1;
    point->opacity = 1.0;
}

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
    double m[6];
    const char* s = value.c_str() + 2;
    for (double& component : m) {
        if (*s != ',')
            return;
        char* end = nullptr;
        component = std::strtod(s + 1, &end);
        if (end == s + 1 || !std::isfinite(component))
            return;
        s = end;
    }
    std::memcpy(point->m, m, sizeof m);
    VexPolypoint::makeBeachballPoint(point);
}

// Label text: "label", "label {key=value ...}" or "{key=value ...}". Colours
// given here switch the point to its own colours, starting from the item's.
void parse_label(const char* text, VexpolypointPoint* point, VexpolypointItem* item)
{
    const std::string s(text, strnlen(text, kMaxLabel));
    size_t label_end = s.size(), open = std::string::npos, close = std::string::npos;
    const size_t blank = s.find(" {");
    if (blank != std::string::npos && (close = s.find('}', blank + 2)) != std::string::npos) {
        label_end = blank;
        open = blank + 1;
    } else {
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
            point->size = clamp_size(std::strtol(value.c_str(), nullptr, 10));
        } else if (key == "sy") {
            if (value.compare(0, 3, "bb,") == 0)
                parse_beachball(value, point);
            else
                point->symbol = symbol_code(value);
        }
    }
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
    free_points(p);
    if (npts <= 0)
        return true;
    auto* records = static_cast<VexpolypointPoint*>(std::calloc(npts, sizeof(VexpolypointPoint)));
    if (!records)
        return false;
    p->point = records;
    p->npts = npts;
    for (int i = 0; i < npts; ++i) {
        VexpolypointPoint* point = &records[i];
        init_point(point);
        point->x = static_cast<float>(x[i]);
        point->y = static_cast<float>(y[i]);
        if (labels && labels[i])
            parse_label(labels[i], point, p);
    }
    return true;
}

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
    const bool ok = install_points(item_of(widgRec), value, nx, x, y, labels);
    free_labels(labels, nx);
    std::free(x);
    std::free(y);
    spec->specFlags |= GX_CONFIGURE_CHANGED;
    if (!ok)
        return gx_register_error(1, "polypoint_parse_vector2: malloc() error.\n");
    return 0;
}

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

char* polypoint_print_vector(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int)
{
    const char* handle = item_of(widgRec)->vechandle;
    return gx_strdup(handle ? handle : "");
}

int polypoint_parse_symbol(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    if (!value)
        return 0;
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
    return gx_strdup(code >= 0 && code <= VEX_SYMBOL_BEACHBALL ? kSymbolNames[code] : "");
}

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
    auto* grown = static_cast<VexpolypointPoint*>(
        std::realloc(p->point, static_cast<size_t>(p->npts + 1) * sizeof(VexpolypointPoint)));
    if (!grown)
        return nullptr;
    p->point = grown;
    VexpolypointPoint* point = &p->point[p->npts++];
    init_point(point);
    point->symbol = VEX_SYMBOL_PATH;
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
    if (!is_path_option(spec->name))
        return 3;
    if (!value)
        return 0;
    VexpolypointItem* p = item_of(widgRec);
    const bool from_list = std::strncmp(spec->name, "path_add<QList", 14) == 0;
    if (std::strcmp(spec->name, "path") == 0)
        free_points(p);
    spec->specFlags |= GX_CONFIGURE_CHANGED;

    if (from_list) {
        const auto& list = *reinterpret_cast<const QList<Vex_XY>*>(value);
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
    point->ppath = *reinterpret_cast<const VexPolypointPath*>(value);
    return 0;
}

char* polypoint_print_path(Gx_ConfigureSpec* spec, char*)
{
    return is_path_option(spec->name) ? gx_strdup("") : nullptr;
}

Gx_CustomOption vectorOption = {polypoint_parse_vector, polypoint_print_vector, nullptr};
Gx_CustomOption vector2Option = {polypoint_parse_vector2, polypoint_print_vector, nullptr};
Gx_CustomOption symbolOption = {polypoint_parse_symbol, polypoint_print_symbol, nullptr};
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

// Values on a logarithmic axis become axis units for the path builder; a
// value that cannot lie on it breaks the line.
double axis_units(bool log, double v)
{
    if (!log || v == VexScalemap::gap_marker)
        return v;
    return v > 0.0 ? std::log10(v) : VexScalemap::gap_marker;
}

// Qt takes no negative pen width: it warns and keeps its one-pixel default.
// A negative outline width is that one-pixel outline, without the warning.
void setOutlineWidth(QPen& pen, int width)
{
    if (width >= 0)
        pen.setWidth(width);
}

// The pen symbols are outlined with.
QPen symbol_pen(const QColor& colour, int width)
{
    QPen pen(colour);
    setOutlineWidth(pen, width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

// Pen and brush of the symbol pass, changed only when a symbol needs other
// ones (most points of a coded set share them).
class PenCache {
public:
    PenCache(const QPen& noPen, const QBrush& noBrush) : noPen_(noPen), noBrush_(noBrush) {}

    void set(QPainter& painter, const QColor* outline, int width, const QColor* fill)
    {
        const bool penSame = valid_ && hasOutline_ == (outline != nullptr) &&
                             (!outline || (outline->rgba() == outlineRgb_ && width == width_));
        if (!penSame) {
            if (outline) {
                painter.setPen(symbol_pen(*outline, width));
                outlineRgb_ = outline->rgba();
                width_ = width;
            } else {
                painter.setPen(noPen_);
            }
            hasOutline_ = outline != nullptr;
        }
        const bool brushSame = valid_ && hasFill_ == (fill != nullptr) &&
                               (!fill || fill->rgba() == fillRgb_);
        if (!brushSame) {
            if (fill) {
                painter.setBrush(QBrush(*fill, Qt::SolidPattern));
                fillRgb_ = fill->rgba();
            } else {
                painter.setBrush(noBrush_);
            }
            hasFill_ = fill != nullptr;
        }
        valid_ = true;
    }
    // Someone else changed the painter's pen or brush.
    void invalidate() { valid_ = false; }

private:
    const QPen& noPen_;
    const QBrush& noBrush_;
    bool valid_ = false;
    bool hasOutline_ = false, hasFill_ = false;
    QRgb outlineRgb_ = 0, fillRgb_ = 0;
    int width_ = 0;
};

// Device pixels within which the raster engine strokes a path as it is;
// beyond, it first cuts the outline to its coordinate range (well inside its
// limit, which leaves room for the pen).
constexpr double kRasterRange = 16000.0;

// Whether two boxes share a point; unlike QRectF::intersects, a box of no
// width or height (a level or upright line) counts.
bool boxesMeet(const QRectF& a, const QRectF& b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

// The lines of `path` whose segments come into `reach`, as sub-paths of the
// kept runs. A dropped segment, and the cap at a cut (its point lies beyond
// the reach), paint nothing inside it; a stroke fills the union of its
// segments, so what it paints there is the same. Sub-paths that close
// on themselves (a join, not caps, where they meet) and curves are kept
// whole. False when nothing is left.
bool near_part(const QPainterPath& path, const QRectF& reach, QPainterPath* out)
{
    out->clear();
    const int n = path.elementCount();
    for (int start = 0; start < n;) {
        int end = start + 1;
        bool lines = true;
        while (end < n && !path.elementAt(end).isMoveTo()) {
            lines = lines && path.elementAt(end).isLineTo();
            ++end;
        }
        const QPointF first = path.elementAt(start);
        const QPointF last = path.elementAt(end - 1);
        if (!lines || (end - start > 2 && first == last)) {
            for (int i = start; i < end; ++i) {
                const QPainterPath::Element e = path.elementAt(i);
                if (i == start)
                    out->moveTo(e);
                else if (e.isLineTo())
                    out->lineTo(e);
                else if (e.type == QPainterPath::CurveToElement && i + 2 < end) {
                    out->cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
                    i += 2;
                }
            }
            start = end;
            continue;
        }
        if (end - start == 1 && boxesMeet(QRectF(first, first), reach))
            out->moveTo(first);
        // Segment k ends at element k. A kept run takes one dropped segment
        // more at either side: its lines then end in the same joins as
        // before, for a cap moves a line's end and so how it is rasterised.
        auto near = [&](int k) {
            return boxesMeet(QRectF(path.elementAt(k - 1), path.elementAt(k)).normalized(), reach);
        };
        int drawn_to = -1;  // the last element of this sub-path put out
        for (int k = start + 1; k < end; ++k) {
            if (!near(k))
                continue;
            int from = std::max(k - 1, start + 1);
            int to = k;
            while (to + 1 < end && near(to + 1))
                ++to;
            to = std::min(to + 1, end - 1);
            // Runs one dropped segment apart share their extra segment.
            if (drawn_to >= from - 1)
                from = drawn_to + 1;
            else
                out->moveTo(path.elementAt(from - 1));
            for (int i = from; i <= to; ++i)
                out->lineTo(path.elementAt(i));
            drawn_to = to;
            k = to;
        }
        start = end;
    }
    return out->elementCount() > 0;
}

// A full ellipse from its 0 degree point, anticlockwise on screen, in four
// cubic segments (as QPainterPath::arcTo makes it, without its trigonometry).
void add_ellipse(QPainterPath* path, double cx, double cy, double rx, double ry)
{
    constexpr double k = 0.5522847498307936;  // 4/3 (sqrt(2) - 1)
    const double kx = k * rx, ky = k * ry;
    path->moveTo(cx + rx, cy);
    path->cubicTo(cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry);
    path->cubicTo(cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy);
    path->cubicTo(cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry);
    path->cubicTo(cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy);
}

// The outline of a symbol centred at pixel (cx, cy), y down. Drawn symbols
// are built here in pixels: one plot-world pixel (xonepixel, yonepixel) is
// exactly one pixel on every axis mode, so this equals the outline made
// from plot-world vertices (vexkit_polypoint_shape), without its
// transforms.
void append_symbol(QPainterPath* path, int symbol, int size, double cx, double cy)
{
    auto polygon = [&](const double(*v)[2], int n, int s) {
        path->moveTo(cx + s * v[0][0], cy - s * v[0][1]);
        for (int i = 1; i < n; ++i)
            path->lineTo(cx + s * v[i][0], cy - s * v[i][1]);
        path->closeSubpath();
    };
    switch (symbol) {
    case VEX_SYMBOL_TRIANGLE:
        polygon(kTriangle, 4, size);
        break;
    case VEX_SYMBOL_SQUARE:
        polygon(kSquare, 5, size);
        break;
    case VEX_SYMBOL_CIRCLE:
        add_ellipse(path, cx, cy, size, size);
        break;
    case VEX_SYMBOL_STAR:
        polygon(kStar, 11, size);
        break;
    case VEX_SYMBOL_DIAMOND:
        polygon(kDiamond, 5, size);
        break;
    default:  // point, cross, x and unknown codes: a small diamond
        polygon(kDiamond, 5, 2);
        break;
    }
}

// Where a symbol's label goes, from the point, in pixels (y up).
void label_shift(int symbol, int size, int* xshift, int* yshift)
{
    switch (symbol) {
    case VEX_SYMBOL_SQUARE:
        *xshift = 0;
        *yshift = size + 5;
        break;
    case VEX_SYMBOL_CIRCLE:
        *xshift = *yshift = static_cast<int>(0.8 * size);
        break;
    case VEX_SYMBOL_TRIANGLE:
    case VEX_SYMBOL_STAR:
    case VEX_SYMBOL_DIAMOND:
        *xshift = *yshift = static_cast<int>(0.5 * size);
        break;
    default:
        *xshift = *yshift = 1;
        break;
    }
}

// For a cylindrical map: moves the longitude *x to its first copy at or
// right of the left edge and returns how many more copies 360 degrees apart
// still fit left of the right edge.
int first_copy(const VexviewportItem* vp, double* x)
{
    double& xpt = *x;
    if (xpt < vp->xleft || xpt >= vp->xleft + 360.0) {
        double d = std::fmod(xpt - vp->xleft, 360.0);
        if (d < 0.0)
            d += 360.0;
        xpt = vp->xleft + (d >= 360.0 ? 0.0 : d);
    }
    const double span = (vp->xright - xpt) / 360.0;
    return span >= 1.0 ? static_cast<int>(std::min<double>(std::floor(span), kMaxWraps)) : 0;
}

// Whether a symbol of `size` centred at pixel (px, py) lies wholly beyond
// the plot.
bool outside_plot(const VexviewportItem* vp, int px, int py, int size)
{
    return px + size < vp->mleft || px - size > vp->w - vp->mright || py + size < vp->mtop ||
           py - size > vp->h - vp->mbottom;
}

// Calls work(begin, end) over [0, n) in chunks: on the worker pool from
// `parallel` items on, on this thread otherwise.
template <class Work>
void for_chunks(size_t n, size_t chunk, size_t parallel, const Work& work)
{
    GxWorkerPool& pool = GxWorkerPool::shared();
    if (n < parallel || pool.size() < 2) {
        work(size_t(0), n);
        return;
    }
    std::atomic<size_t> next{0};
    pool.run([&](int, int) {
        for (size_t begin = next.fetch_add(chunk); begin < n; begin = next.fetch_add(chunk))
            work(begin, std::min(begin + chunk, n));
    });
}

// Rendered symbols, reused across paints and items. Painting many small
// antialiased shapes through QPainter costs a few microseconds each; a
// cached image of the same shape costs a fraction of one. Centres are
// placed to a half pixel. Only raster painting without scaling uses them;
// other devices get the outlines themselves.
class SymbolSprites {
public:
    static constexpr int kMaxSize = 40;  // larger symbols are drawn as outlines
    static constexpr int kPhases = 2;    // sub-pixel positions per axis

    static SymbolSprites& instance()
    {
        static SymbolSprites sprites;
        return sprites;
    }

    static bool usable(const QPainter& painter)
    {
        const QPaintEngine* engine = painter.paintEngine();
        if (!engine || engine->type() != QPaintEngine::Raster)
            return false;
        if (!painter.device() || painter.device()->devicePixelRatioF() != 1.0)
            return false;
        if (painter.compositionMode() != QPainter::CompositionMode_SourceOver)
            return false;
        const QTransform& t = painter.worldTransform();
        return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
               t.dy() == std::floor(t.dy());
    }

    struct Key {
        int symbol, size, linewidth;
        QRgb fill, outline;
        bool hasFill, hasOutline;
        int phaseX, phaseY;

        bool operator==(const Key& o) const
        {
            return symbol == o.symbol && size == o.size && linewidth == o.linewidth &&
                   fill == o.fill && outline == o.outline && hasFill == o.hasFill &&
                   hasOutline == o.hasOutline && phaseX == o.phaseX && phaseY == o.phaseY;
        }
    };

    // A symbol placed at a pixel, with the sprite it had when placed.
    struct Placed {
        Key key;
        size_t hash;
        int x, y;            // whole part of the centre pixel
        int sprite;          // -1: none yet
        unsigned generation; // of the sprite indices the lookup saw
        int alpha;
    };

    // Where the symbol centred at pixel (x, y) goes and which sprite it
    // takes. Only reads the cache: callable from many threads while
    // nothing changes it.
    Placed place(int symbol, int size, int linewidth, const QColor* fill, QRgb fillRgb,
                 const QColor* outline, QRgb outlineRgb, double x, double y, double opacity) const
    {
        const long nx = std::lround(std::floor(x * kPhases + 0.5));
        const long ny = std::lround(std::floor(y * kPhases + 0.5));
        const long ix = floor_div(nx), iy = floor_div(ny);
        Placed placed{Key{symbol, size, linewidth, fillRgb, outlineRgb, fill != nullptr,
                          outline != nullptr, static_cast<int>(nx - ix * kPhases),
                          static_cast<int>(ny - iy * kPhases)},
                      0,
                      static_cast<int>(ix),
                      static_cast<int>(iy),
                      -1,
                      generation_,
                      vexkit_sprite_alpha(opacity)};
        placed.hash = KeyHash()(placed.key);
        placed.sprite = lookup(placed.key, placed.hash);
        return placed;
    }

    // Draws the symbol centred at pixel (x, y) with the painter's opacity,
    // or, between begin() and end(), queues it with `opacity` for flush().
    void draw(QPainter& painter, int symbol, int size, int linewidth, const QColor* fill,
              QRgb fillRgb, const QColor* outline, QRgb outlineRgb, double x, double y,
              double opacity)
    {
        const Placed placed =
            place(symbol, size, linewidth, fill, fillRgb, outline, outlineRgb, x, y, opacity);
        if (target_.bits) {
            queue(placed, fill, outline);
            return;
        }
        const int index = take(placed, fill, outline, false);
        const Sprite& sprite = sprites_[static_cast<size_t>(index)];
        painter.drawImage(QPoint(placed.x + sprite.left, placed.y + sprite.top), sprite.image);
    }

    // Queues a placed symbol for flush(), between begin() and end(), in
    // the order of the calls. Queued symbols may wait for their image:
    // flush() renders them.
    void queue(const Placed& placed, const QColor* fill, const QColor* outline)
    {
        const int index = take(placed, fill, outline, true);
        queue_.push_back(Queued{index, placed.x + target_.dx, placed.y + target_.dy, placed.alpha});
    }

    // Symbols drawn from here on are blended straight into the painter's
    // image when it is a plain raster image that QPainter would blend them
    // into the same way: no scaling, whole-pixel translation, SourceOver,
    // no smooth transforms, and `clip` (logical pixels) as its clip, which
    // the caller has just set. The image is the one painted on, or the one
    // a widget's paint goes to (its window's backing store), inside the
    // region being repainted. Otherwise they keep going through QPainter.
    void begin(QPainter& painter, const QRect& clip)
    {
        end();
        if (VexPolypoint::reference_path || !usable(painter) || !clip.isValid())
            return;
        const QPaintEngine* engine = painter.paintEngine();
        QPaintDevice* device = engine->paintDevice();
        if (!device || device->devType() != QInternal::Image)
            return;
        auto* image = static_cast<QImage*>(device);
        if ((image->format() != QImage::Format_ARGB32_Premultiplied &&
             image->format() != QImage::Format_RGB32) ||
            image->devicePixelRatioF() != 1.0)
            return;
        if (painter.renderHints() & QPainter::SmoothPixmapTransform)
            return;
        const QTransform t = painter.deviceTransform();
        if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
            t.dy() != std::floor(t.dy()) || std::fabs(t.dx()) > 1e6 || std::fabs(t.dy()) > 1e6)
            return;
        const int dx = static_cast<int>(t.dx()), dy = static_cast<int>(t.dy());
        QRect pixels = clip.translated(dx, dy) & image->rect();
        const QRegion system = engine->systemClip();
        if (!system.isEmpty()) {
            if (system.rectCount() != 1)
                return;
            pixels &= system.boundingRect();
        }
        // The painter writes into the image's current buffer; so do we.
        target_.bits = const_cast<uchar*>(image->constBits());
        target_.bpl = image->bytesPerLine();
        target_.clip = pixels;
        target_.dx = dx;
        target_.dy = dy;
    }

    // Blends what is queued, in order. Call before anything else paints.
    void flush()
    {
        renderPending();
        if (queue_.empty())
            return;
        const size_t n = queue_.size();
        stamps_.resize(n);
        // Bands of rows of the clip, each blending the stamps that reach
        // it in order, so the result does not depend on the threads. A
        // band holds a few of a core's cache of image rows. Each chunk of
        // stamps notes which reach each band.
        const QRect& clip = target_.clip;
        const int bands = n < kParallelStamps ? 1
                                              : std::clamp(clip.height() / kMinBandRows, 1,
                                                           2 * GxWorkerPool::shared().size());
        const int rows = (clip.height() + bands - 1) / bands;
        const size_t chunks = (n + kStampChunk - 1) / kStampChunk;
        const size_t bins = bands > 1 ? chunks * static_cast<size_t>(bands) : 0;
        if (bins_.size() < bins)
            bins_.resize(bins);
        for (size_t b = 0; b < bins; ++b)
            bins_[b].clear();
        for_chunks(n, kStampChunk, kParallelStamps, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const Queued& q = queue_[i];
                const Sprite& sprite = sprites_[static_cast<size_t>(q.sprite)];
                const QImage& image = sprite.image;
                const int top = q.y + sprite.top;
                stamps_[i] = VexSpriteStamp{image.constBits(), static_cast<int>(image.bytesPerLine()),
                                            image.width(), image.height(), q.x + sprite.left,
                                            top, q.alpha};
                if (bands == 1)
                    continue;
                const int first = std::max(top - clip.top(), 0) / rows;
                const int last = std::min((top + image.height() - 1 - clip.top()) / rows, bands - 1);
                std::vector<unsigned>* bin = &bins_[i / kStampChunk * static_cast<size_t>(bands)];
                for (int b = first; b <= last && top + image.height() > clip.top(); ++b)
                    bin[b].push_back(static_cast<unsigned>(i));
            }
        });
        queue_.clear();
        if (bands == 1) {
            vexkit_blend_sprites(target_.bits, target_.bpl, clip, stamps_.data(), stamps_.size());
            return;
        }
        if (bandStamps_.size() < static_cast<size_t>(bands))
            bandStamps_.resize(static_cast<size_t>(bands));
        for_chunks(static_cast<size_t>(bands), 1, 0, [&](size_t begin, size_t end) {
            for (size_t b = begin; b < end; ++b) {
                std::vector<VexSpriteStamp>& mine = bandStamps_[b];
                mine.clear();
                for (size_t c = 0; c < chunks; ++c)
                    for (unsigned k : bins_[c * static_cast<size_t>(bands) + b])
                        mine.push_back(stamps_[k]);
                const int top = clip.top() + static_cast<int>(b) * rows;
                const QRect band(clip.left(), top, clip.width(),
                                 std::min(rows, clip.bottom() + 1 - top));
                vexkit_blend_sprites(target_.bits, target_.bpl, band, mine.data(), mine.size());
            }
        });
    }

    // Room for `count` more queued symbols, in order, all drawn at one tick
    // of the clock; filled by queueAt() from any thread. Returns the first.
    size_t queueRoom(size_t count)
    {
        ++clock_;
        const size_t first = queue_.size();
        queue_.resize(first + count);
        return first;
    }

    // Fills entry `at` of the room made for a ready placed symbol.
    void queueAt(size_t at, const Placed& placed)
    {
        sprites_[static_cast<size_t>(placed.sprite)].used.set(clock_);
        queue_[at] = Queued{placed.sprite, placed.x + target_.dx, placed.y + target_.dy, placed.alpha};
    }

    unsigned generation() const { return generation_; }

    // Whether a placed symbol's sprite is still the one its lookup found.
    bool ready(const Placed& placed) const
    {
        return placed.sprite >= 0 && placed.generation == generation_;
    }

    // Whether symbols are queued for blending rather than drawn.
    bool direct() const { return target_.bits != nullptr; }

    // Flushes and goes back to drawing through QPainter.
    void end()
    {
        flush();
        target_ = Target{};
    }

    // Goes back to QPainter, dropping what is queued (memory ran out while
    // blending it).
    void abandon() noexcept
    {
        queue_.clear();
        target_ = Target{};
    }

    long rendered() const { return rendered_; }

    // Forgets every symbol image (benchmarks start from a cold cache).
    void reset()
    {
        end();
        pending_.clear();
        sprites_.clear();
        slots_.clear();
        bytes_ = 0;
        ++generation_;
    }

private:
    struct Target {
        uchar* bits = nullptr;  // null: draw through QPainter
        qsizetype bpl = 0;
        QRect clip;             // device pixels
        int dx = 0, dy = 0;     // the painter's translation
    };
    struct Queued {
        int sprite;  // index into sprites_, valid until the next eviction
        int x, y;    // device pixel of the whole part of its centre
        int alpha;
    };
    // A sprite whose image is still to be rendered, with its colours.
    struct Pending {
        int sprite;
        QColor fill, outline;
        size_t bytes;  // counted for it until it is rendered
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            unsigned long long h = (static_cast<unsigned long long>(k.fill) << 32) | k.outline;
            for (int v : {k.symbol, k.size, k.linewidth, int(k.hasFill) * 2 + int(k.hasOutline),
                          k.phaseX * 8 + k.phaseY})
                h = mix(h ^ static_cast<unsigned>(v));
            return static_cast<size_t>(mix(h));
        }
        static unsigned long long mix(unsigned long long x)
        {
            x ^= x >> 30;
            x *= 0xbf58476d1ce4e5b9ULL;
            x ^= x >> 27;
            x *= 0x94d049bb133111ebULL;
            return x ^ (x >> 31);
        }
    };
    // When a sprite was last drawn, for eviction; set from many threads
    // at once (to the same value) while queueing runs of symbols.
    struct Clock {
        std::atomic<unsigned long> value{0};
        Clock(unsigned long v = 0) : value(v) {}
        Clock(const Clock& o) : value(o.get()) {}
        Clock& operator=(const Clock& o)
        {
            set(o.get());
            return *this;
        }
        unsigned long get() const { return value.load(std::memory_order_relaxed); }
        void set(unsigned long v) { value.store(v, std::memory_order_relaxed); }
    };
    struct Sprite {
        Key key;
        QImage image;
        int left, top;  // the image's corner from the whole part of the centre
        Clock used;
    };
    // Open addressing over a small array: most of a paint's time is lookups.
    struct Slot {
        size_t hash;
        int index;  // into sprites_, -1 when free
    };

    static long floor_div(long n) { return n >= 0 ? n / kPhases : -((-n + kPhases - 1) / kPhases); }

    // The sprite index of `key`, -1 when it has none.
    int lookup(const Key& key, size_t hash) const
    {
        if (slots_.empty())
            return -1;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask; slots_[i].index >= 0; i = (i + 1) & mask)
            if (slots_[i].hash == hash && sprites_[static_cast<size_t>(slots_[i].index)].key == key)
                return slots_[i].index;
        return -1;
    }

    // The sprite of a placed symbol, its lookup taken when still valid,
    // marked as used now.
    int take(const Placed& placed, const QColor* fill, const QColor* outline, bool defer)
    {
        if (ready(placed)) {
            sprites_[static_cast<size_t>(placed.sprite)].used.set(++clock_);
            return placed.sprite;
        }
        return find(placed.key, placed.hash, fill, outline, defer);
    }

    // The sprite of `key`, rendered now or, when `defer`, by the next
    // renderPending().
    int find(const Key& key, size_t hash, const QColor* fill, const QColor* outline, bool defer)
    {
        ++clock_;
        const int found = lookup(key, hash);
        if (found >= 0) {
            sprites_[static_cast<size_t>(found)].used.set(clock_);
            return found;
        }
        if (bytes_ > VexPolypoint::symbol_image_budget) {
            // Queued symbols refer to sprites by index; rendering the
            // pending ones also replaces their estimated sizes.
            flush();
        }
        if (bytes_ > VexPolypoint::symbol_image_budget) {
            if (VexPolypoint::reference_path) {
                sprites_.clear();
                slots_.clear();
                bytes_ = 0;
            } else {
                evictLeastRecentlyUsed();
            }
            ++generation_;
        }
        if (defer) {
            const int side = 2 * origin_of(key) + 1;
            const size_t bytes = static_cast<size_t>(side) * static_cast<size_t>(side) * 4u;
            sprites_.push_back(Sprite{key, QImage(), 0, 0, 0});
            pending_.push_back(Pending{static_cast<int>(sprites_.size()) - 1,
                                       fill ? *fill : QColor(), outline ? *outline : QColor(), bytes});
            bytes_ += bytes;
        } else {
            sprites_.push_back(render(key, fill, outline));
            bytes_ += static_cast<size_t>(sprites_.back().image.sizeInBytes());
            ++rendered_;
        }
        sprites_.back().used.set(clock_);
        if (sprites_.size() * 2 > slots_.size())
            rehash(std::max<size_t>(1024, slots_.size() * 2));
        else
            place(hash, static_cast<int>(sprites_.size()) - 1);
        return static_cast<int>(sprites_.size()) - 1;
    }

    // Renders the deferred sprites, on the worker pool when there are many,
    // each worker through a renderer of its own.
    void renderPending()
    {
        if (pending_.empty())
            return;
        auto render_one = [this](Renderer& renderer, const Pending& p) {
            Sprite& sprite = sprites_[static_cast<size_t>(p.sprite)];
            Sprite made = renderer.render(sprite.key, sprite.key.hasFill ? &p.fill : nullptr,
                                          sprite.key.hasOutline ? &p.outline : nullptr);
            sprite.image = std::move(made.image);
            sprite.left = made.left;
            sprite.top = made.top;
        };
        GxWorkerPool& pool = GxWorkerPool::shared();
        if (pending_.size() < kParallelSprites || pool.size() < 2) {
            Renderer renderer;
            for (const Pending& p : pending_)
                render_one(renderer, p);
        } else {
            std::atomic<size_t> next{0};
            pool.run([&](int, int) {
                size_t i = next++;
                if (i >= pending_.size())
                    return;
                Renderer renderer;
                for (; i < pending_.size(); i = next++)
                    render_one(renderer, pending_[i]);
            });
        }
        for (const Pending& p : pending_)
            bytes_ += static_cast<size_t>(sprites_[static_cast<size_t>(p.sprite)].image.sizeInBytes()) -
                      p.bytes;
        rendered_ += static_cast<long>(pending_.size());
        pending_.clear();
    }

    // Keeps the most recently used sprites filling half the budget.
    void evictLeastRecentlyUsed()
    {
        std::sort(sprites_.begin(), sprites_.end(),
                  [](const Sprite& a, const Sprite& b) { return a.used.get() > b.used.get(); });
        size_t kept = 0, bytes = 0;
        while (kept < sprites_.size() && bytes < VexPolypoint::symbol_image_budget / 2)
            bytes += static_cast<size_t>(sprites_[kept++].image.sizeInBytes());
        sprites_.resize(kept);
        bytes_ = bytes;
        rehash(std::max<size_t>(1024, slots_.size()));
    }

    void place(size_t hash, int index)
    {
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i].index >= 0)
            i = (i + 1) & mask;
        slots_[i] = {hash, index};
    }

    void rehash(size_t size)
    {
        slots_.assign(size, Slot{0, -1});
        for (size_t i = 0; i < sprites_.size(); ++i)
            place(KeyHash()(sprites_[i].key), static_cast<int>(i));
    }

    // Distance of the centre from the rendered image's edges.
    static int origin_of(const Key& key)
    {
        const int width = std::max(key.linewidth, 1);
        const int extent = key.symbol >= VEX_SYMBOL_TRIANGLE && key.symbol <= VEX_SYMBOL_DIAMOND
                               ? key.size
                               : 2;
        // Room for half the pen, a pixel of antialiasing and the phase.
        return extent + (width + 1) / 2 + 1;
    }

    // Paints the symbol of `key` with its centre at (origin, origin) plus
    // its phase; `p` is antialiased and untransformed.
    static void paint_symbol(QPainter& p, const Key& key, const QColor* fill, const QColor* outline,
                             int origin)
    {
        p.setPen(outline ? symbol_pen(*outline, key.linewidth) : QPen(Qt::NoPen));
        p.setBrush(fill ? QBrush(*fill, Qt::SolidPattern) : QBrush(Qt::NoBrush));
        p.translate(origin + double(key.phaseX) / kPhases, origin + double(key.phaseY) / kPhases);
        QPainterPath shape;
        append_symbol(&shape, key.symbol, key.size, 0.0, 0.0);
        p.drawPath(shape);
    }

    // The painted part of the top-left (2 origin + 1) square of `image`:
    // blending costs per pixel.
    static Sprite trimmed(const Key& key, const QImage& image, int origin)
    {
        const int side = 2 * origin + 1;
        int x1 = side, x2 = -1, y1 = side, y2 = -1;
        for (int y = 0; y < side; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < side; ++x)
                if (qAlpha(line[x])) {
                    x1 = std::min(x1, x);
                    x2 = std::max(x2, x);
                    y1 = std::min(y1, y);
                    y2 = y;
                }
        }
        const QRect used = x2 < 0 ? QRect(0, 0, 1, 1) : QRect(QPoint(x1, y1), QPoint(x2, y2));
        return Sprite{key, image.copy(used), used.left() - origin, used.top() - origin, 0};
    }

    static Sprite render(const Key& key, const QColor* fill, const QColor* outline)
    {
        const int origin = origin_of(key);
        QImage image(2 * origin + 1, 2 * origin + 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            paint_symbol(p, key, fill, outline, origin);
        }
        return trimmed(key, image, origin);
    }

    // Renders many sprites on one thread through one painter: a painter
    // made per sprite costs more than the sprite. Each is painted at the
    // scratch image's corner, where a sprite's own image would have it.
    class Renderer {
    public:
        Renderer() : scratch_(kScratch, kScratch, QImage::Format_ARGB32_Premultiplied), painter_(&scratch_)
        {
            painter_.setRenderHint(QPainter::Antialiasing, true);
        }

        Sprite render(const Key& key, const QColor* fill, const QColor* outline)
        {
            const int origin = origin_of(key);
            const int side = 2 * origin + 1;
            if (side > kScratch)
                return SymbolSprites::render(key, fill, outline);
            for (int y = 0; y < side; ++y)
                std::memset(scratch_.scanLine(y), 0, static_cast<size_t>(side) * 4u);
            painter_.resetTransform();
            paint_symbol(painter_, key, fill, outline, origin);
            return trimmed(key, scratch_, origin);
        }

    private:
        static constexpr int kScratch = 2 * (kMaxSize + 8) + 1;
        QImage scratch_;
        QPainter painter_;
    };

    // Fewer symbols than this are blended on the painting thread alone.
    static constexpr size_t kParallelStamps = 2000;
    static constexpr size_t kParallelSprites = 64;
    static constexpr int kMinBandRows = 16;
    static constexpr size_t kStampChunk = 4096;
    std::vector<Sprite> sprites_;
    std::vector<Slot> slots_;
    size_t bytes_ = 0;
    unsigned long clock_ = 0;
    unsigned generation_ = 0;  // changes whenever sprite indices do
    Target target_;
    std::vector<Queued> queue_;
    std::vector<Pending> pending_;
    long rendered_ = 0;
    std::vector<VexSpriteStamp> stamps_;
    // Per chunk of stamps and band: the stamps that reach the band.
    std::vector<std::vector<unsigned>> bins_;
    std::vector<std::vector<VexSpriteStamp>> bandStamps_;
};

// A point of a paint that queues its sprites, as placed on the worker pool.
struct PreparedPoint {
    enum Kind : unsigned char { kSkip, kQueued, kOther };  // kOther: drawn in full later
    Kind kind;
    int symbol, size;
    double x, y;  // centre pixel
    SymbolSprites::Placed placed;
};

// Points per chunk, and from how many on the pool places them.
constexpr size_t kPrepareChunk = 2048, kParallelPrepare = 4096;

// Reused across paints (painting thread only): the placed points, whether
// each may be queued in a run on the pool, and the runs' counts per chunk.
std::vector<PreparedPoint>& prepared_points()
{
    static std::vector<PreparedPoint> points;
    return points;
}

std::vector<unsigned char>& runnable_points()
{
    static std::vector<unsigned char> runnable;
    return runnable;
}

std::vector<size_t>& run_counts()
{
    static std::vector<size_t> counts;
    return counts;
}

}  // namespace

// Fills the item's list of drawn symbols for one paint. The list, its path
// objects and their outlines are reused: a symbol whose entry held the same
// shape is moved there (a repaint after a pan or zoom), any other outline
// is rebuilt in the cleared path, which keeps its memory.
class VexPolypoint::PathRecorder {
public:
    PathRecorder(QList<VexpolypointPointPath>*& list, std::vector<PathStamp>& stamps)
        : list_(list ? list : (list = new QList<VexpolypointPointPath>())), stamps_(stamps)
    {
        if (stamps_.size() != static_cast<size_t>(list_->size()))
            stamps_.assign(static_cast<size_t>(list_->size()), PathStamp{-1, 0, 0.0, 0.0});
        later_.clear();
    }
    ~PathRecorder()
    {
        finish();
        for (int i = used_; i < list_->size(); ++i)
            delete (*list_)[i].path;
        list_->erase(list_->begin() + used_, list_->end());
        stamps_.resize(static_cast<size_t>(used_));
    }
    PathRecorder(const PathRecorder&) = delete;
    PathRecorder& operator=(const PathRecorder&) = delete;

    // A new entry with an empty path to fill.
    QPainterPath* add(int ipt, double x, double y)
    {
        const int slot = reserve();
        QPainterPath* path = enter((*list_)[slot], stamps_[static_cast<size_t>(slot)], ipt, x, y);
        path->clear();
        stamps_[static_cast<size_t>(slot)] = PathStamp{-1, 0, x, y};
        return path;
    }

    // A new entry holding the symbol's outline.
    QPainterPath* addSymbol(int ipt, double x, double y, int symbol, int size)
    {
        const int slot = reserve();
        return fillSymbol((*list_)[slot], stamps_[static_cast<size_t>(slot)], ipt, x, y, symbol, size);
    }

    // The same for a symbol not drawn from its outline: the entry is filled
    // by finish(), which spreads large sets over the worker pool (each entry
    // is a record of its own, so their memory latency overlaps).
    void addSymbolLater(int ipt, double x, double y, int symbol, int size)
    {
        later_.push_back(Later{reserve(), ipt, symbol, size, x, y});
    }

    // Room for `count` entries left for later, in order: laterAt() fills
    // them from any thread. Returns the first's place among them and, in
    // *slot, its entry.
    size_t laterRoom(size_t count, int* slot)
    {
        *slot = used_;
        used_ += static_cast<int>(count);
        grow(used_);
        const size_t first = later_.size();
        later_.resize(first + count);
        return first;
    }

    void laterAt(size_t at, int slot, int ipt, double x, double y, int symbol, int size)
    {
        later_[at] = Later{slot, ipt, symbol, size, x, y};
    }

    // Fills the entries left for later.
    void finish()
    {
        if (later_.empty())
            return;
        const QList<VexpolypointPointPath>::iterator entries = list_->begin();
        // Outlines built anew allocate, and threads growing their heaps at
        // once wait on each other: those are built here, only moves go to
        // the pool.
        size_t moves = 0;
        for (const Later& l : later_) {
            const PathStamp& stamp = stamps_[static_cast<size_t>(l.slot)];
            if (stamp.symbol == l.symbol && stamp.size == l.size)
                later_[moves++] = l;
            else
                fillSymbol(entries[l.slot], stamps_[static_cast<size_t>(l.slot)], l.ipt, l.x, l.y,
                           l.symbol, l.size);
        }
        later_.resize(moves);
        auto fill = [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const Later& l = later_[i];
                fillSymbol(entries[l.slot], stamps_[static_cast<size_t>(l.slot)], l.ipt, l.x, l.y,
                           l.symbol, l.size);
            }
        };
        for_chunks(later_.size(), kChunk, kParallelEntries, fill);
        later_.clear();
    }

private:
    struct Later {
        int slot, ipt, symbol, size;
        double x, y;
    };
    static constexpr size_t kParallelEntries = 2000, kChunk = 512;

    static std::vector<Later>& kept_later()
    {
        static std::vector<Later> later;
        return later;
    }

    // The next entry's index; a new entry gets a path of its own.
    int reserve()
    {
        const int slot = used_++;
        grow(used_);
        return slot;
    }

    // Entries up to `size`; new ones get paths of their own.
    void grow(int size)
    {
        while (list_->size() < size) {
            list_->append({0, 0, 0, new QPainterPath()});
            stamps_.push_back(PathStamp{-1, 0, 0.0, 0.0});
        }
    }

    // Points the entry at point `ipt` and returns its path.
    static QPainterPath* enter(VexpolypointPointPath& entry, PathStamp& stamp, int ipt, double x,
                               double y)
    {
        QPainterPath* path = entry.path;
        entry = VexpolypointPointPath{ipt, static_cast<int>(x), static_cast<int>(y), path};
        if (!path) {
            entry.path = path = new QPainterPath();
            stamp.symbol = -1;
        }
        return path;
    }

    // Moves the outline the entry held there, or builds it.
    static QPainterPath* fillSymbol(VexpolypointPointPath& entry, PathStamp& stamp, int ipt,
                                    double x, double y, int symbol, int size)
    {
        QPainterPath* path = enter(entry, stamp, ipt, x, y);
        if (stamp.symbol == symbol && stamp.size == size) {
            path->translate(x - stamp.x, y - stamp.y);
        } else {
            path->clear();
            append_symbol(path, symbol, size, x, y);
        }
        stamp = PathStamp{symbol, size, x, y};
        return path;
    }

    QList<VexpolypointPointPath>* list_;
    std::vector<PathStamp>& stamps_;
    // Kept across paints (painting thread only): a fresh one would take
    // its pages from the system again each paint.
    std::vector<Later>& later_ = kept_later();
    int used_ = 0;
};

int vexkit_polypoint_parse_color(const char* text, Vex_Color* colour)
{
    Vex_Color parsed{nullptr, nullptr};
    if (Vex_ParseColor(text, &parsed) < 0) {
        gx_clear_register(0);
        return 0;
    }
    Vex_ClearColor(colour);
    *colour = parsed;
    return 0;
}

void vexkit_polypoint_shape(VexviewportItem* vp, QPainterPath* path, int npts,
                            const double (*vertices)[2], int size, double x, double y,
                            double xonepixel, double yonepixel)
{
    for (int i = 0; i < npts; ++i) {
        double cx = x + size * vertices[i][0] * xonepixel;
        double cy = y + size * vertices[i][1] * yonepixel;
        if (vp->xmode == VEX_MODE_LOG)
            cx = std::pow(10.0, cx);
        if (vp->ymode == VEX_MODE_LOG)
            cy = std::pow(10.0, cy);
        double px = 0.0, py = 0.0;
        vexkit_get_pcoords(vp, cx, cy, &px, &py, 1, 0);
        if (i == 0)
            path->moveTo(px, py);
        else
            path->lineTo(px, py);
    }
    path->closeSubpath();
}

void vexkit_polypoint_circle(VexviewportItem* vp, QPainterPath* path, int size, double x, double y,
                             double xonepixel, double yonepixel, double* xc, double* yc,
                             double* xsc, double* ysc)
{
    double xp = x + size * xonepixel, yp = y + size * yonepixel;
    double xm = x - size * xonepixel, ym = y - size * yonepixel;
    if (vp->xmode == VEX_MODE_LOG) {
        xp = std::pow(10.0, xp);
        xm = std::pow(10.0, xm);
    }
    if (vp->ymode == VEX_MODE_LOG) {
        yp = std::pow(10.0, yp);
        ym = std::pow(10.0, ym);
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    vexkit_get_pcoords(vp, xp, yp, &x1, &y1, 1, 0);
    vexkit_get_pcoords(vp, xm, ym, &x2, &y2, 1, 0);
    if (xc)
        *xc = 0.5 * (x1 + x2);
    if (yc)
        *yc = 0.5 * (y1 + y2);
    if (xsc)
        *xsc = 0.5 * (x2 - x1);
    if (ysc)
        *ysc = 0.5 * (y2 - y1);
    add_ellipse(path, 0.5 * (x1 + x2), 0.5 * (y1 + y2), 0.5 * std::fabs(x2 - x1),
                0.5 * std::fabs(y2 - y1));
}

bool VexPolypoint::reference_path = false;

size_t VexPolypoint::symbol_image_budget = 48u << 20;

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
    addTypeParser("ptr", polypoint_parse_path);
    addTypePrinter("ptr", polypoint_print_path);
    construct([&] { init(viewport); });
}

VexPolypoint::~VexPolypoint()
{
    freePoints();
    if (polypoint.paths) {
        for (VexpolypointPointPath& entry : *polypoint.paths)
            delete entry.path;
        delete polypoint.paths;
    }
    std::free(polypoint.vechandle);
    VexConfigure::freeRecord(polypointTable, &polypoint);
}

void VexPolypoint::init(VexViewport* viewport)
{
    initItem(viewport, polypoint, polypointTable, [&] { polypoint.linestyle = 1; });
}

void VexPolypoint::freePoints()
{
    free_points(&polypoint);
}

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
    releaseBeachball(point);
}

int VexPolypoint::makeSymbols(VexpolypointCoding* coding, VexpolypointPoint* points, int n)
{
    if (!coding || !points || n <= 0)
        return 0;
    constexpr size_t kChunk = 1024, kParallel = 4096;
    const size_t count = static_cast<size_t>(n);
    auto code = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            makeSymbol(coding, &points[i]);
    };
    if (reference_path || coding->symbol == VEX_SYMBOL_BEACHBALL)
        code(0, count);
    else
        for_chunks(count, kChunk, kParallel, code);
    return 0;
}

double VexPolypoint::getOpacity(int i) const
{
    if (i < 0 || i >= polypoint.npts || !polypoint.point)
        return polypoint.opacity;
    const VexpolypointPoint& p = polypoint.point[i];
    return p.fader ? p.opacity : polypoint.opacity;
}

QPainterPath* VexPolypoint::pixelPath(const VexPolypointPath& ppath, std::vector<double>& xs,
                                      std::vector<double>& ys) const
{
    VexviewportItem* vp = polypoint.viewport;
    if (!ppath.path || ppath.path->elementCount() == 0)
        return nullptr;
    const int n = ppath.path->elementCount();
    const bool xlog = vp->wtran == VEX_WTRAN_NONE && vp->xmode == VEX_MODE_LOG;
    const bool ylog = vp->wtran == VEX_WTRAN_NONE && vp->ymode == VEX_MODE_LOG;
    xs.clear();
    ys.clear();
    xs.reserve(static_cast<size_t>(n) + 8);
    ys.reserve(static_cast<size_t>(n) + 8);
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = ppath.path->elementAt(i);
        // A later sub-path starts a new line rather than joining the last one.
        if (i > 0 && e.isMoveTo()) {
            xs.push_back(VexScalemap::gap_marker);
            ys.push_back(VexScalemap::gap_marker);
        }
        xs.push_back(axis_units(xlog, e.x));
        ys.push_back(axis_units(ylog, e.y));
    }
    const int count = static_cast<int>(xs.size());
    if (vp->wtran == VEX_WTRAN_MERC || vp->wtran == VEX_WTRAN_GEOG)
        return vexkit_wrap_longitudes(vp, count, xs.data(), ys.data(), ppath.np, ppath.sp);
    auto* path = new QPainterPath();
    VexPolyDraw builder(vp, 0);
    builder.addPoints(path, count, xs.data(), ys.data(), 0, 0);
    return path;
}

VexPolypoint::PathClip VexPolypoint::pathClip(const QPainter& painter) const
{
    const VexviewportItem* vp = polypoint.viewport;
    PathClip clip;
    if (!reference_path && clipReach(painter, polypoint.linewidth_path, &clip.line_reach)) {
        clipReach(painter, 0, &clip.fill_reach);
        clip.reach = true;
    }
    clip.device_origin = painter.transform().map(QPointF(vp->mleft, vp->mtop));
    return clip;
}

void VexPolypoint::preparePathPoint(int i, const PathClip& clip, std::vector<double>& xs,
                                    std::vector<double>& ys, PathPaint* out) const
{
    const VexpolypointPoint& p = polypoint.point[i];
    out->fill = p.fill_path.color ? p.fill_path.color : polypoint.fill_path.color;
    out->outline = p.outline_path.color ? p.outline_path.color : polypoint.outline_path.color;
    out->path.reset(pixelPath(p.ppath, xs, ys));
    out->made = out->path != nullptr;
    if (!out->path)
        return;
    QPainterPath* path = out->path.get();
    path->setFillRule(Qt::WindingFill);
    out->opacity = getOpacity(i);
    if (!clip.reach)
        return;
    const QRectF& reach = out->outline ? clip.line_reach : clip.fill_reach;
    const QRectF bounds = path->controlPointRect();
    if (!boxesMeet(bounds, reach)) {
        out->path.reset();
        return;
    }
    // A fill takes the whole outline; a line only its parts near the
    // clip, unless the raster engine would cut the whole stroke to its
    // coordinate range first, in its own way.
    const QRectF device = bounds.translated(clip.device_origin);
    const bool cut = !out->fill && device.left() > -kRasterRange && device.right() < kRasterRange &&
                     device.top() > -kRasterRange && device.bottom() < kRasterRange;
    QPainterPath near;
    if (cut && !near_part(*path, reach, &near)) {
        out->path.reset();
        return;
    }
    if (cut && near.elementCount() < path->elementCount()) {
        near.setFillRule(Qt::WindingFill);
        path->swap(near);
    }
}

void VexPolypoint::paintPathPoint(QPainter& painter, const PathPaint& pp,
                                  const QPainterPath* path, const QPen& noPen,
                                  const QBrush& noBrush) const
{
    const VexviewportItem* vp = polypoint.viewport;
    if (pp.outline) {
        QPen pen(*pp.outline);
        setOutlineWidth(pen, polypoint.linewidth_path);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::BevelJoin);
        painter.setPen(pen);
    } else {
        painter.setPen(noPen);
    }
    painter.setBrush(pp.fill ? QBrush(*pp.fill, Qt::SolidPattern) : noBrush);
    if (!pp.made)
        return;
    painter.setOpacity(pp.opacity);
    if (!path)
        return;
    painter.translate(vp->mleft, vp->mtop);
    painter.drawPath(*path);
    painter.translate(-vp->mleft, -vp->mtop);
}

bool VexPolypoint::clipReach(const QPainter& painter, int linewidth, QRectF* reach) const
{
    const VexviewportItem* vp = polypoint.viewport;
    if (!painter.hasClipping() || painter.transform().type() > QTransform::TxTranslate)
        return false;
    // Square caps reach half the width along and across a line's end, and
    // antialiasing one pixel further: within a margin of the whole width and
    // two pixels lies everything the clip lets show.
    const double margin = std::max(linewidth, 1) + 2.0;
    *reach = painter.clipBoundingRect()
                 .translated(-vp->mleft, -vp->mtop)
                 .adjusted(-margin, -margin, margin, margin);
    return true;
}

void VexPolypoint::draw(QPainter& painter)
{
    VexviewportItem* vp = polypoint.viewport;
    if (!vp)
        return;
    const QRect plot(vp->mleft, vp->mtop, vp->w - vp->mleft - vp->mright,
                     vp->h - vp->mtop - vp->mbottom);
    painter.setClipRect(plot, Qt::ReplaceClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    int w = 0, h = 0;
    double xstart, xend, xscale, ystart, yend, yscale;
    if (vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) != 0)
        return;
    const double xonepixel = 1.0 / (w * xscale);
    const double yonepixel = 1.0 / (h * yscale);

    PathRecorder recorder(polypoint.paths, pathStamps_);

    const bool symbols = polypoint.show_symbols && (polypoint.fill.color || polypoint.outline.color);
    if (!symbols) {
        for (int i = 0; i < polypoint.npts; ++i)
            polypoint.point[i].xshift = polypoint.point[i].yshift = 0;
    } else {
        const QPen noPen(Qt::NoPen);
        const QBrush noBrush(Qt::NoBrush);
        PenCache pens(noPen, noBrush);
        const bool sprites = SymbolSprites::usable(painter);
        SymbolSprites& spriteCache = SymbolSprites::instance();
        // Sprites may be queued for blending: whatever paints otherwise
        // first lets them land, so the order of points holds.
        const struct DirectBlend {
            SymbolSprites& cache;
            DirectBlend(SymbolSprites& c, QPainter& painter, const QRect& clip, bool on) : cache(c)
            {
                if (on)
                    cache.begin(painter, clip);
            }
            // Unwinding or not, this must not throw: short of memory, the
            // symbols still queued are not drawn.
            ~DirectBlend()
            {
                try {
                    cache.end();
                } catch (...) {
                    cache.abandon();
                }
            }
            void flush() const { cache.flush(); }
        } direct(spriteCache, painter, plot, sprites);
        const bool cylindrical = vp->wtran == VEX_WTRAN_MERC || vp->wtran == VEX_WTRAN_GEOG;
        double lastOpacity = -1.0;
        // Draws point i and returns the next point to draw: a run of path
        // points is drawn at once.
        auto drawPoint = [&](int i) -> int {
            VexpolypointPoint& p = polypoint.point[i];
            const double opacity = p.fader ? p.opacity : polypoint.opacity;
            if (!p.visibility || !(opacity > 0.0))
                return i + 1;
            const int symbol = p.symbol ? p.symbol : polypoint.symbol;
            if (symbol == VEX_SYMBOL_PATH) {
                direct.flush();
                const int next = drawPaths(painter, i, noPen, noBrush);
                pens.invalidate();
                lastOpacity = -1.0;
                return next;
            }
            double xpt = p.x, ypt = p.y;
            if (!std::isfinite(xpt) || !std::isfinite(ypt))
                return i + 1;
            const int nwrap = cylindrical ? first_copy(vp, &xpt) : 0;
            p.nwrap = nwrap;
            const int size = p.size ? p.size : polypoint.size;
            const QColor* fill = p.color ? p.fill.color : polypoint.fill.color;
            const QColor* outline = p.color ? p.outline.color : polypoint.outline.color;
            const bool beachball = symbol == VEX_SYMBOL_BEACHBALL;
            if (!beachball && !fill && !outline)
                return i + 1;
            const bool sprite = sprites && !beachball && size >= 0 && size <= SymbolSprites::kMaxSize;
            const QRgb fillRgb = sprite && fill ? fill->rgba() : 0u;
            const QRgb outlineRgb = sprite && outline ? outline->rgba() : 0u;

            for (int k = 0; k <= nwrap; ++k, xpt += 360.0) {
                double pixelx = 0.0, pixely = 0.0;
                vexkit_get_pcoords(vp, xpt, ypt, &pixelx, &pixely, 0, 0);
                const int px = vexkit_round(pixelx), py = vexkit_round(pixely);
                if (outside_plot(vp, px, py, size))
                    break;
                // Queued sprites carry their own opacity.
                const bool queued = sprite && spriteCache.direct();
                if (opacity != lastOpacity && !queued) {
                    painter.setOpacity(opacity);
                    lastOpacity = opacity;
                }
                if (beachball) {
                    direct.flush();
                    drawBeachballCopy(painter, recorder.add(i, pixelx, pixely), i, xpt, ypt,
                                      xonepixel, yonepixel, size, fill, outline);
                    pens.invalidate();
                    continue;
                }
                if (k == 0)
                    label_shift(symbol, size, &p.xshift, &p.yshift);
                if (queued) {
                    recorder.addSymbolLater(i, pixelx, pixely, symbol, size);
                    spriteCache.draw(painter, symbol, size, polypoint.linewidth, fill, fillRgb,
                                     outline, outlineRgb, pixelx, pixely, opacity);
                    continue;
                }
                QPainterPath* path = recorder.addSymbol(i, pixelx, pixely, symbol, size);
                if (sprite) {
                    spriteCache.draw(painter, symbol, size, polypoint.linewidth, fill, fillRgb,
                                     outline, outlineRgb, pixelx, pixely, opacity);
                } else {
                    direct.flush();
                    pens.set(painter, outline, polypoint.linewidth, fill);
                    painter.drawPath(*path);
                }
            }
            return i + 1;
        };
        if (!spriteCache.direct() || reference_path) {
            for (int i = 0; i < polypoint.npts;)
                i = drawPoint(i);
        } else {
            // Queued sprites (most points) are placed and looked up on the
            // worker pool, then queued here in point order; any other point
            // is drawn as above, in its turn.
            std::vector<PreparedPoint>& prepared = prepared_points();
            std::vector<unsigned char>& runnable = runnable_points();
            prepared.resize(static_cast<size_t>(std::max(polypoint.npts, 0)));
            runnable.resize(prepared.size());
            const unsigned generation = spriteCache.generation();
            auto prepare = [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    VexpolypointPoint& p = polypoint.point[i];
                    PreparedPoint& out = prepared[i];
                    out.kind = PreparedPoint::kOther;
                    runnable[i] = 0;
                    const double opacity = p.fader ? p.opacity : polypoint.opacity;
                    if (!p.visibility || !(opacity > 0.0)) {
                        out.kind = PreparedPoint::kSkip;
                        runnable[i] = 1;
                        continue;
                    }
                    const int symbol = p.symbol ? p.symbol : polypoint.symbol;
                    const int size = p.size ? p.size : polypoint.size;
                    double xpt = p.x;
                    const double ypt = p.y;
                    if (symbol == VEX_SYMBOL_PATH || symbol == VEX_SYMBOL_BEACHBALL ||
                        !std::isfinite(xpt) || !std::isfinite(ypt) || size < 0 ||
                        size > SymbolSprites::kMaxSize)
                        continue;
                    if (cylindrical && first_copy(vp, &xpt) != 0)
                        continue;
                    const QColor* fill = p.color ? p.fill.color : polypoint.fill.color;
                    const QColor* outline = p.color ? p.outline.color : polypoint.outline.color;
                    p.nwrap = 0;
                    out.kind = PreparedPoint::kSkip;
                    runnable[i] = 1;
                    if (!fill && !outline)
                        continue;
                    vexkit_get_pcoords(vp, xpt, ypt, &out.x, &out.y, 0, 0);
                    if (outside_plot(vp, vexkit_round(out.x), vexkit_round(out.y), size))
                        continue;
                    label_shift(symbol, size, &p.xshift, &p.yshift);
                    out.kind = PreparedPoint::kQueued;
                    out.symbol = symbol;
                    out.size = size;
                    out.placed = spriteCache.place(symbol, size, polypoint.linewidth, fill,
                                                   fill ? fill->rgba() : 0u, outline,
                                                   outline ? outline->rgba() : 0u, out.x, out.y,
                                                   opacity);
                    runnable[i] = out.placed.sprite >= 0;
                }
            };
            for_chunks(prepared.size(), kPrepareChunk, kParallelPrepare, prepare);
            // Queues or draws point i; returns the next point.
            auto consume = [&](size_t i) -> size_t {
                const PreparedPoint& q = prepared[i];
                if (q.kind == PreparedPoint::kSkip)
                    return i + 1;
                const int ipt = static_cast<int>(i);
                if (q.kind == PreparedPoint::kOther)
                    return static_cast<size_t>(drawPoint(ipt));
                recorder.addSymbolLater(ipt, q.x, q.y, q.symbol, q.size);
                if (spriteCache.ready(q.placed)) {
                    spriteCache.queue(q.placed, nullptr, nullptr);
                } else {
                    const VexpolypointPoint& p = polypoint.point[i];
                    spriteCache.queue(q.placed, p.color ? p.fill.color : polypoint.fill.color,
                                      p.color ? p.outline.color : polypoint.outline.color);
                }
                return i + 1;
            };
            // A long run of points that queue images their lookups found
            // (or draw nothing) is queued on the pool: each chunk counts its
            // symbols, then fills its share of the queue and the list.
            std::vector<size_t>& counts = run_counts();
            auto queueRun = [&](size_t begin, size_t end) {
                const size_t chunks = (end - begin + kPrepareChunk - 1) / kPrepareChunk;
                auto first = [&](size_t c) { return begin + c * kPrepareChunk; };
                auto last = [&](size_t c) { return std::min(end, first(c + 1)); };
                counts.assign(chunks + 1, 0);
                for_chunks(chunks, 1, 0, [&](size_t c0, size_t c1) {
                    for (size_t c = c0; c < c1; ++c)
                        for (size_t i = first(c); i < last(c); ++i)
                            counts[c + 1] += prepared[i].kind == PreparedPoint::kQueued;
                });
                for (size_t c = 0; c < chunks; ++c)
                    counts[c + 1] += counts[c];
                int slot = 0;
                const size_t later = recorder.laterRoom(counts[chunks], &slot);
                const size_t queued = spriteCache.queueRoom(counts[chunks]);
                for_chunks(chunks, 1, 0, [&](size_t c0, size_t c1) {
                    for (size_t c = c0; c < c1; ++c) {
                        size_t k = counts[c];
                        for (size_t i = first(c); i < last(c); ++i) {
                            const PreparedPoint& q = prepared[i];
                            if (q.kind != PreparedPoint::kQueued)
                                continue;
                            recorder.laterAt(later + k, slot + static_cast<int>(k),
                                             static_cast<int>(i), q.x, q.y, q.symbol, q.size);
                            spriteCache.queueAt(queued + k, q.placed);
                            ++k;
                        }
                    }
                });
            };
            const size_t n = prepared.size();
            for (size_t i = 0; i < n;) {
                size_t end = i;
                if (spriteCache.generation() == generation)
                    while (end < n && runnable[end])
                        ++end;
                if (end - i >= kParallelPrepare) {
                    queueRun(i, end);
                    i = end;
                    continue;
                }
                for (end = std::max(end, i + 1); i < end;)
                    i = consume(i);
            }
        }
    }
    drawLabels(painter);
}

void VexPolypoint::drawLabels(QPainter& painter)
{
    if (!polypoint.show_text || !polypoint.text_foreground.color)
        return;
    const QFont font = polypoint.font.font ? *polypoint.font.font : QFont();
    // Labels are not faded with the last symbol drawn.
    painter.setOpacity(1.0);
    vexkit_setup_text(painter, *polypoint.text_foreground.color, font);
    for (int i = 0; i < polypoint.npts; ++i) {
        const VexpolypointPoint& p = polypoint.point[i];
        if (p.label)
            vexkit_scaletext_draw(painter, polypoint.viewport, p.x, p.y, p.xshift, p.yshift, font,
                                  "sw", 0.0, p.label);
    }
}

void VexPolypoint::findClosest(int x, int y, int* imin, double* dmin, int* inside)
{
    int entry = -1;
    if (polypoint.paths)
        vexkit_findclosest_polypoint(polypoint.paths, x, y, &entry, dmin, inside);
    else if (inside)
        *inside = 0;
    *imin = entry >= 0 ? (*polypoint.paths)[entry].ipt : -1;
}

QList<int>* VexPolypoint::findInside(int x, int y)
{
    if (!polypoint.paths)
        return new QList<int>();
    QList<int>* found = vexkit_findinside_polypoint(polypoint.paths, x, y);
    for (int& index : *found)
        index = (*polypoint.paths)[index].ipt;
    return found;
}
