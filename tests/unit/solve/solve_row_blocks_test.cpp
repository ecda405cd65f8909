// Several right-hand sides in one solve (blocks of columns held row by row,
// or one column at a time where the blocks would be narrow) against the
// same columns solved one at a time, through the public entry:
// every kind and arithmetic, the float factor, the transposed solve,
// partial solves, a Schur block, the solve in two parts, Bunch-Kaufman
// blocks with interchanges and 2x2 pivots across several panels, and the
// column layout taken when the row layout gets no memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

#include "../support/iparam_index.hpp"
#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "common/memory.hpp"
#include "kernel_exports_fixture.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::KernelArrays;
using velquor::test::SolverCall;
using zc = std::complex<double>;

bool upper_type(int type) { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }
bool complex_type(int type) { return type == 3 || type == 4 || type == -4 || type == 6 || type == 13; }

vqsupport::Csr load(const std::string& file, int type) {
  return vqsupport::read_test_matrix(file, upper_type(type) ? vqsupport::Layout::upper : vqsupport::Layout::full);
}

// A dense symmetric (Hermitian for type -4) n x n matrix with small
// diagonal entries: Bunch-Kaufman pivoting takes 2x2 pivots and
// interchanges in its supernodes, which are as wide as the panel width.
vqsupport::Csr dense_indefinite(int n, int type) {
  std::vector<int> rows, cols;
  std::vector<double> vals;
  const bool cplx = complex_type(type);
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xffff) / 65535.0 - 0.5;
  };
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) {
      rows.push_back(i);
      cols.push_back(j);
      const double scale = i == j ? 0.02 : 1.0;
      vals.push_back(scale * next());
      if (cplx) vals.push_back(i == j && type == -4 ? 0.0 : scale * next());
    }
  return vqsupport::from_triplets(n, rows, cols, vals, vqsupport::Layout::upper, true, cplx);
}

// nb right-hand sides with entries of every column different.
std::vector<double> some_rhs(int rows, int nb, bool cplx) {
  std::vector<double> b(static_cast<size_t>(rows) * nb * (cplx ? 2 : 1));
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.37 * static_cast<double>(i)) + 0.5;
  return b;
}

double worst_residual(const vqsupport::Csr& A, int type, const std::vector<double>& x, const std::vector<double>& b,
                      int nb, bool transposed) {
  const vqsupport::Mirror mirror = !upper_type(type)   ? vqsupport::Mirror::none
                                   : type == 4 || type == -4 ? vqsupport::Mirror::hermitian
                                                             : vqsupport::Mirror::symmetric;
  if (!complex_type(type)) {
    return vqsupport::worst_scaled_residual(vqsupport::CsrView<double>{A.n, A.ia.data(), A.ja.data(), A.a.data(), mirror},
                                            x.data(), b.data(), nb, transposed);
  }
  const auto* a = reinterpret_cast<const zc*>(A.a.data());
  return vqsupport::worst_scaled_residual(vqsupport::CsrView<zc>{A.n, A.ia.data(), A.ja.data(), a, mirror},
                                          reinterpret_cast<const zc*>(x.data()), reinterpret_cast<const zc*>(b.data()),
                                          nb, transposed);
}

struct Case {
  const char* label;
  const char* file;  // nullptr: the dense indefinite matrix
  int type;
  int precision = 0;   // iparam(29)
  int pivoting = 1;    // iparam(21)
  int transposed = 0;  // iparam(12)
  int partial = 0;     // iparam(31): every fifth unknown marked
  int schur = 0;       // iparam(38)
  int nb = 37;
  int threads = 1;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// The solve of one case: a factorization, then phase 33 on all columns in
// one call and on each column alone.
struct ColumnsRun {
  const Case c;
  vqsupport::Csr A;
  SolverCall s;
  std::vector<int> perm;
  int rows = 0;  // values per column of b and x
  int w = 1;     // doubles per value

