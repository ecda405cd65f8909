// The caller's thread count for the duration of one public call.
//
// A caller asks for T threads (iparam(3), control word 15) and gets at most T
// busy threads: every parallel region of the library runs with the team size
// `call_threads()` returns (and opens no region at all when it is 1), and the
// BLAS/LAPACK calls made outside the library's own parallel regions run with
// that many threads.  `ThreadScope` sets this up on entry and gives the caller
// its own OpenMP and OpenBLAS settings back on return.
//
// Threads beyond the CPUs the process may run on (its affinity mask, or the
// places of an OpenMP runtime that binds its threads) only take turns on
// them: the team of a call is T, at most those CPUs.  T itself
// keeps its meaning for everything the call computes or reports (the work
// slices and parts of the analysis, the memory figures, the exact-order
// factor): only the threads actually started are capped.
//
// Work too small to share.  Waking a team costs little on an idle machine,
// but where other processes share the cores every region waits until each
// member is scheduled, and the OpenMP runtime's idle threads spin between
// regions: there a region costs up to a scheduler time slice.  So a stage
// of a call (analysis, factorization, solve) and every region in it opens a
// team only for work that takes long enough on one core to pay for that:
// `team_for_work` decides it from one-core time estimates of the work the
// analysis knows (operations, supernodes, entries), with the thresholds in
// one place (threads.cpp).  A stage whose work is too small runs under a
// ThreadScope of one thread, and every region bounds its team by
// `call_threads()` (`within_call`), so that it opens none.
#pragma once

#include <cstdint>

