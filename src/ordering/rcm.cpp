// Reverse Cuthill-McKee ordering of an undirected graph (the SPARSPAK
// routines GENRCM, FNROOT, ROOTLS, RCM and DEGREE): every connected component,
// in increasing order of its smallest node, is ordered breadth-first from a
// pseudo-peripheral root with neighbours by increasing degree, then reversed.
// All arrays 1-based; xadj entries are negated during a call and restored.
#include "ordering/rcm.hpp"

#include <cstdlib>

#include "common/entry_guard.hpp"

namespace velquor {

namespace {

// One-based views of the compressed adjacency: the neighbours of node v sit in adj at xadj(v) to
// xadj(v + 1) - 1. Only xadj is writable, because degree uses the sign of its entries as a visited
// flag.
struct Graph {
  One<i32> xadj;
  One<const i32> adj;
};

}  // namespace

// Builds the breadth-first level structure of root. ls is both queue and result, and level k
// occupies ls(xls(k)) to ls(xls(k + 1) - 1). Nodes with mask 0 are treated as absent. A path
// entered at one end has one node per level, so xls needs one entry more than the component has
// nodes.
void rootls(i32 root, i32* xadj_, const i32* adjncy, i32* mask_, i32& nlvl, i32* xls_, i32* ls_) {
  const Graph g{one(xadj_), one(adjncy)};
  auto mask = one(mask_);
  auto xls = one(xls_);
  auto ls = one(ls_);
  mask(root) = 0;
  ls(1) = root;
  nlvl = 0;
  i32 lvlend = 0;
  i32 ccsize = 1;
  for (;;) {
    const i32 lbegin = lvlend + 1;
    lvlend = ccsize;
    ++nlvl;
    xls(nlvl) = lbegin;
    for (i32 i = lbegin; i <= lvlend; ++i) {
      const i32 node = ls(i);
      for (i64 k = g.xadj(node); k < g.xadj(node + 1); ++k) {
        const i32 nbr = g.adj(k);
        if (mask(nbr) == 0) continue;
        ls(++ccsize) = nbr;
        mask(nbr) = 0;
      }
    }
    if (ccsize - lvlend <= 0) break;
  }
  xls(nlvl + 1) = lvlend + 1;
  // The search cleared these masks; setting them back to 1 lets fnroot search the component again
  // and rcm number it.
  for (i32 i = 1; i <= ccsize; ++i) mask(ls(i)) = 1;
}

// Repeats rootls from a low-degree node of the deepest level until the level count stops growing.
// On return root, xls and ls belong to the last search.
void fnroot(i32& root, i32* xadj_, const i32* adjncy, i32* mask_, i32& nlvl, i32* xls_, i32* ls_) {
  const Graph g{one(xadj_), one(adjncy)};
  auto mask = one(mask_);
  auto xls = one(xls_);
  auto ls = one(ls_);
  rootls(root, xadj_, adjncy, mask_, nlvl, xls_, ls_);
  const i32 ccsize = xls(nlvl + 1) - 1;
  // A single node, or a path entered at its end: no other root can give more levels.
  if (nlvl == 1 || nlvl == ccsize) return;
  for (;;) {
    const i32 jstrt = xls(nlvl);
    // Without self-loops or repeated neighbours a degree stays below ccsize, so the first node
    // scanned replaces this start value.
    i32 mindeg = ccsize;
    root = ls(jstrt);
    if (ccsize != jstrt) {
      for (i32 j = jstrt; j <= ccsize; ++j) {
        const i32 node = ls(j);
        i32 ndeg = 0;
        for (i64 k = g.xadj(node); k < g.xadj(node + 1); ++k) {
          if (mask(g.adj(k)) > 0) ++ndeg;
        }
        if (ndeg >= mindeg) continue;
        root = node;
        mindeg = ndeg;
      }
    }
    i32 nunlvl = 0;
    rootls(root, xadj_, adjncy, mask_, nunlvl, xls_, ls_);
    if (nunlvl <= nlvl) return;
    nlvl = nunlvl;
    if (nlvl >= ccsize) return;
  }
}

// Counts the unmasked neighbours of each node reached from root. mask is read-only here, so a
// negated xadj entry marks a node as reached; this needs entries of at least 1, since zero cannot
// carry a sign.
void degree(i32 root, i32* xadj_, const i32* adjncy, const i32* mask_, i32* deg_, i32& ccsize,
            i32* ls_) {
  const Graph g{one(xadj_), one(adjncy)};
  auto mask = one(mask_);
  auto deg = one(deg_);
  auto ls = one(ls_);
  ls(1) = root;
  g.xadj(root) = -g.xadj(root);
  i32 lvlend = 0;
  ccsize = 1;
  for (;;) {
    const i32 lbegin = lvlend + 1;
    lvlend = ccsize;
    for (i32 i = lbegin; i <= lvlend; ++i) {
      const i32 node = ls(i);
      const i64 jstrt = -g.xadj(node);
      // The following node may already be reached and its entry negative, hence the absolute
      // value.
      const i64 jstop = std::abs(g.xadj(node + 1)) - 1;
      i32 ideg = 0;
      for (i64 j = jstrt; j <= jstop; ++j) {
        const i32 nbr = g.adj(j);
        if (mask(nbr) == 0) continue;
        // Counted before the reached test, so neighbours already queued still add to the degree.
        ++ideg;
        if (g.xadj(nbr) < 0) continue;
        g.xadj(nbr) = -g.xadj(nbr);
        ls(++ccsize) = nbr;
      }
      deg(node) = ideg;
    }
    if (ccsize - lvlend <= 0) break;
  }
  for (i32 i = 1; i <= ccsize; ++i) {
    const i32 node = ls(i);
    g.xadj(node) = -g.xadj(node);
  }
}

// perm first serves as the queue of degree, then is overwritten from position 2 on with the
// numbering. The masks of the component stay 0 afterwards, which is how genrcm skips its nodes.
void rcm(i32 root, i32* xadj_, const i32* adjncy, i32* mask_, i32* perm_, i32& ccsize,
         i32* deg_) {
  const Graph g{one(xadj_), one(adjncy)};
  auto mask = one(mask_);
  auto perm = one(perm_);
  auto deg = one(deg_);
  degree(root, xadj_, adjncy, mask_, deg_, ccsize, perm_);
  mask(root) = 0;
  if (ccsize <= 1) return;
  i32 lvlend = 0;
  i32 lnbr = 1;
  while (lnbr > lvlend) {
    const i32 lbegin = lvlend + 1;
    lvlend = lnbr;
    for (i32 i = lbegin; i <= lvlend; ++i) {
      const i32 node = perm(i);
      const i32 fnbr = lnbr + 1;
      for (i64 j = g.xadj(node); j < g.xadj(node + 1); ++j) {
        const i32 nbr = g.adj(j);
        if (mask(nbr) == 0) continue;
        ++lnbr;
        mask(nbr) = 0;
        perm(lnbr) = nbr;
      }
      if (fnbr >= lnbr) continue;
      // Linear insertion sort by increasing degree; equal degrees keep
      // their adjacency order.
      for (i32 k = fnbr + 1; k <= lnbr; ++k) {
        const i32 nbr = perm(k);
        i32 l = k - 1;
        // Degrees 3, 1, 2 become 1, 3, 2 and then 1, 2, 3. The bound fnbr keeps nodes numbered
        // from earlier parents in place.
        while (l >= fnbr && deg(perm(l)) > deg(nbr)) {
          perm(l + 1) = perm(l);
          --l;
        }
        perm(l + 1) = nbr;
      }
    }
  }
  // With ccsize 5 this swaps positions 1 and 5, then 2 and 4; the middle one stays.
  for (i32 i = 1, l = ccsize; i <= ccsize / 2; ++i, --l) {
    const i32 t = perm(l);
    perm(l) = perm(i);
    perm(i) = t;
  }
}

// xls holds level starts in fnroot and then degrees in rcm, so it needs neqns + 1 entries.
void genrcm(i32 neqns, i32* xadj, const i32* adjncy, i32* perm, i32* mask_, i32* xls) {
  auto mask = one(mask_);
  for (i32 i = 1; i <= neqns; ++i) mask(i) = 1;
  i32 num = 1;
  for (i32 i = 1; i <= neqns; ++i) {
    if (mask(i) == 0) continue;
    i32 root = i;
    i32 nlvl = 0;
    fnroot(root, xadj, adjncy, mask_, nlvl, xls, perm + (num - 1));
    i32 ccsize = 0;
    rcm(root, xadj, adjncy, mask_, perm + (num - 1), ccsize, xls);
    // Components of 3 and 2 nodes move num from 1 to 4 to 6, which ends the loop for neqns 5.
    num += ccsize;
    if (num > neqns) return;
  }
}

}  // namespace velquor

