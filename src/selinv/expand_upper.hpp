// Expansion of a symmetric matrix stored as its upper triangle (every row's
// diagonal entry first, columns increasing) to both triangles, in place of
// the caller's 1-based arrays: row i becomes the mirrored entries (i, c),
// c < i, in increasing c, then its own entries in their order; a mirrored
// value is copied unchanged (no conjugation: complex symmetric).
//
// Example: the entries (1,1) (1,3) (2,2) (2,3) (3,3), ia = 1 3 5 6, become
// (1,1) (1,3) | (2,2) (2,3) | (3,1) (3,2) (3,3), ia = 1 3 5 8.
#pragma once

#include <cstdint>

namespace velquor {

/// Rewrites ia (n+1), ja and a (2 nnz - n entries of room, one double per
/// value or two when `complex_values`).  Returns 0; -1 when a row does not
/// begin with its diagonal entry or the row starts are not increasing, -2
/// when the work copy cannot be allocated; on failure the caller's arrays
/// are unchanged.
std::int32_t expand_upper_to_full(std::int32_t n, std::int32_t* ia, std::int32_t* ja, double* a,
                                  bool complex_values);

}  // namespace velquor
