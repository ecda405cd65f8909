// Compressed-row kernels shared by the two sparse matrix records.
#include "sparse/csr_core.hpp"

#include <vector>

namespace velquor::vant::core {

namespace {

// Entry k occupies w consecutive doubles from w * k on. The product is formed in 64 bits because w
// * k can exceed the 32-bit range. With w = 2, k = 3 and d = 5, from[6] and from[7] go to to[10]
// and to[11].
void copy_value(const double* from, std::int64_t k, double* to, std::int64_t d, int w) {
  for (int s = 0; s < w; ++s) to[static_cast<std::int64_t>(w) * d + s] = from[static_cast<std::int64_t>(w) * k + s];
}

}  // namespace

bool transpose(std::uint32_t m, std::uint32_t n, const std::int32_t* ia, const std::int32_t* ja, const double* a,
               int w, std::int32_t* it_, std::int32_t* jt, double* at) {
  for (std::uint32_t j = 0; j <= n; ++j) it_[j] = 0;
  const std::int32_t nnz = ia[m];
  for (std::int32_t k = 0; k < nnz; ++k) {
    // The cast turns a negative column into a large unsigned number, so one comparison rejects
    // both ends of the range. The whole pattern is checked here, before the fill uses columns as
    // indices.
    if (static_cast<std::uint32_t>(ja[k]) >= n) return false;
    // Counting one slot up makes the running sum below yield row starts. With n = 3 and columns 0,
    // 2, 2 the counts are 0, 1, 0, 2 and the starts 0, 1, 1, 3.
    ++it_[ja[k] + 1];
  }
  for (std::uint32_t j = 0; j < n; ++j) it_[j + 1] += it_[j];
  // it_[j] serves as row j's fill cursor and ends at row j+1's start.
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t d = it_[ja[k]]++;
      jt[d] = static_cast<std::int32_t>(i);
      if (a != nullptr && at != nullptr) copy_value(a, k, at, d, w);
    }
  // Each cursor now holds the next row's start, so the array is shifted up by one. Going from the
  // top down reads each value before it is overwritten: 1, 1, 3, 3 becomes 0, 1, 1, 3.
  for (std::uint32_t j = n; j > 0; --j) it_[j] = it_[j - 1];
  it_[0] = 0;
  return true;
}

bool column_index(std::uint32_t m, std::uint32_t cols, const std::int32_t* ia, const std::int32_t* ja,
                  std::int32_t* col_start, std::int32_t* row, std::int32_t* pos) {
  for (std::uint32_t j = 0; j <= cols; ++j) col_start[j] = 0;
  const std::int32_t nnz = ia[m];
  for (std::int32_t k = 0; k < nnz; ++k) {
    if (static_cast<std::uint32_t>(ja[k]) >= cols) return false;
    ++col_start[ja[k] + 1];
  }
  for (std::uint32_t j = 0; j < cols; ++j) col_start[j + 1] += col_start[j];
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t slot = col_start[ja[k]]++;
      row[slot] = static_cast<std::int32_t>(i);
      // Storing k instead of a value lets a caller read or change the entry in the source array.
      pos[slot] = k;
    }
  for (std::uint32_t j = cols; j > 0; --j) col_start[j] = col_start[j - 1];
  col_start[0] = 0;
  return true;
}

std::int64_t expanded_row_starts(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja,
                                 std::int32_t* full_ia) {
  for (std::uint32_t i = 0; i <= m; ++i) full_ia[i] = 0;
  std::int64_t diagonals = 0;
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      if (static_cast<std::uint32_t>(j) >= m) return -1;
      ++full_ia[i + 1];
      // A diagonal entry is its own mirror image and counts once. For entries (0,0), (0,1), (1,1)
      // the row starts become 0, 2, 4 and the result is 2, so the full size is 2 * 3 - 2 = 4.
      if (j == static_cast<std::int32_t>(i))
        ++diagonals;
      else
        ++full_ia[j + 1];
    }
  for (std::uint32_t i = 0; i < m; ++i) full_ia[i + 1] += full_ia[i];
  return diagonals;
}

