// A dense judge of the x a solve hands back, independent of the solver: it
// says whether x is a right answer to A x = b, whether the system has a
// solution at all, and how well conditioned it is, so that its verdict is
// the same in any units.
//
// Backward errors, in the units of the power-of-two equilibration
// R op(A) C (op(A) = A^T for a transposed solve, not conjugated): sweeps
// that multiply each row and each column at once by the power of two
// nearest to the inverse square root of its largest scaled entry, until
// every row and column holds its largest entry within [1/2, 2] (at most 20
// sweeps); a symmetric matrix keeps R = C.  These are the library's own
// sweeps, so that both measure with the same C.  For r = b - op(A) x:
//
// - omega(x), the componentwise backward error of Arioli, Demmel and Duff:
//   max_i |r_i| / d_i with d_i = (|op(A)| |x| + |b|)_i, except the rows
//   whose d_i lies at rounding level, d_i <= n u (s_i Y + |b_i|) with
//   s_i = ||(op(A) C)_i||_1, Y = ||C^-1 x||_inf and u = 2^-53: those are
//   measured against d_i + s_i Y.  Every row is measured against its own
//   terms (a row whose unknowns are not at rounding level never borrows
//   another row's), a row with r_i != 0 and nothing in its denominator
//   counts as 1, and a non-finite x gives +infinity.  Scaling rows and
//   columns by powers of two scales r_i, d_i, s_i Y and b_i alike where
//   the sweeps bring the scaled matrix to the same R op(A) C (a symmetric
//   scaling of a symmetric matrix, and most others): no ratio changes.
// - plain(x), the same ratio with every row against its own terms, no row
//   excused: max_i |r_i| / d_i.  No scaling of rows or columns changes it,
//   and no frame decides which rows count; a refined solve is judged by it.
// - the normwise backward error ||R r||_inf / (||R op(A) C||_inf
//   ||C^-1 x||_inf + ||R b||_inf), what one substitution with a factor
//   promises (LAPACK's xGETRS: about n u times the factor's growth).
//
// All are computed in long double (BackwardErrorMeter), from a dense
// matrix by the judge, from sparse storage for systems too large for it.
//
// The judge keeps its own equilibration for the spectrum: ten sweeps of
// alternating row and column scaling by 1/sqrt(largest entry) give A~,
// whose singular values (LAPACK) give the condition s_max / s_min and the
// least-squares residual of b~ with the singular values below 8 u s_max
// dropped: A is singular to working precision where its condition reaches
// 1 / (8 u) = 1.1e15, whatever n (LAPACK's sense: about 1/u less a factor
// 8), and a system has no solution when that residual is above 1e-4 of
// ||b~||.
//
// A verdict says x is right
// - for a refined solve (refinement steps, CG/CGS): iff plain(x) <= the
//   bound of the factor's precision;
// - for one substitution: iff the normwise backward error is at most
//   substitution_factor n u_f = 100 n u_f (u_f = 2^-53, or 2^-24 for a
//   float factor);
// and, in both cases, where the least-squares problem drops a singular
// value (A singular to working precision), the relative residual
// ||b~ - A~ y~||_2 / ||b~||_2 (y~ = C~^-1 x) is at most 1e-6: an x that
// grew along a null vector is no solution even where its backward errors
// are small.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "numerics.hpp"

