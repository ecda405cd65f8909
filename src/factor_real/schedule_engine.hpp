// The schedule engine of the parallel factorizations (see schedule.hpp for
// the three schedules).  Included by the files that instantiate it for a
// scalar type; Node is a NodeWork<T, K>.
//
// Synchronisation.  Every word several threads touch is accessed through
// std::atomic_ref: the ready-slot fill counters (release when a posting is
// complete, acquire by the waiter, so every slot below the counter is
// filled), the part progress words (release/acquire), the separator states
// (release when a visit ends, acquire by every test) and the error word
// (relaxed; it only asks threads to stop).  The named critical sections keep
// their roles: thread numbering, one whole posting, the separator cursor and
// state transitions, and the merge of the private sums.  A thread that
// waits polls the help board and otherwise backs off (pause instructions,
// doubling, then yielding the processor); no wait holds a lock.
//
// Help board.  A thread that meets a large dense operation (RowSplitter)
// publishes it on its own slot of the board and runs its pieces; threads
// that wait, or that have no more work, take pieces of published
// operations.  The owner returns once every piece is done and no helper
// still looks at its slot.
#pragma once

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "factor_real/schedule.hpp"
#include "factor_real/supernodal.hpp"

namespace velquor {

namespace schedule_detail {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

/// Exponential back-off of a waiting thread: pause instructions, doubling
/// up to about a thousand, then yielding the processor at every step.
class Backoff {
 public:
  void pause() {
    if (level_ < 10) {
      for (i32 i = 0; i < (1 << level_); ++i) cpu_relax();
      ++level_;
    } else {
      sched_yield();
    }
  }
  void reset() { level_ = 0; }

 private:
  i32 level_ = 0;
};

inline i32 load_acquire(const i32& w) { return std::atomic_ref<i32>(const_cast<i32&>(w)).load(std::memory_order_acquire); }
inline i32 load_relaxed(const i32& w) { return std::atomic_ref<i32>(const_cast<i32&>(w)).load(std::memory_order_relaxed); }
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

/// The board: one slot per thread.
class HelpBoard {
 public:
  explicit HelpBoard(i32 threads) : n_(threads), slots_(new HelpSlot[static_cast<std::size_t>(threads)]) {}

  /// Owner side: runs all pieces of the operation, with whatever help comes.
  void split(i32 tid, i32 rows, i32 chunk, RowJob job) {
    const i32 pieces = (rows + chunk - 1) / chunk;
    if (n_ <= 1 || pieces <= 1) {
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
    for (;;) {
      const i32 c = s.next.fetch_add(1, std::memory_order_relaxed);
      if (c >= pieces) break;
      s.run_piece(c);
      s.done.fetch_add(1, std::memory_order_release);
    }
    s.active.store(0, std::memory_order_seq_cst);
    while (s.done.load(std::memory_order_acquire) < pieces || s.users.load(std::memory_order_seq_cst) != 0) {
      cpu_relax();
    }
  }

  /// Helper side: runs pieces of operations published by other threads;
  /// true when it ran at least one.
  bool help(i32 tid) {
    bool ran = false;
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
    }
    return ran;
  }

 private:
  i32 n_;
  std::unique_ptr<HelpSlot[]> slots_;
};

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

template <class Node>
class ScheduleEngine {
 public:
  using T = typename Node::Scalar;

  ScheduleEngine(const Node& node, const ScheduleWork<T>& w) : node_(node), w_(w), board_(std::max(w.threads, 1)) {}

