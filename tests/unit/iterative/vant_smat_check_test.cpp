// Consistency checks, the column index, row counts, printing, the residual
// report and the damped Jacobi sweep of an smat.
#include <cmath>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

// Small hand-built matrices, a few of them deliberately broken, go through the checking and
// printing routines, and each outcome is read from the return value, the library log or the
// captured output streams. Type 0 matrices store full rows, while type 1 matrices store the upper
// triangle of a symmetric matrix. Tests that look at the log more than once call clear_log()
// between steps, since an exact comparison would otherwise see earlier messages too. The last
// tests check computed numbers instead: a relative residual and one damped Jacobi sweep.
class VantCheck : public VantTest {};

// The row starts are {0, 1, 1, 2}: the empty row 1 makes ia[2] equal to ia[1]. The message is only
// a warning, yet smat_check_ia returns 0.
TEST_F(VantCheck, AnEmptyRowIsANonIncreasingRow) {
  Smat A = make_smat(3, 3, 0, {{{0, 1.0}}, {}, {{2, 1.0}}});
  EXPECT_EQ(smat_check_ia(A.get()), 0);
  EXPECT_EQ(log(),
            "[VELQUOR/ML]>> WARNING: ia[2] (1) <= ia[1] (1)\n"
            "[VELQUOR/ML]>> WARNING: Matrix has 1 non-increasing rows.\n");
  clear_log();
  // nnz now contradicts the last row start, which is 2. The empty row alone already forces the
  // result 0, so only the log text proves that the count is compared as well.
  A->nnz = 5;
  EXPECT_EQ(smat_check_ia(A.get()), 0);
  EXPECT_NE(log().find("ERROR: Matrix nnz not consistent!"), std::string::npos);
}

// In A row 3 is empty, so its diagonal is missing, while row 1 stores a diagonal of 0. B has only
// the stored zero and still returns 1, which separates the fatal case from the harmless one.
TEST_F(VantCheck, MissingDiagonalFailsAndAZeroDiagonalOnlyWarns) {
  Smat A = make_smat(4, 4, 1, {{{0, 1.0}}, {{1, 0.0}, {3, 1.0}}, {{2, 1.0}}, {}});
  EXPECT_EQ(smat_is_consistent(A.get()), 0);
  const std::string text = log();
  EXPECT_NE(text.find("ERROR: Matrix has 1 missing diagonal elements (first: 3).\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WARNING: Matrix has 1 zero diagonal elements (first: 1).\n"), std::string::npos);
  clear_log();
  Smat B = make_smat(2, 2, 1, {{{0, 1.0}}, {{1, 0.0}}});
  EXPECT_EQ(smat_is_consistent(B.get()), 1);
  EXPECT_EQ(log(), "[VELQUOR/ML]>> WARNING: Matrix has 1 zero diagonal elements (first: 1).\n");
}

TEST_F(VantCheck, EveryCheckRunsAndReportsWhateverTheOthersFound) {
  // A non-increasing row start, a column index out of range, columns out of
  // order and an entry below the diagonal of a symmetric matrix.
  Smat A = make_smat(3, 3, 1, {{{0, 1.0}, {7, 1.0}}, {}, {{2, 1.0}, {1, 1.0}}});
  // Level 2 brings the progress lines (Checking, Dimension, Nonzeros) into the log. The exact log
  // comparison in the previous test shows that they are absent at the fixture's usual level.
  vant_debug_set_level(2);
  EXPECT_EQ(smat_is_consistent(A.get()), 0);
  const std::string text = log();
  // The row starts are {0, 2, 2, 4} and the columns {0, 7, 2, 1}. Column 7 exceeds the bound 3,
  // row 2 holds 2 before 1, its entry (2, 1) lies below the diagonal, and the empty row 1 has no
  // diagonal. Finding every line proves that no check stops the ones after it.
  for (const char* line :
       {"src/iterative/sparse/smat_check.cpp: Checking consistency of matrix...\n", "Dimension: 3\n", "Nonzeros: 4\n",
        "WARNING: ia[2] (2) <= ia[1] (2)\n", "ERROR: ja[1] out of bounds: 7 (>= 3)\n",
        "ERROR: ja[2] (2) >= ja[3] (1) in row 2\n", "ERROR: Matrix has 1 out-of-bounds elements.\n",
        "ERROR: Matrix has 1 elements in wrong order.\n", "ERROR: Symmetric matrix has element (2, 1) in lower part.\n",
        "ERROR: Symmetric matrix has 1 elements in lower part.\n",
        "ERROR: Matrix has 1 missing diagonal elements (first: 1).\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(VantCheck, BrokenRowStartsAreReportedNeverFollowed) {
  Smat A = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 1.0}}});
  A->ia[1] = 1000000;  // far beyond the arrays
  A->ia[2] = -5;
  EXPECT_EQ(smat_is_consistent(A.get()), 0);
  EXPECT_EQ(smat_check_diagonal(A.get()), 0);
  // The row starts are put back to {0, 1, 2} before A is released at the end of the scope.
  A->ia[1] = 1;
  A->ia[2] = 2;
}

