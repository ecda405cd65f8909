/*
 * Builds 1-based compressed-row matrices, either from Matrix Market text or from the dimensions of
 * a grid. The reader checks the header and the size line, gathers the entries as triplets, mirrors
 * them when the full layout is asked for, and hands them to from_triplets, which sorts and sums
 * them. It sets the symmetry flags and the true row count only afterwards, because from_triplets
 * knows neither. The grid generator skips the triplets and appends its rows already in column
 * order.
 */
#include "matrix_market.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace vqsupport {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Csr from_triplets(int n, const std::vector<int>& rows, const std::vector<int>& cols,
                  const std::vector<double>& vals, Layout layout, bool ensure_diagonal,
                  bool is_complex) {
  const int w = is_complex ? 2 : 1;
  // One ordered map per row: iterating it later gives the increasing columns that ja needs,
  // whatever order the triplets came in.
  std::vector<std::map<int, std::pair<double, double>>> r(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    int i = rows[k], j = cols[k];
    // Folds a lower entry onto its upper position, so (3, 1) is stored in row 1, column 3.
    if (layout == Layout::upper && j < i) std::swap(i, j);
    // A new key starts at (0, 0), so duplicates add up: (1, 2) given as 3 and again as 4 ends as
    // 7.
    auto& e = r[static_cast<std::size_t>(i - 1)][j];
    e.first += vals[k * w];
    if (is_complex) e.second += vals[k * w + 1];
  }
  // try_emplace leaves an existing diagonal value alone and adds a zero only where none is stored.
  if (ensure_diagonal)
    for (int i = 1; i <= n; ++i) r[static_cast<std::size_t>(i - 1)].try_emplace(i, 0.0, 0.0);
  Csr c;
  c.n = c.m = n;
  c.is_complex = is_complex;
  c.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    for (const auto& [j, v] : r[static_cast<std::size_t>(i)]) {
      c.ja.push_back(j);
      c.a.push_back(v.first);
      if (is_complex) c.a.push_back(v.second);
    }
    // Rows holding 2 and 1 entries give ia = 1, 3, 4; complex pairs still count as one entry.
    c.ia.push_back(static_cast<int>(c.ja.size()) + 1);
  }
  return c;
}

Csr read_matrix_market(const std::string& path, Layout layout, bool ensure_diagonal) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string line;
  std::getline(in, line);
  std::istringstream hs(lower(line));
  std::string banner, object, format, field, symmetry;
  hs >> banner >> object >> format >> field >> symmetry;
  if (banner != "%%matrixmarket" || object != "matrix" || format != "coordinate")
    throw std::runtime_error("not a Matrix Market coordinate matrix: " + path);
  const bool cplx = field == "complex";
  const bool pattern = field == "pattern";
  const bool sym = symmetry == "symmetric" || symmetry == "hermitian" || symmetry == "skew-symmetric";
  const bool herm = symmetry == "hermitian";
  const bool skew = symmetry == "skew-symmetric";
  // Stops at the first line that is neither empty nor a comment, the size line. If the file ends
  // first, the sizes stay 0 and the check below throws.
  while (std::getline(in, line) && (line.empty() || line[0] == '%')) {
  }
  std::istringstream ss(line);
  long m = 0, n = 0, nz = 0;
  ss >> m >> n >> nz;
  if (m <= 0 || n <= 0 || nz < 0) throw std::runtime_error("bad size line in " + path);
  const int w = cplx ? 2 : 1;
  std::vector<int> rows, cols;
  std::vector<double> vals;
  rows.reserve(static_cast<std::size_t>(sym ? 2 * nz : nz));
  for (long k = 0; k < nz; ++k) {
    long i, j;
    double re = 1.0, im = 0.0;
    if (!(in >> i >> j)) throw std::runtime_error("truncated file " + path);
    // Values go through strtod, which also reads nan and inf.
    const auto value = [&](double& v) {
      std::string t;
      char* end = nullptr;
      if (!(in >> t)) throw std::runtime_error("truncated file " + path);
      v = std::strtod(t.c_str(), &end);
      if (end == t.c_str() || *end != '\0')
        throw std::runtime_error("bad value " + t + " in " + path);
    };
    // from_triplets indexes its rows without a check, so a bad index has to be stopped here.
    if (i < 1 || i > m || j < 1 || j > n)
      throw std::runtime_error("entry (" + std::to_string(i) + ", " + std::to_string(j) +
                               ") outside the matrix in " + path);
    if (!pattern) value(re);
    if (cplx) value(im);
    // The upper layout keeps entry (i, j) as (j, i) when i > j: a Hermitian
    // file's stored lower entry then becomes its conjugate.
    const bool conj = herm && layout == Layout::upper && i > j;
    rows.push_back(static_cast<int>(i));
    cols.push_back(static_cast<int>(j));
    vals.push_back(re);
    if (cplx) vals.push_back(conj ? -im : im);
    // The diagonal is left out, since mirroring it would double it when duplicates are summed. A
    // skew entry (3, 1) = 5 also gives (1, 3) = -5.
    if (sym && i != j && layout == Layout::full) {
      rows.push_back(static_cast<int>(j));
      cols.push_back(static_cast<int>(i));
      const double s = skew ? -1.0 : 1.0;
      vals.push_back(s * re);
      if (cplx) vals.push_back(herm ? -im : s * im);
    }
  }
  (void)w;
  // A rectangular matrix is padded to a square: 3 x 5 gets n = 5 with two extra rows, and m is
  // then set back to 3.
  Csr c = from_triplets(static_cast<int>(std::max(m, n)), rows, cols, vals, layout, ensure_diagonal, cplx);
  c.m = static_cast<int>(m);
  c.symmetric = sym;
  c.hermitian = herm;
  c.skew = skew;
  return c;
}

Csr laplacian_3d(int nx, int ny, int nz, Layout layout) {
  const int n = nx * ny * nz;
  Csr c;
  c.n = c.m = n;
  c.symmetric = true;
  c.ia.reserve(static_cast<std::size_t>(n) + 1);
  c.ja.reserve(static_cast<std::size_t>(n) * 7);
  c.a.reserve(static_cast<std::size_t>(n) * 7);
  c.ia.push_back(1);
  // x runs fastest: with nx = 3 and ny = 4, point (1, 2, 1) is 1 + 3 * (2 + 4 * 1) = 19.
  const auto id = [&](int x, int y, int z) { return x + nx * (y + ny * z); };
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        const int i = id(x, y, z);
        const auto add = [&](int j, double v) {
          if (layout == Layout::upper && j < i) return;
          c.ja.push_back(j + 1);
          c.a.push_back(v);
        };
        // The neighbours are added in increasing column order, i - nx * ny first and i + nx * ny
        // last, because nothing sorts the row afterwards.
        if (z > 0) add(id(x, y, z - 1), -1.0);
        if (y > 0) add(id(x, y - 1, z), -1.0);
        if (x > 0) add(id(x - 1, y, z), -1.0);
        add(i, 6.0);
        if (x + 1 < nx) add(id(x + 1, y, z), -1.0);
        if (y + 1 < ny) add(id(x, y + 1, z), -1.0);
        if (z + 1 < nz) add(id(x, y, z + 1), -1.0);
        c.ia.push_back(static_cast<int>(c.ja.size()) + 1);
      }
  return c;
}

}  // namespace vqsupport
