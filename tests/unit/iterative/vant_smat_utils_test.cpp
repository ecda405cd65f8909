// Sparsification, filtering, scalings, block condensation, constraint-block
// size and the symmetric block-diagonal utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

class VantSmatUtils : public VantTest {};

/// Row sums of the full (mirrored) matrix.
std::vector<double> full_row_sums(const smat* A) {
  const Dense d = dense(A);
  std::vector<double> s(A->m, 0.0);
  for (uint32_t i = 0; i < A->m; ++i)
    for (uint32_t j = 0; j < A->n; ++j) s[i] += d[i][j];
  return s;
}

TEST_F(VantSmatUtils, FilterDropsSmallOffDiagonalEntriesOnly) {
  // An explicit zero off the diagonal goes, one on the diagonal stays.
  Smat A = make_smat(3, 3, 0, {{{0, 0.0}, {1, 0.0}, {2, 1e-3}}, {{1, 2.0}}, {{0, -5.0}, {2, 3.0}}});
  smat_filter(A.get(), 0.0);
  EXPECT_EQ(pattern(A.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {1, 1}, {2, 0}, {2, 2}}));
  EXPECT_EQ(A->nnz, 5u);
  EXPECT_NE(log().find("Matrix has 5 from 6 non-zero values left ( 83.3%)."), std::string::npos);
  smat_filter(A.get(), 1e-2);
  EXPECT_EQ(pattern(A.get()), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}, {2, 2}}));
  EXPECT_EQ(A->a[2], -5.0);
  clear_log();
  smat_filter(A.get(), 1e-2);
  EXPECT_NE(log().find("(100.0%)"), std::string::npos);
  // Complex values are measured by their modulus.
  Smat C = make_cpx_smat(2, 2, 2, {{{0, {1, 0}}, {1, {0.3, 0.4}}}, {{0, {0.1, 0.0}}, {1, {1, 0}}}});
  smat_filter(C.get(), 0.45);
  EXPECT_EQ(pattern(C.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}}));
}

TEST_F(VantSmatUtils, ThresholdSparsificationWithCompensation) {
  Smat A = random_smat(12, 0, 0.4, 3);
  for (uint32_t i = 0; i < 12; ++i) {  // positive diagonal
    const int32_t k = [&] {
      for (int32_t e = A->ia[i]; e < A->ia[i + 1]; ++e)
        if (A->ja[e] == static_cast<int32_t>(i)) return e;
      return -1;
    }();
    ASSERT_GE(k, 0);
    A->a[k] = 10.0 + i;
  }
  Smat keep(smat_copy(A.get()));
  smat_sparsify_thresh_diag(keep.get(), 0, 0.0);
  EXPECT_TRUE(smat_equal(keep.get(), A.get()));
  // A huge threshold with compensation: each row becomes its diagonal plus
  // the sum of its off-diagonal values.
  Smat all(smat_copy(A.get()));
  const Dense d = dense(A.get());
  smat_sparsify_thresh_diag(all.get(), 1, 1e300);
  ASSERT_EQ(all->nnz, 12u);
  for (uint32_t i = 0; i < 12; ++i) {
    double row = 0;
    for (uint32_t j = 0; j < 12; ++j) row += d[i][j];
    EXPECT_EQ(all->ja[i], static_cast<int32_t>(i));
    EXPECT_NEAR(all->a[i], row, 1e-12);
  }
  // A row without its diagonal is refused, the matrix untouched.
  Smat nod = make_smat(2, 2, 0, {{{1, 1.0}}, {{1, 2.0}}});
  smat_sparsify_thresh_diag(nod.get(), 1, 1.0);
  EXPECT_EQ(nod->nnz, 2u);
}

