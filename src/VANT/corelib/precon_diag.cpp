// DIAG: the inverse of the matrix's diagonal (Jacobi).  A zero or missing
// diagonal entry gives the factor 1, so that component passes unchanged; the
// test is for inequality with 0, so a NaN diagonal reaches the reciprocal.
// Complex matrices get the complex reciprocal.  A diagonal is its own
// transpose, so the same operation serves the transposed solve.
#include <cstdlib>

#include "VANT/corelib/vant_krylov.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/VANT/corelib/precon_diag.cpp"

extern "C" {

const Precon diag_class = {
    "DIAG", ::precon_diag, ::precon_diag, ::precon_diag_create, ::precon_diag_setup, ::precon_diag_free, nullptr,
    nullptr, {0.0}, {0}, 0, 0, nullptr};

}  // extern "C"

namespace velquor::vant {

Precon* precon_diag_create() {
  Precon* P = precon_from_class(::diag_class);
  VANT_DEBUG("diag preconditioner created.");
  _vant_print_stat_msg("diag preconditioner created..");
  return P;
}

int precon_diag_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  // A refused set-up leaves no inverse diagonal behind.
  vant::vec_release(static_cast<vec*>(P->M));
  P->M = nullptr;
  VANT_REQUIRE(A != nullptr, "A");
  VANT_REQUIRE(A->is_complex == 0 || A->is_complex == 1, "A->is_complex == 0 || A->is_complex == 1");
  // The diagonal (0 where not stored), inverted in place.
  VecPtr d(vant::smat_get_diag(A));
  double* v = d->v;
  if (A->is_complex) {
    for (std::uint32_t i = 0; i < d->n; ++i) {
      const double re = v[2 * i], im = v[2 * i + 1];
      if (re != 0.0 || im != 0.0) {
        const double s = re * re + im * im;
        v[2 * i] = re / s;
        v[2 * i + 1] = -im / s;
      } else {
        v[2 * i] = 1.0;
        v[2 * i + 1] = 0.0;
      }
    }
  } else {
    for (std::uint32_t i = 0; i < d->n; ++i) v[i] = v[i] != 0.0 ? 1.0 / v[i] : 1.0;
  }
  P->M = d.release();
  P->A = A;
  VANT_DEBUG("diag preconditioner setup.");
  _vant_print_stat_msg("diag preconditioner setup.");
  return 1;
}

vec* precon_diag(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(P != nullptr, "precon");
  VANT_REQUIRE(in != nullptr, "b != ((void *)0)");
  const vec* d = static_cast<const vec*>(P->M);
  if (d == nullptr) refuse("DIAG preconditioner applied before its set-up.");
  VANT_REQUIRE(in->is_complex == d->is_complex, "in->is_complex == M->is_complex");
  VANT_REQUIRE(in->n == d->n, "in->n == M->n");
  DstVec o(out);
  if (out == nullptr) o.adopt(in->is_complex ? vant::vec_new_cpx(in->n) : vant::vec_new(in->n));
  VANT_REQUIRE(o.ptr->n == in->n && o.ptr->is_complex == in->is_complex, "out->n == in->n");
  _vant_print_stat_msg("apply diag preconditioner created..");
  const double* x = in->v;
  double* y = o.ptr->v;
  if (in->is_complex) {
    for (std::uint32_t i = 0; i < in->n; ++i) {
      const double a = x[2 * i], b = x[2 * i + 1], c = d->v[2 * i], e = d->v[2 * i + 1];
      y[2 * i] = a * c - b * e;
      y[2 * i + 1] = a * e + b * c;
    }
  } else {
    for (std::uint32_t i = 0; i < in->n; ++i) y[i] = x[i] * d->v[i];
  }
  return o.release();
}

void precon_diag_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  vant::vec_release(static_cast<vec*>(P->M));
  std::free(P);
}

}  // namespace velquor::vant
