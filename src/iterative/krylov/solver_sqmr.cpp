// Symmetric QMR (coupled recurrences, symmetric preconditioner) for real
// symmetric and complex symmetric systems: the complex branch uses the
// unconjugated bilinear form.  solve_sqmr_param first tries the
// preconditioner alone, restarts once from zero when the caller's start is
// worse than zero, watches the last 25 convergence rates for stagnation and
// reports a status: 0 converged, -100 step limit, -101 stagnation, -102
// breakdown (q.Aq = 0, or a residual that is NaN or infinite), -103 rho
// zero.  A stop by the tracked residual is confirmed by the true residual of
// x; a run that meets its stopping test in its last allowed step reports 0.
//
// The variants solve_sqmr_right_param, solve_sqmr_lo_param and
// solve_sqmr_param_kaste keep their own simpler step rules.
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_krylov.hpp"

#define VANT_SOURCE "src/iterative/krylov/solver_sqmr.cpp"

namespace velquor::vant {

namespace {

using krylov::cplx;

inline double real_part(double s) { return s; }
inline double real_part(const cplx& s) { return s.real(); }

/// The run of solve_sqmr_param on scalar S (double or complex).
template <class S>
int sqmr(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps, int max_no_improvement,
         int* status_out, int stop_criterion, Solver* info) {
  using namespace krylov;
  // Selects only the extra progress prints of the real run; the arithmetic is the same for both
  // scalars, since the vector helpers are called with S.
  constexpr bool is_real = std::is_same_v<S, double>;
  int status = 0;
  struct timeval t0;
  start_timing(&t0);
  const int n = static_cast<int>(x->n);
  const ipopt_callback_fn callback = ipopt_callback();
  // Each return of this function is preceded by a call to this lambda, so the caller's status and
  // the Solver record receive the same code. A new exit has to go through it as well.
  const auto report = [&](double relres, int steps, int st) {
    if (status_out != nullptr) *status_out = st;
    finish(info, relres, steps, st);
  };

  // Both buffers outlive one pass of the restart loop. A pass that reaches the iteration setup
  // overwrites d with the search direction, so a second pass must solve with the preconditioner
  // again before it can test d; only the storage is reused.
  VecPtr d, rd;  // preconditioned right-hand side (later q) and its residual (later m)
  bool restarted = false;
  TrueResidual check(A, b, stop_criterion, eps, x);
  for (;;) {
    if (d == nullptr)
      d.reset(vant::precon_solve(nullptr, P, b));
    else
      krylov::precon_into(d.get(), P, b);
    if (rd == nullptr)
      rd.reset(vant::smat_calc_residual(nullptr, A, d.get(), b));
    else
      vant::smat_calc_residual(rd.get(), A, d.get(), b);
    const double nb = norm(b);
    // Tested before the divisions by nb below. A NaN norm compares unequal to zero, falls through
    // here and is caught by the not_finite test further down.
    if (nb == 0.0) {
      _vant_print_stat_msg("Zero right hand side");
      _vant_print_stat_msg("Norm of RHS:          %e", nb);
      zero(x);
      if (x_best != nullptr) zero(x_best);
      report(0.0, 0, VANT_SOLVER_CONVERGED);
      return 0;
    }
    const double rdn = norm(rd.get());
    const double relres_d = rdn / nb;
    _vant_print_stat_msg("Accuracy after first solution with preconditioner: %e", relres_d);
    if (not_finite(nb)) {
      // A right-hand side that is not a vector of numbers.
      _vant_print_warn_msg("SQMR err: %d", VANT_SOLVER_BREAKDOWN);
      report(relres_d, 0, VANT_SOLVER_BREAKDOWN);
      return 0;
    }
    // The caller's x plays no part in this trial: the candidate is the preconditioner applied to
    // b. With a callback installed its nonzero answer alone decides, called as step 0 with the
    // candidate and its residual; otherwise the stopping criterion does, with rdn standing in as
    // the initial residual too.
    bool good = false;
    if (callback != nullptr)
      good = callback(n, d->v, rd->v, 0, nb, rdn) != 0;
    else
      good = criterion_met(stop_criterion, eps, rdn, relres_d, rdn);
    // The caller's start is dropped here even when the trial misses the test: with no steps
    // allowed, the preconditioned solution is what comes back, reported as a step limit.
    if (maxiter <= 0 || good) {
      copy(x, d.get());
      if (x_best != nullptr) copy(x_best, x);
      // Without a step the preconditioned start is the answer; it counts as
      // converged only when it meets the test.
      report(relres_d, 0, good ? VANT_SOLVER_CONVERGED : VANT_SOLVER_MAXITER);
      return 0;
    }

    VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
    _vant_print_stat_msg("Initial solution x:");
    vant::vec_print(x);
    _vant_print_stat_msg("Vector initial r:");
    vant::vec_print(r.get());
    _vant_print_stat_msg("[SQMR solving before precon_solve t ...]");
    VecPtr t(vant::precon_solve(nullptr, P, r.get()));
    _vant_print_stat_msg("Norm of s:\t   %e", norm(r.get()));
    _vant_print_stat_msg("Norm of t:\t   %e", norm(t.get()));
    _vant_print_stat_msg("Inf Norm of s:\t   %e", vant::vec_inf_norm(r.get()));
    _vant_print_stat_msg("Inf Norm of t:\t   %e", vant::vec_inf_norm(t.get()));
    // q is a plain pointer into the storage d owns, so the trial solution is gone after the copy.
    // Nothing below may read d as a solution or reset it while q is in use.
    vec* q = d.get();
    copy(q, t.get());
    // tau starts as the norm of the preconditioned residual because theta below divides the norm
    // of a later preconditioned residual by it. Both have to be measured in the same norm.
    double tau = norm(t.get());
    if (is_real) {
      _vant_print_stat_msg("Compute rho, norm of q:\t   %e", norm(q));
      _vant_print_stat_msg("Compute rho, norm of s:\t   %e", norm(r.get()));
    }
    // For complex S the product has no conjugation, so it can vanish for a nonzero vector: with r
    // = q = (1, i) it is 1 + i*i = 0. That is why rho needs its own zero test besides the one on
    // the residual.
    S rho = dot<S>(r.get(), q);
    const double r0 = norm(r.get());
    const double relres0 = r0 / nb;
    _vant_print_stat_msg("Initial residual: %e", r0);
    // A NaN would slip past the comparison with 1.0 below, so it is tested first. One restart from
    // zero is allowed; if the values are still not finite after it, the fault lies in the system
    // or the preconditioner and the run ends with no step taken.
    if (not_finite(relres0) || not_finite(tau) || not_finite(magnitude(rho))) {
      if (!restarted) {
        // A start that is not a vector of numbers: from zero instead.
        _vant_print_stat_msg("Initial residual is too large, set starting point to zero");
        _vant_print_stat_msg("[SQMR restart)...]");
        zero(x);
        restarted = true;
        continue;
      }
      _vant_print_warn_msg("SQMR err: %d", VANT_SOLVER_BREAKDOWN);
      report(relres0, 0, VANT_SOLVER_BREAKDOWN);
      return 0;
    }
    // From zero the residual is b itself and the ratio is 1. For example, a start with residual
    // norm 5 against a right-hand side of norm 2 gives 2.5 and is dropped; the second pass then
    // sees 2 / 2 = 1. The flag keeps rounding from causing an endless restart.
    if (relres0 > 1.0 && !restarted) {
      _vant_print_stat_msg("Initial residual is too large, set starting point to zero");
      _vant_print_stat_msg("[SQMR restart)...]");
      zero(x);
      restarted = true;
      continue;
    }
    _vant_print_stat_msg("Norm of RHS:\t   %e", nb);
    _vant_print_stat_msg("Rel Residual Norm %e", relres0);
    if (relres0 == 0.0) {
      _vant_print_stat_msg("The solution is already correct");
      if (x_best != nullptr) copy(x_best, x);
      report(0.0, 0, VANT_SOLVER_CONVERGED);
      return 0;
    }
    // m takes over the storage of rd and follows the residual of x, while r follows the residual
    // of the underlying unsmoothed iteration. The two agree only at the start, so norms for
    // stopping come from m and the scalars rho and alpha from r.
    vec* m = rd.get();
    copy(m, r.get());
    _vant_print_iter_msg("[SQMR process with tol %.3e and non_improvement %d]", eps, max_no_improvement);

    double relres = relres0;
    int k = 1;
    bool converged = false;
    // rho is the divisor of the first beta, and a zero would also make alpha zero and leave x
    // where it is. k is already 1 on this path, so the returned count is 1 although no step was
    // made.
    if (magnitude(rho) == 0.0) {
      _vant_print_stat_msg("SQMR convergence error (rho is zero)  Exitus");
      status = VANT_SOLVER_RHO_ZERO;
    } else {
      VecPtr o(like(x)), dx(like(x)), adx(like(x)), u(like(x));
      // The first 25 steps fill the ring in order through k - 1; from step 26 on, widx names the
      // oldest entry, which is replaced. No stagnation test runs before step 26, so the zero
      // initial values are never counted.
      double ring[25] = {0};
      int widx = 0;
      double relres_prev = relres0, theta_prev = 0.0;
      for (;;) {
        vant::smat_vecmul(o.get(), A, q);
        const S sigma = dot<S>(q, o.get());
        // An indefinite A can give zero for a nonzero direction: A = diag(1, -1) with q = (1, 1)
        // yields 1 - 1 = 0. The test stands before the division, and x keeps the iterate of the
        // previous step.
        if (magnitude(sigma) == 0.0) {
          status = VANT_SOLVER_BREAKDOWN;
          break;
        }
        const S alpha = rho / sigma;
        axpy<S>(r.get(), -alpha, o.get());
        krylov::precon_into(t.get(), P, r.get());
        // theta compares the new preconditioned residual with the smoothed norm tau, and c damps
        // the step accordingly. With theta = 0.75, c = 1 / sqrt(1.5625) = 0.8, so tau shrinks to
        // 0.6 of its value and the step uses 0.64 alpha. A large theta makes c small, which holds
        // x back when the residual jumps.
        const double theta = norm(t.get()) / tau;
        const double c = 1.0 / std::sqrt(1.0 + theta * theta);
        tau = c * theta * tau;
        const S ca = c * c * alpha;
        // In the first step dx and adx hold no earlier direction, so they are set rather than
        // combined. Later the old direction is kept with weight c^2 theta_prev^2: c = 0.8 and
        // theta_prev = 0.5 give 0.64 * 0.25 = 0.16.
        if (k == 1) {
          scaled_copy<S>(dx.get(), ca, q);
          scaled_copy<S>(adx.get(), ca, o.get());
        } else {
          const S ct = c * c * theta_prev * theta_prev;
          axpby<S>(dx.get(), ca, q, ct);
          axpby<S>(adx.get(), ca, o.get(), ct);
        }
        axpy<S>(x, S(1.0), dx.get());
        // adx is built with the same coefficients as dx but from o = A q, so it equals A dx.
        // Subtracting it keeps m equal to b - A x up to rounding without another matrix product;
        // changing one recurrence means changing the other.
        axpy<S>(m, S(-1.0), adx.get());
        const double mn = norm(m);
        // x has already taken this step's dx when the test fires, so a breakdown here leaves the
        // updated x behind. relres is still the value of the last finite step.
        if (not_finite(mn / nb) || not_finite(tau)) {
          VANT_DEBUG("Residual %e: stop.", mn);
          status = VANT_SOLVER_BREAKDOWN;
          break;
        }
        relres = mn / nb;
        const double rate = relres / relres_prev;
        // With a callback installed, its nonzero return is the only convergence test: the rate
        // window, the stopping criterion and the confirmation by the true residual are all
        // bypassed.
        if (callback != nullptr) {
          _vant_print_stat_msg("[IPOPT -  using function pointer defined in the IPOPT package with iter %d max_iter %d",
                               k, maxiter);
          if (callback(n, x->v, m->v, k, nb, mn) != 0) {
            converged = true;
            break;
          }
        } else {
          if (k <= 25) {
            ring[k - 1] = rate;
          } else {
            ring[widx] = rate;
            widx = (widx + 1) % 25;
            // A rate counts as flat when it lies this close to 1. The band widens once the
            // relative residual is at or below 1e-8: a rate of 0.995 is flat there, since 0.005 <
            // 0.01, but counts as progress above it.
            const double band = relres > 1e-8 ? 0.001 : 0.01;
            int flat = 0;
            for (double q_rate : ring)
              if (std::fabs(q_rate - 1.0) < band) ++flat;
            // The flat rates need not be consecutive, only within the last 25 steps. A limit above
            // 25 therefore never triggers, and a limit of 0 stops the run at step 26 unless it
            // ends sooner. Rates well above 1 do not count as flat.
            if (flat >= max_no_improvement) {
              VANT_DEBUG("No improvement in %d steps.  Exitus.", flat);
              status = VANT_SOLVER_STAGNATION;
              break;
            }
          }
          // The cheap test on m comes first, so the extra product with A for the true residual is
          // spent only when m claims success. The tolerance is read anew each step because a
          // failed confirmation can tighten it.
          if (criterion_met(stop_criterion, check.tolerance(), mn, relres, r0) &&
              check.confirm(x, measured(stop_criterion, mn, relres, r0))) {
            converged = true;
            break;
          }
        }
        record(info, k, relres);
        copy(u.get(), t.get());
        const S rho_new = dot<S>(r.get(), u.get());
        const S beta = rho_new / rho;
        rho = rho_new;
        // q becomes u + beta q, the next search direction. beta needs the old rho, so rho may be
        // replaced only after the division above.
        xpby<S>(q, u.get(), beta);
        _vant_print_iter_msg("[SQMR step %4d (%4d),  rel.res.: %.3e,  rate: %2.3f]", k, maxiter, relres, rate);
        // The limit is tested before rho, so a zero rho in the last allowed step is reported as
        // the step limit. k has then moved one past maxiter, and that is the count returned.
        if (++k > maxiter) break;
        if (magnitude(rho) == 0.0) {
          _vant_print_stat_msg("SQMR convergence error (rho is zero)  Exitus");
          status = VANT_SOLVER_RHO_ZERO;
          break;
        }
        // Set last, because the rate and the direction weights of the next step need the values of
        // this one.
        relres_prev = relres;
        theta_prev = theta;
      }
      // The converged step left the loop before the record call inside it, so it is entered here.
      if (converged) record(info, k, relres);
    }
    if (!converged) relres = reported_residual(A, x, b, VANT_SOLVER_MAXITER, relres);
    _vant_print_stat_msg("[SQMR took %f secs., %3d its., rel.res.: %e]", get_time_span(&t0), k, relres);
    // No separate best iterate is tracked in this solver: x_best receives the final x whatever the
    // outcome.
    if (x_best != nullptr) copy(x_best, x);
    _vant_print_stat_msg("Final solution x:");
    vant::vec_print(x);
    if (status < 0) _vant_print_warn_msg("SQMR err: %d", status);
    // The step limit takes precedence over other failures once k reaches maxiter: with maxiter 10,
    // a zero q.Aq in step 10 is reported as the step limit, not as a breakdown. Convergence in
    // turn overrides it on the next line.
    if (k >= maxiter && !converged) status = VANT_SOLVER_MAXITER;
    if (converged) status = VANT_SOLVER_CONVERGED;
    _vant_print_stat_msg("SQMR final error: %d", status);
    report(relres, k, status);
    return k;
  }
}

}  // namespace

int solve_sqmr_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps, int max_no_improvement,
                     int* status, int stop_criterion, Solver* info) {
  krylov::begin(info);
  // Written before the checks, so a call that one of them rejects leaves the refused code behind
  // instead of an old value.
  if (status != nullptr) *status = VANT_SOLVER_REFUSED;
  krylov::require_system(A, x, b, false);
  const CallerMatrix checked(A, "solve_sqmr_param");
  const krylov::KeepStartOnRefusal keep_start(x);
  VANT_REQUIRE(x_best == nullptr || (x_best->n == x->n && x_best->is_complex == x->is_complex),
               "x_best->n == x->n");
  krylov::require_parameters("solve_sqmr_param", eps, maxiter, max_no_improvement);
  // The matrix alone picks the scalar type. The two guard objects above are locals and so stay
  // alive until the chosen run has returned.
  if (A->is_complex) return sqmr<krylov::cplx>(A, x, x_best, b, P, maxiter, eps, max_no_improvement, status,
                                               stop_criterion, info);
  return sqmr<double>(A, x, x_best, b, P, maxiter, eps, max_no_improvement, status, stop_criterion, info);
}

