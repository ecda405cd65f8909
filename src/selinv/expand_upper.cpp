// Expansion of an upper-triangle result to both triangles (expand_upper.hpp).
#include "selinv/expand_upper.hpp"

#include <algorithm>
#include <new>
#include <vector>

namespace velquor {

std::int32_t expand_upper_to_full(std::int32_t n, std::int32_t* ia, std::int32_t* ja, double* a,
                                  bool complex_values) {
  if (n < 1) return 0;
  // The layout: increasing row starts, each row's diagonal first, columns
  // beyond the diagonal within 1..n.
  if (ia[0] != 1) return -1;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t b = ia[i - 1], e = ia[i];
    if (e <= b || ja[b - 1] != i) return -1;
    for (std::int64_t p = b + 1; p < e; ++p) {
      if (ja[p - 1] <= ja[p - 2] || ja[p - 1] > n) return -1;
    }
  }
  const std::int64_t nnz = static_cast<std::int64_t>(ia[n]) - 1;
  const std::int64_t full = 2 * nnz - n;
  if (full > INT32_MAX - 1) return -2;
  const int v = complex_values ? 2 : 1;
  std::vector<std::int32_t> start, out_ja;
  std::vector<double> out_a;
  try {
    start.assign(static_cast<std::size_t>(n) + 2, 0);
    out_ja.resize(static_cast<std::size_t>(full));
    out_a.resize(static_cast<std::size_t>(full) * v);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  // Row lengths: own entries plus the mirrors of the entries above.
  for (std::int32_t i = 1; i <= n; ++i) {
    start[i] += ia[i] - ia[i - 1];
    for (std::int64_t p = ia[i - 1] + 1; p < ia[i]; ++p) start[ja[p - 1]] += 1;
  }
  // start[i] = 0-based position of row i's next mirrored entry.
  std::int64_t acc = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t len = start[i];
    start[i] = static_cast<std::int32_t>(acc);
    acc += len;
  }
  std::vector<std::int32_t> next(start.begin(), start.end());
  // Own entries at the end of each row's range.
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t own = ia[i] - ia[i - 1];
    const std::int64_t end = (i < n ? start[i + 1] : full);
    std::int64_t q = end - own;
    for (std::int64_t p = ia[i - 1]; p < ia[i]; ++p, ++q) {
      out_ja[q] = ja[p - 1];
      std::copy(a + (p - 1) * v, a + p * v, out_a.begin() + q * v);
    }
  }
  // Mirrors in increasing source row, so each row's mirrors come in
  // increasing column.
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int64_t p = ia[i - 1] + 1; p < ia[i]; ++p) {
      const std::int32_t c = ja[p - 1];
      const std::int64_t q = next[c]++;
      out_ja[q] = i;
      std::copy(a + (p - 1) * v, a + p * v, out_a.begin() + q * v);
    }
  }
  std::copy(out_ja.begin(), out_ja.end(), ja);
  std::copy(out_a.begin(), out_a.end(), a);
  for (std::int32_t i = 1; i <= n; ++i) ia[i - 1] = start[i] + 1;
  ia[n] = static_cast<std::int32_t>(full + 1);
  return 0;
}

}  // namespace velquor
