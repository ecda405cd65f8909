// Matrices of the iterative-library tests: the Matrix Market files of
// tests/data as smat records (0-based, symmetric files stored as their upper
// triangle or in full), and the 2D Laplacian.
#pragma once

#include <string>

#include "matrix_market.hpp"
#include "vant_fixture.hpp"

namespace vant_test {

/// A real Matrix Market file of tests/data as an smat: symmetric storage
/// (type 1, upper triangle) when `upper`, otherwise general (type 0, every
/// entry).  Missing diagonals are added as explicit zeros only when asked.
inline Smat load_smat(const std::string& file, bool upper, bool ensure_diagonal = false) {
  const vqsupport::Csr c = vqsupport::read_matrix_market(std::string(VELQUOR_TEST_DATA) + "/" + file,
                                                         upper ? vqsupport::Layout::upper : vqsupport::Layout::full,
                                                         ensure_diagonal);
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

/// ||b - A x|| / ||b||.
inline double relative_residual(smat* A, vec* x, vec* b) {
  Vec r(smat_calc_residual(nullptr, A, x, b));
  return vec_euclid_norm(r.get()) / vec_euclid_norm(b);
}

}  // namespace vant_test
