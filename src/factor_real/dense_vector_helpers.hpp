// OpenMP-parallel vector helpers over factor-value types (used on complex
// values by the complex kernels and the complex CGS iteration), and the
// assembly of matrix values into the factor through a position map.
//
// Each routine opens one parallel region of the caller's thread count (none
// for one thread or a short vector, common/vector_helpers.hpp) and splits
// 0..n-1 statically (thread t of T takes n/T entries, one more when
// t < n mod T, in thread order). Sums across threads are combined in arrival
// order, so their last bits may differ between runs.
#pragma once

#include <omp.h>

#include <cstdint>
#include <cstdlib>

#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

/// y(i) := x(i), i = 1..n.
template <class T>
inline void par_copy_values(std::int32_t n, const T* x, T* y) {
  par_copy<T, std::int32_t>(n, x, y);
}

/// x(i) := 0, i = 1..n.
template <class T>
inline void par_clear_values(std::int32_t n, T* x) {
  par_fill<T, std::int32_t>(n, x, T(0));
}

/// Unconjugated sum of x(i) y(i): per-thread partial sums in index order,
/// added into the result one thread after another under a lock.
template <class T>
inline T par_dot_unconjugated(std::int32_t n, const T* x, const T* y) {
  using R = real_t<T>;
  R sum_re = 0;
  R sum_im = 0;
  if (n <= 0) return T(0);
  const int team = vector_team(n);
#pragma omp parallel num_threads(team) if (team > 1)
  {
    std::int32_t b = 0, e = 0;
    static_share<std::int32_t>(n, omp_get_thread_num(), omp_get_num_threads(), b, e);
    R part_re = 0;
    R part_im = 0;
    for (std::int32_t i = b; i < e; ++i) {
      const R xr = real_part(x[i]), xi = imag_part(x[i]);
      const R yr = real_part(y[i]), yi = imag_part(y[i]);
      part_re += xr * yr - xi * yi;
      part_im += xr * yi + xi * yr;
    }
#pragma omp barrier
#pragma omp critical
    {
      sum_re += part_re;
      sum_im += part_im;
    }
  }
  if constexpr (is_complex_v<T>) {
    return T(sum_re, sum_im);
  } else {
    return T(sum_re);
  }
}

/// Sum of |x(i)|^2 (no square root): per-thread partial sums added
/// atomically.
template <class T>
inline double par_norm2_squared(std::int32_t n, const T* x) {
  double sum = 0;
  if (n <= 0) return 0.0;
  const int team = vector_team(n);
#pragma omp parallel num_threads(team) if (team > 1)
  {
    std::int32_t b = 0, e = 0;
    static_share<std::int32_t>(n, omp_get_thread_num(), omp_get_num_threads(), b, e);
    double part = 0;
    for (std::int32_t i = b; i < e; ++i) {
      const double re = real_part(x[i]), im = imag_part(x[i]);
      part += re * re + im * im;
    }
#pragma omp barrier
#pragma omp atomic
    sum += part;
  }
  return sum;
}

/// dest(|map(k)|) := values(k), k = 1..nnz (1-based positions).
template <class T>
inline void scatter_values(std::int32_t nnz, const std::int64_t* map, const T* values, T* dest) {
  par_static<std::int32_t>(nnz, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t k = b; k < e; ++k) dest[std::llabs(map[k]) - 1] = values[k];
  });
}

/// For every row i = 1..nrows and entry k of it (ia(i) .. ia(i+1)-1):
/// dest(|map(k)|) := values(k) colscale(ja(k)) rowscale(i). Rows are split
/// over the threads.
template <class T>
inline void scatter_scaled_values(std::int32_t nrows, const std::int32_t* ia, const std::int32_t* ja,
                                  const std::int64_t* map, const T* values, const double* colscale,
                                  const double* rowscale, T* dest) {
  par_static<std::int32_t>(nrows, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t i = b; i < e; ++i) {
      for (std::int32_t k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
        dest[std::llabs(map[k]) - 1] = values[k] * colscale[ja[k] - 1] * rowscale[i];
      }
    }
  });
}

/// Hermitian assembly: dest(map(k)) := values(k) for a positive map entry,
/// dest(-map(k)) := conj(values(k)) for a negative one (an entry that lands
/// transposed); a zero entry places nothing.
template <class T>
inline void scatter_values_hermitian(std::int32_t nnz, const std::int64_t* map, const T* values, T* dest) {
  par_static<std::int32_t>(nnz, [&](std::int32_t b, std::int32_t e) {
    for (std::int32_t k = b; k < e; ++k) {
      if (map[k] > 0) {
        dest[map[k] - 1] = values[k];
      } else if (map[k] < 0) {
        dest[-map[k] - 1] = conj_value(values[k]);
      }
    }
  });
}

}  // namespace velquor