// Runs with a stagnation limit of 5 flat rates and criterion 0. The local status is dropped; the
// caller learns the outcome through info.
int solve_sqmr(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  int status = 0;
  return vant::solve_sqmr_param(A, x, nullptr, b, P, maxiter, eps, 5, &status, 0, info);
}

// ------------------------------------------------------------ the variants

int solve_sqmr_right_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                           int max_no_improvement, int stop_criterion, Solver* info) {
  using namespace krylov;
  // Here the smoothing is driven by the plain residual norm instead of the preconditioned one, and
  // no vector follows the residual of x: rn belongs to the unsmoothed recurrence. The check on the
  // true residual is thus what ties a stop to x.
  begin(info);
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_sqmr_right_param");
  const KeepStartOnRefusal keep_start(x);
  VANT_REQUIRE(x_best == nullptr || (x_best->n == x->n && x_best->is_complex == 0), "x_best->n == x->n");
  require_parameters("solve_sqmr_right_param", eps, maxiter, max_no_improvement);
  _vant_print_stat_msg("[SQMR with right Precond solving (%s prec.)...]", precon_name(P));
  struct timeval t0;
  start_timing(&t0);
  double nb = norm(b);
  // A zero right-hand side turns the relative residual into an absolute one, and the iteration
  // still runs from the caller's start.
  if (nb == 0.0) nb = 1.0;
  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  double rn = norm(r.get());
  const double r0 = rn;
  _vant_print_stat_msg("Initial residual: %e", rn);
  _vant_print_stat_msg("Norm of RHS:\t   %e", nb);
  VecPtr q(vant::precon_solve(nullptr, P, r.get()));
  double rho = dot<double>(q.get(), r.get());
  double tau = rn;
  double relres = rn / nb, theta_prev = 0.0, best = rn;
  // The step limit is the preset outcome, since the loop condition ends the run without setting a
  // status. Other endings overwrite it before they break.
  int k = 0, counter = 0, err = 0, status = VANT_SOLVER_MAXITER;
  VecPtr o(like(x)), dx(like(x)), u(like(x));
  TrueResidual check(A, b, stop_criterion, eps, x);
  bool first = true;
  if (not_finite(relres) || not_finite(rho)) {
    err = 1;
    status = VANT_SOLVER_BREAKDOWN;
  }
  while (err == 0 && k < maxiter) {
    ++k;
    vant::smat_vecmul(o.get(), A, q.get());
    const double sigma = dot<double>(q.get(), o.get());
    if (sigma == 0.0) {
      err = 1;
      status = VANT_SOLVER_BREAKDOWN;
      break;
    }
    const double alpha = rho / sigma;
    axpy(r.get(), -alpha, o.get());
    rn = norm(r.get());
    if (not_finite(rn / nb)) {
      err = 1;
      status = VANT_SOLVER_BREAKDOWN;
      break;
    }
    const double theta = rn / tau;
    const double c = 1.0 / std::sqrt(1.0 + theta * theta);
    tau = c * theta * tau;
    if (first)
      scaled_copy(dx.get(), c * c * alpha, q.get());
    else
      axpby(dx.get(), c * c * alpha, q.get(), c * c * theta_prev * theta_prev);
    first = false;
    if (rn < best) {
      best = rn;
      counter = 0;
      if (x_best != nullptr) copy(x_best, x);
    } else if (++counter > max_no_improvement) {
      VANT_DEBUG("No improvement in %d steps.  Exitus.", counter);
      status = VANT_SOLVER_STAGNATION;
      break;
    }
    axpy(x, 1.0, dx.get());
    const double prev = relres;
    relres = rn / nb;
    record(info, k, relres);
    _vant_print_iter_msg("[SQMR step %3d,  rel.res.: %.3e,  rate: %2.3f]", k, relres, relres / prev);
    if (criterion_met(stop_criterion, check.tolerance(), rn, relres, r0) &&
        check.confirm(x, measured(stop_criterion, rn, relres, r0))) {
      status = VANT_SOLVER_CONVERGED;
      break;
    }
    krylov::precon_into(u.get(), P, r.get());
    const double rho_new = dot<double>(u.get(), r.get());
    // Tested after convergence, so a residual that reaches exactly zero can count as solved first.
    // Going on with rho = 0 would give alpha = 0 in the next step and a division by zero in the
    // one after.
    if (rho_new == 0.0) {
      err = 2;
      status = VANT_SOLVER_RHO_ZERO;
      break;
    }
    xpby(q.get(), u.get(), rho_new / rho);
    rho = rho_new;
    theta_prev = theta;
  }
  if (err != 0) _vant_print_warn_msg("SQMR err: %d", err);
  relres = reported_residual(A, x, b, status, relres);
  _vant_print_stat_msg("[SQMR took %f secs., %3d its., rel.res.: %e]", get_time_span(&t0), k, relres);
  finish(info, relres, k, status);
  return k;
}

