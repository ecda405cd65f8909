// Exported by-reference entries of the complex dense pivoting kernels and
// helpers (complex symmetric and Hermitian), and the complex vector routines.
// Complex values are two doubles, real part first (std::complex<double>).
#include <complex>

#include "common/entry_guard.hpp"
#include "factor_real/dense_exports.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "factor_real/dense_vector_helpers.hpp"

using velquor::BkPhase;
using velquor::fstrlen;
using velquor::PivotEntry;
using velquor::SwapOrder;
using velquor::Sym;
using velquor::dense_abi::i32;

namespace abi = velquor::dense_abi;
using zc = std::complex<double>;

// ---- Bunch-Kaufman LDL^T (no inertia, no determinant)
VELQUOR_DENSE_EXPORT void zsytf2_velquor_(const char* /*uplo*/, const i32* n, zc* a, const i32* lda, i32* ipiv,
                                          i32* npert, const double* eps, i32* info, fstrlen /*uplo_len*/) try {
  abi::sytf2<zc, Sym::symmetric>(false, n, a, lda, ipiv, npert, nullptr, nullptr, nullptr, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void zhetf2_velquor_(const char* /*uplo*/, const i32* n, zc* a, const i32* lda, i32* ipiv,
                                          i32* npert, const double* eps, i32* info, fstrlen /*uplo_len*/) try {
  abi::sytf2<zc, Sym::hermitian>(false, n, a, lda, ipiv, npert, nullptr, nullptr, nullptr, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- Bunch-Kaufman block-solve phases
#define VELQUOR_COMPLEX_SYTRS(name, S, phase)                                                                      \
  VELQUOR_DENSE_EXPORT void name(const char* /*uplo*/, const i32* n, const i32* nrhs, const zc* a, const i32* lda, \
                                 const i32* ipiv, zc* b, const i32* ldb, i32* info, fstrlen /*uplo_len*/) try {    \
    abi::sytrs<zc, S>(phase, n, nrhs, a, lda, ipiv, b, ldb, info);                                                 \
  }                                                                                                                \
  VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_COMPLEX_SYTRS(zsytrs_bklfw_velquor_, Sym::symmetric, BkPhase::forward_with_d)
VELQUOR_COMPLEX_SYTRS(zsytrs_bklfw_noscal_velquor_, Sym::symmetric, BkPhase::forward_without_d)
VELQUOR_COMPLEX_SYTRS(zsytrs_bkl_scal_velquor_, Sym::symmetric, BkPhase::d_only)
VELQUOR_COMPLEX_SYTRS(zsytrs_bklbw_velquor_, Sym::symmetric, BkPhase::backward)
VELQUOR_COMPLEX_SYTRS(zhetrs_bklfw_velquor_, Sym::hermitian, BkPhase::forward_with_d)
VELQUOR_COMPLEX_SYTRS(zhetrs_bklfw_noscal_velquor_, Sym::hermitian, BkPhase::forward_without_d)
VELQUOR_COMPLEX_SYTRS(zhetrs_bkl_scal_velquor_, Sym::hermitian, BkPhase::d_only)
VELQUOR_COMPLEX_SYTRS(zhetrs_bklbw_velquor_, Sym::hermitian, BkPhase::backward)
#undef VELQUOR_COMPLEX_SYTRS

// ---- diagonal and complete pivoting
VELQUOR_DENSE_EXPORT void zgetf2_velquor_(const i32* m, const i32* n, zc* a, const i32* lda, i32* ipiv, i32* npert,
                                          const double* eps, i32* info) try {
  abi::getf2<zc>(false, m, n, a, lda, ipiv, npert, nullptr, nullptr, nullptr, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void zgetc2_velquor_(const i32* n, zc* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert,
                                          const double* eps, i32* info) try {
  abi::getc2<zc>(n, a, lda, ipiv, jpiv, npert, eps, info);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void zlaswppa_(const i32* n, zc* a, const i32* lda, const i32* k1, const i32* k2, const i32* ipiv,
                                    const i32* incx) try {
  velquor::laswppa_velquor<zc>(*n, a, *lda, *k1, *k2, ipiv, *incx);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- interchange helpers
VELQUOR_DENSE_EXPORT void c_lusp_velquor_(const i32* nrow, const i32* m, zc* a, const i32* lda, const i32* ipiv) try {
  velquor::swap_pivot_columns<zc>(SwapOrder::ascending, PivotEntry::as_stored, *nrow, *m, a, *lda, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void c_luspym_velquor_(const i32* nrow, const i32* m, zc* a, const i32* lda, const i32* ipiv) try {
  velquor::swap_pivot_columns<zc>(SwapOrder::ascending, PivotEntry::as_stored, *nrow, *m, a, *lda, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void c_lusp_inverse_velquor_(const i32* nrow, const i32* m, zc* a, const i32* lda,
                                                  const i32* ipiv) try {
  velquor::swap_pivot_columns<zc>(SwapOrder::descending, PivotEntry::absolute, *nrow, *m, a, *lda, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void c_luspxm_velquor_(const i32* cnt, const i32* m, zc* x, const i32* /*m2*/,
                                            const i32* ipiv) try {
  velquor::swap_pivot_entries<zc>(SwapOrder::descending, PivotEntry::as_stored, *cnt, *m, x, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void c_luspxmt_velquor_(const i32* cnt, const i32* m, zc* x, const i32* /*m2*/,
                                             const i32* ipiv) try {
  velquor::swap_pivot_entries<zc>(SwapOrder::ascending, PivotEntry::absolute, *cnt, *m, x, ipiv);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- scatter-add and indexed updates
VELQUOR_DENSE_EXPORT void c_scatt_velquor_(const i32* m, const i32* q, zc* y, const i32* relcol, const i32* relrow,
                                           const std::int64_t* xlnz, zc* lnz, const i32* top) try {
  velquor::scatt_add_velquor<zc>(*m, *q, y, relcol, relrow, xlnz, lnz, *top);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void c_mmpyi_velquor_(const i32* m, const i32* q, const i32* rowidx, const i32* colidx,
                                           const zc* x, const zc* mult, const std::int64_t* xlnz, zc* lnz,
                                           const i32* indmap) try {
  velquor::mmpyi_velquor<zc, Sym::symmetric>(*m, *q, rowidx, colidx, x, mult, xlnz, lnz, indmap);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void ch_mmpyi_velquor_(const i32* m, const i32* q, const i32* rowidx, const i32* colidx,
                                            const zc* x, const zc* mult, const std::int64_t* xlnz, zc* lnz,
                                            const i32* indmap) try {
  velquor::mmpyi_velquor<zc, Sym::hermitian>(*m, *q, rowidx, colidx, x, mult, xlnz, lnz, indmap);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- assembly of matrix values through a position map (not called inside
// the library). A mode up to 10 copies the values as they are; above 10 the
// rows of the CSR pattern are walked and every value is scaled by its column
// and row factors.
VELQUOR_DENSE_EXPORT void c_scat_cmplx_(const i32* nnz, const std::int64_t* map, const zc* values, zc* dest,
                                        const i32* mode, const i32* nrows, const i32* ia, const i32* ja,
                                        const double* colscale, const double* rowscale) try {
  if (*mode <= 10) {
    velquor::scatter_values<zc>(*nnz, map, values, dest);
  } else {
    velquor::scatter_scaled_values<zc>(*nrows, ia, ja, map, values, colscale, rowscale, dest);
  }
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void ch_scat_cmplx_(const i32* nnz, const std::int64_t* map, const zc* values, zc* dest) try {
  velquor::scatter_values_hermitian<zc>(*nnz, map, values, dest);
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- parallel complex vector routines
VELQUOR_DENSE_EXPORT void cmovxy_(const i32* n, const zc* x, zc* y) try {
  velquor::par_copy_values<zc>(*n, x, y);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT void cclrr_(const i32* n, zc* x) try {
  velquor::par_clear_values<zc>(*n, x);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_DENSE_EXPORT VelquorComplexResult zscap1_(const i32* n, const zc* x, const zc* y) try {
  const zc s = velquor::par_dot_unconjugated<zc>(*n, x, y);
  return VelquorComplexResult{s.real(), s.imag()};
} VELQUOR_CATCH(velquor::fail_returning(VelquorComplexResult{std::numeric_limits<double>::quiet_NaN(),
                                                           std::numeric_limits<double>::quiet_NaN()}))

VELQUOR_DENSE_EXPORT double cnorm2_(const i32* n, const zc* x) try {
  return velquor::par_norm2_squared<zc>(*n, x);
} VELQUOR_CATCH(velquor::fail_returning(std::numeric_limits<double>::quiet_NaN()))
