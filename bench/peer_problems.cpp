/*
 * Turns a problem string into a named matrix with its type, either by building a grid matrix or by
 * reading a Matrix Market file. load_peer_problem chooses the type first, because the type decides
 * the layout: upper triangle for symmetric types, all entries otherwise. The two Laplacians built
 * here supply only a diagonal value and a list of neighbours per node, from which grid_matrix
 * assembles one-based compressed rows. Bad input is reported by std::invalid_argument.
 */
#include "peer_problems.hpp"

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "generators.hpp"

namespace vqbench {

namespace {

using vqsupport::Csr;
using vqsupport::Layout;

/// A grid matrix with the same value on every off-diagonal coupling: row p
/// couples to the nodes `neighbours(p)` lists (0-based, increasing, p
/// itself included where the diagonal goes).
template <class Neighbours>
Csr grid_matrix(long long n, double diagonal, Layout layout, int per_row, Neighbours neighbours) {
  // Row pointers are int and one-based, so the entry count plus one must fit. For 27 entries per
  // row k = 430 passes with 2146689000, while k = 431 gives 2161700757 and throws.
  if (n < 1 || n * per_row >= INT_MAX) throw std::invalid_argument("grid size out of range");
  Csr c;
  c.n = c.m = static_cast<int>(n);
  c.symmetric = true;
  c.ia.reserve(static_cast<std::size_t>(n) + 1);
  c.ja.reserve(static_cast<std::size_t>(n) * per_row);
  c.a.reserve(static_cast<std::size_t>(n) * per_row);
  c.ia.push_back(1);
  std::vector<int> cols;
  cols.reserve(static_cast<std::size_t>(per_row));
  for (int p = 0; p < c.n; ++p) {
    cols.clear();
    neighbours(p, cols);
    for (int q : cols) {
      // Dropping q < p leaves the diagonal first in each row. In laplace2d with k = 2 the upper
      // rows hold 3, 2, 2 and 1 entries, so ia becomes 1, 4, 6, 8, 9.
      if (layout == Layout::upper && q < p) continue;
      c.ja.push_back(q + 1);
      c.a.push_back(q == p ? diagonal : -1.0);
    }
    c.ia.push_back(static_cast<int>(c.ja.size()) + 1);
  }
  return c;
}

}  // namespace

Csr laplace27(int k, Layout layout) {
  if (k < 1 || k > 1200) throw std::invalid_argument("grid size out of range");
  const long long n = static_cast<long long>(k) * k * k;
  // The diagonal 26 equals the number of neighbours of an interior node, so interior rows sum to
  // zero and boundary rows to more.
  return grid_matrix(n, 26.0, layout, 27, [k](int p, std::vector<int>& cols) {
    // Inverse of the numbering x + k * (y + k * z): for k = 3, p = 14 gives x = 2, y = 1, z = 1.
    const int x = p % k, y = (p / k) % k, z = p / (k * k);
    // z outermost, x innermost: the columns come out increasing.
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = x + dx, qy = y + dy, qz = z + dz;
          if (qx < 0 || qy < 0 || qz < 0 || qx >= k || qy >= k || qz >= k) continue;
          cols.push_back(qx + k * (qy + k * qz));
        }
  });
}

Csr laplace2d(int k, Layout layout) {
  if (k < 1 || k > 20000) throw std::invalid_argument("grid size out of range");
  const long long n = static_cast<long long>(k) * k;
  return grid_matrix(n, 4.0, layout, 5, [k](int p, std::vector<int>& cols) {
    const int x = p % k, y = p / k;
    // Pushed in increasing column order, as grid_matrix expects. The tests on x keep the last node
    // of one grid line from coupling to the first of the next.
    if (y > 0) cols.push_back(p - k);
    if (x > 0) cols.push_back(p - 1);
    cols.push_back(p);
    if (x + 1 < k) cols.push_back(p + 1);
    if (y + 1 < k) cols.push_back(p + k);
  });
}

PeerProblem load_peer_problem(const std::string& source) {
  PeerProblem p;
  p.name = source;
  const std::size_t colon = source.find(':');
  const std::string gen = colon == std::string::npos ? std::string() : source.substr(0, colon);
  if (is_generator(gen) || gen == "laplace27" || gen == "laplace2d") {
    if (gen == "zlaplace3d") throw std::invalid_argument("complex problems are not compared");
    char* end = nullptr;
    const long k = std::strtol(source.c_str() + colon + 1, &end, 10);
    // Rejects a missing number ("laplace2d:") and trailing text ("laplace2d:10x"). The bound also
    // makes the casts to int below exact.
    if (end == source.c_str() + colon + 1 || *end != '\0' || k < 1 || k > 20000)
      throw std::invalid_argument("bad grid size in " + source);
    p.type = (gen == "laplace27" || gen == "laplace2d") ? 2 : default_type(gen);
    const Layout layout = is_symmetric_type(p.type) ? Layout::upper : Layout::full;
    p.A = gen == "laplace27"   ? laplace27(static_cast<int>(k), layout)
          : gen == "laplace2d" ? laplace2d(static_cast<int>(k), layout)
                               : generate(gen, static_cast<int>(k), layout);
    return p;
  }
  std::string path = source;
  int forced = 0;
  const std::size_t at = source.rfind('@');
  if (at != std::string::npos) {
    path = source.substr(0, at);
    const std::string t = source.substr(at + 1);
    forced = t == "2" ? 2 : t == "-2" ? -2 : t == "11" ? 11 : 0;
    if (forced == 0) throw std::invalid_argument("type suffix must be @2, @-2 or @11: " + source);
  }
  // The file's own symmetry decides the default type; read it once fully to
  // learn it, again as the upper triangle for a symmetric type.
  Csr full = vqsupport::read_matrix_market(path, Layout::full);
  if (full.is_complex) throw std::invalid_argument("complex matrices are not compared: " + path);
  if (full.m != full.n) throw std::invalid_argument("matrix is not square: " + path);
  p.type = forced != 0 ? forced : (full.symmetric ? -2 : 11);
  // The reverse is allowed: a symmetric file with @11 is kept with all its entries and solved as
  // unsymmetric.
  if (is_symmetric_type(p.type) && !full.symmetric)
    throw std::invalid_argument("a symmetric type needs a symmetric file: " + path);
  p.A = is_symmetric_type(p.type) ? vqsupport::read_matrix_market(path, Layout::upper) : std::move(full);
  return p;
}

}  // namespace vqbench
