// Numerical helpers the tests share: products with a compressed-row matrix
// in the solver's storage (upper triangle mirrored, Hermitian mirror
// conjugated, or every entry), the scaled residual
// ||Ax - b|| / (||A|| ||x|| + ||b||) in the infinity norm, and dense
// references (a dense copy of a sparse matrix, LAPACK solves).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace vqsupport {

template <class T>
inline double magnitude(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    return std::fabs(static_cast<double>(v));
  } else {
    return std::abs(std::complex<double>(v.real(), v.imag()));
  }
}

template <class T>
inline T conjugated(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    return v;
  } else {
    return std::conj(v);
  }
}

/// How the stored entries make the matrix.
enum class Mirror {
  none,       // every entry is stored
  symmetric,  // upper triangle, a(j, i) = a(i, j)
  hermitian,  // upper triangle, a(j, i) = conj(a(i, j))
};

/// A 1-based compressed-row matrix of any scalar (a view of caller arrays).
template <class T>
struct CsrView {
  int n = 0;
  const int* ia = nullptr;
  const int* ja = nullptr;
  const T* a = nullptr;
  Mirror mirror = Mirror::none;
};

/// y = A x, or A^T x when transposed (not conjugated).
template <class T>
std::vector<T> multiply(const CsrView<T>& A, const T* x, bool transposed = false) {
  std::vector<T> y(static_cast<std::size_t>(A.n), T(0));
  for (int i = 0; i < A.n; ++i) {
    for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
      const int j = A.ja[q] - 1;
      if (transposed) {
        y[j] += A.a[q] * x[i];
      } else {
        y[i] += A.a[q] * x[j];
      }
      if (A.mirror != Mirror::none && j != i) {
        const T m = A.mirror == Mirror::hermitian ? conjugated(A.a[q]) : A.a[q];
        y[j] += m * x[i];
      }
    }
  }
  return y;
}

/// Largest row sum of |a| (the infinity norm of the whole matrix).
template <class T>
double inf_norm(const CsrView<T>& A) {
  std::vector<double> row(static_cast<std::size_t>(A.n), 0.0);
  for (int i = 0; i < A.n; ++i) {
    for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
      const int j = A.ja[q] - 1;
      row[i] += magnitude(A.a[q]);
      if (A.mirror != Mirror::none && j != i) row[j] += magnitude(A.a[q]);
    }
  }
  return row.empty() ? 0.0 : *std::max_element(row.begin(), row.end());
}

template <class T>
double inf_norm(const T* v, std::int64_t n) {
  double m = 0.0;
  for (std::int64_t i = 0; i < n; ++i) m = std::max(m, magnitude(v[i]));
  return m;
}

/// Largest column sum of |a| (the infinity norm of A^T).
template <class T>
double inf_norm_columns(const CsrView<T>& A) {
  std::vector<double> col(static_cast<std::size_t>(A.n), 0.0);
  for (int i = 0; i < A.n; ++i) {
    for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
      const int j = A.ja[q] - 1;
      col[j] += magnitude(A.a[q]);
      if (A.mirror != Mirror::none && j != i) col[i] += magnitude(A.a[q]);
    }
  }
  return col.empty() ? 0.0 : *std::max_element(col.begin(), col.end());
}

/// ||A x - b|| / (||A|| ||x|| + ||b||), infinity norms (A^T with transposed).
template <class T>
double scaled_residual(const CsrView<T>& A, const T* x, const T* b, bool transposed = false) {
  const std::vector<T> ax = multiply(A, x, transposed);
  double r = 0.0;
  for (int i = 0; i < A.n; ++i) r = std::max(r, magnitude(ax[i] - b[i]));
  const double den = (transposed ? inf_norm_columns(A) : inf_norm(A)) * inf_norm(x, A.n) + inf_norm(b, A.n);
  return den > 0.0 ? r / den : r;
}

/// Dense column-major copy of A (n x n).
template <class T>
std::vector<T> dense(const CsrView<T>& A) {
  const std::size_t n = static_cast<std::size_t>(A.n);
  std::vector<T> d(n * n, T(0));
  for (int i = 0; i < A.n; ++i) {
    for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
      const std::size_t j = static_cast<std::size_t>(A.ja[q] - 1);
      d[i + j * n] += A.a[q];
      if (A.mirror != Mirror::none && j != static_cast<std::size_t>(i)) {
        d[j + i * n] += A.mirror == Mirror::hermitian ? conjugated(A.a[q]) : A.a[q];
      }
    }
  }
  return d;
}

/// Largest difference of two vectors relative to the largest entry of the
/// first.
template <class T>
double relative_difference(const std::vector<T>& u, const std::vector<T>& v) {
  double d = 0.0, m = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    d = std::max(d, magnitude(u[i] - v[i]));
    m = std::max(m, magnitude(u[i]));
  }
  return m > 0.0 ? d / m : d;
}

}  // namespace vqsupport
