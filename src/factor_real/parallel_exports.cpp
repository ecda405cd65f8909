// By-reference skin of the parallel factorizations, real and complex (the
// c_ names complex symmetric, the ch_ names Hermitian): LL^T / LL^H (44
// arguments), LDL^T / LDL^H (54) with the exact-order form (52), and the
// two LU kinds (55).  Each decodes its list into the typed views and runs the
// schedule engine with the thread count of its argument 5, the number of
// slices its indmap, relind and temp hold.  The schedule follows the
// tables the caller built: dynamic with one part or a zero iparam(24)
// copy, otherwise the subtree schedule (exact order for LDL^T when asked).
// The LDL^T and LU lists and bodies are shared with the single-precision
// kernels (kernel_adapters.hpp); a complex kernel reports no inertia and no
// log-determinant.
#include <complex>
#include <cstdint>

#include "common/entry_guard.hpp"
#include "factor_real/kernel_adapters.hpp"

using velquor::i32;
using velquor::i64;

namespace {

namespace abi = velquor::kernel_abi;
using velquor::FactorKind;
using velquor::Sym;
using zcomplex = std::complex<double>;

}  // namespace

#define VELQUOR_LLT_RISC(name, T, S)                                                                           \
  VELQUOR_EXPORT void name(const i32* /*ia*/, const i32* /*ja*/, const double* a, const i32* nsuper,           \
                           const i32* threads, const i32* n, const i64*, const i64*, const i64* xlindx,        \
                           const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap,            \
                           i32* relind, double* temp, const i32* temp_size, i32* pnlsch, const i32* nmod,      \
                           i32* link, const i32* snode, const i32* xsuper, i32* length, i32* error,            \
                           i32* slotbeg, const i32* /*slot_count*/, i32* pointers, i32* entries, i32* offsets, \
                           i32* slotsrc, i32* slotoff, const i32* parts, i32* xpart, i32* snstate,             \
                           i32* sepnext, const i32* xamap, const i64* amap, const i32* luperm, const i32*,     \
                           const i32*, const i32*, const i32* iparam24, const i32* schur,                      \
                           i32* schur_count) try {                                                             \
    auto sf = abi::sym_structure(nsuper, n, xlindx, lindx, xlnz, nmod, snode, xsuper, temp_size, xamap, amap,  \
                                  luperm, nullptr, nullptr);                                                   \
    auto w = abi::work(indmap, relind, temp, link, length);                                                    \
    VELQUOR_PARALLEL_TABLES(false);                                                                            \
    const auto s = velquor::schedule_of(*parts, *iparam24 != 0, false);                                        \
    abi::cholesky_list<T, S>(sf, w, abi::factor<T>(lnz, nullptr, pivot, nullptr),                              \
                             abi::values<T>(a, nullptr, nullptr, false), abi::cholesky_options(schur), &s,     \
                             error, schur_count);                                                              \
  }                                                                                                            \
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
VELQUOR_LU_RISC(blklu_risc_velquor_, double, false)
VELQUOR_LU_RISC(blklu_unsym_risc_velquor_, double, true)
VELQUOR_LU_RISC(c_blklu_risc_velquor_, zcomplex, false)
VELQUOR_LU_RISC(c_blklu_unsym_risc_velquor_, zcomplex, true)

}  // extern "C"

#undef VELQUOR_LLT_RISC
