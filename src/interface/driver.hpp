// The solver driver: the one routine that owns a handle.
#pragma once

#include "interface/services.hpp"

namespace velquor {

/// Runs one call of the direct path (or hands it to the iterative mode or
/// selected inversion) and writes the public error into *args.error.
void velquor_ccc(const SolverArgs& args);

}  // namespace velquor
