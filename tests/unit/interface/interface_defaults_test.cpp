// Parameter defaults of the init entry and of the analysis start.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "velquor.h"
#include "../support/iparam_index.hpp"

// Declared here with C linkage so that the test can call this exact symbol. The arguments follow
// the order used for velquorinit: handle, type, solver, iparam, dparam, error.
extern "C" void VELQUORINIT_Z_(void*, const int*, const int*, int*, double*, int*);

namespace {

// The first two fields are inputs, the other five the iparam values expected for them.
struct InitCase {
  int type;
  int solver;
  int perturbation;  // iparam(10)
  int scaling;       // iparam(11)
  int matching;      // iparam(13)
  int pivoting;      // iparam(21)
  int iterative;     // iparam(32)
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << "type " << c.type << " solver " << c.solver; }

class InitDefaults : public ::testing::TestWithParam<InitCase> {};

// Fills every array with junk before the call, so that a slot left unwritten, or written without
// need, shows up.
TEST_P(InitDefaults, MatchTheTableForEveryTypeAndSolver) {
  const InitCase c = GetParam();
  std::array<void*, 64> handle;
  handle.fill(reinterpret_cast<void*>(0x1));  // init must clear every slot
  std::array<int, 64> iparam;
  // 77 occurs nowhere among the expected values, so a skipped slot cannot pass by chance.
  iparam.fill(77);
  iparam[ip::threads] = 5;  // iparam(3), the thread count, is the caller's
  std::array<double, 64> dparam;
  dparam.fill(3.5);
  int error = 99;
  velquor_abi::velquorinit(handle.data(), &c.type, &c.solver, iparam.data(), dparam.data(), &error);
  EXPECT_EQ(error, 0);
  for (void* s : handle) EXPECT_EQ(s, nullptr);

  // Starts at zero, so each slot not named below is expected to be cleared. Indices are one below
  // the iparam numbers: expect[9] is iparam(10).
  std::array<int, 64> expect{};
  expect[0] = 1;
  expect[1] = 2;
  expect[2] = 5;
  expect[9] = c.perturbation;
  expect[10] = c.scaling;
  expect[12] = c.matching;
  expect[17] = -1;
  expect[18] = -1;
  expect[20] = c.pivoting;
  expect[23] = 1;
  expect[24] = 1;
  expect[31] = c.iterative;
  for (int k = 0; k < 64; ++k) EXPECT_EQ(iparam[k], expect[k]) << "iparam(" << k + 1 << ")";

  // Follows the expected iparam(32), not the solver asked for: type 1 with solver 1 expects 0
  // here, and dparam must then keep its 3.5.
  if (c.iterative == 1) {
    // The uneven digits are single-precision constants widened to double, such as 1e-6 and 0.01.
    // The comparison is exact, so rounded decimals would fail.
    const std::array<double, 9> d = {300.0, 9.999999974752427e-07, 5000.0, 10.0,
                                     0.009999999776482582, 0.004999999888241291, 10.0, 500.0, 25.0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(dparam[k], d[k]) << "dparam(" << k + 1 << ")";
    for (int k = 9; k < 64; ++k) EXPECT_EQ(dparam[k], 0.0) << "dparam(" << k + 1 << ")";
  } else {
    for (double v : dparam) EXPECT_EQ(v, 3.5);  // untouched
  }
}

// Nine types with both solvers. Only -2, 6 and 11 turn iparam(32) on when solver is 1.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, InitDefaults,
    ::testing::Values(
        // type, solver, iparam(10), (11), (13), (21), (32)
        InitCase{1, 0, 13, 0, 0, 0, 0}, InitCase{2, 0, 0, 0, 0, 0, 0},
        InitCase{-2, 0, 8, 0, 0, 0, 0}, InitCase{3, 0, 13, 0, 0, 0, 0},
        InitCase{4, 0, 0, 0, 0, 0, 0}, InitCase{-4, 0, 8, 1, 0, 1, 0},
        InitCase{6, 0, 8, 1, 0, 1, 0}, InitCase{11, 0, 12, 1, 1, 0, 0},
        InitCase{13, 0, 12, 1, 1, 0, 0},
        InitCase{1, 1, 13, 0, 0, 0, 0}, InitCase{2, 1, 0, 0, 0, 0, 0},
        InitCase{-2, 1, 8, 0, 0, 0, 1}, InitCase{3, 1, 13, 0, 0, 0, 0},
        InitCase{4, 1, 0, 0, 0, 0, 0}, InitCase{-4, 1, 8, 1, 0, 1, 0},
        InitCase{6, 1, 8, 1, 0, 1, 1}, InitCase{11, 1, 12, 1, 1, 0, 1},
        InitCase{13, 1, 12, 1, 1, 0, 0}),
    [](const auto& info) {
      const InitCase& c = info.param;
      // A minus sign is not allowed in a test name, so type -4 with solver 1 becomes
      // minus4_iterative.
      return std::string(c.type < 0 ? "minus" : "") + std::to_string(c.type < 0 ? -c.type : c.type) +
             (c.solver == 1 ? "_iterative" : "_direct");
    });

TEST(InitDefaults, SpellingsAllReachTheSameBody) {
  std::array<void*, 64> handle{};
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
  // A nonzero start value, so the 0 expected below must come from the call.
  int error = -5;
  const int type = 11, solver = 0;
  VELQUORINIT_Z_(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
  EXPECT_EQ(error, 0);
  // 1 and 12 are the values the table has for type 11, and both differ from the zeros the array
  // starts with.
  EXPECT_EQ(iparam[ip::matching], 1);
  EXPECT_EQ(iparam[ip::perturbation], 12);
}

}  // namespace