// Diagonal and off-diagonal entries are judged by different limits. A magnitude of 1.001 still
// passes but 1.0011 fails, and a diagonal of 0.998 passes where 0.5 is too small. The diagonal
// -1.001 passes, so the sign does not count. Both messages appear for bad, so the scan goes on
// after the first failure.
TEST_F(VantCheck, MpsConsistencyBounds) {
  Smat ok = make_smat(2, 2, 0, {{{0, 0.998}, {1, 1.001}}, {{1, -1.001}}});
  EXPECT_EQ(smat_is_mps_consistent(ok.get()), 1);
  Smat bad = make_smat(2, 2, 0, {{{0, 1.0}, {1, 1.0011}}, {{1, 0.5}}});
  EXPECT_EQ(smat_is_mps_consistent(bad.get()), 0);
  const std::string text = log();
  EXPECT_NE(text.find("MPS consistency failed for index (0, 1, 1.001100e+00) of matrix...\n"), std::string::npos);
  EXPECT_NE(text.find("MPS consistency failed for index (1, 1, 5.000000e-01) of matrix...\n"), std::string::npos);
}

TEST_F(VantCheck, ColumnIndexOfASquareMatrix) {
  Smat A = make_smat(3, 3, 0, {{{0, 1.0}, {2, 2.0}}, {{0, 3.0}}, {{1, 4.0}, {2, 5.0}}});
  smat_col_index* ci = smat_col_index_new(A.get());
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci->A, A.get());
  // Stored positions 0 to 4 are (0,0), (0,2), (1,0), (2,1) and (2,2). Column 0 therefore collects
  // positions 0 and 2 from rows 0 and 1, column 1 position 3 from row 2, and column 2 positions 1
  // and 4 from rows 0 and 2. entry_pos leads back to the value in A->a, and rows ascend within a
  // column.
  EXPECT_EQ(std::vector<int32_t>(ci->col_start, ci->col_start + 4), (std::vector<int32_t>{0, 2, 3, 5}));
  EXPECT_EQ(std::vector<int32_t>(ci->row_ind, ci->row_ind + 5), (std::vector<int32_t>{0, 1, 2, 0, 2}));
  EXPECT_EQ(std::vector<int32_t>(ci->entry_pos, ci->entry_pos + 5), (std::vector<int32_t>{0, 2, 3, 1, 4}));
  smat_col_index_free(ci);
}

TEST_F(VantCheck, ColumnIndexRefusesMoreColumnsThanRows) {
  Smat A = make_smat(2, 5, 0, {{{4, 1.0}}, {{0, 1.0}}});
  EXPECT_EQ(smat_col_index_new(A.get()), nullptr);
  EXPECT_NE(log().find("ERROR: smat_col_index_new"), std::string::npos);
  Smat tall = make_smat(3, 2, 0, {{{1, 1.0}}, {{0, 1.0}}, {{1, 2.0}}});  // fewer columns is fine
  smat_col_index* ci = smat_col_index_new(tall.get());
  ASSERT_NE(ci, nullptr);
  // Four starts are read, one more than the number of rows, although the matrix has only two
  // columns. Column 0 ends at 1, column 1 at 3, and the surplus entry repeats the total of 3.
  EXPECT_EQ(std::vector<int32_t>(ci->col_start, ci->col_start + 4), (std::vector<int32_t>{0, 1, 3, 3}));
  smat_col_index_free(ci);
}

