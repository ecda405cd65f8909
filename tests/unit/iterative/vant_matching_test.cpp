// Unsymmetric maximum-product matchings with their scalings, symmetric
// matchings and equilibration, and the symmetric 2x2 matching orderings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

// Lets a unique_ptr own a bitvec through bitvec_release, so the marks are released even when a
// fatal assertion leaves a test early.
struct BitvecFree {
  void operator()(bitvec* b) const { bitvec_release(b); }
};
using Bits = std::unique_ptr<bitvec, BitvecFree>;

class VantMatching : public VantTest {};

// Accepts n values exactly when each lies in 0..n-1 and none repeats, which together make them a
// bijection. For {0, 0} the second 0 finds seen[0] already set and the result is false.
bool is_permutation(const perm* p) {
  std::vector<int> seen(p->n, 0);
  for (uint32_t i = 0; i < p->n; ++i) {
    // The order of the tests matters: the sign is checked before the cast to unsigned, and the
    // range before the value indexes seen.
    if (p->p[i] < 0 || static_cast<uint32_t>(p->p[i]) >= p->n || seen[p->p[i]]) return false;
    seen[p->p[i]] = 1;
  }
  return true;
}

/// Checks the matching result: p[j] = row matched to column j; with s =
/// exp(r), t = exp(c): |a_ij| s_i t_j <= 1, and = 1 on the matched entries.
void expect_matching_scaled(const smat* A, const perm* p, const vec* r, const vec* c, double tol) {
  // Fatal on purpose: the entries of p serve as row indices into d below, so a value out of range
  // must end this helper first. It ends only the helper, not the test that called it.
  ASSERT_TRUE(is_permutation(p));
  const Dense d = dense(A);
  // r and c hold logarithms, so s_i t_j is formed as the exponential of their sum. The dense copy
  // shows a stored zero and an absent entry alike, and both are skipped.
  for (uint32_t i = 0; i < A->m; ++i)
    for (uint32_t j = 0; j < A->n; ++j)
      if (d[i][j] != 0.0) EXPECT_LE(std::fabs(d[i][j]) * std::exp(r->v[i] + c->v[j]), 1.0 + tol) << i << "," << j;
  for (uint32_t j = 0; j < A->n; ++j) {
    const int i = p->p[j];
    // A column may be matched to a row where the matrix has a zero, as happens when no full
    // matching exists; no scaling brings such an entry to 1, so it is left out.
    if (d[i][j] != 0.0) EXPECT_NEAR(std::fabs(d[i][j]) * std::exp(r->v[i] + c->v[j]), 1.0, tol) << j;
  }
}

using Matching = void (*)(const smat*, perm*, vec*, vec*);
// Fixes the fifth argument at 0, which gives the function the four-argument shape of Matching and
// lets it stand in one table with the other two.
void mps_ps_cold(const smat* A, perm* p, vec* r, vec* c) { smat_unsym_reordering_mps_ps(A, p, r, c, 0); }

TEST_F(VantMatching, TwoByTwoAndDiagonalForEveryEntry) {
  // The trailing underscore keeps the table from hiding the helper entries(), which the loop body
  // calls.
  const std::pair<const char*, Matching> entries_[] = {
      {"mps_sr", smat_unsym_reordering_mps_sr}, {"mps", smat_unsym_reordering_mps}, {"mps_ps", mps_ps_cold}};
  for (const auto& [name, f] : entries_) {
    // The diagonal has product 1 * 1 = 1 and the off-diagonal 10 * 10 = 100, so column 0 must take
    // row 1 and column 1 row 0, giving p = {1, 0}.
    Smat A = make_smat(2, 2, 0, {{{0, 1.0}, {1, 10.0}}, {{0, 10.0}, {1, 1.0}}});
    Perm p(perm_new(2));
    Vec r(vec_new(2)), c(vec_new(2));
    f(A.get(), p.get(), r.get(), c.get());
    EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{1, 0})) << name;
    // Matched entries scale to 1, the unmatched ones to 0.1.
    EXPECT_NEAR(10.0 * std::exp(r->v[1] + c->v[0]), 1.0, 1e-14) << name;
    EXPECT_NEAR(10.0 * std::exp(r->v[0] + c->v[1]), 1.0, 1e-14) << name;
    // The two matched equations fix only the product (s_0 t_0)(s_1 t_1) = 0.1 * 0.1 = 0.01. A
    // split such as 0.05 and 0.2 would also keep every entry within 1, so this line pins the even
    // split on top of optimality.
    EXPECT_NEAR(1.0 * std::exp(r->v[0] + c->v[0]), 0.1, 1e-14) << name;

    Smat D = make_smat(3, 3, 0, {{{0, 2.0}}, {{1, 5.0}}, {{2, 0.25}}});
    Perm q(perm_new(3));
    Vec rd(vec_new(3)), cd(vec_new(3));
    f(D.get(), q.get(), rd.get(), cd.get());
    EXPECT_EQ(entries(q.get()), (std::vector<int32_t>{0, 1, 2})) << name;
    // Only the sum of the two duals is determined, since a constant can move from r_i to c_i. For
    // the entry 0.25 the sum must be log 4, about 1.386. D->a[i] is the diagonal because each row
    // stores one entry.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rd->v[i] + cd->v[i], -std::log(D->a[i]), 1e-14) << name;
  }
}

