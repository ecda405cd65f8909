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

#include "analysis/analysis_types.hpp"
#include "common/factor_records.hpp"
#include "common/matrix_kind.hpp"
#include "common/status.hpp"

namespace velquor {

/// eps = 10^-|k| for iparam(10) = k (computed through ln 10), 0 for k = 0.
double pivot_threshold(i32 iparam10);

/// Largest magnitude of the stored off-diagonal entries of a real CSR
/// matrix (1-based), NaN values skipped; 0 when there are none.
double maxnorm_a(i32 n, const i32* ia, const i32* ja, const double* a);

/// The threshold of the symmetric indefinite types scaled by the matrix:
/// eps / sqrt(F) for F >= 1, eps * sqrt(F) for 0 < F < 1, eps for F = 0.
double scaled_threshold(double eps, double offdiag_max);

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

/// Factors with the instance of (kind, precision).  The factor values are
/// written in place; the counts go to `info`.
Status factorize(const FactorRequest& r, FactorInfo& info);

}  // namespace velquor
