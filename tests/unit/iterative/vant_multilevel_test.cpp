// Block matrices (sbmat, bmat), the Ruge-Stueben splitting and interpolation,
// smoothed aggregation and the three multilevel preconditioners AML, AMG
// and SMAGGR: known small results, exact solves on two levels, and the
// preconditioned CG that the hierarchies are made for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

// The coarsest levels go to the direct solver, which takes its thread count
// from OMP_NUM_THREADS.
class VantMultilevel : public VantTest {
 protected:
  void SetUp() override {
    VantTest::SetUp();
    setenv("OMP_NUM_THREADS", "1", 0);
  }
};

/// The 5-point Laplacian of a K x K grid, both triangles stored.
Smat poisson2d(int K) {
  std::vector<Row> rows(static_cast<std::size_t>(K) * K);
  for (int j = 0; j < K; ++j)
    for (int i = 0; i < K; ++i) {
      const int r = j * K + i;
      if (j > 0) rows[r].emplace_back(r - K, -1.0);
      if (i > 0) rows[r].emplace_back(r - 1, -1.0);
      rows[r].emplace_back(r, 4.0);
      if (i + 1 < K) rows[r].emplace_back(r + 1, -1.0);
      if (j + 1 < K) rows[r].emplace_back(r + K, -1.0);
    }
  return make_smat(static_cast<uint32_t>(K * K), static_cast<uint32_t>(K * K), 0, rows);
}

Vec rhs_of_ones(const smat* A) {
  Vec one(vec_new(A->n));
  for (uint32_t i = 0; i < A->n; ++i) one->v[i] = 1.0 + 0.01 * i;
  Vec b(vec_new(A->m));
  smat_gemv(const_cast<smat*>(A), one.get(), b.get(), 1.0, 0.0);
  return b;
}

// ------------------------------------------------------------ block matrices

TEST_F(VantMultilevel, BlockSizesSplitEvenlyWithTheRemainderLast) {
  Smat A = poisson2d(4);  // 16 rows
  struct Case {
    int order, nb;
    std::vector<int> sizes;
  };
  Smat T = make_smat(10, 10, 0, [] {
    std::vector<Row> r(10);
    for (int i = 0; i < 10; ++i) r[i].emplace_back(i, 1.0);
    return r;
  }());
  int* sizes = nullptr;
  const std::string out = out_of([&] { smat_find_blocks(T.get(), 3, &sizes); });
  ASSERT_NE(sizes, nullptr);
  EXPECT_EQ(std::vector<int>(sizes, sizes + 3), (std::vector<int>{3, 3, 4}));
  free(sizes);

  sbmat* S = sbmat_new_blockdim(A.get(), 3);  // 5, 5, 6
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->nb, 3);
  EXPECT_EQ(std::vector<int>(S->bsizes, S->bsizes + 3), (std::vector<int>{5, 5, 6}));
  EXPECT_EQ(S->nnz, static_cast<int>(A->ia[A->m]));
  smat* back = sbmat_to_smat(S);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(dense(back), dense(A.get()));
  smat_free(back);
  sbmat_free(S);
}

TEST_F(VantMultilevel, SbmatWithoutADiagonalBlockIsRefused) {
  // Rows 0-1 couple only to rows 2-3 and back: the diagonal blocks of the
  // 2 + 2 split are empty.
  Smat A = make_smat(4, 4, 0, {{{2, 1.0}}, {{3, 1.0}}, {{0, 1.0}}, {{1, 1.0}}});
  const int sizes[2] = {2, 2};
  sbmat* S = sbmat_new(A.get(), 2, sizes);
  ASSERT_NE(S, nullptr);
  smat* back = nullptr;
  const std::string err = err_of([&] { back = sbmat_to_smat(S); });
  EXPECT_EQ(back, nullptr);
  EXPECT_NE(log().find("Matrix has no diagonal block."), std::string::npos);
  sbmat_free(S);
}

