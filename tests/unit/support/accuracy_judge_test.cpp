// The dense judge the accuracy tests rely on: it accepts the dense LU
// solution and refuses one a little off, sees through units (a matrix
// scaled by powers of two gets the same condition and verdicts), says that
// a singular system with b outside the range has no solution and that an x
// grown along a null vector is no answer however small its backward error,
// judges A^T for a transposed solve, and never passes a NaN.  Its two
// measures tell one substitution from a refined solve: on a grid whose
// unknowns are 1 on one half and 1e-10 on the other, the dense LU's x has
// the normwise backward error one substitution promises and a
// componentwise one of about u / 1e-10, which one refinement step brings
// to rounding; a row whose unknowns are at rounding level is measured
// against its own terms at the scale of x; the sparse measure is the
// dense one.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

#include "accuracy_judge.hpp"
#include "blas_threads.hpp"
#include "matrix_market.hpp"
#include "test_matrices.hpp"

extern "C" {
void zgesv_(const int* n, const int* nrhs, std::complex<double>* a, const int* lda, int* ipiv,
            std::complex<double>* b, const int* ldb, int* info);
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv, int* info);
void zgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a, const int* lda,
             const int* ipiv, std::complex<double>* b, const int* ldb, int* info, std::size_t trans_len);
}

namespace {

using vqsupport::AccuracyJudge;
using zc = std::complex<double>;

constexpr double bound = vqsupport::double_accuracy_bound;
constexpr double u = vqsupport::double_unit_roundoff;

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
      EXPECT_LE(v.normwise, 4.0 * u);
      EXPECT_TRUE(judge.judge_once(x.data(), b.data(), u).right);
      // Off by 1e-6 in one entry, or the solution of the other operator.
      std::vector<zc> off = x;
      off[2] *= 1.0 + 1e-6;
      EXPECT_FALSE(judge.judge(off.data(), b.data(), bound).right);
      EXPECT_GT(judge.judge(off.data(), b.data(), bound).omega, 1e-8);
      EXPECT_FALSE(judge.judge_once(off.data(), b.data(), u).right);
      const std::vector<zc> other = dense_solve(A, b, !transposed);
      EXPECT_FALSE(judge.judge(other.data(), b.data(), bound).right);
      EXPECT_FALSE(judge.judge_once(other.data(), b.data(), u).right);
      // A NaN or an infinity is never right.
      off = x;
      off[4] = std::numeric_limits<double>::quiet_NaN();
      EXPECT_FALSE(judge.judge(off.data(), b.data(), bound).right);
      EXPECT_FALSE(judge.judge_once(off.data(), b.data(), u).right);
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
  EXPECT_TRUE(scaled.judge_once(xs.data(), bs.data(), u).right);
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
  const vqsupport::Verdict once = judge.judge_once(grown.data(), inside.data(), u);
  EXPECT_LE(once.normwise, 4.0 * u);
  EXPECT_FALSE(once.right);
}

// The 5-point operator of a 20 x 20 grid (4 on the diagonal, -1 to each
// neighbour, or -0.8 and -1.2 below the diagonal), with the exact x 1 on
// the left half and S on the right half, and b = A x formed in long double.
struct SplitGrid {
  int n = 400;
  std::vector<zc> A, x, b;
};

SplitGrid split_grid(bool symmetric, double S) {
  SplitGrid g;
  const int k = 20, n = g.n;
  g.A.assign(static_cast<std::size_t>(n) * n, 0.0);
  const auto at = [&](int i, int j) -> zc& { return g.A[i + static_cast<std::size_t>(j) * n]; };
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = x + k * y;
      at(i, i) = 4.0;
      if (x + 1 < k) at(i, i + 1) = -1.0, at(i + 1, i) = symmetric ? -1.0 : -0.8;
      if (y + 1 < k) at(i, i + k) = -1.0, at(i + k, i) = symmetric ? -1.0 : -1.2;
    }
  g.x.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) g.x[i] = i % k < k / 2 ? 1.0 : S;
  g.b.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    long double s = 0.0L;
    for (int j = 0; j < n; ++j) s += static_cast<long double>(at(i, j).real()) * g.x[j].real();
    g.b[i] = static_cast<double>(s);
  }
  return g;
}

