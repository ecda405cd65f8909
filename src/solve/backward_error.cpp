// The componentwise backward error and the relative residual of computed
// solutions: row norms once, |op(A)| |x| in one pass per measure, the
// per-row ratios in blocks of fixed size whose results are combined in
// order, so that no team size changes a result.
#include "solve/backward_error.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

constexpr double unit_roundoff = 0x1p-53;
// Block limits depend on n alone: 10000 rows give blocks of 4096, 4096 and 1808. Another value
// regroups the sums of squares and may change their last bits.
constexpr i64 block_rows = 4096;

template <class T>
inline double magnitude(const T& v) {
  if constexpr (is_complex_v<T>) {
    return std::abs(v);
  } else {
    return std::fabs(v);
  }
}

template <class T>
inline bool column_ok(const CsrRef<T>& A, i32 c) {
  // The unsigned comparison covers both ends of the 0-based range: a stored column 0 arrives as
  // -1, converts to 4294967295 and fails for any n.
  return static_cast<std::uint32_t>(c) < static_cast<std::uint32_t>(A.n);
}

template <class T>
inline i64 row_begin(const CsrRef<T>& A, i32 i) {
  return static_cast<i64>(A.ia[i]) - 1;
}

// An inverted row range reads as empty, as in the products.
template <class T>
inline i64 row_end(const CsrRef<T>& A, i32 i) {
  return std::max(static_cast<i64>(A.ia[i + 1]) - 1, row_begin(A, i));
}

// What one block of rows of one column contributes.
struct BlockPart {
  double omega1 = 0.0;
  double omega2 = 0.0;
  long double r2 = 0.0L;
  long double b2 = 0.0L;
  bool not_finite = false;
  std::int32_t empty_row_with_b = 0;  // 1-based, first in the block
};

}  // namespace

template <class T>
BackwardErrorMeter<T>::BackwardErrorMeter(i32 trans, const CsrRef<T>& A, i32 nb)
    : trans_(trans), A_(A), nb_(std::max(nb, 0)) {
  const i32 n = std::max(A.n, 0);
  row_norm_.assign(static_cast<std::size_t>(n), 0.0);
  abs_ax_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(nb_), 0.0);
  if (n == 0 || A.ia == nullptr) return;
  const SparseRows<T> rows{n, A.ia, A.ja, A.a, 1, A.storage == MatvecStorage::mirrored};
  abs_row_sums(rows, trans != 0, row_norm_.data());
}

// Refills abs_ax_ for all columns. Untransposed general rows only gather into their own y[i], so
// they can be split among threads; the other cases scatter into y[c] of arbitrary rows and run
// serially.
template <class T>
void BackwardErrorMeter<T>::abs_product(const T* x) {
  const i32 n = A_.n;
  const CsrRef<T>& A = A_;
  const bool mirrored = A.storage == MatvecStorage::mirrored;
  for (i32 k = 0; k < nb_; ++k) {
    const T* xk = x + static_cast<i64>(k) * n;
    double* y = abs_ax_.data() + static_cast<i64>(k) * n;
    if (!mirrored && trans_ == 0) {
      par_static<i32>(n, [&](i32 lo, i32 hi) {
        for (i32 i = lo; i < hi; ++i) {
          double s = 0.0;
          for (i64 p = row_begin(A, i); p < row_end(A, i); ++p) {
            const i32 c = A.ja[p] - 1;
            if (column_ok(A, c)) s += magnitude(A.a[p]) * magnitude(xk[c]);
          }
          y[i] = s;
        }
      });
      continue;
    }
    std::fill_n(y, n, 0.0);
    for (i32 i = 0; i < n; ++i) {
      const double xi = magnitude(xk[i]);
      double s = 0.0;
      for (i64 p = row_begin(A, i); p < row_end(A, i); ++p) {
        const i32 c = A.ja[p] - 1;
        if (!column_ok(A, c)) continue;
        const double v = magnitude(A.a[p]);
        if (mirrored) {
          s += v * magnitude(xk[c]);
          // A mirrored entry stands for two positions, the diagonal for one. With |a| = 3 at row
          // 1, column 2 and |x| = (2, 5), row 1 gains 15 and row 2 gains 6.
          if (c != i) y[c] += v * xi;
        } else {
          y[c] += v * xi;
        }
      }
      // Added rather than assigned, because other rows may already have scattered into y[i]. For
      // transposed general storage s is still zero here.
      y[i] += s;
    }
  }
}

