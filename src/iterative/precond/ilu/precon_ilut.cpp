// ILUT: row-by-row incomplete LU with a dual threshold (a drop tolerance and
// at most lfil entries per row of L and of U), on a copy of the matrix that
// has been matched, scaled and reordered like ILUC's.  Multipliers are
// dropped by an absolute test, U entries relative to the current pivot, and
// the L entries kept in a row are those of largest magnitude weighted by the
// average magnitude of the U row they multiply.
//
// LU: the complete factorization of the matrix by the library's own direct
// solver, through the direct-solver handle.
//
// Each row of the ILUT factors lives in its own exactly sized arrays; row i
// of U holds (i, 1/u_ii) first.  A row of the matched matrix that stores no
// entry, or only zeros, ends the factorization there: that row and the later
// ones keep empty rows, which the apply treats as identity rows.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/mode/vant_direct.hpp"
#include "iterative/precond/ilu/vant_ilu.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ilu/precon_ilut.cpp"

extern "C" {

const Precon ilut_class = {"ILUT",   ::precon_ilut, nullptr, ::precon_ilut_create, ::precon_ilut_setup,
                           ::precon_ilut_free, nullptr, nullptr, {1e-4}, {30}, 0, 0, nullptr};

const Precon lu_class = {"LU",   ::precon_lu, nullptr, ::precon_lu_create, ::precon_lu_setup,
                         ::precon_lu_free, nullptr, nullptr, {0.0}, {0}, 0, 0, nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

/// ILUT's parameters.
struct IlutParams {
  int lfil;  // entries kept per row of L and of U (below 1 taken as 1)
  double droptol;

  template <class S>
  void slots(const S& s) {
    s.ipar(lfil, 0);
    s.dpar(droptol, 0);
  }
};

void free_rows(ilut_rows* r, std::int32_t n) {
  if (r == nullptr) return;
  if (r->idx != nullptr)
    for (std::int32_t i = 0; i < n; ++i) std::free(r->idx[i]);
  if (r->val != nullptr)
    for (std::int32_t i = 0; i < n; ++i) std::free(r->val[i]);
  std::free(r->idx);
  std::free(r->val);
  std::free(r->count);
  std::free(r);
}

void free_factors(ilut_factors* f) {
  if (f == nullptr) return;
  free_rows(f->U, f->n);
  free_rows(f->L, f->n);
  std::free(f);
}

struct FactorsDelete {
  void operator()(ilut_factors* f) const noexcept { free_factors(f); }
};

ilut_rows* new_rows(std::int32_t n) {
  auto* r = alloc_zero<ilut_rows>(1);
  r->idx = static_cast<std::int32_t**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(std::int32_t*)));
  r->val = static_cast<double**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(double*)));
  r->count = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(std::int32_t)));
  if (r->idx == nullptr || r->val == nullptr || r->count == nullptr) {
    free_rows(r, 0);
    report_memory_failure("ERROR during cleared memory allocation!");
    throw MemoryError();
  }
  return r;
}

/// Stores `count` pairs as row i of a row set.
void store_row(ilut_rows* r, std::int32_t i, const std::int32_t* idx, const double* val, std::int32_t count) {
  r->idx[i] = alloc<std::int32_t>(count > 0 ? count : 1);
  r->val[i] = alloc<double>(count > 0 ? count : 1);
  if (count > 0) {
    std::memcpy(r->idx[i], idx, sizeof(std::int32_t) * count);
    std::memcpy(r->val[i], val, sizeof(double) * count);
  }
  r->count[i] = count;
}

ilu_scaling* scaling_of(Precon* P) { return static_cast<ilu_scaling*>(P->scaling_record); }

void release_scalings(ilu_scaling* s) {
  vant::vec_release(s->row_scaling);
  vant::vec_release(s->col_scaling);
  vant::perm_free(s->ordering_perm);
  vant::perm_free(s->matching_perm);
  s->row_scaling = s->col_scaling = nullptr;
  s->ordering_perm = s->matching_perm = nullptr;
}

}  // namespace

