/*
 * Builds the benchmark's model matrices as compressed rows with 1-based indices. The stencil
 * builders open a matrix with start, collect one row at a time as 0-based entries in a reused
 * buffer, and let append_row sort, filter and close it; rows must therefore come in increasing
 * order, without gaps. flowsheet and shifted_grid gather 1-based triplets instead and leave the
 * assembly to from_triplets. generate picks a builder by name, while is_generator and default_type
 * answer questions about the same names.
 */
#include "generators.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vqbench {

namespace {

using vqsupport::Csr;
using vqsupport::Layout;
using Entry = std::pair<int, double>;  // 0-based column, value

Csr start(int n) {
  Csr c;
  c.n = c.m = n;
  c.ia.reserve(static_cast<std::size_t>(n) + 1);
  c.ia.push_back(1);
  return c;
}

/// Appends row i from its entries (any order, no duplicates), keeping the
/// upper triangle only for Layout::upper.
void append_row(Csr& c, int i, std::vector<Entry>& row, Layout layout) {
  // Stencil loops emit neighbours in no fixed column order; sorting here gives every row ascending
  // columns.
  std::sort(row.begin(), row.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  for (const Entry& e : row) {
    if (layout == Layout::upper && e.first < i) continue;
    c.ja.push_back(e.first + 1);
    c.a.push_back(e.second);
  }
  // The row start pushed below is size + 1, so INT_MAX - 1 entries is the most that an int can
  // still index.
  if (c.ja.size() >= static_cast<std::size_t>(INT_MAX))
    throw std::invalid_argument("matrix too large for 32-bit row starts");
  c.ia.push_back(static_cast<int>(c.ja.size()) + 1);
  // Emptied for the caller, which fills the same buffer for its next row without clearing it.
  row.clear();
}

// Returns k^3 after checking that the largest system built on such a grid keeps an int dimension:
// 3 unknowns per node for elasticity3d, with some room on top. The largest k accepted is 882
// (686128968 nodes); 883 throws.
int grid_nodes(int k) {
  if (k < 1) throw std::invalid_argument("grid size must be at least 1");
  const long long n = static_cast<long long>(k) * k * k;
  if (n * 3 + n / 8 + 8 >= INT_MAX) throw std::invalid_argument("grid too large");
  return static_cast<int>(n);
}

}  // namespace

Csr laplace3d(int k, Layout layout) {
  // Called only for its range check; the node count is not needed here.
  grid_nodes(k);
  return vqsupport::laplacian_3d(k, k, k, layout);
}

Csr elasticity3d(int k, Layout layout) {
  const int nodes = grid_nodes(k);
  const int n = 3 * nodes;
  const double gamma = 1.0;  // weight of the directional coupling d d^T
  // The diagonal block sums the blocks of all 26 directions (the missing
  // neighbours of boundary nodes act as fixed nodes, which keeps A definite);
  // by the symmetry of the stencil the sum is a multiple of the identity.
  double diag = 0.0;
  // By distance the xx entry sums to 8 over the 6 faces, 8 over the 12 edges and 32/9 over the 8
  // corners, so diag is about 19.56; yy and zz give the same.
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int d2 = dx * dx + dy * dy + dz * dz;
        if (d2 == 0) continue;
        // gamma stands first so that the product is a double before the division; dx * dx / d2
        // alone would truncate to an integer.
        diag += (1.0 + gamma * dx * dx / d2) / d2;
      }
  Csr c = start(n);
  c.symmetric = true;
  // A full row has at most 27 nodes times 3 components. The upper triangle keeps the 13 later
  // nodes (39 entries) and at most 3 entries of the node's own block.
  const std::size_t per_row = layout == Layout::upper ? 42 : 81;
  c.ja.reserve(per_row * static_cast<std::size_t>(n));
  c.a.reserve(per_row * static_cast<std::size_t>(n));
  std::vector<Entry> row;
  row.reserve(81);
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const int p = x + k * (y + k * z);
        for (int a = 0; a < 3; ++a) {
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int qx = x + dx, qy = y + dy, qz = z + dz;
                // Only the coupling is dropped at the boundary; diag still counts the missing
                // neighbour, so every node has the same diagonal block.
                if (qx < 0 || qy < 0 || qz < 0 || qx >= k || qy >= k || qz >= k) continue;
                const int q = qx + k * (qy + k * qz);
                const int d[3] = {dx, dy, dz};
                const int d2 = dx * dx + dy * dy + dz * dz;
                for (int b = 0; b < 3; ++b) {
                  double v;
                  if (d2 == 0) {
                    // The zeros beside the diagonal are stored too, so the pattern consists of
                    // whole 3 x 3 blocks.
                    v = a == b ? diag : 0.0;
                  } else {
                    v = -((a == b ? 1.0 : 0.0) + gamma * d[a] * d[b] / d2) / d2;
                  }
                  row.emplace_back(3 * q + b, v);
                }
              }
          append_row(c, 3 * p + a, row, layout);
        }
      }
  return c;
}

