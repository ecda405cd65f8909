// Growable index list of the direct solver (the padding lists of the padded
// 2x2 matrix).
#pragma once

#include <cstdint>

extern "C" {

struct VANTVELQ_jdxlist {
  std::uint32_t capacity;
  std::int32_t count;
  std::int32_t* entries;
};

/// Empty list with room for `capacity` entries; null on allocation failure.
VANTVELQ_jdxlist* VANTVELQ_jdxlist_new(unsigned capacity);
void VANTVELQ_jdxlist_free(VANTVELQ_jdxlist* list);
void VANTVELQ_jdxlist_print_as_int(const VANTVELQ_jdxlist* list);
int VANTVELQ_jdxlist_contains(const VANTVELQ_jdxlist* list, std::int32_t value);
/// Removes the first entry equal to value by moving the last entry into its
/// place; 1 if found, else 0.
int VANTVELQ_jdxlist_contains_remove(VANTVELQ_jdxlist* list, std::int32_t value);

}  // extern "C"

namespace velquor {

/// Appends value, doubling the capacity when the list is full.  False (list
/// unchanged) when the larger array cannot be allocated.
bool jdxlist_append(VANTVELQ_jdxlist* list, std::int32_t value);

}  // namespace velquor
