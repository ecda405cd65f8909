// Bunch-Kaufman LDL^T kernels of every arithmetic: the pivot decisions,
// perturbation and inertia on small blocks whose outcome is known, and on
// random blocks the factor, the solve through the block-solve phases, the
// inertia and the log-determinant against LAPACK.
#include <gtest/gtest.h>
#include <omp.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "common/blas_lapack.hpp"
#include "numerics.hpp"
#include "factor_real/dense_exports.hpp"

namespace {

using velquor::Sym;
using zc = std::complex<double>;

struct Counts {
  int npert = 0;
  int npos = 0;
  int nneg = 0;
  double logdet = 0.0;
  int info = -99;
};

// OpenBLAS's complex matrix-vector kernel (zgemv, no transpose, Haswell
// code) reads one element of x beyond its last, one stride further: inside
// xHETRF/xSYTRF that is one column past the workspace W.  Where the array
// ends at the end of a mapped page the read faults, so the reference calls
// get one spare column beyond the workspace they are told of.
int reference_work_size(int n, int lwork) { return lwork + n + 8; }

// ---- the four arithmetics, each with its kernels and its LAPACK reference

struct RealKind {
  using T = double;
  static constexpr Sym S = Sym::symmetric;
  static constexpr bool has_inertia = true;
  static constexpr double eps = DBL_EPSILON;
  static void factor(int n, T* a, int lda, int* ipiv, Counts& c, double eps_pert, bool det) {
    (det ? dsytf2det_velquor_ : dsytf2_velquor_)("L", &n, a, &lda, ipiv, &c.npert, &c.npos, &c.nneg, &c.logdet,
                                                 &eps_pert, &c.info, 1);
  }
  static void reference_factor(int n, T* a, int lda, int* ipiv) {
    int info = 0;
    dsytf2_("L", &n, a, &lda, ipiv, &info, 1);
  }
  static void reference_solve(int n, int nrhs, T* a, int lda, T* b, int ldb) {
    std::vector<int> ipiv(n);
    int lwork = 64 * n, info = 0;
    std::vector<T> work(reference_work_size(n, lwork));
    dsytrf_("L", &n, a, &lda, ipiv.data(), work.data(), &lwork, &info, 1);
    dsytrs_("L", &n, &nrhs, a, &lda, ipiv.data(), b, &ldb, &info, 1);
  }
  using Phase = decltype(&dsytrs_bklfw_velquor_);
  static constexpr Phase fw = dsytrs_bklfw_velquor_, fw_noscal = dsytrs_bklfw_noscal_velquor_,
                         scal = dsytrs_bkl_scal_velquor_, bw = dsytrs_bklbw_velquor_;
};

struct FloatKind {
  using T = float;
  static constexpr Sym S = Sym::symmetric;
  static constexpr bool has_inertia = true;
  static constexpr double eps = FLT_EPSILON;
  static void factor(int n, T* a, int lda, int* ipiv, Counts& c, double eps_pert, bool det) {
    (det ? ssytf2det_velquor_ : ssytf2_velquor_)("L", &n, a, &lda, ipiv, &c.npert, &c.npos, &c.nneg, &c.logdet,
                                                 &eps_pert, &c.info, 1);
  }
  static void reference_factor(int n, T* a, int lda, int* ipiv) {
    int info = 0;
    ssytf2_("L", &n, a, &lda, ipiv, &info, 1);
  }
  static void reference_solve(int n, int nrhs, T* a, int lda, T* b, int ldb) {
    std::vector<int> ipiv(n);
    int lwork = 64 * n, info = 0;
    std::vector<T> work(reference_work_size(n, lwork));
    ssytrf_("L", &n, a, &lda, ipiv.data(), work.data(), &lwork, &info, 1);
    ssytrs_("L", &n, &nrhs, a, &lda, ipiv.data(), b, &ldb, &info, 1);
  }
  using Phase = decltype(&ssytrs_bklfw_velquor_);
  static constexpr Phase fw = ssytrs_bklfw_velquor_, fw_noscal = ssytrs_bklfw_noscal_velquor_,
                         scal = ssytrs_bkl_scal_velquor_, bw = ssytrs_bklbw_velquor_;
};

struct ComplexSymKind {
  using T = zc;
  static constexpr Sym S = Sym::symmetric;
  static constexpr bool has_inertia = false;
  static constexpr double eps = DBL_EPSILON;
  static void factor(int n, T* a, int lda, int* ipiv, Counts& c, double eps_pert, bool) {
    zsytf2_velquor_("L", &n, a, &lda, ipiv, &c.npert, &eps_pert, &c.info, 1);
  }
  static void reference_factor(int n, T* a, int lda, int* ipiv) {
    int info = 0;
    zsytf2_("L", &n, a, &lda, ipiv, &info, 1);
  }
  static void reference_solve(int n, int nrhs, T* a, int lda, T* b, int ldb) {
    std::vector<int> ipiv(n);
    int lwork = 64 * n, info = 0;
    std::vector<T> work(reference_work_size(n, lwork));
    zsytrf_("L", &n, a, &lda, ipiv.data(), work.data(), &lwork, &info, 1);
    zsytrs_("L", &n, &nrhs, a, &lda, ipiv.data(), b, &ldb, &info, 1);
  }
  using Phase = decltype(&zsytrs_bklfw_velquor_);
  static constexpr Phase fw = zsytrs_bklfw_velquor_, fw_noscal = zsytrs_bklfw_noscal_velquor_,
                         scal = zsytrs_bkl_scal_velquor_, bw = zsytrs_bklbw_velquor_;
};

struct HermitianKind {
  using T = zc;
  static constexpr Sym S = Sym::hermitian;
  static constexpr bool has_inertia = false;
  static constexpr double eps = DBL_EPSILON;
  static void factor(int n, T* a, int lda, int* ipiv, Counts& c, double eps_pert, bool) {
    zhetf2_velquor_("L", &n, a, &lda, ipiv, &c.npert, &eps_pert, &c.info, 1);
  }
  static void reference_factor(int n, T* a, int lda, int* ipiv) {
    int info = 0;
    zhetf2_("L", &n, a, &lda, ipiv, &info, 1);
  }
  static void reference_solve(int n, int nrhs, T* a, int lda, T* b, int ldb) {
    std::vector<int> ipiv(n);
    int lwork = 64 * n, info = 0;
    std::vector<T> work(reference_work_size(n, lwork));
    zhetrf_("L", &n, a, &lda, ipiv.data(), work.data(), &lwork, &info, 1);
    zhetrs_("L", &n, &nrhs, a, &lda, ipiv.data(), b, &ldb, &info, 1);
  }
  using Phase = decltype(&zhetrs_bklfw_velquor_);
  static constexpr Phase fw = zhetrs_bklfw_velquor_, fw_noscal = zhetrs_bklfw_noscal_velquor_,
                         scal = zhetrs_bkl_scal_velquor_, bw = zhetrs_bklbw_velquor_;
};

// ---- small helpers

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

template <class T>
double mag(const T& x) {
  return std::abs(static_cast<std::conditional_t<std::is_same_v<T, zc>, zc, double>>(x));
}

// A random n x n symmetric (or Hermitian) matrix, full storage, ld = n.
template <class K>
std::vector<typename K::T> random_symmetric(int n, unsigned seed) {
  using T = typename K::T;
  std::mt19937 rng(seed);
  std::vector<T> a(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      T v = random_value<T>(rng);
      if constexpr (K::S == Sym::hermitian) {
        if (i == j) v = T(v.real());
        a[i + j * n] = v;
        a[j + i * n] = std::conj(v);
      } else {
        a[i + j * n] = v;
        a[j + i * n] = v;
      }
    }
  }
  return a;
}

