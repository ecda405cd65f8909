#include "busy_load.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vqbench {

namespace {

[[noreturn]] void spin_forever() {
  volatile double x = 1.0;
  for (;;) x = x * 1.0000001 + 1e-9;
}

}  // namespace

BusyLoad::BusyLoad(int count) {
  for (int i = 0; i < count; ++i) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      // The child: only the forking thread exists here, and it calls
      // nothing of the runtime libraries before it loops.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      spin_forever();
    }
    children_.push_back(pid);
  }
}

BusyLoad::~BusyLoad() {
  for (const pid_t pid : children_) kill(pid, SIGKILL);
  for (const pid_t pid : children_) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

double load_average() {
  double load[1] = {-1.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

}  // namespace vqbench
