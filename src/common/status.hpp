// The closed vocabulary of outcomes of the core.
//
// Every core routine that can fail (analysis steps, factorization kernels,
// solves, refinement) returns a Status.  The interface layer turns it into
// the caller's public error and the step code of the error block in one
// place (interface/status_map.hpp).  The numeric values are the step codes
// the error block prints ("error_num="), so a Status and its printed code
// never disagree.
#pragma once

#include <cstdint>

namespace velquor {

enum class [[nodiscard]] Status : std::int32_t {
  ok = 0,

  // Numerical phases.
  zero_pivot = -1,             ///< a diagonal block could not be factored (A not definite, singular)
  work_too_small = -2,         ///< the update buffer of the analysis cannot hold an update
  cgs_failed = -3,             ///< CG/CGS did not converge
  nonfinite_result = -114,     ///< the solution or a residual is NaN or infinite
  no_valid_factor = -115,      ///< the last factorization of this matrix number failed
  solution_inaccurate = -116,  ///< a solve that measured its residual ended above the backward-error bound
  nonfinite_matrix = -117,     ///< A holds a value that is NaN or infinite
  no_solution = -118,          ///< the residual stays large where the backward error converged and A is singular to working precision
  unchecked_solve = -119,      ///< a solve that cannot be checked (partial, one part, Schur block) of a factor not shown accurate
  solve_memory = 5014,         ///< the work of several right-hand sides could not be allocated

  // Analysis steps.
  symbolic_failed = -180,      ///< the row structure disagrees with the counts
  kernel_unavailable = -181,   ///< no kernel of this library serves the type or precision yet
  count_overflow = -182,       ///< an integer count exceeds its width
  bad_caller_perm = -190,      ///< iparam(5) >= 1 and perm is not a permutation
  perm_with_partial = -191,    ///< iparam(5) >= 1 together with iparam(31) > 0
  ordering_failed = -192,      ///< the ordering reported a failure
  bad_structure = -193,        ///< ia/ja unusable for the matrix type
  schur_with_partial = -194,   ///< iparam(38) >= 1 together with iparam(31) > 0
};

/// A compact partial solve asked together with a Schur block: refused with
/// the code of a failed block (the combination has no layout).
inline constexpr Status compact_with_schur = Status::zero_pivot;

constexpr std::int32_t step_code_of(Status s) { return static_cast<std::int32_t>(s); }

/// The Status behind a step code of the analysis (the codes the by-reference
/// entries report); an unknown nonzero code is a failed symbolic step.
constexpr Status status_of_step_code(std::int32_t code) {
  switch (code) {
    case 0: return Status::ok;
    case -1: return Status::zero_pivot;
    case -2: return Status::work_too_small;
    case -3: return Status::cgs_failed;
    case -114: return Status::nonfinite_result;
    case -115: return Status::no_valid_factor;
    case -116: return Status::solution_inaccurate;
    case -117: return Status::nonfinite_matrix;
    case -118: return Status::no_solution;
    case -119: return Status::unchecked_solve;
    case 5014: return Status::solve_memory;
    case -180: return Status::symbolic_failed;
    case -181: return Status::kernel_unavailable;
    case -182: return Status::count_overflow;
    case -190: return Status::bad_caller_perm;
    case -191: return Status::perm_with_partial;
    case -192: return Status::ordering_failed;
    case -193: return Status::bad_structure;
    case -194: return Status::schur_with_partial;
    default: return Status::symbolic_failed;
  }
}

constexpr bool ok(Status s) { return s == Status::ok; }

}  // namespace velquor
