// Helpers around a factored diagonal block: carrying a block's interchanges
// to the rest of a supernode or to a right-hand side (and undoing them), the
// indexed update of a target supernode by one source column, and the
// scatter-add of a dense update block into a target supernode.
//
// Factor storage addressed here: `xlnz` holds 1-based 8-byte column starts
// of `lnz` (taken in absolute value); every column of a supernode has the
// same length, one entry per row of the supernode's row list. The relative
// index of a row in a target supernode is the number of the target's rows
// below it (0 for the last row), so the entry of row r in column c is
// lnz(|xlnz(c+1)| - 1 - rel(r)). Example: a target with rows (4, 6, 9) and
// columns 4 and 6 stored from lnz(1): xlnz = (.., 1, .., 4, ..), rel(4) = 2,
// rel(6) = 1, rel(9) = 0; row 9 of column 4 is lnz(|xlnz(5)| - 1 - 0) =
// lnz(3) when xlnz(5) = 4.
#pragma once

#include <cstdint>

#include "common/scalar_traits.hpp"

namespace velquor {

/// Order in which the steps of a pivot record are applied: ascending
/// performs the interchanges as the factorization did, descending undoes
/// them.
enum class SwapOrder { ascending, descending };

/// How a record entry is read: through its absolute value (which also
/// accepts the negative entries of Bunch-Kaufman 2x2 blocks) or as stored
/// (records of 1x1 pivots only).
enum class PivotEntry { absolute, as_stored };

/// For the steps k = 1 .. m-1 of ipiv in the given order, exchanges the
/// first nrow entries of columns k and p of a (leading dimension lda) when
/// the step's entry p differs from k. Step m is never applied. An entry that
/// does not name a column of the block (outside 1..m) is skipped.
template <class T>
void swap_pivot_columns(SwapOrder order, PivotEntry entry, std::int32_t nrow, std::int32_t m, T* a,
                        std::int32_t lda, const std::int32_t* ipiv);

/// For the steps k = 1 .. m-1 of ipiv in the given order, exchanges the cnt
/// consecutive entries from x(k) with the cnt entries from x(p) when the
/// step's entry p differs from k. An entry outside 1..m is skipped.
template <class T>
void swap_pivot_entries(SwapOrder order, PivotEntry entry, std::int32_t cnt, std::int32_t m, T* x,
                        const std::int32_t* ipiv);

/// Indexed update of a target supernode by one source column: for every
/// target column colidx(k), k = 1..q, and every row rowidx(i), i = 1..m,
///   lnz(|xlnz(colidx(k)+1)| - 1 - indmap(rowidx(i))) -= y'(k) x(i),
/// with y'(k) = conj(y(k)) for Hermitian updates, y(k) otherwise.
/// Nothing for m <= 0 or q <= 0.
template <class T, Sym S>
void mmpyi_velquor(std::int32_t m, std::int32_t q, const std::int32_t* rowidx, const std::int32_t* colidx,
                   const T* x, const T* y, const std::int64_t* xlnz, T* lnz, const std::int32_t* indmap);

/// Scatter-add of the m x q block y (leading dimension m) into a target
/// supernode and clearing of y: block column i lands in the target column
/// whose storage ends before entry top - relcol(i) + 1 of xlnz_target (the
/// column-start array from the target's first column on), block row j at
/// relative index relrow(j) in it. Nothing for q <= 0.
template <class T>
void scatt_add_velquor(std::int32_t m, std::int32_t q, T* y, const std::int32_t* relcol,
                       const std::int32_t* relrow, const std::int64_t* xlnz_target, T* lnz, std::int32_t top);

}  // namespace velquor
