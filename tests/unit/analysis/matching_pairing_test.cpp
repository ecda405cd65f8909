// Symmetric 1x1/2x2 pairing, the ordering of the compressed graph, the
// constraint-block matching and the padded 2x2 matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "sparse/bitvec.hpp"
#include "analysis/matching_stage.hpp"
#include "analysis/mpssym.hpp"
#include "sparse/padded.hpp"
#include "sparse/smat.hpp"

namespace {

/// Symmetric matrix: upper triangle, diagonal first, 0-based.
struct Upper {
  int n = 0;
  // Row i occupies ja[ia[i]] up to but not including ja[ia[i + 1]], with columns ascending, so
  // a[ia[i]] is its diagonal value; the scaling test reads it that way.
  std::vector<int> ia, ja;
  std::vector<double> a;
  VANTVELQ_smat record() {
    // The record borrows the vectors' storage, so it must not outlive this object or a resize of
    // its vectors.
    return VANTVELQ_smat{n, n, static_cast<std::uint32_t>(ja.size()), 1, 0, ia.data(), ja.data(), a.data(), nullptr};
  }
};

/// From (i, j, value) with i <= j; every diagonal gets an entry (value 0
/// unless given).
Upper upper(int n, const std::vector<std::tuple<int, int, double>>& entries) {
  std::vector<std::map<int, double>> rows(static_cast<std::size_t>(n));
  // Seeding the diagonal keeps every row non-empty; as all other columns of row i exceed i, the
  // sorted map puts it in front.
  for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)][i] = 0.0;
  // A lower entry is folded onto its upper position, and a repeated position overwrites instead of
  // summing: {1, 1, 5.0} replaces the seeded zero.
  for (const auto& [i, j, v] : entries) rows[static_cast<std::size_t>(std::min(i, j))][std::max(i, j)] = v;
  Upper u;
  u.n = n;
  u.ia.push_back(0);
  for (const auto& r : rows) {
    for (const auto& [j, v] : r) {
      u.ja.push_back(j);
      u.a.push_back(v);
    }
    u.ia.push_back(static_cast<int>(u.ja.size()));
  }
  return u;
}

struct Pairing {
  std::vector<int> order;  // final position -> unknown
  std::vector<int> bits;   // 1: 1x1 pivot
  // Domain d covers positions ddist[2d] to ddist[2d + 1], both inclusive; words the call leaves
  // alone stay at -9, which is no position.
  std::vector<int> ddist;
  std::vector<int> marks;
  int domains = 0;
};

// The call overwrites its matching argument with the final order, so the vector is taken by value
// and the caller's stays intact. Ordering 0 is minimum degree and 2 is nested dissection in the
// tests below.
Pairing pair(Upper& A, std::vector<int> matching, int ordering, int partitions = 1, int requested = 1) {
  const int n = A.n;
  Pairing p;
  VANTVELQ_bitvec* bits = VANTVELQ_bitvec_new(static_cast<unsigned>(n));
  p.ddist.assign(static_cast<std::size_t>(velquor::domain_list_room(requested)), -9);
  // The non-zero fill lets a test that expects zeros prove that the call wrote all n + 2 marks.
  p.marks.assign(static_cast<std::size_t>(n) + 2, 7);
  int variant = 0;
  EXPECT_EQ(VANTVELQ_mps_sym_velquor(n, A.ia.data(), A.ja.data(), A.a.data(), ordering, &requested, matching.data(), bits,
                                     &p.domains, p.ddist.data(), &variant, &partitions, p.marks.data()),
            1);
  p.order = matching;
  for (int k = 0; k < n; ++k) p.bits.push_back(VANTVELQ_bitvec_is_set(bits, static_cast<unsigned>(k)));
  VANTVELQ_bitvec_free(bits);
  return p;
}

// Sorting a private copy puts value i at index i exactly when 0 to n - 1 each occur once; a
// duplicate or an out-of-range value breaks this. An empty vector passes.
bool is_perm(std::vector<int> p) {
  std::sort(p.begin(), p.end());
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] != static_cast<int>(i)) return false;
  return true;
}

