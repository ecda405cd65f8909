// The solve part of the numerical step: the plain solve with the factor,
// followed by iterative refinement where the factor is not shown accurate
// enough for one substitution or iparam(8) asks for it
// (interface/solve_policy.hpp), or the CG/CGS iteration
// preconditioned by the factor when iparam(4) is nonzero (with its
// iteration budget estimated from the factorization and solve times, and
// one retry with a fresh factor).  Every solve that forms the residual of
// its final x is judged by the accuracy policy (solve/solution_check.hpp).
#pragma once

#include <cstdint>
#include <functional>

#include "interface/step_driver.hpp"
#include "solve/solve.hpp"

namespace velquor {

/// The solve of the selected factorization with the stored analysis
/// `symbolic` (kept alive by the caller), as the step driver hands it to
/// every solve: nb right-hand sides, WORK_R0 as work area.
SolveCall step_solve_call(StepArgs& args, const SymbolicFactor& symbolic);
/// The pivot kind the selected factorization was made with.
PivotKind step_pivot_kind(const StepArgs& args);

/// Plain solve and refinement (control word 18 = 0), or the CG/CGS path.
/// `factorized_now` tells whether this call made the factor;
/// `refactorize` makes a fresh one for the CG/CGS retry.
Status solve_step(StepArgs& args, bool factorized_now, const std::function<Status()>& refactorize);

}  // namespace velquor
