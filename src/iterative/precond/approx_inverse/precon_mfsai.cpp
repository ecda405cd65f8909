// MFSAI: the factorized approximate inverse of XFSAI with the pattern fixed
// to the matrix-exponent rule and the coefficients to LSQR sub-problems on
// explicit rectangular matrices; the pivot-strategy parameter only names the
// pivots in the report.
#include <cstdlib>

#include "iterative/precond/approx_inverse/vant_fsai.hpp"
#include "iterative/precond/precon_params.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

// Plugs the MFSAI kind into the shared fsai routines. Creation builds a Precon from the class
// record, hangs an fsai_factors on it and stores the parameters in its numbered slots. Set-up
// reads those slots back, refuses unsupported kinds and passes an FsaiConfig to fsai_setup; apply
// and free only forward.
#define VANT_SOURCE "src/iterative/precond/approx_inverse/precon_mfsai.cpp"

extern "C" {

// Both apply slots hold the same function, whereas SPAIONE puts its transposed apply in the second
// one.
const Precon mfsai_class = {"MFSAI",
                            ::precon_mfsai_apply,
                            ::precon_mfsai_apply,
                            ::precon_mfsai_create,
                            ::precon_mfsai_setup,
                            ::precon_mfsai_free,
                            nullptr,
                            nullptr,
                            {0.0},
                            {0},
                            0,
                            0,
                            nullptr};

// Indexed directly by the pivot strategy, so the row count must agree with the 0..4 check in
// precon_mfsai_setup. Each name must fit 32 bytes with its terminator; the longest takes 30.
const char mfsai_pivot_names[5][32] = {"Predetermined", "Predetermined/DELAYED", "Predetermined/NORM-monitoring",
                                       "Trial 11/22", "Trial 11/22 NORM-monitoring"};

}  // extern "C"

namespace velquor::vant {

namespace {

/// MFSAI's parameters; the pattern and the solution are fixed, so their
/// kinds must name them (0).
struct MfsaiParams {
  int levels;
  int solution_kind;
  int pattern_kind;
  int pivot_strategy;  // row of mfsai_pivot_names
  double pattern_tol;
  double size_factor;
  double size_power;
  double pivot_eps;

  // One mapping serves both the write at creation and the read at set-up, so the two cannot
  // disagree. Integer and double slots are numbered separately, each from 0.
  template <class S>
  void slots(const S& s) {
    s.ipar(levels, 0);
    s.ipar(solution_kind, 1);
    s.ipar(pattern_kind, 2);
    s.ipar(pivot_strategy, 3);
    s.dpar(pattern_tol, 0);
    s.dpar(size_factor, 1);
    s.dpar(size_power, 2);
    s.dpar(pivot_eps, 3);
  }
};

}  // namespace

Precon* precon_mfsai_create() {
  return vant::precon_mfsai_create_param(2, nullptr, nullptr, 0, 0, 0, 0.0, 1.0, 0.5, 1e-4);
}

Precon* precon_mfsai_create_param(int levels, bitvec* prescribed_2x2, perm* row_start, int pivot_strategy,
                                  int pattern_kind, int solution_kind, double pattern_tol, double size_factor,
                                  double size_power, double pivot_eps) {
  // Held by a unique_ptr until P takes it over, so an exception from precon_from_class would not
  // leak it.
  std::unique_ptr<fsai_factors, FreeDeleter> M(alloc_zero<fsai_factors>(1));
  // The caller's pointers are stored as they are, without copying what they point to.
  M->prescribed_2x2 = prescribed_2x2;
  M->row_start = row_start;
  Precon* P = precon_from_class(::mfsai_class);
  P->M = M.release();
  // Values follow the field order of MfsaiParams, which reverses the three int arguments after the
  // levels; a swap among them would still compile.
  params::write(*P, MfsaiParams{levels, solution_kind, pattern_kind, pivot_strategy, pattern_tol, size_factor,
                                size_power, pivot_eps});
  return P;
}

int precon_mfsai_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  fsai_drop(P);
  FsaiConfig c;
  c.name = "MFSAI";
  c.source = VANT_SOURCE;
  const MfsaiParams p = params::read<MfsaiParams>(*P);
  c.levels = p.levels;
  // FsaiConfig numbers solutions differently from the parameter slot: LSQR is 2 here but 0 in
  // solution_kind, which is why the slot's value is checked below and not copied.
  c.solution_kind = 2;  // LSQR on the explicit rectangular sub-matrix
  c.pattern_kind = 0;   // the matrix-exponent pattern
  c.pattern_tol = p.pattern_tol;
  c.size_factor = p.size_factor;
  c.size_power = p.size_power;
  c.pivot_eps = p.pivot_eps;
  const int pivots = p.pivot_strategy;
  if (p.pattern_kind != 0)
    refuse("MFSAI: pattern kind %d not supported (only 0, the matrix-exponent pattern).", p.pattern_kind);
  if (p.solution_kind != 0) refuse("MFSAI: solution kind %d not supported (only 0, LSQR).", p.solution_kind);
  // Must precede the report below, which uses the value as an index into mfsai_pivot_names.
  if (pivots < 0 || pivots > 4) refuse("MFSAI: pivot strategy %d unknown.", pivots);
  _vant_print_stat_msg("Setting up MFSAI preconditioner (%d, %.2f, %.2f, %.2f)...", c.levels, c.pattern_tol,
                       c.size_factor, c.size_power);
  _vant_print_stat_msg("    Using %s solution.", "LSQR");
  _vant_print_stat_msg("    Using %s pattern.", "Matrix Exponent");
  _vant_print_stat_msg("    Using %s pivots.", ::mfsai_pivot_names[pivots]);
  _vant_print_stat_msg("    Pivot eps.: %.2e.", c.pivot_eps);
  return fsai_setup(P, A, c);
}

vec* precon_mfsai_apply(vec* out, Precon* P, vec* in) { return fsai_apply(out, P, in); }

void precon_mfsai_free(Precon* P, int) { fsai_free(P); }

}  // namespace velquor::vant
