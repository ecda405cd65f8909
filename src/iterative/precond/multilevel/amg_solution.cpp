// The AMG V-cycle (five steps of DIAG-preconditioned GMRES before and after
// the coarse correction on every level, the coarsest level solved by the
// direct solver), the stand-alone AMG iteration and the preconditioner's
// apply.  x and b stay in each level's own numbering; only the residual and
// the correction pass through the level's fine-first permutation.
//
// How the cycle is computed: the smoother is the library's GMRES (restart
// 100, at most 5 steps, tolerance 1e-8 on the residual preconditioned by the
// inverse diagonal, relative to the preconditioned right-hand side) run with
// its arithmetic step for step, but on storage that the set-up sized once
// (the inverse diagonals of the levels, the basis, the residuals and coarse
// vectors), and with the passes over a level fused: the product with A and
// the diagonal scaling, each Gram-Schmidt update with the next inner product,
// the last update with the norm, the residual with its norm and the
// fine-first permutation.  On a large level the rows are split among the
// caller's threads: one team runs the whole cycle (see cycle()), each member
// keeps its static share of a level's rows through all the level's passes,
// and every sum is formed per share and added in share order.  With one
// thread the values are those of the library's GMRES with the DIAG
// preconditioner.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iterative/mode/vant_direct.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "iterative/base/vant_parallel.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/multilevel/amg_solution.cpp"

namespace velquor::vant {
namespace {

/// The smoother's steps and stopping tolerance (the GMRES solver object's
/// defaults with 5 steps).
constexpr int smoothing_steps = 5;
constexpr double smoothing_tolerance = 1e-8;

/// Doubles per thread and buffer in the reduction area (a cache line, so the
/// threads' partial sums do not share one).
constexpr int partial_stride = 8;

}  // namespace
}  // namespace velquor::vant

/// The cycle's storage: per level (but the coarsest) the inverse diagonal,
/// the permuted residual and the coarse right-hand side and correction; the
/// smoother's basis and two work vectors, shared by the levels (a level is
/// smoothed to its end before the next one starts); the partial sums of the
/// reductions.
struct amg_workspace {
  struct Level {
    velquor::vant::Buffer<double> dinv, r, rc, xc;
  };
  std::vector<Level> levels;
  std::vector<std::uint32_t> order;  // n of every level, to recognise a stale workspace
  velquor::vant::Buffer<double> basis, z0, z1;
  std::uint32_t n_max = 0;
  std::vector<double> partial;  // 2 buffers x team x partial_stride
  int coarse_placement = -1;    // -1 by the factor's size, 0 between two regions, 1 inside the team
};

namespace velquor::vant {
namespace {

/// One member of the team that runs a level's passes: its index, the team
/// size and the reductions (double-buffered, so that one barrier per sum
/// suffices: a thread that runs ahead writes the other buffer).
struct Member {
  int t = 0, T = 1;
  double* partial = nullptr;
  SleepingBarrier* sync = nullptr;
  int buf = 0;

  void share(std::int64_t n, std::int64_t& b, std::int64_t& e) const { static_share<std::int64_t>(n, t, T, b, e); }

  void barrier() const {
    if (T > 1) sync->arrive_and_wait();
  }

