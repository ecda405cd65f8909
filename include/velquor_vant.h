/*
 * velquor: VANT, the library's iterative core (runtime services, vectors,
 * permutations, index containers, sparse matrices, the LDU container and the
 * sorting services).  Plain C functions over the records of
 * velquor_vant_types.h; all indices 0-based.
 *
 * Ownership: functions ending in _new or _copy allocate what they return;
 * those ending in _new_from wrap the caller's storage (free the record alone
 * with free()); _new_copy_from copies the caller's arrays.  An operation
 * given a NULL destination allocates and returns its result; given one, it
 * returns the same pointer.
 *
 * Failures never end the process.  A failed allocation writes its message
 * ("ERROR during memory allocation!" and a backtrace on standard output); a
 * violated precondition writes its condition ("func: Assertion `text'
 * failed.") on standard error; operations that would write outside their
 * arrays are refused with an error message in the log.  The function then
 * returns its failure value: NULL for a pointer, 0 for a 1/0 result, -1 for a
 * count or an element, NaN for a double; a void function leaves its operands
 * as they were where it can.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef VELQUOR_VANT_H
#define VELQUOR_VANT_H

#include <stddef.h>
#include <sys/time.h>

#include "velquor_vant_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library's constant tables and class records keep default visibility
 * whatever the build's default (a data symbol takes its visibility from its
 * first declaration, which is this header). */
#if defined(__GNUC__)
#define VELQUOR_VANT_DATA __attribute__((visibility("default")))
#else
#define VELQUOR_VANT_DATA
#endif

/* ----------------------------------------------------------- runtime services */

/* Log level: 0 or below silent; 1 errors, warnings and status messages; 2 or
 * above also iteration and debug messages.  1 when the library is loaded. */
extern int _vant_debug_level;
void vant_debug_set_level(int level);
int vant_debug_get_level(void);

/* Allocation of count x size bytes.  The product is checked for overflow; a
 * failure writes its message and backtrace and returns NULL. */
void *_vant_malloc(size_t count, size_t size);
void *_vant_calloc(size_t count, size_t size);
void *_vant_realloc(void *ptr, size_t count, size_t size);
/* At most 16 frames of the calling stack on standard output. */
void print_trace(void);

/* Empties the log file "./velquor-ml.out". */
void vant_log_init(void);
/* One log line each: "[VELQUOR/ML]>> " (plus "ERROR: " or "WARNING: "),
 * the expanded format and a newline, appended to "./velquor-ml.out" (standard
 * error when it cannot be opened).  The debug printer writes its format as it
 * stands. */
void _vant_print_error_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void _vant_print_warn_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void _vant_print_stat_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void _vant_print_iter_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void _vant_print_debug_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));

void start_timing(struct timeval *start);
double get_time_span(struct timeval *start);

/* Writes the error "Function not implemented." and returns 7. */
int vant_not_implemented(void);

/* ---------------------------------------------------------------- dense vector */

vec *vec_new(uint32_t n);
vec *vec_new_cpx(uint32_t n);
vec *vec_new_zero(uint32_t n, int is_complex);
vec *vec_new_zero_cpx(uint32_t n);
vec *vec_new_from(uint32_t n, double *values);
vec *vec_new_from_cpx(uint32_t n, double *values);
void vec_init(vec *v, uint32_t n);
void vec_release(vec *v);
void vec_resize(vec *v, uint32_t n);

vec *vec_copy(vec *dst, const vec *src);
void vec_copy_from(vec *dst, const double *values);
vec *vec_copy_scaled(vec *dst, const vec *src, double alpha);
vec *vec_copy_scaled_cpx(vec *dst, const vec *src, double ar, double ai);
vec *vec_concat(vec *dst, const vec *v1, const vec *v2);
void vec_set(vec *v, double value);
void vec_set_cpx(vec *v, double re, double im);
void vec_clear(vec *v);
void vec_rand(vec *v);

void vec_scale(vec *v, double alpha);
void vec_scale_vec(vec *v, const vec *s);
void vec_scale_vec_squared(vec *v, const vec *s);
void vec_scale_vec_recip(vec *v, const vec *s);
void vec_recip(vec *v);
void vec_sqrt(vec *v);
void vec_apply_func(vec *v, double (*f)(double));

vec *vec_copy_scale_vec(vec *dst, const vec *v, const vec *s);
vec *vec_copy_scale_vec_squared(vec *dst, const vec *v, const vec *s);
vec *vec_mul(vec *dst, const vec *v1, const vec *v2);

