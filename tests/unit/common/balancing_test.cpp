// The frames the solution check measures in: the blocks of op(A) (the
// connected parts of its bipartite graph) against a flood fill, and the
// 1-norm balance, which moves with the units of rows and columns (for
// D op(A) E the column factors E^-1 c, up to one factor per block, where
// the sweeps reach the limit) and leaves every column sum of the balanced
// matrix near 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/balancing.hpp"

namespace {

struct Entry {
  int i, j;  // 0-based
  double v;
};

struct Case {
  const char* name;
  int n;
  std::vector<Entry> entries;  // general storage, or the upper triangle where mirrored
  bool mirrored;
  bool transposed;
};

// A 6 x 6 matrix of three blocks: a 3 x 3 unsymmetric one, a lone tiny
// entry, and a 2 x 2 whose explicit zero joins nothing.  Every block has
// total support (each entry lies on a perfect matching of its block), so
// that its balance is unique.
const std::vector<Entry> kThreeBlocks{{0, 0, 4}, {0, 2, -1}, {1, 1, 2},     {1, 2, 1}, {2, 0, 3},
                                      {2, 1, 1e-3}, {2, 2, 5}, {3, 3, 1e-30}, {4, 4, 5}, {4, 5, 2},
                                      {5, 4, 1}, {5, 5, 7}, {5, 1, 0.0}};
// Upper triangle of a symmetric matrix: rows 0-2 coupled, row 3 empty,
// rows 4 and 5 coupled.
const std::vector<Entry> kUpperBlocks{{0, 0, 2},   {0, 1, -1}, {1, 2, 3},
                                      {2, 2, 1}, {4, 4, 1e8}, {4, 5, 2}, {5, 5, 3}};
// One block: a tridiagonal 6 x 6.
std::vector<Entry> tridiagonal() {
  std::vector<Entry> e;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) e.push_back({i, i - 1, -1});
    e.push_back({i, i, 4});
    if (i < 5) e.push_back({i, i + 1, -2});
  }
  return e;
}

// gtest names a case by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"three_blocks", 6, kThreeBlocks, false, false},
    {"three_blocks_transposed", 6, kThreeBlocks, false, true},
    {"upper_with_empty_row", 6, kUpperBlocks, true, false},
    {"one_block", 6, tridiagonal(), false, false},
};

struct Csr {
  std::vector<int> ia, ja;
  std::vector<double> a;
};

Csr to_csr(int n, const std::vector<Entry>& entries) {
  Csr m;
  m.ia.assign(static_cast<std::size_t>(n) + 1, 0);
  for (const Entry& e : entries) ++m.ia[static_cast<std::size_t>(e.i) + 1];
  for (int i = 0; i < n; ++i) m.ia[static_cast<std::size_t>(i) + 1] += m.ia[static_cast<std::size_t>(i)];
  m.ja.resize(entries.size());
  m.a.resize(entries.size());
  std::vector<int> at(m.ia.begin(), m.ia.end() - 1);
  for (const Entry& e : entries) {
    const int p = at[static_cast<std::size_t>(e.i)]++;
    m.ja[static_cast<std::size_t>(p)] = e.j + 1;
    m.a[static_cast<std::size_t>(p)] = e.v;
  }
  for (int& s : m.ia) s += 1;
  return m;
}

velquor::SparseRows<double> rows_of(const Csr& m, int n, bool mirrored) {
  return velquor::SparseRows<double>{n, m.ia.data(), m.ja.data(), m.a.data(), 1, mirrored};
}

// The nonzero entries (i, j) of op(A), the mirror included.
std::vector<Entry> op_entries(const Case& c) {
  std::vector<Entry> out;
  for (const Entry& e : c.entries) {
    if (e.v == 0.0) continue;
    const Entry t = c.transposed ? Entry{e.j, e.i, e.v} : e;
    out.push_back(t);
    if (c.mirrored && e.i != e.j) out.push_back({e.j, e.i, e.v});
  }
  return out;
}

// Blocks by flood fill over rows 0..n-1 and columns n..2n-1 of op(A).
std::vector<int> flood_blocks(int n, const std::vector<Entry>& op, int& count) {
  std::vector<int> id(static_cast<std::size_t>(2 * n), -1);
  count = 0;
  for (int start = 0; start < 2 * n; ++start) {
    if (id[static_cast<std::size_t>(start)] >= 0) continue;
    std::vector<int> stack{start};
    id[static_cast<std::size_t>(start)] = count;
    while (!stack.empty()) {
      const int v = stack.back();
      stack.pop_back();
      for (const Entry& e : op) {
        const int a = e.i, b = n + e.j;
        const int other = v == a ? b : v == b ? a : -1;
        if (other >= 0 && id[static_cast<std::size_t>(other)] < 0) {
          id[static_cast<std::size_t>(other)] = count;
          stack.push_back(other);
        }
      }
    }
    ++count;
  }
  return id;
}

class Balancing : public ::testing::TestWithParam<Case> {};