void expand_symmetric(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja, const double* a, int w,
                      const std::int32_t* full_ia, std::int32_t* full_ja, double* full_a, std::int32_t* map) {
  const bool values = a != nullptr && full_a != nullptr;
  // The fill advances a copy, so full_ia keeps the row starts.
  std::vector<std::int32_t> cursor(full_ia, full_ia + m);
  // Own entries at the end of each new row.
  for (std::uint32_t i = 0; i < m; ++i) {
    const std::int32_t len = ia[i + 1] - ia[i];
    // The own entries take the last len slots, which leaves exactly the mirrored count free in
    // front. This holds only for row starts made by expanded_row_starts on the same pattern.
    std::int32_t d = full_ia[i + 1] - len;
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k, ++d) {
      full_ja[d] = ja[k];
      if (values) copy_value(a, k, full_a, d, w);
      if (map != nullptr) map[d] = k;
    }
  }
  // Mirrored entries at the front, rows visited in increasing order.
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      // No mirror slot was counted for the diagonal; writing one would run into the row's own
      // entries.
      if (j == static_cast<std::int32_t>(i)) continue;
      const std::int32_t d = cursor[j]++;
      full_ja[d] = static_cast<std::int32_t>(i);
      if (values) copy_value(a, k, full_a, d, w);
      if (map != nullptr) map[d] = k;
    }
}

std::int64_t strict_upper_row_starts(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja,
                                     std::int32_t* t_ia) {
  for (std::uint32_t i = 0; i <= m; ++i) t_ia[i] = 0;
  std::int64_t count = 0;
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      if (static_cast<std::uint32_t>(j) >= m) return -1;
      if (j > static_cast<std::int32_t>(i)) {
        ++t_ia[j + 1];
        ++count;
      }
    }
  for (std::uint32_t j = 0; j < m; ++j) t_ia[j + 1] += t_ia[j];
  return count;
}

void strict_upper_transpose(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja,
                            const std::int32_t* t_ia, std::int32_t* t_ja, std::int32_t* map) {
  std::vector<std::int32_t> cursor(t_ia, t_ia + m);
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      // This must skip the same entries that strict_upper_row_starts left uncounted, or a cursor
      // would run into the next row.
      if (j <= static_cast<std::int32_t>(i)) continue;
      const std::int32_t d = cursor[j]++;
      t_ja[d] = static_cast<std::int32_t>(i);
      if (map != nullptr) map[d] = k;
    }
}

bool permute_general(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja, const double* a, int w,
                     const std::int32_t* p, std::int32_t* dst_ia, std::int32_t* dst_ja, double* dst_a) {
  for (std::uint32_t i = 0; i <= m; ++i) dst_ia[i] = 0;
  for (std::uint32_t i = 0; i < m; ++i) dst_ia[p[i] + 1] = ia[i + 1] - ia[i];
  for (std::uint32_t i = 0; i < m; ++i) dst_ia[i + 1] += dst_ia[i];
  // If p repeats a row, one length overwrites another and the total falls short: p = 0, 0 with
  // lengths 2 and 1 ends at 1 instead of 3. The entries of p already served as indices, so they
  // must lie in 0..m-1.
  if (dst_ia[m] != ia[m]) return false;
  for (std::uint32_t i = 0; i < m; ++i) {
    std::int64_t d = dst_ia[p[i]];
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k, ++d) {
      dst_ja[d] = p[ja[k]];
      if (a != nullptr && dst_a != nullptr) copy_value(a, k, dst_a, d, w);
    }
  }
  return true;
}

std::int64_t permute_symmetric(std::uint32_t m, const std::int32_t* full_ia, const std::int32_t* full_ja,
                               const std::int32_t* map, const double* a, int w, const std::int32_t* p,
                               const std::int32_t* inverse, std::int64_t capacity, std::int32_t* dst_ia,
                               std::int32_t* dst_ja, double* dst_a) {
  std::int64_t d = 0;
  dst_ia[0] = 0;
  for (std::uint32_t r = 0; r < m; ++r) {
    const std::int32_t old = inverse[r];
    for (std::int32_t k = full_ia[old]; k < full_ia[old + 1]; ++k) {
      const std::int32_t c = p[full_ja[k]];
      // An off-diagonal entry appears twice in the full pattern, and this test keeps one copy. If
      // p swaps 0 and 1, stored (0,1) is kept when r = 0 (c = 1) and dropped when r = 1 (c = 0).
      if (c < static_cast<std::int32_t>(r)) continue;
      if (d >= capacity) return -1;
      dst_ja[d] = c;
      // k counts entries of the full pattern, while a follows the stored one, so map[k] links
      // them. map is read only when values are copied.
      if (a != nullptr && dst_a != nullptr) copy_value(a, map[k], dst_a, d, w);
      ++d;
    }
    dst_ia[r + 1] = static_cast<std::int32_t>(d);
  }
  return d;
}

}  // namespace velquor::vant::core
