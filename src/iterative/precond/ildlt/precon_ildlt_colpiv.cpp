// ILDLT_CP: incomplete L D L^T of a real symmetric matrix with 1x1 and 2x2
// pivots, the 2x2 partner chosen by the tri-diagonal test (the next row) or
// by the column test (the row of the column's largest entry, exchanged into
// the next position), and pivots that are too small or whose inverse-norm
// growth exceeds kappa postponed to the end of the order.
//
// The factor record, the solves, the accessors and the split are those of
// ILDLT_STPIV (ildlt_piv_info, real); the factorization is the shared
// left-looking engine of precon_ildlt_stpiv_factor.cpp with the COLPIV
// rules.  This file also holds the set-up and factorization entry that
// ILDLT_CP and ILDLT_WS share.
//
// Example: [[0, 1], [1, 0]] with the column test and alpha = 0.1 gives one
// 2x2 block, D = [0, 0], D_offdiag[0] = 1 and an empty L.
#include <cstdlib>
#include <cstring>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ildlt/precon_ildlt_colpiv.cpp"

extern "C" {

// The four doubles and five integers in braces are the defaults a new object starts with, in the
// same numbers as the double and integer fields of StpivParams, which setup reads back from the
// object.
const Precon ildlt_colpiv_class = {"ILDLT_COLPIV",
                                   ::precon_ildlt_colpiv_apply,
                                   ::precon_ildlt_colpiv_apply,
                                   ::precon_ildlt_colpiv_create,
                                   ::precon_ildlt_colpiv_setup,
                                   ::precon_ildlt_colpiv_free,
                                   nullptr,
                                   nullptr,
                                   {0.001, 10.0, 1e-8, 0.1},
                                   {0, 1, 2, 1, 0},
                                   0,
                                   0,
                                   nullptr};

}  // extern "C"