Csr kkt3d(int k, Layout layout) {
  const int n1 = grid_nodes(k);
  // Rounded up, so an odd k leaves a last cell one node wide: k = 5 gives 3 cells per side, m = 27
  // and n = 125 + 27 = 152.
  const int kc = (k + 1) / 2;  // cells per side
  const int m = kc * kc * kc;
  const int n = n1 + m;
  Csr c = start(n);
  c.symmetric = true;
  std::vector<Entry> row;
  row.reserve(16);
  const auto node = [k](int x, int y, int z) { return x + k * (y + k * z); };
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const int p = node(x, y, z);
        row.emplace_back(p, 6.0);
        if (x > 0) row.emplace_back(node(x - 1, y, z), -1.0);
        if (x + 1 < k) row.emplace_back(node(x + 1, y, z), -1.0);
        if (y > 0) row.emplace_back(node(x, y - 1, z), -1.0);
        if (y + 1 < k) row.emplace_back(node(x, y + 1, z), -1.0);
        if (z > 0) row.emplace_back(node(x, y, z - 1), -1.0);
        if (z + 1 < k) row.emplace_back(node(x, y, z + 1), -1.0);
        const int cell = x / 2 + kc * (y / 2 + kc * (z / 2));
        // Constraint columns follow all node columns, so this entry survives in the upper layout
        // as well.
        row.emplace_back(n1 + cell, 1.0);
        append_row(c, p, row, layout);
      }
  for (int cz = 0; cz < kc; ++cz)
    for (int cy = 0; cy < kc; ++cy)
      for (int cx = 0; cx < kc; ++cx) {
        const int r = n1 + cx + kc * (cy + kc * cz);
        // These entries mirror the ones the node rows hold in the constraint columns. They lie
        // left of the diagonal, where append_row would discard them for the upper layout.
        if (layout == Layout::full)
          for (int z = 2 * cz; z < std::min(2 * cz + 2, k); ++z)
            for (int y = 2 * cy; y < std::min(2 * cy + 2, k); ++y)
              for (int x = 2 * cx; x < std::min(2 * cx + 2, k); ++x) row.emplace_back(node(x, y, z), 1.0);
        row.emplace_back(r, 0.0);  // the zero (2,2) block keeps its diagonal stored
        append_row(c, r, row, layout);
      }
  return c;
}

Csr convdiff3d(int k, double peclet, Layout layout) {
  const int n = grid_nodes(k);
  const double h = 1.0 / (k + 1);
  const double v[3] = {peclet, 0.5 * peclet, 0.25 * peclet};
  Csr c = start(n);
  c.ja.reserve(7 * static_cast<std::size_t>(n));
  c.a.reserve(7 * static_cast<std::size_t>(n));
  std::vector<Entry> row;
  row.reserve(7);
  const int stride[3] = {1, k, k * k};
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const int p = x + k * (y + k * z);
        const int pos[3] = {x, y, z};
        double diag = 6.0;
        for (int d = 0; d < 3; ++d) {
          // Upwind differences: the velocity is positive, so the convection
          // term couples to the neighbour on the minus side.
          diag += h * v[d];
          // The velocity term enters the diagonal and this neighbour with opposite signs, so an
          // interior row sums to zero. With k = 49 and peclet = 50, h * v is 1, 0.5 and 0.25: the
          // diagonal is 7.75, the minus side -2, -1.5 and -1.25, the plus side three times -1.
          if (pos[d] > 0) row.emplace_back(p - stride[d], -1.0 - h * v[d]);
          if (pos[d] + 1 < k) row.emplace_back(p + stride[d], -1.0);
        }
        row.emplace_back(p, diag);
        append_row(c, p, row, layout);
      }
  return c;
}

Csr laplace3d_27(int k, Layout layout) {
  const int n = grid_nodes(k);
  Csr c = start(n);
  c.ja.reserve(static_cast<std::size_t>(n) * (layout == Layout::upper ? 14 : 27));
  c.a.reserve(c.ja.capacity());
  std::vector<Entry> row;
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const int p = x + k * (y + k * z);
        for (int dz = -1; dz <= 1; ++dz)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int qx = x + dx, qy = y + dy, qz = z + dz;
              if (qx < 0 || qy < 0 || qz < 0 || qx >= k || qy >= k || qz >= k) continue;
              const int q = qx + k * (qy + k * qz);
              // An interior row sums to zero, while a boundary row keeps a positive sum: for k > 1
              // a corner has 7 neighbours and sums to 19.
              row.emplace_back(q, q == p ? 26.0 : -1.0);
            }
        append_row(c, p, row, layout);
      }
  return c;
}

