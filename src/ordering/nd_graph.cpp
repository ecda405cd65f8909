// Graph set-up, compression, pruning, splitting and leaf orderings of the
// nested-dissection orderings (see nd_graph.hpp).
#include "ordering/nd_graph.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <omp.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "ordering/mmd.hpp"
#include "common/sanitizers.hpp"

namespace velquor::nd {

namespace {
// Under AddressSanitizer every array is a block of its exact size, freed at
// once, so that the sanitizer sees every access past its end.
#if defined(VELQUOR_ASAN)
constexpr bool exact_blocks = true;
#else
constexpr bool exact_blocks = false;
#endif
constexpr std::size_t huge_align = std::size_t{2} << 20;  // one transparent huge page
constexpr std::size_t huge_min = std::size_t{4} << 20;    // arrays from this size on use them
constexpr std::size_t class_min = 256;                    // bytes of the smallest class
constexpr int class_count = 4 * 64;
constexpr std::size_t cache_blocks = 16;                   // cached blocks per class and thread
constexpr std::size_t cache_bytes = std::size_t{16} << 20; // cached bytes per thread
// Larger blocks are not cached: on a team a block freed by one thread would
// sit in that thread's cache while the others take fresh memory.
constexpr std::size_t cache_block_max = std::size_t{1} << 20;
// Inside a parallel region a worker thread takes no block from the C
// library: a worker thread's heap keeps the top of its memory resident after
// the blocks there are freed (malloc_trim does not shrink it, and the C
// library shrinks it by itself only beyond a threshold that grows with the
// largest mapped block the process has freed), so those blocks stayed with
// the process: 10-25 MB after an 8-thread ordering of a 60^3 grid, through
// the factorization that followed.  Blocks from this size on are private
// mappings of their own (see map_block); smaller ones are carved from the
// thread's slabs (see carve_block): a mapping per block costs a system call
// and fresh pages (an 8-thread ordering of a 60^3 grid took 20-33% longer
// with every block mapped; carved, as long as from the C library).
constexpr std::size_t mapped_block_min = std::size_t{512} << 10;

// Size class of a request: the smallest (4 + j) 2^(e-2), j = 0..3, not
// below it (at most a quarter more than asked).
struct SizeClass {
  std::size_t bytes;
  int index;
};

SizeClass size_class(std::size_t bytes) {
  if (bytes < class_min) bytes = class_min;
  int e = 63 - __builtin_clzll(static_cast<unsigned long long>(bytes));
  const std::size_t step = std::size_t{1} << (e - 2);
  std::size_t r = (bytes + step - 1) / step * step;
  std::size_t j = r / step - 4;
  if (j == 4) {
    ++e;
    j = 0;
  }
  return SizeClass{r, 4 * e + static_cast<int>(j)};
}

// Bytes of size class k (the inverse of size_class).
std::size_t class_bytes(int k) { return (std::size_t{4} + static_cast<std::size_t>(k % 4)) << (k / 4 - 2); }

// The ordering's arrays are swept again and again (coarsening, refinement,
// the splits): from huge_min on they take transparent huge pages, which cut
// the 8-thread ordering of a 60^3 grid by some 15% on a virtual machine,
// where a TLB miss costs most; a first touch zeroes 2 MiB at a time, which
// the sweeps repay.
void* system_block(std::size_t bytes) {
  void* p = nullptr;
  if (bytes >= huge_min) {
    const std::size_t rounded = (bytes + huge_align - 1) / huge_align * huge_align;
    p = std::aligned_alloc(huge_align, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: without transparent huge pages the block stays as it is.
    if (p != nullptr) (void)madvise(p, rounded, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(bytes);
  }
  return p;
}

#if defined(__linux__)
// Inside a parallel ordering the subgraphs run as tasks on worker threads,
// and blocks beyond the caches taken from the C library there stayed in
// those threads' heaps after the ordering returned, more with every
// ordering.  Such blocks are private mappings instead, unmapped when freed;
// the registry tells free_ints which blocks they are and their lengths.
// Freed mappings wait in a pool until the ordering returns (fresh mappings
// cost a page fault per page), up to pool_max bytes; a block takes the
// smallest pooled mapping of at least its length and at most twice it, so
// that the graphs of one ordering, whose sizes all differ, reuse the pages
// of those freed before them.
constexpr std::size_t pool_max = std::size_t{128} << 20;
#if defined(MADV_POPULATE_WRITE)
constexpr int populate_write = MADV_POPULATE_WRITE;
#else
constexpr int populate_write = 23;  // Linux 5.14 on
#endif

struct MappedBlocks {
  std::mutex mutex;
  std::unordered_map<void*, std::size_t> length;  // every live or pooled mapping
  std::vector<std::pair<void*, std::size_t>> pool;
  std::size_t pooled = 0;
};

MappedBlocks& mapped_blocks() {
  static MappedBlocks* blocks = new MappedBlocks;  // outlives every thread's last free
  return *blocks;
}

// A private mapping of at least `bytes`, 2 MiB aligned and advised for huge
// pages from huge_min on; null when the system has no memory.
void* map_block(std::size_t bytes) {
  const bool huge = bytes >= huge_min;
  const std::size_t unit = huge ? huge_align : std::size_t{4096};
  const std::size_t rounded = (bytes + unit - 1) / unit * unit;
  {
    MappedBlocks& m = mapped_blocks();
    const std::lock_guard<std::mutex> lock(m.mutex);
    // The smallest pooled mapping that holds the block and is at most twice
    // its length.
    std::size_t best = m.pool.size();
    for (std::size_t i = 0; i < m.pool.size(); ++i) {
      const std::size_t len = m.pool[i].second;
      if (len < rounded || len / 2 > rounded) continue;
      if (best == m.pool.size() || len < m.pool[best].second) best = i;
      if (len == rounded) break;
    }
    if (best < m.pool.size()) {
      void* p = m.pool[best].first;
      m.pooled -= m.pool[best].second;
      m.pool[best] = m.pool.back();
      m.pool.pop_back();
      return p;
    }
  }
  // A huge block maps one huge page more and cuts the ends off, so that it
  // starts on a 2 MiB boundary.
  const std::size_t extra = huge ? huge_align : 0;
  void* raw = mmap(nullptr, rounded + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = huge ? (at + huge_align - 1) & ~(huge_align - 1) : at;
  if (start > at) (void)munmap(raw, start - at);
  const std::uintptr_t tail = at + rounded + extra - (start + rounded);
  if (tail > 0) (void)munmap(reinterpret_cast<void*>(start + rounded), tail);
#if defined(MADV_HUGEPAGE)
  if (huge) (void)madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);
#endif
  // The pages are made present in one call (after the huge-page advice, so
  // that it can take huge pages): a fault per page doubled the system time
  // of the 8-thread ordering of a 60^3 grid (0.13 s of CPU per ordering).
  // Advice only; kernels without it fault the pages in as they are touched.
  (void)madvise(reinterpret_cast<void*>(start), rounded, populate_write);
  void* p = reinterpret_cast<void*>(start);
  MappedBlocks& m = mapped_blocks();
  try {
    const std::lock_guard<std::mutex> lock(m.mutex);
    m.length.emplace(p, rounded);
  } catch (...) {
    (void)munmap(p, rounded);
    return nullptr;
  }
  return p;
}

// Pools or unmaps p when it is a mapped block; false for a block of the C
// library.
bool unmap_block(void* p) noexcept {
  MappedBlocks& m = mapped_blocks();
  std::size_t length = 0;
  {
    const std::lock_guard<std::mutex> lock(m.mutex);
    const auto it = m.length.find(p);
    if (it == m.length.end()) return false;
    length = it->second;
    if (m.pooled + length <= pool_max) {
      try {
        m.pool.emplace_back(p, length);
        m.pooled += length;
        return true;
      } catch (...) {
      }
    }
    m.length.erase(it);
  }
  (void)munmap(p, length);
  return true;
}

// Unmaps every pooled mapping.
void release_pool() noexcept {
  MappedBlocks& m = mapped_blocks();
  std::vector<std::pair<void*, std::size_t>> gone;
  {
    const std::lock_guard<std::mutex> lock(m.mutex);
    gone.swap(m.pool);
    m.pooled = 0;
    for (const auto& b : gone) m.length.erase(b.first);
  }
  for (const auto& b : gone) (void)munmap(b.first, b.second);
}

// A worker thread's blocks below mapped_block_min are carved one after the
// other from slabs: private mappings of one huge page, aligned to their
// length, that start with a count of references: one for each block carved
// from the slab and not yet dropped, and one for the thread that carves from
// it.  A carved block never goes to the C library: freed, it waits in the
// freeing thread's cache (whatever the cache's limits) for a request of its
// class or of the two classes below, and the cache's release drops its
// reference.  A thread whose slab holds no other reference carves it again
// from its start; a slab whose last reference goes joins a small pool of
// empty slabs, which the ordering's caller unmaps when the ordering returns.
// A registry of slab starts, read without a lock, tells carved blocks from
// the others.
constexpr std::size_t slab_bytes = std::size_t{2} << 20;
constexpr std::size_t slab_header = 64;  // keeps the blocks 64-byte aligned
constexpr std::size_t slab_slots = 4096;  // registry slots, at most half of them used (4 GiB of slabs)
constexpr std::size_t slab_live_max = slab_slots / 2;
constexpr std::size_t slab_pool_max = 8;
constexpr std::uintptr_t slot_empty = 0;
constexpr std::uintptr_t slot_erased = 1;

struct Slab {
  std::atomic<std::int64_t> references;
};

struct SlabRegistry {
  std::mutex mutex;  // serialises changes of the slots and the pool
  std::atomic<std::uintptr_t> slots[slab_slots] = {};
  std::atomic<std::size_t> live{0};  // registered slabs, pooled ones included
  std::vector<Slab*> pool;
};

SlabRegistry& slab_registry() {
  static SlabRegistry* registry = new SlabRegistry;  // outlives every thread's last free
  return *registry;
}

std::size_t slot_of(std::uintptr_t start) {
  return static_cast<std::size_t>(((start / slab_bytes) * 0x9E3779B97F4A7C15ULL) >> 52) & (slab_slots - 1);
}

// The slab p was carved from, or null for any other block.  A slab is
// never unregistered while a block carved from it is live, so the lookup
// of such a block needs no lock; any other block never matches.
Slab* slab_of(const void* p) {
  SlabRegistry& r = slab_registry();
  // Outside parallel orderings there is no slab.
  if (r.live.load(std::memory_order_acquire) == 0) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t{slab_bytes} - 1);
  for (std::size_t i = slot_of(start), k = 0; k < slab_slots; ++k, i = (i + 1) & (slab_slots - 1)) {
    const std::uintptr_t v = r.slots[i].load(std::memory_order_acquire);
    if (v == start) return reinterpret_cast<Slab*>(start);
    if (v == slot_empty) break;
  }
  return nullptr;
}

// Registers a slab; false when the registry is full.  Under the mutex.
bool register_slab(SlabRegistry& r, std::uintptr_t start) {
  if (r.live.load(std::memory_order_relaxed) >= slab_live_max) return false;
  for (std::size_t i = slot_of(start), k = 0; k < slab_slots; ++k, i = (i + 1) & (slab_slots - 1)) {
    const std::uintptr_t v = r.slots[i].load(std::memory_order_relaxed);
    if (v == slot_empty || v == slot_erased) {
      r.slots[i].store(start, std::memory_order_release);
      r.live.fetch_add(1, std::memory_order_release);
      return true;
    }
  }
  return false;
}

// Unregisters a slab and unmaps it.  Under the mutex.
void unmap_slab(SlabRegistry& r, Slab* s) {
  const auto start = reinterpret_cast<std::uintptr_t>(s);
  for (std::size_t i = slot_of(start), k = 0; k < slab_slots; ++k, i = (i + 1) & (slab_slots - 1)) {
    const std::uintptr_t v = r.slots[i].load(std::memory_order_relaxed);
    if (v == start) {
      r.slots[i].store(slot_erased, std::memory_order_release);
      break;
    }
    if (v == slot_empty) break;
  }
  // With no slab left the erased slots go, so that probes stay short.
  if (r.live.fetch_sub(1, std::memory_order_acq_rel) == 1)
    for (auto& slot : r.slots) slot.store(slot_empty, std::memory_order_relaxed);
  (void)munmap(s, slab_bytes);
}

void drop_reference(Slab* s) noexcept {
  if (s->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  SlabRegistry& r = slab_registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (r.pool.size() < slab_pool_max && r.pool.size() < r.pool.capacity()) {
    r.pool.push_back(s);
  } else {
    unmap_slab(r, s);
  }
}

// A slab with the carving thread's reference: a pooled one, or a new one
// made present; null when the system has no memory.
Slab* take_slab() {
  SlabRegistry& r = slab_registry();
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.pool.empty()) {
      Slab* s = r.pool.back();
      r.pool.pop_back();
      s->references.store(1, std::memory_order_relaxed);
      return s;
    }
  }
  void* raw = mmap(nullptr, 2 * slab_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (at + slab_bytes - 1) & ~(std::uintptr_t{slab_bytes} - 1);
  if (start > at) (void)munmap(raw, start - at);
  const std::uintptr_t tail = at + 2 * slab_bytes - (start + slab_bytes);
  if (tail > 0) (void)munmap(reinterpret_cast<void*>(start + slab_bytes), tail);
  void* p = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
  (void)madvise(p, slab_bytes, MADV_HUGEPAGE);
#endif
  (void)madvise(p, slab_bytes, populate_write);
  auto* s = new (p) Slab;
  s->references.store(1, std::memory_order_relaxed);
  bool registered = false;
  try {
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (r.pool.capacity() < slab_pool_max) r.pool.reserve(slab_pool_max);
    registered = register_slab(r, start);
  } catch (...) {
  }
  if (!registered) {
    (void)munmap(p, slab_bytes);
    return nullptr;
  }
  return s;
}

// Unmaps the pooled empty slabs.
void release_slab_pool() noexcept {
  SlabRegistry& r = slab_registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (Slab* s : r.pool) unmap_slab(r, s);
  r.pool.clear();
}

// The slab a thread carves from and its free part.
struct SlabCursor {
  Slab* slab = nullptr;
  char* next = nullptr;
  char* end = nullptr;
  SlabCursor() = default;
  SlabCursor(const SlabCursor&) = delete;
  SlabCursor& operator=(const SlabCursor&) = delete;
  ~SlabCursor() { leave(); }
  void leave() noexcept {
    if (slab != nullptr) drop_reference(slab);
    slab = nullptr;
    next = end = nullptr;
  }
};

thread_local SlabCursor slab_cursor;

// A block of `bytes` (a multiple of 64) carved from the calling thread's
// slab; null when no slab can be had.
void* carve_block(std::size_t bytes) {
  SlabCursor& c = slab_cursor;
  // Every block of the slab freed: it is carved again from its start (no
  // other thread carves from it, so its count cannot rise meanwhile).
  if (c.slab != nullptr && c.slab->references.load(std::memory_order_acquire) == 1)
    c.next = reinterpret_cast<char*>(c.slab) + slab_header;
  if (c.slab == nullptr || static_cast<std::size_t>(c.end - c.next) < bytes) {
    Slab* s = take_slab();
    if (s == nullptr) return nullptr;
    c.leave();
    c.slab = s;
    c.next = reinterpret_cast<char*>(s) + slab_header;
    c.end = reinterpret_cast<char*>(s) + slab_bytes;
  }
  void* p = c.next;
  c.next += bytes;
  c.slab->references.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Whether the calling thread is a worker of a parallel ordering's team (the
// team's first thread is the caller's, whose heap the sequential ordering
// uses too).
bool on_worker_thread() { return omp_in_parallel() && omp_get_thread_num() != 0; }
#endif

// Returns a block of alloc_ints or take_clean_ints to the system (or to the
// pool of mappings, or its slab).
void free_block(void* p) noexcept {
#if defined(__linux__)
  if (Slab* s = slab_of(p)) {
    drop_reference(s);
    return;
  }
  if (unmap_block(p)) return;
#endif
  std::free(p);
}

// The freed blocks one thread keeps for reuse, per size class, and its
// free arrays of -1 entries.
struct CleanBlock {
  i32* p;
  i64 capacity;
};

struct BlockCache {
  std::vector<void*> blocks[class_count];
  std::vector<CleanBlock> clean;
  std::size_t clean_out = 0;  // clean arrays taken and not given back
  std::size_t bytes = 0;
  BlockCache() = default;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  ~BlockCache() { release(); }
  // A cached block of class k, or null.
  void* take(int k) noexcept {
    auto& list = blocks[k];
    if (list.empty()) return nullptr;
    void* p = list.back();
    list.pop_back();
    bytes -= class_bytes(k);
    return p;
  }
  void release() noexcept {
    for (auto& list : blocks) {
      for (void* p : list) free_block(p);
      list.clear();
      list.shrink_to_fit();
    }
    for (const CleanBlock& c : clean) free_block(c.p);
    clean.clear();
    clean.shrink_to_fit();
    bytes = 0;
  }
};

thread_local BlockCache block_cache;

}  // namespace

i32* alloc_ints(i64 n) {
  if (exact_blocks) {
    // Large blocks keep their huge-page alignment, at their exact size.
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(i32);
    void* p = nullptr;
    if (bytes >= huge_min) {
      if (posix_memalign(&p, huge_align, bytes) != 0) p = nullptr;
    } else {
      p = std::malloc(bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<i32*>(p);
  }
  const SizeClass c = size_class(static_cast<std::size_t>(n) * sizeof(i32));
  if (void* p = block_cache.take(c.index)) return static_cast<i32*>(p);
#if defined(__linux__)
  // The team's first thread is the caller's: its heap is the one the
  // sequential ordering uses, warm from earlier calls, and it runs the
  // root's slower hierarchy, so its blocks come from the C library.
  if (on_worker_thread()) {
    if (c.bytes < mapped_block_min) {
      // A cached block of the next two classes (at most half as long
      // again) before a new one is carved; mapped blocks excepted, which
      // must be freed at their own length.
      for (int k = c.index + 1; k <= c.index + 2 && class_bytes(k) < mapped_block_min; ++k)
        if (void* p = block_cache.take(k)) return static_cast<i32*>(p);
    }
    void* m = c.bytes >= mapped_block_min ? map_block(c.bytes) : carve_block(c.bytes);
    if (m != nullptr) return static_cast<i32*>(m);
  }
#endif
  void* p = system_block(c.bytes);
  if (p == nullptr) {
    // Cached blocks of other sizes go back before giving up.
    block_cache.release();
    p = system_block(c.bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<i32*>(p);
}

void free_ints(i32* p, i64 n) noexcept {
  if (p == nullptr) return;
  if (exact_blocks) {
    std::free(p);
    return;
  }
  const SizeClass c = size_class(static_cast<std::size_t>(n) * sizeof(i32));
  auto& list = block_cache.blocks[c.index];
#if defined(__linux__)
  if (c.bytes < mapped_block_min) {
    if (Slab* s = slab_of(p)) {
      // A carved block stays in the cache beyond its limits.
      try {
        list.push_back(p);
        block_cache.bytes += c.bytes;
      } catch (...) {
        drop_reference(s);
      }
      return;
    }
  }
#endif
  if (c.bytes <= cache_block_max && list.size() < cache_blocks && block_cache.bytes + c.bytes <= cache_bytes) {
    try {
      list.push_back(p);
      block_cache.bytes += c.bytes;
      return;
    } catch (...) {
    }
  }
#if defined(__linux__)
  if (c.bytes >= mapped_block_min && unmap_block(p)) return;
#endif
  std::free(p);
}

i32* take_clean_ints(i64 n, i64& capacity) {
  if (exact_blocks) {
    i32* p = alloc_ints(std::max<i64>(n, 1));
    for (i64 i = 0; i < n; ++i) p[i] = -1;
    capacity = n;
    return p;
  }
  auto& list = block_cache.clean;
  // The smallest free array that is large enough.
  std::size_t best = list.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].capacity >= n && (best == list.size() || list[i].capacity < list[best].capacity)) best = i;
  }
  if (best < list.size()) {
    const CleanBlock c = list[best];
    list[best] = list.back();
    list.pop_back();
    ++block_cache.clean_out;
    capacity = c.capacity;
    return c.p;
  }
  // Room to give every array back without allocating.
  list.reserve(list.size() + block_cache.clean_out + 1);
  const i64 cap = std::max<i64>(n, 64);
  const std::size_t bytes = static_cast<std::size_t>(cap) * sizeof(i32);
  i32* p = nullptr;
#if defined(__linux__)
  // A worker's arrays are its own mappings: the thread keeps them to the
  // end of the ordering, which would keep the slabs they were carved from.
  if (on_worker_thread()) p = static_cast<i32*>(map_block(bytes));
#endif
  if (p == nullptr) p = static_cast<i32*>(system_block(bytes));
  if (p == nullptr) throw std::bad_alloc();
  ++block_cache.clean_out;
  for (i64 i = 0; i < cap; ++i) p[i] = -1;
  capacity = cap;
  return p;
}

void give_clean_ints(i32* p, i64 capacity) noexcept {
  if (p == nullptr) return;
  if (exact_blocks) {
    std::free(p);
    return;
  }
  auto& list = block_cache.clean;
  if (block_cache.clean_out > 0) --block_cache.clean_out;
  if (list.size() < list.capacity()) {
    list.push_back(CleanBlock{p, capacity});
  } else {
    free_block(p);
  }
}

void release_cached_ints() noexcept {
  block_cache.release();
#if defined(__linux__)
  slab_cursor.leave();
  // The team threads of a parallel ordering leave the pool to the ordering's
  // caller, which releases it when the ordering returns.
  if (!omp_in_parallel()) {
    release_pool();
    release_slab_pool();
  }
#endif
}

namespace testing {
std::size_t slab_count() noexcept {
#if defined(__linux__)
  return slab_registry().live.load();
#else
  return 0;
#endif
}
}  // namespace testing

Control control_from_options(const int* options) {
  Control c;
  if (options == nullptr || options[0] == 0) return c;
  c.ctype = options[1];
  c.itype = options[2];
  c.rtype = options[3];
  c.dbglvl = options[4];
  c.oflags = options[5];
  c.pfactor = options[6];
  c.nseps = options[7] < 1 ? 1 : options[7];
  return c;
}

void Graph::alloc(i32 n, i32 m) {
  nvtxs = n;
  xadj.alloc(static_cast<i64>(n) + 1);
  vwgt.alloc(n);
  cmap.alloc(n);
  adjncy.alloc(m);
  adjwgt.alloc(m);
}

i32 Graph::total_weight() const {
  i64 s = 0;
  for (i32 i = 0; i < nvtxs; ++i) s += vwgt[i];
  return static_cast<i32>(s);
}

void Graph::free_partition() {
  where.release();
  bndptr.release();
  bndind.release();
  id.release();
  ed.release();
  nrinfo.release();
}

bool input_valid(const InputGraph& in) {
  if (in.n < 0 || in.xadj == nullptr) return false;
  if (in.n == 0) return true;
  if (in.xadj[0] != in.base) return false;
  for (i32 v = 0; v < in.n; ++v) {
    if (in.xadj[v + 1] < in.xadj[v]) return false;
  }
  const i32 m = in.nedges();
  if (m > 0 && in.adjncy == nullptr) return false;
  // Branch-free over each list (vectorized): the graphs come from the
  // analysis and are valid but for the caller's own.
  const auto range = static_cast<std::uint32_t>(in.n);
  const auto base = static_cast<std::uint32_t>(in.base);
  for (i32 v = 0; v < in.n; ++v) {
    const std::int32_t* list = in.adjncy + in.start(v);
    const i32 len = in.end(v) - in.start(v);
    const std::uint32_t self = static_cast<std::uint32_t>(v);
    std::uint32_t bad = 0;
    for (i32 e = 0; e < len; ++e) {
      const std::uint32_t u = static_cast<std::uint32_t>(list[e]) - base;
      bad |= static_cast<std::uint32_t>(u >= range) | static_cast<std::uint32_t>(u == self);
    }
    if (bad != 0) return false;
  }
  return true;
}

void setup_graph(const InputGraph& in, Graph& g) {
  const i32 n = in.n;
  const i32 m = in.nedges();
  g.alloc(n, m);
  g.nedges = m;
  g.label.alloc(n);
  const i32 base = in.base;
  for (i32 v = 0; v <= n; ++v) g.xadj[v] = in.xadj[v] - base;
  for (i32 v = 0; v < n; ++v) {
    g.vwgt[v] = 1;
    g.label[v] = v;
  }
  for (i64 e = 0; e < m; ++e) {
    g.adjncy[e] = in.adjncy[e] - base;
    g.adjwgt[e] = 1;
  }
}

namespace {

// Sorts the entries (key << 32 | vertex), made in vertex order, by key:
// three stable counting passes over the key's bits (11, 11, 10), so that
// equal keys keep their vertices ascending, as a sort of the whole entries
// would leave them, in linear time.
void sort_keys(std::vector<std::uint64_t>& keys) {
  const std::size_t n = keys.size();
  if (n < 4096) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  std::vector<std::uint64_t> other(n);
  std::vector<std::uint32_t> start(2048);
  std::uint64_t* src = keys.data();
  std::uint64_t* dst = other.data();
  for (const int shift : {32, 43, 54}) {
    const std::uint64_t mask = shift == 54 ? 1023 : 2047;
    std::fill(start.begin(), start.end(), 0u);
    for (std::size_t i = 0; i < n; ++i) ++start[static_cast<std::size_t>((src[i] >> shift) & mask)];
    std::uint32_t run = 0;
    for (auto& c : start) {
      const std::uint32_t t = c;
      c = run;
      run += t;
    }
    for (std::size_t i = 0; i < n; ++i) dst[start[static_cast<std::size_t>((src[i] >> shift) & mask)]++] = src[i];
    std::swap(src, dst);
  }
  // Three passes leave the result in `other`.
  keys.swap(other);
}

}  // namespace

i32 find_groups(const InputGraph& in, IBuf& cptr, IBuf& cind, IBuf& map) {
  const i32 n = in.n;
  std::vector<std::uint64_t> keys(static_cast<std::size_t>(n));
  for (i32 v = 0; v < n; ++v) {
    std::uint32_t k = static_cast<std::uint32_t>(v);
    for (i32 e = in.start(v); e < in.end(v); ++e) k += static_cast<std::uint32_t>(in.nbr(e));
    keys[static_cast<std::size_t>(v)] = (static_cast<std::uint64_t>(k) << 32) | static_cast<std::uint32_t>(v);
  }
  sort_keys(keys);
  cptr.alloc(static_cast<i64>(n) + 1);
  cind.alloc(n);
  map.alloc(n);
  map.fill(-1);
  IBuf mark(n);
  mark.fill(-1);
  i32 cn = 0;
  i32 l = 0;
  cptr[0] = 0;
  for (i32 p = 0; p < n; ++p) {
    const i32 v = static_cast<i32>(keys[static_cast<std::size_t>(p)] & 0xffffffffu);
    if (map[v] != -1) continue;
    const std::uint32_t key = static_cast<std::uint32_t>(keys[static_cast<std::size_t>(p)] >> 32);
    cind[l++] = v;
    map[v] = cn;
    const i32 degv = in.end(v) - in.start(v);
    bool stamped = false;
    for (i32 q = p + 1; q < n; ++q) {
      if (static_cast<std::uint32_t>(keys[static_cast<std::size_t>(q)] >> 32) != key) break;
      const i32 w = static_cast<i32>(keys[static_cast<std::size_t>(q)] & 0xffffffffu);
      if (map[w] != -1 || in.end(w) - in.start(w) != degv) continue;
      if (!stamped) {
        mark[v] = p;
        for (i32 e = in.start(v); e < in.end(v); ++e) mark[in.nbr(e)] = p;
        stamped = true;
      }
      bool same = true;
      for (i32 e = in.start(w); e < in.end(w); ++e) {
        if (mark[in.nbr(e)] != p) {
          same = false;
          break;
        }
      }
      if (same) {
        map[w] = cn;
        cind[l++] = w;
      }
    }
    cptr[++cn] = l;
  }
  return cn;
}

void compressed_graph(const InputGraph& in, i32 cn, const IBuf& cptr, const IBuf& cind,
                      const IBuf& map, Graph& g) {
  i64 e = 0;
  for (i32 k = 0; k < cn; ++k) {
    const i32 leader = cind[cptr[k]];
    e += in.end(leader) - in.start(leader);
  }
  g.alloc(cn, static_cast<i32>(e));
  g.label.alloc(cn);
  IBuf mark(cn);
  mark.fill(-1);
  i32 len = 0;
  g.xadj[0] = 0;
  for (i32 k = 0; k < cn; ++k) {
    g.vwgt[k] = cptr[k + 1] - cptr[k];
    g.label[k] = k;
    mark[k] = k;
    const i32 leader = cind[cptr[k]];
    for (i32 j = in.start(leader); j < in.end(leader); ++j) {
      const i32 c = map[in.nbr(j)];
      if (mark[c] != k) {
        mark[c] = k;
        g.adjncy[len] = c;
        g.adjwgt[len] = 1;
        ++len;
      }
    }
    g.xadj[k + 1] = len;
  }
  g.nedges = len;
}

i32 prune_vertices(const InputGraph& in, float factor, IBuf& piperm) {
  const i32 n = in.n;
  piperm.alloc(n);
  if (n == 0) return 0;
  const float threshold = static_cast<float>(in.nedges()) * factor / static_cast<float>(n);
  i32 pn = 0;
  i32 back = n;
  for (i32 v = 0; v < n; ++v) {
    const float d = static_cast<float>(in.end(v) - in.start(v));
    if (threshold > d) {
      piperm[pn++] = v;
    } else {
      piperm[--back] = v;
    }
  }
  // Pruning that would keep nothing (an edgeless graph has threshold 0)
  // or drop nothing leaves the graph as it is.
  if (pn == 0 || pn == n) {
    for (i32 v = 0; v < n; ++v) piperm[v] = v;
    return n;
  }
  return pn;
}

void pruned_graph(const InputGraph& in, i32 pn, const IBuf& piperm, Graph& g) {
  const i32 n = in.n;
  IBuf kept(n);
  kept.fill(-1);
  i64 m = 0;
  for (i32 k = 0; k < pn; ++k) {
    kept[piperm[k]] = k;
    m += in.end(piperm[k]) - in.start(piperm[k]);
  }
  g.alloc(pn, static_cast<i32>(m));
  g.label.alloc(pn);
  i32 len = 0;
  g.xadj[0] = 0;
  for (i32 k = 0; k < pn; ++k) {
    const i32 v = piperm[k];
    for (i32 e = in.start(v); e < in.end(v); ++e) {
      const i32 u = kept[in.nbr(e)];
      if (u >= 0) {
        g.adjncy[len] = u;
        g.adjwgt[len] = 1;
        ++len;
      }
    }
    g.xadj[k + 1] = len;
    g.vwgt[k] = 1;
    g.label[k] = k;
  }
  g.nedges = len;
}

void split_graph(const Graph& g, Graph& left, Graph& right, int team) {
  const i32 n = g.nvtxs;
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* where_p = g.where.data();
  IBuf rename(n);
  i32* rename_p = rename.data();
  Graph* sides[2] = {&left, &right};
  if (loop_blocks(team, n) == 1) {
    // In one pass over the vertices each side's vertices are numbered and
    // its lists sized by their degrees (an upper bound: edges to the
    // separator and across are dropped); one pass over the lists fills them.
    // Counters per side in registers (indexed by the side, every update
    // waited for the store of the one before; the sides come in long runs,
    // so the branch is cheap).
    i32 cnt[2] = {0, 0};
    i64 room[2] = {0, 0};
    i32 cnt0 = 0;
    i32 cnt1 = 0;
    i64 room0 = 0;
    i64 room1 = 0;
    for (i32 i = 0; i < n; ++i) {
      const i32 s = where_p[i];
      const i32 d = xadj_p[i + 1] - xadj_p[i];
      if (s == 0) {
        rename_p[i] = cnt0++;
        room0 += d;
      } else if (s == 1) {
        rename_p[i] = cnt1++;
        room1 += d;
      }
    }
    cnt[0] = cnt0;
    cnt[1] = cnt1;
    room[0] = room0;
    room[1] = room1;
    i32* sxadj[2];
    i32* sadj[2];
    i32* swgt[2];
    i32* svwgt[2];
    i32* slabel[2];
    for (int s = 0; s < 2; ++s) {
      Graph& sg = *sides[s];
      sg.alloc(cnt[s], static_cast<i32>(room[s]));
      sg.label.alloc(cnt[s]);
      sxadj[s] = sg.xadj.data();
      sadj[s] = sg.adjncy.data();
      swgt[s] = sg.adjwgt.data();
      svwgt[s] = sg.vwgt.data();
      slabel[s] = sg.label.data();
      sxadj[s][0] = 0;
    }
    const i32* vwgt_p = g.vwgt.data();
    const i32* label_p = g.label.data();
    // Each side's fill state in its own locals (see the counters above).
    struct Fill {
      i32* xadj;
      i32* adj;
      i32* wgt;
      i32* vwgt;
      i32* label;
      i32 k;
      i32 len;
    };
    Fill f0{sxadj[0], sadj[0], swgt[0], svwgt[0], slabel[0], 0, 0};
    Fill f1{sxadj[1], sadj[1], swgt[1], svwgt[1], slabel[1], 0, 0};
    auto fill_vertex = [&](Fill& f, i32 i, i32 s) {
      i32 l = f.len;
      for (i32 e = xadj_p[i], e_end = xadj_p[i + 1]; e < e_end; ++e) {
        const i32 u = adjncy_p[e];
        if (where_p[u] == s) {
          f.adj[l] = rename_p[u];
          f.wgt[l++] = 1;
        }
      }
      f.len = l;
      const i32 kk = f.k++;
      f.vwgt[kk] = vwgt_p[i];
      f.label[kk] = label_p[i];
      f.xadj[kk + 1] = l;
    };
    for (i32 i = 0; i < n; ++i) {
      const i32 s = where_p[i];
      if (s == 0) {
        fill_vertex(f0, i, 0);
      } else if (s == 1) {
        fill_vertex(f1, i, 1);
      }
    }
    left.nedges = f0.len;
    right.nedges = f1.len;
    return;
  }
  // Per block: vertices and kept edges of each side; then every side's
  // vertices are numbered and listed in vertex order from the block's offsets.
  const i32 nb = loop_blocks(team, n);
  std::vector<i64> counts(4 * static_cast<std::size_t>(nb) + 4, 0);  // (vertices, edges) x side, per block
  auto at = [&](i32 b, int s, int what) -> i64& {
    return counts[4 * static_cast<std::size_t>(b) + 2 * static_cast<std::size_t>(s) + static_cast<std::size_t>(what)];
  };
  run_blocks(team, nb, [&](i32 b) {
    i64 c[4] = {0, 0, 0, 0};
    for (i32 i = static_cast<i32>(block_begin(n, b, nb)); i < block_begin(n, b + 1, nb); ++i) {
      const i32 s = where_p[i];
      if (s == 2) continue;
      ++c[2 * s];
      for (i32 e = xadj_p[i], e_end = xadj_p[i + 1]; e < e_end; ++e) c[2 * s + 1] += where_p[adjncy_p[e]] == s ? 1 : 0;
    }
    for (int k = 0; k < 4; ++k) counts[4 * static_cast<std::size_t>(b) + static_cast<std::size_t>(k)] = c[k];
  });
  // Exclusive prefix sums turn the counts into block offsets; entry nb holds
  // the totals.
  for (int k = 0; k < 4; ++k) {
    i64 run = 0;
    for (i32 b = 0; b <= nb; ++b) {
      i64& x = counts[4 * static_cast<std::size_t>(b) + static_cast<std::size_t>(k)];
      const i64 t = b < nb ? x : 0;
      x = run;
      run += t;
    }
  }
  for (int s = 0; s < 2; ++s) {
    sides[s]->alloc(static_cast<i32>(at(nb, s, 0)), static_cast<i32>(at(nb, s, 1)));
    sides[s]->label.alloc(static_cast<i32>(at(nb, s, 0)));
    sides[s]->nedges = static_cast<i32>(at(nb, s, 1));
    sides[s]->xadj[0] = 0;
  }
  run_blocks(team, nb, [&](i32 b) {
    i32 next[2] = {static_cast<i32>(at(b, 0, 0)), static_cast<i32>(at(b, 1, 0))};
    for (i32 i = static_cast<i32>(block_begin(n, b, nb)); i < block_begin(n, b + 1, nb); ++i) {
      const i32 s = where_p[i];
      if (s != 2) rename_p[i] = next[s]++;
    }
  });
  run_blocks(team, nb, [&](i32 b) {
    i32 k[2] = {static_cast<i32>(at(b, 0, 0)), static_cast<i32>(at(b, 1, 0))};
    i64 len[2] = {at(b, 0, 1), at(b, 1, 1)};
    for (i32 i = static_cast<i32>(block_begin(n, b, nb)); i < block_begin(n, b + 1, nb); ++i) {
      const i32 s = where_p[i];
      if (s == 2) continue;
      Graph& sg = *sides[s];
      i32* sadj = sg.adjncy.data();
      i32* swgt = sg.adjwgt.data();
      for (i32 e = xadj_p[i], e_end = xadj_p[i + 1]; e < e_end; ++e) {
        const i32 u = adjncy_p[e];
        if (where_p[u] == s) {
          sadj[len[s]] = rename_p[u];
          swgt[len[s]++] = 1;
        }
      }
      sg.vwgt[k[s]] = g.vwgt[i];
      sg.label[k[s]] = g.label[i];
      sg.xadj[++k[s]] = static_cast<i32>(len[s]);
    }
  });
}

void mmd_leaf(Graph& g, i32* iperm, i32 last) {
  const i32 n = g.nvtxs;
  if (n <= 0) return;
  const i32 m = g.xadj[n];
  for (i32 e = 0; e < m; ++e) g.adjncy[e] += 1;
  for (i32 v = 0; v <= n; ++v) g.xadj[v] += 1;
  IBuf work(6 * (static_cast<i64>(n) + 5));
  const i64 s = static_cast<i64>(n) + 5;
  i32* perm = work.data();
  i32* invp = perm + s;
  const velquor::MinimumDegreeWork w{invp + s, invp + 2 * s, invp + 3 * s, invp + 4 * s};
  velquor::genmmd(n, g.xadj.data(), g.adjncy.data(), invp, perm, 1, 1 << 30, w);
  for (i32 v = 0; v < n; ++v) iperm[g.label[v]] = last - n + invp[v] - 1;
  for (i32 v = 0; v <= n; ++v) g.xadj[v] -= 1;
}

namespace {

// Quicksort of (key, value) pairs, keys ascending; ties end where the
// partition steps put them.
void quicksort_pairs(i32* keys, i32* values, i64 lo, i64 hi) {
  while (lo < hi) {
    const i32 pivot = keys[hi];
    i64 i = lo - 1;
    i64 j = hi;
    for (;;) {
      do {
        ++i;
      } while (!(keys[i] >= pivot || i >= j));
      if (i < j) {
        do {
          --j;
        } while (!(keys[j] <= pivot || j == i));
      }
      if (i < j) {
        std::swap(keys[i], keys[j]);
        std::swap(values[i], values[j]);
        continue;
      }
      break;
    }
    std::swap(keys[i], keys[hi]);
    std::swap(values[i], values[hi]);
    quicksort_pairs(keys, values, lo, i - 1);
    lo = i + 1;
  }
}

}  // namespace

void rcm_order(i32 n, const i32* xadj, const i32* adjncy, i32* perm) {
  if (n <= 0) return;
  if (n == 1) {
    perm[0] = 0;
    return;
  }
  std::vector<i32> d(static_cast<std::size_t>(n));
  for (i32 k = 0; k < n; ++k) perm[k] = -1;
  i32 back = n - 1;
  i32 start = -1;
  i32 maxd = 0;
  for (i32 v = 0; v < n; ++v) {
    const i32 deg = xadj[v + 1] - xadj[v];
    d[static_cast<std::size_t>(v)] = deg + 1;
    maxd = std::max(maxd, deg + 1);
    if (deg == 0) {
      perm[back--] = v;
      d[static_cast<std::size_t>(v)] = -1;
    } else if (start < 0 || d[static_cast<std::size_t>(v)] < d[static_cast<std::size_t>(start)]) {
      start = v;
    }
  }
  if (start < 0) {
    for (i32 k = 0; k < n; ++k) perm[k] = k;
    return;
  }
  std::vector<i32> nbrs(static_cast<std::size_t>(maxd)), nkeys(static_cast<std::size_t>(maxd));
  perm[back--] = start;
  d[static_cast<std::size_t>(start)] = -1;
  i32 next_unvisited = 0;
  for (i32 pos = n - 1; pos >= 0; --pos) {
    if (perm[pos] == -1) {
      while (d[static_cast<std::size_t>(next_unvisited)] == -1) ++next_unvisited;
      perm[back--] = next_unvisited;
      d[static_cast<std::size_t>(next_unvisited)] = -1;
    }
    const i32 v = perm[pos];
    i32 cnt = 0;
    for (i32 e = xadj[v], e_end = xadj[v + 1]; e < e_end; ++e) {
      const i32 u = adjncy[e];
      if (d[static_cast<std::size_t>(u)] == -1) continue;
      nbrs[static_cast<std::size_t>(cnt)] = u;
      nkeys[static_cast<std::size_t>(cnt)] = d[static_cast<std::size_t>(u)];
      d[static_cast<std::size_t>(u)] = -1;
      ++cnt;
    }
    if (cnt > 1) quicksort_pairs(nkeys.data(), nbrs.data(), 0, cnt - 1);
    for (i32 k = 0; k < cnt; ++k) perm[back--] = nbrs[static_cast<std::size_t>(k)];
  }
}

void rcm_leaf(const Graph& g, i32* iperm, i32 last) {
  const i32 n = g.nvtxs;
  if (n <= 0) return;
  std::vector<i32> perm(static_cast<std::size_t>(n));
  rcm_order(n, g.xadj.data(), g.adjncy.data(), perm.data());
  for (i32 k = 0; k < n; ++k) iperm[g.label[perm[static_cast<std::size_t>(k)]]] = last - n + k;
}

}  // namespace velquor::nd
