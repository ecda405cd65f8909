// The least-squares reference of the solution-check tests: zgelsd on a
// dense column-major copy, singular values below rcond times the largest
// dropped.  Every array handed to LAPACK carries slack past its end:
// OpenBLAS's vector kernels may read a few elements beyond the last one
// they use, which is harmless in a plain heap but faults where a sanitizer's
// allocator places the array at the end of a mapped region.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

extern "C" void zgelsd_(const int* m, const int* n, const int* nrhs, std::complex<double>* a, const int* lda,
                        std::complex<double>* b, const int* ldb, double* s, const double* rcond, int* rank,
                        std::complex<double>* work, const int* lwork, double* rwork, int* iwork, int* info);

namespace vqsupport {

struct LeastSquares {
  std::vector<std::complex<double>> x;  // n entries
  std::vector<double> singular_values;  // n entries, largest first
  int rank = 0;
  int info = 0;
};

/// The minimum-norm least-squares solution of D x = b (D n x n, column-major).
inline LeastSquares dense_least_squares(const std::vector<std::complex<double>>& D, int n,
                                        const std::vector<std::complex<double>>& b, double rcond = 1e-13) {
  constexpr std::size_t slack = 64;
  const std::size_t nn = static_cast<std::size_t>(n);
  std::vector<std::complex<double>> a(D.begin(), D.begin() + static_cast<std::ptrdiff_t>(nn * nn));
  a.resize(nn * nn + slack);
  std::vector<std::complex<double>> y(b.begin(), b.begin() + n);
  y.resize(nn + slack);
  std::vector<double> s(nn + slack);
  std::vector<std::complex<double>> query(1);
  std::vector<double> rquery(1);
  std::vector<int> iquery(1);
  const int one = 1;
  int lwork = -1;
  LeastSquares out;
  zgelsd_(&n, &n, &one, a.data(), &n, y.data(), &n, s.data(), &rcond, &out.rank, query.data(), &lwork, rquery.data(),
          iquery.data(), &out.info);
  lwork = static_cast<int>(query[0].real());
  std::vector<std::complex<double>> work(static_cast<std::size_t>(lwork) + slack);
  std::vector<double> rwork(static_cast<std::size_t>(rquery[0]) + slack);
  std::vector<int> iwork(static_cast<std::size_t>(iquery[0]) + slack);
  zgelsd_(&n, &n, &one, a.data(), &n, y.data(), &n, s.data(), &rcond, &out.rank, work.data(), &lwork, rwork.data(),
          iwork.data(), &out.info);
  out.x.assign(y.begin(), y.begin() + n);
  out.singular_values.assign(s.begin(), s.begin() + n);
  return out;
}

}  // namespace vqsupport
