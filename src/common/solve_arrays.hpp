// How a solve's b and x lie against each other in memory.  A caller may
// hand one array as both (an in-place solve); arrays that share only part
// of their values cannot be solved soundly (a value of b would be
// overwritten by a value of x before it is read).
#pragma once

#include <cstdint>
#include <limits>

namespace velquor {

enum class ArrayOverlap { apart, same, partial };

/// b and x of `doubles` doubles each (rows x right-hand sides x values per
/// entry): the same array, apart, or overlapping in part.
inline ArrayOverlap overlap_of(const double* b, const double* x, std::int64_t doubles) {
  if (b == nullptr || x == nullptr) return ArrayOverlap::apart;
  if (b == x) return ArrayOverlap::same;
  if (doubles <= 0) return ArrayOverlap::apart;
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  const auto px = reinterpret_cast<std::uintptr_t>(x);
  const auto bytes = static_cast<std::uintptr_t>(doubles) * sizeof(double);
  return (pb < px + bytes && px < pb + bytes) ? ArrayOverlap::partial : ArrayOverlap::apart;
}

/// x - b in values (`width` doubles each), clamped to 32 bits, for the
/// message of a refusal.
inline std::int32_t value_offset(const double* b, const double* x, std::int32_t width) {
  const auto d = (static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(x)) -
                  static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(b))) /
                 static_cast<std::int64_t>(sizeof(double)) / (width > 0 ? width : 1);
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d < lo ? lo : (d > hi ? hi : d));
}

}  // namespace velquor
