// The one place where the analysis areas and the control words become the
// typed records of a numerical call (common/factor_records.hpp).
//
//   symbolic_factor   SymbolicFactor from the control words and the arrays
//                     of STRUC_FI and UP_UPLEN, found through
//                     workspace_offsets (the step driver's factorization,
//                     the solve step and the final-structure step all start
//                     here)
//   factor_work       the work arrays of STRUC_FI, UP_UPLEN and WORK_R0,
//                     sliced for the threads they hold
//   factor_record     the numeric-factor record of one matrix number
//
// The exported kernel adapters take the control-word part of the same
// builders and point the arrays of their positional lists themselves.
#pragma once

#include <cstdint>

#include "analysis/analysis_layout.hpp"
#include "common/factor_records.hpp"
#include "common/matrix_kind.hpp"
#include "interface/factor_top.hpp"
#include "interface/handle.hpp"
#include "solve/solve.hpp"

namespace velquor {

/// The storage areas handed to a step, as 8-byte words (null when absent).
struct StepAreas {
  std::int64_t* struc_s0 = nullptr;
  std::int64_t* struc_s1 = nullptr;
  std::int64_t* struc_s2 = nullptr;
  std::int64_t* struc_fi = nullptr;
  std::int64_t* work_i0 = nullptr;
  std::int64_t* work_r0 = nullptr;
  std::int64_t* cgs_arr = nullptr;
  std::int64_t* up_uplen = nullptr;
  std::int64_t* loc_int2 = nullptr;
};

/// Array `a` of the stored analysis in `area` (null when the area is absent
/// or the analysis did not lay the array out).
template <class T>
T* stored_array(const ControlBlock& ctl, std::int64_t* area, Arr a) {
  return (area == nullptr || position(ctl, a) == unallocated_mark) ? nullptr : area_array<T>(ctl, area, a);
}

/// Entries of one thread's relind slice in the kernel work of STRUC_FI.
i64 relind_slice_of(const ControlBlock& ctl);

/// Per-thread slices the work arrays of a call hold: the thread count of
/// control word 15, lowered to what the integer work (indmap n and relind
/// relind_slice_of per thread, link n, length nsuper+1, the last array of STRUC_FI) and
/// WORK_R0 (control word 37 values per thread) were sized for at analysis,
/// so that a call with more threads than the analysis never works past its
/// slices.
i32 work_slices(const ControlBlock& ctl);

/// The analysis as the control words describe it, with every array null
/// (the exported kernel adapters point the arrays of their lists).
SymbolicFactor symbolic_factor(const ControlBlock& ctl);
/// The analysis with its arrays in STRUC_FI and UP_UPLEN.
SymbolicFactor symbolic_factor(const ControlBlock& ctl, const StepAreas& areas);

/// The thread slices of the kernel work (indmap, relind, link, length) and
/// of the update buffers `temp`; the schedule state is left null.
FactorWork factor_work(const ControlBlock& ctl, i32* kernel_work, void* temp);
/// The work arrays of STRUC_FI, UP_UPLEN and WORK_R0.
FactorWork factor_work(const ControlBlock& ctl, const StepAreas& areas);

/// The numeric-factor record of a factorization: values at `values` with U
/// at the position the factor layout gives it, the pivots of the analysis,
/// the column pivots of matrix number m (complete pivoting), and the pivot
/// kind, precision and validity the FACT_ADR bookkeeping records (null
/// record: none, and the precision of the call).
FactorRecord factor_record(const ControlBlock& ctl, const std::int64_t* fact_record, double* values, i32* pivot,
                           i32* column_pivots);

/// Doubles of the row-pivot copy the factor storage of `matrix_number`
/// keeps behind its values: none for matrix 1, whose factorization writes
/// the pivot array of STRUC_FI, n 4-byte entries for every other matrix
/// number, so that each factor of the table solves with its own
/// interchanges (the one array of STRUC_FI holds those of the last
/// factorization only).
i64 own_pivot_doubles(const ControlBlock& ctl, i32 matrix_number);

/// The pivot copy of a record the solver driver allocated with
/// own_pivot_doubles behind its allocated_length values (null for matrix 1
/// and for a record without values).
i32* own_pivots(const ControlBlock& ctl, const std::int64_t* fact_record, i32 matrix_number);

/// The factor storage of a call: the values at lnz with U at unz, the
/// pivots and column pivots (pivot kind and validity left unset).
FactorRecord factor_storage(const ControlBlock& ctl, double* lnz, const double* unz, i32* pivot,
                            i32* column_pivots);

/// The precision of the factor a numerical call makes or uses: iparam(29)
/// as the input check kept it, or, while the driver runs a call on a stored
/// factor, the precision that factor was made in.
Precision precision_of(const ControlBlock& ctl);

/// Where U starts behind L, in values of the factor's scalar, from the two
/// addresses in the factor storage (doubles: a complex value takes two, two
/// floats take one).
i64 factor_u_offset(const ControlBlock& ctl, const double* lnz, const double* unz);

/// The options of a solve as the control words hold them (iparam(6),
/// iparam(12), iparam(25), iparam(26), matching and scaling, threads).
SolveOptions solve_options(const ControlBlock& ctl);

/// A solve of the factor in `storage` (factor_storage: a factor is there
/// when it has values) with the analysis `symbolic` (kept alive by the
/// caller): the work area is WORK_R0 (`work`, control word 7 doubles), the
/// pivot kind the one given.
SolveCall solve_call(const ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorRecord& storage,
                     PivotKind pivot_kind, i32 nrhs, double* x, double* b, const i32* match_perm,
                     const double* scale_factors, double* work);

}  // namespace velquor
