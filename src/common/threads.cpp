#include "common/threads.hpp"

#include <omp.h>

#include <algorithm>

#include "common/blas_lapack.hpp"

namespace velquor {

namespace {
/// T of the innermost scope on this thread; 0 outside any.
thread_local int scoped_threads = 0;
}  // namespace

int call_threads() noexcept {
  if (scoped_threads > 0) return scoped_threads;
  const int t = omp_get_max_threads();
  return t > 0 ? t : 1;
}

ThreadScope::ThreadScope(int threads) noexcept
    : threads_(threads >= 1 ? std::min(threads, max_team_threads) : call_threads()),
      previous_call_threads_(scoped_threads) {
  scoped_threads = threads_;
  saved_omp_ = omp_get_max_threads();
  // Inside a caller's parallel region every BLAS call runs on one thread and
  // the OpenBLAS count is shared by all threads: leave it alone there.
  if (!omp_in_parallel()) {
    saved_blas_ = openblas_get_num_threads();
    if (saved_blas_ != threads_) {
      openblas_set_num_threads(threads_);  // also sets this thread's OpenMP default
      blas_changed_ = true;
    }
  }
  if (omp_get_max_threads() != threads_) {
    omp_set_num_threads(threads_);
    omp_changed_ = true;
  }
}

ThreadScope::~ThreadScope() {
  if (blas_changed_) openblas_set_num_threads(saved_blas_);
  if (blas_changed_ || omp_changed_) omp_set_num_threads(saved_omp_);
  scoped_threads = previous_call_threads_;
}

}  // namespace velquor
