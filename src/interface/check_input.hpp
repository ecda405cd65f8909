// The input check of every direct-path call, and the structural check of a
// compressed-row matrix.
#pragma once

#include <cstdint>

#include "interface/call_state.hpp"
#include "interface/handle.hpp"

namespace velquor {

struct CheckArgs {
  std::int32_t max_fac_store;
  std::int32_t matrix_number;
  std::int32_t matrix_type;
  std::int32_t phase;
  std::int32_t n;
  std::int32_t nb;
  std::int64_t nnz;
  std::int32_t message_level;
  std::int32_t* iparam;
  const std::int32_t* ia;
  const std::int32_t* ja;
};

/// Why a partitioned factorization asked for by iparam(51) does not run.
enum class PartitionedOff {
  no,            ///< the mode is on (iparam(51) 1 or 2, type -2, no Schur block)
  not_asked,     ///< iparam(51) is 0
  unknown_value, ///< iparam(51) is not 0, 1 or 2
  matrix_type,   ///< the mode is built for matrix_type -2 only
  schur_block,   ///< a Schur block (iparam(38)) is asked for
  partial_solve, ///< a partial solve (iparam(31)) is asked for
};

/// The partitioned mode for the switch iparam(51), the matrix type, the
/// Schur block size and the partial-solve switch iparam(31) of the call.
PartitionedOff partitioned_mode_off(std::int32_t iparam51, std::int32_t matrix_type, std::int32_t schur_size,
                                    std::int32_t partial_solve);

/// Runs the checks in their fixed order, stores the control words on
/// success and returns the check code (0 when all is well).
std::int32_t check_input(Handle h, const CheckArgs& args, CallState& st);

/// The checks of check_input that every phase makes of its arguments, made
/// without storing anything: the classic ones (max_fac_store against the
/// stored one, matrix_number, matrix_type and its class against the stored
/// analysis, n, the entry count, nb, iparam(6), iparam(2)) and the ranges
/// of max_fac_store, iparam(3), iparam(26) and iparam(52).  `stored` is the
/// handle's control block, null for a fresh handle.  Returns the check code
/// (0 when all pass), with the figures of a failure in st.detail.  Phase
/// -22 makes them before it reads the factor.
std::int32_t argument_checks(const ControlBlock* stored, const CheckArgs& args, CallState& st);

/// Result of the structural check: 0, or one of check::row_starts,
/// check::column_indices, check::symmetric_structure with the row (1-based)
/// and the offending value.
struct CsrCheck {
  std::int32_t code = 0;
  std::int32_t row = 0;
  std::int32_t value = 0;
};

/// O(n + nnz) check of a 1-based compressed-row pattern: ia(1) = 1, row
/// starts not decreasing and within nnz, column indices in 1..n and strictly
/// increasing in each row; with symmetric storage only the upper triangle,
/// the diagonal first in every row.
CsrCheck check_csr(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                   bool symmetric_storage);

}  // namespace velquor
