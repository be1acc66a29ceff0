// Counts the calls of the C allocator in this test program: malloc, calloc,
// realloc and the aligned allocators are replaced by counting wrappers.
#pragma once

#include <cstddef>

// Allocations made so far (operator new included, which allocates through malloc).
std::size_t allocationCount();
