// The preconditioners behind the iterative mode: ILUC (exact on a
// diagonal, zero pivots perturbed and counted, an accurate factorization
// of a general matrix), STPIV (a 2x2 pivot where no 1x1 will do) and
// MILDLT (direct on a copy, one level plus a direct Schur solve, a set-up
// at phase 22 that keeps level 0's ordering and scaling).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "iterative/precond/ilu/vant_ilu.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "vant_fixture.hpp"

namespace {

using namespace vant_test;
namespace vv = velquor::vant;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

class VantIluMildlt : public VantTest {};

/// ||x - y|| / ||y||.
double rel_diff(const vec* x, const std::vector<double>& y) {
  double d = 0, n = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    d += (x->v[i] - y[i]) * (x->v[i] - y[i]);
    n += y[i] * y[i];
  }
  return std::sqrt(d / n);
}

TEST_F(VantIluMildlt, ILUCOnADiagonalKeepsNoOffDiagonalEntryAndPerturbsAZeroPivot) {
  Smat A = make_smat(4, 4, 0, {{{0, 2.0}}, {{1, -4.0}}, {{2, 0.0}}, {{3, 8.0}}});
  PreconPtr P(vv::precon_iluc_create_param(0, 1, 0.01, 4.0, 1e-3));
  clear_log();
  ASSERT_EQ(vv::precon_iluc_setup(P.get(), A.get()), 1);
  const std::string text = log();
  EXPECT_NE(text.find("L: 0,  U: 0"), std::string::npos) << text;
  EXPECT_NE(text.find("Perturbed entries:                  1"), std::string::npos) << text;
  // The zero pivot became -dpar[2]: the preconditioner divides by it.
  Vec b(real_vec({2.0, 4.0, 1.0, 8.0}));
  Vec x(vv::precon_iluc(nullptr, P.get(), b.get()));
  ASSERT_NE(x, nullptr);
  EXPECT_NEAR(x->v[0], 1.0, 1e-14);
  EXPECT_NEAR(x->v[1], -1.0, 1e-14);
  EXPECT_NEAR(x->v[2], -1.0 / 1e-3, 1e-9);
  EXPECT_NEAR(x->v[3], 1.0, 1e-14);
}

TEST_F(VantIluMildlt, ILUCWithoutDroppingInvertsAGeneralMatrix) {
  Smat A = random_smat(40, 0, 0.15, 7);
  PreconPtr P(vv::precon_iluc_create_param(0, 1, 0.0, 100.0, 1e-16));
  ASSERT_EQ(vv::precon_iluc_setup(P.get(), A.get()), 1);
  std::vector<double> xs(40);
  for (int i = 0; i < 40; ++i) xs[i] = std::cos(i + 1.0);
  Vec xv(real_vec(xs));
  Vec b(smat_vecmul(nullptr, A.get(), xv.get()));
  Vec x(vv::precon_iluc(nullptr, P.get(), b.get()));
  ASSERT_NE(x, nullptr);
  EXPECT_LT(rel_diff(x.get(), xs), 1e-10);
}

TEST_F(VantIluMildlt, StpivTakesOneTwoByTwoPivotOnAZeroDiagonal) {
  Smat A = make_smat(2, 2, 1, {{{0, 0.0}, {1, 1.0}}, {{1, 0.0}}});
  PreconPtr P(vv::precon_ildlt_stpiv_create_param(0, 2, 1, 1, 0, nullptr, 0.0, 1e-8, 0.1, 10.0, nullptr, 0));
  vv::precon_ildlt_stpiv_setup(P.get(), A.get());
  auto* info = static_cast<ildlt_piv_info*>(P->M);
  ASSERT_NE(info->pivots_2x2, nullptr);
  EXPECT_TRUE(bitvec_is_set(info->pivots_2x2, 0));
  EXPECT_TRUE(bitvec_is_set(info->pivots_2x2, 1));
  EXPECT_EQ(info->L->ia[info->L->m], 0);  // nothing below the block
  EXPECT_EQ(info->pos_eig, 1u);           // eigenvalues +1 and -1
  EXPECT_EQ(info->neg_eig, 1u);
  Vec b(real_vec({3.0, 5.0}));
  Vec x(vv::precon_ildlt_stpiv_apply(nullptr, P.get(), b.get()));
  EXPECT_NEAR(x->v[0], 5.0, 1e-14);
  EXPECT_NEAR(x->v[1], 3.0, 1e-14);
}

