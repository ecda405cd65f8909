// The dense way of phase -22 (inverse_paths.hpp): A in an n x n array, its
// LU with partial pivoting and the inverse from it, read on A's pattern.
#include <algorithm>
#include <complex>
#include <memory>
#include <new>

#include "common/blas_lapack.hpp"
#include "selinv/inverse_paths.hpp"

namespace velquor {

namespace {

inline void getri(blas_int n, double* a, blas_int lda, const blas_int* ipiv, double* work, blas_int lwork,
                  blas_int& info) {
  dgetri_(&n, a, &lda, ipiv, work, &lwork, &info);
}
inline void getri(blas_int n, zcomplex* a, blas_int lda, const blas_int* ipiv, zcomplex* work, blas_int lwork,
                  blas_int& info) {
  zgetri_(&n, a, &lda, ipiv, work, &lwork, &info);
}

}  // namespace

template <class T>
Status inverse_dense(const CallerMatrix& m, T* result) {
  const i32 n = m.n;
  if (n < 1) return Status::ok;
  const std::size_t values = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  std::unique_ptr<T[]> d(new (std::nothrow) T[values]());
  std::unique_ptr<blas_int[]> ipiv(new (std::nothrow) blas_int[static_cast<std::size_t>(n)]);
  if (!d || !ipiv) return Status::solve_memory;
  const T* a = reinterpret_cast<const T*>(m.a);
  auto at = [&](i32 i, i32 j) -> T& { return d[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * n]; };
  for (i32 i = 1; i <= n; ++i) {
    for (i64 p = m.ia[i - 1]; p < m.ia[i]; ++p) {
      const i32 j = m.ja[p - 1];
      at(i, j) = a[p - 1];
      if (m.upper) at(j, i) = a[p - 1];  // symmetric (never Hermitian here)
    }
  }
  blas_int info = 0;
  blas::getrf(n, n, d.get(), n, ipiv.get(), info);
  if (info != 0) return Status::zero_pivot;
  T query(0);
  getri(n, d.get(), n, ipiv.get(), &query, -1, info);
  const blas_int lwork = std::max<blas_int>(static_cast<blas_int>(std::real(query)), n);
  std::unique_ptr<T[]> work(new (std::nothrow) T[static_cast<std::size_t>(lwork)]);
  if (!work) return Status::solve_memory;
  getri(n, d.get(), n, ipiv.get(), work.get(), lwork, info);
  if (info != 0) return Status::zero_pivot;
  for (i32 i = 1; i <= n; ++i) {
    for (i64 p = m.ia[i - 1]; p < m.ia[i]; ++p) result[p - 1] = at(i, m.ja[p - 1]);
  }
  return Status::ok;
}

template Status inverse_dense<double>(const CallerMatrix&, double*);
template Status inverse_dense<std::complex<double>>(const CallerMatrix&, std::complex<double>*);

}  // namespace velquor
