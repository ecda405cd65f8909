// MINRES: the minimum-residual Lanczos method for symmetric (possibly
// indefinite) systems A x = b with a symmetric positive definite
// preconditioner M, after Paige and Saunders.  The tridiagonal T_k of the
// M-orthonormal Lanczos process is reduced by plane rotations from the left
// (QR); the iterate minimises the M^-1-norm of the residual over the Krylov
// space, updated by a three-term recurrence of search directions.  Before
// iterating it checks that M and A act symmetrically on the start vectors.
// ||x|| in the stopping tests is the norm of x itself (the recurrence of the
// LQ iterate's norm, which SYMMLQ uses, means nothing here), and a stop that
// claims convergence is confirmed by the true residual ||b - A x|| / ||b||
// against the tolerance: when it misses, the test tightens and the run goes
// on.
#include <cmath>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/krylov/solver_minres.cpp"

namespace velquor::vant {

int solve_minres(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  using namespace krylov;
  constexpr double meps = 2.22e-16;
  begin(info);
  _vant_print_stat_msg("[MINRES start (%s prec.)]", precon_name(P));
  struct timeval t0;
  krylov::start_timing(&t0);
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_minres");
  const KeepStartOnRefusal keep_start(x);
  require_parameters("solve_minres", eps, maxiter);
  zero(x);
  TrueResidual check(A, b, 0, eps, x);

  VecPtr r1(vant::vec_copy(nullptr, b)), r2(vant::vec_copy(nullptr, b)), y(like(x)), v(like(x));
  precon_into(y.get(), P, r1.get());
  double beta1 = dot<double>(r1.get(), y.get());
  int istop = 0, itn = 0;
  bool confirmed = false;
  double anorm = 0.0, acond = 0.0, rnorm = 0.0, ynorm = 0.0, relres = 0.0;
  if (not_finite(beta1)) {
    istop = lanczos::not_finite_stop;
  } else if (beta1 < 0.0) {
    istop = 8;
  } else if (beta1 == 0.0) {
    // b = 0 gives x = 0; a nonzero b that M^-1 maps to 0 shows that M is not
    // positive definite.
    istop = norm(b) == 0.0 ? 0 : 8;
  } else {
    // M and A must act symmetrically: y.y = b.(M^-1 y) and w.w = y.(A w)
    // for y = M^-1 b, w = A y.
    istop = lanczos::symmetry_stop(A, P, r1.get(), y.get(), 0.0, meps);
  }
  if (istop == 0 && beta1 > 0.0) {
    beta1 = std::sqrt(beta1);
    _vant_print_stat_msg("Norm of RHS:       %e", beta1);
    _vant_print_stat_msg("Residual norm:     %e", beta1);
    VecPtr w(like(x)), w1(like(x)), w2(like(x));
    double oldb = 0.0, beta = beta1, dbar = 0.0, epsln = 0.0, phibar = beta1;
    double tnorm2 = 0.0, gmax = 0.0, gmin = HUGE_VAL, cs = -1.0, sn = 0.0, prev = 1.0;
    while (istop == 0) {
      ++itn;
      // Lanczos step.
      const double s = 1.0 / beta;
      scaled_copy(v.get(), s, y.get());
      vant::smat_vecmul(y.get(), A, v.get());
      if (itn >= 2) axpy(y.get(), -beta / oldb, r1.get());
      const double alfa = dot<double>(v.get(), y.get());
      axpy(y.get(), -alfa / beta, r2.get());
      copy(r1.get(), r2.get());
      copy(r2.get(), y.get());
      precon_into(y.get(), P, r2.get());
      oldb = beta;
      beta = dot<double>(r2.get(), y.get());
      if (not_finite(alfa) || not_finite(beta)) {
        istop = lanczos::not_finite_stop;
        --itn;
        break;
      }
      if (beta < 0.0) {
        istop = 6;
        --itn;
        break;
      }
      beta = std::sqrt(beta);
      tnorm2 += alfa * alfa + oldb * oldb + beta * beta;
      if (itn == 1 && beta / beta1 <= 10.0 * meps) istop = -1;
      // Apply the previous rotation, then the one that annihilates beta.
      const double oldeps = epsln;
      const double delta = cs * dbar + sn * alfa;
      const double gbar = sn * dbar - cs * alfa;
      epsln = sn * beta;
      dbar = -cs * beta;
      double gamma = std::sqrt(gbar * gbar + beta * beta);
      gamma = std::max(gamma, meps);
      cs = gbar / gamma;
      sn = beta / gamma;
      const double phi = cs * phibar;
      phibar = sn * phibar;
      // Search direction and iterate.
      const double denom = 1.0 / gamma;
      std::swap(w1, w2);  // w1 := the old w2
      std::swap(w2, w);   // w2 := the old w; w is overwritten below
      double* wv = w->v;
      const double *vv = v->v, *w1v = w1->v, *w2v = w2->v;
      for (std::uint32_t i = 0; i < x->n; ++i) wv[i] = (vv[i] - oldeps * w1v[i] - delta * w2v[i]) * denom;
      axpy(x, phi, w.get());
      // Estimates and stopping tests; ||x|| is taken from x itself.
      gmax = std::max(gmax, gamma);
      gmin = std::min(gmin, gamma);
      anorm = std::sqrt(tnorm2);
      ynorm = norm(x);
      const double epsx = anorm * ynorm * meps;
      rnorm = phibar;
      const double root = std::sqrt(gbar * gbar + dbar * dbar);
      const double test1 = anorm * ynorm > 0.0 ? rnorm / (anorm * ynorm) : HUGE_VAL;
      const double test2 = anorm > 0.0 ? root / anorm : HUGE_VAL;  // ||A r|| / (||A|| ||r||)
      acond = gmax / gmin;
      relres = rnorm / beta1;
      if (istop == 0) {
        const double rtol = check.tolerance();
        bool by_machine = false;
        if (1.0 + test2 <= 1.0) istop = 2, by_machine = true;
        if (1.0 + test1 <= 1.0) istop = 1, by_machine = true;
        if (itn >= maxiter) istop = 5;
        if (acond >= 0.1 / meps) istop = 4;
        if (epsx >= beta1) istop = 3;
        if (test2 <= rtol) istop = 2;
        if (test1 <= rtol) istop = 1;
        if (istop == 1 || istop == 2) {
          // Confirmed by b - A x, or the test tightens and the run goes on
          // (not when rounding already limits it).
          confirmed = check.confirm(x, istop == 1 ? test1 : test2);
          if (!confirmed) istop = !by_machine && itn < maxiter ? 0 : itn >= maxiter ? 5 : istop;
        }
      }
      record(info, itn, relres);
      _vant_print_stat_msg("[MINRES step %3d,  rel.res: %.3e,  rate: %2.3f]", itn, relres,
                           prev > 0.0 ? relres / prev : 0.0);
      prev = relres;
    }
  }
  int status = lanczos::status_of(istop);
  if (status == VANT_SOLVER_CONVERGED && !confirmed && !check.confirm(x, relres))
    status = lanczos::unconfirmed_status(istop, itn, maxiter);
  _vant_print_stat_msg("A_norm: %e, A_cond: %e", anorm, acond);
  _vant_print_stat_msg("r_norm: %e, y_norm: %e", rnorm, ynorm);
  _vant_print_stat_msg(" MINRES: %s.", ::minres_msg[lanczos::message_index(istop)]);
  relres = krylov::reported_residual(A, x, b, status, relres);
  _vant_print_stat_msg("[MINRES took %f secs., %3d its., rel. res.: %e]", krylov::get_time_span(&t0), itn, relres);
  finish(info, relres, itn, status);
  return itn;
}

}  // namespace velquor::vant
