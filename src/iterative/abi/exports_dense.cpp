// Exported C functions of the dense matrix dmat: each runs its core function
// and turns a failure into the function's failure value (NULL, -1, 0 or NaN;
// see velquor_vant.h).
#include <limits>

#include "iterative/dense/vant_dense.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

extern "C" {

// Puts a C interface over the dense matrix routines, one adapter line per function, giving the
// return type, the value returned on failure, the parameters and the arguments passed on. The
// arguments must follow the parameter order, since neighbours such as m and n share a type and the
// compiler would accept them swapped. Adapters without a result have no return value to report a
// failure with. The const qualifier tells input from output, because the order varies:
// dmat_copy_to takes its source last, smat_into_dmat takes it first. The two smat eigenvalue
// functions fail with 1, while the dmat factorizations and solves fail with -1.
VANT_ADAPT_VOID(dmat_init, (dmat *D, int m, int n), (D, m, n))
VANT_ADAPT_VOID(dmat_init_from, (dmat *D, int m, int n, double *a), (D, m, n, a))
VANT_ADAPT(dmat *, dmat_new_from, nullptr, (int m, int n, double *a), (m, n, a))
VANT_ADAPT(dmat *, dmat_new, nullptr, (int m, int n), (m, n))
VANT_ADAPT_VOID(dmat_init_value, (dmat *D, double x), (D, x))
VANT_ADAPT_VOID(dmat_clear, (dmat *D), (D))
VANT_ADAPT_VOID(dmat_ident, (dmat *A), (A))
VANT_ADAPT_VOID(dmat_free, (dmat *D), (D))
VANT_ADAPT_VOID(dmat_free_struct, (dmat *D), (D))
VANT_ADAPT(dmat *, dmat_copy, nullptr, (const dmat *A), (A))
VANT_ADAPT_VOID(dmat_copy_to, (dmat *B, const dmat *A), (B, A))
VANT_ADAPT_VOID(dmat_trans, (dmat *A), (A))
VANT_ADAPT_VOID(dmat_copy_trans_to, (dmat *B, const dmat *A), (B, A))
VANT_ADAPT_VOID(dmat_copy_to_full_from_sym, (dmat *D, const dmat *S), (D, S))
VANT_ADAPT_VOID(dmat_copy_to_sym_from_full, (dmat *S, const dmat *D), (S, D))
VANT_ADAPT_VOID(smat_into_dmat, (const smat *S, dmat *D), (S, D))
VANT_ADAPT(dmat *, dmat_get_diag_block_from_smat, nullptr, (const smat *A, int size, int start), (A, size, start))
VANT_ADAPT_VOID(dmat_from_smat, (dmat *D, const smat *A, int trans), (D, A, trans))
VANT_ADAPT_VOID(dmat_print, (const dmat *A), (A))
VANT_ADAPT(double, dmat_inf_norm, std::numeric_limits<double>::quiet_NaN(), (const dmat *A), (A))
VANT_ADAPT(int, dmat_equal, 0, (const dmat *A, const dmat *B), (A, B))
VANT_ADAPT_VOID(dmat_add, (dmat *A, const dmat *B), (A, B))
VANT_ADAPT_VOID(dmat_add_5x5, (dmat *A, const dmat *B), (A, B))
VANT_ADAPT_VOID(dmat_scale_scalar, (dmat *A, double s), (A, s))
VANT_ADAPT_VOID(dmat_scale, (dmat *A, const vec *r, const vec *c), (A, r, c))
VANT_ADAPT_VOID(dmat_scale_left, (dmat *A, const vec *v), (A, v))
VANT_ADAPT_VOID(dmat_smat_scale_right, (dmat *A, const smat *D), (A, D))
VANT_ADAPT_VOID(dmat_smat_scale_left, (dmat *A, const smat *D), (A, D))
VANT_ADAPT_VOID(dmat_gemv, (int flag, const dmat *A, const vec *x, vec *y, double alpha, double beta),
                (flag, A, x, y, alpha, beta))
VANT_ADAPT_VOID(dmat_matmul, (const dmat *A, const dmat *B, dmat *C), (A, B, C))
VANT_ADAPT_VOID(dmat_matmul_5x5, (const dmat *A, const dmat *B, dmat *C), (A, B, C))
VANT_ADAPT_VOID(dmat_gemv_blas, (int flag, const dmat *A, const vec *x, vec *y, double alpha, double beta),
                (flag, A, x, y, alpha, beta))
VANT_ADAPT_VOID(dmat_dgemm, (char ta, char tb, const dmat *A, const dmat *B, dmat *C, double alpha, double beta),
                (ta, tb, A, B, C, alpha, beta))
VANT_ADAPT_VOID(dmat_matmul_blas, (const dmat *A, const dmat *B, dmat *C), (A, B, C))
VANT_ADAPT_VOID(dmat_matmul_ABt, (const dmat *A, const dmat *B, dmat *C), (A, B, C))
VANT_ADAPT(int, dmat_lu, -1, (dmat *A), (A))
VANT_ADAPT(int, dmat_lu_solve, -1, (dmat *A, vec *x), (A, x))
VANT_ADAPT(int, dmat_invert, -1, (dmat *A), (A))
VANT_ADAPT(int, dmat_invert_sym, -1, (dmat *A), (A))
VANT_ADAPT(int, dmat_solve_least_squares, -1, (dmat *A, vec *b, double *work, int lwork), (A, b, work, lwork))
VANT_ADAPT(int, dmat_sym_eigenvalues, -1, (dmat *A, vec *w, dmat *Z), (A, w, Z))
VANT_ADAPT(int, dmat_generalized_eigenvalues, -1, (dmat *A, dmat *B, vec *eig_real, vec *eig_imag),
           (A, B, eig_real, eig_imag))
VANT_ADAPT(int, smat_eigenvalues, 1,
           (const smat *A, int nev, const char *which, vec *values, vec *vectors, vec *work),
           (A, nev, which, values, vectors, work))
VANT_ADAPT(int, smat_eigenvalues_jdbsym, 1,
           (const smat *A, int nev, const char *which, vec *values, vec *vectors, vec *work),
           (A, nev, which, values, vectors, work))

}  // extern "C"