// The lower triangle of full (ld n) into a block of leading dimension lda,
// every other entry set to `fill`.
template <class T>
std::vector<T> lower_into(const std::vector<T>& full, int n, int lda, T fill) {
  std::vector<T> a(static_cast<size_t>(lda) * n, fill);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) a[i + j * lda] = full[i + j * n];
  return a;
}

// ||A x - b|| / (||A|| ||x|| + ||b||), infinity norms, worst column, in long double.
template <class T>
double scaled_residual(int n, int nrhs, const std::vector<T>& a, const std::vector<T>& x, int ldx,
                       const std::vector<T>& b, int ldb) {
  return vqsupport::dense_scaled_residual(n, nrhs, a.data(), n, x.data(), ldx, b.data(), ldb);
}

// Signs of the eigenvalues (dsyev / zheev on the double version) and the
// ratio of the largest to the smallest eigenvalue magnitude.
struct Spectrum {
  int npos = 0;
  int nneg = 0;
  double cond = 0;
};

template <class K>
Spectrum spectrum(int n, const std::vector<typename K::T>& full) {
  std::vector<double> w(n);
  int info = 0;
  if constexpr (std::is_same_v<typename K::T, zc>) {
    std::vector<zc> a(full);
    int lwork = 4 * n + 64;
    std::vector<zc> work(lwork);
    std::vector<double> rwork(3 * n);
    zheev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &info, 1, 1);
  } else {
    std::vector<double> a(full.begin(), full.end());
    int lwork = 4 * n + 64;
    std::vector<double> work(lwork);
    dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  }
  Spectrum s;
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  for (double v : w) {
    if (v > 0) ++s.npos;
    if (v < 0) ++s.nneg;
    lo = std::min(lo, std::fabs(v));
    hi = std::max(hi, std::fabs(v));
  }
  s.cond = hi / lo;
  return s;
}

