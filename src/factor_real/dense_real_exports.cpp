// Exported by-reference entries of the double-precision dense pivoting
// kernels and helpers. Character arguments carry their hidden Fortran length
// at the end; the kernels implement the lower triangle whatever uplo says.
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
VELQUOR_DENSE_EXPORT void dsytf2_velquor_(const char* /*uplo*/, const i32* n, double* a, const i32* lda, i32* ipiv,
                                          i32* npert, i32* npos, i32* nneg, double* logdet, const double* eps,
                                          i32* info, fstrlen /*uplo_len*/) try {
  abi::sytf2<double, Sym::symmetric>(false, n, a, lda, ipiv, npert, npos, nneg, logdet, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void dsytf2det_velquor_(const char* /*uplo*/, const i32* n, double* a, const i32* lda, i32* ipiv,
                                             i32* npert, i32* npos, i32* nneg, double* logdet, const double* eps,
                                             i32* info, fstrlen /*uplo_len*/) try {
  abi::sytf2<double, Sym::symmetric>(true, n, a, lda, ipiv, npert, npos, nneg, logdet, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- Bunch-Kaufman block-solve phases
VELQUOR_DENSE_EXPORT void dsytrs_bklfw_velquor_(const char* /*uplo*/, const i32* n, const i32* nrhs, const double* a,
                                                const i32* lda, const i32* ipiv, double* b, const i32* ldb, i32* info,
                                                fstrlen /*uplo_len*/) try {
  abi::sytrs<double, Sym::symmetric>(BkPhase::forward_with_d, n, nrhs, a, lda, ipiv, b, ldb, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void dsytrs_bklfw_noscal_velquor_(const char* /*uplo*/, const i32* n, const i32* nrhs,
                                                       const double* a, const i32* lda, const i32* ipiv, double* b,
                                                       const i32* ldb, i32* info, fstrlen /*uplo_len*/) try {
  abi::sytrs<double, Sym::symmetric>(BkPhase::forward_without_d, n, nrhs, a, lda, ipiv, b, ldb, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void dsytrs_bkl_scal_velquor_(const char* /*uplo*/, const i32* n, const i32* nrhs, const double* a,
                                                   const i32* lda, const i32* ipiv, double* b, const i32* ldb,
                                                   i32* info, fstrlen /*uplo_len*/) try {
  abi::sytrs<double, Sym::symmetric>(BkPhase::d_only, n, nrhs, a, lda, ipiv, b, ldb, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void dsytrs_bklbw_velquor_(const char* /*uplo*/, const i32* n, const i32* nrhs, const double* a,
                                                const i32* lda, const i32* ipiv, double* b, const i32* ldb, i32* info,
                                                fstrlen /*uplo_len*/) try {
  abi::sytrs<double, Sym::symmetric>(BkPhase::backward, n, nrhs, a, lda, ipiv, b, ldb, info);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- diagonal and complete pivoting
VELQUOR_DENSE_EXPORT void dgetf2_velquor_(const i32* m, const i32* n, double* a, const i32* lda, i32* ipiv, i32* npert,
                                          i32* npos, i32* nneg, double* /*logdet*/, const double* eps, i32* info) try {
  abi::getf2<double>(false, m, n, a, lda, ipiv, npert, npos, nneg, nullptr, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void dgetf2det_velquor_(const i32* m, const i32* n, double* a, const i32* lda, i32* ipiv,
                                             i32* npert, i32* npos, i32* nneg, double* logdet, const double* eps,
                                             i32* info) try {
  abi::getf2<double>(true, m, n, a, lda, ipiv, npert, npos, nneg, logdet, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void dgetc2_velquor_(const i32* n, double* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert,
                                          const double* eps, i32* info) try {
  abi::getc2<double>(n, a, lda, ipiv, jpiv, npert, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void dlaswppa_(const i32* n, double* a, const i32* lda, const i32* k1, const i32* k2,
                                    const i32* ipiv, const i32* incx) try {
  velquor::laswppa_velquor<double>(*n, a, *lda, *k1, *k2, ipiv, *incx);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- interchange helpers
VELQUOR_DENSE_EXPORT void luspym_velquor_(const i32* nrow, const i32* m, double* a, const i32* lda,
                                          const i32* ipiv) try {
  velquor::swap_pivot_columns<double>(SwapOrder::ascending, PivotEntry::absolute, *nrow, *m, a, *lda, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void lusp_velquor_(const i32* nrow, const i32* m, double* a, const i32* lda, const i32* ipiv) try {
  velquor::swap_pivot_columns<double>(SwapOrder::ascending, PivotEntry::absolute, *nrow, *m, a, *lda, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void lusp_inverse_velquor_(const i32* nrow, const i32* m, double* a, const i32* lda,
                                                const i32* ipiv) try {
  velquor::swap_pivot_columns<double>(SwapOrder::descending, PivotEntry::absolute, *nrow, *m, a, *lda, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void luspxmt_velquor_(const i32* cnt, const i32* m, double* x, const i32* /*m2*/,
                                           const i32* ipiv) try {
  velquor::swap_pivot_entries<double>(SwapOrder::ascending, PivotEntry::absolute, *cnt, *m, x, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void luspxm_velquor_(const i32* cnt, const i32* m, double* x, const i32* /*m2*/,
                                          const i32* ipiv) try {
  velquor::swap_pivot_entries<double>(SwapOrder::descending, PivotEntry::absolute, *cnt, *m, x, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- indexed update
VELQUOR_DENSE_EXPORT void mmpyi_velquor_(const i32* m, const i32* q, const i32* rowidx, const i32* colidx,
                                         const double* x, const double* y, const std::int64_t* xlnz, double* lnz,
                                         const i32* indmap) try {
  velquor::mmpyi_velquor<double, Sym::symmetric>(*m, *q, rowidx, colidx, x, y, xlnz, lnz, indmap);
} VELQUOR_CATCH(velquor::fail_with_message())
