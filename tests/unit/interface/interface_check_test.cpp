// Input check: every reachable check code, its error block with a message
// level of 1 and silence (with -1 reported as -7) at level 0.
#include <gtest/gtest.h>

#include <algorithm>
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

/// The right-hand sides, solutions and perm of a call (n = 4, two columns).
struct CallArrays {
  // These sizes stay fixed when a setup swaps in a matrix with another n, as
  // NChangedAfterTheAnalysis does with n = 5, so such a call has to be rejected by the checks.
  std::vector<double> b = std::vector<double>(8, 1.0), x = std::vector<double>(8, 0.0);
  // The identity is a valid ordering, so perm is at fault only where a setup overwrites it, either
  // as an ordering or as 0/1 marks.
  std::vector<int> perm{1, 2, 3, 4};
};

// One row of the table. The test runs it twice, at message levels 1 and 0, so setup must give the
// same state each time it is replayed on a new handle.
struct CheckCase {
  const char* name;
  // The type the handle and the start matrix are made for; setup may still change s.type before
  // the checked call.
  int type;
  int phase;
  // Prepares the handle and the matrix; may make earlier calls.
  std::function<void(SolverCall&, Matrix&, CallArrays&)> setup;
  // Appears only as error_num in the printed header. The call itself returns -1 or -7, whatever
  // the code.
  int code;
  // Compared character by character, without its line break, which the test appends.
  const char* line;         // the classic line after the header
  // Also compared exactly, and limited to 80 characters by the test.
  const char* explanation;  // the line that says what is wrong with which argument
};

// The double space and the blank before the closing parenthesis are part of the text that is
// compared, so they must stay.
std::string header(int code) {
  return "*** error VELQUOR  (sequence_ido,parameters ) error_num= " + std::to_string(code) + "\n";
}

// The return value is dropped: if this analysis failed, the case would show it only through a
// different code or text in the checked call.
void analyse_first(SolverCall& s, Matrix& m) {
  // Any earlier analysis call stores the type and max_fac_store it saw.
  s.call(11, m.n, m.a, m.ia, m.ja);
}

