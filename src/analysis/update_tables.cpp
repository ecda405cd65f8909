// The parallel update tables (see update_tables.hpp).
#include "analysis/update_tables.hpp"
#include "common/threads.hpp"

#include <algorithm>
#include <limits>

#include "common/entry_guard.hpp"
#include "common/vector_helpers.hpp"

extern "C" void vmovup_fc_(const std::int32_t* kind, const std::int64_t* first_length,
                           const std::int32_t* count, const std::int64_t* source,
                           std::int64_t* target);

namespace velquor {

namespace {

constexpr i64 unchecked = std::numeric_limits<i64>::max();

bool within(i64 v, i64 lo, i64 hi) { return v >= lo && v <= hi; }

// Calls visit(target, offset) once for every target supernode of source J
// among J's rows r with lo <= r < hi, from the second row of J's list on.
// A target is met at its first row only (rows are sorted, and lo and hi are
// first columns of supernodes, so no target is cut); J itself is skipped.
// The offset counts J's rows from that row to the end of its list.  The
// first row at or above lo is found by bisection: the separator lists
// read only the rows at the end of each list.
template <class Visit>
void for_each_target(const UpdateStructure& s, i32 J, i64 lo, i64 hi, Visit&& visit) {
  const auto xlindx = one(s.xlindx);
  const auto lindx = one(s.lindx);
  const auto xsuper = one(s.xsuper);
  const auto snode = one(s.snode);
  const i64 end = xlindx(J + 1);
  i32 previous = xsuper(J);
  i64 start = xlindx(J) + 1;
  if (start >= end || lindx(end - 1) < lo) return;  // no row at or above lo
  if (lindx(start) < lo) {
    const i32* rows = s.lindx - 1;  // 1-based positions
    start = std::lower_bound(rows + start, rows + end, lo,
                             [](i32 row, i64 bound) { return row < bound; }) -
            rows;
  }
  for (i64 pos = start; pos < end; ++pos) {
    const i32 row = lindx(pos);
    if (row >= hi) break;
    const i32 target = snode(row);
    const i32 first = xsuper(target);
    if (first == previous) continue;
    previous = first;
    visit(target, end - pos);
  }
}

// Dynamic schedule: the targets of every supernode, in row order.  On
// several threads the targets are counted per supernode, the counts turned
// into starts and the lists filled side by side (the same tables).
i32 build_dynamic(const UpdateStructure& s, UpdateTables& t, UpdateCounts& out, i32 threads) {
  const i32 nsuper = s.nsuper;
  if (t.pointer_capacity != unchecked && t.pointer_capacity < nsuper + 1) {
    return step_code::symbolic_failed;
  }
  const auto nmod = one(s.nmod);
  const auto xsuper = one(s.xsuper);
  auto slotbeg = one(t.slotbeg);
  auto xtarg = one(t.pointers);
  auto targ = one(t.targ);
  auto targoff = one(t.targoff);

  // Supernode 1 is a leaf: it owns no slot whatever nmod(1) says.
  i64 slots = 1;
  slotbeg(1) = 1;
  for (i32 J = 1; J <= nsuper; ++J) {
    if (J >= 2) slots += nmod(J);
    if (slots > int32_limit) return step_code::count_overflow;
    slotbeg(J + 1) = static_cast<i32>(slots);
  }

  i64 entries = 0;
  bool full = false;
  xtarg(1) = 1;
  const int team = threads > 1 && nsuper > 4096 ? within_call(threads) : 1;
  if (team > 1) {
#pragma omp parallel for num_threads(team) schedule(dynamic, 256)
    for (i32 J = 1; J <= nsuper; ++J) {
      i64 count = 0;
      for_each_target(s, J, 1, unchecked, [&](i32, i64) { ++count; });
      xtarg(J + 1) = static_cast<i32>(std::min<i64>(count, int32_limit));
    }
    for (i32 J = 1; J <= nsuper; ++J) {
      entries += xtarg(J + 1);
      // One free position stays behind the last entry.
      if (entries + 1 > t.capacity) return step_code::symbolic_failed;
      if (entries + 1 > int32_limit) return step_code::count_overflow;
      xtarg(J + 1) = static_cast<i32>(entries + 1);
    }
#pragma omp parallel for num_threads(team) schedule(dynamic, 256)
    for (i32 J = 1; J <= nsuper; ++J) {
      i64 at = xtarg(J);
      for_each_target(s, J, 1, unchecked, [&](i32 target, i64 offset) {
        targ(at) = xsuper(target);
        targoff(at) = static_cast<i32>(offset);
        ++at;
      });
    }
  }
  for (i32 J = 1; J <= nsuper && !full && team == 1; ++J) {
    for_each_target(s, J, 1, unchecked, [&](i32 target, i64 offset) {
      // One free position stays behind the last entry (the entry count
      // names it, and the driver copies it).
      if (entries + 2 > t.capacity) {
        full = true;
        return;
      }
      ++entries;
      targ(entries) = xsuper(target);
      targoff(entries) = static_cast<i32>(offset);
    });
    if (entries + 1 > int32_limit) return step_code::count_overflow;
    xtarg(J + 1) = static_cast<i32>(entries + 1);
  }
  if (full || entries + 1 > t.capacity) return step_code::symbolic_failed;
  targ(entries + 1) = 0;
  targoff(entries + 1) = 0;
  out.entry_count = entries + 1;
  out.pointer_count = nsuper + 1;
  out.separator_count = 1;
  return 0;
}

// Separator lists: scan(emit) calls emit(list, source, offset) for every
// listed update, sources in increasing order within each list.  A count
// pass turns into list starts, a fill pass writes at each list's running
// start, and the starts are shifted back into place.
template <class Scan>
i32 build_lists(i64 lists, UpdateTables& t, UpdateCounts& out, Scan&& scan) {
  if (lists + 1 > int32_limit) return step_code::count_overflow;
  if (t.pointer_capacity != unchecked && t.pointer_capacity < lists + 1) {
    return step_code::symbolic_failed;
  }
  auto ptr = one(t.pointers);
  for (i64 i = 1; i <= lists + 1; ++i) ptr(i) = 0;

  bool bad_target = false;
  scan([&](i64 list, i32, i64) {
    if (!within(list, 1, lists)) {
      bad_target = true;
      return;
    }
    ptr(list + 1) += 1;
  });
  if (bad_target) return step_code::symbolic_failed;
  i64 total = 0;
  ptr(1) = 1;
  for (i64 i = 1; i <= lists; ++i) {
    total += ptr(i + 1);
    if (total + 1 > int32_limit) return step_code::count_overflow;
    ptr(i + 1) = static_cast<i32>(total + 1);
  }
  if (total > t.capacity) return step_code::symbolic_failed;

  auto src = one(t.targ);
  auto off = one(t.targoff);
  scan([&](i64 list, i32 source, i64 offset) {
    const i64 at = ptr(list);
    src(at) = source;
    off(at) = static_cast<i32>(offset);
    ptr(list) = static_cast<i32>(at + 1);
  });
  for (i64 i = lists; i >= 1; --i) ptr(i + 1) = ptr(i);
  ptr(1) = 1;
  out.entry_count = total;
  out.pointer_count = lists + 1;
  return 0;
}

// Subtree schedule: P parts, then the separator supernodes fsep..nsuper.
i32 build_subtree(const UpdateStructure& s, i32 P, UpdateTables& t, UpdateCounts& out) {
  const i32 nsuper = s.nsuper;
  if (s.xpart_len >= 0 && s.xpart_len < 2 * static_cast<i64>(P) + 2) return step_code::symbolic_failed;
  const auto xpart = one(s.xpart);
  const auto xsuper = one(s.xsuper);
  const i64 fsep = static_cast<i64>(xpart(2 * P)) + 1;
  if (!within(fsep, 1, nsuper + 1)) return step_code::symbolic_failed;
  // The parts: increasing, disjoint ranges below fsep (an empty part is
  // allowed); the separator pair: fsep..nsuper.
  i64 previous_last = 0;
  for (i32 p = 1; p <= P; ++p) {
    const i32 f = xpart(2 * p - 1);
    const i32 l = xpart(2 * p);
    if (f > l) continue;
    if (f <= previous_last || l >= fsep) return step_code::symbolic_failed;
    previous_last = l;
  }
  if (xpart(2 * P + 1) != fsep || xpart(2 * P + 2) != nsuper) return step_code::symbolic_failed;
  const i64 nsep = nsuper - fsep + 1;
  const i64 fcol = xsuper(fsep);
  const i64 groups = static_cast<i64>(P) + 1;

  const i32 error = build_lists(nsep * groups, t, out, [&](auto&& emit) {
    for (i32 p = 1; p <= P + 1; ++p) {
      for (i32 J = xpart(2 * p - 1); J <= xpart(2 * p); ++J) {
        for_each_target(s, J, fcol, unchecked, [&](i32 target, i64 offset) {
          emit((target - fsep) * groups + p, J, offset);
        });
      }
    }
  });
  if (error != 0) return error;
  out.separator_count = static_cast<i32>(nsep);
  return 0;
}

// Partitioned mode: N nodes of T parts and a node separator each, then the
// top-level separator.
i32 build_partitioned(const UpdateStructure& s, const ScheduleChoice& c, UpdateTables& t,
                      UpdateCounts& out) {
  const i32 nsuper = s.nsuper;
  const i64 N = std::max(c.nodes, 1);
  const i64 B = static_cast<i64>(std::max(c.threads, 1)) + 1;  // pairs per node
  const i64 top = N * B + 1;                                      // the top pair
  if (s.xpart_len >= 0 && s.xpart_len < 2 * top) return step_code::symbolic_failed;
  const auto xpart = one(s.xpart);
  const auto xsuper = one(s.xsuper);
  // Increasing, disjoint pairs (a node's separator may be empty); the top
  // pair runs from behind the last node to nsuper.
  i64 previous_last = 0;
  for (i64 k = 1; k <= top; ++k) {
    const i32 f = xpart(2 * k - 1);
    const i32 l = xpart(2 * k);
    if (!within(f, previous_last + 1, nsuper + 1) || !within(l, f - 1, nsuper)) {
      return step_code::symbolic_failed;
    }
    previous_last = std::max<i64>(previous_last, l);
  }
  const i64 fsep_top = static_cast<i64>(xpart(2 * N * B)) + 1;
  if (xpart(2 * top - 1) != fsep_top || xpart(2 * top) != nsuper) return step_code::symbolic_failed;
  const i64 ctop = xsuper(fsep_top);
  const i64 s_top = static_cast<i64>(xpart(2 * top)) - xpart(2 * top - 1) + 1;
  i64 s_max = s_top;
  for (i64 d = 1; d <= N; ++d) {
    s_max = std::max<i64>(s_max, static_cast<i64>(xpart(2 * d * B)) - xpart(2 * d * B - 1) + 1);
  }
  if (s_max > int32_limit) return step_code::count_overflow;
  const i64 node_family = N * s_max * B;  // lists of one family

  const i32 error = build_lists((2 * N * B + 1) * s_max, t, out, [&](auto&& emit) {
    for (i64 d = 1; d <= N; ++d) {
      const i64 fsep_d = xpart(2 * d * B - 1);
      const i64 cd = xsuper(fsep_d);
      const i64 ce = xsuper(static_cast<i64>(xpart(2 * d * B)) + 1);
      const i64 base = (d - 1) * s_max * B;
      for (i64 p = 1; p <= B; ++p) {
        const i64 k = (d - 1) * B + p;
        for (i32 J = xpart(2 * k - 1); J <= xpart(2 * k); ++J) {
          for_each_target(s, J, cd, ce, [&](i32 target, i64 offset) {
            emit(base + (target - fsep_d) * B + p, J, offset);
          });
          for_each_target(s, J, ctop, unchecked, [&](i32 target, i64 offset) {
            emit(node_family + base + (target - fsep_top) * B + p, J, offset);
          });
        }
      }
    }
    for (i32 J = static_cast<i32>(fsep_top); J <= nsuper; ++J) {
      for_each_target(s, J, ctop, unchecked, [&](i32 target, i64 offset) {
        emit(2 * node_family + (target - fsep_top) + 1, J, offset);
      });
    }
  });
  if (error != 0) return error;
  out.separator_count = static_cast<i32>(s_top);
  out.largest_part = static_cast<i32>(s_max);
  return 0;
}

}  // namespace

ScheduleChoice schedule_choice(const ControlBlock& ctl) {
  ScheduleChoice c;
  c.parts = comi(ctl, ci::parts);
  c.schedule = comi(ctl, ci::schedule);
  c.threads = comi(ctl, ci::threads);
  c.nodes = comi(ctl, ci::partition_nodes);
  c.partitioned = comi(ctl, ci::partitioned);
  return c;
}

UpdateSchedule choose_schedule(const ScheduleChoice& c) {
  if (c.parts <= 1 || c.schedule == 0) return UpdateSchedule::dynamic;
  return c.partitioned < 1 ? UpdateSchedule::subtree : UpdateSchedule::partitioned;
}

i32 blkpre(const UpdateStructure& s, const ScheduleChoice& choice, UpdateTables& t, UpdateCounts& out) {
  out = UpdateCounts{};
  out.schedule = choose_schedule(choice);
  out.largest_part = -1;
  if (s.nsuper < 1) return step_code::symbolic_failed;
  switch (out.schedule) {
    case UpdateSchedule::subtree:
      return build_subtree(s, choice.parts, t, out);
    case UpdateSchedule::partitioned:
      return build_partitioned(s, choice, t, out);
    default:
      return build_dynamic(s, t, out, choice.threads);
  }
}

i32 reorder3(const UpdateStructure& s, const ScheduleChoice& choice, UpdateTables& t, UpdateCounts& out) {
  const i32 error = blkpre(s, choice, t, out);
  if (error != 0) return error;
  if (out.schedule == UpdateSchedule::dynamic) {
    out.slot_count = t.slotbeg[s.nsuper];
    out.separator_count = 1;
    return 0;
  }
  out.slot_count = 1;
  if (out.schedule == UpdateSchedule::partitioned && choice.partitioned == 2) {
    if (s.xlnz == nullptr) return step_code::symbolic_failed;
    // The lnz entries of the top separator: a count of 8-byte positions
    // that the partitioned kernel keeps in a 4-byte word.
    const auto xpart = one(s.xpart);
    const auto xsuper = one(s.xsuper);
    const auto xlnz = one(s.xlnz);
    const i64 top = static_cast<i64>(std::max(choice.nodes, 1)) * (std::max(choice.threads, 1) + 1) + 1;
    const i64 first = xpart(2 * top - 1);
    const i64 last = xpart(2 * top);
    const i64 entries = xlnz(xsuper(last + 1)) - xlnz(xsuper(first));
    if (entries > int32_limit || entries < std::numeric_limits<i32>::min()) {
      return step_code::count_overflow;
    }
    out.has_top_separator_entries = true;
    out.top_separator_entries = static_cast<i32>(entries);
  }
  return 0;
}

UpdateWorkLayout update_work_layout(const ControlBlock& ctl) {
  const i64 nsuper = std::max<i32>(comi(ctl, ci::nsuper), 0);
  const i64 lindx_len = std::max<i64>(get_j8(ctl, ci::lindx_length), 0);
  const ScheduleChoice c = schedule_choice(ctl);
  // Every (source, target) pair sits at its own row of the source beyond
  // the source's first row; one more for the free position.
  UpdateWorkLayout w;
  w.capacity = std::max<i64>(lindx_len - nsuper, 0) + 1;
  // After step 1, control word 88 is the largest pair of the part table in
  // supernodes, separators included: it bounds nsep and S_max.
  const i64 largest = std::clamp<i64>(comi(ctl, ci::largest_part), 0, nsuper);
  switch (choose_schedule(c)) {
    case UpdateSchedule::subtree:
      w.pointer_capacity = largest * (static_cast<i64>(std::max(c.parts, 1)) + 1) + 1;
      break;
    case UpdateSchedule::partitioned:
      w.pointer_capacity = (2 * static_cast<i64>(std::max(c.nodes, 1)) * (std::max(c.threads, 1) + 1) + 1) *
                               largest + 1;
      break;
    default:
      w.pointer_capacity = nsuper + 1;
      break;
  }
  w.targ = 1;
  w.targoff = w.targ + words_for<i32>(w.capacity);
  w.slotbeg = w.targoff + words_for<i32>(w.capacity);
  w.pointers = w.slotbeg + words_for<i32>(nsuper + 1);
  w.words = w.pointers - 1 + words_for<i32>(w.pointer_capacity);
  return w;
}

i32 build_update_tables(ControlBlock& ctl, const UpdateStructure& s, std::int64_t* loc_int2) {
  comi(ctl, ci::update_schedule) = static_cast<i32>(UpdateSchedule::none);
  if (loc_int2 == nullptr) return step_code::symbolic_failed;
  const UpdateWorkLayout w = update_work_layout(ctl);
  UpdateTables t;
  t.targ = reinterpret_cast<i32*>(loc_int2 + (w.targ - 1));
  t.targoff = reinterpret_cast<i32*>(loc_int2 + (w.targoff - 1));
  t.capacity = w.capacity;
  t.slotbeg = reinterpret_cast<i32*>(loc_int2 + (w.slotbeg - 1));
  t.pointers = reinterpret_cast<i32*>(loc_int2 + (w.pointers - 1));
  t.pointer_capacity = w.pointer_capacity;
  UpdateCounts c;
  const i32 error = reorder3(s, schedule_choice(ctl), t, c);
  if (error != 0) return error;
  if (c.schedule != UpdateSchedule::dynamic) {
    // The slot tables are not used by the separator schedules; slotbeg
    // still travels to UP_UPLEN, so it is left well defined.
    for (i64 J = 0; J <= s.nsuper; ++J) t.slotbeg[J] = 1;
  }
  comi(ctl, ci::update_list_length) = static_cast<i32>(c.entry_count);
  comi(ctl, ci::update_list2_length) = static_cast<i32>(c.slot_count);
  comi(ctl, ci::separator_count) = c.separator_count;
  comi(ctl, ci::largest_part) = c.largest_part;
  if (c.has_top_separator_entries) comi(ctl, ci::partition_temp_start) = c.top_separator_entries;
  comi(ctl, ci::update_schedule) = static_cast<i32>(c.schedule);
  AreaCursor up(&ctl);
  lay_out_up_uplen(ctl, up);
  return 0;
}

i64 update_pointer_count(const ControlBlock& ctl) {
  const i64 nsuper = std::max<i32>(comi(ctl, ci::nsuper), 0);
  switch (static_cast<UpdateSchedule>(comi(ctl, ci::update_schedule))) {
    case UpdateSchedule::dynamic:
      return nsuper + 1;
    case UpdateSchedule::subtree:
      return static_cast<i64>(comi(ctl, ci::separator_count)) * (std::max<i32>(comi(ctl, ci::parts), 1) + 1) + 1;
    case UpdateSchedule::partitioned: {
      const i64 N = std::max<i32>(comi(ctl, ci::partition_nodes), 1);
      const i64 T = std::max<i32>(comi(ctl, ci::threads), 1);
      return (2 * N * (T + 1) + 1) * comi(ctl, ci::largest_part) + 1;
    }
    default:
      return 0;
  }
}

void lay_out_up_uplen(const ControlBlock& ctl, AreaCursor& at) {
  const i64 entries = std::max<i32>(comi(ctl, ci::update_list_length), 0);
  const i64 slots = std::max<i32>(comi(ctl, ci::update_list2_length), 0);
  const i64 nsuper = std::max<i32>(comi(ctl, ci::nsuper), 0);
  at.place<i32>(Arr::up_list1, entries);
  at.place<i32>(Arr::up_list2, entries);
  at.place<i32>(Arr::up_slots1, slots);
  at.place<i32>(Arr::up_slots2, slots);
  at.place<i32>(Arr::up_slotbeg, nsuper + 1);
  at.place<i32>(Arr::up_last, update_pointer_count(ctl));
}

i64 up_uplen_words(const ControlBlock& ctl) {
  AreaCursor at;
  lay_out_up_uplen(ctl, at);
  return std::max<i64>(at.words(), 1);
}

void move_update_tables(const ControlBlock& ctl, const std::int64_t* loc_int2, std::int64_t* up_uplen) {
  const UpdateWorkLayout w = update_work_layout(ctl);
  // targ and targoff: two lists of 4-byte integers, the second starting
  // behind the first one's capacity in LOC_INT2 and behind its count in
  // UP_UPLEN.
  const i32 kind = 2;
  const i64 first_length = w.capacity;
  const i32 count = comi(ctl, ci::update_list_length);
  vmovup_fc_(&kind, &first_length, &count, loc_int2 + (w.targ - 1), up_uplen + (position(ctl, Arr::up_list1) - 1));
  const i64 nsuper = std::max<i32>(comi(ctl, ci::nsuper), 0);
  par_copy<i32, i64>(nsuper + 1, reinterpret_cast<const i32*>(loc_int2 + (w.slotbeg - 1)),
                     area_array<i32>(ctl, up_uplen, Arr::up_slotbeg));
  par_copy<i32, i64>(update_pointer_count(ctl), reinterpret_cast<const i32*>(loc_int2 + (w.pointers - 1)),
                     area_array<i32>(ctl, up_uplen, Arr::up_last));
}

}  // namespace velquor

