// A solve that forms the residual of its final x (refinement after
// perturbed pivots, after a pivot near zero or with iparam(8), CG/CGS
// preconditioned by the factor) never hands back a wrong answer with 0: it
// fails with -4 when the componentwise backward error of any right-hand side
// is above 1e-8 (2^-12 for a float factor), and when the backward error
// converged while the relative residual ||b - Ax||_2 / ||b||_2 stays above
// 1e-6 (no x solves the system to working precision).
// The matrices below perturb pivots (a zero diagonal the matching does not
// repair, a saddle point whose constraint rows span twelve orders of
// magnitude), have no solution for their right-hand side, are singular
// without a perturbed pivot, or carry rows scaled after the analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/blas_threads.hpp"
#include "../support/dense_least_squares.hpp"
#include "../support/iparam_index.hpp"
#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "generators.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;
using zcomplex = std::complex<double>;

constexpr double double_bound = 1e-8;
constexpr double float_bound = 0x1p-12;

// A reproducible sequence of values in [-1, 1).
struct Lcg {
  std::uint32_t state;
  explicit Lcg(std::uint32_t seed) : state(seed) {}
  double next() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 2000001u) / 1000000.0 - 1.0;
  }
  int index(int n) { return static_cast<int>((next() + 1.0) * 0.5 * n) % n; }
};

bool mirrored(int type) { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }
bool complex_type(int type) { return type == 3 || type == 4 || type == -4 || type == 6 || type == 13; }

vqsupport::Csr from(int n, const std::vector<int>& r, const std::vector<int>& c, const std::vector<double>& v,
                    int type) {
  return vqsupport::from_triplets(n, r, c, v, mirrored(type) ? vqsupport::Layout::upper : vqsupport::Layout::full,
                                  true);
}

// Every diagonal entry zero: row i holds 8 at column i+1 (cyclically) and
// four entries in [-1, 1), so the matrix is a shifted diagonally dominant
// one, well conditioned, which a dense LU solves to rounding.  Without the
// matching every pivot is perturbed.
vqsupport::Csr zero_diagonal(int n, std::uint32_t seed) {
  Lcg g(seed);
  std::vector<int> r, c;
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    r.push_back(i + 1), c.push_back((i + 1) % n + 1), v.push_back(8.0);
    for (int k = 0; k < 4; ++k) {
      const int j = g.index(n);
      if (j == i || j == (i + 1) % n) continue;
      r.push_back(i + 1), c.push_back(j + 1), v.push_back(g.next());
    }
  }
  return from(n, r, c, v, 11);
}

// Skew-symmetric (a_ji = -a_ij, zero diagonal), three pairs a row; the
// complex form multiplies every value by 1 + i/2.
vqsupport::Csr skew_symmetric(int n, std::uint32_t seed, bool complex_values) {
  Lcg g(seed);
  std::vector<int> r, c;
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int j = g.index(n);
      if (j == i) continue;
      const double w = g.next();
      r.push_back(i + 1), c.push_back(j + 1), v.push_back(w);
      r.push_back(j + 1), c.push_back(i + 1), v.push_back(-w);
    }
  }
  vqsupport::Csr A = from(n, r, c, v, 11);
  if (complex_values) {
    std::vector<double> pairs;
    for (double w : A.a) pairs.push_back(w), pairs.push_back(0.5 * w);
    A.a = pairs;
    A.is_complex = true;
  }
  return A;
}

// [H B^T; B 0], upper triangle: H the 5-point Laplacian of a k x k grid,
// B m constraints of three nodes each whose magnitudes spread from 1e-6 to
// 1e6.  Without the matching the pivots of the constraints are perturbed
// by amounts that refinement cannot correct.
vqsupport::Csr wide_kkt(int k, int m, std::uint32_t seed) {
  Lcg g(seed);
  const int nh = k * k;
  std::vector<int> r, c;
  std::vector<double> v;
  const auto add = [&](int i, int j, double w) {
    r.push_back(std::min(i, j) + 1), c.push_back(std::max(i, j) + 1), v.push_back(w);
  };
  for (int y = 0; y < k; ++y) {
    for (int x = 0; x < k; ++x) {
      const int i = x + k * y;
      add(i, i, 4.0);
      if (x + 1 < k) add(i, i + 1, -0.1);
      if (y + 1 < k) add(i, i + k, -0.1);
    }
  }
  for (int j = 0; j < m; ++j) {
    for (int t = 0; t < 3; ++t) add(g.index(nh), nh + j, (1.0 + 0.5 * g.next()) * std::pow(10.0, 6.0 * g.next()));
  }
  return from(nh + m, r, c, v, -2);
}

vqsupport::Csr plskz362() {
  return vqsupport::read_test_matrix("plskz362.mtx", vqsupport::Layout::full, false);
}

// An 11 x 11 unsymmetric system with an empty row, and a right-hand side
// that is not 0 there: no solution.
vqsupport::Csr nosolution11() {
  return vqsupport::read_test_matrix("nosolution11.mtx", vqsupport::Layout::full, false);
}

std::vector<double> nosolution11_b() { return vqsupport::read_test_vector("nosolution11_b.txt"); }

// sym8: 8 x 8 symmetric indefinite (reciprocal condition 2.5e-8), both
// triangles in its file; the upper one as the solver takes it.
vqsupport::Csr sym8_full() {
  return vqsupport::read_test_matrix("sym8.mtx", vqsupport::Layout::full, true);
}

vqsupport::Csr sym8_upper() {
  const vqsupport::Csr full = sym8_full();
  vqsupport::Csr A = full;
  A.ia = {1};
  A.ja.clear();
  A.a.clear();
  for (int i = 0; i < full.n; ++i) {
    for (int p = full.ia[i] - 1; p < full.ia[i + 1] - 1; ++p) {
      if (full.ja[p] - 1 < i) continue;
      A.ja.push_back(full.ja[p]);
      A.a.push_back(full.a[p]);
    }
    A.ia.push_back(static_cast<int>(A.ja.size()) + 1);
  }
  return A;
}

vqsupport::Mirror mirror_of(int type) {
  return !mirrored(type)              ? vqsupport::Mirror::none
         : (type == 4 || type == -4) ? vqsupport::Mirror::hermitian
                                     : vqsupport::Mirror::symmetric;
}

