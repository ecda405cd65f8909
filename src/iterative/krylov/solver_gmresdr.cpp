// GMRES with deflated restarting, GMRES-DR(m, k): right-preconditioned GMRES
// that carries k = 20 harmonic Ritz vectors (those of smallest modulus) from
// one cycle into the next, so that the small eigenvalues that stall
// restarted GMRES are deflated.
//
// The run works on A M^-1 u = b: the caller's x holds u during the run (its
// content on entry is the starting u) and receives x = M^-1 u at the end.
// Residuals are b - A M^-1 u relative to ||b||.
//
// Storage is column-major (dm): the basis V (n x (m+1)), the Hessenberg
// matrix H (kept unrotated for the harmonic Ritz problem), its reduced copy
// R (the triangular factor of the small least-squares problem), the
// harmonic Ritz basis P and the eigenvectors E.  A restart computes, with
// LAPACK on the small matrices:
//   f = H_m^-T e_m,  G = H_m + h^2 f e_m^T  (h = H(m+1, m)),
//   the eigenpairs of G, sorted by modulus (conjugate pairs together),
//   P = orth[eigenvectors of the k smallest; (f, -1/h)],
//   H_new = P^T H P,  V := V P (through the QR factorization of P),
//   g = Q^T V^T r with H_new = Q R.
// When one of these steps fails (a singular H_m, an eigensolver or QR
// failure, eigenvectors that do not span k directions, non-finite values)
// the restart goes on without deflation: a plain GMRES restart from the
// current iterate.
#include <algorithm>
#include <climits>
#include <cmath>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/dense/vant_dm.hpp"
#include "iterative/krylov/vant_gmres.hpp"
#include "common/blas_lapack.hpp"
#include "common/threads.hpp"

#define VANT_SOURCE "src/iterative/krylov/solver_gmresdr.cpp"

namespace velquor::vant {

namespace {

constexpr int kept_vectors = 20;

vec view(double* values, std::uint32_t n) {
  vec v{};
  v.n = n;
  v.v = values;
  return v;
}

/// out := M^-1 in, out zeroed first (see solver_gmres.cpp).
void apply_precon(vec* out, Precon* P, vec* in) {
  krylov::zero(out);
  vant::precon_solve(out, P, in);
}

bool finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

/// The state of one run.
class GmresDR {
 public:
  GmresDR(smat* A, Precon* P, vec* b, vec* u, int m, int k)
      : A_(A), P_(P), b_(b), u_(u), n_(static_cast<int>(u->n)), m_(m), k_(k) {
    V_.reset(vant::dm_new(n_, m_ + 1));
    H_.reset(vant::dm_new(m_ + 1, m_));
    R_.reset(vant::dm_new(m_ + 1, m_));
    Hm_.reset(vant::dm_new(m_, m_));
    G_.reset(vant::dm_new(m_, m_));
    E_.reset(vant::dm_new(m_, m_));
    Pk_.reset(vant::dm_new(m_ + 1, k_ + 1));
    Pqr_.reset(vant::dm_new(m_ + 1, k_ + 1));
    T1_.reset(vant::dm_new(m_ + 1, k_ + 1));
    Hnew_.reset(vant::dm_new(k_ + 1, k_ + 1));
    Qfac_.reset(vant::dm_new(k_ + 1, k_ + 1));
    const std::size_t small = static_cast<std::size_t>(m_) + 1;
    g_ = buffer_zero<double>(small);
    y_ = buffer_zero<double>(small);
    c_ = buffer_zero<double>(small);
    s_ = buffer_zero<double>(small);
    tau_ = buffer_zero<double>(small);
    tauq_ = buffer_zero<double>(small);
    mag_ = buffer_zero<double>(small);
    order_ = buffer_zero<std::int32_t>(small);
    f_ = VecPtr(vant::vec_new_zero(static_cast<std::uint32_t>(m_), 0));
    z_ = VecPtr(krylov::like(u));
    r_ = VecPtr(krylov::like(u));
    lwork_ = workspace_size();
    work_ = buffer<double>(static_cast<std::size_t>(lwork_));
  }