using velquor::i32;
using velquor::i64;

namespace {

// The arrays of the exported forms: capacities unknown beyond the one of targ.
velquor::UpdateStructure exported_structure(const i32* nsuper, const i64* xlindx, const i32* lindx,
                                            const i32* xsuper, const i32* snode, const i32* nmod,
                                            const i64* xlnz, const i32* xpart) {
  velquor::UpdateStructure s;
  s.nsuper = *nsuper;
  s.xlindx = xlindx;
  s.lindx = lindx;
  s.xsuper = xsuper;
  s.snode = snode;
  s.nmod = nmod;
  s.xlnz = xlnz;
  s.xpart = xpart;
  return s;
}

velquor::UpdateTables exported_tables(const i32* capacity, i32* slotbeg, i32* pointers, i32* targ,
                                      i32* targoff) {
  velquor::UpdateTables t;
  t.slotbeg = slotbeg;
  t.pointers = pointers;
  t.pointer_capacity = std::numeric_limits<i64>::max();
  t.targ = targ;
  t.targoff = targoff;
  t.capacity = *capacity;
  return t;
}

velquor::ScheduleChoice exported_choice(const i32* parts, const i32* schedule, const i32* threads,
                                        const i32* nodes, const i32* partitioned_mode) {
  velquor::ScheduleChoice c;
  c.parts = *parts;
  c.schedule = *schedule;
  c.threads = *threads;
  c.nodes = *nodes;
  c.partitioned = *partitioned_mode;
  return c;
}

}  // namespace

