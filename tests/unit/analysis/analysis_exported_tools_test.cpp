// The exported graph, ordering and tree routines that the analysis itself
// does not call, through their by-reference entries: connected components,
// the two further graph constructions, children lists, nested dissection by
// level structures, tree height, postorder, the domain-wise tree, the
// regrouping by part, reachable sets, composition of permutations and the
// height-reducing tree rotations.  Each is checked against a property or a
// brute-force reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "analysis/etree_tools.hpp"

using i32 = int;

extern "C" {
// Fortran calling convention: scalars are passed by address as well, inputs included, and index
// arrays count from 1. The parameters left unnamed in these declarations receive null pointers
// from the tests below.
void connected_sets_fc_(const i32* n, const i32* ia, const i32* ja, i32* count, i32* largest, i32* first, i32* size,
                        i32* longest_row, i32* error);
void ladj_velquor_(const i32* n, const i32*, const i32*, const i32*, const i32* ia, const i32* ja, i32* length,
                   i32* xadj, i32* adjncy, i32* work);
void ladj_mod_velquor_(const i32* n, const i32*, const i32*, const i32* threads, const i32* ia, const i32* ja,
                       const i32*, i32* xadj, i32* adjncy, i32* work, const i32* symmetric_storage);
void kg_diafree_adj_velquor_(const i32* n, const i32*, const i32*, const i32* ia, const i32* ja, i32* xadj,
                             i32* adjncy);
void kg_diafree_adjnodia_velquor_(const i32* n, const i32*, const i32*, const i32* ia, const i32* ja, i32* xadj,
                                  i32* adjncy);
void son_velquor_(const i32* n, const i32* parent, i32* xson, i32* son, i32* order);
void genndvelquor_(const i32* neqns, i32* xadj, const i32* adjncy, i32* mask, i32* perm, i32* xls, i32* ls);
void fndsepvelquor_(const i32* root, i32* xadj, const i32* adjncy, i32* mask, i32* nsep, i32* sep, i32* xls,
                    i32* ls);
void revrsevelquor_(const i32* n, i32* perm);
void treeht_velquor_(const i32* n, const i32* parent, i32* depth, i32* height);
void etst_velquor_(const i32* n, const i32* root, const i32* fson, i32* brothr, i32* invpos, i32* parent,
                   i32* stack);
void etee2_velquor_(const i32* n, const i32* parts, const i32* table, const i32* xadj, const i32* adjncy,
                    const i32* perm, const i32* invp, i32* parent, i32* ancestor);
void etep_velquor_(const i32* n, const i32*, const i32*, const i32*, const i32* xadj, const i32* adjncy,
                   const i32* perm, const i32* invp, i32* parent, i32* ancestor, const i32*, const i32*);
void prtee_velquor_(const i32* n, const i32* parts, i32* table, i32* perm, i32* invp, i32* work, i32* error);
void reachp_velquor_(const i32* x, const i32* xadj, const i32* adjncy, const i32* perm, const i32* invp,
                     i32* marker, i32* nreach, i32* rchset, i32* stack);
void invinv_velquor_(const i32* n, i32* invp, const i32* invp2, i32* perm);
void etrotn_velquor_(const i32* n, const i32* x, const i32* xadj, const i32* adjncy, i32* perm, i32* invp,
                     const i32* parent, const i32* colcnt, i32* rotated, i32* work);
void petrot_velquor_(const i32* n, const i32* xadj, const i32* adjncy, i32* perm, i32* invp, i32* height,
                     i32* work);
void genhtd_velquor_(const i32* n, const i32* xadj, const i32* adjncy, i32* perm, i32* invp, i32* height,
                     i32* work);
}

