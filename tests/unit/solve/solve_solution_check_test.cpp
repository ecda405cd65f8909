// The measures that judge the solutions of refinement and CG/CGS: the
// componentwise backward error against the test support's independent
// checker, for every storage kind and both directions of the product, on
// one thread and on a team of four (the team forced, so that the parallel
// passes run on this small matrix), each right-hand side on its own; and
// the properties that make the measures fit to judge a solution: rows
// scaled by powers of two leave them as they are, an empty row with
// b_i != 0 has no solution, a huge x does not hide a residual that its
// products cancel (the rounding floor), and a row that holds most of b does
// not hide another row's violated equation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "../support/numerics.hpp"
#include "common/threads.hpp"
#include "solve/solution_check.hpp"
#include "solve/verdict.hpp"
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
  velquor::SolutionMeter<T> meter(trans, A, nb);
  const std::vector<velquor::ColumnMeasure> q = meter.measure(r.data(), x.data(), b.data());
  ASSERT_EQ(q.size(), 3u);
  for (int k = 0; k < nb; ++k) {
    const double expected =
        vqsupport::worst_componentwise_backward_error(V, x.data() + k * n, b.data() + k * n, 1, trans != 0);
    EXPECT_NEAR(q[k].omega, expected, 1e-10 * expected) << c.name << " column " << k;
  }
  // Each column is measured alone: the first, of 1e6 times the scale of the
  // last, does not change the last.
  velquor::SolutionMeter<T> one(trans, A, 1);
  EXPECT_EQ(one.measure(r.data() + 2 * n, x.data() + 2 * n, b.data() + 2 * n)[0].omega, q[2].omega) << c.name;
  // A zero column (residual, solution and right-hand side zero) is exact.
  EXPECT_EQ(q[1].omega, 0.0) << c.name;
  EXPECT_EQ(q[1].rho, 0.0) << c.name;
  EXPECT_EQ(q[1].eta, 0.0) << c.name;
  // A value that is not finite meets no bound, in its own column only.
  r[2 * n + 4] = T(std::numeric_limits<double>::quiet_NaN());
  const std::vector<velquor::ColumnMeasure> bad = meter.measure(r.data(), x.data(), b.data());
  EXPECT_FALSE(bad[2].finite) << c.name;
  EXPECT_EQ(bad[2].omega, std::numeric_limits<double>::infinity()) << c.name;
  EXPECT_TRUE(bad[0].finite) << c.name;
}

TEST(SolutionMeter, BackwardErrorMatchesTheCheckerForEveryStorageAndDirection) {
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

velquor::ColumnMeasure measure_one(const Small& m, const std::vector<double>& x, const std::vector<double>& b) {
  velquor::SolutionMeter<double> meter(0, m.ref(), 1);
  return meter.measure(residual(m, x, b).data(), x.data(), b.data())[0];
}

TEST(SolutionMeter, RowScalingEmptyRowsAndHugeSolutions) {
  Small m;
  // x off the solution of the first three rows by 1e-6 in one entry; b_4 = 0
  // so the empty row is satisfied.
  std::vector<double> x{1.0, 1.0 + 1e-6, 1.0, 0.0}, b{3.0, 2.0, 3.0, 0.0};
  const velquor::ColumnMeasure q = measure_one(m, x, b);
  EXPECT_GT(q.omega, 1e-8);
  EXPECT_GT(q.rho, 1e-7);
  EXPECT_EQ(q.empty_row_with_b, 0);
  // Row 2 (the row the error shows in) scaled by 2^-40: the same measures.
  Small scaled = m;
  for (int p = scaled.ia[1] - 1; p < scaled.ia[2] - 1; ++p) scaled.a[p] *= 0x1p-40;
  std::vector<double> bs = b;
  bs[1] *= 0x1p-40;
  const velquor::ColumnMeasure qs = measure_one(scaled, x, bs);
  EXPECT_NEAR(qs.omega, q.omega, 1e-12 * q.omega);
  EXPECT_NEAR(qs.rho, q.rho, 1e-12 * q.rho);
  // The empty row with b_4 = 1: no x satisfies it, whatever its size.
  for (double size : {1.0, 1e20}) {
    std::vector<double> b4 = b, xx = x;
    b4[3] = 1.0;
    for (double& v : xx) v *= size;
    for (int i = 0; i < 3; ++i) b4[i] *= size;
    const velquor::ColumnMeasure e = measure_one(m, xx, b4);
    EXPECT_EQ(e.empty_row_with_b, 4) << size;
    velquor::ColumnFindings f;
    f.measure = e;
    EXPECT_EQ(velquor::column_verdict(f, {}, velquor::accuracy::omega_bound_double),
              velquor::ColumnVerdict::no_solution)
        << size;
  }
}

// rho never believes a residual below its rounding floor: x = 1e14 times a
// solution of the first rows, whose residual the rounding of A x sets, is
// not a verified solution of b = A 1 (omega stays small: x solves a nearby
// system exactly).
TEST(SolutionMeter, ResidualAgainstBRowByRow) {
  Small m;
  const std::vector<double> b{3.0, 2.0, 3.0, 0.0};
  std::vector<double> x{1.0, 1.0, 1.0, 0.0};
  EXPECT_LE(measure_one(m, x, b).rho, 1e-14);
  for (double& v : x) v *= 1e14;
  const velquor::ColumnMeasure huge = measure_one(m, x, b);
  EXPECT_GT(huge.rho, 1e-6);
}

// A row measured against another row's terms would hide a wrong x: the
// 2 x 2 upper triangle [1.44, -5.55e-17; 0, 1.11e-16] (condition 1.4 once
// equilibrated) with x_2 off by its whole size leaves row 2's residual at
// its whole b_2, whose own terms are far above rounding: omega is 1.  The
// exact x is measured at rounding, and the same rows scaled by 2^53 give
// the same omega.
TEST(SolutionMeter, ARowAboveRoundingIsMeasuredAgainstItsOwnTerms) {
  const std::vector<int> ia{1, 3, 4}, ja{1, 2, 2};
  for (double row2 : {1.0, 0x1p53}) {
    const std::vector<double> a{1.440287309315889, -5.5511151231252379e-17, 1.1102230246252391e-16 * row2};
    const std::vector<double> b{-0.93771088587896745, 3.7431555504217349e-17 * row2};
    const velquor::CsrRef<double> A = velquor::csr_ref<double>(11, 2, ia.data(), ja.data(), a.data());
    const vqsupport::CsrView<double> V{2, ia.data(), ja.data(), a.data(), vqsupport::Mirror::none};
    const double x2 = b[1] / a[2];
    const double x1 = (b[0] - a[1] * x2) / a[0];
    for (const auto& [x, least, most] : {std::tuple{std::vector<double>{x1, 7.5e-5}, 0.9, 1.0},
                                        std::tuple{std::vector<double>{x1, x2}, 0.0, 1e-15}}) {
      const std::vector<double> y = vqsupport::multiply(V, x.data());
      const std::vector<double> r{b[0] - y[0], b[1] - y[1]};
      velquor::SolutionMeter<double> meter(0, A, 1);
      const double omega = meter.measure(r.data(), x.data(), b.data())[0].omega;
      EXPECT_GE(omega, least) << "row 2 times " << row2;
      EXPECT_LE(omega, most) << "row 2 times " << row2;
    }
  }
}

}  // namespace
