// Sorting services: the int sort, the row sorts of an smat, the orderings of
// a factor row by decreasing magnitude (which decide what an incomplete
// factorization keeps, so their handling of equal magnitudes is fixed step
// by step below), and the ordering of eigenvalues by modulus.
#include <cmath>
#include <cstring>

#include "sparse/sort_core.hpp"
#include "iterative/vant.hpp"
#include "common/blas_lapack.hpp"

namespace velquor::vant {

namespace core {

namespace {

constexpr std::int64_t short_range = 40;

/// An entry: its key or index and up to two doubles.
struct Entry {
  std::int32_t key;
  double v[2];
};

/// Access to parallel arrays of keys and W doubles per entry.
template <int W>
struct Arrays {
  std::int32_t* keys;
  double* vals;
  Entry get(std::int64_t k) const {
    Entry e{keys[k], {0.0, 0.0}};
    for (int s = 0; s < W; ++s) e.v[s] = vals[W * k + s];
    return e;
  }
  void put(std::int64_t k, const Entry& e) const {
    keys[k] = e.key;
    for (int s = 0; s < W; ++s) vals[W * k + s] = e.v[s];
  }
  void swap(std::int64_t x, std::int64_t y) const {
    const Entry t = get(x);
    put(x, get(y));
    put(y, t);
  }
};

/// Ascending keys.
template <int W>
struct ByKey : Arrays<W> {
  static bool prec(const Entry& x, const Entry& y) { return x.key < y.key; }
};

/// Decreasing magnitude of W doubles (1 real, 2 complex).
template <int W>
struct ByMagnitude : Arrays<W> {
  static double mag(const Entry& e) {
    if constexpr (W == 2)
      return std::sqrt(e.v[0] * e.v[0] + e.v[1] * e.v[1]);
    else
      return std::fabs(e.v[0]);
  }
  static bool prec(const Entry& x, const Entry& y) { return mag(x) > mag(y); }
};

/// Steps 3 to 6 of the range quicksort on (lo, hi): median of three, the
/// pivot taken out at mid and replaced by the entry at hi, the two scans,
/// the pivot put at its place i.  Returns i.
template <class Ops>
std::int64_t partition(const Ops& o, std::int64_t lo, std::int64_t hi) {
  const std::int64_t mid = (lo + hi) / 2;
  if (Ops::prec(o.get(mid), o.get(lo))) o.swap(mid, lo);
  if (Ops::prec(o.get(hi), o.get(lo))) o.swap(hi, lo);
  if (Ops::prec(o.get(hi), o.get(mid))) o.swap(hi, mid);
  const Entry pivot = o.get(mid);
  o.put(mid, o.get(hi));
  std::int64_t i = lo, j = hi;
  for (;;) {
    do ++i;
    while (Ops::prec(o.get(i), pivot));
    do --j;
    while (Ops::prec(pivot, o.get(j)));
    if (i >= j) break;
    o.swap(i, j);
  }
  o.put(hi, o.get(i));
  o.put(i, pivot);
  return i;
}

struct Range {
  std::int64_t lo, hi;
};

/// Partitions until no range of more than 40 entries is left.  The shorter
/// side is taken first, so at most log2(n) ranges wait on the stack.
template <class Ops>
void partitions(const Ops& o, std::int64_t n) {
  Range stack[64];
  int top = 0;
  stack[top++] = {0, n - 1};
  while (top > 0) {
    const Range r = stack[--top];
    const std::int64_t i = partition(o, r.lo, r.hi);
    const Range left{r.lo, i - 1}, right{i + 1, r.hi};
    const bool push_left = i - r.lo > short_range, push_right = r.hi - i > short_range;
    if (push_left && push_right) {
      const bool left_longer = i - r.lo >= r.hi - i;
      stack[top++] = left_longer ? left : right;
      stack[top++] = left_longer ? right : left;
    } else if (push_left) {
      stack[top++] = left;
    } else if (push_right) {
      stack[top++] = right;
    }
  }
}

/// Moves every entry left past the entries it precedes (stable).
template <class Ops>
void insertion(const Ops& o, std::int64_t n) {
  for (std::int64_t k = 1; k < n; ++k) {
    const Entry x = o.get(k);
    std::int64_t j = k;
    while (j > 0 && Ops::prec(x, o.get(j - 1))) {
      o.put(j, o.get(j - 1));
      --j;
    }
    o.put(j, x);
  }
}

template <class Ops>
void full_sort(const Ops& o, std::int64_t n) {
  if (n >= short_range) partitions(o, n);
  insertion(o, n);
}

/// Calls f with the ByKey accessor of the given value width.
template <class F>
void with_key_ops(std::int32_t* keys, double* values, int width, F&& f) {
  if (values == nullptr || width <= 0)
    f(ByKey<0>{{keys, values}});
  else if (width == 1)
    f(ByKey<1>{{keys, values}});
  else
    f(ByKey<2>{{keys, values}});
}

}  // namespace

void sort_keys(std::int32_t* keys, double* values, int width, std::int64_t n) {
  with_key_ops(keys, values, width, [n](const auto& o) { full_sort(o, n); });
}

void partition_keys(std::int32_t* keys, double* values, int width, std::int64_t n) {
  if (n < short_range) return;
  with_key_ops(keys, values, width, [n](const auto& o) { partitions(o, n); });
}

void insertion_keys(std::int32_t* keys, double* values, int width, std::int64_t n) {
  with_key_ops(keys, values, width, [n](const auto& o) { insertion(o, n); });
}

void sort_by_magnitude(std::int32_t* ind, double* val, bool is_complex, std::int64_t n) {
  if (is_complex)
    full_sort(ByMagnitude<2>{{ind, val}}, n);
  else
    full_sort(ByMagnitude<1>{{ind, val}}, n);
}

namespace {

template <class Ops>
void split(const Ops& o, std::int64_t n, std::int64_t keep) {
  if (n <= 15) {
    insertion(o, n);
    return;
  }
  Range pending{0, n - 1};
  bool more = true;
  while (more) {
    const Range r = pending;
    const std::int64_t i = partition(o, r.lo, r.hi);
    more = false;
    if (i - r.lo > 2 && r.lo < keep && keep < i) {
      pending = {r.lo, i - 1};
      more = true;
    } else if (r.hi - i > 2 && i < keep && keep < r.hi) {
      pending = {i + 1, r.hi};
      more = true;
    }
  }
}

}  // namespace

void split_by_magnitude(std::int32_t* ind, double* val, bool is_complex, std::int64_t n, std::int64_t keep) {
  if (is_complex)
    split(ByMagnitude<2>{{ind, val}}, n, keep);
  else
    split(ByMagnitude<1>{{ind, val}}, n, keep);
}

}  // namespace core

// ---------------------------------------------------------- exported forms

namespace {

/// Row `row` of A as a key range with its values (when asked for and
/// present).
void row_arrays(smat* A, int row, int with_values, std::int32_t*& keys, double*& vals, int& width, std::int64_t& len) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(row >= 0 && static_cast<std::uint32_t>(row) < A->m, "row < A->m");
  const std::int32_t b = A->ia[row], e = A->ia[row + 1];
  VANT_REQUIRE(b <= e, "A->ia[row] <= A->ia[row+1]");
  keys = A->ja + b;
  len = e - b;
  width = (with_values != 0 && A->a != nullptr) ? value_width(A) : 0;
  vals = width > 0 ? A->a + static_cast<std::int64_t>(width) * b : nullptr;
}

}  // namespace

