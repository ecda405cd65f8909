// Maximum-product matching and scaling (mps_velquor), its assignment solver
// (kuhn_munkres), the completion of a partial matching, and the conversion
// of the result into the handle's permutation and scaling factors.
#include "ordering/mps.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <new>

#include "common/matrix_kind.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

namespace {

constexpr double most_negative = -DBL_MAX;
constexpr double round_off = 0x1p-52;  // 2^-52

enum : std::int32_t { unseen = 0, in_heap = 1, settled = 2 };

/// What a search keeps per column, side by side for locality.
struct Column {
  double v;            // dual (with the lazy offset of the running search)
  double dist;         // tentative distance
  std::int32_t match;  // row matched to the column, or -1
  std::int32_t pred;   // row through which the search reached the column
  std::int32_t pos;    // heap position, -1 when absent
  std::int32_t state;
};

/// What a search keeps per row: its dual and its entry range.
struct RowRecord {
  double u;
  std::int32_t begin;
  std::int32_t end;
};

/// Binary min-heap of columns keyed by their tentative distance.  Sift-up
/// passes a parent only when it is strictly larger; sift-down takes the
/// smaller child (the left one on equality) only when it is strictly
/// smaller.
class ColumnHeap {
 public:
  ColumnHeap(std::int32_t n, std::vector<Column>& cols) : cols_(cols) { heap_.reserve(static_cast<std::size_t>(n)); }
  bool empty() const { return heap_.empty(); }
  std::int32_t top() const { return heap_.front(); }
  void push(std::int32_t j) {
    heap_.push_back(j);
    sift_up(static_cast<std::int32_t>(heap_.size()) - 1);
  }
  void lowered(std::int32_t j) { sift_up(col(j).pos); }
  std::int32_t pop() {
    const std::int32_t j = heap_.front();
    remove_at(0);
    return j;
  }
  void remove(std::int32_t j) { remove_at(col(j).pos); }
  void clear() {
    for (std::int32_t j : heap_) col(j).pos = -1;
    heap_.clear();
  }

 private:
  Column& col(std::int32_t j) const { return cols_[static_cast<std::size_t>(j)]; }
  double key(std::int32_t j) const { return col(j).dist; }
  void put(std::int32_t p, std::int32_t j) {
    heap_[static_cast<std::size_t>(p)] = j;
    col(j).pos = p;
  }
  void remove_at(std::int32_t p) {
    const std::int32_t j = heap_[static_cast<std::size_t>(p)];
    const std::int32_t last = heap_.back();
    heap_.pop_back();
    col(j).pos = -1;
    if (p < static_cast<std::int32_t>(heap_.size())) {
      put(p, last);
      sift_down(p);
      sift_up(col(last).pos);
    }
  }
  void sift_up(std::int32_t p) {
    const std::int32_t j = heap_[static_cast<std::size_t>(p)];
    const double kj = key(j);
    while (p > 0) {
      const std::int32_t parent = (p - 1) / 2;
      if (!(key(heap_[static_cast<std::size_t>(parent)]) > kj)) break;
      put(p, heap_[static_cast<std::size_t>(parent)]);
      p = parent;
    }
    put(p, j);
  }
  void sift_down(std::int32_t p) {
    const std::int32_t j = heap_[static_cast<std::size_t>(p)];
    const double kj = key(j);
    const std::int32_t size = static_cast<std::int32_t>(heap_.size());
    for (;;) {
      std::int32_t child = 2 * p + 1;
      if (child >= size) break;
      if (child + 1 < size && key(heap_[static_cast<std::size_t>(child + 1)]) < key(heap_[static_cast<std::size_t>(child)]))
        ++child;
      if (!(key(heap_[static_cast<std::size_t>(child)]) < kj)) break;
      put(p, heap_[static_cast<std::size_t>(child)]);
      p = child;
    }
    put(p, j);
  }

  std::vector<std::int32_t> heap_;
  std::vector<Column>& cols_;
};

}  // namespace

