// By-reference skin of the parallel real factorizations: LL^T (44
// arguments), LDL^T (54) with its exact-order form (52), and the two LU
// kinds (55).  Each decodes its list into the typed views and runs the
// schedule engine with the thread count of its argument 5, the number of
// slices its indmap, relind and temp hold.  The schedule follows the
// tables the caller built: dynamic with one part or a zero iparam(24)
// copy, otherwise the subtree schedule (exact order for LDL^T when asked).
#include <algorithm>
#include <cstdint>

#include "common/entry_guard.hpp"
#include "factor_real/kernel_abi.hpp"
#include "factor_real/supernodal.hpp"
#include "schedule/schedule.hpp"

using velquor::i32;
using velquor::i64;

namespace {

namespace abi = velquor::kernel_abi;
using velquor::FactorKind;
using velquor::Sym;

/// The schedule tables and state arrays of a parallel list.
struct Tables {
  i32* slotbeg;
  i32* pointers;
  i32* entries;
  i32* offsets;
  i32* slotsrc;
  i32* slotoff;
  const i32* parts;
  i32* xpart;
  i32* snstate;
  i32* sepnext;
};

// The tables into the records: the analysis side into sf, the state arrays
// into w (pnlsch doubles as the part progress of the subtree schedule).
void schedule_records(velquor::SymbolicFactor& sf, velquor::FactorWork& w, const i32* threads, i32* pnlsch,
                      const Tables& t, bool exact) {
  sf.threads = std::max(*threads, 1);
  sf.pnlsch = pnlsch;
  velquor::UpdateTablesView& v = sf.tables;
  v.parts = std::max(*t.parts, 1);
  v.xpart = t.xpart;
  v.exact_order = exact;
  v.slotbeg = t.slotbeg;
  v.pointers = t.pointers;
  v.entries = t.entries;
  v.offsets = t.offsets;
  w.progress = pnlsch;
  w.slotsrc = t.slotsrc;
  w.slotoff = t.slotoff;
  w.snstate = t.snstate;
  w.sepnext = t.sepnext;
}

velquor::ScheduleKind schedule(const i32* parts, const i32* iparam24, bool exact, FactorKind kind) {
  return velquor::schedule_of(*parts, *iparam24 != 0, exact, kind);
}

}  // namespace

extern "C" {

VELQUOR_EXPORT void blkldl_risc_velquor_(const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads,
                          const i32* n, const i64* /*nnzl*/, const i64* /*lindx_len*/, const i64* xlindx,
                          const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap, i32* relind,
                          double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link,
                          const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert,
                          const double* eps, const i32* diagpiv, i32* npos, i32* nneg, const i32* logdet_switch,
                          double* logdet, i32* slotbeg, const i32* /*slot_count*/, const i32* parts, i32* xpart,
                          i32* snstate, i32* sepnext, i32* pointers, i32* entries, i32* offsets, i32* slotsrc,
                          i32* slotoff, const i32* xamap, const i64* amap, const double* scale, const i32* luperm,
                          const i32* amap_row, const i32* perm, const i32*, const i32* scaling, const i32* iparam24,
                          const i32* exact, const i32* schur, i32* schur_count) try {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, amap_row, perm);
  auto w = abi::work(indmap, relind, temp, link, length);
  const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};
  schedule_records(sf, w, threads, pnlsch, t, *exact != 0);
  velquor::FactorOptions o;
  o.eps = *eps;
  o.diagonal_pivoting = *diagpiv == 1;
  o.with_logdet = *logdet_switch == 1;
  o.schur = *schur;
  velquor::FactorInfo info;
  const velquor::Status st = velquor::factor_parallel<double, Sym::symmetric, FactorKind::ldlt>(
      sf, abi::factor(lnz, nullptr, pivot, nullptr), abi::values(a, ja, scale, *scaling > 0), w, o,
      schedule(parts, iparam24, *exact != 0, FactorKind::ldlt), sf.threads, info);
  *error = velquor::step_code_of(st);
  *npert = info.npert;
  *npos = info.npos;
  *nneg = info.nneg;
  *logdet = info.logdet;
  *schur_count = abi::count_out(info.schur_entries);
} VELQUOR_CATCH(velquor::fail_with_message())

