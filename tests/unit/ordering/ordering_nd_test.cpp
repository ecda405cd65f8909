// The library's nested-dissection orderings, the k-way domain decomposition
// and the constrained minimum degree: the facts callers rely on (inverse
// permutations, untouched graphs, leaf domains, separator marks, thread-count
// independence) and the mended faults (failures reported, pruning of
// edgeless graphs, partition edge cases, constrained count, 64-bit counts),
// and the exported return to 1-based numbering with separator marks.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "ordering/mmd.hpp"
#include "ordering/nd_graph.hpp"
#include "ordering/nested_dissection.hpp"
#include "../support/numerics.hpp"
#include "../support/solver_fixture.hpp"

extern "C" void i8metis_(const std::int64_t*, const std::int64_t*, const std::int64_t*,
                         const std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*,
                         const std::int64_t*, const std::int64_t*, std::int64_t*, std::int64_t*,
                         std::int64_t*, const std::int64_t*, std::int64_t*);

namespace {

using velquor::i32;

// 0-based symmetric graph without self loops.
struct G {
  i32 n = 0;
  std::vector<i32> xadj, adjncy;
};

G from_lists(const std::vector<std::set<i32>>& adj) {
  G g;
  g.n = static_cast<i32>(adj.size());
  g.xadj.push_back(0);
  for (const auto& l : adj) {
    g.adjncy.insert(g.adjncy.end(), l.begin(), l.end());
    g.xadj.push_back(static_cast<i32>(g.adjncy.size()));
  }
  return g;
}

G grid(i32 nx, i32 ny, i32 nz) {
  std::vector<std::set<i32>> adj(static_cast<std::size_t>(nx * ny * nz));
  auto id = [&](i32 x, i32 y, i32 z) { return x + nx * (y + ny * z); };
  for (i32 z = 0; z < nz; ++z)
    for (i32 y = 0; y < ny; ++y)
      for (i32 x = 0; x < nx; ++x) {
        const i32 v = id(x, y, z);
        auto link = [&](i32 u) {
          adj[static_cast<std::size_t>(v)].insert(u);
          adj[static_cast<std::size_t>(u)].insert(v);
        };
        if (x + 1 < nx) link(id(x + 1, y, z));
        if (y + 1 < ny) link(id(x, y + 1, z));
        if (z + 1 < nz) link(id(x, y, z + 1));
      }
  return from_lists(adj);
}

G random_graph(i32 n, double density, unsigned seed) {
  std::mt19937 gen(seed);
  std::bernoulli_distribution keep(density);
  std::vector<std::set<i32>> adj(static_cast<std::size_t>(n));
  for (i32 i = 0; i < n; ++i)
    for (i32 j = i + 1; j < n; ++j)
      if (keep(gen)) {
        adj[static_cast<std::size_t>(i)].insert(j);
        adj[static_cast<std::size_t>(j)].insert(i);
      }
  return from_lists(adj);
}

// Two grids side by side without an edge between them, plus a dense vertex
// joined to every tenth vertex.
G awkward_graph() {
  G a = grid(9, 9, 3);
  std::vector<std::set<i32>> adj(static_cast<std::size_t>(2 * a.n + 1));
  for (i32 v = 0; v < a.n; ++v)
    for (i32 e = a.xadj[v]; e < a.xadj[v + 1]; ++e) {
      adj[static_cast<std::size_t>(v)].insert(a.adjncy[e]);
      adj[static_cast<std::size_t>(v + a.n)].insert(a.adjncy[e] + a.n);
    }
  const i32 hub = 2 * a.n;
  for (i32 v = 0; v < hub; v += 10) {
    adj[static_cast<std::size_t>(hub)].insert(v);
    adj[static_cast<std::size_t>(v)].insert(hub);
  }
  return from_lists(adj);
}

G one_based(G g) {
  for (auto& v : g.xadj) v += 1;
  for (auto& v : g.adjncy) v += 1;
  return g;
}

// perm and iperm (numbered from base, signs ignored) are inverse permutations.
void expect_inverse(const std::vector<i32>& perm, const std::vector<i32>& iperm, i32 base) {
  const i32 n = static_cast<i32>(perm.size());
  for (i32 p = 0; p < n; ++p) {
    const i32 v = std::abs(perm[static_cast<std::size_t>(p)]) - base;
    ASSERT_GE(v, 0);
    ASSERT_LT(v, n);
    EXPECT_EQ(std::abs(iperm[static_cast<std::size_t>(v)]) - base, p);
  }
}

// Domain of every position (-1 outside every domain) from (first, last)
// pairs numbered from base; the pairs must ascend and be disjoint.
std::vector<i32> domain_of_position(i32 n, const std::vector<i32>& ddist, i32 count, i32 base) {
  std::vector<i32> dom(static_cast<std::size_t>(n), -1);
  i32 prev_last = -1;
  for (i32 k = 0; k < count; ++k) {
    const i32 f = ddist[static_cast<std::size_t>(2 * k)] - base;
    const i32 l = ddist[static_cast<std::size_t>(2 * k + 1)] - base;
    EXPECT_GT(f, prev_last) << "pairs ascend and are disjoint";
    EXPECT_LE(f, l);
    EXPECT_LT(l, n);
    for (i32 p = std::max(f, 0); p <= l && p < n; ++p) dom[static_cast<std::size_t>(p)] = k;
    prev_last = l;
  }
  return dom;
}

// No edge joins two different domains.
void expect_domains_separated(const G& g, const std::vector<i32>& iperm, i32 base,
                              const std::vector<i32>& dom) {
  for (i32 v = 0; v < g.n; ++v) {
    const i32 dv = dom[static_cast<std::size_t>(std::abs(iperm[static_cast<std::size_t>(v)]) - base)];
    if (dv < 0) continue;
    for (i32 e = g.xadj[v]; e < g.xadj[v + 1]; ++e) {
      const i32 u = g.adjncy[e];
      const i32 du = dom[static_cast<std::size_t>(std::abs(iperm[static_cast<std::size_t>(u)]) - base)];
      EXPECT_TRUE(du < 0 || du == dv) << "edge " << v << "-" << u << " joins two domains";
    }
  }
}

struct SeqResult {
  std::vector<i32> perm, iperm, ddist, sep;
  i32 count = 0, error = -1, domains = 0, parts = 0;
};

SeqResult run_sequential(G& g, i32 numflag, i32 domains, i32 parts, bool with_sep, const int* options) {
  SeqResult r;
  r.perm.assign(static_cast<std::size_t>(g.n), 0);
  r.iperm.assign(static_cast<std::size_t>(g.n), 0);
  r.sep.assign(static_cast<std::size_t>(g.n), 7);
  r.ddist.assign(256, 0);
  r.domains = domains;
  r.parts = parts;
  int n = g.n;
  int opts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (options != nullptr) std::copy(options, options + 8, opts);
  if (with_sep) {
    METIS41VELQUOR_NodeND_velquor_sep(&n, g.xadj.data(), g.adjncy.data(), &numflag, opts, r.perm.data(),
                                      r.iperm.data(), &r.domains, r.ddist.data(), &r.count, &r.error,
                                      &r.parts, r.sep.data());
  } else {
    METIS41VELQUOR_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &numflag, opts, r.perm.data(),
                                  r.iperm.data(), &r.domains, r.ddist.data(), &r.count, &r.error, &r.parts);
  }
  return r;
}

