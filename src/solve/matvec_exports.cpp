// By-reference entries of the products, residuals and refinement copies:
// they decode the positional arguments and call the typed kernels.  Complex
// arrays arrive as (real, imaginary) pairs of doubles.
#include <complex>

#include "common/entry_guard.hpp"
#include "solve/matvec.hpp"

namespace {

using velquor::ParGate;
using zc = std::complex<double>;
using i32 = std::int32_t;

// Reads two consecutive integers, the thread count and then the size threshold, so par_gate must
// point to at least two: {8, 1000} gives threads 8 and threshold 1000.
ParGate gate_of(const i32* par_gate) { return ParGate{par_gate[0], par_gate[1]}; }

// Relies on std::complex<double> being laid out as two adjacent doubles: complex element k is
// p[2k], p[2k + 1]. Nothing is copied.
const zc* as_complex(const double* p) { return reinterpret_cast<const zc*>(p); }
// The overload for writable arrays, so that the kernels store straight into the caller's memory.
zc* as_complex(double* p) { return reinterpret_cast<zc*>(p); }

}  // namespace

extern "C" {

// There is no status argument: an exception from the decoding or the kernel goes to the handler
// after the body.
VELQUOR_EXPORT void amuxy_velquor_(const i32* trans, const i32* n, const i32* nb, const i32* matrix_type,
                                   const i32* par_gate, const i32* ia, const i32* ja, const double* a, const double* x,
                                   double* y, double* work) try {
  // Only pointers are stored, so ia, ja and a must stay valid until the kernel returns.
  const auto A = velquor::csr_ref<double>(*matrix_type, *n, ia, ja, a);
  // Vector k (from 0) starts at x + k * n and y + k * n: with n = 100 the third begins at offset
  // 200.
  velquor::amuxy<double>(*trans, *nb, gate_of(par_gate), A, x, y, work);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_amuxy_velquor_(const i32* trans, const i32* n, const i32* nb, const i32* matrix_type,
                                     const i32* par_gate, const i32* ia, const i32* ja, const double* a,
                                     const double* x, double* y, double* work) try {
  // The type decides the mirror here: a stored a_12 = 1+2i stands for a_21 = 1-2i under type 4,
  // but for 1+2i under type 6.
  const auto A = velquor::csr_ref<zc>(*matrix_type, *n, ia, ja, as_complex(a));
  // The work size counts complex values: 3 vectors on a team of 4 threads can need 12 of them,
  // which is 24 doubles.
  velquor::amuxy<zc>(*trans, *nb, gate_of(par_gate), A, as_complex(x), as_complex(y), as_complex(work));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void amuxy_res_velquor_(const i32* trans, const i32* n, const i32* nb, const i32* matrix_type,
                                       const i32* par_gate, const i32* ia, const i32* ja, const double* a,
                                       const double* x, double* r, double* work, const double* b, double* rwork,
                                       double* sum) try {
  // The storage kind chosen here also decides whether the residual needs rwork.
  const auto A = velquor::csr_ref<double>(*matrix_type, *n, ia, ja, a);
  *sum = velquor::amuxy_res<double>(*trans, *nb, gate_of(par_gate), A, x, r, work, b, rwork);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_amuxy_res_velquor_(const i32* trans, const i32* n, const i32* nb, const i32* matrix_type,
                                         const i32* par_gate, const i32* ia, const i32* ja, const double* a,
                                         const double* x, double* r, double* work, const double* b, double* rwork,
                                         double* sum) try {
  // For mirrored storage rwork must hold 2 * n * nb doubles. The sum stays one real double: an
  // entry 3+4i adds 5.
  const auto A = velquor::csr_ref<zc>(*matrix_type, *n, ia, ja, as_complex(a));
  *sum = velquor::amuxy_res<zc>(*trans, *nb, gate_of(par_gate), A, as_complex(x), as_complex(r),
                                as_complex(work), as_complex(b), as_complex(rwork));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void conv8_16_(const i32* n, const double* src, double* dst) try {
  // Both sides are plain doubles, so the copy neither widens nor rounds a value.
  velquor::refinement_copy<double>(*n, src, dst);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void conv16_8_(const i32* n, const double* src, double* dst) try {
  // The same copy as conv8_16_; only the argument order sets the direction.
  velquor::refinement_copy<double>(*n, src, dst);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_conv16_32_(const i32* n, const double* src, double* dst) try {
  // n counts complex values: n = 3 moves 6 doubles.
  velquor::refinement_copy<zc>(*n, as_complex(src), as_complex(dst));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_conv32_16_(const i32* n, const double* src, double* dst) try {
  // Here too n is the complex count; passing the number of doubles would run past the end of both
  // arrays.
  velquor::refinement_copy<zc>(*n, as_complex(src), as_complex(dst));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void sum8_16_(const i32* n, const double* dx, double* x, double* sum) try {
  *sum = velquor::add_correction<double>(*n, dx, x);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_sum16_32_(const i32* n, const double* dx, double* x, double* sum) try {
  *sum = velquor::add_correction<zc>(*n, as_complex(dx), as_complex(x));
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