// log|det A| through LAPACK's LU in double precision.
template <class T>
double reference_logdet(int n, const std::vector<T>& full) {
  std::vector<double> a(full.begin(), full.end());
  std::vector<int> ipiv(n);
  int info = 0;
  dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
  double s = 0;
  for (int i = 0; i < n; ++i) s += std::log(std::fabs(a[i + i * n]));
  return s;
}

// Inertia read off a Hermitian factor's D (1x1 pivots real, 2x2 blocks by
// the sign of their determinant).
std::pair<int, int> inertia_of_d(int n, const std::vector<zc>& a, int lda, const std::vector<int>& ipiv) {
  int npos = 0, nneg = 0;
  for (int k = 0; k < n;) {
    if (ipiv[k] > 0) {
      (a[k + k * lda].real() > 0 ? npos : nneg)++;
      k += 1;
    } else {
      const double det = a[k + k * lda].real() * a[k + 1 + (k + 1) * lda].real() - std::norm(a[k + 1 + k * lda]);
      if (det < 0) {
        ++npos;
        ++nneg;
      } else {
        (a[k + k * lda].real() > 0 ? npos : nneg) += 2;
      }
      k += 2;
    }
  }
  return {npos, nneg};
}

// ---- random blocks against LAPACK, every arithmetic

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
class DenseBunchKaufmanRandom : public OneThreadBlas {};

using Kinds = ::testing::Types<RealKind, FloatKind, ComplexSymKind, HermitianKind>;
TYPED_TEST_SUITE(DenseBunchKaufmanRandom, Kinds);

const int kSizes[] = {1, 2, 3, 7, 31, 64, 200};