  vec column(int j) { return view(dm_col(V_.get(), j), static_cast<std::uint32_t>(n_)); }

  /// r := b - A M^-1 u.
  void true_residual(vec* r) {
    apply_precon(z_.get(), P_, u_);
    vant::smat_calc_residual(r, A_, z_.get(), b_);
  }

  /// Starts a cycle without kept vectors from the residual in column 0 of
  /// V; returns its norm.
  double start_plain() {
    vec v0 = column(0);
    const double beta = krylov::norm(&v0);
    if (beta > 0.0 && std::isfinite(beta)) krylov::scaled_copy(&v0, 1.0 / beta, &v0);
    std::fill(g_.get(), g_.get() + m_ + 1, 0.0);
    g_[0] = beta;
    vant::dm_set(H_.get(), 0.0);
    vant::dm_set(R_.get(), 0.0);
    s_kept_ = 0;
    return beta;
  }

  /// One Arnoldi step writing column j + 1 of V and column j of H and R,
  /// with the reduction of R's column; returns h_{j+1,j}.
  double arnoldi(int j) {
    vec vj = column(j), w = column(j + 1);
    apply_precon(z_.get(), P_, &vj);
    vant::smat_vecmul(&w, A_, z_.get());
    double* rc = dm_col(R_.get(), j);
    std::fill(rc, rc + m_ + 1, 0.0);
    vant::dm_orthogonalise_column(V_.get(), j + 1, rc, 2);
    const double hn = krylov::norm(&w);
    if (hn > 0.0 && std::isfinite(hn)) krylov::scaled_copy(&w, 1.0 / hn, &w);
    rc[j + 1] = hn;
    std::copy(rc, rc + j + 2, dm_col(H_.get(), j));
    reduce_column(j, hn);
    return hn;
  }

  void reduce_column(int j, double hn) {
    double* rc = dm_col(R_.get(), j);
    const blas_int one = 1;
    if (s_kept_ > 0) {
      // Q^T of the restart's QR factorization on the kept rows.
      const char side = 'L', trans = 'T';
      const blas_int rows = s_kept_ + 1, cols = 1, kk = s_kept_, ldq = Qfac_->lda, ldc = m_ + 1, lw = lwork_;
      blas_int info = 0;
      dormqr_(&side, &trans, &rows, &cols, &kk, Qfac_->a, &ldq, tauq_.get(), rc, &ldc, work_.get(), &lw, &info, 1,
              1);
    }
    for (int i = s_kept_; i < j; ++i) dlartv_(&one, &rc[i], &one, &rc[i + 1], &one, &c_[i], &s_[i], &one);
    double r = 0.0;
    dlartg_(&rc[j], &hn, &c_[j], &s_[j], &r);
    rc[j] = r;
    rc[j + 1] = 0.0;
    g_[j + 1] = 0.0;
    dlartv_(&one, &g_[j], &one, &g_[j + 1], &one, &c_[j], &s_[j], &one);
  }

  /// u := u + V_cols R^-1 g over the first cols columns (columns after a
  /// zero diagonal entry of R take no part).
  void update(int cols) { update_into(u_, cols); }

  /// out := u + V_cols R^-1 g (out may be u itself).
  void update_into(vec* out, int cols) {
    if (out != u_) krylov::copy(out, u_);
    int used = 0;
    while (used < cols && dm_col(R_.get(), used)[used] != 0.0) ++used;
    if (used == 0) return;
    std::copy(g_.get(), g_.get() + used, y_.get());
    const char uplo = 'U', trans = 'N', diag = 'N';
    const blas_int nn = used, ldr = R_->lda, one = 1;
    dtrsv_(&uplo, &trans, &diag, &nn, R_->a, &ldr, y_.get(), &one, 1, 1, 1);
    const char op = 'N';
    const blas_int rows = n_, ldv = V_->lda;
    const double alpha = 1.0, beta = 1.0;
    dgemv_(&op, &rows, &nn, &alpha, V_->a, &ldv, y_.get(), &one, &beta, out->v, &one, 1);
  }

