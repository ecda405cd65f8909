// The shared argument lists and bodies of the exported supernodal kernels
// whose lists the double, complex and single-precision forms have in
// common (the single-precision forms carry float factor values and update
// buffers, everything else as the double ones):
//   LDL^T   sequential 44 arguments, parallel 54 and its exact-order form
//           52 (both begin with the same 51);
//   LU      sequential 45, parallel 55.
// Each exported adapter fills its records with the builders of
// kernel_abi.hpp and hands them to one of the runners below, which call
// the kernel family's instance for the scalar and write the list's outputs.
#pragma once

#include "common/entry_guard.hpp"
#include "common/export.hpp"
#include "factor_real/kernel_abi.hpp"
#include "factor_real/supernodal.hpp"
#include "schedule/schedule.hpp"

namespace velquor::kernel_abi {

/// A factorization of kind K: the sequential kernels without a schedule,
/// otherwise the schedule engine on sf.threads threads.
template <class T, Sym S, FactorKind K>
Status factor_list(const SymbolicFactor& sf, FactorWork& w, const NumericFactor<T>& f,
                   const MatrixValues<caller_value_t<T>>& v, const FactorOptions& o, const ScheduleKind* schedule,
                   FactorInfo& info) {
  // A null schedule is what marks a sequential list. This path ends in factor_tree with a thread
  // count of 1 and leaves sf.threads alone, which matters because the sequential record builders
  // do not set that field. The family's entry points take the factor and the values before the
  // work arrays, so the argument order differs from this function's own.
  if (schedule == nullptr) return factor_supernodal<T, S, K>(sf, f, v, w, o, info);
  // The schedule is dereferenced here, so it has to outlive the run. The thread count comes from
  // schedule_records, which raises it to at least 1: a list that passes 0 threads runs with 1. A
  // parallel adapter must therefore fill the tables before it gets here.
  return factor_parallel<T, S, K>(sf, f, v, w, o, *schedule, sf.threads, info);
}

/// The outputs of an LDL^T list (schur_count null: the caller counts).
struct LdltOut {
  // Receives step_code_of the run's status. It is written after a failed run as well as a
  // successful one, so it has to be read before the other outputs are given any meaning.
  i32* error;
  // The perturbed pivot count, copied unchanged from the run's FactorInfo for real and complex
  // scalars alike.
  i32* npert;
  // Half of the inertia of a real factor. For a complex scalar, Hermitian included, ldlt_counts
  // stores 0 here whatever the run counted, so 0 does not mean that no pivot was positive.
  i32* npos;
  // The other half of the inertia, under the same rule: 0 for a complex scalar.
  i32* nneg;
  // The logarithm of the absolute determinant, not the determinant. ldlt_options requests it for a
  // real factor whose logdet_switch is 1; a complex factor gets 0.0. With scaling, assemble takes
  // the logs of the scale factors out again, so the sum refers to the unscaled matrix.
  double* logdet;
  // The one output that may be null, and the only one tested before it is written; the exact-order
  // adapter passes null. The other five are written unconditionally and must point to storage.
  i32* schur_count;
};

// S decides whether transposed entries are conjugated inside the kernels, and T decides which of
// the outputs carry information. There is no early return on failure: every output is written
// after each run that returns a status, so callers never see values left from an earlier call.
template <class T, Sym S>
void ldlt_list(const SymbolicFactor& sf, FactorWork& w, const NumericFactor<T>& f,
               const MatrixValues<caller_value_t<T>>& v, const FactorOptions& o, const ScheduleKind* schedule,
               const LdltOut& out) {
  // One record per call, filled by reference while factor_list runs. The counts below are read
  // from it, so the run has to be finished first; moving the output writes above the next
  // statement would report nothing of this factorization.
  FactorInfo info;
  *out.error = step_code_of(factor_list<T, S, FactorKind::ldlt>(sf, w, f, v, o, schedule, info));
  // T must be spelled out because no argument of ldlt_counts depends on it, so the compiler cannot
  // deduce it. It selects between copying the inertia and log-determinant and storing zeros.
  ldlt_counts<T>(info, out.npert, out.npos, out.nneg, out.logdet);
  // The count is kept in 64 bits and clamped to the range 0 to int32_limit, so a large Schur block
  // reports the limit instead of wrapping to a negative number. As an example of the count,
  // NodeWork::schur_entries gives a symmetric Schur supernode of 3 columns and 3 rows 3*3 - 3*2/2
  // = 6 entries, the lower triangle with its diagonal.
  if (out.schur_count != nullptr) *out.schur_count = count_out(info.schur_entries);
}

// LL^T has neither perturbation nor inertia to report, so only the status and the Schur count come
// back. A diagonal block that LAPACK's potrf rejects, as it does when the block is not positive
// definite, ends the run with zero_pivot and is seen only through error. Unlike in the LDL^T
// runner, schur_count may not be null here.
template <class T, Sym S>
void cholesky_list(const SymbolicFactor& sf, FactorWork& w, const NumericFactor<T>& f,
                   const MatrixValues<caller_value_t<T>>& v, const FactorOptions& o, const ScheduleKind* schedule,
                   i32* error, i32* schur_count) {
  // Filled by the run in the next statement and read for the Schur count after it, so these
  // statements cannot change places.
  FactorInfo info;
  *error = step_code_of(factor_list<T, S, FactorKind::cholesky>(sf, w, f, v, o, schedule, info));
  *schur_count = count_out(info.schur_entries);
}

/// The LU kinds: row interchanges, or complete pivoting.
template <class T>
void lu_list(bool complete, const SymbolicFactor& sf, FactorWork& w, const NumericFactor<T>& f,
             const MatrixValues<caller_value_t<T>>& v, const FactorOptions& o, const ScheduleKind* schedule,
             i32* error, i32* npert, i32* schur_count) {
  // Carries both the perturbation count and the Schur entry count out of whichever instance runs
  // below. An LU Schur supernode holds its diagonal block in full plus an L and a U part: with 3
  // columns and 5 rows, schur_entries counts 3*5 + 3*2 = 21.
  FactorInfo info;
  // The kind is a template argument while complete is a run-time value, so both instances are
  // compiled and one is chosen here. Symmetry is fixed to symmetric because the LU products and
  // solves use plain transposes, even for complex values. Only the lu_complete instance reads
  // f.pivot_col, so the partial one works with a null pointer there.
  const Status st = complete
                        ? factor_list<T, Sym::symmetric, FactorKind::lu_complete>(sf, w, f, v, o, schedule, info)
                        : factor_list<T, Sym::symmetric, FactorKind::lu_partial>(sf, w, f, v, o, schedule, info);
  *error = step_code_of(st);
  *npert = info.npert;
  *schur_count = count_out(info.schur_entries);
}

}  // namespace velquor::kernel_abi

