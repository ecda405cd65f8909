// The measures and verdicts of the accuracy policy (solution_check.hpp):
// the sums of |op(A)| once, |op(A)| |x| in one pass per column through the
// loops of the row sums (common/row_sums.hpp), the per-row ratios in blocks
// of fixed size whose results are combined in order, so that no team size
// changes a result.
#include "solve/solution_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

constexpr double unit_roundoff = 0x1p-53;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr i64 block_rows = 4096;

// What one block of rows of one column contributes.
struct BlockPart {
  double omega1 = 0.0;
  double omega2 = 0.0;
  double rho = 0.0;
  i32 rho_row = 0;
  long double eta2 = 0.0L;  // sum of (r_i / beta_i)^2
  i64 rows = 0;             // rows in that sum
  bool not_finite = false;
  i32 empty_row_with_b = 0;  // 1-based, first in the block
};

}  // namespace

ColumnVerdict column_verdict(const ColumnMeasure& m, double share, double omega_bound, const RefinementState& how) {
  if (!m.finite) return ColumnVerdict::inaccurate;
  if (m.empty_row_with_b != 0) return ColumnVerdict::no_solution;
  if (!(m.omega <= omega_bound)) return ColumnVerdict::inaccurate;
  // The backward error met its bound, but x is set by the factor's
  // difference from A while the residual stays: no solution found, unless
  // refinement was still improving at its step limit (then more steps may
  // find one).
  if (needs_share(m) && share >= accuracy::share_limit) {
    return how.still_improving ? ColumnVerdict::inaccurate : ColumnVerdict::no_solution;
  }
  return ColumnVerdict::right;
}

template <class T>
SolutionMeter<T>::SolutionMeter(i32 trans, const CsrRef<T>& A, i32 nb)
    : trans_(trans), A_(A), nb_(std::max(nb, 0)) {
  const i32 n = std::max(A.n, 0);
  row_norm_.assign(static_cast<std::size_t>(n), 0.0);
  row_count_.assign(static_cast<std::size_t>(n), 0.0);
  abs_x_.assign(static_cast<std::size_t>(n), 0.0);
  abs_ax_.assign(static_cast<std::size_t>(n), 0.0);
  row_x_.assign(static_cast<std::size_t>(n), 0.0);
  columns_.assign(static_cast<std::size_t>(nb_), ColumnMeasure{});
  if (n == 0 || A.ia == nullptr) return;
  const SparseRows<T> rows{n, A.ia, A.ja, A.a, 1, A.storage == MatvecStorage::mirrored};
  abs_row_sums(rows, trans != 0, row_norm_.data());
  abs_row_terms(rows, trans != 0, [](const T&, i32) { return 1.0; }, row_count_.data());
}

template <class T>
void SolutionMeter<T>::abs_product(const T* x) {
  const i32 n = A_.n;
  par_static<i32>(n, [&](i32 lo, i32 hi) {
    for (i32 i = lo; i < hi; ++i) abs_x_[static_cast<std::size_t>(i)] = magnitude(x[i]);
  });
  const SparseRows<T> rows{n, A_.ia, A_.ja, A_.a, 1, A_.storage == MatvecStorage::mirrored};
  const double* ax = abs_x_.data();
  abs_row_terms(rows, trans_ != 0, [ax](const T& v, i32 j) { return magnitude(v) * ax[j]; }, abs_ax_.data());
}

template <class T>
void SolutionMeter<T>::row_largest_x() {
  const SparseRows<T> rows{A_.n, A_.ia, A_.ja, A_.a, 1, A_.storage == MatvecStorage::mirrored};
  const double* ax = abs_x_.data();
  // An explicitly stored zero holds no unknown of the row.
  abs_row_terms<true>(rows, trans_ != 0, [ax](const T& v, i32 j) { return v != T(0) ? ax[j] : 0.0; },
                      row_x_.data());
}

