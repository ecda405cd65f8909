// Switches of the public interface that must never give a wrong answer: the
// partitioned mode with a switch value it does not know or a matrix type
// it is not built for, the compact partial solve of an unsymmetric matrix
// whose matching is not the identity, what a partial solve of every type
// returns, and extreme integers in the entries the direct path decodes.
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
  EXPECT_NE(out.find("Partitioned factorization off: iparam(51) " + std::to_string(c.value) + " is not 0, 1 or 2"),
            std::string::npos)
      << out;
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

// ------------------------------------------------------------- partial solves across a matching

namespace {

// An unsymmetric matrix whose maximum-product matching is a cycle: row i
// holds a dominant entry at column i+1 (mod n), a small diagonal and, for
// larger n, a few more entries; complex values for type 13.
struct CycleMatrix {
  int type = 11;
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<zc> values;
  std::vector<double> a;

  CycleMatrix(int matrix_type, int size) : type(matrix_type), n(size) {
    std::mt19937 g(99u + static_cast<unsigned>(size));
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    const bool cpx = type == 13;
    ia.push_back(1);
    for (int i = 0; i < n; ++i) {
      std::vector<std::pair<int, zc>> row{{i, zc(0.01 * (i + 1), cpx ? 0.005 : 0.0)},
                                          {(i + 1) % n, zc(2.0 + i % 3, cpx ? 0.5 : 0.0)}};
      if (n > 8) row.push_back({(i + 5) % n, zc(u(g), cpx ? u(g) : 0.0)});
      std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (const auto& e : row) {
        if (!ja.empty() && static_cast<int>(ja.size()) >= ia.back() && ja.back() == e.first + 1) {
          values.back() += e.second;  // (i+1) and (i+5) coincide for small n
          continue;
        }
        ja.push_back(e.first + 1);
        values.push_back(e.second);
      }
      ia.push_back(static_cast<int>(ja.size()) + 1);
    }
    for (const zc& v : values) {
      a.push_back(v.real());
      if (cpx) a.push_back(v.imag());
    }
  }

