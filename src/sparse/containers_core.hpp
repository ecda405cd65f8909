// Algorithms of the index containers (bit vector, permutation, permutation
// cycles, index list, priority queue) on their raw arrays.  The iterative
// core's records and the direct solver's VANTVELQ_ records have the same
// layouts but are distinct types with their own allocation and reporting
// rules; both sets of functions run these one implementations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

namespace velquor::vant::core {

// ------------------------------------------------------------------ bits

inline constexpr std::uint32_t word_bits = 32;
inline std::uint32_t words_for(std::uint32_t size) { return size / word_bits + (size % word_bits != 0 ? 1 : 0); }
inline std::uint32_t bit_mask(std::uint32_t bit) { return std::uint32_t{1} << (bit % word_bits); }
inline void bit_set(std::uint32_t* w, std::uint32_t bit) { w[bit / word_bits] |= bit_mask(bit); }
inline void bit_unset(std::uint32_t* w, std::uint32_t bit) { w[bit / word_bits] &= ~bit_mask(bit); }
inline bool bit_is_set(const std::uint32_t* w, std::uint32_t bit) { return (w[bit / word_bits] & bit_mask(bit)) != 0; }
inline void bit_unset_word(std::uint32_t* w, std::uint32_t bit) { w[bit / word_bits] = 0; }

/// "[" then each bit as 0 or 1, "]" and a newline, on standard output.
void print_bits(const std::uint32_t* w, std::uint32_t size);

// ------------------------------------------------------------ permutation

/// What a consistency scan of n entries found.
struct PermReport {
  int out_of_range = 0;
  std::int64_t first_out = -1;  // position of the first entry outside 0..n-1
  int repeated = 0;
  std::int64_t first_repeat = -1;        // position of the first repeated entry
  std::int32_t first_repeat_value = -1;  // its value
  bool consistent() const { return out_of_range == 0 && repeated == 0; }
};

inline void perm_ident(std::int32_t* p, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) p[i] = static_cast<std::int32_t>(i);
}
/// out[p[i]] = i (entries of p within 0..n-1).
inline void perm_invert_into(const std::int32_t* p, std::uint32_t n, std::int32_t* out) {
  for (std::uint32_t i = 0; i < n; ++i) out[p[i]] = static_cast<std::int32_t>(i);
}
/// p1[i] = p2[p1[i]] (entries of p1 within p2's range).
inline void perm_compose(std::int32_t* p1, const std::int32_t* p2, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) p1[i] = p2[p1[i]];
}
inline void perm_mirror(std::int32_t* p, std::uint32_t n) {
  for (std::uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
    const std::int32_t t = p[i];
    p[i] = p[j - 1];
    p[j - 1] = t;
  }
}
inline bool perm_equal(const std::int32_t* p1, const std::int32_t* p2, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (p1[i] != p2[i]) return false;
  return true;
}

/// One pass with a zeroed mark array of words_for(n) words.
PermReport scan_perm(const std::int32_t* p, std::uint32_t n, std::uint32_t* marks);

/// "[" then each entry with "%d "; above 40 entries the first 20, " ... "
/// and the last 20; "]" and a newline, on standard output.
void print_perm(const std::int32_t* p, std::uint32_t n);

// ------------------------------------------------------------------ cycles

/// Cycle decomposition: cycles in increasing order of their smallest
/// element, each starting with it and following j -> p[j].  A walk also ends
/// at an entry outside 0..n-1 or at an element already placed, so an array
/// that is not a permutation cannot keep it going; such an open walk is
/// stored as one cycle and the result is false.  marks: zeroed,
/// words_for(n) words; elems: n entries; start: n + 1 entries.
bool decompose_cycles(const std::int32_t* p, std::uint32_t n, std::uint32_t* marks, std::int32_t* elems,
                      std::int32_t* start, std::uint32_t& ncycles);

/// 1-cycles kept; an even cycle becomes 2-cycles (c0 c1), (c2 c3), ...; an
/// odd one (c0) followed by (c1 c2), (c3 c4), ...  Output arrays as for
/// decompose_cycles.
void split_cycles_2(const std::int32_t* elems, const std::int32_t* start, std::uint32_t ncycles,
                    std::int32_t* out_elems, std::int32_t* out_start, std::uint32_t& out_ncycles);

/// p[c_t] = c_(t+1) inside each cycle, p[last] = first.
void cycles_to_perm(const std::int32_t* elems, const std::int32_t* start, std::uint32_t ncycles, std::int32_t* p);

/// "(%d" with the first element, " %d" per further one and ") " per cycle,
/// then a newline, on standard output.
void print_cycles(const std::int32_t* elems, const std::int32_t* start, std::uint32_t ncycles);

/// "Cycle lengths:  " followed by "(len %d: %d) " for every length that
/// occurs, in increasing order (no length limit: the text grows as needed).
std::string cycle_histogram(const std::int32_t* start, std::uint32_t ncycles, std::uint32_t n);

// ------------------------------------------------------------- index list

inline bool list_contains(const std::int32_t* idx, std::int32_t n, std::int32_t key) {
  for (std::int32_t k = 0; k < n; ++k)
    if (idx[k] == key) return true;
  return false;
}

