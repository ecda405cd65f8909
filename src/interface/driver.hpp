// The solver driver: the one routine that owns a handle.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/memory.hpp"
#include "common/status.hpp"
#include "common/threads.hpp"
#include "interface/call_state.hpp"
#include "analysis/matching_stage.hpp"
#include "interface/handle.hpp"
#include "interface/services.hpp"
#include "interface/step_driver.hpp"

namespace velquor {

/// What the public entry settles before the direct path: the matrix dumps,
/// selected inversion (phase -22) and the iterative mode.  True when the
/// call is done (its error written).
bool handled_before_direct_path(const SolverArgs& args);

/// Memory counts of one call, in KB.
struct MemoryCounts {
  std::int64_t analysis = 0;  // iparam(15)
  std::int64_t kept = 0;      // iparam(16)
  std::int64_t numeric = 0;   // iparam(17)
};

/// One call of the driver on a handle that holds (or gets) a control block.
class DriverCall {
 public:
  DriverCall(const SolverArgs& args) : a_(args), h_(args.handle) {}

  void run();
  /// Phase -1 on a handle in use: releases every area, the factor table
  /// and the control block, and leaves the handle fresh.
  void release();

 private:
  // Allocation into a handle slot; false (with the step code set) on failure.
  bool allocate_slot(int s, std::int64_t bytes, Area area, std::int64_t* kb_counter,
                     AreaPages pages = AreaPages::huge_when_large) {
    st_.request_bytes = bytes;
    void* p = allocate_area(bytes, pages);
    if (p == nullptr) {
      fail(static_cast<std::int32_t>(area), -2);
      return false;
    }
    h_[s] = p;
    const std::int64_t kb = kb_of(bytes);
    st_.memory_kb += kb;
    if (kb_counter != nullptr) *kb_counter += kb;
    return true;
  }
  void release_slot(int s) {
    if (reinterpret_cast<std::intptr_t>(h_[s]) == unallocated_mark) {
      h_[s] = nullptr;
      return;
    }
    release_area(h_[s]);
  }
  // The remedies a failed check of a solve can name (ci::solve_remedies).
  void note_solve_remedies(ControlBlock& c);

  void fail(std::int32_t step_code, std::int32_t error) {
    st_.step_code = step_code;
    st_.error = error;
  }

  // The steps of run(): the call's arguments into the call state; the
  // control block and factor table of a fresh handle, or the release and
  // memory figures of a handle in use (false: the call ended there, with
  // finish() called where it reports); the analysis's fresh control words
  // and nnz; the input check and the checks against the stored analysis
  // (false: the call fails); the numerical phase.
  void record_call();
  bool open_fresh_handle(std::int32_t phase, std::int32_t max_fac_store);
  bool reopen_handle(std::int32_t phase);
  void start_control_words(std::int32_t phase, std::int32_t n, std::int32_t max_fac_store);
  bool check_call(std::int32_t phase, std::int32_t n, std::int32_t max_fac_store);
  // The checks an analysis makes of its input beyond check_input (those of
  // its matching stage, of the 4-byte lengths of its work and of its
  // ordering step), made before anything of the handle is released.
  bool check_analysis_input();
  bool analysis_counts_fit(const AnalysisOptions& o);
  // The handle in use before the call (control block, call counter, factor
  // records); a refused call reports and gives it back as it was; an
  // accepted analysis releases the factors and areas it held.
  void remember_handle();
  void refuse();
  void drop_previous_analysis();

  bool use_padded_matrix(bool load_values);
  bool grow_fact_table(std::int32_t records);
  void release_factor(std::int32_t m);
  void release_all_factors();
  void release_work_slots();
  void release_handle();
  // The analysis phase in steps: the parts of its parallel analysis, the
  // matching and scaling, the areas of the ordering, steps 1 to 3 (the
  // final structure and LOC_INT2 allocated between them), the areas it
  // keeps, and the estimate of the numerical phase's storage.
  bool analysis();
  void plan_analysis_parts();
  MatchingStageArgs matching_args();
  bool match_and_scale(MatchingStageResult& matching);
  bool analysis_step(std::int32_t step);
  bool symbolic_analysis(std::int64_t nnz, FinalAreaSizes& fz);
  bool keep_analysis(std::int64_t struc_fi_words);
  void release_loc_int2();
  bool allocate_ordering_areas(std::int32_t n, std::int64_t nnz, const std::vector<std::int32_t>& domain_bounds);
  bool keep_final_structure(std::int64_t struc_fi_words);
  void estimate_numerical_storage();
  /// Starts the handle's helper threads that the factorization of the
  /// analysis just made will take on `threads` threads.
  void start_factor_helpers(int threads);
  // The numerical phase in steps: its storage (and the team of its
  // kernels in `stage`), whether a phase 33 goes straight to refinement,
  // the outcome of factorization and solve into iparam, dparam and the
  // error, and the refinement step.
  bool numerical_storage(std::optional<ThreadScope>& stage);
  bool settle_solve_arrays();
  void give_back_caller_x();
  bool solves_without_factorization_step();
  const std::int64_t* current_record();
  bool settle_numerical(Status st);
  bool refine();
  StepArgs step_args(std::int32_t phase, std::int32_t step);
  Status call_step(std::int32_t phase, std::int32_t step);
  void finish();

  // The caller's arguments; x is replaced by a work array of the call for
  // an in-place solve (b and x the same array).
  SolverArgs a_;
  Handle h_;
  CallState st_;
  MemoryCounts mem_;
  std::int64_t nnz_given_ = 0;
  struct HandleBefore {
    ControlBlock control;
    std::int64_t counter = 0;
    std::vector<std::int64_t> facts;  // the factor records, fact::words each
  };
  std::optional<HandleBefore> before_;
  std::int64_t* loc_int2_ = nullptr;
  bool was_fresh_ = false;
  // Control word 83 as the input check set it (iparam(29), the precision of
  // the next factorization) while the call runs on a stored factor made in
  // the other precision; -1 when the call did not change the word.
  std::int32_t asked_precision_ = -1;
  // Of the numerical storage: whether iparam(15..17) count this call's
  // areas, and the values per entry of the factor.
  bool count_numeric_ = true;
  std::int64_t values_per_entry_ = 1;
  // An in-place solve: the caller's x (which is b) and the work array that
  // stands for x while the solution goes into b, as iparam(6) = 1 puts it.
  double* caller_x_ = nullptr;
  std::vector<double> in_place_x_;
  // The matrix the steps work on: the caller's, or the padded 2x2 matrix.
  double* mat_a_ = a_.a;
  std::int32_t* mat_ia_ = a_.ia;
  std::int32_t* mat_ja_ = a_.ja;
};

/// Runs one call of the direct path (or hands it to the iterative mode or
/// selected inversion) and writes the public error into *args.error:
/// handled_before_direct_path, then DriverCall(args).run().
void velquor_ccc(const SolverArgs& args);

}  // namespace velquor