/// An indefinite symmetric test matrix (upper storage): a 2D Laplacian on
/// k x k shifted by -sigma.
Smat shifted_laplacian(int k, double sigma) {
  std::vector<Row> rows(k * k);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      Row& r = rows[i * k + j];
      r.emplace_back(i * k + j, 4.0 - sigma);
      if (j + 1 < k) r.emplace_back(i * k + j + 1, -1.0);
      if (i + 1 < k) r.emplace_back((i + 1) * k + j, -1.0);
    }
  return make_smat(k * k, k * k, 1, rows);
}

PreconPtr mildlt(int max_levels, int min_level_size) {
  return PreconPtr(vv::precon_mildlt_create_param(1, 3, max_levels, min_level_size, 1, 0, 50.0, 4.0, 0.01, 0.01, 1e-8,
                                                  0.616, nullptr, 3, 2, 1, 0));
}

TEST_F(VantIluMildlt, MildltLevelsFollowTheLevelLimit) {
  Smat A = shifted_laplacian(12, 0.3);
  const std::vector<double> before = std::vector<double>(A->a, A->a + A->ia[A->m]);
  std::vector<double> xs(A->m);
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = 1.0 + std::sin(0.3 * i);
  Vec xv(real_vec(xs));
  Vec b(smat_vecmul(nullptr, A.get(), xv.get()));
  // One level: the direct solver on a copy, an exact solve.
  {
    PreconPtr P = mildlt(1, 10);
    ASSERT_EQ(vv::precon_mildlt_setup(P.get(), A.get()), 1);
    auto* mi = static_cast<mildlt_info*>(P->M);
    EXPECT_EQ(mi->nlevels, 1);
    EXPECT_NE(mi->levels[0].direct, nullptr);
    EXPECT_NE(mi->levels[0].level_matrix, A.get());
    EXPECT_EQ(std::vector<double>(A->a, A->a + A->ia[A->m]), before);
    Vec x(vv::precon_mildlt_apply(nullptr, P.get(), b.get()));
    EXPECT_LT(rel_diff(x.get(), xs), 1e-10);
  }
  // Two levels: one incomplete level and the direct solve of its Schur
  // complement.
  {
    PreconPtr P = mildlt(2, 10);
    ASSERT_EQ(vv::precon_mildlt_setup(P.get(), A.get()), 1);
    auto* mi = static_cast<mildlt_info*>(P->M);
    EXPECT_EQ(mi->nlevels, 2);
    EXPECT_NE(mi->levels[0].fact, nullptr);
    EXPECT_EQ(mi->levels[0].direct, nullptr);
    EXPECT_NE(mi->levels[1].direct, nullptr);
    EXPECT_EQ(mi->levels[0].n_fact + mi->levels[0].n_schur, A->m);
    EXPECT_EQ(mi->levels[1].level_matrix->m, mi->levels[0].n_schur);
    EXPECT_EQ(std::vector<double>(A->a, A->a + A->ia[A->m]), before);
    Vec x(vv::precon_mildlt_apply(nullptr, P.get(), b.get()));
    EXPECT_LT(rel_diff(x.get(), xs), 0.5);  // an approximate inverse
  }
}

