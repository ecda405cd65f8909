// Skeel's condition of the equilibration of op(A), estimated with the
// factor's solves (condition_estimate.hpp).
#include "solve/condition_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <list>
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
double largest(const T* v, std::size_t n) {
  double m = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = magnitude(v[i]);
    if (!(a <= m)) m = a;  // a NaN stays
  }
  return m;
}

// Vectors of n values for the estimate: the caller's free vectors of n
// doubles where a value is a double (ConditionScratch::vectors, in order),
// else room of its own.
template <class T>
class VectorPool {
 public:
  VectorPool(std::size_t n, const ConditionScratch& scratch) : n_(n) {
    if constexpr (!is_complex_v<T>) {
      for (double* v : scratch.vectors)
        if (v != nullptr) free_.push_back(v);
    }
  }
  T* take() {
    if constexpr (!is_complex_v<T>) {
      if (next_ < free_.size()) return free_[next_++];
    }
    own_.emplace_back(n_);
    return own_.back().data();
  }

 private:
  std::size_t n_;
  std::vector<double*> free_;
  std::size_t next_ = 0;
  std::list<std::vector<T>> own_;  // stable addresses
};

template <class T>
double two_norm(const T* v, std::size_t n) {
  long double s = 0.0L;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<long double>(magnitude(v[i])) * magnitude(v[i]);
  return static_cast<double>(std::sqrt(s));
}

// How one solve of the estimate ended.
enum class SolveEnd {
  settled,    ///< y solves the system (to the factor's rounding, or GMRES brought its residual down)
  /// GMRES met a direction y of the factor's solves that op(A) maps to
  /// exactly 0 in floating point: op(A) is singular to working precision
  /// (op(A) + E with |E| <= n u |op(A)| holds y in its null space)
  annihilated,
  unsettled,  ///< GMRES could not bring the residual down within its steps
  failed,     ///< the factor's solve failed or gave values that are not finite
};

// Solves with op(A) and its transpose; where the factor is not A's, each
// solve runs GMRES on A preconditioned by the factor.
template <class T>
class Solver {
 public:
  /// w: the unknowns' weights, g = |op(A)| w: the rows of a solve with
  /// op(A) are weighed by 1/g_i, those of its transpose (op(A)'s columns)
  /// by w_j, so that both residuals are measured in their rows' own units.
  /// pool: where its vectors come from (null for the factor's solves alone).
  Solver(const CsrRef<T>& A, const ConditionSolves& s, const double* w, const double* g, VectorPool<T>* pool)
      : A_(A), s_(s), n_(A.n), w_(w), g_(g), pool_(pool) {
    if (s.refine) r_ = pool_->take();
  }

  /// y = op(A)^-1 v, or op(A)^-T v (not conjugated) with `flipped`; v may
  /// be changed where the factor is A's to rounding (its one solve reads it
  /// as its work).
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
  /// less than the share of v a random vector has along one direction, or
  /// to the rounding of its terms, (e_i + 1) u (|op(A)| |y|)_i + u |v_i|
  /// (e_i the entries of the row), where no solve with A gets further: y
  /// then solves a system within rounding of A's, and its size is what the
  /// estimate needs.
  SolveEnd solve(bool flipped, T* v, T* y) {
    left_share_ = 0.0;
    if (!s_.refine) return factor_solve(flipped, v, y) ? SolveEnd::settled : SolveEnd::failed;
    const std::size_t n = static_cast<std::size_t>(n_);
    for (std::size_t i = 0; i < n; ++i) r_[i] = v[i] * weight(flipped, i), y[i] = T(0);
    const double beta = two_norm(r_, n);
    if (!std::isfinite(beta)) return SolveEnd::failed;
    if (beta == 0.0) return SolveEnd::settled;
    double left = beta;
    // The estimate needs the size of y, not its digits: a solve stops once
    // it has settled, and a cycle once its own residual is a tenth of that.
    const double settled_share = 0.25 / std::sqrt(static_cast<double>(n));
    bool annihilated = false;
    for (int cycle = 0; cycle < gmres_cycles; ++cycle) {
      // The cycle leaves its correction in r_, and it is added to y.
      if (!gmres_cycle(flipped, 0.1 * settled_share * beta)) return SolveEnd::failed;
      annihilated = annihilated || annihilated_;
      for (std::size_t i = 0; i < n; ++i) y[i] += r_[i];
      // The weighted residual of y itself (GMRES's own figure drifts), in
      // the basis's last vector (free between cycles) while r_ keeps the
      // correction.
      T* t = V_.back();
      product(flipped, y, t);
      for (std::size_t i = 0; i < n; ++i) t[i] = (v[i] - t[i]) * weight(flipped, i);
      const double now = two_norm(t, n);
      // GMRES never leaves more residual than it started from: where it
      // does, rounding broke its basis (y grew along a direction the factor
      // cannot tell from a null vector), and the cycle's correction is
      // taken back.
      if (!(now <= left)) {
        for (std::size_t i = 0; i < n; ++i) y[i] -= r_[i];
        break;
      }
      const bool stalled = now > 0.5 * left;
      left = now;
      std::copy(t, t + n, r_);
      if (left <= settled_share * beta || stalled) break;
    }
    left_share_ = left / beta;
    if (left <= settled_share * beta) return SolveEnd::settled;
    if (annihilated) return SolveEnd::annihilated;
    return left <= 4.0 * rounding_floor(flipped, y, v) ? SolveEnd::settled : SolveEnd::unsettled;
  }

