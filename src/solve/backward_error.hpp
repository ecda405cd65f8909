// The normwise backward error of computed solutions, which every solve that
// forms the residual of its final x (refinement, CG/CGS with the factor)
// reports against a bound:
//
//   omega_c = ||b_c - op(A) x_c||_inf / (||op(A)||_inf ||x_c||_inf + ||b_c||_inf)
//
// for each right-hand side c.  It is the smallest relative change of A and
// b (in these norms) of which x_c is the exact solution, so it judges a
// solution without a condition estimate: a backward-stable solve ends near
// the unit roundoff whatever the conditioning, and a solution whose
// omega stays far above it is not one of A x = b.
#pragma once

#include <complex>
#include <cstdint>

#include "solve/matvec.hpp"

namespace velquor {

/// The bound on omega for a factor in double precision.
inline constexpr double backward_error_bound_double = 1e-8;
/// The bound for a single-precision factor, sqrt of float's unit roundoff
/// 2^-24: refinement in double brings the solution of a usable float factor
/// well below it.
inline constexpr double backward_error_bound_single = 0x1p-12;

/// ||op(A)||_inf, op(A) = A^T (not conjugated) for a nonzero `trans` on
/// general storage: the largest row sum of |a| over the whole matrix (a
/// mirrored entry counts in both its rows).  One pass over the entries; a
/// stored column outside 1..n is skipped, as the products skip it.
template <class T>
double op_inf_norm(std::int32_t trans, const CsrRef<T>& A);

/// The largest omega_c over nb right-hand sides of n values each (vectors
/// one after the other): r holds the residuals b - op(A) x, `anorm` is
/// ||op(A)||_inf.  +infinity when r, x or b holds a value that is not
/// finite; 0 for a zero residual (a zero x with a zero b included).
template <class T>
double worst_backward_error(std::int32_t n, std::int32_t nb, double anorm, const T* r, const T* x, const T* b);

}  // namespace velquor
