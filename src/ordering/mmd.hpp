// Multiple minimum degree ordering (Liu's GENMMD family): multiple
// elimination of independent nodes of minimum degree, mass elimination of
// indistinguishable nodes and incomplete degree update on a quotient graph
// kept in the storage of the adjacency copy.
//
// Arrays are 1-based, n entries unless noted:
//   xadj (n+1)  start of each node's storage in adjncy; never changed
//   adjncy      quotient graph, overwritten (pass a copy)
//   invp        forward links of the degree lists during the ordering; on exit
//               the new position of every node
//   perm        backward links; on exit the node at every position
//   dhead, qsize, llist, marker  work
// Tie-breaks: buckets are LIFO, filled in increasing node order; isolated
// nodes come first in bucket order; merged nodes follow their representative.
#pragma once

#include "common/index_types.hpp"

namespace velquor {

/// The degree-list arrays of one minimum-degree ordering.
struct MinimumDegreeWork {
  i32* dhead;
  i32* qsize;
  i32* llist;
  i32* marker;
};

/// Orders the graph; `adjncy` is destroyed.  Returns nofsub (the number of
/// subscripts of the factor), which the callers discard.
i64 genmmd(i32 n, const i32* xadj, i32* adjncy, i32* invp, i32* perm, i32 delta, i32 maxint,
           const MinimumDegreeWork& w);

/// Initial degree buckets: node of degree d into bucket d+1, pushed at the
/// head in increasing node order.
void mmdint(i32 n, const i32* xadj, i32* dhead, i32* dforw, i32* dbakw, i32* qsize, i32* llist,
            i32* marker);

/// Constrained minimum degree: the c nodes at positions n-c+1..n of perm
/// (1-based, as a domain decomposition left it) are held back and numbered
/// last, among themselves by minimum degree; c is clamped to 0..n.  The
/// constraint array (n) is work and is cleared on return.  With c = 0 the
/// result equals genmmd.
i64 cmd(i32 n, const i32* xadj, i32* adjncy, i32* invp, i32* perm, i32 delta, i32 maxint,
        const MinimumDegreeWork& w, i32 c, i32* constraint);

/// constraint(perm(k)) = k for k = n-c+1..n, 0 elsewhere (1-based perm).
void cmdint(i32 n, i32 c, const i32* perm, i32* constraint);

/// Constrained minimum degree after a domain decomposition into `parts`
/// parts (fewer than two: plain minimum degree).  Returns the number of
/// constrained unknowns.  adjncy is destroyed; constraint (n) is work.
i32 gepcmd(i32 n, i32 parts, const i32* xadj, i32* adjncy, i32* invp, i32* perm, i32 delta,
           i32 maxint, const MinimumDegreeWork& w, i32* constraint);

/// Final numbering: merged nodes get the numbers right after their
/// representative; leaves invp = new positions and perm = its inverse.
void mmdnum(i32 n, i32* perm, i32* invp, const i32* qsize);

}  // namespace velquor
