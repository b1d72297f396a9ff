// Band painting on the worker pool: the target painter's raster image and
// placement, a painter per band, and the whole-image blits, fills and
// clears the layers and the viewport make every frame.
#include "vexkit_bands.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "GxWorkerPool.h"

bool vexkit_band_target(const QPainter& painter, double range, VexBandTarget* target)
{
    const QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || engine->type() != QPaintEngine::Raster)
        return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if ((format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32 &&
         format != QImage::Format_RGB32) ||
        image->devicePixelRatioF() != 1.0 || image->height() > range)
        return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
        t.dy() != std::floor(t.dy()) || std::fabs(t.dx()) > range || std::fabs(t.dy()) > range)
        return false;
    QRect clip = image->rect();
    if (painter.hasClipping()) {
        const QRegion region = painter.clipRegion();
        if (region.rectCount() != 1)
            return false;
        clip &= t.mapRect(region.boundingRect());
    }
    // A widget paints only inside the region being repainted.
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() != 1)
            return false;
        clip &= system.boundingRect();
    }
    *target = VexBandTarget{image, clip, t, painter.renderHints(), painter.opacity()};
    return true;
}

bool vexkit_paint_bands(const VexBandTarget& target, int min_rows,
                        const std::function<void(QPainter& band, int top, int rows)>& paint)
{
    GxWorkerPool& pool = GxWorkerPool::shared();
    const QRect& clip = target.clip;
    const int bands = std::clamp(clip.height() / std::max(min_rows, 1), 1, 2 * pool.size());
    if (bands < 2 || pool.size() < 2)
        return false;
    const int rows = (clip.height() + bands - 1) / bands;
    QImage& image = *target.image;
    // The painter writes into the image's current buffer; so do the bands.
    uchar* bits = const_cast<uchar*>(image.constBits());
    const qsizetype bpl = image.bytesPerLine();
    std::atomic<int> next{0};
    pool.run([&](int, int) {
        for (int b = next++; b < bands; b = next++) {
            const int top = clip.top() + b * rows;
            const int height = std::min(rows, clip.bottom() + 1 - top);
            if (height <= 0)
                continue;
            QImage band(bits + top * bpl, image.width(), height, static_cast<int>(bpl),
                        image.format());
            QPainter painter(&band);
            painter.setRenderHints(target.hints);
            painter.setOpacity(target.opacity);
            painter.setClipRect(QRect(clip.left(), 0, clip.width(), height));
            painter.setTransform(QTransform::fromTranslate(target.device.dx(), target.device.dy() - top));
            paint(painter, top, height);
        }
    });
    return true;
}

namespace {

// Device rows a band of a blit or fill has at least: fewer cost more to
// hand over than to paint.
constexpr int kBlitRows = 32;
// Pixels under which a blit or fill stays on the painting thread.
constexpr qint64 kBlitPixels = 256 * 256;
// Coordinates within which a whole-pixel blit is placed exactly.
constexpr double kBlitRange = 1 << 20;

bool blit_target(const QPainter& painter, const QRect& logical, VexBandTarget* target)
{
    if (qint64(logical.width()) * logical.height() < kBlitPixels ||
        !vexkit_band_target(painter, kBlitRange, target))
        return false;
    target->clip &= target->device.mapRect(logical);
    return true;
}

}  // namespace

bool vexkit_draw_image_bands(QPainter& painter, const QPoint& at, const QImage& image)
{
    VexBandTarget target;
    if (image.isNull() || image.devicePixelRatioF() != 1.0 ||
        !blit_target(painter, QRect(at, image.size()), &target))
        return false;
    if (target.clip.isEmpty())
        return true;
    // Each band reads the same pixels through an image of its own.
    const QImage source(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                        image.format());
    return vexkit_paint_bands(target, kBlitRows,
                              [&](QPainter& band, int, int) { band.drawImage(at, source); });
}

bool vexkit_fill_rect_bands(QPainter& painter, const QRect& rect, const QColor& color)
{
    VexBandTarget target;
    if (!blit_target(painter, rect.normalized(), &target))
        return false;
    if (target.clip.isEmpty())
        return true;
    return vexkit_paint_bands(target, kBlitRows,
                              [&](QPainter& band, int, int) { band.fillRect(rect, color); });
}

void vexkit_clear_image(QImage& image)
{
    uchar* bits = image.bits();  // a shared image is copied first
    if (!bits)
        return;
    const size_t bpl = size_t(image.bytesPerLine());
    const size_t rows = size_t(image.height());
    const size_t chunk = std::max<size_t>(1, (1u << 18) / std::max<size_t>(bpl, 1));
    GxWorkerPool::shared().forChunks(rows, chunk, 2 * chunk, [&](size_t begin, size_t end) {
        std::memset(bits + begin * bpl, 0, (end - begin) * bpl);
    });
}
