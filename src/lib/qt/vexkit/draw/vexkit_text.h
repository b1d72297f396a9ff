// Text on a viewport: measuring, pen and font set-up, justification codes,
// and drawing at a position in plot pixels (x rightwards from the plot
// area's left edge, y upwards from its bottom edge) or at a world point.
// Texts are UTF-8.
#pragma once

class QColor;
class QFont;
class QPainter;
class QPainterPath;
struct VexviewportItem;

// Justification code: the first letter names the anchor's side ("n", "s",
// "e", "w", "c"), a second "e" or "w" after "n" or "s" its corner. jx is the
// share of the width left of the anchor, jy the share of the height below it;
// anything else is bottom left (0, 0). Returns 0.
int vexkit_parse_justification(const char* just, double* jx, double* jy);

// Painter font `font`, default pen of `color`. Returns 0. On a device of
// another resolution than the screen's the font keeps the pixel size the
// measuring functions give, so that texts fit the boxes laid out for them.
int vexkit_setup_text(QPainter& painter, const QColor& color, const QFont& font);

// Width of the text's bounding rectangle and the font's ascent. Returns 0.
int vexkit_get_metrics(const QFont& font, const char* text, int* w, int* h);

// Bounding-rectangle width and height of the text, and the font's ascent
// and descent. Returns 0.
int vexkit_fontmetrics(const QFont& font, const char* string, int* str_w, int* str_h, int* ascent,
                       int* descent);

// Draws `text` with the painter's pen and font (set them with
// vexkit_setup_text) so that the justification's anchor lies at plot pixel
// (x, y); the height used is the font's ascent, so the bottom is the
// baseline. A non-zero angle (degrees, clockwise on screen) turns the text
// about the anchor. An absent or empty text draws nothing.
void vexkit_draw_text(QPainter& painter, VexviewportItem* vp, const QFont& font, double x, double y,
                      const char* just, double angle, const char* text);

// Draws `text` in `text_color`, in a box 10 pixels wider than the text and
// taller than the font's ascent (or `width` by `height` when these are > 0),
// filled with `background` and outlined with `outline` when given. The
// justification places the text (tight height), or the box when its third
// letter is "b". show_not_symbol strikes the box through. When a box is
// drawn and `path` is given, *path receives the box outline (the caller owns
// it); otherwise *path is left alone. xbb, ybb receive (x, y), wbb, hbb the
// box size. Rotated texts (angle != 0) get no box and leave the outputs alone.
void vexkit_draw_text2(QPainter& painter, VexviewportItem* vp, const QFont& font,
                       const QColor& text_color, const QColor* background, const QColor* outline,
                       double x, double y, int width, int height, const char* just, double angle,
                       const char* text, int show_not_symbol, QPainterPath** path, double* xbb,
                       double* ybb, int* wbb, int* hbb);

// Draws `text` at world point (xpt, ypt) shifted by (xsh, ysh) pixels, only
// when the point lies on the plot area (edges included).
void vexkit_scaletext_draw(QPainter& painter, VexviewportItem* viewport, double xpt, double ypt,
                           double xsh, double ysh, const QFont& font, const char* justification,
                           double angle, const char* text);
