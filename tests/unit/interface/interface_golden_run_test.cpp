// The statistics block and the error block of a real run, line by line,
// against golden files (times and rates masked, since they vary).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "test_matrices.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/// Replaces every decimal number with a fraction (times, rates, flop counts
/// in GFLOP) by "#": the lines, labels and integer counts stay exact.
std::string mask_reals(const std::string& s) {
  static const std::regex real("([ :])[0-9]+\\.[0-9]+(e[-+][0-9]+)?(?![.0-9])");
  return std::regex_replace(s, real, "$1#");
}

TEST(GoldenRun, StatisticsOfAnalysisFactorizationAndSolve) {
  vqsupport::Csr A = vqsupport::read_test_matrix("bcsstk01.mtx", vqsupport::Layout::upper);
  SolverCall s(2);
  s.iparam[ip::threads] = 1;
  s.iparam[ip::ordering] = 0;  // minimum degree: the ordering is fixed by its tie rules
  s.message_level = 1;
  std::vector<double> b(static_cast<std::size_t>(A.n), 1.0), x(static_cast<std::size_t>(A.n), 0.0);
  ::testing::internal::CaptureStdout();
  for (int phase : {11, 22, 33}) EXPECT_EQ(s.call(phase, A.n, A.a, A.ia, A.ja, &b, &x), 0) << phase;
  const std::string out = mask_reals(::testing::internal::GetCapturedStdout());
  const std::string golden = std::string(VELQUOR_TEST_DATA) + "/golden_stats_bcsstk01.txt";
  if (std::getenv("VELQUOR_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << out;
  EXPECT_EQ(out, read_file(golden));
}

TEST(GoldenRun, ErrorBlockOfANotPositiveDefiniteMatrix) {
  // [[1, 2], [2, 1]] is indefinite: Cholesky meets a negative pivot.
  std::vector<double> a{1.0, 2.0, 1.0, 4.0, 1.0};
  std::vector<int> ia{1, 3, 5, 6}, ja{1, 2, 2, 3, 3};
  SolverCall s(2);
  s.message_level = 1;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int error = s.call(12, 3, a, ia, ja);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, -4);
  EXPECT_EQ(err,
            "*** error VELQUOR  (numerical_factorization ) error_num= -1\n"
            "*** error velquor: zero or neg. pivot, A not spd\n");
}

}  // namespace