// ---- the argument lists (V: list_value_t of the scalar)

// LDL^T, sequential (44).
#define VELQUOR_LDL_LIST(V)                                                                                          \
  const velquor::i32* /*ia*/, const velquor::i32* ja, const double* a, const velquor::i32* nsuper,                   \
      const velquor::i32* /*threads*/, const velquor::i32* n, const velquor::i64* /*nnzl*/,                          \
      const velquor::i64* /*lindx_len*/, const velquor::i64* xlindx, const velquor::i32* lindx,                      \
      const velquor::i64* xlnz, V* lnz, velquor::i32* pivot, velquor::i32* indmap, velquor::i32* relind, V* temp,    \
      const velquor::i32* temp_size, const velquor::i32* /*pnlsch*/, const velquor::i32* nmod, velquor::i32* link,   \
      const velquor::i32* snode, const velquor::i32* xsuper, velquor::i32* length, velquor::i32* error,              \
      velquor::i32* npert, const double* eps, const velquor::i32* diagpiv, velquor::i32* npos, velquor::i32* nneg,   \
      const velquor::i32* logdet_switch, double* logdet, const velquor::i32* xamap, const velquor::i64* amap,        \
      const double* scale, const velquor::i32* luperm, const velquor::i32* amap_row, const velquor::i32* perm,       \
      const velquor::i32*, const velquor::i32* scaling, velquor::i32* cleared, const velquor::i32* /*parts*/,        \
      const velquor::i32*, const velquor::i32* schur, velquor::i32* schur_count

