// Factorized approximate inverses XFSAI and MFSAI (M^-1 = Ls^T Ds Ls with
// 1x1 and 2x2 pivots), their row patterns, the symbolic factorization of
// patterns and LSQR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

// Lets a unique_ptr own a preconditioner, so a fatal assertion that returns early from a test
// still releases it, including one whose setup was refused.
struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

class VantFsai : public VantTest {
 protected:
  void SetUp() override {
    VantTest::SetUp();
    // The last argument 0 keeps a thread count already present in the environment; 1 is set only
    // when the variable is absent. It stays set for the rest of the process, since no teardown
    // here removes it.
    setenv("OMP_NUM_THREADS", "1", 0);  // the direct sub-systems of kind 5
  }
};

// The cast from P->M is unchecked, so P must be one of the FSAI preconditioners. The tests read
// the factors only after precon_setup has returned 1.
fsai_factors* factors(Precon* P) { return static_cast<fsai_factors*>(P->M); }

/// Tridiagonal n x n (diagonal d, off-diagonal e), both triangles stored.
Smat tridiagonal(int n, double d, double e) {
  std::vector<Row> rows(n);
  for (int i = 0; i < n; ++i) {
    if (i > 0) rows[i].emplace_back(i - 1, e);
    // The diagonal grows by 0.1 per row: with d = 4, row 3 holds 4.3. Each row is appended in
    // ascending column order.
    rows[i].emplace_back(i, d + 0.1 * i);
    if (i + 1 < n) rows[i].emplace_back(i + 1, e);
  }
  return make_smat(n, n, 0, rows);
}

