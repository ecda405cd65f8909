// Elimination tree, column counts and supernode partition (see supernodes.hpp).
#include "analysis/supernodes.hpp"
#include "common/threads.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <omp.h>

#include "analysis/etree_tools.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

void etep(i32 n, const i32* xadj_, const i32* adjncy_, const i32* perm_, const i32* invp_,
          i32* parent_, i32* ancestor_) {
  for (i32 i = 1; i <= n; ++i) liu_step(i, 1, false, xadj_, adjncy_, perm_, invp_, parent_, ancestor_);
}

namespace {

// The column-count pass of one column j (0-based, in postorder) over its
// rows i > j: a row subtree leaf when j's first descendant lies beyond every
// earlier leaf of row i, the overlap with the previous leaf's path taken off
// at their least common ancestor (path-compressed union-find on anc).
// `row` gives the (maxfirst, prevleaf) cells of row i, or null for a row the
// caller handles itself (`other`).
struct CountArrays {
  i32 n = 0;
  const i32* xadj = nullptr;    // 1-based graph
  const i32* adjncy = nullptr;
  const i32* perm = nullptr;
  const i32* invp = nullptr;
  const i32* parent = nullptr;  // 1-based tree
  i32* post = nullptr;          // postorder: position -> column
  i32* first = nullptr;         // first descendant's position
  i32* maxfirst = nullptr;
  i32* prevleaf = nullptr;
  i32* anc = nullptr;
  i32* delta = nullptr;         // the counts' differences, then the counts
  i32 par(i32 j) const { return parent[j] - 1; }
};

inline i32 find_root(i32* anc, i32 x) {
  i32 root = x;
  while (root != anc[root]) root = anc[root];
  while (x != root) {
    const i32 up = anc[x];
    anc[x] = root;
    x = up;
  }
  return root;
}

// Rows of column j in the new numbering above j: body(i) for each.
template <class Body>
inline void rows_above(const CountArrays& c, i32 j, Body&& body) {
  const i32 node = c.perm[j] - 1;
  for (i64 e = static_cast<i64>(c.xadj[node]) - 1; e < static_cast<i64>(c.xadj[node + 1]) - 1; ++e) {
    const i32 i = c.invp[c.adjncy[e] - 1] - 1;
    if (i > j) body(i);
  }
}

// One accepted-or-not entry (i, j) of a row whose cells are maxfirst and
// prevleaf: the serial rule.
inline void count_entry(CountArrays& c, i32 j, i32& maxfirst, i32& prevleaf) {
  if (c.first[j] <= maxfirst) return;  // j is no leaf of the row subtree
  maxfirst = c.first[j];
  const i32 jprev = prevleaf;
  prevleaf = j;
  c.delta[j] += 1;
  if (jprev != -1) c.delta[find_root(c.anc, jprev)] -= 1;
}

struct Piece {
  i32 lo = 0;      // postorder positions lo..hi: the subtree of post[hi]
  i32 hi = 0;
  i64 weight = 0;
  i64 events = 0;  // start of its top-row records in its thread's list
  i64 event_end = 0;
  int thread = 0;
  i64 count_sum = 0;
};

struct TopRecord {
  i32 row;    // index among the top columns
  i32 first;  // first and last leaf of the row in the piece
  i32 last;
};

// Counts by subtrees on a team.  The tree is cut into pieces (whole
// subtrees of weight at most a share of the total) and the columns above
// them (the top).  A row of a piece is met only by columns of that piece,
// so a thread takes a piece's own rows as one thread would; a top row's
// leaves inside a piece are handled there too, except the least common
// ancestor with the row's previous leaf outside the piece, which lies
// above the piece: that one, and the top columns themselves, are done
// afterwards in postorder by one thread.  The counts are integers and the
// same as the serial pass gives.
//
// On entry post, first, the leaf counts and pos (the positions) are set,
// and maxfirst holds the prefix weights; anc, maxfirst and prevleaf are
// set here (a top column's position becomes minus one minus its top
// index).  Returns not_tried (anc, maxfirst and prevleaf still to be set)
// when the top holds too much of the work for a team to pay, and broken
// when an entry broke the tree property (a row that is no ancestor of its
// column): the serial pass must then start over.  Only
// small lists are allocated: on a virtual machine, faulting in fresh pages
// costs as much as the pass.
enum class TeamCount { done, not_tried, broken };

TeamCount counts_by_subtrees(CountArrays& c, i32* pos, int threads, i64& total) {
  const i32 n = c.n;
  // Weights over postorder (from the postorder walk): prefix sums of
  // entries + 1, kept modulo 2^32 (every subtree weighs less than 2^32, so
  // the differences are exact).
  const std::uint32_t* cw = reinterpret_cast<const std::uint32_t*>(c.maxfirst);  // cw[q]: positions 0..q
  const i64 all = static_cast<i64>(c.xadj[n]) - c.xadj[0] + n;
  const i64 target = std::max<i64>(all / (4 * static_cast<i64>(threads)), 1);
  auto weight = [&](i32 j) {
    const i32 lo = c.first[j];
    return static_cast<i64>(cw[pos[j]] - (lo > 0 ? cw[lo - 1] : 0u));
  };
  // Top-down: a subtree light enough is a piece, else its root is top and
  // its children are looked at.  Children of j tile positions
  // first[j]..pos[j]-1, the last child at pos[j]-1.
  std::vector<Piece> pieces;
  std::vector<i32> top;
  std::vector<i32> stack;
  i64 top_weight = 0;
  auto push_children = [&](i32 lo, i32 end) {  // the subtrees tiling positions lo..end-1
    for (i32 q = end - 1; q >= lo;) {
      const i32 child = c.post[q];
      stack.push_back(child);
      q = c.first[child] - 1;
    }
  };
  push_children(0, n);
  while (!stack.empty()) {
    const i32 j = stack.back();
    stack.pop_back();
    const i64 w = weight(j);
    if (w <= target) {
      Piece p;
      p.lo = c.first[j];
      p.hi = pos[j];
      p.weight = w;
      pieces.push_back(p);
    } else {
      top.push_back(j);
      const i32 node = c.perm[j] - 1;
      top_weight += c.xadj[node + 1] - c.xadj[node] + 1;
      push_children(c.first[j], pos[j]);
    }
  }
  if (2 * top_weight > all || pieces.size() < 2) return TeamCount::not_tried;
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.lo < b.lo; });
  std::sort(top.begin(), top.end());
  const i32 ntop = static_cast<i32>(top.size());
  // Groups of consecutive pieces for the team, heaviest first.
  struct Group {
    std::size_t begin, end;
    i64 weight;
  };
  std::vector<Group> groups;
  for (std::size_t k = 0; k < pieces.size();) {
    Group g{k, k, 0};
    while (g.end < pieces.size() && (g.weight == 0 || g.weight + pieces[g.end].weight <= target)) {
      g.weight += pieces[g.end].weight;
      ++g.end;
    }
    groups.push_back(g);
    k = g.end;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.weight > b.weight; });
  const int team = within_call(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), groups.size())));

  // The start state of the top columns; a top column's position becomes
  // minus one minus its index among them.
  for (i32 k = 0; k < ntop; ++k) {
    const i32 j = top[static_cast<std::size_t>(k)];
    c.anc[j] = j;
    c.maxfirst[j] = -1;
    c.prevleaf[j] = -1;
    pos[j] = -1 - k;
  }
  // Per thread: the cells of the top rows (maxfirst, prevleaf, first leaf)
  // and the rows touched in the current piece (each thread sets what it
  // reads), and the records of its pieces.
  const std::size_t cells = 4 * static_cast<std::size_t>(ntop);
  std::unique_ptr<i32[]> local(new i32[cells * static_cast<std::size_t>(team)]);
  std::vector<std::vector<TopRecord>> records(static_cast<std::size_t>(team));
  bool broken = false;
  // No barrier inside: a member the system schedules late finds the work
  // taken and only joins.
