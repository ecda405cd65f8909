// ILU0, ICHOL, ILDLT, SOR, ILDLT_BK and ILDLT_PM on small matrices whose
// factors are known: diagonal matrices, patterns without fill, exact
// factorizations when nothing is dropped (the apply then solves A x = b to
// machine precision), the drop thresholds at equality, tiny and zero pivots,
// 2x2 blocks, and the refusals of unsupported options and matrices.
#include <gtest/gtest.h>

#include <cmath>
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

class VantIncomplete : public VantTest {};

Smat diagonal(const std::vector<double>& d, int type) {
  std::vector<Row> rows(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) rows[i].emplace_back(static_cast<int>(i), d[i]);
  return make_smat(static_cast<uint32_t>(d.size()), static_cast<uint32_t>(d.size()), type, rows);
}

/// x := M^-1 b through the preconditioner's apply.
std::vector<double> apply_to(Precon* P, const std::vector<double>& b) {
  Vec bv = real_vec(b);
  Vec x(precon_solve(nullptr, P, bv.get()));
  return values(x.get());
}

/// ||b - A M^-1 b|| / ||b|| for a smooth b.
double apply_residual(smat* A, Precon* P) {
  std::vector<double> bs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) bs[i] = 1.0 + 0.5 * std::sin(0.7 * i);
  Vec b = real_vec(bs);
  Vec x(precon_solve(nullptr, P, b.get()));
  return relative_residual(A, x.get(), b.get());
}

/// A symmetric indefinite matrix (upper storage) with zero diagonal entries
/// at every third position, so that 2x2 pivots are needed.
Smat indefinite(int n, unsigned seed) {
  std::srand(seed);
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    rows[i].emplace_back(i, i % 3 == 2 ? 0.0 : (i % 2 ? -3.0 : 3.0) + (std::rand() % 5) * 0.25);
    if (i + 1 < n) rows[i].emplace_back(i + 1, 1.0 + (std::rand() % 4) * 0.5);
    for (int j = i + 2; j < n; ++j)
      if (std::rand() % 5 == 0) rows[i].emplace_back(j, (std::rand() % 7 - 3) * 0.2 + 0.1);
  }
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 1, rows);
}

// ------------------------------------------------------------ diagonal matrices

TEST_F(VantIncomplete, DiagonalMatricesGiveDiagonalFactors) {
  const std::vector<double> d = {4.0, 9.0, 0.25, 16.0};
  Smat S = diagonal(d, 1), G = diagonal(d, 0);
  const std::vector<double> b = {2.0, 3.0, 1.0, 8.0}, expect = {0.5, 1.0 / 3.0, 4.0, 0.5};

  PreconPtr ichol(precon_new_by_name("ICHOL"));
  ASSERT_EQ(precon_setup(ichol.get(), S.get()), 1);
  const smat* Gf = static_cast<const smat*>(ichol->M);
  ASSERT_EQ(Gf->ia[4], 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Gf->ja[i], i);
    EXPECT_DOUBLE_EQ(Gf->a[i], std::sqrt(d[i]));
  }

  PreconPtr ildlt(precon_new_by_name("ILDLT"));
  ASSERT_EQ(precon_setup(ildlt.get(), S.get()), 1);
  const ldu* F = static_cast<const ldu*>(ildlt->M);
  EXPECT_EQ(F->L->ia[4], 0);
  EXPECT_EQ(ildlt->ipar[7], 0);
  EXPECT_EQ(values(F->D), d);

  PreconPtr ilu0(precon_new_by_name("ILU0"));
  ASSERT_EQ(precon_setup(ilu0.get(), G.get()), 1);
  const ldu* U = static_cast<const ldu*>(ilu0->M);
  EXPECT_EQ(U->L->ia[4], 0);
  EXPECT_EQ(U->U->ia[4], 0);
  EXPECT_EQ(values(U->D), d);

  PreconPtr sor(precon_new_by_name("SOR"));
  ASSERT_EQ(precon_setup(sor.get(), G.get()), 1);

  PreconPtr bk(precon_new_by_name("ILDLT_BK"));
  clear_log();
  ASSERT_EQ(precon_setup(bk.get(), S.get()), 1);
  EXPECT_NE(log().find("Factor L is empty."), std::string::npos);
  EXPECT_NE(log().find("Dropped 1x1 entries:                 0 /        0 (  0.00%)"), std::string::npos);
  EXPECT_EQ(bk->ipar[7], 0);

  PreconPtr pm(precon_ildltpm_create());
  ASSERT_EQ(precon_setup(pm.get(), S.get()), 1);

  for (Precon* P : {ichol.get(), ildlt.get(), ilu0.get(), sor.get(), bk.get(), pm.get()}) {
    const std::vector<double> x = apply_to(P, b);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], expect[i], 1e-15) << P->name << " " << i;
  }
}

