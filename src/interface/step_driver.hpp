// The step driver: one step of the direct path per call (analysis steps 1-3,
// numerical step 4), and the sizing services the solver driver needs to
// allocate the storage areas between the steps.
#pragma once

#include <cstdint>
#include <optional>

#include "common/control_words.hpp"
#include "common/status.hpp"
#include "interface/call_state.hpp"
#include "interface/factor_top.hpp"
#include "interface/factor_views.hpp"

namespace velquor {

class Crew;

/// Everything one step reads and writes (the by-reference list of the
/// exported step driver, bundled).
struct StepArgs {
  std::int32_t phase = 0;          // 11, 12, 13, 22, 23 or 33
  std::int32_t* n = nullptr;       // the driver's copy of n
  std::int32_t matrix_number = 1;
  double* a = nullptr;             // matrix values (complex: pairs)
  std::int32_t* ia = nullptr;
  std::int32_t* ja = nullptr;
  std::int32_t* perm = nullptr;    // caller's permutation array
  std::int32_t nb = 1;
  ControlBlock* ctl = nullptr;
  std::int64_t* fact_record = nullptr;  // FACT_ADR record of matrix_number (6 words)
  double* factor_values = nullptr;      // FACT_L&U of matrix_number
  std::int32_t* own_pivots = nullptr;   // its row pivots behind the values (null: those of STRUC_FI)
  StepAreas areas;
  std::int32_t* match_perm = nullptr;
  double* scale_factors = nullptr;
  std::int32_t* step_flags = nullptr;   // ten flags, step_flag names (call_state.hpp)
  double* b = nullptr;
  double* x = nullptr;
  std::int32_t step = 1;                // 1, 2, 3 or 4
  std::int32_t* iparam = nullptr;       // 64 entries, iparam[0] is iparam(1)
  Crew* crew = nullptr;                 // the handle's helper threads (null: none)
  // Steps 2 and 3: STRUC_FI was allocated before step 2, which then builds
  // its arrays (row lists, column starts, tree order, update counts,
  // partition arrays) in their final places and needs no STRUC_S2; step 3
  // copies only the arrays of step 1.  Off: the arrays are built in STRUC_S2
  // and copied by step 3 (the exported step driver's order of areas).
  bool symbolic_in_final = false;
  // The call's input check has accepted ia/ja (every analysis phase of the
  // driver runs it first): step 1 does not scan them again.
  bool structure_checked = false;
};

/// Runs one step; the result is also left in control word 50.
Status run_step(StepArgs& args);
/// run_step with the step code (the body of the exported step driver).
std::int32_t do_all_velquor_fc(StepArgs& args);

/// Step 4 in pieces: the decision whether the call factorizes, the start
/// and end of a factorization around the caller's factorize(request), the
/// decision whether a solve follows, and the start and end of the solve
/// around the caller's solve_step (with one refactorization when CG/CGS on
/// a kept factor fails).  The exported step driver runs them in order
/// (finish); the solver driver calls factorize and solve_step itself, so a
/// phase reaches the kernels in few calls.
class NumericalStep {
 public:
  /// Decides from the control words, the record and iparam.
  explicit NumericalStep(StepArgs& args);
  NumericalStep(const NumericalStep&) = delete;
  NumericalStep& operator=(const NumericalStep&) = delete;

  /// True when the step factorizes with the current values.
  bool factorizes() const { return factorizes_; }
  /// Starts a factorization: counts reset, the record marked as holding no
  /// factor, the typed request built; null when no kernel serves the type.
  const FactorRequest* begin_factorization();
  /// Ends it with factorize's outcome (Status::kernel_unavailable for a
  /// null request): counts, pivot kind and state of the record, timing;
  /// returns the factorization's status (its code also in control word 50).
  Status end_factorization(Status st, const FactorInfo& info);
  // The made_with bits of what the scan of the factor just made found: a
  // pivot at rounding level (fact_use::made_rounding_pivot), growth past
  // what one substitution bears (fact_use::made_grown).
  std::int64_t scan_factor(i32 error, const FactorInfo& info) const;
  /// begin, factorize and end.
  Status refactorize();
  /// After the factorization's status (ok without one): the step's status
  /// when it ends without a solve (its code also left in control word 50),
  /// nothing when the solve follows.
  std::optional<Status> settle(Status factored);
  /// Around the caller's solve_step (refinement.hpp): the factor starts
  /// recorded before it, and its outcome into control word 50 after it.
  void begin_solve();
  Status end_solve(Status solved);
  /// settle, and the solve when it follows.
  Status finish(Status factored);

 private:
  StepArgs& args_;
  bool factorizes_ = false;
  bool has_factor_ = false;
  std::optional<PreparedFactorization> prepared_;
  double start_ = 0.0;
};

/// Sizes of the analysis areas, in 8-byte words, from the control words the
/// input check and the analysis start have written (n, nnz, parts, threads).
struct AnalysisAreaSizes {
  std::int64_t struc_s0 = 0;
  std::int64_t struc_s1 = 0;
  std::int64_t work_i0_int4 = 0;   // length of WORK_I0 in 4-byte words (control word 45)
};
AnalysisAreaSizes analysis_area_sizes(const ControlBlock& ctl, std::int32_t n, std::int64_t nnz);

/// Size of STRUC_S2 in 8-byte words, after step 1 (needed only when step 2
/// does not build into STRUC_FI).
std::int64_t struc_s2_words(const ControlBlock& ctl, std::int32_t n);

/// Size of STRUC_FI (first allocation) and of LOC_INT2, in 8-byte words:
/// both follow from the counts of step 1.
struct FinalAreaSizes {
  std::int64_t struc_fi = 0;
  std::int64_t loc_int2 = 0;   // 0 when threads x parts <= 1
};
FinalAreaSizes final_area_sizes(const ControlBlock& ctl, std::int32_t n, std::int64_t nnz);

/// Doubles of WORK_R0 for a single-precision factorization and its solves:
/// the threads' update buffers of control word 37 floats each, and the
/// solves' room (a double column of n for the conversions and the scatter,
/// the float update blocks of the substitutions) with `nb` right-hand
/// sides.  Control word 44 sizes the same work in values of the factor,
/// which for a float factor would be twice what its kernels touch.
std::int64_t single_precision_work(const ControlBlock& ctl, std::int32_t nb);

/// Decides the storage of the coming numerical phase (or, with
/// analysis_flag = 1, estimates it at the end of an analysis).  Lengths:
/// positive = allocate, negative = free and allocate |len|, 0 = keep.
/// factor_len counts values of control word 5's width; the others doubles.
void fact_cgs_alloc_fc(std::int32_t analysis_flag, std::int32_t& phase, std::int32_t nb,
                       std::int64_t& factor_len, std::int64_t& cgs_len,
                       std::int64_t& work_r0_len, ControlBlock& ctl,
                       std::int64_t* fact_record);

}  // namespace velquor
