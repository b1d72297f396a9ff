/*
 * Draws the axes of a plot viewport: the box, tick marks, labels and numbers, on linear,
 * logarithmic, Mercator and time scales. Options arrive through axesTable into the axes record,
 * where custom parse and print functions handle line widths and tick lengths that may set x and y
 * together. draw() reads the viewport's scales into a Plot and hands it to the drawing steps,
 * which place things by fractions of the plot, 0 at the left or bottom edge and 1 at the opposite
 * one. Ticks must come before numbers, because drawTicks() records the tick directions that set
 * the gap to the numbers.
 */
#include "VexAxes.h"

#include <QColor>
#include <QFont>
#include <QPainter>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gx_error.h"
#include "gx_text.h"
#include "vexkit_axis.h"
#include "vexkit_draw.h"
#include "vexkit_position.h"
#include "vexkit_text.h"
#include "vexkit_ticks.h"
#include "vexkit_timeaxes.h"
#include "vexkit_transform.h"
#include "vexkit_util.h"

namespace {

// Values this close outside the plot (as a fraction of it) still get a number.
constexpr double kEdgeSlack = 0.00001;
// Upper limit on the steps of visibleDecades(), shared by its skipping and its collecting loop, so
// an extreme scale can't make it run on or fill memory.
constexpr int kMaxDecades = 700;

// The option callbacks get the record as a plain char pointer. The cast holds only while axesTable
// is used with a VexaxesItem.
VexaxesItem* item_of(char* widgRec)
{
    return reinterpret_cast<VexaxesItem*>(widgRec);
}

// The fields a line-width or tick-length row sets, by selector 0-5: both axes
// for 0 (big) and 1 (small), one field for 2-5.
template <class T>
struct Pair {
    // Null when the selector is outside 0-5; callers must test it before they use the pair.
    T* x;
    T* y;  // null for selectors 2-5
};

// Parsing and printing both go through this mapping, so an option reads back from the same fields
// it sets. The pointers go into the record itself and are valid as long as it is.
Pair<int> widthFields(VexaxesItem* a, int selector)
{
    switch (selector) {
    case 0: return {&a->xwidth_big, &a->ywidth_big};
    case 1: return {&a->xwidth_sml, &a->ywidth_sml};
    case 2: return {&a->xwidth_big, nullptr};
    case 3: return {&a->xwidth_sml, nullptr};
    case 4: return {&a->ywidth_big, nullptr};
    case 5: return {&a->ywidth_sml, nullptr};
    default: return {nullptr, nullptr};
    }
}

// Same selector scheme as widthFields(), for the tick lengths, which are doubles in pixels.
Pair<double> lengthFields(VexaxesItem* a, int selector)
{
    switch (selector) {
    case 0: return {&a->xticlength_big, &a->yticlength_big};
    case 1: return {&a->xticlength_sml, &a->yticlength_sml};
    case 2: return {&a->xticlength_big, nullptr};
    case 3: return {&a->xticlength_sml, nullptr};
    case 4: return {&a->yticlength_big, nullptr};
    case 5: return {&a->yticlength_sml, nullptr};
    default: return {nullptr, nullptr};
    }
}

// Writes the value to one or both fields and raises the changed flag if at least one of them
// differed. The flag is never cleared here. With x at 1 and y at 3, storing 1 still counts as a
// change because of y.
template <class T>
void store(Gx_ConfigureSpec* spec, Pair<T> fields, T value)
{
    bool changed = *fields.x != value;
    *fields.x = value;
    // The comparison with y has to come before y is overwritten, as with x above.
    if (fields.y) {
        changed = changed || *fields.y != value;
        *fields.y = value;
    }
    if (changed)
        spec->specFlags |= GX_CONFIGURE_CHANGED;
}

// A failing value leaves the fields as they were.
int axes_parse_linewidth(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                         int offset)
{
    // A null or empty value is accepted and changes nothing, so the widths already in the record
    // stay.
    if (!value || !*value)
        return 0;
    // For custom rows the offset argument is the selector 0-5 from the table, not a byte offset
    // into the record.
    const Pair<int> fields = widthFields(item_of(widgRec), offset);
    if (!fields.x)
        return gx_register_error(0, "axes_parse_linewidth: Illegal offset value\n");
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't reset it on success, so an old ERANGE would
    // otherwise reject a good value.
    errno = 0;
    // Base 0 also takes hexadecimal and octal: "0x10" gives 16 and "010" gives 8.
    const long v = strtol(value, &end, 0);
    // Refuses text without digits, text with anything after the number (such as "2px"), and
    // numbers that don't fit an int, which matters where long is wider than int.
    if (end == value || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return gx_register_error(0, "axes_parse_linewidth: Illegal linewidth value %s\n", value);
    store(spec, fields, static_cast<int>(v));
    return 0;
}

int axes_parse_ticlength(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                         int offset)
{
    // As for line widths, a null or empty value succeeds and leaves the lengths alone.
    if (!value || !*value)
        return 0;
    const Pair<double> fields = lengthFields(item_of(widgRec), offset);
    if (!fields.x)
        return gx_register_error(0, "Illegal offset value");
    char* end = nullptr;
    const double v = strtod(value, &end);
    // strtod also reads "inf" and "nan". Those are refused, since a tick length goes straight into
    // the position arithmetic of drawTicks() and numberGap().
    if (end == value || *end || !std::isfinite(v)) {
        if (offset == 1)
            return gx_register_error(0, "Illegal ticlengthidth value %s\n", value);
        return gx_register_error(0, "Illegal ticlength value %s\n", value);
    }
    store(spec, fields, v);
    return 0;
}

// The declaration carries the format attribute so the compiler checks the arguments against the
// format.
char* printf_dup(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* printf_dup(const char* format, ...)
{
    // Longer results are cut to 127 characters plus the terminator. The text is duplicated before
    // returning because this buffer ends with the call.
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return gx_strdup(text);
}

// Returns a gx_strdup() copy in every case, the error text included, so the caller can treat all
// results alike.
char* axes_print_linewidth(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    const Pair<int> fields = widthFields(item_of(widgRec), offset);
    if (!fields.x)
        return gx_strdup("Illegal offset value");
    // For selectors 0 and 1 both values are printed, x first, as in "1 3". The parser takes a
    // single number, so such a pair can't be fed back to it as it stands.
    if (fields.y)
        return printf_dup("%d %d", *fields.x, *fields.y);
    return printf_dup("%d", *fields.x);
}

char* axes_print_ticlength(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    const Pair<double> fields = lengthFields(item_of(widgRec), offset);
    if (!fields.x)
        return gx_strdup("Illegal offset value");
    if (fields.y)
        return printf_dup("%lf %lf", *fields.x, *fields.y);
    return printf_dup("%lf", *fields.x);
}

Gx_CustomOption linewidthOption = {axes_parse_linewidth, axes_print_linewidth, nullptr};
Gx_CustomOption ticlengthOption = {axes_parse_ticlength, axes_print_ticlength, nullptr};

#define AXES_FIELD(f) static_cast<int>(offsetof(VexaxesItem, f))

// The fourth column is the byte offset of a field for the built-in types, but the selector 0-5 for
// "custom" rows. The "end" row closes the table. The same table serves to fill the record and to
// free it, so a row added here takes part in both.
Gx_ConfigureSpec axesTable[] = {
    {"color", "fill_labels", "black", AXES_FIELD(foreground_labels), 0, nullptr},
    {"color", "fill_numbers", "black", AXES_FIELD(foreground_numbers), 0, nullptr},
    {"color", "fill_axes", "black", AXES_FIELD(foreground_axes), 0, nullptr},
    {"font", "font_labels", "Helvetica 16", AXES_FIELD(font_labels), 0, nullptr},
    {"font", "font_numbers", "Helvetica 12", AXES_FIELD(font_numbers), 0, nullptr},
    {"font", "font_numbers_superscripts", "Helvetica 8", AXES_FIELD(font_supers), 0, nullptr},
    {"boolean", "xvisible", "1", AXES_FIELD(xvisible), 0, nullptr},
    {"boolean", "yvisible", "1", AXES_FIELD(yvisible), 0, nullptr},
    {"int", "linewidth_box", "1", AXES_FIELD(boxwidth), 0, nullptr},
    {"int", "xlinewidth_time", "1", AXES_FIELD(xtimewidth), 0, nullptr},
    {"color", "xfill_time_axes", "black", AXES_FIELD(x_time_axes), 0, nullptr},
    {"custom", "linewidth", "", 0, 0, &linewidthOption},
    {"custom", "linewidth_small", "", 1, 0, &linewidthOption},
    {"custom", "ticlength", "", 0, 0, &ticlengthOption},
    {"custom", "ticlength_small", "", 1, 0, &ticlengthOption},
    {"custom", "xlinewidth", "", 2, 0, &linewidthOption},
    {"custom", "xlinewidth_small", "", 3, 0, &linewidthOption},
    {"custom", "xticlength", "", 2, 0, &ticlengthOption},
    {"custom", "xticlength_small", "", 3, 0, &ticlengthOption},
    {"custom", "ylinewidth", "", 4, 0, &linewidthOption},
    {"custom", "ylinewidth_small", "", 5, 0, &linewidthOption},
    {"custom", "yticlength", "", 4, 0, &ticlengthOption},
    {"custom", "yticlength_small", "", 5, 0, &ticlengthOption},
    {"int", "mindx", "200", AXES_FIELD(mindx), 0, nullptr},
    {"int", "mindy", "100", AXES_FIELD(mindy), 0, nullptr},
    {"double", "xincrement", "0.0", AXES_FIELD(xincr_num), 0, nullptr},
    {"double", "xincrement_small", "0.0", AXES_FIELD(xincr_sml), 0, nullptr},
    {"double", "yincrement", "0.0", AXES_FIELD(yincr_num), 0, nullptr},
    {"double", "yincrement_small", "0.0", AXES_FIELD(yincr_sml), 0, nullptr},
    {"string", "xlabel", "", AXES_FIELD(x_label), 0, nullptr},
    {"string", "ylabel", "", AXES_FIELD(y_label), 0, nullptr},
    {"string", "xformat", "auto", AXES_FIELD(x_format), 0, nullptr},
    {"string", "yformat", "auto", AXES_FIELD(y_format), 0, nullptr},
    {"string", "axis_style", "nsew", AXES_FIELD(axis_style), 0, nullptr},
    {"string", "tic_style", "nisieiwi", AXES_FIELD(tic_style), 0, nullptr},
    {"string", "xtime_format", "%T", AXES_FIELD(x_time_format), 0, nullptr},
    {"string", "xdate_format", "%G", AXES_FIELD(x_date_format), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

#undef AXES_FIELD

const VexItemFrame axesFrame = {
    "VexAxes", "axes", false, false, VEX_ITEM_REGISTER,
    "VexAxes::VexAxes: init() error.", "VexAxes::VexAxes: setParent() error.",
};

// A null text contains nothing, so an unset style draws no sides.
bool has(const char* text, char c)
{
    return text && strchr(text, c);
}

bool isText(const char* text, const char* word)
{
    return text && strcmp(text, word) == 0;
}

// Plot pixel position of two position expressions.
void position(VexviewportItem* vp, const char* xexpr, const char* yexpr, double* x, double* y)
{
    vexkit_get_pixels(vp, xexpr, yexpr, x, y, nullptr);
}

// Builds a position expression such as "0.250v". Three decimals mean steps of a thousandth of the
// plot, which is one pixel on a plot 1000 pixels wide.
std::string fractionExpr(double f)
{
    char text[64];
    snprintf(text, sizeof text, "%.3fv", f);
    return text;
}

// Builds an expression such as "bottom-15", a distance in pixels outwards from a plot edge.
std::string edgeExpr(const char* edge, int pixels)
{
    char text[64];
    snprintf(text, sizeof text, "%s-%d", edge, pixels);
    return text;
}

// Gap in pixels between a plot edge and its numbers, by the direction of
// that edge's ticks.
int numberGap(char direction, double ticlength)
{
    // A centred tick sticks out by half its length, an outward one by all of it. The 5.5 is a
    // margin of 5 plus a half that makes the cast round: a length of 10 gives 10 for 'c' and 15
    // for 'o'. Inward ticks and sides without ticks get the fixed 8.
    if (direction == 'c')
        return static_cast<int>(0.5 * ticlength + 5.5);
    if (direction == 'o')
        return static_cast<int>(ticlength + 5.5);
    return 8;
}

// Decades of a logarithmic axis inside the plot, in axis order.
std::vector<double> visibleDecades(double start, double scale)
{
    // start is the exponent at the beginning of the axis, and (d - start) * scale is the fraction
    // along it. For start 2 and scale 0.5, d begins at 1, is moved on to 2, and 2, 3 and 4 are
    // returned. A negative scale runs downwards: start 3 with scale -0.5 gives 3, 2 and 1. Zero or
    // non-finite input gives an empty list, as no step could then be placed.
    std::vector<double> decades;
    if (!std::isfinite(start) || !std::isfinite(scale) || scale == 0.0)
        return decades;
    const double step = scale > 0.0 ? 1.0 : -1.0;
    // The 0.001 starts the search slightly before the axis, so a start that is a whole exponent
    // with a rounding error isn't missed. Truncation goes towards zero and may land before the
    // axis, which the next loop corrects.
    double d = std::trunc(scale > 0.0 ? start - 0.001 : start + 0.001);
    int guard = 0;
    while ((d - start) * scale < -kEdgeSlack && ++guard < kMaxDecades)
        d += step;
    for (; (d - start) * scale <= 1.0 + kEdgeSlack && guard < kMaxDecades; ++guard, d += step)
        decades.push_back(d);
    return decades;
}


// A nice value that should be zero but carries rounding from the stepping
// would print as "-0".
double snapToZero(double v, double incr)
{
    // The limit scales with the increment. For an increment of 0.1 it is 1e-10, so -5.6e-17
    // becomes 0.0 while 0.001 is kept.
    return std::fabs(v) < 1e-9 * std::fabs(incr) ? 0.0 : v;
}

}  // namespace

// Scales of one draw() call, filled by vexkit_get_scales(). (value - start) * scale gives the
// fraction along an axis. On a logarithmic axis the value is an exponent, and on a Mercator y axis
// it is the projected latitude, not the latitude itself.
struct VexAxes::Plot {
    int w, h;
    double xstart, xend, xscale;
    double ystart, yend, yscale;
};

VexAxes::VexAxes(VexViewport* vp) : VexItem(axesFrame)
{
    construct([&] { init(vp); });
}

VexAxes::~VexAxes()
{
    // Must use the table the record was set up with, since its rows tell which fields to release.
    VexConfigure::freeRecord(axesTable, &axes);
}

void VexAxes::init(VexViewport* vp)
{
    // The line style has no row in axesTable, so it is set here and nowhere else in the drawing
    // code.
    initItem(vp, axes, axesTable, [&] {
        axes.xvisible = axes.yvisible = 1;
        axes.style = 1;
        axes.xwidth_big = axes.ywidth_big = 1;
        axes.xwidth_sml = axes.ywidth_sml = 0;
        axes.xticlength_big = axes.yticlength_big = 10.0;
        axes.xticlength_sml = axes.yticlength_sml = 5.0;
    });
}

void VexAxes::draw(QPainter& painter)
{
    // With one axis switched off the box and ticks are still drawn; both must be off for nothing
    // to appear.
    VexviewportItem* vp = axes.viewport;
    if (!vp || (!axes.xvisible && !axes.yvisible))
        return;
    Plot plot;
    if (vexkit_get_scales(vp, &plot.w, &plot.h, &plot.xstart, &plot.xend, &plot.xscale,
                          &plot.ystart, &plot.yend, &plot.yscale) != 0)
        return;
    // With this transform the box and labels are drawn, but ticks and numbers are left out on both
    // axes.
    const bool edp = vp->wtran == VEX_WTRAN_EDP;

    drawBox(painter, plot);
    if (!edp)
        drawTicks(painter, plot);

    // Labels are drawn in two calls, so that each one comes just before the numbers of its own
    // axis.
    drawLabels(painter, true, false);
    if (!edp) {
        // "time" isn't a number format. It replaces drawXNumbers() by time axes, and the time and
        // date formats have an effect only in this branch.
        if (isText(axes.x_format, "time")) {
            const QColor* lines = axes.x_time_axes.color;
            const QColor* numbers = axes.foreground_numbers.color;
            if (axes.font_numbers.font)
                vexkit_make_xtime_axes(painter, vp, *axes.font_numbers.font,
                                       lines ? *lines : QColor(), lines ? axes.xtimewidth : -1, 1,
                                       numbers ? *numbers : QColor(),
                                       numbers ? axes.x_time_format : nullptr,
                                       axes.x_date_format);
        } else {
            drawXNumbers(painter, plot);
        }
    }
    drawLabels(painter, false, true);
    if (!edp)
        drawYNumbers(painter, plot);
}

void VexAxes::drawBox(QPainter& painter, const Plot& plot)
{
    const QColor* color = axes.foreground_axes.color;
    // A negative width is the way to have no box; 0 still draws one.
    if (axes.boxwidth < 0 || !color)
        return;
    // Each side runs on by half the line width, so the corners close.
    const double dx = axes.boxwidth / (2.0 * plot.w);
    const double dy = axes.boxwidth / (2.0 * plot.h);
    if (debug)
        printf("VexAxes::draw_box: %d %d %f %f %f %f\n", width(), height(), -dx, -dy, 1.0 + dx,
               1.0 + dy);
    vexkit_setup_line(painter, *color, axes.boxwidth, axes.style, 0);
    VexviewportItem* vp = axes.viewport;
    auto side = [&](double fx1, double fy1, double fx2, double fy2) {
        vexkit_buffer_draws(painter, 0, 0, vp, 0, 0, fx1, fy1, fx2, fy2, 0);
        vexkit_buffer_draws(painter, 0, 1, vp, 0, 0, 0, 0, 0, 0, 0);
    };
    // The letters may come in any order: "sw" draws just the bottom and left sides.
    const char* sides = axes.axis_style;
    if (has(sides, 'n'))
        side(-dx, 1.0, 1.0 + dx, 1.0);
    if (has(sides, 's'))
        side(-dx, 0.0, 1.0 + dx, 0.0);
    if (has(sides, 'e'))
        side(1.0, -dy, 1.0, 1.0 + dy);
    if (has(sides, 'w'))
        side(0.0, -dy, 0.0, 1.0 + dy);
}

void VexAxes::drawTicks(QPainter& painter, const Plot& plot)
{
    const QColor* color = axes.foreground_axes.color;
    VexviewportItem* vp = axes.viewport;
    // The numbers keep clear of the ticks drawn now, not of earlier ones.
    axes.tic_style_north = axes.tic_style_south = axes.tic_style_east = axes.tic_style_west = 0;
    // Leaving here keeps the recorded directions at 0, for which numberGap() gives its fixed gap.
    if (!color || !axes.tic_style)
        return;
    // The style is read in pairs of side and direction, so "nisi" means ticks pointing inwards at
    // the top and bottom. A single letter left at the end is ignored.
    for (const char* p = axes.tic_style; p[0] && p[1]; p += 2) {
        const char side = p[0];
        const char direction = p[1];
        const bool xticks = side == 'n' || side == 's';
        // Ticks of the x axis run vertically, so their length in pixels is divided by the height
        // to get a fraction, and those of the y axis by the width.
        const double across = xticks ? plot.h : plot.w;
        const double lbig = (xticks ? axes.xticlength_big : axes.yticlength_big) / across;
        const double lsml = (xticks ? axes.xticlength_sml : axes.yticlength_sml) / across;

        // Signed extent outwards from the side, and where the tick starts.
        double ebig, esml, obig = 0.0, osml = 0.0;
        switch (direction) {
        case 'i':
            ebig = -lbig;
            esml = -lsml;
            break;
        case 'o':
            ebig = lbig;
            esml = lsml;
            break;
        case 'c':
            ebig = lbig;
            esml = lsml;
            // A centred tick starts half its length on the inner side and then runs the whole
            // length outwards.
            obig = -0.5 * ebig;
            osml = -0.5 * esml;
            break;
        default:
            // An unknown direction ends the loop for good, not just this pair. Ticks of earlier
            // pairs are already drawn, and this side's direction isn't recorded.
            return;
        }

        // Far sides (n, e) count outwards upwards, near sides (s, w)
        // downwards; a centred tick straddles its side either way.
        double base, outward;
        switch (side) {
        case 'n':
            // The direction is kept in the record for the number steps, which read the south and
            // west ones. If a side is named twice, both sets are drawn and the later direction
            // sets the gap.
            axes.tic_style_north = direction;
            base = 1.0;
            outward = 1.0;
            break;
        case 's':
            axes.tic_style_south = direction;
            base = 0.0;
            outward = -1.0;
            break;
        case 'e':
            axes.tic_style_east = direction;
            base = 1.0;
            outward = 1.0;
            break;
        case 'w':
            axes.tic_style_west = direction;
            base = 0.0;
            outward = -1.0;
            break;
        default:
            return;
        }
        // Worked through for a centred tick of 10 pixels on a height of 200: the length is 0.05
        // and the start offset -0.025. At the top it runs from 0.975 to 1.025, at the bottom from
        // 0.025 to -0.025. An inward tick at the bottom runs from 0 to 0.05.
        const double big1 = base + outward * obig, big2 = big1 + outward * ebig;
        const double sml1 = base + outward * osml, sml2 = sml1 + outward * esml;
        if (xticks)
            vexkit_draw_xaxis_stuff(painter, vp, color, axes.xwidth_big, axes.style,
                                    axes.xincr_num, big1, big2, color, axes.xwidth_sml,
                                    axes.style, axes.xincr_sml, sml1, sml2, axes.mindx);
        else
            vexkit_draw_yaxis_stuff(painter, vp, color, axes.ywidth_big, axes.style,
                                    axes.yincr_num, big1, big2, color, axes.ywidth_sml,
                                    axes.style, axes.yincr_sml, sml1, sml2, axes.mindy);
    }
}

void VexAxes::drawLabels(QPainter& painter, bool xlabel, bool ylabel)
{
    VexviewportItem* vp = axes.viewport;
    const QColor* color = axes.foreground_labels.color;
    const QFont* font = axes.font_labels.font;
    // A missing colour or font suppresses both labels, whichever was asked for.
    if (!color || !font)
        return;
    double x, y;
    if (xlabel && axes.xvisible && axes.x_label && *axes.x_label) {
        vexkit_setup_text(painter, *color, *font);
        position(vp, "0.5v", "fbottom+10", &x, &y);
        vexkit_draw_text(painter, vp, *font, x, y, "s", 0.0, axes.x_label);
    }
    if (ylabel && axes.yvisible && axes.y_label && *axes.y_label) {
        vexkit_setup_text(painter, *color, *font);
        position(vp, "fleft+10", "0.5v", &x, &y);
        vexkit_draw_text(painter, vp, *font, x, y, "n", -90.0, axes.y_label);
    }
}

// Pen and font for the numbers of one axis; null when that axis shows none.
const QFont* VexAxes::setupNumbers(QPainter& painter, int visible, const char* format,
                                   const char* option)
{
    const QColor* color = axes.foreground_numbers.color;
    const QFont* font = axes.font_numbers.font;
    if (!visible || !format || isText(format, "none") || !color || !font)
        return nullptr;
    // The format is option text that ends up in vexkit_nice_number(), so it is checked before use.
    // A refused one costs this axis its numbers and is reported again at each draw.
    if (!vexkit_number_format_ok(format)) {
        gx_complain(0, "VexAxes: unusable %s '%s'\n", option, format);
        return nullptr;
    }
    vexkit_setup_text(painter, *color, *font);
    return font;
}

// Logarithmic axes get "10" with an exponent at each visible decade; others get nice values in the
// chosen format.
void VexAxes::drawXNumbers(QPainter& painter, const Plot& plot)
{
    const QFont* font = setupNumbers(painter, axes.xvisible, axes.x_format, "xformat");
    if (!font)
        return;
    VexviewportItem* vp = axes.viewport;
    const QColor* color = axes.foreground_numbers.color;
    double x, y;

    if (vp->xmode == VEX_MODE_LOG) {
        // The list is kept because two passes use it: first all the "10" texts, then all
        // exponents. That way the font is switched once, not at each decade.
        const std::vector<double> decades = visibleDecades(plot.xstart, plot.xscale);
        for (double d : decades) {
            position(vp, fractionExpr((d - plot.xstart) * plot.xscale).c_str(), "bottom-10", &x,
                     &y);
            vexkit_draw_text(painter, vp, *font, x, y, "n", 0.0, "10");
        }
        const QFont* supers = axes.font_supers.font;
        // Without a superscript font the bare "10" texts remain, with no exponents.
        if (!supers)
            return;
        int W, A;
        vexkit_get_metrics(*font, "10", &W, &A);
        vexkit_setup_text(painter, *color, *supers);
        for (double d : decades) {
            // The shift to the right depends on the size of "10" in the number font, so the
            // exponent follows when that font changes. With W at 20 on a plot 400 wide it adds
            // 0.035, or 14 pixels.
            const double f = (d - plot.xstart) * plot.xscale + 0.7 * W / plot.w;
            position(vp, fractionExpr(f).c_str(), "bottom-10", &x, &y);
            char text[32];
            snprintf(text, sizeof text, "%d", vexkit_round(d));
            vexkit_draw_text(painter, vp, *supers, x, y - 0.2 * A, "sw", 0.0, text);
        }
        return;
    }

    // Copies are passed by address, so anything the call writes back leaves the configured
    // increments untouched.
    double start_big, start_sml, incr_big = axes.xincr_num, incr_sml = axes.xincr_sml;
    int n_big, n_sml;
    if (!vexkit_get_nice_fvals(vp->xleft, vp->xright, plot.w, axes.mindx, &start_big, &n_big,
                               &incr_big, &start_sml, &n_sml, &incr_sml))
        return;
    // Uses the direction stored by drawTicks() in this same draw, so the numbers clear outward and
    // centred ticks.
    const std::string yexpr =
        edgeExpr("bottom", numberGap(axes.tic_style_south, axes.xticlength_big));
    char text[VEXKIT_NUMBER_TEXT_SIZE];
    for (int i = 0; i < n_big; ++i) {
        // Each value is computed from the start, not by adding to the previous one, so rounding
        // errors don't build up along the axis.
        const double v = snapToZero(start_big + i * incr_big, incr_big);
        const double f = (v - plot.xstart) * plot.xscale;
        // Values before the plot are skipped and the first one beyond it ends the loop, which
        // relies on them coming in axis order. For a plot from 0 to 10 with scale 0.1, 10 gives
        // 1.0 and is shown, 12 gives 1.2 and stops. The slack keeps an end value that rounding
        // puts just outside.
        if (f < -kEdgeSlack)
            continue;
        if (f > 1.0 + kEdgeSlack)
            break;
        vexkit_nice_number(v, axes.x_format, text);
        position(vp, fractionExpr(f).c_str(), yexpr.c_str(), &x, &y);
        vexkit_draw_text(painter, vp, *font, x, y, "n", 0.0, text);
    }
}

// Mirrors drawXNumbers() with the axes swapped; a change to one usually needs the same in the
// other. Mercator placement exists only here.
void VexAxes::drawYNumbers(QPainter& painter, const Plot& plot)
{
    const QFont* font = setupNumbers(painter, axes.yvisible, axes.y_format, "yformat");
    if (!font)
        return;
    VexviewportItem* vp = axes.viewport;
    const QColor* color = axes.foreground_numbers.color;
    double x, y;

    // The logarithmic case is tested first and returns, so the Mercator conversion below never
    // applies to it.
    if (vp->ymode == VEX_MODE_LOG) {
        const std::vector<double> decades = visibleDecades(plot.ystart, plot.yscale);
        for (double d : decades) {
            position(vp, "left-18", fractionExpr((d - plot.ystart) * plot.yscale).c_str(), &x,
                     &y);
            vexkit_draw_text(painter, vp, *font, x, y, "e", 0.0, "10");
        }
        const QFont* supers = axes.font_supers.font;
        if (!supers)
            return;
        int W, A;
        vexkit_get_metrics(*font, "10", &W, &A);
        vexkit_setup_text(painter, *color, *supers);
        for (double d : decades) {
            // The "10" is anchored at its right end here, so the exponent needs just a small
            // shift, up in this fraction and right in the x below.
            const double f = (d - plot.ystart) * plot.yscale + 0.1 * A / plot.h;
            position(vp, "left-18", fractionExpr(f).c_str(), &x, &y);
            char text[32];
            snprintf(text, sizeof text, "%d", vexkit_round(d));
            vexkit_draw_text(painter, vp, *supers, x + 0.2 * W, y, "sw", 0.0, text);
        }
        return;
    }

    double start_big, start_sml, incr_big = axes.yincr_num, incr_sml = axes.yincr_sml;
    int n_big, n_sml;
    if (!vexkit_get_nice_fvals(vp->ybottom, vp->ytop, plot.h, axes.mindy, &start_big, &n_big,
                               &incr_big, &start_sml, &n_sml, &incr_sml))
        return;
    // The tick length is that of the y axis, as the west ticks run horizontally into the space of
    // the numbers.
    const std::string xexpr =
        edgeExpr("left", numberGap(axes.tic_style_west, axes.yticlength_big));
    const bool mercator = vp->wtran == VEX_WTRAN_MERC;
    char text[VEXKIT_NUMBER_TEXT_SIZE];
    for (int i = 0; i < n_big; ++i) {
        const double v = snapToZero(start_big + i * incr_big, incr_big);
        // Nice values are picked in latitude, from ybottom to ytop, but the plot's scale is in
        // projected units, so v is converted for placing. The text is still made from v and shows
        // the latitude.
        const double placed = mercator ? vexkit_merc_lat2y(v) : v;
        const double f = (placed - plot.ystart) * plot.yscale;
        if (f < -kEdgeSlack)
            continue;
        if (f > 1.0 + kEdgeSlack)
            break;
        vexkit_nice_number(v, axes.y_format, text);
        position(vp, xexpr.c_str(), fractionExpr(f).c_str(), &x, &y);
        vexkit_draw_text(painter, vp, *font, x, y, "e", 0.0, text);
    }
}
