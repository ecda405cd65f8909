// Switches of the public interface that must never give a wrong answer: the
// partitioned mode with a switch value it does not know or a matrix type
// it is not built for, the compact partial solve of an unsymmetric matrix
// whose matching is not the identity, and extreme integers in the entries
// the direct path decodes.
#include <gtest/gtest.h>

#include <climits>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "../support/iparam_index.hpp"
#include "../support/numerics.hpp"
#include "common/blas_lapack.hpp"
#include "common/control_words.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;
using zc = std::complex<double>;

bool complex_type(int type) { return type == 3 || type == 4 || type == -4 || type == 6 || type == 13; }
bool upper_storage(int type) { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }

vqsupport::Mirror mirror_of(int type) {
  if (!upper_storage(type)) return vqsupport::Mirror::none;
  return (type == 4 || type == -4) ? vqsupport::Mirror::hermitian : vqsupport::Mirror::symmetric;
}

// A k x k grid with the 5-point pattern and random values fit for the type:
// a dominant real diagonal for the definite and LU types, one of
// alternating sign for the indefinite ones; Hermitian, symmetric or
// independent off-diagonal values; the upper triangle for the
// symmetric-storage types.  Values are held as complex numbers and handed
// to the solver as doubles (interleaved for the complex types).
struct GridProblem {
  int type = 0;
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<zc> values;
  std::vector<double> a;  // what the solver reads

  GridProblem(int matrix_type, int k) : type(matrix_type), n(k * k) {
    std::mt19937 g(4711u + static_cast<unsigned>(k));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const bool cpx = complex_type(type);
    const bool upper = upper_storage(type);
    const bool indefinite = type == -2 || type == -4 || type == 6;
    ia.push_back(1);
    for (int r = 0; r < k; ++r) {
      for (int c = 0; c < k; ++c) {
        const int i = r * k + c;
        std::vector<int> cols;
        if (!upper && r > 0) cols.push_back(i - k);
        if (!upper && c > 0) cols.push_back(i - 1);
        cols.push_back(i);
        if (c + 1 < k) cols.push_back(i + 1);
        if (r + 1 < k) cols.push_back(i + k);
        for (int j : cols) {
          ja.push_back(j + 1);
          zc v(u(g), cpx ? u(g) : 0.0);
          if (j == i) v = zc(indefinite && i % 2 == 1 ? -6.0 : 6.0, (cpx && type != 4 && type != -4) ? u(g) : 0.0);
          values.push_back(v);
        }
        ia.push_back(static_cast<int>(ja.size()) + 1);
      }
    }
    for (const zc& v : values) {
      a.push_back(v.real());
      if (cpx) a.push_back(v.imag());
    }
  }

  // b = A x for x(i) = 1 + (i mod 7)/3 (+ i/5 imaginary), as the solver reads b.
  std::vector<double> rhs() const {
    std::vector<zc> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[i] = zc(1.0 + (i % 7) / 3.0, complex_type(type) ? (i % 5) / 5.0 : 0.0);
    return flat(vqsupport::multiply(view(), x.data()));
  }

  vqsupport::CsrView<zc> view() const {
    vqsupport::CsrView<zc> v;
    v.n = n;
    v.ia = ia.data();
    v.ja = ja.data();
    v.a = values.data();
    v.mirror = mirror_of(type);
    return v;
  }

  std::vector<zc> unflat(const std::vector<double>& v) const {
    std::vector<zc> z(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) z[i] = complex_type(type) ? zc(v[2 * i], v[2 * i + 1]) : zc(v[i], 0.0);
    return z;
  }
  std::vector<double> flat(const std::vector<zc>& z) const {
    std::vector<double> v;
    for (const zc& e : z) {
      v.push_back(e.real());
      if (complex_type(type)) v.push_back(e.imag());
    }
    return v;
  }

  double scaled_residual(const std::vector<double>& x, const std::vector<double>& b) const {
    const std::vector<zc> xz = unflat(x), bz = unflat(b);
    return vqsupport::scaled_residual(view(), xz.data(), bz.data());
  }
};

