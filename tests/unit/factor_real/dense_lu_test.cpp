// Dense LU kernels with diagonal pivoting (symmetric interchanges) and with
// complete pivoting, in double, float and complex arithmetic: the pivot
// choices, tie rules and perturbation literals on known blocks, the m < n
// block that must not be searched beyond its rows, and on random blocks the
// factor against LAPACK and the solve against xGETRF/xGETRS.
#include <gtest/gtest.h>
#include <omp.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "common/blas_lapack.hpp"
#include "numerics.hpp"
#include "factor_real/dense_exports.hpp"

namespace {

using zc = std::complex<double>;

struct Counts {
  int npert = 0;
  int npos = 0;
  int nneg = 0;
  double logdet = 0.0;
  int info = -99;
};

// ---- diagonal pivoting in the three arithmetics

struct DoubleDiag {
  using T = double;
  static constexpr double eps = DBL_EPSILON;
  static void factor(int m, int n, T* a, int lda, int* ipiv, Counts& c, double e, bool det) {
    (det ? dgetf2det_velquor_ : dgetf2_velquor_)(&m, &n, a, &lda, ipiv, &c.npert, &c.npos, &c.nneg, &c.logdet, &e,
                                                 &c.info);
  }
};
struct FloatDiag {
  using T = float;
  static constexpr double eps = FLT_EPSILON;
  static void factor(int m, int n, T* a, int lda, int* ipiv, Counts& c, double e, bool det) {
    (det ? sgetf2det_velquor_ : sgetf2_velquor_)(&m, &n, a, &lda, ipiv, &c.npert, &c.npos, &c.nneg, &c.logdet, &e,
                                                 &c.info);
  }
};
struct ComplexDiag {
  using T = zc;
  static constexpr double eps = DBL_EPSILON;
  static void factor(int m, int n, T* a, int lda, int* ipiv, Counts& c, double e, bool) {
    zgetf2_velquor_(&m, &n, a, &lda, ipiv, &c.npert, &e, &c.info);
  }
};

template <class T>
double mag(const T& x) {
  if constexpr (std::is_same_v<T, zc>) {
    return std::abs(x);
  } else {
    return std::fabs(static_cast<double>(x));
  }
}

template <class T>
T random_value(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  if constexpr (std::is_same_v<T, zc>) {
    const double re = u(rng);
    return zc(re, u(rng));
  } else {
    return static_cast<T>(u(rng));
  }
}

// A symmetric (complex symmetric for complex) matrix whose diagonal
// dominates its rows with mixed signs: diagonal pivoting is stable on it and
// its inertia is known from its spectrum.
template <class T>
std::vector<T> dominant_symmetric(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> a(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) a[i + j * n] = a[j + i * n] = random_value<T>(rng);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    const double sign = (rng() % 3 == 0) ? -1.0 : 1.0;
    a[i + i * n] = static_cast<T>(sign * (2.0 * n + n * u(rng)));
  }
  return a;
}

template <class T>
std::vector<T> random_general(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> a(static_cast<size_t>(n) * n);
  for (auto& v : a) v = random_value<T>(rng);
  return a;
}

// ||A x - b|| / (||A|| ||x|| + ||b||), infinity norms, in long double.
template <class T>
double scaled_residual(int n, const std::vector<T>& a, const std::vector<T>& x, const std::vector<T>& b) {
  return vqsupport::dense_scaled_residual(n, 1, a.data(), n, x.data(), n, b.data(), n);
}

// x := P^T U^-1 L^-1 P b for the factor of a diagonal-pivoting kernel, or
// x := Q U^-1 L^-1 P b for complete pivoting (jpiv != nullptr).
template <class T>
std::vector<T> lu_solve(int n, const std::vector<T>& f, const std::vector<int>& ipiv, const int* jpiv,
                        std::vector<T> b) {
  for (int j = 0; j < n; ++j) std::swap(b[j], b[ipiv[j] - 1]);
  velquor::blas::trsv('L', 'N', 'U', n, f.data(), n, b.data(), 1);
  velquor::blas::trsv('U', 'N', 'N', n, f.data(), n, b.data(), 1);
  const int* col = jpiv != nullptr ? jpiv : ipiv.data();
  for (int j = n - 1; j >= 0; --j) std::swap(b[j], b[col[j] - 1]);
  return b;
}

