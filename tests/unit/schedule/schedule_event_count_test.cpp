// The event count on which the threads of a parallel region sleep, the
// gauge that tells whether a waiter may spin, and the spin-then-sleep wait
// built on both: a notification wakes every sleeper, no wake-up is lost
// when the change and the sleep race (a lost one hangs the test), the wait
// returns exactly when its poll says so, and a waiter sleeps at once when
// the machine has no core to spare.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "schedule/event_count.hpp"
#include "schedule/help_board.hpp"

namespace {

using velquor::EventCount;
using velquor::Polled;
using velquor::SpinGauge;

// A file in the form of /proc/loadavg, removed with the object.
class LoadFile {
 public:
  explicit LoadFile(const std::string& text) {
    char name[] = "/tmp/velquor_loadavg_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) {
      path_ = name;
      const ssize_t w = write(fd, text.data(), text.size());
      (void)w;
      close(fd);
    }
  }
  ~LoadFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

struct GaugeCase {
  const char* text;
  int cores;
  const char* asks;  // per ask in turn: 's' spin, 'w' sleep
};

// The gauge reads the runnable count (before the slash of the fourth
// field): the first asks after a reading, as many as the runnable threads
// beyond the cores, sleep and the later ones spin; an unreadable count
// finds no core to spare for any ask.
TEST(SpinGauge, SendsAsManyWaitersToSleepAsThreadsWaitForACore) {
  const GaugeCase cases[] = {
      {"0.50 0.40 0.30 3/1161 12345\n", 4, "ssss"},
      {"0.50 0.40 0.30 4/1161 12345\n", 4, "ssss"},
      {"1.10 1.00 1.00 9/1161 12345\n", 8, "wsss"},  // one thread more than the cores
      {"9.10 8.00 7.00 5/1161 12345\n", 4, "wss"},
      {"20.0 20.0 20.0 17/300 999\n", 8, "wwwwwwwwws"},
      {"20.0 20.0 20.0 123/300 999\n", 128, "ss"},
      {"no count here\n", 64, "wwww"},
      {"", 64, "wwww"},
  };
  for (const GaugeCase& c : cases) {
    const LoadFile f(c.text);
    SpinGauge gauge(f.path(), c.cores);
    const auto now = SpinGauge::Clock::now();  // one reading for every ask
    std::string got;
    for (std::size_t k = 0; c.asks[k] != 0; ++k) got += gauge.spare_core(now) ? 's' : 'w';
    EXPECT_EQ(got, c.asks) << c.text;
    EXPECT_EQ(gauge.cores(), c.cores);
  }
  SpinGauge missing("/nonexistent/loadavg", 4);
  EXPECT_FALSE(missing.spare_core());
  SpinGauge own;  // the process's own cores and the system's count
  EXPECT_GE(own.cores(), 1);
}

// A new reading renews the count of waiters it sends to sleep.
TEST(SpinGauge, EveryReadingSendsItsOwnWaitersToSleep) {
  const LoadFile f("1.10 1.00 1.00 6/1161 12345\n");
  SpinGauge gauge(f.path(), 4);
  const auto t0 = SpinGauge::Clock::now();
  EXPECT_FALSE(gauge.spare_core(t0));
  EXPECT_FALSE(gauge.spare_core(t0));
  EXPECT_TRUE(gauge.spare_core(t0));
  const auto t1 = t0 + std::chrono::nanoseconds(SpinGauge::period_ns / 2);
  EXPECT_TRUE(gauge.spare_core(t1)) << "the same reading";
  const auto t2 = t0 + std::chrono::nanoseconds(SpinGauge::period_ns);
  EXPECT_FALSE(gauge.spare_core(t2));
  EXPECT_FALSE(gauge.spare_core(t2));
  EXPECT_TRUE(gauge.spare_core(t2));
}

// With no core to spare the waiter sleeps after its first empty poll (a
// spinning one would poll thousands of times meanwhile), and a notification
// still wakes it.
TEST(SpinGauge, WaiterSleepsAtOnceWhenNoCoreIsSpare) {
  const LoadFile busy("8.00 8.00 8.00 9/400 4242\n");
  SpinGauge gauge(busy.path(), 4);
  EventCount ev;
  std::atomic<bool> go{false};
  std::atomic<int> polls{0};
  std::thread waiter([&] {
    velquor::wait_polling(ev, gauge, [&] {
      polls.fetch_add(1);
      return go.load() ? Polled::over : Polled::nothing;
    });
  });
  // A thread may first run tens of milliseconds after it was made (a
  // loaded machine): the waiter's time counts from its first poll.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (polls.load() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One empty poll, one more after announcing the sleep; a spurious
  // wake-up may add one or two.
  EXPECT_LE(polls.load(), 4);
  go.store(true);
  ev.notify_all();
  waiter.join();
  EXPECT_GE(polls.load(), 2);
}

TEST(EventCount, NotifyWakesEverySleeper) {
  for (const int sleepers : {1, 3, 8}) {
    EventCount ev;
    std::atomic<int> go{0}, announced{0}, woken{0};
    std::vector<std::thread> team;
    for (int i = 0; i < sleepers; ++i) {
      team.emplace_back([&] {
        // Announce first, so that every thread is really asleep (or about
        // to be) when the flag changes.
        const EventCount::Key key = ev.prepare_wait();
        announced.fetch_add(1);
        while (go.load() == 0) ev.commit_wait(key);
        woken.fetch_add(1);
      });
    }
    while (announced.load() < sleepers) std::this_thread::yield();
    go.store(1);
    ev.notify_all();
    for (auto& t : team) t.join();
    EXPECT_EQ(woken.load(), sleepers);
  }
}

// Threads take turns on a shared counter, each sleeping until the count is
// its own: every turn needs the wake-up of exactly one notification, made
// while the next thread may be between its test and its sleep.
TEST(EventCount, NoLostWakeUpWhenThreadsTakeTurns) {
  for (const int threads : {2, 3, 5}) {
    EventCount ev;
    std::atomic<int> turn{0};
    const int rounds = 20000 / threads;
    std::vector<std::thread> team;
    for (int id = 0; id < threads; ++id) {
      team.emplace_back([&, id] {
        for (int r = 0; r < rounds; ++r) {
          const int mine = r * threads + id;
          ev.sleep_until([&] { return turn.load(std::memory_order_acquire) == mine; });
          turn.store(mine + 1, std::memory_order_release);
          ev.notify_all();
        }
      });
    }
    for (auto& t : team) t.join();
    EXPECT_EQ(turn.load(), rounds * threads);
  }
}

// The wait of the parallel regions: a producer publishes values one by one
// while consumers wait for each through wait_polling, spinning or asleep.
// Polls that report work restart the spin; the wait ends at the first
// Polled::over and at no other poll.
TEST(EventCount, WaitPollingSeesEveryChangeAndStopsOnOver) {
  EventCount ev;
  SpinGauge gauge;
  std::atomic<int> value{0};
  constexpr int last = 3000;
  constexpr int consumers = 4;
  std::vector<int> polls_after_over(consumers, 0);
  std::vector<std::thread> team;
  for (int c = 0; c < consumers; ++c) {
    team.emplace_back([&, c] {
      int seen = 0;
      bool over = false;
      velquor::wait_polling(ev, gauge, [&] {
        if (over) ++polls_after_over[static_cast<std::size_t>(c)];
        const int v = value.load(std::memory_order_acquire);
        if (v == last) {
          over = true;
          return Polled::over;
        }
        if (v != seen) {
          seen = v;
          return Polled::worked;
        }
        return Polled::nothing;
      });
    });
  }
  for (int v = 1; v <= last; ++v) {
    if (v % 500 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // let them fall asleep
    value.store(v, std::memory_order_release);
    ev.notify_all();
  }
  for (auto& t : team) t.join();
  for (int c = 0; c < consumers; ++c) EXPECT_EQ(polls_after_over[static_cast<std::size_t>(c)], 0);
}

// The board's wait: the owner's published operation wakes a sleeping
// helper, which takes pieces; the owner returns only after every piece ran.
TEST(EventCount, SleepingHelperIsWokenByAPublishedOperation) {
  velquor::HelpBoard board(2);
  std::atomic<bool> over{false};
  std::vector<std::atomic<int>> hits(4096);
  std::thread helper([&] { board.wait(2, [&] { return over.load(std::memory_order_acquire); }); });
  // Long enough for the helper to spend its spin budget and sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  velquor::split_rows(board, 1, 4096, 8, [&](velquor::i32 b, velquor::i32 e) {
    for (velquor::i32 i = b; i < e; ++i) hits[static_cast<std::size_t>(i)].fetch_add(1);
  });
  for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
  over.store(true, std::memory_order_release);
  board.notify();
  helper.join();
}

}  // namespace