TEST_F(VantIncomplete, TinyAndZeroPivotsAreReplaced) {
  // ILDLT_PM: |d| < 1e-8 becomes +-1e-8, 0 becomes -1e-8.
  Smat S = diagonal({1e-9, -1e-9, 0.0, 2.0}, 1);
  PreconPtr pm(precon_ildltpm_create());
  clear_log();
  ASSERT_EQ(precon_setup(pm.get(), S.get()), 1);
  EXPECT_NE(log().find("Perturbed entries:                  3"), std::string::npos);
  const std::vector<double> x = apply_to(pm.get(), {1.0, 1.0, 1.0, 1.0});
  EXPECT_DOUBLE_EQ(x[0], 1e8);
  EXPECT_DOUBLE_EQ(x[1], -1e8);
  EXPECT_DOUBLE_EQ(x[2], -1e8);
  EXPECT_DOUBLE_EQ(x[3], 0.5);

  // ICHOL: a zero pivot becomes 1; ILDLT: -1e-15; ILDLT_BK: -dpar[1].
  Smat Z = diagonal({0.0, 4.0}, 1);
  PreconPtr ichol(precon_new_by_name("ICHOL"));
  ASSERT_EQ(precon_setup(ichol.get(), Z.get()), 1);
  EXPECT_EQ(static_cast<const smat*>(ichol->M)->a[0], 1.0);
  PreconPtr ildlt(precon_new_by_name("ILDLT"));
  ASSERT_EQ(precon_setup(ildlt.get(), Z.get()), 1);
  EXPECT_EQ(static_cast<const ldu*>(ildlt->M)->D->v[0], -1e-15);
  PreconPtr bk(precon_new_by_name("ILDLT_BK"));
  ASSERT_EQ(precon_setup(bk.get(), Z.get()), 1);
  Smat D(precon_ildlt_bk_get_D(bk.get()));
  EXPECT_EQ(D->a[0], -1e-4);
}

TEST_F(VantIncomplete, IcholAfterANegativePivotReportsItAndStaysPositive) {
  Smat A = make_smat(2, 2, 1, {{{0, 1.0}, {1, 2.0}}, {{1, 1.0}}});  // pivot 2: 1 - 4 = -3
  PreconPtr ichol(precon_cholesky_create_param(0, 0.0));
  clear_log();
  ASSERT_EQ(precon_setup(ichol.get(), A.get()), 1);
  EXPECT_NE(log().find("Diagonal element negative:      1 -3.000000e+00"), std::string::npos);
  const smat* G = static_cast<const smat*>(ichol->M);
  for (int32_t k = 0; k < G->ia[2]; ++k) EXPECT_TRUE(std::isfinite(G->a[k]));
  EXPECT_GT(G->a[G->ia[1]], 0.0);
}

// ------------------------------------------------------------ exact factors