// Runs two matchings on the same matrix and compares their products, not their permutations,
// because several matchings can reach the same maximum.
TEST_F(VantMatching, MatchingsOfRealUnsymmetricMatrices) {
  for (const char* file : {"west0479.mtx", "impcol_a.mtx", "west0067.mtx"}) {
    Smat A = load_smat(file, false);
    Perm p(perm_new(A->n));
    Vec r(vec_new(A->n)), c(vec_new(A->n));
    smat_unsym_reordering_mps_sr(A.get(), p.get(), r.get(), c.get());
    expect_matching_scaled(A.get(), p.get(), r.get(), c.get(), 1e-10);
    // The own matching finds a matching of the same (maximal) product.
    Perm q(perm_new(A->n));
    Vec r2(vec_new(A->n)), c2(vec_new(A->n));
    smat_unsym_reordering_mps_ps(A.get(), q.get(), r2.get(), c2.get(), 0);
    expect_matching_scaled(A.get(), q.get(), r2.get(), c2.get(), 1e-10);
    const Dense d = dense(A.get());
    // The products are compared as sums of logarithms, since multiplying hundreds of entries could
    // overflow or underflow. The tolerance grows with the size of the sum but never drops below
    // 1e-8.
    double lp = 0, lq = 0;
    for (uint32_t j = 0; j < A->n; ++j) {
      lp += std::log(std::fabs(d[p->p[j]][j]));
      lq += std::log(std::fabs(d[q->p[j]][j]));
    }
    EXPECT_NEAR(lp, lq, 1e-8 * std::max(1.0, std::fabs(lp))) << file;
  }
}

TEST_F(VantMatching, LargeScalingsAreDropped) {
  // A column whose largest magnitude is 1e300: the matching stays, the
  // scalings are dropped.
  Smat A = make_smat(2, 2, 0, {{{0, 1e300}, {1, 1.0}}, {{1, 2.0}}});
  Perm p(perm_new(2));
  Vec r(vec_new(2)), c(vec_new(2));
  smat_unsym_reordering_mps_sr(A.get(), p.get(), r.get(), c.get());
  // Row 1 stores only column 1, so column 0 has to go to row 0 and the identity is the only full
  // matching. Dropping the scalings must not disturb it.
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{0, 1}));
  // Zero logarithms mean factors of exp(0) = 1, so a caller can still apply the vectors and leaves
  // the matrix unchanged.
  EXPECT_EQ(values(r.get()), (std::vector<double>{0, 0}));
  EXPECT_EQ(values(c.get()), (std::vector<double>{0, 0}));
  EXPECT_NE(log().find("Large scaling factors from MPS_SR: Don't scale."), std::string::npos);
  // An empty row for the own matching: the row dual is the lowest double,
  // so the scalings go; the matching is still a permutation.
  Smat E = make_smat(3, 3, 0, {{{0, 1.0}, {1, 2.0}}, {}, {{1, 3.0}, {2, 1.0}}});
  Perm q(perm_new(3));
  Vec r2(vec_new(3)), c2(vec_new(3));
  smat_unsym_reordering_mps_ps(E.get(), q.get(), r2.get(), c2.get(), 0);
  // Row 1 has no entries, so one column has to be assigned to it without a matrix entry behind it;
  // the result still has to be a complete permutation.
  EXPECT_TRUE(is_permutation(q.get()));
  EXPECT_EQ(values(r2.get()), (std::vector<double>{0, 0, 0}));
  EXPECT_NE(log().find("WARNING: Large scaling factors from MPS: Don't scale."), std::string::npos);
  EXPECT_NE(log().find("WARNING: Structurally singular matrix (row"), std::string::npos);
}

