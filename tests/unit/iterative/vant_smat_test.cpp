// The smat record (creation, wrapping, index shifts, copies, transposition,
// the fill search of Lmat_new_nnz) and its products with vectors, checked
// against dense computations.
#include <cmath>
#include <complex>
#include <limits>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

// The first group of tests follows a matrix record through its life: allocation, wrapping of
// caller arrays, copying, transposing and freeing. The second multiplies matrices by vectors,
// directly and through the operator embedded in the record, whose data pointer must lead back to
// that same record. Passing a null result vector makes a product return a new one, while an
// existing vector is overwritten, scaled or added to, depending on the call. Complex vectors are
// compared as interleaved real and imaginary parts. Tests of the fill search limit allocation
// sizes temporarily and lift the limit before checking the outcome.
class VantSmat : public VantTest {};
class VantProducts : public VantTest {};

// Row entries are gathered into y[i], or scattered into y[j] for the transpose, so no transposed
// table is needed. d must have at least one row, and x must have as many entries as d has columns,
// or rows when transposed.
std::vector<double> dense_product(const Dense& d, const std::vector<double>& x, bool transposed = false) {
  const std::size_t rows = transposed ? d[0].size() : d.size();
  std::vector<double> y(rows, 0.0);
  for (std::size_t i = 0; i < d.size(); ++i)
    for (std::size_t j = 0; j < d[i].size(); ++j) {
      if (transposed)
        y[j] += d[i][j] * x[i];
      else
        y[i] += d[i][j] * x[j];
    }
  return y;
}

// The size check must come first because the loop indexes b by the length of a. A failed ASSERT
// leaves only this helper, so the calling test continues.
void expect_near(const std::vector<double>& a, const std::vector<double>& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

TEST_F(VantSmat, CreationFlagsCapacitiesAndTheOperator) {
  struct Case {
    int type, sym, is_complex;
  };
  // The type code is a pair of flags: 1 marks symmetric storage and 2 complex values, so 3 means
  // both.
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 0, 1}, Case{3, 1, 1}}) {
    Smat A(smat_new_nnz(3, 4, 0, c.type));
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->sym, c.sym);
    EXPECT_EQ(A->is_complex, c.is_complex);
    EXPECT_EQ(A->nnz, 0u);
    EXPECT_NE(A->ja, nullptr);  // one spare index
    EXPECT_NE(A->a, nullptr);   // one spare double
    EXPECT_EQ(A->linop.tag, 0x25109500);
    EXPECT_EQ(A->linop.m, 3);
    EXPECT_EQ(A->linop.n, 4);
    // The operator hands this pointer to smat_gemv, so it has to be the new record itself.
    EXPECT_EQ(A->linop.data, A.get());
    EXPECT_STREQ(A->linop.name, "new_mat");
    EXPECT_EQ(A->linop.gemv, &smat_gemv);
    EXPECT_EQ(A->linop.gemv_trans, &smat_gemv_trans);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(A->ia[i], 0);
  }
  // A pattern has row starts and column indices but no value array, and its capacity is still
  // recorded in nnz.
  Smat P(smat_new_nnz_struct(2, 2, 5, 0));
  EXPECT_EQ(P->a, nullptr);
  EXPECT_EQ(P->nnz, 5u);
  Smat N(smat_new(2, 2, 3));
  EXPECT_EQ(N->ja, nullptr);
  Smat C(smat_new_cpx(2, 2, 0));
  EXPECT_EQ(C->is_complex, 1);
  err_of([] { EXPECT_EQ(smat_new_nnz(2, 2, 1, 4), nullptr); });  // type codes 0..3
}

TEST_F(VantSmat, ReallocToZeroKeepsOneIndexAndPatternsStayPatterns) {
  Smat A = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 2.0}}});
  smat_realloc(A.get(), 0);
  EXPECT_EQ(A->nnz, 0u);
  EXPECT_NE(A->ja, nullptr);
  EXPECT_NE(A->a, nullptr);
  Smat P(smat_new_nnz_struct(2, 2, 4, 0));
  // Growing a pattern from 4 to 7 entries must not create a value array, because a null a is what
  // marks the record as a pattern.
  smat_realloc(P.get(), 7);
  EXPECT_EQ(P->a, nullptr);
  EXPECT_EQ(P->nnz, 7u);
}

