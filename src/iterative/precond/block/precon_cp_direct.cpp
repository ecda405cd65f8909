// CP_DIRECT: a constraint preconditioner for saddle-point matrices whose
// trailing k rows and columns are constraints.  The leading block is replaced
// by its diagonal, the couplings to the constraints are kept, and the result
// is factorized exactly by the library's direct solver.
//
// MPS_DIAG: the inverse diagonal of the matrix after maximum-product matching
// and scaling (a zero or missing diagonal entry gives the factor 1).  Real or
// complex; its own transpose.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/mode/vant_direct.hpp"
#include "iterative/precond/ilu/vant_ilu.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "velquor_vant.h"

// Two preconditioners share one life cycle: create makes the object from its class record, set-up
// discards the previous result, computes a new one and hangs it on P->M, the apply only reads it,
// and free gives it back. For the first, P->M is a direct factorization that also owns the reduced
// matrix it was computed from. For the second, P->M is a vector of inverse diagonal entries, while
// the scalings and the matching sit in P->scaling_record, which survives a repeated set-up. P->M
// stays null until a set-up succeeds, and both applies refuse a null one.
#define VANT_SOURCE "src/iterative/precond/block/precon_cp_direct.cpp"

extern "C" {

// The -1 lands in ipar[0], so an object made from this record alone has its constraint size
// guessed at set-up.
const Precon cp_direct_class = {"CP_DIRECT",
                                ::precon_cp_direct,
                                nullptr,
                                ::precon_cp_direct_create,
                                ::precon_cp_direct_setup,
                                ::precon_cp_direct_free,
                                nullptr,
                                nullptr,
                                {0.0},
                                {-1},
                                0,
                                0,
                                nullptr};

const Precon mps_diag_class = {"MPS_DIAG",
                               ::precon_mps_diag,
                               ::precon_mps_diag,
                               ::precon_mps_diag_create,
                               ::precon_mps_diag_setup,
                               ::precon_mps_diag_free,
                               nullptr,
                               nullptr,
                               {0.0},
                               {0},
                               0,
                               0,
                               nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

/// Releases CP_DIRECT's factorization and the matrix it factorized.
void release_cp(direct_factorization* h) {
  if (h == nullptr) return;
  // The pointer to the matrix lives in the factorization record, so it must be read before that
  // record is freed; the matrix itself goes last.
  smat* A = h->matrix;
  vant::vant_velquor_free(h);
  SmatDeleter{}(A);
}

void release_mps(mps_diag_scaling* s) {
  vant::vec_release(s->row_scaling);
  vant::vec_release(s->col_scaling);
  vant::perm_free(s->matching_perm);
  // The record outlives this call and may be released again by the next set-up or by free, so no
  // stale pointer may remain. use_scaling is left alone because set-up reads it right after this
  // release.
  s->row_scaling = s->col_scaling = nullptr;
  s->matching_perm = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- CP_DIRECT

namespace {

/// CP_DIRECT's parameter.
struct CpDirectParams {
  int constraint_size;  // < 0: guessed from the matrix
  template <class S>
  void slots(const S& s) {
    s.ipar(constraint_size, 0);
  }
};

}  // namespace

namespace {

/// What a CP_DIRECT set-up reports.
struct CpDirectResults {
  // Written to slot 7 while the parameter sits in slot 0, so reporting a result does not overwrite
  // the input. A guessed size is not stored either: with ipar[0] negative, a second set-up guesses
  // afresh for its own matrix.
  int factor_entries;
  template <class S>
  void slots(const S& s) {
    s.ipar(factor_entries, 7);
  }
};

}  // namespace

Precon* precon_cp_direct_create() { return precon_from_class(::cp_direct_class); }

Precon* precon_cp_direct_create_param(int k) {
  Precon* P = vant::precon_cp_direct_create();
  params::write(*P, CpDirectParams{k});
  return P;
}

int precon_cp_direct_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  // A refused set-up leaves no factorization behind.
  release_cp(static_cast<direct_factorization*>(P->M));
  P->M = nullptr;
  VANT_REQUIRE(A != nullptr, "A");
  int k = params::read<CpDirectParams>(*P).constraint_size;
  // A negative size is guessed; more constraints than unknowns cannot be.
  params::range("CP_DIRECT", "ipar[0] (constraint size)", k, INT_MIN, A->m);
  if (k < 0) k = vant::smat_guess_constraint_size(A);
  _vant_print_stat_msg("Constraint size:  %d", k);
  SmatPtr D(vant::smat_diagonalize_11(A, static_cast<unsigned>(k)));
  (void)vant::smat_is_consistent(D.get());
  // Declared after D, so that if the factorization fails, h is destroyed first, while the matrix
  // it was analysed from still exists.
  DirectPtr h(vant::vant_velquor_analyse(D.get()));
  if (vant::vant_velquor_factorize(h.get(), D.get()) != 0) throw PreconditionError();
  // From here on the matrix belongs to the factorization record, and release_cp frees the two
  // together.
  h->matrix = D.release();
  vant::direct_serve_as_preconditioner(h.get());
  P->M = h.release();
  const long long entries = vant::direct_factor_entries(static_cast<direct_factorization*>(P->M));
  params::write(*P, CpDirectResults{static_cast<int>(entries)});
  P->A = A;
  return static_cast<int>(entries);
}

vec* precon_cp_direct(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr && b != nullptr, "precon && b");
  VANT_REQUIRE(P->M != nullptr, "precon->M != ((void *)0)");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, b->is_complex));
  if (vant::direct_solve(static_cast<direct_factorization*>(P->M), o.ptr, b) != 0)
    refuse("CP_DIRECT preconditioner: the direct solve failed.");
  return o.release();
}

