// What the residual of computed solutions says about them, for every solve
// that forms the residual of its final x (refinement, CG/CGS with the
// factor) and for the refinement's own stopping rule.
//
// The componentwise backward error of Arioli, Demmel and Duff, for each
// right-hand side c (r = b - op(A) x, |.| entrywise, row norms ||A_i|| the
// sums of |a_ij| over row i of op(A)):
//
//   omega1 = max over rows i in S1 of |r_i| / (|op(A)| |x| + |b|)_i
//   omega2 = max over the other rows of |r_i| / ((|op(A)| |x|)_i + ||A_i|| ||x||inf)
//   omega  = omega1 + omega2
//
// S1 holds the rows whose denominator (|op(A)| |x| + |b|)_i is above
// 1000 n u (||A_i|| ||x||inf + |b_i|): there the first form is the smallest
// relative change of the row's entries and of b_i that makes x exact; in
// the others (sparse rows whose products nearly vanish) it is a change
// relative to the row's norm.  omega does not change when rows are scaled,
// so rows of small entries cannot hide in the norm of A, and a huge x does
// not make it small where its products cancel: an empty row with b_i != 0
// gives 1.  A backward-stable solve followed by refinement brings it down to
// a few units of roundoff on any matrix whose solution is not dominated by
// roundoff.
//
// Besides it, the relative residual ||r||_2 / ||b||_2 of each column: a
// system without a solution (A singular, b outside its range) leaves it at
// the distance of b from the range, however small omega gets when x grows
// without bound.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "solve/matvec.hpp"

namespace velquor {

/// The bound on omega for a solution of a factor in double precision.
inline constexpr double backward_error_bound_double = 1e-8;
/// The bound for a single-precision factor, sqrt of float's unit roundoff
/// 2^-24: refinement in double brings the solution of a usable float factor
/// well below it.
inline constexpr double backward_error_bound_single = 0x1p-12;
/// A solution whose omega is at most this (about double precision's square
/// root of the unit roundoff) and whose relative residual is still above
/// relative_residual_bound solves no system near A x = b to working
/// precision: b lies outside the range of a singular A, or A is singular to
/// working precision and x grew along its null vectors until the rounding
/// of A x alone sets the residual (omega then stays small whatever x is).
/// A system with a solution that a backward-stable solver can find leaves
/// relative residuals of about omega ||A|| ||x|| / ||b||: above the bound
/// only where x is 10^10 times ||b|| / ||A|| and more, a condition beyond
/// 1e10 for which no working-precision answer is reliable.
inline constexpr double converged_backward_error = 1e-8;
inline constexpr double relative_residual_bound = 1e-6;
/// Refinement stops once omega is at most this: four units of roundoff.
inline constexpr double refinement_target = 0x1p-50;

/// The worst measures over the columns of a set of solutions.
struct SolutionQuality {
  double omega = 0.0;              ///< componentwise backward error (infinity: not finite)
  double relative_residual = 0.0;  ///< ||r||_2 / ||b||_2 over the columns with b != 0
  /// The first row (1-based) of op(A) without a nonzero entry where some
  /// b_i != 0: no x solves that row; 0 when there is none.
  std::int32_t empty_row_with_b = 0;
};

/// Measures solutions of op(A) x = b for nb right-hand sides of n values
/// each (vectors one after the other), op(A) = A^T (not conjugated) for a
/// nonzero `trans` on general storage.  The row norms of op(A) are formed
/// once by the constructor; each measure() forms |op(A)| |x| in one pass
/// over the stored entries.  A stored column outside 1..n is skipped, as the
/// products skip it.  The passes run on the caller's thread count
/// (vector_helpers.hpp) and give the same result for every team.
template <class T>
class BackwardErrorMeter {
 public:
  BackwardErrorMeter(std::int32_t trans, const CsrRef<T>& A, std::int32_t nb);

  /// The measures of x with residuals r = b - op(A) x.
  SolutionQuality measure(const T* r, const T* x, const T* b);

 private:
  void abs_product(const T* x);

  std::int32_t trans_;
  CsrRef<T> A_;
  std::int32_t nb_;
  std::vector<double> row_norm_;  // n: sum of |a_ij| over row i of op(A)
  std::vector<double> abs_ax_;    // n nb: |op(A)| |x|
};

}  // namespace velquor
