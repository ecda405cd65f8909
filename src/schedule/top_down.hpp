// The top-down sweep of the tree engine: every supernode is visited after
// all of its ancestors (selected inversion), on exactly the team it is
// given.
//
// Plan.  The supernodal tree (parent of J: the supernode of J's first row
// below its diagonal block) is cut into a top, whose supernodes are visited
// one at a time in descending order by whichever thread asks next, and the
// subtrees hanging below the top, each visited whole, in descending order,
// by one thread.  A supernode belongs to the top when its subtree carries
// more than 1/(4 T) of the total work or when its subtree is not a
// contiguous range of supernode numbers (the subtree walk relies on the
// postorder numbering), and the top is closed upward.  With a team of one
// everything is the top and no region is opened.
//
// Waiting.  Every visited supernode gets a done flag (release store); a
// visit that needs an ancestor's results waits for its flag (acquire load),
// and helps with the large operations other threads have published on the
// help board meanwhile.  Since the top is handed out in descending order and
// a supernode only waits for larger numbers, the largest unfinished
// supernode always progresses.  A waiting thread spins while the machine
// has a core to spare and then sleeps on the board's event count (HelpBoard::wait), woken by each flag.
// The last supernode (the root of the last tree) is visited first, on the
// calling thread before the team starts, so that its dense work runs on the
// caller's BLAS threads.
//
// Team.  On the handle's crew when the call has one (schedule/crew.hpp:
// the calling thread and the helpers that arrive; the root's BLAS calls
// then run on the calling thread too, since a threaded BLAS call would
// open an OpenMP team beside the crew), else in an OpenMP region.  Every
// member takes its visits from shared counters and stays, helping, until
// every supernode is visited, so the sweep ends with whichever threads
// came.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <vector>

#include "common/factor_records.hpp"
#include "common/status.hpp"
#include "common/threads.hpp"
#include "schedule/help_board.hpp"
#include "schedule/tree_sweeps.hpp"

namespace velquor {

/// Who visits what: the top in descending order, then the subtrees (first
/// and last supernode of each, largest work first).
struct TopDownPlan {
  std::vector<i32> top;
  std::vector<std::pair<i32, i32>> subtrees;
  std::vector<i32> parent;  ///< nsuper: 0 for a root
};

/// The plan of a top-down sweep over the supernodes of sf on `team`
/// threads; cost(J) estimates the work of visiting J.
template <class Cost>
TopDownPlan plan_top_down(const SymbolicFactor& sf, i32 team, const Cost& cost) {
  const i32 ns = sf.nsuper;
  TopDownPlan p;
  p.parent.assign(static_cast<std::size_t>(std::max(ns, 0)), 0);
  std::vector<double> work(p.parent.size(), 0.0);
  std::vector<i32> first(p.parent.size()), size(p.parent.size(), 1);
  for (i32 J = 1; J <= ns; ++J) {
    const i32 w = sf.width(J);
    const i32 r = sf.rows(J);
    if (r > w) p.parent[J - 1] = sf.snode[sf.lindx[sf.xlindx[J - 1] - 1 + w] - 1];
    first[J - 1] = J;
  }
  for (i32 J = 1; J <= ns; ++J) {
    work[J - 1] += cost(J);
    const i32 P = p.parent[J - 1];
    if (P > J) {
      work[P - 1] += work[J - 1];
      size[P - 1] += size[J - 1];
      first[P - 1] = std::min(first[P - 1], first[J - 1]);
    }
  }
  double total = 0.0;
  for (i32 J = 1; J <= ns; ++J) {
    if (p.parent[J - 1] == 0) total += work[J - 1];
  }
  team = std::max(team, 1);
  const double limit = team == 1 ? -1.0 : total / (4.0 * team);
  std::vector<char> top(p.parent.size(), 0);
  for (i32 J = 1; J <= ns; ++J) {
    const bool contiguous = J - first[J - 1] + 1 == size[J - 1];
    if (work[J - 1] > limit || !contiguous || (p.parent[J - 1] != 0 && p.parent[J - 1] <= J)) top[J - 1] = 1;
  }
  for (i32 J = 1; J <= ns; ++J) {
    const i32 P = p.parent[J - 1];
    if (top[J - 1] && P > J) top[P - 1] = 1;
  }
  for (i32 J = ns; J >= 1; --J) {
    if (top[J - 1]) {
      p.top.push_back(J);
      continue;
    }
    const i32 P = p.parent[J - 1];
    if (P == 0 || top[P - 1]) p.subtrees.emplace_back(first[J - 1], J);
  }
  std::stable_sort(p.subtrees.begin(), p.subtrees.end(),
                   [&](const auto& a, const auto& b) { return work[a.second - 1] > work[b.second - 1]; });
  return p;
}

/// What a visit gets from the sweep: its thread number, the splitter for
/// its large operations (null when it runs alone) and the wait for an
/// ancestor's results.
class TopDownVisit {
 public:
  TopDownVisit(i32 tid, RowSplitter* splitter, HelpBoard* board, const std::atomic<i32>* done,
               std::atomic<i32>* waiting = nullptr)
      : tid_(tid), splitter_(splitter), board_(board), done_(done), waiting_(waiting) {}
  i32 tid() const { return tid_; }
  RowSplitter* splitter() const { return splitter_; }
  /// Returns once supernode K is finished.
  void wait(i32 K) const {
    if (done_ == nullptr) return;  // a sweep without flags has a board too
    if (done_[K - 1].load(std::memory_order_acquire) != 0) return;
    // The visit of K wakes the sleepers when a thread waits for it.
    if (waiting_ != nullptr) waiting_->store(K, std::memory_order_seq_cst);
    board_->wait(tid_, [&] { return done_[K - 1].load(std::memory_order_acquire) != 0; });
    if (waiting_ != nullptr) waiting_->store(0, std::memory_order_relaxed);
  }

