// Restarted GMRES and GMRES-DR: exact termination, the step limit 0, the
// stagnation test, the method table, GMRES-DR's deflation against
// GMRES(50) on a convection-diffusion matrix, and a restart whose
// deflation fails (it restarts without deflation).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

/// The cyclic shift S e_i = e_{i+1 mod n}: with b = e_1 every Krylov
/// method makes no progress before step n.
Smat cyclic_shift(int n) {
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) rows[i].emplace_back((i + n - 1) % n, 1.0);
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 0, rows);
}

/// 7-point convection-diffusion on a k^3 grid with upwinded convection
/// (velocity (pe, pe/2, pe/4), mesh width 1/(k+1)), general storage.
Smat convdiff3d(int k, double pe) {
  const int n = k * k * k;
  const double h = 1.0 / (k + 1), v[3] = {pe, 0.5 * pe, 0.25 * pe};
  const int stride[3] = {1, k, k * k};
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const int p = x + k * (y + k * z), pos[3] = {x, y, z};
        Row& row = rows[static_cast<std::size_t>(p)];
        double diag = 6.0;
        for (int d = 0; d < 3; ++d) diag += h * v[d];
        for (int d = 2; d >= 0; --d)
          if (pos[d] > 0) row.emplace_back(p - stride[d], -1.0 - h * v[d]);
        row.emplace_back(p, diag);
        for (int d = 0; d < 3; ++d)
          if (pos[d] + 1 < k) row.emplace_back(p + stride[d], -1.0);
      }
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 0, rows);
}

Vec smooth_rhs(uint32_t n) {
  std::vector<double> b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = 1.0 + 0.5 * std::sin(0.1 * i);
  return real_vec(b);
}

class VantGmres : public VantTest {};

TEST_F(VantGmres, ThreeDistinctEigenvaluesConvergeInStepThreeWithTheIterate) {
  // diag(1, 1, 2, 2, 3, 3): the minimal polynomial has degree 3.
  Smat A = make_smat(6, 6, 0, {{{0, 1.0}}, {{1, 1.0}}, {{2, 2.0}}, {{3, 2.0}}, {{4, 3.0}}, {{5, 3.0}}});
  Vec b = real_vec({1, 2, 3, 4, 5, 6});
  Vec x = real_vec({1, 1, 1, 1, 1, 1});  // a start that is not the answer
  Vec best(vec_new_zero(6, 0));
  Solver info{};
  const int steps = solve_gmres_param(A.get(), x.get(), best.get(), b.get(), nullptr, 50, 1e-12, 50, 0, 20, &info);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(info.iterations, 3);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  const double expect[6] = {1, 2, 1.5, 2, 5.0 / 3, 2};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(x->v[i], expect[i], 1e-13) << i;
    EXPECT_NEAR(best->v[i], expect[i], 1e-13) << i;
  }
  EXPECT_LT(info.rel_residual, 1e-12);
}

TEST_F(VantGmres, NoStepAllowedLeavesTheStartAndReturnsOne) {
  Smat A = laplacian_2d(4);
  Vec b = smooth_rhs(A->n);
  Vec x = real_vec(std::vector<double>(A->n, 0.25));
  Solver info{};
  EXPECT_EQ(solve_gmres_param(A.get(), x.get(), nullptr, b.get(), nullptr, 0, 1e-8, 0, 0, 10, &info), 1);
  EXPECT_EQ(values(x.get()), std::vector<double>(A->n, 0.25));
  EXPECT_EQ(info.status, VANT_SOLVER_MAXITER);
  // GMRES-DR without a preconditioner: x = M^-1 u = u, unchanged too.
  EXPECT_EQ(solve_gmresdr(A.get(), x.get(), b.get(), nullptr, 0, &info, 1e-8), 0);
  EXPECT_EQ(values(x.get()), std::vector<double>(A->n, 0.25));
}

TEST_F(VantGmres, StagnationStopsAtStepSixAtTheEarliest) {
  Smat S = cyclic_shift(20);
  std::vector<double> e1(20, 0.0);
  e1[0] = 1.0;
  Vec b = real_vec(e1);
  Vec x(vec_new_zero(20, 0));
  Solver info{};
  vant_debug_set_level(2);
  const int steps = solve_gmres_param(S.get(), x.get(), nullptr, b.get(), nullptr, 100, 1e-8, 5, 0, 15, &info);
  EXPECT_EQ(steps, 6);
  EXPECT_EQ(info.status, VANT_SOLVER_STAGNATION);
  EXPECT_NE(log().find("No improvement in 5 steps.  Exitus."), std::string::npos);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(x->v[i], 0.0);  // the best iterate is still 0
  // With a larger limit the run goes to its step limit instead.
  Vec x2(vec_new_zero(20, 0));
  EXPECT_EQ(solve_gmres_param(S.get(), x2.get(), nullptr, b.get(), nullptr, 12, 1e-8, 12, 0, 15, &info), 12);
  EXPECT_EQ(info.status, VANT_SOLVER_MAXITER);
}