vec *vec_add(vec *dst, const vec *v1, const vec *v2);
vec *vec_sub(vec *dst, const vec *v1, const vec *v2);
vec *vec_axpy(vec *dst, const vec *x, const vec *y, double alpha);
vec *vec_axpby(vec *dst, const vec *x, const vec *y, double a, double b);
vec *vec_axpby_cpx(vec *dst, const vec *x, const vec *y, double ar, double ai, double beta);
vec *vec_axpy_cpx(vec *z, const vec *x, const vec *y, double alpha);

double vec_dot(const vec *v1, const vec *v2);
void vec_dot_cpx(const vec *v1, const vec *v2, double *re, double *im);
double vec_1_norm(const vec *v);
double vec_euclid_norm(const vec *v);
double vec_inf_norm(const vec *v);
double vec_min_norm(const vec *v);
double vec_euclid_norm_cpx(const vec *v);

int vec_equal_up_to(const vec *v1, const vec *v2, double tol);
int vec_equal(const vec *v1, const vec *v2);
int vec_check_positive(const vec *v);
int vec_check_bound(const vec *v, double bound);

void vec_print(const vec *v);
void vec_print_named(const vec *v, const char *name);
void vec_print_full(const vec *v);

/* ------------------------------------------------ permutations and their cycles */

perm *perm_new(uint32_t n);
perm *perm_new_from(uint32_t n, int32_t *p);
perm *perm_new_copy_from(uint32_t n, const int32_t *p);
void perm_free(perm *p);
void perm_set(perm *p, int32_t value);
void perm_clear(perm *p);
void perm_ident(perm *p);
int perm_is_ident(const perm *p);
perm *perm_copy(perm *dst, const perm *src);
perm *perm_copy_invert(perm *dst, const perm *src);
void perm_invert(perm *p);
void perm_permute(perm *p1, const perm *p2);
void perm_mirror(perm *p);
int perm_equal(const perm *perm1, const perm *perm2);
void perm_range(const perm *p, int32_t *min, int32_t *max);
int perm_is_consistent(const perm *p);
void perm_print(const perm *p);
perm *perm_copy_condense(const perm *pi, int bs);
/* Groups the items by their label (0..ng-1) in place; *starts receives the
 * ng+1 group starts (caller frees).  Labels outside 0..ng-1 are refused:
 * labels unchanged, *starts NULL. */
void build_permutation(int ng, perm *labels, int32_t **starts);

permcycle *permcycle_new(uint32_t n);
permcycle *permcycle_new_copy_from(uint32_t n, uint32_t ncycles, const int32_t *elems, const int32_t *start);
permcycle *permcycle_new_from(const perm *p);
perm *permcycle_to_new_perm(const permcycle *pc);
permcycle *permcycle_split_2(const permcycle *pc);
void permcycle_map_2_cycles(const permcycle *pc, perm *map, bitvec *mark_1x1);
void permcycle_print(const permcycle *pc);
void permcycle_print_hist(const permcycle *pc);
void permcycle_free(permcycle *pc);

vec *vec_copy_permute(vec *dst, const vec *src, const perm *p);
vec *vec_copy_permute_inverse(vec *dst, const vec *src, const perm *p);
void vec_permute(vec *v, const perm *p);
void vec_permute_inverse(vec *v, const perm *p);
vec *vec_copy_block_permute(vec *dst, const vec *src, const perm *p, int bs);
vec *vec_copy_block_permute_inverse(vec *dst, const vec *src, const perm *p, int bs);

/* ------------------------------------- bit vector, index list, priority queue */

bitvec *bitvec_new(uint32_t size);
bitvec *bitvec_new_from(uint32_t size, uint32_t *bits);
void bitvec_release(bitvec *bv);
bitvec *bitvec_copy(const bitvec *src);
void bitvec_copy_to(bitvec *dst, const bitvec *src);
void bitvec_clear(bitvec *bv);
int bitvec_is_zero(const bitvec *bv);
void bitvec_invert(bitvec *bv);
void bitvec_set(bitvec *bv, uint32_t bit);
void bitvec_unset(bitvec *bv, uint32_t bit);
int bitvec_is_set(const bitvec *bv, uint32_t bit);
void bitvec_unset_sloppily(bitvec *bv, uint32_t bit);
void bitvec_set_range(bitvec *bv, uint32_t first, uint32_t last);
int bitvec_add_range(bitvec *bv, uint32_t first, uint32_t last);
void bitvec_unset_range_sloppily(bitvec *bv, uint32_t first, uint32_t last);
uint32_t bitvec_first_zero(const bitvec *bv, uint32_t from);
void bitvec_print(const bitvec *bv);

