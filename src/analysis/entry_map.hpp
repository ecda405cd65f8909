// Map of the matrix entries into the factor (analysis step 3).
//
// Computed once from the pattern, so that every factorization assembles A by
// walking lists grouped by factor column and ordered by factor row:
//   xamap(j)..xamap(j+1)-1   the entries landing in factor column j
//   amap                     their positions in lnz (8-byte; for symmetric
//                            storage negative when the stored upper entry
//                            lands transposed)
//   luperm                   their positions in ja/a
//   amap_row                 with scaling: the caller's row of the entry
// The LU types add per-row lists into unz (xamap_u, amap_u); their luperm
// holds the L lists first and the U lists at its end.
#pragma once

#include "common/index_types.hpp"

namespace velquor {

/// The factor structure the map is made for.
struct FactorStructure {
  i32 n = 0;
  i32 nsuper = 0;
  const i32* perm = nullptr;
  const i32* invp = nullptr;
  const i32* xsuper = nullptr;
  const i64* xlindx = nullptr;
  const i32* lindx = nullptr;
  const i64* xlnz = nullptr;
  const i64* xunz = nullptr;
};

/// The map arrays written.
struct EntryMap {
  i32* luperm = nullptr;    // nnz
  i32* xamap = nullptr;     // n+1
  i64* amap = nullptr;      // nnz
  i32* xamap_u = nullptr;   // n+1 (LU types)
  i64* amap_u = nullptr;    // U count (LU types)
  i32* amap_row = nullptr;  // nnz, or null without scaling
};

/// Symmetric storage (types 2, -2, 4, -4, 6): every row of the upper
/// triangle starts with its diagonal.  `work` holds `work_len` entries, at
/// least 2(n + 1); with `threads` above 1 the column lists are filled and
/// the supernodes placed on up to that many threads T, as many as
/// (T + 1)(n + 1) entries of work allow; the map is the same.  Returns 0,
/// or step_code::symbolic_failed when an entry has no place in the
/// structure (or the work is too short).
i32 invs_perm_mod(const FactorStructure& f, const i32* ia, const i32* ja, const EntryMap& m,
                  i32* work, i64 work_len, i32 threads = 1);

/// LU types (1, 3, 11, 13).  Rows of A are taken through match_perm (null:
/// identity); the union pattern of the graph (xadj/adjncy, overwritten) and
/// the diagonal is used unless the pattern is already symmetric with a full
/// diagonal.  `work` holds 3 (n + 2 nnz) + 5n + 8 entries.  Returns 0 or
/// step_code::symbolic_failed; l_count (rounded up to even) and u_count out.
i32 inv_perm_mod_mod(const FactorStructure& f, const i32* ia, const i32* ja, i32 matrix_type,
                     bool completed_pattern, const i32* match_perm, i32* xadj, i32* adjncy,
                     const EntryMap& m, i32* work, i64& l_count, i64& u_count);

/// Sort limit Q of the list sorts: shorter lists are sorted by comparison,
/// longer ones through an n-entry marker array.
i32 sort_limit(i32 n);

/// Stable sort of keys ascending, carrying vals; w1, w2 hold len entries.
void kgiqsort(i32 len, i32* keys, i32* vals, i32* w1, i32* w2);

/// Merges the sorted run k1 (len1) with the run behind it (len2) in place,
/// through the output arrays; on equal keys run 1 first.
void kgjmerge(i32 len1, i32 len2, i32* k1, i32* v1, i32* out_k, i32* out_v);

/// Sorts one list of distinct keys in 1..n by comparison (length below q),
/// by placement (length n) or through the marker (otherwise).
void ipermuted_row(i32 len, i32 n, i32 q, bool& marker_clean, i32 quarter, i32* keys, i32* vals,
                   i32* w1, i32* w2, i32* marker);

/// On a structurally symmetric pattern with increasing keys per row, swaps
/// the value of every item (i, k) with that of (k, i).
void kgtransp_str_ia(i32 n, const i32* starts, const i32* keys, i32* vals, i32* work_starts);

}  // namespace velquor
