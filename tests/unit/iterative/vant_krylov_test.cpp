// The iterative methods (BiCGStab, SQMR, PCG, PCG2, QMR, Gauss-Seidel), the
// solver object with its method table, and the optimizer hook.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

// Lets unique_ptr hand a Precon back through precon_free, so the record is released even when a
// failed ASSERT leaves the test early.
struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
// A heap Solver from solver_new goes back through solver_free. The Solver info{} records in the
// tests live on the stack and must not be put into a SolverPtr.
struct SolverFree {
  void operator()(Solver* s) const { solver_free(s); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;
using SolverPtr = std::unique_ptr<Solver, SolverFree>;

// Returns a DIAG preconditioner already set up for A, owned by the caller. Setup is checked with
// EXPECT because ASSERT needs a function returning void, so after a failed setup the test still
// runs on and the later checks fail too.
PreconPtr diag_for(smat* A) {
  PreconPtr P(precon_diag_create());
  EXPECT_EQ(precon_setup(P.get(), A), 1);
  return P;
}

/// b = A * ones.
Vec rhs_of_ones(smat* A) {
  // With ones as the exact solution each b_i is the sum of row i. For tridiag(6) that gives b =
  // (1, 0, 0, 0, 0, 1), without any rounding. Passing nullptr makes smat_vecmul return a new
  // vector, which the Vec then owns.
  Vec e(vec_new(A->n));
  vec_set(e.get(), 1.0);
  return Vec(smat_vecmul(nullptr, A, e.get()));
}

/// The SPD tridiagonal [-1, 2, -1] of order n (general storage).
Smat tridiag(int n, double diag = 2.0) {
  // Each row is filled in ascending column order: i-1, i, i+1. The first and last rows have only
  // one neighbour, so an order-n matrix holds 3n - 2 entries.
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (i > 0) rows[i].emplace_back(i - 1, -1.0);
    rows[i].emplace_back(i, diag);
    if (i + 1 < n) rows[i].emplace_back(i + 1, -1.0);
  }
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 0, rows);
}

// Fixture for tests that may install an optimizer callback, which is state shared by the whole
// process and not by one solver.
class VantKrylov : public VantTest {
 protected:
  void TearDown() override {
    // Must run after every test, also a failed one: a callback left installed would take over the
    // stopping test of the solvers in the next test.
    SetIpoptCallbackFunction(nullptr);
    VantTest::TearDown();
  }
};

// ------------------------------------------------------------ solver object

TEST_F(VantKrylov, SolverSelectsMethodsByNameCaseInsensitively) {
  SolverPtr s(solver_new("sqmr"));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "SQMR");
  // The lower-case name has to find the row spelt SQMR, which sits at index 3, and copy its
  // function and its spelling into the solver.
  EXPECT_EQ(s->solve, methods[3].solve);
  EXPECT_EQ(s->epsilon, 1e-8);
  EXPECT_EQ(s->maxiter, 100);
  // The setter returns the table index plus one, so that 0 is free to mean "no such name": SQMR at
  // index 3 gives 4, GMRESDR at index 8 gives 9.
  EXPECT_EQ(solver_set_method_by_name(s.get(), "sqmr"), 4);
  EXPECT_EQ(solver_set_method_by_name(s.get(), "GMRESDR"), 9);
  EXPECT_EQ(solver_set_method_by_name(s.get(), "GMRES-DR"), 0);
  EXPECT_STREQ(s->name, "GMRESDR");  // unchanged by the failed lookup

  // An unknown name does not make solver_new fail. It logs an error and returns a usable BICGSTAB
  // solver, whereas the setter above reports 0 and keeps the old method.
  SolverPtr u(solver_new("no-such-method"));
  EXPECT_STREQ(u->name, "BICGSTAB");
  EXPECT_NE(log().find("ERROR: Solver `no-such-method' unknown, using BICGSTAB!"), std::string::npos);

  // The order is part of the contract: return values of the setter and direct uses such as
  // methods[3] and methods[4] depend on the position of each row.
  const char* names[11] = {"GS", "BICGSTAB", "QMR", "SQMR", "QMRPACK", "PCG", "PCG2", "GMRES", "GMRESDR", "SYMMLQ", "MINRES"};
  for (int r = 0; r < 11; ++r) EXPECT_STREQ(methods[r].name, names[r]);
}

