// Maximum-product matching and scaling: the permutation puts nonzeros on
// the diagonal, its product of magnitudes is the largest possible, and the
// scaled matrix has every entry at most 1 in magnitude with 1 on the
// matched entries; the exact tie rules; the completion of a partial
// matching; the conversion into the handle's permutation and factors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ordering/mps.hpp"
#include "test_matrices.hpp"

namespace {

/// 0-based compressed rows.
struct Csr0 {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

Csr0 from_rows(const std::vector<std::vector<std::pair<int, double>>>& rows) {
  Csr0 c;
  c.n = static_cast<int>(rows.size());
  c.ia.push_back(0);
  for (const auto& r : rows) {
    for (const auto& [j, v] : r) {
      c.ja.push_back(j);
      c.a.push_back(v);
    }
    c.ia.push_back(static_cast<int>(c.ja.size()));
  }
  return c;
}

Csr0 from_market(const std::string& name) {
  const vqsupport::Csr m = vqsupport::read_test_matrix(name, vqsupport::Layout::full, false);
  Csr0 c;
  c.n = m.n;
  for (int v : m.ia) c.ia.push_back(v - 1);
  for (int v : m.ja) c.ja.push_back(v - 1);
  c.a = m.a;
  return c;
}

struct Result {
  int code = 0;
  std::vector<int> perm;
  std::vector<double> row_log, col_log;
};

Result run(const Csr0& c, int transposed = 0) {
  Result r;
  r.perm.assign(static_cast<std::size_t>(c.n), -7);
  r.row_log.assign(static_cast<std::size_t>(c.n), 0.0);
  r.col_log.assign(static_cast<std::size_t>(c.n), 0.0);
  r.code = mps_velquor(0, 0, 0, c.n, c.ia.data(), c.ja.data(), c.a.data(), r.perm.data(), r.row_log.data(),
                       r.col_log.data(), transposed);
  return r;
}

bool is_perm(const std::vector<int>& p) {
  std::vector<int> s = p;
  std::sort(s.begin(), s.end());
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != static_cast<int>(i)) return false;
  return true;
}

/// |a| of entry (i, j), 0 when not stored.
double magnitude(const Csr0& c, int i, int j) {
  for (int k = c.ia[static_cast<std::size_t>(i)]; k < c.ia[static_cast<std::size_t>(i) + 1]; ++k)
    if (c.ja[static_cast<std::size_t>(k)] == j) return std::fabs(c.a[static_cast<std::size_t>(k)]);
  return 0.0;
}

/// The scaling property: |R_i a_ij C_j| <= 1 everywhere, = 1 on the matched
/// entries (perm[j] = row of column j), R_i = exp(row_log[row_index(i)]).
void expect_scaled_property(const Csr0& c, const Result& r, bool row_log_by_column = false) {
  const int n = c.n;
  std::vector<double> R(static_cast<std::size_t>(n)), C(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) C[static_cast<std::size_t>(j)] = std::exp(r.col_log[static_cast<std::size_t>(j)]);
  for (int i = 0; i < n; ++i) R[static_cast<std::size_t>(i)] = std::exp(r.row_log[static_cast<std::size_t>(i)]);
  if (row_log_by_column)
    for (int j = 0; j < n; ++j)
      R[static_cast<std::size_t>(r.perm[static_cast<std::size_t>(j)])] = std::exp(r.row_log[static_cast<std::size_t>(j)]);
  double worst = 0.0;
  for (int i = 0; i < n; ++i)
    for (int k = c.ia[static_cast<std::size_t>(i)]; k < c.ia[static_cast<std::size_t>(i) + 1]; ++k)
      worst = std::max(worst, std::fabs(R[static_cast<std::size_t>(i)] * c.a[static_cast<std::size_t>(k)] *
                                        C[static_cast<std::size_t>(c.ja[static_cast<std::size_t>(k)])]));
  EXPECT_LE(worst, 1.0 + 1e-12);
  for (int j = 0; j < n; ++j) {
    const int i = r.perm[static_cast<std::size_t>(j)];
    ASSERT_GT(magnitude(c, i, j), 0.0) << "column " << j << " matched to a zero";
    EXPECT_NEAR(R[static_cast<std::size_t>(i)] * magnitude(c, i, j) * C[static_cast<std::size_t>(j)], 1.0, 1e-12) << j;
  }
}

double log_product(const Csr0& c, const std::vector<int>& perm) {
  double s = 0.0;
  for (int j = 0; j < c.n; ++j) s += std::log(magnitude(c, perm[static_cast<std::size_t>(j)], j));
  return s;
}

TEST(MatchingMps, EmptyMatrixWritesNothing) {
  int perm = 5;
  double r = 2.0, s = 3.0;
  const int ia[1] = {0};
  EXPECT_EQ(mps_velquor(0, 0, 0, 0, ia, ia, nullptr, &perm, &r, &s, 0), 0);
  EXPECT_EQ(perm, 5);
  EXPECT_EQ(r, 2.0);
}

TEST(MatchingMps, DiagonalMatrixGivesIdentityAndUnitScaledDiagonal) {
  const Csr0 c = from_rows({{{0, 4.0}}, {{1, -0.25}}, {{2, 1e-6}}, {{3, 3e8}}});
  const Result r = run(c);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.perm, (std::vector<int>{0, 1, 2, 3}));
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(r.row_log[static_cast<std::size_t>(j)], 0.0);
    EXPECT_DOUBLE_EQ(r.col_log[static_cast<std::size_t>(j)], -std::log(std::fabs(c.a[static_cast<std::size_t>(j)])));
  }
}

