// Exported C functions of the block matrices sbmat and bmat: each runs its
// core function and turns a failure into the function's failure value.
#include "iterative/precond/block/vant_block.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

extern "C" {

// Defines the C entry points for building, converting, scaling, multiplying, checking and printing
// block matrices, with one macro line per function and no logic of its own. A VANT_ADAPT line
// gives the return type, the name, the failure value, the parameter list and the arguments passed
// on; the last two are parenthesized so that their commas stay inside one macro argument, and they
// must agree in order. Functions returning a pointer fail with nullptr and those returning int
// with 0, so callers should test a pointer before using it. VANT_ADAPT_VOID lines have no failure
// value, so their callers get no sign of failure from a return value.
VANT_ADAPT(sbmat *, sbmat_new, nullptr, (const smat *A, int nb, const int *bsizes), (A, nb, bsizes))
VANT_ADAPT_VOID(smat_find_blocks, (const smat *A, int nb, int **sizes), (A, nb, sizes))
VANT_ADAPT(sbmat *, sbmat_new_blockdim, nullptr, (const smat *A, int nb), (A, nb))
VANT_ADAPT(smat *, sbmat_to_smat, nullptr, (const sbmat *S), (S))
VANT_ADAPT_VOID(sbmat_free, (sbmat * S), (S))
VANT_ADAPT_VOID(sbmat_print_block_norms, (const sbmat *S), (S))
VANT_ADAPT_VOID(sbmat_print_block_row_sums, (const sbmat *S), (S))

VANT_ADAPT(bmat *, bmat_new, nullptr, (int m, int n, int bn, int sym), (m, n, bn, sym))
VANT_ADAPT(bmat *, bmat_new_nzb, nullptr, (int m, int n, int bn, int nzb, int sym), (m, n, bn, nzb, sym))
VANT_ADAPT(bmat *, bmat_new_from, nullptr, (int m, int n, int bn, int32_t *ia, int32_t *ja, double *a, int sym),
           (m, n, bn, ia, ja, a, sym))
VANT_ADAPT_VOID(bmat_realloc, (bmat * B, int nzb), (B, nzb))
VANT_ADAPT_VOID(bmat_free, (bmat * B), (B))
VANT_ADAPT(bmat *, bmat_new_from_smat, nullptr, (const smat *A, int bs), (A, bs))
VANT_ADAPT(smat *, bmat_to_smat, nullptr, (const bmat *B, double tol), (B, tol))
VANT_ADAPT(smat *, bmat_fake_smat, nullptr, (const bmat *B), (B))
VANT_ADAPT(bmat *, bmat_copy_full_structure, nullptr, (bmat * B, int with_values, int32_t *map), (B, with_values, map))
VANT_ADAPT(vec *, bmat_gemv, nullptr, (const bmat *B, const vec *x, vec *y, double alpha, double beta),
           (B, x, y, alpha, beta))
VANT_ADAPT(vec *, bmat_gemv_trans, nullptr, (const bmat *B, const vec *x, vec *y, double alpha, double beta),
           (B, x, y, alpha, beta))
VANT_ADAPT(vec *, bmat_get_diag_scaling, nullptr, (const bmat *B), (B))
VANT_ADAPT_VOID(bmat_scale, (bmat * B, const vec *rs, const vec *cs), (B, rs, cs))
VANT_ADAPT(int, bmat_get_ij_elem, 0, (const bmat *B, int i, int j, double *re, double *im), (B, i, j, re, im))
VANT_ADAPT(double *, bmat_get_ij_block, nullptr, (const bmat *B, int I, int J), (B, I, J))
VANT_ADAPT(int, bmat_equal, 0, (const bmat *B, const bmat *C), (B, C))
VANT_ADAPT(int, bmat_equal_smat, 0, (const bmat *B, const smat *A), (B, A))
VANT_ADAPT(int, bmat_check_ia, 0, (const bmat *B), (B))
VANT_ADAPT(int, bmat_check_ja, 0, (const bmat *B), (B))
VANT_ADAPT(int, bmat_check_structural_symmetry, 0, (const bmat *B), (B))
VANT_ADAPT_VOID(bmat_print_ij, (const bmat *B), (B))
VANT_ADAPT_VOID(bmat_print, (const bmat *B), (B))
VANT_ADAPT_VOID(bmat_print_raw, (const bmat *B), (B))

}  // extern "C"
