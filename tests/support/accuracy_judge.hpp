// A dense judge of the x a solve hands back, independent of the solver: it
// says whether x is a right answer to A x = b, whether the system has a
// solution at all, and how well conditioned it is, all on the row- and
// column-equilibrated system, so that its verdict is the same in any units.
//
// Equilibration: ten sweeps of alternating row and column scaling by
// 1/sqrt(largest entry) give A~ = R op(A) C, b~ = R b and y~ = C^-1 x
// (op(A) = A^T for a transposed solve, not conjugated).  On that system:
//
// - omega(x) = max_i |r~_i| / den_i with r~ = b~ - A~ y~ and
//   den_i = (|A~| |y~|)_i + |b~_i|; a row whose den_i is at most
//   1000 n u (s_i Y + |b~_i|) (s_i = sum_j |a~_ij|, Y = max_j |y~_j|, u =
//   2^-53) is measured against (|A~| |y~|)_i + s_i Y instead, since its
//   own terms are at the rounding level of the others; a row with
//   r~_i != 0 and nothing in its denominator counts as 1; a non-finite x
//   gives +infinity.
// - the singular values of A~ (LAPACK), its condition s_max / s_min, and
//   the least-squares residual of b~ with the singular values below
//   n u s_max dropped: a system has no solution when that residual is above
//   1e-4 of ||b~||.
// - x is right iff omega <= the bound of the factor's precision and, where
//   the least-squares problem drops a singular value (A singular to working
//   precision), the relative residual ||b~ - A~ y~||_2 / ||b~||_2 is at most
//   1e-6: an x that grew along a null vector is no solution even where its
//   backward error is small.
#pragma once

#include <complex>
#include <vector>

namespace vqsupport {

/// The bounds on omega of a solve with a double and a float factor.
inline constexpr double double_accuracy_bound = 1e-8;
inline constexpr double float_accuracy_bound = 0x1p-12;

/// Above this share of ||b~|| left by least squares a system has no
/// solution; a singular system's x must leave at most the second.
inline constexpr double no_solution_residual = 1e-4;
inline constexpr double singular_residual_limit = 1e-6;

/// The verdict on one x of one right-hand side.
struct Verdict {
  double omega = 0.0;     // componentwise backward error on the equilibrated system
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
  /// Whether least squares keeps every singular value (none below n u s_max).
  bool full_rank() const { return rank_ == n_; }
  /// Between 0.1 / (n u) and 10 / (n u): a system there may be solved or
  /// refused.
  bool gray_zone() const;

  /// ||b~ - P b~||_2 / ||b~||_2, P the projection on the range that least
  /// squares keeps (0 for b = 0, and for every b where it keeps every
  /// singular value).  The first call on a matrix that drops one computes
  /// the left singular vectors.
  double least_residual(const zcomplex* b) const;
  double least_residual(const double* b) const;
  bool has_solution(const zcomplex* b) const { return least_residual(b) <= no_solution_residual; }
  bool has_solution(const double* b) const { return least_residual(b) <= no_solution_residual; }

  /// The verdict on x for b (n values each) against `bound`.
  Verdict judge(const zcomplex* x, const zcomplex* b, double bound) const;
  Verdict judge(const double* x, const double* b, double bound) const;

  /// The worst verdict of nb columns (n values each, one after the other):
  /// the largest omega and residual, and right only when every column is
  /// right.
  Verdict judge_columns(const zcomplex* x, const zcomplex* b, int nb, double bound) const;
  Verdict judge_columns(const double* x, const double* b, int nb, double bound) const;

 private:
  void equilibrate();
  // The singular values of A~, largest first; with `vectors` the left
  // singular vectors that least squares keeps too (into u_).
  std::vector<double> decompose(bool vectors) const;

  int n_ = 0;
  bool real_ = true;
  std::vector<zcomplex> a_;  // A~, column-major
  std::vector<double> row_scale_, col_scale_;
  std::vector<double> sv_;  // singular values of A~, largest first
  int rank_ = 0;            // singular values at least n u s_max
  // The left singular vectors that least squares keeps (column-major,
  // n x rank), computed by the first least_residual that needs them: a
  // judge is not shared between threads.
  mutable std::vector<zcomplex> u_;
};

}  // namespace vqsupport
