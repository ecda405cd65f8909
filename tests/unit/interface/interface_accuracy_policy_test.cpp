// One accuracy policy for every checked solve: a system with a solution that
// the factor reaches returns 0 whatever its units and its condition, a
// system without one never returns 0, and the verdict is the same when the
// rows and columns of A are scaled by powers of two (exact in floating
// point, so that the scaled system is the same system in other units).
//
// Each case is a system built for what it shows (its truth known by
// construction): a well-conditioned matrix with one unknown in other units,
// nonsingular matrices of condition 1e12 to 1e14 (shifted Neumann
// Laplacian, shift-invert near an eigenvalue), rows that contradict each
// other beside a row that holds most of b, 2 x 2 singular systems, a float
// factor of a singular matrix, a rank-deficient KKT system with b in its
// range.  Every case runs as given and with three random scalings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../support/blas_threads.hpp"
#include "../support/dense_least_squares.hpp"
#include "../support/iparam_index.hpp"
#include "../support/numerics.hpp"
#include "../support/test_matrices.hpp"
#include "generators.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;

constexpr double double_bound = 1e-8;
constexpr double float_bound = 0x1p-12;

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

bool mirrored(int type) { return type == 2 || type == -2; }

// A real system given by every entry of A (both triangles for the
// symmetric types, which the solver then takes as their upper triangle),
// and nb right-hand sides.
struct System {
  int n = 0;
  std::vector<int> r, c;  // 1-based
  std::vector<double> v;
  std::vector<double> b;  // n nb values
  int nb = 1;

  void add(int i, int j, double w) { r.push_back(i), c.push_back(j), v.push_back(w); }
  // A symmetric pair (i, j) and (j, i), or the diagonal once.
  void add_sym(int i, int j, double w) {
    add(i, j, w);
    if (i != j) add(j, i, w);
  }
};

vqsupport::Csr csr_of(const System& s, int type) {
  std::vector<int> r, c;
  std::vector<double> v;
  for (std::size_t k = 0; k < s.v.size(); ++k) {
    if (mirrored(type) && s.c[k] < s.r[k]) continue;
    r.push_back(s.r[k]), c.push_back(s.c[k]), v.push_back(s.v[k]);
  }
  // The symmetric storage needs every diagonal entry; the general one keeps
  // the pattern as given.
  return vqsupport::from_triplets(s.n, r, c, v, mirrored(type) ? vqsupport::Layout::upper : vqsupport::Layout::full,
                                  mirrored(type));
}

std::vector<double> dense_of(const System& s) {
  std::vector<double> D(static_cast<std::size_t>(s.n) * s.n, 0.0);
  for (std::size_t k = 0; k < s.v.size(); ++k) D[(s.r[k] - 1) + static_cast<std::size_t>(s.c[k] - 1) * s.n] += s.v[k];
  return D;
}

// y = A x of one column.
std::vector<double> multiply(const System& s, const double* x) {
  std::vector<double> y(static_cast<std::size_t>(s.n), 0.0);
  for (std::size_t k = 0; k < s.v.size(); ++k) y[s.r[k] - 1] += s.v[k] * x[s.c[k] - 1];
  return y;
}

