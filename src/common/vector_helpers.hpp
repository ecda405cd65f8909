// Parallel vector helpers: each call opens one OpenMP region of the caller's
// thread count (`call_threads()`, common/threads.hpp) and splits the index
// range 0..n-1 statically, thread t of T taking a contiguous block of n/T
// entries (one more for the first n mod T threads).  With one thread, a short
// vector or inside another region the work runs on the calling thread and no
// region is opened.
#pragma once

#include <omp.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/threads.hpp"

namespace velquor {

/// Wall-clock time in seconds (every step timing is a difference of two).
inline double wall_time() { return omp_get_wtime(); }

/// The static share [begin, end) of thread t among T threads for n entries.
template <class Int>
inline void static_share(Int n, int t, int T, Int& begin, Int& end) {
  const Int q = n / T;
  const Int r = n % T;
  if (static_cast<Int>(t) < r) {
    begin = static_cast<Int>(t) * (q + 1);
    end = begin + q + 1;
  } else {
    begin = r + static_cast<Int>(t) * q;
    end = begin + q;
  }
}

/// The least share of a vector operation worth a thread of its own (the
/// per-thread slice of team_for_work, common/threads.hpp): below it,
/// opening and joining a region (and, on a busy machine, waiting for every
/// member to be scheduled) costs more than the entries save.
inline constexpr long parallel_threshold = static_cast<long>(thread_min_ns / pass_ns_per_entry);

/// The least amount of entries a one-pass scan of the analysis (pattern
/// scan, fingerprint, update counts, operation count) must read before it
/// opens a region of its own: the sharing threshold of team_for_work
/// (common/threads.hpp) in entries read by one thread.
inline constexpr long scan_team_threshold = static_cast<long>(share_min_ns / pass_ns_per_entry);

/// The least amount of entries a scan must read before it opens a region
/// inside a stage that shares its work already (its team bounded by
/// `within_call`, so a stage run on one thread opens none): the stage has
/// paid for waking its team, whose threads wait in the runtime between its
/// regions, so one more region costs tens of microseconds, and a scan of a
/// few milliseconds on one core gains from it.
inline constexpr long shared_stage_scan_threshold = long{1} << 21;

/// Team size of a vector operation over n entries: team_for_work of one
/// pass over them, at most the caller's count; 1 (no region) for a short
/// vector, inside a parallel region or for a caller that asked for one
/// thread.
template <class Int>
inline int vector_team(Int n) {
  if (omp_in_parallel()) return 1;
  return team_for_work(pass_ns(static_cast<double>(n)), call_threads());
}

/// Runs body(begin, end) on every thread's static share of 0..n-1, on a
/// team of `team` threads (the calling thread alone for 1 or less).
template <class Int, class Body>
inline void par_static_on(int team, Int n, Body&& body) {
  if (n <= 0) return;
  if (team <= 1) {
    body(Int(0), n);
    return;
  }
#pragma omp parallel num_threads(team)
  {
    Int b, e;
    static_share<Int>(n, omp_get_thread_num(), omp_get_num_threads(), b, e);
    if (b < e) body(b, e);
  }
}

/// Runs body(begin, end) on every thread's static share of 0..n-1.
template <class Int, class Body>
inline void par_static(Int n, Body&& body) {
  if (n <= 0) return;
  par_static_on<Int>(vector_team(n), n, std::forward<Body>(body));
}

template <class T, class Int>
inline void par_fill(Int n, T* v, T value) {
  par_static<Int>(n, [&](Int b, Int e) {
    for (Int i = b; i < e; ++i) v[i] = value;
  });
}

template <class T, class Int>
inline void par_copy(Int n, const T* x, T* y) {
  par_static<Int>(n, [&](Int b, Int e) {
    for (Int i = b; i < e; ++i) y[i] = x[i];
  });
}

/// Sum over threads of body(begin, end), the partial sums added in thread
/// order so that the result does not depend on timing.
template <class Int, class Body>
inline double par_sum(Int n, Body&& body) {
  if (n <= 0) return 0.0;
  const int team = vector_team(n);
  if (team == 1) return body(Int(0), n);
  std::vector<double> partial(static_cast<std::size_t>(team), 0.0);
  int used = 1;
#pragma omp parallel num_threads(team)
  {
    const int t = omp_get_thread_num();
    const int T = omp_get_num_threads();
#pragma omp single
    used = T;
    Int b, e;
    static_share<Int>(n, t, T, b, e);
    partial[static_cast<std::size_t>(t)] = (b < e) ? body(b, e) : 0.0;
  }
  double s = 0.0;
  for (int t = 0; t < used; ++t) s += partial[static_cast<std::size_t>(t)];
  return s;
}

/// No value of v[0..n-1] is a NaN or an infinity (all exponent bits set): a
/// test of the bits, which vectorizes, instead of a chain of dependent
/// additions.  Complex values are tested as their 2n doubles.
inline bool all_finite(std::int64_t n, const double* v) {
  const double s = par_sum<std::int64_t>(n, [&](std::int64_t b, std::int64_t e) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000ull;
    std::uint64_t bad = 0;
    for (std::int64_t i = b; i < e; ++i) {
      std::uint64_t u;
      std::memcpy(&u, v + i, sizeof u);
      bad |= static_cast<std::uint64_t>((u & exponent) == exponent);
    }
    return bad != 0 ? 1.0 : 0.0;
  });
  return s == 0.0;
}

}  // namespace velquor
