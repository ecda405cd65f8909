// The guard around the body of every exported routine: no C++ exception
// leaves the library.  An exported body is a function-try-block closed by
// VELQUOR_CATCH(on_failure) (or runs inside guarded(__func__, on_failure,
// body)); `std::bad_alloc` becomes the memory failure, a violated contract check of
// the index containers (`ContractViolation`, sparse/smat_contract.hpp) the
// contract failure, anything else the internal failure, and `on_failure`
// turns the kind into the routine's own error convention (an error code
// through an argument, a return value).  An internal failure prints one line
// naming the routine on standard error; the text of a violated contract is
// printed where it is detected; a memory failure is reported by the routine's
// error convention (or by a line, for a routine without one).
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>

#include "common/export.hpp"

namespace velquor {

enum class Failure { memory, contract, internal };

/// Thrown by a contract check that fails on data a caller passed.
struct ContractViolation : std::exception {
  const char* what() const noexcept override { return "contract violation"; }
};

/// Public error of the solver entry for an internal failure (the class
/// "internal_error,unclass." of the error block).
inline constexpr std::int32_t internal_error = -5;
/// Public error of the solver entry for a memory failure.
inline constexpr std::int32_t memory_error = -2;

namespace detail {
void report_failure(const char* routine, const char* kind, const char* what) noexcept;
}  // namespace detail

/// The failure of the exception being handled, given to `on_failure`; called
/// from a catch-all handler.
template <class OnFailure>
inline auto failure_of_current_exception(const char* routine, OnFailure&& on_failure) noexcept
    -> decltype(on_failure(Failure::memory, routine)) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return on_failure(Failure::memory, routine);
  } catch (const ContractViolation&) {
    return on_failure(Failure::contract, routine);
  } catch (const std::exception& e) {
    detail::report_failure(routine, "internal error", e.what());
    return on_failure(Failure::internal, routine);
  } catch (...) {
    detail::report_failure(routine, "internal error", "unknown exception");
    return on_failure(Failure::internal, routine);
  }
}

/// Runs body() and turns any exception into on_failure(kind).
template <class OnFailure, class Body>
inline auto guarded(const char* routine, OnFailure&& on_failure, Body&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return failure_of_current_exception(routine, on_failure);
  }
}

/// Failure policy: the routine returns `value` whatever the kind.
template <class R>
inline auto fail_returning(R value) noexcept {
  return [value](Failure, const char*) noexcept { return value; };
}

/// Failure policy: the routine returns `memory` or `other` by the kind.
template <class R>
inline auto fail_by_kind(R memory, R other) noexcept {
  return [=](Failure f, const char*) noexcept { return f == Failure::memory ? memory : other; };
}

/// Failure policy of a routine without an error convention: it returns after
/// a line on standard error (the internal failures have printed theirs).
inline auto fail_with_message() noexcept {
  return [](Failure f, const char* routine) noexcept {
    if (f == Failure::memory) detail::report_failure(routine, "not enough memory", "call not completed");
  };
}

/// Failure policy of the residual entry: both norms -1, as for a matrix type
/// it does not serve.
inline auto fail_residual(double* norm_b, double* norm_res) noexcept {
  return [=](Failure, const char*) noexcept {
    *norm_b = -1.0;
    *norm_res = -1.0;
  };
}

/// Failure policy: stores `memory` or `other` into *status (when given).
template <class Int>
inline auto fail_with_status(Int* status, Int memory, Int other) noexcept {
  return [=](Failure f, const char*) noexcept {
    if (status != nullptr) *status = (f == Failure::memory) ? memory : other;
  };
}

}  // namespace velquor

/// The guard of an exported body, written as a function-try-block so that
/// the body itself keeps its form:
///
///   VELQUOR_EXPORT void name_(args) try {
///     ...
///   } VELQUOR_CATCH(velquor::fail_with_status(error, -2, -5))
#define VELQUOR_CATCH(on_failure)                                         \
  catch (...) {                                                           \
    return ::velquor::failure_of_current_exception(__func__, on_failure); \
  }
