// The dissection recursion and the ordering drivers (see nd_dissect.hpp).
#include "ordering/nd_dissect.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velquor::nd {

namespace {

// Where one recursion writes its results.  iperm, isep and ddist are
// indexed by the vertices and slots of the dissected graph; concurrent tasks
// write disjoint entries.
struct Outputs {
  i32* iperm = nullptr;
  i32* ddist = nullptr;    // domain slots, two ints each (null: none recorded)
  i32* isep = nullptr;     // separator marks (null: none)
  i32* sepinfo = nullptr;  // separator tree (null: none)
  i32 sepnodes = 0;
  bool leaf_at_root = false;  // a root of at most mmdswitch vertices is not bisected
  i32 task_min = 1000;        // subgraphs below this size are not made tasks
  std::atomic<bool>* failed = nullptr;
};

void record_domain(const Outputs& out, i32 slot, i32 first, i32 last) {
  if (out.ddist == nullptr) return;
  out.ddist[2 * slot] = first;
  out.ddist[2 * slot + 1] = last;
}

void order_leaf(const Control& ctrl, Graph& g, const Outputs& out, i32 lastvtx) {
  if (ctrl.mmd_leaves) {
    mmd_leaf(g, out.iperm, lastvtx);
  } else {
    rcm_leaf(g, out.iperm, lastvtx);
  }
}

void dissect(const Outputs& out, Control ctrl, std::unique_ptr<Graph> g, i32 lastvtx, i32 slot,
             i32 budget, i32 marks, i32 node, bool root);

// Runs dissect and turns a memory failure into the shared failure flag (a
// task cannot pass an exception to its parent).
void dissect_guarded(const Outputs& out, const Control& ctrl, std::unique_ptr<Graph> g, i32 lastvtx,
                     i32 slot, i32 budget, i32 marks, i32 node) {
  if (out.failed->load(std::memory_order_relaxed)) return;
  try {
    dissect(out, ctrl, std::move(g), lastvtx, slot, budget, marks, node, false);
  } catch (const std::bad_alloc&) {
    out.failed->store(true);
  }
}

void dissect(const Outputs& out, Control ctrl, std::unique_ptr<Graph> g, i32 lastvtx, i32 slot,
             i32 budget, i32 marks, i32 node, bool root) {
  const i32 nv = g->nvtxs;
  i32 h = budget / 2;
  if (budget == 1 && nv > 0) {
    record_domain(out, slot, lastvtx - nv, lastvtx - 1);
    h = 0;
  }
  auto leaf = [&] {
    order_leaf(ctrl, *g, out, lastvtx);
    if (h > 0 && nv > 0) record_domain(out, slot, lastvtx - nv, lastvtx - 1);
  };
  if ((!root || out.leaf_at_root) && nv <= ctrl.mmdswitch) {
    leaf();
    return;
  }
  const i32 total = g->total_weight();
  const i32 tpwgts[2] = {total / 2, total - total / 2};
  node_bisection_multiple(ctrl, *g, tpwgts);
  // The separator list holds every separator vertex; only without one are
  // the sides counted.
  bool one_sided = false;
  if (g->nbnd == 0) {
    i32 side0 = 0;
    for (i32 v = 0; v < nv; ++v) side0 += g->where[v] == 0 ? 1 : 0;
    one_sided = side0 == 0 || side0 == nv;
  }
  if (one_sided) {
    // Nothing was split off: order the graph as it stands.
    g->free_partition();
    leaf();
    return;
  }
  const i32 top = lastvtx;
  for (i32 i = 0; i < g->nbnd; ++i) {
    const i32 v = g->label[g->bndind[i]];
    out.iperm[v] = --lastvtx;
    if (marks >= 2 && out.isep != nullptr) out.isep[v] = -1;
  }
  const i32 child_marks = marks >= 2 ? marks / 2 : marks;
  auto left = std::make_unique<Graph>();
  auto right = std::make_unique<Graph>();
  split_graph(*g, *left, *right, ctrl.share);
  g.reset();
  // The two subgraphs run side by side: each keeps half of the threads for
  // its own loops and tries.
  ctrl.share = std::max(1, ctrl.share / 2);
  const i32 nl = left->nvtxs;
  const i32 nr = right->nvtxs;
  if (out.sepinfo != nullptr && node < out.sepnodes) {
    i32* s = out.sepinfo + 4 * static_cast<i64>(node);
    s[0] = lastvtx - nr - nl;
    s[1] = lastvtx - nr;
    s[2] = lastvtx;
    s[3] = top - 1;
  }
  // The right graph takes the highest remaining positions (as a task of its
  // own when it is large and a team runs), the left graph the ones below.
  const i32 sub_budget = h;
  if (ctrl.team > 1 && nr > out.task_min) {
    Graph* raw = right.release();
    const Control c = ctrl;
    const Outputs* o = &out;
    const i32 end = lastvtx;
    const i32 sub_slot = slot + h;
    const i32 sub_node = 2 * node + 2;
#pragma omp task firstprivate(raw, c, o, end, sub_slot, sub_budget, child_marks, sub_node)
    dissect_guarded(*o, c, std::unique_ptr<Graph>(raw), end, sub_slot, sub_budget, child_marks, sub_node);
  } else {
    dissect(out, ctrl, std::move(right), lastvtx, slot + h, sub_budget, child_marks, 2 * node + 2, false);
  }
  dissect(out, ctrl, std::move(left), lastvtx - nr, slot, sub_budget, child_marks, 2 * node + 1, false);
}

// Runs the recursion on the whole graph, in a team of ctrl.team threads when
// that is above 1.  Returns 0, or 1 when memory ran out.
int run_dissection(const Outputs& out_in, const Control& ctrl, std::unique_ptr<Graph> g, i32 budget,
                   i32 marks) {
  std::atomic<bool> failed{false};
  Outputs out = out_in;
  out.failed = &failed;
  const i32 nv = g->nvtxs;
  if (ctrl.team > 1 && nv > out.task_min && team_pays(nv, g->nedges)) {
    Graph* raw = g.release();
    Control c = ctrl;
    c.share = ctrl.team;
#pragma omp parallel num_threads(ctrl.team)
    {
#pragma omp single
      {
        std::unique_ptr<Graph> top(raw);
        try {
          dissect(out, c, std::move(top), nv, 0, budget, marks, 0, true);
        } catch (const std::bad_alloc&) {
          failed.store(true);
        }
      }
      // The blocks the team's threads freed go back to the system.
      release_cached_ints();
    }
  } else {
    Control c = ctrl;
    c.team = 1;
    c.share = 1;
    try {
      dissect(out, c, std::move(g), nv, 0, budget, marks, 0, true);
    } catch (const std::bad_alloc&) {
      failed.store(true);
    }
  }
  return failed.load() ? 1 : 0;
}

// The graph to dissect: the input itself, or its compressed form when
// compression is asked for and leaves fewer than 0.85 of the vertices.
struct Prepared {
  std::unique_ptr<Graph> graph;
  bool compressed = false;
  i32 cn = 0;
  IBuf cptr, cind;
};

Prepared prepare(const InputGraph& in, Control& ctrl, bool compress, bool raise_tries) {
  Prepared p;
  p.graph = std::make_unique<Graph>();
  if (compress && in.n > 0) {
    IBuf map;
    const i32 cn = find_groups(in, p.cptr, p.cind, map);
    if (static_cast<double>(cn) < 0.85 * static_cast<double>(in.n)) {
      compressed_graph(in, cn, p.cptr, p.cind, map, *p.graph);
      p.compressed = true;
      p.cn = cn;
      if (raise_tries && 2 * cn < in.n && ctrl.nseps == 1) ctrl.nseps = 2;
      return p;
    }
    p.cptr.release();
    p.cind.release();
    ctrl.oflags &= ~1;
  }
  setup_graph(in, *p.graph);
  return p;
}

void set_max_vwgt(Control& ctrl, const Graph& g) {
  ctrl.maxvwgt = static_cast<i32>(1.5 * (g.total_weight() / 100));
}

// Expands the ordering of the compressed graph to the input vertices: the
// groups in position order, members in group order.  first_of/last_of
// receive the new position of the first and last member of the group at
// every compressed position.  Marks follow their group.
void expand(const Prepared& p, i32 n, const i32* iperm_c, const i32* isep_c, i32* iperm, i32* isep,
            IBuf& first_of, IBuf& last_of) {
  const i32 cn = p.cn;
  IBuf perm_c(cn);
  for (i32 j = 0; j < cn; ++j) perm_c[iperm_c[j]] = j;
  first_of.alloc(cn);
  last_of.alloc(cn);
  i32 l = 0;
  for (i32 pos = 0; pos < cn; ++pos) {
    const i32 k = perm_c[pos];
    first_of[pos] = l;
    for (i32 j = p.cptr[k]; j < p.cptr[k + 1]; ++j) {
      const i32 v = p.cind[j];
      iperm[v] = l++;
      if (isep != nullptr) isep[v] = isep_c[k];
    }
    last_of[pos] = l - 1;
  }
  (void)n;
}

i32 compact_domains(i32* ddist, i32 slots) {
  i32 count = 0;
  for (i32 s = 0; s < slots; ++s) {
    if (ddist[2 * s] == -1) continue;
    ddist[2 * count] = ddist[2 * s];
    ddist[2 * count + 1] = ddist[2 * s + 1];
    ++count;
  }
  return count;
}

void invert(i32 n, const i32* iperm, i32* perm) {
  for (i32 v = 0; v < n; ++v) perm[iperm[v]] = v;
}

}  // namespace