  /// The share of v's weighted norm the last GMRES solve left (0 for a
  /// solve with the factor alone).
  double left_share() const { return left_share_; }

 private:
  static constexpr int gmres_cycles = 3;

  double weight(bool flipped, std::size_t i) const {
    if (flipped) return w_[i];
    return g_[i] > 0.0 ? 1.0 / g_[i] : 1.0;
  }

  // One cycle of GMRES(m) on the weighted residual in r_, until its own
  // residual is at most `target`; leaves the cycle's correction of y
  // (unweighted) in r_.  Only the basis is kept:
  // the correction A_f^-1 W^-1 V c takes one more solve instead of m
  // stored directions.
  bool gmres_cycle(bool flipped, double target) {
    const std::size_t n = static_cast<std::size_t>(n_);
    // At most max_steps steps, m + 1 basis vectors within basis_bytes, and
    // at least 2 steps.
    const std::size_t per_vector = sizeof(T) * std::max<std::size_t>(n, 1);
    const std::size_t room = static_cast<std::size_t>(std::max<std::int64_t>(s_.basis_bytes, 0)) / per_vector;
    const int m = static_cast<int>(
        std::min({static_cast<std::size_t>(std::max(s_.max_steps, 2)), n, std::max<std::size_t>(room, 3) - 1}));
    // The basis is sized by the first cycle and reused by every later one
    // (each vector is written before it is read); Hessenberg columns
    // reduced by Givens rotations.
    if (V_.empty())
      for (int j = 0; j <= m; ++j) V_.push_back(pool_->take());
    const std::vector<T*>& V = V_;
    std::vector<std::vector<T>> H(static_cast<std::size_t>(m), std::vector<T>(static_cast<std::size_t>(m) + 1));
    std::vector<double> cs(static_cast<std::size_t>(m)), res(static_cast<std::size_t>(m) + 1);
    std::vector<T> sn(static_cast<std::size_t>(m)), g(static_cast<std::size_t>(m) + 1, T(0));
    const double beta = two_norm(r_, n);
    annihilated_ = false;
    if (!std::isfinite(beta)) return false;
    if (beta == 0.0) return true;
    for (std::size_t i = 0; i < n; ++i) V[0][i] = r_[i] / beta;
    g[0] = T(beta);
    res[0] = beta;
    const int stall = std::max(s_.stall_steps, 1);
    int k = 0;
    for (; k < m; ++k) {
      const std::size_t K = static_cast<std::size_t>(k);
      // V[k+1] = W op(A) A_f^-1 W^-1 V[k], the solve's right-hand side
      // formed in V[k+1] itself.
      T* next_v = V[K + 1];
      for (std::size_t i = 0; i < n; ++i) next_v[i] = V[K][i] / weight(flipped, i);
      if (!factor_solve(flipped, next_v, r_)) return false;
      product(flipped, r_, V[K + 1]);
      for (std::size_t i = 0; i < n; ++i) V[K + 1][i] *= weight(flipped, i);
      // op(A) maps y = A_f^-1 W^-1 V[k] != 0 to exactly 0: op(A) + E with
      // |E| <= n u |op(A)| holds y in its null space, and what is left of
      // v cannot be removed by any step.
      if (std::all_of(V[K + 1], V[K + 1] + n, [](const T& e) { return e == T(0); }) &&
          std::any_of(r_, r_ + n, [](const T& e) { return e != T(0); })) {
        annihilated_ = true;
        break;
      }
      // Modified Gram-Schmidt.
      for (int i = 0; i <= k; ++i) {
        const std::size_t I = static_cast<std::size_t>(i);
        T h = T(0);
        for (std::size_t t = 0; t < n; ++t) h += conj_of(V[I][t]) * V[K + 1][t];
        for (std::size_t t = 0; t < n; ++t) V[K + 1][t] -= h * V[I][t];
        H[K][I] = h;
      }
      const double next = two_norm(V[K + 1], n);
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
      res[K + 1] = magnitude(g[K + 1]);
      // Converged, or stalled: over the last `stall` steps the residual
      // fell by less than a tenth (a residual outside A's range stays).
      const bool stalled = k + 1 >= stall && res[K + 1] > 0.9 * res[K + 1 - static_cast<std::size_t>(stall)];
      if (next == 0.0 || res[K + 1] <= target || stalled) {
        ++k;
        break;
      }
    }
    // c = H^-1 g: back substitution on the triangle of k columns.
    std::vector<T> c(static_cast<std::size_t>(k));
    for (int i = k - 1; i >= 0; --i) {
      const std::size_t I = static_cast<std::size_t>(i);
      T t = g[I];
      for (int j = i + 1; j < k; ++j) t -= H[static_cast<std::size_t>(j)][I] * c[static_cast<std::size_t>(j)];
      if (!(magnitude(H[I][I]) > 0.0)) return false;
      c[I] = t / H[I][I];
    }
    // The correction A_f^-1 W^-1 (V c), into r_; V c formed in V[k], which
    // c does not read.
    T* sum = V[static_cast<std::size_t>(k)];
    std::fill(sum, sum + n, T(0));
    for (int j = 0; j < k; ++j)
      for (std::size_t t = 0; t < n; ++t) sum[t] += V[static_cast<std::size_t>(j)][t] * c[static_cast<std::size_t>(j)];
    for (std::size_t i = 0; i < n; ++i) sum[i] /= weight(flipped, i);
    return factor_solve(flipped, sum, r_);
  }