TEST_F(VantIncomplete, NothingDroppedMeansAnExactSolve) {
  // Random symmetric positive definite matrix (diagonally dominant), upper
  // storage, and a tridiagonal unsymmetric one (ILU0 has no fill there).
  const int n = 40;
  std::vector<Row> rows(n), trows(n);
  std::srand(7);
  for (int i = 0; i < n; ++i) {
    rows[i].emplace_back(i, 12.0);
    for (int j = i + 1; j < n; ++j)
      if (std::rand() % 6 == 0) rows[i].emplace_back(j, (std::rand() % 5 - 2) * 0.5 + 0.1);
    if (i > 0) trows[i].emplace_back(i - 1, -1.5);
    trows[i].emplace_back(i, 2.0 + 0.1 * i);
    if (i + 1 < n) trows[i].emplace_back(i + 1, 0.7);
  }
  Smat S = make_smat(n, n, 1, rows), T = make_smat(n, n, 0, trows);
  Smat K = indefinite(n, 3);
  // S with the signs of every other diagonal entry flipped: indefinite,
  // still diagonally dominant (no pivot gets small in any order).
  Smat N(smat_copy(S.get()));
  for (int i = 0; i < n; ++i)
    if (i % 2) N->a[N->ia[i]] = -N->a[N->ia[i]];

  struct Case {
    const char* what;
    Precon* P;
    smat* A;
  };
  PreconPtr ichol(precon_cholesky_create_param(0, 0.0)), ildlt(precon_ldlt_create_param(0, 0.0)),
      ichol2(precon_cholesky_create_param(2, 0.0)), ildlt1(precon_ldlt_create_param(1, 0.0)),
      ilu0(precon_ilu0_create()), bk(precon_ildlt_bk_create_param(0, 1, 1, 2, 0.0, 0.0, 1e-16)),
      bk_spd(precon_ildlt_bk_create_param(0, 0, 2, 2, 0.0, 0.0, 1e-16));
  perm* p = perm_new(n);
  for (int i = 0; i < n; ++i) p->p[i] = (7 * i + 3) % n;  // 7 is prime to 40
  PreconPtr pm(precon_ildltpm_create_param(0, 1, p, 0.0, 0.0)), pm_k(precon_ildltpm_create_param(2, 2, p, 0.0, 0.0));
  const Case cases[] = {{"ICHOL", ichol.get(), S.get()},        {"ICHOL style 2", ichol2.get(), S.get()},
                        {"ILDLT", ildlt.get(), S.get()},        {"ILDLT style 1", ildlt1.get(), S.get()},
                        {"ILU0", ilu0.get(), T.get()},          {"ILDLT_BK 2x2", bk.get(), K.get()},
                        {"ILDLT_BK fill 2", bk_spd.get(), S.get()}, {"ILDLT_PM", pm.get(), S.get()},
                        {"ILDLT_PM indefinite", pm_k.get(), N.get()}};
  for (const Case& c : cases) {
    ASSERT_EQ(precon_setup(c.P, c.A), 1) << c.what;
    EXPECT_LT(apply_residual(c.A, c.P), 1e-13) << c.what;
  }
  EXPECT_GT(bk->ipar[7], 0);
  perm_free(p);
}

TEST_F(VantIncomplete, IldltBkFactorsReconstructTheMatrix) {
  // With nothing dropped, U^T D U = A for U = get_L (L^T by rows) and the
  // block diagonal D = get_D; 2x2 blocks appear where the diagonal is 0.
  const int n = 30;
  Smat K = indefinite(n, 11);
  PreconPtr bk(precon_ildlt_bk_create_param(0, 1, 1, 2, 0.0, 0.0, 1e-16));
  ASSERT_EQ(precon_setup(bk.get(), K.get()), 1);
  Smat U(precon_ildlt_bk_get_L(bk.get())), D(precon_ildlt_bk_get_D(bk.get()));
  EXPECT_EQ(static_cast<int>(U->ia[n]), n + bk->ipar[7]);
  const Dense u = dense(U.get()), d = dense(D.get()), a = dense(K.get());
  int blocks = 0;
  for (int i = 0; i + 1 < n; ++i) blocks += d[i][i + 1] != 0.0;
  EXPECT_GT(blocks, 0);
  double err = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k)
        for (int l = 0; l < n; ++l) s += u[k][i] * d[k][l] * u[l][j];
      err = std::max(err, std::fabs(s - a[i][j]));
    }
  EXPECT_LT(err, 1e-12);
  EXPECT_GT(precon_ildlt_bk_get_mem(bk.get()), 0.0);
}

// ------------------------------------------------------------ 2x2 pivots

