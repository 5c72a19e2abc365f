// Norl_aligned_allocator.h: storage for SIMD objects, aligned to 128 bytes and
// never initialised (a new field holds whatever the allocator returned).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "Norl_assert.h"

namespace Norl {

template <class T>
class alignedAllocator {
 public:
  typedef T value_type;

  alignedAllocator() = default;
  template <class U>
  alignedAllocator(const alignedAllocator<U>&) {}
  template <class U>
  struct rebind {
    typedef alignedAllocator<U> other;
  };

  // Storage that cannot be had (or whose size does not fit a size_t) stops
  // the program with a report: a null block is never handed out.
  T* allocate(size_t n) {
    if (n == 0) return nullptr;
    void* ptr = nullptr;
    const bool representable = n <= SIZE_MAX / sizeof(T);
    int status = representable ? posix_memalign(&ptr, 128, n * sizeof(T)) : ENOMEM;
    NORL_CHECK_SAYING(status == 0, NORL_HEADER_SOURCE("lattice/Norl_aligned_allocator"),
                      formatMessage("Norl: aligned allocation of %zu objects of %zu bytes failed", n, sizeof(T)));
    return static_cast<T*>(ptr);
  }
  void deallocate(T* p, size_t) { free(p); }

  // Elements are left uninitialised, also when a container grows.
  template <class U, class... Args>
  void construct(U*, Args&&...) {}

  template <class U> bool operator==(const alignedAllocator<U>&) const { return true; }
  template <class U> bool operator!=(const alignedAllocator<U>&) const { return false; }
};

// The same storage for objects that are constructed and copied as usual (the
// engines of the random generators): a request that cannot be had stops with
// the allocator's report, not with an exception.
template <class T>
class constructingAllocator : public alignedAllocator<T> {
 public:
  constructingAllocator() = default;
  template <class U>
  constructingAllocator(const constructingAllocator<U>&) {}
  template <class U>
  struct rebind {
    typedef constructingAllocator<U> other;
  };

  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new ((void*)p) U(std::forward<Args>(args)...);
  }
};

}  // namespace Norl
