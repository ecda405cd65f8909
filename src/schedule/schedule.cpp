// Choice of the schedule and of the team size of a factorization.
#include "schedule/schedule.hpp"

#include <algorithm>

namespace velquor {

ScheduleKind schedule_of(i32 parts, bool separator_tables, bool exact_order, FactorKind kind) {
  if (parts <= 1 || !separator_tables) return ScheduleKind::dynamic;
  if (exact_order && kind == FactorKind::ldlt) return ScheduleKind::exact_order;
  return ScheduleKind::subtree;
}

ScheduleKind schedule_for(const SymbolicFactor& sf, const FactorWork& w, FactorKind kind, i32 threads) {
  const UpdateTablesView& t = sf.tables;
  const i32 nsuper = sf.nsuper;
  if (threads <= 1 || nsuper < 1 || sf.pnlsch == nullptr || t.pointers == nullptr || t.entries == nullptr ||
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
    return schedule_of(parts, true, t.exact_order, kind);
  }
  return ScheduleKind::sequential;
}

i32 useful_threads(const SymbolicFactor& sf, i32 threads) { return std::max(threads, 1); }

}  // namespace velquor
