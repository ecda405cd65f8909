// Products, residuals and refinement copies against a dense reference, on
// random small matrices of every storage kind, through the exported entries.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "solve/matvec.hpp"

namespace {

using velquor::MatvecPath;
using velquor::ParGate;
using zc = std::complex<double>;

template <class T>
constexpr bool is_cplx = std::is_same_v<T, zc>;

double mag(double v) { return std::fabs(v); }
double mag(zc v) { return std::abs(v); }

/// A sparse matrix in the routines' input form and the dense matrix it
/// stands for (row-major), so that a product can be checked entry by entry.
template <class T>
struct TestMatrix {
  int n = 0;
  int type = 0;
  std::vector<int> ia, ja;
  std::vector<T> a;
  std::vector<T> dense;
  T at(int i, int j) const { return dense[static_cast<std::size_t>(i) * n + j]; }
};

template <class T>
T random_value(std::mt19937& g) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  if constexpr (is_cplx<T>) {
    const double re = d(g);
    return zc(re, d(g));
  } else {
    return d(g);
  }
}

bool mirrored(int type) { return std::abs(type) % 2 == 0; }

/// Random matrix of the storage kind of `type`.  General storage: about 40%
/// of the entries, row 3 left empty.  Mirrored storage: the diagonal first in
/// every row, then about 40% of the upper entries; the Hermitian types keep
/// the diagonal's imaginary part, which the products use as stored.
template <class T>
TestMatrix<T> random_matrix(int type, int n, unsigned seed) {
  std::mt19937 g(seed);
  std::bernoulli_distribution keep(0.4);
  TestMatrix<T> m;
  m.n = n;
  m.type = type;
  m.dense.assign(static_cast<std::size_t>(n) * n, T{});
  m.ia.push_back(1);
  const bool conj = std::abs(type) == 4;
  for (int i = 0; i < n; ++i) {
    for (int j = mirrored(type) ? i : 0; j < n; ++j) {
      const bool stored = mirrored(type) ? (j == i || keep(g)) : (i != 2 && keep(g));
      if (!stored) continue;
      const T v = random_value<T>(g);
      m.ja.push_back(j + 1);
      m.a.push_back(v);
      m.dense[static_cast<std::size_t>(i) * n + j] = v;
      if (mirrored(type) && j != i) {
        T w = v;
        if constexpr (is_cplx<T>) {
          if (conj) w = std::conj(v);
        }
        m.dense[static_cast<std::size_t>(j) * n + i] = w;
      }
    }
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  return m;
}

/// Dense op(A) x for nb vectors (A^T for a nonzero trans on general storage).
template <class T>
std::vector<T> dense_product(const TestMatrix<T>& m, int trans, int nb, const std::vector<T>& x) {
  const int n = m.n;
  const bool t = trans != 0 && !mirrored(m.type);
  std::vector<T> y(static_cast<std::size_t>(n) * nb, T{});
  for (int k = 0; k < nb; ++k)
    for (int i = 0; i < n; ++i) {
      T s{};
      for (int c = 0; c < n; ++c) s += (t ? m.at(c, i) : m.at(i, c)) * x[c + static_cast<std::size_t>(k) * n];
      y[i + static_cast<std::size_t>(k) * n] = s;
    }
  return y;
}

const double* raw(const std::vector<double>& v) { return v.data(); }
double* raw(std::vector<double>& v) { return v.data(); }
const double* raw(const std::vector<zc>& v) { return reinterpret_cast<const double*>(v.data()); }
double* raw(std::vector<zc>& v) { return reinterpret_cast<double*>(v.data()); }

template <class T>
void product(const TestMatrix<T>& m, int trans, int nb, ParGate gate, const std::vector<T>& x, std::vector<T>& y,
             std::vector<T>& work) {
  const int g[2] = {gate.threads, gate.threshold};
  if constexpr (is_cplx<T>) {
    c_amuxy_velquor_(&trans, &m.n, &nb, &m.type, g, m.ia.data(), m.ja.data(), raw(m.a), raw(x), raw(y),
                     raw(work));
  } else {
    amuxy_velquor_(&trans, &m.n, &nb, &m.type, g, m.ia.data(), m.ja.data(), raw(m.a), raw(x), raw(y), raw(work));
  }
}

template <class T>
double residual(const TestMatrix<T>& m, int trans, int nb, ParGate gate, const std::vector<T>& x,
                std::vector<T>& r, std::vector<T>& work, const std::vector<T>& b, std::vector<T>& rwork) {
  const int g[2] = {gate.threads, gate.threshold};
  double sum = -1.0;
  if constexpr (is_cplx<T>) {
    c_amuxy_res_velquor_(&trans, &m.n, &nb, &m.type, g, m.ia.data(), m.ja.data(), raw(m.a), raw(x), raw(r),
                         raw(work), raw(b), raw(rwork), &sum);
  } else {
    amuxy_res_velquor_(&trans, &m.n, &nb, &m.type, g, m.ia.data(), m.ja.data(), raw(m.a), raw(x), raw(r),
                       raw(work), raw(b), raw(rwork), &sum);
  }
  return sum;
}

/// Restores the OpenMP team size a test changed.
struct TeamSize {
  int saved = omp_get_max_threads();
  ~TeamSize() { omp_set_num_threads(saved); }
};

constexpr int kMaxTeam = 4;

/// Every combination of trans, nb, gate (both sides of each threshold) and
/// team size: y and r match the dense computation, `sum` is the sum of |r|,
/// rwork ends equal to r for mirrored storage and untouched otherwise, and
/// y does not change by a single bit across kernels and team sizes.
template <class T>
void check_against_dense(int type) {
  TeamSize restore;
  const int n = 11;
  const TestMatrix<T> m = random_matrix<T>(type, n, 1234u + static_cast<unsigned>(type + 20));
  std::mt19937 g(99);
  const T sentinel = T(-777.0);
  for (int nb : {1, 3}) {
    const std::size_t len = static_cast<std::size_t>(n) * nb;
    std::vector<T> x(len), b(len);
    for (auto& v : x) v = random_value<T>(g);
    for (auto& v : b) v = random_value<T>(g);
    const int nnb = n * nb;
    const ParGate gates[] = {{1, 0}, {kMaxTeam, 0}, {kMaxTeam, nnb - 1}, {kMaxTeam, nnb},
                             {kMaxTeam, nnb + 1}, {1, 1 << 30}};
    for (int trans : {0, 1}) {
      const std::vector<T> ref = dense_product(m, trans, nb, x);
      std::vector<T> first_y;
      bool saw_sequential = false, saw_parallel = false;
      for (int team : {1, kMaxTeam}) {
        omp_set_num_threads(team);
        for (const ParGate gate : gates) {
          SCOPED_TRACE(testing::Message() << "type " << type << " nb " << nb << " trans " << trans << " team "
                                          << team << " gate (" << gate.threads << ", " << gate.threshold << ")");
          const MatvecPath path = velquor::matvec_path(n, nb, gate);
          const bool par = path == MatvecPath::parallel_one || path == MatvecPath::parallel_several;
          (par ? saw_parallel : saw_sequential) = true;

          std::vector<T> y(len, sentinel), work(static_cast<std::size_t>(nb) * kMaxTeam, sentinel);
          product(m, trans, nb, gate, x, y, work);
          for (std::size_t p = 0; p < len; ++p) EXPECT_LT(mag(y[p] - ref[p]), 1e-13) << "y at " << p;
          if (first_y.empty()) first_y = y;
          for (std::size_t p = 0; p < len; ++p) EXPECT_EQ(y[p], first_y[p]) << "y differs at " << p;

          std::vector<T> r(len, sentinel), rwork(len, sentinel);
          const double sum = residual(m, trans, nb, gate, x, r, work, b, rwork);
          double expect_sum = 0.0;
          for (std::size_t p = 0; p < len; ++p) {
            EXPECT_LT(mag(r[p] - (b[p] - ref[p])), 1e-13) << "r at " << p;
            expect_sum += mag(r[p]);
            if (mirrored(type)) {
              EXPECT_EQ(rwork[p], r[p]);
            } else {
              EXPECT_EQ(rwork[p], sentinel);
            }
          }
          EXPECT_NEAR(sum, expect_sum, 1e-12 * expect_sum);
        }
      }
      EXPECT_TRUE(saw_sequential && saw_parallel);
    }
  }
}

class RealStorageKinds : public testing::TestWithParam<int> {};
TEST_P(RealStorageKinds, ProductAndResidualMatchDenseOnEveryPath) { check_against_dense<double>(GetParam()); }
INSTANTIATE_TEST_SUITE_P(SolveMatvec, RealStorageKinds, testing::Values(11, 1, 2, -2));

class ComplexStorageKinds : public testing::TestWithParam<int> {};
TEST_P(ComplexStorageKinds, ProductAndResidualMatchDenseOnEveryPath) { check_against_dense<zc>(GetParam()); }
INSTANTIATE_TEST_SUITE_P(SolveMatvec, ComplexStorageKinds, testing::Values(13, 3, 6, 4, -4));

TEST(SolveMatvec, KernelSelection) {
  struct Case {
    int n, nb, threads, threshold;
    MatvecPath path;
  };
  const Case cases[] = {
      {1000, 1, 1, 0, MatvecPath::sequential_one},       // one vector, one thread: always sequential
      {10, 1, 4, 10, MatvecPath::sequential_one},        // n = S
      {11, 1, 4, 10, MatvecPath::parallel_one},          // n = S + 1
      {10, 3, 1, 30, MatvecPath::parallel_several},      // T = 1 does not force the sequential kernel
      {10, 3, 4, 31, MatvecPath::sequential_several},    // n nb = S - 1
      {10, 0, 4, 0, MatvecPath::parallel_several},       // S = 0, nb = 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(velquor::matvec_path(c.n, c.nb, {c.threads, c.threshold}), c.path)
        << "n " << c.n << " nb " << c.nb << " T " << c.threads << " S " << c.threshold;
}

TEST(SolveMatvec, HermitianMirrorIsConjugatedComplexSymmetricIsNot) {
  // a11 = a22 = 0 stored, a12 = i.
  struct Case {
    int type;
    zc x0, x1, y0, y1;
  };
  const zc I(0.0, 1.0);
  const Case cases[] = {{4, 0.0, 1.0, I, 0.0}, {4, 1.0, 0.0, 0.0, -I}, {-4, 1.0, 0.0, 0.0, -I},
                        {6, 1.0, 0.0, 0.0, I}};
  for (const Case& c : cases) {
    TestMatrix<zc> m;
    m.n = 2;
    m.type = c.type;
    m.ia = {1, 3, 4};
    m.ja = {1, 2, 2};
    m.a = {0.0, I, 0.0};
    std::vector<zc> x{c.x0, c.x1}, y(2), work(2);
    product(m, 0, 1, {1, 0}, x, y, work);
    EXPECT_EQ(y[0], c.y0) << "type " << c.type;
    EXPECT_EQ(y[1], c.y1) << "type " << c.type;
  }
}

/// Input that breaks the storage rules: the products read only the row's own
/// entries and in-range columns.  Each array ends with a guard entry (NaN at
/// column 1) that a read past the last row would pull into the result.
TEST(SolveMatvec, MalformedRowsReadOnlyTheirOwnEntries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int type;
    std::vector<int> ia, ja;
    std::vector<double> a;
    std::vector<double> dense;  // 3 x 3, row-major
  };
  const std::vector<Case> cases = {
      {"mirrored, empty middle row", 2, {1, 3, 3, 4}, {1, 3, 3}, {2.0, 1.0, 4.0},
       {2, 0, 1, 0, 0, 0, 1, 0, 4}},
      {"mirrored, row without its diagonal", -2, {1, 2, 3, 4}, {1, 3, 3}, {2.0, 5.0, 4.0},
       {2, 0, 0, 0, 0, 5, 0, 5, 4}},
      {"mirrored, empty last row", 2, {1, 3, 4, 4}, {1, 2, 2}, {2.0, 1.0, 3.0},
       {2, 1, 0, 1, 3, 0, 0, 0, 0}},
      {"mirrored, columns out of range", 2, {1, 3, 5, 6}, {1, 4, 0, 2, 3}, {2.0, 9.0, 9.0, 3.0, 4.0},
       {2, 0, 0, 0, 3, 0, 0, 0, 4}},
      {"general, empty last row and columns out of range", 11, {1, 3, 5, 5}, {1, 4, 0, 3},
       {2.0, 9.0, 9.0, 7.0}, {2, 0, 0, 0, 0, 7, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TestMatrix<double> m;
    m.n = 3;
    m.type = c.type;
    m.ia = c.ia;
    m.ja = c.ja;
    m.a = c.a;
    m.ja.push_back(1);  // guard entry beyond ia(n+1)
    m.a.push_back(nan);
    m.dense = c.dense;
    for (int nb : {1, 2})
      for (const ParGate gate : {ParGate{1, 0}, ParGate{4, 0}}) {
        SCOPED_TRACE(testing::Message() << c.what << ", nb " << nb << ", T " << gate.threads);
        std::vector<double> x(3 * static_cast<std::size_t>(nb)), b(x.size(), 1.0), y(x.size()), r(x.size()),
            rwork(x.size()), work(static_cast<std::size_t>(nb) * 64);
        for (std::size_t p = 0; p < x.size(); ++p) x[p] = 1.0 + static_cast<double>(p);
        const std::vector<double> ref = dense_product(m, 0, nb, x);
        product(m, 0, nb, gate, x, y, work);
        const double sum = residual(m, 0, nb, gate, x, r, work, b, rwork);
        double expect_sum = 0.0;
        for (std::size_t p = 0; p < x.size(); ++p) {
          EXPECT_EQ(y[p], ref[p]) << "y at " << p;
          EXPECT_EQ(r[p], b[p] - ref[p]) << "r at " << p;
          expect_sum += std::fabs(b[p] - ref[p]);
        }
        EXPECT_DOUBLE_EQ(sum, expect_sum);
      }
  }
}

TEST(SolveMatvec, EmptyVectorSetsWriteNothing) {
  TestMatrix<double> m = random_matrix<double>(11, 4, 7u);
  const double s = -5.0;
  for (const auto& [n, nb] : {std::pair{4, 0}, std::pair{0, 2}}) {
    m.n = n;
    std::vector<double> x(8, 1.0), b(8, 1.0), y(8, s), r(8, s), rwork(8, s), work(8, s);
    product(m, 0, nb, {4, 0}, x, y, work);
    const double sum = residual(m, 0, nb, {4, 0}, x, r, work, b, rwork);
    EXPECT_EQ(sum, 0.0);
    for (int p = 0; p < 8; ++p) {
      EXPECT_EQ(y[p], s);
      EXPECT_EQ(r[p], s);
    }
  }
}

TEST(SolveMatvec, RefinementCopiesAndCorrections) {
  TeamSize restore;
  omp_set_num_threads(3);
  const int n = 7;
  std::vector<double> src(n), dst(n, 0.0), dst2(n, 0.0);
  for (int i = 0; i < n; ++i) src[i] = 0.5 * i - 1.0;
  conv8_16_(&n, src.data(), dst.data());
  conv16_8_(&n, src.data(), dst2.data());
  EXPECT_EQ(dst, src);
  EXPECT_EQ(dst2, src);

  std::vector<zc> csrc(n), cdst(n), cdst2(n);
  for (int i = 0; i < n; ++i) csrc[i] = zc(i, -i);
  c_conv16_32_(&n, raw(csrc), raw(cdst));
  c_conv32_16_(&n, raw(csrc), raw(cdst2));
  EXPECT_EQ(cdst, csrc);
  EXPECT_EQ(cdst2, csrc);

  // The sum is over the correction, not over the updated vector.
  std::vector<double> x(n, 10.0), dx(n);
  double expect = 0.0;
  for (int i = 0; i < n; ++i) {
    dx[i] = (i % 2 ? -1.0 : 1.0) * (i + 1);
    expect += i + 1;
  }
  double sum = -1.0;
  sum8_16_(&n, dx.data(), x.data(), &sum);
  EXPECT_DOUBLE_EQ(sum, expect);
  for (int i = 0; i < n; ++i) EXPECT_EQ(x[i], 10.0 + dx[i]);

  std::vector<zc> cx(n, zc(1.0, 1.0)), cdx(n, zc(3.0, -4.0));
  c_sum16_32_(&n, raw(cdx), raw(cx), &sum);
  EXPECT_DOUBLE_EQ(sum, 5.0 * n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(cx[i], zc(4.0, -3.0));

  const int zero = 0;
  sum = -1.0;
  sum8_16_(&zero, dx.data(), x.data(), &sum);
  EXPECT_EQ(sum, 0.0);
}

}  // namespace
