// The analysis records and the control words: every field is decoded from
// its own word, and writing the records back changes no word.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analysis/analysis_records.hpp"
#include "common/control_words.hpp"
#include "interface/analysis_steps.hpp"

namespace {

using velquor::AnalysisOptions;
using velquor::AnalysisResult;
using velquor::ControlBlock;
using velquor::i32;
using velquor::i64;
namespace ci = velquor::ci;
namespace cr = velquor::cr;

// A block whose every word differs from every other.
ControlBlock distinct_block() {
  // Value-initialised, so members the loops don't fill are zero. The three ranges don't overlap:
  // comi runs from 1000 to 3793, comr from 0.5 to 62.25 and the offsets from 100000 to 101089, so
  // a value read from a wrong word or array can't match by chance.
  ControlBlock c{};
  for (int k = 0; k < 400; ++k) c.comi[k] = 1000 + 7 * k;
  for (int k = 0; k < 20; ++k) c.comr[k] = 0.5 + 3.25 * k;
  for (int k = 0; k < 100; ++k) c.workspace_offsets[k] = 100000 + 11 * k;
  return c;
}

TEST(AnalysisRecords, EachIntegerFieldIsDecodedFromItsOwnWord) {
  const ControlBlock c = distinct_block();
  const AnalysisOptions o = velquor::analysis_options(c);
  const AnalysisResult r = velquor::analysis_result(c);
  // Pairs a control word with the field that should have been decoded from it. The field is held
  // as i32, so the 64-bit counts and the doubles are compared separately after the loop.
  struct Case {
    int word;
    i32 field;
  };
  const Case cases[] = {
      {ci::ordering, o.ordering},
      {ci::user_perm, o.user_perm},
      {ci::partial_solve, o.partial_solve},
      {ci::threads, o.threads},
      {ci::matching_kind, o.matching_kind},
      {ci::schur_size, o.schur_size},
      {ci::schedule, o.schedule},
      {ci::mmd_delta, o.mmd_delta},
      {ci::maxint, o.maxint},
      {ci::panel_width, o.panel_width},
      {ci::parts, r.partition.parts},
      {ci::part_list_length, r.partition.list_length},
      {ci::partitioned, r.partition.partitioned},
      {ci::partitioned_parts, r.partition.nodes_requested},
      {ci::partition_nodes, r.partition.nodes},
      {ci::partition_mode, r.partition.mode},
      {ci::parallel_ordering, r.partition.parallel_ordering},
      {ci::scaling, r.scaling},
      {ci::adjacency_length, r.adjacency_length},
      {ci::completed_pattern, r.completed_pattern},
      {ci::nsuper, r.nsuper},
      {ci::longest_chain, r.longest_chain},
      {ci::node_separators_size, r.node_separators},
      {ci::top_separator_size, r.top_separator},
      {ci::partial_count, r.partial_count},
      {ci::partial_count_copy, r.solve_count},
      {ci::largest_part, r.largest_part},
      {ci::part_max_l, r.part_max_l},
      {ci::part_max_u, r.part_max_u},
      {ci::temp_length, r.temp_length},
      {ci::nmod_done, r.nmod_done},
      {ci::longest_column, r.longest_column},
      {ci::update_list_length, r.update_list_length},
      {ci::update_list2_length, r.update_list2_length},
      {ci::separator_count, r.separator_count},
      {ci::partition_temp_start, r.partition_temp_start},
      {ci::update_schedule, r.update_schedule},
  };
  // One assertion serves the whole table, so the message carries the word number to tell which row
  // failed.
  for (const Case& k : cases) EXPECT_EQ(k.field, velquor::comi(c, k.word)) << "control word " << k.word;
  // A 64-bit count spans two neighbouring control words. Their values differ here, so swapped
  // halves would change the result.
  EXPECT_EQ(r.lindx_length, velquor::get_j8(c, ci::lindx_length));
  EXPECT_EQ(r.count_l_step1, velquor::get_j8(c, ci::count_l_step1));
  EXPECT_EQ(r.count_l, velquor::get_j8(c, ci::count_l));
  EXPECT_EQ(r.count_u, velquor::get_j8(c, ci::count_u));
  // Exact comparison of doubles is fine: the values are multiples of 0.25, which binary holds
  // exactly, and they should be copied, not computed.
  EXPECT_EQ(r.operation_count, velquor::comr(c, cr::operation_count));
  EXPECT_EQ(r.time_adjacency, velquor::comr(c, cr::time_adjacency));
  EXPECT_EQ(r.time_ordering, velquor::comr(c, cr::time_ordering));
  EXPECT_EQ(r.time_symbolic, velquor::comr(c, cr::time_symbolic));
  EXPECT_EQ(o.kind.type, velquor::comi(c, ci::matrix_type));
}

TEST(AnalysisRecords, WritingTheDecodedResultBackChangesNoWord) {
  const ControlBlock before = distinct_block();
  ControlBlock after = before;
  velquor::store_analysis_result(after, velquor::analysis_result(after));
  // Compares the whole block, so a stray write into comr or the workspace offsets fails too. It
  // would also hold if a field were never written, which is why two fields are changed next.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

  // A changed count reaches its own word and no other.
  AnalysisResult r = velquor::analysis_result(after);
  // No word starts out negative, so -5 is sure to show as a change.
  r.solve_count = -5;
  // 2^40 needs both halves of the pair: 256 in the high word and 0 in the low one. Both words held
  // at least 1000, so both must change.
  r.count_l = i64{1} << 40;
  velquor::store_analysis_result(after, r);
  EXPECT_EQ(velquor::comi(after, ci::partial_count_copy), -5);
  EXPECT_EQ(velquor::comi(after, ci::partial_count), velquor::comi(before, ci::partial_count));
  EXPECT_EQ(velquor::get_j8(after, ci::count_l), i64{1} << 40);
  EXPECT_EQ(velquor::get_j8(after, ci::count_u), velquor::get_j8(before, ci::count_u));
  int changed = 0;
  // Each differing word adds 1: one for solve_count and two for count_l.
  for (int k = 0; k < 400; ++k) changed += after.comi[k] != before.comi[k];
  EXPECT_EQ(changed, 3);  // word 81 and the pair 91-92
}

}  // namespace
