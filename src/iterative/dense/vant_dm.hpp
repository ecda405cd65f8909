// Internal declarations of the column-major dense matrix dm (see
// velquor_vant.h for the contracts).  These throw on failure; exports_dm.cpp
// holds the exported adapters.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

dm* dm_new(int m, int n);
void dm_free(dm** A);
void dm_assign_vector(const dm* A, vec* v, int j);
void dm_set(dm* A, double x);
void dm_set_sub_matrix(dm* A, int nrows, int ncols, int row0, int col0, double x);
void dm_copy(const dm* A, dm* B);
void dm_copy_from_columns(dm* B, const dm* A, const int* idx, int count);
void dm_copy_sub_matrix(const dm* A, dm* B, int nrows, int ncols, int row0, int col0);
int dm_gemm(char ta, char tb, const dm* A, const dm* B, dm* C, double alpha, double beta);
int dm_gemv(char trans, const dm* A, const vec* x, vec* y, double alpha, double beta);
void dm_orthogonalise_vector(const dm* A, vec* v, double* coef, int passes);
void dm_orthogonalise_column(dm* A, int j, double* coef, int passes);
void dm_orthonormalise(dm* A);
int dm_check_is_factored(dm* A);
int dm_solve_vec(dm* A, vec* x, char trans);

struct DmDeleter {
  void operator()(dm* A) const noexcept { dm_free(&A); }
};
using DmPtr = std::unique_ptr<dm, DmDeleter>;

/// Pointer to column j of A (no check).
inline double* dm_col(dm* A, int j) { return A->a + static_cast<std::ptrdiff_t>(j) * A->lda; }
inline const double* dm_col(const dm* A, int j) { return A->a + static_cast<std::ptrdiff_t>(j) * A->lda; }

}  // namespace velquor::vant