velquor::ControlBlock& control(SolverCall& s) {
  return *static_cast<velquor::ControlBlock*>(s.handle[velquor::slot::basic]);
}

// ------------------------------------------------------- partitioned mode switches

// A value of iparam(51) the mode does not know (anything but 0, 1, 2) is
// taken as "off": the ordinary factorization runs on every thread count and
// part count, and the answer is right.
struct UnknownSwitchCase {
  int value;  // iparam(51)
  int parts;  // iparam(52)
  int threads;
};
void PrintTo(const UnknownSwitchCase& c, std::ostream* os) {
  *os << "iparam51_" << c.value << "_parts_" << c.parts << "_threads_" << c.threads;
}

class PartitionedUnknownSwitch : public ::testing::TestWithParam<UnknownSwitchCase> {};

TEST_P(PartitionedUnknownSwitch, RunsTheOrdinaryModeAndSolves) {
  const UnknownSwitchCase& c = GetParam();
  const GridProblem p(-2, 21);
  SolverCall s(-2);
  s.iparam[ip::threads] = c.threads;
  s.iparam[ip::partitioned] = c.value;
  s.iparam[ip::partitioned_parts] = c.parts;
  s.message_level = 1;
  std::vector<double> a = p.a, b = p.rhs(), x(b.size(), 0.0);
  std::vector<int> ia = p.ia, ja = p.ja;
  const std::vector<double> b0 = b;
  testing::internal::CaptureStdout();
  const int error = s.call(13, p.n, a, ia, ja, &b, &x);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(error, 0);
  EXPECT_LT(p.scaled_residual(x, b0), 1e-13);
  EXPECT_EQ(velquor::comi(control(s), velquor::ci::partitioned), 0);
  EXPECT_EQ(velquor::comi(control(s), velquor::ci::partition_mode), 0);
  EXPECT_EQ(s.iparam[ip::partitioned], c.value);  // the request is kept
  if (c.threads > 1 || c.parts > 1) {
    EXPECT_NE(out.find("Partitioned factorization off: iparam(51) " + std::to_string(c.value) + " is not 0, 1 or 2"),
              std::string::npos)
        << out;
  }
}

std::vector<UnknownSwitchCase> unknown_switch_cases() {
  std::vector<UnknownSwitchCase> v;
  for (int value : {3, 7, -1, INT_MIN, INT_MAX})
    for (int parts : {2, 4})
      for (int threads : {1, 2, 4}) v.push_back({value, parts, threads});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Values, PartitionedUnknownSwitch, ::testing::ValuesIn(unknown_switch_cases()),
                         [](const auto& info) {
                           const UnknownSwitchCase& c = info.param;
                           const std::string v = c.value == INT_MIN   ? "intmin"
                                                 : c.value == INT_MAX ? "intmax"
                                                 : c.value < 0        ? "minus" + std::to_string(-c.value)
                                                                      : std::to_string(c.value);
                           return "v" + v + "_p" + std::to_string(c.parts) + "_t" + std::to_string(c.threads);
                         });

// The partitioned mode is built for type -2 only: for every other type it
// is switched off (the statistics say so), the ordinary factorization of
// the type runs and solves.
struct OtherTypeCase {
  int type;
  int threads;
};
void PrintTo(const OtherTypeCase& c, std::ostream* os) { *os << "type_" << c.type << "_threads_" << c.threads; }

class PartitionedOtherTypes : public ::testing::TestWithParam<OtherTypeCase> {};

