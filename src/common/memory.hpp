// Storage-area allocation and the KB accounting of the direct solver.
//
// An allocation of B bytes counts B/1024 + 1 KB (integer division); the
// control block is counted as 3 KB.  Areas are zero-filled.
#pragma once

#include <cstdint>

namespace velquor {

inline constexpr std::int64_t basic_block_kb = 3;

/// Memory sub-codes naming the storage areas (error block and step codes).
enum class Area : std::int32_t {
  basic = -100,
  fact_adr = -200,
  loc_int1 = -300,
  struc_s0 = -400,
  match_int_temp = -401,
  match_val_temp = -402,
  match_perm = -403,
  scale_factors = -404,
  work_i0 = -500,
  struc_s1 = -600,
  struc_s2 = -700,
  struc_fi = -800,
  loc_int2 = -900,
  up_uplen = -1000,
  factor = -1100,
  work_r0 = -1200,
  cgs_arr = -1300,
};


inline std::int64_t kb_of(std::int64_t bytes) { return bytes / 1024 + 1; }

/// The pages an area is faulted in with.
enum class AreaPages {
  /// Transparent huge pages over its whole 2 MiB pages from 4 MiB on (see
  /// advise_huge_pages): areas that kernels sweep again and again.
  huge_when_large,
  /// The system's default pages: an area copied once and not swept again
  /// (the kept part of a heap block that shrink_area moves).  A huge page is
  /// zeroed 2 MiB at a time, and with the usual defragmentation setting the
  /// first touch may wait for memory to be compacted; such an area never
  /// repays that.
  small,
};

/// Zero-filled allocation; null on failure (or when the test hook says so).
/// Areas of 128 KiB and more are private mappings of their own: zero
/// without being touched, resident only where used, and back with the
/// system as soon as they are released, whatever the C library's heap
/// thresholds are.
void* allocate_area(std::int64_t bytes, AreaPages pages = AreaPages::huge_when_large);

/// Shrinks an area to its first `bytes` bytes and returns where it now is
/// (a mapping keeps its place and gives its tail pages back; a heap block
/// moves to one of the new size).  Null, with the area untouched, when no
/// memory is left.
void* shrink_area(void* p, std::int64_t bytes);

/// Asks for transparent huge pages over the whole 2 MiB pages inside
/// [p, p + bytes) when the range spans 4 MiB or more, so that the first touch
/// faults in 2 MiB at a time.  Advice only.
void advise_huge_pages(void* p, std::int64_t bytes);

/// Makes the pages of [p, p + bytes) present and writable, keeping their
/// contents (a first touch made in one call).
void populate_pages(void* p, std::int64_t bytes);

/// Tells the system that the pages of [p, p + bytes), inside an area, are
/// used sparsely (per-thread work slices of which a thread touches the
/// start): they stay small pages, so that the untouched parts of the range
/// are not made resident in 2 MiB pieces.  Advice only.
void advise_sparse_use(void* p, std::int64_t bytes);

/// Releases an area allocated by allocate_area (null and the unallocated
/// mark are ignored) and sets the pointer to null.
void release_area(void*& p);

/// Zero-filled heap memory for a temporary that a call uses whole and
/// releases before it returns (the n x n array of a dense inverse, the
/// room of an expanded result): the C library's heap keeps such pages from
/// call to call, where a mapping of its own (allocate_area) is faulted in
/// again by every call.  Null on failure or when the test hook says so.
void* allocate_temporary(std::int64_t bytes);

/// Releases a temporary of allocate_temporary (null is ignored) and sets
/// the pointer to null.
void release_temporary(void*& p);

/// Gives the heap's free pages back to the system (glibc keeps the memory
/// of freed blocks below its mmap threshold resident).  Called once a phase
/// has released its temporaries, so that they do not add to the peak of the
/// next phase; a no-op with other C libraries.
void return_free_heap();

namespace testing {
/// Makes the k-th following allocation of an area or a temporary fail
/// (k >= 1); 0 disables.
void fail_allocation_after(int k);
/// Areas allocated by allocate_area and not yet released (leak checks).
long long live_areas();
}  // namespace testing

}  // namespace velquor
