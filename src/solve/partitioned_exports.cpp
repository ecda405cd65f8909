// By-reference skin of the partitioned LDL^T factorization and solve:
//   blkldl_risc_mpptest_velquor_   56 arguments: the 51 of
//       blkldl_risc_velquor_, then T, P, the mode word, M and the first
//       update slice;
//   blkldl_risc_mpptest_velquorl_  58: 1..54 (argument 4 the part's last
//       supernode), the part number, a flag, M, the slices;
//   blkldl_risc_mpptest_velquorg_  57: 1..54 (argument 4 Ng), a flag, M,
//       the slices;
//   blkldlslvs1_mpptest_velquor_   29: the 27 first of the LDL^T solve
//       list, P and temp(nT + 1);
//   blkldlslvs1_mppl_              33: 1..22, the job, 24..27, T, P, the
//       part, the target of the global rows, the subtree split positions
//       and a string that is not read;
//   blkldlslvs1_mppg_              29: 1..27, Lg and nsuper.
// T (argument 52, or nthreads of the solves) is the thread count the
// partition was built for and the team size of every region.
#include <algorithm>
#include <cstdint>

#include "common/entry_guard.hpp"
#include "common/status.hpp"
#include "factor_real/kernel_abi.hpp"
#include "factor_real/partitioned.hpp"
#include "solve/solve_abi.hpp"

using velquor::i32;
using velquor::i64;

