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
#include "factor_real/schedule.hpp"
#include "factor_real/supernodal.hpp"

using velquor::i32;
using velquor::i64;

namespace {

velquor::SupernodalFactor<double> factor_of(i32 nsuper, i32 n, const i64* xlindx, const i32* lindx, const i64* xlnz,
                                           double* lnz, i32* pivot, const i32* nmod, const i32* snode,
                                           const i32* xsuper) {
  velquor::SupernodalFactor<double> f;
  f.n = n;
  f.nsuper = nsuper;
  f.xsuper = xsuper;
  f.snode = snode;
  f.xlindx = xlindx;
  f.lindx = lindx;
  f.xlnz = xlnz;
  f.lnz = lnz;
  f.pivot = pivot;
  f.nmod = nmod;
  return f;
}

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

velquor::ScheduleWork<double> work_of(const i32* threads, i32* indmap, i32* relind, double* temp, const i32* temp_size,
                                      i32* pnlsch, i32* link, i32* length, const Tables& t) {
  velquor::ScheduleWork<double> w;
  w.threads = std::max(*threads, 1);
  w.pnlsch = pnlsch;
  w.slotbeg = t.slotbeg;
  w.pointers = t.pointers;
  w.entries = t.entries;
  w.offsets = t.offsets;
  w.slotsrc = t.slotsrc;
  w.slotoff = t.slotoff;
  w.parts = std::max(*t.parts, 1);
  w.xpart = t.xpart;
  w.snstate = t.snstate;
  w.sepnext = t.sepnext;
  w.link = link;
  w.length = length;
  w.indmap = indmap;
  w.relind = relind;
  w.temp = temp;
  w.temp_size = *temp_size;
  return w;
}

i32 count_out(i64 v) { return static_cast<i32>(std::clamp<i64>(v, 0, velquor::int32_limit)); }

velquor::ScheduleKind schedule(const i32* parts, const i32* iparam24, bool exact, velquor::FactorKind kind) {
  return velquor::schedule_of(*parts, *iparam24 != 0, exact, kind);
}

}  // namespace

extern "C" {

VELQUOR_EXPORT void blkldl_risc_velquor_(
    const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,
    const i64* /*nnzl*/, const i64* /*lindx_len*/, const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz,
    i32* pivot, i32* indmap, i32* relind, double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link,
    const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert, const double* eps, const i32* diagpiv,
    i32* npos, i32* nneg, const i32* logdet_switch, double* logdet, i32* slotbeg, const i32* /*slot_count*/,
    const i32* parts, i32* xpart, i32* snstate, i32* sepnext, i32* pointers, i32* entries, i32* offsets, i32* slotsrc,
    i32* slotoff, const i32* xamap, const i64* amap, const double* scale, const i32* luperm, const i32* amap_row,
    const i32* perm, const i32*, const i32* scaling, const i32* iparam24, const i32* exact, const i32* schur,
    i32* schur_count) try {
  auto f = factor_of(*nsuper, *n, xlindx, lindx, xlnz, lnz, pivot, nmod, snode, xsuper);
  velquor::MatrixEntries<double> e;
  e.a = a;
  e.ja = ja;
  e.xamap = xamap;
  e.amap = amap;
  e.luperm = luperm;
  e.amap_row = amap_row;
  e.perm = perm;
  e.scale = scale;
  e.scaled = *scaling > 0;
  const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};
  const auto w = work_of(threads, indmap, relind, temp, temp_size, pnlsch, link, length, t);
  velquor::FactorOptions o;
  o.eps = *eps;
  o.diagonal_pivoting = *diagpiv == 1;
  o.with_logdet = *logdet_switch == 1;
  o.schur = *schur;
  const velquor::FactorStats st = velquor::blkldl_risc_velquor<double>(
      f, e, w, o, schedule(parts, iparam24, *exact != 0, velquor::FactorKind::ldlt));
  *error = st.error;
  *npert = st.npert;
  *npos = st.npos;
  *nneg = st.nneg;
  *logdet = st.logdet;
  *schur_count = count_out(st.schur_entries);
} VELQUOR_CATCH(velquor::fail_with_message())