jdxlist *jdxlist_new(int32_t capacity);
void jdxlist_free(jdxlist *list);
int jdxlist_contains(const jdxlist *list, int32_t key);
int jdxlist_contains_remove(jdxlist *list, int32_t key);
void jdxlist_print_as_int(const jdxlist *list);

prioq *prioq_new(uint32_t elems_prealloc);
prioq *pq_new_from_array(const double *a, int n);
void pq_free(prioq *pq);
void prioq_insert(prioq *pq, uint32_t idx, double prio);
int prioq_insert_replace_larger(prioq *pq, uint32_t idx, double prio);
int pq_remove_max(prioq *pq);
int pq_get_max_index(const prioq *pq);
double pq_get_max_priority(const prioq *pq);
void pq_heap_shiftup(prioq *pq, int pos);
void pq_inc1(prioq *pq, uint32_t idx);
void pq_dec1(prioq *pq, uint32_t idx);
void prioq_clear(prioq *pq);
void pq_print(const prioq *pq);
void pq_heap_sort(const vec *v);

/* --------------------------------------------------------- sparse matrix record */

smat *smat_new(uint32_t m, uint32_t n, int type);
smat *smat_new_cpx(uint32_t m, uint32_t n, int sym);
smat *smat_new_nnz_struct(uint32_t m, uint32_t n, uint32_t nnz, int type);
smat *smat_new_nnz(uint32_t m, uint32_t n, uint32_t nnz, int type);
smat *Lmat_new_nnz(uint32_t m, uint32_t n, uint32_t base, int type);
void smat_realloc(smat *A, uint32_t nnz);
smat *smat_new_from(uint32_t m, uint32_t n, int32_t *ia, int32_t *ja, double *a, int type, int base_index);
smat *smat_new_from_cpx(uint32_t m, uint32_t n, int32_t *ia, int32_t *ja, double *a, int sym, int base_index);
void smat_to_c_indexing(smat *A);
void smat_to_fortran_indexing(smat *A);
smat *smat_copy(const smat *A);
smat *smat_copy_structure(const smat *A);
smat *smat_complex_to_real(const smat *A);
smat *smat_copy_trans(const smat *A);
void smat_trans(smat *A);
void smat_free(smat *A);

/* ---------------------------------------------- products and the linear operator */

vec *linop_vecmul(vec *y, linop *op, vec *x);
vec *linop_vecmul_trans(vec *y, linop *op, vec *x);
vec *linop_vecaddmul(vec *y, linop *op, vec *x);
vec *linop_vecaddmul_trans(vec *y, linop *op, vec *x);
vec *linop_calc_residual(vec *r, linop *op, vec *x, vec *b);

vec *smat_vecmul(vec *y, const smat *A, const vec *x);
vec *smat_vecmul_cpx(vec *y, const smat *A, const vec *x);
/* The operator slots of every smat: data is the smat. */
vec *smat_gemv(void *A, vec *x, vec *y, double alpha, double beta);
vec *smat_gemv_trans(void *A, vec *x, vec *y, double alpha, double beta);
vec *smat_vecaddmul(vec *y, const smat *A, const vec *x);
vec *smat_vecaddmul_trans(vec *y, const smat *A, const vec *x);
vec *smat_vecmul_trans(vec *y, const smat *A, const vec *x);
/* No outside math library is used: always refused (NULL). */
vec *smat_vecmul_mkl(vec *y, const smat *A, const vec *x);
vec *smat_calc_residual(vec *r, const smat *A, const vec *x, const vec *b);
vec *smat_matmul_diag_BBt(const smat *B);
vec *smat_matmul_diag_BBt_kkt(const smat *B, int k);

/* ------------------------------ element access, arithmetic, scalings and norms */

int smat_get_ij_elem(const smat *A, int i, int j, double *re, double *im);
int smat_get_ij_elem_ex(const smat *A, int i, int j, double *re, double *im);
vec *smat_get_diag(const smat *A);
smat *smat_add(const smat *A, const smat *B);
smat *smat_sub(const smat *A, const smat *B);
int smat_equal_structure(const smat *A, const smat *B);
smat *smat_matmul(const smat *A, const smat *B);
smat *smat_matmul3(const smat *A, const smat *B, const smat *C);
smat *smat_matmul3_ABCt(const smat *A, const smat *B, const smat *C);
int smat_equal(const smat *A, const smat *B);

