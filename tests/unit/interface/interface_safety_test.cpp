// Call sequences that real programs make and that must neither corrupt
// memory nor return a wrong answer as success: a factor table that follows
// max_fac_store, solves after a failed factorization, phase-33 errors,
// non-finite solutions, refinement that diverges, partial solves switched
// on late, patterns changed between phases, release in iterative mode,
// CG on a zero right-hand side and refused calls that leave the handle as
// it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/memory.hpp"
#include "common/threads.hpp"
#include "interface/handle.hpp"
#include "interface/pattern_guard.hpp"
#include "numerics.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::Matrix;
using velquor::test::SolverCall;
using velquor::test::tridiagonal;

bool symmetric_storage(int type) { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }

// y = A x for a real matrix (upper triangle mirrored for symmetric storage).
std::vector<double> multiply(const Matrix& m, int type, const std::vector<double>& x) {
  std::vector<double> y(static_cast<size_t>(m.n), 0.0);
  for (int i = 0; i < m.n; ++i) {
    for (int p = m.ia[i] - 1; p < m.ia[i + 1] - 1; ++p) {
      const int j = m.ja[p] - 1;
      y[i] += m.a[p] * x[j];
      if (symmetric_storage(type) && j != i) y[j] += m.a[p] * x[i];
    }
  }
  return y;
}

// ||Ax - b||_inf / (||A||_inf ||x||_inf + ||b||_inf), infinite for a solution that is not finite.
double scaled_residual(const Matrix& m, int type, const std::vector<double>& x, const std::vector<double>& b) {
  return vqsupport::scaled_residual<double>(
      {m.n, m.ia.data(), m.ja.data(), m.a.data(),
       symmetric_storage(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none},
      x.data(), b.data());
}

// The sum of |Ax - b|, the measure refinement compares its steps by (a NaN
// carries through the sum).
std::vector<double> ones(int n) { return std::vector<double>(static_cast<size_t>(n), 1.0); }

// ---------------------------------------------------------------- fault 1: the factor table

// A later analysis with a larger max_fac_store gets a table of that many
// records: every matrix number up to it factorizes, solves and releases.
TEST(Lifecycle, FactorTableFollowsALargerMaxFacStore) {
  SolverCall s(2);
  Matrix m = tridiagonal(8, true);
  std::vector<double> b = ones(8), x(8, 0.0);
  ASSERT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  s.max_fac_store = 64;
  ASSERT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), 0);
  for (int number : {64, 1, 33}) {
    s.matrix_number = number;
    ASSERT_EQ(s.call(22, m.n, m.a, m.ia, m.ja), 0) << number;
    std::fill(x.begin(), x.end(), 0.0);
    ASSERT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), 0) << number;
    EXPECT_LT(scaled_residual(m, 2, x, b), 1e-14) << number;
  }
  s.matrix_number = 64;
  EXPECT_EQ(s.call(0), 0);
  EXPECT_EQ(s.call(-1), 0);
  EXPECT_TRUE(s.handle_is_clear());
}

// A call the input check rejects stores no max_fac_store: the release that
// follows frees only the records that exist, and a later factorization is
// compared with the value of the last accepted call.
TEST(Lifecycle, RejectedCallsStoreNoMaxFacStore) {
  {
    SolverCall s(2);
    Matrix m = tridiagonal(4, true);
    m.n = 0;
    EXPECT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), -7);
    s.max_fac_store = 8;
    m.n = 4;
    EXPECT_EQ(s.call(14, m.n, m.a, m.ia, m.ja), -7);
    EXPECT_EQ(s.call(-1), 0);
    EXPECT_TRUE(s.handle_is_clear());
  }
  {
    SolverCall s(2);
    Matrix m = tridiagonal(4, true);
    s.max_fac_store = 2;
    ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0);
    s.max_fac_store = 1;
    EXPECT_EQ(s.call(14, m.n, m.a, m.ia, m.ja), -7);
    s.max_fac_store = 2;
    s.matrix_number = 2;
    EXPECT_EQ(s.call(22, m.n, m.a, m.ia, m.ja), 0);
  }
}

// The handle's own state: the call counter, the control block and the
// records of the factor table, byte for byte.
std::vector<unsigned char> handle_state(const SolverCall& s) {
  const velquor::Handle h(const_cast<void**>(s.handle.data()));
  std::vector<unsigned char> bytes(sizeof(std::int64_t) + sizeof(velquor::ControlBlock));
  const std::int64_t counter = h.counter();
  std::memcpy(bytes.data(), &counter, sizeof counter);
  std::memcpy(bytes.data() + sizeof counter, h.control(), sizeof(velquor::ControlBlock));
  const auto* table = reinterpret_cast<const unsigned char*>(h.fact_table());
  bytes.insert(bytes.end(), table, table + h.fact_records() * velquor::fact::words * sizeof(std::int64_t));
  return bytes;
}

// The arguments of a call on the analysed matrix, for a refused call to
// change.
struct CallArgs {
  int n;
  std::vector<int> ia, ja;
  std::vector<double> a;
  std::vector<int> perm;
  std::array<int, 64> iparam;
  int nb = 1;
  int matrix_number = 1;
  int max_fac_store = 2;
};

