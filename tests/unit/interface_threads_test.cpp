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