template <class T>
std::vector<T> lapack_solve(int n, std::vector<T> a, std::vector<T> b) {
  std::vector<int> ipiv(n);
  int info = 0;
  velquor::blas::getrf(n, n, a.data(), n, ipiv.data(), info);
  velquor::blas::getrs('N', n, 1, a.data(), n, ipiv.data(), b.data(), n, info);
  return b;
}

const int kSizes[] = {1, 2, 3, 7, 31, 64, 200};

// The kernels factor one diagonal block inside a thread of the supernodal
// factorization, where BLAS runs on one thread. The random tests do the same
// (OpenBLAS's OpenMP build follows the OpenMP thread count), so that small
// Level-2 calls do not start a thread team each.
class OneThreadBlas : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = omp_get_max_threads();
    omp_set_num_threads(1);
  }
  void TearDown() override { omp_set_num_threads(saved_); }

 private:
  int saved_ = 1;
};

template <class K>
class DenseDiagonalPivotingRandom : public OneThreadBlas {};
using DiagKinds = ::testing::Types<DoubleDiag, FloatDiag, ComplexDiag>;
TYPED_TEST_SUITE(DenseDiagonalPivotingRandom, DiagKinds);

// Factor-then-solve reaches a scaled residual below 100 n eps like LAPACK's
// xGETRF/xGETRS on the same matrix; the real kernels count the inertia of the
// spectrum (dsyev) and their det forms add log|det A|.
TYPED_TEST(DenseDiagonalPivotingRandom, SolveInertiaAndDeterminant) {
  using K = TypeParam;
  using T = typename K::T;
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    const auto a = dominant_symmetric<T>(n, 100u + n);
    auto f = a;
    std::vector<int> ipiv(n);
    Counts c;
    c.logdet = -2.0;
    K::factor(n, n, f.data(), n, ipiv.data(), c, 0.0, true);
    ASSERT_EQ(c.info, 0);
    EXPECT_EQ(c.npert, 0);
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(ipiv[j], j + 1);
      EXPECT_LE(ipiv[j], n);
    }

    std::mt19937 rng(200u + n);
    std::vector<T> b(n);
    for (auto& v : b) v = random_value<T>(rng);
    const double bound = 100.0 * n * K::eps;
    EXPECT_LT(scaled_residual(n, a, lu_solve(n, f, ipiv, nullptr, b), b), bound);
    EXPECT_LT(scaled_residual(n, a, lapack_solve(n, a, b), b), bound);

    if constexpr (!std::is_same_v<T, zc>) {
      std::vector<double> ad(a.begin(), a.end()), w(n);
      int lwork = 4 * n + 64, info = 0;
      std::vector<double> work(lwork);
      dsyev_("N", "L", &n, ad.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
      int npos = 0, nneg = 0;
      for (double v : w) (v > 0 ? npos : nneg)++;
      EXPECT_EQ(c.npos, npos);
      EXPECT_EQ(c.nneg, nneg);

      std::vector<double> lu(a.begin(), a.end());
      std::vector<int> piv(n);
      dgetrf_(&n, &n, lu.data(), &n, piv.data(), &info);
      double ref = 0;
      for (int i = 0; i < n; ++i) ref += std::log(std::fabs(lu[i + i * n]));
      EXPECT_NEAR(c.logdet + 2.0, ref, 1e3 * n * K::eps * std::max(1.0, std::fabs(ref)));
    }
  }
}

