// Where the analysis arrays live.
//
// The analysis lays its arrays out inside the storage areas of the handle
// (STRUC_S0, STRUC_S1, STRUC_S2, WORK_I0, STRUC_FI, UP_UPLEN) and records the
// position of each array in `workspace_offsets`: a 1-based position counted in
// 8-byte words of its area (in doubles for the factor storage).  A 4-byte
// array of k entries takes (k+1)/2 words, an 8-byte array k words.  Every
// later step reaches an array only through its entry:
//
//     i32* lindx = area_array<i32>(ctl, struc_fi, Arr::lindx);
//
// `Arr` names every entry; the fixed entries 41, 57, 75 and 93 of the control
// block (factor allocated, CG/CGS vectors allocated, WORK_R0 allocated, end of
// STRUC_FI) are kept free.  The sizes of the areas are computed by the same
// lay_out_* functions that record the positions, so a size and a placement
// can never disagree.
//
// Worked example: the 5x5 arrow matrix of type 2 (upper triangle: row 1 full,
// rows 2..5 diagonal only; nnz = 9) on one thread, minimum-degree ordering.
// The ordering puts unknown 1 last: perm = (5 4 3 2 1), one supernode per
// column for columns 1..3 and one supernode {4, 5}:
//
//     nsuper = 4        xsuper = 1 2 3 4 6        snode = 1 2 3 4 4
//     colcnt = 2 2 2 2 1                          lindx length = 8
//     xlindx = 1 3 5 7 9      lindx = 1 5 | 2 5 | 3 5 | 4 5
//     xlnz   = 1 3 5 7 9 11   (every column of {4,5} holds both rows)
//
// STRUC_S0 (n = 5, table length 16) then reads, in 8-byte words:
//
//     word  1  perm_s0      5 x i32 -> 3 words
//     word  4  invp_s0      5 x i32 -> 3 words
//     word  7  snode_s0     5 x i32 -> 3 words
//     word 10  xsuper_s0    n+2 words (xsuper in step 1, xlnz in step 2)
//     word 17  xunz_s0      n+2 words
//     word 24  ddist_s0     16 x i32 -> 8 words
//     word 32  order_copy   5 x i32 -> 3 words
//     word 35  partial_numbering, word 38 colcnt (5n+1 entries), word 51 sparent
//
// and workspace_offsets(3) = 1, (4) = 4, (5) = 7, (6) = 10, ...
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "analysis/analysis_records.hpp"
#include "common/index_types.hpp"
#include "common/control_words.hpp"

namespace velquor {


/// The entries of workspace_offsets that locate analysis arrays.
enum class Arr : int {
  // STRUC_S1: the adjacency graph of A + A^T (steps 1 to 3).
  xadj = 1,
  adjncy = 2,
  // STRUC_S0: ordering and supernode arrays of step 1, column starts of step 2.
  perm_s0 = 3,
  invp_s0 = 4,
  snode_s0 = 5,
  xsuper_s0 = 6,  // step 1: xsuper; step 2 writes xlnz (8-byte) into the same space
  xunz_s0 = 7,
  ddist_s0 = 8,   // domain table: positions in step 1, supernodes (xpart) after sfinit
  order_copy = 9,
  partial_numbering = 10,
  colcnt = 11,    // 5n+1 entries during the ordering (degree lists), column counts after
  sparent = 12,
  xlnz_s0 = 13,   // same position as xsuper_s0, recorded by step 2
  // STRUC_S2: symbolic factorization (step 2).
  xsuper_s2 = 14,
  xlindx_s2 = 15,
  lindx_s2 = 16,
  nmod_s2 = 17,
  pnlsch_s2 = 18,
  sepsplit_node_s2 = 19,
  psolve_list_s2 = 20,
  sepsplit_s2 = 21,
  // STRUC_FI: the final analysis structure read by factorization and solves.
  perm = 22,
  invp = 23,
  sepsplit_node = 24,  // only with a partial solve or the partitioned mode
  psolve_list = 25,    // the marked unknowns, kept only with a partial solve
  sepsplit = 26,       // only with a partial solve or the partitioned mode
  luperm = 27,
  xsuper = 28,
  xlindx = 29,   // 8-byte
  lindx = 30,
  xlnz = 31,     // 8-byte
  xunz = 32,     // 8-byte; the symmetric storage has no U: the position of xlnz
  nmod = 33,
  pnlsch = 34,
  pivot = 35,
  snode = 36,
  xpart = 37,
  snstate = 38,  // parallel schedule state (threads x parts > 1), nsuper+1
  sepnext = 39,  // parallel schedule progress, max(s, nsuper)+2
  amap_row = 40, // only with scaling in use
  // 41: factor values allocated (fixed entry)
  xamap = 42,
  xamap_u = 43,
  amap = 44,     // 8-byte, signed lnz positions
  amap_u = 45,   // 8-byte, starts amap L count entries behind amap
  kernel_work = 46,  // indmap (kernel_slices of n), relind (kernel_slices of relind_slice), link, length
  // Factor storage (FACT_L&U of one factorization), positions in doubles.
  lnz = 47,
  unz = 48,
  // UP_UPLEN: the parallel update tables (update_tables.hpp).
  up_list1 = 49,    // targ / sepsrc, control word 28 entries
  up_list2 = 50,    // targoff / sepoff, control word 28 entries
  up_slots1 = 51,   // slotsrc (work of the dynamic schedule), control word 6 entries
  up_slots2 = 52,   // slotoff (work of the dynamic schedule), control word 6 entries
  up_slotbeg = 53,  // slotbeg, nsuper+1
  up_last = 54,     // xtarg / septab, the list pointers
  // 57: CG/CGS vectors allocated, 75: WORK_R0 allocated, 93: end of STRUC_FI.
};

inline std::int64_t& position(ControlBlock& c, Arr a) {
  return c.workspace_offsets[static_cast<int>(a) - 1];
}
inline std::int64_t position(const ControlBlock& c, Arr a) {
  return c.workspace_offsets[static_cast<int>(a) - 1];
}

/// Pointer to the array `a` inside the area whose first 8-byte word is `base`.
template <class T>
inline T* area_array(const ControlBlock& c, std::int64_t* base, Arr a) {
  const std::int64_t pos = position(c, a);
  if (pos == unallocated_mark || pos < 1) throw std::logic_error("workspace offset of an array not set");
  return reinterpret_cast<T*>(base + (pos - 1));
}

/// Pointer to the L or U values inside the factor storage (positions in doubles).
inline double* factor_array(const ControlBlock& c, double* factor, Arr a) {
  const std::int64_t pos = position(c, a);
  if (pos == unallocated_mark || pos < 1) throw std::logic_error("workspace offset of a factor array not set");
  return factor + (pos - 1);
}

/// Words taken by `count` entries of T.
template <class T>
inline constexpr i64 words_for(i64 count) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  if (count <= 0) return 0;
  return sizeof(T) == 8 ? count : (count + 1) / 2;
}

