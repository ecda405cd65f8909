// Nested-dissection orderings as the analysis calls them.
//
// For now both the sequential and the parallel entry order the whole graph
// with METIS 5 (`METIS_NodeND`) and report it as one leaf domain; the
// library's own nested dissection with leaf-domain ranges will replace the
// bodies of these entries without changing their interface.
#pragma once

#include "analysis/analysis_types.hpp"

namespace velquor {

/// Dispatches to the sequential (variant != 1) or the parallel (variant 1)
/// entry with numbering 1; the signature of NestedDissectionFn.
i32 nested_dissection(i32 variant, i32 n, i32* xadj, i32* adjncy, i32* options, i32* perm,
                      i32* iperm, i32* domains, i32* ddist, i32* count, i32* node_flag);

}  // namespace velquor

extern "C" {

/// Sequential nested dissection with leaf-domain ranges (12 arguments).
void METIS41VELQUOR_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numbering, int* options,
                                   int* perm, int* iperm, int* domains, int* ddist, int* count,
                                   int* error, int* node_flag);

/// Parallel nested dissection (11 arguments; a twelfth is ignored).
void METIS_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numbering, int* options,
                          int* perm, int* iperm, int* threads, int* ddist, int* count,
                          int* error, int* ignored);
}
