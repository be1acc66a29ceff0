// Counting wrappers over the C library's allocator. They replace the global
// allocation functions of the whole program, so they cannot be combined with a
// sanitizer's allocator.
#include "malloccount.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void  __libc_free(void* p);
}

namespace {
std::size_t allocations = 0;
std::size_t inUse       = 0;  // wraps around for blocks freed that were taken before

// A block handed out: counted with its usable size, which is what free gives back.
void* taken(void* p) {
  if (p) inUse += malloc_usable_size(p);
  return p;
}
}  // namespace

std::size_t allocationCount() { return allocations; }

std::size_t bytesInUse() { return inUse; }

extern "C" {

void* malloc(std::size_t size) noexcept {
  ++allocations;
  return taken(__libc_malloc(size));
}

void* calloc(std::size_t n, std::size_t size) noexcept {
  ++allocations;
  return taken(__libc_calloc(n, size));
}

// A moved or resized block counts with its new size; realloc(p, 0) frees p and
// returns null, a failed realloc leaves p as it was.
void* realloc(void* p, std::size_t size) noexcept {
  ++allocations;
  const std::size_t before = p ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, size);
  if (q) {
    inUse -= before;
    return taken(q);
  }
  if (p && size == 0) inUse -= before;
  return q;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  ++allocations;
  return taken(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  ++allocations;
  return taken(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
  ++allocations;
  void* p = taken(__libc_memalign(alignment, size));
  if (!p) return ENOMEM;
  *result = p;
  return 0;
}

void free(void* p) noexcept {
  if (p) inUse -= malloc_usable_size(p);
  __libc_free(p);
}

}  // extern "C"
