// The single-thread sweeps of one right-hand side (one-column supernodes in
// line, runs of them with the same few rows below through registers,
// narrow triangles by loops, wide ones and large blocks below by level-2
// calls, D^-1 folded into the forward sweep) against the
// several-right-hand-side kernels, which take the level-3 calls, on the
// same factor: the first column of a solve of two equal columns.  Every
// kind and arithmetic, the transposed LU solves, the forward and backward
// parts, partial solves in both layouts and a Schur block, on a grid and on
// an arrow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

#include "../support/numerics.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;
using zc = std::complex<double>;

bool upper_storage(int type) { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }
bool complex_type(int type) { return type == 3 || type == 4 || type == -4 || type == 6 || type == 13; }

// The 7-point operator on a k^3 grid, diagonal 6 - shift (+ a little
// variation); the general types get a convection term on the x-neighbours,
// the complex types an imaginary part (conjugate pairs for the Hermitian
// types, whose diagonal stays real).  Values are (re, im) pairs for the
// complex types.
struct Grid {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

Grid grid3d(int k, int type, double shift, int copies = 1) {
  Grid g;
  g.n = copies * k * k * k;
  const bool upper = upper_storage(type);
  const bool cplx = complex_type(type);
  const double c = upper ? 0.0 : 0.45;
  auto id = [k](int copy, int i, int j, int l) { return ((copy * k + i) * k + j) * k + l + 1; };
  g.ia.push_back(1);
  for (int copy = 0; copy < copies; ++copy)
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j)
        for (int l = 0; l < k; ++l) {
          const int row = id(copy, i, j, l);
          auto add = [&](int col, double re, double im) {
            if (upper && col < row) return;
            g.ja.push_back(col);
            g.a.push_back(re);
            if (cplx) g.a.push_back(col == row ? (type == 4 || type == -4 ? 0.0 : im) : im);
          };
          if (i > 0) add(id(copy, i - 1, j, l), -1.0 - c, 0.15);
          if (j > 0) add(id(copy, i, j - 1, l), -1.0, -0.1);
          if (l > 0) add(id(copy, i, j, l - 1), -1.0, 0.05);
          add(row, 6.0 - shift + 0.01 * (row % 5), 0.3);
          if (l + 1 < k) add(id(copy, i, j, l + 1), -1.0, 0.05);
          if (j + 1 < k) add(id(copy, i, j + 1, l), -1.0, -0.1);
          if (i + 1 < k) add(id(copy, i + 1, j, l), -1.0 + c, 0.15);
          g.ia.push_back(static_cast<int>(g.ja.size()) + 1);
        }
  return g;
}

// A diagonal of m unknowns and `dense` trailing unknowns coupled to them
// and to each other (an arrow).  Dense unknown k > 0 leaves out every other
// stretch of 3 + k unknowns, so that the columns of the diagonal have one
// to `dense` rows below, shared by neighbours in runs of varying length.
// Rows are diagonally dominant; the indefinite types get negative entries
// on every third diagonal position.
Grid arrow(int m, int dense, int type) {
  Grid g;
  g.n = m + dense;
  const bool upper = upper_storage(type);
  const bool cplx = complex_type(type);
  const bool hermitian = type == 4 || type == -4;
  const bool indefinite = type == -2 || type == -4;
  auto coupled = [](int i, int k) { return k == 0 || (i / (3 + k)) % 2 == 0; };
  auto lower_value = [](int i, int k) { return 0.5 * std::sin(i + k + 1.0); };
  auto upper_value = [upper](int i, int k) { return upper ? 0.5 * std::sin(i + k + 1.0) : 0.5 * std::cos(i + k + 1.0); };
  g.ia.push_back(1);
  auto add = [&](int row, int col, double re, double im) {
    if (upper && col < row) return;
    g.ja.push_back(col + 1);
    g.a.push_back(re);
    if (cplx) g.a.push_back(col == row && hermitian ? 0.0 : im);
  };
  for (int i = 0; i < m; ++i) {
    add(i, i, (indefinite && i % 3 == 0 ? -1.0 : 1.0) * (4.0 + 0.01 * (i % 5)), 0.3);
    for (int k = 0; k < dense; ++k)
      if (coupled(i, k)) add(i, m + k, lower_value(i, k), 0.1);
    g.ia.push_back(static_cast<int>(g.ja.size()) + 1);
  }
  for (int k = 0; k < dense; ++k) {
    double sum = 2.0 + 0.2 * dense;
    for (int i = 0; i < m; ++i) {
      if (!coupled(i, k)) continue;
      sum += std::fabs(lower_value(i, k)) + std::fabs(upper_value(i, k)) + 0.2;
      // The symmetric types mirror the column; the general ones get their own row.
      add(m + k, i, upper_value(i, k), hermitian ? -0.1 : 0.1);
    }
    for (int l = 0; l < dense; ++l) add(m + k, m + l, l == k ? sum : 0.1, 0.05);
    g.ia.push_back(static_cast<int>(g.ja.size()) + 1);
  }
  return g;
}

