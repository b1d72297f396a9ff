// The sprite blend for each instruction set, one file each; the blend's
// entry (vexkit_sprite_blend.cpp) picks one at run time. All give the same
// bytes. Internal.
#pragma once

#include <QRect>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>

#include "vexkit_sprite_blend.h"

#if defined(__SSE2__)
#define VEXKIT_BLEND_SSE2 1
#endif
// The AVX2 code is compiled per function (a target attribute) rather than
// per file: a file built for AVX2 may leave the linker an AVX2 copy of an
// inline function that other files call on any processor.
#if defined(__GNUC__) && defined(__x86_64__)
#define VEXKIT_BLEND_AVX2 1
#endif

// Each blends the stamps in order into the rows of `clip` (not empty).
Q_DECL_HIDDEN void vexkit_blend_sprites_scalar(uchar* bits, qsizetype bpl, const QRect& clip,
                                               const VexSpriteStamp* stamps, size_t count);
#if defined(VEXKIT_BLEND_SSE2)
Q_DECL_HIDDEN void vexkit_blend_sprites_sse2(uchar* bits, qsizetype bpl, const QRect& clip,
                                             const VexSpriteStamp* stamps, size_t count);
#endif
#if defined(VEXKIT_BLEND_AVX2)
Q_DECL_HIDDEN void vexkit_blend_sprites_avx2(uchar* bits, qsizetype bpl, const QRect& clip,
                                             const VexSpriteStamp* stamps, size_t count);
// Whether this processor runs the AVX2 code.
Q_DECL_HIDDEN bool vexkit_cpu_has_avx2();
#endif

namespace vexkit_blend {

// The part of stamp `s` inside `clip`; false when none.
inline bool stamp_box(const VexSpriteStamp& s, const QRect& clip, QRect* box)
{
    const int x1 = std::max(s.x, clip.left()), x2 = std::min(s.x + s.width, clip.right() + 1);
    const int y1 = std::max(s.y, clip.top()), y2 = std::min(s.y + s.height, clip.bottom() + 1);
    if (x1 >= x2 || y1 >= y2)
        return false;
    *box = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    return true;
}

inline quint32* dst_row(uchar* bits, qsizetype bpl, int x, int y)
{
    return reinterpret_cast<quint32*>(bits + static_cast<qsizetype>(y) * bpl) + x;
}

inline const quint32* src_row(const VexSpriteStamp& s, int x, int y)
{
    return reinterpret_cast<const quint32*>(s.bits + static_cast<qsizetype>(y - s.y) * s.bpl) + (x - s.x);
}

// Qt's opacity of 1/256 steps as its blend uses it: 0..255.
inline int blend_alpha(int alpha)
{
    return (alpha * 255) >> 8;
}

}  // namespace vexkit_blend
