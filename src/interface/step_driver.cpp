// The step driver: analysis steps 1 to 3 lay their arrays out in the areas
// the solver driver allocated and run ordering, symbolic factorization and
// entry map; step 4 decides whether the numerical phase factorizes and
// solves.  Area sizes come from the same layout functions that place the
// arrays (analysis_layout.hpp).
#include "interface/step_driver.hpp"
#include "common/threads.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>

#include "analysis/analysis_layout.hpp"
#include "analysis/entry_map.hpp"
#include "analysis/ordering_driver.hpp"
#include "analysis/symbolic.hpp"
#include "analysis/update_tables.hpp"
#include "common/matrix_kind.hpp"
#include "common/entry_guard.hpp"
#include "common/vector_helpers.hpp"
#include "interface/solve_policy.hpp"
#include "interface/analysis_steps.hpp"
#include "interface/factor_scan.hpp"
#include "interface/factor_top.hpp"
#include "interface/params.hpp"
#include "interface/refinement.hpp"
#include "interface/step_codes.hpp"

namespace velquor {

namespace {

i32 values_per_entry(i32 matrix_type) { return decode_matrix_type(matrix_type).values_per_entry(); }

void set_flag(const StepArgs& args, int k) {
  if (args.step_flags != nullptr) args.step_flags[k - 1] = 1;
}

i32 finish(ControlBlock& ctl, i32 error) {
  comi(ctl, ci::step_error) = error;
  return error;
}

// Time spent outside the steps: from the last step end to this timed start.
void timed_start(const StepArgs& args) {
  ControlBlock& ctl = *args.ctl;
  comr(ctl, cr::time_outside_steps) += wall_time() - comr(ctl, cr::call_start);
  set_flag(args, step_flag::outside_steps);
}

i64 stored_nnz(const StepArgs& args) {
  const i32 n = comi(*args.ctl, ci::n);
  return args.ia != nullptr && n > 0 ? static_cast<i64>(args.ia[n]) - 1 : 0;
}

/// Positions of the L and U values in the factor storage (in doubles).
void record_factor_starts(ControlBlock& ctl) {
  const i64 v = values_per_entry(comi(ctl, ci::matrix_type));
  const i64 nnz_l = get_j8(ctl, ci::count_l);
  position(ctl, Arr::lnz) = 1;
  position(ctl, Arr::unz) =
      comi(ctl, ci::single_precision) != 0 ? (v * (nnz_l + 2)) / 2 + 1 : v * nnz_l + 1;
}

// ---------------------------------------------------------------- step 1

i32 step_ordering(StepArgs& args) {
  ControlBlock& ctl = *args.ctl;
  const i32 n = comi(ctl, ci::n);
  *args.n = n;
  const i64 nnz = comi(ctl, ci::nnz);
  if (n <= 0 || args.ia == nullptr || stored_nnz(args) != nnz) {
    return finish(ctl, step_code::bad_structure);
  }
  const AnalysisDims d = analysis_dims(ctl, n, nnz);
  AreaCursor s1(&ctl);
  lay_out_struc_s1(d, s1);
  AreaCursor s0(&ctl);
  lay_out_struc_s0(d, s0);
  // The 4-byte length of WORK_I0 (control word 45) must hold the need.
  if (work_i0_entries(d) > int32_limit || d.adj_room > int32_limit) {
    return finish(ctl, step_code::count_overflow);
  }
  const i64 work_len = comi(ctl, ci::work_i0_length);
  if (work_len < work_i0_entries(d)) return finish(ctl, step_code::symbolic_failed);
  timed_start(args);

  std::int64_t* S0 = args.areas.struc_s0;
  std::int64_t* S1 = args.areas.struc_s1;
  OrderingArrays a;
  a.n = n;
  a.ia = args.ia;
  a.ja = args.ja;
  a.caller_perm = args.perm;
  a.perm = area_array<i32>(ctl, S0, Arr::perm_s0);
  a.invp = area_array<i32>(ctl, S0, Arr::invp_s0);
  a.snode = area_array<i32>(ctl, S0, Arr::snode_s0);
  a.ddist = area_array<i32>(ctl, S0, Arr::ddist_s0);
  a.ddist_len = d.table_len;
  a.xsuper = area_array<i32>(ctl, S0, Arr::xsuper_s0);
  a.order_copy = area_array<i32>(ctl, S0, Arr::order_copy);
  a.partial_numbering = area_array<i32>(ctl, S0, Arr::partial_numbering);
  a.colcnt = area_array<i32>(ctl, S0, Arr::colcnt);
  a.colcnt_len = 5 * static_cast<i64>(n) + 1;
  a.work = reinterpret_cast<i32*>(args.areas.work_i0);
  a.work_len = work_len;
  a.xadj = area_array<i32>(ctl, S1, Arr::xadj);
  a.adjncy = area_array<i32>(ctl, S1, Arr::adjncy);
  a.adj_room = d.adj_room;
  a.match_perm = args.match_perm;
  a.structure_checked = args.structure_checked;
  const i32 error = ordering_step(ctl, a);
  comr(ctl, cr::call_start) = wall_time();
  set_flag(args, step_flag::adjacency);
  set_flag(args, step_flag::ordering);
  set_flag(args, step_flag::symbolic);
  return finish(ctl, error);
}

// ---------------------------------------------------------------- step 2

i32 step_symbolic(StepArgs& args) {
  ControlBlock& ctl = *args.ctl;
  const i32 n = comi(ctl, ci::n);
  const AnalysisDims d = analysis_dims(ctl, n, comi(ctl, ci::nnz));
  std::int64_t* S0 = args.areas.struc_s0;
  std::int64_t* S1 = args.areas.struc_s1;
  const bool in_final = args.symbolic_in_final && args.areas.struc_fi != nullptr;
  // The arrays of this step: in STRUC_FI where they stay (laid out as
  // step 3 lays it out, from the same counts of step 1), or in STRUC_S2.
  std::int64_t* into = in_final ? args.areas.struc_fi : args.areas.struc_s2;
  Arr xsuper_to = Arr::xsuper, xlindx_to = Arr::xlindx, lindx_to = Arr::lindx, nmod_to = Arr::nmod,
      pnlsch_to = Arr::pnlsch, sepsplit_node_to = Arr::sepsplit_node, psolve_list_to = Arr::psolve_list,
      sepsplit_to = Arr::sepsplit, xlnz_to = Arr::xlnz, xunz_to = Arr::xunz;
  std::int64_t* starts = into;  // area of xlnz and xunz
  if (in_final) {
    AreaCursor fi(&ctl);
    lay_out_struc_fi(d, fi);
  } else {
    AreaCursor s2(&ctl);
    lay_out_struc_s2(d, s2);
    position(ctl, Arr::xlnz_s0) = position(ctl, Arr::xsuper_s0);
    xsuper_to = Arr::xsuper_s2;
    xlindx_to = Arr::xlindx_s2;
    lindx_to = Arr::lindx_s2;
    nmod_to = Arr::nmod_s2;
    pnlsch_to = Arr::pnlsch_s2;
    sepsplit_node_to = Arr::sepsplit_node_s2;
    psolve_list_to = Arr::psolve_list_s2;
    sepsplit_to = Arr::sepsplit_s2;
    xlnz_to = Arr::xlnz_s0;
    xunz_to = Arr::xunz_s0;
    starts = S0;
  }
  const i32 nsuper = comi(ctl, ci::nsuper);
  const i32* xsuper_s0 = area_array<i32>(ctl, S0, Arr::xsuper_s0);
  std::copy(xsuper_s0, xsuper_s0 + nsuper + 1, area_array<i32>(ctl, into, xsuper_to));
  timed_start(args);

  SymbolicArrays a;
  a.n = n;
  a.nsuper = nsuper;
  a.perm = area_array<i32>(ctl, S0, Arr::perm_s0);
  a.invp = area_array<i32>(ctl, S0, Arr::invp_s0);
  a.xadj = area_array<i32>(ctl, S1, Arr::xadj);
  a.adjncy = area_array<i32>(ctl, S1, Arr::adjncy);
  a.colcnt = area_array<i32>(ctl, S0, Arr::colcnt);
  a.xsuper = area_array<i32>(ctl, into, xsuper_to);
  a.snode = area_array<i32>(ctl, S0, Arr::snode_s0);
  a.xpart = area_array<i32>(ctl, S0, Arr::ddist_s0);
  a.partial_numbering = area_array<i32>(ctl, S0, Arr::partial_numbering);
  a.sparent = area_array<i32>(ctl, S0, Arr::sparent);
  a.xlindx = area_array<i64>(ctl, into, xlindx_to);
  a.lindx = area_array<i32>(ctl, into, lindx_to);
  a.xlnz = area_array<i64>(ctl, starts, xlnz_to);
  a.nmod = area_array<i32>(ctl, into, nmod_to);
  a.pnlsch = area_array<i32>(ctl, into, pnlsch_to);
  // Built in STRUC_FI, the arrays it does not keep get no room (the step
  // passes them over): the U column starts of the symmetric storage, which
  // share the place of xlnz there, and the partial-solve tables and split
  // points without a partial solve or the partitioned mode.
  auto kept = [&](Arr arr) -> i32* {
    return position(ctl, arr) == unallocated_mark ? nullptr : area_array<i32>(ctl, into, arr);
  };
  a.xunz = in_final && d.symmetric_storage ? nullptr : area_array<i64>(ctl, starts, xunz_to);
  a.sepsplit_node = kept(sepsplit_node_to);
  a.psolve_list = kept(psolve_list_to);
  a.sepsplit = kept(sepsplit_to);
  a.work = reinterpret_cast<i32*>(args.areas.work_i0);
  a.work_len = comi(ctl, ci::work_i0_length);
  const i32 error = symbolic_step(ctl, a);
  comr(ctl, cr::call_start) = wall_time();
  set_flag(args, step_flag::symbolic);
  return finish(ctl, error);
}

// ---------------------------------------------------------------- step 3

// The entries of the factor, into iparam(18) when the caller asked for it
// (a negative entry), in thousands beyond the 4-byte range.
void report_factor_entries(const StepArgs& args) {
  if (args.iparam == nullptr || par(args.iparam, ipm::factor_entries) >= 0) return;
  const ControlBlock& ctl = *args.ctl;
  const double sum = static_cast<double>(get_j8(ctl, ci::count_l)) + static_cast<double>(get_j8(ctl, ci::count_u));
  par(args.iparam, ipm::factor_entries) =
      sum <= 2147483647.0 ? static_cast<i32>(sum) : -static_cast<i32>(std::trunc((sum + 1000.0) / 1000.0));
}

// Copies the kept arrays into the laid-out STRUC_FI: those of step 1, and
// those of step 2 unless it built them there.  All copies (and the cleared
// pivot array) run in one parallel region: each region costs a wake-up of
// the team, which on a busy or virtualized machine outweighs a short copy.
void copy_kept_arrays(const StepArgs& args, const AnalysisDims& d) {
  ControlBlock& ctl = *args.ctl;
  const i32 n = comi(ctl, ci::n);
  std::int64_t* S0 = args.areas.struc_s0;
  std::int64_t* S2 = args.areas.struc_s2;
  std::int64_t* F = args.areas.struc_fi;
  const i32 nsuper = comi(ctl, ci::nsuper);
  const i64 lindx_len = get_j8(ctl, ci::lindx_length);
  struct Copy {
    const char* from;  // null: clear
    char* to;
    i64 bytes;
  };
  Copy jobs[16];
  int job_count = 0;
  auto copy4 = [&](std::int64_t* from_area, Arr from, Arr to, i64 count) {
    jobs[job_count++] = {reinterpret_cast<const char*>(area_array<i32>(ctl, from_area, from)),
                         reinterpret_cast<char*>(area_array<i32>(ctl, F, to)), 4 * std::max<i64>(count, 0)};
  };
  auto copy8 = [&](std::int64_t* from_area, Arr from, Arr to, i64 count) {
    jobs[job_count++] = {reinterpret_cast<const char*>(area_array<i64>(ctl, from_area, from)),
                         reinterpret_cast<char*>(area_array<i64>(ctl, F, to)), 8 * std::max<i64>(count, 0)};
  };
  copy4(S0, Arr::perm_s0, Arr::perm, n);
  copy4(S0, Arr::invp_s0, Arr::invp, n);
  if (!(args.symbolic_in_final && F != nullptr)) {
    // Step 2 built its arrays in STRUC_S2 (and the column starts in STRUC_S0).
    if (d.split_rows) {
      copy4(S2, Arr::sepsplit_node_s2, Arr::sepsplit_node, n);
      copy4(S2, Arr::sepsplit_s2, Arr::sepsplit, nsuper);
    }
    if (d.partial_count > 0) {
      copy4(S2, Arr::psolve_list_s2, Arr::psolve_list, std::max<i64>(nsuper, d.partial_count));
    }
    copy4(S2, Arr::xsuper_s2, Arr::xsuper, nsuper + 1);
    copy8(S2, Arr::xlindx_s2, Arr::xlindx, nsuper + 1);
    copy4(S2, Arr::lindx_s2, Arr::lindx, lindx_len);
    copy8(S0, Arr::xlnz_s0, Arr::xlnz, n + 1);
    if (!d.symmetric_storage) copy8(S0, Arr::xunz_s0, Arr::xunz, n + 1);
    copy4(S2, Arr::nmod_s2, Arr::nmod, nsuper);
    copy4(S2, Arr::pnlsch_s2, Arr::pnlsch, nsuper + 1);
  }
  jobs[job_count++] = {nullptr, reinterpret_cast<char*>(area_array<i32>(ctl, F, Arr::pivot)), 4 * static_cast<i64>(n)};
  copy4(S0, Arr::snode_s0, Arr::snode, n);
  copy4(S0, Arr::ddist_s0, Arr::xpart, d.table_len);
  i64 total_bytes = 0;
  for (int k = 0; k < job_count; ++k) total_bytes += jobs[k].bytes;
  // Shares in 4-byte units (the vector helpers' measure of work).
  par_static<i64>(total_bytes / 4, [&](i64 b4, i64 e4) {
    const i64 b = 4 * b4;
    const i64 e = e4 == total_bytes / 4 ? total_bytes : 4 * e4;
    i64 start = 0;
    for (int k = 0; k < job_count; ++k) {
      const i64 lo = std::max(b, start);
      const i64 hi = std::min(e, start + jobs[k].bytes);
      if (lo < hi) {
        char* to = jobs[k].to + (lo - start);
        if (jobs[k].from == nullptr) {
          std::memset(to, 0, static_cast<std::size_t>(hi - lo));
        } else {
          std::memcpy(to, jobs[k].from + (lo - start), static_cast<std::size_t>(hi - lo));
        }
      }
      start += jobs[k].bytes;
    }
  });
  if (args.perm != nullptr && comi(ctl, ci::user_perm) < 0) {
    par_copy<i32, i64>(n, area_array<i32>(ctl, F, Arr::perm), args.perm);
  }
}

// The supernodal structure of the final arrays, as the entry map, the
// update tables and the operation count read it.
FactorStructure final_structure(const SymbolicFactor& sf) {
  FactorStructure fs;
  fs.n = sf.n;
  fs.nsuper = sf.nsuper;
  fs.perm = sf.perm;
  fs.invp = sf.invp;
  fs.xsuper = sf.xsuper;
  fs.xlindx = sf.xlindx;
  fs.lindx = sf.lindx;
  fs.xlnz = sf.xlnz;
  fs.xunz = sf.xunz;
  return fs;
}

// Entry map, into its arrays of STRUC_FI; returns the step error.
i32 build_entry_map(const StepArgs& args, const AnalysisDims& d, const FactorStructure& fs) {
  ControlBlock& ctl = *args.ctl;
  std::int64_t* F = args.areas.struc_fi;
  EntryMap map;
  map.luperm = stored_array<i32>(ctl, F, Arr::luperm);
  map.xamap = stored_array<i32>(ctl, F, Arr::xamap);
  map.amap = stored_array<i64>(ctl, F, Arr::amap);
  map.xamap_u = stored_array<i32>(ctl, F, Arr::xamap_u);
  map.amap_u = stored_array<i64>(ctl, F, Arr::amap_u);
  map.amap_row = d.scaling ? stored_array<i32>(ctl, F, Arr::amap_row) : nullptr;
  i32* work = reinterpret_cast<i32*>(args.areas.work_i0);
  const MatrixKind kind = decode_matrix_type(comi(ctl, ci::matrix_type));
  if (d.symmetric_storage) {
    return invs_perm_mod(fs, args.ia, args.ja, map, work, comi(ctl, ci::work_i0_length),
                         within_call(std::max<i32>(comi(ctl, ci::threads), 1)));
  }
  i64 l_count = 0;
  i64 u_count = 0;
  const i32 error = inv_perm_mod_mod(fs, args.ia, args.ja, kind.type, comi(ctl, ci::completed_pattern) == 1,
                                     kind.unsymmetric() ? args.match_perm : nullptr,
                                     area_array<i32>(ctl, args.areas.struc_s1, Arr::xadj),
                                     area_array<i32>(ctl, args.areas.struc_s1, Arr::adjncy), map, work, l_count, u_count);
  if (error == 0) {
    // The U map goes right behind the L map, at the even L count.
    std::memmove(map.amap + l_count, map.amap_u, sizeof(i64) * static_cast<size_t>(u_count));
    position(ctl, Arr::amap_u) = position(ctl, Arr::amap) + l_count;
  }
  return error;
}

// Parallel update tables, with more than one thread or node: built into
// LOC_INT2, their UP_UPLEN positions recorded for the driver's copy.
// Returns the step error.
i32 parallel_update_tables(const StepArgs& args, const AnalysisDims& d, const SymbolicFactor& sf,
                           const FactorStructure& fs) {
  ControlBlock& ctl = *args.ctl;
  if (d.threads * d.nodes <= 1) {
    comi(ctl, ci::update_list_length) = 1;
    comi(ctl, ci::update_list2_length) = 1;
    return 0;
  }
  UpdateStructure us;
  us.nsuper = fs.nsuper;
  us.xlindx = fs.xlindx;
  us.lindx = fs.lindx;
  us.xsuper = fs.xsuper;
  us.snode = sf.snode;
  us.nmod = sf.nmod;
  us.xlnz = fs.xlnz;
  us.xpart = sf.tables.xpart;
  us.xpart_len = d.table_len;
  const i32 table_error = update_tables_step(ctl, us, args.areas.loc_int2);
  if (table_error != 0) return table_error;
  set_flag(args, step_flag::update_lists);
  set_flag(args, step_flag::outside_steps);
  return 0;
}

// Operation count, update-block sizes and the real work of the numerical
// phase, in 64-bit arithmetic; a size that no longer fits its 4-byte
// control word is an overflow, not a wrap.  Returns the step error.
i32 numerical_work_sizes(const StepArgs& args, const AnalysisDims& d, const SymbolicFactor& sf,
                         const FactorStructure& fs) {
  ControlBlock& ctl = *args.ctl;
  const i32 n = fs.n;
  const MatrixKind kind = decode_matrix_type(comi(ctl, ci::matrix_type));
  FlopsInput fin;
  fin.nsuper = fs.nsuper;
  fin.n = n;
  fin.xlindx = fs.xlindx;
  fin.lindx = fs.lindx;
  fin.snode = sf.snode;
  fin.xsuper = fs.xsuper;
  fin.symmetric_storage = d.symmetric_storage;
  fin.matrix_type = kind.type;
  fin.schur = comi(ctl, ci::schur_size);
  fin.threads = d.threads;
  const FlopsResult fr = flops(fin);
  comr(ctl, cr::operation_count) = fr.operations;
  if (args.iparam != nullptr) {
    par(args.iparam, ipm::gflop_count) = static_cast<i32>(std::min(std::trunc(fr.operations), 2147483647.0));
  }

  const i64 threads = d.threads;
  const i64 nodes = d.nodes;
  i64 t = std::max<i64>(n, fr.temp_size) + 1024;
  t += t % 4;
  const i64 q = std::max<i64>(comi(ctl, ci::parts), threads);
  const i64 solve_block = std::max<i64>(n, static_cast<i64>(comi(ctl, ci::longest_column)) *
                                               std::max<i32>(args.nb, 1));
  i64 w = std::max(t * q, solve_block * q * nodes) + 1024;
  // A partial solve of a matched LU type may need a full column in factor
  // order beside the update block of the substitutions (when the matching
  // moves a marked row out of the marked block).
  if (comi(ctl, ci::partial_solve) != 0 && kind.unsymmetric() && comi(ctl, ci::matching_kind) >= 1) {
    w = std::max<i64>(w, n + std::max<i64>(comi(ctl, ci::longest_column), 1) + 1024);
  }
  if (comi(ctl, ci::partition_mode) == 2) {
    const i64 previous = comi(ctl, ci::partition_temp_start);
    if (w > int32_limit) return step_code::count_overflow;
    comi(ctl, ci::partition_temp_start) = static_cast<i32>(w);
    w += nodes * previous;
  }
  if (t > int32_limit || w > int32_limit || fr.largest_block > int32_limit) return step_code::count_overflow;
  comi(ctl, ci::largest_update_block) = static_cast<i32>(fr.largest_block);
  comi(ctl, ci::temp_length) = static_cast<i32>(t);
  comi(ctl, ci::real_work_length) = static_cast<i32>(w);
  return 0;
}

i32 step_final_structure(StepArgs& args) {
  ControlBlock& ctl = *args.ctl;
  // No update tables until this analysis has built them.
  comi(ctl, ci::update_schedule) = static_cast<i32>(UpdateSchedule::none);
  const i32 n = comi(ctl, ci::n);
  const i64 nnz = comi(ctl, ci::nnz);
  report_factor_entries(args);

  // Lay STRUC_FI out and copy the kept arrays into it (with the driver's
  // allocations since step 2, time outside the steps).
  timed_start(args);
  const double t_copy = wall_time();
  const AnalysisDims d = analysis_dims(ctl, n, nnz);
  AreaCursor fi(&ctl);
  lay_out_struc_fi(d, fi);
  copy_kept_arrays(args, d);

  // Entry map: part of the symbolic factorization's time.
  const double t_map = wall_time();
  comr(ctl, cr::time_outside_steps) += t_map - t_copy;
  const SymbolicFactor sf = symbolic_factor(ctl, args.areas);
  const FactorStructure fs = final_structure(sf);
  const i32 error = build_entry_map(args, d, fs);
  comr(ctl, cr::time_symbolic) += wall_time() - t_map;
  set_flag(args, step_flag::symbolic);
  if (error != 0) return finish(ctl, error);
  comr(ctl, cr::call_start) = wall_time();
  const double t0 = wall_time();
  comr(ctl, cr::time_outside_steps) += t0 - comr(ctl, cr::call_start);
  set_flag(args, step_flag::outside_steps);

  if (const i32 e = parallel_update_tables(args, d, sf, fs); e != 0) return finish(ctl, e);
  if (const i32 e = numerical_work_sizes(args, d, sf, fs); e != 0) return finish(ctl, e);

  comr(ctl, cr::time_update_lists) += wall_time() - t0;
  set_flag(args, step_flag::update_lists);
  set_flag(args, step_flag::outside_steps);
  offset(ctl, wo::struc_fi_end) = fi.next();
  comr(ctl, cr::call_start) = wall_time();
  if (args.phase == 11) record_factor_starts(ctl);
  return finish(ctl, 0);
}

// ---------------------------------------------------------------- step 4

// The words a factorization leaves for the solve and the CG/CGS control:
// a fresh budget, no pending refactorization, no refinement yet.
void after_factorization(ControlBlock& ctl) {
  comi(ctl, ci::cgs_budget) = 4;
  comi(ctl, ci::refactor_flag) = 0;
  comi(ctl, ci::factor_error) = -1;
  comi(ctl, ci::refinement_steps) = 0;
}

}  // namespace

NumericalStep::NumericalStep(StepArgs& args) : args_(args) {
  ControlBlock& ctl = *args.ctl;
  comi(ctl, ci::refinement_steps) = 0;
  *args.n = comi(ctl, ci::n);
  const i32 k = comi(ctl, ci::cgs_selector);
  const i32 refactor = comi(ctl, ci::refactor_flag);
  const i32 budget = comi(ctl, ci::cgs_budget);
  const i32 phase = args.phase;
  const bool factor_phase = phase == 12 || phase == 13 || phase == 22 || phase == 23;
  const bool kept = args.fact_record != nullptr && args.fact_record[fact_use::state] == fact_use::factor_kept;
  // Without a usable factor every phase that may factorize does, and no
  // solve runs on the storage.
  has_factor_ = fact_use::holds_factor(args.fact_record);
  const i32 cg_result = args.iparam != nullptr ? par(args.iparam, ipm::cgs_iterations) : 0;
  factorizes_ = refactor == 1 || (factor_phase && (!has_factor_ || cg_result < 0 || (k >= 0 && budget <= 4))) ||
                (phase == 33 && k == 0 && kept);
}

const FactorRequest* NumericalStep::begin_factorization() {
  ControlBlock& ctl = *args_.ctl;
  record_factor_starts(ctl);
  const i64 v = values_per_entry(comi(ctl, ci::matrix_type));
  if (args_.fact_record != nullptr) {
    std::int64_t* rec = args_.fact_record;
    rec[fact::mark] = rec[fact::values];
    rec[fact::width] = v;
    // The values are written in the precision of this call from here on.
    rec[fact_use::made_with] = fact_use::made_with_word(PivotKind::bunch_kaufman, precision_of(ctl));
    // The storage holds no usable factor until this factorization ends
    // without error.
    rec[fact_use::state] = fact_use::factor_none;
  }
  comi(ctl, ci::perturbed_pivots) = 0;
  comi(ctl, ci::positive_pivots) = 0;
  comi(ctl, ci::negative_pivots) = 0;
  if (args_.iparam != nullptr) par(args_.iparam, ipm::cgs_iterations) = 0;
  timed_start(args_);

  const SymbolicFactor symbolic = symbolic_factor(ctl, args_.areas);
  const FactorWork work = factor_work(ctl, args_.areas);
  i32* pivot = stored_array<i32>(ctl, args_.areas.struc_fi, Arr::pivot);
  if (args_.own_pivots != nullptr) {
    // Columns the factorization leaves unfactored (a Schur block) keep 0,
    // as in the cleared array of STRUC_FI.
    std::fill_n(args_.own_pivots, comi(ctl, ci::n), 0);
    pivot = args_.own_pivots;
  }
  double* lnz = nullptr;
  double* unz = nullptr;
  if (args_.factor_values != nullptr) {
    lnz = factor_array(ctl, args_.factor_values, Arr::lnz);
    unz = factor_array(ctl, args_.factor_values, Arr::unz);
  }
  const i32 n = comi(ctl, ci::n);
  i32* column_pivots =
      args_.match_perm != nullptr ? args_.match_perm + static_cast<i64>(args_.matrix_number) * n : nullptr;
  const FactorRecord storage = factor_storage(ctl, lnz, unz, pivot, column_pivots);
  start_ = wall_time();
  comr(ctl, cr::time_assembly) = wall_time() - start_;
  prepared_.emplace();
  prepare_factorization(ctl, comi(ctl, ci::symmetric_storage) == 1, symbolic, work, storage,
                        MatrixArrays{args_.ia, args_.ja, args_.a, args_.scale_factors}, *prepared_);
  prepared_->request.options.crew = args_.crew;
  return prepared_->served ? &prepared_->request : nullptr;
}

namespace {

// Whether every value of the matrix the factorization read is finite: a
// NaN or an infinity in A leaves no system to solve, even where the kernels
// ran through it without a zero pivot (an infinite pivot divides its column
// to zeros).
bool matrix_values_finite(const ControlBlock& ctl, const i32* ia, const double* a) {
  const i32 n = comi(ctl, ci::n);
  if (ia == nullptr || a == nullptr || n <= 0) return true;
  return all_finite((static_cast<i64>(ia[n]) - 1) * values_per_entry(comi(ctl, ci::matrix_type)), a);
}

}  // namespace

// Only a factor without perturbed pivots is scanned: one with them is
// checked at every solve anyway.
std::int64_t NumericalStep::scan_factor(i32 error, const FactorInfo& info) const {
  return error == 0 && info.npert == 0 ? factor_scan_marks(*args_.ctl, *prepared_, args_) : 0;
}

Status NumericalStep::end_factorization(Status st, const FactorInfo& info) {
  ControlBlock& ctl = *args_.ctl;
  if (st == Status::ok && !matrix_values_finite(ctl, args_.ia, args_.a)) st = Status::nonfinite_matrix;
  const i32 error = store_factorization(ctl, *prepared_, st, info);
  if (error == 0) comr(ctl, cr::time_factorization) = wall_time() - start_;
  if (args_.fact_record != nullptr) {
    const PivotKind kind = prepared_->symmetric ? prepared_->pivot_kind : PivotKind::bunch_kaufman;
    args_.fact_record[fact_use::made_with] = fact_use::made_with_word(kind, precision_of(ctl)) |
                                             (info.npert > 0 ? fact_use::made_perturbed : 0) |
                                             scan_factor(error, info) |
                                             (decode_matrix_type(comi(ctl, ci::matrix_type)).hermitian()
                                                  ? fact_use::made_hermitian
                                                  : 0);
  }
  prepared_.reset();

  comr(ctl, cr::call_start) = wall_time();
  set_flag(args_, step_flag::assembly);
  set_flag(args_, step_flag::factorization);
  if (args_.iparam != nullptr) par(args_.iparam, ipm::schur_entries) = comi(ctl, ci::schur_entries);
  after_factorization(ctl);
  // The factor is usable only once its factorization ended without error.
  if (error == 0 && args_.fact_record != nullptr && args_.factor_values != nullptr) {
    args_.fact_record[fact_use::state] = fact_use::factor_valid;
  }
  return status_of_step_code(error);
}

Status NumericalStep::refactorize() {
  FactorInfo info;
  const FactorRequest* r = begin_factorization();
  return end_factorization(r != nullptr ? factorize(*r, info) : Status::kernel_unavailable, info);
}


std::optional<Status> NumericalStep::settle(Status factored) {
  const auto ends = [](i32 code) { return std::optional<Status>(status_of_step_code(code)); };
  const i32 factor_error = step_code_of(factored);
  ControlBlock& ctl = *args_.ctl;
  StepArgs& args = args_;
  const i32 phase = args.phase;
  const i32 k = comi(ctl, ci::cgs_selector);
  const bool factor_phase = phase == 12 || phase == 13 || phase == 22 || phase == 23;
  if (!factorizes_ && !has_factor_) {
    record_factor_starts(ctl);
    return ends(velquor::finish(ctl, no_valid_factor));
  }
  if (factorizes_) {
    if (factor_error != 0) {
      record_factor_starts(ctl);
      return ends(velquor::finish(ctl, factor_error));
    }
    if (phase == 12 || phase == 22) {
      record_factor_starts(ctl);
      return ends(velquor::finish(ctl, 0));
    }
    const i32 refine_steps = args.iparam != nullptr ? par(args.iparam, ipm::max_refinement) : 0;
    if ((phase == 13 || phase == 23) && k == 0 &&
        solve_check(ctl, args.fact_record, refine_steps) == SolveCheck::checked) {
      record_factor_starts(ctl);
      return ends(velquor::finish(ctl, 0));  // the driver solves and refines in its refinement step
    }
  } else {
    // The kept factor serves as preconditioner of the new values; a later
    // plain solve must not take it for a factor of them.
    if (factor_phase) args.fact_record[fact_use::state] = fact_use::factor_kept;
    if (phase == 12 || phase == 22) {
      record_factor_starts(ctl);
      return ends(velquor::finish(ctl, comi(ctl, ci::step_error)));
    }
  }
  return std::nullopt;
}

void NumericalStep::begin_solve() { record_factor_starts(*args_.ctl); }

Status NumericalStep::end_solve(Status solved) {
  record_factor_starts(*args_.ctl);
  return status_of_step_code(velquor::finish(*args_.ctl, step_code_of(solved)));
}

Status NumericalStep::finish(Status factored) {
  if (const std::optional<Status> ended = settle(factored)) return *ended;
  // The solve: plain and refined, or CG/CGS preconditioned by the factor
  // (with one refactorization when an iteration on a kept factor fails).
  begin_solve();
  return end_solve(solve_step(args_, factorizes_, [this] { return refactorize(); }));
}

namespace {

// Step 4 as the exported step driver runs it: the pieces in order.
i32 step_numerical(StepArgs& args) {
  NumericalStep step(args);
  return step_code_of(step.finish(step.factorizes() ? step.refactorize() : Status::ok));
}

}  // namespace

Status run_step(StepArgs& args) {
  comi(*args.ctl, ci::refinement_steps) = 0;
  i32 code = 0;
  if (args.step < 2) {
    code = step_ordering(args);
  } else if (args.step == 2) {
    code = step_symbolic(args);
  } else if (args.step == 3) {
    code = step_final_structure(args);
  } else {
    code = step_numerical(args);
  }
  return status_of_step_code(code);
}

std::int32_t do_all_velquor_fc(StepArgs& args) { return step_code_of(run_step(args)); }

AnalysisAreaSizes analysis_area_sizes(const ControlBlock& ctl, std::int32_t n, std::int64_t nnz) {
  const AnalysisDims d = analysis_dims(ctl, n, nnz);
  AreaCursor s0;
  lay_out_struc_s0(d, s0);
  AreaCursor s1;
  lay_out_struc_s1(d, s1);
  AnalysisAreaSizes s;
  s.struc_s0 = std::max<i64>(s0.words(), 1);
  s.struc_s1 = std::max<i64>(s1.words(), 1);
  s.work_i0_int4 = work_i0_entries(d);
  return s;
}

std::int64_t struc_s2_words(const ControlBlock& ctl, std::int32_t n) {
  const AnalysisDims d = analysis_dims(ctl, n, comi(ctl, ci::nnz));
  AreaCursor s2;
  lay_out_struc_s2(d, s2);
  return std::max<i64>(s2.words(), 1);
}

FinalAreaSizes final_area_sizes(const ControlBlock& ctl, std::int32_t n, std::int64_t nnz) {
  const AnalysisDims d = analysis_dims(ctl, n, nnz);
  AreaCursor fi;
  lay_out_struc_fi(d, fi);
  FinalAreaSizes s;
  // The kept area ends three words behind the first word after its last
  // array (the driver's final length): allocated at that length from the
  // start, the final resize moves nothing (growing it by those words at the
  // end copied the whole area into fresh pages behind LOC_INT2).
  s.struc_fi = fi.next() + 3;
  // Step 3 builds the parallel update tables in LOC_INT2, sized from the
  // structure of step 2 before their exact counts are known.
  s.loc_int2 = d.threads * d.nodes >= 2 ? std::max<i64>(update_work_layout(ctl).words, 1) : 0;
  return s;
}

}  // namespace velquor

