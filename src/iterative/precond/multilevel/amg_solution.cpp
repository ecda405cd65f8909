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
// fine-first permutation.
//
// On a large level each pass is a job of the hierarchy's crew (helper
// threads it keeps, asleep between cycles): the level's rows are cut into
// chunks of about the same number of entries, fixed by the set-up, and the
// calling thread and the helpers that are running take chunks until none is
// left, so a helper that other processes keep off its core holds up at most
// the chunk it took.  Every sum is formed per chunk and added in chunk
// order, so the values do not depend on how many threads took part.  The
// calling thread does the small serial parts between the passes (the
// Hessenberg columns, the coarsest-level solve).  With one thread, or on a
// small level, a pass runs in one piece and the values are those of the
// library's GMRES with the DIAG preconditioner.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "iterative/mode/vant_direct.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "iterative/base/vant_parallel.hpp"
#include "iterative/sparse/smat_shared.hpp"
#include "schedule/crew.hpp"
#include "schedule/tree_sweeps.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/multilevel/amg_solution.cpp"

namespace velquor::vant {
namespace {

/// The smoother's steps and stopping tolerance (the GMRES solver object's
/// defaults with 5 steps).
constexpr int smoothing_steps = 5;
constexpr double smoothing_tolerance = 1e-8;

/// Most sums formed in one pass.
constexpr int max_sums = 2;

}  // namespace
}  // namespace velquor::vant

/// The cycle's storage: per level (but the coarsest) the inverse diagonal,
/// the permuted residual and the coarse right-hand side and correction, and
/// the chunks of its rows and of its coarse rows; the smoother's basis and
/// two work vectors, shared by the levels (a level is smoothed to its end
/// before the next one starts); the per-chunk sums; the crew.
struct amg_workspace {
  struct Level {
    velquor::vant::Buffer<double> dinv, r, rc, xc;
    std::vector<std::int64_t> rows, coarse;  // chunk starts, then the row count
  };
  std::vector<Level> levels;
  std::vector<std::uint32_t> order;  // n of every level, to recognise a stale workspace
  velquor::vant::Buffer<double> basis, z0, z1;
  std::uint32_t n_max = 0;
  std::vector<double> partial;  // max_sums per chunk of the largest chunking
  std::unique_ptr<velquor::Crew> crew;  // made by the first shared pass
};

namespace velquor::vant {
namespace {

/// Chunk starts of rows 0..m-1 (row starts ia), ending with m: the chunks
/// of the set-up's shared passes (a chunk is small enough that a helper kept
/// off its core delays a pass little, large enough that taking it costs
/// nothing beside its work).
std::vector<std::int64_t> chunk_starts(const std::int32_t* ia, std::int64_t m) {
  return row_chunk_starts(ia, m, row_chunk_count(ia, m));
}

/// Runs the passes of one level: each pass over a range of rows either in
/// one piece on the calling thread, or chunk by chunk on the crew.
class Passes {
 public:
  Passes(amg_workspace& W, int team) : W_(W), team_(team) {}

  /// Whether passes over these chunks are shared.
  bool shared(const std::vector<std::int64_t>& chunks) const {
    return team_ > 1 && chunks_worth_sharing(static_cast<std::int64_t>(chunks.size()) - 1);
  }

