// ILDLT_WS: incomplete L D L^T of a real symmetric matrix that skips
// unwanted pivots: a pivot smaller than the 1x1 threshold (small-pivot
// option 2) is not taken where it stands; its row moves behind all others,
// where it is factored once with the updates of every earlier column (or,
// in Schur mode, left in the trailing Schur complement).  2x2 pivots are
// taken by the tri-diagonal test (option 1) or by maximum dominance (option
// 3) as in the other pivoted kinds; no inverse-norm estimate is made (the
// estimate counts as 0, so inverse-based dropping keeps no entry).
//
// The factor record, solves, accessors and split are those of ILDLT_STPIV
// (real); the factorization is the shared left-looking engine with the
// WSPIV rules (precon_ildlt_stpiv_factor.cpp), set up through the helpers of
// precon_ildlt_colpiv.cpp.
#include <cstdlib>

#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ildlt/precon_ildlt_wspiv.cpp"

extern "C" {

const Precon ildlt_wspiv_class = {"ILDLT_WSPIV",
                                  ::precon_ildlt_wspiv_apply,
                                  ::precon_ildlt_wspiv_apply,
                                  ::precon_ildlt_wspiv_create,
                                  ::precon_ildlt_wspiv_setup,
                                  ::precon_ildlt_wspiv_free,
                                  nullptr,
                                  nullptr,
                                  {0.001, 10.0, 1e-8, 0.1},
                                  {0, 1, 2, 1, 0},
                                  0,
                                  0,
                                  nullptr};

}  // extern "C"

namespace velquor::vant {

Precon* precon_ildlt_wspiv_create() { return piv_kinds::create(::ildlt_wspiv_class); }

Precon* precon_ildlt_wspiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                         int max_fill_strategy, int compensation_option, vec* compens_target,
                                         double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                         perm* p) {
  return piv_kinds::create_param(::ildlt_wspiv_class, drop_style, small_pivot_option, pivot_2x2_option,
                                 max_fill_strategy, compensation_option, compens_target, drop_tol, pivot_1x1,
                                 pivot_2x2, fill_factor, p);
}

int precon_ildlt_wspiv_setup(Precon* P, smat* A) { return piv_kinds::setup(PivKind::wspiv, P, A); }

void precon_ildlt_wspiv_factorize(ildlt_piv_info* info, int drop_style, int max_fill_strategy,
                                   int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                   double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                   double kappa, vec* compens_target, int schur, const smat* A) {
  piv_kinds::factorize(PivKind::wspiv, info, drop_style, max_fill_strategy, small_pivot_option, pivot_2x2_option,
                       compensation_option, drop_tol, fill_factor, pivot_1x1, pivot_2x2, kappa, compens_target,
                       schur, A);
}

vec* precon_ildlt_wspiv_apply(vec* out, Precon* P, vec* in) { return piv_kinds::apply(P, out, in); }
vec* ildlt_wspiv_fw_bw_solve_ldlt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  return vant::ildlt_stpiv_fw_bw_solve_ldlt(info, out, in, p);
}
void ildlt_wspiv_fw_solve_l(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  piv_kinds::fw_solve_l(info, out, in, p);
}
vec* ildlt_wspiv_bw_solve_lt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  return piv_kinds::bw_solve_lt(info, out, in, p);
}
smat* precon_ildlt_wspiv_get_L(Precon* P) { return vant::precon_ildlt_stpiv_get_L(P); }
smat* precon_ildlt_wspiv_get_D(Precon* P) { return vant::precon_ildlt_stpiv_get_D(P); }
perm* precon_ildlt_wspiv_get_perm(Precon* P) { return piv_kinds::info_of(P)->perm; }
double precon_ildlt_wspiv_get_mem(Precon* P) { return piv_kinds::get_mem(P); }
ildlt_piv_info* precon_ildlt_wspiv_fc_split(ildlt_piv_info* info, unsigned k, smat** V, smat** S) {
  vant::precon_ildlt_stpiv_fc_split(info, k, V, S);
  VANT_DEBUG("Checking consistency of L... (empty rows expected)");
  (void)vant::smat_check_ia(info->L);
  (void)vant::smat_check_ja(info->L);
  VANT_DEBUG("Checking consistency of V...");
  (void)vant::smat_check_ia(*V);
  (void)vant::smat_check_ja(*V);
  return info;
}
void precon_ildlt_wspiv_free(Precon* P, int) { piv_kinds::free_kind(P); }
void precon_ildlt_wspiv_fact_free(ildlt_piv_info* info) { vant::precon_ildlt_stpiv_fact_free(info); }

}  // namespace velquor::vant