i32 parallel_levels(i32 nthreads) {
  i32 levels = 0;
  while (levels < 7 && (1 << levels) < nthreads) ++levels;
  return levels;
}

bool team_pays(i64 vertices, i64 entries) {
  constexpr i64 team_min_vertices = 1000;
  constexpr i64 team_min_entries = 200000;
  return vertices > team_min_vertices && entries >= team_min_entries;
}

int order_with_domains(const InputGraph& in, Control ctrl, bool prune_only, i32 ndomains, i32 parts,
                       i32* perm, i32* iperm, i32* ddist, i32* count, i32* isep, bool leaf_at_root) {
  const CachedIntsScope cache_scope;
  try {
    const i32 n = in.n;
    i32 e = 1;
    while (e < ndomains) e *= 2;
    for (i32 k = 0; k < 2 * e; ++k) ddist[k] = -1;
    for (i32 v = 0; v < n; ++v) isep[v] = 0;
    *count = 0;
    if (n <= 0) return 0;
    ctrl.team = std::max(ctrl.team, 1);

    // Pruning of dense vertices.
    IBuf piperm;
    i32 pn = n;
    std::unique_ptr<Graph> kept;
    if (ctrl.pfactor >= 1) {
      pn = prune_vertices(in, static_cast<float>(0.1 * ctrl.pfactor), piperm);
      if (pn < n) {
        kept = std::make_unique<Graph>();
        pruned_graph(in, pn, piperm, *kept);
      }
    }
    InputGraph work = in;
    if (kept) work = InputGraph{pn, kept->xadj.data(), kept->adjncy.data(), 0};
    const bool compress = kept ? !prune_only : (ctrl.oflags & 1) != 0;
    Prepared p = prepare(work, ctrl, compress, !kept);
    kept.reset();
    set_max_vwgt(ctrl, *p.graph);

    const i32 nd = p.graph->nvtxs;
    IBuf iperm_d(nd), isep_d(nd);
    isep_d.fill(0);
    Outputs out;
    out.iperm = iperm_d.data();
    out.isep = isep_d.data();
    out.leaf_at_root = leaf_at_root;
    if ((ctrl.oflags & 2) == 0) out.ddist = ddist;
    if (run_dissection(out, ctrl, std::move(p.graph), e, parts) != 0) return 1;
    if ((ctrl.oflags & 2) != 0) {
      ddist[0] = 0;
      ddist[1] = n - 1;
      isep_d.fill(0);
    }
    const i32 pairs = compact_domains(ddist, e);

    // Back to the vertices of the working graph, then of the input.
    IBuf iperm_w(pn), isep_w(pn);
    if (p.compressed) {
      IBuf first_of, last_of;
      expand(p, pn, iperm_d.data(), isep_d.data(), iperm_w.data(), isep_w.data(), first_of, last_of);
      if ((ctrl.oflags & 2) == 0) {
        for (i32 k = 0; k < pairs; ++k) {
          ddist[2 * k] = first_of[ddist[2 * k]];
          ddist[2 * k + 1] = last_of[ddist[2 * k + 1]];
        }
      }
    } else {
      for (i32 v = 0; v < pn; ++v) {
        iperm_w[v] = iperm_d[v];
        isep_w[v] = isep_d[v];
      }
    }
    if (pn < n) {
      for (i32 k = 0; k < pn; ++k) {
        iperm[piperm[k]] = iperm_w[k];
        isep[piperm[k]] = isep_w[k];
      }
      for (i32 k = pn; k < n; ++k) {
        iperm[piperm[k]] = k;
        isep[piperm[k]] = -1;
      }
    } else {
      for (i32 v = 0; v < n; ++v) {
        iperm[v] = iperm_w[v];
        isep[v] = isep_w[v];
      }
    }
    invert(n, iperm, perm);
    *count = pairs;
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

// The graph a sequential dissection runs on: the caller's, or, with a prune
// factor of at least 1 and dense vertices found, the kept vertices' graph
// (piperm lists the kept vertices first and the dropped ones last), then
// compressed when the ordering flags ask for it and nothing was pruned.
struct Start {
  IBuf piperm;
  i32 pn = 0;
  Prepared p;
};

Start prune_and_prepare(const InputGraph& in, Control& ctrl) {
  Start st;
  st.pn = in.n;
  std::unique_ptr<Graph> kept;
  if (ctrl.pfactor >= 1) {
    st.pn = prune_vertices(in, static_cast<float>(0.1 * ctrl.pfactor), st.piperm);
    if (st.pn < in.n) {
      kept = std::make_unique<Graph>();
      pruned_graph(in, st.pn, st.piperm, *kept);
    }
  }
  InputGraph work = in;
  if (kept) work = InputGraph{st.pn, kept->xadj.data(), kept->adjncy.data(), 0};
  st.p = prepare(work, ctrl, !kept && (ctrl.oflags & 1) != 0, true);
  kept.reset();
  set_max_vwgt(ctrl, *st.p.graph);
  return st;
}

// The caller's iperm and perm from the order iperm_d of the prepared graph:
// compressed groups expanded (first_of/last_of give each group's first and
// last vertex), pruned vertices numbered last in piperm's order.
void finish_order(const Start& st, i32 n, const i32* iperm_d, i32* iperm, i32* perm, IBuf& first_of,
                  IBuf& last_of) {
  const i32 pn = st.pn;
  IBuf iperm_w(pn);
  if (st.p.compressed) {
    expand(st.p, pn, iperm_d, nullptr, iperm_w.data(), nullptr, first_of, last_of);
  } else {
    for (i32 v = 0; v < pn; ++v) iperm_w[v] = iperm_d[v];
  }
  if (pn < n) {
    for (i32 k = 0; k < pn; ++k) iperm[st.piperm[k]] = iperm_w[k];
    for (i32 k = pn; k < n; ++k) iperm[st.piperm[k]] = k;
  } else {
    for (i32 v = 0; v < n; ++v) iperm[v] = iperm_w[v];
  }
  invert(n, iperm, perm);
}

int order_separator_tree(const InputGraph& in, Control ctrl, i32 levels, i32* perm, i32* iperm,
                         i32* sepinfo) {
  const CachedIntsScope cache_scope;
  try {
    const i32 n = in.n;
    const i64 nodes = levels < 0 ? 0 : (levels >= 30 ? (i64{1} << 31) - 1 : (i64{1} << (levels + 1)) - 1);
    for (i64 k = 0; k < 4 * nodes; ++k) sepinfo[k] = -1;
    if (n <= 0) return 0;
    ctrl.team = 1;
    Start st = prune_and_prepare(in, ctrl);
    const bool compressed = st.p.compressed;
    const i32 cn = st.p.cn;
    IBuf iperm_d(st.p.graph->nvtxs);
    Outputs out;
    out.iperm = iperm_d.data();
    if ((ctrl.oflags & 2) == 0) {
      out.sepinfo = sepinfo;
      out.sepnodes = static_cast<i32>(std::min<i64>(nodes, i64{1} << 30));
    }
    if (run_dissection(out, ctrl, std::move(st.p.graph), 0, 0) != 0) return 1;
    IBuf first_of, last_of;
    finish_order(st, n, iperm_d.data(), iperm, perm, first_of, last_of);
    // Separator ranges of the compressed graph in the expanded numbering.
    for (i64 k = 0; compressed && k < nodes && (ctrl.oflags & 2) == 0; ++k) {
      i32* s = sepinfo + 4 * k;
      if (s[0] == -1) continue;
      for (int j = 0; j < 3; ++j) s[j] = s[j] == cn ? st.pn : first_of[s[j]];
      if (s[3] >= 0) s[3] = last_of[s[3]];
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

int order_plain(const InputGraph& in, Control ctrl, i32* perm, i32* iperm) {
  const CachedIntsScope cache_scope;
  try {
    const i32 n = in.n;
    if (n <= 0) return 0;
    ctrl.team = 1;
    Start st = prune_and_prepare(in, ctrl);
    IBuf iperm_d(st.p.graph->nvtxs);
    Outputs out;
    out.iperm = iperm_d.data();
    if (run_dissection(out, ctrl, std::move(st.p.graph), 0, 0) != 0) return 1;
    IBuf first_of, last_of;
    finish_order(st, n, iperm_d.data(), iperm, perm, first_of, last_of);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

int order_parallel(const InputGraph& in, Control ctrl, i32 nthreads, int compress, i32* perm,
                   i32* iperm, i32* ddist, i32* ndomains) {
  const i32 slots = 1 << parallel_levels(nthreads);
  if (!team_pays(in.n, in.nedges())) {
    ctrl.team = 1;
    if (compress == 0) ctrl.oflags &= ~1;
    try {
      std::vector<i32> isep(static_cast<std::size_t>(std::max<i32>(in.n, 0)));
      return order_with_domains(in, ctrl, false, slots, 1, perm, iperm, ddist, ndomains, isep.data(), true);
    } catch (const std::bad_alloc&) {
      return 1;
    }
  }
  const CachedIntsScope cache_scope;
  try {
    const i32 n = in.n;
    for (i32 k = 0; k < 2 * slots; ++k) ddist[k] = -1;
    *ndomains = 0;
    if (n <= 0) return 0;
    ctrl.pfactor = 0;
    Prepared p = prepare(in, ctrl, compress != 0 && (ctrl.oflags & 1) != 0, true);
    set_max_vwgt(ctrl, *p.graph);
    IBuf iperm_d(p.graph->nvtxs);
    Outputs out;
    out.iperm = iperm_d.data();
    out.leaf_at_root = true;
    if ((ctrl.oflags & 2) == 0) out.ddist = ddist;
    if (run_dissection(out, ctrl, std::move(p.graph), slots, 0) != 0) return 1;
    if ((ctrl.oflags & 2) != 0) {
      ddist[0] = 0;
      ddist[1] = n - 1;
    }
    const i32 pairs = compact_domains(ddist, slots);
    if (p.compressed) {
      IBuf first_of, last_of;
      expand(p, n, iperm_d.data(), nullptr, iperm, nullptr, first_of, last_of);
      if ((ctrl.oflags & 2) == 0) {
        for (i32 k = 0; k < pairs; ++k) {
          ddist[2 * k] = first_of[ddist[2 * k]];
          ddist[2 * k + 1] = last_of[ddist[2 * k + 1]];
        }
      }
    } else {
      for (i32 v = 0; v < n; ++v) iperm[v] = iperm_d[v];
    }
    invert(n, iperm, perm);
    *ndomains = pairs;
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

}  // namespace velquor::nd
