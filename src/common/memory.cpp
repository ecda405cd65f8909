#include "common/memory.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "common/control_words.hpp"
#include "common/sanitizers.hpp"

namespace velquor {

namespace {
std::atomic<int> fail_countdown{0};
std::atomic<long long> live_count{0};

// Every area starts with this header, in front of the pointer handed out:
// it says how the block was obtained, so that releasing and shrinking need
// no registry.  The header takes 64 bytes, so that the values of a mapping
// are 64-byte aligned; those of a heap block keep the C library's alignment
// (the header itself is only 16-byte aligned there).
struct AreaHeader {
  std::uint64_t mapped;  // bytes of the private mapping; 0 for a heap block
};
constexpr std::size_t header_bytes = 64;
static_assert(sizeof(AreaHeader) <= header_bytes && header_bytes % alignof(std::max_align_t) == 0);

// Areas from this size on are private mappings of their own.  A heap block
// of that size would come from the C library's heap once its mmap threshold
// has been raised (glibc raises it when a program frees a large mapped
// block): calloc then clears every page of the reused heap memory, pages
// the area may never use become resident, and after the area is freed they
// stay with the heap.  A mapping is zero without being touched, only the
// pages in use become resident, and it goes back to the system when freed.
#if defined(VELQUOR_ASAN)
// Under AddressSanitizer every area is a heap block, whose bounds it checks.
constexpr std::size_t mapped_min = SIZE_MAX;
#else
constexpr std::size_t mapped_min = std::size_t{128} << 10;
#endif

#if defined(__linux__)
std::size_t page_bytes() {
  static const std::size_t p = [] {
    const long v = sysconf(_SC_PAGESIZE);
    return v > 0 ? static_cast<std::size_t>(v) : std::size_t{4096};
  }();
  return p;
}

std::size_t round_to_pages(std::size_t bytes) {
  const std::size_t p = page_bytes();
  return (bytes + p - 1) / p * p;
}

// Gives the advice to the whole `align`-aligned pages inside [p, p + bytes).
void advise_inside(void* p, std::int64_t bytes, std::uintptr_t align, int advice) {
  if (p == nullptr || bytes <= 0) return;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (at + align - 1) & ~(align - 1);
  const std::uintptr_t last = (at + static_cast<std::uintptr_t>(bytes)) & ~(align - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, advice);
}
#endif

AreaHeader* header_of(void* p) { return reinterpret_cast<AreaHeader*>(static_cast<char*>(p) - header_bytes); }

void* new_area(std::int64_t bytes, AreaPages pages) {
  const std::size_t sz = bytes == 0 ? 8 : static_cast<std::size_t>(bytes);
  if (sz > SIZE_MAX - (std::size_t{4} << 20)) return nullptr;
  void* base = nullptr;
  std::uint64_t mapped = 0;
#if defined(__linux__)
  if (sz >= mapped_min) {
    const std::size_t length = round_to_pages(sz + header_bytes);
    void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
      base = m;
      mapped = length;
    }
  }
#endif
  if (base == nullptr) base = std::calloc(1, sz + header_bytes);
  if (base == nullptr) return nullptr;
  auto* h = static_cast<AreaHeader*>(base);
  h->mapped = mapped;
  void* p = static_cast<char*>(base) + header_bytes;
  live_count.fetch_add(1, std::memory_order_relaxed);
  // A large area is faulted in on first touch: with transparent huge pages
  // one fault maps 2 MiB instead of 4 KiB.  The analysis areas and the
  // factor ask for small pages (see AreaPages).
  if (pages == AreaPages::huge_when_large) advise_huge_pages(p, static_cast<std::int64_t>(sz));
  return p;
}

/// The test hook: true when this allocation is the one to fail.
bool hook_fails() {
  int k = fail_countdown.load();
  if (k > 0) {
    fail_countdown.store(k - 1);
    if (k == 1) return true;
  }
  return false;
}

}  // namespace

void* allocate_area(std::int64_t bytes, AreaPages pages) {
  if (bytes < 0) return nullptr;
  if (hook_fails()) return nullptr;
  return new_area(bytes, pages);
}

void* allocate_temporary(std::int64_t bytes) {
  if (bytes < 0 || static_cast<std::uint64_t>(bytes) > SIZE_MAX / 2) return nullptr;
  if (hook_fails()) return nullptr;
  return std::calloc(1, bytes == 0 ? 8 : static_cast<std::size_t>(bytes));
}

void release_temporary(void*& p) {
  std::free(p);
  p = nullptr;
}

void* shrink_area(void* p, std::int64_t bytes) {
  if (p == nullptr || reinterpret_cast<std::intptr_t>(p) == unallocated_mark || bytes < 0) return nullptr;
  AreaHeader* h = header_of(p);
  const std::size_t sz = bytes == 0 ? 8 : static_cast<std::size_t>(bytes);
#if defined(__linux__)
  if (h->mapped != 0) {
    const std::size_t keep = round_to_pages(sz + header_bytes);
    if (keep < h->mapped) {
      (void)munmap(reinterpret_cast<char*>(h) + keep, h->mapped - keep);
      h->mapped = keep;
    }
    return p;
  }
#endif
  // A heap block: the kept part moves to a block of its own size.
  void* q = new_area(bytes, AreaPages::small);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, sz);
  release_area(p);
  return q;
}

void advise_huge_pages(void* p, std::int64_t bytes) {
#if defined(MADV_HUGEPAGE)
  if (bytes >= (std::int64_t{4} << 20)) advise_inside(p, bytes, std::uintptr_t{2} << 20, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void populate_pages(void* p, std::int64_t bytes) {
  if (p == nullptr || bytes <= 0) return;
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  const std::uintptr_t ps = page_bytes();
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (at + ps - 1) & ~(ps - 1);
  const std::uintptr_t last = (at + static_cast<std::uintptr_t>(bytes)) & ~(ps - 1);
  if (last <= first) return;
  if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) return;
  for (std::uintptr_t q = first; q < last; q += ps) {
    volatile char* c = reinterpret_cast<volatile char*>(q);
    *c = *c;
  }
#endif
}

void advise_sparse_use(void* p, std::int64_t bytes) {
#if defined(MADV_NOHUGEPAGE)
  advise_inside(p, bytes, page_bytes(), MADV_NOHUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void release_area(void*& p) {
  if (p != nullptr && reinterpret_cast<std::intptr_t>(p) != unallocated_mark) {
    AreaHeader* h = header_of(p);
    const std::uint64_t mapped = h->mapped;
#if defined(__linux__)
    if (mapped != 0) {
      (void)munmap(h, mapped);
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
