// By-value wrappers of BLAS and LAPACK routines: each takes the routine's
// arguments in its own order, characters as single characters and scalars by
// value, and passes their addresses on.  Column-major dense code (GMRES-DR,
// the eigenvalue ordering) calls BLAS and LAPACK through these.
#include <algorithm>

#include "common/blas_lapack.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

extern "C" {

// Gives C callers value arguments for routines that Fortran takes by address, and adds the hidden
// character lengths at the end of the calls. Arrays are passed through uncopied, so results appear
// in the caller's storage, and no argument is checked here. LAPACK's status comes back through an
// info pointer for the LU pair and as the return value for the eigenvalue and QR routines.
VELQUOR_EXPORT void c_dgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda,
                            const double* b, int ldb, double beta, double* c, int ldc) {
  dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

VELQUOR_EXPORT void c_dgemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x,
                            int incx, double beta, double* y, int incy) {
  dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}

VELQUOR_EXPORT void c_dgetrf(int m, int n, double* a, int lda, int* ipiv, int* info) {
  dgetrf_(&m, &n, a, &lda, ipiv, info);
}

// Expects the factors and 1-based pivots exactly as c_dgetrf left them, and overwrites b with the
// solution.
VELQUOR_EXPORT void c_dgetrs(char trans, int n, int nrhs, const double* a, int lda, const int* ipiv, double* b,
                             int ldb, int* info) {
  dgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, info, 1);
}

// Applies n plane rotations, the i-th to the pair (x_i, y_i); c and s share the stride incc.
VELQUOR_EXPORT void c_dlartv(int n, double* x, int incx, double* y, int incy, const double* c, const double* s,
                             int incc) {
  dlartv_(&n, x, &incx, y, &incy, c, s, &incc);
}

// Builds the rotation that maps (f, g) to (r, 0): for f = 3 and g = 4, cs = 0.6, sn = 0.8 and r =
// 5.
VELQUOR_EXPORT void c_dlartg(double f, double g, double* cs, double* sn, double* r) { dlartg_(&f, &g, cs, sn, r); }

VELQUOR_EXPORT void c_dtrmm(char side, char uplo, char transa, char diag, int m, int n, double alpha,
                            const double* a, int lda, double* b, int ldb) {
  dtrmm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}

// Solves in place in x and does not test for a zero on the diagonal.
VELQUOR_EXPORT void c_dtrsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x, int incx) {
  dtrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}

VELQUOR_EXPORT int c_dgeev(char jobvl, char jobvr, int n, double* a, int lda, double* wr, double* wi, double* vl,
                           int ldvl, double* vr, int ldvr, double* work, int lwork) {
  int info = 0;
  dgeev_(&jobvl, &jobvr, &n, a, &lda, wr, wi, vl, &ldvl, vr, &ldvr, work, &lwork, &info, 1, 1);
  return info;
}

// Leaves R in the upper triangle and the reflectors below it; c_dormqr needs that array together
// with tau to apply Q.
VELQUOR_EXPORT int c_dgeqrf(int m, int n, double* a, int lda, double* tau, double* work, int lwork) {
  int info = 0;
  dgeqrf_(&m, &n, a, &lda, tau, work, &lwork, &info);
  return info;
}

VELQUOR_EXPORT int c_dormqr(char side, char trans, int m, int n, int k, const double* a, int lda, const double* tau,
                            double* c, int ldc, double* work, int lwork) {
  int info = 0;
  dormqr_(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work, &lwork, &info, 1, 1);
  return info;
}

// Computes sqrt(x^2 + y^2) with scaling, so 3e200 and 4e200 give 5e200 although their squares
// overflow.
VELQUOR_EXPORT double c_dlapy2(double x, double y) { return dlapy2_(&x, &y); }

}  // extern "C"
