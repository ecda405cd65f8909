// Operation counts of a sparse factorization from its symbolic structure,
// for the benchmark's rates: the elimination tree and the column counts of
// L for the ordering the solver used (returned with iparam(5) = -1), then
// the floating-point operations of the factorization and of one solve, and
// the entries of the supernodal storage that the solver reports in
// iparam(18), as a check that the structure counted is the one factored.
#pragma once

#include <cstdint>
#include <vector>

#include "matrix_market.hpp"

namespace vqbench {

enum class FactorKind { cholesky, ldlt, lu };

struct FactorCount {
  double factor_flops = 0.0;   // real operations of the factorization
  double solve_flops = 0.0;    // real operations of one forward and backward solve, one right-hand side
  std::int64_t l_entries = 0;  // entries of L, diagonal included
  std::int64_t storage = 0;    // entries of the supernodal storage of L and U, as iparam(18) counts them
};

/// Counts for the matrix A (1-based CSR, the upper triangle or every
/// entry: the pattern is symmetrized) factored in the order `perm` (factor
/// position -> unknown, 1-based).  For the unsymmetric types the rows are first
/// permuted by `row_perm` (row i of the factored matrix is row row_perm(i)
/// of A; empty for none), and the structure is that of B + B^T.  Supernodes
/// are the fundamental ones of at most `panel` columns.
///
/// Operations per column j of L with c_j entries (diagonal included):
///   LL^T  c_j^2                      (square root, c_j - 1 divisions, the
///                                     rank-one update of the lower triangle)
///   LDL^T (c_j - 1)(c_j + 2)         (divisions, scaling by D, the update)
///   LU    (c_j - 1)(2 c_j - 1)       (c_j - 1 divisions, the update of a
///                                     (c_j - 1) x (c_j - 1) block)
/// and a solve takes 4 (c_j - 1) plus 2 (LL^T) or 1 (LDL^T, LU) per column.
/// Complex arithmetic counts 4 real operations for each of these.
FactorCount count_factor(const vqsupport::Csr& A, const std::vector<int>& perm,
                         const std::vector<int>& row_perm, int panel, FactorKind kind, bool complex_values);

}  // namespace vqbench
