// QMR without look-ahead for general real systems: the preconditioner acts
// on the left of the primal sequence and, transposed, on the dual one, so it
// needs a kind with a transposed solve.  Breakdowns end the run with the
// internal codes of the status line (2 rho, 3 beta, 4 gamma, 5 delta, 6
// epsilon, 7 xi vanished; 1 step limit) and with Solver.status breakdown
// (rho zero for code 2; also a residual that turns NaN or infinite), step
// limit, stagnation or converged.  A stop by the recurrence residual is
// confirmed by the true residual of x; x_best, when given, ends as the
// converged iterate.
#include <cmath>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_krylov.hpp"

#define VANT_SOURCE "src/iterative/krylov/solver_qmr.cpp"

namespace velquor::vant {

int solve_qmr_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                    int max_no_improvement, int stop_criterion, Solver* info) {
  using namespace krylov;
  begin(info);
  _vant_print_stat_msg("[QMR solving (%s prec.)...]", precon_name(P));
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_qmr_param");
  const KeepStartOnRefusal keep_start(x);
  VANT_REQUIRE(x_best == nullptr || (x_best->n == x->n && x_best->is_complex == 0), "x_best->n == x->n");
  require_parameters("solve_qmr_param", eps, maxiter, max_no_improvement);
  struct timeval t0;
  start_timing(&t0);
  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  double nb = norm(b);
  if (nb == 0.0) nb = 1.0;
  const double r0 = norm(r.get());
  double rn = r0, relres = r0 / nb;
  _vant_print_stat_msg("Initial residual: %e", r0);

  VecPtr v(vant::vec_copy(nullptr, r.get()));
  VecPtr y(vant::precon_solve(nullptr, P, v.get()));
  double rho = norm(y.get());
  VecPtr w(vant::vec_copy(nullptr, r.get()));
  VecPtr z(vant::vec_copy(nullptr, w.get()));
  double xi = norm(z.get());
  double gamma_prev = 1.0, eta = -1.0, theta_prev = 0.0, eps_prev = 1.0;
  VecPtr ztil(like(x)), p(like(x)), q(like(x)), ptil(like(x)), d(like(x)), s(like(x));

  TrueResidual check(A, b, stop_criterion, eps, x);
  int code = 0;  // 0 test or stagnation, 1 step limit, 2..7 the vanished quantity
  int k = 1;
  bool converged = false, stagnated = false, diverged = false;
  if (not_finite(relres) || not_finite(rho) || not_finite(xi))
    diverged = true;
  else if (rho == 0.0)
    code = 2;
  else if (xi == 0.0)
    code = 7;
  double best = 1e32;
  int counter = 0;
  while (code == 0 && !diverged) {
    scaled_copy(v.get(), 1.0 / rho, v.get());
    scaled_copy(y.get(), 1.0 / rho, y.get());
    scaled_copy(w.get(), 1.0 / xi, w.get());
    scaled_copy(z.get(), 1.0 / xi, z.get());
    const double delta = dot<double>(z.get(), y.get());
    if (delta == 0.0) {
      code = 5;
      break;
    }
    krylov::precon_trans_into(ztil.get(), P, z.get());
    if (k == 1) {
      copy(p.get(), y.get());
      copy(q.get(), ztil.get());
    } else {
      xpby(p.get(), y.get(), -(xi * delta / eps_prev));
      xpby(q.get(), ztil.get(), -(rho * delta / eps_prev));
    }
    vant::smat_vecmul(ptil.get(), A, p.get());
    const double epsk = dot<double>(q.get(), ptil.get());
    if (epsk == 0.0) {
      code = 6;
      break;
    }
    const double beta = epsk / delta;
    if (beta == 0.0) {
      code = 3;
      break;
    }
    // v~ = A p - beta v, y = M^-1 v~; w~ = A^T q - beta w, z = w~.
    xpby(v.get(), ptil.get(), -beta);
    krylov::precon_into(y.get(), P, v.get());
    const double rho_new = norm(y.get());
    scaled_copy(w.get(), -beta, w.get());
    vant::smat_vecaddmul_trans(w.get(), A, q.get());
    copy(z.get(), w.get());
    xi = norm(z.get());
    const double theta = rho_new / (gamma_prev * beta);
    const double gamma = 1.0 / std::sqrt(1.0 + theta * theta);
    if (gamma == 0.0) {
      code = 4;
      break;
    }
    eta = -eta * rho * gamma * gamma / (beta * gamma_prev * gamma_prev);
    if (k == 1) {
      scaled_copy(d.get(), eta, p.get());
      scaled_copy(s.get(), eta, ptil.get());
    } else {
      const double f = (theta_prev * gamma) * (theta_prev * gamma);
      axpby(d.get(), eta, p.get(), f);
      axpby(s.get(), eta, ptil.get(), f);
    }
    axpy(x, 1.0, d.get());
    axpy(r.get(), -1.0, s.get());
    const double prev = relres;
    rn = norm(r.get());
    relres = rn / nb;
    record(info, k, relres);
    if (not_finite(relres)) {
      VANT_DEBUG("Residual %e: stop.", rn);
      diverged = true;
      break;
    }
    if (criterion_met(stop_criterion, check.tolerance(), rn, relres, r0) &&
        check.confirm(x, measured(stop_criterion, rn, relres, r0))) {
      if (x_best != nullptr) copy(x_best, x);
      converged = true;
      break;
    }
    if (rn < best) {
      best = rn;
      counter = 0;
      if (x_best != nullptr) copy(x_best, x);
    } else if (++counter > max_no_improvement) {
      VANT_DEBUG("No improvement in %d steps.  Exitus.", counter);
      stagnated = true;
      break;
    }
    _vant_print_stat_msg("[QMR step %3d,  rel.res.: %.3e,  rate: %2.3f]", k, relres, relres / prev);
    if (++k > maxiter) {
      code = 1;
      break;
    }
    if (rho_new == 0.0) {
      code = 2;
      break;
    }
    if (xi == 0.0) {
      code = 7;
      break;
    }
    rho = rho_new;
    gamma_prev = gamma;
    theta_prev = theta;
    eps_prev = epsk;
  }
  int status = VANT_SOLVER_CONVERGED;
  if (diverged)
    status = VANT_SOLVER_BREAKDOWN;
  else if (stagnated)
    status = VANT_SOLVER_STAGNATION;
  else if (code == 1)
    status = VANT_SOLVER_MAXITER;
  else if (code != 0)
    status = check.confirm(x, measured(stop_criterion, rn, relres, r0)) ? VANT_SOLVER_CONVERGED
             : code == 2                                                 ? VANT_SOLVER_RHO_ZERO
                                                                         : VANT_SOLVER_BREAKDOWN;
  else if (!converged)
    status = VANT_SOLVER_MAXITER;
  _vant_print_stat_msg(" QMR status: %d.", code);
  relres = reported_residual(A, x, b, status, relres);
  _vant_print_stat_msg("[QMR took %f secs., %3d its., rel.res.: %e]", get_time_span(&t0), k, relres);
  finish(info, relres, k, status);
  return k;
}

int solve_qmr(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  return vant::solve_qmr_param(A, x, nullptr, b, P, maxiter, eps, maxiter, 0, info);
}

}  // namespace velquor::vant