// The dense LU's x (one substitution), then one step of refinement with the
// residual formed in long double.
struct LuSolves {
  std::vector<zc> once, refined;
};

LuSolves lu_solves(int n, const std::vector<zc>& A, const std::vector<zc>& b) {
  std::vector<zc> LU(A);
  LU.resize(LU.size() + 64);
  std::vector<int> piv(static_cast<std::size_t>(n) + 64);
  int info = 0, one = 1;
  zgetrf_(&n, &n, LU.data(), &n, piv.data(), &info);
  EXPECT_EQ(info, 0);
  LuSolves s;
  s.once = b;
  s.once.resize(static_cast<std::size_t>(n) + 64);
  zgetrs_("N", &n, &one, LU.data(), &n, piv.data(), s.once.data(), &n, &info, 1);
  s.once.resize(static_cast<std::size_t>(n));
  std::vector<zc> d(static_cast<std::size_t>(n) + 64);
  for (int i = 0; i < n; ++i) {
    std::complex<long double> r(b[i].real(), b[i].imag());
    for (int j = 0; j < n; ++j)
      r -= std::complex<long double>(A[i + static_cast<std::size_t>(j) * n].real(),
                                     A[i + static_cast<std::size_t>(j) * n].imag()) *
           std::complex<long double>(s.once[j].real(), s.once[j].imag());
    d[i] = zc(static_cast<double>(r.real()), static_cast<double>(r.imag()));
  }
  zgetrs_("N", &n, &one, LU.data(), &n, piv.data(), d.data(), &n, &info, 1);
  s.refined = s.once;
  for (int i = 0; i < n; ++i) s.refined[i] += d[i];
  return s;
}

// One substitution couples the unknowns of size S to those of size 1
// through the fill: their rows keep an error of about u, which is u / S of
// their own terms.  The judge sees that x as wrong for a refined solve and
// right for one substitution; one refinement step makes it right for both.
// The same grid with S = 1 (every row at the scale of x) is right either
// way from the start.
TEST(AccuracyJudge, SplitGridTellsOneSubstitutionFromRefinement) {
  const vqsupport::OneBlasThread one_blas_thread;
  for (bool symmetric : {true, false}) {
    for (double S : {1e-10, 1.0}) {
      const SplitGrid g = split_grid(symmetric, S);
      const AccuracyJudge judge(g.n, g.A);
      const LuSolves lu = lu_solves(g.n, g.A, g.b);
      const vqsupport::Verdict once = judge.judge(lu.once.data(), g.b.data(), bound);
      const vqsupport::Verdict normwise = judge.judge_once(lu.once.data(), g.b.data(), u);
      const vqsupport::Verdict refined = judge.judge(lu.refined.data(), g.b.data(), bound);
      std::printf("split grid %s S %g: one substitution omega %.2e normwise %.2e (%.2f u); refined omega %.2e\n",
                  symmetric ? "symmetric" : "unsymmetric", S, once.omega, once.normwise, once.normwise / u,
                  refined.omega);
      EXPECT_LT(judge.condition(), 1e3);
      EXPECT_TRUE(normwise.right);
      EXPECT_LE(once.normwise, 4.0 * u);
      EXPECT_TRUE(refined.right);
      EXPECT_LT(refined.omega, 1e-15);
      if (S < 1.0) {
        EXPECT_FALSE(once.right) << "the componentwise error of one substitution is that of the rows of size 1";
        EXPECT_GT(once.omega, 1e-8);
      } else {
        EXPECT_TRUE(once.right);
      }
    }
  }
}

