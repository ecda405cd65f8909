// Exported C functions of the iterative core (sparse matrix record, products and the linear operator, element access, arithmetic, scalings and norms, checks, column index, row counts and printing, LDU container, structure conversions, permutation, splitting and assembly): each
// runs its core function and turns a failure into the function's failure
// value (NULL, 0, -1 or NaN; see velquor_vant.h).
#include <cstdint>
#include <limits>

#include "iterative/vant.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

extern "C" {

// sparse matrix record
VANT_ADAPT(smat *, smat_new, nullptr, (uint32_t m, uint32_t n, int type), (m, n, type))
VANT_ADAPT(smat *, smat_new_cpx, nullptr, (uint32_t m, uint32_t n, int sym), (m, n, sym))
VANT_ADAPT(smat *, smat_new_nnz_struct, nullptr, (uint32_t m, uint32_t n, uint32_t nnz, int type), (m, n, nnz, type))
VANT_ADAPT(smat *, smat_new_nnz, nullptr, (uint32_t m, uint32_t n, uint32_t nnz, int type), (m, n, nnz, type))
VANT_ADAPT(smat *, Lmat_new_nnz, nullptr, (uint32_t m, uint32_t n, uint32_t base, int type), (m, n, base, type))
VANT_ADAPT_VOID(smat_realloc, (smat *A, uint32_t nnz), (A, nnz))
VANT_ADAPT(smat *, smat_new_from, nullptr, (uint32_t m, uint32_t n, int32_t *ia, int32_t *ja, double *a, int type, int base_index), (m, n, ia, ja, a, type, base_index))
VANT_ADAPT(smat *, smat_new_from_cpx, nullptr, (uint32_t m, uint32_t n, int32_t *ia, int32_t *ja, double *a, int sym, int base_index), (m, n, ia, ja, a, sym, base_index))
VANT_ADAPT_VOID(smat_to_c_indexing, (smat *A), (A))
VANT_ADAPT_VOID(smat_to_fortran_indexing, (smat *A), (A))
VANT_ADAPT(smat *, smat_copy, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, smat_copy_structure, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, smat_complex_to_real, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, smat_copy_trans, nullptr, (const smat *A), (A))
VANT_ADAPT_VOID(smat_trans, (smat *A), (A))
VANT_ADAPT_VOID(smat_free, (smat *A), (A))

// products and the linear operator
VANT_ADAPT(vec *, linop_vecmul, nullptr, (vec *y, linop *op, vec *x), (y, op, x))
VANT_ADAPT(vec *, linop_vecmul_trans, nullptr, (vec *y, linop *op, vec *x), (y, op, x))
VANT_ADAPT(vec *, linop_vecaddmul, nullptr, (vec *y, linop *op, vec *x), (y, op, x))
VANT_ADAPT(vec *, linop_vecaddmul_trans, nullptr, (vec *y, linop *op, vec *x), (y, op, x))
VANT_ADAPT(vec *, linop_calc_residual, nullptr, (vec *r, linop *op, vec *x, vec *b), (r, op, x, b))
VANT_ADAPT(vec *, smat_vecmul, nullptr, (vec *y, const smat *A, const vec *x), (y, A, x))
VANT_ADAPT(vec *, smat_vecmul_cpx, nullptr, (vec *y, const smat *A, const vec *x), (y, A, x))
VANT_ADAPT_VOID(vant_cpx_sqrt, (double *result, const double *z), (result, z))
VANT_ADAPT_VOID(smat_insert_zero_diags_cpx, (smat * A), (A))
VANT_ADAPT(smat *, smat_cpx_to_2x2, nullptr, (const smat *src, int formulation), (src, formulation))
VANT_ADAPT(smat *, smat_2x2_to_cpx, nullptr, (const smat *R), (R))
VANT_ADAPT(vec *, smat_vecaddmul, nullptr, (vec *y, const smat *A, const vec *x), (y, A, x))
VANT_ADAPT(vec *, smat_vecaddmul_trans, nullptr, (vec *y, const smat *A, const vec *x), (y, A, x))
VANT_ADAPT(vec *, smat_vecmul_trans, nullptr, (vec *y, const smat *A, const vec *x), (y, A, x))
VANT_ADAPT(vec *, smat_vecmul_mkl, nullptr, (vec *y, const smat *A, const vec *x), (y, A, x))
VANT_ADAPT(vec *, smat_calc_residual, nullptr, (vec *r, const smat *A, const vec *x, const vec *b), (r, A, x, b))
VANT_ADAPT(vec *, smat_matmul_diag_BBt, nullptr, (const smat *B), (B))
VANT_ADAPT(vec *, smat_matmul_diag_BBt_kkt, nullptr, (const smat *B, int k), (B, k))

// element access, arithmetic, scalings and norms
VANT_ADAPT(int, smat_get_ij_elem, 0, (const smat *A, int i, int j, double *re, double *im), (A, i, j, re, im))
VANT_ADAPT(int, smat_get_ij_elem_ex, 0, (const smat *A, int i, int j, double *re, double *im), (A, i, j, re, im))
VANT_ADAPT(vec *, smat_get_diag, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, smat_add, nullptr, (const smat *A, const smat *B), (A, B))
VANT_ADAPT(smat *, smat_sub, nullptr, (const smat *A, const smat *B), (A, B))
VANT_ADAPT(int, smat_equal_structure, 0, (const smat *A, const smat *B), (A, B))
VANT_ADAPT(smat *, smat_matmul, nullptr, (const smat *A, const smat *B), (A, B))
VANT_ADAPT(smat *, smat_matmul3, nullptr, (const smat *A, const smat *B, const smat *C), (A, B, C))
VANT_ADAPT(smat *, smat_matmul3_ABCt, nullptr, (const smat *A, const smat *B, const smat *C), (A, B, C))
VANT_ADAPT(int, smat_equal, 0, (const smat *A, const smat *B), (A, B))
VANT_ADAPT_VOID(smat_scale_scalar, (smat *A, double alpha), (A, alpha))
VANT_ADAPT_VOID(smat_scale, (smat *A, const vec *u, const vec *v), (A, u, v))
VANT_ADAPT_VOID(smat_scale_exp, (smat *A, const vec *u, const vec *v), (A, u, v))
VANT_ADAPT_VOID(smat_scale_left, (smat *A, const vec *u), (A, u))
VANT_ADAPT_VOID(smat_add_r2, (smat *A, const vec *u, const vec *v), (A, u, v))
VANT_ADAPT_VOID(smat_scale_diag, (smat *A, double alpha), (A, alpha))
VANT_ADAPT_VOID(smat_add_diag, (smat *A, double alpha), (A, alpha))
VANT_ADAPT_VOID(smat_add_diag_vec, (smat *A, const vec *v, int ind, double alpha), (A, v, ind, alpha))
VANT_ADAPT_VOID(smat_scale_diag_matrix, (smat *A, const smat *D), (A, D))
VANT_ADAPT(smat *, smat_invert_diag, nullptr, (const smat *D), (D))
VANT_ADAPT(double, smat_frobenius_norm, std::numeric_limits<double>::quiet_NaN(), (const smat *A), (A))
VANT_ADAPT(vec *, smat_col_1_norms, nullptr, (const smat *A), (A))
VANT_ADAPT(double, smat_1_norm, std::numeric_limits<double>::quiet_NaN(), (const smat *A), (A))
VANT_ADAPT(vec *, smat_col_inf_norms, nullptr, (const smat *A), (A))
VANT_ADAPT(double, smat_inf_norm, std::numeric_limits<double>::quiet_NaN(), (const smat *A), (A))
VANT_ADAPT(vec *, smat_row_1_norms, nullptr, (const smat *A), (A))
VANT_ADAPT(vec *, smat_row_inf_norms, nullptr, (const smat *A), (A))
VANT_ADAPT(double, smat_row_sum_norm, std::numeric_limits<double>::quiet_NaN(), (const smat *A), (A))

// checks, column index, row counts and printing
VANT_ADAPT(int, smat_check_ia, 0, (const smat *A), (A))
VANT_ADAPT(int, smat_check_ja, 0, (const smat *A), (A))
VANT_ADAPT(int, smat_check_diagonal, 0, (const smat *A), (A))
VANT_ADAPT(int, smat_check_structural_symmetry, 0, (const smat *A), (A))
VANT_ADAPT(int, smat_is_consistent, 0, (const smat *A), (A))
VANT_ADAPT(int, smat_is_mps_consistent, 0, (const smat *A), (A))
VANT_ADAPT(smat_col_index *, smat_col_index_new, nullptr, (smat *A), (A))
VANT_ADAPT_VOID(smat_col_index_free, (smat_col_index *ci), (ci))
VANT_ADAPT(perm *, smat_get_row_nnzs, nullptr, (const smat *A), (A))
VANT_ADAPT(perm *, smat_get_row_nnzs_L, nullptr, (const smat *A), (A))
VANT_ADAPT(perm *, smat_get_row_nnzs_U, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, vec_trans_matrix, nullptr, (const vec *v), (v))
VANT_ADAPT_VOID(smat_print, (const smat *A), (A))
VANT_ADAPT_VOID(smat_print_named, (const smat *A, const char *name), (A, name))
VANT_ADAPT_VOID(smat_print_structure, (const smat *A), (A))
VANT_ADAPT_VOID(smat_print_raw, (const smat *A), (A))
VANT_ADAPT(double, print_residual, std::numeric_limits<double>::quiet_NaN(), (const smat *A, const vec *x, const vec *b), (A, x, b))
VANT_ADAPT_VOID(smat_damped_jacobi, (const smat *A, vec *x, const vec *b, double omega), (A, x, b, omega))

// LDU container
VANT_ADAPT(ldu *, ldu_new, nullptr, (void), ())
VANT_ADAPT(ldu *, ldu_new_dim, nullptr, (uint32_t m, uint32_t n, uint32_t nnz), (m, n, nnz))
VANT_ADAPT_VOID(ldu_free, (ldu *f), (f))
VANT_ADAPT(ldu *, smat_to_ldu, nullptr, (const smat *A, int L_only), (A, L_only))
VANT_ADAPT(smat *, ldu_to_smat, nullptr, (const ldu *f, int parts), (f, parts))
VANT_ADAPT_VOID(ldu_fw_bw_solve_ldu, (const ldu *f, vec *x, const vec *b), (f, x, b))
VANT_ADAPT_VOID(ldu_fw_bw_solve_ldlt, (const ldu *f, vec *x, const vec *b), (f, x, b))
VANT_ADAPT_VOID(ldu_fw_bw_solve_ldlt_V1, (const ldu *f, vec *x, const vec *b), (f, x, b))
VANT_ADAPT_VOID(ldu_fw_bw_solve_udut, (const ldu *f, vec *x, const vec *b), (f, x, b))
VANT_ADAPT_VOID(ldu_print, (const ldu *f), (f))

// structure conversions
VANT_ADAPT_VOID(smat_to_full_structure, (smat *A, int with_values, int32_t *map), (A, with_values, map))
VANT_ADAPT(smat *, smat_copy_full_structure, nullptr, (const smat *A, int with_values, int32_t *map), (A, with_values, map))
VANT_ADAPT_VOID(smat_symmetrize_structure, (smat *A), (A))
VANT_ADAPT_VOID(smat_to_symmetric_structure, (smat *A), (A))
VANT_ADAPT(smat *, smat_sym_trans_pta, nullptr, (const smat *A, int32_t *map), (A, map))
VANT_ADAPT(smat *, smat_copy_abs, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, smat_copy_log, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, smat_copy_log_to_full, nullptr, (const smat *A), (A))
VANT_ADAPT_VOID(smat_column_sort, (smat *A), (A))
VANT_ADAPT_VOID(smat_eliminate_double_entries, (smat *A), (A))

// permutation, splitting and assembly
VANT_ADAPT_VOID(smat_permute_columns, (smat *A, const perm *col_perm), (A, col_perm))
VANT_ADAPT(smat *, smat_copy_permute_rows, nullptr, (const smat *A, const perm *row_perm), (A, row_perm))
VANT_ADAPT(smat *, smat_copy_permute, nullptr, (const smat *A, const perm *p), (A, p))
VANT_ADAPT_VOID(smat_permute, (smat *A, const perm *p), (A, p))
VANT_ADAPT(int, smat_get_num_diag_dominant_rows, -1, (const smat *A), (A))
VANT_ADAPT(int, smat_get_num_diag_dominant_cols, -1, (const smat *A), (A))
VANT_ADAPT_VOID(smat_insert_zero_diags, (smat *A), (A))
VANT_ADAPT_VOID(smat_fc_split, (const smat *A, int nf, smat **Aff, smat **Afc, smat **Acf, smat **Acc), (A, nf, Aff, Afc, Acf, Acc))
VANT_ADAPT_VOID(smat_vert_split, (const smat *A, int k, smat **top, smat **bottom), (A, k, top, bottom))
VANT_ADAPT_VOID(smat_horiz_split, (const smat *A, int k, smat **left, smat **right), (A, k, left, right))
VANT_ADAPT_VOID(smat_split, (const smat *A, int nb, const int32_t *sizes, smat **blocks), (A, nb, sizes, blocks))
VANT_ADAPT(smat *, smat_ident, nullptr, (uint32_t n), (n))
VANT_ADAPT(smat *, smat_insert_at, nullptr, (const smat *A, const smat *B, int row0, int col0), (A, B, row0, col0))
VANT_ADAPT_VOID(smat_append_col, (smat *A11, const smat *A12), (A11, A12))
VANT_ADAPT_VOID(smat_append_row, (smat *A11, const smat *A21), (A11, A21))
VANT_ADAPT(smat *, smat_new_from_coord, nullptr, (uint32_t m, uint32_t nnz, const int32_t *rows, const int32_t *cols, const double *re, const double *im, int base), (m, nnz, rows, cols, re, im, base))

// The operator slots: data is the smat.
VELQUOR_EXPORT vec *smat_gemv(void *A, vec *x, vec *y, double alpha, double beta) {
  // The matrix arrives as void * because the operator slot carries untyped data, and the
  // static_cast turns it back into a const smat *. Nothing checks that cast, so an operator using
  // this function must hold a smat as its data. The explicit vec * template argument fixes the
  // result type, as nullptr alone has type std::nullptr_t. The full ::velquor::vant:: prefix picks
  // the core function, not this exported function of the same name. On success the caller gets the
  // core function's own return value, on failure null.
  return ::velquor::vant::guard<vec *>(
      nullptr, [&] { return ::velquor::vant::smat_gemv(static_cast<const smat *>(A), x, y, alpha, beta); });
}
// Transposed counterpart of smat_gemv, with exactly the same signature so that either one fits a
// function pointer of the same type; change both together. Here x comes before y, while
// smat_vecmul_trans and linop_vecmul_trans take y first and x last. Both vectors have type vec *,
// so a caller who mixes up the two conventions gets no compile error. The same holds for alpha and
// beta, which are both double and are passed on in the order given.
VELQUOR_EXPORT vec *smat_gemv_trans(void *A, vec *x, vec *y, double alpha, double beta) {
  // The call runs inside guard so that a failure in the core function comes back to the C caller
  // as null, the same value the other functions returning vec * use in this group. The lambda
  // captures by reference, which works because A, x, y, alpha and beta live until this return
  // statement has finished; it must not be kept for a later call. The cast adds const, so the core
  // function sees the matrix as read-only, whereas x and y are passed as plain, writable pointers.
  return ::velquor::vant::guard<vec *>(
      nullptr, [&] { return ::velquor::vant::smat_gemv_trans(static_cast<const smat *>(A), x, y, alpha, beta); });
}
}  // extern "C"