namespace vqsupport {

/// The bounds on omega of a solve with a double and a float factor.
inline constexpr double double_accuracy_bound = 1e-8;
inline constexpr double float_accuracy_bound = 0x1p-12;

/// The unit roundoff of a double and of a float factor.
inline constexpr double double_unit_roundoff = 0x1p-53;
inline constexpr double float_unit_roundoff = 0x1p-24;

/// One substitution is right when its normwise backward error is at most
/// this times n u_f.  What one substitution promises is about n u times the
/// factor's growth (LAPACK's xGETRS); a dense LU with partial pivoting
/// leaves about u on the test matrices (the judge's tests hold it below
/// 4 u), a margin of 25 n under 100 n u, which leaves room for a sparse
/// factor that grew by a few tens (a decoupled pivot of 1e-14 in a
/// random 14 x 14 system leaves 160 u), and still refuses what a perturbed
/// pivot or a factor grown past what one substitution bears leaves (1e-10
/// and more).
inline constexpr double substitution_factor = 100.0;

/// A~ is singular to working precision from this condition on.
inline constexpr double singular_condition = 1.0 / (8.0 * double_unit_roundoff);

/// Above this share of ||b~|| left by least squares a system has no
/// solution; a singular system's x must leave at most the second.
inline constexpr double no_solution_residual = 1e-4;
inline constexpr double singular_residual_limit = 1e-6;

/// The backward errors of one x (see the top of this file).
struct BackwardError {
  double omega = 0.0;     // componentwise, rows at rounding level measured by omega2
  double normwise = 0.0;  // normwise, in the equilibrated units
  double plain = 0.0;     // componentwise, every row against its own terms
};

/// The backward errors of x for op(A) x = b, op(A) given once by its
/// entries (row, column, value), 0-based; explicit zeros change nothing.
/// Real systems take values with zero imaginary parts, which round as the
/// real ones.
class BackwardErrorMeter {
 public:
  using zcomplex = std::complex<double>;
  struct Entry {
    int i, j;
    zcomplex v;
  };

  BackwardErrorMeter(int n, std::vector<Entry> entries) : n_(n), entries_(std::move(entries)) { equilibrate(); }

  /// op(A) of a dense column-major n x n matrix (every entry).
  template <class T>
  static BackwardErrorMeter dense(int n, const T* A, bool transposed = false) {
    std::vector<Entry> e;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const zcomplex v = widened(A[i + static_cast<std::size_t>(j) * n]);
        if (v != 0.0) e.push_back(transposed ? Entry{j, i, v} : Entry{i, j, v});
      }
    return BackwardErrorMeter(n, std::move(e));
  }