TEST_F(VantSmat, WrappingOneBasedArraysShiftsThemInPlaceAndBackExactly) {
  std::vector<int32_t> ia{1, 2, 3}, ja{1, 2};
  std::vector<double> a{5, 6};
  // The last argument is the index base of the arrays. With base 1 the caller's own vectors are
  // shifted down by one, so they change as long as the wrapper uses them.
  smat* A = smat_new_from(2, 2, ia.data(), ja.data(), a.data(), 0, 1);
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(ia, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(ja, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(A->nnz, 2u);
  EXPECT_EQ(A->ia, ia.data());
  smat_to_fortran_indexing(A);
  EXPECT_EQ(ia, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ja, (std::vector<int32_t>{1, 2}));
  // The vectors own ia, ja and a, so the release must stop at the record.
  std::free(A);  // a wrapper's record alone

  // The arrays are one-based again after the shift back above, so base 1 is correct here too.
  smat* C = smat_new_from_cpx(2, 2, ia.data(), ja.data(), a.data(), 1, 1);
  EXPECT_EQ(C->is_complex, 1);
  EXPECT_EQ(C->sym, 1);
  // Shifting back restores {1, 2, 3}, the state against which the refused call below is compared.
  smat_to_fortran_indexing(C);
  std::free(C);
  // An unknown base is refused and nothing is shifted.
  err_of([&] { EXPECT_EQ(smat_new_from(2, 2, ia.data(), ja.data(), a.data(), 0, 2), nullptr); });
  EXPECT_EQ(ia, (std::vector<int32_t>{1, 2, 3}));
  std::vector<int32_t> zero_based{0, 1, 2};
  smat* Z = smat_new_from(2, 2, zero_based.data(), ja.data(), a.data(), 0, 0);
  // Shifting down requires the first row start to be 1. Without that check a second conversion
  // would push ia[0] to -1.
  const std::string err = err_of([&] { smat_to_c_indexing(Z); });
  EXPECT_NE(err.find("Assertion `mat->ia[0] == 1' failed."), std::string::npos);
  EXPECT_EQ(zero_based, (std::vector<int32_t>{0, 1, 2}));
  std::free(Z);
}

TEST_F(VantSmat, CopiesKeepTheOperatorPointedAtTheCopy) {
  Smat A = make_smat(2, 3, 0, {{{0, 1.0}, {2, 2.0}}, {{1, 3.0}}});
  A->pos_eig = 4;
  Smat B(smat_copy(A.get()));
  EXPECT_EQ(dense(B.get()), dense(A.get()));
  // pos_eig belongs to the original and is not carried over: the copy starts again at 0.
  EXPECT_EQ(B->pos_eig, 0);
  // If this still pointed at A, products through the copy's operator would use the wrong matrix,
  // and a released one once A is gone.
  EXPECT_EQ(B->linop.data, B.get());
  Smat S(smat_copy_structure(A.get()));
  EXPECT_EQ(S->a, nullptr);
  EXPECT_EQ(pattern(S.get()), pattern(A.get()));
  Smat Pcopy(smat_copy(S.get()));  // a pattern copies as a pattern
  EXPECT_EQ(Pcopy->a, nullptr);
  Smat Z = make_cpx_smat(1, 2, 2, {{{0, {1, 2}}, {1, {3, -4}}}});
  Smat R(smat_complex_to_real(Z.get()));
  EXPECT_EQ(R->is_complex, 0);
  // Conversion keeps the real parts and drops the imaginary ones: 1+2i and 3-4i become 1 and 3.
  EXPECT_EQ(std::vector<double>(R->a, R->a + 2), (std::vector<double>{1, 3}));
}

TEST_F(VantSmat, TransposeOfAGeneralMatrixHasSortedRowsAndTwiceRestoresIt) {
  Smat A = make_smat(2, 3, 0, {{{0, 1.0}, {2, 2.0}}, {{0, 4.0}, {1, 3.0}}});
  Smat T(smat_copy_trans(A.get()));
  EXPECT_EQ(T->m, 3u);
  EXPECT_EQ(T->n, 2u);
  EXPECT_TRUE(rows_sorted(T.get()));
  const Dense d = dense(A.get()), t = dense(T.get());
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(t[j][i], d[i][j]);
  // Snapshots are taken because smat_trans works on A itself. Two transpositions must restore the
  // arrays exactly, including the order inside the rows.
  const std::vector<int32_t> ia(A->ia, A->ia + 3), ja(A->ja, A->ja + 4);
  const std::vector<double> a(A->a, A->a + 4);
  smat_trans(A.get());
  EXPECT_EQ(A->m, 3u);
  // The operator keeps its own copy of the dimensions, which has to change together with A->m.
  EXPECT_EQ(A->linop.m, 3);
  EXPECT_EQ(A->linop.data, A.get());
  smat_trans(A.get());
  EXPECT_EQ(std::vector<int32_t>(A->ia, A->ia + 3), ia);
  EXPECT_EQ(std::vector<int32_t>(A->ja, A->ja + 4), ja);
  EXPECT_EQ(std::vector<double>(A->a, A->a + 4), a);
  Smat S = make_smat(2, 2, 1, {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}}});
  Smat ST(smat_copy_trans(S.get()));
  EXPECT_EQ(dense(ST.get()), dense(S.get()));
  EXPECT_EQ(ST->sym, 1);
  // Complex transposition does not conjugate.
  Smat Z = make_cpx_smat(1, 2, 2, {{{1, {1, 2}}}});
  Smat ZT(smat_copy_trans(Z.get()));
  // The only entry moves from (0, 1) to (1, 0) with its value 1+2i unchanged. Row 0 of the
  // transpose is empty, hence the row starts {0, 0, 1}.
  EXPECT_EQ(std::vector<double>(ZT->a, ZT->a + 2), (std::vector<double>{1, 2}));
  EXPECT_EQ(ZT->ia[1], 0);
  EXPECT_EQ(ZT->ia[2], 1);
}

