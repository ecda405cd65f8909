// Numerical helpers the tests share: products with a compressed-row matrix
// in the solver's storage (upper triangle mirrored, Hermitian mirror
// conjugated, or every entry), the residual checkers (the scaled residual
// ||Ax - b|| / (||A|| ||x|| + ||b||) in the infinity norm of sparse and dense
// matrices, one or several columns, A or A^T; the relative residual
// ||b - Ax||_2 / ||b||_2 of the iterative methods; the Euclidean scaled
// residual with ||A||_F), and dense copies of sparse matrices.  Every
// checker returns +infinity for a solution or residual that holds a NaN or
// an infinity, so that no such answer meets a bound.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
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
        // The mirrored entry (j, i); of A^T it is entry (i, j).
        const T m = A.mirror == Mirror::hermitian ? conjugated(A.a[q]) : A.a[q];
        if (transposed) {
          y[i] += m * x[j];
        } else {
          y[j] += m * x[i];
        }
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

/// Largest magnitude of n values; +infinity when any is a NaN or an
/// infinity (std::max alone would skip a NaN).
template <class T>
double inf_norm(const T* v, std::int64_t n) {
  double m = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double e = magnitude(v[i]);
    if (!std::isfinite(e)) return std::numeric_limits<double>::infinity();
    m = std::max(m, e);
  }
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

namespace detail {

// The residuals are accumulated in long double, so that the checker's own
// rounding stays far below the bounds the tests assert.
template <class T>
using Wide = std::conditional_t<std::is_arithmetic_v<T>, long double, std::complex<long double>>;

template <class T>
Wide<T> widen(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    return static_cast<long double>(v);
  } else {
    return Wide<T>(static_cast<long double>(v.real()), static_cast<long double>(v.imag()));
  }
}

// r = op(A - shift I) x - b for one column, in long double.
template <class T>
std::vector<Wide<T>> residual_column(const CsrView<T>& A, const T* x, const T* b, bool transposed,
                                     double shift = 0.0) {
  std::vector<Wide<T>> r(static_cast<std::size_t>(A.n));
  for (int i = 0; i < A.n; ++i) r[i] = -widen(b[i]) - static_cast<long double>(shift) * widen(x[i]);
  for (int i = 0; i < A.n; ++i) {
    for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
      const int j = A.ja[q] - 1;
      const Wide<T> a = widen(A.a[q]);
      if (transposed) {
        r[j] += a * widen(x[i]);
      } else {
        r[i] += a * widen(x[j]);
      }
      if (A.mirror != Mirror::none && j != i) {
        const Wide<T> m = A.mirror == Mirror::hermitian ? conjugated(a) : a;
        r[transposed ? i : j] += m * widen(x[transposed ? j : i]);
      }
    }
  }
  return r;
}

// Euclidean norm, +infinity when any entry is not finite.
template <class V>
double checked_two_norm(const V* v, std::int64_t n) {
  long double s = 0.0L;
  for (std::int64_t i = 0; i < n; ++i) {
    const long double e = static_cast<long double>(magnitude(v[i]));
    if (!std::isfinite(static_cast<double>(e))) return std::numeric_limits<double>::infinity();
    s += e * e;
  }
  return static_cast<double>(std::sqrt(s));
}

// ||r|| / (||A|| ||x|| + ||b||) from the parts; +infinity when x or r holds
// a NaN or an infinity, so that such a solution never meets a bound.
inline double ratio(double r, double a, double x, double b) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (!std::isfinite(r) || !std::isfinite(x)) return inf;
  const double den = a * x + b;
  return den > 0.0 ? r / den : r;
}

}  // namespace detail

