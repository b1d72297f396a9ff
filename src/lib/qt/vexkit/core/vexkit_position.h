// Position expressions: sums of terms such as "0.5v", "fbottom+10", "left-18",
// "1.0v-2" or "-1r-1", resolved to plot pixels (x rightwards from the plot
// area's left edge, y upwards from its bottom edge).
//
// Terms, x (y):
//   right (top)       the plot width (height)
//   left (bottom)     0
//   fright (ftop)     the far edge of the viewport's whole box
//   fleft (fbottom)   the near edge of the box: -mleft (-mbottom)
//   <n>d              world value n on the axis
//   <n>v              fraction n of the plot
//   <n>r              n box widths (heights) from the position of the text
//                     item `relative`; sets rather than adds
//   <n>               pixels, rounded half away from zero
// A '+' or '-' starts a new term; blanks are ignored. Words never carry a sign.
#pragma once

struct VexviewportItem;
class VexText;

// How the "r" unit measures a text item's box (position and size in plot
// pixels). Text items live above this layer, so the text widget registers it
// once at load time; internal to the library.
using VexkitTextBoxMeasure = void (*)(VexText* text, double* fx, double* fy, int* w, int* h);
__attribute__((visibility("hidden"))) void vexkit_set_text_box_measure(VexkitTextBoxMeasure measure);

// Longest single term, in characters.
constexpr int VEXKIT_POSITION_TERM_MAX = 511;

// Both results start at 0. 0, or -1 when a term fails (the results keep what
// the earlier terms gave). A term whose result is not finite or lies more
// than 1e9 pixels out fails with a report through gx_complain.
int vexkit_get_pixels(VexviewportItem* vp, const char* xstr, const char* ystr, double* xpixels,
                      double* ypixels, VexText* relative);

// One term, added to (or for "r" stored in) *xpixels / *ypixels. 0 or -1.
int vexkit_get_xpixel(VexviewportItem* vp, const char* xstr, double* xpixels, VexText* relative);
int vexkit_get_ypixel(VexviewportItem* vp, const char* ystr, double* ypixels, VexText* relative);

// A pixel count: a number rounded half away from zero. Unit suffixes c, i, m
// and p and trailing text are reported through gx_complain. 0 or -1.
int vexkit_GetPixels(const char* str, int* pixels);
