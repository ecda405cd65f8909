// The one rule that decides whether a solve checks its x.
//
// One substitution with a factor gives x to the accuracy of the factor; it
// is handed back unchecked only where the factor is shown accurate enough:
// no pivot perturbed, none at rounding level, and no growth past what one
// substitution bears (interface/factor_top.hpp, made_with bits).  Any other
// factor, and any call whose iparam(8) asks for refinement, has its solve
// refined and judged by the accuracy policy (solve/solution_check.hpp).  A
// solve that cannot form the residual of A x = b is refused where nothing
// would stand behind its 0: a partial solve or a solve with a Schur block
// (parts of a solution) where the factor is not shown accurate enough; a
// solve of one part (a substitution with the factor's L or U, which the
// caller asks of the factor itself, perturbed pivots included) where a
// pivot lies at rounding level, as the last pivot of a singular matrix
// comes out.  CG and CGS judge the x they return themselves.
#pragma once

#include <cstdint>

#include "common/control_words.hpp"
#include "interface/factor_top.hpp"

namespace velquor {

enum class SolveCheck {
  unchecked,  ///< one substitution, handed back as it is
  checked,    ///< refined and judged
  refused,    ///< the solve cannot be checked and the factor is not shown accurate enough
};

/// Whether the factor of `record` is shown accurate enough for one
/// substitution (`perturbed`: the call's count of perturbed pivots).
inline bool factor_shown_accurate(std::int32_t perturbed, const std::int64_t* record) {
  return perturbed <= 0 && !fact_use::made_perturbed_factor(record) && !fact_use::made_rounding_pivot_factor(record) &&
         !fact_use::made_grown_factor(record);
}

/// Whether the call's solve forms the residual of the whole system.
inline bool solve_can_be_checked(const ControlBlock& c) {
  return comi(c, ci::solve_parts) == 0 && comi(c, ci::partial_solve) == 0 && comi(c, ci::schur_size) == 0;
}

/// What the plain solve of the call (no CG/CGS) does with the factor of
/// `record`: `refinement` is the call's iparam(8).
inline SolveCheck solve_check(const ControlBlock& c, const std::int64_t* record, std::int32_t refinement) {
  const bool accurate = factor_shown_accurate(comi(c, ci::perturbed_pivots), record);
  if (solve_can_be_checked(c)) return accurate && refinement == 0 ? SolveCheck::unchecked : SolveCheck::checked;
  const bool one_part = comi(c, ci::partial_solve) == 0 && comi(c, ci::schur_size) == 0;
  const bool usable = one_part ? !fact_use::made_rounding_pivot_factor(record) : accurate;
  return usable ? SolveCheck::unchecked : SolveCheck::refused;
}

}  // namespace velquor
