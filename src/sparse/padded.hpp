// Padded 2x2 matrix and symmetric equilibration.
//
// When the symmetric pairing has chosen 2x2 pivot pairs, the factorization
// works on a padded copy of the pattern: explicit zeros make the two rows of
// every pair equal outside the pair and complete the pair's own 2x2 block.
// Example: upper pattern {(0,0),(0,2),(1,1),(2,2)} with the pair (0, 1):
// row 0 has column 2 which row 1 lacks, and the coupling (0,1) is missing,
// so P = {(0,0),(0,1),(0,2),(1,1),(1,2),(2,2)} and map_o2f = {0, 2, 4, 5}.
//
// The record (kept in handle slot 15 by the interface) is 1-based, carries its values (nnz(P)
// doubles, zero where no caller entry lands) and has the entry map attached
// in its permutation field: value k of the caller goes to P position
// map_o2f[k].
#pragma once

#include <cstdint>

#include "sparse/bitvec.hpp"
#include "sparse/smat.hpp"

extern "C" {

/// Strict upper part of a symmetric record, transposed: row j holds the
/// columns i < j with (i, j) stored.  map (optional) receives the source
/// position of each entry.  Null on allocation failure.
VANTVELQ_smat* VANTVELQ_smat_sym_trans_pta(const VANTVELQ_smat* A, int* map);
/// Padded pattern of A (0-based, symmetric, every diagonal stored) for the
/// pairs given by order (final position -> input index) and the bits
/// (clear = pair member).  The bits of processed pairs are set.  map_o2f
/// (A->nnz entries) receives the P position of every entry of A.  Null on
/// allocation failure.
VANTVELQ_smat* VANTVELQ_build_padded_2x2_mat(const VANTVELQ_smat* A, const VANTVELQ_perm* order,
                                             VANTVELQ_bitvec* sym_perm_1x1_pivots, VANTVELQ_perm* map_o2f);
/// Symmetric scaling d of a symmetric record (upper, diagonal first), so
/// that the scaled entries d_i a_ij d_j are at most 1 in magnitude.
/// Returns 0, or -1 when its copy cannot be made.
int VANTVELQ_smat_equilibrate_ts(const VANTVELQ_smat* A, double* d);
/// Scaling adaptation around a pair: see padded.cpp.
void VANTVELQ_adapt_symscaling_greater(const VANTVELQ_smat* A, double* first, double* second, const int* partner,
                                       int offset, int start, double x);
void adapt_symscaling_smaller(const VANTVELQ_smat* A, double* first, double* second, const int* partner, int offset,
                              int start, double x);

}  // extern "C"

namespace velquor {

/// The padded matrix as the analysis and the factorization see it.
struct PaddedView {
  std::int32_t* ia = nullptr;  // 1-based row starts (n + 1)
  std::int32_t* ja = nullptr;  // 1-based column indices
  double* a = nullptr;         // values (nnz)
  std::int64_t nnz = 0;
  explicit operator bool() const { return ia != nullptr; }
};

/// The view of a padded matrix record (an empty view for null).
PaddedView padded_view(const VANTVELQ_smat* P);

/// Copies the caller's values into the padded matrix through its map
/// (value k to position map_o2f[k]); added entries keep 0.
void load_padded_values(VANTVELQ_smat* P, const double* a);

/// Releases the padded matrix of slot 15 (its map, then the record).
void release_padded_matrix(void* matrix);
void destroy_padded_matrix(void* matrix);

/// KB the padded matrix counts in the memory totals.
std::int64_t padded_matrix_kb(const VANTVELQ_smat* P);

}  // namespace velquor
