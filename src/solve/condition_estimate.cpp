// Skeel's condition of the equilibration of op(A), estimated with the
// factor's solves (condition_estimate.hpp).
#include "solve/condition_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <list>
#include <optional>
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

// The thresholds of the estimate.  A GMRES solve settles once its weighted
// residual is at most settled_share / sqrt(n) of its right-hand side's:
// less than the share of v a random vector has along one direction, so
// that what is left cannot hide a direction y needs.  A cycle aims at
// cycle_target of that (the estimate needs the size of y, not its digits).
constexpr double settled_share = 0.25;
constexpr double cycle_target = 0.1;
// A step of GMRES makes progress where stall_steps steps in a row took at
// least a tenth off its residual; a cycle where it took at least half off
// what the cycle before left.  A residual outside A's range does not move.
constexpr double step_progress = 0.9;
constexpr double cycle_progress = 0.5;
// Restarts of GMRES at most.
constexpr int gmres_cycles = 3;
// A residual within this many times the rounding floor of its terms is as
// small as any solve with A makes it.  The floor takes the rounding of a
// row of e entries at sqrt(e + 1) u of its terms, as rounding errors add
// up (the worst case, (e + 1) u, lets a y that stopped growing wherever
// the rounding of its terms covers the residual pass as settled: such a
// y reads at most about 1 / (4 (e + 1) u), 2e13 for the rows of a dense
// 60 x 60, also where A is singular).
constexpr double floor_margin = 4.0;
// LAPACK's estimator asks for about five pairs of products; its reverse
// communication is bounded here.
constexpr int estimator_calls = 20;
// The Perron weights are floored at this share of their largest value in
// the units of the balance: an unknown no solve reached keeps a weight.
constexpr double perron_floor = 0x1p-40;
// The Perron weights' estimate overrules the balance's, at the threshold,
// only below the threshold by more than this factor: the rounding of a
// zero pivot moves an estimate between about 1 / (8 u) and 1 / (50 u).
constexpr double perron_margin = 16.0;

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

template <class T>
double one_norm(const T* v, std::size_t n) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += magnitude(v[i]);
  return s;
}

template <class T>
double two_norm(const T* v, std::size_t n) {
  long double s = 0.0L;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<long double>(magnitude(v[i])) * magnitude(v[i]);
  return static_cast<double>(std::sqrt(s));
}

// The unknowns' weights W = C times a fixed factor in [1, 2) that differs
// from unknown to unknown (a golden-ratio sequence), so that no symmetry
// of A keeps the estimator's vectors in its range; formed where they are
// read, so that the estimate keeps C alone.  An entry of C that is not
// positive and finite counts as 1.
class Weights {
 public:
  explicit Weights(const double* C) : C_(C) {}
  double operator[](std::size_t j) const {
    const double c = C_[j];
    const double phase = static_cast<double>(j) * 0.6180339887498949;
    return (c > 0.0 && std::isfinite(c) ? c : 1.0) * (1.0 + (phase - std::floor(phase)));
  }

 private:
  const double* C_;
};