// Exactly zero rows and columns of a symmetric block: their diagonal entries
// are the smallest and come last, each reaches the pivot position as an
// exact zero, becomes +1e-8 and is counted; the inertia is that of the
// nonzero part plus one positive pivot per perturbation.
TYPED_TEST(DenseDiagonalPivotingRandom, SingularBlockIsPerturbedNotFailed) {
  using K = TypeParam;
  using T = typename K::T;
  for (int n : {7, 31, 64}) {
    SCOPED_TRACE(n);
    auto a = dominant_symmetric<T>(n, 600u + n);
    int zeros = 0;
    for (int i = 0; i < n; ++i) {
      if (i % 4 == 1) {
        for (int j = 0; j < n; ++j) a[i + j * n] = a[j + i * n] = T(0);
        ++zeros;
      }
    }
    std::vector<int> ipiv(n);
    Counts c;
    K::factor(n, n, a.data(), n, ipiv.data(), c, 0.0, false);
    ASSERT_EQ(c.info, 0);
    EXPECT_EQ(c.npert, zeros);
    for (int j = n - zeros; j < n; ++j) EXPECT_EQ(a[j + j * n], T(1e-8));
    if constexpr (!std::is_same_v<T, zc>) {
      // The nonzero part is diagonally dominant: its inertia is that of its diagonal.
      const auto orig = dominant_symmetric<T>(n, 600u + n);
      int npos = zeros, nneg = 0;
      for (int i = 0; i < n; ++i)
        if (i % 4 != 1) (orig[i + i * n] > 0 ? npos : nneg)++;
      EXPECT_EQ(c.npos, npos);
      EXPECT_EQ(c.nneg, nneg);
    }
  }
}

// ---- diagonal pivoting on known blocks

struct DiagCase {
  const char* name;
  int n;
  std::vector<double> diag;  // the block is diagonal
  double eps;
  std::vector<int> ipiv;
  std::vector<double> pivots;  // the diagonal after factoring
  int npert, npos, nneg;
};

const DiagCase kDiagCases[] = {
    // Ties go to the larger index: -3 first, then 3, then 1.
    {"TiesToLargerIndex", 3, {1, 3, -3}, 0.0, {3, 2, 3}, {-3, 3, 1}, 0, 2, 1},
    {"TieOfEqualValues", 3, {1, 3, 3}, 0.0, {3, 2, 3}, {3, 3, 1}, 0, 3, 0},
    // All zeros: every pivot +1e-8, the pivot index is always the last one.
    {"ZeroBlock", 3, {0, 0, 0}, 0.0, {3, 3, 3}, {1e-8, 1e-8, 1e-8}, 3, 3, 0},
    {"NegativeZero", 1, {-0.0}, 0.0, {1}, {-1e-8}, 1, 0, 1},
    // eps > 0: a pivot of magnitude eps is replaced (by eps with its sign)
    // and counted; one slightly above is kept.
    {"PivotAtEps", 2, {-1e-6, 2}, 1e-6, {2, 2}, {2, -1e-6}, 1, 1, 1},
    {"PivotAboveEps", 2, {-1.000001e-6, 2}, 1e-6, {2, 2}, {2, -1.000001e-6}, 0, 1, 1},
};

void PrintTo(const DiagCase& dc, std::ostream* os) { *os << dc.name; }

class DenseDiagonalPivotingKnown : public ::testing::TestWithParam<DiagCase> {};

template <class K>
void run_diag_case(const DiagCase& dc) {
  using T = typename K::T;
  const int n = dc.n;
  std::vector<T> a(static_cast<size_t>(n) * n, T(0));
  for (int i = 0; i < n; ++i) a[i + i * n] = static_cast<T>(dc.diag[i]);
  std::vector<int> ipiv(n);
  Counts c;
  K::factor(n, n, a.data(), n, ipiv.data(), c, dc.eps, true);
  ASSERT_EQ(c.info, 0);
  EXPECT_EQ(ipiv, dc.ipiv);
  EXPECT_EQ(c.npert, dc.npert);
  double logdet = 0;
  for (int i = 0; i < n; ++i) {
    const T want = static_cast<T>(dc.pivots[i]);
    EXPECT_EQ(a[i + i * n], want) << i;
    EXPECT_EQ(std::signbit(std::real(a[i + i * n])), std::signbit(dc.pivots[i])) << i;
    logdet += std::log(std::fabs(dc.pivots[i]));
  }
  if constexpr (!std::is_same_v<T, zc>) {
    EXPECT_EQ(c.npos, dc.npos);
    EXPECT_EQ(c.nneg, dc.nneg);
    const double logdet_tol = std::is_same_v<T, float> ? 1e-5 : 1e-12;
    EXPECT_NEAR(c.logdet, logdet, logdet_tol);
  }
}