  /// body(lo, hi, sums) on rows lo..hi-1 with Width sums zeroed per piece;
  /// total[q] := the sum of sums[q] over the pieces in row order.
  template <int Width, class Body>
  void run(const std::vector<std::int64_t>& chunks, double* total, Body&& body) {
    static_assert(Width >= 0 && Width <= max_sums);
    if (!shared(chunks)) {
      double sums[Width + 1] = {};
      body(chunks.front(), chunks.back(), sums);
      for (int q = 0; q < Width; ++q) total[q] = sums[q];
      return;
    }
    const int n = static_cast<int>(chunks.size()) - 1;
    double* partial = W_.partial.data();
    if (!W_.crew) W_.crew = std::make_unique<Crew>();
    tree_for_each(W_.crew.get(), team_, n, 1, [&](i32 c, i32) {
      double own[Width + 1] = {};
      body(chunks[static_cast<std::size_t>(c)], chunks[static_cast<std::size_t>(c) + 1], own);
      for (int q = 0; q < Width; ++q) partial[static_cast<std::size_t>(c) * max_sums + q] = own[q];
    });
    for (int q = 0; q < Width; ++q) {
      double t = 0.0;
      for (int c = 0; c < n; ++c) t += partial[static_cast<std::size_t>(c) * max_sums + q];
      total[q] = t;
    }
  }
  /// body(lo, hi) over the rows, no sums.
  template <class Body>
  void run(const std::vector<std::int64_t>& chunks, Body&& body) {
    run<0>(chunks, nullptr, [&](std::int64_t lo, std::int64_t hi, double*) { body(lo, hi); });
  }
  /// The one sum body(lo, hi, sums) forms in sums[0].
  template <class Body>
  double sum(const std::vector<std::int64_t>& chunks, Body&& body) {
    double t;
    run<1>(chunks, &t, body);
    return t;
  }

 private:
  amg_workspace& W_;
  int team_;
};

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
/// place; rows are the level's chunks.
void gmres_smoothing(Passes& p, const std::vector<std::int64_t>& rows, const smat* A, const double* dinv, double* x,
                     const double* b, bool x_zero, amg_workspace& W) {
  const std::int32_t* __restrict ia = A->ia;
  const std::int32_t* __restrict ja = A->ja;
  const double* __restrict a = A->a;
  double* V[smoothing_steps];
  for (int q = 0; q < smoothing_steps; ++q) V[q] = W.basis.get() + static_cast<std::size_t>(q) * W.n_max;

  // r := D^-1 (b - A x) and ||D^-1 b||: with x = 0 the two are one vector.
  double* cur = W.z0.get();
  double* out = W.z1.get();
  double nb, beta0;
  if (x_zero) {
    nb = beta0 = std::sqrt(p.sum(rows, [&](std::int64_t lo, std::int64_t hi, double* sum) {
      double local = 0.0;
      for (std::int64_t i = lo; i < hi; ++i) {
        const double r = b[i] * dinv[i];
        cur[i] = r;
        local += r * r;
      }
      sum[0] = local;
    }));
  } else {
    double total[2];
    p.run<2>(rows, total, [&](std::int64_t lo, std::int64_t hi, double* sum) {
      double l0 = 0.0, l1 = 0.0;
      for (std::int64_t i = lo; i < hi; ++i) {
        const double rb = b[i] * dinv[i];
        l0 += rb * rb;
        double s = 0.0;
        for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) s += a[k] * x[ja[k]];
        const double r = (b[i] - s) * dinv[i];
        cur[i] = r;
        l1 += r * r;
      }
      sum[0] = l0;
      sum[1] = l1;
    });
    nb = std::sqrt(total[0]);
    beta0 = std::sqrt(total[1]);
  }
  if (nb == 0.0) nb = 1.0;
  const double rn = beta0;
  if (!(rn > 0.0)) return;  // an exact (or non-finite) residual: x stays

