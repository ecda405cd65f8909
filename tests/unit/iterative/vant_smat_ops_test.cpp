// Element access, arithmetic on two matrices, scalings and norms of an
// smat, checked against dense computations.
#include <cfloat>
#include <cmath>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

// Each operation runs on a tiny matrix whose result can be worked out by hand, and sums and
// products also run on random matrices. The dense helper expands both storage forms into a plain
// table, so symmetric and general operands can be compared in the same way. In-place updates build
// on the values left by the step before, so their expected numbers depend on the order of the
// calls. Refused input is wrapped in err_of and must give a null, zero or NaN result, or leave the
// matrix unchanged.
class VantSmatOps : public VantTest {};

/// The symmetric [[1, 2], [2, 3]] stored as its upper triangle.
Smat small_symmetric() { return make_smat(2, 2, 1, {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}}}); }

// Computes a + sign * b, with sign 1 for sums and -1 for differences. The loops follow the shape
// of a, so b must be at least as large.
Dense dense_sum(const Dense& a, const Dense& b, double sign) {
  Dense c = a;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a[i].size(); ++j) c[i][j] += sign * b[i][j];
  return c;
}

TEST_F(VantSmatOps, ElementAccess) {
  Smat S = make_smat(4, 4, 1, {{{0, 1.0}}, {{1, 2.0}, {3, 7.0}}, {{2, 0.0}}, {{3, 4.0}}});
  // Starting at -1 makes it visible that a lookup really writes both parts, even when the answer
  // is 0.
  double re = -1, im = -1;
  EXPECT_EQ(smat_get_ij_elem(S.get(), 3, 1, &re, &im), 1);  // the stored (1, 3)
  EXPECT_EQ(re, 7.0);
  EXPECT_EQ(im, 0.0);
  EXPECT_EQ(smat_get_ij_elem(S.get(), 0, 2, &re, &im), 1);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(im, 0.0);
  // The plain lookup gives 0 both for a stored zero and for a position that is not stored. The _ex
  // variant marks the second case with the smallest normal double in both parts, which lets a
  // caller tell them apart.
  smat_get_ij_elem_ex(S.get(), 0, 2, &re, &im);
  EXPECT_EQ(re, 2.2250738585072014e-308);
  EXPECT_EQ(im, 2.2250738585072014e-308);
  smat_get_ij_elem_ex(S.get(), 2, 2, &re, &im);  // a stored zero
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(im, 0.0);
  // Row 1 has an entry but no diagonal, and smat_get_diag fills that place with 0.
  Smat G = make_smat(3, 3, 0, {{{0, 1.0}}, {{0, 5.0}}, {{2, 3.0}}});
  Vec d(smat_get_diag(G.get()));
  EXPECT_EQ(values(d.get()), (std::vector<double>{1, 0, 3}));
  err_of([&] { EXPECT_EQ(smat_get_ij_elem(G.get(), 3, 0, &re, &im), 0); });
}

TEST_F(VantSmatOps, SumsAndDifferences) {
  Smat S1 = small_symmetric();
  Smat S2 = make_smat(2, 2, 1, {{{0, 1.0}}, {{1, 1.0}}});
  Smat sum(smat_add(S1.get(), S2.get()));
  EXPECT_EQ(sum->sym, 1);
  EXPECT_EQ(dense(sum.get()), dense_sum(dense(S1.get()), dense(S2.get()), 1.0));
  Smat G = make_smat(2, 2, 0, {{{1, 5.0}}, {{0, -1.0}, {1, 1.0}}});
  Smat mixed(smat_add(S1.get(), G.get()));
  // One general operand is enough to make the sum general, and the symmetric one is expanded to
  // both triangles first.
  EXPECT_EQ(mixed->sym, 0);
  EXPECT_EQ(dense(mixed.get()), dense_sum(dense(S1.get()), dense(G.get()), 1.0));
  Smat diff(smat_sub(S1.get(), S1.get()));
  EXPECT_EQ(diff->sym, 0);
  // S1 stores three entries but the difference has four: smat_sub returns full storage even for
  // two symmetric operands, and cancelled entries stay in the pattern.
  EXPECT_EQ(diff->ia[2], 4);  // every position kept, value 0
  for (int k = 0; k < 4; ++k) EXPECT_EQ(diff->a[k], 0.0);
  Smat R1 = random_smat(25, 0, 0.2, 1), R2 = random_smat(25, 0, 0.2, 2);
  Smat rd(smat_sub(R1.get(), R2.get()));
  // Each position is the result of one subtraction, so the dense reference rounds identically and
  // exact equality is justified.
  EXPECT_EQ(dense(rd.get()), dense_sum(dense(R1.get()), dense(R2.get()), -1.0));
  EXPECT_TRUE(rows_sorted(rd.get()));
  Smat wrong = make_smat(3, 3, 0, {{}, {}, {}});
  err_of([&] { EXPECT_EQ(smat_add(S1.get(), wrong.get()), nullptr); });
}