void ilut_qsplit(double* a, std::int32_t* ind, int n, int ncut) {
  if (ncut < 0 || ncut > n - 1) return;
  int first = 0, last = n - 1;
  for (;;) {
    int mid = first;
    const double key = std::fabs(a[mid]);
    for (int j = first + 1; j <= last; ++j) {
      if (std::fabs(a[j]) > key) {
        ++mid;
        std::swap(a[mid], a[j]);
        std::swap(ind[mid], ind[j]);
      }
    }
    std::swap(a[mid], a[first]);
    std::swap(ind[mid], ind[first]);
    if (mid == ncut) return;
    if (mid > ncut)
      last = mid - 1;
    else
      first = mid + 1;
  }
}

Precon* precon_ilut_create() {
  Precon* P = precon_from_class_with_scaling<ilu_scaling>(::ilut_class);
  return P;
}

Precon* precon_ilut_create_param(int lfil, double droptol) {
  Precon* P = vant::precon_ilut_create();
  IlutParams par = params::read<IlutParams>(*P);
  par.lfil = lfil;
  par.droptol = droptol;
  params::write(*P, par);
  return P;
}

int precon_ilut_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr && P->scaling_record != nullptr, "precon");
  // A refused set-up leaves no factors or scalings behind.
  free_factors(static_cast<ilut_factors*>(P->M));
  P->M = nullptr;
  release_scalings(scaling_of(P));
  VANT_REQUIRE(A != nullptr, "A");
  // The drop tolerance also enters the replacement of a zero pivot,
  // (1e-4 + droptol) times the row's mean magnitude, which must not vanish.
  const IlutParams par = params::read<IlutParams>(*P);
  params::non_negative("ILUT", "dpar[0] (drop tolerance)", par.droptol);
  SmatPtr copy(vant::smat_copy(A));
  VANT_REQUIRE(!copy->sym, "!A->sym");
  VANT_REQUIRE(copy->is_complex == 0, "A->is_complex == 0");
  VANT_REQUIRE(copy->m == copy->n, "A->m == A->n");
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

  std::unique_ptr<ilut_factors, FactorsDelete> F(alloc_zero<ilut_factors>(1));
  F->n = n;
  F->L = new_rows(n);
  F->U = new_rows(n);
  int lfil = par.lfil;
  const double droptol = par.droptol;
  _vant_print_stat_msg("[ILUT init (%e, %d).]", droptol, lfil);
  // Every U row holds its diagonal, so at least one entry is kept per row.
  if (lfil < 1) {
    _vant_print_warn_msg("ILUT keeps at least one entry per row (lfil %d taken as 1).", lfil);
    lfil = 1;
  }
  struct timeval t0;
  gettimeofday(&t0, nullptr);

  std::vector<double> w(2 * static_cast<std::size_t>(un) + 1, 0.0);
  std::vector<std::int32_t> jw(2 * static_cast<std::size_t>(un) + 1, -1);
  double* unorm = w.data() + n;
  std::int32_t* place = jw.data() + n;
  std::vector<double> unweighted(un + 1);  // by column, while a row's L part is split
  std::int64_t stored = 0;

  for (std::int32_t i = 0; i < n; ++i) {
    // a. Row sum; an empty or zero row ends the factorization.
    double s = 0.0;
    for (std::int32_t k = B->ia[i]; k < B->ia[i + 1]; ++k) s += std::fabs(B->a[k]);
    const std::int32_t row_len = B->ia[i + 1] - B->ia[i];
    if (row_len == 0 || s == 0.0) {
      _vant_print_warn_msg("ILUT: row %d of the matched matrix is zero; factorization stopped there.", i);
      break;
    }
    // b. Unpack: L part at places 0.., the diagonal at i, U part at i+1...
    std::int32_t lenl = 0, lenu = 0;
    w[i] = 0.0;
    jw[i] = i;
    place[i] = i;
    for (std::int32_t k = B->ia[i]; k < B->ia[i + 1]; ++k) {
      const std::int32_t c = B->ja[k];
      if (c < i) {
        jw[lenl] = c;
        w[lenl] = B->a[k];
        place[c] = lenl++;
      } else if (c == i) {
        w[i] = B->a[k];
      } else {
        const std::int32_t at = i + 1 + lenu++;
        jw[at] = c;
        w[at] = B->a[k];
        place[c] = at;
      }
    }
    // c. Eliminate the L part in increasing column order.
    std::int32_t kept = 0;
    bool overflow = false;
    for (std::int32_t jj = 0; jj < lenl && !overflow; ++jj) {
      std::int32_t best = jj;
      for (std::int32_t t = jj + 1; t < lenl; ++t)
        if (jw[t] < jw[best]) best = t;
      if (best != jj) {
        std::swap(jw[jj], jw[best]);
        std::swap(w[jj], w[best]);
        place[jw[best]] = best;
        place[jw[jj]] = jj;
      }
      const std::int32_t r = jw[jj];
      place[r] = -1;
      const double f = w[jj] * F->U->val[r][0];
      if (std::fabs(f) <= droptol) continue;
      const std::int32_t* uc = F->U->idx[r];
      const double* uv = F->U->val[r];
      for (std::int32_t t = 1; t < F->U->count[r]; ++t) {
        const std::int32_t j = uc[t];
        const double sub = f * uv[t];
        const std::int32_t at = place[j];
        if (j >= i) {
          if (at != -1) {
            w[at] -= sub;
          } else {
            if (lenu + 1 >= n - i) {
              overflow = true;
              break;
            }
            const std::int32_t nat = i + 1 + lenu++;
            jw[nat] = j;
            w[nat] = -sub;
            place[j] = nat;
          }
        } else {
          if (at != -1) {
            w[at] -= sub;
          } else {
            if (lenl >= i) {
              overflow = true;
              break;
            }
            jw[lenl] = j;
            w[lenl] = -sub;
            place[j] = lenl++;
          }
        }
      }
      jw[kept] = r;
      w[kept] = f;
      ++kept;
    }
    // d. The U part's (and the diagonal's) places are cleared again.
    for (std::int32_t t = 0; t < lenu; ++t) place[jw[i + 1 + t]] = -1;
    place[i] = -1;
    for (std::int32_t t = kept; t < lenl; ++t)
      if (jw[t] >= 0 && jw[t] < n) place[jw[t]] = -1;
    if (overflow) {
      _vant_print_warn_msg("ILUT: fill of row %d exceeds the order; factorization stopped there.", i);
      break;
    }
    // e. Row i of L: the lfil multipliers of largest weighted magnitude.
    // The split runs on the weighted values; each kept multiplier then takes
    // its own value back by its column (dividing by the weight again would
    // divide by 0 where unorm + droptol is 0).
    const std::int32_t cl = std::min(kept, lfil);
    if (cl < kept) {
      for (std::int32_t t = 0; t < kept; ++t) {
        unweighted[jw[t]] = w[t];
        w[t] *= unorm[jw[t]] + droptol;
      }
      ilut_qsplit(w.data(), jw.data(), kept, cl);
      for (std::int32_t t = 0; t < cl; ++t) w[t] = unweighted[jw[t]];
    }
    store_row(F->L, i, jw.data(), w.data(), cl);
    stored += cl;
    // f. Row i of U: the pivot first, then the kept entries.
    const double wi = w[i];
    std::int32_t q = 0;
    for (std::int32_t t = 0; t < lenu; ++t) {
      const std::int32_t at = i + 1 + t;
      if (std::fabs(w[at]) > droptol * std::fabs(wi)) {
        jw[i + 1 + q] = jw[at];
        w[i + 1 + q] = w[at];
        ++q;
      }
    }
    const std::int32_t cu = std::min(q + 1, lfil);
    if (cu - 1 < q) ilut_qsplit(w.data() + i + 1, jw.data() + i + 1, q, cu - 1);
    // g. Average magnitude of the stored row (divided by its count plus one).
    double sum = std::fabs(wi);
    for (std::int32_t t = 0; t < cu - 1; ++t) sum += std::fabs(w[i + 1 + t]);
    unorm[i] = sum / static_cast<double>(cu + 1);
    // h. A zero pivot becomes (1e-4 + droptol) times the row's mean magnitude.
    double pivot = wi;
    if (pivot == 0.0) pivot = (1e-4 + droptol) * s / static_cast<double>(row_len);
    jw[i] = i;
    w[i] = 1.0 / pivot;
    store_row(F->U, i, jw.data() + i, w.data() + i, cu);
    stored += cu;
  }

  _vant_print_stat_msg("[ILUT finished.  nnz: %d  (mat: %d).]", static_cast<int>(stored), B->ia[n]);
  _vant_print_stat_msg("ILUT took %f secs.", seconds_since(t0));
  P->M = F.release();
  sc->row_scaling = row_scaling.release();
  sc->col_scaling = col_scaling.release();
  sc->matching_perm = matching.release();
  sc->ordering_perm = ordering.release();
  P->A = A;
  return 1;
}

