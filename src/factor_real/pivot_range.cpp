/*
 * Walks the diagonal blocks supernode by supernode, feeding each pivot's magnitude into a running
 * minimum and maximum held in double whatever the factor's scalar. The factor is only read, so the
 * walk must follow the factorization. The resulting range is then passed to has_tiny_pivot, which
 * compares its two ends.
 */
#include "factor_real/pivot_range.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "common/scalar_traits.hpp"

namespace velquor {

namespace {

template <class T>
double magnitude(const T& v) {
  if constexpr (is_complex_v<T>) {
    return std::abs(std::complex<double>(v));
  } else {
    return std::fabs(static_cast<double>(v));
  }
}

}  // namespace

template <class T>
PivotRange pivot_range(const SymbolicFactor& sf, const NumericFactor<T>& f, bool lu, bool hermitian) {
  PivotRange range;
  if (f.lnz == nullptr || sf.xsuper == nullptr || sf.xlnz == nullptr) return range;
  // Columns are 1-based: with n = 10 and schur = 3 the last one read is 7, and a supernode of
  // columns 6..9 gives w = 2.
  const i32 last_factored = sf.n - std::max(sf.schur, 0);
  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  const auto take = [&](double p) {
    smallest = std::min(smallest, p);
    largest = std::max(largest, p);
  };
  const bool cholesky = !lu && f.pivot_kind == PivotKind::cholesky;
  const bool blocks = !lu && f.pivot_kind == PivotKind::bunch_kaufman && f.pivot != nullptr;
  for (i32 J = 1; J <= sf.nsuper; ++J) {
    const i32 first = sf.first(J);
    const i32 w = std::min(sf.last(J), last_factored) - first + 1;
    // Supernodes ascend by column, so once one starts past last_factored the later ones do too.
    if (w <= 0) break;
    const i64 lda = sf.rows(J);
    const T* block = f.lnz + (sf.xlnz[first - 1] - 1);
    const auto at = [&](i32 i, i32 j) { return block[i + static_cast<i64>(j) * lda]; };
    const i32* piv = blocks ? f.pivot + (first - 1) : nullptr;
    for (i32 k = 0; k < w; ++k) {
      // Two adjacent negative entries mark a 2x2 block; k + 1 < w keeps its second column inside
      // the factored ones.
      if (piv != nullptr && piv[k] < 0 && k + 1 < w && piv[k + 1] < 0) {
        // A 2x2 block [a b'; b c], b' = conj(b) for a Hermitian factor.
        const std::complex<double> a(at(k, k)), b(at(k + 1, k)), c(at(k + 1, k + 1));
        const std::complex<double> det = hermitian ? a.real() * c.real() - std::norm(b) : a * c - b * b;
        const double fro = std::sqrt(std::norm(a) + std::norm(c) + 2.0 * std::norm(b));
        take(fro);
        // For a = c = 0, b = 2: fro = 2.83 and 4 / 2.83 = 1.41, against true singular values 2 and
        // 2. A zero block skips the division.
        take(fro > 0.0 ? std::abs(det) / fro : 0.0);
        ++k;
        continue;
      }
      const T d = at(k, k);
      double p = hermitian ? std::fabs(static_cast<double>(std::real(d))) : magnitude(d);
      if (cholesky) p *= p;
      take(p);
    }
  }
  // No pivot was taken, so the zeros of the default range are returned instead of the starting
  // infinity.
  if (largest == 0.0 && !std::isfinite(smallest)) return range;
  range.smallest = smallest;
  range.largest = largest;
  return range;
}

bool has_tiny_pivot(const PivotRange& r, Precision precision) {
  const double eps = precision == Precision::single_precision ? 0x1p-23 : 0x1p-52;
  // The ratio limit is 2^-26, about 1.5e-8, in double. An empty range gives false.
  return r.largest > 0.0 && r.smallest < std::sqrt(eps) * r.largest;
}

template PivotRange pivot_range<double>(const SymbolicFactor&, const NumericFactor<double>&, bool, bool);
template PivotRange pivot_range<float>(const SymbolicFactor&, const NumericFactor<float>&, bool, bool);
template PivotRange pivot_range<std::complex<double>>(const SymbolicFactor&,
                                                      const NumericFactor<std::complex<double>>&, bool, bool);

}  // namespace velquor
