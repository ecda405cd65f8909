// Bit vector of the direct solver (matching, pairing, padded 2x2 matrix).
//
// Bit k lives in word k / 32 at bit position k mod 32.  Bits at positions
// `size` and above in the last word are not part of the vector but take part
// in whole-word operations (clear, invert, unset_sloppily).
#pragma once

#include <cstdint>

#include "sparse/perm_container.hpp"

extern "C" {

struct VANTVELQ_bitvec {
  std::uint32_t size;    // number of bits
  std::uint32_t nwords;  // ceil(size / 32)
  int owns;              // 1: the record allocated `words`
  std::uint32_t* words;
};

/// Record wrapping a caller's word array (not owned).  Null when the record
/// cannot be allocated.
VANTVELQ_bitvec* VANTVELQ_bitvec_new_from(unsigned size, std::uint32_t* words);
/// Record with ceil(size/32) zeroed words.  Null on allocation failure.
VANTVELQ_bitvec* VANTVELQ_bitvec_new(unsigned size);
void VANTVELQ_bitvec_free(VANTVELQ_bitvec* bv);
void VANTVELQ_bitvec_clear(VANTVELQ_bitvec* bv);
void VANTVELQ_bitvec_invert(VANTVELQ_bitvec* bv);
void VANTVELQ_bitvec_set(VANTVELQ_bitvec* bv, unsigned bit);
void VANTVELQ_bitvec_unset(VANTVELQ_bitvec* bv, unsigned bit);
/// Clears the whole 32-bit word that holds `bit`.
void VANTVELQ_bitvec_unset_sloppily(VANTVELQ_bitvec* bv, unsigned bit);
int VANTVELQ_bitvec_is_set(const VANTVELQ_bitvec* bv, unsigned bit);
void VANTVELQ_bitvec_print(const VANTVELQ_bitvec* bv);
/// New owned vector with bit perm.p[i] set for every set bit i.  Null on
/// allocation failure.
VANTVELQ_bitvec* VANTVELQ_bitvec_copy_permute(const VANTVELQ_bitvec* src, const VANTVELQ_perm* perm);
/// The same in place; returns 0 (vector unchanged) when the temporary
/// cannot be allocated, else 1.
int VANTVELQ_bitvec_permute(VANTVELQ_bitvec* bv, const VANTVELQ_perm* perm);

}  // extern "C"
