// Sleeping instead of spinning: the event count on which the threads of a
// parallel region wait once spinning has not brought what they wait for,
// the gauge that tells whether spinning is free, and the spin-then-sleep
// loop built on both.
//
// Event count.  A waiter announces itself (prepare_wait), tests its
// condition and, when it does not hold, sleeps (commit_wait) until a
// notify_all that follows the announcement; a notifier first stores the
// change the waiters test, then calls notify_all.  The announcement and the
// notification are ordered by sequentially consistent fences on both sides,
// so either the waiter's test sees the change or the notifier sees the
// waiter and wakes it: no wake-up is lost.  A notify_all without sleepers
// costs a fence and a load; with sleepers, a futex wake (Linux; elsewhere
// std::atomic::notify_all).  Every waiter re-tests its condition after a
// wake-up, so spurious wake-ups are harmless.
//
// Spinning.  Waiting costs either way: a sleeping thread takes up to
// milliseconds to run again on a virtual machine (its core may have been
// given back to the host), and the waits of a factorization come by the
// thousand, while a spinning thread takes the core from a thread that
// needs it when the machine has none to spare.  So a waiter spins only
// while the machine has a core to spare (SpinGauge: as many waiters sleep
// as runnable threads are kept waiting for a core), for at most
// spin_budget_ns, about a wake-up's cost, and sleeps at once otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "schedule/spin_gauge.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velquor {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

class EventCount {
 public:
  using Key = std::uint32_t;

  EventCount() = default;
  EventCount(const EventCount&) = delete;
  EventCount& operator=(const EventCount&) = delete;

  /// Announces a waiter; the condition is tested after this call, then the
  /// waiter calls cancel_wait (it holds) or commit_wait with the key.
  Key prepare_wait() {
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    const Key key = epoch_.load(std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return key;
  }

  void cancel_wait() { waiters_.fetch_sub(1, std::memory_order_seq_cst); }

  /// Sleeps until a notify_all made after prepare_wait (returns at once
  /// when one came already); may also return spuriously.
  void commit_wait(Key key) {
    if (epoch_.load(std::memory_order_seq_cst) == key) sleep_on(key);
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
  }

  /// Wakes every thread that announced itself before the change this call
  /// follows.
  void notify_all() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_relaxed) == 0) return;
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    wake_all();
  }

  /// Sleeps until ready() holds, testing it after every wake-up.
  template <class Ready>
  void sleep_until(const Ready& ready) {
    while (!ready()) {
      const Key key = prepare_wait();
      if (ready()) {
        cancel_wait();
        return;
      }
      commit_wait(key);
    }
  }

 private:
#if defined(__linux__)
  void sleep_on(Key key) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&epoch_), FUTEX_WAIT_PRIVATE, key, nullptr, nullptr, 0);
  }
  void wake_all() {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&epoch_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
#else
  void sleep_on(Key key) { epoch_.wait(key, std::memory_order_seq_cst); }
  void wake_all() { epoch_.notify_all(); }
#endif

  static_assert(sizeof(std::atomic<Key>) == sizeof(Key), "the futex word is the epoch itself");
  alignas(64) std::atomic<Key> epoch_{0};
  std::atomic<std::int32_t> waiters_{0};
};

/// How long a waiter spins at most while the machine has a core to spare:
/// about what a sleeping thread takes to run again on a virtual machine.
inline constexpr std::int64_t spin_budget_ns = 2'000'000;

/// What one poll of a wait found: the wait is over, the poll did some
/// work (helping others), or nothing.
enum class Polled { over, worked, nothing };

/// The wait of one thread: poll() until it returns Polled::over.  While the
/// polls find nothing and `gauge` finds a core to spare, the thread pauses
/// between them, for at most spin_budget_ns; once the machine has no core
/// to spare or the budget is spent, it sleeps on `events` between polls,
/// each poll made after announcing itself, so that a change notified after
/// the poll began wakes it.  A poll that did work restarts the spin.
template <class Poll>
void wait_polling(EventCount& events, SpinGauge& gauge, const Poll& poll) {
  using Clock = std::chrono::steady_clock;
  std::int32_t polls = 0;
  bool sleeping = false;
  Clock::time_point start{};
  for (;;) {
    const EventCount::Key key = sleeping ? events.prepare_wait() : 0;
    const Polled r = poll();
    if (r != Polled::nothing) {
      if (sleeping) events.cancel_wait();
      if (r == Polled::over) return;
      polls = 0;
      sleeping = false;
      continue;
    }
    if (sleeping) {
      events.commit_wait(key);
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (polls == 0) start = now;
    if (now - start >= std::chrono::nanoseconds(spin_budget_ns) || !gauge.spare_core(now)) {
      sleeping = true;
      continue;
    }
    const std::int32_t burst = polls < 6 ? (1 << polls) : 64;
    ++polls;
    for (std::int32_t i = 0; i < burst; ++i) cpu_relax();
  }
}

}  // namespace velquor
