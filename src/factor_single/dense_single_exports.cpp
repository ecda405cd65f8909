// Exported by-reference entries of the single-precision dense pivoting
// kernels and helpers of the mixed-precision mode. eps and logdet stay
// double; the work is done in float with the float perturbation literals.
#include "common/export.hpp"
#include "common/entry_guard.hpp"
#include "factor_real/dense_exports.hpp"
#include "factor_real/dense_pivot_helpers.hpp"

using velquor::BkPhase;
using velquor::fstrlen;
using velquor::PivotEntry;
using velquor::SwapOrder;
using velquor::Sym;
using velquor::dense_abi::i32;

namespace abi = velquor::dense_abi;

// ---- Bunch-Kaufman LDL^T
VELQUOR_DENSE_EXPORT void ssytf2_velquor_(const char* /*uplo*/, const i32* n, float* a, const i32* lda, i32* ipiv,
                                          i32* npert, i32* npos, i32* nneg, double* logdet, const double* eps,
                                          i32* info, fstrlen /*uplo_len*/) try {
  abi::sytf2<float, Sym::symmetric>(false, n, a, lda, ipiv, npert, npos, nneg, logdet, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void ssytf2det_velquor_(const char* /*uplo*/, const i32* n, float* a, const i32* lda, i32* ipiv,
                                             i32* npert, i32* npos, i32* nneg, double* logdet, const double* eps,
                                             i32* info, fstrlen /*uplo_len*/) try {
  abi::sytf2<float, Sym::symmetric>(true, n, a, lda, ipiv, npert, npos, nneg, logdet, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- Bunch-Kaufman block-solve phases
VELQUOR_DENSE_EXPORT void ssytrs_bklfw_velquor_(const char* /*uplo*/, const i32* n, const i32* nrhs, const float* a,
                                                const i32* lda, const i32* ipiv, float* b, const i32* ldb, i32* info,
                                                fstrlen /*uplo_len*/) try {
  abi::sytrs<float, Sym::symmetric>(BkPhase::forward_with_d, n, nrhs, a, lda, ipiv, b, ldb, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void ssytrs_bklfw_noscal_velquor_(const char* /*uplo*/, const i32* n, const i32* nrhs,
                                                       const float* a, const i32* lda, const i32* ipiv, float* b,
                                                       const i32* ldb, i32* info, fstrlen /*uplo_len*/) try {
  abi::sytrs<float, Sym::symmetric>(BkPhase::forward_without_d, n, nrhs, a, lda, ipiv, b, ldb, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void ssytrs_bkl_scal_velquor_(const char* /*uplo*/, const i32* n, const i32* nrhs, const float* a,
                                                   const i32* lda, const i32* ipiv, float* b, const i32* ldb, i32* info,
                                                   fstrlen /*uplo_len*/) try {
  abi::sytrs<float, Sym::symmetric>(BkPhase::d_only, n, nrhs, a, lda, ipiv, b, ldb, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void ssytrs_bklbw_velquor_(const char* /*uplo*/, const i32* n, const i32* nrhs, const float* a,
                                                const i32* lda, const i32* ipiv, float* b, const i32* ldb, i32* info,
                                                fstrlen /*uplo_len*/) try {
  abi::sytrs<float, Sym::symmetric>(BkPhase::backward, n, nrhs, a, lda, ipiv, b, ldb, info);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- diagonal and complete pivoting
VELQUOR_DENSE_EXPORT void sgetf2_velquor_(const i32* m, const i32* n, float* a, const i32* lda, i32* ipiv, i32* npert,
                                          i32* npos, i32* nneg, double* /*logdet*/, const double* eps, i32* info) try {
  abi::getf2<float>(false, m, n, a, lda, ipiv, npert, npos, nneg, nullptr, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void sgetf2det_velquor_(const i32* m, const i32* n, float* a, const i32* lda, i32* ipiv,
                                             i32* npert, i32* npos, i32* nneg, double* logdet, const double* eps,
                                             i32* info) try {
  abi::getf2<float>(true, m, n, a, lda, ipiv, npert, npos, nneg, logdet, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

// Blocked driver with the list of sgetf2_velquor_ (logdet not touched).
extern "C" VELQUOR_EXPORT void sgetrf_p_velquor_(const i32* m, const i32* n, float* a, const i32* lda, i32* ipiv, i32* npert,
                                      i32* npos, i32* nneg, double* /*logdet*/, const double* eps, i32* info) {
  velquor::PivotStats stats;
  stats.npert = *npert;
  stats.npos = *npos;
  stats.nneg = *nneg;
  *info = velquor::getrf_p_velquor<float>(*m, *n, a, *lda, ipiv, *eps, false, stats);
  if (*info != 0) return;
  *npert = stats.npert;
  *npos = stats.npos;
  *nneg = stats.nneg;
}

VELQUOR_DENSE_EXPORT void sgetc2_velquor_(const i32* n, float* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert,
                                          const double* eps, i32* info) try {
  abi::getc2<float>(n, a, lda, ipiv, jpiv, npert, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void slaswppa_(const i32* n, float* a, const i32* lda, const i32* k1, const i32* k2,
                                    const i32* ipiv, const i32* incx) try {
  velquor::laswppa_velquor<float>(*n, a, *lda, *k1, *k2, ipiv, *incx);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- interchange helpers
VELQUOR_DENSE_EXPORT void luspym_32_velquor_(const i32* nrow, const i32* m, float* a, const i32* lda,
                                             const i32* ipiv) try {
  velquor::swap_pivot_columns<float>(SwapOrder::ascending, PivotEntry::absolute, *nrow, *m, a, *lda, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void lusp_32_velquor_(const i32* nrow, const i32* m, float* a, const i32* lda,
                                           const i32* ipiv) try {
  velquor::swap_pivot_columns<float>(SwapOrder::ascending, PivotEntry::absolute, *nrow, *m, a, *lda, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void luspxmt_32_velquor_(const i32* cnt, const i32* m, float* x, const i32* /*m2*/,
                                              const i32* ipiv) try {
  velquor::swap_pivot_entries<float>(SwapOrder::ascending, PivotEntry::absolute, *cnt, *m, x, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void luspxm_32_velquor_(const i32* cnt, const i32* m, float* x, const i32* /*m2*/,
                                             const i32* ipiv) try {
  velquor::swap_pivot_entries<float>(SwapOrder::descending, PivotEntry::absolute, *cnt, *m, x, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- indexed update (xlnz stays 8-byte)
VELQUOR_DENSE_EXPORT void mmpyi_32_velquor_(const i32* m, const i32* q, const i32* rowidx, const i32* colidx,
                                            const float* x, const float* y, const std::int64_t* xlnz, float* lnz,
                                            const i32* indmap) try {
  velquor::mmpyi_velquor<float, Sym::symmetric>(*m, *q, rowidx, colidx, x, y, xlnz, lnz, indmap);
} VELQUOR_CATCH(velquor::fail_with_message())
