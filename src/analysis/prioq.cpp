/*
 * Wraps the shared heap core in a C interface for a maximum-first queue of integer elements with
 * double priorities. oind lists elements by heap position, prio is indexed by element, and invperm
 * leads from an element to its heap position. A change of priority therefore finds the element
 * through invperm and then restores the heap order.
 */
#include "analysis/prioq.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VANT/corelib/containers_core.hpp"
#include "analysis/smat_contract.hpp"

// The heap algorithms (sift rules, build, removal, printing) are the
// iterative core's, shared with its prioq; allocation follows the direct
// solver's rules (NULL on failure).
namespace core = velquor::vant::core;

extern "C" {

VANTVELQ_prioq* VANTVELQ_prioq_new(unsigned capacity) {
  auto* q = static_cast<VANTVELQ_prioq*>(std::calloc(1, sizeof(VANTVELQ_prioq)));
  if (q == nullptr) return nullptr;
  // Capacity zero still gets one cell, so a null pointer from these allocations means failure and
  // not an empty request.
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
  // Marks each element as having no heap position. This comes after the null check because
  // VANTVELQ_perm_set stops the process on a null permutation.
  VANTVELQ_perm_set(q->invperm, -1);
  return q;
}

VANTVELQ_prioq* VANTVELQ_pq_new_from_array(const double* values, int n) {
  VANTVELQ_prioq* q = VANTVELQ_prioq_new(n > 0 ? static_cast<unsigned>(n) : 0);
  if (q == nullptr || n <= 0) return q;
  // Element e gets priority values[e]. The priorities must be in place before the build, which
  // orders elements by them.
  for (int e = 0; e < n; ++e) q->prio[e] = values[e];
  core::heap_build(q, n);
  return q;
}

void VANTVELQ_pq_free(VANTVELQ_prioq* q) {
  // When owns is zero, oind and prio belong to someone else and stay; invperm and the record are
  // released either way.
  if (q->owns) {
    std::free(q->oind);
    std::free(q->prio);
  }
  VANTVELQ_perm_free(q->invperm);
  std::free(q);
}

void VANTVELQ_pq_heap_shiftup(VANTVELQ_prioq* q, std::int32_t pos) { core::heap_sift_up(q, pos); }

void VANTVELQ_prioq_insert(VANTVELQ_prioq* q, std::int32_t elem, double priority) {
  core::heap_insert(q, elem, priority);
}

int VANTVELQ_prioq_insert_replace_larger(VANTVELQ_prioq* q, std::int32_t elem, double priority) {
  return core::heap_insert_replace_larger(q, elem, priority);
}

std::int32_t VANTVELQ_pq_get_max_index(const VANTVELQ_prioq* q) { return q->oind[0]; }

// Priorities are stored by element, so the top position is first translated to its element. The
// queue must not be empty.
double VANTVELQ_pq_get_max_priority(const VANTVELQ_prioq* q) { return q->prio[q->oind[0]]; }

std::int32_t VANTVELQ_pq_remove_max(VANTVELQ_prioq* q) { return static_cast<std::int32_t>(core::heap_remove_max(q)); }

void VANTVELQ_pq_inc1(VANTVELQ_prioq* q, std::int32_t elem) {
  q->prio[elem] += 1.0;
  // A raised priority can only break the order towards the top, so sifting up is enough; the
  // decrement below sifts down for the opposite reason. In both, elem must currently be queued to
  // have a valid position.
  core::heap_sift_up(q, q->invperm->p[elem]);
}

void VANTVELQ_pq_dec1(VANTVELQ_prioq* q, std::int32_t elem) {
  q->prio[elem] -= 1.0;
  core::heap_sift_down(q, q->invperm->p[elem]);
}

void VANTVELQ_prioq_clear(VANTVELQ_prioq* q) { core::heap_clear(q); }

void VANTVELQ_pq_print(const VANTVELQ_prioq* q) { core::heap_print(q); }

void VANTVELQ_pq_heap_sort(const double* values, int n) {
  VANTVELQ_prioq* q = VANTVELQ_pq_new_from_array(values, n);
  if (q == nullptr) return;
  while (q->size > 0) VANTVELQ_pq_remove_max(q);
  VANTVELQ_pq_free(q);
}

}  // extern "C"
