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
 * This header compiles as C99, C11 and C++, also after <complex.h> and the
 * other standard and POSIX headers.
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

/* ------------------------------------------------ complex sparse operations */

/* Principal square root of the pair z (real, imaginary) into result; a zero
 * imaginary part of either sign gives the root with a non-negative
 * imaginary part: sqrt(-4 - 0i) = -0 + 2i. */
void vant_cpx_sqrt(double *result, const double *z);
/* Inserts an explicit zero (0, 0) for every row below min(m, n) without a
 * stored diagonal (rows keep their order); warns "Filled in %d missing
 * COMPLEX diagonal entries." when it inserts any. */
void smat_insert_zero_diags_cpx(smat *A);
/* A = B + iC as the real matrix [[B, -C], [C, B]] (formulation 1) or
 * [[B, C], [C, -B]] (formulation 2) of order 2m.  A symmetric A gives a
 * symmetric result (upper triangle, the full C in the upper right block)
 * for formulation 2 and a general one for formulation 1; another
 * formulation is refused ("Unknown 2x2 real formulation.", NULL). */
smat *smat_cpx_to_2x2(const smat *src, int formulation);
/* The complex matrix of half the order from formulation 1: B from the left
 * half of the upper rows, C from the negated right half.  A column of the
 * right half that has no left entry in its row becomes an entry of its own
 * (real part 0); such a row also logs "c_cnt > r_cnt: %d" when its right
 * half is the longer. */
smat *smat_2x2_to_cpx(const smat *R);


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

/* ------------------------------------------------- column-major dense matrix */

/* dm: entry (i, j) at a[i + j lda]; every operation works on the leading
 * m x n block and refuses blocks outside the allocation.  Operations that
 * write values reset is_factored to 0 (writes through a column view do not).
 * dm_new: all values 0, lda = m; NULL on failure. */
dm *dm_new(int m, int n);
/* Releases values, pivots and record and sets *A to NULL (NULL ignored). */
void dm_free(dm **A);
/* v becomes a real view of column j (m entries); it owns nothing. */
void dm_assign_vector(const dm *A, vec *v, int j);
void dm_set(dm *A, double x);
void dm_set_sub_matrix(dm *A, int nrows, int ncols, int row0, int col0, double x);
/* The m x n values of A into B (each stepping by its own lda). */
void dm_copy(const dm *A, dm *B);
/* Column k of B := column idx[k] of A, k < count. */
void dm_copy_from_columns(dm *B, const dm *A, const int *idx, int count);
/* The nrows x ncols block of A at (row0, col0) into B's leading block. */
void dm_copy_sub_matrix(const dm *A, dm *B, int nrows, int ncols, int row0, int col0);
/* C = alpha op_ta(A) op_tb(B) + beta C ('N' or 'T'); 0, or -1 when refused. */
int dm_gemm(char ta, char tb, const dm *A, const dm *B, dm *C, double alpha, double beta);
/* y = alpha op(A) x + beta y; 0, or -1 when refused. */
int dm_gemv(char trans, const dm *A, const vec *x, vec *y, double alpha, double beta);
/* Modified Gram-Schmidt of v against the n columns of A, `passes` times;
 * the projections are added into coef[j] when coef is not NULL. */
void dm_orthogonalise_vector(const dm *A, vec *v, double *coef, int passes);
/* The same for column j against columns 0 .. j-1. */
void dm_orthogonalise_column(dm *A, int j, double *coef, int passes);
/* Orthonormalises the n columns in place (a zero column stays zero). */
void dm_orthonormalise(dm *A);
/* 0 when the LU factors exist or were just made; 1 when the factorization
 * failed ("WARNING: dgetrf not successful: %i" on standard output the first
 * time) or failed before. */
int dm_check_is_factored(dm *A);
/* Solves op(A) y = x in place (factorizing first when needed); 0, or 1 when
 * the factors are missing (failed factorization) or DGETRS reports an error. */
int dm_solve_vec(dm *A, vec *x, char trans);

/* ------------------------------------------------------------ block matrices */

/* sbmat: a square smat cut along nb block sizes (copied).  The blocks hold
 * A's stored entries (for a symmetric A its upper entries). */
sbmat *sbmat_new(const smat *A, int nb, const int *bsizes);
/* nb sizes A->m / nb, the last one plus the remainder; *sizes NULL is
 * allocated (free()); one status line "block %d: %d" per block. */
void smat_find_blocks(const smat *A, int nb, int **sizes);
sbmat *sbmat_new_blockdim(const smat *A, int nb);
/* The blocks joined into a new real general smat; a missing diagonal block
 * is refused ("Matrix has no diagonal block.", NULL). */
smat *sbmat_to_smat(const sbmat *S);
void sbmat_free(sbmat *S);
/* One line per block row on standard output: the 1-norm (row-sum norm) of
 * every block, 0 for a missing one. */
void sbmat_print_block_norms(const sbmat *S);
void sbmat_print_block_row_sums(const sbmat *S);

/* bmat: block compressed rows of dense bn x bn blocks (see the record). */
bmat *bmat_new(int m, int n, int bn, int sym);
bmat *bmat_new_nzb(int m, int n, int bn, int nzb, int sym);
/* Wraps the caller's arrays; bmat_free releases them with the record. */
bmat *bmat_new_from(int m, int n, int bn, int32_t *ia, int32_t *ja, double *a, int sym);
/* ja and a resized to nzb blocks; nzb 0 warns "Trying to realloc 0
 * memory." and keeps the arrays. */
void bmat_realloc(bmat *B, int nzb);
void bmat_free(bmat *B);
/* Blocks of bs x bs of an smat whose order is a multiple of bs; a symmetric
 * A gives a symmetric B whose diagonal blocks are held in full. */
bmat *bmat_new_from_smat(const smat *A, int bs);
/* The expanded real smat: tol 0 keeps every stored value (zeros included),
 * otherwise only values with tol < |value|. */
smat *bmat_to_smat(const bmat *B, double tol);
/* A pattern-only view of the block structure sharing B's ia and ja (free
 * the record alone with free()). */
smat *bmat_fake_smat(const bmat *B);
bmat *bmat_copy_full_structure(bmat *B, int with_values, int32_t *map);
/* y = alpha B x + beta y (beta 0 never reads y); returns y. */
vec *bmat_gemv(const bmat *B, const vec *x, vec *y, double alpha, double beta);
vec *bmat_gemv_trans(const bmat *B, const vec *x, vec *y, double alpha, double beta);
/* 1 / sqrt of the diagonal entries; a block row without its diagonal block
 * is refused ("Matrix has no diagonal block.", NULL). */
vec *bmat_get_diag_scaling(const bmat *B);
/* b_rc := cs_c rs_r b_rc. */
void bmat_scale(bmat *B, const vec *rs, const vec *cs);
int bmat_get_ij_elem(const bmat *B, int i, int j, double *re, double *im);
/* The values of the block in block row bi and block column bj, NULL when
 * not stored. */
