// Analysis step 1: adjacency graph, fill-reducing ordering (the caller's,
// minimum degree or nested dissection), the partial-solve or Schur block
// moved last, the leaf domains kept as a subtree partition, and the
// supernode partition.
#pragma once

#include "analysis/analysis_records.hpp"
#include "common/index_types.hpp"
#include "common/status.hpp"

namespace velquor {

/// The arrays of analysis step 1 (1-based, 4-byte).
struct OrderingArrays {
  i32 n = 0;
  const i32* ia = nullptr;
  const i32* ja = nullptr;
  const i32* caller_perm = nullptr;     // ordering (iparam(5) >= 1) or partial-solve marks
  i32* perm = nullptr;                  // out: caller's index of the unknown at each position
  i32* invp = nullptr;                  // out: inverse of perm
  i32* snode = nullptr;                 // out
  i32* ddist = nullptr;                 // domain table: positions, then supernodes (xpart)
  i64 ddist_len = 0;
  i32* xsuper = nullptr;                // out (n+1); marks during the domain bookkeeping
  i32* order_copy = nullptr;            // out: perm before the supernode step
  i32* partial_numbering = nullptr;     // out (n)
  i32* colcnt = nullptr;                // 5n+1 during the ordering, column counts after
  i64 colcnt_len = 0;
  i32* work = nullptr;                  // WORK_I0
  i64 work_len = 0;
  i32* xadj = nullptr;                  // out: the graph
  i32* adjncy = nullptr;
  i64 adj_room = 0;
  const i32* match_perm = nullptr;      // matching permutation (null: identity)
  bool structure_checked = false;       // the call's input check accepted ia/ja already
};

/// The first entry of a caller's ordering that keeps it from being a
/// permutation of 1..n, the signs of its entries ignored (as the ordering
/// ignores them): an entry outside 1..n or a repeat, by its 1-based
/// position; 0 when perm is a permutation.
i32 first_bad_perm_position(i32 n, const i32* perm);

/// What analysis step 1 refuses of its options and the caller's perm
/// before it reads the matrix: an ordering of the caller (iparam(5) >= 1)
/// together with a partial solve (perm_with_partial), a partial solve
/// together with a Schur block (schur_with_partial), and a perm that one of
/// them needs but that is null or, as an ordering, not a permutation
/// (bad_caller_perm).  Status::ok otherwise.  The driver asks it before an
/// analysis releases what the handle holds, so that a refused analysis
/// keeps the one in use.
Status caller_perm_refusal(const AnalysisOptions& o, i32 n, const i32* caller_perm);

/// Runs analysis step 1 with the options `o` on the partition plan and
/// counts in `r`: revises the plan (parts, partitioned mode, nodes) and
/// writes the graph length, the ordering and supernode counts, the
/// partial-solve counts, the largest part and the times of the graph, the
/// ordering and the supernodes (added to the symbolic time).  `nd` is the
/// nested-dissection entry (null: the library's).
Status reorder1(const AnalysisOptions& o, const OrderingArrays& a, AnalysisResult& r,
                NestedDissectionFn nd = nullptr);

/// Nested dissection of the graph with the option choice of the analysis:
/// the tuned option set when the longest adjacency list is at least n/8,
/// the defaults otherwise.  Returns the error word of the entry.  `nd` null:
/// the library's orderings, the parallel one on `team` threads.
i32 gepmetis(i32 n, i32* domains, i32* xadj, i32* adjncy, i32* invp, i32* perm, i32* options,
             i32* count, i32* ddist, i32 variant, i32* node_count, NestedDissectionFn nd,
             i32 team);

}  // namespace velquor