struct RefusedCall {
  const char* what;
  int phase;
  void (*change)(CallArgs&);
  int error = -1;
  const char* says = "Input check";  // a line of its error block
  int only_type = 0;                  // the type it serves (0: both)
};

// The analysed matrix of a type: 3 rows, rows 1 and 2 equal (singular),
// A(3,3) = 2.
struct AnalysedMatrix {
  int type;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// A handle that holds an analysis and a factor is left byte for byte as it
// was by a call that is refused, of any phase, for any check an analysis
// makes (those of its matching and ordering steps included, -4 and -6
// among them) and for the checks of phase -22: the call after it (here a
// solve of the analysed matrix) reads nothing of the refused call and
// solves with the kept factor.  The analysed matrix is singular (rows 1
// and 2 equal): for type 11, b outside its range gets -4 with an error
// block (at message level 1) that compares the values of a with the
// analysed ones.  Before, a refused phase 22 of more entries left its
// count in the handle, the solve's error block read past the 5 values of
// `a` (a heap overflow) and named a new analysis for values that had not
// changed; an analysis refused by its matching or ordering step had
// released the factor (phase 33 then found no analysis), and phase -22
// with max_fac_store 0 or iparam(3) above 4096 inverted (and spent) the
// factor.  A fresh handle stays fresh after a refused call.
TEST(Lifecycle, RefusedCallLeavesTheHandleAsItWas) {
  const std::vector<RefusedCall> cases = {
      {"phase 22, one entry more", 22,
       [](CallArgs& c) {
         c.ja.insert(c.ja.begin() + 2, 3);  // A(1,3)
         c.a.insert(c.a.begin() + 2, 3.0);
         for (int i = 1; i <= c.n; ++i) ++c.ia[i];
       }},
      {"phase 23, another n", 23, [](CallArgs& c) { c.n = 2, c.ia.resize(3); }},
      {"phase 33, no right-hand side", 33, [](CallArgs& c) { c.nb = 0; }},
      {"phase 22, matrix number above max_fac_store", 22, [](CallArgs& c) { c.matrix_number = 3; }},
      {"phase 11, decreasing row starts", 11, [](CallArgs& c) { c.ia[2] = c.ia[1] - 1; }},
      {"phase 13, a column outside 1..n", 13, [](CallArgs& c) { c.ja[1] = c.n + 1; }},
      {"phase 11, iparam(5) = 1, perm repeats an entry", 11,
       [](CallArgs& c) { c.iparam[ip::user_perm] = 1, c.perm = {1, 1, 3}; }, -1, "perm(2) = 1 repeats"},
      {"phase 12, iparam(5) = 1, perm holds n + 1", 12,
       [](CallArgs& c) { c.iparam[ip::user_perm] = 1, c.perm = {1, 2, 4}; }, -1, "perm(3) = 4 is outside 1..3"},
      {"phase 13, iparam(5) = 1 with a partial solve", 13,
       [](CallArgs& c) { c.iparam[ip::user_perm] = 1, c.iparam[ip::partial_solve] = 1, c.perm = {1, 2, 3}; }, -1,
       "iparam(5) 1 iparam(31) 1 are incompatible"},
      {"phase 11, a Schur block with a partial solve", 11,
       [](CallArgs& c) { c.iparam[ip::schur_size] = 1, c.iparam[ip::partial_solve] = 1, c.perm = {0, 0, 1}; }, -1,
       "iparam(38) 1 iparam(31) 1 are incompatible"},
      {"phase 12, iparam(13) = 7", 12, [](CallArgs& c) { c.iparam[ip::matching] = 7; }, -6,
       "iparam(13) = 7 names no matching"},
      {"phase 11, 2^30 parts of the partitioned mode", 11,
       [](CallArgs& c) { c.iparam[ip::partitioned] = 2, c.iparam[ip::partitioned_parts] = 1 << 30; }, -8,
       "32-bit overflow", -2},
      {"phase 13, a NaN the matching reads", 13,
       [](CallArgs& c) { c.iparam[ip::matching] = 1, c.a[1] = std::numeric_limits<double>::quiet_NaN(); }, -4,
       "A(1,2) is NaN or infinite"},
      {"phase -22, max_fac_store 0 with matrix number 0", -22,
       [](CallArgs& c) { c.max_fac_store = 0, c.matrix_number = 0; }, -1, "max_fac_store 0 (out of bounds)"},
      {"phase -22, max_fac_store 0", -22, [](CallArgs& c) { c.max_fac_store = 0; }, -1,
       "matrix_number = 1 > max_fac_store = 0"},
      {"phase -22, iparam(3) above 4096", -22, [](CallArgs& c) { c.iparam[ip::threads] = 5000; }, -1,
       "iparam(3) 5000 (out of bounds)"},
  };
  const std::vector<AnalysedMatrix> matrices = {
      {11, {1, 3, 5, 6}, {1, 2, 1, 2, 3}, {1.0, 1.0, 1.0, 1.0, 2.0}},
      {-2, {1, 3, 4, 5}, {1, 2, 2, 3}, {1.0, 1.0, 1.0, 2.0}},
  };
  // One case on one matrix (an assertion that fails ends the case only).
  const auto check = [](const AnalysedMatrix& m, const RefusedCall& c) {
    SolverCall s(m.type);
    s.max_fac_store = 2;
    std::vector<int> ia = m.ia, ja = m.ja;
    std::vector<double> a = m.a;  // exactly nnz values
    // iparam(36) = 0: an inversion that ran would spend the factor.
    s.iparam[ip::inverse_storage] = 0;
    CallArgs r{3, ia, ja, a, {1, 2, 3}, s.iparam};
    c.change(r);
    std::vector<double> rb(3, 1.0), rx(3, 0.0);
    const auto refused_call = [&] {
      const std::array<int, 64> iparam = s.iparam;
      s.iparam = r.iparam;
      s.nb = r.nb;
      s.matrix_number = r.matrix_number;
      s.max_fac_store = r.max_fac_store;
      s.message_level = 1;
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      EXPECT_EQ(s.call(c.phase, r.n, r.a, r.ia, r.ja, &rb, &rx, &r.perm), c.error);
      testing::internal::GetCapturedStdout();
      const std::string refusal = testing::internal::GetCapturedStderr();
      // A fresh handle holds no analysis for a numerical phase to check against.
      EXPECT_TRUE(refusal.find(c.says) != std::string::npos || refusal.find("needs an analysis") != std::string::npos)
          << refusal;
      s.iparam = iparam;
      s.nb = 1;
      s.matrix_number = 1;
      s.max_fac_store = 2;
      s.message_level = 0;
    };
    // A fresh handle stays fresh: nothing of the call is kept.
    refused_call();
    EXPECT_TRUE(s.handle_is_clear());

    ASSERT_EQ(s.call(12, 3, a, ia, ja), 0);
    const std::vector<unsigned char> before = handle_state(s);
    refused_call();
    EXPECT_TRUE(handle_state(s) == before) << "the refused call changed the handle";

    std::vector<double> b{1.0, 2.0, 1.0}, x(3, 0.0);
    if (m.type == 11) {
      // b outside the range: no solution (-4), and the block names no
      // new analysis (the values are the analysed ones).
      s.message_level = 1;
      s.iparam[ip::max_refinement] = 2;
      testing::internal::CaptureStderr();
      EXPECT_EQ(s.call(33, 3, a, ia, ja, &b, &x), -4);
      const std::string block = testing::internal::GetCapturedStderr();
      EXPECT_NE(block.find("solve,solution_check"), std::string::npos) << block;
      EXPECT_EQ(block.find("a new analysis"), std::string::npos) << block;
      s.message_level = 0;
    }
    // A consistent b is solved with the kept factor: x(3) = 1/2 and
    // x(1) + x(2) = 1.
    b = {1.0, 1.0, 1.0};
    ASSERT_EQ(s.call(33, 3, a, ia, ja, &b, &x), 0);
    EXPECT_NEAR(x[0] + x[1], 1.0, 1e-12);
    EXPECT_NEAR(x[2], 0.5, 1e-15);
  };
  for (const AnalysedMatrix& m : matrices) {
    for (const RefusedCall& c : cases) {
      if (c.only_type != 0 && c.only_type != m.type) continue;
      SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(m.type));
      check(m, c);
    }
  }
}