double *bmat_get_ij_block(const bmat *B, int bi, int bj);
int bmat_equal(const bmat *B, const bmat *C);
int bmat_equal_smat(const bmat *B, const smat *A);
int bmat_check_ia(const bmat *B);
int bmat_check_ja(const bmat *B);
int bmat_check_structural_symmetry(const bmat *B);
void bmat_print_ij(const bmat *B);
void bmat_print(const bmat *B);
void bmat_print_raw(const bmat *B);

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

/* ------------------------------------------- by-reference reordering entries
 *
 * Every argument by reference except `given`.  The matrix is 1-based (n,
 * ia, ja, a; the symmetric entries take the upper triangle, diagonal first)
 * and is read, never written, except that smat_reordering_scaling_ scales
 * a.  perm comes back 0-based (p[old] = new), scaling as the symmetric
 * factors s (a_ij s_i s_j), blocks as 0-based block numbers of the ordered
 * positions (one per 1x1 block, one shared by both positions of a 2x2
 * block).  The output matrix (ia_out n+1, ja_out and a_out room for the
 * input's entries) is 1-based.  Result 1; 0 when the input is refused
 * (message on standard error or in the log), every output then untouched. */

/* Symmetric weighted matching with 2x2 blocks, nested dissection of the
 * condensed graph and scaling (given 0; perm, scaling and blocks written),
 * or the caller's perm and scaling (given nonzero; blocks not written); the
 * scaled, permuted matrix is returned in ia_out, ja_out, a_out. */
int smat_reordering_velquor_wsmp_(int32_t *n, int32_t *ia, int32_t *ja, double *a, int32_t *ia_out,
                                  int32_t *ja_out, double *a_out, int32_t *perm, double *scaling, int32_t *blocks,
                                  int given);
/* The same pipeline with reverse Cuthill-McKee: blocks of the computed
 * ordering, but the identity in perm, unit scaling and the unchanged
 * matrix are returned (four lines and "Set scaling to one e" on standard
 * output). */
int smat_reordering_match_rcm_(int32_t *n, int32_t *ia, int32_t *ja, double *a, int32_t *ia_out, int32_t *ja_out,
                               double *a_out, int32_t *perm, double *scaling, int32_t *blocks);
/* Symmetric matching ordering and scaling; a is scaled in place. */
int smat_reordering_scaling_(int32_t *n, int32_t *ia, int32_t *ja, double *a, int32_t *perm, double *scaling);
/* Reverse Cuthill-McKee ordering of the pattern of A + A^T (A general). */
int smat_reordering_spikercm_(int32_t *n, int32_t *ia, int32_t *ja, double *a, int32_t *perm);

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
/* Every set-up (precon_setup, each kind's own set-up function, its setup
 * slot, aml_setup) first checks the record A once, in O(m + nnz): a record
 * that smat_is_consistent rejects (row starts not from 0, not strictly
 * increasing or not ending at nnz; a column outside 0..n-1 or not strictly
 * increasing in its row; in symmetric storage an entry below the diagonal or
 * a row without its diagonal), or one with entries but no values, is refused
 * ("function: Matrix not consistent!" in the log): the set-up returns 0 and
 * an application afterwards NULL. */
int precon_setup(Precon *P, smat *A);
/* A caller outside the iterative mode passes phase -1 (release everything);
 * MILDLT keeps its object at any phase but 11, 12, 13 and -1. */
void precon_free(Precon *P, int phase);

Precon *precon_dummy_create(void);
vec *precon_dummy(vec *out, Precon *P, vec *in);
void precon_dummy_free(Precon *P, int phase);
Precon *precon_diag_create(void);
int precon_diag_setup(Precon *P, smat *A);
/* Also the transposed apply (a diagonal is its own transpose). */
vec *precon_diag(vec *out, Precon *P, vec *in);
void precon_diag_free(Precon *P, int phase);

/* Incomplete factorizations without pivoting and relaxation (the rows
 * "ILU0", "ICHOL" (class "CHOLESKY"), "ILDLT" (class "LDLT") and "SOR").
 * Set-ups return 1, or 0 after an error message when the matrix is refused
 * (wrong kind, a row without an entry at or right of its diagonal). */
extern VELQUOR_VANT_DATA const Precon ilu0_class;
extern VELQUOR_VANT_DATA const Precon cholesky_class;
extern VELQUOR_VANT_DATA const Precon ldlt_class;
extern VELQUOR_VANT_DATA const Precon sor_class;
/* ILU0: incomplete LU on A's pattern (real, full storage); factors in an
 * ldu container; a zero updated pivot fails the set-up. */
Precon *precon_ilu0_create(void);
int precon_ilu0_setup(Precon *P, smat *A);
vec *precon_ilu0(vec *x, Precon *P, vec *b);
void precon_ilu0_free(Precon *P, int phase);
/* ICHOL: G^T G ~ A (upper rows of A); ipar[0] drop style (0 diag-based,
 * 1 inverse-based, 2 infinity-norm-based), dpar[0] drop tolerance. */
Precon *precon_cholesky_create(void);
Precon *precon_cholesky_create_param(int drop_style, double drop_tol);
int precon_cholesky_setup(Precon *P, smat *A);
vec *precon_cholesky_apply(vec *x, Precon *P, vec *b);
void precon_cholesky_free(Precon *P, int phase);
/* x := (G^T G)^-1 b for an upper triangular G stored by rows, each row's
 * diagonal first (x given). */
void smat_fw_bw_solve_llt(const smat *G, vec *x, const vec *b);
/* ILDLT: L D L^T ~ A without pivoting; ipar[0], dpar[0] as ICHOL; result
 * ipar[7] = nnz(L). */
Precon *precon_ldlt_create(void);
Precon *precon_ldlt_create_param(int drop_style, double drop_tol);
int precon_ldlt_setup(Precon *P, smat *A);
vec *precon_ldlt_apply(vec *x, Precon *P, vec *b);
void precon_ldlt_free(Precon *P, int phase);
/* SOR: ipar[0] symmetric sweeps (2), dpar[0] omega (1.0), starting from x's
 * contents (a new x starts at 0).  A symmetric-stored matrix is swept in
 * full. */
Precon *precon_sor_create(void);
Precon *precon_sor_create_param(int sweeps, double omega);
int precon_sor_setup(Precon *P, smat *A);
vec *precon_sor(vec *x, Precon *P, vec *b);
void precon_sor_free(Precon *P, int phase);

/* Incomplete LDL^T with pivots in the given order: ILDLT_BK (row "ILDLT_BK";
 * 1x1 and tridiagonal 2x2 pivots) and ILDLT_PM (no row; 1x1 pivots in the
 * order of a given permutation). */
