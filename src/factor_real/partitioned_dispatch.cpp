// The partitioned rows of the dispatchers (see partitioned_dispatch.hpp).
#include "factor_real/partitioned_dispatch.hpp"

#include <algorithm>

#include "analysis/analysis_layout.hpp"
#include "analysis/update_tables.hpp"
#include "factor_real/partitioned.hpp"

namespace velquor {

namespace {

// The partition of the analysis: P parts (control word 89) of T subtrees,
// T the thread count the analysis built it for (the domains of control
// word 60 are P T).  False when the analysis did not build one.
bool analysed_partition(const ControlBlock& ctl, const i32* xpart, PartitionMap& m) {
  if (comi(ctl, ci::partition_mode) == 0) return false;
  if (static_cast<UpdateSchedule>(comi(ctl, ci_ext::update_schedule)) != UpdateSchedule::partitioned) return false;
  if (comi(ctl, ci::schur_size) > 0 || comi(ctl, ci::single_precision) != 0) return false;
  const i32 P = comi(ctl, ci::partition_nodes);
  const i32 domains = comi(ctl, ci::parts);
  if (xpart == nullptr || P < 1 || domains < P || domains % P != 0) return false;
  m.P = P;
  m.T = domains / P;
  m.xpart = xpart;
  return partition_valid(m, comi(ctl, ci::nsuper));
}

}  // namespace

bool sssfct_partitioned(const FactorizationCall& call, SupernodalFactor<double>& f, const MatrixEntries<double>& e,
                        const FactorOptions& opt, const SupernodeWork<double>& sw, i32 team, FactorStats& st) {
  const ControlBlock& ctl = *call.ctl;
  PartitionMap m;
  if (!analysed_partition(ctl, call.xpart, m)) return false;
  i32* const* up = call.up_tables;  // targ, targoff, slotsrc, slotoff, slotbeg, pointers
  if (call.pnlsch == nullptr || call.snstate == nullptr || call.sepnext == nullptr || up[0] == nullptr ||
      up[1] == nullptr || up[5] == nullptr) {
    return false;
  }
  // temp: the thread slices, then (from control word 59 on) the P update
  // slices of the global separators.
  const i64 start = comi(ctl, ci_ext::partition_temp_start);
  const i64 allocated = comi(ctl, ci_ext::work_r0_length);
  const i64 per_thread = std::max<i64>(sw.temp_size, 1);
  if (start < 0 || start > allocated) return false;
  PartitionedWork<double> w;
  w.team = static_cast<i32>(std::clamp<i64>(std::min<i64>(team, start / per_thread), 1, team));
  w.layout_threads = m.T;
  w.parts = m.P;
  w.nsepmax = std::max(comi(ctl, ci::partition_word88), 0);
  w.xpart = call.xpart;
  w.pnlsch = call.pnlsch;
  w.snstate = call.snstate;
  w.sepnext = call.sepnext;
  w.septab = up[5];
  w.targ = up[0];
  w.targoff = up[1];
  w.link = sw.link;
  w.length = sw.length;
  w.indmap = sw.indmap;
  w.relind = sw.relind;
  w.temp = sw.temp;
  w.temp_size = sw.temp_size;
  w.nnz_l = get_j8(ctl, ci::count_l);
  w.slices = call.temp + start;
  w.slices_capacity = allocated - start;
  st = blkldl_risc_mpptest_velquor<double>(f, e, w, opt);
  return true;
}

bool sssslv_partitioned(const SolveCall& call, SolveKernelArgs<double>& k) {
  const ControlBlock& ctl = *call.ctl;
  PartitionMap m;
  if (!analysed_partition(ctl, call.xpart, m)) return false;
  if (comi(ctl, ci::partial_solve) != 0 || call.partial_offset == nullptr || call.sepcnt == nullptr) return false;
  if (k.nsuper != comi(ctl, ci::nsuper) || k.temp == nullptr) return false;
  const i64 need = partitioned_solve_temp(k.n, m, call.xsuper);
  const i64 have = std::min<i64>(comi(ctl, ci_ext::real_work_length), comi(ctl, ci_ext::work_r0_length));
  if (need > have) return false;
  k.xpart = call.xpart;
  k.threads = std::max(comi(ctl, ci::threads), 1);
  PartitionedSolve ps;
  ps.layout_threads = m.T;
  ps.parts = m.P;
  ps.subtree_split = call.partial_offset;
  ps.global_split = call.sepcnt;
  blkldlslvs1_mpptest_velquor<double>(k, ps);
  return true;
}

}  // namespace velquor
