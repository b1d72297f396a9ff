// The event store's system memory calls: mmap and madvise where the system
// has them, plain allocation and no hints where it has not (or when the
// PortableMemory switch asks for it).
#include "gxev_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "GxWorkerPool.h"
#include "gx_reference_p.h"

#if !defined(GXEV_NO_MMAN) && defined(__has_include)
#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#define GXEV_HAVE_MMAN 1
#endif
#endif

namespace {

[[maybe_unused]] constexpr uintptr_t kHuge = 2 << 20;

// Division instead of bit masks, so `to` need not be a power of two: 5000 rounded up to 4096 gives
// 8192.
uintptr_t roundUp(uintptr_t v, uintptr_t to) { return (v + to - 1) / to * to; }
[[maybe_unused]] uintptr_t roundDown(uintptr_t v, uintptr_t to) { return v / to * to; }

#if defined(GXEV_HAVE_MMAN)
// An empty or reversed range is normal here: rounding inward leaves one when no whole page fits,
// and the unsigned length would wrap to a huge number. The result of madvise is ignored because a
// refused hint changes nothing.
void advise(uintptr_t from, uintptr_t to, int what)
{
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, what);
}
#endif

}  // namespace

size_t gxev_page_size()
{
#if defined(GXEV_HAVE_MMAN) && defined(_SC_PAGESIZE)
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        return static_cast<size_t>(page);
#endif
    return 4096;
}

bool gxev_plain_memory()
{
#if defined(GXEV_HAVE_MMAN) && defined(MAP_ANONYMOUS)
    return gx_reference(GxReference::PortableMemory);
#else
    return true;
#endif
}

void gxev_huge_pages(const void* p, size_t bytes)
{
#if defined(GXEV_HAVE_MMAN) && defined(MADV_HUGEPAGE)
    if (!p || gxev_plain_memory())
        return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // Rounded inward to whole huge pages: 5 MB starting at address 1 MB gives the range from 2 MB
    // to 6 MB.
    advise(roundUp(at, kHuge), roundDown(at + bytes, kHuge), MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void gxev_populate(const void* p, size_t bytes, GxWorkerPool& pool, int nworkers)
{
#if defined(GXEV_HAVE_MMAN) && defined(MADV_POPULATE_WRITE)
    if (!p || gxev_plain_memory())
        return;
    // Rounded outward, since madvise needs a page-aligned start; neighbouring bytes in the first
    // page keep their contents.
    const uintptr_t a = roundDown(reinterpret_cast<uintptr_t>(p), gxev_page_size());
    const uintptr_t b = reinterpret_cast<uintptr_t>(p) + bytes;
    if (b <= a)
        return;
    // Pieces along the huge pages, so that no two workers fault in one.
    const uintptr_t base = roundDown(a, kHuge);
    // From 3 MB to 7 MB the base is 2 MB and there are 3 pieces, clamped below to 3-4, 4-6 and 6-7
    // MB.
    const size_t pieces = static_cast<size_t>((b - base + kHuge - 1) / kHuge);
    pool.run(
        [&](int w, int count) {
            // Worker w takes pieces w, w + count and so on, so the pieces are split without shared
            // state.
            for (size_t i = static_cast<size_t>(w); i < pieces; i += static_cast<size_t>(count))
                advise(std::max(a, base + i * kHuge), std::min(b, base + (i + 1) * kHuge),
                       MADV_POPULATE_WRITE);
        },
        nworkers);
#else
    (void)p;
    (void)bytes;
    (void)pool;
    (void)nworkers;
#endif
}

void gxev_release_pages(const void* p, size_t bytes)
{
#if defined(GXEV_HAVE_MMAN) && defined(MADV_DONTNEED)
    if (!p || gxev_plain_memory())
        return;
    const uintptr_t page = gxev_page_size();
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // The rounding must go inward: this call drops contents, and a page only partly in the range
    // also holds a neighbour's bytes.
    advise(roundUp(at, page), roundDown(at + bytes, page), MADV_DONTNEED);
#else
    (void)p;
    (void)bytes;
#endif
}

// Mapped pages arrive zeroed, those of aligned_alloc do not, so callers cannot count on zeros.
void* gxev_pages_alloc(size_t bytes, bool plain)
{
#if defined(GXEV_HAVE_MMAN) && defined(MAP_ANONYMOUS)
    if (!plain) {
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return p;
    }
#else
    (void)plain;
#endif
    // aligned_alloc wants a multiple of the alignment.
    const size_t page = gxev_page_size();
    // With 4096-byte pages, 5000 bytes become 8192, and zero bytes still take one page.
    void* p = std::aligned_alloc(page, std::max<size_t>(roundUp(bytes, page), page));
    if (!p)
        throw std::bad_alloc();
    return p;
}

// The size must be the one allocated, as munmap needs it, and `plain` must match too: a mapping
// cannot go to free, nor heap memory to munmap.
void gxev_pages_free(void* p, size_t bytes, bool plain) noexcept
{
    if (!p)
        return;
#if defined(GXEV_HAVE_MMAN) && defined(MAP_ANONYMOUS)
    if (!plain) {
        ::munmap(p, bytes);
        return;
    }
#else
    (void)plain;
#endif
    (void)bytes;
    std::free(p);
}
