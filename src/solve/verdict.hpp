// The verdict on the x of a solve that formed its residual (refinement,
// CG/CGS preconditioned by the factor): what the check found for each
// right-hand side, and the one function that maps it to a verdict.  The
// measures are those of solve/solution_check.hpp; the corrections' bound
// that of solve/correction_watch.hpp; what the check found about A that of
// solve/condition_estimate.hpp.
//
// Verdict of each right-hand side, in this order:
//
//   inaccurate    x not finite (the call reports -114)
//   no solution   a row of op(A) without entries where b_i != 0
//   right         rho within residual_tolerance (x satisfies the
//                 equations to what b asks) and omega within the bound of
//                 the factor's precision
//   inaccurate    rho within residual_tolerance and omega above the bound
//   right         rho above residual_tolerance, omega within the bound,
//                 and x set by A and b: refinement's corrections converged
//                 (their bound on x's componentwise error at most
//                 converged_change), or the residual lies within the
//                 rounding of its rows with x within reach of b
//   no solution   rho above residual_tolerance while A is singular to
//                 working precision: Skeel's condition of the equilibrated
//                 matrix estimated at singular_condition or more from
//                 solves that settled, a solve that met a vector op(A)
//                 maps to exactly 0, or a solve through a factor that is
//                 A's to rounding that overflowed; whatever omega
//   inaccurate    omega above the bound
//   undecided     rho above residual_tolerance where the check could not
//                 tell whether A is singular (a solve of the estimate did
//                 not settle, or overflowed through a factor that is not
//                 A's): no evidence either way, reported as inaccurate,
//                 naming what can settle it
//   right         otherwise: x solves a system within omega of A x = b,
//                 and A's condition explains its residual
//
// omega is the plain ratio for a float factor's x (the check sets it so):
// the rounding level of double residuals is no rounding noise of float
// solves.  Whether refinement was still improving at its step limit does
// not enter the verdict.  The call reports the worst verdict of its right-hand sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "common/status.hpp"
#include "solve/condition_estimate.hpp"
#include "solve/solution_check.hpp"

namespace velquor {

/// What a solve's check decided for one right-hand side, from the best to
/// the worst.
enum class ColumnVerdict : std::int32_t { right = 0, undecided = 1, inaccurate = 2, no_solution = 3 };

/// What the check found about A, asked once per call where a right-hand
/// side's residual stays above what b asks and nothing else showed its x
/// set by A and b.
enum class AFinding : std::int32_t {
  not_asked = 0,
  regular = 1,          ///< Skeel's condition below singular_condition, from solves that settled
  singular = 2,         ///< Skeel's condition at singular_condition or more, from solves that settled
  null_vector = 3,      ///< a solve met a vector op(A) maps to exactly 0 in floating point
  overflow = 4,         ///< a solve through a factor that is A's to rounding overflowed
  unsettled = 5,        ///< a solve did not settle: no evidence either way
  factor_overflow = 6,  ///< a solve through a factor that is not A's overflowed: no evidence either way
};

/// Whether the finding shows A singular to working precision.
constexpr bool shows_singular(AFinding f) {
  return f == AFinding::singular || f == AFinding::null_vector || f == AFinding::overflow;
}

/// Whether the check could not tell whether A is singular.
constexpr bool is_undecided(AFinding f) { return f == AFinding::unsettled || f == AFinding::factor_overflow; }

/// What the check found about A: the finding and, where an estimate was
/// measured, the estimated condition (a lower bound of Skeel's condition).
struct Examination {
  AFinding finding = AFinding::not_asked;
  double condition = 0.0;
};

/// What an estimate of A's condition shows: `factor_is_a` where the
/// factor is A's to rounding (its solves are A's), so that an overflow of
/// its solves shows A's inverse beyond the range of doubles; through any
/// other factor an overflow tells about the factor, not about A.
Examination examination_of(const ConditionEstimate& e, bool factor_is_a);

/// What the check of one right-hand side found.
struct ColumnFindings {
  ColumnMeasure measure;
  /// The bound on x's componentwise error that refinement's corrections
  /// show (CorrectionWatch; +infinity where there were none to watch, or
  /// they were never seen converging, or x is not the iterate the bound
  /// is for).
  double correction_bound = std::numeric_limits<double>::infinity();
  /// The residual stays above what b asks only within the rounding of its
  /// rows, with x within reach of b (accuracy::explained_reach): formed
  /// only where it can decide.
  bool residual_explained = false;
};

namespace accuracy {
/// Refinement whose corrections bound x's componentwise error by at most
/// this converged: x is set by A and b, which a system singular to
/// working precision, whose x changes by about u kappa >= 1/8 of itself,
/// never shows.
inline constexpr double converged_change = 0x1p-10;
}  // namespace accuracy

/// Whether the residual of the right-hand side stays above what b asks (x
/// finite, no empty row): its verdict needs more than its omega.
inline bool residual_asks(const ColumnMeasure& m) {
  return m.finite && m.empty_row_with_b == 0 && m.rho > accuracy::residual_tolerance;
}

/// Whether x is set by A and b whatever A's condition: omega within its
/// bound, and the corrections converged or the residual is explained.
inline bool set_by_a_and_b(const ColumnFindings& f, double omega_bound) {
  return f.measure.omega <= omega_bound &&
         (f.correction_bound <= accuracy::converged_change || f.residual_explained);
}

/// Whether the verdict of the right-hand side needs to know whether A is
/// singular to working precision.
inline bool needs_examination(const ColumnFindings& f, double omega_bound) {
  return residual_asks(f.measure) && !set_by_a_and_b(f, omega_bound);
}

/// The verdict of one right-hand side (the order above); `a` is read only
/// where needs_examination().
ColumnVerdict column_verdict(const ColumnFindings& f, const Examination& a, double omega_bound);

/// The verdict of a call: the worst of its right-hand sides, the one that
/// decided it (among inaccurate ones the largest omega; 0-based), and
/// whether some x was not finite.
struct SolveVerdict {
  ColumnVerdict verdict = ColumnVerdict::right;
  std::size_t column = 0;
  bool not_finite = false;
};

SolveVerdict solve_verdict(std::span<const ColumnFindings> columns, const Examination& a, double omega_bound);

/// The outcome the call reports: ok, nonfinite_result, solution_inaccurate
/// (inaccurate or undecided) or no_solution.
Status status_of(const SolveVerdict& v);

}  // namespace velquor
