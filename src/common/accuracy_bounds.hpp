// The backward-error bounds of a right answer, by the precision of the
// factor that made it: shared by the factorization's scan (whether one
// substitution can be trusted) and the check of a solve (whether its x is
// right).
#pragma once

#include "common/matrix_kind.hpp"

namespace velquor::accuracy {

/// The largest componentwise backward error of a right answer from a
/// factor in double precision.
inline constexpr double omega_bound_double = 1e-8;
/// The same for a single-precision factor: sqrt of float's unit roundoff
/// 2^-24; refinement in double brings a usable float factor well below it.
inline constexpr double omega_bound_single = 0x1p-12;

inline constexpr double omega_bound(Precision p) {
  return p == Precision::single_precision ? omega_bound_single : omega_bound_double;
}

/// The unit roundoff of a factor's precision.
inline constexpr double unit_roundoff(Precision p) {
  return p == Precision::single_precision ? 0x1p-24 : 0x1p-53;
}

}  // namespace velquor::accuracy
