// Names of the iparam entries (1-based, as callers number them).
#pragma once

#include <cstdint>

namespace velquor {

namespace ipm {
// These are positions in the caller's array, counted from one, so renumbering one changes what
// existing callers' arrays mean. Numbers without a name here, such as 27 and 35, are gaps in the
// list.
inline constexpr int use_caller_values = 1;
inline constexpr int ordering = 2;
inline constexpr int threads = 3;
inline constexpr int cgs = 4;
inline constexpr int user_perm = 5;
inline constexpr int solution_in_b = 6;
inline constexpr int refinement_steps = 7;
inline constexpr int max_refinement = 8;
inline constexpr int memory_exclude = 9;
inline constexpr int perturbation = 10;
inline constexpr int scaling = 11;
inline constexpr int transposed = 12;
inline constexpr int matching = 13;
inline constexpr int perturbed_pivots = 14;
inline constexpr int memory_analysis = 15;
inline constexpr int memory_kept = 16;
inline constexpr int memory_numeric = 17;
inline constexpr int factor_entries = 18;
inline constexpr int gflop_count = 19;
inline constexpr int cgs_iterations = 20;
inline constexpr int pivoting = 21;
inline constexpr int positive_pivots = 22;
inline constexpr int negative_pivots = 23;
inline constexpr int schedule = 24;
inline constexpr int subtree_solve = 25;
inline constexpr int solve_parts = 26;
inline constexpr int parallel_ordering = 28;
inline constexpr int single_precision = 29;
inline constexpr int panel_width = 30;
inline constexpr int partial_solve = 31;
inline constexpr int iterative = 32;
inline constexpr int log_determinant = 33;
inline constexpr int exact_order = 34;
inline constexpr int inverse_storage = 36;
inline constexpr int inverse_full = 37;
inline constexpr int schur_size = 38;
inline constexpr int schur_entries = 39;
inline constexpr int eigenvalue_count = 48;
inline constexpr int sequential_request = 50;
inline constexpr int partitioned = 51;
inline constexpr int partitioned_parts = 52;
inline constexpr int count = 64;
}  // namespace ipm

namespace dpm {
// Settings of the iterative mode (written by the init entry when it selects it).
inline constexpr int max_iterations = 1;
// Positions in dparam, a separate array: 2 is the tolerance here but the ordering in ipm.
inline constexpr int tolerance = 2;
inline constexpr int min_level_size = 3;
inline constexpr int max_levels = 4;
inline constexpr int drop_tolerance = 5;
inline constexpr int schur_drop_tolerance = 6;
inline constexpr int fill_factor = 7;
inline constexpr int inverse_norm_bound = 8;
inline constexpr int stall_iterations = 9;
// Results.
inline constexpr int log_determinant = 33;
// The results begin at 33, clear of the settings in 1 to 9. Since log_determinant is 33 in both
// namespaces, pair ipm names with par and dpm names with dpar.
inline constexpr int relative_residual = 34;
inline constexpr int iterations = 35;
inline constexpr int count = 64;
}  // namespace dpm

// Shifts the one-based position to a C index, so par(iparam, 36) is iparam[35]. The position is
// not checked: 0 would address the element before the array. The reference lets callers assign to
// the entry.
inline std::int32_t& par(std::int32_t* iparam, int k) { return iparam[k - 1]; }
// Chosen for a const array; it returns a copy, so the entry cannot be assigned through it.
inline std::int32_t par(const std::int32_t* iparam, int k) { return iparam[k - 1]; }
inline double& dpar(double* dparam, int k) { return dparam[k - 1]; }

}  // namespace velquor
