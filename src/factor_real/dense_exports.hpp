// The by-reference skin of the dense pivoting kernels: helpers that decode a
// LAPACK-style argument list and call the typed core, and the one table of
// the exported routines of every arithmetic (like the public name forms,
// common/name_forms.hpp).  The table gives the declarations below, the
// definitions in the instance file of each arithmetic (factor_real,
// factor_single, factor_complex) and the list of names the tests resolve.
#pragma once

#include <cstdint>

#include "common/blas_lapack.hpp"
#include "common/export.hpp"
#include "common/scalar_traits.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"
#include "factor_real/dense_lu.hpp"
#include "factor_real/dense_pivoting.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "factor_real/dense_vector_helpers.hpp"
#include "common/entry_guard.hpp"
#include <complex>
#include <limits>

#define VELQUOR_DENSE_EXPORT extern "C" VELQUOR_EXPORT

namespace velquor::dense_abi {

using i32 = std::int32_t;

/// The counters a list passes in; npos, nneg and logdet may be null for
/// the kernels without inertia or determinant.
inline PivotStats stats_in(const i32* npert, const i32* npos, const i32* nneg, const double* logdet) {
  PivotStats stats;
  stats.npert = *npert;
  if (npos != nullptr) stats.npos = *npos;
  if (nneg != nullptr) stats.nneg = *nneg;
  if (logdet != nullptr) stats.logdet = *logdet;
  return stats;
}

/// The counters back into the list, written only after a valid call (a
/// kernel only adds to them).
inline void stats_out(const PivotStats& stats, i32* npert, i32* npos, i32* nneg, double* logdet) {
  *npert = stats.npert;
  if (npos != nullptr) *npos = stats.npos;
  if (nneg != nullptr) *nneg = stats.nneg;
  if (logdet != nullptr) *logdet = stats.logdet;
}

/// Bunch-Kaufman factorization; npos, nneg and logdet may be null for the
/// kernels without inertia or determinant.
template <class T, Sym S>
inline void sytf2(bool with_logdet, const i32* n, T* a, const i32* lda, i32* ipiv, i32* npert, i32* npos,
                  i32* nneg, double* logdet, const double* eps, i32* info) {
  double* kept = with_logdet ? logdet : nullptr;
  PivotStats stats = stats_in(npert, npos, nneg, kept);
  *info = sytf2_velquor<T, S>(*n, a, *lda, ipiv, *eps, with_logdet, stats);
  if (*info == 0) stats_out(stats, npert, npos, nneg, kept);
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
  double* kept = with_logdet ? logdet : nullptr;
  PivotStats stats = stats_in(npert, npos, nneg, kept);
  *info = getf2_velquor<T>(*m, *n, a, *lda, ipiv, *eps, with_logdet, stats);
  if (*info == 0) stats_out(stats, npert, npos, nneg, kept);
}

/// The blocked LU with diagonal pivoting (logdet not touched).
template <class T>
inline void getrf_p(const i32* m, const i32* n, T* a, const i32* lda, i32* ipiv, i32* npert, i32* npos, i32* nneg,
                    const double* eps, i32* info) {
  PivotStats stats = stats_in(npert, npos, nneg, nullptr);
  *info = getrf_p_velquor<T>(*m, *n, a, *lda, ipiv, *eps, false, stats);
  if (*info == 0) stats_out(stats, npert, npos, nneg, nullptr);
}

template <class T>
inline void getc2(const i32* n, T* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert, const double* eps,
                  i32* info) {
  PivotStats stats = stats_in(npert, nullptr, nullptr, nullptr);
  *info = getc2_velquor<T>(*n, a, *lda, ipiv, jpiv, *eps, stats);
  if (*info == 0) stats_out(stats, npert, nullptr, nullptr, nullptr);
}

}  // namespace velquor::dense_abi

/// A complex function result, returned in registers like a Fortran
/// COMPLEX*16 function value.
struct VelquorComplexResult {
  double re;
  double im;
};