// An analysis of a complex matrix refused by its matching (a value whose
// modulus lies beyond the doubles) keeps the analysis and the factor in
// use: a solve with the previous arguments is right.
TEST(Lifecycle, RefusedComplexAnalysisKeepsTheFactor) {
  SolverCall s(13);
  s.iparam[ip::matching] = 1;
  // [[4, 1+i], [1, 3i]], complex values as (re, im) pairs.
  std::vector<int> ia{1, 3, 5}, ja{1, 2, 1, 2};
  std::vector<double> a{4.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 3.0};
  ASSERT_EQ(s.call(12, 2, a, ia, ja), 0);
  const std::vector<unsigned char> before = handle_state(s);
  std::vector<double> huge = a;
  huge[0] = huge[1] = 1.5e308;
  s.message_level = 1;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.call(11, 2, huge, ia, ja), -6);
  testing::internal::GetCapturedStdout();
  const std::string block = testing::internal::GetCapturedStderr();
  EXPECT_NE(block.find("error_num= 3"), std::string::npos) << block;
  EXPECT_TRUE(handle_state(s) == before) << "the refused analysis changed the handle";
  s.message_level = 0;
  // x = (1, i): b = A x = (4 + (1+i) i, 1 + 3i i) = (3 + i, -2).
  std::vector<double> b{3.0, 1.0, -2.0, 0.0}, x(4, 0.0);
  ASSERT_EQ(s.call(33, 2, a, ia, ja, &b, &x), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 0.0, 1e-14);
  EXPECT_NEAR(x[2], 0.0, 1e-14);
  EXPECT_NEAR(x[3], 1.0, 1e-14);
}

// ---------------------------------------------------------------- fault 2: failed factorizations

struct FailedCase {
  const char* name;
  int type;
  bool good_first;  // a successful factorization comes before the failing one
};