TEST_F(VantKrylov, RowsWithoutAMethodAnswerRefusedThroughTheTable) {
  Smat A = tridiag(4);
  Vec b(rhs_of_ones(A.get())), x(vec_new_zero(4, 0));
  Solver info{};
  // Row 4 is QMRPACK. Its name can be looked up, but its function only refuses: it returns -1
  // instead of a step count, sets the status and leaves x at zero.
  EXPECT_EQ(methods[4].solve(A.get(), x.get(), b.get(), nullptr, 10, &info, 1e-8), -1);
  EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
  EXPECT_NE(log().find("QMRPACK not available."), std::string::npos);
  EXPECT_EQ(vec_euclid_norm(x.get()), 0.0);
}

TEST_F(VantKrylov, ResidualHistoryHoldsOneZeroedEntryPerStepAndIsReplaced) {
  Smat A = tridiag(12);
  Vec b(rhs_of_ones(A.get())), x(vec_new_zero(12, 0));
  SolverPtr s(solver_new("PCG"));
  vec* h1 = solver_set_residual_history(s.get());
  ASSERT_NE(h1, nullptr);
  // The length comes from maxiter, which solver_new set to 100. Raising maxiter afterwards would
  // call for a new history.
  EXPECT_EQ(h1->n, 100u);
  for (uint32_t i = 0; i < h1->n; ++i) ASSERT_EQ(h1->v[i], 0.0);
  // From here on h1 dangles, so only h2 may be read.
  vec* h2 = solver_set_residual_history(s.get());  // the first one is released
  EXPECT_EQ(s->residual_history, h2);
  const int steps = solver_solve(s.get(), A.get(), x.get(), b.get());
  EXPECT_EQ(s->status, VANT_SOLVER_CONVERGED);
  EXPECT_EQ(steps, s->iterations);
  // The solve cuts the length from 100 down to the steps taken, so a reader can go by n and does
  // not meet unused zero entries.
  ASSERT_EQ(h2->n, static_cast<uint32_t>(s->iterations));
  // Every step's relative residual, the last one the reported result.
  for (uint32_t i = 0; i < h2->n; ++i) EXPECT_GT(h2->v[i], 0.0);
  // Compared exactly, because the same number must appear in both places and not a second
  // computation of it.
  EXPECT_EQ(h2->v[h2->n - 1], s->rel_residual);
  EXPECT_LT(s->rel_residual, 1e-8);
}

// ------------------------------------------------------------------ BiCGStab

TEST_F(VantKrylov, BicgstabZeroRightHandSideEndsWithRhoZeroAsConverged) {
  // Set before the solve, since the test looks for a debug message in the log afterwards.
  vant_debug_set_level(2);
  Smat A = tridiag(5);
  Vec b(vec_new_zero(5, 0)), x(vec_new_zero(5, 0));
  Solver info{};
  // With b = 0 and x = 0 the first residual is zero, so rho = r.r is zero and the method cannot go
  // on. Here this breakdown means the system is solved, and the count is 1 although x was never
  // updated.
  EXPECT_EQ(solve_bicgstab(A.get(), x.get(), b.get(), nullptr, 50, &info, 1e-8), 1);
  EXPECT_NE(log().find("Rho zero."), std::string::npos);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  EXPECT_EQ(vec_euclid_norm(x.get()), 0.0);

  // An exact solution on entry: r = 0, so x stays as it was.
  Vec xe(vec_new(5));
  vec_set(xe.get(), 1.0);
  // The right-hand side comes from the same product the solver uses, on small whole numbers, so
  // the starting residual is exactly zero and not just small.
  Vec be(smat_vecmul(nullptr, A.get(), xe.get()));
  EXPECT_EQ(solve_bicgstab(A.get(), xe.get(), be.get(), nullptr, 50, &info, 1e-8), 1);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(xe->v[i], 1.0);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
}

