// Bunch-Kaufman block-solve phases on factors whose every intermediate
// vector is known: interchange before the update in the forward phases and
// after it in the backward phase, 2x2 blocks at the end of the block, the
// Hermitian conjugations, and the rows of b outside the block left alone.
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "factor_real/dense_exports.hpp"

namespace {

using zc = std::complex<double>;

using RealPhase = decltype(&dsytrs_bklfw_velquor_);
using FloatPhase = decltype(&ssytrs_bklfw_velquor_);
using ComplexPhase = decltype(&zsytrs_bklfw_velquor_);

struct PhaseSet {
  RealPhase fw, fw_noscal, scal, bw;
};
struct FloatPhaseSet {
  FloatPhase fw, fw_noscal, scal, bw;
};

const PhaseSet kReal = {dsytrs_bklfw_velquor_, dsytrs_bklfw_noscal_velquor_, dsytrs_bkl_scal_velquor_,
                        dsytrs_bklbw_velquor_};
const FloatPhaseSet kFloat = {ssytrs_bklfw_velquor_, ssytrs_bklfw_noscal_velquor_, ssytrs_bkl_scal_velquor_,
                              ssytrs_bklbw_velquor_};

// Runs one phase on a copy of b and returns the result.
template <class T, class Phase>
std::vector<T> run(Phase phase, int n, int nrhs, const std::vector<T>& a, int lda, const std::vector<int>& ipiv,
                   std::vector<T> b, int ldb) {
  int info = -1;
  phase("L", &n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &ldb, &info, 1);
  EXPECT_EQ(info, 0);
  return b;
}

// The factor of [0 1; 1 2]: interchange of 1 and 2, d1 = 2, multiplier 0.5,
// d2 = -0.5. With x = (1, 2), b = A x = (2, 5); a third row below the block
// (ldb = 3) must stay as it is.
struct Step {
  const char* phase;
  std::vector<double> in, out;
};

TEST(DenseBkSolvePhases, OneByOneWithInterchange) {
  const std::vector<double> a = {2, 0.5, -99, -0.5};
  const std::vector<int> ipiv = {2, 2};
  const Step steps[] = {
      {"forward without D", {2, 5, 7}, {5, -0.5, 7}},  // swap, then row 2 -= 0.5 row 1
      {"D only", {5, -0.5, 7}, {2.5, 1, 7}},
      {"backward", {2.5, 1, 7}, {1, 2, 7}},            // row 1 -= 0.5 row 2, then swap
      {"forward with D", {2, 5, 7}, {2.5, 1, 7}},
  };
  const RealPhase phases[] = {kReal.fw_noscal, kReal.scal, kReal.bw, kReal.fw};
  const FloatPhase float_phases[] = {kFloat.fw_noscal, kFloat.scal, kFloat.bw, kFloat.fw};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(steps[s].phase);
    EXPECT_EQ(run(phases[s], 2, 1, a, 2, ipiv, steps[s].in, 3), steps[s].out);
    const std::vector<float> af(a.begin(), a.end());
    const std::vector<float> in(steps[s].in.begin(), steps[s].in.end());
    const std::vector<float> out(steps[s].out.begin(), steps[s].out.end());
    EXPECT_EQ(run(float_phases[s], 2, 1, af, 2, ipiv, in, 3), out);
  }
}

// [1 2; 2 1] as one 2x2 pivot in the last two positions: no multipliers, so
// the L phases leave b alone and D only solves the block.
TEST(DenseBkSolvePhases, TrailingTwoByTwo) {
  const std::vector<double> a = {1, 2, -99, 1};
  const std::vector<int> ipiv = {-2, -2};
  const std::vector<double> b = {3, 3, 6, 0};  // two right-hand sides, ldb = 2
  EXPECT_EQ(run(kReal.fw_noscal, 2, 2, a, 2, ipiv, b, 2), b);
  EXPECT_EQ(run(kReal.bw, 2, 2, a, 2, ipiv, b, 2), b);
  const auto x = run(kReal.scal, 2, 2, a, 2, ipiv, b, 2);
  const std::vector<double> want = {1, 1, -2, 4};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], want[i], 1e-15);
  const auto y = run(kReal.fw, 2, 2, a, 2, ipiv, b, 2);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(y[i], want[i], 1e-15);
}

