// The symmetric eigensolver and its tridiagonal reduction under the
// library's own names (dsyevvelquor_, dsytrdvelquor_): the spectrum of a
// matrix whose eigenvalues are known in closed form, eigenvectors that
// satisfy A v = lambda v and are orthonormal, a reduction Q^T A Q = T with
// the Householder vectors it returns, and argument errors answered with a
// negative info and nothing written.  The matrices are small: LAPACK runs
// on one thread (a team on a busy machine only waits for its members).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "common/blas_lapack.hpp"
#include "common/threads.hpp"

extern "C" {
void dsyevvelquor_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                   double* work, const int* lwork, int* info);
void dsytrdvelquor_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau,
                    double* work, const int* lwork, int* info);
}

namespace {

constexpr double kPi = 3.14159265358979323846;

double second_difference_entry(int i, int j) { return i == j ? 2.0 : std::abs(i - j) == 1 ? -1.0 : 0.0; }

// The tridiagonal (-1, 2, -1) matrix of order n, column-major with leading
// dimension lda, only the triangle `uplo` filled; the other holds junk that
// the routines must not read.
std::vector<double> second_difference(int n, int lda, char uplo) {
  std::vector<double> a(static_cast<std::size_t>(lda) * n, 1e300);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (uplo == 'U' ? i <= j : i >= j) a[i + static_cast<std::size_t>(j) * lda] = second_difference_entry(i, j);
  return a;
}

// Eigenvalues 2 - 2 cos(k pi / (n + 1)), k = 1..n, in ascending order;
// eigenvectors checked by their residual and orthonormality.
TEST(LapackExports, EigenvaluesAndVectorsOfTheSecondDifferenceMatrix) {
  const velquor::ThreadScope one(1);
  const int n = 37, lda = 40;
  for (const char* jobz : {"N", "V"}) {
    for (const char* uplo : {"U", "L"}) {
      const std::string what = std::string("jobz ") + jobz + " uplo " + uplo;
      std::vector<double> a = second_difference(n, lda, *uplo), w(n, 0.0);
      int lwork = -1, info = -99;
      double query = 0.0;
      dsyevvelquor_(jobz, uplo, &n, a.data(), &lda, w.data(), &query, &lwork, &info);
      ASSERT_EQ(info, 0) << what;
      lwork = static_cast<int>(query);
      ASSERT_GE(lwork, 3 * n - 1) << what;
      std::vector<double> work(static_cast<std::size_t>(lwork));
      dsyevvelquor_(jobz, uplo, &n, a.data(), &lda, w.data(), work.data(), &lwork, &info);
      ASSERT_EQ(info, 0) << what;
      for (int k = 0; k < n; ++k) {
        const double exact = 2.0 - 2.0 * std::cos((k + 1) * kPi / (n + 1));
        EXPECT_NEAR(w[k], exact, 4e-14) << what << " k " << k;
      }
      if (*jobz != 'V') continue;
      double residual = 0.0, orthogonality = 0.0;
      for (int k = 0; k < n; ++k) {
        const double* v = a.data() + static_cast<std::size_t>(k) * lda;
        for (int i = 0; i < n; ++i) {
          double av = 0.0;
          for (int j = 0; j < n; ++j) av += second_difference_entry(i, j) * v[j];
          residual = std::max(residual, std::abs(av - w[k] * v[i]));
        }
        for (int l = 0; l < n; ++l) {
          const double* u = a.data() + static_cast<std::size_t>(l) * lda;
          const double dot = std::inner_product(v, v + n, u, 0.0);
          orthogonality = std::max(orthogonality, std::abs(dot - (k == l ? 1.0 : 0.0)));
        }
      }
      EXPECT_LT(residual, 1e-13) << what;
      EXPECT_LT(orthogonality, 1e-13) << what;
    }
  }
}

// The reduction returns T (d, e) and the reflectors; rebuilt into Q by
// LAPACK's dorgtr, Q^T A Q equals T for both triangles.
TEST(LapackExports, TridiagonalReductionSatisfiesQTransposeAQ) {
  const velquor::ThreadScope one(1);
  const int n = 23, lda = n;
  std::vector<double> full(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i)
      full[i + static_cast<std::size_t>(j) * n] = full[j + static_cast<std::size_t>(i) * n] =
          std::sin(1.0 + i + 3.0 * j) + (i == j ? 2.0 : 0.0);
  for (const char* uplo : {"U", "L"}) {
    std::vector<double> a = full, d(n), e(n - 1), tau(n - 1);
    int lwork = -1, info = -99;
    double query = 0.0;
    dsytrdvelquor_(uplo, &n, a.data(), &lda, d.data(), e.data(), tau.data(), &query, &lwork, &info);
    ASSERT_EQ(info, 0) << uplo;
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    dsytrdvelquor_(uplo, &n, a.data(), &lda, d.data(), e.data(), tau.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0) << uplo;
    dorgtr_(uplo, &n, a.data(), &lda, tau.data(), work.data(), &lwork, &info, 1);
    ASSERT_EQ(info, 0) << uplo;
    // B = Q^T A Q, against the tridiagonal T.
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double b = 0.0;
        for (int p = 0; p < n; ++p) {
          double aq = 0.0;
          for (int q = 0; q < n; ++q) aq += full[p + static_cast<std::size_t>(q) * n] * a[q + static_cast<std::size_t>(j) * n];
          b += a[p + static_cast<std::size_t>(i) * n] * aq;
        }
        const double t = i == j ? d[i] : i == j + 1 ? e[j] : j == i + 1 ? e[i] : 0.0;
        worst = std::max(worst, std::abs(b - t));
      }
    EXPECT_LT(worst, 1e-12) << uplo;
  }
}

// Invalid values (checked by LAPACK) and missing arguments (checked before
// it) give info = -position; eigenvalues and matrix stay as they were.
TEST(LapackExports, ArgumentErrorsGiveMinusTheirPosition) {
  struct Case {
    const char* what;
    const char* jobz;
    int n, lda, lwork;
    bool null_w;
    int info;
  };
  const Case cases[] = {
      {"jobz", "X", 3, 3, 8, false, -1},
      {"n", "N", -1, 3, 8, false, -3},
      {"lda", "N", 3, 2, 8, false, -5},
      {"missing w", "N", 3, 3, 8, true, -6},
      {"lwork", "N", 3, 3, 7, false, -8},
  };
  for (const Case& c : cases) {
    std::vector<double> a = second_difference(3, 3, 'U'), w(3, -7.0), work(8, 0.0);
    const std::vector<double> a0 = a;
    int info = 0;
    dsyevvelquor_(c.jobz, "U", &c.n, a.data(), &c.lda, c.null_w ? nullptr : w.data(), work.data(), &c.lwork, &info);
    EXPECT_EQ(info, c.info) << c.what;
    EXPECT_EQ(a, a0) << c.what;
    EXPECT_EQ(w, std::vector<double>(3, -7.0)) << c.what;
  }
  std::vector<double> a = second_difference(3, 3, 'U'), d(3), e(2), tau(2), work(4);
  int n = 3, lda = 3, lwork = 4, info = 0;
  dsytrdvelquor_("Q", &n, a.data(), &lda, d.data(), e.data(), tau.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, -1);
  dsytrdvelquor_("U", &n, a.data(), &lda, d.data(), nullptr, tau.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, -6);
}

}  // namespace
