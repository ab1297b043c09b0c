// An allocator for containers that grow to tens of megabytes: large blocks
// come straight from the kernel in huge pages where it allows, which saves
// most of the page faults of filling them (on virtual machines a page fault
// costs more than the work done on the page). Pages are paid for only when
// first written, so generous reservations cost nothing.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace jss::tools::system {

template <class T>
class BigAllocator {
 public:
  using value_type = T;

  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kThreshold) return std::allocator<T>().allocate(n);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint; fine to be refused
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kThreshold) return std::allocator<T>().deallocate(p, n);
    ::munmap(p, bytes);
  }

  template <class U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }

 private:
  static constexpr size_t kThreshold = 1 << 20;
};

}  // namespace jss::tools::system
