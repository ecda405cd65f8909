// Multilevel coarsening: matchings in fixed visiting orders and the
// contraction of matched pairs (see nd_graph.hpp).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ordering/nd_graph.hpp"

namespace velquor::nd {

namespace {

// The visiting order of a matching: the identity, or with a seed a fixed
// pseudo-random shuffle of it (the same for every run and thread).
void visiting_order(unsigned seed, i32 n, IBuf& order) {
  for (i32 i = 0; i < n; ++i) order[i] = i;
  if (seed == 0) return;
  std::uint64_t x = 0x9e3779b97f4a7c15ull * (seed + 0x632be59bd9b4e019ull) + static_cast<std::uint64_t>(n);
  for (i32 i = n - 1; i > 0; --i) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    const i32 j = static_cast<i32>(x % static_cast<std::uint64_t>(i + 1));
    std::swap(order[i], order[j]);
  }
}

// Contracts g by its matching: coarse vertices are created in the order of
// perm (the first vertex of each pair in that order is its representative),
// each coarse neighbour once, in order of first appearance, with the summed
// edge weight; the edge inside a pair disappears.
void contract(Graph& g, i32 cn, const IBuf& match, const i32* perm) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  const i32* adjwgt_p = g.adjwgt.data();
  const i32* adjwgtsum_p = g.adjwgtsum.data();

  const i32 n = g.nvtxs;
  auto cg = std::make_unique<Graph>();
  cg->alloc(cn, g.nedges);
  cg->finer = &g;
  // A small masked table keeps the lookups in cache for large coarse graphs
  // of small degree; a pair with long lists uses a full table instead.
  const bool masked = cn > 16375 && g.nedges / std::max(n, 1) <= 15;
  constexpr i32 mask = 2047;
  IBuf htable(masked ? mask + 1 : cn);
  htable.fill(-1);
  IBuf full;
  i32* cadjncy = cg->adjncy.data();
  i32* cadjwgt = cg->adjwgt.data();
  const i32* cmap = g.cmap.data();
  i32 cnedges = 0;
  i32 k = 0;
  cg->xadj[0] = 0;
  for (i32 p = 0; p < n && k < cn; ++p) {
    const i32 v = perm[p];
    if (cmap[v] != k) continue;
    const i32 u = match[v];
    i32 wsum = adjwgtsum_p[v];
    i32 vw = vwgt_p[v];
    i32 deg = xadj_p[v + 1] - xadj_p[v];
    if (u != v) {
      vw += vwgt_p[u];
      wsum += adjwgtsum_p[u];
      deg += xadj_p[u + 1] - xadj_p[u];
    }
    const bool use_mask = masked && deg < (mask >> 2);
    if (masked && !use_mask && full.size() == 0) {
      full.alloc(cn);
      full.fill(-1);
    }
    IBuf& table = (masked && !use_mask) ? full : htable;
    const i32 first = cnedges;
    for (int side = 0; side < (u != v ? 2 : 1); ++side) {
      const i32 x = side == 0 ? v : u;
      for (i32 e = xadj_p[x]; e < xadj_p[x + 1]; ++e) {
        const i32 c = cmap[adjncy_p[e]];
        const i32 w = adjwgt_p[e];
        if (c == k) {
          wsum -= w;
          continue;
        }
        if (!use_mask) {
          const i32 slot = table[c];
          if (slot < 0) {
            table[c] = cnedges;
            cadjncy[cnedges] = c;
            cadjwgt[cnedges++] = w;
          } else {
            cadjwgt[slot] += w;
          }
          continue;
        }
        const i32 h = c & mask;
        const i32 slot = htable[h];
        if (slot < 0) {
          htable[h] = cnedges;
          cadjncy[cnedges] = c;
          cadjwgt[cnedges++] = w;
        } else if (cadjncy[slot] == c) {
          cadjwgt[slot] += w;
        } else {
          i32 jj = first;
          while (jj < cnedges && cadjncy[jj] != c) ++jj;
          if (jj < cnedges) {
            cadjwgt[jj] += w;
          } else {
            cadjncy[cnedges] = c;
            cadjwgt[cnedges++] = w;
          }
        }
      }
    }
    for (i32 e = first; e < cnedges; ++e) table[use_mask ? (cadjncy[e] & mask) : cadjncy[e]] = -1;
    cg->vwgt[k] = vw;
    cg->adjwgtsum[k] = wsum;
    cg->xadj[++k] = cnedges;
  }
  cg->nedges = cnedges;
  g.coarser = std::move(cg);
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
    for (i32 e = xadj_p[i]; e < xadj_p[i + 1]; ++e) {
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
  contract(g, cn, match, perm.data());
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
  match.fill(-1);
  const i32 avgdeg = static_cast<i32>(0.7 * (xadj_p[n] / std::max(n, 1)));
  std::vector<i32> counts(static_cast<std::size_t>(avgdeg) + 2, 0);
  IBuf key(n);
  for (i32 i = 0; i < n; ++i) {
    key[i] = std::min(xadj_p[i + 1] - xadj_p[i], avgdeg);
    ++counts[static_cast<std::size_t>(key[i])];
  }
  i32 run = 0;
  for (auto& c : counts) {
    const i32 t = c;
    c = run;
    run += t;
  }
  IBuf perm(n), order(n);
  visiting_order(ctrl.seed, n, order);
  for (i32 p = 0; p < n; ++p) {
    const i32 i = order[p];
    perm[counts[static_cast<std::size_t>(key[i])]++] = i;
  }
  key.release();
  order.release();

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
  for (; pi < n; ++pi) {
    const i32 i = perm[pi];
    if (match[i] != -1) continue;
    i32 partner = i;
    i32 best = 0;
    const i32 vw = vwgt_p[i];
    for (i32 e = xadj_p[i]; e < xadj_p[i + 1]; ++e) {
      const i32 k = adjncy_p[e];
      if (match[k] == -1 && best < adjwgt_p[e] && vw + vwgt_p[k] <= ctrl.maxvwgt) {
        partner = k;
        best = adjwgt_p[e];
      }
    }
    cmap_p[i] = cmap_p[partner] = cn++;
    match[i] = partner;
    match[partner] = i;
  }
  contract(g, cn, match, perm.data());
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
