// Conjugate gradients for symmetric positive definite systems: PCG
// (preconditioner applied to the residual) and PCG2 (preconditioner applied
// to the product A p, the preconditioned residual carried by a recurrence).
//
// Both leave Solver.status: converged, step limit, stagnation (PCG) or
// breakdown when p.Ap vanishes (an indefinite matrix or preconditioner, or a
// start that is already exact; the step is then not taken, so the iterate
// stays finite) or the residual turns NaN or infinite.  A stop by the
// recurrence residual is confirmed by the true residual of x; PCG's x_best,
// when given, ends as the converged iterate.
#include <cmath>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_krylov.hpp"

#define VANT_SOURCE "src/iterative/krylov/solver_pcg.cpp"

namespace velquor::vant {

int solve_pcg_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                    int max_no_improvement, int stop_criterion, Solver* info) {
  using namespace krylov;
  begin(info);
  _vant_print_stat_msg("[PCG start (%s prec.)]", precon_name(P));
  VANT_DEBUG("    - Using %s stopping criterion.", criterion_name(stop_criterion));
  struct timeval t0;
  start_timing(&t0);
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_pcg_param");
  const KeepStartOnRefusal keep_start(x);
  VANT_REQUIRE(x_best == nullptr || (x_best->n == x->n && x_best->is_complex == 0), "x_best->n == x->n");
  require_parameters("solve_pcg_param", eps, maxiter, max_no_improvement);

  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  double nb = norm(b);
  if (nb == 0.0) nb = 1.0;
  const double r0 = norm(r.get());
  double rn = r0, relres = r0 / nb;
  _vant_print_stat_msg("Norm of RHS:       %e", nb);
  _vant_print_stat_msg("Residual norm:     %e", r0);

  TrueResidual check(A, b, stop_criterion, eps, x);
  int k = 1;
  int status = VANT_SOLVER_MAXITER;
  if (not_finite(relres)) {
    VANT_DEBUG("Residual %e: no step.", r0);
    status = VANT_SOLVER_BREAKDOWN;
  } else if (maxiter < 2) {
    if (criterion_met(stop_criterion, eps, rn, relres, r0)) status = VANT_SOLVER_CONVERGED;
  } else {
    VecPtr z(like(x)), p(like(x)), q(like(x));
    double best = 1e32, rho_prev = 1.0;
    int counter = 0;
    for (;;) {
      krylov::precon_into(z.get(), P, r.get());
      const double rho = dot<double>(r.get(), z.get());
      if (k == 1)
        copy(p.get(), z.get());
      else
        xpby(p.get(), z.get(), rho / rho_prev);
      vant::smat_vecmul(q.get(), A, p.get());
      const double pq = dot<double>(p.get(), q.get());
      if (pq == 0.0 || !std::isfinite(pq)) {
        VANT_DEBUG("Breakdown: p.Ap is %e.", pq);
        status = check.confirm(x, measured(stop_criterion, rn, relres, r0)) ? VANT_SOLVER_CONVERGED
                                                                           : VANT_SOLVER_BREAKDOWN;
        break;
      }
      const double alpha = rho / pq;
      axpy(x, alpha, p.get());
      axpy(r.get(), -alpha, q.get());
      const double prev = relres;
      rn = norm(r.get());
      relres = rn / nb;
      record(info, k, relres);
      if (not_finite(relres)) {
        VANT_DEBUG("Residual %e: stop.", rn);
        status = VANT_SOLVER_BREAKDOWN;
        break;
      }
      if (criterion_met(stop_criterion, check.tolerance(), rn, relres, r0) &&
          check.confirm(x, measured(stop_criterion, rn, relres, r0))) {
        if (x_best != nullptr) copy(x_best, x);
        status = VANT_SOLVER_CONVERGED;
        break;
      }
      if (rn < best) {
        best = rn;
        counter = 0;
        if (x_best != nullptr) copy(x_best, x);
      } else if (++counter > max_no_improvement) {
        VANT_DEBUG("No improvement in %d steps.  Exitus.", counter);
        status = VANT_SOLVER_STAGNATION;
        break;
      }
      _vant_print_stat_msg("[PCG step %3d,  rel.res.: %.3e,  rate: %2.3f]", k, relres, relres / prev);
      if (++k == maxiter) break;
      rho_prev = rho;
    }
  }
  relres = reported_residual(A, x, b, status, relres);
  _vant_print_stat_msg("[PCG took %f secs., %3d its., rel. res.: %e]", get_time_span(&t0), k, relres);
  finish(info, relres, k, status);
  return k;
}

