// The dense way of phase -22 (inverse_paths.hpp): A in an n x n array, its
// LU with partial pivoting, both triangles inverted in place, and each
// requested entry of A^-1 = U^-1 L^-1 P^T as one dot product of a row of
// U^-1 with a column of L^-1.  The whole inverse (getri: n^3 multiply-adds
// after getrf's n^3/3) is never formed: the two triangular inverses cost
// n^3/3 together and the entries on A's pattern nnz * n at most.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>

#include "common/blas_lapack.hpp"
#include "common/memory.hpp"
#include "common/row_sums.hpp"
#include "selinv/inverse_paths.hpp"

namespace velquor {

namespace {

/// Rows of U^-1 gathered into contiguous rows at a time: each cache line
/// of the column-major array then serves that many rows.
constexpr i32 gathered_rows = 16;

/// x y, written out for complex values: std::complex's product tests its
/// result for NaN (to redo it by C's rules for infinities), a branch in
/// every term of the dot products; their inputs here are finite.
inline double times(double x, double y) { return x * y; }
inline std::complex<double> times(std::complex<double> x, std::complex<double> y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

/// The n x n array, a temporary of the call (allocate_temporary), released
/// when it goes out of scope.
template <class T>
class DenseArray {
 public:
  explicit DenseArray(std::int64_t bytes) : p_(allocate_temporary(bytes)) {}
  ~DenseArray() { release_temporary(p_); }
  DenseArray(const DenseArray&) = delete;
  DenseArray& operator=(const DenseArray&) = delete;
  explicit operator bool() const { return p_ != nullptr; }
  T& operator[](std::size_t k) const { return static_cast<T*>(p_)[k]; }
  T* get() const { return static_cast<T*>(p_); }

 private:
  void* p_;
};

}  // namespace

template <class T>
Status inverse_dense(const CallerMatrix& m, T* result) {
  const i32 n = m.n;
  if (n < 1) return Status::ok;
  const std::size_t nn = static_cast<std::size_t>(n);
  const std::size_t values = nn * nn;
  const i32 rows_at_once = std::min(gathered_rows, n);
  if (values > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) / sizeof(T)) {
    return Status::solve_memory;
  }
  const DenseArray<T> d(static_cast<std::int64_t>(values * sizeof(T)));
  std::unique_ptr<blas_int[]> ipiv(new (std::nothrow) blas_int[nn]);
  std::unique_ptr<i32[]> where(new (std::nothrow) i32[nn]);
  std::unique_ptr<T[]> rows(new (std::nothrow) T[nn * static_cast<std::size_t>(rows_at_once)]);
  if (!d || !ipiv || !where || !rows) return Status::solve_memory;
  const T* a = reinterpret_cast<const T*>(m.a);
  auto at = [&](i32 i, i32 j) -> T& { return d[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nn]; };
  for (i32 i = 1; i <= n; ++i) {
    for (i64 p = m.ia[i - 1]; p < m.ia[i]; ++p) {
      const i32 j = m.ja[p - 1];
      at(i - 1, j - 1) = a[p - 1];
      if (m.upper) at(j - 1, i - 1) = a[p - 1];  // symmetric (never Hermitian here)
    }
  }
  // ||A||inf, each stored entry standing for its mirror too when upper.
  const std::optional<double> norm = inf_norm(SparseRows<T>{n, m.ia, m.ja, a, 1, m.upper});
  if (!norm) return Status::solve_memory;
  blas_int info = 0;
  blas::getrf(n, n, d.get(), n, ipiv.get(), info);
  if (info != 0) return Status::zero_pivot;
  // U^-1 over U (upper triangle with the diagonal), L^-1 over L (strictly
  // lower, unit diagonal): trtri reads only its own triangle.
  blas::trtri('U', 'N', n, d.get(), n, info);
  if (info != 0) return Status::zero_pivot;
  blas::trtri('L', 'U', n, d.get(), n, info);
  if (info != 0) return Status::zero_pivot;
  // A = P L U: row k of P^T A is row perm[k] of A, so column j of A^-1 is
  // column where[j] of U^-1 L^-1.
  {
    std::unique_ptr<i32[]> perm(new (std::nothrow) i32[nn]);
    if (!perm) return Status::solve_memory;
    std::iota(perm.get(), perm.get() + n, 0);
    for (i32 k = 0; k < n; ++k) std::swap(perm[k], perm[ipiv[k] - 1]);
    for (i32 k = 0; k < n; ++k) where[perm[k]] = k;
  }
  // (U^-1 L^-1)(i, k) = U^-1(i, k) [k >= i] + sum over r > max(i - 1, k) of
  // U^-1(i, r) L^-1(r, k).
  double biggest = 0.0;
  for (i32 i0 = 0; i0 < n; i0 += rows_at_once) {
    const i32 count = std::min(rows_at_once, n - i0);
    for (i32 r = i0; r < n; ++r) {
      const T* src = d.get() + static_cast<std::size_t>(r) * nn + i0;
      for (i32 q = 0; q < count; ++q) rows[static_cast<std::size_t>(q) * nn + r] = src[q];
    }
    for (i32 q = 0; q < count; ++q) {
      const i32 i = i0 + q;
      const T* u = rows.get() + static_cast<std::size_t>(q) * nn;
      for (i64 p = m.ia[i]; p < m.ia[i + 1]; ++p) {
        const i32 k = where[m.ja[p - 1] - 1];
        const T* l = d.get() + static_cast<std::size_t>(k) * nn;
        T s0 = k >= i ? u[k] : T(0), s1(0), s2(0), s3(0);
        i32 r = std::max(i, k + 1);
        for (; r + 3 < n; r += 4) {
          s0 += times(u[r], l[r]);
          s1 += times(u[r + 1], l[r + 1]);
          s2 += times(u[r + 2], l[r + 2]);
          s3 += times(u[r + 3], l[r + 3]);
        }
        for (; r < n; ++r) s0 += times(u[r], l[r]);
        result[p - 1] = (s0 + s1) + (s2 + s3);
        biggest = std::max(biggest, static_cast<double>(std::abs(result[p - 1])));
      }
    }
  }
  // A singular to working precision: getrf met a tiny pivot, not an exact
  // zero, and the entries have no reliable digit.  NaN fails too.
  if (!(*norm * biggest * unit_roundoff < singular_error)) return Status::zero_pivot;
  return Status::ok;
}

template Status inverse_dense<double>(const CallerMatrix&, double*);
template Status inverse_dense<std::complex<double>>(const CallerMatrix&, std::complex<double>*);

}  // namespace velquor
