// Runtime services of the iterative core as its C++ code uses them: the
// never-NULL allocation helpers, the failure types, the precondition checks,
// the message printers and the guard that turns a failure into the failure
// value of an exported function.
//
// How failures travel: an allocation helper that cannot get memory writes the
// allocation message and a backtrace and throws MemoryError (a
// std::bad_alloc); a violated precondition writes its condition to standard
// error and throws PreconditionError; a refused operation writes an error
// message to the log and throws PreconditionError.  Internal code never tests
// for NULL.  Each exported function runs its body inside guard(), which
// returns the function's failure value instead of letting anything escape to
// a C caller; a public entry that calls the core directly sees the exception
// and maps it to its own error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/export.hpp"
#include "velquor_vant_types.h"

extern "C" {
extern int _vant_debug_level;
void print_trace(void);
void _vant_print_error_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _vant_print_warn_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _vant_print_stat_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _vant_print_iter_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _vant_print_debug_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

namespace velquor::vant {

/// Every failure whose message has already been written.
struct Failure {
  virtual ~Failure() = default;
};

/// Memory could not be obtained (or a size overflowed).
struct MemoryError : std::bad_alloc, Failure {
  const char* what() const noexcept override { return "VANT: memory allocation failed"; }
};

/// A violated precondition or a refused operation.
struct PreconditionError : std::invalid_argument, Failure {
  PreconditionError() : std::invalid_argument("VANT: precondition violated") {}
};

/// Writes "function: Assertion `text' failed." to standard error and throws.
[[noreturn]] void precondition_failed(const char* function, const char* text);

/// The same with a line of its own after the condition that says the cause
/// and the remedy (also written to the log).
[[noreturn]] void precondition_failed(const char* function, const char* text, const char* cause);

/// Writes the error message (log) and throws PreconditionError.
[[noreturn]] void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The same, and at a log level above 0 the message goes to standard error
/// as well: for a refusal whose cause a caller must see without reading the
/// log.
[[noreturn]] void refuse_aloud(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define VANT_REQUIRE(cond, text)                                                \
  do {                                                                          \
    if (!(cond)) ::velquor::vant::precondition_failed(__func__, text);          \
  } while (0)

// ----------------------------------------------------------------- log level

/// The log level that the printers apply in the calling thread: the level a
/// ScopedLogLevel set in this thread, else the process-wide one.
int log_level() noexcept;

/// Sets the log level of the calling thread for its lifetime (the
/// process-wide level is neither read nor written), so that calls running in
/// two threads at once each log at their own level.
class ScopedLogLevel {
 public:
  explicit ScopedLogLevel(int level) noexcept;
  ~ScopedLogLevel();
  ScopedLogLevel(const ScopedLogLevel&) = delete;
  ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

 private:
  int saved_;
  bool had_;
};

// ---------------------------------------------------------------- allocation

/// The three allocation services: count x size bytes (overflow-checked; at
/// least one byte is requested so that NULL always means failure).
void* vmalloc(std::size_t count, std::size_t size);
void* vcalloc(std::size_t count, std::size_t size);
void* vrealloc(void* ptr, std::size_t count, std::size_t size);

/// The platform's allocator without the failure message (for requests whose
/// failure is expected and handled, such as the fill search of Lmat_new_nnz).
void* try_malloc(std::size_t count, std::size_t size);
void* try_realloc(void* ptr, std::size_t count, std::size_t size);

/// Writes the memory-failure line of the plain wrapper and the backtrace.
void report_memory_failure(const char* line);

template <class T>
T* alloc(std::size_t count) {
  return static_cast<T*>(vmalloc(count, sizeof(T)));
}
template <class T>
T* alloc_zero(std::size_t count) {
  return static_cast<T*>(vcalloc(count, sizeof(T)));
}
template <class T>
T* realloc_array(T* p, std::size_t count) {
  return static_cast<T*>(vrealloc(p, count, sizeof(T)));
}

/// Owner of a malloc'ed block until it is handed over (release()).
struct FreeDeleter {
  void operator()(void* p) const noexcept;
};
template <class T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;
template <class T>
Buffer<T> buffer(std::size_t count) {
  return Buffer<T>(alloc<T>(count));
}
template <class T>
Buffer<T> buffer_zero(std::size_t count) {
  return Buffer<T>(alloc_zero<T>(count));
}

namespace testing {
/// Makes the k-th following allocation (of any wrapper or of try_malloc)
/// fail; 0 disables.
void fail_allocation_after(int k);
/// Makes every request above `bytes` fail; 0 disables.
void fail_allocations_above(std::size_t bytes);
}  // namespace testing

// --------------------------------------------------------------------- guard

/// Writes a line for a failure that carries no message of its own.
void report_unexpected(const std::exception* e) noexcept;

template <class R, class F>
R guard(R on_failure, F&& body) noexcept {
  try {
    return body();
  } catch (const Failure&) {
  } catch (const std::bad_alloc&) {
    report_memory_failure("ERROR during memory allocation!");
  } catch (const std::exception& e) {
    report_unexpected(&e);
  } catch (...) {
    report_unexpected(nullptr);
  }
  return on_failure;
}

template <class F>
void guard_void(F&& body) noexcept {
  guard(0, [&] {
    body();
    return 0;
  });
}

}  // namespace velquor::vant

// Debug messages carry their own head: prefix, tab, the emitting source file
// and ": ".  Each source file defines VANT_SOURCE before using this.
#define VANT_DEBUG(fmt, ...) \
  _vant_print_debug_msg("[VELQUOR/ML]>> \t" VANT_SOURCE ": " fmt "\n" __VA_OPT__(, ) __VA_ARGS__)

// Adapters of the exported functions: the body runs in the core, failures
// become the function's failure value.
#define VANT_ADAPT(ret, name, fail, params, args) \
  VELQUOR_EXPORT ret name params { return ::velquor::vant::guard<ret>(fail, [&]() -> ret { return ::velquor::vant::name args; }); }
#define VANT_ADAPT_VOID(name, params, args) \
  VELQUOR_EXPORT void name params { ::velquor::vant::guard_void([&] { ::velquor::vant::name args; }); }