// Values that the factorization of the type cannot take.
void spoil(Matrix& m, int type) {
  if (type == 2 || type == 4) {
    m.a[0] = -5.0;  // not positive definite (the real part of a complex first entry)
  } else if (type == 1 || type == 3) {
    std::fill(m.a.begin(), m.a.end(), 0.0);  // zero pivot
  }
}

void PrintTo(const FailedCase& c, std::ostream* os) { *os << c.name; }

class FailedFactorization : public ::testing::TestWithParam<FailedCase> {};

// A factorization that failed leaves nothing a solve may use: phase 33
// fails with the numerical error and leaves x and b as they were.
TEST_P(FailedFactorization, LaterSolveFailsWithoutReadingTheFactor) {
  const FailedCase& c = GetParam();
  SolverCall s(c.type);
  const bool complex_values = c.type == 3 || c.type == 4 || c.type == -4 || c.type == 6 || c.type == 13;
  Matrix m = tridiagonal(10, symmetric_storage(c.type));
  if (complex_values) {
    std::vector<double> pairs;
    for (double v : m.a) {
      pairs.push_back(v);
      pairs.push_back(0.0);
    }
    m.a = pairs;
  }
  const size_t values = complex_values ? 20 : 10;
  std::vector<double> b(values, 1.0), x(values, 0.0);
  if (c.good_first) {
    ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0);
    ASSERT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), 0);
    spoil(m, c.type);
    ASSERT_EQ(s.call(22, m.n, m.a, m.ia, m.ja), -4);
  } else {
    ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), -4);
  }
  const std::vector<double> b0 = b;
  std::fill(x.begin(), x.end(), 7.0);
  const std::vector<double> x0 = x;
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), -4);
  EXPECT_EQ(x, x0);
  EXPECT_EQ(b, b0);
  // The same with the solution going into b.
  s.iparam[5] = 1;
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), -4);
  EXPECT_EQ(b, b0);
}

const FailedCase kFailedCases[] = {
    {"NotPositiveDefinite", 2, true},
    {"ZeroPivot", 1, true},
    {"ComplexNotPositiveDefinite", 4, true},
    {"ComplexStructurallySymmetricZeroPivot", 3, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, FailedFactorization, ::testing::ValuesIn(kFailedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With CG/CGS selected a factorization phase may keep the old factor as
// preconditioner only when there is one: after a failed factorization the
// next phase 22 factorizes.
TEST(FailedFactorization, CgKeepsNoFactorThatNeverExisted) {
  for (int selector : {-2, -1, 2}) {
    SolverCall s(2);
    s.iparam[3] = selector;
    Matrix good = tridiagonal(10, true);
    Matrix bad = good;
    spoil(bad, 2);
    ASSERT_EQ(s.call(11, good.n, good.a, good.ia, good.ja), 0);
    ASSERT_EQ(s.call(22, bad.n, bad.a, bad.ia, bad.ja), -4) << selector;
    ASSERT_EQ(s.call(22, good.n, good.a, good.ia, good.ja), 0) << selector;
    std::vector<double> b = ones(10), x(10, 0.0);
    ASSERT_EQ(s.call(33, good.n, good.a, good.ia, good.ja, &b, &x), 0) << selector;
    EXPECT_LT(scaled_residual(good, 2, x, b), 1e-12) << selector;  // also fails on NaN
  }
}

// The types 2 and -2 may follow each other on one analysis: a solve uses
// the kind of factor it finds (LL^T or LDL^T), not the type of its call.
TEST(FactorKind, SolveUsesTheKindOfTheFactorNotTheCallType) {
  for (int made_with : {2, -2}) {
    for (int pivoting : {0, 1}) {
      SolverCall s(made_with);
      s.iparam[0] = 1;
      s.iparam[20] = pivoting;
      Matrix m = tridiagonal(12, true);
      std::vector<double> b = ones(12), x(12, 0.0);
      ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0);
      s.type = -made_with;
      ASSERT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), 0);
      EXPECT_LT(scaled_residual(m, 2, x, b), 1e-14) << "factor of type " << made_with;
    }
  }
}

// ---------------------------------------------------------------- fault 3: phase-33 errors

// Phase 33 returns its error like every other phase, also without CG/CGS.
TEST(InputCheck, PhaseThirtyThreeReturnsItsError) {
  SolverCall s(2);
  Matrix m = tridiagonal(4, true);
  std::vector<double> b = ones(4), x(4, 0.0);
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), -7);  // no analysis stored
  ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0);
  s.nb = 0;
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), -7);  // check 9
  s.nb = 1;
  s.iparam[5] = 2;
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), -7);  // check 10
}

// ---------------------------------------------------------------- fault 4: non-finite solutions

struct NonFiniteCase {
  const char* name;
  int type;
  bool in_values;  // the NaN/Inf is in a (else in b)
  double bad;
  int refinement;  // iparam(8)
  int error = -4;  // a failed numerical phase (also when the matching meets the value first)
};

void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.name; }

