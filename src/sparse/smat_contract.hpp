// Contract checks of the direct solver's own sparse matrix and index
// containers.
//
// A violated precondition of these types writes the text of the violated
// condition to standard error and refuses the call: it throws
// `ContractViolation`, which the guard of the exported routine
// (common/entry_guard.hpp) turns into that routine's error value.  The checks
// are never compiled out: the containers are exported, and a caller can pass
// them anything.
#pragma once

namespace velquor::detail {

[[noreturn]] void contract_failed(const char* text, const char* file, int line, const char* function);

}  // namespace velquor::detail

#define VQ_REQUIRE(cond, text) \
  ((cond) ? static_cast<void>(0) : ::velquor::detail::contract_failed(text, __FILE__, __LINE__, __func__))