/// Positions of 2x2 pairs: consecutive clear bits, starting at even offsets
/// from any run of 1x1s; returns the unordered unknown pairs.
std::set<std::pair<int, int>> pairs_of(const Pairing& p) {
  std::set<std::pair<int, int>> out;
  for (std::size_t f = 0; f < p.bits.size(); ++f) {
    if (p.bits[f]) continue;
    EXPECT_LT(f + 1, p.bits.size());
    EXPECT_EQ(p.bits[f + 1], 0) << "lone pair member at " << f;
    out.insert(std::minmax(p.order[f], p.order[f + 1]));
    // Skipping the second member splits a longer clear run into twos: bits {0, 0, 0, 0} give
    // positions (0, 1) and (2, 3), not (1, 2).
    ++f;
  }
  return out;
}

// With every unknown matched to itself, the compressed graph has one node per unknown, so its
// ordering must equal a direct minimum degree ordering of A.
TEST(MatchingPairing, IdentityMatchingKeepsEveryPivotAndOrdersTheMatrixItself) {
  // A 12-node path with a few chords.
  std::vector<std::tuple<int, int, double>> e;
  for (int i = 0; i < 12; ++i) e.emplace_back(i, i, 2.0);
  for (int i = 0; i + 1 < 12; ++i) e.emplace_back(i, i + 1, -1.0);
  e.emplace_back(0, 7, 0.5);
  e.emplace_back(3, 11, 0.5);
  Upper A = upper(12, e);
  std::vector<int> id(12);
  std::iota(id.begin(), id.end(), 0);
  const Pairing p = pair(A, id, 0);
  EXPECT_TRUE(std::all_of(p.bits.begin(), p.bits.end(), [](int b) { return b == 1; }));
  // Same as ordering A directly by minimum degree.
  VANTVELQ_smat R = A.record();
  std::vector<int> pos(12);
  VANTVELQ_perm rec{12, pos.data()};
  VANTVELQ_smat_reordering_gepmmd(&R, &rec);
  std::vector<int> expect(12);
  // The reordering returns unknown -> position while Pairing::order holds position -> unknown, so
  // the permutation is inverted before the comparison.
  for (int i = 0; i < 12; ++i) expect[static_cast<std::size_t>(pos[static_cast<std::size_t>(i)])] = i;
  EXPECT_EQ(p.order, expect);
  EXPECT_EQ(p.domains, 1);
  EXPECT_EQ(std::vector<int>(p.ddist.begin(), p.ddist.begin() + 4), (std::vector<int>{0, 11, 12, 12}));
}

// The outcome follows the two diagonals relative to each other, not their absolute size: 1e-8
// against 3.0, a ratio near 3e-9, is paired, while 2e-8 against -2e-8 has ratio 1 in magnitude and
// splits, although both are tiny beside the coupling of 1.0.
TEST(MatchingPairing, TwoCycleSplitsByTheDiagonalTest) {
  struct Case {
    double d0, d1;
    bool paired;
  };
  const Case cases[] = {{2.0, -3.0, false}, {0.0, 3.0, true}, {1e-8, 3.0, true}, {2e-8, -2e-8, false}};
  for (const auto& c : cases) {
    // Unknown 1 is a fixed point, (0 2) the 2-cycle.
    Upper A = upper(3, {{0, 0, c.d0}, {0, 2, 1.0}, {1, 1, 5.0}, {2, 2, c.d1}, {1, 2, 0.5}});
    // Entry k of the matching names the partner of k, so {2, 1, 0} swaps 0 and 2 and leaves 1 on
    // its diagonal.
    const Pairing p = pair(A, {2, 1, 0}, 0);
    ASSERT_TRUE(is_perm(p.order));
    const auto pairs = pairs_of(p);
    if (c.paired) {
      EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{0, 2}})) << c.d0;
    } else {
      EXPECT_TRUE(pairs.empty()) << c.d0;
    }
  }
}

