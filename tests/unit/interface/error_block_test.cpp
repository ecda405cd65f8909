// The error block says in words what went wrong: a value of A that is not
// finite is named by its row and column (also when the analysis's weighted
// matching is the first to read it), a failed matching says why, and every
// line the library adds after a classic line fits the 80-character record
// whatever the figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/matching_stage.hpp"
#include "common/check_codes.hpp"
#include "common/status.hpp"
#include "interface/errors.hpp"
#include "solve/verdict.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::Matrix;
using velquor::test::SolverCall;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The 3 x 3 matrix [4 1 .; 1 -3 1; . 1 5] in the storage of `type` (upper
/// triangle for the symmetric types, re/im pairs for the complex ones), its
/// value at (row, column) replaced by `bad`.
Matrix tridiagonal3(int type, int row, int column, double bad) {
  const bool upper = type == -2 || type == 6;
  const bool cpx = type == 13 || type == 6;
  const double full[3][3] = {{4, 1, 0}, {1, -3, 1}, {0, 1, 5}};
  Matrix m{3, {1}, {}, {}};
  for (int i = 0; i < 3; ++i) {
    for (int j = upper ? i : 0; j < 3; ++j) {
      if (full[i][j] == 0.0) continue;
      m.ja.push_back(j + 1);
      m.a.push_back(i + 1 == row && j + 1 == column ? bad : full[i][j]);
      if (cpx) m.a.push_back(0.0);
    }
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  return m;
}

// An analysis whose weighted matching would read a NaN or an infinity is
// refused as the factorization refuses one (-4, code -117), and the block
// names the first such value by its row and column.
TEST(ErrorBlockExplains, NonFiniteValueNamesItsRow) {
  struct Case {
    int type;
    int row, column;
    double bad;
  } cases[] = {{11, 2, 3, NAN}, {11, 3, 2, INFINITY}, {13, 1, 2, NAN}, {-2, 2, 2, -INFINITY}, {6, 2, 3, NAN}};
  for (const Case& c : cases) {
    SolverCall s(c.type);
    s.iparam[ip::matching] = 1;
    s.message_level = 1;
    Matrix m = tridiagonal3(c.type, c.row, c.column, c.bad);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), -4) << "type " << c.type;
    ::testing::internal::GetCapturedStdout();
    const std::vector<std::string> said = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(said.size(), 3u) << "type " << c.type;
    EXPECT_EQ(said[0], "*** error VELQUOR  (numerical_factorization ) error_num= -117");
    EXPECT_EQ(said[2], "A(" + std::to_string(c.row) + "," + std::to_string(c.column) +
                           ") is NaN or infinite: every value of A must be finite")
        << "type " << c.type;
  }
}

// With a Schur block the matching reads the leading block only: a value
// that is not finite outside it does not stop the analysis (the
// factorization judges the values it reads).
TEST(ErrorBlockExplains, AValueOutsideTheMatchedBlockLeavesTheAnalysisAlone) {
  struct Case {
    int row, column, error;
  } cases[] = {{3, 3, 0}, {3, 2, 0}, {2, 3, 0}, {1, 2, -4}, {2, 2, -4}};
  for (const Case& c : cases) {
    SolverCall s(11);
    s.iparam[ip::matching] = 1;
    s.iparam[ip::schur_size] = 1;  // the matched block is rows and columns 1..2
    Matrix m = tridiagonal3(11, c.row, c.column, NAN);
    EXPECT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), c.error) << c.row << "," << c.column;
  }
}