TEST_P(Balancing, BlocksAreTheConnectedPartsOfOpA) {
  const Case& c = GetParam();
  const Csr m = to_csr(c.n, c.entries);
  const velquor::MatrixBlocks b = velquor::matrix_blocks(rows_of(m, c.n, c.mirrored), c.transposed);
  const std::vector<Entry> op = op_entries(c);
  int count = 0;
  std::vector<int> flood = flood_blocks(c.n, op, count);
  if (c.mirrored) {
    // Row i and column i are one node: the flood joins them through the
    // diagonal only where it holds an entry, so merge them here.
    for (int i = 0; i < c.n; ++i) {
      const int from = flood[static_cast<std::size_t>(c.n + i)], to = flood[static_cast<std::size_t>(i)];
      if (from == to) continue;
      for (int& f : flood)
        if (f == from) f = to;
    }
    std::map<int, int> renumber;
    for (int& f : flood) f = renumber.emplace(f, static_cast<int>(renumber.size())).first->second;
    count = static_cast<int>(renumber.size());
  }
  ASSERT_EQ(b.count, count);
  if (count == 1) {
    EXPECT_TRUE(b.row.empty() && b.col.empty()) << "one block needs no ids";
    return;
  }
  ASSERT_EQ(b.row.size(), static_cast<std::size_t>(c.n));
  ASSERT_EQ(b.col.size(), static_cast<std::size_t>(c.n));
  // The same partition: equal ids exactly where the flood's are equal.
  for (int u = 0; u < 2 * c.n; ++u) {
    for (int v = 0; v < 2 * c.n; ++v) {
      const auto mine = [&](int k) { return k < c.n ? b.row[static_cast<std::size_t>(k)] : b.col[static_cast<std::size_t>(k - c.n)]; };
      EXPECT_EQ(mine(u) == mine(v), flood[static_cast<std::size_t>(u)] == flood[static_cast<std::size_t>(v)])
          << "nodes " << u << " and " << v;
    }
  }
}

TEST_P(Balancing, BalanceMovesExactlyWithTheUnits) {
  const Case& c = GetParam();
  const Csr m = to_csr(c.n, c.entries);
  const std::vector<double> col = velquor::balanced_columns(rows_of(m, c.n, c.mirrored), c.transposed);
  // Rows and columns of op(A) in units 2^-30 .. 2^30 (a symmetric scaling
  // for the mirrored storage).
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> power(-30, 30);
  std::vector<double> d(static_cast<std::size_t>(c.n)), e(static_cast<std::size_t>(c.n));
  for (int i = 0; i < c.n; ++i) {
    d[static_cast<std::size_t>(i)] = std::ldexp(1.0, power(rng));
    e[static_cast<std::size_t>(i)] = c.mirrored ? d[static_cast<std::size_t>(i)] : std::ldexp(1.0, power(rng));
  }
  // op(D A E) = D op(A) E: storage row i scales by d_i (e_i when transposed).
  std::vector<Entry> scaled = c.entries;
  for (Entry& s : scaled) {
    const double row = c.transposed ? e[static_cast<std::size_t>(s.i)] : d[static_cast<std::size_t>(s.i)];
    const double column = c.transposed ? d[static_cast<std::size_t>(s.j)] : e[static_cast<std::size_t>(s.j)];
    s.v *= row * column;
  }
  const Csr ms = to_csr(c.n, scaled);
  const std::vector<double> col_s = velquor::balanced_columns(rows_of(ms, c.n, c.mirrored), c.transposed);
  const velquor::MatrixBlocks b = velquor::matrix_blocks(rows_of(m, c.n, c.mirrored), c.transposed);
  // Within a block, (E c_s) / c is one factor at the balance's limit; the
  // sweeps stop where the row sums are within 1e-2 of 1, from starts that
  // differ with the units, so that the two agree to a small factor (3.1
  // for the block with the entry 1e-3 over 40 sets of units; a wrong
  // direction of a scaling would leave 2^30).
  std::map<int, std::pair<double, double>> spread;  // block: least, largest ratio
  for (int j = 0; j < c.n; ++j) {
    const int k = b.col.empty() ? 0 : b.col[static_cast<std::size_t>(j)];
    const double ratio = e[static_cast<std::size_t>(j)] * col_s[static_cast<std::size_t>(j)] / col[static_cast<std::size_t>(j)];
    auto [it, fresh] = spread.emplace(k, std::make_pair(ratio, ratio));
    if (!fresh) it->second = {std::min(it->second.first, ratio), std::max(it->second.second, ratio)};
  }
  for (const auto& [k, s] : spread) EXPECT_LT(s.second / s.first, 4.0) << "block " << k;
  // The balanced matrix (rows to 1 against c): every column with an entry
  // sums to about 1.
  std::vector<double> sums(static_cast<std::size_t>(c.n), 0.0);
  std::vector<double> row_sums(static_cast<std::size_t>(c.n), 0.0);
  for (const Entry& x : op_entries(c))
    row_sums[static_cast<std::size_t>(x.i)] += std::fabs(x.v) * col[static_cast<std::size_t>(x.j)];
  for (const Entry& x : op_entries(c))
    sums[static_cast<std::size_t>(x.j)] += std::fabs(x.v) * col[static_cast<std::size_t>(x.j)] / row_sums[static_cast<std::size_t>(x.i)];
  for (int j = 0; j < c.n; ++j) {
    if (sums[static_cast<std::size_t>(j)] == 0.0) continue;  // no entry
    EXPECT_NEAR(sums[static_cast<std::size_t>(j)], 1.0, 0.05) << "column " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, Balancing, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
