// The ways phase -22 forms the entries of A^-1 besides the recurrences of
// selinv.hpp, and what chooses among them.
//
//   recurrences  selinv.hpp: Z = B^-1 on the factor's (or a grown) pattern,
//                supernode by supernode from the root down.  Cheapest where
//                that pattern stays sparse; it reads only the factor, so it
//                is only as good as the factor's diagonal blocks: after
//                static pivoting a nearly singular block (a perturbed pivot,
//                or pivots that the diagonal block could not choose better)
//                enters through its inverse, and the recurrence subtracts
//                terms of that size (west2021 with its zero diagonal stored:
//                entries off by 2e-4 of the largest, where solves with the
//                same factor are off by 1e-7; bp_1200 after one perturbed
//                pivot: by 1e4 times the largest).
//   solves       the columns of B^-1 that hold requested entries, by
//                blocked forward and backward substitutions with the factor
//                in the row layout (a block's unit columns are adjacent in
//                the elimination order, and its forward sweep visits only
//                their supernodes and those above them), each column refined
//                against B built from the caller's values, as one packed
//                block of the columns still above the target, until its
//                normwise backward error is at the rounding level.  Costs
//                n solves; gives A's inverse also after perturbed pivots.
//   dense        A itself in a dense array, LU with partial pivoting
//                (LAPACK getrf), both triangles inverted in place (trtri)
//                and each requested entry as a row of U^-1 times a column
//                of L^-1 (2n^3/3 multiply-adds against getrf + getri's n^3):
//                for small n, or a factor so full that n^2 values cost
//                little more.
//
// B is the matrix the factorization worked on, in factor numbering: for
// the LU kinds B(rowpos(i), invp(j)) = s_r(i) a(i,j) s_c(j) (rowpos from
// lu_row_positions: the row matching and the ordering), for the LDL^T kinds
// B(invp(i), invp(j)) = s(i) a(i,j) s(j) on both triangles; s are the scale
// factors of the analysis (1 when it did not scale).  An entry of A^-1 is
// A^-1(i,j) = s_c(i) s_r(j) Z(invp(i), rowpos(j)) (LU) or s(i) s(j)
// Z(invp(i), invp(j)) (LDL^T).
#pragma once

#include <functional>
#include <limits>
#include <vector>

#include "common/factor_records.hpp"
#include "common/matrix_kind.hpp"
#include "common/status.hpp"
#include "selinv/inverse_pattern.hpp"

