// Maximum-product matching and scaling.
//
// mps_velquor finds a permutation that puts large entries on the diagonal
// of a square matrix, by maximising the product of the magnitudes of the
// matched entries (an assignment problem on the costs
// c_ij = log|a_ij| - log max_k|a_kj|), and turns the dual variables into
// row and column log-scalings r_i = -u_i and s_j = -v_j - log max_k|a_kj|.
// With R_i = exp(r_i) and C_j = exp(s_j) every scaled entry has
// |R_i a_ij C_j| <= 1, with equality on the matched entries.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {

/// The first three arguments are ignored.  ia/ja/a: 0-based compressed
/// rows of a square matrix of order n (magnitudes for complex matrices, the
/// full structure for symmetric ones); entries equal to 0.0 are not edges.
/// perm[j] = row matched to column j.  Returns 0 when the (completed)
/// matching is a permutation, -1 when it is not, -2 when the cost graph
/// cannot be allocated.
int mps_velquor(int x1, int x2, int x3, int n, const int* ia, const int* ja, const double* a, int* perm,
                double* row_log_scaling, double* col_log_scaling, int transposed);

/// Converts the log-scalings ([column | row], 2n doubles) and the 1-based
/// matching into the permutation and scaling factors kept in the handle.
/// code -1: identity and unit factors; 0: the permutation with unit factors;
/// otherwise the factors (geometric mean of column and row factor in the
/// lower half for matrix types -2, -4 and 6), each limited to +-1e25 in
/// single precision.
void rr33adcopy_(const int* code, const int* n, const int* perm_in, const double* log_scaling, int* perm_out,
                 double* scale, const int* matrix_type, const int* schur_size);

/// out[k] = |z_k| for `count` complex values stored as (re, im) pairs.
void convert2abs_(const int* count, const double* z, double* out);

}  // extern "C"

namespace velquor {

/// Cost graph of one matching: rows in compressed form, each entry its
/// column and cost side by side (the searches read both together).
struct CostEntry {
  std::int32_t col;
  double cost;
};
struct CostGraph {
  std::int32_t n = 0;
  std::vector<std::int32_t> ia;
  std::vector<CostEntry> entries;
};

/// Maximises the sum of the costs over a matching.  perm[j] = row matched
/// to column j or -1; u (rows) and v (columns) are the dual variables with
/// u_i + v_j >= c_ij on every edge and equality on matched ones.  bound
/// keeps every scanned row's dual at or above -bound.  Returns the number of
/// matched rows.
std::int32_t kuhn_munkres(const CostGraph& g, std::int32_t* perm, double* u, double* v, double bound);

/// Closes a partial matching into a permutation: the chain that starts at
/// an unmatched row s and ends at an unmatched column e is closed by
/// perm[e] = s; a position that is neither matched nor reached maps to itself
/// with zero duals.  Returns the number of positions fixed.
std::int32_t complete_matching(std::int32_t n, std::int32_t* perm, double* u, double* v);

/// True when perm holds every value 0..n-1 exactly once.
bool is_permutation(std::int32_t n, const std::int32_t* perm);

}  // namespace velquor