// The unnamed arguments are ignored: this variant keeps no best iterate and has no stagnation
// test, so it ends by convergence, breakdown, vanishing rho or the step limit.
int solve_sqmr_lo_param(linop* Op, vec* x, vec*, vec* b, Precon* P, int maxiter, double eps, int, int stop_criterion,
                        Solver* info) {
  using namespace krylov;
  begin(info);
  VANT_REQUIRE(Op != nullptr, "Op");
  VANT_REQUIRE(x != nullptr, "x");
  VANT_REQUIRE(b != nullptr, "b");
  // Both sides are widened to 64 bits so that a signed operator size and an unsigned vector length
  // compare by value; a negative size cannot wrap round and match a large length.
  VANT_REQUIRE(static_cast<std::int64_t>(Op->m) == x->n && static_cast<std::int64_t>(Op->m) == b->n,
               "Op->m == x->n && Op->m == b->n");
  VANT_REQUIRE(Op->m == Op->n, "Op->m == Op->n");
  // The operator of an smat (its embedded one) brings the matrix's record.
  const CallerMatrix checked(operator_matrix(Op), "solve_sqmr_lo_param");
  const KeepStartOnRefusal keep_start(x);
  require_parameters("solve_sqmr_lo_param", eps, maxiter);
  _vant_print_stat_msg("[SQMR solving (%s prec.)... (linop)]", precon_name(P));
  struct timeval t0;
  start_timing(&t0);
  double nb = norm(b);
  if (nb == 0.0) nb = 1.0;
  VecPtr r(vant::linop_calc_residual(nullptr, Op, x, b));
  const double r0 = norm(r.get());
  VecPtr t(vant::precon_solve(nullptr, P, r.get()));
  VecPtr q(vant::vec_copy(nullptr, t.get()));
  double tau = norm(t.get());
  // Complex products are not formed here: rho stays 0 and the run ends
  // before its first step.
  double rho = x->is_complex ? 0.0 : dot<double>(r.get(), q.get());
  double relres = r0 / nb, theta_prev = 0.0;
  int k = 0, err = 0, status = VANT_SOLVER_MAXITER;
  VecPtr o(like(x)), dx(like(x)), m(vant::vec_copy(nullptr, r.get()));
  VecPtr adx(like(x));
  TrueResidual check(Op, b, stop_criterion, eps, x);
  // The finite test has to come first: a NaN rho fails the comparison with 1e-32 and would enter
  // the loop.
  if (not_finite(relres) || not_finite(rho) || not_finite(tau)) {
    err = 1;
    status = VANT_SOLVER_BREAKDOWN;
  } else if (std::fabs(rho) < 1e-32) {
    err = 2;
    status = VANT_SOLVER_RHO_ZERO;
  }
  while (err == 0 && k < maxiter) {
    ++k;
    vant::linop_vecmul(o.get(), Op, q.get());
    const double sigma = dot<double>(q.get(), o.get());
    if (std::fabs(sigma) < 1e-32) {
      err = 1;
      status = VANT_SOLVER_BREAKDOWN;
      break;
    }
    const double alpha = rho / sigma;
    axpy(r.get(), -alpha, o.get());
    krylov::precon_into(t.get(), P, r.get());
    const double theta = norm(t.get()) / tau;
    const double c = 1.0 / std::sqrt(1.0 + theta * theta);
    tau = c * theta * tau;
    if (k == 1) {
      scaled_copy(dx.get(), c * c * alpha, q.get());
      scaled_copy(adx.get(), c * c * alpha, o.get());
    } else {
      axpby(dx.get(), c * c * alpha, q.get(), c * c * theta_prev * theta_prev);
      axpby(adx.get(), c * c * alpha, o.get(), c * c * theta_prev * theta_prev);
    }
    axpy(x, 1.0, dx.get());
    // As in the main solver, adx equals A dx, so m follows the residual of x and supplies the norm
    // for the stopping test, while r only drives the recurrences.
    axpy(m.get(), -1.0, adx.get());
    const double mn = norm(m.get());
    if (not_finite(mn / nb)) {
      err = 1;
      status = VANT_SOLVER_BREAKDOWN;
      break;
    }
    const double prev = relres;
    relres = mn / nb;
    record(info, k, relres);
    _vant_print_iter_msg("[SQMR step %3d,  rel.res.: %.3e,  rate: %2.3f]", k, relres, relres / prev);
    if (criterion_met(stop_criterion, check.tolerance(), mn, relres, r0) &&
        check.confirm(x, measured(stop_criterion, mn, relres, r0))) {
      status = VANT_SOLVER_CONVERGED;
      break;
    }
    const double rho_new = dot<double>(r.get(), t.get());
    if (std::fabs(rho_new) < 1e-32) {
      err = 2;
      status = VANT_SOLVER_RHO_ZERO;
      break;
    }
    xpby(q.get(), t.get(), rho_new / rho);
    rho = rho_new;
    theta_prev = theta;
  }
  if (err != 0) _vant_print_warn_msg("SQMR err: %d", err);
  relres = reported_residual(Op, x, b, status, relres);
  _vant_print_stat_msg("[SQMR took %f secs., %3d its., rel.res.: %e]", get_time_span(&t0), k, relres);
  finish(info, relres, k, status);
  return k;
}

