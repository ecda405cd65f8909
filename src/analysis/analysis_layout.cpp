// Sizes and placement of the analysis arrays inside the storage areas.
#include "analysis/analysis_layout.hpp"

#include <algorithm>

namespace velquor {

AnalysisDims analysis_dims(const AnalysisOptions& o, const AnalysisResult& r, i64 n, i64 nnz) {
  const PartitionPlan& plan = r.partition;
  AnalysisDims d;
  d.n = std::max<i64>(n, 0);
  d.nnz = std::max<i64>(nnz, 0);
  d.threads = o.team();
  d.nodes = std::max<i32>(plan.nodes_requested, 1);
  const i64 parts = std::max<i32>(plan.parts, 1);
  d.table_len = std::max<i64>({plan.list_length, 16, 8 * parts + 4});
  d.symmetric_storage = o.symmetric_storage;
  d.scaling = r.scaling != 0;
  d.split_rows = o.partial_solve != 0 || plan.mode != 0;
  if (d.symmetric_storage) {
    d.adj_room = std::max<i64>(2 * (d.nnz - d.n), 1);
  } else {
    // Room for the merged graph of an arbitrary pattern (2 nnz) and, in the
    // entry map, for the list keys of the union pattern (n + 2 nnz).
    d.adj_room = std::max<i64>(r.adjacency_length, 2 * d.nnz + d.n + 1);
  }
  d.nsuper = std::max<i32>(r.nsuper, 0);
  d.lindx_len = std::max<i64>(r.lindx_length, 0);
  d.partial_count = o.partial_solve > 0 ? std::max<i32>(r.partial_count, 0) : 0;
  d.largest_part = std::max<i32>(r.largest_part, 0);
  d.longest_column = std::max<i32>(r.longest_column, 0);
  return d;
}

void lay_out_struc_s1(const AnalysisDims& d, AreaCursor& at) {
  at.place<i32>(Arr::xadj, d.n + 1);
  at.place<i32>(Arr::adjncy, d.adj_room);
}

void lay_out_struc_s0(const AnalysisDims& d, AreaCursor& at) {
  at.place<i32>(Arr::perm_s0, d.n);
  at.place<i32>(Arr::invp_s0, d.n);
  at.place<i32>(Arr::snode_s0, d.n);
  at.place<i64>(Arr::xsuper_s0, d.n + 2);
  at.place<i64>(Arr::xunz_s0, d.n + 2);
  at.place<i32>(Arr::ddist_s0, d.table_len);
  at.place<i32>(Arr::order_copy, d.n);
  at.place<i32>(Arr::partial_numbering, d.n);
  at.place<i32>(Arr::colcnt, 5 * d.n + 1);
  at.place<i32>(Arr::sparent, d.n);
}

void lay_out_struc_s2(const AnalysisDims& d, AreaCursor& at) {
  at.place<i32>(Arr::xsuper_s2, d.nsuper + 1);
  at.place<i64>(Arr::xlindx_s2, d.nsuper + 1);
  at.place<i32>(Arr::lindx_s2, d.lindx_len);
  at.place<i32>(Arr::nmod_s2, d.nsuper);
  at.place<i32>(Arr::pnlsch_s2, d.nsuper + 1);
  at.place<i32>(Arr::sepsplit_node_s2, d.n);
  at.place<i32>(Arr::psolve_list_s2, std::max(d.nsuper, d.partial_count));
  at.place<i32>(Arr::sepsplit_s2, d.nsuper);
}

void lay_out_struc_fi(const AnalysisDims& d, AreaCursor& at) {
  const i64 tp = kernel_slices(d);
  at.place<i32>(Arr::perm, d.n);
  at.place<i32>(Arr::invp, d.n);
  // The split positions serve the compact partial solve and the partitioned
  // mode only, the list of marked unknowns a partial solve only.
  if (d.split_rows) {
    at.place<i32>(Arr::sepsplit_node, d.n);
    at.place<i32>(Arr::sepsplit, d.nsuper);
  } else {
    at.absent(Arr::sepsplit_node);
    at.absent(Arr::sepsplit);
  }
  if (d.partial_count > 0) {
    at.place<i32>(Arr::psolve_list, std::max(d.nsuper, d.partial_count));
  } else {
    at.absent(Arr::psolve_list);
  }
  at.place<i32>(Arr::luperm, d.nnz);
  at.place<i32>(Arr::xsuper, d.nsuper + 1);
  at.place<i64>(Arr::xlindx, d.nsuper + 1);
  at.place<i32>(Arr::lindx, d.lindx_len);
  at.place<i64>(Arr::xlnz, d.n + 1);
  if (d.symmetric_storage) {
    at.alias(Arr::xunz, Arr::xlnz);  // no U: readers of the LU kinds only
  } else {
    at.place<i64>(Arr::xunz, d.n + 1);
  }
  at.place<i32>(Arr::nmod, d.nsuper);
  at.place<i32>(Arr::pnlsch, d.nsuper + 1);
  at.place<i32>(Arr::pivot, d.n);
  at.place<i32>(Arr::snode, d.n);
  at.place<i32>(Arr::xpart, d.table_len);
  if (tp > 1) {
    const i64 s = d.largest_part * ((2 * d.threads + 2) * d.nodes + 1) + 1;
    at.place<i32>(Arr::snstate, d.nsuper + 1);
    at.place<i32>(Arr::sepnext, std::max(s, d.nsuper) + 2);
  }
  if (d.scaling) at.place<i32>(Arr::amap_row, d.nnz + 3);
  at.place<i32>(Arr::xamap, d.n + 2);
  if (!d.symmetric_storage) at.place<i32>(Arr::xamap_u, d.n + 2);
  at.place<i64>(Arr::amap, d.nnz + 3);
  if (!d.symmetric_storage) {
    at.place<i64>(Arr::amap_u, d.nnz + 1);
  } else {
    // No U lists: consumers still find arrays.
    at.alias(Arr::xamap_u, Arr::xamap);
    at.alias(Arr::amap_u, Arr::amap);
  }
  at.place<i32>(Arr::kernel_work, tp * (d.n + relind_slice(d)) + d.n + d.nsuper + 1);
}

i64 work_i0_entries(const AnalysisDims& d) {
  const i64 n = d.n;
  const i64 nnz = d.nnz;
  const i64 tp = kernel_slices(d);
  i64 need = n * (2 * tp + 3) + 5;
  need = std::max(need, 2 * (n + 1) + nnz);  // pattern checks, row-permuted pattern
  need = std::max(need, d.adj_room);          // minimum-degree copy of the graph
  need = std::max(need, 4 * n + 5);           // tree and supernode work
  if (d.symmetric_storage) {
    need = std::max(need, (tp + 1) * (n + 1));  // entry map: a count row per thread
  } else {
    const i64 u = n + 2 * nnz;  // union pattern: the graph plus the diagonal
    need = std::max(need, 3 * u + 5 * n + 8);
  }
  return need;
}

}  // namespace velquor