// Same pivot record as LAPACK's unblocked xSYTF2 / xHETF2, the same factor up
// to rounding, the strict upper triangle and the rows below the block left
// alone, and for the real kernels the inertia of the spectrum.
TYPED_TEST(DenseBunchKaufmanRandom, FactorMatchesLapackAndSpectrum) {
  using K = TypeParam;
  using T = typename K::T;
  const T sentinel = T(777);
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    const auto full = random_symmetric<K>(n, 1000u + n);
    const int lda = n + 2;
    auto ours = lower_into(full, n, lda, sentinel);
    auto ref = lower_into(full, n, lda, T(0));
    std::vector<int> ipiv(n, 0), ipiv_ref(n, 0);
    Counts c;
    K::factor(n, ours.data(), lda, ipiv.data(), c, 0.0, false);
    K::reference_factor(n, ref.data(), lda, ipiv_ref.data());
    ASSERT_EQ(c.info, 0);
    EXPECT_EQ(c.npert, 0);
    EXPECT_EQ(ipiv, ipiv_ref);

    double scale = 1, diff = 0;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < lda; ++i) {
        const size_t p = i + static_cast<size_t>(j) * lda;
        if (i < j || i >= n) {
          ASSERT_EQ(ours[p], sentinel) << "entry (" << i << "," << j << ") outside the lower triangle";
        } else {
          scale = std::max(scale, mag(ref[p]));
          diff = std::max(diff, mag(T(ours[p] - ref[p])));
        }
      }
    }
    EXPECT_LE(diff, 1e3 * n * K::eps * scale);

    if constexpr (K::S == Sym::hermitian) {
      for (int k = 0; k < n; ++k) EXPECT_EQ(ours[k + k * lda].imag(), 0.0);
      const auto eig = spectrum<K>(n, full);
      const auto [npos, nneg] = inertia_of_d(n, ours, lda, ipiv);
      EXPECT_EQ(npos, eig.npos);
      EXPECT_EQ(nneg, eig.nneg);
    }
    if constexpr (K::has_inertia) {
      const auto eig = spectrum<K>(n, full);
      EXPECT_EQ(c.npos, eig.npos);
      EXPECT_EQ(c.nneg, eig.nneg);
    }
  }
}

// Factor, then solve through both routes of the phases (forward without D,
// D only, backward; forward with D, backward): scaled residual below
// 100 n eps, and the solution of LAPACK's xSYTRF/xSYTRS (xHETRF/xHETRS).
TYPED_TEST(DenseBunchKaufmanRandom, FactorThenSolveMatchesLapack) {
  using K = TypeParam;
  using T = typename K::T;
  const int nrhs = 3;
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    const auto full = random_symmetric<K>(n, 2000u + n);
    const int lda = n + 1, ldb = n + 2;
    auto factor = lower_into(full, n, lda, T(0));
    std::vector<int> ipiv(n);
    Counts c;
    K::factor(n, factor.data(), lda, ipiv.data(), c, 0.0, false);
    ASSERT_EQ(c.info, 0);

    std::mt19937 rng(3000u + n);
    std::vector<T> b(static_cast<size_t>(ldb) * nrhs, T(-5));
    for (int col = 0; col < nrhs; ++col)
      for (int i = 0; i < n; ++i) b[i + col * ldb] = random_value<T>(rng);

    auto x_ref = b;
    auto a_ref = full;
    a_ref.resize(static_cast<size_t>(reference_work_size(n, n * n)));  // see reference_work_size
    K::reference_solve(n, nrhs, a_ref.data(), n, x_ref.data(), ldb);
    const double ref_residual = scaled_residual(n, nrhs, full, x_ref, ldb, b, ldb);

    auto x1 = b;
    int info = -1;
    K::fw_noscal("L", &n, &nrhs, factor.data(), &lda, ipiv.data(), x1.data(), &ldb, &info, 1);
    ASSERT_EQ(info, 0);
    K::scal("L", &n, &nrhs, factor.data(), &lda, ipiv.data(), x1.data(), &ldb, &info, 1);
    ASSERT_EQ(info, 0);
    K::bw("L", &n, &nrhs, factor.data(), &lda, ipiv.data(), x1.data(), &ldb, &info, 1);
    ASSERT_EQ(info, 0);

    auto x2 = b;
    K::fw("L", &n, &nrhs, factor.data(), &lda, ipiv.data(), x2.data(), &ldb, &info, 1);
    ASSERT_EQ(info, 0);
    K::bw("L", &n, &nrhs, factor.data(), &lda, ipiv.data(), x2.data(), &ldb, &info, 1);
    ASSERT_EQ(info, 0);

    const double bound = 100.0 * n * K::eps;
    EXPECT_LT(scaled_residual(n, nrhs, full, x1, ldb, b, ldb), bound);
    EXPECT_LT(scaled_residual(n, nrhs, full, x2, ldb, b, ldb), bound);
    EXPECT_LT(ref_residual, bound);
    for (int col = 0; col < nrhs; ++col) {
      for (int i = n; i < ldb; ++i) EXPECT_EQ(x1[i + col * ldb], T(-5)) << "row below the block was written";
    }

    if constexpr (K::S == Sym::hermitian || !std::is_same_v<T, zc>) {
      // The two solutions agree to the accuracy the conditioning allows.
      const double cond = spectrum<K>(n, full).cond;
      double xmax = 0, d1 = 0, d2 = 0;
      for (int col = 0; col < nrhs; ++col) {
        for (int i = 0; i < n; ++i) {
          const size_t p = i + static_cast<size_t>(col) * ldb;
          xmax = std::max(xmax, mag(x_ref[p]));
          d1 = std::max(d1, mag(T(x1[p] - x_ref[p])));
          d2 = std::max(d2, mag(T(x2[p] - x_ref[p])));
        }
      }
      EXPECT_LE(d1, bound * cond * xmax);
      EXPECT_LE(d2, bound * cond * xmax);
    }
  }
}

