// By-reference skin of the supernodal solve kernels, real and complex (the
// c_ names complex symmetric and LU, the ch_ names Hermitian, with the lists
// of their real twins), and the complex gather and scatter.  Each adapter decodes its positional list into the
// typed records of solve.hpp and calls the core; no kernel code lives here.
// (The two solve dispatchers, whose lists are given here too, read control
// words and live with the interface, interface/solve_adapters.cpp.)
//
// Argument lists (all by reference; "-" marks a position that is passed and
// not read):
//   sssslv_velquor_   multi, nrhs, x, b, perm, -, xsuper, xlindx, lindx, xlnz,
//                     lnz, xunz, unz, pivot, partial_offset, spare16, sepcnt,
//                     -, comi, spare20, temp, -, scale_factors, xpart (24)
//   ssnslv_velquor_   multi, nrhs, x, b, perm, -, xsuper, xlindx, lindx, xlnz,
//                     lnz, xunz, unz, pivot, colpivot, partial_offset,
//                     spare16, sepcnt, -, comi, spare20, temp, -, match_perm,
//                     scale_factors, xpart (26)
//   LDL^T kernels     n, nthreads, nrhs, ldtemp, nsuper, -, xsuper, xlindx,
//                     lindx, xlnz, lnz, pivot, x, temp, partial_offset,
//                     spare16, sepcnt, spare20, diagpiv, nparts, xpart,
//                     iparam(25), iparam(26), info, fw_tail, bw_tail,
//                     iparam(31), nschur (28)
//   LL^T, several     n, nrhs, ldtemp, nthreads, nsuper, -, xsuper, xlindx,
//                     lindx, xlnz, lnz, pivot, x, temp, partial_offset,
//                     spare16, sepcnt, spare20, nparts, xpart, iparam(26),
//                     info, fw_tail, bw_tail, iparam(31), nschur (26)
//   LL^T, one         n, nthreads, nrhs, ldtemp, then 5..18 as above, nparts,
//                     xpart, iparam(25), iparam(26), info, fw_tail, bw_tail,
//                     iparam(31), nschur (27)
//   LU, several       n, nrhs, ldtemp, nthreads, nsuper, -, xsuper, xlindx,
//                     lindx, xlnz, lnz, xunz, unz, pivot, colpivot (pivot
//                     again for type 1), x, temp, partial_offset, spare16,
//                     sepcnt, spare20, nparts, xpart, trans, iparam(26), info,
//                     fw_tail, bw_tail, iparam(31), nschur (30)
//   LU, one           n, nthreads, nrhs, ldtemp, then 5..23 as above, trans,
//                     iparam(25), iparam(26), info, fw_tail, bw_tail,
//                     iparam(31), nschur (31)
// A kernel sets info to 0 and nothing else; it leaves fw_tail and bw_tail as
// they were.  The one-right-hand-side kernels take temp to hold the part
// buffers of the subtree scheme, nparts x n values.
#include <complex>
#include <cstdint>

#include "common/entry_guard.hpp"
#include "solve/solve.hpp"
#include "solve/solve_abi.hpp"
#include "solve/solve_kernel_lists.hpp"

using velquor::i32;
using velquor::i64;
using velquor::SolveKind;
namespace abi = velquor::solve_abi;

using zc = std::complex<double>;

extern "C" {

// ---- LDL^T (type -2; complex symmetric 6, Hermitian -4) and LL^T (type 2;
// Hermitian 4)

VELQUOR_SOLVE_LDL_SEVERAL(blkldlslvs_velquor_, double, velquor::Sym::symmetric, double)
VELQUOR_SOLVE_LDL_ONE(blkldlslvs1_velquor_, double, velquor::Sym::symmetric, double)
VELQUOR_SOLVE_LLT_SEVERAL(blkslvs_velquor_, double, velquor::Sym::symmetric, double)
VELQUOR_SOLVE_LLT_ONE(blkslvs1_velquor_, double, velquor::Sym::symmetric, double)
VELQUOR_SOLVE_LDL_SEVERAL(c_blkldlslvs_velquor_, zc, velquor::Sym::symmetric, double)
VELQUOR_SOLVE_LDL_ONE(c_blkldlslvs1_velquor_, zc, velquor::Sym::symmetric, double)
VELQUOR_SOLVE_LDL_SEVERAL(ch_blkldlslvs_velquor_, zc, velquor::Sym::hermitian, double)
VELQUOR_SOLVE_LDL_ONE(ch_blkldlslvs1_velquor_, zc, velquor::Sym::hermitian, double)
VELQUOR_SOLVE_LLT_SEVERAL(ch_blkslvs_velquor_, zc, velquor::Sym::hermitian, double)
VELQUOR_SOLVE_LLT_ONE(ch_blkslvs1_velquor_, zc, velquor::Sym::hermitian, double)

// ---- LU (type 1 with row interchanges, type 11 with complete pivoting)

VELQUOR_SOLVE_LU_SEVERAL(blkslv_velquor_, double, SolveKind::lu_partial, double)
VELQUOR_SOLVE_LU_SEVERAL(blkslv_unsym_velquor_, double, SolveKind::lu_complete, double)
VELQUOR_SOLVE_LU_ONE(blkslv1_velquor_, double, SolveKind::lu_partial, double)
VELQUOR_SOLVE_LU_ONE(blkslv1_unsym_velquor_, double, SolveKind::lu_complete, double)
VELQUOR_SOLVE_LU_SEVERAL(c_blkslv_velquor_, zc, SolveKind::lu_partial, double)
VELQUOR_SOLVE_LU_SEVERAL(c_blkslv_unsym_velquor_, zc, SolveKind::lu_complete, double)
VELQUOR_SOLVE_LU_ONE(c_blkslv1_velquor_, zc, SolveKind::lu_partial, double)
VELQUOR_SOLVE_LU_ONE(c_blkslv1_unsym_velquor_, zc, SolveKind::lu_complete, double)

// ---- complex gather (15 arguments; a 16th from the symmetric dispatcher is
// not read) and scatter (19 arguments), the lists of their real twins.

VELQUOR_EXPORT void c_psol_fwgath_velquor_(const i32* trans, const i32* /*nthreads*/, const i32* n,
                                           const i32* matrix_type, const i32* nrhs, double* x, const double* b,
                                           const i32* perm, const i32* match_perm, const double* scale,
                                           const i32* matching, const i32* solve_parts, const i32* k,
                                           const i32* partial_offset, const i32* partial) try {
  const auto p = abi::permute_args<zc>(trans, n, matrix_type, nrhs, perm, match_perm, scale, matching, solve_parts, k,
                                  partial_offset, partial);
  velquor::psol_fwgath_velquor<zc>(p, reinterpret_cast<zc*>(x), reinterpret_cast<const zc*>(b));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_psol_bwscat_velquor_(const i32* trans, const i32* solution_in_b, const i32* /*nthreads*/,
                                           const i32* n, const i32* matrix_type, const i32* nrhs, double* x,
                                           double* b, double* temp, const i32* perm, const double* scale,
                                           const i32* match_perm, const i32* /*ncolpass*/, const i32* matching,
                                           const i32* solve_parts, const i32* k, const i32* partial_offset,
                                           const void* /*spare16*/, const i32* partial) try {
  const auto p = abi::permute_args<zc>(trans, n, matrix_type, nrhs, perm, match_perm, scale, matching, solve_parts, k,
                                  partial_offset, partial);
  velquor::psol_bwscat_velquor<zc>(p, *solution_in_b, reinterpret_cast<zc*>(x), reinterpret_cast<zc*>(b),
                                   reinterpret_cast<zc*>(temp));
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
