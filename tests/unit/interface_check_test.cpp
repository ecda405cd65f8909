// Input check: every reachable check code, its error block with a message
// level of 1 and silence (with -1 reported as -7) at level 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/csr_check.hpp"
#include "common/threads.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::Matrix;
using velquor::test::SolverCall;
using velquor::test::tridiagonal;

// type and phase are the arguments of the one call whose error is checked. setup runs after type
// is stored in the handle, so it can still replace the type, as the cases for code 5 do.
struct CheckCase {
  const char* name;
  int type;
  int phase;
  // Prepares the handle and the matrix; may make earlier calls.
  std::function<void(SolverCall&, Matrix&)> setup;
  // The error_num printed in the header line. It is not the return value, which is -1 or -7
  // whatever the code.
  int code;
  const char* line;  // the line after the header
};

// The spacing, with two blanks after VELQUOR and one before the closing bracket, is part of the
// expected text, because the test compares the whole output for equality.
std::string header(int code) {
  return "*** error VELQUOR  (sequence_ido,parameters ) error_num= " + std::to_string(code) + "\n";
}

// Called from setup, before the test sets its message level and starts capturing stderr, so
// nothing this call prints can enter the compared text. Its result is not checked here; a failed
// analysis would show up as a wrong code later.
void analyse_first(SolverCall& s, Matrix& m) {
  // Any earlier analysis call stores the type and max_fac_store it saw.
  s.call(11, m.n, m.a, m.ia, m.ja);
}

