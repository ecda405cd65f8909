// Inverse of a dense block from its LU factors with complete pivoting,
// P B Q = L U (U on and above the diagonal, the multipliers of the unit L
// below it; ipiv the row and jpiv the column interchanges, step by step):
// B^-1 = Q U^-1 L^-1 P, formed in place as LAPACK's xGETRI forms the
// inverse of a partial-pivoting LU, with the column interchanges undone
// as row swaps at the end.
#pragma once

#include <cstdint>

#include "common/index_types.hpp"

namespace velquor {

/// Replaces the factors in a (n x n, leading dimension lda) by B^-1.
/// work holds lwork values; work[0] receives n*nb first (the size a query
/// with lwork = -1 returns) and the size used after an inversion.  Returns
/// 0; -1, -3 or -6 for an invalid n, lda or lwork (reported through xerbla_
/// under "DGETRI" / "ZGETRI", a untouched); i > 0 when U(i, i) is exactly
/// zero (no inverse formed).  Instances: double, std::complex<double>.
template <class T>
[[nodiscard]] i32 getci_velquor(i32 n, T* a, i32 lda, const i32* ipiv, const i32* jpiv, T* work, i32 lwork);

/// The block size of the blocked sweep (LAPACK's choice for xGETRI).
template <class T>
i32 getci_block_size(i32 n);

}  // namespace velquor
