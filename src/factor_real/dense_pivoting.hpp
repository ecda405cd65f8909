// Shared vocabulary of the dense pivoting kernels (Bunch-Kaufman LDL^T,
// diagonal pivoting, complete pivoting) of every arithmetic.
//
// A dense block is column-major with a leading dimension and 1-based indices
// in the kernels' own code, as in the pivot records they write: entry (i, j)
// of a block with leading dimension ld sits at p[(i-1) + (j-1) * ld].
#pragma once

#include <cstddef>
#include <cstdint>

namespace velquor {

/// Running counters of the dense pivoting kernels. A kernel only adds to
/// them; the supernodal factorizations clear them once and pass the same
/// counters (or one set per thread, merged afterwards) for every block.
struct PivotStats {
  std::int32_t npert = 0;  ///< pivots replaced by the perturbation rule
  std::int32_t npos = 0;   ///< positive eigenvalues of D (real kernels)
  std::int32_t nneg = 0;   ///< negative eigenvalues of D (real kernels)
  double logdet = 0.0;     ///< sum of log|det| of the pivot blocks (det forms)
};

/// 1-based view of a column-major block.
template <class T>
struct ColMajor {
  T* base;
  std::ptrdiff_t ld;

  T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const { return base[(i - 1) + (j - 1) * ld]; }
  T* at(std::ptrdiff_t i, std::ptrdiff_t j) const { return base + (i - 1) + (j - 1) * ld; }
};

template <class T>
inline ColMajor<T> col_major(T* base, std::int32_t ld) {
  return ColMajor<T>{base, static_cast<std::ptrdiff_t>(ld)};
}

}  // namespace velquor