// The worst componentwise backward error of nb columns, in the arithmetic
// of the type: the measure the library promises.
double backward_error(const vqsupport::Csr& A, int type, const std::vector<double>& x, const std::vector<double>& b,
                      int nb, bool transposed = false) {
  if (complex_type(type)) {
    const vqsupport::CsrView<zcomplex> V{A.n, A.ia.data(), A.ja.data(),
                                         reinterpret_cast<const zcomplex*>(A.a.data()), mirror_of(type)};
    return vqsupport::worst_componentwise_backward_error(V, reinterpret_cast<const zcomplex*>(x.data()),
                                                         reinterpret_cast<const zcomplex*>(b.data()), nb, transposed);
  }
  const vqsupport::CsrView<double> V{A.n, A.ia.data(), A.ja.data(), A.a.data(), mirror_of(type)};
  return vqsupport::worst_componentwise_backward_error(V, x.data(), b.data(), nb, transposed);
}

// ||b - Ax||_2 / ||b||_2 of one column.
double relative_residual(const vqsupport::Csr& A, int type, const std::vector<double>& x,
                         const std::vector<double>& b) {
  if (complex_type(type)) {
    const vqsupport::CsrView<zcomplex> V{A.n, A.ia.data(), A.ja.data(),
                                         reinterpret_cast<const zcomplex*>(A.a.data()), mirror_of(type)};
    return vqsupport::relative_residual(V, reinterpret_cast<const zcomplex*>(x.data()),
                                        reinterpret_cast<const zcomplex*>(b.data()));
  }
  const vqsupport::CsrView<double> V{A.n, A.ia.data(), A.ja.data(), A.a.data(), mirror_of(type)};
  return vqsupport::relative_residual(V, x.data(), b.data());
}

// Right-hand sides with entries 1 + k/10 (k = i mod 7), in pairs for a
// complex type.
std::vector<double> rhs(const vqsupport::Csr& A, int type, int nb) {
  const int w = complex_type(type) ? 2 : 1;
  std::vector<double> b(static_cast<size_t>(A.n) * nb * w, 0.0);
  for (size_t i = 0; i < b.size(); i += w) b[i] = 1.0 + 0.1 * static_cast<double>((i / w) % 7);
  return b;
}

struct Outcome {
  int error = 0;
  double omega = 0.0;  // backward error of the x handed back
  bool finite = true;
};

struct Settings {
  int threads = 1;
  int refinement = 0;  // iparam(8)
  int cgs = 0;         // iparam(4)
  bool matching = true;
  int transposed = 0;  // iparam(12)
  int message_level = 0;
};

Outcome solve(const vqsupport::Csr& A, int type, const Settings& s, std::vector<double> b, int nb = 1,
              SolverCall* keep = nullptr) {
  SolverCall own(type);
  SolverCall& c = keep != nullptr ? *keep : own;
  c.iparam[ip::threads] = s.threads;
  c.iparam[ip::max_refinement] = s.refinement;
  c.iparam[ip::cgs] = s.cgs;
  c.iparam[ip::transposed] = s.transposed;
  c.iparam[ip::scaling] = s.matching ? 1 : 0;
  c.iparam[ip::matching] = s.matching ? 1 : 0;
  c.message_level = s.message_level;
  c.nb = nb;
  std::vector<double> a = A.a, bb = b, x(b.size(), 0.0);
  std::vector<int> ia = A.ia, ja = A.ja;
  Outcome o;
  o.error = c.call(13, A.n, a, ia, ja, &bb, &x);
  for (double v : x) o.finite = o.finite && std::isfinite(v);
  o.omega = backward_error(A, type, x, b, nb, s.transposed != 0);
  return o;
}

// ---------------------------------------------------------------- every run

struct Problem {
  const char* name;
  int type;
  std::function<vqsupport::Csr()> make;
  bool matching;
  int transposed;
};

void PrintTo(const Problem& p, std::ostream* os) { *os << p.name; }

const Problem kProblems[] = {
    {"plskz362", 11, plskz362, true, 0},
    {"plskz362_transposed", 11, plskz362, true, 1},
    {"zero_diagonal", 11, [] { return zero_diagonal(120, 3); }, false, 0},
    {"skew_symmetric", 11, [] { return skew_symmetric(300, 7, false); }, false, 0},
    {"complex_skew_symmetric", 13, [] { return skew_symmetric(300, 7, true); }, false, 0},
    {"wide_kkt", -2, [] { return wide_kkt(20, 150, 5); }, false, 0},
};

class SolutionCheck : public ::testing::TestWithParam<Problem> {};

