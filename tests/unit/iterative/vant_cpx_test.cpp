// Complex operations of the sparse matrix: the complex square root, explicit
// zero diagonals, and the real formulations of twice the size and back,
// checked against dense complex computations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;
using cplx = std::complex<double>;
using CDense = std::vector<std::vector<cplx>>;

class VantCpx : public VantTest {};

/// Dense form of a complex matrix (a symmetric one mirrored, unconjugated).
CDense cdense(const smat* A) {
  CDense d(A->m, std::vector<cplx>(A->n));
  for (uint32_t i = 0; i < A->m; ++i)
    for (int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const cplx v(A->a[2 * k], A->a[2 * k + 1]);
      d[i][A->ja[k]] += v;
      if (A->sym && static_cast<uint32_t>(A->ja[k]) != i) d[A->ja[k]][i] += v;
    }
  return d;
}

/// A random complex n x n matrix; symmetric ones store the upper triangle,
/// diagonal first.
Smat random_cpx(uint32_t n, bool sym, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<CRow> rows(n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = sym ? i : 0; j < n; ++j)
      if (i == j || u(gen) > 0.3) rows[i].emplace_back(static_cast<int>(j), cplx(u(gen) + (i == j ? 3 : 0), u(gen)));
  return make_cpx_smat(n, n, sym ? 3 : 2, rows);
}

/// The dense real formulation of a dense complex matrix.
Dense formulation(const CDense& A, int kind) {
  const std::size_t n = A.size();
  Dense R(2 * n, std::vector<double>(2 * n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double b = A[i][j].real(), c = A[i][j].imag();
      R[i][j] = b;
      R[i][n + j] = kind == 1 ? -c : c;
      R[n + i][j] = c;
      R[n + i][n + j] = kind == 1 ? b : -b;
    }
  return R;
}

TEST_F(VantCpx, SquareRootIsThePrincipalRootAndIgnoresTheSignOfAZeroImaginaryPart) {
  struct Case {
    double re, im, want_re, want_im;
  };
  const Case cases[] = {{-4.0, 0.0, 0.0, 2.0},   {-4.0, -0.0, -0.0, 2.0}, {3.0, 4.0, 2.0, 1.0},
                        {0.0, 0.0, 0.0, 0.0},    {-3.0, -4.0, 1.0, -2.0}, {9.0, 0.0, 3.0, 0.0},
                        {0.0, -8.0, 2.0, -2.0},  {-5.0, 12.0, 2.0, 3.0}};
  for (const Case& c : cases) {
    const double z[2] = {c.re, c.im};
    double r[2] = {7.0, 7.0};
    vant_cpx_sqrt(r, z);
    EXPECT_DOUBLE_EQ(r[0], c.want_re) << c.re << " " << c.im;
    EXPECT_DOUBLE_EQ(r[1], c.want_im) << c.re << " " << c.im;
    EXPECT_EQ(std::signbit(r[0]), std::signbit(c.want_re)) << c.re << " " << c.im;
  }
  // Away from the negative real axis it agrees with the library root; huge
  // arguments do not overflow.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int t = 0; t < 200; ++t) {
    const double z[2] = {u(gen), u(gen)};
    double r[2];
    vant_cpx_sqrt(r, z);
    const cplx want = std::sqrt(cplx(z[0], z[1]));
    EXPECT_NEAR(r[0], want.real(), 1e-14 * std::abs(want));
    EXPECT_NEAR(r[1], want.imag(), 1e-14 * std::abs(want));
  }
  const double huge[2] = {1e308, 1e308};
  double r[2];
  vant_cpx_sqrt(r, huge);
  EXPECT_TRUE(std::isfinite(r[0]) && std::isfinite(r[1]));
  EXPECT_NEAR(r[0] * r[0] - r[1] * r[1], 1e308, 1e294);
}