int solve_sqmr_param_kaste(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                           int max_no_improvement, int* status_out, int stop_criterion, Solver* info) {
  using namespace krylov;
  begin(info);
  if (status_out != nullptr) *status_out = VANT_SOLVER_REFUSED;
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_sqmr_param_kaste");
  const KeepStartOnRefusal keep_start(x);
  VANT_REQUIRE(x_best == nullptr || (x_best->n == x->n && x_best->is_complex == 0), "x_best->n == x->n");
  require_parameters("solve_sqmr_param_kaste", eps, maxiter, max_no_improvement);
  _vant_print_stat_msg("[SQMR solving (%s prec.)...]", precon_name(P));
  struct timeval t0;
  start_timing(&t0);
  int status = 0;
  // status is captured by reference, so the value at the time of the call is written. The caller's
  // code is coarser than the Solver one: 1 covers breakdown, stagnation and the step limit inside
  // the loop, 2 a vanished rho.
  const auto done = [&](double relres, int steps, int solver_status) {
    if (status_out != nullptr) *status_out = status;
    finish(info, relres, steps, solver_status);
    return steps;
  };
  const double nb = norm(b);
  if (nb == 0.0) {
    _vant_print_stat_msg("Zero right hand side");
    _vant_print_stat_msg("Norm of RHS:\t   %e", nb);
    zero(x);
    return done(0.0, 0, VANT_SOLVER_CONVERGED);
  }
  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  double rn = norm(r.get());
  const double r0 = rn;
  double relres = rn / nb;
  _vant_print_stat_msg("Initial relative residual: %e", relres);
  _vant_print_stat_msg("Norm of RHS:       \t    %e", nb);
  if (not_finite(relres)) {
    status = 1;
    _vant_print_warn_msg("SQMR err: %d", status);
    return done(relres, 0, VANT_SOLVER_BREAKDOWN);
  }
  TrueResidual check(A, b, stop_criterion, eps, x);
  if (criterion_met(stop_criterion, eps, rn, relres, r0)) {
    _vant_print_stat_msg("The solution is already correct");
    if (x_best != nullptr) copy(x_best, x);
    return done(relres, 0, VANT_SOLVER_CONVERGED);
  }
  VecPtr t(vant::precon_solve(nullptr, P, r.get()));
  copy(x, t.get());
  vant::smat_calc_residual(r.get(), A, x, b);
  rn = norm(r.get());
  relres = rn / nb;
  if (not_finite(relres)) {
    status = 1;
    _vant_print_warn_msg("SQMR err: %d", status);
    return done(relres, 0, VANT_SOLVER_BREAKDOWN);
  }
  // Under other criteria the preconditioned start is not tested and the iteration begins at once.
  // r0 remains the residual norm of the caller's original start, here and in the loop.
  if (stop_criterion == 0 || stop_criterion == 1) {
    _vant_print_stat_msg("Initial preconditioned relative residual: %e", relres);
    if (criterion_met(stop_criterion, eps, rn, relres, r0)) {
      if (x_best != nullptr) copy(x_best, x);
      return done(relres, 0, VANT_SOLVER_CONVERGED);
    }
  }
  _vant_print_iter_msg("[SQMR process with tolerance %.3e ]", eps);
  int solver_status = VANT_SOLVER_MAXITER;
  int k = 0;
  // The loop ends when k + 1 equals maxiter, so it makes at most maxiter - 1 steps: 9 for a limit
  // of 10. The guard is needed for that equality, because with maxiter 1 the first test would
  // compare 2 with 1 and the limit would never be hit.
  if (maxiter >= 2) {
    krylov::precon_into(t.get(), P, r.get());
    VecPtr q(vant::vec_copy(nullptr, t.get()));
    VecPtr o(like(x)), dx(like(x)), m(vant::vec_copy(nullptr, r.get())), adx(like(x));
    double tau = norm(t.get()), rho = dot<double>(r.get(), q.get()), theta_prev = 0.0, best = rn;
    int counter = 0;
    for (;;) {
      vant::smat_vecmul(o.get(), A, q.get());
      const double sigma = dot<double>(q.get(), o.get());
      if (sigma == 0.0) {
        status = 1;
        solver_status = VANT_SOLVER_BREAKDOWN;
        break;
      }
      const double alpha = rho / sigma;
      axpy(r.get(), -alpha, o.get());
      krylov::precon_into(t.get(), P, r.get());
      const double theta = norm(t.get()) / tau;
      const double c = 1.0 / std::sqrt(1.0 + theta * theta);
      tau = c * theta * tau;
      if (k == 0) {
        scaled_copy(dx.get(), c * c * alpha, q.get());
        scaled_copy(adx.get(), c * c * alpha, o.get());
      } else {
        axpby(dx.get(), c * c * alpha, q.get(), c * c * theta_prev * theta_prev);
        axpby(adx.get(), c * c * alpha, o.get(), c * c * theta_prev * theta_prev);
      }
      axpy(x, 1.0, dx.get());
      axpy(m.get(), -1.0, adx.get());
      const double mn = norm(m.get());
      ++k;
      if (not_finite(mn / nb)) {
        status = 1;
        solver_status = VANT_SOLVER_BREAKDOWN;
        break;
      }
      relres = mn / nb;
      record(info, k, relres);
      if (criterion_met(stop_criterion, check.tolerance(), mn, relres, r0) &&
          check.confirm(x, measured(stop_criterion, mn, relres, r0))) {
        solver_status = VANT_SOLVER_CONVERGED;
        break;
      }
      // best starts from the residual after the preconditioned start, and the counter restarts at
      // each new minimum. With a limit of 5 the run stops at the sixth step in a row without one.
      if (mn < best) {
        best = mn;
        counter = 0;
        if (x_best != nullptr) copy(x_best, x);
      } else if (++counter > max_no_improvement) {
        status = 1;
        solver_status = VANT_SOLVER_STAGNATION;
        break;
      }
      // t already holds the preconditioned r from the theta computation, so no second solve is
      // needed for rho.
      const double rho_new = dot<double>(r.get(), t.get());
      if (rho_new == 0.0) {
        status = 2;
        solver_status = VANT_SOLVER_RHO_ZERO;
        break;
      }
      xpby(q.get(), t.get(), rho_new / rho);
      rho = rho_new;
      theta_prev = theta;
      if (k + 1 == maxiter) {
        status = 1;
        break;
      }
    }
  }
  if (status > 0) _vant_print_warn_msg("SQMR err: %d", status);
  _vant_print_warn_msg("SQMR 2 err: %d", status);
  relres = reported_residual(A, x, b, solver_status, relres);
  _vant_print_stat_msg("[SQMR took %f secs., %3d its., rel.res.: %e]", get_time_span(&t0), k, relres);
  return done(relres, k, solver_status);
}