TEST_F(VantMatching, ComplexMatricesMatchOnModuli) {
  // The moduli are about 0.14 and 10 in row 0, and 10 and 1 in row 1, so the off-diagonal wins as
  // in the real 2 x 2 case. For 6 + 8i the modulus is 10, and using the real part alone would miss
  // the scaling checked below.
  Smat A = make_cpx_smat(2, 2, 2, {{{0, {0.1, 0.1}}, {1, {0.0, 10.0}}}, {{0, {6.0, 8.0}}, {1, {1.0, 0.0}}}});
  Perm p(perm_new(2));
  Vec r(vec_new(2)), c(vec_new(2));
  smat_unsym_reordering_mps(A.get(), p.get(), r.get(), c.get());
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{1, 0}));
  EXPECT_NEAR(10.0 * std::exp(r->v[1] + c->v[0]), 1.0, 1e-14);
  EXPECT_NEAR(10.0 * std::exp(r->v[0] + c->v[1]), 1.0, 1e-14);
}

// Compares the matching with a brute-force search over the 720 permutations, then checks the
// duals. If u_i + v_j >= g_ij holds on every stored entry, no matching weighs more than the sum of
// all duals, and equality on the matched entries shows that p reaches that bound.
TEST_F(VantMatching, OwnMatchingAgainstAllAssignments) {
  // Maximum weight over all permutations of 6 (the weights may be negative),
  // with the dual certificate u_i + v_j >= g_ij, equal on matched entries.
  for (unsigned seed = 1; seed <= 5; ++seed) {
    Smat G = random_smat(6, 0, 0.6, seed);
    const Dense d = dense(G.get());
    Perm p(perm_new(6));
    Vec u(vec_new(6)), v(vec_new(6));
    smat_maxmatching(G.get(), p.get(), u.get(), v.get(), 0);
    ASSERT_TRUE(is_permutation(p.get()));
    std::vector<int> sigma(6);
    // next_permutation visits all orders only when it starts from the sorted one.
    std::iota(sigma.begin(), sigma.end(), 0);
    double best = -1e300;
    do {
      // sigma[j] is the row given to column j, the same convention as p, so both weights are
      // summed alike.
      double w = 0;
      bool ok = true;
      for (int j = 0; j < 6 && ok; ++j) {
        // Whether an entry exists is read from the row's index list, because the dense copy gives
        // 0 for an absent entry. With negative weights allowed, such a 0 could otherwise beat a
        // real matching.
        bool stored = false;
        for (int32_t k = G->ia[sigma[j]]; k < G->ia[sigma[j] + 1]; ++k) stored |= G->ja[k] == j;
        ok = stored;
        w += d[sigma[j]][j];
      }
      if (ok) best = std::max(best, w);
    } while (std::next_permutation(sigma.begin(), sigma.end()));
    double got = 0;
    for (int j = 0; j < 6; ++j) got += d[p->p[j]][j];
    EXPECT_NEAR(got, best, 1e-12) << seed;
    for (uint32_t i = 0; i < 6; ++i)
      for (int32_t k = G->ia[i]; k < G->ia[i + 1]; ++k) EXPECT_GE(u->v[i] + v->v[G->ja[k]], G->a[k] - 1e-12);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(u->v[p->p[j]] + v->v[j], d[p->p[j]][j], 1e-12);
  }
  // Symmetric storage (type 1) is refused, and the failed condition is named in the error output.
  Smat S = make_smat(2, 2, 1, {{{0, 1.0}}, {{1, 1.0}}});
  Perm p(perm_new(2));
  Vec u(vec_new(2)), v(vec_new(2));
  EXPECT_NE(err_of([&] { smat_maxmatching(S.get(), p.get(), u.get(), v.get(), 0); }).find("! G->sym"),
            std::string::npos);
}