TEST_F(VantIncomplete, IldltBkOnTheSwapMatrix) {
  Smat A = make_smat(2, 2, 1, {{{0, 0.0}, {1, 1.0}}, {{1, 0.0}}});
  // 2x2 pivoting: one block, D = (0, 0), D_offdiag = 1, L empty; the apply
  // swaps the entries.
  PreconPtr on(precon_ildlt_bk_create_param(0, 1, 1, 2, 10.0, 1e-4, 1e-4));
  clear_log();
  ASSERT_EQ(precon_setup(on.get(), A.get()), 1);
  EXPECT_NE(log().find("Number of 2x2 pivots:         1"), std::string::npos);
  EXPECT_EQ(on->ipar[7], 0);
  Smat D(precon_ildlt_bk_get_D(on.get()));
  EXPECT_EQ(dense(D.get()), (Dense{{0.0, 1.0}, {1.0, 0.0}}));
  EXPECT_EQ(apply_to(on.get(), {3.0, 5.0}), (std::vector<double>{5.0, 3.0}));

  // Without 2x2 pivots: d_0 = -1e-4 (perturbed, first row 0),
  // l_10 = -1/1e-4, d_1 = 0 - l_10^2 d_0 = 1/1e-4.
  PreconPtr off(precon_ildlt_bk_create_param(0, 0, 1, 2, 10.0, 1e-4, 1e-4));
  clear_log();
  ASSERT_EQ(precon_setup(off.get(), A.get()), 1);
  EXPECT_NE(log().find("Perturbed scalar pivots:      1  (first: 0)"), std::string::npos);
  Smat D2(precon_ildlt_bk_get_D(off.get())), U(precon_ildlt_bk_get_L(off.get()));
  EXPECT_EQ(dense(D2.get()), (Dense{{-1e-4, 0.0}, {0.0, 1e4}}));
  EXPECT_EQ(dense(U.get()), (Dense{{1.0, -1e4}, {0.0, 1.0}}));
}

TEST_F(VantIncomplete, TwoByTwoTestIsStrict) {
  // Row 0: d = 1, e = 2, maxA = 4.944...: maxA |d| against 0.618 e^2.
  const double golden = 0.6180339887498949;
  for (const double scale : {0.999, 1.0}) {
    const double maxA = scale * golden * 4.0;
    Smat A = make_smat(3, 3, 1, {{{0, 1.0}, {1, 2.0}}, {{1, 0.5}, {2, maxA}}, {{2, 1.0}}});
    PreconPtr bk(precon_ildlt_bk_create_param(0, 1, 1, 2, 10.0, 1e-4, 1e-4));
    clear_log();
    ASSERT_EQ(precon_setup(bk.get(), A.get()), 1);
    const bool block = log().find("Number of 2x2 pivots:         1") != std::string::npos;
    EXPECT_EQ(block, scale < 1.0) << scale;
  }
}

// ------------------------------------------------------------ drop thresholds

