// Residual entry: y = A x, ||b||_2 and ||A x - b||_2 without a handle.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>

#include "common/matrix_kind.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

namespace {

/// The pattern can be walked without leaving the caller's arrays: ia(1) = 1,
/// row starts non-decreasing, every column index in 1..n.  Duplicates and
/// unsorted rows are allowed (they simply add up).
bool pattern_in_bounds(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja) {
  if (ia[0] != 1) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (ia[i + 1] < ia[i]) return false;
  for (std::int32_t k = 0; k < ia[n] - 1; ++k)
    if (ja[k] < 1 || ja[k] > n) return false;
  return true;
}

/// y = A x for the compressed-row matrix; with symmetric storage every
/// off-diagonal entry also stands for its mirror.  A row's diagonal is
/// recognised by its column index wherever it is stored.  A pattern that
/// would lead outside the arrays (or a missing array) leaves y untouched and
/// sets both norms to -1.
template <class S>
void residual_worker(std::int32_t type, std::int32_t n, const S* a, const std::int32_t* ia,
                     const std::int32_t* ja, const S* b, const S* x, S* y, double& norm_res,
                     double& norm_b) {
  norm_res = 0.0;
  norm_b = 0.0;
  if (n <= 0) return;
  if (a == nullptr || ia == nullptr || ja == nullptr || b == nullptr || x == nullptr ||
      y == nullptr || !pattern_in_bounds(n, ia, ja)) {
    norm_res = -1.0;
    norm_b = -1.0;
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) y[i] = S(0);
  // Stored triangle mirrored for the symmetric types; the Hermitian ones
  // (4, -4) are multiplied as stored.
  const MatrixKind kind = decode_matrix_type(type);
  const bool symmetric = kind.upper_triangle() && kind.structure == Structure::symmetric;
  for (std::int32_t i = 0; i < n; ++i) {
    S d = S(0);
    for (std::int32_t k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
      const std::int32_t j = ja[k] - 1;
      if (symmetric && j != i) {
        y[j] += a[k] * x[i];
      }
      d += a[k] * x[j];
    }
    y[i] += d;
  }
  double sb = 0.0, sr = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    sb += std::norm(b[i]);
    sr += std::norm(y[i] - b[i]);
  }
  norm_b = std::sqrt(sb);
  norm_res = std::sqrt(sr);
}

}  // namespace
}  // namespace velquor

extern "C" {

VELQUOR_EXPORT void velquor_residual_r_(const std::int32_t* type, const std::int32_t* n, const double* a,
                                        const std::int32_t* ia, const std::int32_t* ja, const double* b,
                                        const double* x, double* y, double* norm_res, double* norm_b) try {
  velquor::residual_worker<double>(*type, *n, a, ia, ja, b, x, y, *norm_res, *norm_b);
} VELQUOR_CATCH(velquor::fail_residual(norm_b, norm_res))

VELQUOR_EXPORT void velquor_residual_c_(const std::int32_t* type, const std::int32_t* n, const double* a,
                                        const std::int32_t* ia, const std::int32_t* ja, const double* b,
                                        const double* x, double* y, double* norm_res, double* norm_b) try {
  using C = std::complex<double>;
  velquor::residual_worker<C>(*type, *n, reinterpret_cast<const C*>(a), ia, ja,
                              reinterpret_cast<const C*>(b), reinterpret_cast<const C*>(x),
                              reinterpret_cast<C*>(y), *norm_res, *norm_b);
} VELQUOR_CATCH(velquor::fail_residual(norm_b, norm_res))

// An unsupported type prints its message and returns with y untouched and
// both norms set to -1 (the caller's process is not ended).
VELQUOR_EXPORT void velquor_residual_f_(const std::int32_t* type, const std::int32_t* n, double* a, std::int32_t* ia,
                                        std::int32_t* ja, double* b, double* x, double* y, double* norm_b,
                                        double* norm_res) try {
  *norm_b = 0.0;
  *norm_res = 0.0;
  switch (*type) {
    case 2: case -2: case 11:
      velquor_residual_r_(type, n, a, ia, ja, b, x, y, norm_res, norm_b);
      break;
    case 6: case 13:
      velquor_residual_c_(type, n, a, ia, ja, b, x, y, norm_res, norm_b);
      break;
    default:
      std::printf(" [VELQUOR] This option is not yet available\n");
      std::fflush(stdout);
      *norm_b = -1.0;
      *norm_res = -1.0;
      break;
  }
} VELQUOR_CATCH(velquor::fail_residual(norm_b, norm_res))

}  // extern "C"