  /// total[q] := the sum over the team of local[q] (q < width), in thread
  /// order; every member gets the same values.
  void sum(const double* local, int width, double* total) {
    if (T == 1) {
      for (int q = 0; q < width; ++q) total[q] = local[q];
      return;
    }
    double* mine = partial + (static_cast<std::size_t>(buf) * T + t) * partial_stride;
    for (int q = 0; q < width; ++q) mine[q] = local[q];
    barrier();
    for (int q = 0; q < width; ++q) {
      double s = 0.0;
      for (int u = 0; u < T; ++u) s += partial[(static_cast<std::size_t>(buf) * T + u) * partial_stride + q];
      total[q] = s;
    }
    buf ^= 1;
  }
  double sum(double local) {
    double total;
    sum(&local, 1, &total);
    return total;
  }
};

/// Runs f(member) on a team of `team` threads (on the calling thread alone
/// for a team of one); the members synchronise through a barrier whose
/// waiters sleep.
template <class F>
void run_team(int team, double* partial, F&& f) {
  if (team <= 1) {
    Member m;
    f(m);
    return;
  }
  SleepingBarrier sync;
#pragma omp parallel num_threads(team)
  {
    Member m;
    m.t = omp_get_thread_num();
    m.T = omp_get_num_threads();
    m.partial = partial;
    m.sync = &sync;
    sync.set_size(m.T);
    f(m);
  }
}

/// Team size of a level: its rows split among the caller's threads when the
/// level's passes are large enough.
int level_team(const smat* A) {
  const std::int64_t work = static_cast<std::int64_t>(A->ia[A->m]) + A->m;
  return static_cast<int>(std::min<std::int64_t>(work_team(work), std::max<std::uint32_t>(A->m, 1)));
}

/// The small least-squares part of the smoother (Hessenberg columns, Givens
/// rotations, rotated right-hand side), kept by every member alike.
struct Hessenberg {
  double h[smoothing_steps + 1][smoothing_steps] = {};
  double c[smoothing_steps + 1] = {}, s[smoothing_steps + 1] = {}, g[smoothing_steps + 1] = {},
         y[smoothing_steps + 1] = {};

  /// y := H_i^-1 g_i by back substitution (a zero diagonal, only after a
  /// breakdown, gives a zero coefficient).
  void solve(int i) {
    for (int r = i - 1; r >= 0; --r) {
      double t = g[r];
      for (int q = r + 1; q < i; ++q) t -= h[r][q] * y[q];
      y[r] = h[r][r] != 0.0 ? t / h[r][r] : 0.0;
    }
  }
};

/// The smoother: at most five steps of GMRES with the inverse diagonal as
/// left preconditioner, from x (x_zero: x is known to be 0), improving x in
/// place.  Every member calls it with its share; x is complete on return.
void gmres_smoothing(Member& m, const smat* A, const double* dinv, double* x, const double* b, bool x_zero,
                     amg_workspace& W) {
  const std::int64_t n = A->m;
  const std::int32_t* __restrict ia = A->ia;
  const std::int32_t* __restrict ja = A->ja;
  const double* __restrict a = A->a;
  std::int64_t lo, hi;
  m.share(n, lo, hi);
  double* V[smoothing_steps];
  for (int q = 0; q < smoothing_steps; ++q) V[q] = W.basis.get() + static_cast<std::size_t>(q) * W.n_max;

  // r := D^-1 (b - A x) and ||D^-1 b||: with x = 0 the two are one vector.
  double* cur = W.z0.get();
  double* out = W.z1.get();
  double nb, beta0;
  if (x_zero) {
    double local = 0.0;
    for (std::int64_t i = lo; i < hi; ++i) {
      const double r = b[i] * dinv[i];
      cur[i] = r;
      local += r * r;
    }
    nb = beta0 = std::sqrt(m.sum(local));
  } else {
    double local[2] = {0.0, 0.0}, total[2];
    for (std::int64_t i = lo; i < hi; ++i) {
      const double rb = b[i] * dinv[i];
      local[0] += rb * rb;
      double s = 0.0;
      for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) s += a[k] * x[ja[k]];
      const double r = (b[i] - s) * dinv[i];
      cur[i] = r;
      local[1] += r * r;
    }
    m.sum(local, 2, total);
    nb = std::sqrt(total[0]);
    beta0 = std::sqrt(total[1]);
  }
  if (nb == 0.0) nb = 1.0;
  const double rn = beta0;
  if (!(rn > 0.0)) {
    m.barrier();
    return;  // an exact (or non-finite) residual: x stays
  }

