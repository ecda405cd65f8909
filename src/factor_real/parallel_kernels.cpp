// The parallel supernodal factorizations of the real kinds: the schedule
// engine instantiated with each kind's node work.
#include <new>

#include "factor_real/schedule.hpp"
#include "factor_real/schedule_engine.hpp"

namespace velquor {

ScheduleKind schedule_of(i32 parts, bool separator_tables, bool exact_order, FactorKind kind) {
  if (parts <= 1 || !separator_tables) return ScheduleKind::dynamic;
  if (exact_order && kind == FactorKind::ldlt) return ScheduleKind::exact_order;
  return ScheduleKind::subtree;
}

template <class T, FactorKind K>
FactorStats factor_parallel(SupernodalFactor<T>& f, const MatrixEntries<T>& entries, const ScheduleWork<T>& work,
                            const FactorOptions& opt, ScheduleKind schedule) {
  // Only the LDL^T kind has an exact-order form; the others run the
  // subtree schedule in its place.
  if (K != FactorKind::ldlt && schedule == ScheduleKind::exact_order) schedule = ScheduleKind::subtree;
  const NodeWork<T, K> node(f, entries, opt);
  try {
    ScheduleEngine<NodeWork<T, K>> engine(node, work);
    return engine.run(schedule);
  } catch (const std::bad_alloc&) {
    // The engine's few words of bookkeeping could not be had: factor on
    // this thread with the first slices instead.
    SupernodeWork<T> seq;
    seq.indmap = work.indmap;
    seq.relind = work.relind;
    seq.link = work.link;
    seq.length = work.length;
    seq.temp = work.temp;
    seq.temp_size = work.temp_size;
    return factor_supernodal<T, K>(f, entries, seq, opt);
  }
}

template FactorStats factor_parallel<double, FactorKind::cholesky>(SupernodalFactor<double>&,
                                                                   const MatrixEntries<double>&,
                                                                   const ScheduleWork<double>&, const FactorOptions&,
                                                                   ScheduleKind);
template FactorStats factor_parallel<double, FactorKind::ldlt>(SupernodalFactor<double>&,
                                                               const MatrixEntries<double>&,
                                                               const ScheduleWork<double>&, const FactorOptions&,
                                                               ScheduleKind);
template FactorStats factor_parallel<double, FactorKind::lu_partial>(SupernodalFactor<double>&,
                                                                     const MatrixEntries<double>&,
                                                                     const ScheduleWork<double>&,
                                                                     const FactorOptions&, ScheduleKind);
template FactorStats factor_parallel<double, FactorKind::lu_complete>(SupernodalFactor<double>&,
                                                                      const MatrixEntries<double>&,
                                                                      const ScheduleWork<double>&,
                                                                      const FactorOptions&, ScheduleKind);

}  // namespace velquor
