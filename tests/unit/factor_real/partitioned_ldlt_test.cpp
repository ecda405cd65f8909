// The partitioned LDL^T factorization and solve (iparam(51), iparam(52))
// through the public entry and through its kernels: residuals, inertia and
// log-determinant as the ordinary mode, bitwise-equal factors from two
// runs, the order of the pairwise sums, the one-right-hand-side solve
// against the ordinary one (also in its forward and backward halves), the
// several-right-hand-side bypass, a matrix without global separators, and
// the cases where the mode is dropped.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "analysis/analysis_layout.hpp"
#include "analysis/update_tables.hpp"
#include "common/control_words.hpp"
#include "factor_real/partitioned.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;

struct Problem {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// 7-point Laplacian on an nx x ny x nz grid, diagonal 6 - shift, upper triangle.
Problem grid3d(int nx, int ny, int nz, double shift) {
  Problem p;
  p.n = nx * ny * nz;
  auto id = [&](int i, int j, int l) { return (i * ny + j) * nz + l + 1; };
  p.ia.push_back(1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int l = 0; l < nz; ++l) {
        const int row = id(i, j, l);
        p.ja.push_back(row);
        p.a.push_back(6.0 - shift);
        if (l + 1 < nz) {
          p.ja.push_back(id(i, j, l + 1));
          p.a.push_back(-1.0);
        }
        if (j + 1 < ny) {
          p.ja.push_back(id(i, j + 1, l));
          p.a.push_back(-1.0);
        }
        if (i + 1 < nx) {
          p.ja.push_back(id(i + 1, j, l));
          p.a.push_back(-1.0);
        }
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
  return p;
}

// Eigenvalues of the Dirichlet Laplacian on a k^3 grid above and below a
// shift placed in the middle of the widest gap inside [lo, hi].
struct Spectrum {
  double shift = 0.0;
  int above = 0;
  int below = 0;
};
Spectrum shifted_spectrum(int k, double lo, double hi) {
  std::vector<double> s, all;
  for (int i = 1; i <= k; ++i) {
    const double t = std::sin(std::numbers::pi * i / (2.0 * (k + 1)));
    s.push_back(4.0 * t * t);
  }
  for (double a : s)
    for (double b : s)
      for (double c : s) all.push_back(a + b + c);
  std::sort(all.begin(), all.end());
  Spectrum r;
  double width = 0.0;
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i - 1] < lo || all[i] > hi) continue;
    if (all[i] - all[i - 1] > width) {
      width = all[i] - all[i - 1];
      r.shift = 0.5 * (all[i] + all[i - 1]);
    }
  }
  for (double e : all) (e > r.shift ? r.above : r.below) += 1;
  return r;
}

std::vector<double> multiply(const Problem& p, const std::vector<double>& x) {
  std::vector<double> y(static_cast<size_t>(p.n), 0.0);
  for (int i = 0; i < p.n; ++i)
    for (int q = p.ia[i] - 1; q < p.ia[i + 1] - 1; ++q) {
      const int j = p.ja[q] - 1;
      y[i] += p.a[q] * x[j];
      if (j != i) y[j] += p.a[q] * x[i];
    }
  return y;
}

double scaled_residual(const Problem& p, const std::vector<double>& x, const std::vector<double>& b) {
  return vqsupport::scaled_residual<double>({p.n, p.ia.data(), p.ja.data(), p.a.data(), vqsupport::Mirror::symmetric},
                                            x.data(), b.data());
}

Problem from_file(const std::string& name) {
  const vqsupport::Csr A = vqsupport::read_test_matrix(name, vqsupport::Layout::upper);
  return Problem{A.n, A.ia, A.ja, A.a};
}

// One session of type -2: analysis, factorization, solves, with the
// partitioned mode as asked.
struct Session {
  SolverCall s{-2};
  Problem p;
  std::vector<double> b, x;