template <class T>
const std::vector<ColumnMeasure>& SolutionMeter<T>::measure(const T* r, const T* x, const T* b) {
  const i32 n = A_.n;
  if (n <= 0 || nb_ == 0) return columns_;
  const i64 blocks = (static_cast<i64>(n) + block_rows - 1) / block_rows;
  std::vector<BlockPart> parts(static_cast<std::size_t>(blocks));
  for (i32 k = 0; k < nb_; ++k) {
    ColumnMeasure& out = columns_[static_cast<std::size_t>(k)];
    out = ColumnMeasure{};
    const i64 o = static_cast<i64>(k) * n;
    const T* rk = r + o;
    const T* xk = x + o;
    const T* bk = b + o;
    abs_product(xk);
    row_largest_x();
    const double* ax = abs_ax_.data();
    // ||x||inf; a value that is not finite shows in the ratios below.
    double xinf = 0.0;
    for (i32 i = 0; i < n; ++i) xinf = std::max(xinf, magnitude(xk[i]));
    const double tau_scale = 1000.0 * static_cast<double>(n) * unit_roundoff;
    par_static<i64>(blocks, [&](i64 lo, i64 hi) {
      for (i64 blk = lo; blk < hi; ++blk) {
        BlockPart s;
        const i64 end = std::min<i64>(n, (blk + 1) * block_rows);
        for (i64 i = blk * block_rows; i < end; ++i) {
          const double ri = magnitude(rk[i]);
          const double bi = magnitude(bk[i]);
          const double norm = row_norm_[static_cast<std::size_t>(i)];
          if (!std::isfinite(ri) || !std::isfinite(bi) || !std::isfinite(magnitude(xk[i])) ||
              !std::isfinite(ax[i])) {
            s.not_finite = true;
            continue;
          }
          if (norm == 0.0) {
            if (bi > 0.0 && s.empty_row_with_b == 0) s.empty_row_with_b = static_cast<i32>(i + 1);
            continue;
          }
          // rho and eta: the residual, for rho never below its rounding
          // floor, against b_i, or against the row's products where b_i is 0.
          const double beta = bi > 0.0 ? bi : ax[i];
          if (beta > 0.0) {
            const double floor = (row_count_[static_cast<std::size_t>(i)] + 1.0) * unit_roundoff * ax[i];
            const double ratio = std::max(ri, floor) / beta;
            if (ratio > s.rho) s.rho = ratio, s.rho_row = static_cast<i32>(i + 1);
            s.eta2 += static_cast<long double>(ri / beta) * (ri / beta);
            s.rows += 1;
          }
          // omega.
          if (ri == 0.0) continue;
          // ||A_i|| times the largest |x_j| of the row's own unknowns: the
          // scale of the rounding the other rows' unknowns bring into row
          // i, which an unknown that row i does not hold cannot inflate.
          const double rowx = norm * row_x_[static_cast<std::size_t>(i)];
          const double den = ax[i] + bi;
          if (den > tau_scale * (rowx + bi)) {
            s.omega1 = std::max(s.omega1, ri / den);
          } else {
            const double den2 = ax[i] + rowx;
            s.omega2 = std::max(s.omega2, den2 > 0.0 ? ri / den2 : 1.0);
          }
        }
        parts[static_cast<std::size_t>(blk)] = s;
      }
    });
    BlockPart all;
    for (const BlockPart& p : parts) {
      all.omega1 = std::max(all.omega1, p.omega1);
      all.omega2 = std::max(all.omega2, p.omega2);
      if (p.rho > all.rho) all.rho = p.rho, all.rho_row = p.rho_row;
      all.eta2 += p.eta2;
      all.rows += p.rows;
      all.not_finite = all.not_finite || p.not_finite;
      if (all.empty_row_with_b == 0) all.empty_row_with_b = p.empty_row_with_b;
    }
    out.empty_row_with_b = all.empty_row_with_b;
    if (all.not_finite || !std::isfinite(xinf)) {
      out.finite = false;
      out.omega = out.rho = out.eta = infinity;
      continue;
    }
    out.omega = all.omega1 + all.omega2;
    out.rho = all.rho;
    out.rho_row = all.rho_row;
    out.eta = all.rows > 0 ? static_cast<double>(std::sqrt(all.eta2 / static_cast<long double>(all.rows))) : 0.0;
  }
  return columns_;
}

template <class T>
double SolutionMeter<T>::share(const T* x, const T* d, const T* b) {
  const i32 n = A_.n;
  if (n <= 0) return 0.0;
  abs_product(d);
  std::vector<double> ad(abs_ax_);
  abs_product(x);
  double s = 0.0;
  for (i32 i = 0; i < n; ++i) {
    const double den = abs_ax_[static_cast<std::size_t>(i)] + magnitude(b[i]);
    const double num = ad[static_cast<std::size_t>(i)];
    if (!std::isfinite(num) || !std::isfinite(den)) return infinity;
    if (num > 0.0) s = std::max(s, den > 0.0 ? num / den : infinity);
  }
  return s;
}

template class SolutionMeter<double>;
template class SolutionMeter<std::complex<double>>;

}  // namespace velquor