  /// op(A) of a compressed-row matrix in the solver's storage (a mirrored
  /// triangle holds both).
  template <class T>
  static BackwardErrorMeter sparse(const CsrView<T>& A, bool transposed = false) {
    std::vector<Entry> e;
    const auto put = [&](int i, int j, zcomplex v) {
      if (v != 0.0) e.push_back(transposed ? Entry{j, i, v} : Entry{i, j, v});
    };
    for (int i = 0; i < A.n; ++i)
      for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
        const int j = A.ja[q] - 1;
        const zcomplex v = widened(A.a[q]);
        put(i, j, v);
        if (A.mirror != Mirror::none && j != i) put(j, i, A.mirror == Mirror::hermitian ? std::conj(v) : v);
      }
    return BackwardErrorMeter(A.n, std::move(e));
  }

  int n() const { return n_; }

  /// The backward errors of one column (n values of x and of b).
  template <class T>
  BackwardError measure(const T* x, const T* b) const {
    using wide = std::complex<long double>;
    using real = long double;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::size_t n = static_cast<std::size_t>(n_);
    std::vector<wide> r(n);
    std::vector<real> d(n, 0.0L), s(n, 0.0L), rs(n, 0.0L);
    real Y = 0.0L;
    for (std::size_t j = 0; j < n; ++j) {
      const zcomplex xj = widened(x[j]);
      if (!std::isfinite(xj.real()) || !std::isfinite(xj.imag())) return {inf, inf, inf};
      Y = std::max(Y, std::abs(wide(xj.real(), xj.imag())) / static_cast<real>(col_[j]));
    }
    for (std::size_t i = 0; i < n; ++i) {
      const zcomplex bi = widened(b[i]);
      r[i] = wide(bi.real(), bi.imag());
    }
    for (const Entry& e : entries_) {
      const zcomplex xj = widened(x[e.j]);
      const wide a(e.v.real(), e.v.imag()), w(xj.real(), xj.imag());
      const real m = std::abs(a);
      r[e.i] -= a * w;
      d[e.i] += m * std::abs(w);
      s[e.i] += m * static_cast<real>(col_[e.j]);
    }
    const real level = static_cast<real>(n_) * static_cast<real>(double_unit_roundoff);
    real omega = 0.0L, plain = 0.0L, rn = 0.0L, an = 0.0L, bn = 0.0L;
    for (std::size_t i = 0; i < n; ++i) {
      const real ri = std::abs(r[i]), bi = widened_abs(b[i]), R = row_[i];
      if (!std::isfinite(static_cast<double>(ri))) return {inf, inf, inf};
      rn = std::max(rn, R * ri), an = std::max(an, R * s[i]), bn = std::max(bn, R * bi);
      if (ri == 0.0L) continue;
      real den = d[i] + bi;
      plain = std::max(plain, den > 0.0L ? ri / den : 1.0L);
      if (den <= level * (s[i] * Y + bi)) den += s[i] * Y;
      omega = std::max(omega, den > 0.0L ? ri / den : 1.0L);
    }
    const real nden = an * Y + bn;
    BackwardError out;
    out.omega = static_cast<double>(omega);
    out.plain = static_cast<double>(plain);
    if (!std::isfinite(out.plain)) out.plain = inf;
    out.normwise = static_cast<double>(rn == 0.0L ? 0.0L : (nden > 0.0L ? rn / nden : 1.0L));
    if (!std::isfinite(out.omega)) out.omega = inf;
    if (!std::isfinite(out.normwise)) out.normwise = inf;
    return out;
  }

  /// The worst of nb columns (n values each, one after the other): the
  /// largest of each measure, a NaN counting as the largest.
  template <class T>
  BackwardError worst(const T* x, const T* b, int nb) const {
    BackwardError w;
    for (int c = 0; c < nb; ++c) {
      const std::size_t at = static_cast<std::size_t>(c) * static_cast<std::size_t>(n_);
      const BackwardError e = measure(x + at, b + at);
      if (!(e.omega <= w.omega)) w.omega = e.omega;
      if (!(e.normwise <= w.normwise)) w.normwise = e.normwise;
      if (!(e.plain <= w.plain)) w.plain = e.plain;
    }
    return w;
  }

  /// R and C of the power-of-two equilibration.
  const std::vector<double>& row_scale() const { return row_; }
  const std::vector<double>& col_scale() const { return col_; }

 private:
  template <class T>
  static zcomplex widened(const T& v) {
    return zcomplex(v);
  }
  template <class T>
  static long double widened_abs(const T& v) {
    const zcomplex w(v);
    return std::abs(std::complex<long double>(w.real(), w.imag()));
  }
  // The power of two nearest to 1/sqrt(m) for a positive finite m outside
  // [1/2, 2]; 1 otherwise.
  static bool within_band(double m) { return !(m > 0.0) || !std::isfinite(m) || (m >= 0.5 && m <= 2.0); }
  static double inverse_root_power(double m) {
    if (within_band(m)) return 1.0;
    return std::ldexp(1.0, -static_cast<int>(std::lround(0.5 * std::log2(m))));
  }
  void equilibrate() {
    const std::size_t n = static_cast<std::size_t>(n_);
    row_.assign(n, 1.0), col_.assign(n, 1.0);
    std::vector<double> rmax(n), cmax(n);
    for (int sweep = 0; sweep < 20; ++sweep) {
      std::fill(rmax.begin(), rmax.end(), 0.0);
      std::fill(cmax.begin(), cmax.end(), 0.0);
      for (const Entry& e : entries_) {
        const double v = row_[e.i] * std::abs(e.v) * col_[e.j];
        rmax[e.i] = std::max(rmax[e.i], v);
        cmax[e.j] = std::max(cmax[e.j], v);
      }
      bool settled = true;
      for (std::size_t k = 0; k < n; ++k) settled = settled && within_band(rmax[k]) && within_band(cmax[k]);
      if (settled) break;
      for (std::size_t k = 0; k < n; ++k) row_[k] *= inverse_root_power(rmax[k]), col_[k] *= inverse_root_power(cmax[k]);
    }
  }

  int n_ = 0;
  std::vector<Entry> entries_;
  std::vector<double> row_, col_;
};

/// The verdict on one x of one right-hand side.
struct Verdict {
  double omega = 0.0;     // componentwise backward error, every row against its own terms
  double normwise = 0.0;  // normwise backward error in the equilibrated units
  double residual = 0.0;  // ||b~ - A~ y~||_2 / ||b~||_2
  bool right = false;
};

