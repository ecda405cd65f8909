// ICHOL (incomplete Cholesky G^T G) and ILDLT (incomplete L D L^T without
// pivoting): one row-wise, left-looking scheme with threshold dropping for
// symmetric matrices, in the given order.
//
// Row k of the factor is row k of A (its upper part) minus the contributions
// of the earlier factor rows that have an entry in column k, found through
// linked stacks keyed by each row's next unprocessed column.  The row is
// built in a dense work row with marks and an index list, sorted, dropped,
// and appended.
//
// Drop styles (ipar[0]): 0 "diag-based" keeps |w_j| > tau |d|; 2
// "infinity-norm-based" keeps |w_j| > tau max(|d|, max |w_j|); 1
// "inverse-based" keeps |w_j| > tau |d| / e_k, where e_k = 1 + |p_k| is the
// growth of ||L^-1|| estimated incrementally (the forward solve L x = b with
// b_k = +-1 chosen to make x grow, p the part of L x accumulated so far), so
// that entries multiplying a large part of the inverse are kept; any other
// style drops only exact zeros ("Unknown dropping style.").
//
// Pivots: ICHOL replaces a pivot in [0, 1e-15) by 1 and a negative pivot
// (after the error line "Diagonal element negative: ...") by |a_kk|, the
// magnitude of the row's diagonal entry in A (1 when that is below 1e-15),
// so the factor stays real and G^T G positive definite.  ILDLT replaces a
// pivot below 1e-15 in magnitude by +-1e-15 and accepts negative pivots.
//
// Every row must hold an entry at or right of its diagonal (a row without
// one is refused before anything is factorized); a missing diagonal entry
// counts as 0.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/precond/precon_params.hpp"
#include "iterative/precond/vant_precons.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ildlt/precon_ldlt.cpp"

extern "C" {

const Precon cholesky_class = {"CHOLESKY",
                               ::precon_cholesky_apply,
                               ::precon_cholesky_apply,
                               ::precon_cholesky_create,
                               ::precon_cholesky_setup,
                               ::precon_cholesky_free,
                               nullptr,
                               nullptr,
                               {0.0015},
                               {0},
                               0,
                               0,
                               nullptr};

const Precon ldlt_class = {"LDLT",
                           ::precon_ldlt_apply,
                           ::precon_ldlt_apply,
                           ::precon_ldlt_create,
                           ::precon_ldlt_setup,
                           ::precon_ldlt_free,
                           nullptr,
                           nullptr,
                           {0.0015},
                           {0},
                           0,
                           0,
                           nullptr};

}  // extern "C"

namespace velquor::vant {

namespace incomplete {

const char* drop_style_name(int style) {
  return style >= 0 && style < 3 ? ::vant_drop_style_names[style] : "unknown";
}

std::uint32_t average_fill_cap(std::uint64_t nnz_eff, double fill, std::uint32_t n) {
  if (n == 0) return 0;
  const double cap = std::trunc(static_cast<double>(nnz_eff) * fill / n);
  if (!(cap > 0.0)) return 0;
  if (cap >= static_cast<double>(nnz_eff)) return static_cast<std::uint32_t>(std::min<std::uint64_t>(nnz_eff, 0x7fffffffu));
  return static_cast<std::uint32_t>(cap);
}

void require_upper_rows(const smat* A, const char* kind) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->is_complex == 0, "is_complex == 0");
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  for (std::uint32_t k = 0; k < A->m; ++k) {
    bool found = false;
    for (std::int32_t p = A->ia[k]; p < A->ia[k + 1]; ++p) {
      VANT_REQUIRE(A->ja[p] >= 0 && static_cast<std::uint32_t>(A->ja[p]) < A->n, "((unsigned) A->ja[k]) < A->n");
      if (static_cast<std::uint32_t>(A->ja[p]) >= k) found = true;
    }
    if (!found) refuse("%s: row %u has no entry at or right of its diagonal.", kind, k);
  }
}

}  // namespace incomplete

