// Bit vector bitvec and the bounded index list jdxlist.
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "iterative/vant.hpp"

namespace velquor::vant {

namespace {

// Implements bit sets packed into 32-bit words and a bounded array of integer keys with a fill
// count. Bit operations check the pointer and the bit or range first and then work on `bits`, so a
// violated condition throws before a word changes. A vector either owns its words, as bitvec_new
// makes it, or borrows them through bitvec_new_from, and the `owns` flag tells the deleter which
// case it has. Whole-word loops run over `words` while bit numbers are bounded by `size`, so the
// last word can hold unused bits above the last valid one.
void require_bit(const bitvec* bv, std::uint32_t bit) {
  VANT_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  VANT_REQUIRE(bit < bv->size, "bit < bv->size");
}

void require_range(const bitvec* bv, std::uint32_t first, std::uint32_t last) {
  VANT_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  VANT_REQUIRE(first <= last && last < bv->size, "first <= last && last < bv->size");
}

/// Bits first..last of one word (first and last within the word).
std::uint32_t word_mask(std::uint32_t first_bit, std::uint32_t last_bit) {
  // Bit 31 is handled apart because shifting a 32-bit value by 32 is undefined. For bits 2..4,
  // upper is 31 (bits 0..4), and taking away bits 0..1 leaves 28.
  const std::uint32_t upper = last_bit == 31 ? ~std::uint32_t{0} : ((std::uint32_t{1} << (last_bit + 1)) - 1);
  return upper & ~((std::uint32_t{1} << first_bit) - 1);
}

}  // namespace

void BitvecDeleter::operator()(bitvec* b) const noexcept {
  if (b == nullptr) return;
  // Borrowed words belong to the caller, so only the record is freed for them.
  if (b->owns) std::free(b->bits);
  std::free(b);
}

bitvec* bitvec_new(std::uint32_t size) {
  BitvecPtr bv(alloc<bitvec>(1));
  bv->size = size;
  bv->words = core::words_for(size);
  // Stays 0 until the words exist: the record comes uninitialised, and if alloc_zero throws, the
  // deleter must not free an indeterminate `bits` pointer.
  bv->owns = 0;
  bv->bits = alloc_zero<std::uint32_t>(bv->words);
  bv->owns = 1;
  return bv.release();
}

// Borrows `bits` with its present contents. The array needs words_for(size) words and must outlive
// the vector.
bitvec* bitvec_new_from(std::uint32_t size, std::uint32_t* bits) {
  bitvec* bv = alloc<bitvec>(1);
  bv->size = size;
  bv->words = core::words_for(size);
  bv->owns = 0;
  bv->bits = bits;
  return bv;
}

void bitvec_release(bitvec* bv) {
  VANT_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  BitvecDeleter{}(bv);
}

// The copy owns its words even when src borrows its own.
bitvec* bitvec_copy(const bitvec* src) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  bitvec* bv = vant::bitvec_new(src->size);
  if (bv->words > 0) std::memcpy(bv->bits, src->bits, sizeof(std::uint32_t) * bv->words);
  return bv;
}

void bitvec_copy_to(bitvec* dst, const bitvec* src) {
  VANT_REQUIRE(dst != nullptr, "dst != ((void *)0)");
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  VANT_REQUIRE(dst->size == src->size, "dst->size == src->size");
  // Two records can share one array; the copy is then skipped, since memcpy must not get
  // overlapping blocks.
  if (dst->words > 0 && dst->bits != src->bits) std::memcpy(dst->bits, src->bits, sizeof(std::uint32_t) * dst->words);
}

void bitvec_clear(bitvec* bv) {
  VANT_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  if (bv->words > 0) std::memset(bv->bits, 0, sizeof(std::uint32_t) * bv->words);
}

int bitvec_is_zero(const bitvec* bv) {
  VANT_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  for (std::uint32_t w = 0; w < bv->words; ++w)
    if (bv->bits[w] != 0) return 0;
  return 1;
}

void bitvec_invert(bitvec* bv) {
  VANT_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  for (std::uint32_t w = 0; w < bv->words; ++w) bv->bits[w] = ~bv->bits[w];
}

void bitvec_set(bitvec* bv, std::uint32_t bit) {
  require_bit(bv, bit);
  core::bit_set(bv->bits, bit);
}

void bitvec_unset(bitvec* bv, std::uint32_t bit) {
  require_bit(bv, bit);
  core::bit_unset(bv->bits, bit);
}

int bitvec_is_set(const bitvec* bv, std::uint32_t bit) {
  require_bit(bv, bit);
  return core::bit_is_set(bv->bits, bit) ? 1 : 0;
}