// ------------------------------------------------------ symmetric matchings

TEST_F(VantMatching, GreedySymmetricMatchings) {
  Smat A = make_smat(2, 2, 1, {{{1, 3.0}}, {}});  // [[0, 3], [3, 0]]
  Perm p(perm_new(2));
  Bits pairs(bitvec_new(2));
  Vec s(vec_new(2));
  EXPECT_EQ(smat_symmatch_greedy(A.get(), p.get(), pairs.get(), s.get()), 1);
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(bitvec_is_set(pairs.get(), 0) && bitvec_is_set(pairs.get(), 1));
  // Both members of the pair get 1/3, so the coupling 3 scales to 3 * 1/3 * 1/3 = 1/3. A vertex
  // matched to itself gets the inverse square root of its diagonal instead, as the next matrix
  // shows.
  EXPECT_DOUBLE_EQ(s->v[0], 1.0 / 3);
  EXPECT_DOUBLE_EQ(s->v[1], 1.0 / 3);
  EXPECT_NE(log().find("Cycle lengths:  (len 1: 0) (len 2: 1)"), std::string::npos);

  Smat D = make_smat(2, 2, 1, {{{0, 4.0}}, {{1, 9.0}}});
  // Reuses p, pairs and s from the pair case, so the call has to overwrite all three, including
  // the two bits that were set; the check for an empty bit vector below depends on that.
  smat_symmatch_greedy(D.get(), p.get(), pairs.get(), s.get());
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(values(s.get()), (std::vector<double>{0.5, 1.0 / 3}));
  EXPECT_TRUE(bitvec_is_zero(pairs.get()));

  // A tiny diagonal without a free neighbour: warned once, scaled by 1.
  Smat B = make_smat(3, 3, 1, {{{0, 1e-9}}, {{1, 1e-10}}, {{2, 4.0}}});
  Perm p3(perm_new(3));
  Bits pairs3(bitvec_new(3));
  Vec s3(vec_new(3));
  clear_log();
  smat_symmatch_greedy(B.get(), p3.get(), pairs3.get(), s3.get());
  EXPECT_NE(log().find("WARNING: Bad diagonal matched in 0."), std::string::npos);
  // Row 1 has an even smaller diagonal and is also scaled by 1, but only the first such row is
  // reported.
  EXPECT_EQ(log().find("Bad diagonal matched in 1."), std::string::npos);
  EXPECT_EQ(values(s3.get()), (std::vector<double>{1.0, 1.0, 0.5}));

  // The second greedy form walks rows downwards and takes the first free
  // column right of the diagonal.
  Smat C = make_smat(4, 4, 1, {{{0, 1.0}, {1, 5.0}}, {{1, 2.0}, {3, 0.5}}, {{2, 4.0}}, {{3, 0.0}}});
  Perm q(perm_new(4));
  Bits pq(bitvec_new(4));
  Vec sq(vec_new(4));
  EXPECT_EQ(smat_symmatch_greedy2(C.get(), q.get(), pq.get(), sq.get()), 1);
  // Row 1 is reached before row 0 and takes column 3. Row 0 then finds column 1 occupied and stays
  // alone, although its entry 5 is the largest off-diagonal value.
  EXPECT_EQ(entries(q.get()), (std::vector<int32_t>{0, 3, 2, 1}));
  // Both members of the pair (1, 3) keep the factor 1, while vertex 2 gets 1/sqrt(4) = 0.5.
  EXPECT_EQ(values(sq.get()), (std::vector<double>{1.0, 1.0, 0.5, 1.0}));
}

