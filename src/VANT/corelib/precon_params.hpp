// Checks of the preconditioner kinds' parameters (the ipar/dpar entries of
// a Precon and the fields of the multilevel records): a value that a kind
// cannot honour is refused with an error message in the log before its
// set-up (or apply) touches anything, so that it never becomes a crash, a
// run of minutes or a factor of infinities.
#pragma once

#include <cstdint>

namespace velquor::vant::params {

/// The most sweeps (relaxation or smoothing steps) one application may ask
/// for: far beyond any use, and small enough that an apply stays bounded.
constexpr int max_sweeps = 1000;

/// Refuses a real parameter that is NaN ("KIND: NAME = nan refused (not a
/// number).").
void number(const char* kind, const char* name, double v);
/// Refuses a real parameter that is NaN or infinite.
void finite(const char* kind, const char* name, double v);
/// Refuses a pivot threshold that is NaN or +inf (every pivot would be
/// replaced by it); 0 and negative values mean that no pivot is replaced.
void pivot_threshold(const char* kind, const char* name, double v);
/// Refuses a real parameter that is not a finite number of at least 0.
void non_negative(const char* kind, const char* name, double v);
/// Refuses a real parameter that is not a finite number above 0.
void positive(const char* kind, const char* name, double v);
/// Refuses an integer parameter outside lo .. hi.
void range(const char* kind, const char* name, long long v, long long lo, long long hi);

/// trunc(v) for a size computed in doubles (a fill cap, a pattern limit),
/// bounded by 0 .. bound: a value beyond the bound (+inf included) gives the
/// bound and one below 1 (NaN included) gives 0, so that no double is ever
/// converted to an integer it does not fit.
std::int64_t capped(double v, std::int64_t bound);

}  // namespace velquor::vant::params
