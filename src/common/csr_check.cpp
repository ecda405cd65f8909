#include "common/csr_check.hpp"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

// The column facts of rows [r0, r1) (0-based), one pass over their entries.
void scan_rows(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja, std::int32_t r0, std::int32_t r1,
               CsrFacts& f) {
  for (std::int32_t i = r0; i < r1; ++i) {
    const std::int32_t row = i + 1;
    const std::int64_t b = static_cast<std::int64_t>(ia[i]) - 1, e = static_cast<std::int64_t>(ia[i + 1]) - 1;
    bool diagonal = false;
    bool unordered = false;
    // A row whose columns are in range and increasing (every row of a
    // valid pattern) needs only its diagonal: one branch-free pass, which
    // the compiler vectorizes; a faulty row is looked at entry by entry.
    std::uint32_t faulty = 0;
    if (b < e) {
      const std::uint32_t range = static_cast<std::uint32_t>(n) - 1;
      const std::int32_t* cols = ja + b;
      const std::int64_t len = e - b;
      std::uint32_t seen = static_cast<std::uint32_t>(cols[0] == row);
      faulty = static_cast<std::uint32_t>(static_cast<std::uint32_t>(cols[0]) - 1u > range);
      for (std::int64_t p = 1; p < len; ++p) {
        const std::int32_t j = cols[p];
        faulty |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(j) - 1u > range) |
                  static_cast<std::uint32_t>(j <= cols[p - 1]);
        seen |= static_cast<std::uint32_t>(j == row);
      }
      diagonal = seen != 0;
    }
    for (std::int64_t p = faulty != 0 ? b : e; p < e; ++p) {
      const std::int32_t j = ja[p];
      const bool in_range = j >= 1 && j <= n;
      const bool ascending = p == b || j > ja[p - 1];
      if (!ascending) unordered = true;
      if (!in_range && f.column_out_of_range == 0) {
        f.column_out_of_range = p + 1;
        f.column_out_of_range_value = j;
      }
      if (f.row_bad_column == 0 && (!in_range || !ascending)) {
        f.row_bad_column = row;
        f.row_bad_column_value = j;
      }
      if (j == row) diagonal = true;
    }
    if (unordered) f.last_row_unordered = row;
    if (!diagonal && f.row_without_diagonal == 0) f.row_without_diagonal = row;
    if (f.row_not_diagonal_first == 0 && (b == e || ja[b] != row)) {
      f.row_not_diagonal_first = row;
      f.row_not_diagonal_first_value = b == e ? 0 : ja[b];
    }
    if (f.row_below_diagonal == 0 && b < e && ja[b] < row) f.row_below_diagonal = row;
  }
}

// Facts of a later range of rows into those of the earlier ranges: the
// first place of a rule from the earliest range that has one, the last
// unordered row from the latest.
void merge_later(CsrFacts& f, const CsrFacts& g) {
  if (f.column_out_of_range == 0) {
    f.column_out_of_range = g.column_out_of_range;
    f.column_out_of_range_value = g.column_out_of_range_value;
  }
  if (f.row_bad_column == 0) {
    f.row_bad_column = g.row_bad_column;
    f.row_bad_column_value = g.row_bad_column_value;
  }
  if (g.last_row_unordered != 0) f.last_row_unordered = g.last_row_unordered;
  if (f.row_without_diagonal == 0) f.row_without_diagonal = g.row_without_diagonal;
  if (f.row_not_diagonal_first == 0) {
    f.row_not_diagonal_first = g.row_not_diagonal_first;
    f.row_not_diagonal_first_value = g.row_not_diagonal_first_value;
  }
  if (f.row_below_diagonal == 0) f.row_below_diagonal = g.row_below_diagonal;
}

}  // namespace

CsrFacts scan_csr(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja) {
  CsrFacts f;
  f.ia1 = ia[0];
  for (std::int32_t k = 0; k <= n; ++k) {
    if (f.start_below_one == 0 && ia[k] < 1) f.start_below_one = k + 1;
    if (f.start_decreasing == 0 && k > 0 && ia[k] < ia[k - 1]) f.start_decreasing = k + 1;
  }
  f.starts_usable = ia[0] >= 1 && f.start_decreasing == 0;
  if (!f.starts_usable) return f;

  // The rows in thread shares, merged in share order: the same facts for
  // every team.
  const std::int64_t entries = static_cast<std::int64_t>(ia[n]) - ia[0];
  const int team = entries + n >= scan_team_threshold ? vector_team<std::int64_t>(entries + n) : 1;
  if (team <= 1) {
    scan_rows(n, ia, ja, 0, n, f);
    return f;
  }
  std::vector<CsrFacts> part(static_cast<std::size_t>(team));
  int used = team;
#pragma omp parallel num_threads(team)
  {
    const int t = omp_get_thread_num();
    const int nt = omp_get_num_threads();
#pragma omp single
    used = nt;
    std::int32_t r0 = 0, r1 = 0;
    static_share<std::int32_t>(n, t, nt, r0, r1);
    scan_rows(n, ia, ja, r0, r1, part[static_cast<std::size_t>(t)]);
  }
  for (int t = 0; t < used; ++t) merge_later(f, part[static_cast<std::size_t>(t)]);
  return f;
}

NonFiniteEntry first_nonfinite_entry(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                                     const double* a, std::int32_t width, std::int32_t lead) {
  if (n <= 0 || ia == nullptr || ja == nullptr || a == nullptr) return {};
  const std::int64_t nnz = static_cast<std::int64_t>(ia[n]) - 1;
  if (nnz <= 0 || all_finite(nnz * width, a)) return {};
  // Some value is not finite: find the first one inside the block.
  for (std::int32_t i = 0; i < lead && i < n; ++i) {
    for (std::int64_t k = static_cast<std::int64_t>(ia[i]) - 1; k < static_cast<std::int64_t>(ia[i + 1]) - 1; ++k) {
      if (ja[k] > lead) continue;
      for (std::int32_t w = 0; w < width; ++w)
        if (!std::isfinite(a[k * width + w])) return {i + 1, ja[k]};
    }
  }
  return {};
}

}  // namespace velquor