  // Dense solution of A x = b (A^T x = b when transposed) for the columns of b.
  std::vector<zc> dense_solve(std::vector<zc> b, int nrhs, bool transposed) const {
    vqsupport::CsrView<zc> v;
    v.n = n;
    v.ia = ia.data();
    v.ja = ja.data();
    v.a = values.data();
    std::vector<zc> d = vqsupport::dense(v);
    std::vector<velquor::blas_int> piv(static_cast<size_t>(n));
    velquor::blas_int info = 0;
    velquor::blas::getrf(n, n, d.data(), n, piv.data(), info);
    EXPECT_EQ(info, 0);
    velquor::blas::getrs(transposed ? 'T' : 'N', n, nrhs, d.data(), n, piv.data(), b.data(), n, info);
    EXPECT_EQ(info, 0);
    return b;
  }
};

struct AcrossCase {
  int type;
  bool transposed;
  int precision;  // iparam(29)
};
void PrintTo(const AcrossCase& c, std::ostream* os) {
  *os << "type_" << c.type << (c.transposed ? "_transposed" : "") << (c.precision ? "_single" : "");
}

class PartialSolveAcrossMatching : public ::testing::TestWithParam<AcrossCase> {};

// The marked entries of a partial solve (every other unknown marked, b
// nonzero only there) equal those of the dense solution, in the full
// (iparam(31) = 1) and compact (2, 3) layouts, for one and three
// right-hand sides, with the type's default matching and scaling.
TEST_P(PartialSolveAcrossMatching, MarkedEntriesMatchADenseSolve) {
  const AcrossCase& c = GetParam();
  const bool cpx = c.type == 13;
  const double tolerance = c.precision ? 1e-5 : 1e-12;
  for (int n : {2, 3, 7, 40}) {
    const CycleMatrix A(c.type, n);
    std::vector<int> marks(static_cast<size_t>(n), 0), marked;
    for (int i = 0; i < n; i += 2) {
      marks[i] = 1;
      marked.push_back(i);
    }
    const int k = static_cast<int>(marked.size());
    for (int nrhs : {1, 3}) {
      std::vector<zc> full(static_cast<size_t>(n) * nrhs, zc(0.0));
      for (int col = 0; col < nrhs; ++col)
        for (int j = 0; j < k; ++j) full[col * n + marked[j]] = zc(1.0 + j % 4 + col, cpx ? 0.5 * col - 0.25 : 0.0);
      const std::vector<zc> want = A.dense_solve(full, nrhs, c.transposed);
      for (int mode : {1, 2, 3}) {
        SolverCall s(c.type);
        s.iparam[ip::partial_solve] = mode;
        s.iparam[ip::transposed] = c.transposed ? 1 : 0;
        s.iparam[ip::single_precision] = c.precision;
        s.nb = nrhs;
        const int ld = mode == 1 ? n : k;
        std::vector<double> b, x;
        for (int col = 0; col < nrhs; ++col)
          for (int r = 0; r < ld; ++r) {
            const zc v = full[col * n + (mode == 1 ? r : marked[r])];
            b.push_back(v.real());
            if (cpx) b.push_back(v.imag());
          }
        x.assign(b.size(), -7.0);
        std::vector<int> perm = marks;
        std::vector<double> a = A.a;
        std::vector<int> ia = A.ia, ja = A.ja;
        ASSERT_EQ(s.call(13, n, a, ia, ja, &b, &x, &perm), 0) << "n " << n << " mode " << mode;
        for (int col = 0; col < nrhs; ++col)
          for (int j = 0; j < k; ++j) {
            const size_t at = static_cast<size_t>(col) * ld + (mode == 1 ? marked[j] : j);
            const zc got = cpx ? zc(x[2 * at], x[2 * at + 1]) : zc(x[at], 0.0);
            const zc ref = want[col * n + marked[j]];
            EXPECT_LT(std::abs(got - ref), tolerance * std::max(1.0, std::abs(ref)))
                << "n " << n << " mode " << mode << " nrhs " << nrhs << " column " << col << " marked " << marked[j];
          }
      }
    }
  }
}

const AcrossCase kAcrossCases[] = {
    {11, false, 0}, {11, true, 0}, {13, false, 0}, {13, true, 0}, {11, false, 1}, {11, true, 1},
};
INSTANTIATE_TEST_SUITE_P(Types, PartialSolveAcrossMatching, ::testing::ValuesIn(kAcrossCases),
                         [](const auto& info) {
                           const AcrossCase& c = info.param;
                           return "type" + std::to_string(c.type) + (c.transposed ? "_transposed" : "") +
                                  (c.precision ? "_single" : "");
                         });

// The forward part (iparam(26) = 1, result into b) followed by the backward
// part (iparam(26) = 2) gives the compact partial solution.
TEST(PartialSolveAcrossMatchingParts, ForwardThenBackwardGiveThePartialSolution) {
  for (const auto& [type, transposed] : {std::pair{11, false}, {11, true}, {13, false}, {13, true}}) {
    SCOPED_TRACE("type " + std::to_string(type) + (transposed ? " transposed" : ""));
    const bool cpx = type == 13;
    const int n = 40;
    const CycleMatrix A(type, n);
    std::vector<int> marks(static_cast<size_t>(n), 0), marked;
    for (int i = 1; i < n; i += 3) {
      marks[i] = 1;
      marked.push_back(i);
    }
    const int k = static_cast<int>(marked.size());
    std::vector<zc> full(static_cast<size_t>(n), zc(0.0));
    for (int j = 0; j < k; ++j) full[marked[j]] = zc(1.0 + j, cpx ? -0.5 : 0.0);
    const std::vector<zc> want = A.dense_solve(full, 1, transposed);
    SolverCall s(type);
    s.iparam[ip::partial_solve] = 2;
    s.iparam[ip::transposed] = transposed ? 1 : 0;
    std::vector<double> a = A.a, b, x;
    std::vector<int> ia = A.ia, ja = A.ja, perm = marks;
    for (int j = 0; j < k; ++j) {
      b.push_back(full[marked[j]].real());
      if (cpx) b.push_back(full[marked[j]].imag());
    }
    x.assign(b.size(), 0.0);
    ASSERT_EQ(s.call(12, n, a, ia, ja, &b, &x, &perm), 0);
    s.iparam[ip::solution_in_b] = 1;
    s.iparam[ip::solve_parts] = 1;
    ASSERT_EQ(s.call(33, n, a, ia, ja, &b, &x, &perm), 0);
    s.iparam[ip::solve_parts] = 2;
    ASSERT_EQ(s.call(33, n, a, ia, ja, &b, &x, &perm), 0);
    for (int j = 0; j < k; ++j) {
      const zc got = cpx ? zc(b[2 * j], b[2 * j + 1]) : zc(b[j], 0.0);
      EXPECT_LT(std::abs(got - want[marked[j]]), 1e-12 * std::max(1.0, std::abs(want[marked[j]]))) << marked[j];
    }
  }
}

// For every type a partial solve returns the marked entries of the solution
// of A x = b with b taken as zero outside the marked rows.  In the full
// layout (iparam(31) = 1) the unmarked rows of b hold values here: a solve
// that read them would return the marked part of the full solution, which
// differs.  The compact layout (2) holds the marked values alone.
TEST(PartialSolveEveryType, UnmarkedRowsOfBCountAsZero) {
  for (int type : {2, -2, 1, 11, 4, -4, 6, 3, 13}) {
    SCOPED_TRACE("type " + std::to_string(type));
    const bool cpx = complex_type(type);
    const GridProblem p(type, 6);
    const int n = p.n;
    std::vector<int> marks(static_cast<size_t>(n), 0), marked;
    for (int i = 1; i < n; i += 4) {
      marks[i] = 1;
      marked.push_back(i);
    }
    const int k = static_cast<int>(marked.size());
    const std::vector<zc> full_b = p.unflat(p.rhs());
    std::vector<zc> marked_b(static_cast<size_t>(n), zc(0.0));
    for (int i : marked) marked_b[i] = full_b[i];

    // Dense references for b zero outside the marks and for the whole b.
    std::vector<zc> d = vqsupport::dense(p.view());
    std::vector<velquor::blas_int> piv(static_cast<size_t>(n));
    velquor::blas_int info = 0;
    velquor::blas::getrf(n, n, d.data(), n, piv.data(), info);
    ASSERT_EQ(info, 0);
    std::vector<zc> want = marked_b, whole = full_b;
    velquor::blas::getrs('N', n, 1, d.data(), n, piv.data(), want.data(), n, info);
    velquor::blas::getrs('N', n, 1, d.data(), n, piv.data(), whole.data(), n, info);
    double apart = 0.0;
    for (int i : marked) apart = std::max(apart, std::abs(want[i] - whole[i]));
    ASSERT_GT(apart, 1e-3);  // the two readings give different answers

    for (int mode : {1, 2}) {
      SolverCall s(type);
      s.iparam[ip::partial_solve] = mode;
      std::vector<double> b;
      if (mode == 1) {
        b = p.flat(full_b);
      } else {
        for (int i : marked) {
          b.push_back(full_b[i].real());
          if (cpx) b.push_back(full_b[i].imag());
        }
      }
      std::vector<double> x(b.size(), -7.0);
      std::vector<int> perm = marks;
      std::vector<double> a = p.a;
      std::vector<int> ia = p.ia, ja = p.ja;
      ASSERT_EQ(s.call(13, n, a, ia, ja, &b, &x, &perm), 0) << "mode " << mode;
      ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);
      for (int j = 0; j < k; ++j) {
        const size_t at = mode == 1 ? static_cast<size_t>(marked[j]) : static_cast<size_t>(j);
        const zc got = cpx ? zc(x[2 * at], x[2 * at + 1]) : zc(x[at], 0.0);
        EXPECT_LT(std::abs(got - want[marked[j]]), 1e-12 * std::max(1.0, std::abs(want[marked[j]])))
            << "mode " << mode << " marked " << marked[j];
      }
    }
  }
}

}  // namespace