enum class Shape { grid, two_grids, arrow };

struct Case {
  const char* label;
  int type;
  int pivoting;   // iparam(21)
  int transposed; // iparam(12)
  int partial;    // iparam(31): every seventh unknown marked, or on
                  // two_grids one unknown of each of two unconnected grids
                  // (the marked block is then two supernodes of one column)
  int schur;      // iparam(38)
  int single;     // iparam(29)
  Shape shape = Shape::grid;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class OneColumnSweeps : public ::testing::TestWithParam<Case> {};

template <class T>
double difference_of_first_column(const std::vector<double>& one, const std::vector<double>& two, size_t values) {
  const T* u = reinterpret_cast<const T*>(one.data());
  const T* v = reinterpret_cast<const T*>(two.data());
  std::vector<T> a(u, u + values), b(v, v + values);
  return vqsupport::relative_difference(a, b);
}

TEST_P(OneColumnSweeps, AgreeWithTheBlockKernels) {
  const Case c = GetParam();
  const bool cplx = complex_type(c.type);
  const int w = cplx ? 2 : 1;
  // The -2 and -4 grids are indefinite (Bunch-Kaufman 2x2 pivots appear).
  const bool two_parts = c.shape == Shape::two_grids;
  Grid g = two_parts                ? grid3d(7, c.type, 0.0, 2)
           : c.shape == Shape::arrow ? arrow(600, 5, c.type)
                                     : grid3d(10, c.type, c.type == -2 || c.type == -4 ? 0.5 : 0.0);
  const int n = g.n;
  SolverCall s(c.type);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::ordering] = 2;
  s.iparam[ip::threads] = 1;
  s.iparam[ip::max_refinement] = 0;  // no refinement: the sweeps themselves are compared
  s.iparam[ip::perturbation] = upper_storage(c.type) ? 8 : 13;
  s.iparam[ip::pivoting] = c.pivoting;
  s.iparam[ip::transposed] = c.transposed;
  s.iparam[ip::partial_solve] = c.partial;
  s.iparam[ip::schur_size] = c.schur;
  s.iparam[ip::single_precision] = c.single;
  std::vector<int> perm(static_cast<size_t>(n), 0);
  int k = 0;
  for (int i = 0; i < n; i += two_parts ? n / 2 : 7, ++k) perm[i + (two_parts ? 5 : 0)] = 1;
  std::vector<double> dummy(static_cast<size_t>(n) * w, 0.0), dx = dummy;
  ASSERT_EQ(s.call(12, n, g.a, g.ia, g.ja, &dummy, &dx, c.partial != 0 ? &perm : nullptr), 0);
  ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);

  // Rows per column of b and x: the marked unknowns in the compact layout.
  const int rows = c.partial >= 2 ? k : n;
  const size_t values = static_cast<size_t>(rows) * w;
  std::vector<double> b1(values);
  for (size_t i = 0; i < values; ++i) b1[i] = std::sin(0.37 * static_cast<double>(i)) + 0.5;
  std::vector<double> b2 = b1;
  b2.insert(b2.end(), b1.begin(), b1.end());

  // parts 0: the whole solve; 1 then 2: the forward part, then the rest on it.
  for (int parts : {0, 1}) {
    auto solve = [&](int nb, std::vector<double> b) {
      s.nb = nb;
      std::vector<double> x(b.size(), 0.0);
      s.iparam[ip::solve_parts] = parts;
      EXPECT_EQ(s.call(33, n, g.a, g.ia, g.ja, &b, &x, c.partial != 0 ? &perm : nullptr), 0);
      if (parts == 1) {
        // The forward result in factor order is the input of the rest.
        s.iparam[ip::solve_parts] = 2;
        std::vector<double> y(b.size(), 0.0);
        EXPECT_EQ(s.call(33, n, g.a, g.ia, g.ja, &x, &y, c.partial != 0 ? &perm : nullptr), 0);
        x = y;
      }
      s.iparam[ip::solve_parts] = 0;
      return x;
    };
    const std::vector<double> x1 = solve(1, b1);
    const std::vector<double> x2 = solve(2, b2);
    const double d = cplx ? difference_of_first_column<zc>(x1, x2, static_cast<size_t>(rows))
                          : difference_of_first_column<double>(x1, x2, static_cast<size_t>(rows));
    EXPECT_LT(d, c.single != 0 ? 1e-4 : 1e-12) << "parts " << parts;
    // The two columns of the block are solved alike.
    std::vector<double> second(x2.begin() + static_cast<long>(values), x2.end());
    const double d2 = cplx ? difference_of_first_column<zc>(x2, second, static_cast<size_t>(rows))
                           : difference_of_first_column<double>(x2, second, static_cast<size_t>(rows));
    EXPECT_EQ(d2, 0.0) << "parts " << parts;
    if (c.partial == 0 && c.schur == 0 && c.single == 0) {
      // A whole solve: the single column solves the system.
      const bool tr = c.transposed != 0;
      const vqsupport::Mirror mirror = !upper_storage(c.type) ? vqsupport::Mirror::none
                                       : (c.type == 4 || c.type == -4) ? vqsupport::Mirror::hermitian
                                                                       : vqsupport::Mirror::symmetric;
      double r = 0.0;
      if (cplx) {
        const vqsupport::CsrView<zc> A{n, g.ia.data(), g.ja.data(), reinterpret_cast<const zc*>(g.a.data()), mirror};
        r = vqsupport::scaled_residual(A, reinterpret_cast<const zc*>(x1.data()),
                                       reinterpret_cast<const zc*>(b1.data()), tr);
      } else {
        const vqsupport::CsrView<double> A{n, g.ia.data(), g.ja.data(), g.a.data(), mirror};
        r = vqsupport::scaled_residual(A, x1.data(), b1.data(), tr);
      }
      EXPECT_LT(r, 1e-14) << "parts " << parts;
    }
  }
}

