// Matrix and vector checkers and the statistics printer: every code with its
// exact line, the spellings, and the statistics lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/name_forms.hpp"
#include "velquor.h"

using CheckMatrixFn = void(const int*, const int*, const double*, const int*, const int*, int*);
using CheckVecFn = void(const int*, const int*, const double*, int*);
using PrintStatsFn = void(const int*, const int*, const double*, const int*, const int*, const int*,
                          const double*, int*);

// The aliases are function types, not pointer types, so each expansion declares one function with
// C linkage. The name-list macros apply this to every spelling they hold, and the last tests call
// those spellings by the same lists.
#define VQ_DECLARE_CHKMATRIX(name) extern "C" CheckMatrixFn name;
#define VQ_DECLARE_CHKVEC(name) extern "C" CheckVecFn name;
#define VQ_DECLARE_PRINTSTATS(name) extern "C" PrintStatsFn name;
// Real and complex spellings share a signature: complex values travel as plain doubles, real and
// imaginary part in turn, so only the array length tells the two kinds of call apart here.
VELQUOR_CHKMATRIX_NAMES(VQ_DECLARE_CHKMATRIX)
VELQUOR_CHKMATRIX_Z_NAMES(VQ_DECLARE_CHKMATRIX)
VELQUOR_CHKVEC_NAMES(VQ_DECLARE_CHKVEC)
VELQUOR_CHKVEC_Z_NAMES(VQ_DECLARE_CHKVEC)
VELQUOR_PRINTSTATS_NAMES(VQ_DECLARE_PRINTSTATS)
VELQUOR_PRINTSTATS_Z_NAMES(VQ_DECLARE_PRINTSTATS)

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

/// A checker call's code and its standard error.
struct Outcome {
  // Kept beside the text because several failures share a code: 10 stands for a missing array as
  // well as for a bad dimension, and only the line tells them apart.
  int error;
  std::string err;
};

// Runs the real matrix checker with standard error captured. An empty vector is passed as a null
// pointer, which is how the cases express a missing array; a test that wants an array present must
// therefore give it at least one element.
Outcome check_real(int type, int n, const std::vector<double>& a, const std::vector<int>& ia,
                   const std::vector<int>& ja) {
  // No case expects -99, so a checker that returns without writing its code fails the comparison.
  int error = -99;
  ::testing::internal::CaptureStderr();
  velquor_abi::velquor_chkmatrix(&type, &n, a.empty() ? nullptr : a.data(),
                                 ia.empty() ? nullptr : ia.data(), ja.empty() ? nullptr : ja.data(),
                                 &error);
  // Braced initializers are evaluated left to right. The capture must be closed on every call,
  // since GoogleTest allows one capture of a stream at a time.
  return {error, ::testing::internal::GetCapturedStderr()};
}

// The complex counterpart of check_real, with the same null rule. Here `a` holds two doubles per
// entry, so three entries need six values.
Outcome check_complex(int type, int n, const std::vector<double>& a, const std::vector<int>& ia,
                      const std::vector<int>& ja) {
  int error = -99;
  ::testing::internal::CaptureStderr();
  velquor_abi::velquor_chkmatrix_z(&type, &n, a.empty() ? nullptr : a.data(),
                                   ia.empty() ? nullptr : ia.data(),
                                   ja.empty() ? nullptr : ja.data(), &error);
  return {error, ::testing::internal::GetCapturedStderr()};
}

// One sparsity pattern with the code and line expected for it. Both arrays are one-based: row i
// owns positions ia[i] to ia[i+1] - 1 of ja. The type is a real one; the complex test translates
// it.
struct StructureCase {
  const char* what;
  int type;
  int n;
  std::vector<int> ia, ja;
  int code;
  // Empty exactly when the code is 0, and without its newline, which the tests add.
  std::string message;  // without the complex checker's prefix
};

// GoogleTest finds this by argument-dependent lookup and shows the case's description instead of
// its raw bytes when it prints the parameter.
void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.what; }

