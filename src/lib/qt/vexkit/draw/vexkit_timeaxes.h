// A time axis along x: vertical lines across the plot at nice time steps and,
// under the plot, a time label per step with an optional date label below it.
// Values up to 100000 are plain seconds; larger ones are epoch times.
#pragma once

class QColor;
class QFont;
class QPainter;
struct VexviewportItem;

// Draws the lines (linewidth < 0: none) with `linecolor` and Qt pen style
// `linestyle`, and the labels in `font` and `fontcolor`: the upper line by
// `label_time_format`, the lower by `label_date_format` (strftime codes of
// gx_epoch2str). An absent or empty time format draws no labels, an absent
// or empty date format no lower line. Returns 0, or -1 when the plot cannot
// be scaled.
int vexkit_make_xtime_axes(QPainter& painter, VexviewportItem* vp, const QFont& font,
                           const QColor& linecolor, int linewidth, int linestyle,
                           const QColor& fontcolor, const char* label_time_format,
                           const char* label_date_format);