TEST_F(VantMatching, EquilibrationBoundsEveryScaledEntry) {
  Smat D = make_smat(2, 2, 1, {{{0, 4.0}}, {{1, 100.0}}});
  // The returned vector belongs to the caller, here to the Vec. One vector scales rows and columns
  // alike, which keeps the matrix symmetric: 4 * 0.5 * 0.5 = 1 and 100 * 0.1 * 0.1 = 1.
  Vec s(smat_equilibrate(D.get()));
  EXPECT_DOUBLE_EQ(s->v[0], 0.5);
  EXPECT_DOUBLE_EQ(s->v[1], 0.1);
  for (const char* file : {"tumorAntiAngiogenesis_2.mtx", "bcsstk01.mtx"}) {
    Smat A = load_smat(file, true, true);  // the Bunch sweep needs every diagonal stored
    Vec e(smat_equilibrate(A.get()));
    ASSERT_NE(e, nullptr);
    const Dense d = dense(A.get());
    for (uint32_t i = 0; i < A->n; ++i)
      for (uint32_t j = 0; j < A->n; ++j) EXPECT_LE(std::fabs(d[i][j]) * e->v[i] * e->v[j], 1.0 + 1e-12) << file;
    // The second argument would receive the pairing; null asks for the scaling alone.
    Vec t(smat_equilibrate_ts(A.get(), nullptr));
    ASSERT_NE(t, nullptr);
    for (uint32_t i = 0; i < A->n; ++i)
      for (uint32_t j = 0; j < A->n; ++j) EXPECT_LE(std::fabs(d[i][j]) * t->v[i] * t->v[j], 1.0 + 1e-12) << file;
  }
}

TEST_F(VantMatching, SymmetricMaximumProductMatching) {
  Smat A = load_smat("tumorAntiAngiogenesis_2.mtx", true);
  Perm p(perm_new(A->n));
  Bits pairs(bitvec_new(A->n));
  Vec s(vec_new(A->n));
  ASSERT_EQ(smat_symmatch_mps(A.get(), p.get(), pairs.get(), s.get()), 1);
  const Dense d = dense(A.get());
  // Counts vertices, not pairs, which is why the bound at the end is 2 * 122.
  int paired = 0;
  for (uint32_t i = 0; i < A->n; ++i) {
    ASSERT_EQ(p->p[p->p[i]], static_cast<int32_t>(i));  // an involution
    EXPECT_EQ(bitvec_is_set(pairs.get(), i), p->p[i] != static_cast<int32_t>(i));
    if (p->p[i] != static_cast<int32_t>(i)) {
      ++paired;
      EXPECT_NE(d[i][p->p[i]], 0.0);  // pairs are coupled
    }
    for (uint32_t j = 0; j < A->n; ++j) EXPECT_LE(std::fabs(d[i][j]) * s->v[i] * s->v[j], 1.0 + 1e-10);
  }
  // The zero diagonal block of the KKT matrix can only be covered by pairs.
  EXPECT_GE(paired, 2 * 122);
}

TEST_F(VantMatching, TwoByTwoBlockedOrderingAndPaddedPattern) {
  // The matching swaps 0 and 2 and leaves 1 alone; the bits in pairs mark the vertices that belong
  // to a pair.
  Perm sm = make_perm({2, 1, 0});
  Bits pairs(bitvec_new(3));
  bitvec_set(pairs.get(), 0);
  bitvec_set(pairs.get(), 2);
  Perm p(perm_new(3));
  Bits one(bitvec_new(3));
  build_diag22_reordering(sm.get(), pairs.get(), p.get(), one.get());
  // The pair 0 and 2 takes positions 0 and 1, and the single vertex 1 moves to position 2.
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_FALSE(bitvec_is_set(one.get(), 0));
  EXPECT_FALSE(bitvec_is_set(one.get(), 1));
  // The marks describe positions in the new order, not vertices: bit 2 is set although the single
  // vertex is number 1.
  EXPECT_TRUE(bitvec_is_set(one.get(), 2));

  // Pair (0, 1) whose rows reach columns 3 and 2 outside the block: the
  // padding adds (0, 2) and (1, 3), so both rows end with the same columns.
  Smat A = make_smat(4, 4, 1, {{{0, 1.0}, {3, 1.0}}, {{1, 1.0}, {2, 1.0}}, {{2, 1.0}}, {{3, 1.0}}});
  Perm q = make_perm({0, 1, 2, 3});
  Bits marks(bitvec_new(4));
  // With the identity order, set bits make positions 2 and 3 single blocks, and the clear bits 0
  // and 1 form the pair.
  bitvec_set(marks.get(), 2);
  bitvec_set(marks.get(), 3);
  Perm map(perm_new(A->nnz));
  Smat F(build_padded_2x2_mat(A.get(), q.get(), marks.get(), map.get()));
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(pattern(F.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3},
                                                                 {2, 2}, {3, 3}}));
  // The map gives, for each stored entry of A, its index in F. The indices 1, 2 and 6 are missing
  // because (0, 1), (0, 2) and (1, 3) are padding with no counterpart in A.
  EXPECT_EQ(entries(map.get()), (std::vector<int32_t>{0, 3, 4, 5, 7, 8}));
  // The call leaves every mark set, so a caller that still needs the block structure has to keep a
  // copy of the marks.
  for (uint32_t t = 0; t < 4; ++t) EXPECT_TRUE(bitvec_is_set(marks.get(), t));
}