namespace {

using incomplete::ColumnStacks;
using incomplete::none;

enum class Kind { cholesky, ldlt };

/// The result of the shared factorization: the factor rows (ICHOL: G with
/// the diagonal first; ILDLT: L without it) and ILDLT's pivots.
struct Factor {
  SmatPtr F;
  VecPtr D;
};

/// The incremental estimate of the growth of ||L^-1|| (forward solve with
/// right-hand side entries +-1 chosen as the columns arrive).
class InverseGrowth {
 public:
  explicit InverseGrowth(std::uint32_t n) : p_(buffer_zero<double>(n > 0 ? n : 1)) {}
  /// e_k = 1 + |p_k| (1 for the first column).
  double growth(std::int32_t k) const { return k == 0 ? 1.0 : 1.0 + std::fabs(p_[k]); }
  /// Accepts column k with its kept entries l_jk = f w_j (j > k).
  void commit(std::int32_t k, const std::int32_t* idx, int count, const double* w, double f) {
    if (k == 0) {
      for (int t = 0; t < count; ++t) p_[idx[t]] = f * w[idx[t]];
      return;
    }
    const double q = p_[k], xp = 1.0 - q, xm = -1.0 - q;
    double sp = 0.0, sm = 0.0;
    for (int t = 0; t < count; ++t) {
      const double v = f * w[idx[t]], pj = p_[idx[t]];
      sp += std::fabs(v * xp + pj);
      sm += std::fabs(v * xm + pj);
    }
    const double xk = sp > sm ? xp : xm;
    for (int t = 0; t < count; ++t) p_[idx[t]] += std::fabs(f * w[idx[t]] * xk);
  }

