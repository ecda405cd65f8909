// Dense LU of a diagonal block with diagonal or complete pivoting and pivot
// perturbation, one template for double, float and complex<double>. Both
// kernels are unblocked: Level-1 interchanges and scaling and one Level-2
// rank-1 update per step.
#include "factor_real/dense_lu.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

#include "common/blas_lapack.hpp"

namespace velquor {
namespace {

template <class T>
constexpr const char* getf2_routine_name() {
  if constexpr (std::is_same_v<T, float>) {
    return "SGETF2";
  } else if constexpr (std::is_same_v<T, double>) {
    return "DGETF2";
  } else {
    return "ZGETF2";
  }
}

template <class T>
constexpr const char* getc2_routine_name() {
  if constexpr (std::is_same_v<T, float>) {
    return "SGETC2";
  } else if constexpr (std::is_same_v<T, double>) {
    return "DGETC2";
  } else {
    return "ZGETC2";
  }
}

// Applies the perturbation rule to the pivot d; true when it was replaced.
template <class T>
bool perturb_pivot(T& d, const Perturbation<real_t<T>>& pert) {
  if (modulus(d) <= pert.threshold) {
    d = perturbed_value(d, pert.replacement);
    return true;
  }
  return false;
}

}  // namespace

template <class T>
std::int32_t getf2_velquor(std::int32_t m, std::int32_t n, T* a_base, std::int32_t lda, std::int32_t* ipiv,
                           const Perturbation<real_t<T>>& pert, bool with_logdet, PivotStats& stats) {
  std::int32_t info = 0;
  if (m < 0) {
    info = -1;
  } else if (n < 0) {
    info = -2;
  } else if (lda < std::max<std::int32_t>(1, m)) {
    info = -4;
  }
  if (info != 0) {
    blas::report_argument_error(getf2_routine_name<T>(), -info);
    return info;
  }
  if (m == 0 || n == 0) return 0;

  const ColMajor<T> A = col_major(a_base, lda);
  const std::int32_t mn = std::min(m, n);

  for (std::int32_t j = 1; j <= mn; ++j) {
    // Largest diagonal magnitude among j..min(m, n), ties to the last. The
    // search stays inside the block: a(i, i) exists only for i <= min(m, n).
    std::int32_t p = j;
    real_t<T> best = 0;
    for (std::int32_t i = j; i <= mn; ++i) {
      const real_t<T> mag = modulus(A(i, i));
      if (mag >= best) {
        best = mag;
        p = i;
      }
    }
    ipiv[j - 1] = p;
    if (p != j) {
      blas::swap(n, A.at(j, 1), lda, A.at(p, 1), lda);
      blas::swap(m, A.at(1, j), 1, A.at(1, p), 1);
    }

    T& d = A(j, j);
    if (perturb_pivot(d, pert)) ++stats.npert;
    if constexpr (!is_complex_v<T>) {
      if (with_logdet) stats.logdet += static_cast<double>(std::log(std::fabs(d)));
      if (d > 0) {
        ++stats.npos;
      } else {
        ++stats.nneg;
      }
    }

    if (j < m) blas::scal(m - j, reciprocal(d), A.at(j + 1, j), 1);
    if (j < mn) blas::geru(m - j, n - j, T(-1), A.at(j + 1, j), 1, A.at(j, j + 1), lda, A.at(j + 1, j + 1), lda);
  }
  return 0;
}

template <class T>
std::int32_t getc2_velquor(std::int32_t n, T* a_base, std::int32_t lda, std::int32_t* ipiv, std::int32_t* jpiv,
                           const Perturbation<real_t<T>>& pert, PivotStats& stats) {
  if (n < 1) return 0;
  if (lda < n) {
    blas::report_argument_error(getc2_routine_name<T>(), 3);
    return -3;
  }

  const ColMajor<T> A = col_major(a_base, lda);

  for (std::int32_t j = 1; j <= n; ++j) {
    std::int32_t ip = j;
    std::int32_t jp = j;
    if (j < n) {
      // The pivot is the last entry of largest magnitude in a row-by-row scan
      // of the trailing block. Scanning column by column (the storage order)
      // and taking an equal magnitude only from a row at or below the best so
      // far selects the same entry. A NaN is never taken.
      real_t<T> best = 0;
      for (std::int32_t c = j; c <= n; ++c) {
        const T* col = A.at(1, c);
        for (std::int32_t r = j; r <= n; ++r) {
          const real_t<T> mag = modulus(col[r - 1]);
          if (mag > best || (mag == best && r >= ip)) {
            best = mag;
            ip = r;
            jp = c;
          }
        }
      }
      if (ip != j) blas::swap(n, A.at(j, 1), lda, A.at(ip, 1), lda);
      if (jp != j) blas::swap(n, A.at(1, j), 1, A.at(1, jp), 1);
    }
    ipiv[j - 1] = ip;
    jpiv[j - 1] = jp;

    T& d = A(j, j);
    if (perturb_pivot(d, pert)) ++stats.npert;

    if (j < n) {
      T* below = A.at(j + 1, j);
      for (std::int32_t i = 0; i < n - j; ++i) below[i] = divide(below[i], d);
      blas::geru(n - j, n - j, T(-1), below, 1, A.at(j, j + 1), lda, A.at(j + 1, j + 1), lda);
    }
  }
  return 0;
}

template <class T>
void laswppa_velquor(std::int32_t n, T* a_base, std::int32_t lda, std::int32_t k1, std::int32_t k2,
                     const std::int32_t* ipiv, std::int32_t incx) {
  if (incx == 0 || n <= 0) return;
  std::int32_t ix0, i1, i2, inc;
  if (incx > 0) {
    ix0 = k1;
    i1 = k1;
    i2 = k2;
    inc = 1;
  } else {
    ix0 = 1 + (1 - k2) * incx;
    i1 = k2;
    i2 = k1;
    inc = -1;
  }
  const ColMajor<T> A = col_major(a_base, lda);
  auto in_block = [lda](std::int64_t r) { return r >= 1 && r <= lda; };

  // Interchanges for columns first..last, all rows in the listed order.
  auto apply = [&](std::int32_t first, std::int32_t last) {
    std::int32_t ix = ix0;
    for (std::int32_t i = i1; inc > 0 ? i <= i2 : i >= i2; i += inc) {
      const std::int32_t ip = ipiv[ix - 1];
      if (ip != i && in_block(i) && in_block(ip)) {
        for (std::int32_t k = first; k <= last; ++k) std::swap(A(i, k), A(ip, k));
      }
      ix += incx;
    }
  };

  const std::int32_t n32 = (n / 32) * 32;
  for (std::int32_t j = 1; j <= n32; j += 32) apply(j, j + 31);
  if (n32 != n) apply(n32 + 1, n);
}

template <class T>
std::int32_t getrf_p_velquor(std::int32_t m, std::int32_t n, T* a_base, std::int32_t lda, std::int32_t* ipiv,
                             double eps, bool with_logdet, PivotStats& stats) {
  constexpr std::int32_t panel = 80;
  std::int32_t info = 0;
  if (m < 0) {
    info = -1;
  } else if (n < 0) {
    info = -2;
  } else if (lda < std::max<std::int32_t>(1, m)) {
    info = -4;
  }
  if (info != 0) {
    blas::report_argument_error(std::is_same_v<T, float> ? "SGETRF_P" : "DGETRF_P", -info);
    return info;
  }
  const std::int32_t mn = std::min(m, n);
  const Perturbation<real_t<T>> pert = perturbation_pair<T>(eps, PivotRule::diagonal);
  if (mn <= panel) return getf2_velquor<T>(m, n, a_base, lda, ipiv, pert, with_logdet, stats);

  const ColMajor<T> A = col_major(a_base, lda);
  for (std::int32_t j = 1; j <= mn; j += panel) {
    const std::int32_t jb = std::min(panel, mn - j + 1);
    // Panel a(j:m, j:j+jb-1): interchanges of its rows and columns inside it.
    const std::int32_t rc = getf2_velquor<T>(m - j + 1, jb, A.at(j, j), lda, ipiv + (j - 1), pert, with_logdet,
                                             stats);
    if (rc != 0) return rc;
    for (std::int32_t i = j; i < j + jb; ++i) ipiv[i - 1] += j - 1;
    // The same interchanges for the rest of the matrix: rows in the columns
    // left and right of the panel, columns in the rows above it.
    if (j > 1) blas::laswp(j - 1, A.at(1, 1), lda, j, j + jb - 1, ipiv, 1);
    const std::int32_t right = n - (j + jb) + 1;
    if (right > 0) blas::laswp(right, A.at(1, j + jb), lda, j, j + jb - 1, ipiv, 1);
    for (std::int32_t i = j; i < j + jb && j > 1; ++i) {
      const std::int32_t p = ipiv[i - 1];
      if (p != i) blas::swap(j - 1, A.at(1, i), 1, A.at(1, p), 1);
    }
    if (right > 0) {
      // U12 := L11^-1 A12, then A22 -= L21 U12.
      blas::trsm('L', 'L', 'N', 'U', jb, right, T(1), A.at(j, j), lda, A.at(j, j + jb), lda);
      const std::int32_t below = m - (j + jb) + 1;
      if (below > 0)
        blas::gemm('N', 'N', below, right, jb, T(-1), A.at(j + jb, j), lda, A.at(j, j + jb), lda, T(1),
                   A.at(j + jb, j + jb), lda);
    }
  }
  return 0;
}

template std::int32_t getrf_p_velquor<double>(std::int32_t, std::int32_t, double*, std::int32_t, std::int32_t*,
                                              double, bool, PivotStats&);
template std::int32_t getrf_p_velquor<float>(std::int32_t, std::int32_t, float*, std::int32_t, std::int32_t*,
                                             double, bool, PivotStats&);

#define VELQUOR_INSTANTIATE_DENSE_LU(T)                                                                    \
  template std::int32_t getf2_velquor<T>(std::int32_t, std::int32_t, T*, std::int32_t, std::int32_t*,     \
                                         const Perturbation<real_t<T>>&, bool, PivotStats&);              \
  template std::int32_t getc2_velquor<T>(std::int32_t, T*, std::int32_t, std::int32_t*, std::int32_t*,     \
                                         const Perturbation<real_t<T>>&, PivotStats&);                    \
  template void laswppa_velquor<T>(std::int32_t, T*, std::int32_t, std::int32_t, std::int32_t,             \
                                   const std::int32_t*, std::int32_t);
VELQUOR_INSTANTIATE_DENSE_LU(double)
VELQUOR_INSTANTIATE_DENSE_LU(float)
VELQUOR_INSTANTIATE_DENSE_LU(std::complex<double>)
#undef VELQUOR_INSTANTIATE_DENSE_LU

}  // namespace velquor
