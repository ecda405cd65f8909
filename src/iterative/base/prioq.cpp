// Priority queue prioq: an indexed binary max-heap of double priorities
// whose ties never move an element (containers_core.hpp).
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "iterative/vant.hpp"

namespace velquor::vant {

namespace {

// Keeps a max-heap of numbered elements whose priorities can change while they are queued. prio is
// indexed by element, oind gives the element at a heap position, and invperm gives the position of
// an element, negative when it is not queued. The functions here check these bounds and leave the
// reordering to the heap routines in core. Whoever changes prio directly must sift the element
// afterwards, as pq_inc1 and pq_dec1 do.
struct PrioqDeleter {
  void operator()(prioq* q) const noexcept {
    if (q == nullptr) return;
    if (q->owns) {
      std::free(q->oind);
      std::free(q->prio);
    }
    // invperm is freed whatever `owns` says; the flag covers oind and prio alone.
    PermDeleter{}(q->invperm);
    std::free(q);
  }
};
using PrioqPtr = std::unique_ptr<prioq, PrioqDeleter>;

prioq* make(std::uint32_t n) {
  // Zeroed, so the deleter sees null pointers if a later allocation throws.
  PrioqPtr q(alloc_zero<prioq>(1));
  q->owns = 1;
  q->elems_prealloc = n;
  q->size = 0;
  q->prio = alloc<double>(n);
  q->oind = alloc<std::uint32_t>(n);
  q->invperm = vant::perm_new(n);
  return q.release();
}

void require_queue(const prioq* pq) {
  VANT_REQUIRE(pq != nullptr, "pq != ((void *)0)");
  VANT_REQUIRE(pq->size >= 0 && static_cast<std::uint32_t>(pq->size) <= pq->elems_prealloc,
               "pq->size <= pq->elems_prealloc");
}

void require_in_heap(const prioq* pq, std::uint32_t idx) {
  require_queue(pq);
  VANT_REQUIRE(idx < pq->elems_prealloc, "idx < (pq_idx_t) pq->elems_prealloc");
  VANT_REQUIRE(pq->invperm->p[idx] >= 0 && pq->invperm->p[idx] < pq->size, "pq->invperm->p[idx] >= 0");
}

}  // namespace

prioq* prioq_new(std::uint32_t elems_prealloc) {
  prioq* q = make(elems_prealloc);
  // make leaves the positions uninitialised; -1 marks each element as absent, which
  // prioq_insert_replace_larger relies on.
  vant::perm_set(q->invperm, -1);
  return q;
}

prioq* pq_new_from_array(const double* a, int n) {
  VANT_REQUIRE(n >= 0, "n >= 0");
  VANT_REQUIRE(n == 0 || a != nullptr, "a != ((void *)0)");
  prioq* q = make(static_cast<std::uint32_t>(n));
  // Element i gets priority a[i]. The heap works on this copy, so the caller's array is not
  // reordered.
  if (n > 0) std::memcpy(q->prio, a, sizeof(double) * static_cast<std::size_t>(n));
  core::heap_build(q, n);
  return q;
}

void pq_free(prioq* pq) {
  VANT_REQUIRE(pq != nullptr, "pq != ((void *)0)");
  PrioqDeleter{}(pq);
}

void prioq_insert(prioq* pq, std::uint32_t idx, double prio) {
  require_queue(pq);
  VANT_REQUIRE(static_cast<std::uint32_t>(pq->size) < pq->elems_prealloc, "pq->size < pq->elems_prealloc");
  VANT_REQUIRE(idx < pq->elems_prealloc, "idx < (pq_idx_t) pq->elems_prealloc");
  core::heap_insert(pq, idx, prio);
}

int prioq_insert_replace_larger(prioq* pq, std::uint32_t idx, double prio) {
  require_queue(pq);
  VANT_REQUIRE(idx < pq->elems_prealloc, "idx < (pq_idx_t) pq->elems_prealloc");
  // Room is needed only for an element that is not queued yet; replacing a priority works in a
  // full queue.
  if (pq->invperm->p[idx] < 0)
    VANT_REQUIRE(static_cast<std::uint32_t>(pq->size) < pq->elems_prealloc, "pq->size < pq->elems_prealloc");
  return core::heap_insert_replace_larger(pq, idx, prio);
}

int pq_remove_max(prioq* pq) {
  require_queue(pq);
  VANT_REQUIRE(pq->size > 0, "pq->size > 0");
  return static_cast<int>(core::heap_remove_max(pq));
}

// An empty queue gives -1 here, whereas pq_get_max_priority treats it as a violated precondition.
int pq_get_max_index(const prioq* pq) {
  require_queue(pq);
  return pq->size > 0 ? static_cast<int>(pq->oind[0]) : -1;
}

double pq_get_max_priority(const prioq* pq) {
  require_queue(pq);
  VANT_REQUIRE(pq->size > 0, "pq->size > 0");
  return pq->prio[pq->oind[0]];
}

// pos is a heap position, not an element number as in pq_inc1.
void pq_heap_shiftup(prioq* pq, int pos) {
  require_queue(pq);
  VANT_REQUIRE(pos >= 0 && pos < pq->size, "pos < pq->size");
  core::heap_sift_up(pq, pos);
}

void pq_inc1(prioq* pq, std::uint32_t idx) {
  require_in_heap(pq, idx);
  pq->prio[idx] += 1.0;
  // A raised priority can only move the element towards the root, so sifting up is enough.
  core::heap_sift_up(pq, pq->invperm->p[idx]);
}

void pq_dec1(prioq* pq, std::uint32_t idx) {
  require_in_heap(pq, idx);
  const std::int32_t p_idx = pq->invperm->p[idx];
  // Tests the priority before the decrement, reaching it through the heap position.
  VANT_REQUIRE(pq->prio[pq->oind[p_idx]] >= 0.0, "pq->prio[pq->oind[p_idx]] >= (pq_prio_t) 0");
  pq->prio[idx] -= 1.0;
  // The reverse of pq_inc1: a lowered priority can only move the element away from the root.
  core::heap_sift_down(pq, p_idx);
}

void prioq_clear(prioq* pq) {
  require_queue(pq);
  core::heap_clear(pq);
}

void pq_print(const prioq* pq) {
  require_queue(pq);
  core::heap_print(pq);
}

void pq_heap_sort(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  VANT_REQUIRE(v->is_complex == 0, "v->is_complex == 0");
  // The length is passed as int below, and a larger value would not fit.
  VANT_REQUIRE(v->n <= 0x7fffffffu, "v->n <= INT_MAX");
  PrioqPtr q(vant::pq_new_from_array(v->v, static_cast<int>(v->n)));
  while (q->size > 0) core::heap_remove_max(q.get());
}

}  // namespace velquor::vant