TEST_F(VantMultilevel, BmatRoundTripKeepsExplicitZerosAtTolZero) {
  // 4 x 4 in 2 x 2 blocks, with an explicit zero stored at (0, 1).
  Smat A = make_smat(4, 4, 0,
                     {{{0, 4.0}, {1, 0.0}, {2, -1.0}}, {{0, 1.0}, {1, 5.0}}, {{0, -1.0}, {2, 6.0}}, {{3, 7.0}}});
  bmat* B = bmat_new_from_smat(A.get(), 2);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->m, 2);
  EXPECT_EQ(B->bn, 2);
  EXPECT_EQ(B->nzb, 4);  // every block of the 2 x 2 block pattern is touched
  EXPECT_EQ(bmat_check_ia(B), 1);
  EXPECT_EQ(bmat_check_ja(B), 1);
  EXPECT_EQ(bmat_equal_smat(B, A.get()), 1);

  smat* all = bmat_to_smat(B, 0.0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(dense(all), dense(A.get()));
  EXPECT_EQ(all->ia[all->m], 4 * B->nzb);  // zeros inside the stored blocks are kept
  smat* dropped = bmat_to_smat(B, 1e-12);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->ia[dropped->m], 7);  // the seven nonzero entries
  EXPECT_EQ(dense(dropped), dense(A.get()));

  // y = 2 B x + 0 y agrees with the point matrix.
  Vec x(real_vec({1, 2, 3, 4}));
  Vec y(real_vec({9, 9, 9, 9}));
  bmat_gemv(B, x.get(), y.get(), 2.0, 0.0);
  const Dense d = dense(A.get());
  for (int i = 0; i < 4; ++i) {
    double s = 0.0;
    for (int j = 0; j < 4; ++j) s += d[i][j] * x->v[j];
    EXPECT_DOUBLE_EQ(y->v[i], 2.0 * s) << i;
  }
  smat_free(all);
  smat_free(dropped);
  bmat_free(B);
}

TEST_F(VantMultilevel, BmatOfAnOrderNotAMultipleOfTheBlockIsRefused) {
  Smat A = poisson2d(3);  // 9 rows
  bmat* B = nullptr;
  err_of([&] { B = bmat_new_from_smat(A.get(), 2); });
  EXPECT_EQ(B, nullptr);
}

TEST_F(VantMultilevel, BmatReallocGrowsFromZeroCapacity) {
  for (int start : {0, 1}) {
    bmat* B = bmat_new_nzb(2, 2, 3, start, 0);
    ASSERT_NE(B, nullptr) << start;
    bmat_realloc(B, start + 1);
    EXPECT_GE(B->nzb, start + 1);
    B->a[(B->nzb - 1) * B->bn2 + B->bn2 - 1] = 1.0;  // the new room is writable
    bmat_free(B);
  }
}

// ------------------------------------------------ Ruge-Stueben coarsening

TEST_F(VantMultilevel, RugeStuebenSplitsThePathAtItsMiddle) {
  Smat S = make_smat(3, 3, 0, {{{0, 2.0}, {1, -1.0}}, {{0, -1.0}, {1, 2.0}, {2, -1.0}}, {{1, -1.0}, {2, 2.0}}});
  perm* marks = aml_coarsen_rs(S.get(), 0.25);
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(entries(marks), (std::vector<int32_t>{-2, -3, -2}));
  perm_free(marks);

  // A point without neighbours ends as a C point.
  Smat D = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 1.0}}});
  perm* lone = aml_coarsen_rs(D.get(), 0.25);
  EXPECT_EQ(entries(lone), (std::vector<int32_t>{-3, -3}));
  perm_free(lone);
}

