// The componentwise condition of op(A), estimated with the factor's solves
// (condition_estimate.hpp).
#include "solve/condition_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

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

template <class T>
double two_norm(const std::vector<T>& v) {
  long double s = 0.0L;
  for (const T& e : v) s += static_cast<long double>(magnitude(e)) * magnitude(e);
  return static_cast<double>(std::sqrt(s));
}

// Solves with op(A) and its transpose; where the factor is not A's, each
// solve runs GMRES on A preconditioned by the factor.
template <class T>
class Solver {
 public:
  Solver(const CsrRef<T>& A, const ConditionSolves& s)
      : A_(A), s_(s), n_(A.n), r_(static_cast<std::size_t>(A.n)), ay_(static_cast<std::size_t>(A.n)),
        in_(static_cast<std::size_t>(A.n)) {}

  /// The row weights of the solves' residuals: 1/g_i for op(A) (g =
  /// |op(A)| W), W_j for its transpose (whose rows are op(A)'s columns);
  /// both follow the units of their rows.
  void weigh(const std::vector<double>& w, const std::vector<double>& g) {
    forward_.resize(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) forward_[i] = g[i] > 0.0 ? 1.0 / g[i] : 1.0;
    backward_ = w;
  }

  /// y = op(A)^-1 v, or op(A)^-T v (not conjugated) with `flipped`; false
  /// where the solve failed or did not settle.  A factor of A to rounding
  /// solves once.
  ///
  /// Where the factor is not A's, y comes from GMRES on op(A)
  /// preconditioned by the factor on the right, started from 0, minimizing
  /// the residual with its rows weighed in their own units: a perturbed
  /// pivot or the rounding of a float factor moves a few eigenvalues of
  /// A A_f^-1 away from 1, which GMRES removes in as many steps where
  /// plain refinement would contract slowly or not at all.  Where A is
  /// singular to working precision (v outside its range) no step reduces
  /// the part of v outside the range: the solve settles only where GMRES
  /// brought the weighted residual below a quarter of 1/sqrt(n) of v's,
  /// less than the share of v a random vector has along one direction,
  /// and more than the rounding of a matrix of condition below 1/(n u)
  /// leaves.
  bool solve(bool flipped, const T* v, T* y) {
    if (!s_.refine) return factor_solve(flipped, v, y);
    const std::vector<double>& rw = flipped ? backward_ : forward_;
    const std::size_t n = static_cast<std::size_t>(n_);
    for (std::size_t i = 0; i < n; ++i) r_[i] = v[i] * rw[i], y[i] = T(0);
    const double beta = two_norm(r_);
    if (!std::isfinite(beta)) return false;
    if (beta == 0.0) return true;
    double left = beta;
    kept_.assign(y, y + n);
    for (int cycle = 0; cycle < gmres_cycles; ++cycle) {
      if (!gmres_cycle(flipped, rw, y)) return false;
      // The weighted residual of y itself (GMRES's own figure drifts).
      residual(flipped, v, y);
      for (std::size_t i = 0; i < n; ++i) r_[i] *= rw[i];
      const double now = two_norm(r_);
      // GMRES never leaves more residual than it started from: where it
      // does, rounding broke its basis (y grew along a direction the factor
      // cannot tell from a null vector), and the cycle's y is dropped.
      if (!(now <= left)) {
        std::copy(kept_.begin(), kept_.end(), y);
        break;
      }
      const bool stalled = now > 0.5 * left;
      left = now;
      std::copy(y, y + n, kept_.begin());
      if (left <= 0x1p-40 * beta || stalled) break;
    }
    return left <= 0.25 / std::sqrt(static_cast<double>(n)) * beta;
  }

 private:
  static constexpr int gmres_cycles = 3;
  // The memory of a cycle's basis and directions at most (a matrix of a
  // million unknowns keeps 15 real directions).
  static constexpr std::size_t gmres_bytes = std::size_t{256} << 20;

