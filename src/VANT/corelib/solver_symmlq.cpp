// SYMMLQ: the Lanczos method for symmetric (possibly indefinite) systems
// (A - shift I) x = b with a symmetric positive definite preconditioner M,
// after Paige and Saunders.  The Lanczos vectors v_k are M-orthonormal; the
// tridiagonal T_k is reduced by plane rotations from the right to lower
// triangular form (T_k Q_k^T = L_k), and x moves along the directions
// W_k = V_k Q_k^T: the LQ point (the minimum-error iterate) is kept, and at
// the end the CG point (the Galerkin solution of T_k y = beta1 e1) is taken
// when its residual is the smaller one.
//
// Also the stop texts that SYMMLQ and MINRES share, and the mapping of a
// stop reason to Solver.status.
#include <cmath>

#include "VANT/corelib/krylov_vec.hpp"
#include "VANT/corelib/vant_krylov.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/VANT/corelib/solver_symmlq.cpp"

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

/// Solver.status of a stop reason.
int status_of(int istop) {
  if (istop <= 2) return VANT_SOLVER_CONVERGED;
  if (istop <= 4) return VANT_SOLVER_BREAKDOWN;
  if (istop == 5) return VANT_SOLVER_MAXITER;
  return VANT_SOLVER_REFUSED;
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
  const double rtol = eps;
  zero(x);

  VecPtr r1(vant::vec_copy(nullptr, b)), r2(like(x)), y(like(x)), v(like(x)), wbar(like(x));
  precon_into(y.get(), P, r1.get());
  double beta1 = dot<double>(r1.get(), y.get());
  int istop = 0, itn = 0;
  double anorm = 0.0, acond = 0.0, rnorm = 0.0, ynorm = 0.0, relres = 0.0;
  bool run = false;
  if (beta1 < 0.0) {
    istop = 8;
  } else if (beta1 == 0.0) {
    istop = 0;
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
    if (beta < 0.0) {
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
        const double epsx = anorm * ynorm * meps, epsr = anorm * ynorm * rtol;
        acond = gmin > 0.0 ? gmax / gmin : HUGE_VAL;
        rnorm = std::min(cgnorm, lqnorm);
        relres = rnorm / beta1;
        if (itn >= maxiter) istop = 5;
        if (acond >= 0.1 / meps) istop = 4;
        if (epsx >= beta1) istop = 3;
        if (cgnorm <= epsx) istop = 2;
        if (cgnorm <= epsr) istop = 1;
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
  (void)run;
  _vant_print_stat_msg("A_norm: %e, A_cond: %e", anorm, acond);
  _vant_print_stat_msg("r_norm: %e, y_norm: %e", rnorm, ynorm);
  _vant_print_stat_msg(" SYMMLQ: %s.", ::symmlq_msg[istop + 1]);
  _vant_print_stat_msg("[SYMMLQ took %f secs., %3d its., rel. res.: %e]", krylov::get_time_span(&t0), itn, relres);
  finish(info, relres, itn, lanczos::status_of(istop));
  return itn;
}

int solve_symmlq(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  return vant::solve_symmlq_shift(A, x, b, P, maxiter, info, eps, 0.0);
}

}  // namespace velquor::vant
