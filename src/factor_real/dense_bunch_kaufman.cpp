// Bunch-Kaufman LDL^T of one dense block with pivot perturbation: one
// template for real, single-precision, complex symmetric and Hermitian
// blocks. The kernel is unblocked (a Level-2 rank-1 update per 1x1 pivot, an
// explicit column loop per 2x2 pivot, rotations and two Hermitian rank-1
// updates per Hermitian 2x2 pivot); the supernodal kernels do the Level-3 work
// around it.
#include "factor_real/dense_bunch_kaufman.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

#include "common/blas_lapack.hpp"

namespace velquor {
namespace {

template <class T, Sym S>
constexpr const char* sytf2_routine_name() {
  if constexpr (std::is_same_v<T, float>) {
    return "SSYTF2";
  } else if constexpr (std::is_same_v<T, double>) {
    return "DSYTF2";
  } else if constexpr (S == Sym::hermitian) {
    return "ZHETF2";
  } else {
    return "ZSYTF2";
  }
}

// The kernels implement the lower triangle only; every rank-1 update is told so.
constexpr char kLower = 'L';

}  // namespace

template <class T, Sym S>
std::int32_t sytf2_velquor(std::int32_t n, T* a_base, std::int32_t lda, std::int32_t* ipiv,
                           const Perturbation<real_t<T>>& pert, bool with_logdet, PivotStats& stats) {
  using R = real_t<T>;
  constexpr bool hermitian = is_complex_v<T> && S == Sym::hermitian;
  constexpr bool real_kernel = !is_complex_v<T>;

  if (n < 0) {
    blas::report_argument_error(sytf2_routine_name<T, S>(), 2);
    return -2;
  }
  if (lda < std::max<std::int32_t>(1, n)) {
    blas::report_argument_error(sytf2_routine_name<T, S>(), 4);
    return -4;
  }
  if (n == 0) return 0;

  const R alpha = bunch_kaufman_alpha<R>();
  const ColMajor<T> A = col_major(a_base, lda);

  // Magnitude of a diagonal entry: the real part alone for Hermitian blocks
  // (their diagonal is real), |Re| + |Im| (or |x|) otherwise. Off-diagonal
  // entries always use abs1, the measure of the i?amax searches.
  auto diag_mag = [](const T& x) -> R {
    if constexpr (hermitian) {
      return std::fabs(real_part(x));
    } else {
      return abs1(x);
    }
  };

  std::int32_t k = 1;
  while (k <= n) {
    std::int32_t kstep = 1;
    std::int32_t kp = k;

    R absakk = diag_mag(A(k, k));
    std::int32_t imax = k;
    R colmax = 0;
    if (k < n) {
      imax = k + blas::iamax(n - k, A.at(k + 1, k), 1);
      colmax = abs1(A(imax, k));
    }

    // Perturbation instead of breakdown: a column that is negligible as a
    // whole (diagonal and sub-diagonal) gets a pivot of the replacement size.
    // A NaN diagonal counts as the column maximum.
    const R column_max = (absakk > colmax) ? absakk : colmax;
    bool choose_pivot = true;
    if (column_max <= pert.threshold) {
      ++stats.npert;
      if constexpr (hermitian) {
        if (column_max == R(0)) {
          A(k, k) = T(pert.replacement);  // positive whatever the sign of the zero
          choose_pivot = false;
        } else if (absakk >= colmax) {
          A(k, k) = perturbed_value(A(k, k), pert.replacement);
          choose_pivot = false;
        } else {
          // The largest off-diagonal entry is scaled up to the replacement
          // size and the pivot choice goes on with the diagonal taken as 0:
          // an interchange or a 2x2 block follows.
          A(imax, k) *= pert.replacement / colmax;
          absakk = 0;
          colmax = pert.replacement;
        }
      } else {
        A(k, k) = perturbed_value(A(k, k), pert.replacement);
        choose_pivot = false;
      }
    }

    if (choose_pivot) {
      if (absakk >= alpha * colmax) {
        kp = k;
      } else {
        // Largest off-diagonal magnitude in row imax of the trailing block.
        std::int32_t jmax = (k - 1) + blas::iamax(imax - k, A.at(imax, k), lda);
        R rowmax = abs1(A(imax, jmax));
        if (imax < n) {
          jmax = imax + blas::iamax(n - imax, A.at(imax + 1, imax), 1);
          rowmax = std::max(rowmax, abs1(A(jmax, imax)));
        }
        if (absakk >= alpha * colmax * (colmax / rowmax)) {
          kp = k;
        } else if (diag_mag(A(imax, imax)) >= alpha * rowmax) {
          kp = imax;
        } else {
          kp = imax;
          kstep = 2;
        }
      }

      // Interchange rows and columns kk and kp of the trailing block.
      const std::int32_t kk = k + kstep - 1;
      if (kp != kk) {
        if (kp < n) blas::swap(n - kp, A.at(kp + 1, kk), 1, A.at(kp + 1, kp), 1);
        if constexpr (hermitian) {
          for (std::int32_t j = kk + 1; j <= kp - 1; ++j) {
            const T t = std::conj(A(j, kk));
            A(j, kk) = std::conj(A(kp, j));
            A(kp, j) = t;
          }
          A(kp, kk) = std::conj(A(kp, kk));
          const R r1 = real_part(A(kk, kk));
          A(kk, kk) = T(real_part(A(kp, kp)));
          A(kp, kp) = T(r1);
          if (kstep == 2) {
            A(k, k) = real_only(A(k, k));
            std::swap(A(k + 1, k), A(kp, k));
          }
        } else {
          if (kp - kk - 1 > 0) blas::swap(kp - kk - 1, A.at(kk + 1, kk), 1, A.at(kp, kk + 1), lda);
          std::swap(A(kk, kk), A(kp, kp));
          if (kstep == 2) std::swap(A(k + 1, k), A(kp, k));
        }
      } else if constexpr (hermitian) {
        A(k, k) = real_only(A(k, k));
        if (kstep == 2) A(k + 1, k + 1) = real_only(A(k + 1, k + 1));
      }
    }

    if (kstep == 1) {
      // 1x1 pivot: a(k+1..n, k+1..n) -= x x^T / d, then x := x / d.
      if (k < n) {
        T* x = A.at(k + 1, k);
        T* trailing = A.at(k + 1, k + 1);
        if constexpr (hermitian) {
          const R r = R(1) / real_part(A(k, k));
          blas::her(kLower, n - k, -r, x, 1, trailing, lda);
          blas::scal(n - k, r, x, 1);
        } else {
          const T r = reciprocal(A(k, k));
          if constexpr (real_kernel) {
            if (r < 0) {
              ++stats.nneg;
            } else {
              ++stats.npos;
            }
          }
          blas::syr(kLower, n - k, T(-r), x, 1, trailing, lda);
          blas::scal(n - k, r, x, 1);
        }
      } else if constexpr (real_kernel) {
        if (A(k, k) < 0) {
          ++stats.nneg;
        } else {
          ++stats.npos;
        }
      }
      if constexpr (real_kernel) {
        if (with_logdet) stats.logdet += static_cast<double>(std::log(std::fabs(A(k, k))));
      }
      ipiv[k - 1] = kp;
    } else {
      // 2x2 pivot on k, k+1.
      if constexpr (hermitian) {
        if (k < n - 1) {
          // Through the eigen-decomposition D = U^H diag(rt1, rt2) U: rotate the
          // two columns W below the block into W U^H, apply the two Hermitian
          // rank-1 updates, scale by the eigenvalues and rotate back, which
          // leaves W D^-1 as the multipliers.
          const std::int32_t m = n - k - 1;
          double rt1 = 0, rt2 = 0, cs1 = 0;
          T sn1{};
          blas::laev2(A(k, k), std::conj(A(k + 1, k)), A(k + 1, k + 1), rt1, rt2, cs1, sn1);
          T* x = A.at(k + 2, k);
          T* y = A.at(k + 2, k + 1);
          T* trailing = A.at(k + 2, k + 2);
          blas::rot(m, x, 1, y, 1, cs1, sn1);
          blas::her(kLower, m, -1.0 / rt1, x, 1, trailing, lda);
          blas::her(kLower, m, -1.0 / rt2, y, 1, trailing, lda);
          blas::scal(m, 1.0 / rt1, x, 1);
          blas::scal(m, 1.0 / rt2, y, 1);
          blas::rot(m, x, 1, y, 1, cs1, -sn1);
        }
      } else {
        const T d21 = A(k + 1, k);
        const T d11 = divide(A(k + 1, k + 1), d21);
        const T d22 = divide(A(k, k), d21);
        const T t = reciprocal(T(d11 * d22 - T(1)));
        if (k < n - 1) {
          const T s = divide(t, d21);
          for (std::int32_t j = k + 2; j <= n; ++j) {
            const T wk = s * (d11 * A(j, k) - A(j, k + 1));
            const T wkp1 = s * (d22 * A(j, k + 1) - A(j, k));
            T* col = A.at(1, j);
            const T* colk = A.at(1, k);
            const T* colk1 = A.at(1, k + 1);
            for (std::int32_t i = j; i <= n; ++i) {
              col[i - 1] = col[i - 1] - colk[i - 1] * wk - colk1[i - 1] * wkp1;
            }
            A(j, k) = wk;
            A(j, k + 1) = wkp1;
          }
        }
        if constexpr (real_kernel) {
          // The sign of t is the sign of det D / d21^2 - 1: t <= 0 means a
          // negative determinant, one eigenvalue of each sign.
          if (t <= 0) {
            ++stats.npos;
            ++stats.nneg;
          } else if (A(k, k) > 0 && A(k + 1, k + 1) > 0) {
            stats.npos += 2;
          } else {
            stats.nneg += 2;
          }
          if (with_logdet) {
            const T det = A(k, k) * A(k + 1, k + 1) - A(k + 1, k) * A(k + 1, k);
            stats.logdet += static_cast<double>(std::log(std::fabs(det)));
          }
        }
      }
      ipiv[k - 1] = -kp;
      ipiv[k] = -kp;
    }
    k += kstep;
  }
  return 0;
}

#define VELQUOR_INSTANTIATE_SYTF2(T, S)                                                                   \
  template std::int32_t sytf2_velquor<T, S>(std::int32_t, T*, std::int32_t, std::int32_t*,                  \
                                            const Perturbation<real_t<T>>&, bool, PivotStats&);
VELQUOR_INSTANTIATE_SYTF2(double, Sym::symmetric)
VELQUOR_INSTANTIATE_SYTF2(float, Sym::symmetric)
VELQUOR_INSTANTIATE_SYTF2(std::complex<double>, Sym::symmetric)
VELQUOR_INSTANTIATE_SYTF2(std::complex<double>, Sym::hermitian)
#undef VELQUOR_INSTANTIATE_SYTF2

}  // namespace velquor
