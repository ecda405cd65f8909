// The one structural checker of a caller's 1-based compressed-row pattern.
//
// `scan_csr` reads ia(1..n+1) and, when the row starts are usable, every
// column index of the rows once (O(n + nnz)); it never indexes anything by a
// column value.  It records the first place where each structural rule is
// broken, and the callers (the input check of every analysis, the analysis's
// own pattern check, the dump writer and the exported matrix checkers) turn
// those facts into their own codes and messages in their own order.
#pragma once

#include <cstdint>

namespace velquor {

struct CsrFacts {
  // Row starts (indices 1-based into ia; 0 when the rule holds).
  std::int32_t ia1 = 0;               ///< ia(1)
  std::int32_t start_below_one = 0;   ///< first k with ia(k) < 1
  std::int32_t start_decreasing = 0;  ///< first k with ia(k) < ia(k-1)
  bool starts_usable = false;         ///< ia(1) >= 1 and not decreasing: the facts below are set

  // Column indices, in storage order of positions ia(1) .. ia(n+1)-1.
  std::int64_t column_out_of_range = 0;  ///< first position (1-based) with ja outside 1..n
  std::int32_t column_out_of_range_value = 0;
  // By rows (1-based rows; 0 when every row obeys the rule).
  std::int32_t row_bad_column = 0;                ///< first row with a column outside 1..n or not increasing
  std::int32_t row_bad_column_value = 0;          ///< the offending column index
  std::int32_t last_row_unordered = 0;            ///< last row whose columns do not strictly increase
  std::int32_t row_without_diagonal = 0;          ///< first row that does not store its diagonal
  std::int32_t row_not_diagonal_first = 0;        ///< first row that is empty or does not start with its diagonal
  std::int32_t row_not_diagonal_first_value = 0;  ///< its first column index (0 for an empty row)
  std::int32_t row_below_diagonal = 0;            ///< first non-empty row whose first column is below the diagonal
};

/// Scans the pattern of an n x n matrix (n >= 1, ia and ja not null).
CsrFacts scan_csr(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja);

/// An entry of A whose value is NaN or infinite: 1-based row and column, 0
/// when there is none.
struct NonFiniteEntry {
  std::int32_t row = 0;
  std::int32_t column = 0;
};

/// The first entry, by rows, of the leading `lead` x `lead` block of a
/// 1-based compressed-row matrix (n rows, pattern accepted by the structural
/// check) whose value is NaN or infinite; `width` doubles per value (2 for
/// complex).  A matrix of finite values costs one vectorised pass over them.
NonFiniteEntry first_nonfinite_entry(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                                     const double* a, std::int32_t width, std::int32_t lead);

/// The pattern the solver accepts: ia(1) = 1, row starts not decreasing,
/// columns in 1..n strictly increasing in each row and, for symmetric
/// storage, every row starting with its diagonal.
inline bool csr_accepted(const CsrFacts& f, bool symmetric_storage) {
  return f.ia1 == 1 && f.starts_usable && f.row_bad_column == 0 &&
         (!symmetric_storage || f.row_not_diagonal_first == 0);
}

}  // namespace velquor
