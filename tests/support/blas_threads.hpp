// A scope that runs OpenBLAS on one thread, where the BLAS is OpenBLAS.
// Tests that call LAPACK for dense references of small matrices use it: an
// OpenMP build of OpenBLAS would wake a team for each call, whose spinning
// threads slow every solve of the library that follows.
#pragma once

extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern "C" int openblas_get_num_threads() __attribute__((weak));

namespace vqsupport {

struct OneBlasThread {
  int kept = 0;
  OneBlasThread() {
    if (openblas_get_num_threads != nullptr && openblas_set_num_threads != nullptr) {
      kept = openblas_get_num_threads();
      openblas_set_num_threads(1);
    }
  }
  ~OneBlasThread() {
    if (kept > 0) openblas_set_num_threads(kept);
  }
  OneBlasThread(const OneBlasThread&) = delete;
  OneBlasThread& operator=(const OneBlasThread&) = delete;
};

}  // namespace vqsupport
