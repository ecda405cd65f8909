// Services of subsystems that this build does not provide yet: they fail
// without touching the caller's data (never a silent success).
#include "interface/services.hpp"

#include <cstdio>

#include "common/entry_guard.hpp"
#include "common/lines.hpp"

extern "C" void vant_log_init(void);  // the iterative core's log (one implementation)

namespace velquor {

namespace {
/// Result of the iterative mode when its solver or preconditioner cannot be
/// built.
constexpr std::int32_t iterative_unavailable = 3;
}  // namespace

void iterative_log_init() { ::vant_log_init(); }

std::int32_t iterative_mode(const SolverArgs& args) {
  if (*args.phase == -1) return 0;  // nothing is held between phases
  if (*args.message_level != 0)
    write_line(stderr, "*** error velquor: iterative mode not available in this build");
  return iterative_unavailable;
}

}  // namespace velquor

extern "C" {
VELQUOR_EXPORT void velquorloginit_c_(void) try { ::vant_log_init(); } VELQUOR_CATCH(velquor::fail_with_message())
}
