// Solve phases with one Bunch-Kaufman factored block (see
// dense_bunch_kaufman.hpp for the storage and the pivot record), for several
// right-hand sides at once. The phases are separate so that the supernodal
// kernels can place their own updates between them: forward-with-D turns the
// transposed off-diagonal rows of a supernode into its multipliers, and
// forward-without-D, D-only and backward in turn solve A x = b.
#include <algorithm>
#include <complex>
#include <type_traits>

#include "common/blas_lapack.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"

namespace velquor {
namespace {

template <class T, Sym S>
constexpr const char* sytrs_routine_name() {
  if constexpr (std::is_same_v<T, float>) {
    return "SSYTRS";
  } else if constexpr (std::is_same_v<T, double>) {
    return "DSYTRS";
  } else if constexpr (S == Sym::hermitian) {
    return "ZHETRS";
  } else {
    return "ZSYTRS";
  }
}

// True when ipiv is a record the phases can walk without leaving the block:
// every interchange target in 1..n, and the non-positive entries pairing up
// into 2x2 blocks of two consecutive positions.
bool valid_bk_record(std::int32_t n, const std::int32_t* ipiv) {
  std::int32_t k = 1;
  while (k <= n) {
    const std::int64_t e = ipiv[k - 1];
    if (e > 0) {
      if (e > n) return false;
      k += 1;
    } else {
      if (k == n || ipiv[k] > 0) return false;
      if (-e < 1 || -e > n) return false;
      const std::int64_t e2 = ipiv[k];
      if (-e2 < 1 || -e2 > n) return false;
      k += 2;
    }
  }
  return true;
}

template <class T, Sym S>
class BkSolver {
 public:
  BkSolver(std::int32_t n, std::int32_t nrhs, const T* a, std::int32_t lda, const std::int32_t* ipiv, T* b,
           std::int32_t ldb)
      : n_(n), nrhs_(nrhs), A_{a, lda}, ipiv_(ipiv), B_{b, ldb}, ldb_(ldb) {}

  void forward(bool with_d) const {
    std::int32_t k = 1;
    while (k <= n_) {
      if (ipiv_[k - 1] > 0) {
        swap_rows(k, ipiv_[k - 1]);
        if (k < n_) blas::geru(n_ - k, nrhs_, T(-1), A_.at(k + 1, k), 1, row(k), ldb_, B_.at(k + 1, 1), ldb_);
        if (with_d) divide_row_by_pivot(k);
        k += 1;
      } else {
        swap_rows(k + 1, -ipiv_[k - 1]);
        if (k < n_ - 1) {
          blas::geru(n_ - k - 1, nrhs_, T(-1), A_.at(k + 2, k), 1, row(k), ldb_, B_.at(k + 2, 1), ldb_);
          blas::geru(n_ - k - 1, nrhs_, T(-1), A_.at(k + 2, k + 1), 1, row(k + 1), ldb_, B_.at(k + 2, 1), ldb_);
        }
        if (with_d) solve_2x2(k);
        k += 2;
      }
    }
  }

  void d_only() const {
    std::int32_t k = 1;
    while (k <= n_) {
      if (ipiv_[k - 1] > 0) {
        scale_row_by_inverse_pivot(k);
        k += 1;
      } else {
        solve_2x2(k);
        k += 2;
      }
    }
  }

  void backward() const {
    std::int32_t k = n_;
    while (k >= 1) {
      if (ipiv_[k - 1] > 0) {
        if (k < n_) subtract_below(k, k);
        swap_rows(k, ipiv_[k - 1]);
        k -= 1;
      } else {
        if (k < n_) {
          subtract_below(k, k);
          subtract_below(k - 1, k);
        }
        swap_rows(k, -ipiv_[k - 1]);
        k -= 2;
      }
    }
  }

 private:
  static constexpr bool hermitian = is_complex_v<T> && S == Sym::hermitian;
  using R = real_t<T>;

  T* row(std::int32_t k) const { return B_.at(k, 1); }

  void swap_rows(std::int32_t k, std::int32_t p) const {
    if (p != k) blas::swap(nrhs_, row(k), ldb_, row(p), ldb_);
  }

  // Forward with D, 1x1 pivot: real rows are divided by d, complex symmetric
  // rows multiplied by the reciprocal, Hermitian rows by 1 / Re d.
  void divide_row_by_pivot(std::int32_t k) const {
    if constexpr (is_complex_v<T>) {
      scale_row_by_inverse_pivot(k);
    } else {
      const T d = A_(k, k);
      T* r = row(k);
      for (std::int32_t j = 0; j < nrhs_; ++j) r[j * static_cast<std::ptrdiff_t>(ldb_)] /= d;
    }
  }