// Arguments 1 to 51 of blkldl_risc_velquor_, then the Schur size; the Schur
// entry count is the caller's to compute.
VELQUOR_EXPORT void blkldl_exact_velquor_(const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads,
                           const i32* n, const i64* /*nnzl*/, const i64* /*lindx_len*/, const i64* xlindx,
                           const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap, i32* relind,
                           double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link,
                           const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert,
                           const double* eps, const i32* diagpiv, i32* npos, i32* nneg, const i32* logdet_switch,
                           double* logdet, i32* slotbeg, const i32* /*slot_count*/, const i32* parts, i32* xpart,
                           i32* snstate, i32* sepnext, i32* pointers, i32* entries, i32* offsets, i32* slotsrc,
                           i32* slotoff, const i32* xamap, const i64* amap, const double* scale, const i32* luperm,
                           const i32* amap_row, const i32* perm, const i32*, const i32* scaling,
                           const i32* /*iparam24*/, const i32* schur) try {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, amap_row, perm);
  auto w = abi::work(indmap, relind, temp, link, length);
  const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};
  schedule_records(sf, w, threads, pnlsch, t, true);
  velquor::FactorOptions o;
  o.eps = *eps;
  o.diagonal_pivoting = *diagpiv == 1;
  o.with_logdet = *logdet_switch == 1;
  o.schur = *schur;
  velquor::FactorInfo info;
  const velquor::Status st = velquor::factor_parallel<double, Sym::symmetric, FactorKind::ldlt>(
      sf, abi::factor(lnz, nullptr, pivot, nullptr), abi::values(a, ja, scale, *scaling > 0), w, o,
      velquor::ScheduleKind::exact_order, sf.threads, info);
  *error = velquor::step_code_of(st);
  *npert = info.npert;
  *npos = info.npos;
  *nneg = info.nneg;
  *logdet = info.logdet;
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkl_risc_velquor_(const i32* /*ia*/, const i32* /*ja*/, const double* a, const i32* nsuper, const i32* threads,
                        const i32* n, const i64*, const i64*, const i64* xlindx, const i32* lindx, const i64* xlnz,
                        double* lnz, i32* pivot, i32* indmap, i32* relind, double* temp, const i32* temp_size,
                        i32* pnlsch, const i32* nmod, i32* link, const i32* snode, const i32* xsuper, i32* length,
                        i32* error, i32* slotbeg, const i32* /*slot_count*/, i32* pointers, i32* entries,
                        i32* offsets, i32* slotsrc, i32* slotoff, const i32* parts, i32* xpart, i32* snstate,
                        i32* sepnext, const i32* xamap, const i64* amap, const i32* luperm, const i32*, const i32*,
                        const i32*, const i32* iparam24, const i32* schur, i32* schur_count) try {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, nullptr, nullptr);
  auto w = abi::work(indmap, relind, temp, link, length);
  const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};
  schedule_records(sf, w, threads, pnlsch, t, false);
  velquor::FactorOptions o;
  o.schur = *schur;
  velquor::FactorInfo info;
  const velquor::Status st = velquor::factor_parallel<double, Sym::symmetric, FactorKind::cholesky>(
      sf, abi::factor(lnz, nullptr, pivot, nullptr), abi::values(a, nullptr, nullptr, false), w, o,
      schedule(parts, iparam24, false, FactorKind::cholesky), sf.threads, info);
  *error = velquor::step_code_of(st);
  *schur_count = abi::count_out(info.schur_entries);
} VELQUOR_CATCH(velquor::fail_with_message())

namespace {

void lu_risc(bool complete, const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,
             const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz, const i64* xunz, double* unz,
             i32* pivot, i32* pivot_col, i32* indmap, i32* relind, double* temp, const i32* temp_size, i32* pnlsch,
             const i32* nmod, i32* link, const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert,
             const double* eps, const Tables& t, const i32* xamap, const i32* xamap_u, const i64* amap,
             const i64* amap_u, const i32* luperm, const double* scale, const i32* amap_row, const i32* scaling,
             const i32* iparam24, const i32* schur, i32* schur_count) {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, amap_row, nullptr);
  sf.xunz = xunz;
  sf.xamap_u = xamap_u;
  sf.amap_u = amap_u;
  auto w = abi::work(indmap, relind, temp, link, length);
  schedule_records(sf, w, threads, pnlsch, t, false);
  velquor::FactorOptions o;
  o.eps = complete ? *eps : 0.0;
  o.schur = *schur;
  const auto kind = complete ? FactorKind::lu_complete : FactorKind::lu_partial;
  const velquor::ScheduleKind s = schedule(t.parts, iparam24, false, kind);
  const auto f = abi::factor(lnz, unz, pivot, complete ? pivot_col : nullptr);
  const auto v = abi::values(a, ja, scale, complete && *scaling > 0);
  velquor::FactorInfo info;
  const velquor::Status st =
      complete ? velquor::factor_parallel<double, Sym::symmetric, FactorKind::lu_complete>(sf, f, v, w, o, s,
                                                                                           sf.threads, info)
               : velquor::factor_parallel<double, Sym::symmetric, FactorKind::lu_partial>(sf, f, v, w, o, s,
                                                                                          sf.threads, info);
  *error = velquor::step_code_of(st);
  *npert = info.npert;
  *schur_count = abi::count_out(info.schur_entries);
}

}  // namespace

#define VELQUOR_LU_RISC(name, complete)                                                                          \
  VELQUOR_EXPORT void name(const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads,            \
            const i32* n, const i64*, const i64*, const i64*, const i64* xlindx, const i32* lindx,              \
            const i64* xlnz, double* lnz, const i64* xunz, double* unz, i32* pivot, i32* pivot_col,             \
            i32* indmap, i32* relind, double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod,         \
            i32* link, const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert,                 \
            const double* eps, i32* slotbeg, const i32* /*slot_count*/, i32* pointers, i32* entries,            \
            i32* offsets, i32* slotsrc, i32* slotoff, const i32* parts, i32* xpart, i32* snstate,               \
            i32* sepnext, const i32* xamap, const i32* xamap_u, const i64* amap, const i64* amap_u,             \
            const i32* luperm, const double* scale, const i32* amap_row, const i32*, const i32*,                \
            const i32* scaling, const i32* iparam24, const i32* /*exact*/, const i32* schur,                    \
            i32* schur_count) try {                                                                                \
    const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};     \
    lu_risc(complete, ja, a, nsuper, threads, n, xlindx, lindx, xlnz, lnz, xunz, unz, pivot, pivot_col,        \
            indmap, relind, temp, temp_size, pnlsch, nmod, link, snode, xsuper, length, error, npert, eps, t,   \
            xamap, xamap_u, amap, amap_u, luperm, scale, amap_row, scaling, iparam24, schur, schur_count);      \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_LU_RISC(blklu_risc_velquor_, false)
VELQUOR_LU_RISC(blklu_unsym_risc_velquor_, true)
#undef VELQUOR_LU_RISC

}  // extern "C"
