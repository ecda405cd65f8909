// Step errors of the numerical step as the interface compares them: the
// step codes of the Status values of the core (common/status.hpp).  Those
// that protect a caller from a result that is not one each become the
// public error -4 (numerical phase).
#pragma once

#include <cstdint>

#include "common/status.hpp"

namespace velquor {

/// The solution or a residual of the solve is not finite (NaN or infinite).
inline constexpr std::int32_t nonfinite_result = step_code_of(Status::nonfinite_result);
/// A solve asked of a matrix number whose last factorization failed: the
/// factor storage holds no usable factor and is not read.
inline constexpr std::int32_t no_valid_factor = step_code_of(Status::no_valid_factor);
/// A solve that formed the residual of its final x (refinement, CG/CGS with
/// the factor) and found its componentwise backward error above the bound.
inline constexpr std::int32_t solution_inaccurate = step_code_of(Status::solution_inaccurate);
/// A solve whose backward error met its bound while its residual stayed
/// above what b asks, of a matrix singular to working precision: no
/// solution found.
inline constexpr std::int32_t no_solution = step_code_of(Status::no_solution);
/// A solve that cannot form the residual of A x = b (a partial solve, a
/// solve of one part, a solve with a Schur block) asked of a factor that is
/// not shown accurate enough for one substitution: refused.
inline constexpr std::int32_t unchecked_solve = step_code_of(Status::unchecked_solve);
/// The factorization read a value of A that is NaN or infinite: whatever
/// factor it formed solves no system.
inline constexpr std::int32_t nonfinite_matrix = step_code_of(Status::nonfinite_matrix);

/// A diagonal matrix with a zero entry, refused by the diagonal shortcut
/// (public error -7): a zero pivot of the diagonal factor.
inline constexpr std::int32_t zero_diagonal_entry = step_code_of(Status::zero_pivot);

/// How a refinement ended (control word ci::refinement_end).
enum class RefinementEnd : std::int32_t {
  converged = 1,   ///< the backward error reached a few units of roundoff
  stagnated = 2,   ///< the backward error no longer halved per step
  step_limit = 3,  ///< the step bound stopped it while it still improved
};

}  // namespace velquor