// The defaults, twenty refinement steps of either variant and CGS with
// either sign of the selector, on 1 and 4 threads: every run either
// fails or hands back a solution whose backward error meets the bound, and
// a failure keeps a finite x.
TEST_P(SolutionCheck, EveryRunFailsOrMeetsTheBound) {
  const Problem& p = GetParam();
  const vqsupport::Csr A = p.make();
  const std::vector<double> b = rhs(A, p.type, 1);
  struct Run {
    const char* name;
    int refinement, cgs;
  };
  const Run runs[] = {{"defaults", 0, 0}, {"iparam(8) 20", 20, 0}, {"iparam(8) -20", -20, 0},
                      {"iparam(4) 101", 0, 101}, {"iparam(4) -101", 0, -101}};
  for (int threads : {1, 4}) {
    for (const Run& r : runs) {
      Settings s;
      s.threads = threads;
      s.refinement = r.refinement;
      s.cgs = r.cgs;
      s.matching = p.matching;
      s.transposed = p.transposed;
      SolverCall c(p.type);
      const Outcome o = solve(A, p.type, s, b, 1, &c);
      const std::string where = std::string(r.name) + ", " + std::to_string(threads) + " threads";
      EXPECT_GT(c.iparam[ip::perturbed_pivots], 0) << where;
      ASSERT_TRUE(o.error == 0 || o.error == -4) << where << ": error " << o.error;
      EXPECT_TRUE(o.finite) << where;
      if (o.error == 0) EXPECT_LE(o.omega, double_bound) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PerturbedPivots, SolutionCheck, ::testing::ValuesIn(kProblems),
                         [](const ::testing::TestParamInfo<Problem>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- phases

// Phase 13, phase 12 then 33, and phase 11 then 23 all refine plskz362
// (8 or 9 pivots perturbed by 1e-13, as the compiler rounds the scaling;
// the backward error falls by about a half a step, too slowly for 20
// steps) and all fail: x holds a finite approximation, b is left as it
// was, iparam(7) counts the steps.
TEST(SolutionCheckPhases, EveryPhaseThatSolvesIsJudged) {
  const vqsupport::Csr A = plskz362();
  const std::vector<double> b = rhs(A, 11, 1);
  const std::vector<std::vector<int>> sequences = {{13}, {12, 33}, {11, 23}};
  for (const std::vector<int>& phases : sequences) {
    SolverCall c(11);
    std::vector<double> a = A.a, bb = b, x(b.size(), 0.0);
    std::vector<int> ia = A.ia, ja = A.ja;
    int error = 0;
    for (int phase : phases) error = c.call(phase, A.n, a, ia, ja, &bb, &x);
    const std::string where = "last phase " + std::to_string(phases.back());
    EXPECT_EQ(error, -4) << where;
    EXPECT_GE(c.iparam[ip::refinement_steps], 1) << where;
    EXPECT_LE(c.iparam[ip::refinement_steps], 20) << where;
    EXPECT_GE(c.iparam[ip::perturbed_pivots], 8) << where;
    EXPECT_LE(c.iparam[ip::perturbed_pivots], 9) << where;
    EXPECT_EQ(bb, b) << where;
    const double omega = backward_error(A, 11, x, b, 1);
    EXPECT_GT(omega, double_bound) << where;
    EXPECT_LT(omega, 1e-2) << where;
  }
}

// With the solution asked in b (iparam(6) = 1) a failed refinement leaves
// there the solution it ends with, the one x receives otherwise, in either
// variant; a failed CGS leaves b as the caller gave it (the right-hand side
// a retry needs) and its iterate in x.
TEST(SolutionCheckPhases, SolutionInBHoldsTheResultOfAFailedCheck) {
  const vqsupport::Csr A = plskz362();
  const std::vector<double> b = rhs(A, 11, 1);
  struct Run {
    const char* name;
    int refinement, cgs;
  };
  for (const Run& run : {Run{"defaults", 0, 0}, Run{"iparam(8) -3", -3, 0}, Run{"iparam(4) -101", 0, -101}}) {
    std::vector<double> results[2];
    for (int in_b : {0, 1}) {
      SolverCall c(11);
      c.iparam[ip::solution_in_b] = in_b;
      c.iparam[ip::max_refinement] = run.refinement;
      c.iparam[ip::cgs] = run.cgs;
      std::vector<double> a = A.a, bb = b, x(b.size(), 0.0);
      std::vector<int> ia = A.ia, ja = A.ja;
      EXPECT_EQ(c.call(13, A.n, a, ia, ja, &bb, &x), -4) << run.name << ", iparam(6) " << in_b;
      if (in_b == 1 && run.cgs != 0) EXPECT_EQ(bb, b) << run.name;
      results[in_b] = in_b == 1 && run.cgs == 0 ? bb : x;
    }
    EXPECT_LE(vqsupport::relative_difference(results[0], results[1]), 1e-12) << run.name;
    EXPECT_GT(backward_error(A, 11, results[1], b, 1), double_bound) << run.name;
  }
}

// ---------------------------------------------------------------- several right-hand sides

// A block-diagonal matrix: a tridiagonal block that every solve gets right
// and a zero-diagonal block whose perturbed pivots spoil its solutions.
// Three columns: one for the good block at 1e12 times the scale of the
// other two, a zero column, one for the bad block.  The bad column alone
// fails the call, whatever the scale of the others (a measure over all
// columns at once would drown it); without it the call succeeds.
TEST(SolutionCheckColumns, OneBadRightHandSideFailsTheCall) {
  const int half = 40;
  const vqsupport::Csr bad = zero_diagonal(half, 3);
  std::vector<int> r, c;
  std::vector<double> v;
  for (int i = 0; i < half; ++i) {
    r.push_back(i + 1), c.push_back(i + 1), v.push_back(2.0);
    if (i + 1 < half) {
      r.push_back(i + 1), c.push_back(i + 2), v.push_back(-1.0);
      r.push_back(i + 2), c.push_back(i + 1), v.push_back(-1.0);
    }
  }
  for (int i = 0; i < half; ++i) {
    for (int p = bad.ia[i] - 1; p < bad.ia[i + 1] - 1; ++p) {
      r.push_back(half + i + 1), c.push_back(half + bad.ja[p]), v.push_back(bad.a[p]);
    }
  }
  const vqsupport::Csr A = from(2 * half, r, c, v, 11);
  const int n = A.n;
  const auto column = [&](bool upper_block, double scale) {
    std::vector<double> col(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < half; ++i) col[(upper_block ? 0 : half) + i] = scale * (1.0 + 0.1 * (i % 7));
    return col;
  };
  const auto columns = [&](const std::vector<std::vector<double>>& cols) {
    std::vector<double> b;
    for (const auto& col : cols) b.insert(b.end(), col.begin(), col.end());
    return b;
  };
  const std::vector<double> zero(static_cast<size_t>(n), 0.0);
  const std::vector<double> with_bad = columns({column(true, 1e12), zero, column(false, 1.0)});
  const std::vector<double> good_only = columns({column(true, 1e12), zero, column(true, 1.0)});
  struct Run {
    const char* name;
    int refinement, cgs;
  };
  for (const Run& run : {Run{"defaults", 0, 0}, Run{"iparam(8) -2", -2, 0}, Run{"iparam(4) -101", 0, -101}}) {
    Settings s;
    s.refinement = run.refinement;
    s.cgs = run.cgs;
    s.matching = false;
    const Outcome bad_run = solve(A, 11, s, with_bad, 3);
    EXPECT_EQ(bad_run.error, -4) << run.name;
    // Refinement keeps its best iterate; CGS may have diverged.
    if (run.cgs == 0) EXPECT_TRUE(bad_run.finite) << run.name;
    const Outcome good_run = solve(A, 11, s, good_only, 3);
    EXPECT_EQ(good_run.error, 0) << run.name;
    EXPECT_LE(good_run.omega, double_bound) << run.name;
  }
}

// ---------------------------------------------------------------- the float factor

// A float factor keeps its own bound, 2^-12: the saddle point of the
// mixed-precision tests with iparam(10) = 6, refined in two steps, reaches a
// backward error far above 1e-8, which the float factor promises and a
// double factor would not be allowed; left to refine by itself
// (iparam(8) = 0) it goes on to double accuracy.  The double factor of the
// same call solves to rounding.
TEST(SolutionCheckPrecision, FloatFactorIsHeldToItsOwnBound) {
  const vqsupport::Csr A = vqbench::kkt3d(8, vqsupport::Layout::upper);
  const std::vector<double> b = rhs(A, -2, 1);
  for (int steps : {2, 0, -2}) {
    for (int threads : {1, 4}) {
      const std::string where = "iparam(8) " + std::to_string(steps) + ", " + std::to_string(threads) + " threads";
      for (int precision : {1, 0}) {
        SolverCall c(-2);
        c.iparam[ip::single_precision] = precision;
        c.iparam[ip::perturbation] = 6;
        Settings s;
        s.threads = threads;
        s.refinement = steps;
        s.matching = false;
        const Outcome o = solve(A, -2, s, b, 1, &c);
        ASSERT_EQ(o.error, 0) << where << ", precision " << precision;
        EXPECT_GT(c.iparam[ip::perturbed_pivots], 0) << where;
        if (precision == 1) {
          if (steps != 0) EXPECT_GT(o.omega, double_bound) << where;
          EXPECT_LE(o.omega, steps != 0 ? float_bound : 1e-14) << where;
        } else {
          EXPECT_LE(o.omega, 1e-14) << where;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- singular but consistent

// The Laplacian of a 12 x 12 grid with natural boundaries is singular
// (constants span its kernel); with b = A x it is consistent.  Its zero
// pivot is perturbed, refinement reaches a backward error near rounding,
// and the call succeeds, for a real and a complex type.  (CGS with the
// perturbed factor does not: it fails on this system, rightly.)
TEST(SolutionCheckSingular, ConsistentSystemKeepsZero) {
  const int k = 12, n = k * k;
  struct Case {
    int type;
    double imag;  // the values times 1 + imag i for a complex type
  };
  for (const Case& t : {Case{-2, 0.0}, Case{6, 0.5}}) {
    std::vector<int> r, c;
    std::vector<double> v;
    const auto add = [&](int i, int j, double w) {
      r.push_back(std::min(i, j) + 1), c.push_back(std::max(i, j) + 1), v.push_back(w);
    };
    std::vector<int> degree(static_cast<size_t>(n), 0);
    for (int y = 0; y < k; ++y) {
      for (int x = 0; x < k; ++x) {
        const int i = x + k * y;
        if (x + 1 < k) add(i, i + 1, -1.0), ++degree[i], ++degree[i + 1];
        if (y + 1 < k) add(i, i + k, -1.0), ++degree[i], ++degree[i + k];
      }
    }
    for (int i = 0; i < n; ++i) add(i, i, degree[i]);
    vqsupport::Csr A = from(n, r, c, v, t.type);
    if (complex_type(t.type)) {
      std::vector<double> pairs;
      for (double w : A.a) pairs.push_back(w), pairs.push_back(t.imag * w);
      A.a = pairs;
    }
    // b = A x for x_i = sin(i): consistent.
    const int w = complex_type(t.type) ? 2 : 1;
    std::vector<double> b(static_cast<size_t>(n) * w, 0.0);
    for (int i = 0; i < n; ++i) {
      for (int p = A.ia[i] - 1; p < A.ia[i + 1] - 1; ++p) {
        const int j = A.ja[p] - 1;
        const zcomplex a = w == 2 ? zcomplex(A.a[2 * p], A.a[2 * p + 1]) : zcomplex(A.a[p], 0.0);
        const auto acc = [&](int row, int col) {
          const zcomplex y = a * std::sin(static_cast<double>(col));
          b[static_cast<size_t>(row) * w] += y.real();
          if (w == 2) b[static_cast<size_t>(row) * w + 1] += y.imag();
        };
        acc(i, j);
        if (j != i) acc(j, i);
      }
    }
    for (const Settings& s : {Settings{1, 0, 0, false}, Settings{4, 10, 0, false}, Settings{1, -3, 0, false}}) {
      SolverCall call(t.type);
      const Outcome o = solve(A, t.type, s, b, 1, &call);
      const std::string where = "type " + std::to_string(t.type) + ", iparam(8) " + std::to_string(s.refinement) +
                                ", iparam(4) " + std::to_string(s.cgs);
      EXPECT_GT(call.iparam[ip::perturbed_pivots], 0) << where;
      EXPECT_EQ(o.error, 0) << where;
      EXPECT_LE(o.omega, double_bound) << where;
    }
  }
}

// ---------------------------------------------------------------- CG with a kept factor

// CG with the stored factor of A0 as preconditioner of new values A1 that
// are not symmetric (phase 12 on A0, phase 23 on A1 with a negative
// selector, which keeps the factor): the iteration meets its own measure
// with an x whose residual is far from the tolerance.  The call fails with
// the iterations it made in iparam(20).  With A1 = A0 the same calls
// succeed to rounding.
TEST(SolutionCheckCg, NewValuesThatAreNotSymmetricFail) {
  const int n = 17;
  for (int type : {11, 1}) {
    for (int selector : {-22, -62}) {
      Lcg g(45);
      std::vector<int> ia{1}, ja;
      std::vector<double> a0, a1;
      for (int i = 0; i < n; ++i) {
        for (int j : {i - 3, i - 1, i, i + 1, i + 3}) {
          if (j < 0 || j >= n) continue;
          ja.push_back(j + 1);
          const double v = i == j ? 3.0 + g.next() : g.next();
          a0.push_back(v);
          a1.push_back(v + 0.3 * g.next());
        }
        ia.push_back(static_cast<int>(ja.size()) + 1);
      }
      for (bool same : {false, true}) {
        const std::vector<double>& values = same ? a0 : a1;
        SolverCall c(type);
        c.iparam[ip::cgs] = selector;
        std::vector<double> b(n), x(n, 0.0), a = a0;
        for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.1 * (i % 5);
        const std::vector<double> b0 = b;
        ASSERT_EQ(c.call(12, n, a, ia, ja), 0);
        a = values;
        const int error = c.call(23, n, a, ia, ja, &b, &x);
        const vqsupport::CsrView<double> V{n, ia.data(), ja.data(), values.data(), vqsupport::Mirror::none};
        const double omega = vqsupport::scaled_residual(V, x.data(), b0.data());
        const std::string where =
            "type " + std::to_string(type) + ", iparam(4) " + std::to_string(selector) + (same ? ", A0" : ", A1");
        if (same) {
          EXPECT_EQ(error, 0) << where;
          EXPECT_LE(omega, 1e-14) << where;
        } else {
          EXPECT_EQ(error, -4) << where;
          EXPECT_GT(omega, double_bound) << where;
          EXPECT_GT(c.iparam[ip::cgs_iterations], 0) << where;
        }
      }
    }
  }
}

// A positive selector keeps the factor only after a CG solve that left
// budget to spare, and then retries once with a fresh factor when the
// kept one fails.  New values (the diagonal of a 20^3 Laplacian raised by
// 3) make CG on the kept factor meet its tolerance 1e-3 with a backward
// error near 1e-3; the failed check takes the retry, whose fresh factor
// solves to rounding, and the call succeeds.  (Whether the factor was kept
// depends on the timed budget; the call succeeds either way.)
TEST(SolutionCheckCg, PositiveSelectorRefactorsAfterAFailedCheck) {
  vqsupport::Csr A = vqbench::laplace3d(20, vqsupport::Layout::upper);
  std::vector<double> a0 = A.a, a1 = A.a;
  for (int i = 0; i < A.n; ++i) a1[A.ia[i] - 1] += 3.0;
  SolverCall c(2);
  c.iparam[ip::threads] = 2;
  c.iparam[ip::cgs] = 32;
  std::vector<double> b(static_cast<size_t>(A.n), 1.0), x(b.size(), 0.0);
  const std::vector<double> b0 = b;
  ASSERT_EQ(c.call(13, A.n, a0, A.ia, A.ja, &b, &x), 0);
  ASSERT_EQ(c.call(23, A.n, a0, A.ia, A.ja, &b, &x), 0);
  EXPECT_EQ(c.call(23, A.n, a1, A.ia, A.ja, &b, &x), 0);
  const vqsupport::CsrView<double> V{A.n, A.ia.data(), A.ja.data(), a1.data(), vqsupport::Mirror::symmetric};
  EXPECT_LE(vqsupport::scaled_residual(V, x.data(), b0.data()), 1e-14);
}

// ---------------------------------------------------------------- the message

// At a nonzero message level the error block says why (the backward error
// reached and its bound), what the solve did (refinement steps or CG/CGS
// iterations, perturbed pivots) and the remedies; the weighted matching is
// named only where the analysis ran without it.  Every line fits the 80
// characters of the block; at message level 0 nothing is written.
TEST(SolutionCheckMessage, SaysWhyAndNamesTheRemedies) {
  struct Case {
    const char* name;
    int type;
    std::function<vqsupport::Csr()> make;
    Settings settings;
    std::vector<std::string> present, absent;
  };
  Settings refined;
  refined.message_level = 1;
  Settings kkt = refined;
  kkt.matching = false;
  Settings cgs = kkt;
  cgs.cgs = -101;
  Settings capped = refined;
  capped.refinement = 1;
  const Case cases[] = {
      // The matching ran, the backward error still fell at the step limit
      // with pivots perturbed by 1e-13: the larger perturbation, which
      // solves it, comes first; more steps second.
      {"plskz362", 11, plskz362, refined,
       {"(solve,solution_check    ) error_num= -116", "*** error velquor: componentwise backward error ",
        " above 1.0e-08", "refinement steps (iparam(7)), perturbed pivots ", " (iparam(14))",
        "still improving when it reached its step limit",
        "try in turn: 1) a larger pivot perturbation, iparam(10) = 8, then 6, then 4;",
        "2) a smaller one, iparam(10) = 16;", "3) more refinement steps (iparam(8))"},
       {"matching", "no setting", "numerical_factorization"}},
      // The matching was off.
      {"wide_kkt", -2, [] { return wide_kkt(20, 150, 5); }, kkt,
       {"refinement steps (iparam(7))", "weighted matching and scaling (iparam(11) = iparam(13) = 1)"},
       {"another perturbation", "no setting"}},
      // Three steps allowed while the backward error still falls by 10 a
      // step: more steps can help.
      {"sym8", -2, sym8_upper, [&] { Settings k = kkt; k.refinement = 3; return k; }(),
       {"after 3 refinement steps (iparam(7))", "still improving when it reached its step limit",
        "more refinement steps (iparam(8))"},
       {"another perturbation", "no setting"}},
      {"skew_symmetric_cgs", 11, [] { return skew_symmetric(300, 7, false); }, cgs,
       {"CG/CGS iterations (iparam(20))", "weighted matching and scaling",
        "refinement in place of CG/CGS (iparam(4) = 0, iparam(8))"},
       {"refinement steps (iparam(7))", "another perturbation"}},
      // The empty row of a system without a solution.
      {"nosolution11", 11, nosolution11, capped,
       {"error_num= -118", "no solution: row ", " of A holds no entry and b is not 0 there",
        "no x satisfies that equation: check A and b"},
       {"remed", "try in turn", "matching", "Bunch-Kaufman"}},
  };
  for (const Case& t : cases) {
    const vqsupport::Csr A = t.make();
    for (int level : {1, 0}) {
      Settings s = t.settings;
      s.message_level = level;
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      const Outcome o = solve(A, t.type, s,
                              A.n == 11 ? nosolution11_b() : A.n == 8 ? vqsupport::read_test_vector("sym8_b.txt") : rhs(A, t.type, 1));
      (void)::testing::internal::GetCapturedStdout();
      const std::string block = ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(o.error, -4) << t.name;
      if (level == 0) {
        EXPECT_TRUE(block.empty()) << t.name << ": " << block;
        continue;
      }
      for (const std::string& text : t.present) EXPECT_NE(block.find(text), std::string::npos) << t.name << ": " << block;
      for (const std::string& text : t.absent) EXPECT_EQ(block.find(text), std::string::npos) << t.name << ": " << block;
      std::istringstream lines(block);
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

// ---------------------------------------------------------------- systems without a solution

// A real matrix in the arithmetic of `type`: (value, 0) pairs for the
// complex types.
vqsupport::Csr with_values_of(int type, vqsupport::Csr A) {
  if (!complex_type(type)) return A;
  std::vector<double> pairs;
  for (double w : A.a) pairs.push_back(w), pairs.push_back(0.0);
  A.a = pairs;
  A.is_complex = true;
  return A;
}

// The pure-Neumann 7-point Laplacian of a k^3 grid (constants span its
// kernel): LU factors it without a perturbed pivot, its last pivot near
// zero; the symmetric kinds perturb that pivot.
vqsupport::Csr neumann(int k, int type) {
  std::vector<int> r, c;
  std::vector<double> v;
  const auto id = [k](int x, int y, int z) { return x + k * (y + k * z); };
  for (int z = 0; z < k; ++z) {
    for (int y = 0; y < k; ++y) {
      for (int x = 0; x < k; ++x) {
        const int i = id(x, y, z);
        int degree = 0;
        const int nb[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z}, {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
        for (const auto& q : nb) {
          if (q[0] < 0 || q[0] >= k || q[1] < 0 || q[1] >= k || q[2] < 0 || q[2] >= k) continue;
          ++degree;
          const int j = id(q[0], q[1], q[2]);
          if (mirrored(type) && j < i) continue;
          r.push_back(i + 1), c.push_back(j + 1), v.push_back(-1.0);
        }
        r.push_back(i + 1), c.push_back(i + 1), v.push_back(degree);
      }
    }
  }
  return with_values_of(type, from(k * k * k, r, c, v, type));
}

// [1 1 0; 1 1 0; 0 0 1]: rows 1 and 2 agree only when b_1 = b_2.
vqsupport::Csr duplicated_rows(int type) {
  std::vector<int> r, c;
  std::vector<double> v;
  for (auto [i, j] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 3}}) {
    if (mirrored(type) && j < i) continue;
    r.push_back(i), c.push_back(j), v.push_back(1.0);
  }
  return with_values_of(type, from(3, r, c, v, type));
}

// b = A x0 (consistent) for x0_i = sin(i), or that plus `shift` in every
// entry of even index (inconsistent for both singular matrices below: the
// Neumann Laplacian's range is orthogonal to the constants, the duplicated
// rows then differ).
std::vector<double> rhs_of(const vqsupport::Csr& A, int type, double shift) {
  const int w = complex_type(type) ? 2 : 1;
  std::vector<double> x0(static_cast<size_t>(A.n) * w, 0.0), b(x0.size(), 0.0);
  for (int i = 0; i < A.n; ++i) x0[static_cast<size_t>(i) * w] = std::sin(static_cast<double>(i));
  if (complex_type(type)) {
    const vqsupport::CsrView<zcomplex> V{A.n, A.ia.data(), A.ja.data(),
                                         reinterpret_cast<const zcomplex*>(A.a.data()), mirror_of(type)};
    const std::vector<zcomplex> y = vqsupport::multiply(V, reinterpret_cast<const zcomplex*>(x0.data()));
    for (int i = 0; i < A.n; ++i) b[2 * i] = y[i].real() + (i % 2 == 0 ? shift : 0.0), b[2 * i + 1] = y[i].imag();
  } else {
    const vqsupport::CsrView<double> V{A.n, A.ia.data(), A.ja.data(), A.a.data(), mirror_of(type)};
    const std::vector<double> y = vqsupport::multiply(V, x0.data());
    for (int i = 0; i < A.n; ++i) b[i] = y[i] + (i % 2 == 0 ? shift : 0.0);
  }
  return b;
}

// Singular systems with and without a solution, through the default solve
// of each type (LU, LDL^T, complex symmetric LDL^T; matching on and off):
// a right-hand side outside the range fails with -4 (step code -118 at
// message level 1 where the estimate shows A singular, -116 "cannot be
// told" where a perturbed factor's solves do not settle); the consistent
// right-hand side of the same matrix returns
// 0 with a relative residual at rounding.  Before, each of the first kind
// returned 0 with |x| up to 1e12 and relative residuals of 1e-3 to 0.4.
TEST(SolutionCheckSingular, NoSolutionFailsAndAConsistentRightHandSideSucceeds) {
  struct Case {
    const char* name;
    int type;
    std::function<vqsupport::Csr(int)> make;
    double shift;  // added to b = A x0 for the inconsistent system
    bool matching;
  };
  const Case cases[] = {
      {"duplicated_rows", 11, duplicated_rows, 1.0, true},
      {"duplicated_rows", 13, duplicated_rows, 1.0, true},
      {"duplicated_rows", -2, duplicated_rows, 1.0, false},
      {"duplicated_rows", 6, duplicated_rows, 1.0, false},
      {"neumann_12", 11, [](int t) { return neumann(12, t); }, 1e-3, true},
      {"neumann_12", -2, [](int t) { return neumann(12, t); }, 1e-3, false},
      {"neumann_12", 6, [](int t) { return neumann(12, t); }, 1e-3, false},
  };
  for (const Case& t : cases) {
    const vqsupport::Csr A = t.make(t.type);
    for (bool consistent : {true, false}) {
      for (int threads : {1, 3}) {
        SolverCall c(t.type);
        Settings s;
        s.threads = threads;
        s.matching = t.matching;
        s.message_level = 1;
        const std::vector<double> b = rhs_of(A, t.type, consistent ? 0.0 : t.shift);
        std::vector<double> a = A.a, bb = b, x(b.size(), 0.0);
        std::vector<int> ia = A.ia, ja = A.ja;
        c.iparam[ip::threads] = threads;
        c.iparam[ip::scaling] = c.iparam[ip::matching] = t.matching ? 1 : 0;
        c.message_level = 1;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int error = c.call(13, A.n, a, ia, ja, &bb, &x);
        (void)::testing::internal::GetCapturedStdout();
        const std::string block = ::testing::internal::GetCapturedStderr();
        const std::string where = std::string(t.name) + " type " + std::to_string(t.type) +
                                  (consistent ? ", consistent" : ", no solution") + ", " + std::to_string(threads) +
                                  " threads";
        // The factor is singular: a perturbed pivot or one near zero made
        // the solve refine.
        EXPECT_GE(c.iparam[ip::refinement_steps], 1) << where;
        if (consistent) {
          EXPECT_EQ(error, 0) << where << "\n" << block;
          EXPECT_LE(relative_residual(A, t.type, x, b), 1e-12) << where;
        } else {
          // "No solution" where the estimate's solves show A singular; a
          // factor with perturbed pivots whose solves GMRES cannot settle
          // shows nothing either way: "cannot be told" (-116).
          EXPECT_EQ(error, -4) << where;
          const bool no_solution = block.find("error_num= -118") != std::string::npos &&
                                   block.find("no solution") != std::string::npos;
          const bool untold = block.find("error_num= -116") != std::string::npos &&
                              block.find("cannot be told") != std::string::npos;
          EXPECT_TRUE(no_solution || untold) << where << "\n" << block;
          for (double v : x) EXPECT_TRUE(std::isfinite(v)) << where;
        }
      }
    }
  }
}

// An empty row with b_i != 0 has no solution whatever x is: the
// componentwise backward error is 1 there.  Before, the huge x (6e36) of
// the perturbed pivot made the normwise measure 7.5e-17 and the call 0.
TEST(SolutionCheckSingular, EmptyRowWithANonzeroRightHandSideFails) {
  const vqsupport::Csr A = nosolution11();
  const std::vector<double> b = nosolution11_b();
  ASSERT_EQ(static_cast<int>(b.size()), A.n);
  for (int refinement : {0, 5, -5}) {
    for (int cgs : {0, -101}) {
      Settings s;
      s.refinement = refinement;
      s.cgs = cgs;
      const Outcome o = solve(A, 11, s, b);
      EXPECT_EQ(o.error, -4) << "iparam(8) " << refinement << ", iparam(4) " << cgs;
    }
  }
}

// A pivot near zero with none perturbed: the Neumann Laplacian as type 11
// (LU perturbs no pivot, its last pivot is rounding) has its solve refined
// and checked, while the Dirichlet Laplacian of the same grid, whose pivots
// are all of one size, is solved once and not refined.
TEST(SolutionCheckSingular, PivotNearZeroMakesTheSolveChecked) {
  for (bool singular : {true, false}) {
    const vqsupport::Csr A = singular ? neumann(20, 11) : vqsupport::laplacian_3d(20, 20, 20, vqsupport::Layout::full);
    SolverCall c(11);
    std::vector<double> a = A.a, b = rhs_of(A, 11, 0.0), x(b.size(), 0.0);
    std::vector<int> ia = A.ia, ja = A.ja;
    ASSERT_EQ(c.call(13, A.n, a, ia, ja, &b, &x), 0) << singular;
    EXPECT_EQ(c.iparam[ip::perturbed_pivots], 0) << singular;
    if (singular) {
      EXPECT_GE(c.iparam[ip::refinement_steps], 1);
    } else {
      EXPECT_EQ(c.iparam[ip::refinement_steps], 0);
    }
    // Phase 33 on the kept factor decides the same way.
    std::vector<double> b2 = rhs_of(A, 11, singular ? 1e-3 : 0.0), x2(b2.size(), 0.0);
    EXPECT_EQ(c.call(33, A.n, a, ia, ja, &b2, &x2), singular ? -4 : 0) << singular;
  }
}

// ---------------------------------------------------------------- random small systems

extern "C" void zgesv_(const int* n, const int* nrhs, zcomplex* a, const int* lda, int* ipiv, zcomplex* b,
                       const int* ldb, int* info);

// The least relative residual any x reaches (zgelsd, singular values below
// 1e-13 of the largest dropped) and that of dense LU with partial pivoting
// (infinite when it meets an exact zero pivot).
std::pair<double, double> dense_references(const std::vector<zcomplex>& D, int n, const std::vector<zcomplex>& b) {
  std::vector<zcomplex> lu = D, x = b;
  std::vector<int> piv(n);
  int one = 1, info = 0;
  zgesv_(&n, &one, lu.data(), &n, piv.data(), x.data(), &n, &info);
  const double by_lu =
      info == 0 ? vqsupport::dense_relative_residual(n, D, x, b) : std::numeric_limits<double>::infinity();
  const vqsupport::LeastSquares ls = vqsupport::dense_least_squares(D, n, b);
  return {vqsupport::dense_relative_residual(n, D, ls.x, b), by_lu};
}

// Random sparse systems of 5 to 40 unknowns, three random entries a row,
// through the default solve of the indefinite and unsymmetric types: a
// quarter nonsingular (4 added to the diagonal), the others with rows made
// equal to others (and their columns, for the symmetric types), so that a
// random b has no solution; half of every kind with b = A x0.  Before, 199
// to 275 of 300 systems per type without a solution returned 0, with
// relative residuals from 1e-3 to 1e20, and singular systems with a
// solution returned 0 with x grown along a null vector to relative
// residuals up to 1e48.  Now no system without a solution succeeds, every
// success meets 100 times the residual of a dense LU (the least residual
// where the LU meets a zero pivot), and no nonsingular system is refused.
TEST(SolutionCheckRandom, NoSolutionSucceedsAndEverySuccessMeetsTheDenseResidual) {
  const vqsupport::OneBlasThread one_blas_thread;
  for (int type : {-2, 11, 13, 6}) {
    Lcg g(977u + static_cast<std::uint32_t>(type + 10));
    const bool cplx = complex_type(type), sym = mirrored(type);
    int no_solution = 0, no_solution_succeeded = 0, nonsingular = 0, nonsingular_refused = 0;
    for (int rep = 0; rep < 80; ++rep) {
      const int n = 5 + g.index(36);
      const auto value = [&] { return zcomplex(g.next(), cplx ? g.next() : 0.0); };
      std::vector<zcomplex> D(static_cast<size_t>(n) * n, 0.0);
      const auto at = [&](int i, int j) -> zcomplex& { return D[i + static_cast<size_t>(j) * n]; };
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
          const int j = g.index(n);
          at(i, j) = value();
          if (sym) at(j, i) = at(i, j);
        }
      }
      const bool shifted = rep % 4 == 0;
      if (shifted) {
        for (int i = 0; i < n; ++i) at(i, i) += 4.0;
      } else {
        for (int d = 0; d < 2; ++d) {
          const int r = g.index(n), q = g.index(n);
          if (r == q) continue;
          for (int j = 0; j < n; ++j) at(r, j) = at(q, j);
          if (sym) {
            for (int i = 0; i < n; ++i) at(i, r) = at(i, q);
            at(r, r) = at(q, r) = at(r, q) = at(q, q);
          }
        }
      }
      std::vector<zcomplex> b(n);
      if (rep % 2 == 0) {
        for (int i = 0; i < n; ++i) b[i] = value();
      } else {
        std::vector<zcomplex> x0(n);
        for (auto& v : x0) v = value();
        for (int i = 0; i < n; ++i) {
          b[i] = 0.0;
          for (int j = 0; j < n; ++j) b[i] += at(i, j) * x0[j];
        }
      }
      const auto [least, by_lu] = dense_references(D, n, b);
      // The solver's storage: the upper triangle with every diagonal entry
      // for the symmetric types, the nonzeros of every row otherwise.
      std::vector<int> ia{1}, ja;
      std::vector<double> a, bb, x(static_cast<size_t>(n) * (cplx ? 2 : 1), 0.0);
      for (int i = 0; i < n; ++i) {
        for (int j = sym ? i : 0; j < n; ++j) {
          if (at(i, j) == zcomplex(0.0) && !(sym && i == j)) continue;
          ja.push_back(j + 1), a.push_back(at(i, j).real());
          if (cplx) a.push_back(at(i, j).imag());
        }
        ia.push_back(static_cast<int>(ja.size()) + 1);
        bb.push_back(b[i].real());
        if (cplx) bb.push_back(b[i].imag());
      }
      SolverCall c(type);
      const int error = c.call(13, n, a, ia, ja, &bb, &x);
      std::vector<zcomplex> xz(n);
      for (int i = 0; i < n; ++i) xz[i] = cplx ? zcomplex(x[2 * i], x[2 * i + 1]) : zcomplex(x[i], 0.0);
      const double ours = vqsupport::dense_relative_residual(n, D, xz, b);
      const std::string where = "type " + std::to_string(type) + " rep " + std::to_string(rep) + " n " +
                                std::to_string(n) + ": error " + std::to_string(error) + ", residual " +
                                std::to_string(ours) + ", dense LU " + std::to_string(by_lu) + ", least " +
                                std::to_string(least);
      if (least > 1e-6) {
        ++no_solution;
        if (error == 0) ++no_solution_succeeded, ADD_FAILURE() << "no solution, yet 0: " << where;
      }
      if (error == 0) {
        const double reference = std::isfinite(by_lu) ? by_lu : least;
        EXPECT_LE(ours, 100.0 * std::max(reference, 1e-15)) << where;
      }
      if (shifted && by_lu <= 1e-10) {
        ++nonsingular;
        if (error != 0) ++nonsingular_refused, ADD_FAILURE() << "a nonsingular system refused: " << where;
      }
    }
    EXPECT_GT(no_solution, 10) << "type " << type;
    EXPECT_GT(nonsingular, 10) << "type " << type;
    EXPECT_EQ(no_solution_succeeded, 0) << "type " << type;
    EXPECT_EQ(nonsingular_refused, 0) << "type " << type;
  }
}

// ---------------------------------------------------------------- nonsingular, ill-conditioned

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

// sym8: 8 x 8 symmetric indefinite, reciprocal condition 2.5e-8, both of
// its pivot perturbations slow the refinement down to a factor of about 5
// per step.  The defaults refine until the backward error meets the bound
// (before: two steps, a relative residual of 2.2e-3 and x wrong in the third
// digit, with 0); the solution agrees with dense LU to what the condition
// allows.
TEST(SolutionCheckIllConditioned, SlowRefinementGoesOnUntilTheSolutionIsRight) {
  const vqsupport::Csr full = sym8_full();
  const vqsupport::Csr A = sym8_upper();
  const std::vector<double> b = vqsupport::read_test_vector("sym8_b.txt");
  ASSERT_EQ(static_cast<int>(b.size()), 8);
  std::vector<double> dense(64, 0.0), xd = b;
  for (int i = 0; i < 8; ++i) {
    for (int p = full.ia[i] - 1; p < full.ia[i + 1] - 1; ++p) dense[i + 8 * (full.ja[p] - 1)] = full.a[p];
  }
  int n = 8, one = 1, info = 0;
  std::vector<int> piv(8);
  dgesv_(&n, &one, dense.data(), &n, piv.data(), xd.data(), &n, &info);
  ASSERT_EQ(info, 0);
  for (int threads : {1, 3}) {
    Settings s;
    s.threads = threads;
    s.matching = false;  // the defaults of type -2
    SolverCall c(-2);
    const Outcome o = solve(A, -2, s, b, 1, &c);
    ASSERT_EQ(o.error, 0) << threads;
    EXPECT_GT(c.iparam[ip::perturbed_pivots], 0);
    EXPECT_GT(c.iparam[ip::refinement_steps], 2);
    EXPECT_LE(c.iparam[ip::refinement_steps], 20);
    EXPECT_LE(o.omega, double_bound);
    std::vector<double> a = A.a, bb = b, x(8, 0.0);
    std::vector<int> ia = A.ia, ja = A.ja;
    SolverCall again(-2);
    again.iparam[ip::threads] = threads;
    ASSERT_EQ(again.call(13, 8, a, ia, ja, &bb, &x), 0);
    double diff = 0.0, size = 0.0;
    for (int i = 0; i < 8; ++i) diff = std::max(diff, std::fabs(x[i] - xd[i])), size = std::max(size, std::fabs(xd[i]));
    // As right as the dense LU: forward error near the condition (4e7)
    // times roundoff, and a residual within 100 times the dense one.
    EXPECT_LE(diff / size, 1e-8) << threads;
    EXPECT_LE(relative_residual(A, -2, x, b), 100 * std::max(relative_residual(A, -2, xd, b), 1e-15)) << threads;
  }
}

// ---------------------------------------------------------------- values that left the analysis behind

// One analysis with the matching and scaling of A0, then phases 22 and 33
// on A1: A0 with 20 rows scaled by 1e-13 (their columns too for the
// symmetric type), as a Newton step may make them.  The scaling of the
// analysis no longer fits, 19 pivots are perturbed, and the solution has
// a forward error near 1 with a normwise backward error of 1e-14 to 1e-13:
// the scaled rows' residuals vanish in the norm of A.  The componentwise
// measure sees them: -4, and the block names the new analysis, which then
// solves A1 to rounding.
TEST(SolutionCheckNewValues, RowsScaledAfterTheAnalysisFailAndNameANewAnalysis) {
  for (int type : {11, -2}) {
    const vqsupport::Layout layout = mirrored(type) ? vqsupport::Layout::upper : vqsupport::Layout::full;
    const vqsupport::Csr A0 = type == 11 ? vqbench::convdiff3d(10, 1.0, layout) : vqbench::laplace3d(10, layout);
    vqsupport::Csr A1 = A0;
    std::vector<double> d(static_cast<size_t>(A0.n), 1.0);
    Lcg g(3);
    for (int t = 0; t < 20; ++t) d[static_cast<size_t>(g.index(A0.n))] = 1e-13;
    for (int i = 0; i < A1.n; ++i) {
      for (int p = A1.ia[i] - 1; p < A1.ia[i + 1] - 1; ++p) {
        A1.a[p] *= d[i];
        if (mirrored(type)) A1.a[p] *= d[A1.ja[p] - 1];
      }
    }
    const std::vector<double> b(static_cast<size_t>(A0.n), 1.0);
    SolverCall c(type);
    c.iparam[ip::scaling] = c.iparam[ip::matching] = 1;
    std::vector<double> a0 = A0.a, a1 = A1.a, bb = b, x(b.size(), 0.0);
    std::vector<int> ia = A0.ia, ja = A0.ja;
    ASSERT_EQ(c.call(11, A0.n, a0, ia, ja), 0);
    ASSERT_EQ(c.call(22, A1.n, a1, ia, ja), 0);
    EXPECT_GT(c.iparam[ip::perturbed_pivots], 0);
    c.message_level = 1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int error = c.call(33, A1.n, a1, ia, ja, &bb, &x);
    (void)::testing::internal::GetCapturedStdout();
    const std::string block = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, -4) << type;
    EXPECT_NE(block.find("a new analysis for the new values (phase 11)"), std::string::npos) << block;
    // The new analysis of the same values.
    c.message_level = 0;
    bb = b;
    ASSERT_EQ(c.call(13, A1.n, a1, ia, ja, &bb, &x), 0) << type;
    EXPECT_LE(backward_error(A1, type, x, b, 1), 1e-14) << type;
  }
}

}  // namespace
