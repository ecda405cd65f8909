// The direct path's solve controls in the fuzz driver of the solver entry:
// the layout a solve call's b and x have (n values per right-hand side, or
// the k marked unknowns of a compact partial solve), and the dense
// references of what such a call returns: the marked unknowns of a partial
// solve, a solve made in two parts (iparam(26) = 1 then 2), a CG/CGS result.
#pragma once

#include <algorithm>
#include <vector>

#include "fuzz_dense.hpp"
#include "fuzz_problems.hpp"

namespace fuzz {

// The rows of b and x of a solve call: n, or in the compact layout of a
// partial solve (iparam(31) >= 2) the marked unknowns, in ascending order.
struct SolveLayout {
  int partial = 0;          // the iparam(31) the call solves with
  std::vector<int> marked;  // 0-based marked unknowns (any nonzero mark)
  bool known = true;        // false: the fuzz does not know the layout (n rows are given)
  int rows(int n) const { return known && partial >= 2 ? static_cast<int>(marked.size()) : n; }
  bool operator==(const SolveLayout& o) const {
    return partial == o.partial && marked == o.marked && known == o.known;
  }
};

// The unknowns a perm of n entries marks (nonzero) for a partial solve.
inline std::vector<int> marked_of(const int* perm, int n) {
  std::vector<int> m;
  for (int i = 0; i < n; ++i)
    if (perm[i] != 0) m.push_back(i);
  return m;
}

// Value k of a vector of the layout (complex: pairs).
inline cplx layout_value(const double* v, std::size_t k, bool cpx) {
  return cpx ? cplx(v[2 * k], v[2 * k + 1]) : cplx(v[k], 0.0);
}

// What a solve of layout L must return for the right-hand sides b (nb
// columns of L.rows(n) values): the solution of op(A) x = b~ in the rows
// of the layout, where b~ is b in the marked rows and zero elsewhere
// (all of b without a partial solve); op(A) = A or A^T.  The result has
// the layout's rows (the unmarked rows of a full-layout partial solve are
// not set: `wanted` says which rows count).  False when A is singular.
inline bool layout_reference(const Problem& p, int type, bool transposed, const SolveLayout& L, const double* b, int nb,
                             Dense& want, std::vector<bool>& wanted) {
  const int n = p.n;
  const int rows = L.rows(n);
  const bool cpx = is_complex(type);
  Dense A = dense_op(p, type, transposed);
  std::vector<bool> marked(static_cast<std::size_t>(n), L.partial == 0);
  if (L.partial != 0)
    for (int r : L.marked) marked[r] = true;
  Dense B(n, nb);
  for (int c = 0; c < nb; ++c)
    for (int r = 0; r < rows; ++r) {
      const int i = L.partial >= 2 ? L.marked[r] : r;
      if (marked[i]) B.at(i, c) = layout_value(b, static_cast<std::size_t>(c) * rows + r, cpx);
    }
  std::vector<int> piv;
  if (!lu_factor(A, piv)) return false;
  lu_solve(A, piv, B);
  if (!B.all_finite()) return false;
  want = Dense(rows, nb);
  wanted.assign(static_cast<std::size_t>(rows), false);
  for (int r = 0; r < rows; ++r) {
    const int i = L.partial >= 2 ? L.marked[r] : r;
    wanted[r] = marked[i];
    for (int c = 0; c < nb; ++c) want.at(r, c) = B.at(i, c);
  }
  return true;
}

// Largest difference of the wanted rows of x from the reference, relative
// to the reference's largest entry of those rows (infinite for a value
// that is not finite).
inline double layout_error(const Dense& want, const std::vector<bool>& wanted, const double* x, bool cpx) {
  double diff = 0.0, big = 0.0;
  for (int c = 0; c < want.m; ++c)
    for (int r = 0; r < want.n; ++r) {
      if (!wanted[r]) continue;
      const cplx got = layout_value(x, static_cast<std::size_t>(c) * want.n + r, cpx);
      if (!finite(got)) return INFINITY;
      diff = std::max(diff, mag(got - want.at(r, c)));
      big = std::max(big, mag(want.at(r, c)));
    }
  return big > 0.0 ? diff / big : diff;
}

}  // namespace fuzz
