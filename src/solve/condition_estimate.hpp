// Whether A is singular to working precision: Skeel's condition of the
// equilibrated matrix,
//
//   kappa(C) = || |A_e^-1| |A_e| ||_inf,   A_e = R op(A) C,
//
// which rows scaling leaves as it is and which depends on the column
// scaling C; every C gives at least the spectral radius of
// |op(A)^-1| |op(A)| (the inverse of about the smallest relative change of
// A's entries that makes it singular), which is the same in any units.  It
// equals || C^-1 op(A)^-1 diag(g) ||_inf with g = |op(A)| C e, which
// LAPACK's estimator (dlacn2 / zlacn2: a few solves with op(A) and its
// transpose, Hager's method with Higham's refinements) estimates from
// below, as LAPACK's expert drivers estimate the reciprocal condition they
// call singular to working precision below eps.
//
// Two column scalings serve.  First the column scaling of the 1-norm
// balance (common/balancing.hpp), which moves with the units as far as its
// sweeps reach their limit: the estimate, and the norms its GMRES solves
// work in, then follow the units.  Where that reaches the threshold, again
// with weights near the Perron vector of |op(A)^-1| |op(A)|, from three
// solves with the factor (where A is nearly singular its largest
// directions are A's near null vectors, whose magnitudes follow the units
// of the columns whatever the right-hand sides), since a near-zero entry
// of the balance may inflate it where A is well conditioned.  The second
// estimate overrules the first only where its own solves settled and it
// lies below the threshold by more than perron_margin: an exactly singular
// A whose factor leaves its zero pivot at the rounding of its terms shows
// a condition of about 1 / (c u) with c from about 8 to 50 in either
// scaling, which straddles the threshold 1 / (8 u), so that the two may
// differ by that much where both see the same rounding-level pivot; a
// well-conditioned A whose balance inflated the first estimate lies far
// below.  Each weight is taken times a fixed factor in [1, 2) that differs
// from unknown to unknown, so that no symmetry of A (two equal rows and
// columns) keeps the estimator's vectors in A's range, where a singular A
// would look regular; the estimate then moves by at most a factor of 2
// either way.
//
// A solution x of op(A) x = b with componentwise backward error omega
// bounds kappa from below at once: with t = ||W^-1 x||_inf / ||G^-1 b||_inf
// (W the weights, G = diag(g)), kappa >= t / (1 + omega + 3 omega t); an x
// far larger than what b asks of it (grown along a near null vector) shows
// a singular A without a solve.  The estimate stops as soon as a bound
// reaches the threshold the caller decides with.
//
// The estimate needs the inverse of A, not of the factor.  Where the factor
// is A's to rounding, its solves are A's.  Where it is not (perturbed
// pivots, a single-precision factor, a factor that grew past what one
// substitution bears, or grew and holds a pivot at rounding level), each
// solve runs GMRES on A preconditioned by the factor, stopping once it has
// settled (the estimate needs the size of y, not its digits) or stalled.
// A solve settles once its residual is a small share of its right-hand
// side or at the rounding of its terms; one that does not (GMRES stalls
// where the right-hand side lies partly outside A's range, but also where
// the factor is too far from A, a float factor's rounding or more
// perturbed pivots than its steps remove) ends the estimate unsettled:
// no evidence either way.  A solve that meets a vector op(A) maps to
// exactly 0 shows op(A) singular to working precision.  A solve whose
// values overflow is reported as such: through a factor that is A's to
// rounding it shows A's inverse beyond the range of doubles, through any
// other only the factor's (the caller decides what it shows).  Only a
// failed check of a solve asks this question, so its solves cost nothing
// on the paths of right answers.
//
// Near 1/u the estimate cannot tell every exactly singular A from a
// regular one: a factor whose solves see a singular direction only through
// a pivot at the rounding of its terms shows at most about 1 / (c u), c
// from about 8 to 50, and an estimate below the threshold there reads as
// a matrix of condition about 1e15.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "solve/matvec.hpp"
#include "solve/solve.hpp"

namespace velquor {

/// How the estimate solves with the factor.
struct ConditionSolves {
  SolveCall call;                ///< the call's solve (its vectors and counts are set per solve)
  std::int32_t trans = 0;        ///< op(A) = A^T for a nonzero value (general storage only)
  bool refine = false;           ///< the factor is not A's to rounding: each solve runs GMRES
  std::int32_t max_steps = 30;   ///< GMRES steps of one cycle at most
  /// GMRES stops a cycle once `stall_steps` steps in a row took less than
  /// a tenth off its residual (a perturbation of rank p is removed in p + 1
  /// steps; a residual outside A's range does not move).
  std::int32_t stall_steps = 3;
  std::int64_t basis_bytes = std::int64_t{256} << 20;  ///< GMRES's basis at most
  double threshold = 0.0;        ///< stop once the estimate reaches this (0: never)
  ParGate gate;                  ///< the products' thread gate
};

/// How an estimate ended.
enum class EstimateEnd {
  measured,     ///< every solve settled: the value is the estimate
  null_vector,  ///< a solve met a vector op(A) maps to exactly 0 in floating point
  overflow,     ///< a solve failed or gave values that are not finite
  unsettled,    ///< a solve did not settle: nothing is known beyond the value
};

/// What the estimate found.
struct ConditionEstimate {
  /// The estimate, a lower bound of kappa (+infinity for a null vector or
  /// an overflow; what was measured before a solve that did not settle).
  double value = 0.0;
  EstimateEnd end = EstimateEnd::measured;
};

/// Vectors the estimate may take as its own, so that it adds less to the
/// memory of the solve (null ones it allocates itself where it needs them).
struct ConditionScratch {
  double* sums = nullptr;      ///< n doubles: the weights' row sums |op(A)| w
  double* perron = nullptr;    ///< n doubles: the Perron weights (room until they are formed)
  double* rhs = nullptr;       ///< n values of the matrix's scalar: the solves' right-hand sides
  double* solution = nullptr;  ///< n values of the matrix's scalar: the solves' solutions
  /// More free vectors of n doubles (any may be null): a real estimate
  /// takes its vectors of n values from them before it allocates.
  std::array<double*, 4> more{};
};

/// Skeel's condition of the equilibration of op(A), with `balanced` giving
/// the column factors of the 1-norm balance (n, positive and finite: the
/// first weights and the base of the Perron weights), and, where both
/// are given, the solution x of op(A) x = b whose componentwise backward
/// error is omega (its lower bound).  A is the caller's matrix as the
/// solve reads it.
template <class T>
ConditionEstimate skeel_condition(const CsrRef<T>& A, const std::function<const std::vector<double>&()>& balanced,
                                  const T* x, const T* b, double omega, const ConditionSolves& s,
                                  const ConditionScratch& scratch = {});

}  // namespace velquor
