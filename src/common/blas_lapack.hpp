// BLAS and LAPACK as the library uses them: the Fortran prototypes (declared
// here and nowhere else) and the overload set velquor::blas that the kernels
// call without a type letter.
//
// Conventions of the Fortran interface (OpenBLAS, LP64):
//  - every argument by reference; INTEGER is a 32-bit int;
//  - COMPLEX*16 / COMPLEX are std::complex<double> / std::complex<float>
//    (layout-compatible: two reals, real part first);
//  - every CHARACTER argument adds a hidden string length (fstrlen) at the end
//    of the argument list, in the order of the character arguments;
//  - functions returning COMPLEX return it in registers like a C _Complex,
//    which std::complex matches on x86-64.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velquor {

using blas_int = std::int32_t;
using fstrlen = std::size_t;
using zcomplex = std::complex<double>;
using ccomplex = std::complex<float>;

}  // namespace velquor

extern "C" {

using velquor::blas_int;
using velquor::ccomplex;
using velquor::fstrlen;
using velquor::zcomplex;

// ---------------------------------------------------------------- BLAS 1
void daxpy_(const blas_int* n, const double* alpha, const double* x, const blas_int* incx, double* y,
            const blas_int* incy);
// These prototypes have C linkage, so the linker matches the name alone and does not compare
// argument types. A pointer of the wrong precision here would still link, and the routine would
// then read the wrong number of bytes.
void saxpy_(const blas_int* n, const float* alpha, const float* x, const blas_int* incx, float* y,
            const blas_int* incy);
// alpha is read as two doubles. A real factor must therefore be widened to a zcomplex before its
// address is taken; the address of a plain double would make the routine read past it.
void zaxpy_(const blas_int* n, const zcomplex* alpha, const zcomplex* x, const blas_int* incx, zcomplex* y,
            const blas_int* incy);
void caxpy_(const blas_int* n, const ccomplex* alpha, const ccomplex* x, const blas_int* incx, ccomplex* y,
            const blas_int* incy);

// The dot products are functions, not subroutines, so the declared return type is part of the
// calling convention and has to match the Fortran result type exactly.
double ddot_(const blas_int* n, const double* x, const blas_int* incx, const double* y, const blas_int* incy);
// The sum is returned as a float, as gfortran does it. A library built to the older f2c convention
// returns a double from this routine, and the result would then be read wrongly.
float sdot_(const blas_int* n, const float* x, const blas_int* incx, const float* y, const blas_int* incy);
// The complex result comes back by value. With a library that returns it through a hidden first
// argument, the arguments would all shift by one place, so this declaration ties the build to the
// register convention.
zcomplex zdotu_(const blas_int* n, const zcomplex* x, const blas_int* incx, const zcomplex* y,
                const blas_int* incy);
// The conjugate falls on x, the first vector. Exchanging x and y therefore conjugates the result,
// which does not happen with zdotu_.
zcomplex zdotc_(const blas_int* n, const zcomplex* x, const blas_int* incx, const zcomplex* y,
                const blas_int* incy);

// A count n or a stride below 1 leaves x untouched: unlike the two-vector routines, scal does not
// walk backwards on a negative increment.
void dscal_(const blas_int* n, const double* alpha, double* x, const blas_int* incx);
void sscal_(const blas_int* n, const float* alpha, float* x, const blas_int* incx);
void zscal_(const blas_int* n, const zcomplex* alpha, zcomplex* x, const blas_int* incx);
void cscal_(const blas_int* n, const ccomplex* alpha, ccomplex* x, const blas_int* incx);
// alpha points to one double, not to a complex number. Scaling by a real factor takes two
// multiplications per entry instead of a full complex product, and it keeps a zero real or
// imaginary part from mixing with the other.
void zdscal_(const blas_int* n, const double* alpha, zcomplex* x, const blas_int* incx);
void csscal_(const blas_int* n, const float* alpha, ccomplex* x, const blas_int* incx);

// A negative increment starts at the far end of its vector: with n = 3, incx = -1 and incy = 1,
// x[2] is exchanged with y[0]. The double-double swap indexes x[i * incx] from the pointer itself,
// so a negative stride means something else there.
void dswap_(const blas_int* n, double* x, const blas_int* incx, double* y, const blas_int* incy);
void sswap_(const blas_int* n, float* x, const blas_int* incx, float* y, const blas_int* incy);
void zswap_(const blas_int* n, zcomplex* x, const blas_int* incx, zcomplex* y, const blas_int* incy);
void cswap_(const blas_int* n, ccomplex* x, const blas_int* incx, ccomplex* y, const blas_int* incy);

// The two vectors must not overlap unless they are the same one with the same stride; the order in
// which entries are moved is up to the library.
void dcopy_(const blas_int* n, const double* x, const blas_int* incx, double* y, const blas_int* incy);
void scopy_(const blas_int* n, const float* x, const blas_int* incx, float* y, const blas_int* incy);
void zcopy_(const blas_int* n, const zcomplex* x, const blas_int* incx, zcomplex* y, const blas_int* incy);
void ccopy_(const blas_int* n, const ccomplex* x, const blas_int* incx, ccomplex* y, const blas_int* incy);

// The norm is the square root of the sum of squares, so it comes with more rounding than asum or
// iamax and is 0 for n below 1.
double dnrm2_(const blas_int* n, const double* x, const blas_int* incx);
float snrm2_(const blas_int* n, const float* x, const blas_int* incx);
// Two type letters stand for the result and the vector: dz takes COMPLEX*16 entries and returns a
// double. The norm of a complex vector is real, so the return type here is not zcomplex.
double dznrm2_(const blas_int* n, const zcomplex* x, const blas_int* incx);
float scnrm2_(const blas_int* n, const ccomplex* x, const blas_int* incx);

double dasum_(const blas_int* n, const double* x, const blas_int* incx);
float sasum_(const blas_int* n, const float* x, const blas_int* incx);
// The complex sum adds |Re| + |Im|, not the modulus: an entry 3 + 4i contributes 7 here but counts
// as 5 in dznrm2_. The two must not be mixed in one bound without the factor sqrt(2) between them.
double dzasum_(const blas_int* n, const zcomplex* x, const blas_int* incx);
float scasum_(const blas_int* n, const ccomplex* x, const blas_int* incx);

// The search returns a position, not the value, in the library's INTEGER type. A 64-bit integer
// build of BLAS would not match this declaration or the const blas_int* arguments.
blas_int idamax_(const blas_int* n, const double* x, const blas_int* incx);
blas_int isamax_(const blas_int* n, const float* x, const blas_int* incx);
// Entries are compared by |Re| + |Im|, which can pick another entry than the modulus would: 3 + 4i
// (sum 7, modulus 5) wins over 6.
blas_int izamax_(const blas_int* n, const zcomplex* x, const blas_int* incx);
blas_int icamax_(const blas_int* n, const ccomplex* x, const blas_int* incx);

// Each pair becomes (c x + s y, c y - s x), with both new values computed from the old ones. For c
// = 0, s = 1 the pair (1, 2) becomes (2, -1), so this is a rotation and not a plain exchange.
void drot_(const blas_int* n, double* x, const blas_int* incx, double* y, const blas_int* incy, const double* c,
           const double* s);
void srot_(const blas_int* n, float* x, const blas_int* incx, float* y, const blas_int* incy, const float* c,
           const float* s);
// Both c and s are real here, though the vectors are complex. The complex overload of rot below
// goes to zrot_ instead, whose sine is a zcomplex, so the two s pointers are not interchangeable.
void zdrot_(const blas_int* n, zcomplex* x, const blas_int* incx, zcomplex* y, const blas_int* incy,
            const double* c, const double* s);

// ---------------------------------------------------------------- BLAS 2
void dgemv_(const char* trans, const blas_int* m, const blas_int* n, const double* alpha, const double* a,
            const blas_int* lda, const double* x, const blas_int* incx, const double* beta, double* y,
            const blas_int* incy, fstrlen trans_len);
// The trailing length is passed by value, unlike the arguments before it. It belongs to the single
// character trans, so the wrappers pass 1.
void sgemv_(const char* trans, const blas_int* m, const blas_int* n, const float* alpha, const float* a,
            const blas_int* lda, const float* x, const blas_int* incx, const float* beta, float* y,
            const blas_int* incy, fstrlen trans_len);
// For complex data 'T' and 'C' are different products (A^T x and A^H x), while for real data they
// agree. m and n describe A itself: with 'N' x has n entries and y has m, and with 'T' or 'C' the
// two lengths change places.
void zgemv_(const char* trans, const blas_int* m, const blas_int* n, const zcomplex* alpha, const zcomplex* a,
            const blas_int* lda, const zcomplex* x, const blas_int* incx, const zcomplex* beta, zcomplex* y,
            const blas_int* incy, fstrlen trans_len);
void cgemv_(const char* trans, const blas_int* m, const blas_int* n, const ccomplex* alpha, const ccomplex* a,
            const blas_int* lda, const ccomplex* x, const blas_int* incx, const ccomplex* beta, ccomplex* y,
            const blas_int* incy, fstrlen trans_len);

// The update covers the whole m x n rectangle, so there is no uplo letter and therefore no hidden
// length at the end.
void dger_(const blas_int* m, const blas_int* n, const double* alpha, const double* x, const blas_int* incx,
           const double* y, const blas_int* incy, double* a, const blas_int* lda);
void sger_(const blas_int* m, const blas_int* n, const float* alpha, const float* x, const blas_int* incx,
           const float* y, const blas_int* incy, float* a, const blas_int* lda);
// The letter u means that y is used as it is, and c in zgerc_ means that it is conjugated. The
// argument lists are identical, so choosing the wrong one compiles and gives wrong imaginary
// parts.
void zgeru_(const blas_int* m, const blas_int* n, const zcomplex* alpha, const zcomplex* x, const blas_int* incx,
            const zcomplex* y, const blas_int* incy, zcomplex* a, const blas_int* lda);
void zgerc_(const blas_int* m, const blas_int* n, const zcomplex* alpha, const zcomplex* x, const blas_int* incx,
            const zcomplex* y, const blas_int* incy, zcomplex* a, const blas_int* lda);
void cgeru_(const blas_int* m, const blas_int* n, const ccomplex* alpha, const ccomplex* x, const blas_int* incx,
            const ccomplex* y, const blas_int* incy, ccomplex* a, const blas_int* lda);
void cgerc_(const blas_int* m, const blas_int* n, const ccomplex* alpha, const ccomplex* x, const blas_int* incx,
            const ccomplex* y, const blas_int* incy, ccomplex* a, const blas_int* lda);

// Just the triangle named by uplo is read and updated. The opposite triangle keeps its old
// contents, so later steps must use the same uplo or mirror the matrix first.
void dsyr_(const char* uplo, const blas_int* n, const double* alpha, const double* x, const blas_int* incx,
           double* a, const blas_int* lda, fstrlen uplo_len);
void ssyr_(const char* uplo, const blas_int* n, const float* alpha, const float* x, const blas_int* incx,
           float* a, const blas_int* lda, fstrlen uplo_len);
// Complex symmetric rank-1 update (LAPACK auxiliary).
void zsyr_(const char* uplo, const blas_int* n, const zcomplex* alpha, const zcomplex* x, const blas_int* incx,
           zcomplex* a, const blas_int* lda, fstrlen uplo_len);
void csyr_(const char* uplo, const blas_int* n, const ccomplex* alpha, const ccomplex* x, const blas_int* incx,
           ccomplex* a, const blas_int* lda, fstrlen uplo_len);
// alpha is a real number because a complex multiple of x x^H would not be Hermitian. The diagonal
// of the result is real, and the routine sets its imaginary parts to zero.
void zher_(const char* uplo, const blas_int* n, const double* alpha, const zcomplex* x, const blas_int* incx,
           zcomplex* a, const blas_int* lda, fstrlen uplo_len);
void cher_(const char* uplo, const blas_int* n, const float* alpha, const ccomplex* x, const blas_int* incx,
           ccomplex* a, const blas_int* lda, fstrlen uplo_len);

// The rank-2 form adds alpha x y^T + alpha y x^T, which is symmetric for any x and y, so one
// triangle is enough to hold the result.
void dsyr2_(const char* uplo, const blas_int* n, const double* alpha, const double* x, const blas_int* incx,
            const double* y, const blas_int* incy, double* a, const blas_int* lda, fstrlen uplo_len);
void ssyr2_(const char* uplo, const blas_int* n, const float* alpha, const float* x, const blas_int* incx,
            const float* y, const blas_int* incy, float* a, const blas_int* lda, fstrlen uplo_len);
// alpha is complex here, unlike in zher_: the second term takes conj(alpha), so alpha x y^H +
// conj(alpha) y x^H stays Hermitian.
void zher2_(const char* uplo, const blas_int* n, const zcomplex* alpha, const zcomplex* x, const blas_int* incx,
            const zcomplex* y, const blas_int* incy, zcomplex* a, const blas_int* lda, fstrlen uplo_len);

// The product needs one stored triangle and takes the other half by symmetry, so A may hold
// unrelated data on the far side of the diagonal.
void dsymv_(const char* uplo, const blas_int* n, const double* alpha, const double* a, const blas_int* lda,
            const double* x, const blas_int* incx, const double* beta, double* y, const blas_int* incy,
            fstrlen uplo_len);
void ssymv_(const char* uplo, const blas_int* n, const float* alpha, const float* a, const blas_int* lda,
            const float* x, const blas_int* incx, const float* beta, float* y, const blas_int* incy,
            fstrlen uplo_len);
// The triangle that is not stored is taken as the conjugate of the stored one, and the imaginary
// parts on the diagonal are taken as zero. A complex symmetric matrix needs zsymv_ instead.
void zhemv_(const char* uplo, const blas_int* n, const zcomplex* alpha, const zcomplex* a, const blas_int* lda,
            const zcomplex* x, const blas_int* incx, const zcomplex* beta, zcomplex* y, const blas_int* incy,
            fstrlen uplo_len);
// Complex symmetric matrix-vector product (LAPACK auxiliary).
void zsymv_(const char* uplo, const blas_int* n, const zcomplex* alpha, const zcomplex* a, const blas_int* lda,
            const zcomplex* x, const blas_int* incx, const zcomplex* beta, zcomplex* y, const blas_int* incy,
            fstrlen uplo_len);

// The solve overwrites the right-hand side in x. It does not test for singularity: a zero on the
// diagonal with diag 'N' is divided by and leaves infinities or NaN, so the factor must be checked
// beforehand.
void dtrsv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const double* a,
            const blas_int* lda, double* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);
