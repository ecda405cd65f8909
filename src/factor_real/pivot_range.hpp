// The smallest and largest pivot of a finished factor, read from its
// diagonal blocks after the factorization: what the solves divide by.
//
//   LDL^T   |d| of each 1x1 pivot of D; for each 2x2 block B of a
//           Bunch-Kaufman factor both of its singular values, estimated as
//           ||B||_F and |det B| / ||B||_F (within a factor sqrt 2)
//   LL^T    l_cc^2, the pivot of the elimination
//   LU      |u_cc|
//
// A factor whose smallest pivot is far below its largest (below the square
// root of the machine epsilon of the factor's precision times it) solves with
// a matrix that is singular or nearly so to working precision, whether or
// not the factorization perturbed that pivot: its solutions are checked by
// their residual like those of a perturbed factor.
#pragma once

#include "common/factor_records.hpp"

namespace velquor {

struct PivotRange {
  double smallest = 0.0;  ///< 0 when no column was factored
  double largest = 0.0;
};

/// The pivots of columns 1 .. n - sf.schur of the factor f (T the factor's
/// scalar: double, float or std::complex<double>); `lu` for the LU kinds,
/// `hermitian` for an LDL^H factor (a real D, conjugated 2x2 blocks).
template <class T>
PivotRange pivot_range(const SymbolicFactor& sf, const NumericFactor<T>& f, bool lu, bool hermitian);

/// Whether a factor with these pivots has one below sqrt(eps) times the
/// largest, eps the machine epsilon of the factor's precision.
bool has_tiny_pivot(const PivotRange& r, Precision precision);

}  // namespace velquor
