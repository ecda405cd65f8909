// The condition estimate of an equilibrated op(A) with the factor's solves
// (condition_estimate.hpp).
#include "solve/condition_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "common/blas_lapack.hpp"
#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"

extern "C" {
void dlacn2_(const blas_int* n, double* v, double* x, blas_int* isgn, double* est, blas_int* kase, blas_int* isave);
void zlacn2_(const blas_int* n, zcomplex* v, zcomplex* x, double* est, blas_int* kase, blas_int* isave);
}

namespace velquor {

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

constexpr double infinity = std::numeric_limits<double>::infinity();

template <class T>
T conj_of(const T& v) {
  if constexpr (is_complex_v<T>) {
    return std::conj(v);
  } else {
    return v;
  }
}

template <class T>
double largest(const std::vector<T>& v) {
  double m = 0.0;
  for (const T& e : v) {
    const double a = magnitude(e);
    if (!(a <= m)) m = a;  // a NaN stays
  }
  return m;
}

// Solves with op(A) and its transpose, refined where the factor is not A's.
template <class T>
class Solver {
 public:
  Solver(const CsrRef<T>& A, const ConditionSolves& s)
      : A_(A), s_(s), n_(A.n), r_(static_cast<std::size_t>(A.n)), dy_(static_cast<std::size_t>(A.n)),
        ay_(static_cast<std::size_t>(A.n)), in_(static_cast<std::size_t>(A.n)) {}

  /// y = op(A)^-1 v, or op(A)^-T v (not conjugated) with `flipped`; false
  /// where a solve failed or the refinement did not settle.
  ///
  /// Refinement settles where its corrections reach the rounding of y, or
  /// where they stop shrinking while y keeps its size: they are then the
  /// rounding of the residual carried through A's inverse.  Along a null
  /// vector of a singular A (or one whose solutions lie out of the
  /// factor's reach) every step adds about the same correction and y grows
  /// with the steps: two steps that do not halve the correction and leave
  /// y a quarter larger than before them end the solve as unsettled.
  bool solve(bool flipped, const T* v, T* y) {
    if (!factor_solve(flipped, v, y)) return false;
    if (!s_.refine) return true;
    std::vector<double> sizes;  // ||y|| after each step
    double previous = infinity;
    int flat = 0;
    for (i32 step = 0; step < s_.max_steps; ++step) {
      product(flipped, y, ay_.data());
      for (i32 i = 0; i < n_; ++i) r_[static_cast<std::size_t>(i)] = v[i] - ay_[static_cast<std::size_t>(i)];
      if (!factor_solve(flipped, r_.data(), dy_.data())) return false;
      double dy = 0.0, ynorm = 0.0;
      for (i32 i = 0; i < n_; ++i) {
        y[i] += dy_[static_cast<std::size_t>(i)];
        dy = std::max(dy, magnitude(dy_[static_cast<std::size_t>(i)]));
        ynorm = std::max(ynorm, magnitude(y[i]));
      }
      if (!std::isfinite(dy) || !std::isfinite(ynorm)) return false;
      sizes.push_back(ynorm);
      if (dy <= 0x1p-45 * ynorm) return true;
      flat = dy > 0.5 * previous ? flat + 1 : 0;
      previous = dy;
      if (flat >= 2) break;
    }
    const std::size_t k = sizes.size();
    if (std::getenv("VQ_DEBUG")) { fprintf(stderr, "refined solve: steps %zu", k); for (double z : sizes) fprintf(stderr, " %.3e", z); fprintf(stderr, "\n"); }
    return k >= 3 && sizes[k - 1] < 1.25 * sizes[k - 3];
  }

 private:
  // y = A_f^-1 v with the call's op, or its transpose.
  bool factor_solve(bool flipped, const T* v, T* y) {
    SolveCall c = s_.call;
    c.nrhs = 1;
    c.options.solution_in_b = 0;
    c.options.solve_parts = 0;
    const bool mirrored = A_.storage == MatvecStorage::mirrored;
    // The transpose of a symmetric matrix is itself; of a Hermitian one its
    // conjugate: A^-T v = conj(A^-1 conj(v)).
    const bool conjugate = flipped && mirrored && A_.conjugate_mirror;
    if (flipped && !mirrored) c.options.transposed = !c.options.transposed;
    for (i32 i = 0; i < n_; ++i) in_[static_cast<std::size_t>(i)] = conjugate ? conj_of(v[i]) : v[i];
    c.x = reinterpret_cast<double*>(y);
    c.b = reinterpret_cast<double*>(in_.data());
    if (solve_velquor(c) != Status::ok) return false;
    if (conjugate)
      for (i32 i = 0; i < n_; ++i) y[i] = conj_of(y[i]);
    return true;
  }

