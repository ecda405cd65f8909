// The weighted matching end to end: unsymmetric matrices with zero diagonal
// entries and symmetric indefinite KKT systems solve to machine precision,
// where the same solve without the matching has to perturb pivots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "test_matrices.hpp"
#include "numerics.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;

/// The matrix in the solver's storage (upper triangle for the symmetric
/// types), for the shared helpers of tests/support.
vqsupport::CsrView<double> view(const vqsupport::Csr& A, bool upper) {
  return {A.n, A.ia.data(), A.ja.data(), A.a.data(), upper ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
}

std::vector<double> multiply(const vqsupport::Csr& A, bool upper, const std::vector<double>& x) {
  return vqsupport::multiply(view(A, upper), x.data());
}

double scaled_residual(const vqsupport::Csr& A, bool upper, const std::vector<double>& x,
                       const std::vector<double>& b) {
  return vqsupport::scaled_residual(view(A, upper), x.data(), b.data());
}

struct Outcome {
  int error;
  int perturbed;
  int positive;
  int negative;
  double residual;
};

Outcome solve(const vqsupport::Csr& A, int type, int scaling, int matching) {
  const bool upper = type == -2;
  SolverCall s(type);
  s.message_level = std::getenv("VQ_DEBUG") ? 1 : 0;
  s.iparam[ip::scaling] = scaling;
  s.iparam[ip::matching] = matching;
  std::vector<double> xt(static_cast<std::size_t>(A.n));
  for (int i = 0; i < A.n; ++i) xt[i] = 1.0 + (i % 5) * 0.25;
  const std::vector<double> b0 = multiply(A, upper, xt);
  std::vector<double> b = b0, x(static_cast<std::size_t>(A.n), 0.0);
  vqsupport::Csr M = A;
  const int error = s.call(13, M.n, M.a, M.ia, M.ja, &b, &x);
  return {error, s.iparam[ip::perturbed_pivots], s.iparam[ip::positive_pivots], s.iparam[ip::negative_pivots], scaled_residual(A, upper, x, b0)};
}

TEST(MatchingSolve, ZeroDiagonalMatricesNeedTheMatching) {
  for (const char* name : {"west0067.mtx", "west0479.mtx", "bp_1200.mtx", "impcol_a.mtx"}) {
    const vqsupport::Csr A = vqsupport::read_test_matrix(name, vqsupport::Layout::full, true);
    const Outcome with = solve(A, 11, 1, 1);
    EXPECT_EQ(with.error, 0) << name;
    EXPECT_LT(with.residual, 1e-12) << name;
    const Outcome without = solve(A, 11, 0, 0);
    EXPECT_GT(without.perturbed, 0) << name << ": zero diagonals must be perturbed without matching";
  }
}

/// KKT matrix [[H, B^T], [B, 0]] in upper storage: H the 2D 5-point
/// Laplacian on a k x k grid, B one constraint per pair of neighbouring
/// cells (full row rank), explicit zeros on the (2,2) diagonal.
vqsupport::Csr kkt(int k, int& n_h, int& n_c) {
  n_h = k * k;
  n_c = n_h / 2;
  const int n = n_h + n_c;
  std::vector<int> r, c;
  std::vector<double> v;
  const auto add = [&](int i, int j, double x) {
    r.push_back(i + 1);
    c.push_back(j + 1);
    v.push_back(x);
  };
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = y * k + x;
      add(i, i, 4.0);
      if (x + 1 < k) add(i, i + 1, -1.0);
      if (y + 1 < k) add(i, i + k, -1.0);
    }
  for (int q = 0; q < n_c; ++q) {
    add(2 * q, n_h + q, 1.0);
    add(2 * q + 1, n_h + q, -2.0);
    add(n_h + q, n_h + q, 0.0);
  }
  return vqsupport::from_triplets(n, r, c, v, vqsupport::Layout::upper, true);
}

TEST(MatchingSolve, KktSystemsGetTheirInertiaWithTwoByTwoPivots) {
  int n_h = 0, n_c = 0;
  const vqsupport::Csr A = kkt(12, n_h, n_c);
  for (int kind : {1, 2}) {
    const Outcome o = solve(A, -2, 1, kind);
    EXPECT_EQ(o.error, 0) << kind;
    EXPECT_LT(o.residual, 1e-12) << kind;
    EXPECT_EQ(o.positive, n_h) << kind;
    EXPECT_EQ(o.negative, n_c) << kind;
  }
}