  // y = A_f^-1 v with the call's op, or its transpose; v is read as the
  // solve's right-hand side (and conjugated in place for the transpose of
  // a Hermitian matrix).  False where the solve failed or gave values that
  // are not finite.
  bool factor_solve(bool flipped, T* v, T* y) {
    SolveCall c = s_.call;
    c.nrhs = 1;
    c.options.solution_in_b = 0;
    c.options.solve_parts = 0;
    const bool mirrored = A_.storage == MatvecStorage::mirrored;
    // The transpose of a symmetric matrix is itself; of a Hermitian one its
    // conjugate: A^-T v = conj(A^-1 conj(v)).
    const bool conjugate = flipped && mirrored && A_.conjugate_mirror;
    if (flipped && !mirrored) c.options.transposed = !c.options.transposed;
    if (conjugate)
      for (i32 i = 0; i < n_; ++i) v[i] = conj_of(v[i]);
    c.x = reinterpret_cast<double*>(y);
    c.b = reinterpret_cast<double*>(v);
    if (solve_velquor(c) != Status::ok) return false;
    if (conjugate)
      for (i32 i = 0; i < n_; ++i) y[i] = conj_of(y[i]);
    for (i32 i = 0; i < n_; ++i)
      if (!std::isfinite(magnitude(y[i]))) return false;
    return true;
  }

  // ||W f||_2 for the rounding floor f_i = (e + 1) u (|op(A)| |y|)_i +
  // u |v_i| of the residual of y (op(A)^T with `flipped`), e the most
  // entries of a row of the storage (formed once), |op(A)| |y| in the
  // basis's last vector (free once a solve has ended).
  double rounding_floor(bool flipped, const T* y, const T* v) {
    const bool mirrored = A_.storage == MatvecStorage::mirrored;
    const bool transposed = (flipped && !mirrored) ? s_.trans == 0 : (s_.trans != 0 && !mirrored);
    const SparseRows<T> rows{n_, A_.ia, A_.ja, A_.a, 1, mirrored};
    if (longest_row_ < 0.0) {
      std::int64_t most = 0;
      for (i32 i = 0; i < n_; ++i) most = std::max<std::int64_t>(most, A_.ia[i + 1] - A_.ia[i]);
      // A mirrored row holds its column too.
      longest_row_ = static_cast<double>(mirrored ? 2 * most : most);
    }
    double* ay = reinterpret_cast<double*>(V_.back());  // n doubles fit in n values
    abs_row_terms(rows, transposed, [y](const T& e, i32 j) { return magnitude(e) * magnitude(y[j]); }, ay);
    long double sum = 0.0L;
    constexpr double u = 0x1p-53;
    for (i32 i = 0; i < n_; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const double f = ((longest_row_ + 1.0) * u * ay[k] + u * magnitude(v[k])) * weight(flipped, k);
      sum += static_cast<long double>(f) * f;
    }
    return static_cast<double>(std::sqrt(sum));
  }

