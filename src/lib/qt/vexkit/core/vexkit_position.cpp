/*
 * Turns position expressions into plot pixels. An expression is cut at its signs into terms, and
 * each term is applied in turn to a running position, with the x and y axes sharing one code path.
 * The result of a term is checked before it replaces the running position, so a failing term
 * leaves the sum of the earlier ones. World, fraction and box-edge terms depend on the current
 * scales, size and margins of the viewport record, so results go stale when those change.
 */
#include "vexkit_position.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VexViewport.h"
#include "gx_error.h"
#include "vexkit_transform.h"

namespace {

// While this is null, "r" terms succeed without moving the position.
VexkitTextBoxMeasure textBoxMeasure = nullptr;

enum class Axis { X, Y };

// Which way a term reads: a named edge, a value with a unit suffix, or pixels.
struct TermWords {
    const char* far_edge;   // "right" / "top"
    const char* near_edge;  // "left" / "bottom"
    const char* box_far;    // "fright" / "ftop"
    const char* box_near;   // "fleft" / "fbottom"
};

const TermWords xWords = {"right", "left", "fright", "fleft"};
const TermWords yWords = {"top", "bottom", "ftop", "fbottom"};

// The number in front of a one-letter unit suffix, read with atof.
double suffixNumber(const char* term, size_t len)
{
    // The caller has already seen the unit letter, so len is at least 1. With no number in front
    // atof gives 0, so a bare "v" adds nothing.
    const std::string number(term, len - 1);
    return std::atof(number.c_str());
}

// Farther than this from the plot no position means anything; callers round
// positions to int pixels, which such values would overflow.
constexpr double kMaxPixels = 1e9;

// Edge words are compared whole, sign included, so a word matches only as the first term: "top+10"
// works, "10+top" fails. The scales are fetched for every term, so even a plain pixel count fails
// when they are not available.
int applyTerm(Axis axis, VexviewportItem* vp, const char* term, double* pixels,
              VexText* relative)
{
    int w, h;
    double xstart, xend, xscale, ystart, yend, yscale;
    if (vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) != 0)
        return -1;

    const bool isX = axis == Axis::X;
    const TermWords& words = isX ? xWords : yWords;
    const int size = isX ? w : h;

    if (strcmp(term, words.far_edge) == 0) {
        *pixels += size;
        return 0;
    }
    if (strcmp(term, words.near_edge) == 0)
        return 0;
    // The origin is the plot's corner, not the box's, hence the margin is taken off: a box 500
    // wide with mleft 60 puts "fright" at 440.
    if (strcmp(term, words.box_far) == 0) {
        *pixels += isX ? vp->header.x2 - vp->header.x1 - vp->mleft
                       : vp->header.y2 - vp->header.y1 - vp->mbottom;
        return 0;
    }
    if (strcmp(term, words.box_near) == 0) {
        *pixels += isX ? -vp->mleft : -vp->mbottom;
        return 0;
    }

    const size_t len = strlen(term);
    const char unit = len > 0 ? term[len - 1] : '\0';
    if (unit == 'd') {
        double v = suffixNumber(term, len);
        const int mode = isX ? vp->xmode : vp->ymode;
        // On a log axis the start bound is compared in powers of ten, so "100d" becomes 2 first;
        // zero and negative values have no logarithm and fail.
        if (mode == VEX_MODE_LOG) {
            if (v <= 0.0)
                return -1;
            v = log10(v);
        }
        *pixels += isX ? w * xscale * (v - xstart) : h * yscale * (v - ystart);
        return 0;
    }
    if (unit == 'v') {
        *pixels += size * suffixNumber(term, len);
        return 0;
    }
    if (unit == 'r') {
        // Assigns instead of adding, so earlier terms are lost. For a text at x 100 with width 40,
        // "-1r" gives 60 and a following "-1" makes it 59.
        if (relative && textBoxMeasure) {
            const double f = suffixNumber(term, len);
            double rx, ry;
            int rw, rh;
            textBoxMeasure(relative, &rx, &ry, &rw, &rh);
            *pixels = isX ? rw * f + rx : rh * f + ry;
        }
        return 0;
    }

    int count = 0;
    if (vexkit_GetPixels(term, &count) != 0)
        return -1;
    *pixels += count;
    return 0;
}

