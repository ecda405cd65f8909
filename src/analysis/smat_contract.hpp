// Contract checks of the direct solver's own sparse matrix and index
// containers.
//
// A violated precondition of these types stops the process with the text of
// the violated condition, in the form the C library's assert uses, whatever
// the build type: the checks guard internal invariants that the solver's own
// callers always meet, so they are never compiled out.
#pragma once

namespace velquor::detail {

[[noreturn]] void contract_failed(const char* text, const char* file, int line, const char* function);

}  // namespace velquor::detail

#define VQ_REQUIRE(cond, text) \
  ((cond) ? static_cast<void>(0) : ::velquor::detail::contract_failed(text, __FILE__, __LINE__, __func__))