// Rows scaled by 2^p_i and columns by 2^q_j (p = q for the symmetric
// types), exponents in [-spread, spread]; b scaled with its rows.  col_scale
// receives 2^q: the solution of the scaled system is x_j / 2^q_j.
System scaled(const System& s, int type, std::uint32_t seed, int spread, std::vector<double>& col_scale) {
  std::uint32_t st = seed;
  const auto next = [&] {
    st = st * 1103515245u + 12345u;
    return static_cast<int>((st >> 8) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
  };
  std::vector<double> row(static_cast<std::size_t>(s.n)), col(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) row[i] = std::ldexp(1.0, next());
  for (int i = 0; i < s.n; ++i) col[i] = mirrored(type) ? row[i] : std::ldexp(1.0, next());
  System t = s;
  for (std::size_t k = 0; k < t.v.size(); ++k) t.v[k] *= row[t.r[k] - 1] * col[t.c[k] - 1];
  for (int c = 0; c < s.nb; ++c)
    for (int i = 0; i < s.n; ++i) t.b[static_cast<std::size_t>(c) * s.n + i] *= row[i];
  col_scale = col;
  return t;
}

struct Settings {
  int refinement = 0;     // iparam(8)
  // The scalings of the case: 2^-spread .. 2^spread.  A factorization that
  // equilibrates the matrix itself (types 11 and 13 with their default
  // matching, the symmetric types with iparam(11) = iparam(13) = 1) or has
  // no choice to make (Cholesky) is the same for every scaling; the others
  // compare raw magnitudes to choose their pivots and to perturb them, so
  // that large scalings give other factors (see the user guide), and their
  // cases run with scalings by 1/2, 1 and 2.
  int spread = 20;
  int precision = 0;      // iparam(29)
  int perturbation = -1;  // iparam(10), -1: the type's default
  int matching = -1;      // iparam(11) = iparam(13), -1: the type's default
  int threads = 1;
};

struct Outcome {
  int error = 0;
  int steps = 0;
  int perturbed = 0;
  double omega = 0.0;  // the worst backward error of the x handed back
  std::vector<double> x;
  std::string block;
};

Outcome solve(const System& s, int type, const Settings& set, int message_level = 0) {
  const vqsupport::Csr A = csr_of(s, type);
  SolverCall c(type);
  c.iparam[ip::threads] = set.threads;
  c.iparam[ip::max_refinement] = set.refinement;
  c.iparam[ip::single_precision] = set.precision;
  if (set.perturbation >= 0) c.iparam[ip::perturbation] = set.perturbation;
  if (set.matching >= 0) c.iparam[ip::scaling] = c.iparam[ip::matching] = set.matching;
  c.message_level = message_level;
  c.nb = s.nb;
  std::vector<double> a = A.a, b = s.b, x(s.b.size(), 0.0);
  std::vector<int> ia = A.ia, ja = A.ja;
  Outcome o;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  o.error = c.call(13, s.n, a, ia, ja, &b, &x);
  (void)::testing::internal::GetCapturedStdout();
  o.block = ::testing::internal::GetCapturedStderr();
  o.steps = c.iparam[ip::refinement_steps];
  o.perturbed = c.iparam[ip::perturbed_pivots];
  const vqsupport::CsrView<double> V{A.n, A.ia.data(), A.ja.data(), A.a.data(),
                                     mirrored(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
  o.omega = vqsupport::worst_componentwise_backward_error(V, x.data(), s.b.data(), s.nb);
  o.x = x;
  return o;
}

// ---------------------------------------------------------------- systems

// The 1D Laplacian tridiag(-1, d, -1) of order n.
System tridiagonal(int n, double d) {
  System s;
  s.n = n;
  for (int i = 1; i <= n; ++i) {
    s.add(i, i, d);
    if (i < n) s.add_sym(i, i + 1, -1.0);
  }
  return s;
}

// tridiag(-1, 4, -1) of order 20 (condition below 3) with unknown 1 in
// other units: D A0 D, D = diag(1e12, 1, ..., 1), and b_1 = 0.
System units_tridiagonal() {
  System s = tridiagonal(20, 4.0);
  for (std::size_t k = 0; k < s.v.size(); ++k) {
    if (s.r[k] == 1) s.v[k] *= 1e12;
    if (s.c[k] == 1) s.v[k] *= 1e12;
  }
  s.b.assign(20, 0.0);
  for (int i = 1; i < 20; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  return s;
}

// The same system unsymmetric: row 1 of A0 times 1e12.
System units_row() {
  System s = tridiagonal(20, 4.0);
  for (std::size_t k = 0; k < s.v.size(); ++k)
    if (s.r[k] == 1) s.v[k] *= 1e12;
  s.b.assign(20, 0.0);
  for (int i = 1; i < 20; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  return s;
}

// The 7-point Laplacian of a k^3 grid with natural boundaries (singular,
// constants span its kernel) plus `shift` on the diagonal.
System neumann(int k, double shift) {
  System s;
  s.n = k * k * k;
  const auto id = [k](int x, int y, int z) { return 1 + x + k * (y + k * z); };
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        int degree = 0;
        const int q[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z}, {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
        for (const auto& p : q) {
          if (p[0] < 0 || p[0] >= k || p[1] < 0 || p[1] >= k || p[2] < 0 || p[2] >= k) continue;
          ++degree;
          s.add(id(x, y, z), id(p[0], p[1], p[2]), -1.0);
        }
        s.add(id(x, y, z), id(x, y, z), degree + shift);
      }
  return s;
}

// The shifted Neumann grid (condition about 1e12, a tenth of 1/(n u)) with
// b = ones: x is 1e11 ones, exactly.
System neumann_shifted() {
  System s = neumann(10, 1e-11);
  s.b.assign(static_cast<std::size_t>(s.n), 1.0);
  return s;
}

// The 1D Laplacian of order 200 shifted to lambda_66 (1 + d): nonsingular,
// condition 4e12 (d = 1e-12) to 4e14 (d = 1e-14), the system of a
// shift-invert step.
System shift_invert(double d) {
  const int n = 200;
  const double pi = 3.14159265358979323846;
  const double lambda = 2.0 - 2.0 * std::cos(66.0 * pi / (n + 1));
  System s = tridiagonal(n, 2.0 - lambda * (1.0 + d));
  s.b.resize(n);
  for (int i = 0; i < n; ++i) s.b[i] = std::sin(0.37 * (i + 1)) + 0.5;
  return s;
}

// [S] + [[1, 1], [1, 1]] + 2 I_3 with b = (S, 1, 2, 1, 1, 1): rows 2 and 3
// contradict; row 1 holds most of ||b|| for a large S.
System hidden_contradiction(double S) {
  System s;
  s.n = 6;
  s.add(1, 1, S);
  s.add(2, 2, 1.0), s.add_sym(2, 3, 1.0), s.add(3, 3, 1.0);
  for (int i = 4; i <= 6; ++i) s.add(i, i, 2.0);
  s.b = {S, 1.0, 2.0, 1.0, 1.0, 1.0};
  return s;
}

// [[1, 1], [1, 1]] with b = (1, 2) (no solution) or (1, 1).
System two_by_two(bool consistent) {
  System s;
  s.n = 2;
  s.add(1, 1, 1.0), s.add_sym(1, 2, 1.0), s.add(2, 2, 1.0);
  s.b = {1.0, consistent ? 1.0 : 2.0};
  return s;
}

// The Neumann Laplacian of a 12^3 grid with b = ones + e_1: outside the
// range (orthogonal to the constants).
System neumann_outside_range() {
  System s = neumann(12, 0.0);
  s.b.assign(static_cast<std::size_t>(s.n), 1.0);
  s.b[0] += 1.0;
  return s;
}

// Two right-hand sides of the Neumann grid: one in the range (b = A x0),
// one outside it.
System neumann_two_columns() {
  System s = neumann(12, 0.0);
  std::vector<double> x0(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) x0[i] = std::sin(0.1 * i);
  const std::vector<double> y = multiply(s, x0.data());
  s.nb = 2;
  s.b = y;
  s.b.insert(s.b.end(), static_cast<std::size_t>(s.n), 1.0);
  s.b[static_cast<std::size_t>(s.n)] += 1.0;
  return s;
}

// [H B^T; B 0]: H the 5-point Laplacian of an 8 x 8 grid plus 4 I, B 20
// rows of which the last 5 are sums of two earlier ones (rank 15); b = A x0,
// in the range.
System rank_deficient_kkt() {
  const int k = 8, nh = k * k, m = 20;
  System s;
  s.n = nh + m;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      s.add(i, i, 8.0);
      if (x + 1 < k) s.add_sym(i, i + 1, -1.0);
      if (y + 1 < k) s.add_sym(i, i + k, -1.0);
    }
  std::vector<std::vector<double>> B(m, std::vector<double>(nh, 0.0));
  for (int j = 0; j < 15; ++j)
    for (int t = 0; t < 3; ++t) B[j][(7 * j + 11 * t + 3) % nh] += 1.0 + 0.25 * t;
  for (int j = 15; j < m; ++j)
    for (int i = 0; i < nh; ++i) B[j][i] = B[j - 15][i] + B[j - 14][i];
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < nh; ++i)
      if (B[j][i] != 0.0) s.add_sym(nh + 1 + j, i + 1, B[j][i]);
  for (int j = 0; j < m; ++j) s.add(nh + 1 + j, nh + 1 + j, 0.0);
  std::vector<double> x0(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) x0[i] = std::cos(0.3 * i);
  s.b = multiply(s, x0.data());
  return s;
}

// ---------------------------------------------------------------- the table

enum class Expect { solved, refused };

struct Case {
  const char* name;
  int type;
  std::function<System()> make;
  Settings settings;
  Expect expect;
};

Settings with_refinement(int steps) {
  Settings s;
  s.refinement = steps;
  return s;
}
Settings unequilibrated(int steps = 0) {
  Settings s;
  s.refinement = steps;
  s.spread = 1;
  return s;
}
Settings matched(int steps = 0) {
  Settings s;
  s.refinement = steps;
  s.matching = 1;
  return s;
}
Settings single(int steps) {
  Settings s;
  s.precision = 1;
  s.refinement = steps;
  return s;
}

const Case kCases[] = {
    {"units_tridiagonal", 2, units_tridiagonal, {}, Expect::solved},
    {"units_row", 11, units_row, with_refinement(10), Expect::solved},
    {"neumann_shifted", 2, neumann_shifted, {}, Expect::solved},
    {"neumann_shifted", 11, neumann_shifted, {}, Expect::solved},
    {"neumann_shifted", 1, neumann_shifted, unequilibrated(), Expect::solved},
    // The default perturbation of type -2 (1e-8) is larger than the pivot
    // the shift leaves: refinement contracts by about 0.96 a step, and the
    // factor cannot reach the solution (the remedies' test shows that the
    // smaller perturbation the message names solves it).
    {"neumann_shifted_matched", -2, neumann_shifted, matched(), Expect::refused},
    {"shift_invert_1e-12", 11, [] { return shift_invert(1e-12); }, {}, Expect::solved},
    {"shift_invert_3e-13", 11, [] { return shift_invert(3e-13); }, {}, Expect::solved},
    {"shift_invert_3e-13_refined", 11, [] { return shift_invert(3e-13); }, with_refinement(10), Expect::solved},
    // Condition 4e14, above 1/(n u) = 4.5e13: singular to working precision,
    // and b has a part along the near null vector that a least-squares
    // solution would drop.
    {"shift_invert_1e-14", 11, [] { return shift_invert(1e-14); }, {}, Expect::refused},
    {"hidden_contradiction_1", 11, [] { return hidden_contradiction(1.0); }, {}, Expect::refused},
    {"hidden_contradiction_1e3", 11, [] { return hidden_contradiction(1e3); }, {}, Expect::refused},
    {"hidden_contradiction_1e6", 11, [] { return hidden_contradiction(1e6); }, {}, Expect::refused},
    {"hidden_contradiction_1e9", 11, [] { return hidden_contradiction(1e9); }, {}, Expect::refused},
    {"hidden_contradiction_1e6", -2, [] { return hidden_contradiction(1e6); }, unequilibrated(), Expect::refused},
    {"hidden_contradiction_1e9", -2, [] { return hidden_contradiction(1e9); }, unequilibrated(), Expect::refused},
    {"hidden_contradiction_1e9_matched", -2, [] { return hidden_contradiction(1e9); }, matched(), Expect::refused},
    {"two_by_two_no_solution", 1, [] { return two_by_two(false); }, unequilibrated(-5), Expect::refused},
    {"two_by_two_no_solution", 1, [] { return two_by_two(false); }, unequilibrated(), Expect::refused},
    {"two_by_two_no_solution", 11, [] { return two_by_two(false); }, with_refinement(-5), Expect::refused},
    {"two_by_two_no_solution", -2, [] { return two_by_two(false); }, unequilibrated(5), Expect::refused},
    {"two_by_two_no_solution", 2, [] { return two_by_two(false); }, {}, Expect::refused},
    {"two_by_two_consistent", 11, [] { return two_by_two(true); }, with_refinement(-5), Expect::solved},
    {"two_by_two_consistent", -2, [] { return two_by_two(true); }, unequilibrated(), Expect::solved},
    {"float_neumann_outside_range", 11, neumann_outside_range, single(0), Expect::refused},
    {"float_neumann_outside_range", -2, neumann_outside_range, [] { Settings t = single(0); t.spread = 1; return t; }(),
     Expect::refused},
    {"float_neumann_two_columns", 11, neumann_two_columns, single(10), Expect::refused},
    {"rank_deficient_kkt", -2, rank_deficient_kkt, unequilibrated(), Expect::solved},
    // Singular: whether a pivot at rounding level crosses the perturbation
    // threshold depends on the rounding, and with it how far x grows along
    // the null vectors; no scaling.
    {"rank_deficient_kkt", 11, rank_deficient_kkt, [] { Settings t; t.spread = 0; return t; }(), Expect::solved},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " type " << c.type; }

class AccuracyPolicy : public ::testing::TestWithParam<Case> {};

// As given and under three random scalings by powers of two (2^-20 to
// 2^20): a solvable case returns 0 with a backward error within the bound
// of its factor's precision (the float factor of a refined solve too); a
// case without a solution never returns 0; and every scaling gives the same
// error code.
TEST_P(AccuracyPolicy, VerdictIsRightAndTheSameInEveryUnits) {
  const vqsupport::OneBlasThread one_blas_thread;
  const Case& t = GetParam();
  const System s = t.make();
  const double bound = t.settings.precision == 1 && t.settings.refinement == 0 ? float_bound : double_bound;
  const Outcome given = solve(s, t.type, t.settings, 1);
  const std::string where = std::string(t.name) + " type " + std::to_string(t.type) + " (given: steps " +
                            std::to_string(given.steps) + ", perturbed " + std::to_string(given.perturbed) + ")";
  if (t.expect == Expect::solved) {
    EXPECT_EQ(given.error, 0) << where << "\n" << given.block;
    if (given.error == 0) EXPECT_LE(given.omega, bound) << where;
  } else {
    EXPECT_NE(given.error, 0) << where;
    EXPECT_EQ(given.error, -4) << where << "\n" << given.block;
  }
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    if (t.settings.spread == 0) break;
    std::vector<double> col;
    const System u = scaled(s, t.type, seed, t.settings.spread, col);
    const Outcome o = solve(u, t.type, t.settings, 1);
    EXPECT_EQ(o.error, given.error) << where << ", scaling " << seed << "\n" << o.block;
    if (o.error == 0) EXPECT_LE(o.omega, bound) << where << ", scaling " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AccuracyPolicy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string name = std::string(i.param.name) + "_type" + std::to_string(i.param.type);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + "_" + std::to_string(i.index);
                         });

// The system in other units is the same system: the solution of the scaled
// tridiagonal agrees with a dense LU of it to rounding (its condition is
// below 3 once the units are taken out), and the shift-invert solutions
// have residuals within ten times those of a dense LU, which is all that
// their condition allows.
TEST(AccuracyPolicyDense, SolutionsAgreeWithDenseLu) {
  struct Dense {
    const char* name;
    int type;
    System s;
    double limit;  // on the relative difference from the dense solution, or 0: compare residuals
  };
  const Dense cases[] = {{"units_tridiagonal", 2, units_tridiagonal(), 1e-13},
                         {"units_row", 11, units_row(), 1e-13},
                         {"shift_invert_1e-12", 11, shift_invert(1e-12), 0.0},
                         {"shift_invert_3e-13", 11, shift_invert(3e-13), 0.0}};
  for (const Dense& d : cases) {
    const Outcome o = solve(d.s, d.type, with_refinement(d.type == 11 ? 10 : 0));
    ASSERT_EQ(o.error, 0) << d.name;
    std::vector<double> D = dense_of(d.s), x = d.s.b;
    std::vector<int> piv(static_cast<std::size_t>(d.s.n));
    int n = d.s.n, one = 1, info = 0;
    dgesv_(&n, &one, D.data(), &n, piv.data(), x.data(), &n, &info);
    ASSERT_EQ(info, 0);
    if (d.limit > 0.0) {
      EXPECT_LE(vqsupport::relative_difference(o.x, x), d.limit) << d.name;
    } else {
      const auto relres = [&](const std::vector<double>& z) {
        const std::vector<double> y = multiply(d.s, z.data());
        double r = 0.0, b = 0.0;
        for (int i = 0; i < n; ++i) r += (d.s.b[i] - y[i]) * (d.s.b[i] - y[i]), b += d.s.b[i] * d.s.b[i];
        return std::sqrt(r / b);
      };
      EXPECT_LE(relres(o.x), 10.0 * relres(x)) << d.name;
    }
  }
}

// A well-conditioned matrix in other units is solved once, as in its own:
// the Laplacian of a 20^3 grid as D A D with D = 1e4 on every third
// unknown perturbs no pivot and holds none at rounding level, so its solve
// is not refined (iparam(7) = 0), for the Cholesky, LDL^T and LU factors.
TEST(AccuracyPolicyCost, UnitsDoNotMakeAWellConditionedSolveChecked) {
  System s = neumann(20, 0.0);
  // Dirichlet: the diagonal 6 everywhere.
  for (std::size_t k = 0; k < s.v.size(); ++k)
    if (s.r[k] == s.c[k]) s.v[k] = 6.0;
  s.b.assign(static_cast<std::size_t>(s.n), 1.0);
  std::vector<double> d(static_cast<std::size_t>(s.n), 1.0);
  for (int i = 0; i < s.n; i += 3) d[i] = 1e4;
  System u = s;
  for (std::size_t k = 0; k < u.v.size(); ++k) u.v[k] *= d[u.r[k] - 1] * d[u.c[k] - 1];
  for (int i = 0; i < s.n; ++i) u.b[i] *= d[i];
  for (int type : {2, -2, 11}) {
    for (const System* sys : {&s, &u}) {
      const Outcome o = solve(*sys, type, {});
      const std::string where = "type " + std::to_string(type) + (sys == &u ? ", D A D" : ", A");
      EXPECT_EQ(o.error, 0) << where;
      EXPECT_EQ(o.perturbed, 0) << where;
      EXPECT_EQ(o.steps, 0) << where;
      EXPECT_LE(o.omega, 1e-14) << where;
    }
  }
}

// ---------------------------------------------------------------- remedies

// The 5-point Laplacian of a k x k grid minus `shift` I (indefinite).
System helmholtz(int k, double shift) {
  System s;
  s.n = k * k;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      s.add(i, i, 4.0 - shift);
      if (x + 1 < k) s.add_sym(i, i + 1, -1.0);
      if (y + 1 < k) s.add_sym(i, i + k, -1.0);
    }
  s.b.resize(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  return s;
}

// [H B^T; B 0], H the 5-point Laplacian of a 20 x 20 grid with diagonal 4
// and off-diagonal -0.1, B 150 constraints of three nodes each whose
// magnitudes spread from 1e-6 to 1e6.
System wide_kkt() {
  const int k = 20, m = 150, nh = k * k;
  std::uint32_t st = 5;
  const auto next = [&] {
    st = st * 1103515245u + 12345u;
    return static_cast<double>((st >> 8) % 2000001u) / 1000000.0 - 1.0;
  };
  System s;
  s.n = nh + m;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      s.add(i, i, 4.0);
      if (x + 1 < k) s.add_sym(i, i + 1, -0.1);
      if (y + 1 < k) s.add_sym(i, i + k, -0.1);
    }
  for (int j = 0; j < m; ++j) {
    for (int t = 0; t < 3; ++t) {
      const int node = 1 + static_cast<int>((next() + 1.0) * 0.5 * nh) % nh;
      const double w = (1.0 + 0.5 * next()) * std::pow(10.0, 6.0 * next());
      s.add_sym(node, nh + 1 + j, w);
    }
    s.add(nh + 1 + j, nh + 1 + j, 0.0);
  }
  s.b.resize(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  return s;
}

// The settings a remedy line names, in the order the block names them
// (a ladder "iparam(10) = 8, then 6, then 4" gives three).
std::vector<Settings> named_remedies(const std::string& block, const Settings& base) {
  std::vector<Settings> out;
  std::size_t at = block.find("try in turn:");
  if (at == std::string::npos) at = block.find("remedy:");
  if (at == std::string::npos) return out;
  const std::string text = block.substr(at);
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t perturbation = text.find("iparam(10) = ", p);
    const std::size_t matching = text.find("iparam(11) = iparam(13) = 1", p);
    const std::size_t steps = text.find("more refinement steps", p);
    const std::size_t next = std::min({perturbation, matching, steps});
    if (next == std::string::npos) break;
    if (next == perturbation) {
      std::size_t q = perturbation + 13;
      for (;;) {
        Settings t = base;
        t.perturbation = std::stoi(text.substr(q));
        out.push_back(t);
        const std::size_t then = text.find(", then ", q);
        const std::size_t stop = text.find_first_of(";\n", q);
        if (then == std::string::npos || then > stop) {
          p = stop;
          break;
        }
        q = then + 7;
      }
    } else if (next == matching) {
      Settings t = base;
      t.matching = 1;
      out.push_back(t);
      p = matching + 10;
    } else {
      Settings t = base;
      t.refinement = 100;
      out.push_back(t);
      p = steps + 10;
    }
  }
  return out;
}

// Systems the defaults refuse: the block names remedies to try in turn,
// and one of them solves the system (within the bound of its factor);
// systems without a solution are refused by every remedy named, if any.
TEST(AccuracyPolicyRemedies, ARemedyTheBlockNamesSolvesTheSystem) {
  const vqsupport::OneBlasThread one_blas_thread;
  struct Remedied {
    const char* name;
    int type;
    std::function<System()> make;
    Settings base;
    bool solvable;
  };
  const Remedied cases[] = {
      // The Laplacian minus 3 I (condition 2.9e5) with the matching: 2,000
      // pivots perturbed by 1e-8.
      {"helmholtz_201_matched", -2, [] { return helmholtz(201, 3.0); }, matched(), true},
      // The perturbation 1e-8 is larger than the pivot the shift leaves.
      {"neumann_shifted_matched", -2, neumann_shifted, matched(), true},
      // Pivots perturbed by 1e-13 leave a factor refinement corrects too
      // slowly.
      {"plskz362", 11,
       [] {
         const vqsupport::Csr A = vqsupport::read_test_matrix("plskz362.mtx", vqsupport::Layout::full, false);
         System s;
         s.n = A.n;
         for (int i = 0; i < A.n; ++i)
           for (int p = A.ia[i] - 1; p < A.ia[i + 1] - 1; ++p) s.add(i + 1, A.ja[p], A.a[p]);
         s.b.resize(static_cast<std::size_t>(A.n));
         for (int i = 0; i < A.n; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
         return s;
       },
       {}, true},
      // A saddle point whose constraint rows span twelve orders of
      // magnitude, without the matching: its perturbed pivots leave a
      // factor refinement cannot correct.
      {"wide_kkt", -2, wide_kkt, unequilibrated(), true},
      // No solution: x grows along the null vector whatever the setting.
      {"two_by_two_no_solution", 11, [] { return two_by_two(false); }, {}, false},
      {"hidden_contradiction_1e9", 11, [] { return hidden_contradiction(1e9); }, {}, false},
  };
  for (const Remedied& t : cases) {
    const System s = t.make();
    const Outcome first = solve(s, t.type, t.base, 1);
    ASSERT_EQ(first.error, -4) << t.name;
    const std::vector<Settings> remedies = named_remedies(first.block, t.base);
    if (t.solvable) EXPECT_FALSE(remedies.empty()) << t.name << "\n" << first.block;
    bool solved = false;
    for (const Settings& r : remedies) {
      const Outcome o = solve(s, t.type, r, 1);
      if (o.error != 0) continue;
      EXPECT_LE(o.omega, double_bound) << t.name;
      solved = true;
      break;
    }
    EXPECT_EQ(solved, t.solvable) << t.name << "\n" << first.block;
  }
}

// ---------------------------------------------------------------- random systems

using zcomplex = std::complex<double>;

// What the dense references say of A x = b once A is equilibrated (rows and
// columns by their largest entries, ten sweeps): the least relative
// residual any x reaches (singular values below 1e-13 of the largest
// dropped) and the condition.
struct DenseTruth {
  double least = 0.0;
  double condition = 0.0;
};

DenseTruth dense_truth(std::vector<zcomplex> D, int n, std::vector<zcomplex> b) {
  std::vector<double> r(static_cast<std::size_t>(n), 1.0), c(static_cast<std::size_t>(n), 1.0);
  const auto at = [&](int i, int j) -> zcomplex& { return D[i + static_cast<std::size_t>(j) * n]; };
  for (int sweep = 0; sweep < 10; ++sweep) {
    for (int i = 0; i < n; ++i) {
      double m = 0.0;
      for (int j = 0; j < n; ++j) m = std::max(m, std::abs(at(i, j)));
      if (m > 0.0) {
        const double f = 1.0 / std::sqrt(m);
        for (int j = 0; j < n; ++j) at(i, j) *= f;
        b[i] *= f;
      }
    }
    for (int j = 0; j < n; ++j) {
      double m = 0.0;
      for (int i = 0; i < n; ++i) m = std::max(m, std::abs(at(i, j)));
      if (m > 0.0) {
        const double f = 1.0 / std::sqrt(m);
        for (int i = 0; i < n; ++i) at(i, j) *= f;
      }
    }
  }
  const vqsupport::LeastSquares ls = vqsupport::dense_least_squares(D, n, b);
  const std::vector<double>& sv = ls.singular_values;
  DenseTruth t;
  t.least = vqsupport::dense_relative_residual(n, D, ls.x, b);
  t.condition = sv[n - 1] > 0.0 ? sv[0] / sv[n - 1] : std::numeric_limits<double>::infinity();
  return t;
}

enum class Generator { nonsingular, duplicate_rows, empty_row, rank_deficient_block, null_vector_noise, scaled_rows,
                       tiny_pivot };
const char* name_of(Generator g) {
  static const char* const names[] = {"nonsingular", "duplicate_rows", "empty_row", "rank_deficient_block",
                                      "null_vector_noise", "scaled_rows", "tiny_pivot"};
  return names[static_cast<int>(g)];
}

// Random sparse systems of 6 to 40 unknowns, three random entries a row
// and a diagonal made dominant by 4, then made singular, inconsistent,
// badly scaled or nearly singular by the generator; b random or A x0.
// Every type a user would pick, the real ones also with a float factor:
// no singular system without a solution (least squares on the
// equilibrated matrix above 1e-6 of b) returns 0, no system of condition
// below 1e10 after equilibration is refused (the symmetric types without
// their matching: or the matching the block names solves it), every 0
// meets the bound of its factor, and the other refusals are counted and
// printed.  For the types whose factorization equilibrates the matrix (11
// and 13), a system of either kind in other units (rows and columns scaled
// by 2^-20 .. 2^20) gives the same code.
TEST(AccuracyPolicyRandom, NoSolutionNeverSucceedsAndNoWellConditionedSystemIsRefused) {
  const vqsupport::OneBlasThread one_blas_thread;
  struct Kind {
    int type;
    int precision;
  };
  for (const Kind kind : {Kind{11, 0}, Kind{13, 0}, Kind{-2, 0}, Kind{6, 0}, Kind{1, 0}, Kind{11, 1}, Kind{-2, 1}}) {
    const int type = kind.type;
    const bool cplx = type == 13 || type == 6;
    const bool sym = type == -2 || type == 6;
    std::uint32_t st = 4099u + static_cast<std::uint32_t>(type + 20 + 50 * kind.precision);
    const auto next = [&] {
      st = st * 1103515245u + 12345u;
      return static_cast<double>((st >> 8) % 2000001u) / 1000000.0 - 1.0;
    };
    const auto index = [&](int n) { return static_cast<int>((next() + 1.0) * 0.5 * n) % n; };
    int no_solution = 0, wrongly_solved = 0, well_conditioned = 0, wrongly_refused = 0, other_refused = 0, runs = 0;
    int scaled_runs = 0, scaled_differ = 0, solved_by_matching = 0;
    std::ostringstream refusals;
    for (int rep = 0; rep < 70; ++rep) {
      const Generator g = static_cast<Generator>(rep % 7);
      const int n = 6 + index(35);
      const auto value = [&] { return zcomplex(next(), cplx ? next() : 0.0); };
      std::vector<zcomplex> D(static_cast<std::size_t>(n) * n, 0.0);
      const auto at = [&](int i, int j) -> zcomplex& { return D[i + static_cast<std::size_t>(j) * n]; };
      for (int i = 0; i < n; ++i) {
        at(i, i) += 4.0;
        for (int k = 0; k < 3; ++k) {
          const int j = index(n);
          at(i, j) += value();
          if (sym && j != i) at(j, i) = at(i, j);
        }
      }
      const int p = index(n), q = (p + 1 + index(n - 1)) % n;
      switch (g) {
        case Generator::nonsingular:
          break;
        case Generator::duplicate_rows:  // row p := row q (and column, for the symmetric types)
          for (int j = 0; j < n; ++j) at(p, j) = at(q, j);
          if (sym) {
            for (int i = 0; i < n; ++i) at(i, p) = at(i, q);
            at(p, p) = at(q, q);
          }
          break;
        case Generator::empty_row:  // row p empty except a zero diagonal (the storage keeps it)
          for (int j = 0; j < n; ++j) {
            at(p, j) = 0.0;
            if (sym) at(j, p) = 0.0;
          }
          break;
        case Generator::rank_deficient_block: {  // the leading 4 x 4 block of rank 2
          const int m = std::min(4, n);
          for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) at(i, j) = (i < 2 || j < 2) ? at(i, j) : at(i - 2, j) + at(i, j - 2) * 0.0;
          for (int i = 2; i < m; ++i)
            for (int j = 0; j < n; ++j) at(i, j) = at(i - 2, j);
          if (sym)
            for (int i = 0; i < n; ++i)
              for (int j = 0; j < i; ++j) at(j, i) = at(i, j);
          break;
        }
        case Generator::null_vector_noise: {  // A := A (I - v v^H) + 1e-10 noise, v random of norm 1
          std::vector<zcomplex> v(static_cast<std::size_t>(n));
          double norm = 0.0;
          for (auto& e : v) e = value(), norm += std::norm(e);
          for (auto& e : v) e /= std::sqrt(norm);
          std::vector<zcomplex> Av(static_cast<std::size_t>(n), 0.0);
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) Av[i] += at(i, j) * v[j];
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) at(i, j) -= Av[i] * std::conj(v[j]);
          if (sym)
            for (int i = 0; i < n; ++i)
              for (int j = 0; j < i; ++j) at(j, i) = at(i, j) = 0.5 * (at(i, j) + at(j, i));
          for (int i = 0; i < n; ++i) at(i, i) += 1e-10 * next();
          break;
        }
        case Generator::scaled_rows: {  // rows (and columns) scaled by 10^-4 .. 10^-13, nonsingular
          for (int t = 0; t < 3; ++t) {
            const int r = index(n);
            const double f = std::pow(10.0, -4.0 - 9.0 * (0.5 * (next() + 1.0)));
            for (int j = 0; j < n; ++j) at(r, j) *= f;
            if (sym)
              for (int i = 0; i < n; ++i) at(i, r) *= f;
          }
          break;
        }
        case Generator::tiny_pivot:  // unknown p decoupled with the pivot 1e-14
          for (int j = 0; j < n; ++j) at(p, j) = at(j, p) = 0.0;
          at(p, p) = 1e-14;
          break;
      }
      std::vector<zcomplex> b(static_cast<std::size_t>(n));
      if (rep % 2 == 0) {
        for (auto& e : b) e = value();
      } else {
        std::vector<zcomplex> x0(static_cast<std::size_t>(n));
        for (auto& e : x0) e = value();
        for (int i = 0; i < n; ++i) {
          b[i] = 0.0;
          for (int j = 0; j < n; ++j) b[i] += at(i, j) * x0[j];
        }
      }
      const DenseTruth truth = dense_truth(D, n, b);
      // The solver's storage, as a System of real values (complex pairs).
      const auto run = [&](const std::vector<double>& rs, const std::vector<double>& cs, std::vector<zcomplex>& x,
                           int matching = -1, std::string* block = nullptr) {
        std::vector<int> ia{1}, ja;
        std::vector<double> a, bb, xx(static_cast<std::size_t>(n) * (cplx ? 2 : 1), 0.0);
        for (int i = 0; i < n; ++i) {
          for (int j = sym ? i : 0; j < n; ++j) {
            if (at(i, j) == zcomplex(0.0) && i != j) continue;
            const zcomplex v = at(i, j) * rs[i] * cs[j];
            ja.push_back(j + 1), a.push_back(v.real());
            if (cplx) a.push_back(v.imag());
          }
          ia.push_back(static_cast<int>(ja.size()) + 1);
          bb.push_back((b[i] * rs[i]).real());
          if (cplx) bb.push_back((b[i] * rs[i]).imag());
        }
        SolverCall c(type);
        c.iparam[ip::single_precision] = kind.precision;
        if (matching >= 0) c.iparam[ip::scaling] = c.iparam[ip::matching] = matching;
        c.message_level = block != nullptr ? 1 : 0;
        if (block != nullptr) ::testing::internal::CaptureStderr();
        const int error = c.call(13, n, a, ia, ja, &bb, &xx);
        if (block != nullptr) *block = ::testing::internal::GetCapturedStderr();
        x.assign(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i) x[i] = (cplx ? zcomplex(xx[2 * i], xx[2 * i + 1]) : zcomplex(xx[i], 0.0)) * cs[i];
        return error;
      };
      const std::vector<double> ones(static_cast<std::size_t>(n), 1.0);
      std::vector<zcomplex> x;
      std::string block;
      const int error = run(ones, ones, x, -1, &block);
      ++runs;
      // The componentwise backward error of x for A x = b.
      double omega = 0.0;
      for (int i = 0; i < n; ++i) {
        zcomplex r = b[i];
        double den = std::abs(b[i]);
        for (int j = 0; j < n; ++j) r -= at(i, j) * x[j], den += std::abs(at(i, j)) * std::abs(x[j]);
        if (std::abs(r) > 0.0) omega = std::max(omega, den > 0.0 ? std::abs(r) / den : 1.0);
      }
      const double bound = kind.precision == 1 ? float_bound : double_bound;
      const std::string where = "type " + std::to_string(type) + (kind.precision ? " float" : "") + " rep " +
                                std::to_string(rep) + " " + name_of(g) + " n " + std::to_string(n) + ": error " +
                                std::to_string(error) + ", omega " + std::to_string(omega) + ", least " +
                                std::to_string(truth.least) + ", condition " + std::to_string(truth.condition);
      // Singular by construction (duplicate and empty rows, a rank-deficient
      // block).  Above a condition of 1e10 and short of singular (the
      // projected-out null vector with its noise, a tiny pivot) whether b
      // has a solution to working precision depends on the rounding of A
      // and b, and either code is honest; the refusals are counted and
      // printed.
      const bool singular = g == Generator::duplicate_rows || g == Generator::empty_row ||
                            g == Generator::rank_deficient_block;
      if (singular && truth.least > 1e-6) {
        ++no_solution;
        if (error == 0) ++wrongly_solved, ADD_FAILURE() << "no solution, yet 0: " << where;
      } else if (truth.condition < 1e10) {
        ++well_conditioned;
        if (error != 0 && (type == -2 || type == 6) && kind.precision == 0) {
          // The symmetric types compare raw magnitudes to perturb their
          // pivots unless the matching scales the matrix: a badly scaled
          // matrix is refused, and the block names the matching and
          // scaling, which solves it.
          std::vector<zcomplex> xm;
          EXPECT_NE(block.find("weighted matching and scaling (iparam(11) = iparam(13) = 1)"), std::string::npos)
              << where << "\n" << block;
          if (run(ones, ones, xm, 1) == 0) {
            ++solved_by_matching;
          } else {
            ++wrongly_refused, ADD_FAILURE() << "a well-conditioned system refused with the matching: " << where;
          }
        } else if (error != 0) {
          ++wrongly_refused, ADD_FAILURE() << "a well-conditioned system refused: " << where;
        }
      } else if (error != 0) {
        ++other_refused;
        refusals << "  " << where << "\n";
      }
      if (error == 0) EXPECT_LE(omega, bound) << where;
      if ((type == 11 || type == 13) && (truth.condition < 1e10 || (singular && truth.least > 1e-6))) {
        std::vector<double> rs(static_cast<std::size_t>(n)), cs(static_cast<std::size_t>(n));
        for (auto& e : rs) e = std::ldexp(1.0, index(41) - 20);
        for (auto& e : cs) e = std::ldexp(1.0, index(41) - 20);
        std::vector<zcomplex> xs;
        const int scaled_error = run(rs, cs, xs);
        ++scaled_runs;
        if (scaled_error != error) ++scaled_differ, ADD_FAILURE() << "in other units " << scaled_error << ": " << where;
      }
    }
    std::printf("type %d%s: %d systems, %d without a solution (%d returned 0), %d of condition below 1e10 (%d refused, "
                "%d solved by the matching the block names), %d others refused; %d scaled, %d with another code\n%s",
                type, kind.precision ? " float" : "", runs, no_solution, wrongly_solved, well_conditioned,
                wrongly_refused, solved_by_matching, other_refused, scaled_runs, scaled_differ, refusals.str().c_str());
    EXPECT_GE(no_solution, 5) << type;
    EXPECT_GT(well_conditioned, 10) << type;
  }
}