  /// r := b - A M^-1 w for a candidate w of u; z_ receives M^-1 w.
  void residual_of(vec* w, vec* r) {
    apply_precon(z_.get(), P_, w);
    vant::smat_calc_residual(r, A_, z_.get(), b_);
  }

  /// The deflated restart after a full cycle (u already updated).  Returns
  /// the number of kept vectors, or -1 when a step failed (`why` says which).
  int deflate(const char*& why) {
    dm* H = H_.get();
    const double h = dm_col(H, m_ - 1)[m_];
    if (k_ < 1 || !(h != 0.0) || !std::isfinite(h)) {
      why = "no room or no last Hessenberg entry";
      return -1;
    }
    // f = H_m^-T e_m on a copy of the leading m x m part.
    vant::dm_copy_sub_matrix(H, Hm_.get(), m_, m_, 0, 0);
    vant::vec_clear(f_.get());
    f_->v[m_ - 1] = 1.0;
    if (vant::dm_solve_vec(Hm_.get(), f_.get(), 'T') != 0 || !finite(f_->v, m_)) {
      why = "H_m is singular";
      return -1;
    }
    // Harmonic Ritz values: eigenpairs of H_m + h^2 f e_m^T.
    vant::dm_copy_sub_matrix(H, G_.get(), m_, m_, 0, 0);
    double* last = dm_col(G_.get(), m_ - 1);
    for (int i = 0; i < m_; ++i) last[i] += h * h * f_->v[i];
    {
      const char jobvl = 'N', jobvr = 'V';
      const blas_int nn = m_, lda = G_->lda, ldvl = 1, ldvr = E_->lda, lw = lwork_;
      blas_int info = 0;
      double vl = 0.0;
      dgeev_(&jobvl, &jobvr, &nn, G_->a, &lda, c_.get(), s_.get(), &vl, &ldvl, E_->a, &ldvr, work_.get(), &lw,
             &info, 1, 1);
      if (info != 0 || !finite(c_.get(), m_) || !finite(s_.get(), m_)) {
        why = "the eigenvalue computation";
        return -1;
      }
    }
    vant::ant_sort_eigenvalues(c_.get(), s_.get(), mag_.get(), order_.get(), m_);
    int kk = k_;
    if (s_[order_[kk - 1]] > 0.0) --kk;  // keep a conjugate pair together
    if (kk < 1) {
      why = "no harmonic Ritz vector to keep";
      return -1;
    }
    // P: the kk eigenvectors (zero last entry), orthonormalised, and (f, -1/h).
    dm* P = Pk_.get();
    P->m = m_ + 1;
    P->n = kk;
    for (int t = 0; t < kk; ++t) {
      double* pc = dm_col(P, t);
      std::copy(dm_col(E_.get(), order_[t]), dm_col(E_.get(), order_[t]) + m_, pc);
      pc[m_] = 0.0;
    }
    vant::dm_orthonormalise(P);
    for (int t = 0; t < kk; ++t) {
      const double* pc = dm_col(P, t);
      double nrm = 0.0;
      for (int i = 0; i <= m_; ++i) nrm += pc[i] * pc[i];
      if (!(std::fabs(nrm - 1.0) < 1e-6)) {
        why = "the harmonic Ritz vectors are dependent";
        return -1;
      }
    }
    double* pk = dm_col(P, kk);
    std::copy(f_->v, f_->v + m_, pk);
    pk[m_] = -1.0 / h;
    vec pv = view(pk, static_cast<std::uint32_t>(m_ + 1));
    vant::dm_orthogonalise_vector(P, &pv, nullptr, 1);
    const double pn = krylov::norm(&pv);
    if (!(pn > 1e-12) || !std::isfinite(pn)) {
      why = "the residual direction lies in the kept space";
      return -1;
    }
    krylov::scaled_copy(&pv, 1.0 / pn, &pv);
    P->n = kk + 1;
    // H_new = P_{kk+1}^T H P_kk (P_kk without its last row).
    dm* T1 = T1_.get();
    T1->m = m_ + 1;
    T1->n = kk;
    P->m = m_;
    P->n = kk;
    vant::dm_gemm('N', 'N', H, P, T1, 1.0, 0.0);
    P->m = m_ + 1;
    P->n = kk + 1;
    dm* Hn = Hnew_.get();
    Hn->m = kk + 1;
    Hn->n = kk;
    vant::dm_gemm('T', 'N', P, T1, Hn, 1.0, 0.0);
    if (!finite(Hn->a, Hn->lda * kk)) {
      why = "the projected Hessenberg matrix";
      return -1;
    }
    // V_{kk+1} := V_{m+1} P through P = Q R: V Q by DORMQR, then times R.
    dm* Pq = Pqr_.get();
    Pq->m = m_ + 1;
    Pq->n = kk + 1;
    vant::dm_copy(P, Pq);
    {
      const blas_int rows = m_ + 1, cols = kk + 1, ldp = Pq->lda, lw = lwork_;
      blas_int info = 0;
      dgeqrf_(&rows, &cols, Pq->a, &ldp, tau_.get(), work_.get(), &lw, &info);
      if (info != 0) {
        why = "the QR factorization of P";
        return -1;
      }
      const char side = 'R', trans = 'N';
      const blas_int vr = n_, vc = m_ + 1, ldv = V_->lda;
      dormqr_(&side, &trans, &vr, &vc, &cols, Pq->a, &ldp, tau_.get(), V_->a, &ldv, work_.get(), &lw, &info, 1, 1);
      if (info != 0) {
        why = "the basis update";
        return -1;
      }
      const char rside = 'R', uplo = 'U', tr = 'N', diag = 'N';
      const double one = 1.0;
      dtrmm_(&rside, &uplo, &tr, &diag, &vr, &cols, &one, Pq->a, &ldp, V_->a, &ldv, 1, 1, 1, 1);
    }
    // The small problem of the next cycle: g = Q^T V^T r, H_new = Q R.
    true_residual(r_.get());
    {
      const char op = 'T';
      const blas_int vr = n_, cols = kk + 1, ldv = V_->lda, one = 1;
      const double alpha = 1.0, beta = 0.0;
      std::fill(g_.get(), g_.get() + m_ + 1, 0.0);
      dgemv_(&op, &vr, &cols, &alpha, V_->a, &ldv, r_->v, &one, &beta, g_.get(), &one, 1);
    }
    dm* Q = Qfac_.get();
    Q->m = kk + 1;
    Q->n = kk;
    vant::dm_copy(Hn, Q);
    {
      const blas_int rows = kk + 1, cols = kk, ldq = Q->lda, lw = lwork_, one = 1;
      blas_int info = 0;
      dgeqrf_(&rows, &cols, Q->a, &ldq, tauq_.get(), work_.get(), &lw, &info);
      if (info != 0) {
        why = "the QR factorization of the projected matrix";
        return -1;
      }
      const char side = 'L', trans = 'T';
      const blas_int ldg = m_ + 1;
      dormqr_(&side, &trans, &rows, &one, &cols, Q->a, &ldq, tauq_.get(), g_.get(), &ldg, work_.get(), &lw, &info,
              1, 1);
      if (info != 0 || !finite(g_.get(), kk + 1)) {
        why = "the projected right-hand side";
        return -1;
      }
    }
    // R := the triangular factor; H := H_new; both zero elsewhere.
    vant::dm_set(R_.get(), 0.0);
    vant::dm_set(H, 0.0);
    for (int j = 0; j < kk; ++j) {
      std::copy(dm_col(Q, j), dm_col(Q, j) + j + 1, dm_col(R_.get(), j));
      std::copy(dm_col(Hn, j), dm_col(Hn, j) + kk + 1, dm_col(H, j));
    }
    s_kept_ = kk;
    return kk;
  }

