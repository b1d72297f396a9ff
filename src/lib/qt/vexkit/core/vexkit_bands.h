// Painting in bands of rows on the worker pool, straight into the raster
// image a painter paints on (an image, or the backing store a widget's paint
// goes to). Each band has a painter of its own on its rows, placed and
// clipped as the original, so that painting every shape that reaches a band,
// in order, leaves the pixels one painter would leave.
#pragma once

#include <QPainter>
#include <QRect>
#include <QTransform>

#include <functional>

class QImage;

struct VexBandTarget {
    QImage* image = nullptr;  // the pixels the painter writes
    QRect clip;               // device pixels the painter may change
    QTransform device;        // logical to device: a whole-pixel translation
    QPainter::RenderHints hints;
    double opacity = 1.0;
};

// Whether `painter` paints SourceOver into a plain 32-bit raster image by
// whole pixels, clipped to one rectangle (the repainted region of a widget
// included), within `range` device pixels of the origin; fills `target`.
bool vexkit_band_target(const QPainter& painter, double range, VexBandTarget* target);

// Calls paint(band, top, rows) for bands of at least `min_rows` rows of the
// target's clip on the worker pool, each with a painter whose logical
// coordinates are the original's; false (nothing painted) when there would
// be fewer than two bands.
bool vexkit_paint_bands(const VexBandTarget& target, int min_rows,
                        const std::function<void(QPainter& band, int top, int rows)>& paint);

// painter.drawImage(at, image) in bands on the worker pool, for an image
// drawn by whole pixels; false (nothing drawn) where bands cannot paint
// what the painter would (see vexkit_band_target) or would not pay.
bool vexkit_draw_image_bands(QPainter& painter, const QPoint& at, const QImage& image);
// painter.fillRect(rect, color) the same way.
bool vexkit_fill_rect_bands(QPainter& painter, const QRect& rect, const QColor& color);
// Sets every byte of `image`'s pixels to zero, rows shared out over the
// worker pool.
void vexkit_clear_image(QImage& image);