 private:
  Buffer<double> p_;
};

Factor factorize(Kind kind, const smat* A, int style, double tau) {
  const bool chol = kind == Kind::cholesky;
  const char* title = chol ? "ICHOL" : "ILDLT";
  if (!A->sym) {
    if (chol)
      _vant_print_warn_msg("Use Cholesky only with really symmetric matrices!");
    else
      _vant_print_error_msg("Use ILDL^T only with really symmetric matrices!");
  }
  if (chol)
    _vant_print_stat_msg("Setting up ICHOL (%s dropping, %e) ...", incomplete::drop_style_name(style), tau);
  else
    _vant_print_stat_msg("Setting up incomplete LDL^T (%s dropping, %e) ...", incomplete::drop_style_name(style),
                         tau);
  struct timeval t0;
  krylov::start_timing(&t0);
  params::finite(title, "dpar[0] (drop tolerance)", tau);
  incomplete::require_upper_rows(A, title);
  if (style < 0 || style > 2) _vant_print_error_msg("Unknown dropping style.");

  const std::uint32_t n = A->m;
  const std::uint32_t nnzA = static_cast<std::uint32_t>(A->ia[n]);
  Factor out;
  out.F.reset(vant::smat_new_nnz(n, n, nnzA > 0 ? nnzA : 1, 0));
  if (!chol) out.D.reset(vant::vec_new_zero(n, 0));
  smat* F = out.F.get();
  Buffer<double> w = buffer_zero<double>(static_cast<std::size_t>(n) + 1);
  Buffer<std::int32_t> list = buffer<std::int32_t>(static_cast<std::size_t>(n) + 1);
  Buffer<unsigned char> marked = buffer_zero<unsigned char>(static_cast<std::size_t>(n) + 1);
  Buffer<std::int32_t> first = buffer<std::int32_t>(static_cast<std::size_t>(n) + 1);
  ColumnStacks stacks(n);
  std::optional<InverseGrowth> estimate;
  if (style == 1) estimate.emplace(n);

  double largest_basis = 0.0, smallest_pivot = std::numeric_limits<double>::max();
  int sign_changes = 0;
  int previous_sign = (nnzA > 0 && A->a[0] > 0.0) ? 1 : -1;
  std::uint32_t used = 0;
  F->ia[0] = 0;

  for (std::int32_t k = 0; k < static_cast<std::int32_t>(n); ++k) {
    // a. Row k of A from its diagonal on.
    int count = 0;
    double akk = 0.0;
    w[k] = 0.0;
    for (std::int32_t p = A->ia[k]; p < A->ia[k + 1]; ++p) {
      const std::int32_t j = A->ja[p];
      if (j < k) continue;
      if (j == k) {
        w[k] += A->a[p];
        akk += A->a[p];
      } else if (marked[j]) {
        w[j] += A->a[p];
      } else {
        marked[j] = 1;
        w[j] = A->a[p];
        list[count++] = j;
      }
    }
    // b. Earlier rows with an entry in column k.
    for (std::int32_t i = stacks.pop(k); i >= 0; i = stacks.pop(k)) {
      const std::int32_t pos = first[i];
      VANT_REQUIRE(F->ja[pos] == k, chol ? "G->ja[ firstG[nG] ] == k" : "L->ja[ firstL[nL] ] == k");
      const double t = chol ? F->a[pos] : out.D->v[i] * F->a[pos];
      const std::int32_t end = F->ia[i + 1];
      for (std::int32_t p = pos; p < end; ++p) {
        const std::int32_t j = F->ja[p];
        VANT_REQUIRE(j >= k, "col >= k");
        if (j == k) {
          w[k] -= t * F->a[p];
        } else if (marked[j]) {
          w[j] -= t * F->a[p];
        } else {
          marked[j] = 1;
          w[j] = -t * F->a[p];
          list[count++] = j;
        }
      }
      if (pos + 1 < end) {
        first[i] = pos + 1;
        stacks.push(F->ja[pos + 1], i);
      } else {
        first[i] = none;
      }
    }
    // c. The dropping basis.
    const double d = w[k];
    double basis = 0.0;
    if (style == 0) {
      basis = std::fabs(d);
    } else if (style == 2) {
      basis = std::fabs(d);
      for (int t = 0; t < count; ++t) basis = std::max(basis, std::fabs(w[list[t]]));
    } else if (style == 1) {
      basis = std::fabs(d) / estimate->growth(k);
    }
    if (!chol || style == 2) largest_basis = std::max(largest_basis, basis);
    // d. Sort, clear the marks, keep the entries above the threshold.
    vant::sort_int_array(list.get(), count);
    const double threshold = tau * basis;
    int kept = 0;
    for (int t = 0; t < count; ++t) {
      const std::int32_t j = list[t];
      marked[j] = 0;
      if (std::fabs(w[j]) > threshold) list[kept++] = j;
    }
    // e. The pivot.
    smallest_pivot = std::min(smallest_pivot, std::fabs(d));
    const int sign = d > 0.0 ? 1 : -1;
    if (sign != previous_sign) ++sign_changes;
    previous_sign = sign;
    double pivot = d;
    if (chol) {
      if (d < 0.0) {
        _vant_print_error_msg("Diagonal element negative:  %5d %e", k, d);
        pivot = std::fabs(akk) >= 1e-15 ? std::fabs(akk) : 1.0;
      } else if (d < 1e-15) {
        pivot = 1.0;
      }
    } else {
      if (std::fabs(d) < 1e-15) pivot = d > 0.0 ? 1e-15 : -1e-15;
      out.D->v[k] = pivot;
    }
    // f. Append the row.
    incomplete::ensure_room(F, used, static_cast<std::uint32_t>(kept) + 1, nnzA);
    const double scale = chol ? std::sqrt(pivot) : pivot;
    if (chol) {
      F->ja[used] = k;
      F->a[used++] = scale;
    }
    const std::int32_t row_start = static_cast<std::int32_t>(used);
    for (int t = 0; t < kept; ++t) {
      F->ja[used] = list[t];
      F->a[used++] = w[list[t]] / scale;
    }
    F->ia[k + 1] = static_cast<std::int32_t>(used);
    if (estimate) estimate->commit(k, list.get(), kept, w.get(), 1.0 / pivot);
    // g. The row joins the stack of its first column.
    if (kept > 0) {
      first[k] = row_start;
      stacks.push(list[0], k);
    } else {
      first[k] = none;
    }
  }
  vant::smat_realloc(F, used);
  const double mat = nnzA;
  if (chol) {
    _vant_print_stat_msg("[ICHOL finished.  nnz: %d, mat: %d  (%.2f%%).]", static_cast<int>(used),
                         static_cast<int>(nnzA), incomplete::percent(used, mat));
    _vant_print_stat_msg("ICHOL took %f secs.", krylov::get_time_span(&t0));
    incomplete::empty_line();
  } else {
    _vant_print_stat_msg("[ILDLT finished.  nnz: %d, mat: %d  (%7.2f%%).]", static_cast<int>(used),
                         static_cast<int>(nnzA), incomplete::percent(used, mat));
    _vant_print_stat_msg("ILDLT took %f secs.", krylov::get_time_span(&t0));
  }
  _vant_print_stat_msg("Maximal dropping thresholds:  %e", largest_basis);
  _vant_print_stat_msg("Minimal diagonal value:       %e", smallest_pivot);
  _vant_print_stat_msg("Sign changes on diagonal:     %d", sign_changes);
  return out;
}

/// The parameters of ICHOL and ILDLT.
struct DropParams {
  int drop_style;
  double drop_tol;

  template <class S>
  void slots(const S& s) {
    s.ipar(drop_style, 0);
    s.dpar(drop_tol, 0);
  }
};

/// What an ILDLT set-up reports.
struct LdltResults {
  int nnz_L;

  template <class S>
  void slots(const S& s) {
    s.ipar(nnz_L, 7);
  }
};

Precon* create_with(const Precon& cls, int drop_style, double drop_tol) {
  Precon* P = precon_from_class(cls);
  params::write(*P, DropParams{drop_style, drop_tol});
  return P;
}

void release_ldlt(ldu* f) {
  if (f == nullptr) return;
  SmatDeleter{}(f->L);
  SmatDeleter{}(f->U);
  VecDeleter{}(f->D);
  std::free(f);
}

}  // namespace

