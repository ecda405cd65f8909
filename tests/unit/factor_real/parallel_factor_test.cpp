// Parallel real factorizations through the public entry: every real type
// with the dynamic and the subtree schedule on 1 to 8 threads solves to
// machine precision with the inertia of the known spectrum; the exact-order
// mode gives bitwise-identical solutions for any thread count; failures end
// with -4 in every schedule, within a time bound; a failed factorization
// leaves nothing behind that spoils the next one.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "analysis/analysis_layout.hpp"
#include "analysis/update_tables.hpp"
#include "common/control_words.hpp"
#include "interface/handle.hpp"
#include "schedule/schedule.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;

struct Problem {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

bool symmetric_type(int type) { return type == 2 || type == -2; }

// 7-point Laplacian on a k^3 grid with Dirichlet boundary, diagonal 6 - shift.
// The LU types get convection: the x-neighbours carry -1 -/+ c, so the
// values are unsymmetric on a symmetric pattern.
Problem grid3d(int k, int type, double shift, double convection = 0.0) {
  Problem p;
  p.n = k * k * k;
  const bool upper = symmetric_type(type);
  auto id = [k](int i, int j, int l) { return (i * k + j) * k + l + 1; };
  p.ia.push_back(1);
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      for (int l = 0; l < k; ++l) {
        const int row = id(i, j, l);
        struct Entry {
          int col;
          double v;
        };
        std::vector<Entry> row_entries;
        if (i > 0) row_entries.push_back({id(i - 1, j, l), -1.0 - convection});
        if (j > 0) row_entries.push_back({id(i, j - 1, l), -1.0});
        if (l > 0) row_entries.push_back({id(i, j, l - 1), -1.0});
        row_entries.push_back({row, 6.0 - shift});
        if (l + 1 < k) row_entries.push_back({id(i, j, l + 1), -1.0});
        if (j + 1 < k) row_entries.push_back({id(i, j + 1, l), -1.0});
        if (i + 1 < k) row_entries.push_back({id(i + 1, j, l), -1.0 + convection});
        for (const Entry& e : row_entries) {
          if (upper && e.col < row) continue;
          p.ja.push_back(e.col);
          p.a.push_back(e.v);
        }
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
    }
  }
  return p;
}

// Eigenvalues of the Dirichlet Laplacian on a k^3 grid.
std::vector<double> laplacian_spectrum(int k) {
  std::vector<double> s(static_cast<size_t>(k)), all;
  for (int i = 1; i <= k; ++i) {
    const double t = std::sin(std::numbers::pi * i / (2.0 * (k + 1)));
    s[static_cast<size_t>(i - 1)] = 4.0 * t * t;
  }
  for (double a : s)
    for (double b : s)
      for (double c : s) all.push_back(a + b + c);
  std::sort(all.begin(), all.end());
  return all;
}

// A shift in the middle of the widest gap of the spectrum inside [lo, hi],
// so that the shifted matrix is indefinite but not close to singular.
double shift_in_gap(int k, double lo, double hi) {
  const std::vector<double> e = laplacian_spectrum(k);
  double best = lo, width = 0.0;
  for (size_t i = 1; i < e.size(); ++i) {
    if (e[i - 1] < lo || e[i] > hi) continue;
    if (e[i] - e[i - 1] > width) {
      width = e[i] - e[i - 1];
      best = 0.5 * (e[i] + e[i - 1]);
    }
  }
  return best;
}

// Eigenvalues of the Dirichlet Laplacian above and below `shift`.
struct Inertia {
  int above = 0;
  int below = 0;
  double gap = 1e300;  // distance of the nearest eigenvalue from the shift
};
Inertia laplacian_inertia(int k, double shift) {
  std::vector<double> s(static_cast<size_t>(k));
  for (int i = 1; i <= k; ++i) {
    const double t = std::sin(std::numbers::pi * i / (2.0 * (k + 1)));
    s[static_cast<size_t>(i - 1)] = 4.0 * t * t;
  }
  Inertia r;
  for (double a : s)
    for (double b : s)
      for (double c : s) {
        const double lambda = a + b + c;
        (lambda > shift ? r.above : r.below) += 1;
        r.gap = std::min(r.gap, std::fabs(lambda - shift));
      }
  return r;
}

