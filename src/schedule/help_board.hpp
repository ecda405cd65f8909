// Waiting and helping between the threads of a parallel region: word
// accesses through std::atomic_ref, and the help board on which a thread
// publishes a large dense operation cut into pieces that idle threads take,
// and on which the threads of the region wait (event_count.hpp: a short
// spin, then sleep).
//
// Help board.  The owner of an operation writes it on its own slot and
// runs its pieces; threads that wait, or that have nothing else to do, take
// pieces of published operations (help).  The owner returns once every
// piece is done and no helper still looks at its slot, so the slot can be
// reused at once.  Pieces cover rows [c chunk, (c+1) chunk) of the
// operation, cut by the operation's size alone, so the same calls are made
// whichever thread runs a piece.
//
// A board may also merge pieces (merge_pieces): while no thread of the team
// waits for work and nobody helps with the operation, the owner takes half
// of the pieces still open in one call, since a call per piece repacks the
// shared operand and pays the call's set-up for nothing.  Helpers always
// take one piece.  The calls then depend on the timing, so a board that
// must give the same bits whatever the team keeps one call per piece.
//
// Waiting.  Every wait of the threads that share a board goes through
// wait(): it polls its condition and the published operations, spins while
// the machine has a core to spare (spin_gauge.hpp) and then sleeps on the
// board's event count.  So every change a
// waiter may wait for is followed by notify(): a published operation, a
// finished piece, and each word of the caller's schedule (ready slots,
// finished supernodes, the error word).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "common/index_types.hpp"
#include "schedule/event_count.hpp"
#include "schedule/row_splitter.hpp"

namespace velquor {

inline i32 load_acquire(const i32& w) {
  return std::atomic_ref<i32>(const_cast<i32&>(w)).load(std::memory_order_acquire);
}
inline i32 load_relaxed(const i32& w) {
  return std::atomic_ref<i32>(const_cast<i32&>(w)).load(std::memory_order_relaxed);
}
inline void store_release(i32& w, i32 v) { std::atomic_ref<i32>(w).store(v, std::memory_order_release); }

/// One published dense operation.
struct alignas(64) HelpSlot {
  std::atomic<i32> active{0};
  std::atomic<i32> users{0};
  std::atomic<i32> next{0};
  std::atomic<i32> done{0};
  i32 rows = 0;
  i32 chunk = 0;
  i32 pieces = 0;
  RowJob job;

  void run_piece(i32 c) const {
    const i32 b = c * chunk;
    const i32 e = std::min(rows, b + chunk);
    job.run(job.self, b, e);
  }
};

/// The board: one slot per thread (thread numbers 1 .. threads), held in
/// the board itself so that no call allocates.  Threads beyond the board's
/// capacity run their operations alone and take no pieces.
class HelpBoard {
 public:
  static constexpr i32 capacity = 64;

  explicit HelpBoard(i32 threads) : n_(std::clamp(threads, 1, capacity)) {}
  HelpBoard(const HelpBoard&) = delete;
  HelpBoard& operator=(const HelpBoard&) = delete;

  /// Owner side: runs all pieces of the operation, with whatever help comes.
  void split(i32 tid, i32 rows, i32 chunk, RowJob job) {
    const i32 pieces = (rows + chunk - 1) / chunk;
    if (n_ <= 1 || pieces <= 1 || tid < 1 || tid > n_) {
      // Alone: the same pieces, one after the other, so that the result
      // does not depend on the number of threads.
      for (i32 b = 0; b < rows; b += chunk) job.run(job.self, b, std::min(rows, b + chunk));
      return;
    }
    HelpSlot& s = slots_[tid - 1];
    s.rows = rows;
    s.chunk = chunk;
    s.pieces = pieces;
    s.job = job;
    s.next.store(0, std::memory_order_relaxed);
    s.done.store(0, std::memory_order_relaxed);
    s.active.store(1, std::memory_order_seq_cst);
    notify();  // sleeping threads come to help
    for (;;) {
      i32 take = 1;
      if (merge_ && idle_.load(std::memory_order_relaxed) == 0 && s.users.load(std::memory_order_relaxed) == 0) {
        take = std::max((pieces - s.next.load(std::memory_order_relaxed) + 1) / 2, 1);
      }
      const i32 c = s.next.fetch_add(take, std::memory_order_relaxed);
      if (c >= pieces) break;
      const i32 e = std::min(c + take, pieces);
      s.job.run(s.job.self, c * chunk, std::min(rows, e * chunk));
      s.done.fetch_add(e - c, std::memory_order_release);
    }
    s.active.store(0, std::memory_order_seq_cst);
    // The last pieces may still run on helpers: wait for them (helping
    // nobody else, since the operation in hand is this thread's own work).
    wait_polling(events_, gauge_, [&s, pieces] {
      const bool over =
          s.done.load(std::memory_order_acquire) >= pieces && s.users.load(std::memory_order_seq_cst) == 0;
      return over ? Polled::over : Polled::nothing;
    });
  }