namespace velquor::vant {

namespace piv_kinds {

Precon* create(const Precon& cls) {
  Precon* P = precon_from_class(cls);
  // The record must start zeroed: a null L tells setup that there is no earlier factor to release,
  // factorize insists on null L and D, and owns_perm = 0 marks a later stored ordering as the
  // caller's.
  P->M = std::calloc(1, sizeof(ildlt_piv_info));
  if (P->M == nullptr) {
    // No caller has seen P yet, so it has to be released here before the throw or it would leak.
    std::free(P);
    report_memory_failure("ERROR during cleared memory allocation!");
    throw MemoryError();
  }
  return P;
}

// Builds on create and then overwrites the class defaults with the caller's parameters. No matrix
// is touched here; the values take effect when setup reads them.
Precon* create_param(const Precon& cls, int drop_style, int small_pivot_option, int pivot_2x2_option,
                     int max_fill_strategy, int compensation_option, vec* compens_target, double drop_tol,
                     double pivot_1x1, double pivot_2x2, double fill_factor, perm* p) {
  Precon* P = create(cls);
  // The field order differs from the argument order: max_fill_strategy comes second here but
  // fourth in the signature. All five are plain ints, so a swapped pair would still compile.
  params::write(*P, StpivParams{drop_style, max_fill_strategy, small_pivot_option, pivot_2x2_option,
                                compensation_option, drop_tol, fill_factor, pivot_1x1, pivot_2x2});
  auto* info = static_cast<ildlt_piv_info*>(P->M);
  // Both pointers are stored without a copy and owns_perm stays 0. The vector and the ordering
  // must therefore outlive every set-up that uses them, and setup carries both over from one
  // factorization to the next.
  info->compens_target = compens_target;
  info->perm = p;
  return P;
}

// Packs the loose arguments into one StpivOptions and runs the shared engine; kind alone tells the
// COLPIV and WS rules apart. The record may already carry an ordering, but no factor.
void factorize(PivKind kind, ildlt_piv_info* info, int drop_style, int max_fill_strategy, int small_pivot_option,
               int pivot_2x2_option, int compensation_option, double drop_tol, double fill_factor,
               double pivot_1x1, double pivot_2x2, double kappa, vec* compens_target, int schur, const smat* A) {
  VANT_REQUIRE(info != nullptr, "info != ((void *)0)");
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
  // A record still holding L or D is refused, since a new factor would replace those pointers
  // without releasing them. setup empties the record first for this reason.
  VANT_REQUIRE(info->D == nullptr && info->L == nullptr, "a factor record that holds no factor");
  StpivOptions o;
  o.kind = kind;
  o.drop_style = drop_style;
  o.max_fill_strategy = max_fill_strategy;
  o.small_pivot_option = small_pivot_option;
  o.pivot_2x2_option = pivot_2x2_option;
  o.compensation_option = compensation_option;
  o.drop_tol = drop_tol;
  o.fill_factor = fill_factor;
  o.pivot_1x1 = pivot_1x1;
  o.pivot_2x2 = pivot_2x2;
  o.kappa = kappa;
  o.compens_target = compens_target;
  o.schur = schur;
  struct timeval t0;
  // This runs before anything in the record is written, so refused options leave info as it was.
  // It also receives t0, which the engine takes over below.
  stpiv_opening(o, A, &t0);  // refuses complex matrices and invalid options
  // Complex input has been refused by this point, so the factor is known to be real.
  info->is_complex = 0;
  ildlt_piv_factorize(info, o, A, t0);
}

// Factorizes A with the parameters stored in P and returns the number of entries in L. The old
// factor is released before the new one is computed, so a failed second set-up leaves the object
// without a factor, and apply then refuses to run.
int setup(PivKind kind, Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  auto* info = static_cast<ildlt_piv_info*>(P->M);
  // A second set-up replaces the first factor (a given ordering is kept).
  if (info->L != nullptr) {
    // Only a caller's ordering survives. One owned by the record came with the earlier
    // factorization and is freed, so the next run starts with a null perm.
    perm* given = info->owns_perm ? nullptr : info->perm;
    vec* target = info->compens_target;
    if (info->owns_perm) vant::perm_free(info->perm);
    vant::vec_release(info->D);
    vant::vec_release(info->D_offdiag);
    SmatDeleter{}(info->L);
    BitvecDeleter{}(info->pivots_2x2);
    vant::vec_release(info->work_bw);
    vant::vec_release(info->work_fw);
    // Clears the pointers just freed, which satisfies factorize's empty-record check and leaves
    // nothing dangling if it throws. The ordering and the target must be saved before this and put
    // back after it.
    std::memset(info, 0, sizeof *info);
    info->perm = given;
    info->compens_target = target;
  }
  const StpivParams par = params::read<StpivParams>(*P);
  // kappa is fixed at -1.0 and schur at 0 on this path; only the direct factorize entry lets a
  // caller choose them.
  factorize(kind, info, par.drop_style, par.max_fill_strategy, par.small_pivot_option, par.pivot_2x2_option,
            par.compensation_option, par.drop_tol, par.fill_factor, par.pivot_1x1, par.pivot_2x2, -1.0,
            info->compens_target, 0, A);
  const StpivResults r{static_cast<int>(info->L->nnz)};
  params::write(*P, r);
  // Keeps the pointer, not a copy, and is reached only after the factorization has succeeded.
  P->A = A;
  return r.nnz_L;
}

ildlt_piv_info* info_of(Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(P->M != nullptr, "precon->M != ((void *)0)");
  return static_cast<ildlt_piv_info*>(P->M);
}

vec* apply(Precon* P, vec* out, vec* in) {
  ildlt_piv_info* info = info_of(P);
  VANT_REQUIRE(info->L != nullptr, "a set-up factor");
  VANT_REQUIRE(in != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(info->L->m == in->n, "info->L->m == x->n");
  DstVec o(out);
  // With no output vector given, a zeroed one of length L->m is made, and release hands it to the
  // caller.
  if (out == nullptr) o.adopt(vant::vec_new_zero(info->L->m, 0));
  vant::ildlt_stpiv_fw_bw_solve_ldlt(info, o.ptr, in, info->perm);
  return o.release();
}

// Unlike apply, this needs an existing output vector, and the ordering comes from the argument p,
// not from info->perm.
void fw_solve_l(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  VANT_REQUIRE(info != nullptr && info->L != nullptr && out != nullptr && in != nullptr, "info, out and in");
  VANT_REQUIRE(info->L->m == out->n, "L->m == y->n");
  VANT_REQUIRE(info->L->n == in->n, "L->n == b->n");
  vant::ildlt_stpiv_fw_solve_l(info, out, in, p);
}

vec* bw_solve_lt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  VANT_REQUIRE(info != nullptr && info->L != nullptr && out != nullptr && in != nullptr, "info, out and in");
  VANT_REQUIRE(info->L->m == out->n, "L->m == x_out->n");
  VANT_REQUIRE(info->L->n == in->n, "L->n == y->n");
  return vant::ildlt_stpiv_bw_solve_lt(info, out, in, p);
}

// For example, a STPIV figure of 1000.0 is reported as 984.0.
double get_mem(Precon* P) {
  // The record of these kinds is 16 bytes smaller than STPIV's.
  return vant::precon_ildlt_stpiv_get_mem(P) - 16.0;
}

void free_kind(Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  // The record is reached through P, so it has to go before P does. A null M is accepted.
  if (P->M != nullptr) vant::precon_ildlt_stpiv_fact_free(static_cast<ildlt_piv_info*>(P->M));
  std::free(P);
}

}  // namespace piv_kinds

Precon* precon_ildlt_colpiv_create() { return piv_kinds::create(::ildlt_colpiv_class); }

Precon* precon_ildlt_colpiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                         int max_fill_strategy, int compensation_option, vec* compens_target,
                                         double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                         perm* p) {
  return piv_kinds::create_param(::ildlt_colpiv_class, drop_style, small_pivot_option, pivot_2x2_option,
                                 max_fill_strategy, compensation_option, compens_target, drop_tol, pivot_1x1,
                                 pivot_2x2, fill_factor, p);
}

