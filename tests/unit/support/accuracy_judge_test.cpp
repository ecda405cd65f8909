// The dense judge the accuracy tests rely on: it accepts the dense LU
// solution and refuses one a little off, sees through units (a matrix
// scaled by powers of two gets the same condition and verdicts), says that
// a singular system with b outside the range has no solution and that an x
// grown along a null vector is no answer however small its backward error,
// judges A^T for a transposed solve, and never passes a NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "accuracy_judge.hpp"

extern "C" void zgesv_(const int* n, const int* nrhs, std::complex<double>* a, const int* lda, int* ipiv,
                       std::complex<double>* b, const int* ldb, int* info);

namespace {

using vqsupport::AccuracyJudge;
using zc = std::complex<double>;

constexpr double bound = vqsupport::double_accuracy_bound;

// A 6 x 6 matrix (diagonal 4, random entries in [-1, 1] elsewhere, complex
// when asked), column-major.
std::vector<zc> matrix(bool cplx) {
  std::vector<zc> A(36);
  unsigned s = 11;
  const auto next = [&] {
    s = s * 1103515245u + 12345u;
    return static_cast<double>((s >> 8) % 2001u) / 1000.0 - 1.0;
  };
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) A[i + 6 * j] = zc(next() + (i == j ? 4.0 : 0.0), cplx ? next() : 0.0);
  return A;
}

std::vector<zc> dense_solve(std::vector<zc> A, std::vector<zc> b, bool transposed) {
  const int n = static_cast<int>(b.size()), one = 1;
  if (transposed)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) std::swap(A[i + n * j], A[j + n * i]);
  std::vector<int> piv(static_cast<std::size_t>(n) + 64);
  A.resize(A.size() + 64), b.resize(b.size() + 64);
  int info = 0, ld = n;
  zgesv_(&n, &one, A.data(), &ld, piv.data(), b.data(), &ld, &info);
  b.resize(static_cast<std::size_t>(n));
  return b;
}

TEST(AccuracyJudge, AcceptsTheDenseSolutionAndRefusesOneSlightlyOff) {
  for (bool cplx : {false, true}) {
    for (bool transposed : {false, true}) {
      const std::vector<zc> A = matrix(cplx);
      const std::vector<zc> b = {1.0, -2.0, 0.5, 3.0, 0.0, 1.0};
      const std::vector<zc> x = dense_solve(A, b, transposed);
      const AccuracyJudge judge(6, A, transposed);
      EXPECT_TRUE(judge.full_rank());
      EXPECT_LT(judge.condition(), 10.0);
      EXPECT_EQ(judge.least_residual(b.data()), 0.0);
      const vqsupport::Verdict v = judge.judge(x.data(), b.data(), bound);
      EXPECT_TRUE(v.right) << cplx << transposed;
      EXPECT_LT(v.omega, 1e-15);
      // Off by 1e-6 in one entry, or the solution of the other operator.
      std::vector<zc> off = x;
      off[2] *= 1.0 + 1e-6;
      EXPECT_FALSE(judge.judge(off.data(), b.data(), bound).right);
      EXPECT_GT(judge.judge(off.data(), b.data(), bound).omega, 1e-8);
      const std::vector<zc> other = dense_solve(A, b, !transposed);
      EXPECT_FALSE(judge.judge(other.data(), b.data(), bound).right);
      // A NaN or an infinity is never right.
      off = x;
      off[4] = std::numeric_limits<double>::quiet_NaN();
      EXPECT_FALSE(judge.judge(off.data(), b.data(), bound).right);
      off[4] = std::numeric_limits<double>::infinity();
      EXPECT_EQ(judge.judge(off.data(), b.data(), bound).omega, std::numeric_limits<double>::infinity());
    }
  }
}

// D1 A D2 with D1, D2 powers of two from 2^-40 to 2^40 (condition near
// 2^80 as it stands): the equilibrated matrix is about as well conditioned
// as A's, and the verdict on the scaled solution (x / D2) for the scaled b
// (D1 b) is the same, with the same omega to rounding.
TEST(AccuracyJudge, UnitsChangeNothing) {
  const std::vector<zc> A = matrix(false);
  const std::vector<zc> b = {1.0, -2.0, 0.5, 3.0, 0.0, 1.0};
  const std::vector<zc> x = dense_solve(A, b, false);
  const int p[6] = {40, -40, 3, 0, -17, 25}, q[6] = {-33, 12, 40, -40, 0, 7};
  std::vector<zc> As = A, bs = b, xs = x, off = x;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) As[i + 6 * j] *= std::ldexp(1.0, p[i] + q[j]);
  for (int i = 0; i < 6; ++i) bs[i] *= std::ldexp(1.0, p[i]), xs[i] *= std::ldexp(1.0, -q[i]);
  const AccuracyJudge judge(6, A), scaled(6, As);
  EXPECT_LT(scaled.condition(), 10.0 * judge.condition());
  const vqsupport::Verdict v = judge.judge(x.data(), b.data(), bound), vs = scaled.judge(xs.data(), bs.data(), bound);
  EXPECT_TRUE(vs.right);
  EXPECT_NEAR(vs.omega, v.omega, 1e-15);
  off[1] *= 1.0 + 1e-6;
  std::vector<zc> offs = off;
  for (int i = 0; i < 6; ++i) offs[i] *= std::ldexp(1.0, -q[i]);
  EXPECT_NEAR(scaled.judge(offs.data(), bs.data(), bound).omega, judge.judge(off.data(), b.data(), bound).omega,
              1e-6 * judge.judge(off.data(), b.data(), bound).omega);
}

// [[1, 1], [1, 1]]: b = (1, 2) has no solution (least squares leaves
// 1/sqrt(10) of it), b = (1, 1) has one, and x = (0.5, 0.5) is right while
// x = (0.5 + 1e17, 0.5 - 1e17), whose backward error is below 1e-17,
// leaves all of b: no answer.
TEST(AccuracyJudge, SingularSystems) {
  const std::vector<zc> A = {1.0, 1.0, 1.0, 1.0};
  const AccuracyJudge judge(2, A);
  EXPECT_FALSE(judge.full_rank());
  EXPECT_TRUE(std::isinf(judge.condition()) || judge.condition() > 1e15);
  const std::vector<zc> outside = {1.0, 2.0}, inside = {1.0, 1.0};
  EXPECT_NEAR(judge.least_residual(outside.data()), 1.0 / std::sqrt(10.0), 1e-12);
  EXPECT_FALSE(judge.has_solution(outside.data()));
  EXPECT_TRUE(judge.has_solution(inside.data()));
  const std::vector<zc> x = {0.5, 0.5}, grown = {0.5 + 1e17, 0.5 - 1e17};
  EXPECT_TRUE(judge.judge(x.data(), inside.data(), bound).right);
  EXPECT_FALSE(judge.judge(x.data(), outside.data(), bound).right);
  const vqsupport::Verdict g = judge.judge(grown.data(), inside.data(), bound);
  EXPECT_LE(g.omega, bound);
  EXPECT_FALSE(g.right);
}

}  // namespace
