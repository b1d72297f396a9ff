// The sprite blend in plain C++ for any processor: Qt's own scalar
// arithmetic, BYTE_MUL and SourceOver as qt_blend_argb32_on_argb32 has them.
#include "vexkit_sprite_blend_p.h"

using namespace vexkit_blend;

namespace {

// Qt's BYTE_MUL: each channel times a/255, rounded as Qt rounds it.
inline quint32 byte_mul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// SourceOver of a source pixel already faded by the opacity. The sum is a
// plain 32-bit addition, as in Qt.
inline quint32 over(quint32 s, quint32 d)
{
    return s + byte_mul(d, 255 - (s >> 24));
}

void blend_row(quint32* dst, const quint32* src, int n, int alpha)
{
    if (alpha == 256) {
        for (int i = 0; i < n; ++i)
            dst[i] = over(src[i], dst[i]);
        return;
    }
    const quint32 a = static_cast<quint32>(blend_alpha(alpha));
    for (int i = 0; i < n; ++i)
        dst[i] = over(byte_mul(src[i], a), dst[i]);
}

}  // namespace

void vexkit_blend_sprites_scalar(uchar* bits, qsizetype bpl, const QRect& clip,
                                 const VexSpriteStamp* stamps, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const VexSpriteStamp& s = stamps[k];
        QRect box;
        if (s.alpha <= 0 || !stamp_box(s, clip, &box))
            continue;
        for (int y = box.top(); y <= box.bottom(); ++y)
            blend_row(dst_row(bits, bpl, box.left(), y), src_row(s, box.left(), y), box.width(),
                      s.alpha);
    }
}
