// Dense inverse from a complete-pivoting LU (see dense_getci.hpp) and its
// exported names dgetci_velquor_ / zgetci_velquor_.
#include "selinv/dense_getci.hpp"

#include <algorithm>
#include <complex>
#include <type_traits>

#include "common/blas_lapack.hpp"
#include "common/entry_guard.hpp"
#include "common/export.hpp"
#include "common/scalar_traits.hpp"

namespace velquor {

namespace {
template <class T>
constexpr const char* getri_name() {
  return is_complex_v<T> ? "ZGETRI" : "DGETRI";
}
}  // namespace

template <class T>
i32 getci_block_size(i32 n) {
  const blas_int one = 1, none = -1;
  return ilaenv_(&one, getri_name<T>(), " ", &n, &none, &none, &none, 6, 1);
}

// Inverts U in place, solves X L = U^-1 for X from the last column to the first, then undoes the
// interchanges, which turns X into B^-1.
template <class T>
i32 getci_velquor(i32 n, T* a, i32 lda, const i32* ipiv, const i32* jpiv, T* work, i32 lwork) {
  i32 nb = getci_block_size<T>(n);
  const i64 query = static_cast<i64>(n) * nb;
  // Written before the checks, so work needs room for one value even in a query or a failing call.
  work[0] = T(static_cast<double>(query));
  i32 info = 0;
  if (n < 0) {
    info = -1;
  } else if (lda < std::max(1, n)) {
    info = -3;
  } else if (lwork < std::max(1, n) && lwork != -1) {
    // The codes are xGETRI's argument positions, so lwork is 6 although jpiv makes it the seventh
    // here.
    info = -6;
  }
  if (info != 0) {
    blas::report_argument_error(getri_name<T>(), -info);
    return info;
  }
  if (lwork == -1 || n == 0) return 0;
  blas::trtri('U', 'N', n, a, lda, info);
  if (info > 0) return info;
  const i64 ld = lda;
  auto A = [&](i32 i, i32 j) -> T& { return a[(i - 1) + (j - 1) * ld]; };
  i32 nbmin = 2;
  const i32 ldwork = n;
  i64 iws = n;
  if (nb > 1 && nb < n) {
    iws = std::max<i64>(static_cast<i64>(ldwork) * nb, 1);
    if (lwork < iws) {
      // A short work array narrows the block instead of failing: n = 100, nb = 64 and lwork = 3200
      // give nb = 32. Below nbmin the column loop runs, which needs only n values.
      nb = lwork / ldwork;
      const blas_int two = 2, none = -1;
      nbmin = std::max<i32>(2, ilaenv_(&two, getri_name<T>(), " ", &n, &none, &none, &none, 6, 1));
    }
  }
  if (nb < nbmin || nb >= n) {
    for (i32 j = n; j >= 1; --j) {
      for (i32 i = j + 1; i <= n; ++i) {
        // The multipliers move to work because column j of the result overwrites them; gemv then
        // subtracts the finished columns j+1..n times them.
        work[i - 1] = A(i, j);
        A(i, j) = T(0);
      }
      if (j < n) blas::gemv('N', n, n - j, T(-1), &A(1, j + 1), lda, work + j, 1, T(1), &A(1, j), 1);
    }
  } else {
    // First column of the last block, which may be narrower: n = 10 and nb = 4 give nn = 9, so
    // blocks start at 9, 5, 1 with widths 2, 4, 4.
    const i32 nn = ((n - 1) / nb) * nb + 1;
    for (i32 j = nn; j >= 1; j -= nb) {
      const i32 jb = std::min(nb, n - j + 1);
      for (i32 jj = j; jj < j + jb; ++jj) {
        for (i32 i = jj + 1; i <= n; ++i) {
          work[(i - 1) + static_cast<i64>(jj - j) * ldwork] = A(i, jj);
          A(i, jj) = T(0);
        }
      }
      if (j + jb <= n) {
        blas::gemm('N', 'N', n, jb, n - j - jb + 1, T(-1), &A(1, j + jb), lda, work + (j + jb - 1), ldwork, T(1),
                   &A(1, j), lda);
      }
      // Reads only the strict lower triangle of the block, so the entries of work above it need
      // not be set.
      blas::trsm('R', 'L', 'N', 'U', n, jb, T(1), work + (j - 1), ldwork, &A(1, j), lda);
    }
  }
  // X P applies the last row interchange first, hence the descending order: ipiv = (3, 3, 3) swaps
  // columns 2 and 3, then 1 and 3.
  for (i32 j = n - 1; j >= 1; --j) {
    const i32 p = ipiv[j - 1];
    if (p != j && p >= 1 && p <= n) blas::swap(n, &A(1, j), 1, &A(1, p), 1);
  }
  for (i32 j = n - 1; j >= 1; --j) {
    const i32 q = jpiv[j - 1];
    if (q != j && q >= 1 && q <= n) blas::swap(n, &A(j, 1), lda, &A(q, 1), lda);
  }
  // iws still counts the unreduced block, so a run with a narrowed block reports the full n*nb.
  work[0] = T(static_cast<double>(iws));
  return 0;
}

template i32 getci_velquor<double>(i32, double*, i32, const i32*, const i32*, double*, i32);
template i32 getci_velquor<std::complex<double>>(i32, std::complex<double>*, i32, const i32*, const i32*,
                                                 std::complex<double>*, i32);
template i32 getci_block_size<double>(i32);
template i32 getci_block_size<std::complex<double>>(i32);

}  // namespace velquor

extern "C" {
VELQUOR_EXPORT void dgetci_velquor_(const std::int32_t* n, double* a, const std::int32_t* lda,
                                    const std::int32_t* ipiv, const std::int32_t* jpiv, double* work,
                                    const std::int32_t* lwork, std::int32_t* info) try {
  *info = velquor::getci_velquor<double>(*n, a, *lda, ipiv, jpiv, work, *lwork);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void zgetci_velquor_(const std::int32_t* n, std::complex<double>* a, const std::int32_t* lda,
                                    const std::int32_t* ipiv, const std::int32_t* jpiv, std::complex<double>* work,
                                    const std::int32_t* lwork, std::int32_t* info) try {
  *info = velquor::getci_velquor<std::complex<double>>(*n, a, *lda, ipiv, jpiv, work, *lwork);
} VELQUOR_CATCH(velquor::fail_with_message())
}