std::int32_t kuhn_munkres(const CostGraph& g, std::int32_t* perm, double* u, double* v, double bound) {
  const std::int32_t n = g.n;
  const std::int32_t* ia = g.ia.data();
  const CostEntry* e = g.entries.data();
  std::vector<std::int32_t> rowmatch(static_cast<std::size_t>(n), -1);
  for (std::int32_t j = 0; j < n; ++j) {
    perm[j] = -1;
    v[j] = 0.0;
  }
  std::int32_t matched = 0;
  const auto match = [&](std::int32_t i, std::int32_t j) {
    perm[j] = i;
    rowmatch[static_cast<std::size_t>(i)] = j;
    ++matched;
  };

  // Greedy pass 1: u_i = the row's largest cost; the last entry attaining
  // it is matched when its column is free.
  for (std::int32_t i = 0; i < n; ++i) {
    double best = most_negative;
    std::int32_t col = -1;
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      if (e[k].cost >= best) {
        best = e[k].cost;
        col = e[k].col;
      }
    }
    u[i] = best;
    if (col >= 0 && perm[col] == -1) match(i, col);
  }

  // Greedy pass 2: a free tight column, or one exchange with the row that
  // holds a tight column.
  for (std::int32_t i = 0; i < n; ++i) {
    if (rowmatch[static_cast<std::size_t>(i)] != -1) continue;
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      if (e[k].cost != u[i]) continue;
      const std::int32_t j = e[k].col;
      if (perm[j] == -1) {
        match(i, j);
        break;
      }
      const std::int32_t r = perm[j];
      std::int32_t j2 = -1;
      for (std::int32_t k2 = ia[r]; k2 < ia[r + 1]; ++k2) {
        if (perm[e[k2].col] == -1 && e[k2].cost == u[r]) {
          j2 = e[k2].col;
          break;
        }
      }
      if (j2 >= 0) {
        perm[j2] = r;
        rowmatch[static_cast<std::size_t>(r)] = j2;
        match(i, j);
        break;
      }
    }
  }
  if (matched == n) return matched;

  // One shortest augmenting path search (Dijkstra on reduced costs) per row
  // left unmatched.  Duals get lazy offsets: a row scanned at distance D_i
  // is raised by D_i, a column settled at D_j lowered by D_j, and both are
  // corrected by the final distance at the end of the search.
  //
  // On large graphs the searches are bound by memory latency: rows and
  // columns are kept in packed records, and the scan list, which is walked
  // in order, is fetched ahead (a row's record when it is queued, its
  // entries one row ahead, its columns when it is next).
  std::vector<Column> cols(static_cast<std::size_t>(n));
  for (std::int32_t j = 0; j < n; ++j) cols[static_cast<std::size_t>(j)] = Column{0.0, 0.0, perm[j], -1, -1, unseen};
  std::vector<RowRecord> rows(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)] = RowRecord{u[i], ia[i], ia[i + 1]};
  std::vector<std::int32_t> scan;
  std::vector<std::int32_t> touched;
  scan.reserve(static_cast<std::size_t>(n));
  touched.reserve(static_cast<std::size_t>(n));
  ColumnHeap heap(n, cols);
  const auto queue_row = [&](std::int32_t m) {
    scan.push_back(m);
    __builtin_prefetch(&rows[static_cast<std::size_t>(m)]);
  };

  for (std::int32_t r = 0; r < n && matched < n; ++r) {
    if (rowmatch[static_cast<std::size_t>(r)] != -1) continue;
    double D = 0.0;
    double best_free = DBL_MAX;  // relative to D
    double h = DBL_MAX;          // smallest dual of the scanned rows
    std::int32_t found = -1;
    scan.clear();
    touched.clear();
    queue_row(r);
    std::size_t head = 0;

    for (;;) {
      while (head < scan.size() && found < 0) {
        const std::int32_t i = scan[head++];
        if (head + 1 < scan.size()) __builtin_prefetch(&e[rows[static_cast<std::size_t>(scan[head + 1])].begin]);
        if (head < scan.size()) {
          const RowRecord& next = rows[static_cast<std::size_t>(scan[head])];
          for (std::int32_t k = next.begin; k < next.end; ++k) __builtin_prefetch(&cols[static_cast<std::size_t>(e[k].col)]);
        }
        RowRecord& ri = rows[static_cast<std::size_t>(i)];
        const double ui = ri.u;
        const double tight = D * round_off;
        h = std::min(h, ui);
        for (std::int32_t k = ri.begin; k < ri.end; ++k) {
          const std::int32_t j = e[k].col;
          Column& cj = cols[static_cast<std::size_t>(j)];
          if (cj.state == settled) continue;
          const double d = ui + cj.v - e[k].cost;
          if (d > best_free) continue;
          const bool free = cj.match == -1;
          if (free) best_free = d;
          if (cj.state == in_heap && cj.dist <= d + D) continue;
          cj.pred = i;
          if (d <= tight) {
            if (cj.state == in_heap)
              heap.remove(j);
            else
              touched.push_back(j);
            if (free) {
              found = j;
              break;
            }
            cj.dist = 0.0;
            cj.state = settled;
            cj.v -= D;
            queue_row(cj.match);
            continue;
          }
          cj.dist = d + D;
          if (cj.state == in_heap) {
            heap.lowered(j);
          } else {
            touched.push_back(j);
            cj.state = in_heap;
            heap.push(j);
          }
        }
        ri.u = ui + D;
      }
      if (found >= 0 || heap.empty()) break;

      std::int32_t j = heap.pop();
      const double reach = cols[static_cast<std::size_t>(j)].dist - D;
      const bool limited = bound + h < reach;
      const double step = limited ? bound + h : reach;
      best_free -= step;
      h -= step;  // every scanned row's dual drops with the distance
      D += step;
      std::int32_t batch_free = -1;
      for (;;) {
        Column& cj = cols[static_cast<std::size_t>(j)];
        cj.state = settled;
        cj.v -= D;
        if (cj.match == -1)
          batch_free = j;
        else
          queue_row(cj.match);
        if (heap.empty() || cols[static_cast<std::size_t>(heap.top())].dist != D) break;
        j = heap.pop();
      }
      if (limited || batch_free >= 0) {
        found = batch_free;
        break;
      }
    }

    for (std::size_t k = 0; k < head; ++k) rows[static_cast<std::size_t>(scan[k])].u -= D;
    for (std::int32_t j : touched) {
      Column& cj = cols[static_cast<std::size_t>(j)];
      if (cj.state == settled) cj.v += D;
      cj.state = unseen;
    }
    heap.clear();

    if (found >= 0) {
      std::int32_t j = found;
      for (;;) {
        Column& cj = cols[static_cast<std::size_t>(j)];
        const std::int32_t i = cj.pred;
        const std::int32_t prev = rowmatch[static_cast<std::size_t>(i)];
        cj.match = i;
        rowmatch[static_cast<std::size_t>(i)] = j;
        if (i == r) break;
        j = prev;
      }
      ++matched;
    }
  }
  for (std::int32_t i = 0; i < n; ++i) u[i] = rows[static_cast<std::size_t>(i)].u;
  for (std::int32_t j = 0; j < n; ++j) {
    perm[j] = cols[static_cast<std::size_t>(j)].match;
    v[j] = cols[static_cast<std::size_t>(j)].v;
  }
  return matched;
}