TEST_F(VantMultilevel, FineFirstPermutations) {
  Perm marks = make_perm({-2, -3, -2});
  int nc = -1;
  perm* p = aml_get_coarsening_permutation(marks.get(), &nc);
  EXPECT_EQ(entries(p), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(nc, 1);
  perm_free(p);
  perm* pb = aml_get_block_coarsening_permutation(marks.get(), &nc, 2);
  EXPECT_EQ(entries(pb), (std::vector<int32_t>{0, 1, 4, 5, 2, 3}));
  EXPECT_EQ(nc, 2);
  perm_free(pb);
  perm* cs = aml_get_coarse_set(marks.get());
  EXPECT_EQ(entries(cs), (std::vector<int32_t>{1}));
  perm_free(cs);
}

TEST_F(VantMultilevel, DirectInterpolationWeights) {
  // Fine row: diagonal 2, -1 to a fine point (A_ff) and -1 to a coarse point.
  Smat Aff = make_smat(2, 2, 0, {{{0, 2.0}, {1, -1.0}}, {{0, -1.0}, {1, 2.0}}});
  Smat Afc = make_smat(2, 1, 0, {{{0, -1.0}}, {}});
  Vec v(real_vec({1.0, 1.0}));
  smat* P = rs_standard_interpolation(Aff.get(), Afc.get(), v.get(), 0.25, 0.5);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(pattern(P), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_DOUBLE_EQ(P->a[0], 1.0);  // alpha 2, weight -2 * (-1) / 2
  smat_free(P);

  Smat Afc2 = make_smat(2, 2, 0, {{{0, -3.0}, {1, -1.0}}, {{0, -2.0}, {1, -2.0}}});
  int count = 2;
  smat* E = exact_constant_interpolation(&count, Afc2.get(), v.get(), nullptr, nullptr, nullptr, 0.25);
  ASSERT_NE(E, nullptr);
  for (uint32_t i = 0; i < 2; ++i) {
    double s = 0.0;
    for (int32_t k = E->ia[i]; k < E->ia[i + 1]; ++k) s += E->a[k];
    EXPECT_NEAR(s, 1.0, 1e-15) << i;
  }
  smat_free(E);
}

TEST_F(VantMultilevel, BlockInterpolationOfStrongAndWeakCouplings) {
  // One fine 2 x 2 block row: diagonal block 4 I, one coarse block c I.
  // Strong (c = -2, norm 2 >= 0.25 * 4): the weight -A_II^-1 A_IK = I / 2.
  // Weak (c = -0.1): no weight, the rows stay empty and the set-up goes on.
  Smat Aff = make_smat(2, 2, 0, {{{0, 4.0}}, {{1, 4.0}}});
  Vec v(real_vec({4.0}));
  for (double c : {-2.0, -0.1}) {
    Smat Afc = make_smat(2, 2, 0, {{{0, c}}, {{1, c}}});
    smat* P = amg_block_interpolation(Aff.get(), Afc.get(), v.get(), 2, 0.25);
    ASSERT_NE(P, nullptr) << c;
    EXPECT_EQ(P->m, 2u);
    EXPECT_EQ(P->n, 2u);
    if (c == -2.0) {
      EXPECT_EQ(pattern(P), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
      EXPECT_DOUBLE_EQ(P->a[0], 0.5);
      EXPECT_DOUBLE_EQ(P->a[1], 0.5);
    } else {
      EXPECT_EQ(P->ia[2], 0);
    }
    smat_free(P);
  }
}

// ---------------------------------------------------------- aggregation

TEST_F(VantMultilevel, TentativeBlockProlongator) {
  Perm agg = make_perm({0, 0});
  smat* P = aml_build_tentative_block_prolong(2, 1, agg.get(), 2);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->m, 4u);
  EXPECT_EQ(P->n, 2u);
  EXPECT_EQ(pattern(P), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}, {3, 1}}));
  smat_free(P);
}