  Hessenberg hs;
  hs.g[0] = rn;
  // The basis vector i-1 is formed from `cur` while the product reads it:
  // v_0 = r / rn, later v = (1/hn) w.
  bool divide = true;
  double scale = rn;
  for (int i = 1; i <= smoothing_steps; ++i) {
    double* vprev = V[i - 1];
    // w := D^-1 A v_{i-1}, and the first inner product w . v_0.
    double local = 0.0;
    for (std::int64_t r = lo; r < hi; ++r) {
      double s = 0.0;
      if (divide) {
        vprev[r] = cur[r] / scale;
        for (std::int32_t k = ia[r]; k < ia[r + 1]; ++k) s += a[k] * (cur[ja[k]] / scale);
      } else {
        vprev[r] = scale * cur[r];
        for (std::int32_t k = ia[r]; k < ia[r + 1]; ++k) s += a[k] * (scale * cur[ja[k]]);
      }
      const double w = s * dinv[r];
      out[r] = w;
      local += w * V[0][r];
    }
    double hj = m.sum(local);
    hs.h[0][i - 1] = hj;
    // Modified Gram-Schmidt: each update fused with the next inner product,
    // the last one with the norm.
    for (int j = 1; j < i; ++j) {
      const double* vj1 = V[j - 1];
      const double* vj = V[j];
      const double f = -hj;
      local = 0.0;
      for (std::int64_t r = lo; r < hi; ++r) {
        const double w = out[r] + f * vj1[r];
        out[r] = w;
        local += w * vj[r];
      }
      hj = m.sum(local);
      hs.h[j][i - 1] = hj;
    }
    {
      const double* vl = V[i - 1];
      const double f = -hj;
      local = 0.0;
      for (std::int64_t r = lo; r < hi; ++r) {
        const double w = out[r] + f * vl[r];
        out[r] = w;
        local += w * w;
      }
    }
    const double hn = std::sqrt(m.sum(local));
    hs.h[i][i - 1] = hn;
    const bool breakdown = !(hn > 0.0) || !std::isfinite(hn);
    // Earlier rotations, then the new one.
    for (int j = 0; j + 1 < i; ++j) {
      const double p = hs.h[j][i - 1], d = hs.h[j + 1][i - 1];
      hs.h[j][i - 1] = hs.c[j] * p + hs.s[j] * d;
      hs.h[j + 1][i - 1] = hs.c[j] * d - hs.s[j] * p;
    }
    const double p = hs.h[i - 1][i - 1], d = breakdown ? 0.0 : hn;
    double c, s;
    if (d == 0.0) {
      c = 1.0;
      s = 0.0;
    } else if (std::fabs(d) > std::fabs(p)) {
      const double tt = p / d;
      s = 1.0 / std::sqrt(1.0 + tt * tt);
      c = tt * s;
    } else {
      const double tt = d / p;
      c = 1.0 / std::sqrt(1.0 + tt * tt);
      s = tt * c;
    }
    hs.c[i - 1] = c;
    hs.s[i - 1] = s;
    hs.h[i - 1][i - 1] = c * p + s * d;
    hs.h[i][i - 1] = c * d - s * p;
    const double g0 = hs.g[i - 1], g1 = hs.g[i];
    hs.g[i - 1] = c * g0 + s * g1;
    hs.g[i] = c * g1 - s * g0;
    const double relres = std::fabs(hs.g[i]) / nb;
    const bool converged = smoothing_tolerance > relres;
    if (converged || i == smoothing_steps || breakdown) {
      // x := x + V_i y.
      hs.solve(i);
      for (std::int64_t r = lo; r < hi; ++r) {
        double xr = x[r];
        for (int q = 0; q < i; ++q) xr += hs.y[q] * V[q][r];
        x[r] = xr;
      }
      m.barrier();
      return;
    }
    // The next basis vector is w / hn, formed in the next product.
    divide = false;
    scale = 1.0 / hn;
    std::swap(cur, out);
  }
}

/// The passes of one level on the way down: pre-smoothing of x (x_zero: x
/// is known to be 0), r := b - A x in fine-first order with its 2-norm,
/// r_c := R r and x_c := 0.  Returns the norm.
double level_down(Member& m, Aml* H, amg_workspace& W, int l, double* x, const double* b, bool x_zero) {
  const AmlLevel* L = H->levels[l];
  amg_workspace::Level& LW = W.levels[static_cast<std::size_t>(l)];
  const smat* A = L->A;
  const smat* R = L->R;
  const std::int32_t* perm = L->perm->p;
  double* r = LW.r.get();
  double* rc = LW.rc.get();
  double* xc = LW.xc.get();
  if (m.t == 0) _vant_print_stat_msg("GMRES pre-smoothing on level %d of %d ...", l + 1, H->nlevels);
  gmres_smoothing(m, A, LW.dinv.get(), x, b, x_zero, W);
  std::int64_t lo, hi;
  m.share(A->m, lo, hi);
  double local = 0.0;
  for (std::int64_t i = lo; i < hi; ++i) {
    double s = 0.0;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) s += A->a[k] * x[A->ja[k]];
    const double ri = b[i] - s;
    r[perm[i]] = ri;
    local += ri * ri;
  }
  const double rnorm = std::sqrt(m.sum(local));
  m.share(L->nc, lo, hi);
  for (std::int64_t i = lo; i < hi; ++i) {
    double s = 0.0;
    for (std::int32_t k = R->ia[i]; k < R->ia[i + 1]; ++k) s += R->a[k] * r[R->ja[k]];
    rc[i] = s;
    xc[i] = 0.0;
  }
  m.barrier();
  return rnorm;
}

