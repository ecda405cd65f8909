// SYMMLQ: the Lanczos method for symmetric (possibly indefinite) systems
// (A - shift I) x = b with a symmetric positive definite preconditioner M,
// after Paige and Saunders.  The Lanczos vectors v_k are M-orthonormal; the
// tridiagonal T_k is reduced by plane rotations from the right to lower
// triangular form (T_k Q_k^T = L_k), and x moves along the directions
// W_k = V_k Q_k^T: the LQ point (the minimum-error iterate) is kept, and at
// the end the CG point (the Galerkin solution of T_k y = beta1 e1) is taken
// when its residual is the smaller one.
//
// Like MINRES it first checks that M and A act symmetrically on the start
// vectors, and a stop that claims convergence is confirmed by the true
// residual ||b - A x|| / ||b|| against the tolerance: when it misses, the
// test tightens and the run goes on.
//
// Also the stop texts that SYMMLQ and MINRES share and their other shared
// pieces (the mapping of a stop reason to Solver.status, the symmetry check).
#include <cmath>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/krylov/solver_symmlq.cpp"

extern "C" {

const char symmlq_msg[10][64] = {"beta2 = 0.  If M = I, b and x are eigenvectors of A",
                                 "beta1 = 0.  The exact solution is  x = 0",
                                 "Requested accuracy achieved, as determined by rtol",
                                 "Reasonable accuracy achieved, given eps",
                                 "x has converged to an eigenvector",
                                 "Acond has exceeded 0.1/eps",
                                 "The iteration limit was reached",
                                 "A is not a symmetric matrix",
                                 "M is not a symmetric matrix",
                                 "M is not a pos-def preconditioner"};

const char minres_msg[10][64] = {"beta2 = 0.  If M = I, b and x are eigenvectors of A",
                                 "beta1 = 0.  The exact solution is  x = 0",
                                 "Requested accuracy achieved, as determined by rtol",
                                 "Reasonable accuracy achieved, given eps",
                                 "x has converged to an eigenvector",
                                 "Acond has exceeded 0.1/eps",
                                 "The iteration limit was reached",
                                 "A does not define a symmetric matrix",
                                 "M does not define a symmetric matrix",
                                 "M does not define a pos-def preconditioner"};

}  // extern "C"