void sort_int_array(std::int32_t* a, int n) {
  if (n < 2) return;
  VANT_REQUIRE(a != nullptr, "a != ((void *)0)");
  core::sort_keys(a, nullptr, 0, n);
}

void qsort_int(std::int32_t* a, int n) { vant::sort_int_array(a, n); }

void sort_row_qs(smat* A, int row, int with_values) {
  std::int32_t* keys;
  double* vals;
  int width;
  std::int64_t len;
  row_arrays(A, row, with_values, keys, vals, width, len);
  core::sort_keys(keys, vals, width, len);
}

void sort_row_insert(smat* A, int row, int with_values) {
  std::int32_t* keys;
  double* vals;
  int width;
  std::int64_t len;
  row_arrays(A, row, with_values, keys, vals, width, len);
  core::insertion_keys(keys, vals, width, len);
}

void sort_factor_row_by_abs_value(std::int32_t* ind, double* val, int n, int keep, int is_complex) {
  if (n < 2) return;
  VANT_REQUIRE(ind != nullptr && val != nullptr, "ind && val");
  core::sort_by_magnitude(ind, val, is_complex != 0, n);
}

void split_factor_row_by_abs_value(std::int32_t* ind, double* val, int n, int keep, int is_complex) {
  if (n < 2) return;
  VANT_REQUIRE(ind != nullptr && val != nullptr, "ind && val");
  core::split_by_magnitude(ind, val, is_complex != 0, n, keep);
}

namespace {

/// The quicksort of the group moduli, with the group heads moved along.
void sort_moduli(double* mag, std::int32_t* order, std::int64_t lo, std::int64_t hi) {
  const auto swap = [&](std::int64_t x, std::int64_t y) {
    std::swap(mag[x], mag[y]);
    std::swap(order[x], order[y]);
  };
  while (lo < hi) {
    const double pivot = mag[hi];
    std::int64_t j = lo, k = hi;
    for (;;) {
      while (mag[j] < pivot) ++j;
      if (k <= j) break;
      do --k;
      while (mag[k] > pivot && k > j);
      if (k <= j) break;
      swap(j, k);
      ++j;
    }
    swap(j, hi);
    if (lo < j - 1) sort_moduli(mag, order, lo, j - 1);
    lo = j + 1;
  }
}

}  // namespace

void ant_sort_eigenvalues(const double* wr, const double* wi, double* mag, std::int32_t* order, int n) {
  if (n <= 0) return;
  VANT_REQUIRE(wr != nullptr && wi != nullptr && mag != nullptr && order != nullptr, "wr && wi && mag && order");
  // Groups: a complex-conjugate pair (k, k+1) or a single value.  A value
  // with a nonzero imaginary part in the last position has no partner and
  // forms a group of its own.
  int g = 0;
  for (int k = 0; k < n;) {
    order[g] = k;
    if (wi[k] != 0.0 && k + 1 < n) {
      mag[g] = dlapy2_(&wr[k], &wi[k]);
      k += 2;
    } else {
      mag[g] = wi[k] != 0.0 ? dlapy2_(&wr[k], &wi[k]) : std::fabs(wr[k]);
      k += 1;
    }
    ++g;
  }
  sort_moduli(mag, order, 0, g - 1);
  // Expand from the back; a pair writes k + 1 and then k, so k stands first.
  int pos = n - 1;
  for (int t = g - 1; t >= 0; --t) {
    const int k = order[t];
    if (wi[k] != 0.0 && k + 1 < n) {
      order[pos--] = k + 1;
      order[pos--] = k;
    } else {
      order[pos--] = k;
    }
  }
}

int sort_row_bubble(smat* A, int row, int with_values) {
  precondition_failed(__func__, "0");
}

int qsort_real(double* a, int n) { precondition_failed(__func__, "0"); }

}  // namespace velquor::vant
