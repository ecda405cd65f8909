// Exported C functions of the symbolic factorizations of patterns, LSQR and
// the factorized approximate inverses XFSAI and MFSAI: each runs its core
// function and turns a failure into the function's failure value.  The
// preconditioner adapters are also what the class records point to.
#include "iterative/precond/approx_inverse/vant_fsai.hpp"
#include "common/export.hpp"
#include "iterative/sparse/vant_checked.hpp"
#include "velquor_vant.h"

extern "C" {

// Gives C callers the pattern computations, the least-squares solver with its rs variants, and two
// preconditioner kinds that share one set of entry points: create, create with parameters, setup,
// apply and free. Functions that build an object report failure as NULL, the row-pattern
// generators as -1 and rs_info_setup as 0. The pattern generators take the buffer and its capacity
// by address, so a call can replace both, and a caller must reread them afterwards instead of
// keeping an old copy of the pointer. The apply functions take the output vector first, then the
// preconditioner, then the input.
VANT_ADAPT(smat *, gen_symbolic_fact, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, gen_symbolic_inv, nullptr, (const smat *L), (L))
VANT_ADAPT(smat *, gen_symbolic_inv_approx, nullptr, (const smat *L), (L))
VANT_ADAPT(smat *, smat_symbolic_fact, nullptr, (const smat *A, const perm *p), (A, p))
VANT_ADAPT(smat *, smat_symbolic_fact_rc, nullptr, (const smat *A, const perm *p), (A, p))
VANT_ADAPT(smat *, smat_symbolic_fact_dbc, nullptr, (const smat *A, const perm *p), (A, p))

VANT_ADAPT(lsqr_param_record *, lsqr_init, nullptr, (lsqr_param_record * *param, lsqr_output_record **output),
           (param, output))
VANT_ADAPT_VOID(lsqr_free, (lsqr_param_record * param, lsqr_output_record *output), (param, output))
VANT_ADAPT_VOID(lsqr,
                (const smat *A, int transposed, vec *x, const vec *b, lsqr_param_record *param,
                 lsqr_output_record *output),
                (A, transposed, x, b, param, output))
VANT_ADAPT(rs_info *, rs_info_new, nullptr, (int n), (n))
VANT_ADAPT_VOID(rs_info_free, (rs_info * info), (info))
VANT_ADAPT(int, rs_info_setup, 0, (void), ())
VANT_ADAPT(vec *, smat_gemv_rs, nullptr,
           (const smat *A, const vec *x, vec *y, const rs_info *info, double alpha, double beta),
           (A, x, y, info, alpha, beta))
VANT_ADAPT(vec *, smat_gemv_trans_rs, nullptr,
           (const smat *A, const vec *x, vec *y, const rs_info *info, double alpha, double beta),
           (A, x, y, info, alpha, beta))
VANT_ADAPT_VOID(lsqr_rs,
                (const smat *A, int transposed, vec *x, const vec *b, lsqr_param_record *param,
                 lsqr_output_record *output, const rs_info *info),
                (A, transposed, x, b, param, output, info))

VANT_ADAPT(int, gen_row_pat, -1,
           (const smat *A, const smat_col_index *ci, int i, int **buffer, int *capacity, double pattern_tol,
            double size_factor, double size_power, int levels, const bitvec *prescribed_2x2, const bitvec *excluded,
            const perm *row_start),
           (A, ci, i, buffer, capacity, pattern_tol, size_factor, size_power, levels, prescribed_2x2, excluded,
            row_start))
VANT_ADAPT(int, gen_row_pat_inv, -1, (const smat *S, int r, int o, int **buffer, int *capacity, int kind),
           (S, r, o, buffer, capacity, kind))

VANT_ADAPT(Precon *, precon_xfsai_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_xfsai_create_param, nullptr,
           (bitvec * prescribed_2x2, perm *row_start, int levels, int pattern_kind, int solution_kind,
            double pattern_tol, double size_factor, double size_power, double pivot_eps),
           (prescribed_2x2, row_start, levels, pattern_kind, solution_kind, pattern_tol, size_factor, size_power,
            pivot_eps))
VANT_ADAPT_SETUP(Precon, precon_xfsai_setup)
VANT_ADAPT(vec *, precon_xfsai_apply, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT_VOID(precon_xfsai_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT(Precon *, precon_mfsai_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_mfsai_create_param, nullptr,
           (int levels, bitvec *prescribed_2x2, perm *row_start, int pivot_strategy, int pattern_kind,
            int solution_kind, double pattern_tol, double size_factor, double size_power, double pivot_eps),
           (levels, prescribed_2x2, row_start, pivot_strategy, pattern_kind, solution_kind, pattern_tol, size_factor,
            size_power, pivot_eps))
VANT_ADAPT_SETUP(Precon, precon_mfsai_setup)
VANT_ADAPT(vec *, precon_mfsai_apply, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT_VOID(precon_mfsai_free, (Precon * P, int phase), (P, phase))

}  // extern "C"