const Case kCases[] = {
    {"cholesky", 2, 1, 0, 0, 0, 0},
    {"ldlt_bunch_kaufman", -2, 1, 0, 0, 0, 0},
    {"ldlt_diagonal", -2, 0, 0, 0, 0, 0},
    {"lu", 1, 1, 0, 0, 0, 0},
    {"lu_transposed", 1, 1, 1, 0, 0, 0},
    {"lu_complete", 11, 1, 0, 0, 0, 0},
    {"lu_complete_transposed", 11, 1, 1, 0, 0, 0},
    {"complex_lu", 3, 1, 0, 0, 0, 0},
    {"complex_cholesky", 4, 1, 0, 0, 0, 0},
    {"hermitian_bunch_kaufman", -4, 1, 0, 0, 0, 0},
    {"hermitian_diagonal", -4, 0, 0, 0, 0, 0},
    {"complex_symmetric", 6, 1, 0, 0, 0, 0},
    {"complex_lu_complete_transposed", 13, 1, 1, 0, 0, 0},
    {"single_ldlt", -2, 1, 0, 0, 0, 1},
    {"single_lu_complete", 11, 1, 0, 0, 0, 1},
    {"partial_cholesky", 2, 1, 0, 1, 0, 0},
    {"partial_compact_ldlt", -2, 1, 0, 2, 0, 0},
    {"partial_compact_lu_transposed", 1, 1, 1, 2, 0, 0},
    {"partial_singletons_cholesky", 2, 1, 0, 1, 0, 0, Shape::two_grids},
    {"partial_compact_singletons_lu", 11, 1, 0, 2, 0, 0, Shape::two_grids},
    {"partial_compact_singletons_lu_transposed", 11, 1, 1, 2, 0, 0, Shape::two_grids},
    {"schur_cholesky", 2, 1, 0, 0, 40, 0},
    {"schur_ldlt", -2, 1, 0, 0, 40, 0},
    {"schur_lu_complete", 11, 1, 0, 0, 40, 0},
    {"arrow_cholesky", 2, 1, 0, 0, 0, 0, Shape::arrow},
    {"arrow_ldlt_bunch_kaufman", -2, 1, 0, 0, 0, 0, Shape::arrow},
    {"arrow_ldlt_diagonal", -2, 0, 0, 0, 0, 0, Shape::arrow},
    {"arrow_lu_complete", 11, 1, 0, 0, 0, 0, Shape::arrow},
    {"arrow_lu_complete_transposed", 11, 1, 1, 0, 0, 0, Shape::arrow},
    {"arrow_hermitian_bunch_kaufman", -4, 1, 0, 0, 0, 0, Shape::arrow},
    {"arrow_complex_lu_complete_transposed", 13, 1, 1, 0, 0, 0, Shape::arrow},
    {"arrow_single_lu_complete", 11, 1, 0, 0, 0, 1, Shape::arrow},
    {"arrow_schur_lu_complete", 11, 1, 0, 0, 3, 0, Shape::arrow},
};

INSTANTIATE_TEST_SUITE_P(Kinds, OneColumnSweeps, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.label); });

}  // namespace