void strsv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const float* a,
            const blas_int* lda, float* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);
void ztrsv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const zcomplex* a,
            const blas_int* lda, zcomplex* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);
void ctrsv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const ccomplex* a,
            const blas_int* lda, ccomplex* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);

// This multiplies x by the triangle, where dtrsv_ solves with it. The two argument lists are the
// same, so the name alone tells the operations apart.
void dtrmv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const double* a,
            const blas_int* lda, double* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);
void strmv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const float* a,
            const blas_int* lda, float* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);
void ztrmv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const zcomplex* a,
            const blas_int* lda, zcomplex* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);

// ---------------------------------------------------------------- BLAS 3
void dgemm_(const char* ta, const char* tb, const blas_int* m, const blas_int* n, const blas_int* k,
            const double* alpha, const double* a, const blas_int* lda, const double* b, const blas_int* ldb,
            const double* beta, double* c, const blas_int* ldc, fstrlen, fstrlen);
// The sizes describe the operands after ta and tb are applied: op(A) is m x k, op(B) is k x n and
// C is m x n. With k = 0 nothing is added, but C is still scaled by beta.
void sgemm_(const char* ta, const char* tb, const blas_int* m, const blas_int* n, const blas_int* k,
            const float* alpha, const float* a, const blas_int* lda, const float* b, const blas_int* ldb,
            const float* beta, float* c, const blas_int* ldc, fstrlen, fstrlen);
void zgemm_(const char* ta, const char* tb, const blas_int* m, const blas_int* n, const blas_int* k,
            const zcomplex* alpha, const zcomplex* a, const blas_int* lda, const zcomplex* b,
            const blas_int* ldb, const zcomplex* beta, zcomplex* c, const blas_int* ldc, fstrlen, fstrlen);
void cgemm_(const char* ta, const char* tb, const blas_int* m, const blas_int* n, const blas_int* k,
            const ccomplex* alpha, const ccomplex* a, const blas_int* lda, const ccomplex* b,
            const blas_int* ldb, const ccomplex* beta, ccomplex* c, const blas_int* ldc, fstrlen, fstrlen);

