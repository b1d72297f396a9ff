// Symbol images blended into raster images byte for byte as Qt blends them:
// the entry, which hands each call to the widest code the processor runs
// (vexkit_sprite_blend_avx2.cpp, _sse2.cpp, or the portable _scalar.cpp).
#include "vexkit_sprite_blend.h"

#include <algorithm>

#include "gx_reference_p.h"
#include "vexkit_sprite_blend_p.h"

namespace {

using BlendSprites = void (*)(uchar*, qsizetype, const QRect&, const VexSpriteStamp*, size_t);

BlendSprites blend_code()
{
    if (gx_reference(GxReference::SpriteBlendScalar))
        return vexkit_blend_sprites_scalar;
#if defined(VEXKIT_BLEND_AVX2)
    if (vexkit_cpu_has_avx2() && !gx_reference(GxReference::SpriteBlendSse2))
        return vexkit_blend_sprites_avx2;
#endif
#if defined(VEXKIT_BLEND_SSE2)
    return vexkit_blend_sprites_sse2;
#else
    return vexkit_blend_sprites_scalar;
#endif
}

}  // namespace

int vexkit_sprite_alpha(double opacity)
{
    // QPainter clamps its opacity to 0..1; the raster engine truncates it
    // to 1/256.
    return static_cast<int>(std::clamp(opacity, 0.0, 1.0) * 256);
}

void vexkit_blend_sprites(uchar* bits, qsizetype bpl, const QRect& clip, const VexSpriteStamp* stamps,
                          size_t count)
{
    if (clip.isEmpty())
        return;
    blend_code()(bits, bpl, clip, stamps, count);
}