// ------------------------------------------------------------------ ICHOL

Precon* precon_cholesky_create() { return precon_from_class(::cholesky_class); }

Precon* precon_cholesky_create_param(int drop_style, double drop_tol) {
  return create_with(::cholesky_class, drop_style, drop_tol);
}

int precon_cholesky_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  // A refused set-up leaves no factor behind.
  SmatDeleter{}(static_cast<smat*>(P->M));
  P->M = nullptr;
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  const DropParams par = params::read<DropParams>(*P);
  Factor f = factorize(Kind::cholesky, A, par.drop_style, par.drop_tol);
  P->M = f.F.release();
  return 1;
}

void smat_fw_bw_solve_llt(const smat* G, vec* x, const vec* b) {
  VANT_REQUIRE(G != nullptr, "G != ((void *)0)");
  VANT_REQUIRE(x != nullptr && b != nullptr, "x != ((void *)0) && b != ((void *)0)");
  VANT_REQUIRE(G->m == G->n && x->n == G->m && b->n == G->m, "G->m == x->n");
  VANT_REQUIRE(x->is_complex == 0 && b->is_complex == 0 && G->is_complex == 0, "real G, x and b");
  const std::uint32_t n = G->m;
  for (std::uint32_t i = 0; i < n; ++i) {
    VANT_REQUIRE(G->ia[i] < G->ia[i + 1] && G->ja[G->ia[i]] == static_cast<std::int32_t>(i),
                 "G->ja[G->ia[i]] == i");
    for (std::int32_t p = G->ia[i] + 1; p < G->ia[i + 1]; ++p)
      VANT_REQUIRE(G->ja[p] > static_cast<std::int32_t>(i) && static_cast<std::uint32_t>(G->ja[p]) < n,
                   "i < G->ja[p] < G->n");
  }
  Buffer<double> y = buffer<double>(n > 0 ? n : 1);
  std::copy(b->v, b->v + n, y.get());
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int32_t s = G->ia[i];
    const double yi = y[i] / G->a[s];
    y[i] = yi;
    for (std::int32_t p = s + 1; p < G->ia[i + 1]; ++p) y[G->ja[p]] -= yi * G->a[p];
  }
  for (std::uint32_t i = n; i-- > 0;) {
    const std::int32_t s = G->ia[i];
    double t = y[i];
    for (std::int32_t p = s + 1; p < G->ia[i + 1]; ++p) t -= G->a[p] * x->v[G->ja[p]];
    x->v[i] = t / G->a[s];
  }
}

vec* precon_cholesky_apply(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  const smat* G = static_cast<const smat*>(P->M);
  VANT_REQUIRE(G != nullptr, "G != ((void *)0)");
  VANT_REQUIRE(G->m == b->n, "G->m == x->n");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, 0));
  vant::smat_fw_bw_solve_llt(G, o.ptr, b);
  return o.release();
}

void precon_cholesky_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  SmatDeleter{}(static_cast<smat*>(P->M));
  std::free(P);
}

// ------------------------------------------------------------------ ILDLT

Precon* precon_ldlt_create() { return precon_from_class(::ldlt_class); }

Precon* precon_ldlt_create_param(int drop_style, double drop_tol) {
  return create_with(::ldlt_class, drop_style, drop_tol);
}

int precon_ldlt_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  // A refused set-up leaves no factor behind.
  release_ldlt(static_cast<ldu*>(P->M));
  P->M = nullptr;
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  const DropParams par = params::read<DropParams>(*P);
  Factor f = factorize(Kind::ldlt, A, par.drop_style, par.drop_tol);
  ldu* M = vant::ldu_new();
  M->L = f.F.release();
  M->D = f.D.release();
  P->M = M;
  params::write(*P, LdltResults{static_cast<int>(M->L->nnz)});
  return 1;
}

vec* precon_ldlt_apply(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  const ldu* f = static_cast<const ldu*>(P->M);
  VANT_REQUIRE(f != nullptr, "ldu != ((void *)0)");
  VANT_REQUIRE(f->L->m == b->n, "ldu->L->m == x->n");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, 0));
  vant::ldu_fw_bw_solve_ldlt(f, o.ptr, b);
  return o.release();
}

void precon_ldlt_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  release_ldlt(static_cast<ldu*>(P->M));
  std::free(P);
}

}  // namespace velquor::vant