TEST_F(VantCpx, ZeroDiagonalsAreInsertedInOrder) {
  Smat full = make_cpx_smat(2, 2, 2, {{{0, cplx(1, 1)}, {1, cplx(2, 0)}}, {{1, cplx(0, 3)}}});
  smat_insert_zero_diags_cpx(full.get());
  EXPECT_EQ(full->ia[2], 3);
  EXPECT_EQ(log().find("COMPLEX"), std::string::npos);  // nothing missing: no message

  Smat A = make_cpx_smat(2, 2, 2, {{{1, cplx(5, -1)}}, {}});
  smat_insert_zero_diags_cpx(A.get());
  EXPECT_EQ(pattern(A.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(std::vector<double>(A->a, A->a + 6), (std::vector<double>{0, 0, 5, -1, 0, 0}));
  EXPECT_NE(log().find("WARNING: Filled in 2 missing COMPLEX diagonal entries."), std::string::npos);

  // A row whose diagonal sits between its entries keeps its order.
  Smat B = make_cpx_smat(3, 3, 2, {{{2, cplx(1, 0)}}, {{0, cplx(2, 0)}, {2, cplx(3, 0)}}, {{2, cplx(4, 0)}}});
  smat_insert_zero_diags_cpx(B.get());
  EXPECT_EQ(pattern(B.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(cdense(B.get())[1][2], cplx(3, 0));

  Smat real = make_smat(2, 2, 0, {{{1, 1.0}}, {}});
  err_of([&] { smat_insert_zero_diags_cpx(real.get()); });
  EXPECT_EQ(real->ia[2], 1);  // refused, unchanged
}

TEST_F(VantCpx, RealFormulationsMatchTheDenseComplexMatrix) {
  for (bool sym : {false, true}) {
    Smat A = random_cpx(7, sym, sym ? 11u : 12u);
    const CDense Ad = cdense(A.get());
    for (int kind : {1, 2}) {
      Smat R(smat_cpx_to_2x2(A.get(), kind));
      ASSERT_NE(R, nullptr);
      EXPECT_EQ(R->m, 14u);
      EXPECT_EQ(R->is_complex, 0);
      // Formulation 2 of a symmetric matrix is symmetric again (upper
      // triangle kept); formulation 1 is not.
      EXPECT_EQ(R->sym, sym && kind == 2 ? 1 : 0) << sym << " " << kind;
      EXPECT_TRUE(smat_is_consistent(R.get())) << sym << " " << kind;
      EXPECT_EQ(dense(R.get()), formulation(Ad, kind)) << sym << " " << kind;
    }
    // Formulation 1 carries the complex product: R [u; v] = [Re Az; Im Az].
    Smat R(smat_cpx_to_2x2(A.get(), 1));
    std::vector<cplx> z(7);
    for (int i = 0; i < 7; ++i) z[i] = cplx(std::cos(i + 1.0), std::sin(2.0 * i));
    Vec zc = cpx_vec(z);
    Vec Az(smat_vecmul_cpx(nullptr, A.get(), zc.get()));
    std::vector<double> uv(14);
    for (int i = 0; i < 7; ++i) {
      uv[i] = z[i].real();
      uv[7 + i] = z[i].imag();
    }
    Vec uvv = real_vec(uv);
    Vec Ruv(smat_vecmul(nullptr, R.get(), uvv.get()));
    for (int i = 0; i < 7; ++i) {
      cplx want;
      for (int j = 0; j < 7; ++j) want += Ad[i][j] * z[j];
      EXPECT_NEAR(Ruv->v[i], want.real(), 1e-13);
      EXPECT_NEAR(Ruv->v[7 + i], want.imag(), 1e-13);
      EXPECT_NEAR(Az->v[2 * i], want.real(), 1e-13);
      EXPECT_NEAR(Az->v[2 * i + 1], want.imag(), 1e-13);
    }
    // And back: the values of A (in full form for a symmetric A).
    Smat back(smat_2x2_to_cpx(R.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->is_complex, 1);
    EXPECT_EQ(back->m, 7u);
    EXPECT_EQ(cdense(back.get()), Ad);
    if (!sym) {
      EXPECT_EQ(pattern(back.get()), pattern(A.get()));
      EXPECT_EQ(std::vector<double>(back->a, back->a + 2 * A->ia[7]), std::vector<double>(A->a, A->a + 2 * A->ia[7]));
    }
  }
  Smat A = random_cpx(3, false, 3);
  EXPECT_EQ(smat_cpx_to_2x2(A.get(), 3), nullptr);
  EXPECT_NE(log().find("ERROR: Unknown 2x2 real formulation."), std::string::npos);
  Smat real = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 1.0}}});
  err_of([&] { EXPECT_EQ(smat_cpx_to_2x2(real.get(), 1), nullptr); });
}

TEST_F(VantCpx, BackConversionCompletesOnlyEntriesOfItsOwnRow) {
  // Row 0 holds B(0,0) and -C(0,0); row 1 holds B(1,1) and -C(1,0), whose
  // column has no B entry in row 1: it must become the entry (1,0) = 0 + 7i
  // and leave (0,0) = 2 + 5i alone.
  Smat R = make_smat(4, 4, 0, {{{0, 2.0}, {2, -5.0}}, {{1, 3.0}, {2, -7.0}}, {}, {}});
  Smat A(smat_2x2_to_cpx(R.get()));
  ASSERT_NE(A, nullptr);
  const CDense d = cdense(A.get());
  EXPECT_EQ(d[0][0], cplx(2, 5));
  EXPECT_EQ(d[1][0], cplx(0, 7));
  EXPECT_EQ(d[1][1], cplx(3, 0));
  EXPECT_EQ(d[0][1], cplx(0, 0));
  EXPECT_TRUE(rows_sorted(A.get()));
  EXPECT_EQ(A->ia[2], 3);
  EXPECT_EQ(log().find("c_cnt > r_cnt"), std::string::npos);

  // More right-half than left-half entries in a row: reported, still built.
  Smat R2 = make_smat(4, 4, 0, {{{0, 1.0}, {2, -1.0}, {3, -4.0}}, {{1, 1.0}}, {}, {}});
  Smat A2(smat_2x2_to_cpx(R2.get()));
  ASSERT_NE(A2, nullptr);
  EXPECT_EQ(cdense(A2.get())[0][1], cplx(0, 4));
  EXPECT_EQ(cdense(A2.get())[0][0], cplx(1, 1));
  EXPECT_NE(log().find("ERROR: c_cnt > r_cnt: 0"), std::string::npos);

  Smat odd = make_smat(3, 3, 0, {{{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}});
  err_of([&] { EXPECT_EQ(smat_2x2_to_cpx(odd.get()), nullptr); });
}

}  // namespace