void precon_cp_direct_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  release_cp(static_cast<direct_factorization*>(P->M));
  std::free(P);
}

// ----------------------------------------------------------------- MPS_DIAG

Precon* precon_mps_diag_create() {
  Precon* P = precon_from_class_with_scaling<mps_diag_scaling>(::mps_diag_class);
  _vant_print_stat_msg("MPS diag preconditioner created.");
  return P;
}

int precon_mps_diag_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr && P->scaling_record != nullptr, "precon");
  // A refused set-up leaves no inverse diagonal or scalings behind.
  vant::vec_release(static_cast<vec*>(P->M));
  P->M = nullptr;
  release_mps(static_cast<mps_diag_scaling*>(P->scaling_record));
  VANT_REQUIRE(A != nullptr, "A");
  SmatPtr copy(A->sym ? vant::smat_copy_full_structure(A, 1, nullptr) : vant::smat_copy(A));
  VANT_REQUIRE(copy != nullptr, "A");
  VANT_REQUIRE(copy->m == copy->n, "A->m == A->n");
  auto* sc = static_cast<mps_diag_scaling*>(P->scaling_record);
  const std::uint32_t n = copy->m;
  // The scalings, the matching and the inverse diagonal stay in local owners until all the work is
  // done. An exception on the way therefore frees them and leaves the object empty, as after the
  // release above, and not half filled.
  VecPtr r(vant::vec_new_zero(n, 0)), c(vant::vec_new_zero(n, 0));
  PermPtr matching(vant::perm_new(n));
  SmatPtr B(vant::match_and_scale(copy.get(), matching.get(), r.get(), c.get(), sc->use_scaling));
  copy.reset();
  VANT_REQUIRE(B->is_complex == 0 || B->is_complex == 1, "A->is_complex == 0 || A->is_complex == 1");
  VecPtr d(vant::vec_new_zero(n, B->is_complex));
  for (std::uint32_t i = 0; i < n; ++i) {
    // k is the position of the diagonal entry in B's value array, negative when row i has none; a
    // complex value takes the two doubles at 2k and 2k+1.
    const std::int32_t k = find_diagonal(B.get(), static_cast<std::int32_t>(i));
    if (B->is_complex) {
      const double re = k >= 0 ? B->a[2 * k] : 0.0, im = k >= 0 ? B->a[2 * k + 1] : 0.0;
      // The inverse is the conjugate over the squared modulus: 3+4i has m2 = 25 and gives
      // 0.12-0.16i.
      const double m2 = re * re + im * im;
      if (re != 0.0 || im != 0.0) {
        d->v[2 * i] = re / m2;
        d->v[2 * i + 1] = -im / m2;
      } else {
        d->v[2 * i] = 1.0;
        d->v[2 * i + 1] = 0.0;
      }
    } else {
      const double v = k >= 0 ? B->a[k] : 0.0;
      // A diagonal of 4 is stored as 0.25; a zero or absent one as 1, so that unknown passes
      // through this step unchanged instead of being divided by zero.
      d->v[i] = v != 0.0 ? 1.0 / v : 1.0;
    }
  }
  P->M = d.release();
  sc->row_scaling = r.release();
  sc->col_scaling = c.release();
  sc->matching_perm = matching.release();
  P->A = A;
  _vant_print_stat_msg("MPS diag preconditioner setup.");
  return 1;
}

vec* precon_mps_diag(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr && b != nullptr, "precon && b");
  const vec* d = static_cast<const vec*>(P->M);
  if (d == nullptr) refuse("MPS_DIAG preconditioner applied before its set-up.");
  VANT_REQUIRE(b->n == d->n && b->is_complex == d->is_complex, "b->n == M->n");
  const auto* sc = static_cast<const mps_diag_scaling*>(P->scaling_record);
  // Scaling and permuting work in place, so they are done on a copy: b stays as it was, and x may
  // be the same vector as b.
  VecPtr y(vant::vec_copy(nullptr, b));
  // The order mirrors the set-up's matching: row scaling applies to the original row numbering and
  // so comes before the permutation, then follow the inverse diagonal and, on the solution, the
  // column scaling. The flag is read anew at each apply, so it should still hold the value the
  // set-up passed to match_and_scale.
  if (sc->use_scaling == 1) vant::vec_scale_vec(y.get(), sc->row_scaling);
  vant::vec_permute(y.get(), sc->matching_perm);
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, b->is_complex));
  VANT_REQUIRE(o.ptr->n == b->n && o.ptr->is_complex == b->is_complex, "x->n == b->n");
  const double* yv = y->v;
  double* xv = o.ptr->v;
  if (b->is_complex) {
    for (std::uint32_t i = 0; i < b->n; ++i) {
      const double a = yv[2 * i], e = yv[2 * i + 1], p = d->v[2 * i], q = d->v[2 * i + 1];
      xv[2 * i] = a * p - e * q;
      xv[2 * i + 1] = a * q + e * p;
    }
  } else {
    for (std::uint32_t i = 0; i < b->n; ++i) xv[i] = d->v[i] * yv[i];
  }
  if (sc->use_scaling == 1) vant::vec_scale_vec(o.ptr, sc->col_scaling);
  return o.release();
}

void precon_mps_diag_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  // The scaling record is a separate allocation, so its contents go first, then the record, then
  // the inverse diagonal and the object.
  if (auto* sc = static_cast<mps_diag_scaling*>(P->scaling_record)) {
    release_mps(sc);
    std::free(sc);
  }
  vant::vec_release(static_cast<vec*>(P->M));
  std::free(P);
}

}  // namespace velquor::vant