// Rows and columns that are exactly zero stay exactly zero through the
// elimination, so with eps = 0 each of them meets the kernel as a zero column:
// the block factors without failure, each such pivot becomes +1e-8 and is
// counted, and the inertia is that of the nonzero part plus one positive
// eigenvalue per perturbed pivot.
TYPED_TEST(DenseBunchKaufmanRandom, SingularBlockIsPerturbedNotFailed) {
  using K = TypeParam;
  using T = typename K::T;
  for (int n : {7, 31, 64}) {
    SCOPED_TRACE(n);
    auto full = random_symmetric<K>(n, 5000u + n);
    std::vector<int> kept;
    int zeros = 0;
    for (int i = 0; i < n; ++i) {
      if (i % 5 == 2) {
        for (int j = 0; j < n; ++j) full[i + j * n] = full[j + i * n] = T(0);
        ++zeros;
      } else {
        kept.push_back(i);
      }
    }
    const int nk = static_cast<int>(kept.size());
    std::vector<T> nonzero(static_cast<size_t>(nk) * nk);
    for (int j = 0; j < nk; ++j)
      for (int i = 0; i < nk; ++i) nonzero[i + j * nk] = full[kept[i] + kept[j] * n];

    auto a = lower_into(full, n, n, T(0));
    std::vector<int> ipiv(n);
    Counts c;
    K::factor(n, a.data(), n, ipiv.data(), c, 0.0, false);
    ASSERT_EQ(c.info, 0);
    EXPECT_EQ(c.npert, zeros);
    if constexpr (K::has_inertia || K::S == Sym::hermitian) {
      const auto eig = spectrum<K>(nk, nonzero);
      int npos = c.npos, nneg = c.nneg;
      if constexpr (K::S == Sym::hermitian) std::tie(npos, nneg) = inertia_of_d(n, a, n, ipiv);
      EXPECT_EQ(npos, eig.npos + zeros);
      EXPECT_EQ(nneg, eig.nneg);
    }
  }
}

// The det forms add log|det A|, the sum over the pivot blocks.
template <class K>
void check_logdet() {
  using T = typename K::T;
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    const auto full = random_symmetric<K>(n, 4000u + n);
    auto a = lower_into(full, n, n, T(0));
    std::vector<int> ipiv(n);
    Counts c;
    c.logdet = 1.5;  // the kernel adds to what is there
    K::factor(n, a.data(), n, ipiv.data(), c, 0.0, true);
    ASSERT_EQ(c.info, 0);
    const double ref = reference_logdet(n, full);
    EXPECT_NEAR(c.logdet - 1.5, ref, 1e3 * n * K::eps * std::max(1.0, std::fabs(ref)));
  }
}

using DenseBunchKaufmanDet = OneThreadBlas;