class NonFiniteSolution : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(NonFiniteSolution, IsANumericalError) {
  const NonFiniteCase& c = GetParam();
  SolverCall s(c.type);
  s.iparam[7] = c.refinement;
  Matrix m = tridiagonal(12, symmetric_storage(c.type));
  std::vector<double> b = ones(12), x(12, 0.0);
  if (c.in_values) {
    m.a[m.ia[5] - 1] = c.bad;  // the diagonal of row 6
  } else {
    b[3] = c.bad;
  }
  EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), c.error);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const NonFiniteCase kNonFiniteCases[] = {
    {"NaNValueSpd", 2, true, kNaN, 0},
    {"NaNValueIndefinite", -2, true, kNaN, 0},
    // The weighted matching of type 11 refuses the value at the analysis,
    // with the code of the factorization.
    {"NaNValueUnsymmetric", 11, true, kNaN, 0},
    {"NaNValueStructSym", 1, true, kNaN, 0},
    {"InfRightHandSideSpd", 2, false, kInf, 0},
    {"InfRightHandSideRefined", 11, false, kInf, 3},
    {"NaNRightHandSideSeparateCopy", -2, false, kNaN, -2},
};

INSTANTIATE_TEST_SUITE_P(Cases, NonFiniteSolution, ::testing::ValuesIn(kNonFiniteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A NaN or an infinity in A fails the factorization whatever the kernels
// made of it: an infinite pivot divides its column to zeros, and without
// this check the factorization "succeeded" and the solve returned a finite
// x of no system.  No factor is kept, so a later solve fails too.
struct NonFiniteMatrixCase {
  const char* name;
  int type;
  int offset;      // entry of row 6: 0 its diagonal, 1 the entry right of it
  bool imaginary;  // complex types: the bad value in the imaginary part
  double bad;
};

void PrintTo(const NonFiniteMatrixCase& c, std::ostream* os) { *os << c.name; }

class NonFiniteMatrix : public ::testing::TestWithParam<NonFiniteMatrixCase> {};

TEST_P(NonFiniteMatrix, FailsTheFactorizationAndKeepsNoFactor) {
  const NonFiniteMatrixCase& c = GetParam();
  const bool cplx = c.type == 3 || c.type == 4 || c.type == -4 || c.type == 6 || c.type == 13;
  Matrix m = tridiagonal(12, symmetric_storage(c.type));
  if (cplx) {
    std::vector<double> pairs(2 * m.a.size(), 0.0);
    for (std::size_t k = 0; k < m.a.size(); ++k) pairs[2 * k] = m.a[k];
    m.a = pairs;
  }
  const std::size_t k = static_cast<std::size_t>(m.ia[5] - 1 + c.offset);
  m.a[cplx ? 2 * k + (c.imaginary ? 1 : 0) : k] = c.bad;
  const std::size_t w = cplx ? 2 : 1;
  std::vector<double> b(12 * w, 1.0), x(12 * w, 0.0);
  for (const int threads : {1, 3}) {
    SolverCall s(c.type);
    s.iparam[ip::threads] = threads;
    s.iparam[10] = 0;  // no scaling and no matching: the values reach the factorization
    s.iparam[12] = 0;
    s.message_level = 1;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), -4) << threads << " threads";
    ::testing::internal::GetCapturedStdout();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("error_num= -117"), std::string::npos) << said;
    EXPECT_NE(said.find("A holds values that are not finite (NaN or Inf)"), std::string::npos) << said;
    // The last line names the row of the value.
    EXPECT_NE(said.find("\nA(6,"), std::string::npos) << said;
    EXPECT_NE(said.find(") is NaN or infinite: every value of A must be finite\n"), std::string::npos) << said;
    s.message_level = 0;
    EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), -4);
  }
}

const NonFiniteMatrixCase kNonFiniteMatrixCases[] = {
    {"InfDiagonalSpd", 2, 0, false, kInf},
    {"InfDiagonalIndefinite", -2, 0, false, kInf},
    {"InfOffDiagonalIndefinite", -2, 1, false, -kInf},
    {"InfDiagonalUnsymmetric", 11, 0, false, kInf},
    {"NaNOffDiagonalUnsymmetric", 11, 1, false, kNaN},
    {"InfDiagonalStructSym", 1, 0, false, kInf},
    {"InfImaginaryHermitian", 4, 1, true, kInf},
    {"InfDiagonalComplexSymmetric", 6, 0, false, kInf},
    {"NaNImaginaryComplexUnsymmetric", 13, 0, true, kNaN},
};