// A is triangular of order m for side 'L' and of order n for side 'R', so lda must cover a
// different size in the two cases. The four characters put four lengths at the end.
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const double* alpha, const double* a, const blas_int* lda, double* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);
void strsm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const float* alpha, const float* a, const blas_int* lda, float* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);
void ztrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const zcomplex* alpha, const zcomplex* a, const blas_int* lda, zcomplex* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);
void ctrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const ccomplex* alpha, const ccomplex* a, const blas_int* lda, ccomplex* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);

// The product overwrites B, as the solution does in dtrsm_, and the order of the arguments is the
// same.
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const double* alpha, const double* a, const blas_int* lda, double* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);
void strmm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const float* alpha, const float* a, const blas_int* lda, float* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);
void ztrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const zcomplex* alpha, const zcomplex* a, const blas_int* lda, zcomplex* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);

// C is n x n and k is the inner size: A is n x k for trans 'N' and k x n for 'T'. Only the uplo
// triangle of C is touched, which saves about half the work of a gemm.
void dsyrk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const double* alpha,
            const double* a, const blas_int* lda, const double* beta, double* c, const blas_int* ldc, fstrlen,
            fstrlen);
void ssyrk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const float* alpha,
            const float* a, const blas_int* lda, const float* beta, float* c, const blas_int* ldc, fstrlen,
            fstrlen);
// The complex symmetric update accepts 'N' and 'T' and rejects 'C' as an argument error, since no
// conjugate appears in it. zherk_ is the opposite: it takes 'N' and 'C' and rejects 'T'.
void zsyrk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const zcomplex* alpha,
            const zcomplex* a, const blas_int* lda, const zcomplex* beta, zcomplex* c, const blas_int* ldc,
            fstrlen, fstrlen);
// alpha and beta are pointers to double although the matrices are complex; real factors keep C
// Hermitian.
void zherk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const double* alpha,
            const zcomplex* a, const blas_int* lda, const double* beta, zcomplex* c, const blas_int* ldc,
            fstrlen, fstrlen);
void cherk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const float* alpha,
            const ccomplex* a, const blas_int* lda, const float* beta, ccomplex* c, const blas_int* ldc,
            fstrlen, fstrlen);

// The update is alpha A B^T + alpha B A^T. Where the two products are transposes of each other,
// this gives a symmetric C from two different blocks while writing one triangle.
void dsyr2k_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const double* alpha,
             const double* a, const blas_int* lda, const double* b, const blas_int* ldb, const double* beta,
             double* c, const blas_int* ldc, fstrlen, fstrlen);
void ssyr2k_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const float* alpha,
             const float* a, const blas_int* lda, const float* b, const blas_int* ldb, const float* beta,
             float* c, const blas_int* ldc, fstrlen, fstrlen);
// The scalars differ in type: alpha is complex, with its conjugate on the second product, while
// beta is real because it scales the Hermitian C.
void zher2k_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const zcomplex* alpha,
             const zcomplex* a, const blas_int* lda, const zcomplex* b, const blas_int* ldb, const double* beta,
             zcomplex* c, const blas_int* ldc, fstrlen, fstrlen);

// side tells where the symmetric A stands: 'L' gives A B with A of order m, 'R' gives B A with A
// of order n. B and C are full m x n blocks in both cases.
void dsymm_(const char* side, const char* uplo, const blas_int* m, const blas_int* n, const double* alpha,
            const double* a, const blas_int* lda, const double* b, const blas_int* ldb, const double* beta,
            double* c, const blas_int* ldc, fstrlen, fstrlen);
void zhemm_(const char* side, const char* uplo, const blas_int* m, const blas_int* n, const zcomplex* alpha,
            const zcomplex* a, const blas_int* lda, const zcomplex* b, const blas_int* ldb, const zcomplex* beta,
            zcomplex* c, const blas_int* ldc, fstrlen, fstrlen);

// ---------------------------------------------------------------- LAPACK
void dgetrf_(const blas_int* m, const blas_int* n, double* a, const blas_int* lda, blas_int* ipiv,
             blas_int* info);
// ipiv receives min(m, n) row interchanges, 1-based and to be applied in order; it is a list of
// exchanges, not a permutation vector.
void sgetrf_(const blas_int* m, const blas_int* n, float* a, const blas_int* lda, blas_int* ipiv,
             blas_int* info);
void zgetrf_(const blas_int* m, const blas_int* n, zcomplex* a, const blas_int* lda, blas_int* ipiv,
             blas_int* info);
void cgetrf_(const blas_int* m, const blas_int* n, ccomplex* a, const blas_int* lda, blas_int* ipiv,
             blas_int* info);
// The unblocked LU leaves the same layout as dgetrf_, a unit lower L below the diagonal and U on
// and above it, so the solve routines accept either one's output.
void dgetf2_(const blas_int* m, const blas_int* n, double* a, const blas_int* lda, blas_int* ipiv,
             blas_int* info);

// The arrays a and ipiv must come unchanged from the matching LU factorization. b holds the
// right-hand sides on entry and the solutions on return.
void dgetrs_(const char* trans, const blas_int* n, const blas_int* nrhs, const double* a, const blas_int* lda,
             const blas_int* ipiv, double* b, const blas_int* ldb, blas_int* info, fstrlen);
void sgetrs_(const char* trans, const blas_int* n, const blas_int* nrhs, const float* a, const blas_int* lda,
             const blas_int* ipiv, float* b, const blas_int* ldb, blas_int* info, fstrlen);
void zgetrs_(const char* trans, const blas_int* n, const blas_int* nrhs, const zcomplex* a,
             const blas_int* lda, const blas_int* ipiv, zcomplex* b, const blas_int* ldb, blas_int* info,
             fstrlen);

// The inverse overwrites the LU factors in a, so any solve that still needs them has to run first.
// lwork = -1 asks for the best work size, returned in work[0], without computing the inverse.
void dgetri_(const blas_int* n, double* a, const blas_int* lda, const blas_int* ipiv, double* work,
             const blas_int* lwork, blas_int* info);
void zgetri_(const blas_int* n, zcomplex* a, const blas_int* lda, const blas_int* ipiv, zcomplex* work,
             const blas_int* lwork, blas_int* info);

// info = k > 0 means that the leading minor of order k is not positive, and the factorization
// stops there. The contents of a are then a partial factor and must not be passed to dpotrs_.
void dpotrf_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, blas_int* info, fstrlen);
void spotrf_(const char* uplo, const blas_int* n, float* a, const blas_int* lda, blas_int* info, fstrlen);
void zpotrf_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, blas_int* info, fstrlen);
void dpotf2_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, blas_int* info, fstrlen);
void zpotf2_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, blas_int* info, fstrlen);
// uplo must be the letter given to the factorization, since the other triangle of a was not turned
// into a factor.
void dpotrs_(const char* uplo, const blas_int* n, const blas_int* nrhs, const double* a, const blas_int* lda,
             double* b, const blas_int* ldb, blas_int* info, fstrlen);

// ipiv carries the pivot block sizes in its signs: a positive entry marks a 1x1 pivot with its
// interchange, and two equal negative entries in a row mark a 2x2 pivot. Readers of ipiv must test
// the sign before they use it as a row number.
void dsytrf_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, blas_int* ipiv, double* work,
             const blas_int* lwork, blas_int* info, fstrlen);
void ssytrf_(const char* uplo, const blas_int* n, float* a, const blas_int* lda, blas_int* ipiv, float* work,
             const blas_int* lwork, blas_int* info, fstrlen);
void zsytrf_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, blas_int* ipiv,
             zcomplex* work, const blas_int* lwork, blas_int* info, fstrlen);
// This is the Hermitian factorization, with A = L D L^H, and zsytrf_ is the symmetric one, with A
// = L D L^T. The factors have the same layout, so the solve and the inverse must be taken from the
// same family.
void zhetrf_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, blas_int* ipiv,
             zcomplex* work, const blas_int* lwork, blas_int* info, fstrlen);

// Unblocked reference forms (Bunch-Kaufman and complete pivoting).
void dsytf2_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, blas_int* ipiv, blas_int* info,
             fstrlen);
// The unblocked forms need no work array, so their argument list is shorter than that of the
// blocked sytrf routines by work and lwork.
void ssytf2_(const char* uplo, const blas_int* n, float* a, const blas_int* lda, blas_int* ipiv, blas_int* info,
             fstrlen);