  explicit ColumnsRun(const Case& k) : c(k), A(k.file ? load(k.file, k.type) : dense_indefinite(150, k.type)), s(k.type) {
    w = complex_type(c.type) ? 2 : 1;
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::threads] = c.threads;
    s.iparam[ip::pivoting] = c.pivoting;
    s.iparam[ip::perturbation] = upper_type(c.type) ? 8 : 13;
    s.iparam[ip::max_refinement] = 0;
    s.iparam[ip::single_precision] = c.precision;
    s.iparam[ip::partial_solve] = c.partial;
    s.iparam[ip::schur_size] = c.schur;
    perm.assign(static_cast<size_t>(A.n), 0);
    rows = A.n;
    if (c.partial != 0) {
      for (int i = 0; i < A.n; i += 5) perm[i] = 1;
      if (c.partial >= 2) rows = (A.n + 4) / 5;
    }
  }

  int call(int phase, int nb, std::vector<double>& b, std::vector<double>& x) {
    s.nb = nb;
    return s.call(phase, A.n, A.a, A.ia, A.ja, &b, &x, &perm);
  }

  int factor() {
    std::vector<double> b(static_cast<size_t>(rows) * w, 0.0), x = b;
    s.iparam[ip::transposed] = 0;
    const int error = call(12, 1, b, x);
    s.iparam[ip::transposed] = c.transposed;
    return error;
  }

  // x of phase 33 on all nb columns of b in one call.
  std::vector<double> together(const std::vector<double>& b0) {
    std::vector<double> b = b0, x(b0.size(), -7.0);
    EXPECT_EQ(call(33, c.nb, b, x), 0);
    EXPECT_EQ(b, b0);
    return x;
  }

  // x of phase 33 on each column alone.
  std::vector<double> one_by_one(const std::vector<double>& b0) {
    const size_t len = static_cast<size_t>(rows) * w;
    std::vector<double> x(b0.size(), -7.0);
    for (int col = 0; col < c.nb; ++col) {
      std::vector<double> bc(b0.begin() + col * len, b0.begin() + (col + 1) * len), xc(len, -7.0);
      EXPECT_EQ(call(33, 1, bc, xc), 0);
      std::copy(xc.begin(), xc.end(), x.begin() + col * len);
    }
    return x;
  }

  double tolerance() const { return c.precision != 0 ? 1e-4 : 1e-11; }
};

class SeveralColumns : public ::testing::TestWithParam<Case> {};

TEST_P(SeveralColumns, AgreeWithOneColumnSolves) {
  ColumnsRun r(GetParam());
  ASSERT_EQ(r.factor(), 0);
  // Without perturbed pivots the solves are not refined, so that both are
  // the plain substitutions.
  ASSERT_EQ(r.s.iparam[ip::perturbed_pivots], 0);
  const std::vector<double> b = some_rhs(r.rows, r.c.nb, r.w == 2);
  const std::vector<double> x = r.together(b);
  const std::vector<double> x1 = r.one_by_one(b);
  EXPECT_LT(vqsupport::relative_difference(x1, x), r.tolerance());
  if (r.c.partial == 0 && r.c.schur == 0) {
    EXPECT_LT(worst_residual(r.A, r.c.type, x, b, r.c.nb, r.c.transposed != 0), r.c.precision != 0 ? 1e-5 : 1e-13);
  }
  if (r.c.schur > 0) {
    // The Schur unknowns (the last of the factor order) pass the solve as
    // given, b2 scaled on the way in and out, the same bits in both, also
    // with a float factor, which must not round them.
    KernelArrays k(r.s, 1, r.w);
    const size_t len = static_cast<size_t>(r.rows) * r.w;
    for (int col = 0; col < r.c.nb; ++col)
      for (int i = r.A.n - r.c.schur; i < r.A.n; ++i)
        for (int part = 0; part < r.w; ++part) {
          const size_t at = col * len + static_cast<size_t>(k.perm[i] - 1) * r.w + part;
          EXPECT_EQ(x[at], x1[at]) << "column " << col << " Schur unknown " << k.perm[i];
        }
  }
}

