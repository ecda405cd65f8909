// The help board on which a thread of the tree engine publishes a large
// dense operation cut into row pieces: every row is run exactly once
// whoever runs it, calls start on piece boundaries, a board that must give
// the same bits runs one piece per call, and a board that may merge pieces
// merges them only while no thread waits for work.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "schedule/help_board.hpp"

namespace {

using velquor::HelpBoard;
using velquor::i32;

// The rows of one operation, each counted once per run, and the calls made.
struct Operation {
  i32 rows = 0;
  i32 chunk = 0;
  std::vector<std::atomic<int>> hits;
  std::mutex m;
  std::vector<std::pair<i32, i32>> calls;

  Operation(i32 r, i32 c) : rows(r), chunk(c), hits(static_cast<size_t>(r)) {}

  void run(HelpBoard& board, i32 tid) {
    velquor::split_rows(board, tid, rows, chunk, [this](i32 b, i32 e) {
      for (i32 i = b; i < e; ++i) hits[static_cast<size_t>(i)].fetch_add(1, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(m);
      calls.emplace_back(b, e);
    });
  }

  void expect_each_row_once() const {
    for (i32 i = 0; i < rows; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << "row " << i;
    for (const auto& [b, e] : calls) {
      EXPECT_EQ(b % chunk, 0) << "call [" << b << ", " << e << ")";
      EXPECT_TRUE(e % chunk == 0 || e == rows) << "call [" << b << ", " << e << ")";
    }
  }

  bool one_piece_per_call() const {
    return std::all_of(calls.begin(), calls.end(),
                       [&](const auto& c) { return c.second - c.first == std::min(chunk, rows - c.first); });
  }
};

struct TeamCase {
  const char* label;
  int threads;
  bool merge;
  bool every_thread_owns;  // all threads publish at once, else thread 1 alone
};

void PrintTo(const TeamCase& c, std::ostream* os) { *os << c.label; }

class HelpBoardTeams : public testing::TestWithParam<TeamCase> {};

// Owners run their operations while the other threads (and owners that are
// done) take pieces until every operation is over.
TEST_P(HelpBoardTeams, RunEveryRowOnceOnPieceBoundaries) {
  const TeamCase c = GetParam();
  HelpBoard board(c.threads);
  board.merge_pieces(c.merge);
  const int owners = c.every_thread_owns ? c.threads : 1;
  std::vector<std::unique_ptr<Operation>> ops;
  for (int o = 0; o < owners; ++o) ops.push_back(std::make_unique<Operation>(997 + 61 * o, 16));
  for (int round = 0; round < 20; ++round) {
    for (auto& op : ops) {
      for (auto& h : op->hits) h.store(0);
      op->calls.clear();
    }
    std::atomic<int> over{0};
#pragma omp parallel num_threads(c.threads)
    {
      const i32 t = omp_get_thread_num() + 1;
      if (t <= owners) {
        ops[static_cast<size_t>(t - 1)]->run(board, t);
        over.fetch_add(1);
        board.notify();
      }
      board.wait(t, [&] { return over.load() >= owners; });
    }
    for (auto& op : ops) {
      op->expect_each_row_once();
      if (!c.merge) EXPECT_TRUE(op->one_piece_per_call());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Teams, HelpBoardTeams,
    testing::Values(TeamCase{"one thread", 1, false, true}, TeamCase{"one thread, merging", 1, true, true},
                    TeamCase{"4 threads, one owner", 4, false, false},
                    TeamCase{"4 threads, one owner, merging", 4, true, false},
                    TeamCase{"8 threads, every thread owns", 8, false, true},
                    TeamCase{"8 threads, every thread owns, merging", 8, true, true}),
    [](const testing::TestParamInfo<TeamCase>& i) {
      std::string s;
      for (const char* p = i.param.label; *p != '\0'; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return s;
    });

// With the other threads of the team busy elsewhere an owner that may merge
// takes half of the open pieces per call; once a thread waits for work it
// leaves the pieces single, so that the waiting thread can take them.
TEST(HelpBoardMerging, HalvesTheOpenPiecesOnlyWhileNoThreadWaits) {
  struct Case {
    bool merge;
    bool a_thread_waits;
    std::vector<std::pair<i32, i32>> calls;
  };
  // 160 rows in pieces of 16: 10 pieces.
  const std::vector<std::pair<i32, i32>> halves = {{0, 80}, {80, 128}, {128, 144}, {144, 160}};
  std::vector<std::pair<i32, i32>> singles;
  for (i32 b = 0; b < 160; b += 16) singles.emplace_back(b, b + 16);
  const Case cases[] = {{true, false, halves}, {true, true, singles}, {false, false, singles}};
  for (const Case& c : cases) {
    HelpBoard board(2);
    board.merge_pieces(c.merge);
    Operation op(160, 16);
    std::atomic<bool> marked{false};
    std::atomic<bool> over{false};
    bool pair = true;
#pragma omp parallel num_threads(2)
    {
      if (omp_get_num_threads() < 2) {
        pair = false;
      } else if (omp_get_thread_num() == 1) {
        // The second thread never takes a piece: it only says whether it
        // waits for work.
        if (c.a_thread_waits) board.idle(2);
        marked.store(true);
        while (!over.load()) velquor::cpu_relax();
        board.busy(2);
      } else {
        while (!marked.load()) velquor::cpu_relax();
        op.run(board, 1);
        over.store(true);
      }
    }
    if (!pair) GTEST_SKIP() << "no second thread";
    op.expect_each_row_once();
    std::sort(op.calls.begin(), op.calls.end());
    EXPECT_EQ(op.calls, c.calls) << "merge " << c.merge << ", waiting thread " << c.a_thread_waits;
  }
}

}  // namespace
