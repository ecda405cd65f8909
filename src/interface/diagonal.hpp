// Diagonal-matrix shortcut: a matrix whose every row holds exactly its own
// diagonal entry is checked, its signs counted and its systems solved without
// a handle, an analysis or a factorization.
#pragma once

#include <cstdint>

#include "interface/services.hpp"

namespace velquor {

/// One diagonal system as the caller gave it (1-based pattern, n stored
/// entries).  `a` holds n values, or n (re, im) pairs when `complex_values`;
/// `b` and `x` hold m x nb values (pairs) column after column: m = n, or in
/// the compact layout of a partial solve the k marked unknowns listed in
/// `rows`.  `b` and `x` may be the same array.
struct DiagonalSystem {
  std::int32_t n = 0;
  std::int32_t nb = 0;
  const std::int32_t* ia = nullptr;
  const std::int32_t* ja = nullptr;
  const double* a = nullptr;
  double* b = nullptr;
  double* x = nullptr;
  bool complex_values = false;
  bool solve = false;           // the phase ends in 3
  bool solution_in_b = false;   // iparam(6) = 1: the solution also goes to b
  // Compact layout (iparam(31) >= 2): row j of b and x is unknown rows[j]
  // (0-based, ascending), j < m (m may be 0).  Otherwise m = n and row j is
  // unknown j.
  bool compact = false;
  const std::int32_t* rows = nullptr;
  std::int32_t m = 0;
  // iparam(26): 1 only the forward part (L = I: b is copied into x), 2 only
  // the backward part (the division), 0 both.
  std::int32_t solve_parts = 0;
};

/// Sign counts of the real diagonal (iparam(22), iparam(23)).
struct DiagonalSigns {
  std::int32_t positive = 0;
  std::int32_t negative = 0;  // a NaN counts here
};

/// Checks the rows in order and, when asked, solves.  Returns 0 on success,
/// i (1-based) when row i does not hold exactly one entry or that entry is
/// not on the diagonal, and -i when the entry of row i is zero; on failure
/// nothing is solved and `signs` holds the counts of the rows before it.
/// Only the m rows of every right-hand side of `x` (and `b`) are written.
std::int32_t diagonal_shortcut(const DiagonalSystem& sys, DiagonalSigns* signs);

/// The solver entry's shortcut: when the call is in direct mode with a known
/// positive phase and a matrix whose rows each hold exactly their diagonal
/// entry, answers the call without touching the handle (iparam(12) = -1,
/// iparam(15..20) and, for real types and phases past the analysis,
/// iparam(22), iparam(23); error 0, -7, or -4 for a solution that is not
/// finite) and returns true.  It honours the
/// partial solve (iparam(31), the compact layout reading the marks of
/// `perm`), the solve parts (iparam(26)) and iparam(6), solves in place when
/// b and x are the same array and refuses b and x that overlap in part or
/// an iparam(26) outside 0..2 with the input error.  Otherwise returns false
/// and changes nothing; the driver then takes the call.
bool try_diagonal_shortcut(const SolverArgs& args);

}  // namespace velquor
