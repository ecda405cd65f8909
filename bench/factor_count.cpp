// Operation counts from the symbolic structure (see factor_count.hpp).
#include "factor_count.hpp"

#include <algorithm>

namespace vqbench {

namespace {

// Graph of B + B^T without self-loops, 0-based compressed rows; repeated
// edges are harmless to the tree and the counts below.
void build_graph(const vqsupport::Csr& A, const std::vector<int>& row_perm, std::vector<std::int64_t>& xadj,
                 std::vector<int>& adj) {
  const int n = A.n;
  auto row_of = [&](int i) { return row_perm.empty() ? i : row_perm[static_cast<std::size_t>(i)] - 1; };
  xadj.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 0; i < n; ++i) {
    const int r = row_of(i);
    for (int k = A.ia[r] - 1; k < A.ia[r + 1] - 1; ++k) {
      const int j = A.ja[k] - 1;
      if (j == i) continue;
      xadj[static_cast<std::size_t>(i) + 1] += 1;
      xadj[static_cast<std::size_t>(j) + 1] += 1;
    }
  }
  for (int i = 0; i < n; ++i) xadj[i + 1] += xadj[i];
  adj.resize(static_cast<std::size_t>(xadj[n]));
  std::vector<std::int64_t> next(xadj.begin(), xadj.end() - 1);
  for (int i = 0; i < n; ++i) {
    const int r = row_of(i);
    for (int k = A.ia[r] - 1; k < A.ia[r + 1] - 1; ++k) {
      const int j = A.ja[k] - 1;
      if (j == i) continue;
      adj[static_cast<std::size_t>(next[i]++)] = j;
      adj[static_cast<std::size_t>(next[j]++)] = i;
    }
  }
}

}  // namespace

FactorCount count_factor(const vqsupport::Csr& A, const std::vector<int>& perm,
                         const std::vector<int>& row_perm, int panel, FactorKind kind, bool complex_values) {
  const int n = A.n;
  std::vector<std::int64_t> xadj;
  std::vector<int> adj;
  build_graph(A, row_perm, xadj, adj);
  std::vector<int> invp(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) invp[static_cast<std::size_t>(perm[k] - 1)] = k;

  // Elimination tree over positions (Liu, with path compression).
  std::vector<int> parent(static_cast<std::size_t>(n), -1), ancestor(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    const int v = perm[i] - 1;
    for (std::int64_t k = xadj[v]; k < xadj[v + 1]; ++k) {
      int j = invp[static_cast<std::size_t>(adj[static_cast<std::size_t>(k)])];
      if (j >= i) continue;
      while (ancestor[j] != -1 && ancestor[j] != i) {
        const int next = ancestor[j];
        ancestor[j] = i;
        j = next;
      }
      if (ancestor[j] == -1) {
        ancestor[j] = i;
        parent[j] = i;
      }
    }
  }

  // Column counts: row i of L holds the tree paths from its neighbours
  // below it up to i (one step per entry of L).
  std::vector<int> colcnt(static_cast<std::size_t>(n), 1), mark(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    mark[i] = i;
    const int v = perm[i] - 1;
    for (std::int64_t k = xadj[v]; k < xadj[v + 1]; ++k) {
      for (int j = invp[static_cast<std::size_t>(adj[static_cast<std::size_t>(k)])]; j < i && mark[j] != i;
           j = parent[j]) {
        mark[j] = i;
        colcnt[j] += 1;
      }
    }
  }

  FactorCount c;
  double factor = 0.0, solve = 0.0;
  for (int j = 0; j < n; ++j) {
    const double cj = colcnt[j];
    c.l_entries += colcnt[j];
    switch (kind) {
      case FactorKind::cholesky:
        factor += cj * cj;
        solve += 4.0 * (cj - 1.0) + 2.0;
        break;
      case FactorKind::ldlt:
        factor += (cj - 1.0) * (cj + 2.0);
        solve += 4.0 * (cj - 1.0) + 1.0;
        break;
      case FactorKind::lu:
        factor += (cj - 1.0) * (2.0 * cj - 1.0);
        solve += 4.0 * (cj - 1.0) + 1.0;
        break;
    }
  }
  const double w = complex_values ? 4.0 : 1.0;
  c.factor_flops = w * factor;
  c.solve_flops = w * solve;

  // Fundamental supernodes of at most `panel` columns; each stores its
  // first column's rows in every column (the diagonal block whole), and the
  // LU kinds the rows below the block once more for U.
  std::int64_t storage_l = 0, storage_u = 0;
  int first = 0;
  for (int j = 0; j < n; ++j) {
    const bool joins_next = j + 1 < n && parent[j] == j + 1 && colcnt[j] == colcnt[j + 1] + 1 &&
                            (j + 1 - first) < panel;
    if (joins_next) continue;
    const std::int64_t width = j - first + 1;
    const std::int64_t rows = colcnt[first];
    storage_l += width * rows;
    storage_u += width * (rows - width);
    first = j + 1;
  }
  // iparam(18) adds the U count, which the symmetric kinds keep at 1.
  c.storage = storage_l + (kind == FactorKind::lu ? std::max<std::int64_t>(storage_u, 1) : 1);
  return c;
}

}  // namespace vqbench