// Each row should break just the rule it names, since only one block is expected. The texts are
// literals, so a changed limit such as max_team_threads also needs new numbers in its row. Several
// rows may share a code, but names must differ because they become test names.
const CheckCase kCases[] = {
    {"PhaseOutOfRange", 2, 40, [](SolverCall&, Matrix&, CallArrays&) {}, 1,
     "*** Input check: ido_new 40 (out of bounds)",
     "phase = 40: the phases are 11, 12, 13, 22, 23, 33, 0 and -1 (release)"},
    {"MaxFacStoreGrew", 2, 22,
     [](SolverCall& s, Matrix& m, CallArrays&) {
       // The analysis has to come first, so that the handle stores max_fac_store 1 and the 2 set
       // afterwards disagrees with it. In the reverse order both calls would see 2.
       analyse_first(s, m);
       s.max_fac_store = 2;
     },
     2, "*** Input check: max_fac_store_new 2 _old 1 are incompatible",
     "max_fac_store = 2, above the analysis's 1: pass at most that"},
    {"MatrixNumberTooLarge", 2, 11, [](SolverCall& s, Matrix&, CallArrays&) { s.matrix_number = 2; }, 3,
     "*** Input check: max_fac_store_in 1 matrix_number_in 2",
     "matrix_number = 2 > max_fac_store = 1: pick 1..max_fac_store"},
    {"MatrixNumberZeroAtFactorization", 2, 12, [](SolverCall& s, Matrix&, CallArrays&) { s.matrix_number = 0; },
     4, "*** Input check: matrix_number_new 0 ido 12 are incompatible",
     "matrix_number = 0: phase 12 needs one from 1 to max_fac_store"},
    {"TypeChangeAcrossArithmetic", 2, 22,
     [](SolverCall& s, Matrix& m, CallArrays&) {
       analyse_first(s, m);
       // Only the type changes; n and the pattern remain those of the analysis, so the mismatch of
       // 4 against the stored 2 is what gets reported.
       s.type = 4;
     },
     5, "*** Input check: matrix_type_new 4 _old 2 are incompatible",
     "matrix_type = 4 cannot use an analysis of matrix_type 2: analyse it anew"},
    {"TypeChangeAcrossStorage", 11, 22,
     [](SolverCall& s, Matrix& m, CallArrays&) {
       analyse_first(s, m);
       // The full pattern built for type 11 is kept, which is also what the test builds for type
       // 1, so the pattern gives no reason for a rejection.
       s.type = 1;
     },
     5, "*** Input check: matrix_type_new 1 _old 11 are incompatible",
     "matrix_type = 1 cannot use an analysis of matrix_type 11: analyse it anew"},
    {"NotPositiveN", 2, 11, [](SolverCall&, Matrix& m, CallArrays&) { m.n = 0; }, 7,
     "*** Input check: neqns_new 0",
     "n = 0: the number of equations must be at least 1"},
    {"FewerEntriesThanRows", 11, 11,
     [](SolverCall&, Matrix& m, CallArrays&) {
       // The last row start is 3, so nnz = 3 - 1 = 2 for n = 3. The starts 1, 2, 2, 3 do not
       // decrease, which keeps code 21 out of the way.
       m = Matrix{3, {1, 2, 2, 3}, {1, 3}, {1.0, 1.0}};
     },
     8, "*** Input check: ia(neqns+1)_new 2 _old 0 are incompatible",
     "nnz = ia(n+1)-1 = 2 is below n = 3: A needs at least n entries"},
    {"NoRightHandSide", 2, 13, [](SolverCall& s, Matrix&, CallArrays&) { s.nb = 0; }, 9,
     "*** Input check: nb_new  0  ido 13 are incompatible",
     "nb = 0: phase 13 solves, so nb (right-hand sides) must be at least 1"},
    {"SolutionPlacement", 2, 11, [](SolverCall& s, Matrix&, CallArrays&) { s.iparam[ip::solution_in_b] = 2; }, 10,
     "*** Input check: iparam(6) 2 (out of bounds)",
     "iparam(6) = 2: 0 puts the solution into x, 1 writes it over b"},
    {"OrderingChoice", 2, 11, [](SolverCall& s, Matrix&, CallArrays&) { s.iparam[ip::ordering] = 5; }, 11,
     "*** Input check: preprocessing 2 (out of bounds)",
     "iparam(2) = 5: the ordering is 0 (minimum degree), 1 or 2 (dissection)"},
    {"InvalidTypeFive", 5, 11, [](SolverCall&, Matrix&, CallArrays&) {}, 15,
     "*** Input check: matrix_type_new 5 (out of bounds)",
     "matrix_type = 5 is none of 1, 2, -2, 3, 4, -4, 6, 11, 13"},
    {"InvalidTypeMinusEleven", -11, 11, [](SolverCall&, Matrix&, CallArrays&) {}, 15,
     "*** Input check: matrix_type_new -11 (out of bounds)",
     "matrix_type = -11 is none of 1, 2, -2, 3, 4, -4, 6, 11, 13"},
    {"InvalidTypeMinusThirteen", -13, 11, [](SolverCall&, Matrix&, CallArrays&) {}, 15,
     "*** Input check: matrix_type_new -13 (out of bounds)",
     "matrix_type = -13 is none of 1, 2, -2, 3, 4, -4, 6, 11, 13"},
    // A complex symmetric factor solved as Hermitian would solve another
    // matrix: the conjugate of its stored triangle below the diagonal.
    {"SolveReadsTheFactorAsAnotherMatrix", -4, 33,
     [](SolverCall& s, Matrix& m, CallArrays&) {
       // Will hold the complex values as real and imaginary parts in turn, two doubles for each
       // entry of ja.
       std::vector<double> z;
       for (std::size_t k = 0; k < m.a.size(); ++k) {
         // Finds the row of entry k: the first row start above the 1-based position k + 1 sits at
         // the index equal to the 1-based row number. With ia = 1 3 5 7 8 and k = 2, position 3
         // gives ia[2] = 5, so row 2, and ja[2] = 2 marks the diagonal.
         const bool diagonal = m.ja[k] == static_cast<int>(std::upper_bound(m.ia.begin(), m.ia.end(),
                                                                            static_cast<int>(k) + 1) - m.ia.begin());
         z.push_back(m.a[k]);
         // A real diagonal suits both a symmetric and a Hermitian reading; the 0.5 elsewhere makes
         // the two readings different matrices.
         z.push_back(diagonal ? 0.0 : 0.5);
       }
       // Seven entries become 14 doubles, while ia and ja stay as they are because they count
       // entries, not doubles.
       m.a = z;
       s.type = 6;
       // Phase 12 must run while the type is still 6, so that the handle holds a factor of that
       // type when phase 33 asks for -4. The expected advice is therefore phase 22, not a new
       // analysis.
       s.call(12, m.n, m.a, m.ia, m.ja);
       s.type = -4;
     },
     5, "*** Input check: matrix_type_new -4 _old 6 are incompatible",
     "matrix_type = -4 is not the matrix its factor was made of: run phase 22 first"},
    {"UnknownPositivePhase", 2, 14, [](SolverCall&, Matrix&, CallArrays&) {}, 20,
     "*** wrong controlstep parameter ido 14",
     "phase = 14: the phases are 11, 12, 13, 22, 23, 33, 0 and -1 (release)"},
    {"RowStartsNotFromOne", 2, 11, [](SolverCall&, Matrix& m, CallArrays&) { m.ia[0] = 2; }, 21,
     "*** Input check: ia(1) = 2 breaks the row starts (ia(1) = 1, not decreasing)",
     "ia(1) = 2: ia holds 1-based row starts, so ia(1) must be 1"},
    {"RowStartsDecrease", 11, 11,
     [](SolverCall&, Matrix& m, CallArrays&) {
       m = tridiagonal(4, false);
       // The starts go from 1 3 6 9 11 to 1 3 2 9 11. The last one is untouched, so nnz is still
       // 10 and the entry count passes.
       m.ia[2] = 2;  // row 2 would have a negative length
     },
     21, "*** Input check: ia(3) = 2 breaks the row starts (ia(1) = 1, not decreasing)",
     "ia(3) = 2 < ia(2): the row starts must not decrease"},
    {"ColumnOutOfRange", 11, 11,
     [](SolverCall&, Matrix& m, CallArrays&) {
       m = tridiagonal(4, false);
       // The second column of row 1 changes from 2 to 9. The row still increases, so only the
       // range rule is broken.
       m.ja[1] = 9;
     },
     22, "*** Input check: row 1 column index 9 out of range or not increasing",
     "ja: row 1 holds column 9, outside 1..n = 4"},
    {"ColumnsUnsorted", 11, 11,
     [](SolverCall&, Matrix& m, CallArrays&) {
       m = tridiagonal(4, false);
       // These are the first two columns of row 2, which then reads 2 1 3. The first column that
       // fails to increase is 1, the value both lines report.
       std::swap(m.ja[2], m.ja[3]);  // row 2: 1 2 3 -> 1 3 2
     },
     22, "*** Input check: row 2 column index 1 out of range or not increasing",
     "ja: the columns of row 2 must increase: 1 repeats or goes back"},
    {"SymmetricMissingDiagonal", -2, 11,
     [](SolverCall&, Matrix& m, CallArrays&) {
       // Four entries for n = 3 satisfy the entry count, and all columns are in range and
       // increasing, so the diagonal rule is the one that fails.
       m = Matrix{3, {1, 3, 4, 5}, {1, 2, 3, 3}, {2.0, 1.0, 1.0, 2.0}};  // row 2 holds (2,3) only
     },
     23, "*** Input check: row 2 does not start with its diagonal (upper triangle only)",
     "row 2 has no diagonal entry: store one first (0.0 if it is zero)"},
    {"SymmetricLowerEntry", 2, 11,
     [](SolverCall&, Matrix& m, CallArrays&) { m = tridiagonal(4, false); }, 23,
     "*** Input check: row 2 does not start with its diagonal (upper triangle only)",
     "a lower entry (row 2, column 1): pass only the upper triangle"},
    {"MaxFacStoreZero", 2, 11,
     [](SolverCall& s, Matrix&, CallArrays&) {
       s.max_fac_store = 0;
       // Lowered as well, because a matrix_number above max_fac_store would also break the rule of
       // code 3.
       s.matrix_number = 0;
     },
     26, "*** Input check: max_fac_store 0 (out of bounds)",
     "max_fac_store = 0: the handle keeps at least 1 factor, so pass >= 1"},
    {"PartsZero", -2, 11,
     [](SolverCall& s, Matrix&, CallArrays&) {
       // The part count is tied to this mode in the expected message, so the mode is switched on
       // along with the bad count.
       s.iparam[ip::partitioned] = 1;
       s.iparam[ip::partitioned_parts] = 0;
     },
     27, "*** Input check: iparam(52) 0 (out of bounds)",
     "iparam(52) = 0: the partitioned mode (iparam(51)) needs at least 1 part"},
    {"ThreadsBeyondTheLargestTeam", 2, 11,
     [](SolverCall& s, Matrix&, CallArrays&) { s.iparam[ip::threads] = velquor::max_team_threads + 1; }, 34,
     "*** Input check: iparam(3) 4097 (out of bounds)",
     "iparam(3) = 4097 threads: at most 4096 (0 takes the OpenMP team size)"},
    {"SolvePartsOutOfRange", 2, 11, [](SolverCall& s, Matrix&, CallArrays&) { s.iparam[ip::solve_parts] = 3; }, 28,
     "*** Input check: iparam(26) 3 (out of bounds)",
     "iparam(26) = 3: 0 solves whole, 1 the forward part, 2 the backward part"},
    {"NChangedAfterTheAnalysis", 2, 22,
     [](SolverCall& s, Matrix& m, CallArrays&) {
       analyse_first(s, m);
       // The new matrix is a valid upper triangle on its own; it is wrong only against the stored
       // n of 4.
       m = tridiagonal(5, true);
     },
     24, "*** Input check: neqns_new 5 _analysis 4 are incompatible",
     "n = 5, the analysis had 4: analyse the new matrix (phase 11)"},
    {"EntryCountChangedAfterTheAnalysis", 2, 23,
     [](SolverCall& s, Matrix& m, CallArrays&) {
       analyse_first(s, m);
       // Keeps n = 4 and a valid upper triangle but leaves out (1,2). The last row start is then 7
       // against 8, which the explanation gives as 6 entries against 7.
       m = Matrix{4, {1, 2, 4, 6, 7}, {1, 2, 3, 3, 4, 4}, {2, 2, -1, 2, -1, 2}};
     },
     25, "*** Input check: ia(neqns+1)_new 7 _analysis 8 are incompatible",
     "nnz = 6, but the analysis had 7: analyse the new pattern"},
    {"ReleaseWrongMatrixNumber", 2, 0,
     [](SolverCall& s, Matrix& m, CallArrays&) {
       analyse_first(s, m);
       // With max_fac_store 1 the only number that can be released is 1, so 0 lies just below the
       // range.
       s.matrix_number = 0;
     },
     100, "*** error velquor: wrong matrix number, clean 0",
     "phase 0 releases matrix_number 1..max_fac_store = 1, not 0"},
    {"FactorizationWithoutAnalysis", 2, 22, [](SolverCall&, Matrix&, CallArrays&) {}, 100000,
     "*** error velquor: clean impossible (ido?)",
     "phase 22 needs an analysis, and this handle holds none: call phase 11 first"},
    // With CG/CGS selected, phase 33 returns the driver's error.
    {"SolveWithoutAnalysisFailsOnEntryCount", 2, 33, [](SolverCall& s, Matrix&, CallArrays&) { s.iparam[ip::cgs] = 2; }, 8,
     "*** Input check: ia(neqns+1)_new 0 _old 0 are incompatible",
     "phase 33 solves with a factor, and this handle holds no analysis: call phase 13"},
    {"SymmetricEmptyRow", -2, 11,
     [](SolverCall&, Matrix& m, CallArrays&) {
       // Rows 2 and 3 both start at 3, which makes row 2 empty without a decreasing start. Three
       // entries for n = 3 also pass the entry count.
       m = Matrix{3, {1, 3, 3, 4}, {1, 2, 3}, {2.0, 1.0, 2.0}};  // row 2 holds nothing
     },
     23, "*** Input check: row 2 does not start with its diagonal (upper triangle only)",
     "row 2 is empty: store its diagonal (an explicit 0.0 if it is zero)"},
    {"CallerOrderingNotAPermutation", 2, 11,
     [](SolverCall& s, Matrix&, CallArrays& c) {
       s.iparam[ip::user_perm] = 1;
       // Entry 3 repeats the 2 of entry 2, and the message names the position of the repeat, not
       // the missing 3.
       c.perm = {1, 2, 2, 4};
     },
     29, "*** Input check: perm is not a permutation of 1..4 (iparam(5) 1)",
     "perm(3) = 2 repeats an earlier entry (or set iparam(5) = 0)"},
    {"CallerOrderingOutOfRange", 2, 11,
     [](SolverCall& s, Matrix&, CallArrays& c) {
       s.iparam[ip::user_perm] = 1;
       // Entry 2 counts as 2 here, so the first fault is the 9 in position 4.
       c.perm = {1, -2, 3, 9};  // the sign of an entry is ignored
     },
     29, "*** Input check: perm is not a permutation of 1..4 (iparam(5) 1)",
     "perm(4) = 9 is outside 1..4 (or set iparam(5) = 0)"},
    {"CallerOrderingWithPartialSolve", 2, 11,
     [](SolverCall& s, Matrix&, CallArrays&) {
       s.iparam[ip::user_perm] = 1;
       // perm is left as the identity, a valid ordering, so only the two settings clash.
       s.iparam[ip::partial_solve] = 1;
     },
     30, "*** Input check: iparam(5) 1 iparam(31) 1 are incompatible",
     "perm is either an ordering (iparam(5)) or marks a partial solve (iparam(31))"},
    {"SchurBlockWithPartialSolve", 2, 11,
     [](SolverCall& s, Matrix&, CallArrays& c) {
       s.iparam[ip::schur_size] = 1;
       s.iparam[ip::partial_solve] = 1;
       // Marks row 2 in the 0/1 form of a partial solve, so that the Schur size is what stands in
       // the way.
       c.perm = {0, 1, 0, 0};
     },
     35, "*** Input check: iparam(38) 1 iparam(31) 1 are incompatible",
     "a Schur block (iparam(38)) and a partial solve (iparam(31)): set one to 0"},
    {"PatternChangedAfterTheAnalysis", 2, 22,
     [](SolverCall& s, Matrix& m, CallArrays&) {
       analyse_first(s, m);
       // Rows 1 to 4 now read 1 3, 2 3, 3 4 and 4: sorted, diagonal first and still 7 entries. The
       // checks on n and nnz cannot tell it from the analysed matrix, so the pattern itself has to
       // be compared.
       m.ja = {1, 3, 2, 3, 3, 4, 4};  // as many entries, (1,3) in place of (1,2)
     },
     32, "*** Input check: ia/ja are not the pattern of the analysis (n 4)",
     "phase 22 needs the ia and ja of the analysis: analyse a new pattern (phase 11)"},
    {"PartialSolveChangedAfterTheAnalysis", 2, 22,
     [](SolverCall& s, Matrix& m, CallArrays& c) {
       analyse_first(s, m);
       // Set only after the analysis has stored 0; set before it, the two calls would agree.
       s.iparam[ip::partial_solve] = 1;
       c.perm = {0, 0, 0, 1};
     },
     33, "*** Input check: iparam(31) 1 differs from the analysis (0)",
     "the analysis fixed iparam(31) = 0: pass that, or analyse anew"},
};