namespace {

// Compressed row pattern with 1-based indices. Row i occupies ja[ia[i-1]-1] up to ja[ia[i]-2], and
// ia starts as {1} so that the pattern without rows is already consistent. Appending {1, 3, 5} and
// then {2, 4} gives ia = 1, 4, 6.
struct Csr {
  i32 n = 0;
  std::vector<i32> ia{1}, ja;
  void row(std::vector<i32> cols) {
    // The argument is a by-value copy, so callers may give the columns in whatever order they
    // like. Duplicates are kept.
    std::sort(cols.begin(), cols.end());
    ja.insert(ja.end(), cols.begin(), cols.end());
    // The 1-based start of the next row. An empty row simply repeats the previous value.
    ia.push_back(static_cast<i32>(ja.size()) + 1);
    ++n;
  }
};

// Adjacency lists in the same 1-based form as Csr: the neighbours of v are adjncy[xadj[v-1]-1] up
// to adjncy[xadj[v]-2], and xadj has n + 1 entries.
struct Graph {
  i32 n = 0;
  std::vector<i32> xadj, adjncy;
};

// Graph from undirected edges (1-based), neighbour lists ascending.
Graph graph_of(i32 n, const std::vector<std::pair<i32, i32>>& edges) {
  // One ordered set per vertex merges repeated edges and yields the ascending neighbour order.
  std::vector<std::set<i32>> s(static_cast<size_t>(n));
  for (auto [a, b] : edges) {
    // Self loops are dropped because the ordering routines expect a graph without its diagonal.
    if (a == b) continue;
    // Both directions are entered, so one mention of an edge is enough and the structure is
    // symmetric by construction.
    s[a - 1].insert(b);
    s[b - 1].insert(a);
  }
  Graph g;
  g.n = n;
  g.xadj.push_back(1);
  for (const auto& l : s) {
    g.adjncy.insert(g.adjncy.end(), l.begin(), l.end());
    g.xadj.push_back(static_cast<i32>(g.adjncy.size()) + 1);
  }
  // Without edges data() could be null, so one filler element is added. All xadj entries are then
  // 1, so the filler belongs to no list.
  if (g.adjncy.empty()) g.adjncy.push_back(0);
  return g;
}

Graph path_graph(i32 n) {
  std::vector<std::pair<i32, i32>> e;
  for (i32 i = 1; i < n; ++i) e.emplace_back(i, i + 1);
  return graph_of(n, e);
}

// A k x k grid with links to the horizontal and vertical neighbours, numbered row by row from 1.
// With k = 5, row 1 and column 2 (both from 0) give vertex 1 * 5 + 2 + 1 = 8.
Graph grid_graph(i32 k) {
  std::vector<std::pair<i32, i32>> e;
  auto id = [k](i32 r, i32 c) { return r * k + c + 1; };
  for (i32 r = 0; r < k; ++r)
    for (i32 c = 0; c < k; ++c) {
      // Links go right and down only; graph_of adds the reverse direction.
      if (c + 1 < k) e.emplace_back(id(r, c), id(r, c + 1));
      if (r + 1 < k) e.emplace_back(id(r, c), id(r + 1, c));
    }
  return graph_of(k * k, e);
}

// Draws once for each unordered pair i < j, so density is the probability of an edge. A fixed seed
// repeats the same graph with the same standard library.
Graph random_graph(i32 n, double density, unsigned seed) {
  std::mt19937 gen(seed);
  std::bernoulli_distribution keep(density);
  std::vector<std::pair<i32, i32>> e;
  for (i32 i = 1; i <= n; ++i)
    for (i32 j = i + 1; j <= n; ++j)
      if (keep(gen)) e.emplace_back(i, j);
  return graph_of(n, e);
}

// Turns 1-based adjacency lists into sets for comparison with a reference. Order is lost here, so
// a test that cares about it has to look at the raw array.
std::vector<std::set<i32>> lists(const std::vector<i32>& xadj, const std::vector<i32>& adj, i32 n) {
  std::vector<std::set<i32>> s(static_cast<size_t>(n));
  for (i32 i = 1; i <= n; ++i)
    for (i32 k = xadj[i - 1]; k < xadj[i]; ++k) s[i - 1].insert(adj[k - 1]);
  return s;
}

// Sorts a copy and compares it with 1..size. A repeated value shows up as a shift: 1, 1, 3 fails
// at the second element.
bool is_permutation(const std::vector<i32>& p) {
  std::vector<i32> s = p;
  std::sort(s.begin(), s.end());
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != static_cast<i32>(i) + 1) return false;
  return true;
}

// perm gives the vertex at a position, the inverse gives the position of a vertex, and the same
// loop converts either way. {3, 1, 2} becomes {2, 3, 1}. The values must lie in 1..size, since
// they are used as indices without a check.
std::vector<i32> inverse(const std::vector<i32>& p) {
  std::vector<i32> q(p.size());
  for (size_t k = 0; k < p.size(); ++k) q[p[k] - 1] = static_cast<i32>(k) + 1;
  return q;
}

// Filled graph of an ordering by dense symbolic elimination: struct[k] is
// the set of positions j > k with an entry (j, k) in L.
std::vector<std::set<i32>> filled(const Graph& g, const std::vector<i32>& perm) {
  const i32 n = g.n;
  const std::vector<i32> invp = inverse(perm);
  std::vector<std::set<i32>> up(static_cast<size_t>(n));
  for (i32 v = 1; v <= n; ++v)
    for (i32 k = g.xadj[v - 1]; k < g.xadj[v]; ++k) {
      const i32 a = invp[v - 1], b = invp[g.adjncy[k - 1] - 1];
      // An adjacency list names each edge from both ends; keeping a < b stores it once, at the end
      // eliminated first.
      if (a < b) up[a - 1].insert(b);
    }
  // Ascending order matters: column k is complete when reached, because contributions come only
  // from lower columns. Its structure is handed to its first entry alone, which passes it on in
  // turn. If column 1 has {3, 5, 6}, column 3 gains 5 and 6, which gives the same fill as joining
  // all pairs at once.
  for (i32 k = 1; k <= n; ++k) {
    // The reference stays valid during the insertions below, since first > k and so a different
    // set is modified.
    const std::set<i32>& s = up[k - 1];
    if (s.empty()) continue;
    const i32 first = *s.begin();
    for (i32 j : s)
      if (j != first) up[first - 1].insert(j);
  }
  return up;
}

