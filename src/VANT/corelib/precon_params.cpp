// Checks of the preconditioner kinds' parameters (see precon_params.hpp).
#include "VANT/corelib/precon_params.hpp"

#include <cmath>

#include "VANT/corelib/runtime.hpp"

namespace velquor::vant::params {

void number(const char* kind, const char* name, double v) {
  if (std::isnan(v)) refuse("%s: %s = %g refused (not a number).", kind, name, v);
}

void finite(const char* kind, const char* name, double v) {
  if (!std::isfinite(v)) refuse("%s: %s = %g refused (a finite number is needed).", kind, name, v);
}

void pivot_threshold(const char* kind, const char* name, double v) {
  // Only +inf is compared, so -inf passes along with the other negative thresholds.
  if (std::isnan(v) || v == HUGE_VAL) refuse("%s: %s = %g refused (a number below +inf is needed).", kind, name, v);
}

void non_negative(const char* kind, const char* name, double v) {
  // The test is written as a negated condition, while -0.0 passes because it compares equal to 0.
  if (!(std::isfinite(v) && v >= 0.0))
    refuse("%s: %s = %g refused (a finite number of at least 0 is needed).", kind, name, v);
}

void positive(const char* kind, const char* name, double v) {
  if (!(std::isfinite(v) && v > 0.0)) refuse("%s: %s = %g refused (a finite number above 0 is needed).", kind, name, v);
}

void range(const char* kind, const char* name, long long v, long long lo, long long hi) {
  // Both ends are accepted; with lo above hi every value is refused.
  if (v < lo || v > hi) refuse("%s: %s = %lld refused (%lld to %lld expected).", kind, name, v, lo, hi);
}

std::int64_t capped(double v, std::int64_t bound) {
  // NaN fails every comparison, so the negated test catches it here; a zero or negative bound also
  // ends in 0, never in a negative size.
  if (bound <= 0 || !(v >= 1.0)) return 0;
  // This must precede the cast, which is undefined for a double outside the integer's range. With
  // bound 100, 250.0 gives 100 and 7.9 goes on to give 7.
  if (!(v < static_cast<double>(bound))) return bound;
  return static_cast<std::int64_t>(v);
}

}  // namespace velquor::vant::params
