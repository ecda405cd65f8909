// Analysis step 1: adjacency graph, fill-reducing ordering (the caller's,
// minimum degree or nested dissection), the partial-solve or Schur block
// moved last, the leaf domains kept as a subtree partition, and the
// supernode partition.
#pragma once

#include "analysis/analysis_types.hpp"
#include "common/control_words.hpp"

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

/// Runs analysis step 1; writes control words 4, 31, 32, 50, 55, 56, 60,
/// 80, 81, 86, 88-90, 95-98 (and 27 for a completed pattern) and comr(1),
/// comr(2).  Returns the step error (also in control word 50).  `nd` is the
/// nested-dissection entry (null: the library's).
i32 reorder1(ControlBlock& ctl, const OrderingArrays& a, NestedDissectionFn nd = nullptr);

/// Nested dissection of the graph with the option choice of the analysis:
/// the tuned option set when the longest adjacency list is at least n/8,
/// the defaults otherwise.  Returns the error word of the entry.  `nd` null:
/// the library's orderings, the parallel one on `team` threads.
i32 gepmetis(i32 n, i32* domains, i32* xadj, i32* adjncy, i32* invp, i32* perm, i32* options,
             i32* count, i32* ddist, i32 variant, i32* node_count, NestedDissectionFn nd,
             i32 team);

}  // namespace velquor