/// Places arrays one behind the other in an area and records their positions
/// (when given a control block); without one it only measures.
class AreaCursor {
 public:
  explicit AreaCursor(ControlBlock* ctl = nullptr) : ctl_(ctl) {}
  template <class T>
  i64 place(Arr a, i64 count) {
    const i64 pos = next_;
    if (ctl_) position(*ctl_, a) = pos;
    next_ += words_for<T>(count);
    return pos;
  }
  /// Records that `a` is not kept in this area (its entry reads unset).
  void absent(Arr a) {
    if (ctl_) position(*ctl_, a) = unallocated_mark;
  }
  /// Records `a` at the position of the already placed `existing`.
  void alias(Arr a, Arr existing) {
    if (ctl_) position(*ctl_, a) = position(*ctl_, existing);
  }
  /// Position of the first word behind the last array placed.
  i64 next() const { return next_; }
  i64 words() const { return next_ - 1; }

 private:
  ControlBlock* ctl_;
  i64 next_ = 1;
};

/// The dimensions every area size is computed from.
struct AnalysisDims {
  i64 n = 0;
  i64 nnz = 0;
  i64 threads = 1;         // T, control word 15 (at least 1)
  i64 nodes = 1;           // P, control word 87 (at least 1)
  i64 table_len = 16;      // control word 61
  i64 adj_room = 0;        // room of adjncy
  i64 nsuper = 0;          // after step 1
  i64 lindx_len = 0;       // after step 1
  i64 partial_count = 0;   // after step 1 (control word 80 with a partial solve)
  i64 largest_part = 0;    // after step 1 (control word 88)
  i64 longest_column = 0;  // after step 2 (control word 23)
  bool symmetric_storage = false;
  bool scaling = false;
  bool split_rows = false;  // a partial solve or the partitioned mode reads sepsplit_node and sepsplit
};

/// The dimensions of an analysis with the options `o` and the counts so far
/// in `r` (n and nnz as given).
AnalysisDims analysis_dims(const AnalysisOptions& o, const AnalysisResult& r, i64 n, i64 nnz);

/// The number of per-thread slices the kernels take from kernel_work for
/// indmap and again for relind: one per thread and node.
inline i64 kernel_slices(const AnalysisDims& d) { return d.threads * d.nodes; }

/// Entries of one relind slice: a thread gathers there the relative indices
/// of one source's remaining rows, at most the longest factor column (known
/// after step 2; n before).  The indmap slices are indexed by row and keep n.
inline i64 relind_slice(const AnalysisDims& d) {
  return d.longest_column >= 1 ? std::min(d.longest_column, d.n) : d.n;
}

void lay_out_struc_s1(const AnalysisDims& d, AreaCursor& at);
void lay_out_struc_s0(const AnalysisDims& d, AreaCursor& at);
void lay_out_struc_s2(const AnalysisDims& d, AreaCursor& at);
void lay_out_struc_fi(const AnalysisDims& d, AreaCursor& at);
/// Length of WORK_I0 in 4-byte entries: the largest need of steps 1 to 3.
i64 work_i0_entries(const AnalysisDims& d);

}  // namespace velquor