  Session(Problem prob, int partitioned, int parts, int threads, int pivoting = 1, int scaling = 0)
      : p(std::move(prob)) {
    s.iparam[0] = 1;
    s.iparam[1] = 2;  // nested dissection
    s.iparam[2] = threads;
    s.iparam[9] = 8;
    s.iparam[10] = scaling;
    s.iparam[12] = scaling;
    s.iparam[20] = pivoting;
    s.iparam[50] = partitioned;
    s.iparam[51] = parts;
    std::vector<double> xt(static_cast<size_t>(p.n));
    for (int i = 0; i < p.n; ++i) xt[i] = 1.0 + static_cast<double>(i % 7) / 3.0;
    b = multiply(p, xt);
    x.assign(static_cast<size_t>(p.n), 0.0);
  }

  int call(int phase) {
    std::vector<double> bb = b;
    return s.call(phase, p.n, p.a, p.ia, p.ja, &bb, &x);
  }
  velquor::ControlBlock& control() { return *static_cast<velquor::ControlBlock*>(s.handle[velquor::slot::basic]); }
  bool partitioned_in_force() { return velquor::comi(control(), velquor::ci::partition_mode) != 0; }
};


void fill_xt(std::vector<double>& b, const Problem& p) {
  std::vector<double> xt(static_cast<size_t>(p.n));
  for (int i = 0; i < p.n; ++i) xt[i] = 1.0 + static_cast<double>(i % 7) / 3.0;
  b = multiply(p, xt);
}

// Largest difference relative to the largest entry of v.
double max_relative_difference(const std::vector<double>& u, const std::vector<double>& v) {
  return vqsupport::relative_difference(v, u);
}

// ------------------------------------------------------------- the symmetric matrices

struct MatrixCase {
  const char* label;
  const char* file;  // nullptr: the shifted 14^3 Laplacian
  int threads;
  int pivoting;      // iparam(21)
};
void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.label; }

Problem problem_of(const MatrixCase& c) {
  if (c.file == nullptr) return grid3d(14, 14, 14, shifted_spectrum(14, 0.4, 0.9).shift);
  return from_file(c.file);
}

class PartitionedMatrices : public testing::TestWithParam<MatrixCase> {};

// Residual and inertia as the ordinary mode on the same matrix; the grid,
// whose ordering always gives the partition, must run the partitioned kernels.
TEST_P(PartitionedMatrices, SolveAndInertiaAsTheOrdinaryMode) {
  const MatrixCase c = GetParam();
  Session ordinary(problem_of(c), 0, 1, c.threads, c.pivoting);
  ASSERT_EQ(ordinary.call(13), 0);
  const double r0 = scaled_residual(ordinary.p, ordinary.x, ordinary.b);

  Session part(problem_of(c), 1, 2, c.threads, c.pivoting);
  ASSERT_EQ(part.call(11), 0);
  EXPECT_EQ(part.s.iparam[50], 2);  // iparam(51) = 1 is kept as 2
  if (c.file == nullptr) EXPECT_TRUE(part.partitioned_in_force());
  ASSERT_EQ(part.call(23), 0);
  const double r = scaled_residual(part.p, part.x, part.b);
  EXPECT_LT(r, std::max(1e-12, 10.0 * r0)) << "ordinary " << r0;
  if (ordinary.s.iparam[13] == 0 && part.s.iparam[13] == 0) {
    EXPECT_EQ(part.s.iparam[21], ordinary.s.iparam[21]);
    EXPECT_EQ(part.s.iparam[22], ordinary.s.iparam[22]);
  }
  if (c.file == nullptr) {
    const Spectrum sp = shifted_spectrum(14, 0.4, 0.9);
    EXPECT_EQ(part.s.iparam[13], 0);
    EXPECT_EQ(part.s.iparam[21], sp.above);
    EXPECT_EQ(part.s.iparam[22], sp.below);
  }
}

