// The library's nested-dissection orderings as the analysis and the
// exported entries call them.
//
// The sequential ordering returns the leaf-domain ranges of its dissection
// (the subtree partition of the parallel factorization) and marks the
// separators of its top levels (the partitioned factorization); the parallel
// ordering fixes its domains by a thread count and runs on a team of
// threads, with a result that does not depend on the team size.  Both take
// 1-based (numbering 1) or 0-based graphs and never modify them.
#pragma once

#include "analysis/analysis_types.hpp"

namespace velquor {

/// Sequential ordering with leaf domains and separator marks (the body of
/// METIS41VELQUOR_NodeND_velquor and its _sep form; sep null for the
/// first).  With numbering 1 the marked vertices come back negated in perm
/// and iperm.  Returns the error word: 0, or 1 for a graph that is not an
/// adjacency structure or a failed ordering (perm/iperm are then the
/// identity with one domain).  `team` threads run the subgraphs below the
/// separators concurrently; the result does not depend on it.
i32 sequential_nested_dissection(i32 n, const i32* xadj, const i32* adjncy, i32 numbering,
                                 const i32* options, i32* perm, i32* iperm, i32* ndomains,
                                 i32* ddist, i32* count, i32* parts, i32* sep, i32 team = 1);

/// Parallel ordering (the body of METIS_NodeND_velquor_ord) on a team of
/// `team` threads; options9 holds nine entries, the last the compression
/// switch.  Returns 0, or 1 as above.
i32 parallel_nested_dissection(i32 n, const i32* xadj, const i32* adjncy, i32 numbering,
                               const i32* options9, i32* perm, i32* iperm, i32 nthreads, i32* ddist,
                               i32* ndomains, bool mmd_leaves, i32 mmdswitch, float ubfactor,
                               i32 team);

/// Dispatches to the sequential (variant != 1) or the parallel (variant 1)
/// entry with numbering 1; the signature of NestedDissectionFn.  The
/// parallel ordering runs on the default team.
i32 nested_dissection(i32 variant, i32 n, i32* xadj, i32* adjncy, i32* options, i32* perm,
                      i32* iperm, i32* domains, i32* ddist, i32* count, i32* node_flag);

/// As nested_dissection, either ordering on `team` threads.
i32 nested_dissection_team(i32 variant, i32 n, i32* xadj, i32* adjncy, i32* options, i32* perm,
                           i32* iperm, i32* domains, i32* ddist, i32* count, i32* node_flag,
                           i32 team);

}  // namespace velquor

extern "C" {

/// Sequential nested dissection with leaf-domain ranges (12 arguments).
void METIS41VELQUOR_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numflag, int* options,
                                   int* perm, int* iperm, int* ndomains, int* ddist, int* count,
                                   int* error, int* parts);
/// The same with the separator marks returned in sep (n).
void METIS41VELQUOR_NodeND_velquor_sep(int* n, int* xadj, int* adjncy, int* numflag, int* options,
                                       int* perm, int* iperm, int* ndomains, int* ddist, int* count,
                                       int* error, int* parts, int* sep);
/// Return of a 0-based graph and ordering to 1-based numbering, the vertices
/// marked -1 in isep negated in perm and iperm (a marked vertex 0 as -n).
void METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC(int* n, int* xadj, int* adjncy, int* isep,
                                                              int* perm, int* iperm);
/// Nested dissection with the top of the separator tree (levels by value).
void METIS41VELQUOR_NodeND_partinf2(int* n, int* xadj, int* adjncy, int* numflag, int* options,
                                    int* perm, int* iperm, int* sepinfo, int levels);
/// Parallel nested dissection (11 arguments; a twelfth is ignored).
void METIS_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numflag, int* options, int* perm,
                          int* iperm, int* nthreads, int* ddist, int* ndomains, int* error,
                          int* ignored);
/// Parallel nested dissection with the leaf method, leaf size and imbalance.
void METIS_NodeND_velquor_ord(int* n, int* xadj, int* adjncy, int* numflag, int* options, int* perm,
                              int* iperm, int* nthreads, int* ddist, int* ndomains, int* mmdflag,
                              int* mmdswitch, int* error, float* ubfactor);
/// Whole-graph nested dissection without domains.
void METIS_NodeND_ord(int* n, int* xadj, int* adjncy, int* numflag, int* options, int* perm,
                      int* iperm, float ubfactor, int mmdflag, int mmdswitch);
/// k-way domain decomposition with the interface ordered last (0-based).
void METIS41VELQUOR_ddecomp_(int* n, int* xadj, int* adjncy, int* nparts, int* perm, int* iperm,
                             int* dptr, int* edgecut);
}

extern "C" {
/// Domain decomposition for the constrained minimum degree (1-based graph
/// and results); c receives the number of constrained unknowns (at most n),
/// 0 for fewer than two parts.
void ixddecomp_(const int* nparts, const int* n, int* c, int* xadj, int* adjncy, int* perm,
                int* invp, int* unused, int* edgecut);
}
