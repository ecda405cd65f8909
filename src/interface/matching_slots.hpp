// The matching stage on a handle: the interface allocates the slots the
// stage fills (12 `match_perm`, 13 `scale_factors`), keeps the padded 2x2
// matrix it builds (slot 15) and counts their memory.
#pragma once

#include <cstdint>

#include "analysis/matching_stage.hpp"
#include "sparse/padded.hpp"
#include "interface/call_state.hpp"
#include "interface/handle.hpp"

namespace velquor {

/// What the matching stage refuses of the call's input, on the control
/// words the input check stored, before it allocates anything: a value the
/// matching reads (the leading block, a Schur block left out) that is NaN
/// or infinite (-4, code nonfinite_matrix, st.detail its row and column),
/// a complex value whose modulus lies beyond the range of doubles and a
/// matching kind the real types do not have (-6, the matching's code).
/// Returns 0 or the public error, with st.step_code and st.error set.  The
/// driver makes it before an analysis releases what the handle holds.
std::int32_t matching_input_check(const ControlBlock& c, const MatchingStageArgs& args, CallState& st);

/// Runs the matching stage after the input check of an analysis phase (and
/// matching_input_check, which it makes itself unless args.input_checked).
/// Returns the public error: 0, -2 (allocation; st.step_code names the
/// area: -403 `match_perm`, -404 `scale_factors`, -401 integer temporaries
/// and copies, -402 value temporaries), -1 (a row without its diagonal),
/// -4 (a value the matching reads is NaN or infinite: st.detail holds its
/// row and column) or -6 (matching failed).  On failure st.step_code and
/// st.error are set; what was stored in the handle stays there for the
/// driver's release.
std::int32_t matching_stage(Handle h, const MatchingStageArgs& args, CallState& st, MatchingStageResult& out);

/// The padded matrix of handle slot 15 while the matching kind (control
/// word 67) is 2 or 4; an empty view otherwise.
PaddedView padded_matrix_view(Handle h);

/// Copies the caller's values into the padded matrix of slot 15; false when
/// no padded matrix is in use.
bool load_padded_values(Handle h, const double* a);

}  // namespace velquor
