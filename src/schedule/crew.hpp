// A crew: the helper threads of one handle, which join a job of the calling
// thread when they are running and never hold it up when they are not.
//
// An OpenMP region ends only once every thread of its team has been
// scheduled, and the runtime's idle threads spin (for milliseconds) between
// regions.  On an idle machine both are cheap; where other processes share
// the cores, every region waits for its slowest member to get a core and
// the spinning threads take cores from the ones with work.  A crew job
// instead runs on the calling thread and on whichever helpers arrive while
// it runs: the caller takes part in the work, so the job ends once the
// caller's share and the shares of the helpers that did arrive are done; a
// helper that was not scheduled in time simply finds the job closed.
// Helpers spin after a job while the machine has a core to spare (the next
// job usually follows at once; event_count.hpp) and then sleep on an event
// count.
//
// Every thread of a job runs under a OneThreadScope (common/threads.hpp):
// a BLAS call or a region opened from the job runs on its own thread, as
// inside an OpenMP region, instead of opening a team of its own.
//
// The state word packs the generation of the open job, whether it is open,
// the team limit, the next thread number and the helpers still inside, so
// that a helper joins with one compare-and-swap and can never join a job
// that was closed or replaced meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/index_types.hpp"
#include "common/threads.hpp"
#include "schedule/event_count.hpp"

namespace velquor {

class Crew {
 public:
  /// Most threads of a job (the caller included).
  static constexpr i32 max_team = 4095;

  Crew();
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  /// Runs job(tid) on the calling thread with tid 1 and on the helpers that
  /// arrive while the caller's share runs, with tids 2, 3, ... (at most
  /// `team` in all, in order of arrival); returns once the call on this
  /// thread and the calls on every helper that joined have returned.  A team
  /// of one runs job(1) alone.  Not reentrant: one job at a time per crew.
  /// In a child made by fork() (whose process has none of the crew's
  /// threads) every job runs on the calling thread alone.
  template <class F>
  void run(i32 team, const F& job) {
    team = team < 1 ? 1 : (team > max_team ? max_team : team);
    if (team == 1) {
      job(1);
      return;
    }
    hire(team - 1);
    fn_ = [](const void* self, i32 tid) { (*static_cast<const F*>(self))(tid); };
    ctx_ = &job;
    open(team);
    {
      const OneThreadScope alone;
      job(1);
    }
    close_and_wait();
  }

  /// Starts helpers now, up to `helpers` in all, ahead of the jobs that
  /// will take them; they wait for a job as after one.  A crew never has
  /// more helpers than the call's CPUs leave beside the calling thread
  /// (call_cpus(), common/threads.hpp), whatever a job or this asks for.  On a virtual
  /// machine a thread takes most of a millisecond to create and may run for
  /// the first time tens of milliseconds later: a job that hires its helpers
  /// itself pays the first and runs without the late ones meanwhile.
  void start_helpers(i32 helpers) { hire(helpers); }

  /// Helper threads started so far.
  i32 size() const { return static_cast<i32>(threads_.size()); }

 private:
  using Word = std::uint64_t;
  // [generation:24 | open:1 | limit:13 | next:13 | inside:13]
  static constexpr int inside_shift = 0;
  static constexpr int next_shift = 13;
  static constexpr int limit_shift = 26;
  static constexpr int open_shift = 39;
  static constexpr int generation_shift = 40;
  static constexpr Word field = (Word{1} << 13) - 1;

  static i32 inside(Word w) { return static_cast<i32>((w >> inside_shift) & field); }
  static i32 next(Word w) { return static_cast<i32>((w >> next_shift) & field); }
  static i32 limit(Word w) { return static_cast<i32>((w >> limit_shift) & field); }
  static bool is_open(Word w) { return ((w >> open_shift) & 1) != 0; }
  static Word generation(Word w) { return w >> generation_shift; }

  void hire(i32 helpers);
  void open(i32 team);
  void close_and_wait();
  void helper_loop();
  /// One look at the job: joins it and runs its share when it is open, has
  /// room and was not joined before by this helper (whose last generation
  /// is `seen`).  True when it ran a share.
  bool try_join(Word& seen);

  std::vector<std::thread> threads_;
  EventCount work_;   // helpers wait here for a job
  EventCount leave_;  // the caller waits here for the helpers inside
  SpinGauge gauge_;   // whether a waiting thread may spin
  std::atomic<Word> state_{0};
  std::atomic<bool> stop_{false};
  long owner_;  // the process that made the crew and its threads
  void (*fn_)(const void*, i32) = nullptr;
  const void* ctx_ = nullptr;
};

}  // namespace velquor