  // out = op(A) y, or op(A)^T y (y conjugated and back in place for the
  // transpose of a Hermitian matrix).
  void product(bool flipped, T* y, T* out) {
    const bool mirrored = A_.storage == MatvecStorage::mirrored;
    const bool conjugate = flipped && mirrored && A_.conjugate_mirror;
    const i32 trans = flipped && !mirrored ? (s_.trans != 0 ? 0 : 1) : s_.trans;
    if (conjugate) {
      for (i32 i = 0; i < n_; ++i) y[i] = conj_of(y[i]);
      amuxy<T>(trans, 1, s_.gate, A_, y, out, nullptr);
      for (i32 i = 0; i < n_; ++i) y[i] = conj_of(y[i]), out[i] = conj_of(out[i]);
      return;
    }
    amuxy<T>(trans, 1, s_.gate, A_, y, out, nullptr);
  }

  const CsrRef<T>& A_;
  const ConditionSolves& s_;
  const i32 n_;
  const double* w_;  // the unknowns' weights
  const double* g_;  // |op(A)| w
  VectorPool<T>* pool_;
  T* r_ = nullptr;                 // GMRES's residual (or correction)
  double left_share_ = 0.0;        // what the last GMRES solve left of v, relative
  bool annihilated_ = false;       // the last cycle met a direction op(A) maps to exactly 0
  double longest_row_ = -1.0;      // the most entries of a row (formed where needed)
  std::vector<T*> V_;              // GMRES's basis, sized once
};

// LAPACK's reverse-communication estimator: kase 1 asks for B x, kase 2
// for B^T x (B^H x for complex).
inline void lacn2(blas_int n, double* v, double* x, blas_int* isgn, double& est, blas_int& kase, blas_int* isave) {
  dlacn2_(&n, v, x, isgn, &est, &kase, isave);
}
inline void lacn2(blas_int n, zcomplex* v, zcomplex* x, blas_int*, double& est, blas_int& kase, blas_int* isave) {
  zlacn2_(&n, v, x, &est, &kase, isave);
}

// ||v||_1.
template <class T>
double one_norm(const T* v, std::size_t n) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += magnitude(v[i]);
  return s;
}

