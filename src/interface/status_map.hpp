// The one place where a Status of the core becomes what the caller sees:
// the public error and the step code the error block prints.
#pragma once

#include <cstdint>

#include "common/matrix_kind.hpp"
#include "common/status.hpp"
#include "interface/call_state.hpp"

namespace velquor {

/// Where in a call the status arose.
enum class Stage { analysis, numerical };

struct PublicFailure {
  std::int32_t error = 0;      ///< the public error (0, -1, -3, -4, -8)
  std::int32_t step_code = 0;  ///< the code of the error block
};

/// Analysis steps: caller arrays the ordering cannot use are input errors
/// (-1 with their check code), a count beyond 32 bits is -8, every other
/// failure -3 with its step code.  Numerical steps: -4 with the step code,
/// except a count beyond 32 bits (-8 in every stage).
constexpr PublicFailure public_failure(Status s, Stage stage) {
  if (s == Status::ok) return {VELQUOR_OK, 0};
  if (s == Status::count_overflow) return {VELQUOR_ERR_OVERFLOW, step_code_of(s)};
  if (stage == Stage::numerical) return {VELQUOR_ERR_NUMERICAL, step_code_of(s)};
  switch (s) {
    case Status::bad_caller_perm:
      return {VELQUOR_ERR_INPUT, check::caller_perm};
    case Status::perm_with_partial:
      return {VELQUOR_ERR_INPUT, check::perm_with_partial};
    case Status::schur_with_partial:
      return {VELQUOR_ERR_INPUT, check::schur_with_partial};
    case Status::bad_structure:
      return {VELQUOR_ERR_INPUT, check::pattern_unusable};
    default:
      return {VELQUOR_ERR_ANALYSIS, step_code_of(s)};
  }
}

}  // namespace velquor
