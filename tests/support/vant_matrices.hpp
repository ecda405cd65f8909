// Matrices of the iterative-library tests: the test matrices
// (test_matrices.hpp) as smat records (0-based, symmetric files stored as
// their upper triangle or in full), the 2D Laplacian, and the shared
// residual checkers on smat records.
#pragma once

#include <complex>
#include <string>
#include <type_traits>
#include <vector>

#include "test_matrices.hpp"
#include "numerics.hpp"
#include "vant_fixture.hpp"

namespace vant_test {

/// A real test matrix (its file name, found by test_matrix_path) as an
/// smat: symmetric storage (type 1, upper triangle) when `upper`, otherwise
/// general (type 0, every entry).  Missing diagonals are added as explicit
/// zeros only when asked.
inline Smat load_smat(const std::string& file, bool upper, bool ensure_diagonal = false) {
  const vqsupport::Csr c = vqsupport::read_test_matrix(
      file, upper ? vqsupport::Layout::upper : vqsupport::Layout::full, ensure_diagonal);
  Smat A(smat_new_nnz(static_cast<uint32_t>(c.n), static_cast<uint32_t>(c.n), static_cast<uint32_t>(c.nnz()),
                      upper ? 1 : 0));
  for (int i = 0; i <= c.n; ++i) A->ia[i] = c.ia[static_cast<std::size_t>(i)] - 1;
  for (std::size_t k = 0; k < c.ja.size(); ++k) {
    A->ja[k] = c.ja[k] - 1;
    A->a[k] = c.a[k];
  }
  return A;
}

/// The 5-point Laplacian of a k x k grid (SPD), general storage.
inline Smat laplacian_2d(int k) {
  const int n = k * k;
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const int r = i * k + j;
      Row& row = rows[static_cast<std::size_t>(r)];
      if (i > 0) row.emplace_back(r - k, -1.0);
      if (j > 0) row.emplace_back(r - 1, -1.0);
      row.emplace_back(r, 4.0);
      if (j + 1 < k) row.emplace_back(r + 1, -1.0);
      if (i + 1 < k) row.emplace_back(r + k, -1.0);
    }
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 0, rows);
}

/// A square smat (0-based, upper triangle mirrored when symmetric, complex
/// values as (re, im) pairs) as the 1-based arrays the shared checkers of
/// numerics.hpp read; the checkers compute the residual themselves, not
/// through the library.
class SmatCsr {
 public:
  explicit SmatCsr(const smat* A) : n_(static_cast<int>(A->n)), sym_(A->sym != 0), complex_(A->is_complex != 0) {
    EXPECT_EQ(A->m, A->n) << "the residual checkers take square matrices";
    const int32_t nnz = A->ia[A->m];
    ia_.assign(A->ia, A->ia + A->m + 1);
    ja_.assign(A->ja, A->ja + nnz);
    for (int& v : ia_) ++v;
    for (int& v : ja_) ++v;
    if (complex_) {
      for (int32_t k = 0; k < nnz; ++k) z_.emplace_back(A->a[2 * k], A->a[2 * k + 1]);
    } else {
      a_.assign(A->a, A->a + nnz);
    }
  }
  SmatCsr(const SmatCsr&) = delete;
  SmatCsr& operator=(const SmatCsr&) = delete;
  bool is_complex() const { return complex_; }
  template <class T>
  vqsupport::CsrView<T> view() const {
    const T* values;
    if constexpr (std::is_same_v<T, double>) {
      values = a_.data();
    } else {
      values = z_.data();
    }
    return {n_, ia_.data(), ja_.data(), values, sym_ ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
  }

 private:
  int n_;
  bool sym_, complex_;
  std::vector<int> ia_, ja_;
  std::vector<double> a_;
  std::vector<std::complex<double>> z_;
};

/// ||b - A x||_2 / ||b||_2, the measure of the iterative methods' relative
/// tolerance, for a real or complex smat and vectors of the same kind;
/// +infinity when x or the residual holds a NaN or an infinity.
inline double relative_residual(const smat* A, const vec* x, const vec* b) {
  const SmatCsr c(A);
  if (c.is_complex()) {
    EXPECT_TRUE(x->is_complex && b->is_complex);
    return vqsupport::relative_residual(c.view<std::complex<double>>(),
                                        reinterpret_cast<const std::complex<double>*>(x->v),
                                        reinterpret_cast<const std::complex<double>*>(b->v));
  }
  return vqsupport::relative_residual(c.view<double>(), x->v, b->v);
}

/// ||(A - shift I) x - b||_2 / (||A - shift I||_F ||x||_2 + ||b||_2) of a
/// real smat, the Euclidean scaled residual of the direct and shifted solves.
inline double frobenius_scaled_residual(const smat* A, const vec* x, const vec* b, double shift = 0.0) {
  const SmatCsr c(A);
  EXPECT_FALSE(c.is_complex());
  return vqsupport::frobenius_scaled_residual(c.view<double>(), x->v, b->v, shift);
}

}  // namespace vant_test