vec* precon_ilut(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr && b != nullptr, "precon && b");
  const ilut_factors* f = static_cast<const ilut_factors*>(P->M);
  if (f == nullptr) refuse("ILUT preconditioner applied before its set-up.");
  VANT_REQUIRE(static_cast<std::uint32_t>(f->n) == b->n && b->is_complex == 0, "b->n == n");
  const ilu_scaling* sc = static_cast<const ilu_scaling*>(P->scaling_record);
  VecPtr y(vant::vec_copy(nullptr, b));
  if (sc->use_scaling == 1) vant::vec_scale_vec(y.get(), sc->row_scaling);
  vant::vec_permute(y.get(), sc->matching_perm);
  if (sc->ordering_perm != nullptr) vant::vec_permute(y.get(), sc->ordering_perm);
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new(b->n));
  VANT_REQUIRE(o.ptr->n == b->n && o.ptr->is_complex == 0, "x->n == b->n");
  double* xv = o.ptr->v;
  const double* yv = y->v;
  const std::int32_t n = f->n;
  for (std::int32_t i = 0; i < n; ++i) {
    double s = yv[i];
    for (std::int32_t t = 0; t < f->L->count[i]; ++t) s -= f->L->val[i][t] * xv[f->L->idx[i][t]];
    xv[i] = s;
  }
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const std::int32_t c = f->U->count[i];
    if (c == 0) continue;  // a row after an early end: identity
    double s = xv[i];
    for (std::int32_t t = 1; t < c; ++t) s -= f->U->val[i][t] * xv[f->U->idx[i][t]];
    xv[i] = s * f->U->val[i][0];
  }
  if (sc->ordering_perm != nullptr) vant::vec_permute_inverse(o.ptr, sc->ordering_perm);
  if (sc->use_scaling == 1) vant::vec_scale_vec(o.ptr, sc->col_scaling);
  return o.release();
}