void smat_scale_scalar(smat *A, double alpha);
void smat_scale(smat *A, const vec *u, const vec *v);
void smat_scale_exp(smat *A, const vec *u, const vec *v);
void smat_scale_left(smat *A, const vec *u);
void smat_add_r2(smat *A, const vec *u, const vec *v);
void smat_scale_diag(smat *A, double alpha);
void smat_add_diag(smat *A, double alpha);
void smat_add_diag_vec(smat *A, const vec *v, int ind, double alpha);
void smat_scale_diag_matrix(smat *A, const smat *D);
smat *smat_invert_diag(const smat *D);

double smat_frobenius_norm(const smat *A);
vec *smat_col_1_norms(const smat *A);
double smat_1_norm(const smat *A);
vec *smat_col_inf_norms(const smat *A);
double smat_inf_norm(const smat *A);
vec *smat_row_1_norms(const smat *A);
vec *smat_row_inf_norms(const smat *A);
double smat_row_sum_norm(const smat *A);

/* ---------------------------- checks, column index, row counts and printing */

int smat_check_ia(const smat *A);
int smat_check_ja(const smat *A);
int smat_check_diagonal(const smat *A);
int smat_check_structural_symmetry(const smat *A);
int smat_is_consistent(const smat *A);
int smat_is_mps_consistent(const smat *A);

smat_col_index *smat_col_index_new(smat *A);
void smat_col_index_free(smat_col_index *ci);
perm *smat_get_row_nnzs(const smat *A);
perm *smat_get_row_nnzs_L(const smat *A);
perm *smat_get_row_nnzs_U(const smat *A);
smat *vec_trans_matrix(const vec *v);

void smat_print(const smat *A);
void smat_print_named(const smat *A, const char *name);
void smat_print_structure(const smat *A);
void smat_print_raw(const smat *A);
double print_residual(const smat *A, const vec *x, const vec *b);
void smat_damped_jacobi(const smat *A, vec *x, const vec *b, double omega);

/* ----------------------------------------------------------- sorting services */

void sort_int_array(int32_t *a, int n);
void qsort_int(int32_t *a, int n);
void sort_row_qs(smat *A, int row, int with_values);
void sort_row_insert(smat *A, int row, int with_values);
void sort_factor_row_by_abs_value(int32_t *ind, double *val, int n, int keep, int is_complex);
void split_factor_row_by_abs_value(int32_t *ind, double *val, int n, int keep, int is_complex);
void ant_sort_eigenvalues(const double *wr, const double *wi, double *mag, int32_t *order, int n);
/* Entry points without a body: refused (return -1, nothing changed). */
int sort_row_bubble(smat *A, int row, int with_values);
int qsort_real(double *a, int n);

/* ---------------------------------------------------------------- LDU container */

ldu *ldu_new(void);
ldu *ldu_new_dim(uint32_t m, uint32_t n, uint32_t nnz);
void ldu_free(ldu *f);
ldu *smat_to_ldu(const smat *A, int L_only);
smat *ldu_to_smat(const ldu *f, int parts);
void ldu_fw_bw_solve_ldu(const ldu *f, vec *x, const vec *b);
void ldu_fw_bw_solve_ldlt(const ldu *f, vec *x, const vec *b);
void ldu_fw_bw_solve_ldlt_V1(const ldu *f, vec *x, const vec *b);
void ldu_fw_bw_solve_udut(const ldu *f, vec *x, const vec *b);
void ldu_print(const ldu *f);

/* ------------------------------------------------------- structure conversions */

void smat_to_full_structure(smat *A, int with_values, int32_t *map);
smat *smat_copy_full_structure(const smat *A, int with_values, int32_t *map);
void smat_symmetrize_structure(smat *A);
void smat_to_symmetric_structure(smat *A);
smat *smat_sym_trans_pta(const smat *A, int32_t *map);
smat *smat_copy_abs(const smat *A);
smat *smat_copy_log(const smat *A);
smat *smat_copy_log_to_full(const smat *A);
void smat_column_sort(smat *A);
void smat_eliminate_double_entries(smat *A);

/* ------------------------------------------ permutation, splitting and assembly */

