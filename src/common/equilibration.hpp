// Equilibration of a sparse matrix by powers of two: row factors r and
// column factors c such that every row and every column of R op(A) C holds
// its largest entry between 1/2 and 2 (within a few sweeps; rows and columns
// without a nonzero entry keep the factor 1).  The sweeps scale each row and
// each column at once by the power of two nearest to the inverse square
// root of its largest scaled entry, so that after the first one no scaled
// entry exceeds 2 in modulus; they stop once every row and column is within
// the band, or after `max_sweeps`.
//
// Units of measurement do not matter: the factors are powers of two, every
// product with them is exact, and a matrix whose rows and columns were
// themselves scaled by powers of two reaches scaled entries within the same
// band.  This is the scale in which the solves judge the growth of a factor
// and the condition of A (the units of a well-conditioned matrix never make
// it look ill-conditioned).
//
// The symmetric form (mirrored storage, or `symmetric`) keeps r = c, so
// that D A D stays symmetric.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"

namespace velquor {

struct Equilibration {
  std::vector<double> row;  ///< n factors, powers of two
  std::vector<double> col;  ///< n factors, powers of two (equal to row for the symmetric form)
};

namespace equilibration_detail {

/// The power of two nearest to 1/sqrt(m) for a positive finite m outside
/// the band [1/2, 2]; 1 for a row already within it (or without entries).
inline double inverse_root_power(double m) {
  if (!(m > 0.0) || !std::isfinite(m) || (m >= 0.5 && m <= 2.0)) return 1.0;
  return std::ldexp(1.0, -static_cast<int>(std::lround(0.5 * std::log2(m))));
}

inline bool within_band(double m) { return !(m > 0.0) || !std::isfinite(m) || (m >= 0.5 && m <= 2.0); }

}  // namespace equilibration_detail

/// The equilibration of op(A) (op(A) = A^T with `transposed`; mirrored
/// storage is symmetric whatever `transposed` says).  `symmetric` asks for
/// the symmetric form on general storage too (a numerically symmetric
/// matrix stored in full).
template <class T, class Offset>
Equilibration equilibrate(const SparseRows<T, Offset>& A, bool transposed, bool symmetric = false,
                          int max_sweeps = 20) {
  using namespace equilibration_detail;
  const std::int32_t n = std::max(A.n, std::int32_t{0});
  Equilibration e;
  e.row.assign(static_cast<std::size_t>(n), 1.0);
  e.col.assign(static_cast<std::size_t>(n), 1.0);
  if (n == 0 || A.start == nullptr) return e;
  const bool sym = symmetric || A.mirrored;
  std::vector<double> rmax(static_cast<std::size_t>(n)), cmax(static_cast<std::size_t>(n));
  const double* r = e.row.data();
  const double* c = e.col.data();
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    // Largest scaled entry of each row of op(A), and of each column (the
    // rows of op(A)^T).
    abs_row_terms<true>(A, transposed, [&](const T& v, std::int32_t j) { return magnitude(v) * c[j]; }, rmax.data());
    if (!sym) {
      abs_row_terms<true>(A, !transposed, [&](const T& v, std::int32_t i) { return magnitude(v) * r[i]; },
                          cmax.data());
    }
    bool settled = true;
    for (std::int32_t i = 0; i < n; ++i) {
      rmax[static_cast<std::size_t>(i)] *= r[i];
      if (!within_band(rmax[static_cast<std::size_t>(i)])) settled = false;
      if (!sym) {
        cmax[static_cast<std::size_t>(i)] *= c[i];
        if (!within_band(cmax[static_cast<std::size_t>(i)])) settled = false;
      }
    }
    if (settled) break;
    for (std::int32_t i = 0; i < n; ++i) {
      e.row[static_cast<std::size_t>(i)] *= inverse_root_power(rmax[static_cast<std::size_t>(i)]);
      if (!sym) e.col[static_cast<std::size_t>(i)] *= inverse_root_power(cmax[static_cast<std::size_t>(i)]);
    }
    if (sym) e.col = e.row;
  }
  return e;
}

}  // namespace velquor
