// Whether a waiting thread may spin: the machine has a core to spare when
// no runnable thread is kept waiting for one, that is when the kernel's
// count of runnable threads (the running and the queued, the asking thread
// and the other spinners included; /proc/loadavg) is at most the number of
// cores this process may run on.  Then a spinning thread takes nobody's
// core; otherwise it takes one from a thread with work (of this process or
// another), and a waiter sleeps at once.
//
// The count is read at most once per period_ns, by one of the threads that
// ask at a time; the others take the last reading.  A gauge that cannot
// read the count finds no core to spare, so that its waiters sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velquor {

class SpinGauge {
 public:
  using Clock = std::chrono::steady_clock;
  /// How long a reading holds.
  static constexpr std::int64_t period_ns = 1'000'000;

  /// Reads the count from `source` (a file in the form of /proc/loadavg:
  /// its fourth field is runnable/total) against `cores` cores (0: those of
  /// the process's affinity mask).  The file is opened at the first reading.
  explicit SpinGauge(const char* source = "/proc/loadavg", int cores = 0);
  ~SpinGauge();
  SpinGauge(const SpinGauge&) = delete;
  SpinGauge& operator=(const SpinGauge&) = delete;

  /// Whether the machine had a core to spare at the last reading, renewed
  /// first when it is older than period_ns at `now`.
  bool spare_core(Clock::time_point now) {
    const std::int64_t t = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    if (t >= next_read_.load(std::memory_order_relaxed) && !reading_.exchange(true, std::memory_order_acquire)) {
      spare_.store(read(), std::memory_order_relaxed);
      next_read_.store(t + period_ns, std::memory_order_relaxed);
      reading_.store(false, std::memory_order_release);
    }
    return spare_.load(std::memory_order_relaxed);
  }
  bool spare_core() { return spare_core(Clock::now()); }

  /// The cores the count is compared with.
  int cores() const { return cores_; }

 private:
  /// One reading: true when the runnable threads are at most cores_.
  bool read();

  const char* source_;
  int cores_;
  int fd_ = -2;  ///< -2: not yet opened, -1: cannot be read (held by the reader)
  std::atomic<bool> reading_{false};
  std::atomic<std::int64_t> next_read_{0};
  std::atomic<bool> spare_{false};
};

}  // namespace velquor
