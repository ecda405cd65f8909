// Selected inversion: the entries of Z = B^-1 on the pattern of the factor
// of B (the scaled, permuted matrix the factorization worked on), computed
// in place of the factor values, from the last supernode down to the first.
//
// For a supernode J with diagonal block B11, rows R below it and Z22 =
// Z(R, R) already known (R lies in J's ancestors):
//
//   LDL^T (symmetric, also complex symmetric: never conjugated), with
//   P^T B11 P = L11 D L11^T and B21 P = L21 D L11^T:
//     Y   = -Z22 L21            (the factor's own multipliers)
//     Z21 = Y L11^-1 P^T        (substitution, as the solves do it)
//     Z11 = P L11^-T (D^-1 - L21^T Y) L11^-1 P^T
//   B11^-1 and B21 B11^-1 are never formed: a diagonal block that
//   restricted pivoting leaves nearly singular makes them large, and
//   products with them lose digits that the substitutions keep.
//   LU with complete pivoting (P B11 Q = L11 U11)
//     Lhat = L21 L11^-1 P,  Uhat^T = U12^T U11^-T Q^T
//     Z21 = -Z22 Lhat,  Z12^T = -(Uhat Z22)^T,  Z11 = B11^-1 - Z12 Lhat
//
// Z22 L21 (LU: Z22 Lhat) is summed over the ancestors K that hold rows of R, each once: the
// rows I of R at or beyond K's first column and the rows C of I that are
// K's columns give Z(I, C), read from K's finished columns (gathered, or
// addressed in place when I and C are contiguous in K), and Z(C, I \ C),
// its transpose (LDL^T) or K's U block (LU).  All products are BLAS-3 on
// whole groups; the rows of a large product are shared with idle threads.
//
// Afterwards the factor storage holds, for every supernode, its whole
// diagonal block of Z (both triangles), Z(R, J) below it and, for LU,
// Z(J, R) transposed in the U block, in the matrix's own column order (the
// interchanges inside the blocks undone).  The write-back puts the entries
// on the pattern of A into the caller's values, unscaled and unpermuted.
#pragma once

#include <cstdint>
#include <vector>

#include "common/factor_records.hpp"
#include "common/status.hpp"