TEST_F(VantSmatOps, StructureEquality) {
  Smat S = small_symmetric();
  Smat F(smat_copy_full_structure(S.get(), 1, nullptr));
  // Patterns are compared as if written out in full, so upper storage equals its full copy. G
  // lacks (1, 0), which S implies, and therefore differs.
  EXPECT_EQ(smat_equal_structure(S.get(), F.get()), 1);
  Smat G = make_smat(2, 2, 0, {{{0, 1.0}, {1, 1.0}}, {{1, 1.0}}});
  EXPECT_EQ(smat_equal_structure(S.get(), G.get()), 0);
  Smat other = make_smat(2, 3, 0, {{}, {}});
  EXPECT_EQ(smat_equal_structure(G.get(), other.get()), 0);
}

TEST_F(VantSmatOps, ProductsOfMatrices) {
  // A 1x2 times a 2x1 whose products cancel keeps the entry, value 0.
  Smat A = make_smat(1, 2, 0, {{{0, 1.0}, {1, 1.0}}});
  Smat B = make_smat(2, 1, 0, {{{0, 2.0}}, {{0, -2.0}}});
  Smat C(smat_matmul(A.get(), B.get()));
  ASSERT_EQ(C->ia[1], 1);
  EXPECT_EQ(C->a[0], 0.0);
  Smat R1 = random_smat(30, 0, 0.3, 3), R2 = random_smat(30, 0, 0.3, 4), R3 = random_smat(30, 0, 0.1, 5);
  // Plain triple loop used as the reference. It takes the result width from b[0], so b needs at
  // least one row.
  const auto mul = [](const Dense& a, const Dense& b) {
    Dense c(a.size(), std::vector<double>(b[0].size(), 0.0));
    for (std::size_t i = 0; i < a.size(); ++i)
      for (std::size_t k = 0; k < b.size(); ++k)
        for (std::size_t j = 0; j < b[0].size(); ++j) c[i][j] += a[i][k] * b[k][j];
    return c;
  };
  // The tolerance is absolute. The reference for three factors multiplies the last two first, so
  // its rounding may differ from that of the library.
  const auto near = [](const Dense& a, const Dense& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
      for (std::size_t j = 0; j < a[i].size(); ++j)
        if (std::fabs(a[i][j] - b[i][j]) > 1e-10) return false;
    return true;
  };
  Smat P(smat_matmul(R1.get(), R2.get()));
  EXPECT_TRUE(rows_sorted(P.get()));
  EXPECT_TRUE(near(dense(P.get()), mul(dense(R1.get()), dense(R2.get()))));
  Smat P3(smat_matmul3(R1.get(), R2.get(), R3.get()));
  EXPECT_TRUE(near(dense(P3.get()), mul(dense(R1.get()), mul(dense(R2.get()), dense(R3.get())))));
  Smat R3t(smat_copy_trans(R3.get()));
  // The third factor is passed untransposed and the function applies the transpose itself. The
  // reference gets it from a separate transposed copy.
  Smat Pt(smat_matmul3_ABCt(R1.get(), R2.get(), R3.get()));
  EXPECT_TRUE(near(dense(Pt.get()), mul(dense(R1.get()), mul(dense(R2.get()), dense(R3t.get())))));
  Smat S = small_symmetric();
  err_of([&] { EXPECT_EQ(smat_matmul(S.get(), R1.get()), nullptr); });  // symmetric refused
}