// ---------------------------------------------------------------- the table
//
// One row per exported routine: D(X, FORM, name, ...) for double, S(...)
// for single and Z(...) for double complex rows.  FORM names the argument
// list and the core call; the remaining columns are its type T and its
// parameters (symmetry, solve phase, interchange order and pivot entry,
// with or without the log-determinant).  All arguments are by reference; a
// character argument adds its hidden length at the end.  X is passed
// through to the row macros (the list of names uses it).
#define VELQUOR_DENSE_ROUTINES(D, S, Z, X)                                                                       \
  /* Bunch-Kaufman LDL^T: the real forms count inertia and may add log|det| */                                 \
  D(X, SYTF2, dsytf2_velquor_, double, Sym::symmetric, false)                                                    \
  D(X, SYTF2, dsytf2det_velquor_, double, Sym::symmetric, true)                                                  \
  S(X, SYTF2, ssytf2_velquor_, float, Sym::symmetric, false)                                                     \
  S(X, SYTF2, ssytf2det_velquor_, float, Sym::symmetric, true)                                                   \
  Z(X, SYTF2_UNCOUNTED, zsytf2_velquor_, zcomplex, Sym::symmetric)                                               \
  Z(X, SYTF2_UNCOUNTED, zhetf2_velquor_, zcomplex, Sym::hermitian)                                               \
  /* Bunch-Kaufman block-solve phases */                                                                         \
  D(X, SYTRS, dsytrs_bklfw_velquor_, double, Sym::symmetric, forward_with_d)                                     \
  D(X, SYTRS, dsytrs_bklfw_noscal_velquor_, double, Sym::symmetric, forward_without_d)                           \
  D(X, SYTRS, dsytrs_bkl_scal_velquor_, double, Sym::symmetric, d_only)                                          \
  D(X, SYTRS, dsytrs_bklbw_velquor_, double, Sym::symmetric, backward)                                           \
  S(X, SYTRS, ssytrs_bklfw_velquor_, float, Sym::symmetric, forward_with_d)                                      \
  S(X, SYTRS, ssytrs_bklfw_noscal_velquor_, float, Sym::symmetric, forward_without_d)                            \
  S(X, SYTRS, ssytrs_bkl_scal_velquor_, float, Sym::symmetric, d_only)                                           \
  S(X, SYTRS, ssytrs_bklbw_velquor_, float, Sym::symmetric, backward)                                            \
  Z(X, SYTRS, zsytrs_bklfw_velquor_, zcomplex, Sym::symmetric, forward_with_d)                                   \
  Z(X, SYTRS, zsytrs_bklfw_noscal_velquor_, zcomplex, Sym::symmetric, forward_without_d)                         \
  Z(X, SYTRS, zsytrs_bkl_scal_velquor_, zcomplex, Sym::symmetric, d_only)                                        \
  Z(X, SYTRS, zsytrs_bklbw_velquor_, zcomplex, Sym::symmetric, backward)                                         \
  Z(X, SYTRS, zhetrs_bklfw_velquor_, zcomplex, Sym::hermitian, forward_with_d)                                   \
  Z(X, SYTRS, zhetrs_bklfw_noscal_velquor_, zcomplex, Sym::hermitian, forward_without_d)                         \
  Z(X, SYTRS, zhetrs_bkl_scal_velquor_, zcomplex, Sym::hermitian, d_only)                                        \
  Z(X, SYTRS, zhetrs_bklbw_velquor_, zcomplex, Sym::hermitian, backward)                                         \
  /* diagonal pivoting (the blocked form in single precision), complete pivoting, row interchanges */            \
  D(X, GETF2, dgetf2_velquor_, double, false)                                                                    \
  D(X, GETF2, dgetf2det_velquor_, double, true)                                                                  \
  S(X, GETF2, sgetf2_velquor_, float, false)                                                                     \
  S(X, GETF2, sgetf2det_velquor_, float, true)                                                                   \
  Z(X, GETF2_UNCOUNTED, zgetf2_velquor_, zcomplex)                                                               \
  S(X, GETRF_P, sgetrf_p_velquor_, float)                                                                        \
  D(X, GETC2, dgetc2_velquor_, double)                                                                           \
  S(X, GETC2, sgetc2_velquor_, float)                                                                            \
  Z(X, GETC2, zgetc2_velquor_, zcomplex)                                                                         \
  D(X, LASWPPA, dlaswppa_, double)                                                                               \
  S(X, LASWPPA, slaswppa_, float)                                                                                \
  Z(X, LASWPPA, zlaswppa_, zcomplex)                                                                             \
  /* column interchanges of an nrow x m block: (nrow, m, a, lda, ipiv) */                                        \
  D(X, SWAP_COLUMNS, luspym_velquor_, double, ascending, absolute)                                               \
  D(X, SWAP_COLUMNS, lusp_velquor_, double, ascending, absolute)                                                 \
  D(X, SWAP_COLUMNS, lusp_inverse_velquor_, double, descending, absolute)                                        \
  S(X, SWAP_COLUMNS, luspym_32_velquor_, float, ascending, absolute)                                             \
  S(X, SWAP_COLUMNS, lusp_32_velquor_, float, ascending, absolute)                                               \
  Z(X, SWAP_COLUMNS, c_lusp_velquor_, zcomplex, ascending, as_stored)                                            \
  Z(X, SWAP_COLUMNS, c_luspym_velquor_, zcomplex, ascending, as_stored)                                          \
  Z(X, SWAP_COLUMNS, c_lusp_inverse_velquor_, zcomplex, descending, absolute)                                    \
  /* vector interchanges: (cnt, m, x, m2 (not read), ipiv) */                                                    \
  D(X, SWAP_ENTRIES, luspxmt_velquor_, double, ascending, absolute)                                              \
  D(X, SWAP_ENTRIES, luspxm_velquor_, double, descending, absolute)                                              \
  S(X, SWAP_ENTRIES, luspxmt_32_velquor_, float, ascending, absolute)                                            \
  S(X, SWAP_ENTRIES, luspxm_32_velquor_, float, descending, absolute)                                            \
  Z(X, SWAP_ENTRIES, c_luspxm_velquor_, zcomplex, descending, as_stored)                                         \
  Z(X, SWAP_ENTRIES, c_luspxmt_velquor_, zcomplex, ascending, absolute)                                          \
  /* indexed update of the factor (xlnz stays 8-byte) and scatter-add */                                         \
  D(X, MMPYI, mmpyi_velquor_, double, Sym::symmetric)                                                            \
  S(X, MMPYI, mmpyi_32_velquor_, float, Sym::symmetric)                                                          \
  Z(X, MMPYI, c_mmpyi_velquor_, zcomplex, Sym::symmetric)                                                        \
  Z(X, MMPYI, ch_mmpyi_velquor_, zcomplex, Sym::hermitian)                                                       \
  Z(X, SCATT, c_scatt_velquor_, zcomplex)                                                                        \
  /* assembly of values through a position map (not called inside the library): a mode up to 10 copies    */    \
  /* the values as they are, above 10 the rows of the pattern are walked and every value is scaled by its  */    \
  /* column and row factors; the Hermitian form conjugates where the map says so                           */    \
  Z(X, SCAT_VALUES, c_scat_cmplx_, zcomplex)                                                                     \
  Z(X, SCAT_VALUES_HERMITIAN, ch_scat_cmplx_, zcomplex)                                                          \
  /* parallel vector routines */                                                                                 \
  Z(X, COPY, cmovxy_, zcomplex)                                                                                  \
  Z(X, CLEAR, cclrr_, zcomplex)                                                                                  \
  Z(X, DOT_UNCONJUGATED, zscap1_, zcomplex)                                                                      \
  Z(X, NORM2_SQUARED, cnorm2_, zcomplex)