void smat_permute_columns(smat *A, const perm *col_perm);
smat *smat_copy_permute_rows(const smat *A, const perm *row_perm);
smat *smat_copy_permute(const smat *A, const perm *p);
void smat_permute(smat *A, const perm *p);
int smat_get_num_diag_dominant_rows(const smat *A);
int smat_get_num_diag_dominant_cols(const smat *A);
void smat_insert_zero_diags(smat *A);
void smat_fc_split(const smat *A, int nf, smat **Aff, smat **Afc, smat **Acf, smat **Acc);
void smat_vert_split(const smat *A, int k, smat **top, smat **bottom);
void smat_horiz_split(const smat *A, int k, smat **left, smat **right);
void smat_split(const smat *A, int nb, const int32_t *sizes, smat **blocks);
smat *smat_ident(uint32_t n);
smat *smat_insert_at(const smat *A, const smat *B, int row0, int col0);
void smat_append_col(smat *A11, const smat *A12);
void smat_append_row(smat *A11, const smat *A21);
smat *smat_new_from_coord(uint32_t m, uint32_t nnz, const int32_t *rows, const int32_t *cols, const double *re,
                          const double *im, int base);


/* ------------------------------------------------------------------ dense matrix */

/* dmat: m x n stored by rows.  The LAPACK- and BLAS-backed operations read
 * the array by columns (for a square matrix, the transpose); each states
 * what it computes.  Dense failures return the LAPACK info (nonzero)
 * instead of ending the process. */
void dmat_init(dmat *D, int m, int n);
void dmat_init_from(dmat *D, int m, int n, double *a);
dmat *dmat_new_from(int m, int n, double *a);
dmat *dmat_new(int m, int n);
void dmat_init_value(dmat *D, double x);
void dmat_clear(dmat *D);
void dmat_ident(dmat *A);
void dmat_free(dmat *D);
void dmat_free_struct(dmat *D);
dmat *dmat_copy(const dmat *A);
void dmat_copy_to(dmat *B, const dmat *A);
void dmat_trans(dmat *A);
void dmat_copy_trans_to(dmat *B, const dmat *A);
/* D (room for S->n^2 values) receives the full symmetric matrix of S's
 * packed upper triangle (row i: entries (i, i..n-1)). */
void dmat_copy_to_full_from_sym(dmat *D, const dmat *S);
void dmat_copy_to_sym_from_full(dmat *S, const dmat *D);
void smat_into_dmat(const smat *S, dmat *D);
dmat *dmat_get_diag_block_from_smat(const smat *A, int size, int start);
void dmat_from_smat(dmat *D, const smat *A, int trans);
void dmat_print(const dmat *A);

double dmat_inf_norm(const dmat *A);
int dmat_equal(const dmat *A, const dmat *B);
void dmat_add(dmat *A, const dmat *B);
void dmat_add_5x5(dmat *A, const dmat *B);
void dmat_scale_scalar(dmat *A, double s);
void dmat_scale(dmat *A, const vec *r, const vec *c);
void dmat_scale_left(dmat *A, const vec *v);
void dmat_smat_scale_right(dmat *A, const smat *D);
void dmat_smat_scale_left(dmat *A, const smat *D);

/* flag 1: y = alpha A^T x + beta y (square A); otherwise y = alpha A x + beta y. */
void dmat_gemv(int flag, const dmat *A, const vec *x, vec *y, double alpha, double beta);
void dmat_matmul(const dmat *A, const dmat *B, dmat *C);
void dmat_matmul_5x5(const dmat *A, const dmat *B, dmat *C);
/* flag nonzero: y = alpha A x + beta y; flag 0: y = alpha A^T x + beta y. */
void dmat_gemv_blas(int flag, const dmat *A, const vec *x, vec *y, double alpha, double beta);
/* C = alpha op_ta(A) op_tb(B) + beta C ('N' or 'T'). */
void dmat_dgemm(char ta, char tb, const dmat *A, const dmat *B, dmat *C, double alpha, double beta);
void dmat_matmul_blas(const dmat *A, const dmat *B, dmat *C);
void dmat_matmul_ABt(const dmat *A, const dmat *B, dmat *C);

/* LU of the column-major view (of A^T for a square A); 0 or DGETRF's info
 * ("Error after DGETRF %d"). */
int dmat_lu(dmat *A);
/* Solves with the factors of dmat_lu in place in x (A^T y = x for a square
 * A); 0, DGETRS's info ("Error after DGETRS %d"), or -1 for a matrix
 * without factors. */
