// The sums the scan of a factor forms (pivot_quality.cpp): magnitudes,
// the weighted squares of up to four columns at a time (for the rows below
// an LU block, the last group of a block straight into the totals of its
// rows), the scatter of a row's two sums, the requests that bring a
// column's rows below into the cache ahead of them, and what the pivots of
// a block or of a thread's blocks show (Findings).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "common/factor_records.hpp"
#include "common/scalar_traits.hpp"
#include "factor_real/pivot_quality.hpp"

namespace velquor::pivot_sums {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

// |v|^2 in double precision.
template <class T>
inline double abs2(const T& v) {
  if constexpr (is_complex_v<T>) {
    return std::norm(std::complex<double>(v));
  } else {
    const double d = static_cast<double>(v);
    return d * d;
  }
}

// The modulus of a pivot of D: the real part for a Hermitian factor.
template <class T>
inline double d_modulus(const T& v, bool hermitian) {
  if (hermitian) return std::fabs(static_cast<double>(real_part(v)));
  return magnitude(v);
}

// Asks the memory for x[0..m) ahead of its reading, one request a cache
// line: the rows of a column below its diagonal block are read a few
// columns after the block's part of it, in four streams, which the
// processor's own prefetching does not follow as it follows one.
template <class T>
inline void prefetch(const T* x, i64 m) {
  constexpr i64 line = 64 / static_cast<i64>(sizeof(T));
  for (i64 t = 0; t < m; t += line) __builtin_prefetch(x + t);
}

// acc[t] += |a[t]|^2 ga (+ |b[t]|^2 gb + ...): the terms of up to four
// columns at once, so that the sums are read and written once per four
// columns.
template <class T>
inline void add_squares(double* acc, i32 m, const T* a, double ga) {
  for (i32 t = 0; t < m; ++t) acc[t] += abs2(a[t]) * ga;
}
template <class T>
inline void add_squares(double* acc, i32 m, const T* a, const T* b, double ga, double gb) {
  for (i32 t = 0; t < m; ++t) acc[t] += abs2(a[t]) * ga + abs2(b[t]) * gb;
}
template <class T>
inline void add_squares(double* acc, i32 m, const T* a, const T* b, const T* c, const T* d, double ga, double gb,
                        double gc, double gd) {
  for (i32 t = 0; t < m; ++t) acc[t] += (abs2(a[t]) * ga + abs2(b[t]) * gb) + (abs2(c[t]) * gc + abs2(d[t]) * gd);
}

// acc[t] += the terms of the columns col(j) of the pivots j = 0..w-1 that
// count alone (single(j)), each weighted by g[j]: four at a time where
// four such columns follow each other, else two or one.
template <class T, class Column, class Single>
inline void add_columns(double* acc, i32 m, i32 w, const Column& col, const double* g, const Single& single) {
  i32 j = 0;
  while (j < w) {
    if (!single(j)) {
      ++j;
    } else if (j + 3 < w && single(j + 1) && single(j + 2) && single(j + 3)) {
      add_squares(acc, m, col(j), col(j + 1), col(j + 2), col(j + 3), g[j], g[j + 1], g[j + 2], g[j + 3]);
      j += 4;
    } else if (j + 1 < w && single(j + 1)) {
      add_squares(acc, m, col(j), col(j + 1), g[j], g[j + 1]);
      j += 2;
    } else {
      add_squares(acc, m, col(j), g[j]);
      j += 1;
    }
  }
}

// N <= 4 columns of one side of the rows below a block, their pointers and
// weights held as locals (that the stores of the sums cannot touch).
template <int N, class T>
struct Group {
  const T* c[4] = {};
  double g[4] = {};
  Group(const T* const* columns, const double* weights) {
    for (int j = 0; j < N; ++j) c[j] = columns[j], g[j] = weights[j];
  }
  // The terms of the columns in row t added to `prior` as add_columns adds
  // them to a sum (four: a pair of pairs; three: a pair, then the third).
  double add(double prior, i32 t) const {
    const auto term = [&](int j) { return abs2(c[j][t]) * g[j]; };
    if constexpr (N == 4) {
      return prior + ((term(0) + term(1)) + (term(2) + term(3)));
    } else if constexpr (N == 3) {
      return (prior + (term(0) + term(1))) + term(2);
    } else if constexpr (N == 2) {
      return prior + (term(0) + term(1));
    } else {
      return prior + term(0);
    }
  }
};

// A group of four columns that is not the last of its block into the sums
// acc of its rows, the first group of a block replacing what they hold (a
// sum from nothing, as from a cleared one).
template <bool First, class T>
inline void group_into(double* __restrict acc, i32 m, const Group<4, T>& g) {
  for (i32 t = 0; t < m; ++t) acc[t] = g.add(First ? 0.0 : acc[t], t);
}

// The last group of N <= 4 columns of an LU block, of L (row sums) and of U
// (column sums), with what the groups before it left in row and col (none
// for the first), into the totals of the rows (two per position, at[t]
// 1-based): the block's rows are read once more, not twice.
template <int N, bool First, class T>
inline void last_group(const double* row, const double* col, double* totals, const i32* at, i32 m,
                       const Group<N, T>& l, const Group<N, T>& u) {
  for (i32 t = 0; t < m; ++t) {
    const double x = l.add(First ? 0.0 : row[t], t), y = u.add(First ? 0.0 : col[t], t);
    double* q = totals + 2 * (static_cast<i64>(at[t]) - 1);
    q[0] += x;
    q[1] += y;
  }
}

// sum over j < k of |x[j]|^2 g[j], in four partial sums that do not wait on
// one another (a diagonal block's column of U above its pivot).
template <class T>
inline double dot_squares(const T* x, const double* g, i32 k) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  i32 j = 0;
  for (; j + 3 < k; j += 4) {
    s0 += abs2(x[j]) * g[j];
    s1 += abs2(x[j + 1]) * g[j + 1];
    s2 += abs2(x[j + 2]) * g[j + 2];
    s3 += abs2(x[j + 3]) * g[j + 3];
  }
  for (; j < k; ++j) s0 += abs2(x[j]) * g[j];
  return (s0 + s1) + (s2 + s3);
}

