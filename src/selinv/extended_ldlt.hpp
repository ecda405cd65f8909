// An LDL^T factor with 1x1 pivots formed again in extended precision, for
// the recurrences of selected inversion.
//
// Pivoting confined to each supernode can leave small pivots next to large
// entries of their columns; the factor's growth (factor_growth_ldlt) then
// makes L D L^T differ from B by thousands of rounding units, and its
// inverse differs from B's by that times the condition.  The stored double
// factor fixes the pivot order; redone in long double (11 more bits) with
// that order and no pivot search, the same growth costs 2048 times less,
// and the recurrences run in long double on it lose 2048 times less too.
#pragma once

#include "common/factor_records.hpp"
#include "common/status.hpp"

namespace velquor {

/// The caller's values as the factorization read them.
struct ExtendedInput {
  const double* a = nullptr;      ///< the caller's values (the matrix factored)
  const i32* ja = nullptr;        ///< their columns
  const double* scale = nullptr;  ///< symmetric scale factors, or null
  bool scaled = false;            ///< the factor is that of S A S, entry by entry
};

/// x (count_l values, zeroed by the call) receives B = S A S on the factor's
/// pattern, in each supernode's own column order (as the factorization
/// assembles it).
void assemble_extended(const SymbolicFactor& sf, const ExtendedInput& in, long double* x);

/// Factors the assembled x in place, supernode by supernode, with the
/// interchanges of the stored factor's 1x1 pivots (pivot) and no other
/// pivot choice, to P^T B11 P = L11 D L11^T, B21 P = L21 D L11^T (D on the
/// diagonal), as the stored double factor `stored` holds them.
/// `deviation` receives the largest difference between the two factors
/// over the largest entry of the supernode's stored block: of the order of
/// the double factor's own rounding, far larger where the pivot order was
/// not replayed as stored.  Status::zero_pivot for a pivot that vanishes,
/// Status::solve_memory when the work cannot be allocated.
Status refactor_ldlt_extended(const SymbolicFactor& sf, const double* stored, const i32* pivot, long double* x,
                              double& deviation);

}  // namespace velquor