TEST_F(VantIncomplete, DropThresholdsAtEquality) {
  // Row 0: d = 1, w_1 = 0.5; tau = 0.5 puts w_1 exactly on the threshold.
  Smat A = make_smat(2, 2, 1, {{{0, 1.0}, {1, 0.5}}, {{1, 1.0}}});
  struct Case {
    const char* what;
    Precon* P;
    int kept;  // entries of L (ICHOL: of G without the diagonal)
  };
  PreconPtr ichol(precon_cholesky_create_param(0, 0.5)), ichol_k(precon_cholesky_create_param(0, 0.49)),
      ildlt(precon_ldlt_create_param(0, 0.5)), bk(precon_ildlt_bk_create_param(0, 0, 1, 2, 10.0, 0.5, 1e-4)),
      pm(precon_ildltpm_create_param(0, 1, nullptr, 0.5, 10.0)), pm1(precon_ildltpm_create_param(1, 1, nullptr, 0.5, 10.0));
  const Case cases[] = {{"ICHOL strict", ichol.get(), 0}, {"ICHOL below", ichol_k.get(), 1},
                        {"ILDLT strict", ildlt.get(), 0}, {"ILDLT_BK keeps equality", bk.get(), 1},
                        {"ILDLT_PM strict", pm.get(), 0},  {"ILDLT_PM style 1 keeps nonzeros", pm1.get(), 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(precon_setup(c.P, A.get()), 1) << c.what;
    const int nnz = std::string(c.P->name) == "CHOLESKY" ? static_cast<const smat*>(c.P->M)->ia[2] - 2 : c.P->ipar[7];
    EXPECT_EQ(nnz, c.kept) << c.what;
  }
}

TEST_F(VantIncomplete, FillCapsLimitTheRows) {
  // An arrow matrix (dense first row) fills L completely when nothing is
  // dropped; a fill factor caps every row.
  const int n = 20;
  std::vector<Row> rows(n);
  for (int j = 0; j < n; ++j) rows[0].emplace_back(j, j == 0 ? 50.0 : 1.0);
  for (int i = 1; i < n; ++i) rows[i].emplace_back(i, 4.0);
  Smat A = make_smat(n, n, 1, rows);
  // Strategy 1: nnz_eff = n + 2 (nnz - n) = 58, cap trunc(58 f / n).
  PreconPtr bk_full(precon_ildlt_bk_create_param(0, 0, 1, 2, 0.0, 0.0, 1e-16)),
      bk_cap(precon_ildlt_bk_create_param(0, 0, 1, 2, 1.0, 0.0, 1e-16)),
      pm_cap(precon_ildltpm_create_param(0, 1, nullptr, 0.0, 1.0)),
      pm_row(precon_ildltpm_create_param(0, 2, nullptr, 0.0, 0.5));
  ASSERT_EQ(precon_setup(bk_full.get(), A.get()), 1);
  EXPECT_EQ(bk_full->ipar[7], n * (n - 1) / 2);
  EXPECT_LT(apply_residual(A.get(), bk_full.get()), 1e-14);
  // ILDLT_PM starts with room for 3 nnz(A) = 117 entries and grows by 13.
  PreconPtr pm_full(precon_ildltpm_create_param(0, 1, nullptr, 0.0, 0.0));
  ASSERT_EQ(precon_setup(pm_full.get(), A.get()), 1);
  EXPECT_EQ(pm_full->ipar[7], n * (n - 1) / 2);
  EXPECT_LT(apply_residual(A.get(), pm_full.get()), 1e-14);
  ASSERT_EQ(precon_setup(bk_cap.get(), A.get()), 1);
  // Row 0 keeps trunc(58 / 20) = 2 columns j1 < j2; row j1 then keeps its
  // one fill entry in column j2.
  EXPECT_EQ(bk_cap->ipar[7], 3);
  // ILDLT_PM strategy 1: nnz_eff = 2 nnz - n = 58 as well.
  ASSERT_EQ(precon_setup(pm_cap.get(), A.get()), 1);
  EXPECT_EQ(pm_cap->ipar[7], 3);
  // Strategy 2: row 0 stores 20 entries, cap trunc(20 x 0.5) = 10; the
  // other rows store 1, cap 0.
  ASSERT_EQ(precon_setup(pm_row.get(), A.get()), 1);
  EXPECT_EQ(pm_row->ipar[7], 10);
}

// ------------------------------------------------------------ SOR

TEST_F(VantIncomplete, SorSweepsAreGaussSeidelPasses) {
  // One sweep with omega = 1 from x = 0 is a forward and a backward
  // Gauss-Seidel pass; a symmetric-stored matrix gives the same result as
  // its full form.
  const int n = 12;
  Smat A = laplacian_2d(3);  // 9 x 9, general
  (void)n;
  const Dense a = dense(A.get());
  std::vector<double> b(9);
  for (int i = 0; i < 9; ++i) b[i] = 1.0 + i;
  std::vector<double> x(9, 0.0);
  auto visit = [&](int k) {
    double s = 0;
    for (int j = 0; j < 9; ++j)
      if (j != k) s += a[k][j] * x[j];
    x[k] = (b[k] - s) / a[k][k];
  };
  for (int k = 0; k < 9; ++k) visit(k);
  for (int k = 8; k >= 0; --k) visit(k);

  PreconPtr one(precon_sor_create_param(1, 1.0));
  ASSERT_EQ(precon_setup(one.get(), A.get()), 1);
  const std::vector<double> got = apply_to(one.get(), b);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], x[i], 1e-14) << i;

  std::vector<Row> upper(9);
  for (int i = 0; i < 9; ++i)
    for (int j = i; j < 9; ++j)
      if (a[i][j] != 0.0) upper[i].emplace_back(j, a[i][j]);
  Smat U = make_smat(9, 9, 1, upper);
  PreconPtr sym(precon_sor_create_param(1, 1.0));
  ASSERT_EQ(precon_setup(sym.get(), U.get()), 1);
  const std::vector<double> got_sym = apply_to(sym.get(), b);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got_sym[i], x[i], 1e-14) << i;

  // The apply continues from x: a second apply on the result is a second sweep.
  Vec bv = real_vec(b), xv = real_vec(got);
  PreconPtr two(precon_sor_create_param(2, 1.0));
  ASSERT_EQ(precon_setup(two.get(), A.get()), 1);
  const std::vector<double> twice = apply_to(two.get(), b);
  precon_sor(xv.get(), one.get(), bv.get());
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(xv->v[i], twice[i], 1e-14) << i;

  // No sweeps: x as given.
  PreconPtr none(precon_sor_create_param(0, 1.0));
  ASSERT_EQ(precon_setup(none.get(), A.get()), 1);
  Vec start = real_vec(got);
  precon_sor(start.get(), none.get(), bv.get());
  EXPECT_EQ(values(start.get()), got);
  EXPECT_EQ(apply_to(none.get(), b), std::vector<double>(9, 0.0));
}

