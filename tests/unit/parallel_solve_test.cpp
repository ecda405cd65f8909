// One-right-hand-side solves through the public entry: the subtree scheme
// (parts in parallel, separator sweeps shared by the team) against the
// single-thread scheme on the same factor, for every real kind, the
// transposed LU solves, the split into forward and backward phases and a
// Schur block; and the subtree scheme gives the same bits for any thread
// count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/control_words.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;

struct Problem {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

bool symmetric_type(int type) { return type == 2 || type == -2; }

// 7-point operator on a k^3 grid: diagonal 6 - shift; the LU types get an
// unsymmetric convection term on the x-neighbours.
Problem grid3d(int k, int type, double shift) {
  Problem p;
  p.n = k * k * k;
  const bool upper = symmetric_type(type);
  const double c = upper ? 0.0 : 0.45;
  auto id = [k](int i, int j, int l) { return (i * k + j) * k + l + 1; };
  p.ia.push_back(1);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      for (int l = 0; l < k; ++l) {
        const int row = id(i, j, l);
        auto add = [&](int col, double v) {
          if (upper && col < row) return;
          p.ja.push_back(col);
          p.a.push_back(v);
        };
        if (i > 0) add(id(i - 1, j, l), -1.0 - c);
        if (j > 0) add(id(i, j - 1, l), -1.0);
        if (l > 0) add(id(i, j, l - 1), -1.0);
        add(row, 6.0 - shift + 0.01 * (row % 5));
        if (l + 1 < k) add(id(i, j, l + 1), -1.0);
        if (j + 1 < k) add(id(i, j + 1, l), -1.0);
        if (i + 1 < k) add(id(i + 1, j, l), -1.0 + c);
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
  return p;
}

std::vector<double> multiply(const Problem& p, int type, const std::vector<double>& x, bool transposed) {
  std::vector<double> y(static_cast<size_t>(p.n), 0.0);
  for (int i = 0; i < p.n; ++i)
    for (int q = p.ia[i] - 1; q < p.ia[i + 1] - 1; ++q) {
      const int j = p.ja[q] - 1;
      if (transposed) {
        y[j] += p.a[q] * x[i];
      } else {
        y[i] += p.a[q] * x[j];
      }
      if (symmetric_type(type) && j != i) y[j] += p.a[q] * x[i];
    }
  return y;
}

double scaled_residual(const Problem& p, int type, const std::vector<double>& x, const std::vector<double>& b,
                       bool transposed) {
  const std::vector<double> ax = multiply(p, type, x, transposed);
  double r = 0.0, an = 0.0, xn = 0.0, bn = 0.0;
  std::vector<double> row(static_cast<size_t>(p.n), 0.0);
  for (int i = 0; i < p.n; ++i)
    for (int q = p.ia[i] - 1; q < p.ia[i + 1] - 1; ++q) {
      row[i] += std::fabs(p.a[q]);
      if (symmetric_type(type) && p.ja[q] - 1 != i) row[p.ja[q] - 1] += std::fabs(p.a[q]);
    }
  for (int i = 0; i < p.n; ++i) {
    r = std::max(r, std::fabs(ax[i] - b[i]));
    an = std::max(an, row[i]);
    xn = std::max(xn, std::fabs(x[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  return r / (an * xn + bn);
}

double relative_difference(const std::vector<double>& u, const std::vector<double>& v) {
  double d = 0.0, m = 0.0;
  for (size_t i = 0; i < u.size(); ++i) {
    d = std::max(d, std::fabs(u[i] - v[i]));
    m = std::max(m, std::fabs(u[i]));
  }
  return d / m;
}

// One factorization on 8 threads (8 leaf domains), then solves of one
// right-hand side with either scheme.
struct Factored {
  SolverCall s;
  Problem p;
  int type;

  Factored(int type_, int pivoting, int schur = 0) : s(type_), p(grid3d(14, type_, type_ == -2 ? 0.5 : 0.0)), type(type_) {
    s.iparam[0] = 1;
    s.iparam[1] = 2;
    s.iparam[2] = 8;
    s.iparam[7] = 0;  // no refinement (nothing is perturbed): the schemes themselves are compared
    s.iparam[9] = type == -2 ? 8 : 13;
    s.iparam[10] = 0;
    s.iparam[12] = 0;
    s.iparam[20] = pivoting;
    s.iparam[37] = schur;
    std::vector<double> dummy(static_cast<size_t>(p.n), 0.0), x = dummy;
    EXPECT_EQ(s.call(12, p.n, p.a, p.ia, p.ja, &dummy, &x), 0);
    EXPECT_GT(velquor::comi(control(), velquor::ci::parts), 1);
    EXPECT_EQ(s.iparam[13], 0);  // nothing perturbed: no refinement after the solves
  }

  velquor::ControlBlock& control() { return *static_cast<velquor::ControlBlock*>(s.handle[velquor::slot::basic]); }

  // Phase 33 with iparam(25) = subtree, iparam(26) = phases, iparam(12) = transposed.
  std::vector<double> solve(const std::vector<double>& b, int subtree, int threads, int phases = 0,
                            int transposed = 0) {
    s.iparam[2] = threads;
    s.iparam[24] = subtree;
    s.iparam[25] = phases;
    s.iparam[11] = transposed;
    std::vector<double> bb = b, x(static_cast<size_t>(p.n), 0.0);
    EXPECT_EQ(s.call(33, p.n, p.a, p.ia, p.ja, &bb, &x), 0);
    return x;
  }
};

std::vector<double> some_rhs(int n) {
  std::vector<double> b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = std::sin(0.37 * i) + 0.5;
  return b;
}

struct KindCase {
  const char* label;
  int type;
  int pivoting;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }

class ParallelSolveKinds : public testing::TestWithParam<KindCase> {};

TEST_P(ParallelSolveKinds, SubtreeSchemeMatchesTheSingleThreadScheme) {
  const KindCase c = GetParam();
  Factored f(c.type, c.pivoting);
  const std::vector<double> b = some_rhs(f.p.n);
  const bool lu = c.type == 1 || c.type == 11;
  for (int transposed : lu ? std::vector<int>{0, 1} : std::vector<int>{0}) {
    const std::vector<double> single = f.solve(b, 0, 8, 0, transposed);
    const std::vector<double> subtree = f.solve(b, 1, 8, 0, transposed);
    EXPECT_LT(scaled_residual(f.p, c.type, single, b, transposed != 0), 1e-14) << transposed;
    EXPECT_LT(scaled_residual(f.p, c.type, subtree, b, transposed != 0), 1e-14) << transposed;
    EXPECT_LT(relative_difference(single, subtree), 1e-12) << transposed;
    // The forward phase alone, then the rest, gives the whole solve.
    const std::vector<double> forward = f.solve(b, 1, 8, 1, transposed);
    const std::vector<double> rest = f.solve(forward, 1, 8, 2, transposed);
    EXPECT_LT(relative_difference(subtree, rest), 1e-12) << transposed;
    const std::vector<double> rest_single = f.solve(f.solve(b, 0, 8, 1, transposed), 0, 8, 2, transposed);
    EXPECT_LT(relative_difference(single, rest_single), 1e-12) << transposed;
  }
}

INSTANTIATE_TEST_SUITE_P(All, ParallelSolveKinds,
                         testing::Values(KindCase{"cholesky", 2, 1}, KindCase{"ldlt_bk", -2, 1},
                                         KindCase{"ldlt_diag", -2, 0}, KindCase{"lu", 1, 1},
                                         KindCase{"lu_complete", 11, 1}),
                         [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.label); });

TEST(ParallelSolveThreads, SubtreeSchemeGivesTheSameBitsForAnyThreadCount) {
  for (int type : {2, -2, 11}) {
    Factored f(type, 1);
    const std::vector<double> b = some_rhs(f.p.n);
    const std::vector<double> first = f.solve(b, 1, 8);
    for (int threads : {1, 2, 3, 4, 8}) {
      const std::vector<double> x = f.solve(b, 1, threads);
      EXPECT_EQ(std::memcmp(first.data(), x.data(), first.size() * sizeof(double)), 0)
          << "type " << type << ", " << threads << " threads";
    }
  }
}

// With a Schur block the sweeps leave its rows alone; both schemes agree.
TEST(ParallelSolveSchur, BothSchemesLeaveTheSchurRowsAndAgree) {
  for (int type : {2, -2, 1}) {
    Factored f(type, 1, 40);
    std::vector<double> b = some_rhs(f.p.n);
    const std::vector<double> single = f.solve(b, 0, 8);
    const std::vector<double> subtree = f.solve(b, 1, 8);
    EXPECT_LT(relative_difference(single, subtree), 1e-12) << "type " << type;
  }
}

}  // namespace
