// Counts the calls of the C allocator in this test program, and the bytes it
// holds in use: malloc, calloc, realloc, free and the aligned allocators are
// replaced by counting wrappers.
#pragma once

#include <cstddef>

// Allocations made so far (operator new included, which allocates through malloc).
std::size_t allocationCount();
// Bytes of the blocks handed out and not yet freed, by their usable size; blocks
// taken before the program started count from where the count stood then, so
// only differences between two readings mean something.
std::size_t bytesInUse();