namespace velquor {

namespace selinv_detail {

/// Row offsets, inside ancestor K's row list, of the rows R[g0 .. m) of J
/// (every one of them is in K's list); false when one is not.
inline bool match_rows(const SymbolicFactor& sf, i32 K, const i32* R, i32 g0, i32 m, i64* pos) {
  const i32* KL = sf.lindx + (sf.xlindx[K - 1] - 1);
  const i32 rK = sf.rows(K);
  i32 p = 0;
  for (i32 a = 0; a < m - g0; ++a) {
    const i32 row = R[g0 + a];
    while (p < rK && KL[p] < row) ++p;
    if (p >= rK || KL[p] != row) return false;
    pos[a] = p;
  }
  return true;
}

}  // namespace selinv_detail

/// Outcome of an inversion besides its Status.
struct InverseInfo {
  /// Bunch-Kaufman root whose dense inversion met an exactly singular D
  /// block: LAPACK's result (the values of that block are not meaningful).
  i32 root_singular = 0;
  /// The worst loss to cancellation in a diagonal block: the largest entry
  /// of B11^-1 over the largest entry of the finished columns of Z (Z11,
  /// and Z21, Z12 below and beside it).  After static pivoting a nearly
  /// singular diagonal block makes it large, and the recurrences lose that
  /// many digits (inverse_paths.hpp).
  double cancellation = 0.0;
  double time_preprocessing = 0.0;  ///< plan and work arrays
  double time_root = 0.0;           ///< the last supernode
  double time_rest = 0.0;           ///< every other supernode
};

/// Status::solve_memory (5014) when the work arrays cannot be allocated;
/// Status::symbolic_failed when the stored structure contradicts itself.
/// `threads` is the team of the sweep (the caller's count); `crew`, the
/// handle's helper threads, runs it (null: OpenMP regions).

/// LDL^T factor of a real or complex symmetric matrix (types -2, 6).  The
/// instance in double-double serves factors with 1x1 pivots only
/// (diagonal_pivoting): Status::kernel_unavailable for one with
/// Bunch-Kaufman blocks.
template <class T>
Status selected_inverse_ldlt(const SymbolicFactor& sf, const NumericFactor<T>& f, bool diagonal_pivoting,
                             i32 threads, InverseInfo& info, Crew* crew = nullptr);

/// LU factor with complete pivoting inside the diagonal blocks (11, 13).
template <class T>
Status selected_inverse_lu(const SymbolicFactor& sf, const NumericFactor<T>& f, i32 threads, InverseInfo& info,
                           Crew* crew = nullptr);

/// A bound, known before the recurrences run, on the loss they can meet
/// (InverseInfo::cancellation), from each supernode's own blocks: the
/// finished columns X of a supernode satisfy B11^-1 = Z11 + G^T Z21 (LDL^T,
/// G = B21 B11^-1) and B11^-1 = Z11 + Z12 Lhat = Z11 + Uhat Z21 (LU), so
/// that no entry of B11^-1 exceeds max|X| times 1 plus a column sum of
/// |G| (of |Lhat|, or of |Uhat^T|).  The bound is 1 plus the largest such
/// sum over the supernodes (the smaller of the two for LU); infinite when
/// its work cannot be allocated or a value is not finite.  A supernode
/// first takes a cheap bound of its column sums (a pass over its rows below
/// the diagonal block and one over the block's triangle, no triangular
/// solve: not for Bunch-Kaufman blocks); only where that passes `limit` are
/// they formed, by one triangular solve of those rows.  The result is then
/// an upper bound that is within `limit` exactly when every supernode's
/// exact bound is.
template <class T>
double recurrence_loss_bound_ldlt(const SymbolicFactor& sf, const NumericFactor<T>& f, bool diagonal_pivoting,
                                  double limit, i32 threads, Crew* crew = nullptr);
template <class T>
double recurrence_loss_bound_lu(const SymbolicFactor& sf, const NumericFactor<T>& f, double limit, i32 threads,
                                Crew* crew = nullptr);

/// The largest diagonal entry of |L| |D| |L|^T of an LDL^T factor (a 2x2
/// block of D taken as the larger row sum of its magnitudes), summed in one
/// pass over the factor.  Every entry (i, j) of |L| |D| |L|^T is at most the
/// root of the product of the diagonal entries i and j, so that the
/// factor's difference from the matrix it factored is at most a small
/// multiple of the rounding unit times this value.  Pivots restricted to a
/// supernode's diagonal block can be small next to the rest of their
/// column (a nearly singular block), and this value then grows far beyond
/// the largest entry of the matrix: the factor is the inverse of a matrix
/// that far from it, and every way that reads only the factor (the
/// recurrences, unrefined solves) returns that matrix's inverse.  Infinite
/// when the work cannot be allocated.
template <class T>
double factor_growth_ldlt(const SymbolicFactor& sf, const NumericFactor<T>& f, bool diagonal_pivoting);

/// Entries of A^-1 on the caller's symmetric storage (upper triangle):
/// a(luperm(k)) from lnz(|amap(k)|), times the scale factors of the entry's
/// row and column when `a_scaled`.
template <class T>
void write_inverse_ldlt(const SymbolicFactor& sf, const T* lnz, const i32* ja, const double* scale, bool a_scaled,
                        T* a, i32 threads, Crew* crew = nullptr);

/// Entries of A^-1 on the caller's full pattern from an inverted LU factor:
/// A^-1(i, j) = s_col(i) s_row(j) Z(invp(i), rowpos(j)), rowpos the factor
/// position of each row of A (inverse_pattern.hpp).  Returns the number of
/// entries whose position lies outside the pattern of sf (left as they
/// were); the pattern of grow_inverse_pattern has none.
template <class T>
i64 write_inverse_lu(const SymbolicFactor& sf, const T* lnz, const T* unz, const i32* ia, const i32* ja,
                     const std::vector<i32>& rowpos, const double* scale, bool a_scaled, T* a, i32 threads,
                     Crew* crew = nullptr);

}  // namespace velquor
