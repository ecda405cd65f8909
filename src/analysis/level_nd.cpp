// Nested dissection by level structures (the SPARSPAK routines GENND, FNDSEP
// and REVRSE), beside the reverse Cuthill-McKee family whose pseudo-
// peripheral root search it uses.  All arrays 1-based; xadj entries are
// negated during a call and restored.
#include <cstdlib>

#include "ordering/rcm.hpp"
#include "common/export.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

void fndsep(i32 root, i32* xadj_, const i32* adjncy_, i32* mask_, i32& nsep, i32* sep_, i32* xls_, i32* ls_) {
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  auto mask = one(mask_);
  auto sep = one(sep_);
  auto xls = one(xls_);
  auto ls = one(ls_);
  i32 nlvl = 0;
  fnroot(root, xadj_, adjncy_, mask_, nlvl, xls_, ls_);
  if (nlvl < 3) {
    // A short structure: the whole component is the separator.
    nsep = xls(nlvl + 1) - 1;
    for (i32 i = 1; i <= nsep; ++i) {
      sep(i) = ls(i);
      mask(ls(i)) = 0;
    }
    return;
  }
  const i32 midlvl = (nlvl + 2) / 2;
  const i32 midbeg = xls(midlvl);
  const i32 mp1beg = xls(midlvl + 1);
  const i32 midend = mp1beg - 1;
  const i32 mp1end = xls(midlvl + 2) - 1;
  // Mark the level after the middle one by negating its xadj entries.
  for (i32 i = mp1beg; i <= mp1end; ++i) xadj(ls(i)) = -xadj(ls(i));
  nsep = 0;
  for (i32 i = midbeg; i <= midend; ++i) {
    const i32 node = ls(i);
    const i32 jstrt = xadj(node);
    const i32 jstop = std::abs(xadj(node + 1)) - 1;
    for (i32 j = jstrt; j <= jstop; ++j) {
      if (xadj(adj(j)) > 0) continue;
      sep(++nsep) = node;
      mask(node) = 0;
      break;
    }
  }
  for (i32 i = mp1beg; i <= mp1end; ++i) xadj(ls(i)) = -xadj(ls(i));
}

void revrse(i32 n, i32* perm_) {
  auto perm = one(perm_);
  for (i32 i = 1, j = n; i < j; ++i, --j) {
    const i32 t = perm(i);
    perm(i) = perm(j);
    perm(j) = t;
  }
}

void gennd(i32 neqns, i32* xadj, const i32* adjncy, i32* mask_, i32* perm, i32* xls, i32* ls) {
  if (neqns <= 0) return;
  auto mask = one(mask_);
  for (i32 i = 1; i <= neqns; ++i) mask(i) = 1;
  i32 num = 0;
  for (i32 i = 1; i <= neqns && num < neqns; ++i) {
    // Dissect the component of i until i itself is numbered.
    while (mask(i) != 0 && num < neqns) {
      i32 nsep = 0;
      fndsep(i, xadj, adjncy, mask_, nsep, perm + num, xls, ls);
      num += nsep;
    }
  }
  revrse(neqns, perm);
}

}  // namespace velquor

using velquor::i32;

extern "C" {

// (neqns, xadj, adjncy, mask, perm, xls, ls)
VELQUOR_EXPORT void genndvelquor_(const i32* neqns, i32* xadj, const i32* adjncy, i32* mask, i32* perm, i32* xls,
                                  i32* ls) try {
  velquor::gennd(*neqns, xadj, adjncy, mask, perm, xls, ls);
} VELQUOR_CATCH(velquor::fail_with_message())

// (root, xadj, adjncy, mask, nsep, sep, xls, ls)
VELQUOR_EXPORT void fndsepvelquor_(const i32* root, i32* xadj, const i32* adjncy, i32* mask, i32* nsep, i32* sep,
                                   i32* xls, i32* ls) try {
  velquor::fndsep(*root, xadj, adjncy, mask, *nsep, sep, xls, ls);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, perm)
VELQUOR_EXPORT void revrsevelquor_(const i32* n, i32* perm) try { velquor::revrse(*n, perm); } VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