  // One cycle of GMRES(m) from y on the weighted residual in r_ (rw r
  // for r = v - op(A) y); adds its correction to y.
  bool gmres_cycle(bool flipped, const std::vector<double>& rw, T* y) {
    const std::size_t n = static_cast<std::size_t>(n_);
    // At most max_steps directions, and no more than gmres_bytes of them.
    const std::size_t room = std::max<std::size_t>(gmres_bytes / (2 * sizeof(T) * std::max<std::size_t>(n, 1)), 5);
    const int m = static_cast<int>(
        std::min({static_cast<std::size_t>(std::max(s_.max_steps, 3)), n, room}));
    // Arnoldi basis V (m + 1 vectors, weighted residual space) and
    // directions Z (unknowns' space), sized by the first cycle and reused by
    // every later one (each vector is written before it is read);
    // Hessenberg columns reduced by Givens rotations.
    if (V_.empty()) {
      V_.assign(static_cast<std::size_t>(m) + 1, std::vector<T>(n));
      Z_.assign(static_cast<std::size_t>(m), std::vector<T>(n));
    }
    std::vector<std::vector<T>>& V = V_;
    std::vector<std::vector<T>>& Z = Z_;
    std::vector<std::vector<T>> H(static_cast<std::size_t>(m), std::vector<T>(static_cast<std::size_t>(m) + 1));
    std::vector<double> cs(static_cast<std::size_t>(m));
    std::vector<T> sn(static_cast<std::size_t>(m)), g(static_cast<std::size_t>(m) + 1, T(0));
    const double beta = two_norm(r_);
    if (!std::isfinite(beta)) return false;
    if (beta == 0.0) return true;
    for (std::size_t i = 0; i < n; ++i) V[0][i] = r_[i] / beta;
    g[0] = T(beta);
    int k = 0;
    for (; k < m; ++k) {
      const std::size_t K = static_cast<std::size_t>(k);
      for (std::size_t i = 0; i < n; ++i) r_[i] = V[K][i] / rw[i];
      if (!factor_solve(flipped, r_.data(), Z[K].data())) return false;
      product(flipped, Z[K].data(), V[K + 1].data());
      for (std::size_t i = 0; i < n; ++i) V[K + 1][i] *= rw[i];
      // Modified Gram-Schmidt.
      for (int i = 0; i <= k; ++i) {
        const std::size_t I = static_cast<std::size_t>(i);
        T h = T(0);
        for (std::size_t t = 0; t < n; ++t) h += conj_of(V[I][t]) * V[K + 1][t];
        for (std::size_t t = 0; t < n; ++t) V[K + 1][t] -= h * V[I][t];
        H[K][I] = h;
      }
      const double next = two_norm(V[K + 1]);
      if (!std::isfinite(next)) return false;
      H[K][K + 1] = T(next);
      if (next > 0.0)
        for (std::size_t t = 0; t < n; ++t) V[K + 1][t] /= next;
      // The earlier rotations, then a new one that clears H(k+1, k).
      for (int i = 0; i < k; ++i) {
        const std::size_t I = static_cast<std::size_t>(i);
        const T a = H[K][I], b = H[K][I + 1];
        H[K][I] = cs[I] * a + sn[I] * b;
        H[K][I + 1] = -conj_of(sn[I]) * a + cs[I] * b;
      }
      const T a = H[K][K];
      const double ma = magnitude(a), r = std::hypot(ma, next);
      if (!(r > 0.0)) break;
      cs[K] = ma / r;
      sn[K] = ma > 0.0 ? (a / ma) * (next / r) : T(1);
      H[K][K] = ma > 0.0 ? (a / ma) * r : T(r);
      H[K][K + 1] = T(0);
      g[K + 1] = -conj_of(sn[K]) * g[K];
      g[K] = cs[K] * g[K];
      if (next == 0.0 || magnitude(g[K + 1]) <= 0x1p-45 * beta) {
        ++k;
        break;
      }
    }
    // y += Z (H^-1 g): back substitution on the triangle of k columns.
    std::vector<T> c(static_cast<std::size_t>(k));
    for (int i = k - 1; i >= 0; --i) {
      const std::size_t I = static_cast<std::size_t>(i);
      T t = g[I];
      for (int j = i + 1; j < k; ++j) t -= H[static_cast<std::size_t>(j)][I] * c[static_cast<std::size_t>(j)];
      if (!(magnitude(H[I][I]) > 0.0)) return false;
      c[I] = t / H[I][I];
    }
    for (int j = 0; j < k; ++j)
      for (std::size_t t = 0; t < n; ++t) y[t] += Z[static_cast<std::size_t>(j)][t] * c[static_cast<std::size_t>(j)];
    return true;
  }

  // r_ = v - op(A) y (or op(A)^T y).
  void residual(bool flipped, const T* v, const T* y) {
    product(flipped, y, ay_.data());
    for (i32 i = 0; i < n_; ++i) r_[static_cast<std::size_t>(i)] = v[i] - ay_[static_cast<std::size_t>(i)];
  }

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
  std::vector<double> forward_, backward_;  // the residuals' row weights of solves with op(A) and its transpose
  std::vector<T> r_, ay_, in_;
  std::vector<T> kept_;                // the best y of a GMRES solve so far
  std::vector<std::vector<T>> V_, Z_;  // GMRES's basis and directions, sized once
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
double componentwise_condition(const CsrRef<T>& A, const std::vector<double>& X, const T* solution, const T* rhs,
                               const ConditionSolves& s) {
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
  // The solution x of op(A) x = b gives a lower bound of ||W^-1 op(A)^-1 G||_inf
  // at once: ||W^-1 x||_inf / ||G^-1 b||_inf, large where x is far larger
  // than what b asks of it (x grown along a near null vector).
  double bound = 0.0;
  if (solution != nullptr && rhs != nullptr) {
    double xs = 0.0, bs = 0.0;
    for (i32 i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      xs = std::max(xs, magnitude(solution[i]) / w[k]);
      if (g[k] > 0.0) bs = std::max(bs, magnitude(rhs[i]) / g[k]);
    }
    if (!std::isfinite(xs)) return infinity;
    if (bs > 0.0) bound = xs / bs;
  }
  // ||X^-1 op(A)^-1 G||_inf is the 1-norm of C = G op(A)^-T X^-1: kase 1
  // asks for C v, kase 2 for C^H v = X^-1 conj(op(A)^-1 conj(G v)).
  Solver<T> solver(A, s);
  solver.weigh(w, g);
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
    // A solve that does not settle is that of a matrix singular to working
    // precision, or of one whose solutions lie out of the factor's reach.
    if (!solver.solve(!forward, x.data(), y.data())) return infinity;
    for (i32 i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      x[k] = forward ? conj_of(y[k]) / w[k] : y[k] * g[k];
    }
    if (!std::isfinite(largest(x))) return infinity;
  }
  est = std::max(est, bound);
  return std::isfinite(est) ? est : infinity;
}

template double componentwise_condition<double>(const CsrRef<double>&, const std::vector<double>&, const double*,
                                                const double*, const ConditionSolves&);
template double componentwise_condition<std::complex<double>>(const CsrRef<std::complex<double>>&,
                                                              const std::vector<double>&,
                                                              const std::complex<double>*,
                                                              const std::complex<double>*, const ConditionSolves&);

}  // namespace velquor