// Some cases hold two faults to fix which one is reported. In {1, 2, 0, 3} the third start is
// below 1 and also below its predecessor, and the "not ge 1" line is expected. In the case with
// code 200, row 1 holds columns 3, 2 and row 3 holds 1, 1; row 3 is named, so the search doesn't
// stop at the first bad row. The column messages count positions in ja, not rows.
const StructureCase kStructureCases[] = {
    {"missing ia", 11, 2, {}, {1, 2}, 10, "Invalid NULL pointer argument"},
    {"missing ja", 11, 2, {1, 2, 3}, {}, 10, "Invalid NULL pointer argument"},
    {"n = 0", 11, 0, {1}, {1}, 10, "Invalid dimension argument: 0 (required: >1)"},
    {"n = -4", 11, -4, {1}, {1}, 10, "Invalid dimension argument: -4 (required: >1)"},
    {"zero-based row starts", 11, 2, {0, 1, 2}, {1, 2}, 100,
     "CSR pointer array entry not ge 1;first error at row index 1"},
    {"row start 0 in the middle", 11, 3, {1, 2, 0, 3}, {1, 2}, 100,
     "CSR pointer array entry not ge 1;first error at row index 3"},
    {"row starts fall", 11, 3, {1, 3, 2, 4}, {1, 2, 3}, 100,
     "CSR pointer array not monotonic; first error at row index 3"},
    {"column beyond n", 11, 2, {1, 2, 4}, {1, 1, 3}, 101,
     "CSR column index out-of-bounds; first error at position 3 (index: 3)"},
    {"column 0", 11, 2, {1, 2, 3}, {0, 2}, 101,
     "CSR column index out-of-bounds; first error at position 1 (index: 0)"},
    {"unsorted row and a later duplicate: the later row is named", 11, 4, {1, 3, 4, 6, 7},
     {3, 2, 1, 1, 1, 4}, 200, "Column indices in row 3 not strictly increasing"},
    {"empty row of a general matrix is fine", 11, 2, {1, 1, 3}, {1, 2}, 0, ""},
    {"empty row needs a diagonal for type 1", 1, 2, {1, 1, 3}, {1, 2}, 201,
     "Missing diagonal element; first error in row 1"},
    {"missing diagonal in row 2", -2, 3, {1, 3, 4, 5}, {1, 2, 3, 3}, 201,
     "Missing diagonal element; first error in row 2"},
    {"lower entry in a symmetric matrix", 2, 2, {1, 2, 4}, {1, 1, 2}, 202,
     "Matrix is not given in upper triangular form. First offending row: 2"},
    {"structurally symmetric type may hold the lower part", 1, 2, {1, 3, 5}, {1, 2, 1, 2}, 0, ""},
    {"n = 1 is accepted", 2, 1, {1, 2}, {1}, 0, ""},
};

// Carries no state; it only ties the table to the two tests below, so each pattern goes through
// both checkers.
class CheckStructure : public ::testing::TestWithParam<StructureCase> {};

TEST_P(CheckStructure, RealCheckerPrintsTheBareLine) {
  const StructureCase& c = GetParam();
  // The last row start less one is the entry count: {1, 3, 4, 5} gives 4. The case without ia
  // takes 2, the length of its ja.
  const int nnz = c.ia.empty() ? 2 : std::max(c.ia.back() - 1, 0);
  // At least one value, even for ia = {1} with no entries: an empty vector would become a null
  // pointer, and the null message would hide the dimension message under test.
  const std::vector<double> a(static_cast<size_t>(std::max(nnz, 1)), 1.0);
  const Outcome o = check_real(c.type, c.n, a, c.ia, c.ja);
  EXPECT_EQ(o.error, c.code);
  EXPECT_EQ(o.err, c.message.empty() ? "" : c.message + "\n");
}

TEST_P(CheckStructure, ComplexCheckerPrintsThePrefixedLine) {
  // Same table and same codes as the real test; the differences are the translated type, the
  // doubled value array and the prefix on the line.
  StructureCase c = GetParam();
  // General 11 becomes 13, structurally symmetric 1 becomes 3, positive definite 2 becomes 4, and
  // the remaining type in the table, -2, becomes 6. Keeping the storage rule keeps the diagonal
  // and upper-triangle cases meaningful.
  const int type = c.type == 11 ? 13 : c.type == 1 ? 3 : c.type == 2 ? 4 : 6;  // same storage
  const int nnz = c.ia.empty() ? 2 : std::max(c.ia.back() - 1, 0);
  const std::vector<double> a(static_cast<size_t>(2 * std::max(nnz, 1)), 1.0);
  const Outcome o = check_complex(type, c.n, a, c.ia, c.ja);
  EXPECT_EQ(o.error, c.code);
  EXPECT_EQ(o.err, c.message.empty() ? "" : "[VELQUOR]: CHK " + c.message + "\n");
}