// ---------------------------------------------------------------- the forms
//
// VELQUOR_DENSE_SIG_<FORM>(name, T): the exported prototype;
// VELQUOR_DENSE_BODY_<FORM>(T, ...): the core call.

#define VELQUOR_DENSE_SIG_SYTF2(name, T)                                                                        \
  void name(const char* uplo, const i32* n, T* a, const i32* lda, i32* ipiv, i32* npert, i32* npos, i32* nneg, \
            double* logdet, const double* eps, i32* info, fstrlen uplo_len)
#define VELQUOR_DENSE_BODY_SYTF2(T, S, det) \
  velquor::dense_abi::sytf2<T, S>(det, n, a, lda, ipiv, npert, npos, nneg, logdet, eps, info);

#define VELQUOR_DENSE_SIG_SYTF2_UNCOUNTED(name, T)                                                      \
  void name(const char* uplo, const i32* n, T* a, const i32* lda, i32* ipiv, i32* npert, const double* eps, \
            i32* info, fstrlen uplo_len)
#define VELQUOR_DENSE_BODY_SYTF2_UNCOUNTED(T, S) \
  velquor::dense_abi::sytf2<T, S>(false, n, a, lda, ipiv, npert, nullptr, nullptr, nullptr, eps, info);

#define VELQUOR_DENSE_SIG_SYTRS(name, T)                                                                         \
  void name(const char* uplo, const i32* n, const i32* nrhs, const T* a, const i32* lda, const i32* ipiv, T* b, \
            const i32* ldb, i32* info, fstrlen uplo_len)
#define VELQUOR_DENSE_BODY_SYTRS(T, S, phase) \
  velquor::dense_abi::sytrs<T, S>(velquor::BkPhase::phase, n, nrhs, a, lda, ipiv, b, ldb, info);

