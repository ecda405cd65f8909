// Sparse matrix-vector products and residuals on the caller's 1-based CSR
// matrix, for `nb` vectors at once, and the copies and corrections of the
// separate solution copy that iterative refinement works on.
//
// Storage kind follows |matrix_type|: odd types store every entry (general
// storage), even types store the upper triangle with the diagonal (mirrored
// storage: an off-diagonal entry a_ic also stands for a_ci, conjugated for
// the Hermitian types +-4).  Vectors lie n apart, vector after vector.
//
// One template family serves double and std::complex<double>; the exported
// adapters at the bottom keep the by-reference argument lists.
#pragma once

#include <complex>
#include <cstdint>

#include "common/matrix_kind.hpp"

namespace velquor {

enum class MatvecStorage { general, mirrored };

/// The caller's matrix as the products read it (1-based ia/ja).
template <class T>
struct CsrRef {
  std::int32_t n = 0;
  const std::int32_t* ia = nullptr;
  const std::int32_t* ja = nullptr;
  const T* a = nullptr;
  MatvecStorage storage = MatvecStorage::general;
  bool conjugate_mirror = false;  // Hermitian types: the mirror of v is conj(v)
};

/// The storage kind and mirror rule of a matrix type.
template <class T>
CsrRef<T> csr_ref(std::int32_t matrix_type, std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                  const T* a) {
  const MatrixKind kind = decode_matrix_type(matrix_type);
  CsrRef<T> m;
  m.n = n;
  m.ia = ia;
  m.ja = ja;
  m.a = a;
  m.storage = kind.upper_triangle() ? MatvecStorage::mirrored : MatvecStorage::general;
  m.conjugate_mirror = kind.hermitian();
  return m;
}

/// The two words of `par_gate`: the caller's thread count T (tested only in
/// nb * T == 1) and the size threshold S of the parallel paths.
struct ParGate {
  std::int32_t threads = 1;
  std::int32_t threshold = 0;
};

enum class MatvecPath { sequential_one, parallel_one, sequential_several, parallel_several };

/// Which kernel a product or residual of nb vectors of length n runs.
MatvecPath matvec_path(std::int32_t n, std::int32_t nb, ParGate gate);

/// y = op(A) x for nb vectors; op(A) = A^T (never conjugated) only for a
/// nonzero `trans` on general storage.  `work` holds nb values per thread of
/// the team (at most gate.threads threads) on the row-parallel several-vector
/// path, nb values on the other several-vector kernels, and is not touched
/// for one vector.
template <class T>
void amuxy(std::int32_t trans, std::int32_t nb, ParGate gate, const CsrRef<T>& A, const T* x, T* y, T* work);

/// r = b - op(A) x for nb vectors; returns the sum of |r| (moduli for complex)
/// over all n * nb entries.  For mirrored storage r is built in `rwork`
/// (n * nb values) and copied into r; `rwork` is untouched for general storage.
template <class T>
double amuxy_res(std::int32_t trans, std::int32_t nb, ParGate gate, const CsrRef<T>& A, const T* x, T* r,
                 T* work, const T* b, T* rwork);

/// dst(i) = src(i) for n values (one parallel region).
template <class T>
void refinement_copy(std::int64_t n, const T* src, T* dst);

/// x(i) += dx(i) for n values; returns the sum of |dx(i)| (moduli for complex).
template <class T>
double add_correction(std::int64_t n, const T* dx, T* x);

}  // namespace velquor

// Exported by-reference entries.  Complex values are (real, imaginary) pairs
// of doubles; every integer is 4 bytes.
extern "C" {
void amuxy_velquor_(const std::int32_t* trans, const std::int32_t* n, const std::int32_t* nb,
                    const std::int32_t* matrix_type, const std::int32_t* par_gate, const std::int32_t* ia,
                    const std::int32_t* ja, const double* a, const double* x, double* y, double* work);
void c_amuxy_velquor_(const std::int32_t* trans, const std::int32_t* n, const std::int32_t* nb,
                      const std::int32_t* matrix_type, const std::int32_t* par_gate, const std::int32_t* ia,
                      const std::int32_t* ja, const double* a, const double* x, double* y, double* work);
void amuxy_res_velquor_(const std::int32_t* trans, const std::int32_t* n, const std::int32_t* nb,
                        const std::int32_t* matrix_type, const std::int32_t* par_gate, const std::int32_t* ia,
                        const std::int32_t* ja, const double* a, const double* x, double* r, double* work,
                        const double* b, double* rwork, double* sum);
void c_amuxy_res_velquor_(const std::int32_t* trans, const std::int32_t* n, const std::int32_t* nb,
                          const std::int32_t* matrix_type, const std::int32_t* par_gate, const std::int32_t* ia,
                          const std::int32_t* ja, const double* a, const double* x, double* r, double* work,
                          const double* b, double* rwork, double* sum);
void conv8_16_(const std::int32_t* n, const double* src, double* dst);
void conv16_8_(const std::int32_t* n, const double* src, double* dst);
void c_conv16_32_(const std::int32_t* n, const double* src, double* dst);
void c_conv32_16_(const std::int32_t* n, const double* src, double* dst);
void sum8_16_(const std::int32_t* n, const double* dx, double* x, double* sum);
void c_sum16_32_(const std::int32_t* n, const double* dx, double* x, double* sum);
}