/// The passes of one level on the way up: x := x + P x_c (through the
/// level's permutation), then post-smoothing.
void level_up(Member& m, Aml* H, amg_workspace& W, int l, double* x, const double* b) {
  const AmlLevel* L = H->levels[l];
  amg_workspace::Level& LW = W.levels[static_cast<std::size_t>(l)];
  const smat* P = L->P;
  const std::int32_t* perm = L->perm->p;
  const double* xc = LW.xc.get();
  if (m.t == 0) _vant_print_stat_msg("GMRES  post-smoothing on level %d of %d ...", l + 1, H->nlevels);
  std::int64_t lo, hi;
  m.share(L->A->m, lo, hi);
  for (std::int64_t i = lo; i < hi; ++i) {
    const std::int32_t row = perm[i];
    double s = 0.0;
    for (std::int32_t k = P->ia[row]; k < P->ia[row + 1]; ++k) s += P->a[k] * xc[P->ja[k]];
    x[i] = x[i] + s;
  }
  m.barrier();
  gmres_smoothing(m, L->A, LW.dinv.get(), x, b, false, W);
}

/// The coarsest-level solve x_c := A_c^-1 r_c of the level above it; false
/// when the direct solver failed.
bool coarse_solve(Aml* H, amg_workspace& W, int above) {
  amg_workspace::Level& LW = W.levels[static_cast<std::size_t>(above)];
  AmlLevel* C = H->levels[above + 1];
  vec xv{}, bv{};
  xv.n = bv.n = C->A->m;
  xv.v = LW.xc.get();
  bv.v = LW.rc.get();
  return ::direct_solve(C->direct, &xv, &bv) == 0;
}

