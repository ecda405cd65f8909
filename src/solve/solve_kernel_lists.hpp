// The positional lists of the exported supernodal solve kernels, written once
// for every value type.  Each macro defines one extern "C" adapter that
// decodes its list into SolveKernelArgs<T> and calls the core:
//   name  the exported symbol
//   T     the core's scalar (double, std::complex<double>, float)
//   S     Sym::symmetric or Sym::hermitian (the LDL^T and LL^T lists)
//   kind  the SolveKind of the LU lists
//   V     the list's value type: double for the double and complex kernels
//         (complex values as (re, im) pairs), float for the single-precision
//         kernels.
// Positions marked by a commented-out name are passed and not read.  A kernel
// sets info to 0 and nothing else.  Include inside extern "C" after
// solve_abi.hpp, with i32, i64, SolveKind and the namespace alias abi in
// scope.
#pragma once

// Builds the argument record in stages and only then runs the core: kernel_args takes the sizes,
// the factor and the work arrays, bounds adds the range of the solve, and the one-right-hand-side
// and LU forms add their own stage. The scalars n, nrhs, ldtemp, nsuper and diagpiv are
// dereferenced at once, so none may be null. Both LDL^T forms have the same 28 positions in the
// same order, which is why this one still carries the thread, part and subtree positions. The try
// encloses the whole body, so the record is already gone when the handler runs.
#define VELQUOR_SOLVE_LDL_SEVERAL(name, T, S, V)                                                                \
  VELQUOR_EXPORT void name(const i32* n, const i32* /*nthreads*/, const i32* nrhs, const i32* ldtemp,           \
                           const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx,                  \
                           const i32* lindx, const i64* xlnz, const V* lnz, const i32* pivot, V* x, V* temp,     \
                           const i32* /*partial_offset*/, const void* /*spare16*/, const i32* /*sepcnt*/,        \
                           const void* /*spare20*/, const i32* diagpiv, const i32* /*nparts*/,                   \
                           const i32* /*xpart*/, const i32* /*subtree*/, const i32* solve_parts, i32* info,      \
                           i32* fw_tail, i32* bw_tail, const i32* partial, const i32* nschur) try {             \
    auto a = abi::kernel_args<T>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp); \
    abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);                                       \
    a.diagonal_pivoting = *diagpiv != 0;                                                                         \
    velquor::supernodal_solve<T, S>(SolveKind::ldlt, a);                                                         \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())

// The one_rhs stage supplies what the subtree scheme needs, and the core then chooses the scheme
// itself. It takes the subtree path only if subtree is requested, nparts is at least 2, xpart is
// not null, partial is 0 and temp has room for nparts * n values of T; otherwise it falls back to
// the sequential sweeps. With nparts = 4 and n = 1000 that is 4000 values, or 8000 doubles when T
// is complex. Any nonzero diagpiv turns diagonal_pivoting on, and it must be set before the call
// because the core works from the record.
#define VELQUOR_SOLVE_LDL_ONE(name, T, S, V)                                                                    \
  VELQUOR_EXPORT void name(const i32* n, const i32* nthreads, const i32* nrhs, const i32* ldtemp,               \
                           const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx,                  \
                           const i32* lindx, const i64* xlnz, const V* lnz, const i32* pivot, V* x, V* temp,     \
                           const i32* /*partial_offset*/, const void* /*spare16*/, const i32* /*sepcnt*/,        \
                           const void* /*spare20*/, const i32* diagpiv, const i32* nparts, const i32* xpart,     \
                           const i32* subtree, const i32* solve_parts, i32* info, i32* fw_tail, i32* bw_tail,    \
                           const i32* partial, const i32* nschur) try {                                          \
    auto a = abi::kernel_args<T>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp); \
    abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);                                       \
    abi::one_rhs(a, nthreads, nparts, xpart, subtree);                                                           \
    a.diagonal_pivoting = *diagpiv != 0;                                                                         \
    velquor::supernodal_solve_one<T, S>(SolveKind::ldlt, a);                                                     \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())

// Here nthreads is the fourth position, after ldtemp, while the LDL^T list has it second. These
// positions are all const i32*, so a call written in the other order still compiles and silently
// mixes up the sizes. There is no diagpiv and no subtree position, which makes the list two
// shorter than the LDL^T one. SolveKind::cholesky also means that no D step runs between the
// sweeps: the backward sweep follows the forward one directly. The pivot array is still handed to
// kernel_args to keep the common record uniform.
#define VELQUOR_SOLVE_LLT_SEVERAL(name, T, S, V)                                                                \
  VELQUOR_EXPORT void name(const i32* n, const i32* nrhs, const i32* ldtemp, const i32* /*nthreads*/,           \
                           const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx,                  \
                           const i32* lindx, const i64* xlnz, const V* lnz, const i32* pivot, V* x, V* temp,     \
                           const i32* /*partial_offset*/, const void* /*spare16*/, const i32* /*sepcnt*/,        \
                           const void* /*spare20*/, const i32* /*nparts*/, const i32* /*xpart*/,                 \
                           const i32* solve_parts, i32* info, i32* fw_tail, i32* bw_tail, const i32* partial,    \
                           const i32* nschur) try {                                                              \
    auto a = abi::kernel_args<T>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp); \
    abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);                                       \
    velquor::supernodal_solve<T, S>(SolveKind::cholesky, a);                                                     \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())

