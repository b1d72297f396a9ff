// Pen and brush set-up, and the process-wide segment buffer that joins many
// short segments into few polylines (stroke mode) or one polygon (fill mode)
// before they reach Qt. Painting thread only.
#pragma once

class QColor;
class QPainter;
class QPointF;
struct VexviewportItem;

// Pen of `color` with the given width, Qt::PenStyle and Qt::PenJoinStyle
// values, handed to QPen unchanged. Returns 0.
int vexkit_setup_line(QPainter& painter, const QColor& color, int linewidth, int linestyle,
                      int joinstyle);

// Device pixels per logical pixel of the device the painter paints on (2 on a
// screen at scale factor 2; 1 on a page or an image of its own pixels).
double vexkit_device_pixel_ratio(const QPainter& painter);

// Map lines are drawn in the device's own pixels: on a high-density device
// the painter's pen of width n becomes n device pixels wide (a width of 0
// is one device pixel already). Nothing changes at ratio 1.
void vexkit_device_line_width(QPainter& painter);

// No pen, solid brush of `color`. Returns 0.
int vexkit_setup_fill(QPainter& painter, const QColor& color);

// Buffers the segment (fx1, fy1) -> (fx2, fy2) given in plot-area fractions
// with y upwards ((0, 0) bottom-left, (1, 1) top-right). w, h: plot-area size
// in pixels; both 0 takes it from the viewport record (nothing is done when
// it is under 3 pixels either way). fill 0 strokes with the painter's pen,
// otherwise collects one polygon for the painter's brush (odd-even rule),
// bridging gaps between pieces that end and start on the plot frame by
// walking the frame clockwise. flush non-zero draws what is collected for
// that mode (the coordinates are ignored). debug prints the pixel segment.
void vexkit_buffer_draws(QPainter& painter, int fill, int flush, VexviewportItem* vp, int w, int h,
                         double fx1, double fy1, double fx2, double fy2, int debug);

// The worker behind vexkit_buffer_draws, on pixel coordinates.
void vexkit_buffer_qtdraws(QPainter& painter, int fill, int flush, VexviewportItem* vp, double x1,
                           double y1, double x2, double y2, int debug);

// Makes room for one more point after fnpts points in a malloc'ed fill
// buffer (capacity 1000, doubled as needed). 0, or -1 after a complaint.
int vexkit_set_fpoints(int fnpts, int* fpoints_size, QPointF** fpoints);
