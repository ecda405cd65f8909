// The dense matrix dmat: row-wise storage, the column-major reading of its
// LAPACK- and BLAS-backed operations, and dense failures that return instead
// of ending the process.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

struct DmatFree {
  void operator()(dmat* D) const { dmat_free(D); }
};
using Dmat = std::unique_ptr<dmat, DmatFree>;

Dmat make_dmat(int m, int n, const std::vector<double>& a) {
  Dmat D(dmat_new(m, n));
  for (int k = 0; k < m * n; ++k) D->a[k] = a[static_cast<std::size_t>(k)];
  return D;
}

Dmat random_dmat(int m, int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Dmat D(dmat_new(m, n));
  for (int k = 0; k < m * n; ++k) D->a[k] = u(g);
  return D;
}

double at(const dmat* A, int i, int j) { return A->a[static_cast<std::size_t>(i) * A->n + j]; }

/// Row-wise product op(A) op(B) by a plain loop.
std::vector<double> naive(const dmat* A, bool at_, const dmat* B, bool bt) {
  const int m = at_ ? A->n : A->m, k = at_ ? A->m : A->n, n = bt ? B->m : B->n;
  std::vector<double> c(static_cast<std::size_t>(m) * n, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int l = 0; l < k; ++l)
        c[static_cast<std::size_t>(i) * n + j] += (at_ ? at(A, l, i) : at(A, i, l)) * (bt ? at(B, j, l) : at(B, l, j));
  return c;
}

class VantDense : public VantTest {};

TEST_F(VantDense, LuSolveOfTheRowWiseMatrixAfterTransposing) {
  Dmat A = make_dmat(2, 2, {4, 1, 2, 3});
  dmat_trans(A.get());
  ASSERT_EQ(dmat_lu(A.get()), 0);
  ASSERT_NE(A->perm, nullptr);
  Vec b(real_vec({1, 2}));
  ASSERT_EQ(dmat_lu_solve(A.get(), b.get()), 0);
  EXPECT_NEAR(b->v[0], 0.1, 1e-15);
  EXPECT_NEAR(b->v[1], 0.6, 1e-15);
}