TEST_F(VantSmatUtils, CompensatedSymmetricSparsificationKeepsATarget) {
  Smat A = random_smat(15, 1, 0.5, 4);
  std::vector<double> ts(15);
  for (int i = 0; i < 15; ++i) ts[i] = 0.5 + 0.1 * i;
  for (const bool ones : {true, false}) {
    Smat B(smat_copy(A.get()));
    Vec t(vec_new(15));
    for (int i = 0; i < 15; ++i) t->v[i] = ones ? 1.0 : ts[i];
    Vec before(smat_vecmul(nullptr, B.get(), t.get()));
    smat_sparsify_compens_sym(B.get(), t.get(), 0.05);
    EXPECT_LT(B->nnz, A->nnz);
    Vec after(smat_vecmul(nullptr, B.get(), t.get()));
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(after->v[i], before->v[i], 1e-12);
    if (ones) {
      const std::vector<double> s0 = full_row_sums(A.get()), s1 = full_row_sums(B.get());
      for (int i = 0; i < 15; ++i) EXPECT_NEAR(s1[i], s0[i], 1e-12);
    }
  }
  // Complex symmetric: A t is kept with complex products.
  Smat C = make_cpx_smat(3, 3, 3, {{{0, {4, 1}}, {1, {0.01, 0.02}}, {2, {1, -1}}}, {{1, {5, 0}}, {2, {0.01, 0}}}, {{2, {3, 2}}}});
  Vec t = cpx_vec({{1, 0.5}, {2, -1}, {0.5, 0.25}});
  Vec before(smat_vecmul(nullptr, C.get(), t.get()));
  smat_sparsify_compens_sym(C.get(), t.get(), 0.1);
  EXPECT_EQ(C->nnz, 3u);  // every coupling is small against the diagonals
  Vec after(smat_vecmul(nullptr, C.get(), t.get()));
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(after->v[k], before->v[k], 1e-13);
  // A zero target would divide by zero: refused before anything moves.
  Vec zero(vec_new_zero(3, 1));
  const uint32_t nnz = C->nnz;
  smat_sparsify_compens_sym(C.get(), zero.get(), 1e9);
  EXPECT_EQ(C->nnz, nnz);
}

TEST_F(VantSmatUtils, ScalingsSimplificationsAndMaxima) {
  Smat A = make_smat(2, 2, 0, {{{0, 4.0}, {1, -9.0}}, {{0, 1.0}, {1, 16.0}}});
  Vec d(smat_get_diag_scaling(A.get()));
  EXPECT_EQ(values(d.get()), (std::vector<double>{0.5, 0.25}));
  Vec r(smat_get_inf_norm_scaling(A.get()));
  EXPECT_EQ(values(r.get()), (std::vector<double>{1.0 / 3, 0.25}));
  EXPECT_EQ(smat_maxval(A.get()), 16.0);
  Smat R = make_smat(2, 3, 0, {{{0, 1.0}}, {{2, 1.0}}});
  EXPECT_EQ(smat_get_diag_scaling(R.get()), nullptr);  // not square
  Smat S(smat_copy(A.get()));
  smat_simplify(S.get());
  EXPECT_EQ(std::vector<double>(S->a, S->a + 4), (std::vector<double>{100, -1, -1, 100}));
  smat_simplify_ident(S.get(), 1, 7.0);
  EXPECT_EQ(std::vector<double>(S->a, S->a + 4), (std::vector<double>{7, 0, -1, 100}));
  Smat E = make_smat(2, 2, 0, {{}, {}});
  EXPECT_EQ(smat_maxval(E.get()), 0.0);
}

TEST_F(VantSmatUtils, BlockCondensationByMaxima) {
  // Block size 1 gives A without its explicit zeros.
  Smat A = make_smat(3, 3, 0, {{{0, 2.0}, {1, 0.0}}, {{1, -3.0}, {2, 1.0}}, {{0, 0.0}, {2, 5.0}}});
  Smat C1(smat_block_condense_max(A.get(), 1));
  EXPECT_EQ(pattern(C1.get()), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {1, 2}, {2, 2}}));
  // Equal magnitudes of opposite sign in one block: the later one wins.
  Smat B = make_smat(4, 4, 0,
                     {{{0, 1.0}, {1, 2.0}, {3, 0.5}}, {{0, -2.0}, {1, 1.0}}, {{2, 4.0}}, {{2, 0.0}, {3, -7.0}}});
  Smat C2(smat_block_condense_max(B.get(), 2));
  ASSERT_EQ(C2->m, 2u);
  EXPECT_EQ(pattern(C2.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(C2->a[0], -2.0);
  EXPECT_EQ(C2->a[1], 0.5);
  EXPECT_EQ(C2->a[2], -7.0);
  EXPECT_EQ(smat_block_condense_max(B.get(), 3), nullptr);  // 3 does not divide 4
}

TEST_F(VantSmatUtils, ConstraintSizeAndLeadingBlockDiagonalization) {
  // A 5 x 5 saddle point: the last 2 rows couple left of the diagonal and
  // store an explicit zero diagonal.
  Smat K = make_smat(5, 5, 0,
                     {{{0, 4.0}, {3, 1.0}}, {{1, 4.0}, {4, 1.0}}, {{2, 4.0}, {3, 1.0}},
                      {{0, 1.0}, {2, 1.0}, {3, 0.0}}, {{1, 1.0}, {4, 0.0}}});
  EXPECT_EQ(smat_guess_constraint_size(K.get()), 2);
  EXPECT_NE(log().find("Constraint size:  2"), std::string::npos);
  Smat L = laplacian_2d(3);
  EXPECT_EQ(smat_guess_constraint_size(L.get()), 0);
  // The last row alone is never tested.
  Smat Z = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 0.0}}});
  EXPECT_EQ(smat_guess_constraint_size(Z.get()), 0);

  Smat D0(smat_diagonalize_11(K.get(), 0));
  EXPECT_EQ(pattern(D0.get()), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  Smat D2(smat_diagonalize_11(K.get(), 2));
  EXPECT_EQ(pattern(D2.get()).size(), K->nnz);  // only couplings into the last block left of it
  Smat D5(smat_diagonalize_11(K.get(), 5));
  EXPECT_TRUE(smat_equal(D5.get(), K.get()));
}