// Differs from the several-right-hand-side list in two places: nthreads moves up to second, and
// subtree is inserted between xpart and solve_parts, giving 27 positions. In the subtree scheme
// solve_parts below 2 runs the forward sweep, 1 returns after it, and 2 or more starts with the
// backward sweep. A call with 1 followed by a call with 2 on the same x therefore covers the same
// sweeps as a single call with 0. A thread count below 1 is treated there as a team of one.
#define VELQUOR_SOLVE_LLT_ONE(name, T, S, V)                                                                    \
  VELQUOR_EXPORT void name(const i32* n, const i32* nthreads, const i32* nrhs, const i32* ldtemp,               \
                           const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx,                  \
                           const i32* lindx, const i64* xlnz, const V* lnz, const i32* pivot, V* x, V* temp,     \
                           const i32* /*partial_offset*/, const void* /*spare16*/, const i32* /*sepcnt*/,        \
                           const void* /*spare20*/, const i32* nparts, const i32* xpart, const i32* subtree,     \
                           const i32* solve_parts, i32* info, i32* fw_tail, i32* bw_tail, const i32* partial,    \
                           const i32* nschur) try {                                                              \
    auto a = abi::kernel_args<T>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp); \
    abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);                                       \
    abi::one_rhs(a, nthreads, nparts, xpart, subtree);                                                           \
    velquor::supernodal_solve_one<T, S>(SolveKind::cholesky, a);                                                 \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())

// The third macro parameter is the SolveKind, not a symmetry. lu_factor must run before the core,
// which reads U12 from unz, stored transposed, with rows minus width as its leading dimension: a
// supernode of 5 rows and width 2 uses 5 for lnz but 3 for unz. For double, the core reads
// colpivot only for lu_complete. A partial value of 2 or more makes x compact, holding just the
// last fw_tail rows: with n = 10 and fw_tail = 4 the leading dimension is 4 and row 7 is x[0].
// ldtemp must cover the longest set of updated rows below a supernode.
#define VELQUOR_SOLVE_LU_SEVERAL(name, T, kind, V)                                                              \
  VELQUOR_EXPORT void name(const i32* n, const i32* nrhs, const i32* ldtemp, const i32* /*nthreads*/,           \
                           const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx, const i32* lindx, \
                           const i64* xlnz, const V* lnz, const i64* xunz, const V* unz, const i32* pivot,       \
                           const i32* colpivot, V* x, V* temp, const i32* /*partial_offset*/,                    \
                           const void* /*spare16*/, const i32* /*sepcnt*/, const void* /*spare20*/,              \
                           const i32* /*nparts*/, const i32* /*xpart*/, const i32* trans, const i32* solve_parts, \
                           i32* info, i32* fw_tail, i32* bw_tail, const i32* partial, const i32* nschur) try {  \
    auto a = abi::kernel_args<T>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp); \
    abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);                                       \
    abi::lu_factor(a, xunz, unz, colpivot, trans);                                                               \
    velquor::supernodal_solve<T>(kind, a);                                                                       \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())

// Needs both extra stages, one_rhs for the parts and lu_factor for U, before the core is called.
// In the subtree scheme xpart holds a first and last supernode for each part, 1-based, and the
// separators start right after the last part. With nparts = 2, xpart = {1, 3, 4, 7} and nsuper =
// 9, the parts are supernodes 1 to 3 and 4 to 7, and the separators are 8 and 9. A last entry
// above nsuper sends the solve to the sequential sweeps. In this list trans comes before subtree,
// and both are const i32*, so swapping them would go unnoticed by the compiler.
#define VELQUOR_SOLVE_LU_ONE(name, T, kind, V)                                                                  \
  VELQUOR_EXPORT void name(const i32* n, const i32* nthreads, const i32* nrhs, const i32* ldtemp,               \
                           const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx, const i32* lindx, \
                           const i64* xlnz, const V* lnz, const i64* xunz, const V* unz, const i32* pivot,       \
                           const i32* colpivot, V* x, V* temp, const i32* /*partial_offset*/,                    \
                           const void* /*spare16*/, const i32* /*sepcnt*/, const void* /*spare20*/,              \
                           const i32* nparts, const i32* xpart, const i32* trans, const i32* subtree,            \
                           const i32* solve_parts, i32* info, i32* fw_tail, i32* bw_tail, const i32* partial,    \
                           const i32* nschur) try {                                                              \
    auto a = abi::kernel_args<T>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp); \
    abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);                                       \
    abi::one_rhs(a, nthreads, nparts, xpart, subtree);                                                           \
    abi::lu_factor(a, xunz, unz, colpivot, trans);                                                               \
    velquor::supernodal_solve_one<T>(kind, a);                                                                   \
  }                                                                                                              \
  VELQUOR_CATCH(velquor::fail_with_message())
