// By-reference skin of the real supernodal factorization: the sequential
// kernels with their shared argument lists (LDL^T 44, LL^T 35, LU 45
// arguments; unused positions are kept so that every schedule and
// arithmetic shares one list), and the small index helpers.  (The
// dispatchers sssfct_velquor_ and ssnfct_velquor_ read control words and
// live with the interface, interface/factor_top.cpp.)
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "common/entry_guard.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "factor_real/dispatch.hpp"
#include "factor_real/kernel_adapters.hpp"
#include "factor_real/supernodal.hpp"

using velquor::i32;
using velquor::i64;

namespace abi = velquor::kernel_abi;
using velquor::FactorKind;
using velquor::Sym;

extern "C" {

// ---- index helpers

VELQUOR_EXPORT void ldindx_velquor_(const i32* m, const i32* idx, i32* map) try { velquor::ldindx_velquor(*m, idx, map); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void igtr_velquor_(const i32* m, const i32* idx, const i32* src, i32* dst) try {
  velquor::igtr_velquor(*m, idx, src, dst);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void scatt_velquor_(const i32* m, const i32* q, double* blk, const i32* cols, const i32* rows, const i64* xcol,
                    double* lnz, const i32* r) try {
  velquor::scatt_add_velquor<double>(*m, *q, blk, cols, rows, xcol, lnz, *r);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void scatt_32_velquor_(const i32* m, const i32* q, float* blk, const i32* cols, const i32* rows, const i64* xcol,
                       float* lnz, const i32* r) try {
  velquor::scatt_add_velquor<float>(*m, *q, blk, cols, rows, xcol, lnz, *r);
} VELQUOR_CATCH(velquor::fail_with_message())

// Largest off-diagonal magnitude F of the pivot threshold: (n, -, ia, ja, a, F).
VELQUOR_EXPORT void maxnorm_a_(const i32* n, const i32*, const i32* ia, const i32* ja, const double* a, double* f) try {
  *f = velquor::maxnorm_a(*n, ia, ja, a);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_maxnorm_a_(const i32* n, const i32*, const i32* ia, const i32* ja, const double* a, double* f) try {
  *f = velquor::maxnorm_a_complex(*n, ia, ja, a);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- sequential kernels
//
// One body per kind (kernel_adapters.hpp), instantiated for the real and
// the complex arithmetic (complex arrays hold (re, im) pairs); the
// Hermitian names take the conjugating instance.  A complex kernel reports
// no log-determinant.

using zcomplex = std::complex<double>;

VELQUOR_LDL_KERNEL(blkldl_velquor_, double, Sym::symmetric)
VELQUOR_LDL_KERNEL(c_blkldl_velquor_, zcomplex, Sym::symmetric)
VELQUOR_LDL_KERNEL(ch_blkldl_velquor_, zcomplex, Sym::hermitian)

#define VELQUOR_LLT_KERNEL(name, T, S)                                                                          \
  VELQUOR_EXPORT void name(const i32* /*ia*/, const i32* /*ja*/, const double* a, const i32* nsuper,            \
                           const i32* /*threads*/, const i32* n, const i64*, const i64*, const i64* xlindx,     \
                           const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap,             \
                           i32* relind, double* temp, const i32* temp_size, const i32* /*pnlsch*/,              \
                           const i32* nmod, i32* link, const i32* snode, const i32* xsuper, i32* length,        \
                           i32* error, const i32* xamap, const i64* amap, const i32* luperm, const i32*,        \
                           const i32*, const i32*, i32* cleared, const i32*, const i32*, const i32* schur,      \
                           i32* schur_count) try {                                                              \
    auto sf = abi::sym_structure(nsuper, n, xlindx, lindx, xlnz, nmod, snode, xsuper, temp_size, xamap, amap,   \
                                  luperm, nullptr, nullptr);                                                    \
    auto w = abi::work(indmap, relind, temp, link, length);                                                     \
    *cleared = 0;                                                                                               \
    abi::cholesky_list<T, S>(sf, w, abi::factor<T>(lnz, nullptr, pivot, nullptr),                               \
                             abi::values<T>(a, nullptr, nullptr, false), abi::cholesky_options(schur), nullptr, \
                             error, schur_count);                                                               \
  }                                                                                                             \
  VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_LLT_KERNEL(blkl_velquor_, double, Sym::symmetric)
VELQUOR_LLT_KERNEL(ch_blkl_velquor_, zcomplex, Sym::hermitian)
#undef VELQUOR_LLT_KERNEL

VELQUOR_LU_KERNEL(blklu_velquor_, double, false)
VELQUOR_LU_KERNEL(blklu_unsym_velquor_, double, true)
VELQUOR_LU_KERNEL(c_blklu_velquor_, zcomplex, false)
VELQUOR_LU_KERNEL(c_blklu_unsym_velquor_, zcomplex, true)

}  // extern "C"
