// Symmetric matching and 1x1/2x2 pairing.
//
// For symmetric indefinite matrices the matching permutation p (p[j] = row
// matched to column j) cannot be applied on one side only.  Its cycles are
// split into 1x1 pivots and 2x2 pairs, the matrix graph is compressed so
// that each pair becomes one node, the compressed graph is ordered (minimum
// degree, constrained minimum degree or nested dissection), and the order is
// expanded so that the two members of a pair stay adjacent.
//
// Example (n = 5, p = {1, 0, 2, 4, 3} with a_00 = a_11 = 0): the fixed point
// 2 comes first (1x1), then the 2-cycles (0 1) and (3 4).  (0, 1) stays a
// pair because a_00 = 0; (3, 4) becomes two 1x1 pivots when both diagonals
// exceed 1e-8.  Intermediate sequence 2 | 0 1 | 3 | 4, bits 1 0 0 1 1, and C
// has the four nodes {2}, {0,1}, {3}, {4}.
#pragma once

#include <cstdint>

#include "sparse/bitvec.hpp"
#include "sparse/permcycle.hpp"
#include "sparse/smat.hpp"

extern "C" {

/// Pairing and ordering of a symmetric matrix (upper triangle, diagonal
/// first in every row, 0-based).  perm holds the matching on entry and the
/// final ordering (final position -> input index) on exit;
/// sym_perm_1x1_pivots (n bits, by final position) is set for 1x1 pivots.
/// ddist receives the 2 x domain_count leaf-domain bounds (0-based final
/// positions); separator_marks (n + 2) receives -1 at separator positions
/// when *partitions exceeds 1.  Returns 1, or -1 (perm unchanged) when its
/// temporaries cannot be allocated.
int VANTVELQ_mps_sym_velquor(int n, int* ia, int* ja, double* a, int ordering, int* domains_requested, int* perm,
                             VANTVELQ_bitvec* sym_perm_1x1_pivots, int* domain_count, int* ddist, int* nd_variant,
                             int* partitions, int* separator_marks);

/// Body of VANTVELQ_mps_sym_velquor (same arguments and result).
int VANTVELQ_reordering_matching_sym2x2(int n, int* ia, int* ja, double* a, int ordering, int* domains_requested,
                                        int* perm, VANTVELQ_bitvec* sym_perm_1x1_pivots, int* domain_count, int* ddist,
                                        int* nd_variant, int* partitions, int* separator_marks);
/// Compressed matrix of B (the permuted pattern, symmetric upper): one node
/// per 1x1 pivot and per pair of consecutive clear bits, the pair's rows
/// merged.  node_first (n + 1 room) receives the first position of each
/// node and, after the last node, n.  Null on allocation failure.
VANTVELQ_smat* VANTVELQ_compress_2x2_blocks(const VANTVELQ_smat* B, const VANTVELQ_bitvec* pivots_1x1, int* node_first);

/// Orderings of a compressed graph: perm->p[node] = new position (0-based).
/// Each returns 0, or -1 when its graph cannot be built (perm is then the
/// identity).
int VANTVELQ_smat_reordering_gepmmd(const VANTVELQ_smat* A, VANTVELQ_perm* perm);
int VANTVELQ_smat_reordering_gepcmd(const VANTVELQ_smat* A, VANTVELQ_perm* perm, int parts);
/// ddist: room on entry (even), entry count on exit (twice the domains).
int VANTVELQ_smat_reordering_metis_ddist(const VANTVELQ_smat* A, VANTVELQ_perm* perm, int parts, VANTVELQ_perm* ddist,
                                         int nd_variant, int* partitions, int* separator_marks);

/// Alternative pairing path (not used by the solver): orders the whole
/// matrix, splits the matching's cycles into 1- and 2-cycles and rebuilds the
/// order so that pairs are emitted together.  Same arguments as
/// VANTVELQ_mps_sym_velquor; perm receives position -> input index.
int VANTVELQ_mps_sym_2(int n, int* ia, int* ja, double* a, int ordering, int* domains_requested, int* perm,
                       VANTVELQ_bitvec* sym_perm_1x1_pivots, int* domain_count, int* ddist, int* nd_variant,
                       int* partitions, int* separator_marks);
/// order: position -> unknown.  Returns the new order (position -> unknown).
VANTVELQ_perm* VANTVELQ_enforce_2x2_blocking_order(const VANTVELQ_smat* A, const VANTVELQ_perm* order,
                                                   const VANTVELQ_permcycle* cycles);
/// Matching of the constraint block: A is the c x k coupling (constraints
/// by unknowns).  q[j] = constraint matched to column j or -1; u (c) and v
/// (k, the warm start when warm = 1) receive the log-scalings.  Returns 0,
/// or -1 when a temporary cannot be allocated.
int VANTVELQ_smat_unsym_reordering_mps(const VANTVELQ_smat* A, int* q, double* u, double* v, int warm);
/// Placeholder of a pairing variant that was never completed: returns the
/// identity permutation of n entries (null on allocation failure).
VANTVELQ_perm* VANTVELQ_put_zero_1x1s_to_end(int n);

}  // extern "C"

namespace velquor {

/// Leaf-domain list room for a requested domain count (control word 61).
std::int32_t domain_list_room(std::int32_t domains_requested);

}  // namespace velquor