std::vector<MatrixCase> matrix_cases() {
  return {
      {"grid_T2_BunchKaufman", nullptr, 2, 1},
      {"grid_T2_diagonal", nullptr, 2, 0},
      {"grid_T4_BunchKaufman", nullptr, 4, 1},
      {"grid_T4_diagonal", nullptr, 4, 0},
      {"bcsstk01_T2", "bcsstk01.mtx", 2, 1},
      {"bcsstk02_T2", "bcsstk02.mtx", 2, 0},
      {"bus494_T2", "494_bus.mtx", 2, 1},
      {"bus494_T4", "494_bus.mtx", 4, 0},
      {"mesh1e1_T2", "mesh1e1.mtx", 2, 1},
      {"sherman1_T2", "sherman1.mtx", 2, 1},
      {"tumor_T4", "tumorAntiAngiogenesis_2.mtx", 4, 1},
  };
}
INSTANTIATE_TEST_SUITE_P(All, PartitionedMatrices, testing::ValuesIn(matrix_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------- determinant, repeatability, threads

// With matching and scaling on, the log-determinant includes the scaling's
// share; the partitioned factor must give the ordinary value.
TEST(PartitionedLdlt, LogDeterminantWithScalingEqualsTheOrdinaryOne) {
  const Problem p = grid3d(12, 12, 12, shifted_spectrum(12, 0.4, 0.9).shift);
  Problem q = p;
  for (size_t k = 0; k < q.a.size(); ++k) q.a[k] *= 1.0 + 0.5 * std::sin(static_cast<double>(k));  // uneven rows
  double logdet[2] = {0.0, 0.0};
  for (int mode = 0; mode < 2; ++mode) {
    Session s(q, mode, mode == 0 ? 1 : 2, 2, 1, 1);
    s.s.iparam[32] = 1;
    ASSERT_EQ(s.call(12), 0);
    if (mode == 1) EXPECT_TRUE(s.partitioned_in_force());
    logdet[mode] = s.s.dparam[32];
  }
  EXPECT_NE(logdet[0], 0.0);
  EXPECT_NEAR(logdet[1], logdet[0], 1e-10 * std::fabs(logdet[0]));
}

// Two factorizations with the same thread count give the same factor: the
// solutions, pivot counts and log-determinants agree bit for bit, also when
// the factorization runs with fewer threads than the partition was built
// for.
TEST(PartitionedLdlt, RepeatedFactorizationsAreBitwiseEqual) {
  const Problem p = grid3d(16, 16, 16, shifted_spectrum(16, 0.4, 0.9).shift);
  for (int threads : {4, 2}) {
    Session s(p, 1, 2, 4);
    s.s.iparam[32] = 1;
    s.s.iparam[7] = 0;
    ASSERT_EQ(s.call(11), 0);
    ASSERT_TRUE(s.partitioned_in_force());
    s.s.iparam[2] = threads;
    ASSERT_EQ(s.call(23), 0);
    const std::vector<double> x1 = s.x;
    const double d1 = s.s.dparam[32];
    const int pos = s.s.iparam[21];
    for (int again = 0; again < 2; ++again) {
      std::fill(s.x.begin(), s.x.end(), 0.0);
      ASSERT_EQ(s.call(23), 0);
      EXPECT_EQ(std::memcmp(s.x.data(), x1.data(), x1.size() * sizeof(double)), 0) << threads;
      EXPECT_EQ(s.s.dparam[32], d1) << threads;
      EXPECT_EQ(s.s.iparam[21], pos);
    }
    EXPECT_LT(scaled_residual(s.p, s.x, s.b), 1e-12) << threads;
  }
}

// Four parts: two levels of the pairwise sum in the factorization and in
// the solve.
TEST(PartitionedLdlt, FourPartsSolveWithTheKnownInertia) {
  const Spectrum sp = shifted_spectrum(16, 0.4, 0.9);
  for (int pivoting : {0, 1}) {
    Session s(grid3d(16, 16, 16, sp.shift), 1, 4, 2, pivoting);
    ASSERT_EQ(s.call(11), 0);
    ASSERT_TRUE(s.partitioned_in_force());
    EXPECT_EQ(velquor::comi(s.control(), velquor::ci::partition_nodes), 4);
    ASSERT_EQ(s.call(23), 0);
    EXPECT_LT(scaled_residual(s.p, s.x, s.b), 1e-12) << pivoting;
    EXPECT_EQ(s.s.iparam[21], sp.above);
    EXPECT_EQ(s.s.iparam[22], sp.below);
  }
}

// ------------------------------------------------------------- the solve

// The one-right-hand-side partitioned solve against the ordinary kernel for
// several right-hand sides (nb = 2 bypasses the partitioned solve) on the
// same factor, and the solve in two halves (iparam(26) = 1, then 2).
TEST(PartitionedLdlt, OneRightHandSideSolveAgreesWithTheOrdinarySolves) {
  const Problem p = grid3d(14, 14, 14, shifted_spectrum(14, 0.4, 0.9).shift);
  Session s(p, 1, 2, 2);
  s.s.iparam[7] = 0;
  ASSERT_EQ(s.call(12), 0);
  ASSERT_TRUE(s.partitioned_in_force());
  ASSERT_EQ(s.s.iparam[13], 0);
  ASSERT_EQ(s.call(33), 0);
  const std::vector<double> one = s.x;
  EXPECT_EQ(s.s.iparam[6], 0);  // no refinement step
  EXPECT_LT(scaled_residual(p, one, s.b), 1e-12);

  // nb = 2: the ordinary several-right-hand-side kernel.
  std::vector<double> b2 = s.b, x2(2 * static_cast<size_t>(p.n), 0.0);
  b2.insert(b2.end(), s.b.begin(), s.b.end());
  s.s.nb = 2;
  ASSERT_EQ(s.s.call(33, p.n, s.p.a, s.p.ia, s.p.ja, &b2, &x2), 0);
  s.s.nb = 1;
  for (int col = 0; col < 2; ++col) {
    std::vector<double> xc(x2.begin() + col * p.n, x2.begin() + (col + 1) * p.n);
    EXPECT_LT(max_relative_difference(one, xc), 1e-12) << col;
  }

  // Forward half, then the diagonal and backward half on its result.
  std::vector<double> half = s.b, mid(static_cast<size_t>(p.n), 0.0), full(static_cast<size_t>(p.n), 0.0);
  s.s.iparam[25] = 1;
  ASSERT_EQ(s.s.call(33, p.n, s.p.a, s.p.ia, s.p.ja, &half, &mid), 0);
  s.s.iparam[25] = 2;
  ASSERT_EQ(s.s.call(33, p.n, s.p.a, s.p.ia, s.p.ja, &mid, &full), 0);
  EXPECT_LT(max_relative_difference(full, one), 1e-12);
}

// ------------------------------------------------------------- the pairwise sum

// Slices of 1e16-sized values cancel differently in every order: the sum
// must be the pairwise tree (0,1), (2,3), then (0,2); with 3 slices (0,1),
// then (0,2), slice 2 entering unchanged at the second level.
TEST(PartitionedLdlt, SlicesAreSummedInThePairwiseOrder) {
  const double big = 1e16;
  struct Case {
    std::vector<double> values;  // one value per slice
    double expected;
  };
  const Case cases[] = {
      {{1.0, big, -big, 1.0}, (1.0 + big) + (-big + 1.0)},  // 0 (sequential order: 1)
      {{big, -big, 1.0}, (big + -big) + 1.0},               // 1
      {{1.0, big, -big}, (1.0 + big) + -big},               // 0
      {{2.0}, 2.0},
  };
  for (const Case& c : cases) {
    for (int team : {1, 3}) {
      const int P = static_cast<int>(c.values.size());
      const int len = 5;
      std::vector<double> slices(static_cast<size_t>(P) * len);
      for (int p = 0; p < P; ++p)
        for (int i = 0; i < len; ++i) slices[p * len + i] = c.values[p];
      velquor::pairwise_slice_sum(slices.data(), len, P, team);
      for (int i = 0; i < len; ++i) EXPECT_EQ(slices[i], c.expected) << P << " slices, team " << team;
      if (P == 3) EXPECT_EQ(slices[2 * len], c.values[2]);  // carried, not summed into
    }
  }
  EXPECT_NE((1.0 + big) + (-big + 1.0), ((1.0 + big) + -big) + 1.0);
}

// Two grids without coupling: the parts need no global separator.
TEST(PartitionedLdlt, MatrixWithoutGlobalSeparatorsFactors) {
  const Problem g = grid3d(10, 10, 10, shifted_spectrum(10, 0.4, 0.9).shift);
  Problem p;
  p.n = 2 * g.n;
  p.ia = g.ia;
  p.ja = g.ja;
  p.a = g.a;
  const int nnz = static_cast<int>(g.ja.size());
  for (int i = 1; i <= g.n; ++i) p.ia.push_back(g.ia[i] + nnz);
  for (int j : g.ja) p.ja.push_back(j + g.n);
  p.a.insert(p.a.end(), g.a.begin(), g.a.end());
  Session s(p, 1, 2, 2);
  ASSERT_EQ(s.call(11), 0);
  EXPECT_TRUE(s.partitioned_in_force());
  EXPECT_EQ(velquor::comi(s.control(), velquor::ci::top_separator_size), 0);
  ASSERT_EQ(s.call(23), 0);
  EXPECT_LT(scaled_residual(s.p, s.x, s.b), 1e-12);
}

// The kernels of the mode are entries of the shared library.
TEST(PartitionedLdlt, KernelsAreExported) {
  void* lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr);
  for (const char* name : {"blkldl_risc_mpptest_velquor_", "blkldl_risc_mpptest_velquorl_",
                           "blkldl_risc_mpptest_velquorg_", "blkldlslvs1_mpptest_velquor_", "blkldlslvs1_mppl_",
                           "blkldlslvs1_mppg_"}) {
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
}

// An update buffer too small for the updates: the factorization of the
// first part fails, no later part or separator is factored, the call ends
// with -4 and every thread leaves; the next factorization with the buffer
// restored starts clean and succeeds.
TEST(PartitionedLdlt, FailedPartEndsWithMinusFourAndTheNextFactorizationIsClean) {
  auto session = std::make_shared<Session>(grid3d(12, 12, 12, 0.3), 1, 2, 4);
  Session& s = *session;
  ASSERT_EQ(s.call(11), 0);
  ASSERT_TRUE(s.partitioned_in_force());
  const int kept = velquor::comi(s.control(), velquor::ci::temp_length);
  velquor::comi(s.control(), velquor::ci::temp_length) = 2;
  auto error = std::make_shared<int>(0);
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([session, error, done] {
    *error = session->call(22);
    done->set_value();
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the factorization hangs";
  EXPECT_EQ(*error, -4);
  velquor::comi(s.control(), velquor::ci::temp_length) = kept;
  ASSERT_EQ(s.call(23), 0);
  EXPECT_LT(scaled_residual(s.p, s.x, s.b), 1e-12);
}

// ------------------------------------------------------------- dropped modes

// A Schur block and the partitioned mode do not combine: the ordinary
// factorization runs, and the statistics say so.
TEST(PartitionedLdlt, SchurComplementSwitchesThePartitionedModeOff) {
  const Problem p = grid3d(10, 10, 10, 0.0);
  Session s(p, 1, 2, 2);
  s.s.iparam[37] = 20;
  s.s.message_level = 1;
  testing::internal::CaptureStdout();
  const int error = s.call(12);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(error, 0);
  EXPECT_FALSE(s.partitioned_in_force());
  EXPECT_EQ(velquor::comi(s.control(), velquor::ci::partitioned), 0);
  EXPECT_GT(s.s.iparam[38], 0);  // the Schur block was left unfactored
  EXPECT_NE(out.find("Partitioned factorization off"), std::string::npos);
}

// One thread with one part keeps the ordinary mode, as the input check says.
TEST(PartitionedLdlt, OneThreadAndOnePartIsTheOrdinaryMode) {
  Session s(grid3d(8, 8, 8, 0.0), 1, 1, 1);
  ASSERT_EQ(s.call(13), 0);
  EXPECT_EQ(s.s.iparam[50], 0);
  EXPECT_EQ(s.s.iparam[51], 1);
  EXPECT_FALSE(s.partitioned_in_force());
  EXPECT_LT(scaled_residual(s.p, s.x, s.b), 1e-12);
}

}  // namespace
