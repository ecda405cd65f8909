// The two sweeps the solves and the selected inversion are made of:
// for_each (items of a level of the tree, or blocks of right-hand sides,
// taken dynamically by the team) and lead_with_helpers (one thread walks the
// separators while the others take pieces of its large operations from the
// help board).  The factorization's own schedules live with its kernels
// (factor_real/tree_engine.hpp).
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>

#include "common/index_types.hpp"
#include "schedule/crew.hpp"
#include "schedule/help_board.hpp"

namespace velquor {

namespace sweep_detail {

// One thread's share of a for_each: items taken `grain` at a time from
// `next` until none is left.
template <class F>
void take_items(std::atomic<i32>& next, i32 count, i32 grain, i32 t, const F& body) {
  for (;;) {
    const i32 b = next.fetch_add(grain, std::memory_order_relaxed);
    if (b >= count) break;
    const i32 e = std::min(count, b + grain);
    for (i32 i = b; i < e; ++i) body(i, t);
  }
}

// One thread's part of a lead_with_helpers: thread 1 leads and then tells
// the others it is over; the others help on the board until then.
template <class F>
void lead_or_help(i32 t, HelpBoard& board, std::atomic<bool>& over, const F& lead) {
  if (t == 1) {
    lead();
    over.store(true, std::memory_order_release);
    board.notify();
  } else if (t <= board.threads()) {
    board.wait(t, [&] { return over.load(std::memory_order_acquire); });
  }
}

}  // namespace sweep_detail

/// The team a crew job may take: none beyond the calling thread inside a
/// caller's parallel region that the runtime would not nest (a region
/// opened there would run on one thread too).
inline i32 crew_team(i32 team) {
  return omp_get_active_level() >= omp_get_max_active_levels() ? 1 : std::max(team, 1);
}

/// Runs body(t) on each thread of a team of `team`, numbered 1, 2, ...: on
/// the crew (crew.hpp) when one is given, where the calling thread is 1 and
/// the call waits only for the helpers that arrived, else in an OpenMP
/// region.  A team of one runs body(1) on the calling thread.  The body
/// must take its work from shared counters, so that it ends with whichever
/// threads come.
template <class F>
void tree_team(Crew* crew, i32 team, const F& body) {
  team = std::max(team, 1);
  if (team == 1) {
    body(1);
  } else if (crew != nullptr) {
    crew->run(crew_team(team), body);
  } else {
#pragma omp parallel num_threads(team)
    body(omp_get_thread_num() + 1);
  }
}

/// Runs body(item, tid) for the items [0, count) on a team of at most
/// `team` threads (tree_team) that take them `grain` at a time (tid
/// 1-based); a team of one, or a single piece, runs them in order on the
/// calling thread.
template <class F>
void tree_for_each(Crew* crew, i32 team, i32 count, i32 grain, const F& body) {
  if (count <= 0) return;
  grain = std::max(grain, 1);
  std::atomic<i32> next{0};
  tree_team(crew, std::min(std::max(team, 1), (count + grain - 1) / grain),
            [&](i32 t) { sweep_detail::take_items(next, count, grain, t, body); });
}

/// The same in an OpenMP region.
template <class F>
void tree_for_each(i32 team, i32 count, i32 grain, const F& body) {
  tree_for_each(nullptr, team, count, grain, body);
}

/// Runs lead() on the team's first thread (the calling thread on a crew)
/// while the others take pieces of the operations it publishes on `board`
/// (split_rows with thread number 1), until lead returns.  A team of one
/// runs lead alone.
template <class F>
void tree_lead_with_helpers(Crew* crew, i32 team, HelpBoard& board, const F& lead) {
  std::atomic<bool> over{false};
  tree_team(crew, team, [&](i32 t) { sweep_detail::lead_or_help(t, board, over, lead); });
}

}  // namespace velquor