namespace velquor {

/// The caller's matrix as phase -22 reads it: 1-based rows of the
/// analysed pattern (the upper triangle for the symmetric kinds), its values
/// (pairs for complex) and the analysis's scaling.
struct CallerMatrix {
  i32 n = 0;
  const i32* ia = nullptr;
  const i32* ja = nullptr;
  const double* a = nullptr;
  bool upper = false;                 ///< symmetric storage: each entry stands for its mirror too
  const double* scale = nullptr;      ///< columns 1..n, rows n+1..2n (LDL^T: 1..n both); null: unscaled
  const std::vector<i32>* rowpos = nullptr;  ///< LU: factor position of each row of A
};

/// The entries asked of Z, by factor column: column c asks Z(row[e], c)
/// for e in [start[c-1], start[c]), to be written, times factor[e], to
/// value dest[e] of the caller's array.
struct InverseRequest {
  std::vector<i64> start;
  std::vector<i32> row;
  std::vector<i64> dest;
  std::vector<double> factor;
};

/// One request entry per stored entry of A.
InverseRequest inverse_request(const SymbolicFactor& sf, const CallerMatrix& m);

/// The costs of the three ways on one core, in nanoseconds, from counts
/// known before the work starts.
struct InverseCosts {
  double recurrences = 0.0;
  double solves = 0.0;
  double dense = 0.0;
  bool dense_fits = false;  ///< n^2 values within the dense bound (dense_values_bound)
};

/// The dense way holds n^2 values: at most the larger of dense_floor_values
/// and dense_factor_multiple times the factor's own entries (L and U).
inline constexpr double dense_floor_values = 4.0 * 1024 * 1024;
inline constexpr double dense_factor_multiple = 3.0;
double dense_values_bound(const SymbolicFactor& sf);

/// Work of the recurrences on the pattern of `sf`, in operations
/// (lu_recurrence_flops).
double recurrence_flops(const SymbolicFactor& sf, bool lu);
/// `entries`: the stored entries of A; `steps`: the refinement steps a
/// block of the solves is expected to take (expected_refinement_steps).
InverseCosts inverse_costs(const SymbolicFactor& sf, bool lu, bool complex_values, double recurrence_flop_count,
                           i64 entries, double steps);
/// Refinement steps of a block of the solves before the factor's first
/// solve is measured: more after perturbed pivots.
double expected_refinement_steps(bool perturbed);
/// Refinement steps of a block of the solves from the backward error of a
/// first solve (inverse_by_solves' first block): those of an unmeasured factor
/// at the rounding level, above it as many as the error, multiplied by
/// itself at each step, needs to reach solves_target.
double expected_refinement_steps(double first_error);
/// The operations of the recurrences on sf's supernodes that fit in `ns`.
double recurrence_flops_within(const SymbolicFactor& sf, bool lu, bool complex_values, double ns);

/// Unit columns the solves take at once: enough that the substitutions run
/// at level 3 and each pass over the factor serves many columns, few
/// enough that a thread's two n x nb blocks of doubles stay near 32 MB.
/// (On a 201 x 201 grid, n = 40,401, 51 columns instead of 25 took the
/// solves from 42 s to 37 s: the factor no longer fits in cache, and every
/// block streams it three times.)
inline i32 inverse_block_columns(i32 n) {
  const i64 per = (i64{1} << 21) / (n > 1 ? n : 1);
  return static_cast<i32>(per < 4 ? 4 : (per > 64 ? 64 : per));
}

/// How phase -22 forms the entries.
enum class InverseWay : i32 { recurrences = 1, solves = 2, dense = 3 };

/// The way of phase -22, decided before the work starts.
struct InverseChoice {
  InverseWay way = InverseWay::recurrences;
  /// The cheaper of the solves and the dense LU: the way the recurrences
  /// hand over to.
  InverseWay other = InverseWay::solves;
  /// The recurrences as they would run: on the grown pattern where one was
  /// built.
  InverseCosts costs;
  /// Perturbed pivots, and A's inverse would cost more than
  /// perturbed_cost_bound and perturbed_allowance_ns allow: the call fails.
  bool too_costly = false;
};

/// Chooses the cheapest way by the costs above.  The recurrences need,
/// with a row matching (`grows`), the entries outside the factor's pattern:
/// the pattern grows into `grown` (inverse_pattern.hpp), and the growth
/// stops as soon as it costs more than the other ways.  After perturbed
/// pivots the recurrences are never the way (A's inverse or too_costly).
/// A way forced by the test hook is taken wherever the call allows it.
/// Status::solve_memory when the growth cannot be allocated.
Status choose_inverse_way(const SymbolicFactor& sf, const CallerMatrix& m, bool lu, bool complex_values,
                          bool perturbed, bool grows, GrownPattern& grown, InverseChoice& choice);

/// The solves' estimate of `choice` again with the refinement steps that
/// the backward error of a first solve (inverse_by_solves' first block) sets,
/// and the cheaper of them and the dense LU as the way (where the solves
/// were the way) and as the handover.  A factor far from B (explicitly
/// stored zeros that change the matching and the pivots: west2021 with
/// its zero diagonal stored solves at 1e-9) takes a step on every block,
/// where the unmeasured estimate expects one on a quarter of them.
void remeasure_solves(const SymbolicFactor& sf, const CallerMatrix& m, bool lu, bool complex_values,
                      double first_error, InverseChoice& choice);

/// Outcome of the solves' refinement: the worst normwise backward error
/// ||e_c - B z_c|| / (||B|| ||z_c|| + 1) over the columns, the most steps
/// a block took.
struct SolvesReport {
  double backward_error = 0.0;
  i32 steps = 0;
  /// The first block's first solve handed the work over (hand_over said
  /// so): the result is incomplete and another way forms it.
  bool handed_over = false;
};

/// Backward error the refinement of a column aims at, and the bound above
/// which the solves fail (Status::solution_inaccurate): the column is then
/// not A^-1's to the accuracy of a dense inverse.
inline constexpr double solves_target = 4.0 * 1.1102230246251565e-16;
inline constexpr double solves_bound = 1.0e-12;
inline constexpr int solves_max_steps = 10;

/// A is singular to working precision, and has no inverse to return, when
/// the error bound of the entries a way formed, ||A||inf times their
/// largest (a lower bound of the condition number) times the backward error
/// (the rounding unit for the dense LU, the refined solves' own), reaches
/// singular_error of the largest: the solves and the dense LU then fail
/// with Status::zero_pivot.  Their results are finite there: a singular A
/// factorizes with a perturbed pivot, and refined solves stagnate at a
/// backward error of 1e-13 with entries of size 1e12.
inline constexpr double unit_roundoff = 1.1102230246251565e-16;
inline constexpr double singular_error = 1.0 / 16;

/// The requested entries of B^-1 by refined solves with the factor `f`
/// (kind: its substitutions) into result (values of the caller's scalar T);
/// Status::zero_pivot when B is singular to working precision.  A
/// non-empty `hand_over` is given the largest normwise backward error
/// ||e - B x|| / (||B|| ||x|| + 1) of the first block's unit columns after
/// their first solve (before any refinement: how far the factor is from B,
/// which sets the steps every block will take); where it returns true the
/// solves stop with Status::solution_inaccurate and report.handed_over
/// (blocks that other threads had started finish; no other starts).
template <class T>
Status inverse_by_solves(const SymbolicFactor& sf, const NumericFactor<T>& f, FactorKind kind,
                         const CallerMatrix& m, const InverseRequest& req, T* result, i32 threads, Crew* crew,
                         SolvesReport& report, const std::function<bool(double)>& hand_over = {});

/// The entries of A^-1 on A's stored pattern from a dense LU of A (not the
/// factor): Status::zero_pivot when A is singular (to working precision,
/// singular_error), solve_memory when the
/// n^2 values cannot be allocated.
template <class T>
Status inverse_dense(const CallerMatrix& m, T* result);

/// After perturbed pivots the recurrences would give the perturbed
/// matrix's inverse: the solves or the dense LU give A's when their
/// one-core estimate is at most perturbed_cost_bound times that of the
/// recurrences (as they would run, on a grown pattern where they need one)
/// plus perturbed_allowance_ns; otherwise the call fails with -4.  The
/// allowance covers small problems, whose recurrences take far less than
/// any way of inverting A itself.
inline constexpr double perturbed_cost_bound = 8.0;
inline constexpr double perturbed_allowance_ns = 400.0e6;

/// A selected inverse is accepted when no diagonal block lost more than
/// this factor to cancellation (InverseInfo::cancellation): a block that
/// loses more marks a factor whose inverse the recurrences do not form
/// accurately.  Measured: at most 203 on the shared matrices whose
/// recurrences agree with the dense inverse to 1e-12 (west2021: 203,
/// impcol_a: 51, most: 1 to 5), 5.7e5 on west2021 with its zero diagonal
/// stored (entries off by 2e-4), 8e3 to 4e9 after perturbed pivots.
inline constexpr double cancellation_bound = 1.0e3;

/// The recurrences are not run on an LDL^T factor whose growth
/// (factor_growth_ldlt over the largest entry of B) exceeds this: the
/// factor then differs from B by more than about 1e-12 of B's largest
/// entry, and the inverse it gives by more than 1e-12 cond(A) of A^-1's.
inline constexpr double factor_growth_bound = 250.0;

/// Beyond factor_growth_bound, an LDL^T factor with 1x1 pivots is formed
/// again in long double with the stored pivot order (extended_ldlt.hpp)
/// and the recurrences run on it in double-double: that factor differs
/// from B by extended_gain (2^11) times less than the double one, so the
/// growth that path accepts, and the loss to cancellation, are
/// extended_gain times those of the double recurrences.
inline constexpr double extended_gain = 2048.0;
static_assert(std::numeric_limits<long double>::digits >= 64,
              "extended_gain (2^11) needs a long double of at least 64 significand bits, 11 more than "
              "double: with fewer the factor formed again is not that much closer to B, and the bounds "
              "scaled by extended_gain would accept inverses the extended path cannot deliver");

/// The one-core time of that path over the estimate of the double
/// recurrences (measured: 11 to 14 on the shifted grid Laplacians of 20 x
/// 20 to 201 x 201 points): it runs where that stays below the way that
/// would take over.
inline constexpr double extended_cost_factor = 16.0;

/// The factor formed again is accepted when it differs from the stored one
/// by at most this fraction of the largest entry of each supernode's block
/// (the double factor's own rounding: at most 2e-10 measured); a pivot
/// order not replayed as stored differs by the order of the entries.
inline constexpr double extended_deviation_bound = 1.0e-6;

namespace testing {
/// How many times phase -22 returned the recurrences of the extended path
/// (tests only: they show which way formed the entries).
i64 extended_inverse_runs() noexcept;
void count_extended_inverse_run() noexcept;

/// While set (tests only), phase -22 takes this way wherever the call
/// allows it (the recurrences never run on a factor with perturbed pivots);
/// null restores the choice by cost.
void force_inverse_way(const InverseWay* way);
/// The forced way, or null.
const InverseWay* forced_inverse_way() noexcept;
}  // namespace testing

}  // namespace velquor
