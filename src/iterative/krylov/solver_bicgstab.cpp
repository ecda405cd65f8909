// BiCGStab with the preconditioner applied from the right, and the hook
// through which an outside optimizer watches (and may stop) the iteration.
//
// A run ends when the half-step residual s meets the stopping test and the
// true residual of x + alpha p^ confirms it, when the optimizer callback asks
// to stop (the callback then replaces the test), on rho = 0 ("Rho zero."),
// omega = 0 ("Omega zero."), r^.v = 0, a residual that is NaN or infinite,
// stagnation, or at the step limit; Solver.status says which: converged, rho
// zero, breakdown, stagnation or step limit.  A breakdown at an iterate whose
// true residual meets the test counts as converged.  On omega = 0 the half
// step x + alpha p^ is still taken, so that x always has the residual that is
// reported.  x_best, when given, ends as the converged iterate.
#include <atomic>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_krylov.hpp"

#define VANT_SOURCE "src/iterative/krylov/solver_bicgstab.cpp"

namespace velquor::vant {

namespace {

std::atomic<ipopt_callback_fn> installed_callback{nullptr};

}  // namespace

void SetIpoptCallbackFunction(ipopt_callback_fn f) { installed_callback.store(f); }

ipopt_callback_fn ipopt_callback() { return installed_callback.load(); }

int solve_bicgstab_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                         int max_no_improvement, int stop_criterion, Solver* info) {
  using namespace krylov;
  begin(info);
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_bicgstab_param");
  const KeepStartOnRefusal keep_start(x);
  VANT_REQUIRE(x_best == nullptr || (x_best->n == x->n && x_best->is_complex == 0), "x_best->n == x->n");
  require_parameters("solve_bicgstab_param", eps, maxiter, max_no_improvement);
  double nb = norm(b);
  _vant_print_stat_msg("[BICGSTAB solving (%s prec.)...]", precon_name(P));
  VANT_DEBUG("    - Using %s stopping criterion.", criterion_name(stop_criterion));
  if (max_no_improvement < maxiter) VANT_DEBUG("    - Max %d iters w/out improvement.", max_no_improvement);
  struct timeval t0;
  start_timing(&t0);

  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  _vant_print_stat_msg("Initial solution x:");
  vant::vec_print(x);
  _vant_print_stat_msg("Vector initial r:");
  vant::vec_print(r.get());
  VecPtr rhat(vant::vec_copy(nullptr, r.get()));
  if (nb == 0.0) nb = 1.0;
  const double r0 = norm(r.get());
  double relres = r0 / nb;
  _vant_print_stat_msg("Initial residual: %e", r0);
  _vant_print_stat_msg("Norm of RHS:      %e", nb);
  _vant_print_stat_msg("[BICGSTAB process with tolerance %.3e and non_improvement %d]", eps, max_no_improvement);

  const ipopt_callback_fn callback = ipopt_callback();
  TrueResidual check(A, b, stop_criterion, eps, x);
  int k = 1;
  int status = VANT_SOLVER_MAXITER;
  if (not_finite(relres)) {
    VANT_DEBUG("Residual %e: no step.", r0);
    status = VANT_SOLVER_BREAKDOWN;
  } else if (maxiter < 1) {
    if (criterion_met(stop_criterion, eps, r0, relres, r0)) status = VANT_SOLVER_CONVERGED;
  } else {
    VecPtr p(like(x)), phat(like(x)), v(like(x)), s(like(x)), shat(like(x)), t(like(x)), xc(like(x));
    // The end of a run at a breakdown: converged only when the true
    // residual of x meets the test.
    const auto verdict = [&](int failure) {
      const double rn = norm(r.get());
      return check.confirm(x, measured(stop_criterion, rn, rn / nb, r0)) ? VANT_SOLVER_CONVERGED : failure;
    };
    double best = 1e32, rho_prev = 1.0, alpha = 0.0, omega = 1.0;
    int counter = 0;
    const int n = static_cast<int>(x->n);
    for (;;) {
      const double rho = dot<double>(rhat.get(), r.get());
      _vant_print_stat_msg("%d", k);
      if (rho == 0.0) {
        VANT_DEBUG("Rho zero.");
        status = verdict(VANT_SOLVER_RHO_ZERO);
        break;
      }
      if (k == 1) {
        copy(p.get(), r.get());
      } else {
        const double beta = (rho / rho_prev) * (alpha / omega);
        axpy(p.get(), -omega, v.get());  // p - omega v
        xpby(p.get(), r.get(), beta);    // r + beta (p - omega v)
      }
      krylov::precon_into(phat.get(), P, p.get());
      vant::smat_vecmul(v.get(), A, phat.get());
      const double rv = dot<double>(rhat.get(), v.get());
      if (rv == 0.0) {
        VANT_DEBUG("Breakdown: r^.v zero.");
        status = verdict(VANT_SOLVER_BREAKDOWN);
        break;
      }
      alpha = rho / rv;
      copy(s.get(), r.get());
      axpy(s.get(), -alpha, v.get());
      const double sn = norm(s.get());
      if (not_finite(sn / nb)) {
        VANT_DEBUG("Residual %e: stop.", sn);
        status = VANT_SOLVER_BREAKDOWN;
        break;
      }
      relres = sn / nb;
      bool new_best = false;
      if (callback != nullptr) {
        const int stop = callback(n, x->v, s->v, k, nb, sn);
        _vant_print_stat_msg("[IPOPT best: %e,  rel.res.: %e]", best, relres);
        if (relres < best) {
          best = relres;
          new_best = true;
          if (x_best != nullptr) {
            copy(x_best, x);
            axpy(x_best, alpha, phat.get());
          }
        }
        if (stop != 0) {
          axpy(x, alpha, phat.get());
          if (x_best != nullptr) copy(x_best, x);
          status = VANT_SOLVER_CONVERGED;
          break;
        }
      } else {
        bool converged = false;
        if (criterion_met(stop_criterion, check.tolerance(), sn, relres, r0)) {
          copy(xc.get(), x);
          axpy(xc.get(), alpha, phat.get());
          converged = check.confirm(xc.get(), measured(stop_criterion, sn, relres, r0));
        }
        if (relres < best) {
          best = relres;
          new_best = true;
          if (x_best != nullptr) copy(x_best, x);
        }
        if (converged) {
          copy(x, xc.get());
          if (x_best != nullptr) copy(x_best, x);
          status = VANT_SOLVER_CONVERGED;
          break;
        }
      }
      krylov::precon_into(shat.get(), P, s.get());
      vant::smat_vecmul(t.get(), A, shat.get());
      const double tt = dot<double>(t.get(), t.get());
      omega = tt != 0.0 ? dot<double>(t.get(), s.get()) / tt : 0.0;
      if (omega == 0.0 || not_finite(omega)) {
        VANT_DEBUG("Omega zero.");
        axpy(x, alpha, phat.get());  // x then has the residual s
        status = check.confirm(x, measured(stop_criterion, sn, relres, r0)) ? VANT_SOLVER_CONVERGED
                                                                           : VANT_SOLVER_BREAKDOWN;
        if (status == VANT_SOLVER_CONVERGED && x_best != nullptr) copy(x_best, x);
        break;
      }
      axpy(x, alpha, phat.get());
      axpy(x, omega, shat.get());
      copy(r.get(), s.get());
      axpy(r.get(), -omega, t.get());
      if (new_best) {
        counter = 0;
        if (x_best != nullptr) copy(x_best, x);
      } else if (++counter > max_no_improvement) {
        VANT_DEBUG("No improvement in %d steps.  Exitus.", counter);
        status = VANT_SOLVER_STAGNATION;
        break;
      }
      record(info, k, relres);
      _vant_print_stat_msg("[BICGSTAB step %3d,  rel.res.: %.3e,  rate: %2.3f]", k, relres, relres / best);
      if (++k > maxiter) break;
      rho_prev = rho;
    }
    record(info, k, relres);
  }
  relres = reported_residual(A, x, b, status, relres);
  _vant_print_stat_msg("[BICGSTAB took %f secs., %3d its., rel.res.: %e]", get_time_span(&t0), k, relres);
  finish(info, relres, k, status);
  return k;
}

int solve_bicgstab(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  return vant::solve_bicgstab_param(A, x, nullptr, b, P, maxiter, eps, maxiter, 0, info);
}

}  // namespace velquor::vant
