#include "schedule/crew.hpp"

#include <unistd.h>

#include <algorithm>

namespace velquor {

Crew::Crew() : owner_(static_cast<long>(getpid())) {}

Crew::~Crew() {
  if (static_cast<long>(getpid()) != owner_) {
    // A child made by fork() holds no thread of the parent's crew: joining
    // them would wait forever, and a std::thread destroyed joinable ends
    // the process.  Their handles are left behind unjoined.
    new std::vector<std::thread>(std::move(threads_));
    return;
  }
  stop_.store(true, std::memory_order_seq_cst);
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Crew::hire(i32 helpers) {
  helpers = std::min(helpers, max_team - 1);
  // In a child made by fork() the jobs run on the calling thread alone.
  if (size() >= helpers || static_cast<long>(getpid()) != owner_) return;
  // Beside the calling thread, never more helpers than the call has CPUs
  // for: a job asking for more runs with those (it never waits for a
  // thread that did not come).
  helpers = std::min(helpers, call_cpus() - 1);
  while (size() < helpers) {
    try {
      threads_.emplace_back([this] { helper_loop(); });
    } catch (...) {
      // No more threads to be had: the jobs run with the helpers there are
      // (the caller alone, at worst).
      return;
    }
  }
}

void Crew::open(i32 team) {
  const Word w = state_.load(std::memory_order_relaxed);
  const Word g = (generation(w) + 1) & ((Word{1} << 24) - 1);
  const Word opened = (g << generation_shift) | (Word{1} << open_shift) |
                      (static_cast<Word>(team) << limit_shift) | (Word{2} << next_shift);
  state_.store(opened, std::memory_order_seq_cst);
  work_.notify_all();
}

void Crew::close_and_wait() {
  state_.fetch_and(~(Word{1} << open_shift), std::memory_order_seq_cst);
  // Only helpers that joined can still be inside, and they are running
  // their share: wait for them (briefly spinning, then asleep).
  wait_polling(leave_, gauge_, [this] {
    return inside(state_.load(std::memory_order_acquire)) == 0 ? Polled::over : Polled::nothing;
  });
}

bool Crew::try_join(Word& seen) {
  Word w = state_.load(std::memory_order_acquire);
  for (;;) {
    if (!is_open(w) || generation(w) == seen || next(w) > limit(w)) return false;
    const Word joined = w + (Word{1} << next_shift) + (Word{1} << inside_shift);
    if (state_.compare_exchange_weak(w, joined, std::memory_order_acq_rel, std::memory_order_acquire)) break;
  }
  seen = generation(w);
  fn_(ctx_, next(w));
  const Word left = state_.fetch_sub(Word{1} << inside_shift, std::memory_order_acq_rel) - (Word{1} << inside_shift);
  if (inside(left) == 0 && !is_open(left)) leave_.notify_all();
  return true;
}

void Crew::helper_loop() {
  // A helper started by a thread that the OpenMP runtime bound to its place
  // runs on all the places, as the runtime's own team does.
  run_on_process_cpus();
  const OneThreadScope alone;  // the jobs' BLAS calls run on this thread
  Word seen = ~Word{0};
  for (;;) {
    bool stopped = false;
    wait_polling(work_, gauge_, [&] {
      if (stop_.load(std::memory_order_acquire)) {
        stopped = true;
        return Polled::over;
      }
      return try_join(seen) ? Polled::worked : Polled::nothing;
    });
    if (stopped) return;
  }
}

}  // namespace velquor
