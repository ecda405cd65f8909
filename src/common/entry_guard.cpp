/*
 * Writes a guard's failure line to standard error.
 */
#include "common/entry_guard.hpp"

#include <cstdio>

namespace velquor::detail {

void report_failure(const char* routine, const char* kind, const char* what) noexcept {
  // Pending standard output goes out first, so both streams keep their order.
  std::fflush(stdout);
  std::fprintf(stderr, "*** error velquor: %s in %s: %s\n", kind, routine, what);
  std::fflush(stderr);
}

}  // namespace velquor::detail
