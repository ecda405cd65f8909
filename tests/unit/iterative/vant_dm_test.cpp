// The column-major dense matrix dm: leading-block work with lowered
// dimensions, column views, copies, products against plain loops,
// Gram-Schmidt, and the LU state (a failed factorization is remembered and
// never used for a solve).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

struct DmFree {
  void operator()(dm* A) const { dm_free(&A); }
};
using Dm = std::unique_ptr<dm, DmFree>;

/// A dm with entries a(i, j) = f(i, j).
template <class F>
Dm filled(int m, int n, F f) {
  Dm A(dm_new(m, n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) A->a[i + j * A->lda] = f(i, j);
  return A;
}

double at(const dm* A, int i, int j) { return A->a[i + j * A->lda]; }

class VantDm : public VantTest {};

TEST_F(VantDm, NewIsZeroAndFreeClearsThePointer) {
  Dm A(dm_new(3, 2));
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->m, 3);
  EXPECT_EQ(A->n, 2);
  EXPECT_EQ(A->lda, 3);
  EXPECT_EQ(A->size, 6);
  EXPECT_EQ(A->is_factored, 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(A->a[k], 0.0);
  dm* raw = A.release();
  dm_free(&raw);
  EXPECT_EQ(raw, nullptr);
  dm_free(&raw);      // NULL record ignored
  dm_free(nullptr);   // NULL pointer ignored
  EXPECT_EQ(dm_new(-1, 2), nullptr);
}

TEST_F(VantDm, ViewOfAColumnStepsByTheLeadingDimension) {
  Dm A = filled(3, 2, [](int i, int j) { return 10.0 * j + i; });
  A->m = 2;  // work on the leading 2 x 2 block
  vec v{};
  dm_assign_vector(A.get(), &v, 1);
  EXPECT_EQ(v.v, A->a + 3);  // column 1 starts at a[3], not a[2]
  EXPECT_EQ(v.n, 2u);
  EXPECT_EQ(v.is_complex, 0);
  EXPECT_EQ(v.v[0], 10.0);
  EXPECT_EQ(v.v[1], 11.0);
  // Views past the allocation and dimensions beyond it are refused.
  vec w{};
  err_of([&] { dm_assign_vector(A.get(), &w, 2); });
  EXPECT_EQ(w.v, nullptr);
  A->m = 4;
  err_of([&] { dm_set(A.get(), 1.0); });
  A->m = 3;
  EXPECT_EQ(at(A.get(), 2, 1), 12.0);
}

TEST_F(VantDm, SetsAndCopiesTouchOnlyTheirBlocks) {
  Dm A = filled(4, 3, [](int i, int j) { return 1.0 + i + 4 * j; });
  dm_set_sub_matrix(A.get(), 2, 2, 1, 1, -1.0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      const bool inside = i >= 1 && i < 3 && j >= 1 && j < 3;
      EXPECT_EQ(at(A.get(), i, j), inside ? -1.0 : 1.0 + i + 4 * j) << i << " " << j;
    }
  err_of([&] { dm_set_sub_matrix(A.get(), 2, 2, 3, 0, 0.0); });  // rows 3..4 do not exist
  EXPECT_EQ(at(A.get(), 3, 0), 4.0);

  Dm B(dm_new(5, 3));
  dm_copy_sub_matrix(A.get(), B.get(), 2, 3, 2, 0);  // rows 2..3 of A to B's top
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(at(B.get(), 0, j), at(A.get(), 2, j));
    EXPECT_EQ(at(B.get(), 1, j), at(A.get(), 3, j));
    EXPECT_EQ(at(B.get(), 2, j), 0.0);
  }
  const int idx[2] = {2, 0};
  Dm C(dm_new(4, 2));
  dm_copy_from_columns(C.get(), A.get(), idx, 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(at(C.get(), i, 0), at(A.get(), i, 2));
    EXPECT_EQ(at(C.get(), i, 1), at(A.get(), i, 0));
  }
  const int bad[1] = {3};
  err_of([&] { dm_copy_from_columns(C.get(), A.get(), bad, 1); });
  // dm_copy steps by each matrix's own leading dimension.
  Dm D(dm_new(6, 3));
  dm_copy(A.get(), D.get());
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(D.get(), i, j), at(A.get(), i, j));
}

