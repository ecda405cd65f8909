// Diagonal-matrix shortcut: through the public solver entry and through the
// exported routines diag_velquor_ and c_diag_velquor_.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

extern "C" {
// Tests the path that solves A x = b for a diagonal A without the driver. Some tests go through
// SolverCall::call, where iparam(12) = -1 after the call means that the shortcut answered and any
// other value that the driver did. Others call the two routines directly and read their result
// code: 0 for success, -k for a zero entry in row k, +k for the first row k that breaks the
// diagonal pattern. The helper diagonal() builds the matrix for both routes, and outputs are
// preset to marker values so that a test can tell written from untouched.
void diag_velquor_(const int* n, const int* nb, const int* ia, const int* ja, const double* a,
                   double* b, double* x, int* result, const int* solution_in_b, const int* solve,
                   int* positive, int* negative);
void c_diag_velquor_(const int* n, const int* nb, const int* ia, const int* ja, const double* a,
                     double* b, double* x, int* result, const int* solution_in_b, const int* solve);
}

namespace {

using velquor::test::SolverCall;
using Complex = std::complex<double>;

/// A diagonal matrix in the solver's input form.
struct Diagonal {
  // Counts rows, not doubles: for a complex matrix a holds 2 * n values.
  int n;
  std::vector<int> ia, ja;
  std::vector<double> a;  // n values, or n (re, im) pairs
};

// Builds 1-based compressed rows: ia is 1..n+1 and ja is 1..n, so row i owns exactly one entry, in
// column i. Complex values come as (re, im) pairs, so six doubles with complex_values set give n =
// 3.
Diagonal diagonal(const std::vector<double>& values, bool complex_values = false) {
  const int n = static_cast<int>(values.size()) / (complex_values ? 2 : 1);
  Diagonal d{n, {}, {}, values};
  for (int i = 1; i <= n + 1; ++i) d.ia.push_back(i);
  for (int i = 1; i <= n; ++i) d.ja.push_back(i);
  return d;
}

TEST(DiagonalShortcut, SolvesOneByOneThroughThePublicEntry) {
  SolverCall s(-2);
  Diagonal d = diagonal({-3.0});
  std::vector<double> b{6.0}, x{0.0};
  EXPECT_EQ(s.call(13, d.n, d.a, d.ia, d.ja, &b, &x), 0);
  // 6 / -3 is exactly representable, so the test can ask for equality without a tolerance.
  EXPECT_EQ(x[0], -2.0);
  // iparam(6) is not set here, so b must come back as it was given;
  // SolutionInBThroughThePublicEntry covers the other setting.
  EXPECT_EQ(b[0], 6.0);
  EXPECT_EQ(s.iparam[ip::transposed], -1);  // iparam(12): the shortcut answered
  EXPECT_EQ(s.iparam[ip::positive_pivots], 0);  // iparam(22): positive entries
  EXPECT_EQ(s.iparam[ip::negative_pivots], 1);  // iparam(23): negative entries
  EXPECT_EQ(s.iparam[ip::factor_entries], 1);  // iparam(18) = n
  EXPECT_EQ(s.iparam[ip::gflop_count], 0);
  EXPECT_TRUE(s.handle_is_clear());  // no handle was used
}

TEST(DiagonalShortcut, AnalysisPhaseComputesNothing) {
  SolverCall s(11);
  Diagonal d = diagonal({0.0, 2.0, 5.0});  // even a zero is not looked at
  // The two sign counts start at 99 and must keep it, because counting them would mean reading the
  // entries. The memory and iteration fields below start at 7 for the opposite reason: the
  // shortcut has to overwrite them with 0.
  s.iparam[ip::positive_pivots] = s.iparam[ip::negative_pivots] = 99;
  s.iparam[ip::memory_analysis] = s.iparam[ip::memory_kept] = s.iparam[ip::memory_numeric] = s.iparam[ip::cgs_iterations] = 7;
  std::vector<double> b{1, 1, 1}, x{8, 8, 8};
  EXPECT_EQ(s.call(11, d.n, d.a, d.ia, d.ja, &b, &x), 0);
  EXPECT_EQ(s.iparam[ip::transposed], -1);
  EXPECT_EQ(s.iparam[ip::factor_entries], 3);
  EXPECT_EQ(s.iparam[ip::gflop_count], 0);
  for (int k : {ip::memory_analysis, ip::memory_kept, ip::memory_numeric, ip::cgs_iterations})
    EXPECT_EQ(s.iparam[k], 0) << "iparam(" << k + 1 << ")";
  EXPECT_EQ(s.iparam[ip::positive_pivots], 99);
  EXPECT_EQ(s.iparam[ip::negative_pivots], 99);
  EXPECT_EQ(x, std::vector<double>(3, 8.0));
  EXPECT_TRUE(s.handle_is_clear());
}

// The parameter is the phase; the matrix types are looped over inside the test body.
class DiagonalZero : public ::testing::TestWithParam<int> {};

TEST_P(DiagonalZero, EveryPhasePastTheAnalysisReportsMinusSeven) {
  const int phase = GetParam();
  for (int type : {-2, 11, 6}) {
    SolverCall s(type);
    const bool cpx = type == 6;
    // Both matrices have their only zero in row 2. The complex one is diag(1, 0, 2 + i), where the
    // entry counts as zero because both of its parts are.
    Diagonal d = cpx ? diagonal({1, 0, 0, 0, 2, 1}, true) : diagonal({1.0, 0.0, 2.0});
    std::vector<double> b(cpx ? 6 : 3, 1.0), x(cpx ? 6 : 3, 5.0);
    // The public entry reports -7 whichever row holds the zero; only the exported routines return
    // the row number, as -2 would be for this matrix.
    EXPECT_EQ(s.call(phase, d.n, d.a, d.ia, d.ja, &b, &x), -7) << "type " << type;
    EXPECT_EQ(x, std::vector<double>(x.size(), 5.0)) << "nothing is solved";
    EXPECT_EQ(s.iparam[ip::transposed], -1);
    EXPECT_TRUE(s.handle_is_clear());
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, DiagonalZero, ::testing::Values(12, 13, 22, 23, 33));

// A refused diagonal matrix at message level 1 writes the error block: the
// first zero entry, how many there are, and what the caller can do; x is
// left alone and the error stays -7.  A 48 x 48 diagonal with zeros in
// every other row from row 2 (24 of them), b = ones and b = A * 1 (which
// has solutions: b is 0 where A is), real and complex types.
TEST(DiagonalShortcut, ZeroEntryWritesTheErrorBlockAtMessageLevelOne) {
  constexpr int n = 48;
  for (int type : {2, -2, 6}) {
    for (bool consistent : {false, true}) {
      SCOPED_TRACE("type " + std::to_string(type) + (consistent ? ", b = A * 1" : ", b = 1"));
      const bool cpx = type == 6;
      // Doubles per entry. Steps of w land on the real parts only, so the imaginary parts of the
      // complex matrix and of b stay 0.
      const int w = cpx ? 2 : 1;
      std::vector<double> values(static_cast<std::size_t>(n * w), 0.0);
      // Fills rows 1, 3, 5, ... in 1-based counting with 1, 3, 5, ..., which leaves row 2 as the
      // first zero and 24 zeros among the 48 entries, the numbers the message must show.
      for (int i = 0; i < n; i += 2) values[static_cast<std::size_t>(i * w)] = 1.0 + i;
      Diagonal d = diagonal(values, cpx);
      std::vector<double> b(values.size(), 0.0), x(values.size(), 5.0);
      // With consistent set, b equals A * 1 and is 0 in the zero rows, so solutions exist.
      // Otherwise b is 1 there and no x can satisfy those rows. Both must be refused alike.
      for (std::size_t k = 0; k < b.size(); k += static_cast<std::size_t>(w)) b[k] = consistent ? values[k] : 1.0;
      SolverCall s(type);
      s.message_level = 1;
      testing::internal::CaptureStderr();
      EXPECT_EQ(s.call(13, d.n, d.a, d.ia, d.ja, &b, &x), -7);
      const std::string block = testing::internal::GetCapturedStderr();
      // Each text is searched for as a substring, so the layout around these lines may change
      // without breaking the test.
      for (const char* text : {"*** error VELQUOR  (diagonal_matrix         ) error_num= -1",
                               "diagonal matrix with a zero entry: A(2,2) = 0",
                               "24 of the 48 entries are zero: A is singular; x is left as it was",
                               "make every A(i,i) nonzero, or solve the rows yourself: x(i) = b(i) / A(i,i)",
                               "a solution needs b(i) = 0 (x(i) is free)"})
        EXPECT_NE(block.find(text), std::string::npos) << text << "\n" << block;
      EXPECT_EQ(x, std::vector<double>(x.size(), 5.0));
      EXPECT_TRUE(s.handle_is_clear());
      // Silent at message level 0.
      s.message_level = 0;
      testing::internal::CaptureStderr();
      // The same refusal through the solve phase: the code is still -7, but nothing may reach
      // stderr.
      EXPECT_EQ(s.call(33, d.n, d.a, d.ia, d.ja, &b, &x), -7);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
  }
}

TEST(DiagonalShortcut, OnlyATrueDiagonalTakesTheShortcut) {
  struct Case {
    const char* what;
    int type;
    int iterative;
    int phase;
    std::vector<int> ia, ja;
  };
  // Each case departs from an accepted call in one respect. The second has three entries for three
  // rows, so the entry count alone looks diagonal; only the row starts 1, 3, 3, 4 show that row 1
  // holds two entries and row 2 none.
  const std::vector<Case> cases = {
      {"permutation pattern", 11, 0, 13, {1, 2, 3, 4}, {2, 1, 3}},
      {"row with two entries and a row with none", 11, 0, 13, {1, 3, 3, 4}, {1, 2, 3}},
      {"column out of range", 11, 0, 13, {1, 2, 3, 4}, {1, 2, 9}},
      {"iterative mode", 11, 1, 13, {1, 2, 3, 4}, {1, 2, 3}},
      {"release phase", 11, 0, 0, {1, 2, 3, 4}, {1, 2, 3}},
      {"unknown positive phase", 11, 0, 14, {1, 2, 3, 4}, {1, 2, 3}},
      {"unknown matrix type", 5, 0, 13, {1, 2, 3, 4}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SolverCall s(11);
    // The fixture is built with type 11 and the type replaced afterwards, so that the unknown type
    // 5 is present only in the call itself.
    s.type = c.type;
    s.iparam[ip::iterative] = c.iterative;
    // No value is zero, so a case cannot be turned away because of its entries.
    std::vector<double> a{1.0, 2.0, 4.0}, b{1, 1, 1}, x(3, 7.0);
    std::vector<int> ia = c.ia, ja = c.ja;
    // The return code is ignored because the cases end differently in the driver; iparam(12) alone
    // tells who took the call.
    s.call(c.phase, 3, a, ia, ja, &b, &x);
    EXPECT_NE(s.iparam[ip::transposed], -1) << c.what << ": the driver takes the call";
  }
}

TEST(DiagonalShortcut, SolveWithoutRightHandSidesGoesToTheDriver) {
  SolverCall s(11);
  s.nb = 0;
  Diagonal d = diagonal({1.0, 2.0});
  std::vector<double> b{1, 1}, x{0, 0};
  // The code is the same -7 that a zero entry gives, although this diagonal has none. The check of
  // iparam(12) below is what separates the two.
  EXPECT_EQ(s.call(13, d.n, d.a, d.ia, d.ja, &b, &x), -7);  // input check, silent
  EXPECT_NE(s.iparam[ip::transposed], -1);
}

TEST(DiagonalShortcut, ZeroInRowFiveReportsMinusFiveWithTheCountsBeforeIt) {
  std::vector<double> a{1, -2, 3, -4, 0, 6, 7, 8, 9, 10};
  Diagonal d = diagonal(a);
  std::vector<double> b(10, 1.0), x(10, 0.0);
  // Both counts start at -1, so the values checked below must have been written by the routine
  // even though it fails.
  int nb = 1, result = 0, sib = 0, solve = 1, pos = -1, neg = -1;
  diag_velquor_(&d.n, &nb, d.ia.data(), d.ja.data(), d.a.data(), b.data(), x.data(), &result, &sib,
                &solve, &pos, &neg);
  EXPECT_EQ(result, -5);
  // Counting stops at the zero in row 5: 1 and 3 are positive, -2 and -4 negative, and the entries
  // 6 to 10 behind the zero are not included.
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(neg, 2);
  // solve is 1 and b is all ones, so even a solve of row 1 alone would have left a 1 in x. The
  // zero must be found before anything is written.
  EXPECT_EQ(x, std::vector<double>(10, 0.0));
}

TEST(DiagonalShortcut, RowConditionsReportTheFirstFailingRow) {
  struct Case {
    const char* what;
    std::vector<int> ia, ja;
    int expected;
  };
  // The expected result is the 1-based row. In the first case row 2 spans positions 2 to 3 and row
  // 3 is empty, so both are wrong and the lower number, 2, is reported. Zero-based starts already
  // fail in row 1, which has to begin at 1.
  const std::vector<Case> cases = {
      {"row 2 with two entries, row 3 with none", {1, 2, 4, 4, 5}, {1, 2, 3, 4}, 2},
      {"row 2 with none, row 3 with two", {1, 2, 2, 4, 5}, {1, 3, 4, 4}, 2},
      {"off-diagonal entry in row 3", {1, 2, 3, 4, 5}, {1, 2, 4, 4}, 3},
      {"column beyond n in row 4", {1, 2, 3, 4, 5}, {1, 2, 3, 99}, 4},
      {"zero-based row starts", {0, 1, 2, 3, 4}, {1, 2, 3, 4}, 1},
  };
  for (const Case& c : cases) {
    const int n = 4, nb = 1, sib = 0, solve = 1;
    std::vector<double> a{1, 2, 3, 4}, b(4, 1.0);
    std::vector<double> x(8, 42.0);  // four guard entries past n
    int result = 0, pos = 0, neg = 0;
    diag_velquor_(&n, &nb, c.ia.data(), c.ja.data(), a.data(), b.data(), x.data(), &result, &sib,
                  &solve, &pos, &neg);
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(x, std::vector<double>(8, 42.0)) << c.what << ": nothing is written";
  }
}

// NaN compares false with everything, so it is neither equal to zero, which would fail the call,
// nor greater than zero. It therefore falls on the negative side: 2.0 and 0.5 make two positives,
// NaN and -1.0 two negatives.
TEST(DiagonalShortcut, SignsCountNaNAsNegative) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Diagonal d = diagonal({2.0, nan, -1.0, 0.5});
  const int nb = 1, sib = 0, solve = 0;
  std::vector<double> b(4, 1.0), x(4, 0.0);
  int result = 9, pos = 0, neg = 0;
  diag_velquor_(&d.n, &nb, d.ia.data(), d.ja.data(), d.a.data(), b.data(), x.data(), &result, &sib,
                &solve, &pos, &neg);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(neg, 2);
  EXPECT_EQ(x, std::vector<double>(4, 0.0)) << "no solve without the solve flag";
}

TEST(DiagonalShortcut, SeveralRightHandSidesOnSeveralThreadsSolveEveryColumn) {
  // 1003 leaves a remainder of 3 when divided among the four threads set below, so equal shares do
  // not cover all rows.
  const int n = 1003, nb = 3;
  std::vector<double> values(n);
  // i % 7 - 3.5 runs through -3.5, -2.5, ..., 2.5 and never hits 0, so the matrix has both signs
  // and no entry that would stop the solve.
  for (int i = 0; i < n; ++i) values[i] = (i % 7 - 3.5) * (1.0 + i);
  Diagonal d = diagonal(values);
  std::vector<double> b(static_cast<size_t>(n) * nb), x(b.size(), 0.0);
  // The values stay between 1 and 3, which keeps the relative tolerance used below away from zero.
  for (size_t k = 0; k < b.size(); ++k) b[k] = std::sin(0.1 * static_cast<double>(k)) + 2.0;
  const std::vector<double> b0 = b;
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  for (int sib : {0, 1}) {
    int result = 1, pos = 0, neg = 0;
    const int solve = 1;
    // The round with sib = 1 overwrites b, so each round starts from the saved copy.
    b = b0;
    diag_velquor_(&n, &nb, d.ia.data(), d.ja.data(), d.a.data(), b.data(), x.data(), &result,
                  &sib, &solve, &pos, &neg);
    ASSERT_EQ(result, 0);
    // Without zero entries each row is counted once, as positive or as negative.
    EXPECT_EQ(pos + neg, n);
    for (int k = 0; k < nb; ++k)
      for (int i = 0; i < n; ++i) {
        // Columns follow one another with stride n. The cast comes first so that the product is
        // formed in size_t.
        const size_t p = static_cast<size_t>(k) * n + i;
        // x = b * (1/d): within one rounding of the quotient.
        EXPECT_NEAR(x[p] * values[i], b0[p], 4e-16 * std::abs(b0[p])) << i << "," << k;
        // With sib = 1 b must hold the very same doubles as x, and with sib = 0 it must be
        // untouched, hence the exact comparison.
        EXPECT_EQ(b[p], sib == 1 ? x[p] : b0[p]);
      }
  }
  omp_set_num_threads(saved);
}

TEST(DiagonalShortcut, SolutionInBThroughThePublicEntry) {
  SolverCall s(2);
  s.iparam[ip::solution_in_b] = 1;  // iparam(6)
  s.nb = 2;
  Diagonal d = diagonal({4.0, 0.5});
  std::vector<double> b{8.0, 1.0, -4.0, 3.0}, x(4, 0.0);
  EXPECT_EQ(s.call(23, d.n, d.a, d.ia, d.ja, &b, &x), 0);
  // Columns are stored one after the other: (8, 1) and (-4, 3) divided by (4, 0.5) give (2, 2) and
  // (-1, 6). Both divisors are powers of two, so the results are exact.
  EXPECT_EQ(x, (std::vector<double>{2.0, 2.0, -1.0, 6.0}));
  EXPECT_EQ(b, x);
  // The signs are counted over the matrix, not per right-hand side: two entries give 2, although
  // nb is 2.
  EXPECT_EQ(s.iparam[ip::positive_pivots], 2);
  EXPECT_EQ(s.iparam[ip::negative_pivots], 0);
}

TEST(DiagonalShortcut, ComplexZeroIsRejectedAndTinyValuesAreAccepted) {
  const int n = 2, nb = 1, sib = 0, solve = 1;
  std::vector<int> ia{1, 2, 3}, ja{1, 2};
  std::vector<double> b{1, 0, 1, 0}, x(4, 0.0);
  int result = 0;
  std::vector<double> zero{1, 0, 0, 0};
  c_diag_velquor_(&n, &nb, ia.data(), ja.data(), zero.data(), b.data(), x.data(), &result, &sib,
                  &solve);
  EXPECT_EQ(result, -2);
  // The second entry is 1e-300 i. Its squared modulus would underflow to 0, so a zero test has to
  // look at the two parts themselves to accept it.
  std::vector<double> tiny{1, 0, 0, 1e-300};
  c_diag_velquor_(&n, &nb, ia.data(), ja.data(), tiny.data(), b.data(), x.data(), &result, &sib,
                  &solve);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(x[2], 0.0);
  EXPECT_DOUBLE_EQ(x[3], -1e300);  // 1 / (1e-300 i) = -1e300 i
}

TEST(DiagonalShortcut, ComplexSolveStaysAccurateWhereTheSquaredModulusOverflows) {
  // |d|^2 overflows for these entries: a textbook division would give 0 or
  // NaN; Smith's method keeps full accuracy.
  const std::vector<Complex> d = {{1e300, 1e300}, {3e-300, -4e-300}, {2.0, -1.0}, {-1e200, 5e199}};
  // The right-hand sides keep the quotients finite: 1e300 / (1e300 + 1e300 i) is 0.5 - 0.5 i, and
  // (1 + 2i) / (3e-300 - 4e-300 i) is about -2e299 + 4e299 i. In the second row the squared
  // modulus underflows instead of overflowing.
  const std::vector<Complex> rhs = {{1e300, 0.0}, {1.0, 2.0}, {0.5, 0.25}, {-3e200, 7e199}};
  std::vector<double> a, b;
  for (size_t i = 0; i < d.size(); ++i) {
    a.insert(a.end(), {d[i].real(), d[i].imag()});
    b.insert(b.end(), {rhs[i].real(), rhs[i].imag()});
  }
  // The same right-hand side twice: column 2 goes through the reciprocal.
  std::vector<double> b2 = b;
  b2.insert(b2.end(), b.begin(), b.end());
  const int n = 4, sib = 0, solve = 1;
  std::vector<int> ia{1, 2, 3, 4, 5}, ja{1, 2, 3, 4};
  for (int nb : {1, 2}) {
    // Four rows of two doubles make 8 per column, which is also the stride used to read x below.
    std::vector<double> x(static_cast<size_t>(8 * nb), 0.0);
    std::vector<double>& bb = nb == 1 ? b : b2;
    int result = 1;
    c_diag_velquor_(&n, &nb, ia.data(), ja.data(), a.data(), bb.data(), x.data(), &result, &sib,
                    &solve);
    ASSERT_EQ(result, 0);
    for (int k = 0; k < nb; ++k)
      for (size_t i = 0; i < d.size(); ++i) {
        const Complex xi(x[8 * k + 2 * i], x[8 * k + 2 * i + 1]);
        // Exact quotient computed in long double (wide exponent range).
        const std::complex<long double> q =
            std::complex<long double>(rhs[i].real(), rhs[i].imag()) /
            std::complex<long double>(d[i].real(), d[i].imag());
        // The error is measured against the modulus of the whole quotient, not against the single
        // part, since a part can be small through cancellation while the other is large.
        EXPECT_NEAR(xi.real(), static_cast<double>(q.real()), 2e-15 * static_cast<double>(std::abs(q)))
            << "row " << i << " nb " << nb;
        EXPECT_NEAR(xi.imag(), static_cast<double>(q.imag()), 2e-15 * static_cast<double>(std::abs(q)))
            << "row " << i << " nb " << nb;
      }
  }
}

TEST(DiagonalShortcut, ComplexTypesThroughThePublicEntryLeaveTheSignCountsAlone) {
  SolverCall s(13);
  // Complex entries have no sign to count, so the marker 5 must survive in both fields.
  s.iparam[ip::positive_pivots] = s.iparam[ip::negative_pivots] = 5;
  Diagonal d = diagonal({0.0, 2.0, 1.0, 0.0}, true);  // 2i and 1
  std::vector<double> b{2.0, 0.0, 3.0, 1.0}, x(4, 0.0);
  EXPECT_EQ(s.call(13, d.n, d.a, d.ia, d.ja, &b, &x), 0);
  EXPECT_DOUBLE_EQ(x[0], 0.0);
  EXPECT_DOUBLE_EQ(x[1], -1.0);  // 2 / 2i = -i
  EXPECT_DOUBLE_EQ(x[2], 3.0);
  EXPECT_DOUBLE_EQ(x[3], 1.0);
  EXPECT_EQ(s.iparam[ip::positive_pivots], 5);
  EXPECT_EQ(s.iparam[ip::negative_pivots], 5);
}

TEST(DiagonalShortcut, ComplexTransposedSolvesFollowIparam12) {
  // diag(2i, 1 + i): A^T = A, A^H = diag(-2i, 1 - i).  Every nonzero
  // iparam(12) solves A^T x = b, as the supernodal solves of the LU types
  // do (never A^H); the symmetric-storage type 6 has no transposed solve.
  struct Case {
    // 2 / 2i = -i and (1 + i) / (1 + i) = 1. A conjugated solve would give i in both rows, so
    // these values tell A^T from A^H.
    int type, transposed;
    std::vector<double> want;  // x for b = (2, 1 + i)
  } cases[] = {
      {13, 0, {0.0, -1.0, 1.0, 0.0}}, {13, 1, {0.0, -1.0, 1.0, 0.0}}, {13, 2, {0.0, -1.0, 1.0, 0.0}},
      {3, 2, {0.0, -1.0, 1.0, 0.0}},  {6, 2, {0.0, -1.0, 1.0, 0.0}},
  };
  for (const Case& c : cases) {
    for (int nb : {1, 2}) {
      SolverCall s(c.type);
      s.nb = nb;
      // iparam(12) is input and output at once: it carries the request into the call and is
      // overwritten with -1 when the shortcut answers. A new SolverCall for each round keeps the
      // old answer from being read as a request.
      s.iparam[ip::transposed] = c.transposed;
      Diagonal d = diagonal({0.0, 2.0, 1.0, 1.0}, true);
      std::vector<double> b, x(4 * nb, 0.0);
      for (int k = 0; k < nb; ++k) b.insert(b.end(), {2.0, 0.0, 1.0, 1.0});
      ASSERT_EQ(s.call(33, d.n, d.a, d.ia, d.ja, &b, &x), 0);
      for (int k = 0; k < nb; ++k)
        for (int i = 0; i < 4; ++i)
          EXPECT_NEAR(x[4 * k + i], c.want[i], 1e-15)
              << "type " << c.type << " iparam(12) " << c.transposed << " nb " << nb << " entry " << i;
    }
  }
}

TEST(DiagonalShortcut, LogDeterminantIsTheSumOfTheLogsOfTheDiagonal) {
  // diag(2, -3, 0.5, 10): log|det| = log 30.  Every factorizing phase and
  // the solve write it when iparam(33) = 1, as a factorization would; the
  // complex types write 0, as theirs do; without iparam(33) dparam(33) keeps
  // what it held.
  struct Case {
    int type, phase, logdet_flag;
    double want;
  } cases[] = {
      {2, 12, 1, std::log(30.0)}, {-2, 13, 1, std::log(30.0)}, {11, 22, 1, std::log(30.0)},
      {1, 23, 1, std::log(30.0)}, {-2, 33, 1, std::log(30.0)}, {13, 12, 1, 0.0},
      {-2, 12, 0, 99.0},
  };
  for (const Case& c : cases) {
    SolverCall s(c.type);
    s.iparam[ip::log_determinant] = c.logdet_flag;
    // dparam(33) in 1-based counting. The marker 99 is what the case without the flag must find
    // again.
    s.dparam[32] = 99.0;
    const bool complex_values = c.type == 13;
    // The complex matrix is diag(2, -3i, 0.5, 10), whose moduli also multiply to 30, so the
    // expected 0 does not come from the values.
    Diagonal d = complex_values ? diagonal({2, 0, 0, -3, 0.5, 0, 10, 0}, true) : diagonal({2, -3, 0.5, 10});
    std::vector<double> b(complex_values ? 8 : 4, 1.0), x(b.size(), 0.0);
    ASSERT_EQ(s.call(c.phase, d.n, d.a, d.ia, d.ja, &b, &x), 0) << "type " << c.type << " phase " << c.phase;
    EXPECT_EQ(s.iparam[ip::transposed], -1);  // the shortcut answered
    EXPECT_NEAR(s.dparam[32], c.want, 1e-15) << "type " << c.type << " phase " << c.phase;
  }
}

TEST(DiagonalShortcut, SchurBlockRequestGoesToTheDriver) {
  // diag(2, 4, 8, 16) with a Schur block of the last two unknowns: the
  // solve returns x1 = A11^-1 b1 and b2 as given, and the block (8, 16) is
  // read from the handle, which the shortcut never fills.
  for (int type : {11, -2}) {
    SolverCall s(type);
    // This request alone sends the diagonal matrix to the driver; the entries are all nonzero and
    // the pattern is complete.
    s.iparam[ip::schur_size] = 2;
    Diagonal d = diagonal({2, 4, 8, 16});
    std::vector<double> b{2, 4, 8, 16}, x(4, 0.0);
    // The three phases share one SolverCall because each builds on what the one before left in the
    // handle.
    for (int phase : {11, 22, 33}) ASSERT_EQ(s.call(phase, d.n, d.a, d.ia, d.ja, &b, &x), 0) << phase;
    EXPECT_NE(s.iparam[ip::transposed], -1) << "type " << type;
    EXPECT_EQ(x, (std::vector<double>{1, 1, 8, 16})) << "type " << type;
    // Sized for a full 2 x 2 block with three row starts, and filled with -1.
    std::vector<double> values(4, -1.0);
    std::vector<int> iS(3, -1), jS(4, -1);
    velquor_abi::velquor_get_schur(s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, values.data(),
                                   iS.data(), jS.data());
    // Stops the test if the row starts are not 1-based, because the loops below use them as
    // indices into values and jS.
    ASSERT_EQ(iS[0], 1) << "type " << type;
    // The block of a diagonal matrix is diagonal; its stored entries, the
    // off-diagonal ones included, are those of diag(8, 16).
    for (int i = 0; i < 2; ++i)
      for (int k = iS[i] - 1; k < iS[i + 1] - 1; ++k)
        EXPECT_EQ(values[k], jS[k] - 1 == i ? (i == 0 ? 8.0 : 16.0) : 0.0) << "type " << type << " row " << i;
  }
}

}  // namespace
