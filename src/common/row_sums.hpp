// The row sums of |A| and the infinity norm of a sparse matrix in the
// direct solver's compressed rows: every entry stored (general storage), or
// the upper triangle of a symmetric or Hermitian matrix, each off-diagonal
// entry standing also for its mirror (whose modulus is its own, conjugated
// or not) and the diagonal counted once.  Complex values count by their
// modulus.  The sums of op(A) = A^T are the column sums of |A| (so that
// ||A^T||inf is the 1-norm of A); for the mirrored storage they are the row
// sums.
//
// Each sum adds its terms in the order of the stored entries (mirrored
// storage: the terms a row receives from the rows above it, then its own),
// whatever the number of threads.  The same loops form the products
// |op(A)| |x| of the residual measures (abs_row_terms).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

/// A sparse matrix of n rows in compressed rows, as the sums read it.  Row
/// i (0-based) holds the stored entries p in [start[i] - base,
/// start[i + 1] - base), an inverted range reading as empty; col[p] is the
/// 1-based column of entry p (a column outside 1..n is skipped, as the
/// products skip it) and val[p] its value.  A null `start` reads as a
/// matrix without entries.
template <class T, class Offset = std::int32_t>
struct SparseRows {
  std::int32_t n = 0;
  const Offset* start = nullptr;
  const std::int32_t* col = nullptr;
  const T* val = nullptr;
  Offset base = 1;        ///< the start of the first entry: 1 for the caller's ia, 0 for offsets
  bool mirrored = false;  ///< the upper triangle of a symmetric or Hermitian matrix
};

/// out[i] = the sum (with `largest`, the largest) over the entries (i, j) of
/// op(A) of term(a_ij, j) >= 0, for i = 0..n-1 (op(A) = A^T with `transposed`; the same for the mirrored
/// storage, whose entry (i, j) stands also for (j, i)).  term(value, j)
/// returns a double: |a_ij| for the row sums of |A|, |a_ij| |x_j| for the
/// products |op(A)| |x|, 1 for the entry counts.  The rows of general
/// storage, not transposed, are shared among the caller's threads
/// (par_static), each sum formed by one thread; the other forms scatter
/// every entry to the sum of its column and run on the calling thread.
template <bool largest = false, class T, class Offset, class Term>
void abs_row_terms(const SparseRows<T, Offset>& A, bool transposed, Term&& term, double* out) {
  const std::int32_t n = std::max(A.n, std::int32_t{0});
  if (n == 0) return;
  if (A.start == nullptr) {
    std::fill_n(out, n, 0.0);
    return;
  }
  const auto first = [&](std::int32_t i) { return static_cast<std::int64_t>(A.start[i]) - A.base; };
  const auto last = [&](std::int32_t i) {
    return std::max(static_cast<std::int64_t>(A.start[i + 1]) - A.base, first(i));
  };
  const auto column = [&](std::int64_t p) { return A.col[p] - 1; };
  const auto in_range = [n](std::int32_t c) {
    return static_cast<std::uint32_t>(c) < static_cast<std::uint32_t>(n);
  };
  const auto add = [](double& to, double v) {
    if constexpr (largest) {
      to = std::max(to, v);
    } else {
      to += v;
    }
  };
  if (!A.mirrored && !transposed) {
    par_static<std::int32_t>(n, [&](std::int32_t lo, std::int32_t hi) {
      for (std::int32_t i = lo; i < hi; ++i) {
        double s = 0.0;
        for (std::int64_t p = first(i); p < last(i); ++p) {
          const std::int32_t c = column(p);
          if (in_range(c)) add(s, term(A.val[p], c));
        }
        out[i] = s;
      }
    });
    return;
  }
  std::fill_n(out, n, 0.0);
  for (std::int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::int64_t p = first(i); p < last(i); ++p) {
      const std::int32_t c = column(p);
      if (!in_range(c)) continue;
      if (A.mirrored) {
        add(s, term(A.val[p], c));
        if (c != i) add(out[c], term(A.val[p], i));
      } else {
        add(out[c], term(A.val[p], i));
      }
    }
    add(out[i], s);
  }
}

/// sums[i] = the sum of |op(A)(i, j)| over j, for i = 0..n-1 (op(A) = A^T
/// with `transposed`; the same for the mirrored storage).
template <class T, class Offset>
void abs_row_sums(const SparseRows<T, Offset>& A, bool transposed, double* sums) {
  abs_row_terms(A, transposed, [](const T& v, std::int32_t) { return magnitude(v); }, sums);
}

/// ||op(A)||inf: the largest of the sums of abs_row_sums, 0 without rows,
/// NaN when a value is NaN.  std::nullopt when the n sums cannot be
/// allocated.
template <class T, class Offset>
std::optional<double> inf_norm(const SparseRows<T, Offset>& A, bool transposed = false) {
  const std::int32_t n = std::max(A.n, std::int32_t{0});
  if (n == 0) return 0.0;
  const std::unique_ptr<double[]> sums(new (std::nothrow) double[static_cast<std::size_t>(n)]);
  if (!sums) return std::nullopt;
  abs_row_sums(A, transposed, sums.get());
  double norm = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (std::isnan(sums[i])) return sums[i];
    norm = std::max(norm, sums[i]);
  }
  return norm;
}

}  // namespace velquor
