// Adjacency graphs of A + A^T (see adjacency.hpp).
#include "analysis/adjacency.hpp"

#include <omp.h>

#include <algorithm>

#include "common/matrix_kind.hpp"
#include "common/csr_check.hpp"
#include "common/entry_guard.hpp"
#include "common/threads.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

// Graph from the upper triangle, one thread: count the entries above the
// diagonal per column, prefix, then append every off-diagonal pair to both
// lists with xadj as insertion pointers, and shift the pointers back.
void ladj_symmetric_sequential(i32 n, const i32* ia_, const i32* ja_, i32* xadj_, i32* adjncy_) {
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  for (i64 i = 1; i <= n + 1; ++i) xadj(i) = -1;
  for (i64 e = 1; e < ia(n + 1); ++e) xadj(ja(e)) += 1;
  i32 pos = 1;
  for (i64 i = 1; i <= n; ++i) {
    const i32 above = xadj(i);
    xadj(i) = pos;
    pos += above + (ia(i + 1) - ia(i) - 1);
  }
  xadj(n + 1) = pos;
  for (i64 i = 1; i <= n; ++i) {
    for (i64 e = ia(i) + 1; e < ia(i + 1); ++e) {
      const i32 j = ja(e);
      adj(xadj(i)++) = j;
      adj(xadj(j)++) = static_cast<i32>(i);
    }
  }
  for (i64 i = n; i >= 1; --i) xadj(i + 1) = xadj(i);
  xadj(1) = 1;
}

// The same graph by `team` tasks, each taking a contiguous share of the
// rows.  Task t counts, per vertex, the lower neighbours its rows add
// (count row t of `work`, n+1 entries each); the counts turn into each
// task's first position inside the vertex's lower part, so the lists come
// out exactly as by one thread: lower neighbours ascending, then the
// vertex's own row.
void ladj_symmetric_tasks(i32 n, const i32* ia_, const i32* ja_, i32* xadj_, i32* adjncy_, i32* work,
                          int team) {
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  const i64 stride = static_cast<i64>(n) + 1;
#pragma omp parallel num_threads(team)
  {
    const int t = omp_get_thread_num();
    const int nt = omp_get_num_threads();
    i32* cnt = work + t * stride;  // 1-based vertex counts
    i64 rb = 0;
    i64 re = 0;
    static_share<i64>(n, t, nt, rb, re);
    std::fill(cnt, cnt + stride, 0);
    for (i64 i = rb + 1; i <= re; ++i) {
      for (i64 e = ia(i) + 1; e < ia(i + 1); ++e) cnt[ja(e)] += 1;
    }
#pragma omp barrier
    // Per vertex: the tasks' first offsets inside the lower part, whose
    // length (with the row's own part) goes to xadj(v + 1) for the prefix.
#pragma omp for schedule(static)
    for (i32 v = 1; v <= n; ++v) {
      i32 run = 0;
      for (int s = 0; s < nt; ++s) {
        i32& c = work[s * stride + v];
        const i32 here = c;
        c = run;
        run += here;
      }
      xadj(v + 1) = run + (ia(v + 1) - ia(v) - 1);
    }
#pragma omp single
    {
      xadj(1) = 1;
      for (i32 v = 1; v <= n; ++v) xadj(v + 1) += xadj(v);
    }
    for (i64 i = rb + 1; i <= re; ++i) {
      i32 own = xadj(i + 1) - (ia(i + 1) - ia(i) - 1);
      for (i64 e = ia(i) + 1; e < ia(i + 1); ++e) {
        const i32 j = ja(e);
        adj(own++) = j;
        adj(xadj(j) + cnt[j]++) = static_cast<i32>(i);
      }
    }
  }
}

