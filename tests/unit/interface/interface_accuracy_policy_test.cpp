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
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/blas_threads.hpp"
#include "../support/iparam_index.hpp"
#include "../support/numerics.hpp"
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
  return vqsupport::from_triplets(s.n, r, c, v, mirrored(type) ? vqsupport::Layout::upper : vqsupport::Layout::full,
                                  true);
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

// The shifted Neumann grid (condition about 1e13) with b = ones: x is
// 1e12 ones, exactly.
System neumann_shifted() {
  System s = neumann(10, 1e-12);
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
    {"shift_invert_1e-13", 11, [] { return shift_invert(1e-13); }, {}, Expect::solved},
    {"shift_invert_1e-14", 11, [] { return shift_invert(1e-14); }, {}, Expect::solved},
    {"shift_invert_1e-13_refined", 11, [] { return shift_invert(1e-13); }, with_refinement(10), Expect::solved},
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
                         {"shift_invert_1e-14", 11, shift_invert(1e-14), 0.0}};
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

}  // namespace
