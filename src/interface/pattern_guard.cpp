#include "interface/pattern_guard.hpp"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

// One step of a lane of the fingerprint: bijective in the chunk for a fixed
// state and in the state for a fixed chunk, so a single changed word always
// shows.
inline std::uint64_t mix(std::uint64_t h, std::uint64_t chunk) {
  h ^= chunk;
  h *= 0x9E3779B97F4A7C15ull;
  return (h << 29) | (h >> 35);
}

// The words ia(1..n+1), ja(1..nnz) are hashed in blocks of fixed length, each
// from its own start, and the block hashes folded in block order: the
// fingerprint is the same for every team.  A changed word changes its
// block's hash (every step is bijective in the word and in the state), and
// folding is bijective in the block hash.
constexpr std::int64_t fingerprint_block = std::int64_t{1} << 16;

inline std::uint64_t fold(std::uint64_t h, std::uint64_t block_hash) {
  h ^= block_hash;
  h = (h << 31) | (h >> 33);
  return h * 0x9E3779B97F4A7C15ull;
}

struct BlockResult {
  std::uint64_t hash;
  bool valid;  // row starts from ia(1) not decreasing, columns in 1..n
};

// Eight independent lanes over 8-byte chunks (two words each), so that the
// multiplications of a block overlap instead of waiting for each other;
// the words after the last whole group of sixteen go to the first lane one
// by one.
inline std::uint64_t chunk_at(const std::int32_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

struct Lanes {
  std::uint64_t h[8];

  void feed(const std::int32_t* a, std::int64_t count) {
    std::uint64_t h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4], h5 = h[5], h6 = h[6], h7 = h[7];
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
      h0 = mix(h0, chunk_at(a + i));
      h1 = mix(h1, chunk_at(a + i + 2));
      h2 = mix(h2, chunk_at(a + i + 4));
      h3 = mix(h3, chunk_at(a + i + 6));
      h4 = mix(h4, chunk_at(a + i + 8));
      h5 = mix(h5, chunk_at(a + i + 10));
      h6 = mix(h6, chunk_at(a + i + 12));
      h7 = mix(h7, chunk_at(a + i + 14));
    }
    for (; i < count; ++i) h0 = mix(h0, static_cast<std::uint32_t>(a[i]));
    h[0] = h0;
    h[1] = h1;
    h[2] = h2;
    h[3] = h3;
    h[4] = h4;
    h[5] = h5;
    h[6] = h6;
    h[7] = h7;
  }

  std::uint64_t value() const {
    std::uint64_t v = h[0];
    for (int k = 1; k < 8; ++k) v = fold(v, h[k]);
    return v;
  }
};

// Hash of words [b, e) of the sequence ia(1..n+1), ja(1..nnz); with `check`
// the block also checks its row starts and columns.
BlockResult hash_block(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja, std::int64_t b,
                       std::int64_t e, bool check) {
  const std::uint64_t seed = 0x27D4EB2F165667C5ull ^ static_cast<std::uint64_t>(b);
  Lanes lanes{{seed, seed * 3, seed * 5, seed * 7, seed * 9, seed * 11, seed * 13, seed * 15}};
  bool valid = true;
  const std::int64_t rows_end = std::min<std::int64_t>(e, static_cast<std::int64_t>(n) + 1);
  if (b < rows_end) {
    lanes.feed(ia + b, rows_end - b);
    if (check) {
      int disorder = b > 0 && ia[b] < ia[b - 1];
      for (std::int64_t w = b + 1; w < rows_end; ++w) disorder |= ia[w] < ia[w - 1];
      valid = valid && disorder == 0;
    }
  }
  const std::int64_t cols_begin = std::max<std::int64_t>(b, static_cast<std::int64_t>(n) + 1);
  if (cols_begin < e) {
    const std::int32_t* cols = ja + (cols_begin - n - 1);
    const std::int64_t count = e - cols_begin;
    lanes.feed(cols, count);
    if (check) {
      std::int32_t lo = cols[0], hi = cols[0];
      for (std::int64_t i = 1; i < count; ++i) {
        lo = std::min(lo, cols[i]);
        hi = std::max(hi, cols[i]);
      }
      valid = valid && lo >= 1 && hi <= n;
    }
  }
  return {lanes.value(), valid};
}

BlockResult hash_pattern(std::int32_t n, std::int64_t nnz, const std::int32_t* ia, const std::int32_t* ja,
                         bool check) {
  const std::int64_t words = static_cast<std::int64_t>(n) + 1 + std::max<std::int64_t>(nnz, 0);
  const std::int64_t blocks = (words + fingerprint_block - 1) / fingerprint_block;
  auto run = [&](std::int64_t k) {
    return hash_block(n, ia, ja, k * fingerprint_block, std::min(words, (k + 1) * fingerprint_block), check);
  };
  BlockResult all{0x27D4EB2F165667C5ull ^ static_cast<std::uint64_t>(n), true};
  auto add = [&all](const BlockResult& b) {
    all.hash = fold(all.hash, b.hash);
    all.valid = all.valid && b.valid;
  };
  const int team =
      words >= scan_team_threshold ? static_cast<int>(std::min<std::int64_t>(vector_team(words), blocks)) : 1;
  if (team <= 1) {
    for (std::int64_t k = 0; k < blocks; ++k) add(run(k));
    return all;
  }
  std::vector<BlockResult> r(static_cast<std::size_t>(blocks));
#pragma omp parallel for num_threads(team) schedule(static)
  for (std::int64_t k = 0; k < blocks; ++k) r[static_cast<std::size_t>(k)] = run(k);
  for (const BlockResult& b : r) add(b);
  return all;
}

}  // namespace

std::uint64_t pattern_fingerprint(std::int32_t n, std::int64_t nnz, const std::int32_t* ia,
                                  const std::int32_t* ja) {
  return hash_pattern(n, nnz, ia, ja, false).hash;
}

std::uint64_t values_fingerprint(std::int64_t count, const double* values) {
  // The values as a sequence of 4-byte words without row starts.
  return hash_pattern(-1, 2 * std::max<std::int64_t>(count, 0), nullptr,
                      reinterpret_cast<const std::int32_t*>(values), false)
      .hash;
}

void remember_pattern(ControlBlock& c, std::int32_t n, const std::int32_t* ia, const std::int32_t* ja) {
  const std::int64_t nnz = static_cast<std::int64_t>(ia[n]) - 1;
  set_j8(c, ci::analysed_pattern, static_cast<std::int64_t>(pattern_fingerprint(n, nnz, ia, ja)));
}

bool pattern_is_analysed(const ControlBlock& c, std::int32_t n, const std::int32_t* ia,
                         const std::int32_t* ja) {
  if (n != comi(c, ci::analysed_n) || n < 1) return false;
  const std::int64_t nnz = static_cast<std::int64_t>(ia[n]) - 1;
  if (nnz != comi(c, ci::analysed_nnz) || ia[0] != 1) return false;
  // Column indices in range and row starts in order, even if two patterns
  // shared a fingerprint.
  const BlockResult r = hash_pattern(n, nnz, ia, ja, true);
  return r.valid && static_cast<std::int64_t>(r.hash) == get_j8(c, ci::analysed_pattern);
}

}  // namespace velquor