// One term on top of *pixels; a result that is no usable pixel position
// ("infv", "1e300v", "nand") fails and leaves *pixels as it was.
int evaluateTerm(Axis axis, VexviewportItem* vp, const char* term, double* pixels,
                 VexText* relative)
{
    if (!term)
        term = "";
    double next = *pixels;
    if (applyTerm(axis, vp, term, &next, relative) != 0)
        return -1;
    // The finite test is needed besides the limit, because a NaN compares false with kMaxPixels
    // and would pass.
    if (!std::isfinite(next) || std::fabs(next) > kMaxPixels) {
        gx_complain(0, "vexkit_get_pixels: %s gives no usable pixel position\n", term);
        return -1;
    }
    *pixels = next;
    return 0;
}

// Splits an expression into signed terms and evaluates each in turn.
int evaluateExpression(Axis axis, VexviewportItem* vp, const char* expr, double* pixels,
                       VexText* relative)
{
    *pixels = 0.0;
    if (!expr)
        return 0;
    char term[VEXKIT_POSITION_TERM_MAX + 1];
    size_t len = 0;
    // Ends the current term and empties the buffer for the next. A leading sign flushes an empty
    // term, which must not fail.
    auto flush = [&]() {
        term[len] = '\0';
        // An empty term counts as 0.
        const int rc = len == 0 ? 0 : evaluateTerm(axis, vp, term, pixels, relative);
        len = 0;
        return rc;
    };
    for (const char* p = expr; *p; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\t')
            continue;
        // The sign is stored after the flush and so opens the next term: with a plot 300 wide,
        // "1.0v-2" gives 300, then 298. A sign in an exponent splits as well, so "1e-2" is read as
        // "1e" and "-2" and fails.
        if (c == '+' || c == '-') {
            if (flush() != 0)
                return -1;
        }
        // The buffer has one more place than this limit, kept for the terminator that flush
        // writes.
        if (len == VEXKIT_POSITION_TERM_MAX) {
            gx_complain(0, "vexkit_get_pixels: term longer than %d characters in '%.40s...'\n",
                        VEXKIT_POSITION_TERM_MAX, expr);
            return -1;
        }
        term[len++] = c;
    }
    return flush();
}

}  // namespace

int vexkit_get_pixels(VexviewportItem* vp, const char* xstr, const char* ystr, double* xpixels,
                      double* ypixels, VexText* relative)
{
    *xpixels = 0.0;
    *ypixels = 0.0;
    // When x fails, y is not evaluated and stays 0.
    if (evaluateExpression(Axis::X, vp, xstr, xpixels, relative) != 0)
        return -1;
    return evaluateExpression(Axis::Y, vp, ystr, ypixels, relative);
}

// Takes a single term as it stands, without splitting at signs or skipping blanks, and starts from
// the value the caller left in *xpixels.
int vexkit_get_xpixel(VexviewportItem* vp, const char* xstr, double* xpixels, VexText* relative)
{
    return evaluateTerm(Axis::X, vp, xstr, xpixels, relative);
}

int vexkit_get_ypixel(VexviewportItem* vp, const char* ystr, double* ypixels, VexText* relative)
{
    return evaluateTerm(Axis::Y, vp, ystr, ypixels, relative);
}

int vexkit_GetPixels(const char* str, int* pixels)
{
    *pixels = 0;
    if (!str || !*str)
        return 0;
    const char last = str[strlen(str) - 1];
    if (last == 'c' || last == 'i' || last == 'm' || last == 'p') {
        gx_complain(0, "vexkit_GetPixels: %s not implemented\n", str);
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    const float v = strtof(str, &end);
    // Out-of-range or non-finite counts cannot be rounded into an int.
    if (end == str || *end != '\0' || !std::isfinite(v) || std::fabs(v) > INT_MAX / 2) {
        gx_complain(0, "vexkit_GetPixels: Cannot recognize %s\n", str);
        return -1;
    }
    *pixels = v >= 0.0f ? static_cast<int>(v + 0.5f) : static_cast<int>(v - 0.5f);
    return 0;
}

void vexkit_set_text_box_measure(VexkitTextBoxMeasure measure)
{
    textBoxMeasure = measure;
}