// Counts the entries of L below the diagonal, original edges included. An ordering without new
// fill therefore returns the number of edges, not zero.
long long fill_count(const Graph& g, const std::vector<i32>& perm) {
  long long c = 0;
  for (const auto& s : filled(g, perm)) c += static_cast<long long>(s.size());
  return c;
}

// Elimination tree in terms of positions, not vertices: entry j - 1 is the parent position of
// position j, and 0 marks a root. It serves as the reference tree for the tests of the other tree
// routines.
std::vector<i32> etree(const Graph& g, const std::vector<i32>& perm) {
  const i32 n = g.n;
  std::vector<i32> invp = inverse(perm), parent(static_cast<size_t>(n)), anc(static_cast<size_t>(n));
  etep_velquor_(&n, nullptr, nullptr, nullptr, g.xadj.data(), g.adjncy.data(), perm.data(), invp.data(),
                parent.data(), anc.data(), nullptr, nullptr);
  return parent;
}

// Height is counted in nodes, so a single root gives 1 and a chain of four gives 4. An invalid
// parent array comes back as -1 through the same value.
i32 height_of(const std::vector<i32>& parent) {
  const i32 n = static_cast<i32>(parent.size());
  std::vector<i32> depth(parent.size());
  i32 h = 0;
  treeht_velquor_(&n, parent.data(), depth.data(), &h);
  return h;
}

// ------------------------------------------------------------------ graphs

TEST(ConnectedSets, TwoBlocksGiveTwoComponents) {
  // Upper triangle of a 6x6 matrix whose blocks {1, 3, 5} and {2, 4, 6}
  // do not meet.
  Csr m;
  m.row({1, 3, 5});
  m.row({2, 4});
  m.row({3, 5});
  m.row({4, 6});
  m.row({5});
  m.row({6});
  // error starts at a value the routine is not expected to return, so a call that never sets it
  // fails the check for 0.
  i32 count = 0, largest = 0, longest = 0, error = 9;
  std::vector<i32> first(6, -1), size(6, -1);
  connected_sets_fc_(&m.n, m.ia.data(), m.ja.data(), &count, &largest, first.data(), size.data(), &longest, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(largest, 3);
  // The longest stored row is {1, 3, 5}, with its diagonal entry counted.
  EXPECT_EQ(longest, 3);
  // Each component is represented by its lowest vertex, and the components appear in ascending
  // order of it.
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[1], 2);
  EXPECT_EQ(size[0], 3);
  EXPECT_EQ(size[1], 3);
}

