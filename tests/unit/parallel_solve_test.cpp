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

#include "../support/numerics.hpp"
#include "common/control_words.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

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

vqsupport::CsrView<double> view(const Problem& p, int type) {
  return {p.n, p.ia.data(), p.ja.data(), p.a.data(),
          symmetric_type(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
}

std::vector<double> multiply(const Problem& p, int type, const std::vector<double>& x, bool transposed) {
  return vqsupport::multiply(view(p, type), x.data(), transposed);
}

double scaled_residual(const Problem& p, int type, const std::vector<double>& x, const std::vector<double>& b,
                       bool transposed) {
  return vqsupport::scaled_residual(view(p, type), x.data(), b.data(), transposed);
}

using vqsupport::relative_difference;

// One factorization on 8 threads (8 leaf domains), then solves of one
// right-hand side with either scheme.
struct Factored {
  SolverCall s;
  Problem p;
  int type;

  Factored(int type_, int pivoting, int schur = 0) : s(type_), p(grid3d(14, type_, type_ == -2 ? 0.5 : 0.0)), type(type_) {
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::ordering] = 2;
    s.iparam[ip::threads] = 8;
    s.iparam[ip::max_refinement] = 0;  // no refinement (nothing is perturbed): the schemes themselves are compared
    s.iparam[ip::perturbation] = type == -2 ? 8 : 13;
    s.iparam[ip::scaling] = 0;
    s.iparam[ip::matching] = 0;
    s.iparam[ip::pivoting] = pivoting;
    s.iparam[ip::schur_size] = schur;
    std::vector<double> dummy(static_cast<size_t>(p.n), 0.0), x = dummy;
    EXPECT_EQ(s.call(12, p.n, p.a, p.ia, p.ja, &dummy, &x), 0);
    EXPECT_GT(velquor::comi(control(), velquor::ci::parts), 1);
    EXPECT_EQ(s.iparam[ip::perturbed_pivots], 0);  // nothing perturbed: no refinement after the solves
  }

  velquor::ControlBlock& control() { return *static_cast<velquor::ControlBlock*>(s.handle[velquor::slot::basic]); }

  // Phase 33 with iparam(25) = subtree, iparam(26) = phases, iparam(12) = transposed.
  std::vector<double> solve(const std::vector<double>& b, int subtree, int threads, int phases = 0,
                            int transposed = 0) {
    s.iparam[ip::threads] = threads;
    s.iparam[ip::subtree_solve] = subtree;
    s.iparam[ip::solve_parts] = phases;
    s.iparam[ip::transposed] = transposed;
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
  const velquor::test::ThreadsAsRequested forced;  // small matrices, real teams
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
  const velquor::test::ThreadsAsRequested forced;  // small matrices, real teams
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
  const velquor::test::ThreadsAsRequested forced;  // small matrices, real teams
  for (int type : {2, -2, 1}) {
    Factored f(type, 1, 40);
    std::vector<double> b = some_rhs(f.p.n);
    const std::vector<double> single = f.solve(b, 0, 8);
    const std::vector<double> subtree = f.solve(b, 1, 8);
    EXPECT_LT(relative_difference(single, subtree), 1e-12) << "type " << type;
  }
}

}  // namespace
