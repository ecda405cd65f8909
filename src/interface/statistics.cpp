// Statistics block after a call: not written by this build yet.
#include "interface/services.hpp"

namespace velquor {

void statistics(Handle, const SolverArgs&, const CallState&, const std::int64_t*) {}

}  // namespace velquor