int dmat_lu_solve(dmat *A, vec *x);
int dmat_invert(dmat *A);
/* Full symmetric inverse from the upper triangle; 0, or the nonzero info of
 * DSYTRF or DSYTRI (A then holds no inverse). */
int dmat_invert_sym(dmat *A);
/* Least squares (m >= n) or minimum norm (m < n) solution of A x = b into
 * b's first n entries (b holds max(m, n)); returns DGELS's info. */
int dmat_solve_least_squares(dmat *A, vec *b, double *work, int lwork);
int dmat_sym_eigenvalues(dmat *A, vec *w, dmat *Z);
/* Eigenvalues of the pencil (A, B); 0, DGGEV's nonzero info, or A->m + 3
 * when some beta_i is 0 (those eigenvalues are infinite: +-HUGE_VAL, or NaN
 * for a singular pencil). */
int dmat_generalized_eigenvalues(dmat *A, dmat *B, vec *eig_real, vec *eig_imag);

/* Eigensolvers that are not part of the library: "ARPACK not available!"
 * and "JDBSYM not available!", result 1. */
int smat_eigenvalues(const smat *A, int nev, const char *which, vec *values, vec *vectors, vec *work);
int smat_eigenvalues_jdbsym(const smat *A, int nev, const char *which, vec *values, vec *vectors, vec *work);

/* By-value BLAS and LAPACK wrappers (arguments in the routine's order). */
void c_dgemm(char transa, char transb, int m, int n, int k, double alpha, const double *a, int lda,
             const double *b, int ldb, double beta, double *c, int ldc);
void c_dgemv(char trans, int m, int n, double alpha, const double *a, int lda, const double *x, int incx,
             double beta, double *y, int incy);
void c_dgetrf(int m, int n, double *a, int lda, int *ipiv, int *info);
void c_dgetrs(char trans, int n, int nrhs, const double *a, int lda, const int *ipiv, double *b, int ldb,
              int *info);
void c_dlartv(int n, double *x, int incx, double *y, int incy, const double *c, const double *s, int incc);
void c_dlartg(double f, double g, double *cs, double *sn, double *r);
void c_dtrmm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double *a, int lda,
             double *b, int ldb);
void c_dtrsv(char uplo, char trans, char diag, int n, const double *a, int lda, double *x, int incx);
int c_dgeev(char jobvl, char jobvr, int n, double *a, int lda, double *wr, double *wi, double *vl, int ldvl,
            double *vr, int ldvr, double *work, int lwork);
int c_dgeqrf(int m, int n, double *a, int lda, double *tau, double *work, int lwork);
int c_dormqr(char side, char trans, int m, int n, int k, const double *a, int lda, const double *tau, double *c,
             int ldc, double *work, int lwork);
double c_dlapy2(double x, double y);

/* ------------------- sparsification, filtering, scalings, block diagonals */

void smat_sparsify_thresh_diag(smat *A, int compensate, double thresh);
void smat_sparsify_compens_sym(smat *A, const vec *compens_target, double thresh);
void smat_filter(smat *A, double tol);
void smat_simplify(smat *A);
void smat_simplify_ident(smat *A, int rows, double value);
vec *smat_get_inf_norm_scaling(const smat *A);
vec *smat_get_diag_scaling(const smat *A);
smat *smat_block_condense_max(const smat *A, unsigned block_size);
double smat_maxval(const smat *A);
int smat_guess_constraint_size(const smat *A);
smat *smat_diagonalize_11(const smat *A, unsigned size);
void smat_profile_matrix(const smat *A);
bitvec *smat_get_precious_rows(const smat *A, int max_lower, double tol);
smat *smat_get_sym_block_diag(const smat *A);
smat *smat_inv_sym_block_diag(const smat *BD);
smat *smat_invroot_sym_block_diag(const smat *BD);

/* ------------------------------------------------------------- reorderings */

/* Names of the preordering styles 0..4 of the multilevel preconditioner. */
extern VELQUOR_VANT_DATA const char vant_preorder_style_names[5][32];

/* Graph of the pattern of A + A^T without self-loops; NULL arrays are
 * allocated (xadj m+1, adjncy as needed; the caller frees both).  Returns
 * the largest degree. */
int smat_build_adjacency(const smat *A, int32_t **xadj, int32_t **adjncy);
int smat_reordering_metis(const smat *A, perm *p);
/* ddist: 2 x threads ints on entry; on return 2 x the leaf domains, one
 * (first, last) pair of new positions each. */
