// 0-based positions of the iparam and dparam entries the tests use, by
// name (iparam[ip::threads] is iparam(3) of the caller's numbering), taken
// from the public header's 1-based VELQUOR_IPARAM_* and VELQUOR_DPARAM_*
// names, so that the tests index the arrays as a caller does.
#pragma once

#include "velquor.h"

namespace ip {
// Each constant is a plain int built from its macro at compile time. A macro renamed or removed in
// the public header therefore stops the tests from building, while a renumbered one moves the
// index here without an edit. The type does not say which array an index belongs to: an ip name
// used on dparam still compiles and reads an unrelated entry.
inline constexpr int use_caller_values = VELQUOR_IPARAM_USE_CALLER_VALUES - 1;
inline constexpr int ordering = VELQUOR_IPARAM_ORDERING - 1;
// The subtraction happens once, here. With the caller's position 3 this gives 3 - 1 = 2, so
// iparam[ip::threads] reads the third element. Subtracting again at the point of use would land on
// the second, and code that counts from 1 needs the macro itself.
inline constexpr int threads = VELQUOR_IPARAM_THREADS - 1;
inline constexpr int cgs = VELQUOR_IPARAM_CGS - 1;
inline constexpr int user_perm = VELQUOR_IPARAM_USER_PERM - 1;
inline constexpr int solution_in_b = VELQUOR_IPARAM_SOLUTION_IN_B - 1;
inline constexpr int refinement_steps = VELQUOR_IPARAM_REFINEMENT_STEPS - 1;
inline constexpr int max_refinement = VELQUOR_IPARAM_MAX_REFINEMENT - 1;
inline constexpr int memory_exclude = VELQUOR_IPARAM_MEMORY_EXCLUDE - 1;
inline constexpr int perturbation = VELQUOR_IPARAM_PERTURBATION - 1;
inline constexpr int scaling = VELQUOR_IPARAM_SCALING - 1;
inline constexpr int transposed = VELQUOR_IPARAM_TRANSPOSED - 1;
inline constexpr int matching = VELQUOR_IPARAM_MATCHING - 1;
inline constexpr int perturbed_pivots = VELQUOR_IPARAM_PERTURBED_PIVOTS - 1;
inline constexpr int memory_analysis = VELQUOR_IPARAM_MEMORY_ANALYSIS - 1;
inline constexpr int memory_kept = VELQUOR_IPARAM_MEMORY_KEPT - 1;
inline constexpr int memory_numeric = VELQUOR_IPARAM_MEMORY_NUMERIC - 1;
inline constexpr int factor_entries = VELQUOR_IPARAM_FACTOR_ENTRIES - 1;
inline constexpr int gflop_count = VELQUOR_IPARAM_GFLOP_COUNT - 1;
inline constexpr int cgs_iterations = VELQUOR_IPARAM_CGS_ITERATIONS - 1;
inline constexpr int pivoting = VELQUOR_IPARAM_PIVOTING - 1;
inline constexpr int positive_pivots = VELQUOR_IPARAM_POSITIVE_PIVOTS - 1;
inline constexpr int negative_pivots = VELQUOR_IPARAM_NEGATIVE_PIVOTS - 1;
inline constexpr int schedule = VELQUOR_IPARAM_SCHEDULE - 1;
inline constexpr int subtree_solve = VELQUOR_IPARAM_SUBTREE_SOLVE - 1;
inline constexpr int solve_parts = VELQUOR_IPARAM_SOLVE_PARTS - 1;
inline constexpr int parallel_ordering = VELQUOR_IPARAM_PARALLEL_ORDERING - 1;
inline constexpr int single_precision = VELQUOR_IPARAM_SINGLE_PRECISION - 1;
inline constexpr int panel_width = VELQUOR_IPARAM_PANEL_WIDTH - 1;
inline constexpr int partial_solve = VELQUOR_IPARAM_PARTIAL_SOLVE - 1;
inline constexpr int iterative = VELQUOR_IPARAM_ITERATIVE - 1;
// dp declares the same name for a dparam position, from a different macro. Keep the qualifier:
// with using-directives for both namespaces in one scope, a bare log_determinant is ambiguous and
// does not compile.
inline constexpr int log_determinant = VELQUOR_IPARAM_LOG_DETERMINANT - 1;
inline constexpr int exact_order = VELQUOR_IPARAM_EXACT_ORDER - 1;
inline constexpr int inverse_storage = VELQUOR_IPARAM_INVERSE_STORAGE - 1;
inline constexpr int inverse_full = VELQUOR_IPARAM_INVERSE_FULL - 1;
inline constexpr int schur_size = VELQUOR_IPARAM_SCHUR_SIZE - 1;
inline constexpr int schur_entries = VELQUOR_IPARAM_SCHUR_ENTRIES - 1;
inline constexpr int eigenvalue_count = VELQUOR_IPARAM_EIGENVALUE_COUNT - 1;
inline constexpr int sequential_request = VELQUOR_IPARAM_SEQUENTIAL_REQUEST - 1;
inline constexpr int partitioned = VELQUOR_IPARAM_PARTITIONED - 1;
inline constexpr int partitioned_parts = VELQUOR_IPARAM_PARTITIONED_PARTS - 1;
}  // namespace ip

namespace dp {
// These index dparam only. The numbering starts afresh from the VELQUOR_DPARAM_* macros, so a
// value here may equal one in ip without any link between the two entries.
inline constexpr int max_iterations = VELQUOR_DPARAM_MAX_ITERATIONS - 1;
inline constexpr int tolerance = VELQUOR_DPARAM_TOLERANCE - 1;
inline constexpr int min_level_size = VELQUOR_DPARAM_MIN_LEVEL_SIZE - 1;
inline constexpr int max_levels = VELQUOR_DPARAM_MAX_LEVELS - 1;
inline constexpr int drop_tolerance = VELQUOR_DPARAM_DROP_TOLERANCE - 1;
inline constexpr int schur_drop_tolerance = VELQUOR_DPARAM_SCHUR_DROP_TOLERANCE - 1;
inline constexpr int fill_factor = VELQUOR_DPARAM_FILL_FACTOR - 1;
inline constexpr int inverse_norm_bound = VELQUOR_DPARAM_INVERSE_NORM_BOUND - 1;
inline constexpr int stall_iterations = VELQUOR_DPARAM_STALL_ITERATIONS - 1;
// Not interchangeable with ip::log_determinant, which comes from the iparam macro and indexes the
// other array.
inline constexpr int log_determinant = VELQUOR_DPARAM_LOG_DETERMINANT - 1;
inline constexpr int relative_residual = VELQUOR_DPARAM_RELATIVE_RESIDUAL - 1;
// A separate position from max_iterations and stall_iterations above, and from ip::cgs_iterations,
// which belongs to iparam.
inline constexpr int iterations = VELQUOR_DPARAM_ITERATIONS - 1;
}  // namespace dp