#define VELQUOR_DENSE_SIG_GETF2(name, T)                                                                           \
  void name(const i32* m, const i32* n, T* a, const i32* lda, i32* ipiv, i32* npert, i32* npos, i32* nneg,        \
            double* logdet, const double* eps, i32* info)
#define VELQUOR_DENSE_BODY_GETF2(T, det) \
  velquor::dense_abi::getf2<T>(det, m, n, a, lda, ipiv, npert, npos, nneg, (det) ? logdet : nullptr, eps, info);

#define VELQUOR_DENSE_SIG_GETF2_UNCOUNTED(name, T) \
  void name(const i32* m, const i32* n, T* a, const i32* lda, i32* ipiv, i32* npert, const double* eps, i32* info)
#define VELQUOR_DENSE_BODY_GETF2_UNCOUNTED(T) \
  velquor::dense_abi::getf2<T>(false, m, n, a, lda, ipiv, npert, nullptr, nullptr, nullptr, eps, info);

#define VELQUOR_DENSE_SIG_GETRF_P(name, T) VELQUOR_DENSE_SIG_GETF2(name, T)
#define VELQUOR_DENSE_BODY_GETRF_P(T) velquor::dense_abi::getrf_p<T>(m, n, a, lda, ipiv, npert, npos, nneg, eps, info);

#define VELQUOR_DENSE_SIG_GETC2(name, T)                                                                     \
  void name(const i32* n, T* a, const i32* lda, i32* ipiv, i32* jpiv, i32* npert, const double* eps, \
            i32* info)
#define VELQUOR_DENSE_BODY_GETC2(T) velquor::dense_abi::getc2<T>(n, a, lda, ipiv, jpiv, npert, eps, info);

#define VELQUOR_DENSE_SIG_LASWPPA(name, T) \
  void name(const i32* n, T* a, const i32* lda, const i32* k1, const i32* k2, const i32* ipiv, const i32* incx)
#define VELQUOR_DENSE_BODY_LASWPPA(T) velquor::laswppa_velquor<T>(*n, a, *lda, *k1, *k2, ipiv, *incx);

#define VELQUOR_DENSE_SIG_SWAP_COLUMNS(name, T) \
  void name(const i32* nrow, const i32* m, T* a, const i32* lda, const i32* ipiv)
#define VELQUOR_DENSE_BODY_SWAP_COLUMNS(T, order, entry)                                                     \
  velquor::swap_pivot_columns<T>(velquor::SwapOrder::order, velquor::PivotEntry::entry, *nrow, *m, a, *lda, \
                                 ipiv);

#define VELQUOR_DENSE_SIG_SWAP_ENTRIES(name, T) \
  void name(const i32* cnt, const i32* m, T* x, const i32* m2, const i32* ipiv)
#define VELQUOR_DENSE_BODY_SWAP_ENTRIES(T, order, entry) \
  velquor::swap_pivot_entries<T>(velquor::SwapOrder::order, velquor::PivotEntry::entry, *cnt, *m, x, ipiv);

#define VELQUOR_DENSE_SIG_MMPYI(name, T)                                                                       \
  void name(const i32* m, const i32* q, const i32* rowidx, const i32* colidx, const T* x, const T* y,         \
            const std::int64_t* xlnz, T* lnz, const i32* indmap)
#define VELQUOR_DENSE_BODY_MMPYI(T, S) velquor::mmpyi_velquor<T, S>(*m, *q, rowidx, colidx, x, y, xlnz, lnz, indmap);

#define VELQUOR_DENSE_SIG_SCATT(name, T)                                                                      \
  void name(const i32* m, const i32* q, T* y, const i32* relcol, const i32* relrow, const std::int64_t* xlnz, \
            T* lnz, const i32* top)
#define VELQUOR_DENSE_BODY_SCATT(T) velquor::scatt_add_velquor<T>(*m, *q, y, relcol, relrow, xlnz, lnz, *top);

#define VELQUOR_DENSE_SIG_SCAT_VALUES(name, T)                                                            \
  void name(const i32* nnz, const std::int64_t* map, const T* values, T* dest, const i32* mode,           \
            const i32* nrows, const i32* ia, const i32* ja, const double* colscale, const double* rowscale)
