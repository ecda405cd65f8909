// Exported by-reference vector helpers, timers and small services.
#include "common/vector_helpers.hpp"

#include <sys/times.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using velquor::par_copy;
using velquor::par_fill;
using velquor::par_static;
using velquor::par_sum;

extern "C" {

void pvclri_(const std::int32_t* n, std::int32_t* v) { par_fill<std::int32_t, std::int32_t>(*n, v, 0); }
void pvclrr_(const std::int32_t* n, double* v) { par_fill<double, std::int32_t>(*n, v, 0.0); }
void pvclrr_32_(const std::int32_t* n, float* v) { par_fill<float, std::int32_t>(*n, v, 0.0f); }

void pvmovxy_(const std::int32_t* n, const double* x, double* y) { par_copy<double, std::int32_t>(*n, x, y); }
void pvmovxy_32_(const std::int32_t* n, const float* x, float* y) { par_copy<float, std::int32_t>(*n, x, y); }
void pimovxy_(const std::int32_t* n, const std::int64_t* x, std::int64_t* y) {
  par_copy<std::int64_t, std::int32_t>(*n, x, y);
}
void pi4movxy_(const std::int32_t* n, const std::int32_t* x, std::int32_t* y) {
  par_copy<std::int32_t, std::int32_t>(*n, x, y);
}
void pjmovxy_(const std::int64_t* n, const std::int64_t* x, std::int64_t* y) {
  par_copy<std::int64_t, std::int64_t>(*n, x, y);
}
void pj4movxy_(const std::int64_t* n, const std::int32_t* x, std::int32_t* y) {
  par_copy<std::int32_t, std::int64_t>(*n, x, y);
}
void pimrvxy_(const std::int32_t* n, const std::int64_t* x, std::int64_t* y) {
  if (*n > 0) std::memmove(y, x, static_cast<std::size_t>(*n) * sizeof(std::int64_t));
}
void pi4mrvxy_(const std::int32_t* n, const std::int32_t* x, std::int32_t* y) {
  if (*n > 0) std::memmove(y, x, static_cast<std::size_t>(*n) * sizeof(std::int32_t));
}

void pvrmxay_(const std::int32_t* n, const double* alpha, const double* x, double* y) {
  const double a = *alpha;
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) y[i] = x[i] * a + y[i];
  });
}
void pvrxayx_(const std::int32_t* n, const double* alpha, double* x, const double* y) {
  const double a = *alpha;
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) x[i] = x[i] * a + y[i];
  });
}
void pvaxyrz_(const std::int32_t* n, const double* x, const double* y, double* z) {
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) z[i] = x[i] + y[i];
  });
}
void pvaxyry_(const std::int32_t* n, const double* x, double* y) {
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) y[i] = y[i] + x[i];
  });
}
void pvsxyry_(const std::int32_t* n, const double* x, double* y) {
  par_static<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) y[i] = y[i] - x[i];
  });
}
double pdscap1_(const std::int32_t* n, const double* x, const double* y) {
  return par_sum<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    double s = 0.0;
    for (std::int32_t i = b; i < e; ++i) s += x[i] * y[i];
    return s;
  });
}
double pvnorm2_(const std::int32_t* n, const double* x) {
  return par_sum<std::int32_t>(*n, [&](std::int32_t b, std::int32_t e) {
    double s = 0.0;
    for (std::int32_t i = b; i < e; ++i) s += x[i] * x[i];
    return s;
  });
}

void timer_velquor_(double* t) { *t = velquor::wall_time(); }

void my_ftime_velquor_(struct tms* buffer, std::int64_t* ticks, std::int32_t* out) {
  if (*ticks == 0) *ticks = sysconf(_SC_CLK_TCK);
  *out = static_cast<std::int32_t>(times(buffer));
}

void get_proc_velquor_(std::int32_t* count) {
  const char* s = std::getenv("OMP_NUM_THREADS");
  if (s == nullptr) {
    std::printf("Please set environment variable OMP_NUM_THREADS");
    std::fflush(stdout);
    std::exit(9);
  }
  const int v = std::atoi(s);
  std::printf("Using %d CPUS for the factorization \n ", v);
  std::fflush(stdout);
  *count = v;
}

void xerbla(const char* name, const std::int32_t* position) {
  std::printf("** On entry to %6s, parameter number %2d had an illegal value\n", name, *position);
  std::fflush(stdout);
}

}  // extern "C"
