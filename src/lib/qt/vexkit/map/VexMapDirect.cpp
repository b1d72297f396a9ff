// VexMap in a direct paint (an export to a page) and on high-density
// devices: the map layers that fill a layer, drawn onto the render's
// painter, and a raster layer's image made once at the target's resolution.
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "PtrList.h"
#include "VexLayer.h"
#include "VexMap.h"
#include "VexMapData.h"

void VexMap::paintLayerDirect(QPainter& painter, VexLayer* layer)
{
    if (!map.viewport || !map.maplayers || !map.maplayer_definitions)
        return;
    for (void* p : *map.maplayers) {
        char* name = static_cast<char*>(p);
        VexMapLayerParams* params = maplayerParams(name);
        if (!params || params->vex_layer != layer || !params->visibility || params->opacity <= 0.0)
            continue;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, params->antialias != 0);
        draw(painter, name, params);
        painter.restore();
    }
}

void VexMap::drawImageDirect(QPainter& painter, VexMapLayerParams* params, int w, int h, int x0,
                             int y0, double degrees_per_pixel)
{
    // A page of a poster at its finest is still far below this.
    constexpr double kMaxPixels = 64.0 * 1024 * 1024;
    VexMapData* data = params->mapdata;
    const QRectF plot(x0, y0, w, h);
    QRectF part = plot;
    double gain = 1.0;
    const QPaintEngine* engine = painter.paintEngine();
    if (engine && engine->type() == QPaintEngine::Raster) {
        // Pixels: the warp at the device's own, and only for the part the
        // device holds (one band of a large picture).
        const QTransform t = painter.deviceTransform();
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        // The engine's device: painter.device() is the widget in a render.
        const QPaintDevice* device = engine->paintDevice();
        if (invertible && device)
            part = plot.intersected(back.mapRect(QRectF(0, 0, device->width(), device->height())));
        gain = std::sqrt(std::fabs(t.determinant()));
    } else {
        // A page: the imagery's own resolution.
        const GxMapDataFrame& frame = data->frame;
        if (frame.nresolutions > 0) {
            const double finest = std::fabs(frame.resolutions[frame.nresolutions - 1].degrees_per_pixel);
            if (finest > 0.0)
                gain = degrees_per_pixel / finest;
        }
        gain = std::max(gain, 1.0);
    }
    part = part.toAlignedRect().intersected(plot.toRect());
    if (part.isEmpty() || !(gain > 0.0))
        return;
    gain = std::min(gain, std::sqrt(kMaxPixels / (part.width() * part.height())));
    const int iw = std::max(1, int(std::lround(part.width() * gain)));
    const int ih = std::max(1, int(std::lround(part.height() * gain)));
    // The part's world box: the plane is linear in the plot's pixels.
    VexviewportItem* viewport = map.viewport;
    const double xs = (viewport->xright - viewport->xleft) / w;
    const double ys = (viewport->ytop - viewport->ybottom) / h;
    const double left = viewport->xleft + (part.left() - x0) * xs;
    const double right = viewport->xleft + (part.right() - x0) * xs;
    const double top = viewport->ytop - (part.top() - y0) * ys;
    const double bottom = viewport->ytop - (part.bottom() - y0) * ys;
    data->setResolution(degrees_per_pixel / gain);
    const QImage* image = data->drawImage(iw, ih, viewport->wtran, left, right, bottom, top,
                                          viewport->lonr, viewport->latr, 1.0, 0.0);
    if (!image)
        return;
    if (engine && engine->type() == QPaintEngine::Raster) {
        // One image pixel a device pixel: a plain blit. Its pixels are opaque
        // or all zero, which read the same premultiplied (as paintImage).
        QImage pixels(image->constBits(), image->width(), image->height(), image->bytesPerLine(),
                      QImage::Format_ARGB32_Premultiplied);
        pixels.setDevicePixelRatio(double(iw) / part.width());
        painter.save();
        painter.setClipRect(plot, Qt::IntersectClip);
        painter.drawImage(part.topLeft(), pixels);
        painter.restore();
        return;
    }
    // Opaque imagery goes onto a page without a transparency mask.
    bool opaque = true;
    for (int y = 0; y < image->height() && opaque; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image->constScanLine(y));
        for (int x = 0; x < image->width() && opaque; ++x)
            opaque = qAlpha(row[x]) == 255;
    }
    painter.save();
    painter.setClipRect(plot, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(part, opaque ? image->convertToFormat(QImage::Format_RGB32) : *image);
    painter.restore();
}