#pragma omp parallel num_threads(team) reduction(|| : broken)
  {
    const int t = omp_get_thread_num();
    i32* lmax = local.get() + cells * static_cast<std::size_t>(t);
    i32* lprev = lmax + ntop;
    i32* lfirst = lprev + ntop;
    i32* seen = lfirst + ntop;
    std::fill(lprev, lprev + ntop, -1);
    auto& rec = records[static_cast<std::size_t>(t)];
#pragma omp for schedule(dynamic, 1) nowait
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // A record list that cannot grow (no memory) must not leave the
      // parallel region as an exception: the serial pass starts over.
      try {
        for (std::size_t k = groups[g].begin; k < groups[g].end; ++k) {
          Piece& p = pieces[k];
          p.thread = t;
          p.events = static_cast<i64>(rec.size());
          const i32 root = c.post[p.hi];
          for (i32 q = p.lo; q <= p.hi; ++q) {
            const i32 j = c.post[q];
            c.anc[j] = j;
            c.maxfirst[j] = -1;
            c.prevleaf[j] = -1;
          }
          i32 nseen = 0;
          for (i32 q = p.lo; q <= p.hi; ++q) {
            const i32 j = c.post[q];
            const i32 pj = c.par(j);
            if (q != p.hi) c.delta[pj] -= 1;
            rows_above(c, j, [&](i32 i) {
              const i32 pi = pos[i];
              if (pi >= p.lo && pi <= p.hi) {
                count_entry(c, j, c.maxfirst[i], c.prevleaf[i]);
                return;
              }
              if (pi >= 0) {  // a column of another piece
                broken = true;
                return;
              }
              const i32 ti = -1 - pi;
              if (lprev[ti] == -1) {
                // First leaf of a top row in this piece: its ancestor with the
                // leaf before comes later.
                lprev[ti] = j;
                lmax[ti] = c.first[j];
                lfirst[ti] = j;
                seen[nseen++] = ti;
                c.delta[j] += 1;
              } else {
                count_entry(c, j, lmax[ti], lprev[ti]);
              }
            });
            if (q != p.hi) c.anc[j] = pj;
          }
          for (i32 e = 0; e < nseen; ++e) {
            const i32 ti = seen[e];
            rec.push_back(TopRecord{ti, lfirst[ti], lprev[ti]});
            lprev[ti] = -1;
          }
          p.event_end = static_cast<i64>(rec.size());
          // The piece's counts are final: subtree sums below its root.
          i64 piece_sum = 0;
          for (i32 q = p.lo; q < p.hi; ++q) {
            const i32 j = c.post[q];
            c.delta[c.par(j)] += c.delta[j];
            piece_sum += c.delta[j];
          }
          p.count_sum = piece_sum + c.delta[root];
        }
      } catch (const std::bad_alloc&) {
        broken = true;
      }
    }
  }

  // The top columns and the pieces' first leaves, in postorder.
  std::size_t next_piece = 0;
  for (i32 q = 0; q < n && !broken;) {
    if (next_piece < pieces.size() && pieces[next_piece].lo == q) {
      const Piece& p = pieces[next_piece++];
      const auto& rec = records[static_cast<std::size_t>(p.thread)];
      for (i64 e = p.events; e < p.event_end; ++e) {
        const TopRecord& r = rec[static_cast<std::size_t>(e)];
        const i32 i = top[static_cast<std::size_t>(r.row)];
        if (c.prevleaf[i] != -1) c.delta[find_root(c.anc, c.prevleaf[i])] -= 1;
        c.prevleaf[i] = r.last;
        c.maxfirst[i] = c.first[r.last];
      }
      const i32 root = c.post[p.hi];
      const i32 pr = c.par(root);
      if (pr != -1) {
        c.delta[pr] -= 1;
        c.anc[root] = pr;
        c.delta[pr] += c.delta[root];
      }
      q = p.hi + 1;
      continue;
    }
    const i32 j = c.post[q];
    const i32 pj = c.par(j);
    if (pj != -1) c.delta[pj] -= 1;
    rows_above(c, j, [&](i32 i) {
      if (pos[i] >= 0) {  // a row below the top
        broken = true;
        return;
      }
      count_entry(c, j, c.maxfirst[i], c.prevleaf[i]);
    });
    if (pj != -1) c.anc[j] = pj;
    ++q;
  }
  if (broken) return TeamCount::broken;
  total = 0;
  for (const Piece& p : pieces) total += p.count_sum;
  for (i32 j : top) {
    const i32 p = c.par(j);
    if (p != -1) c.delta[p] += c.delta[j];
    total += c.delta[j];
  }
  return TeamCount::done;
}

}  // namespace

