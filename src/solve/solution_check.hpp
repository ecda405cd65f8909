// The accuracy policy of every solve that forms the residual of its final x
// (refinement, CG/CGS preconditioned by the factor): what it measures, when
// refinement stops, and what the call reports.  Its constants are decided
// together and stated in one table (docs/user-guide.md, "What a solve
// promises").
//
// Measures of each right-hand side, for r = b - op(A) x:
//
//   omega   the componentwise backward error of Arioli, Demmel and Duff:
//           max over rows of |r_i| / (|op(A)| |x| + |b|)_i, the smallest
//           relative change of the entries of A and b that makes x exact.
//           A row whose denominator lies at the rounding level of the terms
//           its unknowns bring (at most 1000 n u F_i) is measured against
//           F_i = sum_j |a_ij| X_j instead, where X_j is the largest value
//           unknown j could take before its term alone would exceed the
//           denominator of one of the equations it appears in:
//           X_j = max over rows k of (|op(A)| |x| + |b|)_k / |a_kj|.  Each
//           unknown is thus weighed by its own coefficient, in its own
//           units, so that omega is the same when rows and columns are
//           scaled (by powers of two, to rounding) and an unknown no
//           equation of row i holds never enters row i's measure.  A
//           backward-stable solve brings omega to a few units of roundoff
//           whatever the condition of A.
//   rho     the residual against b row by row: max over rows of
//           max(|r_i|, f_i) / beta_i, with f_i = (e_i + 1) u (|op(A)| |x|)_i
//           the rounding floor of the computed r_i (e_i the entries of the
//           row, u the unit roundoff of double) and beta_i = |b_i|, or
//           (|op(A)| |x|)_i for a row whose b_i is 0.  A row that holds most
//           of ||b|| hides no other, and an x so large that the rounding of
//           A x exceeds b counts as leaving the equations unverified.
//   eta     the root mean square of r_i / beta_i: the progress of the whole
//           residual, which refinement watches beside omega (a few rows may
//           hold omega while the rest improve).
//   Each measure is the same when rows and columns are scaled.
//
// Verdict of each right-hand side, in this order:
//
//   no solution   a row of op(A) without entries where b_i != 0
//   inaccurate    omega above the bound of the factor's precision, or x not
//                 finite
//   no solution   rho above residual_tolerance while A, equilibrated, is
//                 singular to working precision (its estimated condition at
//                 least singular_condition(n)): x is not set by A and b
//                 (b outside the range of A, or x out of the factor's
//                 reach); inaccurate instead where refinement was still
//                 improving at its step limit
//   right         otherwise: x solves a system within omega of A x = b, and
//                 where its residual stays above what b asks, A's condition
//                 explains it (x is set by A and b to that condition)
//
// The call reports the worst verdict of its right-hand sides.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/accuracy_bounds.hpp"
#include "common/row_sums.hpp"
#include "solve/matvec.hpp"

namespace velquor {

/// The policy's constants.
namespace accuracy {
/// rho above this leaves the equations unsatisfied to what b asks.
inline constexpr double residual_tolerance = 1e-6;
/// A, equilibrated, is singular to working precision where its estimated
/// condition reaches 1/(n u): its smallest singular values lie within n
/// units of roundoff of its largest, where a dense least-squares solution
/// would drop them too.
inline double singular_condition(std::int64_t n) {
  return 1.0 / (static_cast<double>(std::max<std::int64_t>(n, 1)) * 0x1p-53);
}
/// Refinement stops once omega of every right-hand side is at most this:
/// four units of roundoff; or at most rounding_level (64 units, the
/// rounding of a residual of long rows) after a step that improved none.
inline constexpr double refinement_target = 0x1p-50;
inline constexpr double rounding_level = 0x1p-47;
/// A step improves a right-hand side when omega or eta falls below this
/// times its value before the step; refinement stops after
/// stalled_steps_limit steps in a row that improve none.  A steady
/// contraction of 0.5 to 0.9 a step goes on to the step limit.
inline constexpr double improvement = 0.9;
inline constexpr int stalled_steps_limit = 2;
/// The most refinement steps when iparam(8) is 0.
inline constexpr std::int32_t default_refinement_steps = 20;
}  // namespace accuracy

/// The measures of one right-hand side.
struct ColumnMeasure {
  double omega = 0.0;
  double rho = 0.0;
  double eta = 0.0;
  std::int32_t rho_row = 0;         ///< 1-based row of rho (0: none)
  std::int32_t empty_row_with_b = 0;  ///< first 1-based row of op(A) without entries where b_i != 0
  bool finite = true;               ///< x, r and b hold only finite values
};

/// What a solve's check decided for one right-hand side.
enum class ColumnVerdict : std::int32_t { right = 0, inaccurate = 1, no_solution = 2 };

/// What the verdict of one right-hand side reads beyond its measures.
struct VerdictContext {
  double omega_bound = accuracy::omega_bound_double;
  bool still_improving = false;  ///< refinement stopped at its step limit while this column improved
  bool singular = false;         ///< A, equilibrated, is singular to working precision (read only where needed)
};

/// The verdict of one right-hand side from its measures.
ColumnVerdict column_verdict(const ColumnMeasure& m, const VerdictContext& c);

/// Whether the verdict of m needs to know if A is singular to working
/// precision (a residual above what b asks while omega met its bound).
inline bool needs_condition(const ColumnMeasure& m, double omega_bound) {
  return m.finite && m.empty_row_with_b == 0 && m.omega <= omega_bound && m.rho > accuracy::residual_tolerance;
}

/// Measures solutions of op(A) x = b for nb right-hand sides of n values
/// each (vectors one after the other), op(A) = A^T (not conjugated) for a
/// nonzero `trans` on general storage.  The row sums and entry counts are
/// formed once by the constructor; each measure() forms |op(A)| |x|, the
/// unknowns' scales X and the fallback denominators F in three passes over
/// the stored entries.  A stored column outside 1..n is skipped, as the
/// products skip it; an explicitly stored zero holds no unknown.  The
/// passes give the same result for every team.
template <class T>
class SolutionMeter {
 public:
  SolutionMeter(std::int32_t trans, const CsrRef<T>& A, std::int32_t nb);

  /// The measures of each column of x with residuals r = b - op(A) x.
  const std::vector<ColumnMeasure>& measure(const T* r, const T* x, const T* b);

  /// The weights of the unknowns of one column x (n values) with
  /// right-hand side b in the condition of op(A) at x: W_j the largest
  /// value x_j could take with its term within (|op(A)| |x| + |b|)_k in
  /// every one of its equations k (min over k of den_k / |a_kj|: at least
  /// |x_j|, and positive where one of its equations is), in x_j's units.
  const std::vector<double>& condition_weights(const T* x, const T* b);

 private:
  void denominators(const T* x, const T* b);
  void scales_and_fallbacks();
  ColumnMeasure ratios(const T* r, const T* x, const T* b) const;
  SparseRows<T> rows() const;

  std::int32_t trans_;
  CsrRef<T> A_;
  std::int32_t nb_;
  std::vector<double> row_count_;  // n: entries of row i of op(A) (0: an empty row)
  std::vector<double> abs_x_;      // n: |x| of one column
  std::vector<double> abs_ax_;     // n: |op(A)| |x| of one column
  std::vector<double> den_;        // n: |op(A)| |x| + |b|
  std::vector<double> scale_;      // n: X_j, the largest value unknown j could take in its equations
  std::vector<double> fallback_;   // n: F_i = sum_j |a_ij| X_j
  std::vector<ColumnMeasure> columns_;
};

}  // namespace velquor
