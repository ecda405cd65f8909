// The integer sort of the direct solver and the row sorts of its matrix
// record run the iterative core's range quicksort (sort_core.hpp): a
// median-of-three quicksort leaves ranges of at most 40 entries unsorted, and
// one insertion pass over the whole array finishes them.
#include "sparse/sort_core.hpp"
#include "sparse/smat.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

template <int Stride>
void sort_keys_with_values(std::int32_t* keys, double* values, std::int64_t len) {
  vant::core::sort_keys(keys, values, Stride, len);
}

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

VELQUOR_EXPORT void VANTVELQ_qsort_int(int* array, int n) try { velquor::vant::core::sort_keys(array, nullptr, 0, n); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_qsrec_row(int* columns, double* values, int len, int with_values) try {
  velquor::vant::core::partition_keys(columns, with_values ? values : nullptr, 1, len);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_sort_row_insert(VANTVELQ_smat* A, int i, int with_values) try {
  const std::int32_t b = A->ia[i];
  velquor::vant::core::insertion_keys(A->ja + b, with_values && A->a != nullptr ? A->a + b : nullptr, 1,
                                      A->ia[i + 1] - b);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_sort_row_qs(VANTVELQ_smat* A, int i, int with_values) try {
  const std::int32_t b = A->ia[i];
  velquor::vant::core::sort_keys(A->ja + b, with_values && A->a != nullptr ? A->a + b : nullptr, 1,
                                 A->ia[i + 1] - b);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_sort_row(VANTVELQ_smat* A, int i, int with_values) try {
  VANTVELQ_sort_row_insert(A, i, with_values);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