  FactorStats run(ScheduleKind kind) {
    FactorStats st;
    if (node_.nsuper() >= 1) {
      switch (kind) {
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
    st.error = error_.load(std::memory_order_relaxed);
    st.npert = sums_.npert;
    st.npos = sums_.npos;
    st.nneg = sums_.nneg;
    st.logdet = sums_.logdet + scale_logdet_;
    st.schur_entries = node_.schur_entries();
    return st;
  }

 private:
  using Backoff = schedule_detail::Backoff;

  i32 threads() const { return std::max(w_.threads, 1); }
  bool failed() const { return error_.load(std::memory_order_relaxed) != 0; }
  void fail(i32 code) {
    i32 expected = 0;
    error_.compare_exchange_strong(expected, code, std::memory_order_relaxed);
  }

  // Thread t's context: its slices of the work arrays, temp cleared.
  ThreadCtx<T> context(i32 t, schedule_detail::ThreadSplitter& splitter) const {
    const i64 n = node_.n();
    ThreadCtx<T> ctx;
    ctx.id = t;
    ctx.indmap = w_.indmap + (t - 1) * n;
    ctx.relind = w_.relind + (t - 1) * n;
    ctx.temp_size = w_.temp_size;
    ctx.temp = w_.temp + (t - 1) * std::max<i64>(w_.temp_size, 0);
    if (w_.temp_size >= 1) std::fill_n(ctx.temp, w_.temp_size, T(0));
    ctx.splitter = &splitter;
    return ctx;
  }

  // Thread numbers 1, 2, ... in the order of arrival.  The LDL^T dynamic
  // body counts under its own section.
  i32 number_thread(i32& counter, bool ldlt_dynamic) {
    i32 t = 0;
    if (ldlt_dynamic) {
#pragma omp critical(latch_blklu_risc_0)
      t = ++counter;
    } else {
#pragma omp critical(latch_blklu_risc0)
      t = ++counter;
    }
    return t;
  }

  void merge(const ThreadCtx<T>& ctx) {
#pragma omp critical(latch_blklu_pivot)
    {
      sums_.npert += ctx.pivots.npert;
      sums_.npos += ctx.pivots.npos;
      sums_.nneg += ctx.pivots.nneg;
      sums_.logdet += ctx.pivots.logdet;
      scale_logdet_ += ctx.scale_logdet;
    }
  }

  // Waits (helping others) until the count reaches `target`.
  void help_until(const std::atomic<i32>& count, i32 target, i32 t) {
    Backoff b;
    while (count.load(std::memory_order_acquire) < target) {
      if (board_.help(t)) {
        b.reset();
      } else {
        b.pause();
      }
    }
  }

  // ------------------------------------------------------------ dynamic

  void run_dynamic() {
    const i32 nsuper = node_.nsuper();
    for (i32 J = 0; J < nsuper; ++J) w_.link[J] = w_.slotbeg[J];  // slotfill
    std::atomic<i32> next{0};
    std::atomic<i32> finished{0};
    i32 counter = 0;
    const bool ldlt = Node::kind == FactorKind::ldlt;
#pragma omp parallel num_threads(threads())
    {
      const i32 t = number_thread(counter, ldlt);
      if (t <= threads()) {
        schedule_detail::ThreadSplitter splitter(board_, t);
        ThreadCtx<T> ctx = context(t, splitter);
        for (;;) {
          const i32 pos = next.fetch_add(1, std::memory_order_relaxed);
          if (pos >= nsuper) break;
          if (!failed()) dynamic_node(std::abs(w_.pnlsch[pos]), ctx);
          finished.fetch_add(1, std::memory_order_release);
        }
        help_until(finished, nsuper, t);
        merge(ctx);
      }
    }
  }

  void dynamic_node(i32 J, ThreadCtx<T>& ctx) {
    node_.assemble(J, ctx);
    node_.relative_indices(J, ctx);
    i32 k = w_.slotbeg[J - 1];
    i32 left = node_.nmod(J);
    Backoff b;
    while (left > 0) {
      const i32 f = schedule_detail::load_acquire(w_.link[J - 1]);
      if (f <= k) {
        if (failed()) return;  // abandoned: not posted
        if (board_.help(ctx.id)) {
          b.reset();
        } else {
          b.pause();
        }
        continue;
      }
      if (failed()) return;
      for (i32 s = k; s < f; ++s) {
        const i32 Ks = node_.supernode_of(w_.slotsrc[s - 1]);
        i32 q = 0;
        const i32 err = node_.apply_update(J, Ks, w_.slotoff[s - 1], ctx, q);
        if (err != 0) {
          fail(err);
          return;
        }
      }
      left -= f - k;
      k = f;
      b.reset();
    }
    if (!node_.in_schur(J)) {
      const i32 err = node_.factor(J, ctx);
      if (err != 0) {
        fail(err);
        return;
      }
    }
    post(J);
  }

  // J posts itself into the next free slot of every supernode it updates.
  void post(i32 J) {
    const i32 fj = node_.first(J);
#pragma omp critical(latch_blklu_risc)
    for (i32 i = w_.pointers[J - 1]; i < w_.pointers[J]; ++i) {
      const i32 target = node_.supernode_of(w_.entries[i - 1]);
      i32& fill = w_.link[target - 1];
      const i32 s = schedule_detail::load_relaxed(fill);
      w_.slotsrc[s - 1] = fj;
      w_.slotoff[s - 1] = w_.offsets[i - 1];
      schedule_detail::store_release(fill, s + 1);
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
    const i32 P = w_.parts;
    s.first = w_.xpart[2 * P - 1] + 1;
    s.count = std::max(node_.nsuper() - s.first + 1, 0);
    s.fcol = s.count > 0 ? node_.first(s.first) : node_.n() + 1;
    return s;
  }

  // Words 1..P+1 of pnlsch hold the part progress.
  i32& partdone(i32 p) const { return w_.pnlsch[p - 1]; }

  void prepare_subtree(const Separators& s) {
    const i32 P = w_.parts;
    for (i32 p = 1; p <= P + 1; ++p) partdone(p) = 0;
    std::fill_n(w_.snstate, node_.nsuper(), 0);
    const i64 lists = static_cast<i64>(P + 1) * s.count + 1;
    std::copy_n(w_.pointers, lists, w_.sepnext);
    // The lists of the parts must start empty, also after a run that
    // stopped on an error.
    std::fill_n(w_.link, node_.n(), 0);
  }

  // Zeroes and assembles every separator block (a dynamic loop, then the
  // barrier the caller places).
  void assemble_separators(const Separators& s, std::atomic<i32>& next, ThreadCtx<T>& ctx) {
    for (;;) {
      const i32 J = s.first + next.fetch_add(1, std::memory_order_relaxed);
      if (J > node_.nsuper()) break;
      node_.assemble(J, ctx);
    }
  }

  // Factors whole parts with the sequential algorithm.  In the exact-order
  // form a part publishes only its end (partdone = 1), else every finished
  // supernode.
  void run_parts(const Separators& s, std::atomic<i32>& next, ThreadCtx<T>& ctx, bool exact) {
    const PendingLists lists{w_.link, w_.length};
    for (;;) {
      const i32 p = 1 + next.fetch_add(1, std::memory_order_relaxed);
      if (p > w_.parts) break;
      const i32 lo = w_.xpart[2 * p - 2];
      const i32 hi = w_.xpart[2 * p - 1];
      bool abandoned = false;
      for (i32 J = lo; J <= hi; ++J) {
        if (!abandoned && !failed()) {
          const i32 err = node_.process_listed(J, ctx, lists, s.fcol, &error_);
          if (err != 0) fail(err);
          if (failed()) abandoned = true;
        } else {
          abandoned = true;
        }
        if (!exact) schedule_detail::store_release(partdone(p), J);
      }
      if (exact) {
#pragma omp critical(latch_blklu_separator)
        schedule_detail::store_release(partdone(p), 1);
      }
    }
  }

  i32 list_index(const Separators& s, i32 J, i32 p) const { return (J - s.first) * (w_.parts + 1) + p; }

  void run_subtree() {
    const Separators s = separators();
    prepare_subtree(s);
    std::atomic<i32> next_sep{0};
    std::atomic<i32> next_part{0};
    i32 cursor = node_.nsuper() + 2;
    i32 finished = 0;
    i32 counter = 0;
#pragma omp parallel num_threads(threads())
    {
      const i32 t = number_thread(counter, false);
      const bool active = t <= threads();
      schedule_detail::ThreadSplitter splitter(board_, active ? t : 1);
      ThreadCtx<T> ctx;
      if (active) {
        ctx = context(t, splitter);
        assemble_separators(s, next_sep, ctx);
      }
#pragma omp barrier
      if (active) subtree_body(s, next_part, cursor, finished, ctx);
    }
  }

  // Offers the separator at the cursor: false when every thread is to leave
  // (all separators finished, or the error word set); otherwise J is the
  // separator now taken by this thread, or 0 when the candidate was taken
  // or done.
  bool take_separator(const Separators& s, i32& cursor, const i32& finished, i32& J) {
    bool stay = true;
    J = 0;
#pragma omp critical(latch_blklu_separator)
    {
      if (finished == s.count || failed()) {
        stay = false;
      } else {
        const i32 c = cursor > node_.nsuper() ? s.first : cursor;
        cursor = c + 1;
        if (schedule_detail::load_relaxed(w_.snstate[c - 1]) == 0) {
          schedule_detail::store_release(w_.snstate[c - 1], -1);
          J = c;
        }
      }
    }
    return stay;
  }

  void subtree_body(const Separators& s, std::atomic<i32>& next_part, i32& cursor, i32& finished,
                    ThreadCtx<T>& ctx) {
    run_parts(s, next_part, ctx, false);
    Backoff b;
    for (;;) {
      i32 J = 0;
      if (!take_separator(s, cursor, finished, J)) break;
      if (J != 0 && visit_separator(s, J, ctx, finished)) {
        b.reset();
      } else if (board_.help(ctx.id)) {
        b.reset();
      } else {
        b.pause();
      }
    }
    merge(ctx);
  }

  // One visit of separator J: applies every update whose source is
  // finished, list by list, and factors J once nothing is missing.  True
  // when the visit did any work.
  bool visit_separator(const Separators& s, i32 J, ThreadCtx<T>& ctx, i32& finished) {
    node_.relative_indices(J, ctx);
    const i32 P = w_.parts;
    bool incomplete = false;
    bool progressed = false;
    for (i32 p = 1; p <= P + 1; ++p) {
      const i32 i = list_index(s, J, p);
      const i32 end = w_.pointers[i];
      for (i32 e = w_.sepnext[i - 1]; e < end; ++e) {
        const i32 Ks = w_.entries[e - 1];
        const bool done = p <= P ? Ks <= schedule_detail::load_acquire(partdone(p))
                                 : schedule_detail::load_acquire(w_.snstate[Ks - 1]) == 1;
        if (!done) {
          incomplete = true;
          break;
        }
        w_.sepnext[i - 1] = e + 1;
        i32 q = 0;
        const i32 err = node_.apply_update(J, Ks, w_.offsets[e - 1], ctx, q);
        if (err != 0) {
          fail(err);
          return true;  // J stays taken; every thread leaves at its next pass
        }
        progressed = true;
      }
    }
    if (incomplete) {
#pragma omp critical(latch_blklu_separator)
      schedule_detail::store_release(w_.snstate[J - 1], 0);
      return progressed;
    }
    if (!node_.in_schur(J)) {
      const i32 err = node_.factor(J, ctx);
      if (err != 0) {
        fail(err);
        return true;
      }
    }
#pragma omp critical(latch_blklu_separator)
    {
      schedule_detail::store_release(w_.snstate[J - 1], 1);
      ++finished;
    }
    return true;
  }

  // ------------------------------------------------------------ exact order

  void run_exact() {
    const Separators s = separators();
    prepare_subtree(s);
    std::atomic<i32> next_sep{0};
    std::atomic<i32> next_part{0};
    i32 cursor = node_.nsuper() + 2;
    i32 finished = 0;
    i32 counter = 0;
    // First region: the parts, and the updates of the separators by the parts.
#pragma omp parallel num_threads(threads())
    {
      const i32 t = number_thread(counter, false);
      const bool active = t <= threads();
      schedule_detail::ThreadSplitter splitter(board_, active ? t : 1);
      ThreadCtx<T> ctx;
      if (active) {
        ctx = context(t, splitter);
        assemble_separators(s, next_sep, ctx);
      }
#pragma omp barrier
      if (active) exact_first_body(s, next_part, cursor, finished, ctx);
    }
    exact_second_region(s);
  }

  void exact_first_body(const Separators& s, std::atomic<i32>& next_part, i32& cursor, i32& finished,
                        ThreadCtx<T>& ctx) {
    run_parts(s, next_part, ctx, true);
    Backoff b;
    for (;;) {
      i32 J = 0;
      if (!take_separator(s, cursor, finished, J)) break;
      if (J == 0) {
        if (board_.help(ctx.id)) {
          b.reset();
        } else {
          b.pause();
        }
        continue;
      }
      b.reset();
      if (!exact_part_updates(s, J, ctx)) break;
#pragma omp critical(latch_blklu_separator)
      {
        schedule_detail::store_release(w_.snstate[J - 1], 1);
        ++finished;
      }
    }
    merge(ctx);
  }

  // Second region: the separators' own sources, then their factorization,
  // in ascending order.
  void exact_second_region(const Separators& s) {
    std::fill_n(w_.snstate + (s.first - 1), s.count, 0);
    std::atomic<i32> next{0};
    std::atomic<i32> handled{0};
    i32 counter = 0;
#pragma omp parallel num_threads(threads())
    {
      const i32 t = number_thread(counter, false);
      if (t <= threads()) {
        schedule_detail::ThreadSplitter splitter(board_, t);
        ThreadCtx<T> ctx = context(t, splitter);
        for (;;) {
          const i32 J = s.first + next.fetch_add(1, std::memory_order_relaxed);
          if (J > node_.nsuper()) break;
          exact_separator(s, J, ctx);
          handled.fetch_add(1, std::memory_order_release);
        }
        help_until(handled, s.count, t);
        merge(ctx);
      }
    }
  }

  // Lists (J, 1) .. (J, P) in this order, each once its whole part is done;
  // false after a failed update (J stays taken).
  bool exact_part_updates(const Separators& s, i32 J, ThreadCtx<T>& ctx) {
    node_.relative_indices(J, ctx);
    for (i32 p = 1; p <= w_.parts; ++p) {
      Backoff b;
      while (schedule_detail::load_acquire(partdone(p)) != 1) {
        if (board_.help(ctx.id)) {
          b.reset();
        } else {
          b.pause();
        }
      }
      const i32 i = list_index(s, J, p);
      const i32 end = w_.pointers[i];
      for (i32 e = w_.sepnext[i - 1]; e < end; ++e) {
        w_.sepnext[i - 1] = e + 1;
        i32 q = 0;
        const i32 err = node_.apply_update(J, w_.entries[e - 1], w_.offsets[e - 1], ctx, q);
        if (err != 0) {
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
    const i32 i = list_index(s, J, w_.parts + 1);
    const i32 end = w_.pointers[i];
    for (i32 e = w_.sepnext[i - 1]; e < end; ++e) {
      const i32 Ks = w_.entries[e - 1];
      Backoff b;
      while (schedule_detail::load_acquire(w_.snstate[Ks - 1]) != 1) {
        if (failed()) return;  // abandoned, not marked
        if (board_.help(ctx.id)) {
          b.reset();
        } else {
          b.pause();
        }
      }
      w_.sepnext[i - 1] = e + 1;
      i32 q = 0;
      const i32 err = node_.apply_update(J, Ks, w_.offsets[e - 1], ctx, q);
      if (err != 0) {
        fail(err);
        return;
      }
    }
    if (!node_.in_schur(J)) {
      const i32 err = node_.factor(J, ctx);
      if (err != 0) {
        fail(err);
        return;
      }
    }
#pragma omp critical(latch_blklu_separator)
    schedule_detail::store_release(w_.snstate[J - 1], 1);
  }

  const Node& node_;
  const ScheduleWork<T>& w_;
  schedule_detail::HelpBoard board_;
  std::atomic<i32> error_{0};
  PivotStats sums_;
  double scale_logdet_ = 0.0;
};

}  // namespace velquor
