// Dense LU kernels of a supernode's diagonal block with diagonal pivoting
// (symmetric interchanges) or complete pivoting, each with pivot
// perturbation, and LAPACK-style row interchanges.
//
// Diagonal pivoting leaves P A P^T = L U in place: L unit lower triangular
// below the diagonal, U on and above it; ipiv(j) = p >= j records the
// interchange of rows and columns j and p at step j (all entries positive,
// the 1x1-only case of the pivot-record convention). For a symmetric block
// U = D L^T, so the diagonal holds D and the strict lower triangle L.
//
// Complete pivoting leaves P A Q = L U in place; ipiv(j) (rows) and jpiv(j)
// (columns) record the interchanges of step j, ipiv(n) = jpiv(n) = n.
#pragma once

#include <cstdint>

#include "common/scalar_traits.hpp"
#include "factor_real/dense_pivoting.hpp"

namespace velquor {

/// LU with diagonal pivoting of the m x n block a (leading dimension lda).
/// At step j the largest remaining diagonal magnitude (the last of equals)
/// among positions j..min(m, n) becomes the pivot; a pivot of magnitude at
/// most the perturbation threshold becomes the replacement with its sign and
/// stats.npert grows. Real kernels count the inertia of the pivots and, with
/// `with_logdet`, add log|pivot| to stats.logdet. Returns 0, or -1 (m), -2
/// (n), -4 (lda) after reporting through xerbla_ with nothing touched.
/// Instances: double, float, complex<double>.
template <class T>
[[nodiscard]] std::int32_t getf2_velquor(std::int32_t m, std::int32_t n, T* a, std::int32_t lda,
                                         std::int32_t* ipiv, const Perturbation<real_t<T>>& pert, bool with_logdet,
                                         PivotStats& stats);

/// The same with the threshold and replacement the kernels' rule derives
/// from eps (perturbation_pair).
template <class T>
[[nodiscard]] inline std::int32_t getf2_velquor(std::int32_t m, std::int32_t n, T* a, std::int32_t lda,
                                                std::int32_t* ipiv, double eps, bool with_logdet, PivotStats& stats) {
  return getf2_velquor<T>(m, n, a, lda, ipiv, perturbation_pair<T>(eps, PivotRule::diagonal), with_logdet, stats);
}

/// Blocked form of getf2_velquor: a right-looking LU in panels of 80
/// columns, each panel factored by getf2_velquor (its pivot searched among
/// the panel's diagonal), its interchanges of rows applied to the columns
/// left and right of it and of columns to the rows above it, then a
/// triangular solve for the block row of U and a gemm for the trailing
/// matrix.  min(m, n) <= 80 is one getf2_velquor call.  On return P A P^T
/// = L U with ipiv in the whole block's numbering, as getf2_velquor leaves
/// it; counters and checks as getf2_velquor (reported as "SGETRF_P" or
/// "DGETRF_P").  Instances: double, float.
template <class T>
[[nodiscard]] std::int32_t getrf_p_velquor(std::int32_t m, std::int32_t n, T* a, std::int32_t lda,
                                           std::int32_t* ipiv, double eps, bool with_logdet, PivotStats& stats);

/// LU with complete pivoting of the n x n block a. The pivot of step j is
/// the largest magnitude of the trailing block, the last one in a row-by-row
/// scan; small pivots are perturbed and counted in stats.npert. Returns 0;
/// a leading dimension below max(1, n) is refused with -3 through xerbla_
/// (the block could not be addressed). n < 1 returns at once.
/// Instances: double, float, complex<double>.
template <class T>
[[nodiscard]] std::int32_t getc2_velquor(std::int32_t n, T* a, std::int32_t lda, std::int32_t* ipiv,
                                         std::int32_t* jpiv, const Perturbation<real_t<T>>& pert, PivotStats& stats);

/// The same with the threshold and replacement the kernels' rule derives
/// from eps (perturbation_pair).
template <class T>
[[nodiscard]] inline std::int32_t getc2_velquor(std::int32_t n, T* a, std::int32_t lda, std::int32_t* ipiv,
                                                std::int32_t* jpiv, double eps, PivotStats& stats) {
  return getc2_velquor<T>(n, a, lda, ipiv, jpiv, perturbation_pair<T>(eps, PivotRule::complete), stats);
}

/// LAPACK xLASWP under the library's own name: for each i from k1 to k2
/// (k2 down to k1 for incx < 0; nothing for incx = 0), rows i and ipiv(ix)
/// of the n columns of a are exchanged, columns in groups of 32. Entries are
/// used as stored; an interchange that would leave rows 1..lda is skipped.
template <class T>
void laswppa_velquor(std::int32_t n, T* a, std::int32_t lda, std::int32_t k1, std::int32_t k2,
                     const std::int32_t* ipiv, std::int32_t incx);

}  // namespace velquor