TEST_F(VantSmatUtils, PreciousRowsAndProfile) {
  vant_debug_set_level(2);
  Smat A = make_smat(3, 3, 1, {{{0, 1e-12}, {1, 1.0}}, {{1, 2.0}, {2, 1.0}}, {{2, 1e-10}}});
  bitvec* b = smat_get_precious_rows(A.get(), 1, 1e-8);
  ASSERT_NE(b, nullptr);
  // Row 0 has only its diagonal in the lower part (count 1), row 2 has two.
  EXPECT_TRUE(bitvec_is_set(b, 0));
  EXPECT_FALSE(bitvec_is_set(b, 1));
  EXPECT_FALSE(bitvec_is_set(b, 2));
  bitvec_release(b);
  EXPECT_NE(log().find("Number of potentially precious rows:  1"), std::string::npos);
  smat_profile_matrix(A.get());
  EXPECT_NE(log().find("Need "), std::string::npos);
  // All off-diagonal magnitudes equal: no spread, no division by zero.
  clear_log();
  Smat L = laplacian_2d(3);
  smat_profile_matrix(L.get());
  EXPECT_NE(log().find("Dropping threshold might be"), std::string::npos);
}

TEST_F(VantSmatUtils, SymmetricBlockDiagonals) {
  // 7 x 7 symmetric: blocks of 5 and 2 rows.
  Smat A = random_smat(7, 1, 1.0, 5);
  Smat B(smat_get_sym_block_diag(A.get()));
  for (uint32_t i = 0; i < 7; ++i)
    for (int32_t k = B->ia[i]; k < B->ia[i + 1]; ++k) EXPECT_EQ(B->ja[k] / 5, static_cast<int32_t>(i) / 5);
  EXPECT_EQ(B->nnz, 15u + 3u);

  // Inverse square root of [[4, 0], [0, 9]] stored with its explicit zero.
  Smat D = make_smat(2, 2, 1, {{{0, 4.0}, {1, 0.0}}, {{1, 9.0}}});
  Smat R(smat_invroot_sym_block_diag(D.get()));
  ASSERT_NE(R, nullptr);
  EXPECT_NEAR(R->a[0], 0.5, 1e-15);
  EXPECT_NEAR(R->a[1], 0.0, 1e-15);
  EXPECT_NEAR(R->a[2], 1.0 / 3.0, 1e-15);

  // Blocks 2 and 1 and 2: the inverse, block by block, against the dense one;
  // and the inverse square root squared times the block is the identity.
  Smat M = make_smat(5, 5, 1,
                     {{{0, 2.0}, {1, 1.0}}, {{1, 3.0}}, {{2, -4.0}}, {{3, 5.0}, {4, 2.0}}, {{4, 1.0}}});
  Smat I(smat_inv_sym_block_diag(M.get()));
  const Dense m = dense(M.get()), inv = dense(I.get());
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      double s = 0;
      for (int k = 0; k < 5; ++k) s += m[i][k] * inv[k][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  Smat P = make_smat(3, 3, 1, {{{0, 2.0}, {1, 1.0}}, {{1, 3.0}}, {{2, 4.0}}});
  Smat Q(smat_invroot_sym_block_diag(P.get()));
  const Dense p = dense(P.get()), q = dense(Q.get());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) s += q[i][k] * p[k][l] * q[l][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  // A block row that does not store its block's full upper triangle is refused.
  Smat bad = make_smat(2, 2, 1, {{{0, 1.0}}, {{1, 1.0}}});
  Smat gap = make_smat(3, 3, 1, {{{0, 1.0}, {2, 1.0}}, {{1, 1.0}}, {{2, 1.0}}});
  Smat ok(smat_inv_sym_block_diag(bad.get()));  // two 1 x 1 blocks
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(smat_inv_sym_block_diag(gap.get()), nullptr);
}

}  // namespace
