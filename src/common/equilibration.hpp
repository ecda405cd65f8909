// Equilibration of a sparse matrix by powers of two: row factors r and
// column factors c such that every row and every column of R op(A) C holds
// its largest entry between 1/2 and 2 (within a few sweeps; rows and columns
// without a nonzero entry keep the factor 1).  The sweeps scale each row and
// each column at once by the power of two nearest to the inverse square
// root of its largest scaled entry, so that after the first one no scaled
// entry exceeds 2 in modulus; they stop once every row and column is within
// the band, or after `max_sweeps`.  Each sweep reads the stored entries
// once, and the largest entries of the scaled rows and columns are handed
// back with the factors.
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
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"

namespace velquor {

struct Equilibration {
  std::vector<double> row;  ///< n factors, powers of two
  std::vector<double> col;  ///< n factors, powers of two (equal to row for the symmetric form)
  /// The largest entry of each row and of each column of R op(A) C (0 for
  /// a row or column without a nonzero entry; equal for the symmetric form):
  /// between 1/2 and 2 where the sweeps settled.
  std::vector<double> row_largest;
  std::vector<double> col_largest;
};

/// Where equilibrate_into leaves its results: n values each, or null for
/// the sums not wanted (col, col_largest and col_sum may alias row,
/// row_largest and row_sum for the symmetric form).
struct EquilibrationSpans {
  double* row = nullptr;          ///< the row factors
  double* col = nullptr;          ///< the column factors
  double* row_largest = nullptr;  ///< the largest entry of each row of R op(A) C
  double* col_largest = nullptr;  ///< of each column
  double* row_sum = nullptr;      ///< the sum of the magnitudes of each row of R op(A) C (may be null)
  double* col_sum = nullptr;      ///< of each column (may be null)
};

namespace equilibration_detail {

/// The power of two nearest to 1/sqrt(m) for a positive finite m outside
/// the band [1/2, 2]: 2^-p, p = 0.5 log2(m) rounded half away from zero;
/// 1 for a row already within it (or without entries).  Read from the
/// exponent bits of m (a call of log2 per row and sweep would cost more
/// than the sweep's pass over the entries).
inline double inverse_root_power(double m) {
  if (!(m > 0.0) || !std::isfinite(m) || (m >= 0.5 && m <= 2.0)) return 1.0;
  // m = 1.f 2^e: log2(m) = e exactly without a fraction f, else in (e, e + 1).
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(m);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  int e = biased - 1023;
  bool power = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
  if (biased == 0) {  // subnormal: m = g 2^x, g in [1/2, 1)
    int x = 0;
    const double g = std::frexp(m, &x);
    e = x - 1;
    power = g == 0.5;
  }
  int p;
  if (e % 2 == 0) {
    p = e / 2;
  } else if (!power) {
    p = (e + 1) / 2;
  } else {
    p = e > 0 ? (e + 1) / 2 : (e - 1) / 2;
  }
  return std::bit_cast<double>(static_cast<std::uint64_t>(1023 - p) << 52);
}

inline bool within_band(double m) { return !(m > 0.0) || !std::isfinite(m) || (m >= 0.5 && m <= 2.0); }

/// The largest scaled entry of each row and each column of op(A), and
/// where asked (rsum, csum not null) the sums of their magnitudes, in one
/// pass over the stored entries: rmax[i] = max_j |op(A)_ij| c_j and
/// cmax[j] = max_i |op(A)_ij| r_i (the mirrored storage's entries count in
/// both triangles; cmax and csum are not formed for it).  NaN values are
/// passed over by the largest entries, as std::max passes them.
template <class T, class Offset>
void largest_entries(const SparseRows<T, Offset>& A, bool transposed, const double* r, const double* c,
                     double* rmax, double* cmax, double* rsum = nullptr, double* csum = nullptr) {
  const std::int32_t n = std::max(A.n, std::int32_t{0});
  const bool sums = rsum != nullptr && (A.mirrored || csum != nullptr);
  std::fill_n(rmax, n, 0.0);
  if (!A.mirrored) std::fill_n(cmax, n, 0.0);
  if (sums) {
    std::fill_n(rsum, n, 0.0);
    if (!A.mirrored) std::fill_n(csum, n, 0.0);
  }
  const auto in_range = [n](std::int32_t j) {
    return static_cast<std::uint32_t>(j) < static_cast<std::uint32_t>(n);
  };
  // Row i of the storage: its own largest entry and sum in registers, those
  // of the mirrored (or transposed) entries scattered; `far` holds the
  // factors of the other index of each entry, `near` is that of i.
  const auto row = [&](std::int32_t i, const double* far, double near, double* max_to, double* sum_to,
                       double& own_max, double& own_sum) {
    const std::int64_t b = static_cast<std::int64_t>(A.start[i]) - A.base;
    const std::int64_t e = static_cast<std::int64_t>(A.start[i + 1]) - A.base;
    double m = 0.0, s = 0.0;
    for (std::int64_t p = b; p < e; ++p) {
      const std::int32_t j = A.col[p] - 1;
      if (!in_range(j)) continue;
      const double v = magnitude(A.val[p]);
      m = std::max(m, v * far[j]);
      if (A.mirrored && j == i) {
        if (sums) s += v * far[j];
        continue;
      }
      max_to[j] = std::max(max_to[j], v * near);
      if (sums) {
        s += v * far[j];
        sum_to[j] += v * near;
      }
    }
    own_max = m;
    own_sum = s;
  };
  for (std::int32_t i = 0; i < n; ++i) {
    double m = 0.0, s = 0.0;
    if (A.mirrored) {
      row(i, c, c[i], rmax, rsum, m, s);
      rmax[i] = std::max(rmax[i], m);
      if (sums) rsum[i] += s;
    } else if (!transposed) {
      row(i, c, r[i], cmax, csum, m, s);
      rmax[i] = m;
      if (sums) rsum[i] = s;
    } else {
      row(i, r, c[i], rmax, rsum, m, s);
      cmax[i] = m;
      if (sums) csum[i] = s;
    }
  }
}

}  // namespace equilibration_detail

/// The equilibration of op(A) (op(A) = A^T with `transposed`; mirrored
/// storage is symmetric whatever `transposed` says) into the caller's
/// arrays.  `symmetric` asks for the symmetric form on general storage too
/// (a numerically symmetric matrix stored in full).  For the symmetric form
/// the column arrays receive copies of the row arrays unless they alias
/// them.
template <class T, class Offset>
void equilibrate_into(const SparseRows<T, Offset>& A, bool transposed, const EquilibrationSpans& out,
                      bool symmetric = false, int max_sweeps = 20) {
  using namespace equilibration_detail;
  const std::int32_t n = std::max(A.n, std::int32_t{0});
  const std::size_t un = static_cast<std::size_t>(n);
  double* r = out.row;
  double* c = out.col;
  double* rmax = out.row_largest;
  double* cmax = out.col_largest;
  const bool sym = symmetric || A.mirrored;
  const bool sums = out.row_sum != nullptr && (sym || out.col_sum != nullptr);
  std::fill_n(r, un, 1.0);
  if (c != r) std::fill_n(c, un, 1.0);
  if (n == 0 || A.start == nullptr) {
    std::fill_n(rmax, un, 0.0);
    if (cmax != rmax) std::fill_n(cmax, un, 0.0);
    if (sums) {
      std::fill_n(out.row_sum, un, 0.0);
      if (out.col_sum != nullptr && out.col_sum != out.row_sum) std::fill_n(out.col_sum, un, 0.0);
    }
    return;
  }
  // The symmetric form on general storage goes by its rows: the columns'
  // maxima and sums land in work of their own.
  std::vector<double> spare;
  double* cm = cmax;
  double* cs = out.col_sum;
  if (sym && !A.mirrored && (cmax == rmax || (sums && (cs == nullptr || cs == out.row_sum)))) {
    spare.assign(2 * un, 0.0);
    cm = spare.data();
    cs = spare.data() + un;
  }
  // The largest entries (and sums) of R op(A) C.
  const auto largest = [&] {
    largest_entries(A, transposed, r, sym ? r : c, rmax, cm, sums ? out.row_sum : nullptr, sums ? cs : nullptr);
    for (std::size_t i = 0; i < un; ++i) {
      rmax[i] *= r[i];
      if (sums) out.row_sum[i] *= r[i];
      if (!sym) {
        cm[i] *= c[i];
        if (sums) cs[i] *= c[i];
      }
    }
  };
  bool settled = false;
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    largest();
    settled = true;
    for (std::size_t i = 0; i < un && settled; ++i)
      if (!within_band(rmax[i]) || (!sym && !within_band(cm[i]))) settled = false;
    if (settled) break;
    for (std::size_t i = 0; i < un; ++i) {
      r[i] *= inverse_root_power(rmax[i]);
      if (!sym) c[i] *= inverse_root_power(cm[i]);
    }
  }
  if (!settled) largest();
  if (sym) {
    if (c != r) std::copy_n(r, un, c);
    if (cmax != rmax) std::copy_n(rmax, un, cmax);
    if (sums && out.col_sum != nullptr && out.col_sum != out.row_sum) std::copy_n(out.row_sum, un, out.col_sum);
  }
}

/// The equilibration of op(A) (op(A) = A^T with `transposed`; mirrored
/// storage is symmetric whatever `transposed` says).  `symmetric` asks for
/// the symmetric form on general storage too (a numerically symmetric
/// matrix stored in full).
template <class T, class Offset>
Equilibration equilibrate(const SparseRows<T, Offset>& A, bool transposed, bool symmetric = false,
                          int max_sweeps = 20) {
  const std::size_t un = static_cast<std::size_t>(std::max(A.n, std::int32_t{0}));
  Equilibration e;
  e.row.resize(un);
  e.col.resize(un);
  e.row_largest.resize(un);
  e.col_largest.resize(un);
  equilibrate_into(A, transposed,
                   EquilibrationSpans{e.row.data(), e.col.data(), e.row_largest.data(), e.col_largest.data()},
                   symmetric, max_sweeps);
  return e;
}

}  // namespace velquor