void zsytf2_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, blas_int* ipiv,
             blas_int* info, fstrlen);
void zhetf2_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, blas_int* ipiv,
             blas_int* info, fstrlen);
// Complete pivoting moves both rows and columns, so a solve needs ipiv and jpiv. A positive info
// reports that a tiny pivot was replaced by a larger one to avoid overflow: the factors are
// usable, but belong to a slightly perturbed matrix.
void dgetc2_(const blas_int* n, double* a, const blas_int* lda, blas_int* ipiv, blas_int* jpiv, blas_int* info);
void sgetc2_(const blas_int* n, float* a, const blas_int* lda, blas_int* ipiv, blas_int* jpiv, blas_int* info);
void zgetc2_(const blas_int* n, zcomplex* a, const blas_int* lda, blas_int* ipiv, blas_int* jpiv,
             blas_int* info);

// uplo and ipiv must be those of the factorization. A wrong uplo is not detected, because both
// letters are valid arguments.
void dsytrs_(const char* uplo, const blas_int* n, const blas_int* nrhs, const double* a, const blas_int* lda,
             const blas_int* ipiv, double* b, const blas_int* ldb, blas_int* info, fstrlen);
void ssytrs_(const char* uplo, const blas_int* n, const blas_int* nrhs, const float* a, const blas_int* lda,
             const blas_int* ipiv, float* b, const blas_int* ldb, blas_int* info, fstrlen);
void zsytrs_(const char* uplo, const blas_int* n, const blas_int* nrhs, const zcomplex* a, const blas_int* lda,
             const blas_int* ipiv, zcomplex* b, const blas_int* ldb, blas_int* info, fstrlen);
void zhetrs_(const char* uplo, const blas_int* n, const blas_int* nrhs, const zcomplex* a, const blas_int* lda,
             const blas_int* ipiv, zcomplex* b, const blas_int* ldb, blas_int* info, fstrlen);

// The routine replaces the factor with the inverse, of which the uplo triangle alone is written. A
// caller that needs the full matrix has to mirror it.
void dsytri_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, const blas_int* ipiv,
             double* work, blas_int* info, fstrlen);
void zsytri_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, const blas_int* ipiv,
             zcomplex* work, blas_int* info, fstrlen);
void zhetri_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, const blas_int* ipiv,
             zcomplex* work, blas_int* info, fstrlen);
// The blocked version takes a work array whose size depends on the library's block size, hence
// lwork here and none in dsytri_. The size should be queried rather than computed by the caller.
void dsytri2_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, const blas_int* ipiv,
              double* work, const blas_int* lwork, blas_int* info, fstrlen);
void zsytri2_(const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, const blas_int* ipiv,
              zcomplex* work, const blas_int* lwork, blas_int* info, fstrlen);

// With diag 'N' the diagonal is tested first: info = k > 0 names a zero diagonal entry and no
// inverse has been computed. With 'U' the stored diagonal is neither read nor changed.
void dtrtri_(const char* uplo, const char* diag, const blas_int* n, double* a, const blas_int* lda,
             blas_int* info, fstrlen, fstrlen);
void strtri_(const char* uplo, const char* diag, const blas_int* n, float* a, const blas_int* lda,
             blas_int* info, fstrlen, fstrlen);
void ztrtri_(const char* uplo, const char* diag, const blas_int* n, zcomplex* a, const blas_int* lda,
             blas_int* info, fstrlen, fstrlen);

// n counts the columns of a, not its rows. The rows touched are k1 to k2 and the rows that ipiv
// names, so the block must reach down to the largest ipiv entry used.
void dlaswp_(const blas_int* n, double* a, const blas_int* lda, const blas_int* k1, const blas_int* k2,
             const blas_int* ipiv, const blas_int* incx);
void slaswp_(const blas_int* n, float* a, const blas_int* lda, const blas_int* k1, const blas_int* k2,
             const blas_int* ipiv, const blas_int* incx);
void zlaswp_(const blas_int* n, zcomplex* a, const blas_int* lda, const blas_int* k1, const blas_int* k2,
             const blas_int* ipiv, const blas_int* incx);
void claswp_(const blas_int* n, ccomplex* a, const blas_int* lda, const blas_int* k1, const blas_int* k2,
             const blas_int* ipiv, const blas_int* incx);

// uplo 'U' or 'L' copies one triangle or trapezoid and leaves the rest of b alone; any other
// letter copies the full block.
void dlacpy_(const char* uplo, const blas_int* m, const blas_int* n, const double* a, const blas_int* lda,
             double* b, const blas_int* ldb, fstrlen);
void slacpy_(const char* uplo, const blas_int* m, const blas_int* n, const float* a, const blas_int* lda,
             float* b, const blas_int* ldb, fstrlen);
void zlacpy_(const char* uplo, const blas_int* m, const blas_int* n, const zcomplex* a, const blas_int* lda,
             zcomplex* b, const blas_int* ldb, fstrlen);

// alpha goes to the off-diagonal entries and beta to the diagonal, in that order: alpha = 0 and
// beta = 1 give the identity. With uplo 'U' or 'L' the opposite strict triangle is left as it was.
void dlaset_(const char* uplo, const blas_int* m, const blas_int* n, const double* alpha, const double* beta,
             double* a, const blas_int* lda, fstrlen);
void zlaset_(const char* uplo, const blas_int* m, const blas_int* n, const zcomplex* alpha,
             const zcomplex* beta, zcomplex* a, const blas_int* lda, fstrlen);

// The conjugation is in place, so a second call with the same arguments restores x. This lets a
// row be conjugated for one step and put back afterwards.
void zlacgv_(const blas_int* n, zcomplex* x, const blas_int* incx);
void clacgv_(const blas_int* n, ccomplex* x, const blas_int* incx);

// Eigen-decomposition of a 2x2 symmetric / Hermitian matrix [[a, b], [conj(b), c]].
void dlaev2_(const double* a, const double* b, const double* c, double* rt1, double* rt2, double* cs1,
             double* sn1);
// The eigenvalues and the cosine are real for a Hermitian matrix; the phase of b goes into sn1
// alone, which is why that is the one complex output.
void zlaev2_(const zcomplex* a, const zcomplex* b, const zcomplex* c, double* rt1, double* rt2, double* cs1,
             zcomplex* sn1);

// Plane rotation with real cosine and complex sine:
// (x, y) := (c x + s y, c y - conj(s) x).
void zrot_(const blas_int* n, zcomplex* x, const blas_int* incx, zcomplex* y, const blas_int* incy,
           const double* c, const zcomplex* s);

// The routine finds c and s with c f + s g = r and c g - s f = 0. For f = 3, g = 4 it gives r = 5,
// c = 0.6 and s = 0.8.
void dlartg_(const double* f, const double* g, double* c, double* s, double* r);
// Unlike drot_, each pair has a rotation of its own: c and s are vectors with the common stride
// incc.
void dlartv_(const blas_int* n, double* x, const blas_int* incx, double* y, const blas_int* incy, const double* c,
             const double* s, const blas_int* incc);
// Computes sqrt(x^2 + y^2) with scaling, so that the squares cannot overflow on the way: 3e200 and
// 4e200 give 5e200, though their squares lie beyond the range of a double.
double dlapy2_(const double* x, const double* y);

// The eigenvalues come back in w in ascending order. a is overwritten in either case: by the
// eigenvectors for jobz 'V', and by intermediate data for 'N'.
void dsyev_(const char* jobz, const char* uplo, const blas_int* n, double* a, const blas_int* lda, double* w,
            double* work, const blas_int* lwork, blas_int* info, fstrlen, fstrlen);
void ssyev_(const char* jobz, const char* uplo, const blas_int* n, float* a, const blas_int* lda, float* w,
            float* work, const blas_int* lwork, blas_int* info, fstrlen, fstrlen);
// The complex driver needs a second, real work array rwork, which the lwork query does not size;
// its length follows from n.
void zheev_(const char* jobz, const char* uplo, const blas_int* n, zcomplex* a, const blas_int* lda, double* w,
            zcomplex* work, const blas_int* lwork, double* rwork, blas_int* info, fstrlen, fstrlen);
