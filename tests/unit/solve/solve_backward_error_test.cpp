// The componentwise backward error and the relative residual that judge the
// solutions of refinement and CG/CGS, against the test support's
// independent checkers, for every storage kind and both directions of the
// product, on one thread and on a team of four (the team forced, so that the
// parallel passes run on this small matrix); and the properties that make
// the measure fit to judge a solution: rows scaled by any factor leave it
// as it is, an empty row with b_i != 0 counts 1, and a huge x does not hide
// a residual that its products cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../support/numerics.hpp"
#include "common/threads.hpp"
#include "solve/backward_error.hpp"
#include "solver_fixture.hpp"

namespace {

using zc = std::complex<double>;

struct Case {
  const char* name;
  int type;   // 11 and 13 general, -2 symmetric, -4 Hermitian (upper triangle)
  int trans;  // iparam(12)
};

const Case kCases[] = {{"general", 11, 0},      {"general_transposed", 11, 1}, {"symmetric", -2, 0},
                       {"symmetric_trans", -2, 1}, {"hermitian", -4, 0},        {"complex_transposed", 13, 1}};

template <class T>
T value(std::uint32_t& s) {
  const auto next = [&s] {
    s = s * 1103515245u + 12345u;
    return static_cast<double>((s >> 8) % 20001u) / 10000.0 - 1.0;
  };
  if constexpr (std::is_same_v<T, zc>) {
    const double re = next();
    return zc(re, next());
  } else {
    return next();
  }
}

// A 9 x 9 matrix with rows of uneven weight (so that row and column sums
// differ), upper triangle only for the mirrored types; three right-hand
// sides and solutions of different scales, the second column zero in both.
template <class T>
void check(const Case& c) {
  const int n = 9, nb = 3;
  const bool upper = c.type == -2 || c.type == -4;
  std::uint32_t s = 11;
  std::vector<int> ia{1}, ja;
  std::vector<T> a;
  for (int i = 0; i < n; ++i) {
    for (int j = upper ? i : 0; j < n; ++j) {
      if (j != i && (i * 7 + j * 3) % 4 != 0) continue;
      ja.push_back(j + 1);
      T v = value<T>(s) * static_cast<double>(1 + 3 * (i % 3));
      if (c.type == -4 && j == i) v = T(std::real(v));
      a.push_back(v);
    }
    ia.push_back(static_cast<int>(ja.size()) + 1);
  }
  std::vector<T> x(static_cast<size_t>(n) * nb), b(x.size());
  for (int k = 0; k < nb; ++k) {
    for (int i = 0; i < n; ++i) {
      const double scale = k == 1 ? 0.0 : (k == 0 ? 1e6 : 1.0);
      x[k * n + i] = value<T>(s) * scale;
      b[k * n + i] = value<T>(s) * scale;
    }
  }
  const velquor::CsrRef<T> A = velquor::csr_ref<T>(c.type, n, ia.data(), ja.data(), a.data());
  const int trans = upper ? 0 : c.trans;  // the solves ignore iparam(12) for mirrored storage
  const vqsupport::Mirror mirror =
      c.type == -4 ? vqsupport::Mirror::hermitian : (upper ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none);
  const vqsupport::CsrView<T> V{n, ia.data(), ja.data(), a.data(), mirror};

  // The residuals r = b - op(A) x of the checker.
  std::vector<T> r(x.size());
  for (int k = 0; k < nb; ++k) {
    const std::vector<T> y = vqsupport::multiply(V, x.data() + k * n, trans != 0);
    for (int i = 0; i < n; ++i) r[k * n + i] = b[k * n + i] - y[i];
  }
  velquor::BackwardErrorMeter<T> meter(trans, A, nb);
  const velquor::SolutionQuality q = meter.measure(r.data(), x.data(), b.data());
  const double expected = vqsupport::worst_componentwise_backward_error(V, x.data(), b.data(), nb, trans != 0);
  EXPECT_NEAR(q.omega, expected, 1e-10 * expected) << c.name;
  double relres = 0.0;
  for (int k : {0, 2}) {
    if (trans == 0) relres = std::max(relres, vqsupport::relative_residual(V, x.data() + k * n, b.data() + k * n));
  }
  if (trans == 0) EXPECT_NEAR(q.relative_residual, relres, 1e-10 * relres) << c.name;
  // The worst column decides: the first one, of 1e6 times the scale of the
  // last, does not hide the last.
  velquor::BackwardErrorMeter<T> one(trans, A, 1), two(trans, A, 2);
  EXPECT_EQ(one.measure(r.data() + 2 * n, x.data() + 2 * n, b.data() + 2 * n).omega,
            two.measure(r.data() + n, x.data() + n, b.data() + n).omega)
      << c.name;
  // A zero column (residual, solution and right-hand side zero) is exact.
  const velquor::SolutionQuality zero = one.measure(r.data() + n, x.data() + n, b.data() + n);
  EXPECT_EQ(zero.omega, 0.0) << c.name;
  EXPECT_EQ(zero.relative_residual, 0.0) << c.name;
  // A value that is not finite meets no bound.
  r[2 * n + 4] = T(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(meter.measure(r.data(), x.data(), b.data()).omega, std::numeric_limits<double>::infinity()) << c.name;
}

TEST(BackwardError, MatchesTheCheckerForEveryStorageAndDirection) {
  for (int threads : {1, 4}) {
    const velquor::test::ThreadsAsRequested forced;
    const velquor::ThreadScope scope(threads);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      if (c.type == 13 || c.type == -4) {
        check<zc>(c);
      } else {
        check<double>(c);
      }
    }
  }
}

// A 4 x 4 general matrix: a tridiagonal block, one row empty.
struct Small {
  std::vector<int> ia{1, 3, 6, 8, 8}, ja{1, 2, 1, 2, 3, 2, 3};
  std::vector<double> a{4, -1, -1, 4, -1, -1, 4};
  velquor::CsrRef<double> ref() const { return velquor::csr_ref<double>(11, 4, ia.data(), ja.data(), a.data()); }
};

std::vector<double> residual(const Small& m, const std::vector<double>& x, const std::vector<double>& b) {
  const vqsupport::CsrView<double> V{4, m.ia.data(), m.ja.data(), m.a.data(), vqsupport::Mirror::none};
  const std::vector<double> y = vqsupport::multiply(V, x.data());
  std::vector<double> r(4);
  for (int i = 0; i < 4; ++i) r[i] = b[i] - y[i];
  return r;
}

TEST(BackwardError, RowScalingEmptyRowsAndHugeSolutions) {
  Small m;
  // x off the solution of the first three rows by 1e-6 in one entry; b_4 = 0
  // so the empty row is satisfied.
  std::vector<double> x{1.0, 1.0 + 1e-6, 1.0, 0.0}, b{3.0, 2.0, 3.0, 0.0};
  velquor::BackwardErrorMeter<double> meter(0, m.ref(), 1);
  const double omega = meter.measure(residual(m, x, b).data(), x.data(), b.data()).omega;
  EXPECT_GT(omega, 1e-8);
  // Row 2 (the row the error shows in) scaled by 1e-12: the same measure.
  Small scaled = m;
  for (int p = scaled.ia[1] - 1; p < scaled.ia[2] - 1; ++p) scaled.a[p] *= 1e-12;
  std::vector<double> bs = b;
  bs[1] *= 1e-12;
  velquor::BackwardErrorMeter<double> scaled_meter(0, scaled.ref(), 1);
  EXPECT_NEAR(scaled_meter.measure(residual(scaled, x, bs).data(), x.data(), bs.data()).omega, omega, 1e-6 * omega);
  // The empty row with b_4 = 1: no x satisfies it, and the measure says 1
  // however large x is.
  for (double size : {1.0, 1e20}) {
    std::vector<double> b4 = b, xx = x;
    b4[3] = 1.0;
    for (double& v : xx) v *= size;
    for (int i = 0; i < 3; ++i) b4[i] *= size;
    const velquor::SolutionQuality q = meter.measure(residual(m, xx, b4).data(), xx.data(), b4.data());
    EXPECT_GE(q.omega, 1.0) << size;
    EXPECT_GT(q.relative_residual, 1e-21) << size;
  }
}

}  // namespace
