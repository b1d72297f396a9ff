/*
 * Replaces the C allocation functions for the whole program: malloc, calloc and realloc each bump
 * one shared atomic counter before handing the request to glibc's __libc_ entry points, which do
 * not call back into these replacements; free goes uncounted.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long> g_allocations{0};
}

long bench_allocations()
{
    return g_allocations.load(std::memory_order_relaxed);
}

extern "C" void* malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}

extern "C" void* calloc(size_t n, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

extern "C" void free(void* p)
{
    __libc_free(p);
}
