// Exported graph routines beside the analysis steps (see graph_tools.hpp).
#include "analysis/graph_tools.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "common/export.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

i64 ladj(i32 n, const i32* ia_, const i32* ja_, i32* xadj_, i32* adjncy_, i32* work) {
  if (n <= 0) return 0;
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  auto next = one(work);
  // Degrees: every entry (i, j), j > i, adds j to list i and i to list j.
  for (i64 i = 1; i <= n + 1; ++i) xadj(i) = 0;
  for (i64 i = 1; i <= n; ++i)
    for (i64 e = ia(i); e < ia(i + 1); ++e) {
      const i32 j = ja(e);
      if (j <= i) continue;
      xadj(i + 1) += 1;
      xadj(j + 1) += 1;
    }
  xadj(1) = 1;
  for (i64 i = 1; i <= n; ++i) xadj(i + 1) += xadj(i);
  for (i64 i = 1; i <= n; ++i) next(i) = xadj(i);
  // Rows in increasing order: list j first receives its neighbours below j
  // (ascending, as the rows come), then its own row's entries (ascending).
  for (i64 i = 1; i <= n; ++i)
    for (i64 e = ia(i); e < ia(i + 1); ++e) {
      const i32 j = ja(e);
      if (j <= i) continue;
      adj(next(j)++) = static_cast<i32>(i);
    }
  for (i64 i = 1; i <= n; ++i)
    for (i64 e = ia(i); e < ia(i + 1); ++e) {
      const i32 j = ja(e);
      if (j <= i) continue;
      adj(next(i)++) = j;
    }
  return static_cast<i64>(xadj(n + 1)) - 1;
}

i64 kg_diafree_adj(i32 n, const i32* ia_, const i32* ja_, i32* xadj_, i32* adjncy_) {
  if (n <= 0) return 0;
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  // Off-diagonal entries of row i (its diagonal, when stored, is skipped).
  auto rowlen = [&](i64 i) {
    i64 len = ia(i + 1) - ia(i);
    for (i64 e = ia(i); e < ia(i + 1); ++e)
      if (ja(e) == i) --len;
    return len;
  };
  // Region of vertex i: its off-diagonal row entries, then its column list
  // (the rows that store an entry in column i, diagonal left out), which
  // fills the region from its end.  xadj(i+1) first counts the column
  // entries of i, then becomes the prefix.
  for (i64 i = 1; i <= n + 1; ++i) xadj(i) = 0;
  for (i64 i = 1; i <= n; ++i)
    for (i64 e = ia(i); e < ia(i + 1); ++e)
      if (ja(e) != i) xadj(ja(e) + 1) += 1;
  xadj(1) = 1;
  for (i64 i = 1; i <= n; ++i) xadj(i + 1) += xadj(i) + static_cast<i32>(rowlen(i));
  const i64 total = xadj(n + 1);
  for (i64 i = n; i >= 1; --i)
    for (i64 e = ia(i); e < ia(i + 1); ++e)
      if (ja(e) != i) adj(--xadj(ja(e) + 1)) = static_cast<i32>(i);
  // xadj(i+1) is now the start of i's column list, whose end is the start
  // of the region of i+1.  The merge writes at most the region's size and
  // never passes the part of the column list still to be read.
  i32 out = 1;
  for (i64 i = 1; i <= n; ++i) {
    i64 c = xadj(i + 1);
    const i64 c_end = (i < n) ? static_cast<i64>(xadj(i + 2)) - rowlen(i + 1) : total;
    i64 r = ia(i);
    const i64 r_end = ia(i + 1);
    xadj(i) = out;
    auto skip_diagonal = [&] {
      while (r < r_end && ja(r) == i) ++r;
    };
    skip_diagonal();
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
      adj(out++) = v;
      skip_diagonal();
    }
  }
  xadj(n + 1) = out;
  return out - 1;
}

void son_lists(i32 n, const i32* parent_, i32* xson_, i32* son_, i32* order_) {
  if (n <= 0) return;
  auto parent = one(parent_);
  auto xson = one(xson_);
  auto son = one(son_);
  auto order = one(order_);
  auto is_child = [&](i64 i) { return parent(i) >= 1 && parent(i) <= n && parent(i) != i; };
  // Counts, then the prefix: list p ends just before xson(p+1).
  for (i64 i = 1; i <= n + 1; ++i) xson(i) = 0;
  for (i64 i = 1; i <= n; ++i)
    if (is_child(i)) xson(parent(i) + 1) += 1;
  xson(1) = 1;
  for (i64 i = 1; i <= n; ++i) xson(i + 1) += xson(i);
  const i32 end = xson(n + 1);
  // Each list is filled from its end while the nodes are taken in
  // decreasing order, so it ends ascending and xson(p+1) at its start.
  for (i64 i = n; i >= 1; --i)
    if (is_child(i)) son(--xson(parent(i) + 1)) = static_cast<i32>(i);
  for (i64 p = 1; p <= n; ++p) xson(p) = xson(p + 1);
  xson(n + 1) = end;
  // Breadth-first order: the roots ascending, then each node's children.
  i32 tail = 0;
  for (i64 i = 1; i <= n; ++i)
    if (!is_child(i)) order(++tail) = static_cast<i32>(i);
  for (i32 head = 1; head <= tail && tail < n; ++head) {
    const i32 v = order(head);
    for (i32 k = xson(v); k < xson(v + 1); ++k) order(++tail) = son(k);
  }
}

