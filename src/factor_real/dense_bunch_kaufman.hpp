// Bunch-Kaufman LDL^T (LDL^H) factorization of one dense diagonal block with
// pivot perturbation, and the block-solve phases that use its factor.
//
// Storage of the factor (lower triangle, the representation of LAPACK's
// xSYTF2 with uplo 'L'): A = L D L^T with L = P(1) L(1) P(2) L(2) ..., P(k)
// the interchange of step k and L(k) unit lower triangular with the
// multipliers of step k. A 1x1 pivot at k keeps d = a(k,k) and the
// multipliers a(k+1..n, k); a 2x2 pivot at k keeps the D block a(k,k),
// a(k+1,k), a(k+1,k+1) and the multipliers a(k+2..n, k..k+1).
//
// Pivot record ipiv (1-based, local to the block), read by every solve:
//   ipiv(k) = p > 0              1x1 pivot at k; rows/columns k and p >= k
//                                were interchanged first (p = k: none);
//   ipiv(k) = ipiv(k+1) = -p     2x2 pivot at k, k+1; rows/columns k+1 and
//                                p >= k+1 were interchanged first.
// Example, n = 3: ipiv = (-3, -3, 3) is a 2x2 block on positions 1, 2 after
// interchanging 2 and 3, followed by a 1x1 pivot at 3.
#pragma once

#include <cstdint>

#include "common/scalar_traits.hpp"
#include "factor_real/dense_pivoting.hpp"

namespace velquor {

/// Factors the lower triangle of the n x n block a (leading dimension lda)
/// in place. A pivot column whose diagonal and largest sub-diagonal
/// magnitudes are both at most the perturbation threshold is not a failure:
/// its diagonal becomes the replacement value with the diagonal's sign and
/// stats.npert grows. Real kernels add the inertia of D to stats.npos and
/// stats.nneg and, with `with_logdet`, log|det| of every pivot block to
/// stats.logdet. Returns 0, or minus the position (2: n, 4: lda) of an
/// invalid argument after reporting it through xerbla_ (nothing touched).
/// Instances: <double, symmetric>, <float, symmetric>,
/// <complex<double>, symmetric>, <complex<double>, hermitian>.
template <class T, Sym S>
[[nodiscard]] std::int32_t sytf2_velquor(std::int32_t n, T* a, std::int32_t lda, std::int32_t* ipiv,
                                         const Perturbation<real_t<T>>& pert, bool with_logdet, PivotStats& stats);

/// The same with the threshold and replacement the kernels' rule derives
/// from eps (perturbation_pair).
template <class T, Sym S>
[[nodiscard]] inline std::int32_t sytf2_velquor(std::int32_t n, T* a, std::int32_t lda, std::int32_t* ipiv,
                                                double eps, bool with_logdet, PivotStats& stats) {
  return sytf2_velquor<T, S>(n, a, lda, ipiv, perturbation_pair<T>(eps, PivotRule::bunch_kaufman), with_logdet,
                             stats);
}

/// The phases of a solve with a Bunch-Kaufman factor, for several
/// right-hand sides b (n x nrhs, leading dimension ldb) at once.
enum class BkPhase {
  forward_with_d,     ///< b := D^-1 L^-1 P^T b   (step by step)
  forward_without_d,  ///< b := L^-1 P^T b
  d_only,             ///< b := D^-1 b
  backward,           ///< b := P L^-T b  (L^-H for Hermitian blocks)
};

/// Runs one phase. Returns 0, or minus the position of the first invalid
/// argument (2: n, 3: nrhs, 5: lda, 8: ldb; then 6 for a pivot record that
/// is not a valid record of order n), reported through xerbla_ with b
/// untouched. n = 0 or nrhs = 0 returns at once.
template <class T, Sym S>
[[nodiscard]] std::int32_t sytrs_bk_velquor(BkPhase phase, std::int32_t n, std::int32_t nrhs, const T* a,
                                            std::int32_t lda, const std::int32_t* ipiv, T* b, std::int32_t ldb);

}  // namespace velquor
