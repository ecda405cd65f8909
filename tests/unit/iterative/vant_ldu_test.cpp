// The LDU container: splitting a matrix, joining the parts, the four
// substitutions and the dense picture.
#include <cmath>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

class VantLdu : public VantTest {};

// Releases a container through ldu_free. The tests read f->L, f->D and f->U directly but do not
// free them on their own.
struct LduFree {
  void operator()(ldu* f) const { ldu_free(f); }
};
using Ldu = std::unique_ptr<ldu, LduFree>;

TEST_F(VantLdu, SplitAndSolveTheTwoByTwoExample) {
  Smat A = make_smat(2, 2, 0, {{{0, 2.0}, {1, 1.0}}, {{0, 3.0}, {1, 4.0}}});
  vant_debug_set_level(2);
  Ldu f(smat_to_ldu(A.get(), 0));
  ASSERT_NE(f, nullptr);
  // L is compressed by columns, unlike U: ia[1] = 1 says that column 0 holds one entry, and ja[0]
  // = 1 is its row. By rows, ia[1] would be 0.
  EXPECT_EQ(f->L->ia[1], 1);
  EXPECT_EQ(f->L->ja[0], 1);
  EXPECT_EQ(f->L->a[0], 3.0);
  EXPECT_EQ(values(f->D), (std::vector<double>{2, 4}));
  EXPECT_EQ(f->U->ia[1], 1);
  EXPECT_EQ(f->U->ja[0], 1);
  EXPECT_EQ(f->U->a[0], 1.0);
  EXPECT_NE(log().find("src/iterative/dense/ldu.cpp: Converting CSR -> LDU ...\n"), std::string::npos);
  Vec b = real_vec({1, 2}), x(vec_new(2));
  // Solves (I + L)(D + U) x = b. Forward: y = (1, 2 - 3 * 1) = (1, -1). Backward: x_1 = -1 / 4 =
  // -0.25 and x_0 = (1 + 0.25) / 2 = 0.625.
  ldu_fw_bw_solve_ldu(f.get(), x.get(), b.get());
  EXPECT_EQ(values(x.get()), (std::vector<double>{0.625, -0.25}));
  // In place: x and b one vector.
  ldu_fw_bw_solve_ldu(f.get(), b.get(), b.get());
  EXPECT_EQ(values(b.get()), (std::vector<double>{0.625, -0.25}));
}

TEST_F(VantLdu, ARowWithoutAStoredDiagonalGetsZero) {
  Smat A = make_smat(3, 3, 0, {{{0, 2.0}}, {{0, 1.0}, {2, 5.0}}, {{2, 3.0}}});
  Ldu f(smat_to_ldu(A.get(), 0));
  // Row 1 stores only columns 0 and 2. D still gets one entry per row, so the missing one shows up
  // as 0 and the later entries keep their place.
  EXPECT_EQ(values(f->D), (std::vector<double>{2, 0, 3}));
}

