// The way phase -22 would choose by its cost model for the analysis held by
// a handle, without running it: for the tests of the cost model and the
// benchmark that checks its choice against each way forced.
#pragma once

#include <cstdint>

#include "common/status.hpp"
#include "selinv/inverse_paths.hpp"

namespace velquor::testing {

/// Fills `choice` for the matrix (n, ia, ja, a) of type `type` analysed in
/// `handle`; `perturbed` says whether the factorization perturbed pivots.
/// Status::bad_structure when the handle holds no analysis (a diagonal
/// matrix answered by the diagonal shortcut has none).
Status inverse_way_by_cost(void* handle, std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                           const double* a, std::int32_t type, bool perturbed, InverseChoice& choice);

}  // namespace velquor::testing