// Vertex 3 reaches 1 only through an entry below the diagonal, so the components are {1, 3}, {2}
// and {4}. A routine that read the upper part alone would count four.
TEST(ConnectedSets, IsolatedVerticesAndUnreadablePatterns) {
  // Full storage: the edge (3, 1) is stored below the diagonal only.
  Csr m;
  m.row({1});
  m.row({2});
  m.row({1, 3});
  m.row({4});
  i32 count = 0, largest = 0, longest = 0, error = 9;
  std::vector<i32> first(4), size(4);
  connected_sets_fc_(&m.n, m.ia.data(), m.ja.data(), &count, &largest, first.data(), size.data(), &longest, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(largest, 2);
  EXPECT_EQ(longest, 2);
  // Only the first count entries are compared; the fourth has no component to describe.
  EXPECT_EQ((std::vector<i32>{first[0], first[1], first[2]}), (std::vector<i32>{1, 2, 4}));
  // A column index beyond n and a decreasing row start: -1, nothing written.
  for (int broken = 0; broken < 2; ++broken) {
    Csr bad = m;
    // Here ja is 1, 2, 1, 3, 4, so this replaces the entry (3, 1) by column 9 in a matrix of order
    // 4.
    if (broken == 0) bad.ja[2] = 9;
    // ia is 1, 2, 3, 5, 6; the third start becomes 1, below the second start of 2.
    if (broken == 1) bad.ia[2] = 1;
    count = -5;
    connected_sets_fc_(&bad.n, bad.ia.data(), bad.ja.data(), &count, &largest, first.data(), size.data(),
                       &longest, &error);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(count, -5);
  }
}

// Random patterns with entries on both sides of the diagonal, the diagonal
// stored in some rows only.
Csr random_pattern(i32 n, double density, unsigned seed, bool all_diagonals) {
  std::mt19937 gen(seed);
  std::bernoulli_distribution keep(density), diag(0.6);
  Csr m;
  for (i32 i = 1; i <= n; ++i) {
    // A row may stay empty. The diagonal draw is skipped when all_diagonals is set, so the same
    // seed then leads to a different off-diagonal pattern, not the same one with a full diagonal.
    std::vector<i32> cols;
    for (i32 j = 1; j <= n; ++j)
      if (j == i ? (all_diagonals || diag(gen)) : keep(gen)) cols.push_back(j);
    m.row(cols);
  }
  return m;
}

TEST(Ladj, GraphOfTheEntriesAboveTheDiagonal) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const Csr m = random_pattern(40, 0.1, seed, false);
    // An entry can add at most two neighbours, one at each end, so twice the entry count is enough
    // room for adj.
    std::vector<i32> xadj(41), adj(2 * m.ja.size() + 1, -7), work(41);
    i32 length = -1;
    ladj_velquor_(&m.n, nullptr, nullptr, nullptr, m.ia.data(), m.ja.data(), &length, xadj.data(), adj.data(),
                  work.data());
    // Reference: U + U^T, U the entries strictly above the diagonal.
    std::vector<std::set<i32>> ref(40);
    // Entries below the diagonal are deliberately ignored: if (5, 2) is stored without (2, 5), the
    // edge must be absent from the result.
    for (i32 i = 1; i <= 40; ++i)
      for (i32 k = m.ia[i - 1]; k < m.ia[i]; ++k)
        if (m.ja[k - 1] > i) {
          ref[i - 1].insert(m.ja[k - 1]);
          ref[m.ja[k - 1] - 1].insert(i);
        }
    EXPECT_EQ(lists(xadj, adj, 40), ref) << seed;
    // xadj is 1-based with its last element one past the end, so subtracting 1 gives the number of
    // neighbours written.
    EXPECT_EQ(length, xadj[40] - 1);
    // Each list: the neighbours below the vertex, then those above, both ascending.
    for (i32 i = 1; i <= 40; ++i) {
      std::vector<i32> l(adj.begin() + xadj[i - 1] - 1, adj.begin() + xadj[i] - 1);
      EXPECT_TRUE(std::is_sorted(l.begin(), l.end())) << i;
    }
  }
  // On symmetric storage it is the graph the analysis builds.
  Csr up;
  // Upper triangle with a full diagonal, which is the form that the symmetric storage flag of the
  // second routine stands for.
  for (i32 i = 1; i <= 30; ++i) {
    std::vector<i32> cols{i};
    for (i32 j = i + 1; j <= 30; ++j)
      if ((i * 7 + j * 3) % 5 == 0) cols.push_back(j);
    up.row(cols);
  }
  // Passed both as the thread count and as the symmetric storage flag.
  const i32 one = 1;
  std::vector<i32> x1(31), a1(2 * up.ja.size()), w1(62), x2(31), a2(2 * up.ja.size()), w2(31);
  ladj_mod_velquor_(&up.n, nullptr, nullptr, &one, up.ia.data(), up.ja.data(), nullptr, x1.data(), a1.data(),
                    w1.data(), &one);
  i32 length = 0;
  ladj_velquor_(&up.n, nullptr, nullptr, nullptr, up.ia.data(), up.ja.data(), &length, x2.data(), a2.data(),
                w2.data());
  EXPECT_EQ(x1, x2);
  // Whole arrays are compared, unused tails included. Both start as zeros, so this also requires
  // that the two routines leave the same tail.
  EXPECT_EQ(a1, a2);
}

// Tests the tight storage bound of the first construction and then compares its lists with those
// of the second, which gets a larger buffer.
TEST(KgDiafreeAdj, MergeFitsInTheRoomOfTheOffDiagonalEntries) {
  for (bool all_diagonals : {true, false}) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const Csr m = random_pattern(35, 0.08, seed, all_diagonals);
      i32 d = 0;
      for (i32 i = 1; i <= m.n; ++i)
        for (i32 k = m.ia[i - 1]; k < m.ia[i]; ++k) d += m.ja[k - 1] == i;
      // An off-diagonal entry stored on one side only needs two places, one per direction, so this
      // is the upper bound. Three entries with one on the diagonal give 2 * (3 - 1) = 4.
      const size_t room = 2 * (m.ja.size() - static_cast<size_t>(d));
      // Exactly the room, then guard entries that must survive.
      std::vector<i32> xadj(36), adj(room + 8, -77);
      kg_diafree_adj_velquor_(&m.n, nullptr, nullptr, m.ia.data(), m.ja.data(), xadj.data(), adj.data());
      for (size_t k = room; k < adj.size(); ++k) EXPECT_EQ(adj[k], -77) << "write beyond the room";
      std::vector<i32> xref(36), aref(2 * m.ja.size() + 1);
      kg_diafree_adjnodia_velquor_(&m.n, nullptr, nullptr, m.ia.data(), m.ja.data(), xref.data(), aref.data());
      EXPECT_EQ(xadj, xref) << seed;
      // Only the used part is compared, but element by element, so both routines must agree on the
      // neighbour order as well.
      EXPECT_TRUE(std::equal(adj.begin(), adj.begin() + (xadj[35] - 1), aref.begin())) << seed;
    }
  }
}

