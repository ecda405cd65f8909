// By-reference skin of the single-precision supernodal factorizations of
// the mixed-precision mode: the sequential LDL^T (44 arguments) and LU
// kernels (45), the parallel LDL^T (54) with its exact-order form (52) and
// the parallel LU kernels (55).  The lists are those of the double kernels
// with float factor values and update buffers; the matrix values, eps and
// the log-determinant stay double.  Each adapter decodes its list into the
// typed records and runs the float instance of the kernel family; the
// parallel ones run the schedule engine with the thread count of their
// argument 5, the number of slices their work arrays hold.
#include <algorithm>
#include <cstdint>

#include "common/entry_guard.hpp"
#include "common/export.hpp"
#include "factor_real/kernel_abi.hpp"
#include "factor_real/supernodal.hpp"
#include "schedule/schedule.hpp"

using velquor::i32;
using velquor::i64;

namespace {

namespace abi = velquor::kernel_abi;
using velquor::FactorKind;
using velquor::Sym;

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

// The LDL^T kernels: sequential (tables null), parallel by the tables'
// schedule, or in exact order.
struct LdltOut {
  i32* error;
  i32* npert;
  i32* npos;
  i32* nneg;
  double* logdet;
  i32* schur_count;  // null: the caller counts
};

void ldlt(velquor::SymbolicFactor& sf, velquor::FactorWork& w, float* lnz, i32* pivot, const double* a,
          const i32* ja, const double* scale, const i32* scaling, const double* eps, const i32* diagpiv,
          const i32* logdet_switch, const i32* schur, const velquor::ScheduleKind* schedule, const LdltOut& out) {
  velquor::FactorOptions o;
  o.eps = *eps;
  o.diagonal_pivoting = *diagpiv == 1;
  o.with_logdet = *logdet_switch == 1;
  o.schur = *schur;
  velquor::FactorInfo info;
  const auto f = abi::factor<float>(lnz, nullptr, pivot, nullptr);
  const auto v = abi::values(a, ja, scale, *scaling > 0);
  const velquor::Status st =
      schedule == nullptr
          ? velquor::factor_supernodal<float, Sym::symmetric, FactorKind::ldlt>(sf, f, v, w, o, info)
          : velquor::factor_parallel<float, Sym::symmetric, FactorKind::ldlt>(sf, f, v, w, o, *schedule, sf.threads,
                                                                              info);
  *out.error = velquor::step_code_of(st);
  *out.npert = info.npert;
  *out.npos = info.npos;
  *out.nneg = info.nneg;
  *out.logdet = info.logdet;
  if (out.schur_count != nullptr) *out.schur_count = abi::count_out(info.schur_entries);
}

// The LU kernels (row interchanges, or complete pivoting with
// perturbation; the structurally symmetric kind perturbs nothing).
void lu(bool complete, velquor::SymbolicFactor& sf, velquor::FactorWork& w, float* lnz, float* unz, i32* pivot,
        i32* pivot_col, const double* a, const i32* ja, const double* scale, const i32* scaling, const double* eps,
        const i32* schur, const velquor::ScheduleKind* schedule, i32* error, i32* npert, i32* schur_count) {
  velquor::FactorOptions o;
  o.eps = complete ? *eps : 0.0;
  o.schur = *schur;
  const auto f = abi::factor<float>(lnz, unz, pivot, complete ? pivot_col : nullptr);
  const auto v = abi::values(a, ja, scale, complete && *scaling > 0);
  velquor::FactorInfo info;
  velquor::Status st;
  if (complete) {
    st = schedule == nullptr
             ? velquor::factor_supernodal<float, Sym::symmetric, FactorKind::lu_complete>(sf, f, v, w, o, info)
             : velquor::factor_parallel<float, Sym::symmetric, FactorKind::lu_complete>(sf, f, v, w, o, *schedule,
                                                                                        sf.threads, info);
  } else {
    st = schedule == nullptr
             ? velquor::factor_supernodal<float, Sym::symmetric, FactorKind::lu_partial>(sf, f, v, w, o, info)
             : velquor::factor_parallel<float, Sym::symmetric, FactorKind::lu_partial>(sf, f, v, w, o, *schedule,
                                                                                       sf.threads, info);
  }
  *error = velquor::step_code_of(st);
  *npert = info.npert;
  *schur_count = abi::count_out(info.schur_entries);
}

}  // namespace