// Column counts by the skeleton-graph method of Gilbert, Ng and Peyton: in a
// postorder of the tree, an entry (i, j), i > j, adds a row subtree leaf
// when j's first descendant lies beyond every earlier leaf of row i; the
// overlap with the previous leaf's path is taken off at their least common
// ancestor (found by path-compressed union-find); the counts are the subtree
// sums.  Nearly linear in the entries of A instead of those of L.
i64 lnnt(i32 n, const i32* xadj_, const i32* adjncy_, const i32* perm_, const i32* invp_,
         const i32* parent_, i32* marker_, i32* rowcnt_, i32* colcnt_, i32* scratch, i32 threads,
         i64 team_columns) {
  if (n <= 0) return 0;
  // 0-based positions throughout; par(j) = -1 for a root.
  auto par = [parent_](i32 j) { return parent_[j] - 1; };
  const std::size_t N = static_cast<std::size_t>(n);
  std::unique_ptr<i32[]> own;  // every entry is set before it is read
  if (scratch == nullptr) {
    own.reset(new i32[4 * N]);
    scratch = own.get();
  }
  i32* post = scratch;
  i32* first = post + N;
  i32* maxfirst = first + N;
  i32* prevleaf = maxfirst + N;
  i32* anc = marker_;  // after the postorder
  i32* delta = colcnt_;

  // Postorder: children lists (head/next in the caller's work), depth-first
  // from every root with an explicit stack.  A column's first descendant
  // is the next position numbered when the walk enters it; a leaf starts
  // with a count of one.  For a team the walk also records each column's
  // position (over the consumed lists) and the prefix weights (in
  // maxfirst).
  i32* head = marker_;
  i32* next = rowcnt_;
  auto postorder = [&](bool team) {
    for (i32 j = 0; j < n; ++j) head[j] = -1;
    for (i32 j = n - 1; j >= 0; --j) {
      const i32 p = par(j);
      if (p < 0) continue;
      next[j] = head[p];
      head[p] = j;
    }
    i32* stack = prevleaf;
    i32* pos = rowcnt_;
    std::uint32_t* cw = reinterpret_cast<std::uint32_t*>(maxfirst);
    std::uint32_t sum = 0;
    i32 k = 0;
    for (i32 root = 0; root < n; ++root) {
      if (par(root) >= 0) continue;
      i32 top = 0;
      stack[0] = root;
      first[root] = k;
      delta[root] = head[root] == -1 ? 1 : 0;
      while (top >= 0) {
        const i32 p = stack[top];
        const i32 child = head[p];
        if (child == -1) {
          --top;
          if (team) {
            const i32 node = perm_[p] - 1;
            sum += static_cast<std::uint32_t>(xadj_[node + 1] - xadj_[node]) + 1u;
            cw[k] = sum;
            pos[p] = k;
          }
          post[k++] = p;
        } else {
          head[p] = next[child];
          stack[++top] = child;
          first[child] = k;
          delta[child] = head[child] == -1 ? 1 : 0;
        }
      }
    }
  };
  auto row_cells = [&] {
    for (i32 i = 0; i < n; ++i) {
      anc[i] = i;
      maxfirst[i] = -1;
      prevleaf[i] = -1;
    }
  };

  CountArrays c;
  c.n = n;
  c.xadj = xadj_;
  c.adjncy = adjncy_;
  c.perm = perm_;
  c.invp = invp_;
  c.parent = parent_;
  c.post = post;
  c.first = first;
  c.maxfirst = maxfirst;
  c.prevleaf = prevleaf;
  c.anc = anc;
  c.delta = delta;
  const bool team = threads > 1 && n >= team_columns && !omp_in_parallel();
  postorder(team);
  if (team) {
    i64 total = 0;
    const TeamCount r = counts_by_subtrees(c, rowcnt_, threads, total);
    if (r == TeamCount::done) return total;
    if (r == TeamCount::broken) postorder(false);
  }
  row_cells();

  for (i32 q = 0; q < n; ++q) {
    const i32 j = post[q];
    const i32 pj = par(j);
    if (pj != -1) delta[pj] -= 1;
    rows_above(c, j, [&](i32 i) { count_entry(c, j, maxfirst[i], prevleaf[i]); });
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
  s.nnz_l = lnnt(n, s.xadj, s.adjncy, s.perm, s.invp, parent_, marker_, rowcnt_, s.colcnt, s.scratch,
                 s.threads);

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
