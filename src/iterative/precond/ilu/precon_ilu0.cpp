// ILU0: incomplete LU on the pattern of A, in Crout form, for real matrices
// in full storage; no reordering and no scaling.  Step k computes row k of
// U and column k of L together from the rows of U and columns of L that
// contribute, found through linked stacks keyed by their next unprocessed
// column (row), so no step searches.  The factorization is L (D + U) with a
// unit lower L stored by columns and U not divided by the pivots.
//
// A diagonal entry of A below 1e-20 in magnitude is replaced by 1 before the
// updates.  An updated pivot that is 0 or not finite would make the factor
// useless (its apply would return non-finite values): the set-up then fails
// with a message instead.
#include <cmath>
#include <cstdlib>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/precond/vant_precons.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ilu/precon_ilu0.cpp"

extern "C" {

const Precon ilu0_class = {"ILU0",  ::precon_ilu0, nullptr, ::precon_ilu0_create, ::precon_ilu0_setup,
                           ::precon_ilu0_free, nullptr, nullptr, {0.0}, {0}, 0, 0, nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

struct LduOwner {
  void operator()(ldu* f) const noexcept {
    if (f == nullptr) return;
    SmatDeleter{}(f->L);
    SmatDeleter{}(f->U);
    VecDeleter{}(f->D);
    std::free(f);
  }
};

}  // namespace

Precon* precon_ilu0_create() { return precon_from_class(::ilu0_class); }

int precon_ilu0_setup(Precon* P, smat* A) {
  using incomplete::ColumnStacks;
  using incomplete::none;
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  // A refused set-up leaves no factor behind.
  if (P->M != nullptr) vant::ldu_free(static_cast<ldu*>(P->M));
  P->M = nullptr;
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->is_complex == 0, "is_complex == 0");
  // The factor is square: its pivots run over the rows.
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_DEBUG("Setting up ILU(0)...");
  _vant_print_stat_msg("Setting up ILU(0)...");
  struct timeval t0;
  krylov::start_timing(&t0);
  std::unique_ptr<ldu, LduOwner> f(vant::smat_to_ldu(A, 0));
  smat* L = f->L;
  smat* U = f->U;
  double* d = f->D->v;
  const std::int32_t n = static_cast<std::int32_t>(A->m);
  Buffer<double> w = buffer_zero<double>(static_cast<std::size_t>(n) + 1);
  Buffer<std::int32_t> firstL = buffer<std::int32_t>(static_cast<std::size_t>(n) + 1);
  Buffer<std::int32_t> firstU = buffer<std::int32_t>(static_cast<std::size_t>(n) + 1);
  ColumnStacks listL(static_cast<std::size_t>(n)), listU(static_cast<std::size_t>(n));

  for (std::int32_t k = 0; k < n; ++k) {
    // a. Row k of U and the pivot position.
    for (std::int32_t p = U->ia[k]; p < U->ia[k + 1]; ++p) w[U->ja[p]] = U->a[p];
    w[k] = std::fabs(d[k]) < 1e-20 ? 1.0 : d[k];
    // b. Columns of L with an entry in row k update the row.
    for (std::int32_t i = listL.pop(k); i >= 0; i = listL.pop(k)) {
      const std::int32_t pos = firstL[i];
      VANT_REQUIRE(L->ja[pos] == k, "L->ja[ firstL[nL] ] == k");
      const double l = L->a[pos];
      for (std::int32_t p = firstU[i]; p < U->ia[i + 1]; ++p) w[U->ja[p]] -= l * U->a[p];
      firstL[i] = pos + 1;
      if (pos + 1 < L->ia[i + 1])
        listL.push(L->ja[pos + 1], i);
      else
        firstL[i] = none;
    }
    // c. The pivot and row k of U.
    const double dk = w[k];
    if (dk == 0.0 || !std::isfinite(dk)) refuse("ILU(0): pivot %d is %g; the factorization cannot go on.", k, dk);
    d[k] = dk;
    for (std::int32_t p = U->ia[k]; p < U->ia[k + 1]; ++p) U->a[p] = w[U->ja[p]];
    // d. Column k of L, updated by the rows of U with an entry in column k.
    for (std::int32_t p = L->ia[k]; p < L->ia[k + 1]; ++p) w[L->ja[p]] = L->a[p];
    for (std::int32_t i = listU.pop(k); i >= 0; i = listU.pop(k)) {
      const std::int32_t pos = firstU[i];
      VANT_REQUIRE(U->ja[pos] == k, "U->ja[firstU[nU]] == k");
      const double u = U->a[pos];
      if (firstL[i] != none)
        for (std::int32_t p = firstL[i]; p < L->ia[i + 1]; ++p) w[L->ja[p]] -= u * L->a[p];
      firstU[i] = pos + 1;
      if (pos + 1 < U->ia[i + 1])
        listU.push(U->ja[pos + 1], i);
      else
        firstU[i] = none;
    }
    // e. Column k of L divided by the pivot.
    for (std::int32_t p = L->ia[k]; p < L->ia[k + 1]; ++p) L->a[p] = w[L->ja[p]] / dk;
    // f. Column k and row k join the stacks of their first entries.
    if (L->ia[k] < L->ia[k + 1]) {
      firstL[k] = L->ia[k];
      listL.push(L->ja[L->ia[k]], k);
    } else {
      firstL[k] = none;
    }
    if (U->ia[k] < U->ia[k + 1]) {
      firstU[k] = U->ia[k];
      listU.push(U->ja[U->ia[k]], k);
    } else {
      firstU[k] = none;
    }
  }
  _vant_print_stat_msg("ILU(0) took %f secs.", krylov::get_time_span(&t0));
  vant::smat_print(A);
  vant::ldu_print(f.get());
  P->M = f.release();
  return 1;
}

vec* precon_ilu0(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  const ldu* f = static_cast<const ldu*>(P->M);
  if (f == nullptr) refuse("ILU0 preconditioner applied before its set-up.");
  VANT_REQUIRE(f->L->m == b->n && b->is_complex == 0, "ilu->L->m == x->n");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, 0));
  VANT_REQUIRE(o.ptr->n == b->n && o.ptr->is_complex == 0, "x->n == b->n");
  vant::ldu_fw_bw_solve_ldu(f, o.ptr, b);
  return o.release();
}

void precon_ilu0_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  if (P->M != nullptr) vant::ldu_free(static_cast<ldu*>(P->M));
  std::free(P);
}

}  // namespace velquor::vant