TEST_F(VantKrylov, BicgstabStatusSaysWhetherItConverged) {
  Smat A = load_smat("cage5.mtx", false);
  Vec b(rhs_of_ones(A.get()));
  // One run with its step limit, the count it must return and the status it must report.
  struct Case {
    int maxiter;
    int steps;
    int status;
  };
  // maxiter 0: no step; 2: the limit is hit; 200: convergence.
  for (const Case& c : {Case{0, 1, VANT_SOLVER_MAXITER}, Case{2, 3, VANT_SOLVER_MAXITER}}) {
    // Each run gets its own zero start. Reusing x would continue from the last iterate and change
    // the counts.
    Vec x(vec_new_zero(A->n, 0));
    Solver info{};
    // When the limit is used up the count is maxiter + 1, as the loop counter has moved past the
    // limit: 0 gives 1 and 2 gives 3. Callers must read the status, not compare the count with
    // maxiter.
    EXPECT_EQ(solve_bicgstab(A.get(), x.get(), b.get(), nullptr, c.maxiter, &info, 1e-12), c.steps);
    EXPECT_EQ(info.status, c.status);
    EXPECT_EQ(info.iterations, c.steps);
  }
  Vec x(vec_new_zero(A->n, 0));
  Solver info{};
  const int steps = solve_bicgstab(A.get(), x.get(), b.get(), nullptr, 200, &info, 1e-12);
  EXPECT_LT(steps, 200);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  // The bound is ten times the tolerance, because the residual that BiCGStab updates step by step
  // drifts slightly from the true b - Ax measured here.
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-11);
}

TEST_F(VantKrylov, BicgstabResidualCriterionStopsAtTheFirstSmallHalfStep) {
  Smat A = load_smat("cage5.mtx", false);
  Vec b(rhs_of_ones(A.get()));
  Vec x(vec_new_zero(A->n, 0)), best(vec_new_zero(A->n, 0));
  Solver info{};
  const int steps = solve_bicgstab_param(A.get(), x.get(), best.get(), b.get(), nullptr, 100, 1e-6, 100, 1, &info);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  // rel_residual is relative to the norm of b. Multiplying by that norm gives back the absolute
  // residual, which is what this criterion compares with 1e-6.
  EXPECT_LT(info.rel_residual * vec_euclid_norm(b.get()), 1e-6);
  Vec r(smat_calc_residual(nullptr, A.get(), x.get(), b.get()));
  EXPECT_LT(vec_euclid_norm(r.get()), 1e-6);
  // One step earlier the absolute residual was not yet below 1e-6.
  Vec x2(vec_new_zero(A->n, 0));
  Solver info2{};
  // The same run from the same zero start with one step less must hit the limit, which shows that
  // the first run did not go on longer than needed. The vector for the best iterate is optional
  // and is left out here.
  solve_bicgstab_param(A.get(), x2.get(), nullptr, b.get(), nullptr, steps - 1, 1e-6, 100, 1, &info2);
  EXPECT_EQ(info2.status, VANT_SOLVER_MAXITER);
}

// Callback with the hook's signature that asks to stop on every call, whatever the residual. A
// nonzero return means stop.
int stop_at_once(int, double*, double*, int, double, double) { return 1; }
// The opposite answer: 0 asks the solver to go on, even when the residual is already tiny.
int never_stop(int, double*, double*, int, double, double) { return 0; }