// ------------------------------------------------------------ refusals

TEST_F(VantIncomplete, UnsupportedOptionsAndMatricesAreRefused) {
  Smat S = diagonal({1.0, 2.0, 3.0}, 1);
  Smat G = diagonal({1.0, 2.0, 3.0}, 0);
  // Row 1 stores only an entry left of its diagonal.
  Smat lower = make_smat(3, 3, 0, {{{0, 2.0}}, {{0, 1.0}}, {{2, 2.0}}});
  // Symmetric storage without the diagonal entry of row 1.
  Smat nodiag = make_smat(3, 3, 1, {{{0, 2.0}, {1, 1.0}}, {{2, 1.0}}, {{2, 2.0}}});
  perm* bad = perm_new(3);
  bad->p[0] = 0;
  bad->p[1] = 0;
  bad->p[2] = 1;
  struct Case {
    const char* what;
    Precon* P;
    smat* A;
    const char* message;
  };
  PreconPtr bk_piv(precon_ildlt_bk_create_param(0, 2, 1, 2, 10.0, 1e-4, 1e-4)),
      bk_fill(precon_ildlt_bk_create_param(0, 0, 3, 2, 10.0, 1e-4, 1e-4)), bk_row(precon_ildlt_bk_create()),
      pm_fill(precon_ildltpm_create_param(0, 7, nullptr, 1e-3, 10.0)),
      pm_perm(precon_ildltpm_create_param(0, 1, bad, 1e-3, 10.0)), ilu0(precon_ilu0_create()),
      ldlt_row(precon_ldlt_create()), pm_diag(precon_ildltpm_create());
  const Case cases[] = {
      {"2x2 strategy", bk_piv.get(), S.get(), "Unknown 2x2 pivoting strategy: 2"},
      {"ILDLT_BK max fill", bk_fill.get(), S.get(), "Max fill strategy 3 unknown."},
      {"ILDLT_BK row", bk_row.get(), lower.get(), "row 1 has no entry at or right of its diagonal"},
      {"ILDLT_PM max fill", pm_fill.get(), S.get(), "Max fill strategy 7 unknown."},
      {"ILDLT_PM permutation", pm_perm.get(), S.get(), ""},
      {"ILU0 symmetric storage", ilu0.get(), S.get(), ""},
      {"ILDLT row", ldlt_row.get(), lower.get(), ""},
      {"ILDLT_PM missing diagonal", pm_diag.get(), nodiag.get(), ""},
  };
  for (const Case& c : cases) {
    clear_log();
    std::string err = err_of([&] { EXPECT_EQ(precon_setup(c.P, c.A), 0) << c.what; });
    EXPECT_NE((log() + err).find(c.message), std::string::npos) << c.what << ": " << log() << err;
  }
  (void)G;
  perm_free(bad);
}

}  // namespace
