// The caller's thread count for the duration of one public call.
//
// A caller asks for T threads (iparam(3), control word 15) and gets at most T
// busy threads: every parallel region of the library runs with the team size
// `call_threads()` returns (and opens no region at all when it is 1), and the
// BLAS/LAPACK calls made outside the library's own parallel regions run with
// T threads.  `ThreadScope` sets this up on entry and gives the caller its own
// OpenMP and OpenBLAS settings back on return.
#pragma once

namespace velquor {

/// The largest team a call runs: a thread count beyond it (iparam(3) of up
/// to INT_MAX) is refused by the input check of the direct path, and the
/// other paths run with this many threads at most, so that no region asks
/// the OpenMP runtime for more threads than it could create.
inline constexpr int max_team_threads = 4096;

/// Team size of the parallel regions opened on this thread: the T of the
/// innermost `ThreadScope`, or the OpenMP default team size outside any
/// (an exported helper called directly by a caller).
int call_threads() noexcept;

/// Scoped thread count: while it lives, `call_threads()` is T, the OpenMP
/// default team of this thread is T and OpenBLAS runs with T threads.  The
/// destructor restores the previous values.  T below 1 means the OpenMP
/// default team size; T above max_team_threads means max_team_threads.  Not copyable; one per public call (nesting is allowed,
/// an inner scope with the same T changes nothing).
class ThreadScope {
 public:
  explicit ThreadScope(int threads) noexcept;
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  int threads() const noexcept { return threads_; }

 private:
  int threads_;
  int previous_call_threads_;
  int saved_omp_ = 0;
  int saved_blas_ = 0;
  bool omp_changed_ = false;
  bool blas_changed_ = false;
};

}  // namespace velquor