TEST_F(VantIluMildlt, MildltRefusesGeneralStorageAndSaysWhy) {
  // The shifted Laplacian with both triangles stored (sym = 0): the set-up
  // returns 0, with the condition and a line that names the cause on
  // standard error (and the cause in the log), and a method given the object
  // is refused.  It used to end with the bare condition "A->sym".  The same
  // matrix as its upper triangle is set up and applied.
  const Smat upper = shifted_laplacian(8, 0.3);
  std::vector<Row> rows(upper->m);
  for (uint32_t i = 0; i < upper->m; ++i)
    for (int32_t k = upper->ia[i]; k < upper->ia[i + 1]; ++k) {
      const int j = upper->ja[k];
      rows[i].emplace_back(j, upper->a[k]);
      if (j != static_cast<int>(i)) rows[j].emplace_back(static_cast<int>(i), upper->a[k]);
    }
  for (Row& r : rows) std::sort(r.begin(), r.end());
  const Smat full = make_smat(upper->m, upper->n, 0, rows);
  for (bool by_name : {true, false}) {
    SCOPED_TRACE(by_name ? "by name" : "by its parameters");
    PreconPtr P = by_name ? PreconPtr(precon_new_by_name("MILDLT")) : mildlt(2, 10);
    clear_log();
    int ok = 1;
    const std::string err = err_of([&] { ok = precon_setup(P.get(), full.get()); });
    EXPECT_EQ(ok, 0);
    EXPECT_NE(err.find("Assertion `A->sym' failed."), std::string::npos) << err;
    EXPECT_NE(err.find("MILDLT needs a (real or complex) symmetric matrix in symmetric storage"), std::string::npos)
        << err;
    EXPECT_NE(log().find("This record has sym = 0 (general storage)."), std::string::npos) << log();
    Vec b(vec_new(full->m));
    for (uint32_t i = 0; i < full->m; ++i) b->v[i] = 1.0;
    Vec x(vec_new_zero(full->m, 0));
    Solver info{};
    err_of([&] { solve_gmres_param(full.get(), x.get(), nullptr, b.get(), P.get(), 50, 1e-8, 50, 0, 20, &info); });
    EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
    ASSERT_EQ(precon_setup(P.get(), upper.get()), 1);
    Vec y(precon_solve(nullptr, P.get(), b.get()));
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(std::isfinite(vec_euclid_norm(y.get())));
  }
}

TEST_F(VantIluMildlt, SetupAtPhase22KeepsLevelZerosOrderingAndScaling) {
  Smat A = shifted_laplacian(12, 0.3);
  PreconPtr P = mildlt(4, 10);
  P->phase = 12;
  ASSERT_EQ(vv::precon_mildlt_setup(P.get(), A.get()), 1);
  auto* mi = static_cast<mildlt_info*>(P->M);
  ASSERT_GE(mi->nlevels, 2);
  perm* p0 = mi->levels[0].perm;
  vec* s0 = mi->levels[0].scaling;
  ASSERT_NE(p0, nullptr);
  ASSERT_NE(s0, nullptr);
  const std::vector<double> scaling = values(s0);
  // New values on the same pattern: at phase 22 level 0 keeps what it had.
  for (uint32_t k = 0; k < A->ia[A->m]; ++k) A->a[k] *= (k % 3 == 0 ? 1.5 : 0.75);
  P->phase = 22;
  ASSERT_EQ(vv::precon_mildlt_setup(P.get(), A.get()), 1);
  // (the permutation object is the one the previous factorization left,
  // which this one refines further by its own postponements)
  EXPECT_EQ(mi->levels[0].perm, p0);
  EXPECT_EQ(mi->levels[0].scaling, s0);
  EXPECT_EQ(values(mi->levels[0].scaling), scaling);
  EXPECT_TRUE(perm_is_consistent(mi->levels[0].perm));
  // At phase 12 they are computed again for the new values.
  P->phase = 12;
  ASSERT_EQ(vv::precon_mildlt_setup(P.get(), A.get()), 1);
  EXPECT_NE(values(mi->levels[0].scaling), scaling);
}

