// Exported C functions of the column-major dense matrix dm: each runs its
// core function and turns a failure into the function's failure value (NULL,
// -1 or 1; see velquor_vant.h).
#include "iterative/dense/vant_dm.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

extern "C" {

// Exposes the column-major matrix to C callers, from allocation through copying, products and
// orthogonalisation to solving. Apart from dm_free, which passes its double pointer straight to
// the core function, the entries go through the adapter macros. The products report failure as -1,
// but dm_check_is_factored and dm_solve_vec report it as 1.
VANT_ADAPT(dm *, dm_new, nullptr, (int m, int n), (m, n))
VELQUOR_EXPORT void dm_free(dm **A) { velquor::vant::dm_free(A); }
// The matrix is const here and the vector is not, so data can flow only from A into v. Argument
// order differs among the copies: dm_copy takes the source first, dm_copy_from_columns the
// destination.
VANT_ADAPT_VOID(dm_assign_vector, (const dm *A, vec *v, int j), (A, v, j))
VANT_ADAPT_VOID(dm_set, (dm * A, double x), (A, x))
VANT_ADAPT_VOID(dm_set_sub_matrix, (dm * A, int nrows, int ncols, int row0, int col0, double x),
                (A, nrows, ncols, row0, col0, x))
VANT_ADAPT_VOID(dm_copy, (const dm *A, dm *B), (A, B))
VANT_ADAPT_VOID(dm_copy_from_columns, (dm * B, const dm *A, const int *idx, int count), (B, A, idx, count))
VANT_ADAPT_VOID(dm_copy_sub_matrix, (const dm *A, dm *B, int nrows, int ncols, int row0, int col0),
                (A, B, nrows, ncols, row0, col0))
VANT_ADAPT(int, dm_gemm, -1, (char ta, char tb, const dm *A, const dm *B, dm *C, double alpha, double beta),
           (ta, tb, A, B, C, alpha, beta))
VANT_ADAPT(int, dm_gemv, -1, (char trans, const dm *A, const vec *x, vec *y, double alpha, double beta),
           (trans, A, x, y, alpha, beta))
VANT_ADAPT_VOID(dm_orthogonalise_vector, (const dm *A, vec *v, double *coef, int passes), (A, v, coef, passes))
VANT_ADAPT_VOID(dm_orthogonalise_column, (dm * A, int j, double *coef, int passes), (A, j, coef, passes))
VANT_ADAPT_VOID(dm_orthonormalise, (dm * A), (A))
VANT_ADAPT(int, dm_check_is_factored, 1, (dm * A), (A))
VANT_ADAPT(int, dm_solve_vec, 1, (dm * A, vec *x, char trans), (A, x, trans))

}  // extern "C"