i32 connected_sets(i32 n, const i32* ia_, const i32* ja_, ConnectedSets& out, i32* first_, i32* size_) {
  if (n < 1 || ia_ == nullptr || ja_ == nullptr) return -1;
  auto ia = one(ia_);
  auto ja = one(ja_);
  if (ia(1) != 1) return -1;
  i32 longest = 0;
  for (i64 i = 1; i <= n; ++i) {
    if (ia(i + 1) < ia(i)) return -1;
    longest = std::max(longest, ia(i + 1) - ia(i));
    for (i64 e = ia(i); e < ia(i + 1); ++e)
      if (ja(e) < 1 || ja(e) > n) return -1;
  }
  const i64 nnz = static_cast<i64>(ia(n + 1)) - 1;
  std::vector<i64> start;
  std::vector<i32> adj, queue;
  std::vector<char> seen;
  try {
    start.assign(static_cast<std::size_t>(n) + 2, 0);
    adj.resize(static_cast<std::size_t>(2 * nnz));
    queue.resize(static_cast<std::size_t>(n));
    seen.assign(static_cast<std::size_t>(n) + 1, 0);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  // Both directions of every off-diagonal entry.
  for (i64 i = 1; i <= n; ++i)
    for (i64 e = ia(i); e < ia(i + 1); ++e) {
      const i32 j = ja(e);
      if (j == i) continue;
      start[static_cast<std::size_t>(i) + 1] += 1;
      start[static_cast<std::size_t>(j) + 1] += 1;
    }
  for (i64 i = 1; i <= n; ++i) start[i + 1] += start[i];
  std::vector<i64> fill(start.begin(), start.end());
  for (i64 i = 1; i <= n; ++i)
    for (i64 e = ia(i); e < ia(i + 1); ++e) {
      const i32 j = ja(e);
      if (j == i) continue;
      adj[fill[i]++] = j;
      adj[fill[j]++] = static_cast<i32>(i);
    }
  auto first = one(first_);
  auto size = one(size_);
  ConnectedSets r;
  r.longest_row = longest;
  for (i32 s = 1; s <= n; ++s) {
    if (seen[s]) continue;
    i32 head = 0, tail = 0;
    queue[tail++] = s;
    seen[s] = 1;
    while (head < tail) {
      const i32 v = queue[head++];
      for (i64 k = start[v]; k < start[v + 1]; ++k) {
        const i32 w = adj[k];
        if (!seen[w]) {
          seen[w] = 1;
          queue[tail++] = w;
        }
      }
    }
    r.count += 1;
    first(r.count) = s;
    size(r.count) = tail;
    r.largest = std::max(r.largest, tail);
  }
  out = r;
  return 0;
}

}  // namespace velquor

using velquor::i32;

extern "C" {

// (n, n+1 (not read), entry count (not read), thread count (not read), ia,
// ja, adjacency length (out), xadj, adjncy, work (n+1)).
VELQUOR_EXPORT void ladj_velquor_(const i32* n, const i32*, const i32*, const i32*, const i32* ia, const i32* ja,
                                  i32* adjacency_length, i32* xadj, i32* adjncy, i32* work) try {
  *adjacency_length = static_cast<i32>(velquor::ladj(*n, ia, ja, xadj, adjncy, work));
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, -, -, row starts, column indices, xadj, adjncy), the list of
// kg_diafree_adjnodia_velquor_.
VELQUOR_EXPORT void kg_diafree_adj_velquor_(const i32* n, const i32*, const i32*, const i32* ia, const i32* ja,
                                            i32* xadj, i32* adjncy) try {
  velquor::kg_diafree_adj(*n, ia, ja, xadj, adjncy);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, parent, xson (n+1), son (n), breadth-first order (n)).
VELQUOR_EXPORT void son_velquor_(const i32* n, const i32* parent, i32* xson, i32* son, i32* order) try {
  velquor::son_lists(*n, parent, xson, son, order);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, ia, ja, number of components, size of the largest, first vertex of
// each (n), size of each (n), longest row, error: 0, -1 unreadable
// pattern, -2 no memory).
VELQUOR_EXPORT void connected_sets_fc_(const i32* n, const i32* ia, const i32* ja, i32* count, i32* largest,
                                       i32* first, i32* size, i32* longest_row, i32* error) try {
  velquor::ConnectedSets r;
  *error = velquor::connected_sets(*n, ia, ja, r, first, size);
  if (*error != 0) return;
  *count = r.count;
  *largest = r.largest;
  *longest_row = r.longest_row;
} VELQUOR_CATCH(velquor::fail_with_status(error, -2, -1))

}  // extern "C"