TEST(MatchingPairing, OddCycleLeavesItsFirstMemberAlone) {
  // 3-cycle 0 -> 1 -> 2 -> 0 and a zero diagonal at 2: 0 becomes a 1x1
  // pivot, (1, 2) a pair.
  Upper A = upper(4, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 2, 1.0}, {0, 2, 1.0}, {1, 1, 4.0}, {3, 3, 1.0}, {2, 3, 1.0}});
  // Entry k holds the predecessor of k in the cycle: matching[1] = 0, matching[2] = 1, matching[0]
  // = 2. The zero that upper() seeds for unknown 2 stands against 4.0 for unknown 1, so the two
  // stay paired, like 0.0 against 3.0 above.
  const Pairing p = pair(A, {2, 0, 1, 3}, 0);
  ASSERT_TRUE(is_perm(p.order));
  EXPECT_EQ(pairs_of(p), (std::set<std::pair<int, int>>{{1, 2}}));
}

TEST(MatchingPairing, SmallCompressedGraphUnderNestedDissectionIsOneDomainInExpandedNumbering) {
  // Five unknowns, one pair (3 4): four compressed nodes.  The domain must
  // end at the last expanded position n-1 = 4, not at node 3.
  Upper A = upper(5, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 0.0}, {4, 4, 0.0}, {3, 4, 1.0}, {0, 3, 1.0}, {2, 4, 1.0}});
  const Pairing p = pair(A, {0, 1, 2, 4, 3}, 2);
  EXPECT_EQ(p.order, (std::vector<int>{0, 1, 2, 3, 4}));  // identity order of the nodes
  EXPECT_EQ(p.domains, 1);
  EXPECT_EQ(p.ddist[0], 0);
  EXPECT_EQ(p.ddist[1], 4);
  EXPECT_EQ(p.bits, (std::vector<int>{1, 1, 1, 0, 0}));
}

TEST(MatchingPairing, NestedDissectionOfALargerGraphGivesOrderedDomainRanges) {
  // 2D grid 12 x 12 with every fourth unknown paired with its right
  // neighbour through a zero diagonal.
  const int g = 12, n = g * g;
  std::vector<std::tuple<int, int, double>> e;
  std::vector<int> matching(n);
  std::iota(matching.begin(), matching.end(), 0);
  for (int i = 0; i < n; ++i) {
    // A grid row holds 12 unknowns, so pairs start at columns 0, 4 and 8 and stay within the row:
    // 3 pairs in each of 12 rows, 36 = n / 4 in all.
    const bool pair_start = i % 4 == 0 && (i % g) + 1 < g;
    e.emplace_back(i, i, pair_start ? 0.0 : 4.0);
    if ((i % g) + 1 < g) e.emplace_back(i, i + 1, -1.0);
    if (i + g < n) e.emplace_back(i, i + g, -1.0);
    // i + 1 never starts a pair itself, so each swap acts on untouched identity entries and yields
    // a plain 2-cycle.
    if (pair_start) std::swap(matching[static_cast<std::size_t>(i)], matching[static_cast<std::size_t>(i) + 1]);
  }
  Upper A = upper(n, e);
  const Pairing p = pair(A, matching, 2, 1, 4);
  ASSERT_TRUE(is_perm(p.order));
  EXPECT_EQ(pairs_of(p).size(), static_cast<std::size_t>(n / 4));
  ASSERT_GE(p.domains, 1);
  int prev_last = -1;
  for (int d = 0; d < p.domains; ++d) {
    const int first = p.ddist[static_cast<std::size_t>(2 * d)], last = p.ddist[static_cast<std::size_t>(2 * d + 1)];
    // Ranges must ascend without overlap; positions between them may belong to no domain.
    EXPECT_GT(first, prev_last);
    EXPECT_LE(first, last);
    EXPECT_LT(last, n);
    // A domain never cuts a pair.
    if (first > 0) EXPECT_TRUE(p.bits[static_cast<std::size_t>(first)] == 1 || p.bits[static_cast<std::size_t>(first) - 1] == 1 ||
                               pairs_of(p).count(std::minmax(p.order[static_cast<std::size_t>(first)], p.order[static_cast<std::size_t>(first) + 1])) == 1);
    prev_last = last;
  }
  // One partition: no separator marks.
  EXPECT_TRUE(std::all_of(p.marks.begin(), p.marks.end(), [](int m) { return m == 0; }));
}

TEST(MatchingPairing, UncompletedPairingVariantDoesNotStopTheProcess) {
  VANTVELQ_perm* p = VANTVELQ_put_zero_1x1s_to_end(4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<int>(p->p, p->p + 4), (std::vector<int>{0, 1, 2, 3}));
  VANTVELQ_perm_free(p);
}