TEST(SonLists, ChildrenListsAndBreadthFirstOrder) {
  // Forest: 1,2 -> 3; 3 -> 6; 4 -> 6; 5 root; 6 root; 7 -> 5.
  const std::vector<i32> parent{3, 3, 6, 6, 0, 0, 5};
  const i32 n = 7;
  std::vector<i32> xson(8), son(7), order(7);
  son_velquor_(&n, parent.data(), xson.data(), son.data(), order.data());
  // The children of node i are son[xson[i-1]-1] up to son[xson[i]-2]. Node 3 has the range 1 to 2
  // and so the children 1, 2; node 6 has 4 to 5 and so 3, 4. A leaf has two equal pointers.
  EXPECT_EQ(xson, (std::vector<i32>{1, 1, 1, 3, 3, 4, 6, 6}));
  // Seven nodes with two roots leave five children; the rest of son is not checked.
  EXPECT_EQ(std::vector<i32>(son.begin(), son.begin() + 5), (std::vector<i32>{1, 2, 7, 3, 4}));
  // Roots first, then level by level, so a parent precedes its children and a backward walk meets
  // children before parents.
  EXPECT_EQ(order, (std::vector<i32>{5, 6, 7, 3, 4, 1, 2}));
}

// ----------------------------------------------- nested dissection by levels

TEST(LevelNestedDissection, PathIsCutInTheMiddleFirst) {
  Graph g = path_graph(7);
  // The routines take xadj without const, so a copy is kept to verify that it comes back
  // unchanged.
  const std::vector<i32> xadj0 = g.xadj;
  // A mask of 1 marks a vertex as still available; the separator vertex is expected to be set to
  // 0.
  std::vector<i32> mask(7, 1), sep(7), xls(8), ls(7);
  i32 root = 1, nsep = 0;
  fndsepvelquor_(&root, g.xadj.data(), g.adjncy.data(), mask.data(), &nsep, sep.data(), xls.data(), ls.data());
  EXPECT_EQ(nsep, 1);
  EXPECT_EQ(sep[0], 4);
  EXPECT_EQ(mask[3], 0);
  EXPECT_EQ(g.xadj, xadj0);
  std::vector<i32> perm(7);
  const i32 n = 7;
  // The mask still holds the zero left at vertex 4 by the previous call, and the full ordering is
  // expected all the same: its incoming contents must not matter.
  genndvelquor_(&n, g.xadj.data(), g.adjncy.data(), mask.data(), perm.data(), xls.data(), ls.data());
  // Separators are numbered from the back. Vertex 4 is last, the half {1, 2, 3} comes before it as
  // 3, 1, 2 and the half {5, 6, 7} as 7, 5, 6, each with its own middle at the end. Reversal then
  // puts the separators first.
  EXPECT_EQ(perm, (std::vector<i32>{7, 5, 6, 3, 1, 2, 4}));
  EXPECT_EQ(g.xadj, xadj0);
  revrsevelquor_(&n, perm.data());
  EXPECT_EQ(perm, (std::vector<i32>{4, 2, 1, 3, 6, 5, 7}));
}

TEST(LevelNestedDissection, GridOrderingIsAPermutationWithALowTree) {
  for (i32 k : {5, 12}) {
    Graph g = grid_graph(k);
    const i32 n = g.n;
    std::vector<i32> mask(n), perm(n), xls(n + 1), ls(n);
    genndvelquor_(&n, g.xadj.data(), g.adjncy.data(), mask.data(), perm.data(), xls.data(), ls.data());
    ASSERT_TRUE(is_permutation(perm));
    std::vector<i32> natural(n);
    std::iota(natural.begin(), natural.end(), 1);
    // Dissection gives a much lower tree than the band ordering and no
    // more fill.
    EXPECT_LT(2 * height_of(etree(g, perm)), height_of(etree(g, natural))) << k;
    EXPECT_LE(fill_count(g, perm), fill_count(g, natural)) << k;
  }
}

// ------------------------------------------------------------------ trees

TEST(TreeHeight, ChainsStarsForestsAndInvalidParents) {
  struct Case {
    std::vector<i32> parent;
    i32 height;
  };
  const std::vector<Case> cases{{{2, 3, 4, 0}, 4},          // chain
                                {{5, 5, 5, 5, 0}, 2},       // star
                                {{3, 3, 0, 5, 0, 0}, 2},    // forest
                                {{0}, 1},
                                {{2, 1}, -1},               // parent below the node
                                {{9, 0}, -1}};              // parent beyond n
  for (const Case& c : cases) EXPECT_EQ(height_of(c.parent), c.height);
}

