// Whether a finished factor can be trusted for one substitution: no pivot
// at rounding level (a pivot that the cancellation of its elimination left
// within the rounding of the terms that formed it, as the last pivot of a
// singular matrix comes out), none small against its row and column, and
// no growth past what one substitution bears.  All come from one pass over
// the factor.
//
// A pivot p_k is the entry of A minus the sum of the terms l_kj d_j l_kj^T
// (l_kj u_jk for LU) that the earlier columns subtract from it, and its
// rounding error is a few units of roundoff times the sum of the magnitudes
// of those terms.  So each pivot is compared with that sum:
//
//   LL^T    l_kk^2           against sum_j |l_kj|^2
//   LDL^T   |d_k|            against sum_j |l_kj|^2 |d_j| (a 2x2 block of D
//                            counts with its off-diagonal entry)
//   LU      |u_kk|           against sqrt(sum_j |l_kj|^2 |u_jj| t_j .
//                            sum_j |u_jk|^2 / (|u_jj| t_j)), a bound of
//                            sum_j |l_kj| |u_jk| (Cauchy-Schwarz) that needs
//                            no pairing of rows with columns (equal to the
//                            LDL^T sum for a symmetric matrix; t_j the
//                            weight of pivot j in the units below)
//   2x2     |det D_k|        against the terms of a c - b^2 with those of
//                            a, b and c
//
// The same sums, with the pivot's own term, bound the entries of |L||D||L|^T
// (M_ij <= sqrt(M_ii M_jj), M_kk the row sum of row k) and of |L||U|
// ((|L||U|)_ij <= sqrt(R_i C_j), R_i the sum of row i, C_j that of column
// j), so the largest M_kk, or sqrt(max R_i . max C_j), is the factor's
// growth.  The errors of a
// substitution are a few units of roundoff times |L||U| |x|, so a factor
// whose growth times sqrt(n) times the unit roundoff of its precision
// exceeds the backward-error bound of that precision cannot be trusted with
// one substitution.  A Cholesky factor does not grow: its terms are all
// positive and add up to the diagonal of A.
//
// The bound M_ij <= sqrt(M_ii M_jj) holds where each block of |D| is
// positive semidefinite, which a 2x2 block [|a| |b|; |b| |c|] of
// Bunch-Kaufman is not (|a||c| < |b|^2): two rows whose multipliers lie in
// different columns of the block meet through |b| in |L||D||L|^T while
// their own sums stay small.  So the growth takes each 2x2 block at
// [|a| + rho |b|, |b|; |b|, |c| + |b| / rho] (rho = s_b / s_a, the scale
// factors of its two rows: |b| added to both diagonal entries in A_e's
// units), which is semidefinite and bounds |D_k| entry by entry; the pivot
// ratios keep the sums of the terms themselves.
//
// Units.  The growth is measured in the units of the equilibrated matrix
// A_e = D_r A D_c (rows and columns of largest entry about 1,
// common/equilibration.hpp), whose factor is L_e = D_r L D_r^-1 and
// U_e = D_r U D_c, r_k and c_k the factors of the row and the column that
// pivot k has after every interchange (for a matrix the analysis scaled,
// the factors that take the matrix it factored to A_e: A's equilibration
// over the analysis' scaling).  For LDL^T under the symmetric
// scaling (r = c) the terms of row i scale by r_i^2 whatever pivot they come
// through, so the sums are those of A_e times r_i^2.  For LU the split of
// |l_ik| |u_kj| into |l_ik|^2 |u_kk| and |u_kj|^2 / |u_kk| goes through
// |u^e_kk| = r_k c_k |u_kk|, which carries t_k = c_k / r_k besides the r_i^2
// (c_j^2) of the row (column):
//
//   R^e_i = r_i^2 (sum_k |l_ik|^2 |u_kk| t_k + |u_ii| t_i)
//   C^e_j = c_j^2 (sum_k |u_kj|^2 / (|u_kk| t_k) + |u_jj| / t_j)
//
// so the scan sums the LU terms weighted by t_k, and the pivot ratios use
// the same weighted sums: every ratio and the growth are those of the
// factor of A_e, whatever the units of A's rows and columns (bit for bit,
// the factors being powers of two, where R A C reaches the same A_e and the
// same pivots as A).  A matrix the analysis scaled with its matching is
// measured in the same units, those of A's own equilibration: its matching
// scaling is another balance of rows and columns, under which a factor
// can look accurate that A_e's units show grown by orders of magnitude (a
// Hermitian 3 x 3 whose last two rows and columns are small: growth 2 in
// the units of the matching, 5e9 in A_e's), and A_e's are those in which
// one substitution is judged.
//
// Any positive weight w_k in place of |u^e_kk| gives the same bounds, and
// where pivots chosen by raw magnitudes are small against their row of U
// and large against their column of L in A_e's units, |u^e_kk| overstates
// the growth by orders of magnitude.  A factor that looks grown, or holds
// a pivot at rounding level, with |u^e_kk| is therefore measured again
// with w_k = max_j |u^e_kj| / max_i |l^e_ik|, which balances each rank-one
// term (pivot_quality.cpp).
//
// A pivot small against its row and column.  The ratio cannot see a pivot
// that no terms formed, or whose terms are small as well: a factor is
// never trusted with a pivot below u (the unit roundoff of its precision)
// times the scale of its row and column in A_e.  That scale is the larger
// of the sums of the magnitudes of their entries (at least their largest
// entries, about 1): a last pivot below u ||A_e||_1 makes LAPACK's
// reciprocal condition of A_e fall below u, where it calls a matrix
// singular to working precision, and the row and column sums are the
// terms of that norm the pivot meets:
//
//   LU      |u_kk| r_k c_k   against u max(sum of row k, of column k)
//   LDL^T   |d_k| r_k^2      against u (sum of row k)
//   2x2     |det D^e_k|      against u (the larger sum of its two rows)
//                            times the largest entry of D^e_k: its smallest
//                            singular value against u times the scale
//
// A Cholesky pivot needs no such test: in a positive definite matrix
// |a_kj| <= sqrt(a_kk a_jj), so once equilibrated (every row's largest entry
// between 1/2 and 2) each diagonal entry is at least 1/8 of its row's
// largest, and a row of m entries sums to at most 2 m; a pivot l_kk^2
// below u times that scale is below 16 m u a_kk, and the comparison with
// a_kk (both scale with r_k^2) marks it long before (m below 2^20).
//
// A pivot whose ratio is below the square root of the factor's machine
// epsilon has lost at least half of its digits to cancellation; the
// factor's solutions may then be those of a singular system, which only
// their residual tells, so its solves are checked like those of a factor
// with perturbed pivots.  The rounding of the whole elimination is bounded
// by n u |L||U| (Wilkinson: the factor is that of A + E, |E| <= gamma_n
// |L||U|), and the last pivot of a singular matrix is that rounding, grown
// with n: a pivot within n u of its terms is taken as rounding too where
// n u is the larger (above 5,800 unknowns for a float factor, 1.3e8 for a
// double one).  A float factor of the singular 5-point grid of 90,000
// unknowns ends with a pivot at 4.8e-4 of its terms, above the square root
// (3.5e-4) and below n u (5.4e-3); of 500,000, at 2.9e-3; the Dirichlet
// grids' pivots stay above 0.27.  The same holds for a pivot small against its row
// and column.
//
// A pivot inherits the rounding of the earlier pivots of its diagonal
// block that lost four digits or more (a ratio below 2^-13 = 1.2e-4, the
// square root of a double factor's level above; in a float factor too,
// where the square root of its own level, two digits, would take the
// moderate losses of an indefinite grid for a chain).  Such a
// pivot j carries a relative error of about u / rho_j, and it enters every
// later pivot k of the block through its term |l_kj| |u_jk| (|l_kj|^2
// |d_j| for LDL^T): pivot k's error is then u times 1 / rho_k (its own
// sum over its value) plus a_j |l_kj| |u_jk| / |u_kk| for each such j,
// a_j = 1 / rho_j, and 1 / a_k, a_k that sum, counts as its ratio.  The
// last steps of a singular matrix meet so in a dense block: the LU factor
// of a 25 x 25 whose rows 5 and 11 are equal is one supernode whose
// partial pivoting leaves pivots at 2.2e-8 and 2.5e-8 of their sums, each
// above the level alone; the second is the rounding of the first (2.8e-7
// where the exact value is 0), which enters it through a term 2.7e5 times
// its value (1 / a_k = 8e-14).  Only direct terms count: passing each
// inherited error on again compounds moderate losses along the block (a
// 10 x 10 grid in units 2^-20..2^20, whose LU pivots lose 2 to 4 digits
// each, would reach 1e10 with errors of the size of its rounding), and
// supernodes meet only through the sums of their rows' terms, which do
// not keep where each came from.  The pivots of a Bunch-Kaufman block
// inherit nothing.
#pragma once