// One estimate of ||W^-1 |op(A)^-1| |op(A)| W||_inf with the weights W =
// C times the jitter; w, g, isgn, v and y are n-vectors of the caller's,
// and the estimate's own vectors come from `scratch` where it has them.
template <class T>
ConditionEstimate estimate_with(const CsrRef<T>& A, const double* C, const T* solution, const T* rhs,
                                double omega, const ConditionSolves& s, double* w, double* g, blas_int* isgn, T* v,
                                T* y, const ConditionScratch& scratch) {
  const i32 n = A.n;
  ConditionEstimate out;
  const SparseRows<T> rows{n, A.ia, A.ja, A.a, 1, A.storage == MatvecStorage::mirrored};
  const bool transposed = s.trans != 0 && A.storage != MatvecStorage::mirrored;
  const double threshold = s.threshold > 0.0 ? s.threshold : infinity;
  // The weights: C times a fixed factor in [1, 2) that differs from unknown
  // to unknown (a golden-ratio sequence).
  for (i32 j = 0; j < n; ++j) {
    const double c = C[j];  // C may be w itself: each value is read before it is written
    const double phase = static_cast<double>(j) * 0.6180339887498949;
    w[j] = (c > 0.0 && std::isfinite(c) ? c : 1.0) * (1.0 + (phase - std::floor(phase)));
  }
  // g = |op(A)| w.
  const double* wp = w;
  abs_row_terms(rows, transposed, [wp](const T& v, i32 j) { return magnitude(v) * wp[j]; }, g);
  // The solution's lower bound: kappa_w >= t / (1 + omega + 3 omega t),
  // t = ||W^-1 x||_inf / ||G^-1 b||_inf (the 3 covers omega's rows measured
  // against C rather than W, which differ by the factor in [1, 2)).
  double bound = 0.0;
  if (solution != nullptr && rhs != nullptr) {
    double xs = 0.0, bs = 0.0;
    for (i32 i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      xs = std::max(xs, magnitude(solution[i]) / w[k]);
      if (g[k] > 0.0) bs = std::max(bs, magnitude(rhs[i]) / g[k]);
    }
    if (!std::isfinite(xs)) {
      out.value = infinity;
      out.shown = true;
      return out;
    }
    const double om = std::isfinite(omega) ? std::max(omega, 0.0) : infinity;
    if (bs > 0.0) {
      const double t = xs / bs;
      bound = t / (1.0 + om + 3.0 * om * t);
      if (!std::isfinite(bound)) bound = 0.0;
    }
  }
  out.value = bound;
  if (bound >= threshold) return out;
  // ||W^-1 op(A)^-1 G||_inf is the 1-norm of B = G op(A)^-T W^-1: kase 1
  // asks for B v, kase 2 for B^H v = W^-1 conj(op(A)^-1 conj(G v)).  Every
  // product is itself a lower bound of ||B||_1 (||B v||_1 / ||v||_1, or
  // ||B^H v||_inf / ||v||_inf), so that the estimate stops once one
  // reaches the threshold.
  VectorPool<T> pool(static_cast<std::size_t>(n), scratch);
  T* x = pool.take();
  Solver<T> solver(A, s, w, g, &pool);
  const std::size_t un = static_cast<std::size_t>(n);
  blas_int kase = 0, isave[3] = {0, 0, 0};
  double est = 0.0;
  for (int calls = 0; calls < 20; ++calls) {
    lacn2(n, v, x, isgn, est, kase, isave);
    if (kase == 0) break;
    const bool forward = kase == 2;
    const double in_norm = forward ? largest(x, un) : one_norm(x, un);
    for (i32 i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      x[k] = forward ? conj_of(x[k] * g[k]) : x[k] / w[k];
    }
    const SolveEnd end = solver.solve(!forward, x, y);
    if (end == SolveEnd::failed) {
      out.value = infinity;
      out.shown = true;
      return out;
    }
    if (end == SolveEnd::annihilated) {
      out.value = infinity;
      out.shown = true;
      return out;
    }
    if (end == SolveEnd::unsettled) {
      // A solve that did not settle is no evidence either way: GMRES stalls
      // where v lies partly outside A's range, but also where the factor is
      // too far from A (the rounding of a float factor, more perturbed
      // pivots than its steps remove) for it to make progress.  What was
      // measured before it stands as a lower bound.
      out.value = std::max(out.value, est);
      out.decided = false;
      return out;
    }
    for (i32 i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      x[k] = forward ? conj_of(y[k]) / w[k] : y[k] * g[k];
    }
    const double out_norm = forward ? largest(x, un) : one_norm(x, un);
    if (!std::isfinite(out_norm)) {
      out.value = infinity;
      out.shown = true;
      return out;
    }
    if (in_norm > 0.0) out.value = std::max(out.value, out_norm / in_norm);
    if (out.value >= threshold) return out;
  }
  out.value = std::max(out.value, est);
  if (!std::isfinite(out.value)) out.value = infinity;
  return out;
}

// Weights near the Perron vector of |op(A)^-1| |op(A)|, the column scaling
// for which Skeel's condition is least (its spectral radius): where A is
// nearly singular, op(A)^-1 is about a sum of a few terms v_k u_k^T /
// sigma_k, and the solutions of three right-hand sides, |op(A)| C and the
// same with two patterns of signs that differ from unknown to unknown (so
// that no symmetry of the v_k cancels all three), give |v_k| in any units
// of the columns (y follows them whatever the weights that made its
// right-hand side).  The factor's own solves serve: its largest directions
// are A's near null ones, or those of its perturbed pivots, which GMRES
// then measures.  The sum of their magnitudes, floored at 2^-40 of its
// largest value in the units of C, gives the weights.  Empty where a solve
// fails.
template <class T>
bool perron_weights(const CsrRef<T>& A, const ConditionSolves& s, const std::vector<double>& C, double* g,
                    double* c, T* z, T* y) {
  const i32 n = A.n;
  const std::size_t un = static_cast<std::size_t>(n);
  const SparseRows<T> rows{n, A.ia, A.ja, A.a, 1, A.storage == MatvecStorage::mirrored};
  const bool transposed = s.trans != 0 && A.storage != MatvecStorage::mirrored;
  const double* cp = C.data();
  abs_row_terms(rows, transposed, [cp](const T& v, i32 j) { return magnitude(v) * cp[j]; }, g);
  ConditionSolves direct = s;
  direct.refine = false;
  Solver<T> solver(A, direct, C.data(), g, nullptr);
  std::fill_n(c, un, 0.0);
  for (int k = 0; k < 3; ++k) {
    for (i32 j = 0; j < n; ++j) {
      const double phase = static_cast<double>(j) * (0.7548776662466927 + 0.1 * k);
      const double sign = k == 0 || phase - std::floor(phase) < 0.5 ? 1.0 : -1.0;
      z[j] = T(sign * g[j]);
    }
    if (solver.solve(false, z, y) != SolveEnd::settled) return false;
    for (std::size_t j = 0; j < un; ++j) c[j] += magnitude(y[j]);
  }
  double top = 0.0;
  for (std::size_t j = 0; j < un; ++j) top = std::max(top, c[j] / C[j]);
  if (!(top > 0.0) || !std::isfinite(top)) return false;
  for (std::size_t j = 0; j < un; ++j) c[j] = std::max(c[j], 0x1p-40 * top * C[j]);
  return true;
}

}  // namespace

