// The caller's thread count for one call: the team of every region, the
// BLAS thread count, and the caller's own settings given back afterwards.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <vector>

#include "common/blas_lapack.hpp"
#include "common/threads.hpp"
#include "common/vector_helpers.hpp"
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

TEST(Threads, VectorRegionsTakeTheScopedCount) {
  const long n = 10 * velquor::parallel_threshold;
  {
    const velquor::ThreadScope one(1);
    EXPECT_EQ(velquor::call_threads(), 1);
    EXPECT_EQ(largest_team(n), 1);
  }
  {
    const velquor::ThreadScope three(3);
    EXPECT_EQ(velquor::call_threads(), 3);
    EXPECT_EQ(largest_team(n), 3);
    EXPECT_EQ(largest_team(16), 1);  // a short vector runs on the calling thread
    {
      const velquor::ThreadScope inner(2);
      EXPECT_EQ(largest_team(n), 2);
    }
    EXPECT_EQ(velquor::call_threads(), 3);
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
      EXPECT_EQ(omp_get_max_threads(), threads);
      EXPECT_EQ(openblas_get_num_threads(), threads);
    }
    EXPECT_EQ(omp_get_max_threads(), 5);
    EXPECT_EQ(openblas_get_num_threads(), 3);
  }
  openblas_set_num_threads(blas_before);
  omp_set_num_threads(omp_before);
}

}  // namespace
