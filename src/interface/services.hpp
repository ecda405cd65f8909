// Services of other subsystems that the solver driver calls: the iterative
// mode and its log, selected inversion (also of a diagonal matrix the
// shortcut answered), the statistics block and the dumps.
#pragma once

#include <cstdint>

#include "interface/call_state.hpp"
#include "interface/handle.hpp"
#include "velquor_vant_types.h"

namespace velquor {

/// (Re)creates the iterative library's log file "./velquor-ml.out".
void iterative_log_init();

/// The arguments of a solver call, by reference as the caller gave them.
struct SolverArgs {
  void* handle;
  const std::int32_t* max_fac_store;
  const std::int32_t* matrix_number;
  const std::int32_t* matrix_type;
  const std::int32_t* phase;
  const std::int32_t* n;
  double* a;
  std::int32_t* ia;
  std::int32_t* ja;
  std::int32_t* perm;
  const std::int32_t* nb;
  std::int32_t* iparam;
  const std::int32_t* message_level;
  double* b;
  double* x;
  std::int32_t* error;
  const std::int64_t* unallocated;
  double* dparam;
};

/// The iterative mode (iparam(32) = 1): phases 11..33 and -1.  Returns the
/// call's error value.  What the mode keeps between calls lives in the
/// handle (slot 17), so handles are independent.
std::int32_t iterative_mode(const SolverArgs& args);

/// Releases the iterative mode's state that a handle holds (phase -1 in
/// either mode).
void release_iterative_state(Handle h);

/// The preconditioner the iterative mode keeps in a handle (NULL: none).
Precon* iterative_precon(const void* handle);

/// Phase -22, selected inversion (selected_inversion.cpp): the checks every
/// phase makes of its arguments, then the inverse's entries from the
/// factorization of the matrix number the handle holds (or the reciprocals
/// of a diagonal matrix the shortcut answered).  Returns the call's error
/// value; a refused call is -1 at every message level.
std::int32_t selected_inversion_call(const SolverArgs& args);

/// Statistics block on standard output after a call.
void statistics(Handle h, const SolverArgs& args, const CallState& st, const std::int64_t* record);

/// Matrix dumps (phases 10 and above) and the solution dump (phases ending in 3).
void write_matrix_dumps(const SolverArgs& args);
void write_solution_dump(const SolverArgs& args);


}  // namespace velquor