vqsupport::CsrView<double> view(const Problem& p, int type) {
  return {p.n, p.ia.data(), p.ja.data(), p.a.data(),
          symmetric_type(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
}

std::vector<double> multiply(const Problem& p, int type, const std::vector<double>& x) {
  return vqsupport::multiply(view(p, type), x.data());
}

double scaled_residual(const Problem& p, int type, const std::vector<double>& x, const std::vector<double>& b) {
  return vqsupport::scaled_residual(view(p, type), x.data(), b.data());
}

// One solver session: analysis with `analysis_threads`, then the numerical
// phases with the thread count the caller sets in between.
struct Session {
  velquor::test::ThreadsAsRequested parallel;  // the schedules run even on small problems
  SolverCall s;
  Problem p;
  std::vector<double> b, x;

  Session(Problem prob, int type, int analysis_threads, int schedule, int subtree_solve = 0, int exact = 0)
      : s(type), p(std::move(prob)) {
    s.iparam[ip::use_caller_values] = 1;  // the parameters below, defaults elsewhere
    s.iparam[ip::ordering] = 2;  // nested dissection
    s.iparam[ip::threads] = analysis_threads;
    s.iparam[ip::perturbation] = type == -2 ? 8 : 13;
    s.iparam[ip::scaling] = 0;  // no scaling, no matching: the plain matrix
    s.iparam[ip::matching] = 0;
    s.iparam[ip::pivoting] = 1;  // Bunch-Kaufman for type -2
    s.iparam[ip::schedule] = schedule;
    s.iparam[ip::subtree_solve] = subtree_solve;
    s.iparam[ip::exact_order] = exact;
    std::vector<double> xt(static_cast<size_t>(p.n));
    for (int i = 0; i < p.n; ++i) xt[i] = 1.0 + static_cast<double>(i % 7) / 3.0;
    b = multiply(p, type, xt);
    x.assign(static_cast<size_t>(p.n), 0.0);
  }

  int run(int phase, int threads) {
    s.iparam[ip::threads] = threads;
    std::vector<double> bb = b;
    const int err = s.call(phase, p.n, p.a, p.ia, p.ja, &bb, &x);
    return err;
  }

  velquor::ControlBlock& control() { return *static_cast<velquor::ControlBlock*>(s.handle[velquor::slot::basic]); }
};

// Runs f on a thread of its own and reports whether it returned within the
// limit (a hung factorization leaves its thread behind, not the test run).
bool finishes_within(std::chrono::seconds limit, std::function<void()> f) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> fut = done->get_future();
  std::thread([done, f = std::move(f)] {
    f();
    done->set_value();
  }).detach();
  return fut.wait_for(limit) == std::future_status::ready;
}

// ---------------------------------------------------------------- every type, schedule and thread count

struct ScheduleCase {
  const char* label;
  int type;
  int pivoting;  // iparam(21) for type -2
  int schedule;  // iparam(24)
  int threads;
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.label; }

class ParallelFactorSchedules : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ParallelFactorSchedules, SolveToMachinePrecisionWithTheKnownInertia) {
  const ScheduleCase c = GetParam();
  const int k = 14;  // 2744 unknowns: leaf domains for up to 8 threads
  const double shift = c.type == -2 ? shift_in_gap(k, 0.4, 0.9) : 0.0;
  const Inertia inertia = laplacian_inertia(k, shift);
  ASSERT_GT(inertia.gap, 1e-3);
  if (c.type == -2) ASSERT_GT(inertia.below, 1);
  const double convection = (c.type == 1 || c.type == 11) ? 0.4 : 0.0;
  // A runtime default far above the thread count: the regions must still
  // run with the thread count of the call (their per-thread slices).
  struct DefaultTeam {
    int saved = omp_get_max_threads();
    explicit DefaultTeam(int t) { omp_set_num_threads(t); }
    ~DefaultTeam() { omp_set_num_threads(saved); }
  } team(4 * c.threads + 3);
  Session run(grid3d(k, c.type, shift, convection), c.type, c.threads, c.schedule);
  run.s.iparam[ip::pivoting] = c.pivoting;
  ASSERT_EQ(run.run(11, c.threads), 0);
  const auto built = velquor::comi(run.control(), velquor::ci::update_schedule);
  if (c.threads > 1) {
    const auto expected = c.schedule == 1 ? velquor::UpdateSchedule::subtree : velquor::UpdateSchedule::dynamic;
    EXPECT_EQ(built, static_cast<int>(expected)) << "parts " << velquor::comi(run.control(), velquor::ci::parts);
  }
  ASSERT_EQ(run.run(22, c.threads), 0);
  ASSERT_EQ(run.run(33, c.threads), 0);
  EXPECT_LT(scaled_residual(run.p, c.type, run.x, run.b), 1e-13);
  EXPECT_EQ(run.s.iparam[ip::perturbed_pivots], 0);  // no perturbed pivot
  if (c.type == -2) {
    EXPECT_EQ(run.s.iparam[ip::positive_pivots], inertia.above);
    EXPECT_EQ(run.s.iparam[ip::negative_pivots], inertia.below);
  }
}