TEST_F(VantMultilevel, SmoothedAggregationOfADiagonalMatrixIsScaledIdentity) {
  Smat D = make_smat(4, 4, 0, {{{0, 2.0}}, {{1, 3.0}}, {{2, 4.0}}, {{3, 5.0}}});
  int na = -1;
  perm* agg = aml_aggregate_vmb(D.get(), &na, 0.08);
  ASSERT_NE(agg, nullptr);
  EXPECT_EQ(na, 4);
  EXPECT_EQ(entries(agg), (std::vector<int32_t>{0, 1, 2, 3}));
  smat* P0 = aml_build_tentative_prolong(4, na, agg);
  const double omega = 2.0 / 3.0;
  smat* P = aml_build_aggregate_vmb_prolong(D.get(), P0, 0.08, omega);
  ASSERT_NE(P, nullptr);
  const Dense d = dense(P);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(d[i][j], i == j ? 1.0 - omega : 0.0, 1e-15);
  smat_free(P);
  smat_free(P0);
  perm_free(agg);
}

TEST_F(VantMultilevel, AggregationOfThePoissonGridCoversEveryPointOnce) {
  Smat A = poisson2d(10);
  int na = -1;
  perm* agg = aml_aggregate_vmb(A.get(), &na, 0.05);  // 1 >= 0.05 * 4 * 4: all couplings strong
  ASSERT_NE(agg, nullptr);
  EXPECT_GT(na, 5);
  EXPECT_LT(na, 35);
  std::vector<int> size(na, 0);
  for (int32_t a : entries(agg)) {
    ASSERT_GE(a, 0);
    ASSERT_LT(a, na);
    ++size[a];
  }
  for (int s : size) EXPECT_GE(s, 1);
  perm_free(agg);
}

// ----------------------------------------------------- the hierarchies

TEST_F(VantMultilevel, AmlOnTwoLevelsWithBlockBackSubstitutionIsExact) {
  Smat A = poisson2d(12);
  for (int projection : {PROJECTION_LEFT_SCHUR, PROJECTION_GALERKIN}) {
    Aml* H = aml_new();
    ASSERT_NE(H, nullptr);
    H->max_levels = 2;
    H->min_size = 10;
    H->param->projection_method = projection;
    H->param->sparsify_fact = 0.0;
    H->param->smoothing_method = SMOOTHING_NONE;
    H->param->correction_method = CORRECTION_ML_LU;
    ASSERT_EQ(aml_setup(H, A.get()), 1);
    EXPECT_EQ(H->nlevels, 2);
    Vec b(rhs_of_ones(A.get()));
    Vec x(vec_new_zero(A->m, 0));
    const std::vector<double> b0 = values(b.get());
    aml_solve(H, x.get(), b.get());
    EXPECT_EQ(values(b.get()), b0);  // b is restored
    EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-12) << projection;
    aml_free(H);
  }
}

TEST_F(VantMultilevel, AmlPreconditionerDefaultsAreOneDirectLevel) {
  Smat A = poisson2d(5);
  PreconPtr P(precon_new_by_name("AML"));
  ASSERT_NE(P, nullptr);
  EXPECT_STREQ(P->name, "AML");
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  EXPECT_EQ(static_cast<Aml*>(P->M)->nlevels, 1);
  Vec b(rhs_of_ones(A.get()));
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  ASSERT_NE(x, nullptr);
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-12);
  const std::string text = out_of([&] { aml_param_print(static_cast<Aml*>(P->M)); });
  (void)text;
  static_cast<Aml*>(P->M)->param->smoothing_method = SMOOTHING_GS;
  clear_log();
  aml_param_print(static_cast<Aml*>(P->M));
  EXPECT_NE(log().find("\tsmoothing_method:\tSMOOTHING_GS"), std::string::npos);
}

TEST_F(VantMultilevel, AmgOnOrderThreeIsOneDirectLevel) {
  Smat A = make_smat(3, 3, 0, {{{0, 2.0}, {1, -1.0}}, {{0, -1.0}, {1, 2.0}, {2, -1.0}}, {{1, -1.0}, {2, 2.0}}});
  PreconPtr P(precon_new_by_name("AMG"));
  ASSERT_NE(P, nullptr);
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  EXPECT_EQ(static_cast<Aml*>(P->M)->nlevels, 1);
  Vec b(real_vec({1, 0, 1}));
  Vec old(real_vec({7, 7, 7}));
  vec* x = precon_solve(old.get(), P.get(), b.get());
  ASSERT_EQ(x, old.get());
  EXPECT_LT(relative_residual(A.get(), x, b.get()), 1e-14);  // old contents do not matter
}