TEST_F(VantSmatOps, Equality) {
  Smat S = small_symmetric();
  Smat F(smat_copy_full_structure(S.get(), 1, nullptr));
  EXPECT_EQ(smat_equal(S.get(), F.get()), 1);
  EXPECT_EQ(smat_equal(F.get(), S.get()), 1);
  Smat G1 = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 2.0}}});
  // Values decide, not patterns: a stored 0 equals a position that is not stored. There is no
  // tolerance either, since a change of 1e-12 below already makes the matrices unequal.
  Smat G2 = make_smat(2, 2, 0, {{{0, 1.0}, {1, 0.0}}, {{1, 2.0}}});  // an explicit zero
  EXPECT_EQ(smat_equal(G1.get(), G2.get()), 1);
  G2->a[0] = 1.0 + 1e-12;
  EXPECT_EQ(smat_equal(G1.get(), G2.get()), 0);
}

TEST_F(VantSmatOps, ScalingsAndDiagonalUpdates) {
  Smat A = make_smat(2, 3, 0, {{{0, 1.0}, {2, 2.0}}, {{1, 3.0}}});
  Vec u = real_vec({2, 3}), v = real_vec({1, 10, 100});
  smat_scale(A.get(), u.get(), v.get());
  // Each entry is multiplied by u[i] * v[j]: 1*2*1 = 2, 2*2*100 = 400 and 3*3*10 = 90.
  EXPECT_EQ(std::vector<double>(A->a, A->a + 3), (std::vector<double>{2, 400, 90}));
  smat_scale_scalar(A.get(), 0.5);
  EXPECT_EQ(std::vector<double>(A->a, A->a + 3), (std::vector<double>{1, 200, 45}));
  smat_scale_left(A.get(), u.get());
  EXPECT_EQ(std::vector<double>(A->a, A->a + 3), (std::vector<double>{2, 400, 135}));
  smat_add_r2(A.get(), u.get(), v.get());
  // Here u[i] + v[j] is added to the stored entries, not the product: 2+2+1 = 5, 400+2+100 = 502
  // and 135+3+10 = 148.
  EXPECT_EQ(std::vector<double>(A->a, A->a + 3), (std::vector<double>{5, 502, 148}));
  Vec zu = real_vec({0, std::log(2.0)}), zv = real_vec({0, 0, 0});
  smat_scale_exp(A.get(), zu.get(), zv.get());
  EXPECT_EQ(A->a[0], 5.0);
  EXPECT_EQ(A->a[1], 502.0);
  // The factor is exp(u[i] + v[j]), which is 1 for row 0 and 2 for row 1. It passes through log
  // and exp, so 148 * 2 is compared with a small rounding allowance.
  EXPECT_DOUBLE_EQ(A->a[2], 296.0);
  Vec bad = real_vec({1});
  err_of([&] { smat_scale(A.get(), bad.get(), v.get()); });
  EXPECT_EQ(A->a[0], 5.0);

  Smat D = make_smat(3, 3, 0, {{{0, 2.0}}, {{0, 1.0}}, {{2, 4.0}}});  // row 1 has no diagonal
  smat_scale_diag(D.get(), 3.0);
  smat_add_diag(D.get(), 1.0);
  // Only stored diagonals change: 2*3+1 = 7 and 4*3+1 = 13. Row 1 keeps its off-diagonal 1, and no
  // diagonal entry is inserted for it.
  EXPECT_EQ(std::vector<double>(D->a, D->a + 3), (std::vector<double>{7, 1, 13}));
  Vec dv = real_vec({10, 20});
  // The vector starts at row 1 and is scaled by 0.5. Row 1 would get 5 but has no diagonal to take
  // it, and row 2 gets 10, so 13 becomes 23.
  smat_add_diag_vec(D.get(), dv.get(), 1, 0.5);
  EXPECT_EQ(std::vector<double>(D->a, D->a + 3), (std::vector<double>{7, 1, 23}));
  err_of([&] { smat_add_diag_vec(D.get(), dv.get(), 2, 1.0); });  // v->n + ind > m
  EXPECT_EQ(D->a[2], 23.0);

  Vec diag = real_vec({2, -4});
  Smat Dm(vec_trans_matrix(diag.get()));
  Smat inv(smat_invert_diag(Dm.get()));
  EXPECT_EQ(std::vector<double>(inv->a, inv->a + 2), (std::vector<double>{0.5, -0.25}));
  Smat B = make_smat(2, 2, 0, {{{0, 1.0}, {1, 1.0}}, {{1, 1.0}}});
  smat_scale_diag_matrix(B.get(), Dm.get());
  // The diagonal multiplies from the left, scaling rows. Scaling columns would have given {2, -4,
  // -4}.
  EXPECT_EQ(std::vector<double>(B->a, B->a + 3), (std::vector<double>{2, 2, -4}));
}