extern VELQUOR_VANT_DATA const Precon ildlt_bk_class;
extern VELQUOR_VANT_DATA const Precon ildltpm_class;
/* ILDLT_BK parameters: ipar 0 drop style (only 0 is carried out), 2 max-fill
 * strategy (1 average, 2 per row), 3 precious-marker option (no effect),
 * 4 2x2 pivoting (0 off, 1 tridiagonal); dpar 0 drop tolerance, 1 pivot
 * threshold, 2 fill factor; result ipar 7 = nnz(L).  An unknown 2x2 or
 * max-fill strategy fails the set-up with its error message. */
Precon *precon_ildlt_bk_create(void);
Precon *precon_ildlt_bk_create_param(int drop_style, int pivoting, int max_fill_strategy, int precious,
                                     double fill_factor, double drop_tol, double pivot_threshold);
int precon_ildlt_bk_setup(Precon *P, smat *A);
vec *precon_ildlt_bk_apply(vec *x, Precon *P, vec *b);
void precon_ildlt_bk_free(Precon *P, int phase);
/* The block diagonal D (symmetric storage) and the unit factor L^T by rows. */
smat *precon_ildlt_bk_get_D(Precon *P);
smat *precon_ildlt_bk_get_L(Precon *P);
/* Bytes of the factor record (0 before a set-up). */
double precon_ildlt_bk_get_mem(Precon *P);
/* ILDLT_PM parameters: ipar 0 drop style, 1 max-fill strategy; dpar 0 drop
 * tolerance, 1 fill factor; p (p[i] = new position of row i, not owned, NULL
 * for the identity); result ipar 7 = nnz(L). */
Precon *precon_ildltpm_create(void);
Precon *precon_ildltpm_create_param(int drop_style, int max_fill_strategy, perm *p, double drop_tol,
                                    double fill_factor);
int precon_ildltpm_setup(Precon *P, smat *A);
vec *precon_ildltpm_apply(vec *x, Precon *P, vec *b);
void precon_ildltpm_free(Precon *P, int phase);
double precon_ildltpm_get_mem(Precon *P);

/* Saddle-point kinds for matrices whose trailing k rows and columns are
 * constraints with a zero (2,2) block (rows "AUGBLOCK" and "SCHILDERS"). */
extern VELQUOR_VANT_DATA const Precon augblock_class;
extern VELQUOR_VANT_DATA const Precon schilders_class;
/* AUGBLOCK: diag(A11 + B^T B, I), the first block solved by PCG with
 * ILDLT_BK (300 steps, tolerance 1e-6). */
Precon *precon_augblock_create(void);
Precon *precon_augblock_create_param(void);
int precon_augblock_setup(Precon *P, smat *A);
vec *precon_augblock_apply(vec *x, Precon *P, vec *b);
void precon_augblock_free(Precon *P, int phase);
/* SCHILDERS: the constraint preconditioner [[G, B^T], [B, 0]] of the
 * implicit (Schilders) factorization; see docs/differences.md.  size: the
 * number of leading (non-constraint) unknowns, 0 to guess the constraints. */
Precon *precon_schilders_create(void);
Precon *precon_schilders_create_param(int size);
int precon_schilders_setup(Precon *P, smat *A);
vec *precon_schilders_apply(vec *x, Precon *P, vec *b);
void precon_schilders_free(Precon *P, int phase);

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
 * ||r|| < eps ||r0||.  Every method refuses (-1, status VANT_SOLVER_REFUSED)
 * a tolerance that is NaN, infinite or negative and a negative step limit,
 * stagnation limit or restart length; a NaN or infinite residual ends a run
 * at once (VANT_SOLVER_BREAKDOWN); a run reported converged has the true
 * residual b - A x of the returned x within the criterion (a method whose own
 * measure met it first goes on with a tighter test), and x_best, when given,
 * is then the converged iterate.  A run that ends without convergence reports
 * (Solver.rel_residual and its closing line) the true residual of its x,
 * ||b - A x|| / ||b|| (PCG2: ||b - A x||; SYMMLQ: of A - shift I).  Every
 * method (also through solver_solve, and solve_sqmr_lo_param on an smat's
 * own operator) first checks A once, in O(m + nnz), and refuses a record the
 * set-ups refuse (see precon_setup): -1, status VANT_SOLVER_REFUSED, x as
 * given. */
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
/* SYMMLQ solves (A - shift I) x = b, MINRES A x = b, for a symmetric A and a
 * symmetric positive definite preconditioner, from x = 0; both first check
 * that A and M act symmetrically.  The stop reason istop (-1 to 8, texts in
 * symmlq_msg / minres_msg at istop + 1) ends the log; Solver.status: istop
 * -1 to 2 converged (once the true residual ||b - A x|| / ||b|| meets eps),
 * 3 and 4 breakdown (an eigenvector, cond(A) beyond 0.1/eps, or a NaN or
 * infinite quantity, logged with the text of 4), 5 step limit, 6 to 8
 * refused (A or M not symmetric, M not positive definite, also when it maps
 * a nonzero b to 0). */
