// Counts heap allocations of the benchmark binary that links alloc_counter.cpp:
// it interposes the C allocator (operator new goes through malloc too).
#pragma once

// Allocations (malloc, calloc, realloc) since the program started.
long bench_allocations();
