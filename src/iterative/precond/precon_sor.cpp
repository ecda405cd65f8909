// SOR: a fixed number of symmetric successive over-relaxation sweeps on
// A x = b (each a forward pass over the rows and a backward one), starting
// from the contents of x.  The set-up only remembers the matrix (the caller
// keeps it alive and unchanged).
//
// A matrix in symmetric storage is swept as the full matrix it stands for:
// the set-up builds, once, the index of the entries left of the diagonal
// (row k's lower part is column k of the stored upper triangle), so every
// visit of row k uses all of its entries.
//
// Row k's visit: s = sum of a_kj x_j over j != k (current values),
// r = 1/a_kk for a stored nonzero diagonal, 1 for a stored zero, 0 when
// none is stored; x_k := omega r (b_k - s) + (1 - omega) x_k.
#include <climits>
#include <cstdlib>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/precond/precon_params.hpp"
#include "iterative/precond/vant_precons.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/precon_sor.cpp"

extern "C" {

const Precon sor_class = {"SOR", ::precon_sor, nullptr, ::precon_sor_create, ::precon_sor_setup, ::precon_sor_free,
                          nullptr, nullptr, {0.0}, {0}, 0, 0, nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

/// Entries (i, k), i < k, of a symmetric-stored matrix listed by k: their
/// row i and their position in the matrix.
struct LowerIndex {
  std::uint32_t n = 0;
  Buffer<std::int32_t> start, row, pos;
};

LowerIndex* build_lower_index(const smat* A) {
  const std::uint32_t n = A->m;
  incomplete::RecordPtr<LowerIndex> L(incomplete::make_record<LowerIndex>());
  L->n = n;
  L->start = buffer_zero<std::int32_t>(static_cast<std::size_t>(n) + 1);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::int32_t p = A->ia[i]; p < A->ia[i + 1]; ++p)
      if (static_cast<std::uint32_t>(A->ja[p]) > i) ++L->start[A->ja[p] + 1];
  for (std::uint32_t k = 0; k < n; ++k) L->start[k + 1] += L->start[k];
  const std::size_t count = static_cast<std::size_t>(L->start[n]);
  L->row = buffer<std::int32_t>(count + 1);
  L->pos = buffer<std::int32_t>(count + 1);
  Buffer<std::int32_t> fill = buffer<std::int32_t>(static_cast<std::size_t>(n) + 1);
  std::copy(L->start.get(), L->start.get() + n, fill.get());
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::int32_t p = A->ia[i]; p < A->ia[i + 1]; ++p)
      if (static_cast<std::uint32_t>(A->ja[p]) > i) {
        const std::int32_t d = fill[A->ja[p]]++;
        L->row[d] = static_cast<std::int32_t>(i);
        L->pos[d] = p;
      }
  return L.release();
}

/// SOR's parameters.
struct SorParams {
  int sweeps;  // symmetric sweeps (forward and backward)
  double omega;

  template <class S>
  void slots(const S& s) {
    s.ipar(sweeps, 0);
    s.dpar(omega, 0);
  }
};

void release(Precon* P) {
  incomplete::drop_record(static_cast<LowerIndex*>(P->M));
  P->M = nullptr;
}

/// The sweep count (at most params::max_sweeps; <= 0 means none) and a
/// finite relaxation factor, checked by the set-up and by every apply.
void require_parameters(const SorParams& par) {
  params::range("SOR", "ipar[0] (sweeps)", par.sweeps, INT_MIN, params::max_sweeps);
  params::finite("SOR", "dpar[0] (omega)", par.omega);
}

}  // namespace

Precon* precon_sor_create_param(int sweeps, double omega) {
  Precon* P = precon_from_class(::sor_class);
  params::write(*P, SorParams{sweeps, omega});
  VANT_DEBUG("sor preconditioner created.");
  return P;
}

Precon* precon_sor_create() { return vant::precon_sor_create_param(2, 1.0); }

int precon_sor_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  // A refused set-up leaves nothing an apply could use.
  release(P);
  P->A = nullptr;
  VANT_REQUIRE(A != nullptr, "A");
  VANT_REQUIRE(A->is_complex == 0 && A->a != nullptr, "real A with values");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  for (std::int32_t p = 0; p < A->ia[A->m]; ++p)
    VANT_REQUIRE(A->ja[p] >= 0 && static_cast<std::uint32_t>(A->ja[p]) < A->n, "((unsigned) A->ja[k]) < A->n");
  require_parameters(params::read<SorParams>(*P));
  P->M = A->sym ? build_lower_index(A) : nullptr;
  P->A = A;
  VANT_DEBUG("sor preconditioner setup.");
  return 1;
}

vec* precon_sor(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "precon");
  VANT_REQUIRE(b != nullptr, "x");
  const smat* A = P->A;
  if (A == nullptr) refuse("SOR preconditioner applied before its set-up.");
  const SorParams par = params::read<SorParams>(*P);
  require_parameters(par);
  VANT_REQUIRE(A->m == b->n && b->is_complex == 0, "precon->A->m == x->n");
  const LowerIndex* lower = static_cast<const LowerIndex*>(P->M);
  VANT_REQUIRE(!A->sym || (lower != nullptr && lower->n == A->m), "set-up of this matrix");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, 0));
  VANT_REQUIRE(o.ptr->n == b->n && o.ptr->is_complex == 0, "x->n == b->n");
  double* xv = o.ptr->v;
  const double* bv = b->v;
  const double omega = par.omega;
  const auto visit = [&](std::int32_t k) {
    double s = 0.0, r = 0.0;
    for (std::int32_t p = A->ia[k]; p < A->ia[k + 1]; ++p) {
      const std::int32_t j = A->ja[p];
      if (j == k)
        r = A->a[p] != 0.0 ? 1.0 / A->a[p] : 1.0;
      else
        s += A->a[p] * xv[j];
    }
    if (lower != nullptr)
      for (std::int32_t t = lower->start[k]; t < lower->start[k + 1]; ++t) s += A->a[lower->pos[t]] * xv[lower->row[t]];
    xv[k] = omega * r * (bv[k] - s) + (1.0 - omega) * xv[k];
  };
  const std::int32_t n = static_cast<std::int32_t>(A->m);
  for (int sweep = 0; sweep < par.sweeps; ++sweep) {
    for (std::int32_t k = 0; k < n; ++k) visit(k);
    for (std::int32_t k = n - 1; k >= 0; --k) visit(k);
  }
  return o.release();
}

void precon_sor_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  release(P);
  std::free(P);
}

}  // namespace velquor::vant