const CheckCase kCases[] = {
    {"PhaseOutOfRange", 2, 40, [](SolverCall&, Matrix&) {}, 1,
     "*** Input check: ido_new 40 (out of bounds)"},
    {"MaxFacStoreGrew", 2, 22,
     [](SolverCall& s, Matrix& m) {
       analyse_first(s, m);
       // The analysis stored 1; raising the value afterwards gives the pair "new 2 _old 1" in the
       // message.
       s.max_fac_store = 2;
     },
     2, "*** Input check: max_fac_store_new 2 _old 1 are incompatible"},
    {"MatrixNumberTooLarge", 2, 11, [](SolverCall& s, Matrix&) { s.matrix_number = 2; }, 3,
     "*** Input check: max_fac_store_in 1 matrix_number_in 2"},
    {"MatrixNumberZeroAtFactorization", 2, 12, [](SolverCall& s, Matrix&) { s.matrix_number = 0; },
     4, "*** Input check: matrix_number_new 0 ido 12 are incompatible"},
    {"TypeChangeAcrossArithmetic", 2, 22,
     [](SolverCall& s, Matrix& m) {
       analyse_first(s, m);
       s.type = 4;
     },
     5, "*** Input check: matrix_type_new 4 _old 2 are incompatible"},
    {"TypeChangeAcrossStorage", 11, 22,
     [](SolverCall& s, Matrix& m) {
       analyse_first(s, m);
       // Only the type changes. The matrix keeps the full pattern built for type 11, so the stored
       // type is the one thing that disagrees.
       s.type = 1;
     },
     5, "*** Input check: matrix_type_new 1 _old 11 are incompatible"},
    {"NotPositiveN", 2, 11, [](SolverCall&, Matrix& m) { m.n = 0; }, 7,
     "*** Input check: neqns_new 0"},
    {"FewerEntriesThanRows", 11, 11,
     [](SolverCall&, Matrix& m) {
       // Row 2 is empty: the starts 1 2 2 3 hold two entries for three rows. The message prints
       // the entry count, 3 - 1 = 2, although its label reads ia(neqns+1).
       m = Matrix{3, {1, 2, 2, 3}, {1, 3}, {1.0, 1.0}};
     },
     8, "*** Input check: ia(neqns+1)_new 2 _old 0 are incompatible"},
    {"NoRightHandSide", 2, 13, [](SolverCall& s, Matrix&) { s.nb = 0; }, 9,
     "*** Input check: nb_new  0  ido 13 are incompatible"},
    {"SolutionPlacement", 2, 11, [](SolverCall& s, Matrix&) { s.iparam[ip::solution_in_b] = 2; }, 10,
     "*** Input check: iparam(6) 2 (out of bounds)"},
    {"OrderingChoice", 2, 11, [](SolverCall& s, Matrix&) { s.iparam[ip::ordering] = 5; }, 11,
     "*** Input check: preprocessing 2 (out of bounds)"},
    {"InvalidTypeFive", 5, 11, [](SolverCall&, Matrix&) {}, 15,
     "*** Input check: matrix_type_new 5 (out of bounds)"},
    {"InvalidTypeMinusEleven", -11, 11, [](SolverCall&, Matrix&) {}, 15,
     "*** Input check: matrix_type_new -11 (out of bounds)"},
    {"InvalidTypeMinusThirteen", -13, 11, [](SolverCall&, Matrix&) {}, 15,
     "*** Input check: matrix_type_new -13 (out of bounds)"},
    {"UnknownPositivePhase", 2, 14, [](SolverCall&, Matrix&) {}, 20,
     "*** wrong controlstep parameter ido 14"},
    {"RowStartsNotFromOne", 2, 11, [](SolverCall&, Matrix& m) { m.ia[0] = 2; }, 21,
     "*** Input check: ia(1) = 2 breaks the row starts (ia(1) = 1, not decreasing)"},
    {"RowStartsDecrease", 11, 11,
     [](SolverCall&, Matrix& m) {
       m = tridiagonal(4, false);
       // The starts 1 3 6 9 11 become 1 3 2 9 11. The last one is untouched, so the entry count of
       // 10 still passes and the decrease at ia(3) is what gets reported.
       m.ia[2] = 2;  // row 2 would have a negative length
     },
     21, "*** Input check: ia(3) = 2 breaks the row starts (ia(1) = 1, not decreasing)"},
    {"ColumnOutOfRange", 11, 11,
     [](SolverCall&, Matrix& m) {
       m = tridiagonal(4, false);
       // Row 1 holds columns 1 and 2; the second becomes 9, beyond n = 4.
       m.ja[1] = 9;
     },
     22, "*** Input check: row 1 column index 9 out of range or not increasing"},
    {"ColumnsUnsorted", 11, 11,
     [](SolverCall&, Matrix& m) {
       m = tridiagonal(4, false);
       // Row 2 occupies positions 2 to 4 of ja, so exchanging the first two leaves 2 1 3. The 1
       // that follows the 2 is the column named in the message.
       std::swap(m.ja[2], m.ja[3]);  // row 2: 1 2 3 -> 1 3 2
     },
     22, "*** Input check: row 2 column index 1 out of range or not increasing"},
    {"SymmetricMissingDiagonal", -2, 11,
     [](SolverCall&, Matrix& m) {
       // Four entries for three rows keep the entry count check (code 8) satisfied, so the lacking
       // diagonal is the only fault.
       m = Matrix{3, {1, 3, 4, 5}, {1, 2, 3, 3}, {2.0, 1.0, 1.0, 2.0}};  // row 2 holds (2,3) only
     },
     23, "*** Input check: row 2 does not start with its diagonal (upper triangle only)"},
    {"SymmetricLowerEntry", 2, 11,
     [](SolverCall&, Matrix& m) { m = tridiagonal(4, false); }, 23,
     "*** Input check: row 2 does not start with its diagonal (upper triangle only)"},
    {"MaxFacStoreZero", 2, 11,
     [](SolverCall& s, Matrix&) {
       s.max_fac_store = 0;
       // The number has to drop along with the store size: a matrix number of 1 with a store of 0
       // would also meet the condition of code 3, number above store size.
       s.matrix_number = 0;
     },
     26, "*** Input check: max_fac_store 0 (out of bounds)"},
    {"PartsZero", -2, 11,
     [](SolverCall& s, Matrix&) {
       s.iparam[ip::partitioned] = 1;
       // Messages count iparam from 1 while the ip constants index from 0, so this entry is
       // reported as iparam(52).
       s.iparam[ip::partitioned_parts] = 0;
     },
     27, "*** Input check: iparam(52) 0 (out of bounds)"},
    {"ThreadsBeyondTheLargestTeam", 2, 11,
     [](SolverCall& s, Matrix&) { s.iparam[ip::threads] = velquor::max_team_threads + 1; }, 34,
     "*** Input check: iparam(3) 4097 (out of bounds)"},
    {"SolvePartsOutOfRange", 2, 11, [](SolverCall& s, Matrix&) { s.iparam[ip::solve_parts] = 3; }, 28,
     "*** Input check: iparam(26) 3 (out of bounds)"},
    {"NChangedAfterTheAnalysis", 2, 22,
     [](SolverCall& s, Matrix& m) {
       analyse_first(s, m);
       m = tridiagonal(5, true);
     },
     24, "*** Input check: neqns_new 5 _analysis 4 are incompatible"},
    {"EntryCountChangedAfterTheAnalysis", 2, 23,
     [](SolverCall& s, Matrix& m) {
       analyse_first(s, m);
       // Still four rows, but row 1 has lost its off-diagonal entry: six entries instead of seven,
       // so ia(5) is 7 where the analysis saw 8. Here the message prints the start itself, not the
       // entry count.
       m = Matrix{4, {1, 2, 4, 6, 7}, {1, 2, 3, 3, 4, 4}, {2, 2, -1, 2, -1, 2}};
     },
     25, "*** Input check: ia(neqns+1)_new 7 _analysis 8 are incompatible"},
    {"ReleaseWrongMatrixNumber", 2, 0,
     [](SolverCall& s, Matrix& m) {
       analyse_first(s, m);
       // The analysis has to come first: releasing on an unused handle would not isolate the wrong
       // number. The refused number, 0, ends the message.
       s.matrix_number = 0;
     },
     100, "*** error velquor: wrong matrix number, clean 0"},
    {"FactorizationWithoutAnalysis", 2, 22, [](SolverCall&, Matrix&) {}, 100000,
     "*** error velquor: clean impossible (ido?)"},
    // With CG/CGS selected, phase 33 returns the driver's error.
    {"SolveWithoutAnalysisFailsOnEntryCount", 2, 33, [](SolverCall& s, Matrix&) { s.iparam[ip::cgs] = 2; }, 8,
     "*** Input check: ia(neqns+1)_new 0 _old 0 are incompatible"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CheckCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The parameterized suite is registered as AllCodes/InputCheck. The plain TEST(InputCheck, ...)
// cases below therefore form a suite of their own and do not use this fixture.
class InputCheck : public ::testing::TestWithParam<CheckCase> {};

// Runs each case twice, with a fresh handle and matrix each time, so state left by the first
// refusal cannot influence the second.
TEST_P(InputCheck, ReportsItsCodeAndMessage) {
  const CheckCase& c = GetParam();
  for (int level : {1, 0}) {
    // The fixture is built with type 2 when the case's type is an invalid one (5, -11, -13); the
    // real value is stored just after, so only the solver call meets it.
    SolverCall s(c.type == 5 || c.type < -6 || c.type == -11 ? 2 : c.type);
    s.type = c.type;
    // Upper triangle for the symmetric and Hermitian types, the full pattern for the others. setup
    // may replace the matrix, so the call reads n and the arrays from m afterwards.
    Matrix m = tridiagonal(4, c.type == 2 || c.type == -2 || c.type == 4 || c.type == -4 || c.type == 6);
    // Eight doubles hold four interleaved complex values, and also cover the case that grows n to
    // 5 with real values.
    std::vector<double> b(4 * 2, 1.0), x(4 * 2, 0.0);
    c.setup(s, m);
    // Set after setup, so a case's earlier calls run at the fixture's own level.
    s.message_level = level;
    ::testing::internal::CaptureStderr();
    const int error = s.call(c.phase, m.n, m.a, m.ia, m.ja, &b, &x);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (level == 1) {
      EXPECT_EQ(error, -1);
      // Equality rather than a search: an extra line on stderr fails the case too.
      EXPECT_EQ(err, header(c.code) + c.line + "\n");
    } else {
      EXPECT_EQ(error, -7);
      EXPECT_EQ(err, "");
    }
  }
}

// gtest needs these names to be unique and made of letters, digits or underscores, which a new
// table entry must respect.
INSTANTIATE_TEST_SUITE_P(AllCodes, InputCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Phase 33 without CG/CGS returns its error like every other phase.
TEST(InputCheck, PhaseThirtyThreeWithoutCgReportsItsErrorAfterTheBlock) {
  SolverCall s(2);
  s.message_level = 1;
  Matrix m = tridiagonal(4, true);
  std::vector<double> b(4, 1.0), x(4, 0.0);
  ::testing::internal::CaptureStderr();
  // No analysis has run, so both entry counts are 0 and code 8 results, as in the last table case,
  // but without iparam[ip::cgs] set.
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            header(8) + "*** Input check: ia(neqns+1)_new 0 _old 0 are incompatible\n");
}

TEST(InputCheck, ThreadCountZeroBecomesTheTeamSize) {
  SolverCall s(2);
  s.iparam[ip::threads] = 0;
  Matrix m = tridiagonal(4, true);
  s.call(11, m.n, m.a, m.ia, m.ja);
  // The call writes the count it chose back into the caller's iparam. Its size depends on the
  // machine, so only the lower bound is tested.
  EXPECT_GE(s.iparam[ip::threads], 1);
}

TEST(InputCheck, CallerArraysComeBackUnchangedAfterARejection) {
  SolverCall s(2);
  Matrix m = tridiagonal(5, false);  // lower entries: rejected for type 2
  const Matrix copy = m;
  // The message level is left at the fixture's default, where a refusal comes back as -7.
  EXPECT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), -7);
  EXPECT_EQ(m.ia, copy.ia);
  EXPECT_EQ(m.ja, copy.ja);
  EXPECT_EQ(m.a, copy.a);
}

}  // namespace

