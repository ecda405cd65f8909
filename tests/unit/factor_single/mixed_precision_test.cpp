// The mixed-precision mode (iparam(29) = 1) through the public entry: float
// factors of types -2, 1 and 11 solve to the accuracy of single precision
// without refinement and to double accuracy with it; inertia, Schur block,
// several right-hand sides and the parallel schedules agree with the double
// path; the in-place conversions of right-hand sides round once; a stored
// factor is used in the precision it was made in, whatever iparam(29) says
// at a later call.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "generators.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

extern "C" {
void convert64_32_velquor_(const int* n, const int* nb, double* x64, double* tmp, float* x32);
void convert32_64_velquor_(const int* n, const int* nb, double* x64, double* tmp, float* x32);
void blkldl_32_velquor_(const int*, const int*, const double*, const int*, const int*, const int*, const int64_t*,
                        const int64_t*, const int64_t*, const int*, const int64_t*, float*, int*, int*, int*, float*,
                        const int*, const int*, const int*, int*, const int*, const int*, int*, int*, int*,
                        const double*, const int*, int*, int*, const int*, double*, const int*, const int64_t*,
                        const double*, const int*, const int*, const int*, const int*, const int*, int*, const int*,
                        const int*, const int*, int*);
}

namespace {

using velquor::test::SolverCall;

bool symmetric_type(int type) { return type == -2 || type == 2; }

vqsupport::Csr load(const std::string& name, int type) {
  return vqsupport::read_test_matrix(name + ".mtx",
                                     symmetric_type(type) ? vqsupport::Layout::upper : vqsupport::Layout::full);
}

vqsupport::CsrView<double> view(const vqsupport::Csr& A, int type) {
  return {A.n, A.ia.data(), A.ja.data(), A.a.data(),
          symmetric_type(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
}

// 7-point Laplacian on a k^3 grid, diagonal 6 - shift (indefinite for a
// shift inside the spectrum).
vqsupport::Csr grid3d(int k, int type, double shift) {
  vqsupport::Csr p;
  p.n = k * k * k;
  const bool upper = symmetric_type(type);
  auto id = [k](int i, int j, int l) { return (i * k + j) * k + l + 1; };
  p.ia.push_back(1);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      for (int l = 0; l < k; ++l) {
        const int row = id(i, j, l);
        const std::array<std::pair<int, double>, 7> e{{{i > 0 ? id(i - 1, j, l) : 0, -1.0},
                                                       {j > 0 ? id(i, j - 1, l) : 0, -1.0},
                                                       {l > 0 ? id(i, j, l - 1) : 0, -1.0},
                                                       {row, 6.0 - shift},
                                                       {l + 1 < k ? id(i, j, l + 1) : 0, -1.0},
                                                       {j + 1 < k ? id(i, j + 1, l) : 0, -1.0},
                                                       {i + 1 < k ? id(i + 1, j, l) : 0, -1.0}}};
        for (const auto& [c, v] : e) {
          if (c == 0 || (upper && c < row)) continue;
          p.ja.push_back(c);
          p.a.push_back(v);
        }
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
  return p;
}

struct Outcome {
  int error = 0;
  std::vector<double> x, b;
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
};

// Phase 13 of A X = B for nb right-hand sides B = A X_true.
Outcome solve13(vqsupport::Csr& A, int type, bool single, const std::function<void(SolverCall&)>& setup = nullptr,
            int nb = 1) {
  SolverCall s(type);
  s.iparam[ip::single_precision] = single ? 1 : 0;
  s.nb = nb;
  if (setup) setup(s);
  Outcome r;
  const size_t n = static_cast<size_t>(A.n);
  for (int c = 0; c < nb; ++c) {
    std::vector<double> xt(n);
    for (size_t i = 0; i < n; ++i) xt[i] = 1.0 + static_cast<double>((i + 3 * c) % 7) / 3.0;
    const std::vector<double> bc = vqsupport::multiply(view(A, type), xt.data());
    r.b.insert(r.b.end(), bc.begin(), bc.end());
  }
  std::vector<double> b = r.b;
  r.x.assign(n * nb, 0.0);
  r.error = s.call(13, A.n, A.a, A.ia, A.ja, &b, &r.x);
  r.iparam = s.iparam;
  r.dparam = s.dparam;
  return r;
}

double residual(const vqsupport::Csr& A, int type, const Outcome& r, int column = 0) {
  const size_t off = static_cast<size_t>(column) * A.n;
  return vqsupport::scaled_residual(view(A, type), r.x.data() + off, r.b.data() + off);
}

// ---------------------------------------------------------------- conversions

TEST(MixedPrecisionConversion, InPlaceRoundTripRoundsOnceInTheRightColumn) {
  const int n = 5, nb = 3;
  std::vector<double> x(n * nb), tmp(n, -7.0);
  for (int i = 0; i < n * nb; ++i) x[i] = 1.0 / (3.0 + i) + i;
  x[4] = 1e39;
  x[7] = -1e39;
  const std::vector<double> given = x;
  float* x32 = reinterpret_cast<float*>(x.data());
  convert64_32_velquor_(&n, &nb, x.data(), tmp.data(), x32);
  for (int i = 0; i < n * nb; ++i) EXPECT_EQ(x32[i], static_cast<float>(given[i])) << i;
  convert32_64_velquor_(&n, &nb, x.data(), tmp.data(), x32);
  for (int i = 0; i < n * nb; ++i) EXPECT_EQ(x[i], static_cast<double>(static_cast<float>(given[i]))) << i;
  EXPECT_EQ(x[4], std::numeric_limits<double>::infinity());
  EXPECT_EQ(x[7], -std::numeric_limits<double>::infinity());

  // nb = 0 and n = 0 touch nothing.
  std::vector<double> y = given;
  const int zero = 0;
  convert64_32_velquor_(&n, &zero, y.data(), tmp.data(), reinterpret_cast<float*>(y.data()));
  convert32_64_velquor_(&zero, &nb, y.data(), tmp.data(), reinterpret_cast<float*>(y.data()));
  EXPECT_EQ(std::memcmp(y.data(), given.data(), y.size() * sizeof(double)), 0);
}

TEST(MixedPrecisionExports, EveryNameResolves) {
  void* lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name :
       {"convert64_32_velquor_", "convert32_64_velquor_", "conv84_", "add48_", "conv44_", "add44_",
        "blkldl_32_velquor_", "blkldl_32_risc_velquor_", "blkldl_32_exact_velquor_", "blklu_32_velquor_",
        "blklu_32_risc_velquor_", "blklu_32_unsym_velquor_", "blklu_32_unsym_risc_velquor_",
        "blkldlslvs_32_velquor_", "blkldlslvs1_32_velquor_", "blkslv_32_velquor_", "blkslv1_32_velquor_",
        "blkslv_32_unsym_velquor_", "blkslv1_32_unsym_velquor_", "mmpyi_32_velquor_", "scatt_32_velquor_",
        "ssytf2_velquor_", "sgetc2_velquor_", "pvclrr_32_"}) {
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  dlclose(lib);
}

// The block routines: B := A rounded, A := beta A + alpha B (double and
// float), a negative leading dimension counting as 0.
TEST(MixedPrecisionConversion, BlockCopiesAndAccumulations) {
  using Conv84 = void (*)(const int*, const int*, const double*, const int*, float*, const int*);
  using Add48 = void (*)(const int*, const int*, const double*, const float*, const int*, const double*, double*,
                         const int*);
  void* lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr);
  auto conv84 = reinterpret_cast<Conv84>(dlsym(lib, "conv84_"));
  auto add48 = reinterpret_cast<Add48>(dlsym(lib, "add48_"));
  ASSERT_NE(conv84, nullptr);
  ASSERT_NE(add48, nullptr);
  const int m = 2, n = 2, lda = 3, ldb = 2;
  const std::vector<double> A{1.0 / 3, 2.0, -9.0, 4.0, 5.0 / 7, -9.0};
  std::vector<float> B(4, -1.0f);
  conv84(&m, &n, A.data(), &lda, B.data(), &ldb);
  EXPECT_EQ(B, (std::vector<float>{1.0f / 3, 2.0f, 4.0f, 5.0f / 7}));
  std::vector<double> C = A;
  const double alpha = 2.0, beta = 0.5;
  add48(&m, &n, &alpha, B.data(), &ldb, &beta, C.data(), &lda);
  EXPECT_DOUBLE_EQ(C[0], 0.5 / 3 + 2.0 * static_cast<double>(1.0f / 3));
  EXPECT_DOUBLE_EQ(C[4], 0.5 * 5.0 / 7 + 2.0 * static_cast<double>(5.0f / 7));
  EXPECT_EQ(C[2], -9.0);  // outside the block
  dlclose(lib);
}

// ---------------------------------------------------------------- accuracy

struct MatrixCase {
  const char* name;
  int type;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name << " type " << c.type; }

class MixedPrecisionMatrices : public testing::TestWithParam<MatrixCase> {};

TEST_P(MixedPrecisionMatrices, FloatFactorAloneAndRefinedInDouble) {
  const MatrixCase c = GetParam();
  vqsupport::Csr A = load(c.name, c.type);
  // Without refinement asked: the accuracy of the float factor, clearly
  // worse than a double factor's; a float factor whose pivots span more than
  // 1/sqrt(eps) of float (bcsstk01, 494_bus, orsirr_1 as type 1) refines by
  // itself, to double accuracy.
  const Outcome plain = solve13(A, c.type, true, [](SolverCall& s) {
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::max_refinement] = 0;
  });
  ASSERT_EQ(plain.error, 0);
  const double r = residual(A, c.type, plain);
  if (plain.iparam[ip::refinement_steps] == 0) {
    EXPECT_EQ(plain.iparam[ip::perturbed_pivots], 0);
    EXPECT_LT(r, 1e-4);
    EXPECT_GT(r, 1e-12) << "the factor is not single precision";
  } else {
    EXPECT_LT(r, 1e-12) << plain.iparam[ip::refinement_steps] << " steps";
  }
  // With refinement in double: double accuracy.
  const Outcome refined = solve13(A, c.type, true, [](SolverCall& s) {
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::max_refinement] = 20;
  });
  ASSERT_EQ(refined.error, 0);
  EXPECT_LT(residual(A, c.type, refined), 1e-12) << refined.iparam[ip::refinement_steps] << " steps";
  EXPECT_GT(refined.iparam[ip::refinement_steps], 0);
}

INSTANTIATE_TEST_SUITE_P(All, MixedPrecisionMatrices,
                         testing::Values(MatrixCase{"bcsstk01", -2}, MatrixCase{"mesh1e1", -2},
                                         MatrixCase{"494_bus", -2}, MatrixCase{"sherman1", -2},
                                         MatrixCase{"cage5", 1}, MatrixCase{"cage5", 11},
                                         MatrixCase{"orsirr_1", 1}, MatrixCase{"orsirr_1", 11},
                                         MatrixCase{"g20", 11}, MatrixCase{"west0067", 11}),
                         [](const testing::TestParamInfo<MatrixCase>& i) {
                           const int t = i.param.type;
                           return std::string(i.param.name) + "_type" + (t < 0 ? "m" : "") + std::to_string(std::abs(t));
                         });

// ---------------------------------------------------------------- inertia, determinant, storage

TEST(MixedPrecisionLdlt, InertiaAndLogDeterminantMatchTheDoubleFactor) {
  vqsupport::Csr A = grid3d(8, -2, 2.7);  // indefinite, well away from singular
  for (int pivoting : {0, 1}) {
    auto setup = [&](SolverCall& s) {
      s.iparam[ip::use_caller_values] = 1;
      s.iparam[ip::pivoting] = pivoting;
      s.iparam[ip::log_determinant] = 1;
      s.iparam[ip::max_refinement] = 10;
    };
    const Outcome d = solve13(A, -2, false, setup);
    const Outcome f = solve13(A, -2, true, setup);
    ASSERT_EQ(d.error, 0);
    ASSERT_EQ(f.error, 0);
    EXPECT_EQ(f.iparam[ip::positive_pivots], d.iparam[ip::positive_pivots]) << "pivoting " << pivoting;
    EXPECT_EQ(f.iparam[ip::negative_pivots], d.iparam[ip::negative_pivots]) << "pivoting " << pivoting;
    EXPECT_GT(d.iparam[ip::negative_pivots], 0);
    EXPECT_NEAR(f.dparam[dp::log_determinant], d.dparam[dp::log_determinant],
                1e-5 * std::fabs(d.dparam[dp::log_determinant]) + 1e-3);
    EXPECT_LT(residual(A, -2, f), 1e-12);
    // The float factor takes about half the double one's storage.
    EXPECT_LE(f.iparam[ip::memory_numeric], d.iparam[ip::memory_numeric] * 0.55 + 64) << "pivoting " << pivoting;
  }
}

// The numerical storage of a float factorization (factor, the threads'
// update buffers, the solves' work, the refinement vectors) is about half
// the double one also where each thread holds its own update buffer, and
// the refined solution is that of the double factor.
TEST(MixedPrecisionLdlt, WorkAreasOfTheThreadsTakeAboutHalfTheDoubleOnes) {
  vqsupport::Csr A = grid3d(14, -2, 2.7);
  for (int threads : {1, 4}) {
    auto setup = [&](SolverCall& s) {
      s.iparam[ip::use_caller_values] = 1;
      s.iparam[ip::threads] = threads;
      s.iparam[ip::max_refinement] = 10;
    };
    const Outcome d = solve13(A, -2, false, setup);
    const Outcome f = solve13(A, -2, true, setup);
    ASSERT_EQ(d.error, 0) << threads << " threads";
    ASSERT_EQ(f.error, 0) << threads << " threads";
    EXPECT_LT(residual(A, -2, f), 1e-12) << threads << " threads";
    EXPECT_LE(f.iparam[ip::memory_numeric], d.iparam[ip::memory_numeric] * 0.55) << threads << " threads";
  }
}

TEST(MixedPrecisionSolves, SeveralRightHandSidesAgreeWithOne) {
  for (int type : {-2, 1, 11}) {
    vqsupport::Csr A = grid3d(6, type, type == -2 ? 2.7 : -0.5);
    auto setup = [](SolverCall& s) {
      s.iparam[ip::use_caller_values] = 1;
      s.iparam[ip::max_refinement] = 0;
    };
    const Outcome three = solve13(A, type, true, setup, 3);
    const Outcome one = solve13(A, type, true, setup, 1);
    ASSERT_EQ(three.error, 0);
    ASSERT_EQ(one.error, 0);
    // The block of three runs the level-3 substitutions, the single column
    // the one-column sweeps: the first column agrees with the single solve
    // to the rounding of the float substitutions (a column read from or
    // written to the wrong place misses by far more).
    double diff = 0.0, size = 0.0;
    for (int i = 0; i < A.n; ++i) {
      diff = std::max(diff, std::fabs(three.x[i] - one.x[i]));
      size = std::max(size, std::fabs(one.x[i]));
    }
    EXPECT_LT(diff, 1e-4 * size) << "type " << type;
    EXPECT_LT(residual(A, type, one), 1e-5) << "type " << type;
    for (int c = 0; c < 3; ++c) EXPECT_LT(residual(A, type, three, c), 1e-5) << "type " << type;
  }
}

TEST(MixedPrecisionSolves, TransposedLuSolvesTheTransposedSystem) {
  vqsupport::Csr A = load("orsirr_1", 11);
  SolverCall s(11);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::single_precision] = 1;
  s.iparam[ip::transposed] = 2;
  s.iparam[ip::max_refinement] = 10;
  std::vector<double> xt(static_cast<size_t>(A.n));
  for (int i = 0; i < A.n; ++i) xt[i] = 1.0 + i % 5;
  std::vector<double> b = vqsupport::multiply(view(A, 11), xt.data(), true);
  const std::vector<double> b0 = b;
  std::vector<double> x(static_cast<size_t>(A.n), 0.0);
  ASSERT_EQ(s.call(13, A.n, A.a, A.ia, A.ja, &b, &x), 0);
  EXPECT_LT(vqsupport::scaled_residual(view(A, 11), x.data(), b0.data(), true), 1e-12);
}