// GoogleTest finds this overload by the argument's type. Without it a failure would print the raw
// bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Carries no state, so every run builds its own handle. The plain tests below share the name but
// not the suite, since the instantiation puts AllCodes/ in front of this one.
class InputCheck : public ::testing::TestWithParam<CheckCase> {};

// Replays the setup on a new handle for each level, then makes the checked call with stderr
// captured and compares the return value and the whole output.
TEST_P(InputCheck, ReportsItsCodeAndMessage) {
  const CheckCase& c = GetParam();
  for (int level : {1, 0}) {
    // The types 5, -11 and -13 are invalid, so the handle is made with type 2 and gets the bad
    // type on the next line. That way the checked call is the one that meets it.
    SolverCall s(c.type == 5 || c.type < -6 || c.type == -11 ? 2 : c.type);
    s.type = c.type;
    // The symmetric and Hermitian types take the upper triangle only; the others, invalid ones
    // included, get the full pattern.
    Matrix m = tridiagonal(4, c.type == 2 || c.type == -2 || c.type == 4 || c.type == -4 || c.type == 6);
    CallArrays arrays;
    c.setup(s, m, arrays);
    // Set after setup, so earlier calls run at the fixture's own level and their output falls
    // outside the capture.
    s.message_level = level;
    ::testing::internal::CaptureStderr();
    // All arrays are passed whatever the phase, so a missing array is never the reason for an
    // error. The capture ends right after the call, as GoogleTest allows one stderr capture at a
    // time.
    const int error = s.call(c.phase, m.n, m.a, m.ia, m.ja, &arrays.b, &arrays.x, &arrays.perm);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (level == 1) {
      EXPECT_EQ(error, -1);
      // The classic line, then one line of at most 80 characters that says
      // what is wrong with which argument.
      EXPECT_EQ(err, header(c.code) + c.line + "\n" + c.explanation + "\n");
      // Counts the line without its line break.
      EXPECT_LE(std::string(c.explanation).size(), 80u);
    } else {
      EXPECT_EQ(error, -7);
      EXPECT_EQ(err, "");
    }
  }
}