class AccuracyJudge {
 public:
  using zcomplex = std::complex<double>;

  /// A dense column-major n x n matrix: every entry (both triangles of a
  /// symmetric or Hermitian matrix); the judge works on op(A) = A^T when
  /// `transposed`.  Real matrices are decomposed in real arithmetic.
  AccuracyJudge(int n, const std::vector<zcomplex>& A, bool transposed = false);
  AccuracyJudge(int n, const std::vector<double>& A, bool transposed = false);

  int n() const { return n_; }
  /// s_max / s_min of A~ (+infinity when s_min is 0).
  double condition() const;
  const std::vector<double>& singular_values() const { return sv_; }
  /// Whether least squares keeps every singular value (none below 8 u
  /// s_max): A is not singular to working precision.
  bool full_rank() const { return rank_ == n_; }
  /// A condition between 0.1 / (8 u) and 10 / (8 u): a system there may be
  /// solved or refused.
  bool gray_zone() const;

  /// ||b~ - P b~||_2 / ||b~||_2, P the projection on the range that least
  /// squares keeps (0 for b = 0, and for every b where it keeps every
  /// singular value).  The first call on a matrix that drops one computes
  /// the left singular vectors.
  double least_residual(const zcomplex* b) const;
  double least_residual(const double* b) const;
  bool has_solution(const zcomplex* b) const { return least_residual(b) <= no_solution_residual; }
  bool has_solution(const double* b) const { return least_residual(b) <= no_solution_residual; }

  /// The verdict on the x of a refined solve for b (n values each):
  /// omega within `bound`.
  Verdict judge(const zcomplex* x, const zcomplex* b, double bound) const;
  Verdict judge(const double* x, const double* b, double bound) const;
  /// The verdict on the x of one substitution with a factor of unit
  /// roundoff `unit` that grew by at most `growth`: the normwise backward
  /// error within substitution_factor n unit growth (what one substitution
  /// promises: about n u times the factor's growth).
  Verdict judge_once(const zcomplex* x, const zcomplex* b, double unit, double growth = 1.0) const;
  Verdict judge_once(const double* x, const double* b, double unit, double growth = 1.0) const;

  /// The worst verdict of nb columns (n values each, one after the other):
  /// the largest omega, normwise error and residual, and right only when
  /// every column is right.
  Verdict judge_columns(const zcomplex* x, const zcomplex* b, int nb, double bound) const;
  Verdict judge_columns(const double* x, const double* b, int nb, double bound) const;
  Verdict judge_columns_once(const zcomplex* x, const zcomplex* b, int nb, double unit) const;
  Verdict judge_columns_once(const double* x, const double* b, int nb, double unit) const;

  const BackwardErrorMeter& meter() const { return meter_; }

 private:
  void equilibrate();
  // The singular values of A~, largest first; with `vectors` the left
  // singular vectors that least squares keeps too (into u_).
  std::vector<double> decompose(bool vectors) const;
  // Both measures of x and the residual of b~ - A~ y~; right left false.
  Verdict measure(const zcomplex* x, const zcomplex* b) const;
  // right: the measure within its limit and, where A is singular to
  // working precision, the residual within singular_residual_limit.
  Verdict settle(Verdict v, bool within) const;

  int n_ = 0;
  bool real_ = true;
  std::vector<zcomplex> a_;  // op(A), column-major, as given
  std::vector<double> row_scale_, col_scale_;  // of A~ = diag(row) op(A) diag(col)
  BackwardErrorMeter meter_;
  std::vector<double> sv_;  // singular values of A~, largest first
  int rank_ = 0;            // singular values at least 8 u s_max
  // The left singular vectors that least squares keeps (column-major,
  // n x rank), computed by the first least_residual that needs them: a
  // judge is not shared between threads.
  mutable std::vector<zcomplex> u_;
};

/// The worst backward errors of nb columns of x for op(A) x = b, A in the
/// solver's compressed-row storage: for systems too large for the judge.
template <class T>
BackwardError sparse_backward_error(const CsrView<T>& A, const T* x, const T* b, int nb, bool transposed = false) {
  return BackwardErrorMeter::sparse(A, transposed).worst(x, b, nb);
}

}  // namespace vqsupport
