// Two handles of the iterative mode used from two threads at once: a type 11
// system (BiCGStab with ILUC) and a type -2 system (SQMR with the multilevel
// MILDLT, whose coarsest level goes to the direct solver), each set up,
// solved several times and released in its own thread.  Each thread's
// answers equal those of the same calls made alone.  (Also run under
// ThreadSanitizer by scripts/tsan_tests.sh.)
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "solver_fixture.hpp"

namespace {

using velquor::test::Matrix;
using velquor::test::SolverCall;

/// 2D convection-diffusion on a k x k grid, full 1-based storage.
Matrix convdiff2d(int k, double c) {
  Matrix m{k * k, {1}, {}, {}};
  const double h = 1.0 / (k + 1);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const auto add = [&](int ii, int jj, double v) {
        if (ii < 0 || jj < 0 || ii >= k || jj >= k) return;
        m.ja.push_back(ii * k + jj + 1);
        m.a.push_back(v);
      };
      add(i - 1, j, -1.0 - c * h);
      add(i, j - 1, -1.0 - 0.5 * c * h);
      add(i, j, 4.0 + 1.5 * c * h);
      add(i, j + 1, -1.0);
      add(i + 1, j, -1.0);
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
  return m;
}

/// 2D Laplacian shifted by -sigma, upper 1-based storage.
Matrix shifted_laplace2d(int k, double sigma) {
  Matrix m{k * k, {1}, {}, {}};
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      m.ja.push_back(i * k + j + 1);
      m.a.push_back(4.0 - sigma);
      if (j + 1 < k) {
        m.ja.push_back(i * k + j + 2);
        m.a.push_back(-1.0);
      }
      if (i + 1 < k) {
        m.ja.push_back((i + 1) * k + j + 1);
        m.a.push_back(-1.0);
      }
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
  return m;
}

double relative_residual(const Matrix& m, bool sym, const std::vector<double>& x, const std::vector<double>& b) {
  std::vector<double> r(b);
  for (int i = 0; i < m.n; ++i)
    for (int k = m.ia[i] - 1; k < m.ia[i + 1] - 1; ++k) {
      const int j = m.ja[k] - 1;
      r[i] -= m.a[k] * x[j];
      if (sym && j != i) r[j] -= m.a[k] * x[i];
    }
  double nr = 0, nb = 0;
  for (int i = 0; i < m.n; ++i) {
    nr += r[i] * r[i];
    nb += b[i] * b[i];
  }
  return std::sqrt(nr / nb);
}

/// One handle's work: set-up, three solves with different right-hand sides,
/// release.  Returns the solutions and the errors of every call.
struct Work {
  int type;
  Matrix m;
  std::vector<int> errors;
  std::vector<std::vector<double>> solutions;

  void run() {
    SolverCall s(type, 1);
    s.dparam[2] = 100.0;  // several MILDLT levels before the direct solver
    std::vector<double> b(m.n), x(m.n, 0.0);
    errors.push_back(s.call(11, m.n, m.a, m.ia, m.ja, &b, &x));
    for (int rep = 0; rep < 3; ++rep) {
      for (int i = 0; i < m.n; ++i) b[i] = 1.0 + std::sin(0.1 * i + rep);
      std::fill(x.begin(), x.end(), 0.0);
      errors.push_back(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x));
      solutions.push_back(x);
    }
    errors.push_back(s.call(-1));
  }
};

TEST(IterativeModeThreads, TwoHandlesInTwoThreadsAtOnce) {
  const Matrix general = convdiff2d(24, 8.0), symmetric = shifted_laplace2d(24, 0.4);
  // Alone, one after the other.
  Work a{11, general, {}, {}}, b{-2, symmetric, {}, {}};
  a.run();
  b.run();
  // At once, in two threads.
  Work ta{11, general, {}, {}}, tb{-2, symmetric, {}, {}};
  std::thread t1([&] { ta.run(); });
  std::thread t2([&] { tb.run(); });
  t1.join();
  t2.join();
  for (const Work* w : {&a, &b, &ta, &tb}) {
    for (int e : w->errors) EXPECT_EQ(e, 0) << w->type;
    for (std::size_t k = 0; k < w->solutions.size(); ++k) {
      std::vector<double> rhs(w->m.n);
      for (int i = 0; i < w->m.n; ++i) rhs[i] = 1.0 + std::sin(0.1 * i + static_cast<double>(k));
      EXPECT_LE(relative_residual(w->m, w->type != 11, w->solutions[k], rhs), 1e-6) << w->type << " " << k;
    }
  }
  EXPECT_EQ(ta.solutions, a.solutions);
  EXPECT_EQ(tb.solutions, b.solutions);
}

}  // namespace
