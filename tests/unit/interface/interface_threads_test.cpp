// The caller's thread count for one call: the team of every region, the
// BLAS thread count, and the caller's own settings given back afterwards.
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "../support/iparam_index.hpp"
#include "common/blas_lapack.hpp"
#include "common/threads.hpp"
#include "common/vector_helpers.hpp"
#include "generators.hpp"
#include "interface/handle.hpp"
#include "schedule/crew.hpp"
#include "solver_fixture.hpp"

namespace {

/// Largest team seen by the bodies of a vector operation over n entries.
int largest_team(long n) {
  std::atomic<int> largest{0};
  velquor::par_static<long>(n, [&](long, long) {
    const int t = omp_get_num_threads();
    int seen = largest.load();
    while (t > seen && !largest.compare_exchange_weak(seen, t)) {
    }
  });
  return largest.load();
}

// (The teams are at most the CPUs the process may run on.)
TEST(Threads, VectorRegionsTakeTheScopedCount) {
  const long n = 10 * velquor::parallel_threshold;
  const auto capped = [](int t) { return std::min(t, velquor::process_cpus()); };
  {
    const velquor::ThreadScope one(1);
    EXPECT_EQ(velquor::call_threads(), 1);
    EXPECT_EQ(largest_team(n), 1);
  }
  {
    const velquor::ThreadScope three(3);
    EXPECT_EQ(velquor::call_threads(), capped(3));
    EXPECT_EQ(largest_team(n), capped(3));
    EXPECT_EQ(largest_team(16), 1);  // a short vector runs on the calling thread
    {
      const velquor::ThreadScope inner(2);
      EXPECT_EQ(largest_team(n), capped(2));
    }
    EXPECT_EQ(velquor::call_threads(), capped(3));
  }
}

// Work too small to share stays on the calling thread; larger work gets one
// thread per slice, at most the caller's count; the tests' switch gives
// the caller's count whatever the work.
TEST(Threads, TeamForWorkSharesOnlyWorkWorthATeam) {
  struct Case {
    double ns;
    int threads;
    int team;
  };
  const double slice = velquor::thread_min_ns;
  const double share = velquor::share_min_ns;
  const Case cases[] = {{0.0, 8, 1},           {share * 0.99, 8, 1}, {share, 1, 1},
                        {share, 8, static_cast<int>(share / slice)},  {100 * share, 8, 8},
                        {100 * share, 3, 3},   {-1.0, 8, 1}};
  for (const Case& c : cases) EXPECT_EQ(velquor::team_for_work(c.ns, c.threads), c.team) << c.ns << " " << c.threads;
  {
    const velquor::test::ThreadsAsRequested forced;
    EXPECT_EQ(velquor::team_for_work(0.0, 4), 4);
  }
  // The stages of a 900-unknown grid are far below the threshold; the
  // factorization of a large 3D problem is far above it.
  EXPECT_EQ(velquor::team_for_work(velquor::analysis_ns(900, 2640), 4), 1);
  EXPECT_EQ(velquor::team_for_work(velquor::factor_ns(2.5e5, 300), 4), 1);
  EXPECT_EQ(velquor::team_for_work(velquor::solve_ns(13154, 900, 1), 4), 1);
  EXPECT_EQ(velquor::team_for_work(velquor::factor_ns(1.0e11, 20000), 4), 4);
  // Inside a scope of one thread every region stays on the calling thread.
  const velquor::ThreadScope one(1);
  EXPECT_EQ(velquor::within_call(8), 1);
}

TEST(Threads, ACallGivesTheCallerItsOpenMpAndBlasSettingsBack) {
  const int omp_before = omp_get_max_threads();
  const int blas_before = openblas_get_num_threads();
  openblas_set_num_threads(3);  // (its OpenMP build also sets the OpenMP default)
  omp_set_num_threads(5);
  for (int threads : {1, 2, 4}) {
    velquor::test::SolverCall s(2);
    s.iparam[2] = threads;
    velquor::test::Matrix m = velquor::test::tridiagonal(200, true);
    std::vector<double> b(200, 1.0), x(200, 0.0);
    ASSERT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
    EXPECT_EQ(omp_get_max_threads(), 5) << threads;
    EXPECT_EQ(openblas_get_num_threads(), 3) << threads;
    {
      const velquor::ThreadScope scope(threads);
      EXPECT_EQ(omp_get_max_threads(), std::min(threads, velquor::process_cpus()));
      EXPECT_EQ(openblas_get_num_threads(), std::min(threads, velquor::process_cpus()));
    }
    EXPECT_EQ(omp_get_max_threads(), 5);
    EXPECT_EQ(openblas_get_num_threads(), 3);
  }
  openblas_set_num_threads(blas_before);
  omp_set_num_threads(omp_before);
}

/// The calling thread's affinity mask narrowed to the first `cpus` CPUs of
/// its mask while it lives (the library reads the mask of the thread that
/// calls it).
class CpuMask {
 public:
  explicit CpuMask(int cpus) {
    ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    int kept = 0;
    for (int i = 0; i < CPU_SETSIZE && kept < cpus; ++i) {
      if (!CPU_ISSET(i, &saved_)) continue;
      CPU_SET(i, &narrow);
      ++kept;
    }
    ok_ = ok_ && kept == cpus && sched_setaffinity(0, sizeof narrow, &narrow) == 0;
  }
  ~CpuMask() { sched_setaffinity(0, sizeof saved_, &saved_); }
  CpuMask(const CpuMask&) = delete;
  CpuMask& operator=(const CpuMask&) = delete;
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
};

// Under a mask of one CPU a scope of 6 threads runs teams, BLAS and the
// OpenMP default of one thread, while what the caller asked for stays 6;
// the inner scopes keep the call's reading; the tests' switch lifts the
// cap; a crew never hires beyond the CPUs.
TEST(Threads, TheCpusOfTheMaskCapTheTeams) {
  const int omp_before = omp_get_max_threads();
  const CpuMask mask(1);
  ASSERT_TRUE(mask.ok());
  EXPECT_EQ(velquor::process_cpus(), 1);
  {
    const velquor::ThreadScope six(6);
    EXPECT_EQ(velquor::call_cpus(), 1);
    EXPECT_EQ(velquor::call_threads(), 1);
    EXPECT_EQ(velquor::requested_threads(), 6);
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(openblas_get_num_threads(), 1);
    EXPECT_EQ(largest_team(10 * velquor::parallel_threshold), 1);
    {
      const velquor::ThreadScope inner(3);
      EXPECT_EQ(velquor::call_threads(), 1);
      EXPECT_EQ(velquor::requested_threads(), 3);
    }
    velquor::Crew crew;
    crew.start_helpers(5);
    EXPECT_EQ(crew.size(), 0);
    std::atomic<int> ran{0};
    crew.run(6, [&](velquor::i32) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(crew.size(), 0);
  }
  EXPECT_EQ(omp_get_max_threads(), omp_before);
  {
    const velquor::test::ThreadsAsRequested forced;
    const velquor::ThreadScope six(6);
    EXPECT_EQ(velquor::call_threads(), 6);
  }
}

// An analysis and a factorization asking for 4 threads under a mask of one
// CPU start no helper thread, and give the figures and the exact-order
// factor of an unmasked run bit for bit: only the threads started follow
// the mask.  iparam(3) = 0 still takes the OpenMP default team.
TEST(Threads, ACpuMaskChangesNeitherTheFiguresNorTheFactor) {
  const vqsupport::Csr A = vqbench::laplace3d(26, vqsupport::Layout::upper);
  struct Run {
    std::vector<int> iparam;
    std::vector<double> x;
    int helpers = 0;
  };
  const auto run = [&](int threads) {
    velquor::test::SolverCall s(2);
    s.iparam[ip::threads] = threads;
    s.iparam[ip::exact_order] = 1;
    std::vector<double> a = A.a;
    std::vector<int> ia = A.ia, ja = A.ja;
    std::vector<double> b(static_cast<std::size_t>(A.n)), x(b.size(), 0.0);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + static_cast<double>(i % 7);
    Run r;
    EXPECT_EQ(s.call(11, A.n, a, ia, ja), 0);
    EXPECT_EQ(s.call(22, A.n, a, ia, ja), 0);
    r.iparam.assign(s.iparam.begin(), s.iparam.end());
    const auto* crew = static_cast<const velquor::Crew*>(s.handle[velquor::slot::crew]);
    r.helpers = crew == nullptr ? 0 : crew->size();
    // The solve on one thread: its bits are the factor's.
    s.iparam[ip::threads] = 1;
    EXPECT_EQ(s.call(33, A.n, a, ia, ja, &b, &x), 0);
    r.x = x;
    return r;
  };
  const Run wide = run(4);
  Run narrow;
  int defaulted = 0;
  {
    const CpuMask mask(1);
    ASSERT_TRUE(mask.ok());
    narrow = run(4);
    velquor::test::SolverCall s(2);
    s.iparam[ip::threads] = 0;
    std::vector<double> a = A.a;
    std::vector<int> ia = A.ia, ja = A.ja;
    EXPECT_EQ(s.call(11, A.n, a, ia, ja), 0);
    defaulted = s.iparam[ip::threads];
  }
  // The unmasked factorization did share its work (on a machine of more
  // than one CPU), so the two runs took different teams.
  if (velquor::process_cpus() > 1) EXPECT_GT(wide.helpers, 0);
  EXPECT_EQ(narrow.helpers, 0);
  EXPECT_EQ(wide.iparam, narrow.iparam);
  ASSERT_EQ(wide.x.size(), narrow.x.size());
  EXPECT_EQ(std::memcmp(wide.x.data(), narrow.x.data(), wide.x.size() * sizeof(double)), 0);
  EXPECT_EQ(defaulted, omp_get_max_threads());
}

// The 2D grid of k x k unknowns, -1 to each neighbour, with its Dirichlet
// diagonal 4 (nonsingular) or its Neumann one, the neighbours' count
// (singular, null vector the ones); the upper triangle or every entry.
velquor::test::Matrix grid2d(int k, bool singular, bool upper) {
  velquor::test::Matrix m{k * k, {1}, {}, {}};
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      const int degree = (x > 0) + (x + 1 < k) + (y > 0) + (y + 1 < k);
      const auto add = [&](int j, double v) {
        if (upper && j < i) return;
        m.ja.push_back(j);
        m.a.push_back(v);
      };
      if (y > 0) add(i - k, -1.0);
      if (x > 0) add(i - 1, -1.0);
      add(i, singular ? degree : 4.0);
      if (x + 1 < k) add(i + 1, -1.0);
      if (y + 1 < k) add(i + k, -1.0);
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
  return m;
}

// The scan of a finished factor shared on a team (the rows below the
// diagonal blocks into each thread's totals, then the blocks, in runs of
// equal work; the pass over the pivots of an LDL^T factor of one sign)
// finds what one thread finds: a 60 x 60 grid, nonsingular (solved once)
// and singular with b in the range (a pivot at rounding level: refined), as
// every form of real factor, on one thread and on four.
TEST(Threads, TheScanOfAFactorFindsOnATeamWhatOneThreadFinds) {
  const velquor::test::ThreadsAsRequested as_requested;
  const int k = 60;
  struct Form {
    const char* name;
    int type;
    int pivoting;  // iparam(21)
  };
  const Form forms[] = {{"ldlt_1x1", -2, 0}, {"ldlt_bunch_kaufman", -2, 1}, {"lu_partial", 1, 0}, {"lu_complete", 11, 0}};
  for (bool singular : {false, true}) {
    const velquor::test::Matrix full = grid2d(k, singular, false);
    std::vector<double> b0(static_cast<std::size_t>(full.n), 0.0);
    for (int i = 0; i < full.n; ++i)
      for (int p = full.ia[i] - 1; p < full.ia[i + 1] - 1; ++p) b0[i] += full.a[p] * std::sin(0.3 * full.ja[p]);
    for (const Form& f : forms) {
      int error_1 = 0, steps_1 = 0;
      for (int threads : {1, 4}) {
        velquor::test::Matrix m = grid2d(k, singular, f.type == -2);
        velquor::test::SolverCall c(f.type);
        c.iparam[ip::threads] = threads;
        c.iparam[ip::pivoting] = f.pivoting;
        c.iparam[ip::perturbation] = 16;
        c.iparam[ip::scaling] = c.iparam[ip::matching] = 0;
        std::vector<double> b = b0, x(b.size(), 0.0);
        const int error = c.call(13, m.n, m.a, m.ia, m.ja, &b, &x);
        const int steps = c.iparam[ip::refinement_steps];
        const std::string where = std::string(f.name) + (singular ? ", singular, " : ", nonsingular, ") +
                                  std::to_string(threads) + " threads";
        EXPECT_EQ(error, 0) << where;
        ASSERT_EQ(c.iparam[ip::perturbed_pivots], 0) << where;
        if (singular) {
          EXPECT_GE(steps, 1) << where;
        } else {
          EXPECT_EQ(steps, 0) << where;
        }
        if (threads == 1) {
          error_1 = error, steps_1 = steps;
        } else {
          EXPECT_EQ(error, error_1) << where;
          EXPECT_EQ(steps, steps_1) << where;
        }
      }
    }
  }
}

}  // namespace