// Arguments 1 to 51 of blkldl_risc_velquor_, then the Schur size; the Schur
// entry count is the caller's to compute.
VELQUOR_EXPORT void blkldl_exact_velquor_(
    const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,
    const i64* /*nnzl*/, const i64* /*lindx_len*/, const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz,
    i32* pivot, i32* indmap, i32* relind, double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link,
    const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert, const double* eps, const i32* diagpiv,
    i32* npos, i32* nneg, const i32* logdet_switch, double* logdet, i32* slotbeg, const i32* /*slot_count*/,
    const i32* parts, i32* xpart, i32* snstate, i32* sepnext, i32* pointers, i32* entries, i32* offsets, i32* slotsrc,
    i32* slotoff, const i32* xamap, const i64* amap, const double* scale, const i32* luperm, const i32* amap_row,
    const i32* perm, const i32*, const i32* scaling, const i32* /*iparam24*/, const i32* schur) try {
  auto f = factor_of(*nsuper, *n, xlindx, lindx, xlnz, lnz, pivot, nmod, snode, xsuper);
  velquor::MatrixEntries<double> e;
  e.a = a;
  e.ja = ja;
  e.xamap = xamap;
  e.amap = amap;
  e.luperm = luperm;
  e.amap_row = amap_row;
  e.perm = perm;
  e.scale = scale;
  e.scaled = *scaling > 0;
  const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};
  const auto w = work_of(threads, indmap, relind, temp, temp_size, pnlsch, link, length, t);
  velquor::FactorOptions o;
  o.eps = *eps;
  o.diagonal_pivoting = *diagpiv == 1;
  o.with_logdet = *logdet_switch == 1;
  o.schur = *schur;
  const velquor::FactorStats st = velquor::blkldl_exact_velquor<double>(f, e, w, o);
  *error = st.error;
  *npert = st.npert;
  *npos = st.npos;
  *nneg = st.nneg;
  *logdet = st.logdet;
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkl_risc_velquor_(const i32* /*ia*/, const i32* /*ja*/, const double* a, const i32* nsuper,
                                       const i32* threads, const i32* n, const i64*, const i64*, const i64* xlindx,
                                       const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap,
                                       i32* relind, double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod,
                                       i32* link, const i32* snode, const i32* xsuper, i32* length, i32* error,
                                       i32* slotbeg, const i32* /*slot_count*/, i32* pointers, i32* entries,
                                       i32* offsets, i32* slotsrc, i32* slotoff, const i32* parts, i32* xpart,
                                       i32* snstate, i32* sepnext, const i32* xamap, const i64* amap, const i32* luperm,
                                       const i32*, const i32*, const i32*, const i32* iparam24, const i32* schur,
                                       i32* schur_count) try {
  auto f = factor_of(*nsuper, *n, xlindx, lindx, xlnz, lnz, pivot, nmod, snode, xsuper);
  velquor::MatrixEntries<double> e;
  e.a = a;
  e.xamap = xamap;
  e.amap = amap;
  e.luperm = luperm;
  const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};
  const auto w = work_of(threads, indmap, relind, temp, temp_size, pnlsch, link, length, t);
  velquor::FactorOptions o;
  o.schur = *schur;
  const velquor::FactorStats st = velquor::blkl_risc_velquor<double>(
      f, e, w, o, schedule(parts, iparam24, false, velquor::FactorKind::cholesky));
  *error = st.error;
  *schur_count = count_out(st.schur_entries);
} VELQUOR_CATCH(velquor::fail_with_message())

namespace {

void lu_risc(bool complete, const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,
             const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz, const i64* xunz, double* unz,
             i32* pivot, i32* pivot_col, i32* indmap, i32* relind, double* temp, const i32* temp_size, i32* pnlsch,
             const i32* nmod, i32* link, const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert,
             const double* eps, const Tables& t, const i32* xamap, const i32* xamap_u, const i64* amap,
             const i64* amap_u, const i32* luperm, const double* scale, const i32* amap_row, const i32* scaling,
             const i32* iparam24, const i32* schur, i32* schur_count) {
  auto f = factor_of(*nsuper, *n, xlindx, lindx, xlnz, lnz, pivot, nmod, snode, xsuper);
  f.xunz = xunz;
  f.unz = unz;
  f.pivot_col = complete ? pivot_col : nullptr;
  velquor::MatrixEntries<double> e;
  e.a = a;
  e.ja = ja;
  e.xamap = xamap;
  e.amap = amap;
  e.xamap_u = xamap_u;
  e.amap_u = amap_u;
  e.luperm = luperm;
  e.amap_row = amap_row;
  e.scale = scale;
  e.scaled = complete && *scaling > 0;
  const auto w = work_of(threads, indmap, relind, temp, temp_size, pnlsch, link, length, t);
  velquor::FactorOptions o;
  o.eps = complete ? *eps : 0.0;
  o.schur = *schur;
  const auto kind = complete ? velquor::FactorKind::lu_complete : velquor::FactorKind::lu_partial;
  const velquor::ScheduleKind s = schedule(t.parts, iparam24, false, kind);
  const velquor::FactorStats st = complete ? velquor::blklu_unsym_risc_velquor<double>(f, e, w, o, s)
                                           : velquor::blklu_risc_velquor<double>(f, e, w, o, s);
  *error = st.error;
  *npert = st.npert;
  *schur_count = count_out(st.schur_entries);
}

}  // namespace

#define VELQUOR_LU_RISC(name, complete)                                                                                \
  VELQUOR_EXPORT void name(                                                                                            \
      const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,          \
      const i64*, const i64*, const i64*, const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz,           \
      const i64* xunz, double* unz, i32* pivot, i32* pivot_col, i32* indmap, i32* relind, double* temp,                \
      const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link, const i32* snode, const i32* xsuper, i32* length, \
      i32* error, i32* npert, const double* eps, i32* slotbeg, const i32* /*slot_count*/, i32* pointers, i32* entries, \
      i32* offsets, i32* slotsrc, i32* slotoff, const i32* parts, i32* xpart, i32* snstate, i32* sepnext,              \
      const i32* xamap, const i32* xamap_u, const i64* amap, const i64* amap_u, const i32* luperm,                     \
      const double* scale, const i32* amap_row, const i32*, const i32*, const i32* scaling, const i32* iparam24,       \
      const i32* /*exact*/, const i32* schur, i32* schur_count) try {                                                  \
    const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};             \
    lu_risc(complete, ja, a, nsuper, threads, n, xlindx, lindx, xlnz, lnz, xunz, unz, pivot, pivot_col, indmap,        \
            relind, temp, temp_size, pnlsch, nmod, link, snode, xsuper, length, error, npert, eps, t, xamap, xamap_u,  \
            amap, amap_u, luperm, scale, amap_row, scaling, iparam24, schur, schur_count);                             \
  }                                                                                                                    \
  VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_LU_RISC(blklu_risc_velquor_, false)
VELQUOR_LU_RISC(blklu_unsym_risc_velquor_, true)
#undef VELQUOR_LU_RISC

}  // extern "C"
