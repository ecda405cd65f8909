// Exported C functions of the inverse-norm estimators, the direct-solver
// handle, the ILUC, ILUT, LU, CP_DIRECT, MPS_DIAG, ILDLT_STPIV, MILDLT,
// ILDLT_CP, ILDLT_WS and PARILDLT kinds and the iterative mode: each runs its core function and turns a
// failure into the function's failure value (NULL, 0, -1 or NaN; see
// velquor_vant.h).  The class records and the direct-solver handle's slots
// point to these adapters.
#include <limits>

#include "iterative/dense/vant_condest.hpp"
#include "iterative/mode/vant_direct.hpp"
#include "iterative/precond/ilu/vant_ilu.hpp"
#include "iterative/mode/vant_mode.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "common/export.hpp"
#include "iterative/sparse/vant_checked.hpp"
#include "velquor_vant.h"

namespace {
// Offers C callers condition estimation, direct solving through a handle, a family of
// incomplete-factorization preconditioners and the parameter-driven iterative mode. The delayed
// estimators work in two steps: an estimate call hands back its x values through pointers, and the
// matching commit call takes those values as input. The skipped pair has the same signatures, so
// it can stand in wherever the real pair is called through function pointers. The direct solver
// passes one handle from analysis to factorization, solve and free. Failure values differ by
// function: vant_velquor_analyse_fct uses 0, the solves -1 and IterativeVantScalar 3.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
}

