// The numerical phase's memory figure iparam(17): what an analysis reports
// there is the storage the factorization that follows then counts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;

bool complex_type(int type) { return !(type == 1 || type == 2 || type == -2 || type == 11); }
bool upper_type(int type) { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }

// The 7-point stencil on a k x k x k grid in the storage of `type` (the
// upper triangle for the symmetric and Hermitian types, (re, im) pairs for
// the complex ones): definite for 2 and 4, indefinite for -2, -4 and 6,
// numerically unsymmetric for 1, 3, 11 and 13 (the pattern stays symmetric).
struct Grid {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

Grid grid(int k, int type) {
  const bool cpx = complex_type(type);
  const bool indefinite = type == -2 || type == -4 || type == 6;
  const bool unsym_values = type == 1 || type == 3 || type == 11 || type == 13;
  const bool hermitian = type == 4 || type == -4;
  const std::complex<double> off(-1.0, cpx ? 0.3 : 0.0);
  const std::complex<double> diag(indefinite ? 3.3 : 7.0, cpx && !hermitian ? 0.5 : 0.0);
  Grid g;
  g.n = k * k * k;
  g.ia.push_back(1);
  const auto id = [k](int x, int y, int z) { return x + k * (y + k * z); };
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const int i = id(x, y, z);
        const int cols[7] = {z > 0 ? id(x, y, z - 1) : -1, y > 0 ? id(x, y - 1, z) : -1,
                             x > 0 ? id(x - 1, y, z) : -1, i,
                             x + 1 < k ? id(x + 1, y, z) : -1, y + 1 < k ? id(x, y + 1, z) : -1,
                             z + 1 < k ? id(x, y, z + 1) : -1};
        for (int j : cols) {
          if (j < 0 || (upper_type(type) && j < i)) continue;
          std::complex<double> v = j == i ? diag : off;
          if (j < i) v = unsym_values ? 0.7 * std::conj(off) - 0.2 : (hermitian ? std::conj(off) : off);
          g.ja.push_back(j + 1);
          g.a.push_back(v.real());
          if (cpx) g.a.push_back(v.imag());
        }
        g.ia.push_back(static_cast<int>(g.ja.size()) + 1);
      }
  return g;
}

struct EstimateCase {
  const char* name;
  int type;
  int first_phase = 11;      // the call that analyses (11, 12 or 13)
  int single_precision = 0;  // iparam(29)
  int schur = 0;             // iparam(38)
  int threads = 1;           // iparam(3)
  int matrix_number = 1;     // of max_fac_store = matrix_number
};

void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }

class MemoryEstimate : public ::testing::TestWithParam<EstimateCase> {};

// After phase 11, 12 or 13 iparam(17) agrees within 10% with what a phase 22
// of the same matrix number then counts, and that count holds the factor
// values (entries x 8 bytes, twice for complex values, half for a float
// factor) beside the work area.
TEST_P(MemoryEstimate, AnalysisFigureMatchesTheFactorization) {
  const EstimateCase& c = GetParam();
  const Grid g0 = grid(10, c.type);
  std::vector<double> a = g0.a;
  std::vector<int> ia = g0.ia, ja = g0.ja;
  const int v = complex_type(c.type) ? 2 : 1;
  std::vector<double> b(static_cast<std::size_t>(v) * g0.n, 1.0), x(b.size(), 0.0);

  SolverCall s(c.type);
  s.max_fac_store = c.matrix_number;
  s.matrix_number = c.matrix_number;
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::threads] = c.threads;
  s.iparam[ip::single_precision] = c.single_precision;
  s.iparam[ip::schur_size] = c.schur;
  s.iparam[ip::factor_entries] = -1;
  ASSERT_EQ(s.call(c.first_phase, g0.n, a, ia, ja, &b, &x), 0);
  const int estimate = s.iparam[ip::memory_numeric];
  const double entries = s.iparam[ip::factor_entries];
  ASSERT_GT(entries, g0.n);

  ASSERT_EQ(s.call(22, g0.n, a, ia, ja, &b, &x), 0);
  const int counted = s.iparam[ip::memory_numeric];
  const double double_factor_kb = entries * 8.0 * v / 1024.0;
  if (c.single_precision != 0) {
    // Floats, two to a double: above half a double factor, below a whole one.
    EXPECT_GE(counted, 0.5 * double_factor_kb);
    EXPECT_LT(counted, double_factor_kb);
  } else {
    EXPECT_GE(counted, double_factor_kb);
  }
  EXPECT_NEAR(estimate, counted, 0.1 * counted) << "after phase " << c.first_phase;
}

// Every type, the float factor of the types it serves, a Schur block, the
// phases that analyse and factorize in one call, several threads (a work
// area per thread) and a matrix number that keeps its own row pivots.
INSTANTIATE_TEST_SUITE_P(
    Types, MemoryEstimate,
    ::testing::Values(EstimateCase{"type1", 1}, EstimateCase{"type2", 2}, EstimateCase{"typem2", -2},
                      EstimateCase{"type11", 11}, EstimateCase{"type13", 13}, EstimateCase{"type3", 3},
                      EstimateCase{"type4", 4}, EstimateCase{"typem4", -4}, EstimateCase{"type6", 6},
                      EstimateCase{"float_type1", 1, 11, 1}, EstimateCase{"float_typem2", -2, 11, 1},
                      EstimateCase{"float_type11", 11, 11, 1},
                      EstimateCase{"schur_type2", 2, 11, 0, 60}, EstimateCase{"schur_typem2", -2, 11, 0, 60},
                      EstimateCase{"schur_type11", 11, 11, 0, 60}, EstimateCase{"schur_type13", 13, 11, 0, 60},
                      EstimateCase{"schur_type6", 6, 11, 0, 60},
                      EstimateCase{"schur_float_typem2", -2, 11, 1, 60},
                      EstimateCase{"phase12_typem4", -4, 12}, EstimateCase{"phase13_type11", 11, 13},
                      EstimateCase{"phase13_float_typem2", -2, 13, 1},
                      EstimateCase{"threads3_type11", 11, 11, 0, 0, 3},
                      EstimateCase{"threads3_typem2", -2, 11, 0, 0, 3},
                      EstimateCase{"number2_typem2", -2, 11, 0, 0, 1, 2},
                      EstimateCase{"number2_type13", 13, 11, 0, 0, 1, 2}),
    [](const ::testing::TestParamInfo<EstimateCase>& i) { return std::string(i.param.name); });

}  // namespace
