// VexMapData's image: the plot area's ARGB image made from the selected
// grid resolution (the rows warped on the shared workers, VexMapDataWarp.cpp),
// and its blend onto the map.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "GxWorkerPool.h"
#include "VexMapData.h"
#include "gx_reference_p.h"
#include "vexkit_bands.h"

QImage* VexMapData::drawImage(int w, int h, int projection, double xleft, double xright,
                              double ybottom, double ytop, double lon0, double lat0,
                              double gamma_value, double lightmin_value)
{
    if (w < 1 || h < 1)
        return nullptr;
    // QImage addresses at most INT_MAX bytes.
    if (size_t(w) * size_t(h) > size_t(INT_MAX) / 4)
        return nullptr;
    const size_t need = size_t(w) * size_t(h) * 4;
    if (!image || w != width || h != height) {
        if (image_buf_size < need) {
            void* grown = realloc(image_buf, need);
            if (!grown)
                return nullptr;
            image_buf = static_cast<unsigned char*>(grown);
            image_buf_size = need;
        }
        delete image;
        image = new QImage(image_buf, w, h, QImage::Format_ARGB32);
        width = w;
        height = h;
    }
    // The slices clear their own rows, in parallel; without any slice to run
    // the image is cleared here.
    if (nthreads < 1)
        std::memset(image_buf, 0, need);

    gamma = gamma_value > 0.0 ? gamma_value : 1.0;
    lightmin = lightmin_value > 0.0 ? std::min(lightmin_value, 1.0) : 0.0;
    xmin = xleft;
    xmax = xright;
    ymin = ybottom;
    ymax = ytop;
    // A single column or row has no step; it shows the middle of the box.
    dx = width > 1 ? (xmax - xmin) / (width - 1) : 0.0;
    dy = height > 1 ? (ymax - ymin) / (height - 1) : 0.0;
    tran = projection;
    latr = lat0;
    lonr = lon0;

    // The warp takes what it can; the rest (and a renderer without threads,
    // whose image stays clear) goes through the reference.
    if (gx_reference(GxReference::MapImage) || nthreads < 1 ||
        !prepareWarp(mtc ? std::min(nthreads, mtc->size()) : 1)) {
        drawImageReference();
        return image;
    }
    if (mtc)
        mtc->run(job_, nthreads);
    else
        warpRows(0);
    return image;
}

void VexMapData::paintImage(QPainter& painter, int x, int y) const
{
    if (!image)
        return;
    // Every pixel the renderer writes is opaque or all zero, which read the
    // same premultiplied: blended over as such, without Qt's conversion of
    // each pixel, the picture is the same. The kept reference is Qt's own
    // blend of the stored image, which other opacities and modes need too.
    if (gx_reference(GxReference::MapImageBlend) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        painter.drawImage(x, y, *image);
        return;
    }
    const QImage premultiplied(image->constBits(), image->width(), image->height(),
                               image->bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    if (!gx_reference(GxReference::FrameBlits) &&
        vexkit_draw_image_bands(painter, QPoint(x, y), premultiplied))
        return;
    painter.drawImage(x, y, premultiplied);
}
