// Init entry and analysis start.
#pragma once

#include <cstdint>

#include "interface/handle.hpp"

namespace velquor {

/// Clears the handle and writes the iparam (and iterative-mode dparam)
/// defaults of a matrix type.
void velquorinit(void* handle, std::int32_t matrix_type, std::int32_t solver, std::int32_t* iparam,
                 double* dparam, std::int32_t& error);

/// Resets the control block at the start of an analysis phase and, when the
/// caller asked for library defaults (iparam(1) = 0), writes them.
void ini_basic(Handle h, std::int32_t message_level, bool was_fresh, std::int32_t* iparam,
               std::int32_t max_fac_store, std::int32_t matrix_type);

}  // namespace velquor
