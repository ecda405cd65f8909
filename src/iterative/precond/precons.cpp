// The preconditioner object: creation by name through the `preconditioners`
// table, the four dispatch operations (apply, apply transposed, set-up,
// release) and the copy of a kind's class record into a new object.  A
// set-up refuses a matrix record that the consistency checker rejects.
//
// Every kind is one constant class record (a Precon with the kind's name,
// its operation slots and its default parameters); the table of selection
// names is the only registry.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "iterative/krylov/vant_krylov.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/precons.cpp"

namespace velquor::vant {

namespace {

/// Applies P's slot and checks that it produced a vector.
vec* apply_slot(precon_apply_fn slot, vec* out, Precon* P, vec* in) {
  vec* r = slot(out, P, in);
  if (r == nullptr) refuse("Preconditioner `%s' could not be applied.", P->name);
  return r;
}

/// out := slot(in) through a new zeroed temporary of in's length and kind
/// (for out == in, or when out is absent and the result must be new).
vec* apply_into_new(precon_apply_fn slot, Precon* P, vec* in) {
  VecPtr tmp(vant::vec_new_zero(in->n, in->is_complex));
  apply_slot(slot, tmp.get(), P, in);
  return tmp.release();
}

}  // namespace

Precon* precon_from_class(const Precon& cls) {
  Precon* P = alloc<Precon>(1);
  std::memcpy(P, &cls, sizeof(Precon));
  return P;
}

Precon* precon_new_by_name(const char* name) {
  if (name == nullptr) return nullptr;
  for (const precon_table_entry& row : ::preconditioners)
    if (strcasecmp(name, row.name) == 0) return row.create != nullptr ? row.create() : nullptr;
  return nullptr;
}

vec* precon_solve(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(in != nullptr, "b != ((void *)0)");
  // The inner solves of an application run on the kind's own matrices.
  const CallerMatrix inside(nullptr, "precon_solve");
  if (P == nullptr) return vant::vec_copy(out, in);
  if (P->apply == nullptr) refuse("Preconditioner `%s' has no apply operation.", P->name);
  if (out == nullptr) return apply_into_new(P->apply, P, in);
  if (out == in || (out->v == in->v && in->n > 0)) {
    VecPtr tmp(apply_into_new(P->apply, P, in));
    return vant::vec_copy(out, tmp.get());
  }
  return apply_slot(P->apply, out, P, in);
}

vec* precon_solve_trans(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(in != nullptr, "b != ((void *)0)");
  const CallerMatrix inside(nullptr, "precon_solve_trans");
  if (P == nullptr) return vant::vec_copy(out, in);
  if (P->apply_trans == nullptr) refuse("Preconditioner doesn't support transposed solution.");
  if (out == nullptr) return apply_into_new(P->apply_trans, P, in);
  return apply_slot(P->apply_trans, out, P, in);
}

int precon_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  if (P->setup == nullptr) {
    // A kind without a set-up (DUMMY) reads nothing of A.
    VANT_DEBUG("No setup necessary.");
    return 1;
  }
  // A record the checker rejects is refused by every kind's set-up (the
  // slot's own adapter then checks nothing more).
  const CallerMatrix checked(A, "precon_setup");
  return P->setup(P, A);
}

void precon_free(Precon* P, int phase) {
  if (P == nullptr) return;
  if (P->free == nullptr) refuse("Preconditioner `%s' has no release operation.", P->name);
  P->free(P, phase);
}

}  // namespace velquor::vant

extern "C" {

/// The selection names in table order with their create functions.
const precon_table_entry preconditioners[30] = {
    {"DUMMY", ::precon_dummy_create},
    {"XFSAI", ::precon_xfsai_create},
    {"MFSAI", ::precon_mfsai_create},
    {"AUGBLOCK", ::precon_augblock_create},
    {"CP_DIRECT", ::precon_cp_direct_create},
    {"SPAINDIAG", ::precon_spaindiag_create},
    {"SPAIONE", ::precon_spaione_create},
    {"ILUT", ::precon_ilut_create},
    {"ILU0", ::precon_ilu0_create},
    {"ILUC", ::precon_iluc_create},
    {"LU", ::precon_lu_create},
    {"DIAG", ::precon_diag_create},
    {"SOR", ::precon_sor_create},
    {"AML", ::precon_aml_create},
    {"AMG", ::precon_amg_create},
    {"BLOCKLU", ::precon_blocklu_create},
    {"BLOCKGS", ::precon_block_gs_create},
    {"ICHOL", ::precon_cholesky_create},
    {"PARILDLT", ::precon_parildlt_create},
    {"ILDLT_CP", ::precon_ildlt_colpiv_create},
    {"ILDLT_SP", ::precon_ildlt_stpiv_create},
    {"ILDLT_WS", ::precon_ildlt_wspiv_create},
    {"ILDLT_BK", ::precon_ildlt_bk_create},
    {"ILDLT", ::precon_ldlt_create},
    {"MILDLT", ::precon_mildlt_create},
    {"SAINV", ::precon_sainv_create},
    {"BAINV", ::precon_bainv_create},
    {"SCHILDERS", ::precon_schilders_create},
    {"SMAGGR", ::precon_smaggr_create},
    {"MPS_DIAG", ::precon_mps_diag_create},
};

const char vant_drop_style_names[3][32] = {"diag-based", "inverse-based", "infinity-norm-based"};

}  // extern "C"
