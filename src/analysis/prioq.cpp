#include "analysis/prioq.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/smat_contract.hpp"
#include "common/entry_guard.hpp"

namespace {

void place(VANTVELQ_prioq* q, std::int32_t pos, std::int32_t elem) {
  q->oind[pos] = elem;
  q->invperm->p[elem] = pos;
}

void sift_down(VANTVELQ_prioq* q, std::int32_t pos) {
  const std::int32_t elem = q->oind[pos];
  const double pr = q->prio[elem];
  for (;;) {
    const std::int32_t left = 2 * pos + 1;
    if (left >= q->size) break;
    std::int32_t child = left;
    if (left + 1 < q->size && q->prio[q->oind[left + 1]] > q->prio[q->oind[left]]) child = left + 1;
    if (!(q->prio[q->oind[child]] > pr)) break;
    place(q, pos, q->oind[child]);
    pos = child;
  }
  place(q, pos, elem);
}

}  // namespace

extern "C" {

VELQUOR_EXPORT VANTVELQ_prioq* VANTVELQ_prioq_new(unsigned capacity) try {
  auto* q = static_cast<VANTVELQ_prioq*>(std::calloc(1, sizeof(VANTVELQ_prioq)));
  if (q == nullptr) return nullptr;
  const std::size_t room = capacity > 0 ? capacity : 1;
  q->oind = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * room));
  q->prio = static_cast<double*>(std::calloc(room, sizeof(double)));
  q->invperm = VANTVELQ_perm_new(capacity);
  q->elems_prealloc = capacity;
  q->owns = 1;
  q->size = 0;
  if (q->oind == nullptr || q->prio == nullptr || q->invperm == nullptr) {
    std::free(q->oind);
    std::free(q->prio);
    VANTVELQ_perm_free(q->invperm);
    std::free(q);
    return nullptr;
  }
  VANTVELQ_perm_set(q->invperm, -1);
  return q;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_prioq*>(nullptr))

VELQUOR_EXPORT VANTVELQ_prioq* VANTVELQ_pq_new_from_array(const double* values, int n) try {
  VANTVELQ_prioq* q = VANTVELQ_prioq_new(n > 0 ? static_cast<unsigned>(n) : 0);
  if (q == nullptr || n <= 0) return q;
  for (int e = 0; e < n; ++e) {
    q->prio[e] = values[e];
    place(q, e, e);
  }
  q->size = n;
  for (int pos = (n - 2) / 2; pos >= 0; --pos) sift_down(q, pos);
  return q;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_prioq*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_pq_free(VANTVELQ_prioq* q) try {
  if (q->owns) {
    std::free(q->oind);
    std::free(q->prio);
  }
  VANTVELQ_perm_free(q->invperm);
  std::free(q);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_pq_heap_shiftup(VANTVELQ_prioq* q, std::int32_t pos) try {
  const std::int32_t elem = q->oind[pos];
  const double pr = q->prio[elem];
  while (pos > 0) {
    const std::int32_t parent = (pos - 1) / 2;
    if (!(pr > q->prio[q->oind[parent]])) break;
    place(q, pos, q->oind[parent]);
    pos = parent;
  }
  place(q, pos, elem);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_prioq_insert(VANTVELQ_prioq* q, std::int32_t elem, double priority) try {
  q->prio[elem] = priority;
  place(q, q->size, elem);
  ++q->size;
  VANTVELQ_pq_heap_shiftup(q, q->size - 1);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_prioq_insert_replace_larger(VANTVELQ_prioq* q, std::int32_t elem, double priority) try {
  const std::int32_t pos = q->invperm->p[elem];
  if (pos < 0) {
    VANTVELQ_prioq_insert(q, elem, priority);
    return 1;
  }
  if (priority > q->prio[elem]) {
    q->prio[elem] = priority;
    VANTVELQ_pq_heap_shiftup(q, pos);
    return 1;
  }
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT std::int32_t VANTVELQ_pq_get_max_index(const VANTVELQ_prioq* q) try {
  return q->oind[0];
} VELQUOR_CATCH(velquor::fail_returning(std::int32_t{-1}))

VELQUOR_EXPORT double VANTVELQ_pq_get_max_priority(const VANTVELQ_prioq* q) try {
  return q->prio[q->oind[0]];
} VELQUOR_CATCH(velquor::fail_returning(std::numeric_limits<double>::quiet_NaN()))

VELQUOR_EXPORT std::int32_t VANTVELQ_pq_remove_max(VANTVELQ_prioq* q) try {
  const std::int32_t top = q->oind[0];
  q->invperm->p[top] = -1;
  --q->size;
  if (q->size > 0) {
    place(q, 0, q->oind[q->size]);
    sift_down(q, 0);
  }
  return top;
} VELQUOR_CATCH(velquor::fail_returning(std::int32_t{-1}))

VELQUOR_EXPORT void VANTVELQ_pq_inc1(VANTVELQ_prioq* q, std::int32_t elem) try {
  q->prio[elem] += 1.0;
  VANTVELQ_pq_heap_shiftup(q, q->invperm->p[elem]);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_pq_dec1(VANTVELQ_prioq* q, std::int32_t elem) try {
  q->prio[elem] -= 1.0;
  sift_down(q, q->invperm->p[elem]);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_prioq_clear(VANTVELQ_prioq* q) try {
  for (std::int32_t pos = 0; pos < q->size; ++pos) q->invperm->p[q->oind[pos]] = -1;
  q->size = 0;
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_pq_print(const VANTVELQ_prioq* q) try {
  const std::int64_t count = q->elems_prealloc;
  std::printf("values:  (");
  for (std::int64_t e = 0; e < count; ++e) std::printf(e == 0 ? "%.1f" : ", %.1f", q->prio[e]);
  std::printf(")\n");
  std::printf("invperm: (");
  for (std::int64_t e = 0; e < count; ++e)
    std::printf(e == 0 ? "%2ld" : ", %2ld", static_cast<long>(q->invperm->p[e]));
  std::printf(")\n");
  std::printf("org.ind: (");
  for (std::int32_t pos = 0; pos < q->size; ++pos)
    std::printf(pos == 0 ? "%2ld" : ", %2ld", static_cast<long>(q->oind[pos]));
  std::printf(")\n\n");
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_pq_heap_sort(const double* values, int n) try {
  VANTVELQ_prioq* q = VANTVELQ_pq_new_from_array(values, n);
  if (q == nullptr) return;
  while (q->size > 0) VANTVELQ_pq_remove_max(q);
  VANTVELQ_pq_free(q);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
