// Whether a finished factor can be trusted for one substitution: no pivot
// at rounding level (a pivot that the cancellation of its elimination left
// within the rounding of the terms that formed it, as the last pivot of a
// singular matrix comes out), and no growth past what one substitution
// bears.  Both come from one pass over the factor.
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
//                            sum_j |l_kj| |u_jk| (Cauchy-Schwarz) that needs
//                            no pairing of rows with columns (equal to the
//                            LDL^T sum for a symmetric matrix)
//   2x2     |det D_k|        against the terms of a c - b^2 with those of
//                            a, b and c
//
// The same sums, with the pivot's own term, bound the entries of |L||D||L|^T
// (M_ij <= sqrt(M_ii M_jj), M_kk the row sum of row k) and of |L||U|
// ((|L||U|)_ij <= sqrt(R_i C_j), R_i the sum of row i, C_j that of column
// j): the scan hands them back by factor position, and the caller measures
// the factor's growth with them in the units of the equilibrated matrix
// (rows and columns of largest entry about 1, common/equilibration.hpp):
// the largest of r_k^2 M_kk, or of r_i^2 R_i and c_j^2 C_j.  The errors of
// a substitution are a few units of roundoff times |L||U| |x|, so a factor
// whose growth times sqrt(n) times the unit roundoff of its precision
// exceeds the backward-error bound of that precision cannot be trusted
// with one substitution.  A Cholesky factor does not grow: its terms are
// all positive and add up to the diagonal of A.
//
// Row i and column j of A scaled by r_i and c_j scale p_k and every term of
// its elimination by r_k c_k: the ratios of a factor that the scaling does
// not change (Cholesky, LDL^T under a symmetric scaling, and every factor of
// a matrix the factorization equilibrates itself) are the same whatever the
// scaling of the rows and columns of A.  The largest pivot of the factor is no measure: it moves
// with any scaling.
//
// A pivot whose ratio is below the square root of the factor's machine
// epsilon has lost at least half of its digits to cancellation; the
// factor's solutions may then be those of a singular system, which only
// their residual tells, so its solves are checked like those of a factor
// with perturbed pivots.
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

/// What the scan reads besides the factor.
struct PivotScan {
  PivotForm form = PivotForm::lu_complete;
  bool hermitian = false;  ///< an LDL^H factor (a real D, conjugated 2x2 blocks)
  /// For a Cholesky factor: the real diagonal of the matrix it factored, by
  /// the caller's 1-based unknown minus one, which makes the scan one pass
  /// over the pivots.
  const double* diagonal = nullptr;
  /// Work the factorization no longer needs (may be null): with one double
  /// per entry of the row lists (two for LU) per thread the first sweep
  /// runs in parallel.
  double* scratch = nullptr;
  i64 scratch_length = 0;
  /// Where the caller wants them (n values each, by factor position before
  /// the interchanges within a supernode): the row sums M_kk of the bound
  /// of |L||D||L|^T (LDL^T, LL^T), or the row sums R_k and the column sums
  /// C_k of the bound of |L||U| (LU).  Not written by the Cholesky pass
  /// over the pivots alone (`diagonal`).
  double* row_sums = nullptr;
  double* column_sums = nullptr;
};

/// The pivots of columns 1 .. n - sf.schur of the factor f, T the factor's
/// scalar (double, float or std::complex<double>).  One pass over the
/// factor's entries, shared among the caller's threads; its result does not
/// depend on their number.
template <class T>
PivotQuality pivot_quality(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan);

/// Whether some pivot lies within the square root of the machine epsilon of
/// the factor's precision of the sum of the terms that formed it.
bool has_rounding_level_pivot(const PivotQuality& q, Precision precision);

/// Whether a factor of order n whose growth in the units of its
/// equilibrated matrix is `growth` grew past what one substitution bears:
/// growth times sqrt(n) times the unit roundoff of its precision above the
/// backward-error bound of that precision (1e-8 for double, 2^-12 for
/// single precision).
bool grew_past_one_substitution(double growth, Precision precision, i32 n);

}  // namespace velquor