// GoogleTest takes letters, digits and underscores in these names and stops on duplicates, which
// limits what a row may be called.
INSTANTIATE_TEST_SUITE_P(AllCodes, InputCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Phase 33 without CG/CGS returns its error like every other phase.
TEST(InputCheck, PhaseThirtyThreeWithoutCgReportsItsErrorAfterTheBlock) {
  SolverCall s(2);
  s.message_level = 1;
  Matrix m = tridiagonal(4, true);
  std::vector<double> b(4, 1.0), x(4, 0.0);
  ::testing::internal::CaptureStderr();
  // Expects the same two lines as SolveWithoutAnalysisFailsOnEntryCount, but leaves
  // iparam[ip::cgs] as the fixture set it.
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            header(8) + "*** Input check: ia(neqns+1)_new 0 _old 0 are incompatible\n" +
                "phase 33 solves with a factor, and this handle holds no analysis: call phase 13\n");
}

// The call writes the chosen count back into iparam. The test asks only for at least 1, because
// the team size depends on the machine and the OpenMP settings.
TEST(InputCheck, ThreadCountZeroBecomesTheTeamSize) {
  SolverCall s(2);
  s.iparam[ip::threads] = 0;
  Matrix m = tridiagonal(4, true);
  s.call(11, m.n, m.a, m.ia, m.ja);
  EXPECT_GE(s.iparam[ip::threads], 1);
}

