/*
 * Provides a max-heap whose elements can be found again by number, so that a priority can change
 * while the element is queued. Three arrays work together: the heap order, the priority per
 * element, and the position of each element in the heap. A change of priority looks up the
 * position and sifts from there, which is why the order and the positions must be updated
 * together.
 */
#include "sparse/prioq.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "sparse/smat_contract.hpp"
#include "common/entry_guard.hpp"

// The heap algorithms (sift rules, build, removal, printing) are the
// iterative core's, shared with its prioq; allocation follows the direct
// solver's rules (NULL on failure).
namespace core = velquor::vant::core;

extern "C" {

VELQUOR_EXPORT VANTVELQ_prioq* VANTVELQ_prioq_new(unsigned capacity) try {
  auto* q = static_cast<VANTVELQ_prioq*>(std::calloc(1, sizeof(VANTVELQ_prioq)));
  if (q == nullptr) return nullptr;
  // A capacity of 0 still allocates one slot, so that a null pointer below can only mean failure.
  const std::size_t room = capacity > 0 ? capacity : 1;
  q->oind = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * room));
  q->prio = static_cast<double*>(std::calloc(room, sizeof(double)));
  q->invperm = VANTVELQ_perm_new(capacity);
  q->elems_prealloc = capacity;
  q->owns = 1;
  q->size = 0;
  if (q->oind == nullptr || q->prio == nullptr || q->invperm == nullptr) {
    // The record was zeroed and free accepts null, so this path serves whichever of the three
    // allocations failed.
    std::free(q->oind);
    std::free(q->prio);
    VANTVELQ_perm_free(q->invperm);
    std::free(q);
    return nullptr;
  }
  // Marks every element as absent. The order array stays uninitialised, as only its first size
  // positions have a meaning.
  VANTVELQ_perm_set(q->invperm, -1);
  return q;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_prioq*>(nullptr))

VELQUOR_EXPORT VANTVELQ_prioq* VANTVELQ_pq_new_from_array(const double* values, int n) try {
  VANTVELQ_prioq* q = VANTVELQ_prioq_new(n > 0 ? static_cast<unsigned>(n) : 0);
  // A count of zero or less yields a valid empty queue, not null.
  if (q == nullptr || n <= 0) return q;
  // Priorities are stored by element number first; the build then orders all n elements at once.
  for (int e = 0; e < n; ++e) q->prio[e] = values[e];
  core::heap_build(q, n);
  return q;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_prioq*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_pq_free(VANTVELQ_prioq* q) try {
  // Only the order and priority arrays depend on the ownership flag. The position record is
  // released in either case, so it must belong to the queue.
  if (q->owns) {
    std::free(q->oind);
    std::free(q->prio);
  }
  VANTVELQ_perm_free(q->invperm);
  std::free(q);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_pq_heap_shiftup(VANTVELQ_prioq* q, std::int32_t pos) try { core::heap_sift_up(q, pos); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_prioq_insert(VANTVELQ_prioq* q, std::int32_t elem, double priority) try {
  core::heap_insert(q, elem, priority);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_prioq_insert_replace_larger(VANTVELQ_prioq* q, std::int32_t elem, double priority) try {
  return core::heap_insert_replace_larger(q, elem, priority);
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT std::int32_t VANTVELQ_pq_get_max_index(const VANTVELQ_prioq* q) try {
  // Needs size > 0: on an empty queue this slot is unset or left over from earlier use.
  return q->oind[0];
} VELQUOR_CATCH(velquor::fail_returning(std::int32_t{-1}))

VELQUOR_EXPORT double VANTVELQ_pq_get_max_priority(const VANTVELQ_prioq* q) try {
  // Priorities are indexed by element, not by heap position: with element 4 at the root the result
  // is prio[4].
  return q->prio[q->oind[0]];
} VELQUOR_CATCH(velquor::fail_returning(std::numeric_limits<double>::quiet_NaN()))

VELQUOR_EXPORT std::int32_t VANTVELQ_pq_remove_max(VANTVELQ_prioq* q) try { return static_cast<std::int32_t>(core::heap_remove_max(q)); } VELQUOR_CATCH(velquor::fail_returning(std::int32_t{-1}))

VELQUOR_EXPORT void VANTVELQ_pq_inc1(VANTVELQ_prioq* q, std::int32_t elem) try {
  // A larger priority can only break the order towards the parent, so sifting up is enough. The
  // element must be queued, since an absent one has position -1.
  q->prio[elem] += 1.0;
  core::heap_sift_up(q, q->invperm->p[elem]);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_pq_dec1(VANTVELQ_prioq* q, std::int32_t elem) try {
  // The mirror case: a smaller priority can only break the order towards the children, so the
  // element sifts down.
  q->prio[elem] -= 1.0;
  core::heap_sift_down(q, q->invperm->p[elem]);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_prioq_clear(VANTVELQ_prioq* q) try { core::heap_clear(q); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_pq_print(const VANTVELQ_prioq* q) try { core::heap_print(q); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_pq_heap_sort(const double* values, int n) try {
  VANTVELQ_prioq* q = VANTVELQ_pq_new_from_array(values, n);
  // For n <= 0 the queue is empty, the loop does not run and the record is simply released.
  if (q == nullptr) return;
  while (q->size > 0) VANTVELQ_pq_remove_max(q);
  VANTVELQ_pq_free(q);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