namespace velquor {

/// The largest team a call runs: a thread count beyond it (iparam(3) of up
/// to INT_MAX) is refused by the input check of the direct path, and the
/// other paths run with this many threads at most, so that no region asks
/// the OpenMP runtime for more threads than it could create.
inline constexpr int max_team_threads = 4096;

/// Team size of the parallel regions opened on this thread: the T of the
/// innermost `ThreadScope` capped by the call's CPUs (`call_cpus()`), or
/// the OpenMP default team size outside any (an exported helper called
/// directly by a caller).
int call_threads() noexcept;

/// The thread count the innermost `ThreadScope` was given (below 1: that
/// of the scope around it), before the cap by the CPUs; the OpenMP default
/// team size outside any.  What a call's T means for its results.
int requested_threads() noexcept;

/// The CPUs the process's threads may run on, at least 1: where the OpenMP
/// runtime binds its threads to places (OMP_PROC_BIND, OMP_PLACES), the
/// CPUs of all its places (the calling thread's own mask then holds only
/// its place); otherwise the count of the calling thread's affinity mask
/// (the online CPUs where the mask cannot be read).  Read afresh at each
/// call: no state is kept.
int process_cpus() noexcept;

/// Lets the calling thread run on every CPU of the runtime's places where
/// the runtime binds its threads; otherwise leaves its mask alone.  For the
/// helper threads the library starts, which would inherit the one place of
/// the thread that starts them.
void run_on_process_cpus() noexcept;

/// The CPUs of the current call: the reading the outermost `ThreadScope`
/// of this thread took, process_cpus() outside any; no cap
/// (max_team_threads) while testing::honour_requested_threads is on.  No
/// team and no helper thread of the library goes beyond it.
int call_cpus() noexcept;

/// The thresholds of team_for_work.  Work shorter than share_min_ns on one
/// core runs on the calling thread: a team costs up to a scheduler time
/// slice (a few milliseconds, more on a crowded machine) wherever other
/// processes share the cores, at each point where its threads wait for one
/// another, and these waits must stay small beside the work.  A team gets
/// one thread per thread_min_ns of work.  The solves of several right-hand
/// sides, whose blocks of columns meet once per call, share only
/// solve_share_factor times more work.  A solve of one right-hand side
/// shares its sweeps on the handle's crew, which never waits for a thread
/// that is not running: it shares from some 10^7 factor entries
/// (one_rhs_share_factor).
inline constexpr double share_min_ns = 50.0e6;
inline constexpr double thread_min_ns = 12.5e6;
inline constexpr double solve_share_factor = 4.0;
/// An analysis gains from threads only where its ordering splits a large
/// graph side by side (its other steps are short or read memory once), so
/// it shares only analysis_share_factor times more work (its team is then
/// sized by the whole estimate).
inline constexpr double analysis_share_factor = 4.0;
/// A selected inversion's top-down sweep visits the top of the tree one
/// supernode at a time: in measurements it gained 1.1-1.4 times on 4
/// threads for inversions of 0.3-0.6 s on one thread (a 3D saddle-point
/// matrix of 48,707 rows: 0.62 s on one thread, 0.45 s on 4, 0.50 s on 8)
/// and lost 1.6-3 times beside busy processes.  It shares only from
/// inverse_share_factor times the sharing threshold of work (estimated as
/// a factorization's), on at most inverse_max_team threads.
inline constexpr double inverse_share_factor = 20.0;
inline constexpr int inverse_max_team = 4;
inline constexpr double one_rhs_share_factor = 0.4;
/// One pass over stored values (memory-bound), per value.
inline constexpr double pass_ns_per_entry = 1.0;

/// Estimated time on one core, in nanoseconds, of: one pass over `entries`
/// stored values (vector operations, scans of the pattern); the analysis of
/// a matrix of order n with nnz stored entries (ordering, symbolic
/// factorization, tables); a factorization of `flops` operations on
/// `nsuper` supernodes; a solve with nrhs right-hand sides and a factor of
/// `l_entries` entries.
double pass_ns(double entries) noexcept;
double analysis_ns(std::int64_t n, std::int64_t nnz) noexcept;
double factor_ns(double flops, std::int64_t nsuper) noexcept;
double solve_ns(std::int64_t l_entries, std::int64_t n, std::int64_t nrhs) noexcept;

/// The threads worth waking for work estimated at `ns` nanoseconds on one
/// core, out of `threads`: one (no parallel region) below the sharing
/// threshold, otherwise one thread per slice of at least the per-thread
/// threshold, at most `threads`.
int team_for_work(double ns, int threads) noexcept;

/// The team of a region sized for `team` threads within the current call's
/// team: at most `call_threads()`, at least 1.  Called on the thread that
/// opens the region, outside any region.
int within_call(int team) noexcept;

namespace testing {
/// While on (nested), team_for_work and useful_threads return the thread
/// count they are given, the solves share the sweeps of any factor and the
/// teams are not capped by the CPUs: the tests of the parallel schedules
/// run them on small matrices and on machines with fewer cores.
void honour_requested_threads(bool on);
bool requested_threads_honoured() noexcept;
}  // namespace testing

/// Scoped thread count: while it lives, `requested_threads()` is T and
/// `call_threads()`, the OpenMP default team of this thread and the
/// OpenBLAS thread count are T capped by the CPUs of the call (read by the
/// outermost scope, kept by the inner ones).  The destructor restores the
/// previous values.  T below 1 means the T of the scope around it (the
/// OpenMP default team size outside any); T above max_team_threads means
/// max_team_threads.  Not copyable; one per public call (nesting is
/// allowed, an inner scope with the same T changes nothing).
class ThreadScope {
 public:
  explicit ThreadScope(int threads) noexcept;
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  /// The team of the scope: T capped by the CPUs.
  int threads() const noexcept { return threads_; }

 private:
  int requested_;
  int threads_;
  int previous_call_threads_;
  int previous_requested_;
  int previous_cpus_;
  int saved_omp_ = 0;
  int saved_blas_ = 0;
  bool omp_changed_ = false;
  bool blas_changed_ = false;
};

/// Scoped single thread for this thread only: while it lives,
/// `call_threads()` and `requested_threads()` are 1 and the OpenMP default
/// team of this thread is 1,
/// so that a BLAS call made here runs on this thread alone (OpenBLAS takes
/// its count from the calling thread's OpenMP default).  The OpenBLAS
/// count, shared by every thread of the process, is left alone.  Used by
/// the threads of a crew job (schedule/crew.hpp).
class OneThreadScope {
 public:
  OneThreadScope() noexcept;
  ~OneThreadScope();
  OneThreadScope(const OneThreadScope&) = delete;
  OneThreadScope& operator=(const OneThreadScope&) = delete;

 private:
  int previous_call_threads_;
  int previous_requested_;
  int saved_omp_;
};

}  // namespace velquor