// totals[2 at[t] - 2] += |a[t]|^2 ga, totals[2 at[t] - 1] += |b[t]|^2 gb:
// the two sums of each row (the LU row and column, or Bunch-Kaufman's sum
// and majorant) side by side.
template <class T>
inline void scatter_pairs(double* totals, const i32* at, i32 m, const T* a, const T* b, double ga, double gb) {
  for (i32 t = 0; t < m; ++t) {
    double* q = totals + 2 * (static_cast<i64>(at[t]) - 1);
    const double x = abs2(a[t]) * ga, y = abs2(b[t]) * gb;
    q[0] += x;
    q[1] += y;
  }
}

// row[t] += the terms of the columns l, l2 of a 2x2 block of D (|a|, |b|,
// |c|), extra[t] += those of its majorant's diagonal besides (rho |b|,
// |b| / rho; pivot_quality.hpp).
template <class T>
inline void add_pair(double* row, double* extra, i32 m, const T* l, const T* l2, double a, double b, double c,
                     double rho) {
  const double ea = rho * b, ec = b / rho;
  for (i32 t = 0; t < m; ++t) {
    const double u = magnitude(l[t]), v = magnitude(l2[t]);
    row[t] += u * u * a + v * v * c + 2.0 * u * b * v;
    extra[t] += u * u * ea + v * v * ec;
  }
}

// The largest of |x[t]| s[t] over t < m.
template <class T>
inline double largest_scaled(const T* x, const double* s, i32 m) {
  double g = 0.0;
  for (i32 t = 0; t < m; ++t) g = std::max(g, magnitude(x[t]) * s[t]);
  return g;
}

// What the pivots of a block (or of a thread's blocks) show; the growth of
// the rows and of the columns (LU) apart.
struct Findings {
  double smallest = infinity;
  double rows = 0.0;  // a NaN stays
  double cols = 0.0;
  bool zero = false;
  bool small = false;
  std::vector<SmallPivotCandidate> maybe_small;
  // smallest (at least `floor`) and its square, each a little above: a
  // pivot whose ratio could lower smallest, or lies below floor, lies below
  // reach times its reference (or its square below reach2 times the product
  // of the sums), and only such a pivot forms its ratio's division and
  // square roots.  The walk's floor is the ratio below which a pivot passes
  // its rounding on to the later ones of its block (pivot_quality.cpp,
  // inherit): rare in a factor, so that it costs nothing that counts.
  double floor = 0.0;
  double reach = infinity;
  double reach2 = infinity;

  Findings() = default;
  explicit Findings(double ratio_floor) : floor(ratio_floor) {}

  // Compares a pivot with the sum of its terms: their ratio where it was
  // formed, infinity where it was not (the pivot lies above reach times
  // the sum, or is zero or not finite, or no terms formed it).
  double ratio(double pivot, double reference) {
    if (pivot == 0.0 || !std::isfinite(pivot)) {
      zero = true;
      return infinity;
    }
    if (!(reference > 0.0)) return infinity;
    const double bound = reach * reference;
    if (pivot > bound && bound >= std::numeric_limits<double>::min()) return infinity;
    const double r = pivot / reference;
    take_smallest(r);
    return r;
  }
  // The same with the reference sqrt(a) sqrt(b) (the LU row and column
  // sums).
  double ratio_of_sums(double pivot, double a, double b) {
    if (pivot == 0.0 || !std::isfinite(pivot)) {
      zero = true;
      return infinity;
    }
    if (!(a > 0.0 && b > 0.0)) return infinity;
    const double bound = reach2 * a * b;
    if (pivot * pivot > bound && bound >= std::numeric_limits<double>::min()) return infinity;
    const double reference = std::sqrt(a) * std::sqrt(b);
    if (!(reference > 0.0)) return infinity;
    const double r = pivot / reference;
    take_smallest(r);
    return r;
  }
  void take_smallest(double r) {
    if (!(r < smallest)) return;
    smallest = r;
    reach = reach_of(r);
    reach2 = reach2_of(r);
  }
  double reach_of(double r) const { return std::max(r * (1.0 + 0x1p-20), floor); }
  double reach2_of(double r) const { return std::max(r * r * (1.0 + 0x1p-20), floor * floor); }
  static void grow(double& to, double g) {
    if (std::isnan(g) || g > to) to = g;
  }
  void row(double g) { grow(rows, g); }
  void col(double g) { grow(cols, g); }
  void merge(Findings& o) {
    take_smallest(o.smallest);
    row(o.rows);
    col(o.cols);
    zero = zero || o.zero;
    small = small || o.small;
    maybe_small.insert(maybe_small.end(), o.maybe_small.begin(), o.maybe_small.end());
  }
  // The growth: the largest M_kk, or for LU sqrt(max R_i . max C_j), which
  // bounds every sqrt(R_i C_j).
  double growth(bool lu) const { return lu ? std::sqrt(rows) * std::sqrt(cols) : rows; }
};

}  // namespace velquor::pivot_sums
