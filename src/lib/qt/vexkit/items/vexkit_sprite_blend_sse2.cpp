// The sprite blend four pixels at a time with SSE2, which every x86-64
// processor has: Qt's arithmetic on 16-bit channels.
#include "vexkit_sprite_blend_p.h"

#if defined(VEXKIT_BLEND_SSE2)

#include <emmintrin.h>

using namespace vexkit_blend;

namespace {

// byte_mul on 16-bit channels (two pixels per register), factors per lane.
inline __m128i byte_mul16(__m128i v, __m128i a)
{
    const __m128i half = _mm_set1_epi16(0x80);
    v = _mm_mullo_epi16(v, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
}

// Four pixels: s = the source faded by `alpha16` (null for an opacity of
// 256), then SourceOver onto d.
inline __m128i over4(__m128i s, __m128i d, const __m128i* alpha16)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i ff = _mm_set1_epi16(0xff);
    if (alpha16) {
        const __m128i lo = byte_mul16(_mm_unpacklo_epi8(s, zero), *alpha16);
        const __m128i hi = byte_mul16(_mm_unpackhi_epi8(s, zero), *alpha16);
        s = _mm_packus_epi16(lo, hi);
    }
    const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    const __m128i ilo = _mm_sub_epi16(ff, _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xff), 0xff));
    const __m128i ihi = _mm_sub_epi16(ff, _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xff), 0xff));
    const __m128i dlo = byte_mul16(_mm_unpacklo_epi8(d, zero), ilo);
    const __m128i dhi = byte_mul16(_mm_unpackhi_epi8(d, zero), ihi);
    return _mm_add_epi32(s, _mm_packus_epi16(dlo, dhi));
}

void blend_row(quint32* dst, const quint32* src, int n, const __m128i* alpha16)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), over4(s, d, alpha16));
    }
    if (i == n)
        return;
    // The last one to three pixels through a register of four; the rest
    // of it is never stored.
    const int rest = n - i;
    auto load = [rest](const quint32* p) {
        const __m128i first = _mm_cvtsi32_si128(static_cast<int>(p[0]));
        if (rest == 1)
            return first;
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return rest == 2 ? two : _mm_unpacklo_epi64(two, _mm_cvtsi32_si128(static_cast<int>(p[2])));
    };
    const __m128i r = over4(load(src + i), load(dst + i), alpha16);
    if (rest == 1) {
        dst[i] = static_cast<quint32>(_mm_cvtsi128_si32(r));
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), r);
    if (rest == 3)
        dst[i + 2] = static_cast<quint32>(_mm_cvtsi128_si32(_mm_srli_si128(r, 8)));
}

}  // namespace

void vexkit_blend_sprites_sse2(uchar* bits, qsizetype bpl, const QRect& clip,
                               const VexSpriteStamp* stamps, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const VexSpriteStamp& s = stamps[k];
        QRect box;
        if (s.alpha <= 0 || !stamp_box(s, clip, &box))
            continue;
        const __m128i a16 = _mm_set1_epi16(static_cast<short>(blend_alpha(s.alpha)));
        const __m128i* alpha = s.alpha == 256 ? nullptr : &a16;
        for (int y = box.top(); y <= box.bottom(); ++y)
            blend_row(dst_row(bits, bpl, box.left(), y), src_row(s, box.left(), y), box.width(), alpha);
    }
}

#endif