// ---------------------------------------------------------- constraints

/// KKT matrix [H B^T; B 0]: H tridiagonal (nh), constraint t couples
/// unknowns 2t and 2t+1.
Upper kkt(int nh, int nc, double diag = 4.0) {
  std::vector<std::tuple<int, int, double>> e;
  for (int i = 0; i < nh; ++i) {
    e.emplace_back(i, i, diag + 0.1 * i);
    if (i + 1 < nh) e.emplace_back(i, i + 1, -1.0);
  }
  for (int t = 0; t < nc; ++t) {
    // Both coupled unknowns must lie in H, so 2 * nc may not exceed nh. With nh = 8, constraint 1
    // is unknown 9 and couples unknowns 2 and 3 with values 2.0 and 0.5. Its diagonal is not
    // listed, so upper() stores a zero there.
    e.emplace_back(2 * t, nh + t, 1.0 + t);
    e.emplace_back(2 * t + 1, nh + t, 0.5);
  }
  return upper(nh + nc, e);
}

// kkt(8, 3) has its zero diagonals at rows 8 to 10, which gives 3. A lone one is reported as 0,
// not 1, so a result of 0 does not prove that no such row exists.
TEST(MatchingConstraints, TrailingZeroDiagonalRowsAreDetected) {
  Upper A = kkt(8, 3);
  VANTVELQ_smat R = A.record();
  EXPECT_EQ(VANTVELQ_smat_guess_constraint_size(&R), 3);
  // Only the last row is a constraint: the scan stops before it.
  Upper B = kkt(8, 1);
  VANTVELQ_smat S = B.record();
  EXPECT_EQ(VANTVELQ_smat_guess_constraint_size(&S), 0);
}

// Constraint t is row 8 + t; perm must send it to 2t or 2t + 1 and send that unknown back, so that
// the two can form a 2x2 pair.
TEST(MatchingConstraints, EachConstraintIsMatchedToAnUnknownItCouples) {
  Upper A = kkt(8, 3);
  const int n = A.n;
  std::vector<int> perm(static_cast<std::size_t>(n));
  std::vector<double> col(static_cast<std::size_t>(n)), row(static_cast<std::size_t>(n));
  ASSERT_EQ(velquor::constraint_block_matching(n, A.ia.data(), A.ja.data(), A.a.data(), perm.data(), col.data(), row.data()), 0);
  ASSERT_TRUE(is_perm(perm));
  for (int t = 0; t < 3; ++t) {
    const int j = perm[static_cast<std::size_t>(8 + t)];
    EXPECT_TRUE(j == 2 * t || j == 2 * t + 1) << t;
    EXPECT_EQ(perm[static_cast<std::size_t>(j)], 8 + t);  // a 2-cycle
  }
  EXPECT_EQ(col, row);
}

TEST(MatchingConstraints, WithoutConstraintsTheScalingIsTheInverseRootOfTheDiagonal) {
  Upper A = upper(3, {{0, 0, 4.0}, {1, 1, 0.25}, {2, 2, -9.0}, {0, 2, 1.0}});
  std::vector<int> perm(3);
  std::vector<double> col(3), row(3);
  ASSERT_EQ(velquor::constraint_block_matching(3, A.ia.data(), A.ja.data(), A.a.data(), perm.data(), col.data(), row.data()), 0);
  EXPECT_EQ(perm, (std::vector<int>{0, 1, 2}));
  for (int j = 0; j < 3; ++j) {
    // The factors are logarithms: 4.0 gives -0.5 * log 4 = log(1/2), 0.25 gives log 2, and -9.0
    // enters by magnitude as log(1/3). The off-diagonal 1.0 has no effect.
    EXPECT_DOUBLE_EQ(col[static_cast<std::size_t>(j)], -0.5 * std::log(std::fabs(A.a[static_cast<std::size_t>(A.ia[static_cast<std::size_t>(j)])])));
    EXPECT_EQ(row[static_cast<std::size_t>(j)], col[static_cast<std::size_t>(j)]);
  }
}

// ---------------------------------------------------------- padded matrix

