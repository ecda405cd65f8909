// Restarted GMRES(m) with the preconditioner applied from the left: modified
// Gram-Schmidt Arnoldi, Givens rotations on the Hessenberg columns, and the
// true preconditioned residual recomputed at the end of every cycle.
//
// All residuals are preconditioned ones, M^-1 (b - A x), relative to
// ||M^-1 b||.  The preconditioner is always applied into a zeroed vector, so
// a kind that iterates from the contents of its output (SOR) acts as the
// same linear operator at every step, as the Arnoldi relation needs.
//
// The residual a run reports (Solver.rel_residual and its closing line) is
// the true relative residual ||b - A x|| / ||b|| of the x it returns.
//
// A run ends when the step limit is reached, when the stopping test holds
// (estimated residual inside a cycle, true preconditioned residual at a
// cycle's end) and the true residual b - A x of the iterate confirms it,
// when the rate over the last five steps shows stagnation, or at a
// breakdown of the Arnoldi process (a zero or non-finite new basis vector:
// the iterate is then formed from the basis built so far, unless that is not
// finite).  A preconditioned residual that meets the test while b - A x does
// not (a preconditioner that is singular on the residual, or a poor one)
// tightens the test and the run goes on.  The basis has at most n + 1
// columns.
#include <algorithm>
#include <climits>
#include <cmath>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_gmres.hpp"

#define VANT_SOURCE "src/iterative/krylov/solver_gmres.cpp"

namespace velquor::vant {

namespace {

/// A vec record viewing n values of caller storage.
vec view(double* values, std::uint32_t n) {
  vec v{};
  v.n = n;
  v.v = values;
  return v;
}

/// The small least-squares part of one cycle: the rotated Hessenberg
/// columns (column j at h + j (m+1)), the rotations and the rotated
/// right-hand side.
struct Cycle {
  int m;
  Buffer<double> h, c, s, g, y;
  explicit Cycle(int m_)
      : m(m_),
        h(buffer_zero<double>(static_cast<std::size_t>(m_) * (m_ + 1))),
        c(buffer_zero<double>(static_cast<std::size_t>(m_) + 1)),
        s(buffer_zero<double>(static_cast<std::size_t>(m_) + 1)),
        g(buffer_zero<double>(static_cast<std::size_t>(m_) + 1)),
        y(buffer_zero<double>(static_cast<std::size_t>(m_) + 1)) {}
  double& H(int row, int col) { return h[static_cast<std::size_t>(col) * (m + 1) + row]; }

