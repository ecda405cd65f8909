// The tree engine of the factorization (see schedule/schedule.hpp for its
// schedules).  Included by the
// files that instantiate it for a scalar type; Node is a NodeWork<T, S, K>.
//
// Synchronisation.  Every word several threads touch is accessed through
// std::atomic_ref: the ready-slot fill counters (release when a posting is
// complete, acquire by the waiter, so every slot below the counter is
// filled), the part progress words (release/acquire), the separator states
// (release when a visit ends, acquire by every test) and the status word
// (relaxed; it only asks threads to stop).  The engine's locks keep their
// roles: one whole posting, the separator cursor and state transitions, and
// the merge of the private sums.  A thread that
// waits polls the help board, spins while the machine has a core to spare
// and then sleeps on the board's event count (HelpBoard::wait); every change of a shared word that a
// thread may wait for is followed by a notification (notify) when a thread
// may wait for it: the ready slots of a supernode whose thread waits
// (waiting_for_), the progress of a part past the source a separator waits
// for (wanted_), the last of a count.  Waking every sleeper at each
// finished supernode would keep them polling.  No wait holds a lock.
//
// Help board (schedule/help_board.hpp).  A thread that meets a large dense
// operation (RowSplitter) publishes it and runs its pieces; threads that
// wait, or that have no more work, take pieces of published operations.
//
// Team.  Each schedule runs on the handle's crew when the call has one (the
// calling thread and the helpers that arrive; the call never waits for a
// helper that has no core), else in an OpenMP region.  Every schedule takes
// its work (supernodes, parts, separators, pieces) from shared counters and
// waits only for work a running thread has taken, so it ends with whichever
// threads come; each thread calls BLAS on itself alone.
#pragma once


#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "common/status.hpp"
#include "factor_real/supernodal.hpp"
#include "schedule/help_board.hpp"
#include "schedule/schedule.hpp"
#include "schedule/tree_sweeps.hpp"

namespace velquor {

namespace schedule_detail {

/// The RowSplitter of one thread.
class ThreadSplitter final : public RowSplitter {
 public:
  ThreadSplitter(HelpBoard& board, i32 tid) : board_(board), tid_(tid) {}
  void split(i32 rows, i32 chunk, RowJob job) override { board_.split(tid_, rows, chunk, job); }

 private:
  HelpBoard& board_;
  i32 tid_;
};

}  // namespace schedule_detail

/// The parallel factorization schedules over one kind's node work.
template <class Node>
class TreeEngine {
 public:
  using T = typename Node::Scalar;

  /// A null crew runs the schedules in OpenMP regions.
  TreeEngine(const Node& node, FactorWork& w, i32 threads, Crew* crew = nullptr)
      : node_(node), sf_(node.symbolic()), tab_(sf_.tables), w_(w), threads_(std::max(threads, 1)), crew_(crew),
        board_(threads_) {}

  Status run(ScheduleKind kind, FactorInfo& info) {
    // Only the exact order promises the same bits whatever the team; the
    // other schedules let an owner run several pieces in one call.
    board_.merge_pieces(kind != ScheduleKind::exact_order);
    if (node_.nsuper() >= 1) {
      switch (kind) {
        case ScheduleKind::sequential:
        case ScheduleKind::dynamic:
          run_dynamic();
          break;
        case ScheduleKind::subtree:
          run_subtree();
          break;
        case ScheduleKind::exact_order:
          run_exact();
          break;
      }
    }
    info.npert = sums_.npert;
    info.npos = sums_.npos;
    info.nneg = sums_.nneg;
    info.logdet = sums_.logdet + scale_logdet_;
    info.schur_entries = node_.schur_entries();
    return status_.load(std::memory_order_relaxed);
  }

 private:
  i32 threads() const { return threads_; }
  bool failed() const { return status_.load(std::memory_order_relaxed) != Status::ok; }
  void fail(Status code) {
    Status expected = Status::ok;
    status_.compare_exchange_strong(expected, code, std::memory_order_relaxed);
    notify();
  }
  void notify() { board_.notify(); }

  // Thread t's context: its slices of the work arrays.  temp is not
  // cleared: every use writes what it reads (as on the one-thread path), and
  // a thread touches only the part its own updates need.
  ThreadCtx<T> context(i32 t, schedule_detail::ThreadSplitter& splitter) const {
    ThreadCtx<T> ctx = thread_slices<T>(sf_, w_, t);
    ctx.splitter = &splitter;
    return ctx;
  }