/// Removes the first occurrence of key, the last entry taking its place.
inline bool list_remove(std::int32_t* idx, std::int32_t& n, std::int32_t key) {
  for (std::int32_t k = 0; k < n; ++k) {
    if (idx[k] == key) {
      idx[k] = idx[--n];
      return true;
    }
  }
  return false;
}

/// "[> ", the entries ("%d", ", %d", ...), " >]" and a newline.
void print_list(const std::int32_t* idx, std::int32_t n);

// --------------------------------------------------------- priority queue
//
// Q has the fields oind, prio, invperm (a record with p), elems_prealloc,
// size.  Ties never move an element: sift-up passes a parent only when
// strictly greater; sift-down takes the right child only when strictly
// greater than the left one, and moves down only below a strictly greater
// child.

template <class Q>
void heap_place(Q* q, std::int64_t pos, std::int64_t elem) {
  q->oind[pos] = static_cast<std::remove_reference_t<decltype(q->oind[0])>>(elem);
  q->invperm->p[elem] = static_cast<std::int32_t>(pos);
}

template <class Q>
void heap_sift_up(Q* q, std::int64_t pos) {
  const std::int64_t elem = q->oind[pos];
  const double pr = q->prio[elem];
  while (pos > 0) {
    const std::int64_t parent = (pos - 1) / 2;
    if (!(pr > q->prio[q->oind[parent]])) break;
    heap_place(q, pos, q->oind[parent]);
    pos = parent;
  }
  heap_place(q, pos, elem);
}

template <class Q>
void heap_sift_down(Q* q, std::int64_t pos) {
  const std::int64_t elem = q->oind[pos];
  const double pr = q->prio[elem];
  const std::int64_t last = static_cast<std::int64_t>(q->size) - 1;
  for (;;) {
    std::int64_t child = 2 * pos + 1;
    if (child < last) {  // both children exist
      if (q->prio[q->oind[child + 1]] > q->prio[q->oind[child]]) ++child;
      if (pr < q->prio[q->oind[child]]) {
        heap_place(q, pos, q->oind[child]);
        pos = child;
        continue;
      }
    } else if (child == last && pr < q->prio[q->oind[child]]) {  // a single child
      heap_place(q, pos, q->oind[child]);
      pos = child;
    }
    break;
  }
  heap_place(q, pos, elem);
}

/// Elements 0..n-1 with the priorities already in prio: heap built bottom-up.
template <class Q>
void heap_build(Q* q, std::int64_t n) {
  for (std::int64_t e = 0; e < n; ++e) heap_place(q, e, e);
  q->size = static_cast<decltype(q->size)>(n);
  for (std::int64_t pos = (n - 2) / 2; pos >= 0 && n >= 2; --pos) heap_sift_down(q, pos);
}

template <class Q>
void heap_insert(Q* q, std::int64_t elem, double priority) {
  q->prio[elem] = priority;
  heap_place(q, q->size, elem);
  ++q->size;
  heap_sift_up(q, static_cast<std::int64_t>(q->size) - 1);
}

/// Inserts an absent element (1), raises a present one to a strictly larger
/// priority (1), else changes nothing (0).
template <class Q>
int heap_insert_replace_larger(Q* q, std::int64_t elem, double priority) {
  const std::int64_t pos = q->invperm->p[elem];
  if (pos < 0) {
    heap_insert(q, elem, priority);
    return 1;
  }
  if (priority > q->prio[elem]) {
    q->prio[elem] = priority;
    heap_sift_up(q, pos);
    return 1;
  }
  return 0;
}

template <class Q>
std::int64_t heap_remove_max(Q* q) {
  const std::int64_t top = q->oind[0];
  q->invperm->p[top] = -1;
  --q->size;
  if (q->size > 0) {
    heap_place(q, 0, q->oind[q->size]);
    heap_sift_down(q, 0);
  }
  return top;
}

template <class Q>
void heap_clear(Q* q) {
  for (std::int64_t pos = 0; pos < q->size; ++pos) q->invperm->p[q->oind[pos]] = -1;
  q->size = 0;
}

/// Three lines on standard output and an empty one: the priority of every
/// element that is in the heap ("-" for an element outside it, whose
/// priority may never have been set), the heap position of every element,
/// and the element at every occupied heap position.
template <class Q>
void heap_print(const Q* q) {
  const std::int64_t count = q->elems_prealloc;
  std::printf("values:  (");
  for (std::int64_t e = 0; e < count; ++e) {
    if (e > 0) std::printf(", ");
    if (q->invperm->p[e] >= 0)
      std::printf("%.1f", q->prio[e]);
    else
      std::printf("-");
  }
  std::printf(")\n");
  std::printf("invperm: (");
  for (std::int64_t e = 0; e < count; ++e) std::printf(e == 0 ? "%2d" : ", %2d", static_cast<int>(q->invperm->p[e]));
  std::printf(")\n");
  std::printf("org.ind: (");
  for (std::int64_t pos = 0; pos < q->size; ++pos)
    std::printf(pos == 0 ? "%2d" : ", %2d", static_cast<int>(q->oind[pos]));
  std::printf(")\n\n");
  std::fflush(stdout);
}

}  // namespace velquor::vant::core