/// One V-cycle from level l0 (not the coarsest) with x and b of that level;
/// returns the 2-norm of its residual after the pre-smoothing.
///
/// One team runs the levels (the passes of a level split among all members,
/// or done by member 0 alone when the level is small); between two levels
/// the members wait on a barrier that lets them sleep.  A coarsest level
/// that the direct solver solves on one thread is solved by member 0 inside
/// the team, so that the team stays together for the whole cycle; a larger
/// one is solved between two team regions with the caller's threads.
double cycle(Aml* H, amg_workspace& W, int l0, double* x, const double* b, bool x_zero) {
  const int coarse = H->nlevels - 1;
  int team = 1;
  for (int l = l0; l < coarse; ++l) team = std::max(team, level_team(H->levels[l]->A));
  if (W.partial.size() < static_cast<std::size_t>(2 * partial_stride) * team)
    W.partial.assign(static_cast<std::size_t>(2 * partial_stride) * team, 0.0);
  const bool coarse_inside = W.coarse_placement >= 0 ? W.coarse_placement == 1
                                                    : vant::direct_solves_on_one_thread(H->levels[coarse]->direct);
  // The vectors of level l: the caller's on level l0, the coarse right-hand
  // side and correction of the level above otherwise.
  const auto xl = [&](int l) { return l == l0 ? x : W.levels[static_cast<std::size_t>(l - 1)].xc.get(); };
  const auto bl = [&](int l) -> const double* { return l == l0 ? b : W.levels[static_cast<std::size_t>(l - 1)].rc.get(); };
  // Each level on all members, or on member 0 alone.
  const auto on_level = [&](Member& m, int l, auto&& pass) {
    if (team == 1 || level_team(H->levels[l]->A) > 1) {
      pass(m);
      return;
    }
    if (m.t == 0) {
      Member solo;
      pass(solo);
    }
    m.barrier();
  };
  double rnorm = 0.0;
  bool failed = false;
  const auto down = [&](Member& m) {
    for (int l = l0; l < coarse; ++l)
      on_level(m, l, [&](Member& lm) {
        const double r = level_down(lm, H, W, l, xl(l), bl(l), l == l0 ? x_zero : true);
        if (l == l0 && lm.t == 0) rnorm = r;
      });
  };
  const auto up = [&](Member& m) {
    for (int l = coarse - 1; l >= l0; --l) on_level(m, l, [&](Member& lm) { level_up(lm, H, W, l, xl(l), bl(l)); });
  };
  if (coarse_inside) {
    run_team(team, W.partial.data(), [&](Member& m) {
      down(m);
      if (m.t == 0) failed = !coarse_solve(H, W, coarse - 1);
      m.barrier();
      if (!failed) up(m);
    });
  } else {
    run_team(team, W.partial.data(), down);
    failed = !coarse_solve(H, W, coarse - 1);
    if (!failed) run_team(team, W.partial.data(), up);
  }
  if (failed) refuse("AMG: the coarsest-level solve failed.");
  return rnorm;
}

/// The workspace of H, made when missing or made for another hierarchy.
amg_workspace& workspace(Aml* H) {
  bool fits = H->cycle != nullptr && H->cycle->order.size() == static_cast<std::size_t>(H->nlevels);
  for (int l = 0; fits && l < H->nlevels; ++l) fits = H->cycle->order[static_cast<std::size_t>(l)] == H->levels[l]->A->m;
  if (!fits) vant::amg_workspace_prepare(H);
  return *H->cycle;
}

/// One cycle on level l with the checks of the exported entry.
double cycle_entry(Aml* H, int l, vec* x, vec* b, bool x_zero) {
  VANT_REQUIRE(H != nullptr && l >= 0 && l < H->nlevels, "0 <= l < H->nlevels");
  AmlLevel* L = H->levels[l];
  VANT_REQUIRE(x != nullptr && b != nullptr && x->n == L->A->m && b->n == L->A->m, "x and b of the level's order");
  VANT_REQUIRE(x->is_complex == 0 && b->is_complex == 0, "real x and b");
  VANT_REQUIRE(x->v != b->v || x->n == 0, "x != b");
  if (l == H->nlevels - 1) {
    if (::direct_solve(L->direct, x, b) != 0) refuse("AMG: the coarsest-level solve failed.");
    return 0.0;
  }
  return cycle(H, workspace(H), l, x->v, b->v, x_zero);
}

}  // namespace

void amg_workspace_free(amg_workspace* W) noexcept { delete W; }

