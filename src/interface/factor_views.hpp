// The one place where the analysis areas and the control words become the
// typed records of a numerical call (common/factor_records.hpp).
//
//   analysis_arrays   every array of STRUC_FI, UP_UPLEN and WORK_R0 a
//                     numerical call reads, found through workspace_offsets
//                     (the step driver's factorization, the solve step and
//                     the final-structure step all start here)
//   symbolic_factor   SymbolicFactor from those arrays and the control words
//   factor_work       the work arrays, sliced for the threads they hold
//   factor_record     the numeric-factor record of one matrix number
//
// The exported kernel adapters decode their positional lists into a
// FactorizationCall and use the same two builders.
#pragma once

#include <cstdint>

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
  void* slot16 = nullptr;
};

/// The arrays of the stored analysis (matrix values, factor values and
/// the matching arrays are left for the caller to add).
FactorizationCall analysis_arrays(ControlBlock& ctl, const StepAreas& areas);

/// Entries of one thread's relind slice in the kernel work of STRUC_FI.
i64 relind_slice_of(const ControlBlock& ctl);

/// Per-thread slices the work arrays of a call hold: the thread count of
/// control word 15, lowered to what the integer work (indmap n and relind
/// relind_slice_of per thread, link n, length nsuper+1, the last array of STRUC_FI) and
/// WORK_R0 (control word 37 values per thread) were sized for at analysis,
/// so that a call with more threads than the analysis never works past its
/// slices.
i32 work_slices(const FactorizationCall& c);

SymbolicFactor symbolic_factor(const FactorizationCall& c);
FactorWork factor_work(const FactorizationCall& c);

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

/// The factor storage of a call: the values at c.lnz with U at c.unz, the
/// pivots and column pivots (pivot kind and validity left unset).
FactorRecord factor_storage(const ControlBlock& ctl, const FactorizationCall& c);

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

/// A solve of the factor in `c` (lnz, unz, pivot, column pivots) with the
/// analysis `symbolic` (built from c by the caller, who keeps it alive):
/// the work area is WORK_R0 (c.temp, control word 7 doubles), the pivot
/// kind the one given.
SolveCall solve_call(const FactorizationCall& c, const SymbolicFactor& symbolic, PivotKind pivot_kind, i32 nrhs,
                     double* x, double* b, const i32* match_perm);

}  // namespace velquor
