// Exported by-reference conversions of the mixed-precision mode: the
// in-place conversions of right-hand-side blocks that the solves use, and
// four block copies and accumulations between double and float that the
// library itself does not call.  Integers are 4 bytes; nothing is done for
// a count that is not positive, and a negative leading dimension counts
// as 0.
#include <algorithm>
#include <cstdint>

#include "common/entry_guard.hpp"
#include "common/export.hpp"
#include "solve/convert.hpp"

using velquor::i32;
using velquor::i64;

namespace {

i64 lead(const i32* ld) { return std::max<i32>(*ld, 0); }

}  // namespace

extern "C" {

VELQUOR_EXPORT void convert64_32_velquor_(const i32* n, const i32* nb, double* x64, double* tmp, float* x32) try {
  velquor::convert64_32_velquor(*n, *nb, x64, tmp, x32);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void convert32_64_velquor_(const i32* n, const i32* nb, double* x64, double* tmp, float* x32) try {
  velquor::convert32_64_velquor(*n, *nb, x64, tmp, x32);
} VELQUOR_CATCH(velquor::fail_with_message())

// B := A rounded to float.
VELQUOR_EXPORT void conv84_(const i32* m, const i32* n, const double* A, const i32* lda, float* B, const i32* ldb) try {
  for (i64 j = 0; j < *n; ++j)
    for (i64 i = 0; i < *m; ++i) B[i + j * lead(ldb)] = static_cast<float>(A[i + j * lead(lda)]);
} VELQUOR_CATCH(velquor::fail_with_message())

// A := A beta + B alpha, in double.
VELQUOR_EXPORT void add48_(const i32* m, const i32* n, const double* alpha, const float* B, const i32* ldb,
                           const double* beta, double* A, const i32* lda) try {
  for (i64 j = 0; j < *n; ++j)
    for (i64 i = 0; i < *m; ++i) {
      double& a = A[i + j * lead(lda)];
      a = a * *beta + static_cast<double>(B[i + j * lead(ldb)]) * *alpha;
    }
} VELQUOR_CATCH(velquor::fail_with_message())

// B := A, one contiguous copy of m floats per column.
VELQUOR_EXPORT void conv44_(const i32* m, const i32* n, const float* A, const i32* lda, float* B, const i32* ldb) try {
  if (*m <= 0) return;
  for (i64 j = 0; j < *n; ++j) std::copy_n(A + j * lead(lda), *m, B + j * lead(ldb));
} VELQUOR_CATCH(velquor::fail_with_message())

// A := A beta + B alpha, in float.
VELQUOR_EXPORT void add44_(const i32* m, const i32* n, const float* alpha, const float* B, const i32* ldb,
                           const float* beta, float* A, const i32* lda) try {
  for (i64 j = 0; j < *n; ++j)
    for (i64 i = 0; i < *m; ++i) {
      float& a = A[i + j * lead(lda)];
      a = a * *beta + B[i + j * lead(ldb)] * *alpha;
    }
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