TEST_F(VantMatching, BunchEquilibrationPairsAndDenseSweep) {
  Smat A = make_smat(3, 3, 1, {{{0, 1e-6}, {1, 4.0}}, {{1, 1e-6}}, {{2, 9.0}}});
  Perm p(perm_new(3));
  Vec s(smat_equilibrate_ts(A.get(), p.get()));
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_NEAR(s->v[2], 1.0 / 3, 1e-15);
  // Only the product of the two factors is checked, because the coupling 4 does not determine how
  // it is shared between them.
  EXPECT_NEAR(4.0 * s->v[0] * s->v[1], 1.0, 1e-12);
  EXPECT_NE(log().find("Cycles (len 1: 1) (len 2: 1)."), std::string::npos);

  // Dense lower triangle with 1-based rows 1..2: every entry divided by
  // s_i s_j, the diagonal too.
  double r1[3] = {0, 4, 0}, r2[3] = {0, 2, 16};
  double* rows[3] = {nullptr, r1, r2};
  double sc[3] = {0, 0, 0};
  symequil(rows, 3, sc);
  EXPECT_EQ(sc[1], 2.0);
  EXPECT_EQ(sc[2], 4.0);
  EXPECT_EQ(r1[1], 1.0);
  // The rows are scaled in place by the square roots 2 and 4 of the diagonal: 2 / (2 * 4) = 0.25.
  EXPECT_EQ(r2[1], 0.25);
  EXPECT_EQ(r2[2], 1.0);
}

TEST_F(VantMatching, RemovingVariables) {
  Smat A = make_smat(3, 3, 0, {{{0, 1.0}, {2, 5.0}}, {{1, 2.0}, {2, 6.0}}, {{0, 7.0}, {2, 3.0}}});
  Vec v(real_vec({1, 2, 3}));
  jdxlist* removed = jdxlist_new(1);
  removed->idx[removed->n++] = 2;
  smat* R = nullptr;
  // Variable 2 leaves A and v in place, taking its row and column with it, including the 7 at (2,
  // 0). What it contributed to the two kept rows, 5 and 6, comes back as the 2 x 1 matrix R, which
  // the caller frees.
  out_of([&] { smat_remove_vars(A.get(), v.get(), 2, removed, &R); });
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(A->m, 2u);
  EXPECT_EQ(pattern(A.get()), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
  EXPECT_EQ(values(v.get()), (std::vector<double>{1, 2}));
  EXPECT_EQ(R->m, 2u);
  EXPECT_EQ(R->n, 1u);
  EXPECT_EQ(pattern(R), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
  EXPECT_EQ(R->a[0], 5.0);
  EXPECT_EQ(R->a[1], 6.0);
  smat_free(R);
  // Removing one of the first k rows is refused before anything changes.
  Smat B = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 1.0}}});
  Vec w(real_vec({1, 2}));
  // Resetting the count reuses the list for the refused case; index 0 lies below the limit 2,
  // whereas index 2 in the first call did not.
  removed->n = 0;
  removed->idx[removed->n++] = 0;
  smat_remove_vars(B.get(), w.get(), 2, removed, nullptr);
  EXPECT_EQ(B->m, 2u);
  jdxlist_free(removed);
}

// ---------------------------------------------- 2x2 matching orderings