TEST(InputCheck, CallerArraysComeBackUnchangedAfterARejection) {
  SolverCall s(2);
  Matrix m = tridiagonal(5, false);  // lower entries: rejected for type 2
  // A deep copy of all three vectors, taken before the call so that writes through the passed
  // arrays would show.
  const Matrix copy = m;
  // The -7 proves that the call was rejected, and that the fixture is silent unless a test raises
  // the level.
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
  // A fixed seed gives the same 300 matrices on each run. The state carries over between trials,
  // so repeating one trial alone needs the draws of those before it.
  std::uint32_t state = 12345u;
  // Returns 0 to mod - 1 for a positive mod. The low 8 bits are shifted out because they repeat
  // with short periods in a generator modulo 2^32.
  const auto next = [&state](int mod) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(mod));
  };
  for (int trial = 0; trial < 300; ++trial) {
    // Trials 0, 1 and 2 use types 2, -2 and 11, and so on in turn, 100 trials for each.
    const int type = (trial % 3 == 0) ? 2 : (trial % 3 == 1 ? -2 : 11);
    const bool upper = type != 11;
    Matrix m = tridiagonal(6, upper);
    // One or two corruptions of ia or ja, within the arrays' own bounds.
    for (int k = 0; k <= next(2); ++k) {
      if (next(2) == 0) {
        // Values run from -3 to 8, so for n = 6 they include negative, zero and too large columns
        // as well as legal ones.
        m.ja[static_cast<std::size_t>(next(static_cast<int>(m.ja.size())))] = next(12) - 3;
      } else {
        const int i = 1 + next(6);  // never the last start: it sets nnz
        // The new start lies between 1 and the length of ja, so it still points into the array.
        m.ia[static_cast<std::size_t>(i)] = 1 + next(static_cast<int>(m.ja.size()));
      }
    }
    // Taken after the corruption, since the comparison is about what the solver changes.
    const Matrix copy = m;
    SolverCall s(type);
    std::vector<double> b(6, 1.0), x(6, 0.0);
    const int error = s.call(13, m.n, m.a, m.ia, m.ja, &b, &x);
    // A changed column can still leave a valid pattern, so 0 is a legitimate result too.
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
  // Long enough to be split into shares. With at most three entries per row there are 3n - 3 =
  // 2159997 in all, well within 32 bits.
  const std::int32_t n = 720000;
  std::vector<std::int32_t> ia(n + 1), ja;
  for (std::int32_t i = 1; i <= n; ++i) {
    ia[i - 1] = static_cast<std::int32_t>(ja.size()) + 1;
    // Row i holds i, i + 1 and i + 2, cut off at n. Every row before the last two has three
    // entries, so row r + 1 starts at ja[3 * r]; the faults below are placed by this.
    for (std::int32_t j = i; j <= std::min(n, i + 2); ++j) ja.push_back(j);
  }
  ia[n] = static_cast<std::int32_t>(ja.size()) + 1;
  auto scan = [&](int threads) {
    // Must be a named object: a temporary would be destroyed before the scan starts. The lambda
    // captures ja by reference, so later scans see the faults put in below.
    const velquor::ThreadScope scope(threads);
    return velquor::scan_csr(n, ia.data(), ja.data());
  };
  // Compares field by field; a fact added to CsrFacts goes unchecked until it is added here.
  auto same = [](const velquor::CsrFacts& a, const velquor::CsrFacts& b) {
    return a.column_out_of_range == b.column_out_of_range &&
           a.column_out_of_range_value == b.column_out_of_range_value && a.row_bad_column == b.row_bad_column &&
           a.row_bad_column_value == b.row_bad_column_value && a.last_row_unordered == b.last_row_unordered &&
           a.row_without_diagonal == b.row_without_diagonal &&
           a.row_not_diagonal_first == b.row_not_diagonal_first &&
           a.row_not_diagonal_first_value == b.row_not_diagonal_first_value &&
           a.row_below_diagonal == b.row_below_diagonal;
  };
  // Baseline before any fault: 0 means that no row breaks the rule.
  const velquor::CsrFacts clean = scan(1);
  EXPECT_EQ(clean.row_bad_column, 0);
  EXPECT_EQ(clean.row_not_diagonal_first, 0);
  // Faults: an unordered row late, a column out of range in the middle, a
  // row without its diagonal early and another unordered row later still.
  std::swap(ja[3 * 600000 + 1], ja[3 * 600000 + 2]);
  // The third column of row 360001 becomes 720005. The row still increases, so this is purely a
  // range fault.
  ja[3 * 360000 + 2] = n + 5;
  // The diagonal of row 108001 becomes 107997. The row stays sorted, yet it breaks three rules at
  // once, which are checked separately below.
  ja[3 * 108000] = 108000 - 3;
  std::swap(ja[3 * 660000 + 1], ja[3 * 660000 + 2]);
  const velquor::CsrFacts one = scan(1);
  // The position counts from 1, hence the 3 where the index above has 2.
  EXPECT_EQ(one.column_out_of_range, 3 * 360000 + 3);
  // A column out of range counts as a bad column too, so row 360001 comes before the unordered row
  // 600001.
  EXPECT_EQ(one.row_bad_column, 360001);
  // This fact keeps the last such row, so 660001 wins over 600001.
  EXPECT_EQ(one.last_row_unordered, 660001);
  EXPECT_EQ(one.row_not_diagonal_first, 108001);
  EXPECT_EQ(one.row_below_diagonal, 108001);
  EXPECT_EQ(one.row_without_diagonal, 108001);
  for (int threads : {2, 3, 8}) EXPECT_TRUE(same(scan(threads), one)) << threads;
}
