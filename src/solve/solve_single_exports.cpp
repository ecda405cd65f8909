// By-reference skin of the single-precision supernodal solve kernels of the
// mixed-precision mode: the lists of the double kernels (LDL^T 28, LU 30
// and 31 arguments) with float factor values, right-hand sides and work.
// Each adapter decodes its list into SolveKernelArgs<float> and calls the
// float instance of the solve kernels; a kernel sets info to 0 and nothing
// else.
#include <cstdint>

#include "common/entry_guard.hpp"
#include "common/export.hpp"
#include "solve/solve.hpp"
#include "solve/solve_abi.hpp"

using velquor::i32;
using velquor::i64;
using velquor::SolveKind;

namespace abi = velquor::solve_abi;

extern "C" {

VELQUOR_EXPORT void blkldlslvs_32_velquor_(const i32* n, const i32* /*nthreads*/, const i32* nrhs,
                                           const i32* ldtemp, const i32* nsuper, const i32*, const i32* xsuper,
                                           const i64* xlindx, const i32* lindx, const i64* xlnz, const float* lnz,
                                           const i32* pivot, float* x, float* temp, const i32* /*partial_offset*/,
                                           const void* /*spare16*/, const i32* /*sepcnt*/, const void* /*spare*/,
                                           const i32* diagpiv, const i32* /*nparts*/, const i32* /*xpart*/,
                                           const i32* /*subtree*/, const i32* solve_parts, i32* info, i32* fw_tail,
                                           i32* bw_tail, const i32* partial, const i32* nschur) try {
  auto a = abi::kernel_args<float>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp);
  abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);
  a.diagonal_pivoting = *diagpiv != 0;
  velquor::supernodal_solve<float>(SolveKind::ldlt, a);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkldlslvs1_32_velquor_(const i32* n, const i32* nthreads, const i32* nrhs, const i32* ldtemp,
                                            const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx,
                                            const i32* lindx, const i64* xlnz, const float* lnz, const i32* pivot,
                                            float* x, float* temp, const i32* /*partial_offset*/,
                                            const void* /*spare16*/, const i32* /*sepcnt*/, const void* /*spare*/,
                                            const i32* diagpiv, const i32* nparts, const i32* xpart,
                                            const i32* subtree, const i32* solve_parts, i32* info, i32* fw_tail,
                                            i32* bw_tail, const i32* partial, const i32* nschur) try {
  auto a = abi::kernel_args<float>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp);
  abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);
  abi::one_rhs(a, nthreads, nparts, xpart, subtree);
  a.diagonal_pivoting = *diagpiv != 0;
  velquor::supernodal_solve_one<float>(SolveKind::ldlt, a);
} VELQUOR_CATCH(velquor::fail_with_message())

#define VELQUOR_LU_32_SEVERAL(name, kind)                                                                             \
  VELQUOR_EXPORT void name(const i32* n, const i32* nrhs, const i32* ldtemp, const i32* /*nthreads*/,                 \
                           const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx, const i32* lindx,     \
                           const i64* xlnz, const float* lnz, const i64* xunz, const float* unz, const i32* pivot,   \
                           const i32* colpivot, float* x, float* temp, const i32* /*partial_offset*/,               \
                           const void* /*spare16*/, const i32* /*sepcnt*/, const void* /*spare*/,                   \
                           const i32* /*nparts*/, const i32* /*xpart*/, const i32* trans, const i32* solve_parts,   \
                           i32* info, i32* fw_tail, i32* bw_tail, const i32* partial, const i32* nschur) try {       \
    auto a = abi::kernel_args<float>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp); \
    abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);                                            \
    abi::lu_factor(a, xunz, unz, colpivot, trans);                                                                    \
    velquor::supernodal_solve<float>(kind, a);                                                                        \
  }                                                                                                                   \
  VELQUOR_CATCH(velquor::fail_with_message())

#define VELQUOR_LU_32_ONE(name, kind)                                                                                 \
  VELQUOR_EXPORT void name(const i32* n, const i32* nthreads, const i32* nrhs, const i32* ldtemp,                     \
                           const i32* nsuper, const i32*, const i32* xsuper, const i64* xlindx, const i32* lindx,     \
                           const i64* xlnz, const float* lnz, const i64* xunz, const float* unz, const i32* pivot,   \
                           const i32* colpivot, float* x, float* temp, const i32* /*partial_offset*/,               \
                           const void* /*spare16*/, const i32* /*sepcnt*/, const void* /*spare*/,                   \
                           const i32* nparts, const i32* xpart, const i32* trans, const i32* subtree,               \
                           const i32* solve_parts, i32* info, i32* fw_tail, i32* bw_tail, const i32* partial,       \
                           const i32* nschur) try {                                                                  \
    auto a = abi::kernel_args<float>(*n, *nrhs, *ldtemp, *nsuper, xsuper, xlindx, lindx, xlnz, lnz, pivot, x, temp); \
    abi::bounds(a, solve_parts, info, fw_tail, bw_tail, partial, nschur);                                            \
    abi::one_rhs(a, nthreads, nparts, xpart, subtree);                                                                \
    abi::lu_factor(a, xunz, unz, colpivot, trans);                                                                    \
    velquor::supernodal_solve_one<float>(kind, a);                                                                    \
  }                                                                                                                   \
  VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_LU_32_SEVERAL(blkslv_32_velquor_, SolveKind::lu_partial)
VELQUOR_LU_32_SEVERAL(blkslv_32_unsym_velquor_, SolveKind::lu_complete)
VELQUOR_LU_32_ONE(blkslv1_32_velquor_, SolveKind::lu_partial)
VELQUOR_LU_32_ONE(blkslv1_32_unsym_velquor_, SolveKind::lu_complete)
#undef VELQUOR_LU_32_SEVERAL
#undef VELQUOR_LU_32_ONE

}  // extern "C"