  // out = op(A) y, or op(A)^T y.
  void product(bool flipped, const T* y, T* out) {
    const bool mirrored = A_.storage == MatvecStorage::mirrored;
    const bool conjugate = flipped && mirrored && A_.conjugate_mirror;
    const i32 trans = flipped && !mirrored ? (s_.trans != 0 ? 0 : 1) : s_.trans;
    if (conjugate) {
      for (i32 i = 0; i < n_; ++i) in_[static_cast<std::size_t>(i)] = conj_of(y[i]);
      amuxy<T>(trans, 1, s_.gate, A_, in_.data(), out, nullptr);
      for (i32 i = 0; i < n_; ++i) out[i] = conj_of(out[i]);
      return;
    }
    amuxy<T>(trans, 1, s_.gate, A_, y, out, nullptr);
  }

  const CsrRef<T>& A_;
  const ConditionSolves& s_;
  const i32 n_;
  std::vector<T> r_, dy_, ay_, in_;
};

// LAPACK's reverse-communication estimator: kase 1 asks for B x, kase 2
// for B^T x (B^H x for complex).
inline void lacn2(blas_int n, std::vector<double>& v, std::vector<double>& x, std::vector<blas_int>& isgn, double& est,
                  blas_int& kase, blas_int* isave) {
  dlacn2_(&n, v.data(), x.data(), isgn.data(), &est, &kase, isave);
}
inline void lacn2(blas_int n, std::vector<zcomplex>& v, std::vector<zcomplex>& x, std::vector<blas_int>&, double& est,
                  blas_int& kase, blas_int* isave) {
  zlacn2_(&n, v.data(), x.data(), &est, &kase, isave);
}

}  // namespace

template <class T>
double componentwise_condition(const CsrRef<T>& A, const std::vector<double>& X, const ConditionSolves& s) {
  const i32 n = A.n;
  if (n <= 0 || A.ia == nullptr || X.size() < static_cast<std::size_t>(n)) return 0.0;
  const SparseRows<T> rows{n, A.ia, A.ja, A.a, 1, A.storage == MatvecStorage::mirrored};
  const bool transposed = s.trans != 0 && A.storage != MatvecStorage::mirrored;
  // The scales: an unknown no equation gives a size (its rows hold only
  // zeros of x and b) takes the smallest scale of the others.
  std::vector<double> w(X.begin(), X.begin() + n);
  double smallest = infinity;
  for (double v : w)
    if (v > 0.0 && v < smallest) smallest = v;
  if (!std::isfinite(smallest)) return 0.0;
  // Each weight is taken times a fixed factor in [1, 2) that differs from
  // unknown to unknown (a golden-ratio sequence): the estimate moves by at
  // most a factor of 4, and no symmetry of A (two equal rows and columns)
  // keeps the estimator's vectors in A's range, where a singular A looks
  // regular.
  for (std::size_t j = 0; j < w.size(); ++j) {
    if (!(w[j] > 0.0)) w[j] = smallest;
    const double phase = static_cast<double>(j) * 0.6180339887498949;
    w[j] *= 1.0 + (phase - std::floor(phase));
  }
  // g = |op(A)| X.
  std::vector<double> g(static_cast<std::size_t>(n));
  const double* wp = w.data();
  abs_row_terms(rows, transposed, [wp](const T& v, i32 j) { return magnitude(v) * wp[j]; }, g.data());
  // ||X^-1 op(A)^-1 G||_inf is the 1-norm of C = G op(A)^-T X^-1: kase 1
  // asks for C v, kase 2 for C^H v = X^-1 conj(op(A)^-1 conj(G v)).
  Solver<T> solver(A, s);
  std::vector<T> v(static_cast<std::size_t>(n)), x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
  std::vector<blas_int> isgn(static_cast<std::size_t>(n));
  blas_int kase = 0, isave[3] = {0, 0, 0};
  double est = 0.0;
  for (int calls = 0; calls < 20; ++calls) {
    lacn2(n, v, x, isgn, est, kase, isave);
    if (kase == 0) break;
    const bool forward = kase == 2;
    for (i32 i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      x[k] = forward ? conj_of(x[k] * g[k]) : x[k] / w[k];
    }
    if (!solver.solve(!forward, x.data(), y.data())) return infinity;
    for (i32 i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      x[k] = forward ? conj_of(y[k]) / w[k] : y[k] * g[k];
    }
    if (!std::isfinite(largest(x))) return infinity;
  }
  if (std::getenv("VQ_DEBUG")) fprintf(stderr, "estimate %.3e\n", est);
  return std::isfinite(est) ? est : infinity;
}

template double componentwise_condition<double>(const CsrRef<double>&, const std::vector<double>&,
                                                const ConditionSolves&);
template double componentwise_condition<std::complex<double>>(const CsrRef<std::complex<double>>&,
                                                              const std::vector<double>&, const ConditionSolves&);

}  // namespace velquor
