// The BLAS calls of the LDL^T recurrences and of the Bunch-Kaufman block
// solves in double-double arithmetic (double_double.hpp): plain loops, no
// library has them.  Only the forms those kernels use are provided.
#pragma once

#include <cstdint>
#include <utility>

#include "common/double_double.hpp"

namespace velquor::blas {

/// C := alpha op(A) op(B) + beta C, op one of 'N' and 'T'.
inline void gemm(char ta, char tb, blas_int m, blas_int n, blas_int k, dd alpha, const dd* a, blas_int lda,
                 const dd* b, blas_int ldb, dd beta, dd* c, blas_int ldc) {
  using I = std::int64_t;
  for (blas_int j = 0; j < n; ++j) {
    dd* cj = c + static_cast<I>(j) * ldc;
    if (beta == dd(0)) {
      for (blas_int i = 0; i < m; ++i) cj[i] = dd(0);
    } else if (beta != dd(1)) {
      for (blas_int i = 0; i < m; ++i) cj[i] = beta * cj[i];
    }
    auto bj = [&](blas_int l) { return tb == 'N' ? b[l + static_cast<I>(j) * ldb] : b[j + static_cast<I>(l) * ldb]; };
    if (ta == 'N') {
      for (blas_int l = 0; l < k; ++l) {
        const dd t = alpha * bj(l);
        if (t == dd(0)) continue;
        const dd* al = a + static_cast<I>(l) * lda;
        for (blas_int i = 0; i < m; ++i) cj[i] += al[i] * t;
      }
    } else {
      for (blas_int i = 0; i < m; ++i) {
        const dd* ai = a + static_cast<I>(i) * lda;
        dd s(0);
        for (blas_int l = 0; l < k; ++l) s += ai[l] * bj(l);
        cj[i] += alpha * s;
      }
    }
  }
}

/// B := alpha B op(A)^-1 for a lower triangular A (side 'R', uplo 'L',
/// trans 'N'; diag 'U' for a unit diagonal); nothing for the other forms,
/// which no caller uses.
inline void trsm(char side, char uplo, char transa, char diag, blas_int m, blas_int n, dd alpha, const dd* a,
                 blas_int lda, dd* b, blas_int ldb) {
  using I = std::int64_t;
  if (side != 'R' || uplo != 'L' || transa != 'N') return;
  for (blas_int j = n - 1; j >= 0; --j) {
    dd* bj = b + static_cast<I>(j) * ldb;
    if (alpha != dd(1)) {
      for (blas_int i = 0; i < m; ++i) bj[i] = alpha * bj[i];
    }
    for (blas_int k = j + 1; k < n; ++k) {
      const dd l = a[k + static_cast<I>(j) * lda];
      if (l == dd(0)) continue;
      const dd* bk = b + static_cast<I>(k) * ldb;
      for (blas_int i = 0; i < m; ++i) bj[i] -= bk[i] * l;
    }
    if (diag != 'U') {
      const dd d = dd(1) / a[j + static_cast<I>(j) * lda];
      for (blas_int i = 0; i < m; ++i) bj[i] = bj[i] * d;
    }
  }
}

inline void lacpy(char /*uplo: whole blocks only*/, blas_int m, blas_int n, const dd* a, blas_int lda, dd* b,
                  blas_int ldb) {
  using I = std::int64_t;
  for (blas_int j = 0; j < n; ++j) {
    for (blas_int i = 0; i < m; ++i) b[i + static_cast<I>(j) * ldb] = a[i + static_cast<I>(j) * lda];
  }
}

inline void geru(blas_int m, blas_int n, dd alpha, const dd* x, blas_int incx, const dd* y, blas_int incy, dd* a,
                 blas_int lda) {
  using I = std::int64_t;
  for (blas_int j = 0; j < n; ++j) {
    const dd t = alpha * y[static_cast<I>(j) * incy];
    for (blas_int i = 0; i < m; ++i) a[i + static_cast<I>(j) * lda] += x[static_cast<I>(i) * incx] * t;
  }
}

inline void swap(blas_int n, dd* x, blas_int incx, dd* y, blas_int incy) {
  using I = std::int64_t;
  for (blas_int i = 0; i < n; ++i) std::swap(x[static_cast<I>(i) * incx], y[static_cast<I>(i) * incy]);
}

inline void scal(blas_int n, dd alpha, dd* x, blas_int incx) {
  using I = std::int64_t;
  for (blas_int i = 0; i < n; ++i) x[static_cast<I>(i) * incx] = alpha * x[static_cast<I>(i) * incx];
}

/// y := alpha A^T x + beta y (trans 'T' only, the form the block solves use).
inline void gemv(char /*trans*/, blas_int m, blas_int n, dd alpha, const dd* a, blas_int lda, const dd* x,
                 blas_int incx, dd beta, dd* y, blas_int incy) {
  using I = std::int64_t;
  for (blas_int j = 0; j < n; ++j) {
    const dd* aj = a + static_cast<I>(j) * lda;
    dd s(0);
    for (blas_int i = 0; i < m; ++i) s += aj[i] * x[static_cast<I>(i) * incx];
    dd& yj = y[static_cast<I>(j) * incy];
    yj = beta * yj + alpha * s;
  }
}

}  // namespace velquor::blas