TEST(MixedPrecisionSolves, ForwardThenBackwardRebuildsTheSolution) {
  vqsupport::Csr A = grid3d(6, -2, 2.7);
  SolverCall s(-2);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::single_precision] = 1;
  s.iparam[ip::max_refinement] = 0;
  std::vector<double> xt(static_cast<size_t>(A.n), 1.0);
  std::vector<double> b = vqsupport::multiply(view(A, -2), xt.data());
  std::vector<double> x(static_cast<size_t>(A.n), 0.0), whole(x), half(x);
  ASSERT_EQ(s.call(12, A.n, A.a, A.ia, A.ja, &b, &x), 0);
  std::vector<double> bb = b;
  ASSERT_EQ(s.call(33, A.n, A.a, A.ia, A.ja, &bb, &whole), 0);
  s.iparam[ip::solve_parts] = 1;
  bb = b;
  ASSERT_EQ(s.call(33, A.n, A.a, A.ia, A.ja, &bb, &half), 0);
  s.iparam[ip::solve_parts] = 2;
  std::vector<double> out(static_cast<size_t>(A.n), 0.0);
  ASSERT_EQ(s.call(33, A.n, A.a, A.ia, A.ja, &half, &out), 0);
  for (int i = 0; i < A.n; ++i) EXPECT_NEAR(out[i], whole[i], 1e-6 * std::fabs(whole[i]) + 1e-12) << i;
}