  Hessenberg hs;
  hs.g[0] = rn;
  // The basis vector i-1 is formed from `cur` while the product reads it:
  // v_0 = r / rn, later v = (1/hn) w.
  bool divide = true;
  double scale = rn;
  for (int i = 1; i <= smoothing_steps; ++i) {
    double* vprev = V[i - 1];
    const double* v0 = V[0];
    // w := D^-1 A v_{i-1}, and the first inner product w . v_0.
    double hj = p.sum(rows, [&](std::int64_t lo, std::int64_t hi, double* sum) {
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
        local += w * v0[r];
      }
      sum[0] = local;
    });
    hs.h[0][i - 1] = hj;
    // Modified Gram-Schmidt: each update fused with the next inner product,
    // the last one with the norm.
    for (int j = 1; j < i; ++j) {
      const double* vj1 = V[j - 1];
      const double* vj = V[j];
      const double f = -hj;
      hj = p.sum(rows, [&](std::int64_t lo, std::int64_t hi, double* sum) {
        double local = 0.0;
        for (std::int64_t r = lo; r < hi; ++r) {
          const double w = out[r] + f * vj1[r];
          out[r] = w;
          local += w * vj[r];
        }
        sum[0] = local;
      });
      hs.h[j][i - 1] = hj;
    }
    const double* vl = V[i - 1];
    const double fl = -hj;
    const double hn = std::sqrt(p.sum(rows, [&](std::int64_t lo, std::int64_t hi, double* sum) {
      double local = 0.0;
      for (std::int64_t r = lo; r < hi; ++r) {
        const double w = out[r] + fl * vl[r];
        out[r] = w;
        local += w * w;
      }
      sum[0] = local;
    }));
    hs.h[i][i - 1] = hn;
    const bool breakdown = !(hn > 0.0) || !std::isfinite(hn);
    // Earlier rotations, then the new one.
    for (int j = 0; j + 1 < i; ++j) {
      const double pj = hs.h[j][i - 1], d = hs.h[j + 1][i - 1];
      hs.h[j][i - 1] = hs.c[j] * pj + hs.s[j] * d;
      hs.h[j + 1][i - 1] = hs.c[j] * d - hs.s[j] * pj;
    }
    const double pd = hs.h[i - 1][i - 1], d = breakdown ? 0.0 : hn;
    double c, sn;
    if (d == 0.0) {
      c = 1.0;
      sn = 0.0;
    } else if (std::fabs(d) > std::fabs(pd)) {
      const double tt = pd / d;
      sn = 1.0 / std::sqrt(1.0 + tt * tt);
      c = tt * sn;
    } else {
      const double tt = d / pd;
      c = 1.0 / std::sqrt(1.0 + tt * tt);
      sn = tt * c;
    }
    hs.c[i - 1] = c;
    hs.s[i - 1] = sn;
    hs.h[i - 1][i - 1] = c * pd + sn * d;
    hs.h[i][i - 1] = c * d - sn * pd;
    const double g0 = hs.g[i - 1], g1 = hs.g[i];
    hs.g[i - 1] = c * g0 + sn * g1;
    hs.g[i] = c * g1 - sn * g0;
    const double relres = std::fabs(hs.g[i]) / nb;
    const bool converged = smoothing_tolerance > relres;
    if (converged || i == smoothing_steps || breakdown) {
      // x := x + V_i y.
      hs.solve(i);
      p.run(rows, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t r = lo; r < hi; ++r) {
          double xr = x[r];
          for (int q = 0; q < i; ++q) xr += hs.y[q] * V[q][r];
          x[r] = xr;
        }
      });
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
double level_down(Passes& p, Aml* H, amg_workspace& W, int l, double* x, const double* b, bool x_zero) {
  const AmlLevel* L = H->levels[l];
  amg_workspace::Level& LW = W.levels[static_cast<std::size_t>(l)];
  const smat* A = L->A;
  const smat* R = L->R;
  const std::int32_t* perm = L->perm->p;
  double* r = LW.r.get();
  double* rc = LW.rc.get();
  double* xc = LW.xc.get();
  _vant_print_stat_msg("GMRES pre-smoothing on level %d of %d ...", l + 1, H->nlevels);
  gmres_smoothing(p, LW.rows, A, LW.dinv.get(), x, b, x_zero, W);
  const double rnorm = std::sqrt(p.sum(LW.rows, [&](std::int64_t lo, std::int64_t hi, double* sum) {
    double local = 0.0;
    for (std::int64_t i = lo; i < hi; ++i) {
      double s = 0.0;
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) s += A->a[k] * x[A->ja[k]];
      const double ri = b[i] - s;
      r[perm[i]] = ri;
      local += ri * ri;
    }
    sum[0] = local;
  }));
  p.run(LW.coarse, [&](std::int64_t lo, std::int64_t hi) {
    for (std::int64_t i = lo; i < hi; ++i) {
      double s = 0.0;
      for (std::int32_t k = R->ia[i]; k < R->ia[i + 1]; ++k) s += R->a[k] * r[R->ja[k]];
      rc[i] = s;
      xc[i] = 0.0;
    }
  });
  return rnorm;
}

