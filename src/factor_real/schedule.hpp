// Parallel supernodal factorization: the schedules that distribute the
// per-supernode work of a factorization kind (NodeWork, supernodal.hpp)
// over OpenMP threads.
//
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
//                timing (LDL^T only): a separator waits for whole parts,
//                and the separators are factored in a second region.
//
// The engine (schedule_engine.hpp) is the only place that opens parallel
// regions; it always asks for exactly `threads` threads, the number of
// slices the work arrays hold.  It owns the waiting, the ready slots, the
// separator states, the shared error word and the per-thread statistics,
// and it lends idle threads to the large dense operations of the top
// supernodes (RowSplitter).
//
// Worked example (dynamic, the 5x5 arrow of update_tables.hpp, 2 threads):
// pnlsch = 1 2 3 4, supernodes 1..3 each own no slot and post one slot of
// supernode 4 (slotbeg(4) = 1, three slots).  Thread 1 takes 1, thread 2
// takes 2, both post; whichever takes 3 posts too; the thread that takes 4
// applies the slots 1..3 in the order they were filled, waiting while
// fewer are filled.
#pragma once

#include "analysis/analysis_types.hpp"
#include "factor_real/supernodal.hpp"

namespace velquor {

enum class ScheduleKind { dynamic, subtree, exact_order };

/// The schedule tables of the analysis and the work arrays of the parallel
/// factorization (1-based contents).
template <class T>
struct ScheduleWork {
  i32 threads = 1;               ///< slices of indmap, relind and temp; the region's team size
  i32* pnlsch = nullptr;         ///< processing order (dynamic); words 1..P+1 become partdone (subtree)
  const i32* slotbeg = nullptr;  ///< nsuper+1: first ready slot of each supernode
  const i32* pointers = nullptr; ///< xtarg (dynamic) or septab (subtree)
  const i32* entries = nullptr;  ///< targ or sepsrc
  const i32* offsets = nullptr;  ///< targoff or sepoff
  i32* slotsrc = nullptr;        ///< ready slots: first column of the source (0: empty)
  i32* slotoff = nullptr;        ///< ready slots: rows of the source that remain
  i32 parts = 1;                 ///< P
  const i32* xpart = nullptr;    ///< 2P+2: part ranges, then the separator range
  i32* snstate = nullptr;        ///< nsuper: separator states 0 free, -1 taken, 1 done
  i32* sepnext = nullptr;        ///< progress copy of septab
  i32* link = nullptr;           ///< n: slotfill (dynamic) or the lists of the parts
  i32* length = nullptr;         ///< nsuper
  i32* indmap = nullptr;         ///< threads slices of n
  i32* relind = nullptr;         ///< threads slices of n
  T* temp = nullptr;             ///< threads slices of temp_size values
  i64 temp_size = 0;
};

/// Parallel factorization of kind K with the given schedule.  The ready
/// slots slotsrc(1 .. slotbeg(nsuper+1)-1) must be clear for the dynamic
/// schedule.  The statistics are the sums over the threads; the error is
/// the first one a thread reported (the factor is then incomplete).
template <class T, FactorKind K>
FactorStats factor_parallel(SupernodalFactor<T>& f, const MatrixEntries<T>& entries, const ScheduleWork<T>& work,
                            const FactorOptions& opt, ScheduleKind schedule);

/// The schedule of a call: the dynamic schedule with one part or when the
/// analysis built the dynamic tables, otherwise the subtree schedule, in
/// its exact-order form when asked (LDL^T only).
ScheduleKind schedule_of(i32 parts, bool separator_tables, bool exact_order, FactorKind kind);

template <class T>
inline FactorStats blkl_risc_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e, const ScheduleWork<T>& w,
                                     const FactorOptions& o, ScheduleKind s) {
  return factor_parallel<T, FactorKind::cholesky>(f, e, w, o, s);
}
template <class T>
inline FactorStats blkldl_risc_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e, const ScheduleWork<T>& w,
                                       const FactorOptions& o, ScheduleKind s) {
  return factor_parallel<T, FactorKind::ldlt>(f, e, w, o, s);
}
template <class T>
inline FactorStats blkldl_exact_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e,
                                        const ScheduleWork<T>& w, const FactorOptions& o) {
  return factor_parallel<T, FactorKind::ldlt>(f, e, w, o, ScheduleKind::exact_order);
}
template <class T>
inline FactorStats blklu_risc_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e, const ScheduleWork<T>& w,
                                      const FactorOptions& o, ScheduleKind s) {
  return factor_parallel<T, FactorKind::lu_partial>(f, e, w, o, s);
}
template <class T>
inline FactorStats blklu_unsym_risc_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e,
                                            const ScheduleWork<T>& w, const FactorOptions& o, ScheduleKind s) {
  return factor_parallel<T, FactorKind::lu_complete>(f, e, w, o, s);
}

}  // namespace velquor