  /// Helper side: runs pieces of operations published by other threads;
  /// true when it ran at least one.
  bool help(i32 tid) {
    bool ran = false;
    if (tid < 1 || tid > n_) return false;
    for (i32 k = 1; k < n_; ++k) {
      HelpSlot& s = slots_[(tid - 1 + k) % n_];
      if (s.active.load(std::memory_order_relaxed) == 0) continue;
      s.users.fetch_add(1, std::memory_order_seq_cst);
      if (s.active.load(std::memory_order_seq_cst) != 0) {
        for (;;) {
          const i32 c = s.next.fetch_add(1, std::memory_order_relaxed);
          if (c >= s.pieces) break;
          s.run_piece(c);
          s.done.fetch_add(1, std::memory_order_release);
          ran = true;
        }
      }
      s.users.fetch_sub(1, std::memory_order_seq_cst);
      // The owner waits for its helpers only once it has closed the slot;
      // while the slot is open it sees this exit itself.  Waking everyone
      // on every visit would keep the sleepers waking one another.
      if (s.active.load(std::memory_order_seq_cst) == 0) notify();
    }
    return ran;
  }

  /// Thread tid waits until ready() holds, taking pieces of the published
  /// operations meanwhile; idle for the board while it finds nothing, busy
  /// again on return.  ready() is tested before every look at the board.
  template <class Ready>
  void wait(i32 tid, const Ready& ready) {
    wait_polling(events_, gauge_, [&] {
      if (ready()) return Polled::over;
      if (help(tid)) return Polled::worked;
      idle(tid);
      return Polled::nothing;
    });
    busy(tid);
  }

  /// Wakes the sleeping waiters after a change they may wait for.
  void notify() { events_.notify_all(); }

  EventCount& events() { return events_; }
  SpinGauge& gauge() { return gauge_; }

  i32 threads() const { return n_; }

  /// Whether owners may merge pieces (off by default); set before the
  /// team starts.
  void merge_pieces(bool on) { merge_ = on; }

  /// Thread tid has no work of its own and waits (idle) or has found some
  /// again (busy); owners that merge pieces leave the rest of their
  /// operation in single pieces while any thread is idle.
  void idle(i32 tid) {
    if (tid < 1 || tid > n_ || waiting_[tid - 1].flag) return;
    waiting_[tid - 1].flag = true;
    idle_.fetch_add(1, std::memory_order_relaxed);
  }
  void busy(i32 tid) {
    if (tid < 1 || tid > n_ || !waiting_[tid - 1].flag) return;
    waiting_[tid - 1].flag = false;
    idle_.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  struct alignas(64) Waiting {
    bool flag = false;  // written by its own thread only
  };
  i32 n_;
  bool merge_ = false;
  EventCount events_;
  SpinGauge gauge_;
  alignas(64) std::atomic<i32> idle_{0};
  Waiting waiting_[capacity];
  HelpSlot slots_[capacity];
};

/// Runs f(begin, end) over the rows [0, rows) in pieces of `chunk` rows
/// through the board (tid the calling thread's number).
template <class F>
void split_rows(HelpBoard& board, i32 tid, i32 rows, i32 chunk, const F& f) {
  if (rows <= 0) return;
  RowJob job;
  job.self = &f;
  job.run = [](const void* self, i32 b, i32 e) { (*static_cast<const F*>(self))(b, e); };
  board.split(tid, rows, chunk, job);
}

}  // namespace velquor
