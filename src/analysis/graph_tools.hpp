// Graph routines that the analysis exports beside its own steps: the graph
// of A + A^T from the entries above the diagonal, the merge construction of
// B + B^T that skips diagonal entries, the children lists and breadth-first
// order of a forest, and the connected components of a matrix graph.  All
// arrays 1-based.
#pragma once

#include "common/index_types.hpp"

namespace velquor {

/// Graph of U + U^T without self-loops, U the entries strictly above the
/// diagonal of the pattern ia/ja (diagonal and lower entries are ignored
/// wherever they stand; columns strictly increasing in each row).  Each
/// list holds its neighbours below the vertex, then those above, both
/// ascending.  `work` holds n+1 entries.  Returns the length xadj(n+1) - 1.
i64 ladj(i32 n, const i32* ia, const i32* ja, i32* xadj, i32* adjncy, i32* work);

/// Graph of B + B^T without self-loops by the merge construction (rows of
/// B with strictly increasing columns; lists ascending).  Vertex i gets
/// room for its row and column entries less its stored diagonal entries,
/// so adjncy needs 2 (nnz - d) entries, d the number of diagonal entries
/// stored: 2 (nnz - n) when every row stores its diagonal.  Returns the
/// length of the graph.
i64 kg_diafree_adj(i32 n, const i32* ia, const i32* ja, i32* xadj, i32* adjncy);

/// Children of every node of a forest given by parent (0 for a root;
/// entries outside 1..n other than 0 count as roots as well): node i's
/// children, ascending, are son(xson(i)) .. son(xson(i+1)-1) (xson: n+1,
/// son: n).  order (n) receives the breadth-first order that starts with
/// the roots, ascending, and lists children level by level in list order.
void son_lists(i32 n, const i32* parent, i32* xson, i32* son, i32* order);

/// The connected components of a matrix graph.
struct ConnectedSets {
  i32 count = 0;        // number of components
  i32 largest = 0;      // size of the largest one
  i32 longest_row = 0;  // most entries stored in one row of the pattern
};

/// Components of the graph of A + A^T (the pattern of ia/ja, diagonal
/// entries and repeated entries harmless) by breadth-first search, each
/// started from the smallest vertex not yet reached: first(c) is that
/// vertex and size(c) the number of vertices of component c (both n
/// entries).  Returns 0, -1 for a pattern that cannot be read (n < 1, row
/// starts not from 1 or decreasing, a column index outside 1..n), -2 when
/// the work space cannot be allocated; nothing is written on failure.
[[nodiscard]] i32 connected_sets(i32 n, const i32* ia, const i32* ja, ConnectedSets& out, i32* first, i32* size);

}  // namespace velquor
