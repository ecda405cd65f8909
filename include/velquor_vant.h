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

#ifdef __cplusplus
}
#endif

#endif /* VELQUOR_VANT_H */
