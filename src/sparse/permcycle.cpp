/*
 * Converts between a permutation and its list of cycles, and splits long cycles into pieces of at
 * most two members. Each result is a newly allocated record that the caller releases; the inputs
 * are left unchanged. The usual path is to decompose a permutation, optionally split the cycles,
 * and turn the list back into a permutation.
 */
#include "sparse/permcycle.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "common/entry_guard.hpp"

// The cycle algorithms are the iterative core's (one implementation for both
// records); allocation follows the direct solver's rules (NULL on failure).
namespace core = velquor::vant::core;

extern "C" {

VELQUOR_EXPORT VANTVELQ_permcycle* VANTVELQ_permcycle_new(unsigned n) try {
  auto* pc = static_cast<VANTVELQ_permcycle*>(std::malloc(sizeof(VANTVELQ_permcycle)));
  if (pc == nullptr) return nullptr;
  pc->n = n;
  pc->count = 0;
  // Both arrays are requested before either is tested. The record comes from malloc, so the
  // release below would otherwise read an unset pointer.
  pc->elems = static_cast<std::int32_t*>(std::calloc(n > 0 ? n : 1, sizeof(std::int32_t)));
  pc->starts = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(std::int32_t)));
  if (pc->elems == nullptr || pc->starts == nullptr) {
    VANTVELQ_permcycle_free(pc);
    return nullptr;
  }
  return pc;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_permcycle*>(nullptr))

VELQUOR_EXPORT VANTVELQ_permcycle* VANTVELQ_permcycle_new_copy_from(unsigned n, unsigned count,
                                                                    const std::int32_t* elems,
                                                                    const std::int32_t* starts) try {
  VANTVELQ_permcycle* pc = VANTVELQ_permcycle_new(n);
  if (pc == nullptr) return nullptr;
  pc->count = count;
  if (n > 0) std::memcpy(pc->elems, elems, sizeof(std::int32_t) * n);
  // Copies n + 1 starts whatever count is, so the caller's array must be that long. With n = 6 and
  // count = 3, seven values are read although only the first four delimit cycles.
  std::memcpy(pc->starts, starts, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1));
  return pc;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_permcycle*>(nullptr))

VELQUOR_EXPORT VANTVELQ_permcycle* VANTVELQ_permcycle_new_from(const VANTVELQ_perm* perm) try {
  const unsigned n = perm->n;
  VANTVELQ_permcycle* pc = VANTVELQ_permcycle_new(n);
  if (pc == nullptr) return nullptr;
  // Zeroed marks record which elements are already placed. Example: p = {2, 1, 0} gives elems 0 2
  // | 1, starts 0 2 3 and count 2.
  auto* marks = static_cast<std::uint32_t*>(std::calloc(core::words_for(n) + 1, sizeof(std::uint32_t)));
  if (marks == nullptr) {
    VANTVELQ_permcycle_free(pc);
    return nullptr;
  }
  // A walk also stops at an element out of range or already placed, so an
  // array that is not a permutation cannot make it run away.
  core::decompose_cycles(perm->p, n, marks, pc->elems, pc->starts, pc->count);
  std::free(marks);
  return pc;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_permcycle*>(nullptr))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_permcycle_to_new_perm(const VANTVELQ_permcycle* pc) try {
  VANTVELQ_perm* perm = VANTVELQ_perm_new(pc->n);
  if (perm == nullptr) return nullptr;
  // Starting from the identity makes an element that no cycle lists map to itself, where it would
  // otherwise keep an uninitialised value.
  core::perm_ident(perm->p, pc->n);
  core::cycles_to_perm(pc->elems, pc->starts, pc->count, perm->p);
  return perm;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_permcycle_print(const VANTVELQ_permcycle* pc) try { core::print_cycles(pc->elems, pc->starts, pc->count); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_permcycle_print_hist(const VANTVELQ_permcycle* pc) try {
  // The temporary string lives until printf returns, which keeps the c_str pointer valid.
  std::printf("%s\n", core::cycle_histogram(pc->starts, pc->count, pc->n).c_str());
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT VANTVELQ_permcycle* VANTVELQ_permcycle_split_2(const VANTVELQ_permcycle* pc) try {
  // The same capacity is enough: splitting keeps the number of members, and n members form at most
  // n cycles, which need n + 1 starts. Example: 0 1 | 2 | 3 4 5 becomes 0 1 | 2 | 3 | 4 5 with
  // starts 0 2 3 4 6.
  VANTVELQ_permcycle* out = VANTVELQ_permcycle_new(pc->n);
  if (out == nullptr) return nullptr;
  core::split_cycles_2(pc->elems, pc->starts, pc->count, out->elems, out->starts, out->count);
  return out;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_permcycle*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_permcycle_free(VANTVELQ_permcycle* pc) try {
  // Null is accepted, and so is a record with only one of its arrays allocated, which the
  // constructor relies on when it fails.
  if (pc == nullptr) return;
  std::free(pc->elems);
  std::free(pc->starts);
  std::free(pc);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