#define VELQUOR_DENSE_BODY_SCAT_VALUES(T)                                                         \
  if (*mode <= 10) {                                                                              \
    velquor::scatter_values<T>(*nnz, map, values, dest);                                          \
  } else {                                                                                        \
    velquor::scatter_scaled_values<T>(*nrows, ia, ja, map, values, colscale, rowscale, dest);    \
  }

#define VELQUOR_DENSE_SIG_SCAT_VALUES_HERMITIAN(name, T) \
  void name(const i32* nnz, const std::int64_t* map, const T* values, T* dest)
#define VELQUOR_DENSE_BODY_SCAT_VALUES_HERMITIAN(T) velquor::scatter_values_hermitian<T>(*nnz, map, values, dest);

#define VELQUOR_DENSE_SIG_COPY(name, T) void name(const i32* n, const T* x, T* y)
#define VELQUOR_DENSE_BODY_COPY(T) velquor::par_copy_values<T>(*n, x, y);

#define VELQUOR_DENSE_SIG_CLEAR(name, T) void name(const i32* n, T* x)
#define VELQUOR_DENSE_BODY_CLEAR(T) velquor::par_clear_values<T>(*n, x);

#define VELQUOR_DENSE_SIG_DOT_UNCONJUGATED(name, T) VelquorComplexResult name(const i32* n, const T* x, const T* y)
#define VELQUOR_DENSE_BODY_DOT_UNCONJUGATED(T)              \
  const T s = velquor::par_dot_unconjugated<T>(*n, x, y); \
  return VelquorComplexResult{s.real(), s.imag()};

#define VELQUOR_DENSE_SIG_NORM2_SQUARED(name, T) double name(const i32* n, const T* x)
#define VELQUOR_DENSE_BODY_NORM2_SQUARED(T) return velquor::par_norm2_squared<T>(*n, x);

// The row macros the table is expanded with.
#define VELQUOR_DENSE_SKIP(X, form, name, ...)
#define VELQUOR_DENSE_NAME(X, form, name, ...) X(name)
#define VELQUOR_DENSE_DECLARE(X, form, name, T, ...) VELQUOR_DENSE_SIG_##form(name, T);
#define VELQUOR_DENSE_DEFINE(X, form, name, T, ...)                  \
  VELQUOR_DENSE_EXPORT VELQUOR_DENSE_SIG_##form(name, T) try {      \
    VELQUOR_DENSE_BODY_##form(T __VA_OPT__(, ) __VA_ARGS__)          \
  } VELQUOR_CATCH(velquor_dense_abi_fail::form())

// What a failed call of each form returns through the entry guard: nothing,
// or NaN values for the two forms with a function result.
namespace velquor_dense_abi_fail {
#define VELQUOR_DENSE_FAILS_VOID(F)                                                                      \
  F(SYTF2) F(SYTF2_UNCOUNTED) F(SYTRS) F(GETF2) F(GETF2_UNCOUNTED) F(GETRF_P) F(GETC2) F(LASWPPA)        \
  F(SWAP_COLUMNS) F(SWAP_ENTRIES) F(MMPYI) F(SCATT) F(SCAT_VALUES) F(SCAT_VALUES_HERMITIAN) F(COPY) F(CLEAR)
#define VELQUOR_DENSE_FAIL_VOID_FN(form) \
  inline auto form() noexcept { return velquor::fail_with_message(); }
VELQUOR_DENSE_FAILS_VOID(VELQUOR_DENSE_FAIL_VOID_FN)
#undef VELQUOR_DENSE_FAIL_VOID_FN
#undef VELQUOR_DENSE_FAILS_VOID
inline auto DOT_UNCONJUGATED() noexcept {
  return velquor::fail_returning(
      VelquorComplexResult{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()});
}
inline auto NORM2_SQUARED() noexcept { return velquor::fail_returning(std::numeric_limits<double>::quiet_NaN()); }
}  // namespace velquor_dense_abi_fail

// Declarations of every exported routine.
extern "C" {
using velquor::fstrlen;
using velquor::zcomplex;
using velquor::dense_abi::i32;
using velquor::Sym;
VELQUOR_DENSE_ROUTINES(VELQUOR_DENSE_DECLARE, VELQUOR_DENSE_DECLARE, VELQUOR_DENSE_DECLARE, )
}  // extern "C"

// Every exported routine of the dense pivoting kernels and their helpers,
// for the test that resolves each name in the built library.
#define VELQUOR_DENSE_EXPORTED_NAMES(X) \
  VELQUOR_DENSE_ROUTINES(VELQUOR_DENSE_NAME, VELQUOR_DENSE_NAME, VELQUOR_DENSE_NAME, X)
