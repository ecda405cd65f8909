// The LDL^T factor with 1x1 pivots redone in long double (extended_ldlt.hpp).
#include "selinv/extended_ldlt.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "selinv/selinv.hpp"

namespace velquor {

namespace {

using X = long double;

/// P^T B11 P and B21 P for the interchanges of the block's 1x1 pivots, in
/// the order the factorization made them; the block's lower triangle is
/// mirrored first, since only it was assembled and updated.
void interchange(X* xj, i32 w, i32 r, const i32* piv) {
  for (i32 c = 0; c < w; ++c)
    for (i32 q = c + 1; q < w; ++q) xj[c + static_cast<i64>(q) * r] = xj[q + static_cast<i64>(c) * r];
  for (i32 k = 1; k < w; ++k) {
    const i64 p = std::llabs(static_cast<i64>(piv[k - 1]));
    if (p < 1 || p > w || p == k) continue;
    X* ck = xj + static_cast<i64>(k - 1) * r;
    X* cp = xj + (p - 1) * r;
    for (i32 q = 0; q < r; ++q) std::swap(ck[q], cp[q]);
    for (i32 c = 0; c < w; ++c) std::swap(xj[k - 1 + static_cast<i64>(c) * r], xj[p - 1 + static_cast<i64>(c) * r]);
  }
}

/// L D L^T of the r x w panel without pivot choice: D on the diagonal, the
/// multipliers below it.  False for a vanishing or non-finite pivot.
bool factor_panel(X* xj, i32 w, i32 r) {
  for (i32 k = 0; k < w; ++k) {
    X* ck = xj + static_cast<i64>(k) * r;
    const X d = ck[k];
    if (d == X(0) || !std::isfinite(d)) return false;
    for (i32 j = k + 1; j < w; ++j) {
      const X lj = ck[j] / d;
      if (lj == X(0)) continue;
      X* cj = xj + static_cast<i64>(j) * r;
      for (i32 i = j; i < r; ++i) cj[i] -= ck[i] * lj;
    }
    for (i32 i = k + 1; i < r; ++i) ck[i] /= d;
  }
  return true;
}

}  // namespace

void assemble_extended(const SymbolicFactor& sf, const ExtendedInput& in, long double* x) {
  std::fill(x, x + sf.count_l, X(0));
  const bool scaled = in.scaled && in.scale != nullptr && sf.amap_row != nullptr;
  for (i32 j = 1; j <= sf.n; ++j) {
    for (i64 k = sf.xamap[j - 1]; k < sf.xamap[j]; ++k) {
      const i64 at = sf.amap[k - 1];
      const i32 v = sf.luperm[k - 1];
      X value = in.a[v - 1];
      if (scaled) {
        const i32 col = at > 0 ? in.ja[v - 1] : sf.perm[j - 1];
        value = value * X(in.scale[col - 1]) * X(in.scale[sf.amap_row[k - 1] - 1]);
      }
      x[(at < 0 ? -at : at) - 1] = value;
    }
  }
}

Status refactor_ldlt_extended(const SymbolicFactor& sf, const double* stored, const i32* pivot, long double* x,
                              double& deviation) {
  deviation = 0.0;
  i32 maxr = 1;
  for (i32 J = 1; J <= sf.nsuper; ++J) maxr = std::max(maxr, sf.rows(J));
  std::vector<X> acc;
  std::vector<i64> pos;
  try {
    acc.resize(static_cast<std::size_t>(maxr));
    pos.resize(static_cast<std::size_t>(maxr));
  } catch (const std::bad_alloc&) {
    return Status::solve_memory;
  }
  for (i32 J = 1; J <= sf.nsuper; ++J) {
    const i32 fj = sf.first(J), w = sf.width(J), r = sf.rows(J), m = r - w;
    const i64 off = sf.xlnz[fj - 1] - 1;
    X* xj = x + off;
    const double* sj = stored + off;
    interchange(xj, w, r, pivot + (fj - 1));
    if (!factor_panel(xj, w, r)) return Status::zero_pivot;
    // The replayed factor against the stored one (lower part of the panel).
    double big = 0.0, diff = 0.0;
    for (i32 c = 0; c < w; ++c) {
      for (i32 q = c; q < r; ++q) {
        const double s = sj[q + static_cast<i64>(c) * r];
        const double d = std::fabs(static_cast<double>(xj[q + static_cast<i64>(c) * r] - X(s)));
        big = std::max(big, std::fabs(s));
        if (!(d <= diff)) diff = d;
      }
    }
    const double dev = big > 0.0 ? diff / big : diff;
    if (!(dev <= deviation)) deviation = dev;
    if (m == 0) continue;
    // Updates of the ancestors: column b of R receives
    // -(L21 D L21^T)(a, b) in rows a >= b, grouped by the ancestor that
    // holds the column.
    const i32* R = sf.lindx + (sf.xlindx[J - 1] - 1) + w;
    const X* L21 = xj + w;
    for (i32 g0 = 0, g1 = 0; g0 < m; g0 = g1) {
      const i32 K = sf.snode[R[g0] - 1];
      g1 = g0 + 1;
      while (g1 < m && sf.snode[R[g1] - 1] == K) ++g1;
      if (!selinv_detail::match_rows(sf, K, R, g0, m, pos.data())) return Status::symbolic_failed;
      const i32 fK = sf.first(K), rK = sf.rows(K);
      X* xk = x + (sf.xlnz[fK - 1] - 1);
      for (i32 b = g0; b < g1; ++b) {
        std::fill(acc.begin() + b, acc.begin() + m, X(0));
        for (i32 c = 0; c < w; ++c) {
          const X* lc = L21 + static_cast<i64>(c) * r;
          const X t = lc[b] * xj[c + static_cast<i64>(c) * r];
          if (t == X(0)) continue;
          for (i32 a = b; a < m; ++a) acc[static_cast<std::size_t>(a)] += lc[a] * t;
        }
        X* target = xk + static_cast<i64>(R[b] - fK) * rK;
        for (i32 a = b; a < m; ++a) target[pos[static_cast<std::size_t>(a - g0)]] -= acc[static_cast<std::size_t>(a)];
      }
    }
  }
  return Status::ok;
}

}  // namespace velquor