// range selects all eigenvalues, those between vl and vu, or those numbered il to iu, and m
// returns how many were found. Both lwork and liwork can be queried with -1, and a is destroyed.
void dsyevr_(const char* jobz, const char* range, const char* uplo, const blas_int* n, double* a,
             const blas_int* lda, const double* vl, const double* vu, const blas_int* il, const blas_int* iu,
             const double* abstol, blas_int* m, double* w, double* z, const blas_int* ldz, blas_int* isuppz,
             double* work, const blas_int* lwork, blas_int* iwork, const blas_int* liwork, blas_int* info,
             fstrlen, fstrlen, fstrlen);
// A real matrix can have complex eigenvalues, so they are split into wr and wi. A conjugate pair
// takes two neighbouring positions, and its eigenvector is stored as a real column followed by an
// imaginary column.
void dgeev_(const char* jobvl, const char* jobvr, const blas_int* n, double* a, const blas_int* lda, double* wr,
            double* wi, double* vl, const blas_int* ldvl, double* vr, const blas_int* ldvr, double* work,
            const blas_int* lwork, blas_int* info, fstrlen, fstrlen);
// Eigenvalue j is (alphar[j] + i alphai[j]) / beta[j]. The quotient is left to the caller because
// beta[j] can be zero, which stands for an infinite eigenvalue.
void dggev_(const char* jobvl, const char* jobvr, const blas_int* n, double* a, const blas_int* lda, double* b,
            const blas_int* ldb, double* alphar, double* alphai, double* beta, double* vl,
            const blas_int* ldvl, double* vr, const blas_int* ldvr, double* work, const blas_int* lwork,
            blas_int* info, fstrlen, fstrlen);
// b must have room for max(m, n) rows, because it holds the right-hand sides on entry and the
// solutions on return, and the two lengths differ when A is not square.
void dgels_(const char* trans, const blas_int* m, const blas_int* n, const blas_int* nrhs, double* a,
            const blas_int* lda, double* b, const blas_int* ldb, double* work, const blas_int* lwork,
            blas_int* info, fstrlen);
// R is left on and above the diagonal of a, and the reflectors of Q below it with their factors in
// tau. Both a and tau must be kept as long as Q is needed.
void dgeqrf_(const blas_int* m, const blas_int* n, double* a, const blas_int* lda, double* tau, double* work,
             const blas_int* lwork, blas_int* info);
// Applies Q or Q^T from the output of dgeqrf_ without forming Q. k is the number of reflectors,
// and side decides whether they act on the rows or the columns of c.
void dormqr_(const char* side, const char* trans, const blas_int* m, const blas_int* n, const blas_int* k,
             const double* a, const blas_int* lda, const double* tau, double* c, const blas_int* ldc,
             double* work, const blas_int* lwork, blas_int* info, fstrlen, fstrlen);

// The pieces of the symmetric eigensolver (tridiagonal reduction and QL/QR).
void dsytrd_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, double* d, double* e,
             double* tau, double* work, const blas_int* lwork, blas_int* info, fstrlen);
// The unblocked reduction gives the same kind of output as dsytrd_: diagonal d, off-diagonal e
// with n - 1 entries, and the reflectors in a and tau.
void dsytd2_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, double* d, double* e,
             double* tau, blas_int* info, fstrlen);
// Reduces nb columns and returns in w the block needed to update the rest of the matrix by a
// rank-2k step (syr2k). The caller has to make that update before it reduces the next panel.
void dlatrd_(const char* uplo, const blas_int* n, const blas_int* nb, double* a, const blas_int* lda, double* e,
             double* tau, double* w, const blas_int* ldw, fstrlen);
// Turns the reflectors of dsytrd_ into the explicit orthogonal matrix, in place. It must run with
// the same uplo and before dsteqr_ when the eigenvectors of the original matrix are wanted.
void dorgtr_(const char* uplo, const blas_int* n, double* a, const blas_int* lda, const double* tau,
             double* work, const blas_int* lwork, blas_int* info, fstrlen);
// compz 'V' multiplies the rotations onto the matrix already in z, normally the output of dorgtr_,
// while 'I' starts from the identity and gives the eigenvectors of the tridiagonal matrix itself.
// d and e are overwritten.
void dsteqr_(const char* compz, const blas_int* n, double* d, double* e, double* z, const blas_int* ldz,
             double* work, blas_int* info, fstrlen);
// The variant without eigenvectors, which is why it has no z and no work array. It returns the
// eigenvalues in d in ascending order and destroys e.
void dsterf_(const blas_int* n, double* d, double* e, blas_int* info);
// Reads one triangle and counts its entries for both halves. work is used for the one and infinity
// norms, which need a running sum for each column.
double dlansy_(const char* norm, const char* uplo, const blas_int* n, const double* a, const blas_int* lda,
               double* work, fstrlen, fstrlen);
double dlange_(const char* norm, const blas_int* m, const blas_int* n, const double* a, const blas_int* lda,
               double* work, fstrlen);
// Multiplies a by cto / cfrom in several steps where the quotient itself would overflow or
// underflow. cfrom must not be zero.
void dlascl_(const char* type, const blas_int* kl, const blas_int* ku, const double* cfrom, const double* cto,
             const blas_int* m, const blas_int* n, double* a, const blas_int* lda, blas_int* info, fstrlen);
// cmach selects the machine constant. 'E' gives the unit roundoff 2^-53 and 'P' the spacing 2^-52,
// so the two differ by a factor of 2 in a tolerance.
double dlamch_(const char* cmach, fstrlen);
// name and opts are real strings, so their hidden lengths must be the true lengths, unlike the 1
// used for single option letters.
blas_int ilaenv_(const blas_int* ispec, const char* name, const char* opts, const blas_int* n1,
                 const blas_int* n2, const blas_int* n3, const blas_int* n4, fstrlen, fstrlen);
// The result is a Fortran LOGICAL held in an integer: compare it with 0, as the value that stands
// for true depends on the Fortran compiler.
blas_int lsame_(const char* ca, const char* cb, fstrlen, fstrlen);

// Error report of an invalid argument (LAPACK convention): the routine name,
// upper case, and the argument's position.
void xerbla_(const char* srname, const blas_int* info, fstrlen srname_len);

// OpenBLAS's own thread count (its OpenMP build also sets the OpenMP default
// team of the calling thread); see common/threads.hpp.
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);

}  // extern "C"

