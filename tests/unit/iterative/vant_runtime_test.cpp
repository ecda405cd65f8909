// Runtime services of the iterative core: the log and its levels, the
// printers' exact lines, bounded message composition, allocation failures
// that return instead of ending the process, and the timer.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "vant_fixture.hpp"

namespace {

using vant_test::err_of;
using vant_test::out_of;

class VantRuntime : public vant_test::VantTest {};

TEST_F(VantRuntime, LevelOneWritesErrorsWarningsAndStatusButNoIterationOrDebugLines) {
  vant_debug_set_level(1);
  _vant_print_stat_msg("Inf_Norm of Vector %e", 2.5);
  _vant_print_error_msg("Inf_Norm of Vector %e", 2.5);
  _vant_print_warn_msg("careful %d%%", 3);
  _vant_print_iter_msg("step %d", 1);
  _vant_print_debug_msg("[VELQUOR/ML]>> \tsrc/VANT/corelib/x.cpp: text\n");
  // The stored printers add the prefix, the severity word and the newline themselves. The
  // iteration and debug calls leave no trace, and the rest appears in call order.
  EXPECT_EQ(log(),
            "[VELQUOR/ML]>> Inf_Norm of Vector 2.500000e+00\n"
            "[VELQUOR/ML]>> ERROR: Inf_Norm of Vector 2.500000e+00\n"
            "[VELQUOR/ML]>> WARNING: careful 3%\n");
}

TEST_F(VantRuntime, LevelTwoAddsIterationLinesAndDebugTextAsItStands) {
  vant_debug_set_level(2);
  _vant_print_iter_msg("step %d", 7);
  _vant_print_debug_msg("raw %s", "text");  // no prefix, no newline
  _vant_print_debug_msg("|\n");
  // Debug text is written raw: "raw text" and "|" join on one line, and the only newline there
  // comes from the second format.
  EXPECT_EQ(log(), "[VELQUOR/ML]>> step 7\nraw text|\n");
  EXPECT_EQ(vant_debug_get_level(), 2);
}

TEST_F(VantRuntime, ZeroOrNegativeLevelWritesNothingAnywhere) {
  for (int level : {0, -3}) {
    vant_debug_set_level(level);
    // Standard error is captured as well, because messages fall back to it when the log cannot be
    // written; a silent level must not use that route either.
    const std::string err = err_of([] {
      _vant_print_error_msg("e");
      _vant_print_warn_msg("w");
      _vant_print_stat_msg("s");
      _vant_print_iter_msg("i");
      _vant_print_debug_msg("d\n");
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(log(), "");
  }
}

TEST_F(VantRuntime, UnwritableDirectoryFallsBackToStandardError) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  // Mode 0500 allows reading and entering the directory but not creating files in it, so the log
  // cannot be created.
  ASSERT_EQ(chmod(".", 0500), 0);
  const std::string err = err_of([] { _vant_print_warn_msg("x = %d", 4); });
  // Initialization reports the same obstacle on standard output, without a trailing newline.
  const std::string init_out = out_of([] { vant_log_init(); });
  // Write permission returns before the results are compared, so whatever happens next can use the
  // directory again.
  chmod(".", 0700);
  EXPECT_EQ(err, "[VELQUOR/ML]>> WARNING: x = 4\n");
  EXPECT_EQ(init_out, "Error while opening file ./velquor-ml.out");
}

TEST_F(VantRuntime, LogInitEmptiesAnExistingLogAndCanBeRepeated) {
  for (int i = 0; i < 100; ++i) _vant_print_stat_msg("line %d", i);
  // Without content in the log, the emptiness check after initialization would pass for no reason.
  ASSERT_FALSE(log().empty());
  vant_log_init();
  EXPECT_EQ(log(), "");
  vant_log_init();
  EXPECT_TRUE(std::filesystem::exists("./velquor-ml.out"));
  EXPECT_EQ(log(), "");
}

TEST_F(VantRuntime, FormatsLongerThanTheCompositionBufferAreWrittenWhole) {
  // The composition buffer holds 102,400 bytes: a longer caller format is
  // still expanded and written completely, never cut or overrun.
  std::string text(150000, 'x');
  // The conversion sits behind the 150,000 characters, so cutting the text at the buffer size
  // would lose the number too.
  text += " %d";
  _vant_print_stat_msg(text.c_str(), 42);
  const std::string expected = "[VELQUOR/ML]>> " + std::string(150000, 'x') + " 42\n";
  EXPECT_EQ(log(), expected);
}

TEST_F(VantRuntime, NotImplementedReturnsItsStatusAndLogsAtPositiveLevels) {
  EXPECT_EQ(vant_not_implemented(), 7);
  EXPECT_EQ(log(), "[VELQUOR/ML]>> ERROR: Function not implemented.\n");
  clear_log();
  vant_debug_set_level(0);
  // The status 7 does not depend on the level; only the message is suppressed.
  EXPECT_EQ(vant_not_implemented(), 7);
  EXPECT_EQ(log(), "");
}

TEST_F(VantRuntime, AllocationFailuresReturnNullAfterTheirMessageAndBacktrace) {
  struct Case {
    const char* name;
    std::function<void*()> call;
    const char* line;
  };
  // The first two products exceed SIZE_MAX and would wrap if simply multiplied. The third, 2^62
  // bytes, fits into size_t but is more than the allocator can supply, so it covers the ordinary
  // failure path.
  const Case cases[] = {
      {"overflowing malloc", [] { return _vant_malloc(SIZE_MAX / 2, 4); }, "ERROR during memory allocation!"},
      {"overflowing calloc", [] { return _vant_calloc(SIZE_MAX / 8, 16); }, "ERROR during cleared memory allocation!"},
      {"huge malloc", [] { return _vant_malloc(std::size_t{1} << 62, 1); }, "ERROR during memory allocation!"},
  };
  for (const auto& c : cases) {
    // Starts as a non-null value, so the null checked below must come from the call.
    void* p = reinterpret_cast<void*>(1);
    const std::string out = out_of([&] { p = c.call(); });
    EXPECT_EQ(p, nullptr) << c.name;
    // rfind with start position 0 tests whether the output begins with this text.
    EXPECT_EQ(out.rfind(std::string(c.line) + "\nObtained ", 0), 0u) << c.name << ": " << out;
    EXPECT_NE(out.find(" stack frames.\n"), std::string::npos) << c.name;
  }
  // A failed reallocation leaves the old block to the caller.
  void* block = _vant_malloc(4, 8);
  ASSERT_NE(block, nullptr);
  const std::string out = out_of([&] { EXPECT_EQ(_vant_realloc(block, SIZE_MAX / 2, 8), nullptr); });
  EXPECT_EQ(out.rfind("ERROR during memory RE-allocation!\n", 0), 0u);
  // The failed call has not released the block, so it is freed here exactly once.
  std::free(block);
}

// C lets malloc return null for zero bytes. These wrappers must return a pointer that can be
// freed, so that null keeps meaning failure.
TEST_F(VantRuntime, ZeroByteRequestsSucceed) {
  void* p = _vant_malloc(0, 8);
  void* q = _vant_calloc(5, 0);
  EXPECT_NE(p, nullptr);
  EXPECT_NE(q, nullptr);
  std::free(p);
  std::free(q);
}

TEST_F(VantRuntime, EveryFailingAllocationOfAnOperationReturnsItsFailureValue) {
  // Fail the k-th allocation inside composite operations, for every k they
  // make: each returns NULL and the process carries on.
  vant_test::Smat A = vant_test::random_smat(30, 1, 0.2, 5);
  vant_test::Perm p = vant_test::make_perm([] {
    std::vector<int32_t> q(30);
    // 7 and 30 share no factor, so the products modulo 30 hit each index once.
    for (int i = 0; i < 30; ++i) q[i] = (i * 7) % 30;
    return q;
  }());
  int failures = 0;
  // Moves the failure point one allocation further each turn until the operation gets through; 59
  // is the last point tried.
  for (int k = 1; k < 60; ++k) {
    velquor::vant::testing::fail_allocation_after(k);
    smat* B = nullptr;
    out_of([&] { B = smat_copy_permute(A.get(), p.get()); });
    // Zero switches the injected failure off before the checks below, which allocate memory
    // themselves.
    velquor::vant::testing::fail_allocation_after(0);
    if (B == nullptr) {
      ++failures;
    } else {
      EXPECT_EQ(vant_test::dense(B).size(), 30u);
      smat_free(B);
      break;  // k beyond the operation's allocations
    }
  }
  // At least four different failure points must have been reached, so a loop that succeeds at once
  // does not pass.
  EXPECT_GT(failures, 3);
}

TEST_F(VantRuntime, TimeSpanIsSmallAndNonNegative) {
  struct timeval t;
  start_timing(&t);
  const double s = get_time_span(&t);
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 1.0);
  // Reading a span leaves the start time alone, so the second reading covers the first and cannot
  // be smaller.
  EXPECT_GE(get_time_span(&t), s);  // one start serves several spans
}

}  // namespace