TEST_F(VantGmres, BreakdownEndsWithTheSolutionOfTheInvariantSubspace) {
  // A b = 2 b with b = e_1: the new basis vector is exactly 0; with a
  // criterion that never holds (code 3) the run ends at the breakdown with
  // the exact x.
  Smat D = make_smat(2, 2, 0, {{{0, 2.0}}, {{1, 2.0}}});
  Vec bd = real_vec({1, 0}), x(vec_new_zero(2, 0));
  Solver info{};
  EXPECT_EQ(solve_gmres_param(D.get(), x.get(), nullptr, bd.get(), nullptr, 10, 0.0, 10, 3, 5, &info), 1);
  EXPECT_EQ(info.status, VANT_SOLVER_BREAKDOWN);
  EXPECT_EQ(values(x.get()), (std::vector<double>{0.5, 0.0}));
  Vec xd(vec_new_zero(2, 0));
  EXPECT_EQ(do_gmresdr(D.get(), nullptr, bd.get(), xd.get(), nullptr, 10, 0.0, 10, 3, 5, &info), 1);
  EXPECT_EQ(info.status, VANT_SOLVER_BREAKDOWN);
  EXPECT_EQ(values(xd.get()), (std::vector<double>{0.5, 0.0}));
}

TEST_F(VantGmres, MethodTableRowsRunBothSolvers) {
  vant_debug_set_level(0);
  Smat A = convdiff3d(6, 20.0);
  Vec b = smooth_rhs(A->n);
  PreconPtr P(precon_new_by_name("DIAG"));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  for (const char* name : {"gmres", "GMRESDR"}) {
    Solver* s = solver_new(name);
    ASSERT_STRNE(s->name, "BICGSTAB");
    solver_set_precon(s, P.get());
    solver_set_epsilon(s, 1e-10);
    solver_set_maxiter(s, 500);
    solver_set_residual_history(s);
    Vec x(vec_new_zero(A->n, 0));
    const int steps = solver_solve(s, A.get(), x.get(), b.get());
    EXPECT_EQ(s->status, VANT_SOLVER_CONVERGED) << name;
    EXPECT_GT(steps, 0);
    EXPECT_EQ(s->residual_history->n, static_cast<uint32_t>(steps)) << name;
    EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-9) << name;
    solver_free(s);
  }
}

TEST_F(VantGmres, ReportsTheTrueResidualOfItsSolution) {
  // GMRES measures M^-1 (b - A x) through its Givens estimate.  With AMG
  // (a V-cycle with GMRES smoothers, not one fixed linear operator) the
  // estimate fell to 1e-23 while b - A x stayed at 1e-13, and a DIAG on rows
  // of very different scales puts the preconditioned residual far from the
  // true one: the run reports ||b - A x|| / ||b|| of the x it returns, and
  // calls it converged only when that meets the tolerance.
  vant_debug_set_level(0);
  setenv("OMP_NUM_THREADS", "1", 0);  // AMG's coarsest level goes to the direct solver
  Smat laplace = convdiff3d(10, 0.0);
  Smat scaled = convdiff3d(6, 20.0);
  for (uint32_t i = 0; i < scaled->m; ++i)
    for (int32_t k = scaled->ia[i]; k < scaled->ia[i + 1]; ++k) scaled->a[k] *= std::pow(10.0, i % 7);
  struct Case {
    const char* name;
    smat* A;
    const char* precon;
    double eps;
  };
  for (const Case& c : {Case{"AMG, 3D Laplacian", laplace.get(), "AMG", 1e-8},
                        Case{"DIAG, scaled rows", scaled.get(), "DIAG", 1e-10}}) {
    SCOPED_TRACE(c.name);
    PreconPtr P(precon_new_by_name(c.precon));
    ASSERT_EQ(precon_setup(P.get(), c.A), 1);
    Vec b = smooth_rhs(c.A->n);
    Vec x(vec_new_zero(c.A->n, 0));
    Solver info{};
    solve_gmres_param(c.A, x.get(), nullptr, b.get(), P.get(), 400, c.eps, 400, 0, 100, &info);
    const double truth = relative_residual(c.A, x.get(), b.get());
    // The same quantity up to the rounding of b - A x (rows of 1 to 1e6
    // make that a few percent); the estimates were off by 1e5 and 1e10.
    EXPECT_NEAR(info.rel_residual, truth, 0.1 * truth);
    if (info.status == VANT_SOLVER_CONVERGED) EXPECT_LE(truth, c.eps);
    EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  }
}