  void merge(const ThreadCtx<T>& ctx) {
    const std::lock_guard<std::mutex> lock(latch_blklu_pivot_);
    ctx.add_sums_to(sums_, scale_logdet_);
  }

  // Waits (helping others) until the count reaches `target`.
  void help_until(const std::atomic<i32>& count, i32 target, i32 t) {
    board_.wait(t, [&] { return count.load(std::memory_order_acquire) >= target; });
  }

  // The polls of the separator loops: helping with a published operation
  // when the loop found nothing to do (the thread is then idle for the
  // board until it calls busy).
  Polled help_or_idle(i32 t) {
    if (board_.help(t)) return Polled::worked;
    board_.idle(t);
    return Polled::nothing;
  }

  // ------------------------------------------------------------ dynamic

  void run_dynamic() {
    const i32 nsuper = node_.nsuper();
    // Ready slots start empty, so that a new factorization can reuse the
    // tables of the analysis.
    std::fill(w_.slotsrc, w_.slotsrc + std::max(tab_.slotbeg[nsuper] - 1, 0), 0);
    for (i32 J = 0; J < nsuper; ++J) w_.link[J] = tab_.slotbeg[J];  // slotfill
    std::atomic<i32> next{0};
    std::atomic<i32> finished{0};
    tree_team(crew_, threads(), [&](i32 t) {
      schedule_detail::ThreadSplitter splitter(board_, t);
      ThreadCtx<T> ctx = context(t, splitter);
      for (;;) {
        const i32 pos = next.fetch_add(1, std::memory_order_relaxed);
        if (pos >= nsuper) break;
        if (!failed()) dynamic_node(std::abs(sf_.pnlsch[pos]), ctx);
        if (finished.fetch_add(1, std::memory_order_release) + 1 == nsuper) notify();
      }
      help_until(finished, nsuper, t);
      merge(ctx);
    });
  }

  void dynamic_node(i32 J, ThreadCtx<T>& ctx) {
    node_.assemble(J, ctx);
    node_.relative_indices(J, ctx);
    i32 k = tab_.slotbeg[J - 1];
    i32 left = node_.nmod(J);
    while (left > 0) {
      i32 f = load_acquire(w_.link[J - 1]);
      if (f <= k) {
        // Posts into J's slots wake this thread (post() looks here).
        std::atomic<i32>& waiting = waiting_for_[std::min(ctx.id, HelpBoard::capacity) - 1].target;
        waiting.store(J, std::memory_order_seq_cst);
        board_.wait(ctx.id, [&] {
          f = load_acquire(w_.link[J - 1]);
          return f > k || failed();
        });
        waiting.store(0, std::memory_order_relaxed);
      }
      if (failed()) return;  // abandoned: not posted
      for (i32 s = k; s < f; ++s) {
        const i32 Ks = node_.supernode_of(w_.slotsrc[s - 1]);
        i32 q = 0;
        const Status err = node_.apply_update(J, Ks, w_.slotoff[s - 1], ctx, q);
        if (err != Status::ok) {
          fail(err);
          return;
        }
      }
      left -= f - k;
      k = f;
    }
    if (!node_.in_schur(J)) {
      const Status err = node_.factor(J, ctx);
      if (err != Status::ok) {
        fail(err);
        return;
      }
    }
    post(J);
  }