// ---------------------------------------------------------------- CG/CGS

// CG/CGS hand back their last x in b when the caller asks for the solution
// there, whatever the verdict: the Neumann grid with b outside its range
// under CGS (iparam(4) = -121), iparam(6) = 1, fails with its x in b.
TEST(AccuracyPolicyCg, SolutionGoesIntoBWhateverTheVerdict) {
  const System s = neumann_outside_range();
  const vqsupport::Csr A = csr_of(s, 11);
  for (int in_b : {0, 1}) {
    SolverCall c(11);
    c.iparam[ip::cgs] = -121;
    c.iparam[ip::solution_in_b] = in_b;
    std::vector<double> a = A.a, b = s.b, x(s.b.size(), 0.0);
    std::vector<int> ia = A.ia, ja = A.ja;
    EXPECT_EQ(c.call(13, s.n, a, ia, ja, &b, &x), -4) << in_b;
    if (in_b == 1) {
      EXPECT_NE(b, s.b);
      for (double v : b) ASSERT_TRUE(std::isfinite(v));
    } else {
      EXPECT_EQ(b, s.b);
    }
  }
}

// The iteration budget of a positive selector is estimated per right-hand
// side: sixteen copies of one column in one call fare as the column alone,
// with the same iterations to one (the block's products round otherwise) (before, a block got a budget about sixteen
// times smaller, and blocks on float factors failed where each column
// returned 0).
TEST(AccuracyPolicyCg, ABlockOfColumnsGetsTheBudgetOfOne) {
  // A 2D grid: its factorization costs few solves, so that the budget is
  // small to begin with.
  const System s = helmholtz(60, -1e-3);
  const vqsupport::Csr A = csr_of(s, 11);
  int iterations = -1;
  for (int nb : {1, 16}) {
    SolverCall c(11);
    c.iparam[ip::cgs] = 121;  // CGS, 1e-12
    c.iparam[ip::single_precision] = 1;
    c.nb = nb;
    std::vector<double> a = A.a, b(static_cast<std::size_t>(A.n) * nb), x(b.size(), 0.0);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + 0.1 * static_cast<double>((i % A.n) % 7);
    std::vector<int> ia = A.ia, ja = A.ja;
    EXPECT_EQ(c.call(13, A.n, a, ia, ja, &b, &x), 0) << nb;
    if (nb == 1) iterations = c.iparam[ip::cgs_iterations];
    EXPECT_LE(std::abs(c.iparam[ip::cgs_iterations] - iterations), 1) << nb;
  }
  EXPECT_GE(iterations, 2);
}

