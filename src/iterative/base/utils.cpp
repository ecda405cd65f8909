// Runtime services of the iterative core: allocation, the log level and the
// message printers, interval timing, and the report of failures.
#include <execinfo.h>
#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iterative/base/runtime.hpp"
#include "common/export.hpp"

extern "C" {
/// The process-wide log level; 1 from load.
VELQUOR_EXPORT int _vant_debug_level = 1;
}

namespace velquor::vant {

namespace {

constexpr const char* log_path = "./velquor-ml.out";
// Size in bytes of the stack buffer in emit, terminating NUL included.
constexpr std::size_t compose_capacity = 102400;

// Counts down to one failure: with 3 stored, the next two counted requests succeed, the third
// fails and leaves 0, which disarms the hook.
std::atomic<int> fail_countdown{0};
// Byte limit above which requests fail; 0 means no limit.
std::atomic<std::size_t> fail_above{0};

/// True when the test hooks ask this request to fail.
bool hook_fails(std::size_t bytes) {
  const std::size_t limit = fail_above.load(std::memory_order_relaxed);
  // A request over the limit fails here without using up a step of the countdown.
  if (limit != 0 && bytes > limit) return true;
  int k = fail_countdown.load(std::memory_order_relaxed);
  while (k > 0) {
    // The exchange lets one thread take each step, so a single request sees the move from 1 to 0
    // and fails. When it loses the race, k is reloaded and the loop tests it again.
    if (fail_countdown.compare_exchange_weak(k, k - 1)) return k == 1;
  }
  return false;
}

/// count x size, or false when the product does not fit.
bool byte_count(std::size_t count, std::size_t size, std::size_t& bytes) {
  if (__builtin_mul_overflow(count, size, &bytes)) return false;
  // A zero-byte request becomes one byte, so a null result means failure and realloc is not asked
  // for size 0.
  if (bytes == 0) bytes = 1;
  return true;
}

/// Writes one message: the composed format (prefix, the caller's format,
/// newline) expanded with the arguments, appended to the log file or, when
/// it cannot be opened, to standard error.  Composition is bounded: a format
/// that does not fit the buffer is written in three pieces instead.
void emit(const char* prefix, bool add_newline, const char* format, std::va_list args) {
  // The file is opened and closed for each message, so whatever was logged is on file before the
  // next call returns.
  std::FILE* out = std::fopen(log_path, "a");
  std::FILE* stream = out != nullptr ? out : stderr;
  char composed[compose_capacity];
  const int len = std::snprintf(composed, sizeof composed, "%s%s%s", prefix, format, add_newline ? "\n" : "");
  // snprintf returns the length it needed, so a length equal to the buffer size is already cut
  // short and must take the other branch. Just one branch reads args, because a va_list cannot be
  // walked twice.
  if (len >= 0 && static_cast<std::size_t>(len) < sizeof composed) {
    std::vfprintf(stream, composed, args);
  } else {
    std::fputs(prefix, stream);
    std::vfprintf(stream, format, args);
    if (add_newline) std::fputc('\n', stream);
  }
  std::fflush(stream);
  if (out != nullptr) std::fclose(out);
}

}  // namespace

namespace {
/// The calling thread's own level while a ScopedLogLevel lives.
thread_local bool thread_level_set = false;
// Meaningful only while thread_level_set is true; a level of 0 is a valid override.
thread_local int thread_level = 0;
}  // namespace

int log_level() noexcept { return thread_level_set ? thread_level : _vant_debug_level; }

// Keeps both the level and the flag of the enclosing scope, so nested objects restore correctly
// when destroyed in reverse order on the same thread.
ScopedLogLevel::ScopedLogLevel(int level) noexcept : saved_(thread_level), had_(thread_level_set) {
  thread_level = level;
  thread_level_set = true;
}

ScopedLogLevel::~ScopedLogLevel() {
  thread_level = saved_;
  thread_level_set = had_;
}

void FreeDeleter::operator()(void* p) const noexcept { std::free(p); }

// Prints whatever the log level is, then adds the stack trace while the failing caller is still on
// the stack.
void report_memory_failure(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
  ::print_trace();
}

void* vmalloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  // The size check runs first, so an overflowing product fails without reaching the test hooks or
  // advancing their countdown.
  void* p = byte_count(count, size, bytes) && !hook_fails(bytes) ? std::malloc(bytes) : nullptr;
  if (p == nullptr) {
    report_memory_failure("ERROR during memory allocation!");
    throw MemoryError();
  }
  return p;
}

void* vcalloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  // The product is already checked, so calloc gets it as one count of single bytes.
  void* p = byte_count(count, size, bytes) && !hook_fails(bytes) ? std::calloc(bytes, 1) : nullptr;
  if (p == nullptr) {
    report_memory_failure("ERROR during cleared memory allocation!");
    throw MemoryError();
  }
  return p;
}

void* vrealloc(void* ptr, std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  void* p = byte_count(count, size, bytes) && !hook_fails(bytes) ? std::realloc(ptr, bytes) : nullptr;
  if (p == nullptr) {
    // The old block is still valid and still the caller's.
    report_memory_failure("ERROR during memory RE-allocation!");
    throw MemoryError();
  }
  return p;
}

// Returns null on overflow, hook or exhaustion, with no report and no throw; the caller must test
// the result.
void* try_malloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  return byte_count(count, size, bytes) && !hook_fails(bytes) ? std::malloc(bytes) : nullptr;
}

// As try_malloc; on null the block at ptr is untouched and still has to be freed by the caller.
void* try_realloc(void* ptr, std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  return byte_count(count, size, bytes) && !hook_fails(bytes) ? std::realloc(ptr, bytes) : nullptr;
}

namespace testing {
// With k = 1 the very next counted request fails; zero or a negative k disarms the hook.
void fail_allocation_after(int k) { fail_countdown.store(k > 0 ? k : 0); }
void fail_allocations_above(std::size_t bytes) { fail_above.store(bytes); }
}  // namespace testing

void precondition_failed(const char* function, const char* text) {
  // Flushing stdout first keeps earlier output ahead of this message when both streams share a
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: Assertion `%s' failed.\n", function, text);
  std::fflush(stderr);
  throw PreconditionError();
}

void precondition_failed(const char* function, const char* text, const char* cause) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: Assertion `%s' failed.\n%s\n", function, text, cause);
  std::fflush(stderr);
  // The cause goes through "%s" so that percent signs in it are not read as conversions. Unlike
  // the stderr text, this log copy depends on the log level.
  _vant_print_error_msg("%s", cause);
  throw PreconditionError();
}

// The level decides only whether the message is logged; the throw happens either way, so control
// does not return to the caller.
void refuse(const char* format, ...) {
  if (log_level() > 0) {
    std::va_list args;
    va_start(args, format);
    emit("[VELQUOR/ML]>> ERROR: ", true, format, args);
    va_end(args);
  }
  throw PreconditionError();
}

void refuse_aloud(const char* format, ...) {
  if (log_level() > 0) {
    std::va_list args;
    va_start(args, format);
    emit("[VELQUOR/ML]>> ERROR: ", true, format, args);
    va_end(args);
    std::fflush(stdout);
    // emit has consumed the first walk through the arguments, so the list is started again for
    // stderr.
    va_start(args, format);
    std::fputs("[VELQUOR/ML]>> ERROR: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::fflush(stderr);
  }
  throw PreconditionError();
}

// A null e stands for an exception with no what() text to show.
void report_unexpected(const std::exception* e) noexcept {
  std::fflush(stdout);
  std::fprintf(stderr, "VANT: unexpected failure: %s\n", e != nullptr ? e->what() : "unknown exception");
  std::fflush(stderr);
}

}  // namespace velquor::vant

using velquor::vant::emit;