std::int32_t complete_matching(std::int32_t n, std::int32_t* perm, double* u, double* v) {
  std::vector<char> reached(static_cast<std::size_t>(n), 0);
  for (std::int32_t j = 0; j < n; ++j)
    if (perm[j] >= 0 && perm[j] < n) reached[static_cast<std::size_t>(perm[j])] = 1;
  std::int32_t fixed = 0;
  // A chain starts at a position nothing maps to and ends at an entry -1.
  for (std::int32_t s = 0; s < n; ++s) {
    if (reached[static_cast<std::size_t>(s)] || perm[s] == -1) continue;
    std::int32_t e = s;
    for (std::int32_t steps = 0; perm[e] != -1 && steps < n; ++steps) e = perm[e];
    if (perm[e] != -1) continue;
    perm[e] = s;
    ++fixed;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    if (perm[i] != -1) continue;
    perm[i] = i;
    u[i] = 0.0;
    v[i] = 0.0;
    ++fixed;
  }
  return fixed;
}

bool is_permutation(std::int32_t n, const std::int32_t* perm) {
  std::vector<char> seen(static_cast<std::size_t>(n), 0);
  for (std::int32_t j = 0; j < n; ++j) {
    const std::int32_t i = perm[j];
    if (i < 0 || i >= n || seen[static_cast<std::size_t>(i)]) return false;
    seen[static_cast<std::size_t>(i)] = 1;
  }
  return true;
}

