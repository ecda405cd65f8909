// The way phase -22 would choose by its cost model for the analysis held by
// a handle, without running it: for the tests of the cost model and the
// benchmark that checks its choice against each way forced.
#pragma once

#include <cstdint>

#include "common/status.hpp"
#include "selinv/inverse_paths.hpp"

namespace velquor::testing {

/// Fills `choice` with the plan phase -22 makes (iparam(36) = 1) for the
/// matrix (n, ia, ja, a) of type `type` and the factor of `matrix_number`
/// held in `handle`, without forming any entry: the way after every
/// estimate and check of the plan (the growth of an LDL^T factor that hands
/// the recurrences over included), and the estimates.  Where that way is
/// the solves and the dense LU fits, the solves' first block may still hand
/// the work over to the dense LU when it runs (its first solve measures how
/// far the factor is from B); that block is not run here.  Status::bad_structure
/// when the handle holds no analysis (a diagonal matrix answered by the
/// diagonal shortcut has none) or phase -22 refuses the call.
Status inverse_way_by_cost(void* handle, std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                           const double* a, std::int32_t type, std::int32_t matrix_number, InverseChoice& choice);

}  // namespace velquor::testing