// ---------------------------------------------------------------- perturbation of the complete-pivoting LU

// A 3x3 unsymmetric matrix whose complete-pivoting LU has the pivots 1, 1
// and d exactly: with the default iparam(10) only d = 0 is perturbed, with
// iparam(10) = 7 every |d| up to 1e-7.
TEST(MixedPrecisionLu, PerturbsExactZerosByDefaultAndSmallPivotsUnderAThreshold) {
  struct Case {
    double d;
    int iparam10;  // 0: the default
    int perturbed;
  };
  for (const Case c : {Case{0.0, 0, 1}, Case{5e-8, 0, 0}, Case{5e-8, 7, 1}, Case{2e-7, 7, 0}, Case{0.0, 7, 1}}) {
    vqsupport::Csr A;
    A.n = 3;
    A.ia = {1, 3, 4, 6};
    A.ja = {1, 2, 2, 2, 3};
    A.a = {1.0, 1.0, c.d, 1.0, 1.0};
    SolverCall s(11);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::single_precision] = 1;
    s.iparam[ip::scaling] = 0;
    s.iparam[ip::matching] = 0;
    s.iparam[ip::ordering] = 0;
    s.iparam[ip::max_refinement] = 0;
    if (c.iparam10 != 0) s.iparam[ip::perturbation] = c.iparam10;
    std::vector<double> b{1.0, 1.0, 1.0}, x(3, 0.0);
    ASSERT_EQ(s.call(12, A.n, A.a, A.ia, A.ja, &b, &x), 0) << c.d;
    EXPECT_EQ(s.iparam[ip::perturbed_pivots], c.perturbed) << "d " << c.d << " iparam(10) " << c.iparam10;
  }
}