TEST(TreePostorder, SubtreesAreConsecutiveAndParentsRenumbered) {
  const Graph g = random_graph(60, 0.05, 3);
  std::vector<i32> perm(60);
  std::iota(perm.begin(), perm.end(), 1);
  std::shuffle(perm.begin(), perm.end(), std::mt19937(5));
  const std::vector<i32> parent = etree(g, perm);
  // First-son and brother lists, roots chained from the first root.
  const i32 n = 60;
  std::vector<i32> fson(n, 0), brothr(n, 0);
  i32 root = 0;
  // Each node is put at the front of its list, so running downwards leaves the sons ascending.
  // With parents {3, 3, 0}, node 3 gets first son 1, whose brother is 2.
  for (i32 j = n; j >= 1; --j) {
    if (parent[j - 1] != 0) {
      brothr[j - 1] = fson[parent[j - 1] - 1];
      fson[parent[j - 1] - 1] = j;
    } else {
      // Roots are chained through the brother array as if they were sons of one common node; root
      // ends as the lowest of them.
      brothr[j - 1] = root;
      root = j;
    }
  }
  // The routine rewrites the parent array in place, so it gets a copy and the original remains for
  // the checks.
  std::vector<i32> invpos(n), renumbered = parent, stack(n);
  etst_velquor_(&n, &root, fson.data(), brothr.data(), invpos.data(), renumbered.data(), stack.data());
  ASSERT_TRUE(is_permutation(invpos));
  // Subtree sizes; a postorder gives every subtree the numbers that end
  // with its root's.
  std::vector<i32> size(n, 1);
  // One ascending pass is enough because a parent has a higher number than its sons: a size is
  // final before it is added upwards.
  for (i32 j = 1; j <= n; ++j)
    if (parent[j - 1] != 0) size[parent[j - 1] - 1] += size[j - 1];
  for (i32 j = 1; j <= n; ++j) {
    // With size s and new number r at ancestor a, the subtree owns r - s + 1 to r. A subtree of 4
    // nodes whose root gets 10 must fill 7 to 10.
    for (i32 a = parent[j - 1]; a != 0; a = parent[a - 1]) {
      EXPECT_LT(invpos[j - 1], invpos[a - 1]);
      EXPECT_GT(invpos[j - 1], invpos[a - 1] - size[a - 1]);
    }
    const i32 p = parent[j - 1];
    // Both the index and the content of the renumbered array are new numbers, while roots keep 0.
    EXPECT_EQ(renumbered[invpos[j - 1] - 1], p == 0 ? 0 : invpos[p - 1]);
  }
}

TEST(TreeByDomains, EqualsTheEliminationTree) {
  // A k x k grid: left half, right half, then the middle column.
  const i32 k = 9;
  const Graph g = grid_graph(k);
  const i32 n = g.n;
  std::vector<i32> perm;
  // With k = 9 the halves are columns 0 to 3 and 5 to 8, 36 vertices each. They take positions 1
  // to 36 and 37 to 72, and the middle column takes 73 to 81, so no edge joins the two halves
  // directly.
  for (i32 side = 0; side < 2; ++side)
    for (i32 r = 0; r < k; ++r)
      for (i32 c = 0; c < k; ++c)
        if ((side == 0 && c < k / 2) || (side == 1 && c > k / 2)) perm.push_back(r * k + c + 1);
  for (i32 r = 0; r < k; ++r) perm.push_back(r * k + k / 2 + 1);
  const std::vector<i32> invp = inverse(perm);
  const i32 half = k * (k / 2);
  struct TableCase {
    std::vector<i32> table;
  };
  // Each table lists inclusive pairs of first and last position. Only some describe independent
  // domains; the others are unsuitable on purpose, and the result must still be the same tree.
  const std::vector<TableCase> tables{{{1, half, half + 1, 2 * half}},  // independent domains
                                      {{1, 2 * half}},                   // both halves as one
                                      {{5, half}},                       // neighbours below the range
                                      {{1, half, half, 2 * half}},       // overlapping
                                      {{0, 3}},                          // outside 1..n
                                      {{half + 1, 2 * half, 1, half}},   // ranges out of order
                                      {{1, half, 7, 6, half + 1, 2 * half}},  // an empty range
                                      {{1, half - 1, half + 1, 2 * half}}};  // a separator between
  const std::vector<i32> ref = etree(g, perm);
  for (const TableCase& t : tables) {
    const i32 parts = static_cast<i32>(t.table.size()) / 2;
    // Prefilled with -1, which is no valid parent, so a position left unset fails the comparison.
    std::vector<i32> parent(n, -1), anc(n);
    etee2_velquor_(&n, &parts, t.table.data(), g.xadj.data(), g.adjncy.data(), perm.data(), invp.data(),
                   parent.data(), anc.data());
    EXPECT_EQ(parent, ref) << t.table[0] << "," << t.table[1];
    // The same tree with the domains side by side on a team.
    std::vector<i32> team_parent(n, -1);
    velquor::etree_by_domains(n, parts, t.table.data(), g.xadj.data(), g.adjncy.data(), perm.data(),
                              invp.data(), team_parent.data(), anc.data(), 3);
    EXPECT_EQ(team_parent, ref) << t.table[0] << "," << t.table[1] << " on a team";
  }
}