TEST_F(VantMatching, MatchingCyclesBecomeBlocks) {
  Smat A = laplacian_2d(2);  // 4 x 4; only its order matters here
  struct Case {
    std::vector<int32_t> matching;
    std::vector<int32_t> order;  // p[old] = new
    std::vector<int> ones;       // marked positions
    const char* message;
  };
  // In the 3-cycle case vertices 1 and 2 take positions 0 and 1, vertex 3 position 2 and vertex 0
  // position 3. The log reports the cycles as matched, while the marks show the blocks after
  // splitting, so an odd cycle yields one single position besides its pairs.
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, "Cycle lengths:  (len 1: 4) "},
      // The 3-cycle (0, 1, 2): 1 and 2 a block at the front, 0 last; then 3.
      {{1, 2, 0, 3}, {3, 0, 1, 2}, {2, 3}, "Cycle lengths:  (len 1: 1) (len 3: 1) "},
      // The 4-cycle (0, 2, 1, 3): blocks (0, 2) and (1, 3).
      {{2, 3, 1, 0}, {0, 2, 1, 3}, {}, "Cycle lengths:  (len 4: 1) "},
  };
  for (const Case& c : cases) {
    // Each case looks for its own cycle line, so messages from the case before must be gone.
    clear_log();
    Perm m = make_perm(c.matching);
    Perm p(perm_new(4));
    Bits marks(bitvec_new(4));
    smat_reordering_matching_sym2(A.get(), m.get(), p.get(), marks.get());
    EXPECT_EQ(entries(p.get()), c.order);
    std::vector<int> ones;
    for (int t = 0; t < 4; ++t)
      if (bitvec_is_set(marks.get(), t)) ones.push_back(t);
    EXPECT_EQ(ones, c.ones);
    EXPECT_NE(log().find(c.message), std::string::npos) << c.message;
  }
}

TEST_F(VantMatching, CondensedGraphAndItsExpansion) {
  // Positions 0,1 a pair, 2 alone, 3,4 a pair.
  Smat C = make_smat(5, 5, 1, {{{0, 1.0}, {2, 1.0}}, {{1, 1.0}, {4, 1.0}}, {{2, 1.0}}, {{3, 1.0}, {4, 1.0}}, {{4, 1.0}}});
  Bits marks(bitvec_new(5));
  bitvec_set(marks.get(), 2);
  Perm first(perm_new(5));
  // Shrinks C in place to one row per block. Entry (0, 2) becomes (0, 1) and (1, 4) becomes (0,
  // 2), while (3, 4) lies inside a block and falls onto its diagonal.
  compress_2x2_blocks(C.get(), marks.get(), first.get());
  ASSERT_EQ(C->m, 3u);
  EXPECT_EQ(pattern(C.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 2}}));
  // Only the first three values are compared, one per block, although first has room for five;
  // they are the positions where the blocks begin.
  EXPECT_EQ(std::vector<int32_t>(first->p, first->p + 3), (std::vector<int32_t>{0, 2, 3}));
  // Reverse the condensed order: (3, 4) first, then 2, then (0, 1).
  Perm q = make_perm({2, 1, 0});
  perm* e = expand_cond_perm(marks.get(), first.get(), q.get());
  ASSERT_NE(e, nullptr);
  // Each pair stays adjacent and keeps its inner order when the blocks are reversed.
  EXPECT_EQ(entries(e), (std::vector<int32_t>{3, 4, 2, 0, 1}));
  perm_free(e);
}