TEST_F(VantSmat, FreeingNothingWarns) {
  smat_free(nullptr);
  EXPECT_EQ(log(), "[VELQUOR/ML]>> WARNING: Trying to free NULL matrix.\n");
}

TEST_F(VantSmat, FillSearchTakesTheLargestFactorThatFitsAndGivesOneStepBack) {
  Smat A(Lmat_new_nnz(10, 10, 100, 0));
  ASSERT_NE(A, nullptr);
  // With no limit on allocations, the search settles on 14 times the base of 100.
  EXPECT_EQ(A->nnz, 1400u);
  // Requests above the size of f = 2 fail: capacity 200, not shrunk.
  velquor::vant::testing::fail_allocations_above(201 * sizeof(double) + 8);
  Smat B(Lmat_new_nnz(10, 10, 100, 0));
  // The limit is lifted before the ASSERT, since a failed ASSERT returns at once and would leave
  // it in force.
  velquor::vant::testing::fail_allocations_above(0);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->nnz, 200u);
  vant_debug_set_level(2);
  velquor::vant::testing::fail_allocations_above(201 * sizeof(double) + 8);
  Smat C(Lmat_new_nnz(10, 10, 100, 3));  // complex: pairs do not fit at f = 2
  velquor::vant::testing::fail_allocations_above(0);
  ASSERT_NE(C, nullptr);
  // The limit is 1616 bytes. At f = 2 the complex values need at least 200 * 16 = 3200 bytes,
  // while at f = 1 they need 1600 plus the spare double, which fits.
  EXPECT_EQ(C->nnz, 100u);
  EXPECT_NE(log().find("src/iterative/sparse/smat.cpp: Trying to allocate matrix with fill-in of 2 ... failed\n"),
            std::string::npos);
  EXPECT_NE(log().find("Trying to allocate matrix with fill-in of 1 ... success"), std::string::npos);
}

TEST_F(VantSmat, FillSearchComputesCapacitiesInSixtyFourBits) {
  // base x f passes 2^32 for every f >= 4 with base 2^30; a 32-bit product
  // would wrap to a tiny capacity that allocates.  In 64 bits every request
  // is above the limit here, and the search ends with the memory failure.
  velquor::vant::testing::fail_allocations_above(1 << 26);
  smat* A = nullptr;
  const std::string out = out_of([&] { A = Lmat_new_nnz(4, 4, 1u << 30, 0); });
  velquor::vant::testing::fail_allocations_above(0);
  EXPECT_EQ(A, nullptr);
  EXPECT_EQ(out.rfind("ERROR during memory allocation!\n", 0), 0u);
}

TEST_F(VantProducts, SymmetricAndComplexSymmetricExamples) {
  Smat S = make_smat(2, 2, 1, {{{0, 2.0}, {1, 1.0}}, {{1, 3.0}}});
  Vec x = real_vec({1, 1});
  Vec y(smat_vecmul(nullptr, S.get(), x.get()));
  EXPECT_EQ(values(y.get()), (std::vector<double>{3, 4}));
  using C = std::complex<double>;
  Smat Z = make_cpx_smat(2, 2, 3, {{{0, C(1, 0)}, {1, C(0, 1)}}, {{1, C(2, 0)}}});
  Vec cx = cpx_vec({{1, 0}, {1, 0}});
  Vec cy(smat_vecmul_cpx(nullptr, Z.get(), cx.get()));
  // The matrix is [[1, i], [i, 2]], symmetric without conjugation, so the mirrored entry is i and
  // not -i. The product with (1, 1) is (1+i, 2+i).
  EXPECT_EQ(values(cy.get()), (std::vector<double>{1, 1, 2, 1}));
  Vec viamul(smat_vecmul(nullptr, Z.get(), cx.get()));  // a complex matrix goes to the complex product
  EXPECT_EQ(values(viamul.get()), values(cy.get()));
}