TEST(RegroupByPart, RangesComeFirstInTableOrder) {
  const i32 n = 10;
  // Position p holds vertex 11 - p, so the old positions 8 and 9 contribute the vertices 3 and 2
  // at the front.
  std::vector<i32> perm{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  std::vector<i32> invp = inverse(perm), work(n), table{8, 9, 4, 6};
  const i32 parts = 2;
  i32 error = 5;
  prtee_velquor_(&n, &parts, table.data(), perm.data(), invp.data(), work.data(), &error);
  EXPECT_EQ(error, 0);
  // Old positions 8, 9, then 4, 5, 6, then 1, 2, 3, 7, 10.
  EXPECT_EQ(perm, (std::vector<i32>{3, 2, 7, 6, 5, 10, 9, 8, 4, 1}));
  EXPECT_EQ(invp, inverse(perm));
  // The table is rewritten to the new places: two positions become 1 to 2, and three become 3 to
  // 5.
  EXPECT_EQ(table, (std::vector<i32>{1, 2, 3, 5}));
  // Overlapping ranges change nothing.
  const std::vector<i32> perm0 = perm;
  // Both ranges contain position 5, so the table must be refused with perm and the table itself
  // untouched.
  std::vector<i32> bad{1, 5, 5, 6};
  prtee_velquor_(&n, &parts, bad.data(), perm.data(), invp.data(), work.data(), &error);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(perm, perm0);
  EXPECT_EQ(bad, (std::vector<i32>{1, 5, 5, 6}));
}

TEST(ReachableSets, EqualTheColumnStructureOfL) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const Graph g = random_graph(45, 0.06, seed);
    const i32 n = g.n;
    std::vector<i32> perm(n);
    std::iota(perm.begin(), perm.end(), 1);
    std::shuffle(perm.begin(), perm.end(), std::mt19937(seed + 10));
    const std::vector<i32> invp = inverse(perm);
    const auto F = filled(g, perm);
    // The marker is cleared once, before the loop. Each call must hand it back as zeros, or the
    // next x would start with stale marks; the count at the end of the loop body checks this.
    std::vector<i32> marker(n, 0), rch(n), stack(n);
    for (i32 x = 1; x <= n; ++x) {
      i32 nreach = -1;
      reachp_velquor_(&x, g.xadj.data(), g.adjncy.data(), perm.data(), invp.data(), marker.data(), &nreach,
                      rch.data(), stack.data());
      // x and the reached nodes are positions. The set iterates upwards, so the routine has to
      // return its result in ascending order too.
      EXPECT_EQ(std::vector<i32>(rch.begin(), rch.begin() + nreach),
                std::vector<i32>(F[x - 1].begin(), F[x - 1].end()))
          << "seed " << seed << " x " << x;
      EXPECT_EQ(std::count(marker.begin(), marker.end(), 0), n);
    }
  }
}

TEST(ComposePermutations, InvpThroughARenumbering) {
  std::mt19937 gen(11);
  std::vector<i32> perm(20), invp2(20);
  std::iota(perm.begin(), perm.end(), 1);
  std::iota(invp2.begin(), invp2.end(), 1);
  std::shuffle(perm.begin(), perm.end(), gen);
  std::shuffle(invp2.begin(), invp2.end(), gen);
  std::vector<i32> invp = inverse(perm);
  // invp is both input and output, so the old values are needed for the check. A vertex at old
  // position 4 with invp2[3] = 9 must end at position 9, and perm is rebuilt to match.
  const std::vector<i32> invp0 = invp;
  const i32 n = 20;
  invinv_velquor_(&n, invp.data(), invp2.data(), perm.data());
  for (i32 i = 0; i < n; ++i) EXPECT_EQ(invp[i], invp2[invp0[i] - 1]);
  EXPECT_EQ(perm, inverse(invp));
}

// Column counts of an ordering (diagonal included), from the filled graph.
std::vector<i32> column_counts(const Graph& g, const std::vector<i32>& perm) {
  std::vector<i32> c;
  // The sets hold only entries below the diagonal, hence the 1 added. A path of five in natural
  // order gives 2, 2, 2, 2, 1.
  for (const auto& s : filled(g, perm)) c.push_back(static_cast<i32>(s.size()) + 1);
  return c;
}

