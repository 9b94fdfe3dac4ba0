// Arrays of many trivial elements, left uninitialized so that the threads
// that fill them take their pages. Where the system has transparent huge
// pages, a large array asks for them: its first touch then costs a few
// faults, and freeing it no flood of TLB shootdowns, both of which
// otherwise keep threads waiting on each other.
#ifndef TAVREL_CORE_LARGE_ARRAY_H
#define TAVREL_CORE_LARGE_ARRAY_H

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavrel {

struct Free_large {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using Large_array = std::unique_ptr<T[], Free_large>;

template <class T>
Large_array<T> large_array(std::size_t count) {
  static_assert(std::is_trivial<T>::value, "a large array holds trivial elements");
  const std::size_t bytes = count * sizeof(T);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t huge = std::size_t(2) << 20;
  if (bytes >= 2 * huge) {
    void* p = nullptr;
    const std::size_t rounded = (bytes + huge - 1) / huge * huge;
    if (posix_memalign(&p, huge, rounded) != 0) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
    return Large_array<T>(static_cast<T*>(p));
  }
#endif
  void* p = std::malloc(bytes > 0 ? bytes : 1);
  if (p == nullptr) throw std::bad_alloc();
  return Large_array<T>(static_cast<T*>(p));
}

}  // namespace tavrel

#endif
