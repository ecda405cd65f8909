// By-reference skin of the parallel factorizations, real and complex (the
// c_ names complex symmetric, the ch_ names Hermitian): LL^T / LL^H (44
// arguments), LDL^T / LDL^H (54) with the exact-order form (52), and the
// two LU kinds (55).  Each decodes its list into the typed views and runs the
// schedule engine with the thread count of its argument 5, the number of
// slices its indmap, relind and temp hold.  The schedule follows the
// tables the caller built: dynamic with one part or a zero iparam(24)
// copy, otherwise the subtree schedule (exact order for LDL^T when asked).
#include <algorithm>
#include <complex>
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


namespace {

using zcomplex = std::complex<double>;

// The LDL^T / LDL^H parents and the exact-order form; a complex kernel
// reports no inertia and no log-determinant.
template <class T, Sym S>
void ldl_risc(const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,
                const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap,
                i32* relind, double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link,
                const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert, const double* eps,
                const i32* diagpiv, i32* npos, i32* nneg, const i32* logdet_switch, double* logdet, const Tables& t,
                const i32* xamap, const i64* amap, const double* scale, const i32* luperm, const i32* amap_row,
                const i32* perm, const i32* scaling, const i32* iparam24, bool exact, const i32* schur,
                i32* schur_count) {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, amap_row, perm);
  auto w = abi::work(indmap, relind, temp, link, length);
  schedule_records(sf, w, threads, pnlsch, t, exact);
  velquor::FactorOptions o;
  o.eps = *eps;
  o.diagonal_pivoting = *diagpiv == 1;
  o.with_logdet = !velquor::is_complex_v<T> && *logdet_switch == 1;
  o.schur = *schur;
  velquor::FactorInfo info;
  const velquor::ScheduleKind kind =
      iparam24 == nullptr ? velquor::ScheduleKind::exact_order : schedule(t.parts, iparam24, exact, FactorKind::ldlt);
  const velquor::Status st = velquor::factor_parallel<T, S, FactorKind::ldlt>(
      sf, abi::factor<T>(lnz, nullptr, pivot, nullptr), abi::values<T>(a, ja, scale, *scaling > 0), w, o, kind,
      sf.threads, info);
  *error = velquor::step_code_of(st);
  *npert = info.npert;
  *npos = velquor::is_complex_v<T> ? 0 : info.npos;
  *nneg = velquor::is_complex_v<T> ? 0 : info.nneg;
  *logdet = velquor::is_complex_v<T> ? 0.0 : info.logdet;
  if (schur_count != nullptr) *schur_count = abi::count_out(info.schur_entries);
}

template <class T, Sym S>
void llt_risc(const double* a, const i32* nsuper, const i32* threads, const i32* n, const i64* xlindx,
              const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap, i32* relind, double* temp,
              const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link, const i32* snode, const i32* xsuper,
              i32* length, i32* error, const Tables& t, const i32* xamap, const i64* amap, const i32* luperm,
              const i32* iparam24, const i32* schur, i32* schur_count) {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, nullptr, nullptr);
  auto w = abi::work(indmap, relind, temp, link, length);
  schedule_records(sf, w, threads, pnlsch, t, false);
  velquor::FactorOptions o;
  o.schur = *schur;
  velquor::FactorInfo info;
  const velquor::Status st = velquor::factor_parallel<T, S, FactorKind::cholesky>(
      sf, abi::factor<T>(lnz, nullptr, pivot, nullptr), abi::values<T>(a, nullptr, nullptr, false), w, o,
      schedule(t.parts, iparam24, false, FactorKind::cholesky), sf.threads, info);
  *error = velquor::step_code_of(st);
  *schur_count = abi::count_out(info.schur_entries);
}

}  // namespace

#define VELQUOR_LDL_RISC(name, T, S)                                                                             \
  VELQUOR_EXPORT void name(const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper,                 \
                           const i32* threads, const i32* n, const i64* /*nnzl*/, const i64* /*lindx_len*/,      \
                           const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz, i32* pivot,        \
                           i32* indmap, i32* relind, double* temp, const i32* temp_size, i32* pnlsch,            \
                           const i32* nmod, i32* link, const i32* snode, const i32* xsuper, i32* length,         \
                           i32* error, i32* npert, const double* eps, const i32* diagpiv, i32* npos, i32* nneg,  \
                           const i32* logdet_switch, double* logdet, i32* slotbeg, const i32* /*slot_count*/,    \
                           const i32* parts, i32* xpart, i32* snstate, i32* sepnext, i32* pointers,              \
                           i32* entries, i32* offsets, i32* slotsrc, i32* slotoff, const i32* xamap,             \
                           const i64* amap, const double* scale, const i32* luperm, const i32* amap_row,         \
                           const i32* perm, const i32*, const i32* scaling, const i32* iparam24,                 \
                           const i32* exact, const i32* schur, i32* schur_count) try {                           \
    const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};     \
    ldl_risc<T, S>(ja, a, nsuper, threads, n, xlindx, lindx, xlnz, lnz, pivot, indmap, relind, temp, temp_size, pnlsch, \
             nmod, link, snode, xsuper, length, error, npert, eps, diagpiv, npos, nneg, logdet_switch, logdet, t,   \
             xamap, amap, scale, luperm, amap_row, perm, scaling, iparam24, *exact != 0, schur, schur_count); \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())