TEST_F(VantDm, ProductsMatchPlainLoops) {
  Dm A = filled(3, 4, [](int i, int j) { return std::sin(1.0 + i + 3.0 * j); });
  Dm B = filled(3, 2, [](int i, int j) { return std::cos(2.0 * i - j); });
  Dm C = filled(4, 2, [](int i, int j) { return 1.0 + i * j; });
  Dm C0 = filled(4, 2, [](int i, int j) { return 1.0 + i * j; });
  ASSERT_EQ(dm_gemm('T', 'N', A.get(), B.get(), C.get(), 2.0, 0.5), 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += at(A.get(), k, i) * at(B.get(), k, j);
      EXPECT_NEAR(at(C.get(), i, j), 2.0 * s + 0.5 * at(C0.get(), i, j), 1e-14);
    }
  // Inconsistent shapes are refused before BLAS sees them.
  EXPECT_EQ(dm_gemm('N', 'N', A.get(), B.get(), C.get(), 1.0, 0.0), -1);

  Vec x = real_vec({1, -2, 3, 0.5}), y = real_vec({1, 1, 1});
  ASSERT_EQ(dm_gemv('N', A.get(), x.get(), y.get(), 1.0, -1.0), 0);
  for (int i = 0; i < 3; ++i) {
    double s = -1.0;
    for (int k = 0; k < 4; ++k) s += at(A.get(), i, k) * x->v[k];
    EXPECT_NEAR(y->v[i], s, 1e-14);
  }
  Vec shortv = real_vec({1, 2});
  EXPECT_EQ(dm_gemv('N', A.get(), shortv.get(), y.get(), 1.0, 0.0), -1);
}

TEST_F(VantDm, GramSchmidtPassesAndOrthonormalisation) {
  // Two orthonormal columns.
  Dm Q = filled(3, 2, [](int i, int j) { return (i == j) ? 1.0 : 0.0; });
  Vec v = real_vec({3, 4, 5});
  std::vector<double> coef = {0.5, 0.5};
  dm_orthogonalise_vector(Q.get(), v.get(), coef.data(), 0);  // no pass: nothing changes
  EXPECT_EQ(values(v.get()), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(coef, (std::vector<double>{0.5, 0.5}));
  dm_orthogonalise_vector(Q.get(), v.get(), coef.data(), 2);  // coefficients of both passes added
  EXPECT_EQ(values(v.get()), (std::vector<double>{0, 0, 5}));
  EXPECT_EQ(coef, (std::vector<double>{3.5, 4.5}));
  Vec u = real_vec({1, 2, 3});
  dm_orthogonalise_vector(Q.get(), u.get(), nullptr, 1);
  EXPECT_EQ(values(u.get()), (std::vector<double>{0, 0, 3}));

  Dm A = filled(5, 3, [](int i, int j) { return 1.0 / (1.0 + i + j); });
  Dm A0 = filled(5, 3, [](int i, int j) { return 1.0 / (1.0 + i + j); });
  dm_orthonormalise(A.get());
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q) {
      double s = 0.0;
      for (int i = 0; i < 5; ++i) s += at(A.get(), i, p) * at(A.get(), i, q);
      EXPECT_NEAR(s, p == q ? 1.0 : 0.0, 1e-12);
    }
  // The first column keeps its direction.
  const double n0 = std::sqrt(1.0 + 0.25 + 1.0 / 9 + 1.0 / 16 + 1.0 / 25);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(at(A.get(), i, 0), at(A0.get(), i, 0) / n0, 1e-15);
  // Column 2 against columns 0 and 1 only.
  Dm B = filled(3, 3, [](int i, int j) { return j == 2 ? 1.0 : (i == j ? 1.0 : 0.0); });
  std::vector<double> c(3, 0.0);
  dm_orthogonalise_column(B.get(), 2, c.data(), 1);
  EXPECT_EQ(at(B.get(), 0, 2), 0.0);
  EXPECT_EQ(at(B.get(), 1, 2), 0.0);
  EXPECT_EQ(at(B.get(), 2, 2), 1.0);
  EXPECT_EQ(c, (std::vector<double>{1, 1, 0}));
  EXPECT_EQ(B->n, 3);
  // A zero column stays zero instead of becoming NaN.
  Dm Z(dm_new(3, 2));
  Z->a[0] = 2.0;
  dm_orthonormalise(Z.get());
  EXPECT_EQ(at(Z.get(), 0, 0), 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(at(Z.get(), i, 1), 0.0);
}

TEST_F(VantDm, SolvesWithFactorsMadeOnDemand) {
  // A = [[4, 1, 0], [2, 5, 1], [0, 1, 3]]: A x = b and A^T x = b against
  // the known solutions.
  const double a[3][3] = {{4, 1, 0}, {2, 5, 1}, {0, 1, 3}};
  Dm A = filled(3, 3, [&](int i, int j) { return a[i][j]; });
  const std::vector<double> xs = {1, -2, 0.5};
  std::vector<double> b(3, 0.0), bt(3, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      b[i] += a[i][j] * xs[j];
      bt[i] += a[j][i] * xs[j];
    }
  Vec x = real_vec(b);
  EXPECT_EQ(dm_solve_vec(A.get(), x.get(), 'N'), 0);
  EXPECT_EQ(A->is_factored, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x->v[i], xs[i], 1e-14);
  Vec y = real_vec(bt);
  EXPECT_EQ(dm_solve_vec(A.get(), y.get(), 'T'), 0);  // the same factors
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y->v[i], xs[i], 1e-14);
}