void bitvec_unset_sloppily(bitvec* bv, std::uint32_t bit) {
  require_bit(bv, bit);
  core::bit_unset_word(bv->bits, bit);
}

void bitvec_set_range(bitvec* bv, std::uint32_t first, std::uint32_t last) {
  vant::bitvec_add_range(bv, first, last);
}

// Returns how many bits of the inclusive range were clear before. On an empty vector, 30..33 sets
// bits 30..31 of word 0 and bits 0..1 of word 1 and returns 4; a second call returns 0.
int bitvec_add_range(bitvec* bv, std::uint32_t first, std::uint32_t last) {
  require_range(bv, first, last);
  const std::uint32_t w0 = first / core::word_bits, w1 = last / core::word_bits;
  int added = 0;
  for (std::uint32_t w = w0; w <= w1; ++w) {
    const std::uint32_t lo = w == w0 ? first % core::word_bits : 0;
    const std::uint32_t hi = w == w1 ? last % core::word_bits : core::word_bits - 1;
    const std::uint32_t mask = word_mask(lo, hi);
    // Has to run before the OR below, which would hide the newly added bits.
    added += __builtin_popcount(mask & ~bv->bits[w]);
    bv->bits[w] |= mask;
  }
  return added;
}

// Zeroes each word the range touches, neighbours included: 5..40 clears bits 0..63. It suits
// callers that no longer need the other bits of those words.
void bitvec_unset_range_sloppily(bitvec* bv, std::uint32_t first, std::uint32_t last) {
  require_range(bv, first, last);
  for (std::uint32_t w = first / core::word_bits; w <= last / core::word_bits; ++w) bv->bits[w] = 0;
}

std::uint32_t bitvec_first_zero(const bitvec* bv, std::uint32_t from) {
  VANT_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  if (from >= bv->size) return from;
  std::uint32_t w = from / core::word_bits;
  // Clear bits of the first word below `from` count as set for the search.
  std::uint32_t free_bits = ~bv->bits[w] & ~((std::uint32_t{1} << (from % core::word_bits)) - 1);
  for (;;) {
    if (free_bits != 0) {
      const std::uint32_t bit = w * core::word_bits + static_cast<std::uint32_t>(__builtin_ctz(free_bits));
      // A hit may lie in the unused tail of the last word. With size 40 and bits 0..39 set, a
      // clear tail gives bit 40, and the result is `size`, meaning none found.
      return bit < bv->size ? bit : bv->size;
    }
    if (++w >= bv->words) return bv->size;
    free_bits = ~bv->bits[w];
  }
}

void bitvec_print(const bitvec* bv) {
  VANT_REQUIRE(bv != nullptr, "bv != ((void *)0)");
  core::print_bits(bv->bits, bv->size);
}

// -------------------------------------------------------------- index list

jdxlist* jdxlist_new(std::int32_t capacity) {
  // Must precede the cast to size_t, which would turn a negative capacity into a huge request.
  VANT_REQUIRE(capacity >= 0, "capacity >= 0");
  Buffer<jdxlist> list(alloc<jdxlist>(1));
  list[0].capacity = capacity;
  list[0].n = 0;
  list[0].idx = alloc<std::int32_t>(static_cast<std::size_t>(capacity));
  return list.release();
}

void jdxlist_free(jdxlist* list) {
  VANT_REQUIRE(list != nullptr, "list != ((void *)0)");
  std::free(list->idx);
  std::free(list);
}

int jdxlist_contains(const jdxlist* list, std::int32_t key) {
  VANT_REQUIRE(list != nullptr, "list != ((void *)0)");
  // Bounds the fill count before the search reads that many entries of idx.
  VANT_REQUIRE(list->n >= 0 && list->n <= list->capacity, "list->n <= list->capacity");
  return core::list_contains(list->idx, list->n, key) ? 1 : 0;
}

int jdxlist_contains_remove(jdxlist* list, std::int32_t key) {
  VANT_REQUIRE(list != nullptr, "list != ((void *)0)");
  VANT_REQUIRE(list->n >= 0 && list->n <= list->capacity, "list->n <= list->capacity");
  return core::list_remove(list->idx, list->n, key) ? 1 : 0;
}

void jdxlist_print_as_int(const jdxlist* list) {
  // A null list prints as an empty one instead of failing.
  if (list == nullptr) {
    core::print_list(nullptr, 0);
    return;
  }
  VANT_REQUIRE(list->n >= 0 && list->n <= list->capacity, "list->n <= list->capacity");
  core::print_list(list->idx, list->n);
}

}  // namespace velquor::vant
