// What this process holds in use, for tests that show a release gives back
// everything: a reading after the release equals the one before.
#pragma once

#include <cstddef>
#include <filesystem>

// Open file descriptors (the entries of /proc/self/fd; the one that the listing
// itself opens is in both readings).
inline int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Bytes of the standard allocator in use. Under the sanitizers it is their
// allocator's own count. Otherwise the program must link the counting allocator
// (tests/model/malloccount.cpp): the C library's mallinfo2 counts a small block
// that waits in the per-thread cache after free as still in use, so it does not
// see such a block come back.
#if defined(__SANITIZE_ADDRESS__)
#define WENDREL_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WENDREL_SANITIZER_HEAP 1
#endif
#endif

#ifdef WENDREL_SANITIZER_HEAP
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
inline std::size_t heapBytesInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
#include "model/malloccount.h"
inline std::size_t heapBytesInUse() { return bytesInUse(); }
#endif