TEST(OrderingNestedDissection, PermutationsInverseAndGraphUntouched) {
  const int tuned[8] = {1, 3, 1, 2, 0, 1, 200, 1};
  const std::vector<G> graphs = {grid(12, 12, 12), grid(60, 40, 1), random_graph(300, 0.02, 3u),
                                 awkward_graph()};
  for (const G& g0 : graphs) {
    for (i32 numflag : {0, 1}) {
      for (const int* opts : {static_cast<const int*>(nullptr), tuned}) {
        G g = numflag == 1 ? one_based(g0) : g0;
        const G before = g;
        const SeqResult r = run_sequential(g, numflag, 4, 2, false, opts);
        EXPECT_EQ(r.error, 0);
        expect_inverse(r.perm, r.iperm, numflag);
        EXPECT_EQ(g.xadj, before.xadj);
        EXPECT_EQ(g.adjncy, before.adjncy);

        std::vector<i32> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n));
        std::vector<i32> ddist(64, 0);
        int n = g.n, nf = numflag, threads = 4, count = 0, error = -1;
        int copy[8] = {0};
        if (opts != nullptr) std::copy(opts, opts + 8, copy);
        METIS_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &nf, copy, perm.data(), iperm.data(),
                             &threads, ddist.data(), &count, &error, nullptr);
        EXPECT_EQ(error, 0);
        expect_inverse(perm, iperm, numflag);
        EXPECT_EQ(g.xadj, before.xadj);
        EXPECT_EQ(g.adjncy, before.adjncy);
      }
    }
  }
}

TEST(OrderingNestedDissection, LeafDomainsAreAscendingDisjointAndSeparated) {
  const std::vector<G> graphs = {grid(16, 16, 16), grid(200, 30, 1), awkward_graph()};
  for (const G& g0 : graphs) {
    for (i32 domains : {1, 2, 4, 8, 6}) {
      G g = one_based(g0);
      const SeqResult r = run_sequential(g, 1, domains, 1, false, nullptr);
      ASSERT_EQ(r.error, 0);
      ASSERT_GE(r.count, 1);
      i32 room = 1;
      while (room < domains) room *= 2;
      EXPECT_LE(r.count, room);
      const std::vector<i32> dom = domain_of_position(g.n, r.ddist, r.count, 1);
      expect_domains_separated(g0, r.iperm, 1, dom);
    }
    for (i32 threads : {1, 2, 3, 8}) {
      G g = g0;
      std::vector<i32> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n)), ddist(64);
      int n = g.n, nf = 0, t = threads, count = 0, error = -1;
      int opts[8] = {0};
      METIS_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &nf, opts, perm.data(), iperm.data(), &t,
                           ddist.data(), &count, &error, nullptr);
      ASSERT_EQ(error, 0);
      i32 slots = 1;
      while (slots < threads) slots *= 2;
      EXPECT_GE(count, 1);
      EXPECT_LE(count, slots);
      if (threads <= 1) {
        EXPECT_EQ(ddist[0], 0);
        EXPECT_EQ(ddist[1], g.n - 1);
      }
      const std::vector<i32> dom = domain_of_position(g.n, ddist, count, 0);
      expect_domains_separated(g0, iperm, 0, dom);
    }
  }
}

TEST(OrderingNestedDissection, SeparatorMarksOfTheTopLevels) {
  G g0 = grid(16, 16, 16);
  const i32 n = g0.n;
  auto marked_positions = [&](i32 parts, std::vector<i32>& dom_out) {
    G g = one_based(g0);
    const SeqResult r = run_sequential(g, 1, 4, parts, true, nullptr);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.count, 4);  // no retry: the marks are kept
    EXPECT_EQ(r.parts, parts);
    dom_out = domain_of_position(n, r.ddist, r.count, 1);
    std::vector<char> marked(static_cast<std::size_t>(n), 0);
    for (i32 p = 0; p < n; ++p) {
      const i32 v = std::abs(r.perm[static_cast<std::size_t>(p)]) - 1;
      const bool m = r.perm[static_cast<std::size_t>(p)] < 0;
      EXPECT_EQ(m, r.sep[static_cast<std::size_t>(v)] == -1);
      EXPECT_EQ(m, r.iperm[static_cast<std::size_t>(v)] < 0);
      marked[static_cast<std::size_t>(p)] = m ? 1 : 0;
    }
    return marked;
  };
  std::vector<i32> dom3, dom4;
  const std::vector<char> m3 = marked_positions(3, dom3);
  const std::vector<char> m4 = marked_positions(4, dom4);
  EXPECT_EQ(dom3, dom4);
  // Marks lie outside every domain.
  for (i32 p = 0; p < n; ++p) {
    if (m4[static_cast<std::size_t>(p)]) EXPECT_EQ(dom4[static_cast<std::size_t>(p)], -1);
  }
  // Blocks of consecutive marked positions.
  auto blocks = [&](const std::vector<char>& m) {
    std::vector<std::pair<i32, i32>> b;
    for (i32 p = 0; p < n; ++p) {
      if (!m[static_cast<std::size_t>(p)]) continue;
      if (!b.empty() && b.back().second == p - 1) {
        b.back().second = p;
      } else {
        b.emplace_back(p, p);
      }
    }
    return b;
  };
  // Three parts mark the top separator only: one block at the very end.
  const auto b3 = blocks(m3);
  ASSERT_EQ(b3.size(), 1u);
  EXPECT_EQ(b3[0].second, n - 1);
  // Four parts add the two separators of the second level.
  const auto b4 = blocks(m4);
  ASSERT_GE(b4.size(), 2u);
  EXPECT_LE(b4.size(), 3u);
  for (i32 p = 0; p < n; ++p) {
    if (m3[static_cast<std::size_t>(p)]) EXPECT_TRUE(m4[static_cast<std::size_t>(p)]);
  }
  i32 extra = 0;
  for (i32 p = 0; p < n; ++p) extra += m4[static_cast<std::size_t>(p)] && !m3[static_cast<std::size_t>(p)];
  EXPECT_GT(extra, 0);
  // One part marks nothing.
  std::vector<i32> dom1;
  G g = one_based(g0);
  const SeqResult r1 = run_sequential(g, 1, 4, 1, true, nullptr);
  for (i32 v : r1.sep) EXPECT_EQ(v, 0);
  for (i32 v : r1.perm) EXPECT_GT(v, 0);
}

TEST(OrderingNestedDissection, ParallelResultDoesNotDependOnTheTeam) {
  // The 2D grid is large enough for the block loops of the team (contraction,
  // projection, separator lists, split) and the sorted compression keys.
  const std::vector<G> graphs = {grid(20, 20, 20), awkward_graph(), grid(240, 220, 1)};
  for (const G& g0 : graphs) {
    std::vector<i32> ref_perm, ref_iperm, ref_ddist;
    i32 ref_count = 0;
    for (i32 team : {1, 2, 8}) {
      G g = g0;
      std::vector<i32> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n)), ddist(16, 0);
      i32 count = 0;
      const i32 nine[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
      ASSERT_EQ(velquor::parallel_nested_dissection(g.n, g.xadj.data(), g.adjncy.data(), 0, nine, perm.data(),
                                                    iperm.data(), 8, ddist.data(), &count, true, 120, 1.2f,
                                                    team),
                0);
      if (team == 1) {
        ref_perm = perm;
        ref_iperm = iperm;
        ref_ddist = ddist;
        ref_count = count;
        EXPECT_EQ(count, g0.n > 1000 ? 8 : count);
      } else {
        EXPECT_EQ(perm, ref_perm) << "team " << team;
        EXPECT_EQ(iperm, ref_iperm);
        EXPECT_EQ(ddist, ref_ddist);
        EXPECT_EQ(count, ref_count);
      }
    }
  }
}

TEST(OrderingNestedDissection, SequentialResultDoesNotDependOnTheTeam) {
  // The analysis runs the sequential ordering on its threads: same order,
  // domains and marks whatever their number (the 2D grid is large enough
  // for a team to be formed, the 3D one is ordered on the calling thread).
  for (const G& g0 : {grid(20, 20, 20), grid(240, 220, 1)}) {
  std::vector<i32> ref_perm, ref_iperm, ref_ddist, ref_sep;
  for (i32 team : {1, 2, 8}) {
    G g = one_based(g0);
    std::vector<i32> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n)), ddist(16, 0),
        sep(static_cast<std::size_t>(g.n), 0);
    i32 domains = 4, count = 0, parts = 4;
    ASSERT_EQ(velquor::sequential_nested_dissection(g.n, g.xadj.data(), g.adjncy.data(), 1, nullptr, perm.data(),
                                                    iperm.data(), &domains, ddist.data(), &count, &parts,
                                                    sep.data(), team),
              0);
    EXPECT_EQ(count, 4);
    if (team == 1) {
      ref_perm = perm;
      ref_iperm = iperm;
      ref_ddist = ddist;
      ref_sep = sep;
    } else {
      EXPECT_EQ(perm, ref_perm) << "team " << team;
      EXPECT_EQ(iperm, ref_iperm);
      EXPECT_EQ(ddist, ref_ddist);
      EXPECT_EQ(sep, ref_sep);
    }
  }
  }
}

TEST(OrderingNestedDissection, ParallelOrderingOfASmallGraphIsTheSequentialOne) {
  // A team does not pay for a small graph: the parallel entry orders it as
  // the sequential one does, on the calling thread, with the leaf domains of
  // its thread count.  With the options for a dense vertex that ordering
  // prunes the hub of an arrow (a path joined to one vertex), which then
  // comes last; the parallel recursion on the unpruned arrow cost ten times
  // as much.  Large graphs keep the parallel recursion (see the team test).
  const i32 n = 3000;
  std::vector<std::set<i32>> adj(static_cast<std::size_t>(n));
  for (i32 v = 1; v < n; ++v) {
    adj[0].insert(v);
    adj[static_cast<std::size_t>(v)].insert(0);
    if (v + 1 < n) {
      adj[static_cast<std::size_t>(v)].insert(v + 1);
      adj[static_cast<std::size_t>(v + 1)].insert(v);
    }
  }
  const G arrow = from_lists(adj);
  const int dense[8] = {1, 3, 1, 2, 0, 1, 200, 1};
  for (i32 threads : {1, 4, 8}) {
    G g0 = arrow;
    const SeqResult s = run_sequential(g0, 0, threads, 1, false, dense);
    ASSERT_EQ(s.error, 0);
    for (i32 numflag : {0, 1}) {
      G g = numflag == 1 ? one_based(arrow) : arrow;
      const G before = g;
      std::vector<i32> perm(static_cast<std::size_t>(n)), iperm(static_cast<std::size_t>(n)), ddist(16, -5);
      int nn = n, nf = numflag, t = threads, count = 0, error = -1;
      int opts[8];
      std::copy(dense, dense + 8, opts);
      omp_set_num_threads(threads);
      METIS_NodeND_velquor(&nn, g.xadj.data(), g.adjncy.data(), &nf, opts, perm.data(), iperm.data(), &t,
                           ddist.data(), &count, &error, nullptr);
      omp_set_num_threads(omp_get_num_procs());
      ASSERT_EQ(error, 0);
      EXPECT_EQ(g.xadj, before.xadj);
      EXPECT_EQ(g.adjncy, before.adjncy);
      expect_inverse(perm, iperm, numflag);
      EXPECT_EQ(iperm[0], n - 1 + numflag) << "the hub is ordered last";
      for (i32 k = 0; k < n; ++k) {
        ASSERT_EQ(perm[static_cast<std::size_t>(k)] - numflag, s.perm[static_cast<std::size_t>(k)])
            << threads << " threads, numbering " << numflag << ", position " << k;
      }
      ASSERT_EQ(count, s.count);
      EXPECT_EQ(count, threads);
      for (i32 k = 0; k < 2 * count; ++k)
        EXPECT_EQ(ddist[static_cast<std::size_t>(k)] - numflag, s.ddist[static_cast<std::size_t>(k)]);
      expect_domains_separated(arrow, iperm, numflag, domain_of_position(n, ddist, count, numflag));
    }
  }
}

TEST(OrderingNestedDissection, SeparatorTreeRecordsTheTopNodes) {
  G g = grid(30, 30, 1);
  std::vector<i32> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n));
  std::vector<i32> sepinfo(4 * 7, 5);
  int n = g.n, nf = 0;
  int opts[8] = {0};
  METIS41VELQUOR_NodeND_partinf2(&n, g.xadj.data(), g.adjncy.data(), &nf, opts, perm.data(), iperm.data(),
                                 sepinfo.data(), 2);
  expect_inverse(perm, iperm, 0);
  // The root: left part from 0, right part, separator up to the last position.
  EXPECT_EQ(sepinfo[0], 0);
  EXPECT_LE(sepinfo[0], sepinfo[1]);
  EXPECT_LE(sepinfo[1], sepinfo[2]);
  EXPECT_EQ(sepinfo[3], n - 1);
  // The children's ranges lie inside the root's parts.
  EXPECT_EQ(sepinfo[4 * 1 + 0], sepinfo[0]);
  EXPECT_EQ(sepinfo[4 * 1 + 3], sepinfo[1] - 1);
  EXPECT_EQ(sepinfo[4 * 2 + 0], sepinfo[1]);
  EXPECT_EQ(sepinfo[4 * 2 + 3], sepinfo[2] - 1);
  // No separator vertex of the root touches both parts' interiors... and no
  // edge joins the left and the right part.
  for (i32 v = 0; v < n; ++v) {
    const i32 pv = iperm[static_cast<std::size_t>(v)];
    for (i32 e = g.xadj[v]; e < g.xadj[v + 1]; ++e) {
      const i32 pu = iperm[static_cast<std::size_t>(g.adjncy[e])];
      const bool v_left = pv < sepinfo[1], u_right = pu >= sepinfo[1] && pu < sepinfo[2];
      EXPECT_FALSE(v_left && u_right);
    }
  }
}

// The exported return to 1-based numbering with marks, on a path 0-1-2-3
// ordered (1, 3, 0, 2): a marked vertex v becomes -(v + 1) in perm and
// -(iperm[v] + 1) in iperm, except a marked vertex 0, which becomes -n in
// both; the graph grows by one.
TEST(OrderingNestedDissection, ExportedFortranNumberingMarksSeparators) {
  struct Case {
    std::vector<i32> isep, perm, iperm;
  };
  const Case cases[] = {
      {{-1, 0, -1, 0}, {2, 4, -4, -3}, {-4, 1, -4, 2}},  // vertex 0 marked: -n
      {{0, 0, -1, -1}, {2, -4, 1, -3}, {3, 1, -4, -2}},
      {{0, 0, 0, 0}, {2, 4, 1, 3}, {3, 1, 4, 2}},
  };
  for (const Case& c : cases) {
    std::vector<i32> xadj{0, 1, 3, 5, 6}, adjncy{1, 0, 2, 1, 3, 2}, perm{1, 3, 0, 2}, iperm{2, 0, 3, 1};
    std::vector<i32> isep = c.isep;
    int n = 4;
    METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC(&n, xadj.data(), adjncy.data(), isep.data(),
                                                             perm.data(), iperm.data());
    EXPECT_EQ(perm, c.perm);
    EXPECT_EQ(iperm, c.iperm);
    EXPECT_EQ(isep, c.isep);
    EXPECT_EQ(xadj, (std::vector<i32>{1, 2, 4, 6, 7}));
    EXPECT_EQ(adjncy, (std::vector<i32>{2, 1, 3, 2, 4, 3}));
  }
}

// On a real ordering it gives the marks of the entry's own 1-based return
// (numbering flag 1), vertex 0 apart.
TEST(OrderingNestedDissection, ExportedFortranNumberingAgreesWithTheOneBasedEntry) {
  const G g0 = grid(12, 12, 12);
  G g = g0, g1 = one_based(g0);
  SeqResult r0 = run_sequential(g, 0, 4, 4, true, nullptr);
  const SeqResult r1 = run_sequential(g1, 1, 4, 4, true, nullptr);
  ASSERT_EQ(r0.error, 0);
  ASSERT_EQ(r0.sep, r1.sep);
  ASSERT_GT(std::count(r0.sep.begin(), r0.sep.end(), -1), 0);
  int n = g.n;
  METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC(&n, g.xadj.data(), g.adjncy.data(), r0.sep.data(),
                                                           r0.perm.data(), r0.iperm.data());
  std::vector<i32> perm = r1.perm, iperm = r1.iperm;
  if (r1.sep[0] == -1) {
    iperm[0] = -n;
    perm[static_cast<std::size_t>(-r1.iperm[0] - 1)] = -n;
  }
  EXPECT_EQ(r0.perm, perm);
  EXPECT_EQ(r0.iperm, iperm);
  EXPECT_EQ(g.xadj, g1.xadj);
  EXPECT_EQ(g.adjncy, g1.adjncy);
}

// Input that is not a 0-based graph and ordering of n >= 1 vertices is
// refused with every array as it was (the values it would read or shift
// would lie outside the arrays or overflow).
TEST(OrderingNestedDissection, ExportedFortranNumberingRefusesBadInput) {
  struct Case {
    const char* what;
    int n;
    i32 xadj1, adjncy0, perm0, iperm0;
    bool null_isep;
  };
  const Case cases[] = {
      {"n = 0", 0, 1, 1, 1, 2, false},
      {"perm entry beyond n", 4, 1, 1, 4, 2, false},
      {"negative perm entry (one-based input)", 4, 1, 1, -1, 2, false},
      {"iperm entry beyond n", 4, 1, 1, 1, 4, false},
      {"decreasing xadj", 4, -1, 1, 1, 2, false},
      {"adjncy entry beyond n", 4, 1, 4, 1, 2, false},
      {"missing isep", 4, 1, 1, 1, 2, true},
  };
  for (const Case& c : cases) {
    std::vector<i32> xadj{0, c.xadj1, 3, 5, 6}, adjncy{c.adjncy0, 0, 2, 1, 3, 2};
    std::vector<i32> perm{c.perm0, 3, 0, 2}, iperm{c.iperm0, 0, 3, 1}, isep{-1, 0, -1, 0};
    const auto before = std::make_tuple(xadj, adjncy, perm, iperm, isep);
    int n = c.n;
    METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC(&n, xadj.data(), adjncy.data(),
                                                             c.null_isep ? nullptr : isep.data(), perm.data(),
                                                             iperm.data());
    EXPECT_EQ(std::make_tuple(xadj, adjncy, perm, iperm, isep), before) << c.what;
  }
}

TEST(OrderingNestedDissection, BadGraphIsReportedAndLeavesTheIdentity) {
  // A neighbour out of range, with 1-based numbering: error 1, the identity
  // order with one domain, and the caller's arrays as they were.
  for (bool parallel : {false, true}) {
    G g = one_based(grid(5, 5, 1));
    g.adjncy[3] = 99;
    const G before = g;
    std::vector<i32> perm(25, -5), iperm(25, -5), ddist(8, 0);
    int n = 25, nf = 1, domains = 2, count = 0, error = 0, parts = 1;
    int opts[8] = {0};
    if (parallel) {
      METIS_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &nf, opts, perm.data(), iperm.data(), &domains,
                           ddist.data(), &count, &error, nullptr);
    } else {
      METIS41VELQUOR_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &nf, opts, perm.data(), iperm.data(),
                                    &domains, ddist.data(), &count, &error, &parts);
    }
    EXPECT_EQ(error, 1);
    for (i32 k = 0; k < 25; ++k) {
      EXPECT_EQ(perm[static_cast<std::size_t>(k)], k + 1);
      EXPECT_EQ(iperm[static_cast<std::size_t>(k)], k + 1);
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ddist[0], 1);
    EXPECT_EQ(ddist[1], 25);
    EXPECT_EQ(g.xadj, before.xadj);
    EXPECT_EQ(g.adjncy, before.adjncy);
  }
}

TEST(OrderingNestedDissection, PruningAnEdgelessGraphKeepsEveryVertex) {
  for (i32 n : {1, 10, 500}) {
    G g;
    g.n = n;
    g.xadj.assign(static_cast<std::size_t>(n) + 1, 0);
    const int tuned[8] = {1, 3, 1, 2, 0, 1, 200, 1};
    const SeqResult r = run_sequential(g, 0, 2, 1, true, tuned);
    EXPECT_EQ(r.error, 0);
    expect_inverse(r.perm, r.iperm, 0);
    for (i32 v : r.sep) EXPECT_EQ(v, 0) << "nothing pruned, nothing marked";
    EXPECT_GE(r.count, 1);
  }
}

TEST(OrderingNestedDissection, SixtyFourBitFrontEndRefusesCountsBeyond32Bits) {
  const std::int64_t big = std::int64_t{1} << 32;
  std::vector<std::int64_t> x8{1, 1}, a8{1}, p8(2, 0), ip8(2, 0), table(4, 0), opts(5, 3);
  std::int64_t nadj = 0, dom = 1, room = 4, count = -1, err = 0, variant = 0, flag = 1;
  i8metis_(&big, &nadj, x8.data(), a8.data(), opts.data(), p8.data(), ip8.data(), &dom, &room, table.data(),
           &count, &err, &variant, &flag);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(count, 0);
  std::int64_t one = 1, many = big;
  i8metis_(&one, &many, x8.data(), a8.data(), opts.data(), p8.data(), ip8.data(), &dom, &room, table.data(),
           &count, &err, &variant, &flag);
  EXPECT_EQ(err, 1);
}

// Every field of the node bisection g of g0 against a recomputation from
// `where`: no edge joins the two sides, the separator list and each
// separator vertex's place in it, its neighbour weights per side, the side
// weights (returned in w) and the cut.
void expect_consistent_bisection(const G& g0, const velquor::nd::Graph& g, i32 (&w)[3]) {
  i32 nsep = 0;
  for (i32 v = 0; v < g0.n; ++v) {
    w[g.where[v]] += g.vwgt[v];
    i32 side[3] = {0, 0, 0};
    for (i32 e = g0.xadj[v]; e < g0.xadj[v + 1]; ++e) {
      const i32 u = g0.adjncy[e];
      side[g.where[u]] += g.vwgt[u];
      EXPECT_FALSE(g.where[v] != 2 && g.where[u] != 2 && g.where[v] != g.where[u]);
    }
    if (g.where[v] == 2) {
      ++nsep;
      ASSERT_GE(g.bndptr[v], 0);
      ASSERT_LT(g.bndptr[v], g.nbnd);
      EXPECT_EQ(g.bndind[g.bndptr[v]], v);
      EXPECT_EQ(g.nrinfo[2 * v], side[0]);
      EXPECT_EQ(g.nrinfo[2 * v + 1], side[1]);
    } else {
      EXPECT_EQ(g.bndptr[v], -1);
    }
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(w[k], g.pwgts[k]) << "n " << g0.n << " side " << k;
  EXPECT_EQ(nsep, g.nbnd);
  EXPECT_EQ(g.mincut, g.pwgts[2]);
}

// A multilevel node bisection separates the sides, keeps them balanced and
// leaves every field consistent with `where`: side weights, the separator
// list and each separator vertex's neighbour weights per side (the
// projection to a finer graph takes the side weights from the coarser one).
// Unit and heavier vertex weights, on graphs that take each bisection path:
// one bisection (below 1000 vertices), two tries (1000 and more), one
// coarsened hierarchy (5000 and more) and two (20000 and more).
TEST(OrderingBuildingBlocks, BisectionSeparatesTheSides) {
  struct Case {
    G graph;
    i32 max_weight;  // vertex weights 1 .. max_weight
  };
  const std::vector<Case> cases = {{grid(30, 30, 1), 1},  {grid(10, 10, 10), 1}, {random_graph(400, 0.015, 9u), 1},
                                   {grid(45, 45, 1), 3},  {grid(20, 20, 20), 2}, {grid(150, 150, 1), 4},
                                   {grid(28, 28, 28), 1}};
  for (const Case& c : cases) {
    const G& g0 = c.graph;
    velquor::nd::InputGraph in{g0.n, g0.xadj.data(), g0.adjncy.data(), 0};
    velquor::nd::Graph g;
    velquor::nd::setup_graph(in, g);
    std::mt19937 gen(23u);
    std::uniform_int_distribution<i32> weight(1, c.max_weight);
    i32 total = 0;
    for (i32 v = 0; v < g0.n; ++v) {
      g.vwgt[v] = weight(gen);
      total += g.vwgt[v];
    }
    velquor::nd::Control ctrl;
    ctrl.maxvwgt = 1 + total / 60;
    const i32 tp[2] = {total / 2, total - total / 2};
    velquor::nd::node_bisection_multiple(ctrl, g, tp);
    i32 w[3] = {0, 0, 0};
    expect_consistent_bisection(g0, g, w);
    EXPECT_GT(w[0], 0);
    EXPECT_GT(w[1], 0);
    EXPECT_LE(std::max(w[0], w[1]), static_cast<i32>(0.6 * total) + 2 * c.max_weight);
  }
}

// Separator refinement keeps every field of the node bisection consistent
// and never makes the separator heavier, with the gain queue in each of its
// forms: bucket lists (500 or more vertices, small gains), the heap on a
// small graph and the heap on a large graph whose weights make gains above
// 500.  The start is a crude separator: side 1 vertices next to side 0.
TEST(OrderingBuildingBlocks, SeparatorRefinementKeepsTheBisectionConsistent) {
  struct Case {
    G graph;
    i32 max_weight;  // vertex weights 1 .. max_weight
  };
  const std::vector<Case> cases = {
      {grid(40, 40, 1), 1}, {grid(12, 12, 12), 3}, {random_graph(300, 0.02, 5u), 2}, {grid(30, 30, 1), 400}};
  for (const Case& c : cases) {
    const G& g0 = c.graph;
    velquor::nd::InputGraph in{g0.n, g0.xadj.data(), g0.adjncy.data(), 0};
    velquor::nd::Graph g;
    velquor::nd::setup_graph(in, g);
    std::mt19937 gen(17u);
    std::uniform_int_distribution<i32> weight(1, c.max_weight);
    for (i32 v = 0; v < g0.n; ++v) g.vwgt[v] = weight(gen);
    g.where.alloc(g0.n);
    g.bndptr.alloc(g0.n);
    g.bndind.alloc(g0.n);
    g.nrinfo.alloc(2 * static_cast<velquor::nd::i64>(g0.n));
    for (i32 v = 0; v < g0.n; ++v) g.where[v] = v < g0.n / 3 ? 0 : 1;
    for (i32 v = 0; v < g0.n; ++v) {
      if (g.where[v] != 1) continue;
      for (i32 e = g0.xadj[v]; e < g0.xadj[v + 1]; ++e) {
        if (g.where[g0.adjncy[e]] == 0) g.where[v] = 2;
      }
    }
    velquor::nd::compute_node_params(g);
    velquor::nd::Control ctrl;
    ctrl.oflags = 0;
    const i32 start_cut = g.mincut;
    velquor::nd::node_balance(ctrl, g);
    const i32 balanced_cut = g.mincut;
    velquor::nd::node_refine_one_sided(ctrl, g, 8);
    velquor::nd::node_refine_two_sided(ctrl, g, 8);
    EXPECT_LE(g.mincut, balanced_cut);
    EXPECT_GT(start_cut, 0);
    i32 pw[3] = {0, 0, 0};
    expect_consistent_bisection(g0, g, pw);
  }
}

TEST(OrderingBuildingBlocks, LargeArraysAreHugePageAlignedAndWhollyUsable) {
  // Below 4 MiB a plain block (inside a parallel region a private mapping
  // from 1 MiB on); from 4 MiB on a 2 MiB aligned block rounded up to whole
  // huge pages.  Every entry up to the last is written and read back,
  // reallocating replaces the block, and a block made on one thread is freed
  // on another.  Run outside and inside a parallel region of two threads.
  const std::int64_t sizes[] = {1000, std::int64_t{1} << 18, std::int64_t{1} << 20, (std::int64_t{3} << 20) + 7};
  auto errors_of = [](std::int64_t n, velquor::nd::IBuf& b) {
    int errors = 0;
    if (b.size() != n) ++errors;
    if (n * 4 >= (std::int64_t{4} << 20) && reinterpret_cast<std::uintptr_t>(b.data()) % (std::uintptr_t{2} << 20) != 0)
      ++errors;
    for (std::int64_t i = 0; i < n; ++i) b[i] = static_cast<i32>(i ^ 0x5a5a);
    for (std::int64_t i = 0; i < n; i += 4099) errors += b[i] != static_cast<i32>(i ^ 0x5a5a);
    errors += b[n - 1] != static_cast<i32>((n - 1) ^ 0x5a5a);
    b.alloc(n / 2);
    errors += b.size() != n / 2;
    if (n / 2 > 0) b[n / 2 - 1] = 1;
    return errors;
  };
  for (const std::int64_t n : sizes) {
    velquor::nd::IBuf b(n);
    EXPECT_EQ(errors_of(n, b), 0) << "n = " << n;
    b.release();
    EXPECT_EQ(b.data(), nullptr);
  }
  for (const std::int64_t n : sizes) {
    velquor::nd::IBuf made[2];
    int errors[2] = {0, 0};
#pragma omp parallel num_threads(2)
    {
      const int t = omp_get_thread_num();
      made[t].alloc(n);
      errors[t] = errors_of(n, made[t]);
#pragma omp barrier
      // Each thread frees the block the other one made.
      made[(t + 1) % omp_get_num_threads()].release();
    }
    EXPECT_EQ(errors[0] + errors[1], 0) << "n = " << n;
    EXPECT_EQ(made[0].data(), nullptr);
    EXPECT_EQ(made[1].data(), nullptr);
  }
}

TEST(OrderingBuildingBlocks, WorkerBlocksStayDisjointAndAllGoBack) {
  // Worker threads of a team take their small blocks from slabs of their
  // own, cache freed ones beyond the usual limits, serve a request from a
  // cached block of a larger class, and free blocks other threads made.
  // Every live block carries its owner's tag in every entry, checked before
  // it is freed: two live blocks that overlapped would overwrite each
  // other's tags.  Once every thread has released its cache and the
  // ordering's caller its pools, no slab is left.
  namespace nd = velquor::nd;
  struct Block {
    i32* p;
    std::int64_t n;
    i32 tag;
  };
  std::vector<Block> exchange;  // blocks handed to another thread to free
  std::mutex exchange_mutex;
  int errors = 0;
  auto fill = [](const Block& b) { std::fill(b.p, b.p + b.n, b.tag); };
  auto bad = [](const Block& b) {
    return static_cast<int>(std::count_if(b.p, b.p + b.n, [&](i32 v) { return v != b.tag; }));
  };
#pragma omp parallel num_threads(4) reduction(+ : errors)
  {
    const int t = omp_get_thread_num();
    std::mt19937 rng(1234u + static_cast<unsigned>(t));
    std::uniform_real_distribution<double> log_size(std::log(64.0), std::log(150000.0));
    std::vector<Block> live;
    i32 serial = 0;
    for (int step = 0; step < 3000; ++step) {
      const unsigned r = rng() % 8;
      if (r < 4 || live.empty()) {
        const auto n = static_cast<std::int64_t>(std::exp(log_size(rng)));
        Block b{nd::alloc_ints(n), n, (t << 24) | ++serial};
        fill(b);
        live.push_back(b);
      } else {
        const std::size_t k = rng() % live.size();
        const Block b = live[k];
        live[k] = live.back();
        live.pop_back();
        if (r == 7) {
          const std::lock_guard<std::mutex> lock(exchange_mutex);
          exchange.push_back(b);
        } else {
          errors += bad(b);
          nd::free_ints(b.p, b.n);
        }
      }
      if (step % 50 == 0) {
        // Free a block another thread made (after checking its tag).
        Block b{nullptr, 0, 0};
        {
          const std::lock_guard<std::mutex> lock(exchange_mutex);
          if (!exchange.empty()) {
            b = exchange.back();
            exchange.pop_back();
          }
        }
        if (b.p != nullptr) {
          errors += bad(b);
          nd::free_ints(b.p, b.n);
        }
      }
      if (step % 500 == 0) {
        std::int64_t capacity = 0;
        i32* clean = nd::take_clean_ints(20000 + t, capacity);
        errors += static_cast<int>(std::count_if(clean, clean + capacity, [](i32 v) { return v != -1; }));
        nd::give_clean_ints(clean, capacity);
      }
    }
    for (const Block& b : live) {
      errors += bad(b);
      nd::free_ints(b.p, b.n);
    }
#pragma omp barrier
#pragma omp single
    {
      for (const Block& b : exchange) {
        errors += bad(b);
        nd::free_ints(b.p, b.n);
      }
      exchange.clear();
    }
    nd::release_cached_ints();
  }
  EXPECT_EQ(errors, 0);
  nd::release_cached_ints();
  EXPECT_EQ(nd::testing::slab_count(), 0u);
}

TEST(OrderingBuildingBlocks, ReverseCuthillMcKeeOfSmallGraphs) {
  struct Case {
    std::vector<std::set<i32>> adj;
    std::vector<i32> expected;
  };
  const std::vector<Case> cases = {
      {{{1}, {0, 2}, {1, 3}, {2}}, {3, 2, 1, 0}},          // path, start at vertex 0
      {{{1, 2, 3}, {0}, {0}, {0}}, {2, 3, 0, 1}},          // star: start at leaf 1
      {{{}, {}, {}}, {0, 1, 2}},                           // isolated vertices
      {{{}}, {0}},
  };
  for (const Case& c : cases) {
    const G g = from_lists(c.adj);
    std::vector<i32> perm(static_cast<std::size_t>(g.n), -1);
    velquor::nd::rcm_order(g.n, g.xadj.data(), g.adjncy.data(), perm.data());
    EXPECT_EQ(perm, c.expected);
  }
}

// ---------------------------------------------------------------- domain decomposition

// Pattern rows of a grid, 0-based, with or without the diagonal.
void grid_pattern(const G& g, bool diagonal, std::vector<i32>& xadj, std::vector<i32>& adjncy) {
  xadj.assign(1, 0);
  adjncy.clear();
  for (i32 v = 0; v < g.n; ++v) {
    std::vector<i32> row(g.adjncy.begin() + g.xadj[v], g.adjncy.begin() + g.xadj[v + 1]);
    if (diagonal) row.push_back(v);
    std::sort(row.begin(), row.end());
    adjncy.insert(adjncy.end(), row.begin(), row.end());
    xadj.push_back(static_cast<i32>(adjncy.size()));
  }
}

TEST(OrderingDomainDecomposition, InteriorsNeverTouchAndDiagonalsDoNotMatter) {
  const G g = grid(24, 24, 1);
  for (i32 k : {2, 3, 4, 7}) {
    std::vector<i32> ref_perm;
    for (bool diagonal : {false, true}) {
      std::vector<i32> xadj, adjncy;
      grid_pattern(g, diagonal, xadj, adjncy);
      const std::vector<i32> x0 = xadj, a0 = adjncy;
      std::vector<i32> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n));
      std::vector<i32> dptr(static_cast<std::size_t>(k) + 1);
      int n = g.n, parts = k, cut = -1;
      METIS41VELQUOR_ddecomp_(&n, xadj.data(), adjncy.data(), &parts, perm.data(), iperm.data(), dptr.data(),
                              &cut);
      EXPECT_EQ(xadj, x0);
      EXPECT_EQ(adjncy, a0);
      expect_inverse(perm, iperm, 0);
      EXPECT_EQ(dptr[0], 0);
      EXPECT_GT(cut, 0);
      // Part of every interior position; the interface from dptr[k] on.
      std::vector<i32> part(static_cast<std::size_t>(g.n), -1);
      for (i32 d = 0; d < k; ++d) {
        EXPECT_LE(dptr[static_cast<std::size_t>(d)], dptr[static_cast<std::size_t>(d) + 1]);
        for (i32 p = dptr[static_cast<std::size_t>(d)]; p < dptr[static_cast<std::size_t>(d) + 1]; ++p)
          part[static_cast<std::size_t>(perm[static_cast<std::size_t>(p)])] = d;
      }
      EXPECT_LT(dptr[static_cast<std::size_t>(k)], g.n);
      for (i32 v = 0; v < g.n; ++v)
        for (i32 e = g.xadj[v]; e < g.xadj[v + 1]; ++e) {
          const i32 u = g.adjncy[e];
          const i32 pv = part[static_cast<std::size_t>(v)], pu = part[static_cast<std::size_t>(u)];
          EXPECT_FALSE(pv >= 0 && pu >= 0 && pv != pu) << "interiors of two parts adjacent";
        }
      if (diagonal) {
        EXPECT_EQ(perm, ref_perm) << "same decomposition with stored diagonals";
      } else {
        ref_perm = perm;
      }
    }
  }
}

TEST(OrderingDomainDecomposition, OnePartAndMorePartsThanVertices) {
  const G g = grid(3, 2, 1);
  for (i32 k : {1, 6, 9}) {
    std::vector<i32> xadj = g.xadj, adjncy = g.adjncy;
    std::vector<i32> perm(6), iperm(6), dptr(static_cast<std::size_t>(k) + 1, -3);
    int n = 6, parts = k, cut = -1;
    METIS41VELQUOR_ddecomp_(&n, xadj.data(), adjncy.data(), &parts, perm.data(), iperm.data(), dptr.data(), &cut);
    expect_inverse(perm, iperm, 0);
    if (k == 1) {
      EXPECT_EQ(dptr[1], 6);  // everything interior
      EXPECT_EQ(cut, 0);
    } else {
      EXPECT_EQ(cut, g.xadj[6] / 2);  // every vertex its own part: every edge cut
      for (i32 d = 0; d < k; ++d) EXPECT_LE(dptr[static_cast<std::size_t>(d)], dptr[static_cast<std::size_t>(d) + 1]);
    }
  }
}

// ---------------------------------------------------------------- constrained minimum degree

struct CmdRun {
  std::vector<i32> perm, invp;
  i32 c = 0;
};

CmdRun constrained(const G& g0, i32 parts) {
  G g = one_based(g0);
  const i32 n = g.n;
  CmdRun r;
  r.perm.assign(static_cast<std::size_t>(n), 0);
  r.invp.assign(static_cast<std::size_t>(n), 0);
  std::vector<i32> adj(g.adjncy), constraint(static_cast<std::size_t>(n)), dhead(static_cast<std::size_t>(n) + 1),
      qsize(static_cast<std::size_t>(n) + 1), llist(static_cast<std::size_t>(n) + 1), marker(static_cast<std::size_t>(n) + 1);
  adj.push_back(0);
  const velquor::MinimumDegreeWork w{dhead.data(), qsize.data(), llist.data(), marker.data()};
  r.c = velquor::gepcmd(n, parts, g.xadj.data(), adj.data(), r.invp.data(), r.perm.data(), 0,
                        std::numeric_limits<i32>::max(), w, constraint.data());
  return r;
}

TEST(OrderingConstrainedMinimumDegree, OneThreadIsMinimumDegreeAndTheInterfaceComesLast) {
  const G g0 = grid(14, 14, 1);
  const i32 n = g0.n;
  // One part: exactly the multiple minimum degree.
  {
    G g = one_based(g0);
    std::vector<i32> adj(g.adjncy), perm(static_cast<std::size_t>(n)), invp(static_cast<std::size_t>(n)),
        dhead(static_cast<std::size_t>(n) + 1), qsize(static_cast<std::size_t>(n) + 1),
        llist(static_cast<std::size_t>(n) + 1), marker(static_cast<std::size_t>(n) + 1);
    adj.push_back(0);
    velquor::genmmd(n, g.xadj.data(), adj.data(), invp.data(), perm.data(), 0, std::numeric_limits<i32>::max(),
                    {dhead.data(), qsize.data(), llist.data(), marker.data()});
    const CmdRun r = constrained(g0, 1);
    EXPECT_EQ(r.c, 0);
    EXPECT_EQ(r.perm, perm);
    EXPECT_EQ(r.invp, invp);
  }
  for (i32 parts : {2, 4}) {
    // The constrained unknowns: the last c positions of the decomposition.
    G g = one_based(g0);
    std::vector<i32> dperm(static_cast<std::size_t>(n)), dinvp(static_cast<std::size_t>(n));
    int c = 0, unused = 0, cut = 0, k = parts, nn = n;
    ixddecomp_(&k, &nn, &c, g.xadj.data(), g.adjncy.data(), dperm.data(), dinvp.data(), &unused, &cut);
    ASSERT_GT(c, 2);
    ASSERT_LE(c, n);
    const std::set<i32> held(dperm.end() - c, dperm.end());
    const CmdRun r = constrained(g0, parts);
    EXPECT_EQ(r.c, c);
    expect_inverse(r.perm, r.invp, 1);
    const std::set<i32> last(r.perm.end() - c, r.perm.end());
    EXPECT_EQ(last, held) << parts << " parts";
  }
}

TEST(OrderingConstrainedMinimumDegree, ConstrainedCountNeverExceedsN) {
  for (i32 n : {1, 2, 3}) {
    std::vector<std::set<i32>> adj(static_cast<std::size_t>(n));
    for (i32 v = 0; v + 1 < n; ++v) {
      adj[static_cast<std::size_t>(v)].insert(v + 1);
      adj[static_cast<std::size_t>(v) + 1].insert(v);
    }
    const G g = from_lists(adj);
    for (i32 parts : {2, 5}) {
      const CmdRun r = constrained(g, parts);
      EXPECT_LE(r.c, n);
      expect_inverse(r.perm, r.invp, 1);
    }
  }
}

// ---------------------------------------------------------------- a dense vertex

// A hub joined to every other vertex: on its own (a star), beside a chain
// (the arrow pattern of a bordered tridiagonal matrix), or beside a grid
// with the hub numbered in the middle.
struct HubGraph {
  const char* name;
  G g;
  i32 hub;
};

std::vector<HubGraph> hub_graphs() {
  auto with_hub = [](i32 n, i32 hub, const G* base) {
    std::vector<std::set<i32>> adj(static_cast<std::size_t>(n));
    auto link = [&](i32 u, i32 v) {
      adj[static_cast<std::size_t>(u)].insert(v);
      adj[static_cast<std::size_t>(v)].insert(u);
    };
    // The base graph's vertices are numbered around the hub.
    auto id = [&](i32 v) { return v < hub ? v : v + 1; };
    if (base != nullptr)
      for (i32 v = 0; v < base->n; ++v)
        for (i32 e = base->xadj[v]; e < base->xadj[v + 1]; ++e) link(id(v), id(base->adjncy[e]));
    for (i32 v = 0; v < n; ++v)
      if (v != hub) link(hub, v);
    return from_lists(adj);
  };
  std::vector<std::set<i32>> chain(399);
  for (i32 v = 0; v + 1 < 399; ++v) {
    chain[static_cast<std::size_t>(v)].insert(v + 1);
    chain[static_cast<std::size_t>(v) + 1].insert(v);
  }
  const G path = from_lists(chain);
  const G mesh = grid(20, 20, 1);
  return {{"star", with_hub(400, 0, nullptr), 0},
          {"arrow", with_hub(400, 0, &path), 0},
          {"grid with a hub", with_hub(401, 200, &mesh), 200}};
}

