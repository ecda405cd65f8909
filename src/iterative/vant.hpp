// Internal declarations of the iterative core: one C++ function per exported
// function, with the exported name and the same arguments (the operator slots
// smat_gemv and smat_gemv_trans take the matrix typed).  These throw on
// failure (runtime.hpp); the exported adapters in the exports_*.cpp files
// catch.  Code of the core calls these, never the exported functions; the
// files that define the adapters see both and qualify every call.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "iterative/base/runtime.hpp"
#include "velquor_vant_types.h"

namespace velquor::vant {

// The count is unsigned in vec_new and its siblings, so a negative int converts silently: -1
// arrives as 4294967295. Callers that compute a size in signed arithmetic have to check its sign
// before the call.
vec *vec_new(uint32_t n);
vec *vec_new_cpx(uint32_t n);
vec *vec_new_zero(uint32_t n, int is_complex);
vec *vec_new_zero_cpx(uint32_t n);
vec *vec_new_from(uint32_t n, double *values);
// n counts entries, not doubles. By the rule of scalars below, a complex vector with n = 3 spans 6
// doubles. scalars widens n to size_t before it doubles it, because with n = 3000000000 the
// product no longer fits the 32 bits of n.
vec *vec_new_from_cpx(uint32_t n, double *values);
void vec_init(vec *v, uint32_t n);
void vec_release(vec *v);
void vec_resize(vec *v, uint32_t n);
// dst is passed by value, so a record created for a NULL destination can reach the caller only
// through the return value. Code that may pass NULL must keep the returned pointer, not its own
// variable.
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
// f is a plain function pointer: a lambda without captures converts to it, one with captures does
// not compile. It maps one double to one double, so it never sees the two parts of a complex entry
// together.
void vec_apply_func(vec *v, double (*f)(double));
vec *vec_copy_scale_vec(vec *dst, const vec *v, const vec *s);
vec *vec_copy_scale_vec_squared(vec *dst, const vec *v, const vec *s);
vec *vec_mul(vec *dst, const vec *v1, const vec *v2);
vec *vec_add(vec *dst, const vec *v1, const vec *v2);
vec *vec_sub(vec *dst, const vec *v1, const vec *v2);
vec *vec_axpy(vec *dst, const vec *x, const vec *y, double alpha);
vec *vec_axpby(vec *dst, const vec *x, const vec *y, double a, double b);
vec *vec_axpby_cpx(vec *dst, const vec *x, const vec *y, double ar, double ai, double beta);
// Takes a single real factor, while vec_copy_scaled_cpx and vec_axpby_cpx take a pair ar, ai. A
// real argument too many or too few is a compile error here, but swapping x and y is not.
vec *vec_axpy_cpx(vec *z, const vec *x, const vec *y, double alpha);
double vec_dot(const vec *v1, const vec *v2);
// A function returning one double, as vec_dot does, has no room for a complex result, so the two
// parts come back through re and im.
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
void build_permutation(int ng, perm *labels, int32_t **starts);
permcycle *permcycle_new(uint32_t n);
permcycle *permcycle_new_copy_from(uint32_t n, uint32_t ncycles, const int32_t *elems, const int32_t *start);
permcycle *permcycle_new_from(const perm *p);
perm *permcycle_to_new_perm(const permcycle *pc);
permcycle *permcycle_split_2(const permcycle *pc);
// map and mark_1x1 are single pointers, so no new record can come back through them; the caller
// creates both before the call and keeps owning them.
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
// Only vec, perm, smat and bitvec have owner types below. Lists, queues, cycles, column indices
// and ldu factors are held by raw pointer, so a function that creates one must free it on the path
// of an exception as well as on the normal one.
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
// Indices go into the queue as uint32_t and come out as int, so an index above 2147483647 cannot
// be returned as the value that was inserted.
int pq_remove_max(prioq *pq);
int pq_get_max_index(const prioq *pq);
double pq_get_max_priority(const prioq *pq);
void pq_heap_shiftup(prioq *pq, int pos);
void pq_inc1(prioq *pq, uint32_t idx);
void pq_dec1(prioq *pq, uint32_t idx);
void prioq_clear(prioq *pq);
void pq_print(const prioq *pq);
void pq_heap_sort(const vec *v);
// For comparison with an existing record, type_code below gives 2 for complex plus 1 for
// symmetric: 0 is real general, 1 real symmetric, 2 complex general and 3 complex symmetric.
smat *smat_new(uint32_t m, uint32_t n, int type);
smat *smat_new_cpx(uint32_t m, uint32_t n, int sym);
smat *smat_new_nnz_struct(uint32_t m, uint32_t n, uint32_t nnz, int type);
smat *smat_new_nnz(uint32_t m, uint32_t n, uint32_t nnz, int type);
smat *Lmat_new_nnz(uint32_t m, uint32_t n, uint32_t base, int type);
void smat_realloc(smat *A, uint32_t nnz);
smat *smat_new_from(uint32_t m, uint32_t n, int32_t *ia, int32_t *ja, double *a, int type, int base_index);
smat *smat_new_from_cpx(uint32_t m, uint32_t n, int32_t *ia, int32_t *ja, double *a, int sym, int base_index);
void smat_to_c_indexing(smat *A);
// A record left with one-based indices does not pass smat_usable, which wants row starts beginning
// at 0 and columns within 0..n-1. Starts 1, 3, 4 are refused at the first element, so such a
// matrix has to be converted back before it is given to an iterative method.
void smat_to_fortran_indexing(smat *A);
smat *smat_copy(const smat *A);
// A record that has entries but carries no values is refused by smat_usable, so a bare structure
// has to be filled before it goes to a solver or a preconditioner set-up.
smat *smat_copy_structure(const smat *A);
smat *smat_complex_to_real(const smat *A);
smat *smat_copy_trans(const smat *A);
void smat_trans(smat *A);
void smat_free(smat *A);
// Works on any operator, not just a matrix; operator_matrix (sparse/vant_checked.hpp) finds the
// matrix behind op, or NULL if there is none. Both op and x are non-const here, so a caller
// holding const records has to use the smat_ functions instead.
vec *linop_vecmul(vec *y, linop *op, vec *x);
vec *linop_vecmul_trans(vec *y, linop *op, vec *x);
vec *linop_vecaddmul(vec *y, linop *op, vec *x);
vec *linop_vecaddmul_trans(vec *y, linop *op, vec *x);
vec *linop_calc_residual(vec *r, linop *op, vec *x, vec *b);
vec *smat_vecmul(vec *y, const smat *A, const vec *x);
vec *smat_vecmul_cpx(vec *y, const smat *A, const vec *x);
// The argument order differs from smat_vecmul: the matrix comes first and the destination y third,
// after x. Two mutable vectors passed in the wrong order still compile, and then the input is the
// one written to.
vec *smat_gemv(const smat *A, const vec *x, vec *y, double alpha, double beta);
vec *smat_gemv_trans(const smat *A, const vec *x, vec *y, double alpha, double beta);
vec *smat_vecaddmul(vec *y, const smat *A, const vec *x);
vec *smat_vecaddmul_trans(vec *y, const smat *A, const vec *x);
vec *smat_vecmul_trans(vec *y, const smat *A, const vec *x);
vec *smat_vecmul_mkl(vec *y, const smat *A, const vec *x);
vec *smat_calc_residual(vec *r, const smat *A, const vec *x, const vec *b);
vec *smat_matmul_diag_BBt(const smat *B);
vec *smat_matmul_diag_BBt_kkt(const smat *B, int k);
int smat_get_ij_elem(const smat *A, int i, int j, double *re, double *im);
int smat_get_ij_elem_ex(const smat *A, int i, int j, double *re, double *im);
vec *smat_get_diag(const smat *A);
smat *smat_add(const smat *A, const smat *B);
smat *smat_sub(const smat *A, const smat *B);
int smat_equal_structure(const smat *A, const smat *B);
// The result is a raw pointer, and the functions of this header throw on failure. A product kept
// raw across a second call leaks if that call throws; held in a SmatPtr it is released during
// unwinding.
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
int smat_check_ia(const smat *A);
int smat_check_ja(const smat *A);
int smat_check_diagonal(const smat *A);
int smat_check_structural_symmetry(const smat *A);
// Rows without entries are inconsistent too, because the row starts must increase strictly: starts
// 0, 2, 2, 3 fail at the second row. This check reports its findings as messages; smat_usable
// gives the same verdict silently, for use where no log output is wanted.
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
void sort_int_array(int32_t *a, int n);
void qsort_int(int32_t *a, int n);
void sort_row_qs(smat *A, int row, int with_values);
void sort_row_insert(smat *A, int row, int with_values);
void sort_factor_row_by_abs_value(int32_t *ind, double *val, int n, int keep, int is_complex);
void split_factor_row_by_abs_value(int32_t *ind, double *val, int n, int keep, int is_complex);
void ant_sort_eigenvalues(const double *wr, const double *wi, double *mag, int32_t *order, int n);
int sort_row_bubble(smat *A, int row, int with_values);
int qsort_real(double *a, int n);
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
void smat_to_full_structure(smat *A, int with_values, int32_t *map);
smat *smat_copy_full_structure(const smat *A, int with_values, int32_t *map);
void smat_symmetrize_structure(smat *A);
void smat_to_symmetric_structure(smat *A);
smat *smat_sym_trans_pta(const smat *A, int32_t *map);
smat *smat_copy_abs(const smat *A);
smat *smat_copy_log(const smat *A);
smat *smat_copy_log_to_full(const smat *A);
// Sorted order alone does not satisfy the consistency check, which needs strictly increasing
// columns: a row 0, 2, 2 is sorted and still refused because of its duplicate.
void smat_column_sort(smat *A);
void smat_eliminate_double_entries(smat *A);
void smat_permute_columns(smat *A, const perm *col_perm);
smat *smat_copy_permute_rows(const smat *A, const perm *row_perm);
smat *smat_copy_permute(const smat *A, const perm *p);
void smat_permute(smat *A, const perm *p);
int smat_get_num_diag_dominant_rows(const smat *A);
int smat_get_num_diag_dominant_cols(const smat *A);
// A symmetric record must hold the diagonal entry of every row to be consistent, even where its
// value is zero. A general record has no such rule; its rows only have to be non-empty.
void smat_insert_zero_diags(smat *A);
// The four blocks come back through smat ** slots as raw pointers. Put each into a SmatPtr before
// the next call that can throw, or an exception there loses them.
void smat_fc_split(const smat *A, int nf, smat **Aff, smat **Afc, smat **Acf, smat **Acc);
void smat_vert_split(const smat *A, int k, smat **top, smat **bottom);
void smat_horiz_split(const smat *A, int k, smat **left, smat **right);
void smat_split(const smat *A, int nb, const int32_t *sizes, smat **blocks);
smat *smat_ident(uint32_t n);
smat *smat_insert_at(const smat *A, const smat *B, int row0, int col0);
void smat_append_col(smat *A11, const smat *A12);
void smat_append_row(smat *A11, const smat *A21);
smat *smat_new_from_coord(uint32_t m, uint32_t nnz, const int32_t *rows, const int32_t *cols, const double *re, const double *im, int base);
void vant_cpx_sqrt(double *result, const double *z);
void smat_insert_zero_diags_cpx(smat *A);
smat *smat_cpx_to_2x2(const smat *src, int formulation);
smat *smat_2x2_to_cpx(const smat *R);


// ------------------------------------------------------------ small helpers

/// Doubles held by the n entries of a vector (two per complex entry).
inline std::size_t scalars(const vec* v) { return static_cast<std::size_t>(v->n) * (v->is_complex ? 2 : 1); }
/// Doubles per stored value of a matrix.
inline int value_width(const smat* A) { return A->is_complex ? 2 : 1; }
/// The matrix type code of a record's flags.
inline int type_code(const smat* A) { return (A->is_complex ? 2 : 0) + (A->sym ? 1 : 0); }

/// Record owners that release through the library's release functions.
struct VecDeleter {
  // noexcept matters because owners are destroyed during stack unwinding: an exception leaving
  // this operator ends the program through std::terminate. unique_ptr does not invoke it for a
  // null pointer, so an empty VecPtr costs nothing to destroy.
  void operator()(vec* v) const noexcept;
};
struct PermDeleter {
  // Named explicitly in PermPtr because the default deleter would apply plain delete to the record
  // and bypass the library's release function.
  void operator()(perm* p) const noexcept;
};
struct SmatDeleter {
  // Once a SmatPtr holds a matrix, pass it on with get(). Calling smat_free on that pointer by
  // hand would make this operator release the same record a second time, unless release() was
  // called first.
  void operator()(smat* A) const noexcept;
};
struct BitvecDeleter {
  // Has no state, like the other deleters, so an owner can be built from the raw pointer alone.
  void operator()(bitvec* b) const noexcept;
};
using VecPtr = std::unique_ptr<vec, VecDeleter>;
using PermPtr = std::unique_ptr<perm, PermDeleter>;
using SmatPtr = std::unique_ptr<smat, SmatDeleter>;
using BitvecPtr = std::unique_ptr<bitvec, BitvecDeleter>;

/// Keeps a destination created by an operation (NULL given) until the
/// operation completes; a destination given by the caller is never owned.
template <class T, class D>
struct MaybeOwned {
  // Empty for a destination the caller gave, so an exception leaves that record alive. It is
  // non-null only between adopt and release, and an exception in that span frees the created
  // record.
  std::unique_ptr<T, D> owned;
  // The record to work on in both cases, whether given or created; it is null until adopt when
  // NULL was given. It does not own, and moving the struct leaves the old copy of this address
  // behind.
  T* ptr;
  // Stores the address without taking ownership. explicit keeps a raw pointer from turning into a
  // MaybeOwned unnoticed in a call.
  explicit MaybeOwned(T* given) : ptr(given) {}
  // Meant for the NULL case. A second call with a different record frees the first one, while a
  // call with the record already owned would free it and leave ptr dangling. A given destination
  // is merely replaced in ptr, not released.
  void adopt(T* created) {
    owned.reset(created);
    ptr = created;
  }
  // Call this last, once nothing can throw any more, since the created record has no owner
  // afterwards. The result of owned.release() can be dropped because ptr holds the same address.
  // With NULL given and v adopted, it empties owned and returns v; with d given, owned was already
  // empty and d comes back.
  T* release() {
    owned.release();
    return ptr;
  }
};
using DstVec = MaybeOwned<vec, VecDeleter>;
using DstPerm = MaybeOwned<perm, PermDeleter>;

}  // namespace velquor::vant