TEST_F(VantMultilevel, AmgHierarchyOfThePoissonGrid) {
  Smat A = poisson2d(20);
  Aml* H = amg_new();
  ASSERT_NE(H, nullptr);
  H->max_levels = 3;
  H->min_size = 10;
  amg_setup_matrix(H, A.get(), 1);
  ASSERT_EQ(H->nlevels, 3);
  uint32_t prev = A->m;
  for (int l = 1; l < H->nlevels; ++l) {
    const AmlLevel* L = H->levels[l];
    EXPECT_LT(L->A->m, prev) << l;
    EXPECT_EQ(L->A->m, H->levels[l - 1]->nc) << l;
    // The Galerkin product of a symmetric matrix with R = P^T stays symmetric.
    const Dense d = dense(L->A);
    for (uint32_t i = 0; i < L->A->m; ++i)
      for (uint32_t j = 0; j < i; ++j) EXPECT_NEAR(d[i][j], d[j][i], 1e-12);
    prev = L->A->m;
  }
  amg_free(H);
}

TEST_F(VantMultilevel, SmaggrPreconditionedCgOnThePoissonGrid) {
  Smat A = poisson2d(30);
  PreconPtr P(precon_smaggr_create_param(1, 3, 50, 1, 1, 0.08, 0.5, 2.0 / 3.0));
  ASSERT_NE(P, nullptr);
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  const Aml* H = static_cast<smaggr_data*>(P->M)->hierarchy;
  EXPECT_EQ(H->nlevels, 3);
  EXPECT_DOUBLE_EQ(H->levels[1]->eps, 0.04);  // 0.08 * 0.5^1

  // Old contents of out do not change the apply.
  Vec b(rhs_of_ones(A.get()));
  Vec fresh(precon_solve(nullptr, P.get(), b.get()));
  Vec old(vec_new(A->m));
  for (uint32_t i = 0; i < A->m; ++i) old->v[i] = 3.0;
  precon_solve(old.get(), P.get(), b.get());
  EXPECT_EQ(values(old.get()), values(fresh.get()));

  Vec x(vec_new_zero(A->m, 0));
  Solver* info = solver_new("PCG");
  const int steps = solve_pcg(A.get(), x.get(), b.get(), P.get(), 100, info, 1e-10);
  EXPECT_EQ(info->status, VANT_SOLVER_CONVERGED);
  EXPECT_GT(steps, 0);
  EXPECT_LT(steps, 25);
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-9);
  solver_free(info);
}

TEST_F(VantMultilevel, SmaggrStandAloneIteration) {
  Smat A = poisson2d(20);
  Aml* H = smaggr_new();
  H->min_size = 30;
  smaggr_setup_matrix(H, A.get(), 1);
  EXPECT_GE(H->nlevels, 2);
  Vec b(rhs_of_ones(A.get()));
  Vec x(vec_new_zero(A->m, 0));
  const int cycles = smaggr_solve(H, x.get(), b.get(), 0, 60, 1e-9);
  EXPECT_LT(cycles, 60);
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-9);
  smaggr_free(H);
}

// ------------------------------------- the smoothers of AML and AMG at work

/// Solves A x = A x* (x* smooth, not constant) from x = 0 with the named
/// method and preconditioner to the relative residual eps; returns the true
/// relative residual, the status and the steps through the arguments.
double krylov_run(smat* A, Precon* P, const char* method, double eps, int* status, int* steps) {
  std::vector<double> xs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) xs[i] = 1.0 + std::sin(0.37 * i);
  Vec xe = real_vec(xs);
  Vec b(smat_vecmul(nullptr, A, xe.get()));
  Vec x(vec_new_zero(A->n, 0));
  Solver* s = solver_new(method);
  solver_set_precon(s, P);
  solver_set_epsilon(s, eps);
  solver_set_maxiter(s, 500);
  *steps = solver_solve(s, A, x.get(), b.get());
  *status = s->status;
  solver_free(s);
  return relative_residual(A, x.get(), b.get());
}

