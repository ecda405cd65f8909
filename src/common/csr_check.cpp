#include "common/csr_check.hpp"

namespace velquor {

CsrFacts scan_csr(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja) {
  CsrFacts f;
  f.ia1 = ia[0];
  for (std::int32_t k = 0; k <= n; ++k) {
    if (f.start_below_one == 0 && ia[k] < 1) f.start_below_one = k + 1;
    if (f.start_decreasing == 0 && k > 0 && ia[k] < ia[k - 1]) f.start_decreasing = k + 1;
  }
  f.starts_usable = ia[0] >= 1 && f.start_decreasing == 0;
  if (!f.starts_usable) return f;

  for (std::int64_t p = ia[0] - 1; p < static_cast<std::int64_t>(ia[n]) - 1; ++p) {
    if (ja[p] < 1 || ja[p] > n) {
      f.column_out_of_range = p + 1;
      f.column_out_of_range_value = ja[p];
      break;
    }
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t row = i + 1;
    const std::int64_t b = static_cast<std::int64_t>(ia[i]) - 1, e = static_cast<std::int64_t>(ia[i + 1]) - 1;
    bool diagonal = false;
    bool unordered = false;
    for (std::int64_t p = b; p < e; ++p) {
      const std::int32_t j = ja[p];
      const bool ascending = p == b || j > ja[p - 1];
      if (!ascending) unordered = true;
      if (f.row_bad_column == 0 && (j < 1 || j > n || !ascending)) {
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
  return f;
}

}  // namespace velquor