// The full pattern without its diagonal, in parallel over rows.
void ladj_full_pattern(i32 n, const i32* ia_, const i32* ja_, i32* xadj_, i32* adjncy_) {
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  par_static<i64>(n, [&](i64 b, i64 e) {
    for (i64 i = b + 1; i <= e; ++i) {
      i32 out = ia(i) - static_cast<i32>(i - 1);
      xadj(i) = out;
      for (i64 k = ia(i); k < ia(i + 1); ++k) {
        if (ja(k) != i) adj(out++) = ja(k);
      }
    }
  });
  xadj(n + 1) = ia(n + 1) - n;
}

}  // namespace

void ladj_mod(i32 n, i32 threads, const i32* ia, const i32* ja, i32* xadj, i32* adjncy,
              i32* work, i32 symmetric_storage, i64 work_len) {
  if (n <= 0) return;
  if (work_len < 0) work_len = 2 * (static_cast<i64>(n) + 1);
  const i64 rooms = work != nullptr ? work_len / (static_cast<i64>(n) + 1) : 0;
  const int team = static_cast<int>(std::min<i64>({threads, rooms, call_threads()}));
  if (symmetric_storage != 1) {
    ladj_full_pattern(n, ia, ja, xadj, adjncy);
  } else if (team <= 1) {
    ladj_symmetric_sequential(n, ia, ja, xadj, adjncy);
  } else {
    ladj_symmetric_tasks(n, ia, ja, xadj, adjncy, work, team);
  }
}

void perm_str(i32 n, const i32* ia_, const i32* ja_, i32* new_ia_, i32* new_ja_, i32 flag,
              const i32* rowperm_) {
  if (flag != 1 || n <= 0) return;
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto nia = one(new_ia_);
  auto nja = one(new_ja_);
  auto p = one(rowperm_);
  i32 pos = 1;
  for (i64 i = 1; i <= n; ++i) {
    nia(i) = pos;
    const i32 r = p(i);
    for (i64 k = ia(r); k < ia(r + 1); ++k) nja(pos++) = ja(k);
  }
  nia(n + 1) = pos;
}

i64 kg_diafree_adjnodia(i32 n, const i32* ia_, const i32* ja_, i32* xadj_, i32* adjncy_) {
  if (n <= 0) return 0;
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  auto rowlen = [&](i64 i) { return ia(i + 1) - ia(i); };
  // Reserve row length + column length for every vertex: xadj(i+1) first
  // counts the column entries, then becomes the prefix.
  for (i64 i = 1; i <= n + 1; ++i) xadj(i) = 0;
  for (i64 e = 1; e < ia(n + 1); ++e) xadj(ja(e) + 1) += 1;
  xadj(1) = 1;
  for (i64 i = 1; i <= n; ++i) xadj(i + 1) += xadj(i) + rowlen(i);
  const i32 total = xadj(n + 1);
  // Column lists fill each region from its end, rows taken in decreasing
  // order, so every list is ascending; xadj(j+1) ends at the list's start.
  for (i64 i = n; i >= 1; --i) {
    for (i64 e = ia(i); e < ia(i + 1); ++e) adj(--xadj(ja(e) + 1)) = static_cast<i32>(i);
  }
  // Merge each vertex's sorted row with its sorted column list, dropping the
  // vertex itself and writing an index present in both once.  The output
  // never passes the column list still to be read, so the merge runs in place.
  i32 out = 1;
  for (i64 i = 1; i <= n; ++i) {
    i64 c = xadj(i + 1);
    const i64 c_end = (i < n) ? static_cast<i64>(xadj(i + 2)) - rowlen(i + 1) : total;
    i64 r = ia(i);
    const i64 r_end = ia(i + 1);
    xadj(i) = out;
    while (r < r_end || c < c_end) {
      i32 v;
      if (c >= c_end || (r < r_end && ja(r) < adj(c))) {
        v = ja(r++);
      } else if (r >= r_end || adj(c) < ja(r)) {
        v = adj(c++);
      } else {
        v = ja(r++);
        ++c;
      }
      if (v != i) adj(out++) = v;
    }
  }
  xadj(n + 1) = out;
  return out - 1;
}

