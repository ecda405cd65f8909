// Reverse Cuthill-McKee ordering (bandwidth reduction); offered to the
// iterative library's reordering adapter.  Arrays 1-based; xadj must be
// writable (entries are negated during a call and restored).
#pragma once

#include "common/index_types.hpp"

namespace velquor {

/// perm(k) = node at position k; mask and xls (n+1) are work.
void genrcm(i32 neqns, i32* xadj, const i32* adjncy, i32* perm, i32* mask, i32* xls);

/// Pseudo-peripheral node of root's component and its level structure.
void fnroot(i32& root, i32* xadj, const i32* adjncy, i32* mask, i32& nlvl, i32* xls, i32* ls);

/// Rooted level structure over the nodes with mask 1.
void rootls(i32 root, i32* xadj, const i32* adjncy, i32* mask, i32& nlvl, i32* xls, i32* ls);

/// Reverse Cuthill-McKee order of root's component into perm.
void rcm(i32 root, i32* xadj, const i32* adjncy, i32* mask, i32* perm, i32& ccsize, i32* deg);

/// Degrees (within the unnumbered nodes) of root's component.
void degree(i32 root, i32* xadj, const i32* adjncy, const i32* mask, i32* deg, i32& ccsize,
            i32* ls);

/// Nested dissection by level structures: while nodes remain, a separator
/// is taken from the middle level of a pseudo-peripheral level structure
/// of the component of the smallest remaining node; separators are
/// numbered in the order found, and the whole numbering is reversed at the
/// end, so the first separator comes last.  perm(k) = node at position k;
/// mask (n), xls (n+1) and ls (n) are work.
void gennd(i32 neqns, i32* xadj, const i32* adjncy, i32* mask, i32* perm, i32* xls, i32* ls);

/// Separator of root's component (nodes with mask 1): with fewer than three
/// levels the whole component, otherwise the nodes of the middle level
/// (level (L+2)/2 of L) that have a neighbour in the next level.  The
/// separator goes to sep(1..nsep) and gets mask 0.
void fndsep(i32 root, i32* xadj, const i32* adjncy, i32* mask, i32& nsep, i32* sep, i32* xls, i32* ls);

/// Reverses perm(1..n) in place.
void revrse(i32 n, i32* perm);

}  // namespace velquor