using Pattern = std::set<std::pair<int, int>>;  // upper entries (i <= j)

// base is subtracted from row starts and columns alike, so 0-based and 1-based records become
// comparable. A set hides an entry stored twice, so a test for duplicates must also check nnz.
Pattern pattern_of(const VANTVELQ_smat* P, int base) {
  Pattern s;
  for (int i = 0; i < P->m; ++i)
    for (int k = P->ia[i] - base; k < P->ia[i + 1] - base; ++k) s.insert({i, P->ja[k] - base});
  return s;
}

/// The padding rule written with sets: pairs in position order; for each,
/// every neighbour (both triangles, with padding so far) of one member is
/// made a neighbour of the other.
Pattern reference_padding(const Upper& A, const std::vector<int>& order, const std::vector<int>& bits) {
  const int n = A.n;
  std::vector<std::set<int>> nb(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int k = A.ia[static_cast<std::size_t>(i)]; k < A.ia[static_cast<std::size_t>(i) + 1]; ++k) {
      const int j = A.ja[static_cast<std::size_t>(k)];
      // The diagonal makes every unknown its own neighbour, which is how a missing coupling
      // appears: with sets {0, 2} and {1, 2} for the pair (0, 1), 0 is absent from the second, so
      // 1 gains 0 and 0 gains 1.
      nb[static_cast<std::size_t>(i)].insert(j);
      nb[static_cast<std::size_t>(j)].insert(i);
    }
  for (int p = 0; p + 1 < n; ++p) {
    if (bits[static_cast<std::size_t>(p)]) continue;
    const int x = order[static_cast<std::size_t>(p)], y = order[static_cast<std::size_t>(p) + 1];
    // Copies are compared because the loops below insert into the live sets. Each member is
    // measured against the other's neighbours as they stood before this pair, while later pairs
    // see the new padding.
    const std::set<int> nx = nb[static_cast<std::size_t>(x)], ny = nb[static_cast<std::size_t>(y)];
    for (int c : nx)
      if (!ny.count(c)) {
        nb[static_cast<std::size_t>(y)].insert(c);
        nb[static_cast<std::size_t>(c)].insert(y);
      }
    for (int c : ny)
      if (!nx.count(c)) {
        nb[static_cast<std::size_t>(x)].insert(c);
        nb[static_cast<std::size_t>(c)].insert(x);
      }
    ++p;
  }
  Pattern s;
  for (int i = 0; i < n; ++i)
    for (int j : nb[static_cast<std::size_t>(i)])
      if (j >= i) s.insert({i, j});
  return s;
}

struct Padded {
  VANTVELQ_smat* P = nullptr;
  std::vector<int> map;
  ~Padded() {
    if (P != nullptr) VANTVELQ_smat_free(P);
  }
};

void build(Upper& A, std::vector<int> order, const std::vector<int>& bits, Padded& out) {
  const int n = A.n;
  VANTVELQ_bitvec* bv = VANTVELQ_bitvec_new(static_cast<unsigned>(n));
  for (int k = 0; k < n; ++k)
    if (bits[static_cast<std::size_t>(k)]) VANTVELQ_bitvec_set(bv, static_cast<unsigned>(k));
  VANTVELQ_perm ord{static_cast<unsigned>(n), order.data()};
  // -1 fails the lower bound in expect_map, so an entry the call leaves unmapped is caught.
  out.map.assign(A.ja.size(), -1);
  VANTVELQ_perm map{static_cast<unsigned>(A.ja.size()), out.map.data()};
  VANTVELQ_smat R = A.record();
  out.P = VANTVELQ_build_padded_2x2_mat(&R, &ord, bv, &map);
  // The call uses up the bit vector: every position reads as 1x1 afterwards, so pairing
  // information needed later must be saved before the call.
  for (int k = 0; k < n; ++k) EXPECT_EQ(VANTVELQ_bitvec_is_set(bv, static_cast<unsigned>(k)), 1);
  VANTVELQ_bitvec_free(bv);
}

