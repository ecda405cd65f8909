// The analysis steps on the control words (see analysis_steps.hpp).
#include "interface/analysis_steps.hpp"

namespace velquor {

// Moves the analysis state between the control words and plain records, so that the steps and size
// queries work on records alone. A step decodes options and results, runs on those copies, and has
// the results written back; the queries decode afresh on each call and change no control word. The
// control block is therefore the only state carried from one step to the next, and the ordering,
// symbolic and update-table steps build on the words left by their predecessors.
AnalysisOptions analysis_options(const ControlBlock& ctl) {
  AnalysisOptions o;
  o.kind = decode_matrix_type(comi(ctl, ci::matrix_type));
  // Only the value 1 selects symmetric storage; 0, 2 or a negative word all give false.
  o.symmetric_storage = comi(ctl, ci::symmetric_storage) == 1;
  o.ordering = comi(ctl, ci::ordering);
  o.user_perm = comi(ctl, ci::user_perm);
  o.partial_solve = comi(ctl, ci::partial_solve);
  o.threads = comi(ctl, ci::threads);
  o.matching_kind = comi(ctl, ci::matching_kind);
  o.schur_size = comi(ctl, ci::schur_size);
  o.schedule = comi(ctl, ci::schedule);
  o.mmd_delta = comi(ctl, ci::mmd_delta);
  o.maxint = comi(ctl, ci::maxint);
  o.panel_width = comi(ctl, ci::panel_width);
  return o;
}

// Loads the results of earlier steps as well, so a step that sets only some fields writes the
// others back unchanged. A field added here needs its counterpart in store_analysis_result, or
// changes to it are lost.
AnalysisResult analysis_result(const ControlBlock& ctl) {
  AnalysisResult r;
  PartitionPlan& p = r.partition;
  p.parts = comi(ctl, ci::parts);
  p.list_length = comi(ctl, ci::part_list_length);
  p.partitioned = comi(ctl, ci::partitioned);
  // The field and word names cross over here: nodes_requested pairs with partitioned_parts, while
  // nodes pairs with partition_nodes. The store below keeps the same pairing.
  p.nodes_requested = comi(ctl, ci::partitioned_parts);
  p.nodes = comi(ctl, ci::partition_nodes);
  p.mode = comi(ctl, ci::partition_mode);
  p.parallel_ordering = comi(ctl, ci::parallel_ordering);
  r.scaling = comi(ctl, ci::scaling);

  r.adjacency_length = comi(ctl, ci::adjacency_length);
  r.completed_pattern = comi(ctl, ci::completed_pattern);
  r.nsuper = comi(ctl, ci::nsuper);
  r.longest_chain = comi(ctl, ci::longest_chain);
  r.node_separators = comi(ctl, ci::node_separators_size);
  r.top_separator = comi(ctl, ci::top_separator_size);
  r.partial_count = comi(ctl, ci::partial_count);
  r.solve_count = comi(ctl, ci::partial_count_copy);
  r.largest_part = comi(ctl, ci::largest_part);
  r.lindx_length = get_j8(ctl, ci::lindx_length);
  r.count_l_step1 = get_j8(ctl, ci::count_l_step1);

  r.count_l = get_j8(ctl, ci::count_l);
  r.count_u = get_j8(ctl, ci::count_u);
  r.part_max_l = comi(ctl, ci::part_max_l);
  r.part_max_u = comi(ctl, ci::part_max_u);
  r.temp_length = comi(ctl, ci::temp_length);
  r.nmod_done = comi(ctl, ci::nmod_done);
  r.longest_column = comi(ctl, ci::longest_column);
  r.operation_count = comr(ctl, cr::operation_count);

  r.update_list_length = comi(ctl, ci::update_list_length);
  r.update_list2_length = comi(ctl, ci::update_list2_length);
  r.separator_count = comi(ctl, ci::separator_count);
  r.partition_temp_start = comi(ctl, ci::partition_temp_start);
  r.update_schedule = comi(ctl, ci::update_schedule);

  r.time_adjacency = comr(ctl, cr::time_adjacency);
  r.time_ordering = comr(ctl, cr::time_ordering);
  r.time_symbolic = comr(ctl, cr::time_symbolic);
  return r;
}

// The inverse of analysis_result, word for word. Storing a field that is not loaded there would
// overwrite its control word with whatever the fresh record held.
void store_analysis_result(ControlBlock& ctl, const AnalysisResult& r) {
  const PartitionPlan& p = r.partition;
  comi(ctl, ci::parts) = p.parts;
  comi(ctl, ci::part_list_length) = p.list_length;
  comi(ctl, ci::partitioned) = p.partitioned;
  comi(ctl, ci::partitioned_parts) = p.nodes_requested;
  comi(ctl, ci::partition_nodes) = p.nodes;
  comi(ctl, ci::partition_mode) = p.mode;
  comi(ctl, ci::parallel_ordering) = p.parallel_ordering;
  comi(ctl, ci::scaling) = r.scaling;

  comi(ctl, ci::adjacency_length) = r.adjacency_length;
  comi(ctl, ci::completed_pattern) = r.completed_pattern;
  comi(ctl, ci::nsuper) = r.nsuper;
  comi(ctl, ci::longest_chain) = r.longest_chain;
  comi(ctl, ci::node_separators_size) = r.node_separators;
  comi(ctl, ci::top_separator_size) = r.top_separator;
  comi(ctl, ci::partial_count) = r.partial_count;
  comi(ctl, ci::partial_count_copy) = r.solve_count;
  comi(ctl, ci::largest_part) = r.largest_part;
  // Counts read with get_j8 must be written with set_j8, not by assignment through comi.
  set_j8(ctl, ci::lindx_length, r.lindx_length);
  set_j8(ctl, ci::count_l_step1, r.count_l_step1);

  set_j8(ctl, ci::count_l, r.count_l);
  set_j8(ctl, ci::count_u, r.count_u);
  comi(ctl, ci::part_max_l) = r.part_max_l;
  comi(ctl, ci::part_max_u) = r.part_max_u;
  comi(ctl, ci::temp_length) = r.temp_length;
  comi(ctl, ci::nmod_done) = r.nmod_done;
  comi(ctl, ci::longest_column) = r.longest_column;
  comr(ctl, cr::operation_count) = r.operation_count;

  comi(ctl, ci::update_list_length) = r.update_list_length;
  comi(ctl, ci::update_list2_length) = r.update_list2_length;
  comi(ctl, ci::separator_count) = r.separator_count;
  comi(ctl, ci::partition_temp_start) = r.partition_temp_start;
  comi(ctl, ci::update_schedule) = r.update_schedule;

  comr(ctl, cr::time_adjacency) = r.time_adjacency;
  comr(ctl, cr::time_ordering) = r.time_ordering;
  comr(ctl, cr::time_symbolic) = r.time_symbolic;
}

namespace {

// Runs one step on the records of the control words and writes its counts
// and its step error back.
template <class Step>
std::int32_t on_control_words(ControlBlock& ctl, Step&& step) {
  // Both records are copies, so if the step throws, the control words, step_error included, keep
  // their earlier values.
  const AnalysisOptions o = analysis_options(ctl);
  AnalysisResult r = analysis_result(ctl);
  const Status st = step(o, r);
  // Stored before the status is looked at, so counts set by a failing step also reach the control
  // block.
  store_analysis_result(ctl, r);
  const std::int32_t code = step_code_of(st);
  comi(ctl, ci::step_error) = code;
  return code;
}

}  // namespace

// The lambda holds references to the arguments, which is sound because on_control_words calls it
// before returning.
std::int32_t ordering_step(ControlBlock& ctl, const OrderingArrays& a, NestedDissectionFn nd) {
  return on_control_words(ctl, [&](const AnalysisOptions& o, AnalysisResult& r) { return reorder1(o, a, r, nd); });
}

std::int32_t symbolic_step(ControlBlock& ctl, const SymbolicArrays& a) {
  return on_control_words(ctl, [&](const AnalysisOptions& o, AnalysisResult& r) { return reorder2(o, a, r); });
}

// Does not go through on_control_words: the status is only returned and step_error keeps the code
// of an earlier step, so callers must check the return value.
std::int32_t update_tables_step(ControlBlock& ctl, const UpdateStructure& s, std::int64_t* loc_int2) {
  const AnalysisOptions o = analysis_options(ctl);
  AnalysisResult r = analysis_result(ctl);
  const Status st = build_update_tables(o, s, loc_int2, r);
  store_analysis_result(ctl, r);
  // The layout depends on the counts just built, so it is done only on success; after a failure
  // the counts are stored but no places are laid out.
  if (st == Status::ok) {
    AreaCursor up(&ctl);
    lay_out_up_uplen(o, r, up);
  }
  return step_code_of(st);
}

// Needs only the partition part of the results, so it can be asked once those words are set.
ScheduleChoice schedule_choice(const ControlBlock& ctl) {
  return schedule_choice(analysis_options(ctl), analysis_result(ctl).partition);
}

UpdateWorkLayout update_work_layout(const ControlBlock& ctl) {
  return update_work_layout(analysis_options(ctl), analysis_result(ctl));
}

i64 update_pointer_count(const ControlBlock& ctl) {
  return update_pointer_count(analysis_options(ctl), analysis_result(ctl));
}

i64 up_uplen_words(const ControlBlock& ctl) { return up_uplen_words(analysis_options(ctl), analysis_result(ctl)); }

// Call after update_tables_step has succeeded, since the target places are looked up in the
// control block. All three targets lie inside the one up_uplen buffer, which the caller provides.
void move_update_tables(const ControlBlock& ctl, const std::int64_t* loc_int2, std::int64_t* up_uplen) {
  UpUplenPlaces to;
  // Positions count from 1 in 8-byte words: position 1 is the start of the buffer and position 5
  // is up_uplen + 4. The other two places are viewed as 4-byte integers.
  to.lists = up_uplen + (position(ctl, Arr::up_list1) - 1);
  to.slotbeg = area_array<i32>(ctl, up_uplen, Arr::up_slotbeg);
  to.pointers = area_array<i32>(ctl, up_uplen, Arr::up_last);
  move_update_tables(analysis_options(ctl), analysis_result(ctl), loc_int2, to);
}

// Keeps the raw matrix type next to its decoded kind, so both come from the same word.
StoredAnalysis stored_analysis(const ControlBlock& ctl) {
  StoredAnalysis a;
  a.matrix_type = comi(ctl, ci::matrix_type);
  a.kind = decode_matrix_type(a.matrix_type);
  a.n = comi(ctl, ci::n);
  a.nsuper = comi(ctl, ci::nsuper);
  a.schur_size = comi(ctl, ci::schur_size);
  a.schur_entries = comi(ctl, ci::schur_entries);
  a.matching_kind = comi(ctl, ci::matching_kind);
  // Zero and negative words both mean not scaled.
  a.scaled = comi(ctl, ci::scaling) > 0;
  a.max_fac_store = comi(ctl, ci::max_fac_store);
  return a;
}

// Here n and nnz come from the caller; neither is taken from the control words by this wrapper.
AnalysisDims analysis_dims(const ControlBlock& ctl, i64 n, i64 nnz) {
  return analysis_dims(analysis_options(ctl), analysis_result(ctl), n, nnz);
}

}  // namespace velquor