// The L and U counts both include the diagonal. For S the stored (0, 2) also counts as (2, 0), so
// row 2 has two entries in the full and lower counts but one in the upper count. A general matrix
// is counted as stored, without mirroring.
TEST_F(VantCheck, RowCounts) {
  Smat S = make_smat(3, 3, 1, {{{0, 1.0}, {2, 1.0}}, {{1, 1.0}}, {{2, 1.0}}});
  Perm full(smat_get_row_nnzs(S.get()));
  EXPECT_EQ(entries(full.get()), (std::vector<int32_t>{2, 1, 2}));
  Perm low(smat_get_row_nnzs_L(S.get()));
  EXPECT_EQ(entries(low.get()), (std::vector<int32_t>{1, 1, 2}));
  Perm up(smat_get_row_nnzs_U(S.get()));
  EXPECT_EQ(entries(up.get()), (std::vector<int32_t>{2, 1, 1}));
  Smat G = make_smat(2, 3, 0, {{{0, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 1.0}}});
  Perm gl(smat_get_row_nnzs_L(G.get())), gu(smat_get_row_nnzs_U(G.get())), gf(smat_get_row_nnzs(G.get()));
  EXPECT_EQ(entries(gl.get()), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(entries(gu.get()), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(entries(gf.get()), (std::vector<int32_t>{2, 2}));
}

// The zero is stored as an explicit diagonal entry rather than dropped, so this is the harmless
// warning and a matrix is still returned.
TEST_F(VantCheck, DiagonalMatrixOfAVectorReportsItsZeros) {
  Vec v = real_vec({3, 0});
  Smat D(vec_trans_matrix(v.get()));
  EXPECT_EQ(D->sym, 1);
  EXPECT_EQ(dense(D.get()), (Dense{{3, 0}, {0, 0}}));
  EXPECT_EQ(log(), "[VELQUOR/ML]>> WARNING: Matrix has 1 zero diagonal elements (first: 1).\n");
}

TEST_F(VantCheck, Printing) {
  Smat S = make_smat(2, 2, 1, {{{0, 1.5}, {1, 1e-20}}, {{1, -2.0}}});
  // A printed value takes two fields, the second being 0.00 for these real matrices. The tiny
  // 1e-20 shrinks to a single 0, and the symmetric print repeats it at (1, 0). Positions that are
  // not stored appear as dots, as in G below.
  EXPECT_EQ(out_of([&] { smat_print(S.get()); }),
            "  1.50   0.00   0    \n  0     -2.00   0.00 \n\n");
  Smat G = make_smat(2, 3, 0, {{{1, 1.0}}, {}});
  EXPECT_EQ(out_of([&] { smat_print_named(G.get(), "G"); }),
            "Matrix G (2x3):\n  .      1.00   0.00   .    \n  .      .      .    \n\n");
  EXPECT_EQ(out_of([&] { smat_print_structure(G.get()); }), " .[] .\n . . .\n\n");
  // Beyond a size limit the printers stay silent: 41 columns are too many for the value print and
  // 91 rows for the structure print.
  Smat wide = make_smat(2, 41, 0, {{}, {}});
  EXPECT_EQ(out_of([&] { smat_print(wide.get()); }), "");
  Smat tall(smat_new_nnz(91, 2, 0, 0));
  EXPECT_EQ(out_of([&] { smat_print_structure(tall.get()); }), "");
}

TEST_F(VantCheck, RawPrintShortensLongArrays) {
  std::vector<Row> rows(100);
  for (int i = 0; i < 100; ++i) rows[i] = {{i, 1.0 * i}};
  Smat A = make_smat(100, 100, 0, rows);
  const std::string out = out_of([&] { smat_print_raw(A.get()); });
  // On this diagonal matrix ja[i] equals i, so the shortened list must show 0 to 19, dots, then 80
  // to 99: twenty entries from either end.
  std::string ja = "*A->ja = { 0";
  for (int i = 1; i < 20; ++i) ja += ", " + std::to_string(i);
  ja += ", ...";
  for (int i = 80; i < 100; ++i) ja += ", " + std::to_string(i);
  ja += " }\n";
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(out.rfind("*A     = { 100, 100, 100, non-symmetric };\n", 0), 0u);
  EXPECT_NE(out.find(ja), std::string::npos) << out;
  Smat one = make_smat(1, 1, 1, {{{0, 2.0}}});
  EXPECT_EQ(out_of([&] { smat_print_raw(one.get()); }),
            "*A     = { 1, 1, 1, symmetric };\n*A->ia = { 0, 1 }\n*A->ja = { 0 }\n*A->a = { 2.000000e+00 }\n\n");
}

TEST_F(VantCheck, ResidualReport) {
  Smat A = make_smat(2, 2, 0, {{{0, 2.0}}, {{1, 4.0}}});
  Vec x = real_vec({1, 1}), b = real_vec({2, 5});
  const double rel = print_residual(A.get(), x.get(), b.get());
  // A x is (2, 4) and b is (2, 5), so the residual has norm 1 and |b| is sqrt(29). The |A| printed
  // below is 4, not the Frobenius norm sqrt(20).
  EXPECT_DOUBLE_EQ(rel, 1.0 / std::sqrt(29.0));
  const std::string text = log();
  EXPECT_NE(text.find("Relative residual against original matrix:  "), std::string::npos);
  EXPECT_NE(text.find("|A|: 4.000000e+00   |b|: "), std::string::npos);
}

TEST_F(VantCheck, DampedJacobi) {
  // Omega 1 on a diagonal matrix gives b / d whatever x was.
  Smat D = make_smat(2, 2, 0, {{{0, 2.0}}, {{1, 4.0}}});
  Vec x = real_vec({100, -7}), b = real_vec({1, 2});
  smat_damped_jacobi(D.get(), x.get(), b.get(), 1.0);
  EXPECT_EQ(values(x.get()), (std::vector<double>{0.5, 0.5}));
  // A symmetric sweep equals the sweep on the full matrix.
  Smat S = random_smat(20, 1, 0.2, 8);
  // The full copy carries the values along with the mirrored pattern, so both sweeps see the same
  // matrix. The two storages may add the terms in a different order, hence the tolerance of 1e-13
  // instead of equality.
  Smat F(smat_copy_full_structure(S.get(), 1, nullptr));
  std::vector<double> x0(20), b0(20);
  for (int i = 0; i < 20; ++i) {
    x0[i] = std::cos(i);
    b0[i] = i;
  }
  Vec xs = real_vec(x0), xf = real_vec(x0), bb = real_vec(b0);
  smat_damped_jacobi(S.get(), xs.get(), bb.get(), 0.7);
  smat_damped_jacobi(F.get(), xf.get(), bb.get(), 0.7);
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(xs->v[i], xf->v[i], 1e-13);
  // A zero diagonal is refused and x is left as it was.
  Smat Z = make_smat(2, 2, 0, {{{0, 0.0}}, {{1, 1.0}}});
  // Row 1 has a usable diagonal and would turn x[1] into 2. Both entries staying 3 shows that
  // nothing is written to x once a zero diagonal is met.
  Vec keep = real_vec({3, 3});
  const std::string err = err_of([&] { smat_damped_jacobi(Z.get(), keep.get(), b.get(), 1.0); });
  EXPECT_NE(err.find("Assertion `diag != 0' failed."), std::string::npos);
  EXPECT_EQ(values(keep.get()), (std::vector<double>{3, 3}));
}

}  // namespace
