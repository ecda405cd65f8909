#include "interface/pattern_guard.hpp"

namespace velquor {

namespace {

// One step of the fingerprint: bijective in the word for a fixed state and
// in the state for a fixed word, so a single changed word always shows.
inline std::uint64_t mix(std::uint64_t h, std::uint32_t w) {
  h ^= static_cast<std::uint64_t>(w) * 0x9E3779B97F4A7C15ull;
  h = (h << 27) | (h >> 37);
  return h * 0xC2B2AE3D27D4EB4Full;
}

}  // namespace

std::uint64_t pattern_fingerprint(std::int32_t n, std::int64_t nnz, const std::int32_t* ia,
                                  const std::int32_t* ja) {
  std::uint64_t h = 0x27D4EB2F165667C5ull ^ static_cast<std::uint64_t>(n);
  for (std::int64_t i = 0; i <= n; ++i) h = mix(h, static_cast<std::uint32_t>(ia[i]));
  for (std::int64_t k = 0; k < nnz; ++k) h = mix(h, static_cast<std::uint32_t>(ja[k]));
  return h;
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
  std::uint64_t h = 0x27D4EB2F165667C5ull ^ static_cast<std::uint64_t>(n);
  h = mix(h, static_cast<std::uint32_t>(ia[0]));
  for (std::int32_t i = 0; i < n; ++i) {
    if (ia[i + 1] < ia[i]) return false;
    h = mix(h, static_cast<std::uint32_t>(ia[i + 1]));
  }
  // Column indices in range, even if two patterns shared a fingerprint.
  for (std::int64_t k = 0; k < nnz; ++k) {
    if (ja[k] < 1 || ja[k] > n) return false;
    h = mix(h, static_cast<std::uint32_t>(ja[k]));
  }
  return static_cast<std::int64_t>(h) == get_j8(c, ci::analysed_pattern);
}

}  // namespace velquor