namespace {

/// Cost graph of A (transposed = false) or of A^T, with the costs
/// normalised by the largest magnitude of each column of the graph's rows'
/// partner (column maxima of A, or row maxima of A for the transpose).
/// log_max receives the log of those maxima (0 for an all-zero line).
double build_graph(std::int32_t n, const int* ia, const int* ja, const double* a, bool transposed, CostGraph& g,
                   std::vector<double>& log_max) {
  const std::int64_t cap = static_cast<std::int64_t>(ia[n]) - ia[0];
  g.n = n;
  g.ia.assign(static_cast<std::size_t>(n) + 1, 0);
  g.entries.resize(static_cast<std::size_t>(cap > 0 ? cap : 0));
  std::vector<double> mx(static_cast<std::size_t>(n), 0.0);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const double m = std::fabs(a[k]);
      const std::size_t line = static_cast<std::size_t>(transposed ? i : ja[k]);
      if (m > mx[line]) mx[line] = m;
    }
  }
  log_max.assign(static_cast<std::size_t>(n), 0.0);
  for (std::int32_t j = 0; j < n; ++j)
    if (mx[static_cast<std::size_t>(j)] > 0.0) log_max[static_cast<std::size_t>(j)] = std::log(mx[static_cast<std::size_t>(j)]);

  double c_min = DBL_MAX;
  const auto cost_of = [&](std::int32_t i, std::int32_t k) {
    const std::size_t line = static_cast<std::size_t>(transposed ? i : ja[k]);
    const double cst = std::log(std::fabs(a[k])) - log_max[line];
    if (cst < c_min) c_min = cst;
    return cst;
  };
  std::int32_t len = 0;
  if (!transposed) {
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
        if (a[k] == 0.0) continue;
        g.entries[static_cast<std::size_t>(len)] = CostEntry{ja[k], cost_of(i, k)};
        ++len;
      }
      g.ia[static_cast<std::size_t>(i) + 1] = len;
    }
  } else {
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k)
        if (a[k] != 0.0) ++g.ia[static_cast<std::size_t>(ja[k]) + 1];
    for (std::int32_t j = 0; j < n; ++j) g.ia[static_cast<std::size_t>(j) + 1] += g.ia[static_cast<std::size_t>(j)];
    std::vector<std::int32_t> next(g.ia.begin(), g.ia.end() - 1);
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
        if (a[k] == 0.0) continue;
        const std::int32_t d = next[static_cast<std::size_t>(ja[k])]++;
        g.entries[static_cast<std::size_t>(d)] = CostEntry{i, cost_of(i, k)};
      }
    }
  }
  return c_min;
}

}  // namespace

}  // namespace velquor