// ------------------------------------------------------------- extreme integers

namespace {

// INT_MIN and INT_MAX in the entries the direct path decodes (through abs,
// sums and products) and in perm and message_level: each is refused with
// its public error or runs, never with undefined behaviour (the sanitizer
// build runs this table), never with a wrong answer reported as success.
// Stage one sets the value before the analysis (iparam(1) = 1); stage two
// gives it to a phase 33 after a clean phase 13, with iparam(1) = 0 (the
// values taken as given).
enum class Answer { solves, transposed, single, none };
constexpr int kNotRun = 1;  // the entry is read by the analysis only

struct ExtremeCase {
  const char* name;
  int type;
  int position;  // 1-based iparam position, 0 for none
  int value;
  int position2;  // a second entry the case needs, 0 for none
  int value2;
  int message_level;
  bool int_min_in_perm;  // iparam(5) = 1 with perm(4) = INT_MIN
  int analysis_error;    // stage one, phase 13
  int solve_error;       // stage two, phase 33 (kNotRun: not run)
  Answer answer;
};
void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.name; }

class ExtremeIntegers : public ::testing::TestWithParam<ExtremeCase> {};

void expect_answer(const ExtremeCase& c, const GridProblem& p, const std::vector<double>& x,
                   const std::vector<double>& b0, const char* stage) {
  if (c.answer == Answer::none) return;
  if (c.answer == Answer::transposed) {
    // A^T x = b: the residual of the transposed product.
    const std::vector<zc> xz = p.unflat(x), bz = p.unflat(b0);
    EXPECT_LT(vqsupport::scaled_residual(p.view(), xz.data(), bz.data(), true), 1e-12) << stage;
    return;
  }
  EXPECT_LT(p.scaled_residual(x, b0), c.answer == Answer::single ? 1e-5 : 1e-12) << stage;
}