TEST(TreeRotation, RotatesOnlyWhereTheFillIsKept) {
  const Graph g = path_graph(5);
  const i32 n = 5;
  std::vector<i32> work(4 * n);
  struct Case {
    i32 x;
    bool rotated;
    std::vector<i32> perm;
  };
  // Natural order of a path: struct(4) = {5} is a clique of ancestors,
  // struct(3) = {4} is not closed (struct(4) = {5}); a root never rotates.
  const std::vector<Case> cases{{4, true, {1, 2, 3, 5, 4}}, {3, false, {1, 2, 3, 4, 5}}, {5, false, {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    std::vector<i32> perm{1, 2, 3, 4, 5};
    std::vector<i32> invp = inverse(perm);
    // Tree and counts describe the order before the rotation. They go stale once perm changes, so
    // they are rebuilt for each case.
    const std::vector<i32> parent = etree(g, perm), colcnt = column_counts(g, perm);
    i32 rotated = -1;
    etrotn_velquor_(&n, &c.x, g.xadj.data(), g.adjncy.data(), perm.data(), invp.data(), parent.data(),
                    colcnt.data(), &rotated, work.data());
    EXPECT_EQ(rotated, c.rotated ? 1 : 0) << c.x;
    EXPECT_EQ(perm, c.perm) << c.x;
    EXPECT_EQ(invp, inverse(perm));
  }
  // Triangle 1-2-3 with the path 3-4: struct(1) = {2, 3}; 2 passes, 3 does
  // not (struct(3) = {4}), so the rotation stops below 3: order 2, 1, 3, 4.
  const Graph tri = graph_of(4, {{1, 2}, {1, 3}, {2, 3}, {3, 4}});
  const i32 four = 4, x = 1;
  std::vector<i32> perm{1, 2, 3, 4};
  std::vector<i32> invp = inverse(perm);
  const std::vector<i32> parent = etree(tri, perm), colcnt = column_counts(tri, perm);
  i32 rotated = -1;
  etrotn_velquor_(&four, &x, tri.xadj.data(), tri.adjncy.data(), perm.data(), invp.data(), parent.data(),
                  colcnt.data(), &rotated, work.data());
  EXPECT_EQ(rotated, 1);
  EXPECT_EQ(perm, (std::vector<i32>{2, 1, 3, 4}));
  // In the order 2, 1, 3, 4 the columns hold 2, 1, 1 and 0 entries: the four edges and no new
  // fill.
  EXPECT_EQ(fill_count(tri, perm), 4);
}

TEST(TreeRotation, HeightGoesDownAndTheFillDoesNotGrow) {
  struct Case {
    const char* label;
    Graph g;
    unsigned shuffle_seed;  // 0: natural order
  };
  std::vector<Case> cases;
  cases.push_back({"path31", path_graph(31), 0});
  cases.push_back({"grid6", grid_graph(6), 0});
  cases.push_back({"random", random_graph(50, 0.05, 7), 9});
  for (Case& c : cases) {
    const i32 n = c.g.n;
    std::vector<i32> perm(n);
    std::iota(perm.begin(), perm.end(), 1);
    if (c.shuffle_seed != 0) std::shuffle(perm.begin(), perm.end(), std::mt19937(c.shuffle_seed));
    const i32 h0 = height_of(etree(c.g, perm));
    const long long f0 = fill_count(c.g, perm);
    std::vector<i32> invp = inverse(perm), work(8 * n);
    // One pass, then passes until the height stays.
    std::vector<i32> p1 = perm, q1 = invp;
    i32 h1 = 0;
    petrot_velquor_(&n, c.g.xadj.data(), c.g.adjncy.data(), p1.data(), q1.data(), &h1, work.data());
    EXPECT_LE(h1, h0) << c.label;
    // The reported height is checked against a tree built afresh from the returned order, not
    // taken on trust.
    EXPECT_EQ(h1, height_of(etree(c.g, p1))) << c.label;
    i32 h = 0;
    genhtd_velquor_(&n, c.g.xadj.data(), c.g.adjncy.data(), perm.data(), invp.data(), &h, work.data());
    ASSERT_TRUE(is_permutation(perm)) << c.label;
    EXPECT_EQ(invp, inverse(perm)) << c.label;
    EXPECT_EQ(h, height_of(etree(c.g, perm))) << c.label;
    EXPECT_LE(h, h1) << c.label;
    EXPECT_LE(fill_count(c.g, perm), f0) << c.label;
  }
  // A path in natural order has a chain for its tree; rotations bring it
  // down without any fill.
  Graph path = path_graph(31);
  std::vector<i32> perm(31), work(8 * 31);
  std::iota(perm.begin(), perm.end(), 1);
  std::vector<i32> invp = inverse(perm);
  const i32 n = 31;
  i32 h = 0;
  genhtd_velquor_(&n, path.xadj.data(), path.adjncy.data(), perm.data(), invp.data(), &h, work.data());
  EXPECT_LT(h, 31);
  // A path of 31 vertices has 30 edges, so 30 entries mean that no fill was added.
  EXPECT_EQ(fill_count(path, perm), 30);
}

}  // namespace