namespace {

// Randomly corrupted patterns never crash the solver, never change the
// caller's arrays, and are either refused as input errors or analysed.
TEST(InputCheck, CorruptedPatternsAreRefusedWithoutHarm) {
  std::uint32_t state = 12345u;
  const auto next = [&state](int mod) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on every
    // platform and a failing trial number can be replayed.
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat with short periods, so they are shifted out first.
    // mod must be positive; the result lies in 0 to mod - 1.
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(mod));
  };
  for (int trial = 0; trial < 300; ++trial) {
    const int type = (trial % 3 == 0) ? 2 : (trial % 3 == 1 ? -2 : 11);
    const bool upper = type != 11;
    Matrix m = tridiagonal(6, upper);
    // One or two corruptions of ia or ja, within the arrays' own bounds.
    for (int k = 0; k <= next(2); ++k) {
      if (next(2) == 0) {
        // Draws -3 to 8 while valid columns are 1 to 6, so about half the draws are out of range
        // and the others may leave the pattern valid.
        m.ja[static_cast<std::size_t>(next(static_cast<int>(m.ja.size())))] = next(12) - 3;
      } else {
        const int i = 1 + next(6);  // never the last start: it sets nnz
        // i is 1 to 6, so ia(1) stays 1, and the new start lies between 1 and the entry count,
        // which always points inside ja.
        m.ia[static_cast<std::size_t>(i)] = 1 + next(static_cast<int>(m.ja.size()));
      }
    }
    const Matrix copy = m;
    SolverCall s(type);
    std::vector<double> b(6, 1.0), x(6, 0.0);
    const int error = s.call(13, m.n, m.a, m.ia, m.ja, &b, &x);
    // Success is allowed because a corruption can redraw the old value or give another valid
    // pattern.
    EXPECT_TRUE(error == 0 || error == -7 || error == -4) << "trial " << trial << " error " << error;
    EXPECT_EQ(m.ia, copy.ia);
    EXPECT_EQ(m.ja, copy.ja);
    EXPECT_EQ(m.a, copy.a);
  }
}

}  // namespace