// Vectors of n values for the estimate: the caller's free vectors of n
// doubles where a value is a double, else room of its own.
template <class T>
class VectorPool {
 public:
  VectorPool(std::size_t n, std::initializer_list<double*> lent) : n_(n) {
    if constexpr (!is_complex_v<T>) {
      for (double* v : lent)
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

// How one solve of the estimate ended (EstimateEnd's causes).
enum class SolveEnd {
  settled,      ///< y solves the system (to the factor's rounding, or GMRES brought its residual down)
  null_vector,  ///< GMRES met a direction y of the factor's solves that op(A) maps to exactly 0
  unsettled,    ///< GMRES could not bring the residual down within its steps
  overflow,     ///< the factor's solve failed or gave values that are not finite
};

// The operators of a solve: the factor's solves and the products with A,
// with op(A) or, `flipped`, its transpose (not conjugated), and the
// weights of the rows of each.
template <class T>
class Operators {
 public:
  /// w: the unknowns' weights, g = |op(A)| w: the rows of a solve with
  /// op(A) are weighed by 1/g_i, those of its transpose (op(A)'s columns)
  /// by w_j, so that both residuals are measured in their rows' own units.
  Operators(const CsrRef<T>& A, const ConditionSolves& s, Weights w, const double* g)
      : A_(A), s_(s), n_(A.n), w_(w), g_(g) {}

  double weight(bool flipped, std::size_t i) const {
    if (flipped) return w_[i];
    return g_[i] > 0.0 ? 1.0 / g_[i] : 1.0;
  }

  // y = A_f^-1 v with the call's op, or its transpose; v is read as the
  // solve's right-hand side (and conjugated in place for the transpose of
  // a Hermitian matrix).  False where the solve failed or gave values that
  // are not finite.
  bool factor_solve(bool flipped, T* v, T* y) const {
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

  // out = op(A) y, or op(A)^T y (y conjugated and back in place for the
  // transpose of a Hermitian matrix).
  void product(bool flipped, T* y, T* out) const {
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

  // ||W f||_2 for the rounding floor f_i = sqrt(e + 1) u (|op(A)| |y|)_i +
  // u |v_i| of the residual of y (op(A)^T with `flipped`), e the most
  // entries of a row of the storage (formed once), |op(A)| |y| in `work`
  // (n values).
  double rounding_floor(bool flipped, const T* y, const T* v, T* work) {
    const bool mirrored = A_.storage == MatvecStorage::mirrored;
    const bool transposed = (flipped && !mirrored) ? s_.trans == 0 : (s_.trans != 0 && !mirrored);
    const SparseRows<T> rows{n_, A_.ia, A_.ja, A_.a, 1, mirrored};
    if (longest_row_ < 0.0) {
      i64 most = 0;
      for (i32 i = 0; i < n_; ++i) most = std::max<i64>(most, A_.ia[i + 1] - A_.ia[i]);
      // A mirrored row holds its column too.
      longest_row_ = static_cast<double>(mirrored ? 2 * most : most);
    }
    double* ay = reinterpret_cast<double*>(work);  // n doubles fit in n values
    abs_row_terms(rows, transposed, [y](const T& e, i32 j) { return magnitude(e) * magnitude(y[j]); }, ay);
    long double sum = 0.0L;
    constexpr double u = 0x1p-53;
    for (i32 i = 0; i < n_; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const double f = (std::sqrt(longest_row_ + 1.0) * u * ay[k] + u * magnitude(v[k])) * weight(flipped, k);
      sum += static_cast<long double>(f) * f;
    }
    return static_cast<double>(std::sqrt(sum));
  }

  i32 n() const { return n_; }
  const ConditionSolves& settings() const { return s_; }

 private:
  const CsrRef<T>& A_;
  const ConditionSolves& s_;
  const i32 n_;
  Weights w_;
  const double* g_;
  double longest_row_ = -1.0;  // the most entries of a row (formed where needed)
};

// One cycle of GMRES(m) on op(A) preconditioned by the factor on the
// right, its rows weighed in their own units: V[k+1] = W op(A) A_f^-1
// W^-1 V[k], Hessenberg columns reduced by Givens rotations as they come.
// Only the basis is kept: the correction A_f^-1 W^-1 V c takes one more
// solve instead of m stored directions.  Basis and Hessenberg are sized
// by the first cycle and reused by every later one.
template <class T>
class GmresCycle {
 public:
  enum class End { done, null_vector, overflow };

  GmresCycle(Operators<T>& ops, VectorPool<T>& pool) : ops_(ops), pool_(pool) {}

  /// One cycle from the weighted residual in r (until its own residual is
  /// at most `target`); leaves the cycle's correction of y (unweighted) in
  /// r.  The basis's last vector is free once a cycle has ended.
  End run(bool flipped, T* r, double target) {
    size_once();
    const std::size_t n = static_cast<std::size_t>(ops_.n());
    const double beta = two_norm(r, n);
    if (!std::isfinite(beta)) return End::overflow;
    if (beta == 0.0) return End::done;
    for (std::size_t i = 0; i < n; ++i) V_[0][i] = r[i] / beta;
    std::fill(g_.begin(), g_.end(), T(0));
    g_[0] = T(beta);
    res_[0] = beta;
    const int stall = std::max(ops_.settings().stall_steps, 1);
    int k = 0;
    for (; k < m_; ++k) {
      const End step = arnoldi_step(flipped, k, r);
      if (step == End::overflow) return step;
      if (step == End::null_vector) {
        null_vector_ = true;
        break;
      }
      if (!(rotated_ > 0.0)) break;
      // Converged, or stalled: over the last `stall` steps the residual
      // fell by less than a tenth.
      const std::size_t K = static_cast<std::size_t>(k);
      const bool stalled =
          k + 1 >= stall && res_[K + 1] > step_progress * res_[K + 1 - static_cast<std::size_t>(stall)];
      if (last_norm_ == 0.0 || res_[K + 1] <= target || stalled) {
        ++k;
        break;
      }
    }
    return correction(flipped, k, r) ? End::done : End::overflow;
  }

  /// Whether the last cycle met a direction op(A) maps to exactly 0.
  bool met_null_vector() const { return null_vector_; }
  /// The basis's last vector, free between cycles.
  T* spare() { return V_.back(); }

 private:
  void size_once() {
    null_vector_ = false;
    if (!V_.empty()) return;
    const std::size_t n = static_cast<std::size_t>(ops_.n());
    // At most max_steps steps, m + 1 basis vectors within basis_bytes, and
    // at least 2 steps.
    const std::size_t per_vector = sizeof(T) * std::max<std::size_t>(n, 1);
    const std::size_t room =
        static_cast<std::size_t>(std::max<i64>(ops_.settings().basis_bytes, 0)) / per_vector;
    m_ = static_cast<int>(std::min(
        {static_cast<std::size_t>(std::max(ops_.settings().max_steps, 2)), n, std::max<std::size_t>(room, 3) - 1}));
    const std::size_t m = static_cast<std::size_t>(m_);
    for (std::size_t j = 0; j <= m; ++j) V_.push_back(pool_.take());
    H_.assign(m, std::vector<T>(m + 1));
    cs_.assign(m, 0.0);
    sn_.assign(m, T(0));
    g_.assign(m + 1, T(0));
    res_.assign(m + 1, 0.0);
    c_.assign(m, T(0));
  }

  // Step k: V[k+1] orthogonalized against the basis (modified
  // Gram-Schmidt), column k of H rotated; `z` takes the factor's solve.
  // null_vector where op(A) maps z = A_f^-1 W^-1 V[k] != 0 to exactly 0:
  // op(A) + E with |E| <= n u |op(A)| holds z in its null space, and what
  // is left of v cannot be removed by any step.
  End arnoldi_step(bool flipped, int k, T* z) {
    const std::size_t n = static_cast<std::size_t>(ops_.n());
    const std::size_t K = static_cast<std::size_t>(k);
    T* next = V_[K + 1];
    // The solve's right-hand side formed in V[k+1] itself.
    for (std::size_t i = 0; i < n; ++i) next[i] = V_[K][i] / ops_.weight(flipped, i);
    if (!ops_.factor_solve(flipped, next, z)) return End::overflow;
    ops_.product(flipped, z, next);
    for (std::size_t i = 0; i < n; ++i) next[i] *= ops_.weight(flipped, i);
    if (std::all_of(next, next + n, [](const T& e) { return e == T(0); }) &&
        std::any_of(z, z + n, [](const T& e) { return e != T(0); }))
      return End::null_vector;
    std::vector<T>& h = H_[K];
    for (std::size_t i = 0; i <= K; ++i) {
      T dot = T(0);
      for (std::size_t t = 0; t < n; ++t) dot += conj_of(V_[i][t]) * next[t];
      for (std::size_t t = 0; t < n; ++t) next[t] -= dot * V_[i][t];
      h[i] = dot;
    }
    last_norm_ = two_norm(next, n);
    if (!std::isfinite(last_norm_)) return End::overflow;
    h[K + 1] = T(last_norm_);
    if (last_norm_ > 0.0)
      for (std::size_t t = 0; t < n; ++t) next[t] /= last_norm_;
    rotate(K);
    return End::done;
  }

  // The earlier rotations on column k of H, then a new one that clears
  // H(k+1, k); res_[k+1] the cycle's residual after step k (rotated_: the
  // new diagonal entry, 0 where the column vanished).
  void rotate(std::size_t K) {
    std::vector<T>& h = H_[K];
    for (std::size_t i = 0; i < K; ++i) {
      const T a = h[i], b = h[i + 1];
      h[i] = cs_[i] * a + sn_[i] * b;
      h[i + 1] = -conj_of(sn_[i]) * a + cs_[i] * b;
    }
    const T a = h[K];
    const double ma = magnitude(a);
    rotated_ = std::hypot(ma, last_norm_);
    if (!(rotated_ > 0.0)) return;
    cs_[K] = ma / rotated_;
    sn_[K] = ma > 0.0 ? (a / ma) * (last_norm_ / rotated_) : T(1);
    h[K] = ma > 0.0 ? (a / ma) * rotated_ : T(rotated_);
    h[K + 1] = T(0);
    g_[K + 1] = -conj_of(sn_[K]) * g_[K];
    g_[K] = cs_[K] * g_[K];
    res_[K + 1] = magnitude(g_[K + 1]);
  }

  // c = H^-1 g by back substitution on the triangle of k columns, then the
  // correction A_f^-1 W^-1 (V c) into r (V c formed in V[k], which c does
  // not read).  False where a diagonal entry vanished or the solve failed.
  bool correction(bool flipped, int k, T* r) {
    const std::size_t n = static_cast<std::size_t>(ops_.n());
    const std::size_t kk = static_cast<std::size_t>(k);
    for (std::size_t i = kk; i-- > 0;) {
      T t = g_[i];
      for (std::size_t j = i + 1; j < kk; ++j) t -= H_[j][i] * c_[j];
      if (!(magnitude(H_[i][i]) > 0.0)) return false;
      c_[i] = t / H_[i][i];
    }
    T* sum = V_[kk];
    std::fill(sum, sum + n, T(0));
    for (std::size_t j = 0; j < kk; ++j)
      for (std::size_t t = 0; t < n; ++t) sum[t] += V_[j][t] * c_[j];
    for (std::size_t i = 0; i < n; ++i) sum[i] /= ops_.weight(flipped, i);
    return ops_.factor_solve(flipped, sum, r);
  }

  Operators<T>& ops_;
  VectorPool<T>& pool_;
  int m_ = 0;
  std::vector<T*> V_;
  std::vector<std::vector<T>> H_;
  std::vector<double> cs_, res_;
  std::vector<T> sn_, g_, c_;
  double last_norm_ = 0.0;  // ||V[k+1]|| of the last step before it was normalized
  double rotated_ = 0.0;    // the last rotated diagonal entry
  bool null_vector_ = false;
};

// Solves with op(A) and its transpose; where the factor is not A's, each
// solve runs GMRES on A preconditioned by the factor.
template <class T>
class Solver {
 public:
  /// pool: where the GMRES vectors come from (null for the factor's solves
  /// alone).
  Solver(const CsrRef<T>& A, const ConditionSolves& s, Weights w, const double* g, VectorPool<T>* pool)
      : ops_(A, s, w, g) {
    if (s.refine) {
      r_ = pool->take();
      gmres_.emplace(ops_, *pool);
    }
  }

  /// y = op(A)^-1 v, or op(A)^-T v (not conjugated) with `flipped`; v may
  /// be changed where the factor is A's to rounding (its one solve reads it
  /// as its work).
  ///
  /// Where the factor is not A's, y comes from GMRES started from 0: a
  /// perturbed pivot or the rounding of a float factor moves a few
  /// eigenvalues of A A_f^-1 away from 1, which GMRES removes in as many
  /// steps where plain refinement would contract slowly or not at all.
  /// Where A is singular to working precision (v outside its range) no
  /// step reduces the part of v outside the range: the solve settles only
  /// where GMRES brought the weighted residual below settled_share /
  /// sqrt(n) of v's, or to floor_margin times the rounding of its terms,
  /// where no solve with A gets further: y then solves a system within
  /// rounding of A's, and its size is what the estimate needs.  A y that
  /// grows along a near null vector while the residual stays stops at
  /// about 1 / (4 sqrt(e + 1) u) of v, where its floor covers the residual.
  SolveEnd solve(bool flipped, T* v, T* y) {
    if (!gmres_) return ops_.factor_solve(flipped, v, y) ? SolveEnd::settled : SolveEnd::overflow;
    const std::size_t n = static_cast<std::size_t>(ops_.n());
    for (std::size_t i = 0; i < n; ++i) r_[i] = v[i] * ops_.weight(flipped, i), y[i] = T(0);
    const double beta = two_norm(r_, n);
    if (!std::isfinite(beta)) return SolveEnd::overflow;
    if (beta == 0.0) return SolveEnd::settled;
    const double settled = settled_share / std::sqrt(static_cast<double>(n)) * beta;
    double left = beta;
    bool null_vector = false;
    GmresCycle<T>& gmres = *gmres_;
    for (int cycle = 0; cycle < gmres_cycles; ++cycle) {
      if (gmres.run(flipped, r_, cycle_target * settled) == GmresCycle<T>::End::overflow) return SolveEnd::overflow;
      null_vector = null_vector || gmres.met_null_vector();
      for (std::size_t i = 0; i < n; ++i) y[i] += r_[i];
      // The weighted residual of y itself (GMRES's own figure drifts), in
      // the basis's last vector while r_ keeps the correction.
      T* t = gmres.spare();
      ops_.product(flipped, y, t);
      for (std::size_t i = 0; i < n; ++i) t[i] = (v[i] - t[i]) * ops_.weight(flipped, i);
      const double now = two_norm(t, n);
      // GMRES never leaves more residual than it started from: where it
      // does, rounding broke its basis (y grew along a direction the factor
      // cannot tell from a null vector), and the cycle's correction is
      // taken back.
      if (!(now <= left)) {
        for (std::size_t i = 0; i < n; ++i) y[i] -= r_[i];
        break;
      }
      const bool stalled = now > cycle_progress * left;
      left = now;
      std::copy(t, t + n, r_);
      if (left <= settled || stalled) break;
    }
    if (left <= settled) return SolveEnd::settled;
    if (null_vector) return SolveEnd::null_vector;
    return left <= floor_margin * ops_.rounding_floor(flipped, y, v, gmres.spare()) ? SolveEnd::settled
                                                                                   : SolveEnd::unsettled;
  }

 private:
  Operators<T> ops_;
  T* r_ = nullptr;                   // GMRES's residual (or correction)
  std::optional<GmresCycle<T>> gmres_;  // where the factor is not A's
};

// LAPACK's reverse-communication estimator: kase 1 asks for B x, kase 2
// for B^T x (B^H x for complex).
inline void lacn2(blas_int n, double* v, double* x, blas_int* isgn, double& est, blas_int& kase, blas_int* isave) {
  dlacn2_(&n, v, x, isgn, &est, &kase, isave);
}
inline void lacn2(blas_int n, zcomplex* v, zcomplex* x, blas_int*, double& est, blas_int& kase, blas_int* isave) {
  zlacn2_(&n, v, x, &est, &kase, isave);
}

// The vectors of one estimate: g = |op(A)| w, the estimator's signs, its
// right-hand sides v and solutions y (n each).
template <class T>
struct EstimateVectors {
  double* g;
  blas_int* signs;
  T* v;
  T* y;
};

// g = |op(A)| w.
template <class T>
void weighted_sums(const CsrRef<T>& A, i32 trans, const Weights& w, double* g) {
  const SparseRows<T> rows{A.n, A.ia, A.ja, A.a, 1, A.storage == MatvecStorage::mirrored};
  const bool transposed = trans != 0 && A.storage != MatvecStorage::mirrored;
  abs_row_terms(rows, transposed, [&w](const T& v, i32 j) { return magnitude(v) * w[static_cast<std::size_t>(j)]; },
                g);
}

// The solution's lower bound: kappa_w >= t / (1 + omega + 3 omega t),
// t = ||W^-1 x||_inf / ||G^-1 b||_inf (the 3 covers omega's rows measured
// against C rather than W, which differ by the factor in [1, 2)); 0 where
// there is no solution, or it is not finite.
template <class T>
double solution_bound(i32 n, const T* x, const T* b, double omega, const Weights& w, const double* g) {
  if (x == nullptr || b == nullptr) return 0.0;
  double xs = 0.0, bs = 0.0;
  for (i32 i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    xs = std::max(xs, magnitude(x[i]) / w[k]);
    if (g[k] > 0.0) bs = std::max(bs, magnitude(b[i]) / g[k]);
  }
  if (!std::isfinite(xs) || !(bs > 0.0)) return 0.0;
  const double om = std::isfinite(omega) ? std::max(omega, 0.0) : infinity;
  const double t = xs / bs;
  const double bound = t / (1.0 + om + 3.0 * om * t);
  return std::isfinite(bound) ? bound : 0.0;
}

// LAPACK's estimate of ||W^-1 op(A)^-1 G||_inf, the 1-norm of
// B = G op(A)^-T W^-1: kase 1 asks for B v, kase 2 for
// B^H v = W^-1 conj(op(A)^-1 conj(G v)).  Every product is itself a lower
// bound of ||B||_1 (||B v||_1 / ||v||_1, or ||B^H v||_inf / ||v||_inf), so
// that the estimate stops once one reaches the threshold; `out` holds the
// solution's bound on entry.
template <class T>
void estimate_by_solves(i32 n, Solver<T>& solver, const Weights& w, const EstimateVectors<T>& e, T* x,
                        double threshold, ConditionEstimate& out) {
  const std::size_t un = static_cast<std::size_t>(n);
  blas_int kase = 0, isave[3] = {0, 0, 0};
  double est = 0.0;
  for (int calls = 0; calls < estimator_calls; ++calls) {
    lacn2(n, e.v, x, e.signs, est, kase, isave);
    if (kase == 0) break;
    const bool forward = kase == 2;
    const double in_norm = forward ? largest(x, un) : one_norm(x, un);
    for (std::size_t k = 0; k < un; ++k) x[k] = forward ? conj_of(x[k] * e.g[k]) : x[k] / w[k];
    const SolveEnd end = solver.solve(!forward, x, e.y);
    if (end != SolveEnd::settled) {
      // What was measured before a solve that did not settle stands as a
      // lower bound, and nothing more is known.
      out.end = end == SolveEnd::null_vector ? EstimateEnd::null_vector
                : end == SolveEnd::overflow  ? EstimateEnd::overflow
                                             : EstimateEnd::unsettled;
      out.value = out.end == EstimateEnd::unsettled ? std::max(out.value, est) : infinity;
      return;
    }
    for (std::size_t k = 0; k < un; ++k) x[k] = forward ? conj_of(e.y[k]) / w[k] : e.y[k] * e.g[k];
    const double out_norm = forward ? largest(x, un) : one_norm(x, un);
    if (!std::isfinite(out_norm)) {
      out.end = EstimateEnd::overflow;
      out.value = infinity;
      return;
    }
    if (in_norm > 0.0) out.value = std::max(out.value, out_norm / in_norm);
    if (out.value >= threshold) return;
  }
  out.value = std::max(out.value, est);
  if (!std::isfinite(out.value)) out.value = infinity;
}

// One estimate of ||W^-1 |op(A)^-1| |op(A)| W||_inf with the weights W of
// the column factors C; its own vectors come from `pool`.
template <class T>
ConditionEstimate estimate_with(const CsrRef<T>& A, const double* C, const T* solution, const T* rhs,
                                double omega, const ConditionSolves& s, const EstimateVectors<T>& e,
                                VectorPool<T>& pool) {
  const i32 n = A.n;
  const double threshold = s.threshold > 0.0 ? s.threshold : infinity;
  const Weights w(C);
  weighted_sums(A, s.trans, w, e.g);
  ConditionEstimate out;
  out.value = solution_bound(n, solution, rhs, omega, w, e.g);
  if (out.value >= threshold) return out;
  T* x = pool.take();
  Solver<T> solver(A, s, w, e.g, &pool);
  estimate_by_solves(n, solver, w, e, x, threshold, out);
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
// then measures.  The sum of their magnitudes, floored at perron_floor of
// its largest value in the units of C, gives the weights, in c.  False
// where a solve fails.
template <class T>
bool perron_weights(const CsrRef<T>& A, const ConditionSolves& s, const std::vector<double>& C,
                    const EstimateVectors<T>& e, double* c) {
  const i32 n = A.n;
  const std::size_t un = static_cast<std::size_t>(n);
  const SparseRows<T> rows{n, A.ia, A.ja, A.a, 1, A.storage == MatvecStorage::mirrored};
  const bool transposed = s.trans != 0 && A.storage != MatvecStorage::mirrored;
  const double* cp = C.data();
  abs_row_terms(rows, transposed, [cp](const T& v, i32 j) { return magnitude(v) * cp[j]; }, e.g);
  ConditionSolves direct = s;
  direct.refine = false;
  Solver<T> solver(A, direct, Weights(C.data()), e.g, nullptr);
  std::fill_n(c, un, 0.0);
  for (int k = 0; k < 3; ++k) {
    for (i32 j = 0; j < n; ++j) {
      const double phase = static_cast<double>(j) * (0.7548776662466927 + 0.1 * k);
      const double sign = k == 0 || phase - std::floor(phase) < 0.5 ? 1.0 : -1.0;
      e.v[j] = T(sign * e.g[j]);
    }
    if (solver.solve(false, e.v, e.y) != SolveEnd::settled) return false;
    for (std::size_t j = 0; j < un; ++j) c[j] += magnitude(e.y[j]);
  }
  double top = 0.0;
  for (std::size_t j = 0; j < un; ++j) top = std::max(top, c[j] / C[j]);
  if (!(top > 0.0) || !std::isfinite(top)) return false;
  for (std::size_t j = 0; j < un; ++j) c[j] = std::max(c[j], perron_floor * top * C[j]);
  return true;
}

// Which of the balance's estimate (first) and the Perron weights' (second)
// decides: the second only where its solves settled and it lies below the
// threshold by more than perron_margin (condition_estimate.hpp).
ConditionEstimate deciding(const ConditionEstimate& first, const ConditionEstimate& second, double threshold) {
  const bool overrules = second.end == EstimateEnd::measured && second.value * perron_margin < threshold;
  return overrules ? second : first;
}

// The caller's vectors where it lends them, else the owner's.
template <class T>
T* lent_or_own(double* lent, std::vector<T>& own, std::size_t n) {
  if (lent != nullptr) return reinterpret_cast<T*>(lent);
  own.resize(n);
  return own.data();
}

}  // namespace

template <class T>
ConditionEstimate skeel_condition(const CsrRef<T>& A, const std::function<const std::vector<double>&()>& balanced,
                                  const T* solution, const T* rhs, double omega, const ConditionSolves& s,
                                  const ConditionScratch& scratch) {
  const i32 n = A.n;
  if (n <= 0 || A.ia == nullptr) return ConditionEstimate{};
  const std::size_t un = static_cast<std::size_t>(n);
  std::vector<double> own_g, own_perron;
  std::vector<blas_int> signs;  // only the real estimator reads them
  if constexpr (!is_complex_v<T>) signs.resize(un);
  std::vector<T> own_v, own_y;
  const EstimateVectors<T> e{lent_or_own(scratch.sums, own_g, un), signs.data(), lent_or_own(scratch.rhs, own_v, un),
                             lent_or_own(scratch.solution, own_y, un)};
  const double threshold = s.threshold > 0.0 ? s.threshold : infinity;
  // Skeel's condition depends on the column scaling, and every scaling
  // gives at least the spectral radius of |op(A)^-1| |op(A)| (the same in
  // any units).  The estimate is taken first with the column scaling of the
  // 1-norm balance (formed already, it moves with the units as far as its
  // sweeps reach their limit), and where that measures the threshold or
  // more, again with weights near the Perron vector (three solves), which
  // follow the units of the columns: a near-zero entry of the balance may
  // inflate the estimate where A is well conditioned.  The vector of the
  // Perron weights serves the first estimate as room.
  const std::vector<double>& B = balanced();
  if (B.size() < un) return ConditionEstimate{};
  const auto& m = scratch.more;
  ConditionEstimate first;
  {
    VectorPool<T> pool(un, {m[0], m[1], m[2], m[3], scratch.perron});
    first = estimate_with(A, B.data(), solution, rhs, omega, s, e, pool);
  }
  if (first.end != EstimateEnd::measured || first.value < threshold) return first;
  double* c = lent_or_own(scratch.perron, own_perron, un);
  if (!perron_weights(A, s, B, e, c)) return first;
  VectorPool<T> pool(un, {m[0], m[1], m[2], m[3]});
  const ConditionEstimate second = estimate_with(A, c, solution, rhs, omega, s, e, pool);
  return deciding(first, second, threshold);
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
