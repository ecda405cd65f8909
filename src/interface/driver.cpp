#include "interface/driver.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <vector>

#include "analysis/update_tables.hpp"
#include "factor_real/dispatch.hpp"
#include "common/csr_check.hpp"
#include "interface/analysis_steps.hpp"
#include "common/lines.hpp"
#include "common/matrix_kind.hpp"
#include "common/memory.hpp"
#include "common/threads.hpp"
#include "interface/check_input.hpp"
#include "interface/errors.hpp"
#include "interface/factor_top.hpp"
#include "interface/pattern_guard.hpp"
#include "interface/refinement.hpp"
#include "interface/solve_policy.hpp"
#include "common/solve_arrays.hpp"
#include "interface/step_codes.hpp"
#include "interface/init.hpp"
#include "interface/params.hpp"
#include "interface/status_map.hpp"
#include "interface/step_driver.hpp"
#include "analysis/analysis_layout.hpp"
#include "schedule/crew.hpp"
#include "interface/matching_slots.hpp"
#include "analysis/ordering_driver.hpp"

namespace velquor {

Crew* handle_crew(Handle h) {
  if (h[slot::crew] == nullptr) h[slot::crew] = new (std::nothrow) Crew();
  return h.area<Crew>(slot::crew);
}

namespace {

bool is_analysis_phase(std::int32_t p) { return p == 11 || p == 12 || p == 13; }
bool is_numerical_phase(std::int32_t p) {
  return p == 12 || p == 13 || p == 22 || p == 23 || p == 33;
}
bool ends_in_3(std::int32_t p) { return p == 13 || p == 23 || p == 33; }

}  // namespace

void DriverCall::release_factor(std::int32_t m) {
  std::int64_t* rec = h_.fact_record(m);
  void* p = reinterpret_cast<void*>(rec[fact::values]);
  if (reinterpret_cast<std::intptr_t>(p) != unallocated_mark) release_area(p);
  rec[fact::values] = 0;
}

void DriverCall::release_all_factors() {
  // Every record of the table, whatever max_fac_store the calls brought.
  const std::int32_t count = h_.fact_records();
  for (std::int32_t m = 1; m <= count; ++m) release_factor(m);
}

/// Gives the factor table room for `records` records: the records it holds
/// are kept, the new ones are empty.  False (with the memory error of
/// FACT_ADR) when the larger table cannot be allocated; the old one stays.
bool DriverCall::grow_fact_table(std::int32_t records) {
  const std::int32_t held = h_.fact_records();
  if (records <= held) return true;
  const std::int64_t bytes = 48 * static_cast<std::int64_t>(records);
  st_.request_bytes = bytes;
  void* p = allocate_area(bytes);
  if (p == nullptr) {
    fail(static_cast<std::int32_t>(Area::fact_adr), -2);
    return false;
  }
  auto* table = static_cast<std::int64_t*>(p);
  std::copy_n(h_.fact_table(), static_cast<std::size_t>(held) * fact::words, table);
  for (std::int32_t m = held + 1; m <= records; ++m) clean_fact(table + static_cast<std::int64_t>(m - 1) * fact::words);
  release_slot(slot::fact_adr);
  h_[slot::fact_adr] = p;
  comi(*h_.control(), ci::fact_records) = records;
  return true;
}

void DriverCall::release_handle() {
  // Whatever the iterative mode kept in the handle goes too (a handle may
  // change modes between its calls).
  release_iterative_state(h_);
  release_all_factors();
  release_work_slots();
  release_slot(slot::fact_adr);
  release_slot(slot::basic);
  delete h_.area<Crew>(slot::crew);
  h_[slot::crew] = nullptr;
  h_.counter() = 0;
  // The handle held the largest blocks of the process: give the pages the
  // heap keeps for them back to the system.
  return_free_heap();
}

void DriverCall::release() {
  if (!h_.fresh()) release_handle();
}

void DriverCall::release_work_slots() {
  release_slot(slot::passthrough);
  if (h_[slot::padded_2x2] != nullptr) {
    release_padded_matrix(h_[slot::padded_2x2]);
    h_[slot::padded_2x2] = nullptr;
  }
  for (int s = slot::scale_factors; s >= slot::struc_s0; --s) release_slot(s);
  offset(*h_.control(), wo::work_r0_allocated) = unallocated_mark;
}

StepArgs DriverCall::step_args(std::int32_t phase, std::int32_t step) {
  ControlBlock& c = *h_.control();
  StepArgs s;
  s.phase = phase;
  s.n = &st_.n;
  s.matrix_number = st_.matrix_number;
  s.a = mat_a_;
  s.ia = mat_ia_;
  s.ja = mat_ja_;
  s.perm = a_.perm;
  s.nb = st_.nb;
  s.ctl = &c;
  if (h_.has_record(st_.matrix_number) && st_.matrix_number <= comi(c, ci::max_fac_store)) {
    s.fact_record = h_.fact_record(st_.matrix_number);
    s.factor_values = reinterpret_cast<double*>(s.fact_record[fact::values]);
    s.own_pivots = own_pivots(c, s.fact_record, st_.matrix_number);
  }
  s.areas.struc_s0 = h_.area<std::int64_t>(slot::struc_s0);
  s.areas.struc_s1 = h_.area<std::int64_t>(slot::struc_s1);
  s.areas.struc_s2 = h_.area<std::int64_t>(slot::struc_s2);
  s.areas.struc_fi = h_.area<std::int64_t>(slot::struc_fi);
  s.areas.work_i0 = h_.area<std::int64_t>(slot::work_i0);
  s.areas.work_r0 = h_.area<std::int64_t>(slot::work_r0);
  s.areas.cgs_arr = h_.area<std::int64_t>(slot::cgs_arr);
  s.areas.up_uplen = h_.area<std::int64_t>(slot::up_uplen);
  s.areas.loc_int2 = loc_int2_;
  s.match_perm = h_.area<std::int32_t>(slot::match_perm);
  s.scale_factors = h_.area<double>(slot::scale_factors);
  s.step_flags = st_.step_flags;
  s.b = a_.b;
  s.x = a_.x;
  s.step = step;
  s.iparam = a_.iparam;
  // The phases that factorize or solve get the handle's crew (its threads
  // start at the first job that shares its work).
  if (phase == 12 || phase == 22 || phase % 10 == 3) s.crew = handle_crew(h_);
  return s;
}

Status DriverCall::call_step(std::int32_t phase, std::int32_t step) {
  StepArgs s = step_args(phase, step);
  return run_step(s);
}

/// Switches the steps to the padded 2x2 matrix of slot 15 when one is in
/// use; with load_values the caller's values are copied into it first and
/// the input check runs again on its pattern.
bool DriverCall::use_padded_matrix(bool load_values) {
  const PaddedView pv = padded_matrix_view(h_);
  if (!pv) return true;
  ControlBlock& c = *h_.control();
  if (load_values) load_padded_values(h_, a_.a);
  mat_a_ = pv.a;
  mat_ia_ = pv.ia;
  mat_ja_ = pv.ja;
  comi(c, ci::nnz) = static_cast<std::int32_t>(pv.nnz);
  if (is_analysis_phase(st_.phase)) {
    // The later phases are given the caller's matrix: keep its entry count
    // as the one they must match.
    const std::int32_t caller_nnz = comi(c, ci::analysed_nnz);
    CheckArgs ca{st_.max_fac_store, st_.matrix_number, st_.matrix_type, st_.phase, st_.n, st_.nb,
                 pv.nnz, *a_.message_level, a_.iparam, pv.ia, pv.ja};
    const std::int32_t code = check_input(h_, ca, st_);
    comi(c, ci::analysed_nnz) = caller_nnz;
    if (code != 0) {
      fail(code, -1);
      return false;
    }
  }
  return true;
}

bool DriverCall::analysis() {
  // An analysis too small to share runs on the calling thread: no region,
  // BLAS on one thread (the structure still follows T).
  const double analysis_time = analysis_ns(st_.n, st_.nnz);
  const int caller_threads = call_threads();
  const bool shared = team_for_work(analysis_time / analysis_share_factor, caller_threads) > 1;
  const ThreadScope stage(shared ? team_for_work(analysis_time, caller_threads) : 1);
  // LOC_INT2 is given back on every way out of the analysis (on success
  // once its tables are in UP_UPLEN).
  struct LocInt2Release {
    DriverCall& call;
    ~LocInt2Release() { call.release_loc_int2(); }
  } loc_int2_release{*this};

  plan_analysis_parts();
  MatchingStageResult matching;
  if (!match_and_scale(matching)) return false;
  // With a padded 2x2 matrix the analysis continues on it.
  if (!use_padded_matrix(st_.phase == 12 || st_.phase == 13)) return false;
  const std::int64_t nnz = comi(*h_.control(), ci::nnz);
  if (!allocate_ordering_areas(st_.n, nnz, matching.domain_bounds)) return false;
  FinalAreaSizes fz;
  if (!symbolic_analysis(nnz, fz)) return false;
  if (!keep_analysis(fz.struc_fi)) return false;
  estimate_numerical_storage();
  // An analysis large enough to share its work leads to a factorization
  // that shares its own: the helper threads it will take start now, so
  // that they run by the time its first job opens.
  if (shared) start_factor_helpers(caller_threads);
  return true;
}

void DriverCall::plan_analysis_parts() {
  // Parts of the parallel analysis: a power of two, at most n.
  ControlBlock& c = *h_.control();
  const std::int32_t T = comi(c, ci::threads);
  const std::int32_t P = comi(c, ci::partitioned_parts);
  std::int64_t pow2 = 1;
  while (pow2 < static_cast<std::int64_t>(T) * P) pow2 *= 2;
  comi(c, ci::parts) = static_cast<std::int32_t>(std::min<std::int64_t>(st_.n, pow2));
  comi(c, ci::part_list_length) = 8 * comi(c, ci::parts) < 12 ? 16 : 8 * comi(c, ci::parts) + 4;
}

MatchingStageArgs DriverCall::matching_args() {
  MatchingStageArgs ms;
  ms.n = st_.n;
  ms.nnz = st_.nnz;
  ms.matrix_type = st_.matrix_type;
  ms.max_fac_store = st_.max_fac_store;
  ms.a = a_.a;
  ms.ia = a_.ia;
  ms.ja = a_.ja;
  ms.analysis_kb = &mem_.analysis;
  ms.kept_kb = &mem_.kept;
  return ms;
}

bool DriverCall::match_and_scale(MatchingStageResult& matching) {
  // Matching and scaling (or, without them, the identity permutation and
  // unit factors of the unsymmetric types).  check_analysis_input made the
  // stage's checks of the input.
  ControlBlock& c = *h_.control();
  MatchingStageArgs ms = matching_args();
  ms.input_checked = true;
  if (matching_stage(h_, ms, st_, matching) != 0) return false;
  // The values the matching and scaling were fitted to, so that a failed
  // solve of other values can name a new analysis as its remedy.
  const bool fitted = comi(c, ci::scaling) == 1 || comi(c, ci::matching_kind) >= 1;
  const std::int64_t values = st_.nnz * decode_matrix_type(st_.matrix_type).values_per_entry();
  set_j8(c, ci::analysed_values,
         fitted && a_.a != nullptr ? static_cast<std::int64_t>(values_fingerprint(values, a_.a)) : 0);
  return true;
}

bool DriverCall::analysis_step(std::int32_t step) {
  StepArgs s = step_args(st_.phase, step);
  // Steps 2 and 3 build their arrays in STRUC_FI, where they stay.
  s.symbolic_in_final = step >= 2;
  // check_input accepted ia/ja (and use_padded_matrix the padded pattern).
  s.structure_checked = true;
  const Status status = run_step(s);
  const PublicFailure f = public_failure(status, Stage::analysis);
  if (f.error != 0) fail(f.step_code, f.error);
  return status == Status::ok;
}

bool DriverCall::symbolic_analysis(std::int64_t nnz, FinalAreaSizes& fz) {
  // Steps 2 and 3 run on a STRUC_FI allocated before step 2: the symbolic
  // step builds the row lists and its other arrays where they stay, so no
  // STRUC_S2 is needed and nothing of it is copied.
  if (!analysis_step(1)) return false;
  // The analysis areas, from 4 MiB on, take transparent huge pages, as the
  // ordering's areas (allocate_ordering_areas): in 4 KiB pages the
  // one-thread analysis of elasticity:30 took 1.3-1.5 times as long on a
  // virtual machine (TLB misses and faults of the row-list sweeps).
  const AreaPages pages = AreaPages::huge_when_large;
  fz = final_area_sizes(*h_.control(), st_.n, nnz);
  if (!allocate_slot(slot::struc_fi, fz.struc_fi * 8, Area::struc_fi, &mem_.analysis, pages)) return false;
  if (!analysis_step(2)) return false;

  if (fz.loc_int2 > 0) {
    st_.request_bytes = fz.loc_int2 * 8;
    loc_int2_ = static_cast<std::int64_t*>(allocate_area(fz.loc_int2 * 8, pages));
    if (loc_int2_ == nullptr) {
      fail(static_cast<std::int32_t>(Area::loc_int2), -2);
      return false;
    }
    mem_.analysis += kb_of(fz.loc_int2 * 8);
    st_.memory_kb += kb_of(fz.loc_int2 * 8);
  }
  return analysis_step(3);
}

bool DriverCall::keep_analysis(std::int64_t struc_fi_words) {
  ControlBlock& c = *h_.control();
  for (int s : {slot::struc_s0, slot::struc_s1, slot::struc_s2, slot::work_i0}) release_slot(s);

  if (!keep_final_structure(struc_fi_words)) return false;

  // The kernels' per-thread relind slices (behind the indmap slices at the
  // start of the work array) are touched sparsely: a thread uses the start
  // of its slice only, as many entries as the source in hand has rows.
  if (position(c, Arr::kernel_work) != unallocated_mark && position(c, Arr::kernel_work) >= 1) {
    const AnalysisDims d = analysis_dims(c, st_.n, comi(c, ci::nnz));
    const std::int64_t indmap = kernel_slices(d) * st_.n;
    std::int32_t* work = area_array<std::int32_t>(c, h_.area<std::int64_t>(slot::struc_fi), Arr::kernel_work);
    advise_sparse_use(work + indmap, kernel_slices(d) * relind_slice(d) * 4);
  }

  // The parallel update tables: UP_UPLEN of their exact size, kept with the
  // analysis; the lists come out of LOC_INT2, which is then released.
  if (loc_int2_ != nullptr &&
      comi(c, ci::update_schedule) != static_cast<std::int32_t>(UpdateSchedule::none)) {
    if (!allocate_slot(slot::up_uplen, up_uplen_words(c) * 8, Area::up_uplen, &mem_.kept)) return false;
    move_update_tables(c, loc_int2_, h_.area<std::int64_t>(slot::up_uplen));
  }
  release_loc_int2();
  // The ordering's and the symbolic steps' temporaries are gone: their
  // pages go back before the numerical phase allocates the factor.
  return_free_heap();
  return true;
}

void DriverCall::release_loc_int2() {
  void* p = loc_int2_;
  release_area(p);
  loc_int2_ = nullptr;
}

bool DriverCall::check_analysis_input() {
  // The checks of the matching stage, of the ordering areas and of the
  // ordering step that the call's input decides, in the order the analysis
  // would make them, on the control words check_input stored.
  const ControlBlock& c = *h_.control();
  if (matching_input_check(c, matching_args(), st_) != 0) {
    fail(st_.step_code, st_.error);
    return false;
  }
  const AnalysisOptions o = analysis_options(c);
  if (!analysis_counts_fit(o)) {
    fail(step_code_of(Status::count_overflow), -8);
    return false;
  }
  const Status st = caller_perm_refusal(o, st_.n, a_.perm);
  if (st == Status::ok) return true;
  const PublicFailure f = public_failure(st, Stage::analysis);
  if (f.step_code == check::caller_perm && a_.perm != nullptr) {
    // The error block names the entry of perm that is wrong.
    const std::int32_t k = first_bad_perm_position(st_.n, a_.perm);
    st_.detail[0] = k;
    st_.detail[1] = k > 0 ? a_.perm[k - 1] : 0;
  }
  fail(f.step_code, f.error);
  return false;
}

bool DriverCall::analysis_counts_fit(const AnalysisOptions& o) {
  // The lengths the analysis keeps in 4-byte words: WORK_I0 (it grows with
  // threads times parts) and the adjacency graph of step 1.  Where the
  // matching's pairing revises the part plan and may pad the pattern (the
  // symmetric indefinite types with a matching), the least they can come
  // to: the analysis checks them again once they are known.
  const ControlBlock& c = *h_.control();
  AnalysisResult r = analysis_result(c);
  if (o.kind.symmetric_indefinite() && matching_runs(o.kind, o.matching_kind)) r.partition.nodes_requested = 1;
  const AnalysisDims d = analysis_dims(o, r, st_.n, st_.nnz);
  if (work_i0_entries(d) > int32_limit) return false;
  const std::int64_t graph = o.symmetric_storage ? 2 * (st_.nnz - st_.n) : 2 * st_.nnz;
  return graph + st_.n + 1 <= int32_limit;
}

void DriverCall::start_factor_helpers(int threads) {
  ControlBlock& c = *h_.control();
  StepAreas areas;
  areas.struc_fi = h_.area<std::int64_t>(slot::struc_fi);
  areas.up_uplen = h_.area<std::int64_t>(slot::up_uplen);
  const SymbolicFactor sf = symbolic_factor(c, areas);
  // The partitioned mode runs its regions on OpenMP's threads.
  if (sf.partition.built) return;
  // The team the tree feeds on the caller's threads (at most its CPUs), as
  // the factorization will choose it.  Until its first job the helpers
  // wait as between jobs (asleep once a short spin is spent).
  const i32 team = factor_team(sf, threads);
  if (team <= 1) return;
  if (Crew* crew = handle_crew(h_)) crew->start_helpers(team - 1);
}

// STRUC_S0, WORK_I0 and STRUC_S1 of the ordering step, and the leaf
// domains the symmetric pairing formed.
bool DriverCall::allocate_ordering_areas(std::int32_t n, std::int64_t nnz,
                                         const std::vector<std::int32_t>& domain_bounds) {
  // Swept list by list by the ordering and the analysis steps: transparent
  // huge pages from 4 MiB on (in 4 KiB pages the one-thread analysis of
  // elasticity:30 took 1.3-1.5 times as long on a virtual machine).
  const AreaPages pages = AreaPages::huge_when_large;
  ControlBlock& c = *h_.control();
  const AnalysisAreaSizes sz = analysis_area_sizes(c, n, nnz);
  // WORK_I0 grows with threads times parts; its length is a 4-byte word
  // that the ordering and the entry map trust.
  if (sz.work_i0_int4 > int32_limit) {
    fail(step_code_of(Status::count_overflow), -8);
    return false;
  }
  if (!allocate_slot(slot::struc_s0, sz.struc_s0 * 8, Area::struc_s0, &mem_.analysis, pages)) return false;
  if (!allocate_slot(slot::work_i0, (sz.work_i0_int4 + 1) / 2 * 8, Area::work_i0, &mem_.analysis, pages))
    return false;
  comi(c, ci::work_i0_length) = static_cast<std::int32_t>(sz.work_i0_int4);
  if (!allocate_slot(slot::struc_s1, sz.struc_s1 * 8, Area::struc_s1, &mem_.analysis, pages)) return false;
  if (!domain_bounds.empty()) {
    // The leaf domains the symmetric pairing formed, for the ordering step:
    // placed where step 1 lays out its domain table (the same layout).
    const AnalysisDims d = analysis_dims(c, n, nnz);
    AreaCursor s0(&c);
    lay_out_struc_s0(d, s0);
    std::int32_t* ddist = area_array<std::int32_t>(c, h_.area<std::int64_t>(slot::struc_s0), Arr::ddist_s0);
    const std::size_t count =
        std::min<std::size_t>(domain_bounds.size(), static_cast<std::size_t>(d.table_len));
    std::copy_n(domain_bounds.begin(), count, ddist);
  }
  return true;
}

bool DriverCall::keep_final_structure(std::int64_t struc_fi_words) {
  // Shrink the final structure to what step 3 placed in it.
  ControlBlock& c = *h_.control();
  const std::int64_t end = offset(c, wo::struc_fi_end);
  if (end != unallocated_mark && end > 0 && end + 3 == struc_fi_words) {
    mem_.kept += kb_of(struc_fi_words * 8);  // already at its final length
  } else if (end != unallocated_mark && end > 0 && end + 3 < struc_fi_words) {
    const std::int64_t words = end + 3;
    st_.request_bytes = words * 8;
    void* p = shrink_area(h_[slot::struc_fi], words * 8);
    if (p == nullptr) {
      fail(static_cast<std::int32_t>(Area::struc_fi), -2);
      return false;
    }
    h_[slot::struc_fi] = p;
    mem_.kept += kb_of(words * 8);
  } else {
    mem_.kept += kb_of(struc_fi_words * 8);
  }
  return true;
}

void DriverCall::estimate_numerical_storage() {
  // Estimate of the numerical phase's storage: what a phase 22 of the
  // call's matrix number will allocate, counted as it counts it (the factor
  // values with the row pivots a matrix number from 2 on keeps behind them,
  // then WORK_R0).
  ControlBlock& c = *h_.control();
  std::int32_t est_phase = 22;
  std::int64_t factor_len = 0, cgs_len = 0, work_len = 0;
  fact_cgs_alloc_fc(1, est_phase, st_.nb, factor_len, cgs_len, work_len, c, h_.fact_record(1));
  const std::int64_t v = decode_matrix_type(st_.matrix_type).values_per_entry();
  mem_.numeric = 0;
  if (factor_len != 0) {
    mem_.numeric += kb_of(std::abs(factor_len) * 8 * v + 8 * own_pivot_doubles(c, st_.matrix_number));
  }
  if (work_len != 0) mem_.numeric += kb_of(std::abs(work_len) * 8);
  if (cgs_len != 0) mem_.numeric += kb_of(std::abs(cgs_len) * 8);
}

bool DriverCall::numerical_storage(std::optional<ThreadScope>& stage) {
  ControlBlock& c = *h_.control();
  std::int32_t* iparam = a_.iparam;
  const std::int32_t n = st_.n;
  const std::int32_t ph = st_.phase;
  // The padded matrix takes the call's values at every phase that reads
  // them: a factorization's, and a solve's too, whose refinement and CG/CGS
  // iterate on the matrix of the call, not on the one last factorized.
  if (!use_padded_matrix(ph == 12 || ph == 13 || ph == 22 || ph == 23 || ph == 33)) return false;

  std::int32_t phase = st_.phase;
  std::int64_t factor_len = 0, cgs_len = 0, work_len = 0;
  if (!h_.has_record(st_.matrix_number)) {
    fail(check::matrix_number_too_large, -1);
    return false;
  }
  std::int64_t* record = h_.fact_record(st_.matrix_number);
  if (phase == 33 && record[fact_use::state] == fact_use::factor_spent) {
    // Selected inversion overwrote this factor.
    fail(no_valid_factor, -1);
    return false;
  }
  if (phase == 33 && fact_use::factor_failed(record)) {
    // The last factorization of this matrix number failed: its storage
    // holds no factor, and a solve must not pretend it does.
    fail(no_valid_factor, -4);
    return false;
  }
  // A stored factor is used in the precision it was made in: a solve reads
  // it so, whatever iparam(29) says now (the word is given back at the end
  // of the call).  A factorization phase asked in the other precision makes
  // a new factor in that one instead of keeping the stored one.
  bool remake = false;
  if (fact_use::holds_factor(record)) {
    const std::int32_t made = fact_use::made_in(record) == Precision::single_precision ? 1 : 0;
    const std::int32_t asked = comi(c, ci::single_precision) != 0 ? 1 : 0;
    if (made != asked) {
      if (phase == 33) {
        asked_precision_ = comi(c, ci::single_precision);
        comi(c, ci::single_precision) = made;
      } else {
        remake = true;
      }
    }
  }
  fact_cgs_alloc_fc(0, phase, st_.nb, factor_len, cgs_len, work_len, c, record);
  if (remake) comi(c, ci::refactor_flag) = 1;
  st_.phase = phase;

  // A factorization or solve too small to share runs on the calling
  // thread: no region, BLAS on one thread (the work slices still follow T).
  double stage_ns = 0.0;
  if (phase != 33) stage_ns += factor_ns(comr(c, cr::operation_count) * 1.0e9, comi(c, ci::nsuper));
  if (phase == 33) {
    stage_ns = solve_ns(get_j8(c, ci::count_l), n, st_.nb) / (st_.nb == 1 ? one_rhs_share_factor : solve_share_factor);
  }
  stage.emplace(team_for_work(stage_ns, call_threads()));

  const bool count = par(iparam, ipm::memory_exclude) >= 0;
  std::int64_t numeric = comi(c, ci::mem_numeric_kb);
  const std::int64_t v = comi(c, ci::values_per_entry) > 0 ? comi(c, ci::values_per_entry) : 1;
  if (factor_len != 0) {
    void* old = reinterpret_cast<void*>(record[fact::values]);
    if (factor_len < 0 || old != nullptr) {
      if (reinterpret_cast<std::intptr_t>(old) != unallocated_mark) release_area(old);
      record[fact::values] = 0;
    }
    const std::int64_t bytes = std::abs(factor_len) * 8 * v + 8 * own_pivot_doubles(c, st_.matrix_number);
    st_.request_bytes = bytes;
    // The factor is swept again and again by the kernels and the solves:
    // transparent huge pages (one fault and one TLB entry per 2 MiB).  In
    // 4 KiB pages the one-thread factorization of the 40^3 Laplacian took
    // twice the user time on a virtual machine (TLB misses, not faults).
    // A factorization on several threads makes the pages present first,
    // shared out over its threads, so that no thread zeroes the huge pages
    // of the large top supernodes alone while the others wait
    // (factor_real/dispatch.cpp).
    void* p = allocate_area(bytes, AreaPages::huge_when_large);
    if (p == nullptr) {
      fail(static_cast<std::int32_t>(Area::factor), -2);
      return false;
    }
    record[fact::values] = reinterpret_cast<std::int64_t>(p);
    record[fact_use::state] = fact_use::factor_none;
    offset(c, wo::factor_allocated) = 1;
    numeric = kb_of(bytes);
    st_.memory_kb += kb_of(bytes);
  }
  if (work_len != 0) {
    release_slot(slot::work_r0);
    if (!allocate_slot(slot::work_r0, std::abs(work_len) * 8, Area::work_r0, &numeric)) return false;
    offset(c, wo::work_r0_allocated) = 1;
  }
  if (cgs_len != 0) {
    release_slot(slot::cgs_arr);
    if (!allocate_slot(slot::cgs_arr, std::abs(cgs_len) * 8, Area::cgs_arr, &numeric)) return false;
    offset(c, wo::cgs_allocated) = 1;
  }
  mem_.numeric = count ? numeric : comi(c, ci::mem_numeric_kb);
  count_numeric_ = count;
  values_per_entry_ = v;
  return true;
}

/// The factor record of the call's matrix number (null where there is none).
const std::int64_t* DriverCall::current_record() {
  return h_.has_record(st_.matrix_number) ? h_.fact_record(st_.matrix_number) : nullptr;
}

bool DriverCall::solves_without_factorization_step() {
  ControlBlock& c = *h_.control();
  std::int32_t* iparam = a_.iparam;
  if (st_.phase != 33) return false;
  const std::int32_t p = par(iparam, ipm::perturbed_pivots);
  if (p + comi(c, ci::perturbed_pivots) == 0) {
    par(iparam, ipm::perturbed_pivots) = 0;
    comi(c, ci::perturbed_pivots) = 0;
  }
  if (p > 0) comi(c, ci::perturbed_pivots) = p;
  return comi(c, ci::cgs_selector) == 0 && solve_check(c, current_record(), par(iparam, ipm::max_refinement)) ==
                                               SolveCheck::checked;
}

bool DriverCall::settle_numerical(Status st) {
  ControlBlock& c = *h_.control();
  std::int32_t* iparam = a_.iparam;
  const PublicFailure f = public_failure(st, Stage::numerical);
  par(iparam, ipm::perturbed_pivots) = comi(c, ci::perturbed_pivots);
  par(iparam, ipm::positive_pivots) = comi(c, ci::positive_pivots);
  par(iparam, ipm::negative_pivots) = comi(c, ci::negative_pivots);
  par(iparam, ipm::refinement_steps) = comi(c, ci::refinement_steps);
  if (par(iparam, ipm::log_determinant) == 1) dpar(a_.dparam, dpm::log_determinant) = comr(c, cr::log_determinant);
  if (f.error != 0) {
    if (f.step_code == nonfinite_matrix) {
      // The error block names the first value of the caller's A that is
      // not finite.
      const NonFiniteEntry e = first_nonfinite_entry(st_.n, a_.ia, a_.ja, a_.a,
                                                     decode_matrix_type(st_.matrix_type).values_per_entry(), st_.n);
      st_.detail[0] = e.row;
      st_.detail[1] = e.column;
    }
    fail(f.step_code, f.error);
    return false;
  }
  return true;
}

bool DriverCall::refine() {
  ControlBlock& c = *h_.control();
  std::int32_t* iparam = a_.iparam;
  const std::int32_t n = st_.n;
  if (!ends_in_3(st_.phase) || comi(c, ci::cgs_selector) != 0 ||
      solve_check(c, current_record(), par(iparam, ipm::max_refinement)) != SolveCheck::checked) {
    return true;
  }
  const std::int32_t r = par(iparam, ipm::max_refinement);
  // Two vectors and the best iterate with iparam(8) >= 0; the copy of the
  // iterate has room for the best one with iparam(8) < 0.
  std::int64_t k = 3;
  if (r < 0) k = comi(c, ci::symmetric_storage) == 1 ? 5 : (comi(c, ci::solution_in_b) == 1 ? 4 : 3);
  const std::int64_t doubles =
      (k * n + 2 * static_cast<std::int64_t>(comi(c, ci::threads))) * st_.nb * values_per_entry_;
  release_slot(slot::cgs_arr);
  std::int64_t dummy = 0;
  if (!allocate_slot(slot::cgs_arr, doubles * 8, Area::cgs_arr, count_numeric_ ? &mem_.numeric : &dummy))
    return false;
  offset(c, wo::cgs_allocated) = 1;
  comi(c, ci::refactor_flag) = 0;
  const PublicFailure f = public_failure(call_step(33, 4), Stage::numerical);
  par(iparam, ipm::refinement_steps) = comi(c, ci::refinement_steps);
  if (f.error != 0) {
    fail(f.step_code, f.error);
    return false;
  }
  return true;
}

void DriverCall::note_solve_remedies(ControlBlock& c) {
  std::int32_t hints = 0;
  const std::int64_t fitted = get_j8(c, ci::analysed_values);
  // The values of this call's a, as many as its own ia holds (the checks
  // made them the analysed count).
  const std::int64_t given = a_.ia != nullptr && st_.n >= 1 ? static_cast<std::int64_t>(a_.ia[st_.n]) - 1 : 0;
  const std::int64_t count = given * decode_matrix_type(st_.matrix_type).values_per_entry();
  if (fitted != 0 && a_.a != nullptr && count > 0 &&
      static_cast<std::int64_t>(values_fingerprint(count, a_.a)) != fitted) {
    hints |= solve_remedy::values_changed;
  }
  const std::int32_t m = *a_.matrix_number;
  const MatrixKind kind = decode_matrix_type(st_.matrix_type);
  const std::int64_t* record = h_.has_record(m) ? h_.fact_record(m) : nullptr;
  if (kind.symmetric_indefinite() && record != nullptr &&
      (record[fact_use::made_with] & fact_use::made_kind_mask) == static_cast<std::int64_t>(PivotKind::diagonal)) {
    hints |= solve_remedy::one_by_one_pivots;
  }
  if (fact_use::made_rounding_pivot_factor(record)) hints |= solve_remedy::rounding_pivot;
  if (fact_use::made_grown_factor(record)) hints |= solve_remedy::grown_factor;
  comi(c, ci::solve_remedies) = hints;
}

void DriverCall::run() {
  // The call's own figures: the checks below may rewrite the call state.
  const std::int32_t phase = *a_.phase;
  const std::int32_t max_fac_store = *a_.max_fac_store;
  const std::int32_t n = *a_.n;
  record_call();
  const bool goes_on = h_.fresh() ? open_fresh_handle(phase, max_fac_store) : reopen_handle(phase);
  if (!goes_on) return;
  // A handle in use is kept as it stands until the call has passed its
  // checks: a refused call gives it back unchanged.
  if (!was_fresh_) remember_handle();
  start_control_words(phase, n, max_fac_store);
  // An analysis also makes the checks of its matching and ordering steps
  // here: every refusal comes before anything of the handle is released.
  if (!check_call(phase, n, max_fac_store) || (is_analysis_phase(phase) && !check_analysis_input())) {
    refuse();
    return;
  }
  // An analysis replaces what the handle held: its factors and areas go
  // now that the call is accepted.
  if (before_ && is_analysis_phase(phase)) drop_previous_analysis();
  comi(*h_.control(), ci::solve_parts) = par(a_.iparam, ipm::solve_parts);
  if (is_analysis_phase(phase) && !analysis()) {
    finish();
    return;
  }
  if (ends_in_3(phase) && !settle_solve_arrays()) {
    finish();
    return;
  }
  if (is_numerical_phase(phase)) {
    // The numerical steps, each called from here so that the kernels are a
    // few calls below the entry: storage, factorization, solve (plain, or
    // CG/CGS preconditioned by the factor), refinement.  A solve asked to
    // refine runs in the refinement step, on the factor as it stands.  The
    // team of the kernels (stage) ends before the call finishes.
    bool ok = false;
    {
      std::optional<ThreadScope> stage;
      ok = numerical_storage(stage);
      // An in-place solve puts the solution into b (the input check that
      // runs again on a padded matrix has stored the caller's iparam(6)).
      if (caller_x_ != nullptr) comi(*h_.control(), ci::solution_in_b) = 1;
      if (ok && !solves_without_factorization_step()) {
        StepArgs s = step_args(st_.phase, 4);
        NumericalStep step(s);
        Status st = Status::ok;
        if (step.factorizes()) {
          FactorInfo info;
          const FactorRequest* r = step.begin_factorization();
          st = step.end_factorization(r != nullptr ? factorize(*r, info) : Status::kernel_unavailable, info);
        }
        const std::optional<Status> ended = step.settle(st);
        if (!ended) step.begin_solve();
        st = ended ? *ended
                   : step.end_solve(solve_step(s, step.factorizes(), [&step] { return step.refactorize(); }));
        ok = settle_numerical(st);
      }
      if (ok) ok = refine();
    }
    if (!ok) {
      finish();
      return;
    }
  }
  st_.error = 0;
  finish();
}

/// b and x of a solve, with the rows the solve uses (n, or the k marked
/// unknowns of a compact partial solve, known once the analysis ran): the
/// same array is solved in place, arrays that share part of their values
/// are refused with the input error (check 36).
bool DriverCall::settle_solve_arrays() {
  ControlBlock& c = *h_.control();
  const std::int64_t n = st_.n;
  const std::int64_t rows =
      comi(c, ci::partial_solve) >= 2 ? std::clamp<std::int64_t>(comi(c, ci::partial_count), 0, n) : n;
  const std::int32_t width = decode_matrix_type(st_.matrix_type).values_per_entry();
  switch (overlap_of(a_.b, a_.x, rows * st_.nb * width)) {
    case ArrayOverlap::apart:
      return true;
    case ArrayOverlap::partial:
      st_.detail[0] = value_offset(a_.b, a_.x, width);
      fail(check::b_x_overlap, -1);
      return false;
    case ArrayOverlap::same:
      break;
  }
  // One array for both: the solve puts the solution into b, as with
  // iparam(6) = 1, and works in an x of its own (the solves, refinement
  // and CG/CGS use x as their work vector while b still holds the
  // right-hand side).  Room for n rows, whatever the layout.
  in_place_x_.assign(static_cast<std::size_t>(n * st_.nb * width), 0.0);
  caller_x_ = a_.x;
  a_.x = in_place_x_.data();
  return true;
}

/// After an in-place solve the call's x is the caller's again, and the
/// control word of iparam(6) the caller's value.
void DriverCall::give_back_caller_x() {
  if (caller_x_ == nullptr) return;
  a_.x = caller_x_;
  caller_x_ = nullptr;
  if (ControlBlock* c = h_.control(); c != nullptr) comi(*c, ci::solution_in_b) = par(a_.iparam, ipm::solution_in_b);
}

void DriverCall::record_call() {
  st_.phase = *a_.phase;
  st_.matrix_number = *a_.matrix_number;
  st_.matrix_type = *a_.matrix_type;
  st_.max_fac_store = *a_.max_fac_store;
  st_.n = *a_.n;
  st_.nb = *a_.nb;
  st_.message_level = (*a_.message_level != 0 ? 1 : 0);
}

bool DriverCall::open_fresh_handle(std::int32_t phase, std::int32_t max_fac_store) {
  // A handle that holds only the iterative mode's state gives it back.
  if (phase == -1) release_iterative_state(h_);
  if (phase <= 0) return false;
  for (int s = slot::fact_adr; s <= slot::scale_factors; ++s) h_[s] = nullptr;
  h_[slot::padded_2x2] = nullptr;
  h_[slot::crew] = nullptr;
  h_[slot::basic] = nullptr;
  was_fresh_ = true;
  if (!allocate_slot(slot::basic, sizeof(ControlBlock), Area::basic, nullptr)) {
    finish();
    return false;
  }
  st_.memory_kb = basic_block_kb;
  // Room for at least one record, so that a rejected max_fac_store below 1
  // still leaves a well-formed table behind.
  const std::int64_t records = std::max(max_fac_store, 1);
  if (!allocate_slot(slot::fact_adr, 48 * records, Area::fact_adr, nullptr)) {
    // The handle is still fresh (its counter is 0), so a later phase -1
    // would not look at it: give back the control block now.
    release_slot(slot::basic);
    finish();
    return false;
  }
  comi(*h_.control(), ci::fact_records) = static_cast<std::int32_t>(records);
  for (std::int64_t m = 1; m <= records; ++m) clean_fact(h_.fact_record(static_cast<std::int32_t>(m)));
  const std::int64_t start = basic_block_kb + 1 + (48 * static_cast<std::int64_t>(max_fac_store)) / 1024;
  st_.memory_kb = start;
  mem_.analysis = start;
  mem_.kept = start;
  return true;
}

bool DriverCall::reopen_handle(std::int32_t phase) {
  std::int32_t* iparam = a_.iparam;
  ControlBlock& c = *h_.control();
  if (phase == 0) {
    if (st_.matrix_number < 1 || st_.matrix_number > comi(c, ci::max_fac_store) ||
        !h_.has_record(st_.matrix_number)) {
      fail(check::release_matrix_number, -1);
      mem_ = {comi(c, ci::mem_analysis_kb), comi(c, ci::mem_kept_kb), comi(c, ci::mem_numeric_kb)};
      finish();
      return false;
    }
    release_factor(st_.matrix_number);
    clean_fact(h_.fact_record(st_.matrix_number));
    for (int k = ipm::memory_analysis; k <= ipm::memory_numeric; ++k) par(iparam, k) = 0;
    comi(c, ci::mem_analysis_kb) = comi(c, ci::mem_kept_kb) = comi(c, ci::mem_numeric_kb) = 0;
    comi(c, ci::maxint) = st_.matrix_number;
    statistics(h_, a_, st_, h_.fact_record(st_.matrix_number));
    *a_.error = 0;
    return false;
  }
  if (phase == -1) {
    for (int k = ipm::memory_analysis; k <= ipm::memory_numeric; ++k) par(iparam, k) = 0;
    release_handle();
    *a_.error = 0;
    return false;
  }
  // An analysis phase releases the handle's factors and areas only once its
  // input passed the checks (drop_previous_analysis).
  mem_ = {comi(c, ci::mem_analysis_kb), comi(c, ci::mem_kept_kb), comi(c, ci::mem_numeric_kb)};
  return true;
}

void DriverCall::remember_handle() {
  HandleBefore b;
  b.control = *h_.control();
  b.counter = h_.counter();
  const std::int32_t records = h_.fact_records();
  b.facts.assign(h_.fact_table(), h_.fact_table() + static_cast<std::size_t>(records) * fact::words);
  before_ = std::move(b);
}

void DriverCall::refuse() {
  if (before_) {
    // The figures the handle holds, as a call that changed nothing reports
    // them.
    const ControlBlock& c = before_->control;
    mem_ = {comi(c, ci::mem_analysis_kb), comi(c, ci::mem_kept_kb), comi(c, ci::mem_numeric_kb)};
  } else if (was_fresh_) {
    mem_ = {};  // the control block and the table go back below
  }
  finish();
  if (was_fresh_) {
    // A fresh handle is fresh again: nothing of the refused call stays in
    // it (a caller that gives up after a refused first call holds no
    // memory of the library).
    release_slot(slot::fact_adr);
    release_slot(slot::basic);
    h_.counter() = 0;
    return;
  }
  if (!before_) return;
  // The control block, the call counter and the records of the factor
  // table as they were (a table grown by this call keeps its larger room;
  // the count of records in use comes back with the control block).
  *h_.control() = before_->control;
  h_.counter() = before_->counter;
  std::copy(before_->facts.begin(), before_->facts.end(), h_.fact_table());
}

void DriverCall::drop_previous_analysis() {
  // The analysis start cleaned the records of the table: the factors are
  // those the handle held before the call.
  for (std::size_t r = 0; r < before_->facts.size(); r += fact::words) {
    void* p = reinterpret_cast<void*>(before_->facts[r + fact::values]);
    release_area(p);
  }
  before_->facts.clear();
  release_work_slots();
  for (int k = ipm::memory_analysis; k <= ipm::memory_numeric; ++k) par(a_.iparam, k) = 0;
}

void DriverCall::start_control_words(std::int32_t phase, std::int32_t n, std::int32_t max_fac_store) {
  ControlBlock& c = *h_.control();
  if (is_analysis_phase(phase)) {
    ini_basic(h_, *a_.message_level, was_fresh_, a_.iparam, max_fac_store, st_.matrix_type);
    mem_.numeric = 0;
    if (!was_fresh_) mem_.analysis = mem_.kept = 0;
  }
  if (phase >= 11 && phase / 10 <= 2 && n >= 1) comi(c, ci::nnz) = a_.ia[n] - 1;
  nnz_given_ = comi(c, ci::nnz);
}

bool DriverCall::check_call(std::int32_t phase, std::int32_t n, std::int32_t max_fac_store) {
  ControlBlock& c = *h_.control();
  CheckArgs ca{max_fac_store, st_.matrix_number, st_.matrix_type, phase, n, st_.nb,
               nnz_given_, *a_.message_level, a_.iparam, a_.ia, a_.ja};
  const std::int32_t code = check_input(h_, ca, st_);
  if (code != 0) {
    fail(code, -1);
    return false;
  }
  if (h_[slot::struc_fi] == nullptr && phase / 10 >= 2) {
    fail(check::no_analysis, -1);
    return false;
  }
  // A solve reads the factor as the matrix it was made of: a complex type
  // that reads the stored triangle as another matrix (complex symmetric
  // against Hermitian) would solve a system nobody factorized.
  if (phase / 10 == 3 && h_.has_record(st_.matrix_number)) {
    const std::int64_t* rec = h_.fact_record(st_.matrix_number);
    const MatrixKind kind = decode_matrix_type(st_.matrix_type);
    if (kind.is_complex() && fact_use::holds_factor(rec) && fact_use::made_hermitian_factor(rec) != kind.hermitian()) {
      st_.detail[0] = check::detail_factor_matrix;
      // The type the handle held before this call wrote its own.
      st_.detail[1] = comi(before_ ? before_->control : c, ci::matrix_type);
      fail(check::matrix_type_changed, -1);
      return false;
    }
  }
  if (is_analysis_phase(phase)) {
    remember_pattern(c, n, a_.ia, a_.ja);
    comi(c, ci::analysed_partial_solve) = comi(c, ci::partial_solve);
  } else if (!pattern_is_analysed(c, n, a_.ia, a_.ja)) {
    // The numerical phases read the values through the entry map of the
    // analysis and multiply with ia/ja: both must be the analysed ones.
    fail(check::pattern_changed, -1);
    return false;
  } else if (comi(c, ci::partial_solve) != comi(c, ci::analysed_partial_solve)) {
    // The partial-solve layout is fixed by the ordering of the analysis.
    st_.detail[0] = comi(c, ci::partial_solve);
    st_.detail[1] = comi(c, ci::analysed_partial_solve);
    fail(check::partial_solve_changed, -1);
    return false;
  }
  // The table follows the max_fac_store in use.
  return grow_fact_table(max_fac_store);
}

void DriverCall::finish() {
  give_back_caller_x();
  ControlBlock* c = h_.control();
  std::int32_t* iparam = a_.iparam;
  if (h_[slot::cgs_arr] != nullptr) {
    release_slot(slot::cgs_arr);
    if (c != nullptr) offset(*c, wo::cgs_allocated) = unallocated_mark;
  }

  par(iparam, ipm::memory_analysis) = static_cast<std::int32_t>(mem_.analysis);
  par(iparam, ipm::memory_kept) = static_cast<std::int32_t>(mem_.kept);
  par(iparam, ipm::memory_numeric) = static_cast<std::int32_t>(mem_.numeric);
  if (c != nullptr) {
    comi(*c, ci::mem_analysis_kb) = static_cast<std::int32_t>(mem_.analysis);
    comi(*c, ci::mem_kept_kb) = static_cast<std::int32_t>(mem_.kept);
    comi(*c, ci::mem_numeric_kb) = static_cast<std::int32_t>(mem_.numeric);
  }

  const std::int32_t phase = *a_.phase;
  std::int32_t error = st_.error;
  if (phase < 0 && error != 0) {
    // A phase the solver does not know: reported on standard output even
    // when silent, without the error block.
    std::printf("*** error velquor: internal error \n");
    std::fflush(stdout);
    *a_.error = -1;
    if (c != nullptr) comi(*c, ci::step_error) = 0;
    return;
  }
  const std::int32_t level = (*a_.message_level != 0 ? 1 : 0);
  if (level != 0) {
    if (error != 0 && c != nullptr &&
        (st_.step_code == solution_inaccurate || st_.step_code == no_solution || st_.step_code == unchecked_solve)) {
      note_solve_remedies(*c);
    }
    if (error != 0) {
      ErrorReport r{error,
                    st_.step_code,
                    c != nullptr ? c->comi : nullptr,
                    *a_.max_fac_store,
                    *a_.matrix_number,
                    *a_.matrix_type,
                    st_.phase,
                    *a_.n,
                    *a_.nb,
                    nnz_given_,
                    st_.nnz,
                    iparam,
                    st_.request_bytes,
                    st_.memory_kb,
                    {st_.detail[0], st_.detail[1]},
                    c != nullptr ? c->comr : nullptr};
      error_info(r);
    }
  } else if (error == -1) {
    error = -7;
  }
  // The statistics close the call's time accounts on every call and print
  // only with a nonzero message level.
  if (c != nullptr) {
    const std::int32_t m = *a_.matrix_number;
    const bool valid = m <= *a_.max_fac_store && h_.has_record(m);
    statistics(h_, a_, st_, valid ? h_.fact_record(m) : nullptr);
  }
  *a_.error = error;
  if (c != nullptr && phase >= 0) comi(*c, ci::step_error) = 0;
  if (ends_in_3(phase)) write_solution_dump(a_);
  // The next factorization is again made in the precision the caller asked.
  if (c != nullptr && asked_precision_ >= 0) comi(*c, ci::single_precision) = asked_precision_;
}

bool handled_before_direct_path(const SolverArgs& args) {
  std::int32_t* iparam = args.iparam;
  par(iparam, ipm::sequential_request) = 0;
  *args.error = 0;
  const std::int32_t phase = *args.phase;
  if (phase >= 10) write_matrix_dumps(args);

  if (phase == -22) {
    *args.error = selected_inversion_call(args);
    return true;
  }

  if (par(iparam, ipm::iterative) == 1) {
    // Phase -1 releases what the handle holds from the direct path, in
    // whichever mode the caller is now.
    if (phase == -1) DriverCall(args).release();
    switch (phase) {
      case 11: case 12: case 13: case 22: case 23: case 33: case -1:
        *args.error = iterative_mode(args);
        break;
      default:
        break;
    }
    return true;
  }
  return false;
}

void velquor_ccc(const SolverArgs& args) {
  if (handled_before_direct_path(args)) return;
  DriverCall call(args);
  call.run();
}

}  // namespace velquor
