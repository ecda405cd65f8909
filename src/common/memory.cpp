#include "common/memory.hpp"

#include <atomic>
#include <cstdlib>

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
  return p;
}

void release_area(void*& p) {
  if (p != nullptr && reinterpret_cast<std::intptr_t>(p) != unallocated_mark) {
    std::free(p);
    live_count.fetch_sub(1, std::memory_order_relaxed);
  }
  p = nullptr;
}

namespace testing {
void fail_allocation_after(int k) { fail_countdown.store(k < 0 ? 0 : k); }
long long live_areas() { return live_count.load(); }
}  // namespace testing

}  // namespace velquor
