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

ColumnVerdict column_verdict(const ColumnMeasure& m, const VerdictContext& c) {
  if (!m.finite) return ColumnVerdict::inaccurate;
  if (m.empty_row_with_b != 0) return ColumnVerdict::no_solution;
  if (!(m.omega <= c.omega_bound)) return ColumnVerdict::inaccurate;
  // The backward error met its bound, but the residual stays above what b
  // asks: right where A's condition explains it, no solution where A is
  // singular to working precision, unless refinement was still improving
  // at its step limit (then more steps may find one).
  if (needs_condition(m, c.omega_bound) && c.singular) {
    return c.still_improving ? ColumnVerdict::inaccurate : ColumnVerdict::no_solution;
  }
  return ColumnVerdict::right;
}

template <class T>
SolutionMeter<T>::SolutionMeter(i32 trans, const CsrRef<T>& A, i32 nb)
    : trans_(trans), A_(A), nb_(std::max(nb, 0)) {
  const std::size_t n = static_cast<std::size_t>(std::max(A.n, 0));
  row_count_.assign(n, 0.0);
  abs_x_.assign(n, 0.0);
  abs_ax_.assign(n, 0.0);
  den_.assign(n, 0.0);
  scale_.assign(n, 0.0);
  fallback_.assign(n, 0.0);
  columns_.assign(static_cast<std::size_t>(nb_), ColumnMeasure{});
  if (n == 0 || A.ia == nullptr) return;
  // An explicitly stored zero is no entry of the row.
  abs_row_terms(rows(), trans != 0, [](const T& v, i32) { return v != T(0) ? 1.0 : 0.0; }, row_count_.data());
}

template <class T>
SparseRows<T> SolutionMeter<T>::rows() const {
  return SparseRows<T>{A_.n, A_.ia, A_.ja, A_.a, 1, A_.storage == MatvecStorage::mirrored};
}

// |op(A)| |x| and the denominators |op(A)| |x| + |b| of one column.
template <class T>
void SolutionMeter<T>::denominators(const T* x, const T* b) {
  const i32 n = A_.n;
  par_static<i32>(n, [&](i32 lo, i32 hi) {
    for (i32 i = lo; i < hi; ++i) abs_x_[static_cast<std::size_t>(i)] = magnitude(x[i]);
  });
  const double* ax = abs_x_.data();
  abs_row_terms(rows(), trans_ != 0, [ax](const T& v, i32 j) { return magnitude(v) * ax[j]; }, abs_ax_.data());
  par_static<i32>(n, [&](i32 lo, i32 hi) {
    for (i32 i = lo; i < hi; ++i) den_[static_cast<std::size_t>(i)] = abs_ax_[static_cast<std::size_t>(i)] + magnitude(b[i]);
  });
}

// X_j = max over the rows k of op(A) holding unknown j of den_k / |a_kj|
// (the rows of op(A)^T), then F_i = sum_j |a_ij| X_j.  Both are formed in
// the units of the unknowns and the equations, so that scaling either by
// powers of two scales them exactly.
template <class T>
void SolutionMeter<T>::scales_and_fallbacks() {
  const double* den = den_.data();
  abs_row_terms<true>(rows(), trans_ == 0, [den](const T& v, i32 k) {
    const double a = magnitude(v);
    return a > 0.0 ? den[k] / a : 0.0;
  }, scale_.data());
  const double* X = scale_.data();
  abs_row_terms(rows(), trans_ != 0, [X](const T& v, i32 j) {
    const double a = magnitude(v);
    return a > 0.0 ? a * X[j] : 0.0;
  }, fallback_.data());
}