// A 2x2 block with an interchange of positions 2 and 3, followed by a 1x1
// pivot: n = 3, ipiv = (-3, -3, 3). The block solves are checked by applying
// the phases to b = A x for the A that this factor represents.
TEST(DenseBkSolvePhases, TwoByTwoWithInterchangeReproducesX) {
  // Factor: D1 = [2 1; 1 -3] on positions 1, 2, multipliers of row 3
  // (0.5, -1), d3 = 4; P swaps 2 and 3. A = P L D L^T P^T.
  const std::vector<double> f = {2, 1, 0.5, -99, -3, -1, -99, -99, 4};
  const std::vector<int> ipiv = {-3, -3, 3};
  // L D L^T: rows/cols 1..3 of [[2, 1, 0.5*2 + (-1)*1], [1, -3, 0.5*1 + (-1)*(-3)], ...]
  // computed explicitly: W = L(3, 1:2) D1 = (0.5*2 - 1*1, 0.5*1 - 1*(-3)) = (0, 3.5);
  // M(3,3) = W . (0.5, -1) + 4 = -3.5 + 4 = 0.5.
  const double m[3][3] = {{2, 1, 0}, {1, -3, 3.5}, {0, 3.5, 0.5}};
  // A = P M P^T with P swapping 2 and 3.
  const int perm[3] = {0, 2, 1};
  double afull[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) afull[i][j] = m[perm[i]][perm[j]];
  const std::vector<double> x = {1, -2, 3};
  std::vector<double> b(3, 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i] += afull[i][j] * x[j];

  auto route1 = run(kReal.fw_noscal, 3, 1, f, 3, ipiv, b, 3);
  route1 = run(kReal.scal, 3, 1, f, 3, ipiv, route1, 3);
  route1 = run(kReal.bw, 3, 1, f, 3, ipiv, route1, 3);
  auto route2 = run(kReal.fw, 3, 1, f, 3, ipiv, b, 3);
  route2 = run(kReal.bw, 3, 1, f, 3, ipiv, route2, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(route1[i], x[i], 1e-14);
    EXPECT_NEAR(route2[i], x[i], 1e-14);
  }
}

// Hermitian phases: a 2x2 block D = [2, conj(c); c, -1] with c = 1 + 2i and
// one multiplier row below it. The Hermitian backward phase uses conj(L);
// the complex symmetric one uses L itself. Both are checked against A x.
TEST(DenseBkSolvePhases, HermitianAndComplexSymmetricConjugation) {
  const zc c(1, 2), l1(0.5, -0.25), l2(-1, 0.75), d3(3, 0);
  for (bool hermitian : {true, false}) {
    SCOPED_TRACE(hermitian);
    auto cj = [&](zc v) { return hermitian ? std::conj(v) : v; };
    const std::vector<zc> f = {zc(2, 0), c, l1, zc(-99), zc(-1, 0), l2, zc(-99), zc(-99), d3};
    const std::vector<int> ipiv = {-2, -2, 3};
    // M = L D L^op with L = [1 0 0; 0 1 0; l1 l2 1], D = [[2, cj(c)], [c, -1]] (+) d3,
    // op = conjugate transpose (Hermitian) or transpose.
    const zc D[2][2] = {{zc(2, 0), cj(c)}, {c, zc(-1, 0)}};
    const zc L[3][3] = {{1, 0, 0}, {0, 1, 0}, {l1, l2, 1}};
    zc dd[3][3] = {};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) dd[i][j] = D[i][j];
    dd[2][2] = d3;
    zc afull[3][3] = {};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int p = 0; p < 3; ++p)
          for (int q = 0; q < 3; ++q) afull[i][j] += L[i][p] * dd[p][q] * cj(L[j][q]);
    const std::vector<zc> x = {zc(1, 1), zc(-2, 0.5), zc(0.25, -3)};
    std::vector<zc> b(3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) b[i] += afull[i][j] * x[j];

    const ComplexPhase fw_noscal = hermitian ? zhetrs_bklfw_noscal_velquor_ : zsytrs_bklfw_noscal_velquor_;
    const ComplexPhase scal = hermitian ? zhetrs_bkl_scal_velquor_ : zsytrs_bkl_scal_velquor_;
    const ComplexPhase fw = hermitian ? zhetrs_bklfw_velquor_ : zsytrs_bklfw_velquor_;
    const ComplexPhase bw = hermitian ? zhetrs_bklbw_velquor_ : zsytrs_bklbw_velquor_;
    auto r1 = run(fw_noscal, 3, 1, f, 3, ipiv, b, 3);
    r1 = run(scal, 3, 1, f, 3, ipiv, r1, 3);
    r1 = run(bw, 3, 1, f, 3, ipiv, r1, 3);
    auto r2 = run(fw, 3, 1, f, 3, ipiv, b, 3);
    r2 = run(bw, 3, 1, f, 3, ipiv, r2, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(std::abs(r1[i] - x[i]), 0.0, 1e-13) << i;
      EXPECT_NEAR(std::abs(r2[i] - x[i]), 0.0, 1e-13) << i;
    }
  }
}

// n = 0 or nrhs = 0 returns at once with b untouched (lda, ldb >= 1).
TEST(DenseBkSolvePhases, EmptyCallsReturnAtOnce) {
  const std::vector<double> a = {1};
  const std::vector<int> ipiv = {1};
  const std::vector<double> b = {42};
  for (RealPhase p : {kReal.fw, kReal.fw_noscal, kReal.scal, kReal.bw}) {
    EXPECT_EQ(run(p, 0, 1, a, 1, ipiv, b, 1), b);
    EXPECT_EQ(run(p, 1, 0, a, 1, ipiv, b, 1), b);
  }
}

}  // namespace