TEST_F(VantProducts, ProductsMatchDenseOnRandomMatrices) {
  for (int type : {0, 1}) {
    Smat A = random_smat(40, type, 0.15, 9 + type);
    const Dense d = dense(A.get());
    std::vector<double> xs(40);
    for (int i = 0; i < 40; ++i) xs[i] = std::sin(i + 1.0);
    Vec x = real_vec(xs);
    Vec y(smat_vecmul(nullptr, A.get(), x.get()));
    expect_near(values(y.get()), dense_product(d, xs), 1e-12);
    Vec t(smat_vecmul_trans(nullptr, A.get(), x.get()));
    expect_near(values(t.get()), dense_product(d, xs, true), 1e-12);
    Vec g = real_vec(std::vector<double>(40, 1.0));
    // Computes y = alpha * A x + beta * y. As y starts as all ones, beta -3 shows up as the
    // constant -3 in the expected values, and beta 0.5 in the transposed case as +0.5.
    smat_gemv(A.get(), x.get(), g.get(), 2.0, -3.0);
    std::vector<double> expect = dense_product(d, xs);
    for (auto& e : expect) e = 2.0 * e - 3.0;
    expect_near(values(g.get()), expect, 1e-12);
    Vec gt = real_vec(std::vector<double>(40, 1.0));
    smat_gemv_trans(A.get(), x.get(), gt.get(), -1.0, 0.5);
    std::vector<double> expect_t = dense_product(d, xs, true);
    for (auto& e : expect_t) e = -e + 0.5;
    expect_near(values(gt.get()), expect_t, 1e-12);
    Vec acc = real_vec(std::vector<double>(40, 1.0));
    // This variant adds A x to what acc already holds, so the initial ones must survive as +1.
    smat_vecaddmul(acc.get(), A.get(), x.get());
    std::vector<double> expect_add = dense_product(d, xs);
    for (auto& e : expect_add) e += 1.0;
    expect_near(values(acc.get()), expect_add, 1e-12);
  }
}

TEST_F(VantProducts, BetaZeroNeverReadsY) {
  for (int type : {0, 1}) {
    Smat A = random_smat(10, type, 0.3, 4);
    Vec x = real_vec(std::vector<double>(10, 1.0));
    // Zero times NaN is still NaN, so scaling y by beta = 0 would leave NaN behind. The test
    // passes only if y is overwritten, which lets callers hand in uninitialised vectors.
    Vec y = real_vec(std::vector<double>(10, std::numeric_limits<double>::quiet_NaN()));
    smat_gemv(A.get(), x.get(), y.get(), 1.0, 0.0);
    for (double v : values(y.get())) EXPECT_FALSE(std::isnan(v));
    Vec yt = real_vec(std::vector<double>(10, std::numeric_limits<double>::quiet_NaN()));
    smat_gemv_trans(A.get(), x.get(), yt.get(), 1.0, 0.0);
    for (double v : values(yt.get())) EXPECT_FALSE(std::isnan(v));
  }
}

TEST_F(VantProducts, TransposedProductOfAGeneralTwoByThree) {
  Smat A = make_smat(2, 3, 0, {{{0, 1.0}, {2, 2.0}}, {{1, 3.0}}});
  Vec x = real_vec({1, 2});
  Vec y = real_vec({0, 0, 0});
  smat_gemv_trans(A.get(), x.get(), y.get(), 1.0, 0.0);
  // The entries are 1*1 = 1, 3*2 = 6 and 2*1 = 2. The result has one entry per column, so the
  // vector of length 2 below is refused with a null return.
  EXPECT_EQ(values(y.get()), (std::vector<double>{1, 6, 2}));
  Vec wrong = real_vec({0, 0});
  err_of([&] { EXPECT_EQ(smat_gemv_trans(A.get(), x.get(), wrong.get(), 1.0, 0.0), nullptr); });
}

