#include "interface/pattern_guard.hpp"

#include <omp.h>

#include <algorithm>
#include <vector>

#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

// One step of the fingerprint: bijective in the word for a fixed state and
// in the state for a fixed word, so a single changed word always shows.
inline std::uint64_t mix(std::uint64_t h, std::uint32_t w) {
  h ^= static_cast<std::uint64_t>(w) * 0x9E3779B97F4A7C15ull;
  h = (h << 27) | (h >> 37);
  return h * 0xC2B2AE3D27D4EB4Full;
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

// Hash of words [b, e) of the sequence ia(1..n+1), ja(1..nnz); with `check`
// the block also checks its row starts and columns.
BlockResult hash_block(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja, std::int64_t b,
                       std::int64_t e, bool check) {
  std::uint64_t h = 0x27D4EB2F165667C5ull ^ static_cast<std::uint64_t>(b);
  bool valid = true;
  const std::int64_t rows_end = std::min<std::int64_t>(e, static_cast<std::int64_t>(n) + 1);
  for (std::int64_t w = b; w < rows_end; ++w) {
    if (check && w > 0 && ia[w] < ia[w - 1]) valid = false;
    h = mix(h, static_cast<std::uint32_t>(ia[w]));
  }
  for (std::int64_t w = std::max<std::int64_t>(b, static_cast<std::int64_t>(n) + 1); w < e; ++w) {
    const std::int32_t j = ja[w - n - 1];
    if (check && (j < 1 || j > n)) valid = false;
    h = mix(h, static_cast<std::uint32_t>(j));
  }
  return {h, valid};
}

BlockResult hash_pattern(std::int32_t n, std::int64_t nnz, const std::int32_t* ia, const std::int32_t* ja,
                         bool check) {
  const std::int64_t words = static_cast<std::int64_t>(n) + 1 + std::max<std::int64_t>(nnz, 0);
  const std::int64_t blocks = (words + fingerprint_block - 1) / fingerprint_block;
  std::vector<BlockResult> r(static_cast<std::size_t>(blocks));
  auto run = [&](std::int64_t k) {
    r[static_cast<std::size_t>(k)] =
        hash_block(n, ia, ja, k * fingerprint_block, std::min(words, (k + 1) * fingerprint_block), check);
  };
  const int team =
      words >= scan_team_threshold ? static_cast<int>(std::min<std::int64_t>(vector_team(words), blocks)) : 1;
  if (team <= 1) {
    for (std::int64_t k = 0; k < blocks; ++k) run(k);
  } else {
#pragma omp parallel for num_threads(team) schedule(static)
    for (std::int64_t k = 0; k < blocks; ++k) run(k);
  }
  BlockResult all{0x27D4EB2F165667C5ull ^ static_cast<std::uint64_t>(n), true};
  for (const BlockResult& b : r) {
    all.hash = fold(all.hash, b.hash);
    all.valid = all.valid && b.valid;
  }
  return all;
}

}  // namespace

std::uint64_t pattern_fingerprint(std::int32_t n, std::int64_t nnz, const std::int32_t* ia,
                                  const std::int32_t* ja) {
  return hash_pattern(n, nnz, ia, ja, false).hash;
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
