// Exported C functions of the multilevel methods (hierarchy records, AML,
// Ruge-Stueben coarsening and interpolation, AMG, smoothed aggregation):
// each runs its core function and turns a failure into the function's
// failure value.  The preconditioner adapters are also what the class
// records point to.
#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "common/export.hpp"
#include "iterative/sparse/vant_checked.hpp"
#include "velquor_vant.h"

extern "C" {

// Gives C callers the create, setup, solve and free steps of three multilevel families, aml, amg
// and smaggr, which share the Aml record but each have their own new and free functions. An entry
// lists return type, name, failure value, parameters and the arguments passed on. Functions that
// return a pointer fail with null, solve_aml with 0, but amg_solve and smaggr_solve with -1, so
// one test does not fit all solvers. Argument order differs too: bs is fifth in
// precon_amg_create_param but first in precon_smaggr_create_param, and as both positions are int,
// a mix-up compiles silently.
VANT_ADAPT(Aml *, aml_new, nullptr, (void), ())
VANT_ADAPT_VOID(aml_free, (Aml * H), (H))
VANT_ADAPT(int, aml_param_print, 0, (const Aml *H), (H))
VANT_ADAPT_SETUP(Aml, aml_setup)
VANT_ADAPT_VOID(aml_solve, (Aml * H, vec *x, vec *b), (H, x, b))
VANT_ADAPT_VOID(aml_solve_level, (Aml * H, int l, vec *x, vec *b), (H, l, x, b))
VANT_ADAPT_VOID(smoothing, (AmlLevel * level, vec *x, vec *b, int method, int count), (level, x, b, method, count))
VANT_ADAPT(int, solve_aml, 0, (smat * A, vec *x, vec *b), (A, x, b))
VANT_ADAPT(Precon *, precon_aml_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_aml_create_param, nullptr,
           (int max_levels, int min_size, int pre_smooth, int pst_smooth, double sparsify_fact),
           (max_levels, min_size, pre_smooth, pst_smooth, sparsify_fact))
VANT_ADAPT_SETUP(Precon, precon_aml_setup)
VANT_ADAPT(vec *, precon_aml, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT_VOID(precon_aml_free, (Precon * P, int phase), (P, phase))

VANT_ADAPT(perm *, aml_coarsen_rs, nullptr, (const smat *S, double theta), (S, theta))
VANT_ADAPT(perm *, aml_get_coarsening_permutation, nullptr, (const perm *marks, int *nc), (marks, nc))
VANT_ADAPT(perm *, aml_get_block_coarsening_permutation, nullptr, (const perm *marks, int *nc, int bs),
           (marks, nc, bs))
VANT_ADAPT(perm *, aml_get_coarse_set, nullptr, (const perm *marks), (marks))
VANT_ADAPT(vec *, neg_row_inf_norms, nullptr, (const smat *A), (A))
VANT_ADAPT(vec *, neg_col_inf_norms, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, rs_standard_interpolation, nullptr,
           (const smat *A_ff, const smat *A_fc, const vec *v, double theta_neg, double theta_pos),
           (A_ff, A_fc, v, theta_neg, theta_pos))
VANT_ADAPT(smat *, exact_constant_interpolation, nullptr,
           (int *count, const smat *A_fc, const vec *v, void *unused1, void *unused2, void *unused3, double theta),
           (count, A_fc, v, unused1, unused2, unused3, theta))
VANT_ADAPT(smat *, amg_block_interpolation, nullptr,
           (const smat *A_ff, const smat *A_fc, const vec *v, int bs, double theta), (A_ff, A_fc, v, bs, theta))

VANT_ADAPT(Aml *, amg_new, nullptr, (void), ())
VANT_ADAPT_VOID(amg_free, (Aml * H), (H))
VANT_ADAPT_VOID(amg_setup_matrix, (Aml * H, smat *A, int bs), (H, A, bs))
VANT_ADAPT(double, amg_solve_rec, -1.0, (Aml * H, int l, vec *x, vec *b, int step), (H, l, x, b, step))
VANT_ADAPT(int, amg_solve, -1, (Aml * H, vec *x, vec *b, int ignored, int max_steps, double tol),
           (H, x, b, ignored, max_steps, tol))
VANT_ADAPT(Precon *, precon_amg_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_amg_create_param, nullptr,
           (int max_levels, int min_size, int pre_smooth, int pst_smooth, int bs, double strong_pos),
           (max_levels, min_size, pre_smooth, pst_smooth, bs, strong_pos))
VANT_ADAPT_SETUP(Precon, precon_amg_setup)
VANT_ADAPT(vec *, precon_amg, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT_VOID(precon_amg_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT_VOID(save_level_mat, (const smat *A, const char *format, int level), (A, format, level))

VANT_ADAPT(Aml *, smaggr_new, nullptr, (void), ())
VANT_ADAPT_VOID(smaggr_free, (Aml * H), (H))
VANT_ADAPT_VOID(smaggr_setup_matrix, (Aml * H, smat *A, int bs), (H, A, bs))
VANT_ADAPT(double, smaggr_solve_rec, -1.0, (Aml * H, int l, vec *x, vec *b), (H, l, x, b))
VANT_ADAPT(int, smaggr_solve, -1, (Aml * H, vec *x, vec *b, int ignored, int max_steps, double tol),
           (H, x, b, ignored, max_steps, tol))
VANT_ADAPT(perm *, aml_aggregate_vmb, nullptr, (const smat *A, int *na, double eps), (A, na, eps))
VANT_ADAPT(smat *, aml_build_tentative_prolong, nullptr, (int n, int na, const perm *aggregates), (n, na, aggregates))
VANT_ADAPT(smat *, aml_build_tentative_block_prolong, nullptr, (int np, int na, const perm *aggregates, int bs),
           (np, na, aggregates, bs))
VANT_ADAPT(smat *, aml_build_aggregate_vmb_prolong, nullptr, (const smat *A, const smat *P0, double eps, double omega),
           (A, P0, eps, omega))
VANT_ADAPT(Precon *, precon_smaggr_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_smaggr_create_param, nullptr,
           (int bs, int max_levels, int min_size, int pre_smooth, int pst_smooth, double sparsify_fact,
            double sparsify_base, double omega),
           (bs, max_levels, min_size, pre_smooth, pst_smooth, sparsify_fact, sparsify_base, omega))
VANT_ADAPT_SETUP(Precon, precon_smaggr_setup)
VANT_ADAPT(vec *, precon_smaggr_apply, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT_VOID(precon_smaggr_free, (Precon * P, int phase), (P, phase))

}  // extern "C"