TEST_P(DenseDiagonalPivotingKnown, Double) { run_diag_case<DoubleDiag>(GetParam()); }
TEST_P(DenseDiagonalPivotingKnown, Complex) { run_diag_case<ComplexDiag>(GetParam()); }
TEST_P(DenseDiagonalPivotingKnown, Float) {
  const DiagCase& dc = GetParam();
  if (dc.eps != 0 && dc.eps <= 5e-8) GTEST_SKIP();
  run_diag_case<FloatDiag>(dc);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DenseDiagonalPivotingKnown, ::testing::ValuesIn(kDiagCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The float kernels take eps up to 5e-8 as 0: with eps = 1e-8 only exact zeros
// are perturbed, to 1e-8 in float.
TEST(DenseDiagonalPivotingFloat, SmallEpsPerturbsExactZerosOnly) {
  std::vector<float> a = {0, 0, 0, 1e-9f};
  std::vector<int> ipiv(2);
  Counts c;
  FloatDiag::factor(2, 2, a.data(), 2, ipiv.data(), c, 1e-8, false);
  EXPECT_EQ(ipiv, (std::vector<int>{2, 2}));
  EXPECT_EQ(a[0], 1e-9f);
  EXPECT_EQ(a[3], 1e-8f);
  EXPECT_EQ(c.npert, 1);
  EXPECT_EQ(c.npos, 2);
}

// A 2 x 4 block (m < n) stored with lda = 2 inside a longer buffer: the
// diagonal exists only at (1,1) and (2,2). The pivot search must not read
// the entries a diagonal (3,3) would alias (here a(1,4), made the largest),
// and nothing outside the 2 x 4 block may change. P A P^T = L U on the block.
TEST(DenseDiagonalPivotingShape, WideBlockSearchesItsOwnRows) {
  const int m = 2, n = 4, lda = 2;
  const std::vector<double> block = {1, 3, -5, 2, 7, 1, 100, 4};  // a(1,4) = 100
  std::vector<double> buf(block);
  buf.resize(block.size() + 6, -7.0);
  std::vector<int> ipiv(m, 0);
  Counts c;
  DoubleDiag::factor(m, n, buf.data(), lda, ipiv.data(), c, 0.0, false);
  ASSERT_EQ(c.info, 0);
  EXPECT_EQ(ipiv, (std::vector<int>{2, 2}));  // |a(2,2)| = 2 > |a(1,1)| = 1
  for (size_t i = block.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], -7.0);
  // P A P^T with rows and columns 1 and 2 exchanged, against L U.
  double pa[2][4];
  const int perm[4] = {1, 0, 2, 3};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) pa[i][j] = block[perm[i] + perm[j] * lda];
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double lu = 0;
      for (int k = 0; k <= std::min(i, j); ++k) {
        const double l = (k == i) ? 1.0 : buf[i + k * lda];
        lu += l * buf[k + j * lda];
      }
      EXPECT_NEAR(lu, pa[i][j], 1e-13) << i << "," << j;
    }
  }
}