TEST_F(DenseBunchKaufmanDet, LogDeterminantMatchesLu) {
  check_logdet<RealKind>();
  check_logdet<FloatKind>();
}

// ---- blocks whose outcome is known

struct KnownCase {
  const char* name;
  int n;
  std::vector<double> lower;  // column-major n x n, lower triangle read
  double eps;
  std::vector<int> ipiv;
  std::vector<double> factor;  // expected lower triangle (upper entries ignored)
  int npert, npos, nneg;
  double logdet;  // added by the det kernel
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const KnownCase kKnownCases[] = {
    // [0 1; 1 0]: a 2x2 pivot without interchange, log|det| = 0.
    {"SwapMatrix", 2, {0, 1, kNaN, 0}, 0.0, {-2, -2}, {0, 1, kNaN, 0}, 0, 1, 1, 0.0},
    // [1 2; 2 1]: both diagonals below alpha * 2, det = -3.
    {"TwoByTwo", 2, {1, 2, kNaN, 1}, 0.0, {-2, -2}, {1, 2, kNaN, 1}, 0, 1, 1, std::log(3.0)},
    // [0 1; 1 2]: |a22| = 2 >= alpha * 1: 1x1 pivot after interchanging 1 and 2.
    {"InterchangeOneByOne", 2, {0, 1, kNaN, 2}, 0.0, {2, 2}, {2, 0.5, kNaN, -0.5}, 0, 1, 1, std::log(1.0)},
    // n = 1 cases: a sign, a negative zero, a perturbation with eps.
    {"SingleNegative", 1, {-4}, 0.0, {1}, {-4}, 0, 0, 1, std::log(4.0)},
    {"SingleNegativeZero", 1, {-0.0}, 0.0, {1}, {-1e-8}, 1, 0, 1, std::log(1e-8)},
    {"SingleBelowEps", 1, {1e-9}, 1e-8, {1}, {1e-8}, 1, 1, 0, std::log(1e-8)},
    // An all-zero block with eps = 0: every pivot +1e-8, no interchange.
    {"ZeroBlock", 3, {0, 0, 0, kNaN, 0, 0, kNaN, kNaN, 0}, 0.0, {1, 2, 3},
     {1e-8, 0, 0, kNaN, 1e-8, 0, kNaN, kNaN, 1e-8}, 3, 3, 0, 3 * std::log(1e-8)},
    {"NegativeZeroBlock", 2, {-0.0, 0, kNaN, -0.0}, 0.0, {1, 2}, {-1e-8, 0, kNaN, -1e-8}, 2, 0, 2,
     2 * std::log(1e-8)},
    // eps = 1e-8: a column with every magnitude at most 1e-8 gets the diagonal
    // -1e-8 (the diagonal's sign) and is eliminated with it...
    {"ColumnAtEps", 2, {-5e-9, 1e-8, kNaN, 3}, 1e-8, {1, 2}, {-1e-8, -1.0, kNaN, 3 + 1e-8}, 1, 1, 1,
     std::log(1e-8) + std::log(3 + 1e-8)},
    // ...while a column slightly above is pivoted normally (interchange); the
    // last pivot, -5e-9 - 1.21e-16 / 3, is then within eps and becomes -1e-8.
    {"ColumnAboveEps", 2, {-5e-9, 1.1e-8, kNaN, 3}, 1e-8, {2, 2}, {3, 1.1e-8 / 3, kNaN, -1e-8}, 1, 1, 1,
     std::log(3.0) + std::log(1e-8)},
};

void PrintTo(const KnownCase& kc, std::ostream* os) { *os << kc.name; }

class DenseBunchKaufmanKnown : public ::testing::TestWithParam<KnownCase> {};

template <class T, class Factor>
void run_known(const KnownCase& kc, bool det, Factor factor) {
  const int n = kc.n;
  std::vector<T> a(kc.lower.begin(), kc.lower.end());
  std::vector<int> ipiv(n, 0);
  Counts c;
  factor(n, a.data(), n, ipiv.data(), c, kc.eps, det);
  ASSERT_EQ(c.info, 0);
  EXPECT_EQ(ipiv, kc.ipiv);
  EXPECT_EQ(c.npert, kc.npert);
  EXPECT_EQ(c.npos, kc.npos);
  EXPECT_EQ(c.nneg, kc.nneg);
  const double tol = std::is_same_v<T, float> ? 1e-6 : 1e-14;
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      const double want = kc.factor[i + j * n];
      EXPECT_NEAR(a[i + j * n], want, tol * std::max(1.0, std::fabs(want))) << "(" << i << "," << j << ")";
      if (want == 0 && std::signbit(want)) {
        EXPECT_TRUE(std::signbit(a[i + j * n]));
      }
    }
    for (int i = 0; i < j; ++i) EXPECT_TRUE(std::isnan(a[i + j * n])) << "upper entry written";
  }
  const double logdet_tol = std::is_same_v<T, float> ? 1e-5 : 1e-12;
  if (det) {
    EXPECT_NEAR(c.logdet, kc.logdet, logdet_tol);
  }
}