TEST_F(VantSmatOps, InvertingADiagonalMatrixWithAMissingDiagonalIsRefused) {
  Smat D = make_smat(3, 3, 1, {{{0, 2.0}}, {}, {{2, 4.0}}});
  EXPECT_EQ(smat_invert_diag(D.get()), nullptr);
  EXPECT_NE(log().find("ERROR: smat_invert_diag: row 1"), std::string::npos) << log();
}

TEST_F(VantSmatOps, Norms) {
  Smat S = small_symmetric();
  // The stored off-diagonal 2 counts twice: 1 + 4 + 4 + 9 = 18. The other norms of S likewise use
  // the full matrix, for example 2 + 3 = 5 for row 1.
  EXPECT_DOUBLE_EQ(smat_frobenius_norm(S.get()), std::sqrt(18.0));
  EXPECT_EQ(smat_inf_norm(S.get()), 5.0);
  EXPECT_EQ(smat_1_norm(S.get()), 5.0);
  Vec c1(smat_col_1_norms(S.get()));
  EXPECT_EQ(values(c1.get()), (std::vector<double>{3, 5}));
  Vec ci(smat_col_inf_norms(S.get()));
  EXPECT_EQ(values(ci.get()), (std::vector<double>{2, 3}));
  Vec ri(smat_row_inf_norms(S.get()));
  EXPECT_EQ(values(ri.get()), (std::vector<double>{2, 3}));
  Smat G = make_smat(3, 2, 0, {{{0, 1.0}, {1, -1.0}}, {{0, 2.0}}, {}});
  EXPECT_EQ(smat_row_sum_norm(G.get()), 2.0);
  Vec r1(smat_row_1_norms(G.get()));
  // Row 0 holds 1 and -1 and gives 2, so magnitudes are summed and do not cancel. The empty row 2
  // gives 0.
  EXPECT_EQ(values(r1.get()), (std::vector<double>{2, 2, 0}));
  EXPECT_EQ(smat_inf_norm(G.get()), 2.0);
  EXPECT_EQ(smat_1_norm(G.get()), 3.0);
  err_of([&] { EXPECT_TRUE(std::isnan(smat_row_sum_norm(S.get()))); });  // general only
  Smat Z = make_cpx_smat(1, 1, 2, {{{0, {3, 4}}}});
  EXPECT_EQ(smat_frobenius_norm(Z.get()), 5.0);
  // A symmetric row without its diagonal first is refused by the column sums.
  Smat bad = make_smat(2, 2, 1, {{{1, 1.0}}, {{1, 1.0}}});
  const std::string err = err_of([&] { EXPECT_EQ(smat_col_1_norms(bad.get()), nullptr); });
  EXPECT_NE(err.find("Assertion `A->ja[j] == i' failed."), std::string::npos);
}

}  // namespace
