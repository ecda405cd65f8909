/*
 * Splits a permutation into its cycles and turns cycles back into a permutation. The cycles lie
 * one after another in elems, and cycle c takes the positions starts[c] up to but not including
 * starts[c + 1]. Since n elements form at most n cycles, n + 1 starts suffice. The builders append
 * elements first and then write the end of the cycle, relying on starts[0] being zero from
 * allocation.
 */
#include "analysis/permcycle.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/entry_guard.hpp"

extern "C" {

VELQUOR_EXPORT VANTVELQ_permcycle* VANTVELQ_permcycle_new(unsigned n) try {
  auto* pc = static_cast<VANTVELQ_permcycle*>(std::malloc(sizeof(VANTVELQ_permcycle)));
  if (pc == nullptr) return nullptr;
  pc->n = n;
  pc->count = 0;
  // Zeroed memory matters for starts: the builders write only from starts[1] on, and the first
  // cycle begins at the zero left here.
  pc->elems = static_cast<std::int32_t*>(std::calloc(n > 0 ? n : 1, sizeof(std::int32_t)));
  pc->starts = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(std::int32_t)));
  if (pc->elems == nullptr || pc->starts == nullptr) {
    // Either array may be null at this point; the free routine copes because std::free ignores
    // null.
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
  // Copies the full n + 1 starts, not just count + 1, so the source array must be that long even
  // when it holds fewer cycles.
  std::memcpy(pc->starts, starts, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1));
  return pc;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_permcycle*>(nullptr))

VELQUOR_EXPORT VANTVELQ_permcycle* VANTVELQ_permcycle_new_from(const VANTVELQ_perm* perm) try {
  const unsigned n = perm->n;
  VANTVELQ_permcycle* pc = VANTVELQ_permcycle_new(n);
  if (pc == nullptr) return nullptr;
  bool* marked = static_cast<bool*>(std::calloc(n > 0 ? n : 1, sizeof(bool)));
  if (marked == nullptr) {
    VANTVELQ_permcycle_free(pc);
    return nullptr;
  }
  unsigned len = 0;
  // Taking start points in ascending order makes each cycle of a permutation begin with its
  // smallest member. For p {2, 1, 0, 4, 3} the walks give elems 0 2 1 3 4 and starts 0 2 3 5, so
  // count is 3. An element is marked as it is placed, hence elems never receives more than n
  // entries.
  for (unsigned j = 0; j < n; ++j) {
    if (marked[j]) continue;
    // Walk j, p[j], p[p[j]], ... back to j.  The walk also stops at a
    // member already placed or out of range, so that an array that is not
    // a permutation cannot make it run away.
    std::int64_t k = j;
    do {
      marked[static_cast<std::size_t>(k)] = true;
      pc->elems[len++] = static_cast<std::int32_t>(k);
      // k is a signed 64-bit value so that a negative entry stays negative in the comparison with
      // the unsigned n, instead of turning into a large index.
      k = perm->p[k];
    } while (k >= 0 && k < n && !marked[static_cast<std::size_t>(k)]);
    pc->starts[++pc->count] = static_cast<std::int32_t>(len);
  }
  std::free(marked);
  return pc;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_permcycle*>(nullptr))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_permcycle_to_new_perm(const VANTVELQ_permcycle* pc) try {
  VANTVELQ_perm* perm = VANTVELQ_perm_new(pc->n);
  if (perm == nullptr) return nullptr;
  for (unsigned c = 0; c < pc->count; ++c) {
    const std::int32_t b = pc->starts[c], e = pc->starts[c + 1];
    // Each member maps to its successor and the last one back to the first: the cycle (0 2) sets
    // p[0] = 2 and p[2] = 0, and a single element maps to itself. The cycles must cover 0..n-1
    // between them, because the new permutation starts uninitialised.
    for (std::int32_t t = b; t < e; ++t) perm->p[pc->elems[t]] = pc->elems[t + 1 < e ? t + 1 : b];
  }
  return perm;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_permcycle_print(const VANTVELQ_permcycle* pc) try {
  for (unsigned c = 0; c < pc->count; ++c) {
    const std::int32_t b = pc->starts[c], e = pc->starts[c + 1];
    // The first member is printed unconditionally, so a cycle must not be empty; the builders here
    // always close a cycle after placing at least one element.
    std::printf("(%d", pc->elems[b]);
    for (std::int32_t t = b + 1; t < e; ++t) std::printf(" %d", pc->elems[t]);
    std::printf(") ");
  }
  std::printf("\n");
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_permcycle_print_hist(const VANTVELQ_permcycle* pc) try {
  long* hist = static_cast<long*>(std::calloc(static_cast<std::size_t>(pc->n) + 1, sizeof(long)));
  if (hist == nullptr) return;
  // A single cycle can hold all n elements, which is why hist has n + 1 cells.
  for (unsigned c = 0; c < pc->count; ++c) ++hist[static_cast<std::size_t>(pc->starts[c + 1] - pc->starts[c])];
  std::printf("Cycle lengths:  ");
  for (unsigned len = 1; len <= pc->n; ++len)
    if (hist[len] != 0) std::printf("(len %d: %ld) ", static_cast<int>(len), hist[len]);
  std::printf("\n");
  std::free(hist);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT VANTVELQ_permcycle* VANTVELQ_permcycle_split_2(const VANTVELQ_permcycle* pc) try {
  VANTVELQ_permcycle* out = VANTVELQ_permcycle_new(pc->n);
  if (out == nullptr) return nullptr;
  unsigned len = 0;
  // Ends the current output cycle at len, which is captured by reference, so it must be called
  // after the elements are appended.
  const auto close = [&] { out->starts[++out->count] = static_cast<std::int32_t>(len); };
  for (unsigned c = 0; c < pc->count; ++c) {
    std::int32_t t = pc->starts[c];
    const std::int32_t e = pc->starts[c + 1];
    // An odd cycle gives up its first member as a cycle of one, and the rest goes in pairs: (0 3 5
    // 1 4) becomes (0) (3 5) (1 4). The elements keep their order, but the pieces describe a
    // different permutation once a cycle is longer than two.
    if ((e - t) % 2 == 1) {
      out->elems[len++] = pc->elems[t++];
      close();
    }
    for (; t < e; t += 2) {
      out->elems[len++] = pc->elems[t];
      out->elems[len++] = pc->elems[t + 1];
      close();
    }
  }
  return out;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_permcycle*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_permcycle_free(VANTVELQ_permcycle* pc) try {
  if (pc == nullptr) return;
  std::free(pc->elems);
  std::free(pc->starts);
  std::free(pc);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