#include <limits>
#include <vector>

#include "common/factor_records.hpp"

namespace velquor {

/// How the diagonal blocks of a factor hold their pivots.
enum class PivotForm {
  cholesky,            ///< LL^T, no interchanges
  ldlt_diagonal,       ///< LDL^T with 1x1 pivots, interchanges applied to the whole block
  ldlt_bunch_kaufman,  ///< LDL^T with 1x1 and 2x2 pivots, interchanges interleaved with L
  lu_partial,          ///< LU with row interchanges applied to the whole block (columns stay)
  lu_complete,         ///< LU with row and column interchanges applied to the whole block
};

/// A pivot that may be small against its row and column, whose scales the
/// scan did not have: small where lhs < u max(size_a, size_b) factor, size_a
/// the scale of the caller's row a and size_b that of the caller's column b
/// (LU) or row b (EquilibratedUnits).
struct SmallPivotCandidate {
  double lhs = 0.0;
  double factor = 1.0;
  i32 a = 0;
  i32 b = 0;
  bool column_b = false;
};

struct PivotQuality {
  /// The smallest ratio of a pivot to the sum of the terms of its
  /// elimination, where it inherits rounding from the earlier pivots of its
  /// block 1 / a_k (above) (infinity when every pivot was formed without
  /// any).
  double smallest_ratio = std::numeric_limits<double>::infinity();
  /// A pivot that is exactly zero or not finite.
  bool zero_pivot = false;
  /// A pivot below the unit roundoff times the scale of its row and column
  /// in the units of the equilibrated matrix.
  bool small_pivot = false;
  /// The largest row or column sum of the bound of |L||D||L|^T or |L||U| in
  /// the units of the equilibrated matrix (not formed for a Cholesky factor
  /// scanned against the diagonal: 0).
  double growth = 0.0;
  /// Where the units came without the scales of rows and columns: the
  /// pivots below u times their bound, for settle_small_pivots (small_pivot
  /// stands for the others).
  std::vector<SmallPivotCandidate> maybe_small;
};

/// The units of the equilibrated matrix A_e = D_r A D_c by the caller's
/// unknown (0-based): the scale factors of its rows and its columns, and
/// the scale of each row and each column of A_e, the sum of the magnitudes
/// of its entries (at least its largest entry, about 1).  The symmetric
/// kinds give the same arrays for rows and columns.  Factor position i
/// holds the column of unknown perm[i] (SymbolicFactor::perm), and the row
/// of unknown rows[perm[i] - 1] where a row matching brought another row
/// there.
struct EquilibratedUnits {
  const double* row_scale = nullptr;  ///< null: every factor and every scale 1
  const double* col_scale = nullptr;
  /// Where the analysis scaled the matrix the factorization saw: its scale
  /// factors of the rows and the columns (by the caller's unknown, as
  /// row_scale), by which the factors above are divided (null: none).
  const double* row_scaled_by = nullptr;
  const double* col_scaled_by = nullptr;
  /// Where both are positive: the one value of every row factor and of
  /// every column factor (over the analysis' scaling), which the scan then
  /// takes without reading the arrays by position.
  double uniform_row = 0.0;
  double uniform_col = 0.0;
  /// The scales of rows and columns; null where the caller forms them only
  /// when a pivot lies below u times size_bound (PivotQuality::maybe_small):
  /// most factors have none, and the scales cost a pass over A.
  const double* row_size = nullptr;
  const double* col_size = nullptr;
  double size_bound = 0.0;  ///< at least every row and column scale where row_size is null
  const i32* rows = nullptr;  ///< 1-based, by the column's unknown (null: the column's own)
};

/// What the scan reads besides the factor.
struct PivotScan {
  PivotForm form = PivotForm::lu_complete;
  bool hermitian = false;  ///< an LDL^H factor (a real D, conjugated 2x2 blocks)
  /// For a Cholesky factor, and for same_sign_pivots: the real diagonal of
  /// the matrix it factored, by the caller's 1-based unknown minus one,
  /// which makes the scan one pass over the pivots.
  const double* diagonal = nullptr;
  /// The units of the equilibrated matrix (row_scale null: every factor and
  /// every scale 1).
  EquilibratedUnits units;
  /// Work the factorization no longer needs (may be null): 3 n doubles (4 n
  /// for LU and Bunch-Kaufman) for the scale factors by position and the
  /// totals of the terms each row (and column) receives from other
  /// supernodes, and n (2 n) more per thread for a team to share the scan.
  double* scratch = nullptr;
  i64 scratch_length = 0;
};

/// The pivots of columns 1 .. n - sf.schur of the factor f, T the factor's
/// scalar (double, float or std::complex<double>).  One pass over the
/// factor's entries (on a team: one over the rows below the diagonal
/// blocks, then one over the blocks, shared among the caller's threads); a
/// team gives the same result at every call.
template <class T>
PivotQuality pivot_quality(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan);

/// An LDL^T (LDL^H) factor whose pivots are all 1x1 and of one sign needs
/// no walk over its entries: the sum of the magnitudes of each pivot's
/// terms is |a_kk - d_k| and M_kk = |a_kk| (scan.diagonal).  True, with q,
/// for such a factor (real or Hermitian); false, q untouched, otherwise.
template <class T>
bool same_sign_pivots(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan, PivotQuality& q);

/// Decides the candidates of q (q.maybe_small) with the scales of the rows
/// and columns of the equilibrated matrix by the caller's unknown (col_size
/// may be row_size for the symmetric kinds), in the unit roundoff of the
/// factor's precision, and clears them.
void settle_small_pivots(PivotQuality& q, const double* row_size, const double* col_size, Precision precision);

/// The ratio of a pivot to the sum of the terms that formed it below which
/// it may be rounding: the square root of the machine epsilon of the
/// factor's precision, or n u where that is larger (a factor of n unknowns).
double rounding_level_ratio(Precision precision, i32 n);

/// Whether some pivot is zero, lies within rounding_level_ratio of the sum
/// of the terms that formed it, or is small against its row and column.
bool has_rounding_level_pivot(const PivotQuality& q, Precision precision, i32 n);

/// Whether a factor of order n whose growth in the units of its
/// equilibrated matrix is `growth` grew past what one substitution bears:
/// growth times sqrt(n) times the unit roundoff of its precision above the
/// backward-error bound of that precision (1e-8 for double, 2^-12 for
/// single precision).
bool grew_past_one_substitution(double growth, Precision precision, i32 n);

}  // namespace velquor