int smat_reordering_metis_ddist(const smat *A, perm *p, perm *ddist);
/* Vertices listed part by part (p[k] = vertex, the inverse form);
 * part_start (nparts+1) receives the parts' starts. */
int smat_reordering_metis_PartGraphKway(const smat *A, perm *p, int nparts, int32_t *part_start);
int smat_reordering_rcm(const smat *A, perm *p);
int smat_reordering_identity(const smat *A, perm *p);
int smat_reordering_indset_greedy(const smat *A, perm *p);
int smat_reordering_block_indset(const smat *A, perm *p, int bsize);
int smat_reordering_indset_decreasing(const smat *A, perm *p);
void smat_reordering_equations(const smat *A, perm *p, int ndof);
void smat_reordering_equations_expl(const smat *A, perm *p, int ndof, const int32_t *order);
void smat_reordering_block_coupling(const smat *A, int nblocks, const int32_t *sizes, int32_t **counts, perm *p,
                                    double thresh);
void smat_reordering_blocknorm_coupling(const smat *A, int num_blocks, const int32_t *sizes, int32_t **counts,
                                        perm *p, double thresh1, double thresh2, double weight);
/* Minimum-degree ordering (the library's multiple minimum degree). */
int smat_reordering_amd(const smat *A, perm *p);
/* Not available: error message, result 0, p untouched. */
int smat_reordering_mc13(const smat *A, perm *p);
void smat_unsym_reordering_mc64(const smat *A, perm *p, vec *r, vec *c);
int smat_reordering_metis_partinf(const smat *A, perm *p);
int smat_reordering_metis_partinf2(const smat *A, perm *p);

/* ------------------------------- unsymmetric maximum-product matching */

void smat_unsym_reordering_mps_sr(const smat *A, perm *p, vec *r, vec *c);
void smat_unsym_reordering_mps(const smat *A, perm *p, vec *r, vec *c);
void smat_unsym_reordering_mps_ps(const smat *A, perm *p, vec *r, vec *c, int warm);
void smat_maxmatching(const smat *G, perm *p, vec *u, vec *v, int warm);

/* --------------------------- symmetric matchings and 2x2 matching orderings */

int smat_symmatch_greedy(const smat *A, perm *p, bitvec *pairs, vec *s);
int smat_symmatch_greedy2(const smat *A, perm *p, bitvec *pairs, vec *s);
void smat_sym_dual(const smat *G, vec *d);
vec *smat_equilibrate(const smat *A);
int smat_symmatch_mps(const smat *A, perm *p, bitvec *pairs, vec *s);
int smat_symmatch_msd(const smat *G, perm *p, bitvec *pairs, vec *D, vec *E);
int smat_symmetrize_scaling_frr(const smat *A, perm *p, vec *s, unsym_matching_fn f, reordering_fn g,
                                bitvec *marks);
void build_diag22_reordering(const perm *sm, const bitvec *pairs, perm *p, bitvec *one_by_one);
smat *build_padded_2x2_mat(const smat *A, const perm *p, bitvec *one_by_one, perm *map_o2f);
vec *smat_equilibrate_ts(const smat *A, perm *p);
void symequil(double **a, int n, double *s);
void smat_remove_vars(smat *A, vec *v, int k, const jdxlist *removed, smat **R);

int smat_symmetrize_combine_2x2_frr(const smat *A, perm *p, vec *s, unsym_matching_fn f, reordering_fn g,
                                    bitvec *marks, void *unused);
void smat_reordering_matching_sym2(const smat *A, const perm *matching, perm *p, bitvec *marks);
void compress_2x2_blocks(smat *C, const bitvec *marks, perm *first_pos);
perm *expand_cond_perm(const bitvec *marks, const perm *first_pos, perm *q);
perm *condense_metis_perm(const smat *A, const bitvec *marks, const perm *p);
void put_zero_1x1s_to_end(const smat *A, perm *p, const bitvec *marks);
void enforce_2x2_blocking_order(const smat *A, perm *p, const permcycle *cycles);

/* ------------------------------------------------------------ preconditioners */

/* The 30 selection names with their create functions, in table order.  A row
 * whose kind is not built yet creates an object of the kind's class name
 * whose set-up fails ("Preconditioner `%s' unfeasible: not available in this
 * build.") and which cannot be applied. */
extern VELQUOR_VANT_DATA const precon_table_entry preconditioners[30];
extern VELQUOR_VANT_DATA const char vant_drop_style_names[3][32];
extern VELQUOR_VANT_DATA const Precon dummy_class;
extern VELQUOR_VANT_DATA const Precon diag_class;