// Arguments 1 to 51 of the parent, then the Schur size; the Schur entry
// count is the caller's to compute.
#define VELQUOR_LDL_EXACT(name, T, S)                                                                            \
  VELQUOR_EXPORT void name(const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper,                 \
                           const i32* threads, const i32* n, const i64* /*nnzl*/, const i64* /*lindx_len*/,      \
                           const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz, i32* pivot,        \
                           i32* indmap, i32* relind, double* temp, const i32* temp_size, i32* pnlsch,            \
                           const i32* nmod, i32* link, const i32* snode, const i32* xsuper, i32* length,         \
                           i32* error, i32* npert, const double* eps, const i32* diagpiv, i32* npos, i32* nneg,  \
                           const i32* logdet_switch, double* logdet, i32* slotbeg, const i32* /*slot_count*/,    \
                           const i32* parts, i32* xpart, i32* snstate, i32* sepnext, i32* pointers,              \
                           i32* entries, i32* offsets, i32* slotsrc, i32* slotoff, const i32* xamap,             \
                           const i64* amap, const double* scale, const i32* luperm, const i32* amap_row,         \
                           const i32* perm, const i32*, const i32* scaling, const i32* /*iparam24*/,             \
                           const i32* schur) try {                                                               \
    const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};     \
    ldl_risc<T, S>(ja, a, nsuper, threads, n, xlindx, lindx, xlnz, lnz, pivot, indmap, relind, temp, temp_size, pnlsch, \
             nmod, link, snode, xsuper, length, error, npert, eps, diagpiv, npos, nneg, logdet_switch, logdet, t,   \
             xamap, amap, scale, luperm, amap_row, perm, scaling, nullptr, true, schur, nullptr); \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())

#define VELQUOR_LLT_RISC(name, T, S)                                                                             \
  VELQUOR_EXPORT void name(const i32* /*ia*/, const i32* /*ja*/, const double* a, const i32* nsuper,             \
                           const i32* threads, const i32* n, const i64*, const i64*, const i64* xlindx,          \
                           const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap,              \
                           i32* relind, double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod,        \
                           i32* link, const i32* snode, const i32* xsuper, i32* length, i32* error,              \
                           i32* slotbeg, const i32* /*slot_count*/, i32* pointers, i32* entries, i32* offsets,   \
                           i32* slotsrc, i32* slotoff, const i32* parts, i32* xpart, i32* snstate,               \
                           i32* sepnext, const i32* xamap, const i64* amap, const i32* luperm, const i32*,       \
                           const i32*, const i32*, const i32* iparam24, const i32* schur,                        \
                           i32* schur_count) try {                                                               \
    const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};     \
    llt_risc<T, S>(a, nsuper, threads, n, xlindx, lindx, xlnz, lnz, pivot, indmap, relind, temp, temp_size,     \
                   pnlsch, nmod, link, snode, xsuper, length, error, t, xamap, amap, luperm, iparam24, schur,   \
                   schur_count);                                                                                 \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())

extern "C" {

VELQUOR_LDL_RISC(blkldl_risc_velquor_, double, Sym::symmetric)
VELQUOR_LDL_RISC(c_blkldl_risc_velquor_, zcomplex, Sym::symmetric)
VELQUOR_LDL_RISC(ch_blkldl_risc_velquor_, zcomplex, Sym::hermitian)
VELQUOR_LDL_EXACT(blkldl_exact_velquor_, double, Sym::symmetric)
VELQUOR_LDL_EXACT(c_blkldl_exact_velquor_, zcomplex, Sym::symmetric)
VELQUOR_LDL_EXACT(ch_blkldl_exact_velquor_, zcomplex, Sym::hermitian)
VELQUOR_LLT_RISC(blkl_risc_velquor_, double, Sym::symmetric)
VELQUOR_LLT_RISC(ch_blkl_risc_velquor_, zcomplex, Sym::hermitian)

}  // extern "C"

#undef VELQUOR_LDL_RISC
#undef VELQUOR_LDL_EXACT
#undef VELQUOR_LLT_RISC

namespace {

template <class T>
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
  const auto f = abi::factor<T>(lnz, unz, pivot, complete ? pivot_col : nullptr);
  const auto v = abi::values<T>(a, ja, scale, complete && *scaling > 0);
  velquor::FactorInfo info;
  const velquor::Status st =
      complete ? velquor::factor_parallel<T, Sym::symmetric, FactorKind::lu_complete>(sf, f, v, w, o, s,
                                                                                           sf.threads, info)
               : velquor::factor_parallel<T, Sym::symmetric, FactorKind::lu_partial>(sf, f, v, w, o, s,
                                                                                          sf.threads, info);
  *error = velquor::step_code_of(st);
  *npert = info.npert;
  *schur_count = abi::count_out(info.schur_entries);
}

}  // namespace

#define VELQUOR_LU_RISC(name, T, complete)                                                                          \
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
    lu_risc<T>(complete, ja, a, nsuper, threads, n, xlindx, lindx, xlnz, lnz, xunz, unz, pivot, pivot_col,        \
            indmap, relind, temp, temp_size, pnlsch, nmod, link, snode, xsuper, length, error, npert, eps, t,   \
            xamap, xamap_u, amap, amap_u, luperm, scale, amap_row, scaling, iparam24, schur, schur_count);      \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())
extern "C" {
VELQUOR_LU_RISC(blklu_risc_velquor_, double, false)
VELQUOR_LU_RISC(blklu_unsym_risc_velquor_, double, true)
VELQUOR_LU_RISC(c_blklu_risc_velquor_, zcomplex, false)
VELQUOR_LU_RISC(c_blklu_unsym_risc_velquor_, zcomplex, true)
#undef VELQUOR_LU_RISC

}  // extern "C"