void precon_ilut_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  free_factors(static_cast<ilut_factors*>(P->M));
  P->M = nullptr;
  if (auto* sc = static_cast<ilu_scaling*>(P->scaling_record)) {
    release_scalings(sc);
    std::free(sc);
  }
  std::free(P);
}

// ------------------------------------------------------------------------ LU

Precon* precon_lu_create() { return precon_from_class(::lu_class); }

int precon_lu_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  // A refused set-up leaves no factorization behind.
  vant::direct_free(static_cast<direct_factorization*>(P->M));
  P->M = nullptr;
  VANT_REQUIRE(A != nullptr, "A");
  P->M = vant::direct_factorize(A);
  vant::direct_serve_as_preconditioner(static_cast<direct_factorization*>(P->M));
  P->A = A;
  return 1;
}

vec* precon_lu(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr && b != nullptr, "precon && b");
  auto* h = static_cast<direct_factorization*>(P->M);
  if (h == nullptr) refuse("LU preconditioner applied before its set-up.");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, b->is_complex));
  if (vant::direct_solve(h, o.ptr, b) != 0) refuse("LU preconditioner: the direct solve failed.");
  return o.release();
}

void precon_lu_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  vant::direct_free(static_cast<direct_factorization*>(P->M));
  std::free(P);
}

}  // namespace velquor::vant