extern "C" {

VELQUOR_EXPORT void* _vant_malloc(std::size_t count, std::size_t size) {
  return velquor::vant::guard<void*>(nullptr, [&] { return velquor::vant::vmalloc(count, size); });
}

VELQUOR_EXPORT void* _vant_calloc(std::size_t count, std::size_t size) {
  return velquor::vant::guard<void*>(nullptr, [&] { return velquor::vant::vcalloc(count, size); });
}

VELQUOR_EXPORT void* _vant_realloc(void* ptr, std::size_t count, std::size_t size) {
  return velquor::vant::guard<void*>(nullptr, [&] { return velquor::vant::vrealloc(ptr, count, size); });
}

VELQUOR_EXPORT void print_trace(void) {
  void* frames[16];
  const int count = backtrace(frames, 16);
  // backtrace_symbols returns one malloc block holding the pointers and the strings, or null; a
  // single free of the array releases it all.
  char** symbols = backtrace_symbols(frames, count);
  std::printf("Obtained %d stack frames.\n", count);
  if (symbols != nullptr) {
    for (int k = 0; k < count; ++k) std::printf("%s\n", symbols[k]);
    std::free(symbols);
  }
  std::fflush(stdout);
}

VELQUOR_EXPORT void vant_debug_set_level(int level) { _vant_debug_level = level; }

VELQUOR_EXPORT int vant_debug_get_level(void) { return _vant_debug_level; }

VELQUOR_EXPORT void vant_log_init(void) {
  // Starts an empty log, since emit only appends. On failure a note goes to stdout and nothing is
  // thrown.
  std::remove(velquor::vant::log_path);
  std::FILE* f = std::fopen(velquor::vant::log_path, "w");
  if (f == nullptr) {
    std::printf("Error while opening file ./velquor-ml.out");
    std::fflush(stdout);
    return;
  }
  std::fclose(f);
}

VELQUOR_EXPORT void _vant_print_error_msg(const char* format, ...) {
  if (velquor::vant::log_level() <= 0) return;
  std::va_list args;
  va_start(args, format);
  emit("[VELQUOR/ML]>> ERROR: ", true, format, args);
  va_end(args);
}

VELQUOR_EXPORT void _vant_print_warn_msg(const char* format, ...) {
  if (velquor::vant::log_level() <= 0) return;
  std::va_list args;
  va_start(args, format);
  emit("[VELQUOR/ML]>> WARNING: ", true, format, args);
  va_end(args);
}

VELQUOR_EXPORT void _vant_print_stat_msg(const char* format, ...) {
  if (velquor::vant::log_level() <= 0) return;
  std::va_list args;
  va_start(args, format);
  emit("[VELQUOR/ML]>> ", true, format, args);
  va_end(args);
}

// Needs level 2 or more, whereas errors, warnings and status messages appear from level 1.
VELQUOR_EXPORT void _vant_print_iter_msg(const char* format, ...) {
  if (velquor::vant::log_level() < 2) return;
  std::va_list args;
  va_start(args, format);
  emit("[VELQUOR/ML]>> ", true, format, args);
  va_end(args);
}

VELQUOR_EXPORT void _vant_print_debug_msg(const char* format, ...) {
  if (velquor::vant::log_level() < 2) return;
  std::va_list args;
  va_start(args, format);
  // No prefix and no newline, so successive calls can build up one line.
  emit("", false, format, args);
  va_end(args);
}

VELQUOR_EXPORT void start_timing(struct timeval* start) {
  if (start != nullptr) gettimeofday(start, nullptr);
}

VELQUOR_EXPORT double get_time_span(struct timeval* start) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (start == nullptr) return 0.0;
  // Both times are turned into microseconds before subtracting, which handles the borrow between
  // fields: from 10 s 900000 us to 12 s 100000 us is 1200000 us, returned as 1.2 seconds.
  const double t1 = static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_usec);
  const double t0 = static_cast<double>(start->tv_sec) * 1e6 + static_cast<double>(start->tv_usec);
  return (t1 - t0) / 1e6;
}

VELQUOR_EXPORT int vant_not_implemented(void) {
  _vant_print_error_msg("Function not implemented.");
  return 7;
}

}  // extern "C"
