#include "common/memory.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "common/control_words.hpp"

namespace velquor {

namespace {
std::atomic<int> fail_countdown{0};
std::atomic<long long> live_count{0};
}

void* allocate_area(std::int64_t bytes) {
  if (bytes < 0) return nullptr;
  int k = fail_countdown.load();
  if (k > 0) {
    fail_countdown.store(k - 1);
    if (k == 1) return nullptr;
  }
  const std::size_t sz = bytes == 0 ? 8 : static_cast<std::size_t>(bytes);
  void* p = std::calloc(1, sz);
  if (p != nullptr) live_count.fetch_add(1, std::memory_order_relaxed);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // A large area comes fresh from the kernel and is faulted in on first
  // touch: with transparent huge pages one fault maps 2 MiB instead of 4 KiB
  // (the faults of the analysis and factor areas cost more than their
  // filling).  Advice only, on the 2 MiB aligned inside of the block.
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  if (p != nullptr && sz >= (std::size_t{4} << 20)) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (at + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (at + sz) & ~(huge - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
  return p;
}

void release_area(void*& p) {
  if (p != nullptr && reinterpret_cast<std::intptr_t>(p) != unallocated_mark) {
    std::free(p);
    live_count.fetch_sub(1, std::memory_order_relaxed);
  }
  p = nullptr;
}

void return_free_heap() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

namespace testing {
void fail_allocation_after(int k) { fail_countdown.store(k < 0 ? 0 : k); }
long long live_areas() { return live_count.load(); }
}  // namespace testing

}  // namespace velquor
