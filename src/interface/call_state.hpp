// What one call of the solver driver keeps while it runs: the checked copies
// of the scalar arguments, the step code, the public error being built, the
// memory counts and the step flags.
#pragma once

#include <cstdint>

#include "common/check_codes.hpp"

namespace velquor {


/// The step flags: which timing accounts of the statistics a call touched
/// (1-based, as the accounts comr(1..10) they stand for).
namespace step_flag {
inline constexpr int adjacency = 1;
inline constexpr int ordering = 2;
inline constexpr int symbolic = 3;
inline constexpr int update_lists = 4;
inline constexpr int assembly = 5;
inline constexpr int factorization = 6;
inline constexpr int solve = 7;
inline constexpr int cgs = 8;
inline constexpr int outside_steps = 9;
}  // namespace step_flag

struct CallState {
  std::int32_t max_fac_store = 0;
  std::int32_t matrix_number = 0;
  std::int32_t matrix_type = 0;
  std::int32_t phase = 0;
  std::int32_t n = 0;
  std::int32_t nb = 0;
  std::int64_t nnz = 0;
  std::int32_t message_level = 0;   // min(|message_level|, 1)
  std::int32_t step_code = 0;       // check code, step error or area sub-code
  std::int32_t error = 0;           // public error being built
  std::int32_t detail[2] = {0, 0};  // values printed with a structural check failure
  std::int64_t request_bytes = 0;   // size of the last allocation requested
  std::int64_t memory_kb = 0;       // memory counted so far in this call
  std::int32_t step_flags[10] = {};
};

}  // namespace velquor
