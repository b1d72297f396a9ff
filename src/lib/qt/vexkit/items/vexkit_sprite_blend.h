// Blending premultiplied symbol images straight into a 32-bit raster image,
// with the integer arithmetic of Qt's raster engine for SourceOver image
// drawing (qt_blend_argb32_on_argb32), so the bytes are the ones
// QPainter::drawImage writes.
#pragma once

#include <QRect>
#include <QtGlobal>

// One premultiplied ARGB32 image placed at device pixel (x, y).
struct VexSpriteStamp {
    const uchar* bits;  // first row of the image
    int bpl;            // bytes per image row
    int width, height;
    int x, y;           // device pixel of the image's top-left corner
    int alpha;          // painter opacity as Qt holds it: 0..256
};

// QPainter's opacity as the raster engine uses it for image drawing.
int vexkit_sprite_alpha(double opacity);

// Blends the stamps in order into the rows of `clip` (device pixels, inside
// the image) of a Format_ARGB32_Premultiplied or Format_RGB32 image, with
// the widest vector unit the processor has.
void vexkit_blend_sprites(uchar* bits, qsizetype bpl, const QRect& clip, const VexSpriteStamp* stamps,
                          size_t count);
