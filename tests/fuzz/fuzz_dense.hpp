// Dense references of the fuzz drivers: small matrices in complex
// arithmetic (real ones have zero imaginary parts), Gaussian elimination
// with partial pivoting, inverses, Schur complements and norms.  The
// drivers' matrices have at most a few dozen rows, so plain loops serve.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace fuzz {

using cplx = std::complex<double>;

inline double mag(cplx z) { return std::abs(z); }
inline bool finite(cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// Column-major n x m.
struct Dense {
  int n = 0, m = 0;
  std::vector<cplx> v;
  Dense() = default;
  Dense(int rows, int cols) : n(rows), m(cols), v(static_cast<std::size_t>(rows) * cols, cplx(0.0, 0.0)) {}
  cplx& at(int i, int j) { return v[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n]; }
  cplx at(int i, int j) const { return v[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n]; }
  bool all_finite() const {
    for (const cplx& z : v)
      if (!finite(z)) return false;
    return true;
  }
};

// LU of a square matrix with partial pivoting in place; false when a pivot
// is zero or not finite.
inline bool lu_factor(Dense& A, std::vector<int>& piv) {
  const int n = A.n;
  piv.assign(static_cast<std::size_t>(n), 0);
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (mag(A.at(i, k)) > mag(A.at(p, k))) p = i;
    piv[k] = p;
    if (!(mag(A.at(p, k)) > 0.0) || !finite(A.at(p, k))) return false;
    if (p != k)
      for (int j = 0; j < n; ++j) std::swap(A.at(k, j), A.at(p, j));
    const cplx d = A.at(k, k);
    for (int i = k + 1; i < n; ++i) {
      const cplx l = A.at(i, k) / d;
      A.at(i, k) = l;
      if (l == cplx(0.0, 0.0)) continue;
      for (int j = k + 1; j < n; ++j) A.at(i, j) -= l * A.at(k, j);
    }
  }
  return true;
}

// Solves with the factors of lu_factor in place in every column of B.
inline void lu_solve(const Dense& LU, const std::vector<int>& piv, Dense& B) {
  const int n = LU.n;
  for (int c = 0; c < B.m; ++c) {
    for (int k = 0; k < n; ++k)
      if (piv[k] != k) std::swap(B.at(k, c), B.at(piv[k], c));
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < i; ++k) B.at(i, c) -= LU.at(i, k) * B.at(k, c);
    for (int i = n - 1; i >= 0; --i) {
      for (int k = i + 1; k < n; ++k) B.at(i, c) -= LU.at(i, k) * B.at(k, c);
      B.at(i, c) /= LU.at(i, i);
    }
  }
}

// A^-1, or an empty matrix when A is singular.
inline Dense inverse(const Dense& A) {
  Dense LU = A;
  std::vector<int> piv;
  if (!lu_factor(LU, piv)) return Dense();
  Dense X(A.n, A.n);
  for (int i = 0; i < A.n; ++i) X.at(i, i) = 1.0;
  lu_solve(LU, piv, X);
  if (!X.all_finite()) return Dense();
  return X;
}

inline double norm1(const Dense& A) {
  double best = 0.0;
  for (int j = 0; j < A.m; ++j) {
    double s = 0.0;
    for (int i = 0; i < A.n; ++i) s += mag(A.at(i, j));
    best = std::max(best, s);
  }
  return best;
}

inline double norm_inf(const Dense& A) {
  double best = 0.0;
  for (int i = 0; i < A.n; ++i) {
    double s = 0.0;
    for (int j = 0; j < A.m; ++j) s += mag(A.at(i, j));
    best = std::max(best, s);
  }
  return best;
}

// ||A||_1 ||A^-1||_1, infinite for a singular A.
inline double condition1(const Dense& A) {
  const Dense X = inverse(A);
  if (X.n == 0) return INFINITY;
  return norm1(A) * norm1(X);
}

// The Schur complement A22 - A21 A11^-1 A12 of the trailing s unknowns;
// empty when A11 is singular.
inline Dense schur_complement(const Dense& A, int s) {
  const int n = A.n, m = n - s;
  Dense S(s, s);
  for (int j = 0; j < s; ++j)
    for (int i = 0; i < s; ++i) S.at(i, j) = A.at(m + i, m + j);
  if (m == 0) return S;
  Dense A11(m, m), A12(m, s);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) A11.at(i, j) = A.at(i, j);
  for (int j = 0; j < s; ++j)
    for (int i = 0; i < m; ++i) A12.at(i, j) = A.at(i, m + j);
  std::vector<int> piv;
  if (!lu_factor(A11, piv)) return Dense();
  lu_solve(A11, piv, A12);
  for (int j = 0; j < s; ++j)
    for (int i = 0; i < s; ++i)
      for (int k = 0; k < m; ++k) S.at(i, j) -= A.at(m + i, k) * A12.at(k, j);
  if (!S.all_finite()) return Dense();
  return S;
}

}  // namespace fuzz
