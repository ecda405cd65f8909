// AUGBLOCK: the block-diagonal augmentation preconditioner
// diag(A11 + B^T W^-1 B, W) with W = I for a saddle-point matrix whose
// trailing k rows and columns are constraints (k guessed from the matrix).
// The first block is formed explicitly, reordered by nested dissection and
// solved at every apply by PCG (300 steps, tolerance 1e-6) preconditioned by
// ILDLT_BK; the second is W^-1.  The operator is symmetric, so the same
// apply serves the transposed solve.
//
// With k = 0 (no constraint found) B^T is empty: its norm is reported as
// zero ("Norm of B is ZERO!!") and the preconditioner works on A alone.
// A failed inner set-up fails the set-up; the inner PCG's outcome is not
// checked (its last iterate is used).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VANT/corelib/krylov_vec.hpp"
#include "VANT/corelib/vant_precons.hpp"
#include "VANT/corelib/vant_reorder.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/VANT/corelib/precon_augblock.cpp"

extern "C" {

const Precon augblock_class = {"AUGBLOCK",
                               ::precon_augblock_apply,
                               ::precon_augblock_apply,
                               ::precon_augblock_create,
                               ::precon_augblock_setup,
                               ::precon_augblock_free,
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

/// The private data (the object's M).
struct augblock_data {
  smat* A11;
  smat* reordered;
  smat* Bt;
  Precon* inner;
  perm* ordering;
  smat* W;
  smat* Winv;
  smat* aug;
  vec view1;
  vec view2;
  int k;
};

void release_data(augblock_data* d) noexcept {
  if (d == nullptr) return;
  SmatDeleter{}(d->A11);
  SmatDeleter{}(d->reordered);
  SmatDeleter{}(d->Bt);
  if (d->inner != nullptr) guard_void([&] { vant::precon_free(d->inner, -1); });
  PermDeleter{}(d->ordering);
  SmatDeleter{}(d->W);
  SmatDeleter{}(d->Winv);
  SmatDeleter{}(d->aug);
  std::memset(static_cast<void*>(d), 0, sizeof *d);
}

void banner_line() {
  char line[63];
  std::memset(line, '=', 62);
  line[62] = '\0';
  _vant_print_stat_msg("%s", line);
}

}  // namespace

Precon* precon_augblock_create() {
  std::unique_ptr<Precon, FreeDeleter> P(precon_from_class(::augblock_class));
  P->M = vcalloc(1, sizeof(augblock_data));
  return P.release();
}

Precon* precon_augblock_create_param() { return vant::precon_augblock_create(); }

int precon_augblock_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon != ((void *)0)");
  // A refused set-up leaves nothing of an earlier one behind.
  release_data(static_cast<augblock_data*>(P->M));
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->is_complex == 0 && A->a != nullptr && A->m == A->n, "square real A");
  incomplete::empty_line();
  banner_line();
  _vant_print_stat_msg("          Setting up Augmentation preconditioner");
  banner_line();
  incomplete::empty_line();

  augblock_data d{};
  // Released on every exit until the object takes it.
  struct Holder {
    augblock_data* d;
    ~Holder() { release_data(d); }
  } hold{&d};
  const int n = static_cast<int>(A->m);
  d.k = vant::smat_guess_constraint_size(A);
  vant::smat_fc_split(A, n - d.k, &d.A11, &d.Bt, nullptr, nullptr);
  double nb = vant::smat_1_norm(d.Bt), na = vant::smat_1_norm(d.A11);
  if (std::fabs(nb) < 1e-16) {
    _vant_print_error_msg("Norm of B is ZERO!!");
    nb = 1.0;
  }
  if (std::fabs(na) < 1e-16) {
    _vant_print_error_msg("Norm of A is ZERO!!");
    na = 1.0;
  }
  const double gamma = 1.0;
  _vant_print_stat_msg("Setting `gamma' to %.2e (B: %.2e, A: %.2e)", gamma, nb, na);
  incomplete::empty_line();
  _vant_print_stat_msg("Building A+B^TW^{-1}B explicitly with W = %.2e*I", gamma);
  incomplete::empty_line();
  {
    VecPtr ones(vant::vec_new_zero(static_cast<std::uint32_t>(d.k), 0));
    vant::vec_set(ones.get(), 1.0);
    d.W = vant::vec_trans_matrix(ones.get());
  }
  d.Winv = vant::smat_invert_diag(d.W);
  d.W->sym = 0;
  d.Winv->sym = 0;
  {
    SmatPtr product(vant::smat_matmul3_ABCt(d.Bt, d.Winv, d.Bt));
    d.aug = vant::smat_add(d.A11, product.get());
  }
  vant::smat_to_symmetric_structure(d.aug);
  d.inner = vant::precon_ildlt_bk_create_param(0, 0, 1, 1, 30, 0.001, 1e-16);
  d.ordering = vant::perm_new(static_cast<std::uint32_t>(n - d.k));
  if (n - d.k > 0) {
    vant::smat_reordering_metis(d.aug, d.ordering);
  }
  d.reordered = vant::smat_copy_permute(d.aug, d.ordering);
  if (vant::precon_setup(d.inner, d.reordered) == 0) refuse("AUGBLOCK: the inner ILDLT_BK set-up failed.");
  d.view1.n = static_cast<std::uint32_t>(n - d.k);
  d.view2.n = static_cast<std::uint32_t>(d.k);
  // The object takes the new data.
  augblock_data* M = static_cast<augblock_data*>(P->M);
  *M = d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  P->A = A;
  return 1;
}

vec* precon_augblock_apply(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "precon");
  VANT_REQUIRE(b != nullptr, "x");
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  augblock_data* d = static_cast<augblock_data*>(P->M);
  if (d == nullptr || d->inner == nullptr) refuse("AUGBLOCK preconditioner applied before its set-up.");
  const std::uint32_t n1 = d->view1.n, n2 = static_cast<std::uint32_t>(d->k);
  VANT_REQUIRE(b->n == n1 + n2 && x->n == b->n && b->is_complex == 0 && x->is_complex == 0, "b->n == A->m");
  // b_1 in the ordering of the reordered block.
  vec b1{}, b2{}, x1{}, x2{};
  b1.n = n1;
  b1.v = b->v;
  b2.n = n2;
  b2.v = b->v + n1;
  x1.n = n1;
  x1.v = x->v;
  x2.n = n2;
  x2.v = x->v + n1;
  VecPtr y(vant::vec_copy_permute(nullptr, &b1, d->ordering));
  VecPtr z(vant::vec_new_zero(n1, 0));
  incomplete::empty_line();
  _vant_print_stat_msg("Starting inner iteration process");
  incomplete::empty_line();
  vant::solve_pcg_param(d->reordered, z.get(), nullptr, y.get(), d->inner, 300, 1e-6, 300, 0, nullptr);
  // x_2 from b_2 first: x and b may share storage only as a whole (the
  // solve dispatcher gives a separate vector then), so order is free.
  vant::smat_gemv(d->Winv, &b2, &x2, 1.0, 0.0);
  vant::vec_copy_permute_inverse(&x1, z.get(), d->ordering);
  incomplete::empty_line();
  incomplete::empty_line();
  return x;
}

void precon_augblock_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  release_data(static_cast<augblock_data*>(P->M));
  std::free(P->M);
  std::free(P);
}

}  // namespace velquor::vant