TEST_F(VantMatching, TheDriverKeepsPairsTogetherAndMovesTheMarks) {
  for (const char* file : {"tumorAntiAngiogenesis_2.mtx", "bcsstk01.mtx"}) {
    Smat A = load_smat(file, true);
    const uint32_t n = A->n;
    using Ordering = int (*)(const smat*, perm*);
    for (const Ordering g : {Ordering(smat_reordering_metis), Ordering(smat_reordering_rcm)}) {
      Perm p(perm_new(n));
      Vec s(vec_new(n));
      Bits marks(bitvec_new(n));
      ASSERT_EQ(smat_symmetrize_combine_2x2_frr(A.get(), p.get(), s.get(), smat_unsym_reordering_mps, g, marks.get(),
                                                nullptr),
                1);
      ASSERT_TRUE(is_permutation(p.get()));
      // The same matching, cycles and blocks without the fill-reducing step.
      Perm p0(perm_new(n));
      Vec s0(vec_new(n));
      Bits m0(bitvec_new(n));
      smat_symmetrize_scaling_frr(A.get(), p0.get(), s0.get(), smat_unsym_reordering_mps, g, m0.get());
      // Exact equality is intended: the fill-reducing step may move vertices but must not alter
      // the scaling by a single bit.
      EXPECT_EQ(values(s.get()), values(s0.get()));
      std::vector<int32_t> at0(n), at(n);
      for (uint32_t v = 0; v < n; ++v) {
        // Inverts the ordering, which maps vertex to position, so the walk below can go through
        // the blocks by position.
        at0[p0->p[v]] = static_cast<int32_t>(v);
        at[p->p[v]] = static_cast<int32_t>(v);
      }
      // Every block of the first ordering appears whole in the final one,
      // with the marks describing the final positions.
      for (uint32_t t = 0; t < n;) {
        const int32_t u = at0[t];
        if (bitvec_is_set(m0.get(), t)) {
          EXPECT_TRUE(bitvec_is_set(marks.get(), p->p[u]));
          ++t;
          continue;
        }
        // A clear mark at a block's start means that the next position holds the partner.
        const int32_t w = at0[t + 1];
        // The partner has to follow directly, so both adjacency and the order inside the pair
        // survive.
        EXPECT_EQ(p->p[w], p->p[u] + 1) << file;
        EXPECT_FALSE(bitvec_is_set(marks.get(), p->p[u]));
        t += 2;
      }
      // The symmetric scaling bounds every entry.
      const Dense d = dense(A.get());
      for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) EXPECT_LE(std::fabs(d[i][j]) * s->v[i] * s->v[j], 1.0 + 1e-10);
      // The same through the one-call condensation with METIS.
      perm* e = condense_metis_perm(A.get(), m0.get(), p0.get());
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(is_permutation(e));
      perm_free(e);
    }
  }
}

TEST_F(VantMatching, ZeroOneByOnesLastAndSmallDiagonalPairs) {
  Smat A = make_smat(4, 4, 1, {{{0, 0.0}, {1, 1.0}}, {{1, 2.0}}, {{2, 0.0}}, {{3, 1e-7}}});
  Perm p = make_perm({0, 1, 2, 3});
  Bits marks(bitvec_new(4));
  bitvec_set(marks.get(), 1);
  bitvec_set(marks.get(), 2);
  put_zero_1x1s_to_end(A.get(), p.get(), marks.get());
  // Vertex 2 is marked as single and has a zero diagonal, so it goes last and vertex 3 moves up.
  // Vertex 0 also has a zero diagonal but its mark is clear, and vertex 1 is marked but has
  // diagonal 2; both stay.
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{0, 1, 3, 2}));
  EXPECT_NE(log().find("Number of 1x1 zero diagonals put to end:  1"), std::string::npos);
  clear_log();
  Bits none(bitvec_new(4));
  Perm q = make_perm({0, 1, 2, 3});
  // With no position marked as single nothing moves, whatever the diagonals are.
  put_zero_1x1s_to_end(A.get(), q.get(), none.get());
  EXPECT_EQ(entries(q.get()), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_NE(log().find("Number of 1x1 zero diagonals put to end:  0"), std::string::npos);

  // Pair (3, 0): vertex 3 (diagonal 1e-7) comes first in the ordering, its
  // partner 0 three positions later; the pair is placed at 0's turn, the
  // larger diagonal first.
  Smat B = make_smat(4, 4, 1, {{{0, 5.0}}, {{1, 1.0}}, {{2, 1.0}}, {{3, 1e-7}}});
  Perm order = make_perm({3, 1, 2, 0});  // 3 at position 0, 0 at position 3
  Perm cyc_src = make_perm({3, 1, 2, 0});
  // The permutation {3, 1, 2, 0} splits into the 2-cycle (0, 3) and the fixed vertices 1 and 2, so
  // there is one couple to place.
  permcycle* cycles = permcycle_new_from(cyc_src.get());
  ASSERT_NE(cycles, nullptr);
  enforce_2x2_blocking_order(B.get(), order.get(), cycles);
  // Vertex 3 is passed over at its own turn, so 1 and 2 take positions 0 and 1. At the turn of
  // vertex 0 the couple follows, 0 with diagonal 5 at position 2 and 3 at position 3.
  EXPECT_EQ(entries(order.get()), (std::vector<int32_t>{2, 0, 1, 3}));
  EXPECT_NE(log().find("2x2 couples:             1"), std::string::npos);
  permcycle_free(cycles);
}

}  // namespace
