// Work state of the matrix-exponent row pattern, kept by a set-up across its
// rows: the values of the current and the previous sweep with the lists of
// the entries each touched, the candidate marks and the row's lists.  Every
// row leaves it cleared (only touched entries are reset).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "iterative/vant.hpp"

namespace velquor::vant {

struct RowPatternWork {
  std::vector<double> cur, prev;
  std::vector<char> seen, in_cur;
  std::vector<std::int32_t> touched_cur, touched_prev, cand, below, kept;
  std::vector<double> kept_val;

  explicit RowPatternWork(std::uint32_t n);

  /// cur[l] += v.
  void add(std::int32_t l, double v) {
    if (!in_cur[l]) {
      in_cur[l] = 1;
      touched_cur.push_back(l);
    }
    cur[l] += v;
  }
  /// The current sweep becomes the previous one; the new current is zero.
  void next_sweep() {
    for (std::int32_t l : touched_prev) prev[l] = 0.0;
    std::swap(cur, prev);
    std::swap(touched_cur, touched_prev);
    for (std::int32_t l : touched_prev) in_cur[l] = 0;
    touched_cur.clear();
  }
  /// Clears everything a row touched.
  void finish(const std::vector<std::int32_t>& candidates) {
    for (std::int32_t l : touched_cur) {
      cur[l] = 0.0;
      in_cur[l] = 0;
    }
    for (std::int32_t l : touched_prev) prev[l] = 0.0;
    touched_cur.clear();
    touched_prev.clear();
    for (std::int32_t l : candidates) seen[l] = 0;
  }
};

/// The matrix-exponent pattern of row i with a set-up's work state (the
/// body of gen_row_pat).
int row_pattern(const smat* A, const smat_col_index* ci, int i, int** buffer, int* capacity, double pattern_tol,
                double size_factor, double size_power, int levels, const bitvec* prescribed, const bitvec* excluded,
                const perm* row_start, RowPatternWork& w);

}  // namespace velquor::vant
