// The statistics block, driven directly with a hand-filled control block and
// a fixed clock, against its exact lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/control_words.hpp"
#include "interface/params.hpp"
#include "interface/statistics.hpp"

namespace {

using velquor::comi;
using velquor::comr;
namespace ci = velquor::ci;
namespace cr = velquor::cr;

// std::getline drops the newline that ends a line but keeps blank lines as empty strings, so
// "a\n\nb\n" becomes {"a", "", "b"}. Empty output gives an empty vector. A missing newline at the
// very end goes unnoticed here, since "b" and "b\n" split alike.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

/// A handle whose control block describes a finished analysis of a 4 x 4
/// matrix with 7 stored entries (ordering 2, four threads), ready for the
/// statistics of the call.
class Statistics : public testing::Test {
 public:
  void SetUp() override { reset(); }

  // Rebuilds the starting state, also in the middle of a test. The pointers must be set again
  // after slots and args are cleared, because both refer to members of this same fixture. ia is
  // left alone, so a test that changed it would have to restore it.
  void reset() {
    block = velquor::ControlBlock{};
    slots = {};
    iparam = {};
    n = 4;
    args = velquor::SolverArgs{};
    st = velquor::CallState{};
    slots[velquor::slot::basic] = &block;
    args.handle = slots.data();
    // The call sees n through this pointer, so a test can assign n after reset() and the new value
    // still reaches it.
    args.n = &n;
    args.ia = ia.data();
    args.iparam = iparam.data();
    st.message_level = 1;
    st.nb = 1;
    comi(block, ci::n) = 4;
    comi(block, ci::matrix_type) = -2;
    comi(block, ci::ordering) = 2;
    comi(block, ci::threads) = 4;
    comi(block, ci::panel_width) = 80;
    comi(block, ci::partitioned_parts) = 1;
    comi(block, ci::max_fac_store) = 3;
    comi(block, ci::nsuper) = 3;
    comi(block, ci::longest_chain) = 2;
    // Printed as the "number of nodes in solve" line, or as the "(compressed)" variant when the
    // partial solve setting asks for it.
    comi(block, 81) = 4;  // unknowns in the solve
    velquor::set_j8(block, ci::count_l, 8);
    velquor::set_j8(block, ci::count_u, 8);
    comr(block, velquor::cr::operation_count) = 0.25;  // Gflop of the factorization
    // On entry this slot holds the clock reading at which the call began. statistics_at replaces
    // it with the elapsed time: 101.0 - 99.0 leaves 2.0. A second run without restoring 99.0 would
    // therefore start from a duration instead of a clock reading.
    comr(block, velquor::cr::call_time) = 99.0;
    comr(block, velquor::cr::call_start) = 100.5;  // the last step ended here
  }

  // The default clock lies 2.0 s after the start of the call and 0.5 s after the end of its last
  // step. The output is taken from stdout, and the capture must be ended by GetCapturedStdout
  // before another one starts, as googletest allows one at a time.
  std::vector<std::string> run(double now = 101.0) {
    testing::internal::CaptureStdout();
    velquor::statistics_at(velquor::Handle(slots.data()), args, st, now);
    return split_lines(testing::internal::GetCapturedStdout());
  }

  // Steps are numbered from 1: the flag array is shifted by one, while comr takes the step number
  // itself. The flag makes the time line appear and adds the time to the printed sum; a time
  // stored without its flag does neither, as the kept factorization time in the solve test shows.
  void step_ran(int k, double seconds) {
    st.step_flags[k - 1] = 1;
    comr(block, k) = seconds;
  }

