/*
 * Holds the geometry of a plot area and paints its frame, its background and whatever the paint
 * callback adds. Option parsers, zoomAbout and centerOn write the specified bounds (spc_xleft and
 * the like); vexkit_translate_and_gain derives from these, the offsets and the gains the bounds in
 * effect (xleft and the like), from which zooming and centring start. paintEvent settles the size,
 * adjusts the specified bounds for a kept scale or aspect, then draws on the widget or on a stale
 * layer. draw refreshes the bounds in effect before the callback runs, so new specified bounds
 * take hold there or in updateBounds.
 */
#include "VexViewport.h"

#include <QColor>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VexLayer.h"
#include "gx_error.h"
#include "gx_reference_p.h"
#include "gx_text.h"
#include "gx_time.h"
#include "vexkit_bands.h"
#include "vexkit_diagnostics.h"

namespace {

// A frame or plot fill, in bands on the workers where the painter allows.
void fill_rect(QPainter& painter, const QRect& rect, const QColor& color)
{
    // A false return from the band fill hands the whole rectangle to fillRect, so the band fill
    // must not have painted anything in that case: a translucent colour would be laid on twice.
    if (gx_reference(GxReference::FrameBlits) || !vexkit_fill_rect_bands(painter, rect, color))
        painter.fillRect(rect, color);
}

// For parsers that need more than the field at their own offset, such as the axis mode or the
// transformation. widgRec has to point at the start of the record.
VexviewportItem* record_of(char* widgRec) { return reinterpret_cast<VexviewportItem*>(widgRec); }

// Nothing checks T against the field, so the type must match what the option table's offset points
// to.
template <class T>
T& field_at(char* widgRec, int offset)
{
    return *reinterpret_cast<T*>(widgRec + offset);
}

// Returns malloc'd text that the receiver has to free, or null when formatting fails.
char* print_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* print_text(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* out = nullptr;
    // On failure vasprintf leaves the pointer undefined, so it is reset rather than returned.
    if (vasprintf(&out, format, ap) < 0)
        out = nullptr;
    va_end(ap);
    return out;
}

// Callers compare old and new values first, so setting an option to the value it already has
// leaves the flag alone. Zoom and center do not use it.
void mark_changed(Gx_ConfigureSpec* spec) { spec->specFlags |= GX_CONFIGURE_CHANGED; }

bool is_empty(const char* value) { return value == nullptr || *value == '\0'; }

// A text that is wholly a finite number.
bool parse_whole_double(const char* text, double* out)
{
    if (is_empty(text))
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // Overflow needs no errno test here: "1e999" becomes infinity, which isfinite rejects along
    // with "inf" and "nan". "12.7x" fails because text is left over.
    if (end == text || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// A text that is wholly an int, with a base prefix (0 octal, 0x hex).
bool parse_whole_int(const char* text, int* out)
{
    if (is_empty(text))
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    // Where long is no wider than int, strtol clamps an overflow to a value that passes the
    // INT_MAX test, so ERANGE is needed as well. With base 0, "010" gives 8 and "0x10" gives 16.
    if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// A text that begins with a finite number (what atof would read); trailing
// characters are ignored, so "12.7" from a "%f" print is accepted.
bool parse_leading_double(const char* text, double* out)
{
    // The text must not be null; callers deal with empty values before they get here.
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// ---- modes and transformations --------------------------------------------

const char* const kModeWords[] = {"lin", "log", "time"};
// The index of a word is the value stored in the record, so the order must agree with the
// VEX_WTRAN_ constants, as that of the mode words must with VEX_MODE_. "merc" is stored as 2.
const char* const kTranWords[] = {"none", "edp", "merc", "geog"};

// The array size comes from the argument, so a word added to a table is searched without further
// change. A null value gives -1 like an unknown word.
template <size_t N>
int word_index(const char* const (&words)[N], const char* value)
{
    for (size_t i = 0; i < N; ++i)
        if (value && std::strcmp(words[i], value) == 0)
            return static_cast<int>(i);
    return -1;
}

// Stores the index of `value` in `words`; unknown words are an error of `who`.
template <size_t N>
int parse_word_field(const char* const (&words)[N], const char* who, const char* what,
                     Gx_ConfigureSpec* spec, const char* value, char* widgRec, int offset)
{
    // Looked up before the field is touched, so an illegal word leaves the previous setting in
    // force.
    const int index = word_index(words, value);
    if (index < 0)
        return gx_register_error(0, "%s: illegal value for %s: '%s'\n", who, what,
                                 value ? value : "");
    int& field = field_at<int>(widgRec, offset);
    if (field != index)
        mark_changed(spec);
    field = index;
    return 0;
}

// An index outside the table prints as null instead of reading past its end.
template <size_t N>
char* print_word_field(const char* const (&words)[N], const char* widgRec, int offset)
{
    const int index = field_at<int>(const_cast<char*>(widgRec), offset);
    return index >= 0 && index < static_cast<int>(N) ? strdup(words[index]) : nullptr;
}

int viewport_parse_mode(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                        int offset)
{
    return parse_word_field(kModeWords, "viewport_parse_mode", "mode", spec, value, widgRec,
                            offset);
}

char* viewport_print_mode(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    return print_word_field(kModeWords, widgRec, offset);
}

int viewport_parse_tran(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                        int offset)
{
    return parse_word_field(kTranWords, "viewport_parse_tran", "tran", spec, value, widgRec,
                            offset);
}

char* viewport_print_tran(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    return print_word_field(kTranWords, widgRec, offset);
}

// ---- bounds ---------------------------------------------------------------

void store_double(Gx_ConfigureSpec* spec, char* widgRec, int offset, double v)
{
    double& field = field_at<double>(widgRec, offset);
    if (field != v)
        mark_changed(spec);
    field = v;
}

// Empty: unset; time axes take time texts; otherwise a number.
int parse_bound_value(const char* who, Gx_ConfigureSpec* spec, const char* value, int mode,
                      double* out)
{
    if (is_empty(value)) {
        *out = VEX_UNSET;
        return 0;
    }
    // A time axis hands the whole text to gx_str2epoch; other axes accept trailing characters. On
    // an error *out may be unset, so callers must return before they use it.
    if (mode == VEX_MODE_TIME) {
        if (gx_str2epoch(value, out) < 0)
            return gx_register_error(0, "%s: Cannot parse time '%s' for %s.\n", who, value,
                                     spec->name);
        return 0;
    }
    if (!parse_leading_double(value, out))
        return gx_register_error(0, "%s: Cannot parse '%s' for %s.\n", who, value, spec->name);
    return 0;
}

// The axis mode is read at the moment of parsing, so it has to be set before a time text is given.
// Changing the mode later does not convert a bound already stored.
int viewport_parse_xbound(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                          int offset)
{
    double v;
    if (parse_bound_value("viewport_parse_xbound", spec, value, record_of(widgRec)->xmode, &v) < 0)
        return -1;
    store_double(spec, widgRec, offset, v);
    return 0;
}

// Prints the stored number on time axes too, and an unset bound as the number behind VEX_UNSET.
char* viewport_print_xbound(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    return print_text("%.15e", field_at<double>(widgRec, offset));
}

// Under merc a y bound is given as a latitude and held as the Mercator ordinate.
int viewport_parse_ybound(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                          int offset)
{
    const VexviewportItem* vp = record_of(widgRec);
    double v;
    if (parse_bound_value("viewport_parse_ybound", spec, value, vp->ymode, &v) < 0)
        return -1;
    // The unset marker must bypass the conversion, or it would become an ordinary ordinate and the
    // bound would count as given. The transformation is read now, so wtran has to be set before a
    // latitude is parsed.
    if (v != VEX_UNSET && vp->ymode != VEX_MODE_TIME && vp->wtran == VEX_WTRAN_MERC)
        v = vexkit_merc_lat2y(v);
    store_double(spec, widgRec, offset, v);
    return 0;
}

char* viewport_print_ybound(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    const VexviewportItem* vp = record_of(widgRec);
    double v = field_at<double>(widgRec, offset);
    if (vp->wtran == VEX_WTRAN_MERC && v != VEX_UNSET)
        v = vexkit_merc_y2lat(v);
    return print_text("%.15e", v);
}

// ---- translate and gain ---------------------------------------------------

bool is_x_offset(int offset) { return offset == static_cast<int>(offsetof(VexviewportItem, xoffset)); }
// One parser serves both axes and tells them apart by the offset from the option table. Any offset
// that is not the x field's counts as y, so these parsers suit only the offset and gain rows.
bool is_x_gain(int offset) { return offset == static_cast<int>(offsetof(VexviewportItem, xgain)); }

// Makes the bounds in effect of one axis the specified ones.
void apply_bounds(VexviewportItem* vp, bool x_axis)
{
    if (x_axis) {
        vp->spc_xleft = vp->xleft;
        vp->spc_xright = vp->xright;
    } else {
        vp->spc_ybottom = vp->ybottom;
        vp->spc_ytop = vp->ytop;
    }
}

// Sets one axis's pixel offset; the bounds in effect follow at once, so that
// a following "apply" takes the shifted view. True when the offset changed.
bool set_offset(VexviewportItem* vp, bool x_axis, int pixels)
{
    int& field = x_axis ? vp->xoffset : vp->yoffset;
    // An unchanged offset returns without recomputing, so this is no way to refresh the bounds in
    // effect after other changes; updateBounds is.
    if (field == pixels)
        return false;
    field = pixels;
    vexkit_translate_and_gain(vp, vp->xoffset, vp->yoffset, vp->xgain_anchor, vp->ygain_anchor,
                              vp->xgain, vp->ygain);
    return true;
}

// Makes one axis's shifted view its specified bounds and its offset 0.
bool apply_offset(VexviewportItem* vp, bool x_axis)
{
    // The bounds must be copied before the offset is cleared, because clearing it recomputes the
    // view from the specified bounds. In the other order the view would jump back. With gain 1, a
    // range 0..10 shifted to -1..9 is stored as -1..9, and offset 0 then shows the same view.
    apply_bounds(vp, x_axis);
    return set_offset(vp, x_axis, 0);
}

int viewport_parse_translate(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                             int offset)
{
    VexviewportItem* vp = record_of(widgRec);
    const bool x_axis = is_x_offset(offset);
    int pixels = 0;
    // An empty value resets the offset to 0.
    if (!is_empty(value)) {
        if (std::strcmp(value, "apply") == 0) {
            if (apply_offset(vp, x_axis))
                mark_changed(spec);
            return 0;
        }
        double v;
        // The limit keeps the number inside the range of int, outside of which the cast below
        // would be undefined. "12.7" becomes 12 and "-12.7" becomes -12.
        if (!parse_leading_double(value, &v) || std::fabs(v) > 1e9)
            return gx_register_error(0, "viewport_parse_translate: Cannot parse '%s' for %s.\n",
                                     value, spec->name);
        pixels = static_cast<int>(v);  // whole pixels, truncated toward zero
    }
    if (set_offset(vp, x_axis, pixels))
        mark_changed(spec);
    return 0;
}

char* viewport_print_int(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    return print_text("%d", field_at<int>(widgRec, offset));
}

int viewport_parse_gain(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec,
                        int offset)
{
    VexviewportItem* vp = record_of(widgRec);
    double gain = 1.0;
    if (!is_empty(value)) {
        // "apply" makes the current view the specified one and goes on with gain still 1.0, which
        // is stored below. Unlike an offset, a new gain does not touch the bounds in effect here;
        // they follow at the next draw or updateBounds.
        if (std::strcmp(value, "apply") == 0) {
            apply_bounds(vp, is_x_gain(offset));
        } else if (!parse_leading_double(value, &gain)) {
            return gx_register_error(0, "viewport_parse_gain: Cannot parse '%s' for %s.\n", value,
                                     spec->name);
        }
    }
    store_double(spec, widgRec, offset, gain);
    return 0;
}

char* viewport_print_gain(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    // Three decimals lose precision: a gain of 1.23456 prints as 1.235.
    return print_text("%.3f", field_at<double>(widgRec, offset));
}

// ---- margin, zoom, centre ---------------------------------------------------

int viewport_parse_margin(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    VexviewportItem* vp = record_of(widgRec);
    std::vector<std::string> fields;
    const int n = gx_split_list(value ? value : "", &fields);
    if (n < 0)
        return gx_register_error(0, "viewport_parse_margin: Cannot parse margin '%s'\n",
                                 value ? value : "");
    if (n > 4)
        return gx_register_error(
            0, "viewport_parse_margin: Unable to parse '%s' - too many arguments.\n", value);
    static const char* const kNames[] = {"mleft", "mright", "mbottom", "mtop"};
    // Fields left out stay 0 and do not keep their old value: "10 20" gives mleft 10, mright 20
    // and no bottom or top margin. Parsing into this array first means that one bad field leaves
    // all four margins as they were.
    int m[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i)
        if (!parse_whole_int(fields[i].c_str(), &m[i]))
            return gx_register_error(0, "viewport_parse_margin: Unable to parse '%s' for %s.\n",
                                     fields[i].c_str(), kNames[i]);
    if (m[0] != vp->mleft || m[1] != vp->mright || m[2] != vp->mbottom || m[3] != vp->mtop)
        mark_changed(spec);
    vp->mleft = m[0];
    vp->mright = m[1];
    vp->mbottom = m[2];
    vp->mtop = m[3];
    return 0;
}

char* viewport_print_margin(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int)
{
    const VexviewportItem* vp = record_of(widgRec);
    // The order is the one the parser reads, so printed text can be given back as a value.
    return print_text("%d %d %d %d", vp->mleft, vp->mright, vp->mbottom, vp->mtop);
}

bool bounds_in_effect(const VexviewportItem* vp)
{
    return vp->xleft != VEX_UNSET && vp->xright != VEX_UNSET && vp->ybottom != VEX_UNSET &&
           vp->ytop != VEX_UNSET;
}

// Zooms by the factors about a world point, which keeps its place on screen.
int viewport_zoom(VexviewportItem* vp, double xw, double yw, double xfactor,
                         double yfactor)
{
    // The point in the units of the bounds, through its pixel.
    double px, py, xr, yr;
    // The pixel is found with the transformation on and read back with it off. Under merc this
    // turns the latitude yw into an ordinate that can be compared with ybottom and ytop. Without
    // bounds in effect there is no pixel scale, hence the failure.
    if (!bounds_in_effect(vp) || vexkit_get_pcoords(vp, xw, yw, &px, &py, 0, 0) < 0 ||
        vexkit_get_wcoords(vp, px, py, &xr, &yr, 1, 0) < 0)
        return -1;
    const double xrange = vp->xright - vp->xleft;
    const double yrange = vp->ytop - vp->ybottom;
    // The point's position as a fraction of the range, kept the same in the new range. An empty
    // range has no fraction, so the middle stands in and the division by zero is avoided.
    const double fx = xrange != 0.0 ? (xr - vp->xleft) / xrange : 0.5;
    const double fy = yrange != 0.0 ? (yr - vp->ybottom) / yrange : 0.5;
    const double dx = xrange * xfactor;
    const double dy = yrange * yfactor;
    // With x bounds 0..10, point 2 and factor 0.5, fx is 0.2 and dx is 5, giving 1..6, where 2
    // again lies a fifth of the way in. A factor below 1 zooms in. Only the specified bounds
    // change, so a second zoom before the bounds in effect are refreshed starts from the old view
    // and replaces the first.
    vp->spc_xleft = xr - fx * dx;
    vp->spc_xright = xr + (1.0 - fx) * dx;
    vp->spc_ybottom = yr - fy * dy;
    vp->spc_ytop = yr + (1.0 - fy) * dy;
    return 0;
}

// Centres the view on a world point, keeping the ranges.
void viewport_center(VexviewportItem* vp, double xwc, double ywc)
{
    const double dx = vp->xright - vp->xleft;
    const double dy = vp->ytop - vp->ybottom;
    // Under edp the centre is the reference point of the projection, so latr and lonr move to the
    // given point and the plane bounds are laid evenly about zero.
    if (vp->wtran == VEX_WTRAN_EDP) {
        vp->latr = ywc;
        vp->lonr = xwc;
        vp->spc_xleft = -dx / 2.0;
        vp->spc_xright = dx / 2.0;
        vp->spc_ybottom = -dy / 2.0;
        vp->spc_ytop = dy / 2.0;
        return;
    }
    // The y bounds of a Mercator view are ordinates; the point is a latitude.
    const double yc = vp->wtran == VEX_WTRAN_MERC ? vexkit_merc_lat2y(ywc) : ywc;
    // With x bounds 0..10 and xwc 20 the new bounds are 15..25. The ranges come from the bounds in
    // effect, so a shift or gain already showing is part of them.
    vp->spc_xleft = xwc - dx / 2.0;
    vp->spc_xright = xwc + dx / 2.0;
    vp->spc_ybottom = yc - dy / 2.0;
    vp->spc_ytop = yc + dy / 2.0;
}

// Reads the zoom command's four numbers and zooms about the world point.
int viewport_parse_zoom(Gx_ConfigureSpec*, Gx_ClientData, char* value, char* widgRec, int)
{
    // Zoom is a command with no stored value, so an empty text, such as a missing default, does
    // nothing.
    if (is_empty(value))
        return 0;
    std::vector<std::string> f;
    const int n = gx_split_list(value, &f);
    if (n < 0)
        return gx_register_error(0, "viewport_parse_zoom: Cannot parse zoom '%s'\n", value);
    if (n != 4)
        return gx_register_error(0,
                                 "viewport_parse_zoom: Unable to parse '%s' - Need 4 arguments "
                                 "(xw, yw, xfactor, yfactor).\n",
                                 value);
    // All four numbers are read before the view is touched, so a bad one changes nothing. They
    // must be whole numbers in text: trailing characters that a bound would allow are refused.
    double xw, yw, xfactor, yfactor;
    if (!parse_whole_double(f[0].c_str(), &xw))
        return gx_register_error(0, "viewport_parse_zoom: Unable to parse '%s' for xw.\n",
                                 f[0].c_str());
    if (!parse_whole_double(f[1].c_str(), &yw))
        return gx_register_error(0, "viewport_parse_zoom: Unable to parse '%s' for yw.\n",
                                 f[1].c_str());
    if (!parse_whole_double(f[2].c_str(), &xfactor))
        return gx_register_error(0, "viewport_parse_zoom: Unable to parse '%s' for factor.\n",
                                 f[2].c_str());
    if (!parse_whole_double(f[3].c_str(), &yfactor))
        return gx_register_error(0, "viewport_parse_zoom: Unable to parse '%s' for factor.\n",
                                 f[3].c_str());
    if (viewport_zoom(record_of(widgRec), xw, yw, xfactor, yfactor) != 0)
        return gx_register_error(0, "viewport_parse_zoom: No drawn plot area to zoom in '%s'.\n",
                                 value);
    return 0;
}

// Reads the centre command's two numbers and centres the view there.
int viewport_parse_center(Gx_ConfigureSpec*, Gx_ClientData, char* value, char* widgRec, int)
{
    if (is_empty(value))
        return 0;
    std::vector<std::string> f;
    const int n = gx_split_list(value, &f);
    if (n < 0)
        return gx_register_error(0, "viewport_parse_center: Cannot parse center '%s'\n", value);
    if (n != 2)
        return gx_register_error(
            0, "viewport_parse_center: Unable to parse '%s' - Need 2 arguments (xwc, ywc).\n",
            value);
    double xwc, ywc;
    if (!parse_whole_double(f[0].c_str(), &xwc))
        return gx_register_error(0, "viewport_parse_center: Unable to parse '%s' for xwc.\n",
                                 f[0].c_str());
    if (!parse_whole_double(f[1].c_str(), &ywc))
        return gx_register_error(0, "viewport_parse_center: Unable to parse '%s' for ywc.\n",
                                 f[1].c_str());
    viewport_center(record_of(widgRec), xwc, ywc);
    return 0;
}

// Has no parse function: the display size is set by paintEvent and can only be reported.
Gx_CustomOption displayOption = {nullptr, viewport_print_int, nullptr};
Gx_CustomOption translateOption = {viewport_parse_translate, viewport_print_int, nullptr};
Gx_CustomOption gainOption = {viewport_parse_gain, viewport_print_gain, nullptr};
Gx_CustomOption tranOption = {viewport_parse_tran, viewport_print_tran, nullptr};
Gx_CustomOption modeOption = {viewport_parse_mode, viewport_print_mode, nullptr};
Gx_CustomOption marginOption = {viewport_parse_margin, viewport_print_margin, nullptr};
Gx_CustomOption xboundOption = {viewport_parse_xbound, viewport_print_xbound, nullptr};
Gx_CustomOption yboundOption = {viewport_parse_ybound, viewport_print_ybound, nullptr};
// Zoom and center have no print function, since they act on the bounds and leave no value of their
// own to show.
Gx_CustomOption zoomOption = {viewport_parse_zoom, nullptr, nullptr};
Gx_CustomOption centerOption = {viewport_parse_center, nullptr, nullptr};

#define VP_OFF(field) static_cast<int>(offsetof(VexviewportItem, field))

// Each row ties an option name to the type, default and offset of its field, so a field whose type
// changes needs its row changed too. The left, right, bottom and top options write the specified
// bounds, not those in effect. x0 and y0 share the bound parsers and so take time texts, and y0 a
// latitude under merc. The margin, zoom and center rows carry offset 0 because their parsers
// ignore it.
Gx_ConfigureSpec viewportSpecs[] = {
    {"int", "x", "0", VP_OFF(x), 0, nullptr},
    {"int", "y", "0", VP_OFF(y), 0, nullptr},
    {"int", "width", "0", VP_OFF(spc_w), 0, nullptr},
    {"int", "height", "0", VP_OFF(spc_h), 0, nullptr},
    {"custom", "display_width", nullptr, VP_OFF(w), GX_CONFIGURE_NO_DEFAULT, &displayOption},
    {"custom", "display_height", nullptr, VP_OFF(h), GX_CONFIGURE_NO_DEFAULT, &displayOption},
    {"int", "mleft", "0", VP_OFF(mleft), 0, nullptr},
    {"int", "mright", "0", VP_OFF(mright), 0, nullptr},
    {"int", "mbottom", "0", VP_OFF(mbottom), 0, nullptr},
    {"int", "mtop", "0", VP_OFF(mtop), 0, nullptr},
    {"custom", "xtranslate", "0", VP_OFF(xoffset), GX_CONFIGURE_NULL_OK, &translateOption},
    {"custom", "ytranslate", "0", VP_OFF(yoffset), GX_CONFIGURE_NULL_OK, &translateOption},
    {"custom", "xgain", "1.0", VP_OFF(xgain), GX_CONFIGURE_NULL_OK, &gainOption},
    {"custom", "ygain", "1.0", VP_OFF(ygain), GX_CONFIGURE_NULL_OK, &gainOption},
    {"int", "xgain_anchor", "0", VP_OFF(xgain_anchor), 0, nullptr},
    {"int", "ygain_anchor", "0", VP_OFF(ygain_anchor), 0, nullptr},
    {"custom", "wtran", "none", VP_OFF(wtran), 0, &tranOption},
    {"double", "latr", "0.0", VP_OFF(latr), 0, nullptr},
    {"double", "lonr", "0.0", VP_OFF(lonr), 0, nullptr},
    {"double", "opacity", "1.0", VP_OFF(opacity), 0, nullptr},
    {"custom", "xmode", "lin", VP_OFF(xmode), 0, &modeOption},
    {"custom", "ymode", "lin", VP_OFF(ymode), 0, &modeOption},
    {"custom", "margin", nullptr, 0, GX_CONFIGURE_NO_DEFAULT, &marginOption},
    {"custom", "xright", nullptr, VP_OFF(spc_xright), GX_CONFIGURE_NULL_OK, &xboundOption},
    {"custom", "xleft", nullptr, VP_OFF(spc_xleft), GX_CONFIGURE_NULL_OK, &xboundOption},
    {"custom", "x0", "0.0", VP_OFF(x0), 0, &xboundOption},
    {"boolean", "preserve_xscale", "0", VP_OFF(preserve_xscale), 0, nullptr},
    {"custom", "ybottom", nullptr, VP_OFF(spc_ybottom), GX_CONFIGURE_NULL_OK, &yboundOption},
    {"custom", "ytop", nullptr, VP_OFF(spc_ytop), GX_CONFIGURE_NULL_OK, &yboundOption},
    {"custom", "y0", "0.0", VP_OFF(y0), 0, &yboundOption},
    {"custom", "zoom", nullptr, 0, GX_CONFIGURE_NULL_OK, &zoomOption},
    {"custom", "center", nullptr, 0, GX_CONFIGURE_NULL_OK, &centerOption},
    {"boolean", "preserve_yscale", "0", VP_OFF(preserve_yscale), 0, nullptr},
    {"double", "constant_aspect", "0.0", VP_OFF(constant_aspect), 0, nullptr},
    {"boolean", "center_yscale", "0", VP_OFF(center_yscale), 0, nullptr},
    {"color", "fill", nullptr, VP_OFF(background), GX_CONFIGURE_NULL_OK, nullptr},
    {"color", "fill_frame", nullptr, VP_OFF(background_frame), GX_CONFIGURE_NULL_OK, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

#undef VP_OFF

// Gives printf a real string, since passing null for %s is undefined.
const char* name_or_null(void* object)
{
    const char* name = Gx_GetName(object, nullptr);
    return name ? name : "(null)";
}

bool has_color(const Vex_Color& c) { return c.color != nullptr && c.color->isValid(); }

// Keeps the pixel scale of one axis when its size changes.
void keep_scale(int size, int last, int margins, double lo, double hi, double* spc_lo,
                double* spc_hi)
{
    // The units per pixel of the old size are applied to the new one about the same centre. Going
    // from 500 to 900 pixels with margins of 100 and bounds 0..10, s is 10/400 = 0.025 and d is
    // 800 * 0.025 = 20, so the bounds become -5..15. The caller makes sure that last differs from
    // margins, which would divide by zero.
    const double c = (lo + hi) / 2.0;
    const double s = (hi - lo) / (last - margins);
    const double d = (size - margins) * s;
    *spc_lo = c - d / 2.0;
    *spc_hi = c + d / 2.0;
}

// A range of one value gets a width: 10 % of the value on each side, or 10
// about zero.
void widen_degenerate(double* lo, double* hi)
{
    if (*lo != *hi)
        return;
    *lo -= *lo != 0.0 ? 0.1 * *lo : 10.0;
    *hi += *hi != 0.0 ? 0.1 * *hi : 10.0;
}

}  // namespace

VexViewport::VexViewport(QWidget* parent) : VexConfigure(), QWidget(nullptr, Qt::WindowFlags())
{
    // The widget starts without a parent and init attaches it. Whatever text init throws, the
    // caller sees the one below, and the registered errors are cleared first.
    try {
        init(parent);
    } catch (const char*) {
        gx_clear_register(1);
        throw "VexViewport::VexViewport: init() error";
    }
}

// The class name comes from strdup and so goes to free, while the resize event comes from new and
// goes to delete.
VexViewport::~VexViewport()
{
    vexkit_viewport_remove_viewport(&viewport);
    Vex_ClearColor(&viewport.background);
    Vex_ClearColor(&viewport.background_frame);
    delete viewport.resize_event;
    viewport.resize_event = nullptr;
    free(class_name);
    class_name = nullptr;
    // The grid layout belongs to the widget and goes with it.
}

void VexViewport::init(QWidget* parent)
{
    setParent(parent);
    if (parentWidget() != parent)
        throw "VexViewport::init: setParent() error";
    // Makes the pointers in the record null, among them resize_event, which is later deleted, and
    // the callback and layer, which are tested before use. It has to come before the assignments
    // below and before the option specs are attached to the record.
    std::memset(static_cast<void*>(&viewport), 0, sizeof(viewport));
    viewport.anchor = VEX_ANCHOR_NW;
    viewport.parent = parent;
    viewport.xmin = viewport.xmax = viewport.ymin = viewport.ymax = VEX_UNSET;
    viewport.xmode = viewport.ymode = VEX_MODE_LIN;
    // Zero is a valid bound, so the bounds need the separate marker to show that none was given.
    viewport.spc_xleft = viewport.spc_xright = viewport.spc_ybottom = viewport.spc_ytop = VEX_UNSET;
    viewport.xleft = viewport.xright = viewport.ybottom = viewport.ytop = VEX_UNSET;
    debug = 0;
    class_name = nullptr;
    if (setConfigureSpecs(viewportSpecs, &viewport, "VexViewport") < 0)
        throw "VexViewport::init: setConfigureSpecs() error";
    layout = new QGridLayout();
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
    raise();
    setAutoFillBackground(false);
    class_name = strdup("VexViewport");
}

void VexViewport::registerItem(QWidget* item)
{
    if (!item)
        return;
    // Items all share cell 0, 0 of the grid, so they overlap and fill the same area. Raising each
    // one puts the latest on top, which makes registration order the stacking order.
    layout->addWidget(item, 0, 0, 1, 1, Qt::Alignment());
    item->raise();
}

// paintEvent casts this back to VexLayer*, so the pointer must have been a VexLayer* when it
// became void*, or null for no layer. A pointer to one of its base classes could have another
// address.
void VexViewport::setLayer(void* layer) { viewport.layer = layer; }

// There is room for one callback: registering again replaces it, and a null proc switches it off.
void VexViewport::registerPaintCallback(Vex_EventCallbackProc proc, Gx_ClientData clientData)
{
    viewport.paint_callback_proc = proc;
    viewport.paint_callback_clientdata = clientData;
}

void VexViewport::setPaintStale() { viewport.paint_stale = VEX_PAINT_STALE; }

void VexViewport::paintCallback()
{
    // The first argument tells a resize from a plain stale mark. The resize event is kept after
    // use, so a later VEX_PAINT_STALE call may still carry the last one, and it is null before the
    // first resize.
    if (viewport.paint_callback_proc && viewport.paint_stale != 0)
        viewport.paint_callback_proc(viewport.paint_stale, viewport.paint_callback_clientdata,
                                     viewport.resize_event);
    // Cleared after the call, so a mark set from inside the callback is dropped as well.
    viewport.paint_stale = 0;
}

void VexViewport::computeBB()
{
    VexviewportItem& vp = viewport;
    // A size not yet known counts as 2000, so the box is not empty before the first paint.
    const int W = vp.w != 0 ? vp.w : 2000;
    const int H = vp.h != 0 ? vp.h : 2000;
    int x = vp.x;
    int y = vp.y;
    // x and y name the anchor point, and the box is moved so that this point falls on the chosen
    // corner, side or middle. With x and y 50, a 200 x 100 box anchored at its centre starts at
    // -50, 0.
    switch (vp.anchor) {
    case VEX_ANCHOR_N: x -= W / 2; break;
    case VEX_ANCHOR_NE: x -= W; break;
    case VEX_ANCHOR_E: x -= W; y -= H / 2; break;
    case VEX_ANCHOR_SE: x -= W; y -= H; break;
    case VEX_ANCHOR_S: x -= W / 2; y -= H; break;
    case VEX_ANCHOR_SW: y -= H; break;
    case VEX_ANCHOR_W: y -= H / 2; break;
    case VEX_ANCHOR_NW: break;
    case VEX_ANCHOR_CENTER: x -= W / 2; y -= H / 2; break;
    }
    vp.header.x1 = x;
    vp.header.y1 = y;
    vp.header.x2 = x + W;
    vp.header.y2 = y + H;
    if (debug)
        printf("VexViewport::computeBB: %d %d %d %d\n", vp.header.x1, vp.header.y1, vp.header.x2,
               vp.header.y2);
}

void VexViewport::draw(QPainter& painter)
{
    VexviewportItem& vp = viewport;
    computeBB();
    const Vexheader& hd = vp.header;
    if (has_color(vp.background_frame)) {
        vexkit_print_lineage(this, const_cast<char*>("viewport_draw: background_frame: "));
        painter.setOpacity(vp.opacity);
        fill_rect(painter, QRect(hd.x1, hd.y1, hd.x2 - hd.x1 + 1, hd.y2 - hd.y1 + 1),
                  *vp.background_frame.color);
    }
    const int pw = vp.w - vp.mleft - vp.mright;
    // Margins that use up the whole size end the drawing after the frame. The paint callback is
    // then not run and its stale mark stays set, so it still fires once there is a plot area.
    const int ph = vp.h - vp.mbottom - vp.mtop;
    if (pw <= 0 || ph <= 0)
        return;
    // This rewrites the bounds in effect, so widening has to follow it, and both must precede the
    // callback, which may convert coordinates. Widening leaves the specified bounds as they were
    // given.
    vexkit_translate_and_gain(&vp, vp.xoffset, vp.yoffset, vp.xgain_anchor, vp.ygain_anchor,
                              vp.xgain, vp.ygain);
    widen_degenerate(&vp.xleft, &vp.xright);
    widen_degenerate(&vp.ybottom, &vp.ytop);
    if (has_color(vp.background)) {
        vexkit_print_lineage(this, const_cast<char*>("viewport_draw: background: "));
        painter.setOpacity(vp.opacity);
        fill_rect(painter, QRect(hd.x1 + vp.mleft, hd.y1 + vp.mtop, pw, ph), *vp.background.color);
    }
    paintCallback();
}

void VexViewport::paintEvent(QPaintEvent*)
{
    VexviewportItem& vp = viewport;
    // A specified size of 0 means that the viewport follows the widget.
    vp.w = vp.spc_w != 0 ? vp.spc_w : width();
    vp.h = vp.spc_h != 0 ? vp.spc_h : height();

    const int xmargins = vp.mleft + vp.mright;
    const int ymargins = vp.mbottom + vp.mtop;
    // The bounds in effect are unset until the first draw; nothing to keep then.
    if (vp.preserve_xscale && vp.last_w != 0 && vp.w != vp.last_w && vp.last_w != xmargins &&
        vp.xleft != VEX_UNSET && vp.xright != VEX_UNSET)
        keep_scale(vp.w, vp.last_w, xmargins, vp.xleft, vp.xright, &vp.spc_xleft, &vp.spc_xright);
    // The axis is rescaled only when its size really changed since the last paint and the old plot
    // area was not empty, which keep_scale would divide by.
    if (vp.preserve_yscale && vp.last_h != 0 && vp.h != vp.last_h && vp.last_h != ymargins &&
        vp.ybottom != VEX_UNSET && vp.ytop != VEX_UNSET)
        keep_scale(vp.h, vp.last_h, ymargins, vp.ybottom, vp.ytop, &vp.spc_ybottom, &vp.spc_ytop);

    const int ph = vp.h - ymargins;
    if (vp.constant_aspect > 0.0 && ph != 0 && vp.spc_xleft != VEX_UNSET &&
        vp.spc_xright != VEX_UNSET && vp.spc_ybottom != VEX_UNSET && vp.spc_ytop != VEX_UNSET) {
        const double r = static_cast<double>(vp.w - xmargins) / static_cast<double>(ph);
        // Picks the y range for which x units per pixel are constant_aspect times y units per
        // pixel. An 800 x 400 plot area gives r 2, so an x range of 10 with aspect 1 needs a y
        // range of 5.
        const double dy = ((vp.spc_xright - vp.spc_xleft) / vp.constant_aspect) / r;
        // A plot area of zero width makes r 0 and dy infinite or NaN; the y bounds then stay as
        // they are.
        if (std::isfinite(dy)) {
            if (!vp.center_yscale) {
                vp.spc_ytop = vp.spc_ybottom + dy;
            } else {
                // Centred, y bounds 0..10 with dy 5 become 2.5..7.5; otherwise ybottom stays and
                // they become 0..5.
                const double c = (vp.spc_ytop + vp.spc_ybottom) / 2.0;
                vp.spc_ytop = c + dy / 2.0;
                vp.spc_ybottom = c - dy / 2.0;
            }
        }
    }
    // Recorded after the scale was kept, which compares against the size of the previous paint.
    vp.last_w = vp.w;
    vp.last_h = vp.h;

    auto* layer = static_cast<VexLayer*>(vp.layer);
    if (layer && paintsDirect())
        return;  // the layer draws the viewport onto the render's painter
    if (!layer) {
        QPainter painter(this);
        if (debug)
            printf("Painting viewport %s.\n", name_or_null(this));
        draw(painter);
        return;
    }
    // Must come before the stale test: a changed size makes a new, empty pixmap and marks the
    // layer stale, so the viewport is drawn again in this same paint. While the layer is not stale
    // its pixmap already holds the viewport.
    layer->setSize(vp.w, vp.h);
    if (!layer->isStale() || !layer->layer.pixmap)
        return;
    layer->paintPixels([&](QPainter& painter) {
        if (debug)
            printf("Painting viewport %s to layer %s.\n", name_or_null(this), name_or_null(layer));
        draw(painter);
    });
}

void VexViewport::resizeEvent(QResizeEvent* event)
{
    if (debug)
        printf("Resize %d x %d\n", event->size().width(), event->size().height());
    viewport.paint_stale = VEX_RESIZE;
    delete viewport.resize_event;
    // Qt's event is gone once this handler returns, while the callback runs in a later paint, so a
    // copy is kept.
    viewport.resize_event = new QResizeEvent(event->size(), event->oldSize());
}

int VexViewport::zoomAbout(double xw, double yw, double xfactor, double yfactor)
{
    // The zoom option refuses such numbers while parsing; direct callers are checked here, since a
    // NaN would spread into all the bounds. -1 also means that there are no bounds in effect yet.
    if (!std::isfinite(xw) || !std::isfinite(yw) || !std::isfinite(xfactor) ||
        !std::isfinite(yfactor))
        return -1;
    return viewport_zoom(&viewport, xw, yw, xfactor, yfactor);
}

int VexViewport::centerOn(double xwc, double ywc)
{
    if (!std::isfinite(xwc) || !std::isfinite(ywc))
        return -1;
    viewport_center(&viewport, xwc, ywc);
    return 0;
}

void VexViewport::setTranslation(int xoffset, int yoffset)
{
    // Each call recomputes the bounds in effect if its offset changed, so coordinates can be
    // converted right after, without waiting for a paint.
    set_offset(&viewport, true, xoffset);
    set_offset(&viewport, false, yoffset);
}

void VexViewport::applyTranslation()
{
    apply_offset(&viewport, true);
    apply_offset(&viewport, false);
}

// Needed after zoomAbout or centerOn when coordinates are converted before the next draw. It does
// not widen a range of one value, as draw does.
int VexViewport::updateBounds()
{
    VexviewportItem& r = viewport;
    return vexkit_translate_and_gain(&r, r.xoffset, r.yoffset, r.xgain_anchor, r.ygain_anchor,
                                     r.xgain, r.ygain);
}

int VexViewport::wcoords(double pixelx, double pixely, double* wcoordx, double* wcoordy,
                         int no_wtran)
{
    return vexkit_get_wcoords(&viewport, pixelx, pixely, wcoordx, wcoordy, no_wtran, 0);
}

int VexViewport::pcoords(double wcoordx, double wcoordy, double* pixelx, double* pixely,
                         int no_wtran)
{
    return vexkit_get_pcoords(&viewport, wcoordx, wcoordy, pixelx, pixely, no_wtran, 0);
}

int VexViewport::isInsideViewport(int x, int y)
{
    const VexviewportItem& vp = viewport;
    // The borders count as inside: with w 100 and mright 10, x 90 still does.
    return vp.mleft <= x && x <= vp.w - vp.mright && vp.mtop <= y && y <= vp.h - vp.mbottom ? 1
                                                                                            : 0;
}

VexPolypointPath* VexViewport::getWcoordsBB(int nside)
{
    VexviewportItem& vp = viewport;
    // Without an area there is no outline, so callers have to expect null.
    if (vp.xleft == vp.xright || vp.ybottom == vp.ytop || nside < 1)
        return nullptr;
    const bool edp = vp.wtran == VEX_WTRAN_EDP;
    const double dx = (vp.xright - vp.xleft) / nside;
    const double dy = (vp.ytop - vp.ybottom) / nside;

    // Plane points anticlockwise from the bottom-left corner, 4n + 1 in all.
    std::vector<QPointF> plane;
    // The bottom side gives n + 1 points and the other three n each, as their first corner is
    // already there. For nside 2 that is 3 + 2 + 2 + 2 = 9, the last one back at the starting
    // corner.
    plane.reserve(4 * static_cast<size_t>(nside) + 1);
    for (int i = 0; i <= nside; ++i)
        plane.emplace_back(vp.xleft + i * dx, vp.ybottom);
    for (int i = 1; i <= nside; ++i)
        plane.emplace_back(vp.xright, vp.ybottom + i * dy);
    for (int i = 1; i <= nside; ++i)
        plane.emplace_back(vp.xright - i * dx, vp.ytop);
    for (int i = 1; i <= nside; ++i)
        plane.emplace_back(vp.xleft, vp.ytop - i * dy);

    auto* path = new QPainterPath();
    // The starting value is a placeholder, replaced at the first point, so that later longitudes
    // are wrapped relative to where the outline begins.
    ViewportWrapLongitude wrap(0.0);
    for (size_t i = 0; i < plane.size(); ++i) {
        double px = plane[i].x();
        double py = plane[i].y();
        if (edp) {
            // Beyond the antipode circle the plane holds no points.
            const double dist = std::sqrt(px * px + py * py);
            if (dist > 180.0) {
                // Pulls the point back to the circle along its own direction: 180, 180 lies about
                // 254.6 out and becomes about 127.3, 127.3.
                px *= 180.0 / dist;
                py *= 180.0 / dist;
            }
        }
        double lon, lat;
        vexkit_get_wcoords(&vp, px, py, &lon, &lat, 0, 1);
        if (edp) {
            if (i == 0)
                wrap = ViewportWrapLongitude(lon);
            else
                lon = wrap.wrapLongitude(lon);
        }
        if (i == 0)
            path->moveTo(lon, lat);
        else
            path->lineTo(lon, lat);
    }

    // Both the result and the path inside it are allocated here and pass to the caller.
    auto* result = new VexPolypointPath{vp.wtran, 0, 0, path};
    if (edp) {
        // An outline in longitude and latitude does not by itself show that it encloses a pole, so
        // each pole is projected and compared with the bounds. fmin and fmax let this work for
        // reversed axes too.
        auto inside = [&](double lat) {
            double px, py;
            vexkit_get_pcoords(&vp, 0.0, lat, &px, &py, 0, 1);
            return std::fmin(vp.xleft, vp.xright) <= px && px <= std::fmax(vp.xleft, vp.xright) &&
                   std::fmin(vp.ybottom, vp.ytop) <= py && py <= std::fmax(vp.ybottom, vp.ytop);
        };
        result->np = inside(90.0) ? 1 : 0;
        result->sp = inside(-90.0) ? 1 : 0;
    }
    return result;
}