extern "C" {

// By-reference forms (29 arguments each).  Both return the step error
// (0 on success); the words they write are left as they were on an error.
VELQUOR_EXPORT i32 blkpre_velquor_(const i32* nsuper, const void*, const i32* capacity, const i64* xlindx,
                                   const i32* lindx, const void*, const void*, const void*, const void*,
                                   const i32* nmod, const void*, const i32* snode, const i32* xsuper, const void*,
                                   const void*, i32* slotbeg, i32* xtarg, i32* targ, i32* targoff, i32* entry_count,
                                   const i32* parts, const i32* xpart, const void*, i32* separator_count, const i32* schedule,
                                   const i32* threads, const i32* nodes, const i32* partitioned_mode, i32* largest_part) try {
  const velquor::UpdateStructure s =
      exported_structure(nsuper, xlindx, lindx, xsuper, snode, nmod, nullptr, xpart);
  velquor::UpdateTables t = exported_tables(capacity, slotbeg, xtarg, targ, targoff);
  velquor::UpdateCounts c;
  const i32 error = velquor::blkpre(s, exported_choice(parts, schedule, threads, nodes, partitioned_mode), t, c);
  if (error != 0) return error;
  *entry_count = static_cast<i32>(c.entry_count);
  *separator_count = c.separator_count;
  *largest_part = c.largest_part;
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(velquor::step_code::symbolic_failed))

VELQUOR_EXPORT i32 reorder3_velquor_(const i32* nsuper, const void*, const i32* capacity, const i64* xlindx,
                                     const i32* lindx, const i64* xlnz, const void*, const void*, const void*,
                                     const i32* nmod, const i32* snode, const i32* xsuper, const void*, i32* slotbeg,
                                     i32* xtarg, i32* targ, i32* targoff, i32* slot_count, i32* entry_count,
                                     const i32* parts, const i32* xpart, const void*, i32* separator_count, const i32* schedule,
                                     const i32* threads, const i32* nodes, const i32* partitioned_mode, i32* largest_part,
                                     i32* top_separator_entries) try {
  const velquor::UpdateStructure s =
      exported_structure(nsuper, xlindx, lindx, xsuper, snode, nmod, xlnz, xpart);
  velquor::UpdateTables t = exported_tables(capacity, slotbeg, xtarg, targ, targoff);
  velquor::UpdateCounts c;
  const i32 error = velquor::reorder3(s, exported_choice(parts, schedule, threads, nodes, partitioned_mode), t, c);
  if (error != 0) return error;
  *slot_count = static_cast<i32>(c.slot_count);
  *entry_count = static_cast<i32>(c.entry_count);
  *separator_count = c.separator_count;
  *largest_part = c.largest_part;
  if (c.has_top_separator_entries) *top_separator_entries = c.top_separator_entries;
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(velquor::step_code::symbolic_failed))

}  // extern "C"
