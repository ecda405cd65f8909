// Multilevel coarsening: matchings in fixed visiting orders and the
// contraction of matched pairs (see nd_graph.hpp).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "ordering/nd_graph.hpp"

namespace velquor::nd {

namespace {

// The visiting order of a matching: the identity, or with a seed a fixed
// pseudo-random shuffle of it (the same for every run and thread).  Large
// graphs are shuffled within consecutive blocks of shuffle_block vertices,
// visited in vertex order: the matching stays as random locally, and its
// accesses to the lists and the match array stay within a block that fits
// the cache (a whole-graph shuffle made the shuffled hierarchy of a large
// graph the slowest part of its bisection).
constexpr i32 shuffle_block = 4096;

void visiting_order(unsigned seed, i32 n, IBuf& order) {
  for (i32 i = 0; i < n; ++i) order[i] = i;
  if (seed == 0) return;
  std::uint64_t x = 0x9e3779b97f4a7c15ull * (seed + 0x632be59bd9b4e019ull) + static_cast<std::uint64_t>(n);
  auto shuffle = [&](i32 first, i32 count) {
    for (i32 i = count - 1; i > 0; --i) {
      x ^= x >> 33;
      x *= 0xff51afd7ed558ccdull;
      x ^= x >> 33;
      const i32 j = static_cast<i32>(x % static_cast<std::uint64_t>(i + 1));
      std::swap(order[first + i], order[first + j]);
    }
  };
  if (n <= 2 * shuffle_block) {
    shuffle(0, n);
    return;
  }
  for (i32 b = 0; b < n; b += shuffle_block) shuffle(b, std::min(shuffle_block, n - b));
}

// Lookup tables of one thread for the contraction: the masked table of 2048
// slots, and a full table of cn slots (taken on first need).  Every slot is
// -1 between coarse vertices.
struct ContractTables {
  IBuf small;
  IBuf full;
};

constexpr i32 contract_mask = 2047;

// Adds the list entries [b, e) of a fine vertex of coarse vertex k to k's
// coarse list at pos: each coarse neighbour once, weights summed; the
// entries inside k are dropped.  The table holds the list position of every
// coarse neighbour met so far; positions grow along the lists, so one below
// `first`, the start of k's list, belongs to an earlier list and means "not
// met yet", and the table needs no clearing between coarse vertices.
inline void add_coarse_list(i32 b, i32 e_end, const i32* __restrict an, const i32* __restrict aw,
                           const i32* __restrict cm, i32 k, i32 first, i32* __restrict table,
                           i32* __restrict cadj, i32* __restrict cwgt, i32& pos_io) {
  i32 pos = pos_io;
  for (i32 e = b; e < e_end; ++e) {
    const i32 c = cm[an[e]];
    const i32 w = aw[e];
    if (c == k) continue;
    const i32 slot = table[c];
    if (slot < first) {
      table[c] = pos;
      cadj[pos] = c;
      cwgt[pos++] = w;
    } else {
      cwgt[slot] += w;
    }
  }
  pos_io = pos;
}

// Builds the coarse vertices whose representatives stand at the perm
// positions [pb, pe), the first of them numbered k.  Lists go to adj/wgt from
// offset `at`; cxadj[k+1] receives the end of k's list (offset in adj).
// Returns the number of list entries written.  The rule: coarse vertex k's
// representative v is the first vertex in perm order with cmap k, its
// partner u = match[v]; the lists of v and then u are walked in order, each
// coarse neighbour kept once in order of first appearance with the summed
// weight, and the edge inside the pair dropped.
//
// `tab` comes with every table slot -1; with `clean_after` the block sets the
// slots it used back to -1 (a thread's tables serve several blocks).
i64 build_coarse_block(const Graph& g, const i32* perm, const i32* match, i64 pb, i64 pe, i32 k,
                       i32 cn, bool masked, ContractTables& tab, i32* adj, i32* wgt, i64 at,
                       i32* cxadj, i32* cvwgt, bool clean_after) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  const i32* adjwgt_p = g.adjwgt.data();
  const i32* cmap = g.cmap.data();
  if (tab.small.size() == 0) {
    tab.small.alloc(masked ? contract_mask + 1 : cn);
    tab.small.fill(-1);
  }
  i32* htable = tab.small.data();
  i64 len = at;
  if (!masked) {
    // One slot per coarse vertex: the plain lookup, on restrict pointers
    // (the arrays are distinct, so the loop keeps its values in registers).
    const i32* __restrict xa = xadj_p;
    const i32* __restrict an = adjncy_p;
    const i32* __restrict aw = adjwgt_p;
    const i32* __restrict cm = cmap;
    i32* __restrict table = htable;
    i32* __restrict cadj = adj;
    i32* __restrict cwgt = wgt;
    // The table holds the list position of every coarse neighbour met so
    // far (positions fit an int: they stay below the fine list length).
    i32 pos = static_cast<i32>(len);
    const i32 start = pos;
    for (i64 p = pb; p < pe && k < cn; ++p) {
      const i32 v = perm[p];
      if (cm[v] != k) continue;
      const i32 u = match[v];
      const i32 first = pos;
      i32 vw = vwgt_p[v];
      add_coarse_list(xa[v], xa[v + 1], an, aw, cm, k, first, table, cadj, cwgt, pos);
      if (u != v) {
        vw += vwgt_p[u];
        add_coarse_list(xa[u], xa[u + 1], an, aw, cm, k, first, table, cadj, cwgt, pos);
      }
      cvwgt[k] = vw;
      cxadj[++k] = pos;
    }
    // A later block on this thread may write lower positions.
    if (clean_after) {
      for (i32 e = start; e < pos; ++e) table[cadj[e]] = -1;
    }
    len = pos;
    return len - at;
  }
  for (i64 p = pb; p < pe && k < cn; ++p) {
    const i32 v = perm[p];
    if (cmap[v] != k) continue;
    const i32 u = match[v];
    i32 vw = vwgt_p[v];
    i32 deg = xadj_p[v + 1] - xadj_p[v];
    if (u != v) {
      vw += vwgt_p[u];
      deg += xadj_p[u + 1] - xadj_p[u];
    }
    const bool use_mask = masked && deg < (contract_mask >> 2);
    if (masked && !use_mask && tab.full.size() == 0) {
      tab.full.alloc(cn);
      tab.full.fill(-1);
    }
    i32* table = (masked && !use_mask) ? tab.full.data() : htable;
    const i64 first = len;
    for (int side = 0; side < (u != v ? 2 : 1); ++side) {
      const i32 x = side == 0 ? v : u;
      for (i32 e = xadj_p[x], e_end = xadj_p[x + 1]; e < e_end; ++e) {
        const i32 c = cmap[adjncy_p[e]];
        const i32 w = adjwgt_p[e];
        if (c == k) continue;
        if (!use_mask) {
          const i32 slot = table[c];
          if (slot < 0) {
            table[c] = static_cast<i32>(len - first);
            adj[len] = c;
            wgt[len++] = w;
          } else {
            wgt[first + slot] += w;
          }
          continue;
        }
        const i32 h = c & contract_mask;
        const i32 slot = htable[h];
        if (slot < 0) {
          htable[h] = static_cast<i32>(len - first);
          adj[len] = c;
          wgt[len++] = w;
        } else if (adj[first + slot] == c) {
          wgt[first + slot] += w;
        } else {
          i64 jj = first;
          while (jj < len && adj[jj] != c) ++jj;
          if (jj < len) {
            wgt[jj] += w;
          } else {
            adj[len] = c;
            wgt[len++] = w;
          }
        }
      }
    }
    if (use_mask) {
      for (i64 e = first; e < len; ++e) htable[adj[e] & contract_mask] = -1;
    } else {
      for (i64 e = first; e < len; ++e) table[adj[e]] = -1;
    }
    cvwgt[k] = vw;
    cxadj[++k] = static_cast<i32>(len);
  }
  return len - at;
}

// Contracts g by its matching: coarse vertices are created in the order of
// perm (the first vertex of each pair in that order is its representative),
// each coarse neighbour once, in order of first appearance, with the summed
// edge weight; the edge inside a pair disappears.  A large graph on a team
// is contracted in blocks of perm positions: each block builds its coarse
// vertices at an upper bound of its offset, and the lists are then moved
// together; the coarse graph is the same as the one-block contraction.
void contract(const Control& ctrl, Graph& g, i32 cn, const IBuf& match, const i32* perm) {
  const i32 n = g.nvtxs;
  auto cg = std::make_unique<Graph>();
  cg->alloc(cn, g.nedges);
  cg->finer = &g;
  // A small masked table keeps the lookups in cache for large coarse graphs
  // of small degree; a pair with long lists uses a full table instead.
  const bool masked = cn > 16375 && g.nedges / std::max(n, 1) <= 15;
  const i32 nb = loop_blocks(ctrl.share, n);
  cg->xadj[0] = 0;
  if (nb == 1) {
    ContractTables tab;
    cg->nedges = static_cast<i32>(build_coarse_block(g, perm, match.data(), 0, n, 0, cn, masked, tab,
                                                     cg->adjncy.data(), cg->adjwgt.data(), 0, cg->xadj.data(),
                                                     cg->vwgt.data(), false));
    g.coarser = std::move(cg);
    return;
  }
  const i32* xadj_p = g.xadj.data();
  const i32* cmap = g.cmap.data();
  const i32* match_p = match.data();
  // Coarse vertices are numbered along perm, so the first one a block
  // creates follows the largest number met before it.
  std::vector<i32> kmax(static_cast<std::size_t>(nb), -1);
  std::vector<i64> bound(static_cast<std::size_t>(nb) + 1, 0), written(static_cast<std::size_t>(nb), 0);
  std::vector<i32> kfirst(static_cast<std::size_t>(nb) + 1, 0);
  run_blocks(ctrl.share, nb, [&](i32 b) {
    i32 m = -1;
    for (i64 p = block_begin(n, b, nb); p < block_begin(n, b + 1, nb); ++p) m = std::max(m, cmap[perm[p]]);
    kmax[static_cast<std::size_t>(b)] = m;
  });
  i32 run = -1;
  for (i32 b = 0; b < nb; ++b) {
    kfirst[static_cast<std::size_t>(b)] = run + 1;
    run = std::max(run, kmax[static_cast<std::size_t>(b)]);
  }
  kfirst[static_cast<std::size_t>(nb)] = cn;
  run_blocks(ctrl.share, nb, [&](i32 b) {
    i32 k = kfirst[static_cast<std::size_t>(b)];
    i64 ub = 0;
    for (i64 p = block_begin(n, b, nb); p < block_begin(n, b + 1, nb); ++p) {
      const i32 v = perm[p];
      if (cmap[v] != k) continue;
      const i32 u = match_p[v];
      ub += xadj_p[v + 1] - xadj_p[v];
      if (u != v) ub += xadj_p[u + 1] - xadj_p[u];
      ++k;
    }
    bound[static_cast<std::size_t>(b) + 1] = ub;
  });
  for (i32 b = 0; b < nb; ++b) bound[static_cast<std::size_t>(b) + 1] += bound[static_cast<std::size_t>(b)];
  // The bounds add up to the fine graph's list length (every vertex is in
  // one coarse vertex), so the blocks build straight into the coarse
  // arrays, each from its bound.
  // One set of tables per thread of the team (a block has no scheduling
  // point, so no other block runs on its thread before it ends).
  std::vector<ContractTables> tables(static_cast<std::size_t>(std::max(ctrl.team, omp_get_num_threads())));
  i32* cadj = cg->adjncy.data();
  i32* cwgt = cg->adjwgt.data();
  i32* cxadj = cg->xadj.data();
  std::atomic<bool> failed{false};
  run_blocks(ctrl.share, nb, [&](i32 b) {
    const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
    const std::size_t bb = static_cast<std::size_t>(b);
    try {
      written[bb] = build_coarse_block(g, perm, match_p, block_begin(n, b, nb), block_begin(n, b + 1, nb),
                                       kfirst[bb], cn, masked, tables[t], cadj, cwgt, bound[bb], cxadj,
                                       cg->vwgt.data(), true);
    } catch (const std::bad_alloc&) {
      failed.store(true);
    }
  });
  if (failed.load()) throw std::bad_alloc();
  std::vector<i64> offset(static_cast<std::size_t>(nb) + 1, 0);
  for (i32 b = 0; b < nb; ++b) offset[static_cast<std::size_t>(b) + 1] = offset[static_cast<std::size_t>(b)] + written[static_cast<std::size_t>(b)];
  // The lists move down to their final offsets in block order: a block's
  // target overlaps at most its own lists and the room its predecessors
  // left behind.
  for (i32 b = 0; b < nb; ++b) {
    const std::size_t bb = static_cast<std::size_t>(b);
    if (bound[bb] == offset[bb] || written[bb] == 0) continue;
    std::memmove(cadj + offset[bb], cadj + bound[bb], sizeof(i32) * static_cast<std::size_t>(written[bb]));
    std::memmove(cwgt + offset[bb], cwgt + bound[bb], sizeof(i32) * static_cast<std::size_t>(written[bb]));
  }
  run_blocks(ctrl.share, nb, [&](i32 b) {
    const std::size_t bb = static_cast<std::size_t>(b);
    const i32 shift = static_cast<i32>(bound[bb] - offset[bb]);
    for (i32 k = kfirst[bb]; k < kfirst[bb + 1]; ++k) cxadj[k + 1] -= shift;
  });
  cg->nedges = static_cast<i32>(offset[static_cast<std::size_t>(nb)]);
  g.coarser = std::move(cg);
}

// Contracts after a matching visited in `perm`.  A shuffled visiting order
// (a seed) numbers the pairs in a random order; the coarse vertices are then
// renumbered by their first vertex in vertex order, so that the coarse graph
// keeps the locality of the fine numbering (the pairs stay the same).
void contract_matched(const Control& ctrl, Graph& g, i32 cn, const IBuf& match, IBuf& perm) {
  if (ctrl.seed != 0) {
    // The first vertex of a pair in vertex order is its lower one, which
    // takes the next number; the higher one copies its partner's.
    const i32 n = g.nvtxs;
    i32* cmap_p = g.cmap.data();
    const i32* match_p = match.data();
    i32 next = 0;
    for (i32 v = 0; v < n; ++v) {
      const i32 u = match_p[v];
      cmap_p[v] = u < v ? cmap_p[u] : next++;
      perm[v] = v;
    }
  }
  contract(ctrl, g, cn, match, perm.data());
}

// Matching in increasing vertex order: the first unmatched neighbour whose
// weight together with the vertex stays within max_vwgt.
void match_in_order(const Control& ctrl, Graph& g) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  i32* cmap_p = g.cmap.data();

