// The accuracy policy of every solve that forms the residual of its final x
// (refinement, CG/CGS preconditioned by the factor): what it measures, when
// refinement stops, and what the call reports.  Its constants are decided
// together and stated in one table (docs/user-guide.md, "What a solve
// promises").
//
// Measures of each right-hand side, for r = b - op(A) x:
//
//   omega   the componentwise backward error of Arioli, Demmel and Duff:
//           max over rows of |r_i| / (|op(A)| |x| + |b|)_i, where that
//           denominator is tiny |r_i| / ((|op(A)| |x|)_i + ||A_i|| x_i) with
//           x_i the largest |x_j| over the unknowns of row i (not ||x||inf,
//           which an unknown no equation of the row holds would inflate):
//           the smallest relative change of the entries of A and b that
//           makes x exact.  It does not change when rows or columns are
//           scaled, and a backward-stable solve brings it to a few units of
//           roundoff whatever the condition of A.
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
//   share   max over rows of (|op(A)| |x - y|)_i / (|op(A)| |x| + |b|)_i with
//           y = A_f^-1 op(A) x, A_f the factor: the share of x that the
//           factor's difference from A (perturbed pivots, pivots at rounding
//           level, rounding) produces, measured by what it does in each
//           equation, so that neither the units of the unknowns nor a large
//           entry of x that is right can hide it.  Near 1 where x grew along
//           a null vector of a singular A (b outside its range, or rounding
//           pushed it there); about the contraction of refinement, or the
//           factor's error times the condition, for a nonsingular A.  One
//           more solve, made only where rho is above its tolerance.
//   Each measure is the same when rows and columns are scaled.
//
// Verdict of each right-hand side, in this order:
//
//   no solution   a row of op(A) without entries where b_i != 0
//   inaccurate    omega above the bound of the factor's precision
//   no solution   rho above residual_tolerance while share is at least
//                 share_limit: x is set by the factor's difference from A,
//                 not by A and b, and leaves the equations unsatisfied
//                 (b outside the range of a singular A, or a factor that
//                 cannot reach a solution); inaccurate instead where
//                 refinement was still improving at its step limit
//   right         otherwise: x solves a system within omega of A x = b
//
// The call reports the worst verdict of its right-hand sides.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "solve/matvec.hpp"

namespace velquor {

/// The policy's constants.
namespace accuracy {
/// The largest omega of a right answer from a factor in double precision.
inline constexpr double omega_bound_double = 1e-8;
/// The same for a single-precision factor: sqrt of float's unit roundoff
/// 2^-24; refinement in double brings a usable float factor well below it.
inline constexpr double omega_bound_single = 0x1p-12;
/// rho above this leaves the equations unsatisfied to what b asks.
inline constexpr double residual_tolerance = 1e-6;
/// share at least this: x is set by the factor's difference from A.  A
/// nonsingular system leaves the contraction of refinement (below 1 where
/// refinement converges) or the factor's error times the condition;
/// singular ones 1 less the share of x that A and b determine.
inline constexpr double share_limit = 0.9;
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

/// How refinement ended for the iterate that is judged.
struct RefinementState {
  bool refined = false;         ///< refinement ran (false: CG/CGS or one solve)
  bool still_improving = false; ///< it stopped at its step limit while a right-hand side improved
};

/// The verdict of one right-hand side from its measures and its share
/// (share is read only where rho is above residual_tolerance).
ColumnVerdict column_verdict(const ColumnMeasure& m, double share, double omega_bound, const RefinementState& how);

/// Whether the verdict of m needs the share (one more solve).
inline bool needs_share(const ColumnMeasure& m) {
  return m.finite && m.empty_row_with_b == 0 && m.rho > accuracy::residual_tolerance;
}


/// Measures solutions of op(A) x = b for nb right-hand sides of n values
/// each (vectors one after the other), op(A) = A^T (not conjugated) for a
/// nonzero `trans` on general storage.  The row sums, entry counts and the
/// weights of b are formed once by the constructor; each measure() forms
/// |op(A)| |x| in one pass over the stored entries.  A stored column outside
/// 1..n is skipped, as the products skip it.  The passes run on the
/// caller's thread count and give the same result for every team.
template <class T>
class SolutionMeter {
 public:
  SolutionMeter(std::int32_t trans, const CsrRef<T>& A, std::int32_t nb);

  /// The measures of each column of x with residuals r = b - op(A) x.
  const std::vector<ColumnMeasure>& measure(const T* r, const T* x, const T* b);

  /// The share of one column x (n values) that the factor produces, d =
  /// x - A_f^-1 op(A) x: max over rows of (|op(A)| |d|)_i /
  /// (|op(A)| |x| + |b|)_i, rows where d makes nothing left out.
  double share(const T* x, const T* d, const T* b);

 private:
  void abs_product(const T* x);
  void row_largest_x();

  std::int32_t trans_;
  CsrRef<T> A_;
  std::int32_t nb_;
  std::vector<double> row_norm_;   // n: sum of |a_ij| over row i of op(A) (0: an empty row)
  std::vector<double> row_count_;  // n: entries of row i of op(A)
  std::vector<double> abs_x_;      // n: |x| of one column
  std::vector<double> abs_ax_;     // n: |op(A)| |x| of one column
  std::vector<double> row_x_;      // n: the largest |x_j| over the unknowns of row i
  std::vector<ColumnMeasure> columns_;
};

}  // namespace velquor
