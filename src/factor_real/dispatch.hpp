// Factorization dispatchers: the pivot threshold, the choice of the kernel
// by matrix type, precision and thread mode, and the copy of the kernel's
// status and statistics into the control block.
//
//   sssfct: symmetric storage (types 2, -2, 4, -4, 6)
//   ssnfct: LU storage (types 1, 3, 11, 13)
//
// Both return the step error and leave it in control word 50 (word 48
// becomes -1 on an error).  A type or precision that no kernel of the
// library serves yet ends in step_code::numeric_unavailable, never in a
// "successful" call that leaves the factor unwritten.
#pragma once

#include <cstdint>

#include "analysis/analysis_types.hpp"
#include "interface/factor_top.hpp"

namespace velquor {

/// eps = 10^-|k| for iparam(10) = k (computed through ln 10), 0 for k = 0.
double pivot_threshold(i32 iparam10);

/// Largest magnitude of the stored off-diagonal entries of a real CSR
/// matrix (1-based), NaN values skipped; 0 when there are none.
double maxnorm_a(i32 n, const i32* ia, const i32* ja, const double* a);

/// The threshold of the symmetric indefinite types scaled by the matrix:
/// eps / sqrt(F) for F >= 1, eps * sqrt(F) for 0 < F < 1, eps for F = 0.
double scaled_threshold(double eps, double offdiag_max);

/// How the diagonal blocks of a symmetric indefinite factor were pivoted.
/// The solves must use the kind the factor was made with, not the current
/// iparam(21), so every factorization records it with its values: symmetric
/// storage reserves one U value behind L (the analysis counts one U entry
/// for these types), and the tag is kept there.
/// A Cholesky factor (type 2) carries a tag of its own, so that a solve
/// called with the other type of the pair 2 / -2 still solves with the kind
/// of factor it has.
enum class PivotKind : std::int32_t { bunch_kaufman = 0, diagonal = 1, cholesky = 2 };

void record_pivot_kind(double* unz, PivotKind kind);
/// True (and the kind) when `unz` holds a tag written by record_pivot_kind.
bool recorded_pivot_kind(const double* unz, PivotKind& kind);

i32 sssfct(FactorizationCall& call);
i32 ssnfct(FactorizationCall& call);

}  // namespace velquor
