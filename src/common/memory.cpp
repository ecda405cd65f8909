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

// Every area is preceded by a header of its own: how it was obtained and
// the length of the block.  An area from area_mapped_min bytes on is a
// private mapping: its pages come zero from the kernel on first touch, so
// pages the area never uses are never faulted in, and the C library's heap
// (whose mmap threshold grows with every large block freed) never hands it
// recycled memory that it would have to clear first.
#if defined(__SANITIZE_ADDRESS__)
#define VELQUOR_AREAS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELQUOR_AREAS_FROM_HEAP 1
#endif
#endif

namespace {
constexpr std::size_t area_header = 64;  // keeps the 64-byte alignment of a mapping
constexpr std::uint64_t from_heap = 1;
constexpr std::uint64_t from_mapping = 2;
#if defined(__linux__) && !defined(VELQUOR_AREAS_FROM_HEAP)
constexpr std::size_t area_mapped_min = std::size_t{1} << 20;
constexpr std::size_t page_bytes = 4096;
#endif

struct AreaHeader {
  std::uint64_t kind;
  std::uint64_t block_bytes;  // of the whole block, header included
};

AreaHeader* header_of(void* p) { return reinterpret_cast<AreaHeader*>(static_cast<char*>(p) - area_header); }

void* area_of(void* block, std::uint64_t kind, std::size_t block_bytes) {
  auto* h = static_cast<AreaHeader*>(block);
  h->kind = kind;
  h->block_bytes = block_bytes;
  return static_cast<char*>(block) + area_header;
}

void advise_huge_pages(void* p, std::size_t sz) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // With transparent huge pages one fault maps 2 MiB instead of 4 KiB (the
  // faults of the analysis and factor areas cost more than their filling).
  // Advice only, on the 2 MiB aligned inside of the block.
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  if (sz >= (std::size_t{4} << 20)) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (at + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (at + sz) & ~(huge - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)p;
  (void)sz;
#endif
}
}  // namespace

void* allocate_area(std::int64_t bytes) {
  if (bytes < 0) return nullptr;
  int k = fail_countdown.load();
  if (k > 0) {
    fail_countdown.store(k - 1);
    if (k == 1) return nullptr;
  }
  const std::size_t sz = bytes == 0 ? 8 : static_cast<std::size_t>(bytes);
  void* p = nullptr;
#if defined(__linux__) && !defined(VELQUOR_AREAS_FROM_HEAP)
  if (sz >= area_mapped_min) {
    const std::size_t block = (sz + area_header + page_bytes - 1) / page_bytes * page_bytes;
    void* raw = mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    p = area_of(raw, from_mapping, block);
  }
#endif
  if (p == nullptr) {
    void* raw = std::calloc(1, sz + area_header);
    if (raw == nullptr) return nullptr;
    p = area_of(raw, from_heap, sz + area_header);
  }
  live_count.fetch_add(1, std::memory_order_relaxed);
  advise_huge_pages(p, sz);
  return p;
}

void* resize_area(void* p, std::int64_t bytes) {
  if (p == nullptr || bytes < 0) return nullptr;
  const std::size_t sz = bytes == 0 ? 8 : static_cast<std::size_t>(bytes);
  AreaHeader* h = header_of(p);
#if defined(__linux__) && !defined(VELQUOR_AREAS_FROM_HEAP)
  if (h->kind == from_mapping) {
    const std::size_t block = (sz + area_header + page_bytes - 1) / page_bytes * page_bytes;
    void* raw = mremap(h, h->block_bytes, block, MREMAP_MAYMOVE);
    if (raw == MAP_FAILED) return nullptr;
    return area_of(raw, from_mapping, block);
  }
#endif
  void* raw = std::realloc(h, sz + area_header);
  if (raw == nullptr) return nullptr;
  return area_of(raw, from_heap, sz + area_header);
}

void release_area(void*& p) {
  if (p != nullptr && reinterpret_cast<std::intptr_t>(p) != unallocated_mark) {
    AreaHeader* h = header_of(p);
#if defined(__linux__) && !defined(VELQUOR_AREAS_FROM_HEAP)
    if (h->kind == from_mapping) {
      (void)munmap(h, h->block_bytes);
    } else {
      std::free(h);
    }
#else
    std::free(h);
#endif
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