int precon_ildlt_colpiv_setup(Precon* P, smat* A) { return piv_kinds::setup(PivKind::colpiv, P, A); }

void precon_ildlt_colpiv_factorize(ildlt_piv_info* info, int drop_style, int max_fill_strategy,
                                   int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                   double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                   double kappa, vec* compens_target, int schur, const smat* A) {
  piv_kinds::factorize(PivKind::colpiv, info, drop_style, max_fill_strategy, small_pivot_option, pivot_2x2_option,
                       compensation_option, drop_tol, fill_factor, pivot_1x1, pivot_2x2, kappa, compens_target,
                       schur, A);
}

// The public order is out, P, in, while the shared function takes P first.
vec* precon_ildlt_colpiv_apply(vec* out, Precon* P, vec* in) { return piv_kinds::apply(P, out, in); }
vec* ildlt_colpiv_fw_bw_solve_ldlt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  return vant::ildlt_stpiv_fw_bw_solve_ldlt(info, out, in, p);
}
void ildlt_colpiv_fw_solve_l(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  piv_kinds::fw_solve_l(info, out, in, p);
}
vec* ildlt_colpiv_bw_solve_lt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  return piv_kinds::bw_solve_lt(info, out, in, p);
}
smat* precon_ildlt_colpiv_get_L(Precon* P) { return vant::precon_ildlt_stpiv_get_L(P); }
smat* precon_ildlt_colpiv_get_D(Precon* P) { return vant::precon_ildlt_stpiv_get_D(P); }
// Returns the record's own pointer, which may be null before the first set-up. An ordering owned
// by the record is freed by the next set-up, so a pointer kept from before it goes stale.
perm* precon_ildlt_colpiv_get_perm(Precon* P) { return piv_kinds::info_of(P)->perm; }
double precon_ildlt_colpiv_get_mem(Precon* P) { return piv_kinds::get_mem(P); }
ildlt_piv_info* precon_ildlt_colpiv_fc_split(ildlt_piv_info* info, unsigned k, smat** V, smat** S) {
  return vant::precon_ildlt_stpiv_fc_split(info, k, V, S);
}
void precon_ildlt_colpiv_free(Precon* P, int) { piv_kinds::free_kind(P); }
void precon_ildlt_colpiv_fact_free(ildlt_piv_info* info) { vant::precon_ildlt_stpiv_fact_free(info); }

}  // namespace velquor::vant
