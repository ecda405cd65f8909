// The pattern on which an LU factor is inverted when its own pattern does
// not hold every entry of A^-1 that phase -22 returns.
//
// The factor of the general types lives on the symmetrized pattern of
// B = P (M A) P^T, M the row matching and P the fill-reducing ordering, and
// A^-1(i, j) = Z(p(i), q(j)) with Z = B^-1, p the inverse ordering and
// q(j) = p(M^-1(j)) the factor position of A's row j.  The positions
// (p(i), q(j)) of A's entries are the pattern of P (A M^T) P^T: the
// factor's pattern when M is the identity, and in general not.
//
// Takahashi's recurrences give Z on every pattern that is closed under the
// elimination, so the pattern is grown: with the same supernodes (the
// complete pivoting inside the diagonal blocks is kept), every position
// (lo, hi), lo < hi, of an entry that the factor's pattern lacks adds row
// hi to the supernode of column lo, and the row lists are closed by passing
// each grown list on to the supernode of its first row below the diagonal
// block, in ascending order.  The factor's values are copied into the grown
// storage with zeros at the new positions: the same L and U on a larger
// pattern.  The cost is that of an inversion on the grown pattern.
#pragma once

#include <algorithm>
#include <vector>

#include "common/factor_records.hpp"
#include "common/status.hpp"

namespace velquor {

/// The products of a supernode of width w run at BLAS-3 speed once w is
/// wide: per operation they cost this fraction of a narrow supernode's
/// (forced recurrences, one thread: qc324 and Si2, one or a few wide
/// supernodes, about 3 times below the narrow rate; orsirr_1 and the grown
/// patterns of the west matrices, narrow, at it).
inline double recurrence_width_weight(double w) { return std::clamp(16.0 / w, 0.25, 1.0); }

/// Work of the LU recurrences for a supernode of w columns and m rows
/// below its diagonal block (selinv_core.hpp), in operations: the four
/// products with the ancestors' blocks, the two triangular solves, the
/// dense inverse and the product for the diagonal block, and the gathers of
/// the ancestors' blocks (m^2 entries, each costing about six operations'
/// time: on the narrow supernodes of a grown pattern they dominate).
inline double lu_recurrence_flops(double w, double m) {
  return 2.0 * (2.0 * w * m * m + 3.0 * w * w * m + 2.0 * w * w * w) * recurrence_width_weight(w) + 6.0 * m * m;
}

/// Factor position of each row of A (index: the row - 1): p(M^-1(j)), or
/// p(j) without a matching (null).
std::vector<i32> lu_row_positions(const SymbolicFactor& sf, const i32* match_perm);

/// The grown row lists and column starts, and a SymbolicFactor that reads
/// them (every other field as in the factor's own).
struct GrownPattern {
  std::vector<i64> xlindx, xlnz, xunz;
  std::vector<i32> lindx;
  SymbolicFactor sf;
  /// Stored entries of A whose position the factor's pattern lacks; 0:
  /// nothing was grown and the factor's own pattern serves.
  i64 outside = 0;
  /// Operations of the recurrences on the grown pattern (recurrence_flops).
  double flops = 0.0;
  /// The growth stopped because the operations passed the caller's bound:
  /// the pattern is not built.
  bool over_bound = false;
};

/// Stored entries of A (ia, ja, 1-based; rowpos from lu_row_positions)
/// whose position the factor's pattern lacks: 0 when the recurrences need
/// no growth.  One pass over A, a search in a row list per entry.
i64 entries_outside_pattern(const SymbolicFactor& sf, const i32* ia, const i32* ja, const std::vector<i32>& rowpos);

/// Grows the pattern for the entries of A (ia, ja, 1-based; rowpos from
/// lu_row_positions).  Status::solve_memory when its arrays cannot be
/// allocated.  With max_flops > 0 the growth stops as soon as the
/// operations of the recurrences on the grown pattern exceed it (the row
/// lists are closed from the first supernode up, each final when reached).
Status grow_inverse_pattern(const SymbolicFactor& sf, const i32* ia, const i32* ja, const std::vector<i32>& rowpos,
                            i32 threads, GrownPattern& g, Crew* crew = nullptr, double max_flops = 0.0);

/// Copies the LU factor (lnz, unz on sf) into lnz2, unz2 on the grown
/// pattern g.sf, which the caller allocated zero-filled.
template <class T>
void copy_factor_to_grown(const SymbolicFactor& sf, const T* lnz, const T* unz, const SymbolicFactor& grown, T* lnz2,
                          T* unz2, i32 threads, Crew* crew = nullptr);

}  // namespace velquor
