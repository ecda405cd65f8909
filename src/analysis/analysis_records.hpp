// The typed records of an analysis: what it is asked for, and what its
// steps find.  The interface decodes both from the call's control words
// before a step and writes the result back after it (see
// interface/analysis_steps.hpp); the steps themselves read and write only
// these records and the arrays they are given.
#pragma once

#include <algorithm>

#include "common/index_types.hpp"
#include "common/matrix_kind.hpp"

namespace velquor {

/// The options an analysis reads.  Counts keep the caller's value as given;
/// each step applies its own bounds (team(), schur_block()).
struct AnalysisOptions {
  MatrixKind kind{};              ///< of the analysed matrix type
  bool symmetric_storage = false; ///< upper triangle stored
  i32 ordering = 2;               ///< iparam(2): 0 minimum degree, 1 its parallel form, 2 nested dissection
  i32 user_perm = 0;              ///< iparam(5): >= 1 the caller's ordering
  i32 partial_solve = 0;          ///< iparam(31): marked unknowns in perm
  i32 threads = 1;                ///< iparam(3)
  i32 matching_kind = 0;          ///< iparam(13)
  i32 schur_size = 0;             ///< iparam(38)
  i32 schedule = 0;               ///< iparam(24): the parallel update schedule asked for
  i32 mmd_delta = 0;              ///< multiple-elimination slack of minimum degree
  i32 maxint = 0;                 ///< the largest integer minimum degree may use
  i32 panel_width = 0;            ///< largest supernode

  /// Threads of a team, at least one.
  i32 team() const { return std::max<i32>(threads, 1); }
  /// The Schur block of an analysis of order n: the size asked for when it
  /// is in 1..n, else none.
  i32 schur_block(i32 n) const { return schur_size >= 1 && schur_size <= n ? schur_size : 0; }
};

/// The split of the unknowns into leaf domains and nodes.  The driver sets
/// the parts asked for, the matching stage and the ordering revise the plan
/// to what they could form, and the later steps lay their tables out by it.
struct PartitionPlan {
  i32 parts = 1;              ///< leaf domains
  i32 list_length = 0;        ///< entries of the domain list
  i32 partitioned = 0;        ///< iparam(51), cleared when the ordering cannot serve it
  i32 nodes_requested = 1;    ///< iparam(52)
  i32 nodes = 1;              ///< the nodes of the partitioned mode formed
  i32 mode = 0;               ///< the partitioned mode in force (2: node groups)
  i32 parallel_ordering = 0;  ///< iparam(28)
};

/// The counts and times the analysis steps produce.  Each step reads the
/// counts of the steps before it from here and adds its own.
struct AnalysisResult {
  PartitionPlan partition;
  i32 scaling = 0;            ///< nonzero: the factorizations assemble with the scale factors


  // Step 1: graph, ordering, supernodes.
  i32 adjacency_length = 0;   ///< entries of the adjacency graph
  i32 completed_pattern = 0;  ///< 1: the graph was built on a completed pattern
  i32 nsuper = 0;
  i32 longest_chain = 0;
  i32 node_separators = 0;    ///< partitioned mode: separator unknowns of the nodes
  i32 top_separator = 0;      ///< partitioned mode: unknowns of the top separator
  i32 partial_count = 0;      ///< unknowns of the partial-solve block (n without one)
  i32 solve_count = 0;        ///< unknowns the solve runs over
  i32 largest_part = 0;       ///< largest part of the domain table, in supernodes
  i64 lindx_length = 0;
  i64 count_l_step1 = 0;      ///< entries of L from the column counts

  // Step 2: symbolic factorization.
  i64 count_l = 0;
  i64 count_u = 0;
  i32 part_max_l = 0;
  i32 part_max_u = 0;
  i32 temp_length = 0;        ///< size of the update buffer
  i32 nmod_done = 0;          ///< 1: the update counts are built
  i32 longest_column = 0;
  double operation_count = 0.0;

  // Step 3: parallel update tables.
  i32 update_list_length = 0;
  i32 update_list2_length = 0;
  i32 separator_count = 0;
  i32 partition_temp_start = 0;
  i32 update_schedule = 0;

  // Step times in seconds.
  double time_adjacency = 0.0;
  double time_ordering = 0.0;
  double time_symbolic = 0.0;
};

}  // namespace velquor