TEST_F(VantProducts, SymmetricRowsWithoutADiagonalStillGiveTheRightProduct) {
  // Row 0 stores only (0,1) and row 1 is empty: the complex symmetric and the
  // transposed symmetric products recognise the diagonal by its column, so a
  // first entry that is not the diagonal and an empty row are handled.
  using C = std::complex<double>;
  Smat Z = make_cpx_smat(3, 3, 3, {{{1, C(1, 1)}}, {}, {{2, C(2, 0)}}});
  Vec x = cpx_vec({{1, 0}, {2, 0}, {0, 1}});
  Vec y(smat_vecmul_cpx(nullptr, Z.get(), x.get()));
  // [[0, 1+i, 0], [1+i, 0, 0], [0, 0, 2]] (1, 2, i) = (2+2i, 1+i, 2i)
  EXPECT_EQ(values(y.get()), (std::vector<double>{2, 2, 1, 1, 0, 2}));
  // Adding to a null vector starts from zero, so the result equals the plain product. Transposing
  // a symmetric matrix changes nothing.
  Vec yt(smat_vecaddmul_trans(nullptr, Z.get(), x.get()));
  EXPECT_EQ(values(yt.get()), values(y.get()));
  Smat S = make_smat(3, 3, 1, {{{2, 4.0}}, {{1, 1.0}}, {}});
  Vec r = real_vec({1, 2, 3});
  Vec st(smat_vecmul_trans(nullptr, S.get(), r.get()));
  Vec s(smat_vecmul(nullptr, S.get(), r.get()));
  // The stored (0, 2) = 4 acts twice: 4*3 = 12 in entry 0 and, mirrored, 4*1 = 4 in entry 2. Entry
  // 1 is its diagonal 1 times 2.
  EXPECT_EQ(values(st.get()), (std::vector<double>{12, 2, 4}));
  EXPECT_EQ(values(s.get()), values(st.get()));
}

TEST_F(VantProducts, ResidualsThroughTheMatrixAndThroughItsOperator) {
  Smat A = make_smat(2, 2, 0, {{{0, 2.0}, {1, 1.0}}, {{0, 1.0}, {1, 3.0}}});
  Vec x = real_vec({1, 1}), b = real_vec({4, 4});
  Vec r(linop_calc_residual(nullptr, &A->linop, x.get(), b.get()));
  // The residual is b - A x = (4, 4) - (3, 4). It goes into a new vector, so b must still be (4,
  // 4) afterwards.
  EXPECT_EQ(values(r.get()), (std::vector<double>{1, 0}));
  EXPECT_EQ(values(b.get()), (std::vector<double>{4, 4}));
  Vec r2(smat_calc_residual(nullptr, A.get(), x.get(), b.get()));
  EXPECT_EQ(values(r2.get()), values(r.get()));
  Vec y(linop_vecmul(nullptr, &A->linop, x.get()));
  EXPECT_EQ(values(y.get()), (std::vector<double>{3, 4}));
  Vec yt(linop_vecmul_trans(nullptr, &A->linop, x.get()));
  EXPECT_EQ(values(yt.get()), (std::vector<double>{3, 4}));
  Vec acc(linop_vecaddmul(nullptr, &A->linop, x.get()));
  EXPECT_EQ(values(acc.get()), (std::vector<double>{3, 4}));
  linop_vecaddmul_trans(acc.get(), &A->linop, x.get());
  // The transposed product is added to the (3, 4) already in acc. A equals its transpose, so it
  // contributes (3, 4) again.
  EXPECT_EQ(values(acc.get()), (std::vector<double>{6, 8}));
  Vec short_b = real_vec({1});
  err_of([&] { EXPECT_EQ(linop_calc_residual(nullptr, &A->linop, x.get(), short_b.get()), nullptr); });
}

TEST_F(VantProducts, DiagonalOfBBt) {
  Smat B = make_smat(3, 3, 0, {{{0, 1.0}, {2, 2.0}}, {}, {{1, 3.0}, {2, -1.0}}});
  Vec d(smat_matmul_diag_BBt(B.get()));
  // Entry i is the sum of squares of row i: 1 + 4 = 5, 0 for the empty row, and 9 + 1 = 10.
  EXPECT_EQ(values(d.get()), (std::vector<double>{5, 0, 10}));
  Vec k(smat_matmul_diag_BBt_kkt(B.get(), 2));
  // With 2 as the split, only rows before 2 and columns from 2 on count. Row 0 contributes 2*2 =
  // 4, and row 2 stays 0 although it stores -1 in column 2.
  EXPECT_EQ(values(k.get()), (std::vector<double>{4, 0, 0}));
}

TEST_F(VantProducts, TheOutsideLibraryProductIsRefused) {
  Smat A = make_smat(1, 1, 0, {{{0, 1.0}}});
  Vec x = real_vec({1});
  const std::string err = err_of([&] { EXPECT_EQ(smat_vecmul_mkl(nullptr, A.get(), x.get()), nullptr); });
  EXPECT_NE(err.find("Assertion `0' failed."), std::string::npos);
}

}  // namespace
