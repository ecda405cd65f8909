/*
 * Turns the runnable count of a loadavg text into the number of threads beyond the cores, which
 * spare_core keeps as its excess. A failed open, read or parse gives no_count instead, an excess
 * so large that waiters sleep.
 */
#include "schedule/spin_gauge.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "common/threads.hpp"

namespace velquor {

namespace {

// The runnable count of a /proc/loadavg text ("0.50 0.40 0.30 3/1161
// 12345": the number before the slash); -1 when there is none.
long runnable_of(const char* text, long length) {
  long slash = 0;
  while (slash < length && text[slash] != '/') ++slash;
  if (slash == length) return -1;
  long b = slash;
  while (b > 0 && text[b - 1] >= '0' && text[b - 1] <= '9') --b;
  if (b == slash) return -1;
  long v = 0;
  for (long i = b; i < slash && v < (1L << 40); ++i) v = 10 * v + (text[i] - '0');
  return v;
}

}  // namespace

SpinGauge::SpinGauge(const char* source, int cores) : source_(source), cores_(cores > 0 ? cores : process_cpus()) {}

SpinGauge::~SpinGauge() {
  if (fd_ >= 0) close(fd_);
}

std::int64_t SpinGauge::read() {
  // A failed open leaves -1, so it is not tried again; later calls reread from offset 0 of the
  // same descriptor.
  if (fd_ == -2) fd_ = open(source_, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return no_count;
  char text[128];
  const ssize_t got = pread(fd_, text, sizeof text, 0);
  if (got <= 0) return no_count;
  const long runnable = runnable_of(text, static_cast<long>(got));
  if (runnable < 0) return no_count;
  return runnable > cores_ ? runnable - cores_ : 0;
}

}  // namespace velquor
