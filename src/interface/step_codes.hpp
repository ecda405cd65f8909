// Step errors of the numerical step that protect a caller from a result
// that is not one: each becomes the public error -4 (numerical phase).
#pragma once

#include <cstdint>

namespace velquor {

/// The solution or a residual of the solve is not finite (NaN or infinite).
inline constexpr std::int32_t nonfinite_result = -114;
/// A solve asked of a matrix number whose last factorization failed: the
/// factor storage holds no usable factor and is not read.
inline constexpr std::int32_t no_valid_factor = -115;

}  // namespace velquor