// ---------------------------------------------------------------- saddle points

// The benchmark's KKT matrix [H B^T; B 0] at a small size (H the Laplacian
// of an 8^3 grid, one constraint per 2x2x2 cell: 512 + 64 unknowns, inertia
// (512, 64)).  The default diagonal pivoting meets the zero diagonal of a
// constraint before the nodes it couples to and replaces those pivots.
struct Kkt {
  vqsupport::Csr A = vqbench::kkt3d(8, vqsupport::Layout::upper);
  std::vector<double> b;
  explicit Kkt(double scale = 1.0) {
    for (double& v : A.a) v *= scale;
    b.resize(static_cast<size_t>(A.n));
    for (int i = 0; i < A.n; ++i) b[i] = 1.0 + (i % 7) * 0.1;
  }
  int solve(SolverCall& s, std::vector<double>& x) {
    std::vector<double> rhs = b;
    x.assign(b.size(), 0.0);
    return s.call(13, A.n, A.a, A.ia, A.ja, &rhs, &x);
  }
  double residual(const std::vector<double>& x) const {
    return vqsupport::scaled_residual(view(A, -2), x.data(), b.data());
  }
};

// A float factor whose replaced pivots are 1e-8 makes multipliers of 1e8,
// whose rounding in float (2^-24) is of order 1: the factor had the wrong
// inertia and its refinement ended with ||b - Ax|| / ||b|| between 0.1 and
// 1e15, reported as success.  Replaced by 2^-12 it keeps the inertia of
// the double factor, and refinement gains about four digits a step: two
// steps (also the two of iparam(8) = 0 with replaced pivots) reach 1e-11,
// ten reach double accuracy.
TEST(MixedPrecisionSaddlePoint, FloatFactorWithReplacedPivotsRefinesToDoubleAccuracy) {
  Kkt k;
  const std::pair<int, double> runs[] = {{2, 1e-10}, {-2, 1e-10}, {0, 1e-10}, {10, 1e-15}};
  for (const auto& [steps, bound] : runs) {
    for (int threads : {1, 4}) {
      const std::string where = "iparam(8) " + std::to_string(steps) + ", " + std::to_string(threads) + " threads";
      SolverCall s(-2);
      s.iparam[ip::threads] = threads;
      s.iparam[ip::single_precision] = 1;
      s.iparam[ip::max_refinement] = steps;
      std::vector<double> x;
      ASSERT_EQ(k.solve(s, x), 0) << where;
      EXPECT_GT(s.iparam[ip::perturbed_pivots], 0) << where;
      EXPECT_EQ(s.iparam[ip::positive_pivots], 512) << where;
      EXPECT_EQ(s.iparam[ip::negative_pivots], 64) << where;
      EXPECT_LT(k.residual(x), bound) << where;
    }
  }
}

// A float factor that cannot serve its refinement is a failure, not a
// solution.  The KKT matrix times 100 with iparam(10) = 7: its threshold
// 1e-7 / sqrt(100) replaces pivots by 1e-8 against entries of 100, which
// the float factor's rounding swamps; the refinement steps the caller asks
// end with ||b - Ax|| / ||b|| of 1e6 to 1e8.  The call returns -4 with the
// best iterate in x, whatever the refinement selector; the double factor
// with the same threshold solves the system.
TEST(MixedPrecisionSaddlePoint, RefinementFarAboveTheFactorsAccuracyIsAnError) {
  Kkt k(100.0);
  for (int steps : {2, -2, 0}) {
    for (int threads : {1, 4}) {
      SolverCall s(-2);
      s.iparam[ip::threads] = threads;
      s.iparam[ip::single_precision] = 1;
      s.iparam[ip::perturbation] = 7;
      s.iparam[ip::max_refinement] = steps;
      s.message_level = threads == 1 ? 1 : 0;
      std::vector<double> x;
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      const int error = k.solve(s, x);
      (void)::testing::internal::GetCapturedStdout();
      const std::string block = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(error, -4) << "iparam(8) " << steps << ", " << threads << " threads";
      if (s.message_level != 0) {
        EXPECT_NE(block.find("error_num= -116"), std::string::npos) << block;
        EXPECT_NE(block.find("componentwise backward error"), std::string::npos) << block;
        EXPECT_NE(block.find(" above 2.4e-04 (float)"), std::string::npos) << block;
      }
      EXPECT_GE(s.iparam[ip::refinement_steps], 1);
      for (double v : x) ASSERT_TRUE(std::isfinite(v));
      EXPECT_GT(k.residual(x), 1e-6);
      // The double factor with the same threshold solves it.
      SolverCall d(-2);
      d.iparam[ip::threads] = threads;
      d.iparam[ip::perturbation] = 7;
      d.iparam[ip::max_refinement] = steps;
      ASSERT_EQ(k.solve(d, x), 0);
      EXPECT_LT(k.residual(x), 1e-14);
    }
  }
}