Csr flowsheet(int n) {
  if (n < 1) throw std::invalid_argument("flowsheet: n < 1");
  constexpr int window = 4, reach = 24;
  // The target is 6.1 entries per row, rounded to nearest: n = 100 gives 610.
  const long long entries = (61LL * n + 5) / 10;
  // A constant seed makes each call repeat the same draws, so the order of the draws below is part
  // of the matrix's definition.
  std::mt19937 rng(3);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<int> parent(static_cast<std::size_t>(n), -1);
  // Each parent has a smaller index than its child, so walking up from any node ends at node 0.
  for (int i = 1; i < n; ++i) parent[i] = std::uniform_int_distribution<int>(std::max(0, i - window), i - 1)(rng);
  std::map<std::pair<int, int>, double> entry;
  for (int i = 0; i < n; ++i) entry[{i, i}] = uniform(10.0, 20.0);
  for (int i = 1; i < n; ++i) {
    entry[{i, parent[i]}] = uniform(-2.0, 2.0);
    entry[{parent[i], i}] = uniform(-2.0, 2.0);
  }
  // A pair drawn again overwrites its value without raising the count, hence the test on the map's
  // size. For n = 1 there is no ancestor to draw.
  while (n > 1 && static_cast<long long>(entry.size()) < entries) {
    const int i = std::uniform_int_distribution<int>(1, n - 1)(rng);
    int a = parent[i];
    // a is already one step up, so a draw of 3 takes two more steps; the walk stops early at node
    // 0.
    for (int up = std::uniform_int_distribution<int>(1, reach - 1)(rng); up > 1 && a > 0; --up) a = parent[a];
    // Only one of the two mirrored positions is set, which makes the pattern unsymmetric.
    if (uniform(0.0, 1.0) < 0.5) {
      entry[{i, a}] = uniform(-1.0, 1.0);
    } else {
      entry[{a, i}] = uniform(-1.0, 1.0);
    }
  }
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[i] = i;
  // Only the rows are shuffled: the large entry of column i moves to row order[i], so the dominant
  // values generally leave the diagonal.
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<int> rows, cols;
  std::vector<double> vals;
  for (const auto& [ij, v] : entry) {
    rows.push_back(order[ij.first] + 1), cols.push_back(ij.second + 1), vals.push_back(v);
  }
  return vqsupport::from_triplets(n, rows, cols, vals, Layout::full, false);
}

Csr shifted_grid(int k, double shift, Layout layout, bool complex_values, double diagonal_imag) {
  if (k < 1) throw std::invalid_argument("shifted_grid: k < 1");
  std::vector<int> rows, cols;
  std::vector<double> vals;
  auto add = [&](int i, int j, double re, double im) {
    rows.push_back(i), cols.push_back(j), vals.push_back(re);
    // Complex values are interleaved, two doubles per index pair; for real values the imaginary
    // part is ignored.
    if (complex_values) vals.push_back(im);
  };
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = y * k + x + 1;
      add(i, i, 4.0 - shift, diagonal_imag);
      // Only neighbours to the right and in the next grid row are added, so the triplets hold the
      // upper triangle alone. For k = 3, node 5 couples to 6 and 8.
      if (x + 1 < k) add(i, i + 1, -1.0, 0.0);
      if (y + 1 < k) add(i, i + k, -1.0, 0.0);
    }
  return vqsupport::from_triplets(k * k, rows, cols, vals, layout, true, complex_values);
}

// Keep this list in step with generate, which throws for a name it does not know.
bool is_generator(const std::string& name) {
  return name == "laplace3d" || name == "laplace2d" || name == "zlaplace3d" || name == "elasticity" || name == "kkt" ||
         name == "convdiff" || name == "laplace27";
}

Csr generate(const std::string& name, int k, Layout layout) {
  if (name == "laplace3d" || name == "zlaplace3d") return laplace3d(k, layout);  // the caller shifts zlaplace3d
  if (name == "laplace2d") {
    // This applies the limit of the cubic grid, so k stops at 882 here too, although only k^2
    // nodes are built.
    grid_nodes(k);
    return vqsupport::laplacian_3d(k, k, 1, layout);
  }
  if (name == "elasticity") return elasticity3d(k, layout);
  if (name == "kkt") return kkt3d(k, layout);
  if (name == "convdiff") return convdiff3d(k, 50.0, layout);
  if (name == "laplace27") return laplace3d_27(k, layout);
  throw std::invalid_argument("unknown generator " + name);
}

int default_type(const std::string& name) {
  if (name == "kkt") return -2;
  if (name == "convdiff") return 11;
  if (name == "zlaplace3d") return 6;
  // Also the answer for names that generate would reject; nothing is checked here.
  return 2;
}

}  // namespace vqbench
