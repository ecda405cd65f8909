// The symmetric eigensolver and its tridiagonal reduction, exported under
// the library's own names with LAPACK's argument lists:
//
//   dsyevvelquor_(jobz, uplo, n, a, lda, w, work, lwork, info)           = DSYEV
//   dsytrdvelquor_(uplo, n, a, lda, d, e, tau, work, lwork, info)         = DSYTRD
//
// Both forward to the LAPACK the library links.  The hidden lengths of the
// character arguments are not read (each is one character), so C callers
// that pass none and Fortran callers that pass them are served alike.
// LAPACK checks the values of the arguments and reports an invalid one
// through xerbla_ with a negative info; a missing (null) argument, which
// LAPACK would dereference, is reported the same way before LAPACK is
// called, with nothing written but info.
#include <cstdint>

#include "common/blas_lapack.hpp"
#include "common/entry_guard.hpp"

namespace {

using velquor::blas_int;

// The position (1-based) of the first null pointer in ptrs, 0 when none.
template <std::size_t N>
blas_int first_null(const void* const (&ptrs)[N]) {
  for (std::size_t k = 0; k < N; ++k) {
    if (ptrs[k] == nullptr) return static_cast<blas_int>(k + 1);
  }
  return 0;
}

}  // namespace

extern "C" {

VELQUOR_EXPORT void dsyevvelquor_(const char* jobz, const char* uplo, const blas_int* n, double* a,
                                  const blas_int* lda, double* w, double* work, const blas_int* lwork,
                                  blas_int* info) try {
  if (info == nullptr) return;
  const void* const args[] = {jobz, uplo, n, a, lda, w, work, lwork};
  if (const blas_int k = first_null(args); k != 0) {
    *info = -k;
    velquor::blas::report_argument_error("DSYEV", k);
    return;
  }
  dsyev_(jobz, uplo, n, a, lda, w, work, lwork, info, 1, 1);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void dsytrdvelquor_(const char* uplo, const blas_int* n, double* a, const blas_int* lda,
                                   double* d, double* e, double* tau, double* work, const blas_int* lwork,
                                   blas_int* info) try {
  if (info == nullptr) return;
  const void* const args[] = {uplo, n, a, lda, d, e, tau, work, lwork};
  if (const blas_int k = first_null(args); k != 0) {
    *info = -k;
    velquor::blas::report_argument_error("DSYTRD", k);
    return;
  }
  dsytrd_(uplo, n, a, lda, d, e, tau, work, lwork, info, 1);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