/// The passes of one level on the way up: x := x + P x_c (through the
/// level's permutation), then post-smoothing.
void level_up(Passes& p, Aml* H, amg_workspace& W, int l, double* x, const double* b) {
  const AmlLevel* L = H->levels[l];
  amg_workspace::Level& LW = W.levels[static_cast<std::size_t>(l)];
  const smat* P = L->P;
  const std::int32_t* perm = L->perm->p;
  const double* xc = LW.xc.get();
  _vant_print_stat_msg("GMRES  post-smoothing on level %d of %d ...", l + 1, H->nlevels);
  p.run(LW.rows, [&](std::int64_t lo, std::int64_t hi) {
    for (std::int64_t i = lo; i < hi; ++i) {
      const std::int32_t row = perm[i];
      double s = 0.0;
      for (std::int32_t k = P->ia[row]; k < P->ia[row + 1]; ++k) s += P->a[k] * xc[P->ja[k]];
      x[i] = x[i] + s;
    }
  });
  gmres_smoothing(p, LW.rows, L->A, LW.dinv.get(), x, b, false, W);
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
/// returns the 2-norm of its residual after the pre-smoothing.  The calling
/// thread runs the cycle; the passes of large levels are shared with the
/// crew (see Passes), the coarsest level is solved by the direct solver
/// with the caller's threads.
double cycle(Aml* H, amg_workspace& W, int l0, double* x, const double* b, bool x_zero) {
  const int coarse = H->nlevels - 1;
  Passes p(W, omp_in_parallel() ? 1 : std::min(call_threads(), static_cast<int>(Crew::max_team)));
  // The vectors of level l: the caller's on level l0, the coarse right-hand
  // side and correction of the level above otherwise.
  const auto xl = [&](int l) { return l == l0 ? x : W.levels[static_cast<std::size_t>(l - 1)].xc.get(); };
  const auto bl = [&](int l) -> const double* { return l == l0 ? b : W.levels[static_cast<std::size_t>(l - 1)].rc.get(); };
  double rnorm = 0.0;
  for (int l = l0; l < coarse; ++l) {
    const double r = level_down(p, H, W, l, xl(l), bl(l), l == l0 ? x_zero : true);
    if (l == l0) rnorm = r;
  }
  if (!coarse_solve(H, W, coarse - 1)) refuse("AMG: the coarsest-level solve failed.");
  for (int l = coarse - 1; l >= l0; --l) level_up(p, H, W, l, xl(l), bl(l));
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

Crew* amg_crew(Aml* H) {
  VANT_REQUIRE(H != nullptr, "H != ((void *)0)");
  if (H->cycle == nullptr) H->cycle = new amg_workspace;
  if (!H->cycle->crew) H->cycle->crew = std::make_unique<Crew>();
  return H->cycle->crew.get();
}

void amg_workspace_prepare(Aml* H) {
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "a hierarchy that is set up");
  std::unique_ptr<amg_workspace> W(new amg_workspace);
  if (H->cycle != nullptr) W->crew = std::move(H->cycle->crew);  // the set-up's helpers stay
  vant::amg_workspace_free(H->cycle);
  H->cycle = nullptr;
  const int levels = H->nlevels;
  W->levels.resize(static_cast<std::size_t>(levels - 1));
  std::size_t chunks = 1;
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
    LW.rows = chunk_starts(L->A->ia, n);
    LW.coarse = chunk_starts(L->R->ia, L->nc);
    W->n_max = std::max(W->n_max, n);
    chunks = std::max({chunks, LW.rows.size(), LW.coarse.size()});
  }
  W->partial.assign(chunks * max_sums, 0.0);
  if (levels > 1) {
    const std::size_t nm = std::max<std::uint32_t>(W->n_max, 1);
    W->basis = buffer<double>(nm * smoothing_steps);
    W->z0 = buffer<double>(nm);
    W->z1 = buffer<double>(nm);
  }
  H->cycle = W.release();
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
