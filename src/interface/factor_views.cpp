// The typed records of a numerical call, built from the control block and
// the analysis areas (see factor_views.hpp).
#include "interface/factor_views.hpp"
#include "common/threads.hpp"

#include <algorithm>

#include "analysis/analysis_layout.hpp"
#include "interface/analysis_steps.hpp"

namespace velquor {

// Turns the control words and the storage areas of a call into the typed records that the kernels
// and solves read. The control-word form of symbolic_factor fills the scalars, and the form taking
// areas calls it and then adds the array pointers. Both symbolic_factor and factor_work take their
// thread count from work_slices, so the slice layout and the number of threads using it agree.
// solve_call joins an analysis, a factor record and the solve options into one request. Nothing is
// allocated here: the records point into storage owned by the caller, which must outlive them.
i64 relind_slice_of(const ControlBlock& ctl) {
  return relind_slice(analysis_dims(ctl, comi(ctl, ci::n), comi(ctl, ci::nnz)));
}

// The requested thread count is lowered by two independent limits, integer work first and update
// buffers second. A limit whose sizes are not known yet is skipped rather than taken as zero.
i32 work_slices(const ControlBlock& ctl) {
  i64 t = std::max<i32>(comi(ctl, ci::threads), 1);
  const i64 n = comi(ctl, ci::n);
  const i64 nsuper = std::max<i32>(comi(ctl, ci::nsuper), 0);
  const i64 pos = position(ctl, Arr::kernel_work);
  const i64 end = offset(ctl, wo::struc_fi_end);
  if (n > 0 && pos != unallocated_mark && end != unallocated_mark && end > pos && pos >= 1) {
    // Offsets count 8-byte words and the work arrays hold 4-byte integers, hence the factor two.
    const i64 entries = (end - pos) * 2;
    // The shared link and length arrays come off before dividing by the per-thread share. With 500
    // entries, n = 100, nsuper = 10 and a relind slice of 50, (500 - 111) / 150 gives 2 threads.
    // The test n > 0 above also keeps the divisor positive.
    t = std::min(t, (entries - n - nsuper - 1) / (n + relind_slice_of(ctl)));
  }
  // Control word 37 values of the factor's scalar per thread: floats for a
  // single-precision factor, v doubles otherwise.
  const i64 per_thread = comi(ctl, ci::temp_length);
  const i64 value_bytes = precision_of(ctl) == Precision::single_precision
                              ? 4
                              : 8 * static_cast<i64>(std::max<i32>(comi(ctl, ci::values_per_entry), 1));
  // The length is in doubles, so it is converted through bytes, widened first so that the product
  // does not overflow 32 bits. 1000 doubles hold 2000 floats or 500 complex values; at 300 values
  // per thread that allows 6 threads or 1.
  const i64 allocated = static_cast<i64>(comi(ctl, ci::work_r0_length)) * 8 / value_bytes;
  if (per_thread > 0 && allocated > 0) t = std::min(t, allocated / per_thread);
  // The divisions above can give zero, yet callers multiply slice sizes by this count, so at least
  // one slice is reported.
  return static_cast<i32>(std::max<i64>(t, 1));
}

SymbolicFactor symbolic_factor(const ControlBlock& ctl) {
  SymbolicFactor s;
  s.n = comi(ctl, ci::n);
  s.nsuper = comi(ctl, ci::nsuper);
  s.count_l = get_j8(ctl, ci::count_l);
  s.count_u = get_j8(ctl, ci::count_u);
  // The schedule the analysis built (never the iparam(24) copy of this
  // call).
  UpdateTablesView& t = s.tables;
  t.built = static_cast<UpdateSchedule>(comi(ctl, ci::update_schedule));
  t.parts = std::max<i32>(comi(ctl, ci::parts), 1);
  t.exact_order = comi(ctl, ci::exact_order) != 0;
  PartitionView& pv = s.partition;
  // The mode word alone does not make the partition usable: the schedule must be the partitioned
  // one, and a Schur block or single precision rules it out.
  pv.built = comi(ctl, ci::partition_mode) != 0 && t.built == UpdateSchedule::partitioned &&
             comi(ctl, ci::schur_size) <= 0 && comi(ctl, ci::single_precision) == 0;
  pv.sequential = comi(ctl, ci::sequential_kernels) != 0;
  pv.parts = comi(ctl, ci::partition_nodes);
  pv.domains = comi(ctl, ci::parts);
  pv.largest_separator = std::max(comi(ctl, ci::largest_part), 0);
  pv.slice_start = comi(ctl, ci::partition_temp_start);
  pv.work_allocated = comi(ctl, ci::work_r0_length);
  s.partial_solve = comi(ctl, ci::partial_solve);
  // The counts are taken only when a partial solve is requested, so a leftover count cannot
  // shorten a full one.
  s.partial_count = s.partial_solve != 0 ? comi(ctl, ci::partial_count) : 0;
  s.partial_count_bw = s.partial_solve != 0 ? comi(ctl, ci::partial_count_copy) : 0;
  s.schur = comi(ctl, ci::schur_size);
  // This is the count the work arrays can hold, not the requested one; factor_work places its
  // slices with the same number.
  s.threads = work_slices(ctl);
  s.temp_size = comi(ctl, ci::temp_length);
  s.longest_column = comi(ctl, ci::longest_column);
  s.work_values = comi(ctl, ci::real_work_length);
  s.operations = comr(ctl, cr::operation_count);
  return s;
}

// An array the analysis did not lay out, or whose area is absent, comes back null, so users of
// optional arrays must test the pointer.
SymbolicFactor symbolic_factor(const ControlBlock& ctl, const StepAreas& areas) {
  std::int64_t* F = areas.struc_fi;
  std::int64_t* U = areas.up_uplen;
  SymbolicFactor s = symbolic_factor(ctl);
  s.xsuper = stored_array<i32>(ctl, F, Arr::xsuper);
  s.snode = stored_array<i32>(ctl, F, Arr::snode);
  s.xlindx = stored_array<i64>(ctl, F, Arr::xlindx);
  s.lindx = stored_array<i32>(ctl, F, Arr::lindx);
  s.xlnz = stored_array<i64>(ctl, F, Arr::xlnz);
  s.xunz = stored_array<i64>(ctl, F, Arr::xunz);
  s.nmod = stored_array<i32>(ctl, F, Arr::nmod);
  s.perm = stored_array<i32>(ctl, F, Arr::perm);
  s.invp = stored_array<i32>(ctl, F, Arr::invp);
  s.xamap = stored_array<i32>(ctl, F, Arr::xamap);
  s.amap = stored_array<i64>(ctl, F, Arr::amap);
  s.luperm = stored_array<i32>(ctl, F, Arr::luperm);
  s.amap_row = stored_array<i32>(ctl, F, Arr::amap_row);
  s.xamap_u = stored_array<i32>(ctl, F, Arr::xamap_u);
  s.amap_u = stored_array<i64>(ctl, F, Arr::amap_u);
  s.pnlsch = stored_array<i32>(ctl, F, Arr::pnlsch);
  // The update tables: targ/sepsrc, targoff/sepoff, slotbeg, xtarg/septab.
  UpdateTablesView& t = s.tables;
  // This pointer array lies in STRUC_FI, unlike the other update tables below, which lie in
  // UP_UPLEN.
  t.xpart = stored_array<i32>(ctl, F, Arr::xpart);
  t.entries = stored_array<i32>(ctl, U, Arr::up_list1);
  t.offsets = stored_array<i32>(ctl, U, Arr::up_list2);
  t.slotbeg = stored_array<i32>(ctl, U, Arr::up_slotbeg);
  t.pointers = stored_array<i32>(ctl, U, Arr::up_last);
  s.partial_offset = stored_array<i32>(ctl, F, Arr::sepsplit_node);
  s.sepcnt = stored_array<i32>(ctl, F, Arr::sepsplit);
  return s;
}

FactorWork factor_work(const ControlBlock& ctl, i32* kernel_work, void* temp) {
  const i64 n = comi(ctl, ci::n);
  const i64 t = work_slices(ctl);
  FactorWork w;
  if (kernel_work != nullptr) {
    const i64 r = relind_slice_of(ctl);
    w.indmap = kernel_work;
    // The order is indmap (n per thread), relind (r per thread), link (n), length. With n = 100, t
    // = 2 and r = 50, relind starts at 200, link at 300 and length at 400. work_slices counts the
    // same pieces, so a change of layout must be made in both.
    w.relind = kernel_work + n * t;
    w.relind_stride = r;
    w.link = w.relind + r * t;
    w.length = w.link + n;
  }
  w.temp = temp;
  return w;
}

FactorWork factor_work(const ControlBlock& ctl, const StepAreas& areas) {
  std::int64_t* F = areas.struc_fi;
  std::int64_t* U = areas.up_uplen;
  FactorWork w = factor_work(ctl, stored_array<i32>(ctl, F, Arr::kernel_work), areas.work_r0);
  // This is the storage symbolic_factor hands out as pnlsch, so progress written here shows there
  // too.
  w.progress = stored_array<i32>(ctl, F, Arr::pnlsch);
  // The ready slots of the dynamic schedule.
  w.slotsrc = stored_array<i32>(ctl, U, Arr::up_slots1);
  w.slotoff = stored_array<i32>(ctl, U, Arr::up_slots2);
  w.snstate = stored_array<i32>(ctl, F, Arr::snstate);
  w.sepnext = stored_array<i32>(ctl, F, Arr::sepnext);
  return w;
}

FactorRecord factor_record(const ControlBlock& ctl, const std::int64_t* fact_record, double* values, i32* pivot,
                           i32* column_pivots) {
  FactorRecord r;
  r.values = values;
  // A stored factor keeps the precision it was made in, whatever iparam(29)
  // asks at this call.
  r.precision = fact_record != nullptr ? fact_use::made_in(fact_record) : precision_of(ctl);
  const i64 v = std::max<i32>(comi(ctl, ci::values_per_entry), 1);
  // In single precision with one value per entry, 5 entries of L put U at 2 * (7 / 2) = 6 and 6
  // entries at 8: the even offset starts U on a double boundary, past the end of L.
  const i64 nnz_l = get_j8(ctl, ci::count_l);
  // U follows L: right behind it, or, for a single-precision factor, at the
  // next double after L and two spare values.
  r.u_offset = r.precision == Precision::single_precision ? 2 * ((v * (nnz_l + 2)) / 2) / v : nnz_l;
  r.pivot = pivot;
  r.pivot_col = column_pivots;
  if (fact_record != nullptr) {
    // The mask drops the precision and quality flags kept in the same word; an unrecognized kind
    // is read as Bunch-Kaufman.
    switch (fact_record[fact_use::made_with] & fact_use::made_kind_mask) {
      case static_cast<std::int64_t>(PivotKind::diagonal):
        r.pivot_kind = PivotKind::diagonal;
        break;
      case static_cast<std::int64_t>(PivotKind::cholesky):
        r.pivot_kind = PivotKind::cholesky;
        break;
      default:
        r.pivot_kind = PivotKind::bunch_kaufman;
        break;
    }
    // Values alone are not enough: a factorization that failed, or a factor overwritten by its
    // inverse, leaves this false.
    r.valid = fact_use::holds_factor(fact_record);
  }
  return r;
}

i64 own_pivot_doubles(const ControlBlock& ctl, i32 matrix_number) {
  // Two 4-byte pivots share a double, rounded up: n = 5 needs 3 doubles.
  return matrix_number >= 2 ? (static_cast<i64>(std::max<i32>(comi(ctl, ci::n), 0)) + 1) / 2 : 0;
}

i32* own_pivots(const ControlBlock& ctl, const std::int64_t* fact_record, i32 matrix_number) {
  if (fact_record == nullptr || own_pivot_doubles(ctl, matrix_number) == 0 || fact_record[fact::values] == 0 ||
      fact_record[fact::values] == unallocated_mark) {
    return nullptr;
  }
  // The width the storage was sized for takes precedence over the current control word, since it
  // fixes where the values end. With 1000 allocated entries of width 2 the pivots start 2000
  // doubles in.
  const i64 v = fact_record[fact::width] > 0 ? fact_record[fact::width]
                                              : std::max<i32>(comi(ctl, ci::values_per_entry), 1);
  double* values = reinterpret_cast<double*>(fact_record[fact::values]);
  return reinterpret_cast<i32*>(values + fact_record[fact_use::allocated_length] * v);
}

SolveOptions solve_options(const ControlBlock& ctl) {
  SolveOptions o;
  const bool symmetric = comi(ctl, ci::symmetric_storage) == 1;
  // The transposed request counts only for LU storage; with symmetric storage it is dropped.
  o.transposed = !symmetric && comi(ctl, ci::transposed) != 0;
  o.solve_parts = comi(ctl, ci::solve_parts);
  o.solution_in_b = comi(ctl, ci::solution_in_b);
  o.matched = comi(ctl, ci::matching_kind) >= 1;
  // Matching implies scaling here, even when the scaling word is zero.
  o.scaled = o.matched || comi(ctl, ci::scaling) > 0;
  o.subtree = comi(ctl, ci::subtree_solve) != 0;
  o.threads = within_call(std::max(comi(ctl, ci::threads), 1));
  return o;
}

SolveCall solve_call(const ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorRecord& storage,
                     PivotKind pivot_kind, i32 nrhs, double* x, double* b, const i32* match_perm,
                     const double* scale_factors, double* work) {
  SolveCall s;
  s.kind = decode_matrix_type(comi(ctl, ci::matrix_type));
  // The substitutions of the factor's own kind: a factor of the symmetric
  // storage solves as it was made (types 2 and -2 may follow each other on
  // one analysis).
  s.factor_kind = s.kind.factor_kind();
  // Only types stored as an upper triangle let the pivot kind choose between Cholesky and LDL^T;
  // the others keep the kind their matrix type gives.
  if (s.kind.upper_triangle()) {
    s.factor_kind = pivot_kind == PivotKind::cholesky ? FactorKind::cholesky : FactorKind::ldlt;
  }
  s.precision = precision_of(ctl);
  s.symbolic = &symbolic;
  s.factor = storage;
  // factor_storage leaves kind and validity unset, so both are filled in on the copy; the caller's
  // record stays unchanged.
  s.factor.pivot_kind = pivot_kind;
  s.factor.valid = storage.values != nullptr;
  s.options = solve_options(ctl);
  s.match_perm = match_perm;
  s.scale_factors = scale_factors;
  s.work = work;
  s.work_len = std::max<i32>(comi(ctl, ci::work_r0_length), 0);
  s.nrhs = nrhs;
  s.x = x;
  s.b = b;
  return s;
}

FactorRecord factor_storage(const ControlBlock& ctl, double* lnz, const double* unz, i32* pivot,
                            i32* column_pivots) {
  FactorRecord r;
  r.values = lnz;
  r.u_offset = factor_u_offset(ctl, lnz, unz);
  r.pivot = pivot;
  r.pivot_col = column_pivots;
  return r;
}

i64 factor_u_offset(const ControlBlock& ctl, const double* lnz, const double* unz) {
  if (lnz == nullptr || unz == nullptr) return 0;
  // Both pointers must lie in the same factor storage for the difference to mean anything. A gap
  // of 100 doubles is 200 floats, 100 real values or 50 complex ones.
  const i64 doubles = unz - lnz;
  // Two floats per double of the storage in the mixed-precision mode; a
  // complex value takes two doubles.
  if (precision_of(ctl) == Precision::single_precision) return doubles * 2;
  return doubles / std::max<i32>(comi(ctl, ci::values_per_entry), 1);
}

Precision precision_of(const ControlBlock& ctl) {
  return comi(ctl, ci::single_precision) != 0 ? Precision::single_precision : Precision::double_precision;
}

}  // namespace velquor