// The matching's own failures say why: an iparam(13) that names no
// matching kind of a real matrix, and a complex value whose modulus
// overflows (a weight of log |a| = inf would spoil the scaling).  The
// matrices have more entries than rows (n entries go to the diagonal
// shortcut).
TEST(ErrorBlockExplains, MatchingFailuresSayWhy) {
  struct Case {
    const char* name;
    int type;
    Matrix m;
    int matching;
    int code;
    const char* last;
  } cases[] = {
      {"unknown kind", 11, {3, {1, 3, 4, 5}, {1, 2, 2, 3}, {1.0, 1.0, 1.0, 1.0}}, 5, 2,
       "iparam(13) = 5 names no matching: use 0 (none) or 1 to 4"},
      {"modulus beyond the doubles", 13,
       {3, {1, 3, 4, 5}, {1, 2, 2, 3}, {1.5e308, 1.5e308, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0}}, 1, 3,
       "a complex value of A has a modulus beyond the double range: scale A down"},
  };
  for (auto& c : cases) {
    SolverCall s(c.type);
    s.iparam[ip::matching] = c.matching;
    s.message_level = 1;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int error = s.call(11, c.m.n, c.m.a, c.m.ia, c.m.ja);
    ::testing::internal::GetCapturedStdout();
    const std::vector<std::string> said = lines_of(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(error, -6) << c.name;
    ASSERT_EQ(said.size(), 4u) << c.name;
    EXPECT_EQ(said[0], "*** error VELQUOR  (prereordering_mtype11,13) error_num= " + std::to_string(c.code))
        << c.name;
    EXPECT_EQ(said[2], "struct. sing. or input/parameter problem (matrixtype 11,13)") << c.name;
    EXPECT_EQ(said[3], c.last) << c.name;
  }
}

// Refusals outside the input check's table: phase -22 without a factor, and
// b and x that share part of their values.
TEST(ErrorBlockExplains, RefusalsOfTheDriverSayWhatToDo) {
  {
    SolverCall s(-2);
    s.message_level = 1;
    Matrix m = velquor::test::tridiagonal(4, true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(s.call(-22, m.n, m.a, m.ia, m.ja), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "*** error VELQUOR  (sequence_ido,parameters ) error_num= 100000\n"
              "*** error velquor: clean impossible (ido?)\n"
              "phase -22 inverts a factor: matrix_number 1 holds none; factorize first\n");
  }
  {
    SolverCall s(2);
    s.message_level = 1;
    Matrix m = velquor::test::tridiagonal(4, true);
    std::vector<double> v(8, 1.0);
    int max_fac_store = 1, matrix_number = 1, phase = 13, n = 4, nb = 1, error = 0, level = 1, perm = 0;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    velquor_abi::velquor(s.handle.data(), &max_fac_store, &matrix_number, &s.type, &phase, &n, m.a.data(),
                         m.ia.data(), m.ja.data(), &perm, &nb, s.iparam.data(), &level, v.data(), v.data() + 2,
                         &error, s.dparam.data());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "*** error VELQUOR  (sequence_ido,parameters ) error_num= 36\n"
              "*** Input check: b and x overlap in part (x - b = 2 values)\n"
              "pass b and x as two arrays apart, or as one array to solve in place\n");
  }
}

// The block of a solve whose check failed says what the check found about
// A, as the check wrote it into the control words: an estimate of the
// condition at or above the singular line (printed with the line, so that
// it reads as crossing it), a solve that met a vector A maps to exactly 0,
// a solve through a factor that is A's that overflowed, and the two
// undecided findings (solves that did not settle, or overflowed through a
// factor that is not A's); no finding borrows another's words, and every
// line fits its record.
TEST(ErrorBlockExplains, ASolveCheckSaysWhatItFoundAboutA) {
  using velquor::AFinding;
  using velquor::ColumnVerdict;
  const double inf = INFINITY;
  struct Case {
    AFinding finding;
    ColumnVerdict verdict;
    int code;
    double condition;
    const char* says;
    const char* never;
  } cases[] = {
      {AFinding::singular, ColumnVerdict::no_solution, -118, 1.2368e15,
       "estimated at 1.2368e+15, at least 2^50 = 1.1259e+15", "overflow"},
      {AFinding::null_vector, ColumnVerdict::no_solution, -118, inf, "to exactly 0", "overflow"},
      {AFinding::overflow, ColumnVerdict::no_solution, -118, inf, "through the factor overflows", "exactly 0"},
      {AFinding::factor_overflow, ColumnVerdict::undecided, -116, inf, "overflow (the factor is not A's", "no solution"},
      {AFinding::unsettled, ColumnVerdict::undecided, -116, 3e10, "do not settle", "overflow"},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> comi(640, 0);
    const auto put = [&comi](int pos, double v) { std::memcpy(comi.data() + pos - 1, &v, sizeof v); };
    comi[velquor::ci::verdict - 1] = static_cast<std::int32_t>(c.verdict);
    comi[velquor::ci::verdict_finding - 1] = static_cast<std::int32_t>(c.finding);
    comi[velquor::ci::verdict_column - 1] = 1;
    comi[velquor::ci::verdict_rho_row - 1] = 7;
    put(velquor::ci::verdict_rho, 3.0);
    put(velquor::ci::verdict_condition, c.condition);
    std::vector<double> comr(20, 0.0);
    comr[velquor::cr::backward_error - 1] = 1e-12;
    comr[velquor::cr::backward_error_bound - 1] = 1e-8;
    std::vector<std::int32_t> iparam(64, 0);
    const velquor::ErrorReport r{-4, c.code, comi.data(), 1, 1, 11, 33, 10, 1, 30, 30, iparam.data(), 0, 0,
                                 {0, 0}, comr.data()};
    ::testing::internal::CaptureStderr();
    velquor::error_info(r);
    const std::string block = ::testing::internal::GetCapturedStderr();
    const std::string where = "finding " + std::to_string(static_cast<int>(c.finding)) + "\n" + block;
    EXPECT_NE(block.find(c.says), std::string::npos) << where;
    EXPECT_EQ(block.find(c.never), std::string::npos) << where;
    for (const std::string& line : lines_of(block)) EXPECT_LE(line.size(), 80u) << where;
  }
}

// Every block the library extends ends with its own line, and that line
// fits the 80-character record with figures of ten characters (any count
// up to 2^31 - 1, and the phase or type a check refuses in full).
TEST(ErrorBlockExplains, EveryLineFitsItsRecord) {
  namespace check = velquor::check;
  constexpr int ten = -123456789;  // ten characters
  constexpr int widest = -2147483647 - 1;
  std::vector<std::int32_t> comi(640, ten);
  comi[velquor::ci::matrix_type - 1] = -13;
  std::vector<std::int32_t> iparam(64, ten);
  struct Case {
    int error, code, phase, type, n;
    std::int64_t nnz;
    int detail0, detail1;
  };
  const int n = 1234567890;
  std::vector<Case> cases;
  for (int code : {check::max_fac_store_grew, check::matrix_number_too_large, check::matrix_number_not_positive,
                   check::matrix_type_changed, check::n_not_positive, check::nnz_below_n, check::nb_not_positive,
                   check::solution_in_b_range, check::ordering_range, check::n_changed, check::nnz_changed,
                   check::max_fac_store_range, check::parts_range, check::threads_range, check::solve_parts_range,
                   check::caller_perm, check::perm_with_partial, check::schur_with_partial, check::b_x_overlap,
                   check::pattern_unusable, check::pattern_changed, check::partial_solve_changed,
                   check::release_matrix_number, check::no_analysis,
                   velquor::step_code_of(velquor::Status::no_valid_factor)})
    cases.push_back({-1, code, 23, -13, n, ten, ten, ten});
  for (int code : {check::phase_out_of_range, check::wrong_phase, 999})
    cases.push_back({-1, code, widest, -13, n, ten, ten, ten});
  cases.push_back({-1, check::matrix_type_invalid, 11, widest, n, ten, ten, ten});
  cases.push_back({-1, check::nnz_below_n, 33, -13, n, 0, 0, 0});
  cases.push_back({-1, check::no_analysis, -22, -13, n, 0, 0, 0});
  cases.push_back({-1, check::caller_perm, 11, -13, n, ten, n, widest});  // outside 1..n
  cases.push_back({-1, check::caller_perm, 11, -13, n, ten, n, -n});      // a repeat
  cases.push_back({-1, check::row_starts, 11, -13, n, ten, 1, ten});
  cases.push_back({-1, check::row_starts, 11, -13, n, ten, n, ten});
  cases.push_back({-1, check::column_indices, 11, -13, n, ten, n, ten});  // out of range
  cases.push_back({-1, check::column_indices, 11, -13, n, ten, n, n});    // not increasing
  for (int column : {0, 1, n}) cases.push_back({-1, check::symmetric_structure, 11, -13, n, ten, n - 1, column});
  cases.push_back({-1, check::symmetric_structure, 11, -13, n, ten, 0, 0});
  for (auto s : {velquor::Status::symbolic_failed, velquor::Status::ordering_failed, velquor::Status::zero_pivot})
    cases.push_back({-3, velquor::step_code_of(s), 11, -13, n, ten, 0, 0});
  cases.push_back({-8, velquor::step_code_of(velquor::Status::count_overflow), 11, -13, n, ten, 0, 0});
  for (int code : {velquor::matching_code::no_permutation, velquor::matching_code::unknown_kind,
                   velquor::matching_code::modulus_overflow})
    cases.push_back({-6, code, 11, -13, n, ten, 0, 0});
  cases.push_back({-4, velquor::step_code_of(velquor::Status::nonfinite_matrix), 11, -13, n, ten, n, n});

  for (const Case& c : cases) {
    velquor::ErrorReport r{c.error, c.code, comi.data(), ten, ten, c.type, c.phase, c.n, ten, c.nnz, 0,
                           iparam.data(), 0, 0, {c.detail0, c.detail1}, nullptr};
    ::testing::internal::CaptureStderr();
    velquor::error_info(r);
    const std::vector<std::string> said = lines_of(::testing::internal::GetCapturedStderr());
    // Header, the classic lines (two for -6), the library's own line.
    const std::size_t expected = c.error == -6 ? 4u : 3u;
    ASSERT_EQ(said.size(), expected) << "error " << c.error << " code " << c.code;
    EXPECT_LE(said.back().size(), 80u) << said.back();
    EXPECT_EQ(said.back().find("***"), std::string::npos) << said.back();
  }
}

}  // namespace