TEST_F(VantGmres, DeflationNeedsFewerStepsThanRestartedGmres) {
  vant_debug_set_level(0);
  // 16^3 and 40^3 unknowns: GMRES(50) with Jacobi restarts several times.
  for (const int k : {16, 40}) {
    Smat A = convdiff3d(k, 50.0);
    Vec b = smooth_rhs(A->n);
    PreconPtr P(precon_new_by_name("DIAG"));
    ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
    const double eps = 1e-8;
    Vec xg(vec_new_zero(A->n, 0)), xd(vec_new_zero(A->n, 0));
    Solver ig{}, id{};
    const int gm = solve_gmres_param(A.get(), xg.get(), nullptr, b.get(), P.get(), 3000, eps, 3000, 0, 50, &ig);
    const int dr = solve_gmresdr(A.get(), xd.get(), b.get(), P.get(), 3000, &id, eps);
    EXPECT_EQ(ig.status, VANT_SOLVER_CONVERGED) << k;
    EXPECT_EQ(id.status, VANT_SOLVER_CONVERGED) << k;
    EXPECT_GT(gm, 50) << k;  // restarts happened
    EXPECT_LT(dr, gm) << k;
    // The true residuals meet the tolerance (the diagonal is constant, so
    // left and right preconditioned residuals measure the same thing).
    EXPECT_LT(relative_residual(A.get(), xg.get(), b.get()), 10 * eps) << k;
    EXPECT_LT(relative_residual(A.get(), xd.get(), b.get()), 10 * eps) << k;
    std::printf("convdiff %d^3, DIAG: GMRES(50) %d steps, GMRES-DR(50,20) %d steps\n", k, gm, dr);
  }
}

TEST_F(VantGmres, ParamFormOfGmresDrIgnoresLimitCriterionAndRestart) {
  vant_debug_set_level(0);
  Smat A = convdiff3d(8, 30.0);
  Vec b = smooth_rhs(A->n);
  Vec x1(vec_new_zero(A->n, 0)), x2(vec_new_zero(A->n, 0)), best(vec_new_zero(A->n, 0));
  Solver i1{}, i2{};
  const int s1 = solve_gmresdr(A.get(), x1.get(), b.get(), nullptr, 400, &i1, 1e-9);
  const int s2 = solve_gmresdr_param(A.get(), x2.get(), best.get(), b.get(), nullptr, 400, 1e-9, 1, 2, 7, &i2);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(values(x1.get()), values(x2.get()));
  EXPECT_EQ(values(best.get()), values(x2.get()));
  EXPECT_EQ(i2.status, VANT_SOLVER_CONVERGED);
}

TEST_F(VantGmres, GmresDrStartsFromTheGivenU) {
  vant_debug_set_level(0);
  Smat A = convdiff3d(6, 10.0);
  Vec b = smooth_rhs(A->n);
  PreconPtr P(precon_new_by_name("DIAG"));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  // u = M x* with x* the solution: the start is exact, no step is needed.
  Vec xs(vec_new_zero(A->n, 0));
  Solver info{};
  solve_gmresdr(A.get(), xs.get(), b.get(), P.get(), 500, &info, 1e-13);
  Vec u(vec_new_zero(A->n, 0));
  Vec d(smat_get_diag(A.get()));
  for (uint32_t i = 0; i < A->n; ++i) u->v[i] = xs->v[i] * d->v[i];
  const int steps = solve_gmresdr(A.get(), u.get(), b.get(), P.get(), 500, &info, 1e-10);
  EXPECT_LE(steps, 1);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  EXPECT_LT(relative_residual(A.get(), u.get(), b.get()), 1e-10);
}

TEST_F(VantGmres, AFailedDeflationRestartsWithoutDeflation) {
  // The cyclic shift of order 80 with b = e_1: after 50 steps H_m is
  // singular (its last column is 0), so f = H_m^-T e_m does not exist.
  Smat S = cyclic_shift(80);
  std::vector<double> e1(80, 0.0);
  e1[0] = 1.0;
  Vec b = real_vec(e1);
  Vec x(vec_new_zero(80, 0));
  Solver info{};
  const int steps = solve_gmresdr(S.get(), x.get(), b.get(), nullptr, 120, &info, 1e-8);
  EXPECT_EQ(steps, 120);
  EXPECT_EQ(info.status, VANT_SOLVER_MAXITER);
  EXPECT_NE(log().find("WARNING: GMRES-DR restart without deflation (H_m is singular)."), std::string::npos);
  // Two plain restarts: x stays the (exact) least-squares iterate 0, and the
  // reported residual is the true one.
  for (uint32_t i = 0; i < 80; ++i) ASSERT_EQ(x->v[i], 0.0) << i;
  EXPECT_NEAR(info.rel_residual, 1.0, 1e-14);
  EXPECT_NEAR(relative_residual(S.get(), x.get(), b.get()), 1.0, 1e-14);
}

TEST_F(VantGmres, MismatchedSizesAreRefused) {
  Smat A = laplacian_2d(3);
  Vec b = smooth_rhs(9), x(vec_new_zero(8, 0));
  Solver info{};
  err_of([&] {
    EXPECT_EQ(solve_gmres(A.get(), x.get(), b.get(), nullptr, 10, &info, 1e-8), -1);
    EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
    EXPECT_EQ(solve_gmresdr(A.get(), x.get(), b.get(), nullptr, 10, &info, 1e-8), -1);
    EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
    Vec x9(vec_new_zero(9, 0));
    EXPECT_EQ(solve_gmres_param(A.get(), x9.get(), nullptr, b.get(), nullptr, 10, 1e-8, 10, 0, 0, &info), -1);
  });
}

}  // namespace