/// The Kronecker product of the K x K Laplacian with [[3, -1], [-1, 3]]: two
/// unknowns per grid point, coupled in 2 x 2 blocks (SPD).
Smat block_poisson2d(int K) {
  const Smat L = poisson2d(K);
  std::vector<Row> rows(2 * L->m);
  for (uint32_t i = 0; i < L->m; ++i)
    for (int32_t k = L->ia[i]; k < L->ia[i + 1]; ++k) {
      const int j = L->ja[k];
      const double a = L->a[k];
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) rows[2 * i + r].emplace_back(2 * j + c, a * (r == c ? 3.0 : -1.0));
    }
  return make_smat(2 * L->m, 2 * L->m, 0, rows);
}

TEST_F(VantMultilevel, AmlWithIlutSmoothingPreconditionsGmres) {
  // Without a smoother the prolongation correction x := x + P x_c only
  // reaches the range of P (a singular preconditioner), so convergence to
  // 1e-10 shows the ILUT correction on every level; the block
  // back-substitution of ML_LU is run with the same smoother.
  vant_debug_set_level(0);
  for (const char* file : {"ani4.mtx", "orsirr_1.mtx"}) {
    Smat A = load_smat(file, false);
    for (int correction : {CORRECTION_AMG, CORRECTION_ML_LU}) {
      PreconPtr P(precon_new_by_name("AML"));
      ASSERT_NE(P, nullptr);
      Aml* H = static_cast<Aml*>(P->M);
      H->max_levels = 3;
      H->min_size = 100;
      H->param->smoothing_method = SMOOTHING_ILUT;
      H->param->correction_method = correction;
      ASSERT_EQ(precon_setup(P.get(), A.get()), 1) << file;
      ASSERT_EQ(H->nlevels, 3) << file;
      for (int l = 0; l + 1 < H->nlevels; ++l) EXPECT_NE(H->levels[l]->smoother, nullptr) << file << " level " << l;
      int status = 0, steps = 0;
      const double res = krylov_run(A.get(), P.get(), "GMRES", 1e-10, &status, &steps);
      EXPECT_EQ(status, VANT_SOLVER_CONVERGED) << file << " correction " << correction;
      EXPECT_LT(res, 1e-9) << file << " correction " << correction;
    }
  }
}

TEST_F(VantMultilevel, AmgWithGmresSmoothingPreconditionsCg) {
  // The V-cycle with five DIAG-preconditioned GMRES steps before and after
  // the coarse correction, point and block interpolation, on Poisson grids
  // and an anisotropic diffusion matrix.
  vant_debug_set_level(0);
  struct Case {
    const char* name;
    Smat A;
    int bs, max_steps;
  };
  Case cases[] = {
      {"poisson 40x40", poisson2d(40), 1, 10},
      {"2x2 blocks on 24x24", block_poisson2d(24), 2, 20},
      {"ani4", load_smat("ani4.mtx", false), 1, 60},
  };
  for (Case& c : cases) {
    PreconPtr P(precon_amg_create_param(4, 20, 1, 1, c.bs, 0.5));
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(precon_setup(P.get(), c.A.get()), 1) << c.name;
    EXPECT_GE(static_cast<Aml*>(P->M)->nlevels, 3) << c.name;
    int status = 0, steps = 0;
    const double res = krylov_run(c.A.get(), P.get(), "PCG", 1e-10, &status, &steps);
    EXPECT_EQ(status, VANT_SOLVER_CONVERGED) << c.name;
    EXPECT_LT(res, 1e-9) << c.name;
    EXPECT_LT(steps, c.max_steps) << c.name;
  }
}

