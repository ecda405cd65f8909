// ILUC: the Crout form of the incomplete LU factorization.  Step k computes
// row k of U and column k of L together from the earlier rows and columns
// that touch them, drops small entries relative to the pivot (or to the
// row's or column's infinity norm), keeps at most max_fill entries per row
// of U and per column of L, and perturbs tiny pivots instead of failing.
//
// It factors a copy of the matrix that has been matched and scaled by the
// maximum-product matching (so the diagonal is large) and reordered by
// nested dissection: P_o P_m D_r A D_c P_o^T ~ L (D + U).  The apply scales,
// permutes, solves with the factors and undoes the permutation and scaling.
//
// The earlier columns of L that update row k, and the earlier rows of U that
// update column k, are found without searching: every column of L sits on
// the list of the row of its next unprocessed entry (listL), every row of U
// on the list of the column of its next entry (listU), and firstL / firstU
// point at those entries.  Lists are stacks.
//
// Example: a diagonal matrix gives empty L and U and D = its scaled diagonal.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/ilu/vant_ilu.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ilu/precon_iluc.cpp"

extern "C" {

const Precon iluc_class = {"ILUC",   ::precon_iluc, nullptr, ::precon_iluc_create, ::precon_iluc_setup,
                           ::precon_iluc_free, nullptr, nullptr, {0.005, 10.0, 1e-8}, {0, 1}, 0, 0, nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

constexpr std::int32_t exhausted = 2147483647;

/// ILUC's parameters.
struct IlucParams {
  int drop_style;         // row of vant_drop_style_names; 1 is refused
  int max_fill_strategy;  // only 1
  int max_levels;         // only reported
  double drop_tol;
  double fill_factor;  // <= 0: no limit
  double pivot_threshold;

  template <class S>
  void slots(const S& s) {
    s.ipar(drop_style, 0);
    s.ipar(max_fill_strategy, 1);
    s.ipar(max_levels, 5);
    s.dpar(drop_tol, 0);
    s.dpar(fill_factor, 1);
    s.dpar(pivot_threshold, 2);
  }
};

/// What an ILUC set-up reports.
struct IlucResults {
  int nnz_factors;  // L, U and the diagonal

  template <class S>
  void slots(const S& s) {
    s.ipar(nnz_factors, 7);
  }
};

ilu_scaling* scaling_of(Precon* P) { return static_cast<ilu_scaling*>(P->scaling_record); }

void release_scalings(ilu_scaling* s) {
  vant::vec_release(s->row_scaling);
  vant::vec_release(s->col_scaling);
  vant::perm_free(s->ordering_perm);
  vant::perm_free(s->matching_perm);
  s->row_scaling = s->col_scaling = nullptr;
  s->ordering_perm = s->matching_perm = nullptr;
}

struct LduDelete {
  void operator()(ldu* f) const noexcept { guard_void([&] { vant::ldu_free(f); }); }
};

/// Makes room for `more` entries past `used` in a factor part.
void reserve(smat* F, std::int64_t used, std::int64_t more, std::uint32_t step) {
  if (used + more < static_cast<std::int64_t>(F->nnz)) return;
  std::int64_t room = used + std::max<std::int64_t>(step, more + 1);
  VANT_REQUIRE(room < 2147483647, "factor entries < 2^31");
  vant::smat_realloc(F, static_cast<std::uint32_t>(room));
}

/// Keeps the `keep` positions of largest magnitude at the front (no order).
void clip(std::int32_t* pos, std::int32_t count, std::int32_t keep, const double* w) {
  std::nth_element(pos, pos + keep, pos + count,
                   [w](std::int32_t a, std::int32_t b) { return std::fabs(w[a]) > std::fabs(w[b]); });
}

}  // namespace

smat* match_and_scale(smat* copy, perm* matching_perm, vec* row_scaling, vec* col_scaling, int use_scaling) {
  if (copy->is_complex)
    vant::smat_unsym_reordering_mps(copy, matching_perm, row_scaling, col_scaling);
  else
    vant::smat_unsym_reordering_mps_sr(copy, matching_perm, row_scaling, col_scaling);
  vant::perm_invert(matching_perm);
  if (vant::perm_is_ident(matching_perm)) _vant_print_stat_msg("Permutation is the identical permutation!");
  if (use_scaling == 1) {
    _vant_print_stat_msg("USING MPS scaling.");
    for (std::uint32_t i = 0; i < row_scaling->n; ++i) row_scaling->v[i] = std::exp(row_scaling->v[i]);
    for (std::uint32_t i = 0; i < col_scaling->n; ++i) col_scaling->v[i] = std::exp(col_scaling->v[i]);
    vant::smat_scale(copy, row_scaling, col_scaling);
  } else {
    _vant_print_stat_msg("NOT using MPS scaling.");
  }
  SmatPtr B(vant::smat_copy_permute_rows(copy, matching_perm));
  if (!B->is_complex && !vant::smat_is_mps_consistent(B.get())) _vant_print_stat_msg("MPS consistency failed ...");
  return B.release();
}

Precon* precon_iluc_create() {
  Precon* P = precon_from_class_with_scaling<ilu_scaling>(::iluc_class);
  return P;
}

Precon* precon_iluc_create_param(int drop_style, int max_fill_strategy, double drop_tol, double fill_factor,
                                 double pivot_threshold) {
  Precon* P = vant::precon_iluc_create();
  IlucParams par = params::read<IlucParams>(*P);
  par.drop_style = drop_style;
  par.max_fill_strategy = max_fill_strategy;
  par.drop_tol = drop_tol;
  par.fill_factor = fill_factor;
  par.pivot_threshold = pivot_threshold;
  params::write(*P, par);
  return P;
}

int precon_iluc_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr && P->scaling_record != nullptr, "precon");
  // A refused set-up leaves no factors or scalings behind.
  if (P->M != nullptr) LduDelete{}(static_cast<ldu*>(P->M));
  P->M = nullptr;
  release_scalings(scaling_of(P));
  VANT_REQUIRE(A != nullptr, "A");
  SmatPtr copy(vant::smat_copy(A));
  if (copy->sym) _vant_print_warn_msg("ILUC needs full matrix structure!");
  const IlucParams par = params::read<IlucParams>(*P);
  const int style = par.drop_style;
  const double tau = par.drop_tol, pivot_threshold = par.pivot_threshold;
  _vant_print_stat_msg("Setting up ILUC (%s dropping, %.2e, %.1f, %.1e) ...",
                       style >= 0 && style <= 2 ? ::vant_drop_style_names[style] : "unknown", tau, par.fill_factor,
                       pivot_threshold);
  _vant_print_stat_msg(" - max. # levels:      %d", par.max_levels);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_REQUIRE(!copy->sym, "!A->sym");
  VANT_REQUIRE(copy->is_complex == 0, "is_complex == 0");
  VANT_REQUIRE(copy->m == copy->n, "A->m == A->n");
  // Inverse-based dropping would need the estimates of the inverse factors
  // in the drop rule; ILUC offers the two direct rules only.
  if (style == 1) refuse("Dropping style `%d' not supported.", style);
  if (par.max_fill_strategy != 1) refuse("Max fill strategy %d unknown.", par.max_fill_strategy);
  params::finite("ILUC", "dpar[0] (drop tolerance)", tau);
  params::number("ILUC", "dpar[1] (fill factor)", par.fill_factor);
  params::pivot_threshold("ILUC", "dpar[2] (pivot threshold)", pivot_threshold);

  ilu_scaling* sc = scaling_of(P);
  const std::uint32_t un = copy->m;
  const std::int32_t n = static_cast<std::int32_t>(un);
  VecPtr row_scaling(vant::vec_new_zero(un, 0)), col_scaling(vant::vec_new_zero(un, 0));
  PermPtr matching(vant::perm_new(un));
  SmatPtr B(vant::match_and_scale(copy.get(), matching.get(), row_scaling.get(), col_scaling.get(), sc->use_scaling));
  copy.reset();
  PermPtr ordering(vant::perm_new(un));
  vant::smat_reordering_metis(B.get(), ordering.get());
  require_permutation(ordering.get(), "perm_is_consistent (ordering)");
  vant::smat_permute(B.get(), ordering.get());

  double fill = par.fill_factor;
  if (fill <= 0.0) fill = static_cast<double>(n);
  const std::int64_t nnzB = B->ia[n];
  // trunc(nnz fill / n), at most n (an infinite fill factor included).
  const std::int32_t max_fill =
      n > 0 ? static_cast<std::int32_t>(params::capped(static_cast<double>(nnzB) * fill / static_cast<double>(n), n))
            : 0;
  VANT_DEBUG(" - Determine max_fill on avg. row length (max: %d).", max_fill);
  if (style < 0 || style > 2) _vant_print_error_msg("Unknown dropping style.");

  // The strict lower part of B by columns, rows ascending in each column.
  std::vector<std::int32_t> lstart(un + 1, 0);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t k = B->ia[i]; k < B->ia[i + 1]; ++k)
      if (B->ja[k] < i) ++lstart[B->ja[k] + 1];
  for (std::int32_t j = 0; j < n; ++j) lstart[j + 1] += lstart[j];
  std::vector<std::int32_t> lrow(static_cast<std::size_t>(lstart[un]) + 1), lpos(un);
  std::vector<double> lval(static_cast<std::size_t>(lstart[un]) + 1);
  for (std::int32_t j = 0; j < n; ++j) lpos[j] = lstart[j];
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t k = B->ia[i]; k < B->ia[i + 1]; ++k)
      if (B->ja[k] < i) {
        const std::int32_t d = lpos[B->ja[k]]++;
        lrow[d] = i;
        lval[d] = B->a[k];
      }

  const std::uint32_t step = static_cast<std::uint32_t>(std::max<std::int64_t>(nnzB, 1));
  const std::uint32_t first_room = static_cast<std::uint32_t>(std::min<std::int64_t>(3 * nnzB / 2 + 1, 2147483646));
  std::unique_ptr<ldu, LduDelete> F(vant::ldu_new_dim(un, un, first_room));
  smat* L = F->L;
  smat* U = F->U;
  double* D = F->D->v;

  std::vector<double> w(un, 0.0);
  std::vector<char> mark(un, 0);
  std::vector<std::int32_t> list(un), firstL(un, 0), firstU(un, 0), headL(un, -1), headU(un, -1), nextL(un, -1),
      nextU(un, -1);
  std::int64_t nL = 0, nU = 0, clipped = 0, clipped_rows = 0, dropped = 0, perturbed = 0;
  std::int32_t first_perturbed = -1;
  double max_norm_L = 0.0, max_norm_U = 0.0;

  // Threshold basis of a row or column by the drop style.
  const auto basis_of = [&](double d, std::int32_t count) {
    if (style == 0) return std::fabs(d);
    if (style == 2) {
      double b = std::fabs(d);
      for (std::int32_t t = 0; t < count; ++t) b = std::max(b, std::fabs(w[list[t]]));
      return b;
    }
    return 0.0;
  };
  // Drops, clips and sorts the listed positions; returns how many are kept
  // (at the front of `list`).  Clears the marks of every listed position.
  const auto select = [&](std::int32_t count, double thr, bool count_drops) {
    std::int32_t kept = 0;
    for (std::int32_t t = 0; t < count; ++t) {
      const std::int32_t j = list[t];
      mark[j] = 0;
      if (std::fabs(w[j]) > thr)
        list[kept++] = j;
      else if (count_drops)
        ++dropped;
    }
    if (kept > max_fill) {
      clip(list.data(), kept, max_fill, w.data());
      clipped += kept - max_fill;
      ++clipped_rows;
      kept = max_fill;
    }
    std::sort(list.begin(), list.begin() + kept);
    return kept;
  };

  for (std::int32_t k = 0; k < n; ++k) {
    // a. Row k of U from B.
    std::int32_t count = 0;
    w[k] = 0.0;
    mark[k] = 1;
    for (std::int32_t q = B->ia[k]; q < B->ia[k + 1]; ++q) {
      const std::int32_t j = B->ja[q];
      if (j == k) {
        w[k] = B->a[q];
      } else if (j > k) {
        w[j] = B->a[q];
        mark[j] = 1;
        list[count++] = j;
      }
    }
    // b. Updates by the columns of L that have their next entry in row k.
    for (std::int32_t i = headL[k]; i != -1;) {
      const std::int32_t next = nextL[i];
      std::int32_t pos = firstL[i];
      VANT_REQUIRE(L->ja[pos] == k, "L->ja[ firstL[nL] ] == k");
      const double l = L->a[pos];
      for (std::int32_t q = firstU[i]; q < U->ia[i + 1]; ++q) {
        const std::int32_t j = U->ja[q];
        const double s = l * U->a[q];
        if (mark[j]) {
          w[j] -= s;
        } else {
          mark[j] = 1;
          list[count++] = j;
          w[j] = -s;
        }
      }
      ++pos;
      if (pos < L->ia[i + 1]) {
        firstL[i] = pos;
        nextL[i] = headL[L->ja[pos]];
        headL[L->ja[pos]] = i;
      } else {
        firstL[i] = exhausted;
      }
      i = next;
    }
    headL[k] = -1;
    // c. The pivot.
    double dk = w[k];
    mark[k] = 0;
    // d. Drop and store row k of U.
    {
      const double basis = basis_of(dk, count);
      max_norm_U = std::max(max_norm_U, basis);
      const std::int32_t kept = select(count, tau * basis, false);
      reserve(U, nU, kept, step);
      for (std::int32_t t = 0; t < kept; ++t) {
        U->ja[nU] = list[t];
        U->a[nU++] = w[list[t]];
      }
      U->ia[k + 1] = static_cast<std::int32_t>(nU);
    }
    // e. Column k of L from B.
    count = 0;
    for (std::int32_t q = lstart[k]; q < lstart[k + 1]; ++q) {
      const std::int32_t r = lrow[q];
      w[r] = lval[q];
      mark[r] = 1;
      list[count++] = r;
    }
    // f. Updates by the rows of U that have their next entry in column k.
    for (std::int32_t i = headU[k]; i != -1;) {
      const std::int32_t next = nextU[i];
      std::int32_t pos = firstU[i];
      VANT_REQUIRE(U->ja[pos] == k, "U->ja[firstU[nU]] == k");
      const double u = U->a[pos];
      for (std::int32_t q = firstL[i]; q < L->ia[i + 1]; ++q) {
        const std::int32_t r = L->ja[q];
        const double s = u * L->a[q];
        if (mark[r]) {
          w[r] -= s;
        } else {
          mark[r] = 1;
          list[count++] = r;
          w[r] = -s;
        }
      }
      ++pos;
      if (pos < U->ia[i + 1]) {
        firstU[i] = pos;
        nextU[i] = headU[U->ja[pos]];
        headU[U->ja[pos]] = i;
      } else {
        firstU[i] = exhausted;
      }
      i = next;
    }
    headU[k] = -1;
    // g. Drop column k of L (relative to the unperturbed pivot).
    const double basis = basis_of(dk, count);
    max_norm_L = std::max(max_norm_L, basis);
    const std::int32_t kept = select(count, tau * basis, true);
    // h. Tiny pivots are perturbed (a zero one becomes negative).
    if (std::fabs(dk) < pivot_threshold) {
      dk = dk > 0.0 ? pivot_threshold : -pivot_threshold;
      if (first_perturbed < 0) first_perturbed = k;
      ++perturbed;
    }
    // A pivot threshold of 0 or below replaces nothing: a zero pivot then
    // has no inverse.
    if (dk == 0.0)
      refuse("ILUC: pivot %d is 0 (pivot threshold %g); the factorization cannot go on.", k, pivot_threshold);
    D[k] = dk;
    // i. Store column k of L, divided by the pivot.
    reserve(L, nL, kept, step);
    for (std::int32_t t = 0; t < kept; ++t) {
      L->ja[nL] = list[t];
      L->a[nL++] = w[list[t]] / dk;
    }
    L->ia[k + 1] = static_cast<std::int32_t>(nL);
    // j. Column k of L and row k of U join the lists of their first entries.
    if (L->ia[k] < L->ia[k + 1]) {
      firstL[k] = L->ia[k];
      nextL[k] = headL[L->ja[L->ia[k]]];
      headL[L->ja[L->ia[k]]] = k;
    } else {
      firstL[k] = exhausted;
    }
    if (U->ia[k] < U->ia[k + 1]) {
      firstU[k] = U->ia[k];
      nextU[k] = headU[U->ja[U->ia[k]]];
      headU[U->ja[U->ia[k]]] = k;
    } else {
      firstU[k] = exhausted;
    }
  }

  vant::smat_realloc(L, static_cast<std::uint32_t>(nL));
  vant::smat_realloc(U, static_cast<std::uint32_t>(nU));
  const double total = nnzB > 0 ? static_cast<double>(nnzB) : 1.0;
  _vant_print_stat_msg("[ILUC finished.  L: %d,  U: %d,  mat: %d  (%6.2f%%).]", static_cast<int>(nL),
                       static_cast<int>(nU), static_cast<int>(nnzB),
                       100.0 * static_cast<double>(nL + nU + n) / total);
  _vant_print_stat_msg("ILUC took %f secs.", seconds_since(t0));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Max norm L:                  %8.2e", max_norm_L);
  _vant_print_stat_msg("Max norm U:                  %8.2e", max_norm_U);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Perturbed entries:           %8d  (first: %d)", static_cast<int>(perturbed), first_perturbed);
  _vant_print_stat_msg(" ");
  const auto pct = [](std::int64_t part, std::int64_t whole) {
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole > 0 ? whole : 1);
  };
  _vant_print_stat_msg("Number of dropped entries:   %8d / %8d (%6.2f%%)", static_cast<int>(dropped), static_cast<int>(nL),
                       pct(dropped, nL + dropped));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Number of clipped entries:   %8d / %8d (%6.2f%%)", static_cast<int>(clipped),
                       static_cast<int>(nL + clipped), pct(clipped, nL + clipped));
  _vant_print_stat_msg("Number of clipped rows:      %8d", static_cast<int>(clipped_rows));

  // A second set-up replaces the factors and scalings of the first.
  if (P->M != nullptr) LduDelete{}(static_cast<ldu*>(P->M));
  release_scalings(sc);
  P->M = F.release();
  sc->row_scaling = row_scaling.release();
  sc->col_scaling = col_scaling.release();
  sc->matching_perm = matching.release();
  sc->ordering_perm = ordering.release();
  params::write(*P, IlucResults{static_cast<int>(nU + n + nL)});
  P->A = A;
  return 1;
}