extern "C" {

VELQUOR_EXPORT int mps_velquor(int, int, int, int n, const int* ia, const int* ja, const double* a, int* perm,
                               double* row_log_scaling, double* col_log_scaling, int transposed) try {
  using namespace velquor;
  if (n <= 0) return 0;
  try {
    CostGraph g;
    std::vector<double> log_max;
    const bool tr = transposed != 0;
    const double c_min = build_graph(n, ia, ja, a, tr, g, log_max);
    const double bound = -(static_cast<double>(n) + 1.0) * c_min;
    std::vector<double> u(static_cast<std::size_t>(n));
    if (!tr) {
      std::int32_t count = kuhn_munkres(g, perm, u.data(), col_log_scaling, bound);
      if (count < n) count += complete_matching(n, perm, u.data(), col_log_scaling);
      // The completion count can exceed the chains it closed; the matching
      // succeeds whenever the completed array is a permutation.
      if (!is_permutation(n, perm)) return -1;
      for (std::int32_t i = 0; i < n; ++i) row_log_scaling[i] = -u[static_cast<std::size_t>(i)];
      for (std::int32_t j = 0; j < n; ++j)
        col_log_scaling[j] = -col_log_scaling[j] - log_max[static_cast<std::size_t>(j)];
      return 0;
    }
    // Graph of A^T: its rows are the columns of A.  perm_t[i] = column of A
    // matched to row i of A; u_t are the duals of A's columns, v_t of A's rows.
    std::vector<std::int32_t> perm_t(static_cast<std::size_t>(n));
    std::vector<double> v_t(static_cast<std::size_t>(n));
    std::int32_t count = kuhn_munkres(g, perm_t.data(), u.data(), v_t.data(), bound);
    if (count < n) count += complete_matching(n, perm_t.data(), u.data(), v_t.data());
    if (!is_permutation(n, perm_t.data())) return -1;
    for (std::int32_t i = 0; i < n; ++i) perm[perm_t[static_cast<std::size_t>(i)]] = i;
    for (std::int32_t j = 0; j < n; ++j) {
      const std::size_t row = static_cast<std::size_t>(perm[j]);
      col_log_scaling[j] = -u[static_cast<std::size_t>(j)];
      row_log_scaling[j] = -v_t[row] - log_max[row];
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return -2;
  }
} VELQUOR_CATCH(velquor::fail_by_kind(-2, -1))

VELQUOR_EXPORT void rr33adcopy_(const int* code, const int* n_ptr, const int* perm_in, const double* log_scaling,
                                int* perm_out, double* scale, const int* matrix_type, const int* schur_size) try {
  const std::int32_t n = *n_ptr;
  if (n <= 0) return;
  if (*code == -1) {
    for (std::int32_t k = 0; k < n; ++k) perm_out[k] = k + 1;
    for (std::int64_t k = 0; k < 2 * static_cast<std::int64_t>(n); ++k) scale[k] = 1.0;
    return;
  }
  for (std::int32_t k = 0; k < n; ++k) perm_out[k] = perm_in[k];
  const bool symmetric = velquor::decode_matrix_type(*matrix_type).symmetric_indefinite();
  const bool scaled = *code != 0;
  const double* L = log_scaling;
  const auto put = [&](std::int32_t dst, std::int32_t src) {
    if (!scaled) {
      scale[dst] = 1.0;
      scale[n + dst] = 1.0;
      return;
    }
    const double row = std::exp(L[n + src]);
    scale[n + dst] = row;
    scale[dst] = symmetric ? std::sqrt(std::exp(L[src]) * row) : std::exp(L[src]);
  };
  const std::int32_t S = *schur_size;
  if (S > 0) {
    std::int32_t dst = 0;
    for (std::int32_t k = 0; k < n; ++k)
      if (perm_in[k] <= n - S) put(dst++, k);
    for (; dst < n; ++dst) {
      scale[dst] = 1.0;
      scale[n + dst] = 1.0;
    }
  } else {
    for (std::int32_t k = 0; k < n; ++k) put(k, k);
  }
  // The single-precision value of 1e25 bounds every factor.
  const double limit = static_cast<double>(1e25f);
  for (std::int64_t k = 0; k < 2 * static_cast<std::int64_t>(n); ++k) {
    if (scale[k] > limit) scale[k] = limit;
    if (scale[k] < -limit) scale[k] = -limit;
  }
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void convert2abs_(const int* count, const double* z, double* out) try {
  for (std::int64_t k = 0; k < *count; ++k) out[k] = std::abs(std::complex<double>(z[2 * k], z[2 * k + 1]));
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
