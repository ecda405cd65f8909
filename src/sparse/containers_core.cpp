// The index-container algorithms shared by the iterative core and the
// direct solver's VANTVELQ_ containers.
#include "sparse/containers_core.hpp"

#include <vector>

namespace velquor::vant::core {

// Bits appear in index order, lowest first: three bits with only bit 1 set print as [010].
void print_bits(const std::uint32_t* w, std::uint32_t size) {
  std::printf("[");
  for (std::uint32_t k = 0; k < size; ++k) std::printf("%d", bit_is_set(w, k) ? 1 : 0);
  std::printf("]\n");
  std::fflush(stdout);
}

// The marks must hold n zeroed bits on entry. With both counts zero, n distinct values lie in
// 0..n-1, which makes p a permutation. For p = {1, 1, 5} and n = 3, position 1 is the first repeat
// and position 2 the first out of range.
PermReport scan_perm(const std::int32_t* p, std::uint32_t n, std::uint32_t* marks) {
  PermReport r;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::int32_t v = p[k];
    // The range test must come before the marks are touched, since v serves as a bit index there.
    if (v < 0 || static_cast<std::uint32_t>(v) >= n) {
      if (r.out_of_range++ == 0) r.first_out = k;
    } else if (bit_is_set(marks, static_cast<std::uint32_t>(v))) {
      if (r.repeated++ == 0) {
        r.first_repeat = k;
        r.first_repeat_value = v;
      }
    } else {
      bit_set(marks, static_cast<std::uint32_t>(v));
    }
  }
  return r;
}

void print_perm(const std::int32_t* p, std::uint32_t n) {
  std::printf("[");
  // Above 40 entries the two runs of 20 cannot overlap; n = 41 leaves out just index 20.
  if (n > 40) {
    for (std::uint32_t i = 0; i < 20; ++i) std::printf("%d ", p[i]);
    std::printf(" ... ");
    for (std::uint32_t i = n - 20; i < n; ++i) std::printf("%d ", p[i]);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) std::printf("%d ", p[i]);
  }
  std::printf("]\n");
  std::fflush(stdout);
}

// Needs n zeroed marks, n slots in elems and up to n + 1 in start. For p = {1, 0, 2} it writes
// elems 0 1 2 and start 0 2 3, giving two cycles.
bool decompose_cycles(const std::int32_t* p, std::uint32_t n, std::uint32_t* marks, std::int32_t* elems,
                      std::int32_t* start, std::uint32_t& ncycles) {
  bool closed = true;
  std::uint32_t len = 0;
  ncycles = 0;
  start[0] = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (bit_is_set(marks, j)) continue;
    // Signed 64 bits keep a negative entry negative and let k be compared with the unsigned n
    // without wrapping.
    std::int64_t k = j;
    for (;;) {
      bit_set(marks, static_cast<std::uint32_t>(k));
      elems[len++] = static_cast<std::int32_t>(k);
      k = p[k];
      // Tested before the marks, because j is already marked and a proper closing step would
      // otherwise count as a failure.
      if (k == j) break;
      // Stopping at marked entries puts each index into elems once, so len never exceeds n even
      // for bad input. With p = {1, 1} the walk from 0 takes 0 and 1, then stops at the repeated
      // 1.
      if (k < 0 || k >= n || bit_is_set(marks, static_cast<std::uint32_t>(k))) {
        closed = false;  // not a permutation: the walk does not return to j
        break;
      }
    }
    start[++ncycles] = static_cast<std::int32_t>(len);
  }
  return closed;
}

void split_cycles_2(const std::int32_t* elems, const std::int32_t* start, std::uint32_t ncycles,
                    std::int32_t* out_elems, std::int32_t* out_start, std::uint32_t& out_ncycles) {
  std::int32_t len = 0;
  out_ncycles = 0;
  out_start[0] = 0;
  for (std::uint32_t c = 0; c < ncycles; ++c) {
    std::int32_t t = start[c];
    const std::int32_t e = start[c + 1];
    // Taking one element off leaves an even count, so the pair loop uses up the rest: a cycle of 5
    // becomes pieces of 1, 2 and 2.
    if ((e - t) % 2 == 1) {  // 1-cycles, and the first element of an odd cycle
      out_elems[len++] = elems[t++];
      out_start[++out_ncycles] = len;
    }
    for (; t + 1 < e; t += 2) {
      out_elems[len++] = elems[t];
      out_elems[len++] = elems[t + 1];
      out_start[++out_ncycles] = len;
    }
  }
}

void cycles_to_perm(const std::int32_t* elems, const std::int32_t* start, std::uint32_t ncycles, std::int32_t* p) {
  for (std::uint32_t c = 0; c < ncycles; ++c) {
    const std::int32_t b = start[c], e = start[c + 1];
    // Each element maps to its successor and the last wraps to the first, undoing
    // decompose_cycles() on a permutation: cycle 0 2 1 gives p[0] = 2, p[2] = 1, p[1] = 0. Entries
    // of p outside the cycles stay untouched.
    for (std::int32_t t = b; t < e; ++t) p[elems[t]] = elems[t + 1 < e ? t + 1 : b];
  }
}

void print_cycles(const std::int32_t* elems, const std::int32_t* start, std::uint32_t ncycles) {
  for (std::uint32_t c = 0; c < ncycles; ++c) {
    const std::int32_t b = start[c], e = start[c + 1];
    if (b >= e) continue;
    std::printf("(%d", elems[b]);
    for (std::int32_t t = b + 1; t < e; ++t) std::printf(" %d", elems[t]);
    std::printf(") ");
  }
  std::printf("\n");
  std::fflush(stdout);
}

std::string cycle_histogram(const std::int32_t* start, std::uint32_t ncycles, std::uint32_t n) {
  std::vector<std::int64_t> count(static_cast<std::size_t>(n) + 1, 0);
  for (std::uint32_t c = 0; c < ncycles; ++c) {
    const std::int64_t len = start[c + 1] - start[c];
    // Lengths outside 0..n are dropped, as they would index past the n + 1 counters.
    if (len >= 0 && len <= n) ++count[static_cast<std::size_t>(len)];
  }
  std::string line = "Cycle lengths:  ";
  char item[64];
  for (std::size_t len = 0; len < count.size(); ++len) {
    if (count[len] == 0) continue;
    std::snprintf(item, sizeof item, "(len %d: %ld) ", static_cast<int>(len), static_cast<long>(count[len]));
    line += item;
  }
  return line;
}

void print_list(const std::int32_t* idx, std::int32_t n) {
  std::printf("[> ");
  // A null list or a count of zero or less prints just the brackets.
  if (idx != nullptr && n > 0) {
    std::printf("%d", idx[0]);
    for (std::int32_t k = 1; k < n; ++k) std::printf(", %d", idx[k]);
  }
  std::printf(" >]\n");
  std::fflush(stdout);
}

}  // namespace velquor::vant::core
