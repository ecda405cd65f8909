// The AMG V-cycle (five steps of DIAG-preconditioned GMRES before and after
// the coarse correction on every level, the coarsest level solved by the
// direct solver), the stand-alone AMG iteration and the preconditioner's
// apply.  x and b stay in each level's own numbering; only the residual and
// the correction pass through the level's fine-first permutation.
#include <cstdlib>

#include "iterative/krylov/vant_krylov.hpp"
#include "velquor_vant.h"
#include "iterative/precond/multilevel/vant_multilevel.hpp"

#define VANT_SOURCE "src/iterative/precond/multilevel/amg_solution.cpp"

namespace velquor::vant {

namespace {

struct PreconFree {
  void operator()(Precon* P) const noexcept {
    if (P != nullptr) guard_void([&] { vant::precon_free(P, -1); });
  }
};
struct SolverFree {
  void operator()(Solver* S) const noexcept {
    if (S != nullptr) guard_void([&] { vant::solver_free(S); });
  }
};

/// Five steps of GMRES preconditioned by DIAG from the current x.
void gmres_smoothing(smat* A, vec* x, vec* b) {
  std::unique_ptr<Precon, PreconFree> D(vant::precon_new_by_name("DIAG"));
  std::unique_ptr<Solver, SolverFree> G(vant::solver_new("GMRES"));
  if (G == nullptr) refuse("Unknown solver: %s", "GMRES");
  VANT_REQUIRE(D != nullptr, "the DIAG preconditioner");
  vant::solver_set_maxiter(G.get(), 5);
  if (vant::precon_setup(D.get(), A) == 0) refuse("AMG: the DIAG smoother could not be set up.");
  vant::solver_set_precon(G.get(), D.get());
  const int steps = vant::solver_solve(G.get(), A, x, b);
  if (steps < 0 || G->status == VANT_SOLVER_REFUSED) refuse("AMG: the GMRES smoother is not available.");
}

}  // namespace

double amg_solve_rec(Aml* H, int l, vec* x, vec* b, int step) {
  VANT_REQUIRE(H != nullptr && l >= 0 && l < H->nlevels, "0 <= l < H->nlevels");
  AmlLevel* L = H->levels[l];
  VANT_REQUIRE(x != nullptr && b != nullptr && x->n == L->A->m && b->n == L->A->m, "x and b of the level's order");
  VANT_REQUIRE(x->is_complex == 0 && b->is_complex == 0, "real x and b");
  if (l >= H->nlevels - 1) {
    if (::direct_solve(L->direct, x, b) != 0) refuse("AMG: the coarsest-level solve failed.");
    return 0.0;
  }
  _vant_print_stat_msg("GMRES pre-smoothing on level %d of %d ...", l + 1, H->nlevels);
  gmres_smoothing(L->A, x, b);
  VecPtr r(vant::smat_calc_residual(nullptr, L->A, x, b));
  const double rnorm = vant::vec_euclid_norm(r.get());
  vant::vec_permute(r.get(), L->perm);
  VecPtr rc(vant::vec_new_zero(L->nc, 0));
  vant::smat_gemv(L->R, r.get(), rc.get(), 1.0, 0.0);
  VecPtr xc(vant::vec_new_zero(L->nc, 0));
  vant::amg_solve_rec(H, l + 1, xc.get(), rc.get(), step);
  vant::smat_gemv(L->P, xc.get(), r.get(), 1.0, 0.0);  // r now holds the correction
  vant::vec_permute_inverse(r.get(), L->perm);
  vant::vec_axpy(x, x, r.get(), 1.0);
  _vant_print_stat_msg("GMRES  post-smoothing on level %d of %d ...", l + 1, H->nlevels);
  gmres_smoothing(L->A, x, b);
  return rnorm;
}

int amg_solve(Aml* H, vec* x, vec* b, int, int max_steps, double tol) {
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "a hierarchy that is set up");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  double nb = vant::vec_euclid_norm(b);
  if (nb == 0.0) nb = 1.0;
  VANT_DEBUG("Start solving AMG ... ");
  struct timeval t0;
  start_timing(&t0);
  VecPtr r(vant::smat_calc_residual(nullptr, H->levels[0]->A, x, b));
  double rel = vant::vec_euclid_norm(r.get()) / nb;
  r.reset();
  int step = 0;
  for (;;) {
    ++step;
    const double res = vant::amg_solve_rec(H, 0, x, b, step);
    const double now = res / nb;
    _vant_print_stat_msg("[AMG step %3d, rel. res.: %e, rate: %e]", step, now, now / rel);
    rel = now;
    if (step >= max_steps || res <= tol) break;
  }
  _vant_print_stat_msg("[AMG iteration took %f secs.]", get_time_span(&t0));
  return step;
}

vec* precon_amg(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(in != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  Aml* H = static_cast<Aml*>(P->M);
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "AMG applied before its set-up");
  VANT_REQUIRE(in->is_complex == 0, "in->is_complex == 0");
  DstVec o(out);
  if (out == nullptr || out->v == in->v) o.adopt(vant::vec_new_zero(in->n, in->is_complex));
  VANT_REQUIRE(o.ptr->n == in->n && o.ptr->is_complex == in->is_complex, "out->n == in->n");
  vant::vec_clear(o.ptr);
  vant::amg_solve_rec(H, 0, o.ptr, in, 0);
  if (out != nullptr && out != o.ptr) {
    vant::vec_copy(out, o.ptr);
    return out;
  }
  return o.release();
}

}  // namespace velquor::vant
