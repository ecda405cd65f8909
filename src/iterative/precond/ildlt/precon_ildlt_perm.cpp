// ILDLT_PM: incomplete L D L^T of a real symmetric matrix in an order fixed
// before the factorization, P A P^T ~ L D L^T, with 1x1 pivots only.  The
// order is a caller's permutation (p[i] = new position of row i, not owned)
// or the identity made by the first set-up (owned, kept for later set-ups).
//
// Position k is row q[k] of A (q the inverse of p): its entries at or after
// position k are scattered into a dense work row (the part left of the
// diagonal of a symmetric-stored row is read through the transposed
// pattern), the L rows with an entry in column k update it (found through
// linked stacks keyed by their next unprocessed position), and the
// candidates are dropped (|w_j| > tau basis is kept; basis |d| for style 0,
// max(|d|, max |w_j|) for style 2, 0 for the others) and capped per row.
// A pivot below 1e-8 in magnitude becomes +-1e-8 (0 becomes -1e-8).
//
// Refused with an error message and set-up result 0, before anything is
// factorized: a max-fill strategy other than 1 or 2, a complex matrix, a
// symmetric-stored matrix that does not store every diagonal entry, and a
// permutation of the wrong length or that is not one.
#include <cmath>
#include <cstdlib>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/precond/precon_params.hpp"
#include "iterative/precond/vant_precons.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ildlt/precon_ildlt_perm.cpp"

