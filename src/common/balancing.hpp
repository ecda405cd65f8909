// Frames of a sparse matrix that move with the units of its rows and
// columns, for the measures that must not depend on them.
//
// Blocks: the connected parts of the bipartite graph of op(A) (row i and
// column j joined by each stored nonzero entry).  An error of x in one
// block never reaches the rows of another, so that a row is measured
// against the unknowns of its own block only, and two blocks keep their
// own scales (a block of one tiny entry is as large as its unknown).
//
// The 1-norm balance: row factors r and column factors c such that
// diag(r) |op(A)| diag(c) has every row and column sum 1 (Sinkhorn and
// Knopp's alternating scaling).  Where the balanced matrix exists (A has
// total support) it is unique, and r and c are unique up to one factor per
// block (r -> t r, c -> c / t): for D op(A) E with D and E diagonal, the
// limit is D^-1 r and E^-1 c, whatever the starting point.  The sweeps
// start from the power-of-two equilibration and stop once every row sum
// lies within `tolerance` of 1 after a column sweep, or after `max_sweeps`.
// The starts of two units differ, so that the factors agree only as far
// as the sweeps went: within a few for well-scaled blocks, by orders of
// magnitude for a block near losing total support (an entry of 1e-6
// against entries of 1, whose sweeps contract slowly) or without it (the
// factors then drift towards a limit that leaves the entries on no perfect
// matching at 0).  The solution check therefore excuses a row only where
// this frame and the equilibration agree, and the plain ratio, which no
// units change, decides otherwise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "common/equilibration.hpp"
#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"

namespace velquor {

/// The blocks of op(A): block ids 0..count-1 of each row and each column
/// (a row or column without a nonzero entry is a block of its own); no
/// ids where there is one block.
struct MatrixBlocks {
  std::vector<std::int32_t> row;  ///< n: the block of each row of op(A)
  std::vector<std::int32_t> col;  ///< n: the block of each column (unknown)
  std::int32_t count = 0;
};

namespace balancing_detail {

inline std::int32_t find_root(std::vector<std::int32_t>& parent, std::int32_t v) {
  while (parent[static_cast<std::size_t>(v)] != v) {
    std::int32_t& p = parent[static_cast<std::size_t>(v)];
    p = parent[static_cast<std::size_t>(p)];  // path halving
    v = p;
  }
  return v;
}

}  // namespace balancing_detail

/// The blocks of op(A) in one pass over the stored entries (explicit
/// zeros join nothing).  Mirrored storage is symmetric: a row and the
/// column of the same index are one node.
template <class T, class Offset>
MatrixBlocks matrix_blocks(const SparseRows<T, Offset>& A, bool transposed) {
  using balancing_detail::find_root;
  const std::int32_t n = std::max(A.n, std::int32_t{0});
  const std::size_t un = static_cast<std::size_t>(n);
  // Nodes: rows of the storage 0..n-1, columns n..2n-1 (the same nodes as
  // the rows for mirrored storage).
  const bool one_side = A.mirrored;
  std::vector<std::int32_t> parent(one_side ? un : 2 * un);
  std::iota(parent.begin(), parent.end(), 0);
  if (A.start != nullptr) {
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int64_t b = static_cast<std::int64_t>(A.start[i]) - A.base;
      const std::int64_t e = static_cast<std::int64_t>(A.start[i + 1]) - A.base;
      for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = A.col[p] - 1;
        if (static_cast<std::uint32_t>(j) >= static_cast<std::uint32_t>(n) || A.val[p] == T(0)) continue;
        const std::int32_t u = find_root(parent, i);
        const std::int32_t v = find_root(parent, one_side ? j : n + j);
        if (u != v) parent[static_cast<std::size_t>(std::max(u, v))] = std::min(u, v);
      }
    }
  }
  // Each block's root is its least node, and every other node points to a
  // smaller one: in increasing order each root takes the next id and each
  // other node its root's, written over the parents as -(id + 1).
  MatrixBlocks out;
  for (std::size_t v = 0; v < parent.size(); ++v) {
    const std::int32_t p = parent[v];
    parent[v] = p == static_cast<std::int32_t>(v) ? -(++out.count) : parent[static_cast<std::size_t>(p)];
  }
  // One block (most matrices) needs no ids.
  if (out.count <= 1) return out;
  out.row.resize(un);
  out.col.resize(un);
  // Storage rows are op(A)'s rows, or its columns when transposed.
  for (std::size_t i = 0; i < un; ++i) {
    const std::int32_t storage_row = -parent[i] - 1;
    const std::int32_t storage_col = one_side ? storage_row : -parent[un + i] - 1;
    out.row[i] = transposed && !one_side ? storage_col : storage_row;
    out.col[i] = transposed && !one_side ? storage_row : storage_col;
  }
  return out;
}