  // These members are public because the setup lambdas in LinesChosenBySettings reach them through
  // a Statistics reference, which protected access from the derived test class would not permit.
  velquor::ControlBlock block{};
  std::array<void*, 64> slots{};
  std::array<int, 64> iparam{};
  // One-based row pointers for four rows: the last entry minus the first, 8 - 1, gives the 7
  // stored entries, and 7 of 16 positions gives the printed 43.750000 percent.
  std::array<int, 5> ia{1, 3, 5, 7, 8};
  int n = 4;
  velquor::SolverArgs args{};
  velquor::CallState st{};
};

TEST_F(Statistics, AnalysisPhaseGoldenBlock) {
  st.phase = 11;
  // Gives 0.5, 0.25, 0.125 and 0.0625 s. Powers of two are exact in binary, so the sums and
  // differences below can be compared with EXPECT_EQ without a tolerance.
  for (int k : {1, 2, 3, 4}) step_ran(k, 1.0 / (1 << k));
  // Only the flag is set, because the time on the malloc line is worked out by the call: 101.0 -
  // 100.5 = 0.5. With it the steps add up to 1.4375, which leaves 2.0 - 1.4375 = 0.5625 on the
  // total line.
  st.step_flags[8] = 1;  // the analysis accounts the time outside its steps
  const std::vector<std::string> expected = {
      "",
      "================  VELQUOR: solving a symmetric indef.  system  ================",
      "",
      "",
      "Summary VELQUOR 5.0.0: ( reorder to reorder )",
      "=======================",
      "",
      "Times:",
      "======",
      "",
      "      Time fulladj: 0.500000 s",
      "      Time reorder: 0.250000 s",
      "      Time symbfct: 0.125000 s",
      "      Time parlist: 0.062500 s",
      "      Time malloc : 0.500000 s",
      "      Time total  : 2.000000 s total - sum: 0.562500 s",
      "",
      "Statistics:",
      "===========",
      " < Parallel Direct Factorization with #cores: >              4",
      " <                                and #nodes: >              1",
      " < Numerical Factorization with BLAS3 and O(n) synchronization >",
      "",
      " < Linear system Ax = b>",
      "             #equations:                                     4",
      "             #non-zeros in A:                                7",
      "             non-zeros in A (%):                             43.750000",
      "             #right-hand sides:                              1",
      "",
      "< Factors L and U >",
      "             #columns for each panel:                        80",
      "             # of independent subgraphs:                     0",
      " < preprocessing with state of the art partitioning metis>",
      "             #supernodes:                                    3",
      "             size of largest supernode:                      2",
      "             number of nonzeros in L                         8",
      "             number of nonzeros in U                         8",
      "             number of nonzeros in L+U                       16",
      "             number of perturbed pivots                      0",
      "             number of nodes in solve                        4",
      "             Gflop   for the numerical factorization:        0.250000",
  };
  // Compares whole vectors, so an extra, missing or moved line fails as well as a changed one.
  EXPECT_EQ(run(), expected);
  // The time since the last step (101.0 - 100.5) is added, not subtracted.
  EXPECT_EQ(comr(block, cr::time_outside_steps), 0.5);
  EXPECT_EQ(comr(block, cr::call_time), 2.0);
}

TEST_F(Statistics, SolvePhaseOnKeptFactorGoldenBlock) {
  st.phase = 33;
  comi(block, ci::matrix_type) = 11;
  comi(block, ci::sequential_kernels) = 1;
  comi(block, ci::transposed) = 1;
  comi(block, ci::ordering) = 0;
  comi(block, ci::user_perm) = 1;
  // The step flag stays clear, so no numfct line is printed and the sum holds only the 0.25 s
  // solve, leaving 1.75. The stored time still serves the rate line: 2.0 Gflop / 0.5 s = 4.0
  // Gflop/s.
  comr(block, 6) = 0.5;   // factorization time kept from the earlier call
  comr(block, velquor::cr::operation_count) = 2.0;
  comr(block, 17) = 3.5;  // norm of A
  step_ran(7, 0.25);
  // Equal to the default clock of run(), so no time lies outside the steps and the account checked
  // at the end stays at 0.0.
  comr(block, velquor::cr::call_start) = 101.0;
  st.nb = 2;
  const std::vector<std::string> expected = {
      "",
      "================  VELQUOR: solving a real nonsymmetric system  ================",
      "",
      "",
      "Summary VELQUOR 5.0.0: ( solve to solve )",
      "=======================",
      "",
      "Times:",
      "======",
      "",
      "      Time solve  : 0.250000 s",
      "      Time total  : 2.000000 s total - sum: 1.750000 s",
      "",
      "Statistics:",
      "===========",
      " < Parallel Direct Factorization with #cores: >              4",
      " <                                and #nodes: >              1",
      " < Numerical Factorization with Level-3 BLAS performance >",
      "",
      " < Linear system Ax = b> <transpose>",
      "             #equations:                                     4",
      "             #non-zeros in A:                                7",
      "             non-zeros in A (%):                             43.750000",
      "             #right-hand sides:                              2",
      "",
      "< Factors L and U >",
      "< preprocessing with multiple minimum degree, tree height >",
      "< reduction for efficient parallel factorization >",
      "             #columns for each panel:                        80",
      "             # of independent subgraphs:                     0",
      " < preprocessing with input permutation >",
      "             #supernodes:                                    3",
      "             size of largest supernode:                      2",
      "             number of nonzeros in L                         8",
      "             number of nonzeros in U                         8",
      "             number of nonzeros in L+U                       16",
      "             number of perturbed pivots                      0",
      "             number of nodes in solve                        4",
      "             Gflop   for the numerical factorization:        2.000000",
      "             Gflop/s for the numerical factorization:        4.000000",
      "             ||A||                                          3.500000",
  };
  EXPECT_EQ(run(), expected);
  EXPECT_EQ(comr(block, cr::time_outside_steps), 0.0);
}

/// Lines that depend on one setting each: every line of `present` appears in
/// order, none of `absent` appears.
TEST_F(Statistics, LinesChosenBySettings) {
  struct Case {
    const char* what;
    std::function<void(Statistics&)> setup;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"CG/CGS solve with a failed iteration",
       [](Statistics& t) {
         t.st.phase = 23;
         comi(t.block, ci::cgs_selector) = 1;
         // The three steps add up to 0.875 s, hence 2.0 - 0.875 = 1.125 on the total line. The 0.5
         // s since the last step is not part of that sum, as the flag at index 8 is not set.
         t.step_ran(6, 0.5);
         t.step_ran(7, 0.25);
         t.step_ran(8, 0.125);
         // The ipm constants count from 1, so the zero-based array needs the - 1. The negative
         // count is expected in the output with its sign.
         t.iparam[velquor::ipm::cgs_iterations - 1] = -3;
       },
       {"Summary VELQUOR 5.0.0: ( factorize to solve )", "      Time numfct : 0.500000 s",
        "      Time solve  : 0.250000 s", "      cgs    : 0.125000 s cgx iterations -3",
        "      Time total  : 2.000000 s total - sum: 1.125000 s", " < Hybrid Solver VELQUOR with CGS/CG Iteration >"},
       {" < Numerical Factorization with BLAS3 and O(n) synchronization >"}},
      {"single precision, Schur block and compact partial solve",
       [](Statistics& t) {
         t.st.phase = 13;
         comi(t.block, ci::single_precision) = 1;
         comi(t.block, ci::schur_size) = 2;
         t.iparam[velquor::ipm::partial_solve - 1] = 2;
       },
       {"Summary VELQUOR 5.0.0: ( reorder to solve )", " < Using VELQUOR in 32-bit for factorization/solve >",
        "< Using schur-complement factorization and #nodes: >         2",
        "             number of (compressed) nodes in solve           4"},
       {"             number of nodes in solve                        4"}},
      {"distributed-memory statistics",
       [](Statistics& t) {
         t.st.phase = 12;
         comi(t.block, ci::partitioned) = 1;
         // The two counts differ so that swapped separator lines would be noticed.
         comi(t.block, 55) = 5;
         comi(t.block, 56) = 6;
       },
       {"Statistics (Distributed-Memory Version):", "             number of local separator nodes                 5",
        "             number of global separator nodes                6"},
       {"Statistics:"}},
      {"constrained minimum degree ordering the separator nodes",
       [](Statistics& t) {
         t.st.phase = 11;
         comi(t.block, ci::ordering) = 1;
         comi(t.block, ci::separator_mmd) = 1;
       },
       {" < preprocessing with multiple minimum degree with constraints >",
        " < with multiple minimum degree on the separator nodes         >"},
       {" <   no multiple minimum degree on the separator nodes         >"}},
      {"constrained minimum degree leaving the separator nodes",
       [](Statistics& t) {
         t.st.phase = 11;
         comi(t.block, ci::ordering) = 1;
       },
       {" <   no multiple minimum degree on the separator nodes         >"},
       {" < with multiple minimum degree on the separator nodes         >"}},
      {"no step times, caller's n differs from the analysed n",
       [](Statistics& t) {
         t.st.phase = 22;
         // With 9 against the analysed 4, the entry count is expected to be 0. The ia array here
         // has only five elements, so indexing it by this n would run past its end.
         t.n = 9;  // ia belongs to another matrix: it is not read
       },
       {"      Time total  : 2.000000 s total - sum: 2.000000 s",
        "             #non-zeros in A:                                0"},
       {"             Gflop/s for the numerical factorization:        0.000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture object, so without this the settings of one case would leak into
    // the next, and the start time overwritten by the previous run would spoil the totals.
    reset();
    c.setup(*this);
    const std::vector<std::string> lines = run();
    auto from = lines.begin();
    // The search resumes just after the last match, which enforces the order but allows other
    // lines in between. After a miss the position stays where it was, so one missing line does not
    // make the later ones fail too.
    for (const std::string& want : c.present) {
      const auto it = std::find(from, lines.end(), want);
      EXPECT_NE(it, lines.end()) << "missing or out of order: [" << want << "]";
      if (it != lines.end()) from = it + 1;
    }
    // Whole lines are compared, not parts of them: "Statistics:" does not match the longer
    // distributed-memory heading.
    for (const std::string& not_wanted : c.absent)
      EXPECT_EQ(std::find(lines.begin(), lines.end(), not_wanted), lines.end()) << "unexpected: [" << not_wanted << "]";
  }
}

TEST_F(Statistics, ReleaseSummaryNamesTheReleasedMatrix) {
  struct Case {
    int matrix_number, reported, error;
    std::string line;
  };
  const Case cases[] = {
      {2, 2, 0, " L&U for matrix number 2 deleted"},
      // A rejected release (matrix number out of range) deleted nothing,
      // whatever an earlier release left in the control block.
      {5, 2, -1, " cleaned memory, deleted number of L&U-factorizations: 0"},
  };
  for (const Case& c : cases) {
    st.phase = 0;
    st.matrix_number = c.matrix_number;
    st.error = c.error;
    // Puts the same number 2 in the control block for both cases, so only the error decides the
    // wording: with 0 the line names matrix 2, with -1 it reports 0 deletions.
    comi(block, ci::maxint) = c.reported;
    step_ran(7, 0.25);  // not printed by a release
    const std::vector<std::string> expected = {
        "",
        "================  VELQUOR: solving a symmetric indef.  system  ================",
        "",
        "",
        "Summary VELQUOR 5.0.0: ( clean )",
        "=======================",
        "",
        c.line,
        "",
    };
    // The previous pass left an elapsed time here, and this loop does not call reset().
    comr(block, velquor::cr::call_time) = 99.0;
    EXPECT_EQ(run(), expected);
  }
}

TEST_F(Statistics, SilentCallStillClosesTheTimeAccounts) {
  st.phase = 22;
  st.message_level = 0;
  comr(block, cr::time_outside_steps) = 0.25;
  // With no output at all the vector is empty; even a single blank line would add an element.
  EXPECT_TRUE(run(101.5).empty());
  // The new time is added to what the account already holds: 0.25 + (101.5 - 100.5) = 1.25. The
  // call time becomes 101.5 - 99.0 = 2.5.
  EXPECT_EQ(comr(block, cr::time_outside_steps), 1.25);
  EXPECT_EQ(comr(block, cr::call_time), 2.5);
}

TEST(StatisticsLineWriters, FormatRecordIsTrimmedAndFilled) {
  std::string record = "value %d and %d";
  // Pads the record with blanks to the full length that is passed along. The expected text has
  // none of them before the newline, so trailing blanks must be cut before the line is written.
  record.resize(80, ' ');
  const int length = 80, count = 2, values[2] = {3, -4};
  const double d = 1.5;
  const int i = 7;
  std::string fr = "time %f s count %d";
  fr.resize(80, ' ');
  testing::internal::CaptureStdout();
  prints_ci_(&length, record.c_str(), &count, values);
  prints_cri_(&length, fr.c_str(), &d, &i);
  newline_();
  // Checks the raw text rather than split lines, so the newlines count: one ends each record, and
  // the last comes from newline_ alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 3 and -4\ntime 1.500000 s count 7\n\n");
}

}  // namespace