template <class T>
ColumnMeasure SolutionMeter<T>::ratios(const T* r, const T* x, const T* b) const {
  const i32 n = A_.n;
  const i64 blocks = (static_cast<i64>(n) + block_rows - 1) / block_rows;
  std::vector<BlockPart> parts(static_cast<std::size_t>(blocks));
  const double tau = 1000.0 * static_cast<double>(n) * unit_roundoff;
  par_static<i64>(blocks, [&](i64 lo, i64 hi) {
    for (i64 blk = lo; blk < hi; ++blk) {
      BlockPart s;
      const i64 end = std::min<i64>(n, (blk + 1) * block_rows);
      for (i64 i = blk * block_rows; i < end; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const double ri = magnitude(r[i]);
        const double bi = magnitude(b[i]);
        const double ax = abs_ax_[u];
        if (!std::isfinite(ri) || !std::isfinite(bi) || !std::isfinite(magnitude(x[i])) || !std::isfinite(ax)) {
          s.not_finite = true;
          continue;
        }
        if (row_count_[u] == 0.0) {
          if (bi > 0.0 && s.empty_row_with_b == 0) s.empty_row_with_b = static_cast<i32>(i + 1);
          continue;
        }
        // rho and eta: the residual, for rho never below its rounding
        // floor, against b_i, or against the row's products where b_i is 0.
        const double beta = bi > 0.0 ? bi : ax;
        if (beta > 0.0) {
          const double floor = (row_count_[u] + 1.0) * unit_roundoff * ax;
          const double ratio = std::max(ri, floor) / beta;
          if (ratio > s.rho) s.rho = ratio, s.rho_row = static_cast<i32>(i + 1);
          s.eta2 += static_cast<long double>(ri / beta) * (ri / beta);
          s.rows += 1;
        }
        // omega: the plain ratio, or against the terms the row's unknowns
        // bring where its denominator is at their rounding level (a
        // fallback that is not finite is no evidence: the plain ratio).
        if (ri == 0.0) continue;
        const double den = den_[u];
        const double f = fallback_[u];
        if (den > tau * f || !std::isfinite(f)) {
          s.omega1 = std::max(s.omega1, den > 0.0 ? ri / den : 1.0);
        } else {
          s.omega2 = std::max(s.omega2, f > 0.0 ? ri / f : 1.0);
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
  ColumnMeasure out;
  out.empty_row_with_b = all.empty_row_with_b;
  if (all.not_finite) {
    out.finite = false;
    out.omega = out.rho = out.eta = infinity;
    return out;
  }
  out.omega = all.omega1 + all.omega2;
  out.rho = all.rho;
  out.rho_row = all.rho_row;
  out.eta = all.rows > 0 ? static_cast<double>(std::sqrt(all.eta2 / static_cast<long double>(all.rows))) : 0.0;
  return out;
}

template <class T>
const std::vector<ColumnMeasure>& SolutionMeter<T>::measure(const T* r, const T* x, const T* b) {
  const i32 n = A_.n;
  if (n <= 0 || nb_ == 0) return columns_;
  for (i32 k = 0; k < nb_; ++k) {
    const i64 o = static_cast<i64>(k) * n;
    denominators(x + o, b + o);
    scales_and_fallbacks();
    columns_[static_cast<std::size_t>(k)] = ratios(r + o, x + o, b + o);
  }
  return columns_;
}

template <class T>
const std::vector<double>& SolutionMeter<T>::condition_weights(const T* x, const T* b) {
  if (A_.n <= 0 || A_.ia == nullptr) return scale_;
  denominators(x, b);
  // 1 / max over k of |a_kj| / den_k (a row whose denominator is 0 makes
  // the weight 0, which the condition estimate replaces).
  const double* den = den_.data();
  abs_row_terms<true>(rows(), trans_ == 0, [den](const T& v, i32 k) {
    const double a = magnitude(v);
    return a > 0.0 ? a / den[k] : 0.0;
  }, scale_.data());
  for (double& w : scale_) w = w > 0.0 && std::isfinite(w) ? 1.0 / w : 0.0;
  return scale_;
}

template class SolutionMeter<double>;
template class SolutionMeter<std::complex<double>>;

}  // namespace velquor