vec* precon_iluc(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr && b != nullptr, "precon && b");
  const ldu* f = static_cast<const ldu*>(P->M);
  if (f == nullptr) refuse("ILUC preconditioner applied before its set-up.");
  VANT_REQUIRE(f->L->m == b->n, "ilu->L->m == x->n");
  VANT_REQUIRE(b->is_complex == 0, "b->is_complex == 0");
  const ilu_scaling* sc = static_cast<const ilu_scaling*>(P->scaling_record);
  VANT_REQUIRE(sc != nullptr && sc->matching_perm != nullptr && sc->matching_perm->n == b->n,
               "the matching permutation of the system's order");
  VANT_REQUIRE(sc->ordering_perm == nullptr || sc->ordering_perm->n == b->n, "ordering_perm->n == x->n");
  const bool scaled = sc->use_scaling == 1;
  if (scaled)
    VANT_REQUIRE(sc->row_scaling != nullptr && sc->col_scaling != nullptr && sc->row_scaling->n == b->n &&
                     sc->col_scaling->n == b->n && sc->row_scaling->is_complex == 0 &&
                     sc->col_scaling->is_complex == 0,
                 "real row and column scalings of the system's order");
  const std::uint32_t n = b->n;
  const std::int32_t* m = sc->matching_perm->p;
  const std::int32_t* q = sc->ordering_perm != nullptr ? sc->ordering_perm->p : nullptr;
  // y := Q M R b in one pass (the row scaling, the matching's and the
  // ordering's permutations, each entry moved once).
  VecPtr y(vant::vec_new(n));
  for (std::uint32_t i = 0; i < n; ++i) {
    const double v = scaled ? b->v[i] * sc->row_scaling->v[i] : b->v[i];
    const std::int32_t mi = m[i];
    VANT_REQUIRE(static_cast<std::uint32_t>(mi) < n, "((unsigned) perm->p[i]) < (perm->n)");
    const std::int32_t at = q != nullptr ? q[mi] : mi;
    VANT_REQUIRE(static_cast<std::uint32_t>(at) < n, "((unsigned) perm->p[i]) < (perm->n)");
    y->v[at] = v;
  }
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new(b->n));
  VANT_REQUIRE(o.ptr->n == b->n && o.ptr->is_complex == 0, "x->n == b->n");
  vant::ldu_fw_bw_solve_ldu(f, o.ptr, y.get());
  // x := C Q^T x, through y.
  if (q != nullptr || scaled) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t from = q != nullptr ? static_cast<std::uint32_t>(q[i]) : i;
      VANT_REQUIRE(from < n, "((unsigned) perm->p[i]) < (perm->n)");
      const double v = o.ptr->v[from];
      y->v[i] = scaled ? v * sc->col_scaling->v[i] : v;
    }
    std::memcpy(o.ptr->v, y->v, sizeof(double) * n);
  }
  return o.release();
}

void precon_iluc_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  if (P->M != nullptr) LduDelete{}(static_cast<ldu*>(P->M));
  P->M = nullptr;
  if (auto* sc = static_cast<ilu_scaling*>(P->scaling_record)) {
    release_scalings(sc);
    std::free(sc);
  }
  std::free(P);
}

}  // namespace velquor::vant
