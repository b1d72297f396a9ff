// Symbol images blended into raster images byte for byte as Qt blends them.
#include "vexkit_sprite_blend.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if !defined(__SSE2__)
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
#endif

#if defined(__SSE2__)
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
#endif

#if defined(__SSE2__)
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
#else
void blend_row(quint32* dst, const quint32* src, int n, int alpha)
{
    if (alpha == 256) {
        for (int i = 0; i < n; ++i)
            dst[i] = over(src[i], dst[i]);
        return;
    }
    const quint32 a = static_cast<quint32>(alpha * 255) >> 8;
    for (int i = 0; i < n; ++i)
        dst[i] = over(byte_mul(src[i], a), dst[i]);
}
#endif

}  // namespace

int vexkit_sprite_alpha(double opacity)
{
    // QPainter clamps its opacity to 0..1; the raster engine truncates it
    // to 1/256.
    return static_cast<int>(std::clamp(opacity, 0.0, 1.0) * 256);
}

namespace {

// The part of stamp `s` inside [cx1, cx2) x [cy1, cy2); false when none.
bool stamp_box(const VexSpriteStamp& s, int cx1, int cx2, int cy1, int cy2, QRect* box)
{
    const int x1 = std::max(s.x, cx1), x2 = std::min(s.x + s.width, cx2);
    const int y1 = std::max(s.y, cy1), y2 = std::min(s.y + s.height, cy2);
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

#if defined(__GNUC__) && defined(__x86_64__)
#define VEXKIT_BLEND_AVX2 1
// Symbol images are many and small, each row a cache line or two apart
// from the next: asking for a stamp's rows a few stamps ahead overlaps
// their fetches with the blending.
constexpr size_t kAhead = 4;
inline void prefetch_source(const VexSpriteStamp& s)
{
    for (int y = 0; y < s.height; ++y)
        __builtin_prefetch(s.bits + static_cast<qsizetype>(y) * s.bpl);
}

// The same arithmetic eight pixels at a time, for processors that have it.
__attribute__((target("avx2"))) inline __m256i byte_mul16x(__m256i v, __m256i a)
{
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
    const __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
    const __m256i ilo = _mm256_sub_epi16(ff, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xff), 0xff));
    const __m256i ihi = _mm256_sub_epi16(ff, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xff), 0xff));
    const __m256i dlo = byte_mul16x(_mm256_unpacklo_epi8(d, zero), ilo);
    const __m256i dhi = byte_mul16x(_mm256_unpackhi_epi8(d, zero), ihi);
    return _mm256_add_epi32(s, _mm256_packus_epi16(dlo, dhi));
}

__attribute__((target("avx2"))) inline void blend_row_avx2(quint32* dst, const quint32* src, int n,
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
    auto* d = reinterpret_cast<int*>(dst + i);
    const __m256i sv = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), mask);
    const __m256i dv = _mm256_maskload_epi32(d, mask);
    _mm256_maskstore_epi32(d, mask, over8(sv, dv, faded, a16));
}

__attribute__((target("avx2"))) void blend_stamps_avx2(uchar* bits, qsizetype bpl, int cx1, int cx2,
                                                       int cy1, int cy2, const VexSpriteStamp* stamps,
                                                       size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const VexSpriteStamp& s = stamps[k];
        if (k + kAhead < count)
            prefetch_source(stamps[k + kAhead]);
        QRect box;
        if (s.alpha <= 0 || !stamp_box(s, cx1, cx2, cy1, cy2, &box))
            continue;
        const bool faded = s.alpha != 256;
        const __m256i a16 = _mm256_set1_epi16(static_cast<short>((s.alpha * 255) >> 8));
        for (int y = box.top(); y <= box.bottom(); ++y)
            blend_row_avx2(dst_row(bits, bpl, box.left(), y), src_row(s, box.left(), y), box.width(),
                           faded, a16);
    }
}

bool has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

void vexkit_blend_sprites(uchar* bits, qsizetype bpl, const QRect& clip, const VexSpriteStamp* stamps,
                          size_t count)
{
    if (clip.isEmpty())
        return;
    const int cx1 = clip.left(), cx2 = clip.right() + 1;
    const int cy1 = clip.top(), cy2 = clip.bottom() + 1;
#if defined(VEXKIT_BLEND_AVX2)
    if (has_avx2() && !vexkit_blend_sse2_only) {
        blend_stamps_avx2(bits, bpl, cx1, cx2, cy1, cy2, stamps, count);
        return;
    }
#endif
    for (size_t k = 0; k < count; ++k) {
        const VexSpriteStamp& s = stamps[k];
        QRect box;
        if (s.alpha <= 0 || !stamp_box(s, cx1, cx2, cy1, cy2, &box))
            continue;
#if defined(__SSE2__)
        // Qt's opacity of 1/256 steps as its blend uses it: 0..255.
        const __m128i a16 = _mm_set1_epi16(static_cast<short>((s.alpha * 255) >> 8));
        const __m128i* alpha = s.alpha == 256 ? nullptr : &a16;
#else
        const int alpha = s.alpha;
#endif
        for (int y = box.top(); y <= box.bottom(); ++y)
            blend_row(dst_row(bits, bpl, box.left(), y), src_row(s, box.left(), y), box.width(), alpha);
    }
}

bool vexkit_blend_sse2_only = false;
