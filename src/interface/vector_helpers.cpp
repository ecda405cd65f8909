// Exported by-reference vector helpers, timers and small services.
#include "common/vector_helpers.hpp"

#include <sys/times.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/entry_guard.hpp"

using velquor::par_copy;
using velquor::par_fill;
using velquor::par_static;
using velquor::par_sum;

extern "C" {

// Gives callers that pass their arguments by pointer a set of array operations, along with clock,
// thread-count and argument-error services. The vector routines read the count through its pointer
// and hand the index range to par_fill, par_copy, par_static or par_sum, except for two copies
// that are a single memmove. Loop bodies work on a half-open range from b to e and touch only
// elements of their own index, so the pieces need no order among them. Each routine is a function
// try block, so failures are handled at the C boundary by its VELQUOR_CATCH.
VELQUOR_EXPORT void pvclri_(const std::int32_t* n, std::int32_t* v) try {
  par_fill<std::int32_t, std::int32_t>(*n, v, 0);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pvclrr_(const std::int32_t* n, double* v) try {
  par_fill<double, std::int32_t>(*n, v, 0.0);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pvclrr_32_(const std::int32_t* n, float* v) try {
  par_fill<float, std::int32_t>(*n, v, 0.0f);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void pvmovxy_(const std::int32_t* n, const double* x, double* y) try {
  par_copy<double, std::int32_t>(*n, x, y);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pvmovxy_32_(const std::int32_t* n, const float* x, float* y) try {
  par_copy<float, std::int32_t>(*n, x, y);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pimovxy_(const std::int32_t* n, const std::int64_t* x, std::int64_t* y) try {
  par_copy<std::int64_t, std::int32_t>(*n, x, y);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pi4movxy_(const std::int32_t* n, const std::int32_t* x, std::int32_t* y) try {
  par_copy<std::int32_t, std::int32_t>(*n, x, y);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pjmovxy_(const std::int64_t* n, const std::int64_t* x, std::int64_t* y) try {
  // The count is 64-bit here, and the index type of par_copy follows it, so arrays longer than
  // 2147483647 elements can be copied.
  par_copy<std::int64_t, std::int64_t>(*n, x, y);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pj4movxy_(const std::int64_t* n, const std::int32_t* x, std::int32_t* y) try {
  par_copy<std::int32_t, std::int64_t>(*n, x, y);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pimrvxy_(const std::int32_t* n, const std::int64_t* x, std::int64_t* y) try {
  // memmove allows x and y to overlap, so this can shift entries within one array. The test on n
  // must stay: a negative count cast to size_t would become a huge length.
  if (*n > 0) std::memmove(y, x, static_cast<std::size_t>(*n) * sizeof(std::int64_t));
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pi4mrvxy_(const std::int32_t* n, const std::int32_t* x, std::int32_t* y) try {
  if (*n > 0) std::memmove(y, x, static_cast<std::size_t>(*n) * sizeof(std::int32_t));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void pvrmxay_(const std::int32_t* n, const double* alpha, const double* x, double* y) try {
  // The scalar is read once before the loop, so the pieces all use the same value even if alpha
  // points into the vector being written.
  const double a = *alpha;
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) y[i] = x[i] * a + y[i];
  });
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pvrxayx_(const std::int32_t* n, const double* alpha, double* x, const double* y) try {
  const double a = *alpha;
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    // Here the vector being overwritten is the one that is scaled: with a = 2, x[i] = 3 and y[i] =
    // 1, x[i] becomes 7 and y is unchanged.
    for (std::int32_t i = b; i < e; ++i) x[i] = x[i] * a + y[i];
  });
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pvaxyrz_(const std::int32_t* n, const double* x, const double* y, double* z) try {
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) z[i] = x[i] + y[i];
  });
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pvaxyry_(const std::int32_t* n, const double* x, double* y) try {
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) y[i] = y[i] + x[i];
  });
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void pvsxyry_(const std::int32_t* n, const double* x, double* y) try {
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) y[i] = y[i] - x[i];
  });
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT double pdscap1_(const std::int32_t* n, const double* x, const double* y) try {
  // Each piece adds into its own local s, so no sum is shared while the loops run. Floating-point
  // addition is not associative, so the last digits can depend on how the range is divided.
  return par_sum<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    double s = 0.0;
    for (std::int32_t i = b; i < e; ++i) s += x[i] * y[i];
    return s;
  });
} VELQUOR_CATCH(velquor::fail_returning(std::numeric_limits<double>::quiet_NaN()))
VELQUOR_EXPORT double pvnorm2_(const std::int32_t* n, const double* x) try {
  // The result is the sum of squares with no square root taken: x = (3, 4) gives 25, not 5.
  return par_sum<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    double s = 0.0;
    for (std::int32_t i = b; i < e; ++i) s += x[i] * x[i];
    return s;
  });
} VELQUOR_CATCH(velquor::fail_returning(std::numeric_limits<double>::quiet_NaN()))

VELQUOR_EXPORT void timer_velquor_(double* t) try {
  *t = velquor::wall_time();
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void my_ftime_velquor_(struct tms* buffer, std::int64_t* ticks, std::int32_t* out) try {
  // A zero in ticks means the clock rate has not been asked for yet; a caller that keeps the
  // variable pays for sysconf only once. The value of times counts from an arbitrary point, so
  // only differences are meaningful: at 100 ticks per second, a difference of 250 is 2.5 seconds.
  if (*ticks == 0) *ticks = sysconf(_SC_CLK_TCK);
  *out = static_cast<std::int32_t>(times(buffer));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void get_proc_velquor_(std::int32_t* count) try {
  const char* s = std::getenv("OMP_NUM_THREADS");
  if (s == nullptr) {
    // The library never ends the caller's process: the message, then the
    // error value -9 (the exit status this condition is known by) as count.
    std::printf("Please set environment variable OMP_NUM_THREADS");
    // The message has no newline, so without the flush it could stay in the stdout buffer.
    std::fflush(stdout);
    *count = -9;
    return;
  }
  // atoi stops at the first character that is not part of a number, so "4,2" gives 4 and text
  // without a leading number gives 0.
  const int v = std::atoi(s);
  std::printf("Using %d CPUS for the factorization \n ", v);
  std::fflush(stdout);
  *count = v;
} VELQUOR_CATCH(velquor::fail_with_status(count, -9, -9))

VELQUOR_EXPORT void xerbla(const char* name, const std::int32_t* position) try {
  // Control returns to the caller after the message. The width in %6s pads short names but does
  // not cut long ones, so name must end in a null character.
  std::printf("** On entry to %6s, parameter number %2d had an illegal value\n", name, *position);
  std::fflush(stdout);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