const Case kCases[] = {
    {"cholesky", "bcsstk01.mtx", 2},
    {"cholesky_4t", "bcsstk01.mtx", 2, 0, 1, 0, 0, 0, 37, 4},
    {"ldlt_bunch_kaufman", "sherman1.mtx", -2},
    {"ldlt_diagonal", "sherman1.mtx", -2, 0, 0},
    {"lu_partial", "orsirr_1.mtx", 1},
    {"lu_partial_transposed", "orsirr_1.mtx", 1, 0, 1, 1},
    {"lu_complete", "recirc_flow.mtx", 11},
    {"lu_complete_transposed", "recirc_flow.mtx", 11, 0, 1, 1},
    {"lu_complete_3t", "orsirr_1.mtx", 11, 0, 1, 0, 0, 0, 37, 3},
    {"complex_symmetric", "qc324.mtx", 6},
    {"hermitian_ldlt", "c30up.mtx", -4},
    {"complex_lu", "young1c.mtx", 13},
    {"complex_lu_transposed", "cg20.mtx", 13, 0, 1, 1},
    {"complex_lu_partial", "cg20.mtx", 3},
    {"float_ldlt", "sherman1.mtx", -2, 1},
    {"float_lu", "orsirr_1.mtx", 11, 1},
    {"float_lu_transposed", "recirc_flow.mtx", 11, 1, 1, 1},
    {"bunch_kaufman_panels", nullptr, -2},
    {"bunch_kaufman_panels_3t", nullptr, -2, 0, 1, 0, 0, 0, 40, 3},
    {"hermitian_bunch_kaufman_panels", nullptr, -4},
    {"complex_symmetric_bunch_kaufman_panels", nullptr, 6},
    {"float_bunch_kaufman_panels", nullptr, -2, 1},
    {"partial", "sherman1.mtx", -2, 0, 1, 0, 1},
    {"partial_compact", "sherman1.mtx", -2, 0, 1, 0, 2},
    {"partial_compact_lu", "orsirr_1.mtx", 11, 0, 1, 0, 2},
    {"partial_compact_transposed", "orsirr_1.mtx", 1, 0, 1, 1, 2},
    {"partial_compact_complex", "cg20.mtx", 13, 0, 1, 0, 2},
    {"schur", "sherman1.mtx", -2, 0, 1, 0, 0, 12},
    {"schur_lu", "orsirr_1.mtx", 11, 0, 1, 0, 0, 12},
    {"schur_float", "sherman1.mtx", -2, 1, 1, 0, 0, 12},
    // Blocks narrower than four columns are solved one column at a time.
    {"two_columns_on_three_threads", "sherman1.mtx", -2, 0, 1, 0, 0, 0, 2, 3},
    {"three_columns_float_schur", "sherman1.mtx", -2, 1, 1, 0, 0, 12, 3},
    {"three_columns_partial_compact", "orsirr_1.mtx", 11, 0, 1, 1, 2, 0, 3},
    {"seven_columns_on_three_threads", "young1c.mtx", 13, 0, 1, 0, 0, 0, 7, 3},
};

