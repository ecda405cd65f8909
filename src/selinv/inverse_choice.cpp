// What chooses the way of phase -22 and what checks a selected inverse
// (inverse_paths.hpp).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "selinv/inverse_paths.hpp"
#include "selinv/inverse_pattern.hpp"

namespace velquor {

namespace {

// One-core costs in nanoseconds, fitted (least squares on the relative
// error) to the times of every way, forced, that velquor_inverse_bench
// --ways measured on one thread for the shared matrices and generated
// ones (flowsheet, matched, convdiff, laplace3d, kkt) of 7 to 10,000 rows;
// complex values cost about four times as much:
//   recurrences   per operation of recurrence_flops (LU supernodes about
//                 twice as dear per operation as LDL^T ones: their ancestor
//                 blocks are gathered in two pieces), per supernode, per
//                 call
//   solves        per block of unit columns, for every supernode a sweep
//                 visits (the calls and the block's rows of a narrow
//                 supernode: paid once per block, not per column; the
//                 forward sweep starts at the supernode of the block's
//                 first column, so a block sweeps about half the
//                 supernodes forward and all backward, and a refinement
//                 step all both ways); per column, for every factor entry
//                 the sweeps read and every row index they gather and
//                 scatter; per entry of B in a column's residual; per call
//   dense         per multiply-add of getrf and of the two triangular
//                 inverses (2n^3/3 in all), per value of the n x n array
//                 (its fill, LAPACK's unblocked panels on small n), per
//                 multiply-add of the entries' dot products (about n/2
//                 each), per call
constexpr double recurrence_ns_per_flop_ldlt = 0.127;
constexpr double recurrence_ns_per_flop_lu = 0.274;
constexpr double recurrence_ns_per_supernode = 530.0;
constexpr double recurrence_ns_per_call = 14.5e3;
// The solves' constants were fitted to the column-layout substitutions;
// the row-layout blocks that now run them (forward sweeps over the
// ancestors of the block's columns only, one residual product per block)
// take 0.12 to 0.42 of those estimates on the shared matrices, and every
// solve constant but the call's carries their median, solves_speedup.
constexpr double solves_speedup = 0.22;
constexpr double solve_ns_per_visit = 550.0 * solves_speedup;
constexpr double solve_ns_per_entry = 0.044 * solves_speedup;
constexpr double solve_ns_per_index = 1.3 * solves_speedup;
constexpr double residual_ns_per_entry = 0.45 * solves_speedup;
constexpr double solve_ns_per_call = 7.7e3;
constexpr double dense_ns_per_update = 0.0493;  // per n^3 x 2/3
constexpr double dense_ns_per_value = 12.2;
constexpr double dense_ns_per_dot_term = 0.0215;
constexpr double dense_ns_per_call = 9.4e3;
// Refinement steps a block of columns is expected to take beyond its
// first solve where that solve's backward error is not measured, or
// measured at the rounding level (first_solve_rounding): 0 or 1 by block
// (the shared matrices: a quarter to a third of the blocks take one),
// more where pivots were perturbed (bp_1200: 3, kkt:10 and
// tumorAntiAngiogenesis_2: 1).
constexpr double expected_refinement = 0.25;
constexpr double expected_refinement_perturbed = 2.0;
// A first solve whose backward error stays below this is at the rounding
// level of the factor: only some blocks (the worst of their columns) take
// a step.
constexpr double first_solve_rounding = 64.0 * solves_target;
constexpr double complex_factor = 4.0;
// Growing the pattern for a row matching (inverse_pattern.hpp), per stored
// entry of A outside the factor's pattern: 50-140 ns per entry of A where
// most of them are outside and the growth runs until it passes its bound
// (impcol_a, west0067, west0479, bp_1200, west2021; 90-99% outside); where
// none is, only a pass over A (arc130, orsirr_1: 8-27 ns per entry).
constexpr double growth_ns_per_entry = 100.0;

double recurrence_ns_per_flop(bool lu, bool complex_values) {
  return (lu ? recurrence_ns_per_flop_lu : recurrence_ns_per_flop_ldlt) * (complex_values ? complex_factor : 1.0);
}

/// What the solves' blocks of unit columns sweep, from the factor's column
/// and row-list starts: the supernodes each block's forward sweep visits,
/// and, times the block's columns, the factor entries and the row indices
/// of those supernodes.
struct SolveSweeps {
  double blocks = 0.0;
  double forward_visits = 0.0;
  double forward_entries = 0.0;  // column x entry
  double forward_indices = 0.0;  // column x row index
};

SolveSweeps solve_sweeps(const SymbolicFactor& sf) {
  SolveSweeps s;
  const i32 n = sf.n, nb = inverse_block_columns(n);
  const double indices = static_cast<double>(sf.xlindx[sf.nsuper] - 1);
  for (i32 c0 = 1; c0 <= n; c0 += nb) {
    const double cols = std::min(nb, n - c0 + 1);
    const i32 J = sf.snode[c0 - 1];
    s.blocks += 1.0;
    s.forward_visits += sf.nsuper - J + 1;
    s.forward_entries += cols * static_cast<double>(sf.count_l - (sf.xlnz[c0 - 1] - 1));
    s.forward_indices += cols * (indices - static_cast<double>(sf.xlindx[J - 1] - 1));
  }
  return s;
}

}  // namespace

double dense_values_bound(const SymbolicFactor& sf) {
  return std::max(dense_floor_values, dense_factor_multiple * static_cast<double>(sf.count_l + sf.count_u));
}

double recurrence_flops(const SymbolicFactor& sf, bool lu) {
  double ops = 0.0;
  for (i32 J = 1; J <= sf.nsuper; ++J) {
    const double w = sf.width(J), m = sf.rows(J) - sf.width(J);
    ops += lu ? lu_recurrence_flops(w, m)
               : 2.0 * (w * m * m + 2.0 * w * w * m + w * w * w) * recurrence_width_weight(w) + 4.0 * m * m;
  }
  return ops;
}

double recurrence_flops_within(const SymbolicFactor& sf, bool lu, bool complex_values, double ns) {
  const double left = ns - recurrence_ns_per_supernode * sf.nsuper - recurrence_ns_per_call;
  // At least one operation: a bound of 0 would mean none.
  return std::max(left / recurrence_ns_per_flop(lu, complex_values), 1.0);
}

double expected_refinement_steps(bool perturbed) {
  return perturbed ? expected_refinement_perturbed : expected_refinement;
}

double expected_refinement_steps(double first_error) {
  if (!(first_error > first_solve_rounding)) return expected_refinement;
  // Each step multiplies the backward error by about the first one (the
  // factor's own distance from B): k steps reach solves_target where
  // first_error^(k+1) <= solves_target, and every block takes them.
  if (!(first_error < 0.5)) return solves_max_steps;
  const double k = std::ceil(std::log(solves_target / first_error) / std::log(first_error) - 1e-9);
  return std::clamp(k, 1.0, static_cast<double>(solves_max_steps));
}

InverseCosts inverse_costs(const SymbolicFactor& sf, bool lu, bool complex_values, double recurrence_flop_count,
                           i64 entries, double steps) {
  InverseCosts c;
  const double n = sf.n;
  const double cf = complex_values ? complex_factor : 1.0;
  c.recurrences = recurrence_ns_per_flop(lu, complex_values) * recurrence_flop_count +
                  recurrence_ns_per_supernode * sf.nsuper + recurrence_ns_per_call;
  // A block of unit columns sweeps forward from the supernode of its first
  // column, then backward over all; a refinement step sweeps all both ways
  // (LU: L forward, U backward; LDL^T: L both ways).
  const SolveSweeps sw = solve_sweeps(sf);
  const double backward = lu ? static_cast<double>(sf.count_u) : static_cast<double>(sf.count_l);
  const double indices = static_cast<double>(sf.xlindx[sf.nsuper] - 1);
  const double visits = sw.forward_visits + sw.blocks * sf.nsuper + steps * sw.blocks * 2.0 * sf.nsuper;
  const double read = sw.forward_entries + n * backward + steps * n * (static_cast<double>(sf.count_l) + backward);
  const double gathered = sw.forward_indices + n * indices + steps * 2.0 * n * indices;
  // The residual of a column reads each entry of B once (the symmetric
  // kinds store one triangle of it).
  const double b_entries = lu ? static_cast<double>(entries) : 2.0 * static_cast<double>(entries) - n;
  c.solves = cf * (solve_ns_per_visit * visits + solve_ns_per_entry * read + solve_ns_per_index * gathered +
                   residual_ns_per_entry * n * b_entries * (1.0 + steps)) +
             solve_ns_per_call;
  const double dots = static_cast<double>(entries) * (lu ? 1.0 : 2.0) * 0.5 * n;
  c.dense = cf * (dense_ns_per_update * (2.0 / 3.0) * n * n * n + dense_ns_per_value * n * n +
                  dense_ns_per_dot_term * dots) +
            dense_ns_per_call;
  c.dense_fits = n * n <= dense_values_bound(sf);
  // Where the dense LU fits, the solves' first block also decides whether
  // the dense LU takes over (selected_inversion.cpp): charged a call more,
  // which on the smallest matrices (b1_ss, sym8: a few microseconds) leaves
  // them to the dense LU and, at 48 rows (bcsstk01), to the recurrences,
  // as measured.
  if (c.dense_fits) c.solves += solve_ns_per_call;
  return c;
}

Status choose_inverse_way(const SymbolicFactor& sf, const CallerMatrix& m, bool lu, bool complex_values,
                          bool perturbed, bool grows, GrownPattern& grown, InverseChoice& choice) {
  const i64 nnz = static_cast<i64>(m.ia[m.n]) - 1;
  InverseCosts& costs = choice.costs;
  costs = inverse_costs(sf, lu, complex_values, recurrence_flops(sf, lu), nnz, expected_refinement_steps(perturbed));
  const bool dense_better = costs.dense_fits && costs.dense <= costs.solves;
  choice.other = dense_better ? InverseWay::dense : InverseWay::solves;
  choice.too_costly = false;
  const double other_ns = dense_better ? costs.dense : costs.solves;
  const InverseWay* forced = testing::forced_inverse_way();
  // The pattern grows up to `bound` operations (0: whatever it takes).
  // The entries of A outside the factor's pattern where they were counted
  // (-1: not counted); none, and the recurrences need no growth.
  i64 outside_count = -1;
  auto grow = [&](double bound) {
    if (!grows || outside_count == 0) return Status::ok;
    const Status gs = grow_inverse_pattern(sf, m.ia, m.ja, *m.rowpos, 1, grown, nullptr, bound);
    if (gs == Status::ok && !grown.over_bound && grown.outside > 0) {
      costs.recurrences = inverse_costs(grown.sf, lu, complex_values, grown.flops, nnz, 0.0).recurrences;
    }
    return gs;
  };
  auto outside = [&]() -> i64 {
    if (!grows) return 0;
    if (outside_count < 0) outside_count = entries_outside_pattern(sf, m.ia, m.ja, *m.rowpos);
    return outside_count;
  };
  Status gs = Status::ok;
  if (perturbed) {
    if (forced != nullptr && *forced != InverseWay::recurrences) {
      choice.way = *forced;
    } else {
      // Refined solves or a dense LU of A within a small multiple of the
      // recurrences as they would run (on the grown pattern) plus an
      // allowance: the recurrences may cost at most `budget`.
      const double budget = (other_ns - perturbed_allowance_ns) / perturbed_cost_bound;
      gs = grow(recurrence_flops_within(sf, lu, complex_values, budget));
      choice.too_costly = gs == Status::ok && budget > 0.0 && !grown.over_bound && costs.recurrences < budget;
      choice.way = choice.other;
    }
    grown = GrownPattern{};
  } else if (forced != nullptr) {
    choice.way = *forced;
    if (choice.way == InverseWay::recurrences) gs = grow(0.0);
  } else if (costs.recurrences < other_ns &&
             (costs.recurrences + growth_ns_per_entry * static_cast<double>(nnz) < other_ns ||
              costs.recurrences + growth_ns_per_entry * static_cast<double>(outside()) < other_ns)) {
    // A growth costs its own time whether or not it pays: the recurrences
    // on the grown pattern must beat the others by it.  The entries outside
    // the pattern are counted (one more pass over A) only where that charge
    // could decide, that is, where the recurrences' margin is below the
    // charge for every entry.
    const double charge = growth_ns_per_entry * static_cast<double>(std::max<i64>(outside_count, 0));
    gs = grow(recurrence_flops_within(sf, lu, complex_values, other_ns - charge));
    choice.way = grown.over_bound ? choice.other : InverseWay::recurrences;
  } else {
    choice.way = choice.other;
  }
  if (choice.way != InverseWay::recurrences) grown = GrownPattern{};
  return gs;
}

void remeasure_solves(const SymbolicFactor& sf, const CallerMatrix& m, bool lu, bool complex_values,
                      double first_error, InverseChoice& choice) {
  const i64 nnz = static_cast<i64>(m.ia[m.n]) - 1;
  InverseCosts& costs = choice.costs;
  costs.solves = inverse_costs(sf, lu, complex_values, 0.0, nnz, expected_refinement_steps(first_error)).solves;
  const bool dense_better = costs.dense_fits && costs.dense <= costs.solves;
  choice.other = dense_better ? InverseWay::dense : InverseWay::solves;
  if (choice.way == InverseWay::solves) choice.way = choice.other;
}

namespace testing {
namespace {
std::atomic<i32> forced_way{0};
constexpr InverseWay ways[] = {InverseWay::recurrences, InverseWay::solves, InverseWay::dense};
}  // namespace

void force_inverse_way(const InverseWay* way) {
  forced_way.store(way == nullptr ? 0 : static_cast<i32>(*way), std::memory_order_relaxed);
}

namespace {
std::atomic<i64> extended_runs{0};
}  // namespace

i64 extended_inverse_runs() noexcept { return extended_runs.load(std::memory_order_relaxed); }
void count_extended_inverse_run() noexcept { extended_runs.fetch_add(1, std::memory_order_relaxed); }

const InverseWay* forced_inverse_way() noexcept {
  const i32 w = forced_way.load(std::memory_order_relaxed);
  return w >= 1 && w <= 3 ? &ways[w - 1] : nullptr;
}
}  // namespace testing

}  // namespace velquor