TEST_F(VantIluMildlt, ILUCApplyIsScalingPermutationsAndTheFactorSolves) {
  // The apply moves each entry once through both permutations; it must give
  // what the scaling, the two permutations, the LDU solves, the inverse
  // ordering and the column scaling give one after the other.
  Smat A = random_smat(60, 0, 0.12, 11);
  PreconPtr P(vv::precon_iluc_create_param(0, 1, 0.01, 4.0, 1e-3));
  ASSERT_EQ(vv::precon_iluc_setup(P.get(), A.get()), 1);
  const auto* sc = static_cast<const ilu_scaling*>(P->scaling_record);
  ASSERT_EQ(sc->use_scaling, 1);
  ASSERT_NE(sc->ordering_perm, nullptr);
  std::vector<double> bs(A->m);
  for (uint32_t i = 0; i < A->m; ++i) bs[i] = std::sin(1.0 + i);
  Vec b(real_vec(bs));
  Vec y(vec_copy(nullptr, b.get()));
  vec_scale_vec(y.get(), sc->row_scaling);
  vec_permute(y.get(), sc->matching_perm);
  vec_permute(y.get(), sc->ordering_perm);
  Vec expected(vec_new(A->m));
  vv::ldu_fw_bw_solve_ldu(static_cast<const ldu*>(P->M), expected.get(), y.get());
  vec_permute_inverse(expected.get(), sc->ordering_perm);
  vec_scale_vec(expected.get(), sc->col_scaling);
  Vec x(vv::precon_iluc(nullptr, P.get(), b.get()));
  EXPECT_EQ(values(x.get()), values(expected.get()));
  // In place (x and b one vector) as well.
  Vec inplace(vec_copy(nullptr, b.get()));
  ASSERT_EQ(vv::precon_iluc(inplace.get(), P.get(), inplace.get()), inplace.get());
  EXPECT_EQ(values(inplace.get()), values(expected.get()));
}

TEST_F(VantIluMildlt, MildltApplyOfALevelThatPostponesNothing) {
  // A level whose factorization postponed no row ends the hierarchy; its
  // apply hands the scaling and the permutation to the factor's solves.  It
  // must give what scaling, permutation, the L D L^T solves, the inverse
  // permutation and the scaling give one after the other.
  Smat A = shifted_laplacian(14, -2.0);  // diagonally dominant: no delays
  PreconPtr P = mildlt(4, 10);
  ASSERT_EQ(vv::precon_mildlt_setup(P.get(), A.get()), 1);
  auto* mi = static_cast<mildlt_info*>(P->M);
  ASSERT_EQ(mi->nlevels, 1);
  const mildlt_level& lv = mi->levels[0];
  ASSERT_NE(lv.fact, nullptr);
  ASSERT_EQ(lv.n_schur, 0u);
  ASSERT_NE(lv.scaling, nullptr);
  std::vector<double> bs(A->m);
  for (uint32_t i = 0; i < A->m; ++i) bs[i] = std::cos(0.5 + i);
  Vec b(real_vec(bs));
  Vec y(vv::vec_copy_scale_vec(nullptr, b.get(), lv.scaling));
  vec_permute(y.get(), lv.perm);
  Vec expected(vec_new(A->m));
  vv::ildlt_stpiv_fw_bw_solve_ldlt(lv.fact, expected.get(), y.get(), nullptr);
  vec_permute_inverse(expected.get(), lv.perm);
  vec_scale_vec(expected.get(), lv.scaling);
  Vec x(vv::precon_mildlt_apply(nullptr, P.get(), b.get()));
  EXPECT_EQ(values(x.get()), values(expected.get()));
  Vec inplace(vec_copy(nullptr, b.get()));
  ASSERT_EQ(vv::precon_mildlt_apply(inplace.get(), P.get(), inplace.get()), inplace.get());
  EXPECT_EQ(values(inplace.get()), values(expected.get()));
}

}  // namespace
