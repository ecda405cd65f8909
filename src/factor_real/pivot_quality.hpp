// Whether a finished factor holds a pivot at rounding level: a pivot that
// the cancellation of its elimination left within the rounding of the terms
// that formed it, as the last pivot of a singular matrix comes out.
//
// A pivot p_k is the entry of A minus the sum of the terms l_kj d_j l_kj^T
// (l_kj u_jk for LU) that the earlier columns subtract from it, and its
// rounding error is a few units of roundoff times the sum of the magnitudes
// of those terms.  So each pivot is compared with that sum:
//
//   LL^T    l_kk^2           against sum_j |l_kj|^2
//   LDL^T   |d_k|            against sum_j |l_kj|^2 |d_j| (a 2x2 block of D
//                            counts with its off-diagonal entry)
//   LU      |u_kk|           against sqrt(sum_j |l_kj|^2 |u_jj| .
//                            sum_j |u_jk|^2 / |u_jj|), a bound of
//                            sum_j |l_kj| |u_jk| that needs no pairing of
//                            rows with columns (equal to the LDL^T sum for a
//                            symmetric matrix)
//   2x2     |det D_k|        against the terms of a c - b^2 with those of
//                            a, b and c
//
// Row i and column j of A scaled by r_i and c_j scale p_k and every term of
// its elimination by r_k c_k, so the ratio of a factor that the scaling
// does not change (Cholesky, and every factor of a matrix the factorization
// equilibrates itself) is the same whatever the scaling of the rows and
// columns of A.  The largest pivot of the factor is no measure: it moves
// with any scaling.
//
// A pivot whose ratio is below the square root of the factor's machine
// epsilon has lost at least half of its digits to cancellation; the
// factor's solutions may then be those of a singular system, which only
// their residual tells, so its solves are checked like those of a factor
// with perturbed pivots.  A pivot formed without any earlier term is exact,
// whatever its size.
#pragma once

#include <limits>

#include "common/factor_records.hpp"

namespace velquor {

/// How the diagonal blocks of a factor hold their pivots.
enum class PivotForm {
  cholesky,            ///< LL^T, no interchanges
  ldlt_diagonal,       ///< LDL^T with 1x1 pivots, interchanges applied to the whole block
  ldlt_bunch_kaufman,  ///< LDL^T with 1x1 and 2x2 pivots, interchanges interleaved with L
  lu_diagonal,         ///< LU with symmetric interchanges applied to the whole block
  lu_complete,         ///< LU with row and column interchanges applied to the whole block
};

struct PivotQuality {
  /// The smallest ratio of a pivot to the sum of the terms of its
  /// elimination (infinity when every pivot was formed without any).
  double smallest_ratio = std::numeric_limits<double>::infinity();
  /// A pivot that is exactly zero or not finite.
  bool zero_pivot = false;
};

/// The pivots of columns 1 .. n - sf.schur of the factor f, T the factor's
/// scalar (double, float or std::complex<double>); `hermitian` for an LDL^H
/// factor (a real D, conjugated 2x2 blocks).  One pass over the factor's
/// entries, shared among the caller's threads; its result does not depend
/// on their number.
/// For a Cholesky factor `diagonal` (the real diagonal of the matrix it
/// factored, by the caller's 1-based unknown minus one) makes it one pass
/// over the pivots.  `scratch` (may be null) is work of `scratch_length`
/// doubles that the sweep may overwrite: with one double per entry of the
/// row lists (two for LU) the first sweep runs in parallel.
template <class T>
PivotQuality pivot_quality(const SymbolicFactor& sf, const NumericFactor<T>& f, PivotForm form, bool hermitian,
                           const double* diagonal = nullptr, double* scratch = nullptr, i64 scratch_length = 0);

/// Whether some pivot lies within the square root of the machine epsilon of
/// the factor's precision of the sum of the terms that formed it.
bool has_rounding_level_pivot(const PivotQuality& q, Precision precision);

}  // namespace velquor