// Rows whose unknowns are at rounding level: x = (1, 0, 0) solves the
// tridiagonal system with b = (2, -1, 0) exactly; a computed x that holds
// 1e-17 in the last two unknowns leaves rows 2 and 3 a residual as large as
// their own terms.  Arioli, Demmel and Duff's omega2 measures those rows
// against the rounding of x's scale (about 1e-17); the plain ratio, which
// no scaling of rows or columns changes and by which the judge decides,
// counts them fully.  The same x scaled up (unknowns 2 and 3 at 1e-9 of
// unknown 1) is no longer at rounding level for either.  A row that holds
// the large unknown is measured against its own terms too.
TEST(AccuracyJudge, RowsAtRoundingLevelAreMeasuredAtTheScaleOfX) {
  const std::vector<zc> A = {2.0, -1.0, 0.0, -1.0, 2.0, -1.0, 0.0, -1.0, 2.0};
  const std::vector<zc> b = {2.0, -1.0, 0.0};
  const AccuracyJudge judge(3, A);
  const std::vector<zc> rounded = {1.0, 1e-17, -1e-17}, coupled = {1.0, 1e-9, -1e-9}, off = {1.0 + 1e-12, 0.0, 0.0};
  const vqsupport::BackwardError e = judge.meter().measure(rounded.data(), b.data());
  EXPECT_LT(e.omega, 1e-16);
  EXPECT_GT(e.plain, 0.1);
  EXPECT_FALSE(judge.judge(rounded.data(), b.data(), bound).right);
  EXPECT_GT(judge.meter().measure(coupled.data(), b.data()).omega, 0.1);
  EXPECT_GT(judge.judge(coupled.data(), b.data(), bound).omega, 0.1);
  EXPECT_GT(judge.judge(off.data(), b.data(), bound).omega, 1e-13);
}

// The sparse measure (upper triangle mirrored, or every entry) is the dense
// one, for A and for A^T.
TEST(AccuracyJudge, SparseMeasureIsTheDenseOne) {
  const vqsupport::OneBlasThread one_blas_thread;
  for (bool symmetric : {true, false}) {
    const SplitGrid g = split_grid(symmetric, 1e-10);
    const LuSolves lu = lu_solves(g.n, g.A, g.b);
    std::vector<int> ia{1}, ja;
    std::vector<double> a;
    for (int i = 0; i < g.n; ++i) {
      for (int j = symmetric ? i : 0; j < g.n; ++j) {
        const double v = g.A[i + static_cast<std::size_t>(j) * g.n].real();
        if (v != 0.0) ja.push_back(j + 1), a.push_back(v);
      }
      ia.push_back(static_cast<int>(ja.size()) + 1);
    }
    const vqsupport::CsrView<double> V{g.n, ia.data(), ja.data(), a.data(),
                                       symmetric ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
    std::vector<double> x(static_cast<std::size_t>(g.n)), b(x.size());
    for (int i = 0; i < g.n; ++i) x[i] = lu.once[i].real(), b[i] = g.b[i].real();
    for (bool transposed : {false, true}) {
      const vqsupport::BackwardError sparse = vqsupport::sparse_backward_error(V, x.data(), b.data(), 1, transposed);
      const vqsupport::BackwardError dense =
          vqsupport::BackwardErrorMeter::dense(g.n, g.A.data(), transposed).measure(lu.once.data(), g.b.data());
      EXPECT_NEAR(sparse.omega, dense.omega, 1e-6 * dense.omega) << symmetric << transposed;
      EXPECT_NEAR(sparse.normwise, dense.normwise, 1e-6 * dense.normwise) << symmetric << transposed;
    }
  }
}

// A dense LU leaves a normwise backward error of at most 4 u on the real
// matrices of the tests (what the judge's limit of 100 n u leaves room
// over), in their own units and equilibrated.
TEST(AccuracyJudge, DenseLuIsWellWithinTheSubstitutionLimit) {
  const vqsupport::OneBlasThread one_blas_thread;
  for (const char* name : {"bcsstk02.mtx", "west0479.mtx", "sherman1.mtx"}) {
    const vqsupport::Csr C = vqsupport::read_test_matrix(name, vqsupport::Layout::full, false);
    const int n = C.n;
    std::vector<zc> A(static_cast<std::size_t>(n) * n, 0.0), b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int q = C.ia[i] - 1; q < C.ia[i + 1] - 1; ++q) A[i + static_cast<std::size_t>(C.ja[q] - 1) * n] += C.a[q];
    for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.1 * (i % 7);
    const LuSolves lu = lu_solves(n, A, b);
    const vqsupport::BackwardError e =
        vqsupport::BackwardErrorMeter::dense(n, A.data()).measure(lu.once.data(), b.data());
    std::printf("%s: dense LU normwise %.2f u, omega %.2e\n", name, e.normwise / u, e.omega);
    EXPECT_LE(e.normwise, 4.0 * u) << name;
  }
}

}  // namespace
