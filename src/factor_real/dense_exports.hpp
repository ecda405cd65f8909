// The by-reference skin of the dense pivoting kernels: helpers that decode a
// LAPACK-style argument list and call the typed core, shared by the exported
// adapters of every arithmetic (factor_real, factor_complex, factor_single),
// and the list of the exported names.
#pragma once

#include <cstdint>

#include "common/blas_lapack.hpp"
#include "common/export.hpp"
#include "common/scalar_traits.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"
#include "factor_real/dense_lu.hpp"
#include "factor_real/dense_pivoting.hpp"

#define VELQUOR_DENSE_EXPORT extern "C" VELQUOR_EXPORT

namespace velquor::dense_abi {

using i32 = std::int32_t;

/// Bunch-Kaufman factorization; npos, nneg and logdet may be null for the
/// kernels without inertia or determinant. Counters are written back only
/// after a valid call (they are only added to).
template <class T, Sym S>
inline void sytf2(bool with_logdet, const i32* n, T* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                  i32* nneg, double* logdet, const double* eps, i32* info) {
  PivotStats stats;
  stats.npert = *npert;
  if (npos != nullptr) stats.npos = *npos;
  if (nneg != nullptr) stats.nneg = *nneg;
  if (with_logdet) stats.logdet = *logdet;
  *info = sytf2_velquor<T, S>(*n, a, *lda, ipiv, *eps, with_logdet, stats);
  if (*info != 0) return;
  *npert = stats.npert;
  if (npos != nullptr) *npos = stats.npos;
  if (nneg != nullptr) *nneg = stats.nneg;
  if (with_logdet) *logdet = stats.logdet;
}

template <class T, Sym S>
inline void sytrs(BkPhase phase, const i32* n, const i32* nrhs, const T* a, const i32* lda, const i32* ipiv, T* b,
                  const i32* ldb, i32* info) {
  *info = sytrs_bk_velquor<T, S>(phase, *n, *nrhs, a, *lda, ipiv, b, *ldb);
}

/// Diagonal pivoting; npos, nneg and logdet may be null for the complex form.
template <class T>
inline void getf2(bool with_logdet, const i32* m, const i32* n, T* a, const i32* lda, i32* ipiv, i32* npert,
                  i32* npos, i32* nneg, double* logdet, const double* eps, i32* info) {
  PivotStats stats;
  stats.npert = *npert;
  if (npos != nullptr) stats.npos = *npos;
  if (nneg != nullptr) stats.nneg = *nneg;
  if (with_logdet) stats.logdet = *logdet;
  *info = getf2_velquor<T>(*m, *n, a, *lda, ipiv, *eps, with_logdet, stats);
  if (*info != 0) return;
  *npert = stats.npert;
  if (npos != nullptr) *npos = stats.npos;
  if (nneg != nullptr) *nneg = stats.nneg;
  if (with_logdet) *logdet = stats.logdet;
}

template <class T>
inline void getc2(const i32* n, T* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert, const double* eps,
                  i32* info) {
  PivotStats stats;
  stats.npert = *npert;
  *info = getc2_velquor<T>(*n, a, *lda, ipiv, jpiv, *eps, stats);
  if (*info == 0) *npert = stats.npert;
}

}  // namespace velquor::dense_abi

