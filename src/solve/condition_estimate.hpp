// Whether A is singular to working precision: the componentwise condition
// of op(A) at a solution x,
//
//   kappa = || W^-1 |op(A)^-1| |op(A)| W ||_inf,
//
// W_j the size unknown j takes in its equations (the largest value x_j
// could take with its term within the size of every one of its equations,
// at least |x_j|; solve/solution_check.hpp).  W follows the units of the
// unknowns, so kappa is the same when rows and columns are scaled; it is at
// least the spectral radius of |A^-1| |A|, whose inverse is about the
// smallest relative change of the entries of A that makes it singular, and
// near that radius where W follows the solution's own shape (a weight that
// let one coefficient set an unknown's size would not: an unknown held by a
// tiny coefficient in one row would look huge to all the others).  It is estimated with the factor by
// LAPACK's estimator (dlacn2 / zlacn2: a few solves with op(A) and its
// transpose, Hager's method with Higham's refinements) applied to
// X^-1 op(A)^-1 diag(|op(A)| X), as LAPACK bounds the forward error of a
// refined solution.
//
// The estimate needs the inverse of A, not of the factor.  Where the factor
// is A's to rounding, its solves are A's.  Where it is not (perturbed
// pivots, a single-precision factor, a factor that grew), each solve runs
// GMRES on A preconditioned by the factor; a solve whose residual GMRES
// cannot bring down is that of a matrix singular to working precision (or
// of one whose solutions lie out of the factor's reach), and the estimate
// is then infinite; where the factor is too far from A for GMRES to keep
// its basis, the estimate is what it has reached (A is not shown
// singular).  Only a failed check of a solve asks this question, so its
// few solves cost nothing on the paths of right answers.
#pragma once

#include <cstdint>
#include <vector>

#include "solve/matvec.hpp"
#include "solve/solve.hpp"

namespace velquor {

/// How the estimate solves with the factor.
struct ConditionSolves {
  SolveCall call;               ///< the call's solve (its vectors and counts are set per solve)
  std::int32_t trans = 0;       ///< op(A) = A^T for a nonzero value (general storage only)
  bool refine = false;          ///< the factor is not A's to rounding: each solve runs GMRES
  std::int32_t max_steps = 30;  ///< GMRES steps of one solve at most
  ParGate gate;                 ///< the products' thread gate
};

/// The estimated componentwise condition of op(A) with the unknowns'
/// weights X (n values, none negative) of the solution x of op(A) x = b
/// (either may be null): +infinity where a solve stalled (its residual
/// stays, as where A is singular to working precision), failed or gave
/// values that are not finite; the lower bound reached so far where a
/// GMRES solve broke down (rounding destroyed its basis: the factor is too
/// far from A to tell).  A is the caller's matrix as the solve reads it.
/// x and b add a lower bound of the estimate: x measured by X against b
/// measured by |op(A)| X.
template <class T>
double componentwise_condition(const CsrRef<T>& A, const std::vector<double>& X, const T* x, const T* b,
                               const ConditionSolves& s);

}  // namespace velquor
