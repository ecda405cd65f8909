// Choice of the schedule and of the team size of a factorization.
#include "schedule/schedule.hpp"

#include <algorithm>

namespace velquor {

ScheduleKind schedule_of(i32 parts, bool separator_tables, bool exact_order) {
  if (parts <= 1 || !separator_tables) return ScheduleKind::dynamic;
  if (exact_order) return ScheduleKind::exact_order;
  return ScheduleKind::subtree;
}

ScheduleKind schedule_for(const SymbolicFactor& sf, const FactorWork& w, FactorKind /*kind*/, i32 threads) {
  const UpdateTablesView& t = sf.tables;
  const i32 nsuper = sf.nsuper;
  // The exact order fixes the order of every update whatever the team: it
  // runs on one thread too, so that one thread gives the same bits as many,
  // for every kind of factor.  Without the parts of the subtree tables (a
  // caller's ordering, a partial solve, a graph too small to split) there is
  // no order to keep but the sequential one: it runs on one thread.
  const bool exact = t.built == UpdateSchedule::subtree && t.exact_order;
  if (t.exact_order && !exact) return ScheduleKind::sequential;
  if ((threads <= 1 && !exact) || nsuper < 1 || sf.pnlsch == nullptr || t.pointers == nullptr || t.entries == nullptr ||
      t.offsets == nullptr) {
    return ScheduleKind::sequential;
  }
  if (t.built == UpdateSchedule::dynamic) {
    if (t.slotbeg == nullptr || w.slotsrc == nullptr || w.slotoff == nullptr) return ScheduleKind::sequential;
    return ScheduleKind::dynamic;
  }
  if (t.built == UpdateSchedule::subtree) {
    const i32 parts = std::max(t.parts, 1);
    if (parts < 2 || t.xpart == nullptr || w.snstate == nullptr || w.sepnext == nullptr || w.progress == nullptr ||
        parts + 1 > nsuper + 1) {
      return ScheduleKind::sequential;
    }
    const i32 last_part = t.xpart[2 * parts - 1];
    if (last_part < 0 || last_part > nsuper) return ScheduleKind::sequential;
    return schedule_of(parts, true, t.exact_order);
  }
  return ScheduleKind::sequential;
}

namespace {

// A cost model in units of one floating-point operation of the dense
// kernels.  The sequential loop spends per_node on every supernode and
// per_update on every update besides their floating-point work.  A team
// adds task_sync per supernode (claiming it, waiting for its sources),
// post_sync per update whose posting other threads wait on (every update
// of the dynamic schedule, the separators' updates of the subtree
// schedule), and team_start for opening the region.  The updates of one
// target are applied by one thread, so the target with the most sources
// bounds what a team can do at once.  Every thread beyond the first adds
// contention to each supernode and update (the shared words of the
// schedule, the BLAS library's buffer allocation on every call, the
// memory bus): per_call_contention for each.  On trees of many small
// supernodes (2D grids: 67,000 supernodes of 90,000 columns) this bounds
// the useful team well below 8 threads, as measured; on 3D trees, whose
// supernodes carry far more work, it does not.
constexpr double per_node = 500.0;
constexpr double per_update = 500.0;
constexpr double task_sync = 2000.0;
constexpr double post_sync = 1500.0;
constexpr double team_start = 1.0e5;
constexpr double per_call_contention = 100.0;

}  // namespace

i32 useful_threads(const SymbolicFactor& sf, i32 threads) {
  threads = std::max(threads, 1);
  if (threads == 1 || sf.nsuper < 1 || sf.nmod == nullptr) return threads;
  if (testing::requested_threads_honoured()) return threads;
  // Work too small to share stays on the calling thread.
  threads = team_for_work(factor_ns(std::max(sf.operations, 0.0) * 1.0e9, sf.nsuper), threads);
  if (threads <= 1) return 1;
  const UpdateTablesView& t = sf.tables;
  // Supernodes from first_synced on wait for their sources through shared
  // words: all of them in the dynamic schedule, the separators otherwise.
  i32 first_synced = 1;
  if (t.built == UpdateSchedule::subtree && t.parts >= 2 && t.xpart != nullptr) {
    first_synced = std::clamp(t.xpart[2 * t.parts - 1] + 1, 1, sf.nsuper + 1);
  }
  double updates = 0.0, synced_updates = 0.0, busiest_target = 0.0;
  for (i32 J = 1; J <= sf.nsuper; ++J) {
    const double m = sf.nmod[J - 1];
    updates += m;
    if (J >= first_synced) synced_updates += m;
    busiest_target = std::max(busiest_target, m);
  }
  const double nodes = sf.nsuper;
  const double flops = std::max(sf.operations, 0.0) * 1.0e9;
  const double sequential = flops + per_node * nodes + per_update * updates;
  const double serial = post_sync * synced_updates + team_start;
  const double bound = per_update * busiest_target;
  double best = sequential;
  i32 best_threads = 1;
  for (i32 k = 2; k <= threads; ++k) {
    const double spread = (sequential + task_sync * nodes) / k;
    const double contention = per_call_contention * (k - 1) * (nodes + updates);
    const double estimate = std::max(spread, bound) + serial + contention;
    // A thread more must save a noticeable share, or it is not taken.
    if (estimate < 0.95 * best) {
      best = estimate;
      best_threads = k;
    }
  }
  return best_threads;
}

}  // namespace velquor