  const double* g() const { return g_.get(); }

 private:
  /// The largest LAPACK workspace of a run (queried once).
  int workspace_size() {
    double q = 0.0;
    blas_int info = 0, query = -1;
    double best = std::max(8.0 * (m_ + 1), static_cast<double>(n_));
    {
      const char jobvl = 'N', jobvr = 'V';
      const blas_int nn = m_, lda = G_->lda, ldvl = 1, ldvr = E_->lda;
      double vl = 0.0;
      dgeev_(&jobvl, &jobvr, &nn, G_->a, &lda, c_.get(), s_.get(), &vl, &ldvl, E_->a, &ldvr, &q, &query, &info, 1,
             1);
      if (info == 0) best = std::max(best, q);
    }
    {
      const char side = 'R', trans = 'N';
      const blas_int vr = n_, vc = m_ + 1, kk = k_ + 1, ldp = Pqr_->lda, ldv = V_->lda;
      info = 0;
      dormqr_(&side, &trans, &vr, &vc, &kk, Pqr_->a, &ldp, tau_.get(), V_->a, &ldv, &q, &query, &info, 1, 1);
      if (info == 0) best = std::max(best, q);
    }
    {
      const blas_int rows = m_ + 1, cols = k_ + 1, ldp = Pqr_->lda;
      info = 0;
      dgeqrf_(&rows, &cols, Pqr_->a, &ldp, tau_.get(), &q, &query, &info);
      if (info == 0) best = std::max(best, q);
    }
      return static_cast<int>(std::min(best, 2.0e9));
  }