std::vector<ScheduleCase> schedule_cases() {
  static std::vector<std::string> labels;
  std::vector<ScheduleCase> cases;
  struct Kind {
    const char* name;
    int type;
    int pivoting;
  };
  const Kind kinds[] = {{"cholesky", 2, 1}, {"ldlt_bk", -2, 1}, {"ldlt_diag", -2, 0}, {"lu", 1, 1}, {"lu_complete", 11, 1}};
  labels.reserve(64);
  for (const Kind& kd : kinds) {
    for (int schedule : {0, 1}) {
      for (int threads : {1, 2, 4, 8}) {
        labels.push_back(std::string(kd.name) + (schedule == 0 ? "_dynamic_" : "_subtree_") + std::to_string(threads) +
                         "threads");
        cases.push_back(ScheduleCase{labels.back().c_str(), kd.type, kd.pivoting, schedule, threads});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(All, ParallelFactorSchedules, testing::ValuesIn(schedule_cases()),
                         [](const testing::TestParamInfo<ScheduleCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------- the test matrices

struct DataCase {
  const char* name;
  int type;
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name << " type " << c.type; }

class ParallelFactorData : public testing::TestWithParam<DataCase> {};

// Every matrix of the sequential kernels' tests, on 2, 4 and 8 threads with
// either schedule: the residual of the sequential kernels, and the same
// perturbed-pivot and inertia counts.
TEST_P(ParallelFactorData, SolveLikeTheSequentialKernels) {
  const DataCase c = GetParam();
  const bool sym = symmetric_type(c.type);
  const vqsupport::Csr A = vqsupport::read_test_matrix(std::string(c.name) + ".mtx",
                                                        sym ? vqsupport::Layout::upper : vqsupport::Layout::full);
  Problem p;
  p.n = A.n;
  p.ia.assign(A.ia.begin(), A.ia.end());
  p.ja.assign(A.ja.begin(), A.ja.end());
  p.a.assign(A.a.begin(), A.a.end());
  const velquor::test::ThreadsAsRequested parallel;  // the schedules run even on small problems
  auto solve = [&](int threads, int schedule, std::array<int, 64>& iparam) {
    SolverCall s(c.type);  // the defaults of the type (matching and scaling where they apply)
    s.iparam[ip::threads] = threads;
    s.iparam[ip::schedule] = schedule;
    std::vector<double> xt(static_cast<size_t>(p.n));
    for (int i = 0; i < p.n; ++i) xt[i] = 1.0 + static_cast<double>(i % 7) / 3.0;
    std::vector<double> b = multiply(p, c.type, xt), bb = b, x(static_cast<size_t>(p.n), 0.0);
    Problem q = p;
    EXPECT_EQ(s.call(13, q.n, q.a, q.ia, q.ja, &bb, &x), 0) << threads << " threads";
    iparam = s.iparam;
    return scaled_residual(p, c.type, x, b);
  };
  std::array<int, 64> ref{};
  const double ref_residual = solve(1, 0, ref);
  EXPECT_LT(ref_residual, 1e-12);
  for (int schedule : {0, 1}) {
    for (int threads : {2, 4, 8}) {
      std::array<int, 64> got{};
      EXPECT_LT(solve(threads, schedule, got), 1e-12) << threads << " threads, schedule " << schedule;
      EXPECT_EQ(got[ip::perturbed_pivots], ref[ip::perturbed_pivots]) << threads << " threads, schedule " << schedule;
      if (sym) {
        EXPECT_EQ(got[ip::positive_pivots], ref[ip::positive_pivots]) << threads << " threads, schedule " << schedule;
        EXPECT_EQ(got[ip::negative_pivots], ref[ip::negative_pivots]) << threads << " threads, schedule " << schedule;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, ParallelFactorData,
    testing::Values(DataCase{"bcsstk01", 2}, DataCase{"bcsstk01", -2}, DataCase{"494_bus", 2}, DataCase{"494_bus", -2},
                    DataCase{"bcsstk02", -2}, DataCase{"sherman1", -2}, DataCase{"tumorAntiAngiogenesis_2", -2},
                    DataCase{"cage5", 1}, DataCase{"cage5", 11}, DataCase{"recirc_flow", 1},
                    DataCase{"recirc_flow", 11}, DataCase{"orsirr_1", 1}, DataCase{"orsirr_1", 11},
                    DataCase{"g20", 11}, DataCase{"arc130", 11}, DataCase{"fs_183_6", 11}, DataCase{"west0067", 11},
                    DataCase{"b1_ss", 11}),
    [](const testing::TestParamInfo<DataCase>& i) {
      return std::string(i.param.name) + (i.param.type < 0 ? "_type_m" : "_type_") + std::to_string(std::abs(i.param.type));
    });

// ---------------------------------------------------------------- same analysis, any thread count

// One analysis on 8 threads, factorizations on 1 to 8: the counts the
// kernels report do not depend on the thread count, and neither does the
// Schur block.
TEST(ParallelFactorCounts, AgreeWithTheSequentialKernelOnTheSameAnalysis) {
  for (int schedule : {0, 1}) {
    const int k = 13;
    const double shift = shift_in_gap(k, 0.4, 0.9);
    const Inertia inertia = laplacian_inertia(k, shift);
    ASSERT_GT(inertia.gap, 1e-3);
    Session run(grid3d(k, -2, shift), -2, 8, schedule);
    run.s.iparam[ip::schur_size] = 30;  // Schur block of the last 30 unknowns
    ASSERT_EQ(run.run(11, 8), 0);
    int schur_entries = -1;
    for (int threads : {1, 2, 4, 8}) {
      ASSERT_EQ(run.run(12, threads), 0) << threads;
      if (schur_entries < 0) schur_entries = run.s.iparam[ip::schur_entries];
      EXPECT_EQ(run.s.iparam[ip::schur_entries], schur_entries) << threads;
      EXPECT_GT(schur_entries, 0);
      // The Schur block is not factored: 30 eigenvalues fewer in the count.
      EXPECT_EQ(run.s.iparam[ip::positive_pivots] + run.s.iparam[ip::negative_pivots], run.p.n - 30) << threads;
      EXPECT_EQ(run.s.iparam[ip::perturbed_pivots], 0) << threads;
    }
  }
}

// The work arrays are sized for the thread count of the analysis and the
// tables for its schedule: a factorization that asks for more threads or
// for the other schedule still factors correctly (with at most the
// analysis's threads, with the tables the analysis built).
TEST(ParallelFactorCounts, ThreadsAndScheduleOfTheAnalysisBoundTheFactorization) {
  struct Case {
    int analysis_threads, threads, analysis_schedule, schedule;
  };
  for (const Case c : {Case{2, 8, 1, 1}, Case{2, 8, 0, 0}, Case{1, 4, 1, 1}, Case{8, 8, 1, 0}, Case{8, 8, 0, 1}}) {
    for (int type : {2, -2, 11}) {
      Session run(grid3d(13, type, type == -2 ? shift_in_gap(13, 0.4, 0.9) : 0.0, type == 11 ? 0.3 : 0.0), type,
                  c.analysis_threads, c.analysis_schedule);
      ASSERT_EQ(run.run(11, c.analysis_threads), 0);
      run.s.iparam[ip::schedule] = c.schedule;
      ASSERT_EQ(run.run(22, c.threads), 0) << c.analysis_threads << " " << c.threads << " type " << type;
      ASSERT_EQ(run.run(33, c.threads), 0);
      EXPECT_LT(scaled_residual(run.p, type, run.x, run.b), 1e-13)
          << c.analysis_threads << " " << c.threads << " type " << type;
    }
  }
}

// ---------------------------------------------------------------- exact order

TEST(ParallelFactorExactOrder, SolutionsAreBitwiseIdenticalForAnyThreadCount) {
  const int k = 13;
  const double shift = shift_in_gap(k, 1.5, 2.5);  // indefinite: 2x2 pivots and interchanges happen
  Session run(grid3d(k, -2, shift), -2, 8, 1, 1, 1);
  ASSERT_EQ(run.run(11, 8), 0);
  ASSERT_EQ(velquor::comi(run.control(), velquor::ci::update_schedule),
            static_cast<int>(velquor::UpdateSchedule::subtree));
  ASSERT_EQ(velquor::comi(run.control(), velquor::ci::exact_order), 1);
  std::vector<double> first;
  int pos = -1, neg = -1, pert = -1;
  for (int threads : {2, 4, 8, 3, 8, 2}) {
    ASSERT_EQ(run.run(23, threads), 0) << threads;
    EXPECT_LT(scaled_residual(run.p, -2, run.x, run.b), 1e-12);
    if (first.empty()) {
      first = run.x;
      pos = run.s.iparam[ip::positive_pivots];
      neg = run.s.iparam[ip::negative_pivots];
      pert = run.s.iparam[ip::perturbed_pivots];
      continue;
    }
    EXPECT_EQ(std::memcmp(first.data(), run.x.data(), first.size() * sizeof(double)), 0) << threads << " threads";
    EXPECT_EQ(run.s.iparam[ip::positive_pivots], pos);
    EXPECT_EQ(run.s.iparam[ip::negative_pivots], neg);
    EXPECT_EQ(run.s.iparam[ip::perturbed_pivots], pert);
  }
}

// ---------------------------------------------------------------- two handles at once

// Two handles used at once from two threads, each factorizing and solving
// on a team of its own (each handle's helper threads): both solve to
// machine precision every time; nothing is shared between them.
TEST(ParallelFactorHandles, TwoHandlesFactorAndSolveInTwoThreadsAtOnce) {
  struct Job {
    int type;
    int schedule;
    int error = 0;
    double worst = 0.0;
  };
  std::array<Job, 2> jobs = {Job{-2, 1}, Job{11, 0}};
  auto work = [](Job& j) {
    Session run(grid3d(12, j.type, j.type == -2 ? 0.3 : 0.0, j.type == 11 ? 0.4 : 0.0), j.type, 3, j.schedule);
    j.error = run.run(11, 3);
    for (int rep = 0; rep < 6 && j.error == 0; ++rep) {
      j.error = run.run(23, rep % 2 == 0 ? 3 : 2);
      j.worst = std::max(j.worst, scaled_residual(run.p, j.type, run.x, run.b));
    }
  };
  std::thread other(work, std::ref(jobs[1]));
  work(jobs[0]);
  other.join();
  for (const Job& j : jobs) {
    EXPECT_EQ(j.error, 0) << "type " << j.type;
    EXPECT_LT(j.worst, 1e-12) << "type " << j.type;
  }
}

// ---------------------------------------------------------------- failures

struct FailureCase {
  const char* label;
  int type;
  int schedule;
  int exact;
  int threads;
  bool small_temp;  // shrink the update buffer instead of spoiling the matrix
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class ParallelFactorFailures : public testing::TestWithParam<FailureCase> {};

// A matrix that is not positive definite (type 2), an exactly singular one
// (type 1), or an update buffer too small for the updates (every type):
// the factorization ends with -4 and every thread leaves the region.
TEST_P(ParallelFactorFailures, EndWithMinusFourWithoutHanging) {
  const FailureCase c = GetParam();
  auto session = std::make_shared<Session>(grid3d(12, c.type, 0.0, c.type == 1 ? 0.3 : 0.0), c.type, c.threads,
                                            c.schedule, c.exact, c.exact);
  Session& run = *session;
  ASSERT_EQ(run.run(11, c.threads), 0);
  if (c.small_temp) {
    // Room for the smallest updates only: the first product formed in the
    // buffer finds it too small.
    velquor::comi(run.control(), velquor::ci::temp_length) = 2;
  } else if (c.type == 2) {
    run.p.a[run.p.ia[run.p.n / 3] - 1] = -50.0;  // one negative diagonal entry
  } else {
    // A zero row: some diagonal block becomes exactly singular.
    const int row = run.p.n / 3;
    for (int q = run.p.ia[row] - 1; q < run.p.ia[row + 1] - 1; ++q) run.p.a[q] = 0.0;
  }
  auto error = std::make_shared<int>(0);
  const int threads = c.threads;
  const bool finished = finishes_within(std::chrono::seconds(30), [session, error, threads] {
    *error = session->run(22, threads);
  });
  ASSERT_TRUE(finished) << "the factorization did not return";
  EXPECT_EQ(*error, -4);
}

std::vector<FailureCase> failure_cases() {
  static std::vector<std::string> labels;
  labels.reserve(64);
  std::vector<FailureCase> cases;
  auto add = [&](const std::string& name, int type, int schedule, int exact, int threads, bool small) {
    labels.push_back(name + "_" + std::to_string(threads) + "threads");
    cases.push_back(FailureCase{labels.back().c_str(), type, schedule, exact, threads, small});
  };
  for (int threads : {2, 4, 8}) {
    add("not_spd_dynamic", 2, 0, 0, threads, false);
    add("not_spd_subtree", 2, 1, 0, threads, false);
    add("singular_lu_dynamic", 1, 0, 0, threads, false);
    add("singular_lu_subtree", 1, 1, 0, threads, false);
    add("small_temp_cholesky_subtree", 2, 1, 0, threads, true);
    add("small_temp_ldlt_dynamic", -2, 0, 0, threads, true);
    add("small_temp_ldlt_exact", -2, 1, 1, threads, true);
    add("small_temp_lu_complete_subtree", 11, 1, 0, threads, true);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(All, ParallelFactorFailures, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.label); });

// A failed subtree factorization can leave sources in the lists of its
// parts; the next factorization of the same analysis must not see them.
TEST(ParallelFactorFailures, NextFactorizationAfterAFailureIsClean) {
  for (int schedule : {0, 1}) {
    Session run(grid3d(13, 2, 0.0), 2, 8, schedule);
    ASSERT_EQ(run.run(11, 8), 0);
    const std::vector<double> good = run.p.a;
    for (int row : {100, 900, 1500}) run.p.a[run.p.ia[row] - 1] = -40.0;
    EXPECT_EQ(run.run(22, 8), -4);
    run.p.a = good;
    ASSERT_EQ(run.run(22, 8), 0) << "schedule " << schedule;
    ASSERT_EQ(run.run(33, 8), 0);
    EXPECT_LT(scaled_residual(run.p, 2, run.x, run.b), 1e-13);
  }
}

// The team a factorization takes follows its work, never above the
// caller's count: an arrow matrix (every column updates the last one, a
// few hundred thousand operations) and a tiny problem stay on one thread;
// a few large supernodes or a wide tree of billions of operations take
// every thread the caller gives; a tree of many small supernodes (a 2D
// grid, where each thread more adds contention to every small call) takes
// a few threads, not eight.
TEST(ThreadChoice, FollowsWhatTheWorkCanFeed) {
  struct Tree {
    const char* label;
    std::vector<velquor::i32> nmod;
    double gigaflops;
    bool feeds_a_team;
    int most_of_8 = 8;  // the team a caller count of 8 gets, when it feeds one
    int least_of_8 = 8;
    velquor::i32 parts = 0;  // subtree schedule with this many parts below 20 separators (0: dynamic)
  };
  auto arrow = [](velquor::i32 n) {
    std::vector<velquor::i32> m(static_cast<std::size_t>(n), 1);
    m.front() = 0;
    m.back() = n - 1;
    return m;
  };
  const std::vector<Tree> trees = {
      {"arrow of 46,500 rows", arrow(46498), 4.65e-4, false},
      {"ten columns", std::vector<velquor::i32>(10, 1), 1e-6, false},
      {"one dense block of 4000", {0}, 2.1e1, true},
      {"wide tree, 3D grid of 60^3", std::vector<velquor::i32>(20000, 12), 1.9e2, true},
      {"small supernodes, 2D grid of 300^2", std::vector<velquor::i32>(67000, 4), 0.36, true, 4, 2, 8},
  };
  for (const Tree& t : trees) {
    velquor::SymbolicFactor sf;
    sf.nsuper = static_cast<velquor::i32>(t.nmod.size());
    sf.nmod = t.nmod.data();
    sf.operations = t.gigaflops;
    std::vector<velquor::i32> xpart;
    if (t.parts > 0) {
      // Equal parts, then the 20 separators on top.
      const velquor::i32 below = sf.nsuper - 20;
      for (velquor::i32 p = 0; p < t.parts; ++p) {
        xpart.push_back(p * below / t.parts + 1);
        xpart.push_back((p + 1) * below / t.parts);
      }
      xpart.push_back(below + 1);
      xpart.push_back(sf.nsuper);
      sf.tables.built = velquor::UpdateSchedule::subtree;
      sf.tables.parts = t.parts;
      sf.tables.xpart = xpart.data();
    }
    for (const velquor::i32 caller : {0, 1, 2, 8}) {
      const velquor::i32 used = velquor::useful_threads(sf, caller);
      EXPECT_GE(used, 1) << t.label << ", caller " << caller;
      EXPECT_LE(used, std::max(caller, 1)) << t.label << ", caller " << caller;
      const int given = std::max(caller, 1);
      const int lo = !t.feeds_a_team ? 1 : (caller == 8 ? t.least_of_8 : given);
      const int hi = !t.feeds_a_team ? 1 : (caller == 8 ? t.most_of_8 : given);
      EXPECT_GE(used, lo) << t.label << ", caller " << caller;
      EXPECT_LE(used, hi) << t.label << ", caller " << caller;
    }
  }
}

}  // namespace
