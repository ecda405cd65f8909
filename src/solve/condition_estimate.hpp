// Whether A is singular to working precision: Skeel's condition of the
// equilibrated matrix,
//
//   kappa = || |A_e^-1| |A_e| ||_inf,   A_e = R op(A) C,
//
// with R and C the one-pass power-of-two equilibration of op(A)
// (common/equilibration.hpp).  Row scaling leaves it as it is, and C
// follows the units of the unknowns, so that kappa is the same whatever the
// units of the rows and columns of A; it does not depend on b or on the
// solution.  It equals || C^-1 op(A)^-1 diag(g) ||_inf with g = |op(A)| C e
// (the row sums of |A_e| in the units of A's rows), which LAPACK's
// estimator (dlacn2 / zlacn2: a few solves with op(A) and its transpose,
// Hager's method with Higham's refinements) estimates from below, as
// LAPACK's expert drivers estimate the reciprocal condition they call
// singular to working precision below eps.  Each weight C_j is taken times
// a fixed factor in [1, 2) that differs from unknown to unknown, so that no
// symmetry of A (two equal rows and columns) keeps the estimator's vectors
// in A's range, where a singular A would look regular; the estimate then
// moves by at most a factor of 2 either way.
//
// A solution x of op(A) x = b with componentwise backward error omega
// bounds kappa from below at once: with t = ||C^-1 x||_inf / ||G^-1 b||_inf
// (G = diag(g)), kappa >= t / (1 + omega + omega t); an x far larger than
// what b asks of it (grown along a near null vector) shows a singular A
// without a solve.  The estimate stops as soon as a bound reaches the
// threshold the caller decides with.
//
// The estimate needs the inverse of A, not of the factor.  Where the factor
// is A's to rounding, its solves are A's.  Where it is not (perturbed
// pivots, a single-precision factor, a factor that grew), each solve runs
// GMRES on A preconditioned by the factor.  A solve whose residual GMRES
// cannot bring down is that of a matrix singular to working precision (or
// of one whose solutions lie out of the factor's reach): with a double
// factor the estimate is then infinite; a float factor of an
// ill-conditioned matrix is no preconditioner GMRES can work with, so its
// solves that do not settle leave the question undecided.  Only a failed
// check of a solve asks this question, so its solves cost nothing on the
// paths of right answers.
#pragma once

#include <cstdint>
#include <vector>

#include "solve/matvec.hpp"
#include "solve/solve.hpp"

namespace velquor {

/// How the estimate solves with the factor.
struct ConditionSolves {
  SolveCall call;                ///< the call's solve (its vectors and counts are set per solve)
  std::int32_t trans = 0;        ///< op(A) = A^T for a nonzero value (general storage only)
  bool refine = false;           ///< the factor is not A's to rounding: each solve runs GMRES
  bool single_precision = false; ///< the factor is float: solves that do not settle decide nothing
  std::int32_t max_steps = 30;   ///< GMRES steps of one cycle at most
  /// GMRES stops a cycle once `stall_steps` steps in a row took less than
  /// a tenth off its residual (a perturbation of rank p is removed in p + 1
  /// steps; a residual outside A's range does not move).
  std::int32_t stall_steps = 3;
  std::int64_t basis_bytes = std::int64_t{256} << 20;  ///< GMRES's basis at most
  double threshold = 0.0;        ///< stop once the estimate reaches this (0: never)
  ParGate gate;                  ///< the products' thread gate
};

/// What the estimate found.
struct ConditionEstimate {
  /// The estimate (a lower bound of kappa); +infinity where a solve with a
  /// double factor did not settle, failed or gave values that are not
  /// finite.
  double value = 0.0;
  /// False where solves through a float factor did not settle: nothing is
  /// known of kappa beyond `value`.
  bool decided = true;
};

/// Three vectors of n doubles the estimate may take as its own (the
/// weights, their row sums and the estimator's signs), so that it adds
/// less to the memory of the solve; null ones it allocates itself.
struct ConditionScratch {
  double* weights = nullptr;
  double* sums = nullptr;
  double* signs = nullptr;
};

/// Skeel's condition of the equilibration of op(A), with C the column
/// factors of that equilibration (n powers of two) and, where both are
/// given, the solution x of op(A) x = b whose componentwise backward error
/// is omega (its lower bound).  A is the caller's matrix as the solve reads
/// it.
template <class T>
ConditionEstimate skeel_condition(const CsrRef<T>& A, const std::vector<double>& C, const T* x, const T* b,
                                  double omega, const ConditionSolves& s, const ConditionScratch& scratch = {});

}  // namespace velquor