i64 ladjun(i32 n, const i32* ia, const i32* ja, const i32* match_perm, i32* xadj, i32* adjncy,
           i32* pia, i32* pja) {
  if (n <= 0) return 0;
  if (match_perm != nullptr) {
    perm_str(n, ia, ja, pia, pja, 1, match_perm);
    return kg_diafree_adjnodia(n, pia, pja, xadj, adjncy);
  }
  return kg_diafree_adjnodia(n, ia, ja, xadj, adjncy);
}

PatternCheck check_pattern(i32 n, const i32* ia_, const i32* ja_, i32 matrix_type,
                           bool symmetric_storage, i32* scratch, bool structure_checked) {
  if (n <= 0 || ia_ == nullptr || ja_ == nullptr) return PatternCheck::bad;
  if (!structure_checked && !csr_accepted(scan_csr(n, ia_, ja_), symmetric_storage)) return PatternCheck::bad;
  auto ia = one(ia_);
  auto ja = one(ja_);
  if (symmetric_storage || !decode_matrix_type(matrix_type).pattern_symmetric) return PatternCheck::ok;
  // Structurally symmetric types: compare every row with the same column of
  // the transposed pattern (built by a counting pass, rows ascending).
  auto start = one(scratch);
  auto next = one(scratch + (n + 1));
  auto rows = one(scratch + 2 * (n + 1));
  for (i64 j = 1; j <= n + 1; ++j) start(j) = 0;
  for (i64 e = 1; e < ia(n + 1); ++e) start(ja(e) + 1) += 1;
  start(1) = 1;
  for (i64 j = 1; j <= n; ++j) start(j + 1) += start(j);
  for (i64 j = 1; j <= n; ++j) next(j) = start(j);
  for (i64 i = 1; i <= n; ++i) {
    for (i64 k = ia(i); k < ia(i + 1); ++k) rows(next(ja(k))++) = static_cast<i32>(i);
  }
  for (i64 i = 1; i <= n; ++i) {
    const i64 len = ia(i + 1) - ia(i);
    if (start(i + 1) - start(i) != len) return PatternCheck::ok_completed;
    bool diagonal = false;
    for (i64 k = 0; k < len; ++k) {
      if (rows(start(i) + k) != ja(ia(i) + k)) return PatternCheck::ok_completed;
      if (ja(ia(i) + k) == i) diagonal = true;
    }
    if (!diagonal) return PatternCheck::ok_completed;
  }
  return PatternCheck::ok;
}

}  // namespace velquor

// Exported by-reference entries.
using velquor::i32;

extern "C" {

VELQUOR_EXPORT void ladj_mod_velquor_(const i32* n, const i32*, const i32*, const i32* threads, const i32* ia,
                                      const i32* ja, const i32*, i32* xadj, i32* adjncy, i32* work,
                                      const i32* symmetric_storage) try {
  velquor::ladj_mod(*n, *threads, ia, ja, xadj, adjncy, work, *symmetric_storage);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void ladjun_velquor_(const i32* n, const i32*, const i32*, const i32*, const i32* ia, const i32* ja,
                                    const i32* match_perm, i32* adjacency_length, i32* xadj, i32* adjncy, const i32*,
                                    const i32*, i32* pia, i32* pja) try {
  *adjacency_length = static_cast<i32>(velquor::ladjun(*n, ia, ja, match_perm, xadj, adjncy, pia, pja));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void perm_str_velquor_(const i32* n, const i32* ia, const i32* ja, i32* new_ia, i32* new_ja,
                                      const i32* flag, const i32* rowperm) try {
  velquor::perm_str(*n, ia, ja, new_ia, new_ja, *flag, rowperm);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void kg_diafree_adjnodia_velquor_(const i32* n, const i32*, const i32*, const i32* ia, const i32* ja,
                                                 i32* xadj, i32* adjncy) try {
  velquor::kg_diafree_adjnodia(*n, ia, ja, xadj, adjncy);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
