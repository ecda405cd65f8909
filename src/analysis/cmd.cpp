// Constrained minimum degree after a k-way domain decomposition: the
// interface unknowns (and the last two interior unknowns of the last part)
// are ordered last, everything else by multiple minimum degree first.
#include <algorithm>

#include "ordering/mmd.hpp"
#include "common/export.hpp"
#include "ordering/nested_dissection.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

// Runs a domain decomposition and then the constrained ordering on the same graph, with perm, invp
// and the count c carrying the state from the first call to the second. The entry points below
// pass Fortran-style pointer arguments to these routines. adjncy is used up on the way, so a
// caller that still needs the graph must keep a copy; xadj stays const here.
i32 gepcmd(i32 n, i32 parts, const i32* xadj, i32* adjncy, i32* invp, i32* perm, i32 delta,
           i32 maxint, const MinimumDegreeWork& w, i32* constraint) {
  // An empty graph returns before any array is touched, so constraint, perm and invp keep their
  // old contents.
  if (n <= 0) return 0;
  std::fill(constraint, constraint + n, 0);
  std::fill(invp, invp + n, 0);
  std::fill(perm, perm + n, 0);
  i32 c = 0;
  i32 edgecut = 0;
  // Only fills an argument slot of the decomposition; like edgecut, it is never read afterwards.
  i32 unused = 0;
  // The decomposition reads the graph before the ordering consumes it.
  ixddecomp_(&parts, &n, &c, const_cast<i32*>(xadj), adjncy, perm, invp, &unused, &edgecut);
  // By now c holds what the decomposition stored through its pointer. The 64-bit return value is
  // dropped here, while cmd_velquor_ reports it.
  cmd(n, xadj, adjncy, invp, perm, delta, maxint, w, c, constraint);
  return c;
}

}  // namespace velquor

using velquor::i32;

extern "C" {

VELQUOR_EXPORT void cmdint_velquor_(const i32* n, const i32* c, const i32* perm, i32* constraint) try {
  velquor::cmdint(*n, *c, perm, constraint);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void cmd_velquor_(const i32* n, const i32* xadj, i32* adjncy, i32* invp, i32* perm,
                                 const i32* delta, i32* dhead, i32* qsize, i32* llist, i32* marker,
                                 const i32* maxint, i32* nofsub, i32* c, i32* constraint,
                                 const i32*) try {
  const velquor::i64 s = velquor::cmd(*n, xadj, adjncy, invp, perm, *delta, *maxint,
                                      velquor::MinimumDegreeWork{dhead, qsize, llist, marker}, *c,
                                      constraint);
  *nofsub = static_cast<i32>(std::min<velquor::i64>(s, velquor::int32_limit));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void gepcmd_velquor_(const i32* n, const i32*, const i32* parts, const i32*, const i32*,
                                    const i32* xadj, const i32*, const i32* maxint, const i32* delta,
                                    i32* invp, i32* perm, i32* constraint, i32* dhead, i32* qsize,
                                    i32* llist, i32* marker, const i32*, i32* adjncy, const i32*,
                                    i32* c, i32*) try {
  *c = velquor::gepcmd(*n, *parts, xadj, adjncy, invp, perm, *delta, *maxint,
                       velquor::MinimumDegreeWork{dhead, qsize, llist, marker}, constraint);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