extern "C" {

VELQUOR_EXPORT void blkldl_32_velquor_(const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper,
                                       const i32* /*threads*/, const i32* n, const i64* /*nnzl*/,
                                       const i64* /*lindx_len*/, const i64* xlindx, const i32* lindx,
                                       const i64* xlnz, float* lnz, i32* pivot, i32* indmap, i32* relind,
                                       float* temp, const i32* temp_size, const i32* /*pnlsch*/, const i32* nmod,
                                       i32* link, const i32* snode, const i32* xsuper, i32* length, i32* error,
                                       i32* npert, const double* eps, const i32* diagpiv, i32* npos, i32* nneg,
                                       const i32* logdet_switch, double* logdet, const i32* xamap, const i64* amap,
                                       const double* scale, const i32* luperm, const i32* amap_row, const i32* perm,
                                       const i32*, const i32* scaling, i32* cleared, const i32* /*parts*/,
                                       const i32*, const i32* schur, i32* schur_count) try {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, amap_row, perm);
  auto w = abi::work(indmap, relind, temp, link, length);
  *cleared = 0;
  ldlt(sf, w, lnz, pivot, a, ja, scale, scaling, eps, diagpiv, logdet_switch, schur, nullptr,
       {error, npert, npos, nneg, logdet, schur_count});
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkldl_32_risc_velquor_(
    const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,
    const i64* /*nnzl*/, const i64* /*lindx_len*/, const i64* xlindx, const i32* lindx, const i64* xlnz, float* lnz,
    i32* pivot, i32* indmap, i32* relind, float* temp, const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link,
    const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert, const double* eps, const i32* diagpiv,
    i32* npos, i32* nneg, const i32* logdet_switch, double* logdet, i32* slotbeg, const i32* /*slot_count*/,
    const i32* parts, i32* xpart, i32* snstate, i32* sepnext, i32* pointers, i32* entries, i32* offsets,
    i32* slotsrc, i32* slotoff, const i32* xamap, const i64* amap, const double* scale, const i32* luperm,
    const i32* amap_row, const i32* perm, const i32*, const i32* scaling, const i32* iparam24, const i32* exact,
    const i32* schur, i32* schur_count) try {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, amap_row, perm);
  auto w = abi::work(indmap, relind, temp, link, length);
  const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};
  schedule_records(sf, w, threads, pnlsch, t, *exact != 0);
  const velquor::ScheduleKind s = velquor::schedule_of(*parts, *iparam24 != 0, *exact != 0, FactorKind::ldlt);
  ldlt(sf, w, lnz, pivot, a, ja, scale, scaling, eps, diagpiv, logdet_switch, schur, &s,
       {error, npert, npos, nneg, logdet, schur_count});
} VELQUOR_CATCH(velquor::fail_with_message())

// Arguments 1 to 51 of blkldl_32_risc_velquor_, then the Schur size; the
// Schur entry count is the caller's to compute.
VELQUOR_EXPORT void blkldl_32_exact_velquor_(
    const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,
    const i64* /*nnzl*/, const i64* /*lindx_len*/, const i64* xlindx, const i32* lindx, const i64* xlnz, float* lnz,
    i32* pivot, i32* indmap, i32* relind, float* temp, const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link,
    const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert, const double* eps, const i32* diagpiv,
    i32* npos, i32* nneg, const i32* logdet_switch, double* logdet, i32* slotbeg, const i32* /*slot_count*/,
    const i32* parts, i32* xpart, i32* snstate, i32* sepnext, i32* pointers, i32* entries, i32* offsets,
    i32* slotsrc, i32* slotoff, const i32* xamap, const i64* amap, const double* scale, const i32* luperm,
    const i32* amap_row, const i32* perm, const i32*, const i32* scaling, const i32* /*iparam24*/,
    const i32* schur) try {
  auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  abi::entry_map(sf, xamap, amap, luperm, amap_row, perm);
  auto w = abi::work(indmap, relind, temp, link, length);
  const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};
  schedule_records(sf, w, threads, pnlsch, t, true);
  const velquor::ScheduleKind s = velquor::ScheduleKind::exact_order;
  ldlt(sf, w, lnz, pivot, a, ja, scale, scaling, eps, diagpiv, logdet_switch, schur, &s,
       {error, npert, npos, nneg, logdet, nullptr});
} VELQUOR_CATCH(velquor::fail_with_message())

