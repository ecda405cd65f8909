// The crew of a handle: every item of a job runs exactly once, on the
// calling thread (thread number 1) and on helpers numbered within the team;
// the lead-with-helpers sweep runs every row of the operations it publishes
// once; jobs follow one another without a lost wake-up, helpers started
// ahead serve later jobs, two crews run side by side, and a crew goes away
// right after a job.
#include <gtest/gtest.h>
#include <omp.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "schedule/crew.hpp"
#include "schedule/help_board.hpp"
#include "schedule/tree_sweeps.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::Crew;
using velquor::i32;
// A crew hires no more helpers than the process has CPUs beside the calling
// thread; the tests lift that cap, so that their jobs take the teams they
// ask for on machines of fewer cores too.
using Uncapped = velquor::test::ThreadsAsRequested;

struct ForEachCase {
  i32 team;
  i32 count;
  i32 grain;
};

std::ostream& operator<<(std::ostream& os, const ForEachCase& c) {
  return os << "team" << c.team << "_count" << c.count << "_grain" << c.grain;
}

class CrewForEach : public ::testing::TestWithParam<ForEachCase> {};

TEST_P(CrewForEach, RunsEveryItemOnceOnTheCallerAndHelpersWithinTheTeam) {
  const Uncapped uncapped;
  const ForEachCase c = GetParam();
  Crew crew;
  std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
  std::atomic<int> bad_tid{0};
  const std::thread::id caller = std::this_thread::get_id();
  for (int round = 0; round < 20; ++round) {
    velquor::tree_for_each(&crew, c.team, c.count, c.grain, [&](i32 i, i32 tid) {
      hits[static_cast<size_t>(i)].fetch_add(1, std::memory_order_relaxed);
      if (tid < 1 || tid > c.team) bad_tid.fetch_add(1);
      // Thread number 1 is the calling thread, and only it.
      if ((tid == 1) != (std::this_thread::get_id() == caller)) bad_tid.fetch_add(1);
    });
  }
  for (i32 i = 0; i < c.count; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 20) << "item " << i;
  EXPECT_EQ(bad_tid.load(), 0);
  EXPECT_LE(crew.size(), c.team - 1);
}

INSTANTIATE_TEST_SUITE_P(Teams, CrewForEach,
                         ::testing::Values(ForEachCase{1, 100, 1}, ForEachCase{2, 1, 1}, ForEachCase{4, 1000, 1},
                                           ForEachCase{8, 37, 4}, ForEachCase{8, 3, 1}, ForEachCase{16, 500, 7}),
                         [](const auto& info) {
                           std::ostringstream os;
                           os << info.param;
                           return os.str();
                         });

TEST(Crew, LeadWithHelpersRunsEveryRowOfThePublishedOperationsOnce) {
  const Uncapped uncapped;
  Crew crew;
  constexpr i32 team = 6;
  constexpr i32 ops = 40;
  constexpr i32 rows = 3000;
  std::vector<std::atomic<int>> hits(static_cast<size_t>(ops) * rows);
  velquor::HelpBoard board(team);
  velquor::tree_lead_with_helpers(&crew, team, board, [&] {
    for (i32 op = 0; op < ops; ++op) {
      velquor::split_rows(board, 1, rows, 128, [&, op](i32 b, i32 e) {
        for (i32 r = b; r < e; ++r) hits[static_cast<size_t>(op) * rows + r].fetch_add(1, std::memory_order_relaxed);
      });
    }
  });
  for (size_t k = 0; k < hits.size(); ++k) ASSERT_EQ(hits[k].load(), 1) << "row " << k % rows << " of op " << k / rows;
}

// Many short jobs in a row: each finds the helpers spinning, asleep or
// still leaving the previous job; none is lost and none runs twice.
TEST(Crew, ShortJobsInARowLoseNothing) {
  const Uncapped uncapped;
  Crew crew;
  long long total = 0;
  std::atomic<long long> sum{0};
  for (int job = 0; job < 20000; ++job) {
    const i32 count = 1 + job % 9;
    velquor::tree_for_each(&crew, 4, count, 1, [&](i32 i, i32) { sum.fetch_add(i + 1, std::memory_order_relaxed); });
    total += static_cast<long long>(count) * (count + 1) / 2;
  }
  EXPECT_EQ(sum.load(), total);
}