// Declarations of the exported routines (definitions in
// factor_real/dense_real_exports.cpp, factor_single/dense_single_exports.cpp
// and factor_complex/dense_complex_exports.cpp). All arguments by reference;
// a character argument adds its hidden length at the end.
extern "C" {
using velquor::fstrlen;
using velquor::zcomplex;
using velquor::dense_abi::i32;

/// A complex function result, returned in registers like a Fortran
/// COMPLEX*16 function value.
struct VelquorComplexResult {
  double re;
  double im;
};

void dsytf2_velquor_(const char* uplo, const i32* n, double* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                     i32* nneg, double* logdet, const double* eps, i32* info, fstrlen uplo_len);
void dsytf2det_velquor_(const char* uplo, const i32* n, double* a, const i32* lda, i32* ipiv, i32* npert,
                        i32* npos, i32* nneg, double* logdet, const double* eps, i32* info, fstrlen uplo_len);
void ssytf2_velquor_(const char* uplo, const i32* n, float* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                     i32* nneg, double* logdet, const double* eps, i32* info, fstrlen uplo_len);
void ssytf2det_velquor_(const char* uplo, const i32* n, float* a, const i32* lda, i32* ipiv, i32* npert,
                        i32* npos, i32* nneg, double* logdet, const double* eps, i32* info, fstrlen uplo_len);
void zsytf2_velquor_(const char* uplo, const i32* n, zcomplex* a, const i32* lda, i32* ipiv, i32* npert,
                     const double* eps, i32* info, fstrlen uplo_len);
void zhetf2_velquor_(const char* uplo, const i32* n, zcomplex* a, const i32* lda, i32* ipiv, i32* npert,
                     const double* eps, i32* info, fstrlen uplo_len);

#define VELQUOR_DECLARE_SYTRS(name, T)                                                                    \
  void name(const char* uplo, const i32* n, const i32* nrhs, const T* a, const i32* lda, const i32* ipiv, \
            T* b, const i32* ldb, i32* info, fstrlen uplo_len);
VELQUOR_DECLARE_SYTRS(dsytrs_bklfw_velquor_, double)
VELQUOR_DECLARE_SYTRS(dsytrs_bklfw_noscal_velquor_, double)
VELQUOR_DECLARE_SYTRS(dsytrs_bkl_scal_velquor_, double)
VELQUOR_DECLARE_SYTRS(dsytrs_bklbw_velquor_, double)
VELQUOR_DECLARE_SYTRS(ssytrs_bklfw_velquor_, float)
VELQUOR_DECLARE_SYTRS(ssytrs_bklfw_noscal_velquor_, float)
VELQUOR_DECLARE_SYTRS(ssytrs_bkl_scal_velquor_, float)
VELQUOR_DECLARE_SYTRS(ssytrs_bklbw_velquor_, float)
VELQUOR_DECLARE_SYTRS(zsytrs_bklfw_velquor_, zcomplex)
VELQUOR_DECLARE_SYTRS(zsytrs_bklfw_noscal_velquor_, zcomplex)
VELQUOR_DECLARE_SYTRS(zsytrs_bkl_scal_velquor_, zcomplex)
VELQUOR_DECLARE_SYTRS(zsytrs_bklbw_velquor_, zcomplex)
VELQUOR_DECLARE_SYTRS(zhetrs_bklfw_velquor_, zcomplex)
VELQUOR_DECLARE_SYTRS(zhetrs_bklfw_noscal_velquor_, zcomplex)
VELQUOR_DECLARE_SYTRS(zhetrs_bkl_scal_velquor_, zcomplex)
VELQUOR_DECLARE_SYTRS(zhetrs_bklbw_velquor_, zcomplex)
#undef VELQUOR_DECLARE_SYTRS

void dgetf2_velquor_(const i32* m, const i32* n, double* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                     i32* nneg, double* logdet, const double* eps, i32* info);
void dgetf2det_velquor_(const i32* m, const i32* n, double* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                        i32* nneg, double* logdet, const double* eps, i32* info);
void sgetf2_velquor_(const i32* m, const i32* n, float* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                     i32* nneg, double* logdet, const double* eps, i32* info);
void sgetf2det_velquor_(const i32* m, const i32* n, float* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                        i32* nneg, double* logdet, const double* eps, i32* info);
void sgetrf_p_velquor_(const i32* m, const i32* n, float* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                       i32* nneg, double* logdet, const double* eps, i32* info);
void zgetf2_velquor_(const i32* m, const i32* n, zcomplex* a, const i32* lda, i32* ipiv, i32* npert,
                     const double* eps, i32* info);
void dgetc2_velquor_(const i32* n, double* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert, const double* eps,
                     i32* info);
void sgetc2_velquor_(const i32* n, float* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert, const double* eps,
                     i32* info);
void zgetc2_velquor_(const i32* n, zcomplex* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert,
                     const double* eps, i32* info);
void dlaswppa_(const i32* n, double* a, const i32* lda, const i32* k1, const i32* k2, const i32* ipiv,
               const i32* incx);
void slaswppa_(const i32* n, float* a, const i32* lda, const i32* k1, const i32* k2, const i32* ipiv,
               const i32* incx);
void zlaswppa_(const i32* n, zcomplex* a, const i32* lda, const i32* k1, const i32* k2, const i32* ipiv,
               const i32* incx);

// Column interchanges of an nrow x m block: (nrow, m, a, lda, ipiv).
void luspym_velquor_(const i32* nrow, const i32* m, double* a, const i32* lda, const i32* ipiv);
void luspym_32_velquor_(const i32* nrow, const i32* m, float* a, const i32* lda, const i32* ipiv);
void lusp_velquor_(const i32* nrow, const i32* m, double* a, const i32* lda, const i32* ipiv);
void lusp_32_velquor_(const i32* nrow, const i32* m, float* a, const i32* lda, const i32* ipiv);
void lusp_inverse_velquor_(const i32* nrow, const i32* m, double* a, const i32* lda, const i32* ipiv);
void c_lusp_velquor_(const i32* nrow, const i32* m, zcomplex* a, const i32* lda, const i32* ipiv);
void c_luspym_velquor_(const i32* nrow, const i32* m, zcomplex* a, const i32* lda, const i32* ipiv);
void c_lusp_inverse_velquor_(const i32* nrow, const i32* m, zcomplex* a, const i32* lda, const i32* ipiv);
// Vector interchanges: (cnt, m, x, m2 (not read), ipiv).
void luspxmt_velquor_(const i32* cnt, const i32* m, double* x, const i32* m2, const i32* ipiv);
void luspxmt_32_velquor_(const i32* cnt, const i32* m, float* x, const i32* m2, const i32* ipiv);
void luspxm_velquor_(const i32* cnt, const i32* m, double* x, const i32* m2, const i32* ipiv);
void luspxm_32_velquor_(const i32* cnt, const i32* m, float* x, const i32* m2, const i32* ipiv);
void c_luspxm_velquor_(const i32* cnt, const i32* m, zcomplex* x, const i32* m2, const i32* ipiv);
void c_luspxmt_velquor_(const i32* cnt, const i32* m, zcomplex* x, const i32* m2, const i32* ipiv);

void mmpyi_velquor_(const i32* m, const i32* q, const i32* rowidx, const i32* colidx, const double* x,
                    const double* y, const std::int64_t* xlnz, double* lnz, const i32* indmap);
void mmpyi_32_velquor_(const i32* m, const i32* q, const i32* rowidx, const i32* colidx, const float* x,
                       const float* y, const std::int64_t* xlnz, float* lnz, const i32* indmap);
void c_mmpyi_velquor_(const i32* m, const i32* q, const i32* rowidx, const i32* colidx, const zcomplex* x,
                      const zcomplex* mult, const std::int64_t* xlnz, zcomplex* lnz, const i32* indmap);
void ch_mmpyi_velquor_(const i32* m, const i32* q, const i32* rowidx, const i32* colidx, const zcomplex* x,
                       const zcomplex* mult, const std::int64_t* xlnz, zcomplex* lnz, const i32* indmap);
void c_scatt_velquor_(const i32* m, const i32* q, zcomplex* y, const i32* relcol, const i32* relrow,
                      const std::int64_t* xlnz, zcomplex* lnz, const i32* top);
void c_scat_cmplx_(const i32* nnz, const std::int64_t* map, const zcomplex* values, zcomplex* dest, const i32* mode,
                   const i32* nrows, const i32* ia, const i32* ja, const double* colscale, const double* rowscale);
void ch_scat_cmplx_(const i32* nnz, const std::int64_t* map, const zcomplex* values, zcomplex* dest);

void cmovxy_(const i32* n, const zcomplex* x, zcomplex* y);
void cclrr_(const i32* n, zcomplex* x);
VelquorComplexResult zscap1_(const i32* n, const zcomplex* x, const zcomplex* y);
double cnorm2_(const i32* n, const zcomplex* x);
}  // extern "C"