INSTANTIATE_TEST_SUITE_P(Kinds, SeveralColumns, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The dense matrices take the Bunch-Kaufman blocks through panels: the
// record of a supernode wider than a panel has interchanges and 2x2 pivots.
TEST(SeveralColumnsBunchKaufman, DenseMatrixPivotsAcrossPanels) {
  for (int type : {-2, -4, 6}) {
    ColumnsRun r(Case{"dense", nullptr, type});
    ASSERT_EQ(r.factor(), 0);
    KernelArrays k(r.s, 1, r.w);
    bool wide_with_both = false;
    for (int J = 1; J <= k.nsuper; ++J) {
      const int f = k.xsuper[J - 1], width = k.xsuper[J] - f;
      bool two = false, swapped = false;
      for (int j = 0; j < width; ++j) {
        const int e = k.public_pivot[f - 1 + j];
        two = two || e < 0;
        swapped = swapped || (e > 0 && e != j + 1) || (e < 0 && -e != j + 1 && -e != j);
      }
      wide_with_both = wide_with_both || (width > 64 && two && swapped);
    }
    EXPECT_TRUE(wide_with_both) << type;
  }
}

// Forward part into b, then backward part from b into x, on all columns
// in one call each: the solution of the columns solved one at a time.
TEST(SeveralColumnsParts, ForwardThenBackwardAgreeWithOneColumnSolves) {
  for (const Case& c : {Case{"ldlt", "sherman1.mtx", -2}, Case{"lu_transposed", "recirc_flow.mtx", 11, 0, 1, 1},
                        Case{"hermitian", nullptr, -4}, Case{"float", "orsirr_1.mtx", 1, 1}}) {
    ColumnsRun r(c);
    ASSERT_EQ(r.factor(), 0) << c.label;
    const std::vector<double> b0 = some_rhs(r.rows, c.nb, r.w == 2);
    const std::vector<double> x1 = r.one_by_one(b0);
    std::vector<double> b = b0, x(b0.size(), 0.0);
    r.s.iparam[ip::solve_parts] = 1;
    r.s.iparam[ip::solution_in_b] = 1;
    ASSERT_EQ(r.call(33, c.nb, b, x), 0);
    r.s.iparam[ip::solve_parts] = 2;
    r.s.iparam[ip::solution_in_b] = 0;
    ASSERT_EQ(r.call(33, c.nb, b, x), 0);
    EXPECT_LT(vqsupport::relative_difference(x1, x), r.tolerance()) << c.label;
  }
}

// With the solution put into b, b receives it and x the unscaled solution
// in factor order, as the one-column solve leaves them.
TEST(SeveralColumnsInB, SolutionInBAndFactorOrderInX) {
  ColumnsRun r(Case{"lu", "recirc_flow.mtx", 11});
  ASSERT_EQ(r.factor(), 0);
  r.s.iparam[ip::solution_in_b] = 1;
  const std::vector<double> b0 = some_rhs(r.rows, r.c.nb, false);
  std::vector<double> b = b0, x(b0.size(), 0.0);
  ASSERT_EQ(r.call(33, r.c.nb, b, x), 0);
  std::vector<double> b1 = b0, x1(b0.size(), 0.0);
  const size_t n = static_cast<size_t>(r.rows);
  for (int col = 0; col < r.c.nb; ++col) {
    std::vector<double> bc(b0.begin() + col * n, b0.begin() + (col + 1) * n), xc(n, 0.0);
    ASSERT_EQ(r.call(33, 1, bc, xc), 0);
    std::copy(bc.begin(), bc.end(), b1.begin() + col * n);
    std::copy(xc.begin(), xc.end(), x1.begin() + col * n);
  }
  EXPECT_LT(vqsupport::relative_difference(b1, b), 1e-11);
  EXPECT_LT(vqsupport::relative_difference(x1, x), 1e-11);
  EXPECT_LT(worst_residual(r.A, 11, b, b0, r.c.nb, false), 1e-13);
}

// A work area too small for the row layout and no memory for one of the
// call's own: the blocks are solved in the column layout, in WORK_R0.
TEST(SeveralColumnsMemory, ColumnLayoutWhenTheRowLayoutGetsNoMemory) {
  for (const Case& c : {Case{"ldlt", "sherman1.mtx", -2, 0, 1, 0, 0, 0, 37, 2},
                        Case{"complex_lu", "cg20.mtx", 13}, Case{"float", "orsirr_1.mtx", 11, 1}}) {
    ColumnsRun r(c);
    ASSERT_EQ(r.factor(), 0) << c.label;
    {
      KernelArrays k(r.s, 1, r.w);
      // WORK_R0 (sized for one right-hand side) cannot hold a block of the
      // row layout: the solve asks for an area.
      ASSERT_LT(velquor::comi(*k.ctl, velquor::ci::work_r0_length), static_cast<long>(r.rows) * c.nb);
    }
    const std::vector<double> b = some_rhs(r.rows, c.nb, r.w == 2);
    const std::vector<double> x = r.together(b);
    const long live = velquor::testing::live_areas();
    velquor::testing::fail_allocation_after(1);
    const std::vector<double> x_columns = r.together(b);
    velquor::testing::fail_allocation_after(0);
    EXPECT_EQ(velquor::testing::live_areas(), live);
    EXPECT_LT(vqsupport::relative_difference(x, x_columns), r.tolerance()) << c.label;
    EXPECT_LT(worst_residual(r.A, c.type, x_columns, b, c.nb, false), c.precision != 0 ? 1e-5 : 1e-13) << c.label;
  }
}

}  // namespace
