// The scan that ends a factorization without perturbed pivots: whether its
// factor can be trusted with one substitution (factor_real/pivot_quality.hpp
// reads the factor; this layer reads the caller's matrix for the units in
// which it does, those of A's power-of-two equilibration).
#pragma once

#include <cstdint>

namespace velquor {

struct ControlBlock;
struct PreparedFactorization;
struct StepArgs;

/// The made_with bits (interface/factor_top.hpp, fact_use) of what the scan
/// of the factor p just made finds: a pivot at rounding level or small
/// against its row and column, growth past what one substitution bears,
/// growth past condition_growth; read in the arithmetic and precision the
/// factor was made in.  A matrix whose units cannot be read counts as
/// grown.
std::int64_t factor_scan_marks(const ControlBlock& ctl, const PreparedFactorization& p, const StepArgs& args);

}  // namespace velquor