// Inside a caller's parallel region that the runtime does not nest, a job
// runs on the calling thread alone, as a region opened there would.
TEST(Crew, InsideACallersRegionAJobRunsOnTheCallingThreadAlone) {
  if (omp_get_max_active_levels() > 1) GTEST_SKIP() << "the runtime nests regions here";
  std::atomic<int> helpers{0};
  std::atomic<int> items{0};
  std::atomic<int> hired{0};
#pragma omp parallel num_threads(2)
  {
    Crew crew;
    velquor::tree_for_each(&crew, 4, 100, 1, [&](i32, i32 tid) {
      items.fetch_add(1);
      if (tid != 1) helpers.fetch_add(1);
    });
    hired.fetch_add(crew.size());
  }
  EXPECT_EQ(items.load(), 200);
  EXPECT_EQ(helpers.load(), 0);
  EXPECT_EQ(hired.load(), 0);
}

// A child made by fork() has none of the crew's threads: its jobs run on
// the calling thread and the crew goes away without waiting for them.
TEST(Crew, AForkedChildRunsItsJobsAloneAndReleasesTheCrew) {
  const Uncapped uncapped;
  auto crew = std::make_unique<Crew>();
  std::atomic<int> items{0};
  velquor::tree_for_each(crew.get(), 4, 64, 1, [&](i32, i32) { items.fetch_add(1); });
  ASSERT_EQ(items.load(), 64);
  ASSERT_GT(crew->size(), 0);
  // Fork only once every helper is past its start-up (which allocates) and
  // waits for work: a thread inside malloc at the fork leaves its lock held
  // in the child, and an allocator without fork handlers (AddressSanitizer's)
  // then hangs the child's first allocation.  A job whose caller waits until
  // every helper has joined it proves they all run their loop; the sleep
  // lets them spin out to their wait.
  const i32 helpers_hired = crew->size();
  std::atomic<i32> arrived{0};
  crew->run(helpers_hired + 1, [&](i32 tid) {
    arrived.fetch_add(1);
    if (tid != 1) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (arrived.load() < helpers_hired + 1 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  ASSERT_EQ(arrived.load(), helpers_hired + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);  // a hang ends the child with SIGALRM
    std::atomic<int> child_items{0};
    std::atomic<int> helpers{0};
    velquor::tree_for_each(crew.get(), 4, 64, 1, [&](i32, i32 tid) {
      child_items.fetch_add(1);
      if (tid != 1) helpers.fetch_add(1);
    });
    crew.reset();
    _exit(child_items.load() == 64 && helpers.load() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child did not end by itself (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Helpers started ahead of any job (as a large analysis starts them) wait
// like helpers between jobs: a later job with a smaller team runs every item
// once within its team, starting fewer adds none, and a crew whose helpers
// never had a job goes away without waiting for one.
TEST(Crew, HelpersStartedAheadServeLaterJobsWithinTheirTeam) {
  const Uncapped uncapped;
  {
    Crew idle;
    idle.start_helpers(3);
    EXPECT_EQ(idle.size(), 3);
  }
  Crew crew;
  crew.start_helpers(5);
  ASSERT_EQ(crew.size(), 5);
  crew.start_helpers(2);
  EXPECT_EQ(crew.size(), 5);
  std::vector<std::atomic<int>> hits(1000);
  std::atomic<int> bad_tid{0};
  for (int round = 0; round < 20; ++round) {
    velquor::tree_for_each(&crew, 3, 1000, 1, [&](i32 i, i32 tid) {
      hits[static_cast<size_t>(i)].fetch_add(1, std::memory_order_relaxed);
      if (tid < 1 || tid > 3) bad_tid.fetch_add(1);
    });
  }
  for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 20) << "item " << i;
  EXPECT_EQ(bad_tid.load(), 0);
  EXPECT_EQ(crew.size(), 5);
}

TEST(Crew, TwoCrewsInTwoThreadsAtOnceAndACrewGoneRightAfterItsJob) {
  const Uncapped uncapped;
  auto work = [](int rounds, std::atomic<long long>& out) {
    for (int r = 0; r < rounds; ++r) {
      Crew crew;  // made, used once and destroyed while helpers may still be leaving
      std::atomic<long long> s{0};
      velquor::tree_for_each(&crew, 3, 64, 1, [&](i32 i, i32) { s.fetch_add(i, std::memory_order_relaxed); });
      out.fetch_add(s.load());
    }
  };
  std::atomic<long long> a{0}, b{0};
  std::thread ta(work, 200, std::ref(a));
  std::thread tb(work, 200, std::ref(b));
  ta.join();
  tb.join();
  EXPECT_EQ(a.load(), 200LL * 64 * 63 / 2);
  EXPECT_EQ(b.load(), 200LL * 64 * 63 / 2);
}

}  // namespace
