// Real supernodal factorizations through the public entry: every real test
// matrix with each applicable type solves to a scaled residual near machine
// precision; inertia, log-determinant and perturbed-pivot counts agree with
// dense LAPACK computations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <cmath>
#include <string>
#include <vector>

#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "analysis/analysis_layout.hpp"
#include "common/blas_lapack.hpp"
#include "factor_real/dispatch.hpp"
#include "interface/factor_top.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;

bool symmetric_type(int type) { return type == 2 || type == -2; }

vqsupport::Csr load(const std::string& name, int type) {
  return vqsupport::read_test_matrix(name + ".mtx",
                                     symmetric_type(type) ? vqsupport::Layout::upper : vqsupport::Layout::full);
}

// The matrix in the solver's storage (upper triangle mirrored for the
// symmetric types), for the shared helpers of tests/support.
vqsupport::CsrView<double> view(const vqsupport::Csr& A, int type) {
  return {A.n, A.ia.data(), A.ja.data(), A.a.data(),
          symmetric_type(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
}

std::vector<double> multiply(const vqsupport::Csr& A, int type, const std::vector<double>& x, bool transposed = false) {
  return vqsupport::multiply(view(A, type), x.data(), transposed);
}

std::vector<double> dense(const vqsupport::Csr& A, int type) { return vqsupport::dense(view(A, type)); }

double scaled_residual(const vqsupport::Csr& A, int type, const std::vector<double>& x, const std::vector<double>& b,
                       bool transposed = false) {
  return vqsupport::scaled_residual(view(A, type), x.data(), b.data(), transposed);
}

struct Solved {
  int error = 0;
  std::vector<double> x;
  std::vector<double> b;
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
};

// Analysis, factorization and solve (phase 13) of A x = b with b = A (1, 2, ..., n)/n.
Solved solve13(vqsupport::Csr& A, int type, const std::function<void(SolverCall&)>& setup = nullptr) {
  SolverCall s(type);
  if (setup) setup(s);
  std::vector<double> xt(static_cast<size_t>(A.n));
  for (int i = 0; i < A.n; ++i) xt[i] = 1.0 + static_cast<double>(i % 7) / 3.0;
  Solved out;
  out.b = multiply(A, type, xt);
  std::vector<double> b = out.b;
  out.x.assign(static_cast<size_t>(A.n), 0.0);
  out.error = s.call(13, A.n, A.a, A.ia, A.ja, &b, &out.x);
  out.iparam = s.iparam;
  out.dparam = s.dparam;
  return out;
}

struct MatrixCase {
  const char* name;
  int type;
  bool needs_matching = false;  // structurally zero diagonal entries
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name << " type " << c.type; }

std::string case_name(const testing::TestParamInfo<MatrixCase>& info) {
  std::string t = info.param.type < 0 ? "m" + std::to_string(-info.param.type) : std::to_string(info.param.type);
  return std::string(info.param.name) + "_type" + t;
}

class FactorRealMatrices : public testing::TestWithParam<MatrixCase> {};

TEST_P(FactorRealMatrices, SolvesToMachinePrecision) {
  const MatrixCase c = GetParam();
  vqsupport::Csr A = load(c.name, c.type);
  const Solved s = solve13(A, c.type);
  ASSERT_EQ(s.error, 0);
  const double res = scaled_residual(A, c.type, s.x, s.b);
  EXPECT_LT(res, 1e-12) << "perturbed pivots " << s.iparam[ip::perturbed_pivots];
}

INSTANTIATE_TEST_SUITE_P(
    All, FactorRealMatrices,
    testing::Values(MatrixCase{"bcsstk01", 2}, MatrixCase{"bcsstk01", -2}, MatrixCase{"mesh1e1", 2},
                    MatrixCase{"mesh1e1", -2}, MatrixCase{"494_bus", 2}, MatrixCase{"494_bus", -2},
                    MatrixCase{"bcsstk02", 2}, MatrixCase{"bcsstk02", -2}, MatrixCase{"sherman1", -2},
                    MatrixCase{"tumorAntiAngiogenesis_2", -2}, MatrixCase{"cage5", 1}, MatrixCase{"cage5", 11},
                    MatrixCase{"recirc_flow", 1}, MatrixCase{"recirc_flow", 11}, MatrixCase{"orsirr_1", 1},
                    MatrixCase{"orsirr_1", 11}, MatrixCase{"g20", 1}, MatrixCase{"g20", 11},
                    MatrixCase{"arc130", 11}, MatrixCase{"fs_183_6", 11},
                    MatrixCase{"west0067", 11, true}, MatrixCase{"b1_ss", 11, true}),
    case_name);

// ---------------------------------------------------------------- inertia and determinant

// Eigenvalues of the dense symmetric matrix (LAPACK dsyev).
std::vector<double> eigenvalues(const vqsupport::Csr& A) {
  std::vector<double> d = dense(A, -2);
  const int n = A.n;
  std::vector<double> w(static_cast<size_t>(n));
  int lwork = -1, info = 0;
  double query = 0.0;
  dsyev_("N", "L", &n, d.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<size_t>(lwork));
  dsyev_("N", "L", &n, d.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

// A random sparse symmetric indefinite matrix with some zero diagonal
// entries (so that 2x2 pivots are needed).
vqsupport::Csr random_indefinite(int n, unsigned seed) {
  std::vector<int> r, c;
  std::vector<double> v;
  unsigned s = seed;
  auto next = [&] {
    s = s * 1103515245u + 12345u;
    return static_cast<double>((s >> 8) % 10000) / 10000.0;
  };
  for (int i = 1; i <= n; ++i) {
    r.push_back(i);
    c.push_back(i);
    v.push_back(i % 3 == 0 ? 0.0 : 4.0 * next() - 2.0);
    for (int k = 0; k < 3; ++k) {
      const int j = 1 + static_cast<int>(next() * n) % n;
      if (j > i) {
        r.push_back(i);
        c.push_back(j);
        v.push_back(2.0 * next() - 1.0);
      }
    }
    if (i < n) {
      r.push_back(i);
      c.push_back(i + 1);
      v.push_back(1.0 + next());
    }
  }
  return vqsupport::from_triplets(n, r, c, v, vqsupport::Layout::upper, true);
}

struct InertiaCase {
  const char* label;
  int pivoting;  // iparam(21): 0 diagonal, 1 Bunch-Kaufman
};

void PrintTo(const InertiaCase& c, std::ostream* os) { *os << c.label; }

class FactorRealInertia : public testing::TestWithParam<InertiaCase> {};

TEST_P(FactorRealInertia, MatchesDenseEigenvaluesAndDeterminant) {
  const int pivoting = GetParam().pivoting;
  std::vector<vqsupport::Csr> mats = {load("tumorAntiAngiogenesis_2", -2), random_indefinite(60, 7),
                                      random_indefinite(150, 11), load("bcsstk01", -2)};
  for (vqsupport::Csr& A : mats) {
    const std::vector<double> w = eigenvalues(A);
    int pos = 0, neg = 0;
    double logdet = 0.0;
    for (double e : w) {
      (e > 0 ? pos : neg) += 1;
      logdet += std::log(std::fabs(e));
    }
    const Solved s = solve13(A, -2, [&](SolverCall& c) {
      c.iparam[ip::use_caller_values] = 1;
      c.iparam[ip::perturbation] = 8;
      c.iparam[ip::pivoting] = pivoting;
      c.iparam[ip::log_determinant] = 1;  // log-determinant
    });
    ASSERT_EQ(s.error, 0) << "n = " << A.n;
    EXPECT_EQ(s.iparam[ip::positive_pivots], pos) << "n = " << A.n;
    EXPECT_EQ(s.iparam[ip::negative_pivots], neg) << "n = " << A.n;
    EXPECT_NEAR(s.dparam[dp::log_determinant], logdet, 1e-8 * std::max(1.0, std::fabs(logdet))) << "n = " << A.n;
    EXPECT_LT(scaled_residual(A, -2, s.x, s.b), 1e-12) << "n = " << A.n;
  }
}

INSTANTIATE_TEST_SUITE_P(Pivoting, FactorRealInertia,
                         testing::Values(InertiaCase{"diagonal", 0}, InertiaCase{"bunch_kaufman", 1}),
                         [](const testing::TestParamInfo<InertiaCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------- log-determinant of the real types

vqsupport::Csr load_file(const std::string& file, int type) {
  return vqsupport::read_test_matrix(file, symmetric_type(type) ? vqsupport::Layout::upper : vqsupport::Layout::full);
}

// log|det| of the leading m x m block of A from a dense LU (LAPACK dgetrf).
double dense_logdet(const vqsupport::Csr& A, int type, int m) {
  const std::vector<double> d = dense(A, type);
  const int n = A.n;
  std::vector<double> lead(static_cast<size_t>(m) * m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) lead[i + static_cast<size_t>(j) * m] = d[i + static_cast<size_t>(j) * n];
  std::vector<int> ipiv(static_cast<size_t>(m));
  int info = 0;
  dgetrf_(&m, &m, lead.data(), &m, ipiv.data(), &info);
  EXPECT_EQ(info, 0);
  double sum = 0.0;
  for (int i = 0; i < m; ++i) sum += std::log(std::fabs(lead[i + static_cast<size_t>(i) * m]));
  return sum;
}

struct LogdetCase {
  const char* label;
  const char* file;
  int type;
  bool single;  // the float factor of the mixed-precision mode (types 1 and 11)
};

void PrintTo(const LogdetCase& c, std::ostream* os) { *os << c.label; }

class FactorRealLogDeterminant : public testing::TestWithParam<LogdetCase> {};

// log|det A| of types 2 (twice the sum of log l_jj), 1 and 11 (the sum of
// log|u_jj|, with the matching's scaling taken out for type 11) equals a
// dense LU's on one thread and on four with each schedule; a float factor's
// to single precision.
TEST_P(FactorRealLogDeterminant, MatchesDenseLuOnEverySchedule) {
  const LogdetCase c = GetParam();
  vqsupport::Csr A = load_file(c.file, c.type);
  const double expected = dense_logdet(A, c.type, A.n);
  velquor::test::ThreadsAsRequested all_threads;
  struct Run {
    const char* label;
    int threads;
    int schedule;  // iparam(24): 0 dynamic, 1 subtree
    int exact;     // iparam(34)
  };
  for (const Run r : {Run{"one thread", 1, 0, 0}, Run{"dynamic", 4, 0, 0}, Run{"subtree", 4, 1, 0},
                      Run{"exact order", 4, 1, 1}}) {
    const Solved s = solve13(A, c.type, [&](SolverCall& call) {
      call.iparam[ip::use_caller_values] = 1;
      call.iparam[ip::threads] = r.threads;
      call.iparam[ip::schedule] = r.schedule;
      call.iparam[ip::subtree_solve] = 1;
      call.iparam[ip::exact_order] = r.exact;
      call.iparam[ip::single_precision] = c.single ? 1 : 0;
      call.iparam[ip::log_determinant] = 1;
    });
    ASSERT_EQ(s.error, 0) << r.label;
    const double tolerance = (c.single ? 1e-5 : 1e-8) * std::max(1.0, std::fabs(expected));
    EXPECT_NEAR(s.dparam[dp::log_determinant], expected, tolerance) << r.label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealTypes, FactorRealLogDeterminant,
    testing::Values(LogdetCase{"bcsstk01_type2", "bcsstk01.mtx", 2, false},
                    LogdetCase{"bus494_type2", "494_bus.mtx", 2, false},
                    LogdetCase{"Trefethen500_type2", "Trefethen_500.mtx", 2, false},
                    LogdetCase{"orsirr1_type1", "orsirr_1.mtx", 1, false},
                    LogdetCase{"orsirr1_type11", "orsirr_1.mtx", 11, false},
                    LogdetCase{"west0067_type11", "west0067.mtx", 11, false},
                    LogdetCase{"west2021_type11", "west2021.mtx", 11, false},
                    LogdetCase{"orsirr1_type1_float", "orsirr_1.mtx", 1, true},
                    LogdetCase{"orsirr1_type11_float", "orsirr_1.mtx", 11, true}),
    [](const testing::TestParamInfo<LogdetCase>& i) { return std::string(i.param.label); });

// With a Schur block of the trailing S unknowns the value is log|det| of the
// leading n - S block, the part that is factored (log|det A| is that plus
// log|det| of the Schur complement), with and without the scaling.
TEST(FactorRealLogDeterminant, SchurBlockLeavesTheTrailingBlockOut) {
  struct Case {
    const char* file;
    int type;
    int scaled;  // iparam(11) = iparam(13)
  };
  for (const Case c : {Case{"494_bus.mtx", 2, 0}, Case{"494_bus.mtx", -2, 1},
                       Case{"orsirr_1.mtx", 1, 0}, Case{"orsirr_1.mtx", 11, 1}}) {
    vqsupport::Csr A = load_file(c.file, c.type);
    const int schur = 40;
    SolverCall s(c.type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::scaling] = c.scaled;
    s.iparam[ip::matching] = c.scaled;
    s.iparam[ip::schur_size] = schur;
    s.iparam[ip::log_determinant] = 1;
    ASSERT_EQ(s.call(12, A.n, A.a, A.ia, A.ja), 0) << c.file << " type " << c.type;
    const double expected = dense_logdet(A, c.type, A.n - schur);
    EXPECT_NEAR(s.dparam[dp::log_determinant], expected, 1e-8 * std::max(1.0, std::fabs(expected)))
        << c.file << " type " << c.type;
  }
}

// Three exactly singular 2x2 blocks of ones beside a regular diagonal: each
// block leaves one exact zero pivot, which is perturbed and counted.
vqsupport::Csr singular_blocks(vqsupport::Layout layout) {
  std::vector<int> r, c;
  std::vector<double> v;
  auto add = [&](int i, int j, double x) {
    r.push_back(i);
    c.push_back(j);
    v.push_back(x);
    if (layout == vqsupport::Layout::full && i != j) {
      r.push_back(j);
      c.push_back(i);
      v.push_back(x);
    }
  };
  for (int b = 0; b < 3; ++b) {
    const int i = 3 * b + 1;
    add(i, i, 1.0);
    add(i, i + 1, 1.0);
    add(i + 1, i + 1, 1.0);
    add(i + 1, i + 2, 0.0);
    add(i + 2, i + 2, 3.0);
  }
  return vqsupport::from_triplets(9, r, c, v, layout, true);
}

TEST(FactorRealSingular, PerturbedPivotsAreCounted) {
  struct Case {
    int type;
    int pivoting;
  };
  for (const Case k : {Case{-2, 0}, Case{-2, 1}, Case{11, 1}}) {
    vqsupport::Csr A = singular_blocks(k.type == -2 ? vqsupport::Layout::upper : vqsupport::Layout::full);
    const Solved s = solve13(A, k.type, [&](SolverCall& c) {
      c.iparam[ip::use_caller_values] = 1;
      c.iparam[ip::perturbation] = k.type == -2 ? 8 : 13;
      c.iparam[ip::pivoting] = k.pivoting;
    });
    EXPECT_EQ(s.error, 0) << "type " << k.type;
    EXPECT_EQ(s.iparam[ip::perturbed_pivots], 3) << "type " << k.type << " pivoting " << k.pivoting;
  }
  // Partial pivoting has no perturbation: the singular block is a failure.
  vqsupport::Csr A = singular_blocks(vqsupport::Layout::full);
  const Solved s = solve13(A, 1);
  EXPECT_EQ(s.error, -4);
  // Cholesky of a matrix that is not positive definite fails as well.
  vqsupport::Csr B = load("sherman1", 2);
  EXPECT_EQ(solve13(B, 2).error, -4);
}

// ---------------------------------------------------------------- dispatcher

TEST(FactorRealDispatch, PivotThresholdFollowsTheMatrixScale) {
  EXPECT_EQ(velquor::pivot_threshold(0), 0.0);
  EXPECT_NEAR(velquor::pivot_threshold(8), 1e-8, 1e-22);
  EXPECT_NEAR(velquor::pivot_threshold(-13), 1e-13, 1e-27);
  EXPECT_DOUBLE_EQ(velquor::scaled_threshold(1e-8, 4.0), 0.5e-8);
  EXPECT_DOUBLE_EQ(velquor::scaled_threshold(1e-8, 0.25), 0.5e-8);
  EXPECT_DOUBLE_EQ(velquor::scaled_threshold(1e-8, 0.0), 1e-8);
  EXPECT_DOUBLE_EQ(velquor::scaled_threshold(0.0, 4.0), 0.0);
  // Off-diagonal maximum: the diagonal and NaN values do not count.
  std::vector<int> ia{1, 3, 5, 6}, ja{1, 2, 2, 3, 3};
  std::vector<double> a{100.0, -3.0, 50.0, std::nan(""), 7.0};
  EXPECT_DOUBLE_EQ(velquor::maxnorm_a(3, ia.data(), ja.data(), a.data()), 3.0);
}

TEST(FactorRealDispatch, ComplexOffDiagonalMaximumAndFloatThreshold) {
  // Moduli: |3 + 4i| = 5 off the diagonal; the diagonal (100) and a NaN do
  // not count.
  std::vector<int> ia{1, 3, 5, 6}, ja{1, 2, 2, 3, 3};
  std::vector<double> a{100.0, 0.0, 3.0, 4.0, 50.0, 0.0, std::nan(""), 0.0, 7.0, 0.0};
  EXPECT_DOUBLE_EQ(velquor::maxnorm_a_complex(3, ia.data(), ja.data(), a.data()), 5.0);
  // The float factor: the caller's eps decides whether it counts as 0; the
  // scaling by F applies to what the kernels then use.
  struct Case {
    double eps, f;
    float threshold, replacement;
  };
  const float r = velquor::float_factor_replacement;
  for (const Case c : {Case{1e-8, 4.0, 0.0f, r / 2}, Case{1e-8, 0.25, 0.0f, r / 2}, Case{1e-8, 0.0, 0.0f, r},
                       Case{0.0, 4.0, 0.0f, r}, Case{1e-6, 4.0, 5e-7f, 5e-7f}, Case{1e-7, 4.0, 5e-8f, 5e-8f},
                       Case{1e-8, HUGE_VAL, 0.0f, r}, Case{1e-6, HUGE_VAL, 0.0f, r}}) {
    float t = -1.0f, p = -1.0f;
    velquor::float_factor_threshold(c.eps, c.f, t, p);
    EXPECT_EQ(t, c.threshold) << "eps " << c.eps << " F " << c.f;
    EXPECT_EQ(p, c.replacement) << "eps " << c.eps << " F " << c.f;
  }
}

// The replaced pivot of every symmetric indefinite factor has the size of
// the threshold scaled by the largest off-diagonal modulus F: 1e-8 / sqrt(F)
// for F >= 1, 1e-8 sqrt(F) below.  Upper triangle [[1, c, 0], [., 1, 0],
// [., ., 0]]: phase 12 perturbs the last pivot, and the forward and
// backward solves of b = e3 give x3 = 1 / replacement.  A float factor
// replaces by 2^-12 scaled the same way (an eps above 5e-8 by that eps
// scaled).  Every thread count and both pivotings.
TEST(FactorTopThreshold, ReplacedPivotFollowsTheMatrixScaleInEveryArithmetic) {
  struct Case {
    const char* name;
    int type;
    bool single;
    double re, im;  // the coupling c
    int iparam10;
    double x3;
  };
  const double r = velquor::float_factor_replacement;
  const Case cases[] = {
      {"hermitian", -4, false, 3.0, 4.0, 8, std::sqrt(5.0) * 1e8},
      {"hermitian_small", -4, false, 0.15, 0.2, 8, 2e8},
      {"complex_symmetric", 6, false, 3.0, 4.0, 8, std::sqrt(5.0) * 1e8},
      {"real", -2, false, 4.0, 0.0, 8, 2e8},
      {"real_small", -2, false, 0.25, 0.0, 8, 2e8},
      {"float", -2, true, 4.0, 0.0, 8, 2.0 / r},
      {"float_small", -2, true, 0.25, 0.0, 8, 2.0 / r},
      {"float_eps_above_the_float_limit", -2, true, 4.0, 0.0, 6, 1.0 / static_cast<double>(5e-7f)},
  };
  for (const Case& c : cases) {
    const bool complex = c.type != -2;
    const int v = complex ? 2 : 1;
    std::vector<int> ia{1, 3, 4, 5}, ja{1, 2, 2, 3};
    const double entries[4][2] = {{1.0, 0.0}, {c.re, c.im}, {1.0, 0.0}, {0.0, 0.0}};
    std::vector<double> a;
    for (const auto& e : entries) {
      a.push_back(e[0]);
      if (complex) a.push_back(e[1]);
    }
    for (int pivoting : {0, 1}) {
      for (int threads : {1, 4}) {
        const std::string where =
            std::string(c.name) + " pivoting " + std::to_string(pivoting) + " threads " + std::to_string(threads);
        SolverCall s(c.type);
        s.iparam[ip::threads] = threads;
        s.iparam[ip::pivoting] = pivoting;
        s.iparam[ip::perturbation] = c.iparam10;
        s.iparam[ip::single_precision] = c.single ? 1 : 0;
        std::vector<double> b(3 * v, 0.0), x(3 * v, 0.0), y(3 * v, 0.0);
        b[2 * v] = 1.0;
        ASSERT_EQ(s.call(12, 3, a, ia, ja, &b, &x), 0) << where;
        EXPECT_EQ(s.iparam[ip::perturbed_pivots], 1) << where;
        s.iparam[ip::solve_parts] = 1;
        ASSERT_EQ(s.call(33, 3, a, ia, ja, &b, &x), 0) << where;
        s.iparam[ip::solve_parts] = 2;
        ASSERT_EQ(s.call(33, 3, a, ia, ja, &x, &y), 0) << where;
        EXPECT_NEAR(y[2 * v], c.x3, (c.single ? 1e-6 : 1e-12) * c.x3) << where;
        if (complex) EXPECT_EQ(y[2 * v + 1], 0.0) << where;
      }
    }
  }
}

TEST(FactorRealDispatch, TypeWithoutKernelIsAnError) {
  velquor::ControlBlock ctl{};
  const velquor::SymbolicFactor symbolic;
  const velquor::FactorWork work;
  const velquor::FactorRecord storage;
  const velquor::MatrixArrays matrix;
  for (int type : {5, 4, 3, 13}) {
    velquor::comi(ctl, velquor::ci::matrix_type) = type;
    velquor::comi(ctl, velquor::ci::factor_error) = 0;
    const int err = (type % 2 == 0 || type == 5) ? velquor::sssfct(ctl, symbolic, work, storage, matrix)
                                                 : velquor::ssnfct(ctl, symbolic, work, storage, matrix);
    EXPECT_NE(err, 0) << "type " << type;
    EXPECT_EQ(velquor::comi(ctl, velquor::ci::step_error), err);
    EXPECT_EQ(velquor::comi(ctl, velquor::ci::factor_error), -1);
  }
}

}  // namespace
