// The integer sort of the direct solver and the row sorts of its matrix
// record: a median-of-three quicksort leaves ranges of at most 40 entries
// unsorted, and one insertion pass over the whole array finishes them.
#include <utility>

#include "analysis/smat.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

namespace {

// Ranges no longer than this are left to the insertion pass.
constexpr std::int64_t short_range = 40;

// Stride is the number of doubles stored per key: 1 for real values, 2 for complex ones. With null
// values only the keys move.
template <int Stride>
void swap_entries(std::int32_t* keys, double* values, std::int64_t x, std::int64_t y) {
  std::swap(keys[x], keys[y]);
  if (values != nullptr)
    for (int s = 0; s < Stride; ++s) std::swap(values[Stride * x + s], values[Stride * y + s]);
}

template <int Stride>
void insertion_pass(std::int32_t* keys, double* values, std::int64_t len) {
  for (std::int64_t i = 1; i < len; ++i) {
    // Key and values are held aside because the shift below overwrites slot i. The strict
    // comparison stops at equal keys, so this pass keeps their order.
    const std::int32_t key = keys[i];
    double val[Stride > 0 ? Stride : 1] = {};
    if (values != nullptr)
      for (int s = 0; s < Stride; ++s) val[s] = values[Stride * i + s];
    std::int64_t j = i - 1;
    while (j >= 0 && keys[j] > key) {
      keys[j + 1] = keys[j];
      if (values != nullptr)
        for (int s = 0; s < Stride; ++s) values[Stride * (j + 1) + s] = values[Stride * j + s];
      --j;
    }
    keys[j + 1] = key;
    if (values != nullptr)
      for (int s = 0; s < Stride; ++s) values[Stride * (j + 1) + s] = val[s];
  }
}

/// First stage: partitions until every remaining range has at most 40
/// entries.  Each range is partitioned on its own, so the order in which
/// pending ranges are taken does not change the result; taking the shorter
/// part first bounds the pending list by the logarithm of the length.
template <int Stride>
void quicksort_stage(std::int32_t* keys, double* values, std::int64_t len) {
  // The limit differs slightly from the one for later ranges: an array of exactly 40 entries is
  // still partitioned once, while a part of 40 is left alone.
  if (len < short_range) return;
  // The loop stores the longer part and goes on with the shorter, so the current range at least
  // halves per stored entry and 64 slots are enough for a 64-bit length.
  std::int64_t pending_lo[64], pending_hi[64];
  int pending = 0;
  std::int64_t lo = 0, hi = len - 1;
  for (;;) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    // After the three exchanges keys[lo] <= keys[mid] <= keys[hi]: 9, 4, 6 becomes 4, 9, 6 and
    // then 4, 6, 9, with pivot 6. The ends also stop the first scans below, which have no bounds
    // check of their own.
    if (keys[mid] < keys[lo]) swap_entries<Stride>(keys, values, mid, lo);
    if (keys[hi] < keys[lo]) swap_entries<Stride>(keys, values, hi, lo);
    if (keys[hi] < keys[mid]) swap_entries<Stride>(keys, values, hi, mid);
    const std::int32_t pivot = keys[mid];
    std::int64_t i = lo, j = hi;
    while (i <= j) {
      while (keys[i] < pivot) ++i;
      while (keys[j] > pivot) --j;
      if (i <= j) {
        // Equal keys are exchanged too, and both indices then step, so the loop ends even when the
        // whole range holds one value.
        swap_entries<Stride>(keys, values, i, j);
        ++i;
        --j;
      }
    }
    // Now lo..j holds keys up to the pivot and i..hi keys from the pivot on. An entry left between
    // j and i equals the pivot and is already in place.
    const std::int64_t left = j - lo + 1, right = hi - i + 1;
    const bool left_long = left > short_range, right_long = right > short_range;
    if (left_long && right_long) {
      if (left <= right) {
        pending_lo[pending] = i;
        pending_hi[pending++] = hi;
        hi = j;
      } else {
        pending_lo[pending] = lo;
        pending_hi[pending++] = j;
        lo = i;
      }
      continue;
    }
    if (left_long) {
      hi = j;
      continue;
    }
    if (right_long) {
      lo = i;
      continue;
    }
    if (pending == 0) break;
    --pending;
    lo = pending_lo[pending];
    hi = pending_hi[pending];
  }
}

}  // namespace

template <int Stride>
void sort_keys_with_values(std::int32_t* keys, double* values, std::int64_t len) {
  quicksort_stage<Stride>(keys, values, len);
  // The ranges left by the first stage are in order relative to each other, so an entry moves
  // fewer than 40 places here.
  insertion_pass<Stride>(keys, values, len);
}

// The template body is visible only in this source, so callers elsewhere can link to just these
// two strides; another one needs its own line.
template void sort_keys_with_values<1>(std::int32_t*, double*, std::int64_t);
template void sort_keys_with_values<2>(std::int32_t*, double*, std::int64_t);

void sort_rows(VANTVELQ_smat* A, bool with_values) {
  for (std::int32_t i = 0; i < A->m; ++i) {
    const std::int32_t b = A->ia[i];
    const std::int64_t len = A->ia[i + 1] - b;
    if (!with_values || A->a == nullptr)
      sort_keys_with_values<1>(A->ja + b, nullptr, len);
    else if (A->is_complex)
      sort_keys_with_values<2>(A->ja + b, A->a + 2 * static_cast<std::int64_t>(b), len);
    else
      sort_keys_with_values<1>(A->ja + b, A->a + b, len);
  }
}

}  // namespace velquor

extern "C" {

VELQUOR_EXPORT void VANTVELQ_qsort_int(int* array, int n) try {
  velquor::sort_keys_with_values<1>(array, nullptr, n);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_qsrec_row(int* columns, double* values, int len, int with_values) try {
  // Leaves the row only roughly ordered; an insertion pass must follow to finish it.
  velquor::quicksort_stage<1>(columns, with_values ? values : nullptr, len);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_sort_row_insert(VANTVELQ_smat* A, int i, int with_values) try {
  const std::int32_t b = A->ia[i];
  // With with_values set, A->a must be present, and one double moves with each column index.
  velquor::insertion_pass<1>(A->ja + b, with_values ? A->a + b : nullptr, A->ia[i + 1] - b);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_sort_row_qs(VANTVELQ_smat* A, int i, int with_values) try {
  const std::int32_t b = A->ia[i];
  const std::int32_t len = A->ia[i + 1] - b;
  // Rows under 40 entries skip the partitioning, in line with the early return of quicksort_stage,
  // and go straight to insertion.
  if (len >= 40) VANTVELQ_qsrec_row(A->ja + b, with_values ? A->a + b : nullptr, len, with_values);
  VANTVELQ_sort_row_insert(A, i, with_values);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_sort_row(VANTVELQ_smat* A, int i, int with_values) try {
  // Insertion alone gives the same column order as VANTVELQ_sort_row_qs, but its cost can grow
  // with the square of the row length.
  VANTVELQ_sort_row_insert(A, i, with_values);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
