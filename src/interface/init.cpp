// The init entry and the analysis start: parameter defaults per matrix type.
#include "interface/init.hpp"

#include <cstdio>
#include <initializer_list>

#include "common/matrix_kind.hpp"
#include "interface/handle.hpp"
#include "interface/params.hpp"
#include "interface/services.hpp"

namespace velquor {

// Sets the defaults a solver run starts from, in two stages. velquorinit empties the caller's
// handle and fills the parameter arrays by matrix type; ini_basic later resets the control block
// for a new analysis and copies the parameters into control words, which the numerical steps read.
// The use_caller_values entry links the two: when it is zero, ini_basic replaces the caller's
// parameters with its own defaults. Neither function releases storage: they only reset pointers
// and records, so anything still needed must be freed beforehand.
void velquorinit(void* handle, std::int32_t matrix_type, std::int32_t solver, std::int32_t* iparam,
                 double* dparam, std::int32_t& error) {
  error = 0;
  void** slots = static_cast<void**>(handle);
  // The caller's array must have room for all 64 pointers, whatever it held before.
  for (int s = 0; s < 64; ++s) slots[s] = nullptr;

  // Without this, ini_basic would overwrite the values chosen below with its own set.
  par(iparam, ipm::use_caller_values) = 1;
  par(iparam, ipm::ordering) = 2;
  // The clearing has to come before the switch, which sets only the entries that differ by type; a
  // type without a case keeps the zeros.
  for (int k = ipm::cgs; k <= ipm::count; ++k) par(iparam, k) = 0;

  switch (matrix_type) {
    case VELQUOR_COMPLEX_SYM:
    case VELQUOR_COMPLEX_HERM_INDEF:
      par(iparam, ipm::perturbation) = 8;
      par(iparam, ipm::pivoting) = 1;
      par(iparam, ipm::scaling) = 1;
      par(iparam, ipm::matching) = 0;
      break;
    case VELQUOR_REAL_SYM_INDEF:
      par(iparam, ipm::perturbation) = 8;
      par(iparam, ipm::pivoting) = 0;
      par(iparam, ipm::scaling) = 0;
      par(iparam, ipm::matching) = 0;
      break;
    case VELQUOR_REAL_STRUCT_SYM:
    case VELQUOR_COMPLEX_STRUCT_SYM:
      par(iparam, ipm::perturbation) = 13;
      par(iparam, ipm::scaling) = 0;
      par(iparam, ipm::matching) = 0;
      break;
    case VELQUOR_REAL_UNSYM:
    case VELQUOR_COMPLEX_UNSYM:
      par(iparam, ipm::perturbation) = 12;
      par(iparam, ipm::scaling) = 1;
      par(iparam, ipm::matching) = 1;
      break;
    default:
      break;
  }

  par(iparam, ipm::factor_entries) = -1;
  par(iparam, ipm::gflop_count) = -1;
  par(iparam, ipm::schedule) = 1;
  par(iparam, ipm::subtree_solve) = 1;
  for (int k : {ipm::parallel_ordering, ipm::single_precision, ipm::iterative, ipm::exact_order,
                ipm::inverse_storage, ipm::inverse_full})
    par(iparam, k) = 0;

  // For any other solver or type dparam is not written at all and the iterative entry stays zero;
  // error is zero either way.
  if (solver == 1 && (matrix_type == VELQUOR_REAL_SYM_INDEF || matrix_type == VELQUOR_COMPLEX_SYM ||
                      matrix_type == VELQUOR_REAL_UNSYM)) {
    par(iparam, ipm::iterative) = 1;
    iterative_log_init();
    for (int k = 1; k <= dpm::count; ++k) dpar(dparam, k) = 0.0;
    dpar(dparam, dpm::max_iterations) = 300.0;
    // The float constant is widened, so the stored value differs slightly from the double 1e-6,
    // and an exact comparison with that literal would fail. The two drop tolerances below behave
    // the same way.
    dpar(dparam, dpm::tolerance) = static_cast<double>(1e-6f);
    dpar(dparam, dpm::min_level_size) = 5000.0;
    dpar(dparam, dpm::max_levels) = 10.0;
    dpar(dparam, dpm::drop_tolerance) = static_cast<double>(0.01f);
    dpar(dparam, dpm::schur_drop_tolerance) = static_cast<double>(0.005f);
    dpar(dparam, dpm::fill_factor) = 10.0;
    dpar(dparam, dpm::inverse_norm_bound) = 500.0;
    dpar(dparam, dpm::stall_iterations) = 25.0;
  }
}

// The control block must already hang in the handle, as it is dereferenced without a test.
void ini_basic(Handle h, std::int32_t message_level, bool was_fresh, std::int32_t* iparam,
               std::int32_t max_fac_store, std::int32_t matrix_type) {
  ControlBlock& c = *h.control();
  h.counter() = 0;
  // With every offset marked unallocated, stored_array returns null and work_slices skips its
  // integer limit until an analysis lays the arrays out.
  for (auto& w : c.workspace_offsets) w = unallocated_mark;
  // Control words count from 1, and those past last_cleared keep their values.
  for (int k = 1; k <= ci::last_cleared; ++k) comi(c, k) = 0;
  for (auto& r : c.comr) r = 0.0;

  if (par(iparam, ipm::use_caller_values) == 0) {
    par(iparam, ipm::ordering) = 2;
    for (int k = ipm::cgs; k <= ipm::perturbed_pivots; ++k) par(iparam, k) = 0;
    par(iparam, ipm::factor_entries) = -1;
    par(iparam, ipm::gflop_count) = -1;
    for (int k = ipm::cgs_iterations; k <= ipm::negative_pivots; ++k) par(iparam, k) = 0;
    // This is a second table of defaults, separate from the one in velquorinit; a change made
    // there does not reach callers that leave use_caller_values at zero.
    switch (matrix_type) {
      case VELQUOR_REAL_SYM_INDEF:
      case VELQUOR_COMPLEX_HERM_INDEF:
      case VELQUOR_COMPLEX_SYM:
        par(iparam, ipm::perturbation) = 8;
        par(iparam, ipm::pivoting) = 1;
        par(iparam, ipm::max_refinement) = 0;
        par(iparam, ipm::scaling) = 0;
        par(iparam, ipm::matching) = 0;
        break;
      case VELQUOR_REAL_STRUCT_SYM:
      case VELQUOR_COMPLEX_STRUCT_SYM:
        par(iparam, ipm::perturbation) = 13;
        par(iparam, ipm::scaling) = 0;
        par(iparam, ipm::matching) = 0;
        break;
      case VELQUOR_REAL_UNSYM:
      case VELQUOR_COMPLEX_UNSYM:
        par(iparam, ipm::perturbation) = 13;
        par(iparam, ipm::scaling) = 1;
        par(iparam, ipm::matching) = 1;
        break;
      default:
        break;
    }
    for (int k : {ipm::schedule, ipm::subtree_solve, ipm::parallel_ordering, ipm::single_precision,
                  ipm::partial_solve, ipm::log_determinant, ipm::schur_size, ipm::sequential_request,
                  ipm::partitioned})
      par(iparam, k) = 0;
    par(iparam, ipm::partitioned_parts) = 1;
    comi(c, ci::schedule) = 0;
    comi(c, ci::subtree_solve) = 0;
  }

  // Matching and scaling serve the symmetric indefinite and the
  // unsymmetric types.
  const MatrixKind kind = decode_matrix_type(matrix_type);
  if (kind.symmetric_indefinite() || kind.unsymmetric()) {
    const std::int32_t m = par(iparam, ipm::matching);
    const std::int32_t s = par(iparam, ipm::scaling);
    // A scaling value of 2 asks for scaling without matching, and counts only with a positive
    // panel width.
    const bool scaling_alone = s == 2 && par(iparam, ipm::panel_width) > 0;
    // With matching 1 and scaling 1 both words are set. With matching 0, scaling 1 has no effect,
    // while scaling 2 with a positive panel width still sets the scaling word.
    if (m >= 1) {
      comi(c, ci::matching_kind) = m;
      if (s == 1 || scaling_alone) comi(c, ci::scaling) = 1;
    } else if (scaling_alone) {
      comi(c, ci::scaling) = 1;
    }
    comi(c, ci::transposed) = par(iparam, ipm::transposed);
  }

  comi(c, ci::maxint) = 2147483647;
  const std::int32_t c50 = par(iparam, ipm::sequential_request);
  // Negative requests are stored as zero.
  comi(c, ci::sequential_request) = c50 > 0 ? c50 : 0;
  comi(c, ci::matching_control) = 6;
  comi(c, ci::ordering) = 2;
  // The count is copied as given; work_slices and solve_options raise anything below 1 to 1 when
  // they read it.
  comi(c, ci::threads) = par(iparam, ipm::threads);
  comi(c, ci::separator_mmd) = 1;
  comi(c, ci::analysis_mark_two) = 2;
  comi(c, ci::analysis_mark_one) = 1;
  comi(c, ci::cgs_limit) = 10000;
  comi(c, ci::solve_parts) = par(iparam, ipm::solve_parts);
  comi(c, ci::log_determinant) =
      par(iparam, ipm::use_caller_values) != 0 ? par(iparam, ipm::log_determinant) : 0;
  comr(c, cr::ten) = 10.0;
  comr(c, cr::one) = 1.0;
  comr(c, cr::cgs_tolerance) = 1e-12;
  comr(c, cr::tiny) = 1e-30;

  // Every record the table holds (the driver has grown it to at least
  // max_fac_store records when this call may use that many).
  for (std::int32_t m = 1; m <= h.fact_records(); ++m) clean_fact(h.fact_record(m));

  (void)message_level;
  (void)was_fresh;  // the statistics-file hook only reports success
}

}  // namespace velquor