// Every exported routine of the dense pivoting kernels and their helpers,
// for the test that resolves each name in the built library.
#define VELQUOR_DENSE_EXPORTED_NAMES(X)                                                                   \
  X(dsytf2_velquor_) X(dsytf2det_velquor_) X(ssytf2_velquor_) X(ssytf2det_velquor_) X(zsytf2_velquor_)   \
  X(zhetf2_velquor_)                                                                                      \
  X(dsytrs_bklfw_velquor_) X(dsytrs_bklfw_noscal_velquor_) X(dsytrs_bkl_scal_velquor_)                    \
  X(dsytrs_bklbw_velquor_) X(zsytrs_bklfw_velquor_) X(zsytrs_bklfw_noscal_velquor_)                       \
  X(zsytrs_bkl_scal_velquor_) X(zsytrs_bklbw_velquor_) X(zhetrs_bklfw_velquor_)                           \
  X(zhetrs_bklfw_noscal_velquor_) X(zhetrs_bkl_scal_velquor_) X(zhetrs_bklbw_velquor_)                    \
  X(ssytrs_bklfw_velquor_) X(ssytrs_bklfw_noscal_velquor_) X(ssytrs_bkl_scal_velquor_)                    \
  X(ssytrs_bklbw_velquor_)                                                                                \
  X(dgetf2_velquor_) X(dgetf2det_velquor_) X(sgetf2_velquor_) X(sgetf2det_velquor_) X(zgetf2_velquor_)   \
  X(sgetrf_p_velquor_)                                                                                    \
  X(dgetc2_velquor_) X(sgetc2_velquor_) X(zgetc2_velquor_) X(dlaswppa_) X(slaswppa_) X(zlaswppa_)        \
  X(luspym_velquor_) X(luspym_32_velquor_) X(luspxmt_velquor_) X(luspxmt_32_velquor_)                     \
  X(luspxm_velquor_) X(luspxm_32_velquor_) X(mmpyi_velquor_) X(mmpyi_32_velquor_)                         \
  X(lusp_velquor_) X(lusp_32_velquor_) X(lusp_inverse_velquor_) X(c_lusp_velquor_)                        \
  X(c_lusp_inverse_velquor_) X(c_luspym_velquor_) X(c_luspxm_velquor_) X(c_luspxmt_velquor_)              \
  X(c_scatt_velquor_) X(c_mmpyi_velquor_) X(ch_mmpyi_velquor_) X(c_scat_cmplx_) X(ch_scat_cmplx_)         \
  X(cmovxy_) X(cclrr_) X(zscap1_) X(cnorm2_)