TEST_P(PartitionedOtherTypes, SwitchOffAndSolve) {
  const OtherTypeCase& c = GetParam();
  const GridProblem p(c.type, 20);
  for (int mode : {1, 2}) {
    SolverCall s(c.type);
    s.iparam[ip::threads] = c.threads;
    s.iparam[ip::partitioned] = mode;
    s.iparam[ip::partitioned_parts] = 2;
    s.message_level = 1;
    std::vector<double> a = p.a, b = p.rhs(), x(b.size(), 0.0);
    std::vector<int> ia = p.ia, ja = p.ja;
    const std::vector<double> b0 = b;
    testing::internal::CaptureStdout();
    const int error = s.call(13, p.n, a, ia, ja, &b, &x);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(error, 0) << "iparam(51) " << mode;
    EXPECT_LT(p.scaled_residual(x, b0), 1e-12) << "iparam(51) " << mode;
    EXPECT_EQ(velquor::comi(control(s), velquor::ci::partitioned), 0);
    EXPECT_EQ(velquor::comi(control(s), velquor::ci::partition_mode), 0);
    EXPECT_NE(out.find("Partitioned factorization off: built for matrix_type -2 only"), std::string::npos) << out;
    // A second factorization and solve on the same analysis stay right.
    b = b0;
    ASSERT_EQ(s.call(23, p.n, a, ia, ja, &b, &x), 0);
    EXPECT_LT(p.scaled_residual(x, b0), 1e-12) << "iparam(51) " << mode;
  }
}

std::vector<OtherTypeCase> other_type_cases() {
  std::vector<OtherTypeCase> v;
  for (int type : {1, 2, 3, 4, -4, 6, 11, 13})
    for (int threads : {2, 4}) v.push_back({type, threads});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Types, PartitionedOtherTypes, ::testing::ValuesIn(other_type_cases()),
                         [](const auto& info) {
                           const int t = info.param.type;
                           return "type" + (t < 0 ? "minus" + std::to_string(-t) : std::to_string(t)) + "_t" +
                                  std::to_string(info.param.threads);
                         });

// A factor other than the partitioned LDL^T one on a partitioned analysis
// (type 2 of the same analysis class, or single precision asked once the
// mode is switched off) must not read the node-grouped part table as the
// plain subtree split of the one-right-hand-side solve.
struct OnPartitionedAnalysisCase {
  const char* name;
  int values_type;  // the values the factorization sees (2: definite)
  int factor_type;
  int partitioned;  // iparam(51) at the factorization
  int single_precision;
  double tolerance;
};
void PrintTo(const OnPartitionedAnalysisCase& c, std::ostream* os) { *os << c.name; }

class OtherFactorOnPartitionedAnalysis : public ::testing::TestWithParam<OnPartitionedAnalysisCase> {};

TEST_P(OtherFactorOnPartitionedAnalysis, SolvesOneRightHandSide) {
  const OnPartitionedAnalysisCase& c = GetParam();
  const GridProblem p(c.values_type, 20);
  SolverCall s(-2);
  s.iparam[ip::threads] = 2;
  s.iparam[ip::partitioned] = 1;
  s.iparam[ip::partitioned_parts] = 2;
  std::vector<double> a = p.a, b = p.rhs(), x(b.size(), 0.0);
  std::vector<int> ia = p.ia, ja = p.ja;
  const std::vector<double> b0 = b;
  ASSERT_EQ(s.call(11, p.n, a, ia, ja), 0);
  ASSERT_EQ(velquor::comi(control(s), velquor::ci::partition_mode), 2);  // the partition was built
  s.type = c.factor_type;
  s.iparam[ip::partitioned] = c.partitioned;
  s.iparam[ip::single_precision] = c.single_precision;
  ASSERT_EQ(s.call(23, p.n, a, ia, ja, &b, &x), 0);
  EXPECT_LT(p.scaled_residual(x, b0), c.tolerance);
}

const OnPartitionedAnalysisCase kOnPartitionedAnalysis[] = {
    {"DefiniteType", 2, 2, 1, 0, 1e-13},
    {"SinglePrecision", -2, -2, 0, 1, 1e-6},
};
INSTANTIATE_TEST_SUITE_P(Factors, OtherFactorOnPartitionedAnalysis, ::testing::ValuesIn(kOnPartitionedAnalysis),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
