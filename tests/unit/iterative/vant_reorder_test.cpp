// Orderings of the iterative library: the adjacency graph, nested
// dissection (METIS 5, and the library's entry with leaf domains), k-way
// parts, reverse Cuthill-McKee, minimum degree, independent sets, equation
// blocking, block coupling, and the orderings that are not provided.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

class VantReorder : public VantTest {};

// Marks each target position once. The range tests must come before seen is indexed, or a bad
// entry would read outside the vector. n distinct values within 0 to n - 1 leave no gap, so
// nothing further needs checking.
bool is_permutation(const perm* p) {
  std::vector<int> seen(p->n, 0);
  for (uint32_t i = 0; i < p->n; ++i) {
    if (p->p[i] < 0 || static_cast<uint32_t>(p->p[i]) >= p->n || seen[p->p[i]]) return false;
    seen[p->p[i]] = 1;
  }
  return true;
}

/// Bandwidth of P A P^T (p[old] = new) of a general pattern.
int bandwidth(const smat* A, const perm* p) {
  // The largest distance between the new positions of a row and a column that share an entry; a
  // diagonal or empty matrix gives 0.
  int b = 0;
  for (uint32_t i = 0; i < A->m; ++i)
    for (int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) b = std::max(b, std::abs(p->p[i] - p->p[A->ja[k]]));
  return b;
}

/// Entries of the Cholesky factor of P A P^T (symbolic, by elimination on
/// the dense pattern; small matrices only).
long fill(const smat* A, const perm* p) {
  const int n = static_cast<int>(A->m);
  std::vector<std::vector<char>> g(n, std::vector<char>(n, 0));
  for (int i = 0; i < n; ++i)
    for (int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const int a = p->p[i], b = p->p[A->ja[k]];
      // Setting both places symmetrizes an unsymmetric pattern. Diagonal entries are set too but
      // are not counted, since the scan below starts at k + 1.
      g[a][b] = g[b][a] = 1;
    }
  long count = 0;
  for (int k = 0; k < n; ++k) {
    // Eliminating k leaves its later neighbours as the entries of factor column k and joins them
    // pairwise. A star with two leaves shows the effect of order: centre first counts 2 + 1 = 3,
    // because the leaves become joined, while centre last counts 1 + 1 = 2.
    std::vector<int> nb;
    for (int j = k + 1; j < n; ++j)
      if (g[k][j]) nb.push_back(j);
    count += static_cast<long>(nb.size());
    for (int a : nb)
      for (int b : nb) g[a][b] = 1;
  }
  return count;
}

/// A path 0 - 1 - ... - (n-1) in general storage, its nodes shuffled.
Smat shuffled_path(int n, unsigned seed) {
  std::vector<int> label(n);
  std::iota(label.begin(), label.end(), 0);
  std::srand(seed);
  // A Fisher-Yates shuffle: label[v] is the matrix index given to path node v. It reseeds the
  // global rand() state, and the sequence depends on the C library, so tests should not rely on
  // one particular numbering.
  for (int i = n - 1; i > 0; --i) std::swap(label[i], label[std::rand() % (i + 1)]);
  std::vector<Row> rows(n);
  for (int v = 0; v < n; ++v) {
    rows[label[v]].emplace_back(label[v], 2.0);
    if (v > 0) rows[label[v]].emplace_back(label[v - 1], -1.0);
    if (v + 1 < n) rows[label[v]].emplace_back(label[v + 1], -1.0);
  }
  // Random labels put the neighbours in arbitrary column order, so each row is sorted before the
  // matrix is built.
  for (auto& r : rows) std::sort(r.begin(), r.end());
  return make_smat(n, n, 0, rows);
}

