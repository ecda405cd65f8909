// Whether a waiting thread may spin.  The kernel's count of runnable
// threads (the running and the queued, the asking thread and the other
// spinners included; /proc/loadavg) beyond the cores this process may run on
// is the number of threads kept waiting for a core.  That many waiters of a
// gauge go to sleep, the first that ask after a reading; the others may
// spin: a thread that spins then takes nobody's core.  So one runnable
// thread more than the cores (another process's, or one of this process's
// own) sends one waiter to sleep, not all of them, and beside as many busy
// processes as cores every waiter sleeps at once.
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

  /// Whether the asking waiter may spin: false for the first `excess` asks
  /// after the last reading (the runnable threads beyond the cores then),
  /// true after them.  The reading is renewed first when it is older than
  /// period_ns at `now`.  A waiter told false sleeps and asks no more.
  bool spare_core(Clock::time_point now) {
    const std::int64_t t = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    if (t >= next_read_.load(std::memory_order_relaxed) && !reading_.exchange(true, std::memory_order_acquire)) {
      asked_.store(0, std::memory_order_relaxed);
      excess_.store(read(), std::memory_order_relaxed);
      next_read_.store(t + period_ns, std::memory_order_relaxed);
      reading_.store(false, std::memory_order_release);
    }
    const std::int64_t excess = excess_.load(std::memory_order_relaxed);
    if (excess <= 0 || asked_.load(std::memory_order_relaxed) >= excess) return true;
    return asked_.fetch_add(1, std::memory_order_relaxed) >= excess;
  }
  bool spare_core() { return spare_core(Clock::now()); }

  /// The cores the count is compared with.
  int cores() const { return cores_; }

 private:
  /// One reading: the runnable threads beyond cores_ (0 when there are
  /// none; no_count when the count cannot be read).
  std::int64_t read();
  static constexpr std::int64_t no_count = std::int64_t{1} << 40;

  const char* source_;
  int cores_;
  int fd_ = -2;  ///< -2: not yet opened, -1: cannot be read (held by the reader)
  std::atomic<bool> reading_{false};
  std::atomic<std::int64_t> next_read_{0};
  std::atomic<std::int64_t> excess_{no_count};  ///< of the last reading
  std::atomic<std::int64_t> asked_{0};          ///< waiters told to sleep since it (and more)
};

}  // namespace velquor