TEST(MatchingMps, StoredZeroIsNeverMatched) {
  // Diagonal entries stored as 0.0, also with a larger zero than its column
  // partner would suggest: the anti-diagonal is the only matching.
  const Csr0 c = from_rows({{{0, 0.0}, {1, 1e-9}}, {{0, 2.0}, {1, 0.0}}});
  const Result r = run(c);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.perm, (std::vector<int>{1, 0}));
  expect_scaled_property(c, r);
}

TEST(MatchingMps, EqualMagnitudesFollowTheGreedyTieRules) {
  // All costs 0: pass 1 gives row 0 the column of its last entry (2); rows 1
  // and 2 find column 2 taken.  Pass 2: row 1 takes the first free tight
  // column (0); row 2 finds column 0 held by row 1 and moves row 1 to its
  // next free tight column (1).
  const Csr0 c = from_rows({{{0, 1.0}, {1, -1.0}, {2, 1.0}}, {{0, 1.0}, {1, 1.0}, {2, -1.0}}, {{0, 1.0}, {1, 1.0}, {2, 1.0}}});
  const Result r = run(c);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.perm, (std::vector<int>{2, 1, 0}));
}

TEST(MatchingMps, StructurallySingularMatrixIsCompletedWithZeroDuals) {
  // Row 1 and column 2 are empty.
  const Csr0 c = from_rows({{{0, 1.0}, {1, 3.0}}, {}, {{0, 2.0}, {1, 5.0}}});
  const Result r = run(c);
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(is_perm(r.perm));
  EXPECT_EQ(r.perm[2], 1);  // the free column closes onto the free row
}

TEST(MatchingMps, ChainEnteredAboveItsStartStillCompletesToSuccess) {
  // Column 2 <- row 1, column 1 <- row 0, column 0 and row 2 empty: the
  // chain 2 -> 1 -> 0 is entered at position 1 before its start 2.  The
  // completed array is a permutation, which is success.
  const Csr0 c = from_rows({{{1, 1.0}}, {{2, 1.0}}, {}});
  const Result r = run(c);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.perm, (std::vector<int>{2, 0, 1}));
}

TEST(MatchingMps, ProductIsMaximalOnSmallRandomMatrices) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> mag(-6.0, 6.0);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 2 + trial % 6;
    std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const bool keep = j == (i + 1) % n || rng() % 3 != 0;  // a perfect matching exists
        const double v = std::exp(mag(rng)) * (rng() % 2 ? 1.0 : -1.0);
        if (keep) rows[static_cast<std::size_t>(i)].emplace_back(j, trial % 7 == 0 && i == j ? 0.0 : v);
      }
    }
    const Csr0 c = from_rows(rows);
    const Result r = run(c);
    ASSERT_EQ(r.code, 0);
    ASSERT_TRUE(is_perm(r.perm));
    expect_scaled_property(c, r);
    std::vector<int> q(static_cast<std::size_t>(n));
    std::iota(q.begin(), q.end(), 0);
    double best = -1e300;
    do {
      bool ok = true;
      for (int j = 0; j < n && ok; ++j) ok = magnitude(c, q[static_cast<std::size_t>(j)], j) > 0.0;
      if (ok) best = std::max(best, log_product(c, q));
    } while (std::next_permutation(q.begin(), q.end()));
    EXPECT_NEAR(log_product(c, r.perm), best, 1e-9) << "trial " << trial;

    // The transposed graph reaches the same optimum; its row log-scalings
    // are indexed by column.
    const Result t = run(c, 1);
    ASSERT_EQ(t.code, 0);
    EXPECT_NEAR(log_product(c, t.perm), best, 1e-9);
    expect_scaled_property(c, t, true);
  }
}