TEST_F(VantReorder, AdjacencyGraph) {
  Smat D = make_smat(3, 3, 0, {{{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}});
  // The call allocates both arrays and the caller releases them with free().
  int32_t* xadj = nullptr;
  int32_t* adj = nullptr;
  EXPECT_EQ(smat_build_adjacency(D.get(), &xadj, &adj), 0);
  // Diagonal entries are not edges, so all three nodes have empty neighbour lists.
  EXPECT_EQ(std::vector<int32_t>(xadj, xadj + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  free(xadj);
  free(adj);
  EXPECT_EQ(log().find("missing diagonal"), std::string::npos);
  // An unsymmetric pattern is symmetrized; an empty row is a missing diagonal.
  Smat U = make_smat(3, 3, 0, {{{0, 1.0}, {2, 1.0}}, {}, {{1, 1.0}, {2, 1.0}}});
  // Both pointers refer to freed memory here, so they are cleared before being used again.
  xadj = adj = nullptr;
  EXPECT_EQ(smat_build_adjacency(U.get(), &xadj, &adj), 2);
  EXPECT_EQ(std::vector<int32_t>(xadj, xadj + 4), (std::vector<int32_t>{0, 1, 2, 4}));
  // The stored entries (0,2) and (2,1) become the edges 0-2 and 1-2, listed from both ends: node 0
  // has 2, node 1 has 2, node 2 has 0 and 1.
  EXPECT_EQ(std::vector<int32_t>(adj, adj + 4), (std::vector<int32_t>{2, 2, 0, 1}));
  free(xadj);
  free(adj);
  EXPECT_NE(log().find("WARNING: Matrix has 1 missing diagonal elements."), std::string::npos);
  // Symmetric storage gives the full graph.
  Smat S = make_smat(3, 3, 1, {{{0, 1.0}, {2, 1.0}}, {{1, 1.0}}, {{2, 1.0}}});
  xadj = adj = nullptr;
  EXPECT_EQ(smat_build_adjacency(S.get(), &xadj, &adj), 1);
  // The edge 0-2 is stored once but counted at both ends, which gives degrees 1, 0 and 1.
  EXPECT_EQ(std::vector<int32_t>(xadj, xadj + 4), (std::vector<int32_t>{0, 1, 1, 2}));
  free(xadj);
  free(adj);
}

TEST_F(VantReorder, FillReducingOrderingsReduceFill) {
  Smat A = laplacian_2d(12);
  Perm id = make_perm(std::vector<int32_t>(144));
  smat_reordering_identity(A.get(), id.get());
  // The fill of the unpermuted grid is the yardstick; each ordering has to stay below three
  // quarters of it.
  const long natural = fill(A.get(), id.get());
  using Fn = int (*)(const smat*, perm*);
  const std::pair<const char*, Fn> orderings[] = {
      {"metis", smat_reordering_metis}, {"amd", smat_reordering_amd}};
  for (const auto& [name, fn] : orderings) {
    Perm p(perm_new(144));
    EXPECT_EQ(fn(A.get(), p.get()), 1) << name;
    ASSERT_TRUE(is_permutation(p.get())) << name;
    EXPECT_LT(fill(A.get(), p.get()), natural * 3 / 4) << name;
  }
  // A dense row and column (degree above n/10): the prune factor 200.
  vant_debug_set_level(2);
  std::vector<Row> rows(40);
  for (int i = 0; i < 40; ++i) {
    // Couples node 0 to each other node, storing the entry in both triangles.
    if (i > 0) rows[0].emplace_back(i, 1.0), rows[i].emplace_back(0, 1.0);
    rows[i].emplace_back(i, 4.0);
    // Row 1 is left out because its left neighbour is node 0, which the coupling above has already
    // entered; a second entry would be a duplicate. The next condition skips row 0 for the same
    // reason.
    if (i > 1) rows[i].emplace_back(i - 1, -1.0);
    if (i > 0 && i + 1 < 40) rows[i].emplace_back(i + 1, -1.0);
  }
  for (auto& r : rows) std::sort(r.begin(), r.end());
  Smat arrow = make_smat(40, 40, 0, rows);
  Perm p(perm_new(40));
  EXPECT_EQ(smat_reordering_metis(arrow.get(), p.get()), 1);
  EXPECT_TRUE(is_permutation(p.get()));
  EXPECT_NE(log().find("Calling METIS (libvelquor, 20.0*afg) ..."), std::string::npos);
  // Minimum degree orders the dense node among the last two: no fill at all.
  Perm q(perm_new(40));
  smat_reordering_amd(arrow.get(), q.get());
  EXPECT_GE(q->p[0], 38);
  // 39 couplings to the dense node plus 38 links between neighbours in the chain are exactly the
  // couplings of the matrix, so elimination added none.
  EXPECT_EQ(fill(arrow.get(), q.get()), 39 + 38);
}

TEST_F(VantReorder, NestedDissectionWithLeafDomains) {
  Smat A = laplacian_2d(40);
  for (const uint32_t room : {2u, 6u, 8u}) {  // 1, 3 (rounded down to 2) and 4 threads
    Perm p(perm_new(A->n));
    // The size of dd is the room offered on entry; after the call dd->n is the number of entries
    // in use, two for each domain.
    Perm dd(perm_new(room));
    ASSERT_EQ(smat_reordering_metis_ddist(A.get(), p.get(), dd.get()), 1) << room;
    EXPECT_TRUE(is_permutation(p.get()));
    ASSERT_GE(dd->n, 2u);
    ASSERT_LE(dd->n, room);
    EXPECT_EQ(dd->n % 2, 0u);
    // Each pair holds the first and last new position of a domain, both inclusive. Domains must
    // not overlap and come in ascending order.
    for (uint32_t k = 0; k < dd->n; k += 2) {
      EXPECT_LE(dd->p[k], dd->p[k + 1]);
      EXPECT_LT(dd->p[k + 1], static_cast<int32_t>(A->n));
      if (k > 0) EXPECT_GT(dd->p[k], dd->p[k - 1]);
    }
    // No edge joins two leaf domains.
    std::vector<int> domain(A->n, -1);
    // Positions outside each of the ranges keep -1. They belong to separators, which may touch
    // several domains, so the edge check below skips them.
    for (uint32_t k = 0; k < dd->n; k += 2)
      for (int32_t t = dd->p[k]; t <= dd->p[k + 1]; ++t) domain[t] = static_cast<int>(k / 2);
    for (uint32_t i = 0; i < A->m; ++i)
      for (int32_t e = A->ia[i]; e < A->ia[i + 1]; ++e) {
        const int a = domain[p->p[i]], b = domain[p->p[A->ja[e]]];
        if (a >= 0 && b >= 0) EXPECT_EQ(a, b);
      }
  }
  Perm p(perm_new(A->n));
  Perm odd(perm_new(3));
  EXPECT_EQ(smat_reordering_metis_ddist(A.get(), p.get(), odd.get()), 0);  // "(ddist->n & 1) == 0"
}

TEST_F(VantReorder, KwayPartsListVerticesPartByPart) {
  Smat A = laplacian_2d(10);
  Perm p(perm_new(100));
  // Four parts need five offsets: part j occupies start[j] up to but not including start[j + 1],
  // and the last offset is the vertex count.
  int32_t start[5] = {-1, -1, -1, -1, -1};
  ASSERT_EQ(smat_reordering_metis_PartGraphKway(A.get(), p.get(), 4, start), 1);
  EXPECT_EQ(start[0], 0);
  EXPECT_EQ(start[4], 100);
  for (int j = 0; j < 4; ++j) {
    EXPECT_GT(start[j + 1], start[j]);
    // Read by position, unlike p[old] = new elsewhere: p[k] is the vertex listed at k, and
    // vertices ascend within a part.
    for (int32_t k = start[j] + 1; k < start[j + 1]; ++k) EXPECT_LT(p->p[k - 1], p->p[k]);
  }
  EXPECT_TRUE(is_permutation(p.get()));
  EXPECT_NE(log().find("METIS PartGraphKway edge cut"), std::string::npos);
}

TEST_F(VantReorder, ReverseCuthillMcKeeRestoresAPath) {
  Smat A = shuffled_path(30, 9);
  Perm id(perm_new(30));
  smat_reordering_identity(A.get(), id.get());
  // Makes sure the shuffle really destroyed the path order; otherwise the bandwidth check below
  // would prove nothing.
  ASSERT_GT(bandwidth(A.get(), id.get()), 1);
  Perm p(perm_new(30));
  ASSERT_EQ(smat_reordering_rcm(A.get(), p.get()), 1);
  EXPECT_TRUE(is_permutation(p.get()));
  EXPECT_EQ(bandwidth(A.get(), p.get()), 1);
  Smat L = laplacian_2d(8);
  Perm q(perm_new(64));
  smat_reordering_rcm(L.get(), q.get());
  EXPECT_LE(bandwidth(L.get(), q.get()), 9);
}

TEST_F(VantReorder, IndependentSets) {
  // The path 0-1-2-3-4: 0, 2, 4 first, then 1, 3.
  Smat P = make_smat(5, 5, 0,
                     {{{0, 2.0}, {1, -1.0}}, {{0, -1.0}, {1, 2.0}, {2, -1.0}}, {{1, -1.0}, {2, 2.0}, {3, -1.0}},
                      {{2, -1.0}, {3, 2.0}, {4, -1.0}}, {{3, -1.0}, {4, 2.0}}});
  Perm g(perm_new(5));
  EXPECT_EQ(smat_reordering_indset_greedy(P.get(), g.get()), 2);
  // Node 0 is taken and excludes 1, then 2 excludes 3, then 4 is taken. The set gets positions 0,
  // 1, 2 and the excluded nodes follow, so 1 maps to 3 and 3 to 4. The return value 2 is the
  // number excluded.
  EXPECT_EQ(entries(g.get()), (std::vector<int32_t>{0, 3, 1, 4, 2}));
  // Blocks of one node are the greedy set.
  Perm b(perm_new(5));
  EXPECT_EQ(smat_reordering_block_indset(P.get(), b.get(), 1), 2);
  EXPECT_EQ(entries(b.get()), entries(g.get()));
  // Blocks of two: {0, 1}, then 2 excluded, {3, 4}.
  Perm b2(perm_new(5));
  EXPECT_EQ(smat_reordering_block_indset(P.get(), b2.get(), 2), 1);
  // The blocks fill positions 0 to 3 and the one excluded node, 2, goes to the end at position 4.
  EXPECT_EQ(entries(b2.get()), (std::vector<int32_t>{0, 1, 4, 2, 3}));
  // An isolated node forms a block of its own.
  Smat I = make_smat(3, 3, 0, {{{0, 1.0}, {2, 1.0}}, {{1, 1.0}}, {{0, 1.0}, {2, 1.0}}});
  Perm bi(perm_new(3));
  EXPECT_EQ(smat_reordering_block_indset(I.get(), bi.get(), 3), 0);
  // Nodes 0 and 2 are linked and form the first block, smaller than the permitted 3. Node 1
  // follows at position 2, and nothing is excluded.
  EXPECT_EQ(entries(bi.get()), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(smat_reordering_block_indset(I.get(), bi.get(), 101), -1);
  EXPECT_EQ(smat_reordering_indset_decreasing(I.get(), bi.get()), -1);
}

TEST_F(VantReorder, EquationAndBlockCouplingOrders) {
  Smat M = make_smat(7, 7, 0, {{{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}}, {{4, 1.0}}, {{5, 1.0}}, {{6, 1.0}}});
  Perm p(perm_new(7));
  smat_reordering_equations(M.get(), p.get(), 2);
  // Seven unknowns with two equations make three full pairs. Even indices go to 0, 1, 2 and odd
  // ones to 3, 4, 5; the incomplete remainder, unknown 6, keeps its place.
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{0, 3, 1, 4, 2, 5, 6}));
  const int32_t order[2] = {1, 0};
  smat_reordering_equations_expl(M.get(), p.get(), 2, order);
  // The explicit order puts equation 1 first, so the two groups of three swap places and unknown 6
  // again stays last.
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{3, 0, 4, 1, 5, 2, 6}));

  // Blocks {0, 1} and {2, 3}: row 0 couples strongly to column 3, so 3 moves
  // into block 0 behind 0 and 1.
  Smat C = make_smat(4, 4, 0,
                     {{{0, 1.0}, {3, 5.0}}, {{1, 1.0}, {2, 0.1}}, {{2, 1.0}}, {{0, 5.0}, {3, 1.0}}});
  const int32_t sizes[2] = {2, 2};
  int32_t* counts = nullptr;
  Perm q(perm_new(4));
  // With threshold 1.0 the coupling 5.0 between 0 and 3 moves a variable, while the 0.1 between 1
  // and 2 does not. The counts array is allocated by the call and freed by the caller.
  smat_reordering_block_coupling(C.get(), 2, sizes, &counts, q.get(), 1.0);
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 1);
  free(counts);
  // Variable 3 takes position 2 behind 0 and 1, which pushes variable 2 to position 3.
  EXPECT_EQ(entries(q.get()), (std::vector<int32_t>{0, 1, 3, 2}));
  EXPECT_NE(log().find("block 0: 3"), std::string::npos);

  // Three blocks by block norms: a variable of block 2 coupled strongly to
  // block 1 moves to block 1.
  Smat B = make_smat(3, 3, 0, {{{0, 1.0}}, {{1, 1.0}, {2, 3.0}}, {{1, 3.0}, {2, 1.0}}});
  const int32_t s3[3] = {1, 1, 1};
  counts = nullptr;
  Perm r(perm_new(3));
  smat_reordering_blocknorm_coupling(B.get(), 3, s3, &counts, r.get(), 2.0, 0.0, 0.0);
  ASSERT_NE(counts, nullptr);
  // The first pass claims 2 for block 0, the second for block 1.
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 3), (std::vector<int32_t>{1, 2, 0}));
  free(counts);
  EXPECT_EQ(entries(r.get()), (std::vector<int32_t>{0, 1, 2}));
  // Cleared again so that the refused call can be seen to have left it untouched.
  counts = nullptr;
  smat_reordering_blocknorm_coupling(B.get(), 2, s3, &counts, r.get(), 2.0, 0.0, 0.0);
  EXPECT_EQ(counts, nullptr);  // "num_blocks == 3"
}

