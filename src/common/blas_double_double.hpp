// The BLAS calls of the LDL^T recurrences of selected inversion in
// double-double arithmetic (double_double.hpp): plain loops, no library has
// them.  The recurrences run in double-double only on factors with 1x1
// pivots (extended_ldlt.hpp), so only the kernels of that branch are here,
// and only in the forms it uses.
#pragma once

#include <cstdint>
#include <utility>

#include "common/double_double.hpp"

namespace velquor::blas {

/// A form letter (side, uplo, trans, diag) of a double-double kernel,
/// checked when the call compiles: a letter the kernel does not serve, or
/// one known only at run time, is a compile error, so that no call can
/// reach a form the kernel would skip.
template <char... Served>
struct FormLetter {
  char letter;
  // NOLINTNEXTLINE(google-explicit-constructor): written as the letter itself
  consteval FormLetter(char c) : letter(c) {
    if (((c != Served) && ...)) throw "this double-double kernel does not serve the form of this letter";
  }
};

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

/// B := alpha B A^-1 for a lower triangular A (side 'R', uplo 'L', trans
/// 'N', the only form served); diag 'U' for a unit diagonal.
inline void trsm(FormLetter<'R'> /*side*/, FormLetter<'L'> /*uplo*/, FormLetter<'N'> /*transa*/,
                 FormLetter<'U', 'N'> diag, blas_int m, blas_int n, dd alpha, const dd* a, blas_int lda, dd* b,
                 blas_int ldb) {
  using I = std::int64_t;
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
    if (diag.letter != 'U') {
      const dd d = dd(1) / a[j + static_cast<I>(j) * lda];
      for (blas_int i = 0; i < m; ++i) bj[i] = bj[i] * d;
    }
  }
}

/// B := A for whole m x n blocks (uplo 'A').
inline void lacpy(FormLetter<'A'> /*uplo*/, blas_int m, blas_int n, const dd* a, blas_int lda, dd* b,
                  blas_int ldb) {
  using I = std::int64_t;
  for (blas_int j = 0; j < n; ++j) {
    for (blas_int i = 0; i < m; ++i) b[i + static_cast<I>(j) * ldb] = a[i + static_cast<I>(j) * lda];
  }
}

/// Exchanges x and y (the column interchanges of the pivot order).
inline void swap(blas_int n, dd* x, blas_int incx, dd* y, blas_int incy) {
  using I = std::int64_t;
  for (blas_int i = 0; i < n; ++i) std::swap(x[static_cast<I>(i) * incx], y[static_cast<I>(i) * incy]);
}

}  // namespace velquor::blas
