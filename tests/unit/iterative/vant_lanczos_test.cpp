// SYMMLQ and MINRES: symmetric indefinite systems solved to a true scaled
// residual near the tolerance (with and without a preconditioner, through
// the method table), the shift of SYMMLQ, the start from zero, and the stop
// reasons that end a run before it iterates (b = 0, an indefinite
// preconditioner, an unsymmetric matrix).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

// The unnamed namespace keeps this deleter apart from the one with the same name in the Krylov
// tests, so both files can be linked into one program.
struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;
struct SolverFree {
  void operator()(Solver* s) const { solver_free(s); }
};
using SolverPtr = std::unique_ptr<Solver, SolverFree>;

// Needs no TearDown of its own, because no test here installs an optimizer callback.
class VantLanczos : public VantTest {};

// Builds b from a known solution with entries 1 + sin(0.37 i), which starts at 1 and stays between
// 0 and 2. Its uneven values make b less special than a vector of ones would.
Vec rhs_for(smat* A) {
  std::vector<double> xs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) xs[i] = 1.0 + std::sin(0.37 * i);
  Vec xe = real_vec(xs);
  return Vec(smat_vecmul(nullptr, A, xe.get()));
}

/// The k x k grid Laplacian shifted by -sigma, upper storage.
Smat shifted_laplacian(int k, double sigma) {
  const int n = k * k;
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      // Grid point (i, j) becomes row i * k + j: for k = 30 the point (1, 2) is row 32. Its
      // neighbours in the grid are then r + 1 and r + k.
      const int r = i * k + j;
      // The eigenvalues of the unshifted Laplacian lie between 0 and 8. A sigma inside that
      // spectrum makes the matrix indefinite, and sigma = 9 makes it negative definite.
      rows[r].emplace_back(r, 4.0 - sigma);
      // Skipped at the end of a grid row, as r + 1 would be the first point of the next row and no
      // neighbour. The left and upper neighbours are left out because upper storage implies them.
      if (j + 1 < k) rows[r].emplace_back(r + 1, -1.0);
      if (i + 1 < k) rows[r].emplace_back(r + k, -1.0);
    }
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 1, rows);
}

TEST_F(VantLanczos, IndefiniteSystemsReachTheToleranceByTheTrueResidual) {
  vant_debug_set_level(1);
  struct Problem {
    const char* file;  // nullptr: the shifted Laplacian
    const char* precon;
  };
  const Problem problems[] = {
      {"Si2.mtx", nullptr},             // indefinite, inertia (768+, 1-)
      {"sherman1.mtx", nullptr},          // negative definite
      {nullptr, nullptr},                      // indefinite, many negative eigenvalues
      {"Trefethen_500.mtx", "DIAG"},    // SPD with an SPD preconditioner
  };
  for (const Problem& pb : problems) {
    Smat A = pb.file != nullptr ? load_smat(pb.file, true, true) : shifted_laplacian(30, 0.9);
    // Stays null for a problem without a preconditioner, and the solver then gets nullptr. Being
    // declared after A, P is also destroyed before it.
    PreconPtr P(pb.precon != nullptr ? precon_new_by_name(pb.precon) : nullptr);
    if (P) ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
    Vec b = rhs_for(A.get());
    for (const char* method : {"SYMMLQ", "MINRES"}) {
      const double eps = 1e-10;
      SolverPtr s(solver_new(method));
      ASSERT_STREQ(s->name, method);
      // The solver only borrows P: the same one serves both methods in turn, and PreconPtr
      // releases it after the second.
      solver_set_precon(s.get(), P.get());
      solver_set_epsilon(s.get(), eps);
      solver_set_maxiter(s.get(), 20000);
      Vec x(vec_new_zero(A->n, 0));
      const int steps = solver_solve(s.get(), A.get(), x.get(), b.get());
      // Measured from x, A and b and not taken from the solver, so a wrong internal estimate
      // cannot hide a bad solution. The bound leaves a factor of ten for the difference between
      // the two measures.
      const double sr = frobenius_scaled_residual(A.get(), x.get(), b.get());
      const char* name = pb.file != nullptr ? pb.file : "laplacian";
      EXPECT_EQ(s->status, VANT_SOLVER_CONVERGED) << name << " " << method << " steps " << steps;
      EXPECT_LT(sr, 10 * eps) << name << " " << method << " steps " << steps;
      EXPECT_EQ(s->iterations, steps);
      std::printf("%s on %s: %d steps, scaled residual %.2e\n", method, name, steps, sr);
    }
  }
  // The log collects all runs, so this shows that at least one SYMMLQ run ended by rtol, not that
  // each did.
  EXPECT_NE(log().find(" SYMMLQ: Requested accuracy achieved, as determined by rtol."), std::string::npos);
  EXPECT_NE(log().find(" MINRES: Requested accuracy achieved, as determined by rtol."), std::string::npos);
}

TEST_F(VantLanczos, SymmlqSolvesTheShiftedSystem) {
  Smat A = shifted_laplacian(20, 0.0);
  Vec b = rhs_for(A.get());
  Vec x(vec_new_zero(A->n, 0));
  Solver info{};
  const double shift = 1.3, eps = 1e-10;
  // Called directly, as the common solver signature has no place for a shift.
  solve_symmlq_shift(A.get(), x.get(), b.get(), nullptr, 5000, &info, eps, shift);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  EXPECT_LT(frobenius_scaled_residual(A.get(), x.get(), b.get(), shift), 10 * eps);
  // Guards against a solver that ignores the shift: its answer would have a tiny residual for
  // shift 0 and fail here.
  EXPECT_GT(frobenius_scaled_residual(A.get(), x.get(), b.get(), 0.0), 1e-3);  // not the unshifted solution
}