  const i32 n = g.nvtxs;
  IBuf match(n);
  match.fill(-1);
  IBuf perm(n);
  visiting_order(ctrl.seed, n, perm);
  i32 cn = 0;
  for (i32 p = 0; p < n; ++p) {
    const i32 i = perm[p];
    if (match[i] != -1) continue;
    i32 partner = i;
    const i32 vw = vwgt_p[i];
    for (i32 e = xadj_p[i], e_end = xadj_p[i + 1]; e < e_end; ++e) {
      const i32 k = adjncy_p[e];
      if (match[k] == -1 && vw + vwgt_p[k] <= ctrl.maxvwgt) {
        partner = k;
        break;
      }
    }
    cmap_p[i] = cmap_p[partner] = cn++;
    match[i] = partner;
    match[partner] = i;
  }
  contract_matched(ctrl, g, cn, match, perm);
}

// Sorted heavy-edge matching: vertices by increasing (capped) degree, each
// taking its heaviest unmatched neighbour; vertices without neighbours are
// paired with the last unmatched vertex that has some.
void match_sorted_heavy_edge(const Control& ctrl, Graph& g) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  const i32* adjwgt_p = g.adjwgt.data();
  i32* cmap_p = g.cmap.data();

  const i32 n = g.nvtxs;
  IBuf match(n);
  // Vertices by increasing degree capped at avgdeg, stably in the visiting
  // order (a counting sort).  Most vertices of a mesh reach the cap: they
  // are counted and placed through a register, and the shared counters
  // serve the others (a counter in memory bumped for every vertex made
  // each vertex wait for the previous one's store).
  const i32 avgdeg = static_cast<i32>(0.7 * (xadj_p[n] / std::max(n, 1)));
  std::vector<i32> counts(static_cast<std::size_t>(avgdeg) + 2, 0);
  i32* cnt = counts.data();
  i32 capped = 0;
  i32* match_p = match.data();
  for (i32 i = 0; i < n; ++i) {
    match_p[i] = -1;
    const i32 d = xadj_p[i + 1] - xadj_p[i];
    if (d >= avgdeg) {
      ++capped;
    } else {
      ++cnt[d];
    }
  }
  cnt[avgdeg] += capped;
  i32 run = 0;
  for (auto& c : counts) {
    const i32 t = c;
    c = run;
    run += t;
  }
  IBuf perm(n);
  i32* perm_p = perm.data();
  i32 capped_at = cnt[avgdeg];
  auto place = [&](i32 i) {
    const i32 d = xadj_p[i + 1] - xadj_p[i];
    if (d >= avgdeg) {
      perm_p[capped_at++] = i;
    } else {
      perm_p[cnt[d]++] = i;
    }
  };
  if (ctrl.seed == 0) {
    for (i32 i = 0; i < n; ++i) place(i);
  } else {
    IBuf order(n);
    visiting_order(ctrl.seed, n, order);
    for (i32 p = 0; p < n; ++p) place(order[p]);
  }

  i32 cn = 0;
  i32 pi = 0;
  i32 tail = n - 1;
  for (; pi < n; ++pi) {
    const i32 i = perm[pi];
    if (xadj_p[i] < xadj_p[i + 1]) break;
    if (match[i] != -1) continue;
    i32 partner = i;
    while (tail > pi) {
      const i32 k = perm[tail];
      if (match[k] == -1 && xadj_p[k] < xadj_p[k + 1]) {
        partner = k;
        break;
      }
      --tail;
    }
    cmap_p[i] = cmap_p[partner] = cn++;
    match[i] = partner;
    match[partner] = i;
  }
  // The heaviest-edge test is taken without branches: which neighbour
  // qualifies is data no branch predictor learns.
  const i32 maxvwgt = ctrl.maxvwgt;
  for (; pi < n; ++pi) {
    const i32 i = perm[pi];
    if (match_p[i] != -1) continue;
    i32 partner = i;
    i32 best = 0;
    const i32 vw = vwgt_p[i];
    for (i32 e = xadj_p[i], e_end = xadj_p[i + 1]; e < e_end; ++e) {
      const i32 k = adjncy_p[e];
      const i32 w = adjwgt_p[e];
      const bool take = (match_p[k] == -1) & (best < w) & (vw + vwgt_p[k] <= maxvwgt);
      partner = take ? k : partner;
      best = take ? w : best;
    }
    cmap_p[i] = cmap_p[partner] = cn++;
    match[i] = partner;
    match[partner] = i;
  }
  contract_matched(ctrl, g, cn, match, perm);
}

}  // namespace

Graph* coarsen(Control& ctrl, Graph& g, int max_levels) {
  int level = 0;
  if (ctrl.ctype > 20) {
    ctrl.ctype -= 20;
    level = 1;
  }
  Graph* cur = &g;
  for (;;) {
    const bool sorted = ctrl.ctype == 4 || (ctrl.ctype != 1 && level > 0);
    if (sorted) {
      match_sorted_heavy_edge(ctrl, *cur);
    } else {
      match_in_order(ctrl, *cur);
    }
    Graph* next = cur->coarser.get();
    ++level;
    const bool go_on = level < max_levels && next->nvtxs > ctrl.coarsen_to &&
                       static_cast<double>(next->nvtxs) < 0.9 * static_cast<double>(cur->nvtxs) &&
                       next->nedges > next->nvtxs / 2;
    cur = next;
    if (!go_on) break;
  }
  return cur;
}

}  // namespace velquor::nd