// ---------------------------------------------------------------- pending lists

// Two 1x1 supernodes, [[4, 1], [1, 3]]: supernode 2 has one source.  With
// nmod(2) = 1 the kernel factors it; an analysis that claims two sources
// leaves the pending list empty before they arrived, which is an error,
// never a factor made without an update (or a wait).
TEST(MixedPrecisionKernels, EmptyPendingListBeforeAllSourcesArrivedIsAnError) {
  for (int claimed : {1, 2}) {
    const int ia[3] = {1, 3, 4}, ja[3] = {1, 2, 2};
    const double a[3] = {4.0, 1.0, 3.0};
    const int nsuper = 2, threads = 1, n = 2, temp_size = 16, zero = 0, diagpiv = 0, logdet_switch = 0, schur = 0;
    const int64_t nnzl = 3, lindx_len = 3, xlindx[3] = {1, 3, 4}, xlnz[3] = {1, 3, 4}, amap[3] = {1, 2, 3};
    const int lindx[3] = {1, 2, 2}, nmod[2] = {0, claimed}, snode[2] = {1, 2}, xsuper[3] = {1, 2, 3};
    const int xamap[3] = {1, 3, 4}, luperm[3] = {1, 2, 3}, amap_row[3] = {1, 1, 2}, perm[2] = {1, 2};
    const double scale[2] = {1.0, 1.0}, eps = 0.0;
    float lnz[3] = {}, temp[16] = {};
    int pivot[2] = {}, indmap[2] = {}, relind[2] = {}, link[2] = {}, length[2] = {};
    int error = 99, npert = 0, npos = 0, nneg = 0, cleared = 1, schur_count = 0;
    double logdet = 0.0;
    blkldl_32_velquor_(ia, ja, a, &nsuper, &threads, &n, &nnzl, &lindx_len, xlindx, lindx, xlnz, lnz, pivot, indmap,
                       relind, temp, &temp_size, &zero, nmod, link, snode, xsuper, length, &error, &npert, &eps,
                       &diagpiv, &npos, &nneg, &logdet_switch, &logdet, xamap, amap, scale, luperm, amap_row, perm,
                       &zero, &zero, &cleared, &zero, &zero, &schur, &schur_count);
    if (claimed == 1) {
      EXPECT_EQ(error, 0);
      EXPECT_FLOAT_EQ(lnz[2], 3.0f - 1.0f / 4.0f);  // D(2) = 3 - 1/4
      EXPECT_EQ(npos, 2);
    } else {
      EXPECT_NE(error, 0);
    }
  }
}

// ---------------------------------------------------------------- Schur block

TEST(MixedPrecisionSchur, LeadingUnknownsSolveTheLeadingBlock) {
  const int S = 5;
  for (int type : {-2, 11}) {
    vqsupport::Csr A = grid3d(6, type, type == -2 ? 2.7 : 0.0);
    // A11: the rows and columns 1 .. n-S.
    vqsupport::Csr A11;
    const int m = A.n - S;
    A11.n = m;
    A11.ia.push_back(1);
    for (int i = 0; i < m; ++i) {
      for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
        if (A.ja[q] > m) continue;
        A11.ja.push_back(A.ja[q]);
        A11.a.push_back(A.a[q]);
      }
      A11.ia.push_back(static_cast<int>(A11.ja.size()) + 1);
    }
    for (int nb : {1, 3}) {
      SolverCall s(type);
      s.iparam[ip::use_caller_values] = 1;
      s.iparam[ip::single_precision] = 1;
      s.iparam[ip::schur_size] = S;
      s.iparam[ip::max_refinement] = 0;
      s.nb = nb;
      std::vector<double> b(static_cast<size_t>(A.n) * nb), x(b.size(), 0.0);
      // Thirds: values a float cannot hold, so that a rounding shows.
      for (size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + static_cast<double>(i % 11) / 3.0;
      const std::vector<double> b0 = b;
      ASSERT_EQ(s.call(13, A.n, A.a, A.ia, A.ja, &b, &x), 0) << "type " << type;
      // The trailing unknowns hold b2 as given, not rounded to float.
      for (int c = 0; c < nb; ++c)
        for (int i = m; i < A.n; ++i)
          EXPECT_EQ(x[static_cast<size_t>(c) * A.n + i], b0[static_cast<size_t>(c) * A.n + i])
              << "type " << type << " nb " << nb << " row " << i;
      const int dense = type == -2 ? S * (S + 1) / 2 : S * S;
      EXPECT_EQ(s.iparam[ip::schur_entries], dense) << "type " << type;
      for (int c = 0; c < nb; ++c) {
        const double r = vqsupport::scaled_residual(view(A11, type), x.data() + static_cast<size_t>(c) * A.n,
                                                    b0.data() + static_cast<size_t>(c) * A.n);
        EXPECT_LT(r, 1e-5) << "type " << type << " nb " << nb << " column " << c;
      }
    }
  }
}

// ---------------------------------------------------------------- parallel schedules