using velquor::i32;

extern "C" {

// xadj must be writable and unshared during the call, as its signs change temporarily.
VELQUOR_EXPORT void genrcmvelquor_(const i32* neqns, i32* xadj, const i32* adjncy, i32* perm, i32* mask, i32* xls) try {
  velquor::genrcm(*neqns, xadj, adjncy, perm, mask, xls);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void fnrootvelquor_(i32* root, i32* xadj, const i32* adjncy, i32* mask, i32* nlvl, i32* xls,
                                   i32* ls) try {
  velquor::fnroot(*root, xadj, adjncy, mask, *nlvl, xls, ls);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void rootlsvelquor_(const i32* root, i32* xadj, const i32* adjncy, i32* mask, i32* nlvl, i32* xls,
                                   i32* ls) try {
  velquor::rootls(*root, xadj, adjncy, mask, *nlvl, xls, ls);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void rcmvelquor_(const i32* root, i32* xadj, const i32* adjncy, i32* mask, i32* perm, i32* ccsize,
                                i32* deg) try {
  velquor::rcm(*root, xadj, adjncy, mask, perm, *ccsize, deg);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void degreevelquor_(const i32* root, i32* xadj, const i32* adjncy, const i32* mask, i32* deg,
                                   i32* ccsize, i32* ls) try {
  velquor::degree(*root, xadj, adjncy, mask, deg, *ccsize, ls);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