int vec_save_debug(const vec* v, int is_complex, const char* path) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  VANT_REQUIRE(path != nullptr, "path != ((void *)0)");
  // Without this check the complex branch would read 2n doubles from a vector that stores only n.
  VANT_REQUIRE(is_complex == 0 || v->is_complex != 0, "complex flag with a complex vector");
  std::FILE* f = std::fopen(path, "w");
  // refuse must not return, because f is used right after it without another test.
  if (f == nullptr) refuse("Could not open %s. \n", path);
  if (is_complex) {
    // Complex values lie interleaved in memory but are written as two blocks: with n = 2, the
    // stored 1, 2, 3, 4 come out as 1, 3, the separator line, then 2, 4.
    for (std::uint32_t i = 0; i < v->n; ++i) std::fprintf(f, "%24.16e\n", v->v[2 * i]);
    std::fprintf(f, " complex values \n");
    for (std::uint32_t i = 0; i < v->n; ++i) std::fprintf(f, "%24.16e\n", v->v[2 * i + 1]);
  } else {
    // A complex vector without the flag: its first n doubles, as stored.
    for (std::uint32_t i = 0; i < v->n; ++i) std::fprintf(f, "%24.16e\n", v->v[i]);
  }
  // Output is buffered, so a full disk may show up only when the close flushes it; the result of
  // each fprintf is not looked at.
  if (std::fclose(f) != 0) refuse("Could not close %s.", path);
  return 1;
}

}  // namespace velquor::vant