INSTANTIATE_TEST_SUITE_P(Cases, NonFiniteMatrix, ::testing::ValuesIn(kNonFiniteMatrixCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A dense symmetric indefinite matrix with small diagonal entries whose
// pivots diagonal pivoting perturbs so strongly (iparam(10) = 1) that
// refinement makes the residual grow: the solution returned has a backward
// error (the measure refinement keeps its best iterate by) no larger than
// the first solve's, whatever the number of steps.
TEST(Refinement, ReturnsItsBestIterateWhenTheResidualGrows) {
  const int n = 6;
  Matrix m{n, {1}, {}, {}};
  unsigned state = 7;
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      state = state * 1103515245u + 12345u;
      const double u = static_cast<double>((state >> 8) % 20001) / 10000.0 - 1.0;
      m.ja.push_back(j);
      m.a.push_back(i == j ? 0.05 * u : u);
    }
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  const std::vector<double> b = ones(n);
  const auto solve = [&](int steps, bool refine, int& error) {
    SolverCall s(-2);
    s.iparam[0] = 1;
    s.iparam[20] = 0;  // diagonal pivoting: the small pivots are perturbed
    s.iparam[9] = 1;
    s.iparam[7] = steps;
    std::vector<double> bb = b, x(n, 0.0);
    if (refine) {
      error = s.call(13, m.n, m.a, m.ia, m.ja, &bb, &x);
    } else {
      // The first solve alone: its forward part into b (iparam(26) = 1,
      // iparam(6) = 1), then its backward part into x; a solve in parts
      // is not refined.
      error = s.call(12, m.n, m.a, m.ia, m.ja);
      s.iparam[25] = 1;
      s.iparam[5] = 1;
      if (error == 0) error = s.call(33, m.n, m.a, m.ia, m.ja, &bb, &x);
      s.iparam[25] = 2;
      s.iparam[5] = 0;
      if (error == 0) error = s.call(33, m.n, m.a, m.ia, m.ja, &bb, &x);
    }
    EXPECT_GT(s.iparam[13], 0);
    return x;
  };
  const vqsupport::CsrView<double> V{m.n, m.ia.data(), m.ja.data(), m.a.data(), vqsupport::Mirror::symmetric};
  const auto omega = [&](const std::vector<double>& x) {
    return vqsupport::worst_componentwise_backward_error(V, x.data(), b.data(), 1);
  };
  int error = 0;
  const double first = omega(solve(0, false, error));
  ASSERT_EQ(error, 0);
  for (int steps : {0, 2, 4, 10, -4}) {
    const std::vector<double> x = solve(steps, true, error);
    ASSERT_TRUE(error == 0 || error == -4) << steps;
    EXPECT_LE(omega(x), first * (1.0 + 1e-12)) << "iparam(8) " << steps;
  }
}

// ---------------------------------------------------------------- fault 5: partial solves

// The solve keeps the partial-solve setting of its analysis: a different
// iparam(31) at a later phase is refused by the input check, and b is
// never read outside its n x nb values.
TEST(PartialSolve, SettingDifferentFromTheAnalysisIsRefused) {
  struct Case {
    int analysed, solved;
  } cases[] = {{0, 2}, {0, 3}, {0, 1}, {1, 3}, {2, 0}, {3, 1}};
  for (const Case& c : cases) {
    SolverCall s(11);
    s.iparam[0] = 1;
    Matrix m = tridiagonal(12, false);
    std::vector<int> perm(12, 0);
    perm[2] = perm[7] = 1;
    std::vector<double> b = ones(12), x(12, 0.0);
    s.iparam[30] = c.analysed;
    ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja, nullptr, nullptr, &perm), 0);
    s.iparam[30] = c.solved;
    std::vector<double> small(2, 1.0), xs(2, 0.0);
    EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &small, &xs, &perm), -7)
        << c.analysed << " -> " << c.solved;
    s.iparam[30] = c.analysed;
    EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x, &perm), 0) << c.analysed;
  }
}

// A compact partial solve (iparam(31) >= 2) with no unknown marked has no
// value in b or x: it solves nothing and touches nothing around them.
TEST(PartialSolve, CompactLayoutWithoutMarksTouchesNothing) {
  for (int type : {-2, 2, 11}) {
    for (int mode : {2, 3}) {
      SolverCall s(type);
      s.iparam[0] = 1;
      s.iparam[30] = mode;
      s.nb = 2;
      Matrix m = tridiagonal(22, symmetric_storage(type));
      std::vector<int> perm(22, 0);
      // b and x inside a larger array: everything around them must stay.
      std::vector<double> around(200, 3.0), other(200, 4.0);
      int phase = 13, n = m.n, error = 0;
      velquor_abi::velquor(s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, &phase, &n, m.a.data(),
                           m.ia.data(), m.ja.data(), perm.data(), &s.nb, s.iparam.data(), &s.message_level,
                           around.data() + 100, other.data() + 100, &error, s.dparam.data());
      EXPECT_EQ(error, 0) << type << " mode " << mode;
      EXPECT_EQ(around, std::vector<double>(200, 3.0)) << type << " mode " << mode;
      EXPECT_EQ(other, std::vector<double>(200, 4.0)) << type << " mode " << mode;
    }
  }
}