namespace velquor::vant {

namespace lanczos {

int status_of(int istop) {
  if (istop == not_finite_stop) return VANT_SOLVER_BREAKDOWN;
  if (istop <= 2) return VANT_SOLVER_CONVERGED;
  if (istop <= 4) return VANT_SOLVER_BREAKDOWN;
  if (istop == 5) return VANT_SOLVER_MAXITER;
  return VANT_SOLVER_REFUSED;
}

int message_index(int istop) { return istop == not_finite_stop ? 4 + 1 : istop + 1; }

int unconfirmed_status(int istop, int itn, int maxiter) {
  if (istop == -1) return VANT_SOLVER_BREAKDOWN;
  return itn >= maxiter ? VANT_SOLVER_MAXITER : VANT_SOLVER_STAGNATION;
}

int symmetry_stop(smat* A, Precon* P, vec* b, vec* y, double shift, double meps) {
  using namespace krylov;
  const double tol_scale = 6.055776481222015e-6;  // eps^(1/3)
  {
    VecPtr r3(like(y));
    precon_into(r3.get(), P, y);
    const double s = dot<double>(y, y), t = dot<double>(b, r3.get());
    if (not_finite(s) || not_finite(t)) return not_finite_stop;
    if (!(std::fabs(s - t) <= (s + meps) * tol_scale)) return 7;
  }
  VecPtr w(like(y)), r3(like(y));
  vant::smat_vecmul(w.get(), A, y);
  if (shift != 0.0) axpy(w.get(), -shift, y);
  vant::smat_vecmul(r3.get(), A, w.get());
  if (shift != 0.0) axpy(r3.get(), -shift, w.get());
  const double s = dot<double>(w.get(), w.get()), t = dot<double>(y, r3.get());
  if (not_finite(s) || not_finite(t)) return not_finite_stop;
  if (!(std::fabs(s - t) <= (s + meps) * tol_scale)) return 6;
  return 0;
}

}  // namespace lanczos

int solve_symmlq_shift(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps, double shift) {
  using namespace krylov;
  constexpr double meps = 2.22e-16;
  begin(info);
  _vant_print_stat_msg("[SYMMLQ start (%s prec.)]", precon_name(P));
  struct timeval t0;
  krylov::start_timing(&t0);
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_symmlq_shift");
  const KeepStartOnRefusal keep_start(x);
  require_parameters("solve_symmlq_shift", eps, maxiter);
  VANT_REQUIRE(std::isfinite(shift), "shift is finite");
  zero(x);
  // The residual of the shifted system: A - shift I as an operator.
  struct Shifted {
    smat* A;
    double shift;
    static vec* gemv(void* data, vec* in, vec* out, double alpha, double beta) {
      const auto* s = static_cast<const Shifted*>(data);
      VecPtr t(vant::smat_vecmul(nullptr, s->A, in));
      if (s->shift != 0.0) axpy(t.get(), -s->shift, in);
      if (beta == 0.0) {
        scaled_copy(out, alpha, t.get());
      } else {
        scaled_copy(out, beta, out);
        axpy(out, alpha, t.get());
      }
      return out;
    }
  } shifted{A, shift};
  linop op{};
  op.tag = 0x25109500;
  op.m = static_cast<std::int32_t>(A->m);
  op.n = static_cast<std::int32_t>(A->n);
  op.data = &shifted;
  op.name = "shifted matrix";
  op.gemv = &Shifted::gemv;
  op.gemv_trans = &Shifted::gemv;
  TrueResidual check(&op, b, 0, eps, x);

  VecPtr r1(vant::vec_copy(nullptr, b)), r2(like(x)), y(like(x)), v(like(x)), wbar(like(x)), xc(like(x));
  precon_into(y.get(), P, r1.get());
  double beta1 = dot<double>(r1.get(), y.get());
  int istop = 0, itn = 0;
  bool confirmed = false;
  double anorm = 0.0, acond = 0.0, rnorm = 0.0, ynorm = 0.0, relres = 0.0;
  bool run = false;
  if (not_finite(beta1)) {
    istop = lanczos::not_finite_stop;
  } else if (beta1 < 0.0) {
    istop = 8;
  } else if (beta1 == 0.0) {
    // b = 0 gives x = 0; a nonzero b that M^-1 maps to 0 shows that M is not
    // positive definite.
    istop = norm(b) == 0.0 ? 0 : 8;
  } else if ((istop = lanczos::symmetry_stop(A, P, r1.get(), y.get(), shift, meps)) != 0) {
    // M or A - shift I does not act symmetrically: no iteration.
  } else {
    beta1 = std::sqrt(beta1);
    // First Lanczos step: v1 = M^-1 b / beta1, alpha1, beta2.
    scaled_copy(v.get(), 1.0 / beta1, y.get());
    vant::smat_vecmul(y.get(), A, v.get());
    if (shift != 0.0) axpy(y.get(), -shift, v.get());
    const double alfa = dot<double>(v.get(), y.get());
    axpy(y.get(), -alfa / beta1, r1.get());
    copy(r2.get(), y.get());
    precon_into(y.get(), P, r2.get());
    double oldb = beta1, beta = dot<double>(r2.get(), y.get());
    if (not_finite(alfa) || not_finite(beta)) {
      istop = lanczos::not_finite_stop;
    } else if (beta < 0.0) {
      istop = 6;
    } else if ((beta = std::sqrt(beta)) == 0.0) {
      // b spans an invariant subspace: x = (beta1 / alpha1) v1 is exact.
      istop = -1;
      if (alfa != 0.0) scaled_copy(x, beta1 / alfa, v.get());
      anorm = std::fabs(alfa);
      acond = 1.0;
    } else {
      run = true;
      copy(wbar.get(), v.get());
      double gbar = alfa, dbar = beta, rhs1 = beta1, rhs2 = 0.0, snprod = 1.0;
      double tnorm2 = alfa * alfa + beta * beta, ynorm2 = 0.0;
      double gmax = std::fabs(alfa), gmin = gmax;
      double cgnorm = beta1, lqnorm = beta1, diag = gbar, prev = 1.0;
      for (;;) {
        // Estimates and stopping tests for the current iterate.
        anorm = std::sqrt(tnorm2);
        const double epsa = anorm * meps;
        diag = gbar != 0.0 ? gbar : epsa;
        lqnorm = std::sqrt(rhs1 * rhs1 + rhs2 * rhs2);
        const double qrnorm = snprod * beta1;
        cgnorm = diag != 0.0 ? qrnorm * beta / std::fabs(diag) : HUGE_VAL;
        const double zbar = diag != 0.0 ? rhs1 / diag : 0.0;
        ynorm = std::sqrt(ynorm2 + zbar * zbar);  // the norm of the CG point
        const double epsx = anorm * ynorm * meps, epsr = anorm * ynorm * check.tolerance();
        acond = gmin > 0.0 ? gmax / gmin : HUGE_VAL;
        rnorm = std::min(cgnorm, lqnorm);
        relres = rnorm / beta1;
        if (itn >= maxiter) istop = 5;
        if (acond >= 0.1 / meps) istop = 4;
        if (epsx >= beta1) istop = 3;
        if (cgnorm <= epsx) istop = 2;
        if (cgnorm <= epsr) istop = 1;
        if (istop == 1 || istop == 2) {
          // The point the run would hand back, confirmed by b - A x; when it
          // misses, the test tightens and the run goes on (not when
          // rounding already limits it).
          copy(xc.get(), x);
          if (cgnorm <= lqnorm && diag != 0.0) axpy(xc.get(), rhs1 / diag, wbar.get());
          const double scale = anorm * ynorm > 0.0 ? anorm * ynorm : 1.0;
          confirmed = check.confirm(xc.get(), cgnorm / scale);
          if (confirmed) {
            copy(x, xc.get());
            run = false;  // x is the point to hand back
          } else {
            istop = istop == 1 && itn < maxiter && !(cgnorm <= epsx) ? 0 : itn >= maxiter ? 5 : istop;
          }
        }
        if (itn > 0) {
          record(info, itn, relres);
          const bool show = itn <= 10 || itn >= maxiter - 10 || itn % 10 == 0 || cgnorm <= 10.0 * epsx ||
                            cgnorm <= 10.0 * epsr || acond >= 0.01 / meps || istop != 0;
          if (show)
            _vant_print_stat_msg("[SYMMLQ step %3d,  rel.res.: %.3e,  rate: %2.3f]", itn, relres,
                                 prev > 0.0 ? relres / prev : 0.0);
          prev = relres;
        }
        if (istop != 0) break;
        ++itn;
        // Lanczos step k+1.
        const double s = 1.0 / beta;
        scaled_copy(v.get(), s, y.get());
        vant::smat_vecmul(y.get(), A, v.get());
        if (shift != 0.0) axpy(y.get(), -shift, v.get());
        axpy(y.get(), -beta / oldb, r1.get());
        const double a = dot<double>(v.get(), y.get());
        axpy(y.get(), -a / beta, r2.get());
        copy(r1.get(), r2.get());
        copy(r2.get(), y.get());
        precon_into(y.get(), P, r2.get());
        oldb = beta;
        beta = dot<double>(r2.get(), y.get());
        if (not_finite(a) || not_finite(beta)) {
          istop = lanczos::not_finite_stop;
          run = false;  // keep the LQ point
          break;
        }
        if (beta < 0.0) {
          istop = 6;
          run = false;  // the rotation state no longer matches: keep the LQ point
          break;
        }
        beta = std::sqrt(beta);
        tnorm2 += a * a + oldb * oldb + beta * beta;
        // Rotation of columns k and k+1 of T, annihilating beta_{k+1} in row k.
        const double gamma = std::sqrt(gbar * gbar + oldb * oldb);
        const double cs = gbar / gamma, sn = oldb / gamma;
        const double delta = cs * dbar + sn * a;
        gbar = sn * dbar - cs * a;
        const double epsln = sn * beta;
        dbar = -cs * beta;
        // x moves to the next LQ point along w_k = cs wbar + sn v.
        const double z = rhs1 / gamma;
        double* xv = x->v;
        double* wv = wbar->v;
        const double* vv = v->v;
        for (std::uint32_t i = 0; i < x->n; ++i) {
          const double wk = cs * wv[i] + sn * vv[i];
          xv[i] += z * wk;
          wv[i] = sn * wv[i] - cs * vv[i];
        }
        snprod *= sn;
        gmax = std::max(gmax, gamma);
        gmin = std::min(gmin, gamma);
        ynorm2 += z * z;
        rhs1 = rhs2 - delta * z;
        rhs2 = -epsln * z;
      }
      // The CG point when its residual is the smaller one.
      if (run && cgnorm <= lqnorm && diag != 0.0) {
        const double zbar = rhs1 / diag;
        axpy(x, zbar, wbar.get());
      }
    }
  }
  int status = lanczos::status_of(istop);
  if (status == VANT_SOLVER_CONVERGED && !confirmed && !check.confirm(x, relres))
    status = lanczos::unconfirmed_status(istop, itn, maxiter);
  _vant_print_stat_msg("A_norm: %e, A_cond: %e", anorm, acond);
  _vant_print_stat_msg("r_norm: %e, y_norm: %e", rnorm, ynorm);
  _vant_print_stat_msg(" SYMMLQ: %s.", ::symmlq_msg[lanczos::message_index(istop)]);
  relres = krylov::reported_residual(&op, x, b, status, relres);  // of A - shift I
  _vant_print_stat_msg("[SYMMLQ took %f secs., %3d its., rel. res.: %e]", krylov::get_time_span(&t0), itn, relres);
  finish(info, relres, itn, status);
  return itn;
}

int solve_symmlq(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  return vant::solve_symmlq_shift(A, x, b, P, maxiter, info, eps, 0.0);
}

}  // namespace velquor::vant