TEST(MixedPrecisionParallel, SchedulesAgreeWithSequential) {
  velquor::test::ThreadsAsRequested parallel;
  struct DefaultTeam {
    int saved = omp_get_max_threads();
    DefaultTeam() { omp_set_num_threads(11); }
    ~DefaultTeam() { omp_set_num_threads(saved); }
  } team;
  for (int type : {-2, 1, 11}) {
    vqsupport::Csr A = grid3d(12, type, type == -2 ? 2.7 : -0.5);
    for (int schedule : {0, 1}) {
      Outcome ref;
      for (int threads : {1, 2, 4}) {
        auto setup = [&](SolverCall& s) {
          s.iparam[ip::use_caller_values] = 1;
          s.iparam[ip::ordering] = 2;
          s.iparam[ip::threads] = threads;
          s.iparam[ip::schedule] = schedule;
          s.iparam[ip::max_refinement] = 10;
          s.iparam[ip::pivoting] = 1;
        };
        const Outcome r = solve13(A, type, true, setup);
        const std::string where = "type " + std::to_string(type) + " schedule " + std::to_string(schedule) +
                                  " threads " + std::to_string(threads);
        ASSERT_EQ(r.error, 0) << where;
        EXPECT_LT(residual(A, type, r), 1e-12) << where;
        if (threads == 1) {
          ref = r;
          continue;
        }
        EXPECT_EQ(r.iparam[ip::perturbed_pivots], ref.iparam[ip::perturbed_pivots]) << where;
        if (type == -2) {
          EXPECT_EQ(r.iparam[ip::positive_pivots], ref.iparam[ip::positive_pivots]) << where;
          EXPECT_EQ(r.iparam[ip::negative_pivots], ref.iparam[ip::negative_pivots]) << where;
        }
      }
    }
  }
}

// The exact order fixes every update's order, so one thread (which runs the
// schedule too) and any team up to the analysis's count give the same bits,
// in single and in double precision.
TEST(MixedPrecisionParallel, ExactOrderIsBitwiseIdenticalForOneToTheAnalysisThreads) {
  velquor::test::ThreadsAsRequested parallel;
  vqsupport::Csr A = grid3d(12, -2, 2.7);
  for (int single : {1, 0}) {
    SolverCall s(-2);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::ordering] = 2;
    s.iparam[ip::threads] = 4;
    s.iparam[ip::schedule] = 1;
    s.iparam[ip::subtree_solve] = 1;
    s.iparam[ip::exact_order] = 1;
    s.iparam[ip::pivoting] = 1;
    s.iparam[ip::single_precision] = single;
    std::vector<double> xt(static_cast<size_t>(A.n));
    for (int i = 0; i < A.n; ++i) xt[i] = 1.0 + i % 7 / 3.0;
    const std::vector<double> b0 = vqsupport::multiply(view(A, -2), xt.data());
    std::vector<double> b = b0, x(b0.size(), 0.0), first;
    ASSERT_EQ(s.call(11, A.n, A.a, A.ia, A.ja, &b, &x), 0);
    int pos = -1, neg = -1;
    for (int threads : {4, 1, 2, 3, 4}) {
      s.iparam[ip::threads] = threads;
      b = b0;
      ASSERT_EQ(s.call(23, A.n, A.a, A.ia, A.ja, &b, &x), 0) << threads;
      // No refinement in the exact order: the accuracy of the factor.
      EXPECT_LT(vqsupport::scaled_residual(view(A, -2), x.data(), b0.data()), single ? 1e-3 : 1e-12) << threads;
      if (first.empty()) {
        first = x;
        pos = s.iparam[ip::positive_pivots];
        neg = s.iparam[ip::negative_pivots];
        continue;
      }
      EXPECT_EQ(std::memcmp(first.data(), x.data(), x.size() * sizeof(double)), 0)
          << threads << " threads, single " << single;
      EXPECT_EQ(s.iparam[ip::positive_pivots], pos);
      EXPECT_EQ(s.iparam[ip::negative_pivots], neg);
    }
  }
}

// ---------------------------------------------------------------- the precision of a stored factor

// iparam(29) chooses the precision of the next factorization only: a phase
// that uses a stored factor reads it in the precision it was made in,
// whatever iparam(29) says at that call.  The matrices are well conditioned
// and need no perturbed pivot, so the accuracy tells the two factors apart:
// a float factor alone leaves about 1e-6, a double one (or a refined float
// one) below 1e-12.

// One matrix of a type on one handle, with the right-hand side of a known
// solution; every call restores b and clears x.
struct PrecisionRun {
  int type;
  vqsupport::Csr A;
  SolverCall s;
  std::vector<double> b0, b, x;

  PrecisionRun(int type_, vqsupport::Csr matrix, int max_fac_store = 1)
      : type(type_), A(std::move(matrix)), s(type_) {
    s.max_fac_store = max_fac_store;
    s.iparam[ip::use_caller_values] = 1;
    b0 = rhs(A);
  }
  std::vector<double> rhs(const vqsupport::Csr& M) const {
    std::vector<double> xt(static_cast<size_t>(M.n));
    for (int i = 0; i < M.n; ++i) xt[static_cast<size_t>(i)] = 1.0 + (i % 7) / 3.0;
    return vqsupport::multiply(view(M, type), xt.data());
  }
  // Phase `phase` on matrix number m with iparam(29) = single and
  // iparam(8) = refine, on the values `M` (A by default).
  int call(int phase, int single, int refine, int m = 1, vqsupport::Csr* M = nullptr) {
    vqsupport::Csr& use = M != nullptr ? *M : A;
    s.matrix_number = m;
    s.iparam[ip::single_precision] = single;
    s.iparam[ip::max_refinement] = refine;
    b = M != nullptr ? rhs(*M) : b0;
    x.assign(b.size(), 0.0);
    const std::vector<double> given = b;
    const int e = s.call(phase, use.n, use.a, use.ia, use.ja, &b, &x);
    b = given;
    return e;
  }
  double residual(const vqsupport::Csr* M = nullptr) const {
    return vqsupport::scaled_residual(view(M != nullptr ? *M : A, type), x.data(), b.data());
  }
};