TEST_F(VantMultilevel, AmgStandAloneCyclesConverge) {
  vant_debug_set_level(0);
  Smat A = poisson2d(30);
  Aml* H = amg_new();
  H->min_size = 20;
  amg_setup_matrix(H, A.get(), 1);
  EXPECT_EQ(H->nlevels, 4);  // amg_new's max_levels
  Vec b(rhs_of_ones(A.get()));
  Vec x(vec_new_zero(A->m, 0));
  EXPECT_EQ(amg_solve(H, x.get(), b.get(), 0, 1, 0.0), 1);
  const double after_one = relative_residual(A.get(), x.get(), b.get());
  EXPECT_LT(after_one, 0.1);
  const int cycles = amg_solve(H, x.get(), b.get(), 0, 40, 1e-11 * vec_euclid_norm(b.get()));
  EXPECT_LT(cycles, 40);
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-10);
  amg_free(H);
}

TEST_F(VantMultilevel, BadInputIsRefusedWithoutACrash) {
  Smat rect = make_smat(2, 3, 0, {{{0, 1.0}}, {{1, 1.0}}});
  Smat upper = make_smat(2, 2, 1, {{{0, 2.0}, {1, -1.0}}, {{1, 2.0}}});
  for (const char* name : {"AML", "AMG", "SMAGGR", "XFSAI", "MFSAI"}) {
    for (smat* A : {static_cast<smat*>(nullptr), rect.get(), upper.get()}) {
      PreconPtr P(precon_new_by_name(name));
      ASSERT_NE(P, nullptr) << name;
      if (std::string(name) == "SMAGGR") P->ipar[0] = 1;
      EXPECT_EQ(precon_setup(P.get(), A), 0) << name;
    }
    // An apply before any set-up gives nothing and leaves the input alone.
    PreconPtr P(precon_new_by_name(name));
    Vec in(real_vec({1.0, 2.0}));
    vec* out = nullptr;
    err_of([&] { out = P->apply(nullptr, P.get(), in.get()); });
    EXPECT_EQ(out, nullptr) << name;
    EXPECT_EQ(values(in.get()), (std::vector<double>{1.0, 2.0}));
  }
}

TEST_F(VantMultilevel, SmaggrRefusesAnOrderItsBlockSizeDoesNotDivide) {
  // SMAGGR made by name has block size 5 (ipar[0]): on an order that 5 does
  // not divide the set-up returns 0 before it builds anything, whether the
  // hierarchy would coarsen or not, with the cause on standard error and in
  // the log at log level 1 (silent at level 0); the cause used to be in the
  // log only.  Block size 1 then sets up and preconditions CG.
  Smat A = poisson2d(7);  // 49 rows
  for (int min_size : {1, 10000}) {
    for (int level : {1, 0}) {
      SCOPED_TRACE("min_size " + std::to_string(min_size) + ", log level " + std::to_string(level));
      PreconPtr S(precon_new_by_name("SMAGGR"));
      ASSERT_EQ(S->ipar[0], 5);
      static_cast<smaggr_data*>(S->M)->hierarchy->min_size = min_size;
      vant_debug_set_level(level);
      clear_log();
      int ok = 1;
      const std::string err = err_of([&] { ok = precon_setup(S.get(), A.get()); });
      vant_debug_set_level(1);
      EXPECT_EQ(ok, 0);
      const char* cause = "SMAGGR: the block size 5 does not divide the order 49 of the matrix.";
      EXPECT_EQ(err.find(cause) != std::string::npos, level > 0) << err;
      EXPECT_EQ(log().find(cause) != std::string::npos, level > 0) << log();
      EXPECT_EQ(static_cast<smaggr_data*>(S->M)->hierarchy->nlevels, 0);
      S->ipar[0] = 1;
      ASSERT_EQ(precon_setup(S.get(), A.get()), 1);
      Vec b(rhs_of_ones(A.get()));
      Vec x(vec_new_zero(A->m, 0));
      Solver info{};
      solve_pcg_param(A.get(), x.get(), nullptr, b.get(), S.get(), 100, 1e-10, 100, 0, &info);
      EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
      EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-9);
    }
  }
}

}  // namespace
