/*
 * Creates, edits, prints and permutes bit vectors packed into 32-bit words, behind a C interface.
 * A record comes from one of two constructors that differ in who owns the words, and freeing it
 * releases the words only where the record owns them. Single-bit calls check the index against the
 * size and leave the word arithmetic to the shared core, while clearing and inverting run over
 * whole words. Permuting in place goes through a temporary copy, so no source bit is overwritten
 * before it is read.
 */
#include "sparse/bitvec.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "sparse/smat_contract.hpp"
#include "common/entry_guard.hpp"

// The bit operations are the iterative core's (one implementation for both
// records); this file keeps the direct solver's allocation rules.
namespace core = velquor::vant::core;

extern "C" {

VELQUOR_EXPORT VANTVELQ_bitvec* VANTVELQ_bitvec_new_from(unsigned size, std::uint32_t* words) try {
  auto* bv = static_cast<VANTVELQ_bitvec*>(std::malloc(sizeof(VANTVELQ_bitvec)));
  if (bv == nullptr) return nullptr;
  bv->size = size;
  bv->nwords = core::words_for(size);
  bv->owns = 0;
  // The caller's bits are kept as they are, and the array must outlive the record and hold nwords
  // words: a size of 33 needs two.
  bv->words = words;
  return bv;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_bitvec*>(nullptr))

VELQUOR_EXPORT VANTVELQ_bitvec* VANTVELQ_bitvec_new(unsigned size) try {
  auto* bv = static_cast<VANTVELQ_bitvec*>(std::malloc(sizeof(VANTVELQ_bitvec)));
  if (bv == nullptr) return nullptr;
  bv->size = size;
  bv->nwords = core::words_for(size);
  bv->owns = 1;
  bv->words = nullptr;
  // An empty vector keeps a null word pointer; calloc of zero elements may itself return null,
  // which would look like a failed allocation.
  if (bv->nwords > 0) {
    bv->words = static_cast<std::uint32_t*>(std::calloc(bv->nwords, sizeof(std::uint32_t)));
    if (bv->words == nullptr) {
      std::free(bv);
      return nullptr;
    }
  }
  return bv;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_bitvec*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_bitvec_free(VANTVELQ_bitvec* bv) try {
  VQ_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  // The words go first because their pointer is read from the record.
  if (bv->owns) std::free(bv->words);
  std::free(bv);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_bitvec_clear(VANTVELQ_bitvec* bv) try {
  if (bv->nwords > 0) std::memset(bv->words, 0, bv->nwords * sizeof(std::uint32_t));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_bitvec_invert(VANTVELQ_bitvec* bv) try {
  // Bits past the size flip too: a zeroed vector of 33 bits ends with its second word all ones,
  // though only bit 0 of that word belongs to it.
  for (std::uint32_t w = 0; w < bv->nwords; ++w) bv->words[w] = ~bv->words[w];
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_bitvec_set(VANTVELQ_bitvec* bv, unsigned bit) try {
  VQ_REQUIRE(bit < bv->size, "bit < bv->size");
  core::bit_set(bv->words, bit);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_bitvec_unset(VANTVELQ_bitvec* bv, unsigned bit) try {
  VQ_REQUIRE(bit < bv->size, "bit < bv->size");
  core::bit_unset(bv->words, bit);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_bitvec_unset_sloppily(VANTVELQ_bitvec* bv, unsigned bit) try {
  VQ_REQUIRE(bit < bv->size, "bit < bv->size");
  core::bit_unset_word(bv->words, bit);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_bitvec_is_set(const VANTVELQ_bitvec* bv, unsigned bit) try {
  VQ_REQUIRE(bit < bv->size, "bit < bv->size");
  return core::bit_is_set(bv->words, bit) ? 1 : 0;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT void VANTVELQ_bitvec_print(const VANTVELQ_bitvec* bv) try { core::print_bits(bv->words, bv->size); } VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT VANTVELQ_bitvec* VANTVELQ_bitvec_copy_permute(const VANTVELQ_bitvec* src,
                                                             const VANTVELQ_perm* perm) try {
  VQ_REQUIRE(src->size == perm->n, "src->size == perm->n");
  VANTVELQ_bitvec* dst = VANTVELQ_bitvec_new(src->size);
  if (dst == nullptr) return nullptr;
  // The new vector starts zeroed, so only set bits need writing. With p = {2, 0, 1}, set bits 0
  // and 1 become bits 2 and 0.
  for (unsigned k = 0; k < src->size; ++k)
    if (VANTVELQ_bitvec_is_set(src, k)) VANTVELQ_bitvec_set(dst, static_cast<unsigned>(perm->p[k]));
  return dst;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_bitvec*>(nullptr))

VELQUOR_EXPORT int VANTVELQ_bitvec_permute(VANTVELQ_bitvec* bv, const VANTVELQ_perm* perm) try {
  VANTVELQ_bitvec* tmp = VANTVELQ_bitvec_copy_permute(bv, perm);
  if (tmp == nullptr) return 0;
  // Copying the words back, rather than swapping pointers, keeps the ownership flag valid and lets
  // a caller's wrapped array receive the result. Bits past the size come back as zero.
  if (bv->nwords > 0) std::memcpy(bv->words, tmp->words, bv->nwords * sizeof(std::uint32_t));
  VANTVELQ_bitvec_free(tmp);
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

}  // extern "C"