// A small well-conditioned matrix of each real type the float factors serve.
vqsupport::Csr precision_matrix(int type) {
  // Indefinite (17 negative pivots), its float pivots within 2^12 of each
  // other, so that no pivot near zero makes the solves refine.
  if (type == -2) return grid3d(5, -2, 3.3);
  return load(type == 1 ? "cage5" : "west0067", type);
}

// The accuracy the stored factor gives: float alone, or double / refined.
void expect_accuracy_of(double r, bool float_alone, const std::string& where) {
  if (float_alone) {
    EXPECT_LT(r, 1e-4) << where;
    EXPECT_GT(r, 1e-12) << where << ": not the float factor";
  } else {
    EXPECT_LT(r, 1e-12) << where;
  }
}

struct StoredPrecisionCase {
  int type;
  int made;    // iparam(29) of the factorization
  int refine;  // iparam(8) of the solve
};

void PrintTo(const StoredPrecisionCase& c, std::ostream* os) {
  *os << "type " << c.type << " made " << c.made << " refine " << c.refine;
}

class StoredFactorPrecision : public testing::TestWithParam<StoredPrecisionCase> {};

// Phase 12 in one precision, phase 33 asked in the other: the solve is that
// of the stored factor, bit for bit the one asked in its own precision, and
// a later factorization follows the new iparam(29).
TEST_P(StoredFactorPrecision, SolveAskedInTheOtherPrecisionUsesTheStoredFactor) {
  const StoredPrecisionCase c = GetParam();
  PrecisionRun r(c.type, precision_matrix(c.type));
  ASSERT_EQ(r.call(12, c.made, c.refine), 0);
  ASSERT_EQ(r.s.iparam[ip::perturbed_pivots], 0);
  ASSERT_EQ(r.call(33, c.made, c.refine), 0);
  const std::vector<double> own = r.x;
  expect_accuracy_of(r.residual(), c.made == 1 && c.refine == 0, "asked in its own precision");

  ASSERT_EQ(r.call(33, 1 - c.made, c.refine), 0) << "asked in the other precision";
  expect_accuracy_of(r.residual(), c.made == 1 && c.refine == 0, "asked in the other precision");
  EXPECT_EQ(std::memcmp(r.x.data(), own.data(), own.size() * sizeof(double)), 0);

  // Asked again in its own precision after that: unchanged.
  ASSERT_EQ(r.call(33, c.made, c.refine), 0);
  EXPECT_EQ(std::memcmp(r.x.data(), own.data(), own.size() * sizeof(double)), 0);

  // A factorization with the other iparam(29) makes the factor in that one,
  // which the next solves keep whatever they ask.
  ASSERT_EQ(r.call(23, 1 - c.made, c.refine), 0);
  const bool float_alone = c.made == 0 && c.refine == 0;
  expect_accuracy_of(r.residual(), float_alone, "refactorized in the other precision");
  ASSERT_EQ(r.call(33, c.made, c.refine), 0);
  expect_accuracy_of(r.residual(), float_alone, "then asked in the first precision");
}

INSTANTIATE_TEST_SUITE_P(All, StoredFactorPrecision,
                         testing::Values(StoredPrecisionCase{-2, 1, 0}, StoredPrecisionCase{-2, 0, 0},
                                         StoredPrecisionCase{-2, 1, 10}, StoredPrecisionCase{1, 1, 0},
                                         StoredPrecisionCase{1, 0, 0}, StoredPrecisionCase{1, 1, 10},
                                         StoredPrecisionCase{11, 1, 0}, StoredPrecisionCase{11, 0, 0},
                                         StoredPrecisionCase{11, 1, 10}),
                         [](const testing::TestParamInfo<StoredPrecisionCase>& i) {
                           const int t = i.param.type;
                           return std::string("type") + (t < 0 ? "m" : "") + std::to_string(std::abs(t)) +
                                  (i.param.made ? "_float" : "_double") + (i.param.refine ? "_refined" : "");
                         });

// The forward and backward halves and the diagonal of a float factor asked
// with iparam(29) = 0 rebuild the whole solve of that factor.
TEST(StoredFactorPrecisionParts, PartialSolvesOfAFloatFactorAskedInDouble) {
  PrecisionRun r(-2, precision_matrix(-2));
  ASSERT_EQ(r.call(12, 1, 0), 0);
  ASSERT_EQ(r.call(33, 1, 0), 0);
  const std::vector<double> whole = r.x;
  r.s.iparam[ip::solve_parts] = 1;
  ASSERT_EQ(r.call(33, 0, 0), 0);
  std::vector<double> half = r.x, out(half.size(), 0.0);
  r.s.iparam[ip::solve_parts] = 2;
  r.s.iparam[ip::single_precision] = 0;
  ASSERT_EQ(r.s.call(33, r.A.n, r.A.a, r.A.ia, r.A.ja, &half, &out), 0);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], whole[i], 1e-5 * std::fabs(whole[i]) + 1e-12) << i;
}

// Two matrix numbers holding factors of different values, in the
// precisions of the table, solved alternately with the opposite iparam(29)
// each time: every solve is that of its own factor (its own values, pivots
// and precision), also for the one factorized first.
TEST(StoredFactorPrecisionParts, TwoMatrixNumbersKeepTheirOwnFactors) {
  struct Case {
    int type, first, second;  // iparam(29) of the factorizations of matrix 1 and 2
  };
  const Case cases[] = {{-2, 0, 1}, {-2, 1, 0}, {-2, 0, 0}, {1, 0, 1}, {1, 1, 0}, {11, 0, 1}, {11, 1, 0}, {11, 0, 0}};
  for (const Case& c : cases) {
    PrecisionRun r(c.type, precision_matrix(c.type), 2);
    // Matrix 2 holds other values of the same pattern.
    vqsupport::Csr A2 = r.A;
    for (size_t k = 0; k < A2.a.size(); ++k) A2.a[k] *= 1.0 + 0.25 * static_cast<double>(k % 3 == 0);
    const std::string what = "type " + std::to_string(c.type) + " precisions " + std::to_string(c.first) + " " +
                             std::to_string(c.second);
    ASSERT_EQ(r.call(11, 0, 0), 0) << what;
    ASSERT_EQ(r.call(22, c.first, 0, 1), 0) << what;
    ASSERT_EQ(r.call(22, c.second, 0, 2, &A2), 0) << what;
    for (int round = 0; round < 2; ++round) {
      const std::string where = what + " round " + std::to_string(round);
      ASSERT_EQ(r.call(33, 1 - c.first, 0, 1), 0) << where;
      expect_accuracy_of(r.residual(), c.first == 1, where + ", matrix 1");
      ASSERT_EQ(r.call(33, 1 - c.second, 0, 2, &A2), 0) << where;
      expect_accuracy_of(r.residual(&A2), c.second == 1, where + ", matrix 2");
    }
  }
}