// LDL^T, parallel: the 51 arguments the parent (54) and the exact-order
// form (52) share.
#define VELQUOR_LDL_PARALLEL_HEAD(V)                                                                                 \
  const velquor::i32* /*ia*/, const velquor::i32* ja, const double* a, const velquor::i32* nsuper,                   \
      const velquor::i32* threads, const velquor::i32* n, const velquor::i64* /*nnzl*/,                              \
      const velquor::i64* /*lindx_len*/, const velquor::i64* xlindx, const velquor::i32* lindx,                      \
      const velquor::i64* xlnz, V* lnz, velquor::i32* pivot, velquor::i32* indmap, velquor::i32* relind, V* temp,    \
      const velquor::i32* temp_size, velquor::i32* pnlsch, const velquor::i32* nmod, velquor::i32* link,             \
      const velquor::i32* snode, const velquor::i32* xsuper, velquor::i32* length, velquor::i32* error,              \
      velquor::i32* npert, const double* eps, const velquor::i32* diagpiv, velquor::i32* npos, velquor::i32* nneg,   \
      const velquor::i32* logdet_switch, double* logdet, velquor::i32* slotbeg, const velquor::i32* /*slot_count*/,  \
      const velquor::i32* parts, velquor::i32* xpart, velquor::i32* snstate, velquor::i32* sepnext,                  \
      velquor::i32* pointers, velquor::i32* entries, velquor::i32* offsets, velquor::i32* slotsrc,                   \
      velquor::i32* slotoff, const velquor::i32* xamap, const velquor::i64* amap, const double* scale,               \
      const velquor::i32* luperm, const velquor::i32* amap_row, const velquor::i32* perm, const velquor::i32*,       \
      const velquor::i32* scaling

// LU, sequential (45).
#define VELQUOR_LU_LIST(V)                                                                                           \
  const velquor::i32* /*ia*/, const velquor::i32* ja, const double* a, const velquor::i32* nsuper,                   \
      const velquor::i32* /*threads*/, const velquor::i32* n, const velquor::i64*, const velquor::i64*,              \
      const velquor::i64*, const velquor::i64* xlindx, const velquor::i32* lindx, const velquor::i64* xlnz, V* lnz,  \
      const velquor::i64* xunz, V* unz, velquor::i32* pivot, velquor::i32* pivot_col, velquor::i32* indmap,          \
      velquor::i32* relind, V* temp, const velquor::i32* temp_size, const velquor::i32* /*pnlsch*/,                  \
      const velquor::i32* nmod, velquor::i32* link, const velquor::i32* snode, const velquor::i32* xsuper,           \
      velquor::i32* length, velquor::i32* error, velquor::i32* npert, const double* eps, const velquor::i32* xamap,  \
      const velquor::i32* xamap_u, const velquor::i64* amap, const velquor::i64* amap_u, const velquor::i32* luperm, \
      const double* scale, const velquor::i32* amap_row, const velquor::i32*, const velquor::i32*,                   \
      const velquor::i32* scaling, velquor::i32* cleared, const velquor::i32*, const velquor::i32*,                  \
      const velquor::i32* schur, velquor::i32* schur_count

// LU, parallel (55).
#define VELQUOR_LU_PARALLEL_LIST(V)                                                                                  \
  const velquor::i32* /*ia*/, const velquor::i32* ja, const double* a, const velquor::i32* nsuper,                   \
      const velquor::i32* threads, const velquor::i32* n, const velquor::i64*, const velquor::i64*,                  \
      const velquor::i64*, const velquor::i64* xlindx, const velquor::i32* lindx, const velquor::i64* xlnz, V* lnz,  \
      const velquor::i64* xunz, V* unz, velquor::i32* pivot, velquor::i32* pivot_col, velquor::i32* indmap,          \
      velquor::i32* relind, V* temp, const velquor::i32* temp_size, velquor::i32* pnlsch, const velquor::i32* nmod,  \
      velquor::i32* link, const velquor::i32* snode, const velquor::i32* xsuper, velquor::i32* length,               \
      velquor::i32* error, velquor::i32* npert, const double* eps, velquor::i32* slotbeg,                            \
      const velquor::i32* /*slot_count*/, velquor::i32* pointers, velquor::i32* entries, velquor::i32* offsets,      \
      velquor::i32* slotsrc, velquor::i32* slotoff, const velquor::i32* parts, velquor::i32* xpart,                  \
      velquor::i32* snstate, velquor::i32* sepnext, const velquor::i32* xamap, const velquor::i32* xamap_u,          \
      const velquor::i64* amap, const velquor::i64* amap_u, const velquor::i32* luperm, const double* scale,         \
      const velquor::i32* amap_row, const velquor::i32*, const velquor::i32*, const velquor::i32* scaling,           \
      const velquor::i32* iparam24, const velquor::i32* /*exact*/, const velquor::i32* schur,                        \
      velquor::i32* schur_count