TEST_F(VantKrylov, OptimizerHookInstallsTestsAndStops) {
  int flag = -1;
  // The arguments are pointers in the Fortran manner, so the answer arrives through flag. The
  // return value is 1 both with and without a callback and says nothing about it.
  EXPECT_EQ(ipopt_test_function_(&flag), 1);
  EXPECT_EQ(flag, 0);
  SetIpoptCallbackFunction(stop_at_once);
  EXPECT_EQ(ipopt_test_function_(&flag), 1);
  EXPECT_EQ(flag, 1);
  int n = 2, step = 3, result = -1;
  double x[2] = {1, 2}, r[2] = {0, 0}, nb = 1, nr = 0;
  // Here, unlike in the query above, the return value repeats the result: 1 and 1 with this
  // callback, 0 and 0 without one at the end of the test.
  EXPECT_EQ(ipopt_terminate_(&n, x, r, &step, &nb, &nr, &result), 1);
  EXPECT_EQ(result, 1);

  // BiCGStab takes one half step and stops: x = alpha p^ with p = r = b.
  Smat A = tridiag(6);
  Vec b(rhs_of_ones(A.get())), xs(vec_new_zero(6, 0));
  Solver info{};
  // A stop asked for by the callback counts as success, so the status is CONVERGED although the
  // residual is far above 1e-8.
  EXPECT_EQ(solve_bicgstab(A.get(), xs.get(), b.get(), nullptr, 50, &info, 1e-8), 1);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  Vec Ab(smat_vecmul(nullptr, A.get(), b.get()));
  // For this matrix b = (1, 0, 0, 0, 0, 1) and Ab = (2, -1, 0, 0, -1, 2), so alpha = 2 / 4 = 0.5
  // and x is half of b.
  const double alpha = vec_dot(b.get(), b.get()) / vec_dot(b.get(), Ab.get());
  for (uint32_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(xs->v[i], alpha * b->v[i]);

  // SQMR stops before its first step with x = M^-1 b (no preconditioner: b).
  Smat S = make_smat(3, 3, 1, {{{0, 4.0}, {1, 1.0}}, {{1, 3.0}, {2, 1.0}}, {{2, 2.0}}});
  Vec bs(real_vec({1, 2, 3})), xq(real_vec({5, 5, 5}));
  // -7 is a marker that no expected status equals, so an unwritten status would be noticed.
  int status = -7;
  // The start (5, 5, 5) differs from b, so finding b in x shows that the solver overwrote it
  // before asking the callback.
  EXPECT_EQ(solve_sqmr_param(S.get(), xq.get(), nullptr, bs.get(), nullptr, 20, 1e-10, 5, &status, 0, &info), 0);
  EXPECT_EQ(status, VANT_SOLVER_CONVERGED);
  EXPECT_EQ(values(xq.get()), values(bs.get()));

  // A callback that never stops replaces the tolerance: the step limit ends.
  SetIpoptCallbackFunction(never_stop);
  Vec x3(vec_new_zero(6, 0));
  // The callback decides alone, so the tolerance of 1e-8 cannot end the run. All 4 steps are used
  // up and the count is 4 + 1 = 5.
  EXPECT_EQ(solve_bicgstab(A.get(), x3.get(), b.get(), nullptr, 4, &info, 1e-8), 5);
  EXPECT_EQ(info.status, VANT_SOLVER_MAXITER);

  SetIpoptCallbackFunction(nullptr);
  EXPECT_EQ(ipopt_test_function_(&flag), 1);
  EXPECT_EQ(flag, 0);
  // Without a callback nothing asks to stop.
  result = -1;
  EXPECT_EQ(ipopt_terminate_(&n, x, r, &step, &nb, &nr, &result), 0);
  EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------------- SQMR

TEST_F(VantKrylov, SqmrEarlyExits) {
  Smat S = make_smat(3, 3, 1, {{{0, 4.0}, {1, 1.0}}, {{1, 3.0}, {2, 1.0}}, {{2, 2.0}}});
  int status = -7;
  Solver info{};
  // b = 0: x = 0, result 0, status 0.
  Vec b0(vec_new_zero(3, 0)), x0(real_vec({1, 2, 3}));
  // The start (1, 2, 3) is not zero on purpose: the early exit has to clear x, not just return.
  EXPECT_EQ(solve_sqmr_param(S.get(), x0.get(), nullptr, b0.get(), nullptr, 20, 1e-10, 5, &status, 0, &info), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vec_euclid_norm(x0.get()), 0.0);

  // An exact preconditioner: DIAG of a diagonal matrix; no iteration.
  Smat D = make_smat(3, 3, 1, {{{0, 2.0}}, {{1, 4.0}}, {{2, 8.0}}});
  PreconPtr P = diag_for(D.get());
  Vec b(real_vec({2, 4, 8})), x(vec_new_zero(3, 0));
  // M^-1 b = (2/2, 4/4, 8/8) = (1, 1, 1) already solves the system, so no step is counted. The
  // diagonal holds powers of two, which makes the quotients exact and allows the comparison
  // without a tolerance.
  EXPECT_EQ(solve_sqmr_param(D.get(), x.get(), nullptr, b.get(), P.get(), 20, 1e-10, 5, &status, 0, &info), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(values(x.get()), (std::vector<double>{1, 1, 1}));

  // maxiter 0: x = M^-1 b; not converged, so the step limit is reported.
  Vec bs(real_vec({1, 2, 3})), xs(vec_new_zero(3, 0));
  // Without a preconditioner x becomes b = (1, 2, 3). S times that is (6, 10, 8), far from b, so
  // the status must not be CONVERGED although the run ended in order.
  EXPECT_EQ(solve_sqmr_param(S.get(), xs.get(), nullptr, bs.get(), nullptr, 0, 1e-10, 5, &status, 0, &info), 0);
  EXPECT_EQ(status, VANT_SOLVER_MAXITER);
  EXPECT_EQ(values(xs.get()), values(bs.get()));
}

TEST_F(VantKrylov, SqmrRestartsOnceFromZeroWhenTheStartIsWorse) {
  Smat A = tridiag(30);
  Vec b(rhs_of_ones(A.get())), x(vec_new(30));
  // A times this start is 1e6 at both ends and zero between, while b is 1 at both ends. The
  // initial residual is thus about a million times the norm of b, which triggers the restart.
  vec_set(x.get(), 1e6);
  int status = -7;
  Solver info{};
  solve_sqmr_param(A.get(), x.get(), nullptr, b.get(), nullptr, 100, 1e-10, 5, &status, 0, &info);
  EXPECT_EQ(status, VANT_SOLVER_CONVERGED);
  const std::string text = log();
  const auto first = text.find("Initial residual is too large, set starting point to zero");
  ASSERT_NE(first, std::string::npos);
  // The second search begins behind the first hit, so it fails only if the message was logged
  // twice. Starting from zero must not trigger the test again.
  EXPECT_EQ(text.find("Initial residual is too large", first + 1), std::string::npos);
  EXPECT_NE(text.find("[SQMR restart)...]"), std::string::npos);
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-9);
}

TEST_F(VantKrylov, SqmrStepLimitIsAFailureOnlyWithoutConvergence) {
  Smat A = tridiag(40);
  Vec b(rhs_of_ones(A.get()));
  // The steps a converged run needs.
  Vec x(vec_new_zero(40, 0));
  int status = -7;
  Solver info{};
  // The step count is measured and not written down as a constant, as it depends on rounding. The
  // two runs below repeat this one exactly, with the same zero start, and differ only in the
  // limit.
  const int needed = solve_sqmr_param(A.get(), x.get(), nullptr, b.get(), nullptr, 1000, 1e-10, 5, &status, 0, &info);
  ASSERT_EQ(status, VANT_SOLVER_CONVERGED);
  // Makes sure that needed - 1 is still a real limit with several steps before it.
  ASSERT_GT(needed, 3);
  // Converging exactly at the last allowed step reports success.
  Vec x1(vec_new_zero(40, 0));
  EXPECT_EQ(solve_sqmr_param(A.get(), x1.get(), nullptr, b.get(), nullptr, needed, 1e-10, 5, &status, 0, &info),
            needed);
  EXPECT_EQ(status, VANT_SOLVER_CONVERGED);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  // One step fewer uses up every step: maxiter + 1 and -100.
  Vec x2(vec_new_zero(40, 0));
  // The limit is needed - 1 and an exhausted run returns the limit plus one, which is needed
  // again. The count is therefore the same as in the successful run above, and only the status
  // tells them apart.
  EXPECT_EQ(solve_sqmr_param(A.get(), x2.get(), nullptr, b.get(), nullptr, needed - 1, 1e-10, 5, &status, 0, &info),
            needed);
  EXPECT_EQ(status, VANT_SOLVER_MAXITER);
  EXPECT_NE(log().find("SQMR final error: -100"), std::string::npos);
}

TEST_F(VantKrylov, SqmrStagnationEndsAtTheFirstStepOfTheRateTest) {
  // Unpreconditioned SQMR on a symmetric indefinite KKT matrix hardly moves:
  // the rate test, which first runs at step 26 over the rates of steps 2 to
  // 26, finds at least five rates within 0.1 % of 1.  (Its zero diagonal
  // entries are stored, as symmetric storage asks.)
  Smat A = load_smat("tumorAntiAngiogenesis_2.mtx", true, true);
  Vec b(vec_new(A->n));
  vec_set(b.get(), 1.0);
  Vec x(vec_new_zero(A->n, 0));
  int status = -7;
  Solver info{};
  // The argument 5 is the number of rates close to 1 that ends the run. The limit of 200 steps is
  // far away, so 26 can only come from the rate test.
  EXPECT_EQ(solve_sqmr_param(A.get(), x.get(), nullptr, b.get(), nullptr, 200, 1e-14, 5, &status, 0, &info), 26);
  EXPECT_EQ(status, VANT_SOLVER_STAGNATION);
  EXPECT_EQ(info.status, VANT_SOLVER_STAGNATION);
  EXPECT_NE(log().find("WARNING: SQMR err: -101"), std::string::npos);
  // A limit above the 25 slots of the ring never fires: the step limit ends.
  Vec x2(vec_new_zero(A->n, 0));
  // At most 25 rates are kept, so 26 of them can never be close to 1 at once. The run uses all 40
  // steps and returns 40 + 1 = 41.
  EXPECT_EQ(solve_sqmr_param(A.get(), x2.get(), nullptr, b.get(), nullptr, 40, 1e-14, 26, &status, 0, &info), 41);
  EXPECT_EQ(status, VANT_SOLVER_MAXITER);
}

TEST_F(VantKrylov, SqmrComplexSymmetricUsesTheBilinearForm) {
  // A complex symmetric (not Hermitian) tridiagonal system.
  const int n = 20;
  std::vector<CRow> rows(n);
  for (int i = 0; i < n; ++i) {
    rows[i].emplace_back(i, std::complex<double>(4.0, 1.0 + 0.1 * i));
    // Only the right neighbour is stored. Its mirror entry is the same number, not the conjugate,
    // which is what makes the matrix symmetric but not Hermitian.
    if (i + 1 < n) rows[i].emplace_back(i + 1, std::complex<double>(-1.0, 0.5));
  }
  Smat A = make_cpx_smat(n, n, 3, rows);
  std::vector<std::complex<double>> xs(n);
  for (int i = 0; i < n; ++i) xs[i] = {1.0 + i, -0.5 * i};
  Vec xe = cpx_vec(xs);
  Vec b(smat_vecmul(nullptr, A.get(), xe.get()));
  Vec x(vec_new_zero(n, 1));
  PreconPtr P = diag_for(A.get());
  int status = -7;
  Solver info{};
  // For such a matrix the short recurrence holds with the plain product x^T y. Conjugating one
  // factor would break it, and the run would not be expected to reach 1e-12.
  solve_sqmr_param(A.get(), x.get(), nullptr, b.get(), P.get(), 200, 1e-12, 5, &status, 0, &info);
  EXPECT_EQ(status, VANT_SOLVER_CONVERGED);
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-11);
}

// ------------------------------------------------------------ PCG, PCG2, QMR

TEST_F(VantKrylov, PcgStepLimits) {
  Smat A = tridiag(50);
  Vec b(rhs_of_ones(A.get()));
  Solver info{};
  Vec x(vec_new_zero(50, 0));
  // PCG counts from 1, so a limit of 1 leaves no room for a step and x stays zero.
  EXPECT_EQ(solve_pcg(A.get(), x.get(), b.get(), nullptr, 1, &info, 1e-10), 1);  // no step
  EXPECT_EQ(vec_euclid_norm(x.get()), 0.0);
  EXPECT_EQ(info.status, VANT_SOLVER_MAXITER);
  // x is still zero from the call above, so this is a fresh start. Counting from 1 to 10 makes
  // nine updates.
  EXPECT_EQ(solve_pcg(A.get(), x.get(), b.get(), nullptr, 10, &info, 1e-10), 10);  // nine steps
  EXPECT_EQ(info.status, VANT_SOLVER_MAXITER);

  // An exact start: the step would divide by p.Ap = 0; it is not taken.
  Vec xe(vec_new(50));
  vec_set(xe.get(), 1.0);
  // Returns 1 with nothing done, in line with a count that starts at 1.
  EXPECT_EQ(solve_pcg(A.get(), xe.get(), b.get(), nullptr, 10, &info, 1e-10), 1);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(xe->v[i], 1.0);

  Vec x2(vec_new(50));
  vec_set(x2.get(), 1.0);
  // PCG2 counts from 0: for the same exact start it returns 0 where PCG returns 1.
  EXPECT_EQ(solve_pcg2(A.get(), x2.get(), b.get(), nullptr, 10, &info, 1e-10), 0);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
}

TEST_F(VantKrylov, QmrNeedsATransposedPreconditionerSolve) {
  Smat A = load_smat("cage5.mtx", false);
  Vec b(rhs_of_ones(A.get())), x(vec_new_zero(A->n, 0));
  PreconPtr P = diag_for(A.get());
  // A user record of the DIAG kind without its transposed solve.
  Precon copy = *P;
  copy.apply_trans = nullptr;
  Solver info{};
  // QMR also works with the transposed system, so it needs M^-T. It refuses before iterating and
  // returns -1, which no step count can be.
  EXPECT_EQ(solve_qmr(A.get(), x.get(), b.get(), &copy, 50, &info, 1e-10), -1);
  EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
  EXPECT_NE(log().find("ERROR: Preconditioner doesn't support transposed solution."), std::string::npos);
}

// -------------------------------------------------------------- Gauss-Seidel

TEST_F(VantKrylov, GaussSeidelSweepsAndSolver) {
  Smat A = tridiag(6, 4.0);
  Vec b(rhs_of_ones(A.get()));
  Vec x(real_vec({1, 2, 3, 4, 5, 6}));
  // The row range is half open, so 3 to 3 is empty and x must stay as it is.
  gs_iter_from_to(A.get(), x.get(), b.get(), 3, 3);
  EXPECT_EQ(values(x.get()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  gs_iter_from_to(A.get(), x.get(), b.get(), 2, 3);  // row 2 only: (b_2 + x_1 + x_3) / 4 = (2 + 2 + 4) / 4
  EXPECT_EQ(values(x.get()), (std::vector<double>{1, 2, 2, 4, 5, 6}));

  Solver info{};
  Vec x1(vec_new_zero(6, 0));
  // The step line goes to standard output, so the call runs inside out_of, which captures the text
  // and returns it.
  std::string out = out_of([&] { EXPECT_EQ(solve_gs(A.get(), x1.get(), b.get(), nullptr, 1, &info, 1e-12), 1); });
  EXPECT_NE(out.find("[GS step   1, res.: "), std::string::npos);
  EXPECT_EQ(info.status, VANT_SOLVER_MAXITER);

  Smat D = make_smat(3, 3, 0, {{{0, 2.0}}, {{1, 4.0}}, {{2, 8.0}}});
  Vec bd(real_vec({2, 4, 8})), xd(vec_new_zero(3, 0));
  // Without off-diagonal entries one sweep gives b_i / a_ii = 1 in each row, so a single step
  // reaches the exact solution.
  out = out_of([&] { EXPECT_EQ(solve_gs(D.get(), xd.get(), bd.get(), nullptr, 10, &info, 1e-12), 1); });
  EXPECT_EQ(values(xd.get()), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);

  Vec xg(vec_new_zero(6, 0));
  // The diagonal 4 exceeds the sum 2 of the neighbours' magnitudes, and for such a matrix
  // Gauss-Seidel converges from any start.
  out = out_of([&] { solve_gs(A.get(), xg.get(), b.get(), nullptr, 200, &info, 1e-12); });
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  EXPECT_LT(relative_residual(A.get(), xg.get(), b.get()), 1e-12);
}

TEST_F(VantKrylov, SymmetricSweepAgreesOnUpperAndFullStorage) {
  Smat full = random_smat(30, 0, 0.2, 7);
  // Symmetrize: full = B + B^T with a dominant diagonal; the upper copy.
  Dense d = dense(full.get());
  std::vector<Row> frows(30), urows(30);
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j) {
      // Adding d[i][j] and d[j][i] gives the same double in either order, so F is symmetric to the
      // last bit. The 20 on the diagonal keeps the sweeps convergent.
      const double v = i == j ? 20.0 + d[i][i] : d[i][j] + d[j][i];
      if (v == 0.0) continue;
      frows[i].emplace_back(j, v);
      // The upper copy keeps the diagonal and drops the rest, so sgs_iter has to rebuild the lower
      // part from it.
      if (j >= i) urows[i].emplace_back(j, v);
    }
  Smat F = make_smat(30, 30, 0, frows), U = make_smat(30, 30, 1, urows);
  Vec b(rhs_of_ones(F.get()));
  Vec x1(vec_new_zero(30, 0)), x2(vec_new_zero(30, 0));
  for (int sweep = 0; sweep < 3; ++sweep) {
    // Both iterates go through the same three sweeps from zero. The sums may be added in a
    // different order for the two storages, so they agree to 1e-13 and not bit for bit.
    sgs_iter(F.get(), x1.get(), b.get());
    sgs_iter(U.get(), x2.get(), b.get());
  }
  for (int i = 0; i < 30; ++i) EXPECT_NEAR(x1->v[i], x2->v[i], 1e-13);
}

}  // namespace
