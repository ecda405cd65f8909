// The nested-dissection orderings on 0-based graphs: the sequential
// ordering with leaf-domain ranges and separator marks, the separator-tree
// variant, the ordering without domains, and the parallel ordering whose
// leaf domains follow from its thread count.  All share one recursion and
// the building blocks of nd_graph.hpp, so for one graph and one set of
// options they number the vertices alike; the parallel one runs the
// subgraphs below each separator as concurrent tasks and gives the same
// result for every team size.
//
// Results: perm[p] = vertex at position p, iperm[v] = position of v, both
// 0-based.  Every routine returns 0, or 1 when memory ran out (outputs then
// undefined); the input graph is never modified.
#pragma once

#include "ordering/nd_graph.hpp"

namespace velquor::nd {

/// Sequential ordering with leaf domains (room for 2e ints in ddist, e the
/// smallest power of two not below ndomains) and the separators of the top
/// log2(parts) levels marked -1 in isep (n ints; pruned vertices too).
/// `prune_only`: dissect the pruned graph uncompressed.  count receives the
/// number of (first, last) pairs, compacted to the front of ddist.
/// ctrl.team threads run the subgraphs as tasks (same result for any team).
/// `leaf_at_root`: a whole graph of at most ctrl.mmdswitch vertices is
/// ordered as one leaf (as the parallel ordering does) instead of bisected.
int order_with_domains(const InputGraph& in, Control ctrl, bool prune_only, i32 ndomains, i32 parts,
                       i32* perm, i32* iperm, i32* ddist, i32* count, i32* isep,
                       bool leaf_at_root = false);

/// Ordering with the top of the separator tree: sepinfo (4 N ints, N =
/// 2^(levels+1) - 1 nodes in heap order) receives for every bisected node
/// the first positions of its left part, right part and separator and the
/// last position of its separator.
int order_separator_tree(const InputGraph& in, Control ctrl, i32 levels, i32* perm, i32* iperm,
                         i32* sepinfo);

/// Ordering without domains (leaves of at most ctrl.mmdswitch vertices).
int order_plain(const InputGraph& in, Control ctrl, i32* perm, i32* iperm);

/// Parallel ordering: 2^L leaf domains with L = ceil(log2 nthreads) (at
/// most 7), ddist room 2 * 2^L, the subgraphs run as tasks of a team of
/// `team` threads.  Never prunes; `compress` 0 skips the compression.
/// A graph for which no team pays (team_pays) is ordered by the sequential
/// ordering instead, with the same leaf domains, on the calling thread: it
/// prunes dense vertices as ctrl.pfactor says (the parallel recursion on an
/// unpruned star-like graph costs ten times the sequential ordering) and
/// otherwise numbers the graph exactly as the parallel ordering.
int order_parallel(const InputGraph& in, Control ctrl, i32 nthreads, int compress, i32* perm,
                   i32* iperm, i32* ddist, i32* ndomains);

/// Whether a team of threads pays for the dissection of a graph of
/// `vertices` vertices and `entries` adjacency entries.  Below the limit the
/// whole ordering takes a few hundredths of a second on one thread, and
/// forming a team, handing out its tasks and giving back its threads' memory
/// cost more than the threads win (on a loaded machine several times the
/// ordering itself).  Depends on the graph only, so the same input and
/// thread count always take the same path.
bool team_pays(i64 vertices, i64 entries);

/// Domain levels of the parallel ordering for a thread count.
i32 parallel_levels(i32 nthreads);

}  // namespace velquor::nd
