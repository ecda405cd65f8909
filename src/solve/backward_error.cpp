// Norms of the backward error: the matrix norm in one pass over the stored
// entries, the vector norms of each right-hand side in one parallel pass.
#include "solve/backward_error.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

template <class T>
inline double magnitude(const T& v) {
  if constexpr (is_complex_v<T>) {
    return std::abs(v);
  } else {
    return std::fabs(v);
  }
}

// The largest of a and b; a NaN wins, so that it reaches the caller.
inline double max_keeping_nan(double a, double b) { return (b > a || std::isnan(b)) ? b : a; }

struct ColumnNorms {
  double r = 0.0;
  double x = 0.0;
  double b = 0.0;
};

template <class T>
ColumnNorms column_norms(i64 begin, i64 end, const T* r, const T* x, const T* b) {
  ColumnNorms s;
  for (i64 i = begin; i < end; ++i) {
    s.r = max_keeping_nan(s.r, magnitude(r[i]));
    s.x = max_keeping_nan(s.x, magnitude(x[i]));
    s.b = max_keeping_nan(s.b, magnitude(b[i]));
  }
  return s;
}

// The three infinity norms of one column, on the team a vector pass of
// that length earns (vector_helpers.hpp).
template <class T>
ColumnNorms column_norms(i64 n, const T* r, const T* x, const T* b) {
  const int team = vector_team(n);
  if (team == 1) return column_norms(i64(0), n, r, x, b);
  std::vector<ColumnNorms> part(static_cast<std::size_t>(team));
#pragma omp parallel num_threads(team)
  {
    i64 lo, hi;
    static_share<i64>(n, omp_get_thread_num(), omp_get_num_threads(), lo, hi);
    part[static_cast<std::size_t>(omp_get_thread_num())] = column_norms(lo, hi, r, x, b);
  }
  ColumnNorms s;
  for (const ColumnNorms& p : part) {
    s.r = max_keeping_nan(s.r, p.r);
    s.x = max_keeping_nan(s.x, p.x);
    s.b = max_keeping_nan(s.b, p.b);
  }
  return s;
}

}  // namespace

template <class T>
double op_inf_norm(i32 trans, const CsrRef<T>& A) {
  const i32 n = A.n;
  if (n <= 0 || A.ia == nullptr) return 0.0;
  const bool mirrored = A.storage == MatvecStorage::mirrored;
  const auto in_range = [n](i32 c) { return static_cast<std::uint32_t>(c) < static_cast<std::uint32_t>(n); };
  if (!mirrored && trans == 0) {
    // Row sums of the stored rows: each row by one thread.
    const auto rows = [&](i32 lo, i32 hi) {
      double m = 0.0;
      for (i32 i = lo; i < hi; ++i) {
        double s = 0.0;
        for (i64 p = static_cast<i64>(A.ia[i]) - 1; p < static_cast<i64>(A.ia[i + 1]) - 1; ++p) {
          if (in_range(A.ja[p] - 1)) s += magnitude(A.a[p]);
        }
        m = max_keeping_nan(m, s);
      }
      return m;
    };
    const int team = vector_team(static_cast<i64>(A.ia[n]) - 1);
    if (team == 1) return rows(0, n);
    std::vector<double> part(static_cast<std::size_t>(team), 0.0);
#pragma omp parallel num_threads(team)
    {
      i32 lo, hi;
      static_share<i32>(n, omp_get_thread_num(), omp_get_num_threads(), lo, hi);
      part[static_cast<std::size_t>(omp_get_thread_num())] = rows(lo, hi);
    }
    double m = 0.0;
    for (double v : part) m = max_keeping_nan(m, v);
    return m;
  }
  // Mirrored storage (an off-diagonal entry in its row and its column) or
  // the columns of general storage: sums scattered by column.
  std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
  for (i32 i = 0; i < n; ++i) {
    for (i64 p = static_cast<i64>(A.ia[i]) - 1; p < static_cast<i64>(A.ia[i + 1]) - 1; ++p) {
      const i32 c = A.ja[p] - 1;
      if (!in_range(c)) continue;
      const double v = magnitude(A.a[p]);
      sum[static_cast<std::size_t>(c)] += v;
      if (mirrored && c != i) sum[static_cast<std::size_t>(i)] += v;
    }
  }
  double m = 0.0;
  for (double v : sum) m = max_keeping_nan(m, v);
  return m;
}

template <class T>
double worst_backward_error(i32 n, i32 nb, double anorm, const T* r, const T* x, const T* b) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double worst = 0.0;
  for (i32 c = 0; c < nb; ++c) {
    const i64 o = static_cast<i64>(c) * n;
    const ColumnNorms s = column_norms(static_cast<i64>(n), r + o, x + o, b + o);
    if (!std::isfinite(s.r) || !std::isfinite(s.x) || !std::isfinite(s.b)) return inf;
    if (s.r == 0.0) continue;
    const double den = anorm * s.x + s.b;
    const double omega = den > 0.0 ? s.r / den : inf;
    worst = max_keeping_nan(worst, omega);
  }
  return std::isnan(worst) ? inf : worst;
}

template double op_inf_norm<double>(i32, const CsrRef<double>&);
template double op_inf_norm<std::complex<double>>(i32, const CsrRef<std::complex<double>>&);
template double worst_backward_error<double>(i32, i32, double, const double*, const double*, const double*);
template double worst_backward_error<std::complex<double>>(i32, i32, double, const std::complex<double>*,
                                                           const std::complex<double>*,
                                                           const std::complex<double>*);

}  // namespace velquor
