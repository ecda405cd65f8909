// 0-based positions of the iparam and dparam entries the tests use, by
// name (iparam[ip::threads] is iparam(3) of the caller's numbering).
#pragma once

#include "interface/params.hpp"

namespace ip {
inline constexpr int use_caller_values = velquor::ipm::use_caller_values - 1;
inline constexpr int ordering = velquor::ipm::ordering - 1;
inline constexpr int threads = velquor::ipm::threads - 1;
inline constexpr int cgs = velquor::ipm::cgs - 1;
inline constexpr int user_perm = velquor::ipm::user_perm - 1;
inline constexpr int solution_in_b = velquor::ipm::solution_in_b - 1;
inline constexpr int refinement_steps = velquor::ipm::refinement_steps - 1;
inline constexpr int max_refinement = velquor::ipm::max_refinement - 1;
inline constexpr int memory_exclude = velquor::ipm::memory_exclude - 1;
inline constexpr int perturbation = velquor::ipm::perturbation - 1;
inline constexpr int scaling = velquor::ipm::scaling - 1;
inline constexpr int transposed = velquor::ipm::transposed - 1;
inline constexpr int matching = velquor::ipm::matching - 1;
inline constexpr int perturbed_pivots = velquor::ipm::perturbed_pivots - 1;
inline constexpr int memory_analysis = velquor::ipm::memory_analysis - 1;
inline constexpr int memory_kept = velquor::ipm::memory_kept - 1;
inline constexpr int memory_numeric = velquor::ipm::memory_numeric - 1;
inline constexpr int factor_entries = velquor::ipm::factor_entries - 1;
inline constexpr int gflop_count = velquor::ipm::gflop_count - 1;
inline constexpr int cgs_iterations = velquor::ipm::cgs_iterations - 1;
inline constexpr int pivoting = velquor::ipm::pivoting - 1;
inline constexpr int positive_pivots = velquor::ipm::positive_pivots - 1;
inline constexpr int negative_pivots = velquor::ipm::negative_pivots - 1;
inline constexpr int schedule = velquor::ipm::schedule - 1;
inline constexpr int subtree_solve = velquor::ipm::subtree_solve - 1;
inline constexpr int solve_parts = velquor::ipm::solve_parts - 1;
inline constexpr int parallel_ordering = velquor::ipm::parallel_ordering - 1;
inline constexpr int single_precision = velquor::ipm::single_precision - 1;
inline constexpr int panel_width = velquor::ipm::panel_width - 1;
inline constexpr int partial_solve = velquor::ipm::partial_solve - 1;
inline constexpr int iterative = velquor::ipm::iterative - 1;
inline constexpr int log_determinant = velquor::ipm::log_determinant - 1;
inline constexpr int exact_order = velquor::ipm::exact_order - 1;
inline constexpr int inverse_storage = velquor::ipm::inverse_storage - 1;
inline constexpr int inverse_full = velquor::ipm::inverse_full - 1;
inline constexpr int schur_size = velquor::ipm::schur_size - 1;
inline constexpr int schur_entries = velquor::ipm::schur_entries - 1;
inline constexpr int eigenvalue_count = velquor::ipm::eigenvalue_count - 1;
inline constexpr int sequential_request = velquor::ipm::sequential_request - 1;
inline constexpr int partitioned = velquor::ipm::partitioned - 1;
inline constexpr int partitioned_parts = velquor::ipm::partitioned_parts - 1;
}  // namespace ip

namespace dp {
inline constexpr int log_determinant = velquor::dpm::log_determinant - 1;
inline constexpr int relative_residual = velquor::dpm::relative_residual - 1;
inline constexpr int iterations = velquor::dpm::iterations - 1;
}  // namespace dp
