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

// One-core costs, measured with bench/inverse_bench (1 thread) on the
// shared unsymmetric matrices, matched:3000, convdiff:14 and laplace3d:14;
// complex values cost about four times as much:
//   recurrences   per operation of recurrence_flops, and per supernode
//   solves        per factor entry a column's substitutions read (blocks of
//                 up to 64 columns: level-3 calls, efficient on wide
//                 supernodes), per supernode and column (the calls and the
//                 scatter of narrow supernodes), and per entry of B in a
//                 column's residual
//   dense         per multiply-add of getrf and of the two triangular
//                 inverses (2n^3/3 in all) and of the entries' dot products
//                 (about n/2 each), times 1 + dense_small_n / n (LAPACK's
//                 unblocked panels and calls weigh on small n: 0.6 ms at
//                 n = 183, 6 ms at 479, 0.29 s at 2,021), and per value of
//                 the n x n array
constexpr double recurrence_ns_per_flop = 0.25;
constexpr double recurrence_ns_per_supernode = 2000.0;
constexpr double solve_ns_per_entry = 0.3;
constexpr double solve_ns_per_supernode = 40.0;
constexpr double residual_ns_per_entry = 1.5;
constexpr double dense_ns_per_update = 0.05;
constexpr double dense_small_n = 300.0;
constexpr double dense_ns_per_value = 1.0;  // the n x n array: its allocation and copy
// Refinement steps a column is expected to take beyond its first solve: a
// few where pivots were perturbed (bp_1200, plskz362, kkt:10: 2 to 4).
constexpr double expected_refinement = 0.25;
constexpr double expected_refinement_perturbed = 3.0;
constexpr double complex_factor = 4.0;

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

double recurrence_ns(double flops, bool complex_values) {
  return recurrence_ns_per_flop * flops * (complex_values ? complex_factor : 1.0);
}

double recurrence_flops_within(const SymbolicFactor& sf, bool complex_values, double ns) {
  const double left = ns - recurrence_ns_per_supernode * sf.nsuper;
  // At least one operation: a bound of 0 would mean none.
  return std::max(left / (recurrence_ns_per_flop * (complex_values ? complex_factor : 1.0)), 1.0);
}

InverseCosts inverse_costs(const SymbolicFactor& sf, bool lu, bool complex_values, double recurrence_flop_count,
                           i64 entries, bool perturbed) {
  InverseCosts c;
  const double n = sf.n;
  const double cf = complex_values ? complex_factor : 1.0;
  c.recurrences = recurrence_ns(recurrence_flop_count, complex_values) + recurrence_ns_per_supernode * sf.nsuper;
  // A block of unit columns starts its forward sweep at its first column:
  // on average half of L is swept forward, all of U (LDL^T: L^T) backward.
  const double per_column = lu ? 0.5 * static_cast<double>(sf.count_l) + static_cast<double>(sf.count_u)
                               : 1.5 * static_cast<double>(sf.count_l);
  // The residual of a column reads each entry of B once (the symmetric
  // kinds store one triangle of it).
  const double b_entries = static_cast<double>(entries) * (lu ? 1.0 : 2.0);
  c.solves = cf * n * (1.0 + (perturbed ? expected_refinement_perturbed : expected_refinement)) *
             (solve_ns_per_entry * per_column + solve_ns_per_supernode * sf.nsuper +
              residual_ns_per_entry * b_entries);
  const double dots = static_cast<double>(entries) * (lu ? 1.0 : 2.0) * 0.5 * n;
  c.dense = cf * (dense_ns_per_update * (2.0 / 3.0 * n * n * n + dots) * (1.0 + dense_small_n / n) +
                  dense_ns_per_value * n * n);
  c.dense_fits = n * n <= dense_values_bound(sf);
  return c;
}

namespace testing {
namespace {
std::atomic<i32> forced_way{0};
constexpr InverseWay ways[] = {InverseWay::recurrences, InverseWay::solves, InverseWay::dense};
}  // namespace

void force_inverse_way(const InverseWay* way) {
  forced_way.store(way == nullptr ? 0 : static_cast<i32>(*way), std::memory_order_relaxed);
}

const InverseWay* forced_inverse_way() noexcept {
  const i32 w = forced_way.load(std::memory_order_relaxed);
  return w >= 1 && w <= 3 ? &ways[w - 1] : nullptr;
}
}  // namespace testing

}  // namespace velquor
