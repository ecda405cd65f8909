// A load of busy processes beside a benchmark: `count` child processes that
// loop on arithmetic forever, pinned to no core, as a second job or a build
// would be on a shared machine.  They start with the object and are stopped
// (killed by their process ids and reaped) when it goes; a child also dies
// with this process should it end first.
#pragma once

#include <sys/types.h>

#include <vector>

namespace vqbench {

class BusyLoad {
 public:
  explicit BusyLoad(int count);
  ~BusyLoad();
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  /// The children actually started (a failed fork leaves fewer).
  int running() const { return static_cast<int>(children_.size()); }

 private:
  std::vector<pid_t> children_;
};

/// The load average over the last minute (-1 when unknown).
double load_average();

}  // namespace vqbench