// CG/CGS has no room in the compact layout of a partial solve and nothing
// to improve in a partial solution: the partial solve runs alone and never
// touches what lies around b and x.
TEST(PartialSolve, CgSelectedWithAPartialSolveSolvesOnce) {
  for (int selector : {-2, -1, 2}) {
    for (int mode : {1, 2}) {
      SolverCall s(11);
      s.iparam[0] = 1;
      s.iparam[30] = mode;
      s.iparam[3] = selector;
      Matrix m = tridiagonal(12, false);
      std::vector<int> perm(12, 0);
      perm[2] = perm[7] = 1;
      const int rows = mode == 1 ? 12 : 2;
      std::vector<double> around(200, 3.0), other(200, 4.0);
      double* b = around.data() + 100;
      double* x = other.data() + 100;
      for (int i = 0; i < rows; ++i) b[i] = 0.0;
      b[mode == 1 ? 2 : 0] = 1.0;
      b[mode == 1 ? 7 : 1] = 2.0;
      int phase = 13, n = m.n, error = 0;
      velquor_abi::velquor(s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, &phase, &n, m.a.data(),
                           m.ia.data(), m.ja.data(), perm.data(), &s.nb, s.iparam.data(), &s.message_level, b, x,
                           &error, s.dparam.data());
      ASSERT_EQ(error, 0) << selector << " mode " << mode;
      EXPECT_TRUE(std::all_of(around.begin(), around.begin() + 100, [](double v) { return v == 3.0; }));
      EXPECT_TRUE(std::all_of(around.begin() + 100 + rows, around.end(), [](double v) { return v == 3.0; }));
      EXPECT_TRUE(std::all_of(other.begin(), other.begin() + 100, [](double v) { return v == 4.0; }));
      EXPECT_TRUE(std::all_of(other.begin() + 100 + rows, other.end(), [](double v) { return v == 4.0; }));
      // The marked entries are those of the full solution.
      SolverCall r(11);
      std::vector<double> fb(12, 0.0), fx(12, 0.0);
      fb[2] = 1.0;
      fb[7] = 2.0;
      ASSERT_EQ(r.call(13, m.n, m.a, m.ia, m.ja, &fb, &fx), 0);
      EXPECT_NEAR(x[mode == 1 ? 2 : 0], fx[2], 1e-12) << selector << " mode " << mode;
      EXPECT_NEAR(x[mode == 1 ? 7 : 1], fx[7], 1e-12) << selector << " mode " << mode;
    }
  }
}

// Marks other than 0 and 1 count as marked in every use of them: the
// compact solve takes exactly the marked values from b.
TEST(PartialSolve, AnyNonzeroMarkCountsAsMarked) {
  for (int mode : {2, 3}) {
    SolverCall s(11);
    s.iparam[0] = 1;
    s.iparam[30] = mode;
    Matrix m = tridiagonal(12, false);
    std::vector<int> perm(12, 0);
    perm[2] = 5;
    perm[7] = -3;
    std::vector<double> b{1.0, 2.0}, x(2, 0.0);
    ASSERT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x, &perm), 0) << mode;
    // The full solution of the system with b nonzero at the marks.
    SolverCall r(11);
    std::vector<double> fb(12, 0.0), fx(12, 0.0);
    fb[2] = 1.0;
    fb[7] = 2.0;
    ASSERT_EQ(r.call(13, m.n, m.a, m.ia, m.ja, &fb, &fx), 0);
    if (mode == 2) {
      EXPECT_NEAR(x[0], fx[2], 1e-12);
      EXPECT_NEAR(x[1], fx[7], 1e-12);
    }
    EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]));
  }
}

// ---------------------------------------------------------------- fault 6: changed patterns

