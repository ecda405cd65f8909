// The partitioned rows of the dispatchers (see partitioned_dispatch.hpp).
#include "factor_real/partitioned_dispatch.hpp"

#include <algorithm>

#include "factor_real/partitioned.hpp"

namespace velquor {

namespace {

// The partition of the analysis: P parts of T subtrees, T the thread count
// the analysis built it for (the leaf domains are P T).  False when the
// analysis did not build one.
bool analysed_partition(const SymbolicFactor& sf, PartitionMap& m) {
  const PartitionView& pv = sf.partition;
  if (!pv.built) return false;
  const i32 P = pv.parts;
  const i32 domains = pv.domains;
  const i32* xpart = sf.tables.xpart;
  if (xpart == nullptr || P < 1 || domains < P || domains % P != 0) return false;
  m.P = P;
  m.T = domains / P;
  m.xpart = xpart;
  return partition_valid(m, sf.nsuper);
}

}  // namespace

bool sssfct_partitioned(const SymbolicFactor& sf, const NumericFactor<double>& f, const MatrixValues<double>& a,
                        FactorWork& work, const FactorOptions& opt, i32 team, FactorInfo& info, Status& st) {
  PartitionMap m;
  if (!analysed_partition(sf, m)) return false;
  const UpdateTablesView& t = sf.tables;  // targ, targoff, septab
  if (work.progress == nullptr || work.snstate == nullptr || work.sepnext == nullptr || t.entries == nullptr ||
      t.offsets == nullptr || t.pointers == nullptr) {
    return false;
  }
  // temp: the thread slices, then (from slice_start on) the P update slices
  // of the global separators.
  const i64 start = sf.partition.slice_start;
  const i64 allocated = sf.partition.work_allocated;
  const i64 per_thread = std::max<i64>(sf.temp_size, 1);
  if (start < 0 || start > allocated) return false;
  PartitionedWork<double> w;
  w.team = static_cast<i32>(std::clamp<i64>(std::min<i64>(team, start / per_thread), 1, team));
  w.layout_threads = m.T;
  w.parts = m.P;
  w.nsepmax = sf.partition.largest_separator;
  w.xpart = sf.tables.xpart;
  w.pnlsch = work.progress;
  w.snstate = work.snstate;
  w.sepnext = work.sepnext;
  w.septab = t.pointers;
  w.targ = t.entries;
  w.targoff = t.offsets;
  w.link = work.link;
  w.length = work.length;
  w.indmap = work.indmap;
  w.relind = work.relind;
  w.relind_stride = work.relind_step(sf.n);
  w.temp = static_cast<double*>(work.temp);
  w.temp_size = sf.temp_size;
  w.nnz_l = sf.count_l;
  w.slices = static_cast<double*>(work.temp) + start;
  w.slices_capacity = allocated - start;
  st = blkldl_risc_mpptest_velquor<double>(sf, f, a, w, opt, info);
  return true;
}

bool sssslv_partitioned(const SymbolicFactor& sf, i64 allocated, SolveKernelArgs<double>& k) {
  PartitionMap m;
  if (!analysed_partition(sf, m)) return false;
  if (sf.partial_solve != 0 || sf.partial_offset == nullptr || sf.sepcnt == nullptr) return false;
  if (k.nsuper != sf.nsuper || k.temp == nullptr) return false;
  const i64 need = partitioned_solve_temp(k.n, m, sf.xsuper);
  const i64 have = std::min<i64>(sf.work_values, allocated);
  if (need > have) return false;
  k.xpart = sf.tables.xpart;
  k.threads = std::max(k.threads, 1);
  PartitionedSolve ps;
  ps.layout_threads = m.T;
  ps.parts = m.P;
  ps.subtree_split = sf.partial_offset;
  ps.global_split = sf.sepcnt;
  blkldlslvs1_mpptest_velquor<double>(k, ps);
  return true;
}

}  // namespace velquor
