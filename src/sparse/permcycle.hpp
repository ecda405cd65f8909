// Cycle decomposition of a permutation (direct solver).
//
// elems holds the members of all cycles, cycle after cycle; starts[c] is
// the start of cycle c in elems (starts[0] = 0, starts[c+1] - starts[c] =
// length of cycle c).  Example: p = {1, 0, 2, 4, 5, 3} gives
//     elems  = 0 1 | 2 | 3 4 5        starts = 0 2 3 6        count = 3
#pragma once

#include <cstdint>

#include "sparse/perm_container.hpp"

extern "C" {

struct VANTVELQ_permcycle {
  std::uint32_t n;      // capacity (members of all cycles)
  std::uint32_t count;  // number of cycles
  std::int32_t* elems;
  std::int32_t* starts;
};

/// Zeroed lists of n members and n + 1 starts; null on allocation failure.
VANTVELQ_permcycle* VANTVELQ_permcycle_new(unsigned n);
VANTVELQ_permcycle* VANTVELQ_permcycle_new_copy_from(unsigned n, unsigned count, const std::int32_t* elems,
                                                     const std::int32_t* starts);
/// Cycles in increasing order of their smallest member, each starting with
/// that member and following j -> p[j].  Null on allocation failure.
VANTVELQ_permcycle* VANTVELQ_permcycle_new_from(const VANTVELQ_perm* perm);
/// p[c_t] = c_(t+1) inside each cycle, p[last] = first.
VANTVELQ_perm* VANTVELQ_permcycle_to_new_perm(const VANTVELQ_permcycle* pc);
void VANTVELQ_permcycle_print(const VANTVELQ_permcycle* pc);
void VANTVELQ_permcycle_print_hist(const VANTVELQ_permcycle* pc);
/// 1-cycles kept; an even cycle becomes consecutive 2-cycles; an odd one the
/// 1-cycle (c_0) and 2-cycles (c_1, c_2), (c_3, c_4), ...
VANTVELQ_permcycle* VANTVELQ_permcycle_split_2(const VANTVELQ_permcycle* pc);
void VANTVELQ_permcycle_free(VANTVELQ_permcycle* pc);

}  // extern "C"