void expect_map(const Upper& A, const Padded& p) {
  for (int i = 0; i < A.n; ++i)
    for (int k = A.ia[static_cast<std::size_t>(i)]; k < A.ia[static_cast<std::size_t>(i) + 1]; ++k) {
      // Entry k of A must land in the same row of P and on the same column. The bounds are
      // asserted before pos indexes ja; a failed ASSERT leaves this helper only, not the calling
      // test.
      const int pos = p.map[static_cast<std::size_t>(k)];
      ASSERT_GE(pos, p.P->ia[i]);
      ASSERT_LT(pos, p.P->ia[i + 1]);
      EXPECT_EQ(p.P->ja[pos], A.ja[static_cast<std::size_t>(k)]);
    }
}

TEST(MatchingPadded, NoPairsKeepsThePattern) {
  Upper A = kkt(6, 2);
  Padded p;
  build(A, {0, 1, 2, 3, 4, 5, 6, 7}, std::vector<int>(8, 1), p);
  ASSERT_NE(p.P, nullptr);
  EXPECT_EQ(std::vector<int>(p.P->ja, p.P->ja + p.P->nnz), A.ja);
  std::vector<int> id(A.ja.size());
  std::iota(id.begin(), id.end(), 0);
  EXPECT_EQ(p.map, id);
}

TEST(MatchingPadded, PairsGetEqualStructureAndTheirCoupling) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, double>> entries;
    Pattern added;
  };
  const Case cases[] = {
      // Pair (0, 1), coupling stored, same neighbour 2: nothing to add.
      {"equal", {{0, 1, 1.0}, {0, 2, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}}, {}},
      // Coupling stored, 0 sees 2 and 1 sees 3: each gets the other's.
      {"neighbours differ", {{0, 1, 1.0}, {0, 2, 1.0}, {1, 3, 1.0}}, {{0, 3}, {1, 2}}},
      // Coupling missing: it is added.
      {"coupling missing", {{0, 2, 1.0}, {1, 2, 1.0}}, {{0, 1}}},
  };
  for (const auto& c : cases) {
    Upper A = upper(4, c.entries);
    Padded p;
    build(A, {0, 1, 2, 3}, {0, 0, 1, 1}, p);
    ASSERT_NE(p.P, nullptr) << c.name;
    VANTVELQ_smat R = A.record();
    Pattern expect = pattern_of(&R, 0);
    expect.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(pattern_of(p.P, 0), expect) << c.name;
    expect_map(A, p);
  }
}

TEST(MatchingPadded, ColumnPaddedByTwoPairsIsStoredOnce) {
  // Column 4 neighbours 0 and 2 only; pairs (0 1) and (2 3) both pad it.
  Upper A = upper(5, {{0, 1, 1.0}, {2, 3, 1.0}, {0, 4, 1.0}, {2, 4, 1.0}});
  Padded p;
  build(A, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 1}, p);
  VANTVELQ_smat R = A.record();
  Pattern expect = pattern_of(&R, 0);
  expect.insert({1, 4});
  expect.insert({3, 4});
  EXPECT_EQ(pattern_of(p.P, 0), expect);
  // Five diagonals, four given entries and two padded ones make 11; a second copy of a padded
  // entry would raise nnz while the set stayed the same.
  EXPECT_EQ(p.P->nnz, expect.size());
}

TEST(MatchingPadded, RandomPatternsFollowThePaddingRule) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 6 + trial;
    std::vector<std::tuple<int, int, double>> e;
    for (int i = 0; i < n; ++i) {
      e.emplace_back(i, i, 1.0);
      for (int j = i + 1; j < n; ++j)
        if (rng() % 5 == 0) e.emplace_back(i, j, 1.0);
    }
    Upper A = upper(n, e);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> bits(static_cast<std::size_t>(n), 1);
    for (int p = 0; p + 1 < n; ++p)
      if (rng() % 3 == 0) {
        bits[static_cast<std::size_t>(p)] = bits[static_cast<std::size_t>(p) + 1] = 0;
        // Moving past the second member keeps the pairs disjoint, so clear bits come in twos, as
        // reference_padding expects.
        ++p;
      }
    Padded p;
    build(A, order, bits, p);
    ASSERT_NE(p.P, nullptr);
    EXPECT_EQ(pattern_of(p.P, 0), reference_padding(A, order, bits)) << "trial " << trial;
    expect_map(A, p);
  }
}

}  // namespace