extern "C" {

// inverse-norm estimators
VANT_ADAPT(double, condest_L_k, nan_value, (const smat *L, vec *est, vec *p, unsigned k), (L, est, p, k))
VANT_ADAPT(double, condest_L, nan_value, (const smat *L), (L))
VANT_ADAPT(double, condest_L_simple, nan_value, (const smat *L), (L))
VANT_ADAPT(double, condest_L_k_indexed, nan_value,
           (const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch, unsigned k, double *x_out),
           (idx, vals, count, p, touch, k, x_out))
VANT_ADAPT_VOID(condest_L_k_indexed_undo,
                (const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch, unsigned k, double x),
                (idx, vals, count, p, touch, k, x))
VANT_ADAPT(double, condest_U_k_indexed, nan_value,
           (const uint32_t *idx, const double *vals, unsigned count, vec *est, vec *p, unsigned k, double f),
           (idx, vals, count, est, p, k, f))
VANT_ADAPT(double, condest_L_k_delayed, nan_value,
           (const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch, unsigned k, double *x_out,
            unsigned offset),
           (idx, vals, count, p, touch, k, x_out, offset))
VANT_ADAPT_VOID(condest_L_k_delayed_undo,
                (const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch, unsigned k, double x,
                 unsigned offset),
                (idx, vals, count, p, touch, k, x, offset))
VANT_ADAPT(double, cond_Lk11_delayed_est, nan_value,
           (const uint32_t *idx, const double *vals, unsigned count, int strategy, vec *p, perm *touch, double bound,
            unsigned k, double *x_out, unsigned offset, double *est_out, int is_complex),
           (idx, vals, count, strategy, p, touch, bound, k, x_out, offset, est_out, is_complex))
VANT_ADAPT_VOID(cond_Lk11_delayed_commit,
                (const uint32_t *idx, const double *vals, unsigned count, vec *p, perm *touch, unsigned k,
                 const double *x, unsigned offset, int is_complex),
                (idx, vals, count, p, touch, k, x, offset, is_complex))
VANT_ADAPT(double, cond_Lk22_delayed_est, nan_value,
           (const uint32_t *idx, const double *vals1, const double *vals2, unsigned count, int strategy, vec *p,
            perm *touch, double bound, unsigned k, double *x1_out, double *x2_out, unsigned offset, double *est1_out,
            double *est2_out, int is_complex),
           (idx, vals1, vals2, count, strategy, p, touch, bound, k, x1_out, x2_out, offset, est1_out, est2_out,
            is_complex))
VANT_ADAPT_VOID(cond_Lk22_delayed_commit,
                (const uint32_t *idx, const double *vals1, const double *vals2, unsigned count, vec *p, perm *touch,
                 unsigned k, const double *x1, const double *x2, unsigned offset, int is_complex),
                (idx, vals1, vals2, count, p, touch, k, x1, x2, offset, is_complex))

// Stand-ins of the estimate and commit steps when estimation is off.
VELQUOR_EXPORT double cond_Lk11_skipped_est(const uint32_t *, const double *, unsigned, int, vec *, perm *, double,
                                            unsigned, double *, unsigned, double *, int) {
  // Zero is below any positive bound, so for a bound of 10 the comparison 0.0 > 10 is false and
  // the step does not look too large. It also differs from the NaN that the real estimator returns
  // on failure, so a check with isnan does not take a skipped estimate for a failed one. None of
  // the arguments is read or written: the two output pointers may be null, and whatever they point
  // to keeps its earlier value. A caller that reads those outputs after a skipped estimate must
  // therefore have set them beforehand.
  return 0.0;
}
// Does nothing, so the vector and the permutation handed in keep the state they had before the
// step. It belongs with cond_Lk11_skipped_est, which leaves its x output unwritten. Pairing that
// estimate with cond_Lk11_delayed_commit instead would pass on an x that no estimate had set, so
// both function pointers have to be switched together. The parameter types and their order repeat
// those of the real commit, and a change to one signature has to be made in the other for them to
// stay interchangeable.
VELQUOR_EXPORT void cond_Lk11_skipped_commit(const uint32_t *, const double *, unsigned, vec *, perm *, unsigned,
                                             const double *, unsigned, int) {}
// Counterpart of cond_Lk22_delayed_est with the same parameter types in the same order: one index
// array shared by two value arrays of a single count, then two x outputs and two estimate outputs.
// Keep the signatures equal when either changes, since a function pointer of one type cannot hold
// both otherwise. The parameters are unnamed because the body uses none of them, which also avoids
// warnings about unused parameters.
VELQUOR_EXPORT double cond_Lk22_skipped_est(const uint32_t *, const double *, const double *, unsigned, int, vec *,
                                            perm *, double, unsigned, double *, double *, unsigned, double *,
                                            double *, int) {
  // One zero covers both value arrays, and the four output pointers are left alone, so neither x
  // value nor either separate estimate is set here. Code that looks at the two estimates
  // individually needs its own starting values; with both preset to 0, for example, they still
  // read 0 after the call. As in the single-column form, zero is an ordinary finite number and
  // cannot be confused with the NaN that signals failure.
  return 0.0;
}
// Leaves the vector and permutation unchanged and never dereferences the two x pointers, which
// matters because cond_Lk22_skipped_est does not fill them. Use it only together with that
// estimate: the real commit takes x1 and x2 as inputs and would receive values that were never
// computed. Since neither skipped function touches shared state, a run of such pairs leaves no
// trace, whatever the number of steps or the value of the index k.
VELQUOR_EXPORT void cond_Lk22_skipped_commit(const uint32_t *, const double *, const double *, unsigned, vec *,
                                             perm *, unsigned, const double *, const double *, unsigned, int) {}

// direct-solver handle
VANT_ADAPT(direct_factorization *, direct_factorization_new, nullptr, (void), ())
VANT_ADAPT(direct_factorization *, direct_factorize, nullptr, (smat * A), (A))
VANT_ADAPT(direct_factorization *, direct_factorize_using, nullptr, (smat * A, const char *solver_name),
           (A, solver_name))
VANT_ADAPT(int, direct_solve, -1, (direct_factorization * h, vec *x, vec *b), (h, x, b))
VANT_ADAPT(int, direct_solve_multiple_rhs, -1, (direct_factorization * h, int nrhs, double *x, double *b),
           (h, nrhs, x, b))
VANT_ADAPT_VOID(direct_free, (direct_factorization * h), (h))
VANT_ADAPT(int, direct_fact_solve, -1, (smat * A, vec *x, vec *b), (A, x, b))
VANT_ADAPT(int, direct_fact_solve_using, -1, (smat * A, vec *x, vec *b, const char *solver_name),
           (A, x, b, solver_name))
VANT_ADAPT(direct_factorization *, vant_velquor_analyse_iparam, nullptr,
           (smat * A, const char *options, int message_level), (A, options, message_level))
VANT_ADAPT(direct_factorization *, vant_velquor_analyse, nullptr, (smat * A), (A))
VANT_ADAPT(direct_factorization *, vant_velquor_setup, nullptr, (smat * A, const perm *p), (A, p))
VANT_ADAPT(int, vant_velquor_analyse_fct, 0, (direct_factorization * h, smat *A), (h, A))
VANT_ADAPT(int, vant_velquor_factorize, -1, (direct_factorization * h, smat *A), (h, A))
VANT_ADAPT(int, vant_velquor_solve, -1, (direct_factorization * h, vec *x, vec *b), (h, x, b))
VANT_ADAPT(int, vant_velquor_solve_multiple_rhs, -1, (direct_factorization * h, int nrhs, double *x, double *b),
           (h, nrhs, x, b))
VANT_ADAPT(int, vant_velquor_solve_iterative, -1, (direct_factorization * h, vec *x, vec *b), (h, x, b))
VANT_ADAPT(int, vant_velquor_fact_solve, -1, (smat * A, vec *x), (A, x))
VANT_ADAPT_VOID(vant_velquor_free, (direct_factorization * h), (h))
VANT_ADAPT_VOID(velquor_print_solv_stats, (const direct_solver_state *state), (state))

// ILUC, ILUT, LU, CP_DIRECT, MPS_DIAG
VANT_ADAPT(Precon *, precon_iluc_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_iluc_create_param, nullptr,
           (int drop_style, int max_fill_strategy, double drop_tol, double fill_factor, double pivot_threshold),
           (drop_style, max_fill_strategy, drop_tol, fill_factor, pivot_threshold))
VANT_ADAPT_SETUP(Precon, precon_iluc_setup)
VANT_ADAPT(vec *, precon_iluc, nullptr, (vec * x, Precon *P, vec *b), (x, P, b))
VANT_ADAPT_VOID(precon_iluc_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT(Precon *, precon_ilut_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_ilut_create_param, nullptr, (int lfil, double droptol), (lfil, droptol))
VANT_ADAPT_SETUP(Precon, precon_ilut_setup)
VANT_ADAPT(vec *, precon_ilut, nullptr, (vec * x, Precon *P, vec *b), (x, P, b))
VANT_ADAPT_VOID(precon_ilut_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT_VOID(ilut_qsplit, (double *values, int32_t *indices, int n, int ncut), (values, indices, n, ncut))
VANT_ADAPT(Precon *, precon_lu_create, nullptr, (void), ())
VANT_ADAPT_SETUP(Precon, precon_lu_setup)
VANT_ADAPT(vec *, precon_lu, nullptr, (vec * x, Precon *P, vec *b), (x, P, b))
VANT_ADAPT_VOID(precon_lu_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT(Precon *, precon_cp_direct_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_cp_direct_create_param, nullptr, (int k), (k))
VANT_ADAPT_SETUP(Precon, precon_cp_direct_setup)
VANT_ADAPT(vec *, precon_cp_direct, nullptr, (vec * x, Precon *P, vec *b), (x, P, b))
VANT_ADAPT_VOID(precon_cp_direct_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT(Precon *, precon_mps_diag_create, nullptr, (void), ())
VANT_ADAPT_SETUP(Precon, precon_mps_diag_setup)
VANT_ADAPT(vec *, precon_mps_diag, nullptr, (vec * x, Precon *P, vec *b), (x, P, b))
VANT_ADAPT_VOID(precon_mps_diag_free, (Precon * P, int phase), (P, phase))

// ILDLT_STPIV and MILDLT
VANT_ADAPT(Precon *, precon_ildlt_stpiv_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_ildlt_stpiv_create_param, nullptr,
           (int drop_style, int small_pivot_option, int pivot_2x2_option, int max_fill_strategy,
            int compensation_option, vec *compens_target, double drop_tol, double pivot_1x1, double pivot_2x2,
            double fill_factor, perm *p, int is_complex),
           (drop_style, small_pivot_option, pivot_2x2_option, max_fill_strategy, compensation_option, compens_target,
            drop_tol, pivot_1x1, pivot_2x2, fill_factor, p, is_complex))
VANT_ADAPT_SETUP(Precon, precon_ildlt_stpiv_setup)
VANT_ADAPT(vec *, precon_ildlt_stpiv_apply, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT(vec *, ildlt_stpiv_fw_bw_solve_ldlt, nullptr,
           (ildlt_piv_info * info, vec *out, const vec *in, const perm *p), (info, out, in, p))
VANT_ADAPT_VOID(ildlt_stpiv_fw_solve_l, (ildlt_piv_info * info, vec *out, const vec *in, const perm *p),
                (info, out, in, p))
VANT_ADAPT(vec *, ildlt_stpiv_bw_solve_lt, nullptr, (ildlt_piv_info * info, vec *out, const vec *in, const perm *p),
           (info, out, in, p))
VANT_ADAPT(smat *, precon_ildlt_stpiv_get_L, nullptr, (Precon * P), (P))
VANT_ADAPT(smat *, precon_ildlt_stpiv_get_D, nullptr, (Precon * P), (P))
VANT_ADAPT(perm *, precon_ildlt_stpiv_get_perm, nullptr, (Precon * P), (P))
VANT_ADAPT(double, precon_ildlt_stpiv_get_mem, nan_value, (Precon * P), (P))
VANT_ADAPT(ildlt_piv_info *, precon_ildlt_stpiv_fc_split, nullptr,
           (ildlt_piv_info * info, unsigned k, smat **V, smat **S), (info, k, V, S))
VANT_ADAPT_VOID(precon_ildlt_stpiv_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT_VOID(precon_ildlt_stpiv_fact_free, (ildlt_piv_info * info), (info))
VANT_ADAPT_VOID(precon_ildlt_stpiv_factorize,
                (ildlt_piv_info * info, int drop_style, int max_fill_strategy, int small_pivot_option,
                 int pivot_2x2_option, int compensation_option, double drop_tol, double fill_factor, double pivot_1x1,
                 double pivot_2x2, double kappa, vec *compens_target, int estimator_strategy, int schur,
                 const smat *A),
                (info, drop_style, max_fill_strategy, small_pivot_option, pivot_2x2_option, compensation_option,
                 drop_tol, fill_factor, pivot_1x1, pivot_2x2, kappa, compens_target, estimator_strategy, schur, A))
VANT_ADAPT(Precon *, precon_mildlt_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_mildlt_create_param, nullptr,
           (int drop_style, int preordering, int max_levels, int min_level_size, int max_fill_strategy,
            int compensation_option, double kappa, double fill_factor, double drop_tol, double schur_drop_tol,
            double pivot_1x1, double pivot_2x2, vec *compens_target, unsigned estimator_strategy,
            int small_pivot_option, int pivot_2x2_option, int is_complex),
           (drop_style, preordering, max_levels, min_level_size, max_fill_strategy, compensation_option, kappa,
            fill_factor, drop_tol, schur_drop_tol, pivot_1x1, pivot_2x2, compens_target, estimator_strategy,
            small_pivot_option, pivot_2x2_option, is_complex))
VANT_ADAPT_SETUP(Precon, precon_mildlt_setup)
VANT_ADAPT(vec *, precon_mildlt_apply, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT_VOID(mildlt_solve_rec, (int depth, vec *out, Precon *P, vec *in), (depth, out, P, in))
VANT_ADAPT_VOID(precon_mildlt_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT(double, precon_mildlt_get_mem, nan_value, (Precon * P), (P))

// ILDLT_CP
VANT_ADAPT(Precon *, precon_ildlt_colpiv_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_ildlt_colpiv_create_param, nullptr,
           (int drop_style, int small_pivot_option, int pivot_2x2_option, int max_fill_strategy,
            int compensation_option, vec *compens_target, double drop_tol, double pivot_1x1, double pivot_2x2,
            double fill_factor, perm *p),
           (drop_style, small_pivot_option, pivot_2x2_option, max_fill_strategy, compensation_option, compens_target,
            drop_tol, pivot_1x1, pivot_2x2, fill_factor, p))
VANT_ADAPT_SETUP(Precon, precon_ildlt_colpiv_setup)
VANT_ADAPT_VOID(precon_ildlt_colpiv_factorize,
                (ildlt_piv_info * info, int drop_style, int max_fill_strategy, int small_pivot_option,
                 int pivot_2x2_option, int compensation_option, double drop_tol, double fill_factor,
                 double pivot_1x1, double pivot_2x2, double kappa, vec *compens_target, int schur, const smat *A),
                (info, drop_style, max_fill_strategy, small_pivot_option, pivot_2x2_option, compensation_option,
                 drop_tol, fill_factor, pivot_1x1, pivot_2x2, kappa, compens_target, schur, A))
VANT_ADAPT(vec *, precon_ildlt_colpiv_apply, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT(vec *, ildlt_colpiv_fw_bw_solve_ldlt, nullptr,
           (ildlt_piv_info * info, vec *out, const vec *in, const perm *p), (info, out, in, p))
VANT_ADAPT_VOID(ildlt_colpiv_fw_solve_l, (ildlt_piv_info * info, vec *out, const vec *in, const perm *p),
                (info, out, in, p))
VANT_ADAPT(vec *, ildlt_colpiv_bw_solve_lt, nullptr, (ildlt_piv_info * info, vec *out, const vec *in, const perm *p),
           (info, out, in, p))
VANT_ADAPT(smat *, precon_ildlt_colpiv_get_L, nullptr, (Precon * P), (P))
VANT_ADAPT(smat *, precon_ildlt_colpiv_get_D, nullptr, (Precon * P), (P))
VANT_ADAPT(perm *, precon_ildlt_colpiv_get_perm, nullptr, (Precon * P), (P))
VANT_ADAPT(double, precon_ildlt_colpiv_get_mem, nan_value, (Precon * P), (P))
VANT_ADAPT(ildlt_piv_info *, precon_ildlt_colpiv_fc_split, nullptr,
           (ildlt_piv_info * info, unsigned k, smat **V, smat **S), (info, k, V, S))
VANT_ADAPT_VOID(precon_ildlt_colpiv_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT_VOID(precon_ildlt_colpiv_fact_free, (ildlt_piv_info * info), (info))

// ILDLT_WS
VANT_ADAPT(Precon *, precon_ildlt_wspiv_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_ildlt_wspiv_create_param, nullptr,
           (int drop_style, int small_pivot_option, int pivot_2x2_option, int max_fill_strategy,
            int compensation_option, vec *compens_target, double drop_tol, double pivot_1x1, double pivot_2x2,
            double fill_factor, perm *p),
           (drop_style, small_pivot_option, pivot_2x2_option, max_fill_strategy, compensation_option, compens_target,
            drop_tol, pivot_1x1, pivot_2x2, fill_factor, p))
VANT_ADAPT_SETUP(Precon, precon_ildlt_wspiv_setup)
VANT_ADAPT_VOID(precon_ildlt_wspiv_factorize,
                (ildlt_piv_info * info, int drop_style, int max_fill_strategy, int small_pivot_option,
                 int pivot_2x2_option, int compensation_option, double drop_tol, double fill_factor,
                 double pivot_1x1, double pivot_2x2, double kappa, vec *compens_target, int schur, const smat *A),
                (info, drop_style, max_fill_strategy, small_pivot_option, pivot_2x2_option, compensation_option,
                 drop_tol, fill_factor, pivot_1x1, pivot_2x2, kappa, compens_target, schur, A))
VANT_ADAPT(vec *, precon_ildlt_wspiv_apply, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT(vec *, ildlt_wspiv_fw_bw_solve_ldlt, nullptr,
           (ildlt_piv_info * info, vec *out, const vec *in, const perm *p), (info, out, in, p))
VANT_ADAPT_VOID(ildlt_wspiv_fw_solve_l, (ildlt_piv_info * info, vec *out, const vec *in, const perm *p),
                (info, out, in, p))
VANT_ADAPT(vec *, ildlt_wspiv_bw_solve_lt, nullptr, (ildlt_piv_info * info, vec *out, const vec *in, const perm *p),
           (info, out, in, p))
VANT_ADAPT(smat *, precon_ildlt_wspiv_get_L, nullptr, (Precon * P), (P))
VANT_ADAPT(smat *, precon_ildlt_wspiv_get_D, nullptr, (Precon * P), (P))
VANT_ADAPT(perm *, precon_ildlt_wspiv_get_perm, nullptr, (Precon * P), (P))
VANT_ADAPT(double, precon_ildlt_wspiv_get_mem, nan_value, (Precon * P), (P))
VANT_ADAPT(ildlt_piv_info *, precon_ildlt_wspiv_fc_split, nullptr,
           (ildlt_piv_info * info, unsigned k, smat **V, smat **S), (info, k, V, S))
VANT_ADAPT_VOID(precon_ildlt_wspiv_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT_VOID(precon_ildlt_wspiv_fact_free, (ildlt_piv_info * info), (info))

// PARILDLT
VANT_ADAPT(Precon *, precon_parildlt_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_parildlt_create_param, nullptr,
           (perm * ddist, int ipar5, int drop_style, int small_pivot_option, int ipar3, int estimator_strategy,
            double drop_tol, double pivot_1x1, double dpar3, double fill_factor, int max_fill_strategy, perm *p),
           (ddist, ipar5, drop_style, small_pivot_option, ipar3, estimator_strategy, drop_tol, pivot_1x1, dpar3,
            fill_factor, max_fill_strategy, p))
VANT_ADAPT_SETUP(Precon, precon_parildlt_setup)
VANT_ADAPT(int, precon_parildlt_factorize, 0, (Precon * P, smat *A, perm *ddist), (P, A, ddist))
VANT_ADAPT(vec *, precon_parildlt_apply, nullptr, (vec * out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT(vec *, parildlt_fw_bw_solve_ldlt, nullptr, (void *info, vec *out, const vec *in, const perm *p),
           (info, out, in, p))
VANT_ADAPT_VOID(parildlt_subtree_preorder, (int root, int count, int *out, int *counter),
                (root, count, out, counter))
VANT_ADAPT_VOID(parildlt_subtree_postorder, (int root, int count, int *out, int *counter),
                (root, count, out, counter))
VANT_ADAPT(smat *, precon_parildlt_get_L, nullptr, (Precon * P), (P))
VANT_ADAPT(smat *, precon_parildlt_get_D, nullptr, (Precon * P), (P))
VANT_ADAPT(perm *, precon_parildlt_get_perm, nullptr, (Precon * P), (P))
VANT_ADAPT(double, precon_parildlt_get_mem, nan_value, (Precon * P), (P))
VANT_ADAPT_VOID(precon_parildlt_free, (Precon * P, int phase), (P, phase))
VANT_ADAPT_VOID(precon_parildlt_fact_free, (void *info), (info))

// the iterative mode
VANT_ADAPT(int, InitVantPars, 0, (int flag, VantPars *pars), (flag, pars))
VANT_ADAPT(int, SetVantPars, 0,
           (VantPars * pars, int solver_code, int max_iters, int max_iters_no_improvement, int restart,
            int stop_criterion, double eps, double drop_tol, int extra_option, int scaling, int precon_code,
            int fill_factor, int fill_max_mode, int verbosity),
           (pars, solver_code, max_iters, max_iters_no_improvement, restart, stop_criterion, eps, drop_tol,
            extra_option, scaling, precon_code, fill_factor, fill_max_mode, verbosity))
VANT_ADAPT(int, FreeVantPars, 0, (VantPars * pars), (pars))
VANT_ADAPT(int, IterativeVantScalar, 3,
           (int unused, VantPars *pars, int n, int is_complex, int matrix_type, int32_t *ia, int32_t *ja, double *a,
            double *b, int phase, int solution_into_b, double *x, VantInfo *info, const int *expected_neg,
            int *pos_out, int *neg_out, int *perturbed_out, int *nnz_out, double *residual_out,
            int *iterations_out),
           (unused, pars, n, is_complex, matrix_type, ia, ja, a, b, phase, solution_into_b, x, info, expected_neg,
            pos_out, neg_out, perturbed_out, nnz_out, residual_out, iterations_out))

}  // extern "C"
