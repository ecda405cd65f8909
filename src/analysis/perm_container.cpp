/*
 * Keeps a permutation as a malloc'ed record of a length n and an array p of 0-based 32-bit
 * entries, with routines to build, copy, invert, compose, check and print it. Constructors return
 * null when memory runs out, and VANTVELQ_perm_free releases record and array together, whichever
 * constructor made them. Inverting, composing and scattering index directly with the entries,
 * which must therefore lie in 0..n-1; VANTVELQ_perm_is_consistent is the routine that tests this.
 * The array also serves as a plain integer table, as in the priority queue, which fills it with
 * -1.
 */
#include "analysis/perm_container.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/smat_contract.hpp"
#include "common/entry_guard.hpp"

extern "C" {

// The entries are left uninitialised, so the caller must fill them before reading. With n = 0 the
// array pointer stays null, and a null return means failure only.
VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_perm_new(unsigned n) try {
  auto* perm = static_cast<VANTVELQ_perm*>(std::malloc(sizeof(VANTVELQ_perm)));
  if (perm == nullptr) return nullptr;
  perm->n = n;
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
  // Takes over the caller's array without copying. VANTVELQ_perm_free later passes it to
  // std::free, so it must come from malloc and must not be freed by the caller as well.
  perm->p = array;
  return perm;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_perm_new_copy_from(unsigned n, const std::int32_t* array) try {
  VANTVELQ_perm* perm = VANTVELQ_perm_new(n);
  if (perm != nullptr && n > 0) std::memcpy(perm->p, array, sizeof(std::int32_t) * n);
  return perm;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_perm_free(VANTVELQ_perm* perm) try {
  if (perm == nullptr) return;
  // The array pointer may be null here (n = 0), which std::free accepts.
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
  // A null dst asks for a new record. A dst that is passed in must already have room for src->n
  // entries; its own n is neither checked nor changed.
  if (dst == nullptr) dst = VANTVELQ_perm_new(src->n);
  if (dst == nullptr) return nullptr;
  if (src->n > 0) std::memcpy(dst->p, src->p, sizeof(std::int32_t) * src->n);
  return dst;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_perm_copy_invert(VANTVELQ_perm* dst, const VANTVELQ_perm* src) try {
  VQ_REQUIRE(src != nullptr, "src != ((void *)0)");
  if (dst == nullptr) dst = VANTVELQ_perm_new(src->n);
  if (dst == nullptr) return nullptr;
  // Position and entry trade places: src {2, 0, 1} gives dst[2] = 0, dst[0] = 1, dst[1] = 2, that
  // is {1, 2, 0}. dst must not share its array with src, since the writes would destroy entries
  // still to be read.
  for (unsigned i = 0; i < src->n; ++i) dst->p[src->p[i]] = static_cast<std::int32_t>(i);
  return dst;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT int VANTVELQ_perm_invert(VANTVELQ_perm* perm) try {
  // Inverting in place needs the old entries until the end, so they are read from a copy. If the
  // copy cannot be allocated, the result is 0 and perm is unchanged.
  VANTVELQ_perm* copy = VANTVELQ_perm_copy(nullptr, perm);
  if (copy == nullptr) return 0;
  for (unsigned i = 0; i < perm->n; ++i) perm->p[copy->p[i]] = static_cast<std::int32_t>(i);
  VANTVELQ_perm_free(copy);
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT void VANTVELQ_perm_mirror(VANTVELQ_perm* perm) try {
  // For n = 0 the unsigned n - 1 below would wrap to a huge index, so short permutations leave
  // early.
  if (perm->n < 2) return;
  for (unsigned i = 0, j = perm->n - 1; i < j; ++i, --j) {
    const std::int32_t t = perm->p[i];
    perm->p[i] = perm->p[j];
    perm->p[j] = t;
  }
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_perm_print(const VANTVELQ_perm* perm) try {
  std::printf("[");
  if (perm->n > 40) {
    for (unsigned i = 0; i < 20; ++i) std::printf("%ld ", static_cast<long>(perm->p[i]));
    std::printf(" ... ");
    for (unsigned i = perm->n - 20; i < perm->n; ++i) std::printf("%ld ", static_cast<long>(perm->p[i]));
  } else {
    for (unsigned i = 0; i < perm->n; ++i) std::printf("%ld ", static_cast<long>(perm->p[i]));
  }
  std::printf("]\n");
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_perm_equal(const VANTVELQ_perm* perm1, const VANTVELQ_perm* perm2) try {
  VQ_REQUIRE(perm1->n == perm2->n, "perm1->n == perm2->n");
  for (unsigned i = 0; i < perm1->n; ++i)
    if (perm1->p[i] != perm2->p[i]) return 0;
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT void VANTVELQ_perm_ident(VANTVELQ_perm* perm) try {
  VQ_REQUIRE(perm != nullptr, "perm != ((void *)0)");
  for (unsigned i = 0; i < perm->n; ++i) perm->p[i] = static_cast<std::int32_t>(i);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_perm_permute(VANTVELQ_perm* p1, const VANTVELQ_perm* p2) try {
  VQ_REQUIRE(p1->n == p2->n, "p1->n == p2->n");
  // Composes in place: the new p1 applies the old p1 first, then p2. With p1 {1, 2, 0} and p2 {2,
  // 0, 1} the result is {0, 1, 2}. Each step reads only its own old entry of p1, so no copy is
  // needed as long as p2 is a different array.
  for (unsigned i = 0; i < p1->n; ++i) p1->p[i] = p2->p[p1->p[i]];
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_perm_is_consistent(const VANTVELQ_perm* perm) try {
  const std::int64_t n = perm->n;
  // At least one cell is requested because calloc may return null for size zero, which would read
  // as a failed allocation.
  bool* seen = static_cast<bool*>(std::calloc(n > 0 ? static_cast<std::size_t>(n) : 1, sizeof(bool)));
  if (seen == nullptr) return 0;
  int out_of_range = 0, repeats = 0;
  std::int32_t first_out = -1, first_repeat = -1;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t v = perm->p[i];
    if (v < 0 || v >= n) {
      if (out_of_range++ == 0) first_out = static_cast<std::int32_t>(i);
      // An entry out of range must not reach the seen table, which it would index outside its n
      // cells.
      continue;
    }
    if (seen[v]) {
      if (repeats++ == 0) first_repeat = v;
    }
    seen[v] = true;
  }
  std::free(seen);
  if (out_of_range > 0)
    std::printf("Permutation contains %d out-of-range elements (first:  %d -> %ld)", out_of_range,
                first_out, static_cast<long>(perm->p[first_out]));
  if (repeats > 0)
    std::printf("Permutation contains %d multiple element pairs (first: %d -> %ld)", repeats,
                first_repeat, static_cast<long>(perm->p[first_repeat]));
  if (out_of_range > 0 || repeats > 0) {
    std::printf("Permutation is inconsistent!");
    return 0;
  }
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT void VANTVELQ_vec_copy_permute_dstsrc(double* dst, const double* src, const VANTVELQ_perm* perm) try {
  // Scatters: entry i of src lands at position p[i]. With p {2, 0, 1}, src {a, b, c} becomes dst
  // {b, c, a}. The two vectors must not overlap.
  for (unsigned i = 0; i < perm->n; ++i) dst[perm->p[i]] = src[i];
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