namespace {

namespace abi = velquor::kernel_abi;

// The factor and the entries of the whole matrix (the number of
// supernodes of argument 4 is replaced by the part's or the separators'
// last supernode; the partition itself reaches up to the last supernode
// of the matrix, xpart(2(T+1)P + 2)).
struct Views {
  velquor::SymbolicFactor sf;
  velquor::NumericFactor<double> f;
  velquor::MatrixValues<double> a;
  velquor::PartitionedWork<double> w;
  velquor::FactorOptions o;
};

// The records of a factorization list of the mode, from its arguments in
// list order.
Views views_of(const i32* ja, const double* a, const i32* n, const i64* nnzl, const i64* xlindx, const i32* lindx,
               const i64* xlnz, double* lnz, i32* pivot, i32* indmap, i32* relind, double* temp,
               const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link, const i32* snode, const i32* xsuper,
               i32* length, const double* eps, const i32* diagpiv, const i32* logdet_switch, const i32* xpart,
               i32* snstate, i32* sepnext, const i32* septab, const i32* targ, const i32* targoff, const i32* xamap,
               const i64* amap, const double* scale, const i32* luperm, const i32* amap_row, const i32* perm,
               const i32* scaling, const i32* threads, const i32* parts, const i32* nsepmax, double* slices) {
  Views v;
  const i32 T = std::max(*threads, 1);
  const i32 P = std::max(*parts, 1);
  v.sf = abi::structure(xpart[2 * (T + 1) * P + 1], *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(v.sf, xamap, amap, luperm, amap_row, perm);
  v.sf.count_l = *nnzl;
  v.f = abi::factor<double>(lnz, nullptr, pivot, nullptr);
  v.a = abi::values(a, ja, scale, *scaling > 0);
  v.w.team = T;
  v.w.layout_threads = T;
  v.w.parts = P;
  v.w.nsepmax = std::max(*nsepmax, 0);
  v.w.xpart = xpart;
  v.w.pnlsch = pnlsch;
  v.w.snstate = snstate;
  v.w.sepnext = sepnext;
  v.w.septab = septab;
  v.w.targ = targ;
  v.w.targoff = targoff;
  v.w.link = link;
  v.w.length = length;
  v.w.indmap = indmap;
  v.w.relind = relind;
  v.w.temp = temp;
  v.w.temp_size = *temp_size;
  v.w.nnz_l = *nnzl;
  v.w.slices = slices;
  v.o = abi::ldlt_options<double>(eps, diagpiv, logdet_switch, nullptr);
  return v;
}

}  // namespace

// The 54 leading arguments every factorization entry of the mode shares.
#define VELQUOR_MPP_ARGS                                                                                          \
  const i32 *, const i32 *ja, const double *a, const i32 *nsuper, const i32 *, const i32 *n, const i64 *nnzl,      \
      const i64 *, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, double *lnz, i32 *pivot, i32 *indmap,     \
      i32 *relind, double *temp, const i32 *temp_size, i32 *pnlsch, const i32 *nmod, i32 *link, const i32 *snode,  \
      const i32 *xsuper, i32 *length, i32 *error, i32 *npert, const double *eps, const i32 *diagpiv, i32 *npos,    \
      i32 *nneg, const i32 *logdet_switch, double *logdet, i32 *, const i32 *, const i32 *, const i32 *xpart,     \
      i32 *snstate, i32 *sepnext, i32 *septab, i32 *targ, i32 *targoff, i32 *, i32 *, const i32 *xamap,            \
      const i64 *amap, const double *scale, const i32 *luperm, const i32 *amap_row, const i32 *perm, const i32 *, \
      const i32 *scaling, const i32 *, const i32 *threads, const i32 *parts, const i32 * /*mode*/
#define VELQUOR_MPP_VIEWS(nsepmax, slices)                                                                        \
  views_of(ja, a, n, nnzl, xlindx, lindx, xlnz, lnz, pivot, indmap, relind, temp, temp_size, pnlsch, nmod, link,     \
           snode, xsuper, length, eps, diagpiv, logdet_switch, xpart, snstate, sepnext, septab, targ, targoff,       \
           xamap, amap, scale, luperm, amap_row, perm, scaling, threads, parts, nsepmax, slices)

extern "C" {

VELQUOR_EXPORT void blkldl_risc_mpptest_velquor_(VELQUOR_MPP_ARGS, const i32* nsepmax, double* slices) try {
  const Views v = VELQUOR_MPP_VIEWS(nsepmax, slices);
  velquor::FactorInfo st;
  *error = velquor::step_code_of(velquor::blkldl_risc_mpptest_velquor<double>(v.sf, v.f, v.a, v.w, v.o, st));
  abi::ldlt_counts<double>(st, npert, npos, nneg, logdet);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkldl_risc_mpptest_velquorl_(VELQUOR_MPP_ARGS, const i32* part, const i32* /*flag*/,
                                                  const i32* nsepmax, double* slices) try {
  const Views v = VELQUOR_MPP_VIEWS(nsepmax, slices);
  velquor::PartitionMap m{v.w.layout_threads, v.w.parts, xpart};
  if (!velquor::partition_valid(m, v.sf.nsuper) || *part < 1 || *part > v.w.parts) {
    if (*error == 0) *error = velquor::step_code_of(velquor::Status::zero_pivot);
    return;
  }
  velquor::FactorInfo st;
  velquor::Status err = velquor::status_of_step_code(*error);
  velquor::blkldl_risc_mpptest_velquorl<double>(v.sf, v.f, v.a, v.w, v.o, *part, err, st);
  if (*error == 0) *error = velquor::step_code_of(err);
  abi::ldlt_counts<double>(st, npert, npos, nneg, logdet);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkldl_risc_mpptest_velquorg_(VELQUOR_MPP_ARGS, const i32* /*flag*/, const i32* nsepmax,
                                                  double* slices) try {
  const Views v = VELQUOR_MPP_VIEWS(nsepmax, slices);
  velquor::PartitionMap m{v.w.layout_threads, v.w.parts, xpart};
  if (!velquor::partition_valid(m, v.sf.nsuper)) {
    if (*error == 0) *error = velquor::step_code_of(velquor::Status::zero_pivot);
    return;
  }
  velquor::FactorInfo st;
  velquor::Status err = velquor::status_of_step_code(*error);
  velquor::blkldl_risc_mpptest_velquorg<double>(v.sf, v.f, v.a, v.w, v.o, err, st);
  if (*error == 0) *error = velquor::step_code_of(err);
  abi::ldlt_counts<double>(st, npert, npos, nneg, logdet);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"

#undef VELQUOR_MPP_ARGS
#undef VELQUOR_MPP_VIEWS

namespace {

velquor::SolveKernelArgs<double> solve_args(const i32* n, const i32* nthreads, const i32* nsuper, const i32* xsuper,
                                            const i64* xlindx, const i32* lindx, const i64* xlnz, const double* lnz,
                                            const i32* pivot, double* x, double* temp, const i32* diagpiv,
                                            const i32* xpart, const i32* solve_parts) {
  auto a = velquor::solve_abi::kernel_args<double>(*n, 1, 0, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp);
  a.diagonal_pivoting = *diagpiv != 0;
  a.xpart = xpart;
  a.solve_parts = *solve_parts;
  a.threads = std::max(*nthreads, 1);
  return a;
}

// The partition of a partitioned solve: T is the team of the solve.
velquor::PartitionedSolve partition_of(const velquor::SolveKernelArgs<double>& a, const i32* parts,
                                       const i32* subtree_split, const i32* global_split) {
  velquor::PartitionedSolve ps;
  ps.layout_threads = a.threads;
  ps.parts = std::max(*parts, 1);
  ps.subtree_split = subtree_split;
  ps.global_split = global_split;
  return ps;
}

}  // namespace

extern "C" {

VELQUOR_EXPORT void blkldlslvs1_mpptest_velquor_(
    const i32* n, const i32* nthreads, const i32* /*nrhs*/, const i32* /*ldtemp*/, const i32* nsuper, const i32*,
    const i32* xsuper, const i64* xlindx, const i32* lindx, const i64* xlnz, const double* lnz, const i32* pivot,
    double* x, double* temp, const i32* partial_offset, const void*, const i32* sepcnt, const void*,
    const i32* diagpiv, const i32* /*nparts*/, const i32* xpart, const i32* /*iparam25*/, const i32* solve_parts,
    i32* /*info*/, i32* /*fw_tail*/, i32* /*bw_tail*/, const i32* /*iparam31*/, const i32* parts,
    double* /*buffers*/) try {
  auto a = solve_args(n, nthreads, nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp, diagpiv, xpart,
                      solve_parts);
  const velquor::PartitionedSolve ps = partition_of(a, parts, partial_offset, sepcnt);
  velquor::PartitionMap m{ps.layout_threads, ps.parts, xpart};
  if (*nsuper < 1 || !velquor::partition_valid(m, *nsuper) || partial_offset == nullptr || sepcnt == nullptr) return;
  velquor::blkldlslvs1_mpptest_velquor<double>(a, ps);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkldlslvs1_mppl_(const i32* n, const i32* /*nthreads*/, const i32*, const i32*,
                                      const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx,
                                      const i32* lindx, const i64* xlnz, const double* lnz, const i32* pivot,
                                      double* x, double* temp, const i32*, const void*, const i32* sepcnt,
                                      const void*, const i32* diagpiv, const i32*, const i32* xpart, const i32*,
                                      const i32* job, const i32*, const i32*, const i32*, const i32*,
                                      const i32* threads, const i32* parts, const i32* part, double* target,
                                      const i32* partial_offset, const char* /*unused*/) try {
  const i32 zero = 0;
  auto a = solve_args(n, threads, nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp, diagpiv, xpart, &zero);
  const velquor::PartitionedSolve ps = partition_of(a, parts, partial_offset, sepcnt);
  velquor::PartitionMap m{ps.layout_threads, ps.parts, xpart};
  if (*nsuper < 1 || !velquor::partition_valid(m, *nsuper) || *part < 1 || *part > ps.parts) return;
  // Job 1 addresses the target from the first global column on.
  velquor::blkldlslvs1_mppl<double>(a, ps, *job == 1 ? 1 : 2, *part, target);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkldlslvs1_mppg_(const i32* n, const i32* nthreads, const i32*, const i32*, const i32*,
                                      const i32*, const i32* xsuper, const i64* xlindx, const i32* lindx,
                                      const i64* xlnz, const double* lnz, const i32* pivot, double* x, double* temp,
                                      const i32*, const void*, const i32*, const void*, const i32* diagpiv,
                                      const i32*, const i32* xpart, const i32*, const i32* solve_parts, i32*, i32*,
                                      i32*, const i32*, const i32* first_global, const i32* nsuper) try {
  auto a = solve_args(n, nthreads, nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp, diagpiv, xpart,
                      solve_parts);
  if (*first_global < 1) return;
  velquor::blkldlslvs1_mppg<double>(a, *first_global);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
