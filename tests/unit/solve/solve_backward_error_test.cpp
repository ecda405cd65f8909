// The backward error that judges the solutions of refinement and CG/CGS,
// against the test support's independent checker, for every storage kind
// and both directions of the product, on one thread and on a team of four
// (the team forced, so that the parallel passes run on this small matrix).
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
  const double norm = velquor::op_inf_norm<T>(trans, A);
  EXPECT_NEAR(norm, trans != 0 ? vqsupport::inf_norm_columns(V) : vqsupport::inf_norm(V), 1e-12 * norm) << c.name;

  // The residuals r = b - op(A) x of the checker, then the worst column.
  std::vector<T> r(x.size());
  for (int k = 0; k < nb; ++k) {
    const std::vector<T> y = vqsupport::multiply(V, x.data() + k * n, trans != 0);
    for (int i = 0; i < n; ++i) r[k * n + i] = b[k * n + i] - y[i];
  }
  const double omega = velquor::worst_backward_error<T>(n, nb, norm, r.data(), x.data(), b.data());
  const double expected = vqsupport::worst_scaled_residual(V, x.data(), b.data(), nb, trans != 0);
  EXPECT_NEAR(omega, expected, 1e-10 * expected) << c.name;
  // The worst column decides: the first one, of 1e6 times the scale of the
  // last, does not hide the last.
  EXPECT_EQ(velquor::worst_backward_error<T>(n, 1, norm, r.data() + 2 * n, x.data() + 2 * n, b.data() + 2 * n),
            velquor::worst_backward_error<T>(n, 2, norm, r.data() + n, x.data() + n, b.data() + n))
      << c.name;
  // A zero column (residual, solution and right-hand side zero) is exact.
  EXPECT_EQ(velquor::worst_backward_error<T>(n, 1, norm, r.data() + n, x.data() + n, b.data() + n), 0.0) << c.name;
  // A value that is not finite meets no bound.
  r[2 * n + 4] = T(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(velquor::worst_backward_error<T>(n, nb, norm, r.data(), x.data(), b.data()),
            std::numeric_limits<double>::infinity())
      << c.name;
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

}  // namespace