/// A symmetric positive definite matrix with a few long couplings.
Smat spd(int n) {
  // Positive definiteness follows from diagonal dominance. The diagonal is at least 6, while a
  // row's off-diagonal magnitudes sum to at most 1 + 1 + 0.6 + 0.6 = 3.2. Each coupling is written
  // to both triangles at once, which keeps the matrix symmetric.
  Dense d(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    d[i][i] = 6.0 + i % 3;
    if (i + 1 < n) d[i][i + 1] = d[i + 1][i] = -1.0;
    if (i + 4 < n) d[i][i + 4] = d[i + 4][i] = -0.5 - 0.1 * (i % 2);
  }
  std::vector<Row> rows(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (d[i][j] != 0.0) rows[i].emplace_back(j, d[i][j]);
  return make_smat(n, n, 0, rows);
}

// Computes M^-1 x. No output vector is handed in, so precon_solve returns one and out takes
// ownership of it.
std::vector<double> apply_precon(Precon* P, const std::vector<double>& x) {
  Vec in(real_vec(x));
  Vec out(precon_solve(nullptr, P, in.get()));
  return values(out.get());
}

TEST_F(VantFsai, OneByOneMatrix) {
  Smat A = make_smat(1, 1, 0, {{{0, 4.0}}});
  PreconPtr P(precon_new_by_name("XFSAI"));
  ASSERT_NE(P, nullptr);
  EXPECT_STREQ(P->name, "XFSAI");
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  EXPECT_EQ(dense(factors(P.get())->Ls), (Dense{{1.0}}));
  EXPECT_EQ(dense(factors(P.get())->Ds), (Dense{{0.25}}));
  // M^-1 is 1 * 0.25 * 1, so 2 maps to 0.5. These numbers are exact in binary, which allows
  // equality checks without a tolerance.
  EXPECT_EQ(apply_precon(P.get(), {2.0}), (std::vector<double>{0.5}));
}

TEST_F(VantFsai, ZeroDiagonalPairBecomesOneTwoByTwoPivot) {
  // A is [[0, 1], [1, 0]]. Neither zero diagonal can serve as a 1x1 pivot, but the 2x2 block is
  // invertible and is its own inverse.
  Smat A = make_smat(2, 2, 0, {{{1, 1.0}}, {{0, 1.0}}});
  bitvec* pre = bitvec_new(2);
  bitvec_set(pre, 0);
  bitvec_set(pre, 1);
  // The third argument is the number of levels, followed by the pattern kind and the solution
  // kind.
  PreconPtr P(precon_xfsai_create_param(pre, nullptr, 2, 0, 2, 0.0, 1.0, 0.5, 1e-4));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  EXPECT_EQ(dense(factors(P.get())->Ls), (Dense{{1.0, 0.0}, {0.0, 1.0}}));
  EXPECT_EQ(dense(factors(P.get())->Ds), (Dense{{0.0, 1.0}, {1.0, 0.0}}));
  EXPECT_EQ(bitvec_is_set(pre, 0), 0);  // the caller's vector records the pair
  EXPECT_EQ(bitvec_is_set(pre, 1), 0);
  const std::string text = log();
  EXPECT_NE(text.find("Number of 2x2 pivots:         1"), std::string::npos);
  EXPECT_NE(text.find("Number of bad 2x2 pivots:     0"), std::string::npos);
  EXPECT_NE(text.find("Number of perturbed 1x1:      0"), std::string::npos);
  // Ls is the identity, so applying M^-1 is just Ds swapping the two entries.
  EXPECT_EQ(apply_precon(P.get(), {3.0, 5.0}), (std::vector<double>{5.0, 3.0}));  // M^-1 = A^-1 = A
  bitvec_release(pre);
}

TEST_F(VantFsai, DiagonalMatrixGivesTheInverseDiagonal) {
  // The negative entry checks that a pivot keeps its sign: -4 must give -0.25. Without couplings
  // Ls has nothing to eliminate and stays the identity, and powers of two keep the reciprocals
  // exact.
  Smat A = make_smat(3, 3, 0, {{{0, 2.0}}, {{1, -4.0}}, {{2, 8.0}}});
  PreconPtr P(precon_xfsai_create());
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  EXPECT_EQ(dense(factors(P.get())->Ls), (Dense{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  EXPECT_EQ(dense(factors(P.get())->Ds), (Dense{{0.5, 0, 0}, {0, -0.25, 0}, {0, 0, 0.125}}));
}

TEST_F(VantFsai, FullLeadingSystemsInvertAnSpdMatrixExactly) {
  // levels 0: every row solves its whole leading system, so M^-1 = A^-1.
  Smat A = spd(12);
  const Dense d = dense(A.get());
  for (int kind : {0, 5}) {
    PreconPtr P(precon_xfsai_create_param(nullptr, nullptr, 0, 0, kind, 0.0, 1.0, 0.5, 1e-4));
    ASSERT_EQ(precon_setup(P.get(), A.get()), 1) << kind;
    std::vector<double> x(12), b(12, 0.0);
    // The known solution mixes signs: x[1] = 1.5, x[3] = -0.5, x[6] = -2. Since b is formed as A
    // x, applying an exact inverse to b must return x, within a tolerance that scales with the
    // size of the entry.
    for (int i = 0; i < 12; ++i) x[i] = 1.0 + 0.5 * i * (i % 3 == 0 ? -1 : 1);
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j) b[i] += d[i][j] * x[j];
    const std::vector<double> y = apply_precon(P.get(), b);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(y[i], x[i], 1e-11 * (1 + std::fabs(x[i]))) << kind << " " << i;
  }
}

TEST_F(VantFsai, LsqrPatternGivesAnEffectivePreconditioner) {
  // With the default pattern (levels 2) and LSQR, PCG needs far fewer
  // steps than without a preconditioner.
  Smat A = spd(200);
  PreconPtr P(precon_xfsai_create());
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  Vec b(vec_new(200));
  for (int i = 0; i < 200; ++i) b->v[i] = std::sin(0.3 * i) + 1.0;
  int steps[2];
  // The first pass runs without a preconditioner and fills steps[0], the second uses P and fills
  // steps[1]. Both must report convergence, so a run that stops early for another reason cannot
  // pass as the faster one.
  for (int with = 0; with < 2; ++with) {
    Vec x(vec_new_zero(200, 0));
    Solver* info = solver_new("PCG");
    steps[with] = solve_pcg(A.get(), x.get(), b.get(), with ? P.get() : nullptr, 500, info, 1e-10);
    EXPECT_EQ(info->status, VANT_SOLVER_CONVERGED);
    solver_free(info);
  }
  EXPECT_LT(steps[1], steps[0]);
}

TEST_F(VantFsai, MfsaiDefaultsMatchXfsaiDefaults) {
  Smat A = spd(40);
  PreconPtr X(precon_xfsai_create());
  PreconPtr M(precon_new_by_name("MFSAI"));
  ASSERT_NE(M, nullptr);
  M->ipar[3] = 3;  // a pivot-strategy label only
  ASSERT_EQ(precon_setup(X.get(), A.get()), 1);
  ASSERT_EQ(precon_setup(M.get(), A.get()), 1);
  EXPECT_NE(log().find("    Using Trial 11/22 pivots."), std::string::npos);
  EXPECT_EQ(pattern(factors(X.get())->Ls), pattern(factors(M.get())->Ls));
  // Equality is exact, so both variants have to perform the same arithmetic in the same order, not
  // merely agree up to rounding.
  EXPECT_EQ(dense(factors(X.get())->Ls), dense(factors(M.get())->Ls));
  EXPECT_EQ(dense(factors(X.get())->Ds), dense(factors(M.get())->Ds));
}

TEST_F(VantFsai, UnavailableOrUnknownKindsAreRefused) {
  Smat A = tridiagonal(4, 4.0, -1.0);
  struct Case {
    int pattern_kind, solution_kind;
  };
  // Each case spoils one kind and keeps the other valid: pattern kind 0 with solution kind 2 is
  // the pair that the 2x2 pivot test sets up successfully. The refusal shows as a 0 from
  // precon_setup.
  for (const Case c : {Case{0, 3}, Case{0, 6}, Case{3, 2}, Case{-1, 2}}) {
    PreconPtr P(precon_xfsai_create_param(nullptr, nullptr, 2, c.pattern_kind, c.solution_kind, 0.0, 1.0, 0.5, 1e-4));
    EXPECT_EQ(precon_setup(P.get(), A.get()), 0) << c.pattern_kind << " " << c.solution_kind;
  }
  PreconPtr M(precon_mfsai_create_param(2, nullptr, nullptr, 0, 1, 0, 0.0, 1.0, 0.5, 1e-4));
  EXPECT_EQ(precon_setup(M.get(), A.get()), 0);
  // Symmetric storage is refused too.
  Smat S = make_smat(2, 2, 1, {{{0, 2.0}, {1, 1.0}}, {{1, 2.0}}});
  PreconPtr P(precon_xfsai_create());
  EXPECT_EQ(precon_setup(P.get(), S.get()), 0);
}

// ------------------------------------------------------------- row patterns

TEST_F(VantFsai, MatrixExponentPatterns) {
  const int n = 10;
  Smat A = tridiagonal(n, 4.0, -1.0);
  smat_col_index* ci = smat_col_index_new(A.get());
  bitvec* ones = bitvec_new(n);
  for (int i = 0; i < n; ++i) bitvec_set(ones, i);
  bitvec* none = bitvec_new(n);
  // The block start s is 0 for every row, so the size limit of row i depends on i alone.
  Perm start = make_perm(std::vector<int32_t>(n, 0));
  int capacity = 0;
  // Passed by address together with its capacity, so gen_row_pat can allocate and enlarge it. All
  // calls below share it and overwrite the previous pattern, hence the copy into a vector before
  // each comparison and the single free at the end.
  int* buffer = nullptr;
  struct Case {
    int levels;
    double size_factor;
    int row;
    std::vector<int> J;
  };
  // In a tridiagonal matrix each level reaches one column further left, and only columns before
  // the diagonal count. Row 5 with 2 levels gives {3, 4}, row 1 is cut off at column 0, and row 0
  // is empty. The factor 100 keeps the size limit from interfering; at 0 levels with factor 1, row
  // 4 would otherwise be limited to 2 entries but keeps all 4.
  const Case cases[] = {
      {2, 100.0, 5, {3, 4}}, {2, 100.0, 1, {0}}, {2, 100.0, 0, {}},
      {0, 1.0, 4, {0, 1, 2, 3}},  // the dense band ignores the size limit
      {1, 100.0, 6, {5}},         {3, 100.0, 6, {3, 4, 5}},
  };
  for (const Case& c : cases) {
    const int len = gen_row_pat(A.get(), ci, c.row, &buffer, &capacity, 0.0, c.size_factor, 0.5, c.levels, ones,
                                none, start.get());
    ASSERT_GE(len, 0);
    EXPECT_EQ(std::vector<int>(buffer, buffer + len), c.J) << "levels " << c.levels << " row " << c.row;
  }
  // The default size limit floor((i - s)^0.5): row 9 of a dense matrix keeps 3.
  std::vector<Row> full(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) full[i].emplace_back(j, i == j ? 10.0 : 1.0 / (1 + i + j));
  Smat F = make_smat(n, n, 0, full);
  smat_col_index* cf = smat_col_index_new(F.get());
  // Row 9 may keep floor(sqrt(9)) = 3 columns and row 4 floor(sqrt(4)) = 2, although every earlier
  // column is coupled.
  EXPECT_EQ(gen_row_pat(F.get(), cf, 9, &buffer, &capacity, 0.0, 1.0, 0.5, 2, ones, none, start.get()), 3);
  EXPECT_EQ(gen_row_pat(F.get(), cf, 4, &buffer, &capacity, 0.0, 1.0, 0.5, 2, ones, none, start.get()), 2);
  // A tolerance above every product leaves nothing.
  EXPECT_EQ(gen_row_pat(F.get(), cf, 9, &buffer, &capacity, 1e3, 100.0, 0.5, 2, ones, none, start.get()), 0);
  // Only the tolerance can have emptied the last pattern, because its size factor was 100.
  free(buffer);
  smat_col_index_free(cf);
  smat_col_index_free(ci);
  bitvec_release(ones);
  bitvec_release(none);
}

TEST_F(VantFsai, SymbolicFactorAndInversePatterns) {
  // Upper arrow pattern: the dense first row fills the whole upper factor.
  const int n = 5;
  std::vector<Row> up(n);
  for (int j = 0; j < n; ++j) up[0].emplace_back(j, 1.0);
  for (int i = 1; i < n; ++i) up[i].emplace_back(i, 1.0);
  Smat U = make_smat(n, n, 0, up);
  // Eliminating row 0 couples all later columns with each other, so the 9 stored entries grow to
  // 15. The result is compared without the sorting applied to the inverse patterns below.
  smat* F = gen_symbolic_fact(U.get());
  ASSERT_NE(F, nullptr);
  std::vector<std::pair<int, int>> full_upper;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) full_upper.emplace_back(i, j);
  EXPECT_EQ(pattern(F), full_upper);
  smat_free(F);

  // The inverse of a lower bidiagonal pattern is the full lower triangle;
  // its one-level approximation is the pattern of L + L L (band of width 2).
  std::vector<Row> lo(n);
  for (int i = 0; i < n; ++i) {
    if (i > 0) lo[i].emplace_back(i - 1, 1.0);
    lo[i].emplace_back(i, 1.0);
  }
  Smat L = make_smat(n, n, 0, lo);
  smat* Inv = gen_symbolic_inv(L.get());
  ASSERT_NE(Inv, nullptr);
  std::vector<std::pair<int, int>> full_lower, band;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      full_lower.emplace_back(i, j);
      // For n = 5 the band holds 12 of the 15 lower entries; (3,0), (4,0) and (4,1) lie more than
      // two steps from the diagonal.
      if (i - j <= 2) band.emplace_back(i, j);
    }
  // Makes the comparison independent of the order in which the columns of a row are stored. The
  // expected lists are generated in sorted order already.
  auto sorted = [](std::vector<std::pair<int, int>> p) {
    std::sort(p.begin(), p.end());
    return p;
  };
  EXPECT_EQ(sorted(pattern(Inv)), full_lower);
  smat* Approx = gen_symbolic_inv_approx(L.get());
  ASSERT_NE(Approx, nullptr);
  EXPECT_EQ(sorted(pattern(Approx)), band);
  smat_free(Inv);
  smat_free(Approx);
}

// ---------------------------------------------------------------------- LSQR

TEST_F(VantFsai, LsqrWithZeroRightHandSideStopsAtOnce) {
  Smat A = make_smat(3, 2, 0, {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 2.0}}});
  lsqr_param_record* param = nullptr;
  lsqr_output_record* output = nullptr;
  lsqr_init(&param, &output);
  ASSERT_NE(param, nullptr);
  param->print = 0;
  // The nonzero start shows that x is overwritten: with b = 0 the answer is the zero vector even
  // though no iteration runs, so the 5s must not survive.
  Vec x(real_vec({5.0, 5.0}));
  Vec b(real_vec({0.0, 0.0, 0.0}));
  lsqr(A.get(), 0, x.get(), b.get(), param, output);
  EXPECT_EQ(output->istop, 0);
  EXPECT_EQ(output->itn, 0);
  EXPECT_EQ(values(x.get()), (std::vector<double>{0.0, 0.0}));
  lsqr_free(param, output);
}

