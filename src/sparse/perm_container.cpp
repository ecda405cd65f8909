/*
 * Implements the C entry points for a permutation record, a length n with an array of n entries. A
 * record starts in one of three ways: with fresh storage, around a caller's array, or as a copy.
 * The other calls fill it, invert it, compose it with a second record, test it or use it to
 * reorder a vector. The copying calls accept a null destination and then allocate one, so the same
 * call serves reuse and creation. The in-place inverse is built from the copy call plus the
 * inversion kernel.
 */
#include "sparse/perm_container.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "sparse/smat_contract.hpp"
#include "common/entry_guard.hpp"

// The permutation algorithms are the iterative core's (one implementation
// for both records); allocation and reporting follow the direct solver's
// rules (NULL on a failed allocation, reports on standard output).
namespace core = velquor::vant::core;

extern "C" {

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_perm_new(unsigned n) try {
  auto* perm = static_cast<VANTVELQ_perm*>(std::malloc(sizeof(VANTVELQ_perm)));
  if (perm == nullptr) return nullptr;
  perm->n = n;
  // For n = 0 the entry pointer stays null in a valid record, so failure must be judged by the
  // returned record and not by p.
  perm->p = nullptr;
  if (n > 0) {
    perm->p = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * n));
    if (perm->p == nullptr) {
      std::free(perm);
      return nullptr;
    }
  }
  return perm;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_perm_new_from(unsigned n, std::int32_t* array) try {
  auto* perm = static_cast<VANTVELQ_perm*>(std::malloc(sizeof(VANTVELQ_perm)));
  if (perm == nullptr) return nullptr;
  perm->n = n;
  // The array is adopted, not copied: later writes through the record change the caller's data,
  // and the array has to outlive the record.
  perm->p = array;
  return perm;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_perm_new_copy_from(unsigned n, const std::int32_t* array) try {
  VANTVELQ_perm* perm = VANTVELQ_perm_new(n);
  // The n > 0 test keeps memcpy away from the null p of an empty record, and lets array be null in
  // that case.
  if (perm != nullptr && n > 0) std::memcpy(perm->p, array, sizeof(std::int32_t) * n);
  return perm;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_perm_free(VANTVELQ_perm* perm) try {
  if (perm == nullptr) return;
  std::free(perm->p);
  std::free(perm);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_perm_set(VANTVELQ_perm* perm, std::int32_t value) try {
  VQ_REQUIRE(perm != nullptr, "perm != ((void *)0)");
  for (unsigned i = 0; i < perm->n; ++i) perm->p[i] = value;
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_perm_clear(VANTVELQ_perm* perm) try {
  for (unsigned i = 0; i < perm->n; ++i) perm->p[i] = 0;
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_perm_copy(VANTVELQ_perm* dst, const VANTVELQ_perm* src) try {
  VQ_REQUIRE(src != nullptr, "src != ((void *)0)");
  // A destination passed in must already have room for src->n entries; its own n is neither
  // compared nor updated.
  if (dst == nullptr) dst = VANTVELQ_perm_new(src->n);
  if (dst == nullptr) return nullptr;
  if (src->n > 0) std::memcpy(dst->p, src->p, sizeof(std::int32_t) * src->n);
  return dst;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_perm_copy_invert(VANTVELQ_perm* dst, const VANTVELQ_perm* src) try {
  VQ_REQUIRE(src != nullptr, "src != ((void *)0)");
  if (dst == nullptr) dst = VANTVELQ_perm_new(src->n);
  if (dst == nullptr) return nullptr;
  // Example: src {1, 2, 0} gives dst {2, 0, 1}. The two arrays must be distinct, since writing in
  // place would turn {1, 2, 0} into {1, 0, 0} after the first step and lose the 2 before it is
  // read.
  core::perm_invert_into(src->p, src->n, dst->p);
  return dst;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT int VANTVELQ_perm_invert(VANTVELQ_perm* perm) try {
  // The copy supplies the old entries while perm->p is overwritten. If it cannot be made, perm has
  // not been touched yet and 0 is returned.
  VANTVELQ_perm* copy = VANTVELQ_perm_copy(nullptr, perm);
  if (copy == nullptr) return 0;
  core::perm_invert_into(copy->p, perm->n, perm->p);
  VANTVELQ_perm_free(copy);
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT void VANTVELQ_perm_mirror(VANTVELQ_perm* perm) try { core::perm_mirror(perm->p, perm->n); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_perm_print(const VANTVELQ_perm* perm) try { core::print_perm(perm->p, perm->n); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_perm_equal(const VANTVELQ_perm* perm1, const VANTVELQ_perm* perm2) try {
  // One length is passed on for both arrays, so records of different size are a contract violation
  // and not an ordinary unequal pair.
  VQ_REQUIRE(perm1->n == perm2->n, "perm1->n == perm2->n");
  return core::perm_equal(perm1->p, perm2->p, perm1->n) ? 1 : 0;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT void VANTVELQ_perm_ident(VANTVELQ_perm* perm) try {
  VQ_REQUIRE(perm != nullptr, "perm != ((void *)0)");
  core::perm_ident(perm->p, perm->n);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_perm_permute(VANTVELQ_perm* p1, const VANTVELQ_perm* p2) try {
  VQ_REQUIRE(p1->n == p2->n, "p1->n == p2->n");
  // Example: p1 {2, 0, 1} with p2 {1, 2, 0} becomes {p2[2], p2[0], p2[1]} = {0, 1, 2}, the
  // identity, because the two are inverses. Only p1 is written.
  core::perm_compose(p1->p, p2->p, p1->n);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_perm_is_consistent(const VANTVELQ_perm* perm) try {
  const std::uint32_t n = perm->n;
  // The scan needs marks that start at zero, hence calloc. The extra word keeps the request
  // non-empty for n = 0, where a null result could otherwise be taken for a failed allocation.
  auto* marks = static_cast<std::uint32_t*>(std::calloc(core::words_for(n) + 1, sizeof(std::uint32_t)));
  // A failed allocation also answers 0, but without printing a report.
  if (marks == nullptr) return 0;
  const core::PermReport r = core::scan_perm(perm->p, n, marks);
  std::free(marks);
  if (r.out_of_range > 0)
    std::printf("Permutation contains %d out-of-range elements (first:  %d -> %ld)", r.out_of_range,
                static_cast<int>(r.first_out), static_cast<long>(perm->p[r.first_out]));
  if (r.repeated > 0)
    std::printf("Permutation contains %d multiple element pairs (first: %d -> %ld)", r.repeated,
                r.first_repeat_value, static_cast<long>(perm->p[r.first_repeat_value]));
  if (!r.consistent()) {
    std::printf("Permutation is inconsistent!");
    return 0;
  }
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT void VANTVELQ_vec_copy_permute_dstsrc(double* dst, const double* src, const VANTVELQ_perm* perm) try {
  // Scatter, so dst and src must not overlap. Example: perm {2, 0, 1} and src {10, 20, 30} give
  // dst {20, 30, 10}. A repeated target keeps the last value written.
  for (unsigned i = 0; i < perm->n; ++i) dst[perm->p[i]] = src[i];
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