struct AnalysisPrecisionCase {
  int type;
  int analysed;  // iparam(29) of the analysis; the factorization asks the other
  int threads;
};

// The analysis sizes nothing the factorization needs for its own precision:
// phase 11 in one precision, phase 23 in the other (the work areas follow
// the factorization), then a solve asked in the first precision keeps the
// factor made.
TEST(StoredFactorPrecisionParts, AnalysisInOnePrecisionFactorizationInTheOther) {
  velquor::test::ThreadsAsRequested parallel;
  const AnalysisPrecisionCase cases[] = {{-2, 0, 1}, {-2, 1, 1}, {-2, 0, 4}, {-2, 1, 4}, {1, 0, 1},
                                         {1, 1, 4},  {11, 0, 4}, {11, 1, 1}};
  for (const AnalysisPrecisionCase& c : cases) {
    const std::string where = "type " + std::to_string(c.type) + " analysed " + std::to_string(c.analysed) +
                              " threads " + std::to_string(c.threads);
    vqsupport::Csr A = c.type == -2 ? grid3d(10, -2, 2.7) : precision_matrix(c.type);
    PrecisionRun r(c.type, A);
    r.s.iparam[ip::threads] = c.threads;
    r.s.iparam[ip::ordering] = 2;
    ASSERT_EQ(r.call(11, c.analysed, 0), 0) << where;
    const int made = 1 - c.analysed;
    ASSERT_EQ(r.call(23, made, 0), 0) << where;
    ASSERT_EQ(r.s.iparam[ip::perturbed_pivots], 0) << where;
    expect_accuracy_of(r.residual(), made == 1, where + ", phase 23");
    const std::vector<double> first = r.x;
    ASSERT_EQ(r.call(33, c.analysed, 0), 0) << where;
    EXPECT_EQ(std::memcmp(r.x.data(), first.data(), first.size() * sizeof(double)), 0) << where;
    // Refined in double, the float factor reaches double accuracy.
    ASSERT_EQ(r.call(33, c.analysed, 10), 0) << where;
    expect_accuracy_of(r.residual(), false, where + ", refined");
  }
}

// With a negative CG/CGS selector a factorization phase keeps a stored
// factor as preconditioner of new values; asked in the other precision it
// makes a new factor in that one instead (a later plain solve then has the
// accuracy of the new factor, not a refactorization in the old precision).
TEST(StoredFactorPrecisionParts, FactorizationAskedInTheOtherPrecisionDoesNotKeepTheStoredFactor) {
  for (int made : {0, 1}) {
    PrecisionRun r(-2, precision_matrix(-2));
    r.s.iparam[ip::cgs] = -31;
    ASSERT_EQ(r.call(12, made, 0), 0);
    ASSERT_EQ(r.call(22, 1 - made, 0), 0);
    r.s.iparam[ip::cgs] = 0;
    ASSERT_EQ(r.call(33, made, 0), 0);
    expect_accuracy_of(r.residual(), made == 0, "made " + std::to_string(made) + ", then asked the other");
  }
}

// Selected inversion works on double factors only: a float factor is
// refused (the values left alone) even when the last call asked for double,
// and a double factor is inverted as on a handle that never held a float
// factor, also as the second matrix number after the first one's float
// factor was made and solved with.
TEST(StoredFactorPrecisionParts, SelectedInversionFollowsTheStoredPrecision) {
  for (int type : {-2, 11}) {
    const vqsupport::Csr A = precision_matrix(type);
    const std::string what = "type " + std::to_string(type);
    // The inverse from a handle with one double factor.
    PrecisionRun ref(type, A);
    ASSERT_EQ(ref.call(12, 0, 0), 0) << what;
    std::vector<double> expected = A.a;
    ASSERT_EQ(ref.s.call(-22, A.n, expected, ref.A.ia, ref.A.ja), 0) << what;

    PrecisionRun r(type, A, 2);
    ASSERT_EQ(r.call(11, 0, 0), 0) << what;
    ASSERT_EQ(r.call(22, 0, 0, 2), 0) << what;
    ASSERT_EQ(r.call(22, 1, 0, 1), 0) << what;
    ASSERT_EQ(r.call(33, 0, 0, 1), 0) << what;  // the float factor, asked in double
    std::vector<double> a = A.a;
    r.s.matrix_number = 1;
    EXPECT_NE(r.s.call(-22, A.n, a, r.A.ia, r.A.ja), 0) << what;
    EXPECT_EQ(std::memcmp(a.data(), A.a.data(), a.size() * sizeof(double)), 0) << what;
    // The float factor is still there to solve with.
    ASSERT_EQ(r.call(33, 0, 0, 1), 0) << what;
    expect_accuracy_of(r.residual(), true, what + ", after the refused inversion");

    r.s.matrix_number = 2;
    r.s.iparam[ip::single_precision] = 1;
    ASSERT_EQ(r.s.call(-22, A.n, a, r.A.ia, r.A.ja), 0) << what;
    EXPECT_EQ(std::memcmp(a.data(), expected.data(), a.size() * sizeof(double)), 0) << what;
  }
}

}  // namespace