extern VELQUOR_VANT_DATA const char symmlq_msg[10][64];
extern VELQUOR_VANT_DATA const char minres_msg[10][64];
int solve_symmlq_shift(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps, double shift);
int solve_symmlq(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_minres(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_qmr(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_qmr_param(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                    int max_no_improvement, int stop_criterion, Solver *info);
/* Not available: "QMRPACK not available.", -1. */
int solve_qmrpack(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
void gs_iter(const smat *A, vec *x, const vec *b);
void gs_iter_from_to(const smat *A, vec *x, const vec *b, int from, int to);
void sgs_iter(const smat *A, vec *x, const vec *b);
int solve_gs(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);

/* Restarted GMRES(m), preconditioned from the left: residuals are
 * M^-1 (b - A x) relative to ||M^-1 b||; the table form restarts after 100
 * steps.  The preconditioner is applied into a zeroed vector and taken for
 * one fixed linear operator (AMG, whose cycle smooths with GMRES, is not:
 * use PCG or BiCGStab with it).  Every run ends by forming b - A x of its x
 * and reports ||b - A x|| / ||b||, converged or not.  maxiter 0
 * leaves x unchanged and returns 1.  Stagnation: 5 steps whose rate against
 * the cycle's start stays within 0.1 % of 1 (1 % below 1e-8), tested from
 * step 6 on, when max_no_improvement is at most that count. */
int solve_gmres(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_gmres_param(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                      int max_no_improvement, int stop_criterion, int m, Solver *info);
/* GMRES with deflated restarting GMRES-DR(m, 20), preconditioned from the
 * right: x holds u of A M^-1 u = b during the run (its content on entry is
 * the starting u) and receives M^-1 u; residuals are b - A M^-1 u relative
 * to ||b||.  A restart whose deflation fails restarts without deflation
 * (warning "GMRES-DR restart without deflation (%s)."). */
int do_gmresdr(smat *A, Precon *P, vec *b, vec *x, vec *x_best, int maxiter, double eps, int max_no_improvement,
               int stop_criterion, int m, Solver *info);
/* do_gmresdr with m = 50, criterion 0; the _param form ignores its
 * stagnation limit, criterion and restart arguments. */
int solve_gmresdr(smat *A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps);
int solve_gmresdr_param(smat *A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps,
                        int max_no_improvement, int stop_criterion, int restart, Solver *info);

/* The optimizer hook: BiCGStab and SQMR call f once per step (and stop when
 * it returns nonzero) instead of their own tolerance tests; NULL removes it. */
void SetIpoptCallbackFunction(ipopt_callback_fn f);
/* flag := 1 when a callback is installed, else 0; returns 1. */
int ipopt_test_function_(int *flag);
/* result := f(n, x, r, step, norm_b, norm_r) and 1; without a callback
 * result := 0 and 0. */
int ipopt_terminate_(int *n, double *x, double *r, int *step, double *norm_b, double *norm_r, int *result);

/* ------------------------------------------------- symbolic factorization */

/* Patterns without values.  gen_symbolic_fact: the upper factor pattern of
 * an upper-triangular pattern with every diagonal stored (rows sorted). */
smat *gen_symbolic_fact(const smat *A);
/* Pattern of L^-1 of a lower-triangular pattern L, and its one-level
 * approximation (the pattern of L + L L). */
smat *gen_symbolic_inv(const smat *L);
smat *gen_symbolic_inv_approx(const smat *L);
/* Factor pattern of P A P^T (p[old] = new) from the upper part of each
 * permuted row: sorted rows, diagonal first; with run-compressed rows (result
 * of real symmetric type); with dense leading blocks (each row's first entry
 * E means columns i..E, then the further columns unsorted). */
smat *smat_symbolic_fact(const smat *A, const perm *p);
smat *smat_symbolic_fact_rc(const smat *A, const perm *p);
smat *smat_symbolic_fact_dbc(const smat *A, const perm *p);

/* -------------------------------------------------------------------- LSQR */

/* Process-wide LSQR records for a caller's own use (NULL unless the caller
 * sets them).  The approximate-inverse set-ups (XFSAI, MFSAI, SPAIONE) use
 * records of their own and never touch these, so set-ups may run on several
 * threads at once. */
extern VELQUOR_VANT_DATA lsqr_param_record *lsqr_param;
extern VELQUOR_VANT_DATA lsqr_output_record *lsqr_output;

/* New records with the defaults into *param and *output; returns *param. */
lsqr_param_record *lsqr_init(lsqr_param_record **param, lsqr_output_record **output);
void lsqr_free(lsqr_param_record *param, lsqr_output_record *output);
/* min ||A x - b|| (transposed 0) or min ||A^T x - b||, x started from 0. */
void lsqr(const smat *A, int transposed, vec *x, const vec *b, lsqr_param_record *param,
          lsqr_output_record *output);
rs_info *rs_info_new(int n);
void rs_info_free(rs_info *info);
int rs_info_setup(void);
/* y_t := alpha sum_j a(row_lst[t], j) x[col_pos[j]] + beta y_t over the
 * selected columns j >= col_first; y NULL: a new vector. */
vec *smat_gemv_rs(const smat *A, const vec *x, vec *y, const rs_info *info, double alpha, double beta);
vec *smat_gemv_trans_rs(const smat *A, const vec *x, vec *y, const rs_info *info, double alpha, double beta);
/* lsqr on the selected submatrix (rows row_lst, columns col_mark). */
void lsqr_rs(const smat *A, int transposed, vec *x, const vec *b, lsqr_param_record *param,
             lsqr_output_record *output, const rs_info *info);

/* ------------------------------------- factorized approximate inverses */

extern VELQUOR_VANT_DATA const Precon xfsai_class;
extern VELQUOR_VANT_DATA const Precon mfsai_class;
extern VELQUOR_VANT_DATA const char xfsai_solution_names[6][32];
extern VELQUOR_VANT_DATA const char xfsai_pattern_names[3][32];
extern VELQUOR_VANT_DATA const char mfsai_pivot_names[5][32];

/* Row patterns of the approximate inverses: the matrix-exponent rule (J in
 * *buffer, grown with realloc; returns its length) and the symbolic-inverse
 * rule (kind 1 or 2). */
int gen_row_pat(const smat *A, const smat_col_index *ci, int i, int **buffer, int *capacity, double pattern_tol,
                double size_factor, double size_power, int levels, const bitvec *prescribed_2x2,
                const bitvec *excluded, const perm *row_start);
int gen_row_pat_inv(const smat *S, int r, int o, int **buffer, int *capacity, int kind);

/* XFSAI: M^-1 = Ls^T Ds Ls (private data fsai_factors).  The two references
 * stay the caller's; set-up may clear bits of prescribed_2x2. */
Precon *precon_xfsai_create(void);
Precon *precon_xfsai_create_param(bitvec *prescribed_2x2, perm *row_start, int levels, int pattern_kind,
                                  int solution_kind, double pattern_tol, double size_factor, double size_power,
                                  double pivot_eps);
int precon_xfsai_setup(Precon *P, smat *A);
vec *precon_xfsai_apply(vec *out, Precon *P, vec *in);
void precon_xfsai_free(Precon *P, int phase);
Precon *precon_mfsai_create(void);
Precon *precon_mfsai_create_param(int levels, bitvec *prescribed_2x2, perm *row_start, int pivot_strategy,
                                  int pattern_kind, int solution_kind, double pattern_tol, double size_factor,
                                  double size_power, double pivot_eps);
int precon_mfsai_setup(Precon *P, smat *A);
vec *precon_mfsai_apply(vec *out, Precon *P, vec *in);
void precon_mfsai_free(Precon *P, int phase);

/* ------------------------------------------------------ multilevel methods */

extern VELQUOR_VANT_DATA const Precon aml_class;
extern VELQUOR_VANT_DATA const Precon amg_class;
extern VELQUOR_VANT_DATA const Precon smaggr_class;
extern VELQUOR_VANT_DATA const char projection_str[2][32];
extern VELQUOR_VANT_DATA const char coarsening_str[2][32];
extern VELQUOR_VANT_DATA const char aff_inversion_str[1][32];
extern VELQUOR_VANT_DATA const char smoothing_str[3][32];
extern VELQUOR_VANT_DATA const char correction_str[2][32];

/* Hierarchy records (Aml, AmlLevel, AmlParam).  The set-ups need a real
 * square matrix with both triangles stored and keep a reference to it. */
Aml *aml_new(void);
void aml_free(Aml *H);
int aml_param_print(const Aml *H);
int aml_setup(Aml *H, smat *A);
/* One cycle from the iterate x. */
void aml_solve(Aml *H, vec *x, vec *b);
void aml_solve_level(Aml *H, int l, vec *x, vec *b);
void smoothing(AmlLevel *level, vec *x, vec *b, int method, int count);
int solve_aml(smat *A, vec *x, vec *b);
Precon *precon_aml_create(void);
Precon *precon_aml_create_param(int max_levels, int min_size, int pre_smooth, int pst_smooth, double sparsify_fact);
int precon_aml_setup(Precon *P, smat *A);
vec *precon_aml(vec *out, Precon *P, vec *in);
void precon_aml_free(Precon *P, int phase);

/* Ruge-Stueben splitting (marks: -1 undecided, -2 fine, -3 coarse) and
 * interpolation in the fine-first numbering. */
perm *aml_coarsen_rs(const smat *S, double theta);
perm *aml_get_coarsening_permutation(const perm *marks, int *nc);
perm *aml_get_block_coarsening_permutation(const perm *marks, int *nc, int bs);
perm *aml_get_coarse_set(const perm *marks);
vec *neg_row_inf_norms(const smat *A);
vec *neg_col_inf_norms(const smat *A);
smat *rs_standard_interpolation(const smat *A_ff, const smat *A_fc, const vec *v, double theta_neg,
                                double theta_pos);
smat *exact_constant_interpolation(int *count, const smat *A_fc, const vec *v, void *unused1, void *unused2,
                                   void *unused3, double theta);
smat *amg_block_interpolation(const smat *A_ff, const smat *A_fc, const vec *v, int bs, double theta);

/* AMG (Ruge-Stueben); amg_solve and smaggr_solve return the cycles run. */
Aml *amg_new(void);
void amg_free(Aml *H);
void amg_setup_matrix(Aml *H, smat *A, int bs);
double amg_solve_rec(Aml *H, int l, vec *x, vec *b, int step);
int amg_solve(Aml *H, vec *x, vec *b, int ignored, int max_steps, double tol);
Precon *precon_amg_create(void);
Precon *precon_amg_create_param(int max_levels, int min_size, int pre_smooth, int pst_smooth, int bs,
                                double strong_pos);
int precon_amg_setup(Precon *P, smat *A);
vec *precon_amg(vec *out, Precon *P, vec *in);
void precon_amg_free(Precon *P, int phase);
void save_level_mat(const smat *A, const char *format, int level);

/* Smoothed aggregation. */
Aml *smaggr_new(void);
void smaggr_free(Aml *H);
void smaggr_setup_matrix(Aml *H, smat *A, int bs);
double smaggr_solve_rec(Aml *H, int l, vec *x, vec *b);
int smaggr_solve(Aml *H, vec *x, vec *b, int ignored, int max_steps, double tol);
perm *aml_aggregate_vmb(const smat *A, int *na, double eps);
smat *aml_build_tentative_prolong(int n, int na, const perm *aggregates);
smat *aml_build_tentative_block_prolong(int np, int na, const perm *aggregates, int bs);
smat *aml_build_aggregate_vmb_prolong(const smat *A, const smat *P0, double eps, double omega);
/* SMAGGR made by name or by precon_smaggr_create coarsens by point blocks of
 * 5 unknowns (ipar[0] = 5): set ipar[0] (1 for one unknown per point) or use
 * precon_smaggr_create_param.  A block size that does not divide the order
 * is refused by the set-up (0, the cause in the log and, at a log level
 * above 0, on standard error). */
Precon *precon_smaggr_create(void);
Precon *precon_smaggr_create_param(int bs, int max_levels, int min_size, int pre_smooth, int pst_smooth,
                                   double sparsify_fact, double sparsify_base, double omega);
int precon_smaggr_setup(Precon *P, smat *A);
vec *precon_smaggr_apply(vec *out, Precon *P, vec *in);
void precon_smaggr_free(Precon *P, int phase);

/* ------------------------------------------- incremental inverse-norm estimators
 *
 * Running estimates of the growth of L^-1 while a unit lower triangular
 * factor is built column by column.  A column arrives as idx (count row
 * indices) into a dense value array vals (pairs when complex); only rows
 * beyond k take part.  p is the running vector, touch a counter per row;
 * the delayed forms address both at row + offset.  The call for column 0
 * starts a new estimation. */

/* Names of the estimator strategies 0..5 of the delayed-pivot estimates. */
extern VELQUOR_VANT_DATA const char vant_condest_strat_names[6][32];

double condest_L_k(const smat *L, vec *est, vec *p, unsigned k);
/* Prints each step's growth ("%e\n") on standard output. */
double condest_L(const smat *L);
double condest_L_simple(const smat *L);
double condest_L_k_indexed(const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch, unsigned k,
                           double *x_out);
void condest_L_k_indexed_undo(const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch,
                              unsigned k, double x);
double condest_U_k_indexed(const uint32_t *idx, const double *vals, unsigned count, vec *est, vec *p, unsigned k,
                           double f);
double condest_L_k_delayed(const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch, unsigned k,
                           double *x_out, unsigned offset);
void condest_L_k_delayed_undo(const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch,
                              unsigned k, double x, unsigned offset);
/* Estimate steps never change p; the commit applies the x they delivered
 * (one value, a pair when complex).  Complex data: strategy 3 only. */
double cond_Lk11_delayed_est(const uint32_t *idx, const double *vals, unsigned count, int strategy, vec *p,
                             perm *touch, double bound, unsigned k, double *x_out, unsigned offset, double *est_out,
                             int is_complex);
void cond_Lk11_delayed_commit(const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch,
                              unsigned k, const double *x, unsigned offset, int is_complex);
double cond_Lk22_delayed_est(const uint32_t *idx, const double *vals1, const double *vals2, unsigned count,
                             int strategy, vec *p, perm *touch, double bound, unsigned k, double *x1_out,
                             double *x2_out, unsigned offset, double *est1_out, double *est2_out, int is_complex);
void cond_Lk22_delayed_commit(const uint32_t *idx, const double *vals1, const double *vals2, unsigned count, vec *p,
                              perm *touch, unsigned k, const double *x1, const double *x2, unsigned offset,
                              int is_complex);
/* Stand-ins when estimation is off: 0.0 and nothing written. */
double cond_Lk11_skipped_est(const uint32_t *idx, const double *vals, unsigned count, int strategy, vec *p,
                             perm *touch, double bound, unsigned k, double *x_out, unsigned offset, double *est_out,
                             int is_complex);
void cond_Lk11_skipped_commit(const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch,
                              unsigned k, const double *x, unsigned offset, int is_complex);
double cond_Lk22_skipped_est(const uint32_t *idx, const double *vals1, const double *vals2, unsigned count,
                             int strategy, vec *p, perm *touch, double bound, unsigned k, double *x1_out,
                             double *x2_out, unsigned offset, double *est1_out, double *est2_out, int is_complex);
void cond_Lk22_skipped_commit(const uint32_t *idx, const double *vals1, const double *vals2, unsigned count, vec *p,
                              perm *touch, unsigned k, const double *x1, const double *x2, unsigned offset,
                              int is_complex);

/* ------------------------------------------------------ direct-solver handle
 *
 * One factorization by the library's own direct solver (the public entry,
 * called in-process).  A failure of the entry never ends the process: the
 * analysis and factorization failures give no handle (NULL) and a solve
 * failure its error value, after the message in the log.  The state's
 * thread count is OMP_NUM_THREADS (unset: the default of the call), never
 * more than the calling public call's own. */
direct_factorization *direct_factorization_new(void);
direct_factorization *direct_factorize(smat *A);
/* "VELQUOR" (any case); another name: "Direct solver %s not available!", NULL. */
direct_factorization *direct_factorize_using(smat *A, const char *solver_name);
int direct_solve(direct_factorization *h, vec *x, vec *b);
int direct_solve_multiple_rhs(direct_factorization *h, int nrhs, double *x, double *b);
void direct_free(direct_factorization *h);
int direct_fact_solve(smat *A, vec *x, vec *b);
int direct_fact_solve_using(smat *A, vec *x, vec *b, const char *solver_name);
/* options: "i:v,i:v,..." sets the 0-based iparam entry i to v ("3:-61,7:2"
 * sets iparam(4) = -61 and iparam(8) = 2); an entry outside 0..63 is
 * ignored with a warning. */
direct_factorization *vant_velquor_analyse_iparam(smat *A, const char *options, int message_level);
direct_factorization *vant_velquor_analyse(smat *A);
direct_factorization *vant_velquor_setup(smat *A, const perm *p);
int vant_velquor_analyse_fct(direct_factorization *h, smat *A);
/* 0, or the public entry's error. */
int vant_velquor_factorize(direct_factorization *h, smat *A);
int vant_velquor_solve(direct_factorization *h, vec *x, vec *b);
int vant_velquor_solve_multiple_rhs(direct_factorization *h, int nrhs, double *x, double *b);
int vant_velquor_solve_iterative(direct_factorization *h, vec *x, vec *b);
int vant_velquor_fact_solve(smat *A, vec *x);
void vant_velquor_free(direct_factorization *h);
void velquor_print_solv_stats(const direct_solver_state *state);

/* ------------------------------------------------- block-elimination solvers
 *
 * The symmetric system of order n = 2h + k with blocks (by rows) [D . B^T;
 * . H C^T; B C .], D diagonal, H (k x k) and C (h x k) dense, B (h x h)
 * sparse, solved by block elimination: B and B^T by the direct solver, the
 * Schur complement S = H + (B^-1 C)^T D (B^-1 C) by dense LU.  All
 * arguments by reference: phase 12 or 22 set up, 13 or 23 set up and
 * solve, 33 solve with the kept set-up, -1 release (reads no argument but
 * phase); any other phase does nothing.  ia, ja, a: the upper triangle
 * (1-based, diagonal first); b and x: n doubles.  The bounds entry takes
 * the dense block at rows nD .. nD+k-1 (nD: the first row with an
 * off-diagonal entry left of column h + k; none: the plain layout) and
 * reads C^T whatever its pattern.  Each entry keeps one set of factors (not
 * reentrant).  Nothing of the caller's is written but x.  Result 1; 0 after
 * a refused call (message; D not diagonal or with a zero, H, C or C^T not
 * dense, B singular, n - k odd, a solve without a set-up), which keeps no
 * factors when it was a set-up. */
int xxbremxxhyperdranel_(int32_t *phase, int32_t *n, int32_t *k, int32_t *ia, int32_t *ja, double *a, double *b,
                         double *x);
int xxbremxxhyperdranelbounds_(int32_t *phase, int32_t *n, int32_t *k, int32_t *ia, int32_t *ja, double *a,
                               double *b, double *x);

/* ------------------------------------------- incomplete LU and direct kinds */

extern VELQUOR_VANT_DATA const Precon iluc_class;
extern VELQUOR_VANT_DATA const Precon ilut_class;
extern VELQUOR_VANT_DATA const Precon lu_class;
extern VELQUOR_VANT_DATA const Precon cp_direct_class;
extern VELQUOR_VANT_DATA const Precon mps_diag_class;

Precon *precon_iluc_create(void);
Precon *precon_iluc_create_param(int drop_style, int max_fill_strategy, double drop_tol, double fill_factor,
                                 double pivot_threshold);
int precon_iluc_setup(Precon *P, smat *A);
vec *precon_iluc(vec *x, Precon *P, vec *b);
void precon_iluc_free(Precon *P, int phase);
Precon *precon_ilut_create(void);
Precon *precon_ilut_create_param(int lfil, double droptol);
int precon_ilut_setup(Precon *P, smat *A);
vec *precon_ilut(vec *x, Precon *P, vec *b);
void precon_ilut_free(Precon *P, int phase);
/* Moves the ncut pairs of largest |value| to the front (0 <= ncut < n). */
void ilut_qsplit(double *values, int32_t *indices, int n, int ncut);
Precon *precon_lu_create(void);
int precon_lu_setup(Precon *P, smat *A);
vec *precon_lu(vec *x, Precon *P, vec *b);
void precon_lu_free(Precon *P, int phase);
Precon *precon_cp_direct_create(void);
Precon *precon_cp_direct_create_param(int k);
int precon_cp_direct_setup(Precon *P, smat *A);
vec *precon_cp_direct(vec *x, Precon *P, vec *b);
void precon_cp_direct_free(Precon *P, int phase);
Precon *precon_mps_diag_create(void);
int precon_mps_diag_setup(Precon *P, smat *A);
vec *precon_mps_diag(vec *x, Precon *P, vec *b);
void precon_mps_diag_free(Precon *P, int phase);

/* ------------------------------------------------------ block preconditioners
 *
 * BLOCKLU: block forward substitution over at most four consecutive blocks,
 * x_i := ILUT_i^-1 (b_i - sum over j < i of A_ij x_j), ILUT(300, 1e-4) on
 * each diagonal block; ipar[0] the block count (3), ipar[1..4] the sizes (0).
 * The sizes must add up to the order of the matrix: the set-up refuses (0)
 * sizes that do not, the class defaults among them, with the cause in the
 * log and, at a log level above 0, on standard error. */
extern VELQUOR_VANT_DATA const Precon blocklu_class;
Precon *precon_blocklu_create(void);
/* num_blocks < 5 sizes, copied into ipar. */
Precon *precon_blocklu_create_param(int num_blocks, const int *sizes);
int precon_blocklu_setup(Precon *P, smat *A);
vec *precon_blocklu(vec *x, Precon *P, vec *b);
void precon_blocklu_free(Precon *P, int phase);

/* BLOCKGS: one sweep of a block relaxation over the grid of A's blocks;
 * ipar[0] block count (3), ipar[1] method (block_gs_method_names: 0 "GS",
 * 1 "JAC", 2 "SGS", 3 "SOR"), ipar[2] inner kind by its row in
 * `preconditioners` (7 ILUT(50, 1e-4), 10 LU; another logs "Preconditioner
 * %s not supported." and that block's step copies), dpar[0] omega of "SOR"
 * (1.0).  Without given sizes the set-up makes ipar[0] equal blocks (the
 * remainder in the last) and prints the block norms.  The apply needs x
 * (SOR relaxes from its contents; the other methods overwrite it). */
extern VELQUOR_VANT_DATA const Precon block_gs_class;
extern VELQUOR_VANT_DATA const char block_gs_method_names[4][32];
Precon *precon_block_gs_create(void);
/* Named "BLOCK-%s" by the method; sizes NULL: computed at set-up. */
Precon *precon_block_gs_create_param(int num_blocks, const int *sizes, int method, double omega);
int precon_block_gs_setup(Precon *P, smat *A);
vec *precon_block_gs(vec *x, Precon *P, vec *b);
void precon_block_gs_free(Precon *P, int phase);

/* ------------------------------------------- sparse approximate inverses
 *
 * M with A M close to I, column k from min ||A(:, J) m - e_k|| and applied
 * as x = M b (x NULL: a new vector).  A symmetric A is read in full.
 * SPAIONE: J the pattern of column k of A, solved by LSQR (step limit half
 * the longest column, at least 1; tolerances 1e-3) or, by the dense set-up,
 * by dense least squares; the transposed apply is x = M^T b.  SPAINDIAG:
 * J the band k - ipar[0] .. k + ipar[0] (ipar[0] = 1 by default; needs
 * n >= 2 ipar[0] + 1), dense least squares, only values above 1e-16 kept.
 * A rank-deficient dense problem leaves its column empty (warning). */
extern VELQUOR_VANT_DATA const Precon spaione_class;
extern VELQUOR_VANT_DATA const Precon spaindiag_class;
Precon *precon_spaione_create(void);
int precon_spaione_setup_sparse(Precon *P, smat *A);
int precon_spaione_setup_dense(Precon *P, smat *A);
vec *precon_spaione_apply(vec *x, Precon *P, vec *b);
vec *precon_spaione_apply_trans(vec *x, Precon *P, vec *b);
void precon_spaione_free(Precon *P, int phase);
Precon *precon_spaindiag_create(void);
Precon *precon_spaindiag_create_param(int n_diag);
int precon_spaindiag_setup(Precon *P, smat *A);
vec *precon_spaindiag(vec *x, Precon *P, vec *b);
void precon_spaindiag_free(Precon *P, int phase);

/* SAINV and BAINV are not part of the library: the set-up logs "SAINV is
 * not available!" (or BAINV) and returns 0; the apply logs it and returns
 * NULL with x unchanged (BAINV first prints its parameter line "n: %d, nbl:
 * %d, mformat: %d, prtyp: %d, pformat: %d" on standard output). */
extern VELQUOR_VANT_DATA const Precon sainv_class;
extern VELQUOR_VANT_DATA const Precon bainv_class;
Precon *precon_sainv_create(void);
int precon_sainv_setup(Precon *P, smat *A);
vec *precon_sainv(vec *x, Precon *P, vec *b);
void precon_sainv_free(Precon *P, int phase);
Precon *precon_bainv_create(void);
int precon_bainv_setup(Precon *P, smat *A);
vec *precon_bainv(vec *x, Precon *P, vec *b);
void precon_bainv_free(Precon *P, int phase);

/* ------------------------------- pivoted incomplete LDL^T (STPIV) and MILDLT */

extern VELQUOR_VANT_DATA const Precon ildlt_stpiv_class;
extern VELQUOR_VANT_DATA const Precon mildlt_class;

Precon *precon_ildlt_stpiv_create(void);
Precon *precon_ildlt_stpiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                        int max_fill_strategy, int compensation_option, vec *compens_target,
                                        double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                        perm *p, int is_complex);
/* Returns the entries of L (at least 1), 0 on failure. */
int precon_ildlt_stpiv_setup(Precon *P, smat *A);
vec *precon_ildlt_stpiv_apply(vec *out, Precon *P, vec *in);
vec *ildlt_stpiv_fw_bw_solve_ldlt(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
void ildlt_stpiv_fw_solve_l(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
vec *ildlt_stpiv_bw_solve_lt(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
smat *precon_ildlt_stpiv_get_L(Precon *P);
smat *precon_ildlt_stpiv_get_D(Precon *P);
perm *precon_ildlt_stpiv_get_perm(Precon *P);
double precon_ildlt_stpiv_get_mem(Precon *P);
ildlt_piv_info *precon_ildlt_stpiv_fc_split(ildlt_piv_info *info, unsigned k, smat **V, smat **S);
void precon_ildlt_stpiv_free(Precon *P, int phase);
void precon_ildlt_stpiv_fact_free(ildlt_piv_info *info);
/* Fills an empty record; a refused option or a failure leaves it empty
 * (info->L NULL) after its message. */
void precon_ildlt_stpiv_factorize(ildlt_piv_info *info, int drop_style, int max_fill_strategy,
                                  int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                  double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                  double kappa, vec *compens_target, int estimator_strategy, int schur,
                                  const smat *A);
Precon *precon_mildlt_create(void);
Precon *precon_mildlt_create_param(int drop_style, int preordering, int max_levels, int min_level_size,
                                   int max_fill_strategy, int compensation_option, double kappa, double fill_factor,
                                   double drop_tol, double schur_drop_tol, double pivot_1x1, double pivot_2x2,
                                   vec *compens_target, unsigned estimator_strategy, int small_pivot_option,
                                   int pivot_2x2_option, int is_complex);
/* A must be (real or complex) symmetric in symmetric storage (sym = 1); a
 * record in general storage is refused (0, the condition and its cause on
 * standard error). */
int precon_mildlt_setup(Precon *P, smat *A);
vec *precon_mildlt_apply(vec *out, Precon *P, vec *in);
void mildlt_solve_rec(int depth, vec *out, Precon *P, vec *in);
void precon_mildlt_free(Precon *P, int phase);
double precon_mildlt_get_mem(Precon *P);

/* ---------------------- ILDLT_CP, ILDLT_WS: column and skipped-pivot ILDL^T
 *
 * Real symmetric matrices only; the factor record is ildlt_piv_info (the
 * eigenvalue counts and is_complex unused) with the solves of STPIV.  The
 * set-up returns the entries of L (at least 1), 0 on failure (a failed
 * set-up leaves no factor, info->L NULL). */
extern VELQUOR_VANT_DATA const Precon ildlt_colpiv_class;
extern VELQUOR_VANT_DATA const Precon ildlt_wspiv_class;

Precon *precon_ildlt_colpiv_create(void);
Precon *precon_ildlt_colpiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                         int max_fill_strategy, int compensation_option, vec *compens_target,
                                         double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                         perm *p);
int precon_ildlt_colpiv_setup(Precon *P, smat *A);
void precon_ildlt_colpiv_factorize(ildlt_piv_info *info, int drop_style, int max_fill_strategy,
                                   int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                   double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                   double kappa, vec *compens_target, int schur, const smat *A);
vec *precon_ildlt_colpiv_apply(vec *out, Precon *P, vec *in);
vec *ildlt_colpiv_fw_bw_solve_ldlt(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
void ildlt_colpiv_fw_solve_l(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
vec *ildlt_colpiv_bw_solve_lt(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
smat *precon_ildlt_colpiv_get_L(Precon *P);
smat *precon_ildlt_colpiv_get_D(Precon *P);
perm *precon_ildlt_colpiv_get_perm(Precon *P);
double precon_ildlt_colpiv_get_mem(Precon *P);
ildlt_piv_info *precon_ildlt_colpiv_fc_split(ildlt_piv_info *info, unsigned k, smat **V, smat **S);
void precon_ildlt_colpiv_free(Precon *P, int phase);
void precon_ildlt_colpiv_fact_free(ildlt_piv_info *info);

Precon *precon_ildlt_wspiv_create(void);
Precon *precon_ildlt_wspiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                        int max_fill_strategy, int compensation_option, vec *compens_target,
                                        double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                        perm *p);
int precon_ildlt_wspiv_setup(Precon *P, smat *A);
void precon_ildlt_wspiv_factorize(ildlt_piv_info *info, int drop_style, int max_fill_strategy,
                                  int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                  double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                  double kappa, vec *compens_target, int schur, const smat *A);
vec *precon_ildlt_wspiv_apply(vec *out, Precon *P, vec *in);
vec *ildlt_wspiv_fw_bw_solve_ldlt(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
void ildlt_wspiv_fw_solve_l(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
vec *ildlt_wspiv_bw_solve_lt(ildlt_piv_info *info, vec *out, const vec *in, const perm *p);
smat *precon_ildlt_wspiv_get_L(Precon *P);
smat *precon_ildlt_wspiv_get_D(Precon *P);
perm *precon_ildlt_wspiv_get_perm(Precon *P);
double precon_ildlt_wspiv_get_mem(Precon *P);
ildlt_piv_info *precon_ildlt_wspiv_fc_split(ildlt_piv_info *info, unsigned k, smat **V, smat **S);
void precon_ildlt_wspiv_free(Precon *P, int phase);
void precon_ildlt_wspiv_fact_free(ildlt_piv_info *info);

/* ------------------------------------- PARILDLT: partition-tree ILDL^T
 *
 * The caller gives the ordering p (p[i] = new position of row i) and the part
 * list ddist: nparts = ddist->n / 4 (a power of two) leaves; quadruple i
 * (i < nparts - 1) describes internal node i of the heap-numbered tree
 * (children 2i+1, 2i+2): its left subtree's rows [q0, q1), its right
 * subtree's rows [q1, q2) and its separator [q2, q3] in the new order; the
 * last quadruple is not read.  nparts = 1 is one part holding every row.
 * The set-up returns 1 (0 on failure, with its message). */
extern VELQUOR_VANT_DATA const Precon parildlt_class;

Precon *precon_parildlt_create(void);
Precon *precon_parildlt_create_param(perm *ddist, int ipar5, int drop_style, int small_pivot_option, int ipar3,
                                     int estimator_strategy, double drop_tol, double pivot_1x1, double dpar3,
                                     double fill_factor, int max_fill_strategy, perm *p);
int precon_parildlt_setup(Precon *P, smat *A);
int precon_parildlt_factorize(Precon *P, smat *A, perm *ddist);
vec *precon_parildlt_apply(vec *out, Precon *P, vec *in);
vec *parildlt_fw_bw_solve_ldlt(void *info, vec *out, const vec *in, const perm *p);
void parildlt_subtree_preorder(int root, int count, int *out, int *counter);
void parildlt_subtree_postorder(int root, int count, int *out, int *counter);
smat *precon_parildlt_get_L(Precon *P);
smat *precon_parildlt_get_D(Precon *P);
perm *precon_parildlt_get_perm(Precon *P);
double precon_parildlt_get_mem(Precon *P);
void precon_parildlt_free(Precon *P, int phase);
void precon_parildlt_fact_free(void *info);

/* ---------------------------------------- iterative mode of the public entry
 *
 * Status of IterativeVantScalar (and of the solver entry's `error` in the
 * iterative mode): 0 converged (or a phase without a solve that went well);
 * 3 the input, the preconditioner or the solver cannot be used; SQMR's -100
 * step limit, -101 stagnation, -102 breakdown, -103 rho zero; -105 another
 * solver did not converge, or the true residual of the returned x misses
 * the tolerance. */
#define VANT_ITERATIVE_NOT_CONVERGED (-105)

extern VELQUOR_VANT_DATA VantPars vantPars;
extern VELQUOR_VANT_DATA VantInfo vantInfo;

int InitVantPars(int flag, VantPars *pars);
int SetVantPars(VantPars *pars, int solver_code, int max_iters, int max_iters_no_improvement, int restart,
                int stop_criterion, double eps, double drop_tol, int extra_option, int scaling, int precon_code,
                int fill_factor, int fill_max_mode, int verbosity);
int FreeVantPars(VantPars *pars);
/* ia, ja: 1-based (shifted to 0-based for the call and back on every path;
 * a column index outside 1..n is refused with status 3 before any shift);
 * the six outputs are written only when the call produced them.  b and x
 * may be one array (solved in place from a zero start, the solution put
 * into it); arrays that overlap in part are refused with status 3.  Its
 * preconditioner is one for the process (calls from several threads take
 * turns); the solver entry's iterative mode keeps one per handle, and only
 * copies its last call's parameters and figures into vantPars and vantInfo. */
int IterativeVantScalar(int unused, VantPars *pars, int n, int is_complex, int matrix_type, int32_t *ia, int32_t *ja,
                        double *a, double *b, int phase, int solution_into_b, double *x, VantInfo *info,
                        const int *expected_neg, int *pos_out, int *neg_out, int *perturbed_out, int *nnz_out,
                        double *residual_out, int *iterations_out);

#ifdef __cplusplus
}
#endif

#endif /* VELQUOR_VANT_H */