// Overwrites abs_ax_ through abs_product before reading it, so one meter cannot serve two
// concurrent calls. Each measure returned is the worst over the columns.
template <class T>
SolutionQuality BackwardErrorMeter<T>::measure(const T* r, const T* x, const T* b) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  SolutionQuality q;
  const i32 n = A_.n;
  if (n <= 0 || nb_ == 0) return q;
  abs_product(x);
  const i64 blocks = (static_cast<i64>(n) + block_rows - 1) / block_rows;
  std::vector<BlockPart> parts(static_cast<std::size_t>(blocks));
  for (i32 k = 0; k < nb_; ++k) {
    const i64 o = static_cast<i64>(k) * n;
    const T* rk = r + o;
    const T* xk = x + o;
    const T* bk = b + o;
    const double* ax = abs_ax_.data() + o;
    // ||x||inf; a value that is not finite shows in the ratios below.
    double xinf = 0.0;
    // std::max drops a NaN, as its comparison is false; the row test below catches it.
    for (i32 i = 0; i < n; ++i) xinf = std::max(xinf, magnitude(xk[i]));
    const double tau_scale = 1000.0 * static_cast<double>(n) * unit_roundoff;
    par_static<i64>(blocks, [&](i64 lo, i64 hi) {
      for (i64 blk = lo; blk < hi; ++blk) {
        BlockPart s;
        const i64 end = std::min<i64>(n, (blk + 1) * block_rows);
        for (i64 i = blk * block_rows; i < end; ++i) {
          const double ri = magnitude(rk[i]);
          const double bi = magnitude(bk[i]);
          // Flagged explicitly, since a NaN ratio would vanish in std::max.
          if (!std::isfinite(ri) || !std::isfinite(bi) || !std::isfinite(magnitude(xk[i])) ||
              !std::isfinite(ax[i])) {
            s.not_finite = true;
            continue;
          }
          s.r2 += static_cast<long double>(ri) * ri;
          s.b2 += static_cast<long double>(bi) * bi;
          if (bi > 0.0 && row_norm_[static_cast<std::size_t>(i)] == 0.0 && s.empty_row_with_b == 0) {
            s.empty_row_with_b = static_cast<std::int32_t>(i + 1);
          }
          // An exact row adds nothing to either maximum, and leaving here also avoids 0/0.
          if (ri == 0.0) continue;
          const double rowx = row_norm_[static_cast<std::size_t>(i)] * xinf;
          const double den = ax[i] + bi;
          // With n = 1000, tau_scale is about 1.1e-10. For ax = 2, b = 1 and rowx = 4, den = 3 far
          // exceeds the threshold, so the row counts as r/3. The strict comparison keeps a zero
          // den out of this branch.
          if (den > tau_scale * (rowx + bi)) {
            s.omega1 = std::max(s.omega1, ri / den);
          } else {
            const double den2 = ax[i] + rowx;
            // den2 is zero only when b_i is zero too; a nonzero residual there counts as 1.
            s.omega2 = std::max(s.omega2, den2 > 0.0 ? ri / den2 : 1.0);
          }
        }
        // Replaces the whole slot, so nothing of the previous column survives in parts.
        parts[static_cast<std::size_t>(blk)] = s;
      }
    });
    BlockPart all;
    // Floating-point addition is not associative, so the sums are taken in block order, which also
    // makes the first nonzero empty_row_with_b the lowest row.
    for (const BlockPart& p : parts) {
      all.omega1 = std::max(all.omega1, p.omega1);
      all.omega2 = std::max(all.omega2, p.omega2);
      all.r2 += p.r2;
      all.b2 += p.b2;
      all.not_finite = all.not_finite || p.not_finite;
      if (all.empty_row_with_b == 0) all.empty_row_with_b = p.empty_row_with_b;
    }
    // Ends the whole measurement: results of earlier columns, including an empty row found there,
    // are discarded.
    if (all.not_finite || !std::isfinite(xinf)) return SolutionQuality{inf, inf, 0};
    // The two maxima may come from different rows, but belong to the same column.
    q.omega = std::max(q.omega, all.omega1 + all.omega2);
    if (q.empty_row_with_b == 0) q.empty_row_with_b = all.empty_row_with_b;
    // A column with b = 0 has no relative residual, yet still counts in omega.
    if (all.b2 > 0.0L) {
      q.relative_residual = std::max(q.relative_residual, static_cast<double>(std::sqrt(all.r2 / all.b2)));
    }
  }
  return q;
}

template class BackwardErrorMeter<double>;
template class BackwardErrorMeter<std::complex<double>>;

}  // namespace velquor
