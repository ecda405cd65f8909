// Threads in the hot loops of the iterative core: sparse products and
// vector work (the AMG cycle shares its passes on a crew instead, see
// amg_solution.cpp).  Each loop splits
// its rows (or entries) statically among the caller's thread count
// (`call_threads()`), and only when the work is large enough to pay for a
// region (`vector_team`, common/vector_helpers.hpp, holds the threshold).
// A row is always computed by one thread in its own entry order, so products
// give the same values whatever the team; sums over a vector are formed per
// static share and added in share order, so they depend on the thread count
// but not on timing.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "common/vector_helpers.hpp"

namespace velquor::vant {

/// Team size for a loop that touches `work` entries.
inline int work_team(std::int64_t work) { return vector_team<std::int64_t>(work); }

/// The first row of share t of T when rows 0..m-1 are split so that each
/// share holds about the same number of entries plus rows (ia: row starts).
inline std::int64_t row_share_start(const std::int32_t* ia, std::int64_t m, int t, int T) {
  if (t <= 0) return 0;
  if (t >= T) return m;
  // Weight of the rows before row r: ia[r] - ia[0] + r.
  const std::int64_t total = static_cast<std::int64_t>(ia[m]) - ia[0] + m;
  const std::int64_t target = total * t / T;
  std::int64_t lo = 0, hi = m;
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (static_cast<std::int64_t>(ia[mid]) - ia[0] + mid < target)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

/// Runs body(begin, end) over the rows of a CSR pattern split into shares of
/// about equal entry counts, on one thread when the pattern is small.
template <class Body>
inline void par_rows(const std::int32_t* ia, std::int64_t m, Body&& body) {
  if (m <= 0) return;
  const int team = work_team(static_cast<std::int64_t>(ia[m]) - ia[0] + m);
  if (team == 1) {
    body(std::int64_t{0}, m);
    return;
  }
#pragma omp parallel num_threads(team)
  {
    const int t = omp_get_thread_num(), T = omp_get_num_threads();
    const std::int64_t b = row_share_start(ia, m, t, T), e = row_share_start(ia, m, t + 1, T);
    if (b < e) body(b, e);
  }
}

}  // namespace velquor::vant
