// Gather of right-hand sides into factor order and scatter of the solutions
// back into the caller's numbering, through the fill-reducing ordering and,
// for matched matrices, the matching permutation and the scale factors.
//
//   gather   x(i) = b(q(r)) * factor, r the caller's index behind position i
//   scatter  dest(q(r)) = x(i) * factor
//
// q(r) = r, or r - partial_offset(r) in the compact layout, where only the
// marked unknowns have a place (an unmarked r reads zero and receives
// nothing).  Columns are processed in parallel (rows for one right-hand
// side) by a team of PermuteArgs::threads.  The values are moved, never combined, so the
// symmetry of the factor only names the instance.
#pragma once

#include <omp.h>

#include <algorithm>
#include <complex>

#include "solve/solve.hpp"

namespace velquor {

namespace gather_detail {

template <class T>
struct Frame {
  i32 m;     // rows per column of x and b
  i32 off;   // factor position i is stored at i - off
  i32 lo;    // first factor position present
  bool compact;
};

template <class T>
Frame<T> frame(const PermuteArgs<T>& p) {
  const bool compact = p.partial >= 2;
  const i32 k = std::clamp(p.k, 0, p.n);
  Frame<T> f;
  f.compact = compact;
  f.m = compact ? k : p.n;
  f.off = compact ? p.n - k : 0;
  f.lo = f.off + 1;
  return f;
}

template <class T>
i32 place(const PermuteArgs<T>& p, const Frame<T>& f, i32 r) {
  return f.compact ? r - p.partial_offset[r - 1] : r;
}

// Whether the caller's index r has a place in b and x.  In the compact
// layout only the marked unknowns do: partial_offset counts the unmarked
// unknowns up to r, so r is marked when the count does not grow at r.  A
// matching of an LU type may bring an unmarked row into the trailing
// block; its value of b is zero, and it receives nothing.
template <class T>
bool has_place(const PermuteArgs<T>& p, const Frame<T>& f, i32 r) {
  if (!f.compact) return true;
  const i32 before = r > 1 ? p.partial_offset[r - 2] : 0;
  return p.partial_offset[r - 1] == before;
}


}  // namespace gather_detail

template <class T, Sym S>
void psol_fwgath_velquor(const PermuteArgs<T>& p, T* x, const T* b) {
  using namespace gather_detail;
  const Frame<T> f = frame(p);
  const i64 ld = f.m;
  if (f.m <= 0 || p.nrhs <= 0) return;
  if (p.solve_parts == 2) {
    std::copy(b, b + ld * p.nrhs, x);
    return;
  }
  // Which caller index feeds factor position i, and which scale factor.
  const bool rows_side = !p.transposed && p.kind.unsymmetric();
  const bool via_match = rows_side && p.matched && p.match_perm != nullptr;
  const bool scaled = p.scaled && p.scale != nullptr;
  const i64 row_factor_base = rows_side ? p.n : 0;
  const i64 total = static_cast<i64>(f.m) * p.nrhs;
#pragma omp parallel for schedule(static) if (total > 20000 && p.threads > 1) num_threads(std::max(p.threads, 1))
  for (i64 idx = 0; idx < total; ++idx) {
    const i64 c = idx / f.m;
    const i32 i = static_cast<i32>(idx % f.m) + f.lo;
    i32 r = p.perm[i - 1];
    if (via_match) r = p.match_perm[r - 1];
    T v = T(0);
    if (has_place(p, f, r)) {
      v = b[c * ld + place(p, f, r) - 1];
      if (scaled) v *= p.scale[row_factor_base + r - 1];
    }
    x[c * ld + (i - f.off) - 1] = v;
  }
}

template <class T, Sym S>
void psol_bwscat_velquor(const PermuteArgs<T>& p, i32 solution_in_b, T* x, T* b, T* temp) {
  using namespace gather_detail;
  const Frame<T> f = frame(p);
  const i64 ld = f.m;
  if (f.m <= 0 || p.nrhs <= 0) return;
  if (p.solve_parts == 1) {
    if (solution_in_b == 1) std::copy(x, x + ld * p.nrhs, b);
    return;
  }
  if (solution_in_b != 0 && solution_in_b != 1) return;
  const bool rows_side = p.transposed && p.kind.unsymmetric();
  const bool via_match = rows_side && p.matched && p.match_perm != nullptr;
  const bool scaled = p.scaled && p.scale != nullptr;
  const i64 factor_base = rows_side ? p.n : 0;
  auto deliver = [&](i64 c, T* dest) {
    const T* xc = x + c * ld;
    for (i32 i = f.lo; i <= p.n; ++i) {
      i32 r = p.perm[i - 1];
      if (via_match) r = p.match_perm[r - 1];
      if (!has_place(p, f, r)) continue;
      T v = xc[i - f.off - 1];
      if (scaled) v *= p.scale[factor_base + r - 1];
      dest[place(p, f, r) - 1] = v;
    }
  };
  if (solution_in_b == 1) {
#pragma omp parallel for schedule(static) if (p.nrhs > 1 && p.threads > 1) num_threads(std::max(p.threads, 1))
    for (i64 c = 0; c < p.nrhs; ++c) deliver(c, b + c * ld);
    return;
  }
  // The solution stays in x: each column is permuted through one column of
  // temp (m values, within the caller's slice) and copied back.
  for (i64 c = 0; c < p.nrhs; ++c) {
    deliver(c, temp);
    std::copy(temp, temp + ld, x + c * ld);
  }
}

}  // namespace velquor