/* Case-insensitive selection by name; NULL (no message) for an unknown name. */
Precon *precon_new_by_name(const char *name);
/* out := M^-1 in (a copy of in when P is NULL; out NULL: a new vector; out
 * may be in).  NULL on failure. */
vec *precon_solve(vec *out, Precon *P, vec *in);
/* out := M^-T in; a kind without a transposed solve is refused ("Preconditioner
 * doesn't support transposed solution.", NULL). */
vec *precon_solve_trans(vec *out, Precon *P, vec *in);
int precon_setup(Precon *P, smat *A);
void precon_free(Precon *P, int phase);

Precon *precon_dummy_create(void);
vec *precon_dummy(vec *out, Precon *P, vec *in);
void precon_dummy_free(Precon *P, int phase);
Precon *precon_diag_create(void);
int precon_diag_setup(Precon *P, smat *A);
/* Also the transposed apply (a diagonal is its own transpose). */
vec *precon_diag(vec *out, Precon *P, vec *in);
void precon_diag_free(Precon *P, int phase);

/* ------------------------------------------------------------------ solvers */

/* The 11 methods by name, in table order.  Rows of methods that are not
 * built yet answer -1 with status VANT_SOLVER_REFUSED. */
extern VELQUOR_VANT_DATA const solver_table_entry methods[11];
extern VELQUOR_VANT_DATA const char vant_sc_names[3][32];

/* Unknown name: error "Solver `%s' unknown, using BICGSTAB!" and BICGSTAB. */
Solver *solver_new(const char *name);
/* 1 + the row number, or 0 (solver unchanged). */
int solver_set_method_by_name(Solver *solver, const char *name);
void solver_set_maxiter(Solver *solver, int n);
double solver_set_epsilon(Solver *solver, double eps);
void solver_set_precon(Solver *solver, Precon *P);
void solver_set_param(Solver *solver, void *p);
/* A new zeroed history of maxiter entries (an earlier one is released). */
vec *solver_set_residual_history(Solver *solver);
int solver_solve(Solver *solver, smat *A, vec *x, vec *b);
void solver_free(Solver *solver);

/* Stopping criteria of the full-parameter forms: 0 relative residual
 * ||r||/||b|| < eps, 1 residual ||r|| < eps, 2 residual reduction
 * ||r|| < eps ||r0||. */
int solve_bicgstab(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_bicgstab_param(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                         int max_no_improvement, int stop_criterion, Solver *info);
int solve_sqmr(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_sqmr_param(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                     int max_no_improvement, int *status, int stop_criterion, Solver *info);
int solve_sqmr_right_param(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                           int max_no_improvement, int stop_criterion, Solver *info);
int solve_sqmr_lo_param(linop *Op, vec *x, vec *unused_vec, vec *b, Precon *P, int maxiter, double eps,
                        int unused_int, int stop_criterion, Solver *info);
int solve_sqmr_param_kaste(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                           int max_no_improvement, int *status, int stop_criterion, Solver *info);
/* Writes v to a new text file ("%24.16e" per line); 1, or 0 on failure. */
int vec_save_debug(const vec *v, int is_complex, const char *path);
int solve_pcg(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_pcg_param(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                    int max_no_improvement, int stop_criterion, Solver *info);
int solve_pcg2(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_qmr(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_qmr_param(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                    int max_no_improvement, int stop_criterion, Solver *info);
/* Not available: "QMRPACK not available.", -1. */
int solve_qmrpack(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
void gs_iter(const smat *A, vec *x, const vec *b);
void gs_iter_from_to(const smat *A, vec *x, const vec *b, int from, int to);
void sgs_iter(const smat *A, vec *x, const vec *b);
int solve_gs(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);

/* The optimizer hook: BiCGStab and SQMR call f once per step (and stop when
 * it returns nonzero) instead of their own tolerance tests; NULL removes it. */
void SetIpoptCallbackFunction(ipopt_callback_fn f);
/* flag := 1 when a callback is installed, else 0; returns 1. */
int ipopt_test_function_(int *flag);
/* result := f(n, x, r, step, norm_b, norm_r) and 1; without a callback
 * result := 0 and 0. */
int ipopt_terminate_(int *n, double *x, double *r, int *step, double *norm_b, double *norm_r, int *result);

#ifdef __cplusplus
}
#endif

#endif /* VELQUOR_VANT_H */
