// The codes of the input check, which the error block prints: the classic
// ones (1..20), the structural check of the matrix and the range checks
// that protect the later steps.
#pragma once

#include <cstdint>

namespace velquor {

/// Check codes of the input check beyond the classic ones (1..20): the
/// structural check of the matrix and the range checks that protect the
/// later steps.
namespace check {
inline constexpr std::int32_t phase_out_of_range = 1;
inline constexpr std::int32_t max_fac_store_grew = 2;
inline constexpr std::int32_t matrix_number_too_large = 3;
inline constexpr std::int32_t matrix_number_not_positive = 4;
inline constexpr std::int32_t matrix_type_changed = 5;
inline constexpr std::int32_t n_not_positive = 7;
inline constexpr std::int32_t nnz_below_n = 8;
inline constexpr std::int32_t nb_not_positive = 9;
inline constexpr std::int32_t solution_in_b_range = 10;
inline constexpr std::int32_t ordering_range = 11;
inline constexpr std::int32_t matrix_type_invalid = 15;
inline constexpr std::int32_t wrong_phase = 20;
inline constexpr std::int32_t row_starts = 21;
inline constexpr std::int32_t column_indices = 22;
inline constexpr std::int32_t symmetric_structure = 23;
inline constexpr std::int32_t n_changed = 24;
inline constexpr std::int32_t nnz_changed = 25;
inline constexpr std::int32_t max_fac_store_range = 26;
inline constexpr std::int32_t parts_range = 27;
inline constexpr std::int32_t solve_parts_range = 28;
inline constexpr std::int32_t caller_perm = 29;          // iparam(5) >= 1, perm not a permutation
inline constexpr std::int32_t perm_with_partial = 30;    // iparam(5) >= 1 with iparam(31) > 0
inline constexpr std::int32_t pattern_unusable = 31;     // ia/ja unusable for the matrix type
inline constexpr std::int32_t pattern_changed = 32;      // ia/ja not the analysed pattern
inline constexpr std::int32_t partial_solve_changed = 33;  // iparam(31) not the analysed one
inline constexpr std::int32_t threads_range = 34;      // iparam(3) above max_team_threads
inline constexpr std::int32_t schur_with_partial = 35;  // iparam(38) >= 1 with iparam(31) > 0
inline constexpr std::int32_t b_x_overlap = 36;         // b and x share part of their values
// The detail of a code-5 refusal whose reason is the analysis's matching
// and scaling (a definite type on an analysis made for an indefinite one).
inline constexpr std::int32_t detail_matched_analysis = 1;
// The detail of a code-5 refusal of a solve whose type reads the stored
// triangle as another matrix than the factor's (complex symmetric against
// Hermitian).
inline constexpr std::int32_t detail_factor_matrix = 2;
inline constexpr std::int32_t release_matrix_number = 100;
inline constexpr std::int32_t no_analysis = 100000;
}  // namespace check

}  // namespace velquor
