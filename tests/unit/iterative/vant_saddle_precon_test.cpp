// AUGBLOCK and SCHILDERS on saddle-point matrices [[H, B^T], [B, 0]] whose
// trailing constraint rows store an explicit zero diagonal: the guessed
// constraint size, the blocks of the AUGBLOCK apply, the constraints that
// the SCHILDERS apply keeps exactly, Krylov solves preconditioned by them,
// and the matrices they refuse.
#include <gtest/gtest.h>

#include <cmath>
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

class VantSaddlePrecon : public VantTest {};

/// Entries of the m x s constraint block B: three per row, full row rank.
std::vector<std::vector<std::pair<int, double>>> constraints(int s, int m) {
  std::vector<std::vector<std::pair<int, double>>> B(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    B[i].emplace_back(2 * i, 1.0 + 0.1 * i);
    B[i].emplace_back(2 * i + 1, 0.5);
    B[i].emplace_back((3 * i + 2 * m + 1) % s, -0.3);
  }
  return B;
}

/// [[H, B^T], [B, 0]] with H the tridiagonal (-1, 4, -1) of order s; upper
/// storage (type 1) or full storage (type 0).
Smat kkt(int s, int m, int type) {
  const auto B = constraints(s, m);
  const int n = s + m;
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  for (int j = 0; j < s; ++j) {
    a[j][j] = 4.0;
    if (j + 1 < s) a[j][j + 1] = a[j + 1][j] = -1.0;
  }
  for (int i = 0; i < m; ++i)
    for (const auto& [j, v] : B[i]) a[s + i][j] = a[j][s + i] = v;
  std::vector<Row> rows(n);
  for (int i = 0; i < n; ++i)
    for (int j = type == 1 ? i : 0; j < n; ++j)
      if (a[i][j] != 0.0 || (i == j && i >= s)) rows[i].emplace_back(j, a[i][j]);
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), type, rows);
}

std::vector<double> smooth(uint32_t n) {
  std::vector<double> b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = 1.0 + 0.5 * std::sin(0.9 * i);
  return b;
}

TEST_F(VantSaddlePrecon, AugblockWithoutConstraintsWorksOnTheMatrixAlone) {
  Smat A = laplacian_2d(6);
  Smat S(smat_copy(A.get()));
  PreconPtr P(precon_new_by_name("AUGBLOCK"));
  clear_log();
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  EXPECT_NE(log().find("Constraint size:  0"), std::string::npos);
  EXPECT_NE(log().find("ERROR: Norm of B is ZERO!!"), std::string::npos);
  EXPECT_NE(log().find("Setting up Augmentation preconditioner"), std::string::npos);
  Vec b = real_vec(smooth(A->n));
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  // The inner PCG stops at a relative residual of 1e-6.
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-6);
}

TEST_F(VantSaddlePrecon, AugblockSolvesTheAugmentedBlockAndInvertsW) {
  const int s = 24, m = 6;
  Smat K = kkt(s, m, 1);
  PreconPtr P(precon_augblock_create_param());
  clear_log();
  ASSERT_EQ(precon_setup(P.get(), K.get()), 1);
  EXPECT_NE(log().find("Constraint size:  6"), std::string::npos);
  EXPECT_EQ(log().find("Norm of B is ZERO!!"), std::string::npos);

  // x_1 = (H + B^T B)^-1 b_1 (to the inner tolerance), x_2 = b_2.
  std::vector<double> bs = smooth(s + m);
  for (int i = s; i < s + m; ++i) bs[i] = 0.0;
  Vec b = real_vec(bs);
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  for (int i = s; i < s + m; ++i) EXPECT_EQ(x->v[i], 0.0) << i;
  // The augmented block, densely.
  const auto B = constraints(s, m);
  std::vector<std::vector<double>> aug(s, std::vector<double>(s, 0.0));
  for (int j = 0; j < s; ++j) {
    aug[j][j] = 4.0;
    if (j + 1 < s) aug[j][j + 1] = aug[j + 1][j] = -1.0;
  }
  for (int i = 0; i < m; ++i)
    for (const auto& [j, v] : B[i])
      for (const auto& [l, w] : B[i]) aug[j][l] += v * w;
  double rr = 0, nb = 0;
  for (int j = 0; j < s; ++j) {
    double r = bs[j];
    for (int l = 0; l < s; ++l) r -= aug[j][l] * x->v[l];
    rr += r * r;
    nb += bs[j] * bs[j];
  }
  EXPECT_LT(std::sqrt(rr / nb), 1e-6);

  bs[s + 1] = 3.0;
  Vec b2 = real_vec(bs);
  Vec x2(precon_solve(nullptr, P.get(), b2.get()));
  EXPECT_DOUBLE_EQ(x2->v[s + 1], 3.0);
}