class MatchingMpsMarket : public testing::TestWithParam<const char*> {};

TEST_P(MatchingMpsMarket, ZeroDiagonalMatrixGetsNonzeroDiagonalAndUnitScaling) {
  const Csr0 c = from_market(GetParam());
  int zero_diagonals = 0;
  for (int i = 0; i < c.n; ++i) zero_diagonals += magnitude(c, i, i) == 0.0 ? 1 : 0;
  ASSERT_GT(zero_diagonals, 0) << "the case needs a matrix with zero diagonals";
  const Result r = run(c);
  ASSERT_EQ(r.code, 0);
  ASSERT_TRUE(is_perm(r.perm));
  expect_scaled_property(c, r);
}

INSTANTIATE_TEST_SUITE_P(ZeroDiagonals, MatchingMpsMarket,
                         testing::Values("west0479.mtx", "bp_1200.mtx", "impcol_a.mtx"));

TEST(MatchingMps, LargeMatrixAtScale) {
  // 100000 unknowns: a shifted convection-like band with a zero diagonal,
  // so that every row needs its sub- or super-diagonal.
  const int n = 100000;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto& r = rows[static_cast<std::size_t>(i)];
    if (i >= 3) r.emplace_back(i - 3, u(rng));
    if (i >= 1) r.emplace_back(i - 1, u(rng));
    r.emplace_back(i, 0.0);
    if (i + 1 < n) r.emplace_back(i + 1, u(rng));
    if (i + 3 < n) r.emplace_back(i + 3, u(rng));
  }
  const Csr0 c = from_rows(rows);
  const auto t0 = std::chrono::steady_clock::now();
  const Result r = run(c);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  RecordProperty("seconds", std::to_string(secs));
  ASSERT_EQ(r.code, 0);
  ASSERT_TRUE(is_perm(r.perm));
  expect_scaled_property(c, r);
}

TEST(MatchingMps, ConversionIdentityWhateverThePermutation) {
  const int n = 3, code = -1, type = 11, schur = 0;
  const int perm_in[3] = {3, 1, 2};
  const double L[6] = {5, 5, 5, 5, 5, 5};
  int out[3];
  double scale[6];
  rr33adcopy_(&code, &n, perm_in, L, out, scale, &type, &schur);
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{1, 2, 3}));
  for (double s : scale) EXPECT_EQ(s, 1.0);
}

TEST(MatchingMps, ConversionFormulasByTypeAndCode) {
  const int n = 2, schur = 0;
  const int perm_in[2] = {2, 1};
  const double L[4] = {std::log(4.0), 200.0, std::log(9.0), std::log(0.5)};  // [col | row]
  struct Case {
    int code, type;
    double expect[4];
  };
  const double big = static_cast<double>(1e25f);
  ASSERT_EQ(big, 9.999999562023526e24);
  const Case cases[] = {
      {1, 11, {4.0, big, 9.0, 0.5}},
      {1, -2, {6.0, big, 9.0, 0.5}},  // sqrt(4 * 9); sqrt(exp(200) * 0.5) passes the limit
      {1, 6, {6.0, big, 9.0, 0.5}},
      {0, 11, {1.0, 1.0, 1.0, 1.0}},
  };
  for (const auto& c : cases) {
    int out[2];
    double scale[4];
    rr33adcopy_(&c.code, &n, perm_in, L, out, scale, &c.type, &schur);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(scale[k], c.expect[k]) << "type " << c.type << " k " << k;
  }
}

TEST(MatchingMps, ConversionLeavesSchurUnknownsUnscaled) {
  const int n = 3, code = 1, type = 11, schur = 1;
  const int perm_in[3] = {2, 1, 3};
  const double L[6] = {std::log(2.0), std::log(3.0), 7.0, std::log(5.0), std::log(7.0), 7.0};
  int out[3];
  double scale[6];
  rr33adcopy_(&code, &n, perm_in, L, out, scale, &type, &schur);
  const double expect[6] = {2.0, 3.0, 1.0, 5.0, 7.0, 1.0};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(scale[k], expect[k]) << k;
}

TEST(MatchingMps, ComplexMagnitudes) {
  const int count = 2;
  const double z[4] = {3.0, -4.0, 0.0, 1e300};
  double out[2];
  convert2abs_(&count, z, out);
  EXPECT_EQ(out[0], 5.0);
  EXPECT_EQ(out[1], 1e300);
}

}  // namespace
