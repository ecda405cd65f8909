#include "common/threads.hpp"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sched.h>
#endif

#include "common/blas_lapack.hpp"

namespace velquor {

namespace {
/// Team of the innermost scope on this thread; 0 outside any.
thread_local int scoped_threads = 0;
/// T the innermost scope was given; 0 outside any.
thread_local int scoped_requested = 0;
/// The CPUs the outermost scope read; 0 outside any (or before a scope of
/// more than one thread read them).
thread_local int scoped_cpus = 0;

/// Nesting depth of testing::honour_requested_threads (tests only).
std::atomic<int> requested_threads_forced{0};

// The rates behind the estimates, measured on one core of an ordinary
// machine: a memory-bound pass over stored values; the analysis per row
// and stored entry (its time follows the rows: the ordering's graph work,
// the symbolic factorization and the tables; the entries are read a few
// times, 3D Laplacians and elasticity matrices alike); the dense
// kernels of a factorization per operation and the bookkeeping per
// supernode; a solve per factor entry and right-hand side (two passes,
// two operations per entry and pass, bound by memory).
constexpr double analysis_ns_per_row = 5000.0;
constexpr double analysis_ns_per_entry = 20.0;
constexpr double factor_ns_per_flop = 0.15;
constexpr double factor_ns_per_supernode = 1000.0;
constexpr double solve_ns_per_entry = 2.0;
}  // namespace

double pass_ns(double entries) noexcept { return pass_ns_per_entry * entries; }

double analysis_ns(std::int64_t n, std::int64_t nnz) noexcept {
  return analysis_ns_per_row * static_cast<double>(n) + analysis_ns_per_entry * static_cast<double>(nnz);
}

double factor_ns(double flops, std::int64_t nsuper) noexcept {
  return factor_ns_per_flop * flops + factor_ns_per_supernode * static_cast<double>(nsuper);
}

double solve_ns(std::int64_t l_entries, std::int64_t n, std::int64_t nrhs) noexcept {
  return solve_ns_per_entry * static_cast<double>(l_entries + n) * static_cast<double>(nrhs > 1 ? nrhs : 1);
}

int team_for_work(double ns, int threads) noexcept {
  if (threads <= 1) return 1;
  if (testing::requested_threads_honoured()) return threads;
  if (!(ns >= share_min_ns)) return 1;
  const double slices = ns / thread_min_ns;
  return slices < threads ? static_cast<int>(slices) : threads;
}

namespace testing {
void honour_requested_threads(bool on) {
  if (on) {
    requested_threads_forced.fetch_add(1, std::memory_order_relaxed);
  } else {
    requested_threads_forced.fetch_sub(1, std::memory_order_relaxed);
  }
}
bool requested_threads_honoured() noexcept { return requested_threads_forced.load(std::memory_order_relaxed) > 0; }
}  // namespace testing

int within_call(int team) noexcept {
  const int cap = call_threads();
  return team < 1 ? 1 : (team < cap ? team : cap);
}

int call_threads() noexcept {
  if (scoped_threads > 0) return scoped_threads;
  const int t = omp_get_max_threads();
  return t > 0 ? t : 1;
}

int requested_threads() noexcept {
  if (scoped_requested > 0) return scoped_requested;
  const int t = omp_get_max_threads();
  return t > 0 ? t : 1;
}

namespace {

#if defined(__linux__)
/// The CPUs of every place of the OpenMP runtime while it binds its threads
/// to places: a set of CPU_ALLOC_SIZE(cpus) bytes (freed by the owner), or
/// none without binding or places.
struct PlaceCpus {
  cpu_set_t* set = nullptr;
  int cpus = 0;   // room of the set, in CPUs
  int count = 0;  // CPUs in the set
  PlaceCpus() noexcept {
    if (omp_get_proc_bind() == omp_proc_bind_false) return;
    const int places = omp_get_num_places();
    int total = 0;
    for (int p = 0; p < places; ++p) total += std::max(omp_get_place_num_procs(p), 0);
    if (total <= 0) return;
    const std::unique_ptr<int[]> ids(new (std::nothrow) int[static_cast<std::size_t>(total)]);
    if (ids == nullptr) return;
    int listed = 0;
    for (int p = 0; p < places; ++p) {
      if (omp_get_place_num_procs(p) <= 0) continue;
      omp_get_place_proc_ids(p, ids.get() + listed);
      listed += omp_get_place_num_procs(p);
    }
    const int highest = *std::max_element(ids.get(), ids.get() + listed);
    if (highest < 0) return;
    cpus = highest + 1;
    set = CPU_ALLOC(cpus);
    if (set == nullptr) return;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    for (int i = 0; i < listed; ++i)
      if (ids[i] >= 0) CPU_SET_S(static_cast<std::size_t>(ids[i]), size, set);
    count = CPU_COUNT_S(size, set);
  }
  ~PlaceCpus() {
    if (set != nullptr) CPU_FREE(set);
  }
  PlaceCpus(const PlaceCpus&) = delete;
  PlaceCpus& operator=(const PlaceCpus&) = delete;
};
#endif

}  // namespace

void run_on_process_cpus() noexcept {
#if defined(__linux__)
  const PlaceCpus placed;
  if (placed.count > 0) (void)sched_setaffinity(0, CPU_ALLOC_SIZE(placed.cpus), placed.set);
#endif
}

int process_cpus() noexcept {
#if defined(__linux__)
  // A runtime that binds its threads pins the calling thread to one place
  // (its mask then holds that place alone), and runs the threads of a team
  // on the others: the process's CPUs are those of all places.
  {
    const PlaceCpus placed;
    if (placed.count > 0) return std::min(placed.count, max_team_threads);
  }
  // The mask of a machine of more than CPU_SETSIZE CPUs needs a larger set:
  // the call fails with EINVAL until the set holds the kernel's mask.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int got = sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) {
      if (count > 0) return count;
      break;
    }
    if (errno != EINVAL) break;
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(std::min<long>(n, max_team_threads)) : 1;
}

int call_cpus() noexcept {
  if (testing::requested_threads_honoured()) return max_team_threads;
  return scoped_cpus > 0 ? scoped_cpus : process_cpus();
}

ThreadScope::ThreadScope(int threads) noexcept
    : requested_(threads >= 1 ? std::min(threads, max_team_threads) : requested_threads()),
      threads_(1),
      previous_call_threads_(scoped_threads),
      previous_requested_(scoped_requested),
      previous_cpus_(scoped_cpus) {
  // The CPUs are read once per call, by its first scope of more than one
  // thread; the scopes inside it keep that reading.
  if (requested_ > 1) {
    if (scoped_cpus <= 0) scoped_cpus = process_cpus();
    const int cpus = testing::requested_threads_honoured() ? max_team_threads : scoped_cpus;
    threads_ = std::min(requested_, cpus);
  }
  scoped_threads = threads_;
  scoped_requested = requested_;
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
  scoped_requested = previous_requested_;
  scoped_cpus = previous_cpus_;
}

OneThreadScope::OneThreadScope() noexcept
    : previous_call_threads_(scoped_threads), previous_requested_(scoped_requested), saved_omp_(omp_get_max_threads()) {
  scoped_threads = 1;
  scoped_requested = 1;
  if (saved_omp_ != 1) omp_set_num_threads(1);
}

OneThreadScope::~OneThreadScope() {
  if (saved_omp_ != 1) omp_set_num_threads(saved_omp_);
  scoped_threads = previous_call_threads_;
  scoped_requested = previous_requested_;
}

}  // namespace velquor