  // J posts itself into the next free slot of every supernode it updates,
  // and wakes the sleepers when a thread waits for one of those.
  void post(i32 J) {
    const i32 fj = node_.first(J);
    {
      const std::lock_guard<std::mutex> lock(latch_blklu_risc_);
      for (i32 i = tab_.pointers[J - 1]; i < tab_.pointers[J]; ++i) {
        const i32 target = node_.supernode_of(tab_.entries[i - 1]);
        i32& fill = w_.link[target - 1];
        const i32 s = load_relaxed(fill);
        w_.slotsrc[s - 1] = fj;
        w_.slotoff[s - 1] = tab_.offsets[i - 1];
        store_release(fill, s + 1);
      }
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Threads beyond the table's capacity share its last entry: then every
    // post wakes the sleepers.
    if (threads() >= HelpBoard::capacity) {
      notify();
      return;
    }
    for (i32 t = 0; t < threads(); ++t) {
      const i32 target = waiting_for_[t].target.load(std::memory_order_relaxed);
      if (target == 0) continue;
      for (i32 i = tab_.pointers[J - 1]; i < tab_.pointers[J]; ++i) {
        if (node_.supernode_of(tab_.entries[i - 1]) == target) {
          notify();
          return;
        }
      }
    }
  }

  // ------------------------------------------------------------ subtree

  struct Separators {
    i32 first = 1;  // fsep
    i32 count = 0;  // nsep
    i32 fcol = 1;   // first column of the separators (n+1 without any)
  };

  Separators separators() const {
    Separators s;
    const i32 P = tab_.parts;
    s.first = tab_.xpart[2 * P - 1] + 1;
    s.count = std::max(node_.nsuper() - s.first + 1, 0);
    s.fcol = s.count > 0 ? node_.first(s.first) : node_.n() + 1;
    return s;
  }

  // Words 1..P+1 of the processing order's space hold the part progress.
  i32& partdone(i32 p) const { return w_.progress[p - 1]; }

  void prepare_subtree(const Separators& s) {
    const i32 P = tab_.parts;
    for (i32 p = 1; p <= P + 1; ++p) partdone(p) = 0;
    std::fill_n(w_.snstate, node_.nsuper(), 0);
    const i64 lists = static_cast<i64>(P + 1) * s.count + 1;
    std::copy_n(tab_.pointers, lists, w_.sepnext);
    // The lists of the parts must start empty, also after a run that
    // stopped on an error.
    std::fill_n(w_.link, node_.n(), 0);
  }

  // Zeroes and assembles the separator blocks (a dynamic loop), counting
  // them in `assembled`.
  void assemble_separators(const Separators& s, std::atomic<i32>& next, std::atomic<i32>& assembled,
                           ThreadCtx<T>& ctx) {
    for (;;) {
      const i32 J = s.first + next.fetch_add(1, std::memory_order_relaxed);
      if (J > node_.nsuper()) break;
      node_.assemble(J, ctx);
      if (assembled.fetch_add(1, std::memory_order_release) + 1 == s.count) notify();
    }
  }

  // Factors whole parts with the sequential algorithm.  In the exact-order
  // form a part publishes only its end (partdone = 1), else every finished
  // supernode.
  void run_parts(const Separators& s, std::atomic<i32>& next, ThreadCtx<T>& ctx, bool exact) {
    const PendingLists lists{w_.link, w_.length};
    for (;;) {
      const i32 p = 1 + next.fetch_add(1, std::memory_order_relaxed);
      if (p > tab_.parts) break;
      const i32 lo = tab_.xpart[2 * p - 2];
      const i32 hi = tab_.xpart[2 * p - 1];
      bool abandoned = false;
      for (i32 J = lo; J <= hi; ++J) {
        if (!abandoned && !failed()) {
          const Status err = node_.process_listed(J, ctx, lists, s.fcol, &status_);
          if (err != Status::ok) fail(err);
          if (failed()) abandoned = true;
        } else {
          abandoned = true;
        }
        if (!exact) {
          store_release(partdone(p), J);
          announce_part(p, J);
        }
      }
      if (exact) {
        {
          const std::lock_guard<std::mutex> lock(latch_blklu_separator_);
          store_release(partdone(p), 1);
        }
        notify();
      }
    }
  }

  i32 list_index(const Separators& s, i32 J, i32 p) const { return (J - s.first) * (tab_.parts + 1) + p; }

  // Part p has finished its supernodes up to J: wakes the sleepers once it
  // passes the least source a separator visit found missing in it.
  void announce_part(i32 p, i32 J) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::atomic<i32>& w = wanted_[static_cast<std::size_t>(p - 1)];
    i32 least = w.load(std::memory_order_relaxed);
    if (J < least) return;
    // Reset (a source asked for meanwhile is still covered: the wake-up
    // below makes its thread look again and ask anew).
    w.compare_exchange_strong(least, std::numeric_limits<i32>::max(), std::memory_order_seq_cst);
    notify();
  }