TEST_F(VantLdu, LowerOnlySplit) {
  Smat A = make_smat(3, 3, 0, {{{1, 9.0}}, {{0, 1.0}, {1, 2.0}}, {{0, 3.0}, {1, 4.0}, {2, 5.0}}});
  // The second argument 1 asks for the strict lower part alone, so U and D stay null and must not
  // be read.
  Ldu f(smat_to_ldu(A.get(), 1));
  EXPECT_EQ(f->U, nullptr);
  EXPECT_EQ(f->D, nullptr);
  // By columns: column 0 has rows 1 and 2, column 1 has row 2, column 2 is empty. That gives the
  // starts 0, 2, 3, 3.
  EXPECT_EQ(std::vector<int32_t>(f->L->ia, f->L->ia + 4), (std::vector<int32_t>{0, 2, 3, 3}));
  EXPECT_EQ(std::vector<int32_t>(f->L->ja, f->L->ja + 3), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(std::vector<double>(f->L->a, f->L->a + 3), (std::vector<double>{1, 3, 4}));
  // Symmetric storage holds only the upper half, and the split answers it with null.
  Smat S = make_smat(2, 2, 1, {{{0, 1.0}}, {{1, 1.0}}});
  err_of([&] { EXPECT_EQ(smat_to_ldu(S.get(), 0), nullptr); });
}

TEST_F(VantLdu, JoiningThePartsGivesTheMatrixBack) {
  Smat A = random_smat(25, 0, 0.2, 13);
  Ldu f(smat_to_ldu(A.get(), 0));
  // The second argument is a bit mask of parts. 7 takes all three, and 1 | 2 below leaves out the
  // upper part.
  Smat all(ldu_to_smat(f.get(), 7));
  ASSERT_NE(all, nullptr);
  // Values are moved and never computed with, so the round trip is compared exactly.
  EXPECT_EQ(dense(all.get()), dense(A.get()));
  EXPECT_TRUE(rows_sorted(all.get()));
  Smat lower(ldu_to_smat(f.get(), 1 | 2));
  const Dense d = dense(A.get()), l = dense(lower.get());
  for (int i = 0; i < 25; ++i)
    for (int j = 0; j < 25; ++j) EXPECT_EQ(l[i][j], j <= i ? d[i][j] : 0.0);
}

TEST_F(VantLdu, SubstitutionsSolveTheirFactorizations) {
  // (I + L)(D + U) with a random strict lower L and upper U: the solve
  // reproduces x from b = (I + L)(D + U) x.
  const int n = 30;
  Smat A = random_smat(n, 0, 0.15, 21);
  Ldu f(smat_to_ldu(A.get(), 0));
  const Dense d = dense(A.get());
  std::vector<double> x0(n), ux(n, 0.0), b0(n, 0.0);
  for (int i = 0; i < n; ++i) x0[i] = 1.0 + i % 5;
  // The right-hand side is built from the inside out: first (D + U) x0, then (I + L) times that.
  // The solve has to undo the two factors in the opposite order.
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) ux[i] += d[i][j] * x0[j];  // (D + U) x
  for (int i = 0; i < n; ++i) {
    b0[i] = ux[i];
    for (int j = 0; j < i; ++j) b0[i] += d[i][j] * ux[j];  // (I + L)
  }
  Vec b = real_vec(b0), x(vec_new(n));
  ldu_fw_bw_solve_ldu(f.get(), x.get(), b.get());
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x->v[i], x0[i], 1e-9 * (1 + std::fabs(x0[i])));

  // (I + L) D (I + L)^T and (D + L) D^-1 (D + L)^T from the lower part.
  std::vector<double> lt(n, 0.0), dl(n), b1(n, 0.0), b2(n, 0.0);
  for (int i = 0; i < n; ++i) {
    lt[i] = x0[i];
    // Reading d[j][i] with j > i takes the transpose of the lower part, so the upper half of A
    // plays no role in the two symmetric forms.
    for (int j = i + 1; j < n; ++j) lt[i] += d[j][i] * x0[j];  // (I + L)^T x
  }
  for (int i = 0; i < n; ++i) dl[i] = d[i][i] * lt[i];
  for (int i = 0; i < n; ++i) {
    b1[i] = dl[i];
    for (int j = 0; j < i; ++j) b1[i] += d[i][j] * dl[j];
  }
  std::vector<double> t(n, 0.0);  // (D + L)^T x, D^-1, (D + L)
  for (int i = 0; i < n; ++i) {
    t[i] = d[i][i] * x0[i];
    for (int j = i + 1; j < n; ++j) t[i] += d[j][i] * x0[j];
    // Applies D^-1 between the two factors, which requires a nonzero diagonal in the random
    // matrix.
    t[i] /= d[i][i];
  }
  for (int i = 0; i < n; ++i) {
    b2[i] = d[i][i] * t[i];
    for (int j = 0; j < i; ++j) b2[i] += d[i][j] * t[j];
  }
  Vec bl = real_vec(b1), xl(vec_new(n)), xv(vec_new(n)), bu = real_vec(b2), xu(vec_new(n));
  ldu_fw_bw_solve_ldlt(f.get(), xl.get(), bl.get());
  ldu_fw_bw_solve_ldlt_V1(f.get(), xv.get(), bl.get());
  ldu_fw_bw_solve_udut(f.get(), xu.get(), bu.get());
  // Both variants must do the same operations in the same order. A reordered sum would still pass
  // the tolerance check below but fail here.
  EXPECT_EQ(values(xl.get()), values(xv.get()));  // bit-identical
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(xl->v[i], x0[i], 1e-9 * (1 + std::fabs(x0[i])));
    EXPECT_NEAR(xu->v[i], x0[i], 1e-9 * (1 + std::fabs(x0[i])));
  }
  // Length 29 against a factor of order 30. Nothing is checked except that the call returns.
  Vec wrong(vec_new(n - 1));
  err_of([&] { ldu_fw_bw_solve_ldu(f.get(), wrong.get(), b.get()); });
}

TEST_F(VantLdu, ContainersOfGivenDimensionsAndPrinting) {
  Ldu e(ldu_new());
  EXPECT_EQ(e->L, nullptr);
  Ldu g(ldu_new_dim(3, 2, 4));
  // L is held by columns, so its dimensions appear swapped: the 3 x 2 lower part is stored with m
  // = 2 and n = 3.
  EXPECT_EQ(g->L->m, 2u);
  EXPECT_EQ(g->L->n, 3u);
  EXPECT_EQ(g->U->m, 3u);
  EXPECT_EQ(g->D->n, 3u);
  Smat A = make_smat(2, 2, 0, {{{0, 2.0}, {1, 1.0}}, {{0, 3.0}, {1, 4.0}}});
  Ldu f(smat_to_ldu(A.get(), 0));
  // The bracket follows the diagonal entry of each row, with L to its left and U to its right.
  EXPECT_EQ(out_of([&] { ldu_print(f.get()); }), " 2.00e+00] 1.00e+00 \n 3.00e+00  4.00e+00]\n\n");
  std::vector<Row> rows(41);
  for (int i = 0; i < 41; ++i) rows[i] = {{i, 1.0}};
  Smat big = make_smat(41, 41, 0, rows);
  Ldu fb(smat_to_ldu(big.get(), 0));
  // Order 41 is too large for the dense picture, so nothing is printed, while order 2 above is
  // shown in full.
  EXPECT_EQ(out_of([&] { ldu_print(fb.get()); }), "");
}

}  // namespace
