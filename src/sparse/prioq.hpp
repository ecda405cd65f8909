// Indexed binary max-heap of the direct solver (the augmenting-path search
// of the maximum-weight matching).
//
// Elements are 0 .. elems_prealloc-1.  oind[pos] is the element at heap
// position pos, prio[e] the priority of element e, invperm->p[e] its heap
// position (-1 when absent).  Ties never move an element: sift-up passes a
// parent only when strictly greater, sift-down takes the larger child (the
// left one on equality) only when it is strictly greater.
#pragma once

#include <cstdint>

#include "sparse/perm_container.hpp"

extern "C" {

struct VANTVELQ_prioq {
  std::int32_t* oind;
  double* prio;
  VANTVELQ_perm* invperm;
  std::uint32_t elems_prealloc;
  int owns;
  std::int32_t size;
};

/// Empty queue for elements 0 .. capacity-1; null on allocation failure.
VANTVELQ_prioq* VANTVELQ_prioq_new(unsigned capacity);
/// Queue holding elements 0..n-1 with the given priorities, built bottom-up.
VANTVELQ_prioq* VANTVELQ_pq_new_from_array(const double* values, int n);
void VANTVELQ_pq_free(VANTVELQ_prioq* q);
void VANTVELQ_prioq_insert(VANTVELQ_prioq* q, std::int32_t elem, double priority);
int VANTVELQ_prioq_insert_replace_larger(VANTVELQ_prioq* q, std::int32_t elem, double priority);
void VANTVELQ_pq_heap_shiftup(VANTVELQ_prioq* q, std::int32_t pos);
std::int32_t VANTVELQ_pq_get_max_index(const VANTVELQ_prioq* q);
double VANTVELQ_pq_get_max_priority(const VANTVELQ_prioq* q);
std::int32_t VANTVELQ_pq_remove_max(VANTVELQ_prioq* q);
void VANTVELQ_pq_inc1(VANTVELQ_prioq* q, std::int32_t elem);
void VANTVELQ_pq_dec1(VANTVELQ_prioq* q, std::int32_t elem);
void VANTVELQ_prioq_clear(VANTVELQ_prioq* q);
void VANTVELQ_pq_print(const VANTVELQ_prioq* q);
/// Heap-sorts a private copy of n values and releases it (no visible effect).
void VANTVELQ_pq_heap_sort(const double* values, int n);

}  // extern "C"