  void scale_row_by_inverse_pivot(std::int32_t k) const {
    if constexpr (hermitian) {
      blas::scal(nrhs_, R(1) / real_part(A_(k, k)), row(k), ldb_);
    } else {
      blas::scal(nrhs_, reciprocal(A_(k, k)), row(k), ldb_);
    }
  }

  // Solves the 2x2 block on rows k, k+1 in the scaled form of LAPACK's
  // xSYTRS / xHETRS (the block divided by its off-diagonal entry).
  void solve_2x2(std::int32_t k) const {
    const T akm1k = A_(k + 1, k);
    const T akm1k_up = conj_if<S>(akm1k);  // the upper entry of the block
    const T akm1 = divide(A_(k, k), akm1k_up);
    const T ak = divide(A_(k + 1, k + 1), akm1k);
    const T denom = akm1 * ak - T(1);
    for (std::int32_t j = 1; j <= nrhs_; ++j) {
      const T bkm1 = divide(B_(k, j), akm1k_up);
      const T bk = divide(B_(k + 1, j), akm1k);
      B_(k, j) = divide(T(ak * bkm1 - bk), denom);
      B_(k + 1, j) = divide(T(akm1 * bk - bkm1), denom);
    }
  }

  // Row r of b -= sum over i > last of L(i, r) times row i of b, with
  // conj(L(i, r)) for Hermitian blocks (there the row is conjugated around a
  // conjugate-transposed product).
  void subtract_below(std::int32_t r, std::int32_t last) const {
    const std::int32_t m = n_ - last;
    if constexpr (hermitian) {
      blas::lacgv(nrhs_, row(r), ldb_);
      blas::gemv('C', m, nrhs_, T(-1), B_.at(last + 1, 1), ldb_, A_.at(last + 1, r), 1, T(1), row(r), ldb_);
      blas::lacgv(nrhs_, row(r), ldb_);
    } else {
      blas::gemv('T', m, nrhs_, T(-1), B_.at(last + 1, 1), ldb_, A_.at(last + 1, r), 1, T(1), row(r), ldb_);
    }
  }

  std::int32_t n_;
  std::int32_t nrhs_;
  ColMajor<const T> A_;
  const std::int32_t* ipiv_;
  ColMajor<T> B_;
  std::int32_t ldb_;
};

}  // namespace

template <class T, Sym S>
std::int32_t sytrs_bk_velquor(BkPhase phase, std::int32_t n, std::int32_t nrhs, const T* a, std::int32_t lda,
                              const std::int32_t* ipiv, T* b, std::int32_t ldb) {
  std::int32_t info = 0;
  if (n < 0) {
    info = -2;
  } else if (nrhs < 0) {
    info = -3;
  } else if (lda < std::max<std::int32_t>(1, n)) {
    info = -5;
  } else if (ldb < std::max<std::int32_t>(1, n)) {
    info = -8;
  }
  if (info == 0 && n > 0 && nrhs > 0 && !valid_bk_record(n, ipiv)) info = -6;
  if (info != 0) {
    blas::report_argument_error(sytrs_routine_name<T, S>(), -info);
    return info;
  }
  if (n == 0 || nrhs == 0) return 0;

  const BkSolver<T, S> solver(n, nrhs, a, lda, ipiv, b, ldb);
  switch (phase) {
    case BkPhase::forward_with_d:
      solver.forward(true);
      break;
    case BkPhase::forward_without_d:
      solver.forward(false);
      break;
    case BkPhase::d_only:
      solver.d_only();
      break;
    case BkPhase::backward:
      solver.backward();
      break;
  }
  return 0;
}

#define VELQUOR_INSTANTIATE_SYTRS_BK(T, S)                                                                   \
  template std::int32_t sytrs_bk_velquor<T, S>(BkPhase, std::int32_t, std::int32_t, const T*, std::int32_t, \
                                               const std::int32_t*, T*, std::int32_t);
VELQUOR_INSTANTIATE_SYTRS_BK(double, Sym::symmetric)
VELQUOR_INSTANTIATE_SYTRS_BK(float, Sym::symmetric)
VELQUOR_INSTANTIATE_SYTRS_BK(std::complex<double>, Sym::symmetric)
VELQUOR_INSTANTIATE_SYTRS_BK(std::complex<double>, Sym::hermitian)
#undef VELQUOR_INSTANTIATE_SYTRS_BK

}  // namespace velquor
