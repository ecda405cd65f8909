// Compressed-row kernels on raw arrays, shared by the iterative core's smat
// and the direct solver's VANTVELQ_smat (the two records differ, the
// algorithms do not).  Callers allocate; the kernels only fill.  Values are
// `w` doubles per entry (1 real, 2 complex), or absent (NULL).
#pragma once

#include <cstdint>

namespace velquor::vant::core {

/// T = A^T for an m x n pattern: it_ (n+1), jt (nnz) and at (w nnz, or
/// NULL) receive the transpose; rows of T are sorted because the rows of A
/// are visited in order.  False (nothing but the row starts written) when a
/// column index lies outside 0..n-1.
bool transpose(std::uint32_t m, std::uint32_t n, const std::int32_t* ia, const std::int32_t* ja, const double* a,
               int w, std::int32_t* it_, std::int32_t* jt, double* at);

/// Column index of an m-row pattern with `cols` columns: col_start (cols+1),
/// and per entry, column after column, its row and its position.  False
/// (nothing but col_start written) when a column index lies outside
/// 0..cols-1.
bool column_index(std::uint32_t m, std::uint32_t cols, const std::int32_t* ia, const std::int32_t* ja,
                  std::int32_t* col_start, std::int32_t* row, std::int32_t* pos);

/// Row starts (m+1) of the full pattern of an upper-stored symmetric m x m
/// pattern: every entry counts in its row, and every entry whose column
/// differs from its row once more in the row of its column.  Returns the
/// number of stored diagonal entries, or -1 for a column outside 0..m-1.
std::int64_t expanded_row_starts(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja,
                                 std::int32_t* full_ia);

/// Fills the full pattern: row i holds the mirrored entries (its lower part,
/// rows ascending, so columns ascending) and then its own entries in stored
/// order; map (optional) receives each new entry's source position.
void expand_symmetric(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja, const double* a, int w,
                      const std::int32_t* full_ia, std::int32_t* full_ja, double* full_a, std::int32_t* map);

/// Row starts (m+1) of the transposed strict upper part of a symmetric
/// pattern: row j counts the entries (i, j) with i < j.  Returns their
/// number, or -1 for a column outside 0..m-1.
std::int64_t strict_upper_row_starts(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja,
                                     std::int32_t* t_ia);

/// Fills it: row j holds, ascending, the rows i < j with a stored (i, j);
/// map (optional) receives each entry's position in the source.
void strict_upper_transpose(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja,
                            const std::int32_t* t_ia, std::int32_t* t_ja, std::int32_t* map);

/// P A P^T of a general m x m pattern with p[old] = new: row i of A becomes
/// row p[i] with columns p[j], entries in A's order (rows not sorted here).
/// dst_ia (m+1) is computed; false when it does not end at A's entry count.
bool permute_general(std::uint32_t m, const std::int32_t* ia, const std::int32_t* ja, const double* a, int w,
                     const std::int32_t* p, std::int32_t* dst_ia, std::int32_t* dst_ja, double* dst_a);

/// P A P^T of an upper-stored symmetric pattern, given its full pattern
/// (full_ia, full_ja, and map from each full entry to its source entry) and
/// the inverse permutation: every entry is kept in the row that is upper in
/// the new numbering, with A's value at its source position.  Rows are not
/// sorted here.  Returns the entries written, or -1 when they would exceed
/// `capacity` (p is then not a permutation).
std::int64_t permute_symmetric(std::uint32_t m, const std::int32_t* full_ia, const std::int32_t* full_ja,
                               const std::int32_t* map, const double* a, int w, const std::int32_t* p,
                               const std::int32_t* inverse, std::int64_t capacity, std::int32_t* dst_ia,
                               std::int32_t* dst_ja, double* dst_a);

}  // namespace velquor::vant::core
