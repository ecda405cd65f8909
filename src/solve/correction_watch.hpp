// The corrections of one right-hand side's refinement, watched as LAPACK's
// refinement with extra-precise residuals (xLA_GERFSX_EXTENDED) watches
// its componentwise measure: dz_k = max_i |dx_i| / |x_i| of the k-th
// correction against the iterate it corrects (the first against the first
// x), which no units of rows or columns change.
//
// The watch keeps LAPACK's state: unstable until a correction is at most
// a quarter of x (before, x may be no solution yet), and again whenever one
// exceeds that; working while each correction is at most progress_ratio of
// the one before; no progress at the first one above it, back to working
// as soon as a later one is again at most progress_ratio of the one before
// it; converged once a correction is at the unit roundoff.  The largest
// ratio seen while working, and the last correction taken while working,
// bound x's componentwise error: last / (1 - largest ratio), plus the
// corrections taken since without progress (they moved x after the bound
// was drawn).  The bound is for the last iterate.
//
// LAPACK asks a ratio of 1/2, with residuals in extra precision; here the
// residuals are in the working precision of the matrix and a float factor
// refined with double residuals contracts by 0.2 to 0.6 a step, so the
// limit is 0.9: a slow contraction must go further before its bound is
// small.  Where b has no solution x grows by about the same correction at
// every step (ratios (k - 1) / k, or about 1 where x is large beside the
// growth): the ratios stay above the limit after the tenth step, and before
// it the bound stays near 1.
#pragma once

#include <algorithm>
#include <limits>

namespace velquor {

class CorrectionWatch {
 public:
  /// A correction larger than this share of x leaves the watch unstable.
  static constexpr double unstable_share = 0.25;
  /// Working while each correction is at most this ratio of the one before.
  static constexpr double progress_ratio = 0.9;
  /// A correction at the unit roundoff of double has converged.
  static constexpr double converged_share = 0x1p-53;

  void take(double dz) {
    if (failed_ || !(dz <= infinity)) {  // a NaN
      failed_ = true;
      return;
    }
    const double ratio = dz == 0.0 ? 0.0 : dz / last_;
    last_ = dz;
    if (state_ == State::converged) return;
    if (state_ == State::unstable && dz <= unstable_share) state_ = State::working;
    if (state_ == State::no_progress) {
      if (ratio > progress_ratio) {
        drift_ += dz;
        return;
      }
      state_ = State::working;
      drift_ = 0.0;
    }
    if (state_ != State::working) return;
    if (dz <= converged_share) {
      state_ = State::converged;
      final_ = dz;
    } else if (dz > unstable_share) {
      state_ = State::unstable;
      ratio_max_ = 0.0;
      final_ = infinity;
    } else if (ratio > progress_ratio) {
      state_ = State::no_progress;
      final_ = dz;
    } else {
      ratio_max_ = std::max(ratio_max_, ratio);
      final_ = dz;
    }
  }

  /// The bound on the last iterate's componentwise error the corrections
  /// show (+infinity where they were never seen working).
  double error_bound() const {
    if (failed_ || !(final_ < infinity)) return infinity;
    return final_ / (1.0 - ratio_max_) + drift_;
  }

 private:
  static constexpr double infinity = std::numeric_limits<double>::infinity();
  enum class State { unstable, working, no_progress, converged };
  State state_ = State::unstable;
  bool failed_ = false;
  double last_ = infinity;       // the correction before (none: the first ratio is 0)
  double final_ = infinity;      // the last correction taken while working
  double ratio_max_ = 0.0;       // the largest ratio seen while working
  double drift_ = 0.0;           // corrections taken without progress since final_
};

}  // namespace velquor
