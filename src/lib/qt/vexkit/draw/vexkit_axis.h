// Lines that mark axis values: tick marks (short extents at the frame) and
// grid lines (extent 0 to 1). Each call draws a small set, then a big set;
// the values are decades and their multiples on logarithmic axes, nice values
// on linear and time axes, meridians and parallels on equidistant maps.
#pragma once

class QColor;
class QPainter;
struct VexviewportItem;

// Lines of constant x. Each set has its colour (null: set off), width
// (negative: set off), Qt pen style, preferred increment (0: automatic) and
// extent fy1..fy2 as fractions of the plot height (0 bottom, 1 top; outside
// 0..1 reaches beyond the frame). mindx: smallest pixel spacing of big lines.
// On an equidistant map whole meridians are drawn instead.
void vexkit_draw_xaxis_stuff(QPainter& painter, VexviewportItem* vp, const QColor* color,
                             int linewidth, int linestyle, double incr, double fy1, double fy2,
                             const QColor* color_small, int linewidth_small, int linestyle_small,
                             double incr_small, double fy1_small, double fy2_small, double mindx);

// Lines of constant y, extents fx1..fx2 as fractions of the plot width;
// parallels on an equidistant map.
void vexkit_draw_yaxis_stuff(QPainter& painter, VexviewportItem* vp, const QColor* color,
                             int linewidth, int linestyle, double incr, double fx1, double fx2,
                             const QColor* color_small, int linewidth_small, int linestyle_small,
                             double incr_small, double fx1_small, double fx2_small, double mindy);