// The pattern scan of a long matrix runs in row shares: every team reports
// the first place of each broken rule (and the last unordered row) exactly
// as one thread does, also when the faults lie in different shares.
TEST(InputCheck, PatternFactsOfALongMatrixDoNotDependOnTheTeam) {
  const std::int32_t n = 720000;
  std::vector<std::int32_t> ia(n + 1), ja;
  for (std::int32_t i = 1; i <= n; ++i) {
    ia[i - 1] = static_cast<std::int32_t>(ja.size()) + 1;
    // Each row holds its diagonal and up to two columns to the right, in order. All rows but the
    // last two have three entries, so row i starts at position 3 * (i - 1) of ja, which the fault
    // positions below rely on.
    for (std::int32_t j = i; j <= std::min(n, i + 2); ++j) ja.push_back(j);
  }
  ia[n] = static_cast<std::int32_t>(ja.size()) + 1;
  // Captures the arrays by reference, so scans made after the faults are planted see them.
  auto scan = [&](int threads) {
    const velquor::ThreadScope scope(threads);
    return velquor::scan_csr(n, ia.data(), ja.data());
  };
  auto same = [](const velquor::CsrFacts& a, const velquor::CsrFacts& b) {
    return a.column_out_of_range == b.column_out_of_range &&
           a.column_out_of_range_value == b.column_out_of_range_value && a.row_bad_column == b.row_bad_column &&
           a.row_bad_column_value == b.row_bad_column_value && a.last_row_unordered == b.last_row_unordered &&
           a.row_without_diagonal == b.row_without_diagonal &&
           a.row_not_diagonal_first == b.row_not_diagonal_first &&
           a.row_not_diagonal_first_value == b.row_not_diagonal_first_value &&
           a.row_below_diagonal == b.row_below_diagonal;
  };
  const velquor::CsrFacts clean = scan(1);
  // Rows are counted from 1, so 0 means that no such row was found.
  EXPECT_EQ(clean.row_bad_column, 0);
  EXPECT_EQ(clean.row_not_diagonal_first, 0);
  // Faults: an unordered row late, a column out of range in the middle, a
  // row without its diagonal early and another unordered row later still.
  std::swap(ja[3 * 600000 + 1], ja[3 * 600000 + 2]);
  // The third entry of row 360001, which is entry 3 * 360000 + 3 when counted from 1.
  ja[3 * 360000 + 2] = n + 5;
  // Row 108001 now reads 107997 108002 108003: still increasing and in range, so it breaks only
  // the diagonal rules and is not a bad column.
  ja[3 * 108000] = 108000 - 3;
  std::swap(ja[3 * 660000 + 1], ja[3 * 660000 + 2]);
  const velquor::CsrFacts one = scan(1);
  EXPECT_EQ(one.column_out_of_range, 3 * 360000 + 3);
  // An out-of-range column counts as a bad column as well, so row 360001 comes before the
  // unordered row 600001.
  EXPECT_EQ(one.row_bad_column, 360001);
  EXPECT_EQ(one.last_row_unordered, 660001);
  EXPECT_EQ(one.row_not_diagonal_first, 108001);
  EXPECT_EQ(one.row_below_diagonal, 108001);
  EXPECT_EQ(one.row_without_diagonal, 108001);
  // Cut evenly into eight shares of 90000 rows, the faults would fall into shares 2, 5, 7 and 8,
  // so first and last places must be merged across threads.
  for (int threads : {2, 3, 8}) EXPECT_TRUE(same(scan(threads), one)) << threads;
}