namespace velquor::blas {

// Overloads without a type letter; integers and characters by value. Every
// character argument is passed as one character with hidden length 1.
// The 1-based result of iamax is returned as it is.

// ---- level 1
inline void axpy(blas_int n, double a, const double* x, blas_int incx, double* y, blas_int incy) {
  // The scalars are parameters taken by value, so &n, &a and the strides point to copies that live
  // until the call returns. This is what allows literals at the call site.
  daxpy_(&n, &a, x, &incx, y, &incy);
}
// The vector type selects the overload. A double literal passed with float vectors is narrowed to
// float, so the factor loses precision without an error.
inline void axpy(blas_int n, float a, const float* x, blas_int incx, float* y, blas_int incy) {
  saxpy_(&n, &a, x, &incx, y, &incy);
}
// A real factor is accepted here as well and converts to a zcomplex with zero imaginary part.
inline void axpy(blas_int n, zcomplex a, const zcomplex* x, blas_int incx, zcomplex* y, blas_int incy) {
  zaxpy_(&n, &a, x, &incx, y, &incy);
}
inline void axpy(blas_int n, ccomplex a, const ccomplex* x, blas_int incx, ccomplex* y, blas_int incy) {
  caxpy_(&n, &a, x, &incx, y, &incy);
}

// dot exists for real vectors only. Code instantiated for complex entries does not compile with it
// and has to choose dotu or dotc, so the question of conjugation cannot be missed.
inline double dot(blas_int n, const double* x, blas_int incx, const double* y, blas_int incy) {
  return ddot_(&n, x, &incx, y, &incy);
}
inline float dot(blas_int n, const float* x, blas_int incx, const float* y, blas_int incy) {
  return sdot_(&n, x, &incx, y, &incy);
}
/// Unconjugated complex dot product.
inline zcomplex dotu(blas_int n, const zcomplex* x, blas_int incx, const zcomplex* y, blas_int incy) {
  // For x = (i) and y = (1) this gives i, while dotc gives -i. This is the form that fits complex
  // symmetric matrices, where A^T = A.
  return zdotu_(&n, x, &incx, y, &incy);
}
/// Conjugated complex dot product, sum conj(x) y.
inline zcomplex dotc(blas_int n, const zcomplex* x, blas_int incx, const zcomplex* y, blas_int incy) {
  // With x = y the result is the squared norm with a zero imaginary part, which dotu does not give
  // for complex x.
  return zdotc_(&n, x, &incx, y, &incy);
}

// With the two overloads for real factors below, the types of both a and x take part in the choice
// of the routine.
inline void scal(blas_int n, double a, double* x, blas_int incx) { dscal_(&n, &a, x, &incx); }
inline void scal(blas_int n, float a, float* x, blas_int incx) { sscal_(&n, &a, x, &incx); }
inline void scal(blas_int n, zcomplex a, zcomplex* x, blas_int incx) { zscal_(&n, &a, x, &incx); }
inline void scal(blas_int n, ccomplex a, ccomplex* x, blas_int incx) { cscal_(&n, &a, x, &incx); }
/// Complex vector scaled by a real factor.
inline void scal(blas_int n, double a, zcomplex* x, blas_int incx) { zdscal_(&n, &a, x, &incx); }
// A double factor with a ccomplex vector also ends here: narrowing to float is a standard
// conversion and is preferred to building a ccomplex from it.
inline void scal(blas_int n, float a, ccomplex* x, blas_int incx) { csscal_(&n, &a, x, &incx); }

// The double-double header adds one more swap to this namespace, for dd vectors, so a kernel
// template can call swap for each of these types.
inline void swap(blas_int n, double* x, blas_int incx, double* y, blas_int incy) { dswap_(&n, x, &incx, y, &incy); }
inline void swap(blas_int n, float* x, blas_int incx, float* y, blas_int incy) { sswap_(&n, x, &incx, y, &incy); }
inline void swap(blas_int n, zcomplex* x, blas_int incx, zcomplex* y, blas_int incy) {
  zswap_(&n, x, &incx, y, &incy);
}
inline void swap(blas_int n, ccomplex* x, blas_int incx, ccomplex* y, blas_int incy) {
  cswap_(&n, x, &incx, y, &incy);
}

// The source comes first and the destination second, the reverse of std::memcpy.
inline void copy(blas_int n, const double* x, blas_int incx, double* y, blas_int incy) {
  dcopy_(&n, x, &incx, y, &incy);
}
inline void copy(blas_int n, const float* x, blas_int incx, float* y, blas_int incy) {
  scopy_(&n, x, &incx, y, &incy);
}
inline void copy(blas_int n, const zcomplex* x, blas_int incx, zcomplex* y, blas_int incy) {
  zcopy_(&n, x, &incx, y, &incy);
}
inline void copy(blas_int n, const ccomplex* x, blas_int incx, ccomplex* y, blas_int incy) {
  ccopy_(&n, x, &incx, y, &incy);
}

// The result type is the real type of the entries: double for zcomplex and float for ccomplex.
// Templates should store it in that type or in auto, not in the entry type.
inline double nrm2(blas_int n, const double* x, blas_int incx) { return dnrm2_(&n, x, &incx); }
inline float nrm2(blas_int n, const float* x, blas_int incx) { return snrm2_(&n, x, &incx); }
inline double nrm2(blas_int n, const zcomplex* x, blas_int incx) { return dznrm2_(&n, x, &incx); }
inline float nrm2(blas_int n, const ccomplex* x, blas_int incx) { return scnrm2_(&n, x, &incx); }

inline double asum(blas_int n, const double* x, blas_int incx) { return dasum_(&n, x, &incx); }
inline float asum(blas_int n, const float* x, blas_int incx) { return sasum_(&n, x, &incx); }
inline double asum(blas_int n, const zcomplex* x, blas_int incx) { return dzasum_(&n, x, &incx); }
inline float asum(blas_int n, const ccomplex* x, blas_int incx) { return scasum_(&n, x, &incx); }

/// 1-based position of the first entry of largest |x| (|Re| + |Im| for
/// complex entries); 0 when n < 1.
inline blas_int iamax(blas_int n, const double* x, blas_int incx) { return idamax_(&n, x, &incx); }
// The position counts entries, not memory places: with incx = 2 a result of 3 means x[(3 - 1) * 2]
// = x[4]. Subtract 1 before indexing, and test for 0 first, or an empty vector gives index -1.
inline blas_int iamax(blas_int n, const float* x, blas_int incx) { return isamax_(&n, x, &incx); }
inline blas_int iamax(blas_int n, const zcomplex* x, blas_int incx) { return izamax_(&n, x, &incx); }
inline blas_int iamax(blas_int n, const ccomplex* x, blas_int incx) { return icamax_(&n, x, &incx); }

// c and s are expected to satisfy c^2 + s^2 = 1. The routine does not check this, and other values
// scale the vectors as well as rotating them.
inline void rot(blas_int n, double* x, blas_int incx, double* y, blas_int incy, double c, double s) {
  drot_(&n, x, &incx, y, &incy, &c, &s);
}
inline void rot(blas_int n, float* x, blas_int incx, float* y, blas_int incy, float c, float s) {
  srot_(&n, x, &incx, y, &incy, &c, &s);
}
/// Complex rotation with real cosine and complex sine (LAPACK zrot).
inline void rot(blas_int n, zcomplex* x, blas_int incx, zcomplex* y, blas_int incy, double c, zcomplex s) {
  // The second vector takes conj(s), which keeps the transformation unitary. For a real s it
  // reduces to the real overloads above.
  zrot_(&n, x, &incx, y, &incy, &c, &s);
}

// ---- level 2
inline void gemv(char trans, blas_int m, blas_int n, double alpha, const double* a, blas_int lda,
                 const double* x, blas_int incx, double beta, double* y, blas_int incy) {
  // With beta = 0, y is written without being read, so it may be uninitialized; a NaN already in y
  // does not spread either.
  dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
inline void gemv(char trans, blas_int m, blas_int n, float alpha, const float* a, blas_int lda, const float* x,
                 blas_int incx, float beta, float* y, blas_int incy) {
  sgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
// Pass trans 'C' for A^H x. The conjugation applies to A alone; a conjugated x has to be prepared
// by the caller, for example with lacgv.
inline void gemv(char trans, blas_int m, blas_int n, zcomplex alpha, const zcomplex* a, blas_int lda,
                 const zcomplex* x, blas_int incx, zcomplex beta, zcomplex* y, blas_int incy) {
  zgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
inline void gemv(char trans, blas_int m, blas_int n, ccomplex alpha, const ccomplex* a, blas_int lda,
                 const ccomplex* x, blas_int incx, ccomplex beta, ccomplex* y, blas_int incy) {
  cgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}

/// Unconjugated rank-1 update a += alpha x y^T (dger / zgeru).
inline void geru(blas_int m, blas_int n, double alpha, const double* x, blas_int incx, const double* y,
                 blas_int incy, double* a, blas_int lda) {
  // Matrices are stored by columns: entry (i, j), counted from 0, is a[i + j * lda]. With lda = 4,
  // entry (1, 2) is a[9]. lda may exceed m, which is how a block inside a larger front is updated.
  dger_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}
inline void geru(blas_int m, blas_int n, float alpha, const float* x, blas_int incx, const float* y,
                 blas_int incy, float* a, blas_int lda) {
  sger_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}
// The common name geru lets templates ask for the unconjugated update in each of the four types;
// for the real types it is the ordinary ger.
inline void geru(blas_int m, blas_int n, zcomplex alpha, const zcomplex* x, blas_int incx, const zcomplex* y,
                 blas_int incy, zcomplex* a, blas_int lda) {
  zgeru_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}
inline void geru(blas_int m, blas_int n, ccomplex alpha, const ccomplex* x, blas_int incx, const ccomplex* y,
                 blas_int incy, ccomplex* a, blas_int lda) {
  cgeru_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}
/// The real rank-1 update under its BLAS name.
template <class R>
inline void ger(blas_int m, blas_int n, R alpha, const R* x, blas_int incx, const R* y, blas_int incy, R* a,
                blas_int lda) {
  // R is deduced from alpha and from the three pointers together, so they must agree: a double
  // literal with float arrays does not compile here, although geru would accept it.
  geru(m, n, alpha, x, incx, y, incy, a, lda);
}
/// Conjugated rank-1 update a += alpha x y^H.
inline void gerc(blas_int m, blas_int n, zcomplex alpha, const zcomplex* x, blas_int incx, const zcomplex* y,
                 blas_int incy, zcomplex* a, blas_int lda) {
  zgerc_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}

/// Symmetric (never conjugated) rank-1 update a += alpha x x^T.
inline void syr(char uplo, blas_int n, double alpha, const double* x, blas_int incx, double* a, blas_int lda) {
  // Passing the same x on both sides is implied, so the result is symmetric and one triangle of a
  // is written.
  dsyr_(&uplo, &n, &alpha, x, &incx, a, &lda, 1);
}
inline void syr(char uplo, blas_int n, float alpha, const float* x, blas_int incx, float* a, blas_int lda) {
  ssyr_(&uplo, &n, &alpha, x, &incx, a, &lda, 1);
}
// The complex forms go to LAPACK, because BLAS has no complex syr. Do not replace them by her: x
// x^T and x x^H differ as soon as x has an imaginary part. For x = (i) they are -1 and 1.
inline void syr(char uplo, blas_int n, zcomplex alpha, const zcomplex* x, blas_int incx, zcomplex* a,
                blas_int lda) {
  zsyr_(&uplo, &n, &alpha, x, &incx, a, &lda, 1);
}
inline void syr(char uplo, blas_int n, ccomplex alpha, const ccomplex* x, blas_int incx, ccomplex* a,
                blas_int lda) {
  csyr_(&uplo, &n, &alpha, x, &incx, a, &lda, 1);
}
/// Hermitian rank-1 update a += alpha x x^H, alpha real.
inline void her(char uplo, blas_int n, double alpha, const zcomplex* x, blas_int incx, zcomplex* a,
                blas_int lda) {
  // alpha is a double, so a complex factor is refused by the compiler instead of losing its
  // imaginary part.
  zher_(&uplo, &n, &alpha, x, &incx, a, &lda, 1);
}
inline void her(char uplo, blas_int n, float alpha, const ccomplex* x, blas_int incx, ccomplex* a,
                blas_int lda) {
  cher_(&uplo, &n, &alpha, x, &incx, a, &lda, 1);
}

inline void trsv(char uplo, char trans, char diag, blas_int n, const double* a, blas_int lda, double* x,
                 blas_int incx) {
  // The three lengths are for uplo, trans and diag. uplo names the triangle as it is stored,
  // before trans is applied: 'L' with 'T' solves with an upper triangular L^T.
  dtrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}
inline void trsv(char uplo, char trans, char diag, blas_int n, const float* a, blas_int lda, float* x,
                 blas_int incx) {
  strsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}
// For a backward solve the letter follows the factorization: 'T' for L D L^T of a complex
// symmetric matrix, 'C' for L L^H or L D L^H of a Hermitian one.
inline void trsv(char uplo, char trans, char diag, blas_int n, const zcomplex* a, blas_int lda, zcomplex* x,
                 blas_int incx) {
  ztrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}
inline void trsv(char uplo, char trans, char diag, blas_int n, const ccomplex* a, blas_int lda, ccomplex* x,
                 blas_int incx) {
  ctrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}

// ---- level 3
inline void gemm(char ta, char tb, blas_int m, blas_int n, blas_int k, double alpha, const double* a,
                 blas_int lda, const double* b, blas_int ldb, double beta, double* c, blas_int ldc) {
  // C must not overlap A or B, as it is written while they are still being read. The dd overload
  // of the double-double header has the same argument order, so the pointer types pick between the
  // two.
  dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void gemm(char ta, char tb, blas_int m, blas_int n, blas_int k, float alpha, const float* a,
                 blas_int lda, const float* b, blas_int ldb, float beta, float* c, blas_int ldc) {
  sgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
// ta and tb are independent, so A B^T and A B^H differ by the one letter tb ('T' or 'C').
inline void gemm(char ta, char tb, blas_int m, blas_int n, blas_int k, zcomplex alpha, const zcomplex* a,
                 blas_int lda, const zcomplex* b, blas_int ldb, zcomplex beta, zcomplex* c, blas_int ldc) {
  zgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void gemm(char ta, char tb, blas_int m, blas_int n, blas_int k, ccomplex alpha, const ccomplex* a,
                 blas_int lda, const ccomplex* b, blas_int ldb, ccomplex beta, ccomplex* c, blas_int ldc) {
  cgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// Side 'L' solves op(A) X = alpha B, and side 'R' solves X op(A) = alpha B; X replaces B. Example
// for 'R', 'L', 'N', 'N': A = [[2, 0], [1, 4]] and B = [4 8] give x2 = 8 / 4 = 2, then x1 = (4 - 2
// * 1) / 2 = 1.
inline void trsm(char side, char uplo, char transa, char diag, blas_int m, blas_int n, double alpha,
                 const double* a, blas_int lda, double* b, blas_int ldb) {
  dtrsm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline void trsm(char side, char uplo, char transa, char diag, blas_int m, blas_int n, float alpha,
                 const float* a, blas_int lda, float* b, blas_int ldb) {
  strsm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
// These overloads take any valid letters at run time, while the dd trsm takes just 'R', 'L', 'N'
// with constants known at compile time. A template that serves dd too must keep to that form.
inline void trsm(char side, char uplo, char transa, char diag, blas_int m, blas_int n, zcomplex alpha,
                 const zcomplex* a, blas_int lda, zcomplex* b, blas_int ldb) {
  ztrsm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline void trsm(char side, char uplo, char transa, char diag, blas_int m, blas_int n, ccomplex alpha,
                 const ccomplex* a, blas_int lda, ccomplex* b, blas_int ldb) {
  ctrsm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}

// Undoes trsm with the same letters and alpha = 1: with side 'R' and A = [[2, 0], [1, 4]], B = [1
// 2] becomes [1 * 2 + 2 * 1, 2 * 4] = [4 8].
inline void trmm(char side, char uplo, char transa, char diag, blas_int m, blas_int n, double alpha,
                 const double* a, blas_int lda, double* b, blas_int ldb) {
  dtrmm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline void trmm(char side, char uplo, char transa, char diag, blas_int m, blas_int n, float alpha,
                 const float* a, blas_int lda, float* b, blas_int ldb) {
  strmm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline void trmm(char side, char uplo, char transa, char diag, blas_int m, blas_int n, zcomplex alpha,
                 const zcomplex* a, blas_int lda, zcomplex* b, blas_int ldb) {
  ztrmm_(&side, &uplo, &transa, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}

/// c := alpha a a^T + beta c (symmetric, never conjugated).
inline void syrk(char uplo, char trans, blas_int n, blas_int k, double alpha, const double* a, blas_int lda,
                 double beta, double* c, blas_int ldc) {
  // With trans 'T' the product is a^T a instead, and k is then the number of rows of a.
  dsyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
inline void syrk(char uplo, char trans, blas_int n, blas_int k, float alpha, const float* a, blas_int lda,
                 float beta, float* c, blas_int ldc) {
  ssyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
// alpha and beta may be complex here, since any complex multiple of a symmetric matrix is still
// symmetric.
inline void syrk(char uplo, char trans, blas_int n, blas_int k, zcomplex alpha, const zcomplex* a,
                 blas_int lda, zcomplex beta, zcomplex* c, blas_int ldc) {
  zsyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
/// c := alpha a a^H + beta c, alpha and beta real.
inline void herk(char uplo, char trans, blas_int n, blas_int k, double alpha, const zcomplex* a, blas_int lda,
                 double beta, zcomplex* c, blas_int ldc) {
  // The letter for the other product a^H a is 'C', so a template cannot pass one trans letter to
  // both syrk and herk.
  zherk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
// beta scales a triangle that is taken as Hermitian, so the imaginary parts on the diagonal of c
// are treated as zero and come back as zero.
inline void herk(char uplo, char trans, blas_int n, blas_int k, float alpha, const ccomplex* a, blas_int lda,
                 float beta, ccomplex* c, blas_int ldc) {
  cherk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}

// Computes c := alpha a b^T + alpha b a^T + beta c on one triangle. The overloads cover double and
// float, so a complex instantiation fails to compile.
inline void syr2k(char uplo, char trans, blas_int n, blas_int k, double alpha, const double* a, blas_int lda,
                  const double* b, blas_int ldb, double beta, double* c, blas_int ldc) {
  dsyr2k_(&uplo, &trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void syr2k(char uplo, char trans, blas_int n, blas_int k, float alpha, const float* a, blas_int lda,
                  const float* b, blas_int ldb, float beta, float* c, blas_int ldc) {
  ssyr2k_(&uplo, &trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// ---- LAPACK
inline void getrf(blas_int m, blas_int n, double* a, blas_int lda, blas_int* ipiv, blas_int& info) {
  // info is an output reference, and this wrapper does not act on it. A value k > 0 says that
  // U(k,k) is exactly zero: the factorization was still completed, but a solve with it would
  // divide by zero.
  dgetrf_(&m, &n, a, &lda, ipiv, &info);
}
inline void getrf(blas_int m, blas_int n, float* a, blas_int lda, blas_int* ipiv, blas_int& info) {
  sgetrf_(&m, &n, a, &lda, ipiv, &info);
}
inline void getrf(blas_int m, blas_int n, zcomplex* a, blas_int lda, blas_int* ipiv, blas_int& info) {
  zgetrf_(&m, &n, a, &lda, ipiv, &info);
}
inline void getrf(blas_int m, blas_int n, ccomplex* a, blas_int lda, blas_int* ipiv, blas_int& info) {
  cgetrf_(&m, &n, a, &lda, ipiv, &info);
}

// info reports bad arguments here and says nothing of a singular U, so the info of getrf has to be
// tested before this call.
inline void getrs(char trans, blas_int n, blas_int nrhs, const double* a, blas_int lda, const blas_int* ipiv,
                  double* b, blas_int ldb, blas_int& info) {
  dgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
}
inline void getrs(char trans, blas_int n, blas_int nrhs, const float* a, blas_int lda, const blas_int* ipiv,
                  float* b, blas_int ldb, blas_int& info) {
  sgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
}
// There is no ccomplex overload to match the one of getrf, so a single-precision complex factor
// cannot be solved through this name.
inline void getrs(char trans, blas_int n, blas_int nrhs, const zcomplex* a, blas_int lda, const blas_int* ipiv,
                  zcomplex* b, blas_int ldb, blas_int& info) {
  zgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
}

// Example: [[1, 2], [2, 1]] passes the first pivot, then the second is 1 - 2 * 2 = -3, so info =
// 2. The test for info > 0 thus serves as a test for positive definiteness.
inline void potrf(char uplo, blas_int n, double* a, blas_int lda, blas_int& info) {
  dpotrf_(&uplo, &n, a, &lda, &info, 1);
}
inline void potrf(char uplo, blas_int n, float* a, blas_int lda, blas_int& info) {
  spotrf_(&uplo, &n, a, &lda, &info, 1);
}
// The matrix is taken as Hermitian and the factor is L L^H or U^H U; a complex symmetric matrix
// does not fit this routine.
inline void potrf(char uplo, blas_int n, zcomplex* a, blas_int lda, blas_int& info) {
  zpotrf_(&uplo, &n, a, &lda, &info, 1);
}

// The inverse overwrites the triangle in place, and the opposite triangle is not referenced, so
// another factor may be stored there.
inline void trtri(char uplo, char diag, blas_int n, double* a, blas_int lda, blas_int& info) {
  dtrtri_(&uplo, &diag, &n, a, &lda, &info, 1, 1);
}
inline void trtri(char uplo, char diag, blas_int n, float* a, blas_int lda, blas_int& info) {
  strtri_(&uplo, &diag, &n, a, &lda, &info, 1, 1);
}
inline void trtri(char uplo, char diag, blas_int n, zcomplex* a, blas_int lda, blas_int& info) {
  ztrtri_(&uplo, &diag, &n, a, &lda, &info, 1, 1);
}

/// Inverse of a symmetric (complex: not Hermitian) Bunch-Kaufman factor,
/// blocked; lwork = -1 queries the work size into work[0].
inline void sytri2(char uplo, blas_int n, double* a, blas_int lda, const blas_int* ipiv, double* work,
                   blas_int lwork, blas_int& info) {
  // The order is sytrf, then this call with the same uplo and the untouched ipiv. In a query
  // (lwork = -1) the size comes back as a floating-point number in work[0] and has to be converted
  // to an integer.
  dsytri2_(&uplo, &n, a, &lda, ipiv, work, &lwork, &info, 1);
}
// In a query the size is the real part of work[0]. work is counted in zcomplex entries, not in
// doubles.
inline void sytri2(char uplo, blas_int n, zcomplex* a, blas_int lda, const blas_int* ipiv, zcomplex* work,
                   blas_int lwork, blas_int& info) {
  zsytri2_(&uplo, &n, a, &lda, ipiv, work, &lwork, &info, 1);
}

// Step i exchanges row i with row ipiv(i), in order. Example with k1 = 1, k2 = 2, ipiv = 3 3: rows
// (a, b, c) become (c, b, a), then (c, a, b). incx = -1 runs the steps backwards and restores (a,
// b, c).
inline void laswp(blas_int n, double* a, blas_int lda, blas_int k1, blas_int k2, const blas_int* ipiv,
                  blas_int incx) {
  dlaswp_(&n, a, &lda, &k1, &k2, ipiv, &incx);
}
inline void laswp(blas_int n, float* a, blas_int lda, blas_int k1, blas_int k2, const blas_int* ipiv,
                  blas_int incx) {
  slaswp_(&n, a, &lda, &k1, &k2, ipiv, &incx);
}
inline void laswp(blas_int n, zcomplex* a, blas_int lda, blas_int k1, blas_int k2, const blas_int* ipiv,
                  blas_int incx) {
  zlaswp_(&n, a, &lda, &k1, &k2, ipiv, &incx);
}
inline void laswp(blas_int n, ccomplex* a, blas_int lda, blas_int k1, blas_int k2, const blas_int* ipiv,
                  blas_int incx) {
  claswp_(&n, a, &lda, &k1, &k2, ipiv, &incx);
}

// The dd overload accepts the letter 'A' alone and checks it at compile time, so templates shared
// with it can copy whole blocks but not triangles.
inline void lacpy(char uplo, blas_int m, blas_int n, const double* a, blas_int lda, double* b, blas_int ldb) {
  dlacpy_(&uplo, &m, &n, a, &lda, b, &ldb, 1);
}
inline void lacpy(char uplo, blas_int m, blas_int n, const float* a, blas_int lda, float* b, blas_int ldb) {
  slacpy_(&uplo, &m, &n, a, &lda, b, &ldb, 1);
}
inline void lacpy(char uplo, blas_int m, blas_int n, const zcomplex* a, blas_int lda, zcomplex* b,
                  blas_int ldb) {
  zlacpy_(&uplo, &m, &n, a, &lda, b, &ldb, 1);
}

/// Conjugates n complex entries in place (stride incx).
inline void lacgv(blas_int n, zcomplex* x, blas_int incx) { zlacgv_(&n, x, &incx); }
// The overloads are for complex entries only, so a template that also serves real types has to
// skip the call for them.
inline void lacgv(blas_int n, ccomplex* x, blas_int incx) { clacgv_(&n, x, &incx); }

/// Eigen-decomposition of the Hermitian 2x2 matrix [[a, b], [conj(b), c]]:
/// rt1 the eigenvalue of larger magnitude, (cs1, sn1) its unit eigenvector.
inline void laev2(zcomplex a, zcomplex b, zcomplex c, double& rt1, double& rt2, double& cs1, zcomplex& sn1) {
  // The imaginary parts of a and c are ignored, as the diagonal of a Hermitian matrix is real. The
  // real routine is run with |b| and its sine is then multiplied by the phase of conj(b).
  zlaev2_(&a, &b, &c, &rt1, &rt2, &cs1, &sn1);
}
// Example: [[2, 1], [1, 2]] gives rt1 = 3, rt2 = 1 and cs1 = sn1 = 0.7071, the vector (1, 1)
// scaled to length 1. The second eigenvector is (-sn1, cs1).
inline void laev2(double a, double b, double c, double& rt1, double& rt2, double& cs1, double& sn1) {
  dlaev2_(&a, &b, &c, &rt1, &rt2, &cs1, &sn1);
}

/// Reports an invalid argument at position pos of the routine `name`
/// (upper case, as LAPACK names routines) through xerbla_.
inline void report_argument_error(const char* name, blas_int pos) {
  // The hidden length is the true length of name, which must therefore be a null-terminated
  // string. Some xerbla_ versions stop the program and others print and return, so the caller
  // should leave its routine itself after this call.
  xerbla_(name, &pos, std::strlen(name));
}

}  // namespace velquor::blas
#include "common/blas_double_double.hpp"