/// The worst column of ||op(A) x - b|| / (||op(A)|| ||x|| + ||b||) in the
/// infinity norm, op(A) = A^T (not conjugated) with `transposed`, for nrhs
/// columns of n values one after the other in x and b.  +infinity when x or
/// op(A) x - b holds a NaN or an infinity: such a solution meets no bound.
template <class T>
double worst_scaled_residual(const CsrView<T>& A, const T* x, const T* b, int nrhs, bool transposed = false) {
  const double an = transposed ? inf_norm_columns(A) : inf_norm(A);
  const std::size_t n = static_cast<std::size_t>(A.n);
  double worst = 0.0;
  for (int c = 0; c < nrhs; ++c) {
    const T* xc = x + c * n;
    const T* bc = b + c * n;
    const auto r = detail::residual_column(A, xc, bc, transposed);
    const double rc = detail::ratio(inf_norm(r.data(), A.n), an,
                                    inf_norm(xc, A.n), inf_norm(bc, A.n));
    if (!(rc <= worst)) worst = rc;
  }
  return worst;
}

/// ||op(A) x - b|| / (||op(A)|| ||x|| + ||b||) of one column (see
/// worst_scaled_residual).
template <class T>
double scaled_residual(const CsrView<T>& A, const T* x, const T* b, bool transposed = false) {
  return worst_scaled_residual(A, x, b, 1, transposed);
}

/// The same measure for a dense column-major n x n matrix (leading
/// dimension lda) and nrhs columns of x (ldx) and b (ldb): the worst
/// column, +infinity for a NaN or an infinity in x or A x - b.
template <class T>
double dense_scaled_residual(int n, int nrhs, const T* a, int lda, const T* x, int ldx, const T* b, int ldb) {
  double an = 0.0;
  for (int i = 0; i < n; ++i) {
    double row = 0.0;
    for (int j = 0; j < n; ++j) row += magnitude(a[i + static_cast<std::size_t>(j) * lda]);
    an = std::max(an, row);
  }
  double worst = 0.0;
  std::vector<detail::Wide<T>> r(static_cast<std::size_t>(n));
  for (int c = 0; c < nrhs; ++c) {
    const T* xc = x + static_cast<std::size_t>(c) * ldx;
    const T* bc = b + static_cast<std::size_t>(c) * ldb;
    for (int i = 0; i < n; ++i) r[i] = -detail::widen(bc[i]);
    for (int j = 0; j < n; ++j) {
      const detail::Wide<T> xj = detail::widen(xc[j]);
      for (int i = 0; i < n; ++i) r[i] += detail::widen(a[i + static_cast<std::size_t>(j) * lda]) * xj;
    }
    const double rc = detail::ratio(inf_norm(r.data(), n), an, inf_norm(xc, n),
                                    inf_norm(bc, n));
    if (!(rc <= worst)) worst = rc;
  }
  return worst;
}

/// The componentwise backward error of Arioli, Demmel and Duff of the worst
/// of nrhs columns, in long double, in a form that does not change with the
/// units of the rows and columns: for each row i of op(A) (A^T, not
/// conjugated, with `transposed`) |r_i| / d_i with d_i = (|op(A)| |x| +
/// |b|)_i where d_i exceeds 1000 n u F_i, else |r_i| / F_i, where F_i =
/// sum_j |a_ij| X_j and X_j = max over the rows k holding unknown j of
/// d_k / |a_kj| (the largest value x_j could take before its term alone
/// exceeded one of its equations); the largest ratio of each kind, added.
/// +infinity for a NaN or an infinity in x or the residual.
template <class T>
double worst_componentwise_backward_error(const CsrView<T>& A, const T* x, const T* b, int nrhs,
                                          bool transposed = false) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::size_t n = static_cast<std::size_t>(A.n);
  // Every entry (i, j, |a_ij|) of op(A), both triangles; explicit zeros left out.
  const auto each_entry = [&](auto&& f) {
    for (int i = 0; i < A.n; ++i) {
      for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
        const int j = A.ja[q] - 1;
        const long double v = magnitude(A.a[q]);
        if (v == 0.0L) continue;
        if (transposed) {
          f(j, i, v);
        } else {
          f(i, j, v);
        }
        if (A.mirror != Mirror::none && j != i) f(j, i, v);
      }
    }
  };
  double worst = 0.0;
  for (int c = 0; c < nrhs; ++c) {
    const T* xc = x + c * n;
    const T* bc = b + c * n;
    const auto r = detail::residual_column(A, xc, bc, transposed);
    if (!std::isfinite(static_cast<double>(inf_norm(xc, A.n)))) return inf;
    std::vector<long double> d(n, 0.0L), X(n, 0.0L), F(n, 0.0L);
    each_entry([&](int i, int j, long double v) { d[i] += v * magnitude(xc[j]); });
    for (std::size_t i = 0; i < n; ++i) d[i] += magnitude(bc[i]);
    each_entry([&](int k, int j, long double v) { X[j] = std::max(X[j], d[k] / v); });
    each_entry([&](int i, int j, long double v) { F[i] += v * X[j]; });
    long double w1 = 0.0L, w2 = 0.0L;
    for (std::size_t i = 0; i < n; ++i) {
      const long double ri = magnitude(r[i]);
      if (!std::isfinite(static_cast<double>(ri))) return inf;
      if (ri == 0.0L) continue;
      const bool fallback_finite = std::isfinite(static_cast<double>(F[i]));
      if (d[i] > 1000.0L * A.n * 0x1p-53L * F[i] || !fallback_finite) {
        w1 = std::max(w1, d[i] > 0.0L ? ri / d[i] : 1.0L);
      } else {
        w2 = std::max(w2, F[i] > 0.0L ? ri / F[i] : 1.0L);
      }
    }
    worst = std::max(worst, static_cast<double>(w1 + w2));
  }
  return worst;
}

