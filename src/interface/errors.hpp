// The error block written to standard error when a call fails with a
// nonzero message level.
#pragma once

#include <cstdint>

#include "common/control_words.hpp"
#include "common/status.hpp"
#include "interface/step_codes.hpp"
#include "interface/call_state.hpp"

namespace velquor {

/// The step codes the error block tells apart (the Status values the core
/// returns, status.hpp).
inline constexpr std::int32_t solve_allocation_failed = step_code_of(Status::solve_memory);
inline constexpr std::int32_t cgs_failed = step_code_of(Status::cgs_failed);

struct ErrorReport {
  std::int32_t error;          // public error
  std::int32_t sub_code;       // check code, step error or area sub-code
  const std::int32_t* comi;    // control words (may be null before allocation)
  std::int32_t max_fac_store;
  std::int32_t matrix_number;
  std::int32_t matrix_type;
  std::int32_t phase;
  std::int32_t n;
  std::int32_t nb;
  std::int64_t nnz_given;      // nnz as handed to the input check
  std::int64_t nnz_stored;     // the driver's copy of nnz
  const std::int32_t* iparam;
  std::int64_t request_bytes;  // size of the failed allocation
  std::int64_t memory_kb;      // memory total in KB
  std::int32_t detail[2];      // the figures of the failure: row and value of a structural
                               // check, row and column of a value that is not finite, ...
  const double* comr;          // real control values (may be null before allocation)
};

/// Writes the error block to standard error.
void error_info(const ErrorReport& r);

}  // namespace velquor