  smat* A_;
  Precon* P_;
  vec* b_;
  vec* u_;
  int n_, m_, k_;
  int s_kept_ = 0;
  DmPtr V_, H_, R_, Hm_, G_, E_, Pk_, Pqr_, T1_, Hnew_, Qfac_;
  Buffer<double> g_, y_, c_, s_, tau_, tauq_, mag_, work_;
  Buffer<std::int32_t> order_;
  VecPtr f_, z_, r_;
  int lwork_ = 1;
};

}  // namespace

int do_gmresdr(smat* A, Precon* P, vec* b, vec* x, vec* x_best, int maxiter, double eps, int max_no_improvement,
               int stop_criterion, int m, Solver* info) {
  using namespace krylov;
  begin(info);
  _vant_print_stat_msg("[GMRESRD (%d) solving...]", m);
  VANT_DEBUG("    - Using %s stopping criterion.", criterion_name(stop_criterion));
  if (max_no_improvement < maxiter) VANT_DEBUG("    - Max %d iters w/out improvement.", max_no_improvement);
  struct timeval t0;
  start_timing(&t0);
  require_system(A, x, b, true);
  const CallerMatrix checked(A, "do_gmresdr");
  const KeepStartOnRefusal keep_start(x);
  VANT_REQUIRE(x_best == nullptr || (x_best->n == x->n && x_best->is_complex == 0), "x_best->n == x->n");
  VANT_REQUIRE(m >= 1, "m >= 1");
  require_parameters("do_gmresdr", eps, maxiter, max_no_improvement);
  // The iterative library runs in the caller's thread: its small dense
  // problems and basis updates call BLAS and LAPACK single-threaded.
  const ThreadScope one_thread(1);

  // The basis needs no more columns than the run may take steps, nor more
  // than the dimension of the space, and the kept vectors leave at least one
  // new step per cycle.
  const int dim = static_cast<int>(std::min<std::uint32_t>(x->n, INT_MAX - 1));
  const int mm = std::max(1, std::min({m, maxiter, dim}));
  const int kk = std::max(0, std::min(kept_vectors, mm - 2));
  GmresDR run(A, P, b, x, mm, kk);

  vec v0 = run.column(0);
  run.true_residual(&v0);
  const double beta0 = norm(&v0);
  _vant_print_stat_msg("Preconditioned residual:    %e", beta0);
  double nb = norm(b);
  _vant_print_stat_msg("Norm of RHS:                %e", nb);
  if (nb == 0.0) nb = 1.0;
  run.start_plain();

  // A stop by the estimate is confirmed by b - A M^-1 u of the candidate.
  TrueResidual check(A, b, stop_criterion, eps, beta0);
  VecPtr uc(like(x)), rc(like(x));
  const auto confirmed = [&](vec* u, double value) {
    run.residual_of(u, rc.get());
    return check.confirm_residual(rc.get(), value);
  };
  int steps = 0, status = VANT_SOLVER_MAXITER, j = 0;
  double relres = beta0 / nb, prev = 1.0;
  bool stopped = false;
  if (!(beta0 > 0.0) || !std::isfinite(beta0) || maxiter < 1) {
    // Nothing to iterate: an exact (or non-finite) start, or no step allowed.
    stopped = true;
    status = std::isfinite(beta0) && criterion_met(stop_criterion, eps, beta0, relres, beta0) &&
                     confirmed(x, measured(stop_criterion, beta0, relres, beta0))
                 ? VANT_SOLVER_CONVERGED
             : maxiter < 1 ? VANT_SOLVER_MAXITER
                           : VANT_SOLVER_BREAKDOWN;
  }
  while (!stopped) {
    const double hn = run.arnoldi(j);
    const bool breakdown = !(hn > 0.0) || !std::isfinite(hn);
    const double rho = std::fabs(run.g()[j + 1]);
    relres = rho / nb;
    ++steps;
    record(info, steps, relres);
    if (not_finite(rho)) {
      // Nothing finite to form: u stays the cycle's start.
      VANT_DEBUG("Residual %e: stop.", rho);
      status = VANT_SOLVER_BREAKDOWN;
      break;
    }
    bool converged = false;
    if (criterion_met(stop_criterion, check.tolerance(), rho, relres, beta0) || steps >= maxiter || breakdown) {
      run.update_into(uc.get(), j + 1);
      converged = confirmed(uc.get(), measured(stop_criterion, rho, relres, beta0));
    }
    if (converged || steps >= maxiter || breakdown) {
      status = converged ? VANT_SOLVER_CONVERGED : breakdown ? VANT_SOLVER_BREAKDOWN : VANT_SOLVER_MAXITER;
      if (breakdown && !converged) VANT_DEBUG("Breakdown: new basis vector of norm %e.", hn);
      copy(x, uc.get());
      break;
    }
    _vant_print_stat_msg("[GMRESDR step %3d,  rel.res.: %.3e,  rate: %2.3f]", steps, relres, relres / prev);
    prev = relres;
    if (j + 1 < mm) {
      ++j;
      continue;
    }
    // Restart: the cycle's update, then deflation (or a plain restart).
    run.update(mm);
    const char* why = "";
    const int kept = run.deflate(why);
    if (kept > 0) {
      j = kept;
      continue;
    }
    if (kk > 0) _vant_print_warn_msg("GMRES-DR restart without deflation (%s).", why);
    vec c0 = run.column(0);
    run.true_residual(&c0);
    const double beta = run.start_plain();
    j = 0;
    if (!(beta > 0.0) || !std::isfinite(beta)) {
      relres = beta / nb;
      status = std::isfinite(beta) && confirmed(x, measured(stop_criterion, beta, relres, beta0))
                   ? VANT_SOLVER_CONVERGED
                   : VANT_SOLVER_BREAKDOWN;
      break;
    }
  }
  // x := M^-1 u.
  VecPtr z(like(x));
  apply_precon(z.get(), P, x);
  copy(x, z.get());
  if (x_best != nullptr) copy(x_best, x);
  relres = reported_residual(A, x, b, status, relres);
  _vant_print_stat_msg("[GMRESDR (%d) took %f secs., %3d its., rel.res.: %e]", m, get_time_span(&t0), steps, relres);
  finish(info, relres, steps, status);
  return steps;
}

int solve_gmresdr(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
  return vant::do_gmresdr(A, P, b, x, nullptr, maxiter, eps, maxiter, 0, 50, info);
}

int solve_gmresdr_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                        int /*max_no_improvement*/, int /*stop_criterion*/, int /*restart*/, Solver* info) {
  return vant::do_gmresdr(A, P, b, x, x_best, maxiter, eps, maxiter, 0, 50, info);
}

}  // namespace velquor::vant
