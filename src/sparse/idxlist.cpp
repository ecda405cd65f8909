/*
 * Manages a heap-allocated list of 32-bit indices whose record and entry array are separate malloc
 * blocks, released together. Searching and removal run on the raw array through the shared
 * routines, which lower count through a reference. Appending may move the array, so a pointer
 * taken from entries must be read again afterwards. Removal does not keep the order, so a sorted
 * list has to be sorted again.
 */
#include "sparse/idxlist.hpp"

#include <cstdio>
#include <cstdlib>

#include "sparse/containers_core.hpp"
#include "sparse/smat_contract.hpp"
#include "common/entry_guard.hpp"

extern "C" {

VELQUOR_EXPORT VANTVELQ_jdxlist* VANTVELQ_jdxlist_new(unsigned capacity) try {
  auto* list = static_cast<VANTVELQ_jdxlist*>(std::malloc(sizeof(VANTVELQ_jdxlist)));
  if (list == nullptr) return nullptr;
  list->capacity = capacity;
  list->count = 0;
  list->entries = nullptr;
  // A capacity of 0 leaves entries null; the first append then allocates, since realloc accepts a
  // null pointer.
  if (capacity > 0) {
    list->entries = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * capacity));
    if (list->entries == nullptr) {
      std::free(list);
      return nullptr;
    }
  }
  return list;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_jdxlist*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_jdxlist_free(VANTVELQ_jdxlist* list) try {
  VQ_REQUIRE(list != nullptr, "list != ((void *)0)");
  std::free(list->entries);
  std::free(list);
} VELQUOR_CATCH(velquor::fail_with_message())

// Search, removal and printing are the iterative core's (one implementation
// for both lists); appending and allocation follow the direct solver's rules.
VELQUOR_EXPORT void VANTVELQ_jdxlist_print_as_int(const VANTVELQ_jdxlist* list) try {
  velquor::vant::core::print_list(list != nullptr ? list->entries : nullptr, list != nullptr ? list->count : 0);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_jdxlist_contains(const VANTVELQ_jdxlist* list, std::int32_t value) try {
  return velquor::vant::core::list_contains(list->entries, list->count, value) ? 1 : 0;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT int VANTVELQ_jdxlist_contains_remove(VANTVELQ_jdxlist* list, std::int32_t value) try {
  return velquor::vant::core::list_remove(list->entries, list->count, value) ? 1 : 0;
} VELQUOR_CATCH(velquor::fail_returning(0))

}  // extern "C"

namespace velquor {

bool jdxlist_append(VANTVELQ_jdxlist* list, std::int32_t value) {
  if (static_cast<std::uint32_t>(list->count) >= list->capacity) {
    // A list made with 5 slots grows to 10, then 20; the special case lets an empty one start at
    // 1, as doubling 0 would never grow.
    const std::uint32_t cap = list->capacity > 0 ? 2 * list->capacity : 1;
    // The result goes to a separate pointer because a failed realloc leaves the old array
    // allocated, and the list must still own it.
    void* p = std::realloc(list->entries, sizeof(std::int32_t) * cap);
    if (p == nullptr) return false;
    list->entries = static_cast<std::int32_t*>(p);
    list->capacity = cap;
  }
  list->entries[list->count++] = value;
  return true;
}

}  // namespace velquor
