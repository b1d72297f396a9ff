// The sprite blend eight pixels at a time with AVX2, for processors that
// have it: the SSE2 arithmetic on registers twice as wide.
#include "vexkit_sprite_blend_p.h"

#if defined(VEXKIT_BLEND_AVX2)

#include <immintrin.h>

using namespace vexkit_blend;

namespace {

// Symbol images are many and small, each row a cache line or two apart
// from the next: asking for a stamp's rows a few stamps ahead overlaps
// their fetches with the blending.
constexpr size_t kAhead = 4;

// One prefetch per row asks for the cache line that holds the row's first byte. A prefetch is a
// hint and never faults, so stamps that turn out to lie outside the clip may be asked for too.
inline void prefetch_source(const VexSpriteStamp& s)
{
    for (int y = 0; y < s.height; ++y)
        __builtin_prefetch(s.bits + static_cast<qsizetype>(y) * s.bpl);
}

__attribute__((target("avx2"))) inline __m256i byte_mul16x(__m256i v, __m256i a)
{
    // Each 16-bit lane holds one channel. The largest sum, 65025 + 254 + 128 = 65407, still fits
    // an unsigned lane. For 200 times 128 it is 25600 + 100 + 128 = 25828, and the shift gives
    // 100.
    const __m256i half = _mm256_set1_epi16(0x80);
    v = _mm256_mullo_epi16(v, a);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), half), 8);
}

__attribute__((target("avx2"))) inline __m256i over8(__m256i s, __m256i d, bool faded, __m256i alpha16)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ff = _mm256_set1_epi16(0xff);
    if (faded) {
        const __m256i lo = byte_mul16x(_mm256_unpacklo_epi8(s, zero), alpha16);
        const __m256i hi = byte_mul16x(_mm256_unpackhi_epi8(s, zero), alpha16);
        s = _mm256_packus_epi16(lo, hi);
    }
    // The unpacks work inside each 128-bit half, so slo holds pixels 0, 1, 4, 5 and shi 2, 3, 6,
    // 7. The pack works by halves too and puts them back in order.
    const __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
    // Shuffle 0xff copies a pixel's fourth word, its alpha, over all four of its channels.
    const __m256i ilo = _mm256_sub_epi16(ff, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xff), 0xff));
    const __m256i ihi = _mm256_sub_epi16(ff, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xff), 0xff));
    const __m256i dlo = byte_mul16x(_mm256_unpacklo_epi8(d, zero), ilo);
    const __m256i dhi = byte_mul16x(_mm256_unpackhi_epi8(d, zero), ihi);
    // A 32-bit addition, as in the scalar over(): a bytewise one would give other bytes where a
    // channel's sum passes 255.
    return _mm256_add_epi32(s, _mm256_packus_epi16(dlo, dhi));
}

__attribute__((target("avx2"))) inline void blend_row(quint32* dst, const quint32* src, int n,
                                                       bool faded, __m256i a16)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over8(sv, dv, faded, a16));
    }
    if (i == n)
        return;
    // The last pixels through a mask: the others are neither read nor written.
    const __m256i mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // With n = 11 the loop stops at i = 8, and lanes 0, 1 and 2 of the mask are set.
    auto* d = reinterpret_cast<int*>(dst + i);
    const __m256i sv = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask);
    const __m256i dv = _mm256_maskload_epi32(d, mask);
    _mm256_maskstore_epi32(d, mask, over8(sv, dv, faded, a16));
}

}  // namespace

__attribute__((target("avx2"))) void vexkit_blend_sprites_avx2(uchar* bits, qsizetype bpl,
                                                               const QRect& clip,
                                                               const VexSpriteStamp* stamps,
                                                               size_t count)
{
    // Array order matters: where stamps overlap, the later one is blended over the earlier.
    for (size_t k = 0; k < count; ++k) {
        const VexSpriteStamp& s = stamps[k];
        if (k + kAhead < count)
            prefetch_source(stamps[k + kAhead]);
        QRect box;
        if (s.alpha <= 0 || !stamp_box(s, clip, &box))
            continue;
        // An alpha of 256 gives the factor 255, which leaves each byte as it is, so the fade can
        // be left out.
        const bool faded = s.alpha != 256;
        const __m256i a16 = _mm256_set1_epi16(static_cast<short>(blend_alpha(s.alpha)));
        for (int y = box.top(); y <= box.bottom(); ++y)
            blend_row(dst_row(bits, bpl, box.left(), y), src_row(s, box.left(), y), box.width(), faded,
                      a16);
    }
}

bool vexkit_cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif
