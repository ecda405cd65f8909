// Adjacency graphs and the orderings on them: multiple minimum degree,
// reverse Cuthill-McKee and the nested-dissection entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "analysis/adjacency.hpp"
#include "analysis/mmd.hpp"
#include "analysis/rcm.hpp"
#include "ordering/nested_dissection.hpp"

// Small sparse patterns are turned into adjacency graphs, which are compared with a set-based
// reference or passed on to the orderings. Most tests take the same path: csr or random_upper lays
// out the rows, symmetric_graph builds the neighbour lists, and genmmd, genrcm or a
// nested-dissection entry orders them. The results are then compared with fixed permutations or
// tested for properties such as perm and its inverse agreeing. Each test builds its own arrays, so
// none depends on another having run. Indices are 1-based throughout, except for the one
// nested-dissection call that shifts its graph to 0-based and back.
extern "C" void i8metis_(const std::int64_t*, const std::int64_t*, const std::int64_t*,
                         const std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*,
                         const std::int64_t*, const std::int64_t*, std::int64_t*, std::int64_t*,
                         std::int64_t*, const std::int64_t*, std::int64_t*);

namespace {

using velquor::i32;
using velquor::i64;

// Row i (1-based) occupies ja[ia[i - 1] - 1] up to ja[ia[i] - 2], and ia[n] - 1 is the entry
// count. The rows {1, 3}, {1}, {1, 3} give ia = {1, 3, 4, 6} and ja = {1, 3, 1, 1, 3}.
struct Csr {
  i32 n;
  std::vector<i32> ia, ja;
};

// Same 1-based layout as Csr, with neighbours in place of columns. adjncy may be allocated longer
// than the lists, so the used length comes from the last xadj entry and not from the vector's
// size.
struct Graph {
  std::vector<i32> xadj, adjncy;
};

// Rows given as lists of 1-based columns.
Csr csr(i32 n, const std::vector<std::vector<i32>>& rows) {
  // The leading 1 starts row 1, and each row then appends its one-past-the-end pointer, so an
  // empty row repeats the previous pointer. Columns are neither sorted nor checked, which lets the
  // pattern check tests store malformed rows. The caller must pass as many rows as n.
  Csr m{n, {1}, {}};
  for (const auto& r : rows) {
    for (i32 c : r) m.ja.push_back(c);
    m.ia.push_back(static_cast<i32>(m.ja.size()) + 1);
  }
  return m;
}

// Random upper triangle with full diagonal (symmetric storage).
Csr random_upper(i32 n, double density, unsigned seed) {
  std::mt19937 gen(seed);
  std::bernoulli_distribution keep(density);
  std::vector<std::vector<i32>> rows(n);
  for (i32 i = 1; i <= n; ++i) {
    // The diagonal goes in first and larger columns follow in ascending order, so each row is
    // sorted and no diagonal is missing. symmetric_graph needs that full diagonal for its sizing.
    rows[i - 1].push_back(i);
    for (i32 j = i + 1; j <= n; ++j)
      if (keep(gen)) rows[i - 1].push_back(j);
  }
  return csr(n, rows);
}

// The graph as a set of neighbour sets, for comparisons independent of order.
std::vector<std::set<i32>> neighbour_sets(const Graph& g, i32 n) {
  std::vector<std::set<i32>> s(n);
  for (i32 i = 1; i <= n; ++i)
    for (i32 k = g.xadj[i - 1]; k < g.xadj[i]; ++k) s[i - 1].insert(g.adjncy[k - 1]);
  return s;
}

// The reference: pattern of A + A^T without the diagonal.
std::vector<std::set<i32>> reference_graph(const Csr& m) {
  // Each off-diagonal entry is recorded from both ends, so upper-triangle and full storage of the
  // same pattern give the same sets, and a pair stored as both (i, j) and (j, i) counts once.
  std::vector<std::set<i32>> s(m.n);
  for (i32 i = 1; i <= m.n; ++i)
    for (i32 k = m.ia[i - 1]; k < m.ia[i]; ++k) {
      const i32 j = m.ja[k - 1];
      if (j == i) continue;
      s[i - 1].insert(j);
      s[j - 1].insert(i);
    }
  return s;
}

// With room for `threads` count rows in the work (or the default two).
Graph symmetric_graph(const Csr& m, i32 threads, bool full_work = false) {
  // Every off-diagonal entry yields two neighbours, and the n diagonal entries yield none. The
  // path 1-2-3 stores 5 entries, so 2 * (5 - 3) = 4 neighbours, plus one slot that keeps the array
  // non-empty for a diagonal matrix. The formula holds only if every row stores its diagonal.
  Graph g{std::vector<i32>(m.n + 1), std::vector<i32>(2 * (m.ia[m.n] - 1 - m.n) + 1)};
  // A count row takes n + 1 integers: 8 threads with n = 17 need 8 * 18 = 144. Without full_work
  // there are two rows whatever the thread count, and the length is passed as -1 instead of a
  // number.
  const i64 work_len = full_work ? static_cast<i64>(threads) * (m.n + 1) : 2 * (m.n + 1);
  std::vector<i32> work(work_len);
  velquor::ladj_mod(m.n, threads, m.ia.data(), m.ja.data(), g.xadj.data(), g.adjncy.data(),
                    work.data(), 1, full_work ? work_len : -1);
  return g;
}

bool is_permutation_1based(const std::vector<i32>& p) {
  // Sorting a copy must give exactly 1..n, which rules out repeats, gaps and out-of-range values
  // together. {3, 1, 3} sorts to {1, 3, 3} and fails at the second place; an empty vector passes.
  std::vector<i32> s(p);
  std::sort(s.begin(), s.end());
  for (size_t k = 0; k < s.size(); ++k)
    if (s[k] != static_cast<i32>(k) + 1) return false;
  return true;
}

TEST(AnalysisAdjacency, SymmetricStorageGraphIsAPlusATransposeSameForEveryTaskCount) {
  for (i32 n : {1, 2, 3, 17, 60, 500}) {
    // The lower density keeps the largest case sparse: n = 500 expects about 124750 * 0.02 = 2495
    // edges, against about 354 for n = 60 at 0.2. Adding n to the seed gives each size its own
    // random sequence.
    const Csr m = random_upper(n, n > 100 ? 0.02 : 0.2, 7u + n);
    const Graph one = symmetric_graph(m, 1);
    EXPECT_EQ(neighbour_sets(one, n), reference_graph(m)) << n;
    // Identical arrays, list order included; every list ascending.
    for (const Graph& other :
         {symmetric_graph(m, 2), symmetric_graph(m, 3, true), symmetric_graph(m, 8, true)}) {
      EXPECT_EQ(one.xadj, other.xadj) << n;
      EXPECT_EQ(one.adjncy, other.adjncy) << n;
    }
    for (i32 i = 1; i <= n; ++i)
      EXPECT_TRUE(std::is_sorted(one.adjncy.begin() + one.xadj[i - 1] - 1,
                                 one.adjncy.begin() + one.xadj[i] - 1));
  }
}

TEST(AnalysisAdjacency, DiagonalMatrixHasEmptyLists) {
  const Csr m = csr(4, {{1}, {2}, {3}, {4}});
  const Graph g = symmetric_graph(m, 1);
  // With no neighbours each list starts and ends at 1, so the pointers never advance.
  EXPECT_EQ(g.xadj, (std::vector<i32>{1, 1, 1, 1, 1}));
}

TEST(AnalysisAdjacency, FullPatternCopyDropsTheDiagonalWhereverItStands) {
  // Structurally symmetric, diagonal first, middle and last in its row.
  const Csr m = csr(3, {{1, 2}, {1, 2, 3}, {2, 3}});
  // The seven stored entries less three diagonals leave exactly four neighbours. No doubling is
  // needed, since full storage already holds each edge from both ends.
  Graph g{std::vector<i32>(4), std::vector<i32>(4)};
  velquor::ladj_mod(3, 2, m.ia.data(), m.ja.data(), g.xadj.data(), g.adjncy.data(), nullptr, 0);
  EXPECT_EQ(g.xadj, (std::vector<i32>{1, 2, 4, 5}));
  EXPECT_EQ(g.adjncy, (std::vector<i32>{2, 1, 3, 2}));
}

TEST(AnalysisAdjacency, UnsymmetricMergeToleratesMissingDiagonalsAndPermutesRows) {
  // Row 2 has no diagonal; (1,3) and (3,1) form one edge.
  const Csr m = csr(3, {{1, 3}, {1}, {1, 3}});
  // Five entries could each contribute two neighbours if none had a stored mirror, hence 2 * 5,
  // with four slots to spare. The arrays pia and pja are sized as the pointers and columns of a
  // matrix with the same five entries.
  Graph g{std::vector<i32>(4), std::vector<i32>(2 * 5 + 4)};
  std::vector<i32> pia(4), pja(5);
  const velquor::i64 len = velquor::ladjun(3, m.ia.data(), m.ja.data(), nullptr, g.xadj.data(),
                                           g.adjncy.data(), pia.data(), pja.data());
  // The edges 1-2 and 1-3 each appear in two lists, so the total is 4 although three off-diagonal
  // entries are stored.
  EXPECT_EQ(len, 4);
  EXPECT_EQ(neighbour_sets(g, 3), reference_graph(m));
  // With a row permutation the graph is that of the permuted rows.
  const std::vector<i32> match{3, 1, 2};
  velquor::ladjun(3, m.ia.data(), m.ja.data(), match.data(), g.xadj.data(), g.adjncy.data(),
                  pia.data(), pja.data());
  // Row i of b is row match[i - 1] of m, so the rows come in the order 3, 1, 2. Their graph is the
  // triangle 1-2, 1-3, 2-3, which fills six of the fourteen slots.
  const Csr b = csr(3, {{1, 3}, {1, 3}, {1}});
  EXPECT_EQ(neighbour_sets(g, 3), reference_graph(b));
  for (i32 i = 1; i <= 3; ++i)
    EXPECT_TRUE(std::is_sorted(g.adjncy.begin() + g.xadj[i - 1] - 1,
                               g.adjncy.begin() + g.xadj[i] - 1));
}

TEST(AnalysisAdjacency, PatternCheckRejectsWhatTheConstructionsCannotUse) {
  // Shared by all cases without being cleared, so a verdict must not depend on what an earlier
  // check left behind.
  std::vector<i32> scratch(64);
  struct Case {
    const char* what;
    Csr m;
    i32 type;
    bool sym;
    // The verdict depends on the type as well as the pattern: types 1 and 3 report ok_completed
    // for a missing mirror entry or diagonal, while type 11 accepts a missing diagonal as plain
    // ok.
    velquor::PatternCheck expect;
  };
  const std::vector<Case> cases = {
      {"valid upper triangle", csr(2, {{1, 2}, {2}}), 2, true, velquor::PatternCheck::ok},
      {"missing diagonal, symmetric storage", csr(2, {{1, 2}, {}}), -2, true,
       velquor::PatternCheck::bad},
      {"lower entry, symmetric storage", csr(2, {{1}, {1, 2}}), 2, true,
       velquor::PatternCheck::bad},
      {"column out of range", csr(2, {{1, 3}, {2}}), 11, false, velquor::PatternCheck::bad},
      {"columns not increasing", csr(2, {{2, 1}, {2}}), 11, false, velquor::PatternCheck::bad},
      // Faulty columns at every place of a row (first, inside, last), at
      // the ends of the integer range and one past n.
      {"column 0 first", csr(3, {{1}, {0, 2, 3}, {3}}), 11, false, velquor::PatternCheck::bad},
      {"column n + 1 last", csr(3, {{1}, {2, 3, 4}, {3}}), 11, false, velquor::PatternCheck::bad},
      {"negative column inside", csr(3, {{1}, {2, -7, 3}, {3}}), 11, false, velquor::PatternCheck::bad},
      {"smallest integer column", csr(3, {{1, std::numeric_limits<i32>::min()}, {2}, {3}}), 11, false,
       velquor::PatternCheck::bad},
      {"largest integer column", csr(3, {{1, std::numeric_limits<i32>::max()}, {2}, {3}}), 11, false,
       velquor::PatternCheck::bad},
      {"repeated column", csr(3, {{1, 2, 2}, {2}, {3}}), 11, false, velquor::PatternCheck::bad},
      {"repeated diagonal, symmetric storage", csr(3, {{1, 1, 3}, {2}, {3}}), 2, true,
       velquor::PatternCheck::bad},
      {"long valid row", csr(12, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2}, {3}, {4}, {5}, {6}, {7}, {8},
                                  {9}, {10}, {11}, {12}}),
       2, true, velquor::PatternCheck::ok},
      {"long row, late decrease", csr(12, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11}, {2}, {3}, {4}, {5}, {6},
                                           {7}, {8}, {9}, {10}, {11}, {12}}),
       2, true, velquor::PatternCheck::bad},
      {"unsymmetric pattern, type 1", csr(2, {{1, 2}, {2}}), 1, false,
       velquor::PatternCheck::ok_completed},
      {"missing diagonal, type 3", csr(2, {{2}, {1}}), 3, false,
       velquor::PatternCheck::ok_completed},
      {"symmetric pattern, type 1", csr(2, {{1, 2}, {1, 2}}), 1, false,
       velquor::PatternCheck::ok},
      {"missing diagonal, type 11", csr(2, {{2}, {1}}), 11, false, velquor::PatternCheck::ok},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velquor::check_pattern(c.m.n, c.m.ia.data(), c.m.ja.data(), c.type, c.sym,
                                     scratch.data()),
              c.expect)
        << c.what;
}

// ---------------------------------------------------------------- orderings

struct Ordering {
  // perm[k - 1] is the node placed k-th, and invp[node - 1] is the place of that node.
  std::vector<i32> perm, invp;
};

Ordering mmd(i32 n, const std::vector<std::pair<i32, i32>>& edges) {
  std::vector<std::vector<i32>> rows(n);
  for (i32 i = 1; i <= n; ++i) rows[i - 1].push_back(i);
  // Endpoints may come in either order, because the smaller one picks the row and the entry lands
  // in the upper triangle. Each edge must be listed once, or its column would be repeated in the
  // row.
  for (auto [i, j] : edges) rows[std::min(i, j) - 1].push_back(std::max(i, j));
  for (auto& r : rows) std::sort(r.begin(), r.end());
  const Csr m = csr(n, rows);
  Graph g = symmetric_graph(m, 1);
  Ordering o{std::vector<i32>(n), std::vector<i32>(n)};
  std::vector<i32> work(4 * n);
  // invp is passed before perm; both have length n, so swapping them would compile and only show
  // in the results. The four work arrays are consecutive slices of n integers from one block.
  velquor::genmmd(n, g.xadj.data(), g.adjncy.data(), o.invp.data(), o.perm.data(), 0,
                  2147483647,
                  velquor::MinimumDegreeWork{work.data(), work.data() + n, work.data() + 2 * n,
                                             work.data() + 3 * n});
  return o;
}

TEST(AnalysisMinimumDegree, TieBreaksFixTheOrder) {
  struct Case {
    const char* what;
    i32 n;
    std::vector<std::pair<i32, i32>> edges;
    std::vector<i32> perm;
  };
  const std::vector<Case> cases = {
      // Isolated nodes come first, in bucket order (last inserted first).
      {"no edges", 5, {}, {5, 4, 3, 2, 1}},
      // Ends first: 3 (inserted last into its bucket), then 1 in the same
      // multiple elimination step, then 2.
      {"path 1-2-3", 3, {{1, 2}, {2, 3}}, {3, 1, 2}},
      // After the first elimination the others are indistinguishable and
      // follow their representative in index order.
      {"clique of 4", 4, {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, {4, 1, 2, 3}},
      {"arrow", 5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}}, {5, 4, 3, 2, 1}},
      {"isolated node before a path", 3, {{2, 3}}, {1, 3, 2}},
  };
  for (const auto& c : cases) {
    const Ordering o = mmd(c.n, c.edges);
    EXPECT_EQ(o.perm, c.perm) << c.what;
    // For the path, perm = {3, 1, 2} requires invp = {2, 3, 1}: node 3 is first, node 1 second and
    // node 2 third.
    for (i32 k = 1; k <= c.n; ++k) EXPECT_EQ(o.invp[o.perm[k - 1] - 1], k) << c.what;
  }
}

TEST(AnalysisMinimumDegree, RandomGraphsGiveInversePermutations) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // Sizes run from 12 to 145, with odd seeds giving sparse graphs and even seeds denser ones.
    const i32 n = 5 + static_cast<i32>(seed) * 7;
    const Csr m = random_upper(n, seed % 2 ? 0.05 : 0.3, seed);
    Graph g = symmetric_graph(m, 1);
    Ordering o{std::vector<i32>(n), std::vector<i32>(n)};
    std::vector<i32> work(4 * n);
    velquor::genmmd(n, g.xadj.data(), g.adjncy.data(), o.invp.data(), o.perm.data(), 0,
                    2147483647,
                    velquor::MinimumDegreeWork{work.data(), work.data() + n,
                                               work.data() + 2 * n, work.data() + 3 * n});
    // This must stop the test on failure, because the next loop uses the values of perm as indices
    // into invp.
    ASSERT_TRUE(is_permutation_1based(o.perm)) << seed;
    for (i32 k = 1; k <= n; ++k) EXPECT_EQ(o.invp[o.perm[k - 1] - 1], k);
  }
}

TEST(AnalysisMinimumDegree, SmallMarkLimitStillGivesTheSameOrder) {
  // Tag resets when the limit is reached must not change the ordering.
  const i32 n = 80;
  const Csr m = random_upper(n, 0.08, 99u);
  auto run = [&](i32 maxint) {
    // The graph is rebuilt for each run because genmmd receives it through writable pointers, and
    // both runs must start from identical lists.
    Graph g = symmetric_graph(m, 1);
    Ordering o{std::vector<i32>(n), std::vector<i32>(n)};
    std::vector<i32> work(4 * n);
    velquor::genmmd(n, g.xadj.data(), g.adjncy.data(), o.invp.data(), o.perm.data(), 0, maxint,
                    velquor::MinimumDegreeWork{work.data(), work.data() + n,
                                               work.data() + 2 * n, work.data() + 3 * n});
    return o.perm;
  };
  // A limit of 200 is only two and a half times n = 80, while the other run has practically
  // unlimited marks.
  EXPECT_EQ(run(2147483647), run(200));
}

std::vector<i32> rcm(i32 n, const std::vector<std::pair<i32, i32>>& edges) {
  std::vector<std::vector<i32>> rows(n);
  for (i32 i = 1; i <= n; ++i) rows[i - 1].push_back(i);
  for (auto [i, j] : edges) rows[std::min(i, j) - 1].push_back(std::max(i, j));
  for (auto& r : rows) std::sort(r.begin(), r.end());
  const Csr m = csr(n, rows);
  Graph g = symmetric_graph(m, 1);
  // genrcm gets writable access to the pointers, so a copy is needed to compare against
  // afterwards.
  const std::vector<i32> xadj_before = g.xadj;
  std::vector<i32> perm(n), mask(n), xls(n + 1);
  velquor::genrcm(n, g.xadj.data(), g.adjncy.data(), perm.data(), mask.data(), xls.data());
  // EXPECT is required here, since the fatal ASSERT form cannot be used in a function that returns
  // a value.
  EXPECT_EQ(g.xadj, xadj_before);  // restored bit for bit
  return perm;
}

TEST(AnalysisReverseCuthillMcKee, ComponentsInOrderEachReversed) {
  EXPECT_EQ(rcm(1, {}), (std::vector<i32>{1}));
  EXPECT_EQ(rcm(4, {}), (std::vector<i32>{1, 2, 3, 4}));
  EXPECT_EQ(rcm(5, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}), (std::vector<i32>{5, 4, 3, 2, 1}));
  // Reversal applies within a component: node 1's component {1, 3} comes out as 3, 1, and the
  // isolated node 2 follows. Reversing the whole sequence would have put node 2 first.
  EXPECT_EQ(rcm(3, {{1, 3}}), (std::vector<i32>{3, 1, 2}));
  // A star from node 3: the root moves to a leaf (pseudo-peripheral node).
  const std::vector<i32> star = rcm(4, {{3, 1}, {3, 2}, {3, 4}});
  EXPECT_TRUE(is_permutation_1based(star));
  // Starting from a leaf, the levels are that leaf, the centre, then the two other leaves.
  // Reversed, the centre is third, at index 2. The order of the leaves is left open.
  EXPECT_EQ(star[2], 3);  // the centre between its first leaf and the others
}

TEST(AnalysisReverseCuthillMcKee, BandwidthOfAShuffledPathIsOne) {
  const i32 n = 30;
  std::vector<i32> label(n);
  for (i32 i = 0; i < n; ++i) label[i] = i + 1;
  std::shuffle(label.begin(), label.end(), std::mt19937(5));
  std::vector<std::pair<i32, i32>> edges;
  for (i32 i = 0; i + 1 < n; ++i) edges.emplace_back(label[i], label[i + 1]);
  const std::vector<i32> perm = rcm(n, edges);
  // Indexed by the 1-based node label, so slot 0 stays unused.
  std::vector<i32> pos(n + 1);
  for (i32 k = 0; k < n; ++k) pos[perm[k]] = k;
  // Numbering a path from one end puts a single node in each level, so neighbours must land in
  // adjacent places whatever the shuffle produced.
  for (auto [i, j] : edges) EXPECT_EQ(std::abs(pos[i] - pos[j]), 1);
}

TEST(AnalysisNestedDissection, RetryLowersTheFlagAndEntriesShareTheirResults) {
  const Csr m = random_upper(40, 0.1, 3u);
  Graph g = symmetric_graph(m, 1);
  const Graph before = g;
  std::vector<i32> perm(40), iperm(40), ddist(16);
  // domains and flag are both input and output: they go in as 4 and 2 and are expected back as 2
  // and 1. Starting error at -1 means that a 0 afterwards must have been written by the call.
  int n = 40, numbering = 1, domains = 4, count = 0, error = -1, flag = 2;
  int options[8] = {0};
  METIS41VELQUOR_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &numbering, options,
                                perm.data(), iperm.data(), &domains, ddist.data(), &count, &error,
                                &flag);
  // 40 vertices split once into two leaves: 2 domains of the 4 asked for,
  // so the entry runs again with 2 domains and no marks.
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(is_permutation_1based(perm));
  for (i32 k = 1; k <= 40; ++k) EXPECT_EQ(iperm[perm[k - 1] - 1], k);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ddist[0], 1);
  EXPECT_LT(ddist[1], ddist[2]);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(domains, 2);
  EXPECT_EQ(g.xadj, before.xadj);  // the caller's graph is untouched
  EXPECT_EQ(g.adjncy, before.adjncy);

  // The parallel entry, 0-based numbering, with the tuned option set.
  for (auto& v : g.xadj) v -= 1;
  // Pointers and neighbours must shift together, as both follow the numbering passed to the call.
  for (auto& v : g.adjncy) v -= 1;
  int tuned[8] = {1, 3, 1, 2, 0, 1, 200, 1};
  int threads = 2;
  numbering = 0;
  // Here the thread count stands where the previous entry took the domain count, and a null
  // pointer takes the place of the flag.
  METIS_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &numbering, tuned, perm.data(),
                       iperm.data(), &threads, ddist.data(), &count, &error, nullptr);
  EXPECT_EQ(error, 0);
  // The checker expects 1..n, so the 0-based result is shifted before the test.
  for (auto& v : perm) v += 1;
  EXPECT_TRUE(is_permutation_1based(perm));
  EXPECT_EQ(ddist[0], 0);
  // With 40 vertices numbered from 0, the first two table entries are the first and last vertex
  // index.
  EXPECT_EQ(ddist[1], 39);

  // The 64-bit front end, on the 1-based graph.
  for (auto& v : g.xadj) v += 1;
  for (auto& v : g.adjncy) v += 1;
  const std::vector<std::int64_t> x8(g.xadj.begin(), g.xadj.end());
  const std::vector<std::int64_t> a8(g.adjncy.begin(), g.adjncy.end());
  // The options start as nines and the table as -1, so the later comparisons can pass only if the
  // call overwrites them.
  std::vector<std::int64_t> p8(40), ip8(40), table8(8, -1), opts8(5, 9);
  // With 1-based pointers the last one less 1 is the number of stored neighbours. room8 matches
  // the eight slots of table8.
  std::int64_t n8 = 40, nadj8 = x8.back() - 1, dom8 = 2, room8 = 8, count8 = 0, err8 = -1,
               variant8 = 0, flag8 = 1;
  i8metis_(&n8, &nadj8, x8.data(), a8.data(), opts8.data(), p8.data(), ip8.data(), &dom8, &room8,
           table8.data(), &count8, &err8, &variant8, &flag8);
  EXPECT_EQ(err8, 0);
  EXPECT_EQ(count8, 2);
  EXPECT_EQ(opts8, std::vector<std::int64_t>(5, 0));
  EXPECT_EQ(table8[0], 1);
  for (i32 k = 1; k <= 40; ++k) EXPECT_EQ(ip8[p8[k - 1] - 1], k);
}

}  // namespace