TEST_P(ExtremeIntegers, RefusedOrSolved) {
  const ExtremeCase& c = GetParam();
  const GridProblem p(c.type, 12);
  const std::vector<double> b0 = p.rhs();
  {
    SolverCall s(c.type);
    s.iparam[ip::threads] = 2;
    s.message_level = c.message_level;
    if (c.position != 0) s.iparam[c.position - 1] = c.value;
    if (c.position2 != 0) s.iparam[c.position2 - 1] = c.value2;
    std::vector<int> perm(static_cast<size_t>(p.n), 0);
    if (c.int_min_in_perm) {
      for (int i = 0; i < p.n; ++i) perm[i] = i + 1;
      perm[3] = INT_MIN;
      s.iparam[ip::user_perm] = 1;
    }
    std::vector<double> a = p.a, b = b0, x(b.size(), 0.0);
    std::vector<int> ia = p.ia, ja = p.ja;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int error = s.call(13, p.n, a, ia, ja, &b, &x, &perm);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, c.analysis_error) << err;
    if (error == 0) expect_answer(c, p, x, b0, "phase 13");
  }
  if (c.solve_error == kNotRun) return;
  SolverCall s(c.type);
  s.iparam[ip::threads] = 2;
  std::vector<double> a = p.a, b = b0, x(b.size(), 0.0);
  std::vector<int> ia = p.ia, ja = p.ja, perm(static_cast<size_t>(p.n), 0);
  ASSERT_EQ(s.call(13, p.n, a, ia, ja, &b, &x, &perm), 0);
  s.iparam[ip::use_caller_values] = 0;
  s.message_level = c.message_level;
  if (c.position != 0) s.iparam[c.position - 1] = c.value;
  if (c.position2 != 0) s.iparam[c.position2 - 1] = c.value2;
  b = b0;
  std::fill(x.begin(), x.end(), 0.0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int error = s.call(33, p.n, a, ia, ja, &b, &x, &perm);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, c.solve_error) << err;
  if (error == 0) expect_answer(c, p, x, b0, "phase 33");
}