  /// y := H_i^-1 g_i by back substitution over the first i columns; a zero
  /// diagonal entry (only after a breakdown) gives a zero coefficient.
  void solve(int i) {
    for (int r = i - 1; r >= 0; --r) {
      double t = g[r];
      for (int q = r + 1; q < i; ++q) t -= H(r, q) * y[q];
      y[r] = H(r, r) != 0.0 ? t / H(r, r) : 0.0;
    }
  }
};

/// dst := x + V_i y (the basis columns are n apart).
void form_iterate(vec* dst, const vec* x, const double* V, const double* y, int i) {
  const std::size_t n = x->n;
  if (dst != x) krylov::copy(dst, x);
  for (int q = 0; q < i; ++q) {
    const double* v = V + static_cast<std::size_t>(q) * n;
    const double yq = y[q];
    for (std::size_t r = 0; r < n; ++r) dst->v[r] += yq * v[r];
  }
}

/// out := M^-1 in, out zeroed first.
void apply_precon(vec* out, Precon* P, vec* in) {
  krylov::zero(out);
  vant::precon_solve(out, P, in);
}

}  // namespace

int solve_gmres_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                      int max_no_improvement, int stop_criterion, int m, Solver* info) {
  using namespace krylov;
  begin(info);
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "solve_gmres_param");
  const KeepStartOnRefusal keep_start(x);
  VANT_REQUIRE(x_best == nullptr || (x_best->n == x->n && x_best->is_complex == 0), "x_best->n == x->n");
  VANT_REQUIRE(m >= 1, "m >= 1");
  require_parameters("solve_gmres_param", eps, maxiter, max_no_improvement);
  _vant_print_stat_msg("[GMRES (%d) solving...]", m);
  VANT_DEBUG("    - Using %s stopping criterion.", criterion_name(stop_criterion));
  if (max_no_improvement < maxiter) VANT_DEBUG("    - Max %d iters w/out improvement.", max_no_improvement);
  struct timeval t0;
  start_timing(&t0);

  const std::uint32_t n = x->n;
  VecPtr r(like(x)), t(like(x));
  _vant_print_stat_msg("Norm of RHS:                %e", norm(b));
  apply_precon(r.get(), P, b);
  double nb = norm(r.get());
  _vant_print_stat_msg("Preconditioned norm of RHS: %e", nb);
  if (nb == 0.0) nb = 1.0;
  vant::smat_calc_residual(t.get(), A, x, b);
  apply_precon(r.get(), P, t.get());
  const double beta0 = norm(r.get());
  _vant_print_stat_msg("Preconditioned residual:    %e", beta0);
  double relres = beta0 / nb, relres_c = relres;

  TrueResidual check(A, b, stop_criterion, eps, x);
  int k = 1, steps = 1;
  int status = VANT_SOLVER_MAXITER;
  if (maxiter < 1) {
    if (criterion_met(stop_criterion, eps, beta0, relres, beta0) &&
        check.confirm(x, measured(stop_criterion, beta0, relres, beta0)))
      status = VANT_SOLVER_CONVERGED;
  } else {
    // The basis needs no more columns than the run may take steps, nor more
    // than the dimension of the space.
    const int mm = std::max(1, std::min({m, maxiter, static_cast<int>(std::min<std::uint32_t>(n, INT_MAX - 1))}));
    Cycle cy(mm);
    Buffer<double> V = buffer<double>(static_cast<std::size_t>(n) * (static_cast<std::size_t>(mm) + 1));
    VecPtr xc(like(x));
    const auto column = [&](int q) { return V.get() + static_cast<std::size_t>(q) * n; };
    double ring[5] = {0, 0, 0, 0, 0};
    int ring_pos = 0;
    double best = 1e32;
    bool done = false;
    while (!done) {
      const double rn = norm(r.get());
      if (!(rn > 0.0) || not_finite(rn)) {
        // The cycle starts at an exact (or non-finite) preconditioned residual:
        // converged only when b - A x says so.
        status = !not_finite(rn) && check.confirm(x, 0.0) ? VANT_SOLVER_CONVERGED : VANT_SOLVER_BREAKDOWN;
        relres = rn / nb;
        steps = k - 1;
        break;
      }
      for (std::uint32_t q = 0; q < n; ++q) column(0)[q] = r->v[q] / rn;
      for (int q = 0; q <= mm; ++q) cy.g[q] = 0.0;
      cy.g[0] = rn;
      for (int i = 1; i <= mm; ++i) {
        // Arnoldi: w := M^-1 A v_i, orthogonalised by modified Gram-Schmidt.
        vec vi = view(column(i - 1), n), w = view(column(i), n);
        vant::smat_vecmul(t.get(), A, &vi);
        apply_precon(&w, P, t.get());
        for (int j = 0; j < i; ++j) {
          vec vj = view(column(j), n);
          const double hj = dot<double>(&w, &vj);
          cy.H(j, i - 1) = hj;
          axpy(&w, -hj, &vj);
        }
        const double hn = norm(&w);
        cy.H(i, i - 1) = hn;
        const bool breakdown = !(hn > 0.0) || !std::isfinite(hn);
        if (!breakdown) scaled_copy(&w, 1.0 / hn, &w);
        // Earlier rotations, then the new one.
        for (int j = 0; j + 1 < i; ++j) {
          const double a = cy.H(j, i - 1), d = cy.H(j + 1, i - 1);
          cy.H(j, i - 1) = cy.c[j] * a + cy.s[j] * d;
          cy.H(j + 1, i - 1) = cy.c[j] * d - cy.s[j] * a;
        }
        const double a = cy.H(i - 1, i - 1), d = breakdown ? 0.0 : hn;
        double c, s;
        if (d == 0.0) {
          c = 1.0;
          s = 0.0;
        } else if (std::fabs(d) > std::fabs(a)) {
          const double tt = a / d;
          s = 1.0 / std::sqrt(1.0 + tt * tt);
          c = tt * s;
        } else {
          const double tt = d / a;
          c = 1.0 / std::sqrt(1.0 + tt * tt);
          s = tt * c;
        }
        cy.c[i - 1] = c;
        cy.s[i - 1] = s;
        cy.H(i - 1, i - 1) = c * a + s * d;
        cy.H(i, i - 1) = c * d - s * a;
        const double g0 = cy.g[i - 1], g1 = cy.g[i];
        cy.g[i - 1] = c * g0 + s * g1;
        cy.g[i] = c * g1 - s * g0;

        const double rho = std::fabs(cy.g[i]);
        relres = rho / nb;
        record(info, k, relres);
        if (not_finite(rho)) {
          // Nothing finite to form: x stays the cycle's start.
          VANT_DEBUG("Residual %e: stop.", rho);
          status = VANT_SOLVER_BREAKDOWN;
          steps = k;
          done = true;
          break;
        }
        bool converged = false;
        if (criterion_met(stop_criterion, check.tolerance(), rho, relres, beta0) || k >= maxiter || breakdown) {
          cy.solve(i);
          form_iterate(xc.get(), x, V.get(), cy.y.get(), i);
          converged = check.confirm(xc.get(), measured(stop_criterion, rho, relres, beta0));
        }
        if (rho < best) {
          best = rho;
          if (x_best != nullptr) {
            cy.solve(i);
            form_iterate(x_best, x, V.get(), cy.y.get(), i);
          }
        }
        if (converged || k >= maxiter || breakdown) {
          copy(x, xc.get());
          if (x_best != nullptr) copy(x_best, x);
          status = converged ? VANT_SOLVER_CONVERGED : breakdown ? VANT_SOLVER_BREAKDOWN : VANT_SOLVER_MAXITER;
          if (breakdown && !converged) VANT_DEBUG("Breakdown: new basis vector of norm %e.", hn);
          steps = k;
          done = true;
          break;
        }
        // Stagnation: the rate against the cycle's start over the last five
        // steps (tested from step 6 on).
        const double rate = relres / relres_c;
        if (k <= 5) {
          ring[k - 1] = rate;
        } else {
          ring[ring_pos] = rate;
          ring_pos = (ring_pos + 1) % 5;
          const double band = relres > 1e-8 ? 0.001 : 0.01;
          int flat = 0;
          for (double q : ring)
            if (std::fabs(q - 1.0) < band) ++flat;
          if (flat >= max_no_improvement) {
            VANT_DEBUG("No improvement in %d steps.  Exitus.", flat);
            cy.solve(i);
            form_iterate(x, x, V.get(), cy.y.get(), i);
            if (x_best != nullptr) copy(x_best, x);
            status = VANT_SOLVER_STAGNATION;
            steps = k;
            done = true;
            break;
          }
        }
        _vant_print_stat_msg("[GMRES step %3d,  rel.res.: %.3e,  rate: %2.3f]", k, relres, rate);
        ++k;
      }
      if (done) break;
      // End of a full cycle: the update and the true residual.
      cy.solve(mm);
      form_iterate(x, x, V.get(), cy.y.get(), mm);
      vant::smat_calc_residual(t.get(), A, x, b);
      apply_precon(r.get(), P, t.get());
      const double rn_true = norm(r.get());
      relres = rn_true / nb;
      relres_c = relres;
      steps = k - 1;
      if (criterion_met(stop_criterion, check.tolerance(), rn_true, relres, beta0) &&
          check.confirm_residual(t.get(), measured(stop_criterion, rn_true, relres, beta0))) {
        _vant_print_stat_msg("GMRES exit, rel.-res.: %e.", relres);
        status = VANT_SOLVER_CONVERGED;
        break;
      }
      if (k > maxiter) break;
    }
  }
  // The residual the run reports is that of the x it returns, b - A x,
  // formed once here, converged or not: the Givens estimate and the
  // preconditioned residual measure M^-1 (b - A x), which a preconditioner
  // that is not one fixed linear operator (a multigrid cycle with Krylov
  // smoothers) or a poor one can put far below it.  Convergence is judged by
  // it as well (every stop above already confirmed it; this keeps the report
  // and the status from ever disagreeing).
  const bool holds = check.holds(x);
  relres = check.relres();
  if (status == VANT_SOLVER_CONVERGED && !holds) status = VANT_SOLVER_MAXITER;
  _vant_print_stat_msg("[GMRES (%d) took %f secs., %3d its., rel.res.: %e]", m, get_time_span(&t0), steps, relres);
  finish(info, relres, steps, status);
  return steps;
}

int solve_gmres(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  return vant::solve_gmres_param(A, x, nullptr, b, P, maxiter, eps, maxiter, 0, 100, info);
}

}  // namespace velquor::vant