using velquor::i32;

extern "C" {

// Exported by-reference form of the step driver (30 arguments).
VELQUOR_EXPORT void do_all_velquor_fc_(const i32* phase, i32* n, const i32* matrix_number, double* a, i32* ia, i32* ja,
                                       i32* perm, const i32* nb, i32* comi_, double*, std::int64_t*,
                                       std::int64_t* fact_record, double* factor_values, std::int64_t* struc_s0,
                                       std::int64_t* struc_s1, std::int64_t* struc_s2, std::int64_t* struc_fi,
                                       std::int64_t* work_i0, std::int64_t* work_r0, std::int64_t* cgs_arr,
                                       std::int64_t* up_uplen, i32* match_perm, double* scale_factors, void* /*slot16*/,
                                       i32* step_flags, std::int64_t* loc_int2, double* b, double* x, const i32* step,
                                       i32* iparam) try {
  velquor::StepArgs args;
  args.phase = *phase;
  args.n = n;
  args.matrix_number = *matrix_number;
  args.a = a;
  args.ia = ia;
  args.ja = ja;
  args.perm = perm;
  args.nb = *nb;
  args.ctl = reinterpret_cast<velquor::ControlBlock*>(comi_);
  args.fact_record = fact_record;
  args.factor_values = factor_values;
  args.areas.struc_s0 = struc_s0;
  args.areas.struc_s1 = struc_s1;
  args.areas.struc_s2 = struc_s2;
  args.areas.struc_fi = struc_fi;
  args.areas.work_i0 = work_i0;
  args.areas.work_r0 = work_r0;
  args.areas.cgs_arr = cgs_arr;
  args.areas.up_uplen = up_uplen;
  args.areas.loc_int2 = loc_int2;
  args.match_perm = match_perm;
  args.scale_factors = scale_factors;
  args.step_flags = step_flags;
  args.b = b;
  args.x = x;
  args.step = *step;
  args.iparam = iparam;
  velquor::do_all_velquor_fc(args);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
