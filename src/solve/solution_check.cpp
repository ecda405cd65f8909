// The measures and verdicts of the accuracy policy (solution_check.hpp):
// the sums of |op(A)| once, |op(A)| |x| in one pass per column through the
// loops of the row sums (common/row_sums.hpp), the per-row ratios in blocks
// of fixed size whose results are combined in order, so that no team size
// changes a result.
#include "solve/solution_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/equilibration.hpp"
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
  double omega = 0.0;
  double rho = 0.0;
  double rho_unexplained = 0.0;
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
  // singular to working precision, undecided where a float factor could
  // not tell.
  if (needs_condition(m, c.omega_bound)) {
    if (c.condition == ConditionFinding::singular) return ColumnVerdict::no_solution;
    if (c.condition == ConditionFinding::undecided) return ColumnVerdict::undecided;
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
  columns_.assign(static_cast<std::size_t>(nb_), ColumnMeasure{});
  if (n == 0 || A.ia == nullptr) return;
  // An explicitly stored zero is no entry of the row.
  abs_row_terms(rows(), trans != 0, [](const T& v, i32) { return v != T(0) ? 1.0 : 0.0; }, row_count_.data());
}

template <class T>
const std::vector<double>& SolutionMeter<T>::column_scales() {
  if (!col_scale_.empty()) return col_scale_;
  const std::size_t n = static_cast<std::size_t>(std::max(A_.n, 0));
  if (n == 0 || A_.ia == nullptr) {
    col_scale_.assign(n, 1.0);
    scaled_sum_.assign(n, 0.0);
    return col_scale_;
  }
  const bool transposed = trans_ != 0;
  col_scale_ = equilibrate(rows(), transposed).col;
  scaled_sum_.assign(n, 0.0);
  const double* c = col_scale_.data();
  abs_row_terms(rows(), transposed, [c](const T& v, i32 j) { return magnitude(v) * c[j]; }, scaled_sum_.data());
  return col_scale_;
}

template <class T>
SparseRows<T> SolutionMeter<T>::rows() const {
  return SparseRows<T>{A_.n, A_.ia, A_.ja, A_.a, 1, A_.storage == MatvecStorage::mirrored};
}

// |op(A)| |x|, the denominators |op(A)| |x| + |b| and ||C^-1 x||_inf of
// one column.
template <class T>
void SolutionMeter<T>::denominators(const T* x, const T* b) {
  const i32 n = A_.n;
  par_static<i32>(n, [&](i32 lo, i32 hi) {
    for (i32 i = lo; i < hi; ++i) abs_x_[static_cast<std::size_t>(i)] = magnitude(x[i]);
  });
  double xs = 0.0;
  if (!col_scale_.empty()) {
    for (i32 j = 0; j < n; ++j) {
      const double v = abs_x_[static_cast<std::size_t>(j)] / col_scale_[static_cast<std::size_t>(j)];
      if (!(v <= xs)) xs = v;  // a NaN stays
    }
  }
  x_scaled_ = xs;
  const double* ax = abs_x_.data();
  abs_row_terms(rows(), trans_ != 0, [ax](const T& v, i32 j) { return magnitude(v) * ax[j]; }, abs_ax_.data());
  par_static<i32>(n, [&](i32 lo, i32 hi) {
    for (i32 i = lo; i < hi; ++i) den_[static_cast<std::size_t>(i)] = abs_ax_[static_cast<std::size_t>(i)] + magnitude(b[i]);
  });
}

template <class T>
ColumnMeasure SolutionMeter<T>::ratios(const T* r, const T* x, const T* b, bool scaled) const {
  const i32 n = A_.n;
  const i64 blocks = (static_cast<i64>(n) + block_rows - 1) / block_rows;
  std::vector<BlockPart> parts(static_cast<std::size_t>(blocks));
  const double level = static_cast<double>(n) * unit_roundoff;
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
          if (ri > floor) s.rho_unexplained = std::max(s.rho_unexplained, ri / beta);
          s.eta2 += static_cast<long double>(ri / beta) * (ri / beta);
          s.rows += 1;
        }
        // omega: the plain ratio, or omega2 where the row's denominator
        // lies at rounding level (x_scaled_ = ||C^-1 x||_inf of the column).
        if (ri == 0.0) continue;
        const double den = den_[u];
        const double spread = scaled ? scaled_sum_[u] * x_scaled_ : 0.0;
        const double ratio_den = !scaled || den > level * (spread + bi) ? den : den + spread;
        s.omega = std::max(s.omega, ratio_den > 0.0 ? ri / ratio_den : 1.0);
      }
      parts[static_cast<std::size_t>(blk)] = s;
    }
  });
  BlockPart all;
  for (const BlockPart& p : parts) {
    all.omega = std::max(all.omega, p.omega);
    if (p.rho > all.rho) all.rho = p.rho, all.rho_row = p.rho_row;
    all.rho_unexplained = std::max(all.rho_unexplained, p.rho_unexplained);
    all.eta2 += p.eta2;
    all.rows += p.rows;
    all.not_finite = all.not_finite || p.not_finite;
    if (all.empty_row_with_b == 0) all.empty_row_with_b = p.empty_row_with_b;
  }
  ColumnMeasure out;
  out.empty_row_with_b = all.empty_row_with_b;
  if (all.not_finite) {
    out.finite = false;
    out.omega = out.rho = out.eta = out.rho_unexplained = infinity;
    return out;
  }
  out.omega = all.omega;
  out.rho = all.rho;
  out.rho_row = all.rho_row;
  out.rho_unexplained = all.rho_unexplained;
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
    ColumnMeasure m = ratios(r + o, x + o, b + o, false);
    // The plain ratios bound omega from above: where they are within the
    // refinement target they are omega; otherwise the rows at rounding
    // level are told by the equilibration (formed once, where first
    // needed).  The rule reads the column alone, so that each column is
    // measured as it would be alone.
    if (m.finite && m.omega > accuracy::refinement_target) {
      (void)column_scales();
      denominators(x + o, b + o);
      m = ratios(r + o, x + o, b + o, true);
    }
    columns_[static_cast<std::size_t>(k)] = m;
  }
  return columns_;
}

template <class T>
double SolutionMeter<T>::reach(const T* x, const T* b) {
  const i32 n = A_.n;
  if (n <= 0 || A_.ia == nullptr) return 0.0;
  (void)column_scales();
  double xs = 0.0, bs = 0.0;
  for (i32 j = 0; j < n; ++j) {
    const std::size_t k = static_cast<std::size_t>(j);
    const double v = magnitude(x[j]) / col_scale_[k];
    if (!(v <= xs)) xs = v;  // a NaN stays
    if (scaled_sum_[k] > 0.0) bs = std::max(bs, magnitude(b[j]) / scaled_sum_[k]);
  }
  if (xs == 0.0) return 0.0;
  return bs > 0.0 ? xs / bs : infinity;
}

template class SolutionMeter<double>;
template class SolutionMeter<std::complex<double>>;

}  // namespace velquor