// ---- the adapters (T the scalar of the factor, S symmetric or Hermitian)
//
// The pieces below name the list's arguments; the *_RECORDS pieces declare
// `abi`, the structure `sf` and the work `w` the others use.

// The LDL^T run of a list, with `schedule` null (sequential) or the
// address of the schedule.
#define VELQUOR_LDL_RUN(T, S, schedule, schur_count)                                                                 \
  abi::ldlt_list<T, S>(sf, w, abi::factor<T>(lnz, nullptr, pivot, nullptr),                                          \
                       abi::values<velquor::caller_value_t<T>>(a, ja, scale, *scaling > 0),                          \
                       abi::ldlt_options<T>(eps, diagpiv, logdet_switch, schur), schedule,                           \
                       {error, npert, npos, nneg, logdet, schur_count})

// The LU run of a list: the column pivots, the perturbation and the scale
// factors serve complete pivoting only.
#define VELQUOR_LU_RUN(T, complete, schedule)                                                                        \
  abi::lu_list<T>(complete, sf, w, abi::factor<T>(lnz, unz, pivot, (complete) ? pivot_col : nullptr),                \
                  abi::values<velquor::caller_value_t<T>>(a, ja, scale, (complete) && *scaling > 0),                 \
                  abi::lu_options(complete, eps, schur), schedule, error, npert, schur_count)

// Expands to declarations that pick up the list's arguments by name, so it must stand in the
// adapter's own scope before the other pieces, and renaming a list argument breaks it. nsuper, n
// and temp_size are dereferenced at once; the arrays are only pointed to. Both records stay
// non-const because the parallel adapters still add their tables. The final semicolon is left to
// the user of the macro.
#define VELQUOR_LDL_RECORDS                                                                                          \
  namespace abi = velquor::kernel_abi;                                                                               \
  velquor::SymbolicFactor sf =                                                                                       \
      abi::sym_structure(nsuper, n, xlindx, lindx, xlnz, nmod, snode, xsuper, temp_size, xamap, amap, luperm,        \
                          amap_row, perm);                                                                           \
  velquor::FactorWork w = abi::work(indmap, relind, temp, link, length)

// The LU analysis carries no permutation: lu_structure stores null in sf.perm, which only the
// scaling of the LDL^T kind reads. Complete pivoting instead takes its column factor through ja
// and its row factor from the second half of scale. With n = 10, row 3 uses the zero-based element
// 10 + 3 - 1 = 12, so scale needs 2n values when scaling is on.
#define VELQUOR_LU_RECORDS                                                                                           \
  namespace abi = velquor::kernel_abi;                                                                               \
  velquor::SymbolicFactor sf = abi::lu_structure(nsuper, n, xlindx, lindx, xlnz, xunz, nmod, snode, xsuper,          \
                                                 temp_size, xamap, xamap_u, amap, amap_u, luperm, amap_row);         \
  velquor::FactorWork w = abi::work(indmap, relind, temp, link, length)

// Must come after a *_RECORDS piece and before the run, since it completes sf and w in place. The
// braces initialize Tables by position, so their order has to follow the struct's members, not the
// argument lists, which place parts differently for LDL^T and LU. All the table pointers have the
// same type or nearly so, and the compiler would accept most swaps silently.
#define VELQUOR_PARALLEL_TABLES(exact)                                                                               \
  abi::schedule_records(sf, w, threads, pnlsch,                                                                      \
                        {slotbeg, pointers, entries, offsets, slotsrc, slotoff, parts, xpart, snstate, sepnext},     \
                        exact)

