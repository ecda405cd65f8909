// Elimination tree, column counts and supernode partition (see supernodes.hpp).
#include "analysis/supernodes.hpp"

#include <algorithm>
#include <vector>

#include "analysis/etree_tools.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

void etep(i32 n, const i32* xadj_, const i32* adjncy_, const i32* perm_, const i32* invp_,
          i32* parent_, i32* ancestor_) {
  for (i32 i = 1; i <= n; ++i) liu_step(i, 1, false, xadj_, adjncy_, perm_, invp_, parent_, ancestor_);
}

// Column counts by the skeleton-graph method of Gilbert, Ng and Peyton: in a
// postorder of the tree, an entry (i, j), i > j, adds a row subtree leaf
// when j's first descendant lies beyond every earlier leaf of row i; the
// overlap with the previous leaf's path is taken off at their least common
// ancestor (found by path-compressed union-find); the counts are the subtree
// sums.  Nearly linear in the entries of A instead of those of L.
i64 lnnt(i32 n, const i32* xadj_, const i32* adjncy_, const i32* perm_, const i32* invp_,
         const i32* parent_, i32* marker_, i32* rowcnt_, i32* colcnt_, i32* scratch) {
  if (n <= 0) return 0;
  // 0-based positions throughout; par(j) = -1 for a root.
  auto par = [parent_](i32 j) { return parent_[j] - 1; };
  const std::size_t N = static_cast<std::size_t>(n);
  std::vector<i32> w(scratch == nullptr ? 5 * N : 0);  // every entry is set before it is read
  i32* post = scratch != nullptr ? scratch : w.data();
  i32* first = post + N;
  i32* maxfirst = first + N;
  i32* prevleaf = maxfirst + N;
  i32* anc = prevleaf + N;
  i32* delta = colcnt_;

  // Postorder: children lists (head/next in the caller's work), depth-first
  // from every root with an explicit stack.
  i32* head = marker_;
  i32* next = rowcnt_;
  for (i32 j = 0; j < n; ++j) head[j] = -1;
  for (i32 j = n - 1; j >= 0; --j) {
    const i32 p = par(j);
    if (p < 0) continue;
    next[j] = head[p];
    head[p] = j;
  }
  i32* stack = anc;
  i32 k = 0;
  for (i32 root = 0; root < n; ++root) {
    if (par(root) >= 0) continue;
    i32 top = 0;
    stack[0] = root;
    while (top >= 0) {
      const i32 p = stack[top];
      const i32 child = head[p];
      if (child == -1) {
        --top;
        post[k++] = p;
      } else {
        head[p] = next[child];
        stack[++top] = child;
      }
    }
  }

  // First descendant of every column (its postorder position), leaves
  // starting with a count of one.
  for (i32 j = 0; j < n; ++j) first[j] = -1;
  for (i32 q = 0; q < n; ++q) {
    i32 j = post[q];
    delta[j] = first[j] == -1 ? 1 : 0;
    for (; j != -1 && first[j] == -1; j = par(j)) first[j] = q;
  }
  for (i32 i = 0; i < n; ++i) {
    anc[i] = i;
    maxfirst[i] = -1;
    prevleaf[i] = -1;
  }
  for (i32 q = 0; q < n; ++q) {
    const i32 j = post[q];
    const i32 pj = par(j);
    if (pj != -1) delta[pj] -= 1;
    const i32 node = perm_[j] - 1;
    for (i64 e = static_cast<i64>(xadj_[node]) - 1; e < static_cast<i64>(xadj_[node + 1]) - 1; ++e) {
      const i32 i = invp_[adjncy_[e] - 1] - 1;
      if (i <= j || first[j] <= maxfirst[i]) continue;  // j is no leaf of row i's subtree
      maxfirst[i] = first[j];
      const i32 jprev = prevleaf[i];
      prevleaf[i] = j;
      delta[j] += 1;
      if (jprev == -1) continue;  // first leaf of row i
      // Least common ancestor of the previous leaf and j, with path compression.
      i32 lca = jprev;
      while (lca != anc[lca]) lca = anc[lca];
      for (i32 s = jprev; s != lca;) {
        const i32 up = anc[s];
        anc[s] = lca;
        s = up;
      }
      delta[lca] -= 1;
    }
    if (pj != -1) anc[j] = pj;
  }
  // Children before parents (parent(j) > j): subtree sums.
  i64 total = 0;
  for (i32 j = 0; j < n; ++j) {
    const i32 p = par(j);
    if (p != -1) colcnt_[p] += colcnt_[j];
  }
  for (i32 j = 0; j < n; ++j) total += colcnt_[j];
  return total;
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
  if (s.threads > 1 && s.domains > 1 && s.table != nullptr) {
    etree_by_domains(n, s.domains, s.table, s.xadj, s.adjncy, s.perm, s.invp, parent_, ancestor_, s.threads);
  } else {
    etep(n, s.xadj, s.adjncy, s.perm, s.invp, parent_, ancestor_);
  }
  s.nnz_l = lnnt(n, s.xadj, s.adjncy, s.perm, s.invp, parent_, marker_, rowcnt_, s.colcnt, s.scratch);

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