// A row added to the table gets both tests with no further change.
INSTANTIATE_TEST_SUITE_P(Codes, CheckStructure, ::testing::ValuesIn(kStructureCases));

// The real checker prints its wrong-type and missing-values lines with the prefix, though its
// structure lines, and even its line for a missing ia or ja, are bare. The pattern itself is
// valid, with rows {1} and {1, 2}, so only the type or the values can fail.
TEST(CheckMatrix, TypeValueAndNullChecksOfBothArithmetics) {
  const std::vector<int> ia{1, 2, 4}, ja{1, 1, 2};
  EXPECT_EQ(check_real(13, 2, {1, 2, 3}, ia, ja).err,
            "[VELQUOR]: CHK Given matrix type is not real: 13\n");
  EXPECT_EQ(check_complex(-2, 2, {1, 2, 3}, ia, ja).err,
            "[VELQUOR]: CHK Given matrix type is not complex: -2\n");
  EXPECT_EQ(check_real(11, 2, {}, ia, ja).err, "[VELQUOR]: CHK Invalid NULL pointer argument\n");
  EXPECT_EQ(check_complex(13, 2, {}, ia, ja).err, "[VELQUOR]: CHK Invalid NULL pointer argument\n");

  Outcome o = check_real(11, 2, {1, kInf, kNaN}, ia, ja);  // NaN wins over an earlier inf
  EXPECT_EQ(o.error, 300);
  EXPECT_EQ(o.err, "Matrix contains NaN elements; first Nan at index 3 \n");
  // A negative infinity counts as well, and the index is the one-based position among the entries.
  o = check_real(11, 2, {1, -kInf, 2}, ia, ja);
  EXPECT_EQ(o.error, 301);
  EXPECT_EQ(o.err, "Matrix contains inf elements; first inf at index 2 \n");
  // The index counts entries, not doubles: the NaN is the fourth double, the imaginary part of
  // entry 2.
  o = check_complex(13, 2, {1, 0, 2, kNaN, 3, 0}, ia, ja);  // imaginary part counts
  EXPECT_EQ(o.error, 300);
  EXPECT_EQ(o.err, "[VELQUOR]: CHK Matrix contains NaN elements; first Nan at index 2 \n");
  o = check_complex(13, 2, {1, 0, 2, 0, kInf, 0}, ia, ja);
  EXPECT_EQ(o.error, 301);
  EXPECT_EQ(o.err, "[VELQUOR]: CHK Matrix contains inf elements; first inf at index 3 \n");
  // The largest finite double and a subnormal one are both accepted; only NaN and infinity are
  // refused.
  o = check_real(11, 2, {1, std::numeric_limits<double>::max(), -1e-320}, ia, ja);
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.err, "");
}

