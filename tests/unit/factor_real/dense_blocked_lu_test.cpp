// The blocked single-precision LU with diagonal pivoting, sgetrf_p_velquor_:
// P A P^T = L U with its pivot record, the inertia counts, the unblocked
// kernel's result on blocks of at most one panel, and argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

extern "C" {
void sgetrf_p_velquor_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* npert, int* npos,
                       int* nneg, double* logdet, const double* eps, int* info);
void sgetf2_velquor_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* npert, int* npos,
                     int* nneg, double* logdet, const double* eps, int* info);
}

namespace {

// A well-conditioned block with diagonal entries of both signs and varying
// size, so that the pivot search moves rows and columns.
std::vector<float> test_block(int m, int n, int lda, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> a(static_cast<size_t>(lda) * n, 0.0f);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) a[i + static_cast<size_t>(j) * lda] = u(gen);
  for (int j = 0; j < std::min(m, n); ++j) {
    const float d = 2.0f * static_cast<float>(std::max(m, n)) * (0.5f + 0.5f * static_cast<float>((j * 37) % 11) / 11.0f);
    a[j + static_cast<size_t>(j) * lda] = (j % 3 == 0) ? -d : d;
  }
  return a;
}

// max |(P A P^T)(i, j) - (L U)(i, j)| / max |A(i, j)|, P the interchanges of
// ipiv applied in ascending order to rows and columns 1..min(m, n).
double factor_error(int m, int n, int lda, const std::vector<float>& a0, const std::vector<float>& lu,
                    const std::vector<int>& ipiv) {
  std::vector<double> pa(static_cast<size_t>(m) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) pa[i + static_cast<size_t>(j) * m] = a0[i + static_cast<size_t>(j) * lda];
  const int k = std::min(m, n);
  for (int s = 0; s < k; ++s) {
    const int p = ipiv[s] - 1;
    if (p == s) continue;
    for (int j = 0; j < n; ++j) std::swap(pa[s + static_cast<size_t>(j) * m], pa[p + static_cast<size_t>(j) * m]);
    for (int i = 0; i < m; ++i) std::swap(pa[i + static_cast<size_t>(s) * m], pa[i + static_cast<size_t>(p) * m]);
  }
  double err = 0.0, amax = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0.0;
      for (int t = 0; t <= std::min({i, j, k - 1}); ++t) {
        const double l = t == i ? 1.0 : lu[i + static_cast<size_t>(t) * lda];
        s += l * lu[t + static_cast<size_t>(j) * lda];
      }
      err = std::max(err, std::fabs(s - pa[i + static_cast<size_t>(j) * m]));
      amax = std::max(amax, std::fabs(pa[i + static_cast<size_t>(j) * m]));
    }
  return err / amax;
}

struct Shape {
  int m, n, lda;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.m << "x" << s.n << " lda " << s.lda; }

class BlockedLu : public testing::TestWithParam<Shape> {};

TEST_P(BlockedLu, FactorsPAPtIntoLU) {
  const Shape s = GetParam();
  const std::vector<float> a0 = test_block(s.m, s.n, s.lda, 7);
  std::vector<float> a = a0;
  const int k = std::min(s.m, s.n);
  std::vector<int> ipiv(static_cast<size_t>(k), 0);
  int npert = 0, npos = 0, nneg = 0, info = -9;
  double logdet = 1.25;
  const double eps = 1e-8;
  sgetrf_p_velquor_(&s.m, &s.n, a.data(), &s.lda, ipiv.data(), &npert, &npos, &nneg, &logdet, &eps, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(npert, 0);
  EXPECT_EQ(npos + nneg, k);
  EXPECT_EQ(logdet, 1.25);  // the argument list of sgetf2: not touched
  for (int j = 0; j < k; ++j) {
    EXPECT_GE(ipiv[j], j + 1);
    EXPECT_LE(ipiv[j], k);
  }
  EXPECT_LT(factor_error(s.m, s.n, s.lda, a0, a, ipiv), 1e-5);
  // Inertia: the signs of U's diagonal.
  int pos = 0;
  for (int j = 0; j < k; ++j) pos += a[j + static_cast<size_t>(j) * s.lda] > 0.0f;
  EXPECT_EQ(pos, npos);
  // Rows beyond m inside lda are never touched.
  for (int j = 0; j < s.n; ++j)
    for (int i = s.m; i < s.lda; ++i) EXPECT_EQ(a[i + static_cast<size_t>(j) * s.lda], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlockedLu,
                         testing::Values(Shape{200, 200, 200}, Shape{257, 257, 260}, Shape{300, 170, 301},
                                         Shape{170, 300, 170}, Shape{81, 81, 81}));

TEST(BlockedLuSmall, OnePanelIsTheUnblockedKernel) {
  const int m = 80, n = 80, lda = 83;
  const std::vector<float> a0 = test_block(m, n, lda, 3);
  std::vector<float> a1 = a0, a2 = a0;
  std::vector<int> p1(80), p2(80);
  int c1[3] = {2, 3, 4}, c2[3] = {2, 3, 4}, info1 = -1, info2 = -1;
  double logdet = 0.0;
  const double eps = 1e-8;
  sgetrf_p_velquor_(&m, &n, a1.data(), &lda, p1.data(), &c1[0], &c1[1], &c1[2], &logdet, &eps, &info1);
  sgetf2_velquor_(&m, &n, a2.data(), &lda, p2.data(), &c2[0], &c2[1], &c2[2], &logdet, &eps, &info2);
  EXPECT_EQ(info1, 0);
  EXPECT_EQ(info2, 0);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(std::memcmp(a1.data(), a2.data(), a1.size() * sizeof(float)), 0);
  EXPECT_EQ(std::vector<int>(c1, c1 + 3), std::vector<int>(c2, c2 + 3));
}

TEST(BlockedLuSmall, ZeroPivotsArePerturbedAndBadArgumentsRefused) {
  // A zero block of 100 columns: every pivot becomes 1e-8.
  const int m = 100, n = 100;
  std::vector<float> a(static_cast<size_t>(m) * n, 0.0f);
  std::vector<int> ipiv(100);
  int npert = 0, npos = 0, nneg = 0, info = -1;
  double logdet = 0.0;
  const double eps = 0.0;
  sgetrf_p_velquor_(&m, &n, a.data(), &m, ipiv.data(), &npert, &npos, &nneg, &logdet, &eps, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(npert, 100);
  EXPECT_EQ(npos, 100);
  for (int j = 0; j < n; ++j) EXPECT_EQ(a[j + static_cast<size_t>(j) * m], 1e-8f);
  // lda below m: -4, nothing touched; m = 0: nothing to do.
  std::vector<float> b(16, 3.0f);
  const int four = 4, three = 3, zero = 0;
  npert = 5;
  sgetrf_p_velquor_(&four, &four, b.data(), &three, ipiv.data(), &npert, &npos, &nneg, &logdet, &eps, &info);
  EXPECT_EQ(info, -4);
  EXPECT_EQ(npert, 5);
  for (float v : b) EXPECT_EQ(v, 3.0f);
  sgetrf_p_velquor_(&zero, &four, b.data(), &four, ipiv.data(), &npert, &npos, &nneg, &logdet, &eps, &info);
  EXPECT_EQ(info, 0);
}

}  // namespace