  // A separator visit misses source Ks of part p: asks for a wake-up once
  // the part passes it; true when the part has passed it meanwhile.
  bool want_part(i32 p, i32 Ks) {
    std::atomic<i32>& w = wanted_[static_cast<std::size_t>(p - 1)];
    i32 least = w.load(std::memory_order_relaxed);
    while (Ks < least && !w.compare_exchange_weak(least, Ks, std::memory_order_seq_cst)) {
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return Ks <= load_acquire(partdone(p));
  }

  /// One team over the parts: every thread first assembles its share of
  /// the separators and waits until all are assembled (helping), then runs
  /// `body` (the subtree schedule, or the first region of the exact order).
  template <class Body>
  void run_parts_region(const Separators& s, Body&& body) {
    std::atomic<i32> next_sep{0};
    std::atomic<i32> assembled{0};
    std::atomic<i32> next_part{0};
    i32 cursor = node_.nsuper() + 2;
    i32 finished = 0;
    tree_team(crew_, threads(), [&](i32 t) {
      schedule_detail::ThreadSplitter splitter(board_, t);
      ThreadCtx<T> ctx = context(t, splitter);
      assemble_separators(s, next_sep, assembled, ctx);
      help_until(assembled, s.count, t);
      body(s, next_part, cursor, finished, ctx);
    });
  }

  void run_subtree() {
    const Separators s = separators();
    prepare_subtree(s);
    wanted_ = std::vector<std::atomic<i32>>(static_cast<std::size_t>(std::max(tab_.parts, 1)));
    for (auto& w : wanted_) w.store(std::numeric_limits<i32>::max(), std::memory_order_relaxed);
    run_parts_region(s, [this](auto&&... a) { subtree_body(a...); });
  }

  // Offers the separator at the cursor: false when every thread is to leave
  // (all separators finished, or the error word set); otherwise J is the
  // separator now taken by this thread, or 0 when the candidate was taken
  // or done.
  bool take_separator(const Separators& s, i32& cursor, const i32& finished, i32& J) {
    bool stay = true;
    J = 0;
    {
      const std::lock_guard<std::mutex> lock(latch_blklu_separator_);
      if (finished == s.count || failed()) {
        stay = false;
      } else {
        const i32 c = cursor > node_.nsuper() ? s.first : cursor;
        cursor = c + 1;
        if (load_relaxed(w_.snstate[c - 1]) == 0) {
          store_release(w_.snstate[c - 1], -1);
          J = c;
        }
      }
    }
    return stay;
  }

  // Whether a round of the cursor can find anything: a separator free to
  // take, all of them finished (time to leave) or the error word set.  Read
  // without the lock, so that threads with nothing to take do not contend
  // for it; a change after this look is notified.
  bool round_worthwhile(const Separators& s) const {
    if (failed()) return true;
    bool all_finished = true;
    for (i32 J = s.first; J <= node_.nsuper(); ++J) {
      const i32 state = load_acquire(w_.snstate[J - 1]);
      if (state == 0) return true;
      if (state != 1) all_finished = false;
    }
    return all_finished;
  }

  // One poll of the subtree schedule's separator loop: a round of the
  // cursor over every separator, visiting those free to take, until a visit
  // does some work.  Nothing is found only when no separator could move on
  // during the whole round.
  void subtree_body(const Separators& s, std::atomic<i32>& next_part, i32& cursor, i32& finished,
                    ThreadCtx<T>& ctx) {
    run_parts(s, next_part, ctx, false);
    wait_polling(board_.events(), board_.gauge(), [&] {
      if (!round_worthwhile(s)) return help_or_idle(ctx.id);
      for (i32 k = 0; k < std::max(s.count, 1); ++k) {  // one call at least: it tells when to leave
        i32 J = 0;
        if (!take_separator(s, cursor, finished, J)) return Polled::over;
        if (J == 0) continue;
        board_.busy(ctx.id);
        if (visit_separator(s, J, ctx, finished)) return Polled::worked;
      }
      return help_or_idle(ctx.id);
    });
    board_.busy(ctx.id);
    merge(ctx);
  }

  // One visit of separator J: applies every update whose source is
  // finished, list by list, and factors J once nothing is missing.  True
  // when the visit did any work.
  bool visit_separator(const Separators& s, i32 J, ThreadCtx<T>& ctx, i32& finished) {
    node_.relative_indices(J, ctx);
    const i32 P = tab_.parts;
    bool incomplete = false;
    bool progressed = false;
    for (i32 p = 1; p <= P + 1; ++p) {
      const i32 i = list_index(s, J, p);
      const i32 end = tab_.pointers[i];
      for (i32 e = w_.sepnext[i - 1]; e < end; ++e) {
        const i32 Ks = tab_.entries[e - 1];
        const bool done = p <= P ? Ks <= load_acquire(partdone(p)) || want_part(p, Ks)
                                 : load_acquire(w_.snstate[Ks - 1]) == 1;
        if (!done) {
          incomplete = true;
          break;
        }
        w_.sepnext[i - 1] = e + 1;
        i32 q = 0;
        const Status err = node_.apply_update(J, Ks, tab_.offsets[e - 1], ctx, q);
        if (err != Status::ok) {
          fail(err);
          return true;  // J stays taken; every thread leaves at its next pass
        }
        progressed = true;
      }
    }
    if (incomplete) {
      // Free to take again; the source it misses wakes the sleepers once
      // it is there (want_part, or the separator's own notification).
      const std::lock_guard<std::mutex> lock(latch_blklu_separator_);
      store_release(w_.snstate[J - 1], 0);
      return progressed;
    }
    if (!node_.in_schur(J)) {
      const Status err = node_.factor(J, ctx);
      if (err != Status::ok) {
        fail(err);
        return true;
      }
    }
    {
      const std::lock_guard<std::mutex> lock(latch_blklu_separator_);
      store_release(w_.snstate[J - 1], 1);
      ++finished;
    }
    notify();
    return true;
  }

  // ------------------------------------------------------------ exact order

  void run_exact() {
    const Separators s = separators();
    prepare_subtree(s);
    // First region: the parts, and the updates of the separators by the parts.
    run_parts_region(s, [this](auto&&... a) { exact_first_body(a...); });
    exact_second_region(s);
  }

  void exact_first_body(const Separators& s, std::atomic<i32>& next_part, i32& cursor, i32& finished,
                        ThreadCtx<T>& ctx) {
    run_parts(s, next_part, ctx, true);
    wait_polling(board_.events(), board_.gauge(), [&] {
      if (!round_worthwhile(s)) return help_or_idle(ctx.id);
      for (i32 k = 0; k < std::max(s.count, 1); ++k) {  // one call at least: it tells when to leave
        i32 J = 0;
        if (!take_separator(s, cursor, finished, J)) return Polled::over;
        if (J == 0) continue;
        board_.busy(ctx.id);
        // After a failed update J stays taken; the others leave on the
        // error word.
        if (!exact_part_updates(s, J, ctx)) return Polled::over;
        {
          const std::lock_guard<std::mutex> lock(latch_blklu_separator_);
          store_release(w_.snstate[J - 1], 1);
          ++finished;
        }
        notify();
        return Polled::worked;
      }
      return help_or_idle(ctx.id);
    });
    board_.busy(ctx.id);
    merge(ctx);
  }

  // Second region: the separators' own sources, then their factorization,
  // in ascending order.
  void exact_second_region(const Separators& s) {
    std::fill_n(w_.snstate + (s.first - 1), s.count, 0);
    std::atomic<i32> next{0};
    std::atomic<i32> handled{0};
    tree_team(crew_, threads(), [&](i32 t) {
      schedule_detail::ThreadSplitter splitter(board_, t);
      ThreadCtx<T> ctx = context(t, splitter);
      for (;;) {
        const i32 J = s.first + next.fetch_add(1, std::memory_order_relaxed);
        if (J > node_.nsuper()) break;
        exact_separator(s, J, ctx);
        if (handled.fetch_add(1, std::memory_order_release) + 1 == s.count) notify();
      }
      help_until(handled, s.count, t);
      merge(ctx);
    });
  }

  // Lists (J, 1) .. (J, P) in this order, each once its whole part is done;
  // false after a failed update (J stays taken).
  bool exact_part_updates(const Separators& s, i32 J, ThreadCtx<T>& ctx) {
    node_.relative_indices(J, ctx);
    for (i32 p = 1; p <= tab_.parts; ++p) {
      board_.wait(ctx.id, [&] { return load_acquire(partdone(p)) == 1; });
      const i32 i = list_index(s, J, p);
      const i32 end = tab_.pointers[i];
      for (i32 e = w_.sepnext[i - 1]; e < end; ++e) {
        w_.sepnext[i - 1] = e + 1;
        i32 q = 0;
        const Status err = node_.apply_update(J, tab_.entries[e - 1], tab_.offsets[e - 1], ctx, q);
        if (err != Status::ok) {
          fail(err);
          return false;
        }
      }
    }
    return true;
  }

  void exact_separator(const Separators& s, i32 J, ThreadCtx<T>& ctx) {
    if (failed()) return;
    node_.relative_indices(J, ctx);
    const i32 i = list_index(s, J, tab_.parts + 1);
    const i32 end = tab_.pointers[i];
    for (i32 e = w_.sepnext[i - 1]; e < end; ++e) {
      const i32 Ks = tab_.entries[e - 1];
      board_.wait(ctx.id, [&] { return load_acquire(w_.snstate[Ks - 1]) == 1 || failed(); });
      if (load_acquire(w_.snstate[Ks - 1]) != 1) return;  // failed: abandoned, not marked
      w_.sepnext[i - 1] = e + 1;
      i32 q = 0;
      const Status err = node_.apply_update(J, Ks, tab_.offsets[e - 1], ctx, q);
      if (err != Status::ok) {
        fail(err);
        return;
      }
    }
    if (!node_.in_schur(J)) {
      const Status err = node_.factor(J, ctx);
      if (err != Status::ok) {
        fail(err);
        return;
      }
    }
    {
      const std::lock_guard<std::mutex> lock(latch_blklu_separator_);
      store_release(w_.snstate[J - 1], 1);
    }
    notify();
  }

  struct alignas(64) WaitingFor {
    std::atomic<i32> target{0};  ///< supernode whose slots the thread waits for; 0 none
  };

  const Node& node_;
  const SymbolicFactor& sf_;
  const UpdateTablesView& tab_;
  FactorWork& w_;
  const i32 threads_;
  Crew* crew_;
  HelpBoard board_;
  WaitingFor waiting_for_[HelpBoard::capacity];
  std::vector<std::atomic<i32>> wanted_;  ///< per part: least missing source asked for
  std::atomic<Status> status_{Status::ok};
  std::mutex latch_blklu_risc_;       ///< one whole posting into the ready slots
  std::mutex latch_blklu_separator_;  ///< separator cursor, states and count
  std::mutex latch_blklu_pivot_;      ///< the merge of the threads' sums
  PivotStats sums_;
  double scale_logdet_ = 0.0;
};

// ---------------------------------------------------------------- factorization

/// The LDL^T kind's compact copy of D (2 n values, see NodeWork), left
/// uninitialised: factor() writes each column's pair before any update
/// reads it.  The other kinds get none.
template <class T, FactorKind K>
std::unique_ptr<T[]> diagonal_copy(const SymbolicFactor& sf) {
  if constexpr (K != FactorKind::ldlt) return nullptr;
  if (sf.n < 1) return nullptr;
  return std::unique_ptr<T[]>(new T[2 * static_cast<std::size_t>(sf.n)]);
}

template <class T, Sym S, FactorKind K>
Status factor_parallel(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<caller_value_t<T>>& a,
                       FactorWork& work, const FactorOptions& opt, ScheduleKind schedule, i32 threads,
                       FactorInfo& info) {
  const std::unique_ptr<T[]> dcopy = diagonal_copy<T, K>(sf);
  const NodeWork<T, S, K> node(sf, f, a, opt, dcopy.get());
  TreeEngine<NodeWork<T, S, K>> engine(node, work, threads, opt.crew);
  info = FactorInfo{};
  return engine.run(schedule, info);
}

template <class T, Sym S, FactorKind K>
Status factor_tree(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<caller_value_t<T>>& a,
                   FactorWork& work, const FactorOptions& opt, i32 threads, FactorInfo& info) {
  threads = std::min(std::max(threads, 1), std::max(sf.threads, 1));
  const ScheduleKind schedule = schedule_for(sf, work, K, threads);
  if (schedule != ScheduleKind::sequential) return factor_parallel<T, S, K>(sf, f, a, work, opt, schedule, threads, info);
  // One thread: the left-looking loop over the supernodes with the pending
  // lists, in the first slices of the work arrays; no region is opened.  In
  // the exact order its BLAS calls run on this thread alone as well (a
  // threaded BLAS call does not give the one-thread bits).
  std::optional<OneThreadScope> alone;
  if (sf.tables.exact_order) alone.emplace();
  const std::unique_ptr<T[]> dcopy = diagonal_copy<T, K>(sf);
  const NodeWork<T, S, K> node(sf, f, a, opt, dcopy.get());
  info = FactorInfo{};
  if (sf.nsuper < 1) return Status::ok;
  std::fill(work.link, work.link + sf.n, 0);
  ThreadCtx<T> ctx = thread_slices<T>(sf, work, 1);
  const PendingLists lists{work.link, work.length};
  Status st = Status::ok;
  for (i32 J = 1; J <= sf.nsuper && st == Status::ok; ++J) st = node.process_listed(J, ctx, lists, sf.n + 1);
  info.npert = ctx.pivots.npert;
  info.npos = ctx.pivots.npos;
  info.nneg = ctx.pivots.nneg;
  info.logdet = ctx.pivots.logdet + ctx.scale_logdet;
  info.schur_entries = node.schur_entries();
  return st;
}

}  // namespace velquor
