// The one runtime switch of the numerical factorization: (MatrixKind,
// precision) picks the template instance of the kernel family, and the
// pivot threshold rules every instance shares.
//
// Every instance serves the public path: the real types in double and in
// single precision, the complex symmetric, Hermitian and LU types in
// double precision.  A request that no instance serves (records missing, a
// complex or Cholesky factor in single precision, a Hermitian LU) ends in
// Status::kernel_unavailable, never in a "successful" call that leaves the
// factor unwritten.
#pragma once

#include <cstdint>

#include "common/index_types.hpp"
#include "common/factor_records.hpp"
#include "common/matrix_kind.hpp"
#include "common/status.hpp"

namespace velquor {

/// eps = 10^-|k| for iparam(10) = k (computed through ln 10), 0 for k = 0.
double pivot_threshold(i32 iparam10);

/// Largest magnitude of the stored off-diagonal entries of a real CSR
/// matrix (1-based), NaN values skipped; 0 when there are none.
double maxnorm_a(i32 n, const i32* ia, const i32* ja, const double* a);

/// The same for complex values ((re, im) pairs): the largest modulus.
double maxnorm_a_complex(i32 n, const i32* ia, const i32* ja, const double* a);

/// The largest magnitude of the off-diagonal entries s_i |a_ij| s_j of the
/// symmetrically scaled matrix (s by the 1-based unknown), real values, or
/// complex ones as (re, im) pairs; NaN values skipped.
double maxnorm_scaled(i32 n, const i32* ia, const i32* ja, const double* a, bool complex_values, const double* s);

/// The threshold of the symmetric indefinite types scaled by the matrix:
/// eps / sqrt(F) for F >= 1, eps * sqrt(F) for 0 < F < 1, eps for F = 0.
double scaled_threshold(double eps, double offdiag_max);

/// The replacement of a float factor for an eps that counts as 0: 2^-12,
/// the square root of float's unit roundoff.  A replaced pivot d makes
/// multipliers of size 1/d, and the factor's rounding grows with them: the
/// 1e-8 of the dense float kernels leaves a float factor with relative
/// errors of order 1 (no refinement recovers from that), while 2^-12
/// balances that growth against the size of the perturbation, as 1e-8 does
/// in double.
inline constexpr float float_factor_replacement = 0x1p-12f;

/// Threshold and replacement of the float factor of the mixed-precision
/// mode for the caller's eps (10^-|iparam(10)|, 0 for none) and the largest
/// off-diagonal modulus F the symmetric indefinite types scale it by (0: no
/// scaling).  The caller's eps decides, by the float kernels' rule, whether
/// it counts as 0 (at most 5e-8); the matrix scaling then applies alike to
/// what the kernels use: threshold 0 and the replacement
/// float_factor_replacement scaled like the threshold (unscaled for eps =
/// 0, which is never scaled), or the scaled eps rounded to float for both.
void float_factor_threshold(double eps, double offdiag_max, float& threshold, float& replacement);

/// One numerical factorization, as the interface layer hands it over.
struct FactorRequest {
  MatrixKind kind;
  Precision precision = Precision::double_precision;
  const SymbolicFactor* symbolic = nullptr;
  FactorWork* work = nullptr;
  const FactorRecord* factor = nullptr;
  const void* values = nullptr;    ///< the caller's a: doubles, or (re, im) pairs
  const i32* ja = nullptr;
  const double* scale = nullptr;   ///< column factors 1..n, row factors n+1..2n
  bool scaled = false;
  FactorOptions options;
  i32 threads = 1;                 ///< the caller's thread count
};

/// The team a factorization with the symbolic factor `sf` runs on a call
/// of `threads` threads: at most the work slices of the analysis, and no
/// more than its tree feeds (useful_threads, schedule/schedule.hpp).  The
/// partitioned LDL^T mode runs on the slices' team instead.
i32 factor_team(const SymbolicFactor& sf, i32 threads);

/// Factors with the instance of (kind, precision).  The factor values are
/// written in place; the counts go to `info`.
Status factorize(const FactorRequest& r, FactorInfo& info);

}  // namespace velquor