TEST_F(VantReorder, IdentityAndTheOrderingsThatAreNotProvided) {
  Smat A = laplacian_2d(2);
  Perm p(perm_new(4));
  EXPECT_EQ(smat_reordering_identity(A.get(), p.get()), 1);
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{0, 1, 2, 3}));
  Perm wrong(perm_new(3));
  std::string err = err_of([&] { EXPECT_EQ(smat_reordering_identity(A.get(), wrong.get()), 0); });
  EXPECT_NE(err.find("A->m == perm->n"), std::string::npos);
  // 7 is no valid position among four, so any entry written by the refused orderings below would
  // show.
  perm_set(p.get(), 7);
  EXPECT_EQ(smat_reordering_mc13(A.get(), p.get()), 0);
  EXPECT_EQ(smat_reordering_metis_partinf(A.get(), p.get()), 0);
  EXPECT_EQ(smat_reordering_metis_partinf2(A.get(), p.get()), 0);
  Vec r(vec_new(4)), c(vec_new(4));
  smat_unsym_reordering_mc64(A.get(), p.get(), r.get(), c.get());
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{7, 7, 7, 7}));
  const std::string text = log();
  for (const char* msg : {"ERROR: MC13 reordering not available!", "ERROR: MC64 reordering not available!",
                          "ERROR: metis_partinf not available.", "ERROR: metis_partinf2 not available."})
    EXPECT_NE(text.find(msg), std::string::npos) << msg;
  // The style names are looked up by number, so this position must not shift.
  EXPECT_STREQ(vant_preorder_style_names[3], "Metis + 2x2 Matching + Scaling");
}

}  // namespace
