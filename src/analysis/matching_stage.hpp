// The matching stage of an analysis phase: maximum-product matching and
// scaling for the unsymmetric types, the matching, 1x1/2x2 pairing and
// complete fill-reducing ordering for the symmetric indefinite types, the
// constraint-block matching (matching kinds 3 and 4) and the padded 2x2
// matrix (type -2, kinds 2 and 4).  It writes the matching permutation and
// the scale factors into arrays its caller allocated and hands a new padded
// matrix back; the handle is the interface's (interface/matching_slots.hpp).
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/analysis_records.hpp"
#include "sparse/smat.hpp"
#include "common/matrix_kind.hpp"

namespace velquor {

struct MatchingStageArgs {
  std::int32_t n = 0;
  std::int64_t nnz = 0;             // stored entries, ia(n+1) - 1
  std::int32_t matrix_type = 0;
  std::int32_t max_fac_store = 1;
  const double* a = nullptr;        // caller's values (complex: re/im pairs)
  std::int32_t* ia = nullptr;       // caller's 1-based pattern: shifted to 0-based
  std::int32_t* ja = nullptr;       //   for the stage and restored on every path
  std::int64_t* analysis_kb = nullptr;  // iparam(15) total, or null
  std::int64_t* kept_kb = nullptr;      // iparam(16) total, or null
  bool input_checked = false;           // the input check of the matching was made already
};

struct MatchingStageResult {
  /// Symmetric types with matching: the leaf-domain bounds for analysis
  /// step 1, 1-based (first, last) pairs closed by (last + 1, n):
  /// 2 x (leaf domains) + 2 entries.  Empty otherwise.
  std::vector<std::int32_t> domain_bounds;
  /// A padded 2x2 matrix the stage built (type -2, kinds 2 and 4), 1-based
  /// with its entry map attached: the caller keeps it (handle slot 15) and
  /// releases it with destroy_padded_matrix.  Null otherwise.
  VANTVELQ_smat* padded = nullptr;
};

/// The arrays the stage fills: the matching permutation (n (max_fac_store
/// + 1) integers; rows n m + 1 .. n (m + 1) are the column pivots of matrix
/// number m) and the scale factors (2n: columns, then rows).
struct MatchingArrays {
  std::int32_t* match_perm = nullptr;
  double* scale_factors = nullptr;
};

/// Whether the stage writes the arrays: always for the unsymmetric types,
/// for the symmetric indefinite ones with a matching kind of 1 or more.
bool matching_arrays_needed(const MatrixKind& kind, std::int32_t matching_kind);

/// The matching kinds (iparam(13)) 3 and 4 match the constraint block; 2 and
/// 4 keep the padded 2x2 matrix of a real symmetric indefinite analysis.
inline bool matches_constraint_block(std::int32_t matching_kind) { return matching_kind == 3 || matching_kind == 4; }
inline bool keeps_padded_matrix(std::int32_t matching_kind) { return matching_kind == 2 || matching_kind == 4; }

/// Step codes of a matching that cannot be made (public error -6).
namespace matching_code {
/// The matching did not end in a permutation (it completes the matching
/// of a structurally singular matrix, so this is its own failure).
inline constexpr std::int32_t no_permutation = 1;
/// iparam(13) names no matching kind the real matrices have (1 to 4).
inline constexpr std::int32_t unknown_kind = 2;
/// A complex value whose modulus lies beyond the range of doubles.
inline constexpr std::int32_t modulus_overflow = 3;
}  // namespace matching_code

/// What the stage reports besides the arrays: the public error (0, -1, -2,
/// -6), the code of the error block (-401 integer temporaries and copies,
/// -402 value temporaries, or the matching's code), the size of the last
/// allocation asked for, and the KB it counted (all of them in the memory
/// total, the temporaries in the analysis total, the padded matrix in the
/// analysis and the kept totals).
struct MatchingReport {
  std::int32_t error = 0;
  std::int32_t step_code = 0;
  std::int64_t request_bytes = 0;
  std::int64_t memory_kb = 0;
  std::int64_t analysis_kb = 0;
  std::int64_t kept_kb = 0;
};

/// Whether the stage matches at all: a matching kind of 1 or more on an
/// unsymmetric or a symmetric indefinite type.
bool matching_runs(const MatrixKind& kind, std::int32_t matching_kind);

/// What the stage refuses of its input before it allocates anything, where
/// it matches: a complex value of the leading block (the Schur block left
/// out) whose modulus lies beyond the range of doubles
/// (matching_code::modulus_overflow; a weight of log |a| = inf would spoil
/// the scaling) and a matching kind above 4 for a real type
/// (matching_code::unknown_kind).  Returns 0 or -6, with the code in
/// report.step_code.
std::int32_t matching_input_refusal(const AnalysisOptions& o, const MatchingStageArgs& args, MatchingReport& report);

/// Runs the matching stage after the input check of an analysis phase with
/// the options `o`, on input that matching_input_refusal accepted: revises the partition plan of `r` to the leaf domains
/// the symmetric pairing formed and sets the scaling in force.  With
/// matching kind 0 only the unsymmetric types get their arrays (identity
/// and unit factors).  Returns the public error.
std::int32_t run_matching_stage(const AnalysisOptions& o, AnalysisResult& r, const MatchingStageArgs& args,
                                const MatchingArrays& arrays, MatchingReport& report, MatchingStageResult& out);

/// Constraint-block matching of a symmetric-pattern matrix of order n
/// (0-based upper triangle, or full rows), see mpssym_constraint.cpp:
/// perm (n) receives the matching, col_log and row_log (n each) the equal
/// log-scalings.  Returns 0, or -1 when a temporary cannot be allocated.
int constraint_block_matching(std::int32_t n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* perm,
                              double* col_log, double* row_log);

}  // namespace velquor