// ---------------------------------------------------------------- pivots at rounding level

// Every form of factor finds the pivot that rounding alone leaves of a
// singular matrix: the Neumann Laplacian of a 10^3 grid (constants span its
// kernel) with a perturbation too small to touch that pivot (1e-16) has its
// solve refined and checked, while the Dirichlet Laplacian of the same grid
// is solved once; in other units (symmetric scaling by powers of two for
// the Cholesky and LDL^T forms, whose pivots then scale with their terms)
// the same.  Forms: LDL^T with 1x1 pivots and with Bunch-Kaufman pivots
// (real, complex symmetric, Hermitian), LU with symmetric interchanges
// (type 1) and with complete pivoting (type 11, 13), and float factors.
TEST(AccuracyPolicyPivots, EveryFactorFindsAPivotAtRoundingLevel) {
  struct Form {
    const char* name;
    int type;
    int pivoting;   // iparam(21)
    int precision;  // iparam(29)
  };
  const Form forms[] = {{"ldlt_1x1", -2, 0, 0},         {"ldlt_bunch_kaufman", -2, 1, 0}, {"complex_ldlt", 6, 1, 0},
                        {"hermitian_ldlt", -4, 1, 0},    {"lu_symmetric", 1, 0, 0},       {"lu_complete", 11, 0, 0},
                        {"complex_lu", 13, 0, 0},        {"float_ldlt", -2, 0, 1},        {"float_lu", 11, 0, 1}};
  for (const Form& f : forms) {
    for (bool singular : {true, false}) {
      System s = neumann(10, 0.0);
      if (!singular)
        for (std::size_t k = 0; k < s.v.size(); ++k)
          if (s.r[k] == s.c[k]) s.v[k] = 6.0;
      std::vector<double> x0(static_cast<std::size_t>(s.n));
      for (int i = 0; i < s.n; ++i) x0[i] = std::sin(0.3 * i);
      s.b = multiply(s, x0.data());
      for (std::uint32_t seed : {0u, 5u}) {
        // The storage of the real type with the same pattern; complex
        // types take the values with zero imaginary parts.
        const int storage = (f.type == 6 || f.type == -4) ? -2 : (f.type == 13 ? 11 : f.type);
        const bool symmetric = storage == -2;
        std::vector<double> col;
        const System u = seed != 0 && symmetric ? scaled(s, storage, seed, 10, col) : s;
        const vqsupport::Csr A = csr_of(u, storage);
        const int w = (f.type == 6 || f.type == -4 || f.type == 13) ? 2 : 1;
        std::vector<double> a(A.a.size() * w, 0.0), b(u.b.size() * w, 0.0);
        for (std::size_t k = 0; k < A.a.size(); ++k) a[k * w] = A.a[k];
        for (std::size_t k = 0; k < u.b.size(); ++k) b[k * w] = u.b[k];
        SolverCall c(f.type);
        c.iparam[ip::pivoting] = f.pivoting;
        c.iparam[ip::single_precision] = f.precision;
        c.iparam[ip::perturbation] = 16;
        c.iparam[ip::scaling] = c.iparam[ip::matching] = 0;
        std::vector<double> x(b.size(), 0.0);
        std::vector<int> ia = A.ia, ja = A.ja;
        const int error = c.call(13, u.n, a, ia, ja, &b, &x);
        const std::string where = std::string(f.name) + (singular ? ", singular" : ", nonsingular") +
                                  (seed != 0 && symmetric ? ", other units" : "");
        EXPECT_EQ(error, 0) << where;
        EXPECT_EQ(c.iparam[ip::perturbed_pivots], 0) << where;
        if (singular) {
          EXPECT_GE(c.iparam[ip::refinement_steps], 1) << where;
        } else {
          EXPECT_EQ(c.iparam[ip::refinement_steps], 0) << where;
        }
      }
    }
  }
}

}  // namespace
