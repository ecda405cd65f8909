// Elimination-tree tools beside the tree step of the analysis: tree height,
// postorder from first-son and brother lists, the tree computed domain by
// domain, regrouping an ordering by part, reachable sets, composition of
// permutations, and equivalent reorderings by tree rotations that lower
// the height of the tree.
//
// Conventions: all arrays 1-based.  An ordering is the pair perm (position
// -> node) and invp (node -> position); a tree is a parent vector over
// positions with parent(j) > j and 0 for a root.  The graph xadj/adjncy
// (no self-loops) is in the node numbering.  F, the filled graph of an
// ordering, has an edge (j, k), j < k, exactly when row k of the Cholesky
// factor L has an entry in column j; struct(j) is the set of such k.
#pragma once

#include "common/index_types.hpp"

namespace velquor {

/// Liu's elimination-tree step for position i of an ordering: every graph
/// neighbour at a position j in [lo, i) climbs to the root of its subtree,
/// compressing the path to i, and that root is hung under i.  A neighbour
/// below lo ends the step with false when `stop_below`, and is skipped
/// otherwise.  Arrays as below (1-based); ancestor is the path-compression
/// work of the tree being built.
inline bool liu_step(i32 i, i32 lo, bool stop_below, const i32* xadj, const i32* adjncy, const i32* perm,
                     const i32* invp, i32* parent, i32* ancestor) {
  parent[i - 1] = 0;
  ancestor[i - 1] = 0;
  const i32 node = perm[i - 1];
  for (i64 k = xadj[node - 1]; k < xadj[node]; ++k) {
    i32 j = invp[adjncy[k - 1] - 1];
    if (j >= i) continue;
    if (j < lo) {
      if (stop_below) return false;
      continue;
    }
    while (ancestor[j - 1] != i && ancestor[j - 1] != 0) {
      const i32 next = ancestor[j - 1];
      ancestor[j - 1] = i;
      j = next;
    }
    if (ancestor[j - 1] == 0) {
      parent[j - 1] = i;
      ancestor[j - 1] = i;
    }
  }
  return true;
}

/// Height of the forest `parent` (parent(j) > j or 0): the number of
/// nodes on its longest leaf-to-root path (0 for n = 0).  depth (n) is work
/// and ends holding the depth of each node, a root having depth 1.
/// Returns -1 when parent is not such a forest.
i32 treeht(i32 n, const i32* parent, i32* depth);

/// Postorder of a forest of n nodes given by first-son and brother lists
/// (0 ends a list; the roots are chained as brothers, from `root`): a
/// depth-first walk numbers every node after all of its sons, so each
/// subtree gets consecutive numbers ending with its root.  invpos(node)
/// receives the new number; parent is renumbered in place (parent(invpos(j))
/// := invpos(old parent(j)), 0 kept); brothr serves as work and its contents
/// are lost; stack holds n entries.  Lists that do not describe a forest
/// cannot make the walk leave 1..n: a node met twice ends its branch, and
/// nodes never reached are numbered last.  Returns n.
i32 etst(i32 n, i32 root, const i32* fson, i32* brothr, i32* invpos, i32* parent, i32* stack);

/// Elimination tree of the ordering, computed domain by domain (side by
/// side on a team of `threads`) and then for the remaining (separator)
/// positions in increasing order.  table holds `parts` pairs (first, last
/// position) of independent domains: no position of a domain has a graph
/// neighbour at a smaller position outside it.  When the table breaks that
/// rule, or its ranges overlap or leave 1..n, the tree is computed over all
/// positions in order.  Either way the result is the elimination tree (the
/// same for every team); ancestor (n) is work.
void etree_by_domains(i32 n, i32 parts, const i32* table, const i32* xadj, const i32* adjncy,
                      const i32* perm, const i32* invp, i32* parent, i32* ancestor, i32 threads);

/// etree_by_domains on one thread.
void etee2(i32 n, i32 parts, const i32* table, const i32* xadj, const i32* adjncy, const i32* perm,
           const i32* invp, i32* parent, i32* ancestor);

/// Regroups an ordering by part: the positions of each range of the table
/// (parts pairs of first and last position), range after range, then the
/// positions in no range, each group keeping its order.  perm and invp are
/// rewritten and the table receives the new, consecutive ranges.  Ranges
/// that overlap or leave 1..n make the call return -1 with nothing
/// changed; otherwise 0.  work holds n entries.
i32 prtee(i32 n, i32 parts, i32* table, i32* perm, i32* invp, i32* work);

/// struct(x) of the ordering: the positions k > x reached from position x
/// through positions below x, ascending, in rchset(1..nreach).  marker (n)
/// must be 0 on entry and is 0 again on return; stack holds n entries.
void reachp(i32 x, const i32* xadj, const i32* adjncy, const i32* perm, const i32* invp, i32* marker,
            i32& nreach, i32* rchset, i32* stack);

/// Composes a renumbering with an ordering: invp(i) := invp2(invp(i)) for
/// every node i (invp2 maps old positions to new ones), and perm becomes
/// the inverse of the new invp.
void invinv(i32 n, i32* invp, const i32* invp2, i32* perm);

/// Rotation of the elimination tree at position x up to its ancestor a:
/// the positions 1..a are renumbered, those off the path from x to a in
/// order, then the proper ancestors of x up to a in order, then x (the
/// positions above a stay).  The result is a perfect elimination ordering of
/// F, so it makes no fill that F does not hold, when every element k <= a
/// of struct(x) has struct(k) inside struct(x); this is tested with the
/// column counts colcnt of the ordering, and a is taken as high as the test
/// allows (the root when every element passes).  x becomes the root of the
/// subtree that a headed.  Applies it to perm and invp and returns true;
/// returns false, changing nothing, when no ancestor qualifies (x a root,
/// or its parent in struct(x) failing the test).  parent and colcnt
/// describe the ordering on entry and are not updated.  work holds 4n
/// entries.
bool etrotn(i32 n, i32 x, const i32* xadj, const i32* adjncy, i32* perm, i32* invp, const i32* parent,
            const i32* colcnt, i32* work);

/// One pass of height-reducing rotations: the tree, its column counts and
/// height; then the nodes of a longest leaf-to-root path, nearest the
/// middle first, are tried by etrotn, and the first rotation that lowers the
/// height is kept.  Returns the height of the tree of the resulting
/// ordering (the old one when no rotation lowered it).  work holds 8n
/// entries.
i32 petrot(i32 n, const i32* xadj, const i32* adjncy, i32* perm, i32* invp, i32* work);

/// Repeats petrot while the height decreases.  The ordering that results
/// makes no more fill than the given one and its tree is no taller.
/// Returns the final height; work holds 8n entries.
i32 genhtd(i32 n, const i32* xadj, const i32* adjncy, i32* perm, i32* invp, i32* work);

}  // namespace velquor
