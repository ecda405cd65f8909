// The matching stage of an analysis phase: maximum-product matching and
// scaling for the unsymmetric types, the matching, 1x1/2x2 pairing and
// complete fill-reducing ordering for the symmetric indefinite types, the
// constraint-block matching (matching kinds 3 and 4) and the padded 2x2
// matrix (type -2, kinds 2 and 4).  It fills handle slots 12
// (`match_perm`), 13 (`scale_factors`) and 15 (the padded matrix).
#pragma once

#include <cstdint>
#include <vector>

#include "interface/call_state.hpp"
#include "interface/handle.hpp"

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
};

struct MatchingStageResult {
  /// Symmetric types with matching: the leaf-domain bounds for analysis
  /// step 1, 1-based (first, last) pairs closed by (last + 1, n):
  /// 2 x comi(60) + 2 entries.  Empty otherwise.
  std::vector<std::int32_t> domain_bounds;
};

/// Runs the matching stage after the input check of an analysis phase.
/// With matching kind 0 (control word 67) only the unsymmetric types get
/// `match_perm` and `scale_factors` (identity and unit factors).  Returns
/// the public error: 0, -2 (allocation; st.step_code names the area: -403
/// `match_perm`, -404 `scale_factors`, -401 integer temporaries and copies,
/// -402 value temporaries) or -6 (matching failed; step code 1 or 2).  On
/// failure st.step_code and st.error are set; what was stored in the handle
/// stays there for the driver's release.
std::int32_t matching_stage(Handle h, const MatchingStageArgs& args, CallState& st, MatchingStageResult& out);

/// Constraint-block matching of a symmetric-pattern matrix of order n
/// (0-based upper triangle, or full rows), see mpssym_constraint.cpp:
/// perm (n) receives the matching, col_log and row_log (n each) the equal
/// log-scalings.  Returns 0, or -1 when a temporary cannot be allocated.
int constraint_block_matching(std::int32_t n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* perm,
                              double* col_log, double* row_log);

}  // namespace velquor
