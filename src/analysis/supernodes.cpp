// Elimination tree, column counts and supernode partition (see supernodes.hpp).
#include "analysis/supernodes.hpp"

#include <algorithm>

#include "common/entry_guard.hpp"

namespace velquor {

void etep(i32 n, const i32* xadj_, const i32* adjncy_, const i32* perm_, const i32* invp_,
          i32* parent_, i32* ancestor_) {
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  auto perm = one(perm_);
  auto invp = one(invp_);
  auto parent = one(parent_);
  auto ancestor = one(ancestor_);
  for (i32 i = 1; i <= n; ++i) {
    parent(i) = 0;
    ancestor(i) = 0;
    const i32 node = perm(i);
    for (i64 k = xadj(node); k < xadj(node + 1); ++k) {
      i32 j = invp(adj(k));
      if (j >= i) continue;
      while (ancestor(j) != i && ancestor(j) != 0) {
        const i32 next = ancestor(j);
        ancestor(j) = i;
        j = next;
      }
      if (ancestor(j) == 0) {
        parent(j) = i;
        ancestor(j) = i;
      }
    }
  }
}

// Column counts by row-subtree traversal: row i of L holds the columns on the
// tree paths from each j < i adjacent to i up to i.  One step per entry of L.
i64 lnnt(i32 n, const i32* xadj_, const i32* adjncy_, const i32* perm_, const i32* invp_,
         const i32* parent_, i32* marker_, i32* rowcnt_, i32* colcnt_) {
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  auto perm = one(perm_);
  auto invp = one(invp_);
  auto parent = one(parent_);
  auto marker = one(marker_);
  auto rowcnt = one(rowcnt_);
  auto colcnt = one(colcnt_);
  for (i32 j = 1; j <= n; ++j) {
    marker(j) = 0;
    rowcnt(j) = 0;
    colcnt(j) = 0;
  }
  i64 sum_rows = 0;
  for (i32 i = 2; i <= n; ++i) {
    const i32 node = perm(i);
    for (i64 k = xadj(node); k < xadj(node + 1); ++k) {
      i32 j = invp(adj(k));
      if (j >= i || marker(j) >= i) continue;
      while (j != 0 && j < i && marker(j) != i) {
        rowcnt(i) += 1;
        colcnt(j) += 1;
        marker(j) = i;
        j = parent(j);
      }
    }
    sum_rows += rowcnt(i);
  }
  for (i32 j = 1; j <= n; ++j) colcnt(j) += 1;
  return sum_rows + n;
}

void convert_pair_to_supernodes(i32 n, i32 nsuper, const i32* snode_, i32& first, i32& last) {
  auto snode = one(snode_);
  const i32 f = first;
  const i32 l = std::min(last, n);
  if (f > n || f < 1) {
    first = nsuper + 1;
    last = nsuper;
    return;
  }
  first = snode(f);
  if (l < f) {
    last = first - 1;
    return;
  }
  last = (l < n && snode(l + 1) == snode(l)) ? snode(l) - 1 : snode(l);
}

void sfinit(SupernodeStep& s) {
  const i32 n = s.n;
  s.nsuper = 0;
  s.nnz_l = 0;
  s.lindx_length = 0;
  s.longest_chain = 0;
  if (n <= 0) return;
  i32* parent_ = s.work;
  i32* marker_ = s.work + n;
  i32* rowcnt_ = s.work + 2 * static_cast<i64>(n);
  i32* ancestor_ = s.work + 3 * static_cast<i64>(n);
  etep(n, s.xadj, s.adjncy, s.perm, s.invp, parent_, ancestor_);
  s.nnz_l = lnnt(n, s.xadj, s.adjncy, s.perm, s.invp, parent_, marker_, rowcnt_, s.colcnt);

  // Fundamental supernodes, cut by the size limit and at the trailing block.
  auto parent = one(static_cast<const i32*>(parent_));
  auto colcnt = one(static_cast<const i32*>(s.colcnt));
  auto snode = one(s.snode);
  const i32 max_size = s.max_size >= 1 ? s.max_size : n;
  const i32 cut = (s.trailing > 0 && s.trailing < n) ? n - s.trailing + 1 : 0;
  i32 nsuper = 1;
  i32 size = 1;
  i32 chain = 1;
  i32 longest = 1;
  i64 lindx_length = colcnt(1);
  snode(1) = 1;
  for (i32 i = 1; i < n; ++i) {
    const bool fundamental = parent(i) == i + 1 && colcnt(i) == colcnt(i + 1) + 1;
    chain = fundamental ? chain + 1 : 1;
    longest = std::max(longest, chain);
    if (fundamental && size < max_size && i + 1 != cut) {
      ++size;
    } else {
      ++nsuper;
      size = 1;
      lindx_length += colcnt(i + 1);
    }
    snode(i + 1) = nsuper;
  }
  auto xsuper = one(s.xsuper);
  for (i32 j = n; j >= 1; --j) xsuper(snode(j)) = j;
  xsuper(1) = 1;
  xsuper(nsuper + 1) = n + 1;
  s.nsuper = nsuper;
  s.lindx_length = lindx_length;
  s.longest_chain = longest;

  // The domain table, from positions into supernodes; the final pair takes
  // everything behind the last converted pair.
  if (s.table != nullptr) {
    auto table = one(s.table);
    const i32 pb = std::max(s.pairs_before_final, 1);
    for (i32 k = 1; k <= pb; ++k) {
      i32 f = table(2 * k - 1);
      i32 l = table(2 * k);
      convert_pair_to_supernodes(n, nsuper, s.snode, f, l);
      table(2 * k - 1) = f;
      table(2 * k) = l;
    }
    table(2 * pb + 1) = table(2 * pb) + 1;
    table(2 * pb + 2) = nsuper;
  }
}

}  // namespace velquor

using velquor::i32;
using velquor::i64;

extern "C" {

VELQUOR_EXPORT void etep_velquor_(const i32* n, const i32*, const i32*, const i32*, const i32* xadj, const i32* adjncy,
                                  const i32* perm, const i32* invp, i32* parent, i32* ancestor, const i32*,
                                  const i32*) try {
  velquor::etep(*n, xadj, adjncy, perm, invp, parent, ancestor);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void sfinit_velquor_(const i32* n, const i32*, const i32* parts, const i32*, const i32* xadj,
                                    const i32* adjncy, i32* table, const i32* perm, const i32* invp, i32* colcnt,
                                    i64* nnz_l, i64* lindx_length, i32* nsuper, i32* snode, i32* xsuper, i32* work,
                                    const i32* max_size, i32* longest_chain, const i32*, const i32*, const i32*,
                                    const i32* trailing, const i32* partitioned_word, const i32* threads_per_node,
                                    const i32* nodes) try {
  velquor::SupernodeStep s;
  s.n = *n;
  s.xadj = xadj;
  s.adjncy = adjncy;
  s.perm = perm;
  s.invp = invp;
  s.max_size = *max_size;
  s.trailing = *trailing;
  s.table = table;
  s.pairs_before_final = (*partitioned_word >= 2) ? (*nodes) * (*threads_per_node + 1) : *parts;
  s.work = work;
  s.colcnt = colcnt;
  s.snode = snode;
  s.xsuper = xsuper;
  velquor::sfinit(s);
  *nnz_l = s.nnz_l;
  *lindx_length = s.lindx_length;
  *nsuper = s.nsuper;
  *longest_chain = s.longest_chain;
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
