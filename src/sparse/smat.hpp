// Sparse matrix record of the direct solver (matching, pairing, padded 2x2
// matrix, selected inversion).
//
// Compressed sparse rows, 0-based.  A symmetric record (sym = 1) stores the
// upper triangle with each row's diagonal first.  Example, the symmetric
// 3x3 matrix with entries (0,0), (0,2), (1,1), (2,2):
//     ia = 0 2 3 4      ja = 0 2 | 1 | 2
// Its full structure (to_full_structure) is
//     ia = 0 2 3 5      ja = 0 2 | 1 | 0 2      map = 0 1 | 2 | 1 3
// where map gives, for each new position, the source position.
//
// A record made by a wrap operation (new_from) borrows the caller's arrays
// and is released by freeing the record alone.  Operations that allocate
// return null when an allocation fails (nothing is half-built).
#pragma once

#include <cstdint>
#include <vector>

#include "sparse/perm_container.hpp"

extern "C" {

struct VANTVELQ_smat {
  std::int32_t m;
  std::int32_t n;
  std::uint32_t nnz;
  std::int32_t sym;
  std::int32_t is_complex;
  std::int32_t* ia;
  std::int32_t* ja;
  double* a;            // nnz values, 2 x nnz interleaved when complex, or null
  VANTVELQ_perm* perm;  // attached entry map (padded 2x2 matrix only)
};

/// Column index of a square record: for each column its list of entries
/// (row, position in the matrix), columns in order.
struct VANTVELQ_smat_ci {
  const VANTVELQ_smat* mat;
  std::int32_t* col_start;  // m + 1
  std::int32_t* row;        // nnz
  std::int32_t* pos;        // nnz
};

// Creation, copy, release.
VANTVELQ_smat* VANTVELQ_smat_new(int m, int n, int sym);
VANTVELQ_smat* VANTVELQ_smat_new_nnz_struct(int m, int n, unsigned nnz, int sym);
VANTVELQ_smat* VANTVELQ_smat_new_nnz(int m, int n, unsigned nnz, int sym);
VANTVELQ_smat* smat_new_nnz_cpx(int m, int n, unsigned nnz, int sym);
/// Returns 1, or 0 (record unchanged) when an allocation fails.
int VANTVELQ_smat_realloc(VANTVELQ_smat* A, unsigned nnz);
int smat_realloc_cpx(VANTVELQ_smat* A, unsigned nnz);
VANTVELQ_smat* VANTVELQ_smat_new_from(int m, int n, int* ia, int* ja, double* a, int sym, int base_index);
VANTVELQ_smat* VANTVELQ_smat_new_from_cpx(int m, int n, int* ia, int* ja, double* a, int sym, int is_complex,
                                          int base_index);
VANTVELQ_smat* VANTVELQ_smat_copy(const VANTVELQ_smat* A);
VANTVELQ_smat* smat_copy_cpx(const VANTVELQ_smat* A);
VANTVELQ_smat* VANTVELQ_smat_copy_structure(const VANTVELQ_smat* A);
void VANTVELQ_smat_free(VANTVELQ_smat* A);

// Numbering and checks.
void VANTVELQ_smat_to_c_indexing(VANTVELQ_smat* mat);
void VANTVELQ_smat_to_fortran_indexing(VANTVELQ_smat* mat);
int VANTVELQ_smat_check_ia(const VANTVELQ_smat* A);
int VANTVELQ_smat_check_ja(const VANTVELQ_smat* A);
int VANTVELQ_smat_check_diagonal(const VANTVELQ_smat* A);
int VANTVELQ_smat_check_symmetry(const VANTVELQ_smat* A);
int VANTVELQ_smat_is_consistent(const VANTVELQ_smat* A);

// Structure operations.  to_full_structure returns 1 when a symmetric
// record was expanded, 0 for a non-symmetric record (left alone) and -1
// (record unchanged) when a row does not start with its diagonal or an
// allocation fails.
int VANTVELQ_smat_to_full_structure(VANTVELQ_smat* A, int with_values, int* map);
int smat_to_full_structure_cpx(VANTVELQ_smat* A, int with_values, int* map);
VANTVELQ_smat* VANTVELQ_smat_copy_full_structure(const VANTVELQ_smat* A, int with_values, int* map);
VANTVELQ_smat* VANTVELQ_smat_copy_log_to_full(const VANTVELQ_smat* A);
/// Returns 1, or 0 (record unchanged) when it cannot be done.
int VANTVELQ_smat_symmetrize_structure(VANTVELQ_smat* A);
/// Graph of the symmetrized pattern without self loops.  *xadj (m + 1) and
/// *adjncy are allocated when null.  Returns the adjacency length, -1 on
/// failure.
int VANTVELQ_smat_build_adjacency(const VANTVELQ_smat* A, int** xadj, int** adjncy);
/// P A P^T with perm.p[old] = new.
VANTVELQ_smat* VANTVELQ_smat_copy_permute(const VANTVELQ_smat* src, const VANTVELQ_perm* perm, int with_values);
VANTVELQ_smat* VANTVELQ_smat_copy_trans(const VANTVELQ_smat* A);
int VANTVELQ_smat_trans(VANTVELQ_smat* A);
void VANTVELQ_smat_get_diag(const VANTVELQ_smat* A, double* d);
int VANTVELQ_smat_guess_constraint_size(const VANTVELQ_smat* A);
/// Splits at row and column k: A11 (k x k), A12 (k x (n-k), rows below k),
/// A21 = A12^T and A22 (rows and columns from k, shifted).  A21 and A22 may
/// be null pointers; on allocation failure every output is null.
void VANTVELQ_smat_fc_split(const VANTVELQ_smat* A, int k, VANTVELQ_smat** A11, VANTVELQ_smat** A12,
                            VANTVELQ_smat** A21, VANTVELQ_smat** A22);
VANTVELQ_smat_ci* VANTVELQ_smat_col_index_new(const VANTVELQ_smat* A);
void VANTVELQ_smat_col_index_free(VANTVELQ_smat_ci* ci);
int VANTVELQ_smat_insert_zero_diags(VANTVELQ_smat* A);
void VANTVELQ_smat_scale(VANTVELQ_smat* A, const double* r, const double* c);
void VANTVELQ_smat_scale_exp(VANTVELQ_smat* A, const double* r, const double* c);
int VANTVELQ_smat_save_iajaa(const char* path, int n, const int* ia, const int* ja, const double* a);
double VANTVELQ_vec_inf_norm(const double* v, int n);
/// Maximum-weight matching of an m x n record: perm[j] = row matched to
/// column j or -1, row duals u (m), column duals v (n; kept as the start
/// when warm = 1).  Returns 0, or -1 when its scratch cannot be allocated.
int VANTVELQ_smat_maxmatching(const VANTVELQ_smat* A, int* perm, double* u, double* v, int warm);

// Row sorting and the integer sort.
void VANTVELQ_sort_row_qs(VANTVELQ_smat* A, int i, int with_values);
void VANTVELQ_qsrec_row(int* columns, double* values, int len, int with_values);
void VANTVELQ_sort_row_insert(VANTVELQ_smat* A, int i, int with_values);
void VANTVELQ_sort_row(VANTVELQ_smat* A, int i, int with_values);
void VANTVELQ_qsort_int(int* array, int n);

}  // extern "C"

namespace velquor {

/// A 0-based copy of a caller's 1-based compressed-row pattern (n + 1 row
/// starts and ia(n+1) - 1 column indices): the 0-based code works on the copy
/// and never writes the caller's arrays.  Throws std::bad_alloc.
class ZeroBasedCopy {
 public:
  ZeroBasedCopy(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja);
  std::int32_t* ia() { return ia_.data(); }
  std::int32_t* ja() { return ja_.data(); }

 private:
  std::vector<std::int32_t> ia_;
  std::vector<std::int32_t> ja_;
};

/// Owning pointer for records released through VANTVELQ_smat_free.
struct SmatDeleter {
  void operator()(VANTVELQ_smat* A) const {
    if (A != nullptr) VANTVELQ_smat_free(A);
  }
};

/// Sorts keys ascending, moving `Stride` doubles of values along when given:
/// the two-stage integer sort (median-of-three quicksort on ranges longer
/// than 40, then one insertion pass).
template <int Stride>
void sort_keys_with_values(std::int32_t* keys, double* values, std::int64_t len);

/// Sorts each row of a record by column (values moved along when present).
void sort_rows(VANTVELQ_smat* A, bool with_values);

}  // namespace velquor