constexpr int kMin = INT_MIN;
constexpr int kMax = INT_MAX;
const ExtremeCase kExtremeCases[] = {
    // name, type, position, value, position2, value2, message level, INT_MIN in perm,
    // phase 13 error, phase 33 error, answer
    {"PermIntMin", -2, 0, 0, 0, 0, 1, true, -1, kNotRun, Answer::none},
    {"MessageLevelIntMin", -2, 0, 0, 0, 0, kMin, false, 0, 0, Answer::solves},
    {"OrderingIntMin", -2, 2, kMin, 0, 0, 1, false, -1, -1, Answer::none},
    {"OrderingIntMax", -2, 2, kMax, 0, 0, 1, false, -1, -1, Answer::none},
    {"ThreadsIntMin", -2, 3, kMin, 0, 0, 1, false, 0, 0, Answer::solves},
    {"ThreadsIntMax", -2, 3, kMax, 0, 0, 1, false, -1, -1, Answer::none},
    // The tolerance 10^-214748364 cannot be met: CG/CGS reports failure.
    {"CgsSelectorIntMin", -2, 4, kMin, 0, 0, 1, false, -4, 0, Answer::solves},
    {"CgsSelectorIntMax", 11, 4, kMax, 0, 0, 1, false, -4, 0, Answer::solves},
    {"RefinementIntMin", -2, 8, kMin, 0, 0, 1, false, 0, 0, Answer::solves},
    {"RefinementIntMax", 11, 8, kMax, 0, 0, 1, false, 0, 0, Answer::solves},
    {"PerturbationIntMin", -2, 10, kMin, 0, 0, 1, false, 0, 0, Answer::solves},
    {"PerturbationIntMax", 11, 10, kMax, 0, 0, 1, false, 0, 0, Answer::solves},
    {"ScalingIntMax", 11, 11, kMax, 0, 0, 1, false, 0, 0, Answer::solves},
    {"TransposedIntMin", 11, 12, kMin, 0, 0, 1, false, 0, 0, Answer::transposed},
    // A matching kind the solver does not know fails the matching.
    {"MatchingIntMax", -2, 13, kMax, 0, 0, 1, false, -6, 0, Answer::solves},
    {"PivotingIntMin", -2, 21, kMin, 0, 0, 1, false, 0, 0, Answer::solves},
    {"ScheduleIntMin", -2, 24, kMin, 25, kMax, 1, false, 0, 0, Answer::solves},
    {"SinglePrecisionIntMax", 11, 29, kMax, 0, 0, 1, false, 0, 0, Answer::single},
    {"PanelWidthIntMax", -2, 30, kMax, 0, 0, 1, false, 0, 0, Answer::solves},
    {"PanelWidthIntMin", 11, 30, kMin, 0, 0, 1, false, 0, 0, Answer::solves},
    {"PartialSolveIntMin", -2, 31, kMin, 0, 0, 1, false, 0, 0, Answer::solves},
    // No unknown is marked: the compact partial solve solves nothing.
    {"PartialSolveIntMax", 11, 31, kMax, 0, 0, 1, false, 0, 0, Answer::none},
    {"LogDeterminantIntMax", -2, 33, kMax, 34, kMin, 1, false, 0, 0, Answer::solves},
    {"SchurIntMax", -2, 38, kMax, 0, 0, 1, false, 0, 0, Answer::solves},
    {"SchurIntMin", 11, 38, kMin, 0, 0, 1, false, 0, 0, Answer::solves},
    {"SequentialIntMax", -2, 50, kMax, 0, 0, 1, false, 0, 0, Answer::solves},
    // Parts times threads beyond 32 bits: the analysis work cannot be
    // addressed with 4-byte lengths.
    {"PartsIntMax", -2, 51, 1, 52, kMax, 1, false, -8, 0, Answer::solves},
    {"PartsIntMaxOneThreadPerPart", -2, 51, 2, 52, 1 << 30, 1, false, -8, 0, Answer::solves},
};
INSTANTIATE_TEST_SUITE_P(Entries, ExtremeIntegers, ::testing::ValuesIn(kExtremeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallersOrdering, NegativeEntriesAreTakenByTheirMagnitude) {
  // The check of a caller's ordering ignores the signs; the analysis took
  // the entries as they stood and read -1 as an index (outside ia).
  for (int type : {-2, 11, 13, -4}) {
    SCOPED_TRACE("type " + std::to_string(type));
    const GridProblem p(type, 12);
    const std::vector<double> b0 = p.rhs();
    SolverCall s(type);
    s.iparam[ip::user_perm] = 1;
    std::vector<int> perm(static_cast<size_t>(p.n));
    for (int i = 0; i < p.n; ++i) perm[i] = (i % 2 == 0 ? -1 : 1) * (p.n - i);
    std::vector<double> a = p.a, b = b0, x(b.size(), 0.0);
    std::vector<int> ia = p.ia, ja = p.ja;
    ASSERT_EQ(s.call(13, p.n, a, ia, ja, &b, &x, &perm), 0);
    EXPECT_LT(p.scaled_residual(x, b0), 1e-12);
  }
}

}  // namespace