struct PatternCase {
  const char* name;
  int type;
  void (*change)(Matrix&);
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class ChangedPattern : public ::testing::TestWithParam<PatternCase> {};

// Every numerical phase refuses a pattern that is not the analysed one
// (same n and entry count) before it reads a value through it.
TEST_P(ChangedPattern, IsRefusedByEveryNumericalPhase) {
  const PatternCase& c = GetParam();
  for (int phase : {22, 23, 33}) {
    for (bool factorized : {false, true}) {
      SolverCall s(c.type);
      s.message_level = 1;
      Matrix m = tridiagonal(10, symmetric_storage(c.type));
      ASSERT_EQ(s.call(factorized ? 12 : 11, m.n, m.a, m.ia, m.ja), 0);
      c.change(m);
      const Matrix copy = m;
      std::vector<double> b = ones(10), x(10, 0.0);
      ::testing::internal::CaptureStderr();
      const int error = s.call(phase, m.n, m.a, m.ia, m.ja, &b, &x);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(error, -1) << c.name << " phase " << phase;
      EXPECT_NE(err.find("error_num= 32"), std::string::npos) << err;
      EXPECT_EQ(m.ia, copy.ia);
      EXPECT_EQ(m.ja, copy.ja);
    }
  }
}

const PatternCase kPatternCases[] = {
    {"ColumnZero", 11, [](Matrix& m) { m.ja[4] = 0; }},
    {"ColumnFarNegative", 11, [](Matrix& m) { m.ja[4] = -1000000; }},
    {"ColumnBeyondN", 1, [](Matrix& m) { m.ja[5] = 50; }},
    {"ColumnMovedInRange", 2, [](Matrix& m) { m.ja[1] = 3; }},
    {"RowStartsShifted", -2, [](Matrix& m) {
       m.ia[3] += 1;
       m.ia[4] += 1;
     }},
    {"RowStartBeyondTheEnd", 11, [](Matrix& m) { m.ia[2] = 1000; }},
};

INSTANTIATE_TEST_SUITE_P(Changes, ChangedPattern, ::testing::ValuesIn(kPatternCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pattern of many hashing blocks: the fingerprint is the same on every
// team, and a single changed word anywhere (block edges included), two
// words swapped between blocks, or a bad column far from the start are seen.
TEST(ChangedPattern, FingerprintOfALongPatternSeesEveryWordOnEveryTeam) {
  const std::int32_t n = 600000;
  std::vector<std::int32_t> ia(n + 1), ja;
  for (std::int32_t i = 1; i <= n; ++i) {
    ia[i - 1] = static_cast<std::int32_t>(ja.size()) + 1;
    for (std::int32_t j = std::max(1, i - 1); j <= std::min(n, i + 1); ++j) ja.push_back(j);
  }
  ia[n] = static_cast<std::int32_t>(ja.size()) + 1;
  const std::int64_t nnz = static_cast<std::int64_t>(ja.size());
  auto fingerprint = [&](int threads) {
    const velquor::ThreadScope scope(threads);
    return velquor::pattern_fingerprint(n, nnz, ia.data(), ja.data());
  };
  const std::uint64_t one = fingerprint(1);
  for (int threads : {2, 3, 8}) EXPECT_EQ(fingerprint(threads), one) << threads;
  // ia words come first, then ja: word w of ja is word n + 1 + w.
  const std::int64_t block = std::int64_t{1} << 16;
  for (std::int64_t w : {std::int64_t{0}, 10 * block - 1 - (n + 1), 10 * block - (n + 1), 11 * block - (n + 1), nnz - 1}) {
    ASSERT_GE(w, 0);
    ASSERT_LT(w, nnz);
    const std::int32_t kept = ja[w];
    ja[w] = kept == 1 ? 2 : 1;
    EXPECT_NE(fingerprint(4), one) << "ja word " << w;
    ja[w] = kept;
  }
  ia[n / 2] += 1;
  EXPECT_NE(fingerprint(4), one);
  ia[n / 2] -= 1;
  std::swap(ja[10], ja[3 * block]);
  EXPECT_NE(fingerprint(4), one);
  std::swap(ja[10], ja[3 * block]);
  EXPECT_EQ(fingerprint(4), one);

  velquor::ControlBlock c{};
  velquor::comi(c, velquor::ci::analysed_n) = n;
  velquor::comi(c, velquor::ci::analysed_nnz) = static_cast<std::int32_t>(nnz);
  {
    const velquor::ThreadScope scope(4);
    velquor::remember_pattern(c, n, ia.data(), ja.data());
    EXPECT_TRUE(velquor::pattern_is_analysed(c, n, ia.data(), ja.data()));
    ja[nnz - 2] = n + 1;
    EXPECT_FALSE(velquor::pattern_is_analysed(c, n, ia.data(), ja.data()));
  }
}

// Phase 33 on a matrix number that was never factorized runs as phase 23:
// it checks the entry count (25) like every factorizing phase.
TEST(ChangedPattern, PhaseThirtyThreeAsTwentyThreeChecksTheEntryCount) {
  SolverCall s(11);
  s.message_level = 1;
  Matrix m = tridiagonal(10, false);
  ASSERT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), 0);
  Matrix fewer = tridiagonal(10, false);
  fewer.ja.resize(fewer.ja.size() - 1);
  fewer.a.resize(fewer.a.size() - 1);
  fewer.ia[10] -= 1;
  std::vector<double> b = ones(10), x(10, 0.0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(s.call(33, fewer.n, fewer.a, fewer.ia, fewer.ja, &b, &x), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("error_num= 25"), std::string::npos) << err;
  // The analysed pattern is solved as phase 23 would.
  s.message_level = 0;
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  EXPECT_LT(scaled_residual(m, 11, x, b), 1e-14);
}

// ---------------------------------------------------------------- fault 7: release in iterative mode

// Phase -1 releases what the handle holds whatever the mode the caller
// switched to since.
TEST(Lifecycle, ReleaseInIterativeModeFreesTheDirectStorage) {
  const long long before = velquor::testing::live_areas();
  {
    SolverCall s(11);
    Matrix m = tridiagonal(10, false);
    std::vector<double> b = ones(10), x(10, 0.0);
    ASSERT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
    ASSERT_GT(velquor::testing::live_areas(), before);
    s.iparam[31] = 1;
    s.call(-1);
    EXPECT_TRUE(s.handle_is_clear());
    EXPECT_EQ(velquor::testing::live_areas(), before);
  }
  EXPECT_EQ(velquor::testing::live_areas(), before);
}

// ---------------------------------------------------------------- fault 10: CG on a zero right-hand side

TEST(CgPath, ZeroRightHandSideConvergesWithCountZero) {
  SolverCall s(2);
  s.iparam[3] = -2;  // CG, budget independent of the timing
  Matrix m = tridiagonal(10, true);
  std::vector<double> b(10, 0.0), x(10, 3.0);
  ASSERT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  EXPECT_EQ(s.iparam[19], 0);
  EXPECT_EQ(*std::max_element(x.begin(), x.end()), 0.0);
  EXPECT_EQ(*std::min_element(x.begin(), x.end()), 0.0);
}

}  // namespace