int solve_pcg(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  return vant::solve_pcg_param(A, x, nullptr, b, P, maxiter, eps, maxiter, 0, info);
}

// The preconditioned residual z = M^-1 r is updated by the same recurrence
// as r (z -= alpha M^-1 A p), so each step applies M once, to A p; the step
// length and the new direction use r.z and p.Ap, which makes this CG in the
// inner product of M for any symmetric positive definite M (without a
// preconditioner z is r).  A stop by the recurrence residual is confirmed by
// the true residual; when that misses the tolerance, CG starts again from it.
int solve_pcg2(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  using namespace krylov;
  begin(info);
  VANT_DEBUG("[PCG2 start (%s prec.)]", precon_name(P));
  struct timeval t0;
  start_timing(&t0);
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_pcg2");
  const KeepStartOnRefusal keep_start(x);
  require_parameters("solve_pcg2", eps, maxiter);
  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  VecPtr z(vant::precon_solve(nullptr, P, r.get()));
  VecPtr p(vant::vec_copy(nullptr, z.get()));
  VecPtr w(like(x)), q(like(x));
  const double nb = norm(b);
  double rz = dot<double>(r.get(), z.get());
  double rr = dot<double>(r.get(), r.get());
  // The run goes on while ||r|| > eps ||b|| (the relative-residual criterion
  // with ||b|| as it is); a stop by the recurrence is confirmed by the true
  // residual.
  TrueResidual check(A, b, 0, eps, x);
  const auto met = [&] { return std::sqrt(rr) <= check.tolerance() * nb; };
  int i = 0, status = VANT_SOLVER_MAXITER;
  bool done = false;
  if (not_finite(rr) || not_finite(rz)) {
    VANT_DEBUG("Residual %e: no step.", std::sqrt(rr));
    status = VANT_SOLVER_BREAKDOWN;
    done = true;
  }
  for (;;) {
    if (done) break;
    if (met()) {
      if (check.confirm(x, nb > 0.0 ? std::sqrt(rr) / nb : 0.0)) {
        status = VANT_SOLVER_CONVERGED;
        break;
      }
      // The recurrence drifted from the true residual: CG starts again from
      // the true one.
      vant::smat_calc_residual(r.get(), A, x, b);
      krylov::precon_into(z.get(), P, r.get());
      copy(p.get(), z.get());
      rz = dot<double>(r.get(), z.get());
      rr = dot<double>(r.get(), r.get());
    }
    if (i >= maxiter) break;
    ++i;
    vant::smat_vecmul(w.get(), A, p.get());
    krylov::precon_into(q.get(), P, w.get());
    const double pw = dot<double>(p.get(), w.get());
    if (pw == 0.0 || !std::isfinite(pw)) {
      VANT_DEBUG("Breakdown: p.Ap is %e.", pw);
      status = VANT_SOLVER_BREAKDOWN;
      --i;
      break;
    }
    const double alpha = rz / pw;
    axpy(x, alpha, p.get());
    axpy(r.get(), -alpha, w.get());
    axpy(z.get(), -alpha, q.get());
    const double rz_new = dot<double>(r.get(), z.get());
    const double beta = rz_new / rz;
    xpby(p.get(), z.get(), beta);
    rz = rz_new;
    rr = dot<double>(r.get(), r.get());
    record(info, i, nb > 0.0 ? std::sqrt(rr) / nb : std::sqrt(rr));
    _vant_print_stat_msg("[PCG2 step %3d,  rel.res.: %.3e,  rate: %2.3f]", i, std::sqrt(rr) / nb, beta);
    if (not_finite(rr) || not_finite(rz)) {
      VANT_DEBUG("Residual %e: stop.", std::sqrt(rr));
      status = VANT_SOLVER_BREAKDOWN;
      break;
    }
  }
  // PCG2's measure is the absolute residual norm.
  const double reported = reported_residual(A, x, b, status, std::sqrt(rr), false);
  _vant_print_stat_msg("[PCG2 took %f secs., %3d its., rel. res.: %e]", get_time_span(&t0), i, reported);
  finish(info, reported, i, status);
  return i;
}

}  // namespace velquor::vant