// Right-hand sides lie one after another, so row r of side s, both one-based, is at (s - 1) * n +
// r - 1. The NaN at offset 16 is thus side 2, row 7, and the infinity at offset 21 is side 3, row
// 2.
TEST(CheckVec, FindsTheFirstNaNThenTheFirstInf) {
  const int n = 10, nb = 3;
  std::vector<double> b(static_cast<size_t>(n * nb), 1.0);
  b[2 * n + 1] = kInf;  // right-hand side 3, row 2
  b[1 * n + 6] = kNaN;  // right-hand side 2, row 7
  int error = -1;
  ::testing::internal::CaptureStderr();
  velquor_abi::velquor_chkvec(&n, &nb, b.data(), &error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[VELQUOR]: CHK: RHS contains NaN elements; first inf in RHS 2 at index 7 \n");
  EXPECT_EQ(error, 300);

  // With the NaN gone, the same array shows the infinity that the first call left unreported.
  b[1 * n + 6] = 1.0;
  ::testing::internal::CaptureStderr();
  velquor_abi::velquor_chkvec(&n, &nb, b.data(), &error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[VELQUOR]: CHK: RHS contains inf elements; first inf in RHS 3 at index 2 \n");
  EXPECT_EQ(error, 301);

  // Complex: five pairs, two right-hand sides; the imaginary part of row 4
  // of the second is NaN.
  const int nc = 5, nbc = 2;
  std::vector<double> z(static_cast<size_t>(2 * nc * nbc), 0.5);
  // Double 17 belongs to pair 8 counted from zero; with five pairs a side that is side 2, row 4.
  z[2 * (nc + 3) + 1] = kNaN;
  ::testing::internal::CaptureStderr();
  // The complex line has no colon after CHK while the real one has; the comparison is exact, so
  // the two texts can't be shared.
  velquor_abi::velquor_chkvec_z(&nc, &nbc, z.data(), &error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[VELQUOR]: CHK RHS contains NaN elements; first inf in RHS 2 at index 4 \n");
  EXPECT_EQ(error, 300);
}

// The order of the checks matters: n is 0 in all three calls, yet a zero count of sides or a null
// array returns 0 before the dimension is judged. Only the last call, with one side and a real
// array, reaches code 10.
TEST(CheckVec, NoRightHandSidesOrNoArrayIsNotLookedAt) {
  int error = -1;
  const int n = 0, none = 0, one = 1;
  const double* poison = reinterpret_cast<const double*>(0x8);  // never dereferenced
  ::testing::internal::CaptureStderr();
  velquor_abi::velquor_chkvec(&n, &none, poison, &error);
  EXPECT_EQ(error, 0);
  velquor_abi::velquor_chkvec_z(&n, &one, nullptr, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const double b[1] = {1.0};
  ::testing::internal::CaptureStderr();
  velquor_abi::velquor_chkvec(&n, &one, b, &error);
  EXPECT_EQ(error, 10);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[VELQUOR]: CHK: Invalid dimension: 0 (must be >=1)\n");
}

// The ranges are of absolute values: -4 gives the matrix maximum and 1e-3 its minimum. Side 1 is
// {1, -3, 0.5}, hence 0.5 to 3; side 2 is {0, 7, -2}, and its zero counts as the minimum.
TEST(PrintStats, RealLines) {
  const int type = -2, n = 3, nb = 2;
  const std::vector<int> ia{1, 3, 4, 5}, ja{1, 3, 2, 3};
  const std::vector<double> a{-4.0, 0.125, 2.0, 1e-3};
  const std::vector<double> b{1.0, -3.0, 0.5, 0.0, 7.0, -2.0};
  int error = -1;
  ::testing::internal::CaptureStdout();
  velquor_abi::velquor_printstats(&type, &n, a.data(), ia.data(), ja.data(), &nb, b.data(), &error);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[VELQUOR]: Matrix type      : real symmetric\n"
            "[VELQUOR]: Matrix dimension : 3\n"
            "[VELQUOR]: Matrix non-zeros : 4\n"
            "[VELQUOR]: Abs. coeff. range: min 1.00e-03  max 4.00e+00\n"
            "[VELQUOR]: RHS no. 1:  min 5.00e-01  max 3.00e+00\n"
            "[VELQUOR]: RHS no. 2:  min 0.00e+00  max 7.00e+00\n");
  EXPECT_EQ(error, 0);
}

TEST(PrintStats, ComplexLinesShowTheModulus) {
  // (3, 4) has modulus 5 and (-6, -8) modulus 10: the larger component
  // would say 4 and -6.
  const int type = 13, n = 2, nb = 1;
  const std::vector<int> ia{1, 2, 3}, ja{1, 2};
  const std::vector<double> a{3.0, 4.0, -6.0, -8.0};
  // The moduli are 2 and 1, the second from 0.6 and 0.8, so the minimum comes from the later row.
  const std::vector<double> b{0.0, -2.0, -0.6, 0.8};
  int error = -1;
  ::testing::internal::CaptureStdout();
  velquor_abi::velquor_printstats_z(&type, &n, a.data(), ia.data(), ja.data(), &nb, b.data(),
                                    &error);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[VELQUOR]: Matrix type      : general complex\n"
            "[VELQUOR]: Matrix dimension : 2\n"
            "[VELQUOR]: Matrix non-zeros : 2\n"
            "[VELQUOR]: Abs. coeff. range: min 5.00e+00  max 1.00e+01\n"
            "[VELQUOR]: RHS no. 1:  min 1.00e+00  max 2.00e+00\n");
  EXPECT_EQ(error, 0);
}

// With a count of 0 and a null array the output ends after the coefficient range, with no line for
// a right-hand side.
TEST(PrintStats, TypeNamesAndNoRightHandSides) {
  const struct {
    int type;
    const char* name;
    bool cpx;
  } names[] = {{1, "real structurally symmetric", false},
               {2, "real symmetric positive definite", false},
               {11, "general real", false},
               {3, "complex structurally symmetric", true},
               {4, "complex Hermitian positive definite", true},
               {-4, "complex Hermitian", true},
               {6, "complex symmetric", true}};
  const int n = 1, nb = 0;
  const std::vector<int> ia{1, 2}, ja{1};
  // Serves both arithmetics: the real printer reads one entry, 2, and the complex one reads the
  // pair (2, 0), so both print the same range.
  const std::vector<double> a{2.0, 0.0};
  for (const auto& c : names) {
    int error = -1;
    ::testing::internal::CaptureStdout();
    if (c.cpx)
      velquor_abi::velquor_printstats_z(&c.type, &n, a.data(), ia.data(), ja.data(), &nb, nullptr,
                                        &error);
    else
      velquor_abi::velquor_printstats(&c.type, &n, a.data(), ia.data(), ja.data(), &nb, nullptr,
                                      &error);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string("[VELQUOR]: Matrix type      : ") + c.name +
                  "\n[VELQUOR]: Matrix dimension : 1\n[VELQUOR]: Matrix non-zeros : 1\n"
                  "[VELQUOR]: Abs. coeff. range: min 2.00e+00  max 2.00e+00\n");
    EXPECT_EQ(error, 0) << c.type;
  }
}

// The matrix is valid and only the right-hand side is bad, yet not even the matrix lines may
// appear: everything is checked before anything is printed.
TEST(PrintStats, AFailedCheckPrintsNoStatistics) {
  const int type = 11, n = 2, nb = 1;
  const std::vector<int> ia{1, 2, 3}, ja{1, 2};
  const std::vector<double> a{1.0, 2.0}, b{1.0, kNaN};
  int error = -1;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  velquor_abi::velquor_printstats(&type, &n, a.data(), ia.data(), ja.data(), &nb, b.data(), &error);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(error, 300);
  EXPECT_EQ(err, "[VELQUOR]: CHK: RHS contains NaN elements; first inf in RHS 1 at index 2 \n");
}

// Every call passes n = 0, so a spelling proves it reached a working body by returning 10 and
// printing its dimension line. The types must fit the arithmetic, or the type message would come
// instead.
TEST(Checkers, EverySpellingReachesItsBody) {
  const int real_type = 11, complex_type = 13, n = 0, nb = 1;
  const int ia[1] = {1}, ja[1] = {1};
  const double v[2] = {1.0, 0.0};
  const std::string bad_dim = "Invalid dimension argument: 0 (required: >1)\n";
  int calls = 0;
  ::testing::internal::CaptureStderr();
// The braces give each expansion its own `e`, reset to -1, so a spelling that writes nothing can't
// inherit the previous result. The stringized name tells which spelling failed.
#define VQ_CALL_CHKMATRIX(name)            \
  {                                        \
    int e = -1;                            \
    name(&real_type, &n, v, ia, ja, &e);   \
    EXPECT_EQ(e, 10) << #name;             \
    ++calls;                               \
  }
#define VQ_CALL_CHKMATRIX_Z(name)            \
  {                                          \
    int e = -1;                              \
    name(&complex_type, &n, v, ia, ja, &e);  \
    EXPECT_EQ(e, 10) << #name;               \
    ++calls;                                 \
  }
#define VQ_CALL_CHKVEC(name)    \
  {                             \
    int e = -1;                 \
    name(&n, &nb, v, &e);       \
    EXPECT_EQ(e, 10) << #name;  \
    ++calls;                    \
  }
// One right-hand side is passed with n = 0, so the vector check would fail too; the expected text
// has only the matrix line, as the matrix is checked first.
#define VQ_CALL_PRINTSTATS(name)                  \
  {                                               \
    int e = -1;                                   \
    name(&real_type, &n, v, ia, ja, &nb, v, &e);  \
    EXPECT_EQ(e, 10) << #name;                    \
    ++calls;                                      \
  }
#define VQ_CALL_PRINTSTATS_Z(name)                   \
  {                                                  \
    int e = -1;                                      \
    name(&complex_type, &n, v, ia, ja, &nb, v, &e);  \
    EXPECT_EQ(e, 10) << #name;                       \
    ++calls;                                         \
  }
  // The order of these six expansions must match the order in which the expected text is built
  // below.
  VELQUOR_CHKMATRIX_NAMES(VQ_CALL_CHKMATRIX)
  VELQUOR_CHKMATRIX_Z_NAMES(VQ_CALL_CHKMATRIX_Z)
  VELQUOR_CHKVEC_NAMES(VQ_CALL_CHKVEC)
  VELQUOR_CHKVEC_Z_NAMES(VQ_CALL_CHKVEC)
  VELQUOR_PRINTSTATS_NAMES(VQ_CALL_PRINTSTATS)
  VELQUOR_PRINTSTATS_Z_NAMES(VQ_CALL_PRINTSTATS_Z)
  const std::string err = ::testing::internal::GetCapturedStderr();
  // 10 + 5 for the matrix checkers, the same for the vector checkers and again for the printers. A
  // spelling added to a list changes this sum and the loop counts below.
  EXPECT_EQ(calls, 45);
  // Ten real matrix checks, five complex ones, fifteen of each printer kind.
  std::string expected;
  for (int k = 0; k < 10; ++k) expected += bad_dim;
  for (int k = 0; k < 5; ++k) expected += "[VELQUOR]: CHK " + bad_dim;
  for (int k = 0; k < 10; ++k) expected += "[VELQUOR]: CHK: Invalid dimension: 0 (must be >=1)\n";
  for (int k = 0; k < 5; ++k) expected += "[VELQUOR]: CHK Invalid dimension: 0 (must be >=1)\n";
  for (int k = 0; k < 10; ++k) expected += bad_dim;
  for (int k = 0; k < 5; ++k) expected += "[VELQUOR]: CHK " + bad_dim;
  EXPECT_EQ(err, expected);
}

// The faults are chosen to give lines of different text and length: a row start of 0 at index 3
// gives code 100, and column 7 with n = 3 gives code 101.
TEST(Checkers, ConcurrentCallsKeepTheirOwnMessages) {
  // Two kinds of failure checked at the same time from several threads:
  // every printed line must be one of the two whole messages.
  const int type = 11, n = 3;
  const std::vector<int> ia_bad_row{1, 2, 0, 4}, ia_bad_col{1, 2, 3, 4};
  const std::vector<int> ja_ok{1, 2, 3}, ja_bad{1, 2, 7};
  const std::vector<double> a{1, 2, 3};
  // Threads only count wrong codes here; the count is judged after they have joined.
  std::atomic<int> wrong{0};
  ::testing::internal::CaptureStderr();
  // The lambdas take `t` by value because the loop goes on changing it, and the rest by reference,
  // so the joins must come before any of those locals goes away.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) {
        int error = 0;
        if (t % 2 == 0) {
          velquor_abi::velquor_chkmatrix(&type, &n, a.data(), ia_bad_row.data(), ja_ok.data(), &error);
          if (error != 100) ++wrong;
        } else {
          velquor_abi::velquor_chkmatrix(&type, &n, a.data(), ia_bad_col.data(), ja_bad.data(), &error);
          if (error != 101) ++wrong;
        }
      }
    });
  // The capture may be read only after this, or lines still being printed would be missed.
  for (auto& th : threads) th.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(wrong.load(), 0);
  const std::string row_line = "CSR pointer array entry not ge 1;first error at row index 3\n";
  const std::string col_line =
      "CSR column index out-of-bounds; first error at position 3 (index: 7)\n";
  // Walks the text from the start, consuming one whole message at a time. Messages mixed within a
  // line match neither pattern at that position.
  size_t pos = 0, rows = 0, cols = 0;
  while (pos < err.size()) {
    if (err.compare(pos, row_line.size(), row_line) == 0) {
      ++rows;
      pos += row_line.size();
    } else if (err.compare(pos, col_line.size(), col_line) == 0) {
      ++cols;
      pos += col_line.size();
    } else {
      ADD_FAILURE() << "unexpected text at " << pos << ": " << err.substr(pos, 100);
      // Needed to end the loop, since the position doesn't advance on a mismatch.
      break;
    }
  }
  // Four of the eight threads make each kind of call, 200 times each, so 800 lines of a kind also
  // show that none was lost or printed twice.
  EXPECT_EQ(rows, 800u);
  EXPECT_EQ(cols, 800u);
}

}  // namespace