TEST_F(VantFsai, LsqrSolvesLeastSquaresBothWays) {
  // min ||A x - b|| for a 3 x 2 A: the normal equations give x; the
  // transposed problem min ||A^T y - c|| is underdetermined-consistent.
  Smat A = make_smat(3, 2, 0, {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 2.0}}});
  lsqr_param_record* param = nullptr;
  lsqr_output_record* output = nullptr;
  lsqr_init(&param, &output);
  param->print = 0;
  // Tightened so that the stopping test does not end the iteration before the 1e-12 accuracy
  // checked below is reached.
  param->atol = param->btol = 1e-14;
  Vec b(real_vec({1.0, 2.0, 4.0}));
  Vec x(vec_new_zero(2, 0));
  lsqr(A.get(), 0, x.get(), b.get(), param, output);
  // A^T A = [[2, 1], [1, 5]], A^T b = [3, 10] -> x = [5/9, 17/9].
  EXPECT_NEAR(x->v[0], 5.0 / 9.0, 1e-12);
  // The determinant is 2 * 5 - 1 * 1 = 9, so x_0 = (3 * 5 - 10) / 9 and x_1 = (2 * 10 - 3) / 9.
  EXPECT_NEAR(x->v[1], 17.0 / 9.0, 1e-12);
  // A positive code tells a regular stop from the immediate return with 0 for a zero right-hand
  // side.
  EXPECT_GT(output->istop, 0);

  Vec c(real_vec({3.0, 10.0}));
  Vec y(vec_new_zero(3, 0));
  // The second argument 1 selects A^T, which swaps the lengths: c has 2 entries and y has 3.
  lsqr(A.get(), 1, y.get(), c.get(), param, output);
  const Dense d = dense(A.get());
  // Two equations in three unknowns have many solutions, so the check is on A^T y = c rather than
  // on y itself. One solution is A x with the x found above, [5/9, 22/9, 34/9]: its first two
  // entries sum to 3, and 22/9 + 2 * 34/9 = 10.
  for (int j = 0; j < 2; ++j) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) s += d[i][j] * y->v[i];
    EXPECT_NEAR(s, c->v[j], 1e-12) << j;
  }
  lsqr_free(param, output);
}

}  // namespace