/// ||b - A x||_2 / ||b||_2, the measure of an iterative method's relative
/// tolerance; +infinity when x or A x - b holds a NaN or an infinity.
template <class T>
double relative_residual(const CsrView<T>& A, const T* x, const T* b) {
  const auto r = detail::residual_column(A, x, b, false);
  const double rn = detail::checked_two_norm(r.data(), A.n);
  if (!std::isfinite(rn) || !std::isfinite(inf_norm(x, A.n))) {
    return std::numeric_limits<double>::infinity();
  }
  const double bn = detail::checked_two_norm(b, A.n);
  return bn > 0.0 ? rn / bn : rn;
}

/// ||b - D x||_2 / ||b||_2 of a dense column-major n x n matrix D.
template <class T>
double dense_relative_residual(int n, const std::vector<T>& D, const std::vector<T>& x, const std::vector<T>& b) {
  double r2 = 0.0, b2 = 0.0;
  for (int i = 0; i < n; ++i) {
    T r = b[i];
    for (int j = 0; j < n; ++j) r -= D[i + static_cast<std::size_t>(j) * n] * x[j];
    r2 += std::norm(r), b2 += std::norm(b[i]);
  }
  return std::sqrt(r2 / b2);
}

/// ||(A - shift I) x - b||_2 / (||A - shift I||_F ||x||_2 + ||b||_2), the
/// Euclidean measure of the iterative library's direct and shifted solves;
/// +infinity when x or the residual holds a NaN or an infinity.
template <class T>
double frobenius_scaled_residual(const CsrView<T>& A, const T* x, const T* b, double shift = 0.0) {
  const std::vector<T> d = dense(A);
  long double f = 0.0L;
  const std::size_t n = static_cast<std::size_t>(A.n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      const double v = magnitude(d[i + j * n] - (i == j ? T(shift) : T(0)));
      f += static_cast<long double>(v) * v;
    }
  const auto r = detail::residual_column(A, x, b, false, shift);
  return detail::ratio(detail::checked_two_norm(r.data(), A.n), static_cast<double>(std::sqrt(f)),
                       detail::checked_two_norm(x, A.n), detail::checked_two_norm(b, A.n));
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
/// first; +infinity when a difference is a NaN or an infinity.
template <class T>
double relative_difference(const std::vector<T>& u, const std::vector<T>& v) {
  double d = 0.0, m = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const double e = magnitude(u[i] - v[i]);
    if (!std::isfinite(e)) return std::numeric_limits<double>::infinity();
    d = std::max(d, e);
    m = std::max(m, magnitude(u[i]));
  }
  return m > 0.0 ? d / m : d;
}

}  // namespace vqsupport