// T is the factor's scalar and V its form in the list: float stays float, and a complex T arrives
// as doubles that abi::factor reinterprets. The matrix values and scale factors are double in
// every case. cleared is set to 0 before the run, so it is written even when the factorization
// fails. The function-level try also covers the record setup, passing exceptions to VELQUOR_CATCH.
#define VELQUOR_LDL_KERNEL(name, T, S)                                                                               \
  VELQUOR_EXPORT void name(VELQUOR_LDL_LIST(velquor::kernel_abi::list_value_t<T>)) try {                             \
    VELQUOR_LDL_RECORDS;                                                                                             \
    *cleared = 0;                                                                                                    \
    VELQUOR_LDL_RUN(T, S, nullptr, schur_count);                                                                     \
  }                                                                                                                  \
  VELQUOR_CATCH(velquor::fail_with_message())

// The exact flag is used twice, for the tables and for the choice of schedule, and the two must
// agree because the engine reads both. The schedule needs a named local, as its address is passed
// down and must stay valid until the run returns. schedule_of sees parts as the caller gave it,
// while the tables hold a value of at least 1.
#define VELQUOR_LDL_RISC(name, T, S)                                                                                 \
  VELQUOR_EXPORT void name(VELQUOR_LDL_PARALLEL_HEAD(velquor::kernel_abi::list_value_t<T>),                          \
                           const velquor::i32* iparam24, const velquor::i32* exact, const velquor::i32* schur,       \
                           velquor::i32* schur_count) try {                                                          \
    VELQUOR_LDL_RECORDS;                                                                                             \
    VELQUOR_PARALLEL_TABLES(*exact != 0);                                                                            \
    const auto s = velquor::schedule_of(*parts, *iparam24 != 0, *exact != 0);                                        \
    VELQUOR_LDL_RUN(T, S, &s, schur_count);                                                                          \
  }                                                                                                                  \
  VELQUOR_CATCH(velquor::fail_with_message())

// Arguments 1 to 51 of the parent, then the Schur size; the Schur entry
// count is the caller's to compute.
#define VELQUOR_LDL_EXACT(name, T, S)                                                                                \
  VELQUOR_EXPORT void name(VELQUOR_LDL_PARALLEL_HEAD(velquor::kernel_abi::list_value_t<T>),                          \
                           const velquor::i32* /*iparam24*/, const velquor::i32* schur) try {                        \
    VELQUOR_LDL_RECORDS;                                                                                             \
    VELQUOR_PARALLEL_TABLES(true);                                                                                   \
    const auto s = velquor::ScheduleKind::exact_order;                                                               \
    VELQUOR_LDL_RUN(T, S, &s, nullptr);                                                                              \
  }                                                                                                                  \
  VELQUOR_CATCH(velquor::fail_with_message())

// complete is meant to be a constant true or false. When it is false, neither eps nor scaling is
// dereferenced: lu_options stores 0.0, and the && stops before *scaling, so a list with scaling 1
// still runs unscaled.
#define VELQUOR_LU_KERNEL(name, T, complete)                                                                         \
  VELQUOR_EXPORT void name(VELQUOR_LU_LIST(velquor::kernel_abi::list_value_t<T>)) try {                              \
    VELQUOR_LU_RECORDS;                                                                                              \
    *cleared = 0;                                                                                                    \
    VELQUOR_LU_RUN(T, complete, nullptr);                                                                            \
  }                                                                                                                  \
  VELQUOR_CATCH(velquor::fail_with_message())

// LU has no exact-order form here: false goes both to the tables and to schedule_of, and the
// list's own exact argument is left unnamed. The choice of schedule therefore rests on parts and
// on whether iparam24 is nonzero. Partial and complete pivoting share this path, and complete
// changes only the pivot, perturbation and scaling inputs and the kernel instance.
#define VELQUOR_LU_RISC(name, T, complete)                                                                           \
  VELQUOR_EXPORT void name(VELQUOR_LU_PARALLEL_LIST(velquor::kernel_abi::list_value_t<T>)) try {                     \
    VELQUOR_LU_RECORDS;                                                                                              \
    VELQUOR_PARALLEL_TABLES(false);                                                                                  \
    const auto s = velquor::schedule_of(*parts, *iparam24 != 0, false);                                              \
    VELQUOR_LU_RUN(T, complete, &s);                                                                                 \
  }                                                                                                                  \
  VELQUOR_CATCH(velquor::fail_with_message())