// m = 0 or n = 0 returns at once: ipiv, counters and the block unchanged.
TEST(DenseDiagonalPivotingShape, EmptyBlocks) {
  for (auto [m, n] : {std::pair{0, 3}, std::pair{3, 0}}) {
    std::vector<double> a = {5, 6, 7};
    std::vector<int> ipiv = {-1, -1, -1};
    Counts c;
    c.npert = 4;
    DoubleDiag::factor(m, n, a.data(), 3, ipiv.data(), c, 0.0, true);
    EXPECT_EQ(c.info, 0);
    EXPECT_EQ(a, (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(ipiv, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(c.npert, 4);
    EXPECT_EQ(c.logdet, 0.0);
  }
}

// ---- complete pivoting

struct DoubleComplete {
  using T = double;
  static constexpr double eps = DBL_EPSILON;
  static void factor(int n, T* a, int lda, int* ipiv, int* jpiv, int& npert, double e, int& info) {
    dgetc2_velquor_(&n, a, &lda, ipiv, jpiv, &npert, &e, &info);
  }
  static void reference(int n, T* a, int lda, int* ipiv, int* jpiv) {
    int info = 0;
    dgetc2_(&n, a, &lda, ipiv, jpiv, &info);
  }
};
struct FloatComplete {
  using T = float;
  static constexpr double eps = FLT_EPSILON;
  static void factor(int n, T* a, int lda, int* ipiv, int* jpiv, int& npert, double e, int& info) {
    sgetc2_velquor_(&n, a, &lda, ipiv, jpiv, &npert, &e, &info);
  }
  static void reference(int n, T* a, int lda, int* ipiv, int* jpiv) {
    int info = 0;
    sgetc2_(&n, a, &lda, ipiv, jpiv, &info);
  }
};
struct ComplexComplete {
  using T = zc;
  static constexpr double eps = DBL_EPSILON;
  static void factor(int n, T* a, int lda, int* ipiv, int* jpiv, int& npert, double e, int& info) {
    zgetc2_velquor_(&n, a, &lda, ipiv, jpiv, &npert, &e, &info);
  }
  static void reference(int n, T* a, int lda, int* ipiv, int* jpiv) {
    int info = 0;
    zgetc2_(&n, a, &lda, ipiv, jpiv, &info);
  }
};

template <class K>
class DenseCompletePivotingRandom : public OneThreadBlas {};
using CompleteKinds = ::testing::Types<DoubleComplete, FloatComplete, ComplexComplete>;
TYPED_TEST_SUITE(DenseCompletePivotingRandom, CompleteKinds);

// The same interchanges as LAPACK's xGETC2 and the same factor up to
// rounding; solving with P A Q = L U reaches the residual of xGETRF/xGETRS.
TYPED_TEST(DenseCompletePivotingRandom, MatchesLapack) {
  using K = TypeParam;
  using T = typename K::T;
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    const auto a = random_general<T>(n, 300u + n);
    auto f = a, r = a;
    std::vector<int> ipiv(n), jpiv(n), ipiv_ref(n), jpiv_ref(n);
    int npert = 0, info = -1;
    K::factor(n, f.data(), n, ipiv.data(), jpiv.data(), npert, 0.0, info);
    K::reference(n, r.data(), n, ipiv_ref.data(), jpiv_ref.data());
    ASSERT_EQ(info, 0);
    EXPECT_EQ(npert, 0);
    EXPECT_EQ(ipiv, ipiv_ref);
    EXPECT_EQ(jpiv, jpiv_ref);
    double diff = 0, scale = 1;
    for (size_t i = 0; i < f.size(); ++i) {
      diff = std::max(diff, mag(T(f[i] - r[i])));
      scale = std::max(scale, mag(r[i]));
    }
    EXPECT_LE(diff, 1e3 * n * K::eps * scale);

    std::mt19937 rng(400u + n);
    std::vector<T> b(n);
    for (auto& v : b) v = random_value<T>(rng);
    const double bound = 100.0 * n * K::eps;
    EXPECT_LT(scaled_residual(n, a, lu_solve(n, f, ipiv, jpiv.data(), b), b), bound);
    EXPECT_LT(scaled_residual(n, a, lapack_solve(n, a, b), b), bound);
  }
}

// A 2x2 block of ones: the last position of the row-by-row scan, (2, 2),
// is the first pivot; the remaining pivot is exactly zero and becomes the
// replacement (1e-13 in double and complex with eps = 0, 1e-8 in float for
// any eps up to 5e-8), info staying 0.
TEST(DenseCompletePivotingKnown, OnesBlockPerturbsTrailingZero) {
  {
    std::vector<double> a = {1, 1, 1, 1};
    std::vector<int> ipiv(2), jpiv(2);
    int npert = 0, info = -1;
    DoubleComplete::factor(2, a.data(), 2, ipiv.data(), jpiv.data(), npert, 0.0, info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipiv, (std::vector<int>{2, 2}));
    EXPECT_EQ(jpiv, (std::vector<int>{2, 2}));
    EXPECT_EQ(npert, 1);
    EXPECT_EQ(a[3], 1e-13);
  }
  {
    std::vector<zc> a(4, zc(1, 0));
    std::vector<int> ipiv(2), jpiv(2);
    int npert = 0, info = -1;
    ComplexComplete::factor(2, a.data(), 2, ipiv.data(), jpiv.data(), npert, 0.0, info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(npert, 1);
    EXPECT_EQ(a[3], zc(1e-13, 0));
  }
  for (double eps : {0.0, 1e-10}) {
    std::vector<float> a = {1, 1, 1, 1};
    std::vector<int> ipiv(2), jpiv(2);
    int npert = 0, info = -1;
    FloatComplete::factor(2, a.data(), 2, ipiv.data(), jpiv.data(), npert, eps, info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(npert, 1);
    EXPECT_EQ(a[3], 1e-8f);
  }
}

// The perturbation rule of the complete-pivoting kernels on single pivots:
// sign of the (real part of the) pivot kept, the count incremented.
TEST(DenseCompletePivotingKnown, SinglePivotRule) {
  struct Case {
    double value, eps, want;
    int npert;
  };
  const Case cases[] = {{-0.0, 0.0, -1e-13, 1}, {0.0, 0.0, 1e-13, 1},  {3.0, 0.0, 3.0, 0},
                        {-2e-7, 1e-6, -1e-6, 1}, {2e-6, 1e-6, 2e-6, 0}, {1e-6, 1e-6, 1e-6, 1}};
  for (const Case& cs : cases) {
    double a = cs.value;
    zc z(cs.value, 0.0);
    int ip = 0, jp = 0, npert = 0, info = -1, znpert = 0;
    DoubleComplete::factor(1, &a, 1, &ip, &jp, npert, cs.eps, info);
    ComplexComplete::factor(1, &z, 1, &ip, &jp, znpert, cs.eps, info);
    EXPECT_EQ(a, cs.want) << cs.value;
    EXPECT_EQ(std::signbit(a), std::signbit(cs.want)) << cs.value;
    EXPECT_EQ(z, zc(cs.want, 0)) << cs.value;
    EXPECT_EQ(npert, cs.npert);
    EXPECT_EQ(znpert, cs.npert);
    EXPECT_EQ(ip, 1);
    EXPECT_EQ(jp, 1);
  }
  // Float, eps = 1e-10: a pivot of 1e-9 is kept, only an exact zero replaced.
  float f = 1e-9f;
  int ip = 0, jp = 0, npert = 0, info = -1;
  FloatComplete::factor(1, &f, 1, &ip, &jp, npert, 1e-10, info);
  EXPECT_EQ(f, 1e-9f);
  EXPECT_EQ(npert, 0);
}

// ---- LAPACK-style row interchanges

TEST(DenseLaswpPa, MatchesLapackForEveryDirection) {
  const int rows = 9, cols = 70, lda = 10;  // 70 columns: two groups of 32 and a rest
  std::mt19937 rng(7);
  std::vector<double> a(static_cast<size_t>(lda) * cols);
  for (auto& v : a) v = random_value<double>(rng);
  const std::vector<int> ipiv = {4, 2, 9, 9, 5, 7, 7, 8, 9, 1, 3};
  struct Case {
    int k1, k2, incx;
  };
  for (const Case cs : {Case{1, 9, 1}, Case{1, 9, -1}, Case{3, 7, 1}, Case{2, 8, -1}, Case{1, 9, 0},
                        Case{5, 4, 1}, Case{1, 4, 2}}) {
    SCOPED_TRACE(testing::Message() << cs.k1 << " " << cs.k2 << " " << cs.incx);
    auto ours = a, ref = a;
    int n = cols, ld = lda;
    dlaswppa_(&n, ours.data(), &ld, &cs.k1, &cs.k2, ipiv.data(), &cs.incx);
    dlaswp_(&n, ref.data(), &ld, &cs.k1, &cs.k2, ipiv.data(), &cs.incx);
    EXPECT_EQ(ours, ref);

    std::vector<float> fo(a.begin(), a.end()), fr(fo);
    slaswppa_(&n, fo.data(), &ld, &cs.k1, &cs.k2, ipiv.data(), &cs.incx);
    slaswp_(&n, fr.data(), &ld, &cs.k1, &cs.k2, ipiv.data(), &cs.incx);
    EXPECT_EQ(fo, fr);

    std::vector<zc> zo(a.size()), zr;
    for (size_t i = 0; i < a.size(); ++i) zo[i] = zc(a[i], -a[(i + 1) % a.size()]);
    zr = zo;
    zlaswppa_(&n, zo.data(), &ld, &cs.k1, &cs.k2, ipiv.data(), &cs.incx);
    zlaswp_(&n, zr.data(), &ld, &cs.k1, &cs.k2, ipiv.data(), &cs.incx);
    EXPECT_EQ(zo, zr);
  }
  (void)rows;
}

}  // namespace