#define VELQUOR_LU_32_KERNEL(name, complete)                                                                          \
  VELQUOR_EXPORT void name(const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper,                      \
                           const i32* /*threads*/, const i32* n, const i64*, const i64*, const i64*,                \
                           const i64* xlindx, const i32* lindx, const i64* xlnz, float* lnz, const i64* xunz,       \
                           float* unz, i32* pivot, i32* pivot_col, i32* indmap, i32* relind, float* temp,           \
                           const i32* temp_size, const i32* /*pnlsch*/, const i32* nmod, i32* link,                 \
                           const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert,                \
                           const double* eps, const i32* xamap, const i32* xamap_u, const i64* amap,                \
                           const i64* amap_u, const i32* luperm, const double* scale, const i32* amap_row,          \
                           const i32*, const i32*, const i32* scaling, i32* cleared, const i32*, const i32*,        \
                           const i32* schur, i32* schur_count) try {                                                \
    auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);                      \
    abi::entry_map(sf, xamap, amap, luperm, amap_row, nullptr);                                                       \
    sf.xunz = xunz;                                                                                                   \
    sf.xamap_u = xamap_u;                                                                                             \
    sf.amap_u = amap_u;                                                                                               \
    auto w = abi::work(indmap, relind, temp, link, length);                                                           \
    *cleared = 0;                                                                                                     \
    lu(complete, sf, w, lnz, unz, pivot, pivot_col, a, ja, scale, scaling, eps, schur, nullptr, error, npert,         \
       schur_count);                                                                                                  \
  }                                                                                                                   \
  VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_LU_32_KERNEL(blklu_32_velquor_, false)
VELQUOR_LU_32_KERNEL(blklu_32_unsym_velquor_, true)
#undef VELQUOR_LU_32_KERNEL

#define VELQUOR_LU_32_RISC(name, complete)                                                                            \
  VELQUOR_EXPORT void name(                                                                                           \
      const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* threads, const i32* n,        \
      const i64*, const i64*, const i64*, const i64* xlindx, const i32* lindx, const i64* xlnz, float* lnz,         \
      const i64* xunz, float* unz, i32* pivot, i32* pivot_col, i32* indmap, i32* relind, float* temp,               \
      const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link, const i32* snode, const i32* xsuper,           \
      i32* length, i32* error, i32* npert, const double* eps, i32* slotbeg, const i32* /*slot_count*/,              \
      i32* pointers, i32* entries, i32* offsets, i32* slotsrc, i32* slotoff, const i32* parts, i32* xpart,          \
      i32* snstate, i32* sepnext, const i32* xamap, const i32* xamap_u, const i64* amap, const i64* amap_u,         \
      const i32* luperm, const double* scale, const i32* amap_row, const i32*, const i32*, const i32* scaling,      \
      const i32* iparam24, const i32* /*exact*/, const i32* schur, i32* schur_count) try {                          \
    auto sf = abi::structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);                      \
    abi::entry_map(sf, xamap, amap, luperm, amap_row, nullptr);                                                       \
    sf.xunz = xunz;                                                                                                   \
    sf.xamap_u = xamap_u;                                                                                             \
    sf.amap_u = amap_u;                                                                                               \
    auto w = abi::work(indmap, relind, temp, link, length);                                                           \
    const Tables t{slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext};           \
    schedule_records(sf, w, threads, pnlsch, t, false);                                                               \
    const auto kind = (complete) ? FactorKind::lu_complete : FactorKind::lu_partial;                                  \
    const velquor::ScheduleKind s = velquor::schedule_of(*parts, *iparam24 != 0, false, kind);                        \
    lu(complete, sf, w, lnz, unz, pivot, pivot_col, a, ja, scale, scaling, eps, schur, &s, error, npert,             \
       schur_count);                                                                                                  \
  }                                                                                                                   \
  VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_LU_32_RISC(blklu_32_risc_velquor_, false)
VELQUOR_LU_32_RISC(blklu_32_unsym_risc_velquor_, true)
#undef VELQUOR_LU_32_RISC

}  // extern "C"