TEST_F(VantDm, AFailedFactorizationIsNeverUsedForASolve) {
  // Singular: the second column is twice the first.
  Dm A = filled(2, 2, [](int i, int j) { return (i + 1.0) * (j + 1.0); });
  Vec x = real_vec({1, 2});
  const std::string first = out_of([&] { EXPECT_EQ(dm_solve_vec(A.get(), x.get(), 'N'), 1); });
  EXPECT_NE(first.find("WARNING: dgetrf not successful: 2"), std::string::npos);
  EXPECT_EQ(values(x.get()), (std::vector<double>{1, 2}));  // untouched
  // The second call does not solve with the failed factors either (and does
  // not warn again).
  const std::string second = out_of([&] {
    EXPECT_EQ(dm_check_is_factored(A.get()), 1);
    EXPECT_EQ(dm_solve_vec(A.get(), x.get(), 'N'), 1);
  });
  EXPECT_EQ(second, "");
  EXPECT_EQ(values(x.get()), (std::vector<double>{1, 2}));
  // Writing new values makes the next solve factorize again.
  const double good[2][2] = {{2, 0}, {0, 4}};
  dm_set(A.get(), 0.0);
  EXPECT_EQ(A->is_factored, 0);
  for (int i = 0; i < 2; ++i) A->a[i + i * A->lda] = good[i][i];
  EXPECT_EQ(dm_solve_vec(A.get(), x.get(), 'N'), 0);
  EXPECT_EQ(values(x.get()), (std::vector<double>{0.5, 0.5}));
}

TEST_F(VantDm, EveryWriteMakesTheNextSolveRefactorize) {
  const auto fresh = [] { return filled(2, 2, [](int i, int j) { return i == j ? 2.0 : 0.0; }); };
  Dm src = fresh();
  const int idx[2] = {0, 1};
  const std::vector<std::function<void(dm*)>> writes = {
      [](dm* A) { dm_set(A, 1.0); },
      [](dm* A) { dm_set_sub_matrix(A, 1, 1, 0, 0, 3.0); },
      [&](dm* A) { dm_copy(src.get(), A); },
      [&](dm* A) { dm_copy_from_columns(A, src.get(), idx, 2); },
      [&](dm* A) { dm_copy_sub_matrix(src.get(), A, 2, 2, 0, 0); },
      [&](dm* A) { dm_gemm('N', 'N', src.get(), src.get(), A, 1.0, 0.0); },
      [](dm* A) { dm_orthonormalise(A); },
      [](dm* A) { dm_orthogonalise_column(A, 1, nullptr, 1); },
  };
  for (std::size_t w = 0; w < writes.size(); ++w) {
    Dm A = fresh();
    ASSERT_EQ(dm_check_is_factored(A.get()), 0);
    ASSERT_EQ(A->is_factored, 1);
    writes[w](A.get());
    EXPECT_EQ(A->is_factored, 0) << w;
  }
}

}  // namespace