 private:
  i32 tid_;
  RowSplitter* splitter_;
  HelpBoard* board_;
  const std::atomic<i32>* done_;
  std::atomic<i32>* waiting_;  ///< this thread's entry of the sweep's waiting table
};

namespace top_down_detail {
class BoardSplitter final : public RowSplitter {
 public:
  BoardSplitter(HelpBoard& board, i32 tid) : board_(board), tid_(tid) {}
  void split(i32 rows, i32 chunk, RowJob job) override { board_.split(tid_, rows, chunk, job); }

 private:
  HelpBoard& board_;
  i32 tid_;
};
}  // namespace top_down_detail

/// Visits every supernode of the plan with visit(J, const TopDownVisit&),
/// which returns a Status; after the first failure the remaining visits
/// are skipped (their flags still set, so that nobody waits forever) and
/// that failure is returned.  The last supernode of the top is visited on
/// the calling thread first, with no splitter (its BLAS calls run on the
/// caller's BLAS threads, or on the calling thread alone with a crew).
/// A null crew runs the team in an OpenMP region.
template <class F>
Status tree_top_down(Crew* crew, i32 team, i32 nsuper, const TopDownPlan& plan, const F& visit) {
  team = std::max(team, 1);
  if (nsuper < 1) return Status::ok;
  std::vector<std::atomic<i32>> done(static_cast<std::size_t>(nsuper));
  for (auto& d : done) d.store(0, std::memory_order_relaxed);
  std::atomic<Status> status{Status::ok};
  HelpBoard board(team);
  // Per thread: the supernode it waits for (0 none).
  std::vector<std::atomic<i32>> waiting(static_cast<std::size_t>(team));
  for (auto& w : waiting) w.store(0, std::memory_order_relaxed);
  // Every visit of the plan, counted as it ends: the members stay until
  // the count is complete.
  i64 planned = static_cast<i64>(plan.top.size());
  for (const auto& s : plan.subtrees) planned += s.second - s.first + 1;
  std::atomic<i64> visited{0};
  auto run = [&](i32 J, const TopDownVisit& v) {
    if (status.load(std::memory_order_relaxed) == Status::ok) {
      const Status s = visit(J, v);
      if (s != Status::ok) {
        Status expected = Status::ok;
        status.compare_exchange_strong(expected, s, std::memory_order_relaxed);
      }
    }
    done[J - 1].store(1, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (visited.fetch_add(1, std::memory_order_acq_rel) + 1 == planned) {
      board.notify();  // the members waiting for the end
      return;
    }
    for (const auto& w : waiting) {
      if (w.load(std::memory_order_relaxed) == J) {
        board.notify();
        break;
      }
    }
  };
  std::size_t head = 0;
  if (!plan.top.empty()) {
    std::optional<OneThreadScope> alone;
    if (crew != nullptr && team > 1) alone.emplace();
    run(plan.top[0], TopDownVisit(1, nullptr, nullptr, nullptr));
    head = 1;
  }
  const i32 top_count = static_cast<i32>(plan.top.size() - head);
  const i32 tree_count = static_cast<i32>(plan.subtrees.size());
  if (team == 1 || top_count + tree_count <= 1) {
    const TopDownVisit v(1, nullptr, nullptr, nullptr);
    for (std::size_t k = head; k < plan.top.size(); ++k) run(plan.top[k], v);
    for (const auto& s : plan.subtrees) {
      for (i32 J = s.second; J >= s.first; --J) run(J, v);
    }
    return status.load(std::memory_order_relaxed);
  }
  std::atomic<i32> next_top{0}, next_tree{0};
  auto member = [&](i32 t) {
    top_down_detail::BoardSplitter splitter(board, t);
    std::atomic<i32>* own = &waiting[static_cast<std::size_t>(t - 1)];
    const TopDownVisit v(t, &splitter, &board, done.data(), own);
    for (;;) {
      const i32 k = next_top.fetch_add(1, std::memory_order_relaxed);
      if (k >= top_count) break;
      run(plan.top[head + static_cast<std::size_t>(k)], v);
    }
    // A subtree hangs below top supernodes only: it waits for them through
    // the flags and is otherwise alone.
    const TopDownVisit alone(t, nullptr, &board, done.data(), own);
    for (;;) {
      const i32 k = next_tree.fetch_add(1, std::memory_order_relaxed);
      if (k >= tree_count) break;
      const auto& s = plan.subtrees[static_cast<std::size_t>(k)];
      for (i32 J = s.second; J >= s.first; --J) run(J, alone);
    }
    // Helping with the operations still published until every visit ended.
    board.wait(t, [&] { return visited.load(std::memory_order_acquire) >= planned; });
  };
  tree_team(crew, team, member);
  return status.load(std::memory_order_relaxed);
}

}  // namespace velquor
