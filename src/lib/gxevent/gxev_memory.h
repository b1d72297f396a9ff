// Memory the event store asks of the system: pages straight from the kernel
// and hints about them (huge pages, faulting in ahead, giving back). Where the
// system has no such calls, plain allocation stands in and the hints do
// nothing; what the store holds is the same either way.
#pragma once

#include <cstddef>

class GxWorkerPool;

// The size of a memory page (4096 where the system cannot say).
size_t gxev_page_size();

// Whether the store uses plain allocation and no page hints: on systems
// without them, and where a test has switched to it.
bool gxev_plain_memory();

// Asks for huge pages over the whole 2 MB pages inside [p, p + bytes): a
// large array written for the first time then costs a few page faults
// instead of one per 4 kB. A hint: nothing changes when it is refused.
void gxev_huge_pages(const void* p, size_t bytes);

// Faults in the pages of [p, p + bytes) for writing, shared out among the
// workers of a pool (their contents do not change): first writes into fresh
// memory cost far more than the writes themselves, and on one thread they
// would add up. A hint like the above.
void gxev_populate(const void* p, size_t bytes, GxWorkerPool& pool, int nworkers);

// Gives the whole pages inside [p, p + bytes) back to the system; they read
// as zeros or as they were when touched again. A hint like the above.
void gxev_release_pages(const void* p, size_t bytes);

// Memory for `bytes`, page-aligned, straight from the kernel unless `plain`;
// throws std::bad_alloc. Freed with the same `plain` it was taken with.
void* gxev_pages_alloc(size_t bytes, bool plain);
void gxev_pages_free(void* p, size_t bytes, bool plain) noexcept;