TEST(MatchingSolve, PaddedMatrixServesLaterFactorizationsAndSolves) {
  int n_h = 0, n_c = 0;
  vqsupport::Csr A = kkt(8, n_h, n_c);
  SolverCall s(-2);
  s.message_level = std::getenv("VQ_DEBUG") ? 1 : 0;
  s.iparam[ip::scaling] = 1;
  s.iparam[ip::matching] = 2;
  std::vector<double> xt(static_cast<std::size_t>(A.n), 1.0);
  const std::vector<double> b0 = multiply(A, true, xt);
  std::vector<double> b = b0, x(static_cast<std::size_t>(A.n), 0.0);
  ASSERT_EQ(s.call(11, A.n, A.a, A.ia, A.ja, &b, &x), 0);
  // New values on the same pattern: the factorization copies them into the
  // padded matrix.
  for (double& v : A.a) v *= 2.0;
  const std::vector<double> b2 = multiply(A, true, xt);
  b = b2;
  ASSERT_EQ(s.call(22, A.n, A.a, A.ia, A.ja, &b, &x), 0);
  ASSERT_EQ(s.call(33, A.n, A.a, A.ia, A.ja, &b, &x), 0);
  EXPECT_LT(scaled_residual(A, true, x, b2), 1e-12);
  EXPECT_EQ(s.iparam[ip::positive_pivots], n_h);
  EXPECT_EQ(s.iparam[ip::negative_pivots], n_c);
}

TEST(MatchingSolve, PhaseThirtyThreeThatFactorizesTakesTheCallsValuesIntoThePaddedMatrix) {
  // Phase 33 on a matrix number without a factor factorizes first: with the
  // padded matrix it must copy the call's values into it, as phases 22 and
  // 23 do, not factorize the values of the analysis.
  int n_h = 0, n_c = 0;
  vqsupport::Csr A = kkt(8, n_h, n_c);
  SolverCall s(-2);
  s.max_fac_store = 2;
  s.iparam[ip::scaling] = 1;
  s.iparam[ip::matching] = 2;
  std::vector<double> xt(static_cast<std::size_t>(A.n), 1.0);
  std::vector<double> b = multiply(A, true, xt), x(static_cast<std::size_t>(A.n), 0.0);
  ASSERT_EQ(s.call(13, A.n, A.a, A.ia, A.ja, &b, &x), 0);
  for (double& v : A.a) v *= v > 0.0 ? 1.5 : 0.7;
  const std::vector<double> b2 = multiply(A, true, xt);
  b = b2;
  s.matrix_number = 2;
  ASSERT_EQ(s.call(33, A.n, A.a, A.ia, A.ja, &b, &x), 0);
  EXPECT_LT(scaled_residual(A, true, x, b2), 1e-12);
}

TEST(MatchingSolve, AnAnalysisOfNonFiniteValuesIsRefusedAndSpoilsNoLaterFactorization) {
  // A matching from an infinite or NaN value gives infinite or NaN scaling
  // factors, which every later factorization of the analysis would use: the
  // analysis refuses the value as the factorization does (-4).
  struct Case {
    int type;
    double bad;
  } cases[] = {{11, INFINITY}, {11, NAN}, {-2, INFINITY}, {-2, -INFINITY}, {13, NAN}, {6, INFINITY}};
  for (const Case& c : cases) {
    const bool upper = c.type == -2 || c.type == 6;
    const bool cpx = c.type == 13 || c.type == 6;
    // The 3x3 tridiagonal [4 1 .; 1 -3 1; . 1 5] (upper triangle for -2, 6).
    std::vector<int> ia, ja;
    std::vector<double> a;
    const double full[3][3] = {{4, 1, 0}, {1, -3, 1}, {0, 1, 5}};
    ia.push_back(1);
    for (int i = 0; i < 3; ++i) {
      for (int j = upper ? i : 0; j < 3; ++j) {
        if (full[i][j] == 0.0) continue;
        ja.push_back(j + 1);
        a.push_back(full[i][j]);
        if (cpx) a.push_back(0.0);
      }
      ia.push_back(static_cast<int>(ja.size()) + 1);
    }
    SolverCall s(c.type);
    s.iparam[ip::matching] = 1;
    std::vector<double> bad = a;
    bad[cpx ? 2 : 1] = c.bad;
    EXPECT_EQ(s.call(12, 3, bad, ia, ja), -4) << "type " << c.type;
    // No analysis is left: a factorization of finite values is refused, and
    // a new analysis serves them.
    std::vector<double> b(cpx ? 6 : 3, 1.0), x(b.size(), 0.0);
    EXPECT_EQ(s.call(23, 3, a, ia, ja, &b, &x), -7) << "type " << c.type;
    ASSERT_EQ(s.call(13, 3, a, ia, ja, &b, &x), 0) << "type " << c.type;
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_TRUE(std::isfinite(x[k])) << "type " << c.type;
    if (!cpx) {
      vqsupport::Csr A;
      A.n = 3, A.ia = ia, A.ja = ja, A.a = a;
      EXPECT_LT(scaled_residual(A, upper, x, b), 1e-15) << "type " << c.type;
    }
  }
}

}  // namespace