void amg_workspace_prepare(Aml* H) {
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "a hierarchy that is set up");
  vant::amg_workspace_free(H->cycle);
  H->cycle = nullptr;
  std::unique_ptr<amg_workspace> W(new amg_workspace);
  const int levels = H->nlevels;
  W->levels.resize(static_cast<std::size_t>(levels - 1));
  for (int l = 0; l < levels; ++l) {
    const AmlLevel* L = H->levels[l];
    VANT_REQUIRE(L != nullptr && L->A != nullptr, "every level has its matrix");
    W->order.push_back(L->A->m);
    if (l == levels - 1) {
      VANT_REQUIRE(L->direct != nullptr, "the coarsest level is factorized");
      break;
    }
    VANT_REQUIRE(L->R != nullptr && L->P != nullptr && L->perm != nullptr, "R, P and the permutation of the level");
    const std::uint32_t n = L->A->m;
    VANT_REQUIRE(L->perm->n == n && L->R->m == L->nc && L->R->n == n && L->P->m == n && L->P->n == L->nc &&
                     H->levels[l + 1]->A->m == L->nc,
                 "level sizes agree");
    amg_workspace::Level& LW = W->levels[static_cast<std::size_t>(l)];
    // The DIAG preconditioner's inverse diagonal (1 where none is stored).
    VecPtr d(vant::smat_get_diag(L->A));
    LW.dinv = buffer<double>(std::max<std::uint32_t>(n, 1));
    for (std::uint32_t i = 0; i < n; ++i) LW.dinv[i] = d->v[i] != 0.0 ? 1.0 / d->v[i] : 1.0;
    LW.r = buffer<double>(std::max<std::uint32_t>(n, 1));
    LW.rc = buffer<double>(std::max<std::uint32_t>(L->nc, 1));
    LW.xc = buffer<double>(std::max<std::uint32_t>(L->nc, 1));
    W->n_max = std::max(W->n_max, n);
  }
  // Room for the partial sums of the caller's team (grown by a cycle only
  // when the caller's thread count grows).
  W->partial.assign(static_cast<std::size_t>(2 * partial_stride) * std::max(1, call_threads()), 0.0);
  if (levels > 1) {
    const std::size_t nm = std::max<std::uint32_t>(W->n_max, 1);
    W->basis = buffer<double>(nm * smoothing_steps);
    W->z0 = buffer<double>(nm);
    W->z1 = buffer<double>(nm);
  }
  H->cycle = W.release();
}

void amg_workspace_coarse_placement(Aml* H, int placement) {
  VANT_REQUIRE(placement >= -1 && placement <= 1, "placement -1, 0 or 1");
  workspace(H).coarse_placement = placement;
}

double amg_solve_rec(Aml* H, int l, vec* x, vec* b, int) { return cycle_entry(H, l, x, b, false); }

int amg_solve(Aml* H, vec* x, vec* b, int, int max_steps, double tol) {
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "a hierarchy that is set up");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  double nb = vant::vec_euclid_norm(b);
  if (nb == 0.0) nb = 1.0;
  VANT_DEBUG("Start solving AMG ... ");
  struct timeval t0;
  start_timing(&t0);
  VecPtr r(vant::smat_calc_residual(nullptr, H->levels[0]->A, x, b));
  double rel = vant::vec_euclid_norm(r.get()) / nb;
  r.reset();
  int step = 0;
  for (;;) {
    ++step;
    const double res = vant::amg_solve_rec(H, 0, x, b, step);
    const double now = res / nb;
    _vant_print_stat_msg("[AMG step %3d, rel. res.: %e, rate: %e]", step, now, now / rel);
    rel = now;
    if (step >= max_steps || res <= tol) break;
  }
  _vant_print_stat_msg("[AMG iteration took %f secs.]", get_time_span(&t0));
  return step;
}

vec* precon_amg(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(in != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  Aml* H = static_cast<Aml*>(P->M);
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "AMG applied before its set-up");
  VANT_REQUIRE(in->is_complex == 0, "in->is_complex == 0");
  DstVec o(out);
  if (out == nullptr || out->v == in->v) o.adopt(vant::vec_new_zero(in->n, in->is_complex));
  VANT_REQUIRE(o.ptr->n == in->n && o.ptr->is_complex == in->is_complex, "out->n == in->n");
  vant::vec_clear(o.ptr);
  cycle_entry(H, 0, o.ptr, in, true);
  if (out != nullptr && out != o.ptr) {
    vant::vec_copy(out, o.ptr);
    return out;
  }
  return o.release();
}

}  // namespace velquor::vant