TEST_F(VantDense, DenseFailuresReturnInsteadOfEndingTheProcess) {
  // A singular matrix: DGETRF's info with its message, and the caller goes on.
  Dmat S = make_dmat(2, 2, {1, 2, 2, 4});
  int info = 0;
  const std::string out = out_of([&] { info = dmat_lu(S.get()); });
  EXPECT_GT(info, 0);
  EXPECT_NE(out.find("Error after DGETRF 2"), std::string::npos);
  Dmat S2 = make_dmat(2, 2, {1, 2, 2, 4});
  EXPECT_GT(dmat_invert(S2.get()), 0);
  // Solving without factors is refused.
  Dmat F = make_dmat(2, 2, {1, 0, 0, 1});
  Vec x(real_vec({1, 1}));
  EXPECT_EQ(dmat_lu_solve(F.get(), x.get()), -1);
  EXPECT_EQ(values(x.get()), (std::vector<double>{1, 1}));
  // A singular symmetric matrix: DSYTRF's info, no mirrored result.
  Dmat Z = make_dmat(2, 2, {0, 0, 0, 0});
  EXPECT_NE(dmat_invert_sym(Z.get()), 0);
  // A pencil with beta = 0: an error and an infinite eigenvalue, no division.
  Dmat A = make_dmat(2, 2, {2, 0, 0, 3}), B = make_dmat(2, 2, {1, 0, 0, 0});
  Vec er(vec_new(2)), ei(vec_new(2));
  EXPECT_EQ(dmat_generalized_eigenvalues(A.get(), B.get(), er.get(), ei.get()), 2 + 3);
  int finite = 0, infinite = 0;
  for (int i = 0; i < 2; ++i) (std::isinf(er->v[i]) ? infinite : finite) += 1;
  EXPECT_EQ(infinite, 1);
  EXPECT_EQ(finite, 1);
  EXPECT_NE(log().find("infinite eigenvalues"), std::string::npos);
  // Least squares with a right-hand side too short for max(m, n): refused.
  Dmat L = random_dmat(3, 2, 1);
  Vec shortb(real_vec({1, 2}));
  EXPECT_EQ(dmat_solve_least_squares(L.get(), shortb.get(), nullptr, 0), -1);
  // Eigensolvers that are not part of the library.
  Smat M = make_smat(1, 1, 0, {{{0, 1.0}}});
  EXPECT_EQ(smat_eigenvalues(M.get(), 5, "LM", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(smat_eigenvalues_jdbsym(M.get(), 5, "LM", nullptr, nullptr, nullptr), 1);
  EXPECT_NE(log().find("ERROR: ARPACK not available!"), std::string::npos);
  EXPECT_NE(log().find("ERROR: JDBSYM not available!"), std::string::npos);
}

TEST_F(VantDense, InversesAgainstTheProductWithTheMatrix) {
  Dmat A = random_dmat(5, 5, 3);
  for (int i = 0; i < 5; ++i) A->a[i * 5 + i] += 5.0;
  Dmat Ai(dmat_copy(A.get()));
  ASSERT_EQ(dmat_invert(Ai.get()), 0);
  Dmat P(dmat_new(5, 5));
  std::free(Ai->perm);  // matmul_blas requires matrices without pivots
  Ai->perm = nullptr;
  dmat_matmul_blas(A.get(), Ai.get(), P.get());
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(at(P.get(), i, j), i == j ? 1.0 : 0.0, 1e-13);

  // Symmetric indefinite: the full inverse from the upper triangle.
  Dmat S = make_dmat(3, 3, {1, 2, 0, 2, -1, 3, 0, 3, 2});
  Dmat Si(dmat_copy(S.get()));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) Si->a[i * 3 + j] = 99.0;  // the lower triangle is not read
  ASSERT_EQ(dmat_invert_sym(Si.get()), 0);
  EXPECT_EQ(Si->perm, nullptr);
  Dmat Q(dmat_new(3, 3));
  dmat_matmul(S.get(), Si.get(), Q.get());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(at(Q.get(), i, j), i == j ? 1.0 : 0.0, 1e-14);
  Dmat one = make_dmat(1, 1, {4});
  ASSERT_EQ(dmat_invert_sym(one.get()), 0);
  EXPECT_EQ(one->a[0], 0.25);
  // A matrix that enters with pivots is refused.
  Dmat piv = make_dmat(2, 2, {2, 1, 1, 2});
  dmat_lu(piv.get());
  EXPECT_EQ(dmat_invert_sym(piv.get()), -1);
  EXPECT_NE(err_of([&] { dmat_invert_sym(piv.get()); }).find("A->perm == ((void *)0)"), std::string::npos);
}

TEST_F(VantDense, ProductsMatchAPlainLoop) {
  Dmat A = random_dmat(3, 4, 5), B = random_dmat(4, 2, 6), Bt = random_dmat(2, 4, 7);
  Dmat C(dmat_new(3, 2));
  dmat_matmul(A.get(), B.get(), C.get());
  std::vector<double> ref = naive(A.get(), false, B.get(), false);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(C->a[k], ref[k], 1e-15);
  dmat_matmul_blas(A.get(), B.get(), C.get());
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(C->a[k], ref[k], 1e-15);
  dmat_matmul_ABt(A.get(), Bt.get(), C.get());
  ref = naive(A.get(), false, Bt.get(), true);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(C->a[k], ref[k], 1e-15);
  // C = 2 A^T B - C with A 4 x 3 and B 4 x 2.
  Dmat At = random_dmat(4, 3, 8);
  Dmat C2 = random_dmat(3, 2, 9);
  std::vector<double> old(C2->a, C2->a + 6);
  dmat_dgemm('T', 'N', At.get(), B.get(), C2.get(), 2.0, -1.0);
  ref = naive(At.get(), true, B.get(), false);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(C2->a[k], 2 * ref[k] - old[k], 1e-14);
  // Mismatched shapes are refused, C untouched.
  Dmat bad(dmat_new(2, 2));
  dmat_init_value(bad.get(), 7.0);
  dmat_matmul_blas(A.get(), B.get(), bad.get());
  EXPECT_EQ(bad->a[0], 7.0);

  Dmat A5 = random_dmat(5, 5, 10), B5 = random_dmat(5, 5, 11), C5(dmat_new(5, 5));
  dmat_matmul_5x5(A5.get(), B5.get(), C5.get());
  ref = naive(A5.get(), false, B5.get(), false);
  for (int k = 0; k < 25; ++k) EXPECT_NEAR(C5->a[k], ref[k], 1e-15);
}

TEST_F(VantDense, MatrixVectorProducts) {
  Dmat A = random_dmat(3, 3, 12);
  Vec x(real_vec({1, -2, 0.5}));
  Vec y(vec_new(3));
  vec_set(y.get(), std::numeric_limits<double>::quiet_NaN());
  dmat_gemv(0, A.get(), x.get(), y.get(), 2.0, 0.0);  // beta 0 never reads y
  for (int i = 0; i < 3; ++i) {
    double s = 0;
    for (int j = 0; j < 3; ++j) s += at(A.get(), i, j) * x->v[j];
    EXPECT_NEAR(y->v[i], 2 * s, 1e-15);
  }
  dmat_gemv(1, A.get(), x.get(), y.get(), 1.0, 0.0);  // A^T x
  for (int i = 0; i < 3; ++i) {
    double s = 0;
    for (int j = 0; j < 3; ++j) s += at(A.get(), j, i) * x->v[j];
    EXPECT_NEAR(y->v[i], s, 1e-15);
  }
  // The BLAS form: flag nonzero A x, flag 0 A^T x, also for a 2 x 3 matrix.
  Dmat R = random_dmat(2, 3, 13);
  Vec y2(vec_new_zero(2, 0)), y3(vec_new_zero(3, 0)), x2(real_vec({1, 2}));
  dmat_gemv_blas(1, R.get(), x.get(), y2.get(), 1.0, 0.0);
  dmat_gemv_blas(0, R.get(), x2.get(), y3.get(), 1.0, 0.0);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(y2->v[i], at(R.get(), i, 0) - 2 * at(R.get(), i, 1) + 0.5 * at(R.get(), i, 2), 1e-15);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(y3->v[j], at(R.get(), 0, j) + 2 * at(R.get(), 1, j), 1e-15);
}

TEST_F(VantDense, LeastSquaresAndEigenvalues) {
  // Overdetermined: the normal equations hold at the solution.
  Dmat A = make_dmat(3, 2, {1, 1, 1, 2, 1, 3});
  Dmat Acopy(dmat_copy(A.get()));
  Vec b(real_vec({1, 2, 2}));
  ASSERT_EQ(dmat_solve_least_squares(A.get(), b.get(), nullptr, 0), 0);
  const double x0 = b->v[0], x1 = b->v[1];
  for (int j = 0; j < 2; ++j) {
    double g = 0;
    const double rhs[3] = {1, 2, 2};
    for (int i = 0; i < 3; ++i) g += at(Acopy.get(), i, j) * (at(Acopy.get(), i, 0) * x0 + at(Acopy.get(), i, 1) * x1 - rhs[i]);
    EXPECT_NEAR(g, 0.0, 1e-14);
  }
  // Underdetermined: the minimum-norm solution of x0 + x1 = 2 is (1, 1),
  // with a caller's workspace.
  Dmat U = make_dmat(1, 2, {1, 1});
  Vec bu(real_vec({2, 0}));
  std::vector<double> work(64);
  ASSERT_EQ(dmat_solve_least_squares(U.get(), bu.get(), work.data(), 64), 0);
  EXPECT_NEAR(bu->v[0], 1.0, 1e-15);
  EXPECT_NEAR(bu->v[1], 1.0, 1e-15);

  Dmat S = make_dmat(2, 2, {2, 1, 1, 2});
  Vec w(vec_new(2));
  Dmat Z(dmat_new(2, 2));
  ASSERT_EQ(dmat_sym_eigenvalues(S.get(), w.get(), Z.get()), 0);
  EXPECT_NEAR(w->v[0], 1.0, 1e-14);
  EXPECT_NEAR(w->v[1], 3.0, 1e-14);
  // Row k of Z is the eigenvector of eigenvalue k.
  EXPECT_NEAR(std::fabs(at(Z.get(), 1, 0)), std::sqrt(0.5), 1e-14);
  EXPECT_NEAR(at(Z.get(), 1, 0), at(Z.get(), 1, 1), 1e-14);
  EXPECT_NEAR(at(Z.get(), 0, 0), -at(Z.get(), 0, 1), 1e-14);

  Dmat G = make_dmat(2, 2, {2, 0, 0, 3}), H = make_dmat(2, 2, {1, 0, 0, 1});
  Vec er(vec_new(2)), ei(vec_new(2));
  ASSERT_EQ(dmat_generalized_eigenvalues(G.get(), H.get(), er.get(), ei.get()), 0);
  EXPECT_NEAR(std::min(er->v[0], er->v[1]), 2.0, 1e-14);
  EXPECT_NEAR(std::max(er->v[0], er->v[1]), 3.0, 1e-14);
}

TEST_F(VantDense, CopiesPivotsAndComparisons) {
  Dmat A = make_dmat(2, 2, {2, 1, 1, 3});
  dmat_lu(A.get());
  Dmat B(dmat_new(2, 2));
  dmat_copy_to(B.get(), A.get());
  ASSERT_NE(B->perm, nullptr);
  EXPECT_NE(B->perm, A->perm);
  EXPECT_EQ(B->perm[0], A->perm[0]);
  Dmat C = make_dmat(2, 2, {1, 2, 3, 4});
  dmat_copy_to(A.get(), C.get());  // an unfactorized source releases the target's pivots
  EXPECT_EQ(A->perm, nullptr);
  Dmat D = make_dmat(2, 2, {1, 2, 3, 4 + 1e-15});
  EXPECT_EQ(dmat_equal(C.get(), D.get()), 1);
  Dmat E = make_dmat(1, 4, {1, 2, 3, 4});
  EXPECT_EQ(dmat_equal(C.get(), E.get()), 0);
  EXPECT_DOUBLE_EQ(dmat_inf_norm(C.get()), 7.0);

  // Packed upper triangle <-> full symmetric.
  Dmat packed = make_dmat(3, 3, {1, 2, 3, 4, 5, 6, 0, 0, 0});
  Dmat full(dmat_new(3, 3));
  dmat_copy_to_full_from_sym(full.get(), packed.get());
  EXPECT_EQ(std::vector<double>(full->a, full->a + 9), (std::vector<double>{1, 2, 3, 2, 4, 5, 3, 5, 6}));
  Dmat back = make_dmat(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  dmat_copy_to_sym_from_full(back.get(), full.get());
  EXPECT_EQ(std::vector<double>(back->a, back->a + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));

  // From an smat: entry (i, j) of a 2 x 3 matrix at a[3i + j]; transposed too.
  Smat S = make_smat(2, 3, 0, {{{0, 1.0}, {2, 2.0}}, {{1, 3.0}}});
  Dmat F(dmat_new(2, 3)), T(dmat_new(3, 2));
  dmat_from_smat(F.get(), S.get(), 0);
  EXPECT_EQ(std::vector<double>(F->a, F->a + 6), (std::vector<double>{1, 0, 2, 0, 3, 0}));
  dmat_from_smat(T.get(), S.get(), 1);
  EXPECT_EQ(std::vector<double>(T->a, T->a + 6), (std::vector<double>{1, 0, 0, 3, 2, 0}));
  dmat* blk = dmat_get_diag_block_from_smat(S.get(), 2, 0);
  ASSERT_NE(blk, nullptr);
  EXPECT_EQ(std::vector<double>(blk->a, blk->a + 4), (std::vector<double>{1, 0, 0, 3}));
  dmat_free(blk);

  EXPECT_EQ(c_dlapy2(3.0, 4.0), 5.0);
  const double a2[4] = {1, 2, 3, 4}, b2[2] = {1, 1};  // column-major [[1, 3], [2, 4]]
  double c2[2] = {0, 0};
  c_dgemv('N', 2, 2, 1.0, a2, 2, b2, 1, 0.0, c2, 1);
  EXPECT_EQ(c2[0], 4.0);
  EXPECT_EQ(c2[1], 6.0);
}

}  // namespace