TEST_P(DenseBunchKaufmanKnown, DoubleKernels) {
  for (bool det : {false, true}) run_known<double>(GetParam(), det, RealKind::factor);
}

// The float kernels give the same outcome where eps is 0 or above 5e-8.
TEST_P(DenseBunchKaufmanKnown, FloatKernels) {
  const KnownCase& kc = GetParam();
  if (kc.eps != 0) GTEST_SKIP() << "eps up to 5e-8 counts as 0 in float";
  for (bool det : {false, true}) run_known<float>(kc, det, FloatKind::factor);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DenseBunchKaufmanKnown, ::testing::ValuesIn(kKnownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The float perturbation rule: eps up to 5e-8 perturbs exact zeros only (to
// 1e-8f); eps = 1e-6 is rounded to float and is both threshold and value.
TEST(DenseBunchKaufmanFloat, PerturbationLiterals) {
  struct Case {
    float diag;
    double eps;
    float want;
    int npert;
  };
  const Case cases[] = {
      {0.0f, 1e-8, 1e-8f, 1},           {1e-9f, 1e-8, 1e-9f, 0},          {-0.0f, 5e-8, -1e-8f, 1},
      {9e-7f, 1e-6, 1e-6f, 1},          {-9e-7f, 1e-6, -1e-6f, 1},        {1.1e-6f, 1e-6, 1.1e-6f, 0},
      {static_cast<float>(1e-6), 1e-6, static_cast<float>(1e-6), 1},
  };
  for (const Case& cs : cases) {
    float a = cs.diag;
    int ipiv = 0;
    Counts c;
    FloatKind::factor(1, &a, 1, &ipiv, c, cs.eps, false);
    EXPECT_EQ(a, cs.want) << cs.diag << " eps " << cs.eps;
    EXPECT_EQ(c.npert, cs.npert) << cs.diag << " eps " << cs.eps;
  }
}

TEST(DenseBunchKaufmanFloat, AlphaIsTheNearestFloat) {
  // absakk / colmax just above and just below the float alpha decide 1x1
  // against the 2x2 path: [a 1; 1 0] takes a 1x1 pivot exactly when
  // |a| >= alpha (rowmax = colmax = 1, |a22| = 0).
  const float alpha = static_cast<float>(0.6403882032022076);
  EXPECT_EQ(alpha, 0.6403881907463074f);
  for (float a11 : {alpha, std::nextafter(alpha, 0.0f)}) {
    std::vector<float> a = {a11, 1, 0, 0};
    std::vector<int> ipiv(2);
    Counts c;
    FloatKind::factor(2, a.data(), 2, ipiv.data(), c, 0.0, false);
    if (a11 >= alpha) {
      EXPECT_EQ(ipiv, (std::vector<int>{1, 2}));
    } else {
      EXPECT_EQ(ipiv, (std::vector<int>{-2, -2}));
    }
  }
}

// ---- complex kernels

TEST(DenseBunchKaufmanComplex, ZeroBlocksBecomeRealReplacements) {
  for (bool hermitian : {false, true}) {
    SCOPED_TRACE(hermitian);
    std::vector<zc> a = {zc(-0.0, 0.0), zc(0, 0), zc(kNaN, kNaN), zc(-0.0, 0.0)};
    std::vector<int> ipiv(2);
    Counts c;
    (hermitian ? HermitianKind::factor : ComplexSymKind::factor)(2, a.data(), 2, ipiv.data(), c, 0.0, false);
    ASSERT_EQ(c.info, 0);
    EXPECT_EQ(c.npert, 2);
    EXPECT_EQ(ipiv, (std::vector<int>{1, 2}));
    // The Hermitian kernel's zero column always gives +1e-8; the complex
    // symmetric one keeps the sign of the real part.
    const double want = hermitian ? 1e-8 : -1e-8;
    EXPECT_EQ(a[0], zc(want, 0));
    EXPECT_EQ(a[3], zc(want, 0));
    EXPECT_TRUE(std::isnan(a[2].real()));
  }
}

// Complex symmetric magnitudes are |Re| + |Im|: a diagonal (0.5, 0.5) counts
// as 1, which beats alpha * colmax for colmax = 1.5 (a modulus test would not).
TEST(DenseBunchKaufmanComplex, SymmetricUsesAbs1) {
  std::vector<zc> a = {zc(0.5, 0.5), zc(1.5, 0), zc(0, 0), zc(0, 0)};
  std::vector<int> ipiv(2);
  Counts c;
  ComplexSymKind::factor(2, a.data(), 2, ipiv.data(), c, 0.0, false);
  EXPECT_EQ(ipiv, (std::vector<int>{1, 2}));
}

// Hermitian perturbation through the off-diagonal entry: diagonal 1e-9 and a
// largest off-diagonal of |Re| + |Im| = 7e-9, both within eps = 1e-8. The
// off-diagonal entry is scaled to size 1e-8 and a 2x2 pivot follows.
TEST(DenseBunchKaufmanComplex, HermitianScalesLargestOffDiagonal) {
  const zc b(3e-9, 4e-9);
  std::vector<zc> a = {zc(1e-9, 0), b, zc(kNaN, kNaN), zc(0, 0)};
  std::vector<int> ipiv(2);
  Counts c;
  HermitianKind::factor(2, a.data(), 2, ipiv.data(), c, 1e-8, false);
  ASSERT_EQ(c.info, 0);
  EXPECT_EQ(c.npert, 1);
  EXPECT_EQ(ipiv, (std::vector<int>{-2, -2}));
  EXPECT_NEAR(std::abs(a[1] - b * (1e-8 / 7e-9)), 0.0, 1e-24);
  EXPECT_EQ(a[0], zc(1e-9, 0));
}

// The Hermitian diagonal of D is real even when the input diagonal carries
// imaginary parts; with eps > 0 a diagonal within eps that dominates its
// column becomes +-eps.
TEST(DenseBunchKaufmanComplex, HermitianDiagonalIsReal) {
  std::vector<zc> a = {zc(4, 3), zc(1, 1), zc(kNaN, kNaN), zc(-2, 5)};
  std::vector<int> ipiv(2);
  Counts c;
  HermitianKind::factor(2, a.data(), 2, ipiv.data(), c, 0.0, false);
  EXPECT_EQ(ipiv, (std::vector<int>{1, 2}));
  EXPECT_EQ(a[0], zc(4, 0));
  EXPECT_EQ(a[3].imag(), 0.0);
  EXPECT_NEAR(a[3].real(), -2 - 2.0 / 4, 1e-15);  // -2 - |1+i|^2 / 4

  std::vector<zc> small = {zc(-5e-9, 1), zc(1e-9, 0), zc(kNaN, kNaN), zc(3, 0)};
  Counts c2;
  HermitianKind::factor(2, small.data(), 2, ipiv.data(), c2, 1e-8, false);
  EXPECT_EQ(c2.npert, 1);
  EXPECT_EQ(small[0], zc(-1e-8, 0));
}

}  // namespace