TEST_F(VantLanczos, TheStartingVectorHasNoInfluence) {
  Smat A = shifted_laplacian(12, 0.7);
  Vec b = rhs_for(A.get());
  // Both functions have the same signature, so one loop can call them through a pointer.
  for (auto solve : {solve_symmlq, solve_minres}) {
    Vec x1(vec_new_zero(A->n, 0)), x2(real_vec(std::vector<double>(A->n, 123.0)));
    Solver i1{}, i2{};
    const int s1 = solve(A.get(), x1.get(), b.get(), nullptr, 500, &i1, 1e-9);
    const int s2 = solve(A.get(), x2.get(), b.get(), nullptr, 500, &i2, 1e-9);
    EXPECT_EQ(s1, s2);
    // Exact equality is meant: if 123 in each entry were used at all, rounding alone would make
    // the results differ.
    EXPECT_EQ(values(x1.get()), values(x2.get()));
  }
}

TEST_F(VantLanczos, RunsThatEndBeforeIterating) {
  vant_debug_set_level(1);
  Smat A = shifted_laplacian(5, 0.0);
  // b = 0: x = 0 after no step.
  for (auto solve : {solve_symmlq, solve_minres}) {
    // x starts at 7 so that the zero checked below must have been written by the solver.
    Vec b(vec_new_zero(A->n, 0)), x(real_vec(std::vector<double>(A->n, 7.0)));
    Solver info{};
    EXPECT_EQ(solve(A.get(), x.get(), b.get(), nullptr, 100, &info, 1e-8), 0);
    EXPECT_EQ(vec_euclid_norm(x.get()), 0.0);
    EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  }
  EXPECT_NE(log().find(" SYMMLQ: beta1 = 0.  The exact solution is  x = 0."), std::string::npos);
  EXPECT_NE(log().find(" MINRES: beta1 = 0.  The exact solution is  x = 0."), std::string::npos);

  // b . M^-1 b < 0: M (the inverse diagonal of a negative definite matrix)
  // is not positive definite.
  clear_log();
  // The diagonal is 4 - 9 = -5, so DIAG multiplies by -1/5 and b.M^-1 b = -(b.b)/5 is negative.
  Smat N = shifted_laplacian(5, 9.0);
  PreconPtr P(precon_new_by_name("DIAG"));
  ASSERT_EQ(precon_setup(P.get(), N.get()), 1);
  for (auto solve : {solve_symmlq, solve_minres}) {
    Vec b = rhs_for(N.get()), x(vec_new_zero(N->n, 0));
    Solver info{};
    // Zero steps is also what b = 0 returns, so only the status separates a refusal from a solved
    // system.
    EXPECT_EQ(solve(N.get(), x.get(), b.get(), P.get(), 100, &info, 1e-8), 0);
    EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
    EXPECT_EQ(vec_euclid_norm(x.get()), 0.0);
  }
  EXPECT_NE(log().find(" SYMMLQ: M is not a pos-def preconditioner."), std::string::npos);
  EXPECT_NE(log().find(" MINRES: M does not define a pos-def preconditioner."), std::string::npos);

  // MINRES checks that A acts symmetrically (general storage, unsymmetric).
  clear_log();
  // Entry (0, 1) is 1 but (1, 0) is -1, and (1, 2) is 3 while (2, 1) is not stored. General
  // storage is needed, as symmetric storage could not express this.
  Smat U = make_smat(3, 3, 0, {{{0, 2.0}, {1, 1.0}}, {{0, -1.0}, {1, 2.0}, {2, 3.0}}, {{2, 1.0}}});
  Vec b(real_vec({1, 2, 3})), x(vec_new_zero(3, 0));
  Solver info{};
  EXPECT_EQ(solve_minres(U.get(), x.get(), b.get(), nullptr, 100, &info, 1e-8), 0);
  EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
  EXPECT_NE(log().find(" MINRES: A does not define a symmetric matrix."), std::string::npos);
}

TEST_F(VantLanczos, StepLimitAndStepLines) {
  vant_debug_set_level(1);
  Smat A = shifted_laplacian(20, 0.9);
  Vec b = rhs_for(A.get());
  for (auto solve : {solve_symmlq, solve_minres}) {
    Vec x(vec_new_zero(A->n, 0));
    Solver info{};
    // The tolerance 1e-14 is too strict for 15 steps. The count equals the limit here, while
    // BiCGStab and SQMR return the limit plus one.
    EXPECT_EQ(solve(A.get(), x.get(), b.get(), nullptr, 15, &info, 1e-14), 15);
    EXPECT_EQ(info.status, VANT_SOLVER_MAXITER);
    EXPECT_GT(info.rel_residual, 0.0);
  }
  const std::string l = log();
  EXPECT_NE(l.find("The iteration limit was reached."), std::string::npos);
  EXPECT_NE(l.find("[MINRES step  15,  rel.res: "), std::string::npos);
  EXPECT_NE(l.find("[SYMMLQ step  10,  rel.res.: "), std::string::npos);
  // No preconditioner was given, so its name is printed as (null), and the test expects that text.
  EXPECT_NE(l.find("[SYMMLQ start ((null) prec.)]"), std::string::npos);
  EXPECT_NE(l.find("A_norm: "), std::string::npos);
}

}  // namespace