TEST_F(VantSaddlePrecon, SchildersKeepsTheConstraintsAndSpeedsUpKrylovMethods) {
  const int s = 40, m = 8;
  for (int type : {0, 1}) {
    Smat K = kkt(s, m, type);
    PreconPtr P(precon_new_by_name("SCHILDERS"));
    ASSERT_EQ(precon_setup(P.get(), K.get()), 1) << type;
    // The apply meets the constraint rows exactly: B x_1 = b_2.
    std::vector<double> bs = smooth(s + m);
    Vec b = real_vec(bs);
    Vec x(precon_solve(nullptr, P.get(), b.get()));
    const auto B = constraints(s, m);
    for (int i = 0; i < m; ++i) {
      double r = bs[s + i];
      for (const auto& [j, v] : B[i]) r -= v * x->v[j];
      EXPECT_NEAR(r, 0.0, 1e-13) << type << " row " << i;
    }
    // The preconditioned operator has the eigenvalue 1 2m times: the
    // methods need fewer steps than without a preconditioner.
    for (const char* method : {"GMRES", "SQMR", "BICGSTAB"}) {
      int steps[2] = {0, 0};
      for (int with = 0; with < 2; ++with) {
        Vec xs(vec_new_zero(s + m, 0));
        Solver* solver = solver_new(method);
        solver_set_precon(solver, with ? P.get() : nullptr);
        solver_set_epsilon(solver, 1e-10);
        solver_set_maxiter(solver, 500);
        steps[with] = solver_solve(solver, K.get(), xs.get(), b.get());
        if (with) {
          EXPECT_EQ(solver->status, VANT_SOLVER_CONVERGED) << type << " " << method;
          EXPECT_LT(relative_residual(K.get(), xs.get(), b.get()), 1e-8) << type << " " << method;
        }
        solver_free(solver);
      }
      EXPECT_LT(steps[1], steps[0]) << type << " " << method;
    }
  }
}

TEST_F(VantSaddlePrecon, SchildersRefusesMatricesWithoutAUsableConstraintBlock) {
  Smat A = laplacian_2d(4);  // no constraint found
  // Three constraints on two leading unknowns.
  Smat wide = make_smat(5, 5, 0,
                        {{{0, 2.0}, {2, 1.0}, {3, 1.0}}, {{1, 2.0}, {4, 1.0}}, {{0, 1.0}, {2, 0.0}},
                         {{0, 1.0}, {3, 0.0}}, {{1, 1.0}, {4, 0.0}}});
  // Two constraints that both only touch column 0: no complete matching.
  Smat nomatch = make_smat(5, 5, 0,
                           {{{0, 4.0}, {3, 1.0}, {4, 1.0}}, {{1, 4.0}}, {{2, 4.0}}, {{0, 1.0}, {3, 0.0}},
                            {{0, 2.0}, {4, 0.0}}});
  struct Case {
    const char* what;
    smat* A;
    int size;
    const char* message;
  };
  const Case cases[] = {{"no constraints", A.get(), 0, "no constraint block"},
                        {"too many constraints", wide.get(), 2, "3 constraints but only 2 leading unknowns"},
                        {"no matching", nomatch.get(), 0, "no complete matching"}};
  for (const Case& c : cases) {
    PreconPtr P(precon_schilders_create_param(c.size));
    clear_log();
    const std::string err = err_of([&] { EXPECT_EQ(precon_setup(P.get(), c.A), 0) << c.what; });
    EXPECT_NE((log() + err).find(c.message), std::string::npos) << c.what << ": " << log() << err;
  }
}

}  // namespace
