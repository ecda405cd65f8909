// BLAS calls whose form depends on the symmetry of the factorization, in one
// place: the transpose letter of the symmetric product ('T' for symmetric
// and real blocks, 'C' for Hermitian complex ones) and the rank-k update
// (syrk, or herk with real coefficients).  Kernels write
//
//   blas_sym::gemm_nt<S>(m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);  // C := alpha A op(B) + beta C
//   blas_sym::rank_k<S>('L', n, k, A, lda, C, ldc);                     // C := C - A op(A)
//
// and never test the symmetry at a call site.
#pragma once

#include "common/blas_lapack.hpp"
#include "common/scalar_traits.hpp"

#include <type_traits>

namespace velquor::blas_sym {

/// The Fortran gemm routine of scalar T: the wrappers below call it
/// directly, one call less between a kernel and BLAS than through
/// blas::gemm.
template <class T>
constexpr auto gemm_routine() {
  if constexpr (std::is_same_v<T, double>) return &dgemm_;
  else if constexpr (std::is_same_v<T, float>) return &sgemm_;
  else if constexpr (std::is_same_v<T, zcomplex>) return &zgemm_;
  else return &cgemm_;
}

/// The transpose letter of op(B) = B^T (symmetric) or B^H (Hermitian).
template <Sym S, class T>
constexpr char trans() {
  if constexpr (is_complex_v<T> && S == Sym::hermitian) {
    return 'C';
  } else {
    return 'T';
  }
}

/// C := alpha A op(B) + beta C with A m x k ('N') and B n x k.
template <Sym S, class T>
inline void gemm_nt(blas_int m, blas_int n, blas_int k, T alpha, const T* a, blas_int lda, const T* b,
                    blas_int ldb, T beta, T* c, blas_int ldc) {
  const char ta = 'N';
  const char tb = trans<S, T>();
  gemm_routine<T>()(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

/// C := alpha op(A) B + beta C with A k x m and B k x n.
template <Sym S, class T>
inline void gemm_tn(blas_int m, blas_int n, blas_int k, T alpha, const T* a, blas_int lda, const T* b,
                    blas_int ldb, T beta, T* c, blas_int ldc) {
  const char ta = trans<S, T>();
  const char tb = 'N';
  gemm_routine<T>()(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

/// The triangle `uplo` of C (n x n) := beta C - A op(A), A n x k, beta
/// 1 (accumulate) or 0 (overwrite).
template <Sym S, class T>
inline void rank_k(char uplo, blas_int n, blas_int k, const T* a, blas_int lda, T* c, blas_int ldc,
                   real_t<T> beta = real_t<T>(1)) {
  using R = real_t<T>;
  if constexpr (is_complex_v<T> && S == Sym::hermitian) {
    blas::herk(uplo, 'N', n, k, R(-1), a, lda, beta, c, ldc);
  } else {
    blas::syrk(uplo, 'N', n, k, T(-1), a, lda, T(beta), c, ldc);
  }
}

}  // namespace velquor::blas_sym