// Entries of the Cholesky factor of the graph's pattern (diagonal included)
// in the order perm (position -> vertex, numbered from `base`).
std::int64_t factor_entries(const G& g, const std::vector<i32>& perm, i32 base) {
  const i32 n = g.n;
  std::vector<i32> pos(static_cast<std::size_t>(n));
  for (i32 p = 0; p < n; ++p) pos[static_cast<std::size_t>(perm[static_cast<std::size_t>(p)] - base)] = p;
  std::vector<std::set<i32>> later(static_cast<std::size_t>(n));
  for (i32 v = 0; v < n; ++v)
    for (i32 e = g.xadj[v]; e < g.xadj[v + 1]; ++e) {
      const i32 pu = pos[static_cast<std::size_t>(g.adjncy[e])], pv = pos[static_cast<std::size_t>(v)];
      if (pu > pv) later[static_cast<std::size_t>(pv)].insert(pu);
    }
  std::int64_t entries = 0;
  for (i32 j = 0; j < n; ++j) {
    auto& col = later[static_cast<std::size_t>(j)];
    entries += static_cast<std::int64_t>(col.size()) + 1;
    if (col.empty()) continue;
    const i32 parent = *col.begin();
    for (i32 r : col)
      if (r != parent) later[static_cast<std::size_t>(parent)].insert(r);
    col.clear();
  }
  return entries;
}

// A hub whose neighbours in other parts are all still in the interface when
// it is visited used to leave it: the constrained minimum degree then
// eliminated it inside its domain and joined all those neighbours into one
// dense block.  It stays in the interface, the interface is still a vertex
// separator, and the constrained order fills about as little as the
// ordinary minimum degree.
TEST(OrderingDomainDecomposition, ADenseVertexStaysInTheInterface) {
  for (const HubGraph& h : hub_graphs()) {
    const i32 n = h.g.n;
    std::vector<i32> mmd_perm(static_cast<std::size_t>(n));
    {
      G g = one_based(h.g);
      std::vector<i32> adj(g.adjncy), invp(static_cast<std::size_t>(n)), dhead(static_cast<std::size_t>(n) + 1),
          qsize(static_cast<std::size_t>(n) + 1), llist(static_cast<std::size_t>(n) + 1),
          marker(static_cast<std::size_t>(n) + 1);
      adj.push_back(0);
      velquor::genmmd(n, g.xadj.data(), adj.data(), invp.data(), mmd_perm.data(), 0,
                      std::numeric_limits<i32>::max(), {dhead.data(), qsize.data(), llist.data(), marker.data()});
    }
    const std::int64_t mmd_entries = factor_entries(h.g, mmd_perm, 1);
    for (i32 k : {2, 3, 4, 8}) {
      SCOPED_TRACE(std::string(h.name) + ", " + std::to_string(k) + " parts");
      std::vector<i32> xadj = h.g.xadj, adjncy = h.g.adjncy;
      std::vector<i32> perm(static_cast<std::size_t>(n)), iperm(static_cast<std::size_t>(n));
      std::vector<i32> dptr(static_cast<std::size_t>(k) + 1);
      int nn = n, parts = k, cut = -1;
      METIS41VELQUOR_ddecomp_(&nn, xadj.data(), adjncy.data(), &parts, perm.data(), iperm.data(), dptr.data(), &cut);
      expect_inverse(perm, iperm, 0);
      EXPECT_GE(iperm[static_cast<std::size_t>(h.hub)], dptr[static_cast<std::size_t>(k)]) << "hub left the interface";
      std::vector<i32> part(static_cast<std::size_t>(n), -1);
      for (i32 d = 0; d < k; ++d)
        for (i32 p = dptr[static_cast<std::size_t>(d)]; p < dptr[static_cast<std::size_t>(d) + 1]; ++p)
          part[static_cast<std::size_t>(perm[static_cast<std::size_t>(p)])] = d;
      for (i32 v = 0; v < n; ++v)
        for (i32 e = h.g.xadj[v]; e < h.g.xadj[v + 1]; ++e) {
          const i32 pv = part[static_cast<std::size_t>(v)], pu = part[static_cast<std::size_t>(h.g.adjncy[e])];
          ASSERT_FALSE(pv >= 0 && pu >= 0 && pv != pu) << "interiors of two parts adjacent";
        }
      const CmdRun r = constrained(h.g, k);
      expect_inverse(r.perm, r.invp, 1);
      EXPECT_LE(factor_entries(h.g, r.perm, 1), 2 * mmd_entries) << "minimum degree alone: " << mmd_entries;
    }
  }
}

// The bordered tridiagonal matrix through the public entry with the
// constrained minimum degree on 2 to 4 threads (one part per thread): the
// factor stays about the size of the ordinary minimum degree's and the
// solve is accurate.
TEST(OrderingConstrainedMinimumDegree, ArrowMatrixSolvesWithASparseFactor) {
  const HubGraph h = hub_graphs()[1];
  const i32 n = h.g.n;
  velquor::test::Matrix m{n, {1}, {}, {}};
  for (i32 i = 0; i < n; ++i) {
    std::vector<i32> cols(h.g.adjncy.begin() + h.g.xadj[i], h.g.adjncy.begin() + h.g.xadj[i + 1]);
    cols.push_back(i);
    std::sort(cols.begin(), cols.end());
    for (i32 j : cols) {
      m.ja.push_back(j + 1);
      // Unsymmetric values, diagonally dominant.
      m.a.push_back(i == j ? (i == 0 ? 2.0 * n : 4.0) : (i == 0 ? 1.0 : (j == 0 ? -0.5 : -1.0 - 0.01 * i)));
    }
    m.ia.push_back(static_cast<i32>(m.ja.size()) + 1);
  }
  std::vector<double> b0(static_cast<std::size_t>(n));
  for (i32 i = 0; i < n; ++i) b0[static_cast<std::size_t>(i)] = 1.0 + std::sin(0.1 * i);
  auto run = [&](int ordering, int threads, double& residual) {
    velquor::test::SolverCall s(11);
    s.iparam[ip::ordering] = ordering;
    s.iparam[ip::threads] = threads;
    std::vector<double> b = b0, x(static_cast<std::size_t>(n), 0.0);
    std::vector<int> perm(static_cast<std::size_t>(n), 0);
    s.iparam[ip::factor_entries] = -1;  // reported when negative on entry
    EXPECT_EQ(s.call(11, n, m.a, m.ia, m.ja, &b, &x, &perm), 0);
    const int entries = s.iparam[ip::factor_entries];
    EXPECT_EQ(s.call(23, n, m.a, m.ia, m.ja, &b, &x, &perm), 0);
    const vqsupport::CsrView<double> A{n, m.ia.data(), m.ja.data(), m.a.data()};
    residual = vqsupport::scaled_residual(A, x.data(), b0.data());
    return entries;
  };
  double residual = 1.0;
  const int mmd_entries = run(0, 1, residual);
  for (int threads : {2, 3, 4}) {
    const int entries = run(1, threads, residual);
    EXPECT_LE(entries, 2 * mmd_entries) << threads << " threads; minimum degree: " << mmd_entries;
    EXPECT_LT(residual, 1e-14) << threads << " threads";
  }
}

}  // namespace