extern "C" {

const Precon ildltpm_class = {"ILDLT_PM",
                              ::precon_ildltpm_apply,
                              ::precon_ildltpm_apply,
                              ::precon_ildltpm_create,
                              ::precon_ildltpm_setup,
                              ::precon_ildltpm_free,
                              nullptr,
                              nullptr,
                              {0.0015, 10.0},
                              {0, 1},
                              0,
                              0,
                              nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

using incomplete::ColumnStacks;

constexpr double pivot_threshold = 1e-8;

/// The factor record (the object's M).
struct ildltpm_info {
  smat* L;
  vec* D;
  vec* work_bw;
  vec* work_fw;
  ::perm* perm;
  int owns_perm;
};

/// Releases the factor (L, D, work vectors); the permutation stays.
void release_factor(ildltpm_info* f) noexcept {
  SmatDeleter{}(f->L);
  VecDeleter{}(f->D);
  VecDeleter{}(f->work_bw);
  VecDeleter{}(f->work_fw);
  f->L = nullptr;
  f->D = f->work_bw = f->work_fw = nullptr;
}

ildltpm_info* info_of(const Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(P->M != nullptr, "precon->M != ((void *)0)");
  return static_cast<ildltpm_info*>(P->M);
}

void require_permutation(const perm* p, std::uint32_t n) {
  VANT_REQUIRE(p->n == n, "perm->n == A->m");
  Buffer<unsigned char> seen = buffer_zero<unsigned char>(static_cast<std::size_t>(n) + 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int32_t v = p->p[i];
    if (v < 0 || static_cast<std::uint32_t>(v) >= n || seen[v]) refuse("ILDLT_PM: the ordering is not a permutation.");
    seen[v] = 1;
  }
}

}  // namespace

Precon* precon_ildltpm_create() {
  Precon* P = precon_from_class(::ildltpm_class);
  P->M = vcalloc(1, sizeof(ildltpm_info));
  if (P->M == nullptr) {
    std::free(P);
    throw MemoryError();
  }
  return P;
}

Precon* precon_ildltpm_create_param(int drop_style, int max_fill_strategy, perm* p, double drop_tol,
                                    double fill_factor) {
  Precon* P = vant::precon_ildltpm_create();
  params::write(*P, IldltPmParams{drop_style, max_fill_strategy, drop_tol, fill_factor});
  static_cast<ildltpm_info*>(P->M)->perm = p;
  return P;
}

int precon_ildltpm_setup(Precon* P, smat* A) {
  ildltpm_info* info = info_of(P);
  // A refused set-up leaves no factor behind (the ordering stays).
  release_factor(info);
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  const IldltPmParams par = params::read<IldltPmParams>(*P);
  const int style = par.drop_style;
  const double tau = par.drop_tol;
  params::finite("ILDLT_PM", "dpar[0] (drop tolerance)", tau);
  params::number("ILDLT_PM", "dpar[1] (fill factor)", par.fill_factor);
  _vant_print_stat_msg("Setting up incomplete LDL^T + PERM (%s dropping, %4.1e, %4.1e) ...",
                       incomplete::drop_style_name(style), tau, par.fill_factor);
  struct timeval t0;
  krylov::start_timing(&t0);
  const std::uint32_t n = A->m;
  const double f = par.fill_factor <= 0.0 ? static_cast<double>(n) : par.fill_factor;
  const std::int64_t nnzA = A->ia[n];
  const int fill_strategy = par.max_fill_strategy;
  std::uint32_t maxfill = 0;
  if (fill_strategy == 1) {
    const std::int64_t eff = A->sym ? 2 * nnzA - static_cast<std::int64_t>(n) : nnzA;
    maxfill = incomplete::average_fill_cap(static_cast<std::uint64_t>(eff > 0 ? eff : 0), f, n);
    VANT_DEBUG(" - Determine max_fill on avg. row length (max: %d).", static_cast<int>(maxfill));
  } else if (fill_strategy == 2) {
    VANT_DEBUG(" - Determine max_fill per col.");
  } else {
    refuse("Max fill strategy %d unknown.", fill_strategy);
  }
  VANT_REQUIRE(A->is_complex == 0, "is_complex == 0");
  VANT_REQUIRE(A->a != nullptr && A->m == A->n, "square A with values");
  for (std::int64_t p = 0; p < nnzA; ++p)
    VANT_REQUIRE(A->ja[p] >= 0 && static_cast<std::uint32_t>(A->ja[p]) < n, "((unsigned) A->ja[k]) < A->n");
  if (info->perm != nullptr) require_permutation(info->perm, n);

  // The transposed strict upper pattern (refuses missing diagonals) and the
  // order, before anything of the object changes.
  SmatPtr AT;
  Buffer<std::int32_t> map;
  if (A->sym) {
    map = buffer<std::int32_t>(static_cast<std::size_t>(nnzA) + 1);
    AT.reset(vant::smat_sym_trans_pta(A, map.get()));
  } else {
    _vant_print_warn_msg("Use ILDL^T only with really symmetric matrices!");
  }
  PermPtr made;
  if (info->perm == nullptr) {
    made.reset(vant::perm_new(n));
    vant::perm_ident(made.get());
  }
  const perm* order = info->perm != nullptr ? info->perm : made.get();
  PermPtr q(vant::perm_copy_invert(nullptr, order));
  const std::uint32_t capacity = A->sym ? static_cast<std::uint32_t>(std::min<std::int64_t>(3 * nnzA, 0x7ffffffe))
                                        : 3 * static_cast<std::uint32_t>(nnzA / 2);
  SmatPtr L(vant::smat_new_nnz(n, n, capacity > 0 ? capacity : 1, 0));
  VecPtr D(vant::vec_new_zero(n, 0));
  const std::size_t room = static_cast<std::size_t>(n) + 1;
  Buffer<double> w = buffer_zero<double>(room), vals = buffer<double>(room);
  Buffer<std::int32_t> list = buffer<std::int32_t>(room), first = buffer<std::int32_t>(room),
                       stamp = buffer<std::int32_t>(room);
  std::fill(stamp.get(), stamp.get() + room, -1);
  ColumnStacks stacks(n);
  const std::int32_t* pp = order->p;
  const std::uint32_t step = static_cast<std::uint32_t>(nnzA / 3);

  int perturbed = 0;
  std::int64_t dropped = 0, clipped = 0, clipped_rows = 0;
  std::uint32_t used = 0;
  const std::int32_t nn = static_cast<std::int32_t>(n);
  for (std::int32_t k = 0; k < nn; ++k) {
    const std::int32_t prow = q->p[k];
    int count = 0;
    w[k] = 0.0;
    stamp[k] = k;
    const auto scatter = [&](std::int32_t j, double v) {
      if (j < k) return;
      if (stamp[j] == k) {
        w[j] += v;
      } else {
        stamp[j] = k;
        w[j] = v;
        list[count++] = j;
      }
    };
    for (std::int32_t p = A->ia[prow]; p < A->ia[prow + 1]; ++p) scatter(pp[A->ja[p]], A->a[p]);
    if (AT)
      for (std::int32_t t = AT->ia[prow]; t < AT->ia[prow + 1]; ++t) scatter(pp[AT->ja[t]], A->a[map[t]]);
    // Updates from the L rows with an entry in column k.
    for (std::int32_t i = stacks.pop(k); i >= 0; i = stacks.pop(k)) {
      const std::int32_t pos = first[i], end = L->ia[i + 1];
      VANT_REQUIRE(L->ja[pos] == k, "L->ja[ firstL[nL] ] == k_ind");
      const double t = L->a[pos] * D->v[i];
      for (std::int32_t p = pos; p < end; ++p) {
        const std::int32_t j = L->ja[p];
        VANT_REQUIRE(j >= k, "col >= k_ind");
        if (stamp[j] == k) {
          w[j] -= L->a[p] * t;
        } else {
          stamp[j] = k;
          w[j] = -L->a[p] * t;
          list[count++] = j;
        }
      }
      if (pos + 1 < end) {
        first[i] = pos + 1;
        stacks.push(L->ja[pos + 1], i);
      }
    }
    double d = w[k];
    int kept = 0;
    if (count > 0) {
      double basis = 0.0;
      if (style == 0) {
        basis = std::fabs(d);
      } else if (style == 2) {
        basis = std::fabs(d);
        for (int t = 0; t < count; ++t) basis = std::max(basis, std::fabs(w[list[t]]));
      }
      const double threshold = basis * tau;
      for (int t = 0; t < count; ++t) {
        const std::int32_t j = list[t];
        if (std::fabs(w[j]) > threshold) {
          list[kept] = j;
          vals[kept++] = w[j];
        } else {
          ++dropped;
        }
      }
      std::int64_t cap = maxfill;
      if (fill_strategy == 2)
        cap = params::capped(static_cast<double>(A->ia[prow + 1] - A->ia[prow]) * f, n);
      if (kept > cap) {
        vant::split_factor_row_by_abs_value(list.get(), vals.get(), kept, static_cast<int>(cap), 0);
        ++clipped_rows;
        clipped += kept - cap;
        kept = static_cast<int>(cap);
      }
      incomplete::ensure_room(L.get(), used, static_cast<std::uint32_t>(kept), step);
      vant::sort_int_array(list.get(), kept);
    }
    if (std::fabs(d) < pivot_threshold) {
      d = d > 0.0 ? pivot_threshold : -pivot_threshold;
      ++perturbed;
    }
    D->v[k] = d;
    const double r = 1.0 / d;
    const std::int32_t start = static_cast<std::int32_t>(used);
    for (int t = 0; t < kept; ++t) {
      L->ja[used] = list[t];
      L->a[used++] = w[list[t]] * r;
    }
    L->ia[k + 1] = static_cast<std::int32_t>(used);
    if (kept > 0) {
      first[k] = start;
      stacks.push(list[0], k);
    }
  }
  _vant_print_stat_msg("[ILDLT_PM finished.  nnz(L): %d,  mat: %d  (%7.2f%%).]", static_cast<int>(used),
                       static_cast<int>(nnzA), incomplete::percent(used, static_cast<double>(nnzA)));
  _vant_print_stat_msg("ILDLT_PM took %f secs.", krylov::get_time_span(&t0));
  incomplete::empty_line();
  _vant_print_stat_msg("Perturbed entries:           %8d", perturbed);
  incomplete::empty_line();
  _vant_print_stat_msg("Number of dropped entries:   %8d / %8d (%6.2f%%)", static_cast<int>(dropped),
                       static_cast<int>(used + dropped), incomplete::percent(dropped, used + dropped));
  incomplete::empty_line();
  _vant_print_stat_msg("Number of clipped entries:   %8d / %8d (%6.2f%%)", static_cast<int>(clipped),
                       static_cast<int>(used + clipped), incomplete::percent(clipped, used + clipped));
  _vant_print_stat_msg("Number of clipped rows:      %8d", static_cast<int>(clipped_rows));
  vant::smat_realloc(L.get(), used);
  VecPtr bw(vant::vec_new_zero(n, 0)), fw(vant::vec_new_zero(n, 0));
  // Nothing below can fail: the object takes the new factor.
  release_factor(info);
  info->L = L.release();
  info->D = D.release();
  info->work_bw = bw.release();
  info->work_fw = fw.release();
  if (made) {
    info->perm = made.release();
    info->owns_perm = 1;
  }
  params::write(*P, IldltPmResults{static_cast<int>(used)});
  return 1;
}

vec* precon_ildltpm_apply(vec* x, Precon* P, vec* b) {
  ildltpm_info* f = info_of(P);
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  if (f->L == nullptr) refuse("ILDLT_PM preconditioner applied before its set-up.");
  const std::uint32_t n = f->D->n;
  VANT_REQUIRE(b->n == n && b->is_complex == 0, "b->n == D->n");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(n, 0));
  VANT_REQUIRE(o.ptr->n == n && o.ptr->is_complex == 0, "x->n == b->n");
  vant::vec_copy_permute(f->work_fw, b, f->perm);
  double* y = f->work_fw->v;
  double* z = f->work_bw->v;
  const smat* L = f->L;
  for (std::uint32_t i = 0; i < n; ++i) {
    const double yi = y[i];
    for (std::int32_t p = L->ia[i]; p < L->ia[i + 1]; ++p) y[L->ja[p]] -= L->a[p] * yi;
  }
  for (std::uint32_t i = n; i-- > 0;) {
    double zi = y[i] / f->D->v[i];
    for (std::int32_t p = L->ia[i]; p < L->ia[i + 1]; ++p) zi -= L->a[p] * z[L->ja[p]];
    z[i] = zi;
  }
  vant::vec_copy_permute_inverse(o.ptr, f->work_bw, f->perm);
  return o.release();
}

void precon_ildltpm_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  ildltpm_info* f = static_cast<ildltpm_info*>(P->M);
  if (f != nullptr) {
    release_factor(f);
    if (f->owns_perm) PermDeleter{}(f->perm);
    std::free(f);
  }
  std::free(P);
}

double precon_ildltpm_get_mem(Precon* P) {
  const ildltpm_info* f = info_of(P);
  if (f->L == nullptr) return 0.0;
  const double n = f->D->n, nnzL = f->L->ia[f->D->n];
  return (8.0 * n + 24.0) + 2.0 * (8.0 * n + 24.0) + 4.0 * (3.0 * nnzL + n + 26.0) + 4.0 * n + 16.0 + 48.0;
}

}  // namespace velquor::vant
