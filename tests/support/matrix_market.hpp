// Matrix Market reader and small matrix generators for the tests, the
// examples and the benchmark (not part of the library).
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace vqsupport {

/// A 1-based compressed-row matrix as the solver takes it.  For complex
/// matrices `a` holds (re, im) pairs.
struct Csr {
  int n = 0;
  int m = 0;                 // rows (== n for square matrices)
  bool is_complex = false;
  bool symmetric = false;    // the file said symmetric/hermitian/skew
  bool hermitian = false;    // the file said hermitian
  bool skew = false;         // the file said skew-symmetric
  std::vector<int> ia;       // n + 1 row starts, 1-based
  std::vector<int> ja;       // column indices, 1-based, increasing in each row
  std::vector<double> a;     // values (pairs when complex)
  std::int64_t nnz() const { return static_cast<std::int64_t>(ja.size()); }
};

/// How the pattern is laid out for the solver.
enum class Layout {
  full,         // every entry (symmetric files are mirrored)
  upper,        // upper triangle with the diagonal (symmetric storage types)
};

/// Reads a Matrix Market coordinate file.  Duplicates are summed, rows
/// sorted; with `ensure_diagonal` every missing diagonal entry is added as
/// an explicit zero.  Throws std::runtime_error on malformed input.
Csr read_matrix_market(const std::string& path, Layout layout, bool ensure_diagonal = true);

/// 7-point Laplacian on an nx x ny x nz grid (SPD), in the given layout.
Csr laplacian_3d(int nx, int ny, int nz, Layout layout);

/// Builds a Csr from coordinate triplets (1-based), summing duplicates.
Csr from_triplets(int n, const std::vector<int>& rows, const std::vector<int>& cols,
                  const std::vector<double>& vals, Layout layout, bool ensure_diagonal,
                  bool is_complex = false);

/// A Csr with typed values (double, or std::complex<double> made from the
/// (re, im) pairs), for callers that keep the values in their arithmetic.
template <class T>
struct TypedCsr {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<T> a;
};

/// The matrix of `c` with values of type T: the whole pattern, or only the
/// upper triangle with the diagonal when `upper_only` (the symmetric and
/// Hermitian types' storage).
template <class T>
TypedCsr<T> typed_csr(const Csr& c, bool upper_only) {
  TypedCsr<T> s;
  s.n = c.n;
  s.ia.push_back(1);
  for (int i = 0; i < c.n; ++i) {
    for (int k = c.ia[i] - 1; k < c.ia[i + 1] - 1; ++k) {
      if (upper_only && c.ja[k] - 1 < i) continue;
      s.ja.push_back(c.ja[k]);
      if constexpr (std::is_same_v<T, double>)
        s.a.push_back(c.a[k]);
      else
        s.a.emplace_back(c.a[2 * k], c.a[2 * k + 1]);
    }
    s.ia.push_back(static_cast<int>(s.ja.size()) + 1);
  }
  return s;
}

}  // namespace vqsupport