template <class T>
ConditionEstimate skeel_condition(const CsrRef<T>& A, const std::function<const std::vector<double>&()>& balanced,
                                  const T* solution, const T* rhs, double omega, const ConditionSolves& s,
                                  const ConditionScratch& scratch) {
  const i32 n = A.n;
  if (n <= 0 || A.ia == nullptr) return ConditionEstimate{};
  // The weights, their row sums and the estimator's signs live in the
  // caller's spare vectors where it has them.
  std::vector<double> own_w, own_g;
  std::vector<blas_int> own_signs;
  double* w = scratch.weights;
  double* g = scratch.sums;
  blas_int* isgn = reinterpret_cast<blas_int*>(scratch.signs);
  if (w == nullptr) own_w.resize(static_cast<std::size_t>(n)), w = own_w.data();
  if (g == nullptr) own_g.resize(static_cast<std::size_t>(n)), g = own_g.data();
  if (isgn == nullptr) own_signs.resize(static_cast<std::size_t>(n)), isgn = own_signs.data();
  // Two vectors of n values for the right-hand sides and solutions.
  std::vector<T> own_v, own_y;
  T* v = reinterpret_cast<T*>(scratch.values[0]);
  T* y = reinterpret_cast<T*>(scratch.values[1]);
  if (v == nullptr) own_v.resize(static_cast<std::size_t>(n)), v = own_v.data();
  if (y == nullptr) own_y.resize(static_cast<std::size_t>(n)), y = own_y.data();
  const double threshold = s.threshold > 0.0 ? s.threshold : infinity;
  // Skeel's condition depends on the column scaling, and every scaling
  // gives at least the spectral radius of |op(A)^-1| |op(A)| (the same in
  // any units).  The estimate is taken first with the column scaling of the
  // 1-norm balance (formed already, it moves with the units as far as its
  // sweeps reach their limit), and where that reaches the threshold again
  // with weights near the Perron vector, which follow the units of the
  // columns (a near-zero entry of the balance may inflate the estimate
  // where A is well conditioned, and the Perron weights take three solves):
  // the smaller decides.  A singular A reaches the threshold with both.
  const std::vector<double>& B = balanced();
  if (B.size() < static_cast<std::size_t>(n)) return ConditionEstimate{};
  const ConditionEstimate first = estimate_with(A, B.data(), solution, rhs, omega, s, w, g, isgn, v, y, scratch);
  // Solves that do not settle with these weights will not with others (the
  // factor is the same): nothing more to learn.
  if (!first.decided || first.value < threshold || first.shown) return first;
  // The Perron weights (from the balance) go into w, which the estimate
  // then takes times its jitter in place.
  if (!perron_weights(A, s, B, g, w, v, y)) return first;
  const ConditionEstimate second = estimate_with(A, w, solution, rhs, omega, s, w, g, isgn, v, y, scratch);
  if (!second.decided) return second;
  return second.value < first.value ? second : first;
}

template ConditionEstimate skeel_condition<double>(const CsrRef<double>&,
                                                   const std::function<const std::vector<double>&()>&,
                                                   const double*, const double*, double, const ConditionSolves&,
                                                   const ConditionScratch&);
template ConditionEstimate skeel_condition<std::complex<double>>(
    const CsrRef<std::complex<double>>&, const std::function<const std::vector<double>&()>&,
    const std::complex<double>*, const std::complex<double>*, double, const ConditionSolves&,
    const ConditionScratch&);

}  // namespace velquor
