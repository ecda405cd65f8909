// Expansion of an upper-triangle result to both triangles (expand_upper.hpp).
#include "selinv/expand_upper.hpp"

#include <algorithm>
#include <cstdint>

#include "common/memory.hpp"

namespace velquor {

namespace {

/// Bytes of the integer part of the area, rounded up to whole doubles.
std::int64_t integer_bytes(std::int32_t n, std::int64_t entries) {
  const std::int64_t ints = (static_cast<std::int64_t>(n) + 1) + entries + (static_cast<std::int64_t>(n) + 2);
  return (ints * 4 + 7) / 8 * 8;
}

}  // namespace

FullPattern::~FullPattern() { release_temporary(area_); }

bool FullPattern::make(std::int32_t n, std::int64_t nnz, bool complex_values) {
  release_temporary(area_);
  n_ = std::max(n, 0);
  entries_ = std::max<std::int64_t>(2 * nnz - n_, 0);
  values_per_entry_ = complex_values ? 2 : 1;
  if (entries_ > INT32_MAX - 1) return false;
  area_ = allocate_temporary(integer_bytes(n_, entries_) + entries_ * values_per_entry_ * 8);
  return area_ != nullptr;
}

std::int32_t* FullPattern::ia() const { return static_cast<std::int32_t*>(area_); }
std::int32_t* FullPattern::ja() const { return ia() + (n_ + 1); }
std::int32_t* FullPattern::work() const { return ja() + entries_; }
double* FullPattern::a() const {
  return reinterpret_cast<double*>(static_cast<char*>(area_) + integer_bytes(n_, entries_));
}

bool expandable_upper(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja) {
  if (n < 1) return true;
  if (ia[0] != 1) return false;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t b = ia[i - 1], e = ia[i];
    if (e <= b || ja[b - 1] != i) return false;
    for (std::int64_t p = b + 1; p < e; ++p) {
      if (ja[p - 1] <= ja[p - 2] || ja[p - 1] > n) return false;
    }
  }
  return true;
}

std::int32_t expand_upper(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja, const double* a,
                          bool complex_values, FullPattern& out) {
  if (n < 1) return 0;
  if (!expandable_upper(n, ia, ja)) return -1;
  const std::int64_t nnz = static_cast<std::int64_t>(ia[n]) - 1;
  const std::int64_t full = 2 * nnz - n;
  const int v = complex_values ? 2 : 1;
  if (!out.made() || out.n() != n || out.entries() != full || out.values_per_entry() != v) {
    if (!out.make(n, nnz, complex_values)) return -2;
  }
  std::int32_t* out_ia = out.ia();
  std::int32_t* out_ja = out.ja();
  double* out_a = out.a();
  // start[i] (1-based i): row i's entries, then the 0-based position of
  // its next mirrored entry.
  std::int32_t* start = out.work();
  std::fill(start, start + n + 2, 0);
  // Row lengths: own entries plus the mirrors of the entries above.
  for (std::int32_t i = 1; i <= n; ++i) {
    start[i] += ia[i] - ia[i - 1];
    for (std::int64_t p = ia[i - 1] + 1; p < ia[i]; ++p) start[ja[p - 1]] += 1;
  }
  std::int64_t acc = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t len = start[i];
    start[i] = static_cast<std::int32_t>(acc);
    acc += len;
  }
  // Row starts now, before start[] becomes the running position.
  for (std::int32_t i = 1; i <= n; ++i) out_ia[i - 1] = start[i] + 1;
  out_ia[n] = static_cast<std::int32_t>(full + 1);
  // Own entries at the end of each row's range.
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int64_t own = ia[i] - ia[i - 1];
    const std::int64_t end = out_ia[i] - 1;
    std::int64_t q = end - own;
    for (std::int64_t p = ia[i - 1]; p < ia[i]; ++p, ++q) {
      out_ja[q] = ja[p - 1];
      std::copy(a + (p - 1) * v, a + p * v, out_a + q * v);
    }
  }
  // Mirrors in increasing source row, so each row's mirrors come in
  // increasing column.
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int64_t p = ia[i - 1] + 1; p < ia[i]; ++p) {
      const std::int32_t c = ja[p - 1];
      const std::int64_t q = start[c]++;
      out_ja[q] = i;
      std::copy(a + (p - 1) * v, a + p * v, out_a + q * v);
    }
  }
  return 0;
}

std::int32_t expand_upper_to_full(std::int32_t n, std::int32_t* ia, std::int32_t* ja, double* a,
                                  bool complex_values) {
  FullPattern full;
  const std::int32_t e = expand_upper(n, ia, ja, a, complex_values, full);
  if (e != 0 || n < 1) return e;
  std::copy(full.ja(), full.ja() + full.entries(), ja);
  std::copy(full.a(), full.a() + full.entries() * full.values_per_entry(), a);
  std::copy(full.ia(), full.ia() + (n + 1), ia);
  return 0;
}

}  // namespace velquor