/// The column factors of the 1-norm balance of op(A) (see the top of this
/// file) into c (n values): positive and finite, 1 for a column without a
/// nonzero entry.  `start_col` (n values, or null) is the power-of-two
/// equilibration's C where the caller has it: the sweeps start there
/// (formed here otherwise), with the rows balanced against it.  r and sums
/// are n doubles of work (null: allocated here).
template <class T, class Offset>
void balanced_columns_into(const SparseRows<T, Offset>& A, bool transposed, const double* start_col, double* c,
                           double* r = nullptr, double* sums = nullptr, int max_sweeps = 100,
                           double tolerance = 1e-2) {
  const std::int32_t n = std::max(A.n, std::int32_t{0});
  const std::size_t un = static_cast<std::size_t>(n);
  if (n == 0) return;
  if (A.start == nullptr) {
    std::fill_n(c, un, 1.0);
    return;
  }
  std::vector<double> own_r, own_sums;
  if (r == nullptr) own_r.resize(un), r = own_r.data();
  if (sums == nullptr) own_sums.resize(un), sums = own_sums.data();
  if (start_col != nullptr) {
    std::copy_n(start_col, un, c);
  } else {
    const std::vector<double> e = equilibrate(A, transposed).col;
    std::copy_n(e.data(), un, c);
  }
  // Rows: sum_j |op(A)_ij| c_j = 1.
  const auto rows_to_one = [&]() {
    const double* cp = c;
    abs_row_terms(A, transposed, [cp](const T& v, std::int32_t j) { return magnitude(v) * cp[j]; }, sums);
    double off = 0.0;
    for (std::size_t i = 0; i < un; ++i) {
      if (!(sums[i] > 0.0) || !std::isfinite(sums[i])) continue;
      off = std::max(off, std::fabs(r[i] * sums[i] - 1.0));
      r[i] = 1.0 / sums[i];
    }
    return off;
  };
  std::fill_n(r, un, 1.0);
  (void)rows_to_one();
  const bool flip = !transposed;  // op(A)^T as the sums read it
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    // Columns: sum_i r_i |op(A)_ij| = 1.
    const double* rp = r;
    abs_row_terms(A, flip, [rp](const T& v, std::int32_t i) { return magnitude(v) * rp[i]; }, sums);
    for (std::size_t j = 0; j < un; ++j)
      if (sums[j] > 0.0 && std::isfinite(sums[j])) c[j] = 1.0 / sums[j];
    // Rows again; the largest departure of a row sum before its update
    // tells how far the balance is.
    if (rows_to_one() <= tolerance) break;
  }
  for (std::size_t j = 0; j < un; ++j)
    if (!(c[j] > 0.0) || !std::isfinite(c[j])) c[j] = 1.0;
}

/// The same into a vector of its own.
template <class T, class Offset>
std::vector<double> balanced_columns(const SparseRows<T, Offset>& A, bool transposed,
                                     const double* start_col = nullptr) {
  std::vector<double> c(static_cast<std::size_t>(std::max(A.n, std::int32_t{0})), 1.0);
  balanced_columns_into(A, transposed, start_col, c.data());
  return c;
}

}  // namespace velquor
