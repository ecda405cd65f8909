// The schedules of the tree engine.  The engine (factor_real/tree_engine.hpp) walks the
// supernodal tree of an analysis: bottom-up for factorizations and forward
// solves, top-down for backward solves (and, later, selected inversion).
// It is the only place that opens a parallel region over the tree, always
// with exactly the team size it is given; a team of one opens none.
//
// Factorization schedules:
//   dynamic      every supernode is a task, taken in the processing order
//                `pnlsch`; a factored supernode posts itself into a ready
//                slot of every supernode it updates (tables slotbeg, xtarg,
//                targ, targoff), and a supernode applies its slots in the
//                order they were filled.
//   subtree      the P parts (independent subtrees) are factored whole by
//                one thread each with the sequential algorithm; the
//                separator supernodes above them pull their updates from
//                per-part lists (septab, sepsrc, sepoff) as soon as the
//                sources are finished.
//   exact order  the subtree schedule with a separator phase whose update
//                order is that of the lists, whatever the thread count and
//                timing (every kind): a separator waits for whole parts,
//                and the separators are factored in a second region.
//
// The engine owns the waiting, the ready slots, the separator states, the
// shared status word and the per-thread statistics, and it lends idle
// threads to the large dense operations of the top supernodes (RowSplitter).
//
// Worked example (dynamic, the 5x5 arrow of update_tables.hpp, 2 threads):
// pnlsch = 1 2 3 4, supernodes 1..3 each own no slot and post one slot of
// supernode 4 (slotbeg(4) = 1, three slots).  Thread 1 takes 1, thread 2
// takes 2, both post; whichever takes 3 posts too; the thread that takes 4
// applies the slots 1..3 in the order they were filled, waiting while
// fewer are filled.
#pragma once

#include "common/index_types.hpp"
#include "common/factor_records.hpp"
#include "common/matrix_kind.hpp"
#include "common/scalar_traits.hpp"
#include "common/status.hpp"
#include "common/threads.hpp"

namespace velquor {

enum class ScheduleKind { sequential, dynamic, subtree, exact_order };

/// The schedule of a call: the dynamic schedule with one part or when the
/// analysis built the dynamic tables, otherwise the subtree schedule, in
/// its exact-order form when asked.
ScheduleKind schedule_of(i32 parts, bool separator_tables, bool exact_order);

/// The schedule a factorization of kind `kind` on `threads` threads can
/// run with the tables of the analysis and the given work arrays: the
/// sequential kernel with one thread or without usable tables (also in the
/// exact order on tables without parts), the exact order on one thread too.
ScheduleKind schedule_for(const SymbolicFactor& sf, const FactorWork& w, FactorKind kind, i32 threads);

/// The threads a factorization feeds usefully: at most `threads` (the
/// caller's count, already bounded by the work slices), one for work too
/// small to share (team_for_work, common/threads.hpp), fewer for a small or
/// thin tree whose work cannot keep more busy.  Decided from the operation
/// count and the shape of the tree, never from timing; the caller's count
/// while testing::honour_requested_threads is on.
i32 useful_threads(const SymbolicFactor& sf, i32 threads);

/// The parallel factorization of kind K with the given schedule on
/// `threads` threads (at most the slices of the work arrays).  The ready
/// slots of the dynamic schedule are cleared first.  The statistics are the
/// sums over the threads; the status is the first failure a thread met
/// (the factor is then incomplete).  Instantiated with the node work of
/// each arithmetic (factor_real/tree_engine.hpp).
template <class T, Sym S, FactorKind K>
Status factor_parallel(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<caller_value_t<T>>& a,
                       FactorWork& work, const FactorOptions& opt, ScheduleKind schedule, i32 threads,
                       FactorInfo& info);

}  // namespace velquor
